"""The settings classes: one keyword-only class per record of the settings JSON.

Each class writes its record's keys. A setting left as None takes a default:
the package's own where the class's help names one (a population size, the
operators that suit the genome, a mutation rate of 1/n per gene), which `run`
and `Run` write into the JSON, otherwise the library's, which the help names
too. Values the package can judge on its own (a negative count, a bound that is
not a finite number, a name not in the list) are refused when the object is
made; the others are checked by `run`, whose messages name the class and field.

    >>> Ga(population_size=50, select=Tournament(size=3),
    ...    crossover=SimulatedBinaryCrossover(eta=15), mutate=PolynomialMutation(eta=20))
    Ga(population_size=50, select=Tournament(size=3), ...)
"""

from __future__ import annotations

import contextlib
import contextvars
import dataclasses
import json
import math
import textwrap
import types
import typing
from collections.abc import Callable, Iterator, Mapping, Sequence
from typing import Any, ClassVar, Literal, Union, dataclass_transform

import numpy as np


Bounds = Sequence[tuple[float, float]] | Sequence[Sequence[float]] | np.ndarray
Vector = Sequence[float] | np.ndarray
Matrix = Sequence[Sequence[float]] | np.ndarray
Objective = Literal["minimize", "maximize"]


_U64_MAX = 2 ** 64 - 1
_I64_MIN = -(2 ** 63)
_SIZE_LIMIT = 2 ** 24  # the module's largest population, sample or neighbourhood count


def _float(value: Any) -> float | None:
    """A number as a 64-bit float, None when it is finite but out of that range
    (a huge int, an np.longdouble beyond 1.8e308)."""
    if type(value) is float:
        return value
    try:
        with np.errstate(over="ignore"):
            converted = float(value)
    except OverflowError:
        return None
    if math.isinf(converted) and not np.isinf(value):
        return None
    return converted


def _shown(value: Any) -> str:
    """A number in a message: a huge int in exponent form rather than all its digits."""
    if not isinstance(value, int) or abs(value) <= _U64_MAX:
        return str(value)
    digits = str(abs(value))
    return f"{'-' if value < 0 else ''}{digits[0]}.{digits[1:7]}e+{len(digits) - 1}"


def _finite(value: int | float | np.number) -> bool:
    """Not NaN nor infinite, in the value's own type (an int always is)."""
    if type(value) is float:
        return math.isfinite(value)
    return isinstance(value, (int, np.integer)) or bool(np.isfinite(value))


_SLOW = object()
# The module's JSON reader takes 128 levels of nesting.
_DEEPEST = 128


def _quick(value: Any, depth: int = 0) -> Any:
    """What `_plain` gives for the values most settings hold (finite floats, ints in
    range, strings, True, False, None, and lists and tuples of them), without the
    names that only a refusal needs: a bounds list of many genes is written in one
    pass. `_SLOW` for anything else, which `_plain` then takes the long way."""
    kind = type(value)
    if kind is float:
        return value if math.isfinite(value) else _SLOW
    if kind is int:
        return value if _I64_MIN <= value <= _U64_MAX else _SLOW
    if kind is str or kind is bool or value is None:
        return value
    if kind is list or kind is tuple:
        if depth >= _DEEPEST:
            return _SLOW  # `_plain` says where
        out = []
        for v in value:
            if type(v) is float and v - v == 0.0:  # finite: inf - inf and NaN are NaN
                out.append(v)
                continue
            q = _quick(v, depth + 1)
            if q is _SLOW:
                return _SLOW
            out.append(q)
        return out
    return _SLOW


def _plain(value: Any, where: str = "", depth: int = 0) -> Any:
    """A value as JSON's types: settings objects as their records, NumPy numbers as
    Python numbers. What JSON or the module's readers can't take is refused, named
    by `where` (a class and field, then keys and positions)."""
    quick = _quick(value, depth)
    if quick is not _SLOW:
        return quick
    if isinstance(value, Settings):
        return value.to_dict()
    if value is None or isinstance(value, (str, bool)):
        return value
    if isinstance(value, np.bool_):
        return bool(value)
    if isinstance(value, (int, np.integer)):
        value = int(value)
        if _I64_MIN <= value <= _U64_MAX:
            return value
        # Beyond every integer the module reads: written as the float it stands for.
    if isinstance(value, (int, float, np.floating)):
        converted = _float(value)
        if converted is None:
            raise ValueError(f"{where or 'settings'}: must be within the range of a 64-bit "
                             f"float, got {_shown(value)}")
        if not math.isfinite(converted):
            raise ValueError(f"{where or 'settings'}: must be a finite number, got {converted}")
        return converted
    if isinstance(value, np.ndarray):
        if value.dtype.kind == "f" and value.dtype != np.float64:
            with np.errstate(over="ignore"):
                wide = value.astype(np.float64)
            if not np.array_equal(np.isinf(wide), np.isinf(value)):
                at = tuple(int(i) for i in np.argwhere(np.isinf(wide) != np.isinf(value))[0])
                raise ValueError(f"{where or 'settings'}: must be within the range of a "
                                 f"64-bit float, got {value[at]}")
            value = wide
        return _plain(value.tolist(), where, depth)
    if hasattr(value, "_json"):  # the objects of bv.gp describe themselves
        return json.loads(value._json())
    if hasattr(value, "_description"):
        return value._description()
    nested = isinstance(value, Mapping) or (
        isinstance(value, (Sequence, np.ndarray)) and not isinstance(value, (bytes, bytearray)))
    if nested and depth >= _DEEPEST:
        # Deeper than the module reads, or holding itself: refused before Python's
        # own recursion limit is.
        named = where if len(where) <= 200 else where[:200] + "\u2026"
        raise ValueError(f"{named or 'settings'}: nests more than {_DEEPEST} levels deep (a "
                         "dict or list that holds itself?)")
    if isinstance(value, Mapping):
        return {str(k): _plain(v, f"{where}.{k}" if where else str(k), depth + 1)
                for k, v in value.items()}
    if nested:
        return [_plain(v, f"{where}[{i}]", depth + 1) for i, v in enumerate(value)]
    raise TypeError(f"{where or 'settings'}: a setting cannot be {type(value).__name__}")


def to_json(value: Any, where: str = "") -> str:
    """The JSON text of a settings object (or of a dict or list holding them); `where`
    names the value in messages when it holds no settings object to name it."""
    return json.dumps(_plain(value, where), separators=(",", ":"), allow_nan=False)


# ---- what the defaults depend on ------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class _Frame:
    """What the package's defaults depend on: the genome's kind ("real", ...), its
    number of genes (None for trees and networks) and the number of objectives."""

    kind: str | None
    genes: int | None
    objectives: int | None


_FRAME: contextvars.ContextVar[_Frame | None] = contextvars.ContextVar("_FRAME", default=None)


def _genome_kind(genome: Any) -> tuple[str | None, int | None]:
    if isinstance(genome, Settings):
        genome = genome.to_dict()
    elif hasattr(genome, "_json"):
        genome = json.loads(genome._json())
    if not isinstance(genome, Mapping):
        return None, None
    kind = genome.get("type")
    size = genome.get("length", genome.get("bounds"))
    genes = size if isinstance(size, int) else len(size) if isinstance(size, Sequence) else None
    return (kind if isinstance(kind, str) else None), genes


@contextlib.contextmanager
def writing_for(genome: Any, objectives: Sequence[str] | str | None) -> Iterator[None]:
    """Within the block, the package's defaults are those of this genome and these
    objectives (`run` and `Run` write their settings so)."""
    kind, genes = _genome_kind(genome)
    count = None if objectives is None else 1 if isinstance(objectives, str) else len(objectives)
    token = _FRAME.set(_Frame(kind, genes, count))
    try:
        yield
    finally:
        _FRAME.reset(token)


# ---- the checks made when an object is made --------------------------------------------


def _kind_name(hint: Any) -> str:
    """How a message names what a setting holds."""
    origin = typing.get_origin(hint)
    if origin in (Union, types.UnionType):
        names = dict.fromkeys(_kind_name(a) for a in typing.get_args(hint) if a is not type(None))
        return " or ".join(names)
    if origin is Literal:
        return "one of " + ", ".join(repr(a) for a in typing.get_args(hint))
    if hint is bool:
        return "True or False"
    if hint is int:
        return "a whole number"
    if hint is float:
        return "a number"
    if hint is str:
        return "a string"
    if origin is tuple:
        count = len(typing.get_args(hint))
        return "a pair" if count == 2 else f"{count} values"
    if origin in (Sequence, list) or hint is np.ndarray:
        return "a list"
    if isinstance(hint, type):
        return f"a {hint.__name__}"
    return str(hint)


def _number(value: Any) -> bool:
    return isinstance(value, (int, float, np.integer, np.floating)) and not isinstance(
        value, (bool, np.bool_))


# Each hint's origin and arguments, looked up once.
_SHAPES: dict[Any, tuple[Any, tuple[Any, ...]]] = {}

# The hints `_plainly_fits` judges by the value's class alone.
_SCALAR_HINTS = (bool, int, float, str, np.ndarray, dict)


def _plainly_fits(value: Any, hint: Any) -> bool:
    """True when `value` plainly passes `_problem` for `hint`: the common cases, judged
    without building the messages of the alternatives a union's value does not take.
    False says nothing; `_problem` then looks in full."""
    kind = type(value)
    if hint is Any:
        return True
    if hint is float:
        return kind is float and value - value == 0.0 or kind is int and -2 ** 63 <= value < 2 ** 63
    if hint is int:
        return kind is int and 0 <= value <= _U64_MAX
    if hint is bool:
        return kind is bool
    if hint is str:
        return kind is str
    try:
        shape = _SHAPES.get(hint)
        if shape is None:
            shape = _SHAPES[hint] = typing.get_origin(hint), typing.get_args(hint)
    except TypeError:  # a hint that can't be a key
        shape = typing.get_origin(hint), typing.get_args(hint)
    origin, args = shape
    if origin in (Union, types.UnionType):
        return any(_plainly_fits(value, a) for a in args)
    if origin is Literal:
        return kind is str and value in args
    return origin is None and isinstance(hint, type) and hint not in _SCALAR_HINTS \
        and isinstance(value, hint)


