#!/usr/bin/env bash
# Prints the demo folder's index to a PDF with kvr print and renders the top
# of its first page as a PNG (the picture in README.md).
#
#   bash scripts/screenshot-print.sh BUILD_DIR OUTPUT_PNG
#   bash scripts/screenshot-print.sh build docs/print-page.png
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 BUILD_DIR OUTPUT_PNG" >&2
  exit 2
fi
kvr=$(cd "$1" && pwd)/cli/kvr
out=$2
for tool in pdftoppm; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (poppler-utils)" >&2; exit 1; }
done
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/make-demo.sh" "$kvr" "$work/DEMO.KVR" >/dev/null
# The folder by its bare name, as the header then shows it.
(cd "$work" && KVR_PROFILE="$work/demo-profile.ini" "$kvr" print DEMO.KVR --pdf INDEX.PDF >/dev/null)
# 100 dpi; the top of the page, where the header, the headings and the lines are.
pdftoppm -png -r 100 -f 1 -l 1 -W 827 -H 180 -singlefile "$work/INDEX.PDF" "$work/page"
cp "$work/page.png" "$out"
echo "$out"
