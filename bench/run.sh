#!/usr/bin/env bash
# Kavrel's speed figures, each against a peer that does the bare file work:
#
#   Opening a 65,535-document folder (the    vs  cat FOLDER > /dev/null   target 1.5x
#   check and LoadIndex, one read a block)
#   kvr add of a 10 MB file, fields given    vs  cp FILE COPY, sync COPY  target 1.2x
#     (a text file and a binary one)
#   kvr add of 2,000 files of 100 KB         vs  cp of them, one sync     target 2x
#     in one call (text files and binary ones)
#   kvr list of a 10-document folder         vs  ls -l of 10 files        target 2x
#   (and the peak memory of kvr list on 65,535 documents: under 16 MB more
#   than on an empty folder)
#   kvr extract of a 10 MB text, a 10 MB and
#   a 100 MB random document                 vs  cp of the same file      target 1.5x
#   ExtractFields on 10 MB of plain text     vs  wc -l FILE               target 4x
#   kvr view of a 10 MB text                 vs  cat FILE                 target 3x
#   View of the 10 MB text in Kavrel, from   (no peer)                   target under 300 ms
#     the command to its first paint
#   kvr search over 1 GB in 10,000 documents vs  rg -l -i -F on all threads,
#     (four kinds of pattern)                    grep -l -i -F -r and
#                                                rg -l -i -F -j1 over the same
#                                                bytes as 10,000 files    target 1x
#                                            vs  cat of the folder (absent
#                                                patterns)                target 0.5x
#   (and the peak memory of kvr search: under 20 MB more than on an empty folder)
#   a paint of the list's last page          vs  one frame, 16 ms         target 1x
#   kvr print of 65,535 documents to PDF     (no peer)                   target under 3 s
#   kvr search over 1,000 filed PDFs of 20   vs  kvr search over the same
#   pages, their texts in the cache              texts filed as plain text   target 2x
#   (and the same with the cache cold, as time per MB of PDF)
#   kvr search over 300 filed PDFs of 10     vs  pdftotext of each PDF in
#   pages, nothing kept (cache cold)             turn                     target 0.2x
#   kvr search right after kvr add of the    vs  kvr search over the same
#   300 PDFs (their texts kept at filing)        texts filed as plain text   target 2x
#   kvr fields of a 10 MB PDF                (no peer)                   target under 200 ms
#   kvr search over 1,000 cached texts of    vs  the same search with an
#   German and Russian PDFs: an umlaut           ASCII pattern               target 1.5x
#   pattern, a Cyrillic one                  vs  rg -l -i -F (all threads)
#                                                over the texts as UTF-8
#                                                files                       target 1x
#                                                (rg -j1 under the table)
#   fields and text of a 10 MB Word 97 .doc  vs  antiword of the same file   target 1x
#     (8-bit pieces, UTF-16 pieces)
#   OCR of a ten-page 300 dpi scan (an       vs  tesseract run on each
#     image-only PDF, a G4 TIFF)                 page image in turn         target 0.3x
#   kvr search just after filing 20 scans    vs  kvr search over their texts
#                                                filed as plain text         target 2x
#   (bench/ocr_rows.sh; bash bench/ocr_rows.sh BUILD_DIR runs these alone)
#
# Every figure is the best of 5 runs, both sides measured in this one run; a
# row of two whole processes runs them in turn, so that a busy spell of a
# shared machine falls on both.
#
#   bash bench/run.sh BUILD_DIR        (make bench: a Release build first)
#
# Works in a scratch directory under BUILD_DIR and removes it at the end. The
# exit status says whether the measurements ran, not whether targets were met.
set -euo pipefail
shopt -s inherit_errexit

