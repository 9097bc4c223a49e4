"""Named search spaces: parameters of several kinds laid onto one Real genome.

    >>> space = Space({"lr": LogUniform(1e-4, 1.0), "depth": IntRange(2, 10),
    ...                "loss": Choice(["log", "hinge"]), "momentum": Uniform(0.0, 0.99)})
    >>> def score(p: dict) -> float:   # p["depth"] is an int, p["loss"] one of the options
    ...     ...
    >>> result = bv.run(genome=space, algorithm=bv.Bo(seed=1), fitness=score,
    ...                 stop=bv.Stop(evaluations=40))
    >>> result.best_params
    {'lr': 0.0123, 'depth': 6, 'loss': 'log', 'momentum': 0.87}

Each parameter is one gene of a `bv.Real` genome, in the order the space names
them. The mapping between a gene g and a value:

    Uniform(low, high)      g in [low, high]                  value g
    LogUniform(low, high)   g in [log10(low), log10(high)]    value 10**g
    IntRange(low, high)     g in [low - 0.5, high + 0.5]      value floor(g + 0.5)
    Choice(options)         g in [-0.5, n - 0.5]              value options[floor(g + 0.5)]

A Choice given a dict of options to their parameters makes those parameters
active only when that option is chosen: each has a gene of its own, laid out
after its Choice, and the fitness gets the active parameters alone.

Values are clamped into their range, and a gene at a bound gives that bound's
value exactly. An integer (or an option) k owns the genes [k - 0.5, k + 0.5), the
last one [k - 0.5, k + 0.5]: each is one gene wide, so an algorithm that samples
the genome uniformly reaches the end values as often as the inner ones.

The run sees only the Real genome: its settings, checkpoints and `best_genome`
are those of `space.genome()`, and a checkpoint resumes with the same space.
The fitness gets a dict of the values (int for IntRange, float for Uniform and
LogUniform, the option itself for Choice); with `batch=True`, a list of such
dicts, one per genome. `space.decode(genes)` and `space.encode(params)` convert
either way, for `on_generation`, `control` or `Bo(initial_genomes=...)`. A `bv.Run`'s
own JSON holds the space (its options as JSON values), which `Run.from_json` reads
back. A built-in problem (`problem=`) reads the genes themselves, so it takes a space
of Uniform dimensions alone, whose genes are their values.
"""

from __future__ import annotations

import copy
import functools
import json
import math
import operator
from collections.abc import Callable, Iterator, Mapping, Sequence
from collections.abc import Set as AbstractSet
from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import NDArray

from ._brenvald import portable_math
from ._peer_forms import peer_dimension, peer_space
from .inputs import HASH_ORDER, whole_float_note
from .settings import Real
from .settings.base import _LONG, _brief, _call_example, _knowing_peer_names
from .settings.base import _shown as _number_shown

__all__ = ["Space", "Uniform", "LogUniform", "IntRange", "Choice"]

# Within this, k, k + 0.5 and their differences are all exact floats.
_WHOLE_LIMIT = 2 ** 50
# Why gradient methods take no Space, for every route that refuses them.
NO_GRADIENT = ("a Space's fitness takes named values, which have no gradient: Lbfgsb and "
               "FirstOrder take a Space with their own differences, and with gradients "
               "given, or with Mma, use a bv.Real genome")


def _real(where: str, value: Any) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.number)) \
            or isinstance(value, np.complexfloating) and value.imag != 0:
        # (float() would keep a numpy complex's real part, with a warning at most.)
        raise TypeError(f"{where}: must be a number, got {value!r}")
    try:
        out = float(value)
    except OverflowError:
        raise ValueError(f"{where}: must be within the range of a 64-bit float, got "
                         f"{_number_shown(value)}") from None
    if not math.isfinite(out):
        raise ValueError(f"{where}: must be a finite number, got {value!r}")
    return out


def _whole(where: str, value: Any) -> int:
    if isinstance(value, (bool, np.bool_)) or not hasattr(value, "__index__"):
        raise TypeError(f"{where}: must be a whole number, got {value!r}"
                        + whole_float_note(value))
    out = operator.index(value)
    if abs(out) > _WHOLE_LIMIT:
        raise ValueError(f"{where}: must lie within -2^50 and 2^50, got {out}")
    return out


# The C library's pow and log10 round otherwise on CPUs with FMA: the library's own give
# the same bits on every CPU.
_TEN = np.array([10.0])


def _pow10(g: float) -> float:
    return float(portable_math("pow", _TEN, np.array([g]))[0])


def _log10(v: float) -> float:
    return float(portable_math("log10", np.array([v]))[0])


def _gene(dimension: "Dimension", gene: Any) -> float:
    g = float(gene)
    if math.isnan(g):
        raise ValueError(f"{dimension!r} has no value at a NaN gene")
    return g


def _cell(gene: float) -> int:
    """The whole number k whose cell [k - 0.5, k + 0.5) holds the gene. Taken from the
    gene alone: floor(g + 0.5) rounds g + 0.5 first, and so does g - low far from 0."""
    if math.isinf(gene):
        return -_WHOLE_LIMIT - 1 if gene < 0 else _WHOLE_LIMIT + 1
    k = math.floor(gene)
    return k + 1 if gene - k >= 0.5 else k  # gene - floor(gene) is exact


def _index(gene: float, last: int) -> int:
    """The cell of the gene, within 0..last."""
    return min(max(_cell(gene), 0), last)


