#!/usr/bin/env bash
# The parallel-writer trial: WRITERS processes started at once on one archive,
# each adding a member of its own, for ROUNDS rounds (what make -j does with
# lib.a(member.o) rules); then counts the members the archive kept out of
# those written. Each archiver is given as the command that adds one file,
# e.g.:
#   bench/parallel_writers.sh "build/tool/kvlib rq" "ar rc" "llvm-ar rc"
# Options: -w WRITERS (16), -r ROUNDS (10).
set -euo pipefail
writers=16
rounds=10
while getopts "w:r:" option; do
  case $option in
    w) writers=$OPTARG ;;
    r) rounds=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-w WRITERS] [-r ROUNDS] 'ARCHIVER ADD-COMMAND' ..." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '| archiver | members kept | members written |\n|---|---:|---:|\n'
for given in "$@"; do
  archiver=$given
  # A relative program path is taken from where the script was started.
  program=${archiver%% *}
  [[ $program == */* && $program != /* ]] && archiver="$PWD/$archiver"
  rm -rf "$work/lib" && mkdir "$work/lib" && cd "$work/lib"
  for ((round = 0; round < rounds; round++)); do
    for ((w = 0; w < writers; w++)); do
      printf 'member %d of round %d\n' "$w" "$round" >"r${round}w${w}.o"
    done
    for ((w = 0; w < writers; w++)); do
      $archiver lib.a "r${round}w${w}.o" >/dev/null 2>&1 &
    done
    wait
  done
  listing=${archiver%% *}
  kept=$($listing t lib.a 2>/dev/null | grep -c '^r[0-9]*w[0-9]*\.o$\|  r[0-9]*w[0-9]*\.o$' || true)
  printf '| `%s` | %d | %d |\n' "$given" "$kept" $((writers * rounds))
  cd - >/dev/null
done