if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
# best_of, best_pair, row and the table: shared with the OCR rows.
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
bench_setup "$1"
makefolder=$build/bench/kvr_bench_makefolder
loadindex=$build/bench/kvr_bench_loadindex
extract=$build/bench/kvr_bench_extract
searchcorpus=$build/bench/kvr_bench_searchcorpus
pdfcorpus=$build/bench/kvr_bench_pdfcorpus
doccorpus=$build/bench/kvr_bench_doccorpus
readdoc=$build/bench/kvr_bench_readdoc
for tool in "$kvr" "$makefolder" "$loadindex" "$extract" "$timer" "$searchcorpus" "$pdfcorpus" "$doccorpus" "$readdoc"; do
  if [[ ! -x "$tool" ]]; then
    echo "$0: $tool is missing; build the benchmarks first (make bench)" >&2
    exit 1
  fi
done

readonly documents=65535
readonly text_bytes=$((10 * 1024 * 1024))

echo "Kavrel benchmarks: $build, best of $repeats runs"
echo

# --- LoadIndex -------------------------------------------------------------
folder=$work/BIG.KVR
"$makefolder" "$folder" "$documents" >/dev/null
if ! check=$("$kvr" check "$folder" 2>&1); then
  echo "$0: the generated folder does not pass kvr check:" >&2
  echo "$check" >&2
  exit 1
fi
cat "$folder" >/dev/null # both sides read from the page cache
out=$("$loadindex" "$folder" "$repeats")
open_ns=$(field best_ns "$out")
load_ns=$(field load_ns "$out")
loaded=$(field count "$out")
if ((loaded != documents)); then
  echo "$0: LoadIndex loaded $loaded documents, not $documents" >&2
  exit 1
fi
cat_ns=$(best_of cat "$folder")
folder_mb=$(($(stat -c %s "$folder") / 1024 / 1024))
row "Open+LoadIndex, $documents docs (${folder_mb} MB)" "$open_ns" cat "$cat_ns" 15

# --- painting the list ---------------------------------------------------------
# One page of the list at the bottom of the same folder, against one frame at
# 60 Hz (16 ms): the paint walks the chain from the first record.
paintbench=$build/bench/kvr_bench_paint
if [[ -x "$paintbench" ]]; then
  out=$(XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=offscreen "$paintbench" "$folder" 20 2>/dev/null)
  paint_ns=$(field best_ns "$out")
  row "List paint, last page of $documents" "$paint_ns" frame 16000000 10
fi

# --- kvr add ---------------------------------------------------------------
# Text without header lines: the extraction that kvr add runs finds nothing.
text=$work/notes-10mb.txt
(yes $'Site notes: boundary stones checked along the east fence, all sound.\r' || true) |
  head -c "$text_bytes" >"$text"
cat "$text" >/dev/null

add_folder=$work/ADD.KVR
fresh_folder() {
  rm -f "$add_folder"
  "$kvr" new "$add_folder" >/dev/null
}
copy=$work/copy.txt
fresh_copy() { rm -f "$copy"; }
fields=(--to "Marta Quill" --from "Jonas Everly" --subject "Site notes, east fence" --date 10/14/93)
binary=$work/scan-10mb.bin
head -c "$text_bytes" /dev/urandom >"$binary"
for kind in text binary; do
  if [[ $kind == text ]]; then source=$text; else source=$binary; fi
  # kvr add reports success once the document is on disk; cp is made to wait
  # for its copy just as long.
  OURS=("$kvr" add "$add_folder" "$source" "${fields[@]}") OURS_BEFORE=fresh_folder
  PEER=(cp "$source" "$copy" --then sync "$copy") PEER_BEFORE=fresh_copy
  best_pair
  # The folder of the last run must hold the whole file: new folder, body, 1Ah.
  added=$(stat -c %s "$add_folder")
  if ((added != 16644 + text_bytes + 1)); then
    echo "$0: after kvr add the folder is $added bytes, not $((16644 + text_bytes + 1))" >&2
    exit 1
  fi
  row "kvr add, 10 MB $kind file" "$OURS_NS" "cp+sync" "$PEER_NS" 12
done

