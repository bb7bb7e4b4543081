#!/usr/bin/env bash
# The real kavrel, started without OMP_THREAD_LIMIT (as a user starts it),
# files a scanned page by the keyboard (Alt+A, its name, the details dialog's
# Enter) and reads its text by OCR at once. Qt brings the OpenMP runtime in
# before the program's first line, so only the readers themselves can keep
# Tesseract's OpenMP threads from crowding the page's own: the reader child
# is watched while it reads, and must run on one thread for its one page.
#   ocr_threads_under_xvfb.sh KAVREL KVR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xsession.sh"
kavrel=$(realpath "$1") kvr=$(realpath "$2")
xs_require Xvfb xdotool
if ! command -v convert > /dev/null; then
  echo "skipped: ImageMagick's convert is not installed (scripts/install-deps.sh)"
  exit 77
fi
xs_scratch
convert -size 1400x420 xc:white -colorspace Gray -density 200 -pointsize 15 -fill black \
  -annotate +60+70 "Dear Mrs Hallorway, thank you for your letter
of the fourth. The boiler in the cellar was serviced on Tuesday." -strip "$XS_WORK/PAGE.PNG"
# Stored copies (not External Volume), the source kept (not Delete Added File).
printf '[KVR]\nDefaultPath=C:%s\nSETTINGS=%d\n' "${XS_WORK//\//\\}" $((65535 & ~0x2000 & ~0x0080)) > "$XS_WORK/win.ini"
export KVR_PROFILE=$XS_WORK/win.ini QT_QPA_PLATFORM=xcb XDG_CACHE_HOME=$XS_WORK/cache
"$kvr" new "$XS_WORK/F.KVR" > /dev/null
xs_start_x 1400x800x24
xs_launch kavrel env -u OMP_THREAD_LIMIT "$kavrel" "$XS_WORK/F.KVR"
main=$(xs_wait_window "^Kavrel - " 200) || { echo "no Kavrel window appeared" >&2; cat "$XS_WORK/kavrel.log" >&2; exit 1; }
if tr '\0' '\n' < "/proc/$XS_PID/environ" | grep -q '^OMP_THREAD_LIMIT='; then
  echo "kavrel was started with OMP_THREAD_LIMIT" >&2
  exit 1
fi
sleep 0.5
xs_bring_forward "$main"
sleep 0.5
xdotool key alt+a
sleep 0.5
xdotool type --delay 30 PAGE.PNG
xdotool key Return
xs_wait_window "^Add Document to Folder$" 400 > /dev/null || { echo "the details dialog did not appear" >&2; exit 1; }
sleep 0.5
xdotool key Tab
xdotool type --delay 30 "Boiler letter"

# The readers of kavrel (forked by its readers' host, or by kavrel itself
# where it has none), watched from the moment the page is filed until its
# text is kept: the most threads any of them had.
readers_of_kavrel() {
  local child
  for child in $(pgrep -P "$XS_PID" 2> /dev/null || true); do
    pgrep -x -P "$child" kavrel-reader 2> /dev/null || true
    if [[ "$(cat "/proc/$child/comm" 2> /dev/null)" == kavrel-reader ]]; then echo "$child"; fi
  done
}
most=0 seen=0
xdotool key Return
for _ in $(seq 1 1000); do
  for child in $(readers_of_kavrel); do
    threads=$(sed -n 's/^Threads:[[:space:]]*//p' "/proc/$child/status" 2> /dev/null || true)
    [[ -n "$threads" ]] || continue
    seen=1
    if ((threads > most)); then most=$threads; fi
  done
  if compgen -G "$XS_WORK/cache/*/text-*" > /dev/null; then break; fi
  sleep 0.01
done
kill "$XS_PID" 2> /dev/null || true
wait "$XS_PID" 2> /dev/null || true
compgen -G "$XS_WORK/cache/*/text-*" > /dev/null || {
  echo "kavrel kept no text of the page (readers seen: $seen, threads: $most)" >&2
  "$kvr" list "$XS_WORK/F.KVR" >&2 || true
  ls -R "$XS_WORK/cache" >&2 || true
  cat "$XS_WORK/kavrel.log" >&2
  exit 1
}
((seen)) || { echo "no reader of kavrel's was seen reading" >&2; exit 1; }
((most == 1)) || { echo "kavrel's reader of a one-page scan ran $most threads: OpenMP's beside its own" >&2; exit 1; }
"$kvr" search "$XS_WORK/F.KVR" Hallorway | grep -q "Boiler letter" || { echo "the page's text is not found" >&2; exit 1; }
echo "ok: kavrel read a page by OCR on one thread, without OMP_THREAD_LIMIT"
