#!/usr/bin/env bash
# What the main dialog shows besides itself, and what decides whether it
# shows at all: the archiver button, the start message, the ZIP comment,
# About (button and system menu) and Help, long member names, and an archive
# whose directory cannot be listed.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="UI Boxes Test"

# ---- archiver button: shown only when an archiver is registered --------------
ARCHIVER_KEY='HKCU\Software\Veltrano\General'
remove_archiver() { "$WINE" reg delete 'HKCU\Software\Veltrano' /f >/dev/null 2>&1 || true; }
trap 'remove_archiver; _rig_cleanup' EXIT
remove_archiver
"$WINE" reg add "$ARCHIVER_KEY" /v Directory /t REG_SZ /d 'C:\windows\notepad.exe' /f >/dev/null 2>&1
begin_case "archiver button with an archiver installed"
build_sfx "$T/a.exe" --title "$TITLE"
run_driver --answer "$TITLE=2" -- "$T/a.exe"
expect_control "$(first_window "$TRANSCRIPT" "$TITLE")" 10 visible=1 \
  "text=\"$(lang_text txtArchiverButtonFormat | sed 's/%s/Veltrano/')\""
begin_case "archiver button hidden by the settings"
build_sfx "$T/a2.exe" --title "$TITLE" --hide-archiver-button
run_driver --answer "$TITLE=2" -- "$T/a2.exe"
expect_control "$(first_window "$TRANSCRIPT" "$TITLE")" 10 visible=0
remove_archiver

# ---- start message: its author-chosen type, and No ends everything ----------
begin_case "start message answered No"
build_sfx "$T/s.exe" --title "$TITLE" --start-message "Install now?" --start-message-type 0x24
run_driver --answer "$TITLE=7" -- "$T/s.exe"
expect_message "$TRANSCRIPT" "$TITLE" "Install now?" question
expect_contains "$TRANSCRIPT" 'kind=button class="Button" text="&Yes"'
expect_not_contains "$TRANSCRIPT" "control id=1007" "main dialog never shown"
expect_exit_code 1
begin_case "start message answered Yes opens the dialog"
run_driver --answer "$TITLE=6" --answer "$TITLE=2" -- "$T/s.exe"
expect_contains "$TRANSCRIPT" "control id=1007"
expect_exit_code 1

# ---- the ZIP comment ---------------------------------------------------------
begin_case "ZIP comment shown when asked"
cp "$(sample_zip)" "$T/c.zip"
printf 'Comment of the archive' | zip -qz "$T/c.zip"
build_sfx "$T/c.exe" --title "$TITLE" --zip "$T/c.zip" --show-comment
run_driver --answer "$TITLE=1" --answer "$TITLE=2" -- "$T/c.exe"
expect_message "$TRANSCRIPT" "$TITLE" "Comment of the archive" information
begin_case "ZIP comment not shown by default"
build_sfx "$T/c2.exe" --title "$TITLE" --zip "$T/c.zip"
run_driver --answer "$TITLE=2" -- "$T/c2.exe"
expect_no_box "$TRANSCRIPT"

# ---- About (button and system menu) and Help ---------------------------------
ABOUT_CAPTION=$(lang_text txtAboutCaption)
BANNER=$(lang_text txtBanner)
EXTRA=$(lang_text txtAboutExtra)
begin_case "About box with the author's text"
build_sfx "$T/ab.exe" --title "$TITLE" --about "Made by us."
run_driver --on "$TITLE" --press 103 --answer "$ABOUT_CAPTION=1" --answer "$TITLE=2" -- "$T/ab.exe"
expect_message "$TRANSCRIPT" "$ABOUT_CAPTION" "Made by us.\r\n\r\n$BANNER\r\n\r\n$EXTRA" information
begin_case "About box without the extra paragraph"
build_sfx "$T/ab2.exe" --title "$TITLE" --no-about-extra
run_driver --on "$TITLE" --press 103 --answer "$ABOUT_CAPTION=1" --answer "$TITLE=2" -- "$T/ab2.exe"
expect_message "$TRANSCRIPT" "$ABOUT_CAPTION" "$BANNER" information
begin_case "system menu About item"
run_driver --on "$TITLE" --syscommand 220 --answer "$ABOUT_CAPTION=1" --answer "$TITLE=2" -- "$T/ab2.exe"
expect_message "$TRANSCRIPT" "$ABOUT_CAPTION" "$BANNER" information
begin_case "Help box"
run_driver --on "$TITLE" --press 9 --answer "$(lang_text txtHelpCaption)=1" --answer "$TITLE=2" -- "$T/ab2.exe"
expect_message "$TRANSCRIPT" "$(lang_text txtHelpCaption)" "$(lang_text txtHelpText)" information

# ---- a member name longer than the listing's name buffers --------------------
begin_case "a 604-character member name is listed cut to 515 characters"
long_a=$(printf 'a%.0s' $(seq 200))
long_b=$(printf 'b%.0s' $(seq 200))
long_c=$(printf 'c%.0s' $(seq 200))
mkdir -p "$T/long/$long_a/$long_b"
printf 'x' >"$T/long/$long_a/$long_b/$long_c"
make_zip "$T/long.zip" "$T/long"
build_sfx "$T/long.exe" --title "$TITLE" --zip "$T/long.zip"
run_driver --answer "$TITLE=2" -- "$T/long.exe"
name="$long_a/$long_b/$long_c"
expect_contains "$TRANSCRIPT" "text=\"${name:0:515}\"" "the cut name"
expect_exit_code 1

# ---- an archive whose directory cannot be listed ----------------------------
begin_case "unreadable member list"
build_sfx "$T/bad.exe" --title "$TITLE"
# The end record's directory offset (16 bytes into the record, which ends
# the file) points at the first local header instead.
size=$(stat -c %s "$T/bad.exe")
poke "$T/bad.exe" $((size - 22 + 16)) 00000000
run_driver --answer "$TITLE=1" -- "$T/bad.exe"
expect_message "$TRANSCRIPT" "$TITLE" "$(lang_text txtCannotOpenArchive)" stop
expect_not_contains "$TRANSCRIPT" "control id=1007" "the dialog never shows"
expect_exit_code 1

finish
