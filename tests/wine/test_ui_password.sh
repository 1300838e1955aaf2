#!/usr/bin/env bash
# The password question for encrypted members: its texts, a wrong then a
# right password, Skip, Cancel, the limit of three questions, and /p.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="UI Password Test"
FORMAT=$(lang_text txtPasswordCaptionFormat)
ASK_README=${FORMAT/\%s/readme.txt}
ASK_NOTES=${FORMAT/\%s/docs\/notes.txt}
BAD_PASSWORD="$(lang_text txtBadPassword)\r\n$(lang_text txtExtractFailed)"
# A run where some members were skipped for their password but others were
# extracted ends with a warning, not with the bad-password result.
SOME_SKIPPED=$(lang_text txtExtractFailed)

mkdir -p "$T/src/docs"
printf 'hello from the sample\r\n' >"$T/src/readme.txt"
printf 'inside a folder\r\n' >"$T/src/docs/notes.txt"
# Directory order: readme.txt first, then docs/notes.txt.
encrypted_zip "$T/pw.zip" "$T/src" secret readme.txt docs/notes.txt
build_sfx "$T/pw.exe" --title "$TITLE" --zip "$T/pw.zip" --no-done-message

# Extract in the main dialog; after a failure, OK on the message and Close.
run_steps "$TITLE"
START=("${STEPS[@]}")
count_questions() { grep -c "^event shown .*caption=\"${FORMAT%%\%s*}" <<<"$TRANSCRIPT"; }

begin_case "wrong, then right: the right password opens every member"
run_driver "${START[@]}" --on "$ASK_README" --type 101 wrong --press 1 \
  --on "$ASK_README" --type 101 secret --press 1 -- "$T/pw.exe" /d "$(to_win "$T/a")"
question=$(window_with "$TRANSCRIPT" "$ASK_README" 102)
expect_control "$question" 101 kind=edit visible=1
expect_control "$question" 1 "text=\"$(lang_text txtOkButton)\""
expect_control "$question" 2 "text=\"$(lang_text txtCancelButton)\""
expect_control "$question" 102 "text=\"$(lang_text txtSkipButton)\""
expect_eq "$(count_questions)" 2 "questions asked"
expect_no_box "$TRANSCRIPT"
expect_exit_code 0
expect_eq "$(files_in "$T/a")" $'docs/notes.txt\nreadme.txt' "files written"

begin_case "/p gives the password: no question"
run_driver --timeout 20000 -- "$T/pw.exe" /s /p secret /d "$(to_win "$T/p")"
expect_eq "$(count_questions)" 0 "questions asked"
expect_exit_code 0
expect_eq "$(files_in "$T/p")" $'docs/notes.txt\nreadme.txt' "files written"

begin_case "Skip gives up one member; the next is asked for"
run_driver "${START[@]}" --on "$ASK_README" --press 102 --on "$ASK_NOTES" --type 101 secret --press 1 -- \
  "$T/pw.exe" /d "$(to_win "$T/s")"
expect_eq "$(count_questions)" 2 "questions asked"
expect_eq "$(files_in "$T/s")" "docs/notes.txt" "files written"
expect_message "$TRANSCRIPT" "$TITLE" "$SOME_SKIPPED" stop
expect_contains "$(last_window_with "$TRANSCRIPT" "$TITLE" 1007)" 'text="readme.txt"' "readme.txt still listed"
expect_exit_code 1

begin_case "Cancel stops asking for the rest of the run (nothing opened: bad password)"
run_driver "${START[@]}" --on "$ASK_README" --press 2 --on "${FORMAT%%\%s*}*" --press 102 --times 0 -- \
  "$T/pw.exe" /d "$(to_win "$T/c")"
expect_eq "$(count_questions)" 1 "questions asked"
expect_eq "$(files_in "$T/c")" "" "files written"
expect_message "$TRANSCRIPT" "$TITLE" "$BAD_PASSWORD" stop
expect_exit_code 1

begin_case "three wrong answers give the member up"
run_driver "${START[@]}" --on "$ASK_README" --type 101 no --press 1 --times 3 \
  --on "$ASK_NOTES" --type 101 secret --press 1 -- "$T/pw.exe" /d "$(to_win "$T/w")"
expect_eq "$(grep -c "^event shown .*caption=\"$ASK_README\"" <<<"$TRANSCRIPT")" 3 "questions for readme.txt"
expect_eq "$(files_in "$T/w")" "docs/notes.txt" "files written"
expect_message "$TRANSCRIPT" "$TITLE" "$SOME_SKIPPED" stop
expect_exit_code 1

finish
