"""Genetic programming: primitive sets, trees, and the settings of a tree genome.

The settings classes write the JSON the module reads: `Constants` the constants
of a type (for `user_primitives` and `regression_primitives`), `Full`, `Grow` and
`RampedHalfAndHalf` how first trees are made, and `Gp` the tree genome. Wherever
the module takes such JSON, this package takes the objects too. A regression's
`display(tree, digits=4)` writes a tree as a law to read, and `smallest_within`
picks the smallest tree of an error-and-size front (`WithSize` with Nsga2).

    >>> problem = RegressionProblem("Koza-1")
    >>> genome = Gp(problem.primitives(), max_depth=8, max_size=60,
    ...             init=RampedHalfAndHalf((2, 5)))
    >>> result = bv.run(genome=genome, algorithm=bv.Ga(seed=1), fitness=problem.regression(),
    ...                 stop=bv.Stop(generations=30))
"""

from __future__ import annotations

import contextlib
import copyreg
import functools
import inspect
import json as _json
import math
import operator
from collections.abc import Iterator, Mapping, Sequence
from typing import TYPE_CHECKING, Any, ClassVar, Literal

import numpy as np

from . import _brenvald
from ._brenvald import BooleanProblem, Dataset, Node, PrimitiveSet, Sample, Tree, WithSize
from ._laws import law as _law
from .inputs import refuse_set, seed_note, whole_float_note, wraps
from .settings.base import _knowing_peer_names
# The tree operators live with the others (documented there, so not in __all__); the
# refusals of other operators for trees name them here too, as bv.gp.SubtreeCrossover.
from .settings.operators import (ConstantMutation, HoistMutation, Mutations, NoCrossover,
                                 OnePointCrossover, PointMutation, ShrinkMutation,
                                 SubtreeCrossover, SubtreeMutation)

__all__ = [
    "Constants", "Full", "Grow", "RampedHalfAndHalf", "Gp", "PrimitiveSet", "Tree", "Node",
    "user_primitives", "regression_primitives", "Sample", "Dataset", "Regression",
    "RegressionProblem", "BooleanProblem", "WithSize", "smallest_within",
]


@contextlib.contextmanager
def _seed_noted(seed: Any) -> Iterator[None]:
    """The module's refusal of a generator given as the seed, with the note on our seeds."""
    try:
        yield
    except TypeError as error:
        if (note := seed_note(seed)) is not None:
            error.add_note(note)
        raise


def _count(where: str, value: Any) -> int:
    """A whole number a setting of the module can hold: no bool, float or text."""
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"{where}: must be a whole number, got {value!r}"
                        + whole_float_note(value))
    whole = operator.index(value)
    if whole > 2 ** 64 - 1:
        raise ValueError(f"{where}: must be at most {2 ** 64 - 1} (2^64 - 1), got {whole}")
    return whole


def _text(description: Any) -> str:
    return _json.dumps(description, separators=(",", ":"), allow_nan=False)


def _not_truth(maker: str, value: Any) -> None:
    # DEAP's addTerminal(True, bool): the run draws numbers, which True would silently be.
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"Constants.{maker}: the values are numbers, not {value!r}: the run "
                        f"draws float constants, so a truth is 1.0 or 0.0, and the functions "
                        f"get those floats")


def _finite(maker: str, value: Any) -> float:
    # JSON holds no NaN or infinity: say so here rather than in the JSON writer's words.
    _not_truth(maker, value)
    number = float(value)
    if not np.isfinite(number):
        raise ValueError(f"Constants.{maker}: the numbers must be finite, got {number!r}")
    return number


