"""What the module's registry says of each algorithm, read from the module: how many
objectives it optimizes, the genomes it runs on, and what it makes of constraints and
gradients. The package states none of these facts again; a method's row is the one
place they are written."""

from __future__ import annotations

import dataclasses
from collections.abc import Mapping
from typing import Any

from . import _brenvald


@dataclasses.dataclass(frozen=True)
class Method:
    """One row of the registry."""

    name: str  # the settings' "type"
    class_name: str
    objectives: str  # "single" or "several"
    kinds: tuple[str, ...]  # "real", "binary", ..., "trees", "real_de", "networks"
    # "violation" (ranks by the violation the fitness returns), "values" (takes the
    # constraint values and their Jacobian, no violation), "dropped" (steps on the score
    # alone), "inner" (as the algorithm it runs in stages)
    constraints: str
    # "none", "chosen" (its `gradients` setting says whence), "told" (with every value:
    # given, or forward differences taken for it), "inner"
    gradients: str

    @property
    def multi_objective(self) -> bool:
        return self.objectives == "several"

    @property
    def stages(self) -> bool:
        """Whether it runs the algorithm of its record's `algorithm` in stages, whose facts
        are its own."""
        return self.constraints == "inner"


METHODS: dict[str, Method] = {row["name"]: Method(**row) for row in _brenvald._methods()}


def method(record: Any) -> Method | None:
    """The registered method of an algorithm record, None for anything else."""
    if not isinstance(record, Mapping):
        return None
    tag = record.get("type")
    return METHODS.get(tag) if isinstance(tag, str) else None


def staged(record: Any) -> tuple[Any, Method | None]:
    """The record whose facts an algorithm record has, and its method: a stage-running
    method's inner algorithm (followed down), any other record itself."""
    found = method(record)
    while found is not None and found.stages:
        record = record.get("algorithm")
        found = method(record)
    return record, found
