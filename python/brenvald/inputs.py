"""What users pass, looked at before the module does, to say what to pass instead."""

from __future__ import annotations

import errno
import functools
import math
import os
import random
import re
import stat
from collections.abc import Callable, Mapping, Sequence
from collections.abc import Set as AbstractSet
from typing import TYPE_CHECKING, Any, Literal, TypeVar, cast

import numpy as np
from numpy.typing import NDArray

from . import _brenvald
from ._warn import warn

# Longest echo of a value in a message.
SHOWN = 200


def shown(value: Any) -> str:
    """A value's repr for a message, cut to about 200 characters."""
    text = repr(value)
    return text if len(text) <= SHOWN else text[:SHOWN] + "\u2026"


def unread(value: Any) -> str | None:
    """What reading `value` as float64 numbers would drop with no more than numpy's
    warning, as a message names it: a mask over some of its values, or an imaginary part
    other than 0; None where the reading keeps every number as given."""
    return floats(value)[1]


# A set of strings iterates in the order of their hashes, which Python salts afresh in
# each interpreter: taken as a list, the same script would build another run each time.
HASH_ORDER = ("a set's order follows its items' hashes, which change from one interpreter to "
              "the next (PYTHONHASHSEED), so the same script would run otherwise each time: "
              "give a list, in the order you mean")


def switch(name: str, value: Any) -> bool:
    """A switch's value, True or False (NumPy's truth values too); anything else refused, as
    the module refuses it for batch= and parallel=: a text such as "no" would read as true,
    a number as its truth."""
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    raise TypeError(f"{name}= is True or False, got {shown(value)}")


def refuse_set(where: str, value: Any, wanted: str) -> None:
    """Refuses a set or frozenset where the order of the items counts."""
    if isinstance(value, AbstractSet):
        error = TypeError(f"{where} is {wanted}, got {type(value).__name__}")
        error.add_note(HASH_ORDER)
        raise error


def _draw_of(value: Any) -> str | None:
    """How to draw a seed from a generator of NumPy's or Python's, as code, or None for
    anything else."""
    if isinstance(value, np.random.Generator):
        return "int(rng.integers(2**63))"
    if isinstance(value, np.random.RandomState):
        return "int(rs.randint(2**63))"
    if isinstance(value, np.random.SeedSequence):
        return "int(ss.generate_state(1, np.uint64)[0])"
    if isinstance(value, np.random.BitGenerator):
        return "int(bit_generator.random_raw())"
    if isinstance(value, random.Random):
        return "r.getrandbits(64)"
    return None


def whole_float_note(value: Any) -> str:
    """A note for a count written as a float that is whole (a budget of 1e5): the setting
    takes an int, which the float is not, though its value is whole."""
    if isinstance(value, (float, np.floating)) and np.isfinite(value) \
            and float(value).is_integer():
        return f"; {float(value)!r} is a float: write {int(value)}"
    return ""


def seed_note(value: Any) -> str | None:
    """The note on a generator given where a seed goes: NumPy's and scipy's seed= take
    one and draw from it, ours is the whole number our own stream starts from."""
    if isinstance(value, (int, np.integer)) and not isinstance(value, (bool, np.bool_)) \
            and value < 0:
        # Some tools read -1 as "draw one": unseeded here, each run draws its own.
        return ("a seed below 0, as -1 reads in tools where it means a seed drawn afresh, is "
                "seed=None here (the default): each run then draws a seed of its own")
    if isinstance(value, str) and value.strip().isdigit():
        # Read from an environment variable or a command line.
        return f"a seed is a number, not its text: seed=int({value!r})"
    draw = _draw_of(value)
    if draw is None:
        return None
    return (f"a seed here is the whole number the run's own random stream starts from, 0 to "
            f"2^64 - 1, not a {type(value).__name__}: a run draws from no generator of "
            f"NumPy's or Python's, so it would neither continue nor repeat that one's draws; "
            f"give a number, such as seed=1, or one drawn from it, seed={draw}")


# The module's words for a masked value where a number goes.
MASKED_VALUE = ("a masked value is no number: return None for an invalid solution, NaN for a "
                "score unknown, or the value itself")


def foreign_array(value: Any) -> np.ndarray | None:
    """Another library's array (JAX's, an array-API array, a memoryview or other buffer)
    as the NumPy array it holds; None for NumPy's own arrays and numbers, lists, and what
    is no array. Tables and labelled arrays (pandas, polars, xarray: they have to_numpy)
    are left to the refusals that say in what order their values go."""
    if isinstance(value, (np.ndarray, np.generic, list, tuple, str, bytes, bytearray, int,
                          float, complex, Mapping)) or value is None:
        return None
    if callable(getattr(value, "to_numpy", None)):
        return None
    kind = type(value)
    try:
        if isinstance(value, memoryview) or hasattr(kind, "__array__"):
            return np.asarray(value)
        if hasattr(kind, "__dlpack__"):
            return np.from_dlpack(value)
    except RuntimeError:
        # PyTorch's tensor that requires grad refuses NumPy until detached from its graph;
        # its numbers are what the run reads.
        if callable(detach := getattr(value, "detach", None)):
            return foreign_array(detach())
        return None
    except (TypeError, ValueError, BufferError, NotImplementedError):
        return None  # no array NumPy reads: the reader's own refusal names its type
    return None


