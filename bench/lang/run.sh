#!/bin/sh
# Runs the language benchmarks paired against Lua 5.4 and CPython and prints the ratio table.
# Usage: bench/lang/run.sh [path/to/quarvel-run] (default: build/release/quarvel-run, built if missing).
# The runner is bench/run.py (more options: bench/run.py --help).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -gt 0 ]; then exec python3 "$here/../run.py" --quarvel "$1"; fi
exec python3 "$here/../run.py"
