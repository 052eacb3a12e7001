#!/bin/sh
# Times each benchmark in Quarvel, Lua 5.4 and CPython and prints the ratios.
# Usage: bench/lang/run.sh [path/to/quarvel-run]   (default: build/release/quarvel-run, built if missing)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
quarvel=${1:-$root/build/release/quarvel-run}
if [ ! -x "$quarvel" ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" --target quarvel-run -j2 >/dev/null
  quarvel=$root/build/release/quarvel-run
fi
lua=${LUA:-lua5.4}
python=${PYTHON:-/usr/bin/python3}

# Best of three wall-clock runs, in seconds.
best() {
  best_time=""
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best_time" ] || [ "$(echo "$t < $best_time" | bc -l)" = 1 ]; then best_time=$t; fi
  done
  printf '%.3f' "$best_time"
}

printf '%-10s %10s %10s %10s %12s %12s\n' benchmark quarvel lua python quarvel/lua quarvel/py
for name in fib loop_sum closures; do
  q=$(best "$quarvel" "$here/$name.qv")
  l=$(best "$lua" "$here/$name.lua")
  p=$(best "$python" "$here/$name.py")
  printf '%-10s %9ss %9ss %9ss %12.2f %12.2f\n' "$name" "$q" "$l" "$p" \
    "$(echo "$q / $l" | bc -l)" "$(echo "$q / $p" | bc -l)"
done
