#!/bin/bash
# The blocking Ping's round trip against iputils ping's, inside the test
# network, the two taking turns:
#
#   tests/netns/testnet.sh bench/ping/rtt_compare.sh BUILD_DIR [N] [ROUNDS] [TARGET]
#
# Each round runs N blocking Ping calls 200 ms apart (build/bench/ping_rtt),
# then iputils `ping -c N -i 0.2` to the same target, and prints both
# medians and their ratio; the last line pools every round. TARGET defaults
# to dst, three routers away (192.0.2.142).
set -eu
build=$1
calls=${2:-20}
rounds=${3:-5}
target=${4:-192.0.2.142}
[ -n "${HOPVANE_TESTNET:-}" ] || { echo "rtt_compare.sh: run me through tests/netns/testnet.sh" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The lower middle for an even count, as ping_rtt takes it.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "n/a" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "== $rounds rounds of $calls calls to $target, Ping then iputils ping -i 0.2"
for ((r = 1; r <= rounds; r++)); do
    line=$("$build/bench/ping_rtt" "$target" "$calls" 200 --each 2>&1 | tee -a "$tmp/ping_rtt.log" | tail -n 1)
    ours=$(sed -n 's/.*rtt_median_ms=\([0-9.]*\).*/\1/p' <<<"$line")
    ping -n -c "$calls" -i 0.2 "$target" >"$tmp/iputils" 2>&1 || true
    sed -n 's/.*time=\([0-9.]*\) ms/\1/p' "$tmp/iputils" | tee -a "$tmp/iputils_all" >"$tmp/iputils_round"
    theirs=$(median <"$tmp/iputils_round")
    echo "round $r: ping_rtt_median_ms=${ours:-n/a} iputils_median_ms=$theirs ratio=$(ratio "${ours:-0}" "$theirs") ($line)"
done
ours=$(sed -n 's/^each_ms=//p' "$tmp/ping_rtt.log" | median)
theirs=$(median <"$tmp/iputils_all")
echo "all rounds: ping_rtt_median_ms=$ours iputils_median_ms=$theirs ratio=$(ratio "$ours" "$theirs")"
