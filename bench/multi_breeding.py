"""One generation's breeding of the multi-objective algorithms against pymoo's mating step.

Case: 100 parents of 30 real genes in [0, 1], 100 children by binary
tournament, simulated binary crossover (rate 0.9, eta 15) and polynomial
mutation (per-gene rate 1/30, eta 20), duplicates of the parents and of each
other eliminated.

brenvald's breeding is timed by the C++ program bench/multi_breeding.cpp
(built here with -DBRENVALD_BENCH=ON into build-bench/), pymoo's
`Mating.do` of an NSGA-II set up on ZDT1 (30 variables) from Python in this
process. Run with the benchmark environment (bench/requirements.txt), e.g.
.venv-bench/bin/python bench/multi_breeding.py.
"""

import sys
import time

from timing import optional, program_figures

GOAL = 30.0


def seconds_per_call(call, rounds=7, least=0.2):
    best = float("inf")
    for _ in range(rounds):
        calls, start = 0, time.perf_counter()
        while True:
            call()
            calls += 1
            elapsed = time.perf_counter() - start
            if elapsed >= least:
                break
        best = min(best, elapsed / calls)
    return best


def pymoo_times():
    from pymoo.algorithms.moo.nsga2 import NSGA2
    from pymoo.core.duplicate import DefaultDuplicateElimination
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM
    from pymoo.problems import get_problem

    problem = get_problem("zdt1", n_var=30)
    algorithm = NSGA2(pop_size=100, crossover=SBX(prob=0.9, eta=15), mutation=PM(eta=20),
                      eliminate_duplicates=True)
    algorithm.setup(problem, seed=1, verbose=False)
    algorithm.next()  # the evaluated initial population, ranked and crowded
    algorithm.next()
    pop = algorithm.pop
    mating = algorithm.mating
    offspring = mating.do(problem, pop, 100, algorithm=algorithm)
    elimination = DefaultDuplicateElimination()
    return {
        "breed": seconds_per_call(lambda: mating.do(problem, pop, 100, algorithm=algorithm)),
        "elimination": seconds_per_call(lambda: elimination.do(offspring, pop)),
    }


def main():
    ours = program_figures("multi_breeding")
    theirs = pymoo_times() if optional("pymoo") is not None else {}
    print("breeding 100 children of 30 real genes, time per call (best of 7 rounds of 0.2 s)")
    rows = [
        ("breeding, default threads", ours["breed"], theirs.get("breed")),
        ("breeding, 1 thread", ours["breed_1_thread"], theirs.get("breed")),
        ("without elimination", ours["breed_no_elimination"], None),
        ("without elimination, 1 thread", ours["breed_no_elimination_1_thread"], None),
        ("front copy of 100", ours["front_copy"], None),
        ("8 children of 100,000", ours["breed_8_of_100000"], None),
        ("9 children of 100,000", ours["breed_9_of_100000"], None),
        ("pymoo duplicate elimination", None, theirs.get("elimination")),
    ]
    print(f"{'case':<32} {'brenvald':>12} {'pymoo':>12} {'ratio':>8}")
    short = []
    for name, mine, peer in rows:
        a = f"{mine * 1e6:10.1f}us" if mine is not None else f"{'':>12}"
        b = f"{peer * 1e6:10.1f}us" if peer is not None else f"{'':>12}"
        ratio = f"{peer / mine:8.1f}" if mine is not None and peer is not None else ""
        print(f"{name:<32} {a} {b} {ratio}")
        if mine is not None and peer is not None and peer / mine < GOAL:
            short.append(name)
    if short:
        print(f"below {GOAL:g} times pymoo: {', '.join(short)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
