#!/bin/bash
# The statistics tooltips on a real X server (Xvfb) inside the test network,
# in both palettes: a ping block's (figures and latency graph) and a hop
# line's after ∞ TRACE runs across a route change. Each tip must show (the
# screen changes beside the pointer); the screenshots are kept in OUT_DIR
# (docs/ holds the ones the README shows).
#
#   usage: stats_tips.sh BINARY CLOSE_WINDOW OUT_DIR
set -u
source "$(dirname "$0")/lib.sh"

if [ "${1:-}" = "--inside-x" ]; then
    inside=1
    shift
fi
binary=$1 close_window=$2 out=$3

if [ -z "${inside:-}" ]; then
    require_tools "xvfb, xdotool, imagemagick" Xvfb xdpyinfo xdotool import convert compare
    [ -n "${HOPVANE_TESTNET:-}" ] || skip_or_fail "needs the test network (tests/netns/testnet.sh)"
    [ -n "${HOPVANE_REROUTE:-}" ] || skip_or_fail "needs HOPVANE_REROUTE from the test network"
    mkdir -p "$out"
    export DBUS_SESSION_BUS_ADDRESS=disabled:
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"; "$HOPVANE_REROUTE" r2 >/dev/null 2>&1' EXIT
    bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside-x "$binary" "$close_window" "$out"
    exit
fi

# Places on the 980-wide window, whose font is compiled in.
readonly TOOLBAR_Y=15 PING_X=340 TRACE_LOOP_X=545 STOP_BACK_X=45 DARK_X=896 LIGHT_X=950
readonly GRID_Y=120     # the second block's grid (192.0.2.203, every fourth probe lost)
readonly HOP3_Y=98      # the third hop line of a trace view

work=$(mktemp -d)
log=$work/program.log
"$binary" >"$log" 2>&1 &
pid=$!
trap 'stop_program; rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    echo "--- program output ---"
    cat "$log"
    exit 1
}

id=$(wait_window "$pid" "$MAIN_WINDOW" 100) || fail "no visible window titled 'Hopvane v1.0.2'"
# Tooltips show in the active window only; there is no window manager here.
xdotool windowfocus --sync "$id"

click() { xdotool mousemove --window "$id" "$1" "$2" click 1; }

# Hovers (x, y) until the tip has come, and keeps a shot of the screen's
# top left (the window and the tip) as NAME.png.
shoot_tip() {
    local x=$1 y=$2 name=$3
    xdotool mousemove --window "$id" 990 790
    sleep 0.5
    import -window root -crop 1000x560+0+0 "$work/before.png"
    xdotool mousemove --window "$id" "$x" "$y"
    sleep 0.2
    xdotool mousemove --window "$id" $((x + 2)) $((y + 1))
    # The tip opens below and right of the pointer, after Qt's tooltip delay:
    # screenshots until it shows there, for at most 10 s.
    local changed=0 start=$SECONDS
    while :; do
        import -window root -crop 1000x560+0+0 "$out/$name.png" || fail "no screenshot"
        changed=$(compare -metric AE -crop 300x120+$((x + 12))+$((y + 16)) "$work/before.png" \
            "$out/$name.png" null: 2>&1 | cut -d' ' -f1)
        [ "${changed:-0}" -gt 2000 ] && break
        [ $((SECONDS - start)) -lt 10 ] || fail "$name: no tip beside the pointer ($changed pixels changed)"
        sleep 0.3
    done
    # Once more after a refresh, so the shot shows the tip drawn in full.
    sleep 1.2
    import -window root -crop 1000x560+0+0 "$out/$name.png" || fail "no screenshot"
    echo "$name: tip shown ($changed pixels changed)"
}

click 400 200
xdotool type --delay 5 "192.0.2.1 192.0.2.203 192.0.2.202"
click $PING_X $TOOLBAR_Y
sleep 16
shoot_tip 210 $GRID_Y ping-tip-dark
click $LIGHT_X $TOOLBAR_Y
shoot_tip 210 $GRID_Y ping-tip-light
click $DARK_X $TOOLBAR_Y
click $STOP_BACK_X $TOOLBAR_Y
sleep 1

# ∞ TRACE: one run by r2, then the path through r2b: hop 3 changes address.
click 400 200
xdotool key ctrl+a BackSpace
xdotool type --delay 5 "192.0.2.142"
click $TRACE_LOOP_X $TOOLBAR_Y
sleep 6
"$HOPVANE_REROUTE" r2b || fail "cannot switch the path to r2b"
sleep 18
shoot_tip 300 $HOP3_Y hop-tip-dark
click $LIGHT_X $TOOLBAR_Y
shoot_tip 300 $HOP3_Y hop-tip-light
click $DARK_X $TOOLBAR_Y

close_and_reap "$close_window" "$id"
echo "PASS"
