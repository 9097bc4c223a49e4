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
   least 15 times faster). One run each after a warm-up.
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

from timing import ms, optional, print_short

import brenvald._brenvald as bv


def config(population, genes, generations):
    return json.dumps({
        "genome": {"type": "real", "bounds": [[0, 1]] * genes},
        "algorithm": {"type": "nsga2", "population_size": population, "seed": 1,
                      "variation": {"crossover": {"type": "simulated_binary", "eta": 15},
                                    "mutate": {"type": "polynomial", "eta": 20,
                                               "rate": 1 / genes},
                                    "crossover_rate": 0.9}},
        "objectives": ["minimize", "minimize"], "stop": {"generations": generations}})


def zdt1(genes):
    return json.dumps({"type": "zdt1", "variables": genes})


def alternating(calls, repeats):
    """The shortest time of each call, the calls taken in turn `repeats` times
    after one warm-up round, so that a change of machine load touches all."""
    for call in calls:
        call()
    times = [float("inf")] * len(calls)
    for _ in range(repeats):
        for i, call in enumerate(calls):
            start = time.perf_counter()
            call()
            times[i] = min(times[i], time.perf_counter() - start)
    return times


def on_generation_case(short):
    c, p = config(100, 30, 250), zdt1(30)
    plain, watched = alternating([
        lambda: bv.run(c, None, problem=p),
        lambda: bv.run(c, None, problem=p, on_generation=lambda *a: True)], 15)
    ratio = watched / plain
    print(f"NSGA-II ZDT1 100 x 30, 250 generations: {ms(plain)} without on_generation, "
          f"{ms(watched)} with a trivial one ({ratio:.3f}x; goal <= 1.15x)")
    if ratio > 1.15:
        short.append(f"on_generation slows the run {ratio:.2f}x")


def write_time(c, p, generations, folder):
    """Seconds per checkpoint write in `folder`, and the file's size."""
    with tempfile.TemporaryDirectory(dir=folder) as d:
        path = os.path.join(d, "run.ckpt")
        plain, saved = alternating([
            lambda: bv.run(c, None, problem=p),
            lambda: bv.run(c, None, problem=p, checkpoint=path, checkpoint_every=1)], 9)
        size = os.path.getsize(path)
    return max(saved - plain, 0.0) / (generations + 1), size


def checkpoint_case(short):
    generations = 10
    c, p = config(1000, 100, generations), zdt1(100)
    # On a disk the write waits for its sync; in memory (tmpfs) the sync
    # returns at once, leaving the cost of the checkpoint itself.
    synced, size = write_time(c, p, generations, None)
    memory = "/dev/shm" if os.path.isdir("/dev/shm") else None
    write = write_time(c, p, generations, memory)[0] if memory else synced
    print(f"NSGA-II checkpoint, population 1000 x 100 genes ({size / 1e6:.2f} MB): "
          f"{ms(write)} per write in memory, {ms(synced)} on disk with its sync")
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
    pickled = alternating([lambda: pickle.dumps(algorithm)], 9)[0]
    blob = len(pickle.dumps(algorithm))
    ratio = write / pickled
    print(f"pymoo NSGA2 pickled: {ms(pickled)} ({blob / 1e6:.2f} MB); "
          f"checkpoint / pickle = {ratio:.3f} in memory, {synced / pickled:.3f} on disk "
          "(goal <= 0.1, the write without its sync)")
    if ratio > 0.1:
        short.append(f"a checkpoint write costs {ratio:.2f} of pymoo's pickling")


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
        algorithm = NSGA2(pop_size=100, crossover=SBX(prob=0.9, eta=15),
                          mutation=PM(prob=1.0, prob_var=1 / 30, eta=20),
                          eliminate_duplicates=True)
        start = time.perf_counter()
        minimize(problem, algorithm, ("n_gen", 250), seed=1, verbose=False)
        return time.perf_counter() - start

    c = config(100, 30, 250)
    batch, = alternating([lambda: bv.run(c, lambda x: (zdt1_rows(x), None), batch=True)], 3)
    each, = alternating([lambda: bv.run(c, zdt1_one)], 1)
    peer_batch, peer_each = pymoo(Vectorised()), pymoo(Elementwise())
    for what, mine, peer, goal in [("NumPy ZDT1, batch=True", batch, peer_batch, 20),
                                   ("ZDT1 per genome", each, peer_each, 15)]:
        ratio = peer / mine
        print(f"NSGA-II on a Python {what}: {ms(mine)} against pymoo's {ms(peer)} "
              f"({ratio:.1f}x; goal >= {goal}x)")
        if ratio < goal:
            short.append(f"the Python {what} is {ratio:.1f}x pymoo")


def fixed_cost_case(short):
    c, p = config(4, 30, 0), zdt1(30)
    cost = alternating([lambda: bv.run(c, None, problem=p)], 300)[0]
    print(f"a run of population 4 stopped at generation 0: {cost * 1e6:.0f} us (goal <= 300 us)")
    if cost > 300e-6:
        short.append(f"a run's fixed cost is {cost * 1e6:.0f} us")


def main():
    short = []
    on_generation_case(short)
    checkpoint_case(short)
    python_fitness_case(short)
    fixed_cost_case(short)
    print_short(short)


if __name__ == "__main__":
    sys.exit(main())
