#!/usr/bin/env bash
# Starts the real kavrel on a folder under a virtual X server, runs a search
# from the keyboard alone (Alt+S, the pattern, Enter, Tab into the results,
# Space on the first hit), photographs the Search dialog and checks that it
# found something.
#
#   bash scripts/screenshot-search.sh KAVREL FOLDER PATTERN OUTPUT.png [--wm] [--scale N]
#
# --wm runs a window manager (openbox) as well; --scale sets QT_SCALE_FACTOR.
# Needs Xvfb, xdotool and ImageMagick's import (scripts/install-deps.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

if [[ $# -lt 4 ]]; then
  echo "usage: $0 KAVREL FOLDER PATTERN OUTPUT.png [--wm] [--scale N]" >&2
  exit 2
fi
kavrel=$(realpath "$1")
folder=$(realpath "$2")
pattern=$3
output=$4
shift 4
wm=no
scale=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --wm) wm=yes ;;
    --scale) scale=$2; shift ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
xs_require Xvfb xdotool import
[[ $wm == no ]] || xs_require openbox

xs_scratch
export KVR_PROFILE=$XS_WORK/win.ini
export QT_QPA_PLATFORM=xcb
export QT_SCALE_FACTOR=$scale
xs_start_x 1280x1024x24
[[ $wm == no ]] || xs_start_wm
xs_launch kavrel "$kavrel" "$folder"

# wait_for TITLE_REGEX: the id of the first visible window so named.
wait_for() {
  xs_wait_window "$1" && return 0
  echo "no window named $1 appeared" >&2
  cat "$XS_WORK/kavrel.log" >&2 || true
  return 1
}
main=$(wait_for "^Kavrel - ")
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
sleep 0.5
xdotool key --clearmodifiers alt+s
wait_for "^Search$" > /dev/null
sleep 0.3
xdotool type --delay 20 "$pattern"
xdotool key Return
found=$(wait_for "^Search - Found ")
sleep 0.3
xdotool key Tab space
sleep 1  # let it paint
title=$(xdotool getwindowname "$found")
import -window "$found" "$output"
xdotool key Escape

echo "dialog: $title"
xs_check_colours "$output"
