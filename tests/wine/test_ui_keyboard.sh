#!/usr/bin/env bash
# The dialogs without a mouse: keys typed on the display (xdotool), as a
# user types them. The main dialog extracts on Enter; the overwrite question
# inside the progress dialog moves its focus with Tab, presses the focused
# button with Space, the default one with Enter and a button by its
# mnemonic, and Escape answers No for that file, leaving the run's Cancel as
# it was; Escape cancels the progress dialog's run, which is then taken
# back. Tab reaches the author's link, which Enter opens. Nothing here is
# pressed through the window system but the Close of the link's case.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

command -v xdotool >/dev/null || _rig_die "xdotool is missing (scripts/setup.sh installs it)"

TITLE="UI Keyboard Test"
SUFFIX=$(lang_text txtFileExistsCaptionSuffix)
NEW_README=$'hello from the sample\r'
NEW_NOTES=$'inside a folder\r'

build_sfx "$T/x.exe" --title "$TITLE" --no-done-message

# fresh_dest NAME: a destination holding an old readme.txt and docs/notes.txt.
fresh_dest() {
  rm -rf "${T:?}/$1"
  mkdir -p "$T/$1/docs"
  printf 'old readme.txt' >"$T/$1/readme.txt"
  printf 'old notes.txt' >"$T/$1/docs/notes.txt"
}
content() { cat "$T/$1" 2>/dev/null; }
new_content() { [[ $1 == readme.txt ]] && echo "$NEW_README" || echo "$NEW_NOTES"; }

# start_sfx ARGS...: the self-extractor in the background (SFX_PID), once
# its main dialog is shown.
start_sfx() {
  "$WINE" "$T/$1" "${@:2}" >/dev/null 2>&1 &
  SFX_PID=$!
  probe find --caption "$TITLE" --timeout 60000 >/dev/null 2>&1 || _rig_die "the main dialog did not appear"
}

# x_window CAPTION: the newest shown X window of the stub whose name (wine
# names each top-level window's X window by its caption) matches the
# regular expression CAPTION.
x_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1; }

# keys CAPTION KEY...: gives the window whose caption matches CAPTION (a
# regular expression) the keyboard focus, then types each key (xdotool's
# names: Tab, shift+Tab, Return, Escape, space, alt+n) one at a time, as a
# user would. Sets KEYS_WINDOW to the window's caption.
keys() {
  local caption=$1 id="" i k
  shift
  KEYS_WINDOW=""
  for i in $(seq 1 150); do
    id=$(x_window "$caption")
    [[ -n $id ]] && break
    sleep 0.2
  done
  if [[ -z $id ]]; then
    CHECKS=$((CHECKS + 1))
    _rig_fail "no window \"$caption\" to type into"
    return
  fi
  KEYS_WINDOW=$(xdotool getwindowname "$id" 2>/dev/null)
  # Wine gives a window it shows the focus itself; a window shown before
  # the last one closed may need it given.
  for i in $(seq 1 25); do
    [[ $(xdotool getwindowfocus 2>/dev/null) == "$id" ]] && break
    xdotool windowfocus "$id" 2>/dev/null
    sleep 0.2
  done
  sleep 0.5
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.4
  done
}

# The overwrite question for any file; which file is asked about first is
# the archive's order, which zip chooses. Each case answers the first and
# the second question with KEYS_FIRST and KEYS_SECOND and sets FIRST_FILE
# and SECOND_FILE to their files (readme.txt or docs/notes.txt).
QUESTION_PATTERN="^[a-z]*\.txt$SUFFIX\$"
file_of() { [[ $1 == readme.txt* ]] && echo readme.txt || echo docs/notes.txt; }
answer_questions() {
  keys "$QUESTION_PATTERN" "${KEYS_FIRST[@]}"
  FIRST_FILE=$(file_of "$KEYS_WINDOW")
  # The second question has the other file's caption.
  local other="^readme\.txt$SUFFIX\$"
  [[ $FIRST_FILE == readme.txt ]] && other="^notes\.txt$SUFFIX\$"
  keys "$other" "${KEYS_SECOND[@]}"
  SECOND_FILE=$(file_of "$KEYS_WINDOW")
}

# finish_sfx CODE: the self-extractor ends by itself with exit code CODE.
finish_sfx() {
  local i
  for i in $(seq 1 300); do
    kill -0 "$SFX_PID" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$SFX_PID" 2>/dev/null; then
    CHECKS=$((CHECKS + 1))
    _rig_fail "the self-extractor did not end: $(probe list 2>/dev/null | grep -F "$TITLE")"
    for h in $(probe list 2>/dev/null | grep -F -e "$TITLE" -e "$SUFFIX" | sed -n 's/^window hwnd=\(0x[0-9A-Fa-f]*\) .*/\1/p'); do
      probe close --hwnd "$h" >/dev/null 2>&1
    done
    kill "$SFX_PID" 2>/dev/null
  fi
  wait "$SFX_PID"
  expect_eq "$?" "$1" "exit code"
}

