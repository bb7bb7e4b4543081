#!/usr/bin/env bash
# The View dialog of the real kavrel under Xvfb draws a UTF-8 text's Cyrillic
# letters: its screenshot holds the line as Qt draws the same text in the
# list box's font (found anywhere in it, ImageMagick's subimage search), and a
# line of other letters is not found there, so the search tells them apart.
# With --wm, under openbox.
#
#   bash tests/shell/view_letters_under_xvfb.sh KAVREL KVR DRAW_REFERENCE [--wm]
set -euo pipefail
source "$(dirname "$0")/../../scripts/xsession.sh"
kavrel=$1 kvr=$2 reference=$3 wm=${4:-}
xs_require Xvfb xdotool import compare
[[ -z $wm ]] || xs_require openbox

xs_scratch
export KVR_PROFILE=$XS_WORK/win.ini
printf '[KVR]\nSETTINGS=57215\n' > "$KVR_PROFILE"
export XDG_CACHE_HOME=$XS_WORK/cache
line='Привет, Ольга! Отчёт готов.'
other='Hello, Olga! Report is ready.'
printf '%s\r\n' "$line" > "$XS_WORK/report.txt"
(cd "$XS_WORK" && "$kvr" new letters > /dev/null && "$kvr" add letters.KVR report.txt > /dev/null)

export QT_QPA_PLATFORM=xcb
xs_start_x 1024x768x24
[[ -z $wm ]] || xs_start_wm
"$reference" "$line" "$XS_WORK/line.png"
"$reference" "$other" "$XS_WORK/other.png"
xs_launch kavrel "$kavrel" "$XS_WORK/letters.KVR"

fail() { echo "$1" >&2; cat "$XS_WORK/kavrel.log" >&2 || true; exit 1; }
main=$(xs_wait_window "^Kavrel - " 200) || fail "no Kavrel window appeared"
xdotool windowmove "$main" 120 60
sleep 0.5
xdotool key --window "$main" alt+v
view=$(xs_wait_window "^View Document - " 100) || fail "no View dialog appeared"
sleep 1  # let it paint
import -window "$view" "$XS_WORK/view.png"

# How far the best place in the dialog is from the reference (0: the same pixels).
distance() {
  local out
  out=$(compare -metric RMSE -dissimilarity-threshold 1 -subimage-search "$XS_WORK/view.png" "$1" null: 2>&1 || true)
  sed -n 's/^[0-9.e+-]* (\([0-9.e+-]*\)).*/\1/p' <<< "$out"
}
found=$(distance "$XS_WORK/line.png")
absent=$(distance "$XS_WORK/other.png")
echo "Cyrillic line: $found, a line the dialog does not show: $absent"
[[ -n $found && -n $absent ]] || fail "compare gave no figure"
awk -v f="$found" 'BEGIN { exit !(f < 0.05) }' || fail "the Cyrillic line is not drawn as Qt draws it ($found)"
awk -v a="$absent" 'BEGIN { exit !(a > 0.1) }' || fail "the search finds a line that is not there ($absent)"
