"""An island model of genetic algorithms from Python: brenvald's `run` side by
side with pygmo's archipelago of sga islands, at the same budget.

Run from the repository root after `make bench` (or with any build):

    PYTHONPATH=build-bench/python python bench/islands.py

Four islands of 100 on a 30-gene Rastrigin, 200 generations, two migrants
along a ring every 10 generations. brenvald evaluates all 400 candidates of a
generation in one NumPy call (`batch=True`) or with the built-in problem;
pygmo's archipelago runs 20 evolutions of 10 generations on process islands
(a Python problem is not safe on its thread islands), and, its fastest fair
form, on thread islands with its C++ Rastrigin, beside brenvald's islands on
the built-in problem, the two timed in turn. Also: a single GA of 400 with the
same budget (the model's own cost), and the same result on 1 and 8 CPUs.
Times are the best of a few whole runs; the load average is printed beside
them, as the machine may be shared.
"""

import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("BRENVALD_BUILD", ROOT / "build"))
sys.path[:0] = [str(BUILD / "python")]

import brenvald as bv  # noqa: E402
import timing  # noqa: E402
from timing import ms, optional, print_short  # noqa: E402

ISLANDS, POP, GENERATIONS, INTERVAL, MIGRANTS, GENES = 4, 100, 200, 10, 2, 30
REPEATS = int(os.environ.get("BENCH_REPEATS", "3"))
PYGMO_MS = 533.0  # measured when the goal was set, for when pygmo is missing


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


MODEL = settings({"type": "islands", "islands": [ga(POP, s + 1) for s in range(ISLANDS)],
                  "topology": "ring", "interval": INTERVAL, "migrants": MIGRANTS, "seed": 7})
SINGLE = settings(ga(ISLANDS * POP, 1))
PROBLEM = json.dumps({"type": "rastrigin", "dimensions": GENES})


def batch(m):
    return rastrigin_rows(m), None


def brenvald_times():
    return {
        "batch": timing.best(lambda: bv.run(MODEL, batch, batch=True), REPEATS),
        "problem": timing.best(lambda: bv.run(MODEL, None, problem=PROBLEM), REPEATS),
        "single": timing.best(lambda: bv.run(SINGLE, batch, batch=True), REPEATS),
        "single_problem": timing.best(lambda: bv.run(SINGLE, None, problem=PROBLEM), REPEATS),
    }


def evolve_archipelago(pg, island, problem):
    """pygmo's ring of GA islands set up as brenvald's model, evolved to the end."""
    archi = pg.archipelago(t=pg.topology(pg.ring()))
    for i in range(ISLANDS):
        algo = pg.algorithm(pg.sga(gen=INTERVAL, cr=0.9, eta_c=15.0, m=1.0 / GENES,
                                   param_m=20.0, param_s=3, crossover="sbx",
                                   mutation="polynomial", selection="tournament",
                                   seed=i + 1))
        archi.push_back(udi=island(), algo=algo, prob=problem, size=POP, seed=i + 1)
    archi.evolve(GENERATIONS // INTERVAL)
    archi.wait_check()


def pygmo_time():
    pg = optional("pygmo")
    if pg is None:
        return None

    class Udp:
        def fitness(self, x):
            return [rastrigin(np.asarray(x))]

        def get_bounds(self):
            return [-5.12] * GENES, [5.12] * GENES

    def run():
        evolve_archipelago(pg, pg.mp_island, pg.problem(Udp()))

    try:
        return timing.best(run, 2)
    finally:
        pg.mp_island.shutdown_pool()


def thread_islands(rounds=5):
    """brenvald's islands on the built-in problem and pygmo's archipelago of thread islands
    with its C++ problem, timed in turn; the best of `rounds` each, in seconds."""
    pg = optional("pygmo")
    if pg is None:
        return None

    def theirs():
        evolve_archipelago(pg, pg.thread_island, pg.problem(pg.rastrigin(GENES)))

    ours, peer = [], []
    for _ in range(rounds):
        ours.append(timing.best(lambda: bv.run(MODEL, None, problem=PROBLEM), 1))
        peer.append(timing.best(theirs, 1))
    return min(ours), min(peer)


def on_cpus(cpus):
    """The result of the model on the first `cpus` CPUs, in a child process."""
    code = f"""
import json, os, sys
os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:{cpus}]))
sys.path[:0] = [{str(BUILD / "python")!r}, {str(ROOT / "bench")!r}]
import brenvald as bv
import islands
r = bv.run(islands.MODEL, islands.batch, batch=True)
print(json.dumps([r["best_genome"].tolist(), r["best_fitness"], r["evaluations"]]))
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True)
    return json.loads(out.stdout)


def main():
    ours = brenvald_times()
    peer = pygmo_time()
    pygmo_ms = peer * 1e3 if peer is not None else PYGMO_MS
    print(f"{ISLANDS} islands of {POP}, Rastrigin-{GENES}, {GENERATIONS} generations, "
          f"ring, {MIGRANTS} migrants every {INTERVAL}")
    print(f"  brenvald, batch NumPy fitness  {ms(ours['batch'])}")
    print(f"  brenvald, built-in problem     {ms(ours['problem'])}")
    print(f"  one GA of {ISLANDS * POP}, batch           {ms(ours['single'])}")
    print(f"  one GA of {ISLANDS * POP}, built-in        {ms(ours['single_problem'])}")
    if peer is None:
        print(f"  pygmo archipelago (absent; the {PYGMO_MS:.0f} ms measured before)")
    else:
        print(f"  pygmo archipelago, mp_island   {ms(peer)}")
    ratio = ours["batch"] * 1e3 / pygmo_ms
    overhead = ours["problem"] / ours["single_problem"]
    print(f"  brenvald batch / pygmo         {ratio:8.3f}   (goal <= 0.25)")
    threads = thread_islands()
    if threads is not None:
        print(f"  built-in problem, in turn:     brenvald {ms(threads[0])}, pygmo thread_island with "
              f"its C++ problem {ms(threads[1])}: {threads[1] / threads[0]:.2f}x faster")
    print(f"  load average {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    print(f"  islands / one GA, built-in     {overhead:8.3f}")
    one, eight = on_cpus(1), on_cpus(8)
    print(f"  same result on 1 and 8 CPUs    {one == eight}")
    short = []
    if ratio > 0.25:
        short.append(f"batch run {ratio:.3f} of pygmo's time")
    if one != eight:
        short.append("results differ between 1 and 8 CPUs")
    print_short(short)


if __name__ == "__main__":
    main()
