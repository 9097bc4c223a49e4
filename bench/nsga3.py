"""NSGA-III on DTLZ2 against pymoo's NSGA3 and pygmo's nsga3.

Cases: DTLZ2 with 3 objectives (12 variables, the 91 simplex-lattice
directions of 12 divisions, population 92, 250 generations, seeds 1 to 10)
and with 5 objectives (14 variables, 210 directions of 6 divisions,
population 212, 350 generations, seeds 1 to 5, as pymoo takes seconds a
run); generations counted after the initial population (pymoo's n_gen one
more); simulated binary crossover (rate 1.0, eta 30), polynomial mutation
(per-gene rate 1/n, eta 20). Every side scores its own library's DTLZ2:
brenvald's built-in problem through `bv.run`, pymoo's NumPy one, pygmo's C++
one. One run per seed and side, in turn (the harness of timing.py); the
median of the per-seed time ratios with their range, on one CPU and on all.

IGD against the directions scaled to unit length, DTLZ2's front at those
directions, every front through brenvald's indicator. pymoo returns one
member per direction, brenvald and pygmo their non-dominated set; IGD
measures how well the reference points are covered, so the comparison stays
fair. Goals: at most 1/20 of pymoo's time and no more than pygmo's; mean IGD
no worse than the peers', a gap below two of the peer's standard deviations
over the seeds being reported as seed noise.

Run from the repository root after `make build`, in the benchmark
environment: PYTHONPATH=build/python .venv-bench/bin/python bench/nsga3.py
"""

import timing  # first: BLAS on one thread before NumPy loads

import statistics  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

CASES = [  # objectives, divisions, population, generations, seeds
    (3, 12, 92, 250, range(1, 11)),
    (5, 6, 212, 350, range(1, 6)),
]


def lattice(m, h):
    """The simplex lattice of m objectives with h divisions."""
    out = []

    def go(prefix, left):
        if len(prefix) + 1 == m:
            out.append(prefix + [left])
            return
        for v in range(left, -1, -1):
            go(prefix + [v], left - v)

    go([], h)
    return np.array(out, dtype=float) / h


def brenvald_side(bv, m, h, pop, gens):
    directions = lattice(m, h)
    return timing.brenvald_mo_side(
        bv, lambda seed, variation: bv.Nsga3(reference_directions=directions,
                                             population_size=pop, seed=seed,
                                             variation=variation),
        m, m + 9, gens, 30, 1.0)


def pymoo_side(m, h, pop, gens):
    from pymoo.algorithms.moo.nsga3 import NSGA3
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM

    n = m + 9
    return timing.pymoo_mo_side(
        lambda: NSGA3(pop_size=pop, ref_dirs=lattice(m, h), crossover=SBX(prob=1.0, eta=30),
                      mutation=PM(prob=1.0, prob_var=1 / n, eta=20)),
        "dtlz2", m, n, gens)


def pygmo_side(pg, m, h, pop, gens):
    n = m + 9
    problem = pg.problem(pg.dtlz(prob_id=2, dim=n, fdim=m))

    def once(seed):
        start = time.perf_counter()
        algorithm = pg.algorithm(pg.nsga3(gen=gens, cr=1.0, eta_c=30, mut=1 / n, eta_mut=20,
                                          divisions=h, seed=seed))
        population = algorithm.evolve(pg.population(problem, pop, seed=seed))
        elapsed = time.perf_counter() - start
        f = population.get_f()
        return (elapsed, f[pg.fast_non_dominated_sorting(f)[0][0]],
                population.problem.get_fevals())

    return once


def main():
    timing.column()
    bv = timing.optional("brenvald")
    if bv is None:
        sys.exit("brenvald is needed (PYTHONPATH=build/python)")
    have_pymoo = timing.optional("pymoo") is not None
    pg = timing.optional("pygmo")
    short = []
    for m, h, pop, gens, seeds in CASES:
        print(f"NSGA-III, DTLZ2 with {m} objectives, population {pop}, {gens} generations; "
              "quality: IGD (lower is better)")
        sides = {"brenvald": brenvald_side(bv, m, h, pop, gens)}
        if have_pymoo:
            sides["pymoo"] = pymoo_side(m, h, pop, gens)
        if pg is not None:
            sides["pygmo"] = pygmo_side(pg, m, h, pop, gens)
        d = lattice(m, h)
        front = d / np.linalg.norm(d, axis=1, keepdims=True)

        def quality(f):
            return bv.indicator("igd", np.asarray(f, dtype=float), front, ["minimize"] * m)

        out = timing.mo_race(sides, seeds, quality)
        ours = statistics.mean(out["brenvald"][1])
        for name, goal in (("pymoo", 20.0), ("pygmo", 1.0)):
            if name not in out:
                continue
            ratio, scores = out[name]
            worse = ours - statistics.mean(scores)
            noise = 2 * statistics.stdev(scores)
            if ratio[0] < goal:
                short.append(f"{m} objectives: {ratio[0]:.1f}x {name}'s speed (goal {goal:g}x)")
            if worse > noise:
                short.append(f"{m} objectives: IGD {worse:.1e} above {name}'s")
            elif worse > 0:
                print(f"  IGD above {name}'s by {worse:.1e}, less than the seed noise {noise:.1e}")
    timing.print_short(short)


if __name__ == "__main__":
    main()
