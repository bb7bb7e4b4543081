#!/usr/bin/env bash
# A real disk, as a user plugs one in: an ext4 image labelled ARCHIVE1 on a
# loop device, mounted below /mnt where a desktop's Devices are. kvr finds it
# with its label through the host's own mount table, files a document on it as
# an External Volume, and after the disk comes back mounted elsewhere extracts
# it byte for byte from its new letter; a disk labelled OTHER in the drive
# typed gives the message and no file. Needs root and loop devices; skips
# (exit 77) where the machine has neither.
#
#   bash tests/cli/loop_volume_test.sh KVR_BINARY
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 KVR_BINARY" >&2
  exit 2
fi
kvr=$(realpath "$1")
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[[ $(id -u) -eq 0 ]] || skip "mounting a loop device needs root"
for tool in mkfs.ext4 mount umount losetup; do
  command -v "$tool" > /dev/null || skip "$tool is missing"
done
losetup -f > /dev/null 2>&1 || skip "no free loop device"

scratch=$(mktemp -d)
mounts=$(mktemp -d /mnt/kvr-test-XXXXXX)
cleanup() {
  for dir in "$mounts"/*; do
    if mountpoint -q "$dir"; then umount "$dir" || umount -l "$dir" || true; fi
  done
  rm -rf "$mounts" "$scratch"
}
trap cleanup EXIT

for label in ARCHIVE1 OTHER; do
  truncate -s 8M "$scratch/$label.img"
  mkfs.ext4 -q -F -L "$label" "$scratch/$label.img"
done
mkdir "$mounts/first" "$mounts/second" "$mounts/third"
mount -o loop "$scratch/ARCHIVE1.img" "$mounts/first" 2> "$scratch/mount.err" ||
  skip "this machine does not mount loop devices: $(cat "$scratch/mount.err")"

# A profile of the user's own without [Drives] or [Labels]: everything comes from the host.
export KVR_PROFILE=$scratch/win.ini
: > "$KVR_PROFILE"
cd "$scratch"
mkdir "$mounts/first/DIR"
head -c 70000 /dev/urandom > "$scratch/memo.bin"
printf '\x1a\x00end' >> "$scratch/memo.bin"
cp "$scratch/memo.bin" "$mounts/first/DIR/MEMO.TXT"

# The letter kvr drives gives the volume labelled $1 mounted at $2.
letter_of() {
  "$kvr" drives | awk -v label="$1" -v dir="$2" '$2 == label && $3 == dir { print substr($1, 1, 1) }'
}
first=$(letter_of ARCHIVE1 "$mounts/first")
[[ $first =~ ^[D-Z]$ ]] || fail "kvr drives does not list ARCHIVE1 at $mounts/first: $("$kvr" drives)"

"$kvr" new F > /dev/null
"$kvr" add F.KVR "$mounts/first/DIR/MEMO.TXT" --external > /dev/null
view=$("$kvr" view F.KVR 1)
[[ $view == *"ARCHIVE1:\\DIR\\"* ]] || fail "the document is not filed as ARCHIVE1:\\DIR\\: $view"
[[ $(stat -c %s F.KVR) -lt 20000 ]] || fail "the folder holds the document's bytes, not a reference"

# Taken out, then back at another place: found there by its label.
umount "$mounts/first"
mount -o loop "$scratch/ARCHIVE1.img" "$mounts/second"
now=$(letter_of ARCHIVE1 "$mounts/second")
[[ -n $now ]] || fail "kvr drives does not list ARCHIVE1 at $mounts/second: $("$kvr" drives)"
"$kvr" extract F.KVR 1 typed.bin --drive "$now" || fail "kvr extract --drive $now"
cmp "$scratch/memo.bin" typed.bin || fail "the document from $now: is not the one filed"
"$kvr" extract F.KVR 1 found.bin || fail "kvr extract without --drive"
cmp "$scratch/memo.bin" found.bin || fail "the document from the drive kvr found is not the one filed"

# Another disk in the drive typed: it holds a file of the same name, which must not come.
umount "$mounts/second"
mount -o loop "$scratch/OTHER.img" "$mounts/second"
mkdir "$mounts/second/DIR"
echo "another disk's memo" > "$mounts/second/DIR/MEMO.TXT"
other=$(letter_of OTHER "$mounts/second")
[[ -n $other ]] || fail "kvr drives does not list OTHER at $mounts/second: $("$kvr" drives)"
status=0
"$kvr" extract F.KVR 1 wrong.bin --drive "$other" 2> wrong.err || status=$?
[[ $status -eq 1 ]] || fail "kvr extract from the wrong disk exited $status"
[[ $(cat wrong.err) == "?Volume ARCHIVE1 is not in drive $other:" ]] || fail "the wrong disk said: $(cat wrong.err)"
[[ ! -e wrong.bin ]] || fail "a file was written from the wrong disk"
status=0
"$kvr" extract F.KVR 1 nowhere.bin 2> nowhere.err || status=$?
[[ $status -eq 1 && ! -e nowhere.bin ]] || fail "with ARCHIVE1 nowhere, kvr extract exited $status"

# Both disks in: each keeps to its own.
mount -o loop "$scratch/ARCHIVE1.img" "$mounts/third"
"$kvr" extract F.KVR 1 both.bin || fail "kvr extract with both disks in"
cmp "$scratch/memo.bin" both.bin || fail "with both disks in, another file came"
echo "ok: ARCHIVE1 found by its label at $first:, filed as ARCHIVE1:\\DIR\\, extracted from $now: after a remount; OTHER in $other: refused"
