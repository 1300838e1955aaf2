#!/usr/bin/env bash
# Builds every tests/fuzz/fuzz_*.cpp as a libFuzzer target with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, linked with the portable
# core (built once more with clang and coverage instrumentation), and runs
# each for FUZZ_SECONDS (default 300).
#
#   scripts/fuzz.sh              build, then run every target
#   scripts/fuzz.sh build        build only
#   scripts/fuzz.sh run NAME...  run the named targets (e.g. fuzz_inflate)
#
# Corpora live in build/fuzz/corpus/<target>, findings in
# build/fuzz/artifacts/<target>. Keep every finding as a regression input in
# tests/data/fuzz-regress/<target without fuzz_>/, which the host tests read.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${FUZZ_BUILD_DIR:-$ROOT/build/fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-300}
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined"

build() {
  bash "$ROOT/scripts/setup.sh"
  cmake -S "$ROOT" -B "$OUT/core" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $SAN" \
    -DZSFX_BIN_DIR="$OUT/core/bin" >/dev/null
  cmake --build "$OUT/core" --target zsfx-core -j2 >/dev/null
  local src name
  for src in "$ROOT"/tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    clang++ -std=c++17 -g -O1 -fsanitize=fuzzer $SAN \
      -I "$ROOT/src" -I "$ROOT/src/startup" -I "$OUT/core/generated" -I "$OUT/core/generated/startup" \
      -I "$ROOT/tests/host" \
      "$src" "$OUT/core/libzsfx-core.a" -o "$OUT/$name"
    echo "fuzz: built $OUT/$name"
  done
}

# Seeds: the regression inputs, plus the peer projects' streams for the
# Deflate target and the peer archives and our samples for the archive
# target (read from the shared peer data, never copied into the repo).
seed() {
  local name=$1 corpus=$2 short=${1#fuzz_}
  mkdir -p "$corpus"
  if [[ -d $ROOT/tests/data/fuzz-regress/$short ]]; then
    cp -n "$ROOT/tests/data/fuzz-regress/$short"/* "$corpus"/ 2>/dev/null || true
  fi
  if [[ $name == fuzz_archive ]]; then
    # Real archives: the peer set (read from the shared data) and our samples.
    cp -n "$ROOT"/../shared/peer-data/libzip-regress/*.zip "$ROOT"/tests/data/samples/*.zip \
      "$ROOT"/tests/data/samples/*.exe "$corpus"/ 2>/dev/null || true
  fi
  if [[ $name == fuzz_inflate ]]; then
    local peer=$ROOT/../shared/peer-data f
    for f in "$peer"/deflate-vectors/bin/*.bin "$peer"/go-flate-testdata/*.golden; do
      [[ -f $f ]] || continue
      # The target's first byte picks the chunk size.
      { printf '\x07'; cat "$f"; } >"$corpus/seed-$(basename "$f")"
    done
  fi
}

run() {
  local name
  for name in "$@"; do
    local corpus=$OUT/corpus/$name artifacts=$OUT/artifacts/$name/
    seed "$name" "$corpus"
    mkdir -p "$artifacts"
    echo "fuzz: running $name for ${SECONDS_PER_TARGET}s"
    "$OUT/$name" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 \
      -artifact_prefix="$artifacts" -max_len=200000 "$corpus" || true
    # libFuzzer also exits non-zero when interrupted; a finding leaves a file.
    if compgen -G "$artifacts*" >/dev/null; then
      echo "fuzz: $name found a fault; inputs in $artifacts" >&2
      return 1
    fi
  done
}

targets() {
  local src
  for src in "$ROOT"/tests/fuzz/fuzz_*.cpp; do basename "$src" .cpp; done
}

case ${1:-all} in
  build) build ;;
  run) shift; run "${@:-$(targets)}" ;;
  all) build; run $(targets) ;;
  *) echo "usage: $0 [build | run [target...]]" >&2; exit 2 ;;
esac
