#!/usr/bin/env bash
# Drags the main list's thumbs in the real kavrel under Xvfb as a user does,
# through xdotool (press on the thumb, moves, release), on a 2,000-document
# folder, and checks from screenshots that the list followed: down the
# vertical thumb moves the list, back to the top shows the first lines again,
# the horizontal thumb moves the columns. With --wm, under openbox.
#
#   bash tests/shell/thumb_under_xvfb.sh KAVREL MAKE_FOLDER [--wm]
set -euo pipefail
source "$(dirname "$0")/../../scripts/xsession.sh"
kavrel=$1 make_folder=$2 wm=${3:-}
xs_require Xvfb xdotool import compare
[[ -z $wm ]] || xs_require openbox

xs_scratch
export KVR_PROFILE=$XS_WORK/win.ini
export QT_QPA_PLATFORM=xcb
"$make_folder" "$XS_WORK/BIG.KVR" 2000 > /dev/null
xs_start_x 1024x768x24
[[ -z $wm ]] || xs_start_wm
xs_launch kavrel "$kavrel" "$XS_WORK/BIG.KVR"
w=$(xs_wait_window "^Kavrel - ") || { echo "no main window" >&2; cat "$XS_WORK/kavrel.log" >&2; exit 1; }
sleep 1
width=$(xs_geometry "$w" WIDTH)
height=$(xs_geometry "$w" HEIGHT)

# The lines of the list, without the bars and the menu.
shot() {
  sleep 0.5
  import -window "$w" -crop "$((width - 24))x$((height - 60))+0+24" +repage "$XS_WORK/$1.png"
}
differ() { compare -metric AE "$XS_WORK/$1.png" "$XS_WORK/$2.png" null: 2>&1 || true; }

# drag X Y DX DY: press at the window point, four moves to X+DX, Y+DY, release.
drag() {
  local x=$1 y=$2 dx=$3 dy=$4 i
  xdotool mousemove --window "$w" "$x" "$y"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.2
  for i in 1 2 3 4; do
    xdotool mousemove --window "$w" $((x + dx * i / 4)) $((y + dy * i / 4))
    sleep 0.1
  done
  xdotool mouseup 1
}

# The thumbs start at the top and the left, just past the arrows (which grow
# with QT_SCALE_FACTOR, a whole number here).
scale=${QT_SCALE_FACTOR:-1}
vx=$((width - 6 * scale)) vy=$((40 * scale))
hx=$((30 * scale)) hy=$((height - 6 * scale))

shot top
drag "$vx" "$vy" 0 $((200 * scale))
shot down
moved=$(differ top down)
echo "vertical drag down: $moved pixels changed"
[[ $moved -gt 5000 ]] || { echo "the list did not follow the vertical thumb" >&2; exit 1; }

drag "$vx" $((vy + 200 * scale)) 0 $((-400 * scale))
shot back
back=$(differ top back)
echo "vertical drag back to the top: $back pixels differ from the first lines"
[[ $back -eq 0 ]] || { echo "the list did not come back to its first lines" >&2; exit 1; }

drag "$hx" "$hy" $((150 * scale)) 0
shot sideways
sideways=$(differ top sideways)
echo "horizontal drag: $sideways pixels changed"
[[ $sideways -gt 5000 ]] || { echo "the list did not follow the horizontal thumb" >&2; exit 1; }
kill "$XS_PID"
