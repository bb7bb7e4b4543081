#!/usr/bin/env bash
# Runs shell tests on a real (virtual) X server rather than Qt's offscreen
# platform, for what only X shows as the user sees it: its fonts' metrics,
# where a line too long for its box is cut. With --wm, under openbox too.
#
#   bash tests/shell/tests_under_xvfb.sh [--wm] SHELL_TESTS GTEST_FILTER
set -euo pipefail
source "$(dirname "$0")/../../scripts/xsession.sh"
wm=0
if [[ ${1:-} == --wm ]]; then wm=1; shift; fi
tests=$1
filter=$2
xs_require Xvfb
[[ $wm == 0 ]] || xs_require openbox

xs_scratch
xs_start_x 1024x768x24
[[ $wm == 0 ]] || xs_start_wm
QT_QPA_PLATFORM=xcb "$tests" --gtest_filter="$filter"
