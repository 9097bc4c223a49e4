"""The machinery every settings class shares: the base classes, the checks made when an
object is made, the JSON written, and what the package's defaults depend on."""

from __future__ import annotations

import contextlib
import contextvars
import dataclasses
import datetime
import difflib
import functools
import gc
import inspect
import itertools
import json
import math
import os
import re
import textwrap
import types
import typing
from collections.abc import Callable, Iterator, Mapping, Sequence
from typing import Any, ClassVar, Literal, Self, Union, dataclass_transform

import numpy as np

from .. import _brenvald
from .._keyed import KeyedDict, same_value
from ..inputs import foreign_array, seed_note, whole_float_note


Vector = Sequence[float] | np.ndarray
if typing.TYPE_CHECKING:
    # Type checkers get what the checks made when an object is made let through: rows that
    # are arrays, scipy's Bounds(lb, ub). Those checks read the narrower aliases below.
    class _LowsAndHighs(typing.Protocol):
        @property
        def lb(self) -> Any: ...
        @property
        def ub(self) -> Any: ...

    Bounds = (Sequence[tuple[float, float]] | Sequence[Sequence[float] | np.ndarray]
              | np.ndarray | _LowsAndHighs)
    Matrix = Sequence[Sequence[float] | np.ndarray] | np.ndarray
else:
    Bounds = Sequence[tuple[float, float]] | Sequence[Sequence[float]] | np.ndarray
    Matrix = Sequence[Sequence[float]] | np.ndarray
# Genomes given to open a run: rows of genes (a 2-D array), or trees of a bv.gp.Gp.
Genomes = Sequence[Any] | np.ndarray
Objective = Literal["minimize", "maximize"]


_U64_MAX = 2 ** 64 - 1
_I64_MIN = -(2 ** 63)
_SIZE_LIMIT = 2 ** 24  # the module's largest population, sample or neighbourhood count
_SIZE_SHOWN = "2^24"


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
# Below this many items a list is walked item by item: the passes over a whole list pay
# off on long ones (a bounds list of many genes).
_LONG = 64
_ROWS = frozenset({tuple, list})
# The types a settings list mostly holds, none of them a container.
_LEAVES = frozenset({float, int, str, bool, type(None)})


def _rows_flat(value: list[Any] | tuple[Any, ...]) -> list[Any] | None:
    """The items of a long list's rows one after another, when every item is exactly a
    tuple or a list; None otherwise."""
    if len(value) < _LONG or not set(map(type, value)) <= _ROWS:
        return None
    return list(itertools.chain.from_iterable(value))


def _all_finite(floats: list[float]) -> bool:
    return bool(np.isfinite(np.array(floats, dtype=np.float64)).all())


def _quick_rows(value: list[Any] | tuple[Any, ...]) -> list[Any] | None:
    """`_quick` of a long list of flat rows of finite floats, ints in range, strings,
    True, False and None, in a few passes over the whole list; None where it holds
    anything else, which `_quick` then walks item by item."""
    flat = _rows_flat(value)
    if flat is None:
        return None
    kinds = set(map(type, flat))
    if not kinds <= _LEAVES:
        return None
    if float in kinds and not _all_finite(
            flat if len(kinds) == 1 else [v for v in flat if type(v) is float]):
        return None
    if int in kinds:
        ints = flat if len(kinds) == 1 else [v for v in flat if type(v) is int]
        if min(ints) < _I64_MIN or max(ints) > _U64_MAX:
            return None
    return [list(row) for row in value]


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
        if depth + 1 < _DEEPEST and (rows := _quick_rows(value)) is not None:
            return rows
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


class _RunValues:
    """While `to_json` writes: whether it is inside what a run gave back (a result, its
    history or population), whose values not finite are written as they are, and whether
    it met one."""

    def __init__(self) -> None:
        self.inside = False
        self.held = False


_RUN_VALUES: contextvars.ContextVar[_RunValues | None] = contextvars.ContextVar(
    "_RUN_VALUES", default=None)


def _plain(value: Any, where: str = "", depth: int = 0) -> Any:
    """A value as JSON's types: settings objects as their records, NumPy numbers as
    Python numbers. What JSON or the module's readers can't take is refused, named
    by `where` (a class and field, then keys and positions)."""
    quick = _quick(value, depth)
    if quick is not _SLOW:
        return quick
    if isinstance(value, Settings):
        return _record(value)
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
            if (state := _RUN_VALUES.get()) is not None and state.inside:
                state.held = True  # a result's NaN (none valid) or infinity, as it is
                return converted
            raise ValueError(f"{where or 'settings'}: must be a finite number, got {converted}")
        return converted
    if isinstance(value, np.ndarray):
        if isinstance(value, np.ma.MaskedArray) and np.ma.is_masked(value):
            # Its masked values would be written as nothing at all.
            raise TypeError(f"{where or 'settings'}: a setting holds every value, got a masked "
                            "array with values masked: fill them (.filled(...)) or leave them "
                            "out")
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
        # What a run gives back (a result, its history or population) holds NaN where
        # nothing was valid and may hold an infinity: written as Python's json writes them.
        state = _RUN_VALUES.get() if isinstance(value, KeyedDict) else None
        inside = state is not None and state.inside
        if state is not None:
            state.inside = True
        try:
            return {str(k): _plain(v, f"{where}.{k}" if where else str(k), depth + 1)
                    for k, v in value.items()}
        finally:
            if state is not None:
                state.inside = inside
    if nested:
        return [_plain(v, f"{where}[{i}]", depth + 1) for i, v in enumerate(value)]
    error = TypeError(f"{where or 'settings'}: a setting cannot be {type(value).__name__}"
                      + (_AS_JSON_VALUE if isinstance(value, (datetime.date, datetime.time))
                         else ""))
    if where.rsplit(".", 1)[-1] == "seed" and (note := seed_note(value)) is not None:
        error.add_note(note)  # a record written as a dict: {"type": "ga", "seed": rng}
    raise error


# A TOML reader gives its dates and times as Python's own.
_AS_JSON_VALUE = (": a setting is a number, a text, true or false, a list or a dict, as JSON "
                  "writes them (a time is given in seconds)")


def note_file_name(error: ValueError, text: Any, reader: str) -> None:
    """A note on JSON text that does not read as JSON where it is the name of a file, as
    a reader that opens its argument would take it: the text read is the name itself."""
    if isinstance(text, (bytes, bytearray)) and text.startswith(_CHECKPOINT):
        error.add_note(f"these are the bytes of a checkpoint, which {reader} doesn't read as "
                       "settings: a run goes on from it with resume= and the file's path, "
                       "given the genome, objectives and algorithm settings that saved it")
    if isinstance(text, str) and "\n" not in text and len(text) < 4096 and "\0" not in text:
        try:
            found = os.path.isfile(text)
        except (OSError, ValueError):
            found = False
        if found and _begins_a_checkpoint(text):
            # Its text read as JSON would be refused again: it is no text.
            error.add_note(f"{text!r} is the name of a checkpoint, which {reader} doesn't "
                           f"read as settings: a run goes on from it with resume={text!r}, "
                           "given the genome, objectives and algorithm settings that saved it")
        elif found:
            error.add_note(f"{text!r} is the name of a file, and {reader} reads its text as "
                           "the JSON itself: give the file's text, as in "
                           "pathlib.Path(name).read_text()")


# The first bytes of every checkpoint file.
_CHECKPOINT = b"brenvald"


def _begins_a_checkpoint(name: str) -> bool:
    try:
        with open(name, "rb") as f:
            return f.read(len(_CHECKPOINT)) == _CHECKPOINT
    except OSError:
        return False


def _habit(text: str) -> str | None:
    """What in a text that JSON refuses comes from another format (a byte-order mark, a
    comment, a trailing comma, NaN or Infinity, a quote of '), with its line and column;
    None when none is found."""
    if text.startswith("\ufeff"):
        return ("the text begins with a byte-order mark (U+FEFF), which JSON text does not "
                "hold: read the file with encoding=\"utf-8-sig\"")
    i, n, inside = 0, len(text), False
    while i < n:
        c = text[i]
        if inside:
            if c == "\\":
                i += 1
            elif c == '"':
                inside = False
        elif c == '"':
            inside = True
        else:
            found = None
            if text.startswith(("//", "/*"), i) or c == "#":
                found = "a comment, which JSON does not allow"
            elif c == "'":
                found = "a text in single quotes, where JSON takes double quotes"
            elif c == ",":
                rest = text[i + 1:].lstrip()
                if rest[:1] in ("}", "]"):
                    found = "a trailing comma, which JSON does not allow"
            elif text.startswith(("NaN", "Infinity", "-Infinity"), i):
                found = ("NaN or Infinity, which are no JSON numbers: the settings take "
                         "finite numbers")
            if found is not None:
                line = text.count("\n", 0, i) + 1
                column = i - (text.rfind("\n", 0, i) + 1) + 1
                return f"at line {line} column {column} the text holds {found}"
        i += 1
    return None


def note_json_habits(error: BaseException, text: Any) -> None:
    """A note on JSON text that does not read as JSON, naming what in it another format
    allows (a file edited by hand as JSON5 or YAML is)."""
    if isinstance(text, (bytes, bytearray)):
        try:
            text = bytes(text).decode("utf-8")
        except UnicodeDecodeError:
            return
    if isinstance(text, str) and (found := _habit(text)) is not None:
        error.add_note(found)


_NOT_WHOLE = re.compile(r"invalid type: floating point `[^`]*`, expected (?:u|i)(?:8|16|32|64|"
                        r"size) at line (\d+) column (\d+)")


def note_whole_number(error: BaseException, text: Any) -> None:
    """A note on the module's refusal of a number where a whole number goes, naming the
    number as the text writes it: the reader reads a whole number too large for one, or
    one written with an exponent (1e3), as a float, and names that float."""
    found = _NOT_WHOLE.search(str(error))
    if found is None or not isinstance(text, str):
        return
    lines = text.split("\n")
    line, column = int(found[1]), int(found[2])
    if not 1 <= line <= len(lines):
        return
    row = lines[line - 1]
    end = min(column, len(row))
    start = end
    while start > 0 and row[start - 1] in "0123456789+-.eE":
        start -= 1
    token = row[start:end]
    if re.fullmatch(r"-?[0-9]+", token):
        error.add_note(f"at line {line} column {start + 1} the text holds the whole number "
                       f"{token}, more than a whole-number setting holds (at most "
                       "18446744073709551615, 2^64 - 1)")
    elif re.fullmatch(r"-?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?", token) \
            and float(token).is_integer() and abs(float(token)) < 2.0 ** 64:
        error.add_note(f"at line {line} column {start + 1} the text holds {token}, which a "
                       f"JSON reader reads as a float: a whole-number setting is written in "
                       f"digits, as {int(float(token))}")


def deepest_refused(text: Any, reader: str) -> ValueError:
    """The refusal of a JSON text nested deeper than Python's reader goes."""
    return ValueError(f"{reader}: the JSON text nests deeper than it reads (more than "
                      f"{_DEEPEST} levels are no settings)")


def refuse_twice_given(pairs: list[tuple[str, Any]]) -> dict[str, Any]:
    """A JSON object's members as a dict, refusing a key given twice (a reader of
    JSON would keep one of them without a word)."""
    out: dict[str, Any] = {}
    for key, value in pairs:
        if key in out:
            raise ValueError(f"the JSON text gives the key {key!r} twice in one object")
        out[key] = value
    return out


def to_json(value: Any, where: str = "") -> str:
    """The JSON text of a settings object (or of a dict or list holding them); `where`
    names the value in messages when it holds no settings object to name it."""
    with _uncollected():
        state = _RunValues()
        token = _RUN_VALUES.set(state)
        try:
            plain = _plain(value, where)
        finally:
            _RUN_VALUES.reset(token)
        # A result's NaN and infinities as Python's json writes them (NaN, Infinity), which
        # json.loads reads back; a setting never holds one.
        return json.dumps(plain, separators=(",", ":"), allow_nan=state.held)


def written(value: Any, saved: Mapping[str, Any] | None = None) -> tuple[str, Any]:
    """A run's settings (a Run, or a dict of them) as JSON text and as the JSON values
    that text holds, made once. For a resumed run, `saved` is the settings record of the
    checkpoint: each setting its user left out is taken from it, wherever a record of the
    same type stands at the same place, so that what the package computes from the run (a
    default that follows the stop or the genome) is what the saved run took. The settings
    given are written as given, for the module to compare."""
    token = _FOR_THE_MODULE.set(True)
    kept = _WRITTEN.set({})
    try:
        with _uncollected():
            plain = _plain(value) if saved is None else _plain_saved(value, "", saved)
            return json.dumps(plain, separators=(",", ":"), allow_nan=False), plain
    finally:
        _WRITTEN.reset(kept)
        _FOR_THE_MODULE.reset(token)


