"""Genetic programming: primitive sets, trees, and the settings of a tree genome.

The settings classes write the JSON the module reads: `Constants` the constants
of a type (for `user_primitives` and `regression_primitives`), `Full`, `Grow` and
`RampedHalfAndHalf` how first trees are made, and `Gp` the tree genome.
"""

import json as _json

from ._brenvald import (
    BooleanProblem, Dataset, Node, PrimitiveSet, Regression, RegressionProblem, Sample, Tree,
    WithSize, regression_primitives, user_primitives,
)

__all__ = [
    "Constants", "Full", "Grow", "RampedHalfAndHalf", "Gp", "PrimitiveSet", "Tree", "Node",
    "user_primitives", "regression_primitives", "Sample", "Dataset", "Regression",
    "RegressionProblem", "BooleanProblem", "WithSize",
]


def _text(description):
    return _json.dumps(description, separators=(",", ":"), allow_nan=False)


class Constants:
    """How the ephemeral constants of a type are drawn: uniform, integers, choice or normal."""

    __slots__ = ("_description",)

    def __init__(self, description):
        self._description = dict(description)

    @classmethod
    def uniform(cls, low, high):
        """Uniformly from the real range low..=high."""
        return cls({"type": "uniform", "low": float(low), "high": float(high)})

    @classmethod
    def integers(cls, low, high):
        """Uniformly from the whole numbers low..=high."""
        return cls({"type": "integers", "low": int(low), "high": int(high)})

    @classmethod
    def choice(cls, values):
        """One of the values, each as often as it is listed."""
        return cls({"type": "choice", "values": [float(v) for v in values]})

    @classmethod
    def normal(cls, mean, deviation):
        """From the normal distribution of that mean and standard deviation."""
        return cls({"type": "normal", "mean": float(mean), "deviation": float(deviation)})

    def _json(self):
        return _text(self._description)

    def __eq__(self, other):
        return isinstance(other, Constants) and self._description == other._description

    def __hash__(self):
        return hash(self._json())

    def __repr__(self):
        d = self._description
        if d["type"] == "choice":
            return f"Constants.choice({d['values']!r})"
        a, b = [v for k, v in d.items() if k != "type"]
        return f"Constants.{d['type']}({a!r}, {b!r})"


class _Init:
    __slots__ = ("depths",)
    _type = ""

    def __init__(self, depths):
        low, high = depths
        self.depths = (int(low), int(high))

    def _description(self):
        return {"type": self._type, "depths": list(self.depths)}

    def __eq__(self, other):
        return type(other) is type(self) and self.depths == other.depths

    def __hash__(self):
        return hash((self._type, self.depths))

    def __repr__(self):
        return f"{type(self).__name__}(depths={self.depths!r})"


class Full(_Init):
    """First trees by the full method, of depths drawn from `depths` (low, high)."""

    _type = "full"


class Grow(_Init):
    """First trees by the grow method, of depths drawn from `depths` (low, high)."""

    _type = "grow"


class RampedHalfAndHalf(_Init):
    """First trees by the full or the grow method, half each, of depths drawn from `depths`."""

    _type = "ramped_half_and_half"


class Gp:
    """The tree genome: a primitive set, the depth and size limits of every tree, and how
    first trees are made."""

    __slots__ = ("primitives", "max_depth", "max_size", "init")

    def __init__(self, primitives, max_depth, max_size, init):
        if not isinstance(primitives, PrimitiveSet):
            raise TypeError(f"primitives is a PrimitiveSet, not {type(primitives).__name__}")
        if not isinstance(init, _Init):
            raise TypeError(
                f"init is Full, Grow or RampedHalfAndHalf, not {type(init).__name__}")
        self.primitives = primitives
        self.max_depth = int(max_depth)
        self.max_size = int(max_size)
        self.init = init

    def _json(self):
        return (
            '{"type":"gp","primitives":' + self.primitives._json()
            + f',"max_depth":{self.max_depth},"max_size":{self.max_size},"init":'
            + _text(self.init._description()) + "}"
        )

    def __repr__(self):
        return (f"Gp({self.primitives!r}, max_depth={self.max_depth}, "
                f"max_size={self.max_size}, init={self.init!r})")
