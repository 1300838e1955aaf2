#!/usr/bin/env bash
# The post-extraction command on Windows: started in the destination with
# its parameters, waited for with --delete-after-run and then everything the
# run wrote is gone; a command that cannot start gives the warning box, and
# the extracted files are still removed after it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="Launch Test"
ERROR_CAPTION=$(lang_text txtErrorCaption)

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
expect_eq "$(files_in "$T/out")" "before.txt" "only the file from before the run is left"
CHECKS=$((CHECKS + 1))
[[ ! -e $T/out/new ]] || _rig_fail "the folders the run made are still there"

begin_case "without delete after run the files stay"
build_sfx "$T/k.exe" --zip "$T/l.zip" --title "$TITLE" --no-done-message \
  --run "><zsfx-rigtarget.exe|sleep 10"
run_driver --timeout 60000 -- "$T/k.exe" /s /d "$(to_win "$T/keep")"
expect_exit_code 0
expect_eq "$(files_in "$T/keep")" "$(printf 'sub/data.txt\nzsfx-rigtarget.exe')" "the extracted files"

begin_case "a command that cannot start: warning box, then the clean-up"
build_sfx "$T/m.exe" --zip "$T/l.zip" --title "$TITLE" --no-done-message \
  --run "{P}missing.exe" --delete-after-run
# Wine's shell shows its own box first, with the same caption.
run_driver --timeout 60000 --answer "$ERROR_CAPTION=1" --answer "$ERROR_CAPTION=1" -- "$T/m.exe" /s /d "$(to_win "$T/miss")"
expect_contains "$TRANSCRIPT" "message caption=\"$ERROR_CAPTION\" text=" "the system's text"
expect_contains "$TRANSCRIPT" "icon=warning" "the stub's own box is a warning"
expect_exit_code 0
CHECKS=$((CHECKS + 1))
[[ ! -e $T/miss ]] || _rig_fail "the extracted files were not removed after the failed start"

finish
