#!/usr/bin/env bash
# Builds the release configuration (with the Python module) and runs the demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_PYTHON=ON -DQUARVEL_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)"
PYTHONPATH=build/release/python/cpython /usr/bin/python3 examples/demo.py
