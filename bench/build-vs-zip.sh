#!/usr/bin/env bash
# zsfx build against Info-ZIP's zip -9 on the bench's corpus (the files
# bench/corpus.cpp picks: system headers and libraries, about 180 MB), copied
# into one folder: archive sizes and wall-clock times, printed, never tested.
#   bash bench/build-vs-zip.sh [LEVEL...]     (default: 12 9 6)
set -euo pipefail
ZSFX=${ZSFX:-$(dirname "$0")/../build/bin/zsfx}
STUB=${STUB:-$(dirname "$0")/../build/bin/zsfx-stub-x86.exe}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/tree" <<'PY'
import os, shutil, sys
roots, largest, target = ["/usr/include", "/usr/lib/x86_64-linux-gnu"], 64 << 20, 180 << 20
paths = sorted(os.path.join(d, f) for r in roots for d, _, fs in os.walk(r) for f in fs
               if not os.path.islink(os.path.join(d, f)) and os.path.isfile(os.path.join(d, f))
               and 0 < os.path.getsize(os.path.join(d, f)) <= largest)
total = 0
for start in range(7):  # the corpus's stride over the sorted list
    for p in paths[start::7]:
        size = os.path.getsize(p)
        if total + size > target: continue
        total += size
        dst = os.path.join(sys.argv[1], p.lstrip("/"))
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(p, dst)
print(f"corpus: {total} bytes")
PY

seconds() { local s=$(date +%s.%N); "$@" >/dev/null; echo "$(date +%s.%N) - $s" | bc; }
t=$(cd "$work/tree" && seconds zip -9 -r -q "$work/z9.zip" .)
printf '%-22s %12d bytes  %6.1f s\n' "zip -9" "$(stat -c %s "$work/z9.zip")" "$t"
for level in "${@:-12 9 6}"; do
  for l in $level; do
    t=$(seconds "$ZSFX" build "$work/tree" -o "$work/z.exe" --stub "$STUB" --level "$l" --quiet)
    size=$("$ZSFX" inspect --json "$work/z.exe" | python3 -c 'import json,sys; print(json.load(sys.stdin)["archive"]["size"])')
    printf '%-22s %12d bytes  %6.1f s\n' "zsfx build --level $l" "$size" "$t"
  done
done