# --- kvr add of many files -----------------------------------------------------
# 2,000 files of 100 KB in one kvr add, against cp of the same files into a
# directory and one sync.
readonly bulk_count=2000
readonly bulk_bytes=102400
bulk_folder=$work/BULK.KVR
bulk_copy=$work/bulk-copy
fresh_bulk_folder() {
  rm -f "$bulk_folder"
  "$kvr" new "$bulk_folder" >/dev/null
}
fresh_bulk_copy() {
  rm -rf "$bulk_copy"
  mkdir "$bulk_copy"
}
for kind in text binary; do
  bulk=$work/bulk-$kind
  mkdir "$bulk"
  if [[ $kind == text ]]; then
    (yes $'Ledger entry: parcel 14 transferred, boundary stones checked.\r' || true) |
      head -c $((bulk_count * bulk_bytes)) | split -b "$bulk_bytes" -d -a 4 - "$bulk/doc"
  else
    head -c $((bulk_count * bulk_bytes)) /dev/urandom | split -b "$bulk_bytes" -d -a 4 - "$bulk/doc"
  fi
  bulk_files=("$bulk"/doc*)
  cat "${bulk_files[@]}" >/dev/null
  OURS=("$kvr" add "$bulk_folder" "${bulk_files[@]}" "${fields[@]}") OURS_BEFORE=fresh_bulk_folder
  PEER=(cp "${bulk_files[@]}" "$bulk_copy" --then sync) PEER_BEFORE=fresh_bulk_copy
  best_pair
  listed=$("$kvr" list "$bulk_folder" | wc -l)
  if ((listed != bulk_count + 1)) || ! "$kvr" check "$bulk_folder" >/dev/null; then
    echo "$0: after kvr add of $bulk_count files the folder lists $((listed - 1)) or does not check" >&2
    exit 1
  fi
  row "kvr add, $bulk_count $kind files of 100 KB" "$OURS_NS" "cp+sync" "$PEER_NS" 20
  rm -rf "$bulk_folder" "$bulk_copy"
done

# --- kvr list, as a whole process -------------------------------------------------
small_folder=$work/SMALL.KVR
small_dir=$work/small
mkdir "$small_dir"
small_files=("${bulk_files[@]:0:10}")
cp "${small_files[@]}" "$small_dir"
"$kvr" new "$small_folder" >/dev/null
"$kvr" add "$small_folder" "${small_files[@]}" "${fields[@]}" >/dev/null
rm -rf "$work"/bulk-text "$work"/bulk-binary
OURS=("$kvr" list "$small_folder") OURS_BEFORE=
PEER=(ls -l "$small_dir") PEER_BEFORE=
best_pair
row "kvr list, 10 documents" "$OURS_NS" "ls -l" "$PEER_NS" 20
list_empty=$work/LISTEMPTY.KVR
"$kvr" new "$list_empty" >/dev/null
peak_memory "kvr list on $documents documents" "$folder" "$list_empty" 16 "$kvr" list

# --- kvr extract ---------------------------------------------------------------
# Three documents filed in one folder: the 10 MB text, 10 MB and 100 MB of
# random bytes. Each is extracted to a name that does not exist yet, against
# cp of the same file to such a name; the copies are checked byte for byte.
readonly big_random_bytes=$((100 * 1024 * 1024))
random10=$work/random-10mb.bin
random100=$work/random-100mb.bin
head -c "$text_bytes" /dev/urandom >"$random10"
head -c "$big_random_bytes" /dev/urandom >"$random100"
extract_folder=$work/EXTRACT.KVR
"$kvr" new "$extract_folder" >/dev/null
for source in "$text" "$random10" "$random100"; do
  "$kvr" add "$extract_folder" "$source" --to Bench --from Bench --subject Extract --date 1/1/94 >/dev/null
