"""Code a user checks with mypy --strict and pyright strict (test_examples), and runs:
a Space with a known point, bounds as array rows, fronts, histories and populations with
their dtypes, ask and tell, processes, a control, GP, NEAT and plots."""

import json
import math
from typing import Any, Literal, assert_type

import numpy as np
from numpy.typing import NDArray

import brenvald as bv
from brenvald import gp
from brenvald.ask_tell import Ticket

Floats = NDArray[np.float64]

# A Space searched by Bo, its best parameters by name, a known point to start from.
space = bv.Space({"rate": bv.LogUniform(1e-4, 1e-1), "layers": bv.IntRange(1, 4),
                  "kind": bv.Choice(["a", "b"]), "drop": bv.Uniform(0.0, 0.5)})


def loss(p: dict[str, Any]) -> float:
    return float((math.log10(p["rate"]) + 2.0) ** 2 + 0.1 * (p["layers"] - 2) ** 2
                 + (p["kind"] != "b"))


known = [space.encode({"rate": 1e-3, "layers": 2, "kind": "a", "drop": 0.1})]
tuned = bv.run(genome=space, algorithm=bv.Bo(seed=1, initial_genomes=known), fitness=loss,
               stop=bv.Stop(evaluations=12))
best: dict[str, Any] = tuned.best_params
assert set(best) == {"rate", "layers", "kind", "drop"}

# Bounds as scipy writes them, and as rows of arrays.
rows = [np.array([-1.0, 1.0])] * 3
fit = bv.run(genome=bv.Real(bounds=rows), algorithm=bv.Cmaes(seed=1),
             fitness=lambda x: float(x @ x), stop=bv.Stop(generations=5))
genome: Floats = np.asarray(fit.best_genome, dtype=np.float64)
if fit.best_fitness is not None:
    print(round(fit.best_fitness, 3), np.round(genome, 3))

# Several objectives, their front arrays and a hypervolume.
def two(x: Floats) -> list[float]:
    return [float(np.sum(x ** 2)), float(np.sum((x - 1) ** 2))]


front = bv.run(genome=bv.Real(bounds=[(-2.0, 2.0)] * 3), algorithm=bv.Nsga2(seed=1),
               objectives=["minimize", "minimize"], fitness=two, stop=bv.Stop(generations=5),
               history=True, reference=[10.0, 10.0])
values: Floats = front.front_objectives
violations: Floats = front.front_violations
assert values.dtype == np.float64 and violations.dtype == np.float64
hv = bv.indicator("hypervolume", values, np.array([[10.0, 10.0]]), ["minimize", "minimize"])
volume: Floats = front.history.hypervolume
sizes: NDArray[np.int64] = front.history.front_size
assert volume.dtype == np.float64 and sizes.dtype == np.int64
print(hv, front.history.ideal.shape)
# What type checkers are to see: the columns' dtypes, and no front where none is known.
assert_type(front.history.front_size, NDArray[np.int64])
assert_type(front.population.objectives, NDArray[np.float64])
known_front = bv.problems.multi.Zdt1(variables=3).optimal_front(10)
assert_type(known_front, NDArray[np.float64] | None)
assert known_front is not None and bv.problems.multi.Poloni().optimal_front(10) is None

# A built-in problem, a history of one objective, the end population.
problem = bv.problems.Rastrigin(dimensions=4)
told = bv.run(genome=bv.Real(bounds=[(-5.12, 5.12)] * 4), algorithm=bv.De(seed=2),
              problem=problem, stop=bv.Stop(generations=5), history=True)
generation: NDArray[np.int64] = told.history.generation
curve: Floats = told.history.best_fitness
assert generation.dtype == np.int64 and curve.dtype == np.float64
scores: Floats = told.population.fitness
warm = bv.run(genome=bv.Real(bounds=[(-5.12, 5.12)] * 4),
              algorithm=bv.De(seed=2, initial_genomes=told.population.genomes),
              problem=problem, stop=bv.Stop(generations=2))
print(scores.shape, warm.stop_reason)

# An ask-and-tell loop, one genome at a time and a generation at a time.
asking = bv.AskTell(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), algorithm=bv.Cmaes(seed=4),
                    stop=bv.Stop(generations=3))
while not asking.done:
    asked = asking.ask_one()
    if asked is None:
        points = asking.ask()
        asking.tell([float(x @ x) for x in points])
        continue
    ticket, x = asked
    asking.tell_one(ticket, float(x @ x))
print(asking.result().evaluations)

# Worker processes.
def sphere(x: Floats) -> float:
    return float(np.sum(x * x))


if __name__ == "__main__":
    with bv.processes(sphere, workers=2) as spread:
        bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 3), algorithm=bv.Ga(seed=1),
               fitness=spread, stop=bv.Stop(generations=2))

# A control that steers the running algorithm.
def control(running: bv.RunningGa, generation: int, *rest: object) -> None:
    running.mutation_rate = max(0.1, 1.0 - generation / 10)
    if generation == 2:
        running.select = bv.Tournament(size=4)


