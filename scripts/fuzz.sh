#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, ASan, UBSan) and runs each (or the
# ones named) for the given seconds (default 600) or FUZZ_RUNS executions (default 10^7),
# whichever comes first, one after the other, at low priority. New inputs are kept in
# build/fuzz/fuzz-corpus, findings (crash-*, leak-*, timeout-*) in build/fuzz/fuzz-findings.
# Prints per target its executions, coverage (cov: edges, ft: features) and findings.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift $(($# > 0 ? 1 : 0))
runs_cap=${FUZZ_RUNS:-10000000}
scripts/setup.sh >/dev/null || exit 1
cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null || {
    echo "fuzz: the build failed"
    exit 1
}
b=build/fuzz
found=0
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(cd "$b/fuzz" && ls -- *_fuzz | sed 's/_fuzz$//'))
for name in "${targets[@]}"; do
    exe=$b/fuzz/${name}_fuzz
    [ -x "$exe" ] || { echo "fuzz: no target $name"; found=1; continue; }
    mkdir -p "$b/fuzz-corpus/$name" "$b/fuzz-findings"
    log=$b/fuzz-findings/$name.log
    before=$(ls "$b/fuzz-findings" | grep -c "^$name-" || true)
    start=$SECONDS
    nice -n 10 "$exe" -max_total_time="$seconds" -runs="$runs_cap" -timeout=20 -rss_limit_mb=2048 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$b/fuzz-findings/$name-" \
        "$b/fuzz-corpus/$name" "fuzz/corpus/$name" "$b/fuzz-seeds/$name" >"$log" 2>&1
    rc=$?
    after=$(ls "$b/fuzz-findings" | grep -c "^$name-" || true)
    runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
    printf '%-16s %12s runs %6d s  %-20s findings %d  (exit %d, %s)\n' "$name" "${runs:-?}" \
        $((SECONDS - start)) "${cov:-cov: ?}" $((after - before)) "$rc" "$log"
    [ "$rc" -eq 0 ] || found=1
done
exit $found