class Constants:
    """How the ephemeral constants of a type are drawn: made by `uniform`, `integers`,
    `choice` or `normal`; accepted wherever the module takes their JSON."""

    __slots__ = ("_description",)

    def __init__(self, description: Mapping[str, Any]) -> None:
        self._description = dict(description)

    @classmethod
    def uniform(cls, low: float, high: float) -> Constants:
        """Uniformly from the real range low..=high."""
        return cls({"type": "uniform", "low": _finite("uniform", low),
                    "high": _finite("uniform", high)})

    @classmethod
    def integers(cls, low: int, high: int) -> Constants:
        """Uniformly from the whole numbers low..=high."""
        _not_truth("integers", low)
        _not_truth("integers", high)
        low, high = int(low), int(high)
        if not (-2 ** 63 <= low < 2 ** 63 and -2 ** 63 <= high < 2 ** 63):
            # Beyond the module's 64-bit reader, refused as its own check refuses them.
            raise ValueError(f"invalid setting `constants`: the range must be non-empty and "
                             f"within ±2^53, got {low}..={high}")
        return cls({"type": "integers", "low": low, "high": high})

    @classmethod
    def choice(cls, values: Sequence[float]) -> Constants:
        """One of the values, each as often as it is listed."""
        return cls({"type": "choice", "values": [_finite("choice", v) for v in values]})

    @classmethod
    def normal(cls, mean: float, deviation: float) -> Constants:
        """From the normal distribution of that mean and standard deviation."""
        return cls({"type": "normal", "mean": _finite("normal", mean),
                    "deviation": _finite("normal", deviation)})

    def _json(self) -> str:
        return _text(self._description)

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Constants) and self._description == other._description

    def __hash__(self) -> int:
        return hash(self._json())

    def __repr__(self) -> str:
        d = self._description
        if d["type"] == "choice":
            return f"Constants.choice({d['values']!r})"
        a, b = [v for k, v in d.items() if k != "type"]
        return f"Constants.{d['type']}({a!r}, {b!r})"


# DEAP's ephemeral constant is a function that draws one; here the run draws them.
_DRAWN = ("constants are drawn by the run from a bv.gp.Constants, not by a function of "
          "yours (DEAP's addEphemeralConstant): pass Constants.uniform(low, high), "
          "Constants.integers(low, high), Constants.choice(values) or Constants.normal(mean, "
          "deviation)")


def _callable(value: Any) -> bool:
    # Typed Any, so that the check narrows no declared type (a str that is callable).
    return callable(value)


def _constants_text(constants: Constants | Mapping[str, Any] | str) -> str:
    if isinstance(constants, Constants):
        return constants._json()
    if isinstance(constants, Mapping):
        return _text(dict(constants))
    if _callable(constants):
        raise TypeError(_DRAWN)
    if isinstance(constants, (bool, int, float, np.number)):
        # One fixed value, as DEAP's addTerminal(1.0): a choice of that value alone.
        raise TypeError(f"constants is a bv.gp.Constants (or its JSON), not "
                        f"{type(constants).__name__}: for the one constant {constants!r}, "
                        f"pass Constants.choice([{constants!r}])")
    if isinstance(constants, Sequence) and not isinstance(constants, str):
        # gplearn's const_range=(low, high) would read as a range here: name our form instead.
        raise TypeError(f"constants is a bv.gp.Constants (or its JSON), not "
                        f"{type(constants).__name__}: for constants drawn uniformly from low "
                        f"to high, as gplearn's const_range, pass Constants.uniform(low, high)")
    return constants


class _Init:
    __slots__ = ("depths",)
    _type: ClassVar[str] = ""

    def __init__(self, depths: tuple[int, int]) -> None:
        self.depths = depths
        self.depths = self._checked()

    def _checked(self) -> tuple[int, int]:
        where = f"{type(self).__name__}.depths"
        try:
            low, high = self.depths
        except (TypeError, ValueError):
            # DEAP's max_ alone, or three numbers: the unpacking's own words name neither.
            raise TypeError(f"{where}: a pair (low, high) of depths, both included, got "
                            f"{self.depths!r}") from None
        low, high = _count(where, low), _count(where, high)
        if low < 0 or high < 0:
            raise ValueError(f"{where}: must be 0 or more, got {low} and {high}")
        return low, high

    def _description(self) -> dict[str, Any]:
        return {"type": self._type, "depths": list(self._checked())}

    def __eq__(self, other: object) -> bool:
        return type(other) is type(self) and self.depths == getattr(other, "depths", None)

    def __hash__(self) -> int:
        return hash((self._type, self.depths))

    def __repr__(self) -> str:
        return f"{type(self).__name__}(depths={self.depths!r})"


