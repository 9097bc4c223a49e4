"""NEAT on the single and double pole
==================================

NEAT balances the single pole and the double pole (velocities observed).

A task clamps each action to [-1, 1] and pushes the cart with that share of
its full force. A NEAT network's outputs lie in [0, 1] (sigmoid), which would
push one way only, so the policy maps them to actions with
``policy(scale=2.0, offset=-1.0)``: action = 2 * output - 1."""

import json

import brenvald as bv

STEPS = 10_000

for name, description in [("single pole", {"type": "cart_pole"}),
                          ("double pole", {"type": "double_pole", "velocities": True})]:
    task = bv.Task(json.dumps(description))

    def balanced(network: bv.neat.Network, task: bv.Task = task) -> float:
        return float(task.run(network.feed_forward().policy(scale=2.0, offset=-1.0), STEPS))

    result = bv.run(
        genome=bv.NetworkGenome(inputs=task.observations, outputs=1),
        algorithm=bv.Neat(seed=1),
        objectives="maximize",
        stop=bv.Stop(generations=100, target=STEPS),
        fitness=balanced,
    )
    policy = result.best_genome.feed_forward().policy(scale=2.0, offset=-1.0)
    print(f"{name}: {task.run(policy, STEPS)} of {STEPS} steps after {result.generations} "
          f"generations; solved (100,000 steps): {task.solved(policy)}")

# The first seconds of the double pole's episode, when matplotlib is installed.
try:
    import matplotlib.pyplot as plt
except ImportError:
    pass
else:
    states = task.episode(policy, 1000)
    figure, axes = plt.subplots(figsize=(6, 3.5))
    axes.plot(states[:, 0], label="cart position")
    axes.plot(states[:, 2], label="long pole's angle")
    axes.plot(states[:, 4], label="short pole's angle")
    axes.set_xlabel("step")
    axes.set_title("The double pole balanced by the best network")
    axes.legend()
    figure.tight_layout()
