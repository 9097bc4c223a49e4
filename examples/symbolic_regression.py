"""Symbolic regression
===================

A genetic program finds a formula for sampled points.

The points follow x³ + x² + x; the trees are built of addition, subtraction,
multiplication, protected division, sin and cos, the variable x and constants
drawn from [-1, 1]."""

import numpy as np

import brenvald as bv
from brenvald import gp

x = np.linspace(-1.0, 1.0, 40)
sample = gp.Sample(x.reshape(-1, 1), x**3 + x**2 + x)
primitives = gp.regression_primitives(["add", "sub", "mul", "pdiv", "sin", "cos"], ["x"],
                                      gp.Constants.uniform(-1.0, 1.0))
fitness = gp.Regression(primitives, gp.Dataset(sample))  # RMSE after linear scaling

result = bv.run(
    genome=gp.Gp(primitives, max_depth=8, max_size=50, init=gp.RampedHalfAndHalf((2, 5))),
    # Tournaments of 3, subtree crossover and subtree mutation by default.
    algorithm=bv.Ga(population_size=300, seed=2),
    stop=bv.Stop(generations=40, target=1e-9),
    fitness=fitness,
)
print(f"RMSE {result.best_fitness:.3g} after {result.generations} generations")
print("formula:", fitness.display(result.best_genome))

# The points and the formula's predictions, when matplotlib is installed.
try:
    import matplotlib.pyplot as plt
except ImportError:
    pass
else:
    figure, axes = plt.subplots(figsize=(6, 3.5))
    axes.scatter(x, x**3 + x**2 + x, s=12, color="grey", label="points")
    predicted = fitness.predict(result.best_genome, sample)
    if predicted is not None:
        axes.plot(x, predicted, label="formula found")
    axes.set_xlabel("x")
    axes.set_title("x³ + x² + x and the formula found")
    axes.legend()
    figure.tight_layout()
