"""Multi-objective runs through `run`: the cost of on_generation and of a checkpoint.

1. NSGA-II on the built-in ZDT1 (30 variables, population 100, 250
   generations), without on_generation and with `lambda *a: True`, which
   gets snapshots of the population (genomes included) and of the front every
   generation. Goal: at most 1.15 times the time without.
2. One checkpoint write of NSGA-II with population 1000 and 100 genes (ZDT1
   of 100 variables), from the difference between runs of 10 generations
   with a checkpoint every generation (11 writes) and without, against
   pickling pymoo's NSGA2 object after as many generations of the same size
   (which writes no file). Goal: at most 1/10 of the pickling time for the
   write without its sync to disk (a checkpoint in /dev/shm, where the sync
   costs nothing); the write to disk is reported beside it.
3. NSGA-II on ZDT1 (population 100, 30 genes, 250 generations) written in
   Python, against pymoo's NSGA2 on the same Python: a NumPy ZDT1 with
   batch=True against a vectorised pymoo Problem (goal: at least 20 times
   faster), a ZDT1 called per genome against an ElementwiseProblem (goal: at
   least 15 times faster). One run per seed and side, in turn (seeds 1 to 3),
   pymoo given one more n_gen as it counts its initial population; the
   median of the per-seed ratios with their range.
4. The fixed cost of a run: population 4, generation 0 only, the built-in
   ZDT1. Goal: at most 300 microseconds.

Run from the repository root after `make build`, in the benchmark
environment: PYTHONPATH=build/python .venv-bench/bin/python bench/mo_run.py
"""

import json
import math
import os
import pickle
import sys
import tempfile

import time

from timing import (alternate, cpus, load, ms, optional, print_short, pymoo_generations, race,
                    ratios, show)

import statistics  # noqa: E402

import brenvald as bv  # noqa: E402

SEEDS = (1, 2, 3)


def config(population, genes, generations, seed=1):
    return json.dumps({
        "genome": {"type": "real", "bounds": [[0, 1]] * genes},
        "algorithm": {"type": "nsga2", "population_size": population, "seed": seed,
                      "variation": {"crossover": {"type": "simulated_binary", "eta": 15},
                                    "mutate": {"type": "polynomial", "eta": 20,
                                               "rate": 1 / genes},
                                    "crossover_rate": 0.9}},
        "objectives": ["minimize", "minimize"], "stop": {"generations": generations}})


def zdt1(genes):
    return json.dumps({"type": "zdt1", "variables": genes})


def medians(times):
    return {name: statistics.median(t) for name, t in times.items()}


def on_generation_case(short):
    c, p = config(100, 30, 250), zdt1(30)
    _, times = alternate({"plain": lambda: bv.run(c, problem=p),
                          "watched": lambda: bv.run(c, problem=p,
                                                    on_generation=lambda *a: True)}, 15)
    t = medians(times)
    ratio = ratios(times["watched"], times["plain"])
    print(f"NSGA-II ZDT1 100 x 30, 250 generations: {ms(t['plain'])} without on_generation, "
          f"{ms(t['watched'])} with a trivial one ({show(ratio)}; goal <= 1.15x); {load()}")
    if ratio[0] > 1.15:
        short.append(f"on_generation slows the run {ratio[0]:.2f}x")


def write_times(c, p, generations, folder, peer=None):
    """Seconds per checkpoint write in `folder` in each round (runs with and without
    checkpoints in turn, with `peer` beside them when given), the file's size and the
    peer's seconds per round."""
    with tempfile.TemporaryDirectory(dir=folder) as d:
        path = os.path.join(d, "run.ckpt")
        calls = {"plain": lambda: bv.run(c, problem=p),
                 "saved": lambda: bv.run(c, problem=p, checkpoint=path, checkpoint_every=1)}
        if peer is not None:
            calls["peer"] = peer
        _, times = alternate(calls, 9)
        size = os.path.getsize(path)
    writes = [max(s - q, 0.0) / (generations + 1) for s, q in zip(times["saved"], times["plain"])]
    return writes, size, times.get("peer")