_FLOAT64 = np.dtype(np.float64)
_asarray = np.asarray


def floats(value: Any) -> tuple[np.ndarray | None, str | None]:
    """(`value` read as float64 numbers, None) where it is a list, tuple or array of real
    numbers; (None, what `unread` names) where the reading would drop some; (None, None)
    where np.asarray(value, dtype=np.float64) is the reading, with its own refusal. A
    list's numbers are gathered once, as numpy finds them (this runs at every
    evaluation)."""
    form = type(value)
    if form is np.ndarray:
        if value.dtype is _FLOAT64:
            return value, None
        array = value
    elif form is list or form is tuple or isinstance(value, (list, tuple)):
        if _masked_among(value):
            return None, "a masked value among its items"
        try:
            array = _asarray(value)
        except Exception:
            return None, None  # the reading's own refusal says what is wrong
        if array.dtype is _FLOAT64:
            return array, None
    elif isinstance(value, np.ndarray):
        if isinstance(value, np.ma.MaskedArray) and np.ma.is_masked(value):
            return None, "a masked array"
        array = value
    elif isinstance(value, np.complexfloating):
        array = value
    else:
        return None, None
    if (kind := array.dtype.kind) in "biuf":
        # Every such number converts to the float64 it reads as directly.
        return np.asarray(array, dtype=np.float64), None
    if kind == "c" and bool(np.any(array.imag != 0)):
        return None, f"{array.dtype} numbers with imaginary parts"
    # NumPy's float reading parses text that spells numbers, where a one-genome answer of
    # text is refused: a batch's answers are read alike (text it can't parse, it refuses).
    text = (array.flat[0].item() if kind in "US" and array.size else
            next((v for v in array.flat if isinstance(v, (str, bytes))), None) if kind == "O"
            else None)
    if text is not None:
        try:
            np.asarray(array, dtype=np.float64)
        except (TypeError, ValueError):
            return None, None
        return None, f"text ({shown(text)})"
    return None, None


def _masked_among(items: Sequence[Any]) -> bool:
    """Whether a list's items (or its rows' items) hold a masked value, which NumPy reads
    as NaN (np.ma.masked, with no more than a warning) or as the data beneath the mask (a
    masked row). A pass over the items' types first: a list of floats costs no more."""
    kinds = set(map(type, items))
    if any(issubclass(kind, np.ma.MaskedArray) for kind in kinds):
        return any(isinstance(v, np.ma.MaskedArray) and bool(np.ma.is_masked(v))
                   for v in items)
    if list in kinds or tuple in kinds:
        return any(type(v) in (list, tuple) and _masked_among(v) for v in items)
    return False


_F = TypeVar("_F", bound=Callable[..., Any])


def wraps(wrapped: Callable[..., Any]) -> Callable[[_F], _F]:
    """functools.wraps, as type checkers are to see it: the wrapper stays the function it
    is (the wrapped one's help and name set on it), so editors show its own signature and
    help, not a wrapper object's."""
    return cast(Callable[[_F], _F], functools.wraps(wrapped))


_MISSING: Any = object()


if TYPE_CHECKING:
    def indicator(kind: Literal["hypervolume", "igd", "gd", "igd_plus", "spread"],
                  front: NDArray[np.float64], reference: NDArray[np.float64],
                  objectives: Sequence[str]) -> float:
        """The indicator `kind` ("hypervolume", "igd", "gd", "igd_plus" or "spread") of `front`, a
        point per row, against `reference`: the reference point (one row) for the hypervolume, the
        reference front for the others. `objectives` has "minimize" or "maximize" per column, 2 to
        6 of them."""
else:
    @functools.wraps(_brenvald.indicator)
    def indicator(kind, front, reference=_MISSING, objectives=_MISSING, **others):
        # Another library's keyword of a point or front says where it goes here, before
        # the argument it left out is missed.
        if others:
            from ._peer_forms import refuse_other_keywords

            refuse_other_keywords("indicator", others, INDICATOR_PEERS, indicator)
        missing = [name for name, given in (("reference", reference),
                                            ("objectives", objectives)) if given is _MISSING]
        if missing:
            error = TypeError(f"indicator() missing {len(missing)} required positional "
                              f"argument{'s' if len(missing) > 1 else ''}: "
                              + " and ".join(repr(name) for name in missing))
            if "objectives" in missing:
                # The peers' indicators take minimized values and no senses.
                error.add_note('objectives are the senses, "minimize" or "maximize" per '
                               'column: ["minimize"] * M for values all minimized, as '
                               "pymoo's, pygmo's and moocore's indicators take them")
            raise error
        return _indicator(kind, front, reference, objectives)


