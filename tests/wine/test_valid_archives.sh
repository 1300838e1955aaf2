#!/usr/bin/env bash
# Valid archives extract whole under the real stub: two names that differ
# only in letter case (one file on Windows) meet the existing-file rule
# instead of failing the run, and a member with only an MS-DOS time is
# written at that local time in a zone without daylight saving time.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="Valid Archives"

begin_case "src/Makefile and src/makefile under /u /o: exit code 0, the second replaces the first"
python3 - "$T/pair.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name, data in [("src/Makefile", b"first"), ("src/makefile", b"second"), ("src/zlast.c", b"after")]:
        z.writestr(zipfile.ZipInfo(name, (2000, 6, 15, 12, 0, 0)), data)
PY
build_sfx "$T/pair.exe" --zip "$T/pair.zip" --title "$TITLE"
run_driver --timeout 60000 -- "$T/pair.exe" /u /o /d "$(to_win "$T/pair")"
expect_eq "$(grep -c '^event shown' <<<"$TRANSCRIPT")" 0 "windows shown"
expect_exit_code 0
# Wine, like Windows, finds src/Makefile for src/makefile: one file is left,
# under the second name, with the second member's bytes.
expect_eq "$(files_in "$T/pair")" $'src/makefile\nsrc/zlast.c' "files written"
expect_eq "$(cat "$T/pair/src/makefile" 2>/dev/null)" "second" "the second member"
expect_eq "$(cat "$T/pair/src/zlast.c" 2>/dev/null)" "after" "the member after the pair"

begin_case "an MS-DOS time of 12:00 under TZ=Asia/Tokyo (no daylight saving time) is 12:00 Tokyo time"
python3 - "$T/noon.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    # No extra field: the MS-DOS time, which is local time, is all it has.
    z.writestr(zipfile.ZipInfo("noon.txt", (2000, 6, 15, 12, 0, 0)), b"noon")
PY
build_sfx "$T/noon.exe" --zip "$T/noon.zip" --title "$TITLE"
export TZ=Asia/Tokyo
run_driver --timeout 60000 -- "$T/noon.exe" /u /d "$(to_win "$T/noon")"
unset TZ
expect_exit_code 0
# 2000-06-15 12:00:00 in Tokyo (UTC+9) is 03:00:00 UTC.
expect_eq "$(stat -c %Y "$T/noon/noon.txt" 2>/dev/null)" "$(date -u -d '2000-06-15 03:00:00' +%s)" "modification time"

finish
