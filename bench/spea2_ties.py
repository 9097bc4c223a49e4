"""SPEA2's archive truncation when many members share their objective vectors.

Cases, on a Binary(20) genome with the objectives (ones, 20 - ones), so at most
21 distinct objective vectors, all of them non-dominated:
- "few vectors": population 400, 5 generations, seed 1, default variation;
  Nsga2 beside it as the yardstick, and pymoo's SPEA2 (binary sampling,
  two-point crossover, bit-flip mutation, duplicates kept) when present;
- "identical starts": population 2000 started from 2000 copies of one genome,
  duplicates kept (eliminate_duplicates=False), 1 generation.
Each figure is one run, after one warm-up of the small case.

`--digest` prints instead a SHA-256 of the final populations (genomes and
objectives) of seeded runs of these loads at smaller sizes, so a change to the
truncation can be checked for the same bits against an earlier build.

Run from the repository root after `make build`, in the benchmark environment:
PYTHONPATH=build/python taskset -c 2 .venv-bench/bin/python bench/spea2_ties.py
"""

import timing  # first: BLAS on one thread before NumPy loads

import hashlib  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

LENGTH = 20


def ones(x):
    s = float(np.sum(x))
    return [s, LENGTH - s]


def brenvald_run(bv, algorithm, generations):
    start = time.perf_counter()
    r = bv.run(genome=bv.Binary(length=LENGTH), algorithm=algorithm,
               objectives=["minimize", "minimize"], fitness=ones,
               stop=bv.Stop(generations=generations))
    return time.perf_counter() - start, r


def kept(bv):
    return bv.Variation(eliminate_duplicates=False)


def loads(bv, scale):
    """(name, algorithm, generations) of the two loads, population sizes times scale."""
    few = int(400 * scale)
    same = int(2000 * scale)
    return (
        ("few vectors", lambda seed: bv.Spea2(population_size=few, seed=seed), 5),
        ("few vectors, duplicates kept",
         lambda seed: bv.Spea2(population_size=few, seed=seed, variation=kept(bv)), 5),
        ("identical starts",
         lambda seed: bv.Spea2(population_size=same, seed=seed, variation=kept(bv),
                               initial_genomes=[[0] * LENGTH] * same), 1),
        ("two groups of identical starts",
         lambda seed: bv.Spea2(population_size=same, seed=seed, variation=kept(bv),
                               initial_genomes=[[0] * LENGTH] * (same // 2)
                               + [[1] * LENGTH] * (same - same // 2)), 2),
    )


def digest(bv):
    h = hashlib.sha256()
    for name, algorithm, generations in loads(bv, 0.25):
        for seed in (1, 2, 3):
            _, r = brenvald_run(bv, algorithm(seed), generations)
            h.update(np.asarray(r.population.genomes, dtype=np.int64).tobytes())
            h.update(np.asarray(r.population.objectives, dtype=np.float64).tobytes())
    return h.hexdigest()


def pymoo_few(population, generations):
    from pymoo.algorithms.moo.spea2 import SPEA2
    from pymoo.core.problem import Problem
    from pymoo.operators.crossover.pntx import TwoPointCrossover
    from pymoo.operators.mutation.bitflip import BitflipMutation
    from pymoo.operators.sampling.rnd import BinaryRandomSampling
    from pymoo.optimize import minimize

    class Ones(Problem):
        def __init__(self):
            super().__init__(n_var=LENGTH, n_obj=2, xl=0, xu=1, vtype=bool)

        def _evaluate(self, x, out, *args, **kwargs):
            s = x.sum(axis=1).astype(float)
            out["F"] = np.column_stack([s, LENGTH - s])

    algorithm = SPEA2(pop_size=population, sampling=BinaryRandomSampling(),
                      crossover=TwoPointCrossover(), mutation=BitflipMutation(),
                      eliminate_duplicates=False)
    start = time.perf_counter()
    minimize(Ones(), algorithm, ("n_gen", generations + 1), seed=1, verbose=False)
    return time.perf_counter() - start


def main():
    bv = timing.optional("brenvald")
    if bv is None:
        sys.exit("brenvald is needed (PYTHONPATH=build/python)")
    if "--digest" in sys.argv:
        print(digest(bv))
        return
    timing.column(("one",))
    brenvald_run(bv, bv.Spea2(population_size=40, seed=1), 2)
    for name, algorithm, generations in loads(bv, 1.0):
        seconds, _ = brenvald_run(bv, algorithm(1), generations)
        print(f"SPEA2, {name}, {generations} generation(s): {seconds:.3f} s")
    seconds, _ = brenvald_run(bv, bv.Nsga2(population_size=400, seed=1), 5)
    print(f"NSGA-II, few vectors, 5 generations: {seconds:.3f} s")
    if timing.optional("pymoo") is not None:
        print(f"pymoo SPEA2, few vectors, duplicates kept, 5 generations: "
              f"{pymoo_few(400, 5):.3f} s")


if __name__ == "__main__":
    main()
