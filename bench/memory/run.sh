#!/bin/sh
# Peak resident memory (and wall time) of programs that allocate in a loop while their live data
# stays bounded, at 10^6 and 10^7 iterations, and of building 10^6 two-element vectors beside
# CPython building the same list of lists. Figures come from /usr/bin/time -f %M (KiB).
# Usage: bench/memory/run.sh [path/to/quarvel-run]   (default: build/release/quarvel-run)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
quarvel=${1:-$root/build/release/quarvel-run}
if [ ! -x "$quarvel" ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" --target quarvel-run -j2 >/dev/null
  quarvel=$root/build/release/quarvel-run
fi
python=${PYTHON:-/usr/bin/python3}
sizes=${SIZES:-"1000000 10000000"}

# name<TAB>program, N standing for the iteration count.
programs='reduce	(reduce (fn [acc x] (do [x x x] acc)) 0 (range N))
vector-loop	(loop [i 0] (if (< i N) (do (vector i i i) (recur (+ i 1))) i))
literal-loop	(loop [i 0] (if (< i N) (do [i i i] (recur (+ i 1))) i))
str-loop	(loop [i 0] (if (< i N) (do (str i "x") (recur (+ i 1))) i))
map-pairs	(count (map (fn [x] [x x]) (range N)))'

# Prints "peak-KiB seconds" of one run, its output discarded.
measure() {
  /usr/bin/time -f '%M %e' -o "$tmp" "$@" >/dev/null
  cat "$tmp"
}
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT

printf '%-14s %10s %12s %8s\n' program N peak-MiB seconds
echo "$programs" | while IFS='	' read -r name program; do
  for n in $sizes; do
    set -- $(measure "$quarvel" -e "$(echo "$program" | sed "s/N/$n/g")")
    printf '%-14s %10s %12.1f %8s\n' "$name" "$n" "$(echo "$1 / 1024" | bc -l)" "$2"
  done
done

echo
set -- $(measure "$quarvel" -e '(count (map (fn [x] [x x]) (range 1000000)))')
q=$1
set -- $(measure "$python" -c 'print(len([[x, x] for x in range(10**6)]))')
p=$1
printf '10^6 two-element vectors: quarvel %.1f MiB, cpython %.1f MiB, ratio %.2f\n' \
  "$(echo "$q / 1024" | bc -l)" "$(echo "$p / 1024" | bc -l)" "$(echo "$q / $p" | bc -l)"
