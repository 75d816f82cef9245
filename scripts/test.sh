#!/usr/bin/env bash
# Builds both platforms and runs every test: the Linux build's tests under ASan and UBSan, the
# Windows build's tests under wine, and the end-to-end tests against both installations.
# Ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scripts/setup.sh || exit 1

export WINEPREFIX=$top/build/wineprefix WINEDEBUG=-all
step() { echo "== $*"; "$@" || { echo "FAILED: $*"; echo "0 passed, 1 failed"; exit 1; }; }

step cmake --preset windows >/dev/null
step cmake --build --preset windows
step cmake --install build/windows --prefix build/windows/install >/dev/null
step cmake --preset linux-debug >/dev/null
step cmake --build --preset linux-debug

# One warm wineserver for the whole run; a cold wine start costs seconds.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1
fi
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

passed=0 failed=0
run_ctest() {
    local log; log=$(mktemp)
    ctest --preset "$1" "${@:2}" 2>&1 | tee "$log"
    local line; line=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$log" | tail -1)
    local total fail
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    fail=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    if [ -z "$line" ]; then total=1; fail=1; fi
    passed=$((passed + total - fail)); failed=$((failed + fail))
    rm -f "$log"
}
echo "== Windows tests under wine"
run_ctest windows
echo "== Linux tests, end-to-end tests native and under wine"
VIDEVU_REQUIRE_INSTALL=1 run_ctest linux-debug

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
