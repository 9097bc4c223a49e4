"""Selection and variation operators against DEAP's, in operations per second.

Cases (one operation each):
  tournament      tournament of 3 picking 1,000 parents from 1,000 individuals
  sbx             simulated binary crossover of two 100-gene parents, eta 20, bounds [0, 1]
  polynomial_p    polynomial mutation of a 100-gene genome, eta 20, per-gene rate p
  order           order crossover of two permutations of 1,000

brenvald's operators are timed by the C++ program bench/operators_bench.cpp
(built here with -DBRENVALD_BENCH=ON into build-bench/), DEAP's from Python in
this process; both operate in place on the same genomes over and over. Run with
a Python that has DEAP (bench/requirements.txt), e.g. /work/benchvenv/bin/python.
"""

import random
import sys
import time

from deap import base, creator, tools

from timing import program_figures

GOAL = 20.0
# Every gene mutating spends its time in four elementary functions per gene,
# which must give the same bits everywhere: a lower goal there, and for the
# crossover that takes eight per gene.
GOALS = {"polynomial_1": 8.0, "sbx": 25.0}


def rate(call, rounds=5, least=0.2):
    best = 0.0
    for _ in range(rounds):
        calls, start = 0, time.perf_counter()
        while True:
            for _ in range(16):
                call()
            calls += 16
            elapsed = time.perf_counter() - start
            if elapsed >= least:
                break
        best = max(best, calls / elapsed)
    return best


def deap_rates():
    random.seed(1)
    creator.create("FitnessMin", base.Fitness, weights=(-1.0,))
    creator.create("Individual", list, fitness=creator.FitnessMin)

    population = []
    for _ in range(1000):
        ind = creator.Individual([0.0] * 10)
        ind.fitness.values = (random.random(),)
        population.append(ind)

    a = creator.Individual(random.random() for _ in range(100))
    b = creator.Individual(random.random() for _ in range(100))
    g = creator.Individual(random.random() for _ in range(100))
    p = creator.Individual(random.sample(range(1000), 1000))
    q = creator.Individual(random.sample(range(1000), 1000))

    return {
        "tournament": rate(lambda: tools.selTournament(population, 1000, 3)),
        "sbx": rate(lambda: tools.cxSimulatedBinaryBounded(a, b, 20.0, 0.0, 1.0)),
        "polynomial_0.01": rate(lambda: tools.mutPolynomialBounded(g, 20.0, 0.0, 1.0, 0.01)),
        "polynomial_1": rate(lambda: tools.mutPolynomialBounded(g, 20.0, 0.0, 1.0, 1.0)),
        "order": rate(lambda: tools.cxOrdered(p, q)),
    }


def main():
    ours = program_figures("operators_bench")
    theirs = deap_rates()
    print("operators vs DEAP, operations per second (best of 5 rounds of 0.2 s)")
    print(f"{'case':<16} {'brenvald':>14} {'DEAP':>12} {'ratio':>9}")
    short = []
    for name, value in theirs.items():
        ratio = ours[name] / value
        print(f"{name:<16} {ours[name]:>14.0f} {value:>12.0f} {ratio:>9.1f}")
        if ratio < GOALS.get(name, GOAL):
            short.append(f"{name} (goal {GOALS.get(name, GOAL):g})")
    if short:
        print(f"below the goal: {', '.join(short)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