done
cat "$extract_folder" "$random10" "$random100" >/dev/null
target=$work/extracted.out
fresh_target() { rm -f "$target"; }
extract_last_ns=0
extract_row() {
  local id=$1 source=$2 title=$3 ours theirs
  fresh_target
  "$kvr" extract "$extract_folder" "$id" "$target"
  if ! cmp -s "$source" "$target"; then
    echo "$0: kvr extract of document $id does not match $source" >&2
    exit 1
  fi
  ours=$(BEFORE_EACH=fresh_target best_of "$kvr" extract "$extract_folder" "$id" "$target")
  theirs=$(BEFORE_EACH=fresh_target best_of cp "$source" "$target")
  row "$title" "$ours" cp "$theirs" 15
  extract_last_ns=$ours
}
extract_row 1 "$text" "kvr extract, 10 MB text"
extract_row 3 "$random100" "kvr extract, 100 MB random"
extract_row 2 "$random10" "kvr extract, 10 MB random"
# kvr extract puts its copy on the disk before it names it; cp does not.
# Against a copy made as durable (cp, then sync of the copy):
durable_ns=$(BEFORE_EACH=fresh_target best_of sh -c 'cp "$1" "$2" && sync "$2"' sh "$random10" "$target")
row "kvr extract, 10 MB random" "$extract_last_ns" "cp+sync" "$durable_ns" 15
# What starting kvr costs at all: kvr list of an empty folder.
start_folder=$work/START.KVR
"$kvr" new "$start_folder" >/dev/null
start_ns=$(best_of "$kvr" list "$start_folder")
# And a kvr process that does nothing, in turn with /bin/true: what the
# dynamic loader and the libraries' start-up cost before any work.
OURS=("$kvr" --version) OURS_BEFORE=
PEER=(/bin/true) PEER_BEFORE=
best_pair
version_ns=$OURS_NS true_ns=$PEER_NS
# kvr view reads its document in blocks through the folder stream, in turn
# with cat of the same text.
OURS=("$kvr" view "$extract_folder" 1) OURS_BEFORE=
PEER=(cat "$text") PEER_BEFORE=
best_pair
row "kvr view, 10 MB text" "$OURS_NS" cat "$PEER_NS" 30
# The View dialog, offscreen, on the same document: the command to its first
# paint, the list box as full as it holds.
viewbench=$build/bench/kvr_bench_view
if [[ -x "$viewbench" ]]; then
  view_folder=$work/VIEW.KVR
  "$kvr" new "$view_folder" >/dev/null
  "$kvr" add "$view_folder" "$text" --to Bench --from Bench --subject View --date 1/1/94 >/dev/null
  out=$(XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=offscreen "$viewbench" "$view_folder" "$repeats" 2>/dev/null)
  view_dialog_ns=$(field best_ns "$out")
  view_dialog_lines=$(field lines "$out")
  row_within "View dialog, 10 MB text, first paint" "$view_dialog_ns" 300 ms
fi
rm -f "$target" "$random100"

# --- ExtractFields -----------------------------------------------------------
out=$("$extract" "$text" "$repeats")
extract_ns=$(field best_ns "$out")
wc_ns=$(best_of wc -l "$text")
row "ExtractFields, 10 MB plain text" "$extract_ns" "wc -l" "$wc_ns" 40

