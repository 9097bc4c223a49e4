"""Checkpoint saving against the checkpoint recipe of DEAP's users (pickle.dump
of a dict of population, generation, hall of fame, logbook and random state) for a genetic algorithm of 1,000 real genomes of 100 genes,
on the same tmpfs directory.

    python bench/checkpoint.py

Goal: brenvald's save without the sync at most 0.6 of the pickle's time. The
sync, the whole safe save, the resume read and the checksum's throughput are
reported beside it.
"""

import os
import pickle
import random
import sys

from timing import best, optional, program_figures

DIR = "/dev/shm" if os.path.isdir("/dev/shm") else "/tmp"


def deap_seconds(deap):
    import numpy as np
    from deap import base, creator, tools

    if not hasattr(creator, "BenchFitness"):
        creator.create("BenchFitness", base.Fitness, weights=(-1.0,))
        creator.create("BenchIndividual", list, fitness=creator.BenchFitness)
    rng = random.Random(1)
    population = []
    for _ in range(1000):
        ind = creator.BenchIndividual(rng.uniform(-5, 5) for _ in range(100))
        ind.fitness.values = (sum(x * x for x in ind),)
        population.append(ind)
    halloffame = tools.HallOfFame(1)
    halloffame.update(population)
    stats = tools.Statistics(lambda ind: ind.fitness.values)
    for name, f in [("avg", np.mean), ("std", np.std), ("min", np.min), ("max", np.max)]:
        stats.register(name, f)
    logbook = tools.Logbook()
    logbook.record(gen=0, evals=len(population), **stats.compile(population))
    state = dict(population=population, generation=0, halloffame=halloffame,
                 logbook=logbook, rndstate=random.getstate())
    path = os.path.join(DIR, "deap-bench.pkl")

    def dump():
        with open(path, "wb") as f:
            pickle.dump(state, f)

    seconds = best(dump, 15)
    os.unlink(path)
    return seconds


def main():
    ours = program_figures("checkpoint")
    print(f"image of {int(ours['image_bytes'])} bytes in {DIR}")
    for key in ["encode_ms", "frame_ms", "save_without_sync_ms", "safe_save_ms",
                "resume_read_ms"]:
        print(f"  brenvald {key:22s} {ours[key]:8.3f}")
    print(f"  brenvald checksum            {ours['checksum_gb_per_s']:8.3f} GB/s")
    deap = optional("deap")
    if deap is None:
        return 0
    peer = deap_seconds(deap) * 1e3
    ratio = ours["save_without_sync_ms"] / peer
    print(f"  deap pickle.dump             {peer:8.3f}")
    print(f"  ratio (goal <= 0.6)          {ratio:8.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
