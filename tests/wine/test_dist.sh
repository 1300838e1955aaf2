#!/usr/bin/env bash
# The release archives of make dist (scripts/dist.sh): each unpacks to the
# installed layout, and its tool, with nothing given but the archive's own
# files, builds a small folder into a self-extractor on its own stub and
# extracts it again: the Linux tool natively, the Windows tool under wine.
# Both give the same bytes, and both name the one version.
source "$(dirname "$0")/lib.sh"

[[ -f $ZSFX_BIN_DIR/zsfx.exe ]] || _rig_die "missing $ZSFX_BIN_DIR/zsfx.exe: make win"
VERSION=$(head -n1 "$ZSFX_SOURCE_DIR/VERSION")
LINUX=zsfx-$VERSION-linux-x86_64
WINDOWS=zsfx-$VERSION-windows-x64

bash "$ZSFX_SOURCE_DIR/scripts/dist.sh" "$T/dist" >"$T/dist.log" 2>&1 || _rig_die "dist.sh failed: $(cat "$T/dist.log")"

mkdir -p "$T/small/docs"
printf 'read me\n' >"$T/small/readme.txt"
seq 1 500 >"$T/small/docs/numbers.txt"
touch -d '2020-02-02 02:02:02 UTC' "$T/small/readme.txt" "$T/small/docs/numbers.txt"

# expect_layout DIR TOOL: DIR holds what make install lays out, and the README.
expect_layout() {
  local f
  for f in "bin/$2" share/zsfx/zsfx-stub-x86.exe share/zsfx/zsfx-stub-x64.exe share/zsfx/lang/english.txt README.md; do
    CHECKS=$((CHECKS + 1))
    [[ -f $1/$f ]] || _rig_fail "the archive lacks $f"
  done
  expect_eq "$(ls "$1/share/zsfx/lang")" "$(ls "$ZSFX_SOURCE_DIR/lang")" "the language files"
  CHECKS=$((CHECKS + 1))
  cmp -s "$1/share/zsfx/zsfx-stub-x86.exe" "$ZSFX_BIN_DIR/zsfx-stub-x86.exe" || _rig_fail "the x86 stub differs from the build's"
}

begin_case "the Linux archive: its zsfx builds and extracts with its own stub"
mkdir -p "$T/linux"
tar -C "$T/linux" -xzf "$T/dist/$LINUX.tar.gz" || _rig_die "cannot unpack $LINUX.tar.gz"
expect_layout "$T/linux/$LINUX" zsfx
tool="$T/linux/$LINUX/bin/zsfx"
expect_eq "$("$tool" --version)" "zsfx $VERSION" "--version"
(cd "$T" && "$tool" build small -o linux.exe --title Release --no-done-message) >"$T/linux.log" 2>&1
expect_eq "$?" 0 "the build's exit code ($(cat "$T/linux.log"))"
(cd "$T" && "$tool" extract linux.exe -d linux-back) >>"$T/linux.log" 2>&1
expect_eq "$?" 0 "extract's exit code ($(cat "$T/linux.log"))"
CHECKS=$((CHECKS + 1))
diff -r "$T/small" "$T/linux-back" >/dev/null 2>&1 || _rig_fail "the Linux round trip changed the folder"

begin_case "the Windows archive: its zsfx.exe builds and extracts under wine"
mkdir -p "$T/windows"
(cd "$T/windows" && unzip -q "$T/dist/$WINDOWS.zip") || _rig_die "cannot unpack $WINDOWS.zip"
expect_layout "$T/windows/$WINDOWS" zsfx.exe
CHECKS=$((CHECKS + 1))
x86_64-w64-mingw32-objdump -p "$T/windows/$WINDOWS/bin/zsfx.exe" | grep 'DLL Name' | grep -qviE 'kernel32|msvcrt' &&
  _rig_fail "zsfx.exe needs a DLL beyond the system's"
tool="$T/windows/$WINDOWS/bin/zsfx.exe"
expect_eq "$(cd "$T" && "$WINE" "$tool" --version | tr -d '\r')" "zsfx $VERSION" "--version"
(cd "$T" && "$WINE" "$tool" build small -o windows.exe --title Release --no-done-message) >"$T/windows.log" 2>&1
expect_eq "$?" 0 "the build's exit code ($(cat "$T/windows.log"))"
(cd "$T" && "$WINE" "$tool" extract windows.exe -d windows-back) >>"$T/windows.log" 2>&1
expect_eq "$?" 0 "extract's exit code ($(cat "$T/windows.log"))"
CHECKS=$((CHECKS + 1))
diff -r "$T/small" "$T/windows-back" >/dev/null 2>&1 || _rig_fail "the Windows round trip changed the folder"
CHECKS=$((CHECKS + 1))
cmp -s "$T/linux.exe" "$T/windows.exe" || _rig_fail "the two releases' tools wrote different bytes"

begin_case "a second run gives the same archive bytes"
bash "$ZSFX_SOURCE_DIR/scripts/dist.sh" "$T/dist2" >"$T/dist2.log" 2>&1 || _rig_die "dist.sh failed again"
for a in "$LINUX.tar.gz" "$WINDOWS.zip"; do
  CHECKS=$((CHECKS + 1))
  cmp -s "$T/dist/$a" "$T/dist2/$a" || _rig_fail "$a differs between two runs"
done

finish