def _run_rows_note(name: str, given: Any) -> str | None:
    """Where a run's result or population holds the rows the indicator reads, or None."""
    if not isinstance(given, Mapping):
        return None
    # (np.array of a dict is no matrix: say which rows, and that they are the feasible ones.)
    if "front_objectives" in given:
        return (f"a result's front is {name}=result.front_objectives, its feasible rows "
                f"result.front_objectives[result.front_violations == 0]")
    if "objectives" in given and "violations" in given:
        return (f"a population's points are {name}=population.objectives, its feasible rows "
                f"population.objectives[population.violations == 0]")
    return None


def _indicator(kind: Any, front: Any, reference: Any, objectives: Any) -> float:
    # A str is a sequence too: the module refuses it without saying what to pass.
    if isinstance(objectives, str):
        error = TypeError(
            f"objectives is a list of \"minimize\" or \"maximize\", one per column of the "
            f"front, not the str {shown(objectives)}")
        error.add_note("while processing 'objectives'")
        raise error
    refuse_set("objectives", objectives,
               "a list of \"minimize\" or \"maximize\", one per column of the front")
    for name, given in (("front", front), ("reference", reference)):
        # The module reads an array's data, and a masked array's data beneath its mask too.
        if isinstance(given, np.ma.MaskedArray) and np.ma.is_masked(given):
            error = TypeError(f"{name} holds its points' values, got a masked array with "
                              "values masked: leave those points out")
            error.add_note(f"while processing '{name}'")
            raise error
    for name, given in (("front", front), ("reference", reference)):
        _refuse_beyond_memory(name, given)
    if kind == "hypervolume":
        _warn_long_hypervolume(front)
    _refuse_nan_reference(kind, reference)
    try:
        value = _brenvald.indicator(kind, front, reference, objectives)
    except MemoryError as error:
        error.add_note("the module reads the front and the reference as float64 numbers, "
                       f"copied where they are of another kind or layout: front "
                       f"{_layout(front)}, reference {_layout(reference)}")
        raise
    except TypeError as error:
        if (note := _pymoo_indicator_note(kind)) is not None:
            error.add_note(note)
            raise
        for name, given in (("front", front), ("reference", reference)):
            if not (isinstance(given, np.ndarray) and given.ndim == 2
                    and given.dtype == np.float64) and "call it" not in str(error):
                error.add_note(
                    _run_rows_note(name, given) or
                    ("give the reference point as one row, np.array([point], dtype=float)"
                     if name == "reference" and kind == "hypervolume" else
                     f"give {name} as np.array({name}, dtype=float), a point per row"))
                break
        else:
            _note_senses(error, objectives)
        raise
    except ValueError as error:
        if str(error).startswith("no indicator ") and isinstance(kind, str):
            error.add_note(_kind_note(kind))
        _note_senses(error, objectives)
        note_objective_count(error)
        raise
    if kind == "hypervolume" and value == 0.0:
        _warn_empty_hypervolume(front, reference, objectives)
    return value


def _refuse_nan_reference(kind: Any, reference: Any) -> None:
    """Refuses a reference holding NaN, which the module would measure against all the
    same: a hypervolume of 0 from a NaN point, an IGD of infinity from a NaN row."""
    if not (isinstance(reference, np.ndarray) and reference.ndim == 2
            and reference.dtype == np.float64):
        return  # the module refuses it, saying what it takes
    rows = np.flatnonzero(np.isnan(reference).any(axis=1))
    if not len(rows):
        return
    if kind == "hypervolume":
        raise ValueError("the reference point holds NaN: the hypervolume is measured from "
                         "a point of numbers, one per objective")
    raise ValueError(f"the reference front holds NaN in {len(rows):,} of its "
                     f"{len(reference):,} rows (the first is row {rows[0]}): it is the "
                     "front measured against, known values; leave those rows out, "
                     "reference[~np.isnan(reference).any(axis=1)]")


def _note_senses(error: Exception, objectives: Any) -> None:
    """What to write for objectives given as other libraries give them: a count, DEAP's
    weights (-1.0 minimized, 1.0 maximized), or a sense abbreviated or capitalized."""
    text = str(error)
    if isinstance(objectives, (int, np.integer)) and not isinstance(objectives, bool) \
            and "objectives" in " ".join(getattr(error, "__notes__", [])):
        count = int(objectives)
        error.add_note(f"objectives names a sense per column, not their count: for {count} "
                       f"minimized, objectives=[\"minimize\"] * {count}")
        return
    if text.startswith("expected a sequence of str, found "):
        try:
            weights = [float(w) for w in objectives]
        except (TypeError, ValueError):
            return
        if weights and all(w != 0 and np.isfinite(w) for w in weights):
            words = ", ".join('"minimize"' if w < 0 else '"maximize"' for w in weights)
            error.add_note(f"a sense is named, not weighed (DEAP's weights): these are "
                           f"objectives=[{words}]")
        return
    found = re.fullmatch(r'each objective is "maximize" or "minimize", not "(.*)"', text)
    if found is not None:
        folded = found[1].strip().lower()
        meant = ("minimize" if folded in ("min", "minimize", "minimise", "minimum")
                 else "maximize" if folded in ("max", "maximize", "maximise", "maximum")
                 else None)
        if meant is not None:
            error.add_note(f'the senses are "minimize" and "maximize", in lower case and in '
                           f'full: for "{found[1]}" write "{meant}"')


