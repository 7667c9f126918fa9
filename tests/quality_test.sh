#!/usr/bin/env bash
# Runs bench/quality.py with short budgets on small networks: the table has one row per method and
# budget, the chart names every method and the true alignment, a failing kovra run fails the
# script without leaving a chart, and with several seeds the table shows the means. Usage: quality_test.sh KOVRA_BINARY
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kovra=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# quality OUT_SVG METHOD...: the script on the small test networks, table in $work/table.md.
quality() {
  local svg=$1
  shift
  python3 "$root/bench/quality.py" --kovra "$kovra" --source "$root/tests/data/run_source.el" \
    --target "$root/tests/data/run_target.el" --budgets 0.2,0.4 --threads 1 --seeds 1,2 \
    --true-s3 0.5 --out-svg "$svg" --methods "$@" >"$work/table.md" 2>"$work/err"
}

quality "$work/q.svg" "genetic=-p 6 -e 0.5" "local search=-p 4 -l 50"
status=$?
[ "$status" -eq 0 ] || fail "status $status: $(cat "$work/err")"
number='[01]\.[0-9]{3}'
for method in genetic "local search"; do
  for budget in 0.2 0.4; do
    row="^\| $method \| $budget \| $number \| $number \| $number \| [1-9][0-9]* \| [0-9]+\.[0-9] \|$"
    [ "$(grep -cE "$row" "$work/table.md")" -eq 1 ] || fail "no single row for $method, $budget s"
  done
done
rows=$(grep -c '^| [a-z]' "$work/table.md")
[ "$rows" -eq 5 ] || fail "$rows lines of header and rows, not 5: $(cat "$work/table.md")"
if [ -s "$work/q.svg" ]; then
  python3 -c 'import sys, xml.dom.minidom as m; m.parse(sys.argv[1])' "$work/q.svg" ||
    fail "the chart is not well-formed XML"
  for label in genetic "local search" "true alignment"; do
    grep -q ">$label</text>" "$work/q.svg" || fail "the chart has no label \"$label\""
  done
  [ "$(grep -c '<polyline' "$work/q.svg")" -eq 2 ] || fail "the chart has not one line per method"
else
  fail "no chart written"
fi

# A population of 0 is refused by kovra.
quality "$work/bad.svg" "genetic=-p 6 -e 0.5" "broken=-p 0"
status=$?
[ "$status" -eq 1 ] || fail "status $status after a failed kovra run, not 1"
grep -q -- "-p 0" "$work/err" || fail "the failed command is not reported: $(cat "$work/err")"
! grep -q Traceback "$work/err" || fail "the script crashed: $(cat "$work/err")"
[ ! -e "$work/bad.svg" ] || fail "a chart was written after a failed kovra run"

# A stand-in kovra whose measures depend on the seed: the table shows their means, and the
# command carries the budget, threads, seed and the method's arguments.
cat >"$work/fake_kovra" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$(dirname "$0")/calls"
while [ $# -gt 0 ]; do
  case $1 in -s) seed=$2 ;; -o) prefix=$2 ;; esac
  shift
done
printf 'generation final\nS3_score 0.%s00\nEC_score 0.500\nnode_correctness 0.250\n' "$seed" \
  >"${prefix}_final_stats.txt"
printf 'seed: %s\ngenerations run: %s\nwall time: 0.100 s\n' "$seed" "$((seed * 10))" >"${prefix}_run.txt"
FAKE
chmod +x "$work/fake_kovra"
kovra=$work/fake_kovra
quality "$work/fake.svg" "fake=-p 6 -x 'a b'"
status=$?
[ "$status" -eq 0 ] || fail "status $status with the stand-in: $(cat "$work/err")"
for budget in 0.2 0.4; do
  grep -qxF "| fake | $budget | 0.150 | 0.500 | 0.250 | 15 | 0.1 |" "$work/table.md" ||
    fail "no row of the means for $budget s: $(cat "$work/table.md")"
  for seed in 1 2; do
    grep -qE -- "^-G \S+/run_source.el -H \S+/run_target.el -m S3 -T $budget -t 1 -s $seed -o \S+ -p 6 -x a b$" \
      "$work/calls" || fail "no call for $budget s and seed $seed: $(cat "$work/calls")"
  done
done

[ "$failures" -eq 0 ] && echo "quality script: all checks passed"
exit $((failures > 0))
