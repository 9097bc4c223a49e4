"""`History`: one row per generation of a run, gathered through `on_generation`."""

from __future__ import annotations

import math
import os
from collections.abc import Callable, Sequence
from typing import Any

import numpy as np

from . import _brenvald
from ._keyed import KeyedDict

__all__ = ["History"]


class History(KeyedDict[np.ndarray]):
    """A run's progress, one row per generation, as columns of NumPy arrays.

    One objective: `generation`, `evaluations`, `seconds`, `best_fitness` (NaN while no
    genome was valid) and `violation` (the best genome's constraint violation).
    Several objectives: `generation`, `evaluations`, `seconds`, `front_size`, the
    ideal point of the front's feasible genomes as `ideal_0`, `ideal_1`, ... (also
    `history.ideal`, one row per generation) and, when `run` got `reference=`, the
    `hypervolume` of those genomes against that point.

    It is a dict of columns: `pandas.DataFrame(result.history)` gives a table, and it
    pickles. `seconds` counts from the start of this `run` call. A resumed run's history
    starts with the first generation after the checkpoint was written: `resumed_from`
    then names the file (None for a run from the start).
    """

    _noun = "history"
    _keys_are = "columns"
    objectives: list[str]
    reference: np.ndarray | None
    resumed_from: str | None

    def __init__(self, columns: dict[str, np.ndarray], objectives: Sequence[str],
                 reference: np.ndarray | None = None, resumed_from: str | None = None) -> None:
        super().__init__(columns)
        self.objectives = list(objectives)
        self.reference = reference
        self.resumed_from = resumed_from

    @property
    def ideal(self) -> np.ndarray:
        """The ideal point of every generation, one row each (several objectives only)."""
        names = [f"ideal_{i}" for i in range(len(self.objectives))]
        if len(self.objectives) < 2:
            raise AttributeError("a history of one objective has no ideal point: see "
                                 "best_fitness")
        return np.column_stack([self[name] for name in names]).reshape(-1, len(names))

    @property
    def rows(self) -> int:
        """The number of generations recorded."""
        return len(self["generation"])

    def __repr__(self) -> str:
        resumed = f", resumed_from={self.resumed_from!r}" if self.resumed_from else ""
        return f"History({self.rows} generations: {', '.join(self)}{resumed})"


def _reference_point(reference: Any, objectives: int) -> np.ndarray:
    try:
        point = np.array(reference, dtype=np.float64)
    except (TypeError, ValueError):
        point = np.zeros(0)
    if point.shape not in ((objectives,), (1, objectives)) or not np.all(np.isfinite(point)):
        raise ValueError(f"reference= is the point the history's hypervolume is measured "
                         f"from, {objectives} finite numbers, one per objective, got "
                         f"{reference!r}")
    return point.reshape(1, objectives)


class Recorder:
    """Gathers the history as an `on_generation` observer ahead of the user's own."""

    def __init__(self, objectives: Sequence[str], reference: Any = None,
                 resume: str | os.PathLike[str] | None = None) -> None:
        self.objectives = list(objectives) or ["minimize"]
        count = len(self.objectives)
        if reference is not None and count < 2:
            raise ValueError("reference= measures the hypervolume of a front: it needs two "
                             "or more objectives")
        self.reference = None if reference is None else _reference_point(reference, count)
        self.resumed_from = None if resume is None else os.fspath(resume)
        self.rows: list[tuple[float, ...]] = []
        self._last: tuple[float, float] = (math.nan, math.nan)

    def _single(self, args: tuple[Any, ...]) -> tuple[float, ...]:
        best = math.nan if args[3] is None else float(args[3])
        violation = math.nan
        if not math.isnan(best):
            # The best genome's violation isn't passed: find it in the population, or keep
            # the one of the same best from before (an elite no longer in the population).
            snapshot = args[5]
            matching = np.asarray(snapshot.violations())[np.asarray(snapshot.values()) == best]
            if len(matching):
                violation = float(np.min(matching))
            elif self._last[0] == best:
                violation = self._last[1]
        self._last = (best, violation)
        return (args[0], args[1], args[2], best, violation)

    def _multi(self, args: tuple[Any, ...]) -> tuple[float, ...]:
        front = args[5]
        values = np.asarray(front.values(), dtype=np.float64).reshape(-1, len(self.objectives))
        feasible = values[(np.asarray(front.violations()) == 0)
                          & ~np.any(np.isnan(values), axis=1)]
        if len(feasible):
            ideal = [float(np.max(feasible[:, i]) if sense == "maximize"
                           else np.min(feasible[:, i]))
                     for i, sense in enumerate(self.objectives)]
        else:
            ideal = [math.nan] * len(self.objectives)
        row = (args[0], args[1], args[2], args[3], *ideal)
        if self.reference is not None:
            volume = (_brenvald.indicator("hypervolume", np.ascontiguousarray(feasible),
                                          self.reference, self.objectives)
                      if len(feasible) else 0.0)
            row += (volume,)
        return row

    def record(self, args: tuple[Any, ...]) -> None:
        self.rows.append(self._multi(args) if len(self.objectives) > 1 else self._single(args))

    def observing(self, observe: Callable[..., bool] | None) -> Callable[..., bool]:
        def on_generation(*args: Any) -> bool:
            self.record(args)
            return True if observe is None else observe(*args)

        return on_generation

    def history(self) -> History:
        count = len(self.objectives)
        names = ["generation", "evaluations", "seconds"]
        names += (["front_size"] + [f"ideal_{i}" for i in range(count)]
                  + (["hypervolume"] if self.reference is not None else [])
                  if count > 1 else ["best_fitness", "violation"])
        table = np.array(self.rows, dtype=np.float64).reshape(len(self.rows), len(names))
        whole = {"generation", "evaluations", "front_size"}
        columns = {name: (table[:, i].astype(np.int64) if name in whole
                          else np.ascontiguousarray(table[:, i]))
                   for i, name in enumerate(names)}
        return History(columns, self.objectives,
                       None if self.reference is None else self.reference[0].copy(),
                       self.resumed_from)
