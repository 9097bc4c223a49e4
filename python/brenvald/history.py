"""`History`: one row per generation of a run, gathered through `on_generation`."""

from __future__ import annotations

import math
import os
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import NDArray

from ._keyed import KeyedDict, NotedKeyError
from ._warn import warn
from .inputs import unread

__all__ = ["History"]


_NO_IDEAL = "a history of one objective has no ideal point: see best_fitness"


class History(KeyedDict[np.ndarray]):
    """A run's progress, one row per generation, as columns of NumPy arrays: generation 0
    (the first population's) to the result's `generations`, so g + 1 rows for g generations;
    each later stage of a Continuation opens with a row of its start's evaluation, numbered
    as the generation the stage before ended at.

    One objective: `generation`, `evaluations`, `seconds`, `best_fitness` (NaN while no
    genome was valid) and `violation` (the best genome's constraint violation; with
    constraints the best is the least violating first, so its value can get worse as
    the violation falls).
    Several objectives: `generation`, `evaluations`, `seconds`, `front_size`, the
    ideal point of the front's feasible genomes as `ideal_0`, `ideal_1`, ... (also
    `history.ideal`, one row per generation) and, when `run` got `reference=`, the
    `hypervolume` of those genomes against that point.

    It is a dict of columns: `pandas.DataFrame(result.history)` gives a table, and it
    pickles. `seconds` counts from the start of this `run` call. A checkpoint of a run
    with history keeps its rows, so a run resumed from it holds the whole history (NaN
    seconds in the rows the file kept); a file saved without history gives the rows from
    the first generation after it was written. `resumed_from` names the file (None for a
    run from the start)."""

    _noun = "history"
    _keys_are = "columns"
    # The columns by name, for type checkers (the keys are read through __getattr__).
    generation: NDArray[np.int64]
    evaluations: NDArray[np.int64]
    seconds: NDArray[np.float64]
    best_fitness: NDArray[np.float64]
    violation: NDArray[np.float64]
    front_size: NDArray[np.int64]
    hypervolume: NDArray[np.float64]
    objectives: list[str]
    reference: NDArray[np.float64] | None
    resumed_from: str | None

    def __init__(self, columns: dict[str, np.ndarray], objectives: Sequence[str],
                 reference: NDArray[np.float64] | None = None,
                 resumed_from: str | None = None) -> None:
        super().__init__(columns)
        self.objectives = list(objectives)
        self.reference = reference
        self.resumed_from = resumed_from

    @property
    def ideal(self) -> NDArray[np.float64]:
        """The ideal point of every generation, one row each (several objectives only)."""
        names = [f"ideal_{i}" for i in range(len(self.objectives))]
        if len(self.objectives) < 2:
            raise AttributeError(_NO_IDEAL)
        return np.column_stack([self[name] for name in names]).reshape(-1, len(names))

    def __getattr__(self, name: str) -> NDArray[np.float64]:
        # A property's AttributeError lands here: keep its own words, not the columns'.
        if name == "ideal":
            raise AttributeError(_NO_IDEAL)
        return self._key(name)

    if not TYPE_CHECKING:
        def __getitem__(self, key: Any) -> Any:
            # pymoo's res.history[-1] is the last generation's algorithm, its front in
            # .opt: here the keys are the columns' names, and a row by number says so.
            if isinstance(key, (int, np.integer, slice)) and not isinstance(key, bool):
                several = "front_size" in self
                note = (f"a history is a dict of columns by name ({', '.join(self)}), not "
                        + ("a list of generations as pymoo's res.history" if several else
                           "a list of records as DEAP's Logbook")
                        + ": generation i is {name: column[i] for name, column in "
                        "history.items()}"
                        + (", and the fronts of the generations are not kept "
                           "(on_generation sees each)" if several else ""))
                if isinstance(key, slice):
                    raise TypeError(note)
                raise NotedKeyError(f"this history has no `{key}`: {note}")
            return dict.__getitem__(self, key)

    @property
    def rows(self) -> int:
        """The number of generations recorded."""
        return len(self["generation"])

    def __repr__(self) -> str:
        resumed = f", resumed_from={self.resumed_from!r}" if self.resumed_from else ""
        return f"History({self.rows} generations: {', '.join(self)}{resumed})"


