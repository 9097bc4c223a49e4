"""Live control of a genetic algorithm
===================================

Change a running genetic algorithm's settings between generations.

The control gets a typed handle on the algorithm (a RunningGa here) after every
generation: this one lowers the mutation rate as the run goes on, and swaps in
a harsher selection halfway."""

import numpy as np

import brenvald as bv

GENERATIONS = 120
bests: list[float] = []  # by generation, for the picture
rates: list[float] = []


def ackley(x: np.ndarray) -> float:
    n = len(x)
    return float(-20.0 * np.exp(-0.2 * np.sqrt(np.sum(x * x) / n))
                 - np.exp(np.sum(np.cos(2.0 * np.pi * x)) / n) + 20.0 + np.e)


def control(running: bv.RunningGa, generation: int, evaluations: int, seconds: float,
            best_fitness: float, best_genome: np.ndarray, snapshot: bv.Snapshot) -> None:
    running.mutation_rate = 0.5 * (1.0 - generation / GENERATIONS) + 0.05
    bests.append(best_fitness)
    rates.append(running.mutation_rate)
    if generation == GENERATIONS // 2:
        running.select = bv.Tournament(size=6)
        print(f"  generation {generation}: tournaments of 6 from now on, best {best_fitness:.4f}")
    if generation % 30 == 0:
        print(f"  generation {generation}: mutation rate {running.mutation_rate:.3f}")


result = bv.run(
    genome=bv.Real(bounds=[(-5.0, 5.0)] * 8),
    algorithm=bv.Ga(population_size=60, seed=5, select=bv.Tournament(size=2),
                    crossover=bv.SimulatedBinaryCrossover(eta=10),
                    mutate=bv.PolynomialMutation(eta=20, rate=0.2), mutation_rate=0.5),
    stop=bv.Stop(generations=GENERATIONS),
    fitness=ackley,
    control=control,
)
print(f"best {result.best_fitness:.6f} after {result.generations} generations")

# The best fitness and the mutation rate the control set, when matplotlib is installed.
try:
    import matplotlib.pyplot as plt
except ImportError:
    pass
else:
    figure, axes = plt.subplots(figsize=(6, 3.5))
    axes.semilogy(range(1, len(bests) + 1), bests, color="tab:blue")
    axes.set_xlabel("generation")
    axes.set_ylabel("best fitness", color="tab:blue")
    axes.axvline(GENERATIONS // 2, color="black", linestyle=":", linewidth=1)
    rate = axes.twinx()
    rate.plot(range(1, len(rates) + 1), rates, color="tab:orange")
    rate.set_ylabel("mutation rate", color="tab:orange")
    axes.set_title("Ackley, 8 genes: tournaments of 6 from the dotted line")
    figure.tight_layout()
