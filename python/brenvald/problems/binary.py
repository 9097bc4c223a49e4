"""The built-in bit-string problems: they maximize, on a Binary genome.
"""

# Written from the module's problem tables; the test of the settings classes
# runs each of them through the module.

from __future__ import annotations

from collections.abc import Sequence
from typing import Any

from ..settings import Problem

__all__ = [
    "OneMax", "LeadingOnes", "Trap", "RoyalRoad", "NkLandscape", "Knapsack", "KnapsackItems",
]


class OneMax(Problem):
    """OneMax on `bits` bits."""

    _type = "one_max"
    bits: int


class LeadingOnes(Problem):
    """LeadingOnes on `bits` bits."""

    _type = "leading_ones"
    bits: int


class Trap(Problem):
    """`blocks` deceptive traps of `k` bits each; `a`, `b` and `z` shape each trap."""

    _type = "trap"
    blocks: int
    k: int
    a: float | None = None
    b: float | None = None
    z: int | None = None


class RoyalRoad(Problem):
    """`blocks` blocks of `block_size` bits, scored as a hierarchy if `hierarchical`."""

    _type = "royal_road"
    blocks: int
    block_size: int
    hierarchical: bool


class NkLandscape(Problem):
    """An NK landscape of `n` bits, each interacting with `k` others ("adjacent" or "random")."""

    _type = "nk_landscape"
    n: int
    k: int
    neighborhood: str
    seed: int


class Knapsack(Problem):
    """A generated 0-1 knapsack instance; `instance_class` is the class's name, or a dict
    of its "type" and settings."""

    _type = "knapsack"
    _keys = {"instance_class": "class"}
    instance_class: str | dict[str, Any]
    items: int
    range: int
    instance: int
    instances: int
    seed: int

    def to_dict(self) -> dict[str, Any]:
        out = super().to_dict()
        if isinstance(self.instance_class, str):
            out["class"] = {"type": self.instance_class}
        return out


class KnapsackItems(Problem):
    """A 0-1 knapsack of the given item `weights` and `profits` and `capacity`."""

    _type = "knapsack_items"
    weights: Sequence[int]
    profits: Sequence[int]
    capacity: int
