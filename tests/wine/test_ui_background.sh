#!/usr/bin/env bash
# The background window: a maximised window of class "SetupSFX" with the
# title, standing behind the main dialog (its owner) when the archive asks
# for it, also behind an automatic run that shows its progress; absent when
# the run shows nothing at all (automatic with the progress hidden, /u) and
# when the archive does not ask for it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="UI Background Test"

# background_line TEXT: the first recorded window of class SetupSFX.
background_line() { grep -m1 '^window .* class="SetupSFX"' <<<"$1"; }

build_sfx "$T/bg.exe" --title "$TITLE" --background --no-done-message
build_sfx "$T/quiet.exe" --title "$TITLE" --background --no-done-message --auto --no-progress
build_sfx "$T/none.exe" --title "$TITLE" --no-done-message

begin_case "behind the main dialog, which it owns"
run_driver --on "$TITLE" --with 1007 --delay 500 --press 2 -- "$T/bg.exe" /d "$(to_win "$T/a")"
line=$(background_line "$TRANSCRIPT")
expect_contains "$line" "caption=\"$TITLE\"" "the background's caption"
expect_contains "$line" " owner=0x0 " "a top-level window"
hwnd=$(sed -n 's/^window hwnd=\(0x[0-9A-Fa-f]*\) .*/\1/p' <<<"$line")
expect_contains "$(first_window "$TRANSCRIPT" "$TITLE")" "owner=$hwnd " "the main dialog's owner"
# Maximised: it covers the screen (1024x768, less nothing: no task bar).
rect=$(sed -n 's/.* rect=\([-0-9,]*\).*/\1/p' <<<"$line")
IFS=, read -r _ _ w h <<<"$rect"
expect_true "$((w >= 1024 && h >= 768))" "maximised ($rect)"
expect_exit_code 1

begin_case "behind an automatic run that shows its progress"
# A large member keeps the run up long enough to be seen.
mkdir -p "$T/big"
head -c 20000000 /dev/zero >"$T/big/zeros.bin"
make_zip "$T/big.zip" "$T/big"
build_sfx "$T/bigbg.exe" --zip "$T/big.zip" --title "$TITLE" --background --no-done-message
run_driver --timeout 120000 -- "$T/bigbg.exe" /s /d "$(to_win "$T/s")"
expect_contains "$(background_line "$TRANSCRIPT")" "caption=\"$TITLE\"" "the background"
expect_exit_code 0

for c in "quiet.exe|" "bg.exe|/u" "none.exe|/s"; do
  exe=${c%%|*} switch=${c#*|}
  begin_case "absent: $exe $switch"
  # shellcheck disable=SC2086
  run_driver --timeout 60000 -- "$T/$exe" $switch /d "$(to_win "$T/out-$exe")"
  expect_eq "$(background_line "$TRANSCRIPT")" "" "a background window"
  expect_exit_code 0
  expect_eq "$(files_in "$T/out-$exe")" $'docs/notes.txt\nreadme.txt' "files written"
done

finish
