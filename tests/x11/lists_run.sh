#!/bin/bash
# Opens a target list in the real window (Xvfb) as a person would: a right
# click into the entry, "Open list…" by its key, the file's path typed into
# the dialog; then saves the entry through "Save list…" the same way and
# compares the saved file with the list, byte for byte. The settings (the
# recent lists) and the home folder are a temporary folder's, never the
# user's; no network.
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
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
    mkdir -m 0700 "$folder/runtime"
    export DBUS_SESSION_BUS_ADDRESS=disabled: XDG_RUNTIME_DIR=$folder/runtime
    export HOME=$folder XDG_CONFIG_HOME=$folder/config
    # Comments, a tab, trailing blanks, non-ASCII labels, no final newline.
    printf '# core switches\n192.0.2.1\t//PLC  \n198.51.100.7  core-sw1 Z\xc3\xbcrich\n\n203.0.113.41 # \xc2\xabb\xc3\xbcro\xc2\xbb \xe2\x80\x94 rack 7' \
        >"$folder/targets.txt"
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

close_and_reap "$close_window" "$id"
echo "PASS"
