#!/usr/bin/env bash
# Fuzzes every target (or those named) for SECONDS each, one after another,
# one process at a time, starting from the committed corpus. New inputs and
# findings go to WORK; with -m the committed corpus is replaced by the
# minimised union of it and the new inputs (inputs named regression-*, kept
# from past findings, always stay). Findings are replayed and summarised at
# the end; the exit status is 1 when any remain.
#
# Usage: fuzz/run_fuzzers.sh [-t SECONDS] [-b BUILD] [-w WORK] [-m] [target...]
#   SECONDS: per target (default 900); 0 only replays WORK's findings and,
#          with -m, minimises.
#   BUILD: a build directory configured with -DKVLIB_FUZZ=ON (default
#          build-fuzz beside the repository); WORK default: BUILD/fuzz-work.
# Build the targets with:
#   CC=clang CXX=clang++ cmake -S . -B ../build-fuzz -DKVLIB_FUZZ=ON -DKVLIB_TESTS=OFF
#   cmake --build ../build-fuzz -j2
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds=900
build="$here/../../build-fuzz"
work=""
minimise=0
while getopts "t:b:w:m" option; do
  case "$option" in
    t) seconds="$OPTARG" ;;
    b) build="$OPTARG" ;;
    w) work="$OPTARG" ;;
    m) minimise=1 ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build="$(realpath "$build")"
work="$(realpath -m "${work:-$build/fuzz-work}")"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(archive object_file command_file data_map)

status=0
for target in "${targets[@]}"; do
  binary="$build/fuzz/${target}_fuzzer"
  corpus="$here/corpus/$target"
  [ -x "$binary" ] || { echo "$binary: not built (configure with -DKVLIB_FUZZ=ON)" >&2; exit 2; }
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts" "$corpus"
  log="$work/$target/fuzz.log"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256
           -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/")
  if [ "$seconds" -gt 0 ]; then
    echo "== $target: fuzzing for $seconds s (log: $log)"
    "$binary" "${options[@]}" "$work/$target/corpus" "$corpus" >"$log" 2>&1 || true
  else
    echo "== $target: not fuzzed (the last campaign's log is kept)"
    touch "$log"
  fi

  findings=0
  for artifact in "$work/$target/artifacts"/*; do
    [ -e "$artifact" ] || continue
    replay="$("$binary" -runs=1 "$artifact" 2>&1 || true)"
    findings=$((findings + 1))
    if [ "$findings" -le 5 ]; then
      echo "   finding: $artifact"
      grep -E "ERROR|SUMMARY|property failed|runtime error" <<<"$replay" | head -3 | sed 's/^/     /'
    fi
  done
  echo "   findings: $findings"

  # The last status line: executions, coverage (cov) and features (ft).
  last="$(grep -E '^#[0-9]+' "$log" | tail -1 || true)"
  echo "   $last"
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$log" | sed 's/^/   /' || true
  if [ "$minimise" = 1 ]; then
    merged="$(mktemp -d)"
    "$binary" -merge=1 -close_fd_mask=3 -rss_limit_mb=2048 -timeout=10 \
      "$merged" "$corpus" "$work/$target/corpus" >"$work/$target/merge.log" 2>&1
    # Regression inputs of past findings stay whatever coverage they add.
    cp "$corpus"/regression-* "$merged"/ 2>/dev/null || true
    rm -rf "$corpus" && mkdir -p "$corpus" && cp "$merged"/* "$corpus"/ && rm -rf "$merged"
    echo "   minimised corpus: $(ls "$corpus" | wc -l) inputs, $(du -sh "$corpus" | cut -f1)"
  fi
  [ "$findings" = 0 ] || status=1
done
exit "$status"
