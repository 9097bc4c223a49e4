"""Two builds of the package against each other on the same CPUs, case by case.

A served process of each build (bench/threads.py's --serve child, which runs the
case once through `bv.run` with parallel=True to warm its pool, then once per
request) is pinned to the same CPUs; the two take turns, a run each, PAIRS times
(default 16), the first side changing from pair to pair. The figure is the median
of the pairs' ratios A/B (above 1, B is faster), with each side's median time; a
one-CPU set moves both sides onto that CPU. Every run's front is hashed: the two
builds must give the same bits.

BUILD_A and BUILD_B name each build's python directory (default: B is
build/python); CPUS_LIST is a space-separated list of taskset sets (default "8
8-11"). Run from the repository root:

BUILD_A=/path/to/a/python PYTHONPATH= python bench/builds_paired.py nsga2-1000 moead-1000
"""

import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from threads import Served, cpu_list  # noqa: E402

PAIRS = int(os.environ.get("PAIRS", "16"))
CPUS_LIST = os.environ.get("CPUS_LIST", "8 8-11").split()
BUILDS = {"A": os.environ.get("BUILD_A", ""), "B": os.environ.get("BUILD_B", "build/python")}


def paired(name, cpus):
    first = cpu_list(cpus)[0]
    sides = {k: Served(name, cpus, b) for k, b in BUILDS.items()}
    times = {"A": [], "B": []}
    digests = set()
    try:
        for r in range(PAIRS):
            for k in ("A", "B") if r % 2 == 0 else ("B", "A"):
                t, d, _, _ = sides[k].run(first)
                times[k].append(t)
                digests.add(d)
    finally:
        for s in sides.values():
            s.close()
    ratio = statistics.median(a / b for a, b in zip(times["A"], times["B"]))
    same = "same bits" if len(digests) == 1 else "BITS DIFFER"
    print(f"{name} on {cpus}: A {statistics.median(times['A']) * 1e3:.1f} ms, "
          f"B {statistics.median(times['B']) * 1e3:.1f} ms, A/B median of pairs {ratio:.3f}, "
          f"load {os.getloadavg()[0]:.1f}, {same}   ({PAIRS} pairs)", flush=True)


def main(names):
    if not BUILDS["A"]:
        sys.exit("BUILD_A names the first build's python directory")
    for name in names:
        for cpus in CPUS_LIST:
            paired(name, cpus)


if __name__ == "__main__":
    main(sys.argv[1:] or ["nsga2-1000"])
