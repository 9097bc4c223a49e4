"""Bayesian optimisation of an expensive function
==============================================

Bayesian optimisation of an expensive function: Branin in two variables, within
40 evaluations. A Gaussian process models the function, and each new point is the
one its expected improvement favours."""

import math

import numpy as np

import brenvald as bv


def branin(x: np.ndarray) -> float:
    """Three global minima of 0.397887; imagine each call took minutes."""
    a, b, c = 1.0, 5.1 / (4 * math.pi**2), 5 / math.pi
    r, s, t = 6.0, 10.0, 1 / (8 * math.pi)
    return float(a * (x[1] - b * x[0] ** 2 + c * x[0] - r) ** 2
                 + s * (1 - t) * math.cos(x[0]) + s)


asked: list[np.ndarray] = []  # every point evaluated, for the picture


def fitness(x: np.ndarray) -> float:
    asked.append(x.copy())
    return branin(x)


result = bv.run(
    genome=bv.Real(bounds=[(-5.0, 10.0), (0.0, 15.0)]),
    # A design of 6 points first, then one point per generation.
    algorithm=bv.Bo(seed=1, initial_points=6),
    stop=bv.Stop(evaluations=40),
    fitness=fitness,
)
x0, x1 = result.best_genome
print(f"best {result.best_fitness:.5f} at ({x0:.3f}, {x1:.3f}) after {result.evaluations} "
      f"evaluations; the minimum is 0.397887")

# The points the run asked for on Branin's contours, when matplotlib is installed.
try:
    import matplotlib.pyplot as plt
except ImportError:
    pass
else:
    g0, g1 = np.linspace(-5.0, 10.0, 120), np.linspace(0.0, 15.0, 120)
    values = np.array([[branin(np.array([a, b])) for a in g0] for b in g1])
    figure, axes = plt.subplots(figsize=(5.5, 4.5))
    axes.contour(g0, g1, np.log10(values), levels=15, cmap="viridis")
    points = np.array(asked)
    axes.scatter(points[:, 0], points[:, 1], s=14, color="tab:blue", label="evaluated")
    axes.scatter([x0], [x1], s=60, marker="*", color="tab:red", zorder=3, label="best")
    axes.set_xlabel("x0")
    axes.set_title("Branin: the points evaluated and the best")
    axes.set_ylabel("x1")
    axes.legend()
    figure.tight_layout()
