"""NSGA-II on ZDT1 against pymoo's NSGA2 and pygmo's nsga2.

Case: ZDT1 with 30 variables, population 100, 250 generations, simulated
binary crossover (rate 0.9, eta 15), polynomial mutation (per-gene rate 1/30,
eta 20), seeds 1 to 10. Every algorithm scores the problem natively: brenvald
with a ZDT1 written in C++ beside this script (bench/nsga2.cpp, built with
-DBRENVALD_BENCH=ON into build-bench/, timed there per seed as the best of
three runs), pymoo with its vectorised NumPy ZDT1 (one run per seed), pygmo
with its C++ ZDT1 (best of three per seed).

Hypervolume at (1.1, 1.1) of each final non-dominated front, every front
through the same implementation (brenvald's indicator; the C++ program calls
the function behind bv.indicator). Goals: at least 20 times faster than
pymoo and at least as fast as pygmo, mean hypervolume within 0.002 of both.

Run from the repository root after `make build`, in the benchmark
environment: PYTHONPATH=build/python .venv-bench/bin/python bench/nsga2.py
"""

import statistics
import sys
import time

import numpy as np

from timing import optional, program_figures

SEEDS = range(1, 11)
GENERATIONS = 250
REFERENCE = np.array([[1.1, 1.1]])


def hypervolume(bv, front):
    return bv.indicator("hypervolume", np.asarray(front, dtype=float), REFERENCE,
                        ["minimize", "minimize"])


def pymoo_runs(bv):
    from pymoo.algorithms.moo.nsga2 import NSGA2
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM
    from pymoo.optimize import minimize
    from pymoo.problems import get_problem

    problem = get_problem("zdt1", n_var=30)

    def once(seed):
        algorithm = NSGA2(pop_size=100, crossover=SBX(prob=0.9, eta=15),
                          mutation=PM(prob=1.0, prob_var=1 / 30, eta=20),
                          eliminate_duplicates=True)
        start = time.perf_counter()
        res = minimize(problem, algorithm, ("n_gen", GENERATIONS), seed=seed, verbose=False)
        return time.perf_counter() - start, res.F

    once(1)
    return [once(s) for s in SEEDS]


def pygmo_runs(bv):
    import pygmo as pg

    problem = pg.problem(pg.zdt(1, 30))

    def once(seed):
        start = time.perf_counter()
        algorithm = pg.algorithm(pg.nsga2(gen=GENERATIONS, cr=0.9, eta_c=15, m=1 / 30,
                                          eta_m=20, seed=seed))
        pop = algorithm.evolve(pg.population(problem, 100, seed=seed))
        elapsed = time.perf_counter() - start
        f = pop.get_f()
        return elapsed, f[pg.non_dominated_front_2d(f)]

    once(1)
    return [min((once(s) for _ in range(3)), key=lambda r: r[0]) for s in SEEDS]


def summary(name, times, hvs):
    print(f"{name:10s} median {statistics.median(times):8.4f} s   "
          f"HV {statistics.mean(hvs):.5f} +- {statistics.stdev(hvs):.5f}")


def main():
    bv = optional("brenvald")
    if bv is None:
        sys.exit("brenvald is needed (PYTHONPATH=build/python)")
    figures = program_figures("nsga2")
    ours_t = [figures[f"seconds_{s}"] for s in SEEDS]
    ours_hv = [figures[f"hv_{s}"] for s in SEEDS]
    summary("brenvald", ours_t, ours_hv)
    ours = statistics.median(ours_t)
    for name, runs, goal in (("pymoo", pymoo_runs, 20.0), ("pygmo", pygmo_runs, 1.0)):
        if optional(name) is None:
            continue
        results = runs(bv)
        times = [t for t, _ in results]
        hvs = [hypervolume(bv, f) for _, f in results]
        summary(name, times, hvs)
        ratio = statistics.median(times) / ours
        gap = abs(statistics.mean(hvs) - statistics.mean(ours_hv))
        print(f"  {name}/brenvald time {ratio:6.1f}x (goal >= {goal:g}x: "
              f"{'met' if ratio >= goal else 'NOT met'}); HV gap {gap:.5f} "
              f"(goal <= 0.002: {'met' if gap <= 0.002 else 'NOT met'})")


if __name__ == "__main__":
    main()
