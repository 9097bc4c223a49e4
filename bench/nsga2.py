"""NSGA-II on ZDT1 against pymoo's NSGA2 and pygmo's nsga2.

Case: ZDT1 with 30 variables, population 100, 250 generations after the
initial population (pymoo's n_gen 251, which counts the initial population),
simulated binary crossover (rate 0.9, eta 15), polynomial mutation (per-gene
rate 1/30, eta 20), seeds 1 to 10. Every side scores its own library's ZDT1:
brenvald's built-in problem through `bv.run`, pymoo's vectorised NumPy ZDT1,
pygmo's C++ one. One run per seed and side, in turn in one process (the
harness of timing.py); the figure is the median of the per-seed time ratios
with their range, in two columns: the process on one CPU, and on all of them
(pymoo and pygmo run a single evolution on one thread either way).

Hypervolume at (1.1, 1.1) of each final non-dominated front, every front
through brenvald's indicator. Goals: at least 20 times faster than pymoo and
at least as fast as pygmo, mean hypervolume within 0.002 of both.

Run from the repository root after `make build`, in the benchmark
environment: PYTHONPATH=build/python .venv-bench/bin/python bench/nsga2.py
"""

import timing  # first: BLAS on one thread before NumPy loads

import sys  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

SEEDS = range(1, 11)
GENERATIONS = 250
N = 30


def brenvald_side(bv):
    return timing.brenvald_mo_side(
        bv, lambda seed, variation: bv.Nsga2(population_size=100, seed=seed,
                                             variation=variation),
        2, N, GENERATIONS, 15, 0.9)


def pymoo_side():
    from pymoo.algorithms.moo.nsga2 import NSGA2
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM

    return timing.pymoo_mo_side(
        lambda: NSGA2(pop_size=100, crossover=SBX(prob=0.9, eta=15),
                      mutation=PM(prob=1.0, prob_var=1 / N, eta=20), eliminate_duplicates=True),
        "zdt1", 2, N, GENERATIONS)


def pygmo_side(pg):
    problem = pg.problem(pg.zdt(1, N))

    def once(seed):
        start = time.perf_counter()
        algorithm = pg.algorithm(pg.nsga2(gen=GENERATIONS, cr=0.9, eta_c=15, m=1 / N,
                                          eta_m=20, seed=seed))
        pop = algorithm.evolve(pg.population(problem, 100, seed=seed))
        elapsed = time.perf_counter() - start
        f = pop.get_f()
        return elapsed, f[pg.non_dominated_front_2d(f)], pop.problem.get_fevals()

    return once


def main():
    timing.column()
    bv = timing.optional("brenvald")
    if bv is None:
        sys.exit("brenvald is needed (PYTHONPATH=build/python)")
    sides = {"brenvald": brenvald_side(bv)}
    if timing.optional("pymoo") is not None:
        sides["pymoo"] = pymoo_side()
    pg = timing.optional("pygmo")
    if pg is not None:
        sides["pygmo"] = pygmo_side(pg)
    print(f"NSGA-II, ZDT1 (30 variables), population 100, {GENERATIONS} generations; "
          "quality: hypervolume at (1.1, 1.1)")
    out = timing.mo_race(sides, SEEDS, timing.hypervolume_of(bv, 2))
    ours = np.mean(out["brenvald"][1])
    short = []
    for name, goal in (("pymoo", 20.0), ("pygmo", 1.0)):
        if name not in out:
            continue
        ratio, scores = out[name]
        if ratio[0] < goal:
            short.append(f"{ratio[0]:.1f}x {name}'s speed (goal {goal:g}x)")
        if abs(np.mean(scores) - ours) > 0.002:
            short.append(f"hypervolume {ours:.5f} against {name}'s {np.mean(scores):.5f}")
    timing.print_short(short)


if __name__ == "__main__":
    main()
