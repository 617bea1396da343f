#!/bin/bash
# Opens a target list in the real window (Xvfb) as a person would: a right
# click into the entry, "Open list…" by its key, the file's path typed into
# the dialog; then saves the entry through "Save list…" the same way and
# compares the saved file with the list, byte for byte. Then it saves over
# a good list on a full disk (a tmpfs of a few KiB in a mount namespace of
# its own; needs root): the good list stays byte for byte, nothing is left
# beside it, a message says why, and the recent lists do not take it. The
# settings (the recent lists) and the home folder are a temporary folder's,
# never the user's; no network.
#
#   usage: lists_run.sh BINARY CLOSE_WINDOW SHOT.png
set -u
source "$(dirname "$0")/lib.sh"

if [ "${1:-}" = "--inside-x" ]; then
    inside=1
    shift
fi
binary=$1 close_window=$2 shot=$3

if [ -z "${inside:-}" ]; then
    require_tools "xvfb, xdotool, imagemagick" Xvfb xdpyinfo xdotool import cmp
    # The full disk's mount must stay this run's: a mount namespace of its own.
    if [ "$(id -u)" = 0 ] && [ -z "${HOPVANE_OWN_MOUNTS:-}" ]; then
        require_tools "util-linux" unshare mount
        HOPVANE_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
    fi
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
    mkdir -m 0700 "$folder/runtime"
    export DBUS_SESSION_BUS_ADDRESS=disabled: XDG_RUNTIME_DIR=$folder/runtime
    export HOME=$folder XDG_CONFIG_HOME=$folder/config
    # Comments, a tab, trailing blanks, non-ASCII labels, no final newline.
    printf '# core switches\n192.0.2.1\t//PLC  \n198.51.100.7  core-sw1 Z\xc3\xbcrich\n\n203.0.113.41 # \xc2\xabb\xc3\xbcro\xc2\xbb \xe2\x80\x94 rack 7' \
        >"$folder/targets.txt"
    if [ -n "${HOPVANE_OWN_MOUNTS:-}" ]; then
        mkdir "$folder/full"
        mount -t tmpfs -o size=16k,mode=0700 tmpfs "$folder/full" || skip_or_fail "cannot mount a tmpfs"
        trap 'umount "$folder/full"; rm -rf "$folder"' EXIT
        cp "$folder/targets.txt" "$folder/full/good.txt"
        head -c 1M /dev/zero >"$folder/full/.filler" 2>/dev/null
    elif [ "${CI:-}" = "true" ]; then
        echo "lists_run.sh: the full-disk save needs root (a mount namespace)" >&2
        exit 1
    else
        echo "lists_run.sh: not root: the full-disk save is left out"
    fi
    bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside-x "$binary" "$close_window" "$shot"
    exit
fi

folder=$HOME
log=$(mktemp)
"$binary" >"$log" 2>&1 &
pid=$!
trap 'stop_program; rm -f "$log"' EXIT

fail() {
    echo "FAIL: $*"
    echo "--- program output ---"
    cat "$log"
    exit 1
}

# The number of visible windows of the program: one more while a menu shows.
shown_windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }

# Right click into the entry, then the menu item's key once the menu shows,
# until the file dialog titled $2 opens; then the path typed into it.
through_menu() {
    local key=$1 title=$2 file=$3 before dialog=""
    for _ in 1 2 3; do
        before=$(shown_windows)
        xdotool mousemove --window "$id" 400 200 click 3
        for _ in $(seq 100); do
            [ "$(shown_windows)" -gt "$before" ] && break
            sleep 0.1
        done
        [ "$(shown_windows)" -gt "$before" ] || fail "no context menu after a right click"
        # The menu takes the keyboard once it is mapped; a key sent before
        # is lost, and the menu is closed and opened again.
        sleep 0.3
        xdotool key "$key"
        dialog=$(wait_window "$pid" "^$title\$" 50) && break
        echo "no dialog '$title' after the menu's key: the menu again"
        xdotool key Escape
        sleep 0.3
    done
    [ -n "$dialog" ] || fail "no dialog titled '$title'"
    # The dialog's file name field has the focus once the dialog has it:
    # typed keys go to whichever window has it, so wait until it is the
    # dialog, then give Qt a moment to hand it to the field.
    for _ in $(seq 50); do
        xdotool windowfocus --sync "$dialog" 2>/dev/null
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ] && break
        sleep 0.1
    done
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ] || fail "the dialog '$title' never took the focus"
    sleep 0.3
    xdotool type --delay 5 "$file"
    xdotool key Return
    # Saving over a file: the dialog asks first, in a second window of the
    # same title that takes the keyboard; Yes is Alt+Y.
    if [ -n "${replace:-}" ]; then
        local asked=""
        for _ in $(seq 50); do
            asked=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | tail -n 1)
            [ "$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | wc -l)" -ge 2 ] &&
                [ "$(xdotool getwindowfocus 2>/dev/null)" = "$asked" ] && break
            asked=""
            sleep 0.1
        done
        [ -n "$asked" ] || fail "no question whether to replace $file"
        xdotool key alt+y
    fi
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the dialog '$title' is still open"
}

id=$(wait_window "$pid" "$MAIN_WINDOW" 300) || fail "no visible window titled 'Hopvane v1.0.2'"

through_menu o "Open list" "$folder/targets.txt"
import -window "$id" "$shot" || fail "no screenshot"
through_menu s "Save list" "$folder/saved.txt"
for _ in $(seq 50); do
    [ -e "$folder/saved.txt" ] && break
    sleep 0.1
done
[ -e "$folder/saved.txt" ] || fail "Save list wrote no file"
cmp "$folder/targets.txt" "$folder/saved.txt" || fail "the saved list differs from the opened one"
echo "opened and saved back byte for byte: $(wc -c <"$folder/saved.txt") bytes; screenshot $shot"

# Both are remembered, in the settings of this run's folder.
grep -q "saved.txt" "$folder"/config/hopvane.org/*.conf 2>/dev/null ||
    fail "the recent lists are not in $folder/config"

# Saving over a good list on a full disk: the list stays as it was.
if [ -d "$folder/full" ]; then
    replace=1 through_menu s "Save list" "$folder/full/good.txt"
    message=$(wait_window "$pid" '^Hopvane$' 50) || fail "no message after a save on a full disk"
    cmp "$folder/targets.txt" "$folder/full/good.txt" || fail "the good list changed on a full disk"
    left=$(ls -A "$folder/full" | grep -vx -e good.txt -e .filler)
    [ -z "$left" ] || fail "left beside the list on a full disk: $left"
    ! grep -q "full/good.txt" "$folder"/config/hopvane.org/*.conf 2>/dev/null ||
        fail "a list that was not saved joined the recent lists"
    echo "full disk: the good list kept byte for byte, a message shown, not in the recent lists"
    # The message holds the window until it is read.
    "$close_window" "$message"
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name '^Hopvane$' >/dev/null 2>&1 || break
        sleep 0.1
    done
fi

close_and_reap "$close_window" "$id"
echo "PASS"
