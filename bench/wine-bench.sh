#!/usr/bin/env bash
# The wine bench: the x64 stub's silent extraction (/s /d:DIR) against a plain
# zlib-based Windows extractor of ours (bench/wine/zlib_extract_win.cpp), both
# run by the same wine64 in the project's private prefix, on the same
# archives; beside it the same comparison natively (`zsfx extract` against
# `zsfx-bench --zlib-extract`). Started by `make bench-wine`; see
# docs/performance.md.
#
#   bash bench/wine-bench.sh [--quick] [--many] [--repeats N] [--stub [LABEL=]PATH]...
#
#   --quick       only the 100 MiB member and the 1,000 small files
#   --many        also 20,000 small files
#   --repeats N   timed runs per program and case, alternating (default 3)
#   --stub P      a stub to measure (repeatable: each gets its own columns;
#                 default build/bin/zsfx-stub-x64.exe), e.g. main's build
#                 as --stub main=/path/to/zsfx-stub-x64.exe
#
# Times are wall clock, wine's process start included. Two floors are shown:
# a console program that ends at once (the zlib extractor is one) and a GUI
# program that opens one window and ends (bench/wine/gui_floor.cpp; the stub
# needs its dialogs). "beyond the start floors" compares what each does after
# its own kind of start: (stub - GUI floor) / (zlib extractor - console floor). The last run of each program is compared with the
# zlib extractor's: the same files, bytes and modification times.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${ZSFX_BUILD_DIR:-$ROOT/build}
BIN=$BUILD/bin
WORK=$BUILD/bench-wine  # the archives and the zlib extractor, kept between runs
WINE64=/usr/lib/wine/wine64

quick=0 many=0 repeats=3
stubs=()
while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    --many) many=1 ;;
    --repeats) repeats=$2; shift ;;
    --stub) stubs+=("$2"); shift ;;
    *) echo "usage: wine-bench.sh [--quick] [--many] [--repeats N] [--stub [LABEL=]PATH]..." >&2; exit 2 ;;
  esac
  shift
done
((${#stubs[@]})) || stubs=("stub=$BIN/zsfx-stub-x64.exe")

for f in "$BIN/zsfx" "$BUILD/bench/zsfx-bench"; do
  [[ -x $f ]] || { echo "wine-bench: missing $f (make host, and make bench's build)" >&2; exit 1; }
done

# shellcheck source=../scripts/wine-env.sh
source "$ROOT/scripts/wine-env.sh"
wine_start
# One wine server for the whole bench, so that no run pays its start.
/usr/lib/wine/wineserver -p30 2>/dev/null || true  # already running: fine

mkdir -p "$WORK"
EXTRACTOR=$WORK/zlib-extract.exe
if [[ ! -x $EXTRACTOR || $ROOT/bench/wine/zlib_extract_win.cpp -nt $EXTRACTOR ]]; then
  x86_64-w64-mingw32-g++-posix -O2 -std=c++17 -Wall -Wextra -I"$ROOT/src" -static \
    -o "$EXTRACTOR" "$ROOT/bench/wine/zlib_extract_win.cpp" -lz
fi

GUI_FLOOR=$WORK/gui-floor.exe
if [[ ! -x $GUI_FLOOR || $ROOT/bench/wine/gui_floor.cpp -nt $GUI_FLOOR ]]; then
  x86_64-w64-mingw32-g++-posix -O2 -mwindows -o "$GUI_FLOOR" "$ROOT/bench/wine/gui_floor.cpp"
fi

# Outputs on a RAM disk when there is one.
SCRATCH_BASE=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && SCRATCH_BASE=/dev/shm
SCRATCH=$(mktemp -d "$SCRATCH_BASE/zsfx-wine-bench.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

win_path() { local p; p=$(realpath -m -- "$1"); printf 'Z:%s' "${p//\//\\}"; }
now_ns() { date +%s%N; }
# seconds_since START_NS: the seconds from START_NS to now, to the millisecond.
seconds_since() { awk -v a="$1" -v b="$(now_ns)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }

# ---- the cases: NAME.zip in $WORK, made once -------------------------------

# zip_folder DIR OUT.zip: Info-ZIP at its default level (6), without extra
# fields, so that both sides take the times from the DOS date and time.
zip_folder() { (cd "$1" && rm -f "$2" && zip -q -X -r "$2" .); }

make_corpus() {
  "$BUILD/bench/zsfx-bench" --list-corpus >"$WORK/corpus.list.new"
  if [[ -f $WORK/corpus.zip ]] && cmp -s "$WORK/corpus.list.new" "$WORK/corpus.list"; then return; fi
  rm -f "$WORK/corpus.zip"
  (cd / && sed 's|^/||' "$WORK/corpus.list.new" | zip -q -X -@ "$WORK/corpus.zip")
  mv "$WORK/corpus.list.new" "$WORK/corpus.list"
}

make_big() {
  [[ -f $WORK/big.zip ]] && return
  mkdir -p "$SCRATCH/big"
  # System headers over and over: compressible like source code, 100 MiB.
  for pass in 1 2 3 4; do find /usr/include -type f -name '*.h' -print0 | sort -z | xargs -0 cat; done 2>/dev/null |
    head -c $((100 << 20)) >"$SCRATCH/big/data.bin" || true
  zip_folder "$SCRATCH/big" "$WORK/big.zip"
  rm -rf "$SCRATCH/big"
}

# make_small COUNT: COUNT files of 100 to 900 bytes in folders of 100.
make_small() {
  local n=$1 zip=$WORK/small-$1.zip
  [[ -f $zip ]] && return
  python3 - "$SCRATCH/small" "$n" <<'EOF'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, "d%03d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.txt" % i), "w") as f:
        f.write(("line %d of a small file\n" % i) * (4 + i % 32))
EOF
  zip_folder "$SCRATCH/small" "$zip"
  rm -rf "$SCRATCH/small"
}

cases=()
((quick)) || { make_corpus; cases+=(corpus); }
make_big; cases+=(big)
make_small 1000; cases+=(small-1000)
((many)) && { make_small 20000; cases+=(small-20000); }

describe() {
  case $1 in
    corpus) echo "corpus (headers and libraries)" ;;
    big) echo "one 100 MiB member" ;;
    small-*) echo "${1#small-} small files" ;;
  esac
}