def _held(value: Any) -> tuple[int, str] | None:
    """How many values `value` holds and what it is, by its shape or length alone (an
    array broadcast from one value holds any number without the memory of them); None
    where only reading it would say."""
    shape = getattr(value, "shape", None)
    if isinstance(shape, tuple) and all(isinstance(n, (int, np.integer)) for n in shape):
        return math.prod(int(n) for n in shape), f"an array of shape {tuple(map(int, shape))}"
    if not isinstance(value, Sequence) or isinstance(value, (str, bytes)):
        return None
    if len(value) == 1 and (inner := _held(value[0])) is not None:
        return inner  # a point as one row
    return len(value), f"a {type(value).__name__} of {len(value):,} items"


def _holds_truth(value: Any) -> bool:
    """Whether a point holds True or False among its numbers, which NumPy reads as 1 and 0
    where they come beside other numbers."""
    if isinstance(value, np.ndarray):
        return value.dtype.kind == "O" and any(_holds_truth(v) for v in value.ravel())
    if isinstance(value, (list, tuple)):
        return any(_holds_truth(v) for v in value)
    return isinstance(value, (bool, np.bool_))


def _reference_point(reference: Any, objectives: int) -> np.ndarray:
    held = _held(reference)
    if held is not None and held[0] > objectives:
        # Refused before it is read: a copy of it could be larger than the machine.
        raise ValueError(f"reference= is the point the history's hypervolume is measured "
                         f"from, {objectives} finite numbers, one per objective, got "
                         f"{held[1]}")
    try:
        # "1" is text, not the number 1, and True no number either; a masked value or an
        # imaginary part would be dropped. (Looked at first: numpy's reading would warn
        # of an imaginary part, ahead of the refusal, or in its place under -W error.)
        given = np.asarray(reference)
        if given.dtype.kind in "USVb" or unread(reference) or _holds_truth(reference):
            point = np.zeros(0)
        else:
            point = np.array(given.real if given.dtype.kind == "c" else reference,
                             dtype=np.float64)
    except (TypeError, ValueError):
        point = np.zeros(0)
    if point.shape not in ((objectives,), (1, objectives)) or not np.all(np.isfinite(point)):
        raise ValueError(f"reference= is the point the history's hypervolume is measured "
                         f"from, {objectives} finite numbers, one per objective, got "
                         f"{reference!r}")
    return point.reshape(1, objectives)


class Recorder:
    """The settings of a run's history; the run records the rows itself (no call into
    Python per generation) and this makes them a `History`."""

    def __init__(self, objectives: Sequence[str], reference: Any = None,
                 resume: str | os.PathLike[str] | None = None) -> None:
        self.objectives = list(objectives) or ["minimize"]
        count = len(self.objectives)
        if reference is not None and count < 2:
            raise ValueError("reference= measures the hypervolume of a front: it needs two "
                             "or more objectives")
        self.reference = None if reference is None else _reference_point(reference, count)
        self.resumed_from = None if resume is None else os.fspath(resume)

    def arguments(self) -> dict[str, Any]:
        """The module's arguments that record the history."""
        return {"history": True,
                "reference": None if self.reference is None else self.reference[0].tolist()}

    def warn_unmeasured(self, history: History, front: Any, violations: Any) -> None:
        """Warns when reference= measured nothing in any generation, as bv.indicator warns
        of a hypervolume of 0: most often a reference written for negated values where an
        objective is maximized."""
        column = history.get("hypervolume", None)
        if self.reference is None or column is None or not len(column) or np.any(column != 0):
            return
        front = np.asarray(front, dtype=np.float64)
        if front.ndim != 2 or front.shape[1] != self.reference.shape[1]:
            return
        points = front[(np.asarray(violations) == 0) & np.isfinite(front).all(axis=1)]
        if not len(points):
            return  # no feasible member: the column is 0 for that reason
        point = self.reference[0]
        above = [i for i, sense in enumerate(self.objectives)
                 if sense == "maximize" and (point[i] >= points[:, i]).all()]
        hint = (f"; objective {above[0]} is maximized, and its reference belongs below the "
                f"front's values, not above them as for the negated values" if above else "")
        warn(f"no front of the run was better than reference= in every objective, so the "
             f"history's hypervolume is 0 in every generation{hint}")

    def history(self, recorded: dict[str, np.ndarray]) -> History:
        whole = {"generation", "evaluations", "front_size"}
        # The module gives the counters as int64 already: no copy of them here.
        columns = {name: (np.asarray(column, dtype=np.int64) if name in whole else column)
                   for name, column in recorded.items()}
        return History(columns, self.objectives,
                       None if self.reference is None else self.reference[0].copy(),
                       self.resumed_from)
