"""A pure-Python fitness of 0.01 to 5 ms a call on 4 worker processes: `bv.processes`
against the serial run, and against the user's own fork `multiprocessing.Pool.map`
inside a batch fitness, all through `bv.run`, population 64, in turn, five seeds.

    PYTHONPATH=build/python python bench/processes.py [--out FILE] [milliseconds ...]
    python bench/processes.py --table FILES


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
`--out` keeps every timed run (a line each: the cost, the side, the seed, its seconds,
the load as it ended); `--table FILES` prints the table of `docs/benchmarks.md` from them.
"""

import timing  # noqa: F401 - first: BLAS on one thread

import argparse  # noqa: E402
import json  # noqa: E402
import multiprocessing  # noqa: E402
import os  # noqa: E402
import statistics  # noqa: E402
import time  # noqa: E402
import warnings  # noqa: E402

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402
import stored  # noqa: E402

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


def race(milliseconds, fork, sink=None):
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
            if sink:
                sink.write(json.dumps({
                    "cost": cost, "side": name, "seed": seed, "seconds": seconds,
                    "generations": generations, "workers": WORKERS, "cpus": timing.cpus(),
                    "load": os.getloadavg()[0]}) + "\n")
                sink.flush()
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


COLUMNS = ("bv.processes warm", "fork Pool.map warm", "bv.processes cold",
           "fork Pool.map cold", "batch loop")


def table(rows):
    """Per cost: each side's speed-up over the serial run, the median of the seeds and
    their range, and the load as the cost's first and last runs ended."""
    shown = [c.replace("bv.processes", "`bv.processes`").replace("Pool.map", "`Pool.map`")
             for c in COLUMNS]
    lines = ["| fitness a call | " + " | ".join(shown) + " | load average |",
             "|---" * (len(COLUMNS) + 2) + "|"]
    for cost in sorted({r["cost"] for r in rows}):
        runs = [r for r in rows if r["cost"] == cost]
        seconds = {(r["side"], r["seed"]): r["seconds"] for r in runs}
        seeds = sorted({r["seed"] for r in runs})
        serial = [seconds["serial", s] for s in seeds]
        cells = [timing.show(timing.ratios(serial, [seconds[c, s] for s in seeds]))
                 .replace("x (", "× (").replace("-", "–") for c in COLUMNS]
        lines.append(f"| {1000 * cost:.3g} ms | " + " | ".join(cells)
                     + f" | {runs[0]['load']:.1f} → {runs[-1]['load']:.1f} |")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=None)
    ap.add_argument("--table", nargs="*", default=None)
    ap.add_argument("milliseconds", nargs="*", type=float)
    a = ap.parse_args()
    if a.table is not None:
        rows = stored.read(a.table, lambda r: (r["cost"], r["side"], r["seed"]))
        print(stored.heading("bench/processes.py", a.table, rows,
                             threads=f"{rows[0]['workers']} worker processes"))
        print(table(rows))
        return
    costs = a.milliseconds or COSTS
    print(f"{WORKERS} worker processes, population {POPULATION}; brenvald's pool "
          f"{timing.cpus()} thread(s) on {timing.cpus()} CPUs; {timing.load()}", flush=True)
    fork = multiprocessing.get_context("fork")
    with open(a.out, "a") if a.out else open(os.devnull, "w") as sink:
        for milliseconds in costs:
            race(milliseconds, fork, sink if a.out else None)


if __name__ == "__main__":
    main()
