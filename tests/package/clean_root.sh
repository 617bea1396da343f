#!/bin/bash
# Installs the Debian package in a clean Debian 12 root made here from Debian
# packages (mmdebstrap, minbase), starts the program there as a normal user
# under Xvfb, then purges the package and checks that nothing of it is left.
#
#   usage: clean_root.sh PACKAGE.deb | DIR_WITH_ONE_hopvane_DEB [SCREENSHOT.png]
#
# Packages come from the host's Debian mirror, through the host's apt cache
# (/var/cache/apt/archives, or $HOPVANE_APT_CACHE), which is bind-mounted into
# the root: packages fetched once are not fetched again, only the indexes are.
#
# Everything runs in a private mount namespace with the root on a tmpfs, so
# the root and every mount in it vanish with the script, however it ends.
# Two stages, each in a namespace of its own:
#   install: apt installs the .deb (its Depends must pull what it needs) and
#            what the test alone needs: the X server and tools, and the
#            packages whose dpkg triggers keep the icon and desktop caches,
#            so that the test sees those caches name the program and forget
#            it again; this stage has the network.
#   run:     no network at all (a new, empty network namespace) and its own
#            PID namespace (inside_root.sh): the capability, the window as a
#            normal user, the purge.
set -uo pipefail

skip() {
    echo "clean_root.sh: SKIP: $*" >&2
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

deb=${1:-}
shot=${2:-}
cache=${HOPVANE_APT_CACHE:-/var/cache/apt/archives}

if [ -z "${HOPVANE_CLEAN_ROOT:-}" ]; then
    if [ -d "$deb" ]; then
        debs=("$deb"/hopvane_*.deb)
        [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one hopvane_*.deb in $deb, found: ${debs[*]}"
        deb=${debs[0]}
    fi
    [ -f "$deb" ] || fail "usage: clean_root.sh PACKAGE.deb|DIR [SCREENSHOT.png]"
    deb=$(realpath "$deb")
    [ -n "$shot" ] && shot=$(realpath -m "$shot")

    [ "$(id -u)" -eq 0 ] || skip "needs root (mmdebstrap in root mode, chroot, mounts)"
    for tool in mmdebstrap unshare chroot curl; do
        command -v "$tool" >/dev/null || skip "needs $tool (scripts/install-deps.sh)"
    done

    # The same mirror as the host's own apt sources.
    sources=/etc/apt/sources.list.d/debian.sources
    if [ -f "$sources" ]; then
        mirror=$(awk '/^URIs:/ { print $2; exit }' "$sources")
    else
        mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
        sources=""
    fi
    [ -n "$mirror" ] || skip "no Debian bookworm mirror in the host's apt sources"
    curl -fsS --max-time 20 -o /dev/null "$mirror/dists/bookworm/InRelease" ||
        skip "no network to the Debian mirror $mirror"

    mkdir -p "$cache/partial"
    root=$(mktemp -d /var/tmp/hopvane-clean-root.XXXXXX)
    HOPVANE_CLEAN_ROOT=$root HOPVANE_MIRROR=$mirror HOPVANE_SOURCES=$sources \
        unshare --mount --propagation private bash "$0" "$deb" "$shot"
    rc=$?
    # Only the empty mount point is left out here.
    rmdir "$root"
    exit $rc
fi

# In the private mount namespace from here on.
root=$HOPVANE_CLEAN_ROOT
mount -t tmpfs -o size=4G,mode=755 hopvane-clean-root "$root" || fail "cannot mount a tmpfs on $root"

mount_basics() {
    mount -t proc proc "$1/proc" &&
        mount -t sysfs -o ro sysfs "$1/sys" &&
        mount --rbind /dev "$1/dev" &&
        mount -t tmpfs tmpfs "$1/dev/shm" &&
        mount -t tmpfs tmpfs "$1/run"
}
export -f mount_basics

started=$SECONDS
echo "== clean root: mmdebstrap bookworm minbase from $HOPVANE_MIRROR (cache $cache)"
# The cache is unmounted again before mmdebstrap cleans the root's apt cache.
mmdebstrap --mode=root --variant=minbase --skip=essential/unlink --skip=cleanup/apt/lists \
    --dpkgopt=force-unsafe-io \
    --setup-hook="mkdir -p \"\$1/var/cache/apt/archives\" && mount --bind '$cache' \"\$1/var/cache/apt/archives\"" \
    --customize-hook='umount "$1/var/cache/apt/archives"' \
    bookworm "$root" "${HOPVANE_SOURCES:-$HOPVANE_MIRROR}" >/tmp/hopvane-mmdebstrap.$$.log 2>&1 ||
    { tail -n 30 /tmp/hopvane-mmdebstrap.$$.log; rm -f /tmp/hopvane-mmdebstrap.$$.log; fail "mmdebstrap failed"; }
rm -f /tmp/hopvane-mmdebstrap.$$.log
echo "   made in $((SECONDS - started)) s"

cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$(dirname "$0")/inside_root.sh" "$(dirname "$0")/window.sh" "$root/tmp/"

stage=$SECONDS
test_only=(xvfb xauth x11-utils x11-apps gtk-update-icon-cache hicolor-icon-theme desktop-file-utils)
echo "== install: apt-get install ./$(basename "$deb") ${test_only[*]}"
unshare --mount --propagation private bash -c '
    set -e
    root=$1 deb=$2 cache=$3
    shift 3
    mount_basics "$root"
    mount --bind "$cache" "$root/var/cache/apt/archives"
    chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        -o Dpkg::Options::=--force-unsafe-io "/tmp/$deb" "$@" >"$root/tmp/install.log" 2>&1
' install "$root" "$(basename "$deb")" "$cache" "${test_only[@]}" ||
    { tail -n 40 "$root/tmp/install.log"; fail "installing the package failed"; }
grep -E '^[0-9]+ upgraded, [0-9]+ newly installed|^Need to get|^Fetched' "$root/tmp/install.log" | sed 's/^/   /'
echo "   installed in $((SECONDS - stage)) s"

stage=$SECONDS
echo "== run: no network, own PID namespace"
# A new network namespace has only a loopback interface that is down: the
# program has no way to send anything while its window opens.
unshare --mount --net --pid --fork --propagation private bash -c '
    set -e
    mount_basics "$1"
    chroot "$1" bash /tmp/inside_root.sh
' run "$root"
rc=$?
echo "   ran in $((SECONDS - stage)) s"
if [ -f "$root/tmp/window.xwd" ]; then
    out=${shot:-$(mktemp --suffix=.png)}
    if command -v convert >/dev/null && convert "xwd:$root/tmp/window.xwd" "$out" 2>/dev/null; then
        echo "screenshot: $out"
    fi
fi
[ "$rc" -eq 0 ] || fail "the run stage failed (exit $rc)"
echo "PASS in $((SECONDS - started)) s"
