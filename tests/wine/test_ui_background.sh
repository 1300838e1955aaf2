#!/usr/bin/env bash
# The background window: a maximised window of class "SetupSFX" with the
# title, standing behind the main dialog (its owner) when the archive asks
# for it, also behind an automatic run that shows its progress; absent when
# the run shows nothing at all (automatic with the progress hidden, /u) and
# when the archive does not ask for it. Each run is looked at while its
# dialog is up (a large member keeps an automatic run going long enough;
# the automatic run with progress is looked at while it asks a question).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="UI Background Test"
mkdir -p "$T/big"
head -c 100000000 /dev/zero >"$T/big/zeros.bin"
make_zip "$T/big.zip" "$T/big"
build_sfx "$T/bg.exe" --zip "$T/big.zip" --title "$TITLE" --background --no-done-message
build_sfx "$T/quiet.exe" --zip "$T/big.zip" --title "$TITLE" --background --no-done-message --auto \
  --no-progress
build_sfx "$T/none.exe" --zip "$T/big.zip" --title "$TITLE" --no-done-message

hwnd_in() { sed -n 's/^window hwnd=\(0x[0-9A-Fa-f]*\) .*/\1/p' | head -1; }

# look EXE SWITCHES...: starts EXE with SWITCHES in the background, waits for
# its dialog (the main dialog or the progress dialog, hidden ones too) and
# sets WINDOWS to every window of the process then, and SFX_PID.
look() {
  local exe=$1
  shift
  "$WINE" "$T/$exe" "$@" >/dev/null 2>&1 &
  SFX_PID=$!
  local found
  found=$(probe find --hidden --caption "$TITLE" --timeout 60000 2>/dev/null)
  [[ -n $found ]] || _rig_die "$exe did not open its dialog"
  sleep 1
  WINDOWS=$(probe list --hidden --pid "$(sed -n 's/.* pid=\([0-9]*\) .*/\1/p' <<<"$found")" 2>/dev/null)
}
background_line() { grep -m1 ' class="SetupSFX" ' <<<"$WINDOWS"; }

begin_case "behind the main dialog, which it owns"
look bg.exe /d "$(to_win "$T/a")"
line=$(background_line)
expect_contains "$line" "caption=\"$TITLE\"" "the background's caption"
expect_contains "$line" " owner=0x0 " "a top-level window"
expect_contains "$line" " visible=1 " "shown"
# Maximised: it covers the whole screen (1024x768, no task bar).
rect=$(sed -n 's/.* rect=\([-0-9,]*\).*/\1/p' <<<"$line")
IFS=, read -r _ _ w h <<<"$rect"
expect_true "$((w >= 1024 && h >= 768))" "maximised ($rect)"
background=$(hwnd_in <<<"$line")
main=$(grep ' class="#32770" ' <<<"$WINDOWS" | grep ' visible=1 ' | hwnd_in)
expect_contains "$(grep "hwnd=$main " <<<"$WINDOWS")" "owner=$background " "the main dialog's owner"
probe press --hwnd "$main" 2 >/dev/null
wait "$SFX_PID"
expect_eq "$?" 1 "exit code"

begin_case "behind an automatic run that shows its progress"
# However quickly the stub extracts, the run stands still at the password
# question of its encrypted member, and is looked at there.
mkdir -p "$T/pw"
echo "secret data" >"$T/pw/secret.txt"
encrypted_zip "$T/pw.zip" "$T/pw" secret secret.txt
build_sfx "$T/bgpw.exe" --zip "$T/pw.zip" --title "$TITLE" --background --no-done-message
ASK_SECRET=$(lang_text txtPasswordCaptionFormat)
ASK_SECRET=${ASK_SECRET/\%s/secret.txt}
"$WINE" "$T/bgpw.exe" /s /d "$(to_win "$T/s")" >/dev/null 2>&1 &
SFX_PID=$!
found=$(probe find --caption "$ASK_SECRET" --timeout 60000 2>/dev/null)
[[ -n $found ]] || _rig_die "bgpw.exe did not ask for the password"
WINDOWS=$(probe list --hidden --pid "$(sed -n 's/.* pid=\([0-9]*\) .*/\1/p' <<<"$found")" 2>/dev/null)
expect_contains "$(background_line)" " visible=1 " "the background"
probe type --caption "$ASK_SECRET" 101 secret >/dev/null
probe press --caption "$ASK_SECRET" 1 >/dev/null
wait "$SFX_PID"
expect_eq "$?" 0 "exit code"
expect_eq "$(cat "$T/s/secret.txt" 2>/dev/null)" "secret data" "the member written"

for c in "quiet.exe|" "bg.exe|/u" "none.exe|/s"; do
  exe=${c%%|*} switch=${c#*|}
  begin_case "absent: $exe $switch"
  # shellcheck disable=SC2086
  look "$exe" $switch /d "$(to_win "$T/out-$exe")"
  expect_eq "$(background_line)" "" "a background window"
  wait "$SFX_PID"
  expect_eq "$?" 0 "exit code"
  expect_eq "$(files_in "$T/out-$exe")" "zeros.bin" "files written"
done

finish
