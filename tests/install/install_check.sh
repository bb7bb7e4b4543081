#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a scratch root
# (no root needed) and checks the installed tree as a desktop would use it:
# the programs run, kavrel finds its help, the desktop entry, AppStream entry
# and MIME package pass their validators, the manual pages render cleanly and
# cover every kvr command, and a folder file is recognised by its contents.
#
#   bash tests/install/install_check.sh BUILD_DIR
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

for tool in cpack dpkg-deb desktop-file-validate appstreamcli xmllint man update-mime-database \
            update-desktop-database xdg-mime mimetype identify Xvfb xdotool; do
  command -v "$tool" > /dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The Qt programs keep their runtime files here, not in a /tmp/runtime-USER
# of their own making.
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR=$scratch/runtime
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

# --- the package ------------------------------------------------------------
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack could not build the package"; }
debs=("$scratch"/pkg/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6core6 fontconfig; do
  [[ $depends == *"$needed"* ]] || fail "the package does not depend on $needed: $depends"
done
ok "package $(basename "$deb"), depends on $depends"

# lintian on the package: no hardening tag, no .comment section left. A
# sanitizer build is instrumented instead of hardened, and an unoptimised one
# cannot fortify (glibc's checks need optimisation): those are let off what
# they cannot have.
if command -v lintian > /dev/null; then
  cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
  if [[ $(cache KVR_SANITIZE) == ON ]]; then
    echo "skip: lintian's hardening check (a sanitizer build is not hardened)"
  else
    let_off='^$' note=
    if [[ ! $(cache CMAKE_BUILD_TYPE) =~ ^(Release|RelWithDebInfo|MinSizeRel)$ ]]; then
      let_off='hardening-no-fortify-functions' note=" (fortify not asked of an unoptimised build)"
    fi
    status=0
    # lintian keeps its ELF cache in files of TMPDIR that it does not remove.
    TMPDIR=$scratch lintian --pedantic -I "$deb" > "$scratch/lintian.log" 2>&1 || status=$?
    [[ $status -le 1 ]] || { cat "$scratch/lintian.log" >&2; fail "lintian could not check the package"; }
    tags=$(grep -E '^[EWIP]: [^ ]+: (hardening-|binary-has-unneeded-section)' "$scratch/lintian.log" |
           grep -Ev "$let_off" || true)
    [[ -z $tags ]] || fail "lintian: $tags"
    ok "lintian finds no hardening tag and no .comment section$note"
  fi
else
  echo "skip: lintian is missing, the package's hardening is not checked (scripts/install-deps.sh)"
fi

dpkg-deb -x "$deb" "$scratch/root"
prefix=$scratch/root/usr
share=$prefix/share

# --- the programs -----------------------------------------------------------
version=$("$prefix/bin/kvr" --version)
[[ $version == "kvr "[0-9]* ]] || fail "kvr --version said '$version'"
ok "installed kvr runs: $version"
# Only kvr print draws: kvr itself loads no Qt library, and runs the program
# that prints from libexec/kavrel of its own install.
[[ -x $prefix/libexec/kavrel/kvr-print ]] || fail "no kvr-print in libexec/kavrel"
[[ -x $prefix/libexec/kavrel/kvr-scan ]] || fail "no kvr-scan in libexec/kavrel"
if ldd "$prefix/bin/kvr" | grep -q 'libQt6'; then fail "kvr loads Qt: $(ldd "$prefix/bin/kvr" | grep libQt6)"; fi
KVR_PROFILE=$scratch/win.ini "$prefix/bin/kvr" new "$scratch/PRINTED.KVR" > /dev/null
echo "To: Ann" > "$scratch/note.txt"
KVR_PROFILE=$scratch/win.ini "$prefix/bin/kvr" add "$scratch/PRINTED.KVR" "$scratch/note.txt" > /dev/null
printed=$(KVR_PROFILE=$scratch/win.ini "$prefix/bin/kvr" print "$scratch/PRINTED.KVR" --pdf "$scratch/printed.pdf")
[[ $printed == *"$scratch/printed.pdf"* && -s $scratch/printed.pdf ]] || fail "installed kvr print said '$printed'"
ok "kvr loads no Qt library; kvr print runs libexec/kavrel/kvr-print: $printed"
# The document readers are a module kvr loads from libexec/kavrel of its own
# install when it reads a document: kvr itself links no reader library.
readers=$prefix/libexec/kavrel/libkvr_document_readers.so
[[ -f $readers ]] || fail "no document readers' module in libexec/kavrel"
if ldd "$prefix/bin/kvr" | grep -Eq 'libpoppler|libgmime'; then
  fail "kvr links the reader libraries: $(ldd "$prefix/bin/kvr" | grep -E 'libpoppler|libgmime')"
fi
# A PDF with a broken cross-reference table, which the PDF library mends.
printf '%%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n4 0 obj\n<< /Title (Installed report) /Author (Ann) >>\nendobj\ntrailer\n<< /Root 1 0 R /Info 4 0 R >>\n%%%%EOF\n' \
  > "$scratch/report.pdf"
fields=$(LD_DEBUG=libs KVR_PROFILE=$scratch/win.ini "$prefix/bin/kvr" fields "$scratch/report.pdf" 2> "$scratch/loaded.log") ||
  fail "installed kvr fields failed: $fields"
[[ $fields == *"Reader: pdf"*"To: Installed report"*"From: Ann"* ]] || fail "installed kvr fields said '$fields'"
grep -q "$readers" "$scratch/loaded.log" || fail "installed kvr fields did not load $readers"
ok "kvr links no reader library; kvr fields of a PDF loads libexec/kavrel/libkvr_document_readers.so"
completion=$share/bash-completion/completions/kvr
[[ -f $completion ]] || fail "no bash completion for kvr at share/bash-completion/completions/kvr"
bash -n "$completion" || fail "the bash completion does not parse"
ok "bash completion for kvr in share/bash-completion/completions"

# --- the desktop entry, the icons, the AppStream entry ----------------------
entry=$share/applications/kavrel.desktop
[[ -f $entry ]] || fail "no desktop entry at share/applications/kavrel.desktop"
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate warns: $out"
field() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
exec_program=$(field Exec | cut -d' ' -f1)
[[ -x $prefix/bin/$exec_program ]] || fail "the entry starts '$exec_program', which is not in bin/"
[[ $(field Exec) == *%f* ]] || fail "the entry's Exec passes no file: $(field Exec)"
mime_type=$(field MimeType | cut -d';' -f1)
icon=$(field Icon)
for size in 16 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$icon.png
  [[ -f $png ]] || fail "no ${size}x${size} icon named '$icon'"
  got=$(identify -format '%m %wx%h' "$png") || fail "$png is not a readable image"
  [[ $got == "PNG ${size}x${size}" ]] || fail "$png is '$got', not a ${size}x${size} PNG"
done
svg=$share/icons/hicolor/scalable/apps/$icon.svg
xmllint --noout "$svg" || fail "the scalable icon is not well-formed XML"
ok "desktop entry valid; icon '$icon' at every size and scalable"

metainfo=("$share"/metainfo/*.metainfo.xml)
[[ ${#metainfo[@]} -eq 1 && -f ${metainfo[0]} ]] || fail "expected one AppStream entry in share/metainfo"
out=$(appstreamcli validate --no-net "${metainfo[0]}" 2>&1) || fail "appstreamcli validate: $out"
launchable=$(xmllint --xpath 'string(//launchable[@type="desktop-id"])' "${metainfo[0]}")
[[ $launchable == kavrel.desktop ]] || fail "the AppStream entry launches '$launchable'"
ok "AppStream entry $(basename "${metainfo[0]}") valid"

# --- the MIME type -----------------------------------------------------------
packages=("$share"/mime/packages/*.xml)
[[ ${#packages[@]} -eq 1 && -f ${packages[0]} ]] || fail "expected one MIME package in share/mime/packages"
xmllint --noout --relaxng "$here/mime_package.rng" "${packages[0]}" 2> "$scratch/xmllint.log" ||
  { cat "$scratch/xmllint.log" >&2; fail "the MIME package does not validate"; }
package_type=$(xmllint --xpath 'string(//*[local-name()="mime-type"]/@type)' "${packages[0]}")
[[ $package_type == "$mime_type" ]] || fail "the entry opens '$mime_type' but the MIME package defines '$package_type'"

# Only the scratch tree is searched: nothing of the host's own set-up counts,
# and no desktop session is found, so xdg-mime asks shared-mime-info directly.
xdg() {
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
      -u MATE_DESKTOP_SESSION_ID -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
      XDG_DATA_DIRS="$share" XDG_DATA_HOME="$scratch/none" XDG_CONFIG_HOME="$scratch/none" \
      XDG_CONFIG_DIRS="$scratch/none" "$@"
}
xdg update-mime-database "$share/mime"
xdg update-desktop-database "$share/applications"
mkdir "$scratch/files"
KVR_PROFILE=$scratch/win.ini "$prefix/bin/kvr" new "$scratch/files/SAMPLE.KVR" > /dev/null
cp "$scratch/files/SAMPLE.KVR" "$scratch/files/sample.kvr"
cp "$scratch/files/SAMPLE.KVR" "$scratch/files/noextension"
printf 'To: Ann\nSubject: not a folder\n' > "$scratch/files/letter"
head -c 4096 /dev/zero > "$scratch/files/zeros"
while read -r file expected; do
  got=$(xdg xdg-mime query filetype "$scratch/files/$file")
  [[ $got == "$expected" ]] || fail "xdg-mime calls '$file' $got, expected $expected"
done <<EOF
SAMPLE.KVR $mime_type
sample.kvr $mime_type
noextension $mime_type
letter text/plain
zeros application/octet-stream
EOF
handler=$(xdg xdg-mime query default "$mime_type")
[[ $handler == kavrel.desktop ]] || fail "xdg-mime opens $mime_type with '$handler'"
ok "$mime_type known by name and by content; kavrel.desktop opens it"

# --- the manual pages -----------------------------------------------------------
for page in kavrel kvr; do
  file=$share/man/man1/$page.1.gz
  [[ -f $file ]] || fail "no manual page $page.1"
  MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=w -l "$file" > "$scratch/$page.txt" 2> "$scratch/$page.err" ||
    { cat "$scratch/$page.err" >&2; fail "man could not render $page.1"; }
  [[ ! -s $scratch/$page.err ]] || { cat "$scratch/$page.err" >&2; fail "man warns about $page.1"; }
  grep -q "^NAME" "$scratch/$page.txt" || fail "$page.1 rendered without a NAME section"
done
# kavrel.1 names the help directory of the prefix the package installs to.
zgrep -q '^\.I /usr/share/kavrel/help/$' "$share/man/man1/kavrel.1.gz" ||
  fail "kavrel.1 does not name /usr/share/kavrel/help/: $(zgrep -n 'kavrel/help/$' "$share/man/man1/kavrel.1.gz")"
! zgrep -q 'KVR_PREFIX@' "$share/man/man1/kavrel.1.gz" || fail "kavrel.1 keeps the prefix's marker"
# Every command that kvr lists has its section in kvr.1 (.SS "kvr COMMAND ..."),
# and every option that a command's help names is in the page.
source_page=$(zcat "$share/man/man1/kvr.1.gz")
commands=$("$prefix/bin/kvr" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z]\+\) .*/\1/p')
[[ -n $commands ]] || fail "kvr --help lists no commands"
for command in $commands; do
  grep -q "^\.SS \"kvr $command[ \"]" <<< "$source_page" ||
    fail "kvr.1 has no section for 'kvr $command': add '.SS \"kvr $command ...\"' under COMMANDS in data/man/kvr.1"
  for option in $("$prefix/bin/kvr" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "${option//-/\\-}" <<< "$source_page" ||
      fail "kvr.1 does not describe 'kvr $command $option' (data/man/kvr.1)"
  done
done
ok "manual pages render without warnings; kvr.1 covers $(echo $commands)"

# --- kavrel under X finds its help ---------------------------------------------
# The folder as a file manager passes it: one argument, blanks and all.
mkdir -m 700 "$scratch/cwd" "$scratch/my folders"
cp "$scratch/files/SAMPLE.KVR" "$scratch/my folders/Letters 1994.KVR"
cat > "$scratch/inside.sh" <<'INSIDE'
set -euo pipefail
kavrel=$1 folder=$2 log=$3
"$kavrel" "$folder" > "$log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
wait_for() {  # a window whose name matches $1; its id on standard output
  for _ in $(seq 1 300); do
    if xdotool search --name "$1" 2>/dev/null | head -n 1 | grep .; then return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
main=$(wait_for '^Kavrel - ') || { echo "no main window" >&2; exit 1; }
title=$(xdotool getwindowname "$main")
[[ $title == "Kavrel - $folder" ]] || { echo "the window's caption is '$title'" >&2; exit 1; }
# The start-up help shows from the installed help directory.
wait_for '^Getting Started with Kavrel$' > /dev/null || { echo "no start-up help" >&2; exit 1; }
xdotool windowfocus --sync "$main"
xdotool key F1
wait_for '^Kavrel Help$' > /dev/null || { echo "F1 showed no main help" >&2; exit 1; }
# A second start with a file, as a double click in the file manager makes it,
# shows its message box and ends; the first copy keeps its one window.
"$kavrel" "$folder" >> "$log" 2>&1 &
second=$!
box=$(wait_for '^Error$') || { echo "the second copy showed no message box" >&2; exit 1; }
xdotool windowfocus --sync "$box"
xdotool key Return
for _ in $(seq 1 300); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$second" 2>/dev/null; then echo "the second copy did not end" >&2; kill "$second"; exit 1; fi
wait "$second" || { echo "the second copy ended with status $?" >&2; exit 1; }
[[ $(xdotool search --name '^Kavrel - ' | wc -l) -eq 1 ]] || { echo "a second main window opened" >&2; exit 1; }
INSIDE
# In a sanitizer build a copy that ends normally runs the leak check; what
# fontconfig and D-Bus keep until exit is theirs.
printf 'leak:libfontconfig.so\nleak:libdbus-1.so\n' > "$scratch/lsan.supp"
# A display of its own: the server picks a free number and says which.
exec 3> "$scratch/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > "$scratch/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$scratch"' EXIT
for _ in $(seq 1 300); do [[ -s $scratch/display ]] && break; sleep 0.1; done
[[ -s $scratch/display ]] || { cat "$scratch/xvfb.log" >&2; fail "Xvfb did not start"; }
(cd "$scratch/cwd" &&
  DISPLAY=:$(head -n 1 "$scratch/display") QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$scratch/runtime \
  KVR_PROFILE=$scratch/win.ini LSAN_OPTIONS=suppressions=$scratch/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS} \
    bash "$scratch/inside.sh" "$prefix/bin/kavrel" "$scratch/my folders/Letters 1994.KVR" "$scratch/kavrel.log") ||
  { cat "$scratch/kavrel.log" >&2; fail "installed kavrel under X (see above)"; }
ok "installed kavrel shows the start-up help and, on F1, the main help; a second start is refused"
# The first start wrote the starting profile the package ships.
[[ -f $share/kavrel/win.ini ]] || fail "no starting profile at share/kavrel/win.ini"
grep -qx 'SETTINGS=57215' "$scratch/win.ini" ||
  fail "the first start did not write the starting profile: $(cat "$scratch/win.ini" 2>&1)"
ok "the first start wrote the starting profile from share/kavrel/win.ini"
