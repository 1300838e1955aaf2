# Helpers for the wine tests (tests/wine/test_*.sh); source this file first.
# Usage is documented in tests/wine/README.md. In short:
#
#   source "$(dirname "$0")/lib.sh"
#   build_sfx "$T/a.exe" --zip "$(sample_zip)" --title "Case"   # self-extractor of $STUB
#   run_driver --answer "Error...=1" -- "$T/a.exe" /s            # sets TRANSCRIPT, DRIVER_STATUS
#   expect_message "$TRANSCRIPT" "Error..." "Some text."
#   expect_exit_code 1
#   finish                                                       # summary line, exit status
#
# Environment (ctest sets these): ZSFX_BIN_DIR (zsfx, the stubs, zsfx-probe.exe,
# zsfx-driver.exe), ZSFX_SOURCE_DIR, ZSFX_BUILD_DIR (wine prefix, Xvfb state).
# KEEP_TEST_DIR=1 keeps the per-test temp folder; VERBOSE=1 prints every transcript.
# ZSFX_STUB_ARCH picks the stub the tests build on: x86 (the product, run
# under the emulator, default) or x64 (its twin).

set -uo pipefail

: "${ZSFX_SOURCE_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
: "${ZSFX_BIN_DIR:=$ZSFX_SOURCE_DIR/build/bin}"
: "${ZSFX_BUILD_DIR:=$ZSFX_SOURCE_DIR/build}"
export ZSFX_SOURCE_DIR ZSFX_BIN_DIR ZSFX_BUILD_DIR

TEST_NAME=$(basename "${0%.sh}")
CHECKS=0
FAILURES=0
CASE_NAME=""
TRANSCRIPT=""
DRIVER_STATUS=0

# shellcheck source=../../scripts/wine-env.sh
source "$ZSFX_SOURCE_DIR/scripts/wine-env.sh"

# Ends the test at once; the temp folder is kept (as after a failed check).
_rig_die() {
  echo "$TEST_NAME: $*" >&2
  FAILURES=$((FAILURES + 1))
  exit 1
}

: "${ZSFX_STUB_ARCH:=x86}"
STUB="$ZSFX_BIN_DIR/zsfx-stub-$ZSFX_STUB_ARCH.exe"

for _f in zsfx "zsfx-stub-$ZSFX_STUB_ARCH.exe" zsfx-driver.exe zsfx-probe.exe; do
  [[ -f $ZSFX_BIN_DIR/$_f ]] || _rig_die "missing $ZSFX_BIN_DIR/$_f: build the host, x86 and x64 builds first"
done
unset _f

wine_start || _rig_die "cannot start wine and Xvfb"

# A fresh folder per test run (T), removed at exit unless KEEP_TEST_DIR=1.
T=$(mktemp -d "${TMPDIR:-/tmp}/zsfx-$TEST_NAME.XXXXXX")
# A failed run keeps it, so that its transcripts can be read.
_rig_cleanup() {
  [[ ${KEEP_TEST_DIR:-0} == 1 ]] || ((FAILURES)) || rm -rf "$T"
}
trap _rig_cleanup EXIT

# ---- paths -----------------------------------------------------------------

# Unix path -> Windows path. Wine maps drive Z: to /, so no wine call is needed.
to_win() {
  local p
  p=$(realpath -m -- "$1")
  printf 'Z:%s\n' "${p//\//\\}"
}

# Windows path -> Unix path (Z: directly, other drives through winepath).
to_unix() {
  local p=$1
  if [[ $p == [Zz]:* ]]; then
    p=${p:2}
    printf '%s\n' "${p//\\//}"
  else
    "$WINE" winepath -u "$p" 2>/dev/null | tr -d '\r'
  fi
}

# ---- fixtures --------------------------------------------------------------

# make_zip OUT.zip DIR: a ZIP of DIR's contents (names relative to DIR).
make_zip() {
  local out dir=$2
  out=$(realpath -m -- "$1")
  rm -f "$out"
  (cd "$dir" && zip -q -r -X "$out" .) || _rig_die "zip failed for $dir"
}

# sample_zip: path of a small ZIP (two text files and a folder), made once per test.
sample_zip() {
  if [[ ! -f $T/sample.zip ]]; then
    mkdir -p "$T/sample-src/docs"
    printf 'hello from the sample\r\n' >"$T/sample-src/readme.txt"
    printf 'inside a folder\r\n' >"$T/sample-src/docs/notes.txt"
    make_zip "$T/sample.zip" "$T/sample-src"
  fi
  printf '%s\n' "$T/sample.zip"
}

