#!/usr/bin/env bash
# kavrel without a display: --help and --version answer and exit 0; anything
# else says that a display is needed and exits 1, before Qt could abort it,
# leaving no lock and no profile behind.
#
#   bash tests/shell/without_display.sh KAVREL
set -euo pipefail
kavrel=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
fail() { echo "FAIL: $*" >&2; exit 1; }

# run EXPECTED_STATUS ARGS...: the status must match; out and err are kept.
run() {
  local expected=$1 status=0
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$scratch/runtime" \
      KVR_PROFILE="$scratch/win.ini" "$kavrel" "$@" > "$scratch/out" 2> "$scratch/err" || status=$?
  [[ $status -eq $expected ]] || { cat "$scratch/err" >&2; fail "kavrel $* exited $status, not $expected"; }
}

run 0 --help
grep -q '^Usage: kavrel \[FOLDER\]$' "$scratch/out" || fail "kavrel --help printed: $(cat "$scratch/out")"
[[ ! -s $scratch/err ]] || fail "kavrel --help wrote on standard error: $(cat "$scratch/err")"
run 0 -h
grep -q '^Usage: kavrel' "$scratch/out" || fail "kavrel -h printed: $(cat "$scratch/out")"
run 0 --version
[[ $(cat "$scratch/out") == "kavrel 2.17" ]] || fail "kavrel --version printed: $(cat "$scratch/out")"

needs="?Kavrel's window needs a display (DISPLAY or WAYLAND_DISPLAY); kvr works without one"
for args in "" "$scratch/LETTERS.KVR" "--bogus"; do
  # shellcheck disable=SC2086
  run 1 $args
  [[ $(cat "$scratch/err") == "$needs" ]] || fail "kavrel $args said: $(cat "$scratch/err")"
  [[ ! -s $scratch/out ]] || fail "kavrel $args wrote on standard output"
done
[[ -z $(ls -A "$scratch/runtime") ]] || fail "kavrel left $(ls -A "$scratch/runtime") in XDG_RUNTIME_DIR"
[[ ! -e $scratch/win.ini ]] || fail "kavrel wrote a profile"

# Help that cannot be written is a failure, said on standard error.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$kavrel" --help > /dev/full 2> "$scratch/err" || status=$?
[[ $status -eq 1 ]] || fail "kavrel --help > /dev/full exited $status"
grep -q '^?Write error on standard output' "$scratch/err" || fail "kavrel --help > /dev/full said: $(cat "$scratch/err")"
echo "ok: kavrel answers --help and --version and says it needs a display"