class Full(_Init):
    """First trees by the full method, of depths drawn from `depths` (low, high), both
    included."""

    _type = "full"


class Grow(_Init):
    """First trees by the grow method, of depths drawn from `depths` (low, high), both
    included: a tree has a function at its root and stops where it draws terminals, so
    it may end shallower than the depth drawn, and than low."""

    _type = "grow"


class RampedHalfAndHalf(_Init):
    """First trees by the full or the grow method, half each, of depths spread evenly
    over `depths` (low, high), both included; a grown tree may end shallower than the
    depth drawn (see Grow)."""

    _type = "ramped_half_and_half"


def _refuse_reordered(tree: Tree, x: Any) -> None:
    """Refuses a frame that names the set's terminals among its columns but not in their
    places: its columns are read by place, so the names would go unread."""
    labels = getattr(x, "columns", None)
    if labels is None or isinstance(x, Mapping):
        return
    try:
        labels = [str(label) for label in labels]
    except TypeError:
        return
    names = tree.primitives.terminals
    if set(names) <= set(labels) and labels[:len(names)] != names:
        order = "[" + ", ".join(repr(name) for name in names) + "]"
        raise ValueError(f"x names its columns {', '.join(labels)}, but they are read by "
                         f"place, a column per terminal in the set's order: "
                         f"{', '.join(names)}; pass x[{order}]")


def _by_place(evaluate: Any) -> Any:
    """Tree.evaluate, refusing a frame whose names disagree with the set's order and noting
    what a mapping of points is for."""
    @functools.wraps(evaluate)
    def method(self: Tree, *args: Any, **kwargs: Any) -> Any:
        # The arguments go on as given: the module reads them and refuses wrong ones itself.
        x = args[0] if args else kwargs.get("x")
        functions = args[1] if len(args) > 1 else kwargs.get("functions")
        _refuse_reordered(self, x)
        try:
            return evaluate(self, *args, **kwargs)
        except TypeError as error:
            if functions is None and isinstance(x, Mapping):
                error.add_note("x by name is for trees of your own primitives, with "
                               "functions; brenvald's own take an array, a column per "
                               "terminal in the set's order")
            raise
    return method


setattr(Tree, "evaluate", _by_place(Tree.evaluate))


class Regression(_brenvald.Regression):
    """The fitness of a tree on a dataset: its error by `metric` on the training sample,
    after the least-squares scaling fitted there when `linear_scaling` is on.

    `display(tree, digits=4)` gives the tree as a law to read: infix, the scaling
    folded in, constant subtrees folded, like terms gathered and identities such
    as pdiv(x, x) = 1 applied, constants to `digits` significant digits, in
    Python's syntax. Without `digits`, the tree's own text with its scaling.
    """

    def display(self, tree: Tree, digits: int | None = None) -> str:
        """The tree as text with its scaling; with `digits`, as a law to read (see the
        class)."""
        if digits is None:
            return super().display(tree)
        if not self.linear_scaling:
            super().display(tree)  # refuses what isn't a tree of this set, as without digits
            return _law(tree.nodes(), None, digits)
        training = self.dataset.training
        scaling = self.scaling(tree)  # which refuses the same first
        return _law(tree.nodes(), scaling, digits, training.y, self.values(tree, training))

    def __reduce__(self) -> tuple[Any, ...]:
        # Made again from its parts, so that it crosses to worker processes.
        dataset = self.dataset
        test = dataset.test
        return _regression, (self.primitives, dataset.training.x, dataset.training.y,
                             None if test is None else test.x,
                             None if test is None else test.y,
                             self.metric, self.linear_scaling)


