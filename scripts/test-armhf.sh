#!/usr/bin/env bash
# Cross-builds the core and the C++ tests for 32-bit ARM Linux (armhf) and runs them under user-mode
# emulation: the real target has 32-bit pointers and size_t, which the host build cannot catch.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/armhf-common.sh
echo "== armhf: C++ tests under user-mode emulation"

armhf_install "${armhf_cross_packages[@]}"

# Python is switched off here; the PyPy stage switches it on in the same folder and builds only the
# module (the core objects are shared).
armhf_configure -DQUARVEL_PYTHON=OFF
cmake --build "$armhf_build" -j "$armhf_jobs"

# Refuse to report success from binaries that are not what we meant to test.
header=$(readelf -h "$armhf_build/quarvel-run")
grep -q 'Class:.*ELF32' <<<"$header" && grep -q 'Machine:.*ARM' <<<"$header" ||
  armhf_fail "$armhf_build/quarvel-run is not a 32-bit ARM executable"

ctest --test-dir "$armhf_build" --output-on-failure -j "$armhf_jobs"
