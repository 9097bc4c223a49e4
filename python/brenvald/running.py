"""Typed handles on a running algorithm, for a control.

`run(..., control=f)` calls `f(running, generation, evaluations, seconds,
best_fitness, best_genome, snapshot)` after every generation; through `run` of
this package `running` is the class of the algorithm below (`RunningGa` for a
`Ga`, ...), whose properties read and change the algorithm's settings with the
module's `get` and `set`. The handle is valid during the control's call only.
"""

from __future__ import annotations

import json
from collections.abc import Callable
from typing import Any, Generic, TypeVar, overload

import numpy as np

from . import _brenvald
from .settings import Crossover, Mutation, Selection, to_json

T = TypeVar("T")

__all__ = [
    "RunningAlgorithm", "RunningGa", "RunningLocalSearch", "RunningPso", "RunningOpenEs",
    "RunningNelderMead", "RunningFirstOrder", "RunningLbfgsb", "RunningContinuation",
    "RunningBo", "running_class",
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


class _Setting(Generic[T]):
    """A setting of the running algorithm as a typed attribute, read with `get` and
    converted by `read`, written with `set`; without `read` it can only be set."""

    def __init__(self, read: Callable[[Any], T] | None, doc: str) -> None:
        self._read = read
        self.__doc__ = doc
        self._name = ""

    def __set_name__(self, owner: type, name: str) -> None:
        self._name = name

    @overload
    def __get__(self, running: None, owner: type) -> _Setting[T]: ...
    @overload
    def __get__(self, running: RunningAlgorithm, owner: type) -> T: ...
    def __get__(self, running: RunningAlgorithm | None, owner: type) -> _Setting[T] | T:
        if running is None:
            return self
        if self._read is None:
            raise AttributeError(f"{self._name} can be set but not read")
        return self._read(running.get(self._name))

    def __set__(self, running: RunningAlgorithm, value: T) -> None:
        running.set(self._name, value)


def _pair(value: Any) -> tuple[float, float]:
    first, second = value
    return float(first), float(second)


class RunningGa(RunningAlgorithm):
    """A running Ga: its two rates, and its operators (set only)."""

    __slots__ = ()
    crossover_rate = _Setting(float, "The share of pairs that cross over.")
    mutation_rate = _Setting(float, "The share of children that mutate.")
    select = _Setting[Selection](None, "The selection (set only).")
    crossover = _Setting[Crossover](None, "The crossover (set only).")
    mutation = _Setting[Mutation](None, "The mutation (set only).")


class RunningLocalSearch(RunningAlgorithm):
    """A running LocalSearch: its neighbour count, and its move (set only)."""

    __slots__ = ()
    neighbors = _Setting(int, "The neighbours tried each generation.")
    neighbor = _Setting[Mutation](None, "The move that makes a neighbour (set only).")


class RunningPso(RunningAlgorithm):
    """A running Pso: its inertia weight and its acceleration coefficients."""

    __slots__ = ()
    inertia = _Setting(float, "The inertia weight.")
    acceleration = _Setting(_pair, "The (cognitive, social) acceleration coefficients.")


class RunningOpenEs(RunningAlgorithm):
    """A running OpenEs: its learning rate and perturbation scale."""

    __slots__ = ()
    learning_rate = _Setting(float, "The optimizer's learning rate.")
    sigma = _Setting(float, "The deviation of the perturbations.")


def _optional_float(value: Any) -> float | None:
    return None if value is None else float(value)


class RunningNelderMead(RunningAlgorithm):
    """A running NelderMead: the simplex size, its convergence and counters (read only)."""

    __slots__ = ()
    size = _Setting(_optional_float, "The simplex's size relative to the first one (None "
                                     "when not finite).")
    converged = _Setting(bool, "Whether the simplex has shrunk below the tolerance.")
    iterations = _Setting(int, "The iterations made.")
    restart_count = _Setting(int, "The restarts made.")


class RunningFirstOrder(RunningAlgorithm):
    """A running FirstOrder: its learning rate and step multiplier, and what it has seen."""

    __slots__ = ()
    learning_rate = _Setting(float, "The step rule's learning rate.")
    multiplier = _Setting(float, "The factor on every step (1.0 at the start).")
    steps = _Setting(int, "The steps taken since the start or the last restart (read only).")
    iterations = _Setting(int, "The steps taken in all (read only).")
    restart_count = _Setting(int, "The restarts made (read only).")
    gradient = _Setting(list, "The gradient at the last point, one value per gene (read only).")
    gradient_norm = _Setting(_optional_float, "The largest gradient component off the bounds, "
                                              "None before the first usable point (read only).")
    gradients = _Setting(str, "The gradient source in use (read only).")
    converged = _Setting(lambda v: v, "Why it stopped: \"gradient\", \"step\", \"invalid\", or "
                                      "None (read only).")


class RunningLbfgsb(RunningAlgorithm):
    """A running Lbfgsb: the correction pairs it keeps, and what it has seen."""

    __slots__ = ()
    memory = _Setting(int, "The most correction pairs kept; lowering it drops the oldest.")
    pairs = _Setting(int, "The correction pairs held now (read only).")
    iterations = _Setting(int, "The accepted steps (read only).")
    skipped_pairs = _Setting(int, "The pairs the memory refused (read only).")
    memory_resets = _Setting(int, "The times the stored pairs were dropped (read only).")
    restart_count = _Setting(int, "The restarts made (read only).")
    gradient_evaluations = _Setting(int, "The gradients obtained (read only).")
    stencil_evaluations = _Setting(int, "The finite-difference points evaluated (read only).")
    projected_gradient = _Setting(_optional_float, "The largest projected gradient component at "
                                                   "the current point, None before it is "
                                                   "evaluated (read only).")
    gradients = _Setting(str, "The gradient source in use (read only).")
    converged = _Setting(lambda v: v, "Why it stopped: \"projected_gradient\", "
                                      "\"relative_decrease\", \"line_search\", \"not_finite\", or "
                                      "None (read only).")


class RunningContinuation(RunningAlgorithm):
    """A running Continuation: the current stage; every other name is the stage
    algorithm's, through `get` and `set`."""

    __slots__ = ()
    stage = _Setting(int, "The index of the current stage (read only).")


def _optional_int(value: Any) -> int | None:
    return None if value is None else int(value)


class RunningBo(RunningAlgorithm):
    """A running Bo: its fantasy and batch size, the counts it was built with, and
    its models through `model`, `acquisition` and `feasibility`; the acquisition
    function is read and changed with `get("acquisition")` and `set`."""

    __slots__ = ()
    fantasy = _Setting(str, "The value assumed at the chosen points of a batch.")
    batch = _Setting(int, "The points chosen per generation.")
    initial_points = _Setting(int, "The size of the initial design (read only).")
    constraints = _Setting(_optional_int, "The constraint values per evaluation, None "
                                          "before the run has begun (read only).")


_CLASSES: dict[str, type[RunningAlgorithm]] = {
    "ga": RunningGa,
    "local_search": RunningLocalSearch,
    "pso": RunningPso,
    "open_es": RunningOpenEs,
    "nelder_mead": RunningNelderMead,
    "lbfgsb": RunningLbfgsb,
    "first_order": RunningFirstOrder,
    "continuation": RunningContinuation,
    "bo": RunningBo,
}


def running_class(algorithm_type: str | None) -> type[RunningAlgorithm]:
    """The handle class of an algorithm, by its tag ("ga", ...)."""
    return _CLASSES.get(algorithm_type or "", RunningAlgorithm)
