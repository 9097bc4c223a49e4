"""SPEA2 on ZDT1 and DTLZ2 (3 objectives) against pymoo's SPEA2.

Cases: ZDT1 with 30 variables and DTLZ2 with 3 objectives and 12 variables,
population 100, 200 generations after the initial population (pymoo's n_gen
201), simulated binary crossover (rate 0.9, eta 15), polynomial mutation
(per-gene rate 1/n, eta 20), duplicates eliminated, seeds 1 to 5. brenvald
through `bv.run` on its built-in problems, pymoo on its vectorised NumPy
problems; one run per seed and side, in turn (the harness of timing.py); the
median of the per-seed time ratios with their range, on one CPU and on all.

Hypervolume of each final non-dominated front at 1.1 in every objective,
every front through brenvald's indicator. Goals: at least 30 times faster
than pymoo, mean hypervolume no worse.

Run from the repository root after `make build`, in the benchmark
environment: PYTHONPATH=build/python .venv-bench/bin/python bench/spea2.py
"""

import timing  # first: BLAS on one thread before NumPy loads

import sys  # noqa: E402

import numpy as np  # noqa: E402

SEEDS = range(1, 6)
GENERATIONS = 200
CASES = (("zdt1", 2, 30), ("dtlz2", 3, 12))


def brenvald_side(bv, m, n):
    return timing.brenvald_mo_side(
        bv, lambda seed, variation: bv.Spea2(population_size=100, seed=seed,
                                             variation=variation),
        m, n, GENERATIONS, 15, 0.9)


def pymoo_side(name, m, n):
    from pymoo.algorithms.moo.spea2 import SPEA2
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM

    return timing.pymoo_mo_side(
        lambda: SPEA2(pop_size=100, crossover=SBX(prob=0.9, eta=15),
                      mutation=PM(prob=1.0, prob_var=1 / n, eta=20), eliminate_duplicates=True),
        name, m, n, GENERATIONS)


def main():
    timing.column()
    bv = timing.optional("brenvald")
    if bv is None:
        sys.exit("brenvald is needed (PYTHONPATH=build/python)")
    have_pymoo = timing.optional("pymoo") is not None
    short = []
    for name, m, n in CASES:
        print(f"SPEA2, {name} ({m} objectives, {n} variables), population 100, "
              f"{GENERATIONS} generations; quality: hypervolume at 1.1")
        sides = {"brenvald": brenvald_side(bv, m, n)}
        if have_pymoo:
            sides["pymoo"] = pymoo_side(name, m, n)
        out = timing.mo_race(sides, SEEDS, timing.hypervolume_of(bv, m))
        if "pymoo" in out:
            ratio, scores = out["pymoo"]
            if ratio[0] < 30:
                short.append(f"{name}: {ratio[0]:.1f}x pymoo's speed (goal 30x)")
            if np.mean(out["brenvald"][1]) < np.mean(scores):
                short.append(f"{name}: hypervolume below pymoo's")
    timing.print_short(short)


if __name__ == "__main__":
    main()
