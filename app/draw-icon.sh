#!/usr/bin/env bash
# Draws the application icon, app/Icon.png (1024 x 1024, 8-bit RGBA).
# A path of hops rises across a dark tile and ends in a vane that points
# the way; the rings round the first hop are the echo going out.
# Needs ImageMagick's convert. Run from anywhere: ./app/draw-icon.sh
set -euo pipefail

out="$(cd "$(dirname "$0")" && pwd)/Icon.png"

tile='#17202c'
edge='#2b3a50'
link='#2fa89a'
hop='#6ff0d6'
hop_ring='#17202c'
vane='#ffb347'
echo_ring='#3c7f8c'

# Hop centres, from the source at the lower left to the far end.
hops=('250,760' '398,598' '542,660' '672,474')
# The vane sits at the end of the last link and is turned 35 degrees
# clockwise from upright, the heading of that link.
tip_x=786 tip_y=312 heading=35

path="M ${hops[0]}"
for h in "${hops[@]:1}"; do
    path+=" L $h"
done
path+=" L ${tip_x},${tip_y}"

# An echo ring: a band 14 wide round the first hop, from 120 to 240 degrees,
# as a filled outline with round ends. convert closes a stroked arc or
# polyline with a chord, so the band is drawn as a shape instead.
ring() {
    LC_ALL=C awk -v r="$1" -v cx=250 -v cy=760 -v w=14 'BEGIN {
        pi = atan2(0, -1)
        printf "polygon"
        for (a = 120; a <= 240; a += 3) {
            t = a * pi / 180
            printf " %.1f,%.1f", cx + (r + w / 2) * cos(t), cy + (r + w / 2) * sin(t)
        }
        for (a = 240; a >= 120; a -= 3) {
            t = a * pi / 180
            printf " %.1f,%.1f", cx + (r - w / 2) * cos(t), cy + (r - w / 2) * sin(t)
        }
        for (a = 120; a <= 240; a += 120) {
            t = a * pi / 180
            x = cx + r * cos(t); y = cy + r * sin(t)
            printf " circle %.1f,%.1f %.1f,%.1f", x, y, x + w / 2, y
        }
    }'
}

dots=()
for h in "${hops[@]}"; do
    x=${h%,*} y=${h#*,}
    dots+=(-draw "circle $x,$y $((x + 50)),$y")
done

convert -size 1024x1024 xc:none \
    -fill "$tile" -stroke "$edge" -strokewidth 12 \
    -draw 'roundrectangle 70,70 954,954 190,190' \
    -fill "$echo_ring" -stroke none \
    -draw "$(ring 96)" \
    -draw "$(ring 144)" \
    -fill none -stroke "$link" -strokewidth 30 \
    -draw "stroke-linecap round stroke-linejoin round path '$path'" \
    -fill "$hop" -stroke "$hop_ring" -strokewidth 14 \
    "${dots[@]}" \
    -fill "$vane" -stroke "$vane" -strokewidth 10 \
    -draw "stroke-linejoin round translate ${tip_x},${tip_y} rotate ${heading} polygon 0,-120 96,64 0,22 -96,64" \
    -strip -define png:exclude-chunks=date,time \
    -define png:compression-level=9 -define png:compression-filter=0 \
    "PNG32:$out"
