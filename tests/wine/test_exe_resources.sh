#!/usr/bin/env bash
# The author's own icon, version details and elevation: a self-extractor
# built with --icon, the version options and --elevation highestAvailable,
# and signed by zsfx build itself, verifies, extracts silently, shows the
# icon in its main dialog, and carries what was asked for as outside readers
# (wrestool, and Debian's pefile) read it from the signed file.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="Own Icon Test"
ZSFX="$ZSFX_BIN_DIR/zsfx"
ORACLE="$ZSFX_SOURCE_DIR/tests/host/support/pe_oracle.py"
MAGENTA='#FF00FF'  # no pixel of the stub's own dialog has this colour

SRC=$T/src
mkdir -p "$SRC/docs"
printf 'Read me first.\r\n' >"$SRC/readme.txt"
seq 1 3000 >"$SRC/docs/numbers.txt"

# The icon: a magenta square in 32x32 and 16x16, with a few colours, small
# enough for the room either stub leaves.
convert -size 32x32 "xc:$MAGENTA" \( -clone 0 -resize 16x16 \) -colors 4 "$T/own.ico" ||
  _rig_die "convert cannot make the icon"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zorvane test signer" \
  -keyout "$T/key.pem" -out "$T/cert.pem" >"$T/openssl.log" 2>&1 || _rig_die "openssl failed"

# pack OUT.exe [options...]: zsfx build of $SRC on $STUB.
pack() {
  local out=$1
  shift
  "$ZSFX" build "$SRC" -o "$out" --stub "$STUB" --title "$TITLE" --no-done-message "$@" >>"$T/build.log" 2>&1 ||
    _rig_die "zsfx build failed: $* ($(tail -n 2 "$T/build.log"))"
}

# magenta_pixels PICTURE: how many pixels of PICTURE are exactly magenta.
magenta_pixels() {
  convert "$1" -fill black +opaque "$MAGENTA" -fill white -opaque "$MAGENTA" -format '%[fx:round(mean*w*h)]' info:
}

# main_dialog_shot EXE NAME: a picture of EXE's main dialog, as $T/NAME.png.
main_dialog_shot() {
  run_driver --shots "$(to_win "$T/shots-$2")" --answer "$TITLE=2" -- "$1"
  local shot
  shot=$(printf '%s\n' "$TRANSCRIPT" | grep -o 'shot file="[^"]*"' | head -n1 | cut -d'"' -f2)
  [[ -n $shot ]] || _rig_die "the main dialog of $1 was not pictured"
  to_png "$(to_unix "$shot")" "$T/$2.png"
}

begin_case "signed with the author's icon, version details and highestAvailable: verifies and extracts"
pack "$T/own.exe" --icon "$T/own.ico" --file-version 3.2.1 --product-version 3.2 \
  --product-name "Own Icon Product" --company "Example Ltd." --description "Own Icon Test Setup" \
  --copyright "Copyright 2026 Example Ltd." --original-filename own.exe --elevation highestAvailable \
  --sign-cert "$T/cert.pem" --sign-key "$T/key.pem"
CHECKS=$((CHECKS + 1))
osslsigncode verify -CAfile "$T/cert.pem" -in "$T/own.exe" >"$T/verify.log" 2>&1 ||
  _rig_fail "the signature does not verify: $(tail -n 5 "$T/verify.log")"
run_driver --timeout 30000 -- "$T/own.exe" /s /d "$(to_win "$T/out")"
expect_exit_code 0
CHECKS=$((CHECKS + 1))
diff -r "$SRC" "$T/out" >"$T/diff.txt" 2>&1 || _rig_fail "the tree differs: $(head -c 400 "$T/diff.txt")"

begin_case "the signed file's resources, read by wrestool"
wrestool -x -t 14 -n MNICON "$T/own.exe" >"$T/back.ico" 2>"$T/wrestool.log" ||
  _rig_fail "wrestool cannot extract the icon group: $(cat "$T/wrestool.log")"
# wrestool rebuilds the .ico from the group and its images: the same bytes
# as the file given (zero padding may follow).
CHECKS=$((CHECKS + 1))
cmp -s -n "$(stat -c %s "$T/own.ico")" "$T/own.ico" "$T/back.ico" ||
  _rig_fail "the icon read back differs from own.ico"
