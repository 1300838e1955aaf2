#!/usr/bin/env bash
# Draws the stub's icons with ImageMagick and packs them (with the hand
# cursor) into the .ico/.cur files that stub.rc embeds. Run it from anywhere;
# it rewrites ../mnicon.ico, ../pwd.ico and ../urlhand.cur.
#
# Each icon holds four images: 16x16 and 32x32, each in 256 colours (a
# palette image with a transparency mask) and in 32-bit colour with alpha.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The archive icon: a blue box with a lid, a gold band and a white arrow
# pointing down into it (files coming out of the package).
convert -size 32x32 xc:none \
  -fill '#1d4f9c' -draw 'roundrectangle 3,10 28,29 3,3' \
  -fill '#3f7fd8' -draw 'roundrectangle 3,10 28,20 3,3' \
  -fill '#2a63b8' -draw 'rectangle 3,17 28,20' \
  -fill '#f2b632' -draw 'rectangle 13,10 18,29' \
  -fill '#c98d12' -draw 'rectangle 13,19 18,20' \
  -fill '#1d4f9c' -draw 'roundrectangle 1,7 30,11 2,2' \
  -fill '#5b95e6' -draw 'roundrectangle 1,7 30,10 2,2' \
  -fill '#f2b632' -draw 'rectangle 13,7 18,11' \
  -fill white -stroke '#1d4f9c' -strokewidth 1 \
  -draw 'polygon 13,0 18,0 18,4 22,4 15.5,10 9,4 13,4' \
  "$work/mn32.png"
convert -size 16x16 xc:none \
  -fill '#1d4f9c' -draw 'rectangle 1,6 14,15' \
  -fill '#3f7fd8' -draw 'rectangle 2,7 13,10' \
  -fill '#5b95e6' -draw 'rectangle 0,4 15,6' \
  -fill '#f2b632' -draw 'rectangle 6,4 9,15' \
  -fill white -stroke '#1d4f9c' -strokewidth 1 \
  -draw 'polygon 6,0 9,0 9,1 11,1 7.5,4 4,1 6,1' \
  "$work/mn16.png"

# The password icon: a gold padlock with a steel shackle and a keyhole.
convert -size 32x32 xc:none \
  -fill none -stroke '#6b7380' -strokewidth 4 -draw 'arc 8,2 23,22 180,360' \
  -draw 'line 8,12 8,15' -draw 'line 23,12 23,15' \
  -stroke '#a9b1bd' -strokewidth 1.5 -draw 'arc 8,2 23,22 190,350' \
  -stroke '#8a5a00' -strokewidth 1 -fill '#f2b632' -draw 'roundrectangle 4,14 27,30 3,3' \
  -stroke none -fill '#f7cf6a' -draw 'rectangle 6,16 25,19' \
  -fill '#3b2a06' -draw 'circle 15.5,22 15.5,19.5' -draw 'polygon 14,23 17,23 18,27 13,27' \
  "$work/pw32.png"
convert -size 16x16 xc:none \
  -fill none -stroke '#6b7380' -strokewidth 2 -draw 'arc 4,1 11,11 180,360' \
  -draw 'line 4,6 4,8' -draw 'line 11,6 11,8' \
  -stroke '#8a5a00' -strokewidth 1 -fill '#f2b632' -draw 'rectangle 2,7 13,15' \
  -stroke none -fill '#3b2a06' -draw 'rectangle 7,10 8,13' \
  "$work/pw16.png"

# Raw RGBA for the packer: the smooth 32-bit images, and palette-ready
# versions with hard-edged transparency and at most 64 colours.
for name in mn32 mn16 pw32 pw16; do
  convert "$work/$name.png" -depth 8 "rgba:$work/$name.rgba"
  convert "$work/$name.png" -channel A -threshold 50% +channel -colors 64 -depth 8 "rgba:$work/$name.pal.rgba"
  convert "$work/$name.png" -define png:compression-level=9 -define png:color-type=6 -define png:bit-depth=8 -strip "$work/$name.min.png"
done

python3 "$here/pack-ico.py" "$work" "$here/.."
