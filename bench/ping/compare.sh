#!/bin/bash
# Live multi-ping at scale, side by side with fping and iputils ping, inside
# the test network:
#
#   tests/netns/testnet.sh bench/ping/compare.sh BUILD_DIR [SECONDS] [COUNTS...]
#
# For each target count: Hopvane's ping loop without the window (with iputils
# ping probing the first target alongside, for a reference round trip), the
# real ∞ PING view offscreen (event-loop latency), and fping probing the same
# targets once a second (-C: every round trip, -i 1: one millisecond between
# sends so that a round of 1,000 fits into the second).
set -eu
build=$1
seconds=${2:-60}
shift 2 || shift $#
counts=("${@:-100 1000}")
[ -n "${HOPVANE_TESTNET:-}" ] || { echo "compare.sh: run me through tests/netns/testnet.sh" >&2; exit 2; }
command -v fping >/dev/null || { echo "compare.sh: needs fping" >&2; exit 2; }

targets() {
    local n=$1 i
    for ((i = 0; i < n; i++)); do echo "198.18.$((i / 254)).$((i % 254 + 1))"; done
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "n/a" }'; }

for n in ${counts[*]}; do
    echo "== $n targets, $seconds s"
    ping -i 1 -c "$seconds" -n 198.18.0.1 >/tmp/hv-iputils.$$ 2>&1 &
    iputils=$!
    "$build/bench/ping_load" engine "$n" "$seconds"
    wait "$iputils"
    echo "iputils ping 198.18.0.1 alongside: rtt_median_ms=$(sed -n 's/.*time=\([0-9.]*\) ms/\1/p' /tmp/hv-iputils.$$ | median)"

    "$build/bench/ping_load" view "$n" "$seconds" 2>/dev/null

    targets "$n" >/tmp/hv-targets.$$
    /usr/bin/time -f "fping_cpu_s=%U+%S peak_rss_kib=%M" \
        fping -C "$seconds" -p 1000 -i 1 -t 4000 -q -f /tmp/hv-targets.$$ 2>/tmp/hv-fping.$$ || true
    awk -F' : ' '/ : / { split($2, t, " "); for (i in t) { if (t[i] == "-") lost++; else print t[i] > "/dev/stderr"; total++ } }
                 END { printf "fping: probes=%d lost=%d loss_pct=%.3f\n", total, lost, total ? 100 * lost / total : 0 }' \
        /tmp/hv-fping.$$ 2>/tmp/hv-fping-rtt.$$
    echo "fping rtt_median_ms=$(median </tmp/hv-fping-rtt.$$)"
    grep fping_cpu /tmp/hv-fping.$$ || tail -n 1 /tmp/hv-fping.$$
done
rm -f /tmp/hv-iputils.$$ /tmp/hv-targets.$$ /tmp/hv-fping.$$ /tmp/hv-fping-rtt.$$