def _same(a: Any, b: Any) -> bool:
    """Whether two options are equal; arrays by shape, type and elements, where == gives
    an array; a NaN as another NaN."""
    if a is b:
        return True
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
        # NaN elements match, as a copy's (a pickled space's, a worker's) are other objects.
        return (type(a) is type(b) and a.shape == b.shape and a.dtype == b.dtype
                and bool(np.array_equal(a, b, equal_nan=a.dtype.kind in "fc")))
    if _nan(a) and _nan(b):
        return True
    return bool(a == b)


def _nan(value: Any) -> bool:
    """Whether a value is a float NaN (Python's or NumPy's), which equals no other NaN."""
    return isinstance(value, (float, np.floating)) and math.isnan(value)


# Where the words of optuna, scikit-optimize, hyperopt and nevergrad for a parameter's
# settings go here: each is refused with how this space says it.
_NAME = "a parameter's name is its key, bv.Space({name: ...})"
_BOUNDS = "nevergrad's lower= and upper= are low= and high="
_GRID = ("a parameter here has no step: optuna's step=s from low to high is "
         "bv.IntRange(0, round((high - low) / s)), whose k is low + k * s in the fitness; "
         "hyperopt's q= rounds a bv.Uniform's x to round(x / q) * q in the fitness")
_RANGED_PEERS = {"name": _NAME, "lower": _BOUNDS, "upper": _BOUNDS, "step": _GRID, "q": _GRID}
_PEERS: dict[str, dict[str, str]] = {
    "Uniform": {**_RANGED_PEERS,
                "log": "a log scale is bv.LogUniform(low, high), of the values themselves",
                "prior": "scikit-optimize's prior=\"log-uniform\" is bv.LogUniform(low, high); "
                         "a Uniform is on a linear scale"},
    "LogUniform": {**_RANGED_PEERS,
                   "log": "a LogUniform is on a log scale already",
                   "prior": "a LogUniform is on a log scale already; prior=\"uniform\" is "
                            "bv.Uniform(low, high)",
                   "base": "a LogUniform makes each decade as likely as the next, which holds "
                           "in every base: leave the base out"},
    "IntRange": {**_RANGED_PEERS,
                 "step": "an IntRange steps by 1: optuna's suggest_int(name, low, high, step=s) "
                         "is bv.Choice(list(range(low, high + 1, s)))",
                 "log": "an IntRange draws each whole number as likely as the next, and has no "
                        "log scale: optuna's suggest_int(..., log=True) is a bv.LogUniform "
                        "rounded in the fitness, or a bv.Choice of the numbers",
                 "prior": "an IntRange draws each whole number as likely as the next, and has "
                          "no prior"},
    "Choice": {"name": _NAME,
               "repetitions": "nevergrad's repetitions=k are k Choices, each of its own name"},
}


def _kind_of(value: Any) -> Any:
    """A value's kind, which NumPy's scalars share with Python's: bool, int, float or its
    type."""
    if isinstance(value, (bool, np.bool_)):
        return bool
    if isinstance(value, (int, np.integer)):
        return int
    if isinstance(value, (float, np.floating)):
        return float
    return type(value)


_WHOLE_CELLS = ("a table's column of whole numbers holds floats where a cell is empty (a "
                "parameter inactive in some rows): give the whole number, {}")

_SET_ONCE = ("{0}.{1} is set when the {0} is made, as a Space and the runs of it read it: make "
             "a new {0}")


class Dimension:
    """One named parameter of a `Space`: its gene's bounds and the value of a gene."""

    __slots__ = ()

    def bounds(self) -> tuple[float, float]:
        """The (low, high) bounds of the parameter's gene."""
        raise NotImplementedError

    def value(self, gene: float) -> Any:
        """The parameter's value at a gene."""
        raise NotImplementedError

    def gene(self, value: Any) -> float:
        """A gene giving that value; ValueError when the value is not one of the parameter's."""
        raise NotImplementedError

    def _key(self) -> tuple[Any, ...]:
        raise NotImplementedError

    def __reduce__(self) -> tuple[Any, ...]:
        # Slots without a state: pickled by the arguments, at every protocol.
        return type(self), self._key()

    def __setattr__(self, name: str, value: Any) -> None:
        # Set once, when made: a Space holding the dimension laid its genes out from it (a
        # run's genome, its bounds, its saved record) and hashes by it.
        try:
            object.__getattribute__(self, name)
        except AttributeError:
            object.__setattr__(self, name, value)
            return
        raise AttributeError(_SET_ONCE.format(type(self).__name__, name))

    def __delattr__(self, name: str) -> None:
        raise AttributeError(_SET_ONCE.format(type(self).__name__, name))

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Dimension) and type(other) is type(self) \
            and len(self._key()) == len(other._key()) \
            and all(_same(a, b) for a, b in zip(self._key(), other._key()))

    def __hash__(self) -> int:
        # The bounds are numbers, which hash as they compare (-0.0 as 0.0).
        return hash((type(self).__name__, self._key()))


class Uniform(Dimension):
    """A float between `low` and `high`, both included, on a linear scale."""

    __slots__ = ("low", "high")

    def __init__(self, low: float, high: float) -> None:
        self.low = _real("Uniform.low", low)
        self.high = _real("Uniform.high", high)
        if self.low > self.high:
            raise ValueError(f"Uniform: low must be at most high, got {low!r} and {high!r}")
        if not math.isfinite(self.high - self.low):
            # A Real genome needs a finite width to draw and move its genes.
            raise ValueError(f"Uniform: high - low must be a finite number, got {low!r} and "
                             f"{high!r}")

    def bounds(self) -> tuple[float, float]:
        return self.low, self.high

    def value(self, gene: float) -> float:
        return min(max(_gene(self, gene), self.low), self.high)

    def gene(self, value: Any) -> float:
        v = _real("a Uniform value", value)
        if not self.low <= v <= self.high:
            raise ValueError(f"{value!r} is outside Uniform({self.low!r}, {self.high!r})")
        return v

    def _key(self) -> tuple[Any, ...]:
        return self.low, self.high

    def __repr__(self) -> str:
        return f"Uniform({self.low!r}, {self.high!r})"


