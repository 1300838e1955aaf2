#!/usr/bin/env bash
# The post-extraction command on Windows: started in the destination with
# its parameters, waited for with --delete-after-run and then everything the
# run wrote is gone; a command that cannot start gives the warning box, and
# the extracted files are still removed after it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="Launch Test"
ERROR_CAPTION=$(lang_text txtErrorCaption)
# The system's text for a missing file, as wine words it.
FILE_NOT_FOUND='File not found.\r\n'

# The started program is the rig's own target: "sleep MS" ends it after MS.
mkdir -p "$T/src/sub"
cp "$ZSFX_BIN_DIR/zsfx-rigtarget.exe" "$T/src/"
printf 'data\r\n' >"$T/src/sub/data.txt"
make_zip "$T/l.zip" "$T/src"

begin_case "delete after run: the program ends, then the run is taken back"
build_sfx "$T/d.exe" --zip "$T/l.zip" --title "$TITLE" --no-done-message \
  --run "{P}\\zsfx-rigtarget.exe|sleep 1500" --delete-after-run
mkdir -p "$T/out"
printf 'mine\r\n' >"$T/out/before.txt"
run_driver --timeout 60000 -- "$T/d.exe" /s /d "$(to_win "$T/out/new")"
expect_no_box "$TRANSCRIPT"
expect_exit_code 0
expect_taken_back "$T/out" new before.txt

begin_case "without delete after run the files stay"
build_sfx "$T/k.exe" --zip "$T/l.zip" --title "$TITLE" --no-done-message \
  --run "><zsfx-rigtarget.exe|sleep 10"
run_driver --timeout 60000 -- "$T/k.exe" /s /d "$(to_win "$T/keep")"
expect_exit_code 0
expect_eq "$(files_in "$T/keep")" "$(printf 'sub/data.txt\nzsfx-rigtarget.exe')" "the extracted files"

begin_case "a command that cannot start: one warning box with the system's reason, then the clean-up"
build_sfx "$T/m.exe" --zip "$T/l.zip" --title "$TITLE" --no-done-message \
  --run "{P}missing.exe" --delete-after-run
run_driver --timeout 60000 --answer "$ERROR_CAPTION=1" -- "$T/m.exe" /s /d "$(to_win "$T/miss")"
# The dialogs show themselves again behind it.
expect_eq "$(grep -c '^  message ' <<<"$TRANSCRIPT")" 1 "message boxes"
expect_message "$TRANSCRIPT" "$ERROR_CAPTION" "$FILE_NOT_FOUND" warning
expect_exit_code 4
CHECKS=$((CHECKS + 1))
[[ ! -e $T/miss ]] || _rig_fail "the extracted files were not removed after the failed start"

begin_case "a bare .inf name is installed from the destination"
# The installer behind the "Install" verb looks for a bare name among the
# system's INF files; the stub hands it the extracted file's full path.
KEY="Software\\ZsfxInfTest$$"
mkdir -p "$T/inf"
printf '[Version]\r\nSignature="$Windows NT$"\r\n\r\n[DefaultInstall]\r\nAddReg=Marker\r\n\r\n[Marker]\r\nHKCU,%s,Marker,,"installed"\r\n' \
  "$KEY" >"$T/inf/MyDriver.inf"
make_zip "$T/inf.zip" "$T/inf"
build_sfx "$T/i.exe" --zip "$T/inf.zip" --title "$TITLE" --run "MyDriver.inf"
# /u waits until the installer has ended.
run_driver --timeout 60000 -- "$T/i.exe" /u /d "$(to_win "$T/infout")"
expect_exit_code 0
expect_contains "$("$WINE" reg query "HKCU\\$KEY" /v Marker 2>/dev/null | tr -d '\r')" "installed" \
  "the INF's registry value"
"$WINE" reg delete "HKCU\\$KEY" /f >/dev/null 2>&1

finish
