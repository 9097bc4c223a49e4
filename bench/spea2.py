"""SPEA2 on ZDT1 and DTLZ2 (3 objectives) against pymoo's SPEA2.

Cases: ZDT1 with 30 variables and DTLZ2 with 3 objectives and 12 variables,
population 100, 200 generations, simulated binary crossover (rate 0.9,
eta 15), polynomial mutation (per-gene rate 1/n, eta 20), seeds 1 to 5.
brenvald scores natively written C++ problems beside this script
(bench/spea2.cpp, built with -DBRENVALD_BENCH=ON into build-bench/, timed
there per seed as the best of three runs); pymoo its vectorised NumPy
problems (one run per seed).

Hypervolume of each final non-dominated front at 1.1 in every objective,
every front through the same implementation (brenvald's indicator). Goals:
at least 30 times faster than pymoo, mean hypervolume no worse.

Run from the repository root after `make build`, in the benchmark
environment: PYTHONPATH=build/python .venv-bench/bin/python bench/spea2.py
"""

import statistics
import sys
import time

import numpy as np

from timing import optional, program_figures

SEEDS = range(1, 6)
GENERATIONS = 200
CASES = (("zdt1", 2, 30), ("dtlz2", 3, 12))


def hypervolume(bv, front, m):
    return bv.indicator("hypervolume", np.asarray(front, dtype=float), np.full((1, m), 1.1),
                        ["minimize"] * m)


def pymoo_runs(name, m, n):
    from pymoo.algorithms.moo.spea2 import SPEA2
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM
    from pymoo.optimize import minimize
    from pymoo.problems import get_problem

    problem = get_problem(name, n_var=n) if m == 2 else get_problem(name, n_var=n, n_obj=m)

    def once(seed):
        algorithm = SPEA2(pop_size=100, crossover=SBX(prob=0.9, eta=15),
                          mutation=PM(prob=1.0, prob_var=1 / n, eta=20),
                          eliminate_duplicates=True)
        start = time.perf_counter()
        res = minimize(problem, algorithm, ("n_gen", GENERATIONS), seed=seed, verbose=False)
        return time.perf_counter() - start, res.F

    once(1)
    return [once(s) for s in SEEDS]


def summary(name, times, hvs):
    print(f"{name:10s} median {statistics.median(times):8.4f} s   "
          f"HV {statistics.mean(hvs):.5f} +- {statistics.stdev(hvs):.5f}")


def main():
    bv = optional("brenvald")
    if bv is None:
        sys.exit("brenvald is needed (PYTHONPATH=build/python)")
    figures = program_figures("spea2")
    have_pymoo = optional("pymoo") is not None
    for name, m, n in CASES:
        print(f"-- {name}, {m} objectives")
        ours_t = [figures[f"{name}_seconds_{s}"] for s in SEEDS]
        ours_hv = [figures[f"{name}_hv_{s}"] for s in SEEDS]
        summary("brenvald", ours_t, ours_hv)
        if not have_pymoo:
            continue
        results = pymoo_runs(name, m, n)
        times = [t for t, _ in results]
        hvs = [hypervolume(bv, f, m) for _, f in results]
        summary("pymoo", times, hvs)
        ratio = statistics.median(times) / statistics.median(ours_t)
        ours, theirs = statistics.mean(ours_hv), statistics.mean(hvs)
        print(f"  pymoo/brenvald time {ratio:6.1f}x (goal >= 30x: "
              f"{'met' if ratio >= 30 else 'NOT met'}); HV {ours:.5f} vs {theirs:.5f} "
              f"(goal no worse: {'met' if ours >= theirs else 'NOT met'})")


if __name__ == "__main__":
    main()