# Other libraries' keywords of an indicator's points.
_POINT = "as one row, np.array([point], dtype=float), in the objectives' own senses"
INDICATOR_PEERS = {
    "ref_point": f"pymoo's HV(ref_point=r) point is reference=, {_POINT}",
    "ref": f"moocore's ref= point is reference= of \"hypervolume\", {_POINT}; its "
           "reference front of \"igd\" is reference= too, a point per row",
    "reference_point": f"the reference point is reference=, {_POINT}",
    "pf": "pymoo's IGD(pf) front is reference=, a point per row: "
          "indicator(\"igd\", front, pf, objectives)",
    "pareto_front": "the known front is reference=, a point per row",
    "reference_front": "the reference front is reference=, a point per row",
    "F": "pymoo's F is front=, a point per row",
}

# The counts of objectives the module is built for, each compiled on its own.
_MOST_OBJECTIVES = 6
_COUNT_REFUSAL = re.compile(r"(.*) takes? \d to 6 objectives(?: in Python)?, not (\d+)")


def note_objective_count(error: Exception, divisions: int | None = None) -> None:
    """Adds to the module's refusal of more than 6 objectives what to do instead: each
    count of objectives is compiled on its own, 2 to 6, so no setting reaches 7 or more."""
    found = _COUNT_REFUSAL.fullmatch(str(error))
    if found is None or (m := int(found[2])) <= _MOST_OBJECTIVES:
        return
    what = found[1]
    fold = (f"fold the {m:,} into 6 or fewer (drop or add up objectives that move together, "
            "or bound some as constraints=[...]), or weigh them into one score for an "
            "algorithm of one objective")
    if what == "the indicators":
        error.add_note(f"brenvald's indicators are built for 2 to 6 objectives, each count "
                       f"compiled on its own; of {m:,} objectives, GD, IGD and IGD+ are a few "
                       "lines of NumPy (as in the guide's \"Several objectives and "
                       "indicators\"), and an exact hypervolume of more than 6 took "
                       "pymoo's and moocore's over 3 s from about 900 points")
    elif what == "das_dennis":
        count = f"{math.comb(divisions + m - 1, m - 1):,} " if divisions else ""
        error.add_note(f"the {count}directions of {m:,} objectives would serve no run here: "
                       f"brenvald's Nsga3 and Moead, which take them, are built for 2 to 6 "
                       f"objectives; {fold}")
    elif what == "multi-objective algorithms":
        error.add_note(f"brenvald's Nsga2, Nsga3, Moead, SmsEmoa and Spea2 are built for 2 to 6 "
                       f"objectives, each count compiled on its own: {fold}")
    else:
        error.add_note(f"brenvald's problems of several objectives are built for 2 to 6, as "
                       f"its algorithms are, each count compiled on its own: none of "
                       f"{m:,} objectives runs here")


if TYPE_CHECKING:
    def das_dennis(objectives: int, divisions: int) -> NDArray[np.float64]:
        """The Das-Dennis simplex-lattice points for `objectives` objectives (2 to 6), a point
        per row: every point whose coordinates are multiples of 1/`divisions` summing to 1."""
else:
    @functools.wraps(_brenvald.das_dennis)
    def das_dennis(*args, **kwargs):
        # The module binds the arguments itself, naming pymoo's keywords where it meets them.
        given = dict(zip(("objectives", "divisions"), args))
        if len(args) + len(kwargs) == 2 and not given.keys() & kwargs.keys():
            given.update(kwargs)
        m, h = given.get("objectives"), given.get("divisions")
        for name, value in (("objectives", m), ("divisions", h)):
            if isinstance(value, (bool, np.bool_)):
                # The module would read True as 1, a lattice nobody asked for.
                raise TypeError(f"das_dennis's {name} is a whole number, not the bool "
                                f"{bool(value)!r}")
        whole = (int, np.integer)
        if isinstance(m, whole) and isinstance(h, whole):
            _refuse_directions_beyond_memory(int(m), int(h))
        try:
            return _brenvald.das_dennis(*args, **kwargs)
        except ValueError as error:
            note_objective_count(error, int(h) if isinstance(h, whole) else None)
            raise


def _refuse_truth_count(function: str, names: tuple[str, ...], name: str,
                        args: tuple[Any, ...], kwargs: dict[str, Any]) -> None:
    """Refuses a bool given as the count `name` of `function`, which the module reads as
    1 or 0 (NumPy's bool it refuses itself)."""
    given = dict(zip(names, args)) | kwargs
    value = given.get(name)
    if isinstance(value, bool):
        raise TypeError(f"{function}'s {name} is a whole number, not the bool "
                        f"{bool(value)!r}")


if TYPE_CHECKING:
    def optimal_front(problem: str, points: int) -> NDArray[np.float64] | None:
        """At least `points` points of the known Pareto-optimal front of the multi-objective
        problem that `problem` (JSON) describes, a row of objective values each; None when
        no front is known.

        Where the front is the feasible part of a surface (C2-DTLZ2, C3-DTLZ1, C3-DTLZ4,
        DC1- and DC3-DTLZ, MW8 and WFG2, with 3 or more objectives), it is searched for in
        ever finer lattices over the surface: up to 8192 lattice points per point asked and
        2^26 in all, from milliseconds for a few hundred points to a minute for 2^20. A
        search that runs out returns the points it found, which may be fewer than asked."""

    def multi_problem_names(objectives: int) -> list[str]:
        """The names of the problems of `brenvald::multi::problems::all()` with
        `objectives` objectives, 2 to 6, in its order."""
