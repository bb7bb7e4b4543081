#!/usr/bin/env bash
# Starts the real kavrel under a virtual X server on a folder, opens the View
# dialog on its first document with the keyboard (Alt+V), and saves a
# screenshot of the dialog.
#
#   bash scripts/screenshot-view.sh KAVREL FOLDER OUTPUT.png
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 KAVREL FOLDER OUTPUT.png" >&2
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
kavrel=$1 folder=$2 output=$3
"$kavrel" "$folder" > "$WORK/kavrel.log" 2>&1 &
pid=$!
find_window() {
  local name=$1 found=""
  for _ in $(seq 1 100); do
    found=$(xdotool search --name "$name" 2>/dev/null | head -n 1 || true)
    [[ -n "$found" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$found"
}
main=$(find_window "^Kavrel - ")
if [[ -z "$main" ]]; then
  echo "no Kavrel window appeared" >&2
  cat "$WORK/kavrel.log" >&2 || true
  kill "$pid" 2>/dev/null || true
  exit 1
fi
sleep 0.5
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus "$main" || true
# The dialog sits left of its owner (x -22): room for it on the screen.
xdotool windowmove --sync "$main" 120 60 2>/dev/null || xdotool windowmove "$main" 120 60
sleep 0.3
xdotool key --window "$main" alt+v
view=$(find_window "^View Document - ")
if [[ -z "$view" ]]; then
  echo "no View dialog appeared" >&2
  cat "$WORK/kavrel.log" >&2 || true
  kill "$pid" 2>/dev/null || true
  exit 1
fi
sleep 1  # let it paint
xdotool getwindowname "$view" > "$WORK/title"
import -window "$view" "$output"
kill "$pid"
wait "$pid" 2>/dev/null || true
INSIDE

export WORK=$work
export XDG_RUNTIME_DIR=$work/runtime
export KVR_PROFILE=$work/win.ini
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/inside.sh" "$kavrel" "$folder" "$output"

title=$(cat "$work/title")
echo "dialog: $title"
[[ "$title" == "View Document - 1 of 1" ]] || { echo "caption is '$title'" >&2; exit 1; }
colours=$(identify -format '%k' "$output")
echo "screenshot: $output ($colours colours)"
[[ "$colours" -gt 8 ]] || { echo "the screenshot looks empty" >&2; exit 1; }
