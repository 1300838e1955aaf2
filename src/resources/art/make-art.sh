#!/usr/bin/env bash
# Draws the stub's icons with ImageMagick and packs them (with the hand
# cursor) into the .ico/.cur files that stub.rc embeds. Run it from anywhere;
# it rewrites ../mnicon.ico, ../pwd.ico and ../urlhand.cur.
#
# The archive icon holds a 16x16 and a 32x32 image, the password icon a
# 32x32 one; each is a 16-colour palette image with a transparency mask.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every picture is drawn without anti-aliasing: hard edges and only the
# colours named here (at most 16 with transparency), so each icon image is a
# 4-bit palette bitmap with a 1-bit mask that every Windows shows alike.

# The archive icon: a blue box with a lid, a gold band and a white arrow
# pointing down into it (files coming out of the package).
draw() { convert -size "$1x$1" xc:none +antialias "${@:3}" "$work/$2.png"; }
draw 32 mn32 \
  -fill '#1d4f9c' -draw 'roundrectangle 3,10 28,29 3,3' \
  -fill '#3f7fd8' -draw 'roundrectangle 3,10 28,20 3,3' \
  -fill '#2a63b8' -draw 'rectangle 3,17 28,20' \
  -fill '#f2b632' -draw 'rectangle 13,10 18,29' \
  -fill '#c98d12' -draw 'rectangle 13,19 18,20' \
  -fill '#1d4f9c' -draw 'roundrectangle 1,7 30,11 2,2' \
  -fill '#5b95e6' -draw 'roundrectangle 1,7 30,10 2,2' \
  -fill '#f2b632' -draw 'rectangle 13,7 18,11' \
  -fill white -stroke '#1d4f9c' -strokewidth 1 \
  -draw 'polygon 13,0 18,0 18,4 22,4 15.5,10 9,4 13,4'
draw 16 mn16 \
  -fill '#1d4f9c' -draw 'rectangle 1,6 14,15' \
  -fill '#3f7fd8' -draw 'rectangle 2,7 13,10' \
  -fill '#5b95e6' -draw 'rectangle 0,4 15,6' \
  -fill '#f2b632' -draw 'rectangle 6,4 9,15' \
  -fill white -stroke '#1d4f9c' -strokewidth 1 \
  -draw 'polygon 6,0 9,0 9,1 11,1 7.5,4 4,1 6,1'

# The password icon: a gold padlock with a steel shackle and a keyhole. It
# only ever appears at 32x32, in the password dialog.
draw 32 pw32 \
  -fill none -stroke '#6b7380' -strokewidth 4 -draw 'arc 8,2 23,22 180,360' \
  -draw 'line 8,12 8,15' -draw 'line 23,12 23,15' \
  -stroke '#a9b1bd' -strokewidth 1.5 -draw 'arc 8,2 23,22 190,350' \
  -stroke '#8a5a00' -strokewidth 1 -fill '#f2b632' -draw 'roundrectangle 4,14 27,30 3,3' \
  -stroke none -fill '#f7cf6a' -draw 'rectangle 6,16 25,19' \
  -fill '#3b2a06' -draw 'circle 15.5,22 15.5,19.5' -draw 'polygon 14,23 17,23 18,27 13,27'

# Raw RGBA for the packer.
for name in mn32 mn16 pw32; do
  convert "$work/$name.png" -depth 8 "rgba:$work/$name.rgba"
done

python3 "$here/pack-ico.py" "$work" "$here/.."
