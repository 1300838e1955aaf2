#!/usr/bin/env bash
# Extraction runs started from the main dialog and from the command line:
# what is written, what is shown, and the exit code; the member selection;
# a destination that cannot be made, corrected in the same dialog; the
# failed state after a run that did not succeed.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="UI Extract Test"
run_steps "$TITLE"
DONE=$(lang_text txtExtractDone)
SAMPLE_FILES=$'docs/notes.txt\nreadme.txt'

# The folder the sample archive is made from, to compare bytes with.
sample_zip >/dev/null
EXPECTED=$T/sample-src

# expect_same_files DIR: DIR holds exactly the sample's files, byte for byte.
expect_same_files() {
  expect_eq "$(files_in "$1")" "$SAMPLE_FILES" "files written"
  local f
  for f in $SAMPLE_FILES; do
    CHECKS=$((CHECKS + 1))
    cmp -s "$EXPECTED/$f" "$1/$f" || _rig_fail "$f differs from the archive's"
  done
}

build_sfx "$T/x.exe" --title "$TITLE"

# The main dialog, its message boxes and the progress dialog share the title:
# this step presses 1 in each (Extract first, then OK; a disabled Extract
# during the run is left alone).
PRESS_1=(--on "$TITLE" --press 1 --times 0)

begin_case "Extract writes every member, shows the completion message, exit 0"
run_driver "${PRESS_1[@]}" -- "$T/x.exe" /d "$(to_win "$T/out1")"
expect_message "$TRANSCRIPT" "$TITLE" "$DONE" information
expect_exit_code 0
expect_same_files "$T/out1"
[[ -d $T/out1/docs ]] && CHECKS=$((CHECKS + 1)) || _rig_fail "the folder entry docs/ was not made"

begin_case "Close extracts nothing, exit 1"
run_driver --answer "$TITLE=2" -- "$T/x.exe" /d "$(to_win "$T/out2")"
expect_exit_code 1
expect_no_box "$TRANSCRIPT"
expect_eq "$(files_in "$T/out2")" "" "nothing written"

begin_case "the caption's close box ends with 1"
run_driver --on "$TITLE" --close -- "$T/x.exe" /d "$(to_win "$T/out2")"
expect_exit_code 1

begin_case "/s /d extracts silently, no window, exit 0"
run_driver --timeout 20000 -- "$T/x.exe" /s /d "$(to_win "$T/out3")"
expect_exit_code 0
expect_not_contains "$TRANSCRIPT" "event shown" "no window appears"
expect_same_files "$T/out3"

begin_case "/s makes missing parent folders"
run_driver --timeout 20000 -- "$T/x.exe" /s /d "$(to_win "$T/new/deeper/out4")"
expect_exit_code 0
expect_same_files "$T/new/deeper/out4"

begin_case "/a starts at once but still reports completion"
run_driver "${PRESS_1[@]}" -- "$T/x.exe" /a /d "$(to_win "$T/out5")"
expect_message "$TRANSCRIPT" "$TITLE" "$DONE" information
expect_exit_code 0
expect_same_files "$T/out5"

begin_case "automatic run from the settings, without completion message"
build_sfx "$T/auto.exe" --title "$TITLE" --auto --no-done-message
run_driver --timeout 20000 -- "$T/auto.exe" /d "$(to_win "$T/out6")"
expect_exit_code 0
expect_no_box "$TRANSCRIPT"
expect_not_contains "$TRANSCRIPT" "control id=1007" "the main dialog never shows"
expect_same_files "$T/out6"

begin_case "a destination typed into the dialog"
run_driver --on "$TITLE" --type 101 "$(to_win "$T/typed dest")" --press 1 "${PRESS_1[@]}" -- "$T/x.exe"
expect_exit_code 0
expect_same_files "$T/typed dest"

# ---- the member selection ----------------------------------------------------
build_sfx "$T/sel.exe" --title "$TITLE" --select-members --no-done-message
begin_case "only the picked members are extracted"
# Items sort as docs/, docs/notes.txt, readme.txt: pick readme.txt alone.
run_driver --on "$TITLE" --select 301 2 --press 1 -- "$T/sel.exe" /d "$(to_win "$T/sel1")"
expect_exit_code 0
expect_eq "$(files_in "$T/sel1")" "readme.txt" "files written"
begin_case "picking a folder's file makes its folder"
run_driver --on "$TITLE" --select 301 1 --press 1 -- "$T/sel.exe" /d "$(to_win "$T/sel2")"
expect_exit_code 0
expect_eq "$(files_in "$T/sel2")" "docs/notes.txt" "files written"
begin_case "nothing picked: Extract is unavailable until a member is picked again"
# Each selection changes the dialog's state, which the next step answers:
# the press on the unavailable Extract is refused, then one member is picked.
run_driver --on "$TITLE" --select 301 none --on "$TITLE" --press 1 --on "$TITLE" --select 301 2 \
  --on "$TITLE" --enabled 1 --press 1 -- "$T/sel.exe" /d "$(to_win "$T/sel3")"
expect_contains "$TRANSCRIPT" 'control id=1 kind=button class="Button" text="&Extract" visible=1 enabled=0' \
  "Extract unavailable with nothing picked"
