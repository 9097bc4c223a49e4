"""A pure-Python fitness of 0.01 to 5 ms a call on 4 worker processes: `bv.processes`
against the serial run, and against the user's own fork `multiprocessing.Pool.map`
inside a batch fitness, all through `bv.run`, population 64, in turn, five seeds.

    PYTHONPATH=build/python python bench/processes.py [milliseconds ...]

The fitness holds the interpreter lock for the whole call (interpreted arithmetic),
so threads can't share it. "cold": each run starts its own workers inside the timed
run (a new `bv.processes` object, a new Pool); "warm": the workers were started by an
untimed run before (the same object, or a Pool made before). Every side must give the
serial run's bits. The goal: never below the serial run, and at least the fork pool's
speed-up at every cost. "batch loop" is the user's own loop over the rows in a
`batch=True` fitness, in this process: what the batch route costs beside the serial run
when `bv.processes` measures handing over as slower and scores here. The load average
and CPU count are printed beside the figures; where the process may use fewer CPUs than
the workers and itself need (`taskset -c 0-1`), the machine is overloaded for it.
"""

import timing  # noqa: F401 - first: BLAS on one thread

import multiprocessing  # noqa: E402
import statistics  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402
import warnings  # noqa: E402

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402

WORKERS = 4
POPULATION = 64
COSTS = (0.01, 0.02, 0.05, 0.1, 0.2, 1.0, 5.0)  # milliseconds a call
SERIAL_SECONDS = 1.5  # about this long serially per run
SEEDS = (1, 2, 3, 4, 5)


class Busy:
    """About `loops` steps of interpreted arithmetic per call, then the sphere."""

    def __init__(self, loops):
        self.loops = loops

    def __call__(self, x):
        s = 0
        for i in range(self.loops):
            s += i & 7
        return float(np.dot(x, x)) + 0.0 * s


def per_call(fitness, calls=200):
    x = np.zeros(10)
    start = time.perf_counter()
    for _ in range(calls):
        fitness(x)
    return (time.perf_counter() - start) / calls


def calibrated(milliseconds):
    probe = Busy(20_000)
    loops = max(1, int(20_000 * (milliseconds / 1000.0 - per_call(Busy(0)))
                       / (per_call(probe, 20) - per_call(Busy(0)))))
    return Busy(loops)


def settings(seed, generations):
    return dict(genome=bv.Real(bounds=[(-5, 5)] * 10),
                algorithm=bv.Ga(population_size=POPULATION, seed=seed),
                stop=bv.Stop(generations=generations))


def timed(run):
    start = time.perf_counter()
    result = run()
    return time.perf_counter() - start, result


def race(milliseconds, fork):
    fitness = calibrated(milliseconds)
    cost = per_call(fitness, max(20, int(0.2 / (milliseconds / 1000.0))))
    generations = max(8, int(SERIAL_SECONDS / (POPULATION * cost)))
    spread_warm = bv.processes(fitness, workers=WORKERS)
    pool_warm = fork.Pool(WORKERS)
    told = []

    def on_processes(spread, seed):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            result = bv.run(fitness=spread, **settings(seed, generations))
        told.extend(str(w.message) for w in caught)
        return result

    def cold_processes(seed):
        with bv.processes(fitness, workers=WORKERS) as spread:
            return on_processes(spread, seed)

    def cold_pool(seed):
        with fork.Pool(WORKERS) as pool:
            return bv.run(fitness=lambda rows: pool.map(fitness, list(rows)), batch=True,
                          **settings(seed, generations))

    sides = {
        "serial": lambda seed: bv.run(fitness=fitness, **settings(seed, generations)),
        "batch loop": lambda seed: bv.run(fitness=lambda rows: [fitness(r) for r in rows],
                                          batch=True, **settings(seed, generations)),
        "bv.processes warm": lambda seed: on_processes(spread_warm, seed),
        "fork Pool.map warm": lambda seed: bv.run(
            fitness=lambda rows: pool_warm.map(fitness, list(rows)), batch=True,
            **settings(seed, generations)),
        "bv.processes cold": cold_processes,
        "fork Pool.map cold": cold_pool,
    }
    # The warm sides' workers start here, untimed.
    sides["bv.processes warm"](0)
    sides["fork Pool.map warm"](0)
    told.clear()
    load_before = timing.load()
    times = {name: [] for name in sides}
    results = {name: [] for name in sides}
    names = list(sides)
    for i, seed in enumerate(SEEDS):
        for name in (names if i % 2 == 0 else names[::-1]):
            seconds, result = timed(lambda: sides[name](seed))
            times[name].append(seconds)
            results[name].append(result)
    spread_warm.close()
    pool_warm.close()
    pool_warm.join()
    for name in names:
        assert all(r.best_fitness == s.best_fitness and r.evaluations == s.evaluations
                   and np.array_equal(r.best_genome, s.best_genome)
                   for r, s in zip(results[name], results["serial"])), name
    serial = times["serial"]
    print(f"{1000 * cost:.3f} ms a call, {generations} generations of {POPULATION} "
          f"({results['serial'][0].evaluations} calls), serial median "
          f"{statistics.median(serial):.2f} s; {load_before}")
    for name in names[1:]:
        print(f"  {name:20s} speed-up {timing.show(timing.ratios(serial, times[name]))}")
    if told:
        print(f"  said: {told[0]}")
    print(f"  same bits on every side; {timing.load()}", flush=True)


def main():
    costs = [float(a) for a in sys.argv[1:]] or COSTS
    print(f"{WORKERS} worker processes, population {POPULATION}; brenvald's pool "
          f"{timing.cpus()} thread(s) on {timing.cpus()} CPUs; {timing.load()}", flush=True)
    fork = multiprocessing.get_context("fork")
    for milliseconds in costs:
        race(milliseconds, fork)


if __name__ == "__main__":
    main()
