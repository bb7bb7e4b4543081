#!/usr/bin/env bash
# Starts the real kavrel on a folder under a virtual X server, runs a search
# from the keyboard alone (Alt+S, the pattern, Enter, Tab into the results,
# Space on the first hit), photographs the Search dialog and checks that it
# found something.
#
#   bash scripts/screenshot-search.sh KAVREL FOLDER PATTERN OUTPUT.png [--wm] [--scale N]
#
# --wm runs a window manager (openbox) as well; --scale sets QT_SCALE_FACTOR.
# Needs xvfb-run, xdotool and ImageMagick's import (scripts/install-deps.sh).
set -euo pipefail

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
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
if [[ $wm == yes ]] && ! command -v openbox >/dev/null; then
  echo "$0: openbox is missing; run scripts/install-deps.sh" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
kavrel=$1 folder=$2 pattern=$3 output=$4 wm=$5
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
if [[ $wm == yes ]]; then
  openbox > "$WORK/wm.log" 2>&1 &
  pids+=($!)
  sleep 0.5
fi
"$kavrel" "$folder" > "$WORK/kavrel.log" 2>&1 &
pids+=($!)

# wait_for TITLE_REGEX: the id of the first visible window so named.
wait_for() {
  local id=""
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window named $1 appeared" >&2
  cat "$WORK/kavrel.log" >&2 || true
  return 1
}
main=$(wait_for "^Kavrel - ")
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
sleep 0.5
xdotool key --clearmodifiers alt+s
dialog=$(wait_for "^Search$")
sleep 0.3
xdotool type --delay 20 "$pattern"
xdotool key Return
found=$(wait_for "^Search - Found ")
sleep 0.3
xdotool key Tab space
sleep 1  # let it paint
xdotool getwindowname "$found" > "$WORK/title"
import -window "$found" "$output"
xdotool key Escape
INSIDE

export WORK=$work
export XDG_RUNTIME_DIR=$work/runtime
export KVR_PROFILE=$work/win.ini
export QT_QPA_PLATFORM=xcb
export QT_SCALE_FACTOR=$scale
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/inside.sh" "$kavrel" "$folder" "$pattern" "$output" "$wm"

title=$(cat "$work/title")
echo "dialog: $title"
colours=$(identify -format '%k' "$output")
echo "screenshot: $output ($colours colours)"
[[ "$colours" -gt 8 ]] || { echo "the screenshot looks empty" >&2; exit 1; }
