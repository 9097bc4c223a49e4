"""A genetic algorithm on a Python fitness
=======================================

A genetic algorithm minimises the 10-gene Rastrigin function, written in Python."""

import numpy as np

import brenvald as bv


def rastrigin(x: np.ndarray) -> float:
    """Many local minima; the global one is 0 at x = 0."""
    return float(10.0 * len(x) + np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x)))


best_by_generation: list[float] = []


def progress(generation: int, evaluations: int, seconds: float, best_fitness: float,
             best_genome: np.ndarray, snapshot: bv.Snapshot) -> None:
    best_by_generation.append(best_fitness)
    if generation % 50 == 0:
        print(f"  generation {generation:3d}: best {best_fitness:10.6f}, "
              f"population mean {np.nanmean(snapshot.values()):8.3f}")


result = bv.run(
    genome=bv.Real(bounds=[(-5.12, 5.12)] * 10),
    algorithm=bv.Ga(
        population_size=100,
        seed=1,
        select=bv.Tournament(size=3),
        crossover=bv.SimulatedBinaryCrossover(eta=15),
        mutate=bv.PolynomialMutation(eta=20, rate=0.1),
    ),
    stop=bv.Stop(generations=300, target=1e-6),
    fitness=rastrigin,
    on_generation=progress,
)
print(f"stopped by {result.stop_reason} after {result.generations} generations "
      f"and {result.evaluations} evaluations, {result.seconds:.3f} s")
print(f"best fitness {result.best_fitness:.6f} at")
print(np.array2string(result.best_genome, precision=4, suppress_small=True))

# The convergence curve, when matplotlib is installed.
try:
    import matplotlib.pyplot as plt
except ImportError:
    pass
else:
    figure, axes = plt.subplots(figsize=(6, 3.5))
    axes.semilogy(range(1, len(best_by_generation) + 1),
                  [max(value, 1e-12) for value in best_by_generation])
    axes.set_xlabel("generation")
    axes.set_ylabel("best fitness")
    axes.set_title("Rastrigin, 10 genes")
    figure.tight_layout()
