"""An island model of genetic algorithms from Python: brenvald's `run` side by
side with pygmo's archipelago of sga islands, at the same budget.

Run from the repository root after `make bench` (or with any build):

    PYTHONPATH=build/python python bench/islands.py

Four islands of 100 on a 30-gene Rastrigin, 200 generations, two migrants
along a ring every 10 generations. brenvald evaluates all 400 candidates of a
generation in one NumPy call (`batch=True`) or with the built-in problem;
pygmo's archipelago runs 20 evolutions of 10 generations on process islands
(a Python problem is not safe on its thread islands), and, its fastest fair
form, on thread islands with its C++ Rastrigin, beside brenvald's islands on
the built-in problem, the two timed in turn. Also: a single GA of 400 with the
same budget (the model's own cost), and the same result on 1 and all CPUs.
Each race runs one run per seed and side in turn (seeds 1 to BENCH_SEEDS, 5
by default); the ratio is the median of the per-seed ratios with their
range; the load average is printed beside them, as the machine may be shared.
"""

import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "bench")]

import timing  # noqa: E402  (first: BLAS on one thread before NumPy loads)
from timing import (alternate, load, ms, optional, print_short, race, ratios, show,  # noqa: E402
                    timed)

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402

ISLANDS, POP, GENERATIONS, INTERVAL, MIGRANTS, GENES = 4, 100, 200, 10, 2, 30
SEEDS = range(1, int(os.environ.get("BENCH_SEEDS", "5")) + 1)


def rastrigin(x):
    return float(10.0 * len(x) + np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x)))


def rastrigin_rows(m):
    return 10.0 * m.shape[1] + np.sum(m * m - 10.0 * np.cos(2.0 * np.pi * m), axis=1)


def ga(population, seed):
    return {"type": "ga", "population_size": population, "seed": seed,
            "select": {"type": "tournament", "size": 3},
            "crossover": {"type": "simulated_binary", "eta": 15},
            "mutate": {"type": "polynomial", "eta": 20, "rate": 1.0 / GENES},
            "crossover_rate": 0.9, "mutation_rate": 1.0}


def settings(algorithm):
    return json.dumps({"genome": {"type": "real", "bounds": [[-5.12, 5.12]] * GENES},
                       "algorithm": algorithm, "objectives": ["minimize"],
                       "stop": {"generations": GENERATIONS}})


def model(seed):
    return settings({"type": "islands",
                     "islands": [ga(POP, 10 * seed + s) for s in range(ISLANDS)],
                     "topology": "ring", "interval": INTERVAL, "migrants": MIGRANTS,
                     "seed": seed})


MODEL = model(7)
SINGLE = settings(ga(ISLANDS * POP, 1))
PROBLEM = json.dumps({"type": "rastrigin", "dimensions": GENES})


def batch(m):
    return rastrigin_rows(m), None


def seconds(runs):
    return [t for t, _ in runs]