def _problem(value: Any, hint: Any) -> tuple[type[Exception], str] | None:
    """Why `value` cannot be a setting of type `hint`, or None."""
    if _plainly_fits(value, hint):
        return None
    origin = typing.get_origin(hint)
    if hint is Any or value is None and hint is type(None):
        return None
    if origin in (Union, types.UnionType):
        args = typing.get_args(hint)
        # An array judged whole first: element by element it costs a call per number.
        # A refusal still comes from the alternatives in their order.
        if isinstance(value, np.ndarray) and np.ndarray in args \
                and _problem(value, np.ndarray) is None:
            return None
        found = []
        for a in args:
            if (f := _problem(value, a)) is None:
                return None
            found.append(f)
        wrong_value = [f for f in found if f is not None and f[0] is ValueError]
        if wrong_value:
            return wrong_value[0]
        return TypeError, f"must be {_kind_name(hint)}, got {type(value).__name__}"
    if origin is Literal:
        if value in typing.get_args(hint) and isinstance(value, str):
            return None
        if isinstance(value, str):
            return ValueError, f"must be {_kind_name(hint)}, got {value!r}"
        return TypeError, f"must be {_kind_name(hint)}, got {type(value).__name__}"
    if hint is bool:
        if isinstance(value, (bool, np.bool_)):
            return None
        return TypeError, f"must be True or False, got {type(value).__name__}"
    if hint is int:
        if not isinstance(value, (int, np.integer)) or isinstance(value, (bool, np.bool_)):
            return TypeError, f"must be a whole number, got {value!r}"
        if value < 0:
            return ValueError, f"must be 0 or more, got {value}"
        if value > _U64_MAX:
            return ValueError, f"must be at most {_U64_MAX} (2^64 - 1), got {value}"
        return None
    if hint is float:
        if not _number(value):
            return TypeError, f"must be a number, got {type(value).__name__}"
        if not _finite(value):
            return ValueError, f"must be a finite number, got {value}"
        if _float(value) is None:
            return ValueError, f"must be within the range of a 64-bit float, got {_shown(value)}"
        return None
    if hint is str:
        return None if isinstance(value, str) else (
            TypeError, f"must be a string, got {type(value).__name__}")
    if hint is np.ndarray:
        if not isinstance(value, np.ndarray):
            return TypeError, f"must be a list, got {type(value).__name__}"
        if value.dtype.kind not in "iuf":
            return TypeError, f"must hold numbers, got an array of {value.dtype}"
        if not np.all(np.isfinite(value)):
            return ValueError, "must hold finite numbers, got " + np.array2string(value)
        with np.errstate(over="ignore"):
            wide = value.astype(np.float64)
        if not np.all(np.isfinite(wide)):
            return ValueError, ("must hold numbers within the range of a 64-bit float, got "
                                + np.array2string(value))
        return None
    if origin is tuple:
        args = typing.get_args(hint)
        if isinstance(value, (str, Mapping)) or not isinstance(value, (Sequence, np.ndarray)):
            return TypeError, f"must be {_kind_name(hint)}, got {type(value).__name__}"
        if len(value) != len(args):
            return ValueError, f"must be {len(args)} values, got {len(value)}"
        for v, a in zip(value, args):
            if (inner := _problem(v, a)) is not None:
                return inner
        return None
    if origin in (Sequence, list):
        (item,) = typing.get_args(hint)
        if isinstance(value, (str, Mapping)) or not isinstance(value, (Sequence, np.ndarray)):
            return TypeError, f"must be a list, got {type(value).__name__}"
        for v in value:
            if (inner := _problem(v, item)) is not None:
                return inner
        return None
    if origin is dict or hint is dict:
        return None if isinstance(value, Mapping) else (
            TypeError, f"must be a dict, got {type(value).__name__}")
    if isinstance(hint, type):
        if isinstance(value, hint) or issubclass(hint, Settings) and isinstance(value, Mapping):
            return None
        return TypeError, f"must be {_kind_name(hint)}, got {type(value).__name__}"
    return None


_HINTS: dict[type, dict[str, Any]] = {}


def _hints(cls: type) -> dict[str, Any]:
    if cls not in _HINTS:
        _HINTS[cls] = typing.get_type_hints(cls)
    return _HINTS[cls]


_FIELDS: dict[type, tuple[dataclasses.Field[Any], ...]] = {}


def _fields(cls: type) -> tuple[dataclasses.Field[Any], ...]:
    """A settings class's fields, looked up once: every object checks them each time it
    is written."""
    if cls not in _FIELDS:
        _FIELDS[cls] = dataclasses.fields(cls)
    return _FIELDS[cls]


# ---- the base ---------------------------------------------------------------------------


Default = Callable[[Any, "_Frame | None"], Any]


def _document(cls: type[Settings]) -> str:
    """The class's help: its own summary, then every setting with its meaning,
    unit and default."""
    summary = (cls.__dict__.get("__doc__") or "").strip()
    fields = dataclasses.fields(cls)  # type: ignore[arg-type]
    if not fields:
        return summary
    lines = [summary, "", "Settings (keywords; None or left out means the default named):"]
    for f in fields:
        kind = str(f.type).replace(" | None", "")
        lines.append(f"    {f.name}: {kind}")
        text = cls._doc.get(f.name, "")
        if f.default is dataclasses.MISSING and f.default_factory is dataclasses.MISSING:
            text = (text + " Required.").strip()
        lines.extend(textwrap.wrap(text, 84, initial_indent=" " * 8,
                                   subsequent_indent=" " * 8))
    return "\n".join(lines)


@dataclass_transform(kw_only_default=True)
class Settings:
    """The base of every settings class: a record of the settings JSON.

    `_type` is the record's tag ("type" in the JSON), none for untagged records;
    `_keys` maps the Python names that differ from the JSON keys; `_doc` says
    what each setting means and what is used when it is left out; `_defaults`
    gives the package's own defaults, from the genome and objectives of the run
    being written.
    """

    _type: ClassVar[str | None] = None
    _keys: ClassVar[dict[str, str]] = {}
    _doc: ClassVar[dict[str, str]] = {}
    _defaults: ClassVar[dict[str, Default]] = {}
    _own_check: ClassVar[frozenset[str]] = frozenset()

    def __init_subclass__(cls, **kwargs: Any) -> None:
        super().__init_subclass__(**kwargs)
        dataclasses.dataclass(kw_only=True, repr=False)(cls)
        cls.__doc__ = _document(cls)

    def __post_init__(self) -> None:
        self._refuse_what_is_wrong()

    def _refuse_what_is_wrong(self) -> None:
        """Raises for the first setting that is wrong, naming the class and field: made
        so, or changed so afterwards."""
        hints = _hints(type(self))
        for f in _fields(type(self)):
            value = getattr(self, f.name)
            if value is None:
                continue
            found = None
            if f.name not in self._own_check:
                found = _problem(value, hints[f.name])
            if found is None:
                found = self._check(f.name, value)
            if found is not None:
                error, reason = found
                raise error(f"{type(self).__name__}.{f.name}: {reason}")

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        """A class's own check of one setting, beyond its type."""
        return None

    def to_dict(self) -> dict[str, Any]:
        """The record as a dict of JSON values: its tag, then every setting that is
        set or has a default of the package."""
        self._refuse_what_is_wrong()
        out: dict[str, Any] = {} if self._type is None else {"type": self._type}
        frame = _FRAME.get()
        for f in _fields(type(self)):
            value = getattr(self, f.name)
            if value is None and f.name in self._defaults:
                value = self._defaults[f.name](self, frame)
            if value is not None:
                out[self._keys.get(f.name, f.name)] = _plain(
                    value, f"{type(self).__name__}.{f.name}")
        return out

    def to_json(self) -> str:
        """The record as JSON text."""
        return to_json(self)

    def __repr__(self) -> str:
        set_ = [
            f"{f.name}={getattr(self, f.name)!r}"
            for f in dataclasses.fields(self)  # type: ignore[arg-type]
            if getattr(self, f.name) is not None
        ]
        return f"{type(self).__name__}({', '.join(set_)})"


# ---- genomes --------------------------------------------------------------------------


def _plain_bound(v: Any, whole: bool) -> bool:
    """A bound that passes every check of `_bounds_problem` at a glance: an int
    within 64 bits, or a finite float where fractions may be."""
    kind = type(v)
    if kind is float:
        return not whole and v - v == 0.0  # finite: inf - inf and NaN are NaN
    return kind is int and _I64_MIN <= v < 2 ** 63