expect_contains "$TRANSCRIPT" "what=press id=1 caption=\"$TITLE\" result=disabled" "the press refused"
expect_exit_code 0
expect_no_message "$TRANSCRIPT"
expect_eq "$(files_in "$T/sel3")" "readme.txt" "files written"
# Two names the same but for letter case: the list box's prefix search
# would answer both members' lookups with whichever of the two items comes
# first, and a picked member behind it was left out. Each member has its own
# item: whichever of the two is picked, that one is written.
mkdir -p "$T/case-src/src"
printf 'upper\n' >"$T/case-src/src/Makefile"
printf 'lower\n' >"$T/case-src/src/makefile"
make_zip "$T/case.zip" "$T/case-src"
build_sfx "$T/case.exe" --title "$TITLE" --zip "$T/case.zip" --select-members --no-done-message
# (Destinations numbered: wine finds a folder whose name differs only in case.)
for pick in 1:Makefile:upper 2:makefile:lower; do
  IFS=: read -r n name content <<<"$pick"
  begin_case "a picked member whose name another has but for case: src/$name"
  run_driver --on "$TITLE" --select-item 301 "src/$name" --press 1 -- "$T/case.exe" /d "$(to_win "$T/case$n")"
  expect_exit_code 0
  expect_eq "$(ls "$T/case$n/src" 2>/dev/null)" "$name" "the file written"
  expect_eq "$(cat "$T/case$n/src/$name" 2>/dev/null)" "$content" "its content"
done
# ---- names Windows would read otherwise -----------------------------------------
begin_case "a device name and a trailing dot are written under their safe names"
mkdir -p "$T/dev-src/docs"
printf 'not a device\r\n' >"$T/dev-src/docs/con.txt"
printf 'trailing dot\r\n' >"$T/dev-src/name."
make_zip "$T/dev.zip" "$T/dev-src"
build_sfx "$T/dev.exe" --title "$TITLE" --zip "$T/dev.zip"
run_driver --timeout 20000 -- "$T/dev.exe" /s /d "$(to_win "$T/dev")"
expect_exit_code 0
expect_eq "$(files_in "$T/dev")" $'docs/con_.txt\nname_' "files written"
CHECKS=$((CHECKS + 1))
cmp -s "$T/dev-src/docs/con.txt" "$T/dev/docs/con_.txt" || _rig_fail "docs/con_.txt differs from docs/con.txt"

# ---- a destination that cannot be made can be corrected ----------------------
begin_case "a destination on a missing drive: the message, then the dialog as it was"
# Extract, OK on the message, then (once the destination can be edited
# again) a destination that can be made and Extract once more.
run_driver --on "$TITLE" --with 1007 --press 1 --on "$TITLE" --without 1007 --press 1 \
  --on "$TITLE" --with 1007 --enabled 101 --type 101 "$(to_win "$T/corrected")" --press 1 \
  --on "$TITLE" --without 1007 --press 1 --times 0 -- "$T/x.exe" /d 'Q:\nowhere'
expect_message "$TRANSCRIPT" "$TITLE" "$(lang_text txtDestinationError)" stop
expect_eq "$(grep -c '  message caption=' <<<"$TRANSCRIPT")" 2 "the destination error and the completion message"
expect_message "$TRANSCRIPT" "$TITLE" "$DONE" information
expect_contains "$TRANSCRIPT" "what=type id=101" "the destination corrected"
expect_exit_code 0
expect_same_files "$T/corrected"

begin_case "a destination longer than the stub takes is refused, not cut"
LONG="$(to_win "$T")\\$(printf 'n%.0s' $(seq 1 300))"
run_driver --on "$TITLE" --with 1007 --type 101 "$LONG" --press 1 --on "$TITLE" --without 1007 --press 1 \
  --on "$TITLE" --with 1007 --enabled 101 --press 2 -- "$T/x.exe"
expect_message "$TRANSCRIPT" "$TITLE" "$(lang_text txtDestinationError)" stop
expect_exit_code 1
expect_eq "$(cd "$T" && ls -d nnn* 2>/dev/null)" "" "no folder made under a cut name"

# ---- a failed run leaves the dialog in its failed state -----------------------
begin_case "failed state after a run that failed"
mkdir -p "$T/crc-src"
printf 'hello from the sample\r\n' >"$T/crc-src/readme.txt"
(cd "$T/crc-src" && zip -q -0 -X "$T/crc.zip" readme.txt)
build_sfx "$T/crc.exe" --title "$TITLE" --zip "$T/crc.zip"
flip_byte "$T/crc.exe" "$(byte_offset "$T/crc.exe" 'hello from the sample')"
# Extract, then OK on the message, then Close in the failed state (where
# Extract is disabled, so pressing 1 there does nothing).
run_driver "${STEPS[@]}" -- "$T/crc.exe" /d "$(to_win "$T/crc-out")"
expect_contains "$TRANSCRIPT" "$(lang_text txtExtractFailed)" "the run's failure message"
state=$(last_window_with "$TRANSCRIPT" "$TITLE" 1007)
expect_control "$state" 301 visible=1 enabled=1
expect_control "$state" 104 visible=1
expect_control "$state" 302 visible=0
for id in 1 101 509 503 502 501 775 100 1007; do expect_control "$state" $id enabled=0; done
for id in 2 103 9; do expect_control "$state" $id enabled=1; done
expect_exit_code 1

finish