def _regression(primitives: PrimitiveSet, x: Any, y: Any, test_x: Any, test_y: Any,
                metric: Literal["rmse", "mse", "mae"], linear_scaling: bool) -> Regression:
    training = Sample(x, y)
    dataset = Dataset(training) if test_x is None else Dataset(training, Sample(test_x, test_y))
    return Regression(primitives, dataset, metric=metric, linear_scaling=linear_scaling)


class RegressionProblem(_brenvald.RegressionProblem):
    """A benchmark problem of symbolic regression by name: "Koza-1" to "Koza-3",
    "Nguyen-1" to "Nguyen-12". `display(tree, digits=4)` gives a tree as a law, as
    Regression.display does, with the problem's scaling."""

    def regression(self, *, metric: Literal["rmse", "mse", "mae"] = "rmse",
                   linear_scaling: bool = True) -> Regression:
        """The problem's regression with that metric and scaling."""
        return Regression(self.primitives(), self.dataset(), metric=metric,
                          linear_scaling=linear_scaling)

    def display(self, tree: Tree, digits: int = 4) -> str:
        """The tree as a law with the problem's scaling folded in (see Regression)."""
        return self.regression().display(tree, digits)

    def __reduce__(self) -> tuple[Any, ...]:
        # Made again by its name, so that it crosses to worker processes as Regression does.
        return RegressionProblem, (self.name,)


def _with_size(with_size: WithSize) -> tuple[Any, ...]:
    # The fitness it wraps crosses to worker processes as that fitness does.
    return WithSize, (with_size.fitness,)


copyreg.pickle(WithSize, _with_size)


def _sample(sample: Sample) -> tuple[Any, ...]:
    # Its points and targets, whose float64 bits it holds as given, so that a fitness
    # holding a sample crosses to worker processes too.
    return Sample, (sample.x, sample.y)


def _dataset(dataset: Dataset) -> tuple[Any, ...]:
    test = dataset.test
    return Dataset, (dataset.training,) if test is None else (dataset.training, test)


copyreg.pickle(Sample, _sample)
copyreg.pickle(Dataset, _dataset)


def smallest_within(result: Mapping[str, Any], tolerance: float = 0.05) -> Tree:
    """The smallest tree of a front of (error, size), as `run` gives it for
    `WithSize(fitness)` and Nsga2, whose error is within `tolerance` of the best one
    (0.05: at most 5 % above it); of trees of one size, the one of least error."""
    try:
        margin_rate = float(tolerance)
    except (TypeError, ValueError):
        margin_rate = math.nan  # None or a text of no number: refused as a negative one is
    if isinstance(tolerance, bool) or not margin_rate >= 0.0:
        raise ValueError(f"tolerance is a number of 0 or more, got {tolerance!r}")
    refusal = ("smallest_within takes the result of a run of WithSize(fitness): a front of "
               "trees with their (error, size)")
    if "front_genomes" not in result or "front_objectives" not in result:
        raise ValueError(refusal)
    trees = result["front_genomes"]
    scores = np.asarray(result["front_objectives"], dtype=np.float64)
    if scores.ndim != 2 or scores.shape[1] != 2 or len(trees) != len(scores):
        raise ValueError(refusal)
    valid = np.flatnonzero(~np.isnan(scores[:, 0]))
    if not len(valid):
        raise ValueError("no tree of the front has a valid error")
    best = float(np.min(scores[valid, 0]))
    # A best of 0 leaves no room, whatever the tolerance (inf * 0 would be NaN).
    margin = 0.0 if best == 0.0 else margin_rate * abs(best)
    within = [i for i in valid if scores[i, 0] <= best + margin]
    chosen = min(within, key=lambda i: (scores[i, 1], scores[i, 0]))
    return trees[int(chosen)]  # type: ignore[no-any-return]