def stop_early(generation: int, evaluations: int, seconds: float, best_fitness: float | None,
               best_genome: Any, snapshot: bv.Snapshot) -> bool:
    return best_fitness is None or best_fitness > 1e-9


steered = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 4), algorithm=bv.Ga(seed=5),
                 stop=bv.Stop(generations=5), fitness=sphere, control=control,
                 on_generation=stop_early, checkpoint_every=None)
print(steered.generations)

# Genetic programming and NEAT.
x_axis = np.linspace(-1.0, 1.0, 20)
primitives = gp.regression_primitives(["add", "mul", "sin"], ["x"], gp.Constants.uniform(-1, 1))
regression = gp.Regression(primitives, gp.Dataset(gp.Sample(x_axis.reshape(-1, 1),
                                                            x_axis ** 2 + x_axis)))
law = bv.run(genome=gp.Gp(primitives, max_depth=6, max_size=30,
                          init=gp.RampedHalfAndHalf((2, 4))),
             algorithm=bv.Ga(population_size=50, seed=2), fitness=regression,
             stop=bv.Stop(generations=3))
print(regression.display(law.best_genome))

X = np.array([[0.0, 0.0], [0.0, 1.0], [1.0, 0.0], [1.0, 1.0]])
Y = np.array([0.0, 1.0, 1.0, 0.0])


def xor(network: bv.neat.Network) -> float:
    return float(4 - np.sum((network.feed_forward().activate(X)[:, 0] - Y) ** 2))


neat = bv.run(genome=bv.NetworkGenome(inputs=2, outputs=1), algorithm=bv.Neat(seed=3),
              objectives="maximize", fitness=xor, stop=bv.Stop(generations=3))
task = bv.Task(json.dumps({"type": "cart_pole"}))
outputs: Floats = neat.best_genome.feed_forward().activate(X)
print(task.run(bv.neat.Network.fully_connected(4, 1, [0.5] * 5).feed_forward(), 50), outputs.shape)

# What the package lacks when run, type checkers don't offer: the settings modules' own
# imports, a typo (the ignore is needed, or mypy --strict says it is unused).
for attempt in range(2):
    try:
        print(bv.np if attempt else bv.Bounds)  # type: ignore[attr-defined]
    except AttributeError:
        continue
    raise AssertionError("brenvald has a name type checkers don't see")

# Constraints in their forms: a lambda in each is typed by the form (pyright's strict mode
# refuses a lambda it can't type).
held = bv.run(genome=bv.Real(bounds=[(0.0, 4.0)] * 2), algorithm=bv.Cmaes(seed=3),
              stop=bv.Stop(generations=5), fitness=lambda x: float(x[0] + x[1]),
              constraints=[{"type": "ineq", "fun": lambda x: float(x[0] * x[1] - 1.0)},
                           {"type": "eq", "fun": lambda x: float(x[0] - x[1]),
                            "tolerance": 1e-3},
                           bv.Inequality(lambda x: float(x[0]) - 3.0),
                           bv.Equality(lambda x: float(x[0] - x[1]), tolerance=1e-2),
                           lambda x: float(x[1]) - 3.0])
print(held.violation)

# A genome is a genome's settings, a Space or a record: scipy's bounds are refused, by the
# type checker as when run.
try:
    bv.run(genome=[(0.0, 1.0)] * 2, algorithm=bv.Cmaes(seed=1),  # type: ignore[arg-type]
           fitness=sphere, stop=bv.Stop(generations=1))
except TypeError:
    pass
else:
    raise AssertionError("a list of bounds ran as a genome")
try:
    bv.Run(genome=[(0.0, 1.0)] * 2, algorithm=bv.Cmaes(seed=1),  # type: ignore[arg-type]
           stop=bv.Stop(generations=1)).to_json()
except TypeError:
    pass
else:
    raise AssertionError("a list of bounds was written as a genome")
asked_of_record = bv.AskTell(genome={"type": "real", "bounds": [[0, 1]]},
                             algorithm=bv.Cmaes(seed=1), stop=bv.Stop(generations=1))
asked_of_record.close()

# A result's keys beside the usual ones, and no key it lacks: a misspelt one is an error
# to type checkers, as reading it is when run.
bounded = bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), algorithm=bv.De(seed=1),
                 fitness=sphere, stop=bv.Stop(evaluations=300),
                 constraints=[lambda x: float(x[0]) - 2.0])
assert_type(bounded.constraint_values, NDArray[np.float64] | None)
assert_type(bounded.polish, dict[str, Any])


def staged(index: int) -> None:
    print("stage", index)


assert_type(bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2),
                   algorithm=bv.Continuation(algorithm=bv.Lbfgsb(seed=1), stages=2),
                   fitness=sphere, stop=bv.Stop(generations=4), on_stage=staged).stages,
            list[dict[str, Any]])
assert_type(front.history.ideal_0, NDArray[np.float64])
try:
    print(bounded.best_fitnes)  # type: ignore[attr-defined]
except AttributeError:
    pass
