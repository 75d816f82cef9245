#!/usr/bin/env bash
# Whole-process benchmarks of the release build, each a side-by-side run: the commands compared
# take turns, round after round (scripts/bench/interleave.c), pinned to one CPU with the gateway
# simulator on another (on the same one when only one is allowed), so that the machine's noise
# falls on all of them alike. Every figure is a ratio to the first command of its group, with
# the median and quartiles of each.
#
#   scripts/bench-run.sh [run] [tls] [wait] [scale] [convert] [codeset] [wine]
#                                                   (default: all but scale and wine)
#
# run      a whole LJ run on loopback (CV, QS, CJ, QJ, QJ, FJ; CheckInterval = 0, not
#          enciphered), run as this account (root, as most agents run it) with LANG=C.UTF-8 as
#          a Debian agent's environment has it: the minimal static C client
#          (scripts/bench/ljclient.c), the method as
#          built (static), the method linked dynamically (glibc shared, libstdc++ static: a
#          second build folder, build/bench-dynamic, with VIDEVU_STATIC_PROGRAMS off), and the
#          method traced (VIDEVU_TRACE, one file per run; started through env), and to show
#          where the time goes the method's start alone (-V: no connection) and a program that
#          does nothing (scripts/bench/empty.c, static-pie as the method); then the
#          system calls of each (strace -c -f). BASELINE=FILE adds another build of the Linux
#          method (for example one without the trace code) in a copy of the same installation.
#          Then the client and the method again with LANG unset, both started through env.
# tls      a whole LJ run over TLS (Encryption = TLS) through stunnel4 on 127.0.0.1 in front
#          of the simulator, with a PKI made for the run under build/bench/tls by openssl: the
#          C client over OpenSSL (ljclient.c built with -DLJCLIENT_TLS, static, verifying the
#          certificate against the CA file and 127.0.0.1 as the method does) against the method,
#          beside the plain client and method for scale; then the system calls of each, and the
#          size the TLS code adds: the method's TLS objects, the OpenSSL code a static program
#          pulls in (the TLS client against the plain one, stripped), videvu-tls against videvu
#          (which hands TLS runs to it) and, with BASELINE=FILE (a build of the method from
#          before TLS), videvu against it
# wait     resident memory (VmRSS, /proc/PID/status) of the method waiting between polls,
#          against sleep's, both read the same way
# scale    SCALE_RUNS methods at once (default 100), each following an enciphered job through
#          SCALE_CYCLES queries (default 100; CheckInterval = 0): 10,000 follow cycles. Every
#          run must end with the job's end line and status 0; the wall time and the largest
#          resident memory of a method
# convert  ucvconv against the iconv command on a 30 MB file, both ways, for every table of the
#          installation's codeset/ folder (by the first of CPnnn, IBMnnn, its own name and its
#          aliases that iconv knows)
# codeset  the converter benchmark (nls/codeset_bench): the first conversion in a fresh process,
#          then every case against its goal
# wine     the same LJ run under wine: the C client built for Windows (ljclient.exe, Winsock,
#          static) against the Windows method; then, in a group of their own with the client,
#          the method traced, its start alone (-V) and an empty program (empty.exe); the
#          wineserver on the measured CPU, their output into a file as into a job manager's pipe;
#          then the system calls of each (those of wine's processes, not the wineserver's).
#          WINE_BASELINE=FILE adds another build of videvu.exe, in a copy of the same
#          installation, to the first group
#
# ROUNDS=N rounds for run and wine (default 300), CONVERT_ROUNDS=N for convert (default 5);
# CPU=N the CPU of the measured processes (default: the last this process may use; the simulator
# takes another one, or shares it when there is one CPU).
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
bench=$top/build/bench
rm -rf "$bench"
mkdir -p "$bench"
quiet cmake --install "$rel" --prefix "$bench/linux"
cc -O2 -static -o "$bench/ljclient" scripts/bench/ljclient.c
cc -O2 -o "$bench/interleave" scripts/bench/interleave.c
cc -O2 -static-pie -o "$bench/empty" scripts/bench/empty.c
methods=("$bench/linux/methods/videvu")
if want run || want wait; then
    # The method linked dynamically (glibc shared, libstdc++ static): the same preset, its own
    # folder.
    dyn=$top/build/bench-dynamic
    quiet cmake --preset linux-release -B "$dyn" -DVIDEVU_STATIC_PROGRAMS=OFF -DVIDEVU_BENCHMARKS=OFF
    quiet cmake --build "$dyn" -j2 --target videvu
    cp -r "$bench/linux" "$bench/dynamic"
    cp "$dyn/method/videvu" "$bench/dynamic/methods/videvu"
    methods+=("$bench/dynamic/methods/videvu")
