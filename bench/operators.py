"""Selection and variation operators, in operations per second.

Cases (one operation each):
  tournament      tournament of 3 picking 1,000 parents from 1,000 individuals
  sbx             simulated binary crossover of two 100-gene parents, eta 20, bounds [0, 1]
  polynomial_p    polynomial mutation of a 100-gene genome, eta 20, per-gene rate p
  order           order crossover of two permutations of 1,000

The operators are timed by the C++ program bench/operators_bench.cpp (built
here with -DBRENVALD_BENCH=ON into build-bench/), each operating in place on
the same genomes over and over. No Python function calls one operator alone,
so these are the library's own parts and no ratio to a peer is drawn; the
operators' share of a whole run against peers is in bench/ga_run.py.
"""

import sys

from timing import cpus, load, program_figures


def main():
    ours = program_figures("operators_bench")
    print(f"operators, operations per second, {cpus()} CPU(s); {load()}")
    for name in ["tournament", "sbx", "polynomial_0.01", "polynomial_1", "order"]:
        print(f"{name:<16} {ours[name]:>14.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
