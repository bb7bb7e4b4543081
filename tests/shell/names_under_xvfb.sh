#!/usr/bin/env bash
# Names as a user types them in the real kavrel under Xvfb, keys through
# xdotool: "letters" in Open Folder opens letters.kvr, "report" in Add files
# report.doc (the default extension .DOC found in any case), and a New Folder
# typed as Ωmega日本 is made without a '?' (the field takes only what the
# folder's names carry). With --wm, under openbox.
#
#   bash tests/shell/names_under_xvfb.sh KAVREL KVR [--wm]
set -euo pipefail
source "$(dirname "$0")/../../scripts/xsession.sh"
kavrel=$1 kvr=$2 wm=${3:-}
xs_require Xvfb xdotool
[[ -z $wm ]] || xs_require openbox

xs_scratch
docs=$XS_WORK/docs
mkdir "$docs"
export KVR_PROFILE=$XS_WORK/win.ini
# Filed as a copy, its source kept (the settings word without bits 7 and 13).
printf '[KVR]\nSETTINGS=57215\nDefaultPath=C:%s\n' "${docs//\//\\}" > "$KVR_PROFILE"
(cd "$docs" && "$kvr" new letters > /dev/null && mv letters.KVR letters.kvr)
printf 'To: Ann Archer\r\nSubject: The report\r\n\r\nText.\r\n' > "$docs/report.doc"
export QT_QPA_PLATFORM=xcb
xs_start_x 1024x768x24
[[ -z $wm ]] || xs_start_wm
xs_launch kavrel "$kavrel"

fail() { echo "$1" >&2; [[ -z ${KVR_SHOT:-} ]] || import -window root "$KVR_SHOT"; cat "$XS_WORK/kavrel.log" >&2 || true; exit 1; }
main=$(xs_wait_window "^Kavrel" 200) || fail "no Kavrel window appeared"
sleep 0.5
for other in $(xdotool search --onlyvisible --pid "$XS_PID" 2>/dev/null || true); do
  [[ "$other" == "$main" ]] || xdotool windowmove "$other" 3000 3000 2>/dev/null || true
done
focus() { xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" || true; sleep 0.3; }
caption() {
  local name
  for _ in $(seq 1 50); do
    name=$(xdotool getwindowname "$main")
    [[ "$name" == "$1" ]] && return 0
    sleep 0.1
  done
  fail "the caption is '$name', not '$1'"
}

focus
xdotool key alt+f o
xs_wait_window "^Open Folder$" > /dev/null || fail "no Open Folder dialog"
sleep 0.3
xdotool type --delay 30 letters
xdotool key Return
caption "Kavrel - letters.KVR"
echo "typed 'letters': $(xdotool getwindowname "$main")"

focus
xdotool key alt+a
xs_wait_window "^Add Document to Folder$" > /dev/null || fail "no Add dialog"
sleep 0.3
xdotool type --delay 30 report
xdotool key Return
details=$(xs_wait_window "^Add Document to Folder$" 400) || fail "report.doc was not found"
sleep 0.3
xdotool windowfocus "$details" 2>/dev/null || true
sleep 0.2
xdotool key Return
sleep 1
listed=$("$kvr" list "$docs/letters.kvr" --columns id,name,to) || fail "kvr list cannot read the folder Kavrel shows"
echo "$listed"
grep -q "Ann Archer" <<< "$listed" || fail "report.doc was not filed"

focus
xdotool key alt+f n
xs_wait_window "^New Folder$" > /dev/null || fail "no New Folder dialog"
sleep 0.3
xdotool type --delay 50 "Ωmega日本"
xdotool key Return
caption "Kavrel - mega.KVR"
ls "$docs"
[[ -f "$docs/mega.KVR" ]] || fail "mega.KVR was not made"
if ls "$docs" | grep -q '?'; then fail "a name with '?' was made"; fi
kill "$XS_PID"
