#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Kavrel need,
# only those that are missing. Uses apt-get as root, sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  googletest libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev
  fontconfig fonts-dejavu-core
  xvfb xauth xdotool x11-apps imagemagick
  poppler-utils
  openbox
  clang libclang-rt-dev
  zlib1g-dev dpkg-dev
  desktop-file-utils appstream libxml2-utils man-db shared-mime-info xdg-utils libfile-mimeinfo-perl
  # the search benchmark's peers: ripgrep beside grep; taskset for its one-core figures
  ripgrep util-linux
  # the package's check (lintian) and kvr's completion test (bash-completion)
  lintian bash-completion
  # CUPS: libcups for destinations, paper and reasons; a scheduler and cups-pdf for the print tests
  cups cups-client printer-driver-cups-pdf libcups2-dev
  # a session bus of the tests' own for the desktop notifications
  dbus-daemon
  # the mount table and volume labels; the loop-mounted volume test makes ext4 images
  libmount-dev libblkid-dev e2fsprogs
  # the readers of today's documents: PDF, .docx/.odt (zip and XML), MIME mail
  libpoppler-cpp-dev libzip-dev libxml2-dev libgmime-3.0-dev
  # each document read in a confined child process (system call filter)
  libseccomp-dev
  # the text cache's check sums
  libxxhash-dev
  # the archive's formats: compound files (libgsf), the Document Liberation readers
  libgsf-1-dev librevenge-dev libwpd-dev libwps-dev libmwaw-dev libstaroffice-dev libabw-dev
  # the .doc benchmark's peer
  antiword
  # PDF strings decoded by poppler's own tables; RTF code pages through ICU
  libpoppler-private-dev libicu-dev
  # the desktop's Trash and its applications for a type (GIO)
  libglib2.0-dev
  # Unicode texts: fonts for Latin, Greek, Cyrillic and CJK letters in View
  fonts-noto-core fonts-noto-cjk
  # the accessibility bus, and the screen reader's view of it that the tests read
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run (unattended upgrades, a second build) holds the package
# manager's locks for a while: wait for them rather than fail at once.
# apt-get waits for dpkg's lock (DPkg::Lock::Timeout), but apt 2.6 fails at
# once on the lock of the package lists (update) and of the download cache,
# so a run that fails on a lock is tried again, for the same 15 minutes.
wait_seconds=900
wait_lock=(-o "DPkg::Lock::Timeout=$wait_seconds")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt_get() {
  local deadline=$((SECONDS + wait_seconds))
  until "${sudo[@]}" env LC_ALL=C apt-get "${wait_lock[@]}" "$@" 2>&1 | tee "$log"; do
    grep -q '^E: Could not get lock' "$log" && ((SECONDS < deadline)) || return 1
    echo "Another package manager run holds its lock: trying again in 10 seconds"
    sleep 10
  done
}
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
