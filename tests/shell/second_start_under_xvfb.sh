#!/usr/bin/env bash
# A second start of the real kavrel under Xvfb and openbox: the first window
# is minimized, the second start says "KVR already running" and, once the
# box is answered, the first window is shown again and active. A third start
# names a folder (without its extension, from another directory): once its
# box is answered, the running window shows that folder.
#
#   bash tests/shell/second_start_under_xvfb.sh KAVREL KVR
set -euo pipefail
source "$(dirname "$0")/../../scripts/xsession.sh"
kavrel=$1
kvr=$2
xs_require Xvfb xdotool openbox

xs_scratch
export KVR_PROFILE=$XS_WORK/win.ini
export QT_QPA_PLATFORM=xcb
mkdir "$XS_WORK/letters"
"$kvr" new "$XS_WORK/letters/LETTERS.KVR" > /dev/null
xs_start_x 1024x768x24
xs_start_wm
xs_launch kavrel "$kavrel"
main=$(xs_wait_window "^Kavrel$" 200) || { echo "no Kavrel window" >&2; exit 1; }
sleep 1
xdotool windowminimize --sync "$main"
sleep 0.5
if xdotool search --onlyvisible --name "^Kavrel$" | grep -qx "$main"; then
  echo "the window did not minimize" >&2
  exit 1
fi

# Waits for the start just launched to end; fails after ten seconds.
wait_for_end() {
  for _ in $(seq 1 100); do
    kill -0 "$XS_PID" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "the $1 start did not end" >&2
  return 1
}

# Answers the box of the start just launched.
answer_box() {
  local box
  box=$(xs_wait_window "^Error$") || { echo "no box from the $1 start" >&2; cat "$XS_WORK/$1.log" >&2; return 1; }
  xdotool windowactivate --sync "$box" 2>/dev/null || true
  xdotool key Return
}

xs_launch second "$kavrel"
answer_box second
came=0
for _ in $(seq 1 50); do
  if xdotool search --onlyvisible --name "^Kavrel$" | grep -qx "$main" && [[ "$(xdotool getactivewindow)" == "$main" ]]; then
    came=1
    break
  fi
  sleep 0.1
done
[[ $came == 1 ]] || { echo "the running window stayed minimized" >&2; exit 1; }
echo "the running window came forward"
wait_for_end second

xs_launch third env -C "$XS_WORK/letters" "$kavrel" LETTERS
answer_box third
for _ in $(seq 1 50); do
  if xdotool search --onlyvisible --name "^Kavrel - .*LETTERS\.KVR$" | grep -qx "$main"; then
    echo "the running window opened the folder the third start named"
    wait_for_end third
    exit 0
  fi
  sleep 0.1
done
echo "the running window did not open the folder named: $(xdotool getwindowname "$main")" >&2
for w in $(xdotool search --onlyvisible --name "." 2>/dev/null); do echo "window: $(xdotool getwindowname "$w")" >&2; done
kill -0 "$XS_PID" 2>/dev/null && echo "third still runs" >&2
cat "$XS_WORK/third.log" "$XS_WORK/kavrel.log" >&2
exit 1
