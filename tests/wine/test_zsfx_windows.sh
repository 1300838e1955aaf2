#!/usr/bin/env bash
# zsfx.exe, the tool built for 64-bit Windows, under wine: a folder with a
# Japanese file name and nested folders builds to the Linux tool's bytes;
# inspect --json is JSON; extract gives the folder back; a refused build says
# what Linux says, with its exit code; a folder deeper than Windows' classic
# 260 characters is packed and its self-extractor read from there.
source "$(dirname "$0")/lib.sh"

ZSFX="$ZSFX_BIN_DIR/zsfx"
ZSFX_EXE="$ZSFX_BIN_DIR/zsfx.exe"
[[ -f $ZSFX_EXE ]] || _rig_die "missing $ZSFX_EXE: make win"

# linux_zsfx ARGS...: the Linux tool, run in $T; OUT, ERR, STATUS.
linux_zsfx() {
  (cd "$T" && "$ZSFX" "$@") >"$T/out.txt" 2>"$T/err.txt"
  STATUS=$?
  OUT=$(<"$T/out.txt")
  ERR=$(<"$T/err.txt")
}

# win_zsfx ARGS...: zsfx.exe under wine, run in $T (wine's Z: drive maps
# it); OUT, ERR (carriage returns of the console's line ends dropped), STATUS.
win_zsfx() {
  (cd "$T" && "$WINE" "$ZSFX_EXE" "$@") >"$T/out.txt" 2>"$T/err.txt"
  STATUS=$?
  OUT=$(tr -d '\r' <"$T/out.txt")
  ERR=$(tr -d '\r' <"$T/err.txt")
}

# expect_same_tree A B: the same files, names and bytes.
expect_same_tree() {
  CHECKS=$((CHECKS + 1))
  diff -r "$1" "$2" >"$T/diff.txt" 2>&1 || _rig_fail "the trees differ: $(head -c 400 "$T/diff.txt")"
}

JAPANESE="日本語のファイル.txt"
mkdir -p "$T/src/sub/深いフォルダ" "$T/src/sub/plain"
printf 'こんにちは\n' >"$T/src/$JAPANESE"
seq 1 3000 >"$T/src/sub/plain/numbers.txt"
printf 'nested\n' >"$T/src/sub/深いフォルダ/nested.txt"
head -c 20000 /dev/urandom >"$T/src/sub/noise.bin"
touch -d '2019-05-06 07:08:09 UTC' "$T/src/$JAPANESE"
touch -d '2003-01-02 03:04:05 UTC' "$T/src/sub/plain/numbers.txt"
cp "$STUB" "$T/stub.exe"
BUILD_OPTIONS=(--stub stub.exe --title "Windows Tool" --no-done-message)

begin_case "a Japanese name and nested folders: the Linux tool's bytes"
linux_zsfx build src -o linux.exe "${BUILD_OPTIONS[@]}"
expect_eq "$STATUS" 0 "the Linux build's exit code ($ERR)"
win_zsfx build src -o windows.exe "${BUILD_OPTIONS[@]}"
expect_eq "$STATUS" 0 "zsfx.exe build's exit code ($ERR)"
CHECKS=$((CHECKS + 1))
cmp -s "$T/linux.exe" "$T/windows.exe" ||
  _rig_fail "zsfx.exe wrote other bytes than the Linux tool" "$(cmp "$T/linux.exe" "$T/windows.exe" 2>&1 | head -n 1)"

begin_case "inspect --json is JSON and lists the Japanese name"
win_zsfx inspect --json windows.exe
expect_eq "$STATUS" 0 "inspect's exit code ($ERR)"
CHECKS=$((CHECKS + 1))
names=$(python3 -c 'import json, sys
for m in json.load(sys.stdin)["archive"]["members"]: print(m["name"])' <"$T/out.txt" 2>"$T/json.err") ||
  _rig_fail "inspect --json is not JSON: $(head -c 300 "$T/json.err")"
expect_contains "$names" "$JAPANESE" "the member list"
expect_contains "$names" "sub/深いフォルダ/nested.txt" "the member list"

begin_case "extract gives the folder back"
win_zsfx extract windows.exe -d back
expect_eq "$STATUS" 0 "extract's exit code ($ERR)"
expect_same_tree "$T/src" "$T/back"
expect_eq "$(stat -c %Y "$T/back/$JAPANESE")" "$(stat -c %Y "$T/src/$JAPANESE")" "the Japanese file's time"
win_zsfx extract windows.exe -d 'made\by\backslashes'
expect_eq "$STATUS" 0 "extract's exit code into missing folders named with '\\' ($ERR)"
expect_same_tree "$T/src" "$T/made/by/backslashes"

begin_case "the output inside an input folder: Linux's message and exit code"
linux_zsfx build src -o src/inside.exe "${BUILD_OPTIONS[@]}"
linux_status=$STATUS linux_err=$ERR
win_zsfx build src -o src/inside.exe "${BUILD_OPTIONS[@]}"
expect_eq "$STATUS" "$linux_status" "the exit code"
expect_eq "$ERR" "$linux_err" "the message"
CHECKS=$((CHECKS + 1))
[[ ! -e $T/src/inside.exe ]] || _rig_fail "the refused build wrote its output"

begin_case "a folder deeper than 260 characters"
deep="$T/long"
for part in first-level-folder-with-a-long-name second-level-folder-with-a-long-name \
  third-level-folder-with-a-long-name fourth-level-folder-with-a-long-name \
  fifth-level-folder-with-a-long-name sixth-level-folder-with-a-long-name; do
  deep="$deep/$part"
done
mkdir -p "$deep/input/inner" "$deep/output"
printf 'far down\n' >"$deep/input/inner/far.txt"
CHECKS=$((CHECKS + 1))
(($(printf '%s' "$(to_win "$deep/input/inner/far.txt")" | wc -c) > 260)) ||
  _rig_fail "the fixture's path is not longer than 260 characters"
win_zsfx build "$(to_win "$deep/input")" -o "$(to_win "$deep/output/deep.exe")" "${BUILD_OPTIONS[@]}"
expect_eq "$STATUS" 0 "the build's exit code ($ERR)"
win_zsfx extract "$(to_win "$deep/output/deep.exe")" -d deep-back
expect_eq "$STATUS" 0 "extract's exit code ($ERR)"
expect_same_tree "$deep/input" "$T/deep-back"

finish
