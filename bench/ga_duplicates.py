"""A GA generation's time with duplicate children bred again, at populations of 6,250 to
50,000: each child equal to a member or an earlier child draws two new parents, so what a
pick costs beyond its draws multiplies with the number of duplicates. A ratio of about 2
between neighbouring sizes is linear; about 4 is quadratic.

    PYTHONPATH=build/python taskset -c 0-3 python bench/ga_duplicates.py
"""
import os
import time
import warnings

import numpy as np

import brenvald as bv

warnings.simplefilter("ignore")


def sphere(X):
    return np.einsum("ij,ij->i", X, X)


def weighted_bits(X):
    return -(X * np.arange(1, X.shape[1] + 1)).sum(axis=1).astype(float)


REAL = bv.Real(bounds=[(-5, 5)] * 10)
BITS = bv.Binary(length=48)
CASES = {
    "real, package defaults (shuffled tournaments)": (REAL, sphere, {}),
    "real, shuffled_tournaments=False": (REAL, sphere, {"shuffled_tournaments": False}),
    "binary, rank": (BITS, weighted_bits, {"select": bv.Rank(pressure=1.5)}),
    "binary, truncation": (BITS, weighted_bits, {"select": bv.Truncation(fraction=0.2)}),
    "binary, roulette": (BITS, weighted_bits, {"select": bv.Roulette()}),
    "binary, double tournament": (BITS, weighted_bits, {
        "select": bv.DoubleTournament(fitness_size=3, parsimony=1.4, size_first=False)}),
}
SIZES = (6_250, 12_500, 25_000, 50_000)


def seconds(genome, fitness, more, n, generations):
    start = time.perf_counter()
    bv.run(fitness=fitness, batch=True, genome=genome, stop=bv.Stop(generations=generations),
           algorithm=bv.Ga(seed=1, population_size=n, eliminate_duplicates=True, **more))
    return time.perf_counter() - start


print(f"# cpus {sorted(os.sched_getaffinity(0))}, load {os.getloadavg()[0]:.1f}; "
      f"ms per generation at {', '.join(f'{n:,}' for n in SIZES)}")
for name, (genome, fitness, more) in CASES.items():
    row = [(seconds(genome, fitness, more, n, 4) - seconds(genome, fitness, more, n, 1)) / 3
           for n in SIZES]
    ratios = " ".join(f"{b / a:4.1f}" for a, b in zip(row, row[1:]))
    print(f"{name:48s}" + " ".join(f"{1e3 * t:8.1f}" for t in row) + f"   ratios {ratios}",
          flush=True)