# --- Find ----------------------------------------------------------------------
# 10,000 documents of 100 KB of English-like CR LF lines, filed in one folder
# and written out as files (one a document); a phrase planted in every 100th.
# Four kinds of pattern, each against grep and ripgrep on one thread, which
# also stop at a file's first hit (-l), and against cat of the folder file,
# the bare cost of reading it: an absent one of rare letters, one of common
# words (found in one document only: both sides read nearly every byte), the
# planted phrase, and a word near the start of every document.
readonly search_documents=10000
readonly search_bytes=102400
readonly planted="harrow lane boundary"
readonly rare_absent="zqxjv"
readonly common_absent="parish council meeting of"
readonly early="Smith"
search_folder=$work/SEARCH.KVR
corpus=$work/corpus
"$searchcorpus" "$search_folder" "$corpus" "$search_documents" "$search_bytes" "$planted" 100 >/dev/null
cat "$search_folder" "$corpus"/* >/dev/null
# Every side must find the same number of documents: the planted phrase in
# every 100th, the early word in all of them, the rare letters in none. The
# common words happen to stand together, by chance, in one document of the
# corpus (02528), so both sides read all the rest.
expect_found() {
  local pattern=$1 expected=$2 found grepped rged
  found=$("$kvr" search "$search_folder" "$pattern" | wc -l || true)
  grepped=$( (grep -l -i -F -r "$pattern" "$corpus" || true) | wc -l)
  rged=$( (rg -l -i -F -j1 "$pattern" "$corpus" || true) | wc -l)
  if ((found != expected || grepped != expected || rged != expected)); then
    echo "$0: \"$pattern\": kvr search found $found documents, grep $grepped, rg $rged, not $expected" >&2
    exit 1
  fi
}
expect_found "$planted" $((search_documents / 100))
expect_found "$early" "$search_documents"
expect_found "$rare_absent" 0
expect_found "$common_absent" 1

# search_rows TITLE PATTERN CAT_TARGET_TENTHS: kvr search, grep, rg and cat
# taken in turn at every repeat, so that all four see the same machine; the
# best of each. A CAT_TARGET_TENTHS of 0 gives no row against cat.
one_core=()
search_rows() {
  local title=$1 pattern=$2 cat_target=$3 r ns
  local best_kvr=-1 best_grep=-1 best_rg=-1 best_rgall=-1 best_cat=-1 best_one=-1
  for ((r = 0; r < repeats; r++)); do
    ns=$("$timer" --grep-status "$kvr" search "$search_folder" "$pattern")
    if ((best_kvr < 0 || ns < best_kvr)); then best_kvr=$ns; fi
    ns=$("$timer" --grep-status grep -l -i -F -r "$pattern" "$corpus")
    if ((best_grep < 0 || ns < best_grep)); then best_grep=$ns; fi
    ns=$("$timer" --grep-status rg -l -i -F -j1 "$pattern" "$corpus")
    if ((best_rg < 0 || ns < best_rg)); then best_rg=$ns; fi
    ns=$("$timer" --grep-status rg -l -i -F "$pattern" "$corpus")
    if ((best_rgall < 0 || ns < best_rgall)); then best_rgall=$ns; fi
    ns=$("$timer" cat "$search_folder")
    if ((best_cat < 0 || ns < best_cat)); then best_cat=$ns; fi
    ns=$("$timer" --grep-status taskset -c 0 "$kvr" search "$search_folder" "$pattern")
    if ((best_one < 0 || ns < best_one)); then best_one=$ns; fi
  done
  row "$title" "$best_kvr" rg "$best_rgall" 10
  row "$title" "$best_kvr" grep "$best_grep" 10
  row "$title" "$best_kvr" "rg -j1" "$best_rg" 10
  if ((cat_target > 0)); then row "$title" "$best_kvr" cat "$best_cat" "$cat_target"; fi
  one_core+=("$(printf '  %-38s %12s, rg -j1 %12s: %s' "$title" "$(ms "$best_one")" "$(ms "$best_rg")" \
    "$(ratio "$best_one" "$best_rg")")")
}
search_mb=$(($(stat -c %s "$search_folder") / 1000000))
for pattern in "$rare_absent" "$common_absent" "$planted" "$early"; do
  target=0
  if [[ $pattern == "$rare_absent" || $pattern == "$common_absent" ]]; then target=5; fi
  search_rows "kvr search \"$pattern\"" "$pattern" "$target"
done
# Find scans on as many threads as the cores it may use, one per 8 MB of
# text at least.
cores=$(nproc)
threads=$cores

empty_folder=$work/EMPTY.KVR
"$kvr" new "$empty_folder" >/dev/null
rss_big=$("$timer" --grep-status --peak-rss "$kvr" search "$search_folder" "$rare_absent")
rss_empty=$("$timer" --grep-status --peak-rss "$kvr" search "$empty_folder" "$rare_absent")
rss_more=$((rss_big - rss_empty))
rss_verdict=PASS
if ((rss_more >= 20 * 1024)); then
  rss_verdict=MISS
  misses=$((misses + 1))
fi
# --- Today's documents --------------------------------------------------------
# 1,000 PDFs of 20 pages filed in one folder, the same texts as plain text in
# another; the rare absent pattern is in neither, so every text is tested. Warm:
# the PDFs' texts are in the cache from a first search; cold: cleared before
# every run, so each PDF is read by poppler again.
readonly pdf_documents=1000
readonly pdf_pages=20
pdf_dir=$work/pdfs
mkdir -p "$pdf_dir"
out=$("$pdfcorpus" "$pdf_dir" "$pdf_documents" "$pdf_pages")
pdf_bytes=$(field pdf_bytes "$out")
pdf_folder=$work/PDFS.KVR
plain_folder=$work/PLAIN.KVR
"$kvr" new "$pdf_folder" >/dev/null
"$kvr" new "$plain_folder" >/dev/null
fields=(--to Kavrel --from Bench --subject Corpus --date 1/2/93)
"$kvr" add "$pdf_folder" "$pdf_dir"/*.pdf "${fields[@]}" >/dev/null
"$kvr" add "$plain_folder" "$pdf_dir"/*.txt "${fields[@]}" >/dev/null
"$kvr" cache --clear
# A PDF's text is Unicode, in which a phrase is found across a line break
# too; the plain texts keep the old rules, line by line: the PDFs are found
# in every document the plain texts are, and may be in more.
pdf_found=$("$kvr" search "$pdf_folder" "east fence were" | wc -l)
plain_found=$("$kvr" search "$plain_folder" "east fence were" | wc -l)
if ((plain_found == 0 || pdf_found < plain_found)); then
  echo "$0: kvr search found the phrase in $pdf_found PDFs and $plain_found plain texts" >&2
  exit 1
fi
warm_ns=$(best_of --grep-status "$kvr" search "$pdf_folder" "$rare_absent")
plain_ns=$(best_of --grep-status "$kvr" search "$plain_folder" "$rare_absent")
row "kvr search, $pdf_documents PDFs, cache warm" "$warm_ns" plain "$plain_ns" 20
clear_cache() { "$kvr" cache --clear; }
cold_ns=$(BEFORE_EACH=clear_cache best_of --grep-status "$kvr" search "$pdf_folder" "$rare_absent")
pdf_mb_tenths=$((pdf_bytes * 10 / 1048576))
cold_per_mb=$((cold_ns * 10 / pdf_mb_tenths))

# 300 PDFs of 10 pages: a search with nothing kept reads them on every core,
# against pdftotext of each in turn (the bare cost of reading them on one);
# then, filed again, the search right after kvr add, which kept their texts,
# against the same texts filed as plain text.
readonly few_pdfs=300
few_dir=$work/few-pdfs
mkdir -p "$few_dir"
"$pdfcorpus" "$few_dir" "$few_pdfs" 10 >/dev/null
few_folder=$work/FEW.KVR
few_plain=$work/FEWPLAIN.KVR
"$kvr" new "$few_folder" >/dev/null
"$kvr" new "$few_plain" >/dev/null
"$kvr" cache --clear
"$kvr" add "$few_folder" "$few_dir"/*.pdf "${fields[@]}" >/dev/null
"$kvr" add "$few_plain" "$few_dir"/*.txt "${fields[@]}" >/dev/null
kept=$(find "$XDG_CACHE_HOME/kavrel" -type f | wc -l)
if ((kept != few_pdfs)); then
  echo "$0: after kvr add of $few_pdfs PDFs the cache holds $kept texts" >&2
  exit 1
fi
OURS=(--grep-status "$kvr" search "$few_folder" "$rare_absent") OURS_BEFORE=
PEER=(--grep-status "$kvr" search "$few_plain" "$rare_absent") PEER_BEFORE=
best_pair
row "kvr search after add, $few_pdfs PDFs" "$OURS_NS" plain "$PEER_NS" 20
pdftotext_each() {
  local f
  for f in "$few_dir"/*.pdf; do pdftotext "$f" - >/dev/null; done
}
export -f pdftotext_each
export few_dir
OURS=(--grep-status "$kvr" search "$few_folder" "$rare_absent") OURS_BEFORE=clear_cache
PEER=(bash -c pdftotext_each) PEER_BEFORE=
best_pair
row "kvr search, $few_pdfs PDFs, nothing kept" "$OURS_NS" "pdftotext" "$PEER_NS" 2
rm -rf "$few_dir"

big_pdf=$work/big.pdf
"$pdfcorpus" --big "$big_pdf" 10 >/dev/null
big_mb=$(($(stat -c %s "$big_pdf") / 1048576))
fields_ns=$(best_of "$kvr" fields "$big_pdf")
row_within "kvr fields, ${big_mb} MB PDF" "$fields_ns" 200 ms

# --- Unicode texts -----------------------------------------------------------
# 1,000 PDFs of 5 pages of German and Russian lines, their texts in the cache:
# a search with an umlaut pattern and one with a Cyrillic pattern (each in no
# document, so every text is tested, and each made of letters and pairs the
# texts hold everywhere) against one with an ASCII pattern of the same kind,
# and against ripgrep over the same texts as UTF-8 files.
readonly unicode_documents=1000
unicode_dir=$work/unicode
mkdir -p "$unicode_dir"
"$pdfcorpus" --unicode "$unicode_dir" "$unicode_documents" 5 >/dev/null
unicode_folder=$work/UNICODE.KVR
"$kvr" new "$unicode_folder" >/dev/null
"$kvr" add "$unicode_folder" "$unicode_dir"/*.pdf "${fields[@]}" >/dev/null
rm "$unicode_dir"/*.pdf
readonly umlaut_absent="Pr\xC3\xBC""fbericht der Stra\xC3\x9F""e"
readonly cyrillic_absent="\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBA\xD0\xB0 \xD0\xB7\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB2"
readonly ascii_absent="Grenzsteine am Gemeindehaus"
umlaut=$(printf "$umlaut_absent")
cyrillic=$(printf "$cyrillic_absent")
# A word the texts hold must be found in the same documents by both (a
# phrase could differ: kvr finds one across a line end).
phrase=$(printf 'GR\xC3\x96\xC3\x9F''E')
kvr_found=$("$kvr" search "$unicode_folder" "$phrase" | wc -l)
rg_found=$( (rg -l -i -F -j1 "$phrase" "$unicode_dir" || true) | wc -l)
if ((kvr_found == 0 || kvr_found != rg_found)); then
  echo "$0: \"$phrase\": kvr search found $kvr_found documents, rg $rg_found" >&2
  exit 1
fi
unicode_lines=()
for pattern in "$umlaut" "$cyrillic" "$ascii_absent"; do
  if [[ $("$kvr" search "$unicode_folder" "$pattern" | wc -l) != 0 ]]; then
    echo "$0: \"$pattern\" was meant to be in no text" >&2
    exit 1
  fi
done
unicode_rows() {
  local title=$1 pattern=$2 r ns best_kvr=-1 best_ascii=-1 best_rg=-1 best_rg_all=-1
  for ((r = 0; r < repeats; r++)); do
    ns=$("$timer" --grep-status "$kvr" search "$unicode_folder" "$pattern")
    if ((best_kvr < 0 || ns < best_kvr)); then best_kvr=$ns; fi
    ns=$("$timer" --grep-status "$kvr" search "$unicode_folder" "$ascii_absent")
    if ((best_ascii < 0 || ns < best_ascii)); then best_ascii=$ns; fi
    ns=$("$timer" --grep-status rg -l -i -F -j1 "$pattern" "$unicode_dir")
    if ((best_rg < 0 || ns < best_rg)); then best_rg=$ns; fi
    ns=$("$timer" --grep-status rg -l -i -F "$pattern" "$unicode_dir")
    if ((best_rg_all < 0 || ns < best_rg_all)); then best_rg_all=$ns; fi
  done
  row "$title" "$best_kvr" ASCII "$best_ascii" 15
  row "$title" "$best_kvr" rg "$best_rg_all" 10
  unicode_lines+=("$(printf '  %-38s %12s, rg -j1 %12s: %s' "$title" "$(ms "$best_kvr")" "$(ms "$best_rg")" \
    "$(ratio "$best_kvr" "$best_rg")")")
}
unicode_rows "kvr search, umlaut, $unicode_documents texts" "$umlaut"
unicode_rows "kvr search, Cyrillic, $unicode_documents texts" "$cyrillic"
# --- a Word 97 document's fields and text, against antiword ----------------
# Both read the whole file and write its text out (ours through the readers'
# module, as View and Find read it); antiword is Debian's, the bench's peer only.
if command -v antiword >/dev/null 2>&1; then
  for kind in 8bit utf16; do
    doc=$work/big-$kind.doc
    "$doccorpus" "$doc" 10 "$kind" >/dev/null
    OURS=("$readdoc" "$doc") OURS_BEFORE=
    PEER=(antiword "$doc") PEER_BEFORE=
    best_pair
    row "fields and text, 10 MB .doc ($kind)" "$OURS_NS" antiword "$PEER_NS" 10
  done
else
  echo "$0: antiword is not installed: the .doc rows are left out" >&2
fi

# --- kvr print ---------------------------------------------------------------
# The whole index of the big folder, every column, to a PDF file.
pdf=$work/INDEX.PDF
printf '[KVR]\nSETTINGS=65535\n' >"$KVR_PROFILE"
printed=$("$kvr" print "$folder" --pdf "$pdf")
print_ns=$(best_of "$kvr" print "$folder" --pdf "$pdf")
pdf_kb=$(($(stat -c %s "$pdf") / 1024))
row_within "kvr print, $documents docs to PDF" "$print_ns" 3

# --- OCR of scans --------------------------------------------------------------
source "$(dirname "${BASH_SOURCE[0]}")/ocr_rows.sh"

table_line "Measure" "Kavrel" "Peer" "Peer time" "Ratio" "Target" "Result"
printf '%s\n' "${rows[@]}"
echo
echo "kvr extract puts its copy on the disk before it names it, cp does not; the"
echo "cp+sync row is cp followed by sync of the copy, through sh."
echo "kvr list of an empty folder, which is kvr starting and ending, takes $(ms "$start_ns")."
echo "kvr --version takes $(ms "$version_ns"), /bin/true $(ms "$true_ns") ($(ratio "$version_ns" "$true_ns"))."
echo "LoadIndex alone, reading the index again on the open folder, takes $(ms "$load_ns")."
if [[ -n "${view_dialog_lines:-}" ]]; then
  echo "The View dialog's list box held ${view_dialog_lines} lines of the 10 MB text (all it holds)."
fi
if [[ $printed =~ Printed\ ([0-9]+)\ pages ]]; then
  echo "kvr print wrote ${BASH_REMATCH[1]} pages, a PDF of ${pdf_kb} KB."
else
  echo "$0: kvr print said: $printed" >&2
  exit 1
fi
echo
echo "kvr search over the $pdf_documents PDFs ($((pdf_mb_tenths / 10)).$((pdf_mb_tenths % 10)) MB) with the cache cold takes $(ms "$cold_ns"):"
echo "$(ms "$cold_per_mb") per MB of PDF, each PDF's text extracted and kept."
echo
echo "The Unicode searches, against ripgrep on one thread (-j1):"
printf '%s\n' "${unicode_lines[@]}"
echo
echo "kvr search over the ${search_mb} MB folder read it on $threads threads ($cores cores here); rg is"
echo "ripgrep on all its threads. The same"
echo "searches on one core (taskset -c 0), for reference, against ripgrep on one thread:"
printf '%s\n' "${one_core[@]}"
echo
printf '%s\n' "${ocr_lines[@]}"
echo
printf '%s\n' "${memory_lines[@]}"
echo "Peak memory of kvr search: ${rss_big} KB on the ${search_mb} MB folder, ${rss_empty} KB on an"
echo "empty one: ${rss_more} KB more (target under 20 MB more): $rss_verdict"
echo
if ((misses == 0)); then
  echo "All targets met."
else
  echo "$misses of $((${#rows[@]} + 1 + ${#memory_lines[@]} / 2)) targets missed."
fi
