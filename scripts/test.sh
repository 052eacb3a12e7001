#!/usr/bin/env bash
# Builds every configuration and runs every test: C++ (release with GCC, sanitizers with clang, each
# also under collector stress), bounded fuzzing, and Python.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)

configure_and_test() {
  local dir=$1; shift
  cmake -S . -B "build/$dir" -G Ninja "$@" >/dev/null
  cmake --build "build/$dir" -j "$jobs"
  ctest --test-dir "build/$dir" --output-on-failure -j "$jobs"
  echo "-- $dir: collector stress with heap verification"
  QUARVEL_GC_STRESS=1 QUARVEL_HEAP_VERIFY=1 ctest --test-dir "build/$dir" --output-on-failure -j "$jobs"
}

echo "== release"
configure_and_test release -DCMAKE_BUILD_TYPE=Release -DQUARVEL_PYTHON=ON -DQUARVEL_BENCH=ON
echo "== clang with address and undefined-behaviour sanitizers, and fuzzing"
# One clang build serves the sanitizer runs of the suites (which also replay the fuzz corpora) and
# the fuzz targets. Instrumentation makes every C++ frame several times larger, while the depth
# limits are sized for uninstrumented frames on an 8 MiB stack: the instrumented runs get a larger
# stack.
(
  ulimit -s 65536 2>/dev/null || true
  configure_and_test clang-sanitize -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVEL_SANITIZE=ON -DQUARVEL_FUZZ=ON -DQUARVEL_BENCH=OFF \
    -DQUARVEL_PYTHON=OFF
  echo "-- fuzzing, ${QUARVEL_FUZZ_SECONDS:-120} s per target"
  ./scripts/fuzz.sh build/clang-sanitize "${QUARVEL_FUZZ_SECONDS:-120}"
)

if [ -x scripts/test-python.sh ]; then
  echo "== python"
  ./scripts/test-python.sh build/release
fi

echo "== python package (install into fresh venvs, reusing the release build)"
./scripts/test-package.sh build/release

./scripts/test-armhf.sh
./scripts/test-armhf-pypy.sh
