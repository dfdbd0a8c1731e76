#!/usr/bin/env bash
# Makes the seed inputs of the fuzz targets from the test fixtures, in
# SEEDS (default fuzz/seeds, not committed): archives of the fixture objects
# in every layout kvlib writes and as GNU ar and llvm-ar write them (llvm-ar
# also with the 64-bit index, in the BSD and darwin layouts, and thin),
# archives of 64-bit ELF objects, the fixture objects themselves (32- and
# 64-bit ELF, QV-COFF), command files and DATA_MAP read sequences.
# Usage: fuzz/make_seeds.sh KVLIB [SEEDS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
kvlib="$(realpath "$1")"
seeds="$(realpath -m "${2:-$here/seeds}")"
fixtures="$here/../tests/fixtures"
# kvlib frees nothing before it ends; an ASan build would call that a leak.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$seeds"/{archive,object_file,command_file,data_map}

# Objects: every fixture object file as it is (elf64/ holds the 64-bit ones).
for object in "$fixtures"/*/*.o "$fixtures"/*/*.obj; do
  cp "$object" "$seeds/object_file/$(basename "$(dirname "$object")")-$(basename "$object")"
done

# Archives: small objects and a long-named copy, so that name tables appear.
cp "$fixtures"/index/{abc,dup,abs,helper-i386}.o "$work/"
cp "$fixtures/qvcoff/qvcoff_v2_le.obj" "$work/coff.obj"
cp "$fixtures/index/main.o" "$work/a_member_with_a_long_name.o"
printf 'odd' > "$work/text.txt"
members=(abc.o dup.o abs.o coff.obj a_member_with_a_long_name.o text.txt)
( cd "$work"
  for layout in 0 1 2; do
    "$kvlib" "aq$layout" "kv$layout.a" "${members[@]}" >/dev/null
    cp "kv$layout.a" "$seeds/archive/kvlib-layout$layout.a"
  done
  "$kvlib" aq one.a helper-i386.o >/dev/null && cp one.a "$seeds/archive/kvlib-one.a"
  "$kvlib" aq empty.a >/dev/null 2>&1 || true
  printf '!<arch>\n' > "$seeds/archive/empty.a"
  ar rcs gnu.a "${members[@]}" && cp gnu.a "$seeds/archive/gnu-ar.a"
  ar rcS gnu-noindex.a "${members[@]}" && cp gnu-noindex.a "$seeds/archive/gnu-ar-noindex.a"
  llvm-ar rcs llvm.a "${members[@]}" && cp llvm.a "$seeds/archive/llvm-ar.a"
  # The layouts kvlib reads but does not write: GNU's with the 64-bit index,
  # the BSD layout and its darwin form (data padded to 8 bytes); and a thin
  # archive, which is refused.
  SYM64_THRESHOLD=0 llvm-ar rcs --format=gnu sym64.a "${members[@]}" &&
    cp sym64.a "$seeds/archive/llvm-ar-sym64.a"
  llvm-ar rcs --format=bsd bsd.a "${members[@]}" && cp bsd.a "$seeds/archive/llvm-ar-bsd.a"
  llvm-ar rcs --format=darwin darwin.a "${members[@]}" &&
    cp darwin.a "$seeds/archive/llvm-ar-darwin.a"
  llvm-ar rcs --thin thin.a "${members[@]}" && cp thin.a "$seeds/archive/llvm-ar-thin.a"
)

# Archives of 64-bit ELF members, both byte orders, with a 32-bit one among them.
cp "$fixtures"/elf64/{symbols-x86_64,helper-aarch64,helper-mips64}.o "$work/"
members64=(symbols-x86_64.o helper-aarch64.o helper-i386.o helper-mips64.o)
( cd "$work"
  "$kvlib" aq kv64.a "${members64[@]}" >/dev/null && cp kv64.a "$seeds/archive/kvlib-elf64.a"
  ar rcs gnu64.a "${members64[@]}" && cp gnu64.a "$seeds/archive/gnu-ar-elf64.a"
)

# Command files.
printf 'rv drivers.lib\n  uart.o spi.o     /* the serial drivers */\n  "board support.o"\n' \
  > "$seeds/command_file/request.cmd"
printf '; rebuild\r\nr lib.a one.o;note\r\ntwo.o # hash\n-D#x a-b#c "q\\"uote" \\\\x ab/*x*/cd\n' \
  > "$seeds/command_file/comments.cmd"
printf 't "a b" "\\"" "" x"y"z\n\t\v\f\r' > "$seeds/command_file/quotes.cmd"

# DATA_MAP sequences: kind, offset (4), length (4), payload length (2),
# payload, then operations (see data_map_fuzzer.cpp).
seq() { printf "$@"; }
seq '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x08\x00ab\x00cd\x81\x01\x00\x00\x01\x02\x04\x06\x06\x0a' \
  > "$seeds/data_map/buffer.bin"
seq '\x03\x02\x00\x00\x00\xff\xff\xff\xff\x10\x000123456789abcdef\x02\x07\x02\xfe\x02\x06\x08\x00\x09\x00\x00\x0a\x0b\x20\x00' \
  > "$seeds/data_map/view-big-endian.bin"
seq '\x01\x10\x00\x00\x00\x04\x00\x00\x00\x04\x00wxyz\x00\x07\x01\xff\x05\x08\x00\x07\x03\xff\xff\xff\xff\xff\xff\xff\xff\x00' \
  > "$seeds/data_map/view-past-end.bin"
echo "seeds in $seeds"
