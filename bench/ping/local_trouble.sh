#!/bin/bash
# The probe engine under a user's socket limits and a busy machine, inside
# the test network:
#
#   bench/ping/local_trouble.sh BUILD_DIR [SECONDS] [TARGETS]     (as root)
#
# Sets net.core.rmem_max and wmem_max to a stock desktop's 212,992 bytes for
# the runs (the old values come back at the end, whatever happens) and runs
# `ping_load engine TARGETS SECONDS` three times: on a quiet machine, with a
# busy loop on another core, and with the process stopped for 300 ms once,
# about 30 s in (SIGSTOP, then SIGCONT). Half the targets answer every probe,
# so each of their losses is false: ping_load prints them as answering_lost,
# the losses it judged while the kernel dropped replies as
# answering_maybe_dropped, and the kernel's drop count as kernel_drops.
set -eu
build=$1
seconds=${2:-60}
targets=${3:-10000}
# The limits are the machine's (a network namespace sees them read-only):
# set here, outside the test network, then the runs go inside it.
if [ -z "${HOPVANE_TESTNET:-}" ]; then
    old_rmem=$(sysctl -n net.core.rmem_max)
    old_wmem=$(sysctl -n net.core.wmem_max)
    trap 'sysctl -qw net.core.rmem_max="$old_rmem" net.core.wmem_max="$old_wmem"' EXIT
    trap 'exit 1' INT TERM
    sysctl -qw net.core.rmem_max=212992 net.core.wmem_max=212992
    "$(dirname "$0")/../../tests/netns/testnet.sh" "$0" "$@"
    exit
fi
busy=
trap '[ -z "$busy" ] || kill "$busy" 2>/dev/null || true' EXIT
trap 'exit 1' INT TERM
[ "$(sysctl -n net.core.rmem_max)" = 212992 ] || { echo "local_trouble.sh: net.core.rmem_max is not 212992" >&2; exit 1; }

# Fresh counters at the destination for each run (as compare.sh).
counters() {
    ip netns exec "$HOPVANE_NS_DST" nft delete table inet hopvane_bench 2>/dev/null || true
    ip netns exec "$HOPVANE_NS_DST" nft -f - <<'NFT'
table inet hopvane_bench {
    counter replies {}
    counter requests {}
    chain out {
        type filter hook output priority 0;
        ip saddr 198.18.0.0/16 icmp type echo-reply counter name replies
    }
    chain in {
        type filter hook input priority 0;
        ip daddr 198.18.0.0/15 icmp type echo-request counter name requests
    }
}
NFT
}

echo "== quiet, $targets targets, $seconds s, rmem_max=wmem_max=212992 (load: $(cut -d' ' -f1-3 /proc/loadavg))"
counters
"$build/bench/ping_load" engine "$targets" "$seconds"

echo "== a busy loop beside (load: $(cut -d' ' -f1-3 /proc/loadavg))"
counters
(while :; do :; done) &
busy=$!
"$build/bench/ping_load" engine "$targets" "$seconds"
kill "$busy"
wait "$busy" 2>/dev/null || true
busy=

echo "== stopped for 300 ms at 30 s (load: $(cut -d' ' -f1-3 /proc/loadavg))"
counters
"$build/bench/ping_load" engine "$targets" "$seconds" &
run=$!
sleep 30
kill -STOP "$run"
sleep 0.3
kill -CONT "$run"
wait "$run"
