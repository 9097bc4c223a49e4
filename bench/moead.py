"""MOEA/D on ZDT1 and DTLZ2 (3 objectives) against pygmo's moead and pymoo's MOEAD.

Cases: ZDT1 with 30 variables and 100 weight vectors (das_dennis(2, 99)),
DTLZ2 with 3 objectives, 12 variables and 91 weight vectors (das_dennis(3,
12)); 200 generations, neighbourhoods of 20, neighbour mating 0.9, at most 2
replacements per child, seeds 1 to 5. Every side runs the built-in problem of
its own library, and every time is the whole call: setting up, the initial
population and the 200 generations.

- Differential evolution (F 0.5, CR 1, polynomial mutation eta 20 at 1/n per
  gene, Tchebycheff): brenvald's MOEA/D-DE beside pygmo's moead with the same
  parameters. Time per seed: the best of three runs.
- Simulated binary crossover (eta 20, always) and polynomial mutation (eta 20,
  1/n per gene): brenvald's MOEA/D beside pymoo's MOEAD, Tchebycheff on ZDT1
  and PBI (theta 5) on DTLZ2. brenvald: best of three per seed; pymoo: one run.

Hypervolume of each final non-dominated front at 1.1 in every objective,
every front through the same implementation (brenvald's indicator). Goals:
no slower than pygmo, at least 100 times faster than pymoo, mean hypervolume
no worse than the peer's.

Run from the repository root after `make build`, in the benchmark
environment: PYTHONPATH=build/python .venv-bench/bin/python bench/moead.py
"""

import json
import statistics
import sys
import time

import numpy as np

from timing import optional, print_short

SEEDS = range(1, 6)
GENERATIONS = 200
# name, objectives, variables, lattice divisions, our problem text
CASES = (("zdt1", 2, 30, 99, '{"type": "zdt1", "variables": 30}'),
         ("dtlz2", 3, 12, 12, '{"type": "dtlz2", "objectives": 3}'))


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


def ours(bv, name, m, n, h, problem, de, seed):
    variation = {"mutate": {"type": "polynomial", "eta": 20, "rate": 1 / n}}
    if de:
        variation["crossover"] = {"type": "differential_evolution", "f": 0.5, "cr": 1.0}
    else:
        variation["crossover"] = {"type": "simulated_binary", "eta": 20}
    algorithm = {"type": "moead", "weights": bv.das_dennis(m, h).tolist(), "neighbors": 20,
                 "neighbor_mating": 0.9, "max_replacements": 2, "seed": seed,
                 "variation": variation}
    if not de and m == 3:
        algorithm["decomposition"] = {"type": "pbi", "theta": 5}
    config = json.dumps({"genome": {"type": "real", "bounds": [[0, 1]] * n},
                         "algorithm": algorithm, "objectives": ["minimize"] * m,
                         "stop": {"generations": GENERATIONS}})
    best, front = 1e300, None
    for _ in range(3):
        start = time.perf_counter()
        r = bv.run(config, None, problem=problem)
        took = time.perf_counter() - start
        if took < best:
            best, front = took, r["front_objectives"]
    return best, front


def pygmo_run(pg, name, m, n, seed):
    prob = pg.problem(pg.zdt(prob_id=1, param=n) if name == "zdt1"
                      else pg.dtlz(prob_id=2, dim=n, fdim=m))
    size = 100 if m == 2 else 91
    best, front = 1e300, None
    for _ in range(3):
        start = time.perf_counter()
        algo = pg.algorithm(pg.moead(gen=GENERATIONS, weight_generation="grid",
                                     decomposition="tchebycheff", neighbours=20, CR=1.0, F=0.5,
                                     eta_m=20, realb=0.9, limit=2, preserve_diversity=True,
                                     seed=seed))
        pop = algo.evolve(pg.population(prob, size=size, seed=seed))
        took = time.perf_counter() - start
        if took < best:
            best, front = took, pop.get_f()
    return best, front_of(front)


def pymoo_run(name, m, n, seed):
    from pymoo.algorithms.moo.moead import MOEAD
    from pymoo.decomposition.pbi import PBI
    from pymoo.decomposition.tchebicheff import Tchebicheff
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM
    from pymoo.optimize import minimize
    from pymoo.problems import get_problem
    from pymoo.util.ref_dirs import get_reference_directions

    problem = get_problem(name, n_var=n) if m == 2 else get_problem(name, n_var=n, n_obj=m)
    ref_dirs = get_reference_directions("uniform", m, n_partitions=99 if m == 2 else 12)
    algorithm = MOEAD(ref_dirs, n_neighbors=20, prob_neighbor_mating=0.9,
                      decomposition=Tchebicheff() if m == 2 else PBI(theta=5),
                      crossover=SBX(prob=1.0, eta=20), mutation=PM(prob_var=1 / n, eta=20))
    start = time.perf_counter()
    res = minimize(problem, algorithm, ("n_gen", GENERATIONS), seed=seed, verbose=False)
    return time.perf_counter() - start, front_of(res.F)


def summary(who, times, hvs):
    print(f"  {who:18s} median {statistics.median(times):9.4f} s   "
          f"HV {statistics.mean(hvs):.5f} +- {statistics.stdev(hvs):.5f}")


def main():
    bv = optional("brenvald._brenvald")
    if bv is None:
        sys.exit("brenvald is needed (PYTHONPATH=build/python)")
    pg = optional("pygmo")
    have_pymoo = optional("pymoo") is not None
    short = []
    for name, m, n, h, problem in CASES:
        print(f"-- {name}, {m} objectives, {n} variables")
        for de in (True, False):
            runs = [ours(bv, name, m, n, h, problem, de, s) for s in SEEDS]
            t = [r[0] for r in runs]
            hv = [hypervolume(bv, f, m) for _, f in runs]
            label = "brenvald DE" if de else ("brenvald SBX, " + ("Tch" if m == 2 else "PBI"))
            summary(label, t, hv)
            if de and pg is not None:
                peer = [pygmo_run(pg, name, m, n, s) for s in SEEDS]
                pt = [r[0] for r in peer]
                phv = [hypervolume(bv, f, m) for _, f in peer]
                summary("pygmo moead", pt, phv)
                ratio = statistics.median(t) / statistics.median(pt)
                print(f"  brenvald/pygmo time {ratio:5.2f}x (goal <= 1); HV "
                      f"{statistics.mean(hv):.5f} vs {statistics.mean(phv):.5f}")
                if ratio > 1:
                    short.append(f"{name} DE time {ratio:.2f}x pygmo's")
                if statistics.mean(hv) < statistics.mean(phv):
                    short.append(f"{name} DE hypervolume below pygmo's")
            if not de and have_pymoo:
                peer = [pymoo_run(name, m, n, s) for s in SEEDS]
                pt = [r[0] for r in peer]
                phv = [hypervolume(bv, f, m) for _, f in peer]
                summary("pymoo MOEAD", pt, phv)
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
