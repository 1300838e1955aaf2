#!/usr/bin/env bash
# Builds every tests/fuzz/fuzz_*.cpp as a libFuzzer target with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, linked with the portable
# core and the zsfx builder library (built once more with clang and coverage
# instrumentation), the test ZIP writer and zlib, and runs each for
# FUZZ_SECONDS (default 600).
#
#   scripts/fuzz.sh              build, then run every target
#   scripts/fuzz.sh build        build only
#   scripts/fuzz.sh run NAME...  run the named targets (e.g. fuzz_inflate)
#   scripts/fuzz.sh seed NAME... only fill the named targets' corpora
#   scripts/fuzz.sh smoke        build, then run every target briefly
#                                (FUZZ_SMOKE_SECONDS each, default 2) over
#                                its seeds; part of `make test`
#
# Corpora live in build/fuzz/corpus/<target>, findings in
# build/fuzz/artifacts/<target>. Keep every finding as a regression input in
# tests/data/fuzz-regress/<target without fuzz_>/, which seeds the target and
# which the host tests read where they replay it.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${FUZZ_BUILD_DIR:-$ROOT/build/fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-600}
PEER=${ZSFX_PEER_DATA:-$ROOT/../shared/peer-data}
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
# The code under test: the core, the builder library (language files, zsfx
# inspect and the directory view), the test ZIP writer and the selection
# list's index (portable, though the dialogs' own).
SUPPORT=(tests/host/support/zip_writer.cpp tests/host/support/deflate_writer.cpp src/ui/list_index.cpp)

build() {
  bash "$ROOT/scripts/setup.sh"
  cmake -S "$ROOT" -B "$OUT/core" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $SAN" \
    -DZSFX_BIN_DIR="$OUT/core/bin" >/dev/null
  cmake --build "$OUT/core" --target zsfx-core zsfx-builder -j2 >/dev/null
  local includes=(-I "$ROOT/src" -I "$ROOT/tools" -I "$OUT/core/generated" -I "$ROOT/tests/host"
                  -I "$ROOT/tests/fuzz")
  local src name objects=() libs
  # The builder library's own dependencies (Debian's, as the host build links them).
  read -r -a libs <<<"$(pkg-config --libs libdeflate liblzma tomlplusplus libpng zlib)"
  mkdir -p "$OUT/support"
  for src in "${SUPPORT[@]}"; do
    name=$OUT/support/$(basename "$src" .cpp).o
    if [[ ! $name -nt $ROOT/$src ]]; then
      clang++ -std=c++17 -g -O1 -fsanitize=fuzzer-no-link $SAN "${includes[@]}" -c "$ROOT/$src" -o "$name"
    fi
    objects+=("$name")
  done
  for src in "$ROOT"/tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    clang++ -std=c++17 -g -O1 -fsanitize=fuzzer $SAN "${includes[@]}" \
      "$src" "${objects[@]}" "$OUT/core/libzsfx-builder.a" "$OUT/core/libzsfx-core.a" "${libs[@]}" \
      -o "$OUT/$name"
    echo "fuzz: built $OUT/$name"
  done
}

# A self-extractor with every text of the settings block, made once from
# the plain sample by the host build's zsfx (nothing when it is not built).
sample_sfx() {
  local sfx=$OUT/seed-sfx.exe zsfx=$ROOT/build/bin/zsfx
  if [[ ! -f $sfx && -x $zsfx && -f $ROOT/build/bin/zsfx-stub-x86.exe ]]; then
    "$zsfx" build --zip "$ROOT/tests/data/samples/zip-plain.zip" -o "$sfx" --title "Seed" \
      --destination '%TEMP%\Seed' --run 'setup.exe|/s' --start-message "Go?" --about "About" \
      --pane "Pane" --select-members --overwrite-choice >/dev/null 2>&1 || rm -f "$sfx"
  fi
  [[ -f $sfx ]] && echo "$sfx" || true
}

