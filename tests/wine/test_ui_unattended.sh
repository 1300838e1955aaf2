#!/usr/bin/env bash
# /u, the unattended run: no window at all (no dialog, progress, question or
# message box), existing files kept unless /o, members whose password fails
# skipped, the run command waited for, and an exit code that tells how it
# went: 0 done, 2 members skipped, 3 extraction failed, 4 launch failed, or
# the run command's own exit code.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="Unattended Test"

# No window became visible during the run.
expect_no_window() {
  expect_eq "$(grep -c '^event shown' <<<"$1")" 0 "windows shown"
}

# unattended NAME.exe OUT [SWITCHES...]: runs NAME.exe /u /d OUT SWITCHES.
unattended() {
  local exe=$1 out=$2
  shift 2
  run_driver --timeout 60000 -- "$exe" /u /d "$(to_win "$out")" "$@"
}

build_sfx "$T/plain.exe" --title "$TITLE" --overwrite-choice --overwrite all --start-message "Go on?" \
  --show-comment --background --run "{P}missing.exe"

begin_case "a run command that cannot start: exit code 4, no box"
unattended "$T/plain.exe" "$T/miss"
expect_no_window "$TRANSCRIPT"
expect_exit_code 4
expect_eq "$(files_in "$T/miss")" $'docs/notes.txt\nreadme.txt' "files written"

begin_case "the run command's own exit code once it has ended"
mkdir -p "$T/src"
cp "$ZSFX_BIN_DIR/zsfx-rigtarget.exe" "$T/src/"
make_zip "$T/r.zip" "$T/src"
# The rig's target ends with 7 after sleeping; /u waits for it.
build_sfx "$T/run.exe" --zip "$T/r.zip" --title "$TITLE" --run "{P}zsfx-rigtarget.exe|sleep 1500"
unattended "$T/run.exe" "$T/ran"
expect_no_window "$TRANSCRIPT"
expect_exit_code 7

begin_case "existing files are kept, a read-only one too, without a question"
mkdir -p "$T/keep"
printf 'mine\r\n' >"$T/keep/readme.txt"
chmod a-w "$T/keep/readme.txt"
unattended "$T/plain.exe" "$T/keep" /x
expect_no_window "$TRANSCRIPT"
expect_exit_code 0
expect_eq "$(cat "$T/keep/readme.txt")" $'mine\r' "the existing file"
expect_eq "$(files_in "$T/keep")" $'docs/notes.txt\nreadme.txt' "files"

begin_case "/o replaces them, a read-only one too, before or after /u"
for order in "/u /o" "/o /u"; do
  rm -rf "$T/over"
  mkdir -p "$T/over"
  printf 'mine\r\n' >"$T/over/readme.txt"
  chmod a-w "$T/over/readme.txt"
  # shellcheck disable=SC2086
  run_driver --timeout 60000 -- "$T/plain.exe" $order /x /d "$(to_win "$T/over")"
  expect_no_window "$TRANSCRIPT"
  expect_exit_code 0
  expect_eq "$(cat "$T/over/readme.txt")" "$(unzip -p "$(sample_zip)" readme.txt)" "replaced with $order"
done

begin_case "a member that cannot be written: exit code 3, no box, no dialog left waiting"
# A folder in its place: kept as an existing file without /o, with /o it
# cannot be replaced.
mkdir -p "$T/blocked/readme.txt"
unattended "$T/plain.exe" "$T/blocked" /x
expect_no_window "$TRANSCRIPT"
expect_exit_code 0
unattended "$T/plain.exe" "$T/blocked" /x /o
expect_no_window "$TRANSCRIPT"
expect_exit_code 3

begin_case "a wrong password: the encrypted members are skipped, exit code 2"
mkdir -p "$T/enc/docs"
printf 'secret text\r\n' >"$T/enc/readme.txt"
printf 'inside a folder\r\n' >"$T/enc/docs/notes.txt"
encrypted_zip "$T/pw.zip" "$T/enc" secret readme.txt
(cd "$T/enc" && zip -q -X "$T/pw.zip" docs/notes.txt)
build_sfx "$T/pw.exe" --title "$TITLE" --zip "$T/pw.zip"
unattended "$T/pw.exe" "$T/wrong" /p wrong
expect_no_window "$TRANSCRIPT"
expect_exit_code 2
expect_eq "$(files_in "$T/wrong")" "docs/notes.txt" "files written"

begin_case "the right password: everything, exit code 0"
unattended "$T/pw.exe" "$T/right" /p secret
expect_no_window "$TRANSCRIPT"
expect_exit_code 0
expect_eq "$(files_in "$T/right")" $'docs/notes.txt\nreadme.txt' "files written"

begin_case "an input left open never holds the run: a member made for VMS is skipped, exit code 2"
# The engine asks about such a member on standard input; whoever starts an
# unattended run may leave that open without ever writing to it.
python3 - "$T/vms.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("plain.txt", "plain\n")
    vms = zipfile.ZipInfo("vms.txt", (2020, 1, 1, 0, 0, 0))
    vms.reserved = 2  # the host byte of the version needed: VMS
    z.writestr(vms, "made on VMS\n")
PY
build_sfx "$T/vms.exe" --title "$TITLE" --zip "$T/vms.zip"
mkfifo "$T/input"
exec 9<>"$T/input"
timeout 60 "$WINE" "$T/vms.exe" /u /d "$(to_win "$T/vms")" <&9 >/dev/null 2>&1
status=$?
exec 9>&-
expect_eq "$status" 2 "exit status (124: still waiting for its input)"
expect_eq "$(files_in "$T/vms")" "plain.txt" "files written"

finish
