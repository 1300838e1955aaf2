#!/usr/bin/env bash
# The stub's start-up failures, run for real under wine: each file below is
# broken in one way, must show exactly one message box with the given caption
# and text and the stop icon, and must end with exit code 1.
source "$(dirname "$0")/lib.sh"

MSG_SIZE="Incorrect file size, please try to download this file again."
MSG_DAMAGED="This SFX is damaged, please try to download this file again."
BUILTIN_CAPTION="Error..."
ERROR_CAPTION=$(lang_text txtErrorCaption)
BAD_VERSION=$(lang_text txtBadSettingsVersion)
NO_ARCHIVE=$(lang_text txtNoArchive)
SETTINGS_DAMAGED=$(lang_text txtSettingsDamaged)
TITLE="Rig Start-up Test"

# ---- how each file is made (argument: the file to write) -------------------

bare_stub() { cp "$STUB" "$1"; }

# One letter of a text inside the block's body changed after building.
body_corrupted() {
  build_sfx "$1"
  local at
  at=$(byte_offset "$1" "$(lang_text txtDefaultTitle)")
  [[ -n $at ]] || _rig_die "default title not found in $1"
  flip_byte "$1" "$at"
}

settings_version_2() { build_sfx "$1" --settings-version 2; }

# Stored checksum 0 with a body whose checksum is not 0. The settings block
# of version 2 behind it makes the stub say so in a text-block text, which
# shows that the text block was accepted and loaded.
checksum_zero() { build_sfx "$1" --text-checksum 0 --settings-version 2; }

# A wrong checksum that is not 0 is excused under no name.
checksum_wrong() { build_sfx "$1" --text-checksum 1 --settings-version 2; }

# The two bytes behind the settings block are not "PK".
no_zip_behind() {
  build_sfx "$1" --title "$TITLE"
  local at
  at=$(settings_block_offset "$1")
  poke "$1" $((at + $(u16_at "$1" $((at + 6))))) 4d5a
}

# The file ends right behind the settings block: no two bytes to test.
ends_after_settings() {
  build_sfx "$1" --title "$TITLE"
  local at
  at=$(settings_block_offset "$1")
  truncate -s $((at + $(u16_at "$1" $((at + 6))))) "$1"
}

# The settings block's length L ends inside its title: the title must not be
# read past the block.
fields_past_length() {
  build_sfx "$1" --title "$TITLE"
  poke "$1" $(($(settings_block_offset "$1") + 6)) 0e00
}

# A text block whose stored size is smaller than its own header.
size_below_header() {
  build_sfx "$1"
  poke "$1" $(($(text_block_offset "$1") + 5)) 05000000
}

# The text block is cut in the middle of its strings.
text_block_cut() {
  build_sfx "$1"
  truncate -s $(($(text_block_offset "$1") + 100)) "$1"
}

# The stub padded so that the text block starts at $2 (behind the stub's
# image, so the padding is an ignored overlay of the executable).
block_at() {
  local pad=$2
  cp "$STUB" "$T/padded-stub.exe"
  truncate -s "$((pad < 62759 ? pad : 62759))" "$T/padded-stub.exe"
  if ((pad <= 62759)); then
    build_sfx "$1" --stub "$T/padded-stub.exe" --settings-version 2
  else
    # zsfx refuses such a stub: move a built file's blocks one byte on.
    build_sfx "$T/block-at-62759.exe" --stub "$T/padded-stub.exe" --settings-version 2
    { head -c 62759 "$T/block-at-62759.exe"; head -c $((pad - 62759)) /dev/zero; tail -c +62760 "$T/block-at-62759.exe"; } >"$1"
  fi
}
block_at_62759() { block_at "$1" 62759; }
block_at_62760() { block_at "$1" 62760; }

# ---- the cases ---------------------------------------------------------------
# name | how the file is made | its file name | caption | text
CASES=(
  "nothing appended       |bare_stub          |bare.exe       |$BUILTIN_CAPTION|$MSG_SIZE"
  "body corrupted         |body_corrupted     |corrupt.exe    |$BUILTIN_CAPTION|$MSG_DAMAGED"
  "settings version 2     |settings_version_2 |version2.exe   |$ERROR_CAPTION|$BAD_VERSION"
  "checksum 0 as ~TEST.EXE|checksum_zero      |~TEST.EXE      |$ERROR_CAPTION|$BAD_VERSION"
  "checksum 0 as ~test.Exe|checksum_zero      |~test.Exe      |$ERROR_CAPTION|$BAD_VERSION"
  "checksum 0, other name |checksum_zero      |test.exe       |$BUILTIN_CAPTION|$MSG_DAMAGED"
  "checksum 1 as ~TEST.EXE|checksum_wrong     |~TEST.EXE      |$BUILTIN_CAPTION|$MSG_DAMAGED"
  "no PK behind settings  |no_zip_behind      |nozip.exe      |$TITLE|$NO_ARCHIVE"
  "file ends at settings  |ends_after_settings|short.exe      |$ERROR_CAPTION|$SETTINGS_DAMAGED"
  "fields run past L      |fields_past_length |fields.exe     |$ERROR_CAPTION|$SETTINGS_DAMAGED"
  "text block cut short   |text_block_cut     |cut.exe        |$BUILTIN_CAPTION|$MSG_SIZE"
  "text size below header |size_below_header  |tiny.exe       |$BUILTIN_CAPTION|$MSG_SIZE"
  "block at 62759 found   |block_at_62759     |edge-in.exe    |$ERROR_CAPTION|$BAD_VERSION"
  "block at 62760 missed  |block_at_62760     |edge-out.exe   |$BUILTIN_CAPTION|$MSG_SIZE"
)

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

n=0
for row in "${CASES[@]}"; do
  IFS='|' read -r name make file caption text <<<"$row"
  name=$(trim "$name") make=$(trim "$make") file=$(trim "$file")
  n=$((n + 1))
  begin_case "$name"
  mkdir -p "$T/case$n"
  "$make" "$T/case$n/$file"
  # The expected box is answered with OK; anything else that appears (a main
  # dialog would mean the failure went unnoticed) is closed so the run ends.
  run_driver --timeout 20000 --answer "$caption=1" --on "*" --close --times 0 -- "$T/case$n/$file"
  expect_message "$TRANSCRIPT" "$caption" "$text" stop
  expect_eq "$(count_events "$TRANSCRIPT" shown)" 1 "exactly one window is shown"
  expect_exit_code 1
done

finish
