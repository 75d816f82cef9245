#!/usr/bin/env bash
# The main job: build, install into a scratch installation directory, start the gateway
# simulator, and run the method as the job manager would: launch a job with -t LJ, follow it
# to its end, show the job-manager lines and the exit status. Then stop the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scripts/setup.sh

echo "== building (linux-release)"
mkdir -p build
quiet() { "$@" > build/demo.log 2>&1 || { cat build/demo.log; echo "demo: failed: $*" >&2; exit 1; }; }
quiet cmake --preset linux-release
quiet cmake --build --preset linux-release -j2

inst=$top/build/demo/install
work=$top/build/demo/work
rm -rf "$inst" "$work"
mkdir -p "$work"
quiet cmake --install build/linux-release --prefix "$inst"
echo "== installed into $inst"

# Register the scratch installation in a component location database of its own.
db=$work/components
echo "ZANDREL 8.1 $inst kvxadm" >"$db"
export GRENDIX_COMPONENT_FILE=$db
# The code-set tables of the installation.
export NLXDIR=$inst

# The options file of this workstation (-c DEMO): a follow pace of 1.2 seconds so that the demo
# ends in seconds (CheckInterval is in minutes), and the traffic enciphered.
cat > "$inst/methods/DEMO_videvu.opts" <<'EOF'
CheckInterval = 0.02
Scheduler = CA7
Encryption = YES
BlockTime = 1
RetryCount = 10
EOF

# The gateway: the job waits, runs, then ends well (the simulator's default course).
. scripts/gateway.sh
start_gateway "$inst/bin/qzbgw" "$work/qzbgw.out" -o "$work"
trap 'kill "$gw_pid" 2>/dev/null || true; wait "$gw_pid" 2>/dev/null || true' EXIT
if [ -z "$port" ]; then
    echo "demo: the gateway simulator did not start:" >&2
    cat "$work/qzbgw.out" >&2
    exit 1
fi
echo "== gateway simulator on 127.0.0.1 port $port"

args=(-t LJ -n 127.0.0.1 -p "$port" -c "DEMO,PROD" -s WS1 -j "PAYROLL,42" -d "0,7"
      "PROD.JCLLIB(PAYROLL)")
echo "\$ $inst/methods/videvu ${args[*]}"
set +e
"$inst/methods/videvu" "${args[@]}"
status=$?
set -e
echo "exit status: $status"

echo "== what the gateway saw (deciphered)"
cat "$work"/conn-*.log
exit "$status"
