"""Time per generation at n, 2n, 4n and 8n (population or genes) across the families, to
find costs that grow faster than the work: a ratio near 2 between neighbours is linear,
near 4 quadratic. Each figure is (t(G) - t(1)) / (G - 1) of two seeded runs, so the first
generation and the set-up are left out.

    PYTHONPATH=build/python taskset -c 0-3 python bench/large.py [case ...]
"""
import os
import sys
import time
import warnings

import numpy as np

import brenvald as bv

warnings.simplefilter("ignore")


def sphere(X):
    return np.einsum("ij,ij->i", X, X)


def two(X):
    return np.stack([np.einsum("ij,ij->i", X - 1, X - 1), np.einsum("ij,ij->i", X + 1, X + 1)],
                    axis=1)


def bits(X):
    return -(X * np.arange(1, X.shape[1] + 1)).sum(axis=1).astype(float)


def sphere_gradient(X):
    return np.einsum("ij,ij->i", X, X), 2.0 * X


def population(kind, fitness=sphere, genes=10, objectives=1, **more):
    def make(n):
        genome = (bv.Binary(length=genes) if fitness is bits
                  else bv.Real(bounds=[(-5.0, 5.0)] * genes))
        return dict(fitness=fitness, genome=genome,
                    algorithm=getattr(bv, kind)(population_size=n, seed=1, **more),
                    objectives=["minimize"] * objectives)
    return make


def genes(kind, fitness=sphere, **more):
    def make(n):
        return dict(fitness=fitness, genome=bv.Real(bounds=[(-5.0, 5.0)] * n),
                    algorithm=getattr(bv, kind)(seed=1, **more))
    return make


# name: (settings at size n, the first n, generations G, run options)
CASES = {
    "ga real": (population("Ga"), 5_000, 4, {}),
    "ga real, shuffled_tournaments=False": (population("Ga", shuffled_tournaments=False),
                                            5_000, 4, {}),
    "ga binary, duplicates, rank": (population("Ga", bits, 16, eliminate_duplicates=True,
                                               select=bv.Rank(pressure=1.5)), 5_000, 4, {}),
    "ga binary, duplicates, truncation": (
        population("Ga", bits, 16, eliminate_duplicates=True,
                   select=bv.Truncation(fraction=0.3)), 5_000, 4, {}),
    "ga real, history": (population("Ga"), 5_000, 4, {"history": True}),
    "de": (population("De"), 5_000, 4, {}),
    "pso": (population("Pso"), 5_000, 4, {}),
    "nsga2": (population("Nsga2", two, objectives=2), 2_500, 4, {}),
    "nsga3": (population("Nsga3", two, objectives=2), 1_000, 4, {}),
    "spea2": (population("Spea2", two, objectives=2), 500, 3, {}),
    "sms_emoa": (population("SmsEmoa", two, objectives=2), 500, 3, {}),
    "cmaes diagonal, genes": (genes("Cmaes", covariance="diagonal"), 10_000, 4, {}),
    "open_es, genes": (genes("OpenEs"), 10_000, 4, {}),
    "adam, genes": (genes("FirstOrder", sphere_gradient, step=bv.Adam(learning_rate=0.1)),
                    100_000, 20, {"gradient": True}),
}


def timed(settings, generations, options):
    options = dict(options)
    gradient = options.pop("gradient", False)
    fitness = settings.pop("fitness")
    kwargs = dict(settings, batch=True, stop=bv.Stop(generations=generations), **options)
    if gradient:
        kwargs["combined_gradient"] = True
    start = time.perf_counter()
    bv.run(fitness=fitness, **kwargs)
    return time.perf_counter() - start


def main(names):
    print(f"# cpus {sorted(os.sched_getaffinity(0))}, load {os.getloadavg()[0]:.1f}")
    for name in names or CASES:
        make, first, generations, options = CASES[name]
        row = []
        for n in (first, 2 * first, 4 * first, 8 * first):
            t1 = timed(make(n), 1, options)
            tg = timed(make(n), generations, options)
            row.append(max(tg - t1, 0.0) / (generations - 1))
        ratios = " ".join(f"{b / a:4.1f}" if a > 0 else "   -" for a, b in zip(row, row[1:]))
        print(f"{name:38s} n={first:>7,} " + " ".join(f"{1e3 * t:9.1f}" for t in row)
              + f" ms  ratios {ratios}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
