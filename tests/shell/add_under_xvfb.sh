#!/usr/bin/env bash
# Makes the demo folder, starts kavrel on it under Xvfb, chooses Add with the
# keyboard and checks that the details dialog shows the sample mail; once
# without a window manager and, where openbox is installed, once with one.
set -euo pipefail
kavrel=$1 kvr=$2 out=$3
top=$(cd "$(dirname "$0")/../.." && pwd)
bash "$top/scripts/make-demo.sh" "$kvr" "$out/xvfb-add/DEMO.KVR" > /dev/null
bash "$top/scripts/screenshot-add.sh" "$kavrel" "$out/xvfb-add/DEMO.KVR" "$top/samples/fence-mail.txt" "$out/kavrel-add.png"
if command -v openbox > /dev/null; then
  bash "$top/scripts/screenshot-add.sh" "$kavrel" "$out/xvfb-add/DEMO.KVR" "$top/samples/fence-mail.txt" "$out/kavrel-add-wm.png" --wm
fi
