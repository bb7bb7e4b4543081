#!/usr/bin/env bash
# Starts the real kavrel under a virtual X server on a folder, waits for its
# main window, saves a screenshot and checks that the window showed. With
# --view it opens the View dialog on the first document from the keyboard
# (Alt+V) and photographs that instead.
#
#   bash scripts/screenshot-kavrel.sh [--view] KAVREL FOLDER OUTPUT.png
set -euo pipefail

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
command -v xvfb-run >/dev/null || { echo "$0: xvfb-run is missing (package xvfb)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
kavrel=$1 folder=$2 output=$3 view=$4
"$kavrel" "$folder" > "$WORK/kavrel.log" 2>&1 &
pid=$!
# The first window whose title matches, waiting up to ten seconds.
find_window() {
  local found=""
  for _ in $(seq 1 100); do
    found=$(xdotool search --name "$1" 2>/dev/null | head -n 1 || true)
    [[ -n "$found" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z "$found" ]]; then
    echo "no window '$1' appeared" >&2
    cat "$WORK/kavrel.log" >&2 || true
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  echo "$found"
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
xdotool getwindowname "$window" > "$WORK/title"
import -window "$window" "$output"
kill "$pid"
wait "$pid" 2>/dev/null || true
INSIDE

export WORK=$work
export XDG_RUNTIME_DIR=$work/runtime
export KVR_PROFILE=$work/win.ini
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/inside.sh" "$kavrel" "$folder" "$output" "$view"

title=$(cat "$work/title")
echo "window: $title"
expected="Kavrel - $folder"
[[ $view == yes ]] && expected="View Document - 1 of 1"
[[ "$title" == "$expected" ]] || { echo "caption is '$title', expected '$expected'" >&2; exit 1; }
colours=$(identify -format '%k' "$output")
echo "screenshot: $output ($colours colours)"
# A window that painted its list shows text in several shades, not one flat colour.
[[ "$colours" -gt 8 ]] || { echo "the screenshot looks empty" >&2; exit 1; }