@contextlib.contextmanager
def _uncollected() -> Iterator[None]:
    """No garbage collection within the block: a record's lists hold no cycles, and the
    collections that making many of them sets off (a list per gene of a long genome's
    bounds) would walk every object again and again."""
    if not gc.isenabled():
        yield
        return
    try:
        # Inside the block: a Ctrl-C that lands as the call returns must not leave the
        # collector off for the rest of the process.
        gc.disable()
        yield
    finally:
        gc.enable()


# While a run's settings are written: the records already made of the settings objects
# whose record depends on nothing but their own settings (a genome's, which the run's
# frame reads before the run writes it), by id, each with its object.
_WRITTEN: contextvars.ContextVar[dict[int, tuple[Any, dict[str, Any]]] | None] = \
    contextvars.ContextVar("_WRITTEN", default=None)


def _record(settings: Settings) -> dict[str, Any]:
    """`settings.to_dict()`, made once while a run's settings are written."""
    kept = _WRITTEN.get()
    if kept is None or not settings._frameless or _saved_for(settings) is not None:
        return settings.to_dict()
    found = kept.get(id(settings))
    if found is None or found[0] is not settings:
        found = kept[id(settings)] = (settings, settings.to_dict())
    return dict(found[1])


# True while a run's settings are written for the module, which reads a Space as its genome
# (a bv.Run's own JSON holds the space itself).
_FOR_THE_MODULE: contextvars.ContextVar[bool] = contextvars.ContextVar("_FOR_THE_MODULE",
                                                                       default=False)


def for_the_module() -> bool:
    """Whether the settings being written are those the module reads."""
    return _FOR_THE_MODULE.get()


# ---- what the defaults depend on ------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class _Frame:
    """What the package's defaults depend on: the genome's kind ("real", ...), its
    number of genes (None for trees and networks), the number of objectives and the
    stop's evaluation budget (None when the stop names none); on islands, the budget is
    each island's share of the run's `whole`."""

    kind: str | None
    genes: int | None
    objectives: int | None
    evaluations: int | None = None
    # The genome's record, against which given genomes are checked.
    genome: Mapping[str, Any] | None = dataclasses.field(default=None, compare=False)
    islands: int = 1
    whole: int | None = None
    # A Space's genes that count only under a choice (Space.conditions).
    conditions: tuple[tuple[int, int, int, int], ...] = ()
    # Whether the genome is a Space, whose genomes are its parameters encoded
    # (`space.encode(params)`).
    space: bool = dataclasses.field(default=False, compare=False)
    # A Space's genes of whole numbers (Space.whole_genes).
    whole_genes: tuple[int, ...] = ()
    # A Space's genes of options (Space.option_genes).
    option_genes: tuple[int, ...] = ()


_FRAME: contextvars.ContextVar[_Frame | None] = contextvars.ContextVar("_FRAME", default=None)
# While an Islands record is written: its islands.
_ISLANDS: contextvars.ContextVar[Sequence[Any]] = contextvars.ContextVar("_ISLANDS", default=())


def _genome_kind(genome: Any) -> tuple[str | None, int | None, Mapping[str, Any] | None]:
    if isinstance(genome, Settings):
        genome = _record(genome)
    elif hasattr(genome, "_json"):
        genome = json.loads(genome._json())
    if not isinstance(genome, Mapping):
        return None, None, None
    kind = genome.get("type")
    size = genome.get("length", genome.get("bounds"))
    genes = size if isinstance(size, int) else len(size) if isinstance(size, Sequence) else None
    return (kind if isinstance(kind, str) else None), genes, genome


# While a resumed run's settings are written: the saved record of the object being
# written (a dict of JSON values), from which the settings its user left out are taken.
_SAVED: contextvars.ContextVar[Any] = contextvars.ContextVar("_SAVED", default=None)


def _saved_for(settings: Settings) -> Mapping[str, Any] | None:
    """The saved record of `settings` while a resumed run is written, or None."""
    saved = _SAVED.get()
    if not isinstance(saved, Mapping) or saved.get("type") != settings._type:
        return None
    if settings._type is None:
        # A record without a tag is known by its keys (De's controls are).
        keys = {settings._keys.get(f.name, f.name) for f in _fields(type(settings))}
        if not keys.issuperset(saved):
            return None
    return saved


# While a resumed record's settings are written: the class that holds them, by whose
# name the module takes some defaults (Variation's).
_HOLDER: contextvars.ContextVar[str | None] = contextvars.ContextVar("_HOLDER", default=None)
_UNKNOWN = object()


def _left_out_as(settings: Settings, f: dataclasses.Field[Any], rest: Mapping[str, Any]) -> Any:
    """What the module takes for the setting `f` of `settings` where the record `rest` (the
    record written without it) leaves it out, as JSON; `_UNKNOWN` where the package can't
    say: the package writes a value of its own there, or a rule decides it from what it
    can't see."""
    if (value := _module_default(f, _HOLDER.get())) is not _UNKNOWN \
            or "by_algorithm" in f.metadata:
        return value
    written = settings._defaults.get(f.name)
    rule = f.metadata.get("library_rule")
    if isinstance(written, _Fixed) or (written is not None and not isinstance(written, _Rule)) \
            or (written is None and rule is None):
        return _UNKNOWN
    try:
        # The rules read the record as written: the saved run's settings where left out.
        made = type(settings).from_dict(rest)
        frame = _FRAME.get()
        value = None
        if written is not None:
            if written(made, frame) is not None:
                return _UNKNOWN  # the package would write one: the module's is unknown
            value = written.taken(made, frame)
        if value is None and rule is not None:
            value = rule.taken(made, frame)
    except (TypeError, ValueError, KeyError, AttributeError):
        return _UNKNOWN
    return _UNKNOWN if value is None else _plain(value)


def _module_default(f: dataclasses.Field[Any], holder: str | None) -> Any:
    """The one value the module takes for the setting `f` left out, as JSON, in a record
    held by the class named `holder`; `_UNKNOWN` where none is declared."""
    if "library" in f.metadata:
        return _plain(f.metadata["library"])
    value = f.metadata.get("by_algorithm", {}).get(holder)
    return _UNKNOWN if value is None else _plain(value)


def _as_saved(given: Any, saved: Any, holder: str | None = None, floats: bool = False,
              hint: Any = None) -> Any:
    """A record given as JSON values (a dict, not settings objects), written as the saved
    record where the two are one run: numbers written another way (1 for 1.0), and a
    setting the module takes where it is left out given on one side and left out on the
    other. Anything else stays as given, for the module to compare. A whole float for a
    saved int counts only where the setting takes floats (`floats`): where it takes whole
    numbers the module refuses the float, as in a fresh run."""
    if (floats or not _float_for_int(given, saved)) and _same_numbers(given, saved):
        return saved
    if isinstance(given, list) and isinstance(saved, list) and len(given) == len(saved):
        return [_as_saved(g, s, holder, floats, hint) for g, s in zip(given, saved)]
    if not isinstance(given, dict) or not isinstance(saved, dict):
        return given
    found = None
    if given.get("type") == saved.get("type"):
        found = _record_class(given, hint if _concrete(hint) else _written_classes())
    fields = {} if found is None else {found._keys.get(f.name, f.name): f
                                       for f in _fields(found)}
    inner = None if found is None else found.__name__
    out = {}
    for key, value in given.items():
        if key in saved:
            within = None if found is None or key not in fields else \
                _hints(found)[fields[key].name]
            out[key] = _as_saved(value, saved[key], inner, _takes_floats(within), within)
        elif key not in fields or not _same_numbers(
                value, _module_default(fields[key], holder)):
            out[key] = value
    for key, value in saved.items():
        if key not in given and key in fields \
                and _same_numbers(value, _module_default(fields[key], holder)):
            out[key] = value
    return out


def _written_classes() -> Any:
    """Every settings class that writes a record, as one type hint."""
    if not _WRITERS:
        todo = list(Settings.__subclasses__())
        while todo:
            c = todo.pop(0)
            todo.extend(c.__subclasses__())
            if dataclasses.is_dataclass(c) and c not in _WRITERS:
                _WRITERS.append(c)
    return Union[tuple(_WRITERS)]  # noqa: UP007


_WRITERS: list[type[Settings]] = []


def _takes_floats(hint: Any) -> bool:
    """Whether a setting of this type hint holds floats anywhere."""
    return hint is float or any(_takes_floats(a) for a in typing.get_args(hint))


def _float_for_int(given: Any, saved: Any) -> bool:
    """Whether `given` holds a float where `saved` holds an int."""
    if isinstance(given, list) and isinstance(saved, list):
        if set(map(type, given)) == {list} and float not in set(map(
                type, itertools.chain.from_iterable(given))):
            return False  # rows without a float (a long genome's bounds), in a pass
        return any(map(_float_for_int, given, saved))
    if isinstance(given, dict) and isinstance(saved, dict):
        return any(_float_for_int(v, saved[k]) for k, v in given.items() if k in saved)
    return type(given) is float and type(saved) is int


def _same_numbers(given: Any, saved: Any) -> bool:
    """Whether two JSON values are the same but for how their numbers are written: a
    float and an int of the same value (two ints only when equal)."""
    if isinstance(given, list) and isinstance(saved, list):
        if (rows := _same_number_rows(given, saved)) is not None:
            return rows
        return len(given) == len(saved) and all(map(_same_numbers, given, saved))
    if isinstance(given, dict) and isinstance(saved, dict):
        return given.keys() == saved.keys() and all(_same_numbers(given[k], saved[k])
                                                    for k in given)
    numbers = (int, float)
    if type(given) in numbers and type(saved) in numbers:
        if type(given) is int and type(saved) is int:
            return given == saved
        return float(given) == float(saved)
    return type(given) is type(saved) and given == saved


def _same_number_rows(given: list[Any], saved: list[Any]) -> bool | None:
    """`_same_numbers` of two long lists of lists of numbers (a bounds record), in a few
    passes over the whole lists; None where either holds anything else."""
    if type(given) is not list or type(saved) is not list or len(given) != len(saved) \
            or len(given) < _LONG or set(map(type, given)) != {list} \
            or set(map(type, saved)) != {list}:
        return None
    if list(map(len, given)) != list(map(len, saved)):
        return False
    ours, theirs = (list(itertools.chain.from_iterable(rows)) for rows in (given, saved))
    kinds = set(map(type, ours)) | set(map(type, theirs))
    if kinds == {int}:
        return ours == theirs
    if not kinds <= {int, float}:
        return None
    # An int is compared with a float exactly as a float of it while within 2^53.
    if int in kinds and max(abs(v) for v in itertools.chain(ours, theirs)
                            if type(v) is int) > 2 ** 53:
        return None
    return bool((np.array(ours, dtype=np.float64) == np.array(theirs, dtype=np.float64)).all())


def _plain_saved(value: Any, where: str, saved: Any) -> Any:
    """`_plain` of a setting given, with the saved value at its place as the saved
    record of the settings objects it holds (itself, the items of a list, the values of
    a dict such as a run's settings dict)."""
    if isinstance(value, (list, tuple)) and isinstance(saved, list) \
            and len(value) == len(saved) and any(isinstance(v, Settings) for v in value):
        return [_plain_saved(v, f"{where}[{i}]", s)
                for i, (v, s) in enumerate(zip(value, saved))]
    if isinstance(value, Mapping) and isinstance(saved, Mapping) \
            and any(isinstance(v, Settings) for v in value.values()):
        return {str(k): _plain_saved(v, f"{where}.{k}" if where else str(k), saved.get(str(k)))
                for k, v in value.items()}
    token = _SAVED.set(saved if isinstance(value, Settings) else None)
    try:
        plain = _plain(value, where)
    finally:
        _SAVED.reset(token)
    if isinstance(value, Mapping) and isinstance(saved, Mapping):
        # A record given as JSON values: the saved one where it is the same run.
        return _as_saved(plain, saved, _HOLDER.get())
    return plain


