#!/usr/bin/env bash
# Builds the release configuration and runs the demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"
if [ -f examples/demo.py ] && ls build/release/python/cpython/quarvel*.so >/dev/null 2>&1; then
  PYTHONPATH=build/release/python/cpython /usr/bin/python3 examples/demo.py
elif [ -x build/release/quarvel-run ]; then
  build/release/quarvel-run examples/demo.qv
else
  for b in build/release/bench/bench_*; do [ -x "$b" ] && "$b" --benchmark_min_time=0.05; done
fi