else:
    @functools.wraps(_brenvald.optimal_front)
    def optimal_front(*args, **kwargs):
        # True would ask for a front of one point.
        _refuse_truth_count("optimal_front", ("problem", "points"), "points", args, kwargs)
        return _brenvald.optimal_front(*args, **kwargs)

    @functools.wraps(_brenvald.multi_problem_names)
    def multi_problem_names(*args, **kwargs):
        _refuse_truth_count("multi_problem_names", ("objectives",), "objectives", args,
                            kwargs)
        return _brenvald.multi_problem_names(*args, **kwargs)

    optimal_front.__module__ = multi_problem_names.__module__ = "brenvald"
    for _wrapper in (optimal_front, multi_problem_names):
        # The module's signature, as help() and the tests read it.
        _wrapper.__text_signature__ = _wrapper.__wrapped__.__text_signature__


def _bits_as_numbers(problem: Any, genomes: Any) -> Any:
    """A bit-string problem's genomes of bools, as a Binary run's best and the optimum's
    solutions are, as the 0s and 1s the module reads; anything else as given."""
    if not (isinstance(genomes, np.ndarray) and genomes.dtype == np.bool_):
        return genomes
    try:
        binary = _brenvald.problem_info(problem).get("genome") == "binary"
    except (TypeError, ValueError):
        return genomes  # the module says what is wrong with the problem
    return genomes.astype(np.float64) if binary else genomes


if TYPE_CHECKING:
    def evaluate(problem: str, genomes: NDArray[Any]) -> Any:
        """The values of `genomes`, a row each, for the problem that `problem` (JSON)
        describes: for a single-objective problem, an array of scores; for a
        multi-objective one, a 2-D array with a row of objective values per genome; and
        with constraints, a tuple of that and an array of constraint violations. NaN for an
        invalid value."""

    def constraints(problem: str, genome: NDArray[Any]) -> NDArray[np.float64]:
        """The constraint values of `genome` for the problem that `problem` (JSON)
        describes: the inequalities `g(x) <= 0`, then the equalities `h(x) = 0`."""
else:
    def _reading_bits(function: Any, rows: str) -> Any:
        """`function(problem, rows)` of the module, a bit-string problem's bools read as
        its bits; any other call as the module takes it."""
        @functools.wraps(function)
        def wrapper(*args, **kwargs):
            given = dict(zip(("problem", rows), args)) | kwargs
            if "problem" in given and rows in given and len(given) == 2:
                return function(given["problem"],
                                _bits_as_numbers(given["problem"], given[rows]))
            return function(*args, **kwargs)
        return wrapper

    evaluate = _reading_bits(_brenvald.evaluate, "genomes")
    constraints = _reading_bits(_brenvald.constraints, "genome")
    evaluate.__module__ = constraints.__module__ = "brenvald"
    for _wrapper in (evaluate, constraints):
        _wrapper.__text_signature__ = _wrapper.__wrapped__.__text_signature__


def _refuse_directions_beyond_memory(m: int, h: int) -> None:
    if 2 <= m <= _MOST_OBJECTIVES and h > 0:
        rows = math.comb(h + m - 1, m - 1)
        from .runner import beyond_memory

        # The module's own bound, 2^24 rows, is 0.8 GB at 6 objectives: more than some
        # machines (a container, a batch job's share) hold.
        if rows <= 1 << 24 and (limit := beyond_memory(rows * m * 8)) is not None:
            raise MemoryError(f"das_dennis({m}, {h}) would have {rows:,} points, "
                              f"{rows * m * 8 / 1e9:,.1f} GB of float64 numbers, more than "
                              f"{limit}: give fewer divisions")


das_dennis.__module__ = "brenvald"


# Other libraries' names of the indicators brenvald computes.
_KIND_NAMES = {"hv": "hypervolume", "igd+": "igd_plus", "igdplus": "igd_plus"}


def _pymoo_indicator_note(kind: Any) -> str | None:
    """What pymoo's indicator object (HV(ref_point=r), IGD(pf), ...) given as the kind is
    here, told by its class name (pymoo is not imported here), or None."""
    module = type(kind).__module__
    if not module.startswith("pymoo."):
        return None
    name = type(kind).__name__
    meant = _KIND_NAMES.get(name.lower(), name.lower())
    if meant not in ("hypervolume", "gd", "igd", "igd_plus"):
        return _kind_note(name)
    against = ("its ref_point as one row, np.array([ref_point])" if meant == "hypervolume"
               else "its pf, the reference front")
    return (f"the kind is a text: pymoo's {name}(...)(F) is bv.indicator(\"{meant}\", F, "
            f"reference, objectives), the reference {against}, the objectives a sense per "
            "column")


