#!/bin/bash
# Starts the built program on a real X server (Xvfb) and checks what a person
# would see: the window titled "Hopvane v1.0.2", 980 x 537, drawn dark. Then
# closes the window and checks that the process ends at once, with code 0.
# With --resolve-first (inside tests/netns/testnet.sh), DNS/PTR is started on
# a name whose DNS server never answers before the window is closed: the
# process must still end at once.
#
#   usage: smoke.sh [--resolve-first] BINARY CLOSE_WINDOW [SCREENSHOT.png]
set -u

if [ "${1:-}" = "--inside-x" ]; then
    inside=1
    shift
fi
resolve_first=""
if [ "${1:-}" = "--resolve-first" ]; then
    resolve_first=1
    shift
fi
binary=$1
close_window=$2
shot=${3:-$(mktemp --suffix=.png)}

if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null || ! command -v import >/dev/null; then
    echo "smoke.sh: needs xvfb-run, xdotool and ImageMagick's import" >&2
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
fi

inner() {
    local binary=$1 shot=$2 id="" geometry pixel
    "$binary" >/dev/null 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT
    for _ in $(seq 100); do
        # Qt also makes an invisible leader window: ask for visible ones only.
        id=$(xdotool search --onlyvisible --name '^Hopvane v1\.0\.2$' 2>/dev/null | head -n 1)
        [ -n "$id" ] && break
        sleep 0.1
    done
    if [ -z "$id" ]; then
        echo "FAIL: no visible window titled 'Hopvane v1.0.2'"
        return 1
    fi
    sleep 1  # let the first frames settle before the screenshot
    geometry=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')
    import -window "$id" "$shot"
    echo "window $id geometry $geometry, screenshot $shot"
    if [ "$geometry" != "980x537" ]; then
        echo "FAIL: window is $geometry, not 980x537"
        return 1
    fi
    # Below the entry's 31 rows the window background shows: it must be black.
    pixel=$(convert "$shot" -format '%[pixel:p{490,530}]' info:)
    echo "background pixel: $pixel"
    case "$pixel" in
        "srgb(0,0,0)"|"black"|"gray(0)") ;;
        *) echo "FAIL: background is $pixel, not black"; return 1 ;;
    esac
    # The input entry is #191919.
    pixel=$(convert "$shot" -format '%[pixel:p{970,300}]' info:)
    echo "entry pixel: $pixel"
    case "$pixel" in
        "srgb(25,25,25)"|"gray(25)"|"grey10") ;;
        *) echo "FAIL: entry background is $pixel, not #191919"; return 1 ;;
    esac
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "FAIL: the program exited"
        return 1
    fi
    if [ -n "$resolve_first" ]; then
        # Type a target into the entry, then press DNS/PTR (the second button).
        xdotool mousemove --window "$id" 400 200 click 1
        xdotool type --delay 5 "hang.alpha.example 192.0.2.1"
        xdotool mousemove --window "$id" 172 15 click 1
        sleep 1
        import -window "$id" "${shot%.png}-working.png"
    fi
    local start=$SECONDS code
    "$close_window" "$id"
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "FAIL: the program still runs 5 s after its window was closed"
        return 1
    fi
    wait "$pid"
    code=$?
    trap - EXIT
    echo "exited with $code after $((SECONDS - start)) s"
    if [ "$code" -ne 0 ]; then
        echo "FAIL: exit code $code"
        return 1
    fi
    echo "PASS"
}
if [ -n "${inside:-}" ]; then
    inner "$binary" "$shot"
    exit
fi
if [ -n "$resolve_first" ] && [ -z "${HOPVANE_TESTNET:-}" ]; then
    echo "smoke.sh: --resolve-first needs the test network (tests/netns/testnet.sh)" >&2
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
fi

export DBUS_SESSION_BUS_ADDRESS=disabled:
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
xvfb-run -a -s '-screen 0 1280x800x24' bash "$0" --inside-x ${resolve_first:+--resolve-first} "$binary" "$close_window" "$shot"
