#!/usr/bin/env bash
# The Browse button: the shell's folder browser in our words, started at the
# destination with the abbreviated path in its status line, the added
# new-folder button and its dialog "DLGNEW", and what each ending puts into
# the destination edit; a new folder is made by the extraction.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="UI Browse Test"
NEW_CAPTION=$(lang_text txtNewFolderCaption)
# On drive C: of the prefix: wine's browser finds no folder by its path on
# its drive Z:, the Unix root.
BASE="$WINEPREFIX/drive_c/zsfx-browse.$$/base"
BASE_WIN="C:\\zsfx-browse.$$\\base"
mkdir -p "$BASE"
# A run that stopped half-way leaves no window behind: the browser and the
# new-folder dialog are closed before the main dialog.
stop_leftovers() {
  local h
  for h in $(probe list 2>/dev/null | grep -F -e "caption=\"$NEW_CAPTION\"" -e "caption=\"$TITLE\"" |
    grep -v ' owner=0x0 ' | hwnds) $(probe list 2>/dev/null | grep -F "caption=\"$TITLE\"" | hwnds); do
    probe close --hwnd "$h" >/dev/null 2>&1
  done
  rm -rf "$WINEPREFIX/drive_c/zsfx-browse.$$"
  _rig_cleanup
}
trap stop_leftovers EXIT
build_sfx "$T/b.exe" --title "$TITLE" --no-done-message

hwnds() { sed -n 's/^window hwnd=\(0x[0-9A-Fa-f]*\) .*/\1/p'; }
hwnd_of() { hwnds | head -1; }

# Starts the self-extractor with the destination BASE and sets MAIN.
start_sfx() {
  "$WINE" "$T/b.exe" /d "$BASE_WIN" >/dev/null 2>&1 &
  SFX_PID=$!
  MAIN=$(probe find --caption "$TITLE" --timeout 60000 2>/dev/null | hwnd_of)
  [[ -n $MAIN ]] || _rig_die "the main dialog did not appear"
}

# Presses Browse and sets BROWSER and BROWSER_DUMP once its status line
# shows the selection. Wine's shell finds a folder made since it last
# looked at its parent only on a second look: a browser that shows no
# selection is cancelled and opened once more.
open_browser() {
  local attempt i
  for attempt in 1 2; do
    probe press --hwnd "$MAIN" 775 >/dev/null 2>&1 || _rig_die "cannot press Browse"
    BROWSER=""
    BROWSER_DUMP=""
    for i in $(seq 1 20); do
      BROWSER=$(probe list 2>/dev/null | grep -F "caption=\"$TITLE\"" | grep -v "hwnd=$MAIN " | hwnd_of)
      if [[ -n $BROWSER ]]; then
        BROWSER_DUMP=$(probe dump --hwnd "$BROWSER" 2>/dev/null)
        grep -q 'control id=14147 .*text="[^"]' <<<"$BROWSER_DUMP" && return
      fi
      sleep 0.2
    done
    [[ -n $BROWSER ]] && probe press --hwnd "$BROWSER" 2 >/dev/null 2>&1
    sleep 1
  done
  _rig_die "the browser did not appear with a selection: ${BROWSER_DUMP:-no window}"
}

# Opens the browser and, through its new-folder button, "DLGNEW".
open_new_folder_dialog() {
  open_browser
  probe press --hwnd "$BROWSER" 220 >/dev/null
  probe find --caption "$NEW_CAPTION" --timeout 30000 >/dev/null 2>&1 || _rig_fail "no new-folder dialog"
}

# The destination edit of the main dialog, once the dialog is usable again.
edit_text() {
  local i dump
  for i in $(seq 1 40); do
    dump=$(probe dump --hwnd "$MAIN" 2>/dev/null)
    if grep -q '^window .* enabled=1 ' <<<"$dump"; then
      control_line "$dump" 101 | sed -n 's/.* text="\([^"]*\)".*/\1/p'
      return
    fi
    sleep 0.2
  done
}

close_sfx() {
  probe press --hwnd "$MAIN" 2 >/dev/null 2>&1
  wait "$SFX_PID"
}

begin_case "the browser starts at the destination, in our words"
start_sfx
open_browser
expect_contains "$BROWSER_DUMP" "caption=\"$TITLE\"" "the browser's caption"
expect_control "$BROWSER_DUMP" 1 "text=\"$(lang_text txtOkButton)\"" enabled=1
expect_control "$BROWSER_DUMP" 2 "text=\"$(lang_text txtCancelButton)\""
expect_control "$BROWSER_DUMP" 220 "text=\"$(lang_text txtNewFolderButton)\"" kind=button enabled=1
expect_contains "$BROWSER_DUMP" "text=\"$(lang_text txtBrowseInstruction)\"" "the instruction"
# The status line: the selected folder with a backslash, abbreviated (the
# folders between the first and the last two cut to three letters).
expect_contains "$(control_line "$BROWSER_DUMP" 14147)" '\\base\\"' "the status line"
expect_true "$(($(rect_of "$BROWSER_DUMP" 220 | cut -d, -f1) < $(rect_of "$BROWSER_DUMP" 1 | cut -d, -f1)))" \
  "the new-folder button left of OK"

