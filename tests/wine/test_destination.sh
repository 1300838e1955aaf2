#!/usr/bin/env bash
# The author's default destination on Windows: %TEMP% lands in the wine
# user's temporary folder (and the dialog shows it expanded), %PROG% in the
# program-files folder the stub's registry view gives, a registry reference
# written here with its tail and a program value's folder, and no destination
# at all in the program's current folder.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="Dest Test"
SAMPLE_FILES=$(printf 'docs/notes.txt\nreadme.txt')
USERS="$WINEPREFIX/drive_c/users"
# A 32-bit program reads the 32-bit view of HKLM\SOFTWARE.
if [[ $ZSFX_STUB_ARCH == x86 ]]; then PROGRAM_FILES="Program Files (x86)"; else PROGRAM_FILES="Program Files"; fi
PROGRAM_FOLDER="$WINEPREFIX/drive_c/$PROGRAM_FILES/Vendor"
REG_KEY='HKCU\Software\ZsfxDestinationTest'

cleanup_outside() {
  rm -rf "$USERS"/*/Temp/Demo "$USERS"/*/Temp/SFX*.TMP "$PROGRAM_FOLDER"
  "$WINE" reg delete "$REG_KEY" /f >/dev/null 2>&1
}
cleanup_outside

# extract_silently NAME DESTINATION: a self-extractor for DESTINATION run
# with /s, which must end with exit code 0.
extract_silently() {
  build_sfx "$T/$1.exe" --title "$TITLE" --destination "$2" --no-done-message
  run_driver --timeout 60000 -- "$T/$1.exe" /s
  expect_exit_code 0
}

begin_case "%TEMP%\\Demo: the dialog shows the temporary folder, Extract fills it"
build_sfx "$T/t.exe" --title "$TITLE" --destination '%TEMP%\Demo' --no-done-message
run_driver --timeout 60000 --on "$TITLE" --with 101 --press 1 -- "$T/t.exe"
expect_exit_code 0
expect_no_message "$TRANSCRIPT"
EDIT=$(control_line "$(first_window "$TRANSCRIPT" "$TITLE")" 101)
expect_contains "$EDIT" 'text="C:\\users\\' "the destination edit"
expect_contains "$EDIT" '\\Temp\\Demo"' "the destination edit"
TEMP_DEMO=$(ls -d "$USERS"/*/Temp/Demo 2>/dev/null | head -1)
expect_eq "$(files_in "$TEMP_DEMO")" "$SAMPLE_FILES" "the files in the user's temporary folder"

# ---- %TEMP-UNIQUE%: the fresh folder lasts only as long as nothing needs it --
# It is made when the destination is expanded, before the command line is
# read; a process that extracts elsewhere, or nothing at all, removes it at
# its end, and taking a run back (a cancel, the deletion after the run
# command) removes it with the run's own folders.
fresh_folders() { ls -d "$USERS"/*/Temp/SFX*.TMP 2>/dev/null; }
expect_no_fresh_folder() { expect_eq "$(fresh_folders)" "" "SFX*.TMP folders left in the temporary folder"; }
mkdir -p "$T/run-src/sub"
cp "$ZSFX_BIN_DIR/zsfx-rigtarget.exe" "$T/run-src/"
printf 'data\r\n' >"$T/run-src/sub/data.txt"
make_zip "$T/run.zip" "$T/run-src"
build_sfx "$T/fresh.exe" --title "$TITLE" --destination '%TEMP-UNIQUE%\Data' --no-done-message

begin_case "%TEMP-UNIQUE%: the usage text leaves no folder"
run_driver --answer "$TITLE=1" -- "$T/fresh.exe" /?
expect_exit_code 1
expect_no_fresh_folder

begin_case "%TEMP-UNIQUE%: Close leaves no folder"
run_driver --on "$TITLE" --with 1007 --press 2 -- "$T/fresh.exe"
expect_contains "$(control_line "$(first_window "$TRANSCRIPT" "$TITLE")" 101)" '\\SFX' "the destination edit"
expect_exit_code 1
expect_no_fresh_folder

begin_case "%TEMP-UNIQUE%: a declined start message leaves no folder"
build_sfx "$T/fresh-ask.exe" --title "$TITLE" --destination '%TEMP-UNIQUE%' --start-message "Go on?"
run_driver --on "$TITLE" --without 1007 --press 2 -- "$T/fresh-ask.exe"
expect_message "$TRANSCRIPT" "$TITLE" "Go on?" question
expect_exit_code 1
expect_no_fresh_folder

