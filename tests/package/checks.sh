#!/bin/bash
# The package as Debian's tools see it: the AppStream metainfo alone and with
# the desktop entry and icons it points to (validate-tree on the unpacked
# package), the desktop entry, and lintian on the .deb (no errors).
#
#   usage: checks.sh DIR_WITH_ONE_hopvane_DEB
set -u
dir=$1

for tool in appstreamcli desktop-file-validate lintian dpkg-deb; do
    if ! command -v "$tool" >/dev/null; then
        echo "checks.sh: SKIP: needs $tool (scripts/install-deps.sh)" >&2
        [ "${CI:-}" = "true" ] && exit 1
        exit 77
    fi
done
debs=("$dir"/hopvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one hopvane_*.deb in $dir"; exit 1; }
deb=${debs[0]}

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree" || exit 1
metainfo=$tree/usr/share/metainfo/org.hopvane.Hopvane.metainfo.xml
desktop=$tree/usr/share/applications/org.hopvane.Hopvane.desktop

status=0
echo "== appstreamcli validate --no-net $(basename "$metainfo")"
appstreamcli validate --no-net "$metainfo" || status=1
echo "== appstreamcli validate-tree --no-net (the unpacked package)"
appstreamcli validate-tree --no-net "$tree" || status=1
echo "== desktop-file-validate $(basename "$desktop")"
desktop-file-validate "$desktop" || status=1
echo "== lintian $deb"
lintian --fail-on error --display-info "$deb" || status=1
exit $status
