#!/usr/bin/env bash
# The layer check against small trees of its own: a clean one passes, and
# each kind of breach is caught and named.
#   check_layers_test.sh CHECK_SCRIPT
# The CMake variables in the trees' lists are meant literally:
# shellcheck disable=SC2016
set -euo pipefail
check=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kvr-layers-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

# A tree with a window-free folder, the shell and a test, each with its own list.
make_tree() {
  local t=$1
  mkdir -p "$t/store" "$t/store/detail" "$t/shell" "$t/tests/shell"
  printf 'add_subdirectory(store)\nadd_subdirectory(shell)\n' >"$t/CMakeLists.txt"
  printf '# kvr_store\nadd_library(kvr_store STATIC folder.cpp detail/part.cpp)\n' >"$t/store/CMakeLists.txt"
  printf 'add_library(kvr_shell STATIC main_window.cpp ${CMAKE_CURRENT_SOURCE_DIR}/help.cpp)\n' >"$t/shell/CMakeLists.txt"
  printf 'add_executable(shell_tests list_test.cpp)\n' >"$t/tests/shell/CMakeLists.txt"
  printf '#include "store/folder.h"\n' >"$t/store/folder.cpp"
  printf '#include "shell/kvr_shell.h"\n' >"$t/shell/main_window.cpp"
  printf '#include "shell/kvr_shell.h"\n' >"$t/tests/shell/list_test.cpp"
  touch "$t/store/detail/part.cpp" "$t/shell/help.cpp" "$t/shell/kvr_shell.h" "$t/store/folder.h"
}

# expect NAME STATUS TEXT: the check over tree NAME exits STATUS and says TEXT.
expect() {
  local name=$1 want=$2 text=$3 got=0
  bash "$check" "$scratch/$name" >"$scratch/$name.out" 2>&1 || got=$?
  if [[ $got != "$want" ]] || ! grep -qF -- "$text" "$scratch/$name.out"; then
    echo "FAIL $name: wanted status $want and \"$text\", got status $got:"
    sed 's/^/  /' "$scratch/$name.out"
    failures=$((failures + 1))
  fi
}

make_tree "$scratch/clean"
expect clean 0 "no shell header outside shell/"

make_tree "$scratch/include"
printf '#include "store/folder.h"\n  #  include "shell/kvr_shell.h"\n' >"$scratch/include/store/folder.cpp"
expect include 1 "store/folder.cpp:2: includes a shell header outside shell/"

make_tree "$scratch/foreign"
printf 'add_library(kvr_shell STATIC main_window.cpp ${CMAKE_SOURCE_DIR}/store/folder.cpp)\n' >"$scratch/foreign/shell/CMakeLists.txt"
expect foreign 1 "shell/CMakeLists.txt: names a source outside its folder: \${CMAKE_SOURCE_DIR}/store/folder.cpp"

make_tree "$scratch/relative"
printf 'add_library(kvr_shell STATIC main_window.cpp ../store/folder.cpp)\n' >"$scratch/relative/shell/CMakeLists.txt"
expect relative 1 "names a source outside its folder: ../store/folder.cpp"

make_tree "$scratch/subfolder"
printf 'add_library(kvr_app STATIC store/folder.cpp)\n' >"$scratch/subfolder/CMakeLists.txt"
expect subfolder 1 "CMakeLists.txt: names a source outside its folder: store/folder.cpp"

make_tree "$scratch/adds"
printf 'target_sources(kvr_store PRIVATE help.cpp)\n' >>"$scratch/adds/shell/CMakeLists.txt"
expect adds 1 "adds sources to kvr_store, a target another folder defines"

make_tree "$scratch/hands"
printf 'set(DIALOGS\n  ${CMAKE_CURRENT_SOURCE_DIR}/folder.cpp\n  PARENT_SCOPE)\n' >>"$scratch/hands/store/CMakeLists.txt"
expect hands 1 "hands sources to its parent folder"

make_tree "$scratch/upward"
printf '#include "store/folder.h"\n#include "common/settings.h"\n' >"$scratch/upward/store/folder.cpp"
expect upward 1 "store/folder.cpp:2: store/ includes a header of a layer above it: common/settings.h"

make_tree "$scratch/numbers"
printf '#include "store/folder.h"\n#include "resources/kvr.h"\n' >"$scratch/numbers/store/folder.cpp"
expect numbers 0 "the lower layers look only"

make_tree "$scratch/shipped"
printf 'target_link_libraries(kvr_shell PUBLIC kvr_store\n  kvr_ui_test_support)\n' >>"$scratch/shipped/shell/CMakeLists.txt"
expect shipped 1 "shell/CMakeLists.txt: links test support into kvr_shell: kvr_ui_test_support"

make_tree "$scratch/own"
printf 'add_library(kvr_store_test_support STATIC folder.cpp)\ntarget_link_libraries(kvr_store_test_support PUBLIC kvr_store)\n' >>"$scratch/own/store/CMakeLists.txt"
printf 'target_link_libraries(shell_tests PRIVATE kvr_store_test_support)\n' >>"$scratch/own/tests/shell/CMakeLists.txt"
expect own 0 "no test support outside tests/ and bench/"

if ((failures)); then exit 1; fi
echo "layer check: every breach caught"
