#!/usr/bin/env bash
# The harder ladder: pairs from bench/hard_pair where the species overlap in part (a source of
# half a Chung-Lu target with more noise, overlapping subsets of the human network, species evolved
# by duplication from one ancestor) beside today's planted pairs, one kovra run per family and
# seed, one run at a time, with the recommended command. Every alignment is scored again by
# bench/rescore.py; node correctness counts the source proteins that have a planted partner. The
# table (S3, planted S3, NC, the run's stability figure, wall time, peak memory and the record's
# start line) is printed and written to DIR/hard_ladder.md and DIR/hard_ladder.tsv.
# Usage: bench/hard_ladder.sh [-r FAMILIES] [-b BUDGET] [-t THREADS] [-s SEEDS] [-g PAIR_SEEDS] [-c CPUS] [-a ALPHA] [-n NETWORK] [-d DIR] [-x 'ARGS'] KOVRA [HARD_PAIR]
#   -r FAMILIES   comma list among ladder2k,ladder5k,overlap5k,overlap20k,human75,human50,dup4k,
#                 dup15k, each maybe with +sim (the noisy similarity file, -d FILE -z -a ALPHA)
#                 [ladder2k,ladder5k,overlap5k,human75,human50,dup4k]
#   -b BUDGET     seconds per run [60; 600 for overlap20k and dup15k]
#   -t THREADS    kovra -t [6]
#   -s SEEDS      comma list of kovra seeds [1]
#   -g PAIR_SEEDS comma list of generator seeds [201] (101-105 are for building, 201-205 for checking)
#   -c CPUS       run kovra under taskset -c CPUS [no pinning]
#   -a ALPHA      kovra -a for the +sim families [0.7]
#   -n NETWORK    the network of the human families [../shared/data/yeast-human/human.gw beside
#                 the repository]
#   -d DIR        work folder [a new folder under /tmp]
#   -x 'ARGS'     further kovra arguments
# HARD_PAIR defaults to the hard_pair program beside KOVRA (a build with -DKOVRA_BENCH=ON).
set -euo pipefail

usage() {
  sed -n 's/^# Usage: /usage: /p; /^#   /s/^# //p' "$0" >&2
  exit 2
}

bench=$(cd "$(dirname "$0")" && pwd)
# The shared data sit beside the main checkout, which a worktree finds through its common git folder.
common=$(git -C "$bench" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || echo "$bench/../.git")
network=$(dirname "$common")/../shared/data/yeast-human/human.gw

declare -A family_args=(
  [ladder2k]="-F overlap -N 2000 -k 0.75 -r 0.1"
  [ladder5k]="-F overlap -N 5000 -k 0.75 -r 0.1"
  [overlap5k]="-F overlap -N 5000"
  [overlap20k]="-F overlap -N 20000"
  [human75]="-F network"
  [human50]="-F network -k 0.5"
  [dup4k]="-F duplication -N 4000"
  [dup15k]="-F duplication -N 15000"
)
declare -A family_budget=([overlap20k]=600 [dup15k]=600)

