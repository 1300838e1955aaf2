#!/usr/bin/env bash
# Names stored in UTF-8 (Python's zipfile sets the UTF-8 flag): the lists,
# the overwrite question and the files on disk carry the true names whatever
# the code page (日本語 has no form in the prefix's Western one), a device
# name is written under its safe name, and what a run wrote is found again
# by a cancel and by the delete after the run.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="UTF-8 Names Test"
SUFFIX=$(lang_text txtFileExistsCaptionSuffix)
UEBER="Überblick.txt"
NIHONGO="日本語.txt"

# utf8_zip OUT.zip DIR: DIR's files, named in UTF-8 (flag bit 11), in sorted order.
utf8_zip() {
  python3 - "$1" "$2" <<'EOF' || _rig_die "python3 zipfile failed"
import os, sys, zipfile
out, top = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for d, _, files in sorted(os.walk(top)):
        for f in sorted(files):
            path = os.path.join(d, f)
            z.write(path, os.path.relpath(path, top))
EOF
}

# The three names in a folder of their own.
three_names() {
  mkdir -p "$1/docs"
  printf 'ueber\r\n' >"$1/$UEBER"
  printf 'nihongo\r\n' >"$1/$NIHONGO"
  printf 'device\r\n' >"$1/docs/con.txt"
}
THREE=$(printf 'docs/con_.txt\n%s\n%s' "$UEBER" "$NIHONGO" | sort)

three_names "$T/src"
utf8_zip "$T/names.zip" "$T/src"

begin_case "true names in the list and on disk, the members picked from the list"
build_sfx "$T/n.exe" --zip "$T/names.zip" --title "$TITLE" --select-members --no-done-message
run_driver --answer "$TITLE=1" -- "$T/n.exe" /d "$(to_win "$T/out")"
main=$(first_window "$TRANSCRIPT" "$TITLE")
expect_contains "$main" "text=\"$UEBER\"" "the selection list"
expect_contains "$main" "text=\"$NIHONGO\"" "the selection list"
expect_exit_code 0
expect_eq "$(files_in "$T/out")" "$THREE" "the files written"
expect_eq "$(cat "$T/out/$NIHONGO")" $'nihongo\r' "$NIHONGO"

begin_case "the overwrite question names the file"
run_driver --answer "$TITLE=1" --on "$NIHONGO$SUFFIX" --press 6 --on "*$SUFFIX" --press 7 --times 0 -- \
  "$T/n.exe" /d "$(to_win "$T/out")"
question=$(window_with "$TRANSCRIPT" "$NIHONGO$SUFFIX" 6)
expect_control "$question" 101 "$NIHONGO\"" visible=1
expect_exit_code 0

begin_case "Cancel removes all three"
mkdir -p "$T/big"
three_names "$T/big"
utf8_zip "$T/big.zip" "$T/big"
# Behind the three names in the archive's order: long members keep the
# progress dialog up for a while.
add_long_run "$T/big.zip" zz
rm -rf "$T/big"
build_sfx "$T/big.exe" --zip "$T/big.zip" --title "$TITLE" --no-done-message
run_driver --timeout 300000 --layout-settle 200 --answer "$TITLE=1" --on "$TITLE" --with 401 --press 2 -- \
  "$T/big.exe" /d "$(to_win "$T/cancel/made")"
expect_contains "$TRANSCRIPT" "what=press id=2 caption=\"$TITLE\" result=ok"
expect_exit_code 1
expect_taken_back "$T/cancel" made

begin_case "delete after run removes all three"
mkdir -p "$T/launch"
three_names "$T/launch"
cp "$ZSFX_BIN_DIR/zsfx-rigtarget.exe" "$T/launch/"
utf8_zip "$T/launch.zip" "$T/launch"
build_sfx "$T/d.exe" --zip "$T/launch.zip" --title "$TITLE" --no-done-message \
  --run "{P}\\zsfx-rigtarget.exe|sleep 1500" --delete-after-run
mkdir -p "$T/dar"
printf 'mine\r\n' >"$T/dar/before.txt"
run_driver --timeout 60000 -- "$T/d.exe" /s /d "$(to_win "$T/dar/new")"
expect_no_box "$TRANSCRIPT"
expect_exit_code 0
expect_taken_back "$T/dar" new before.txt

finish