def _primitive_set(primitives: Any) -> PrimitiveSet:
    """A primitive set, or the set of a problem or regression fitness."""
    if isinstance(primitives, PrimitiveSet):
        return primitives
    if isinstance(primitives, (RegressionProblem, BooleanProblem)):
        return primitives.primitives()
    if isinstance(primitives, Regression):
        return primitives.primitives
    raise TypeError(f"primitives is a PrimitiveSet (or a RegressionProblem, BooleanProblem or "
                    f"Regression), not {type(primitives).__name__}")


class Gp:
    """The tree genome.

    Settings:
        primitives: PrimitiveSet, or a RegressionProblem, BooleanProblem or
            Regression whose set is taken. Required.
        max_depth: the largest depth of a tree (a lone terminal has depth 0).
            Required.
        max_size: the most nodes of a tree. Required.
        init: Full, Grow or RampedHalfAndHalf: how the first trees are made.
            Required.
    """

    __slots__ = ("primitives", "max_depth", "max_size", "init")

    if TYPE_CHECKING:
        # What a run gives back (runner.GenomeKind): the best, the front's or population's,
        # AskTell.ask's and ask_one's trees.
        def _genomes(self) -> tuple[Tree, tuple[Tree, ...], list[Tree], Tree]: ...

    def __init__(self, primitives: PrimitiveSet | RegressionProblem | BooleanProblem
                 | Regression, max_depth: int, max_size: int, init: _Init) -> None:
        self.primitives = _primitive_set(primitives)
        if not isinstance(init, _Init):
            raise TypeError(
                f"init is Full, Grow or RampedHalfAndHalf, not {type(init).__name__}")
        self.max_depth = max_depth
        self.max_size = max_size
        self.init = init
        self._checked()

    def _checked(self) -> tuple[int, int]:
        """The two limits, checked again: they may have been changed since."""
        depth = _count("Gp.max_depth", self.max_depth)
        size = _count("Gp.max_size", self.max_size)
        if depth < 0 or size < 0:
            raise ValueError(f"Gp: max_depth and max_size must be 0 or more, got "
                             f"{depth} and {size}")
        return depth, size

    def _json(self) -> str:
        depth, size = self._checked()
        return (
            '{"type":"gp","primitives":' + self.primitives._json()
            + f',"max_depth":{depth},"max_size":{size},"init":'
            + _text(self.init._description()) + "}"
        )

    def check(self) -> None:
        """Checks the genome's settings: a ValueError naming the setting if one is wrong
        (`gp_check`)."""
        _brenvald.gp_check(self._json())

    def parse(self, text: str) -> Tree:
        """The tree written in `text`, checked against the genome's limits (`gp_parse`)."""
        return _brenvald.gp_parse(self._json(), text)

    def validate(self, tree: Tree) -> None:
        """Checks that `tree` is a tree of the genome: of its set and within its limits
        (`gp_validate`)."""
        _brenvald.gp_validate(self._json(), tree)

    def random_genome(self, seed: int) -> Tree:
        """A random tree as a run's initialization would draw it (`gp_random_genome`)."""
        with _seed_noted(seed):
            return _brenvald.gp_random_genome(self._json(), seed)

    def ramped_half_and_half(self, count: int, seed: int) -> list[Tree]:
        """`count` trees of ramped half-and-half, distinct where the set has that many of each
        depth and method (`gp_ramped_half_and_half`)."""
        with _seed_noted(seed):
            return _brenvald.gp_ramped_half_and_half(self._json(), count, seed)

    def __repr__(self) -> str:
        return (f"Gp({self.primitives!r}, max_depth={self.max_depth}, "
                f"max_size={self.max_size}, init={self.init!r})")


