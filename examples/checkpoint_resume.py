"""Checkpoint and resume
=====================

Save a run every few generations, then resume it from the file: the resumed run
ends exactly where the unbroken one does."""

import pathlib
import tempfile

import numpy as np

import brenvald as bv


def sphere(x: np.ndarray) -> float:
    return float(np.sum(x * x))


def settings(generations: int) -> bv.Run:
    return bv.Run(
        genome=bv.Real(bounds=[(-3.0, 3.0)] * 5),
        algorithm=bv.Ga(population_size=30, seed=11, select=bv.Tournament(size=2),
                        crossover=bv.BlendCrossover(alpha=0.3),
                        mutate=bv.GaussianMutation(sigma=0.2, rate=0.2)),
        stop=bv.Stop(generations=generations),
    )


unbroken = bv.run(settings(60), sphere)

with tempfile.TemporaryDirectory() as folder:
    path = pathlib.Path(folder) / "ga.ckpt"
    first = bv.run(settings(25), sphere, checkpoint=path, checkpoint_every=5)
    print(f"first part: {first.generations} generations, best {first.best_fitness:.6f}")
    # The stop conditions may change on resuming; the genome and algorithm may not.
    resumed = bv.run(settings(60), sphere, resume=path)

print(f"resumed: {resumed.generations} generations, best {resumed.best_fitness:.6f}")
assert resumed.best_fitness == unbroken.best_fitness
assert np.array_equal(resumed.best_genome, unbroken.best_genome)
print("the same as the unbroken run")