@contextlib.contextmanager
def writing_for(genome: Any, objectives: Sequence[str] | str | None,
                stop: Any = None) -> Iterator[None]:
    """Within the block, the package's defaults are those of this genome, these
    objectives and this stop (`run` and `Run` write their settings so)."""
    kind, genes, record = _genome_kind(genome)
    count = None if objectives is None else 1 if isinstance(objectives, str) else len(objectives)
    budget = stop.get("evaluations") if isinstance(stop, Mapping) else getattr(
        stop, "evaluations", None)
    budget = budget if isinstance(budget, int) and not isinstance(budget, bool) else None
    conditions = getattr(genome, "conditions", None)
    conditions = tuple(conditions()) if callable(conditions) else ()
    whole_genes = getattr(genome, "whole_genes", None)
    whole_genes = tuple(whole_genes()) if callable(whole_genes) else ()
    option_genes = getattr(genome, "option_genes", None)
    option_genes = tuple(option_genes()) if callable(option_genes) else ()
    from ..space import Space
    space = isinstance(genome, Space)
    token = _FRAME.set(_Frame(kind, genes, count, budget, record, conditions=conditions,
                              whole_genes=whole_genes, option_genes=option_genes,
                              space=space))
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
        name = hint.__name__
        return f"{'an' if name[:1] in 'AEIOU' else 'a'} {name}"
    return str(hint)



def _too_deep(value: Any, where: str) -> tuple[type[Exception], str] | None:
    """The refusal of a value nested deeper than the module reads (or holding itself),
    found with an explicit stack before any check recurses into it, named by its path
    from `where` as the writer names it."""
    if not isinstance(value, (list, tuple, Mapping)):
        return None
    # Each entry's path is a chain of (parent, step), spelt out only for a refusal: a
    # key's step as its text, a position's as its int (a bounds list of a million genes
    # is walked without a text per gene).
    containers = (list, tuple, Mapping)
    stack: list[tuple[Any, int, Any]] = [(value, 1, None)]
    while stack:
        item, depth, chain = stack.pop()
        if depth > _DEEPEST:
            steps = []
            while chain is not None:
                chain, step = chain
                steps.append(f"[{step}]" if type(step) is int else step)
            path = where + "".join(reversed(steps))
            named = path if len(path) <= 200 else path[:200] + "\u2026"
            return ValueError, (f"{named}: nests more than {_DEEPEST} levels deep (a dict or "
                                "list that holds itself?)")
        if isinstance(item, Mapping):
            stack.extend((v, depth + 1, (chain, f".{k}")) for k, v in item.items()
                         if isinstance(v, containers))
        else:
            # A flat list or tuple (a gene's bounds) within the depth nests no deeper.
            flat_fits = depth < _DEEPEST
            if len(item) >= _LONG:
                kinds = set(map(type, item))
                if kinds <= _LEAVES or flat_fits and kinds <= _ROWS and set(
                        map(type, itertools.chain.from_iterable(item))) <= _LEAVES:
                    continue  # nothing in it to walk
            for i, v in enumerate(item):
                kind = type(v)
                if kind in _LEAVES or (flat_fits and (kind is tuple or kind is list)
                                       and all(type(w) in _LEAVES for w in v)):
                    continue
                if isinstance(v, containers):
                    stack.append((v, depth + 1, (chain, i)))
    return None


def _call_example(value: Any) -> str:
    """How the call of a bound method passed uncalled reads: `a.tolist()`."""
    owner = getattr(value, "__self__", None)
    name = getattr(value, "__name__", None)
    if owner is not None and name and not isinstance(owner, types.ModuleType):
        return f"{'a' if isinstance(owner, np.ndarray) else 'x'}.{name}()"
    return "f()" if name is None else f"{name}()"


def _cut_echo(reason: str) -> str:
    """The reason with an echoed value cut at about 200 characters, as the module's
    messages cut theirs."""
    keep = 200
    at = reason.rfind("got ")
    head, tail = (reason[:at + 4], reason[at + 4:]) if at >= 0 else ("", reason)
    if len(tail) <= keep:
        return reason
    return head + tail[:keep] + "\u2026"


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


def _too_long(value: np.ndarray) -> tuple[type[Exception], str] | None:
    """An array longer along one of its axes than any run takes (more genes, genomes or
    directions than 2^24), judged by its shape alone: a broadcast view of that many values
    would be allocated whole by a check of its values, or for nothing."""
    for axis, n in enumerate(value.shape):
        if n > _SIZE_LIMIT:
            what = "values" if value.ndim == 1 else "rows" if axis == 0 else "values a row"
            return ValueError, f"must have at most {_SIZE_LIMIT} ({_SIZE_SHOWN}) {what}, got {n}"
    return None


def _foreign(kind: type) -> bool:
    """Whether values of `kind` are another library's arrays, as `foreign_array` reads."""
    return kind not in _LEAVES and kind not in _ROWS and not issubclass(
        kind, (np.ndarray, np.generic, Mapping, str, bytes)) and (
        kind is memoryview or hasattr(kind, "__array__") or hasattr(kind, "__dlpack__")) \
        and not hasattr(kind, "to_numpy")


def _items_read(value: Any) -> Any:
    """A list of rows with another library's arrays among its items or its rows' items
    (JAX's rows, or its 0-d arrays as numbers), those read as NumPy's; None where it holds
    none. Judged by the items' types, a pass at C speed over a long list."""
    if type(value) not in _ROWS:
        return None
    rows = [v for v in value if type(v) in _ROWS]
    kinds = set(map(type, value)) | set(map(type, itertools.chain.from_iterable(rows)))
    if not any(_foreign(kind) for kind in kinds):
        return None

    def read(v: Any) -> Any:
        if type(v) in _ROWS:
            return type(v)(read(w) for w in v)
        if _foreign(type(v)) and (array := foreign_array(v)) is not None:
            return array[()] if array.ndim == 0 else array
        return v
    return type(value)(read(v) for v in value)


def _takes_arrays(hint: Any) -> bool:
    return hint is np.ndarray or np.ndarray in typing.get_args(hint)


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
                and (long := _too_long(value)) is not None:
            return long  # not read again row by row as a list
        if isinstance(value, np.ndarray) and np.ndarray in args \
                and _problem(value, np.ndarray) is None:
            # A vector's array has one dimension and a matrix's two, as their lists nest.
            wanted = 1 if Sequence[float] in args else 2 if Sequence[Sequence[float]] in args \
                else value.ndim
            if value.ndim == wanted:
                return None
            what = "a list of numbers" if wanted == 1 else "rows of numbers"
            return TypeError, f"must be {what}, got an array of shape {value.shape}"
        found = []
        for a in args:
            if (f := _problem(value, a)) is None:
                return None
            found.append(f)
        wrong_value = [f for f in found if f is not None and f[0] is ValueError]
        if wrong_value:
            return wrong_value[0]
        if isinstance(value, (list, tuple)) and Sequence[float] in args \
                and any(isinstance(v, (list, tuple, np.ndarray)) for v in value):
            # "must be a list, got list" would not say which list.
            return TypeError, f"must be a list of numbers, got a {type(value).__name__} of lists"
        if isinstance(value, (list, tuple)) and Sequence[Sequence[float]] in args:
            # The row that is no genome, rather than "must be a list, got list".
            for r, row in enumerate(value):
                if (f := _problem(row, Sequence[float])) is not None:
                    return f[0], f"row {r}: {f[1]}"
        if isinstance(value, (list, tuple)) and Sequence[int] in args:
            # The item that is no whole number, rather than "must be a list, got list".
            return found[args.index(Sequence[int])]
        if isinstance(value, (list, tuple)) and Sequence[float] in args:
            # The item that is no number, rather than "must be a list, got list".
            return found[args.index(Sequence[float])]
        if isinstance(value, np.ndarray) and np.ndarray in args:
            # An array of what is no number (bools, complex), rather than "must be a list,
            # got ndarray": an array of numbers would do.
            return found[args.index(np.ndarray)]
        shaped = [f for a, f in zip(args, found)
                  if typing.get_origin(a) in (tuple, Sequence, list)]
        if isinstance(value, (list, tuple)) and len(shaped) == 1:
            # The item that is wrong (a bool, a float where a whole number goes), rather
            # than "must be a pair, got tuple" or "must be a list, got list".
            return shaped[0]
        return TypeError, (f"must be {_kind_name(hint)}, got {type(value).__name__}"
                           + (whole_float_note(value) if int in args else ""))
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
            return TypeError, f"must be a whole number, got {value!r}" + whole_float_note(value)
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
        if (long := _too_long(value)) is not None:
            return long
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


# scipy's, scikit-learn's and PyGAD's names for a seed, which scipy's and scikit-learn's
# also take as a generator.
_SEED_PEER = ("the seed is seed=, a whole number from 0 to 2^64 - 1; where rng= or "
              "random_state= takes a NumPy generator, draw a seed from yours here: "
              "seed=int(rng.integers(2**63))")
_SEED_PEERS = dict.fromkeys(("rng", "random_state", "random_seed"), _SEED_PEER)


# The other libraries' names of a population's size, where a class has one (a class's own
# `_peer_names` say more where a peer's name means otherwise, as scipy's popsize for De).
_SIZE_PEERS = dict.fromkeys(("popsize", "pop_size", "sol_per_pop", "n_pop", "npop"),
                            "the number of genomes is population_size=")


# The same names on a class whose size is some other field, or that has none (`where`).
_UNSIZED_NAMES = (*_SIZE_PEERS, "size_pop", "population_size", "lambda_", "mu")


def _unsized_peers(where: str) -> dict[str, str]:
    return dict.fromkeys(_UNSIZED_NAMES, where)


def _sized(cls: type) -> bool:
    return any(f.name == "population_size" for f in _fields(cls))


# The other libraries' names of a run's budget, senses and function, given to an algorithm's
# settings, where the class has no setting of that name: they are the run's.
_STOP_PEERS = {
    **dict.fromkeys(("generations", "n_gen", "ngen", "maxiter", "max_iter", "max_gen",
                     "iterations", "num_generations", "n_generations", "iters"),
                    "the number of generations is the stop's, "
                    "bv.run(stop=bv.Stop(generations=...))"),
    **dict.fromkeys(("evaluations", "max_evals", "maxfev", "maxfun", "n_evals", "n_eval",
                     "budget", "n_trials"),
                    "the number of fitness calls is the stop's, "
                    "bv.run(stop=bv.Stop(evaluations=...))"),
    **dict.fromkeys(("maximize", "minimize", "direction", "directions", "weights"),
                    "the senses are the run's, bv.run(objectives=\"maximize\") or one per "
                    "objective, \"minimize\" by default"),
    **dict.fromkeys(("fitness", "objective", "fun", "func"),
                    "the function scored is the run's, bv.run(fitness=...)"),
    # nevergrad's parametrization and pyswarms' dimensions, which every optimiser of theirs
    # takes: here the genome is the run's.
    "parametrization": "nevergrad's parametrization is the run's genome: an array of n "
                       "values is bv.run(genome=bv.Real(bounds=[(low, high)] * n)), named "
                       "parameters a bv.Space({...})",
    **dict.fromkeys(("dimension", "dimensions"),
                    "the number of genes is the run's genome's, bv.run(genome=bv.Real("
                    "bounds=[(low, high)] * n))"),
    # pycma's verb_disp and verbose options, pyswarms' optimize(verbose=...).
    **dict.fromkeys(("verbose", "verb_disp", "disp"),
                    "the report of every generation is the run's, bv.run(verbose=True) (a "
                    "number k: every k generations)"),
    # scipy's workers, joblib's n_jobs, nevergrad's num_workers.
    **dict.fromkeys(("workers", "n_jobs", "num_workers", "n_workers", "n_processes"),
                    "the fitness calls are shared by bv.run(parallel=True) on threads or "
                    "bv.processes(fitness, workers=k)"),
}


# pymoo's and others' names of a problem's number of variables.
_VARIABLE_COUNTS = ("n", "n_var", "n_vars", "nvars", "n_dim", "dim", "ndim", "dimension",
                    "num_variables", "n_variables")


def _counts(fields: set[str], name: str = "") -> dict[str, str]:
    """pymoo's and others' names of a problem's sizes, told the problem's own field."""
    out: dict[str, str] = {}
    for field in ("dimensions", "variables"):
        if field in fields:
            out |= dict.fromkeys(_VARIABLE_COUNTS, f"the number of variables is {field}=")
    if {"distance", "position"} <= fields:
        # WFG's genes are counted in two parts, as pymoo's k and l.
        out |= dict.fromkeys(_VARIABLE_COUNTS,
                             "the genes are position= position genes (pymoo's k) and then "
                             "distance= distance genes (pymoo's l): for pymoo's n_var and "
                             "k, position=k and distance=n_var − k")
        out["k"] = "pymoo's k, the number of position genes, is position="
        out["l"] = "pymoo's l, the number of distance genes, is distance="
    if name.startswith("Zdt") and "variables" in fields:
        out["param"] = "pygmo's zdt param, the number of variables, is variables="
    if "Dtlz" in name and "variables" in fields and name not in ("Dtlz8", "Dtlz9"):
        # pymoo's DTLZ takes k, its distance genes, for n_var = n_obj + k − 1.
        out["k"] = ("pymoo's k, the number of distance genes, is variables= less the "
                    "objectives − 1 position genes: variables=objectives + k − 1")
    if "objectives" in fields:
        # (pygmo's dtlz takes fdim.)
        out |= dict.fromkeys(("n_obj", "n_objectives", "num_objectives", "M", "m", "fdim"),
                             "the number of objectives is objectives=")
    return out