class LogUniform(Dimension):
    """A float between `low` and `high` (both above 0, both included), on a log scale:
    each decade as likely as the next."""

    __slots__ = ("low", "high", "_genes")

    def __init__(self, low: float, high: float) -> None:
        self.low = _real("LogUniform.low", low)
        self.high = _real("LogUniform.high", high)
        if not 0.0 < self.low <= self.high:
            # hyperopt's loguniform takes the natural logs of its bounds, often below 0.
            logs = ("; the bounds are the values themselves, not their logs as hyperopt's "
                    "loguniform(label, a, b) takes them: that is LogUniform(math.exp(a), "
                    "math.exp(b))") if self.low <= 0.0 else ""
            error = ValueError(f"LogUniform: 0 < low <= high is needed, got {low!r} and "
                               f"{high!r}{logs}")
            if self.low <= 0.0 < self.high:
                error.add_note(
                    "a log scale never reaches 0 (nor do optuna's log=True and "
                    "scikit-optimize's \"log-uniform\"): give the smallest value that counts "
                    "as low, "
                    f"LogUniform(1e-6, {high!r}) for one, or bv.Uniform({low!r}, {high!r}) "
                    "for a linear scale")
            raise error
        self._genes = (_log10(self.low), _log10(self.high))

    def bounds(self) -> tuple[float, float]:
        return self._genes

    def value(self, gene: float) -> float:
        low, high = self._genes
        gene = _gene(self, gene)
        # 10**log10(v) need not give v back: the bounds' own values at the bounds.
        if gene <= low:
            return self.low
        if gene >= high:
            return self.high
        return min(max(_pow10(gene), self.low), self.high)

    def gene(self, value: Any) -> float:
        v = _real("a LogUniform value", value)
        if not self.low <= v <= self.high:
            raise ValueError(f"{value!r} is outside LogUniform({self.low!r}, {self.high!r})")
        low, high = self._genes
        if v == self.low:
            return low
        if v == self.high:
            return high
        g = min(max(_log10(v), low), high)
        if self.value(g) == v:
            return g  # its log: near 1, where 10**g is flat, the genes beside it give v too
        # log10 may land an ulp or two beside the gene whose value is v: step to it, so that
        # every value `value` gives (every value a run samples) encodes to a gene that gives
        # it back. A value no gene gives keeps the nearest log.
        toward = math.inf if self.value(g) < v else -math.inf
        step = g
        for _ in range(4):
            step = math.nextafter(step, toward)
            if not low <= step <= high:
                break
            if self.value(step) == v:
                return step
        return g

    def _key(self) -> tuple[Any, ...]:
        return self.low, self.high

    def __repr__(self) -> str:
        return f"LogUniform({self.low!r}, {self.high!r})"


class IntRange(Dimension):
    """A whole number from `low` to `high`, both included, each as likely as the next."""

    __slots__ = ("low", "high")

    def __init__(self, low: int, high: int) -> None:
        self.low = _whole("IntRange.low", low)
        self.high = _whole("IntRange.high", high)
        if self.low > self.high:
            raise ValueError(f"IntRange: low must be at most high, got {low!r} and {high!r}")

    def bounds(self) -> tuple[float, float]:
        return self.low - 0.5, self.high + 0.5

    def value(self, gene: float) -> int:
        return min(max(_cell(_gene(self, gene)), self.low), self.high)

    def gene(self, value: Any) -> float:
        if isinstance(value, (bool, np.bool_)) or not hasattr(value, "__index__"):
            error = TypeError(f"an IntRange value is a whole number, got {value!r}")
            if whole_float_note(value):
                # A table's column of whole numbers with an empty cell (NaN) holds floats.
                error.add_note(_WHOLE_CELLS.format(int(value)))
            raise error
        v = operator.index(value)
        if not self.low <= v <= self.high:
            raise ValueError(f"{value!r} is outside IntRange({self.low}, {self.high})")
        return float(v)

    def _key(self) -> tuple[Any, ...]:
        return self.low, self.high

    def __repr__(self) -> str:
        return f"IntRange({self.low}, {self.high})"