def _bounds_problem(value: Any, whole: bool) -> tuple[type[Exception], str] | None:
    """Bounds are one (low, high) pair of finite numbers, or whole numbers, per gene."""
    if isinstance(value, (str, Mapping)) or not isinstance(value, (Sequence, np.ndarray)):
        return TypeError, f"must be a (low, high) pair per gene, got {type(value).__name__}"
    if isinstance(value, np.ndarray) and value.ndim == 2 and value.shape[1] == 2:
        # A whole array at once when every gene passes; else gene by gene, for the message.
        if value.dtype.kind == "i" or value.dtype == np.float64 and not whole \
                and bool(np.isfinite(value).all()):
            if bool((value[:, 0] <= value[:, 1]).all()):
                return None
    for gene, pair in enumerate(value):
        if type(pair) in (tuple, list) and len(pair) == 2 and _plain_bound(pair[0], whole) \
                and _plain_bound(pair[1], whole) and pair[0] <= pair[1]:
            continue
        if isinstance(pair, (str, Mapping)) or not isinstance(pair, (Sequence, np.ndarray)) \
                or len(pair) != 2:
            return ValueError, f"gene {gene}'s bounds must be a (low, high) pair, got {pair!r}"
        shown = "(" + ", ".join(str(v) for v in pair) + ")"
        if not all(_number(v) and _finite(v) for v in pair):
            return ValueError, f"gene {gene}'s bounds must be finite numbers, got {shown}"
        if not whole and any(_float(v) is None for v in pair):
            return ValueError, (f"gene {gene}'s bounds must lie within the range of a 64-bit "
                                f"float, got {shown}")
        if whole and not all(isinstance(v, (int, np.integer)) or float(v).is_integer()
                             for v in pair):
            return ValueError, f"gene {gene}'s bounds must be whole numbers, got {shown}"
        if whole and not all(_I64_MIN <= int(v) < 2 ** 63 for v in pair):
            return ValueError, (f"gene {gene}'s bounds must lie within -2^63 and 2^63 - 1, "
                                f"got {shown}")
        if pair[0] > pair[1]:
            return ValueError, f"gene {gene}'s low bound is above its high bound: {shown}"
    return None


class Genome(Settings):
    """The base of the genome classes."""


_GENOME_CLASSES = ("bv.Real(...), bv.Integer(...), bv.Binary(...), bv.Permutation(...), "
                   "bv.AdaptiveReal(...), bv.NetworkGenome(...) or bv.gp.Gp(...)")


class Binary(Genome):
    """Bit strings of `length` bits."""

    _type = "binary"
    _doc = {"length": "The number of bits (genes)."}
    length: int


class Integer(Genome):
    """Whole numbers, each gene within its (low, high) pair of `bounds`."""

    _type = "integer"
    _doc = {"bounds": "One (low, high) pair of whole numbers per gene, both included."}
    _own_check = frozenset({"bounds"})
    bounds: Sequence[tuple[int, int]] | Sequence[Sequence[int]] | np.ndarray

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        return _bounds_problem(value, whole=True)

    def to_dict(self) -> dict[str, Any]:
        out = super().to_dict()
        # The module reads whole numbers here, and 2.0 is not one to it.
        out["bounds"] = [[int(v) for v in pair] for pair in out["bounds"]]
        return out


class Real(Genome):
    """Real numbers, each gene within its (low, high) pair of `bounds`."""

    _type = "real"
    _doc = {"bounds": "One (low, high) pair of finite numbers per gene, both included."}
    _own_check = frozenset({"bounds"})
    bounds: Bounds

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        return _bounds_problem(value, whole=False)


class Permutation(Genome):
    """Orderings of the numbers 0 to `length` - 1."""

    _type = "permutation"
    _doc = {"length": "The number of elements ordered."}
    length: int


class AdaptiveReal(Genome):
    """Real numbers that carry their own mutation step (Es, SelfAdaptiveMutation)."""

    _type = "adaptive_real"
    _doc = {"bounds": "One (low, high) pair of finite numbers per gene, both included.",
            "initial_step": "The step every genome starts with, as a share of each gene's "
                            "range (0.1 is a tenth of it)."}
    _own_check = frozenset({"bounds"})
    bounds: Bounds
    initial_step: float

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        return _bounds_problem(value, whole=False) if name == "bounds" else None


class NetworkGenome(Genome):
    """Neural networks of `inputs` inputs and `outputs` outputs (Neat's genome)."""

    _type = "network"
    _doc = {"inputs": "The network's inputs (a bias input is added).",
            "outputs": "The network's outputs."}
    inputs: int
    outputs: int


# ---- selections -----------------------------------------------------------------------


class Selection(Settings):
    """The base of the selection classes."""


class Tournament(Selection):
    """The best of `size` genomes drawn at random, once per parent."""

    _type = "tournament"
    _doc = {"size": "Genomes per tournament, 1 to 2^24; larger is greedier."}
    size: int


class Rank(Selection):
    """Linear ranking with selection `pressure` (1 to 2)."""

    _type = "rank"
    _doc = {"pressure": "The expected number of picks of the best genome, 1 (none) to 2."}
    pressure: float


class Roulette(Selection):
    """Fitness-proportionate selection."""

    _type = "roulette"


class StochasticUniversalSampling(Selection):
    """Fitness-proportionate selection with evenly spaced pointers."""

    _type = "stochastic_universal_sampling"


class Truncation(Selection):
    """Uniformly from the best `fraction` of the population."""

    _type = "truncation"
    _doc = {"fraction": "The share of the population eligible, greater than 0 and at most 1."}
    fraction: float


class Random(Selection):
    """Uniformly at random."""

    _type = "random"


class LexicographicTournament(Selection):
    """A tournament of `size` that prefers the smaller of equally fit trees."""

    _type = "lexicographic_tournament"
    _doc = {"size": "Genomes per tournament, 1 to 2^24.",
            "bucket_ratio": "Fitness values within this share of the range count as equal "
                            "(greater than 0, at most 1). Default: only equal values do."}
    size: int
    bucket_ratio: float | None = None


class DoubleTournament(Selection):
    """A tournament on fitness and one on size, against bloat."""

    _type = "double_tournament"
    _doc = {"fitness_size": "Genomes per fitness tournament, 1 to 2^24.",
            "parsimony": "The size tournament's pressure, 1 (none) to 2.",
            "size_first": "Whether the size tournament chooses the fitness tournament's "
                          "entrants (True) or the other way round."}
    fitness_size: int
    parsimony: float
    size_first: bool


class Tarpeian(Selection):
    """`select`, after giving a `rate` of the larger-than-average trees the worst fitness."""

    _type = "tarpeian"
    _doc = {"select": "The selection applied afterwards (not a Tarpeian).",
            "rate": "The share of the larger-than-average trees that get the worst fitness, "
                    "greater than 0 and at most 1."}
    select: Selection
    rate: float


# ---- crossovers -----------------------------------------------------------------------


class Crossover(Settings):
    """The base of the crossover classes."""


class UniformCrossover(Crossover):
    """Each gene from either parent, with even odds (real, integer, bits, adaptive real)."""

    _type = "uniform"


class PointCrossover(Crossover):
    """Segments between `points` cut points, from alternate parents."""

    _type = "point"
    _doc = {"points": "The number of cut points, at least 1."}
    points: int


class NoCrossover(Crossover):
    """The children are copies of the parents."""

    _type = "none"


class SimulatedBinaryCrossover(Crossover):
    """Simulated binary crossover (SBX) of real genes."""

    _type = "simulated_binary"
    _doc = {"eta": "The distribution index, 0 or more: larger keeps children nearer their "
                   "parents (15 is usual)."}
    eta: float


class BlendCrossover(Crossover):
    """BLX-alpha: genes drawn around the parents' interval, widened by `alpha`."""

    _type = "blend"
    _doc = {"alpha": "How far beyond the parents' interval, as a share of its width, "
                     "children may fall (0 or more; 0.5 is usual)."}
    alpha: float


class ArithmeticCrossover(Crossover):
    """Weighted means of the parents, with a random weight."""

    _type = "arithmetic"


class OrderCrossover(Crossover):
    """Order crossover (OX) of permutations."""

    _type = "order"


class PartiallyMappedCrossover(Crossover):
    """Partially mapped crossover (PMX) of permutations."""

    _type = "partially_mapped"


class CycleCrossover(Crossover):
    """Cycle crossover of permutations."""

    _type = "cycle"


class EdgeRecombinationCrossover(Crossover):
    """Edge recombination of permutations."""

    _type = "edge_recombination"


class SubtreeCrossover(Crossover):
    """Swaps subtrees of two trees."""

    _type = "subtree"
    _doc = {"internal_rate": "The share of cut points that are inner nodes rather than "
                             "leaves, 0 to 1. Default: 0.9."}
    internal_rate: float | None = None


class OnePointCrossover(Crossover):
    """One-point crossover of trees, at a point their shapes share."""

    _type = "one_point"


class DifferentialEvolutionCrossover(Crossover):
    """Differential evolution's variation, for Moead on real genomes."""

    _type = "differential_evolution"
    _doc = {"f": "The weight of the difference vector, greater than 0 and at most 2.",
            "cr": "The chance per gene of taking the mutant's value, 0 to 1.",
            "repair": "What becomes of a gene outside its bounds: \"bounce\" back inside, or "
                      "\"random\" within them. Default: \"bounce\"."}
    f: float
    cr: float
    repair: Literal["bounce", "random"] | None = None


# ---- mutations ------------------------------------------------------------------------


def _rate_per_gene(self: Any, frame: _Frame | None) -> float | None:
    """A rate of 1/n per gene when neither rate nor count is given."""
    if self.count is not None or frame is None or not frame.genes:
        return None
    return 1.0 / frame.genes


_RATE_DOC = ("The chance that each gene changes (per gene, greater than 0 and at most 1). "
             "Default: 1/n for a genome of n genes, written by `run` (or `Run`), unless "
             "`count` is given.")
_COUNT_DOC = "Change exactly this many genes instead (at least 1). Give `rate` or `count`."


class Mutation(Settings):
    """The base of the mutation classes."""


class BitFlip(Mutation):
    """Flips bits: each at `rate`, or `count` of them."""

    _type = "bit_flip"
    _doc = {"rate": _RATE_DOC, "count": _COUNT_DOC}
    _defaults = {"rate": _rate_per_gene}
    rate: float | None = None
    count: int | None = None


class UniformMutation(Mutation):
    """Redraws genes within their bounds (real or integer genes): each at `rate`, or
    `count` of them."""

    _type = "uniform"
    _doc = {"rate": _RATE_DOC, "count": _COUNT_DOC}
    _defaults = {"rate": _rate_per_gene}
    rate: float | None = None
    count: int | None = None


