#!/bin/bash
# A ping target's tip after a simulated night (night_tip: a fake clock, no
# network) on a real X server (Xvfb), in both palettes, and once more with
# the label of a pasted line. Each shot must show the outages' red spans;
# the shots are kept in OUT_DIR (docs/ holds the ones the README shows).
#
#   usage: night_tip.sh NIGHT_TIP OUT_DIR
set -u
source "$(dirname "$0")/lib.sh"

if [ "${1:-}" = "--inside-x" ]; then
    inside=1
    shift
fi
program=$1 out=$2

if [ -z "${inside:-}" ]; then
    require_tools "xvfb, xdotool, imagemagick" Xvfb xdotool import convert
    mkdir -p "$out"
    export DBUS_SESSION_BUS_ADDRESS=disabled:
    # The clock's hours in the shots are UTC's, whatever the machine's zone.
    export TZ=UTC
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
    bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside-x "$program" "$out"
    exit
fi

fail() {
    echo "FAIL: $*"
    exit 1
}

# The pointer away from where the tip opens: a tip closes when it moves.
xdotool mousemove 1270 790

paste='gateway.example core-sw1 # rack 4, row 2'
for kind in dark light labelled; do
    palette=$kind name=night-tip-$kind
    args=("$palette")
    if [ "$kind" = labelled ]; then
        palette=dark name=labelled-tip
        args=("$palette" "$paste")
    fi
    work=$(mktemp -d)
    "$program" "${args[@]}" >"$work/out" 2>"$work/err" &
    pid=$!
    geometry=""
    for _ in $(seq 100); do
        geometry=$(grep -m1 '^tip ' "$work/out" | cut -d' ' -f2-)
        [ -n "$geometry" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$geometry" ] || { cat "$work/err"; kill "$pid" 2>/dev/null; fail "$name: no tip"; }
    read -r x y w h <<<"$geometry"
    shot=$out/$name.png
    # Taken again until the tip is drawn: the outages' spans are pure red,
    # as are the losses.
    red=0
    for _ in $(seq 50); do
        import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shot" || fail "no screenshot"
        red=$(convert "$shot" -fx '(r>0.95&&g<0.05&&b<0.05)?1:0' -format '%[fx:round(mean*w*h)]' info:)
        [ "${red:-0}" -gt 50 ] && break
        sleep 0.1
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rm -rf "$work"
    [ "${red:-0}" -gt 50 ] || fail "$name: $red red pixels in the tip"
    # The label takes a line of its own above the figures.
    [ "$kind" = dark ] && dark_height=$h
    if [ "$kind" = labelled ] && [ "$h" -le "${dark_height:-0}" ]; then
        fail "$name: no line more than the tip without a label (${h} px)"
    fi
    echo "$name: tip ${w}x${h}, $red red pixels, $shot"
done
echo "PASS"
