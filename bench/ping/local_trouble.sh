#!/bin/bash
# This computer's own trouble, and what the ∞ PING view makes of it, in a
# real window under Xvfb inside the test network:
#
#   bench/ping/local_trouble.sh BUILD_DIR [SECONDS] [RUNS...]
#
# Every run uses the socket limits of a stock desktop (net.core.rmem_max and
# wmem_max 212,992; the old values come back at the end, whatever happens).
# They are the host's, writable only from its own namespace: the script sets
# them there, then runs itself again inside the test network.
# RUNS (default: all):
#   engine-quiet, engine-busy, engine-sigstop
#            the probe engine alone (`ping_load engine`, 10,000 targets, half
#            silent, SECONDS): on the machine as it is, with a busy loop on
#            another core, and stopped for 300 ms once halfway. Each loss of
#            an answering target is false: answering_lost is what counted as
#            the network's, answering_maybe_dropped what counted as
#            uncertain, kernel_drops the socket's drop counter
#   busy     10,000 targets, half silent, SECONDS, one busy loop on the other
#            core: replies the destination sent against replies shown, and
#            the answering targets' probes counted as network loss (false)
#   sigstop  the same, the process stopped for 300 ms once halfway: every
#            reply the kernel dropped meanwhile must count as this
#            computer's, none as the network's
#   stopback STOP/BACK 10 s into a 10,000-target view, the busy loop beside
#   uplink   2,000 answering targets over 256 kbit/s (a tbf qdisc on the
#            client's link to r1, 1 MB deep): STOP/BACK, requests that left
#            after it, sends that failed here
#   flood    1,000 targets while the destination floods the client with
#            ICMP echo replies nobody asked for, as fast as one core sends
#            them: probes per answering target, STOP/BACK after SECONDS
set -eu
if [ -z "${HOPVANE_TESTNET:-}" ]; then
    old_rmem=$(sysctl -n net.core.rmem_max)
    old_wmem=$(sysctl -n net.core.wmem_max)
    trap 'sysctl -qw net.core.rmem_max="$old_rmem" net.core.wmem_max="$old_wmem"' EXIT
    sysctl -qw net.core.rmem_max=212992 net.core.wmem_max=212992
    echo "socket limits: rmem_max=$(sysctl -n net.core.rmem_max) wmem_max=$(sysctl -n net.core.wmem_max) (were $old_rmem, $old_wmem; put back at the end)"
    "$(dirname "$0")/../../tests/netns/testnet.sh" "$0" "$@"
    exit
fi
build=$(realpath "$1")
seconds=${2:-60}
shift 2 || shift $#
runs=("${@:-engine-quiet engine-busy engine-sigstop busy sigstop stopback uplink flood}")
command -v Xvfb >/dev/null || { echo "local_trouble.sh: needs Xvfb" >&2; exit 2; }

tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    tc qdisc del dev r1 root 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# The real window: an X server of our own.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$tmp/display")" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled:
export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Fresh counters for each run: replies the destination sent, requests it
# saw, and requests that left the client (before any queue on the way out).
# shellcheck source=dst_counters.sh
. "$(dirname "$0")/dst_counters.sh"
counters() {
    dst_counters
    nft delete table inet hopvane_bench_out 2>/dev/null || true
    nft -f - <<'NFT'
table inet hopvane_bench_out {
    counter requests {}
    chain out {
        type filter hook output priority 0;
        ip daddr 198.18.0.0/15 icmp type echo-request counter name requests
    }
}
NFT
}

busy_start() {
    ( while :; do :; done ) &
    busy=$!
    pids+=("$busy")
}
busy_stop() { kill "$busy"; wait "$busy" 2>/dev/null || true; }

# `ping_load MODE...` stopped for 300 ms once, halfway through SECONDS (and
# the few seconds a view takes to build).
stopped_halfway() {
    "$build/bench/ping_load" "$@" 2>/dev/null &
    local load=$!
    sleep $((seconds / 2 + 5))
    kill -STOP "$load"
    sleep 0.3
    kill -CONT "$load"
    wait "$load"
}

for run in ${runs[*]}; do
    counters
    echo "(load before: $(cut -d' ' -f1-3 /proc/loadavg))"
    case $run in
    engine-quiet)
        echo "== engine-quiet: the engine alone, 10,000 targets, $seconds s"
        "$build/bench/ping_load" engine 10000 "$seconds"
        ;;
    engine-busy)
        echo "== engine-busy: the engine alone, 10,000 targets, $seconds s, other core busy"
        busy_start
        "$build/bench/ping_load" engine 10000 "$seconds"
        busy_stop
        ;;
    engine-sigstop)
        echo "== engine-sigstop: the engine alone, 10,000 targets, $seconds s, stopped for 300 ms halfway"
        stopped_halfway engine 10000 "$seconds"
        ;;
    busy)
        echo "== busy: 10,000 targets, $seconds s, real window, stock limits, other core busy"
        busy_start
        "$build/bench/ping_load" view 10000 "$seconds" 2>/dev/null
        busy_stop
        ;;
    sigstop)
        echo "== sigstop: 10,000 targets, $seconds s, stopped for 300 ms at $((seconds / 2)) s"
        busy_start
        stopped_halfway view 10000 "$seconds"
        busy_stop
        ;;
    stopback)
        echo "== stopback: STOP/BACK 10 s into 10,000 targets, other core busy"
        busy_start
        "$build/bench/ping_load" stopback 10000 10000 2>/dev/null
        busy_stop
        ;;
    uplink)
        echo "== uplink: 2,000 answering targets over 256 kbit/s (tbf, 1 MB deep)"
        tc qdisc add dev r1 root tbf rate 256kbit burst 16kb limit 1mb
        HOPVANE_BENCH_ALL_ANSWER=1 "$build/bench/ping_load" stopback 2000 10000 2>/dev/null
        tc -s qdisc show dev r1 | sed -n 's/^ *\(Sent.*\)/tbf: \1/p'
        tc qdisc del dev r1 root
        ;;
    flood)
        echo "== flood: 1,000 targets, $seconds s, echo replies flooding the client"
        ip netns exec "$HOPVANE_NS_DST" "$build/bench/icmp_flood" 192.0.2.129 "$((seconds + 30))" >"$tmp/flood" &
        flood=$!
        pids+=("$flood")
        sleep 1
        "$build/bench/ping_load" view 1000 "$seconds" 2>/dev/null
        kill "$flood" 2>/dev/null || true
        wait "$flood" 2>/dev/null || true
        cat "$tmp/flood"
        ;;
    *)
        echo "local_trouble.sh: unknown run $run" >&2
        exit 2
        ;;
    esac
done
