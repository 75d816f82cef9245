#!/usr/bin/env bash
# Builds both platforms and runs every test: the Linux build's tests under ASan and UBSan, the
# Windows build's tests under wine, the end-to-end tests against both installations and again
# against the release build (statically linked, as shipped), and the packages
# (scripts/package-test.sh).
# Ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scripts/setup.sh || { echo "0 passed, 1 failed (setup)"; exit 1; }

export WINEPREFIX=$top/build/wineprefix WINEDEBUG=-all
log=$(mktemp)
# The end-to-end harness names here each run that wine did not start and that it made again.
export VIDEVU_WINE_RETRIES=$(mktemp)
trap 'rm -f "$log" "$VIDEVU_WINE_RETRIES"; wineserver -k >/dev/null 2>&1 || true' EXIT

# Runs a build step quietly; on failure shows its output and ends with the summary line.
step() {
    echo "== $*"
    if ! "$@" >"$log" 2>&1; then
        cat "$log"
        echo "0 passed, 1 failed (step: $*)"
        exit 1
    fi
}

step cmake --preset windows
step cmake --build --preset windows
step cmake --install build/windows --prefix build/windows/install
step cmake --preset linux-debug
step cmake --build --preset linux-debug
step cmake --preset linux-release
step cmake --build --preset linux-release

# One warm wineserver for the whole run; a cold wine start costs seconds.
cmake/wine-warm

passed=0 failed=0 retried=0 retried_names=
# The output ctest showed for one test of its log (without its progress lines).
test_output() {
    awk -v t="$2" '$0 ~ "Test +#[0-9]+: " t " " { on = 1; next }
        on && /^ *[0-9]+\/[0-9]+ Test +#|^[0-9]+% tests / { on = 0 }
        on && !/^ +Start +[0-9]+: / && NF' "$1"
}
wine_start_failure="wine-run: wine did not start the program (status 1, no output)"
run_ctest() {
    ctest --preset "$@" 2>&1 | tee "$log"
    local line total fail name
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$log" | tail -1)
    if [ -z "$line" ]; then
        failed=$((failed + 1))
        return
    fi
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    fail=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    # A failed test runs once more only when wine itself did not start its program (see
    # cmake/wine-run); a test that fails in any other way counts as failed.
    for name in $(sed -n '/The following tests FAILED:/,$p' "$log" |
        sed -nE 's/^[[:space:]]+[0-9]+ - ([^ ]+) .*/\1/p'); do
        [ "$(test_output "$log" "$name")" = "$wine_start_failure" ] || continue
        echo "== $name: wine did not start it; once more"
        if ctest --preset "$1" -R "^$name\$"; then
            fail=$((fail - 1))
            retried=$((retried + 1))
            retried_names="$retried_names $name"
        fi
    done
    passed=$((passed + total - fail))
    failed=$((failed + fail))
}
echo "== Windows tests under wine"
run_ctest windows
echo "== Linux tests, end-to-end tests native and under wine"
VIDEVU_REQUIRE_INSTALL=1 run_ctest linux-debug
echo "== End-to-end tests of the release build (the shipped, statically linked programs)"
VIDEVU_REQUIRE_INSTALL=1 run_ctest linux-release -R "^e2e_(install|native)$"
echo "== Packages: reproducible, run from the unpacked packages, lintian"
scripts/package-test.sh 2>&1 | tee "$log"
line=$(tail -1 "$log")
if [[ $line =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
else
    failed=$((failed + 1))
fi

while read -r name; do
    retried=$((retried + 1))
    retried_names="$retried_names $name"
done <"$VIDEVU_WINE_RETRIES"
if [ "$retried" -gt 0 ]; then
    echo "$passed passed, $failed failed, $retried passed only on retry:$retried_names"
else
    echo "$passed passed, $failed failed"
fi
[ "$failed" -eq 0 ]