def _kind_note(kind: str) -> str:
    known = '"hypervolume", "gd", "igd", "igd_plus" or "spread"'
    folded = kind.strip().lower().replace("-", "_")
    meant = _KIND_NAMES.get(folded, folded)
    if meant in ("hypervolume", "gd", "igd", "igd_plus", "spread"):
        return f'the kinds are {known}, in lower case: for {kind!r} write "{meant}"'
    if meant in ("gd+", "gdplus", "gd_plus"):
        return (f"the kinds are {known}; GD+ (pymoo's GDPlus) is not among them: the "
                f"guide's page of several objectives gives it in a few lines of NumPy")
    return f"the kinds are {known}"


def _warn_empty_hypervolume(front: np.ndarray, reference: np.ndarray, objectives: Any) -> None:
    # A reference no point of the front beats measures nothing: most often one written as
    # for negated values (a peer's habit) where an objective is maximized.
    points = front[np.isfinite(front).all(axis=1)]
    if not len(points):
        return
    maximized = [i for i, sense in enumerate(objectives) if sense == "maximize"]
    above = [i for i in maximized if (reference[0, i] >= points[:, i]).all()]
    hint = (f"; objective {above[0]} is maximized, and its reference belongs below the front's "
            "values, not above them as for the negated values" if above else "")
    warn(f"no point of the front is better than the reference point in every "
         f"objective, so the hypervolume is 0{hint}", RuntimeWarning)


# The exact hypervolume's time by the objectives, measured on random points of a sphere
# on two cores; a front of _LONG_HYPERVOLUME points takes half a minute or more.
HYPERVOLUME_TIMES = {4: "about 3 s at 30,000 points and 30 s at 100,000",
                     5: "about 5 s at 2,000 points and 40 s at 5,000",
                     6: "about 2 s at 300 points and 100 s at 1,000"}
_LONG_HYPERVOLUME = {4: 100_000, 5: 4_000, 6: 700}
# The same two figures as (points, seconds) each, for the time a larger front is foreseen
# to take: the second time times the growth in points to the power the two figures give.
_HYPERVOLUME_FIGURES = {4: ((30_000, 3.0), (100_000, 30.0)), 5: ((2_000, 5.0), (5_000, 40.0)),
                        6: ((300, 2.0), (1_000, 100.0))}


def foreseen_hypervolume(n: int, m: int) -> float:
    """The seconds the exact hypervolume of n points of m objectives (4 to 6) is foreseen
    to take on random points of a sphere, from the figures above."""
    (n1, t1), (n2, t2) = _HYPERVOLUME_FIGURES[m]
    growth = math.log(t2 / t1) / math.log(n2 / n1)
    return t2 * math.pow(n / n2, growth)


def _duration(seconds: float) -> str:
    for unit, size in (("years", 365.25 * 86400), ("days", 86400), ("hours", 3600)):
        if seconds >= 2 * size:
            return f"{seconds / size:,.0f} {unit}"
    return "an hour or more"


def _layout(value: Any) -> str:
    if isinstance(value, np.ndarray):
        return f"of shape {value.shape} and type {value.dtype}"
    return f"a {type(value).__name__}"


def _refuse_beyond_memory(name: str, value: Any) -> None:
    """Refuses an array whose float64 copy, which the module reads, is larger than the
    memory: one broadcast from a value holds any number of points in none."""
    if not isinstance(value, np.ndarray) \
            or value.dtype == np.float64 and value.flags.c_contiguous:
        return  # read where it lies; another kind than an array is the module's to read
    from .runner import beyond_memory

    needed = value.size * 8
    if (limit := beyond_memory(needed)) is not None:
        raise MemoryError(f"{name} of shape {value.shape} is read as {needed / 1e9:,.1f} GB "
                          f"of float64 numbers, more than {limit}: give fewer points")


def _warn_long_hypervolume(front: Any) -> None:
    # Another kind than an array is the module's to refuse.
    if not isinstance(front, np.ndarray) or front.ndim != 2:
        return
    n, m = front.shape
    if m in _LONG_HYPERVOLUME and n >= _LONG_HYPERVOLUME[m]:
        # Past an hour, the time foreseen: "minutes" would understate days.
        foreseen = foreseen_hypervolume(n, m)
        took = ("minutes" if foreseen < 3600 else
                f"{_duration(foreseen)}, as foreseen from those figures")
        warn(
            f"the hypervolume is measured exactly, in time that grows steeply with the points "
            f"at {m} objectives ({HYPERVOLUME_TIMES[m]}, on two cores): this front of {n:,} "
            f"points may take {took} (Ctrl-C stops it)", RuntimeWarning)


indicator.__module__ = "brenvald"


