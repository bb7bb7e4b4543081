#!/usr/bin/env bash
# The programs as built carry none of the test support: no scripted dialogs,
# no stand-ins for message boxes, launches or the mount table (their
# constructors are what only a test calls). Exits 77 without nm.
#   programs_without_test_support.sh PROGRAM...
set -euo pipefail
command -v nm > /dev/null || { echo "no nm: not checked"; exit 77; }
status=0
for program in "$@"; do
  found=$(nm -C "$program" | grep -E 'kvr::test::(UiScript|DialogScript|MessageBoxRecorder::MessageBoxRecorder|WinExecRecorder::WinExecRecorder|MountTableOverride::MountTableOverride)' | head -3 || true)
  if [[ -n $found ]]; then
    echo "$(basename "$program") carries test support:"
    echo "$found"
    status=1
  fi
done
((status == 0)) && echo "no program carries test support: $*"
exit $status