def evolve_archipelago(pg, island, problem, seed=0):
    """pygmo's ring of GA islands set up as brenvald's model, evolved to the end."""
    archi = pg.archipelago(t=pg.topology(pg.ring()))
    for i in range(ISLANDS):
        algo = pg.algorithm(pg.sga(gen=INTERVAL, cr=0.9, eta_c=15.0, m=1.0 / GENES,
                                   param_m=20.0, param_s=3, crossover="sbx",
                                   mutation="polynomial", selection="tournament",
                                   seed=10 * seed + i + 1))
        archi.push_back(udi=island(), algo=algo, prob=problem, size=POP, seed=10 * seed + i + 1)
    archi.evolve(GENERATIONS // INTERVAL)
    archi.wait_check()


def batch_race(pg):
    """brenvald's model with the batch NumPy fitness against pygmo's process islands with
    the function in a Python problem, in turn per seed."""

    class Udp:
        def fitness(self, x):
            return [rastrigin(np.asarray(x))]

        def get_bounds(self):
            return [-5.12] * GENES, [5.12] * GENES

    try:
        return race({"brenvald": timed(lambda seed: bv.run(model(seed), batch, batch=True)),
                     "pygmo": timed(lambda seed: evolve_archipelago(pg, pg.mp_island,
                                                                    pg.problem(Udp()), seed))},
                    SEEDS)
    finally:
        pg.mp_island.shutdown_pool()


def thread_race(pg):
    """brenvald's islands on the built-in problem against pygmo's archipelago of thread
    islands with its C++ problem, in turn per seed."""
    return race({"brenvald": timed(lambda seed: bv.run(model(seed), problem=PROBLEM)),
                 "pygmo": timed(lambda seed: evolve_archipelago(
                     pg, pg.thread_island, pg.problem(pg.rastrigin(GENES)), seed))}, SEEDS)


def on_cpus(cpus):
    """The result of the model on the first `cpus` CPUs the process may use, in a child
    process, and the number of CPUs it had."""
    code = f"""
import json, os, sys
os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:{cpus}]))
sys.path[:0] = [{str(ROOT / "bench")!r}]
import brenvald as bv
import islands
r = bv.run(islands.MODEL, islands.batch, batch=True)
print(json.dumps([r["best_genome"].tolist(), r["best_fitness"], r["evaluations"],
                  len(os.sched_getaffinity(0))]))
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True)
    *result, used = json.loads(out.stdout)
    return result, used


def main():
    print(f"{ISLANDS} islands of {POP}, Rastrigin-{GENES}, {GENERATIONS} generations, "
          f"ring, {MIGRANTS} migrants every {INTERVAL}; {timing.cpus()} CPU(s); {load()}")
    short = []
    _, times = alternate({
        "problem": lambda: bv.run(MODEL, problem=PROBLEM),
        "single_problem": lambda: bv.run(SINGLE, problem=PROBLEM),
        "batch": lambda: bv.run(MODEL, batch, batch=True),
        "single": lambda: bv.run(SINGLE, batch, batch=True)}, 5)
    t = {name: statistics.median(v) for name, v in times.items()}
    print(f"  brenvald, batch NumPy fitness  {ms(t['batch'])}")
    print(f"  brenvald, built-in problem     {ms(t['problem'])}")
    print(f"  one GA of {ISLANDS * POP}, batch           {ms(t['single'])}")
    print(f"  one GA of {ISLANDS * POP}, built-in        {ms(t['single_problem'])}")
    overhead = ratios(times["problem"], times["single_problem"])
    print(f"  islands / one GA, built-in     {show(overhead)}")
    pg = optional("pygmo")
    if pg is not None:
        runs = batch_race(pg)
        ratio = ratios(seconds(runs["brenvald"]), seconds(runs["pygmo"]))
        print(f"  batch NumPy fitness against pygmo's mp_island with a Python problem, "
              f"{len(SEEDS)} seeds: brenvald {ms(statistics.median(seconds(runs['brenvald'])))}, "
              f"pygmo {ms(statistics.median(seconds(runs['pygmo'])))}; brenvald / pygmo "
              f"{show(ratio)} (goal <= 0.25); {load()}")
        if ratio[0] > 0.25:
            short.append(f"batch run {ratio[0]:.3f} of pygmo's time")
        runs = thread_race(pg)
        ratio = ratios(seconds(runs["pygmo"]), seconds(runs["brenvald"]))
        print(f"  built-in problem against pygmo's thread_island with its C++ problem, "
              f"{len(SEEDS)} seeds: brenvald {ms(statistics.median(seconds(runs['brenvald'])))}, "
              f"pygmo {ms(statistics.median(seconds(runs['pygmo'])))}; pygmo / brenvald "
              f"{show(ratio)}; {load()}")
    (one, _), (every, cpus) = on_cpus(1), on_cpus(os.cpu_count())
    print(f"  same result on 1 and {cpus} CPU(s)    {one == every}")
    if one != every:
        short.append("results differ between CPU counts")
    print_short(short)


if __name__ == "__main__":
    main()
