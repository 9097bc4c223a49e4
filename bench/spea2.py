"""SPEA2 on ZDT1 and DTLZ2 (3 objectives) against pymoo's SPEA2.

Cases: ZDT1 with 30 variables and DTLZ2 with 3 objectives and 12 variables,
population 100, 200 generations, simulated binary crossover (rate 0.9,
eta 15), polynomial mutation (per-gene rate 1/n, eta 20), duplicates
eliminated, seeds 1 to 5. In one process and in turn per seed: brenvald
through `run` on its built-in problems, pymoo on its vectorised NumPy
problems, one run each, the load average printed beside the figures. The
program bench/spea2.cpp (built with -DBRENVALD_BENCH=ON into build-bench/)
adds brenvald's time through the engine alone, with problems written in C++,
the best of three runs per seed.

Hypervolume of each final non-dominated front at 1.1 in every objective,
every front through the same implementation (brenvald's indicator). Goals:
at least 30 times faster than pymoo, mean hypervolume no worse.

Run from the repository root after `make build`, in the benchmark
environment: PYTHONPATH=build/python .venv-bench/bin/python bench/spea2.py
"""

import os
import statistics
import sys
import time

import numpy as np

from timing import optional, program_figures

SEEDS = range(1, 6)
GENERATIONS = 200
CASES = (("zdt1", 2, 30), ("dtlz2", 3, 12))


def load():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


def hypervolume(bv, front, m):
    return bv.indicator("hypervolume", np.asarray(front, dtype=float), np.full((1, m), 1.1),
                        ["minimize"] * m)


def ours_once(bv, name, m, n):
    if m == 2:
        problem = bv.problems.multi.Zdt1(variables=n)
    else:
        problem = bv.problems.multi.Dtlz2(objectives=m, variables=n)
    genome = bv.Real(bounds=problem.info()["bounds"])
    variation = bv.Variation(crossover=bv.SimulatedBinaryCrossover(eta=15),
                             mutate=bv.PolynomialMutation(rate=1 / n, eta=20),
                             crossover_rate=0.9, mutation_rate=1.0, eliminate_duplicates=True)

    def once(seed):
        start = time.perf_counter()
        r = bv.run(genome=genome, algorithm=bv.Spea2(population_size=100, seed=seed,
                                                     variation=variation),
                   problem=problem, stop=bv.Stop(generations=GENERATIONS))
        return time.perf_counter() - start, r.front_objectives

    return once


def pymoo_once(name, m, n):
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

    return once


def summary(name, times, hvs):
    print(f"{name:10s} median {statistics.median(times):8.4f} s   "
          f"HV {statistics.mean(hvs):.5f} +- {statistics.stdev(hvs):.5f}")


def main():
    bv = optional("brenvald")
    if bv is None:
        sys.exit("brenvald is needed (PYTHONPATH=build/python)")
    have_pymoo = optional("pymoo") is not None
    for name, m, n in CASES:
        print(f"-- {name}, {m} objectives (load average before: {load()})")
        ours, theirs = ours_once(bv, name, m, n), pymoo_once(name, m, n) if have_pymoo else None
        ours(1)
        if theirs:
            theirs(1)
        ours_t, ours_hv, peer_t, peer_hv = [], [], [], []
        for seed in SEEDS:
            t, front = ours(seed)
            ours_t.append(t)
            ours_hv.append(hypervolume(bv, front, m))
            if theirs:
                t, front = theirs(seed)
                peer_t.append(t)
                peer_hv.append(hypervolume(bv, front, m))
        summary("brenvald", ours_t, ours_hv)
        if not theirs:
            continue
        summary("pymoo", peer_t, peer_hv)
        ratio = statistics.median(peer_t) / statistics.median(ours_t)
        ratios = sorted(p / o for p, o in zip(peer_t, ours_t))
        mine, peer = statistics.mean(ours_hv), statistics.mean(peer_hv)
        print(f"  pymoo/brenvald time {ratio:6.1f}x, per seed {ratios[0]:.1f} to {ratios[-1]:.1f} "
              f"(goal >= 30x: {'met' if ratio >= 30 else 'NOT met'}); HV {mine:.5f} vs "
              f"{peer:.5f} (goal no worse: {'met' if mine >= peer else 'NOT met'}); "
              f"load average after: {load()}")
    figures = program_figures("spea2")
    for name, _, _ in CASES:
        times = [figures[f"{name}_seconds_{s}"] for s in SEEDS]
        print(f"{name}: the engine alone with C++ problems (bench/spea2.cpp), median "
              f"{statistics.median(times):.4f} s (load average {load()})")


if __name__ == "__main__":
    main()
