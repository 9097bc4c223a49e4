"""A readable law from noisy data
==============================

A readable law from noisy data: symbolic regression with the tree's size as a
second objective, then the smallest tree whose error is within 5 % of the best.

The points follow y = x0 * x1 / x2**2 plus noise. NSGA-II keeps a front of
trees from small and rough to large and close; ``smallest_within`` takes the
small end that still fits, and ``display`` prints it as a formula, with the
fitness's linear scaling folded in and constants to 4 significant digits."""

import numpy as np

import brenvald as bv
from brenvald import gp

rng = np.random.default_rng(0)
x = np.column_stack([rng.uniform(-2, 2, 200), rng.uniform(-2, 2, 200), rng.uniform(0.5, 2, 200)])
y = x[:, 0] * x[:, 1] / x[:, 2] ** 2
y = y + rng.normal(0.0, 0.05 * np.std(y), len(y))

primitives = gp.regression_primitives(["add", "sub", "mul", "pdiv", "sin", "psqrt"],
                                      ["x0", "x1", "x2"])
fitness = gp.Regression(primitives, gp.Dataset(gp.Sample(x, y)))  # RMSE after linear scaling

result = bv.run(
    genome=gp.Gp(primitives, max_depth=17, max_size=200, init=gp.RampedHalfAndHalf((2, 6))),
    algorithm=bv.Nsga2(population_size=1000, seed=1),
    objectives=["minimize", "minimize"],  # the error and the number of nodes
    fitness=gp.WithSize(fitness),
    stop=bv.Stop(generations=20),
)
tree = gp.smallest_within(result, 0.05)
print(f"{len(result.front_genomes)} trees on the front; the smallest within 5 % of the best "
      f"error has {len(tree.nodes())} nodes, RMSE {fitness(tree):.4f}")
print("law: y =", fitness.display(tree, digits=4))

# The front of error against size, and the tree taken, when matplotlib is installed.
try:
    from brenvald import plot
except ImportError:  # matplotlib is an optional extra
    pass
else:
    error = fitness(tree)
    assert error is not None
    axes = plot.plot_front(result, objectives=["RMSE", "nodes"], label="front")
    axes.set_title("Error against size of the trees of the front")
    axes.scatter([error], [len(tree.nodes())], s=80, marker="*", color="tab:red",
                 zorder=3, label="smallest within 5 %")
    axes.legend()