# gplearn's and DEAP's names for what a tree genome holds or a run takes.
setattr(Gp, "_peer_names", {
    "init_depth": "gplearn's init_depth=(low, high) is init=RampedHalfAndHalf((low, high))",
    "init_method": "gplearn's init_method is init=: RampedHalfAndHalf((low, high)) for \"half "
                   "and half\", Full((low, high)) or Grow((low, high))",
    "function_set": "the functions are the primitive set's: primitives="
                    "regression_primitives(functions, variables)",
    "const_range": "the constants are the primitive set's: primitives=regression_primitives("
                   "functions, variables, Constants.uniform(low, high))",
    "metric": "the error is the fitness's, Regression(primitives, dataset, metric=\"mae\")",
    "parsimony_coefficient": "there is no penalty of size in the score: WithSize(fitness) with "
                             "bv.Nsga2 makes the size a second objective",
    **dict.fromkeys(("max_height", "height", "max_len"),
                    "DEAP's staticLimit(height, 17) is max_depth=17 (a lone terminal has depth "
                    "0, as DEAP's height), and the most nodes max_size="),
})
setattr(Gp, "__init__", _knowing_peer_names(Gp.__init__, Gp))


def _name_of(function: Any) -> str | None:
    """The name of a callable given where a name goes, if it is one a set takes."""
    name = getattr(function, "__name__", None)
    return name if isinstance(name, str) and name.isidentifier() else None


def _arity(function: Any) -> int | None:
    """The number of arguments a callable given as a primitive takes, where it says."""
    if isinstance(function, np.ufunc):
        return int(function.nin)
    try:
        parameters = inspect.signature(function).parameters.values()
    except (TypeError, ValueError):
        return None  # operator.add has a signature; some builtins have none
    if any(p.kind is p.VAR_POSITIONAL or p.kind is p.KEYWORD_ONLY and p.default is p.empty
           for p in parameters):
        return None  # *args, or a keyword it can't be called without: no count to say
    return sum(1 for p in parameters if p.default is p.empty
               and p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD))