# Seeds: the regression inputs, then what each target reads best: our
# samples and the peer archives (read from the shared peer data, never
# copied into the repo), the peer Deflate streams, the language files.
seed() {
  local name=$1 corpus=$2 short=${1#fuzz_} f
  mkdir -p "$corpus"
  if [[ -d $ROOT/tests/data/fuzz-regress/$short ]]; then
    cp -n "$ROOT/tests/data/fuzz-regress/$short"/* "$corpus"/ 2>/dev/null || true
  fi
  case $name in
    fuzz_archive|fuzz_zsfx_readers)
      cp -n "$PEER"/libzip-regress/*.zip "$ROOT"/tests/data/samples/*.zip \
        "$ROOT"/tests/data/samples/*.exe "$corpus"/ 2>/dev/null || true
      local sfx
      sfx=$(sample_sfx)
      [[ -z $sfx ]] || cp "$sfx" "$corpus/seed-sfx.exe" ;;
    fuzz_inflate|fuzz_inflate_zlib)
      for f in "$PEER"/deflate-vectors/bin/*.bin "$PEER"/go-flate-testdata/*.golden; do
        [[ -f $f ]] || continue
        if [[ $name == fuzz_inflate ]]; then
          # The target's first byte picks the chunk size.
          { printf '\x07'; cat "$f"; } >"$corpus/seed-$(basename "$f")"
        else
          cp -n "$f" "$corpus/seed-$(basename "$f")"
        fi
      done ;;
    fuzz_langfile)
      cp -n "$ROOT"/lang/*.txt "$corpus"/ 2>/dev/null || true ;;
    fuzz_lzma)
      # Streams made now by liblzma (through Python's lzma module) from the
      # language files, zeros and noise, with several lc/lp/pb and
      # dictionaries, each behind the target's 4 bytes once with the end
      # marker and once with its known size.
      python3 - "$corpus" "$ROOT"/lang/*.txt <<'PY' || true
import lzma, os, random, struct, sys
corpus = sys.argv[1]
text = b"".join(open(f, "rb").read() for f in sys.argv[2:])[:60000]
rng = random.Random(1)
samples = {"text": text, "zeros": bytes(5000), "noise": bytes(rng.randrange(256) for _ in range(3000)),
           "short": b"abcabcabcabd", "empty": b""}
for name, data in samples.items():
    for lc, lp, pb, dict_size in [(3, 0, 2, 1 << 16), (0, 4, 4, 4096), (4, 0, 0, 1 << 20), (1, 1, 1, 4096)]:
        raw = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[
            {"id": lzma.FILTER_LZMA1, "preset": 6, "lc": lc, "lp": lp, "pb": pb, "dict_size": dict_size}])
        member = bytes([9, 20, 5, 0, (pb * 5 + lp) * 9 + lc]) + struct.pack("<I", dict_size) + raw
        size = struct.pack("<I", len(data))[:3]
        for mode, prefix in (("marker", b"\x01" + size), ("size", b"\x40" + size)):
            with open(os.path.join(corpus, "seed-%s-%d%d%d-%s" % (name, lc, lp, pb, mode)), "wb") as f:
                f.write(prefix + member)
PY
      ;;
    fuzz_exe_resources)
      # The built stubs, when there are any.
      cp -n "$ROOT"/build/bin/zsfx-stub-*.exe "$corpus"/ 2>/dev/null || true ;;
    fuzz_startup_blocks|fuzz_settings)
      # A self-extractor of ours, read from its text block on (the first
      # 30000 bytes are the stub's, which the target stands in for; its
      # first input byte picks the file name) or from its settings block on.
      local sfx
      sfx=$(sample_sfx)
      if [[ -n $sfx && $name == fuzz_startup_blocks ]]; then
        { printf '\x01'; tail -c +30001 "$sfx"; } >"$corpus/seed-sfx"
      elif [[ -n $sfx ]]; then
        local at
        at=$("$ROOT/build/bin/zsfx" inspect "$sfx" 2>/dev/null | sed -n 's/^settings block: *offset \([0-9]*\),.*/\1/p' || true)
        [[ -z $at ]] || tail -c +$((at + 1)) "$sfx" >"$corpus/seed-sfx"
      fi ;;
  esac
  # An empty corpus still needs one input to start from.
  [[ -n $(ls -A "$corpus") ]] || printf 'seed' >"$corpus/seed-empty"
}

# run SECONDS WHERE TARGET...: corpora and findings under WHERE.
run() {
  local seconds=$1 where=$2 name status=0
  shift 2
  for name in "$@"; do
    local corpus=$where/corpus/$name artifacts=$where/artifacts/$name/
    seed "$name" "$corpus"
    mkdir -p "$artifacts"
    echo "fuzz: running $name for ${seconds}s"
    "$OUT/$name" -max_total_time="$seconds" -print_final_stats=1 -timeout=25 \
      -artifact_prefix="$artifacts" -max_len=200000 -malloc_limit_mb=512 -close_fd_mask=1 "$corpus" >"$where/$name.log" 2>&1 || true
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$where/$name.log" | sed "s/^/fuzz: $name /" || true
    # libFuzzer also exits non-zero when interrupted; a finding leaves a file.
    if compgen -G "$artifacts*" >/dev/null; then
      echo "fuzz: $name found a fault; inputs in $artifacts, log in $where/$name.log" >&2
      status=1
    fi
  done
  return $status
}

targets() {
  local src
  for src in "$ROOT"/tests/fuzz/fuzz_*.cpp; do basename "$src" .cpp; done
}

case ${1:-all} in
  build) build ;;
  seed) shift; for name in "$@"; do seed "$name" "$OUT/corpus/$name"; done ;;
  run) shift; if (($#)); then run "$SECONDS_PER_TARGET" "$OUT" "$@"; else run "$SECONDS_PER_TARGET" "$OUT" $(targets); fi ;;
  # A fresh corpus of the seeds alone, so that the run takes the same time
  # however long the targets have been fuzzed here.
  smoke) build; rm -rf "$OUT/smoke"; run "${FUZZ_SMOKE_SECONDS:-2}" "$OUT/smoke" $(targets) ;;
  all) build; run "$SECONDS_PER_TARGET" "$OUT" $(targets) ;;
  *) echo "usage: $0 [build | run [target...] | smoke]" >&2; exit 2 ;;
esac