families=ladder2k,ladder5k,overlap5k,human75,human50,dup4k budget="" threads=6 seeds=1
pair_seeds=201 cpus="" alpha=0.7 dir="" extra=""
while getopts "r:b:t:s:g:c:a:n:d:x:h" option; do
  case $option in
    r) families=$OPTARG ;;
    b) budget=$OPTARG ;;
    t) threads=$OPTARG ;;
    s) seeds=$OPTARG ;;
    g) pair_seeds=$OPTARG ;;
    c) cpus=$OPTARG ;;
    a) alpha=$OPTARG ;;
    n) network=$OPTARG ;;
    d) dir=$OPTARG ;;
    x) extra=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] && [ $# -le 2 ] || usage
kovra=$(realpath "$1")
generator=$(realpath "${2:-$(dirname "$kovra")/hard_pair}")
[ -x "$kovra" ] || { echo "hard_ladder: no program $kovra" >&2; exit 2; }
[ -x "$generator" ] || { echo "hard_ladder: no program $generator (build with -DKOVRA_BENCH=ON)" >&2; exit 2; }
IFS=, read -r -a family_list <<< "$families"
for family in "${family_list[@]}"; do
  [ -n "${family_args[${family%+sim}]:-}" ] ||
    { echo "hard_ladder: unknown family $family (${!family_args[*]}, each maybe with +sim)" >&2; exit 2; }
  if [[ $family == human* ]] && [ ! -s "$network" ]; then
    echo "hard_ladder: the $family family needs the human network, not found at $network;" \
      "give its path with -n (a LEDA .gw file such as yeast-human/human.gw)" >&2
    exit 2
  fi
done
IFS=, read -r -a seed_list <<< "$seeds"
IFS=, read -r -a pair_seed_list <<< "$pair_seeds"
[ -n "$dir" ] || dir=$(mktemp -d /tmp/kovra_hard_ladder_XXXXXX)
mkdir -p "$dir/pairs" "$dir/runs"
dir=$(realpath "$dir")
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
results=$dir/results.tsv
: > "$results"
# shellcheck source=bench/measure.sh
source "$bench/measure.sh"

for family in "${family_list[@]}"; do
  base=${family%+sim}
  seconds=${budget:-${family_budget[$base]:-60}}
  for pair_seed in "${pair_seed_list[@]}"; do
    # A +sim family is the same pair with the similarity file beside it.
    pair=$dir/pairs/${base}_g$pair_seed
    if [ ! -s "$pair.txt" ] || { [ "$family" != "$base" ] && [ ! -s "${pair}_similarity.tsv" ]; }; then
      arguments=(${family_args[$base]} -s "$pair_seed" -S -o "$pair")
      [[ $base == human* ]] && arguments+=(-n "$network")
      "$generator" "${arguments[@]}" > "$pair.txt" 2> "$pair.err" ||
        { echo "hard_ladder: $generator ${arguments[*]} failed: $(cat "$pair.err")" >&2; exit 1; }
    fi
    for seed in "${seed_list[@]}"; do
      run=$dir/runs/${family}_g${pair_seed}_s${seed}_T$seconds
      rm -rf "$run"
      mkdir -p "$run"
      command=("${pin[@]}" "$kovra" -G "${pair}_source.el" -H "${pair}_target.el" -m S3 -p 12
               -l 200000 -T "$seconds" -t "$threads" -s "$seed" -o "$run/run")
      [ "$family" != "$base" ] && command+=(-d "${pair}_similarity.tsv" -z -a "$alpha")
      # shellcheck disable=SC2206  # further arguments are words
      [ -n "$extra" ] && command+=($extra)
      echo "hard_ladder: ${command[*]}" >&2
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$family" "$pair_seed" "$seed" "$seconds" "$pair" "$run" \
        "$(measure "$run/kovra" "${command[@]}")" >> "$results"
    done
  done
done

python3 - "$results" "$dir" "$threads" "$bench/rescore.py" <<'EOF'
import os, subprocess, sys

results, folder, threads, rescore = sys.argv[1:5]

def keys(path):
    """Last value of each "key value" line of a file ({} when it is missing)."""
    found = {}
    if os.path.exists(path):
        for line in open(path):
            words = line.split()
            if len(words) >= 2:
                found[words[0]] = words[1]
    return found

def record(path):
    """The run record's "name: value" lines."""
    found = {}
    if os.path.exists(path):
        for text in open(path):
            name, _, value = text.partition(": ")
            found[name] = value.strip()
    return found

def scored(pair, run):
    """S3 from the independent scorer ('?' when it disagrees with kovra's) and NC over the
    planted pairs, from the alignment file."""
    out = subprocess.run([sys.executable, rescore, pair + "_source.el", pair + "_target.el",
                          run + "/run_final_alignment.txt", run + "/run_final_stats.txt"],
                         capture_output=True, text=True).stdout
    s3 = "%.3f" % float(next(line.split()[-2] for line in out.splitlines()
                             if line.startswith("S3_score")))
    if out.count(" ok") != 4:
        s3 += " (kovra differs)"
    image = dict(line.split() for line in open(run + "/run_final_alignment.txt") if line.strip())
    planted = [line.split() for line in open(pair + "_planted.txt") if line.strip()]
    right = sum(1 for s, t in planted if image.get(s) == t)
    return s3, "%.3f" % (right / len(planted)) if planted else "-"

head = ["family", "source / target proteins", "planted pairs", "budget s", "threads", "pair seed",
        "seed", "rounds", "S3", "planted S3", "NC", "stability", "start", "wall s", "peak MB"]
rows = []
for line in open(results):
    family, pair_seed, seed, budget, pair, run, status, wall, peak = line.rstrip("\n").split("\t")
    made = keys(pair + ".txt")
    ran = record(run + "/run_run.txt")
    failed = status != "0" or not os.path.exists(run + "/run_final_alignment.txt")
    s3, nc = ("failed (status %s)" % status, "-") if failed else scored(pair, run)
    rows.append([family, f"{made['source_vertices']} / {made['target_vertices']}",
                 made["planted_pairs"], budget, threads, pair_seed, seed,
                 ran.get("search rounds", "-"), s3, "%.3f" % float(made["planted_S3"]), nc,
                 ran.get("stability", "-").split(" ")[0], ran.get("start", "-"), wall, peak])

with open(os.path.join(folder, "hard_ladder.tsv"), "w") as out:
    for row in [head] + rows:
        out.write("\t".join(row) + "\n")
table = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
table += ["| " + " | ".join(row) + " |" for row in rows]
with open(os.path.join(folder, "hard_ladder.md"), "w") as out:
    out.write("\n".join(table) + "\n")
print("\n".join(table))
print(f"(pairs, runs and this table in {folder})")
EOF