def _place(types: Sequence[Any], where: str, value: Any) -> None:
    """Refuses a type given by its name or its class where its place in `types` goes, and
    True or False, which read as the places 1 and 0."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"user_primitives: {where} is a type's place in types, a whole "
                        f"number, not {value!r}")
    named = value if isinstance(value, str) else (
        value.__name__ if isinstance(value, type) else None)
    if named is None:
        return
    place = next((i for i, t in enumerate(types) if t == named), None)
    shown = repr(value) if isinstance(value, str) else value.__name__
    hint = (f"{place} for {named!r}" if place is not None
            else "0 for the first name of types")
    raise TypeError(f"user_primitives: {where} is a type's place in types ({hint}), "
                    f"not {shown}")


def _refuse_peer_primitives(types: Any, functions: Any, constants: Any, root: Any) -> None:
    """Refuses the forms of DEAP's primitive sets with what this one takes instead; other
    values go to the module, which names the argument that is wrong."""
    if isinstance(types, Sequence) and not isinstance(types, str):
        for t in types:
            if isinstance(t, type):
                raise TypeError(f"user_primitives: types are names, as {t.__name__!r}, not "
                                f"the class {t.__name__}; a type is then its place in types")
        types = list(types)
    else:
        types = []
    tuples = ("user_primitives: functions are (name, argument types, return type) tuples, "
              "the types by their place in types")
    if isinstance(functions, Sequence) and not isinstance(functions, str):
        for i, item in enumerate(functions):
            first = item[0] if isinstance(item, (tuple, list)) and item else item
            if callable(first) and not isinstance(first, str):
                arity = _arity(first)
                name = _name_of(first) or "name"
                places = ", ".join(["0"] * (2 if arity is None else arity))
                raise TypeError(
                    f"{tuples}, not functions: functions[{i}] is {first!r}. Give its name "
                    f"and types, as (\"{name}\", [{places}], 0) for "
                    f"{'its' if arity is not None else 'two'} arguments and result of the "
                    f"first type, and the callable itself to evaluate: "
                    f"tree.evaluate(x, functions={{\"{name}\": ...}})")
            if isinstance(item, tuple) and len(item) != 3:
                raise TypeError(f"{tuples}, three items; functions[{i}] has {len(item)}: "
                                f"{item!r}")
            if isinstance(item, tuple):
                name, arguments, returns = item
                if isinstance(arguments, Sequence) and not isinstance(arguments, str):
                    for argument in arguments:
                        _place(types, f"each argument type of {name!r}", argument)
                _place(types, f"the return type of {name!r}", returns)
    _place(types, "root", root)
    if isinstance(constants, Mapping):
        raise TypeError("user_primitives: constants is a list of (type, Constants) pairs, as "
                        "[(0, Constants.uniform(-1, 1))], not a dict")
    if isinstance(constants, tuple) and len(constants) == 2 and not isinstance(
            constants[0], (tuple, list)):
        raise TypeError("user_primitives: constants is a list of (type, Constants) pairs: "
                        f"write [{constants!r}] for one")
    if isinstance(constants, Sequence) and not isinstance(constants, str):
        for item in constants:
            if isinstance(item, tuple) and len(item) == 2:
                _place(types, "the type of each constant setting", item[0])
                if callable(item[1]) and not isinstance(item[1], Constants):
                    raise TypeError(f"user_primitives: {_DRAWN}")


@wraps(_brenvald.user_primitives)
def user_primitives(types: Sequence[str], functions: Sequence[tuple[str, Sequence[int], int]],
                    constants: Sequence[tuple[int, Constants | Mapping[str, Any] | str]],
                    root: int) -> PrimitiveSet:
    # functools.wraps sets the module's help; this copy is what editors show.
    """A set of the user's own primitives: the types by name, the functions and terminals as
    `(name, argument types, return type)`, with types by position in `types`, the constants of
    types as `(type, JSON description of bv.gp.Constants)`, and the root type."""
    refuse_set("user_primitives: types", types, "a list of names (a type is its place in it)")
    refuse_set("user_primitives: functions", functions, "a list of (name, argument types, "
               "return type)")
    refuse_set("user_primitives: constants", constants, "a list of (type, Constants)")
    _refuse_peer_primitives(types, functions, constants, root)
    return _brenvald.user_primitives(
        types, functions, [(t, _constants_text(c)) for t, c in constants], root)


# NumPy's and Python's names of the functions a regression set computes itself.
_REGRESSION_NAMES = {
    "add": "add", "subtract": "sub", "sub": "sub", "multiply": "mul", "mul": "mul",
    "divide": "div", "true_divide": "div", "truediv": "div", "negative": "neg", "neg": "neg",
    "reciprocal": "inv", "square": "square", "sin": "sin", "cos": "cos", "exp": "exp",
    "log": "log", "sqrt": "sqrt", "tanh": "tanh", "absolute": "abs", "abs": "abs",
}


def _regression_function(function: Any) -> str:
    name = _REGRESSION_NAMES.get(_name_of(function) or "")
    said = f'; for {function!r} write "{name}"' if name is not None else (
        ": a function of your own goes in user_primitives, computed by tree.evaluate(x, "
        "functions)")
    return ("regression_primitives: functions are the names of the functions brenvald "
            f"computes itself, as \"add\" or \"pdiv\", not callables{said}")


@wraps(_brenvald.regression_primitives)
def regression_primitives(functions: Sequence[str], variables: Sequence[str],
                          constants: Constants | Mapping[str, Any] | str | None = None
                          ) -> PrimitiveSet:
    # functools.wraps sets the module's help; this copy is what editors show.
    """A primitive set of symbolic regression: the functions by name, the variables, and the
    constants (JSON, as `bv.gp.Constants` describes them) or none."""
    refuse_set("regression_primitives: functions", functions, "a list of names")
    refuse_set("regression_primitives: variables", variables,
               "a list of names, one per column of x in its order")
    if isinstance(functions, Sequence) and not isinstance(functions, str):
        for function in functions:
            if _callable(function):
                raise TypeError(_regression_function(function))
    if isinstance(variables, int) and not isinstance(variables, bool):
        raise TypeError(f"regression_primitives: variables are names, one per column of x, "
                        f"as {[f'x{i}' for i in range(min(variables, 3))]!r}, not a count")
    return _brenvald.regression_primitives(
        functions, variables, None if constants is None else _constants_text(constants))
