"""CMA-ES at n = 500 in a box on one CPU: brenvald's time per generation against pycma's.

Case: the sphere over 500 genes in [-5, 5], a random start, the default step
(0.3 of the range; pycma's sigma0 = 3) and the default population (22 on
both sides), 46 generations (about two of brenvald's decomposition
intervals). brenvald through `bv.run` on its built-in sphere; pycma with its
own bound handling, ask and tell, the sphere in NumPy. The two alternate in
one process, `ROUNDS` times, each round with the next seed; the figure is the
median of the per-round ratios (brenvald / pycma), with their range. Goal: at
most 1.2.

Run the whole script on one CPU, with pycma's BLAS on one thread, e.g.
  OPENBLAS_NUM_THREADS=1 taskset -c 3 env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE \\
      PYTHONPATH=build/python .venv-bench/bin/python bench/cmaes_box.py
(the pool then has one thread); the same without `taskset` gives the
all-CPU column (brenvald's pool on every CPU, pycma's BLAS still on one
thread, its fastest here). Pass --brenvald-only to time brenvald alone,
e.g. under a profiler.
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import statistics  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

N = 500
GENERATIONS = 46
ROUNDS = 7


def brenvald_ms(seed):
    import brenvald as bv
    from brenvald import problems

    start = time.perf_counter()
    bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * N), algorithm=bv.Cmaes(seed=seed),
           stop=bv.Stop(generations=GENERATIONS), problem=problems.Sphere(dimensions=N))
    return (time.perf_counter() - start) / GENERATIONS * 1e3


def pycma_ms(seed):
    import cma
    import numpy as np

    x0 = np.random.default_rng(seed).uniform(-5, 5, N)
    es = cma.CMAEvolutionStrategy(x0, 3.0, {"seed": seed, "verbose": -9, "bounds": [-5, 5]})
    start = time.perf_counter()
    for _ in range(GENERATIONS):
        xs = es.ask()
        es.tell(xs, [float(np.dot(x, x)) for x in xs])
    return (time.perf_counter() - start) / GENERATIONS * 1e3


def main():
    cpus = len(os.sched_getaffinity(0))
    print(f"CMA-ES n = {N} in [-5, 5], {GENERATIONS} generations, {cpus} CPU(s), "
          f"load {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    if "--brenvald-only" in sys.argv:
        times = [brenvald_ms(s) for s in range(1, ROUNDS + 1)]
        print(f"brenvald: median {statistics.median(times):.2f} ms/gen "
              f"({min(times):.2f}-{max(times):.2f})")
        return
    brenvald_ms(99)
    pycma_ms(99)
    ours, theirs, ratios = [], [], []
    for seed in range(1, ROUNDS + 1):
        a = brenvald_ms(seed)
        b = pycma_ms(seed)
        ours.append(a)
        theirs.append(b)
        ratios.append(a / b)
    r = statistics.median(ratios)
    print(f"brenvald {statistics.median(ours):.2f} ms/gen, pycma {statistics.median(theirs):.2f} "
          f"ms/gen; ratio median {r:.2f} ({min(ratios):.2f}-{max(ratios):.2f}), goal <= 1.2; "
          f"load after {os.getloadavg()[0]:.2f}")
    if r > 1.2:
        print(f"SHORT: {r:.2f} of pycma's time per generation")


if __name__ == "__main__":
    main()