class Choice(Dimension):
    """One of `options` (any objects), each as likely as the next; the fitness gets the
    option object itself.

    Options given as a dict carry parameters of their own, active only when that option
    is chosen: `Choice({"rbf": {"gamma": LogUniform(1e-4, 1.0)}, "linear": {}})`. Each
    option's parameters are a dict of names to Uniform, LogUniform, IntRange or Choice
    (which may carry parameters of its own in turn)."""

    __slots__ = ("options", "branches")
    options: tuple[Any, ...]
    branches: tuple[dict[str, Dimension], ...] | None

    def __init__(self, options: Sequence[Any] | Mapping[Any, Mapping[str, Dimension]]) -> None:
        branches: list[dict[str, Dimension]] | None = None
        if isinstance(options, Mapping):
            branches = []
            for option, params in options.items():
                if not isinstance(params, Mapping):
                    raise TypeError(f"Choice: the parameters of option {option!r} are a dict of "
                                    "names to Uniform, LogUniform, IntRange or Choice ({} for "
                                    f"none), got {type(params).__name__}")
                _check_dimensions(f"Choice option {option!r}", params)
                branches.append(dict(params))
            options = list(options)
        elif isinstance(options, (str, bytes)) or not isinstance(options, Sequence):
            error = TypeError(f"Choice takes a sequence of options, or a dict of options to "
                              f"their parameters, got {type(options).__name__}"
                              f"{peer_dimension(options)}")
            if isinstance(options, AbstractSet):
                error.add_note(HASH_ORDER)  # an option's gene is its place in the order
            raise error
        if not options:
            raise ValueError("Choice needs at least one option")
        if len(options) > _WHOLE_LIMIT:
            raise ValueError(f"Choice takes at most 2^50 options, got {len(options)}")
        if branches is None:
            for i, option in enumerate(options):
                # Parameters among plain options would be an option object of their own:
                # {"gamma": LogUniform(...)}, or {"rbf": {"gamma": LogUniform(...)}}.
                if isinstance(option, Mapping) and any(
                        isinstance(d, Dimension) or isinstance(d, Mapping) and any(
                            isinstance(e, Dimension) for e in d.values())
                        for d in option.values()):
                    raise TypeError(
                        f"Choice: option {i} is a dict holding Uniform, LogUniform, IntRange "
                        "or Choice, which a list takes as a plain option; options with parameters "
                        "of their own are a dict of the options to their parameters ({} for "
                        "none): Choice({\"rbf\": {\"gamma\": LogUniform(1e-4, 1.0)}, "
                        "\"linear\": {}})")
        self.options = tuple(options)
        self.branches = None if branches is None else tuple(branches)

    def bounds(self) -> tuple[float, float]:
        return -0.5, len(self.options) - 0.5

    def value(self, gene: float) -> Any:
        option = self.options[_index(_gene(self, gene), len(self.options) - 1)]
        # A list, dict or array option is each call's own: what one fitness call appends to
        # it would otherwise reach the next calls, the options and best_params.
        return copy.deepcopy(option) if isinstance(option, (list, dict, np.ndarray)) \
            else option

    def gene(self, value: Any) -> float:
        for i, option in enumerate(self.options):
            if option is value:
                return float(i)
        # Options equal across kinds (1, 1.0 and True) are told apart by their kind first.
        kind = _kind_of(value)
        for i, option in enumerate(self.options):
            if _kind_of(option) == kind and _same(option, value):
                return float(i)
        for i, option in enumerate(self.options):
            if _same(option, value):
                return float(i)
        raise ValueError(f"{value!r} is not one of the options of {self!r}")

    def _key(self) -> tuple[Any, ...]:
        if self.branches is None:
            return self.options
        return self.options + tuple(tuple(b.items()) for b in self.branches)

    def __hash__(self) -> int:
        # Options equal across types (4 and NumPy's 4, 1 and 1.0) show other reprs: the
        # hash takes what equal choices share alone.
        names = None if self.branches is None else tuple(tuple(b) for b in self.branches)
        return hash(("Choice", len(self.options), names))

    def __reduce__(self) -> tuple[Any, ...]:
        if self.branches is None:
            return Choice, (list(self.options),)
        return Choice, (dict(zip(self.options, self.branches)),)

    def __repr__(self) -> str:
        if self.branches is None:
            return f"Choice({_brief(list(self.options))})"
        return "Choice({" + ", ".join(
            f"{o!r}: {{" + ", ".join(f"{k!r}: {v!r}" for k, v in b.items()) + "}"
            for o, b in zip(self.options, self.branches)) + "})"


def _knowing_labels(init: Callable[..., None], cls: type, arguments: int) -> Callable[..., None]:
    """The class's __init__, which refuses hyperopt's label before the arguments, as in
    hp.uniform("x", 0, 1), saying where the name goes."""

    @functools.wraps(init)
    def made(self: Any, *args: Any, **kwargs: Any) -> None:
        if len(args) == arguments + 1 and isinstance(args[0], str) and not kwargs:
            # hyperopt's loguniform takes the logs of its bounds.
            shown = ", ".join(f"math.exp({a!r})" if cls is LogUniform else repr(a)
                              for a in args[1:])
            raise TypeError(f"{cls.__name__} takes no label: a parameter's name is its key, "
                            f"bv.Space({{{args[0]!r}: bv.{cls.__name__}({shown})}}), where "
                            f"hyperopt writes {args[0]!r} first")
        init(self, *args, **kwargs)
    return made


for _class, _arguments in ((Uniform, 2), (LogUniform, 2), (IntRange, 2), (Choice, 1)):
    setattr(_class, "_peer_names", _PEERS[_class.__name__])
    _class.__init__ = _knowing_labels(  # type: ignore[method-assign]
        _knowing_peer_names(_class.__init__, _class), _class, _arguments)


# ---- the record a bv.Run writes of a space ---------------------------------------------

_TAGS: dict[type[Dimension], str] = {Uniform: "uniform", LogUniform: "log_uniform",
                                     IntRange: "int_range", Choice: "choice"}
_OPTIONS_DEEPEST = 64
_JSON_VALUES = ("JSON's values (str, finite numbers, True, False, None, and lists and dicts "
                "with str keys of them)")


def _option(value: Any, where: str, depth: int = 0) -> Any:
    """An option as the JSON value that reads back equal to it, of its type; refused
    where none does (a tuple would read back a list, an array a list of numbers)."""
    # Of these types exactly: a subclass (an IntEnum) would read back as its base.
    kind = type(value)
    if value is None or kind is str or kind is bool:
        return value
    if kind is np.bool_:
        return bool(value)
    if kind is int or isinstance(value, np.integer):
        return int(value)
    if kind is float or isinstance(value, np.floating):
        if math.isfinite(value):
            return float(value)
        raise ValueError(f"{where}: a Space is written with its options, and {value!r} has no "
                         "JSON form: give finite numbers, or pickle the Run to keep it")
    if depth < _OPTIONS_DEEPEST:
        if type(value) is list:
            return [_option(v, where, depth + 1) for v in value]
        if type(value) is dict and all(type(k) is str for k in value):
            return {k: _option(v, where, depth + 1) for k, v in value.items()}
    raise TypeError(f"{where}: a Space is written with its options, which are {_JSON_VALUES}; "
                    f"this one is {_shown(value)}, which JSON would not give back: pickle the "
                    "Run to keep it")


