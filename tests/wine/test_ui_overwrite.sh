#!/usr/bin/env bash
# The overwrite question inside the progress dialog (Yes, No, for all, the
# close box), Cancel during a run with its clean-up, and the system-menu
# About during a run.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="UI Overwrite Test"
SUFFIX=$(lang_text txtFileExistsCaptionSuffix)
QUESTION=$(lang_text txtFileExistsQuestion)

build_sfx "$T/x.exe" --title "$TITLE" --overwrite-choice --no-done-message

# fresh_dest NAME: a destination holding an old readme.txt and docs/notes.txt.
fresh_dest() {
  rm -rf "${T:?}/$1"
  mkdir -p "$T/$1/docs"
  printf 'old readme' >"$T/$1/readme.txt"
  printf 'old notes' >"$T/$1/docs/notes.txt"
}
content() { cat "$T/$1" 2>/dev/null; }
NEW_README=$'hello from the sample\r'
NEW_NOTES=$'inside a folder\r'

# The question's caption names the file; the members' order in the archive
# is zip's, so answers for all go to whichever question comes first.
NOTES_Q="notes.txt$SUFFIX"
README_Q="readme.txt$SUFFIX"

begin_case "the question's texts"
fresh_dest q
# A destination relative to the working folder keeps the shown path short
# (long ones are abbreviated; the host tests cover that).
run_driver --cwd "$(to_win "$T")" --answer "$TITLE=1" --on "$NOTES_Q" --press 7 --on "$README_Q" --press 7 -- \
  "$T/x.exe" /d q
question=$(window_with "$TRANSCRIPT" "$NOTES_Q" 6)
expect_control "$question" 103 "text=\"$QUESTION\"" visible=1
expect_control "$question" 101 'text="q\\docs\\notes.txt"' visible=1
expect_control "$question" 6 "text=\"$(lang_text txtYesButton)\"" visible=1
expect_control "$question" 7 "text=\"$(lang_text txtNoButton)\"" visible=1
expect_control "$question" 401 "text=\"$(lang_text txtApplyToAllCheck)\"" visible=1 checked=0
expect_control "$question" 2 visible=0
expect_control "$question" 102 visible=0
expect_exit_code 0

# answers to notes.txt, then readme.txt | expected notes | expected readme | questions asked
CASES=(
  "yes yes|$NEW_NOTES|$NEW_README|2"
  "no no|old notes|old readme|2"
  "yes no|$NEW_NOTES|old readme|2"
  "yes-all|$NEW_NOTES|$NEW_README|1"
  "no-all|old notes|old readme|1"
  "close yes|old notes|$NEW_README|2"
)
for row in "${CASES[@]}"; do
  IFS='|' read -r answers want_notes want_readme asked <<<"$row"
  begin_case "overwrite answers: $answers"
  fresh_dest o
  steps=()
  captions=("$NOTES_Q" "$README_Q")
  n=0
  for a in $answers; do
    case $a in
      yes) steps+=(--on "${captions[n]}" --press 6) ;;
      no) steps+=(--on "${captions[n]}" --press 7) ;;
      yes-all) steps+=(--on "*$SUFFIX" --check 401 1 --press 6) ;;
      no-all) steps+=(--on "*$SUFFIX" --check 401 1 --press 7) ;;
      close) steps+=(--on "${captions[n]}" --close) ;;
    esac
    n=$((n + 1))
  done
  run_driver --answer "$TITLE=1" "${steps[@]}" -- "$T/x.exe" /d "$(to_win "$T/o")"
  expect_eq "$(content o/docs/notes.txt)" "$want_notes" "docs/notes.txt"
  expect_eq "$(content o/readme.txt)" "$want_readme" "readme.txt"
  expect_eq "$(grep -cE '^event (shown|changed) .*'"$SUFFIX"'"$' <<<"$TRANSCRIPT")" "$asked" "questions asked"
  expect_exit_code 0
done

begin_case "the question comes even with the progress dialog hidden"
build_sfx "$T/np.exe" --title "$TITLE" --no-progress --no-done-message
fresh_dest h
run_driver --answer "$TITLE=1" --on "$NOTES_Q" --press 6 --on "$README_Q" --press 6 -- "$T/np.exe" /d "$(to_win "$T/h")"
expect_contains "$TRANSCRIPT" "caption=\"$NOTES_Q\""
expect_eq "$(content h/readme.txt)" "$NEW_README" "readme.txt"
expect_exit_code 0

begin_case "skip and replace without asking"
fresh_dest s
run_driver --timeout 20000 -- "$T/x.exe" /a /n /d "$(to_win "$T/s")"
expect_eq "$(content s/readme.txt)" "old readme" "/n keeps readme.txt"
expect_not_contains "$TRANSCRIPT" "$SUFFIX" "no question"
run_driver --timeout 20000 -- "$T/x.exe" /s /d "$(to_win "$T/s")"
expect_eq "$(content s/readme.txt)" "$NEW_README" "/s replaces readme.txt"
expect_not_contains "$TRANSCRIPT" "$SUFFIX" "no question"

# ---- long runs: Cancel, and About from the system menu ----------------------
# Long members keep the progress dialog up for a while, however quickly the
# stub works; a small member comes first.
printf 'small\r\n' >"$T/a-first.txt"
(cd "$T" && zip -q -X big.zip a-first.txt) || _rig_die "zip failed"
add_long_run "$T/big.zip" sub
build_sfx "$T/big.exe" --title "$TITLE" --zip "$T/big.zip" --no-done-message

begin_case "Cancel during a run removes what it wrote"
run_driver --timeout 300000 --layout-settle 200 --answer "$TITLE=1" --on "$TITLE" --with 401 --press 2 -- "$T/big.exe" /d "$(to_win "$T/cancel/made")"
expect_contains "$TRANSCRIPT" "kind=progress" "the progress dialog was shown"
expect_contains "$TRANSCRIPT" "what=press id=2 caption=\"$TITLE\" result=ok"
expect_no_box "$TRANSCRIPT"
expect_exit_code 1
expect_eq "$(files_in "$T/cancel")" "" "no file left"
CHECKS=$((CHECKS + 1))
[[ ! -e $T/cancel/made ]] || _rig_fail "the folders the run made are still there"

begin_case "system-menu About during a run leaves the run intact"
ABOUT=$(lang_text txtAboutCaption)
run_driver --timeout 300000 --layout-settle 200 --answer "$TITLE=1" --on "$TITLE" --syscommand 220 --answer "$ABOUT=1" -- \
  "$T/big.exe" /d "$(to_win "$T/about")"
expect_contains "$TRANSCRIPT" "caption=\"$ABOUT\""
expect_exit_code 0
expect_eq "$(stat -c %s "$T/about/sub/$(printf 'f%03d.bin' $((LONG_RUN_MEMBERS - 1)))" 2>/dev/null)" "$LONG_RUN_MEMBER_BYTES" "the last member is whole"
expect_eq "$(files_in "$T/about" | wc -l)" $((LONG_RUN_MEMBERS + 1)) "files written"

finish
