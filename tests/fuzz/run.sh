#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for a bounded time.
# Usage: tests/fuzz/run.sh [seconds per target]. New inputs go to a scratch corpus, so the seed
# corpora in tests/fuzz/corpus stay as committed; a crash leaves its input in build-fuzz/.
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/../.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOVRA_FUZZ=ON -DKOVRA_TESTS=OFF -DKOVRA_SANITIZE=address,undefined >/dev/null
cmake --build build-fuzz -j"$(nproc)"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in network matrix alignment population; do
  work=$(mktemp -d)
  echo "fuzz_${target}: ${seconds}s"
  (cd build-fuzz && ./fuzz_${target} -max_total_time="$seconds" -close_fd_mask=3 -max_len=4096 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" ../tests/fuzz/corpus/${target}) \
    2>&1 | grep -E 'stat::number_of_executed_units|stat::new_units_added|ERROR|SUMMARY|invariant|Done' || true
  status=${PIPESTATUS[0]}
  rm -rf "$work"
  if [ "$status" -ne 0 ]; then
    echo "fuzz_${target} found a failure"
    exit 1
  fi
done
