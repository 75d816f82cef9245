#!/usr/bin/env bash
# Whole-run benchmark: the installed method against the gateway simulator on loopback, a job
# launched with -t LJ that ends after two queries (CheckInterval = 0, enciphered traffic).
# Reports the median run time (hyperfine) and the peak memory (maximum resident set size of
# the process, /usr/bin/time) for the Linux build and for the Windows build under wine.
# Each platform is measured untraced and traced (VIDEVU_TRACE set, one file per run).
#   RUNS=N (default 50) runs per platform; NO_WINE=1 measures Linux only.
#   BASELINE=FILE also measures another build of the Linux method (for example one without
#   the trace code) in a copy of the same installation.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
runs=${RUNS:-50}

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
scripts/setup.sh

echo "== building"
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j2 >/dev/null
bench=$top/build/bench
rm -rf "$bench"
mkdir -p "$bench"
cmake --install build/linux-release --prefix "$bench/linux" >/dev/null
if [ -z "${NO_WINE:-}" ]; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows -j2 >/dev/null
    cmake --install build/windows --prefix "$bench/windows" >/dev/null
    export WINEPREFIX=$top/build/wineprefix WINEDEBUG=-all
    cmake/wine-warm # one warm server; services started apart from the measured runs' pipes
fi

# Every launch gets a new job; each job waits once, then ends well.
"$bench/linux/bin/qzbgw" -p 0 -q -e "qj 2003 -- JOB {id} WAITING" -e "qj 2000 -- JOB {id} ENDED OK" \
    > "$bench/qzbgw.out" 2>&1 &
gw_pid=$!
cleanup() {
    kill "$gw_pid" 2>/dev/null || true
    wait "$gw_pid" 2>/dev/null || true
}
trap cleanup EXIT
port=
for _ in $(seq 50); do
    port=$(sed -n 's/^qzbgw: listening on 127.0.0.1 port \([0-9]*\)$/\1/p' "$bench/qzbgw.out")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$bench/qzbgw.out" >&2; exit 1; }

args="-t LJ -n 127.0.0.1 -p $port -c BENCH -s WS1 -j PAYROLL,42 -d 0,7 PAYJOB"
opts="CheckInterval = 0
Encryption = YES
BlockTime = 1
"

# measure NAME COMMAND...: median time from hyperfine, median peak RSS of 11 runs.
measure() {
    local name=$1
    shift
    local out
    out=$("$@" $args 2>/dev/null)
    grep -q '^%JS ' <<<"$out" || { echo "$name: the job did not end well:"; echo "$out"; exit 1; }
    hyperfine -N --warmup 3 --runs "$runs" --export-json "$bench/$name.json" "$* $args" \
        > "$bench/$name.hyperfine" 2>&1
    local median
    median=$(sed -n 's/^ *"median": *\([0-9.e-]*\),*$/\1/p' "$bench/$name.json" | head -1)
    local rss=()
    for _ in $(seq 11); do
        rss+=("$( { /usr/bin/time -f '%M' "$@" $args >/dev/null; } 2>&1 | tail -1)")
    done
    local rss_median
    rss_median=$(printf '%s\n' "${rss[@]}" | sort -n | sed -n 6p)
    printf '%-8s median run %.1f ms   peak memory %s KiB   (%s runs)\n' \
        "$name" "$(awk "BEGIN { print $median * 1000 }")" "$rss_median" "$runs"
}

# measure_traced NAME COMMAND...: the same with a trace file per run.
measure_traced() {
    mkdir -p "$bench/traces"
    export VIDEVU_TRACE=$bench/traces/run-%p.trace
    measure "$@"
    unset VIDEVU_TRACE
    rm -rf "$bench/traces"
}

echo "== $runs runs each: -t LJ, launch and two queries, enciphered, on loopback"
printf '%s' "$opts" > "$bench/linux/methods/BENCH_videvu.opts"
if [ -n "${BASELINE:-}" ]; then
    cp -r "$bench/linux" "$bench/baseline"
    cp "$BASELINE" "$bench/baseline/methods/videvu"
    measure baseline "$bench/baseline/methods/videvu"
fi
measure linux "$bench/linux/methods/videvu"
measure_traced linux-tr "$bench/linux/methods/videvu"
if [ -z "${NO_WINE:-}" ]; then
    printf '%s' "$opts" > "$bench/windows/methods/BENCH_videvu.opts"
    measure wine wine "$bench/windows/methods/videvu.exe"
    measure_traced wine-tr wine "$bench/windows/methods/videvu.exe"
fi
