#!/bin/bash
# The package and its metadata as Debian's tools see them: the AppStream
# metainfo, the desktop entry, and lintian on the .deb (no errors).
#
#   usage: checks.sh DIR_WITH_ONE_hopvane_DEB METAINFO.xml DESKTOP_FILE
set -u
dir=$1 metainfo=$2 desktop=$3

for tool in appstreamcli desktop-file-validate lintian; do
    if ! command -v "$tool" >/dev/null; then
        echo "checks.sh: SKIP: needs $tool (scripts/install-deps.sh)" >&2
        [ "${CI:-}" = "true" ] && exit 1
        exit 77
    fi
done
debs=("$dir"/hopvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one hopvane_*.deb in $dir"; exit 1; }

status=0
echo "== appstreamcli validate --no-net $metainfo"
appstreamcli validate --no-net "$metainfo" || status=1
echo "== desktop-file-validate $desktop"
desktop-file-validate "$desktop" || status=1
echo "== lintian ${debs[0]}"
lintian --fail-on error --display-info "${debs[0]}" || status=1
exit $status
