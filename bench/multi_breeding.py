"""One generation's breeding of the multi-objective algorithms.

Case: 100 parents of 30 real genes in [0, 1], 100 children by binary
tournament, simulated binary crossover (rate 0.9, eta 15) and polynomial
mutation (per-gene rate 1/30, eta 20), duplicates of the parents and of each
other eliminated.

The breeding is timed by the C++ program bench/multi_breeding.cpp (built here
with -DBRENVALD_BENCH=ON into build-bench/): the library's own part, as no
Python function breeds one generation alone, so no ratio to a peer is drawn;
whole runs against peers are in bench/nsga2.py and its neighbours.
"""

import sys

from timing import cpus, load, program_figures


def main():
    ours = program_figures("multi_breeding")
    print(f"breeding 100 children of 30 real genes, time per call, {cpus()} CPU(s); {load()}")
    rows = [
        ("breeding, default threads", ours["breed"]),
        ("breeding, 1 thread", ours["breed_1_thread"]),
        ("without elimination", ours["breed_no_elimination"]),
        ("without elimination, 1 thread", ours["breed_no_elimination_1_thread"]),
        ("front copy of 100", ours["front_copy"]),
        ("8 children of 100,000", ours["breed_8_of_100000"]),
        ("9 children of 100,000", ours["breed_9_of_100000"]),
    ]
    for name, mine in rows:
        print(f"{name:<32} {mine * 1e6:10.1f}us")
    return 0


if __name__ == "__main__":
    sys.exit(main())
