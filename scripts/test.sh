#!/usr/bin/env bash
# Builds both platforms and runs every test: the Linux build's tests under ASan and UBSan, the
# Windows build's tests under wine, the end-to-end tests against both installations and again
# against the release build (statically linked, as shipped), the packages
# (scripts/package-test.sh), and a short run of each fuzz target.
#
# Counts tests as ctest does: a test is one ctest test (a whole test program, or a step such as
# e2e_install) or one package check, not one case of a program. Before the last line come the
# figures of each part (passed/run) and the programs that wine had to start twice
# (cmake/wine-run); the last line is "tests: N passed, M failed"; exit status 0 when none failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
top=$PWD
scripts/setup.sh || { echo "tests: 0 passed, 1 failed (setup)"; exit 1; }
export VIDEVU_SETUP_DONE=1 # the scripts started from here skip it

export WINEPREFIX=$top/build/wineprefix WINEDEBUG=-all
log=$(mktemp)
junit=$(mktemp)
VIDEVU_WINE_RETRIES=$(mktemp)
export VIDEVU_WINE_RETRIES
trap 'rm -f "$log" "$junit" "$VIDEVU_WINE_RETRIES"; wineserver -k >/dev/null 2>&1 || true' EXIT

# Runs a build step quietly; on failure shows its output and ends with the summary line.
step() {
    echo "== $*"
    if ! "$@" >"$log" 2>&1; then
        cat "$log"
        echo "tests: 0 passed, 1 failed (step: $*)"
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
step cmake --preset fuzz
step cmake --build --preset fuzz

# One warm wineserver for the whole run; a cold wine start costs seconds.
cmake/wine-warm

passed=0 failed=0 parts=()
# tally PART PASSED FAILED
tally() {
    passed=$((passed + $2))
    failed=$((failed + $3))
    parts+=("$1 $2/$(($2 + $3))")
}

# junit_counts FILE: "PASSED RUN" from ctest's JUnit report, as ctest counts: a test that
# passed has status "run", one that skipped itself is "notrun" with the reason
# SKIP_RETURN_CODE=N; any other (failed, not run for a failed fixture, disabled) failed.
# Prints nothing and fails when there is no report to read.
junit_counts() {
    python3 - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as ET

try:
    cases = list(ET.parse(sys.argv[1]).getroot().iter("testcase"))
except (OSError, ET.ParseError):
    sys.exit(1)
passed = [c for c in cases if c.get("status") == "run" or any(
    s.get("message", "").startswith("SKIP_RETURN_CODE=") for s in c.iter("skipped"))]
print(len(passed), len(cases))
EOF
}

# run_ctest PART PRESET [ARG...]: counts from ctest's JUnit report; a ctest run that fails with
# no failed test in its report (no tests, no report) counts as one failure.
run_ctest() {
    local part=$1 total ok rc
    shift
    : >"$junit"
    ctest --preset "$@" --no-tests=error --output-junit "$junit"
    rc=$?
    read -r ok total < <(junit_counts "$junit") || { ok=0 total=0 rc=1; }
    [ "$rc" -eq 0 ] || [ "$ok" -lt "$total" ] || total=$((ok + 1))
    tally "$part" "$ok" $((total - ok))
}
echo "== Windows tests under wine"
run_ctest windows windows
echo "== Linux tests, end-to-end tests native and under wine"
VIDEVU_REQUIRE_INSTALL=1 run_ctest linux linux-debug
echo "== End-to-end tests of the release build (the shipped, statically linked programs)"
VIDEVU_REQUIRE_INSTALL=1 run_ctest release linux-release -R "^e2e_(install|native)$"
echo "== Packages: reproducible, installed or unpacked and run, MSI upgrade and removal, lintian, rpmlint"
scripts/package-test.sh 2>&1 | tee "$log"
if [[ $(tail -1 "$log") =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
    tally packages "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
else
    tally packages 0 1
fi
echo "== Fuzz targets, a few seconds each"
run_ctest fuzz fuzz

echo "passed/run: ${parts[*]}"
if [ -s "$VIDEVU_WINE_RETRIES" ]; then
    echo "started twice, wine not having started them at first: $(sort "$VIDEVU_WINE_RETRIES" | tr '\n' ' ')"
fi
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
