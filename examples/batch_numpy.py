"""A batch fitness in NumPy, with a constraint
===========================================

A fitness over the whole generation at once, written with NumPy.

With batch=True the fitness gets every genome of a generation as the rows of
one matrix and returns (scores, violations): here a constrained problem,
minimise x0 + x1 subject to x0 * x1 >= 1, the violation being how far a row
falls short."""

import numpy as np

import brenvald as bv


def scores_and_violations(rows: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    scores = rows[:, 0] + rows[:, 1]
    violations = np.maximum(0.0, 1.0 - rows[:, 0] * rows[:, 1])
    return scores, violations


result = bv.run(
    genome=bv.Real(bounds=[(0.0, 4.0), (0.0, 4.0)]),
    algorithm=bv.Ga(population_size=40, seed=3, select=bv.Tournament(size=2),
                    crossover=bv.SimulatedBinaryCrossover(eta=20),
                    mutate=bv.PolynomialMutation(eta=30, rate=0.5)),
    stop=bv.Stop(generations=200),
    fitness=scores_and_violations,
    batch=True,
)
x0, x1 = result.best_genome
print(f"best {result.best_fitness:.6f} at ({x0:.4f}, {x1:.4f}), violation {result.violation:g}")
print("the optimum is 2 at (1, 1)")

# The feasible region and where the run ended, when matplotlib is installed.
try:
    import matplotlib.pyplot as plt
except ImportError:
    pass
else:
    figure, axes = plt.subplots(figsize=(5, 4))
    edge = np.linspace(0.25, 4.0, 200)
    axes.fill_between(edge, 1.0 / edge, 4.0, color="tab:green", alpha=0.2,
                      label="feasible: x0 * x1 >= 1")
    axes.plot(edge, 2.0 - edge, color="grey", linestyle="--", label="x0 + x1 = 2")
    axes.scatter([x0], [x1], color="tab:red", zorder=3, label="best found")
    axes.set_xlim(0.0, 4.0)
    axes.set_ylim(0.0, 4.0)
    axes.set_xlabel("x0")
    axes.set_title("The feasible region and the best found")
    axes.set_ylabel("x1")
    axes.legend()
    figure.tight_layout()
