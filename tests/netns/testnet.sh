#!/bin/bash
# Runs a command on the workstation of Hopvane's test network.
#
#   usage: testnet.sh CMD [ARGS...]
#
# Builds a throw-away topology of network namespaces named after this
# process, runs CMD in the client namespace with the resolver files below,
# tears everything down and exits with CMD's exit code. The host's own files
# and network are never touched. The environment is passed through; CMD also
# sees HOPVANE_TESTNET=1, so test binaries can tell they are inside.
#
# Needs root. Exits 77 (skip) when it cannot build the network, or 1 instead
# when CI=true.
#
# Topology:
#
#   +---------------------------+            +---------------------------+
#   | hv-dns-$$                 |            | hv-cli-$$ (runs CMD)      |
#   |                           |            |                           |
#   |  dnsmasq on 203.0.113.1   |            |  resolv.conf: 203.0.113.1 |
#   |                  cli  ----+------------+---- dns   203.0.113.2/30  |
#   |       203.0.113.1/30      |   veth     |                           |
#   |                           |            |  ip_forward=0: drops what |
#   |  203.0.113.4/30           |            |  is not its own, silently |
#   |    via 203.0.113.2 -------+----------->|  (the black hole)         |
#   +---------------------------+            +---------------------------+
#
# Address plan (documentation ranges only):
#   203.0.113.0/30   DNS link
#   203.0.113.4/30   black hole: 203.0.113.5 is the "upstream" that never answers
#   192.0.2.128/28   the routed path (above); 2001:db8:1::/48 likewise
#   192.0.2.144/29   the path's detour through r2b (below); 2001:db8:1:5::/64
#                    and 2001:db8:1:6::/64 likewise
#   192.0.2.0/24, 198.51.100.0/24, 198.18.0.0/15, 2001:db8::/64
#                    destination hosts behind the client (all in dst)
#   198.18.0.0/23    bulk records (synthesised by dnsmasq)
#
# DNS records (dnsmasq; every other name and reverse zone is NXDOMAIN at once):
#   alpha.example          A     198.51.100.7    (198.51.100.7 PTR alpha.example)
#   web.alpha.example      A     198.51.100.8    (198.51.100.8 PTR web.alpha.example)
#   dup.alpha.example      A     198.51.100.7    (no PTR of its own)
#   v6only.alpha.example   AAAA  2001:db8::7     (no A record)
#   192.0.2.1              PTR   host1.alpha.example
#   192.0.2.77             no PTR (NXDOMAIN)
#   r1.path.example        A     192.0.2.130     (192.0.2.130 PTR r1.path.example)
#   r3.path.example        A     192.0.2.138     (192.0.2.138 PTR r3.path.example)
#   r2b.path.example       A     192.0.2.146     (192.0.2.146 PTR r2b.path.example)
#   r3b.path.example       A     192.0.2.150     (192.0.2.150 PTR r3b.path.example:
#                                                 r3 on its link to r2b)
#   dst.path.example       A     192.0.2.142     (192.0.2.142 PTR dst.path.example)
#   shop.path.example      A     192.0.2.142     (no PTR of its own: the reverse
#                                                 name is dst.path.example)
#   www.path.example       CNAME dst.path.example
#   h-198-18-0-N.bulk.example, h-198-18-1-N.bulk.example  A 198.18.0.N / 198.18.1.N,
#                          and the matching PTRs, for N in 0..255
#   198.18.2.1..13         PTR   hostile names: control bytes (escaped and raw),
#                          an escaped dot, a blank, markup, "%s%n", escaped NUL
#                          and byte 255, a backslash (glibc refuses all these);
#                          2.7 the longest name (253 characters, 63-character
#                          labels), 2.8 "café" (sent as xn--caf-dma.odd.example),
#                          2.12 192.0.2.77.odd.example, 2.13 upper.mixed.example
#   hang.alpha.example, and 203.0.113.254 reverse: forwarded to 203.0.113.5,
#                          never answered; glibc gives up after about 20 s
#                          (timeout 10 s, 2 attempts)
#
# hosts file (nsswitch "hosts: files dns", looked at first):
#   127.0.0.1     localhost
#   203.0.113.10  hostsonly.example
#   192.0.2.98    dotted.alpha.example.       (reverse name ends in one dot)
#   192.0.2.99    twodots.alpha.example..     (reverse name ends in two dots)
# DNS itself cannot carry names ending in dots: the wire format has no empty
# labels, so the trailing-dot cases come from the hosts file.
#
# The routed path behind the workstation (IPv4 and IPv6 on every link):
#
#   hv-cli-$$         hv-r1-$$          hv-r2-$$          hv-r3-$$          hv-dst-$$
#   +-----+ .129/30  +-----+ .133/30  +-----+ .137/30  +-----+ .141/30  +-----+
#   | cli |----------| r1  |----------| r2  |----------| r3  |----------| dst |
#   +-----+     .130 +-----+     .134 +-----+     .138 +-----+     .142 +-----+
#      2001:db8:1:1::/64  2001:db8:1:2::/64  2001:db8:1:3::/64  2001:db8:1:4::/64
#      (on every link the left end is ::1, the right end ::2)
#
#   cli  routes 192.0.2.0/24, 198.51.100.0/24, 198.18.0.0/15 and 2001:db8::/32
#        via r1; the routers forward toward dst and back toward cli. No
#        namespace has a default route: nothing leaves the test world.
#   r1   192.0.2.130  r1.path.example (A and PTR)
#   r2   forwards, but sends no time-exceeded messages (a silent hop); no name
#   r3   192.0.2.138  r3.path.example; answers host unreachable for 192.0.2.201
#   dst  192.0.2.142  dst.path.example; answers as its own addresses
#          192.0.2.1, 192.0.2.77, 198.51.100.7, 198.51.100.8,
#          all of 198.18.0.0/15 (a local route), 2001:db8::7 and all of
#          2001:db8::/64 (a local route);
#        192.0.2.200: owned, but echo requests to it are rejected with a host
#          unreachable sent from 192.0.2.200 itself (nftables);
#        192.0.2.202 and 2001:db8:2::202: routed to dst and dropped there in
#          silence (tests may answer in its place from dst);
#        192.0.2.203: owned, but every fourth echo request to it (the 4th,
#          8th, ...) is dropped in silence (nftables numgen); named counters
#          in table inet hopvane count the requests: echo203_arrived (all)
#          and echo203_dropped, e.g.
#          ip netns exec $HOPVANE_NS_DST nft list counter inet hopvane echo203_dropped
#        198.19.0.0/16: owned, but echo requests to it are dropped in silence
#          (nftables): a range of hosts that are down, beside the answering
#          198.18.0.0/16.
#   ICMP error rate limits are off on the path, so every probe gets its answer.
#
# The detour: r2b stands beside r2 and answers time exceeded. Nothing goes
# through it until a test switches the path (a route change between runs of
# a trace); until then the path is exactly the one drawn above.
#
#   hv-r1-$$          hv-r2b-$$         hv-r3-$$
#   +-----+ .145/30  +-----+ .149/30  +-----+
#   | r1  |----------| r2b |----------| r3  |
#   +-----+     .146 +-----+     .150 +-----+
#      2001:db8:1:5::/64  2001:db8:1:6::/64
#
#   r2b  192.0.2.146  r2b.path.example
#   r3   192.0.2.150  r3b.path.example (r3's end of the link to r2b)
#
#   $HOPVANE_REROUTE r2b   r1 sends everything toward dst through r2b, and r3
#                          everything back toward cli, IPv4 and IPv6: a trace
#                          to 192.0.2.142 then reads r1 .130, r2b .146, r3
#                          .150 (r3 answers from its link toward cli), dst
#                          .142; hop 3 changes its address.
#   $HOPVANE_REROUTE r2    back to the path drawn above.
#
# CMD also sees the namespace names: HOPVANE_NS_CLIENT, HOPVANE_NS_R1,
# HOPVANE_NS_R2, HOPVANE_NS_R2B, HOPVANE_NS_R3, HOPVANE_NS_DST and
# HOPVANE_NS_DNS (a test thread may setns() into one to open a socket there),
# and HOPVANE_REROUTE, the path of netns/reroute.sh.
#
# To add hosts behind the client: make_ns, then link_ns with a fresh /30 or
# /24 from the free ranges, and routes; see build_network.
#
# A path that passes r1 twice (IPv4 only; build_loop), to 192.0.2.210, owned
# by dst:
#
#   hop   1 r1 .130   2 loop .162   3 r1 .130   4 r2 (silent)   5 r3 .138   6 dst
#
#   hv-loop-$$ (HOPVANE_NS_LOOP) hangs off r1 on 192.0.2.160/30 (r1 .161,
#   loop .162) and sends 192.0.2.210 straight back to r1. r1 routes it to loop
#   (a /32 route) unless it comes in from loop: then a rule on that link sends
#   it on to r2. r1's time-exceeded messages leave from the address toward
#   the workstation (icmp_errors_use_inbound_ifaddr=0), 192.0.2.130 both
#   times. The answers come back by the usual path; no name in DNS.

