"""Tuning named parameters
=======================

Tuning named parameters with Bayesian optimisation: a learning rate on a log
scale, a whole number of layers, an activation chosen by name and a dropout
share, laid onto one Real genome by ``bv.Space``.

The score stands in for a model's validation loss; the fitness gets a dict of
typed values, and the result gives the best ones by name."""

import math
from typing import Any

import numpy as np

import brenvald as bv

space = bv.Space({
    "learning_rate": bv.LogUniform(1e-5, 1e-1),
    "layers": bv.IntRange(1, 6),
    "activation": bv.Choice(["relu", "tanh", "gelu"]),
    "dropout": bv.Uniform(0.0, 0.5),
})


def validation_loss(p: dict[str, Any]) -> float:
    """Least at learning_rate 3e-3, 4 layers, gelu and dropout 0.2; imagine each call
    trained a model."""
    return float((math.log10(p["learning_rate"]) - math.log10(3e-3)) ** 2
                 + 0.1 * (p["layers"] - 4) ** 2
                 + {"relu": 0.3, "tanh": 0.5, "gelu": 0.0}[p["activation"]]
                 + 4 * (p["dropout"] - 0.2) ** 2)


losses: list[float] = []  # every evaluation's, for the picture


def fitness(p: dict[str, Any]) -> float:
    losses.append(validation_loss(p))
    return losses[-1]


result = bv.run(genome=space, algorithm=bv.Bo(seed=1), fitness=fitness,
                stop=bv.Stop(evaluations=40))
best = result.best_params
print(f"best loss {result.best_fitness:.2g}: learning_rate {best['learning_rate']:.2g}, "
      f"{best['layers']} layers, {best['activation']}, dropout {best['dropout']:.2f}")

# Each evaluation's loss and the best so far, when matplotlib is installed.
try:
    import matplotlib.pyplot as plt
except ImportError:
    pass
else:
    figure, axes = plt.subplots(figsize=(6, 3.5))
    calls = range(1, len(losses) + 1)
    axes.semilogy(calls, losses, "o", markersize=4, color="tab:blue", label="evaluated")
    axes.semilogy(calls, np.minimum.accumulate(losses), color="tab:red", label="best so far")
    axes.set_xlabel("evaluation")
    axes.set_title("Validation loss of each configuration tried")
    axes.set_ylabel("validation loss")
    axes.legend()
    figure.tight_layout()