def _by_keyword(cls: type) -> str:
    """How a settings class is made, by keyword, for the message that refuses values given
    by position: its first settings named."""
    names = [f.name for f in _fields(cls) if f.init][:3] if dataclasses.is_dataclass(cls) else []
    module = cls.__module__.removeprefix("brenvald").removeprefix(".settings")
    written = f"bv{module}.{cls.__name__}"  # bv.Ga, bv.problems.Sphere, bv.gp.Gp
    example = f"{written}({names[0]}=...)" if names else f"{written}()"
    listed = f" ({', '.join(names)}, ...: help({written}) lists them)" if names else ""
    return f"its settings are given by name{listed}, as {example}"


def seed_on(where: str, algorithm: Any) -> str:
    """A hint that shows the run's seed on bv.Ga, shown on the algorithm given instead
    where that one takes a seed."""
    if "seed" not in getattr(type(algorithm), "__dataclass_fields__", {}):
        return where
    return where.replace("algorithm=bv.Ga(seed=1)",
                         f"algorithm=bv.{type(algorithm).__name__}(seed=1)")


def _knowing_peer_names(init: Callable[..., None], cls: type) -> Callable[..., None]:
    """The class's __init__, which says where a peer library's name for a setting goes
    (`cls._peer_names`: name to where, and a seed's names where the class takes one)
    before refusing it as any unknown keyword, and that a keyword-only class's settings
    go by name."""
    fields = {f.name for f in _fields(cls)} if dataclasses.is_dataclass(cls) else set()
    seeded = "seed" in fields
    sized = dataclasses.is_dataclass(cls) and _sized(cls)
    budgeted = getattr(cls, "_stop_peers", False)
    counted = {k: v for k, v in _counts(fields, cls.__name__).items() if k not in fields} \
        if getattr(cls, "_count_peers", False) else {}
    peers: dict[str, str] = {**(_SEED_PEERS if seeded else {}),
                             **(_SIZE_PEERS if sized else {}),
                             **({k: v for k, v in _STOP_PEERS.items() if k not in fields}
                                if budgeted else {}),
                             **counted,
                             **cls.__dict__.get("_peer_names", {})}
    # (A class of its own __init__ that takes values by position is left to it.)
    keyword_only = not any(
        p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD, p.VAR_POSITIONAL)
        for p in list(inspect.signature(init).parameters.values())[1:])

    setattr(cls, "_peers_told", peers)
    taken = list(inspect.signature(init).parameters.values())[1:]
    # The names a slip of the keys is matched against; none where it takes any keyword.
    names = None if any(p.kind is p.VAR_KEYWORD for p in taken) else \
        [p.name for p in taken
         if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY) and not p.name.startswith("_")]

    @functools.wraps(init)
    def made(self: Any, *args: Any, **kwargs: Any) -> None:
        if args and keyword_only:
            raise TypeError(f"{cls.__name__}() takes no values by position, got "
                            f"{len(args)} ({', '.join(_brief(a) for a in args[:3])}"
                            f"{', ...' if len(args) > 3 else ''}): {_by_keyword(cls)}")
        for name in kwargs:
            if name in peers:
                raise TypeError(f"{cls.__name__}.__init__() got an unexpected keyword "
                                f"argument {name!r}: "
                                f"{seed_on(peers[name], kwargs.get('algorithm'))}")
            if names is not None and name not in names \
                    and (meant := difflib.get_close_matches(name, names, n=1)):
                raise TypeError(f"{cls.__name__}.__init__() got an unexpected keyword "
                                f"argument {name!r}. Did you mean {meant[0]!r}?")
        init(self, *args, **kwargs)
    return made


def _hints(cls: type) -> dict[str, Any]:
    if cls not in _HINTS:
        _HINTS[cls] = typing.get_type_hints(cls)
    return _HINTS[cls]


_FIELDS: dict[type, tuple[dataclasses.Field[Any], ...]] = {}


_FIELD_NAMES: dict[type, frozenset[str]] = {}


def _field_names(cls: type) -> frozenset[str]:
    if cls not in _FIELD_NAMES:
        _FIELD_NAMES[cls] = frozenset(f.name for f in dataclasses.fields(cls))
    return _FIELD_NAMES[cls]


def _fields(cls: type) -> tuple[dataclasses.Field[Any], ...]:
    """A settings class's fields, looked up once: every object checks them each time it
    is written."""
    if cls not in _FIELDS:
        _FIELDS[cls] = dataclasses.fields(cls)
    return _FIELDS[cls]


# ---- the base ---------------------------------------------------------------------------


Default = Callable[[Any, "_Frame | None"], Any]


class _Fixed:
    """A default of the package that depends on nothing: written into the JSON, and
    shown in the help."""

    def __init__(self, value: Any) -> None:
        self.value = value

    def __call__(self, settings: Any, frame: _Frame | None) -> Any:
        return self.value


def _fixed(value: Any) -> Default:
    return _Fixed(value)


def _library(value: Any, note: str = "") -> Any:
    """A setting left out of the JSON while it is None, so that the module's builder
    takes its own default, `value`: the help shows it (and `note`, where the number is
    the outcome of a formula), and a test holds it to the module's."""
    return dataclasses.field(default=None, metadata={"library": value, "note": note})


class _Rule:
    """A default that a rule decides (by gene count, by another setting): `text` says it in
    the help, after "Default: ", and `taken(settings, frame)` is what the setting then is in
    a run, or None where the rule does not apply. The one place the rule is written: in
    `_defaults` the package writes its value (`written`, by default the same); as
    `_library_rule` the module applies its own. A test holds `taken` to what the module
    takes."""

    def __init__(self, text: str, written: Default, taken: Default | None = None) -> None:
        self.text = text
        self.written = written
        self.taken = taken or written

    def __call__(self, settings: Any, frame: _Frame | None) -> Any:
        return self.written(settings, frame)


def _rule(text: str, written: Default, taken: Default | None = None) -> Default:
    """A default of the package decided by a rule: written into the JSON, said by `text`.
    `taken` gives the value where the package leaves the setting to the module's own."""
    return _Rule(text, written, taken)


def _library_rule(text: str, value: Default) -> Any:
    """A setting left out of the JSON while it is None, so that the module's builder applies
    its rule, which `text` says and `value` computes for the test that holds them together."""
    return dataclasses.field(default=None, metadata={"library_rule": _Rule(text, value)})


def _library_by_algorithm(table: Mapping[str, Any]) -> Any:
    """A setting left out of the JSON while it is None, whose default the module takes by
    the algorithm that holds the record: `table` by class name, None where the algorithm
    takes no such setting. The help is made from it, and a test holds it to the module's."""
    return dataclasses.field(default=None, metadata={"by_algorithm": dict(table)})


def _by_algorithm_text(table: Mapping[str, Any]) -> str:
    """A default by algorithm as the help writes it: "0.9 (Nsga2, Spea2), 1.0 (Moead)"."""
    groups: dict[str, list[str]] = {}
    for name, value in table.items():
        if value is not None:
            groups.setdefault(_shown_default(value), []).append(name)
    shown = ", ".join(f"{value} ({', '.join(names)})" for value, names in groups.items())
    none = [name for name, value in table.items() if value is None]
    return shown + "".join(f"; {name} takes none" for name in none)


def _rules_of(cls: type[Settings], name: str) -> list[_Rule]:
    """The rules that decide a setting left out: the package's, then the module's."""
    found = [f.metadata["library_rule"] for f in _fields(cls)
             if f.name == name and "library_rule" in f.metadata]
    written = cls._defaults.get(name)
    return ([written] if isinstance(written, _Rule) else []) + found


def _taken(settings: Settings, name: str, frame: _Frame | None) -> Any:
    """What a setting is in a run: as given, else the package's default, else the module's
    (None when the module's rule is not written here)."""
    value = getattr(settings, name)
    if value is None and name in settings._defaults:
        value = settings._defaults[name](settings, frame)
    if value is None:
        for f in _fields(type(settings)):
            if f.name == name:
                value = f.metadata.get("library")
                if value is None and "library_rule" in f.metadata:
                    value = f.metadata["library_rule"].taken(settings, frame)
    return value


_NO_DEFAULT = object()


def _default_of(cls: type[Settings], f: dataclasses.Field[Any]) -> Any:
    """The one value a setting takes when left out, whoever writes it, or `_NO_DEFAULT`
    when it has none or a rule decides it."""
    if "library" in f.metadata:
        return f.metadata["library"]
    written = cls._defaults.get(f.name)
    return written.value if isinstance(written, _Fixed) else _NO_DEFAULT


def _shown_default(value: Any) -> str:
    """A default as the help writes it: strings quoted, exponents without a leading 0."""
    if isinstance(value, str):
        return f'"{value}"'
    if isinstance(value, tuple):
        return "(" + ", ".join(_shown_default(v) for v in value) + ")"
    return repr(value).replace("e-0", "e-").replace("e+0", "e+")


def _size_rule(cls: type[Settings], most: str) -> str:
    """The population sizes an algorithm takes, up to `most` (the largest as shown)."""
    least, even = getattr(cls, "_population", (2, False))
    return f"{'an even number from ' if even else ''}{least} to {most}"


def _filled(cls: type[Settings], raw: Mapping[str, str]) -> dict[str, str]:
    """Each setting's meaning, with its range and default taken from where they are
    declared: "{range}" stands for the population sizes, and a default the class
    declares ends the text."""
    out = dict(raw)
    for f in dataclasses.fields(cls):  # type: ignore[arg-type]
        text = out.get(f.name, "").replace("{range}", _size_rule(cls, _SIZE_SHOWN))
        value = _default_of(cls, f)
        if value is not _NO_DEFAULT:
            note = f.metadata.get("note")
            text = f"{text} Default: {_shown_default(value)}{f' ({note})' if note else ''}."
            text = text.strip()
        if "by_algorithm" in f.metadata:
            text = f"{text} Default: {_by_algorithm_text(f.metadata['by_algorithm'])}."
        rules = _rules_of(cls, f.name)
        if rules:
            text = f"{text} Default: " + " ".join(f"{r.text}." for r in rules)
        if text:
            out[f.name] = text
    return out


def _document(cls: type[Settings]) -> str:
    """The class's help: its own summary, then every setting with its meaning,
    unit and default."""
    # Dedented as help() shows it: before 3.13 a summary of several lines keeps the
    # class body's indentation after its first line, which the lines below lack.
    summary = inspect.cleandoc(cls.__dict__.get("__doc__") or "")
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


# Over this many items a list or tuple is shown by its first and last three, as NumPy
# shows an array: a notebook that displays the settings of a genome of 10^5 genes gets
# a line, not a megabyte.
_LONG = 1000


def _brief(value: Any) -> str:
    """`repr(value)`, each list or tuple in it of more than `_LONG` items cut to its ends
    (genomes given as lists of rows included)."""
    if type(value) not in (list, tuple) or (
            len(value) <= _LONG and not any(type(v) in (list, tuple) for v in value)):
        return repr(value)
    parts = ([*map(_brief, value[:3]), "...", *map(_brief, value[-3:])] if len(value) > _LONG
             else list(map(_brief, value)))
    if type(value) is list:
        return "[" + ", ".join(parts) + "]"
    return "(" + ", ".join(parts) + ("," if len(parts) == 1 else "") + ")"


class _Annotation(str):
    """A setting's type as its class declares it, shown in a signature without quotes."""

    def __repr__(self) -> str:
        return str(self)


def _signature(cls: type[Settings]) -> inspect.Signature:
    """What a settings class is called with: its settings, by keyword, None meaning the
    default its help names (rather than the generated `__init__`'s)."""
    parameters = []
    for f in dataclasses.fields(cls):  # type: ignore[arg-type]
        default: Any = f.default
        if default is dataclasses.MISSING:
            default = inspect.Parameter.empty
        annotation = f.type if isinstance(f.type, str) else inspect.formatannotation(f.type)
        parameters.append(inspect.Parameter(f.name, inspect.Parameter.KEYWORD_ONLY,
                                            default=default,
                                            annotation=_Annotation(annotation)))
    return inspect.Signature(parameters)


