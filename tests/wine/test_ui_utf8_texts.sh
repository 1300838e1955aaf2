#!/usr/bin/env bash
# A UTF-8 language (lang/russian.txt, @codepage 65001) on the prefix's
# Western code page, where Cyrillic has no ANSI form: the captions, labels,
# buttons, the link, the message boxes, the progress dialog's overwrite
# question, the password question and the usage box all carry the Russian
# texts (read back in UTF-16), from the start-up's first message on, and the
# run extracts as any other.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

RU=$ZSFX_SOURCE_DIR/lang/russian.txt
ru() { lang_text "$1" "$RU"; }
TITLE="Архив «Проба»"

begin_case "the main dialog, its Help box and the done message in Russian"
build_sfx "$T/a.exe" --lang "$RU" --title "$TITLE" --overwrite-choice --link https://example.com/sfx
run_driver --on "$TITLE" --with 1007 --press 9 --answer "$(ru txtHelpCaption)=1" \
  --on "$TITLE" --with 1007 --press 1 --on "$TITLE" --without 1007 --without 401 --press 1 -- \
  "$T/a.exe" /d "$(to_win "$T/out")"
main=$(first_window "$TRANSCRIPT" "$TITLE")
expect_contains "$main" "class=\"#32770\" caption=\"$TITLE\"" "the caption"
expect_control "$main" 100 "text=\"$(ru txtDestinationLabel)\""
expect_control "$main" 104 "text=\"$(ru txtFileListLabel)\""
expect_control "$main" 1 "text=\"$(ru txtExtractButton)\""
expect_control "$main" 2 "text=\"$(ru txtCancelButton)\""
expect_control "$main" 103 "text=\"$(ru txtAboutButton)\""
expect_control "$main" 9 "text=\"$(ru txtHelpButton)\""
expect_control "$main" 509 "text=\"$(ru txtOverwriteGroup)\""
expect_control "$main" 503 "text=\"$(ru txtOverwriteAsk)\""
expect_control "$main" 105 "text=\"$(ru txtLinkText)#https://example.com/sfx\""
expect_message "$TRANSCRIPT" "$(ru txtHelpCaption)" "$(ru txtHelpText)" information
expect_message "$TRANSCRIPT" "$TITLE" "$(ru txtExtractDone)" information
expect_exit_code 0
expect_eq "$(files_in "$T/out")" $'docs/notes.txt\nreadme.txt' "the files written"

begin_case "the overwrite question and the progress dialog's texts"
SUFFIX=$(ru txtFileExistsCaptionSuffix)
run_driver --on "$TITLE" --with 1007 --press 1 --on "readme.txt$SUFFIX" --press 7 \
  --on "notes.txt$SUFFIX" --press 7 --on "$TITLE" --without 1007 --without 401 --press 1 -- \
  "$T/a.exe" /d "$(to_win "$T/out")"
question=$(window_with "$TRANSCRIPT" "readme.txt$SUFFIX" 401)
expect_control "$question" 103 "text=\"$(ru txtFileExistsQuestion)\""
expect_control "$question" 401 "text=\"$(ru txtApplyToAllCheck)\""
expect_control "$question" 6 "text=\"$(ru txtYesButton)\""
expect_control "$question" 7 "text=\"$(ru txtNoButton)\""
expect_exit_code 0

begin_case "the password question's caption holds the member's name"
mkdir -p "$T/pw-src"
printf 'secret text\r\n' >"$T/pw-src/readme.txt"
encrypted_zip "$T/pw.zip" "$T/pw-src" secret readme.txt
build_sfx "$T/p.exe" --lang "$RU" --title "$TITLE" --zip "$T/pw.zip" --no-done-message
ASK=$(ru txtPasswordCaptionFormat)
ASK=${ASK/\%s/readme.txt}
run_driver --on "$TITLE" --with 1007 --press 1 --on "$ASK" --type 101 secret --press 1 -- \
  "$T/p.exe" /d "$(to_win "$T/pw-out")"
password=$(window_with "$TRANSCRIPT" "$ASK" 102)
expect_control "$password" 1 "text=\"$(ru txtOkButton)\""
expect_control "$password" 102 "text=\"$(ru txtSkipButton)\""
expect_exit_code 0
expect_eq "$(cat "$T/pw-out/readme.txt")" $'secret text\r' "the member written"

begin_case "the usage box: Russian lines around the program's ANSI name"
run_driver --answer "$TITLE=1" -- "$T/a.exe" /?
expect_contains "$TRANSCRIPT" "message caption=\"$TITLE\" text=\"$(ru txtBanner)\n\n$(ru txtUsageHeading):\n\na [ /a ]"
expect_contains "$TRANSCRIPT" "/a - $(ru txtUsageAuto)\n"
expect_exit_code 1

begin_case "a failure found before the settings are read is worded in Russian too"
cp "$T/a.exe" "$T/d.exe"
flip_byte "$T/d.exe" "$(settings_block_offset "$T/d.exe")"
run_driver --answer "$(ru txtErrorCaption)=1" -- "$T/d.exe"
expect_message "$TRANSCRIPT" "$(ru txtErrorCaption)" "$(ru txtSettingsDamaged)" stop
expect_exit_code 1

finish