fi
if [ -n "${BASELINE:-}" ]; then
    cp -r "$bench/linux" "$bench/baseline"
    cp "$BASELINE" "$bench/baseline/methods/videvu"
    methods+=("$bench/baseline/methods/videvu")
fi
# settle FILE...: each program measured is dropped from the page cache, to be read back from the
# disk at its first run, as a site's programs are. A file still cached as the linker or an install
# wrote it starts measurably slower (here 3-5% of a whole run) than the same file read back.
settle() {
    local f
    for f in "$@"; do sync "$f" && dd if="$f" iflag=nocache count=0 status=none; done
}
settle "$bench/ljclient" "$bench/empty" "${methods[@]}" "$bench/linux/methods/videvu-tls"
# Every installation registered, so that the runs read the database as at a site.
for m in "${methods[@]}"; do
    printf 'ZANDREL 8.1 %s bench\n' "$(dirname "$(dirname "$m")")"
done > "$bench/components"
clean_env=(env -i "PATH=$PATH" "GRENDIX_COMPONENT_FILE=$bench/components")
lang=C.UTF-8 # an agent's environment on Debian; syscalls runs with LANG=$lang (none when empty)
agent_env=("${clean_env[@]}" LANG=$lang)
# syscalls COMMAND...: "NAME CALLS" per system call of one run of COMMAND and its children, then
# "total CALLS": strace -c's name and calls columns alone, in a file apart from the command's
# own output. Its status is strace's (the command's).
syscalls() {
    local rc=0
    "${clean_env[@]}" ${lang:+"LANG=$lang"} strace -f -c -U name,calls -o "$bench/strace.out" "$@" >/dev/null 2>&1 || rc=$?
    awk 'NR > 2 && $2 ~ /^[0-9]+$/ { print $1, $2 }' "$bench/strace.out"
    return $rc
}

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
# Run as root, the method traces only into its TraceFolder (only the method as built knows it).
printf '%sTraceFolder = %s\n' "$opts" "$traces" > "$bench/linux/methods/BENCH_videvu.opts"

if want run || want tls || want wine; then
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
    # Where the time goes: the method's start alone (-V: options, database, catalogs, the
    # versions; no connection), and a process that does nothing.
    cmds+=("$bench/linux/methods/videvu -V" "$bench/empty")
    echo "== a whole LJ run, LANG=C.UTF-8, $rounds rounds side by side ($where)"
    echo "   (the last two: the method's start alone, -V, and an empty static program)"
    "${agent_env[@]}" "${on_cpu[@]}" "$bench/interleave" "$rounds" "${cmds[@]}"
    ls "$traces"/run-*.trace >/dev/null 2>&1 || { echo "bench-run: the traced runs wrote no trace" >&2; exit 1; }
    envc=$(command -v env)
    echo "== the same with LANG unset, both started through env, $rounds rounds side by side"
    "${clean_env[@]}" "${on_cpu[@]}" "$bench/interleave" "$rounds" "$envc $bench/ljclient $port" \
        "$envc ${methods[0]} ${args[*]}"
    echo "== system calls of one run (strace -c -f; LANG=C.UTF-8, then unset)"
    for c in "${cmds[@]}"; do
        read -ra words <<<"$c"
        printf '%6s  %s\n' "$(syscalls "${words[@]}" | awk '$1 == "total" { print $2 }')" "${c%% -t LJ *}"
    done
    printf '%6s  %s (LANG unset)\n' \
        "$(lang='' syscalls "${methods[0]}" "${args[@]}" | awk '$1 == "total" { print $2 }')" "${methods[0]}"
    rm -rf "$traces"
    if [ -n "${BASELINE:-}" ]; then
        echo "== system calls by name, the method against BASELINE (calls; the names that differ)"
        calls() { syscalls "$@" | awk '$1 != "total"' | sort; }
        calls "$bench/linux/methods/videvu" "${args[@]}" > "$bench/calls.now"
        calls "$bench/baseline/methods/videvu" "${args[@]}" > "$bench/calls.base"
        join -a1 -a2 -e0 -o 0,1.2,2.2 "$bench/calls.now" "$bench/calls.base" |
            awk '$2 != $3 { printf "%-20s %6s %6s\n", $1, $2, $3; d = 1 } END { if (!d) print "none" }'
    fi