def _shown(value: Any) -> str:
    shown = repr(value)
    shown = shown if len(shown) <= 80 else shown[:80] + "\u2026"
    return f"{type(value).__name__} {shown}"


def _described_option(value: Any) -> Any:
    """An option as a checkpoint describes it: its JSON value where it reads back the same
    in every process, else its type and its name (a function's, a class's), never a
    repr that holds an address."""
    try:
        plain = _option(value, "")
    except (TypeError, ValueError):
        plain = _NO_JSON
    if plain is not _NO_JSON and _plain_json(plain):
        return plain
    kind = type(value)
    out = {"object": f"{kind.__module__}.{kind.__qualname__}"}
    named = getattr(value, "__qualname__", None)
    if isinstance(named, str):
        out["name"] = f"{getattr(value, '__module__', None)}.{named}"
    elif isinstance(value, (int, float, np.number)):
        out["value"] = repr(value)  # a NaN, or a whole number past a double's
    return out


_NO_JSON = object()


def _plain_json(value: Any) -> bool:
    """Whether a JSON value comes back equal through the module's JSON: whole numbers a
    double holds, text that is UTF-8."""
    if isinstance(value, bool) or value is None or isinstance(value, float):
        return True
    if isinstance(value, int):
        return abs(value) <= 2 ** 53
    if isinstance(value, str):
        try:
            value.encode("utf-8")
        except UnicodeEncodeError:
            return False
        return True
    if isinstance(value, list):
        return all(map(_plain_json, value))
    return isinstance(value, dict) and all(_plain_json(k) and _plain_json(v)
                                           for k, v in value.items())


def _dimension_record(dimension: Dimension, where: str) -> dict[str, Any]:
    tag = _TAGS[type(dimension)]
    if not isinstance(dimension, Choice):
        return {"type": tag, "low": dimension.low, "high": dimension.high}  # type: ignore
    out: dict[str, Any] = {"type": tag, "options": [
        _option(o, f"{where} option {i}") for i, o in enumerate(dimension.options)]}
    if dimension.branches is not None:
        out["parameters"] = [_level_record(b, f"{where} option {dimension.options[i]!r}")
                             for i, b in enumerate(dimension.branches)]
    return out


def _level_record(dimensions: Mapping[str, Dimension], where: str) -> dict[str, Any]:
    return {name: _dimension_record(d, f"{where}, parameter {name!r}")
            for name, d in dimensions.items()}


def _keys(record: Any, where: str, needed: tuple[str, ...],
          optional: tuple[str, ...] = ()) -> None:
    if not isinstance(record, Mapping):
        raise TypeError(f"{where}: a record is a dict, got {type(record).__name__}")
    missing = [k for k in needed if k not in record]
    if missing:
        raise ValueError(f"{where}: the record has no {missing[0]!r}")
    other = [k for k in record if k not in needed + optional]
    if other:
        raise ValueError(f"{where}: the record has no place for {other[0]!r}")


def _dimension_of(record: Any, where: str) -> Dimension:
    _keys(record, where, ("type",), ("low", "high", "options", "parameters"))
    tag = record["type"]
    made = {t: c for c, t in _TAGS.items()}.get(tag) if isinstance(tag, str) else None
    if made is None:
        raise ValueError(f"{where}: the type is one of " + ", ".join(map(repr, _TAGS.values()))
                         + f", got {tag!r}")
    if made is not Choice:
        _keys(record, where, ("type", "low", "high"))
        ranged: Dimension = made(record["low"], record["high"])  # type: ignore[call-arg]
        return ranged
    _keys(record, where, ("type", "options"), ("parameters",))
    options = record["options"]
    if not isinstance(options, list):
        raise TypeError(f"{where}: the options are a list, got {type(options).__name__}")
    if "parameters" not in record:
        return Choice(options)
    levels = record["parameters"]
    if not isinstance(levels, list) or len(levels) != len(options):
        raise ValueError(f"{where}: the parameters are a list of one dict per option")
    if any(isinstance(o, (list, dict)) for o in options):
        # A dict's keys, which lists and dicts can't be.
        raise TypeError(f"{where}: an option with parameters of its own is a str, a number, "
                        "True, False or None")
    branched = dict(zip(options, (_level_of(b, f"{where} option {o!r}")
                                  for o, b in zip(options, levels))))
    if len(branched) != len(options):
        raise ValueError(f"{where}: an option with parameters of its own stands once")
    return Choice(branched)


def _level_of(record: Any, where: str) -> dict[str, Dimension]:
    if not isinstance(record, Mapping):
        raise TypeError(f"{where}: the parameters are a dict of names to their records, got "
                        f"{type(record).__name__}")
    return {name: _dimension_of(d, f"{where}, parameter {name!r}")
            for name, d in record.items()}


def _check_dimensions(where: str, dimensions: Mapping[str, Any]) -> None:
    for name, dimension in dimensions.items():
        if not isinstance(name, str):
            raise TypeError(f"{where}: a parameter's name is a str, got {name!r}")
        if not isinstance(dimension, Dimension):
            raise TypeError(f"{where}: {name!r} is Uniform, LogUniform, IntRange or Choice, "
                            f"got {type(dimension).__name__}{peer_dimension(dimension)}")