set -u

readonly SKIP=77
readonly DNS_NS="hv-dns-$$"
readonly CLI_NS="hv-cli-$$"
readonly R1_NS="hv-r1-$$"
readonly R2_NS="hv-r2-$$"
readonly R2B_NS="hv-r2b-$$"
readonly R3_NS="hv-r3-$$"
readonly DST_NS="hv-dst-$$"
readonly DNS_ADDR=203.0.113.1
readonly CLI_ADDR=203.0.113.2
readonly BLACK_HOLE_NET=203.0.113.4/30
readonly BLACK_HOLE=203.0.113.5
readonly DNSMASQ=/usr/sbin/dnsmasq

WORLD=""          # temp dir with the resolver files and dnsmasq's state
NAMESPACES=()     # created so far, deleted by cleanup
CMD_PID=""        # CMD while it runs
DNSMASQ_PID=""    # our dnsmasq, our own child
STEP_LOG=""       # trace of the set-up step running now (see traced)

cannot_run() {
    echo "testnet.sh: cannot build the test network: $*" >&2
    [ -s "$STEP_LOG" ] && { echo "the last commands and their errors:"; tail -n 15 "$STEP_LOG"; } >&2
    if [ "${CI:-}" = "true" ]; then
        exit 1
    fi
    echo "testnet.sh: skipping (exit $SKIP)" >&2
    exit "$SKIP"
}