expect_contains "$(wrestool -x -R -t 24 "$T/own.exe")" 'level="highestAvailable"' "the manifest's level"
expect_contains "$(wrestool -l "$T/own.exe")" "--type=16 --name=1 --language=1033" "the version resource"

begin_case "the signed file's version details and checksum, read by pefile"
stub_size=$("$ZSFX" inspect --json "$T/own.exe" | python3 -c 'import json,sys; print(json.load(sys.stdin)["stub"]["size"])')
/usr/bin/python3 "$ORACLE" "$T/own.exe" "$stub_size" >"$T/oracle.json" 2>&1 || _rig_fail "pefile: $(cat "$T/oracle.json")"
pe_field() { python3 -c 'import json,sys; v=json.load(open(sys.argv[1])); print(eval(sys.argv[2], {"v": v}))' "$T/oracle.json" "$1"; }
expect_eq "$(pe_field 'v["version"]["fileVersion"]')" "3.2.1.0" "the fixed file version"
expect_eq "$(pe_field 'v["version"]["productVersion"]')" "3.2.0.0" "the fixed product version"
expect_eq "$(pe_field 'v["version"]["strings"]["040904B0/ProductName"]')" "Own Icon Product" "the product name"
expect_eq "$(pe_field 'v["version"]["strings"]["040904B0/FileDescription"]')" "Own Icon Test Setup" "the description"
expect_eq "$(pe_field 'v["version"]["strings"]["040904B0/OriginalFilename"]')" "own.exe" "the original file name"
expect_eq "$(pe_field 'v["elevation"]')" "highestAvailable" "the elevation"
expect_eq "$(pe_field 'v["checksumVerifies"]')" "True" "the checksum over the signed file"
expect_eq "$(pe_field 'v["problems"]')" "[]" "the headers' consistency"
expect_eq "$(pe_field 'v["warnings"]')" "[]" "pefile's warnings"

begin_case "the main dialog shows the author's icon; without --icon, the stub's own"
main_dialog_shot "$T/own.exe" own
own_pixels=$(magenta_pixels "$T/own.png")
expect_true "$((own_pixels >= 200))" "the custom icon in the main dialog ($own_pixels magenta pixels)"
pack "$T/plain.exe"
main_dialog_shot "$T/plain.exe" plain
expect_eq "$(magenta_pixels "$T/plain.png")" "0" "magenta pixels without --icon"

begin_case "a 32-bit icon that fits whole: the x64 stub grows past 62,759 and still finds its blocks"
# 32-bit bitmaps of 32x32 and 16x16 (5.4 KB): more than the x86 stub's window
# leaves, within the x64 stub's longer one (30000..70951).
convert -size 32x32 "xc:$MAGENTA" -fill '#FF00FF80' -draw 'rectangle 0,0 31,3' \
  -define icon:auto-resize=32,16 "$T/deep.ico" || _rig_die "convert cannot make the 32-bit icon"
X64_STUB="$ZSFX_BIN_DIR/zsfx-stub-x64.exe"
"$ZSFX" build "$SRC" -o "$T/deep64.exe" --stub "$X64_STUB" --title "$TITLE" --no-done-message \
  --icon "$T/deep.ico" >>"$T/build.log" 2>&1 || _rig_die "zsfx build (x64) failed: $(tail -n 2 "$T/build.log")"
deep_json=$("$ZSFX" inspect --json "$T/deep64.exe")
deep_size=$(python3 -c 'import json,sys; print(json.load(sys.stdin)["stub"]["size"])' <<<"$deep_json")
expect_true "$((deep_size > 62759 && deep_size <= 70951))" "the x64 stub's size with the icon ($deep_size)"
expect_contains "$deep_json" '"end": 70951' "inspect names the x64 window"
run_driver --timeout 30000 -- "$T/deep64.exe" /s /d "$(to_win "$T/out64")"
expect_exit_code 0
CHECKS=$((CHECKS + 1))
diff -r "$SRC" "$T/out64" >"$T/diff64.txt" 2>&1 || _rig_fail "the tree differs: $(head -c 400 "$T/diff64.txt")"
main_dialog_shot "$T/deep64.exe" deep64
deep_pixels=$(magenta_pixels "$T/deep64.png")
expect_true "$((deep_pixels >= 200))" "the 32-bit icon in the main dialog ($deep_pixels magenta pixels)"

finish
