#!/bin/bash
# Runs inside the clean root (see clean_root.sh), as root, with no network:
# checks the installed package, starts the program as a normal user under
# Xvfb, ends it, purges the package and checks that nothing of it is left.
set -uo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

binary=/usr/bin/hopvane
app_id=org.hopvane.Hopvane
version=$(dpkg-query -W -f='${Version}' hopvane)
title="Hopvane v${version%-*}"

echo "-- installed"
dpkg-query -W -f='${Package} ${Version} ${Status}\n' hopvane
caps=$(getcap "$binary")
echo "getcap: $caps"
[ "$caps" = "$binary cap_net_raw=p" ] || fail "expected '$binary cap_net_raw=p', got '$caps'"
[ -u "$binary" ] || [ -g "$binary" ] && fail "$binary is setuid or setgid"
echo "mode: $(stat -c '%A %U:%G' "$binary")"
dpkg -L hopvane >/tmp/hopvane.files

# dpkg triggers of gtk-update-icon-cache and desktop-file-utils refresh these
# caches. The icon cache must name the icon while the package is installed;
# the desktop entry declares no MIME types, so mimeinfo.cache never names it.
icon_cache=/usr/share/icons/hicolor/icon-theme.cache
caches=("$icon_cache" /usr/share/applications/mimeinfo.cache)
[ -f "$icon_cache" ] || fail "no $icon_cache: did gtk-update-icon-cache's trigger not run?"
grep -a -q "$app_id" "$icon_cache" || fail "$icon_cache does not name $app_id"
echo "$icon_cache names $app_id"

echo "-- the window, as a normal user"
useradd --create-home --shell /bin/bash tester
# The screenshot is read from outside the root afterwards.
rm -f /tmp/window.xwd
runuser -u tester -- env HOME=/home/tester \
    xvfb-run -a -s '-screen 0 1280x800x24' /tmp/window.sh "$binary" "$title" ||
    fail "the program did not show its window as a normal user"
[ -f /tmp/window.xwd ] && chmod 644 /tmp/window.xwd

echo "-- purge"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq hopvane >/tmp/purge.log 2>&1 ||
    { cat /tmp/purge.log; fail "apt-get purge failed"; }
grep -E '^(Removing|Purging)' /tmp/purge.log
status=$(dpkg-query -W -f='${Status}' hopvane 2>/dev/null)
[ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] || fail "dpkg still knows hopvane: $status"
left=0
while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    # Directories such as /usr/share/icons/hicolor/48x48/apps stay when other
    # packages own them too.
    if [ -d "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then
        continue
    fi
    echo "left behind: $path"
    left=1
done </tmp/hopvane.files
ls /var/lib/dpkg/info/hopvane.* 2>/dev/null && { echo "left behind: dpkg's control files"; left=1; }
for c in "${caches[@]}"; do
    if [ -f "$c" ] && grep -a -q "$app_id" "$c"; then
        echo "left behind: $c still names $app_id"
        left=1
    fi
done
[ "$left" -eq 0 ] || fail "the purge left files behind"
echo "nothing left of the $(wc -l </tmp/hopvane.files) paths dpkg listed"
echo "inside: PASS"