class _Gene:
    """One gene of a space: its parameter, and the choices that make it active (each
    a gene index and the option index it must show)."""

    __slots__ = ("name", "dimension", "when")

    def __init__(self, name: str, dimension: Dimension, when: tuple[tuple[int, int], ...]):
        self.name, self.dimension, self.when = name, dimension, when


def _laid_out(dimensions: Mapping[str, Dimension]) -> list[_Gene]:
    """The genes of a space in order: each parameter, and right after a Choice that
    carries parameters, those of each of its options in turn. A name stands once among
    the parameters that can be active together."""
    genes: list[_Gene] = []

    def lay(level: Mapping[str, Dimension], when: tuple[tuple[int, int], ...]) -> None:
        if len(when) > 128:  # bounds the recursion
            raise ValueError("Space: choices nest more than 128 levels deep")
        for name, dimension in level.items():
            for other in genes:
                if other.name == name and _together(when, other.when):
                    raise ValueError(f"Space: the parameter {name!r} stands twice where both "
                                     "can be active: name it once, or only in options of one "
                                     "Choice")
            genes.append(_Gene(name, dimension, when))
            if isinstance(dimension, Choice) and dimension.branches is not None:
                at = len(genes) - 1
                for k, branch in enumerate(dimension.branches):
                    lay(branch, when + ((at, k),))

    lay(dimensions, ())
    return genes


def _together(a: tuple[tuple[int, int], ...], b: tuple[tuple[int, int], ...]) -> bool:
    """Whether two conditions can hold at once: no choice gene asked for two options."""
    asked = dict(a)
    return all(asked.get(gene, option) == option for gene, option in b)


