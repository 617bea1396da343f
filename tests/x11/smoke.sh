#!/bin/bash
# Starts the built program on a real X server (Xvfb) and checks what a person
# would see: the window titled "Hopvane v1.0.2", 980 x 537, drawn dark.
#
#   usage: smoke.sh BINARY [SCREENSHOT.png]
set -u

if [ "${1:-}" = "--inside-x" ]; then
    inside=1
    shift
fi
binary=$1
shot=${2:-$(mktemp --suffix=.png)}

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
    echo "PASS"
}
if [ -n "${inside:-}" ]; then
    inner "$binary" "$shot"
    exit
fi

export DBUS_SESSION_BUS_ADDRESS=disabled:
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
xvfb-run -a -s '-screen 0 1280x800x24' bash "$0" --inside-x "$binary" "$shot"
