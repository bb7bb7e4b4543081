#!/usr/bin/env bash
# Makes the demo folder, starts kavrel on it under Xvfb and checks its window,
# then opens the View dialog from the keyboard and checks that.
set -euo pipefail
kavrel=$1 kvr=$2 out=$3
top=$(cd "$(dirname "$0")/../.." && pwd)
bash "$top/scripts/make-demo.sh" "$kvr" "$out/xvfb-demo/DEMO.KVR" > /dev/null
bash "$top/scripts/screenshot-kavrel.sh" "$kavrel" "$out/xvfb-demo/DEMO.KVR" "$out/kavrel-window.png"
bash "$top/scripts/screenshot-kavrel.sh" --view "$kavrel" "$out/xvfb-demo/DEMO.KVR" "$out/view-dialog.png"
