"""NEAT on XOR
===========

NEAT evolves a network, its weights and its shape, that computes XOR.

The fitness gets each network as a brenvald.neat.Network; its feed_forward()
evaluator computes the outputs for the four rows of inputs at once."""

import numpy as np

import brenvald as bv

INPUTS = np.array([[0.0, 0.0], [0.0, 1.0], [1.0, 0.0], [1.0, 1.0]])
TARGETS = np.array([0.0, 1.0, 1.0, 0.0])


def fitness(network: bv.neat.Network) -> float:
    outputs = network.feed_forward().activate(INPUTS)[:, 0]
    return float(4.0 - np.sum((outputs - TARGETS) ** 2))


result = bv.run(
    genome=bv.NetworkGenome(inputs=2, outputs=1),
    algorithm=bv.Neat(population_size=150, seed=3),
    objectives="maximize",
    stop=bv.Stop(generations=150, target=3.9),
    fitness=fitness,
)
best = result.best_genome
outputs = best.feed_forward().activate(INPUTS)[:, 0]
print(f"fitness {result.best_fitness:.4f} after {result.generations} generations: "
      f"{best.hidden()} hidden nodes, {best.enabled()} connections")
print("outputs for 00, 01, 10, 11:", np.round(outputs, 3))

# The network's outputs against XOR's, when matplotlib is installed.
try:
    import matplotlib.pyplot as plt
except ImportError:
    pass
else:
    figure, axes = plt.subplots(figsize=(5, 3.5))
    rows = np.arange(4)
    axes.bar(rows - 0.2, TARGETS, width=0.4, color="grey", label="XOR")
    axes.bar(rows + 0.2, outputs, width=0.4, color="tab:green", label="the network")
    axes.set_xticks(rows, ["00", "01", "10", "11"])
    axes.set_xlabel("inputs")
    axes.set_ylabel("output")
    axes.set_title(f"{best.hidden()} hidden nodes, {best.enabled()} connections")
    axes.set_ylim(0.0, 1.3)  # room above the bars for the legend
    axes.legend(loc="upper center", ncol=2)
    figure.tight_layout()