cleanup() {
    local pid ns
    if [ -n "$CMD_PID" ]; then
        kill "$CMD_PID" 2>/dev/null
        wait "$CMD_PID" 2>/dev/null
    fi
    if [ -n "$DNSMASQ_PID" ]; then
        pid=$DNSMASQ_PID
        if [ -s "$WORLD/dnsmasq.pid" ]; then
            pid=$(cat "$WORLD/dnsmasq.pid")
        fi
        kill "$pid" 2>/dev/null
        wait "$DNSMASQ_PID" 2>/dev/null
    fi
    for ns in "${NAMESPACES[@]}"; do
        ip netns del "$ns" 2>/dev/null
    done
    if [ -n "$WORLD" ]; then
        rm -rf "$WORLD"
    fi
}

# Polls CONDITION (a command) every 50 ms for up to SECONDS seconds.
wait_for() {
    local seconds=$1 tries
    shift
    for ((tries = seconds * 20; tries > 0; tries--)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# Runs a set-up step with its commands and their errors traced into a file,
# so that cannot_run shows which command failed and what it said.
traced() {
    local -
    STEP_LOG="$WORLD/$1.log"
    { set -x; "$@"; } 2>"$STEP_LOG"
}

make_ns() {
    ip netns add "$1" || return 1
    NAMESPACES+=("$1")
    ip -n "$1" link set lo up
}

# link_ns NS_A IF_A ADDR_A/LEN NS_B IF_B ADDR_B/LEN: a veth pair between two
# namespaces, addressed and up.
link_ns() {
    ip -n "$1" link add "$2" type veth peer name "$5" netns "$4" || return 1
    ip -n "$1" addr add "$3" dev "$2" &&
        ip -n "$4" addr add "$6" dev "$5" &&
        ip -n "$1" link set "$2" up &&
        ip -n "$4" link set "$5" up
}

build_network() {
    make_ns "$DNS_NS" && make_ns "$CLI_NS" || return 1
    link_ns "$DNS_NS" cli "$DNS_ADDR/30" "$CLI_NS" dns "$CLI_ADDR/30" || return 1
    # The workstation forwards nothing, so what dnsmasq sends to the black hole
    # dies there without an ICMP error and the lookup behind it just waits.
    ip netns exec "$CLI_NS" sysctl -qw net.ipv4.ip_forward=0 &&
        ip -n "$DNS_NS" route add "$BLACK_HOLE_NET" via "$CLI_ADDR"
}

# Runs "$@" in namespace NS.
in_ns() {
    local ns=$1
    shift
    ip netns exec "$ns" "$@"
}

# A namespace of the routed path: IPv6 addresses usable at once (no duplicate
# address detection), ICMP errors not rate-limited.
make_path_ns() {
    make_ns "$1" || return 1
    in_ns "$1" sysctl -qw net.ipv6.conf.all.accept_dad=0 \
        net.ipv6.conf.default.accept_dad=0 net.ipv4.icmp_ratelimit=0 \
        net.ipv6.icmp.ratelimit=0 >/dev/null
}

# link_path NS_A IF_A NS_B IF_B N: the path's link N, 192.0.2.(124+4N)/30
# and 2001:db8:1:N::/64, NS_A on the low end.
link_path() {
    local a=$1 if_a=$2 b=$3 if_b=$4 n=$5
    local base=$((124 + 4 * n))
    link_ns "$a" "$if_a" "192.0.2.$((base + 1))/30" "$b" "$if_b" "192.0.2.$((base + 2))/30" &&
        ip -n "$a" -6 addr add "2001:db8:1:$n::1/64" dev "$if_a" nodad &&
        ip -n "$b" -6 addr add "2001:db8:1:$n::2/64" dev "$if_b" nodad
}

router() {
    in_ns "$1" sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1 >/dev/null
}

# route NS VIA PREFIX...: one route per prefix through gateway VIA.
route() {
    local ns=$1 via=$2 prefix
    shift 2
    for prefix in "$@"; do
        ip -n "$ns" route add "$prefix" via "$via" || return 1
    done
}

build_path() {
    local ns address
    # Links made from here on take the client's defaults.
    in_ns "$CLI_NS" sysctl -qw net.ipv6.conf.all.accept_dad=0 \
        net.ipv6.conf.default.accept_dad=0 >/dev/null || return 1
    for ns in "$R1_NS" "$R2_NS" "$R2B_NS" "$R3_NS" "$DST_NS"; do
        make_path_ns "$ns" || return 1
    done
    link_path "$CLI_NS" r1 "$R1_NS" cli 1 &&
        link_path "$R1_NS" r2 "$R2_NS" r1 2 &&
        link_path "$R2_NS" r3 "$R3_NS" r2 3 &&
        link_path "$R3_NS" dst "$DST_NS" r3 4 &&
        link_path "$R1_NS" r2b "$R2B_NS" r1 5 &&
        link_path "$R2B_NS" r3 "$R3_NS" r2b 6 || return 1
    router "$R1_NS" && router "$R2_NS" && router "$R2B_NS" && router "$R3_NS" || return 1

    local far4=(192.0.2.0/24 198.51.100.0/24 198.18.0.0/15) far6=2001:db8::/32
    route "$CLI_NS" 192.0.2.130 "${far4[@]}" && route "$CLI_NS" 2001:db8:1:1::2 "$far6" &&
        route "$R1_NS" 192.0.2.134 "${far4[@]}" && route "$R1_NS" 2001:db8:1:2::2 "$far6" &&
        route "$R2_NS" 192.0.2.138 "${far4[@]}" && route "$R2_NS" 2001:db8:1:3::2 "$far6" &&
        route "$R2_NS" 192.0.2.133 192.0.2.128/30 &&
        route "$R2_NS" 2001:db8:1:2::1 2001:db8:1:1::/64 &&
        route "$R2B_NS" 192.0.2.150 "${far4[@]}" && route "$R2B_NS" 2001:db8:1:6::2 "$far6" &&
        route "$R2B_NS" 192.0.2.145 192.0.2.128/29 &&
        route "$R2B_NS" 2001:db8:1:5::1 2001:db8:1:1::/64 2001:db8:1:2::/64 &&
        route "$R3_NS" 192.0.2.142 "${far4[@]}" && route "$R3_NS" 2001:db8:1:4::2 "$far6" &&
        route "$R3_NS" 192.0.2.137 192.0.2.128/29 &&
        route "$R3_NS" 2001:db8:1:3::1 2001:db8:1:1::/64 2001:db8:1:2::/64 &&
        route "$DST_NS" 192.0.2.141 192.0.2.128/28 &&
        route "$DST_NS" 2001:db8:1:4::1 2001:db8:1::/48 || return 1

    # Whole ranges answer through local routes, not one address each.
    for address in 192.0.2.1 192.0.2.77 192.0.2.200 192.0.2.203 198.51.100.7 198.51.100.8; do
        ip -n "$DST_NS" addr add "$address/32" dev lo || return 1
    done
    ip -n "$DST_NS" -6 addr add 2001:db8::7/128 dev lo nodad &&
        ip -n "$DST_NS" route add local 198.18.0.0/15 dev lo &&
        ip -n "$DST_NS" -6 route add local 2001:db8::/64 dev lo &&
        ip -n "$DST_NS" route add blackhole 192.0.2.202/32 &&
        ip -n "$DST_NS" -6 route add blackhole 2001:db8:2::202/128 &&
        ip -n "$R3_NS" route add unreachable 192.0.2.201/32 || return 1

    # The target's own unreachable: icmp_send answers from the rejected
    # packet's local destination address. numgen counts only the requests
    # that got as far as it, so 192.0.2.203 loses exactly one in four.
    in_ns "$DST_NS" nft -f - <<'NFT' || return 1
table inet hopvane {
    counter echo203_arrived {
    }
    counter echo203_dropped {
    }
    chain input {
        type filter hook input priority 0;
        ip daddr 192.0.2.200 icmp type echo-request reject with icmp type host-unreachable
        ip daddr 198.19.0.0/16 icmp type echo-request drop
        ip daddr 192.0.2.203 icmp type echo-request counter name "echo203_arrived" \
            numgen inc mod 4 3 counter name "echo203_dropped" drop
    }
}
NFT
    in_ns "$R2_NS" nft -f - <<'NFT'
table inet hopvane {
    chain output {
        type filter hook output priority 0;
        icmp type time-exceeded drop
        icmpv6 type time-exceeded drop
    }
}
NFT
}

path_answers() {
    in_ns "$CLI_NS" ping -q -c1 -W1 192.0.2.142 >/dev/null 2>&1 &&
        in_ns "$CLI_NS" ping -q -6 -c1 -W1 2001:db8:1:4::2 >/dev/null 2>&1
}

write_world_files() {
    cat >"$WORLD/dnsmasq.conf" <<EOF
no-resolv
no-hosts
bind-interfaces
listen-address=$DNS_ADDR
# Everything not configured below is answered NXDOMAIN without delay.
local=/#/
host-record=alpha.example,198.51.100.7
host-record=web.alpha.example,198.51.100.8
address=/dup.alpha.example/198.51.100.7
host-record=v6only.alpha.example,2001:db8::7
ptr-record=1.2.0.192.in-addr.arpa,host1.alpha.example
synth-domain=bulk.example,198.18.0.0/23,h-
server=/hang.alpha.example/$BLACK_HOLE
host-record=r1.path.example,192.0.2.130
host-record=r3.path.example,192.0.2.138
host-record=r2b.path.example,192.0.2.146
host-record=r3b.path.example,192.0.2.150
host-record=dst.path.example,192.0.2.142
address=/shop.path.example/192.0.2.142
cname=www.path.example,dst.path.example
server=/254.113.0.203.in-addr.arpa/$BLACK_HOLE
# Hostile reverse names (198.18.2.0/24, answered by dst): dnsmasq takes
# them, glibc refuses all but 7, 8, 12 and 13 (see the header).
ptr-record=1.2.18.198.in-addr.arpa,ctl\001\007.odd.example
ptr-record=2.2.18.198.in-addr.arpa,ctlbell.odd.example
ptr-record=3.2.18.198.in-addr.arpa,esc\.dot.odd.example
ptr-record=4.2.18.198.in-addr.arpa,sp ace.odd.example
ptr-record=5.2.18.198.in-addr.arpa,<b>bold</b>&amp;.odd.example
ptr-record=6.2.18.198.in-addr.arpa,-lead_under%s%n.odd.example
ptr-record=7.2.18.198.in-addr.arpa,aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.ddddddddddddddddddddddddddddddddddddddddddddddddddddd.example
ptr-record=8.2.18.198.in-addr.arpa,café.odd.example
ptr-record=9.2.18.198.in-addr.arpa,nul\000x.odd.example
ptr-record=10.2.18.198.in-addr.arpa,x\255y.odd.example
ptr-record=11.2.18.198.in-addr.arpa,back\\slash.odd.example
ptr-record=12.2.18.198.in-addr.arpa,192.0.2.77.odd.example
ptr-record=13.2.18.198.in-addr.arpa,UPPER.Mixed.EXAMPLE
EOF
    cat >"$WORLD/resolv.conf" <<EOF
nameserver $DNS_ADDR
options timeout:10 attempts:2
EOF
    cat >"$WORLD/hosts" <<EOF
127.0.0.1	localhost
203.0.113.10	hostsonly.example
192.0.2.98	dotted.alpha.example.
192.0.2.99	twodots.alpha.example..
EOF
    echo "hosts: files dns" >"$WORLD/nsswitch.conf"
}

dnsmasq_listening() {
    ip netns exec "$DNS_NS" ss -Hlnu "src $DNS_ADDR:53" | grep -q .
}

start_dnsmasq() {
    ip netns exec "$DNS_NS" "$DNSMASQ" --keep-in-foreground \
        --conf-file="$WORLD/dnsmasq.conf" --pid-file="$WORLD/dnsmasq.pid" \
        --user=root --log-facility="$WORLD/dnsmasq.log" &
    DNSMASQ_PID=$!
    if ! wait_for 10 dnsmasq_listening; then
        cat "$WORLD/dnsmasq.log" >&2 2>/dev/null
        return 1
    fi
    wait_for 5 test -s "$WORLD/dnsmasq.pid"
}

# The path through r1 twice (see the header).
readonly LOOP_NS="hv-loop-$$"
readonly LOOP_TARGET=192.0.2.210

build_loop() {
    make_path_ns "$LOOP_NS" &&
        link_ns "$R1_NS" loop 192.0.2.161/30 "$LOOP_NS" r1 192.0.2.162/30 &&
        router "$LOOP_NS" &&
        in_ns "$LOOP_NS" sysctl -qw net.ipv4.conf.all.send_redirects=0 \
            net.ipv4.conf.r1.send_redirects=0 >/dev/null &&
        route "$LOOP_NS" 192.0.2.161 "$LOOP_TARGET/32" 192.0.2.128/30 &&
        ip -n "$DST_NS" addr add "$LOOP_TARGET/32" dev lo || return 1
    # Back from loop the source no longer matches the link: no reverse-path filter.
    ip -n "$R1_NS" route add "$LOOP_TARGET/32" via 192.0.2.162 &&
        ip -n "$R1_NS" route add "$LOOP_TARGET/32" via 192.0.2.134 table 210 &&
        ip -n "$R1_NS" rule add iif loop to "$LOOP_TARGET/32" lookup 210 &&
        in_ns "$R1_NS" sysctl -qw net.ipv4.conf.all.rp_filter=0 \
            net.ipv4.conf.loop.rp_filter=0 >/dev/null || return 1
    export HOPVANE_NS_LOOP=$LOOP_NS
}

loop_answers() {
    in_ns "$CLI_NS" ping -q -c1 -W1 "$LOOP_TARGET" >/dev/null 2>&1
}

# Replaces the calling (sub)shell with "$@" in the client namespace, with the
# world's resolver files mounted over the host's in a private mount namespace
# that dies with the command. Call it in a subshell or in the background.
exec_in_client() {
    exec ip netns exec "$CLI_NS" unshare --mount --propagation private \
        sh -c 'world=$1; shift
               for f in resolv.conf hosts nsswitch.conf; do
                   mount --bind "$world/$f" "/etc/$f" || exit 125
               done
               exec "$@"' sh "$WORLD" "$@"
}

resolver_answers() {
    (exec_in_client getent ahostsv4 alpha.example) >/dev/null
}

main() {
    if [ $# -eq 0 ]; then
        echo "usage: testnet.sh CMD [ARGS...]" >&2
        exit 2
    fi
    [ "$(id -u)" = 0 ] || cannot_run "needs root for network namespaces"
    command -v ip >/dev/null || cannot_run "ip (iproute2) not found"
    command -v unshare >/dev/null || cannot_run "unshare (util-linux) not found"
    command -v nft >/dev/null || cannot_run "nft not found (package nftables)"
    command -v ping >/dev/null || cannot_run "ping not found (package iputils-ping)"
    [ -x "$DNSMASQ" ] || cannot_run "$DNSMASQ not found (package dnsmasq-base)"

    trap cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    WORLD=$(mktemp -d /tmp/hv-testnet.XXXXXX) || cannot_run "no temp dir"

    traced build_network || cannot_run "network namespaces or veth links unavailable"
    write_world_files
    traced start_dnsmasq || cannot_run "dnsmasq did not start"
    traced wait_for 10 resolver_answers || cannot_run "dnsmasq does not answer alpha.example"
    traced build_path || cannot_run "the routed path could not be built"
    traced wait_for 10 path_answers || cannot_run "dst does not answer over the path"
    traced build_loop && traced wait_for 10 loop_answers ||
        cannot_run "the path through r1 twice could not be built"
    export HOPVANE_NS_CLIENT=$CLI_NS HOPVANE_NS_R1=$R1_NS HOPVANE_NS_R2=$R2_NS \
        HOPVANE_NS_R2B=$R2B_NS HOPVANE_NS_R3=$R3_NS HOPVANE_NS_DST=$DST_NS \
        HOPVANE_NS_DNS=$DNS_NS HOPVANE_REROUTE="$(cd "$(dirname "$0")" && pwd)/reroute.sh"

    # In the background so that a signal to this script is handled at once
    # (bash runs traps only between commands); stdin is passed on explicitly.
    HOPVANE_TESTNET=1 exec_in_client "$@" <&0 &
    CMD_PID=$!
    wait "$CMD_PID"
    local status=$?
    CMD_PID=""
    return "$status"
}

main "$@"
