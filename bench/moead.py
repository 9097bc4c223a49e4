"""MOEA/D against pygmo's moead and pymoo's MOEAD.

Cases, every one with neighbourhoods of 20, neighbour mating 0.9, at most 2
replacements per child, seeds 1 to 5, weight vectors das_dennis(M, H):

- ZDT1 (30 variables) with 100 weight vectors, 250 generations, and DTLZ2 (3
  objectives, 12 variables) with 91, 200 generations: both variants below.
- ZDT2 (30 variables) and ZDT6 (10 variables) with 100 weight vectors, 250
  generations: simulated binary crossover only.
- DTLZ2 with 5 objectives and 14 variables, 126 weight vectors
  (das_dennis(5, 5)), 350 generations: differential evolution beside pygmo,
  and, to show where the hypervolume goes, brenvald's run with PBI (theta 5)
  and with simulated binary crossover.
On DTLZ2 the differential-evolution run is repeated with every zero weight
lifted to 1e-4: with Tchebycheff a zero weight leaves its objective out of
the subproblem, whose members then drift to the face where the weighted
objectives vanish, at any distance from the front.

Variants:
- Differential evolution (F 0.5, CR 1, polynomial mutation eta 20 at 1/n per
  gene, Tchebycheff): brenvald's MOEA/D-DE beside pygmo's moead with the same
  parameters.
- Simulated binary crossover (eta 20, always) and polynomial mutation (eta 20,
  1/n per gene): brenvald's MOEA/D beside pymoo's MOEAD, Tchebycheff on ZDT
  and PBI (theta 5) on DTLZ2.

Every side runs the built-in problem of its own library (brenvald's through
`bv.run`), and every time is the whole call: setting up, the initial
population and the generations (pymoo's n_gen one more, as it counts the
initial population). One run per seed and side, in turn (the harness of
timing.py); the median of the per-seed time ratios with their range, on one
CPU and on all; the cases that compare only hypervolumes (ZDT2, ZDT6, DTLZ2
with 5 objectives), whose values do not depend on the threads, run in the
one-CPU column only.
Hypervolume of each final non-dominated front at 1.1 in every objective,
every front through the same implementation (brenvald's indicator); the
hypervolume of every seed is printed. Goals: no slower than pygmo, at least
100 times faster than pymoo, mean hypervolume no worse than the peer's.

Run from the repository root after `make build`, in the benchmark
environment: PYTHONPATH=build/python .venv-bench/bin/python bench/moead.py
(MOEAD_CASES=zdt6:2,dtlz2:5 runs only the cases named problem:objectives).
"""

import timing  # first: BLAS on one thread before NumPy loads

import json  # noqa: E402
import os  # noqa: E402
import statistics  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402
from dataclasses import dataclass  # noqa: E402

import numpy as np  # noqa: E402

SEEDS = range(1, 1 + int(os.environ.get("MOEAD_SEEDS", "5")))  # pymoo takes a minute a run


@dataclass
class Case:
    name: str  # pymoo's and pygmo's name of the problem
    m: int
    n: int
    h: int  # lattice divisions of the weight vectors
    generations: int
    de: bool  # run the differential-evolution variant beside pygmo
    sbx: bool  # run the simulated-binary variant beside pymoo
    timed: bool  # a time race (both columns), else hypervolumes only (one CPU)

    @property
    def problem(self):
        if self.name.startswith("zdt"):
            return json.dumps({"type": self.name, "variables": self.n})
        return json.dumps({"type": self.name, "objectives": self.m, "variables": self.n})

    @property
    def title(self):
        return f"{self.name}, {self.m} objectives, {self.n} variables, {self.generations} generations"


CASES = (Case("zdt1", 2, 30, 99, 250, True, True, True),
         Case("dtlz2", 3, 12, 12, 200, True, True, True),
         Case("zdt2", 2, 30, 99, 250, False, True, False),
         Case("zdt6", 2, 10, 99, 250, False, True, False),
         Case("dtlz2", 5, 14, 5, 350, True, False, False))


def front_of(f):
    """The non-dominated rows of f (minimisation)."""
    f = np.asarray(f, dtype=float)
    keep = [i for i in range(len(f))
            if not np.any(np.all(f <= f[i], axis=1) & np.any(f < f[i], axis=1))]
    return f[keep]


def brenvald_side(bv, case, de, pbi=False, positive=False):
    """`pbi`: PBI with theta 5, else Tchebycheff; `positive`: every zero weight lifted to
    1e-4."""
    variation = {"mutate": {"type": "polynomial", "eta": 20, "rate": 1 / case.n}}
    if de:
        variation["crossover"] = {"type": "differential_evolution", "f": 0.5, "cr": 1.0}
    else:
        variation["crossover"] = {"type": "simulated_binary", "eta": 20}
    weights = bv.das_dennis(case.m, case.h)
    if positive:
        weights = np.where(weights == 0.0, 1e-4, weights)
    algorithm = {"type": "moead", "weights": weights.tolist(), "neighbors": 20,
                 "neighbor_mating": 0.9, "max_replacements": 2, "variation": variation}
    if pbi:
        algorithm["decomposition"] = {"type": "pbi", "theta": 5}

    def once(seed):
        config = json.dumps({"genome": {"type": "real", "bounds": [[0, 1]] * case.n},
                             "algorithm": dict(algorithm, seed=seed),
                             "objectives": ["minimize"] * case.m,
                             "stop": {"generations": case.generations}})
        start = time.perf_counter()
        r = bv.run(config, problem=case.problem)
        return time.perf_counter() - start, r.front_objectives, r.evaluations

    return once