class _SettingsType(type):
    """The settings classes' type: `dir()` of a class, and so `help()`, lists what a user
    calls on it; the settings themselves are in its help and signature, and the record's
    machinery (its tag, key names, texts and dataclass parts) stays out of view."""

    def __dir__(cls) -> list[str]:
        fields: set[str] = ({f.name for f in dataclasses.fields(cls)}
                            if dataclasses.is_dataclass(cls) else set())
        return sorted(n for n in super().__dir__() if not n.startswith("_") and n not in fields)


# A class passed where an object is wanted is named by its type in messages: "got type".
_SettingsType.__name__ = _SettingsType.__qualname__ = "type"


# Each class says, in class variables: `_type`, the record's tag ("type" in the JSON),
# none for untagged records; `_keys`, the Python names that differ from the JSON keys;
# `_doc`, what each setting means and what is used when it is left out; `_defaults`,
# the package's own defaults, from the genome and objectives of the run being written.
@dataclass_transform(kw_only_default=True)
class Settings(metaclass=_SettingsType):
    """The base of every settings class: a record of the settings JSON, which `to_json()`
    writes. Made by keyword; each class's help lists its settings and their defaults."""

    _type: ClassVar[str | None] = None
    _keys: ClassVar[dict[str, str]] = {}
    _doc: ClassVar[dict[str, str]] = {}
    _defaults: ClassVar[dict[str, Default]] = {}
    # Whether the record depends on nothing but the settings (no default that follows the
    # run), so that a run's writing makes it once.
    _frameless: ClassVar[bool] = False
    _own_check: ClassVar[frozenset[str]] = frozenset()
    # Counts whose 0 is refused too: a negative one is told the least, not "0 or more".
    _from_one: ClassVar[frozenset[str]] = frozenset()
    # A note on a refused value by another library's form of it (a pair where one number
    # goes, a share where a count does): setting to a function of the value, or None.
    _peer_values: ClassVar[dict[str, Callable[[Any], str | None]]] = {}
    # What `from_dict` makes of a setting whose hint says too little (Run's genome).
    _record_hints: ClassVar[dict[str, Any]] = {}

    def __init_subclass__(cls, **kwargs: Any) -> None:
        super().__init_subclass__(**kwargs)
        # Compared by Settings.__eq__, which reads arrays by value.
        dataclasses.dataclass(kw_only=True, repr=False, eq=False)(cls)
        # Set by name: type checkers would read an assigned __init__ as Settings' own and
        # lose the one each class's fields give.
        setattr(cls, "__init__", _knowing_peer_names(cls.__init__, cls))
        if "_doc" in cls.__dict__:
            cls._doc = _filled(cls, cls.__dict__["_doc"])
        cls.__doc__ = _document(cls)
        setattr(cls, "__signature__", _signature(cls))

    def __setattr__(self, name: str, value: Any) -> None:
        # A setting misnamed on an object made (algorithm.popsize = 50) would be kept
        # beside the settings, read by nothing.
        if not name.startswith("_") and name not in _field_names(type(self)) \
                and not hasattr(type(self), name):
            cls = type(self)
            where = cls.__dict__.get("_peers_told", {}).get(name)
            meant = difflib.get_close_matches(name, sorted(_field_names(cls)), n=1)
            raise AttributeError(
                f"{cls.__name__} has no setting {name!r}"
                + (f": {where}" if where else f"; did you mean {meant[0]!r}?" if meant
                   else f": its settings are {', '.join(sorted(_field_names(cls)))}"),
                name=name, obj=self)
        super().__setattr__(name, value)

    def __post_init__(self) -> None:
        self._refuse_what_is_wrong()

    def __eq__(self, other: object) -> bool:
        # As a dataclass compares, field by field, but an array (bounds, a start, weights)
        # by its values, where a tuple of fields holding one can't be told true or false.
        if other.__class__ is not self.__class__:
            return NotImplemented
        return all(same_value(getattr(self, f.name), getattr(other, f.name))
                   for f in _fields(type(self)) if f.compare)

    # Settings can be changed, so they are no dict keys (as a dataclass's).
    __hash__ = None  # type: ignore[assignment]

    def _refuse_what_is_wrong(self) -> None:
        """Raises for the first setting that is wrong, naming the class and field: made
        so, or changed so afterwards."""
        hints = _hints(type(self))
        for f in _fields(type(self)):
            value = getattr(self, f.name)
            if value is None:
                continue
            if _takes_arrays(hints[f.name]) and ((read := foreign_array(value)) is not None
                                                 or (read := _items_read(value)) is not None):
                # JAX's or another library's array, or a list of them: read as NumPy's.
                setattr(self, f.name, read)
                value = read
            if isinstance(value, np.ndarray) and value.ndim == 0 and _takes_arrays(hints[f.name]) \
                    and float not in typing.get_args(hints[f.name]):
                # Its items would be looked at as a list's, and a 0-d array has none.
                raise TypeError(f"{type(self).__name__}.{f.name}: must be a list, got an array "
                                "of shape ()")
            deep = _too_deep(value, f"{type(self).__name__}.{f.name}")
            if deep is not None:
                raise deep[0](deep[1])
            if isinstance(value, np.ndarray) and f.name not in self._own_check \
                    and (long := _too_long(value)) is not None:
                raise long[0](f"{type(self).__name__}.{f.name}: {long[1]}")
            if f.name in _GIVEN_ONE + _GIVEN_MANY and not isinstance(value, np.ndarray) \
                    and callable(getattr(value, "to_numpy", None)):
                # A pandas frame or series: its values are what is meant, in the genes' order.
                order = "its columns" if f.name in _GIVEN_MANY else "its values"
                # A study's trials by name (optuna's trials_dataframe()) hold values,
                # which are no genes of a Space.
                named = ("[space.encode(p) for p in data.to_dict(\"records\")]"
                         if f.name in _GIVEN_MANY else "space.encode(data.to_dict())")
                raise TypeError(f"{type(self).__name__}.{f.name}: must be a list, got "
                                f"{type(value).__name__}: give {f.name}=data.to_numpy(), "
                                f"{order} in the genes' order; a bv.Space's parameters by "
                                f"name are its genes as {f.name}={named} (optuna's "
                                "trials_dataframe() names them params_NAME: take data."
                                "filter(like=\"params_\").rename(columns=lambda c: c[7:]))")
            if f.name in _GIVEN_MANY:
                if type(value).__name__ == "Population" and isinstance(value, Mapping) \
                        and "genomes" in value:
                    # pymoo's sampling takes a population whole; here its genomes go.
                    raise TypeError(f"{type(self).__name__}.{f.name}: must be a list, got a "
                                    f"Population: give its genomes, as in `{f.name}="
                                    "result.population.genomes`")
                first = value[0] if isinstance(value, (list, tuple)) and value else None
                for v in (value, first):
                    if type(v).__name__ in ("Population", "Individual") \
                            and type(v).__module__.startswith("pymoo."):
                        # pymoo's population is an array of its individuals: their genes go.
                        raise TypeError(f"{type(self).__name__}.{f.name}: pymoo's "
                                        "individuals are not genomes: give their genes, as "
                                        f"in `{f.name}=pop.get(\"X\")`")
                if type(value).__name__ == "Result" and isinstance(value, Mapping) \
                        and ("front_genomes" in value or "best_genome" in value):
                    # A run's result whole: its last population, its front or its best.
                    best = ("its front, result.front_genomes" if "front_genomes" in value
                            else "its best, [result.best_genome]")
                    raise TypeError(f"{type(self).__name__}.{f.name}: must be a list, got a "
                                    f"Result: give the population it ended with, `{f.name}="
                                    f"result.population.genomes`, or {best}")
                if (rows := _as_rows(value)) is not None:
                    raise ValueError(f"{type(self).__name__}.{f.name} takes rows: {rows}")
                rows_of_numbers = Sequence[Sequence[float]] in typing.get_args(hints[f.name])
                if not rows_of_numbers and (bad := _not_a_row(value)) is not None:
                    # DEAP reads a tree from its text where it's given; here its set does.
                    text = (f": {_BIT_TEXT}" if _bit_characters(bad[1]) else
                            ": a tree's text is read by its primitive set, "
                            "primitives.parse(text)" if isinstance(bad[1], str)
                            and type(self).__name__ in ("Ga", "Nsga2") else
                            ": an evaluator of a network computes its outputs; give the "
                            "network it was made from" if isinstance(bad[1], _EVALUATORS)
                            else "")
                    raise TypeError(f"{type(self).__name__}.{f.name}: row {bad[0]}: must be a "
                                    "genome (a list of values, a tree or a network), got "
                                    f"{type(bad[1]).__name__}{text}")
                if isinstance(value, np.ndarray) and rows_of_numbers and value.ndim == 2 \
                        and value.dtype.kind == "f" and not np.isfinite(value).all():
                    # As rows given as lists: the first row whose number is no gene.
                    r = int(np.flatnonzero(~np.isfinite(value).all(axis=1))[0])
                    bad_number = _problem(value[r], Vector)
                    if bad_number is not None and bad_number[0] is ValueError:
                        raise ValueError(f"{type(self).__name__}.{f.name}: row {r}: "
                                         f"{_cut_echo(bad_number[1])}")
                if isinstance(value, (list, tuple)) and rows_of_numbers:
                    for r, row in enumerate(value):
                        if isinstance(row, Mapping):
                            raise TypeError(f"{type(self).__name__}.{f.name}[{r}]: {_SPACE_ROW}")
                        # A number that is no gene (NaN, infinite, too large) by its row.
                        bad_number = _problem(row, Vector)
                        if bad_number is not None and bad_number[0] is ValueError:
                            raise ValueError(f"{type(self).__name__}.{f.name}: row {r}: "
                                             f"{_cut_echo(bad_number[1])}")
                # Genomes of any kind: rows of genes where lists are given.
                nested = Sequence[Any] in typing.get_args(hints[f.name])
                if nested and isinstance(value, np.ndarray) and value.ndim > 2:
                    raise TypeError(f"{type(self).__name__}.{f.name}: takes rows of genes, got "
                                    f"an array of shape {value.shape}")
                if nested and _worded_array(value):
                    # (As a file's columns read as text: the run's reader would name no
                    # setting.)
                    raise _no_gene(TypeError(f"{type(self).__name__}.{f.name}: must hold "
                                             f"numbers, got an array of {value.dtype}"),
                                   "an array", value)
                if (at := _not_a_gene(value, nested)) is not None:
                    raise _no_gene(TypeError(f"{type(self).__name__}.{f.name}[{at[0]}][{at[1]}]: "
                                             f"must be a number, got {at[2]}"), at[2],
                                   value[at[0]])
                if nested and (mixed := _mixed_row(value)) is not None:
                    raise TypeError(f"{type(self).__name__}.{f.name}[{mixed[0]}][{mixed[1]}]: "
                                    f"{_MIXED_ROW.format(mixed[2])}")
            elif f.name in _GIVEN_ONE and type(value).__name__ == "Result" \
                    and isinstance(value, Mapping) \
                    and ("front_genomes" in value or "best_genome" in value):
                # A run's result whole, where one point goes: its best, or a front's member.
                best = ("a member of its front, `{}=result.front_genomes[i]`"
                        if "front_genomes" in value else "its best, `{}=result.best_genome`")
                raise TypeError(f"{type(self).__name__}.{f.name}: must be a list, got a "
                                f"Result: give {best.format(f.name)}")
            elif f.name in _GIVEN_ONE and Sequence[Any] in typing.get_args(hints[f.name]):
                # A genome of any kind (LocalSearch's): a list is a row of genes.
                if isinstance(value, np.ndarray) and value.ndim != 1:
                    raise TypeError(f"{type(self).__name__}.{f.name}: must be a list of "
                                    f"numbers, got an array of shape {value.shape}")
                if _worded_array(value):
                    raise _no_gene(TypeError(f"{type(self).__name__}.{f.name}: must hold "
                                             f"numbers, got an array of {value.dtype}"),
                                   "an array", value)
                if (at := _not_a_gene([value], True)) is not None:
                    raise _no_gene(TypeError(f"{type(self).__name__}.{f.name}[{at[1]}]: must be "
                                             f"a number, got {at[2]}"), at[2], value)
                if (mixed := _mixed_row([value])) is not None:
                    raise TypeError(f"{type(self).__name__}.{f.name}[{mixed[1]}]: "
                                    f"{_MIXED_ROW.format(mixed[2])}")
            elif f.name in _GIVEN_ONE and isinstance(value, Mapping) \
                    and Sequence[float] in typing.get_args(hints[f.name]):
                # A Space's parameters by name, where a point of genes belongs.
                raise TypeError(f"{type(self).__name__}.{f.name}: {_SPACE_ROW}")
            found = None
            if f.name not in self._own_check:
                found = _problem(value, hints[f.name])
            if found is not None and found[0] is ValueError and f.name in self._from_one \
                    and _number(value) and value < 0:
                found = ValueError, f"must be at least 1, got {value}"
            if found is None:
                found = self._check(f.name, value)
            if found is not None:
                error, reason = found
                # Another library's operator, which calling makes no setting of ours.
                from .._peer_forms import peer_operator  # (which imports this module)
                operator = peer_operator(value) if error is TypeError else None
                peer = type(self)._peer_values.get(f.name)
                peer_note = peer(value) if peer is not None else None
                # (A peer's note says where such a function goes: calling it makes nothing.)
                if error is TypeError and callable(value) and not isinstance(value, type) \
                        and not isinstance(value, Settings) and operator is None \
                        and peer_note is None \
                        and not type(value).__module__.startswith("pymoo."):
                    # (pymoo's objects are callable, but not for a value: a note says where
                    # they go.)
                    reason += f": call it for the value, as in `{_call_example(value)}`"
                refused = error(f"{type(self).__name__}.{f.name}: {_cut_echo(reason)}")
                if operator is not None:
                    refused.add_note(operator)
                if f.name == "seed" and (note := seed_note(value)) is not None:
                    refused.add_note(note)
                if f.name in _GIVEN_ONE and _bit_characters(value):
                    refused.add_note(_BIT_TEXT)
                elif f.name in _GIVEN_ONE and (isinstance(value, Mapping)
                                               or _holds_words(value)):
                    # A Space's parameters by name, or its options, where genes belong.
                    refused.add_note(_SPACE_START)
                if peer_note is not None:
                    refused.add_note(peer_note)
                raise refused

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        """A class's own check of one setting, beyond its type."""
        return None

    def to_dict(self) -> dict[str, Any]:
        """The record as a dict of JSON values: its tag, then every setting that is
        set or has a default of the package."""
        self._refuse_what_is_wrong()
        out: dict[str, Any] = {} if self._type is None else {"type": self._type}
        if (saved := _saved_for(self)) is not None:
            return self._resumed_dict(out, saved)
        frame = _FRAME.get()
        for f in _fields(type(self)):
            value = getattr(self, f.name)
            if value is None and f.name in self._defaults:
                value = self._defaults[f.name](self, frame)
            if value is not None:
                out[self._keys.get(f.name, f.name)] = _plain(
                    value, f"{type(self).__name__}.{f.name}")
        return out

    def _resumed_dict(self, out: dict[str, Any], saved: Mapping[str, Any]) -> dict[str, Any]:
        """`to_dict` for a resumed run: each setting left out as `saved` has it (or left
        out with it), each given one as given."""
        for f in _fields(type(self)):
            key = self._keys.get(f.name, f.name)
            value = getattr(self, f.name)
            if value is None:
                if key in saved:
                    out[key] = _plain(saved[key], f"{type(self).__name__}.{f.name}")
            else:
                token = _HOLDER.set(type(self).__name__)
                try:
                    out[key] = _plain_saved(value, f"{type(self).__name__}.{f.name}",
                                            saved.get(key))
                finally:
                    _HOLDER.reset(token)
                if key in saved:
                    # A number written another way (1 for 1.0) is the setting saved.
                    hint = _hints(type(self))[f.name]
                    out[key] = _as_saved(out[key], saved[key], type(self).__name__,
                                         _takes_floats(hint), hint)
        # A setting given at what the module takes where it is left out, as the saved run
        # left it: the same run, so it is written as that run wrote it.
        for f in _fields(type(self)):
            key = self._keys.get(f.name, f.name)
            if key in out and key not in saved and getattr(self, f.name) is not None:
                rest = {k: v for k, v in out.items() if k != key}
                if _same_numbers(out[key], _left_out_as(self, f, rest)):
                    del out[key]
        return out

    def to_json(self) -> str:
        """The record as JSON text."""
        return to_json(self)

    @classmethod
    def from_dict(cls, record: Mapping[str, Any]) -> Self:
        """The settings object of a record of the settings JSON (a dict of JSON values, as
        `to_dict` writes it or `json.loads` reads it): each record inside it that a class of
        the package writes (known by its "type", or by its keys where it has none) becomes
        an object of that class, so that the package's defaults fill what it leaves out. A
        record no class writes stays a dict, for `run` to judge. A base class (Problem,
        Algorithm, Genome, ...) reads a record as the class its "type" names."""
        if not isinstance(record, Mapping):
            raise TypeError(f"{cls.__name__}.from_dict takes a dict, got "
                            f"{type(record).__name__}")
        if cls._type is not None and record.get("type", cls._type) != cls._type:
            raise ValueError(f"{cls.__name__}.from_dict takes a record of type "
                             f"{cls._type!r}, got {record.get('type')!r}")
        if cls._type is None and "type" in record and not _fields(cls):
            # A base (Problem, Algorithm, Genome, ...) writes no record of its own: its
            # record is one of the class whose type it names, as inside another record.
            found = _record_class(record, cls)
            if found is None:
                raise ValueError(f"{cls.__name__}.from_dict: no {cls.__name__} writes a "
                                 f"record of type {record['type']!r}")
            return found.from_dict(record)  # type: ignore[return-value]
        names = {cls._keys.get(f.name, f.name): f.name for f in _fields(cls)}
        hints = _hints(cls)
        given: dict[str, Any] = {}
        where = _READ_AT.get()
        try:
            for key, value in record.items():
                if key == "type" and cls._type is not None:
                    continue
                at = f"{where}.{key}" if where else str(key)
                if not isinstance(key, str):
                    # A YAML reader's keys may be numbers or booleans; JSON's are text.
                    raise TypeError(f"{cls.__name__}: a key of its record must be text, got "
                                    f"{type(key).__name__} {key!r}")
                if value is None:
                    # No record the package writes holds null: a setting left out is absent.
                    raise TypeError(f"{cls.__name__}.{names.get(key, key)}: got null: leave "
                                    "the key out for the default, or give a value")
                name = names.get(key, key)  # an unknown key: the class refuses it
                hint = cls._record_hints.get(name, hints.get(name, Any))
                token = _READ_AT.set(at)
                try:
                    given[name] = _from_plain(value, hint)
                finally:
                    _READ_AT.reset(token)
            return cls(**given)
        except (TypeError, ValueError) as e:
            if not getattr(e, "_read_at", False):
                e.add_note(_where_read(cls, record, where, names, e))
                setattr(e, "_read_at", True)
            raise

    @classmethod
    def from_json(cls, text: str | bytes) -> Self:
        """The settings object of a JSON text, as `to_json` writes it: `from_dict` of the
        record it holds."""
        if not isinstance(text, (str, bytes, bytearray)):
            raise TypeError(f"{cls.__name__}.from_json takes JSON text, got "
                            f"{type(text).__name__}")
        try:
            record = json.loads(text, object_pairs_hook=refuse_twice_given)
        except RecursionError:
            raise deepest_refused(text, f"{cls.__name__}.from_json") from None
        except ValueError as e:
            note_file_name(e, text, f"{cls.__name__}.from_json")
            note_json_habits(e, text)
            raise
        return cls.from_dict(record)

    def __repr__(self) -> str:
        set_ = [
            f"{f.name}={_brief(getattr(self, f.name))}"
            for f in dataclasses.fields(self)  # type: ignore[arg-type]
            if getattr(self, f.name) is not None
        ]
        return f"{type(self).__name__}({', '.join(set_)})"