# build_sfx OUT.exe [zsfx build options...]: a self-extractor of $STUB. Options
# are passed on (--zip defaults to sample_zip); zsfx's output goes to
# $T/build.log, and is shown when the build fails.
build_sfx() {
  local out=$1
  shift
  local args=("$@") has_zip=0 a
  for a in "${args[@]}"; do [[ $a == --zip ]] && has_zip=1; done
  ((has_zip)) || args+=(--zip "$(sample_zip)")
  if ! "$ZSFX_BIN_DIR/zsfx" build --arch "$ZSFX_STUB_ARCH" --stub "$STUB" -o "$out" "${args[@]}" \
    >>"$T/build.log" 2>&1; then
    tail -n 5 "$T/build.log" >&2
    _rig_die "zsfx build failed: ${args[*]}"
  fi
}

# byte_offset FILE TEXT: the offset of the first occurrence of TEXT (may hold
# \xHH escapes as understood by printf) in FILE, or nothing.
byte_offset() {
  local needle
  needle=$(printf '%b' "$2"; printf x)
  needle=${needle%x}
  LC_ALL=C grep -obUaF -m1 -- "$needle" "$1" | head -n1 | cut -d: -f1
}

# byte_at FILE OFFSET: the byte at OFFSET as a number.
byte_at() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' \n'; }

# flip_byte FILE OFFSET: change one byte (exclusive OR with 0x01).
flip_byte() { poke "$1" "$2" "$(printf '%02x' $(($(byte_at "$1" "$2") ^ 1)))"; }

# u16_at FILE OFFSET: the little-endian 16-bit value at OFFSET.
u16_at() { echo $(($(byte_at "$1" "$2") | $(byte_at "$1" $(($2 + 1))) << 8)); }

# poke FILE OFFSET HEXBYTES: overwrite bytes at OFFSET ("4142" writes "AB").
poke() {
  local escaped
  escaped=$(sed 's/../\\x&/g' <<<"$3")
  printf "$escaped" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# text_block_offset FILE / settings_block_offset FILE: where the builder put
# the two blocks (found by their signatures, see docs/format.md).
text_block_offset() { byte_offset "$1" 'ZvTB\x1a'; }
settings_block_offset() { byte_offset "$1" 'ZvS\x1a'; }

# lang_text NAME [LANGFILE]: a slot's text from a language file, in the form
# the transcripts show it (line breaks as \r\n).
lang_text() {
  local file=${2:-$ZSFX_SOURCE_DIR/lang/english.txt} line
  line=$(grep -m1 -E "^$1[[:space:]]*=" "$file") || _rig_die "no slot $1 in $file"
  line=${line#*=}
  line=${line#"${line%%[![:space:]]*}"}
  line=${line%"${line##*[![:space:]]}"}
  # One escape at a time, so that "\\n" stays a backslash and an "n".
  local out="" i c
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $c == '\' ]]; then
      i=$((i + 1))
      case ${line:i:1} in
        n) out+='\r\n' ;;
        t) out+='\t' ;;
        s) out+=' ' ;;
        *) out+='\\' ;;
      esac
    else
      out+=$c
    fi
  done
  printf '%s\n' "$out"
}

# ---- running ---------------------------------------------------------------

# run_driver [driver options and steps] [--] PROGRAM [TAIL...]
# Runs zsfx-driver.exe; sets TRANSCRIPT (its whole output) and DRIVER_STATUS
# (0 ran to the end, 2 timeout, 3 start failed, 4 usage). Each transcript is
# also kept as $T/transcript-N.txt.
RUN_COUNT=0
run_driver() {
  RUN_COUNT=$((RUN_COUNT + 1))
  local attempt
  for attempt in 1 2 3; do
    TRANSCRIPT=$("$WINE" "$ZSFX_BIN_DIR/zsfx-driver.exe" "$@" 2>"$T/driver-$RUN_COUNT.err")
    DRIVER_STATUS=$?
    # Nothing written and a status the driver never gives: wine did not
    # start the driver at all (seen on a loaded machine), so nothing ran yet
    # and it is tried again.
    [[ -z $TRANSCRIPT && $DRIVER_STATUS != [0234] ]] || break
    echo "run_driver: wine did not start the driver (status $DRIVER_STATUS), attempt $attempt" >&2
    sleep 1
  done
  printf '%s\n' "$TRANSCRIPT" >"$T/transcript-$RUN_COUNT.txt"
  if [[ ${VERBOSE:-0} == 1 ]]; then
    echo "---- transcript $RUN_COUNT ($CASE_NAME): driver status $DRIVER_STATUS"
    printf '%s\n' "$TRANSCRIPT"
  fi
  return 0
}

