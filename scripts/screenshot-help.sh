#!/usr/bin/env bash
# Photographs the help viewer showing the contents of KVR.HLP, on a virtual
# X display, for the documentation.
#
#   bash scripts/screenshot-help.sh [DEMO_PROGRAM] [OUTPUT_PNG]
#   bash scripts/screenshot-help.sh build/platform/help/kvr_help_demo docs/help-viewer.png
#
# Needs xvfb-run, xdotool and ImageMagick's import (scripts/install-deps.sh).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
demo=${1:-$here/build/platform/help/kvr_help_demo}
out=${2:-$here/docs/help-viewer.png}

if [[ ! -x "$demo" ]]; then
  echo "$0: no help viewer demo at $demo; build the target kvr_help_demo first" >&2
  exit 1
fi
for tool in xvfb-run xdotool import; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool is missing; run scripts/install-deps.sh" >&2
    exit 1
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A profile of its own, so that the user's drive mappings play no part.
export KVR_PROFILE="$scratch/win.ini"
: >"$KVR_PROFILE"
export DEMO="$demo" OUT="$out" SHOT="$scratch/shot.png"

xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  set -euo pipefail
  QT_QPA_PLATFORM=xcb "$DEMO" KVR.HLP &
  pid=$!
  trap "kill $pid 2>/dev/null || true" EXIT
  # The viewer is titled with the help file'"'"'s title.
  window=""
  for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name "^Kavrel Help$" 2>/dev/null | head -n 1 || true)
    [[ -n "$window" ]] && break
    sleep 0.1
  done
  if [[ -z "$window" ]]; then
    echo "the help viewer did not appear" >&2
    exit 1
  fi
  sleep 1  # let it finish painting
  import -window "$window" "$SHOT"
'
mkdir -p "$(dirname "$out")"
cp "$SHOT" "$out"
echo "wrote $out"
