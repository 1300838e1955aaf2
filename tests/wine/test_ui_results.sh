#!/usr/bin/env bash
# One message per run result: broken archives and a missing drive give the
# message that the engine's result code calls for, then the dialog waits in
# its failed state (Close gives exit code 1). The result code of each archive
# is the one `zsfx extract` (the same engine on Linux) reports for it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="UI Results Test"
run_steps "$TITLE"
FAILED=$(lang_text txtExtractFailed)

# The message for an engine result code, as the user is to see it.
message_for() {
  case $1 in
    0) echo "" ;;
    2 | 3 | 9 | 51) echo "$(lang_text txtCannotOpenArchive)\r\n$FAILED" ;;
    4 | 5 | 6 | 7 | 8) echo "$(lang_text txtOutOfMemory)\r\n\r\n$FAILED" ;;
    10) echo "$(lang_text txtInitFailed)\r\n$FAILED" ;;
    50) echo "$(lang_text txtDestinationError)\r\n$FAILED" ;;
    82) echo "$(lang_text txtBadPassword)\r\n$FAILED" ;;
    *) echo "$FAILED" ;;
  esac
}

mkdir -p "$T/src"
printf 'hello from the sample\r\n' >"$T/src/readme.txt"
printf 'the second member\r\n' >"$T/src/second.txt"
# Random text, which zip cannot leave stored when told to use bzip2.
head -c 3000 /dev/urandom | base64 >"$T/src/random.txt"

# ---- how each archive is broken -------------------------------------------
crc_damaged() {  # a stored member with one changed byte
  (cd "$T/src" && zip -q -0 -X "$T/crc.zip" readme.txt second.txt)
  build_sfx "$1" --title "$TITLE" --zip "$T/crc.zip"
  flip_byte "$1" "$(byte_offset "$1" 'hello from the sample')"
}
unsupported_method() {  # bzip2, which the engine does not decode
  (cd "$T/src" && zip -q -Z bzip2 -X "$T/bz.zip" random.txt)
  build_sfx "$1" --title "$TITLE" --zip "$T/bz.zip" --no-archive-check  # zsfx build refuses it otherwise
}
local_name_differs() {  # the directory lists readme.txt, the local header names setup1.exe
  (cd "$T/src" && zip -q -0 -X "$T/names.zip" readme.txt second.txt)
  build_sfx "$1" --title "$TITLE" --zip "$T/names.zip"
  # The first "readme.txt" in the file is the local header's; the directory's follows the data.
  poke "$1" "$(byte_offset "$1" 'readme.txt')" "$(printf 'setup1.exe' | od -An -tx1 | tr -d ' \n')"
}

# name | maker
CASES=(
  "damaged member (CRC)|crc_damaged"
  "unsupported method|unsupported_method"
  "local name differs from the listed one|local_name_differs"
)
for row in "${CASES[@]}"; do
  IFS='|' read -r name maker <<<"$row"
  begin_case "$name"
  "$maker" "$T/case.exe"
  code=$(
    rm -rf "$T/host-out"
    "$ZSFX_BIN_DIR/zsfx" extract "$T/case.exe" -d "$T/host-out" </dev/null 2>/dev/null | sed -n 's/^result \([0-9]*\) .*/\1/p'
  )
  expect_true "$(( code != 0 ))" "zsfx extract reports a failure for $name (got '$code')"
  # Extract, OK on the message, then Close in the failed state.
  run_driver "${STEPS[@]}" -- "$T/case.exe" /d "$(to_win "$T/out-$maker")"
  expect_message "$TRANSCRIPT" "$TITLE" "$(message_for "$code")" stop
  expect_eq "$(grep -c '  message caption=' <<<"$TRANSCRIPT")" 1 "exactly one message"
  expect_control "$(last_window_with "$TRANSCRIPT" "$TITLE" 1007)" 1 enabled=0
  expect_exit_code 1
done

begin_case "what is not listed is not written"
expect_true "$([[ -e $T/out-local_name_differs/setup1.exe || -e $T/out-local_name_differs/readme.txt ]] && echo 0 || echo 1)" \
  "neither the local nor the listed name was written"
expect_eq "$(cat "$T/out-local_name_differs/second.txt" 2>/dev/null)" $'the second member\r' "second.txt"

begin_case "the failed run's list shows what was not extracted"
crc_damaged "$T/crc.exe"
run_driver "${STEPS[@]}" -- "$T/crc.exe" /d "$(to_win "$T/out-list")"
state=$(last_window_with "$TRANSCRIPT" "$TITLE" 1007)
expect_contains "$state" 'text="readme.txt"' "the damaged member is still listed"
expect_not_contains "$state" 'item id=301 index=1' "the good member was removed"
# The list the run changed without drawing is shown, the full list hidden.
expect_control "$state" 301 visible=1
expect_control "$state" 302 visible=0
expect_eq "$(cat "$T/out-list/second.txt" 2>/dev/null)" $'the second member\r' "second.txt"

begin_case "bad password (the question cancelled)"
encrypted_zip "$T/pw.zip" "$T/src" secret readme.txt
build_sfx "$T/pw.exe" --title "$TITLE" --zip "$T/pw.zip"
run_driver "${STEPS[@]}" --on "$(lang_text txtPasswordCaptionFormat | sed 's/%s/readme.txt/')" \
  --press 2 -- "$T/pw.exe" /d "$(to_win "$T/out-pw")"
expect_message "$TRANSCRIPT" "$TITLE" "$(message_for 82)" stop
expect_exit_code 1

begin_case "destination on a missing drive"
run_driver "${STEPS[@]}" -- "$T/pw.exe" /d 'Q:\Setup'
expect_message "$TRANSCRIPT" "$TITLE" "$(lang_text txtDestinationError)" stop
expect_eq "$(grep -c '  message caption=' <<<"$TRANSCRIPT")" 1 "exactly one message"
expect_not_contains "$TRANSCRIPT" "kind=progress" "no progress dialog"
expect_exit_code 1

begin_case "silent run with a missing drive still reports it"
run_driver "${STEPS[@]}" -- "$T/pw.exe" /s /d 'Q:\Setup'
expect_message "$TRANSCRIPT" "$TITLE" "$(lang_text txtDestinationError)" stop
expect_exit_code 1

finish
