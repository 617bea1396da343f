#!/bin/bash
# Drives the built program on a real X server (Xvfb) inside the test network
# as a person would: types targets into the entry, presses a command button
# and waits until the live view shows the expected marker colours, then
# keeps a screenshot of it.
#
#   usage: live_view.sh BINARY CLOSE_WINDOW SHOT.png BUTTON "TYPED TEXT" COLOUR...
#
# BUTTON is a toolbar label ("∞ PING", "HOPVANE"); each COLOUR (green, red)
# must show up in the window within the time limit. Every screenshot taken
# while waiting is kept as SHOT-N.png, and the last one before the colours
# showed as SHOT-before.png: for HOPVANE, the finished trace in its pause.
set -u
source "$(dirname "$0")/lib.sh"

if [ "${1:-}" = "--inside-x" ]; then
    inside=1
    shift
fi
binary=$1 close_window=$2 shot=$3 button=$4 typed=$5
shift 5
colours=("$@")

# Button centres on the 980-wide main toolbar; the font is compiled in, so
# the toolbar's layout is the same on every machine.
declare -A button_x=(["∞ PING"]=340 ["TRACE"]=401 ["HOPVANE"]=470 ["∞ TRACE"]=545)
readonly TOOLBAR_Y=15
readonly LIMIT_S=40

if [ -z "${inside:-}" ]; then
    require_tools "xvfb, xdotool, imagemagick" Xvfb xdpyinfo xdotool import convert
    [ -n "${HOPVANE_TESTNET:-}" ] || skip_or_fail "needs the test network (tests/netns/testnet.sh)"
    [ -n "${button_x[$button]:-}" ] || { echo "live_view.sh: unknown button $button" >&2; exit 2; }
    export DBUS_SESSION_BUS_ADDRESS=disabled:
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
    bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside-x "$binary" "$close_window" \
        "$shot" "$button" "$typed" "${colours[@]}"
    exit
fi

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

id=$(wait_window "$pid" "$MAIN_WINDOW" 100) || fail "no visible window titled 'Hopvane v1.0.2'"

xdotool mousemove --window "$id" 400 200 click 1
xdotool type --delay 5 "$typed"
xdotool mousemove --window "$id" "${button_x[$button]}" "$TOOLBAR_Y" click 1

declare -A wanted=(["green"]="#00FF00" ["red"]="#FF0000")
n=0
start=$SECONDS
while :; do
    n=$((n + 1))
    import -window "$id" "${shot%.png}-$n.png" || fail "no screenshot"
    missing=""
    for colour in "${colours[@]}"; do
        pixels=$(count_colour "${shot%.png}-$n.png" "${wanted[$colour]}")
        [ "$pixels" -gt 0 ] || missing="$missing $colour"
    done
    [ -z "$missing" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program exited"
    [ $((SECONDS - start)) -lt "$LIMIT_S" ] || fail "after $LIMIT_S s the window shows no$missing"
    sleep 0.5
done
cp "${shot%.png}-$n.png" "$shot"
[ "$n" -gt 1 ] && cp "${shot%.png}-$((n - 1)).png" "${shot%.png}-before.png"
for colour in "${colours[@]}"; do
    echo "$colour pixels: $(count_colour "$shot" "${wanted[$colour]}")"
done
echo "screenshot $shot after $((SECONDS - start)) s"

close_and_reap "$close_window" "$id"
echo "PASS"