class Space(Mapping[str, Dimension]):
    """Named parameters (Uniform, LogUniform, IntRange, Choice) laid onto one Real
    genome, a gene per parameter in the order given; usable as `genome=` of `run`
    with every algorithm that takes a Real genome but Mma (the gradient methods
    difference the genes, which suits Uniform and LogUniform parameters only). See
    the module's help for the mapping."""

    __slots__ = ("_dimensions", "_genes")

    if TYPE_CHECKING:
        # What a run gives back (runner.GenomeKind): the best genome's genes and the
        # front's or population's, a row each; AskTell asks for the named values.
        def _genomes(self) -> tuple[NDArray[np.float64], NDArray[np.float64],
                                    list[dict[str, Any]], dict[str, Any]]: ...

    def __init__(self, dimensions: Mapping[str, Dimension]) -> None:
        if not isinstance(dimensions, Mapping):
            raise TypeError("Space takes a mapping of names to Uniform, LogUniform, IntRange "
                            f"or Choice, got {type(dimensions).__name__}"
                            f"{peer_space(dimensions)}")
        if not dimensions:
            raise ValueError("Space needs at least one parameter")
        _check_dimensions("Space", dimensions)
        self._dimensions = dict(dimensions)
        self._genes = _laid_out(self._dimensions)

    def __reduce__(self) -> tuple[Any, ...]:
        return Space, (self._dimensions,)

    def __getitem__(self, name: str) -> Dimension:
        return self._dimensions[name]

    def __iter__(self) -> Iterator[str]:
        return iter(self._dimensions)

    def __len__(self) -> int:
        return len(self._dimensions)

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Space) and list(self.items()) == list(other.items())

    def __hash__(self) -> int:
        return hash(tuple(self.items()))

    def __repr__(self) -> str:
        pairs = list(self.items())
        long = len(pairs) > _LONG
        items = [f"{k!r}: {v!r}" for k, v in (pairs[:3] + pairs[-3:] if long else pairs)]
        if long:
            items[3:3] = ["..."]
        return "Space({" + ", ".join(items) + "})"

    @property
    def genes(self) -> int:
        """The genes of the space's genome: one per parameter, those of every option of a
        Choice that carries parameters included."""
        return len(self._genes)

    def conditions(self) -> list[tuple[int, int, int, int]]:
        """The genes that count only under a choice, as `Bo(conditions=...)` takes them:
        (gene, choice gene, option, option) for each, by index."""
        return [(j, g.when[-1][0], g.when[-1][1], g.when[-1][1])
                for j, g in enumerate(self._genes) if g.when]

    def whole_genes(self) -> list[int]:
        """The genes of whole numbers (an IntRange's or a Choice's), as
        `Bo(whole_genes=...)` takes them, by index."""
        return [j for j, g in enumerate(self._genes) if isinstance(g.dimension, (IntRange, Choice))]

    def option_genes(self) -> list[int]:
        """The genes of a Choice, whose numbers name options without an order, as
        `Bo(option_genes=...)` takes them, by index."""
        return [j for j, g in enumerate(self._genes) if isinstance(g.dimension, Choice)]

    def genome(self) -> Real:
        """The Real genome the run searches: a gene per parameter."""
        return Real(bounds=[g.dimension.bounds() for g in self._genes])

    def _with_saved_bounds(self, saved: Any) -> Space:
        """The space whose LogUniform genes keep the bounds a checkpoint's genome holds where
        those are the C library's log10 of low and high, as builds before the library's own
        wrote them: resumed, that run goes on as it was. Itself when none differs."""
        bounds = saved.get("bounds") if isinstance(saved, Mapping) else None
        if not isinstance(bounds, list) or len(bounds) != len(self._genes):
            return self
        genes = list(self._genes)
        for j, (gene, pair) in enumerate(zip(self._genes, bounds)):
            d = gene.dimension
            if not isinstance(d, LogUniform) or not isinstance(pair, list):
                continue
            old = (math.log10(d.low), math.log10(d.high))
            if pair == list(old) and old != d.bounds():
                kept = LogUniform(d.low, d.high)
                object.__setattr__(kept, "_genes", old)  # its values clamp at those too
                genes[j] = _Gene(gene.name, kept, gene.when)
        if all(a is b for a, b in zip(genes, self._genes)):
            return self
        out = object.__new__(Space)
        out._dimensions, out._genes = self._dimensions, genes
        return out

    def _json(self) -> str:
        # Settings writers take objects that describe themselves: the space is its genome.
        return self.genome().to_json()

    def _record(self, where: str = "Space") -> dict[str, Any]:
        """The space as the record a bv.Run writes of it, which `_of_record` reads: each
        parameter's kind, range and options, so that a run read back is the same run."""
        return {"type": "space", "parameters": _level_record(self._dimensions, where)}

    def _described(self) -> list[dict[str, Any]]:
        """The genes as a checkpoint keeps them beside the genome's bounds, which other
        spaces share (names, kinds, scales, options and conditions aside): a record per
        gene, in order, that a resume compares."""
        out = []
        for gene in self._genes:
            d = gene.dimension
            made: dict[str, Any] = {"name": gene.name, "type": _TAGS[type(d)]}
            if isinstance(d, Choice):
                made["options"] = [_described_option(o) for o in d.options]
            else:
                made["low"], made["high"] = d.low, d.high  # type: ignore[attr-defined]
            if gene.when:
                made["when"] = [list(w) for w in gene.when]
            out.append(made)
        return out

    @classmethod
    def _of_record(cls, record: Any, where: str = "Space") -> "Space":
        _keys(record, where, ("type", "parameters"))
        return cls(_level_of(record["parameters"], where))

    def decode(self, genes: Any) -> dict[str, Any]:
        """The parameters at a genome (a gene per parameter), by name."""
        if callable(genes) and not isinstance(genes, np.ndarray):
            raise TypeError(f"Space.decode takes a genome of {len(self)} genes, got "
                            f"{type(genes).__name__}: call it for the value, as in "
                            f"`{_call_example(genes)}`")
        row = np.asarray(genes, dtype=np.float64)
        if row.shape != (len(self._genes),):
            raise ValueError(f"a genome of this space has {len(self._genes)} genes, got an "
                             f"array of shape {row.shape}")
        values = row.tolist()
        shown: list[int | None] = []   # each Choice gene's option index, None when inactive
        out: dict[str, Any] = {}
        for gene, g in zip(self._genes, values):
            if not all(shown[at] == k for at, k in gene.when):
                shown.append(None)
                continue
            if math.isnan(g):
                raise ValueError(f"the gene of {gene.name!r} is NaN, which gives no value")
            out[gene.name] = gene.dimension.value(g)
            shown.append(_index(g, len(gene.dimension.options) - 1)
                         if isinstance(gene.dimension, Choice) else None)
        return out

    def encode(self, params: Mapping[str, Any]) -> NDArray[np.float64]:
        """A genome giving these parameters (every active name of the space, no other; an
        inactive one may come as NaN, a table's empty cell)."""
        if not isinstance(params, Mapping) and callable(getattr(params, "keys", None)) \
                and not isinstance(params, np.ndarray):
            # A table's row (pandas' df.iloc[i]) is labelled, but iterates over its values.
            try:
                return self.encode({k: params[k] for k in params.keys()})
            except TypeError as error:
                # The row's floats are its common type, not a column's empty cells.
                notes = getattr(error, "__notes__", [])
                notes[:] = [n for n in notes if not n.startswith(_WHOLE_CELLS[:40])]
                error.add_note("a table's row holds its columns' common type, floats where "
                               "one column is: data.to_dict('records') keeps each column's")
                raise
        names = {g.name for g in self._genes}
        unknown = [k for k in params if k not in names]
        if unknown:
            raise KeyError(f"the space has no parameter {unknown[0]!r}: its parameters are "
                           + ", ".join(dict.fromkeys(g.name for g in self._genes)))
        shown: list[int | None] = []
        out = []
        used = set()
        for gene in self._genes:
            if not all(shown[at] == k for at, k in gene.when):
                # An inactive gene: the middle of its range, as good as any.
                low, high = gene.dimension.bounds()
                out.append(low + (high - low) / 2)
                shown.append(None)
                continue
            if gene.name not in params:
                raise KeyError(f"no value for the parameter {gene.name!r}")
            g = gene.dimension.gene(params[gene.name])
            used.add(gene.name)
            out.append(g)
            shown.append(int(g) if isinstance(gene.dimension, Choice) else None)
        # A parameter inactive here may come as a table's empty cell, NaN, as a frame of
        # trials (a row per trial, a column per parameter) gives it.
        idle = [k for k in params if k not in used and not _nan(params[k])]
        if idle:
            raise KeyError(f"the parameter {idle[0]!r} is not active with these choices")
        return np.array(out, dtype=np.float64)

    def fitness(self, f: Callable[..., Any], batch: bool = False) -> Callable[..., Any]:
        """`f` of named parameters as a fitness of the genome (of a batch's rows with
        `batch`); `run` wraps a fitness so when its genome is a Space."""
        decode = self.decode
        if batch:
            return lambda genomes: f([decode(row) for row in genomes])
        return lambda genes: f(decode(genes))

    def name_result(self, result: dict[str, Any]) -> None:
        """Adds `best_params` (one objective) or `front_params` (several) to a result, and
        `params` (one per genome) to its population."""
        if result.get("best_genome") is not None:
            result["best_params"] = self.decode(result["best_genome"])
        if result.get("front_genomes") is not None:
            result["front_params"] = [self.decode(row) for row in result["front_genomes"]]
        population = getattr(result, "population", None)
        if population is not None:
            population["params"] = [self.decode(row) for row in population["genomes"]]


