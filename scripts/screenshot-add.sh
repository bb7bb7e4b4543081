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
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

if [[ $# -lt 4 || $# -gt 5 ]]; then
  echo "usage: $0 KAVREL FOLDER DOCUMENT OUTPUT.png [--wm]" >&2
  exit 2
fi
kavrel=$(realpath "$1")
folder=$(realpath "$2")
document=$(realpath "$3")
output=$4
wm=${5:-}
xs_require Xvfb xdotool import
if [[ -n "$wm" ]] && ! command -v openbox >/dev/null; then
  echo "$0: --wm needs openbox" >&2
  exit 1
fi

xs_scratch
# The file dialog opens on the document's directory (C: is the host root).
directory=$(dirname "$document")
printf '[KVR]\nDefaultPath=C:%s\n' "${directory//\//\\}" > "$XS_WORK/win.ini"
folder_before=$(cksum < "$folder")

export KVR_PROFILE=$XS_WORK/win.ini
export QT_QPA_PLATFORM=xcb
xs_start_x 1400x800x24
[[ -z "$wm" ]] || xs_start_wm
xs_launch kavrel "$kavrel" "$folder"

main=$(xs_wait_window "^Kavrel - " 200) || { echo "no Kavrel window appeared" >&2; cat "$XS_WORK/kavrel.log" >&2; exit 1; }
sleep 0.5
# The start-up help is moved out of the picture.
for other in $(xdotool search --onlyvisible --pid "$XS_PID" 2>/dev/null || true); do
  [[ "$other" == "$main" ]] || xdotool windowmove "$other" 3000 3000 2>/dev/null || true
done
# A window manager places the window where it likes; the picture wants it top
# left, its title bar showing.
[[ -z "$wm" ]] || xdotool windowmove --sync "$main" 1 22 2>/dev/null || true
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" || true
sleep 0.5
xdotool key alt+a
sleep 0.5
xdotool type --delay 30 "$(basename "$document")"
xdotool key Return
# The details dialog is the wider of the two that carry this caption.
details=$(xs_wait_window "^Add Document to Folder$" 400) || { echo "the details dialog did not appear" >&2; exit 1; }
sleep 0.5
x=$(xs_geometry "$main" X); y=$(xs_geometry "$main" Y)
w=$(xs_geometry "$main" WIDTH); h=$(xs_geometry "$main" HEIGHT)
xdotool windowmove --sync "$details" $((x + w + 12)) "$y" 2>/dev/null || true
sleep 1
dx=$(xs_geometry "$details" X); dy=$(xs_geometry "$details" Y)
dw=$(xs_geometry "$details" WIDTH); dh=$(xs_geometry "$details" HEIGHT)
right=$((dx + dw > x + w ? dx + dw : x + w)); bottom=$((dy + dh > y + h ? dy + dh : y + h))
import -window root -crop "$((right + 8))x$((bottom + 8))+0+0" "$output"
xdotool key Escape
sleep 0.5
# Kavrel is stopped before the folder is compared, as it was when the X
# server went away.
kill "$XS_PID" 2>/dev/null || true
wait "$XS_PID" 2>/dev/null || true

[[ "$(cksum < "$folder")" == "$folder_before" ]] || { echo "the folder changed" >&2; exit 1; }
xs_check_colours "$output"