class GaussianMutation(Mutation):
    """Adds normal noise to real genes: each at `rate`, or `count` of them."""

    _type = "gaussian"
    _doc = {"rate": _RATE_DOC, "count": _COUNT_DOC,
            "sigma": "The noise's standard deviation as a share of each gene's range "
                     "(0.1 is a tenth of it), positive."}
    _defaults = {"rate": _rate_per_gene}
    rate: float | None = None
    count: int | None = None
    sigma: float


class PolynomialMutation(Mutation):
    """Polynomial mutation of real genes: each at `rate`, or `count` of them."""

    _type = "polynomial"
    _doc = {"rate": _RATE_DOC, "count": _COUNT_DOC,
            "eta": "The distribution index, 0 or more: larger makes smaller steps (20 is "
                   "usual)."}
    _defaults = {"rate": _rate_per_gene}
    rate: float | None = None
    count: int | None = None
    eta: float


class SwapMutation(Mutation):
    """Swaps `count` pairs of elements of a permutation."""

    _type = "swap"
    _doc = {"count": "The number of swaps, at least 1."}
    count: int


class InversionMutation(Mutation):
    """Reverses a random segment of a permutation."""

    _type = "inversion"


class InsertionMutation(Mutation):
    """Moves one element of a permutation elsewhere."""

    _type = "insertion"


class ScrambleMutation(Mutation):
    """Shuffles a random segment of a permutation."""

    _type = "scramble"


class SelfAdaptiveMutation(Mutation):
    """Log-normal self-adaptation of an AdaptiveReal genome's step, then normal noise
    of that step on every gene."""

    _type = "self_adaptive"
    _doc = {"learning_rate": "The step's log-normal learning rate, positive. Default: "
                             "1/sqrt(n) for n genes.",
            "min_step": "The smallest step, positive (at most 10). Default: 1e-12."}
    learning_rate: float | None = None
    min_step: float | None = None


class SubtreeMutation(Mutation):
    """Replaces a random subtree of a tree by a new one."""

    _type = "subtree"
    _doc = {"max_depth": "The new subtree's largest depth. Default: 4."}
    max_depth: int | None = None


class PointMutation(Mutation):
    """Replaces nodes of a tree by others of the same arity and types: each at `rate`,
    or `count` of them."""

    _type = "point"
    _doc = {"rate": "The chance that each node changes (per node, greater than 0 and at "
                    "most 1).",
            "count": "Change exactly this many nodes instead (at least 1). Default: 1, "
                     "unless `rate` is given."}
    _defaults = {"count": lambda self, frame: 1 if self.rate is None else None}
    rate: float | None = None
    count: int | None = None


class HoistMutation(Mutation):
    """Replaces a tree by one of its subtrees."""

    _type = "hoist"


class ShrinkMutation(Mutation):
    """Replaces a subtree by a terminal."""

    _type = "shrink"


class ConstantMutation(Mutation):
    """Adds normal noise to the constants of a tree."""

    _type = "constant"
    _doc = {"sigma": "The noise's standard deviation, in the constants' own units, "
                     "positive."}
    sigma: float


class Mutations(Mutation):
    """One of several tree mutations, drawn by weight for each child."""

    _type = "mutations"
    _doc = {"mutations": "(weight, mutation) pairs; weights are 0 or more, not all 0."}
    mutations: Sequence[tuple[float, Mutation]]


# ---- schemes --------------------------------------------------------------------------


class Scheme(Settings):
    """The base of the replacement schemes."""


class Generational(Scheme):
    """Children replace the parents; the best `elitism` survive."""

    _type = "generational"
    _doc = {"elitism": "The number of best genomes kept, below the population size."}
    elitism: int


class SteadyState(Scheme):
    """`replacements` children replace the worst genomes each generation."""

    _type = "steady_state"
    _doc = {"replacements": "The children made, and genomes replaced, per generation."}
    replacements: int


class MuPlusLambda(Scheme):
    """`offspring` children compete with the parents for their places."""

    _type = "mu_plus_lambda"
    _keys = {"offspring": "lambda"}
    _doc = {"offspring": "The children made per generation (lambda)."}
    offspring: int


class MuCommaLambda(Scheme):
    """The best of `offspring` children replace the parents."""

    _type = "mu_comma_lambda"
    _keys = {"offspring": "lambda"}
    _doc = {"offspring": "The children made per generation (lambda), at least the "
                         "population size."}
    offspring: int


# ---- the operators that suit each genome ----------------------------------------------


# Each as the peers' users know it: SBX and polynomial mutation on reals, uniform
# crossover and bit flips on bits, order crossover and inversion on permutations.
_CROSSOVERS: dict[str, Callable[[], Crossover]] = {
    "real": lambda: SimulatedBinaryCrossover(eta=15),
    "integer": UniformCrossover,
    "binary": UniformCrossover,
    "adaptive_real": UniformCrossover,
    "permutation": OrderCrossover,
    "gp": SubtreeCrossover,
}
_MUTATIONS: dict[str, Callable[[], Mutation]] = {
    "real": lambda: PolynomialMutation(eta=20),
    "integer": UniformMutation,
    "binary": BitFlip,
    "adaptive_real": SelfAdaptiveMutation,
    "permutation": InversionMutation,
    "gp": SubtreeMutation,
}
_NEIGHBORS: dict[str, Callable[[], Mutation]] = {
    "real": lambda: PolynomialMutation(eta=20),
    "integer": lambda: UniformMutation(count=1),
    "binary": lambda: BitFlip(count=1),
    "adaptive_real": SelfAdaptiveMutation,
    "permutation": InversionMutation,
}
_CROSSOVER_DOC = ("Default, by genome: SimulatedBinaryCrossover(eta=15) for Real; "
                  "UniformCrossover() for Binary, Integer and AdaptiveReal; OrderCrossover() "
                  "for Permutation; SubtreeCrossover() for trees.")
_MUTATION_DOC = ("Default, by genome: PolynomialMutation(eta=20) for Real, BitFlip() for "
                 "Binary, UniformMutation() for Integer, each at a rate of 1/n per gene; "
                 "SelfAdaptiveMutation() for AdaptiveReal; InversionMutation() for "
                 "Permutation; SubtreeMutation() for trees.")


def _by_genome(table: Mapping[str, Callable[[], Settings]]) -> Default:
    def default(self: Any, frame: _Frame | None) -> Settings | None:
        if frame is None or frame.kind is None or frame.kind not in table:
            return None
        return table[frame.kind]()
    return default


def _fixed(value: Any) -> Default:
    return lambda self, frame: value


# ---- parts of algorithms --------------------------------------------------------------


class Variation(Settings):
    """How the multi-objective algorithms make children: a crossover of two parents, then
    a mutation of each child."""

    _doc = {"crossover": _CROSSOVER_DOC,
            "mutate": _MUTATION_DOC,
            "crossover_rate": "The chance that a pair of parents crosses over (per pair, 0 to "
                              "1). Default: 0.9 (Nsga2, Spea2, SmsEmoa), 1.0 (Nsga3, Moead).",
            "mutation_rate": "The chance that a child is mutated at all (per child, 0 to 1); "
                             "the mutation's own `rate` is per gene. Default: 1.0.",
            "eliminate_duplicates": "Whether children equal to a genome already there are "
                                    "made again. Default: True (Moead takes none)."}
    _defaults = {"crossover": _by_genome(_CROSSOVERS), "mutate": _by_genome(_MUTATIONS)}
    crossover: Crossover | None = None
    mutate: Mutation | None = None
    crossover_rate: float | None = None
    mutation_rate: float | None = None
    eliminate_duplicates: bool | None = None


class CurrentToPBest(Settings):
    """De's current-to-pbest/1 strategy with a fixed p."""

    _doc = {"p": "The share of the best genomes the target moves towards, greater than 0 "
                 "and at most 1.",
            "archive": "The archive's size as a multiple of the population size, 0 or more."}
    p: float
    archive: float


class CurrentToPBestRandomP(Settings):
    """De's current-to-pbest/1 strategy with p drawn for each target."""

    _doc = {"max_p": "The largest p drawn, greater than 0 and at most 1.",
            "archive": "The archive's size as a multiple of the population size, 0 or more."}
    max_p: float
    archive: float


class Fixed(Settings):
    """De's fixed weight and crossover rate."""

    _doc = {"f": "The weight of the difference vectors, greater than 0 and at most 2.",
            "cr": "The chance per gene of taking the mutant's value, 0 to 1."}
    f: float
    cr: float


class Dither(Settings):
    """De's weight drawn anew each generation; a fixed crossover rate."""

    _doc = {"min_f": "The smallest weight drawn.", "max_f": "The largest weight drawn.",
            "cr": "The chance per gene of taking the mutant's value, 0 to 1."}
    min_f: float
    max_f: float
    cr: float


class Jade(Settings):
    """JADE's adaptation of the weight and crossover rate."""

    _doc = {"c": "The learning rate of the running means, 0 to 1."}
    c: float


class Shade(Settings):
    """SHADE's memory of successful weights and crossover rates."""

    _doc = {"memory": "The number of entries of the memory, at least 1."}
    memory: int


class OnStagnation(Settings):
    """Restart when the best improves by less than `tolerance` in `patience` generations."""

    _doc = {"tolerance": "The least improvement that counts, in fitness units, 0 or more.",
            "patience": "Generations without such an improvement before a restart, at "
                        "least 1."}
    tolerance: float
    patience: int


class Acceptance(Settings):
    """The base of local search's acceptance rules."""


class Improving(Acceptance):
    """Accept strictly better neighbours."""

    _type = "improving"


class NotWorse(Acceptance):
    """Accept neighbours no worse than the current genome."""

    _type = "not_worse"


