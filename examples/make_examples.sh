#!/usr/bin/env bash
# Rebuilds the quick-start example objects (32-bit little-endian ELF).
set -euo pipefail
cd "$(dirname "$0")"
for name in greet farewell; do
  clang --target=i386-linux-gnu -O1 -fno-pic -fno-asynchronous-unwind-tables -c "$name.c" -o "$name.o"
done