def path_argument(name: str, path: Any) -> None:
    """Refuses what is no path, and a bytes path, in the module's words naming the
    argument, and a path holding a NUL byte, as Python's own open does; the module takes
    every other path as given."""
    try:
        text = os.fspath(path) if path is not None else None
    except TypeError:
        # Python's own words name no argument; resume=True (a switch, as some libraries
        # take it beside a path given elsewhere) is no path either.
        switch = (f" ({name}= takes the path of the checkpoint file, not a switch: leave "
                  "it out for a " + ("fresh run" if name == "resume" else "run that saves none")
                  + ")" if isinstance(path, (bool, np.bool_)) else "")
        raise TypeError(f"{name}: expected str or os.PathLike, not "
                        f"{type(path).__name__}{switch}") from None
    if isinstance(text, bytes):
        raise TypeError(f"{name}: expected str or os.PathLike, not bytes")  # as the module
    if isinstance(text, str) and "\0" in text:
        raise ValueError(f"{name}: the path {shown(text)} holds a NUL byte, which no file name "
                         "can")


def refuse_unsavable(checkpoint: Any, every: Any) -> None:
    """A checkpoint path no save can ever write (empty, a folder, a pipe or a device),
    refused as the first save would refuse it, but before the run spends a generation on
    it; and before the De polish's record, which would go beside it."""
    if checkpoint is None or every is None:
        return  # the module says what goes with what
    text = os.fspath(checkpoint)
    if not isinstance(text, str):
        return
    if text == "":
        code = errno.ENOENT
    else:
        try:
            mode = os.lstat(text).st_mode
        except OSError:
            _refuse_long_name(text)
            return  # a file to be made (or a link replaced): the save says what it meets
        if stat.S_ISREG(mode) or stat.S_ISLNK(mode):
            _refuse_long_name(text)
            return
        code = errno.EISDIR if stat.S_ISDIR(mode) else errno.EINVAL
    reason = ("not a regular file" if code == errno.EINVAL
              else f"{os.strerror(code)} (os error {code})")
    error = _os_error(code, f"checkpoint: can't replace {text}: {reason}", text)
    if text == "":
        error.add_note(empty_path_note("checkpoint"))
    raise error


def empty_path_note(name: str) -> str:
    """The note of an error of `name=''` (checkpoint or resume)."""
    instead = "a fresh run" if name == "resume" else "a run that saves none"
    return f"{name}='' names no file: leave it out (None) for {instead}"


def _refuse_long_name(text: str) -> None:
    """A name its folder takes, but not with the suffix of the save's temporary file
    beside it (".tmp." and twelve digits), which every save writes first."""
    folder, name = os.path.split(text)
    try:
        longest = os.pathconf(folder or ".", "PC_NAME_MAX")
    except (OSError, ValueError):
        return  # no folder yet, or no limit told: the save says what it meets
    size = len(os.fsencode(name)) + len(".tmp.") + 12
    if name and longest > 0 and size > longest:
        code = errno.ENAMETOOLONG
        raise _os_error(code, f"checkpoint: can't create {text}: {os.strerror(code)} (os "
                              f"error {code}): each save writes its file first beside it, "
                              f"named with \".tmp.\" and twelve digits more, {size} bytes, "
                              f"above the {longest} of a name in that folder", text)


_KEPT: dict[type[OSError], type[OSError]] = {}


def _kept(base: type[OSError]) -> type[OSError]:
    """`base` showing the text it was made with, as the module's file errors do, whatever
    errno and filename hold; pickled as `base`."""
    def __reduce__(self: OSError) -> Any:
        return base, (self.errno, self.strerror, self.filename)
    if base not in _KEPT:
        _KEPT[base] = type(base.__name__, (base,), {
            "__str__": lambda self: str(self.args[0]), "__reduce__": __reduce__,
            "__module__": "builtins", "__qualname__": base.__qualname__})
    return _KEPT[base]


def _os_error(code: int, text: str, filename: str) -> OSError:
    """The module's form of a file error: Python's class for the errno, errno, strerror and
    filename set, and `text` as its message."""
    error = _kept(type(OSError(code, "")))(text)
    error.errno, error.strerror, error.filename = code, os.strerror(code), filename
    return error


def resume_error(error: OSError, resume: Any) -> OSError | None:
    """The module's error reading the resume file, made to name the file and resume=;
    None for any other error."""
    try:
        path = os.fspath(resume)
    except TypeError:
        return None
    reason = str(error)
    # Only the reading gives this text alone; a failed save (which may go to the
    # same file) says "checkpoint: " first and carries the run's result.
    if (not isinstance(path, str) or error.filename != path or hasattr(error, "result")
            or reason != f"{error.strerror} (os error {error.errno})"):
        return None
    if error.errno == errno.EINVAL:
        reason = f"not a regular file ({reason})"
    better = type(error)(f"resume: can't read {path}: {reason}")
    better.errno, better.strerror, better.filename = error.errno, error.strerror, error.filename
    return better


_TYPE_NAMES = {"u64": "a whole number 0 or more", "usize": "a whole number 0 or more",
               "u32": "a whole number 0 or more", "u16": "a whole number 0 or more",
               "u8": "a whole number 0 or more", "i64": "a whole number",
               "i32": "a whole number", "f64": "a number", "f32": "a number"}
_EXPECTED = re.compile(r"expected (u64|usize|u32|u16|u8|i64|i32|f64|f32)\b")
_POSITION = re.compile(r" at line \d+ column \d+")


