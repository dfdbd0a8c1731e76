#!/usr/bin/env bash
# Builds tests/integration/cmake_project with kvlib as its archiver, with the
# Ninja and the Makefiles generators from the source tree's module and with
# Ninja from an installed kvlib (find_package), and checks each build: the
# program links and prints its line, the libraries are kvlib's archives with
# a symbol index, a rebuild after changing one source changes only that
# member, and the append rule adds members without replacing any; the cache
# names kvlib, and the installation has kvlib-ar and kvlib-ranlib beside it.
#
# Usage: cmake_project_check.sh KVLIB SOURCE_DIR KVLIB_BUILD_DIR WORK_DIR
set -euo pipefail
kvlib=$1 source_dir=$2 kvlib_build=$3 work=$4
export TZ=UTC
unset SOURCE_DATE_EPOCH MAKEFLAGS
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAIL [$case_name]: $*" >&2
  exit 1
}
# Runs a command quietly; its output is shown when it fails.
quiet() {
  "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log" >&2; fail "command failed: $*"; }
}

expected_line="hello from kvlib archives, answer 42"

# The archive kvlib makes of the library's objects, in member order, must be
# the library byte for byte; and nm must find the index with these symbols.
check_library() { # build_dir library symbol...
  local build=$1 library=$2
  shift 2
  local objects=() name
  for name in $("$kvlib" t "$build/$library" | tail -n +4 | awk '{print $NF}'); do
    objects+=("$(find "$build/CMakeFiles" -name "$name")")
  done
  [ ${#objects[@]} -gt 0 ] || fail "$library has no members"
  rm -f "$work/again.a"
  quiet "$kvlib" rq "$work/again.a" "${objects[@]}"
  cmp -s "$work/again.a" "$build/$library" || fail "$library is not kvlib's archive of its objects"
  local armap
  armap=$(nm --print-armap "$build/$library")
  grep -q '^Archive index:' <<<"$armap" || fail "$library has no symbol index"
  local symbol
  for symbol in "$@"; do
    grep -q "^$symbol in " <<<"$armap" || fail "$library's index lacks $symbol"
  done
}

check_project() { # case_name generator configure_args...
  case_name=$1
  local generator=$2
  shift 2
  local src="$work/$case_name/src" build="$work/$case_name/build"
  mkdir -p "$work/$case_name"
  cp -r "$source_dir/tests/integration/cmake_project" "$src"
  quiet cmake -S "$src" -B "$build" -G "$generator" "$@"
  quiet cmake --build "$build"
  [ "$("$build/hello")" = "$expected_line" ] || fail "hello printed '$("$build/hello")'"
  check_library "$build" libanswer.a kv_answer
  check_library "$build" libgreeting.a kv_greeting kv_name
  # The cache names the archiver the rules run.
  grep -qx "CMAKE_AR:FILEPATH=$(sed -n 1p "$build/archive_rules.txt")" "$build/CMakeCache.txt" ||
    fail "the cache names another archiver: $(grep '^CMAKE_AR:' "$build/CMakeCache.txt")"

  # Change one source: only its member changes; the other library is not
  # written again.
  local table_before answer_before
  table_before=$("$kvlib" t "$build/libgreeting.a")
  cp "$build/libanswer.a" "$work/answer_before.a"
  answer_before=$(stat -c %y "$build/libanswer.a")
  mkdir -p "$work/before" && (cd "$work/before" && quiet "$kvlib" x "$build/libgreeting.a")
  sed -i 's/"kvlib"/"rebuilt kvlib"/' "$src/name.cpp"
  quiet cmake --build "$build"
  [ "$("$build/hello")" = "hello from rebuilt kvlib archives, answer 42" ] ||
    fail "after the change hello printed '$("$build/hello")'"
  local table_after
  table_after=$("$kvlib" t "$build/libgreeting.a")
  [ "$(grep greeting.cpp.o <<<"$table_before")" = "$(grep greeting.cpp.o <<<"$table_after")" ] ||
    fail "the unchanged member's size or date changed"
  mkdir -p "$work/after" && (cd "$work/after" && quiet "$kvlib" x "$build/libgreeting.a")
  cmp -s "$work/before/greeting.cpp.o" "$work/after/greeting.cpp.o" ||
    fail "the unchanged member's bytes changed"
  cmp -s "$work/after/name.cpp.o" "$build/CMakeFiles/greeting.dir/name.cpp.o" ||
    fail "the changed member is not the new object"
  cmp -s "$work/before/name.cpp.o" "$work/after/name.cpp.o" && fail "the changed member stayed as it was"
  cmp -s "$work/answer_before.a" "$build/libanswer.a" || fail "libanswer.a changed"
  [ "$(stat -c %y "$build/libanswer.a")" = "$answer_before" ] || fail "libanswer.a was written again"
  rm -rf "$work/before" "$work/after"
  check_library "$build" libgreeting.a kv_greeting kv_name

  # The append rule, as CMake would run it for a second part of a long object
  # list: an object whose file name is already a member becomes a second
  # member, and the members before it stay.
  local archiver append
  archiver=$(sed -n 1p "$build/archive_rules.txt")
  append=$(sed -n 2p "$build/archive_rules.txt")
  mkdir -p "$work/other"
  cp "$build/CMakeFiles/greeting.dir/name.cpp.o" "$work/other/name.cpp.o"
  cp "$build/libgreeting.a" "$work/appended.a"
  append=${append//<CMAKE_AR>/$archiver}
  append=${append//<TARGET>/$work/appended.a}
  append=${append//<LINK_FLAGS>/}
  append=${append//<OBJECTS>/$build/CMakeFiles/answer.dir/answer.s.o $work/other/name.cpp.o}
  quiet sh -c "$append"
  [ "$("$kvlib" t "$work/appended.a" | tail -n +4 | awk '{print $NF}' | tr '\n' ' ')" = \
    "greeting.cpp.o name.cpp.o answer.s.o name.cpp.o " ] || fail "the append rule gave $("$kvlib" t "$work/appended.a")"
  rm -rf "$work/other" "$work/appended.a"
  echo "$case_name: ok (archiver $archiver)"
}

module="$source_dir/cmake/KvlibArchiver.cmake"
check_project ninja Ninja -DKVLIB_MODULE="$module" -DKVLIB_EXECUTABLE="$kvlib"
check_project makefiles "Unix Makefiles" -DKVLIB_MODULE="$module" -DKVLIB_EXECUTABLE="$kvlib"

# From an installation: find_package finds the module, the module the kvlib
# installed beside it.
case_name=install
quiet cmake --install "$kvlib_build" --prefix "$work/prefix"
# kvlib-ar and kvlib-ranlib beside kvlib: kvlib itself, under the names that
# choose ar's and ranlib's command lines.
for tool in ar ranlib; do
  installed=$work/prefix/bin/kvlib-$tool
  [ "$(readlink "$installed")" = kvlib ] || cmp -s "$installed" "$work/prefix/bin/kvlib" ||
    fail "kvlib-$tool is not kvlib"
  "$installed" --help | head -1 | grep -q "^Usage: $installed " || fail "kvlib-$tool is not a $tool"
done
check_project installed Ninja -DCMAKE_PREFIX_PATH="$work/prefix"
[ "$(sed -n 1p "$work/installed/build/archive_rules.txt")" = "$work/prefix/bin/kvlib" ] ||
  fail "the installed module did not choose the installed kvlib"
