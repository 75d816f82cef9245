# shellcheck shell=bash
# Sourced by the scripts that run the method against the gateway simulator.
# start_gateway QZBGW OUT [ARG...]: starts the simulator quiet on a free loopback port in the
# background with the further arguments; sets gw_pid, and port (empty when it did not start;
# OUT holds its output).
start_gateway() {
    local exe=$1 out=$2
    shift 2
    : >"$out"
    "$exe" -p 0 -q "$@" >"$out" 2>&1 &
    gw_pid=$!
    port=
    for _ in $(seq 50); do
        port=$(sed -n 's/^qzbgw: listening on 127.0.0.1 port \([0-9]*\)$/\1/p' "$out")
        [ -n "$port" ] && break
        kill -0 "$gw_pid" 2>/dev/null || break
        sleep 0.1
    done
}
