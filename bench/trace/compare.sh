#!/bin/bash
# One traceroute through the silent router, side by side with the system's
# traceroute, inside the test network:
#
#   tests/netns/testnet.sh bench/trace/compare.sh BUILD_DIR [RUNS] [TARGET]
#
# Each round runs Hopvane's engine (trace_wall: 30 hops, three probes per hop,
# one second each, reverse lookups included) and then
# `traceroute -I -n -w1 -q3 -N1` (ICMP echo, numeric, the same probes one at a
# time), both timed as whole processes. The default target, 192.0.2.142, is
# 4 hops away behind r2, which sends no time-exceeded: 3 s of time-outs.
set -eu
build=$1
runs=${2:-5}
target=${3:-192.0.2.142}
[ -n "${HOPVANE_TESTNET:-}" ] || { echo "compare.sh: run me through tests/netns/testnet.sh" >&2; exit 2; }
command -v traceroute >/dev/null || { echo "compare.sh: needs traceroute" >&2; exit 2; }

now() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.4f", ns / 1e9 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "n/a" }'; }

echo "== $runs rounds to $target"
: >/tmp/hv-trace-engine.$$
: >/tmp/hv-trace-system.$$
for ((i = 1; i <= runs; i++)); do
    start=$(now)
    "$build/bench/trace_wall" "$target" >/tmp/hv-trace-out.$$
    engine=$(seconds $(($(now) - start)))
    [ "$i" -eq 1 ] && cat /tmp/hv-trace-out.$$
    start=$(now)
    traceroute -I -n -w1 -q3 -N1 "$target" >/tmp/hv-trace-sys.$$ 2>&1
    system=$(seconds $(($(now) - start)))
    [ "$i" -eq 1 ] && cat /tmp/hv-trace-sys.$$
    echo "round $i: hopvane_s=$engine ($(tail -n 1 /tmp/hv-trace-out.$$)) traceroute_s=$system"
    echo "$engine" >>/tmp/hv-trace-engine.$$
    echo "$system" >>/tmp/hv-trace-system.$$
done
engine=$(median </tmp/hv-trace-engine.$$)
system=$(median </tmp/hv-trace-system.$$)
echo "median: hopvane_s=$engine traceroute_s=$system ratio=$(awk -v a="$engine" -v b="$system" 'BEGIN { printf "%.4f", a / b }')"
rm -f /tmp/hv-trace-engine.$$ /tmp/hv-trace-system.$$ /tmp/hv-trace-out.$$ /tmp/hv-trace-sys.$$
