# shellcheck shell=bash disable=SC2034  # the variables set here are the checks'
# What the real-window checks share; sourced by them, never run. A check
# defines fail (which prints what it knows and exits 1) before it calls
# anything here that can fail.

# The main window's name, as xdotool search --name takes it.
readonly MAIN_WINDOW='^Hopvane v1\.0\.2$'

# Skips a check run by hand without what it needs; under CI nothing may be
# missing, so it fails there.
skip_or_fail() {
    echo "$(basename "$0"): $*" >&2
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
}

# require_tools PACKAGES TOOL...: skip_or_fail unless every TOOL is on the
# PATH; PACKAGES names what brings them.
require_tools() {
    local packages=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || skip_or_fail "needs $tool ($packages)"
    done
}

# wait_window PID NAME TENTHS: prints the id of the first visible window
# whose name matches NAME, waiting up to TENTHS tenths of a second; false if
# none shows by then or the process PID has ended.
wait_window() {
    local pid=$1 name=$2 tenths=$3 found
    for _ in $(seq "$tenths"); do
        # Qt also makes an invisible leader window: ask for visible ones only.
        found=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n 1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# count_colour SHOT '#RRGGBB': how many pixels have exactly this colour.
count_colour() {
    convert "$1" -depth 8 txt:- | grep -c "$2"
}

# close_and_reap CLOSE_WINDOW ID: closes window ID as a window manager
# would; the program whose PID is in $pid must then end within 5 s with
# code 0, or fail is called. Clears pid once the process is reaped, so an
# EXIT trap that kills "$pid" cannot reach another process given its number.
close_and_reap() {
    local close_window=$1 id=$2 code
    "$close_window" "$id"
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the program still runs 5 s after its window was closed"
    wait "$pid"
    code=$?
    pid=""
    [ "$code" -eq 0 ] || fail "exit code $code"
}

# stop_program: ends the program in $pid, if it still runs (an EXIT trap).
stop_program() {
    [ -n "${pid:-}" ] || return 0
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
}

# start_session_bus: a private D-Bus session bus listening on a file under
# XDG_RUNTIME_DIR, so nothing else on the machine can reach it and it goes
# with that folder; exports DBUS_SESSION_BUS_ADDRESS and sets bus_pid.
start_session_bus() {
    dbus-daemon --session --fork --address="unix:path=$XDG_RUNTIME_DIR/bus" \
        --print-address=3 --print-pid=4 3>"$XDG_RUNTIME_DIR/bus.address" \
        4>"$XDG_RUNTIME_DIR/bus.pid" || skip_or_fail "the session bus did not start"
    bus_pid=$(head -n 1 "$XDG_RUNTIME_DIR/bus.pid")
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$XDG_RUNTIME_DIR/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
}
