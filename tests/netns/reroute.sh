#!/bin/bash
# Switches the middle of the test network's routed path (see testnet.sh)
# between r2 and r2b, both ways, IPv4 and IPv6, while it runs. Run it from a
# command that testnet.sh runs: it needs HOPVANE_NS_R1 and HOPVANE_NS_R3.
#
#   usage: reroute.sh r2|r2b
#
# Exits 0 once every route is in place, 2 on a wrong argument, 1 otherwise.

set -u

case "${1:-}" in
    r2)  there=192.0.2.134 there6=2001:db8:1:2::2 back=192.0.2.137 back6=2001:db8:1:3::1 ;;
    r2b) there=192.0.2.146 there6=2001:db8:1:5::2 back=192.0.2.149 back6=2001:db8:1:6::1 ;;
    *)
        echo "usage: reroute.sh r2|r2b" >&2
        exit 2
        ;;
esac

r1=${HOPVANE_NS_R1:?run me inside testnet.sh}
r3=${HOPVANE_NS_R3:?run me inside testnet.sh}

# The same prefixes testnet.sh routes, replaced in place, so no packet finds
# a router without a way on.
for prefix in 192.0.2.0/24 198.51.100.0/24 198.18.0.0/15; do
    ip -n "$r1" route replace "$prefix" via "$there" || exit 1
done
ip -n "$r1" -6 route replace 2001:db8::/32 via "$there6" &&
    ip -n "$r3" route replace 192.0.2.128/29 via "$back" &&
    ip -n "$r3" -6 route replace 2001:db8:1:1::/64 via "$back6" &&
    ip -n "$r3" -6 route replace 2001:db8:1:2::/64 via "$back6" || exit 1
