"""Checkpoint and resume
=====================

Save a run every few generations, then resume it from the file: the resumed run
ends exactly where the unbroken one does."""

import pathlib
import tempfile
from collections.abc import Callable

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


curves: dict[str, list[tuple[int, float]]] = {"unbroken": [], "resumed": []}


def watch(name: str) -> Callable[..., bool]:
    """Keeps each generation's best fitness, for the picture."""
    def seen(generation: int, evaluations: int, seconds: float, best_fitness: float,
             *rest: object) -> bool:
        curves[name].append((generation, best_fitness))
        return True
    return seen


unbroken = bv.run(settings(60), sphere, on_generation=watch("unbroken"))

with tempfile.TemporaryDirectory() as folder:
    path = pathlib.Path(folder) / "ga.ckpt"
    first = bv.run(settings(25), sphere, checkpoint=path, checkpoint_every=5)
    print(f"first part: {first.generations} generations, best {first.best_fitness:.6f}")
    # The stop conditions may change on resuming; the genome and algorithm may not.
    resumed = bv.run(settings(60), sphere, resume=path, on_generation=watch("resumed"))

print(f"resumed: {resumed.generations} generations, best {resumed.best_fitness:.6f}")
assert resumed.best_fitness == unbroken.best_fitness
assert np.array_equal(resumed.best_genome, unbroken.best_genome)
print("the same as the unbroken run")

# The best fitness by generation, the resumed run over the unbroken one, when
# matplotlib is installed.
try:
    import matplotlib.pyplot as plt
except ImportError:
    pass
else:
    figure, axes = plt.subplots(figsize=(6, 3.5))
    for name, color, width in [("unbroken", "grey", 4.0), ("resumed", "tab:red", 1.5)]:
        generations, bests = zip(*curves[name])
        axes.semilogy(generations, bests, color=color, linewidth=width, label=f"{name} run")
    axes.axvline(25, color="black", linestyle=":", linewidth=1)
    axes.set_xlabel("generation")
    axes.set_title("Best fitness of the unbroken and the resumed run")
    axes.set_ylabel("best fitness")
    axes.legend()
    figure.tight_layout()
