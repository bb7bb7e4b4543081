#!/usr/bin/env bash
# kvr's bash completion, sourced into bash with bash-completion as a shell
# loads it: COMPREPLY for the commands, an option, an option's value and the
# files each kind of argument takes.
#
#   bash tests/cli/completion_test.sh KVR COMPLETION_FILE
set -euo pipefail
kvr=$(realpath "$1")
completion=$(realpath "$2")
framework=$(pkg-config --variable=prefix bash-completion 2> /dev/null || echo /usr)/share/bash-completion/bash_completion
if [[ ! -r $framework ]]; then
  echo "skip: bash-completion is missing ($framework), kvr's completion is not checked"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/work/sub"
ln -s "$kvr" "$scratch/bin/kvr"
touch "$scratch/work/"{A.KVR,b.kvr,c.txt,index.pdf}

cat > "$scratch/run.sh" <<'RUN'
# complete LINE: the completions kvr's function offers at the end of LINE, one a line.
source "$1"
source "$2"
complete() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -r -a COMP_WORDS <<< "$COMP_LINE"
  [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kvr kvr "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
RUN
failures=0
# expect LINE EXPECTED: the completions must be EXPECTED (blank-separated).
expect() {
  local got
  got=$(cd "$scratch/work" && PATH=$scratch/bin:$PATH bash -c 'source "$1" "$2" "$3"; complete "$4"' \
          bash "$scratch/run.sh" "$framework" "$completion" "$1" | tr '\n' ' ')
  if [[ ${got% } == "$2" ]]; then
    echo "ok: '$1' -> $2"
  else
    echo "FAIL: '$1' completes to '${got% }', expected '$2'" >&2
    failures=$((failures + 1))
  fi
}

commands=$("$kvr" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | sort | tr '\n' ' ')
# shellcheck disable=SC2086 # one command a word
expect "kvr " "$(printf '%s\n' $commands --help --version | sort | tr '\n' ' ' | sed 's/ $//')"
expect "kvr li" "list"
expect "kvr --v" "--version"
expect "kvr list --c" "--columns"
expect "kvr search A.KVR x --no-" "--no-index --no-text"
expect "kvr list A.KVR --columns id,da" "id,date"
expect "kvr extract A.KVR 1 --drive " "$(echo {A..Z})"
# A folder: the folder files, whatever the case of their extension, and the
# directories that may hold more.
expect "kvr list " "A.KVR b.kvr sub"
expect "kvr add " "A.KVR b.kvr sub"
expect "kvr check --" "--help"
# After the folder: any file to add, nothing for a Document ID, any target.
expect "kvr add A.KVR " "A.KVR b.kvr c.txt index.pdf sub"
expect "kvr add A.KVR c.txt " "A.KVR b.kvr c.txt index.pdf sub"
expect "kvr view A.KVR " ""
expect "kvr extract A.KVR 1 " "A.KVR b.kvr c.txt index.pdf sub"
expect "kvr search --no-text A.KVR " ""
expect "kvr print A.KVR --pdf " "index.pdf sub"
expect "kvr print --pdf index.pdf " "A.KVR b.kvr sub"
expect "kvr print A.KVR --paper " "A4 Legal Letter"
expect "kvr print A.KVR --l" "--landscape"
expect "kvr frobnicate " ""
[[ $failures -eq 0 ]] || exit 1
