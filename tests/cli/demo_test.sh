#!/usr/bin/env bash
# The demo folder as `make run` builds it: the 1993 kinds and today's formats,
# each read by its own reader (the index shows their fields: a PDF's title, a
# MIME mail's decoded subject). Where Python is at hand, the committed samples
# are what their script makes, byte for byte.
#
#   bash tests/cli/demo_test.sh KVR SOURCE_DIR
set -euo pipefail
kvr=$1
top=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$top/scripts/make-demo.sh" "$kvr" "$work/DEMO.KVR" > "$work/made.log"
KVR_PROFILE=$work/demo-profile.ini "$kvr" list "$work/DEMO.KVR" > "$work/list"
fail=0
for expected in "agenda  pdf .* April agenda  *Marta Quill  *Survey plans for the spring" \
                "minutes doc .* March minutes  *Jonas Everly" \
                "budget  odt .* Budget 1994  *Ida Brandt" \
                "gruss   eml .* Grüße aus München" \
                "report  doc .* Quarterly Report Q3"; do
  if ! grep -Eq "$expected" "$work/list"; then
    echo "the demo's index lacks: $expected" >&2
    fail=1
  fi
done
if [[ $fail != 0 ]]; then cat "$work/list" >&2; exit 1; fi
echo "the demo folder holds today's formats, read"

if command -v python3 > /dev/null; then
  mkdir "$work/made"
  python3 "$top/samples/make-today-samples.py" "$work/made"
  for f in agenda.pdf minutes.docx budget.odt gruss.eml; do
    cmp "$work/made/$f" "$top/samples/$f" || { echo "samples/$f is not what its script makes" >&2; exit 1; }
  done
  echo "the samples are what samples/make-today-samples.py makes"
fi