def with_space(config: Any) -> Any:
    """A run's settings given as a dict or JSON text whose genome is a Space's record, as
    a bv.Run writes it, as a dict holding that Space; any other settings as given."""
    record = config
    if isinstance(config, str):
        if '"space"' not in config:
            return config
        try:
            record = json.loads(config)
        except (ValueError, RecursionError):
            return config  # the module says what is wrong with it
    if not isinstance(record, Mapping):
        return config
    genome = record.get("genome")
    if not (isinstance(genome, Mapping) and genome.get("type") == "space"):
        return config
    return {**record, "genome": Space._of_record(genome, "genome")}


def resumed(config: Any, genome: Any, saved: Mapping[str, Any] | None) -> tuple[Any, Any]:
    """A resumed run's config and genome, its Space taking the LogUniform gene bounds of a
    checkpoint saved before the library's log10 gave them (`Space._with_saved_bounds`)."""
    space = space_of(config, genome)
    if space is None or saved is None \
            or (kept := space._with_saved_bounds(saved.get("genome"))) is space:
        return config, genome
    if isinstance(genome, Space):
        return config, kept
    if isinstance(config, Mapping):
        return {**config, "genome": kept}, genome
    made = copy.copy(config)
    made.genome = kept
    return made, genome


def reals_only(space: Space) -> bool:
    """Whether every parameter of the space is a Uniform or a LogUniform (none under a
    Choice, which has none): its genome is then a box of real genes, each value following
    its gene, on which a local method steps as on a Real genome."""
    return all(type(g.dimension) in (Uniform, LogUniform) and not g.when for g in space._genes)


def real_genes(space: Space, genes: Any = None) -> list[int]:
    """The genes of the space's Uniform and LogUniform parameters, by index: those active
    at the genome `genes` where it is given, else those active at every genome (under no
    Choice)."""
    shown: list[int | None] = []
    out = []
    row = None if genes is None else [float(g) for g in genes]
    for j, gene in enumerate(space._genes):
        d = gene.dimension
        active = not gene.when if row is None else all(shown[at] == k for at, k in gene.when)
        shown.append(_index(row[j], len(d.options) - 1) if row is not None and active
                     and isinstance(d, Choice) else None)
        if active and type(d) in (Uniform, LogUniform):
            out.append(j)
    return out


class _Held(Space):
    """A space's real parameters active at a genome, its other genes held at that genome's:
    the box a local method steps on where the whole genes (an IntRange's, a Choice's) must
    keep their values. Its genes are the moving ones, and it decodes them as the whole
    space decodes the genome with them put back, so that the fitness gets every value."""

    __slots__ = ("_whole", "_at", "_moving")
    _whole: Space
    _at: NDArray[np.float64]
    _moving: list[int]

    def __reduce__(self) -> tuple[Any, ...]:
        return held, (self._whole, self._at.tolist())

    def __eq__(self, other: object) -> bool:
        return isinstance(other, _Held) and self._whole == other._whole \
            and np.array_equal(self._at, other._at)

    def __hash__(self) -> int:
        return hash((self._whole, self._at.tobytes()))

    def __repr__(self) -> str:
        return f"held({self._whole!r}, {self._at.tolist()!r})"

    def moving(self, genes: Any) -> list[float]:
        """The moving genes of a genome of the whole space."""
        return [float(genes[j]) for j in self._moving]

    def put_back(self, genes: Any) -> NDArray[np.float64]:
        """The whole space's genome with these moving genes, the others held."""
        row = self._at.copy()
        row[self._moving] = np.asarray(genes, dtype=np.float64)
        return row

    def decode(self, genes: Any) -> dict[str, Any]:
        row = None if callable(genes) and not isinstance(genes, np.ndarray) \
            else np.asarray(genes, dtype=np.float64)
        if row is None or row.shape != (len(self._genes),):
            return Space.decode(self, genes)  # which says what is wrong with it
        return self._whole.decode(self.put_back(row))

    def encode(self, params: Mapping[str, Any]) -> NDArray[np.float64]:
        return np.asarray(self.moving(self._whole.encode(params)), dtype=np.float64)


def held(space: Space, genes: Any) -> _Held:
    """The space's real genes active at the genome `genes`, the others held there."""
    at = np.array([float(g) for g in genes], dtype=np.float64)
    moving = real_genes(space, at)
    out = object.__new__(_Held)
    out._whole, out._at, out._moving = space, at, moving
    out._genes = [_Gene(space._genes[j].name, space._genes[j].dimension, ()) for j in moving]
    out._dimensions = {g.name: g.dimension for g in out._genes}
    return out


def space_of(config: Any, genome: Any) -> Space | None:
    """The Space a run's genome is, given as `genome=` or inside `config`, or None."""
    if isinstance(genome, Space):
        return genome
    inner = (config.get("genome") if isinstance(config, Mapping)
             else getattr(config, "genome", None))
    return inner if isinstance(inner, Space) else None


def _one_dict(init: Callable[..., None]) -> Callable[..., None]:
    """Space's __init__, which tells parameters given as keywords (nevergrad's
    Instrumentation(lr=...), Space(lr=...)) that they go in one dict."""
    @functools.wraps(init)
    def made(self: Space, *args: Any, **kwargs: Any) -> None:
        if kwargs and not args and "dimensions" not in kwargs:
            shown = ", ".join(f"{name!r}: ..." for name in list(kwargs)[:3])
            raise TypeError(f"Space takes its parameters in one dict, not as keywords: "
                            f"Space({', '.join(f'{k}=...' for k in list(kwargs)[:3])}) is "
                            f"written bv.Space({{{shown}}})")
        init(self, *args, **kwargs)
    return made


Space.__init__ = _one_dict(Space.__init__)  # type: ignore[method-assign]
