# Sourced by the ping benchmarks: fresh nftables counters at the test
# network's destination (table hopvane_bench, read by ping_load): the echo
# replies it sent from the answering range, and the requests it saw.
dst_counters() {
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