def written_by_us(message: str) -> str:
    """A JSON reader's message about text the package wrote: the reader's type names
    in plain words, and no line and column of text the user never saw."""
    return _POSITION.sub("", _EXPECTED.sub(lambda m: "expected " + _TYPE_NAMES[m[1]], message))


def _deferring(value: Any) -> str | None:
    """What a callable's calls return in place of an answer, when they never give one:
    "coroutines", "asynchronous generators" or "generators"; None for a plain callable.
    A callable object is judged by its __call__."""
    import inspect

    for target in (value, None if inspect.isroutine(value) or isinstance(value, type)
                   or isinstance(value, functools.partial)
                   else getattr(type(value), "__call__", None)):
        if target is None:
            continue
        if inspect.iscoroutinefunction(target):
            return "coroutines"
        if inspect.isasyncgenfunction(target):
            return "asynchronous generators"
        if inspect.isgeneratorfunction(target):
            return "generators"
    return None


def refuse_deferring(name: str, value: Any, wrap: str = "") -> None:
    """Refuses an `async def` or generator function as `name`, before its first call: the
    run goes on as each call returns, so a coroutine's body would never run (Python only
    warns it was never awaited) nor a generator's. `wrap`: how else to write it."""
    kind = _deferring(value)
    if kind is None:
        return
    what, done = (("a generator function (it yields)", "iterate") if kind == "generators"
                  else ("an async def function", "await" if kind == "coroutines" else "iterate"))
    how = "a def that returns, not yields" if kind == "generators" else "a plain def"
    given = name if name.endswith("]") else f"{name}="
    raise TypeError(f"{given} is {what}, whose calls return {kind} that the run would never "
                    f"{done}: it calls {name} and goes on once the call returns. Write it as "
                    f"{how}{wrap if kind == 'coroutines' else ''}")


def anchored(path: Any) -> Any:
    """A relative checkpoint path joined onto the folder the run starts in: the module
    opens it at each save, after calls of a fitness that may change the working folder
    (a solver run in a scratch folder), which would scatter the saves and leave resume=
    an older one. Other values as given, for the module to take or refuse."""
    try:
        text = os.fspath(path) if path is not None else None
    except TypeError:
        return path
    try:
        if isinstance(text, str) and text and not os.path.isabs(text):
            return os.path.join(os.getcwd(), text)
        if isinstance(text, bytes) and text and not os.path.isabs(text):
            return os.path.join(os.getcwdb(), text)
    except OSError:
        pass  # the folder is gone (removed under the job): the module's save names the file
    return path


def as_given(error: OSError, path: Any, given: Any) -> OSError:
    """`error` of a save to the anchored `path`, naming the path as it was `given`."""
    if path is given:
        return error
    full, short = os.fsdecode(path), os.fsdecode(os.fspath(given))

    def back(value: Any) -> Any:
        if isinstance(value, str) and value.startswith(full):
            return short + value[len(full):]
        return value

    text = str(error)
    if full not in text and back(error.filename) is error.filename:
        return error
    if len(error.args) == 2 and error.filename is not None:
        # Python's own form, "[Errno n] reason: 'file'", made again with the file given.
        better = type(error)(error.errno, error.strerror, back(error.filename),
                             *((None, back(error.filename2)) if error.filename2 else ()))
    else:
        better = type(error)(text.replace(full, short))
        better.errno, better.strerror = error.errno, error.strerror
        better.filename = back(error.filename)
        if error.filename2 is not None:
            better.filename2 = back(error.filename2)
    if hasattr(error, "result"):
        better.result = error.result  # type: ignore[attr-defined]
    better.__traceback__ = error.__traceback__
    return better


if TYPE_CHECKING:
    def random_real(bounds: Sequence[tuple[float, float]], seed: int) -> NDArray[np.float64]:
        """Returns a random genome of the real genome of `bounds`, a (lo, hi) pair per gene,
        as the library's `random_genome` of that genome gives it with the generator
        `StreamRng::seed_from_u64(seed)`."""
else:
    _TWO_WAYS = ("two rows of two numbers read two ways", "as pairs these fix both genes")

    @functools.wraps(_brenvald.random_real)
    def random_real(*args, **kwargs):
        given = dict(zip(("bounds", "seed"), args)) | kwargs
        bounds = given.get("bounds")
        if isinstance(bounds, (list, tuple, np.ndarray)) and len(bounds) == 2:
            # The genome of these bounds is bv.Real's, which refuses two rows that read as
            # pairs or as the lows over the highs: read silently here, the draw would be of
            # another box than the one meant.
            from .settings.genomes import _bounds_problem

            try:
                found = _bounds_problem(bounds, False)
            except Exception:
                found = None  # the module says what is wrong with them
            if found is not None and found[1].startswith(_TWO_WAYS):
                raise found[0](f"random_real: {found[1]}")
        try:
            return _brenvald.random_real(*args, **kwargs)
        except (TypeError, OverflowError) as error:
            # A generator or -1 given as the seed: the note every other seed gives.
            if "seed" in given and (note := seed_note(given["seed"])) is not None:
                error.add_note(note)
            raise

    random_real.__module__ = "brenvald"
    random_real.__text_signature__ = _brenvald.random_real.__text_signature__
