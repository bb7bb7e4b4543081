#!/usr/bin/env bash
# Starts the real kavrel under a virtual X server on a folder, waits for its
# main window, saves a screenshot and checks that the window showed.
#
#   bash scripts/screenshot-kavrel.sh KAVREL FOLDER OUTPUT.png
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
window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --name "^Kavrel - " 2>/dev/null | head -n 1 || true)
  [[ -n "$window" ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$window" ]]; then
  echo "no Kavrel window appeared" >&2
  cat "$WORK/kavrel.log" >&2 || true
  kill "$pid" 2>/dev/null || true
  exit 1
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
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/inside.sh" "$kavrel" "$folder" "$output"

title=$(cat "$work/title")
echo "window: $title"
expected="Kavrel - $folder"
[[ "$title" == "$expected" ]] || { echo "caption is '$title', expected '$expected'" >&2; exit 1; }
colours=$(identify -format '%k' "$output")
echo "screenshot: $output ($colours colours)"
# A window that painted its list shows text in several shades, not one flat colour.
[[ "$colours" -gt 8 ]] || { echo "the screenshot looks empty" >&2; exit 1; }
