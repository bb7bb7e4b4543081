#!/usr/bin/env bash
# Builds the demo folder from the documents in samples/, afresh each time, and
# prints its index.
#
#   bash scripts/make-demo.sh KVR_BINARY OUTPUT_FOLDER
#   bash scripts/make-demo.sh build/cli/kvr build/demo/DEMO.KVR
#
# kvr runs with a scratch profile beside the demo folder, so the user's own
# profile is neither read nor changed.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 KVR_BINARY OUTPUT_FOLDER" >&2
  exit 2
fi
kvr=$1
folder=$2
if [[ ! -x "$kvr" ]]; then
  echo "$0: $kvr is not an executable; build it first (make build)" >&2
  exit 1
fi

samples_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../samples" && pwd)
# The 1993 kinds (text mails, a Word 2.0 file), then today's: a PDF, a .docx,
# an .odt and a MIME mail with umlauts in its subject, all made by the scripts
# in samples/ (make-word2-sample.py, make-today-samples.py).
samples=(mail.txt memo.txt notes.txt report.doc agenda.pdf minutes.docx budget.odt gruss.eml)

# kvr new appends ".KVR" to a name without a '.'; remove what it will create.
case "$folder" in
  *.*) ;;
  *) folder="$folder.KVR" ;;
esac
demo_dir=$(dirname "$folder")
mkdir -p "$demo_dir"
export KVR_PROFILE="$demo_dir/demo-profile.ini"
rm -f "$folder" "$KVR_PROFILE"
# Every option on but External Volume and Delete Add File, so that files
# dragged onto the demo are stored as copies and kept.
printf '[KVR]\nSETTINGS=57215\n' > "$KVR_PROFILE"

# A Word document counts as one only when the text after the first '.' of its
# whole path is "DOC", so a checkout under a directory with a '.' in its name
# would read the report as plain text. File copies from a plain directory then.
staging=""
cleanup() { if [[ -n "$staging" ]]; then rm -rf "$staging"; fi; }
trap cleanup EXIT
source_dir=$samples_dir
if [[ "$samples_dir" == *.* ]]; then
  staging=$(mktemp -d /tmp/kvrdemoXXXXXX)
  for s in "${samples[@]}"; do cp -p "$samples_dir/$s" "$staging/$s"; done
  source_dir=$staging
fi

paths=()
for s in "${samples[@]}"; do paths+=("$source_dir/$s"); done

"$kvr" new "$folder"
"$kvr" add "$folder" "${paths[@]}"
echo
"$kvr" list "$folder"