class Annealing(Acceptance):
    """Simulated annealing: a worse neighbour is accepted with chance
    exp(-loss / temperature)."""

    _type = "annealing"
    _doc = {"initial_temperature": "The first temperature, in fitness units, positive.",
            "cooling": "The temperature's factor per generation, greater than 0 and at "
                       "most 1."}
    initial_temperature: float
    cooling: float


class Tabu(Acceptance):
    """Tabu search: genomes seen in the last `tenure` moves are refused."""

    _type = "tabu"
    _doc = {"tenure": "The number of genomes remembered, at least 1."}
    tenure: int


class Step(Settings):
    """The base of FirstOrder's step rules."""


class Gradient(Step):
    """Plain gradient descent."""

    _type = "gradient"
    _doc = {"learning_rate": "The step's factor on the gradient, positive."}
    learning_rate: float


class Momentum(Step):
    """Gradient descent with momentum."""

    _type = "momentum"
    _doc = {"learning_rate": "The step's factor on the gradient, positive.",
            "momentum": "The share of the last step kept, 0 to below 1."}
    learning_rate: float
    momentum: float


class Nesterov(Step):
    """Nesterov's accelerated gradient."""

    _type = "nesterov"
    _doc = {"learning_rate": "The step's factor on the gradient, positive.",
            "momentum": "The share of the last step kept, 0 to below 1."}
    learning_rate: float
    momentum: float


_ADAM_DOC = {"learning_rate": "The step size, in the genes' units. Default: 0.001.",
             "beta1": "The decay of the gradient's mean. Default: 0.9.",
             "beta2": "The decay of the gradient's second moment. Default: 0.999.",
             "epsilon": "Added to the denominator for stability. Default: 1e-8."}


class Adam(Step):
    """The Adam step."""

    _type = "adam"
    _doc = _ADAM_DOC
    learning_rate: float | None = None
    beta1: float | None = None
    beta2: float | None = None
    epsilon: float | None = None


class Adamw(Step):
    """Adam with decoupled weight decay."""

    _type = "adamw"
    _doc = {**_ADAM_DOC, "weight_decay": "The decay of the genes towards 0 per step, 0 or "
                                         "more."}
    learning_rate: float | None = None
    beta1: float | None = None
    beta2: float | None = None
    epsilon: float | None = None
    weight_decay: float


class Optimizer(Settings):
    """The base of OpenEs's optimizers."""


class AdamOptimizer(Optimizer):
    """OpenEs's Adam optimizer."""

    _type = "adam"
    _doc = {"learning_rate": "The step size of the mean, positive.",
            "beta1": "The decay of the gradient's mean.",
            "beta2": "The decay of the gradient's second moment."}
    learning_rate: float
    beta1: float
    beta2: float


class SgdOptimizer(Optimizer):
    """OpenEs's stochastic gradient step with momentum."""

    _type = "sgd"
    _doc = {"learning_rate": "The step size of the mean, positive.",
            "momentum": "The share of the last step kept."}
    learning_rate: float
    momentum: float


class CustomCoefficients(Settings):
    """NelderMead's own coefficients."""

    _doc = {"reflection": "The reflection coefficient (standard: 1).",
            "expansion": "The expansion coefficient (standard: 2).",
            "contraction": "The contraction coefficient (standard: 0.5).",
            "shrink": "The shrink coefficient (standard: 0.5)."}
    reflection: float
    expansion: float
    contraction: float
    shrink: float


class Acquisition(Settings):
    """The base of Bo's acquisition functions."""


class ExpectedImprovement(Acquisition):
    """Expected improvement."""

    _type = "expected_improvement"


class LogExpectedImprovement(Acquisition):
    """The logarithm of expected improvement, stable far from the best."""

    _type = "log_expected_improvement"


class ProbabilityOfImprovement(Acquisition):
    """The probability of improving by more than `xi`."""

    _type = "probability_of_improvement"
    _doc = {"xi": "The improvement asked for, in fitness units, 0 or more."}
    xi: float


class UpperConfidenceBound(Acquisition):
    """The model's mean plus sqrt(`beta`) deviations (for a run without constraints)."""

    _type = "upper_confidence_bound"
    _doc = {"beta": "The weight of the deviation, 0 or more."}
    beta: float


class Noise(Settings):
    """The base of Bo's noise models."""


class FixedNoise(Noise):
    """Observation noise of a known variance."""

    _type = "fixed"
    _doc = {"variance": "The noise's variance, in standardised fitness units, 0 or more."}
    variance: float


class LearnedNoise(Noise):
    """Observation noise fitted with the model."""

    _type = "learned"
    _doc = {"min": "The least variance the fit may choose, positive."}
    min: float


class Kernel:
    """The base of Bo's kernels: each writes its name."""

    _name: ClassVar[str] = ""

    def _description(self) -> str:
        return self._name

    def __eq__(self, other: object) -> bool:
        return type(other) is type(self)

    def __hash__(self) -> int:
        return hash(self._name)

    def __repr__(self) -> str:
        return f"{type(self).__name__}()"


class Matern52(Kernel):
    """The Matérn kernel of smoothness 5/2."""

    _name = "matern52"


class SquaredExponential(Kernel):
    """The squared exponential kernel."""

    _name = "squared_exponential"


class Decomposition(Settings):
    """The base of Moead's decompositions."""


class Tchebycheff(Decomposition):
    """The weighted Tchebycheff distance to the ideal point."""

    _type = "tchebycheff"


class Pbi(Decomposition):
    """Penalty-based boundary intersection."""

    _type = "pbi"
    _doc = {"theta": "The penalty on the distance from the weight's direction, 0 or more."}
    theta: float


# ---- algorithms -----------------------------------------------------------------------


def _directions(self: Any, frame: _Frame | None) -> np.ndarray | None:
    """Das-Dennis directions: the most divisions that give at most 100 of them."""
    if frame is None or frame.objectives is None or frame.objectives < 2:
        return None
    m = frame.objectives
    divisions = 1
    while math.comb(divisions + 1 + m - 1, m - 1) <= 100:
        divisions += 1
    from ._brenvald import das_dennis
    return das_dennis(m, divisions)


_DIRECTIONS_DOC = ("Default: das_dennis(m, h) for m objectives with the most divisions h that "
                   "give at most 100 rows (100 for 2 objectives, 91 for 3, 84 for 4, 70 for "
                   "5, 56 for 6), written by `run` (or `Run`).")
_SEED_DOC = ("The seed of the algorithm's random numbers; the same seed gives the same run, "
             "whatever the thread count. Default: drawn from the operating system.")
_PARALLEL_BREEDING_DOC = ("Whether children are made on the thread pool (the same run "
                          "either way). Default: False.")
_INITIAL_GENOME_DOC = "The starting point, one value per gene. Default: a random genome."
_GRADIENTS_DOC = ("Where gradients come from: \"supplied\" (`gradient=` or "
                  "`combined_gradient=True` of `run`), \"forward\" or \"central\" differences, "
                  "or \"auto\" (supplied when given, else forward differences). Default: "
                  "\"auto\".")
_VARIATION_DOC = ("The crossover, the mutation and their rates. Default: Variation(), whose "
                  "operators suit the genome (see Variation).")
_MO_POPULATION_DOC = "The number of genomes kept, 2 to 2^24. Default: 100."


class Algorithm(Settings):
    """The base of the algorithm classes."""

    # Whether the algorithm optimizes 2 to 6 objectives: the package's lists
    # are read off the classes.
    _multi_objective = False

    # The module's rule for `population_size`, one message for every breach of
    # it: its least value, and whether it must be even; the most is _SIZE_LIMIT.
    _population: ClassVar[tuple[int, bool]] = (2, False)
    _own_check = frozenset({"population_size"})

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        if name != "population_size":
            return None
        if not isinstance(value, (int, np.integer)) or isinstance(value, (bool, np.bool_)):
            return TypeError, f"must be a whole number, got {value!r}"
        least, even = self._population
        if least <= value <= _SIZE_LIMIT and not (even and value % 2):
            return None
        rule = f"{'an even number from ' if even else ''}{least} to {_SIZE_LIMIT} (2^24)"
        return ValueError, f"must be {rule}, got {value}"


class Ga(Algorithm):
    """The genetic algorithm: select parents, cross each pair over, mutate each child."""

    _type = "ga"
    _doc = {
        "population_size": "The number of genomes, 1 to 2^24. Default: 100.",
        "seed": _SEED_DOC,
        "select": "How parents are chosen. Default: Tournament(size=3).",
        "crossover": _CROSSOVER_DOC,
        "mutate": _MUTATION_DOC,
        "crossover_rate": "The chance that a pair of parents crosses over (per pair, 0 to 1). "
                          "Default: 0.9.",
        "mutation_rate": "The chance that a child is mutated at all (per child, 0 to 1); "
                         "the mutation's own `rate` is per gene. Default: 1.0.",
        "scheme": "How children replace the population. Default: Generational(elitism=1), "
                  "or elitism=0 for a population of 1.",
        "parallel_breeding": _PARALLEL_BREEDING_DOC,
        "initial_genomes": "Trees of a bv.gp.Gp genome to start from. Default: random "
                           "trees.",
    }
    # The module's own default keeps 1 elite, which a population of 1 can't.
    _defaults = {"population_size": _fixed(100), "select": lambda s, f: Tournament(size=3),
                 "crossover": _by_genome(_CROSSOVERS), "mutate": _by_genome(_MUTATIONS),
                 "scheme": lambda s, f: Generational(elitism=0) if s.population_size == 1
                 else None}
    _population = (1, False)
    population_size: int | None = None
    seed: int | None = None
    select: Selection | None = None
    crossover: Crossover | None = None
    mutate: Mutation | None = None
    crossover_rate: float | None = None
    mutation_rate: float | None = None
    scheme: Scheme | None = None
    parallel_breeding: bool | None = None
    initial_genomes: Sequence[Any] | None = None