fi

if want tls; then
    # A PKI for the run: a CA, and the gateway's certificate for localhost and 127.0.0.1.
    pki=$bench/tls
    mkdir -p "$pki"
    (
        cd "$pki"
        openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj "/CN=Bench gateway CA" \
            -days 2 -addext basicConstraints=critical,CA:TRUE \
            -addext keyUsage=critical,keyCertSign -out ca.pem
        openssl req -new -newkey rsa:2048 -nodes -keyout gw.key -subj "/CN=localhost" -out gw.csr
        printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > gw.ext
        openssl x509 -req -in gw.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 \
            -extfile gw.ext -out gw.pem
    ) >"$pki/openssl.log" 2>&1 || { cat "$pki/openssl.log" >&2; exit 1; }
    # stunnel4 in front of the simulator, on a port of 127.0.0.1 it could take.
    tport=
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        p=$((20000 + RANDOM % 20000))
        printf 'foreground = yes\npid =\ndebug = 4\noutput = %s\n[gw]\naccept = 127.0.0.1:%s\nconnect = 127.0.0.1:%s\ncert = %s\nkey = %s\n' \
            "$pki/stunnel.log" "$p" "$port" "$pki/gw.pem" "$pki/gw.key" > "$pki/stunnel.conf"
        stunnel4 "$pki/stunnel.conf" >>"$pki/stunnel.log" 2>&1 &
        st_pid=$!
        gw_pids+=("$st_pid")
        for _ in $(seq 50); do
            kill -0 "$st_pid" 2>/dev/null || break
            (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null && { sleep 0.2; break; }
            sleep 0.1
        done
        if kill -0 "$st_pid" 2>/dev/null && (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            tport=$p
            break
        fi
        kill "$st_pid" 2>/dev/null || true
    done
    [ -n "$tport" ] || { echo "bench-run: stunnel4 did not start:" >&2; cat "$pki/stunnel.log" >&2; exit 1; }
    # A thread of a connection just served may end while taskset walks them: try again.
    for _ in 1 2 3; do
        [ -z "$other" ] || taskset -a -p -c "$other" "$st_pid" >/dev/null 2>&1 && break
        sleep 0.2
    done
    cc -O2 -static -DLJCLIENT_TLS -o "$bench/ljclient-tls" scripts/bench/ljclient.c -lssl -lcrypto \
        2>"$bench/ljclient-tls.log" || { cat "$bench/ljclient-tls.log" >&2; exit 1; }
    settle "$bench/ljclient-tls"
    m=$bench/linux/methods/videvu
    printf 'CheckInterval = 0\nEncryption = TLS\nBlockTime = 1\nTLSCAFile = %s\n' "$pki/ca.pem" \
        > "$bench/linux/methods/TLSB_videvu.opts"
    targs=(-t LJ -n 127.0.0.1 -p "$tport" -c TLSB -s WS1 -j "PAYROLL,42" -d "0,7" PAYJOB)
    for c in "$bench/ljclient-tls $tport $pki/ca.pem 127.0.0.1" "$m ${targs[*]}"; do
        read -ra words <<<"$c"
        out=$("${clean_env[@]}" "${words[@]}" 2>&1) || true
        grep -q '^%JS ' <<<"$out" || { echo "${words[0]}: the job did not end well over TLS:"; echo "$out"; exit 1; }
    done
    cmds=("$bench/ljclient-tls $tport $pki/ca.pem 127.0.0.1" "$m ${targs[*]}"
          "$bench/ljclient $port" "$m ${args[*]}")
    labels=("C client, TLS" "method, TLS" "C client, plain" "method, plain")
    echo "== a whole LJ run over TLS (stunnel4), $rounds rounds side by side ($where; stunnel beside it)"
    "${clean_env[@]}" "${on_cpu[@]}" "$bench/interleave" "$rounds" "${cmds[@]}" |
        awk -v l="$(IFS='|'; echo "${labels[*]}")" 'BEGIN { split(l, n, "|") } { print $0 "  (" n[NR] ")" }'
    echo "== system calls of one run (strace -c -f)"
    for i in "${!cmds[@]}"; do
        read -ra words <<<"${cmds[i]}"
        printf '%6s  %s\n' "$(syscalls "${words[@]}" | awk '$1 == "total" { print $2 }')" "${labels[i]}"
    done
    echo "== the size the TLS code adds (bytes)"
    stripped() { strip -o "$bench/stripped" "$1" && stat -c %s "$bench/stripped" && rm -f "$bench/stripped"; }
    for o in "$rel"/gateway/CMakeFiles/tls.dir/tls_*.o; do
        printf '%9s  %s (text + data + bss)\n' "$(size "$o" | awk 'NR == 2 { print $4 }')" "${o#"$rel"/}"
    done
    lj=$(stripped "$bench/ljclient") ljt=$(stripped "$bench/ljclient-tls")
    printf '%9s  OpenSSL in a static program: ljclient-tls %s - ljclient %s, stripped\n' \
        $((ljt - lj)) "$ljt" "$lj"
    plain=$(stripped "$m") withtls=$(stripped "$m-tls")
    printf '%9s  the method with TLS: videvu-tls %s - videvu %s, stripped\n' \
        $((withtls - plain)) "$withtls" "$plain"
    if [ -n "${BASELINE:-}" ]; then
        base=$(stripped "$BASELINE")
        printf '%9s  the method without TLS: videvu %s - %s (BASELINE), stripped\n' \
            $((plain - base)) "$plain" "$base"
    fi
fi

if want scale; then
    runs=${SCALE_RUNS:-100} cycles=${SCALE_CYCLES:-100}
    start_gw "$bench/qzbgw-scale.out" "qj 2003 times=$((cycles - 1)) -- JOB {id} WAITING" \
        "qj 2000 -- JOB {id} ENDED OK"
    printf 'CheckInterval = 0\nEncryption = YES\nBlockTime = 1\n' > "$bench/linux/methods/SCALE_videvu.opts"
    out=$bench/scale
    rm -rf "$out"
    mkdir -p "$out"
    echo "== $runs enciphered runs at once, $cycles follow cycles each"
    t0=$(date +%s.%N)
    pids=()
    for i in $(seq "$runs"); do
        "${agent_env[@]}" /usr/bin/time -f %M -o "$out/$i.rss" "$bench/linux/methods/videvu" \
            -t LJ -n 127.0.0.1 -p "$port" -c SCALE -s WS1 -j "PAYROLL,$i" -d "0,$i" PAYJOB \
            >"$out/$i.out" 2>&1 &
        pids+=($!)
    done
    bad=0
    for p in "${pids[@]}"; do wait "$p" || bad=$((bad + 1)); done
    t1=$(date +%s.%N)
    ended=$(grep -l '^%JS JOB .* ENDED OK$' "$out"/*.out | wc -l)
    # A job ends only after its cycles' answers: a run that ended OK followed them all.
    printf '%8.2f s  %d of %d runs ended OK after %d queries each (%d with another status)\n' \
        "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$ended" "$runs" "$cycles" "$bad"
    printf '%8s kB  the largest resident memory of a run\n' "$(sort -n "$out"/*.rss | tail -1)"
    [ "$ended" -eq "$runs" ] && [ "$bad" -eq 0 ] || { echo "bench-run: a scale run ended wrong" >&2; exit 1; }
    rm -rf "$out"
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
        "${agent_env[@]}" "${on_cpu[@]}" "$bench/$d/methods/videvu" -t LJ -n 127.0.0.1 \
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
    x86_64-w64-mingw32-gcc -O2 -static -o "$bench/ljclient.exe" scripts/bench/ljclient.c -lws2_32
    x86_64-w64-mingw32-gcc -O2 -static -o "$bench/empty.exe" scripts/bench/empty.c
    prefix=$top/build/wineprefix
    # The installation registered, by the Windows path of drive Z: (the Unix root).
    winpath() { printf 'Z:%s' "${1//\//\\}"; }
    wins=("$bench/windows")
    if [ -n "${WINE_BASELINE:-}" ]; then
        rm -rf "$bench/windows-baseline"
        cp -r "$bench/windows" "$bench/windows-baseline"
        cp "$WINE_BASELINE" "$bench/windows-baseline/methods/videvu.exe"
        wins+=("$bench/windows-baseline")
    fi
    settle "$bench/ljclient.exe" "$bench/empty.exe" "${wins[@]/%//methods/videvu.exe}"
    for w in "${wins[@]}"; do printf 'ZANDREL 8.1 %s bench\n' "$(winpath "$w")"; done \
        > "$bench/components-windows"
    wine_env=(env -i "PATH=$PATH" "HOME=$HOME" "WINEPREFIX=$prefix" WINEDEBUG=-all
              "GRENDIX_COMPONENT_FILE=$(winpath "$bench/components-windows")")
    # The prefix's server on the measured CPU too: started here, or found by its folder (named
    # after the prefix's device and inode, in a temporary folder of wine's choice) when it runs
    # already.
    "${wine_env[@]}" "${on_cpu[@]}" cmake/wine-warm
    server=server-$(printf '%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")
    pinned=
    for p in $(pgrep wineserver || true); do
        [ "$(basename "$(readlink "/proc/$p/cwd")")" != "$server" ] ||
            { taskset -a -p -c "$cpu" "$p" >/dev/null && pinned=$p; }
    done
    [ -n "$pinned" ] || echo "bench-run: the prefix's wineserver was not found; it runs on any CPU"
    # Under wine the run is privileged: it traces only into TraceFolder.
    for w in "${wins[@]}"; do
        printf '%sTraceFolder = %s\n' "$opts" "$traces" > "$w/methods/BENCH_videvu.opts"
    done
    wine=$(command -v wine)
    exe="$bench/windows/methods/videvu.exe ${args[*]}"
    cmds=("$wine $bench/ljclient.exe $port" "$wine $exe")
    labels=("C client" "method")
    if [ -n "${WINE_BASELINE:-}" ]; then
        cmds+=("$wine $bench/windows-baseline/methods/videvu.exe ${args[*]}")
        labels+=("method, WINE_BASELINE")
    fi
    for c in "${cmds[@]}"; do
        read -ra words <<<"$c"
        out=$("${wine_env[@]}" "${words[@]}" 2>&1) || true
        grep -q '^%JS ' <<<"$out" || { echo "${words[1]}: the job did not end well under wine:"; echo "$out"; exit 1; }
    done
    mkdir -p "$traces"
    untraced=${#cmds[@]}
    # side GROUP...: the commands of a group side by side, their output to a file as a job
    # manager's pipe takes it (interleave -o says why), each line with its label. Under wine a
    # process in the rotation disturbs the ones after it unevenly (the whole LJ run of the client
    # and of the method take 16 ms or, in some rounds, 4 ms more, as an empty program or the
    # method's -V run precedes them), so the client and the method are timed apart from the rows
    # that show where the time goes, which have the client again for their ratio.
    side() {
        local c=() l=() i
        for i in "$@"; do c+=("${cmds[i]}") && l+=("${labels[i]}"); done
        "${wine_env[@]}" "${on_cpu[@]}" "$bench/interleave" -o "$bench/wine-run.out" "$rounds" "${c[@]}" |
            awk -v l="$(IFS='|'; echo "${l[*]}")" 'BEGIN { split(l, n, "|") } { print $0 "  (" n[NR] ")" }'
    }
    cmds+=("$(command -v env) VIDEVU_TRACE=$traces/run-%p.trace $wine $exe")
    labels+=("method, traced")
    cmds+=("$wine $bench/windows/methods/videvu.exe -V" "$wine $bench/empty.exe")
    labels+=("the method's start alone: -V, no connection" "an empty program")
    echo "== a whole LJ run under wine, $rounds rounds side by side ($where; the wineserver on CPU $cpu)"
    side $(seq 0 $((untraced - 1)))
    echo "== where the time goes under wine: the client again, the method traced, its start alone, an empty program"
    side 0 $(seq "$untraced" $((${#cmds[@]} - 1)))
    ls "$traces"/run-*.trace >/dev/null 2>&1 || { echo "bench-run: the traced runs wrote no trace" >&2; exit 1; }
    rm -rf "$traces"
    # The wineserver is no child of the run: its calls are not counted.
    echo "== system calls of one run under wine (strace -c -f: wine's own included, not the wineserver's)"
    for ((i = 0; i < untraced; i++)); do
        read -ra words <<<"${cmds[i]}"
        "${wine_env[@]}" strace -f -c -U name,calls -o "$bench/strace.out" "${words[@]}" \
            >"$bench/wine-run.out" 2>&1 || true
        printf '%6s  %s\n' "$(awk '$1 == "total" { print $2 }' "$bench/strace.out")" "${labels[i]}"
    done
fi
