#!/usr/bin/env python3
"""Host-side benchmarks of the Python module: value conversion against the json module, and start-up.

Conversion: 100,000 small records ({"id": int, "name": str, "tags": [str, str], "score": float})
go into an engine with Engine.define and come back with Engine.eval; the same data is read with
json.loads (from its JSON text) and written with json.dumps. The four operations run in turn,
round after round, timed with the process's CPU clock; the table gives medians and the ratios
taken round by round (ratio < 1: the engine is faster than the json module).
Start-up: the median CPU time of creating an Engine() (with the prelude) and an Engine.bare().

Usage: bench/host.py [--runs N] [--records N] [MODULE_DIR]
(MODULE_DIR: where the package quarvel is, default build/release/python/cpython).
"""
import argparse
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def records(n):
    return [{"id": i, "name": f"user-{i}", "tags": [f"t{i % 7}", f"g{i % 11}"], "score": i * 0.25 + 0.5}
            for i in range(n)]


def cpu(fn):
    start = time.process_time()
    result = fn()
    return time.process_time() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("module_dir", nargs="?", default=os.path.join(ROOT, "build", "release", "python", "cpython"))
    args = parser.parse_args()
    sys.path.insert(0, os.path.abspath(args.module_dir))
    import quarvel

    data = records(args.records)
    text = json.dumps(data)
    engine = quarvel.Engine()
    engine.define("records", data)
    if engine.eval("records") != data:
        sys.exit("the records did not come back unchanged")

    t = {"define": [], "loads": [], "eval": [], "dumps": []}
    for r in range(args.runs):
        steps = [
            ("define", lambda: engine.define("records", data)),
            ("loads", lambda: json.loads(text)),
            ("eval", lambda: engine.eval("records")),
            ("dumps", lambda: json.dumps(data)),
        ]
        if r % 2:
            steps.reverse()
        for name, fn in steps:
            seconds, result = cpu(fn)
            del result
            t[name].append(seconds)
    define_ratio = statistics.median(a / b for a, b in zip(t["define"], t["loads"]))
    eval_ratio = statistics.median(a / b for a, b in zip(t["eval"], t["dumps"]))

    starts = {"Engine()": [], "Engine.bare()": []}
    for _ in range(max(10, args.runs * 4)):
        starts["Engine()"].append(cpu(quarvel.Engine)[0])
        starts["Engine.bare()"].append(cpu(quarvel.Engine.bare)[0])

    med = statistics.median
    print(f"CPU seconds, medians of {args.runs} paired rounds, {args.records} records")
    print(f"| {'operation':<34} | {'quarvel':>8} | {'json':>8} | {'quarvel/json':>12} |")
    print(f"|{'-' * 36}|{'-' * 10}|{'-' * 10}|{'-' * 14}|")
    print(f"| {'into the engine (define / loads)':<34} | {med(t['define']):8.3f} | {med(t['loads']):8.3f} | "
          f"{define_ratio:12.2f} |")
    print(f"| {'back to Python (eval / dumps)':<34} | {med(t['eval']):8.3f} | {med(t['dumps']):8.3f} | "
          f"{eval_ratio:12.2f} |")
    for name, values in starts.items():
        print(f"{name}: {med(values) * 1000:.2f} ms CPU (median of {len(values)})")


if __name__ == "__main__":
    main()