class Neat(Algorithm):
    """NeuroEvolution of Augmenting Topologies, on a NetworkGenome.

    The fitness receives each network as a `brenvald.neat.Network` (a tuple of
    them with `batch=True`). Infinite scores are valid: under "normalized"
    sharing only the members at an infinite best end share (value 1) while
    every finite score gets 0; "raw" sharing refuses them like negative ones.
    """

    _type = "neat"
    _doc = {
        "population_size": "The number of networks, 1 to 2^24. Default: 150.",
        "compatibility": "(c1, c2, c3, threshold): the distance of two networks is c1·E/N + "
                         "c2·D/N + c3·W (E excess and D disjoint genes, W the mean weight "
                         "difference, N the larger gene count); a network joins the first "
                         "species within the threshold. Default: (1.0, 1.0, 0.4, 3.0).",
        "weight_mutation": "(per child, per connection): the chance that a child's weights "
                           "mutate, then that a weight is replaced rather than perturbed. "
                           "Default: (0.8, 0.1).",
        "weight_deviations": "(perturbation, new weight): standard deviations. Default: "
                             "(1.0, 1.0).",
        "structural_mutation": "(add node, add connection): chances per child. Default: "
                               "(0.03, 0.05).",
        "reproduction": "(no crossover, other species, disable): the chance that a child is "
                        "a mutated copy, that its second parent is of another species, that "
                        "a gene disabled in a parent stays disabled. Default: "
                        "(0.25, 0.001, 0.75).",
        "selection": "(elite size, survival): species larger than the first keep their best "
                     "unchanged; the second is the share of a species that breeds. Default: "
                     "(5, 0.2).",
        "stagnation": "Generations without improvement before a species is stagnant. "
                      "Default: 15.",
        "activation": "The nodes' activation. Default: \"steep_sigmoid\".",
        "feed_forward": "Whether networks stay free of cycles. Default: True.",
        "initial": "The first networks' connections. Default: \"fully_connected\".",
        "sharing": "Fitness sharing: \"normalized\" or \"raw\" (maximization only). Default: "
                   "\"normalized\".",
        "seed": _SEED_DOC,
    }
    _population = (1, False)
    population_size: int | None = None
    compatibility: tuple[float, float, float, float] | None = None  # c1, c2, c3, threshold
    weight_mutation: tuple[float, float] | None = None  # mutate, replace
    weight_deviations: tuple[float, float] | None = None  # perturbation, new weight
    structural_mutation: tuple[float, float] | None = None  # add node, add connection
    reproduction: tuple[float, float, float] | None = None  # no crossover, other species, disable
    selection: tuple[int, float] | None = None
    stagnation: int | None = None
    activation: Literal["identity", "tanh", "sigmoid", "relu", "steep_sigmoid"] | None = None
    feed_forward: bool | None = None
    initial: Literal["fully_connected", "unconnected"] | None = None
    sharing: Literal["normalized", "raw"] | None = None
    seed: int | None = None


class De(Algorithm):
    """Differential evolution, on real genomes."""

    _type = "de"
    _doc = {
        "population_size": "The number of genomes, 4 to 2^24. Default: 100, or 18 per gene "
                           "(at least 4) with `l_shade`.",
        "seed": _SEED_DOC,
        "l_shade": "An evaluation budget over which the population shrinks linearly to 4 "
                   "(L-SHADE). Default: no shrinking.",
        "strategy": "\"rand1\", \"best1\", CurrentToPBest or CurrentToPBestRandomP. Default: "
                    "CurrentToPBestRandomP(max_p=0.2, archive=1.0); with `l_shade`, "
                    "CurrentToPBest(p=0.11, archive=2.6).",
        "control": "How the weight F and crossover rate CR are set: Fixed, Dither, Jade or "
                   "Shade. Default: Shade(memory=100); with `l_shade`, Shade(memory=6).",
        "restarts": "\"never\" or OnStagnation. Default: OnStagnation(tolerance=1e-12, "
                    "patience=200); with `l_shade`, \"never\".",
        "parallel_breeding": _PARALLEL_BREEDING_DOC,
    }
    _population = (4, False)
    population_size: int | None = None
    seed: int | None = None
    l_shade: int | None = None
    strategy: Literal["rand1", "best1"] | CurrentToPBest | CurrentToPBestRandomP | None = None
    control: Fixed | Dither | Jade | Shade | None = None
    restarts: Literal["never"] | OnStagnation | None = None
    parallel_breeding: bool | None = None


