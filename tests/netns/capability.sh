#!/bin/bash
# Runs the capability test binary as nobody on the test network, as the
# program runs on a desktop: a copy with the file capability cap_net_raw+p
# (suite Granted), and a copy without it (suite NoRights).
#
#   usage: testnet.sh capability.sh TEST_BINARY
#
# Needs root (setcap, setpriv). Exits 77 (skip) when it cannot set up, or 1
# instead when CI=true.
set -euo pipefail

binary=$1

cannot() {
    echo "capability.sh: $*" >&2
    if [ "${CI:-}" = "true" ]; then exit 1; fi
    exit 77
}

[ "$(id -u)" -eq 0 ] || cannot "needs root for setcap and setpriv"

# nobody must reach the copies; the build tree may sit below a private home.
dir=$(mktemp -d /tmp/hv-cap.XXXXXX)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
# A nosuid mount ignores file capabilities: the copy would run without them.
case ",$(findmnt -n -o OPTIONS -T "$dir")," in
    *,nosuid,*) cannot "$dir is on a nosuid mount: file capabilities are ignored there" ;;
esac

cp "$binary" "$dir/granted"
cp "$binary" "$dir/plain"
chmod 755 "$dir/granted" "$dir/plain"
setcap cap_net_raw+p "$dir/granted" || cannot "setcap failed (file system without security xattrs?)"
getcap "$dir/granted" | grep -q 'cap_net_raw=p' || cannot "the capability did not stick: $(getcap "$dir/granted")"

as_nobody() {
    (cd "$dir" && setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all "$@")
}

status=0
as_nobody ./granted --gtest_filter='Granted.*' || status=1
as_nobody ./plain --gtest_filter='NoRights.*' || status=1
exit $status
