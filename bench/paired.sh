#!/usr/bin/env bash
# Compares two builds of one benchmark program on a host whose speed drifts (a shared VM spreads
# one binary by up to 40 % within minutes): runs A and B alternately, N times each, and prints per
# benchmark the median and mean of the ratios B / A of the runs taken side by side, with the best
# of each. A ratio within a few % of 1 is no difference here.
# Usage: bench/paired.sh N FILTER BIN_A BIN_B
set -euo pipefail
if [ $# -ne 4 ]; then
  sed -n 's/^# Usage: //p' "$0" >&2
  exit 2
fi
n=$1 filter=$2 a=$3 b=$4
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for i in $(seq "$n"); do
  for side in a b; do
    bin=$a
    [ "$side" = b ] && bin=$b
    # The programs' context lines go to standard error: shown only when a program fails.
    "$bin" --benchmark_filter="$filter" --benchmark_format=csv >"$out/$i.$side" 2>"$out/err" ||
      { cat "$out/err" >&2; echo "$bin failed" >&2; exit 1; }
  done
done
python3 - "$out" "$n" <<'EOF'
import csv, statistics, sys

def rates(path):
    lines = open(path).read().splitlines()
    # The programs print other lines (networks read) before the table.
    start = next((k for k, l in enumerate(lines) if l.startswith("name,")), None)
    if start is None:
        return {}
    return {row["name"]: float(row["items_per_second"])
            for row in csv.DictReader(lines[start:]) if row["items_per_second"]}

folder, n = sys.argv[1], int(sys.argv[2])
pairs = {}
for i in range(1, n + 1):
    ra, rb = rates(f"{folder}/{i}.a"), rates(f"{folder}/{i}.b")
    for name in ra.keys() & rb.keys():
        pairs.setdefault(name, []).append((ra[name], rb[name]))
if not pairs:
    sys.exit("no benchmark with items per second ran in both: check the filter and the programs")
for name, p in sorted(pairs.items()):
    ratios = [b / a for a, b in p]
    print("%-28s B/A median %.3f mean %.3f (%d pairs), best A %.2f M/s, best B %.2f M/s" % (
        name, statistics.median(ratios), statistics.mean(ratios), len(p),
        max(a for a, _ in p) / 1e6, max(b for _, b in p) / 1e6))
EOF
