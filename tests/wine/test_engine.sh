#!/usr/bin/env bash
# The extraction engine itself under wine, through its Win32 files seam
# (zsfx-engineprobe.exe): the sample archives made by zip and 7z must give
# exactly what `zsfx extract` gives on Linux through the POSIX seam (names,
# bytes, count and modification times; the host tests check that against the
# folder the samples were made from), and names that try to leave the
# destination must land inside it.
set -uo pipefail
: "${ZSFX_SOURCE_DIR:=$(cd "$(dirname "$0")/../.." && pwd)}"
: "${ZSFX_BIN_DIR:=$ZSFX_SOURCE_DIR/build/bin}"
: "${ZSFX_BUILD_DIR:=$ZSFX_SOURCE_DIR/build}"
export ZSFX_BUILD_DIR
source "$ZSFX_SOURCE_DIR/scripts/wine-env.sh"

PROBE=$ZSFX_BIN_DIR/zsfx-engineprobe.exe
[[ -f $PROBE ]] || { echo "test_engine: missing $PROBE (build the x64 build)" >&2; exit 1; }
wine_start || { echo "test_engine: cannot start wine" >&2; exit 1; }
T=$(mktemp -d "${TMPDIR:-/tmp}/zsfx-test_engine.XXXXXX")
trap 'rm -rf "$T"' EXIT
FAILURES=0
fail() { echo "FAIL: $*" >&2; FAILURES=$((FAILURES + 1)); }

# Paths, sizes and modification times of every file below a folder.
listing() { (cd "$1" && find . -type f -printf '%p %s %T@\n' | sort); }

run_probe() {  # archive destination password -> exit status of the probe
  "$WINE" "$PROBE" "Z:$1" "Z:$2" "$3" >"$T/probe.log" 2>/dev/null
}

SAMPLES=$ZSFX_SOURCE_DIR/tests/data/samples
CASES=(
  "zip-plain.zip|"
  "zip-encrypted.zip|Sample#1"
  "7z-deflate.zip|"
  "7z-encrypted.zip|seven"
  "zip-adjusted.exe|"
  "prefix-unadjusted.exe|"
)
for row in "${CASES[@]}"; do
  IFS='|' read -r file password <<<"$row"
  run_probe "$SAMPLES/$file" "$T/w-$file" "$password"
  status=$?
  [[ $status == 0 ]] || fail "$file: engine result $status ($(cat "$T/probe.log"))"
  "$ZSFX_BIN_DIR/zsfx" extract "$SAMPLES/$file" -d "$T/u-$file" -p "$password" </dev/null >/dev/null 2>&1 ||
    fail "$file: zsfx extract failed on Linux"
  diff <(listing "$T/w-$file") <(listing "$T/u-$file") >"$T/diff" ||
    fail "$file: differs from the Linux extraction: $(cat "$T/diff")"
  cmp -s <(cd "$T/w-$file" && find . -type f -exec md5sum {} + | sort) \
    <(cd "$T/u-$file" && find . -type f -exec md5sum {} + | sort) || fail "$file: contents differ"
done

# Names that try to leave the destination.
python3 - "$T/escape.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in ["../up1.txt", "..\\up2.txt", "/abs.txt", "C:\\drive.txt", "a/../../up3.txt"]:
        z.writestr(zipfile.ZipInfo(name), b"x")
PY
mkdir -p "$T/jail"
run_probe "$T/escape.zip" "$T/jail/out" ""
status=$?
[[ $status == 0 ]] || fail "escape.zip: engine result $status"
outside=$(cd "$T/jail" && find . -mindepth 1 ! -path './out' ! -path './out/*')
[[ -z $outside ]] || fail "escape.zip wrote outside the destination: $outside"
for f in up1.txt up2.txt abs.txt drive.txt a/up3.txt; do
  [[ -f $T/jail/out/$f ]] || fail "escape.zip: $f not inside the destination"
done

if ((FAILURES)); then
  echo "test_engine: $FAILURES failure(s)"
  exit 1
fi
echo "test_engine: all checks passed"
