#!/usr/bin/env bash
# Runs scripts/install-deps.sh against stand-ins for dpkg, id, sudo and apt-get, so that which
# packages count as installed and who runs the script are chosen here and nothing is installed.
set -euo pipefail
script="$(cd "$(dirname "$0")/.." && pwd)/scripts/install-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# dpkg -s NAME: installed when NAME is listed in $work/installed, left with only its
# configuration files when listed in $work/removed, unknown otherwise.
cat >"$work/bin/dpkg" <<'EOF'
#!/usr/bin/env bash
[ "$1" = -s ] || exit 2
if grep -qx "$2" "$FAKE/installed"; then
  printf 'Package: %s\nStatus: install ok installed\n' "$2"
elif grep -qx "$2" "$FAKE/removed"; then
  printf 'Package: %s\nStatus: deinstall ok config-files\n' "$2"
else
  echo "dpkg-query: package '$2' is not installed" >&2
  exit 1
fi
EOF
cat >"$work/bin/id" <<'EOF'
#!/usr/bin/env bash
echo "$FAKE_UID"
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/usr/bin/env bash
echo "sudo" >>"$FAKE/log"
"$@"
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $* (DEBIAN_FRONTEND=${DEBIAN_FRONTEND-})" >>"$FAKE/log"
EOF
chmod +x "$work/bin/"*

failures=0
# check NAME UID INSTALLED REMOVED EXPECTED_LOG ARGS...: runs the script with the packages of
# INSTALLED (space separated) installed and those of REMOVED removed, and compares the log of
# sudo and apt-get calls with EXPECTED_LOG.
check() {
  local name=$1 uid=$2 installed=$3 removed=$4 expected=$5
  shift 5
  tr ' ' '\n' <<<"$installed" >"$work/installed"
  tr ' ' '\n' <<<"$removed" >"$work/removed"
  : >"$work/log"
  local status=0
  FAKE=$work FAKE_UID=$uid PATH="$work/bin:$PATH" bash "$script" "$@" >"$work/out" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || [ "$(cat "$work/log")" != "$expected" ]; then
    echo "FAIL: $name (status $status)"
    echo "  expected: $expected"
    echo "  got:      $(cat "$work/log")"
    sed 's/^/  output:   /' "$work/out"
    failures=$((failures + 1))
  fi
}

program="zlib1g-dev cmake g++ make"
python="pybind11-dev python3-dev python3-networkx python3-pandas python3-pytest python3-setuptools
  python3-wheel python3-pip"
tests="$program libgtest-dev libgmock-dev clang libclang-rt-14-dev libbenchmark-dev util-linux python3
  snakemake munge slurmctld slurmd slurm-client $python"
update="apt-get update (DEBIAN_FRONTEND=noninteractive)"
install="apt-get install -y --no-install-recommends"

check "nothing missing: no apt-get at all" 0 "$tests" "" "" tests
check "program set ignores the test packages" 0 "$program" "" "" program
check "only the missing packages, after an update" 0 "cmake g++ make python3 clang util-linux
  snakemake munge slurmctld slurmd slurm-client $python" "" \
  "$update
$install zlib1g-dev libgtest-dev libgmock-dev libclang-rt-14-dev libbenchmark-dev (DEBIAN_FRONTEND=noninteractive)" tests
check "the Python module's packages are in the test set" 0 "${tests%%pybind11-dev*}" "" "$update
$install $(echo $python) (DEBIAN_FRONTEND=noninteractive)" tests
check "a removed package with configuration files left counts as missing" 0 "cmake g++ make" \
  "zlib1g-dev" "$update
$install zlib1g-dev (DEBIAN_FRONTEND=noninteractive)" program
check "not root: through sudo" 1000 "cmake g++" "" "sudo
$update
sudo
$install zlib1g-dev make (DEBIAN_FRONTEND=noninteractive)" program
check "both sets name each package once" 0 "cmake g++ make" "" "$update
$install zlib1g-dev libgtest-dev libgmock-dev clang libclang-rt-14-dev libbenchmark-dev util-linux python3 snakemake munge slurmctld slurmd slurm-client pybind11-dev python3-dev python3-networkx python3-pandas python3-pytest python3-setuptools python3-wheel python3-pip (DEBIAN_FRONTEND=noninteractive)" \
  program tests
check "dry run prints and installs nothing" 0 "" "" "" --dry-run program
if ! grep -qx "$install zlib1g-dev cmake g++ make" <(sed 's/^env DEBIAN_FRONTEND=noninteractive //' "$work/out"); then
  echo "FAIL: dry run does not print the install command"
  sed 's/^/  output:   /' "$work/out"
  failures=$((failures + 1))
fi

# Without any set the script refuses to guess.
status=0
FAKE=$work FAKE_UID=0 PATH="$work/bin:$PATH" bash "$script" >/dev/null 2>&1 || status=$?
if [ "$status" -ne 2 ]; then
  echo "FAIL: no set given: status $status, expected 2"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "install-deps.sh: all cases pass"
[ "$failures" -eq 0 ]
