#!/usr/bin/env bash
# Libraries come from the system folder only: a library planted beside the
# self-extractor under a system library's name is never loaded. Wine takes
# its own rich-edit library first whatever the program asks; the override
# below makes it search as Windows does, the program's own folder first.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

PLANTED="$ZSFX_BIN_DIR/planted-$ZSFX_STUB_ARCH/RICHED32.DLL"
[[ -f $PLANTED ]] || _rig_die "missing $PLANTED: build the $ZSFX_STUB_ARCH build first"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;riched32=n,b"

begin_case "a RICHED32.DLL beside the self-extractor is not loaded"
mkdir -p "$T/download"
cp "$PLANTED" "$T/download/"
build_sfx "$T/download/setup.exe" --title "Planted Library Test"
run_driver --timeout 60000 -- "$T/download/setup.exe" /s /d "$(to_win "$T/out")"
expect_exit_code 0
expect_no_message "$TRANSCRIPT"
CHECKS=$((CHECKS + 1))
[[ ! -e $T/download/planted-dll-loaded ]] || _rig_fail "the planted library was loaded"
expect_eq "$(files_in "$T/out")" $'docs/notes.txt\nreadme.txt' "files written"

begin_case "the main dialog's text pane still works (the system's rich-edit library)"
build_sfx "$T/download/pane.exe" --title "Planted Library Test" --pane-instead-of-list --pane "Pane text"
run_driver --timeout 60000 --answer "Planted Library Test=2" -- "$T/download/pane.exe"
expect_exit_code 1
expect_no_message "$TRANSCRIPT"
expect_contains "$TRANSCRIPT" 'kind=richedit' "the text pane"
CHECKS=$((CHECKS + 1))
[[ ! -e $T/download/planted-dll-loaded ]] || _rig_fail "the planted library was loaded"

finish
