#!/usr/bin/env bash
# The test rig itself, against zsfx-rigtarget.exe (windows whose contents and
# answers are known): what the driver records, how it answers, the exit codes
# it reports, its timeout and start failure, and the probe's commands.
source "$(dirname "$0")/lib.sh"

TARGET="$ZSFX_BIN_DIR/zsfx-rigtarget.exe"
[[ -f $TARGET ]] || _rig_die "missing $TARGET"

# ---- message boxes: icon, answer, exit code (= the button pressed) ----------
# name | MessageBox type | answer step | icon | exit code
BOXES=(
  "stop, OK by id            |16|--answer|Box=1           |stop       |1"
  "question, No by label     |36|--answer-text|Box=No     |question   |7"
  "warning, Cancel by id     |49|--answer|Box=2           |warning    |2"
  "information, &Yes by label|68|--answer-text|Box=&Yes   |information|6"
  "no icon, OK by wildcard   |0 |--answer|B?x*=1          |none       |1"
)
for row in "${BOXES[@]}"; do
  IFS='|' read -r name type option answer icon code <<<"$row"
  begin_case "box: $name"
  run_driver --timeout 15000 "${option// /}" "${answer%"${answer##*[! ]}"}" -- "$TARGET" box "${type// /}" Box Some text
  expect_message "$TRANSCRIPT" Box "Some text" "${icon// /}"
  expect_exit_code "${code// /}"
  expect_eq "$DRIVER_STATUS" 0 "driver status after a normal end"
done

begin_case "pictures of recorded windows"
run_driver --timeout 15000 --shots "$T/shots" --answer "Pictured=1" -- "$TARGET" box 64 Pictured A picture
expect_contains "$TRANSCRIPT" 'shot file="Z:'
size=$(grep -m1 -oE 'caption="Pictured" visible=1 enabled=1 rect=[0-9-]+,[0-9-]+,[0-9]+,[0-9]+' <<<"$TRANSCRIPT" |
  sed -E 's/.*,([0-9]+),([0-9]+)$/\1x\2/')
expect_eq "$(identify -format '%wx%h' "$T/shots/01-shown.bmp" 2>&1)" "$size" "picture of the whole window"

begin_case "a dialog with an unnamed label is no message box"
run_driver --timeout 15000 --answer "Labels=1" -- "$TARGET" labels Labels
expect_contains "$TRANSCRIPT" 'class="#32770" caption="Labels"'
expect_contains "$TRANSCRIPT" 'control id=65535 kind=static class="Static" text="A label"'
expect_no_message "$TRANSCRIPT"
expect_exit_code 50

begin_case "a refused press passes the window on to the next step"
run_driver --timeout 15000 --on Labels --press 3 --on Labels --press 1 -- "$TARGET" labels Labels
expect_contains "$TRANSCRIPT" 'action step=1 what=press id=3 caption="Labels" result=disabled'
expect_contains "$TRANSCRIPT" 'action step=2 what=press id=1 caption="Labels" result=ok'
expect_exit_code 50

begin_case "a refused press is no answer"
run_driver --timeout 3500 --on Labels --press 3 --times 0 -- "$TARGET" labels Labels
expect_contains "$TRANSCRIPT" 'action step=1 what=press id=3 caption="Labels" result=disabled'
expect_eq "$(grep -c '^action ' <<<"$TRANSCRIPT")" 1 "a refused press is not taken for an answer and repeated"
expect_exit_code none

# ---- steps are taken in order, each as often as --times allows -----------------
# name | steps | exit code (first button * 10 + second)
ORDER=(
  "two one-shot steps in order|--answer Twice=1 --answer Twice=2"
  "one step used twice        |--answer Twice=2 --times 2"
  "unlimited step             |--answer Twice=1 --times 0 --answer Twice=2"
)
ORDER_CODES=(12 22 11)
for i in "${!ORDER[@]}"; do
  IFS='|' read -r name steps <<<"${ORDER[$i]}"
  begin_case "order: $name"
  # shellcheck disable=SC2086  # the steps are words
  run_driver --timeout 15000 $steps -- "$TARGET" twice 1 Twice Again
  expect_exit_code "${ORDER_CODES[$i]}"
  expect_eq "$(count_events "$TRANSCRIPT" shown)" 2 "each box recorded once"
done

begin_case "the same question three times in one window"
run_driver --timeout 15000 --answer "Ask=6" --answer "Ask=7" --answer "Ask=6" -- "$TARGET" ask 3 Ask
expect_exit_code 121
expect_eq "$(grep -c '^action ' <<<"$TRANSCRIPT")" 3 "each question answered once"

# ---- a form: typing (non-ASCII too), check boxes, radio groups, lists ----------
begin_case "form answered"
run_driver --timeout 15000 --on "Form" --type 101 "héllo wörld" --check 102 1 --check 104 1 \
  --select 105 0,2 --select-item 106 beta --press-text OK -- "$TARGET" form Form
expect_contains "$TRANSCRIPT" '  item id=105 index=2 selected=0 text="gamma"'
expect_contains "$TRANSCRIPT" '  control id=102 kind=checkbox class="Button" text="&Tick me" visible=1 enabled=1'
expect_contains "$TRANSCRIPT" 'stdout: edit="héllo wörld"' "the program's output is captured line by line"
expect_contains "$TRANSCRIPT" 'check=1'
expect_contains "$TRANSCRIPT" 'radio=104' "a clicked radio button unchecks its group"
expect_contains "$TRANSCRIPT" 'multi=02'
expect_contains "$TRANSCRIPT" 'single=1'
expect_contains "$TRANSCRIPT" 'notified single' "the owner hears of a selection"
expect_exit_code 10

begin_case "form closed"
run_driver --timeout 15000 --on "Form" --close -- "$TARGET" form Form
expect_exit_code 30

begin_case "windows of a child process"
run_driver --timeout 15000 --follow-children --on "Child" --press 2 -- "$TARGET" spawn form Child
expect_contains "$TRANSCRIPT" 'child pid '
expect_contains "$TRANSCRIPT" 'action step=1 what=press id=2 caption="Child" result=ok'
expect_exit_code 120

begin_case "a step fits only windows with (without) a control"
run_driver --timeout 15000 --on Box --with 2 --press 2 --on Box --without 6 --press 1 \
  --on Box --with 6 --without 2 --press 7 -- "$TARGET" box 4 Box Yes or no
expect_exit_code 7

begin_case "system-menu command"
run_driver --timeout 15000 --on Form --syscommand 0xF060 -- "$TARGET" form Form
expect_exit_code 30

begin_case "a timeout ends the processes the program started too"
run_driver --timeout 2000 -- "$TARGET" spawn form Orphan
expect_exit_code none
expect_contains "$TRANSCRIPT" "killed child pid "
out=$(probe wait-gone --caption Orphan --timeout 5000 2>&1)
expect_contains "$out" "ok wait-gone" "no window of the killed child stays"

begin_case "a window whose thread is busy"
run_driver --timeout 20000 -- "$TARGET" busy 4000 Busy
expect_contains "$TRANSCRIPT" 'caption="Busy" visible=1'
expect_contains "$TRANSCRIPT" 'busy=1' "a busy window is marked"
expect_contains "$TRANSCRIPT" 'control id=100 kind=static class="Static" text="Working"' "texts of a busy window"
expect_exit_code 40

begin_case "unanswered window times out"
run_driver --timeout 1500 -- "$TARGET" form Stuck
expect_eq "$DRIVER_STATUS" 2 "driver status after a timeout"
expect_contains "$TRANSCRIPT" "timeout ms=1500"
expect_contains "$TRANSCRIPT" 'event open hwnd='
expect_contains "$TRANSCRIPT" 'caption="Stuck" visible=1'
expect_exit_code none

begin_case "no such program"
run_driver --timeout 1500 -- "$T/missing.exe"
expect_eq "$DRIVER_STATUS" 3 "driver status when the program cannot start"
expect_contains "$TRANSCRIPT" "error start-failed"

begin_case "no window at all; tail passed verbatim"
run_driver --timeout 15000 -- "$TARGET" sleep 100 "two  spaces"
expect_exit_code 7
expect_contains "$TRANSCRIPT" 'zsfx-rigtarget.exe\" sleep 100 two  spaces"'
expect_eq "$(count_events "$TRANSCRIPT" shown)" 0 "no window recorded"

# ---- the probe, on a form started in the background ----------------------------
begin_case "probe"
"$WINE" "$TARGET" form ProbeForm >"$T/probe-form.out" 2>/dev/null &
form_pid=$!
out=$(probe find --caption ProbeForm)
expect_contains "$out" 'caption="ProbeForm" visible=1'
out=$(probe dump --caption-has robeFor)
expect_contains "$out" '  item id=106 index=1 selected=0 text="beta"'
expect_contains "$out" "end hwnd="
probe type --caption ProbeForm 101 "typed by probe" >/dev/null
probe check --caption ProbeForm 102 1 >/dev/null
probe select --caption ProbeForm 105 1 >/dev/null
probe select --caption ProbeForm 106 --item gamma >/dev/null
probe press --caption ProbeForm 999 >/dev/null 2>&1
expect_eq "$?" 2 "probe status for a missing control"
probe find --caption "No Such Window" --timeout 300 >/dev/null 2>&1
expect_eq "$?" 1 "probe status for a missing window"
out=$(probe dump --caption ProbeForm)
expect_contains "$out" 'text="typed by probe"'
expect_contains "$out" '  item id=105 index=1 selected=1 text="beta"'
probe press --caption ProbeForm --text OK >/dev/null
wait "$form_pid"
expect_eq "$?" 10 "form ended by the probe's OK"
report=$(cat "$T/probe-form.out")
expect_contains "$report" 'edit="typed by probe"'
expect_contains "$report" 'check=1'
expect_contains "$report" 'multi=1'
expect_contains "$report" 'single=2'
out=$(probe wait-gone --caption ProbeForm --timeout 5000)
expect_contains "$out" "ok wait-gone"

finish