begin_case "%TEMP-UNIQUE%: /d elsewhere leaves no folder"
run_driver --timeout 60000 -- "$T/fresh.exe" /s /d "$(to_win "$T/elsewhere")"
expect_exit_code 0
expect_eq "$(files_in "$T/elsewhere")" "$SAMPLE_FILES" "the files in the folder of /d"
expect_no_fresh_folder

begin_case "%TEMP-UNIQUE%: the deletion after the run command removes the folder too"
build_sfx "$T/fresh-run.exe" --zip "$T/run.zip" --title "$TITLE" --destination '%TEMP-UNIQUE%' \
  --no-done-message --run "{P}\\zsfx-rigtarget.exe|sleep 500" --delete-after-run
run_driver --timeout 60000 -- "$T/fresh-run.exe" /s
expect_exit_code 0
expect_no_fresh_folder

begin_case "%TEMP-UNIQUE%: a cancelled run removes the folder too"
printf 'small\r\n' >"$T/a-first.txt"
(cd "$T" && zip -q -X big.zip a-first.txt) || _rig_die "zip failed"
add_long_run "$T/big.zip" sub
build_sfx "$T/fresh-big.exe" --zip "$T/big.zip" --title "$TITLE" --destination '%TEMP-UNIQUE%\Data' --no-done-message
run_driver --timeout 300000 --layout-settle 200 --on "$TITLE" --with 1007 --press 1 --on "$TITLE" --with 401 --press 2 -- \
  "$T/fresh-big.exe"
expect_contains "$TRANSCRIPT" "what=press id=2 caption=\"$TITLE\" result=ok" "Cancel pressed during the run"
expect_exit_code 1
expect_no_fresh_folder

begin_case "%TEMP-UNIQUE%\\Data: a new folder of its own in the temporary folder"
extract_silently u '%TEMP-UNIQUE%\Data'
expect_no_message "$TRANSCRIPT"
UNIQUE=$(ls -d "$USERS"/*/Temp/SFX*.TMP 2>/dev/null)
expect_eq "$(wc -l <<<"$UNIQUE")" 1 "one fresh folder"
expect_eq "$(files_in "$UNIQUE")" "$(printf 'Data/docs/notes.txt\nData/readme.txt')" "the files in the fresh folder"

begin_case "%PROG%\\Vendor with /s: the program-files folder"
extract_silently p '%PROG%\Vendor'
expect_no_message "$TRANSCRIPT"
expect_eq "$(files_in "$PROGRAM_FOLDER")" "$SAMPLE_FILES" "the files in C:\\$PROGRAM_FILES\\Vendor"

begin_case "%PROG%/Vendor (a '/' behind the token, as other builders write it): the same folder"
rm -rf "$PROGRAM_FOLDER"
build_sfx "$T/slash.exe" --title "$TITLE" --destination '%PROG%\Vendor' --no-done-message
# zsfx build writes '\'; the settings block carries no checksum, so the
# separator is changed in place.
python3 - "$T/slash.exe" <<'PY'
import sys
path = sys.argv[1]
data = open(path, 'rb').read()
assert data.count(b'%PROG%\\Vendor') == 1
open(path, 'wb').write(data.replace(b'%PROG%\\Vendor', b'%PROG%/Vendor'))
PY
run_driver --timeout 60000 -- "$T/slash.exe" /s
expect_exit_code 0
expect_eq "$(files_in "$PROGRAM_FOLDER")" "$SAMPLE_FILES" "the files in C:\\$PROGRAM_FILES\\Vendor"

begin_case "a registry reference: the value with its tail, and a program value's folder"
mkdir -p "$T/tool"
printf 'MZ' >"$T/tool/app.exe"
"$WINE" reg add "$REG_KEY" /v Folder /d "$(to_win "$T/fromreg")" /f >/dev/null 2>&1 ||
  _rig_die "reg add failed"
"$WINE" reg add "$REG_KEY" /v Program /d "$(to_win "$T/tool/app.exe")" /f >/dev/null 2>&1 ||
  _rig_die "reg add failed"
extract_silently r "$REG_KEY\\Folder|Sub\\Dir"
expect_eq "$(files_in "$T/fromreg/Sub/Dir")" "$SAMPLE_FILES" "the files below the registry's folder"
extract_silently e "hkey_current_user\\software\\zsfxdestinationtest\\program|Data"
expect_eq "$(files_in "$T/tool/Data")" "$SAMPLE_FILES" "the files beside the program the value names"

begin_case "no destination: the current folder, not the drive's root"
build_sfx "$T/c.exe" --title "$TITLE" --no-done-message
mkdir -p "$T/here"
run_driver --timeout 60000 --cwd "$T/here" -- "$T/c.exe" /s
expect_exit_code 0
expect_eq "$(files_in "$T/here")" "$SAMPLE_FILES" "the files in the current folder"

cleanup_outside
finish
