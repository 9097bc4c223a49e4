"""Typed handles on a running algorithm, for a control.

`run(..., control=f)` calls `f(running, generation, evaluations, seconds,
best_fitness, best_genome, snapshot)` after every generation; through `run` of
this package `running` is the class of the algorithm below (`RunningGa` for a
`Ga`, ...), whose properties read and change the algorithm's settings with the
module's `get` and `set`. The handle is valid during the control's call only.
"""

from __future__ import annotations

import json
from typing import Any

import numpy as np

from . import _brenvald
from .settings import Crossover, Mutation, Selection, to_json

__all__ = [
    "RunningAlgorithm", "RunningGa", "RunningLocalSearch", "RunningPso", "RunningOpenEs",
    "running_class",
]


class RunningAlgorithm:
    """A running algorithm: `get` and `set` by name, and the model queries of Bo."""

    __slots__ = ("_running",)

    def __init__(self, running: _brenvald.Running) -> None:
        self._running = running

    def get(self, name: str) -> Any:
        """The current value of the setting `name`."""
        return json.loads(self._running.get(name))

    def set(self, name: str, value: Any) -> None:
        """Changes the setting `name` to `value` (a number, a list or a settings object)."""
        self._running.set(name, to_json(value))

    def reevaluate(self) -> None:
        """Has what the algorithm keeps evaluated again by the next generation."""
        self._running.reevaluate()

    def model(self) -> Any:
        """The surrogate model that chose the last point, or None."""
        return self._running.model()

    def acquisition(self, points: Any) -> np.ndarray:
        """The acquisition function at `points`, a point per row."""
        return self._running.acquisition(np.asarray(points, dtype=np.float64))

    def feasibility(self, points: Any) -> np.ndarray:
        """The probability of feasibility at `points`, a point per row."""
        return self._running.feasibility(np.asarray(points, dtype=np.float64))


def _unreadable(name: str) -> AttributeError:
    return AttributeError(f"{name} can be set but not read")


class RunningGa(RunningAlgorithm):
    """A running Ga: its two rates, and its operators (set only)."""

    __slots__ = ()

    @property
    def crossover_rate(self) -> float:
        """The share of pairs that cross over."""
        return float(self.get("crossover_rate"))

    @crossover_rate.setter
    def crossover_rate(self, value: float) -> None:
        self.set("crossover_rate", float(value))

    @property
    def mutation_rate(self) -> float:
        """The share of children that mutate."""
        return float(self.get("mutation_rate"))

    @mutation_rate.setter
    def mutation_rate(self, value: float) -> None:
        self.set("mutation_rate", float(value))

    @property
    def select(self) -> Selection:
        """The selection (set only)."""
        raise _unreadable("select")

    @select.setter
    def select(self, value: Selection) -> None:
        self.set("select", value)

    @property
    def crossover(self) -> Crossover:
        """The crossover (set only)."""
        raise _unreadable("crossover")

    @crossover.setter
    def crossover(self, value: Crossover) -> None:
        self.set("crossover", value)

    @property
    def mutation(self) -> Mutation:
        """The mutation (set only)."""
        raise _unreadable("mutation")

    @mutation.setter
    def mutation(self, value: Mutation) -> None:
        self.set("mutation", value)


class RunningLocalSearch(RunningAlgorithm):
    """A running LocalSearch: its neighbour count, and its move (set only)."""

    __slots__ = ()

    @property
    def neighbors(self) -> int:
        """The neighbours tried each generation."""
        return int(self.get("neighbors"))

    @neighbors.setter
    def neighbors(self, value: int) -> None:
        self.set("neighbors", int(value))

    @property
    def neighbor(self) -> Mutation:
        """The move that makes a neighbour (set only)."""
        raise _unreadable("neighbor")

    @neighbor.setter
    def neighbor(self, value: Mutation) -> None:
        self.set("neighbor", value)


class RunningPso(RunningAlgorithm):
    """A running Pso: its inertia weight and its acceleration coefficients."""

    __slots__ = ()

    @property
    def inertia(self) -> float:
        """The inertia weight."""
        return float(self.get("inertia"))

    @inertia.setter
    def inertia(self, value: float) -> None:
        self.set("inertia", float(value))

    @property
    def acceleration(self) -> tuple[float, float]:
        """The (cognitive, social) acceleration coefficients."""
        cognitive, social = self.get("acceleration")
        return float(cognitive), float(social)

    @acceleration.setter
    def acceleration(self, value: tuple[float, float]) -> None:
        cognitive, social = value
        self.set("acceleration", [float(cognitive), float(social)])


class RunningOpenEs(RunningAlgorithm):
    """A running OpenEs: its learning rate and perturbation scale."""

    __slots__ = ()

    @property
    def learning_rate(self) -> float:
        """The optimizer's learning rate."""
        return float(self.get("learning_rate"))

    @learning_rate.setter
    def learning_rate(self, value: float) -> None:
        self.set("learning_rate", float(value))

    @property
    def sigma(self) -> float:
        """The deviation of the perturbations."""
        return float(self.get("sigma"))

    @sigma.setter
    def sigma(self, value: float) -> None:
        self.set("sigma", float(value))


_CLASSES: dict[str, type[RunningAlgorithm]] = {
    "ga": RunningGa,
    "local_search": RunningLocalSearch,
    "pso": RunningPso,
    "open_es": RunningOpenEs,
}


def running_class(algorithm_type: str | None) -> type[RunningAlgorithm]:
    """The handle class of an algorithm, by its tag ("ga", ...)."""
    return _CLASSES.get(algorithm_type or "", RunningAlgorithm)