def checkpoint_case(short):
    generations = 10
    c, p = config(1000, 100, generations), zdt1(100)
    # On a disk the write waits for its sync; in memory (tmpfs) the sync
    # returns at once, leaving the cost of the checkpoint itself.
    synced, size, _ = write_times(c, p, generations, None)
    synced = statistics.median(synced)
    memory = "/dev/shm" if os.path.isdir("/dev/shm") else None
    if optional("pymoo") is None:
        return
    from pymoo.algorithms.moo.nsga2 import NSGA2
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM
    from pymoo.problems import get_problem

    algorithm = NSGA2(pop_size=1000, crossover=SBX(prob=0.9, eta=15),
                      mutation=PM(prob=1.0, prob_var=1 / 100, eta=20),
                      eliminate_duplicates=True)
    algorithm.setup(get_problem("zdt1", n_var=100), termination=("n_gen", generations), seed=1,
                    verbose=False)
    while algorithm.has_next():
        algorithm.next()
    writes, _, pickles = write_times(c, p, generations, memory,
                                     peer=lambda: pickle.dumps(algorithm))
    write, pickled = statistics.median(writes), statistics.median(pickles)
    blob = len(pickle.dumps(algorithm))
    ratio = ratios(writes, pickles)
    print(f"NSGA-II checkpoint, population 1000 x 100 genes ({size / 1e6:.2f} MB): "
          f"{ms(write)} per write in memory, {ms(synced)} on disk with its sync")
    print(f"pymoo NSGA2 pickled: {ms(pickled)} ({blob / 1e6:.2f} MB); "
          f"checkpoint / pickle = {show(ratio)} in memory, {synced / pickled:.3f} on disk "
          f"(goal <= 0.1, the write without its sync); {load()}")
    if ratio[0] > 0.1:
        short.append(f"a checkpoint write costs {ratio[0]:.2f} of pymoo's pickling")


def zdt1_rows(x):
    import numpy as np

    g = 1 + 9 * np.mean(x[:, 1:], axis=1)
    return np.stack([x[:, 0], g * (1 - np.sqrt(x[:, 0] / g))], axis=1)


def zdt1_one(x):
    f1 = float(x[0])
    g = 1 + 9 * float(x[1:].sum()) / 29
    return [f1, g * (1 - math.sqrt(f1 / g))]


def python_fitness_case(short):
    if optional("pymoo") is None:
        return
    import numpy as np
    from pymoo.algorithms.moo.nsga2 import NSGA2
    from pymoo.core.problem import ElementwiseProblem, Problem
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM
    from pymoo.optimize import minimize

    class Vectorised(Problem):
        def __init__(self):
            super().__init__(n_var=30, n_obj=2, xl=0.0, xu=1.0)

        def _evaluate(self, x, out, *args, **kwargs):
            out["F"] = zdt1_rows(x)

    class Elementwise(ElementwiseProblem):
        def __init__(self):
            super().__init__(n_var=30, n_obj=2, xl=0.0, xu=1.0)

        def _evaluate(self, x, out, *args, **kwargs):
            out["F"] = np.array(zdt1_one(x))

    def pymoo(problem):
        def once(seed):
            algorithm = NSGA2(pop_size=100, crossover=SBX(prob=0.9, eta=15),
                              mutation=PM(prob=1.0, prob_var=1 / 30, eta=20),
                              eliminate_duplicates=True)
            start = time.perf_counter()
            minimize(problem, algorithm, ("n_gen", pymoo_generations(250)), seed=seed,
                     verbose=False)
            return time.perf_counter() - start, None
        return once

    def ours(fitness, batch):
        def once(seed):
            start = time.perf_counter()
            bv.run(config(100, 30, 250, seed), fitness, batch=batch)
            return time.perf_counter() - start, None
        return once

    cases = [("NumPy ZDT1, batch=True", ours(lambda x: (zdt1_rows(x), None), True),
              pymoo(Vectorised()), 20),
             ("ZDT1 per genome", ours(zdt1_one, False), pymoo(Elementwise()), 15)]
    for what, mine, peer, goal in cases:
        runs = race({"brenvald": mine, "pymoo": peer}, SEEDS)
        a = [t for t, _ in runs["brenvald"]]
        b = [t for t, _ in runs["pymoo"]]
        ratio = ratios(b, a)
        print(f"NSGA-II on a Python {what}: {ms(statistics.median(a))} against pymoo's "
              f"{ms(statistics.median(b))} ({show(ratio)}; goal >= {goal}x), {len(SEEDS)} seeds;"
              f" {load()}")
        if ratio[0] < goal:
            short.append(f"the Python {what} is {ratio[0]:.1f}x pymoo")


def fixed_cost_case(short):
    c, p = config(4, 30, 0), zdt1(30)
    _, times = alternate({"run": lambda: bv.run(c, problem=p)}, 300)
    cost = statistics.median(times["run"])
    print(f"a run of population 4 stopped at generation 0: {cost * 1e6:.0f} us (goal <= 300 us)")
    if cost > 300e-6:
        short.append(f"a run's fixed cost is {cost * 1e6:.0f} us")


def main():
    print(f"{cpus()} CPU(s); {load()}")
    short = []
    on_generation_case(short)
    checkpoint_case(short)
    python_fitness_case(short)
    fixed_cost_case(short)
    print_short(short)


if __name__ == "__main__":
    sys.exit(main())
