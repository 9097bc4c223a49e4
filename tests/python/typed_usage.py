"""What a new user writes, type-checked with mypy --strict (test_examples) and run:
defaults, batch answers, policies of the pole tasks, senses as plain strings,
the result's keys and a control."""

import json
import warnings

import numpy as np
from numpy.typing import NDArray

import brenvald as bv

REAL = bv.Real(bounds=[(-1.0, 2.0)] * 5)

# The defaults the run fills in: PBI from three objectives, the globally convergent MMA.
problem = bv.problems.multi.Dtlz2(objectives=3)
front = bv.run(genome=bv.Real(bounds=problem.info()["bounds"]), algorithm=bv.Moead(seed=1),
               problem=problem, stop=bv.Stop(generations=5))
senses: list[str] = ["minimize"] * 3
hypervolume = bv.indicator("hypervolume", front.front_objectives, np.full((1, 3), 1.1), senses)
sphere = bv.run(genome=REAL, algorithm=bv.Mma(seed=1), stop=bv.Stop(generations=20),
                fitness=lambda x: (float(x @ x), 2 * x), combined_gradient=True)


# A batch fitness that returns the scores alone.
def rows(m: NDArray[np.float64]) -> NDArray[np.float64]:
    return np.asarray(np.sum(m * m, axis=1), dtype=np.float64)


batch = bv.run(genome=REAL, algorithm=bv.Ga(population_size=10, seed=1),
               stop=bv.Stop(generations=3), fitness=rows, batch=True)
try:
    batch.front_objectives
except AttributeError as e:
    assert "best_fitness" in str(e)

# NEAT networks, their mapped policies and callables as policies of the pole tasks.
task = bv.Task(json.dumps({"type": "cart_pole"}))
network = bv.neat.Network.fully_connected(4, 1, [0.5, -0.5, 1.0, -1.0, 0.0])
steps = [task.run(network.feed_forward(), 100), task.run(network.recurrent(), 100),
         task.run(network.feed_forward().policy(scale=2.0, offset=-1.0), 100)]


def push(observation: NDArray[np.float64], action: NDArray[np.float64]) -> None:
    action[0] = -1.0 if observation[2] < 0 else 1.0


steps.append(task.run(push, 100))
policy: bv.Policy = network.recurrent().policy(scale=2.0, offset=-1.0)
assert task.solved(policy) in (True, False)


# A control whose answer is ignored, with a warning.
def control(running: bv.RunningAlgorithm, generation: int, *rest: object) -> bool:
    return False


with warnings.catch_warnings(record=True):
    warnings.simplefilter("always")
    bv.run(genome=REAL, algorithm=bv.Cmaes(seed=1), stop=bv.Stop(generations=3),
           fitness=lambda x: float(x @ x), control=control, verbose=True)
# A run's history, one row per generation.
recorded = bv.run(genome=REAL, algorithm=bv.Ga(seed=1), stop=bv.Stop(generations=3),
                  fitness=lambda x: float(x @ x), history=True)
curve: NDArray[np.float64] = recorded.history.best_fitness
assert len(curve) == recorded.history.rows == 4 and recorded.history.resumed_from is None
# A run driven from the user's own loop.
asking = bv.AskTell(genome=REAL, algorithm=bv.Lbfgsb(seed=1), stop=bv.Stop(generations=5),
                    combined_gradient=True)
while not asking.done:
    points: NDArray[np.float64] = asking.ask()
    asking.tell([float(x @ x) for x in points], 2 * points)
told: bv.Result = asking.result()
assert asking.stop_reason == told.stop_reason
print(hypervolume, sphere.best_fitness, batch.best_fitness, steps)
