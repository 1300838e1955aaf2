#!/usr/bin/env bash
# The demo: builds a self-extractor from the folder demo/sample on the
# product (the 32-bit stub), runs it silently under wine and lists what it
# extracted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/wine-env.sh
out="$root/build/demo"
rm -rf "$out"
mkdir -p "$out"
# Straight from the folder: zsfx writes the archive itself.
build/bin/zsfx build demo/sample -o "$out/demo-x86.exe" --arch x86 --title "Zorvane SFX demo"
build/bin/zsfx build demo/sample -o "$out/demo-x64.exe" --arch x64 --title "Zorvane SFX demo"
wine_start
trap wine_stop EXIT
dest_unix="$out/extracted"
dest_win=$("$WINE" winepath -w "$dest_unix" 2>/dev/null | tr -d '\r')
echo "running: demo-x86.exe /s /d $dest_win"
set +e
timeout 300 "$WINE" "$out/demo-x86.exe" /s /d "$dest_win"
code=$?
set -e
echo "exit code: $code"
if [[ -d $dest_unix ]]; then
  echo "extracted:"
  (cd "$dest_unix" && find . -type f | sort | while read -r f; do printf '  %-30s %8d bytes\n' "${f#./}" "$(stat -c %s "$f")"; done)
else
  echo "nothing was extracted (exit code $code)"
  exit 1
fi
