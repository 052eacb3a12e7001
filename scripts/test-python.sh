#!/usr/bin/env bash
# Runs the Python suites against the package built in the given build folder (its folder
# python/<implementation>/ holds the package quarvel), on CPython and PyPy.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

run_suite() {
  local label=$1 dir=$2; shift 2
  if ! ls "$dir"/quarvel/quarvel*.so >/dev/null 2>&1; then
    echo "$label: module not built in $dir" >&2
    return 1
  fi
  echo "-- $label"
  local rc=0
  QUARVEL_MODULE_DIR="$dir" PYTHONPATH="$dir:${PYTHONPATH_EXTRA:-}" "$@" -m pytest -q tests/python || rc=$?
  # pytest answers 5 when it collected nothing; that is not a failure of the module.
  [ "$rc" -eq 0 ] || [ "$rc" -eq 5 ] || return "$rc"
}

run_suite cpython "$build/python/cpython" /usr/bin/python3
PYTHONPATH_EXTRA=/usr/lib/python3/dist-packages run_suite pypy "$build/python/pypy" pypy3
