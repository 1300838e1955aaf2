#!/usr/bin/env bash
# Retakes the README's screenshots (docs/screenshots/) from the product, the
# 32-bit stub, under wine: the main dialog, the progress dialog, the
# overwrite question, the folder browser and the background window of a demo
# self-extractor built from demo/sample.
# Usage: bash scripts/screenshots.sh [LANGUAGE]   (after `make build`)
#        SCREENSHOT_TITLE="..." SCREENSHOT_DIR=docs/screenshots/NAME bash scripts/screenshots.sh [LANGUAGE]
# LANGUAGE names a file of lang/ (default english); the pictures of another
# language go to docs/screenshots/LANGUAGE/, to check that its texts fit.
root=$(cd "$(dirname "$0")/.." && pwd)
export ZSFX_STUB_ARCH=x86
# shellcheck source=../tests/wine/lib.sh
source "$root/tests/wine/lib.sh"

# SCREENSHOT_TITLE gives the archive another title (one in the language's script).
TITLE=${SCREENSHOT_TITLE:-Zorvane Demo Setup}
DEST='C:\Program Files\Zorvane Demo'
language=${1:-english}
LANG_FILE="$root/lang/$language.txt"
[[ -f $LANG_FILE ]] || { echo "no language file $LANG_FILE" >&2; exit 2; }
out="$root/docs/screenshots"
[[ $language == english ]] || out="$out/$language"
# SCREENSHOT_DIR puts them elsewhere (pictures at another DPI, say).
out=${SCREENSHOT_DIR:-$out}
# SCREENSHOT_DPI sets the prefix's display DPI (144 is 150 %) before the
# pictures; it stays set in that prefix, so give such a run a prefix of its
# own: ZSFX_BUILD_DIR=build/dpi150 SCREENSHOT_DPI=144 SCREENSHOT_DIR=...
if [[ -n ${SCREENSHOT_DPI:-} ]]; then
  "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$SCREENSHOT_DPI" /f >/dev/null 2>&1 ||
    _rig_die "cannot set the DPI"
  /usr/lib/wine/wineserver -w 2>/dev/null || true
fi
mkdir -p "$out"
# The overwrite question's caption: the file's name, then this suffix; the
# driver's steps match its first word (ASCII in every language so far).
SUFFIX=$(lang_text txtFileExistsCaptionSuffix "$LANG_FILE")
EXISTS=$(awk '{print $1}' <<<"$SUFFIX")

# demo/sample and one large member, so that the progress dialog stays up
# long enough to be pictured.
mkdir -p "$T/src"
cp -r "$root/demo/sample/." "$T/src/"
mkdir -p "$T/src/media"
head -c 40000000 /dev/zero >"$T/src/media/intro.bin"
make_zip "$T/demo.zip" "$T/src"
build_sfx "$T/demo.exe" --zip "$T/demo.zip" --lang "$LANG_FILE" --title "$TITLE" --destination "$DEST" \
  --run readme.txt --run-checkbox --overwrite-choice --no-done-message

# own_icon FILE.ico: the demo's own icon, a download arrow on a blue tile,
# as an icon editor saves it: 32-bit colour with soft edges, 16, 32, 48 and
# 256 px (zsfx build keeps the sizes that fit).
own_icon() {
  convert -size 256x256 xc:none -fill '#1d6fd8' -draw 'roundrectangle 8,8 247,247 48,48' -fill white \
    -draw 'polygon 104,48 152,48 152,120 200,120 128,200 56,120 104,120' \
    -define icon:auto-resize=256,48,32,16 "$1" ||
    _rig_die "cannot make the icon"
}

# shot N: the path of the picture of the N-th recorded window of the last run.
shot() { printf '%s\n' "$TRANSCRIPT" | grep -o 'shot file="[^"]*"' | sed -n "${1}p" | cut -d'"' -f2; }

# 1. The main dialog as it opens (then closed).
run_driver --shots "$(to_win "$T/shots1")" --answer "$TITLE=2" -- "$T/demo.exe"
to_png "$(to_unix "$(shot 1)")" "$out/main-dialog.png"

