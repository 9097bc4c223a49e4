"""NSGA-III on DTLZ2 against pymoo's NSGA3 and pygmo's nsga3.

Cases: DTLZ2 with 3 objectives (12 variables, the 91 simplex-lattice
directions of 12 divisions, population 92, 250 generations) and with 5
objectives (14 variables, 210 directions of 6 divisions, population 212, 350
generations); simulated binary crossover (rate 1.0, eta 30), polynomial
mutation (per-gene rate 1/n, eta 20); seeds 1 to 10. Every algorithm scores
the problem natively: brenvald with the library's DTLZ2 in a C++ program
beside this script (bench/nsga3.cpp, built with -DBRENVALD_BENCH=ON into
build-bench/, timed per seed as the best of three runs), pymoo with its NumPy
DTLZ2 (one run per seed), pygmo with its C++ DTLZ2 (best of three per seed).

IGD against the directions scaled to unit length, DTLZ2's front at those
directions, every front through the same implementation (brenvald's
indicator). pymoo returns one member per direction, brenvald and pygmo their
non-dominated set; IGD measures how well the reference points are covered, so
the comparison stays fair. Goals: at most 1/20 of pymoo's time and no more
than pygmo's; mean IGD no worse than the peers' (pymoo measured 1.4e-3 and
4.5e-3), a gap below two of the peer's standard deviations over the seeds
being reported as seed noise.

Run from the repository root after `make build`, in the benchmark
environment: PYTHONPATH=build/python .venv-bench/bin/python bench/nsga3.py
"""

import statistics
import sys
import time

import numpy as np

from timing import optional, print_short, program_figures

SEEDS = range(1, 11)
CASES = [  # objectives, divisions, population, generations
    (3, 12, 92, 250),
    (5, 6, 212, 350),
]


def lattice(m, h):
    """The simplex lattice of m objectives with h divisions, in the order bench/nsga3.cpp uses."""
    out = []

    def go(prefix, left):
        if len(prefix) + 1 == m:
            out.append(prefix + [left])
            return
        for v in range(left, -1, -1):
            go(prefix + [v], left - v)

    go([], h)
    return np.array(out, dtype=float) / h


def true_front(m, h):
    d = lattice(m, h)
    return d / np.linalg.norm(d, axis=1, keepdims=True)


def igd(bv, m, h, front):
    return bv.indicator("igd", np.asarray(front, dtype=float), true_front(m, h),
                        ["minimize"] * m)


def pymoo_runs(m, h, pop, gens):
    from pymoo.algorithms.moo.nsga3 import NSGA3
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM
    from pymoo.optimize import minimize
    from pymoo.problems import get_problem

    n = m + 9
    problem = get_problem("dtlz2", n_var=n, n_obj=m)

    def once(seed):
        algorithm = NSGA3(pop_size=pop, ref_dirs=lattice(m, h),
                          crossover=SBX(prob=1.0, eta=30),
                          mutation=PM(prob=1.0, prob_var=1 / n, eta=20))
        start = time.perf_counter()
        res = minimize(problem, algorithm, ("n_gen", gens), seed=seed, verbose=False)
        return time.perf_counter() - start, res.F

    once(1)
    return [once(s) for s in SEEDS]


def pygmo_runs(m, h, pop, gens):
    import pygmo as pg

    n = m + 9
    problem = pg.problem(pg.dtlz(prob_id=2, dim=n, fdim=m))

    def once(seed):
        start = time.perf_counter()
        algorithm = pg.algorithm(pg.nsga3(gen=gens, cr=1.0, eta_c=30, mut=1 / n, eta_mut=20,
                                          divisions=h, seed=seed))
        population = algorithm.evolve(pg.population(problem, pop, seed=seed))
        elapsed = time.perf_counter() - start
        f = population.get_f()
        return elapsed, f[pg.fast_non_dominated_sorting(f)[0][0]]

    once(1)
    return [min((once(s) for _ in range(3)), key=lambda r: r[0]) for s in SEEDS]


def summary(name, times, igds):
    print(f"  {name:10s} median {statistics.median(times):8.4f} s   "
          f"IGD {statistics.mean(igds):.3e} +- {statistics.stdev(igds):.1e}")


def main():
    bv = optional("brenvald")
    if bv is None:
        sys.exit("brenvald is needed (PYTHONPATH=build/python)")
    figures = program_figures("nsga3")
    short = []
    for m, h, pop, gens in CASES:
        print(f"DTLZ2, {m} objectives, population {pop}, {gens} generations")
        ours_t = [figures[f"m{m}_seconds_{s}"] for s in SEEDS]
        ours_igd = [figures[f"m{m}_igd_{s}"] for s in SEEDS]
        summary("brenvald", ours_t, ours_igd)
        ours = statistics.median(ours_t)
        for name, runs, goal in (("pymoo", pymoo_runs, 20.0), ("pygmo", pygmo_runs, 1.0)):
            if optional(name) is None:
                continue
            results = runs(m, h, pop, gens)
            times = [t for t, _ in results]
            igds = [igd(bv, m, h, f) for _, f in results]
            summary(name, times, igds)
            ratio = statistics.median(times) / ours
            worse = statistics.mean(ours_igd) - statistics.mean(igds)
            # Seed noise: a mean within two of the peer's standard deviations counts as equal.
            noise = 2 * statistics.stdev(igds)
            print(f"    {name}/brenvald time {ratio:6.1f}x (goal >= {goal:g}x); "
                  f"IGD brenvald - {name} {worse:+.2e} (goal <= 0, seed noise {noise:.1e})")
            if ratio < goal:
                short.append(f"{m} objectives: {ratio:.1f}x {name}'s speed")
            if worse > noise:
                short.append(f"{m} objectives: IGD {worse:.1e} above {name}'s")
            elif worse > 0:
                print(f"    IGD above {name}'s by less than the seed noise")
    print_short(short)


if __name__ == "__main__":
    main()
