#!/usr/bin/env bash
# Starts the real kavrel under a virtual X server on a folder, waits for its
# main window, saves a screenshot and checks that the window showed. With
# --view it opens the View dialog on the first document from the keyboard
# (Alt+V) and photographs that instead.
#
#   bash scripts/screenshot-kavrel.sh [--view] KAVREL FOLDER OUTPUT.png
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

view=no
if [[ ${1:-} == --view ]]; then
  view=yes
  shift
fi
if [[ $# -ne 3 ]]; then
  echo "usage: $0 [--view] KAVREL FOLDER OUTPUT.png" >&2
  exit 2
fi
kavrel=$(realpath "$1")
folder=$(realpath "$2")
output=$3
command -v Xvfb >/dev/null || { echo "$0: Xvfb is missing (package xvfb)" >&2; exit 1; }

xs_scratch
export KVR_PROFILE=$XS_WORK/win.ini
export QT_QPA_PLATFORM=xcb
xs_start_x 1024x768x24
xs_launch kavrel "$kavrel" "$folder"

# The first window whose title matches, or the script ends with what kavrel said.
find_window() {
  xs_wait_window "$1" && return 0
  echo "no window '$1' appeared" >&2
  cat "$XS_WORK/kavrel.log" >&2 || true
  exit 1
}
window=$(find_window "^Kavrel - ")
if [[ $view == yes ]]; then
  # The dialog sits left of its owner (x -22): room for it on the screen.
  xdotool windowmove "$window" 120 60
  sleep 0.5
  xdotool key --window "$window" alt+v
  window=$(find_window "^View Document - ")
fi
sleep 1  # let it paint
title=$(xdotool getwindowname "$window")
import -window "$window" "$output"
kill "$XS_PID"

echo "window: $title"
expected="Kavrel - $folder"
[[ $view == yes ]] && expected="View Document - 1 of 1"
[[ "$title" == "$expected" ]] || { echo "caption is '$title', expected '$expected'" >&2; exit 1; }
xs_check_colours "$output"
