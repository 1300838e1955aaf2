#!/usr/bin/env bash
# The main dialog as the settings shape it: texts from the language file,
# which of list / selection list / text pane is shown, the run check box, the
# overwrite group and the room the hidden ones leave. Every case closes the
# dialog (exit code 1). test_ui_boxes.sh covers what the dialog shows besides.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/ui_lib.sh"

TITLE="UI Dialog Test"

# ---- texts and the default content: the full member list --------------------
begin_case "texts of the default dialog"
build_sfx "$T/plain.exe" --title "$TITLE" --destination 'C:\Target Folder'
run_driver --answer "$TITLE=2" -- "$T/plain.exe"
main=$(first_window "$TRANSCRIPT" "$TITLE")
expect_contains "$main" "caption=\"$TITLE\""
for row in "1|txtExtractButton" "2|txtCancelButton" "103|txtAboutButton" "9|txtHelpButton" \
           "100|txtDestinationLabel" "104|txtFileListLabel" "509|txtOverwriteGroup" \
           "503|txtOverwriteAsk" "502|txtOverwriteSkip" "501|txtOverwriteAll"; do
  expect_control "$main" "${row%%|*}" "text=\"$(lang_text "${row#*|}")\""
done
expect_control "$main" 101 'text="C:\\Target Folder"'
expect_control "$main" 775 'text="..."' visible=1
# The link leads only where the archive's author says (zsfx build --link).
expect_control "$main" 105 visible=0
expect_control "$main" 106 kind=static visible=1
expect_control "$main" 1 default=1 enabled=1
expect_contains "$main" 'item id=302 index=0 selected=0 text="docs/"'
expect_contains "$main" 'item id=302 index=2 selected=0 text="readme.txt"'
expect_exit_code 1

begin_case "the author's link: shown, and a click opens the author's address"
# The address is a batch file here, which leaves a mark when it is opened.
printf '@echo opened>"%s"\r\n' "$(to_win "$T/opened.txt")" >"$T/open.bat"
build_sfx "$T/link.exe" --title "$TITLE" --link "$(to_win "$T/open.bat")"
run_driver --on "$TITLE" --with 1007 --click 105 --delay 100 --press 2 -- "$T/link.exe"
expect_control "$(first_window "$TRANSCRIPT" "$TITLE")" 105 \
  "text=\"$(lang_text txtLinkText)#$(to_win "$T/open.bat" | sed 's/\\/\\\\/g')\"" visible=1 enabled=1
expect_exit_code 1
for _ in $(seq 1 100); do [[ -e $T/opened.txt ]] && break; sleep 0.2; done
CHECKS=$((CHECKS + 1))
[[ -e $T/opened.txt ]] || _rig_fail "the link did not open the author's address"

# ---- which controls each combination of settings shows ----------------------
# name | zsfx build options | control=visible pairs that must hold
CASES=(
  "member list|                         |302=1 301=0 303=0 104=1 509=0 503=0 1007=0 10=0"
  "selection list|--select-members      |302=0 301=1 303=0 104=1"
  "pane|--pane-instead-of-list --pane Hello|302=0 301=0 303=1 104=0"
  "pane wins over selection|--pane-instead-of-list --select-members|302=0 301=0 303=1 104=0"
  "overwrite group|--overwrite-choice   |509=1 503=1 502=1 501=1 1007=0"
  "run check box|--run-checkbox --run setup.exe|1007=1 509=0"
  "run without check box|--run setup.exe|1007=0"
  "both|--run-checkbox --run setup.exe --overwrite-choice|1007=1 509=1"
  "archiver button hidden anyway|--hide-archiver-button|10=0"
)
for row in "${CASES[@]}"; do
  IFS='|' read -r name opts want <<<"$row"
  begin_case "visible controls: $name"
  # shellcheck disable=SC2086
  build_sfx "$T/v.exe" --title "$TITLE" $opts
  run_driver --answer "$TITLE=2" -- "$T/v.exe"
  main=$(first_window "$TRANSCRIPT" "$TITLE")
  for pair in $want; do expect_control "$main" "${pair%=*}" "visible=${pair#*=}"; done
  expect_exit_code 1
done

begin_case "selection list starts with every member selected"
build_sfx "$T/sel.exe" --title "$TITLE" --select-members
run_driver --answer "$TITLE=2" -- "$T/sel.exe"
expect_contains "$TRANSCRIPT" 'item id=301 index=0 selected=1 text="docs/"'
expect_contains "$TRANSCRIPT" 'item id=301 index=1 selected=1 text="docs/notes.txt"'
expect_contains "$TRANSCRIPT" 'item id=301 index=2 selected=1 text="readme.txt"'

# ---- the text pane's text: pane text, else start message, else the banner ----
begin_case "pane shows the banner without a pane text"
build_sfx "$T/pane.exe" --title "$TITLE" --pane-instead-of-list
run_driver --answer "$TITLE=2" -- "$T/pane.exe"
expect_control "$(first_window "$TRANSCRIPT" "$TITLE")" 303 "text=\"$(lang_text txtBanner)\""
begin_case "pane shows the start message without a pane text"
build_sfx "$T/pane2.exe" --title "$TITLE" --pane-instead-of-list --start-message "Read me first" \
  --start-message-type 0x40
run_driver --answer "$TITLE=1" --answer "$TITLE=2" -- "$T/pane2.exe"
expect_message "$TRANSCRIPT" "$TITLE" "Read me first" information
expect_control "$(first_window "$TRANSCRIPT" "$TITLE")" 303 'text="Read me first"'

# ---- overwrite choice ticks the radio button of the mode --------------------
for row in "ask|503" "skip|502" "all|501"; do
  begin_case "overwrite mode ${row%|*} ticks ${row#*|}"
  build_sfx "$T/o.exe" --title "$TITLE" --overwrite-choice --overwrite "${row%|*}"
  run_driver --answer "$TITLE=2" -- "$T/o.exe"
  expect_control "$(first_window "$TRANSCRIPT" "$TITLE")" "${row#*|}" checked=1
done
begin_case "/n overrides the settings' overwrite mode"
build_sfx "$T/o.exe" --title "$TITLE" --overwrite-choice --overwrite all
run_driver --answer "$TITLE=2" -- "$T/o.exe" /n
expect_control "$(first_window "$TRANSCRIPT" "$TITLE")" 502 checked=1

# ---- run check box text: prefix, verb, command without parameters and placeholders
PREFIX=$(lang_text txtRunCheckPrefix)
RUN=$(lang_text txtRunVerb)
INSTALL=$(lang_text txtInstallVerb)
CHECKS_TABLE=(
  "setup.exe|/q|$PREFIX $RUN setup.exe"
  "{P}\\drivers\\Board.INF|$PREFIX $INSTALL drivers\\\\Board.INF"
  "><my.info.exe|$PREFIX $INSTALL my.info.exe"
  "{p}tool.exe|-x|$PREFIX $RUN tool.exe"
)
for row in "${CHECKS_TABLE[@]}"; do
  command=${row%|*}
  want=${row##*|}
  begin_case "run check box text for $command"
  build_sfx "$T/r.exe" --title "$TITLE" --run-checkbox --run "$command"
  run_driver --answer "$TITLE=2" -- "$T/r.exe"
  expect_control "$(first_window "$TRANSCRIPT" "$TITLE")" 1007 "text=\"$want\"" enabled=1 checked=1
done
begin_case "/x hides the run check box"
build_sfx "$T/r.exe" --title "$TITLE" --run-checkbox --run setup.exe
run_driver --answer "$TITLE=2" -- "$T/r.exe" /x
expect_control "$(first_window "$TRANSCRIPT" "$TITLE")" 1007 visible=0

# ---- layout: the content grows into the room of hidden controls -------------
begin_case "overwrite group takes the hidden check box's place"
build_sfx "$T/l1.exe" --title "$TITLE" --overwrite-choice
run_driver --answer "$TITLE=2" -- "$T/l1.exe"
main=$(first_window "$TRANSCRIPT" "$TITLE")
expect_eq "$(rect_bottom "$main" 509)" "$(rect_bottom "$main" 1007)" "group bottom = check box bottom"
list_bottom=$(rect_bottom "$main" 302)
group_top=$(rect_top "$main" 509)
# A list box keeps a whole number of lines, so it may end a little higher.
expect_true "$((list_bottom <= group_top - 3 && list_bottom > group_top - 3 - 20))" \
  "list ends just above the group (list bottom $list_bottom, group top $group_top)"
expect_eq "$(rect_of "$main" 301)" "$(rect_of "$main" 302)" "both lists share one rectangle"

begin_case "pane reaches the check box's bottom when both are hidden"
build_sfx "$T/l2.exe" --title "$TITLE" --pane-instead-of-list --pane "Text"
run_driver --answer "$TITLE=2" -- "$T/l2.exe"
main=$(first_window "$TRANSCRIPT" "$TITLE")
expect_eq "$(rect_bottom "$main" 303)" "$(($(rect_bottom "$main" 1007) - 3))" "pane bottom"

begin_case "with check box and group shown nothing moves"
build_sfx "$T/l3.exe" --title "$TITLE" --overwrite-choice --run-checkbox --run setup.exe --pane-instead-of-list
run_driver --answer "$TITLE=2" -- "$T/l3.exe"
main=$(first_window "$TRANSCRIPT" "$TITLE")
expect_true "$(($(rect_bottom "$main" 509) < $(rect_top "$main" 1007)))" "group above the check box"
expect_true "$(($(rect_bottom "$main" 303) < $(rect_bottom "$main" 509)))" "pane keeps its template height"

finish
