#!/bin/bash
# Live multi-ping at scale, side by side with fping and iputils ping, inside
# the test network:
#
#   tests/netns/testnet.sh bench/ping/compare.sh BUILD_DIR [SECONDS] [COUNTS...]
#
# Half of each target list answers (198.18.0.0/16) and half is dropped in
# silence at the destination (198.19.0.0/16), interleaved, as hosts that are
# down. For each target count: the probe engine without the window (with
# iputils ping probing the destination alongside, for a reference round
# trip, and nftables counters at the destination for the replies it sent and
# the requests it saw after the end), the bare floor (one socket, one
# thread, send and drain, nothing else), the real ∞ PING view offscreen
# (event-loop latency, STOP/BACK at the end and at three moments), the engine's system calls per probe
# (strace -c over a shorter run), and fping probing the same list once a
# second (-l: loop, -p 1000: one probe a second per target, -t 4000: wait up
# to 4 s, -i 1: one millisecond between sends).
set -eu
build=$1
seconds=${2:-60}
shift 2 || shift $#
counts=("${@:-1 1000 10000}")
[ -n "${HOPVANE_TESTNET:-}" ] || { echo "compare.sh: run me through tests/netns/testnet.sh" >&2; exit 2; }
command -v fping >/dev/null || { echo "compare.sh: needs fping" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

targets() {
    local n=$1 i j
    for ((i = 0; i < n; i++)); do
        j=$((i / 2))
        if ((i % 2)); then echo "198.19.$((j / 254)).$((j % 254 + 1))"; else echo "198.18.$((j / 254)).$((j % 254 + 1))"; fi
    done
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "n/a" }'; }

# Fresh counters at the destination for each run.
# shellcheck source=dst_counters.sh
. "$(dirname "$0")/dst_counters.sh"

for n in ${counts[*]}; do
    echo "== $n targets, $seconds s"
    dst_counters
    ping -i 1 -c "$seconds" -n 192.0.2.142 >"$tmp/iputils" 2>&1 &
    iputils=$!
    "$build/bench/ping_load" engine "$n" "$seconds"
    wait "$iputils"
    echo "iputils ping 192.0.2.142 alongside: rtt_median_ms=$(sed -n 's/.*time=\([0-9.]*\) ms/\1/p' "$tmp/iputils" | median)"

    # The floor: the least any prober does for the same probes.
    "$build/bench/ping_load" bare "$n" "$seconds"

    "$build/bench/ping_load" view "$n" "$seconds" 2>/dev/null
    # STOP/BACK while the lookups run, while the view is built, while probing.
    for ms in 100 1000 10000; do "$build/bench/ping_load" stopback "$n" "$ms" 2>/dev/null; done

    if command -v strace >/dev/null; then
        # Without the counters: their nft commands would count as the engine's calls.
        HOPVANE_NS_DST= strace -f -c -o "$tmp/strace" "$build/bench/ping_load" engine "$n" 15 >"$tmp/strace-run"
        probes=$(sed -n 's/.* probes=\([0-9]*\) .*/\1/p' "$tmp/strace-run")
        awk -v probes="$probes" '$NF == "total" { printf "engine system calls: %d in %d probes, %.2f per probe\n", $(NF-2), probes, probes ? $(NF-2) / probes : 0 }' "$tmp/strace"
        sort -k4 -n -r "$tmp/strace" | awk 'NR <= 6 && $NF != "total" && $NF != "syscall" { printf "  %s %s\n", $NF, $4 }'
    fi

    targets "$n" >"$tmp/targets"
    /usr/bin/time -f "fping_cpu_s=%U+%S peak_rss_kib=%M" \
        timeout -s INT "$seconds" fping -l -p 1000 -i 1 -t 4000 -q -f "$tmp/targets" >/dev/null 2>"$tmp/fping" || true
    # -l -q prints a summary per target on SIGINT: "addr : xmt/rcv/%loss = 60/60/0%, min/avg/max = ..."
    awk -F' : ' '/xmt\/rcv/ { split($2, f, "[ =/,%]+"); sent += f[4]; got += f[5] }
                 END { printf "fping: probes=%d replies=%d\n", sent, got }' "$tmp/fping"
    grep fping_cpu "$tmp/fping" || tail -n 1 "$tmp/fping"
    sed -n 's/.*min\/avg\/max = [0-9.]*\/\([0-9.]*\)\/.*/\1/p' "$tmp/fping" | median | sed 's/^/fping per-target average rtt, median over answering targets (ms): /'
done
