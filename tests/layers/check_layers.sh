#!/usr/bin/env bash
# Keeps the tree's layers as docs/architecture.md draws them:
#  - window code lives in shell/: no file outside shell/ includes a shell
#    header, but for tests/ and bench/, which drive the shell from outside and
#    are no layer;
#  - a folder's CMakeLists.txt lists only its own sources: every source it
#    names lies in its folder (or a subfolder without a CMakeLists.txt of its
#    own), it adds no sources to another folder's target, and it hands none to
#    its parent;
#  - the lower layers include only the layers below them: platform/ nothing
#    above it, store/ only platform/, common/ the store (the store reads the
#    settings through an interface of its own, store/store_host.h), and so on
#    up to intake/, retrieve/ and print/ (resources/kvr.h, the numbers of the
#    commands and controls, any of them);
#  - a test-support target (a name ending in _test_support) is linked only by
#    tests/ and bench/, so that no program carries it.
# Prints each breach and exits 1 when there is one.
#   check_layers.sh [SOURCE_DIR]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
cd "$root"
status=0

breach() {
  echo "$1"
  status=1
}

# The tree's files, tracked or new, without build trees.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files() { git ls-files --cached --others --exclude-standard -- "$@"; }
else
  files() {
    find . \( -type d -exec test -e '{}/CMakeCache.txt' \; -prune \) -o -type f -print |
      sed 's|^\./||' | while read -r f; do
        for pattern in "$@"; do
          # shellcheck disable=SC2254
          case "$f" in $pattern) echo "$f"; break ;; esac
        done
      done
  }
fi

# 1. Shell headers stay in the shell.
while read -r f; do
  [[ -f $f ]] || continue
  case "$f" in shell/* | tests/* | bench/*) continue ;; esac
  while IFS=: read -r line text; do
    breach "$f:$line: includes a shell header outside shell/: $text"
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](\.\./)*shell/' "$f" || true)
done < <(files '*.cpp' '*.h' '*.cc' '*.hpp' '*.c')

# The folder whose CMakeLists.txt owns a path: the nearest one above it.
owner_of() {
  local dir
  dir=$(dirname "$1")
  while [[ $dir != "$root" && $dir != / && ! -f $dir/CMakeLists.txt ]]; do dir=$(dirname "$dir"); done
  echo "$dir"
}

# 2. Each CMakeLists.txt names its own sources only.
while read -r list; do
  [[ -f $list ]] || continue
  here=$(cd "$(dirname "$list")" && pwd)
  # Comments out, parentheses and quotes as separate tokens, one per line.
  mapfile -t tokens < <(sed -e 's/#.*//' -e 's/[()]/ & /g' -e 's/"/ /g' "$list" | tr -s ' \t' '\n' | sed '/^$/d')
  defined=" "
  for ((i = 0; i + 2 < ${#tokens[@]}; i++)); do
    case "${tokens[i]}" in
      add_library | add_executable) defined+="${tokens[i + 2]} " ;;
    esac
  done
  in_set=0
  set_sources=0
  for ((i = 0; i < ${#tokens[@]}; i++)); do
    token=${tokens[i]}
    case "$token" in
      target_sources)
        target=${tokens[i + 2]:-}
        [[ $defined == *" $target "* ]] ||
          breach "$list: adds sources to $target, a target another folder defines"
        ;;
      set) in_set=1 set_sources=0 ;;
      ')') in_set=0 ;;
      PARENT_SCOPE)
        ((in_set && set_sources)) && breach "$list: hands sources to its parent folder (set ... PARENT_SCOPE)"
        ;;
    esac
    [[ $token =~ \.(cpp|cc|c|h|hpp)$ ]] || continue
    ((in_set)) && set_sources=1
    path=${token//\$\{CMAKE_CURRENT_SOURCE_DIR\}/$here}
    path=${path//\$\{CMAKE_CURRENT_LIST_DIR\}/$here}
    path=${path//\$\{CMAKE_SOURCE_DIR\}/$root}
    path=${path//\$\{PROJECT_SOURCE_DIR\}/$root}
    # shellcheck disable=SC2016
    if [[ $path == *'${'* || $path == *'$<'* ]]; then
      # A name made from a variable of this file (fuzz_${target}.cpp) stays
      # here; one under a directory the file cannot vouch for does not.
      [[ $path == */* ]] && breach "$list: names a source it cannot place in its folder: $token"
      continue
    fi
    [[ $path == /* ]] || path=$here/$path
    path=$(realpath -m "$path")
    [[ $(owner_of "$path") == "$here" ]] ||
      breach "$list: names a source outside its folder: $token"
  done
done < <(files 'CMakeLists.txt' '*/CMakeLists.txt')

# 3. The lower layers look only down.
layers_below() {
  case "$1" in
    platform) echo "platform" ;;
    store) echo "platform store" ;;
    common) echo "platform store common" ;;
    documents) echo "platform documents" ;;
    resources) echo "platform resources" ;;
    intake) echo "platform store common documents intake" ;;
    retrieve) echo "platform store common documents retrieve" ;;
    print) echo "platform store common print" ;;
  esac
}
while read -r f; do
  [[ -f $f ]] || continue
  layer=${f%%/*}
  allowed=$(layers_below "$layer")
  [[ -n $allowed ]] || continue
  while IFS=: read -r line text; do
    included=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"(\.\.\/)*//; s/".*//' <<<"$text")
    [[ $included == resources/kvr.h ]] && continue
    [[ $included == */* ]] || continue
    [[ " $allowed " == *" ${included%%/*} "* ]] ||
      breach "$f:$line: $layer/ includes a header of a layer above it: $included"
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$f" || true)
done < <(files '*.cpp' '*.h' '*.cc' '*.hpp' '*.c')

# 4. Test support is for the tests and the benchmarks only.
while read -r list; do
  [[ -f $list ]] || continue
  case "$list" in tests/* | bench/*) continue ;; esac
  mapfile -t tokens < <(sed -e 's/#.*//' -e 's/[()]/ & /g' -e 's/"/ /g' "$list" | tr -s ' \t' '\n' | sed '/^$/d')
  for ((i = 0; i + 2 < ${#tokens[@]}; i++)); do
    [[ ${tokens[i]} == target_link_libraries ]] || continue
    target=${tokens[i + 2]}
    [[ $target == *_test_support ]] && continue
    for ((j = i + 3; j < ${#tokens[@]}; j++)); do
      [[ ${tokens[j]} == ')' ]] && break
      [[ ${tokens[j]} == *_test_support ]] &&
        breach "$list: links test support into $target: ${tokens[j]}"
    done
  done
done < <(files 'CMakeLists.txt' '*/CMakeLists.txt')

if ((status == 0)); then
  echo "layers: no shell header outside shell/, every folder lists its own sources, the lower layers look only"
  echo "down, no test support outside tests/ and bench/"
fi
exit $status