def _es_parents(self: Any, frame: _Frame | None) -> int:
    return 15 if self.offspring is None else max(1, self.offspring // 7)


def _es_offspring(self: Any, frame: _Frame | None) -> int:
    return 100 if self.parents is None else 7 * self.parents


class Es(Algorithm):
    """The (mu/rho, lambda) and (mu/rho + lambda) evolution strategies, on real genomes."""

    _type = "es"
    _doc = {
        "parents": "The parents kept (mu). Default: 15, or offspring // 7 when `offspring` "
                   "is given.",
        "offspring": "The children made per generation (lambda). Default: 100, or 7 × "
                     "parents when `parents` is given.",
        "recombination": "\"intermediate\" (the mean of rho parents) or \"dominant\" (each "
                         "gene from one of them). Default: \"intermediate\".",
        "rho": "The parents of each child. Default: all `parents`.",
        "selection": "\"comma\" (the next parents from the children) or \"plus\" (from "
                     "parents and children). Default: \"comma\".",
        "step_sizes": "\"one\" step per genome or \"per_gene\". Default: \"per_gene\".",
        "initial_step": "The first step, as a share of each gene's range. Default: 0.3.",
        "parallel_breeding": _PARALLEL_BREEDING_DOC,
        "seed": _SEED_DOC,
    }
    _defaults = {"parents": _es_parents, "offspring": _es_offspring}
    parents: int | None = None
    offspring: int | None = None
    recombination: Literal["intermediate", "dominant"] | None = None
    rho: int | None = None
    selection: Literal["comma", "plus"] | None = None
    step_sizes: Literal["one", "per_gene"] | None = None
    initial_step: float | None = None
    parallel_breeding: bool | None = None
    seed: int | None = None


class Islands(Algorithm):
    """An island model: one algorithm per island (all Ga, or all De), exchanging
    migrants."""

    _type = "islands"
    _doc = {
        "islands": "One algorithm per island, at least 2: all Ga or all De.",
        "topology": "Who sends migrants to whom: \"ring\", \"fully_connected\", \"random\" "
                    "or \"isolated\". Default: \"ring\".",
        "interval": "Generations between migrations. Default: 10.",
        "migrants": "Genomes sent per migration. Default: 2.",
        "seed": "The seed of the migration's random numbers (each island has its own). "
                "Default: drawn from the operating system.",
    }
    islands: Sequence[Algorithm]
    topology: Literal["ring", "fully_connected", "random", "isolated"] | None = None
    interval: int | None = None
    migrants: int | None = None
    seed: int | None = None


class Cmaes(Algorithm):
    """The covariance matrix adaptation evolution strategy, on real genomes."""

    _type = "cmaes"
    _doc = {
        "population_size": "The samples per generation (lambda), 2 to 2^24. Default: "
                           "4 + floor(3 ln n) for n genes.",
        "seed": _SEED_DOC,
        "restarts": "On convergence: \"never\" (sample on), \"ipop\" (restart with a larger "
                    "population), \"bipop\" (alternate large and small) or \"stop\". "
                    "Default: \"never\".",
        "initial_step": "The first step (sigma), as a share of each gene's range. Default: "
                        "0.3.",
        "covariance": "\"full\" or \"diagonal\". Default: \"full\".",
        "min_step": "The smallest step. Default: 0.",
    }
    population_size: int | None = None
    seed: int | None = None
    restarts: Literal["never", "ipop", "bipop", "stop"] | None = None
    initial_step: float | None = None
    covariance: Literal["full", "diagonal"] | None = None
    min_step: float | None = None


class Pso(Algorithm):
    """Particle swarm optimisation, on real genomes (inertia 0.7298, acceleration
    1.49618 and 1.49618, which a control can change)."""

    _type = "pso"
    _doc = {
        "population_size": "The number of particles, 2 to 2^24. Default: 40.",
        "seed": _SEED_DOC,
        "ring": "Each particle follows the best of the `ring` particles on each side. "
                "Default: the whole swarm.",
    }
    _defaults = {"population_size": _fixed(40)}
    population_size: int | None = None
    seed: int | None = None
    ring: int | None = None


class OpenEs(Algorithm):
    """A natural evolution strategy of mirrored samples, moved by an optimizer, on real
    genomes."""

    _type = "open_es"
    _doc = {
        "population_size": "The samples per generation, an even number from 2 to 2^24. "
                           "Default: 50.",
        "sigma": "The deviation of the samples, as a share of each gene's range. Default: "
                 "0.02.",
        "optimizer": "AdamOptimizer or SgdOptimizer. Default: AdamOptimizer(learning_rate="
                     "0.01, beta1=0.9, beta2=0.999).",
        "weight_decay": "The decay of the mean towards 0 per step. Default: 0.",
        "evaluate_mean": "Whether the mean is evaluated too each generation. Default: "
                         "False.",
        "initial_mean": "The starting mean, one value per gene. Default: a random genome.",
        "parallel_breeding": _PARALLEL_BREEDING_DOC,
        "seed": _SEED_DOC,
    }
    _defaults = {"population_size": _fixed(50)}
    _population = (2, True)
    population_size: int | None = None
    sigma: float | None = None
    optimizer: Optimizer | None = None
    weight_decay: float | None = None
    evaluate_mean: bool | None = None
    initial_mean: Vector | None = None
    parallel_breeding: bool | None = None
    seed: int | None = None


class LocalSearch(Algorithm):
    """Local search: hill climbing, annealing or tabu search, with `neighbor` moves."""

    _type = "local_search"
    _doc = {
        "seed": _SEED_DOC,
        "neighbor": "The move that makes a neighbour from the current genome. Default, by "
                    "genome: PolynomialMutation(eta=20) at 1/n per gene for Real, "
                    "BitFlip(count=1), UniformMutation(count=1) for Integer, "
                    "InversionMutation() for Permutation, SelfAdaptiveMutation() for "
                    "AdaptiveReal.",
        "neighbors": "Neighbours evaluated per generation, 1 to 2^24. Default: 1.",
        "acceptance": "Improving, NotWorse, Annealing or Tabu. Default: NotWorse().",
        "restart": "(patience, kicks): after `patience` generations without improvement, "
                   "restart from the best genome moved `kicks` times. Default: no restarts.",
    }
    _defaults = {"neighbor": _by_genome(_NEIGHBORS)}
    seed: int | None = None
    neighbor: Mutation | None = None
    neighbors: int | None = None
    acceptance: Acceptance | None = None
    restart: tuple[int, int] | None = None  # patience, kicks


GradientSource = Literal["auto", "supplied", "forward", "central"]


class FirstOrder(Algorithm):
    """Gradient methods: plain, momentum, Nesterov, Adam and AdamW steps, within bounds."""

    _type = "first_order"
    _doc = {
        "step": "The step rule: Gradient, Momentum, Nesterov, Adam or Adamw. Default: "
                "Adam().",
        "gradients": _GRADIENTS_DOC,
        "difference_step": "The finite-difference step, with \"forward\" or \"central\". "
                           "Default: the library's for that stencil.",
        "gradient_tolerance": "Converged when the gradient's largest component is at most "
                              "this. Default: 1e-6.",
        "step_tolerance": "Converged when no gene moves more than this (relative to "
                          "max(1, |gene|)). Default: 1e-12.",
        "restarts": "Restarts from a random point after converging. Default: none.",
        "initial_genome": _INITIAL_GENOME_DOC,
        "seed": _SEED_DOC,
    }
    _defaults = {"step": lambda self, frame: Adam()}
    step: Step | None = None
    gradients: GradientSource | None = None
    difference_step: float | None = None
    gradient_tolerance: float | None = None
    step_tolerance: float | None = None
    restarts: int | None = None
    initial_genome: Vector | None = None
    seed: int | None = None


class Bo(Algorithm):
    """Bayesian optimisation with a Gaussian process, on real or integer genomes."""

    _type = "bo"
    _doc = {
        "initial_points": "The size of the initial design. Default: 2n + 2 for n genes.",
        "initial_genomes": "Points the initial design must hold, one row per point. "
                           "Default: none.",
        "acquisition": "ExpectedImprovement, LogExpectedImprovement, "
                       "ProbabilityOfImprovement or UpperConfidenceBound. Default: "
                       "LogExpectedImprovement().",
        "kernel": "Matern52() or SquaredExponential() (or their names). Default: Matern52().",
        "noise": "FixedNoise or LearnedNoise. Default: FixedNoise(variance=0).",
        "output": "The transform of the values before the fit: \"standardize\" or \"log\". "
                  "Default: \"standardize\".",
        "raw_samples": "Random points the acquisition is first evaluated at. Default: 1000.",
        "acquisition_starts": "The best of them refined by local search, 1 to raw_samples. "
                              "Default: 10.",
        "hyperparameter_starts": "Starts of the model's fit. Default: 5.",
        "batch": "Points chosen per generation. Default: 1.",
        "fantasy": "The value assumed at chosen points of a batch not yet evaluated: "
                   "\"believer\" (the model's) or \"liar-min\", \"liar-mean\", \"liar-max\". "
                   "Default: \"believer\".",
        "seed": _SEED_DOC,
    }
    initial_points: int | None = None
    initial_genomes: Matrix | None = None
    acquisition: Acquisition | None = None
    kernel: Kernel | Literal["matern52", "squared_exponential"] | None = None
    noise: Noise | None = None
    output: Literal["standardize", "log"] | None = None
    raw_samples: int | None = None
    acquisition_starts: int | None = None
    hyperparameter_starts: int | None = None
    batch: int | None = None
    fantasy: Literal["believer", "liar-min", "liar-mean", "liar-max"] | None = None
    seed: int | None = None


class NelderMead(Algorithm):
    """The Nelder-Mead simplex method, on real genomes."""

    _type = "nelder_mead"
    _doc = {
        "coefficients": "\"adaptive\" (by dimension), \"standard\" or CustomCoefficients. "
                        "Default: \"adaptive\".",
        "initial_step": "The first simplex's size, as a share of each gene's range. "
                        "Default: 0.1.",
        "initial_step_absolute": "The first simplex's size in the genes' own units; "
                                 "replaces `initial_step`. Default: none.",
        "tolerance": "Converged when the simplex is this small. Default: 1e-9.",
        "restarts": "Restarts after converging. Default: none.",
        "speculative": "Whether a step's further points are evaluated together with its "
                       "reflection. Default: False.",
        "initial_genome": _INITIAL_GENOME_DOC,
        "seed": _SEED_DOC,
    }
    coefficients: Literal["adaptive", "standard"] | CustomCoefficients | None = None
    initial_step: float | None = None
    initial_step_absolute: float | None = None
    tolerance: float | None = None
    restarts: int | None = None
    speculative: bool | None = None
    initial_genome: Vector | None = None
    seed: int | None = None


class Mma(Algorithm):
    """The method of moving asymptotes (MMA or GCMMA), for problems with inequality
    constraints: `run(..., constraints=m, combined_gradient=True)` with a fitness that
    returns the value, its gradient, the m constraint values (feasible at 0 or below)
    and their Jacobian (m rows)."""

    _type = "mma"
    _doc = {
        "method": "\"gcmma\", the globally convergent form, or the classic \"mma\", "
                  "which is cheaper per iteration but may cycle near a minimum. Default: "
                  "\"gcmma\".",
        "asymptote_initial": "The first distance of the asymptotes, as a share of each "
                             "gene's range. Default: 0.5.",
        "asymptote_decrease": "Their factor when a gene oscillates, in (0, 1]. Default: 0.7.",
        "asymptote_increase": "Their factor when a gene moves steadily. Default: 1.2.",
        "move_limit": "The largest move per iteration, as a share of each gene's range. "
                      "Default: 0.5.",
        "constraint_cost": "The penalty on a constraint's violation in the subproblem. "
                           "Default: 1000.",
        "kkt_tolerance": "Converged when the KKT residual is at most this. Default: 1e-9.",
        "step_tolerance": "Converged when no gene moves more than this. Default: 1e-10.",
        "restoration": "Whether an infeasible start is first moved to feasibility. Default: "
                       "True.",
        "parallel_sums": "Whether the subproblem's sums are computed on the thread pool. "
                         "Default: False.",
        "initial_genome": _INITIAL_GENOME_DOC,
        "seed": _SEED_DOC,
    }
    _defaults = {"method": _fixed("gcmma")}
    method: Literal["mma", "gcmma"] | None = None
    asymptote_initial: float | None = None
    asymptote_decrease: float | None = None
    asymptote_increase: float | None = None
    move_limit: float | None = None
    constraint_cost: float | None = None
    kkt_tolerance: float | None = None
    step_tolerance: float | None = None
    restoration: bool | None = None
    parallel_sums: bool | None = None
    initial_genome: Vector | None = None
    seed: int | None = None


class Lbfgsb(Algorithm):
    """Limited-memory BFGS within bounds, on real genomes."""

    _type = "lbfgsb"
    _doc = {
        "memory": "The correction pairs kept. Default: 10.",
        "gradients": _GRADIENTS_DOC,
        "difference_step": "The finite-difference step, with \"forward\" or \"central\". "
                           "Default: the library's for that stencil.",
        "gradient_tolerance": "Converged when the projected gradient's largest component is "
                              "at most this. Default: 1e-5.",
        "function_tolerance": "Converged when the value falls by at most this, relative to "
                              "max(1, |value|). Default: 2.220446049250313e-9 (1e7 times the "
                              "machine epsilon).",
        "max_line_search": "Trials per line search. Default: 20.",
        "restarts": "Restarts from a random point after converging. Default: none.",
        "keep_pairs": "Whether a restart keeps the correction pairs. Default: False.",
        "initial_genome": _INITIAL_GENOME_DOC,
        "seed": _SEED_DOC,
    }
    memory: int | None = None
    gradients: GradientSource | None = None
    difference_step: float | None = None
    gradient_tolerance: float | None = None
    function_tolerance: float | None = None
    max_line_search: int | None = None
    restarts: int | None = None
    keep_pairs: bool | None = None
    initial_genome: Vector | None = None
    seed: int | None = None


class Continuation(Algorithm):
    """Runs a gradient method (FirstOrder, Lbfgsb or Mma) in stages; `on_stage` of `run`
    may change the problem between them."""

    _type = "continuation"
    _doc = {
        "algorithm": "The method run in each stage: FirstOrder, Lbfgsb or Mma.",
        "stages": "The number of stages, at least 1.",
        "generations": "Each stage's most generations. Default: until the method converges.",
        "keep": "What passes to the next stage: \"state\" (all of it) or \"point\" (the "
                "point reached). Default: \"state\".",
    }
    algorithm: Algorithm
    stages: int
    generations: int | None = None
    keep: Literal["state", "point"] | None = None


def _variation(self: Any, frame: _Frame | None) -> Variation:
    return Variation()


class Nsga2(Algorithm):
    """NSGA-II, for 2 to 6 objectives."""

    _type = "nsga2"
    _multi_objective = True
    _doc = {"population_size": _MO_POPULATION_DOC, "seed": _SEED_DOC,
            "variation": _VARIATION_DOC,
            "initial_genomes": "Trees of a bv.gp.Gp genome to start from. Default: random "
                               "trees."}
    _defaults = {"population_size": _fixed(100), "variation": _variation}
    population_size: int | None = None
    seed: int | None = None
    variation: Variation | None = None
    initial_genomes: Sequence[Any] | None = None


class Nsga3(Algorithm):
    """NSGA-III, for 2 to 6 objectives, around reference directions."""

    _type = "nsga3"
    _multi_objective = True
    _doc = {"reference_directions": "One row per direction, a value per objective (see "
                                    "das_dennis). " + _DIRECTIONS_DOC,
            "population_size": "The number of genomes kept, 2 to 2^24. Default: one per "
                               "direction.",
            "seed": _SEED_DOC, "variation": _VARIATION_DOC}
    _defaults = {"reference_directions": _directions, "variation": _variation}
    reference_directions: Matrix | None = None
    population_size: int | None = None
    seed: int | None = None
    variation: Variation | None = None


class Spea2(Algorithm):
    """SPEA2, for 2 to 6 objectives."""

    _type = "spea2"
    _multi_objective = True
    _doc = {"population_size": _MO_POPULATION_DOC, "seed": _SEED_DOC,
            "variation": _VARIATION_DOC}
    _defaults = {"population_size": _fixed(100), "variation": _variation}
    population_size: int | None = None
    seed: int | None = None
    variation: Variation | None = None


def _decomposition(self: Any, frame: _Frame | None) -> Decomposition | None:
    """Tchebycheff for two objectives; from three up, PBI, as the peers choose."""
    if frame is None or frame.objectives is None or frame.objectives < 2:
        return None
    return Tchebycheff() if frame.objectives == 2 else Pbi(theta=5.0)


class Moead(Algorithm):
    """MOEA/D, for 2 to 6 objectives: one subproblem, and one genome, per row of
    `weights`."""

    _type = "moead"
    _multi_objective = True
    _doc = {"weights": "One weight vector per subproblem, a value per objective (see "
                       "das_dennis). " + _DIRECTIONS_DOC,
            "neighbors": "Each subproblem's neighbourhood size. Default: 20.",
            "neighbor_mating": "The chance that parents come from the neighbourhood rather "
                               "than the whole population. Default: 0.9.",
            "max_replacements": "The most genomes one child replaces. Default: 2.",
            "decomposition": "Tchebycheff() or Pbi(theta=...). Default, by the number of "
                             "objectives, written by `run` (or `Run`): Tchebycheff() for 2, "
                             "Pbi(theta=5) for 3 and more, where most Das-Dennis weights "
                             "hold a zero and Tchebycheff keeps few genomes inside the front.",
            "seed": _SEED_DOC,
            "variation": _VARIATION_DOC + " DifferentialEvolutionCrossover works here only."}
    _defaults = {"weights": _directions, "variation": _variation,
                 "decomposition": _decomposition}
    weights: Matrix | None = None
    neighbors: int | None = None
    neighbor_mating: float | None = None
    max_replacements: int | None = None
    decomposition: Decomposition | None = None
    seed: int | None = None
    variation: Variation | None = None


class SmsEmoa(Algorithm):
    """SMS-EMOA, for 2 to 6 objectives: survival by hypervolume contribution."""

    _type = "sms_emoa"
    _multi_objective = True
    _doc = {"population_size": _MO_POPULATION_DOC,
            "offspring": "Children made per generation. Default: the population size.",
            "seed": _SEED_DOC, "variation": _VARIATION_DOC}
    _defaults = {"population_size": _fixed(100), "variation": _variation}
    population_size: int | None = None
    offspring: int | None = None
    seed: int | None = None
    variation: Variation | None = None


def _algorithm_classes() -> dict[str, type[Algorithm]]:
    """Every algorithm class that names its type, by that type."""
    found: dict[str, type[Algorithm]] = {}
    todo = list(Algorithm.__subclasses__())
    while todo:
        c = todo.pop(0)
        todo.extend(c.__subclasses__())
        tag = vars(c).get("_type")
        if isinstance(tag, str):
            found[tag] = c
    return found


MULTI_OBJECTIVE = frozenset(t for t, c in _algorithm_classes().items() if c._multi_objective)
# The class that writes each "type" of algorithm, by its name, for messages.
CLASS_NAMES = {t: c.__name__ for t, c in _algorithm_classes().items()}


# ---- the run --------------------------------------------------------------------------


class Stop(Settings):
    """When a run stops: the first condition met ends it; at least one is needed."""

    _keys = {"time": "seconds"}
    _doc = {"generations": "Stop after this many generations.",
            "evaluations": "Stop after this many fitness evaluations (a generation under way "
                           "ends first).",
            "target": "Stop when the best fitness reaches this value (one objective only).",
            "time": "Stop after this many seconds of wall-clock time.",
            "stagnation": "Stop after this many generations without improvement."}
    generations: int | None = None
    evaluations: int | None = None
    target: float | None = None
    time: float | None = None
    stagnation: int | None = None

    def _refuse_what_is_wrong(self) -> None:
        super()._refuse_what_is_wrong()
        # A run without a condition would never end: refused where it is made.
        if all(getattr(self, f.name) is None for f in _fields(type(self))):
            raise ValueError("Stop needs a condition: give generations, evaluations, target, "
                             "time or stagnation, as in Stop(generations=100)")


class Run(Settings):
    """A whole run's settings: the genome, the algorithm, the objectives and when to
    stop. Its JSON holds the defaults that depend on the genome and objectives."""

    _doc = {"genome": "Binary, Integer, Real, Permutation, AdaptiveReal, NetworkGenome or "
                      "bv.gp.Gp.",
            "algorithm": "The algorithm's settings (Ga, Cmaes, Nsga2, ...).",
            "objectives": "\"minimize\" or \"maximize\", or one of them per objective. "
                          "Default: \"minimize\".",
            "stop": "The stop conditions, a Stop. A run needs one: without it, run says so."}
    # Left out, the stop is written as naming no condition, which run refuses.
    _defaults = {"stop": lambda self, frame: {}}
    genome: Any
    algorithm: Algorithm
    objectives: Sequence[Objective] | Objective = ("minimize",)
    stop: Stop | None = None

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        # A genome's record (a dict) is the module's to judge.
        if name != "genome" or isinstance(value, (Genome, Mapping)) or hasattr(value, "_json"):
            return None
        return TypeError, (f"a genome is {_GENOME_CLASSES}, got {type(value).__name__}")

    def to_dict(self) -> dict[str, Any]:
        with writing_for(self.genome, self.objectives):
            out = super().to_dict()
        if isinstance(self.objectives, str):
            out["objectives"] = [self.objectives]
        return out


def report_every(verbose: Any) -> int:
    """The generations between progress lines that `verbose` asks for, 0 for none."""
    if isinstance(verbose, (bool, np.bool_)):
        return int(verbose)
    # 0 has always meant no lines, as False does; callers rely on it.
    if isinstance(verbose, (int, np.integer)) and verbose >= 0:
        return int(verbose)
    error = ValueError if isinstance(verbose, (int, np.integer)) else TypeError
    raise error(f"verbose is True, False or a number of generations (0 for none), got "
                f"{verbose!r}")


def whole_argument(name: str, value: Any) -> Any:
    """A count argument of `run` as given, refused when it is a bool (which Python would
    take as 0 or 1)."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} is a whole number, not {value!r}")
    return value


class Problem(Settings):
    """The base of the built-in problems of brenvald.problems: each is a settings
    object for `run(..., problem=...)`, and describes and evaluates itself through
    the module's catalogue functions."""

    def info(self) -> dict[str, Any]:
        """The problem's description: name, genome kind, bounds, objectives (their
        senses), constraints, optimum, reference (`problem_info`)."""
        from ._brenvald import problem_info
        return problem_info(self.to_json())

    def optimum(self) -> dict[str, Any] | None:
        """The known optimum: its value, its solutions (a row each) and whether it is
        proven; None when none is known (`problem_optimum` for the bit-string problems,
        the optimum of `info()` for the others)."""
        from ._brenvald import problem_info, problem_optimum
        text = self.to_json()
        info = problem_info(text)
        if info.get("genome") == "binary":
            return problem_optimum(text)
        return info.get("optimum")

    def evaluate(self, genomes: Any) -> Any:
        """The values of genomes, one per row (`evaluate`)."""
        from ._brenvald import evaluate
        return evaluate(self.to_json(), genomes)

    def constraints(self, genome: Any) -> np.ndarray:
        """The constraint values of one genome, feasible at 0 or below (`constraints`)."""
        from ._brenvald import constraints
        return constraints(self.to_json(), genome)

    def optimal_front(self, points: int) -> np.ndarray:
        """At least `points` points of a multi-objective problem's optimal front, a row
        each, None when none is known (`optimal_front`). A front that is the feasible
        part of a surface is searched for in lattices of at most 8192 points per point
        asked and 2^26 in all; it may hold fewer points than asked."""
        from ._brenvald import optimal_front
        return optimal_front(self.to_json(), points)

    def design(self, genome: Any) -> Any:
        """An engineering problem's design variables for a genome (`design`)."""
        from ._brenvald import design
        return design(self.to_json(), genome)

    def nk_tables(self) -> tuple[np.ndarray, np.ndarray]:
        """An NK landscape's neighbourhoods and contribution tables (`nk_tables`)."""
        from ._brenvald import nk_tables
        return nk_tables(self.to_json())


def _exported() -> list[str]:
    """`to_json` and every public class of this module, in the order they stand: what
    `from brenvald import *` gives, so a class is exported where it is written."""
    return ["to_json"] + [name for name, value in globals().items()
                          if isinstance(value, type) and value.__module__ == __name__
                          and not name.startswith("_")]


_EXPORTED = _exported()
# mypy reads the module's public names instead: a computed __all__ would hide them all.
if not typing.TYPE_CHECKING:
    __all__ = _EXPORTED