else:
    raise AssertionError("a result read a key it lacks")

# Plots, through bv.plot as well as `from brenvald import plot`.
try:
    import matplotlib
    matplotlib.use("Agg")
except ImportError:
    pass
else:
    ax = bv.plot.plot_history(told)
    bv.plot.plot_front(front, label="NSGA-II")
    print(ax.get_yscale())
    try:
        bv.plot.plot_history(told, x="evaluation")  # type: ignore[arg-type]
    except ValueError:
        pass
    else:
        raise AssertionError("a history was drawn against an axis it lacks")

# What a run gives back, by its genome: the best genome's and the front's types, what an
# AskTell asks, checked against what the run gives.
assert_type(fit.best_genome, Floats)
assert_type(front.front_genomes, Floats)
assert_type(front.population.genomes, Floats)
assert_type(front.history.ideal, Floats)
assert_type(known[0], Floats)
assert_type(law.best_genome, gp.Tree)
assert_type(neat.best_genome, bv.neat.Network)
assert isinstance(law.best_genome, gp.Tree) and isinstance(neat.best_genome, bv.neat.Network)
assert front.history.ideal.dtype == known[0].dtype == np.float64
bits = bv.run(genome=bv.Binary(length=8), algorithm=bv.Ga(seed=1), objectives="maximize",
              fitness=lambda b: float(np.sum(b)), stop=bv.Stop(generations=2))
assert_type(bits.best_genome, NDArray[np.bool_])
assert_type(bits.population.genomes, NDArray[np.bool_])
assert bits.best_genome.dtype == bits.population.genomes.dtype == np.bool_
order = bv.AskTell(genome=bv.Permutation(length=5), algorithm=bv.Ga(population_size=4, seed=1),
                   stop=bv.Stop(generations=1))
while not order.done:
    rows_asked = order.ask()
    assert_type(rows_asked, NDArray[np.int64])
    assert rows_asked.dtype == np.int64
    order.tell([float(r[0]) for r in rows_asked])
assert_type(order.result().best_genome, NDArray[np.int64])
with bv.AskTell(genome=gp.Gp(primitives, max_depth=4, max_size=15, init=gp.Full((1, 2))),
                algorithm=bv.Ga(population_size=4, seed=1), stop=bv.Stop(generations=1)) as grown:
    asked_trees = grown.ask()
    assert_type(asked_trees, list[gp.Tree])
    assert all(isinstance(t, gp.Tree) for t in asked_trees)
    grown.tell([float(len(t)) for t in asked_trees])
    one_tree = grown.ask_one()
    assert_type(one_tree, tuple[Ticket, gp.Tree] | None)
    assert one_tree is not None and isinstance(one_tree[1], gp.Tree)
# A genome's record is read when run: its genomes are Any to type checkers.
assert_type(bv.run(genome={"type": "real", "bounds": [[0, 1]]}, algorithm=bv.Cmaes(seed=1),
                   fitness=sphere, stop=bv.Stop(generations=1)).best_genome, Any)


# A control handle has its algorithm's settings and no others: a misspelt one is an error
# to type checkers, as it is when run.
def misspelt(running: bv.RunningGa, generation: int, *rest: object) -> None:
    running.mutation_rate = 0.5
    print(running.mutation_rat)  # type: ignore[attr-defined]


try:
    bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), algorithm=bv.Ga(seed=1), fitness=sphere,
           stop=bv.Stop(generations=2), control=misspelt)
except AttributeError:
    pass
else:
    raise AssertionError("a handle read a setting it lacks")

# Words of a known set, misspelt: errors to type checkers, as they are when run.
for wrong in (lambda: gp.BooleanProblem("parity", 4),  # type: ignore[arg-type]
              lambda: gp.RegressionProblem("Koza-1").regression(
                  metric="rms")):  # type: ignore[arg-type]
    try:
        wrong()
    except ValueError:
        continue
    raise AssertionError("a misspelt word was taken")
assert_type(bv.neat.Network.fully_connected(1, 1, [0.5, 0.5]).nodes()[0].kind,
            Literal["input", "bias", "output", "hidden"])
# A stop reason is one of the words a run gives: a misspelt one never matches, which type
# checkers say.
if steered.stop_reason == "generation":  # type: ignore[comparison-overlap]
    raise AssertionError("a stop reason no run gives")
assert steered.stop_reason == "generations"



# An island model's handle: typed by its islands' handle, which has their settings.
def migrate(running: bv.RunningIslands[bv.RunningGa], generation: int, *rest: object) -> None:
    running.island(0).mutation_rate = 0.2
    running[1].crossover_rate = 0.8
    print(running[0].mutation_rat)  # type: ignore[attr-defined]


try:
    bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), fitness=sphere, control=migrate,
           algorithm=bv.Islands(islands=[bv.Ga(seed=1), bv.Ga(seed=2)], seed=3),
           stop=bv.Stop(generations=2))
except AttributeError:
    pass
else:
    raise AssertionError("an island's handle read a setting it lacks")
