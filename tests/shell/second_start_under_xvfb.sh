#!/usr/bin/env bash
# A second start of the real kavrel under Xvfb and openbox: the first window
# is minimized, the second start says "KVR already running" and, once the
# box is answered, the first window is shown again and active.
#
#   bash tests/shell/second_start_under_xvfb.sh KAVREL
set -euo pipefail
source "$(dirname "$0")/../../scripts/xsession.sh"
kavrel=$1
xs_require Xvfb xdotool openbox

xs_scratch
export KVR_PROFILE=$XS_WORK/win.ini
export QT_QPA_PLATFORM=xcb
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

xs_launch second "$kavrel"
box=$(xs_wait_window "^Error$") || { echo "no box from the second start" >&2; cat "$XS_WORK/second.log" >&2; exit 1; }
xdotool windowactivate --sync "$box" 2>/dev/null || true
xdotool key Return
for _ in $(seq 1 50); do
  if xdotool search --onlyvisible --name "^Kavrel$" | grep -qx "$main" && [[ "$(xdotool getactivewindow)" == "$main" ]]; then
    echo "the running window came forward"
    for _ in $(seq 1 100); do
      kill -0 "$XS_PID" 2>/dev/null || exit 0
      sleep 0.1
    done
    echo "the second start did not end" >&2
    exit 1
  fi
  sleep 0.1
done
echo "the running window stayed minimized" >&2
exit 1
