#!/usr/bin/env bash
# Builds the two-file C library and its program (build_systems/src) with one
# build system, pointed at kvlib-ar and kvlib-ranlib the way its manual says,
# and checks the build: the program links from kvlib's archive and runs,
# kvlib-ar wrote the library, and nm --print-armap shows in it exactly what
# it shows in the archive GNU ar makes of the same members. The archiver's
# command lines are recorded and printed at the end.
#
# A build system that is not installed skips the test (status 77).
#
# Usage: build_system_check.sh SYSTEM KVLIB_DIR PROJECTS_DIR WORK_DIR
#   SYSTEM: cmake, meson, scons, autotools, cargo or make
#   KVLIB_DIR: the folder of kvlib, kvlib-ar and kvlib-ranlib
set -euo pipefail
system=$1 kvlib_dir=$2 projects=$3 work=$4
export TZ=UTC
unset SOURCE_DATE_EPOCH MAKEFLAGS MFLAGS ARFLAGS AR RANLIB CARGO_TARGET_DIR CARGO_BUILD_TARGET
rm -rf "$work"
mkdir -p "$work/bin"

skip() {
  echo "SKIP [$system]: $*"
  exit 77
}
fail() {
  echo "FAIL [$system]: $*" >&2
  exit 1
}
# Runs a command quietly; its output is shown when it fails.
quiet() {
  "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log" >&2; fail "command failed: $*"; }
}
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
}

# kvlib-ar and kvlib-ranlib as the build system sees them: each records its
# command line, then runs kvlib under its own name.
log=$work/archiver.log
: >"$log"
for tool in ar ranlib; do
  cat >"$work/bin/kvlib-$tool" <<EOF
#!/bin/sh
printf '%s\n' "kvlib-$tool \$*" >>"$log"
exec "$kvlib_dir/kvlib-$tool" "\$@"
EOF
  chmod +x "$work/bin/kvlib-$tool"
done
kv_ar=$work/bin/kvlib-ar kv_ranlib=$work/bin/kvlib-ranlib

project=$work/$system
mkdir -p "$project"
cp "$projects/src/"* "$project/"
cp -r "$projects/$system/." "$project/"
cd "$project"

expected_line="kvcalc: twice 21 is 42, 7 squared is 49"
check_program() { # program
  local printed
  printed=$("$1") || fail "$1 failed"
  [ "$printed" = "$expected_line" ] || fail "$1 printed '$printed'"
}

# kvlib-ar wrote the library, and its index is the one GNU ar writes for
# the same members in the same order (nm also lists every member's symbols).
check_library() { # library
  local library=$1 gnu=$work/gnu
  [ -f "$library" ] || fail "no library $library"
  grep -q "^kvlib-ar [^ ]* *[^ ]*$(basename "$library") " "$log" ||
    fail "kvlib-ar did not write $library: $(cat "$log")"
  rm -rf "$gnu" && mkdir -p "$gnu"
  local members
  members=$(ar t "$library")
  (cd "$gnu" && ar x "$library" && ar rcs gnu.a $members)
  nm --print-armap "$library" >"$work/kvlib.armap"
  nm --print-armap "$gnu/gnu.a" >"$work/gnu.armap"
  grep -q '^Archive index:' "$work/kvlib.armap" || fail "$library has no index"
  diff "$work/gnu.armap" "$work/kvlib.armap" >&2 || fail "nm shows $library otherwise than GNU ar's archive"
}

case $system in
cmake)
  need cmake ninja
  quiet cmake -S . -B build -G Ninja -DCMAKE_AR="$kv_ar" -DCMAKE_RANLIB="$kv_ranlib"
  quiet cmake --build build
  grep -qx "CMAKE_AR:FILEPATH=$kv_ar" build/CMakeCache.txt || fail "the cache does not name kvlib-ar"
  check_program build/kvcalc_demo
  check_library "$project/build/libkvcalc.a"
  ;;
meson)
  need meson ninja
  printf "[binaries]\nar = '%s'\n" "$kv_ar" >native.ini
  quiet meson setup --native-file native.ini build
  grep -q "^kvlib-ar -h$" "$log" || fail "meson did not read kvlib-ar's help"
  quiet ninja -C build
  grep -q "^kvlib-ar csrD " "$log" || fail "meson did not take kvlib-ar's D modifier: $(cat "$log")"
  check_program build/kvcalc_demo
  check_library "$project/build/libkvcalc.a"
  ;;
scons)
  need scons
  quiet scons -Q AR="$kv_ar" RANLIB="$kv_ranlib"
  check_program ./kvcalc_demo
  check_library "$project/libkvcalc.a"
  ;;
autotools)
  need autoreconf automake libtoolize make
  mkdir -p m4
  quiet autoreconf -fi
  quiet ./configure AR="$kv_ar" RANLIB="$kv_ranlib"
  grep -q "interface\.\.\. ar$" "$work/last.log" || fail "configure did not find the ar interface"
  quiet make
  grep -q "^kvlib-ar x " "$log" && grep -q "^kvlib-ar t " "$log" ||
    fail "libtool did not extract and list the convenience library: $(cat "$log")"
  check_program ./kvcalc_demo
  check_library "$project/.libs/libkvcalc.a"
  ;;
cargo)
  need cargo
  # Debian's crates, offline, with a CARGO_HOME of the test's own.
  registry=${KVTEST_CARGO_REGISTRY:-/usr/share/cargo/registry}
  compgen -G "$registry/cc-*" >/dev/null || skip "the cc crate is not in $registry (librust-cc-dev)"
  mkdir -p .cargo
  printf '[source.crates-io]\nreplace-with = "debian"\n[source.debian]\ndirectory = "%s"\n' \
    "$registry" >.cargo/config.toml
  CARGO_HOME=$work/cargo-home AR=$kv_ar quiet cargo build --offline
  check_program target/debug/kvcalc-demo
  check_library "$(find "$project/target/debug/build" -name libkvcalc.a)"
  ;;
make)
  need make cc
  quiet make AR="$kv_ar" RANLIB="$kv_ranlib"
  check_program ./kvcalc_demo
  check_library "$project/libtwice.a"
  check_library "$project/libsquare.a"
  ;;
*)
  fail "unknown build system"
  ;;
esac

echo "$system: ok; the archiver ran as:"
sed "s|$work/||g" "$log"
