#!/usr/bin/env bash
# Whole-process benchmarks of the release build, each a side-by-side run: the commands compared
# take turns, round after round (scripts/bench/interleave.c), pinned to one CPU with the gateway
# simulator on another (on the same one when only one is allowed), so that the machine's noise
# falls on all of them alike. Every figure is a ratio to the first command of its group, with
# the median and quartiles of each.
#
#   scripts/bench-run.sh [run] [wait] [convert] [codeset] [wine]     (default: all but wine)
#
# run      a whole LJ run on loopback (CV, QS, CJ, QJ, QJ, FJ; CheckInterval = 0, not
#          enciphered): the minimal static C client (scripts/bench/ljclient.c), the method as
#          built (static), the method linked dynamically (glibc shared, libstdc++ static: a
#          second build folder, build/bench-dynamic, with VIDEVU_STATIC_PROGRAMS off), and the
#          method traced (VIDEVU_TRACE, one file per run; started through env); then the
#          system calls of each (strace -c -f). BASELINE=FILE adds another build of the Linux
#          method (for example one without the trace code) in a copy of the same installation.
# wait     resident memory (VmRSS, /proc/PID/status) of the method waiting between polls,
#          against sleep's, both read the same way
# convert  ucvconv against the iconv command on a 30 MB file, both ways, for every table of the
#          installation's codeset/ folder (by the first of CPnnn, IBMnnn, its own name and its
#          aliases that iconv knows)
# codeset  the converter benchmark (nls/codeset_bench): the first conversion in a fresh process,
#          then every case against its goal
# wine     the run of the Windows build under wine, untraced and traced (hyperfine: median of
#          ROUNDS runs)
#
# ROUNDS=N rounds for run (default 300), CONVERT_ROUNDS=N for convert (default 5); CPU=N the
# CPU of the measured processes (default: the last this process may use; the simulator takes
# another one, or shares it when there is one CPU).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
# interleave splits its commands at blanks.
[[ $top != *[[:space:]]* ]] || { echo "bench-run: the tree's path holds a blank: $top" >&2; exit 1; }
rounds=${ROUNDS:-300}
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(run wait convert codeset)
want() { [[ " ${parts[*]} " == *" $1 "* ]]; }