_INITIAL_GENOMES_DOC = ("Genomes that open the first population, one per row (the genome's "
                        "kind: numbers within its bounds, a permutation, 0 and 1, or trees of "
                        "a bv.gp.Gp), at most {most}; the rest are drawn at random as without "
                        "them. Default: none.")


def _concrete(hint: Any) -> list[type[Settings]]:
    """The settings classes a value of `hint` may be: those it names and their subclasses
    that write a record (a tag, or fields of their own)."""
    origin = typing.get_origin(hint)
    if origin in (Union, types.UnionType):
        return [c for a in typing.get_args(hint) for c in _concrete(a)]
    if not (isinstance(hint, type) and issubclass(hint, Settings)):
        return []
    found, todo = [], [hint]
    while todo:
        c = todo.pop(0)
        todo.extend(c.__subclasses__())
        if c._type is not None or _fields(c):
            found.append(c)
    return found


def _record_class(record: Mapping[str, Any], hint: Any) -> type[Settings] | None:
    """The one class of `hint` that writes `record`, or None."""
    tag = record.get("type")
    if tag is not None:
        matches = [c for c in _concrete(hint) if c._type == tag]
    else:
        matches = []
        for c in _concrete(hint):
            if c._type is not None:
                continue
            keys = {c._keys.get(f.name, f.name) for f in _fields(c)}
            needed = {c._keys.get(f.name, f.name) for f in _fields(c)
                      if f.default is dataclasses.MISSING
                      and f.default_factory is dataclasses.MISSING}
            if needed <= set(record) <= keys:
                matches.append(c)
    return matches[0] if len(set(matches)) == 1 else None


# While a record is read (`from_dict`): the JSON path of the value being read.
_READ_AT: contextvars.ContextVar[str] = contextvars.ContextVar("_READ_AT", default="")


def _where_read(cls: type[Settings], record: Mapping[str, Any], where: str,
                names: Mapping[str, str], error: Exception) -> str:
    """A note on a refusal while a record is read: the JSON path of what was refused, what
    was found there, and what the class takes."""
    def at(key: str) -> str:
        return f"`{where}.{key}`" if where else f"`{key}`"
    place = f"`{where}`" if where else "the top"
    takes = ", ".join(repr(k) for k in names)
    for key in record:
        if key == "type" or (isinstance(key, str) and key in names):
            continue
        if not isinstance(key, str):
            return f"in the record read, at {place}: the key {key!r} ({type(key).__name__})"
        note = f"in the record read, at {at(key)}: {cls.__name__} has no setting {key!r}"
        near = difflib.get_close_matches(key, list(names), n=1, cutoff=0.6)
        if near:
            note += f"; the nearest by spelling is {near[0]!r}"
        else:
            owners = sorted({c.__name__ for c in _all_settings()
                             if c is not cls and key in {c._keys.get(f.name, f.name)
                                                         for f in _fields(c)}})
            if owners:
                note += f"; {key!r} is a setting of {', '.join(owners[:4])}"
        return note + f"; {cls.__name__} takes {takes}"
    needed = [k for k, n in names.items() if k not in record
              and all(f.name != n or (f.default is dataclasses.MISSING
                                      and f.default_factory is dataclasses.MISSING)
                      for f in _fields(cls))]
    if needed and isinstance(error, TypeError) and cls.__name__ in str(error) \
            and "missing" in str(error):
        return (f"in the record read, at {place}: {cls.__name__} needs "
                f"{', '.join(repr(k) for k in needed)}, which the record leaves out")
    for key, value in record.items():
        name = names.get(key) if isinstance(key, str) else None
        if name is not None and str(error).startswith(f"{cls.__name__}.{name}"):
            try:
                found = json.dumps(value, allow_nan=True)
            except (TypeError, ValueError):
                found = f"{type(value).__name__} {value!r}"
            found = found if len(found) <= 120 else found[:120] + "\u2026"
            return f"in the record read, at {at(key)}: found {found}"
    return f"in the record read, at {place} (a {cls.__name__})"


def _all_settings() -> list[type[Settings]]:
    found, todo = [], list(Settings.__subclasses__())
    while todo:
        c = todo.pop()
        found.append(c)
        todo.extend(c.__subclasses__())
    return found


def _from_plain(value: Any, hint: Any) -> Any:
    """A JSON value as the setting of type `hint` takes it: records as objects of the
    class that writes them, the items of a list by the list's item type."""
    if isinstance(value, Mapping):
        found = _record_class(value, hint)
        if found is None and "type" not in value:
            # Where one record without a tag goes (a run's stop), one that is not its
            # record is refused by its class, for the key that class does not take.
            only = _concrete(hint)
            if len(only) == 1 and only[0]._type is None:
                found = only[0]
        return value if found is None else found.from_dict(value)
    if isinstance(value, list):
        args = typing.get_args(hint) if typing.get_origin(hint) in (Union, types.UnionType) \
            else (hint,)
        for a in args:
            if typing.get_origin(a) in (Sequence, list) and typing.get_args(a):
                (item,) = typing.get_args(a)
                return [_from_plain(v, item) for v in value]
            if typing.get_origin(a) is tuple and len(typing.get_args(a)) == len(value):
                # A tuple, as the class takes it (a genome's (low, high) pairs).
                return tuple(_from_plain(v, item) for v, item in zip(value, typing.get_args(a)))
    return value