def pygmo_side(pg, case):
    prob = pg.problem(pg.zdt(prob_id=int(case.name[3:]), param=case.n)
                      if case.name.startswith("zdt")
                      else pg.dtlz(prob_id=int(case.name[4:]), dim=case.n, fdim=case.m))
    size = {2: 100, 3: 91, 5: 126}[case.m]

    def once(seed):
        start = time.perf_counter()
        algo = pg.algorithm(pg.moead(gen=case.generations, weight_generation="grid",
                                     decomposition="tchebycheff", neighbours=20, CR=1.0, F=0.5,
                                     eta_m=20, realb=0.9, limit=2, preserve_diversity=True,
                                     seed=seed))
        pop = algo.evolve(pg.population(prob, size=size, seed=seed))
        took = time.perf_counter() - start
        return took, front_of(pop.get_f()), pop.problem.get_fevals()

    return once


def pymoo_side(case):
    from pymoo.algorithms.moo.moead import MOEAD
    from pymoo.decomposition.pbi import PBI
    from pymoo.decomposition.tchebicheff import Tchebicheff
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM
    from pymoo.optimize import minimize
    from pymoo.problems import get_problem
    from pymoo.util.ref_dirs import get_reference_directions

    zdt = case.name.startswith("zdt")
    problem = (get_problem(case.name, n_var=case.n) if zdt
               else get_problem(case.name, n_var=case.n, n_obj=case.m))
    ref_dirs = get_reference_directions("uniform", case.m, n_partitions=case.h)

    def once(seed):
        start = time.perf_counter()
        algorithm = MOEAD(ref_dirs, n_neighbors=20, prob_neighbor_mating=0.9,
                          decomposition=Tchebicheff() if zdt else PBI(theta=5),
                          crossover=SBX(prob=1.0, eta=20),
                          mutation=PM(prob_var=1 / case.n, eta=20))
        res = minimize(problem, algorithm, ("n_gen", timing.pymoo_generations(case.generations)),
                       seed=seed, verbose=False)
        return time.perf_counter() - start, front_of(res.F), res.algorithm.evaluator.n_eval

    return once


def main():
    column = timing.column()
    bv = timing.optional("brenvald")
    if bv is None:
        sys.exit("brenvald is needed (PYTHONPATH=build/python)")
    pg = timing.optional("pygmo")
    have_pymoo = timing.optional("pymoo") is not None
    short = []
    wanted = os.environ.get("MOEAD_CASES")
    for case in CASES:
        if not case.timed and column != "one":
            continue
        if wanted and f"{case.name}:{case.m}" not in wanted.split(","):
            continue
        m, name = case.m, case.name
        quality = timing.hypervolume_of(bv, m)
        print(f"-- {case.title}; quality: hypervolume at 1.1", flush=True)
        if case.de:
            sides = {"brenvald DE, Tch": brenvald_side(bv, case, True)}
            if pg is not None:
                sides["pygmo moead"] = pygmo_side(pg, case)
            out = timing.mo_race(sides, SEEDS, quality, ours="brenvald DE, Tch", each=True)
            if pg is not None:
                ratio, phv = out["pygmo moead"]
                hv = out["brenvald DE, Tch"][1]
                if case.timed and ratio[0] < 1:
                    short.append(f"{name} M={m} DE at {ratio[0]:.2f}x pygmo's speed")
                if statistics.mean(hv) < statistics.mean(phv):
                    short.append(f"{name} M={m} DE hypervolume below pygmo's")
            extra = {}
            if m == 5:
                extra["brenvald DE, PBI"] = brenvald_side(bv, case, True, pbi=True)
                extra["brenvald SBX, Tch"] = brenvald_side(bv, case, False)
            if m >= 3:
                extra["brenvald DE, Tch, weights >= 1e-4"] = brenvald_side(bv, case, True,
                                                                             positive=True)
            for label, once in extra.items():
                timing.mo_race({label: once}, SEEDS, quality, ours=label, each=True)
        if case.sbx:
            label = f"brenvald SBX, {'Tch' if name.startswith('zdt') else 'PBI'}"
            sides = {label: brenvald_side(bv, case, False, pbi=not name.startswith("zdt"))}
            if have_pymoo:
                sides["pymoo MOEAD"] = pymoo_side(case)
            out = timing.mo_race(sides, SEEDS, quality, ours=label, each=True)
            if have_pymoo:
                ratio, phv = out["pymoo MOEAD"]
                if case.timed and ratio[0] < 100:
                    short.append(f"{name} SBX only {ratio[0]:.0f}x faster than pymoo")
                if statistics.mean(out[label][1]) < statistics.mean(phv):
                    short.append(f"{name} SBX hypervolume below pymoo's")
    timing.print_short(short)


if __name__ == "__main__":
    main()
