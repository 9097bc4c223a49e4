"""A pure-Python fitness of 5 ms a call on 4 worker processes: `bv.processes`
against the serial run, and against the user's own `multiprocessing.Pool` inside a
batch fitness, all through `bv.run`, in turn, three seeds.

    PYTHONPATH=build/python python bench/processes.py

The fitness holds the interpreter lock for the whole call (interpreted arithmetic),
so threads can't share it; each side pays its own start of worker processes inside
the timed run. The goal is 3x over the serial run on a quiet machine; the load
average printed beside the figure says how quiet it was.
"""

import timing  # noqa: F401 - first: BLAS on one thread

import multiprocessing  # noqa: E402
import os  # noqa: E402
import statistics  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402

WORKERS = 4
MILLISECONDS = 5.0
GENERATIONS = 40  # 100 genomes a generation: about 4,000 calls, 20 s serially


class Busy:
    """About MILLISECONDS of interpreted arithmetic per call, then the sphere."""

    def __init__(self, loops):
        self.loops = loops

    def __call__(self, x):
        s = 0
        for i in range(self.loops):
            s += i & 7
        return float(np.dot(x, x)) + 0.0 * s


def calibrated():
    probe = Busy(200_000)
    start = time.perf_counter()
    probe(np.zeros(3))
    seconds = time.perf_counter() - start
    return Busy(max(1, int(200_000 * MILLISECONDS / 1000.0 / seconds)))


def settings(seed):
    return dict(genome=bv.Real(bounds=[(-5, 5)] * 10), algorithm=bv.Ga(seed=seed),
                stop=bv.Stop(generations=GENERATIONS))


def main():
    fitness = calibrated()
    start = time.perf_counter()
    for _ in range(20):
        fitness(np.zeros(10))
    per_call = (time.perf_counter() - start) / 20

    def serial(seed):
        t = time.perf_counter()
        result = bv.run(fitness=fitness, **settings(seed))
        return time.perf_counter() - t, result

    def processes(seed):
        t = time.perf_counter()
        with bv.processes(fitness, workers=WORKERS) as spread:
            result = bv.run(fitness=spread, **settings(seed))
        return time.perf_counter() - t, result

    def hand_pool(seed):
        # What a user writes without bv.processes: a pool's map inside a batch fitness.
        t = time.perf_counter()
        with multiprocessing.Pool(WORKERS) as pool:
            result = bv.run(fitness=lambda rows: pool.map(fitness, list(rows)), batch=True,
                            **settings(seed))
        return time.perf_counter() - t, result

    print(f"fitness {1000 * per_call:.2f} ms a call (pure Python); {WORKERS} worker processes; "
          f"brenvald's pool {timing.cpus()} thread(s); {timing.load()}", flush=True)
    runs = timing.race({"serial": serial, "bv.processes": processes, "hand-made Pool": hand_pool},
                       seeds=[1, 2, 3])
    for name, rows in runs.items():
        assert all(r.best_fitness == s.best_fitness and r.evaluations == s.evaluations
                   for (_, r), (_, s) in zip(rows, runs["serial"])), name
    serial_times = [t for t, _ in runs["serial"]]
    evaluations = runs["serial"][0][1].evaluations
    for name, rows in runs.items():
        times = [t for t, _ in rows]
        line = f"  {name:16s} median {statistics.median(times):7.2f} s for {evaluations} calls"
        if name != "serial":
            line += f"  speed-up {timing.show(timing.ratios(serial_times, times))}"
        print(line)
    print(f"same bits on every side; {timing.load()}")


if __name__ == "__main__":
    main()