_SEED_DOC = ("The seed of the algorithm's random numbers; the same seed gives the same run, "
             "whatever the thread count. Default: drawn from the operating system.")
_PARALLEL_BREEDING_DOC = ("Whether children are made on the thread pool, each from a random "
                          "stream of its own: a run is repeatable either way, at any thread "
                          "count, but True and False give different runs.")


# ---- genomes given to open a run ---------------------------------------------------------

_GIVEN_ONE = ("initial_genome", "initial_mean")
_SPACE_ROW = ("a genome is a list of numbers, got a dict (a Space gives one of its parameters "
              "as `space.encode(params)`)")
_GIVEN_MANY = ("initial_genomes",)
_SPACE_START = "a Space gives a start of its parameters as `space.encode(params)`"
_SPACE_GENES = ("a Space's genome holds genes, not the values (a LogUniform's gene is the log10 "
                "of its value, a Choice's its option's index): give a start as "
                "`space.encode(params)`")


def _one_start_peers(name: str) -> dict[str, str]:
    """Where the start of a method that moves one point goes, by the names scipy and a
    population method give it (a class's `_peer_names`)."""
    return {"x0": "scipy's x0 is initial_genome=",
            "initial_genomes": f"{name} starts from one point, initial_genome="}


_GENES = "the number of genes is the genome's, bv.Real(bounds=[(low, high)] * n)"
_GENE_KIND = ("the genes' kind is the genome's class: bv.Integer(bounds=...) for whole numbers, "
              "bv.Real(bounds=...) for reals, bv.Binary(length=n) for bits")
_RUN_FITNESS = ("the fitness goes to bv.run(fitness=...), called with the genome alone and "
                "minimised unless objectives=\"maximize\"")
_LOWS_HIGHS = "the bounds go with the genome, bv.Real(bounds=list(zip(lb, ub)))"


def _run_peers() -> dict[str, str]:
    """Where PyGAD's, geneticalgorithm's and scikit-opt's names for what an optimiser's
    object takes go, when given to a method's settings (a class's `_peer_names`)."""
    generations = "the number of generations is the stop's, bv.Stop(generations=...)"
    return {
        **dict.fromkeys(("fitness_func", "func", "function", "f"), _RUN_FITNESS),
        **dict.fromkeys(("num_genes", "n_dim", "dimension"), _GENES),
        **dict.fromkeys(("gene_type", "variable_type"), _GENE_KIND),
        **dict.fromkeys(("num_generations", "max_num_iteration", "max_iter"), generations),
        **dict.fromkeys(("lb", "ub"), _LOWS_HIGHS),
        "gene_space": "PyGAD's gene_space is the genome: its {'low': l, 'high': h} dicts are "
                      "bv.Real(bounds=[(l, h), ...]), with 'step': 1 bv.Integer(bounds=...); a "
                      "gene's list of values is a bv.Space's bv.Choice([...])",
        "variable_boundaries": "geneticalgorithm's variable_boundaries, an (n, 2) array, is "
                               "the genome's bounds as it is, bv.Real(bounds=...)",
        "init_range_low": "the first genomes are drawn within the genome's bounds; starts "
                          "of your own are initial_genomes=",
        "init_range_high": "the first genomes are drawn within the genome's bounds; starts "
                           "of your own are initial_genomes=",
        "max_iteration_without_improv": "generations without improvement end a run at "
                                        "bv.Stop(stagnation=...)",
        "random_seed": "the seed is seed=",
        "on_generation": "on_generation goes to bv.run(on_generation=...), called with "
                         "(generation, evaluations, ...) and returning False to stop",
        "constraint_ueq": "constraints go to bv.run(constraints=[g, ...]), each g met at "
                          "g(x) <= 0 as scikit-opt's",
        "constraint_eq": "equalities go to bv.run(constraints=[bv.Equality(h), ...]), met at "
                         "|h(x)| <= 1e-6; a bare function there is an inequality",
        "algorithm_parameters": "geneticalgorithm's algorithm_parameters are this method's "
                                "settings and the stop's, each by its own name",
        "size_pop": "scikit-opt's size_pop is population_size=",
        "sol_per_pop": "PyGAD's sol_per_pop is population_size=",
    }


def _rows_peers(name: str) -> dict[str, str]:
    """Where one genome to start from goes in a population method (a class's
    `_peer_names`)."""
    return {"initial_genome": f"{name} takes rows, one genome each: initial_genomes=[genome]"}


def _pair_of_numbers(value: Any) -> bool:
    """Whether a value is two numbers, as another library writes a range or two settings."""
    return isinstance(value, (tuple, list)) and len(value) == 2 \
        and all(_number(v) for v in value)


def _count_not_share(text: str) -> Callable[[Any], str | None]:
    """A `_peer_values` note, `text`, for a count given as a share (0.1 for a tenth), as
    another library's ratio writes it."""
    def note(value: Any) -> str | None:
        return text if _number(value) and 0 < value < 1 else None
    return note


def _as_rows(value: Any) -> str | None:
    """The rows form of genomes given as one row of numbers (a genome where a list of
    them belongs), as a message shows it; None for any other value."""
    if isinstance(value, np.ndarray):
        if value.ndim != 1 or value.dtype.kind not in "biuf" or not len(value):
            return None
        value = value.tolist()
    elif not isinstance(value, Sequence) or isinstance(value, (str, bytes)) or not value \
            or not all(_number(v) or isinstance(v, (bool, np.bool_)) for v in value):
        # (Any sequence of numbers, an array.array too, is one genome.)
        return None
    shown = repr([[v.item() if isinstance(v, np.generic) else v for v in value]])
    return shown if len(shown) <= 200 else shown[:200] + "\u2026"


def _not_a_row(value: Any) -> tuple[int, Any] | None:
    """(row, value) of the first row of genomes given as a list that is no genome of any
    kind (None, a string, a lone number), or None: the module's reader would name the last
    form it tried, whatever the genome."""
    if not isinstance(value, (list, tuple)):
        return None
    for r, row in enumerate(value):
        if row is None or isinstance(row, (str, bytes, bool, np.bool_)) or _number(row) \
                or isinstance(row, _EVALUATORS):
            return r, row
    return None


# What a network's feed_forward() and recurrent() make: they compute, they are no genome.
_EVALUATORS = (_brenvald.FeedForward, _brenvald.Recurrent)


def _holds_words(value: Any) -> bool:
    """Whether a row given for a genome holds a string or None, as a Space's values do."""
    return isinstance(value, (list, tuple)) and any(v is None or isinstance(v, str)
                                                    for v in value)


def _no_gene(error: TypeError, shown: str, row: Any = None) -> TypeError:
    """`error`, noting where a string or None stands for a gene (a Choice's option among a
    Space's values) how a Space gives its starts, and where the row is the characters of
    bits, how bits are given."""
    if row is not None and _bit_characters(row):
        error.add_note(_BIT_TEXT)
    elif shown == "None" or shown[:1] in "'\"":
        error.add_note(_SPACE_START)
    return error


# Bits written as a text, "0110" or its characters, as read from a file or a string.
_BIT_TEXT = ("bits are the numbers 0 and 1 (or True and False), not the characters of a "
             "text: [int(c) for c in text] gives a row of them (of an array of them, "
             "rows.astype(int))")


def _bit_characters(value: Any) -> bool:
    """Whether `value` is a text of 0s and 1s, or a row or an array of such characters."""
    if isinstance(value, str):
        return bool(value) and set(value) <= {"0", "1"}
    if isinstance(value, np.ndarray):
        return value.dtype.kind == "U" and value.size > 0 \
            and bool(np.isin(value, ["0", "1"]).all())
    return isinstance(value, (list, tuple)) and bool(value) and all(
        isinstance(v, str) and v in ("0", "1") for v in value)


def _worded_array(value: Any) -> bool:
    """Whether an array given where genes go holds text, bytes or None (not numbers, bits,
    trees or networks)."""
    if not isinstance(value, np.ndarray):
        return False
    if value.dtype.kind in "USMm":
        return True
    return value.dtype.kind == "O" and any(
        v is None or isinstance(v, (str, bytes)) for v in value.reshape(-1).tolist())


def _not_a_gene(value: Any, nested: bool = False) -> tuple[int, int, str] | None:
    """(row, gene, what it is) of the first gene of genomes given as lists that is no
    number: a string or None in a row of numbers (shown as written), or, with `nested`,
    a list, array or dict where a gene belongs (shown by its type: a genome of genes is
    one row, and a tree or a network is no list); or None."""
    if not isinstance(value, (list, tuple)):
        return None
    for r, row in enumerate(value):
        if not isinstance(row, (list, tuple)):
            continue
        for g, v in enumerate(row):
            if nested and isinstance(v, (list, tuple, np.ndarray, Mapping)):
                return r, g, type(v).__name__
            if v is None or isinstance(v, str):
                if all(u is None or isinstance(u, (str, bool, np.bool_)) or _number(u)
                       for u in row):
                    return r, g, repr(v)
                break
    return None


_MIXED_ROW = ("{} among numbers: a row is numbers alone (1 and 0 for True and False) or True "
              "and False alone")


def _mixed_row(value: Any) -> tuple[int, int, bool] | None:
    """(row, gene, the bool) of the first row of genomes given as lists that mixes True or
    False with other numbers, or None: the module reads a row as bits or as numbers, and
    would refuse such a row with its reader's words, naming neither the setting nor the row."""
    if not isinstance(value, (list, tuple)):
        return None
    for r, row in enumerate(value):
        if not isinstance(row, (list, tuple)):
            continue
        bits = [g for g, v in enumerate(row) if isinstance(v, (bool, np.bool_))]
        if bits and len(bits) < len(row) and all(
                isinstance(v, (bool, np.bool_)) or _number(v) for v in row):
            return r, bits[0], bool(row[bits[0]])
    return None


# The most `initial_genomes` of a run whose record's population size holds it, and its text
# (an algorithm class's `_given_most`).
_POPULATION_MOST = (("population_size",), "at most the population size {}, got {}")


def _check_given(owner: str, written: Mapping[str, Any], frame: _Frame | None) -> None:
    """Refuses, naming the class, the setting and the row, a given genome that does not
    fit the run's genome: the module's check, made before the run so that the refusal
    names what the user wrote."""
    if frame is None or frame.genome is None:
        return
    genome = None
    for key in _GIVEN_ONE + _GIVEN_MANY:
        value = written.get(key)
        if not isinstance(value, list):
            continue
        if genome is None:
            try:
                genome = to_json(frame.genome)
            except (TypeError, ValueError):
                return  # a genome record the run's reader is to refuse
        rows = value if key in _GIVEN_MANY else [value]
        # A Space's parameters by name, where the module would see a tree.
        bad = next((r for r, row in enumerate(rows) if isinstance(row, Mapping)), None) \
            if frame.space else None
        if bad is not None:
            at = f"[{bad}]" if key in _GIVEN_MANY else ""
            raise TypeError(f"{owner}.{key}{at}: {_SPACE_ROW}")
        try:
            text = json.dumps(rows, separators=(",", ":"), allow_nan=False)
        except (TypeError, ValueError):
            continue  # rows the run's writer is to refuse
        found = _brenvald._start_problem(genome, text)
        if found is not None:
            r, problem = found
            at = f" row {r}" if key in _GIVEN_MANY else ""
            # The values themselves, as the peers' x0 holds them, land outside a Space's genes.
            genes = f"; {_SPACE_GENES}" if frame.space and "outside" in problem else ""
            problem, note = _past_whole(genome, rows[r], problem)
            refused = ValueError(f"{owner}.{key}{at}: {problem}{genes}")
            if note is None:
                note = _counted_from_one(genome, rows[r])
            if note is not None:
                refused.add_note(note)
            raise refused


_NOT_WHOLE_START = "the initial genomes of an Integer genome are whole numbers, not "


def _past_whole(genome: str, row: Any, problem: str) -> tuple[str, str | None]:
    """The module's refusal of a start of an Integer genome, said of what was given: a
    whole number past 64 bits, which the reader takes as the float nearest it, is outside
    the bounds (as every whole number of the bounds lies within 64 bits); a float past 2^53,
    whole though it is, stands for several whole numbers at once."""
    if not problem.startswith(_NOT_WHOLE_START):
        return problem, None
    record = json.loads(genome)
    bounds = record.get("bounds") if isinstance(record, dict) else None
    if not isinstance(bounds, list) or len(bounds) != len(row):
        return problem, None
    for g, v in enumerate(row):
        low, high = bounds[g]
        if isinstance(v, int) and not isinstance(v, bool) and not _I64_MIN <= v < 2 ** 63:
            return f"gene {g} is {v}, outside {low}..={high}", None
        if isinstance(v, float) and v.is_integer() and not _I64_MIN <= v < 2.0 ** 63:
            # (An int past the 64 bits the run reads is written as the float it stands for.)
            return f"gene {g} is past 64 bits, outside {low}..={high}", None
    if any(isinstance(v, float) and v.is_integer() and abs(v) > 2 ** 53 for v in row):
        return problem, ("a float past 2^53 stands for several whole numbers at once: give "
                         "such genes as ints (or an integer array), which are taken exactly")
    return problem, None


