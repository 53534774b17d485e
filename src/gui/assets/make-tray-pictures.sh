#!/bin/sh
# Draws the window's icon and the tray's pictures (our own simple shapes, 256x256 RGBA) with
# imagemagick: the normal and offline icons, the badge (a red star at the
# upper right), the status and settings icons, and the synchronising
# animation, 37 frames of 100 ms looping, as lossless WebP. Run it here
# after changing a shape; the results are committed.
set -eu
cd "$(dirname "$0")"
S=256
base() { convert -size ${S}x${S} xc:none "$@"; }

base -fill '#2b6cb0' -draw 'roundrectangle 24,24 232,232 40,40' \
     -fill white -draw 'polygon 128,60 196,128 128,196 60,128' PNG32:tray_icon.png
base -fill '#2b6cb0' -draw 'roundrectangle 8,8 248,248 48,48' \
     -fill white -draw 'polygon 128,52 204,128 128,204 52,128' PNG32:app_icon.png
base -fill '#8a8a8a' -draw 'roundrectangle 24,24 232,232 40,40' \
     -fill white -draw 'polygon 128,60 196,128 128,196 60,128' \
     -stroke '#404040' -strokewidth 18 -draw 'line 50,206 206,50' PNG32:tray_icon_offline.png
base -fill '#e02020' -stroke white -strokewidth 4 \
     -draw 'polygon 200,8 214,44 252,44 222,66 234,102 200,80 166,102 178,66 148,44 186,44' PNG32:tray_icon_badge.png
base -fill '#2f9e44' -draw 'circle 128,128 128,24' \
     -fill none -stroke white -strokewidth 22 -draw 'polyline 76,132 114,170 184,92' PNG32:check.png
base -fill none -stroke '#d97706' -strokewidth 18 \
     -draw 'arc 28,60 228,260 225,315' -draw 'arc 68,110 188,230 225,315' \
     -fill '#d97706' -stroke none -draw 'circle 128,196 128,176' PNG32:wifi_alert.png
base -fill '#555555' -draw 'circle 128,128 128,40' -fill none -stroke '#555555' -strokewidth 30 \
     -draw 'line 128,16 128,240' -draw 'line 16,128 240,128' -draw 'line 49,49 207,207' -draw 'line 49,207 207,49' \
     -fill white -stroke none -draw 'circle 128,128 128,96' PNG32:gear.png

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=0
while [ $i -lt 37 ]; do
    angle=$((i * 10))
    base -fill '#2b6cb0' -draw 'roundrectangle 24,24 232,232 40,40' \
         -fill none -stroke white -strokewidth 20 \
         -draw "arc 64,64 192,192 $angle $((angle + 270))" \
         PNG32:"$tmp/frame$(printf %02d $i).png"
    i=$((i + 1))
done
convert -delay 10 -loop 0 -dispose background "$tmp"/frame*.png -define webp:lossless=true tray_icon_sync.webp