# 2. From a clean destination, a first run that extracts everything (the run check box cleared), so
#    that the second run finds the files there and asks.
dest_unix=$(to_unix "$DEST")
[[ -n $dest_unix && $dest_unix == */Zorvane\ Demo ]] && rm -rf "$dest_unix"
run_driver --timeout 300000 --on "$TITLE" --with 1007 --check 1007 0 --press 1 -- "$T/demo.exe"
[[ $DRIVER_STATUS == 0 ]] || _rig_die "the first run did not finish"

# shot_of CAPTION PATTERN: the picture of the first recorded window with that
# caption whose record holds a line matching PATTERN (a regular expression).
shot_of() {
  printf '%s\n' "$TRANSCRIPT" | awk -v caption="caption=\"$1\"" -v pat="$2" '
    /^event / { mine = index($0, caption) > 0; hit = 0 }
    mine && $0 ~ pat { hit = 1 }
    /^shot file=/ && hit { split($0, q, "\""); print q[2]; exit }'
}

# 3. The second run: the question for readme.txt (kept), then the progress
#    dialog while intro.bin is written again, then keep the rest.
run_driver --timeout 300000 --shots "$(to_win "$T/shots2")" --on "$TITLE" --with 1007 --check 1007 0 \
  --press 1 --on "intro.bin $EXISTS*" --press 6 --on "* $EXISTS*" --press 7 --times 0 \
  -- "$T/demo.exe"
question=$(shot_of "readme.txt$SUFFIX" '^window ')
progress=$(shot_of "$TITLE" 'kind=progress')
[[ -n $question && -n $progress ]] || _rig_die "the question or the progress dialog was not pictured"
to_png "$(to_unix "$question")" "$out/overwrite-question.png"
to_png "$(to_unix "$progress")" "$out/progress.png"
# 4. The folder browser, opened from the main dialog at a folder that exists,
#    with its status line and the added new-folder button (then cancelled;
#    the main dialog is left to the driver's time limit).
run_driver --timeout 30000 --shots "$(to_win "$T/shots3")" --on "$TITLE" --with 1007 --press 775 \
  --on "$TITLE" --with 220 --delay 500 --press 2 -- "$T/demo.exe" /d 'C:\Program Files'
browser=$(shot_of "$TITLE" 'control id=220 ')
[[ -n $browser ]] || _rig_die "the folder browser was not pictured"
to_png "$(to_unix "$browser")" "$out/folder-browser.png"
# 5. The background window behind the main dialog: the whole screen, at half
#    its size (the window covers it).
build_sfx "$T/bg.exe" --zip "$T/demo.zip" --lang "$LANG_FILE" --title "$TITLE" --destination "$DEST" \
  --run readme.txt --run-checkbox --overwrite-choice --no-done-message --background
"$WINE" "$T/bg.exe" >/dev/null 2>&1 &
bg_pid=$!
probe find --caption "$TITLE" >/dev/null || _rig_die "the main dialog did not appear"
sleep 3
import -window root -display "$DISPLAY" "$T/screen.png" || _rig_die "cannot picture the screen"
probe list | grep -v ' owner=0x0 ' | grep -F "caption=\"$TITLE\"" |
  sed -n 's/^window hwnd=\(0x[0-9A-Fa-f]*\) .*/\1/p' | while read -r h; do probe press --hwnd "$h" 2 >/dev/null; done
wait "$bg_pid"
convert "$T/screen.png" -resize 50% "$out/background.png"

# 6. The main dialog of a self-extractor with the author's own icon and
#    version details (the README's "Your own icon and version details").
own_icon "$T/own.ico"
build_sfx "$T/own.exe" --zip "$T/demo.zip" --lang "$LANG_FILE" --title "$TITLE" --destination "$DEST" \
  --run readme.txt --run-checkbox --overwrite-choice --no-done-message --icon "$T/own.ico" \
  --file-version 2.1 --product-name "Zorvane Demo" --company "Example Ltd." \
  --description "Zorvane Demo Setup" --copyright "Copyright 2026 Example Ltd." --original-filename demo.exe
run_driver --shots "$(to_win "$T/shots4")" --answer "$TITLE=2" -- "$T/own.exe"
to_png "$(to_unix "$(shot 1)")" "$out/own-icon.png"
echo "screenshots written to $out"
