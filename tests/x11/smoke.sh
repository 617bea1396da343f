#!/bin/bash
# Starts the built program on a real X server (Xvfb) and checks what a person
# would see: the window titled "Hopvane v1.0.2", 980 x 537, drawn dark. Then
# closes the window and checks that the process ends at once, with code 0.
# With --resolve-first (inside tests/netns/testnet.sh), DNS/PTR is started on
# a name whose DNS server never answers before the window is closed: the
# process must still end at once. With --stop-while-resolving (also inside
# the test network), ∞ PING waits for two such names and STOP/BACK is clicked
# a second later: the main toolbar must come back at once, not after the
# resolver's 20 s, before the window is closed.
#
#   usage: smoke.sh [--resolve-first | --stop-while-resolving] BINARY CLOSE_WINDOW [SCREENSHOT.png]
set -u
source "$(dirname "$0")/lib.sh"

if [ "${1:-}" = "--inside-x" ]; then
    inside=1
    shift
fi
resolve_first=""
stop_while_resolving=""
if [ "${1:-}" = "--resolve-first" ]; then
    resolve_first=1
    shift
elif [ "${1:-}" = "--stop-while-resolving" ]; then
    stop_while_resolving=1
    shift
fi
binary=$1
close_window=$2
shot=${3:-$(mktemp --suffix=.png)}

require_tools "xvfb, xdotool, imagemagick" Xvfb xdpyinfo xdotool import convert

# The program's standard output and error, shown with every failure.
program_log=""

fail() {
    echo "FAIL: $*"
    echo "--- output of $binary ---"
    cat "$program_log"
    echo "--- end of output ---"
    return 1
}

is_black() {
    case "$1" in "srgb(0,0,0)"|"black"|"gray(0)") return 0 ;; esac
    return 1
}

is_entry_colour() {
    case "$1" in "srgb(25,25,25)"|"gray(25)"|"grey10") return 0 ;; esac
    return 1
}

# The main toolbar's first button, away from where the mouse clicks: it
# changes when a command's result bar replaces the toolbar.
first_button() {
    import -window "$1" png:- 2>/dev/null | convert png:- -crop 130x28+0+0 +repage rgb:- | md5sum
}

# Types TEXT into the entry and presses the toolbar button at X; returns once
# the handler has run, when the result bar shows. Leaves the main toolbar's
# look in $bar.
start_command() {
    local id=$1 text=$2 x=$3 label=$4 deadline
    bar=$(first_button "$id")
    xdotool mousemove --window "$id" 400 200 click 1
    xdotool type --delay 5 "$text"
    xdotool mousemove --window "$id" "$x" 15 click 1
    deadline=$((SECONDS + 30))
    while [ "$(first_button "$id")" = "$bar" ]; do
        [ "$SECONDS" -lt "$deadline" ] || { fail "$label did not start"; return 1; }
        sleep 0.1
    done
}

inner() {
    local binary=$1 shot=$2 id="" geometry="" background="" entry="" deadline bar
    program_log=$(mktemp)
    "$binary" >"$program_log" 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -f "$program_log"' EXIT
    id=$(wait_window "$pid" "$MAIN_WINDOW" 300) ||
        { fail "no visible window titled 'Hopvane v1.0.2'"; return 1; }
    # The first frames come when they come on a busy machine: look again
    # until the window is drawn as expected, or the deadline has passed.
    deadline=$((SECONDS + 30))
    while :; do
        geometry=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')
        import -window "$id" "$shot"
        # Below the entry's 31 rows the window background shows: it must be black.
        background=$(convert "$shot" -format '%[pixel:p{490,530}]' info:)
        # The input entry is #191919.
        entry=$(convert "$shot" -format '%[pixel:p{970,300}]' info:)
        [ "$geometry" = "980x537" ] && is_black "$background" && is_entry_colour "$entry" && break
        [ "$SECONDS" -lt "$deadline" ] || break
        sleep 0.2
    done
    echo "window $id geometry $geometry, screenshot $shot"
    [ "$geometry" = "980x537" ] || { fail "window is $geometry, not 980x537"; return 1; }
    echo "background pixel: $background"
    is_black "$background" || { fail "background is $background, not black"; return 1; }
    echo "entry pixel: $entry"
    is_entry_colour "$entry" || { fail "entry background is $entry, not #191919"; return 1; }
    if ! kill -0 "$pid" 2>/dev/null; then
        fail "the program exited"
        return 1
    fi
    if [ -n "$resolve_first" ]; then
        # DNS/PTR, the second button.
        start_command "$id" "hang.alpha.example 192.0.2.1" 172 DNS/PTR || return 1
        import -window "$id" "${shot%.png}-working.png"
    fi
    if [ -n "$stop_while_resolving" ]; then
        # ∞ PING, the fourth button: its handler shows STOP/BACK, then waits
        # for the two lookups.
        start_command "$id" "hang.alpha.example x.hang.alpha.example" 340 "∞ PING" || return 1
        sleep 1
        import -window "$id" "${shot%.png}-waiting.png"
        # STOP/BACK, alone on the left of the result bar.
        xdotool mousemove --window "$id" 30 15 click 1
        # The lookups are cancelled at once, so the toolbar is back in well
        # under a second; 10 s is half of what a deaf window would take.
        local stopped=""
        for _ in $(seq 100); do
            [ "$(first_button "$id")" = "$bar" ] && { stopped=1; break; }
            sleep 0.1
        done
        import -window "$id" "${shot%.png}-stopped.png"
        [ -n "$stopped" ] || { fail "STOP/BACK did not bring the main toolbar back within 10 s"; return 1; }
        echo "main toolbar back after STOP/BACK"
    fi
    local start=$SECONDS code
    "$close_window" "$id"
    # Well inside the 20 s the unanswered lookup would hold a waiting exit.
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        fail "the program still runs 10 s after its window was closed"
        return 1
    fi
    wait "$pid"
    code=$?
    trap 'rm -f "$program_log"' EXIT
    echo "exited with $code after $((SECONDS - start)) s"
    if [ "$code" -ne 0 ]; then
        fail "exit code $code"
        return 1
    fi
    echo "PASS"
}
if [ -n "${inside:-}" ]; then
    inner "$binary" "$shot"
    exit
fi
if [ -n "$resolve_first$stop_while_resolving" ] && [ -z "${HOPVANE_TESTNET:-}" ]; then
    skip_or_fail "--resolve-first and --stop-while-resolving need the test network (tests/netns/testnet.sh)"
fi

export DBUS_SESSION_BUS_ADDRESS=disabled:
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside-x ${resolve_first:+--resolve-first} \
    ${stop_while_resolving:+--stop-while-resolving} "$binary" "$close_window" "$shot"
