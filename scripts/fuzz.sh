#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: builds the fuzz targets (preset fuzz: clang, libFuzzer, ASan,
# UBSan) and runs each (or the ones named) for SECONDS (a whole number; default 600) or
# FUZZ_RUNS executions (default 10^7), whichever comes first, one after the other, at low
# priority. A first argument that is not a number is a target. New inputs are kept in
# build/fuzz/fuzz-corpus, findings (crash-*, leak-*, timeout-*) in build/fuzz/fuzz-findings.
# Prints per target its executions, coverage (cov: edges, ft: features) and findings.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
seconds=600
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi
runs_cap=${FUZZ_RUNS:-10000000}
scripts/setup.sh >/dev/null || exit 1
b=build/fuzz
build_log=build/fuzz.log
mkdir -p build
if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >"$build_log" 2>&1; then
    cat "$build_log"
    echo "fuzz: the build failed (its log above is $build_log)"
    exit 1
fi
all=()
for exe in "$b"/fuzz/*_fuzz; do
    [ -x "$exe" ] && all+=("$(basename "$exe" _fuzz)")
done
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for name in "${targets[@]}"; do
    if [ ! -x "$b/fuzz/${name}_fuzz" ]; then
        echo "fuzz: no target $name (there is: ${all[*]})"
        exit 2
    fi
done
found=0
for name in "${targets[@]}"; do
    mkdir -p "$b/fuzz-corpus/$name" "$b/fuzz-findings"
    log=$b/fuzz-findings/$name.log
    before=$(find "$b/fuzz-findings" -maxdepth 1 -name "$name-*" | wc -l)
    start=$SECONDS
    nice -n 10 "$b/fuzz/${name}_fuzz" -max_total_time="$seconds" -runs="$runs_cap" -timeout=20 \
        -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
        -artifact_prefix="$b/fuzz-findings/$name-" \
        "$b/fuzz-corpus/$name" "fuzz/corpus/$name" "$b/fuzz-seeds/$name" >"$log" 2>&1
    rc=$?
    after=$(find "$b/fuzz-findings" -maxdepth 1 -name "$name-*" | wc -l)
    # libFuzzer's last final-stats line and status line ("#RUNS<tab>EVENT cov: N ft: N ..."), by
    # their fixed form: a crashing input it echoes may hold any text.
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(sed -nE 's/^#[0-9]+\t[A-Za-z]+ +(cov: [0-9]+ ft: [0-9]+).*/\1/p' "$log" | tail -1)
    printf '%-16s %12s runs %6d s  %-20s findings %d  (exit %d, %s)\n' "$name" "${runs:-?}" \
        $((SECONDS - start)) "${cov:-cov: ?}" $((after - before)) "$rc" "$log"
    [ "$rc" -eq 0 ] || found=1
done
exit $found
