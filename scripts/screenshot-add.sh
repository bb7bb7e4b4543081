#!/usr/bin/env bash
# Starts the real kavrel under a virtual X server on a folder, chooses Add
# with the keyboard, types a document's name into the file dialog and saves a
# screenshot of the details dialog beside the main window; then cancels, so
# the folder is left as it was. Checks that both dialogs came up.
#
#   bash scripts/screenshot-add.sh KAVREL FOLDER DOCUMENT OUTPUT.png [--wm]
#
# --wm runs a window manager (openbox) in the virtual display first.
set -euo pipefail

if [[ $# -lt 4 || $# -gt 5 ]]; then
  echo "usage: $0 KAVREL FOLDER DOCUMENT OUTPUT.png [--wm]" >&2
  exit 2
fi
kavrel=$(realpath "$1")
folder=$(realpath "$2")
document=$(realpath "$3")
output=$4
wm=${5:-}
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
if [[ -n "$wm" ]] && ! command -v openbox >/dev/null; then
  echo "$0: --wm needs openbox" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
# The file dialog opens on the document's directory (C: is the host root).
directory=$(dirname "$document")
printf '[KVR]\nDefaultPath=C:%s\n' "${directory//\//\\}" > "$work/win.ini"
folder_before=$(cksum < "$folder")

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
kavrel=$1 folder=$2 name=$3 output=$4 wm=$5
if [[ -n "$wm" ]]; then
  openbox > "$WORK/wm.log" 2>&1 &
  sleep 1
fi
"$kavrel" "$folder" > "$WORK/kavrel.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

# Waits for a window with the caption whose width is at least min; prints its id.
wait_for() {
  local caption=$1 min=$2 w width
  for _ in $(seq 1 100); do
    for w in $(xdotool search --onlyvisible --name "$caption" 2>/dev/null || true); do
      width=$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^WIDTH=//p')
      if [[ -n "$width" && "$width" -ge "$min" ]]; then echo "$w"; return 0; fi
    done
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
geometry() { xdotool getwindowgeometry --shell "$1" | sed -n "s/^$2=//p"; }

main=$(wait_for "^Kavrel - " 200) || { echo "no Kavrel window appeared" >&2; cat "$WORK/kavrel.log" >&2; exit 1; }
sleep 0.5
# The start-up help is moved out of the picture.
for other in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
  [[ "$other" == "$main" ]] || xdotool windowmove "$other" 3000 3000 2>/dev/null || true
done
# A window manager places the window where it likes; the picture wants it top
# left, its title bar showing.
[[ -z "$wm" ]] || xdotool windowmove --sync "$main" 1 22 2>/dev/null || true
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" || true
sleep 0.5
xdotool key alt+a
sleep 0.5
xdotool type --delay 30 "$name"
xdotool key Return
# The details dialog is the wider of the two that carry this caption.
details=$(wait_for "^Add Document to Folder$" 400) || { echo "the details dialog did not appear" >&2; exit 1; }
sleep 0.5
x=$(geometry "$main" X); y=$(geometry "$main" Y); w=$(geometry "$main" WIDTH); h=$(geometry "$main" HEIGHT)
xdotool windowmove --sync "$details" $((x + w + 12)) "$y" 2>/dev/null || true
sleep 1
dx=$(geometry "$details" X); dy=$(geometry "$details" Y)
dw=$(geometry "$details" WIDTH); dh=$(geometry "$details" HEIGHT)
right=$((dx + dw > x + w ? dx + dw : x + w)); bottom=$((dy + dh > y + h ? dy + dh : y + h))
import -window root -crop "$((right + 8))x$((bottom + 8))+0+0" "$output"
xdotool key Escape
sleep 0.5
INSIDE

export WORK=$work
export XDG_RUNTIME_DIR=$work/runtime
export KVR_PROFILE=$work/win.ini
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1400x800x24" bash "$work/inside.sh" "$kavrel" "$folder" "$(basename "$document")" "$output" "$wm"

[[ "$(cksum < "$folder")" == "$folder_before" ]] || { echo "the folder changed" >&2; exit 1; }
colours=$(identify -format '%k' "$output")
echo "screenshot: $output ($colours colours)"
[[ "$colours" -gt 8 ]] || { echo "the screenshot looks empty" >&2; exit 1; }
