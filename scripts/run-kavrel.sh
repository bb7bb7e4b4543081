#!/usr/bin/env bash
# Shows the demo folder: in Kavrel's window when the program is built and a
# display is there, otherwise as kvr's listing.
#
#   bash scripts/run-kavrel.sh BUILD_DIR DEMO_FOLDER
#   bash scripts/run-kavrel.sh build build/demo/DEMO.KVR
#
# Both run with the scratch profile that make-demo.sh keeps beside the demo
# folder, so the user's own profile is neither read nor changed.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 BUILD_DIR DEMO_FOLDER" >&2
  exit 2
fi
build_dir=$1
folder=$2
if [[ ! -f "$folder" ]]; then
  echo "$0: no demo folder at $folder; make it first (make demo)" >&2
  exit 1
fi
export KVR_PROFILE
KVR_PROFILE="$(dirname "$folder")/demo-profile.ini"

gui="$build_dir/shell/kavrel"
if [[ -x "$gui" && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]; then
  exec "$gui" "$folder"
fi

if [[ -x "$gui" ]]; then
  echo "Kavrel's window needs a display (DISPLAY or WAYLAND_DISPLAY); the folder's index:"
else
  echo "Kavrel's window is not built ($gui); the folder's index:"
fi
echo
kvr="$build_dir/cli/kvr"
if [[ ! -x "$kvr" ]]; then
  echo "$0: $kvr is not an executable; build it first (make build)" >&2
  exit 1
fi
exec "$kvr" list "$folder"
