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

import os
import random
import subprocess
import sys
import time

from deap import base, creator, tools

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
GOAL = 20.0
# Every gene mutating spends its time in four elementary functions per gene,
# which must give the same bits everywhere: a lower goal there, and for the
# crossover that takes eight per gene.
GOALS = {"polynomial_1": 8.0, "sbx": 25.0}


def quietly(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stdout + done.stderr)
        raise SystemExit(f"failed: {' '.join(command)}")


def build_and_run():
    if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
        quietly(["cmake", "-S", ROOT, "-B", BUILD, "-DBRENVALD_BENCH=ON", "-DBRENVALD_PYTHON=OFF",
                 "-DBRENVALD_TESTS=OFF", "-DCMAKE_BUILD_TYPE=Release"])
    quietly(["cmake", "--build", BUILD, "--target", "operators_bench"])
    out = subprocess.run([os.path.join(BUILD, "operators_bench")], check=True,
                         capture_output=True, text=True).stdout
    return {name: float(value) for name, value in (line.split() for line in out.splitlines())}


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
    ours = build_and_run()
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