def _counted_from_one(genome: str, row: Any) -> str | None:
    """The note of a start of a Permutation genome (its record's JSON) written as a tour
    is in the travelling salesman's files and routing tools, or None: its cities numbered
    1 to n, or the tour closed by its first city again."""
    record = json.loads(genome)
    n = record.get("length") if isinstance(record, dict) else None
    if record.get("type") != "permutation" or not isinstance(n, int) \
            or not isinstance(row, list) or not all(_number(v) for v in row):
        return None
    if len(row) == n + 1 and n > 1 and row[0] == row[-1] \
            and sorted(row[:-1]) == list(range(n)):
        return (f"a Permutation of {n} orders each element once: a tour closed by its first "
                "city again, as routing tools give one, is given without it, tour[:-1] (the "
                "return to the start is the fitness's to add)")
    if len(row) != n or sorted(row) != list(range(1, n + 1)):
        return None
    return (f"a Permutation orders 0 to {n - 1}: an ordering of 1 to {n}, as a tour's cities "
            "are numbered in the travelling salesman's files and libraries, is given less 1, "
            "np.asarray(tours) - 1, and result.best_genome + 1 is the best tour numbered so")


_OTHER_SET = "the tree is of another primitive set than the Gp's"


def _check_tree_sets(owner: str, rows: Any, frame: _Frame | None) -> None:
    """Refuses, naming the row, a tree given of another primitive set than the run's tree
    genome: its record numbers the primitives by their place in its own set, so the run
    would read other primitives at those places."""
    if frame is None or not isinstance(frame.genome, Mapping) \
            or frame.genome.get("type") != "gp" or not isinstance(rows, (list, tuple)):
        return
    text = None
    other: dict[str, bool] = {}  # by the text of a tree's set: whether it is another
    for r, row in enumerate(rows):
        if not isinstance(row, _brenvald.Tree):
            continue
        if text is None:
            try:
                text = json.dumps(frame.genome, separators=(",", ":"), allow_nan=False)
            except (TypeError, ValueError):
                return  # a genome record the run's reader is to refuse
        key = row.primitives._json()
        if key not in other:
            try:
                _brenvald.gp_validate(text, row)
                other[key] = False
            except ValueError as e:
                # A tree beyond the limits, or a genome record refused: the run says so.
                other[key] = str(e) == _OTHER_SET
        if other[key]:
            raise ValueError(f"{owner}.initial_genomes row {r}: a tree of another primitive "
                             "set than the genome's, whose places would name other "
                             "primitives")


# The methods of another library's optimiser object (pyswarms' optimizer.optimize(f, iters),
# pycma's es.ask() and es.tell(), nevergrad's optimizer.minimize(f), DEAP's
# strategy.generate() and update()), reached for on the settings object that stands for it.
_RUN_IT = ("a settings object describes the method and runs nothing: bv.run(genome=..., "
           "algorithm={}, fitness=f, stop=bv.Stop(...)) runs it, as pyswarms' "
           "optimizer.optimize(f, iters), pycma's es.optimize(f) and nevergrad's "
           "optimizer.minimize(f) do")
_LOOP_IT = ("a settings object describes the method and holds no run: the ask-and-tell loop is "
            "bv.AskTell(genome=..., algorithm={}, stop=bv.Stop(...)), whose ask() gives the "
            "genomes (pycma's and nevergrad's ask(), DEAP's generate()) and tell(values) "
            "takes their scores (tell(), DEAP's update())")
_OPTIMISER_METHODS = {
    **dict.fromkeys(("optimize", "minimize", "run", "fmin"), _RUN_IT),
    **dict.fromkeys(("ask", "tell", "generate", "update", "ask_one", "tell_one"), _LOOP_IT),
    **dict.fromkeys(("result", "best", "best_pos", "best_cost", "recommend",
                     "provide_recommendation"),
                    "a settings object holds no run: bv.run(algorithm={}, ...) returns the "
                    "Result, whose best_genome and best_fitness are the best found"),
}


class Algorithm(Settings):
    """The base of the algorithm classes."""

    # A budget's names given here are told they are the stop's.
    _stop_peers: ClassVar[bool] = True

    if not typing.TYPE_CHECKING:
        def __getattr__(self, name: str) -> Any:
            # Only what the class lacks comes here; another library's optimiser methods
            # are told where they are.
            error = AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}",
                                   name=name, obj=self)
            if (where := _OPTIMISER_METHODS.get(name)) is not None:
                error.add_note(where.format(f"bv.{type(self).__name__}(...)"))
            raise error

    # The module's rule for `population_size`, one message for every breach of
    # it: its least value, and whether it must be even; the most is _SIZE_LIMIT.
    _population: ClassVar[tuple[int, bool]] = (2, False)
    # The module's most `initial_genomes`, refused before the rows are converted: the keys
    # of the written record whose first present one holds the most (a count, or a list of
    # that length), and its text. Each class that takes `initial_genomes` says it (None
    # where the module alone knows the most).
    _given_most: ClassVar[tuple[tuple[str, ...], str] | None] = None
    _own_check = frozenset({"population_size"})

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        if name != "population_size":
            return None
        if not isinstance(value, (int, np.integer)) or isinstance(value, (bool, np.bool_)):
            return TypeError, f"must be a whole number, got {value!r}" + whole_float_note(value)
        least, even = self._population
        if least <= value <= _SIZE_LIMIT and not (even and value % 2):
            return None
        rule = _size_rule(type(self), f"{_SIZE_LIMIT} ({_SIZE_SHOWN})")
        return ValueError, f"must be {rule}, got {value}"

    # Settings added after objects of the class were first pickled: left out of a
    # pickle while unset, so that such a pickle keeps its bytes.
    _added: ClassVar[frozenset[str]] = frozenset()

    def to_dict(self) -> dict[str, Any]:
        # An island's genomes are named by the island's place.
        island = next((i for i, a in enumerate(_ISLANDS.get()) if a is self), None)
        try:
            self._refuse_too_many_given()
        except ValueError as e:
            if island is not None:
                e.add_note(self._island_note(island))
                if (rows := self._whole_model_rows(str(e))) is not None:
                    e.add_note(rows)
            raise
        out = super().to_dict()
        owner = type(self).__name__
        if island is not None:
            owner = f"Islands.islands[{island}]"
        frame = _FRAME.get()
        _check_tree_sets(owner, getattr(self, "initial_genomes", None), frame)
        _check_given(owner, out, frame)
        return out

    def _island_note(self, island: int) -> str:
        """Which island holds the genomes refused, and what sized its population."""
        frame = _FRAME.get()
        if frame is None or frame.whole is None \
                or getattr(self, "population_size", 0) is not None:
            return f"of Islands.islands[{island}]"
        # A default sized by the budget (De's) is sized by the island's share of it.
        bare = dataclasses.replace(self, initial_genomes=None)  # type: ignore[call-arg]
        alone = dataclasses.replace(frame, evaluations=frame.whole, islands=1, whole=None)
        try:
            shared = bare.to_dict().get("population_size")
            token = _FRAME.set(alone)
            try:
                whole = bare.to_dict().get("population_size")
            finally:
                _FRAME.reset(token)
        except (TypeError, ValueError):
            whole = shared = None  # refused alone under the whole budget (a De's first one)
        if whole is None or whole == shared:
            return f"of Islands.islands[{island}]"
        return (f"of Islands.islands[{island}], whose population is the default for its "
                f"share of the budget: {frame.evaluations} of Stop(evaluations={frame.whole}) "
                f"over {frame.islands} islands")

    def _whole_model_rows(self, text: str) -> str | None:
        """Where an island is given as many genomes as the whole model holds (an Islands
        result's population, say), which rows of them are each island's."""
        found = re.fullmatch(r"invalid setting `initial_genomes`: at most the population "
                             r"size (\d+), got (\d+)", text)
        islands = _ISLANDS.get()
        count = len(islands)
        # (Only where every island is of one size, as the rows then say, or of sizes given.)
        sizes = [getattr(a, "population_size", None) for a in islands]
        if found is None or count < 2:
            return None
        own = ("an island's initial_genomes are its own members; an Islands result's "
               "population holds every island's, island 0's first")
        given = [n for n in sizes if type(n) is int]
        if len(set(sizes)) != 1 and len(given) == count and int(found[2]) == sum(given):
            ends = np.cumsum([0, *given]).tolist()
            rows = [f"island {i}'s [{ends[i]}:{ends[i + 1]}]" for i in range(1, count)]
            listed = ", ".join(map(str, given[:-1])) + f" and {given[-1]}"
            return (f"{own}: with islands of {listed}, island 0's are population.genomes"
                    f"[0:{ends[1]}], " + ", ".join(rows[:-1]) + (" and " if count > 2 else "")
                    + rows[-1])
        if len(set(sizes)) != 1 or int(found[2]) != count * int(found[1]):
            return None
        n = int(found[1])
        return (f"{own}: with islands of {n}, island i's are population.genomes[i * {n}:"
                f"(i + 1) * {n}]")

    def _refuse_too_many_given(self) -> None:
        """The module's refusal of more `initial_genomes` than the run holds, made before
        the rows are converted: a million rows would be written out first."""
        rule = self._given_most
        given: Any = getattr(self, "initial_genomes", None)
        if rule is None or isinstance(given, (str, bytes, Mapping)) \
                or not hasattr(given, "__len__"):
            return
        # The record without the rows: the defaults as the run takes them.
        record = dataclasses.replace(self, initial_genomes=None).to_dict()  # type: ignore[call-arg]
        keys, text = rule
        most = next((record[k] for k in keys if record.get(k) is not None), None)
        if isinstance(most, list):
            most = len(most)
        if type(most) is int and len(given) > most:
            raise ValueError("invalid setting `initial_genomes`: "
                             + text.format(most, len(given)))

    def __getstate__(self) -> dict[str, Any]:
        state = dict(self.__dict__)
        for name in self._added:
            if state.get(name, 0) is None:
                del state[name]
        return state



def record_forms(value: Mapping[str, Any], classes: Sequence[type[Settings]], at: str) -> str:
    """Of a dict at `at` that is the record of none of `classes` (records known by their
    keys, with no "type"): what each class takes, and what the dict lacks or holds beside
    it."""
    forms = []
    for c in classes:
        fields = _fields(c)
        keys = [c._keys.get(g.name, g.name) for g in fields]
        lacks = [k for k, g in zip(keys, fields) if k not in value
                 and g.default is dataclasses.MISSING and g.default_factory is dataclasses.MISSING]
        beside = [k for k in value if k not in keys]
        said = "; ".join(filter(None, [
            "lacks " + ", ".join(repr(k) for k in lacks) if lacks else "",
            "has no " + ", ".join(repr(k) for k in beside) if beside else ""]))
        forms.append(f"{c.__name__} ({', '.join(repr(k) for k in keys)}): {said}")
    try:
        shown = json.dumps(value, allow_nan=True)
    except (TypeError, ValueError):
        shown = repr(value)
    shown = shown if len(shown) <= 120 else shown[:120] + "\u2026"
    return (f"at `{at}`: {shown} is the record of none of the classes that write one there, "
            f"known by their keys: " + "; ".join(forms))


def untagged_note(settings: Any, where: str = "") -> str | None:
    """Where the module's reader found no form of a record that carries no "type" (De's
    strategy and control, written by their keys alone): `record_forms` of the first such
    dict inside `settings`, by its JSON path. None where every such record is a class's."""
    if isinstance(settings, (list, tuple)):
        for i, item in enumerate(settings):
            if (note := untagged_note(item, f"{where}[{i}]")) is not None:
                return note
        return None
    if not isinstance(settings, Settings):
        return None
    cls = type(settings)
    hints = _hints(cls)
    for f in _fields(cls):
        value = getattr(settings, f.name)
        key = cls._keys.get(f.name, f.name)
        at = f"{where}.{key}" if where else key
        classes = _concrete(hints.get(f.name))
        if isinstance(value, Mapping) and not isinstance(value, Settings) and classes \
                and all(c._type is None for c in classes):
            return record_forms(value, classes, at)
        if (note := untagged_note(value, at)) is not None:
            return note
    return None
