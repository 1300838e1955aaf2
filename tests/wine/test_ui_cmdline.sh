#!/usr/bin/env bash
# The command line under wine: /? and /h show the usage box (with the
# program's lower-cased base name) and end with 1 before any other window;
# switches after a quoted program path with spaces act.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="UI Command Line Test"
mkdir -p "$T/dir with spaces"
build_sfx "$T/dir with spaces/My.Setup.EXE" --title "$TITLE"
EXE="$T/dir with spaces/My.Setup.EXE"

USAGE="$(lang_text txtBanner)\n\n$(lang_text txtUsageHeading):\n\nmy [ /a ] [ /q | /o | /n ] [ /s ] [ /x ] [ /d dir ]\n\n"
USAGE+="/a - $(lang_text txtUsageAuto)\n/x - $(lang_text txtUsageNoRun)\n/s - $(lang_text txtUsageSilent)\n\n"
USAGE+="$(lang_text txtUsageOverwriteHeading)\n\n/q - $(lang_text txtUsageAsk)\n/o - $(lang_text txtUsageOverwrite)\n"
USAGE+="/n - $(lang_text txtUsageNoOverwrite)\n\n/d dir - $(lang_text txtUsageDestination)"

for tail in "/?" "/h" "-H" "/s /?"; do
  begin_case "usage box for '$tail'"
  # shellcheck disable=SC2086
  run_driver --answer "$TITLE=1" -- "$EXE" $tail /d "$(to_win "$T/out")"
  expect_message "$TRANSCRIPT" "$TITLE" "$USAGE" information
  expect_eq "$(grep -c '^event shown' <<<"$TRANSCRIPT")" 1 "the usage box is the only window"
  expect_exit_code 1
  expect_eq "$(files_in "$T/out")" "" "nothing extracted"
done

begin_case "switches behind a quoted program path with spaces"
run_driver --timeout 20000 --cmdline "\"$(to_win "$EXE")\"   /s /d $(to_win "$T/quoted")" -- "$EXE"
expect_exit_code 0
expect_eq "$(files_in "$T/quoted")" $'docs/notes.txt\nreadme.txt' "files written"

begin_case "a /d value with spaces and -o"
run_driver --timeout 20000 -- "$EXE" -s -o -d:"$(to_win "$T/with space")"
expect_exit_code 0
expect_eq "$(files_in "$T/with space")" $'docs/notes.txt\nreadme.txt' "files written"

finish
