#!/bin/bash
# The blocking Ping's round trip against iputils ping's, inside the test
# network:
#
#   tests/netns/testnet.sh bench/ping/rtt_compare.sh BUILD_DIR [N] [ROUNDS] [TARGET] [turns|alongside]
#
# Each round runs N blocking Ping calls 200 ms apart (build/bench/ping_rtt)
# and iputils `ping -c N -i 0.2` to the same target, and prints both
# medians and their ratio; the last line pools every round. TARGET defaults
# to dst, three routers away (192.0.2.142).
#
# turns (the default): one after the other. alongside: both at once, one's
# probes halfway between the other's, so that both meet the same machine.
# Who goes first changes every round, so that neither always meets the
# machine as the other left it. Only turns shows a socket of ours that
# gets its receive stamps late: the kernel stamps packets for every socket
# while any socket of the machine asks for stamps, iputils' included.
set -eu
build=$1
calls=${2:-20}
rounds=${3:-5}
target=${4:-192.0.2.142}
mode=${5:-turns}
# RTT_CPU=N runs both on CPU N: the round trip here is the CPU time of the
# whole path (the test network's hops run inside the sender's system call),
# so two senders on two CPUs compare the CPUs as much as the senders.
pin=()
[ -z "${RTT_CPU:-}" ] || pin=(taskset -c "$RTT_CPU")
[ -n "${HOPVANE_TESTNET:-}" ] || { echo "rtt_compare.sh: run me through tests/netns/testnet.sh" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The lower middle for an even count, as ping_rtt takes it.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "n/a" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "== $rounds rounds of $calls calls to $target, Ping and iputils ping -i 0.2 ($mode)"
# Each writes its round's figures to files: in alongside mode one of them
# runs in the background.
ours_round() {
    "${pin[@]}" "$build/bench/ping_rtt" "$target" "$calls" 200 --each >"$tmp/ping_rtt" 2>&1 || true
    cat "$tmp/ping_rtt" >>"$tmp/ping_rtt.log"
}
theirs_round() {
    "${pin[@]}" ping -n -c "$calls" -i 0.2 "$target" >"$tmp/iputils" 2>&1 || true
    sed -n 's/.*time=\([0-9.]*\) ms/\1/p' "$tmp/iputils" | tee -a "$tmp/iputils_all" >"$tmp/iputils_round"
}
for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then first=theirs_round second=ours_round; else first=ours_round second=theirs_round; fi
    if [ "$mode" = alongside ]; then
        $first &
        sleep 0.1
        $second
        wait
    else
        $first
        $second
    fi
    line=$(tail -n 1 "$tmp/ping_rtt")
    ours=$(sed -n 's/.*rtt_median_ms=\([0-9.]*\).*/\1/p' <<<"$line")
    theirs=$(median <"$tmp/iputils_round")
    echo "round $r: ping_rtt_median_ms=${ours:-n/a} iputils_median_ms=$theirs ratio=$(ratio "${ours:-0}" "$theirs") ($line)"
done
ours=$(sed -n 's/^each_ms=//p' "$tmp/ping_rtt.log" | median)
theirs=$(median <"$tmp/iputils_all")
echo "all rounds: ping_rtt_median_ms=$ours iputils_median_ms=$theirs ratio=$(ratio "$ours" "$theirs")"