begin_case "Cancel leaves the destination as it was"
probe press --hwnd "$BROWSER" 2 >/dev/null
expect_eq "$(edit_text)" "${BASE_WIN//\\/\\\\}" "destination"

begin_case "OK on an existing folder: the shell's path, without a backslash"
open_browser
probe press --hwnd "$BROWSER" 1 >/dev/null
expect_eq "$(edit_text)" "${BASE_WIN//\\/\\\\}" "destination"

begin_case "Cancel in the new-folder dialog leaves the destination as it was"
open_new_folder_dialog
probe press --caption "$NEW_CAPTION" 2 >/dev/null
expect_eq "$(edit_text)" "${BASE_WIN//\\/\\\\}" "destination"

begin_case "the new-folder dialog names a folder inside the selected one"
open_new_folder_dialog
DIALOG=$(probe dump --caption "$NEW_CAPTION" 2>/dev/null)
expect_control "$DIALOG" 101 "text=\"$(lang_text txtCurrentFolderLabel)\""
expect_control "$DIALOG" 3001 "text=\"${BASE_WIN//\\/\\\\}\\\\\""
expect_control "$DIALOG" 102 "text=\"$(lang_text txtNewFolderNameLabel)\""
expect_control "$DIALOG" 3002 kind=edit
expect_control "$DIALOG" 1 "text=\"$(lang_text txtOkButton)\""
expect_control "$DIALOG" 2 "text=\"$(lang_text txtCancelButton)\""
probe type --caption "$NEW_CAPTION" 3002 "New Sub" >/dev/null
probe press --caption "$NEW_CAPTION" 1 >/dev/null
expect_eq "$(edit_text)" "${BASE_WIN//\\/\\\\}\\\\New Sub\\\\" "destination"

begin_case "the extraction makes the new folder"
CHECKS=$((CHECKS + 1))
[[ ! -e $BASE/New\ Sub ]] || _rig_fail "the folder was made before the extraction"
probe press --hwnd "$MAIN" 1 >/dev/null
wait "$SFX_PID"
expect_eq "$?" 0 "exit code"
expect_eq "$(files_in "$BASE/New Sub")" $'docs/notes.txt\nreadme.txt' "files written"

begin_case "New Folder naming a folder that exists: the files go into that folder"
mkdir -p "$BASE/Existing"
start_sfx
open_new_folder_dialog
probe type --caption "$NEW_CAPTION" 3002 "Existing" >/dev/null
probe press --caption "$NEW_CAPTION" 1 >/dev/null
expect_eq "$(edit_text)" "${BASE_WIN//\\/\\\\}\\\\Existing\\\\" "destination"
probe press --hwnd "$MAIN" 1 >/dev/null
wait "$SFX_PID"
expect_eq "$?" 0 "exit code"
expect_eq "$(files_in "$BASE/Existing")" $'docs/notes.txt\nreadme.txt' "files written"

begin_case "a typed full path of a folder that exists: the files go into that folder"
mkdir -p "$BASE/Typed/Deep"
start_sfx
open_new_folder_dialog
TYPED="$BASE_WIN\\Typed\\Deep"
probe type --caption "$NEW_CAPTION" 3002 "$TYPED" >/dev/null
probe press --caption "$NEW_CAPTION" 1 >/dev/null
EXPECTED="$TYPED\\"
expect_eq "$(edit_text)" "${EXPECTED//\\/\\\\}" "destination"
probe press --hwnd "$MAIN" 1 >/dev/null
wait "$SFX_PID"
expect_eq "$?" 0 "exit code"
expect_eq "$(files_in "$BASE/Typed/Deep")" $'docs/notes.txt\nreadme.txt' "files written"

begin_case "a typed path that holds the selected folder replaces it"
start_sfx
open_new_folder_dialog
TYPED="${BASE_WIN^^}\\Deep\\Er"
probe type --caption "$NEW_CAPTION" 3002 "$TYPED" >/dev/null
probe press --caption "$NEW_CAPTION" 1 >/dev/null
EXPECTED="$TYPED\\"
expect_eq "$(edit_text)" "${EXPECTED//\\/\\\\}" "destination"
close_sfx

finish
