#!/bin/bash
# A desktop session as a screen-reader user has one, for the checks that
# drive the real window by keyboard alone: Xvfb, a private D-Bus session bus
# and the AT-SPI bus beside it. CHECK (tests/x11/CHECK.py, run with Debian's
# python3, which holds pyatspi) starts the program with Qt's accessibility
# bridge on, works it with xdotool key and type only, and closes it.
#
#   usage: a11y_session.sh CHECK BINARY CLOSE_WINDOW OUT_DIR
#
# Runs inside the test network (tests/netns/testnet.sh); the screenshots and
# the program's output are kept in OUT_DIR.
set -u

if [ "${1:-}" = "--inside-x" ]; then
    inside=1
    shift
fi
check=$1 binary=$2 close_window=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
readonly PYTHON=/usr/bin/python3 BUS_LAUNCHER=/usr/libexec/at-spi-bus-launcher
source "$(dirname "$0")/lib.sh"

if [ -z "${inside:-}" ]; then
    [ -f "$here/$check.py" ] || { echo "a11y_session.sh: no check $here/$check.py" >&2; exit 2; }
    require_tools "xvfb, xdotool, imagemagick, dbus" \
        Xvfb xdpyinfo xdotool import convert identify dbus-daemon dbus-send
    [ -x "$BUS_LAUNCHER" ] || skip_or_fail "needs $BUS_LAUNCHER (package at-spi2-core)"
    "$PYTHON" -c 'import pyatspi' 2>/dev/null ||
        skip_or_fail "needs pyatspi for $PYTHON (package python3-pyatspi)"
    [ -n "${HOPVANE_TESTNET:-}" ] || skip_or_fail "needs the test network (tests/netns/testnet.sh)"
    mkdir -p "$out"
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
    bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside-x "$check" "$binary" \
        "$close_window" "$out"
    exit
fi

# Every process below PID (the bus launcher's own bus and the registry it
# activates), deepest first.
descendants() {
    local child
    # shellcheck disable=SC2013  # the file holds ids separated by blanks, not lines
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        descendants "$child"
        echo "$child"
    done
}

bus_pid="" launcher_pid=""
stop_session() {
    local p
    if [ -n "$launcher_pid" ]; then
        for p in $(descendants "$launcher_pid") "$launcher_pid"; do kill "$p" 2>/dev/null; done
        wait "$launcher_pid" 2>/dev/null
    fi
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
}
trap stop_session EXIT

start_session_bus

"$BUS_LAUNCHER" --launch-immediately >"$out/at-spi-bus-launcher.log" 2>&1 &
launcher_pid=$!
ready=""
for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1; then
        ready=1
        break
    fi
    sleep 0.1
done
[ -n "$ready" ] || skip_or_fail "the AT-SPI bus did not come up on the session bus"

# -B: no byte code left in the source tree.
"$PYTHON" -B "$here/$check.py" "$binary" "$close_window" "$out"