begin_case "Enter extracts; Tab and Space answer No, Tab to the check box and Enter answer Yes for all"
fresh_dest k
start_sfx x.exe /d "$(to_win "$T/k")"
keys "^$TITLE\$" Return
# Tab moves the focus from Yes to No, which Space presses. Then Tab twice
# reaches the check box, which Space ticks, and Enter presses the default
# button, Yes.
KEYS_FIRST=(Tab space)
KEYS_SECOND=(Tab Tab space Return)
answer_questions
finish_sfx 0
expect_eq "$(content "k/$FIRST_FILE")" "old ${FIRST_FILE#docs/}" "$FIRST_FILE (No)"
expect_eq "$(content "k/$SECOND_FILE")" "$(new_content "$SECOND_FILE")" "$SECOND_FILE (Yes)"

begin_case "the mnemonics: Alt+Y answers Yes, Alt+N No"
fresh_dest m
start_sfx x.exe /d "$(to_win "$T/m")"
keys "^$TITLE\$" Return
KEYS_FIRST=(alt+y)
KEYS_SECOND=(alt+n)
answer_questions
finish_sfx 0
expect_eq "$(content "m/$FIRST_FILE")" "$(new_content "$FIRST_FILE")" "$FIRST_FILE (Yes)"
expect_eq "$(content "m/$SECOND_FILE")" "old ${SECOND_FILE#docs/}" "$SECOND_FILE (No)"

begin_case "Enter answers Yes, the default button; Escape in the question answers No for that file"
fresh_dest e
start_sfx x.exe /d "$(to_win "$T/e")"
keys "^$TITLE\$" Return
KEYS_FIRST=(Return)
KEYS_SECOND=(Escape)
answer_questions
finish_sfx 0
expect_eq "$(content "e/$FIRST_FILE")" "$(new_content "$FIRST_FILE")" "$FIRST_FILE (Enter)"
expect_eq "$(content "e/$SECOND_FILE")" "old ${SECOND_FILE#docs/}" "$SECOND_FILE (Escape)"

begin_case "Tab reaches the author's link, and Enter opens it"
# The address is a batch file, which leaves a mark when it is opened.
printf '@echo opened>"%s"\r\n' "$(to_win "$T/opened.txt")" >"$T/open.bat"
build_sfx "$T/link.exe" --title "$TITLE" --link "$(to_win "$T/open.bat")" --no-done-message
start_sfx link.exe
# From the destination, which has the focus first: Browse, the member list,
# then the link.
keys "^$TITLE\$" Tab Tab Tab Return
for _ in $(seq 1 100); do [[ -e $T/opened.txt ]] && break; sleep 0.2; done
CHECKS=$((CHECKS + 1))
[[ -e $T/opened.txt ]] || _rig_fail "Enter on the link did not open the author's address"
# The address's own window (the batch file's console) may hold the
# keyboard now: the main dialog is closed through its Close button.
probe press --caption "$TITLE" 2 >/dev/null 2>&1
finish_sfx 1

# ---- Escape cancels the run --------------------------------------------------
printf 'small\r\n' >"$T/a-first.txt"
(cd "$T" && zip -q -X big.zip a-first.txt) || _rig_die "zip failed"
add_long_run "$T/big.zip" sub
build_sfx "$T/big.exe" --title "$TITLE" --zip "$T/big.zip" --no-done-message

begin_case "Escape in the progress dialog cancels the run, which is taken back"
start_sfx big.exe /d "$(to_win "$T/cancel/made")"
keys "^$TITLE\$" Return
# The progress dialog is the newest window of the title.
for i in $(seq 1 100); do
  [[ $(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | wc -l) -ge 2 ]] && break
  sleep 0.2
done
keys "^$TITLE\$" Escape
finish_sfx 1
expect_eq "$(files_in "$T/cancel")" "" "no file left"
CHECKS=$((CHECKS + 1))
[[ ! -e $T/cancel/made ]] || _rig_fail "the folders the run made are still there"

begin_case "Escape in the question answers No and leaves the run's Cancel to Escape"
mkdir -p "$T/q/made"
printf 'old a-first' >"$T/q/made/a-first.txt"
start_sfx big.exe /d "$(to_win "$T/q/made")"
keys "^$TITLE\$" Return
keys "^a-first\.txt$SUFFIX\$" Escape
# The progress face is back, its Cancel available.
for i in $(seq 1 100); do
  [[ $(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | wc -l) -ge 2 ]] && break
  sleep 0.2
done
PROGRESS=$(window_with "$(probe dump --caption "$TITLE" 2>/dev/null)" "$TITLE" 102)
expect_control "$PROGRESS" 2 visible=1 enabled=1 "text=\"$(lang_text txtCancelButton)\""
keys "^$TITLE\$" Escape
finish_sfx 1
expect_eq "$(content "q/made/a-first.txt")" "old a-first" "a-first.txt (Escape: kept)"
expect_eq "$(files_in "$T/q/made")" "a-first.txt" "nothing the run wrote is left"

finish
