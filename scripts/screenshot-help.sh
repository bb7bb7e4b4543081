#!/usr/bin/env bash
# Photographs the help viewer showing the contents of KVR.HLP, on a virtual
# X display, for the documentation.
#
#   bash scripts/screenshot-help.sh [DEMO_PROGRAM] [OUTPUT_PNG]
#   bash scripts/screenshot-help.sh build/platform/help/kvr_help_demo docs/help-viewer.png
#
# Needs Xvfb, xdotool and ImageMagick's import (scripts/install-deps.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

here=$(cd "$(dirname "$0")/.." && pwd)
demo=${1:-$here/build/platform/help/kvr_help_demo}
out=${2:-$here/docs/help-viewer.png}

if [[ ! -x "$demo" ]]; then
  echo "$0: no help viewer demo at $demo; build the target kvr_help_demo first" >&2
  exit 1
fi
xs_require Xvfb xdotool import

xs_scratch
# A profile of its own, so that the user's drive mappings play no part.
export KVR_PROFILE="$XS_WORK/win.ini"
: >"$KVR_PROFILE"
xs_start_x 800x600x24
QT_QPA_PLATFORM=xcb xs_launch demo "$demo" KVR.HLP

# The viewer is titled with the help file's title.
window=$(xs_wait_window "^Kavrel Help$") || { echo "the help viewer did not appear" >&2; exit 1; }
sleep 1  # let it finish painting
import -window "$window" "$XS_WORK/shot.png"
mkdir -p "$(dirname "$out")"
cp "$XS_WORK/shot.png" "$out"
echo "wrote $out"
