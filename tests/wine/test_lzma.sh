#!/usr/bin/env bash
# LZMA members (ZIP method 14) under the real stub: a self-extractor that
# zsfx build compressed with --method lzma, and archives that Python's
# zipfile and 7-Zip wrote, extract to the same bytes as their sources.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="LZMA Members"

# A payload with text that compresses, bytes that do not, a zero-length
# file and a folder.
mkdir -p "$T/src/bin" "$T/src/empty-folder"
for i in $(seq 1 400); do printf 'line %d of a text that repeats itself\r\n' "$i"; done >"$T/src/readme.txt"
head -c 70000 /dev/urandom >"$T/src/bin/random.dat"
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 900)' >"$T/src/bin/table.bin"
: >"$T/src/bin/zero.txt"

expected=$(cd "$T/src" && find . -type f -printf '%P\n' | sort)

# compare_tree DIR: the files of DIR are those of $T/src, byte for byte.
compare_tree() {
  expect_eq "$(cd "$1" 2>/dev/null && find . -type f -printf '%P\n' | sort)" "$expected" "files written"
  local f
  for f in $expected; do
    cmp -s "$T/src/$f" "$1/$f" || _rig_fail "$f differs from its source"
  done
}

begin_case "zsfx build --method lzma: /u extracts every member"
if ! "$ZSFX_BIN_DIR/zsfx" build --arch "$ZSFX_STUB_ARCH" --stub "$STUB" -o "$T/ours.exe" --method lzma \
  --title "$TITLE" "$T/src" >>"$T/build.log" 2>&1; then
  tail -n 5 "$T/build.log" >&2
  _rig_die "zsfx build --method lzma failed"
fi
expect_not_contains "$(cat "$T/build.log")" "warning" "the build warns of nothing"
run_driver --timeout 60000 -- "$T/ours.exe" /u /d "$(to_win "$T/ours")"
expect_exit_code 0
compare_tree "$T/ours"

begin_case "Python's zipfile ZIP_LZMA archive through --zip"
python3 - "$T/src" "$T/python.zip" <<'PY'
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_LZMA) as z:
    for root, _, files in os.walk(src):
        for f in sorted(files):
            path = os.path.join(root, f)
            z.write(path, os.path.relpath(path, src))
PY
build_sfx "$T/python.exe" --zip "$T/python.zip" --title "$TITLE"
run_driver --timeout 60000 -- "$T/python.exe" /u /d "$(to_win "$T/python")"
expect_exit_code 0
compare_tree "$T/python"

begin_case "7-Zip's -mm=LZMA archive through --zip"
(cd "$T/src" && 7z a -bd -tzip -mm=LZMA "$T/sevenzip.zip" . >/dev/null) || _rig_die "7z failed"
build_sfx "$T/sevenzip.exe" --zip "$T/sevenzip.zip" --title "$TITLE"
run_driver --timeout 60000 -- "$T/sevenzip.exe" /u /d "$(to_win "$T/sevenzip")"
expect_exit_code 0
compare_tree "$T/sevenzip"

finish
