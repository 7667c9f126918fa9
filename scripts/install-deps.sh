#!/usr/bin/env bash
# Installs the Debian packages that building kovra needs and that are not installed yet.
#
# Usage: scripts/install-deps.sh [--dry-run] SET...
#   program  what building kovra needs: zlib1g-dev cmake g++ make
#   tests    the program's packages, GoogleTest, and what .ci/run needs besides (clang and its
#            runtime for the sanitizer and fuzzing builds, Google Benchmark, util-linux for the
#            terminal tests, python3 for the plot script, Snakemake, munge and Slurm's daemons
#            and clients for the workflow test's one-node cluster, and for the Python module
#            pybind11, Python's headers, networkx, pandas, pytest and what pip builds it with)
# --dry-run prints the commands instead of running them.
#
# Only packages that dpkg does not report as installed are passed to apt-get, so a machine that
# has them all is left alone (no apt-get update, no root needed). Not root: apt-get runs through sudo.
set -euo pipefail

usage() {
  echo "Usage: $0 [--dry-run] program|tests..." >&2
  exit 2
}

dry_run=0
packages=()
for arg in "$@"; do
  case "$arg" in
    --dry-run) dry_run=1 ;;
    program) packages+=(zlib1g-dev cmake g++ make) ;;
    tests)
      packages+=(zlib1g-dev cmake g++ make libgtest-dev libgmock-dev
        clang libclang-rt-14-dev libbenchmark-dev util-linux python3
        snakemake munge slurmctld slurmd slurm-client
        pybind11-dev python3-dev python3-networkx python3-pandas python3-pytest
        python3-setuptools python3-wheel python3-pip)
      ;;
    *) usage ;;
  esac
done
[ ${#packages[@]} -gt 0 ] || usage
if ! command -v dpkg >/dev/null 2>&1; then
  echo "This script installs Debian packages and needs dpkg and apt-get." >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  # dpkg -s also succeeds for a removed package whose configuration files remain.
  if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: .* installed$'; then
    case " ${missing[*]-} " in
      *" $p "*) ;;
      *) missing+=("$p") ;;
    esac
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All needed packages are installed."
  exit 0
fi
echo "Installing: ${missing[*]}"

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Installing packages needs root, and sudo is not available: run this as root." >&2
    exit 1
  fi
  as_root=(sudo)
fi

run() {
  if [ "$dry_run" -eq 1 ]; then
    echo "$*"
  else
    "$@"
  fi
}

run "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
run "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
