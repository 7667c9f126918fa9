#!/usr/bin/env bash
# Soak test (not part of CI): a long many-threaded run on yeast -> human whose final outputs are
# checked against an independent rescoring of the final alignment. Takes about ten minutes.
# Usage: bench/soak.sh [generations] [threads]
set -euo pipefail
generations=${1:-20000}
threads=${2:-8}
cd "$(dirname "$0")/.."
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKOVRA_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target kovra >/dev/null
out=$(mktemp -d)
./build-release/kovra -G examples/yeast.gw -H examples/human.gw -m S3 -p 400 -e 0.5 \
  -n "$generations" -f 20 -t "$threads" -s 12345 -o "$out/soak" >"$out/log.txt"
tail -4 "$out/log.txt"
python3 bench/rescore.py examples/yeast.gw examples/human.gw "$out/soak_final_alignment.txt" \
  "$out/soak_final_stats.txt"
# The best score never falls while the elite keeps at least one member.
awk '/^score /{ if ($2 + 0 < last) { print "score fell: " last " -> " $2; bad = 1 } last = $2 + 0 }
     END { exit bad }' "$out/soak_stats.txt"
echo "soak passed; outputs in $out"