# The CPUs this process may use (taskset, cgroups), from "0-1,4" to "0 1 4".
cpus=()
IFS=, read -ra ranges <<<"$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)"
for r in "${ranges[@]}"; do
    for ((c = ${r%-*}; c <= ${r#*-}; c++)); do cpus+=("$c"); done
done
cpu=${CPU:-${cpus[-1]}}
other=
for c in "${cpus[@]}"; do [ "$c" = "$cpu" ] || { other=$c; break; }; done
on_cpu=(taskset -c "$cpu") # the measured processes

scripts/setup.sh bench

echo "== building"
mkdir -p build
quiet() { "$@" >build/bench-build.log 2>&1 || { cat build/bench-build.log; echo "bench-run: failed: $*" >&2; exit 1; }; }
quiet cmake --preset linux-release
quiet cmake --build --preset linux-release -j2
rel=$top/build/linux-release
# The method linked dynamically (glibc shared, libstdc++ static): the same preset, its own folder.
dyn=$top/build/bench-dynamic
quiet cmake --preset linux-release -B "$dyn" -DVIDEVU_STATIC_PROGRAMS=OFF -DVIDEVU_BENCHMARKS=OFF
quiet cmake --build "$dyn" -j2 --target videvu
bench=$top/build/bench
rm -rf "$bench"
mkdir -p "$bench"
quiet cmake --install "$rel" --prefix "$bench/linux"
cc -O2 -static -o "$bench/ljclient" scripts/bench/ljclient.c
cc -O2 -o "$bench/interleave" scripts/bench/interleave.c
cp -r "$bench/linux" "$bench/dynamic"
cp "$dyn/method/videvu" "$bench/dynamic/methods/videvu"

methods=("$bench/linux/methods/videvu" "$bench/dynamic/methods/videvu")
if [ -n "${BASELINE:-}" ]; then
    cp -r "$bench/linux" "$bench/baseline"
    cp "$BASELINE" "$bench/baseline/methods/videvu"
    methods+=("$bench/baseline/methods/videvu")
fi
# Every installation registered, so that the runs read the database as at a site.
for m in "${methods[@]}"; do
    printf 'ZANDREL 8.1 %s bench\n' "$(dirname "$(dirname "$m")")"
done > "$bench/components"
clean_env=(env -i "PATH=$PATH" "GRENDIX_COMPONENT_FILE=$bench/components")

gw_pids=()
cleanup() {
    for p in "${gw_pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT
# shellcheck source=scripts/gateway.sh
. scripts/gateway.sh
# start_gw OUT SCENARIO-LINE...: a simulator (on the other CPU, when there is one); sets port.
start_gw() {
    local out=$1 e=() l
    shift
    for l in "$@"; do e+=(-e "$l"); done
    start_gateway "$bench/linux/bin/qzbgw" "$out" "${e[@]}"
    gw_pids+=("$gw_pid")
    [ -n "$port" ] || { echo "bench-run: the gateway simulator did not start:" >&2; cat "$out" >&2; exit 1; }
    [ -z "$other" ] || taskset -a -p -c "$other" "$gw_pid" >/dev/null
}

# repeat FILE N OUT: N copies of FILE, by doubling.
repeat() {
    local chunk=$3.chunk n=$2
    cp "$1" "$chunk"
    : > "$3"
    while [ "$n" -gt 0 ]; do
        [ $((n % 2)) -eq 1 ] && cat "$chunk" >> "$3"
        n=$((n / 2))
        [ "$n" -gt 0 ] && cat "$chunk" "$chunk" > "$chunk.2" && mv "$chunk.2" "$chunk"
    done
    rm -f "$chunk"
}

opts="CheckInterval = 0
Encryption = NO
BlockTime = 1
"
for m in "${methods[@]}"; do printf '%s' "$opts" > "$(dirname "$m")/BENCH_videvu.opts"; done
traces=$bench/traces

if want run || want wine; then
    start_gw "$bench/qzbgw.out" "qj 2003 -- JOB {id} WAITING" "qj 2000 -- JOB {id} ENDED OK"
    args=(-t LJ -n 127.0.0.1 -p "$port" -c BENCH -s WS1 -j "PAYROLL,42" -d "0,7" PAYJOB)
fi
where="CPU $cpu, simulator on ${other:+CPU }${other:-the same CPU}"

if want run; then
    for m in "${methods[@]}"; do
        out=$("${clean_env[@]}" "$m" "${args[@]}" 2>&1)
        grep -q '^%JS ' <<<"$out" || { echo "$m: the job did not end well:"; echo "$out"; exit 1; }
    done
    mkdir -p "$traces"
    # Commands as interleave takes them: words joined by blanks.
    cmds=("$bench/ljclient $port")
    for m in "${methods[@]}"; do cmds+=("$m ${args[*]}"); done
    cmds+=("$(command -v env) VIDEVU_TRACE=$traces/run-%p.trace $bench/linux/methods/videvu ${args[*]}")
    echo "== a whole LJ run, $rounds rounds side by side ($where)"
    "${clean_env[@]}" "${on_cpu[@]}" "$bench/interleave" "$rounds" "${cmds[@]}"
    rm -rf "$traces"
    echo "== system calls of one run (strace -c -f)"
    for c in "${cmds[@]}"; do
        read -ra words <<<"$c"
        printf '%6s  %s\n' "$("${clean_env[@]}" strace -c -f "${words[@]}" 2>&1 >/dev/null |
            awk '$NF == "total" { print $4 }')" "${c%% -t LJ *}"
    done
    rm -rf "$traces"
fi

if want wait; then
    # The job waits for ever; the method polls every 5 seconds and is read 2 s into a wait.
    start_gw "$bench/qzbgw-wait.out" "qj 2003 -- JOB {id} WAITING"
    for d in linux dynamic; do
        printf 'CheckInterval = 5\nEncryption = NO\n' > "$bench/$d/methods/WAIT_videvu.opts"
    done
    echo "== resident memory while waiting between polls (kB; VmRSS, RssAnon, RssFile)"
    rss() { awk '/^(VmRSS|RssAnon|RssFile):/ { printf "%s %s  ", $1, $2 }' "/proc/$1/status"; }
    for d in linux dynamic; do
        "${clean_env[@]}" "${on_cpu[@]}" "$bench/$d/methods/videvu" -t LJ -n 127.0.0.1 \
            -p "$port" -c WAIT -s WS1 -j "PAYROLL,42" -d "0,7" PAYJOB >/dev/null 2>&1 &
        mp=$!
        "${on_cpu[@]}" sleep 60 &
        sp=$!
        sleep 2
        printf '%-8s %s\n' "$d" "$(rss "$mp")"
        printf '%-8s %s\n' "sleep" "$(rss "$sp")"
        kill "$mp" "$sp"
        wait "$mp" "$sp" 2>/dev/null || true
    done
fi

if want convert; then
    # One text of many scripts; each set's 30 MB file holds what the set can hold of it.
    data=$bench/convert
    mkdir -p "$data"
    cat > "$data/sample.txt" <<'EOF'
JOB=PAYROLL42 WS=WS1 CLASS=A PRTY=07 STATUS=EXEC ID=J0012345 USER=OPER01 ended at 12:05
Le travail PAYROLL s'est terminé à 12:05 ; état : réussi, coût 15 €, Größe 42 µs, ¢ ½.
Задание PAYROLL завершено в 12:05; Zadanie ukończone, łódź żółć.
ジョブPAYROLLは正常に終了しました。開始 12:05、終了 12:09、状態：完了。ｶﾅ
作业 PAYROLL 已成功完成。开始时间 12:05，结束时间 12:09，状态：完成。
作業 PAYROLL 已成功完成。開始時間 12:05，結束時間 12:09，狀態：完成。
작업 PAYROLL이 정상적으로 종료되었습니다. 시작 12:05, 종료 12:09.
EOF
    # Each table with the first of its names that iconv knows.
    sets=()
    for f in "$bench/linux/codeset"/*; do
        t=${f##*/}
        [ "$t" != aliases ] || continue
        i=
        for n in "CP$t" "IBM$t" "$t" $(awk -v t="$t" '$2 == t { print $1 }' "$bench/linux/codeset/aliases"); do
            iconv -f "$n" -t UTF-8 </dev/null >/dev/null 2>&1 && { i=$n; break; }
        done
        if [ -n "$i" ]; then sets+=("$t:$i"); else echo "bench-run: iconv knows no name of $t; skipped"; fi
    done
    [ ${#sets[@]} -gt 0 ] || { echo "bench-run: no code-set table in $bench/linux/codeset" >&2; exit 1; }
    crounds=${CONVERT_ROUNDS:-5}
    echo "== ucvconv against iconv, 30 MB files, $crounds rounds side by side (ratio: ucvconv / iconv)"
    export NLXDIR=$bench/linux
    for s in "${sets[@]}"; do
        t=${s%%:*} i=${s##*:}
        iconv -c -f UTF-8 -t "$i" "$data/sample.txt" > "$data/$t.one" 2>/dev/null || true
        iconv -f "$i" -t UTF-8 "$data/$t.one" > "$data/$t.one8"
        for k in one one8; do
            repeat "$data/$t.$k" $((30 * 1024 * 1024 / $(stat -c %s "$data/$t.$k") + 1)) \
                "$data/$t.$k.big"
        done
        # Both ways: iconv's names, then ucvconv's (the table's own), then the file.
        for way in "$i UTF-8 $t UTF-8 one" "UTF-8 $i UTF-8 $t one8"; do
            read -r f to uf uto k <<<"$way"
            line=$("${on_cpu[@]}" "$bench/interleave" "$crounds" \
                "$(command -v iconv) -f $f -t $to $data/$t.$k.big" \
                "$bench/linux/bin/ucvconv -f $uf -t $uto $data/$t.$k.big" | tail -1)
            printf '%-22s %s\n' "$f -> $to" "$line"
        done
        rm -f "$data/$t".*
    done
    unset NLXDIR
fi

if want codeset; then
    echo "== the converter benchmark"
    "${on_cpu[@]}" "$rel/nls/codeset_bench" --first
    "${on_cpu[@]}" "$rel/nls/codeset_bench" --benchmark_repetitions=3 \
        --benchmark_enable_random_interleaving=true 2>/dev/null | sed -n '/^case /,$p'
fi

if want wine; then
    quiet cmake --preset windows
    quiet cmake --build --preset windows -j2
    quiet cmake --install build/windows --prefix "$bench/windows"
    export WINEPREFIX=$top/build/wineprefix WINEDEBUG=-all
    cmake/wine-warm
    printf '%s' "$opts" > "$bench/windows/methods/BENCH_videvu.opts"
    echo "== under wine, hyperfine, $where"
    mkdir -p "$traces"
    exe="$bench/windows/methods/videvu.exe ${args[*]}"
    hyperfine -N --warmup 3 --runs "$rounds" "${on_cpu[*]} wine $exe" \
        "${on_cpu[*]} env VIDEVU_TRACE=$traces/run-%p.trace wine $exe"
    rm -rf "$traces"
fi