# probe ARGS...: runs zsfx-probe.exe, prints its output, returns its status.
probe() { "$WINE" "$ZSFX_BIN_DIR/zsfx-probe.exe" "$@"; }

# to_png IN.bmp OUT.png: converts a picture saved by `--shots` or `probe shot`.
to_png() { convert "$1" "$2" || _rig_die "cannot convert $1"; }

# ---- checks ----------------------------------------------------------------

# begin_case NAME: names the checks that follow in failure reports.
begin_case() { CASE_NAME=$1; }

_rig_fail() {
  FAILURES=$((FAILURES + 1))
  echo "FAIL [$TEST_NAME${CASE_NAME:+ / $CASE_NAME}] $1"
  shift
  local l
  for l in "$@"; do printf '    %s\n' "$l"; done
}

# Shows the text a check looked at, once per text (several checks of one
# transcript print it once).
_RIG_LAST_SHOWN=""
_rig_show_text() {
  [[ $1 == "$_RIG_LAST_SHOWN" ]] && { echo "    (in the text shown above)"; return; }
  _RIG_LAST_SHOWN=$1
  echo "    ---- in:"
  printf '%s\n' "$1" | sed 's/^/    | /'
}

# expect_contains TEXT NEEDLE [WHAT]: NEEDLE occurs in TEXT (fixed string).
expect_contains() {
  CHECKS=$((CHECKS + 1))
  if ! grep -qF -- "$2" <<<"$1"; then
    _rig_fail "${3:-expected text not found}" "expected: $2"
    _rig_show_text "$1"
  fi
}

# expect_not_contains TEXT NEEDLE [WHAT]: NEEDLE does not occur in TEXT.
expect_not_contains() {
  CHECKS=$((CHECKS + 1))
  if grep -qF -- "$2" <<<"$1"; then
    _rig_fail "${3:-unexpected text found}" "not expected: $2"
    _rig_show_text "$1"
  fi
}

# expect_eq ACTUAL EXPECTED [WHAT]
expect_eq() {
  CHECKS=$((CHECKS + 1))
  [[ $1 == "$2" ]] || _rig_fail "${3:-values differ}" "expected: $2" "actual:   $1"
}

# expect_message TEXT CAPTION BODY [ICON]: a message box with exactly this
# caption and text (and icon: stop, question, warning, information, none) was
# recorded (the driver's "message" line; escapes as in the dump).
expect_message() {
  local line="  message caption=\"$2\" text=\"$3\""
  [[ -n ${4:-} ]] && line+=" icon=$4"
  expect_contains "$1" "$line" "message box missing"
}

# expect_no_message TEXT: no message box at all was recorded.
expect_no_message() {
  expect_not_contains "$1" "  message caption=" "no message box expected"
}

# expect_exit_code N [TEXT]: the run ended by itself with exit code N.
expect_exit_code() {
  local text=${2:-$TRANSCRIPT} actual
  CHECKS=$((CHECKS + 1))
  actual=$(grep -E '^exit-code ' <<<"$text" | tail -n1)
  actual=${actual#exit-code }
  if [[ $actual != "$1" ]]; then
    _rig_fail "exit code differs" "expected: $1" "actual:   ${actual:-<no exit-code line>} (driver status $DRIVER_STATUS)"
    _rig_show_text "$text"
  fi
}

# count_events TEXT KIND: how many "event KIND" records TEXT holds.
count_events() { grep -c -E "^event $2 " <<<"$1"; }

# finish: one summary line; exit status 1 when any check failed.
finish() {
  if ((FAILURES)); then
    echo "$TEST_NAME: FAILED $FAILURES of $CHECKS checks (temp folder: $T)"
    exit 1
  fi
  echo "$TEST_NAME: passed ($CHECKS checks)"
  exit 0
}
