"""Sizes at scale: the time and peak memory of steps whose cost grows with a run's size,
each in a child process of its own under a 4 GB address-space limit (a case that needs
more fails there with a MemoryError rather than taking the machine's memory).

CMA-ES's diagonal form on 10^5 and 10^6 genes (its draws near the bounds are redrawn,
up to 100 times, and read ahead within a fixed buffer), a fully connected model of
1,000 and 5,000 islands of ten genomes, a GA on a Real genome at populations of 50,000
and 100,000 (duplicate children bred again from shuffled tournaments, and without the
shuffles), the exact hypervolume of random points of a sphere at 4 to 6 objectives, and
a run's settings of 10^6 genes written as JSON and read back.

    python bench/scale.py            # on the CPUs the process may use
    taskset -c 4 python bench/scale.py
"""

import timing  # noqa: F401  (first: BLAS on one thread)

import json
import resource
import subprocess
import sys
import time

from timing import cpus, load

LIMIT = 4_000_000_000

# Fully connected islands of Ga, each of 10 genomes.
ISLANDS = """
        def f(X): return np.einsum("ij,ij->i", X, X)
        bv.run(fitness=f, batch=True, genome=bv.Real(bounds=[(-5, 5)] * 10),
               stop=bv.Stop(generations=GENERATIONS),
               algorithm=bv.Islands(islands=[bv.Ga(population_size=10)] * ISLANDS,
                                    topology="fully_connected", seed=1))
    """

CASES = {
    "cmaes diagonal, 10^5 genes, 1 generation": """
        def f(X): return np.einsum("ij,ij->i", X, X)
        box = Bounds(np.full(N, -5.0), np.full(N, 5.0))
        bv.run(fitness=f, batch=True, genome=bv.Real(bounds=box), stop=bv.Stop(generations=1),
               algorithm=bv.Cmaes(seed=1, covariance="diagonal"))
    """.replace("N", "100_000"),
    "cmaes diagonal, 10^6 genes, 1 generation": """
        def f(X): return np.einsum("ij,ij->i", X, X)
        box = Bounds(np.full(N, -5.0), np.full(N, 5.0))
        bv.run(fitness=f, batch=True, genome=bv.Real(bounds=box), stop=bv.Stop(generations=1),
               algorithm=bv.Cmaes(seed=1, covariance="diagonal"))
    """.replace("N", "1_000_000"),
    "islands, fully connected, 1,000 of 10, 20 generations":
        ISLANDS.replace("ISLANDS", "1000").replace("GENERATIONS", "20"),
    "islands, fully connected, 5,000 of 10, 10 generations":
        ISLANDS.replace("ISLANDS", "5000").replace("GENERATIONS", "10"),
    "ga, population 50,000, 3 generations": """
        def f(X): return np.einsum("ij,ij->i", X, X)
        bv.run(fitness=f, batch=True, genome=bv.Real(bounds=[(-5, 5)] * 10),
               stop=bv.Stop(generations=3),
               algorithm=bv.Ga(seed=1, population_size=50_000))
    """,
    "ga, population 100,000, 3 generations": """
        def f(X): return np.einsum("ij,ij->i", X, X)
        bv.run(fitness=f, batch=True, genome=bv.Real(bounds=[(-5, 5)] * 10),
               stop=bv.Stop(generations=3),
               algorithm=bv.Ga(seed=1, population_size=100_000))
    """,
    "ga, population 100,000, shuffled_tournaments=False": """
        def f(X): return np.einsum("ij,ij->i", X, X)
        bv.run(fitness=f, batch=True, genome=bv.Real(bounds=[(-5, 5)] * 10),
               stop=bv.Stop(generations=3),
               algorithm=bv.Ga(seed=1, population_size=100_000, shuffled_tournaments=False))
    """,
    "hypervolume, 6 objectives, 300 points": "HV(6, 300)",
    "hypervolume, 5 objectives, 2,000 points": "HV(5, 2000)",
    "hypervolume, 4 objectives, 30,000 points": "HV(4, 30_000)",
    "settings of 10^6 genes: to_json, from_json": """
        run = bv.Run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 1_000_000), algorithm=bv.De(seed=1),
                     stop=bv.Stop(generations=1))
        bv.Run.from_json(run.to_json())
    """,
}

PRELUDE = """
import warnings
warnings.simplefilter("ignore")
import numpy as np
import brenvald as bv
from scipy.optimize import Bounds

def HV(m, n):
    x = np.random.default_rng(1).random((n, m))
    x /= np.linalg.norm(x, axis=1, keepdims=True)
    bv.indicator("hypervolume", x, np.full((1, m), 1.1), ["minimize"] * m)
"""


def child(code):
    """Runs a case and prints its seconds and its process's peak RSS, failed or not."""
    import textwrap
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))
    exec(PRELUDE, scope := {})
    began, failed = time.perf_counter(), None
    try:
        exec(textwrap.dedent(code), scope)
    except MemoryError:
        failed = "MemoryError"
    seconds = time.perf_counter() - began
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps([seconds, peak, failed]))


def measure(code):
    """Seconds (the case's own, past the imports), peak RSS in MB and the error (or None)."""
    done = subprocess.run([sys.executable, __file__, "--child", json.dumps(code)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        lines = done.stderr.strip().splitlines()
        return float("nan"), float("nan"), lines[-1] if lines else f"exit {done.returncode}"
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    print(f"{cpus()} CPUs, {load()}")
    for name, code in CASES.items():
        seconds, peak, failed = measure(code)
        print(f"{name:58s} {seconds:8.2f} s  peak {peak:7.0f} MB"
              + (f"  {failed}" if failed else ""))
    print(f"{load()}")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--child":
        child(json.loads(sys.argv[2]))
    else:
        main()