# ---- timing ----------------------------------------------------------------

# time_run OUT_DIR COMMAND...: empties OUT_DIR, runs COMMAND, prints seconds.
time_run() {
  local out=$1 start
  shift
  rm -rf "$out"
  start=$(now_ns)
  if ! "$@" >/dev/null 2>"$SCRATCH/run.err"; then
    echo "wine-bench: failed: $*" >&2
    cat "$SCRATCH/run.err" >&2
    exit 1
  fi
  seconds_since "$start"
}

best() { printf '%s\n' "$@" | sort -g | head -n1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

# tree_facts DIR: path, size and modification time of every file below DIR.
tree_facts() { (cd "$1" && find . -type f -printf '%P %s %T@\n' | sort); }

# same_output A B WHAT: warns when the two trees differ in files, bytes or times.
same_output() {
  if ! diff -rq "$1" "$2" >/dev/null || [[ $(tree_facts "$1") != "$(tree_facts "$2")" ]]; then
    echo "warning: $3: the outputs differ (files, bytes or times)" >&2
    return 1
  fi
}

labels=() paths=()
for s in "${stubs[@]}"; do
  if [[ $s == *=* ]]; then labels+=("${s%%=*}"); paths+=("${s#*=}"); else labels+=("$(basename "$s" .exe)"); paths+=("$s"); fi
done

# The floors: wine starting a console program that ends at once, and a GUI
# program that opens one window and ends.
# One untimed run of each first: the first program of a bench also pays for
# starting the wine server and its desktop, which the floors must not hold.
"$WINE64" "$EXTRACTOR" >/dev/null 2>&1 || true
"$WINE64" "$GUI_FLOOR" >/dev/null 2>&1 || true
floor=() gui_floor=()
for ((i = 0; i < repeats; i++)); do
  start=$(now_ns)
  "$WINE64" "$EXTRACTOR" >/dev/null 2>&1 || true
  floor+=("$(seconds_since "$start")")
  start=$(now_ns)
  "$WINE64" "$GUI_FLOOR" >/dev/null 2>&1 || true
  gui_floor+=("$(seconds_since "$start")")
done
floor_best=$(best "${floor[@]}") gui_floor_best=$(best "${gui_floor[@]}")

header="| case | members | MB out | zlib-extract (wine) |"
rule="|---|---:|---:|---:|"
for l in "${labels[@]}"; do
  header+=" $l (wine) | $l / zlib, best | median | beyond the start floors |"
  rule+="---:|---:|---:|---:|"
done
header+=" native: zsfx extract / zlib reference |"
rule+="---:|"

rows=()
agree=1
for c in "${cases[@]}"; do
  zip=$WORK/$c.zip
  sfx=()
  for k in "${!paths[@]}"; do
    "$BIN/zsfx" build --zip "$zip" --stub "${paths[k]}" --title "wine bench" -o "$SCRATCH/$c-$k.exe" >/dev/null 2>&1 ||
      { echo "wine-bench: zsfx build failed for $c with ${paths[k]}" >&2; exit 1; }
    sfx+=("$SCRATCH/$c-$k.exe")
  done
  echo "wine-bench: $c: $repeats runs each, alternating" >&2
  declare -a zt=() nz=() nr=()
  declare -A st=()
  # Each round starts with a different program (the zlib extractor is
  # program 0): whichever program runs first after the native runs was
  # measured up to 40 % slower on the large member, so no program keeps
  # that place.
  programs=$((${#sfx[@]} + 1))
  for ((i = 0; i < repeats; i++)); do
    for ((j = 0; j < programs; j++)); do
      p=$(((i + j) % programs))
      if ((p == 0)); then
        zt+=("$(time_run "$SCRATCH/out-zlib" "$WINE64" "$EXTRACTOR" "$(win_path "$zip")" "$(win_path "$SCRATCH/out-zlib")")")
      else
        k=$((p - 1))
        st[$k]+=" $(time_run "$SCRATCH/out-$k" "$WINE64" "${sfx[k]}" /s "/d:$(win_path "$SCRATCH/out-$k")")"
      fi
    done
    nz+=("$(time_run "$SCRATCH/native-zsfx" "$BIN/zsfx" extract "${sfx[0]}" -o -d "$SCRATCH/native-zsfx")")
    nr+=("$(time_run "$SCRATCH/native-zlib" "$BUILD/bench/zsfx-bench" --zlib-extract "$zip" "$SCRATCH/native-zlib")")
  done
  for k in "${!sfx[@]}"; do same_output "$SCRATCH/out-zlib" "$SCRATCH/out-$k" "$c, ${labels[k]}" || agree=0; done
  files=$(find "$SCRATCH/out-zlib" -type f | wc -l)
  mb=$(du -sb "$SCRATCH/out-zlib" | awk '{ printf "%.1f", $1 / 1e6 }')
  zbest=$(best "${zt[@]}")
  row="| $(describe "$c") | $files | $mb | $zbest s |"
  for k in "${!sfx[@]}"; do
    # shellcheck disable=SC2086
    set -- ${st[$k]}
    row+=" $(best "$@") s | **$(ratio "$(best "$@")" "$zbest")** | $(ratio "$(median "$@")" "$(median "${zt[@]}")") |"
    # The work after each program's own start: the stub less a GUI program's
    # floor, the zlib extractor less a console program's.
    row+=" $(awk -v s="$(best "$@")" -v g="$gui_floor_best" -v z="$zbest" -v c="$floor_best" 'BEGIN { printf "%.2fx", (s - g) / (z - c) }') |"
  done
  row+=" $(ratio "$(best "${nz[@]}")" "$(best "${nr[@]}")") |"
  rows+=("$row")
  rm -rf "$SCRATCH"/out-* "$SCRATCH"/native-* "$SCRATCH/$c-"*.exe
  unset zt nz nr st
done

echo
echo "Wine bench, $(date +%Y-%m-%d), best of $repeats alternating runs (wall clock, wine's start included; median ratio beside):"
echo
echo "$header"
echo "$rule"
printf '%s\n' "${rows[@]}"
echo
echo "wine start: a console program that ends at once, best $floor_best s; a GUI program that opens one window and ends, best $gui_floor_best s"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
((agree)) && echo "outputs agree with zlib-extract's in every case: same files, bytes and modification times"
exit $((1 - agree))
