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
  parameters. Time per seed: the best of three runs.
- Simulated binary crossover (eta 20, always) and polynomial mutation (eta 20,
  1/n per gene): brenvald's MOEA/D beside pymoo's MOEAD, Tchebycheff on ZDT
  and PBI (theta 5) on DTLZ2. brenvald: best of three per seed; pymoo: one run.

Every side runs the built-in problem of its own library, and every time is the
whole call: setting up, the initial population and the generations.
Hypervolume of each final non-dominated front at 1.1 in every objective,
every front through the same implementation (brenvald's indicator); the
hypervolume of every seed is printed. Goals: no slower than pygmo, at least
100 times faster than pymoo, mean hypervolume no worse than the peer's.

Run from the repository root after `make build`, in the benchmark
environment: PYTHONPATH=build/python .venv-bench/bin/python bench/moead.py
"""

import json
import os
import statistics
import sys
import time
from dataclasses import dataclass

import numpy as np

from timing import optional, print_short

SEEDS = range(1, 6)


@dataclass
class Case:
    name: str  # pymoo's and pygmo's name of the problem
    m: int
    n: int
    h: int  # lattice divisions of the weight vectors
    generations: int
    de: bool  # run the differential-evolution variant beside pygmo
    sbx: bool  # run the simulated-binary variant beside pymoo

    @property
    def problem(self):
        if self.name.startswith("zdt"):
            return json.dumps({"type": self.name, "variables": self.n})
        return json.dumps({"type": self.name, "objectives": self.m, "variables": self.n})

    @property
    def title(self):
        return f"{self.name}, {self.m} objectives, {self.n} variables, {self.generations} generations"


CASES = (Case("zdt1", 2, 30, 99, 250, True, True),
         Case("dtlz2", 3, 12, 12, 200, True, True),
         Case("zdt2", 2, 30, 99, 250, False, True),
         Case("zdt6", 2, 10, 99, 250, False, True),
         Case("dtlz2", 5, 14, 5, 350, True, False))


def hypervolume(bv, front, m):
    front = np.asarray(front, dtype=float)
    ours = bv._brenvald if hasattr(bv, "_brenvald") else bv
    return ours.indicator("hypervolume", front, np.full((1, m), 1.1), ["minimize"] * m)


def front_of(f):
    """The non-dominated rows of f (minimisation)."""
    f = np.asarray(f, dtype=float)
    keep = [i for i in range(len(f))
            if not np.any(np.all(f <= f[i], axis=1) & np.any(f < f[i], axis=1))]
    return f[keep]


def ours(bv, case, de, seed, pbi=False, positive=False):
    """Best time of three runs and its front. `pbi`: PBI with theta 5, else Tchebycheff;
    `positive`: every zero weight lifted to 1e-4."""
    variation = {"mutate": {"type": "polynomial", "eta": 20, "rate": 1 / case.n}}
    if de:
        variation["crossover"] = {"type": "differential_evolution", "f": 0.5, "cr": 1.0}
    else:
        variation["crossover"] = {"type": "simulated_binary", "eta": 20}
    weights = bv.das_dennis(case.m, case.h)
    if positive:
        weights = np.where(weights == 0.0, 1e-4, weights)
    algorithm = {"type": "moead", "weights": weights.tolist(), "neighbors": 20,
                 "neighbor_mating": 0.9, "max_replacements": 2, "seed": seed,
                 "variation": variation}
    if pbi:
        algorithm["decomposition"] = {"type": "pbi", "theta": 5}
    config = json.dumps({"genome": {"type": "real", "bounds": [[0, 1]] * case.n},
                         "algorithm": algorithm, "objectives": ["minimize"] * case.m,
                         "stop": {"generations": case.generations}})
    best, front = 1e300, None
    for _ in range(3):
        start = time.perf_counter()
        r = bv.run(config, None, problem=case.problem)
        took = time.perf_counter() - start
        if took < best:
            best, front = took, r["front_objectives"]
    return best, front


def pygmo_run(pg, case, seed):
    prob = pg.problem(pg.zdt(prob_id=int(case.name[3:]), param=case.n)
                      if case.name.startswith("zdt")
                      else pg.dtlz(prob_id=int(case.name[4:]), dim=case.n, fdim=case.m))
    size = {2: 100, 3: 91, 5: 126}[case.m]
    best, front = 1e300, None
    for _ in range(3):
        start = time.perf_counter()
        algo = pg.algorithm(pg.moead(gen=case.generations, weight_generation="grid",
                                     decomposition="tchebycheff", neighbours=20, CR=1.0, F=0.5,
                                     eta_m=20, realb=0.9, limit=2, preserve_diversity=True,
                                     seed=seed))
        pop = algo.evolve(pg.population(prob, size=size, seed=seed))
        took = time.perf_counter() - start
        if took < best:
            best, front = took, pop.get_f()
    return best, front_of(front)


def pymoo_run(case, seed):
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
    algorithm = MOEAD(ref_dirs, n_neighbors=20, prob_neighbor_mating=0.9,
                      decomposition=Tchebicheff() if zdt else PBI(theta=5),
                      crossover=SBX(prob=1.0, eta=20), mutation=PM(prob_var=1 / case.n, eta=20))
    start = time.perf_counter()
    res = minimize(problem, algorithm, ("n_gen", case.generations), seed=seed, verbose=False)
    return time.perf_counter() - start, front_of(res.F)


def summary(who, times, hvs):
    """One line: median time, mean and spread of the hypervolume, and every seed's value."""
    seeds = " ".join(f"{v:.4f}" for v in hvs)
    print(f"  {who:30s} median {statistics.median(times):9.4f} s   "
          f"HV {statistics.mean(hvs):.5f} +- {statistics.stdev(hvs):.5f}   "
          f"[{min(hvs):.4f}-{max(hvs):.4f}]   seeds {seeds}")


def side(bv, label, runs, m):
    t = [r[0] for r in runs]
    hv = [hypervolume(bv, f, m) for _, f in runs]
    summary(label, t, hv)
    return t, hv


def main():
    bv = optional("brenvald._brenvald")
    if bv is None:
        sys.exit("brenvald is needed (PYTHONPATH=build/python)")
    pg = optional("pygmo")
    have_pymoo = optional("pymoo") is not None
    short = []
    for case in CASES:
        m, name = case.m, case.name
        print(f"-- {case.title} (load average {os.getloadavg()[0]:.1f} on "
              f"{os.cpu_count()} cores)")
        for de in (True, False):
            if not (case.de if de else case.sbx):
                continue
            decomposition = "Tch" if name.startswith("zdt") or de else "PBI"
            label = "brenvald DE, Tch" if de else f"brenvald SBX, {decomposition}"
            t, hv = side(bv, label,
                         [ours(bv, case, de, s, pbi=decomposition == "PBI") for s in SEEDS], m)
            if de and m == 5:
                side(bv, "brenvald DE, PBI", [ours(bv, case, True, s, pbi=True)
                                              for s in SEEDS], m)
                side(bv, "brenvald SBX, Tch", [ours(bv, case, False, s) for s in SEEDS], m)
            if de and m >= 3:
                side(bv, "brenvald DE, Tch, weights >= 1e-4",
                     [ours(bv, case, True, s, positive=True) for s in SEEDS], m)
            if de and pg is not None:
                pt, phv = side(bv, "pygmo moead", [pygmo_run(pg, case, s) for s in SEEDS],
                               m)
                ratio = statistics.median(t) / statistics.median(pt)
                print(f"  brenvald/pygmo time {ratio:5.2f}x (goal <= 1); HV "
                      f"{statistics.mean(hv):.5f} vs {statistics.mean(phv):.5f}")
                if ratio > 1:
                    short.append(f"{name} M={m} DE time {ratio:.2f}x pygmo's")
                if statistics.mean(hv) < statistics.mean(phv):
                    short.append(f"{name} M={m} DE hypervolume below pygmo's")
            if not de and have_pymoo:
                pt, phv = side(bv, "pymoo MOEAD", [pymoo_run(case, s) for s in SEEDS], m)
                ratio = statistics.median(pt) / statistics.median(t)
                print(f"  pymoo/brenvald time {ratio:7.1f}x (goal >= 100); HV "
                      f"{statistics.mean(hv):.5f} vs {statistics.mean(phv):.5f}")
                if ratio < 100:
                    short.append(f"{name} SBX only {ratio:.0f}x faster than pymoo")
                if statistics.mean(hv) < statistics.mean(phv):
                    short.append(f"{name} SBX hypervolume below pymoo's")
    print_short(short)


if __name__ == "__main__":
    main()
