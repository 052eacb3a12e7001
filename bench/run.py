#!/usr/bin/env python3
"""Runs the language benchmarks in Quarvel, Lua 5.4 and CPython, paired, and prints the ratios.

Every workload in bench/lang exists three times (NAME.qv, NAME.lua, NAME.py) with the same algorithm;
each program prints one checksum and the three must agree. The three programs of a workload run in
turn, round after round (the order rotates each round), so that a drift of the machine's speed
touches all three alike. A run's figure is the CPU time (user + system) the operating system
accounts to the finished process; the table gives the median of each and the median of the ratios
taken round by round.

Usage: bench/run.py [--runs N] [--quarvel PATH] [--lua PATH] [--python PATH] [WORKLOAD ...]
(default: 5 rounds; build/release/quarvel-run, built if missing; lua5.4; /usr/bin/python3).
The start-up row times `quarvel-run -e 1` against `lua5.4 -e ''` and `python3 -c pass`.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LANG = os.path.join(HERE, "lang")

# Workloads in table order: file name and the line of the table.
WORKLOADS = [
    ("fib", "fib(32): calls and integer arithmetic"),
    ("loop_sum", "loop/recur sum to 3e7"),
    ("closures", "making and calling 3e6 closures"),
    ("vector", "conj 1e6 integers, sum by index"),
    ("maps", "2e5 string keys: assoc, 5 lookups, update"),
    ("effects", "1e6 performs resumed by a handler"),
    ("pipeline", "range 1e6 | filter odd? | map inc | reduce +"),
    ("sort", "sort 2e5 integers, sort-by 1e5 records"),
    ("strings", "str 2e5 pieces, join, split, scan"),
    ("adt", "defdata: 3e5 shape areas, 5e4-key tree"),
    ("optics", "optics/XPath queries and updates, nested data"),
]


def timed(argv, cwd):
    """Runs argv to completion; returns (its CPU seconds, its standard output stripped)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)  # now includes the child just reaped
    if proc.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed ({proc.returncode}):\n{err.decode(errors='replace')}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, out.decode().strip()


def ensure_quarvel(path):
    if path:
        return path
    path = os.path.join(ROOT, "build", "release", "quarvel-run")
    if not os.access(path, os.X_OK):
        build = os.path.join(ROOT, "build", "release")
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "quarvel-run", "-j2"], check=True,
                       stdout=subprocess.DEVNULL)
    return path


def commands(name, quarvel, lua, python):
    if name == "startup":
        return [[quarvel, "-e", "1"], [lua, "-e", ""], [python, "-c", "pass"]]
    return [[quarvel, f"{name}.qv"], [lua, f"{name}.lua"], [python, f"{name}.py"]]


def measure(name, runs, quarvel, lua, python):
    cmds = commands(name, quarvel, lua, python)
    if name == "startup":
        runs *= 4  # a few milliseconds each
    times = [[], [], []]
    outputs = [None, None, None]
    for r in range(runs):
        order = [(r + k) % 3 for k in range(3)]
        for which in order:
            cpu, out = timed(cmds[which], LANG)
            if outputs[which] is None:
                outputs[which] = out
            elif outputs[which] != out:
                sys.exit(f"{name}: {' '.join(cmds[which])} printed {out!r}, before {outputs[which]!r}")
            times[which].append(cpu)
    if name != "startup" and not (outputs[0] == outputs[1] == outputs[2]):
        sys.exit(f"{name}: checksums differ: quarvel {outputs[0]!r}, lua {outputs[1]!r}, python {outputs[2]!r}")
    q, l, p = times
    # Paired ratios, round by round; a zero time (below the clock's resolution) pairs as equal.
    q_over_l = [a / b if b > 0 else 1.0 for a, b in zip(q, l)]
    p_over_q = [b / a if a > 0 else 1.0 for a, b in zip(q, p)]
    return {
        "q": statistics.median(q), "l": statistics.median(l), "p": statistics.median(p),
        "ql": statistics.median(q_over_l), "ql_min": min(q_over_l), "ql_max": max(q_over_l),
        "pq": statistics.median(p_over_q),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--quarvel")
    parser.add_argument("--lua", default="lua5.4")
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("workloads", nargs="*")
    args = parser.parse_args()
    quarvel = os.path.abspath(ensure_quarvel(args.quarvel))
    table = WORKLOADS + [("startup", "start-up: run the expression 1")]
    names = [n for n, _ in table]
    chosen = args.workloads or names
    for n in chosen:
        if n not in names:
            sys.exit(f"unknown workload {n}; known: {' '.join(names)}")
    print(f"CPU seconds (user + system), medians of {args.runs} paired rounds; ratio < 1 means the first is faster")
    print(f"| {'workload':<46} | {'quarvel':>8} | {'lua':>8} | {'python':>8} | {'quarvel/lua':>17} | {'python/quarvel':>14} |")
    print(f"|{'-' * 48}|{'-' * 10}|{'-' * 10}|{'-' * 10}|{'-' * 19}|{'-' * 16}|")
    for name, title in table:
        if name not in chosen:
            continue
        m = measure(name, args.runs, quarvel, args.lua, args.python)
        spread = f"{m['ql']:.2f} ({m['ql_min']:.2f}-{m['ql_max']:.2f})"
        print(f"| {title:<46} | {m['q']:8.3f} | {m['l']:8.3f} | {m['p']:8.3f} | {spread:>17} | {m['pq']:14.2f} |",
              flush=True)


if __name__ == "__main__":
    main()
