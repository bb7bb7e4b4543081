#!/usr/bin/env bash
# The real kavrel read through the accessibility bus, as a screen reader reads
# it: a private session bus and AT-SPI bus of the test's own, Xvfb, keys by
# xdotool. The main list must read as a table of a three-document folder's
# stored names and fields, Down must announce the next row, and the dialogs'
# boxes must be called by their labels (tests/shell/read_aloud_check.py).
# With --wm, under openbox. Exits 77 (skipped) where the buses cannot start.
#
#   bash tests/shell/read_aloud_under_xvfb.sh KAVREL KVR [--wm]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/xsession.sh"
kavrel=$1 kvr=$2 wm=${3:-}
xs_require Xvfb xdotool
[[ -z $wm ]] || xs_require openbox

skip() { echo "skipped: $1" >&2; exit 77; }
launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [[ -x $candidate ]] && launcher=$candidate && break
done
[[ -n $launcher ]] || skip "at-spi-bus-launcher (at-spi2-core) is not installed"
command -v dbus-daemon > /dev/null || skip "dbus-daemon is not installed"
/usr/bin/python3 -c 'import pyatspi' 2> /dev/null || skip "python3-pyatspi is not installed"

xs_scratch
docs=$XS_WORK/docs
mkdir "$docs"
export KVR_PROFILE=$XS_WORK/win.ini
# All seven columns; filed as copies.
printf '[KVR]\nSETTINGS=57215\nDefaultPath=C:%s\nDefaultSpecs=*.TXT\n' "${docs//\//\\}" > "$KVR_PROFILE"
printf 'To: Ann Archer\r\nFrom: Bob Baker\r\nSubject: The first report\r\n\r\nText.\r\n' > "$docs/first.txt"
printf 'To: Carl Cole\r\nFrom: Dora Dunn\r\nSubject: Minutes\r\n\r\nText.\r\n' > "$docs/minutes.txt"
printf 'To: Eve Eng\r\nFrom: Fay Fox\r\nSubject: Budget\r\n\r\nText.\r\n' > "$docs/budget.txt"
printf 'To: Gil\r\nSubject: Extra\r\n\r\nText.\r\n' > "$docs/extra.txt"
(cd "$docs" && "$kvr" new three > /dev/null && "$kvr" add three.KVR first.txt minutes.txt budget.txt > /dev/null)
# What the folder holds, as kvr reads it: name, To, From, Subject per line.
"$kvr" list "$docs/three.KVR" --columns name,to,from,subject | tail -n +2 |
  awk '{ printf "%s\t%s\t%s\t%s\n", substr($0, 2, 12), substr($0, 15, 20), substr($0, 36, 20), substr($0, 57, 40) }' \
  > "$XS_WORK/expected.tsv"

# The buses: a session bus, and on it the accessibility bus's launcher.
fifo=$XS_WORK/busfd
mkfifo "$fifo"
dbus-daemon --session --nofork --nopidfile --print-address=3 3> "$fifo" > "$XS_WORK/dbus.log" 2>&1 &
xs_pids+=($!)
address=""
read -r -t 10 address < "$fifo" || true
[[ -n $address ]] || skip "the private session bus did not start"
export DBUS_SESSION_BUS_ADDRESS=$address
"$launcher" --launch-immediately > "$XS_WORK/atspi.log" 2>&1 &
xs_pids+=($!)
for _ in $(seq 1 50); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress > /dev/null 2>&1 && break
  sleep 0.1
done
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress > /dev/null 2>&1 ||
  skip "the accessibility bus did not start"

# An X server, perhaps a window manager, and kavrel on the folder, as a
# desktop with a screen reader running has it. On a busy machine a server
# has been seen to stop taking clients the moment kavrel came up; then the
# whole session is set up again on a fresh server, twice at most.
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
session() {
  rm -f "$XS_WORK/displayfd"
  xs_start_x 1024x768x24
  for _ in $(seq 1 50); do
    xdotool getdisplaygeometry > /dev/null 2>&1 && break
    sleep 0.1
  done
  [[ -z $wm ]] || xs_start_wm
  xs_launch kavrel "$kavrel" "$docs/three.KVR"
  xs_wait_window "^Kavrel - " > /dev/null
}
started=0
for attempt in 1 2 3; do
  if session; then
    started=1
    break
  fi
  echo "attempt $attempt: kavrel did not come up on $DISPLAY" >&2
  cat "$XS_WORK/kavrel.log" "$XS_WORK/xvfb.log" >&2 || true
  kill "$XS_PID" 2> /dev/null || true
done
[[ $started -eq 1 ]] || exit 1
sleep 1
status=0
/usr/bin/python3 "$here/read_aloud_check.py" three.KVR "$XS_WORK/expected.tsv" || status=$?
[[ $status -eq 0 ]] || cat "$XS_WORK/kavrel.log" >&2
exit "$status"
