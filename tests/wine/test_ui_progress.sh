#!/usr/bin/env bash
# What the progress dialog shows where a run stands still: the bar and the
# name line are repainted only now and then while the data flows, and must
# show everything reported so far when a question stops the run. And Cancel,
# seen by the run's looks at its messages every few milliseconds, still
# stops a long run.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="UI Progress Test"
SUFFIX=$(lang_text txtFileExistsCaptionSuffix)
ASK_SECRET=$(lang_text txtPasswordCaptionFormat)
ASK_SECRET=${ASK_SECRET/\%s/secret.bin}

# Forty-eight 64-byte files d/f01.txt .. d/f48.txt (3,072 bytes), written in
# quick succession: most of them fall between two repaints.
mkdir -p "$T/src/d"
SMALL=""
for i in $(seq -w 1 48); do
  printf 'file %s of the progress test, sixty-four bytes in all.........\r\n' "$i" >"$T/src/d/f$i.txt"
  SMALL+=" d/f$i.txt"
done
[[ $(stat -c %s "$T/src/d/f48.txt") == 64 ]] || _rig_die "the small files are not 64 bytes long"

# expect_progress_at DUMP POS NAME: the progress dialog (the window in DUMP
# holding a progress bar) shows the bar 102 at POS of 50000 and NAME in its
# name line 101.
expect_progress_at() {
  local dialog
  dialog=$(awk '/^window / { block = $0 "\n"; next }
                /^end / { if (block ~ /kind=progress/) printf "%s", block; next }
                { block = block $0 "\n" }' <<<"$1")
  expect_contains "$dialog" "progress id=102 pos=$2 min=0 max=50000" "the bar"
  [[ -z $3 ]] || expect_control "$dialog" 101 "text=\"$3\""
}

# run_to_question EXE CAPTION DIALOG ARGS...: starts EXE with ARGS in $T
# (a relative destination keeps the name line unabbreviated) under the
# driver, which only records and ends the run should it hang; once the
# question window CAPTION is up, sets DUMP to the dump of the windows whose
# caption is DIALOG (the progress dialog's, which the question may have
# changed).
run_to_question() {
  local exe=$1 caption=$2 dialog=$3
  shift 3
  RUN_LOG=$T/run-$RANDOM.txt
  "$WINE" "$ZSFX_BIN_DIR/zsfx-driver.exe" --timeout 180000 --cwd "$(to_win "$T")" -- "$exe" "$@" >"$RUN_LOG" 2>&1 &
  RUN_PID=$!
  DUMP=""
  if probe find --caption "$caption" --timeout 120000 >/dev/null; then
    DUMP=$(probe dump --caption "$dialog")
  else
    CHECKS=$((CHECKS + 1))
    _rig_fail "the question \"$caption\" did not come"
  fi
}

# finish_run CODE: waits for the run started by run_to_question; it ended by
# itself with exit code CODE.
finish_run() {
  wait "$RUN_PID"
  expect_contains "$(cat "$RUN_LOG")" "exit-code $1" "the run's end"
}

begin_case "the overwrite question after the last data finds the bar full"
# The last member is empty and exists already: when it is asked about, every
# byte of the run has been reported.
: >"$T/src/zz-last.txt"
(cd "$T/src" && zip -q -X "$T/last.zip" $SMALL zz-last.txt) || _rig_die "zip failed"
build_sfx "$T/last.exe" --title "$TITLE" --zip "$T/last.zip" --no-done-message
mkdir -p "$T/out1"
: >"$T/out1/zz-last.txt"
run_to_question "$T/last.exe" "zz-last.txt$SUFFIX" "zz-last.txt$SUFFIX" /a /d out1
expect_progress_at "$DUMP" 50000 "out1\\\\zz-last.txt"
probe press --caption "zz-last.txt$SUFFIX" 6 >/dev/null
finish_run 0
expect_eq "$(files_in "$T/out1" | wc -l)" 49 "files written"

begin_case "the password question finds the bar and the name line where the last data left them"
# 3,072 bytes written and a 1,024-byte encrypted member last: the bar stands
# at three quarters, the name line shows the last file written.
head -c 1024 /dev/zero | tr '\0' 's' >"$T/src/secret.bin"
PLAIN_FIRST=$SMALL encrypted_zip "$T/pw.zip" "$T/src" secret secret.bin
build_sfx "$T/pw.exe" --title "$TITLE" --zip "$T/pw.zip" --no-done-message
# (A destination of fewer than three characters would not be made.)
run_to_question "$T/pw.exe" "$ASK_SECRET" "$TITLE" /a /d out2
expect_progress_at "$DUMP" 37500 "out2\\\\d\\\\f48.txt"
probe type --caption "$ASK_SECRET" 101 secret >/dev/null
probe press --caption "$ASK_SECRET" 1 >/dev/null
finish_run 0
expect_eq "$(files_in "$T/out2" | wc -l)" 49 "files written"
CHECKS=$((CHECKS + 1))
cmp -s "$T/src/secret.bin" "$T/out2/secret.bin" || _rig_fail "secret.bin differs from the archive's"

begin_case "Cancel during a long run stops it and removes what it wrote"
# The run's looks at its messages see Cancel (401: the progress dialog's
# own check box; the main dialog has no such control).
add_long_run "$T/many.zip" d
build_sfx "$T/many.exe" --title "$TITLE" --zip "$T/many.zip" --no-done-message
run_driver --timeout 300000 --layout-settle 200 --answer "$TITLE=1" --on "$TITLE" --with 401 --press 2 -- "$T/many.exe" /d "$(to_win "$T/cancel/made")"
expect_contains "$TRANSCRIPT" "what=press id=2 caption=\"$TITLE\" result=ok"
expect_no_box "$TRANSCRIPT"
expect_exit_code 1
expect_taken_back "$T/cancel" made

finish
