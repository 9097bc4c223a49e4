"""Constraints as functions: `run(..., constraints=[g, bv.Equality(h)])`.

Each inequality g(x) <= 0 and each equality |h(x)| <= tolerance becomes the one
violation the engine ranks by (the sum of what each constraint is broken by), or,
for Mma, its constraint values with their Jacobian by forward differences placed
inside the bounds as the gradient methods place them, or, for Bo, which models each,
their values alone. A dict with scipy's keys, and
scipy's NonlinearConstraint and LinearConstraint (read by their attributes: scipy is
not needed), mean what they mean there. Any function may return several values, each
one constraint.
"""

from __future__ import annotations

import json
import math
import threading
from collections.abc import Callable, Iterator, Mapping, Sequence
from typing import Any, Literal, TypedDict

import numpy as np

from . import _brenvald
from ._methods import staged
from ._peer_forms import (GRADIENT_NOTE, NOT_A_NUMBER, ONE_TUPLE_NOTE, gradient_like,
                          refuse_unscored)
from .inputs import MASKED_VALUE, floats, foreign_array, refuse_set, shown, unread

__all__ = ["Inequality", "Equality"]

# A constraint function's call is watched as one, inside the fitness's or in a batch's.
_watched_call = _brenvald._watched_call
_CONSTRAINT = _brenvald._watched_kinds["constraint"]


class Inequality:
    """The constraint fun(x) <= 0, met when what `fun` returns is 0 or below (each value,
    when it returns several: a list, tuple or 1-D array)."""

    __slots__ = ("fun",)

    def __init__(self, fun: Callable[[Any], Any]) -> None:
        if not callable(fun):
            raise TypeError(f"Inequality takes a function of the genome, got "
                            f"{type(fun).__name__}")
        self.fun = fun

    def __repr__(self) -> str:
        return f"Inequality({self.fun!r})"

    def __reduce__(self) -> tuple[Any, ...]:
        return Inequality, (self.fun,)


class Equality:
    """The constraint fun(x) = 0, met when |fun(x)| <= `tolerance` (each value, when it
    returns several)."""

    __slots__ = ("fun", "tolerance")

    def __init__(self, fun: Callable[[Any], Any], tolerance: float = 1e-6) -> None:
        if not callable(fun):
            raise TypeError(f"Equality takes a function of the genome, got {type(fun).__name__}")
        if isinstance(tolerance, bool) or not isinstance(tolerance, (int, float, np.integer,
                                                                      np.floating)):
            raise TypeError(f"Equality's tolerance is a number 0 or more, got "
                            f"{type(tolerance).__name__}")
        try:
            finite = math.isfinite(tolerance)
        except OverflowError:  # an int past a float's range
            finite = False
        if not (finite and tolerance >= 0.0):
            raise ValueError(f"Equality's tolerance is a finite number 0 or more, got "
                             f"{shown(tolerance)}")
        self.fun = fun
        self.tolerance = float(tolerance)

    def __repr__(self) -> str:
        return f"Equality({self.fun!r}, tolerance={self.tolerance!r})"

    def __reduce__(self) -> tuple[Any, ...]:
        return Equality, (self.fun, self.tolerance)



_FORMS = ('a function g (meaning g(x) <= 0), bv.Inequality(g), bv.Equality(h, tolerance=...), '
          'a dict as scipy writes it {"type": "ineq" (fun(x) >= 0) or "eq", "fun": f, '
          '"args": ..., "jac": ...}, or a scipy NonlinearConstraint or LinearConstraint')

_DICT_KEYS = ("type", "fun", "jac", "args", "tolerance")

# What a part's values mean, for the message refusing a truth value: the kind of
# constraint, how it is met, and a predicate x0 * x1 >= 1 written so.
_MEANINGS = {
    "le": ("met at 0 or below (g(x) <= 0)", "`1 - x[0]*x[1]`"),
    "ge": ('met at 0 or above (scipy\'s "ineq": fun(x) >= 0)', "`x[0]*x[1] - 1`"),
    "eq": ("met at 0 (h(x) == 0, within the tolerance)", "`x[0]*x[1] - 1` as an equality"),
    "range": ("met between lb and ub (lb <= fun(x) <= ub)",
              "`NonlinearConstraint(lambda x: x[0]*x[1], 1, np.inf)`"),
}


def _fresh(genome: Any) -> Any:
    """A copy of a genome that what writes into it leaves the caller's alone: an array's
    or a dict's (a Space's parameters); anything else as it is."""
    if isinstance(genome, np.ndarray):
        return genome.copy()
    if type(genome) is dict:
        return dict(genome)
    return genome


def _values(count: int | None) -> str:
    return "1 value" if count == 1 else f"{count} values"


def _truth_or_text(value: Any) -> bool:
    return isinstance(value, (bool, np.bool_, str, bytes))


# Why constraint values are never truth values, for every form that tells them.
TRUTH_REFUSED = ("a constraint value is a number met at 0 or below (how far the constraint is "
                 "broken), not a truth value: a predicate like `x[0]*x[1] >= 1` is written "
                 "`1 - x[0]*x[1]`")


def holds_truth_values(value: Any) -> bool:
    """Whether constraint values told hold a truth value: a bool, an array of them, or
    either among a list's items or its rows' items."""
    def truth(v: Any) -> bool:
        return isinstance(v, (bool, np.bool_)) or isinstance(v, np.ndarray) \
            and v.dtype.kind == "b"
    if truth(value):
        return True
    if isinstance(value, (list, tuple)):
        return any(truth(v) or isinstance(v, (list, tuple)) and any(truth(w) for w in v)
                   for v in value)
    return False


def _named_class(item: Any, name: str, *attributes: str) -> bool:
    return type(item).__name__ == name and all(hasattr(item, a) for a in attributes)


def _side(value: Any, label: str, what: str) -> np.ndarray:
    lost = unread(value)
    if lost:
        raise TypeError(f"{label}: {what} is a number or a 1-D array of real numbers, got "
                        f"{lost}")
    try:
        out = np.array(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"{label}: {what} is a number or a 1-D array of numbers, got "
                        f"{type(value).__name__}") from None
    if out.ndim > 1:
        raise ValueError(f"{label}: {what} is a number or a 1-D array of numbers, got an "
                         f"array of shape {out.shape}")
    if np.isnan(out).any():
        raise ValueError(f"{label}: {what} holds NaN")
    return out


# From this many rows on, a column's products and sums are long enough to pay for a step
# of Python each; below, products of the whole matrix are summed along its rows at once.
_COLUMN_LOOP_ROWS = 256


def _column_order_product(columns: np.ndarray, x: np.ndarray) -> np.ndarray:
    """A·x, given A's transpose (C-contiguous), each row summed in column order from its
    first product: elementwise products and sums round alike on every CPU, while `@`,
    `np.sum` and `np.einsum` sum in an order NumPy or its BLAS choose by CPU."""
    n, rows = columns.shape
    if n == 0:
        return np.zeros(rows)
    if rows >= _COLUMN_LOOP_ROWS:
        acc: np.ndarray = columns[0] * x[0]
        term = np.empty_like(acc)
        for j in range(1, n):
            np.multiply(columns[j], x[j], out=term)
            np.add(acc, term, out=acc)
        return acc
    # accumulate is defined as out[j] = out[j - 1] + p[j], in that order.
    products = columns * x[:, None]
    out: np.ndarray = np.add.accumulate(products, axis=0, out=products)[-1]
    return out.copy()


class ConstraintDict(TypedDict, total=False):
    """A constraint as scipy writes it, for type checkers."""

    type: Literal["ineq", "eq"]
    # One argument, the genome, as most are written: a lambda given here is then typed.
    # With "args" they take more, and the dict is taken still as one of `object`.
    fun: Callable[[Any], Any]
    jac: Callable[[Any], Any]
    args: Sequence[Any]
    tolerance: float


# A form `constraints=` takes; `object` for scipy's NonlinearConstraint and
# LinearConstraint, read by their attributes, whose types the package doesn't import.
ConstraintForm = Callable[[Any], Any] | Inequality | Equality | ConstraintDict | object


class _Part:
    """One entry of `constraints=`: a function of the genome giving one value or several,
    each value met within (lo, hi) (an equality within `tolerance` where lo == hi)."""

    def __init__(self, label: str, fun: Callable[..., Any], kind: str, *,
                 args: tuple[Any, ...] = (), jac: Any = None, lo: Any = None, hi: Any = None,
                 tolerance: float = 0.0, count: int | None = None,
                 linear: np.ndarray | None = None) -> None:
        self.label, self.fun, self.kind, self.args = label, fun, kind, args
        self.jac, self.tolerance, self.linear = jac, tolerance, linear
        # A's columns, each contiguous, for the sums in column order.
        self.columns = None if linear is None else np.ascontiguousarray(linear.T)
        self.lo_given, self.hi_given = lo, hi
        self.count = count
        # Where the count was fixed, for the message refusing another.
        self.counted_where = "first call" if count is None else None
        self._lock = threading.Lock()
        self.ranges: list[tuple[float, float]] | None = None
        if count is not None:
            self._set_ranges(count)

    def _set_ranges(self, count: int) -> None:
        if self.kind in ("le", "ge", "eq"):
            return
        lo = np.broadcast_to(self.lo_given, (count,)) if self.lo_given.ndim == 0 \
            else self.lo_given
        hi = np.broadcast_to(self.hi_given, (count,)) if self.hi_given.ndim == 0 \
            else self.hi_given
        for side, name in ((lo, "lb"), (hi, "ub")):
            if len(side) != count:
                raise ValueError(f"{self.label} returns {count} values, and its {name} has "
                                 f"{len(side)}: one bound per value, or one for all")
        self.ranges = [(float(a), float(b)) for a, b in zip(lo, hi)]

    # ---- reading what the function returns ----------------------------------------------

    def _refused(self, value: Any) -> TypeError:
        meets, written = _MEANINGS[self.kind]
        if isinstance(value, (str, bytes)):
            got = type(value).__name__
        elif isinstance(value, np.ndarray):
            got = f"an array of {value.dtype}"
        else:
            got = type(value).__name__
        return TypeError(
            f"{self.label} returns a number, got {got}: a constraint function returns how "
            f"far the constraint is from being met, a number {meets}, not a truth value or "
            f"a text; a predicate like `x[0]*x[1] >= 1` is written {written}")

    def raw(self, genome: Any) -> np.ndarray:
        """The function's values at `genome`, as a 1-D float64 array."""
        if self.columns is not None:
            if isinstance(genome, Mapping):
                raise TypeError(f"{self.label}: a LinearConstraint takes a genome of numbers, "
                                "and a Space's constraints get its named values: write it as "
                                "a function of them")
            _numbers_only(genome, self.label)
            x = np.asarray(genome, dtype=np.float64)
            out = _column_order_product(self.columns, x)
        else:
            value = (_watched_call(_CONSTRAINT, self.fun, genome, *self.args) if self.args
                     else _watched_call(_CONSTRAINT, self.fun, genome))
            out = self._read(value)
        count = len(out)
        if self.count != count:
            with self._lock:
                if self.count is None:
                    self._set_ranges(count)
                    self.count = count
            if self.count != count and self.counted_where is None:
                raise ValueError(f"{self.label} returns {_values(count)}, and its lb and ub "
                                 f"are for {self.count}: one bound per value, or one for all")
            if self.count != count:
                raise ValueError(f"{self.label} returned {_values(self.count)} at its first "
                                 f"genome and {count} now: a constraint function returns as "
                                 "many values at every genome")
        return out

    def _read(self, value: Any) -> np.ndarray:
        if type(value) is float:
            return np.array((value,))
        if (array := foreign_array(value)) is not None:
            value = array  # JAX's or another library's array
        if _truth_or_text(value):
            raise self._refused(value)
        if isinstance(value, np.ndarray):
            if value.dtype.kind in "bSU" or value.dtype.kind == "O" and any(
                    _truth_or_text(v) for v in value.ravel()):
                raise self._refused(value)
        elif isinstance(value, (list, tuple)):
            for v in value:
                if _truth_or_text(v) or isinstance(v, np.ndarray) and v.dtype.kind in "bSU":
                    raise self._refused(v)
        else:
            lost = unread(value)
            if lost:
                raise TypeError(f"{self.label} returns real numbers, got {lost}")
            try:
                return np.array((float(value),))
            except (TypeError, ValueError):
                raise TypeError(f"{self.label} returns a number, or several in a list, tuple "
                                f"or 1-D array, got {type(value).__name__}") from None
            except OverflowError as error:
                raise OverflowError(f"{self.label} returns a number too large for a float: "
                                    f"{error}") from None
        out, lost = floats(value)
        if lost:
            raise TypeError(f"{self.label} returns real numbers (NaN for one unknown), got "
                            f"{lost}")
        try:
            if out is None or isinstance(value, np.ndarray):  # its own array stays its own
                out = np.array(value, dtype=np.float64)
        except (TypeError, ValueError):
            raise TypeError(f"{self.label} returns a number, or several in a list, tuple or "
                            f"1-D array of numbers, got {type(value).__name__}") from None
        if out.ndim > 1 and out.size != 1:  # one value in any shape is one value
            raise TypeError(f"{self.label} returns a number, or several in a list, tuple or "
                            f"1-D array, got an array of shape {out.shape}")
        return out.reshape(-1)

    # ---- what the values make ---------------------------------------------------------

    def broken(self, values: np.ndarray) -> list[Any]:
        """What each value is broken by (0 or below where met, NaN where unknown)."""
        kind = self.kind
        if kind == "le":
            return list(values)
        if kind == "ge":
            return [-v for v in values]
        if kind == "eq":
            return [abs(v) - self.tolerance for v in values]
        out = []
        assert self.ranges is not None
        for v, (lo, hi) in zip(values, self.ranges):
            if lo == hi:
                out.append(abs(v - lo) - self.tolerance)
            elif v != v:
                out.append(v)
            else:
                # Each side that bounds: an infinite value on an open side meets it, where
                # inf - inf would be NaN, read as broken wholly.
                out.append(max(lo - v if lo > -math.inf else -math.inf,
                               v - hi if hi < math.inf else -math.inf))
        return out

    def inequalities(self, values: np.ndarray) -> list[Any]:
        """The values as inequalities met at 0 or below, an equality as two."""
        kind = self.kind
        if kind == "le":
            return list(values)
        if kind == "ge":
            return [-v for v in values]
        if kind == "eq":
            out = []
            for v in values:
                out += [v - self.tolerance, -v - self.tolerance]
            return out
        out = []
        assert self.ranges is not None
        for v, (lo, hi) in zip(values, self.ranges):
            if lo == hi:
                out += [v - lo - self.tolerance, lo - v - self.tolerance]
                continue
            if hi < math.inf:
                out.append(v - hi)
            if lo > -math.inf:
                out.append(lo - v)
        return out

    def inequality_signs(self) -> list[tuple[int, float]]:
        """For each inequality, the value it comes from and its sign (+1 or -1)."""
        assert self.count is not None
        if self.kind == "le":
            return [(j, 1.0) for j in range(self.count)]
        if self.kind == "ge":
            return [(j, -1.0) for j in range(self.count)]
        if self.kind == "eq":
            return [s for j in range(self.count) for s in ((j, 1.0), (j, -1.0))]
        out = []
        assert self.ranges is not None
        for j, (lo, hi) in enumerate(self.ranges):
            if lo == hi:
                out += [(j, 1.0), (j, -1.0)]
                continue
            if hi < math.inf:
                out.append((j, 1.0))
            if lo > -math.inf:
                out.append((j, -1.0))
        return out

    def jacobian(self, x: np.ndarray) -> np.ndarray | None:
        """The values' Jacobian at x (a row per value) when the constraint gives it, else
        None: forward differences then."""
        if self.linear is not None:
            return self.linear
        if not callable(self.jac):
            return None
        answer = _watched_call(_CONSTRAINT, self.jac, _fresh(x), *self.args)
        if hasattr(answer, "toarray"):
            answer = answer.toarray()  # a sparse matrix, which scipy takes too
        try:
            out = np.array(answer, dtype=np.float64)
        except (TypeError, ValueError):
            raise TypeError(f"{self.label}: its jac returns the Jacobian, numbers in an array "
                            f"of shape ({self.count}, {len(x)}), got "
                            f"{type(answer).__name__}") from None
        if out.ndim < 2 and self.count == 1:
            out = out.reshape(1, -1)
        if out.shape != (self.count, len(x)):
            raise ValueError(f"{self.label}: its jac returns the Jacobian, of shape "
                             f"({self.count}, {len(x)}) (a row per value), got shape "
                             f"{out.shape}")
        return out


def _one(item: Any, i: int) -> _Part:
    label = f"constraints[{i}]"
    if isinstance(item, Inequality):
        return _Part(label, item.fun, "le")
    if isinstance(item, Equality):
        return _Part(label, item.fun, "eq", tolerance=item.tolerance)
    if isinstance(item, Mapping):
        return _from_dict(item, label)
    if _named_class(item, "NonlinearConstraint", "fun", "lb", "ub"):
        return _nonlinear(item, label)
    if _named_class(item, "LinearConstraint", "A", "lb", "ub"):
        return _linear(item, label)
    if _named_class(item, "Bounds", "lb", "ub"):
        raise TypeError(f"{label} is a Bounds: bounds go with the genome, as "
                        "bv.Real(bounds=Bounds(lb, ub)), not in constraints=")
    if callable(item):
        return _Part(label, item, "le")
    error = TypeError(f"{label} is {_FORMS}, got {type(item).__name__}")
    if isinstance(item, str):
        error.add_note(_text_note(item))
    raise error


def _text_note(text: str) -> str:
    # Platypus's and jMetalPy's problems say by a text how a value they set is met.
    return (f"a text such as {text!r} says how a Platypus problem's constraint value is met: "
            "here the constraint is the function that gives the value, met where it is <= 0 "
            "(a \">=0\" constraint c is lambda x: -c(x), an \"==0\" one bv.Equality(c))")


def _from_dict(item: Mapping[str, Any], label: str) -> _Part:
    unknown = set(item) - set(_DICT_KEYS)
    if unknown:
        raise ValueError(f"{label}: unknown key {sorted(unknown)[0]!r}; the keys are "
                         '"type", "fun", "jac", "args" and "tolerance"')
    kind = item.get("type")
    if kind not in ("ineq", "eq"):
        raise ValueError(f'{label}: "type" is "ineq" or "eq", got {kind!r}')
    if "fun" not in item:
        raise ValueError(f'{label}: "fun" is missing: the constraint\'s function')
    fun = item["fun"]
    if not callable(fun):
        raise TypeError(f'{label}: "fun" is a function of the genome, got '
                        f"{type(fun).__name__}")
    args = item.get("args", ())
    # A sequence of arguments, as scipy spreads them after the genome (an array's items
    # too); one value alone is one argument.
    args = tuple(args) if isinstance(args, (tuple, list)) or isinstance(
        args, np.ndarray) and args.ndim else (args,)
    jac = item.get("jac")
    if jac is not None and not callable(jac):
        raise TypeError(f'{label}: "jac" is a function giving the Jacobian of "fun", got '
                        f"{type(jac).__name__}")
    if kind == "ineq":
        if "tolerance" in item:
            raise ValueError(f'{label}: "tolerance" is for "eq" constraints')
        return _Part(label, fun, "ge", args=args, jac=jac)
    try:
        tolerance = Equality(fun, item.get("tolerance", 1e-6)).tolerance
    except (TypeError, ValueError) as e:
        raise type(e)(f"{label}: {e}") from None
    return _Part(label, fun, "eq", args=args, jac=jac, tolerance=tolerance)


def _sides(item: Any, label: str) -> tuple[np.ndarray, np.ndarray]:
    keep = getattr(item, "keep_feasible", False)
    if keep is not None and np.any(np.asarray(keep, dtype=object) != False):  # noqa: E712
        raise ValueError(f"{label}: keep_feasible asks that every point tried stay "
                         "feasible, which no method here promises: the constraint is honoured "
                         "through the violation (a feasible genome ranks above an infeasible "
                         "one); leave keep_feasible False")
    lo, hi = _side(item.lb, label, "lb"), _side(item.ub, label, "ub")
    if lo.ndim and hi.ndim and len(lo) != len(hi):
        raise ValueError(f"{label}: lb has {len(lo)} values and ub {len(hi)}")
    if np.any(np.broadcast_arrays(lo, hi)[0] > np.broadcast_arrays(lo, hi)[1]):
        raise ValueError(f"{label}: a lb is above its ub")
    return lo, hi


def _nonlinear(item: Any, label: str) -> _Part:
    if not callable(item.fun):
        raise TypeError(f"{label}: NonlinearConstraint's fun is a function of the genome, "
                        f"got {type(item.fun).__name__}")
    lo, hi = _sides(item, label)
    count = len(lo) if lo.ndim else len(hi) if hi.ndim else None
    jac = getattr(item, "jac", None)
    return _Part(label, item.fun, "range", jac=jac if callable(jac) else None, lo=lo, hi=hi,
                 tolerance=1e-6, count=count)


def _linear(item: Any, label: str) -> _Part:
    a = item.A
    if hasattr(a, "toarray"):
        a = a.toarray()
    try:
        matrix = np.array(a, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"{label}: LinearConstraint's A is a matrix of numbers, got "
                        f"{type(a).__name__}") from None
    matrix = np.atleast_2d(matrix)
    if matrix.ndim != 2:
        raise ValueError(f"{label}: LinearConstraint's A is a matrix, got shape {matrix.shape}")
    if not np.isfinite(matrix).all():
        raise ValueError(f"{label}: LinearConstraint's A holds a number that is not finite")
    lo, hi = _sides(item, label)
    return _Part(label, lambda x: None, "range", lo=lo, hi=hi, tolerance=1e-6,
                 count=len(matrix), linear=matrix)


def _numbers_only(genome: Any, label: str) -> None:
    # A network or a tree has no genes to multiply by A: np.size would count it as one.
    if isinstance(genome, (_brenvald.NeatNetwork, _brenvald.Tree)):
        kind = "network" if isinstance(genome, _brenvald.NeatNetwork) else "tree"
        raise TypeError(f"{label}: a LinearConstraint takes a genome of numbers, not a {kind}: "
                        f"write it as a function of the {kind}")


class Constraints:
    """The constraint functions of one run."""

    def __init__(self, items: Sequence[Any]) -> None:
        self.parts = [_one(item, i) for i, item in enumerate(items)]

    def __len__(self) -> int:
        """The number of values: each part's, as far as known, else one."""
        return sum(1 if p.count is None else p.count for p in self.parts)

    def _linear_length(self, genome: Any) -> None:
        for p in self.parts:
            if p.linear is not None:
                _numbers_only(genome, p.label)
            if p.linear is not None and not isinstance(genome, Mapping) \
                    and p.linear.shape[1] != np.size(genome):
                raise ValueError(f"{p.label}: LinearConstraint's A has {p.linear.shape[1]} "
                                 f"columns, for a genome of {np.size(genome)} genes")

    def values(self, genome: Any) -> np.ndarray:
        """What each constraint's function gives at `genome`, in order, a vector's values
        one after another. Each function gets a genome of its own."""
        if len(self.parts) == 1:
            part = self.parts[0]
            if part.linear is not None:
                self._linear_length(genome)
            return part.raw(_fresh(genome))
        out = []
        for part in self.parts:
            if part.linear is not None:
                self._linear_length(genome)
            out.append(part.raw(_fresh(genome)))
        return np.concatenate(out)

    def _split_values(self, values: np.ndarray) -> list[np.ndarray]:
        out, at = [], 0
        for p in self.parts:
            n = 1 if p.count is None else p.count
            out.append(values[at:at + n])
            at += n
        return out

    def violation(self, values: np.ndarray) -> float:
        """The sum of what each constraint is broken by (NaN counts as broken wholly)."""
        total = 0.0
        for part, v in zip(self.parts, self._split_values(values)):
            for broken in part.broken(v):
                if broken != broken:
                    return math.inf
                if broken > 0.0:
                    total += broken
        return total

    def inequalities(self, values: np.ndarray) -> np.ndarray:
        """The constraints as values that are met at 0 or below: an equality as the two
        inequalities h - tolerance and -h - tolerance."""
        out: list[Any] = []
        for part, v in zip(self.parts, self._split_values(values)):
            out += part.inequalities(v)
        return np.array(out, dtype=np.float64)

    def inequality_count(self, probe: Any) -> int:
        """The number of inequalities, each function called once at `probe` whose count of
        values is not known yet."""
        for part in self.parts:
            if part.count is None:
                part.raw(_fresh(probe))
        return sum(len(p.inequality_signs()) for p in self.parts)

    def equality_rows(self) -> list[int]:
        """The inequalities that come in pairs from equalities (h - tolerance and -h -
        tolerance), by their place among all, once every count is known."""
        out: list[int] = []
        at = 0
        for part in self.parts:
            signs = part.inequality_signs()
            if part.kind == "eq":
                out += range(at, at + len(signs))
            elif part.kind == "range":
                assert part.ranges is not None
                k = at
                for lo, hi in part.ranges:
                    if lo == hi:
                        out += [k, k + 1]
                        k += 2
                    else:
                        k += (hi < math.inf) + (lo > -math.inf)
            at += len(signs)
        return out

    def given_jacobians(self, x: np.ndarray,
                        jacobian: np.ndarray) -> list[tuple[_Part, slice]] | None:
        """Fills the rows of `jacobian` of the constraints that give their Jacobian; the
        parts left to forward differences with their rows, or None when no part gives
        one (then all rows come from differences)."""
        found = [p.jacobian(x) for p in self.parts]
        if all(j is None for j in found):
            return None
        left, at = [], 0
        for part, j in zip(self.parts, found):
            signs = part.inequality_signs()
            rows = slice(at, at + len(signs))
            if j is None:
                left.append((part, rows))
            else:
                for r, (value, sign) in enumerate(signs):
                    jacobian[at + r] = sign * j[value]
            at += len(signs)
        return left

    # ---- the violation route -----------------------------------------------------------

    def scored(self, fitness: Callable[[Any], Any], objectives: int) -> Callable[[Any], Any]:
        """A one-genome fitness that also returns the constraints' violation, added to
        one the fitness returns itself. The constraints see the genome as asked, whatever
        the fitness writes into its own."""
        def scored(genome: Any) -> Any:
            kept = _fresh(genome)
            answer = fitness(genome)
            if answer is None:
                return None
            scores, own = _split(answer, objectives)
            if objectives == 1:
                refuse_unscored(scores)
            violation = self.violation(self.values(kept))
            return scores, violation if own is None else _own_violation(answer, own) + violation
        return scored

    def scored_batch(self, fitness: Callable[[Any], tuple[Any, Any]],
                     decode: Callable[[Any], Any] | None = None) -> Callable[[Any], Any]:
        """A batch fitness giving (scores, violations) that adds the constraints'
        violations, computed a genome at a time on the calling thread (of what `decode`
        makes of each genome, when given), at the genomes as asked."""
        def scored(genomes: Any) -> tuple[Any, Any]:
            kept = (genomes.copy() if isinstance(genomes, np.ndarray)
                    else [_fresh(g) for g in genomes] if isinstance(genomes, list)
                    else genomes)
            scores, own = fitness(genomes)
            added = np.array([self.violation(self.values(g if decode is None else decode(g)))
                              for g in kept], dtype=np.float64)
            return scores, added if own is None else np.asarray(own, dtype=np.float64) + added
        return scored

    # ---- Bo ----------------------------------------------------------------------------

    def valued_at(self, genome: Any, score: Any) -> np.ndarray:
        """The constraints as inequalities at `genome`; NaN for a genome whose score is
        missing (None or NaN), whose constraints then go unasked, as with a violation."""
        if score is None or isinstance(score, (float, np.floating)) and score != score:
            return np.full(sum(len(p.inequality_signs()) for p in self.parts), math.nan)
        return self.inequalities(self.values(genome))

    def valued(self, fitness: Callable[[Any], Any]) -> Callable[[Any], Any]:
        """A one-genome fitness of one objective returning (score, the constraints as
        inequalities), for a method that models each constraint (Bo), at the genome as
        asked."""
        def valued(genome: Any) -> Any:
            kept = _fresh(genome)
            answer = fitness(genome)
            score, own = _split(answer, 1)
            if own is not None:
                raise own_violation_refused()
            refuse_unscored(score)
            return (math.nan if score is None else score), self.valued_at(kept, score)
        return valued

    def valued_batch(self, fitness: Callable[[Any], Any]) -> Callable[[Any], Any]:
        """A batch fitness of one objective returning (scores, a row of the constraints
        as inequalities per genome), at the genomes as asked."""
        def valued(genomes: Any) -> tuple[Any, Any]:
            kept = (genomes.copy() if isinstance(genomes, np.ndarray)
                    else [_fresh(g) for g in genomes])
            answer = fitness(genomes)
            if type(answer) is tuple and len(answer) == 2:
                if answer[1] is not None:
                    raise own_violation_refused()
                answer = answer[0]
            try:
                scores = np.asarray(answer, dtype=np.float64).reshape(len(kept))
            except (TypeError, ValueError):
                return answer, None  # refused as the batch's answer, with its shape
            rows = [self.valued_at(g, s) for g, s in zip(kept, scores)]
            return answer, np.array(rows, dtype=np.float64).reshape(len(rows), -1)
        return valued

    # ---- Mma ---------------------------------------------------------------------------

    def for_mma(self, fitness: Callable[[Any], Any], gradient: Callable[[Any], Any] | None,
                combined: bool, bounds: Sequence[Sequence[float]],
                batch: Callable[[np.ndarray], np.ndarray] | None = None,
                apart: list[bool] | None = None) -> Callable[[Any], Any]:
        """A combined fitness for Mma: (value, gradient, constraint values, Jacobian),
        the gradient from `gradient=` or the fitness's own when given, else both by
        forward differences; the Jacobian of a constraint that gives it (scipy's "jac",
        a LinearConstraint's A) from there. With `batch`, a fitness of a matrix that scores
        the point and its difference points in one call. `apart[0]` is set once a
        difference point scores other than its point."""
        return _mma_fitness(fitness, gradient, combined, bounds, self, batch, apart)


def own_violation_refused() -> TypeError:
    return TypeError("Bo models each constraint from its values: with constraints= functions "
                     "the fitness returns its score alone, or write its own violation as one "
                     "more constraint function")


def box_middle(text: str, space: Any) -> Any:
    """The middle of the genome's box as the fitness gets a genome (whole numbers for an
    integer genome, the named values for a Space): where a constraint function is first
    called to count its values."""
    genome = json.loads(text).get("genome") or {}
    bounds = genome.get("bounds") or []
    if genome.get("type") == "integer":
        return np.array([(int(lo) + int(hi)) // 2 for lo, hi in bounds], dtype=np.int64)
    middle = np.array([(float(lo) + float(hi)) / 2.0 for lo, hi in bounds], dtype=np.float64)
    return middle if space is None else space.decode(middle)


def _split(answer: Any, objectives: int) -> tuple[Any, Any]:
    """(scores, violation or None) of a one-genome answer."""
    if type(answer) is tuple and len(answer) == 2:
        first = answer[0]
        if objectives == 1 or isinstance(first, (Sequence, np.ndarray)) \
                and not isinstance(first, str) or _array_of_scores(first):
            return first, answer[1]
    return answer, None


def _array_of_scores(value: Any) -> bool:
    """Whether `value` is another library's array of one or more dimensions (PyTorch's,
    JAX's), scores as the module reads them beside a violation; a 0-d one is a number."""
    if isinstance(value, (np.ndarray, np.generic)) or not any(
            hasattr(type(value), name) for name in ("__array__", "__dlpack__",
                                                    "__array_namespace__")):
        return False
    ndim = getattr(value, "ndim", None)
    return not isinstance(ndim, int) or ndim > 0


def module_float(value: Any) -> float:
    """`value` read as a number as the module reads one, refused as it refuses one:
    Python's float() would also parse a text and keep a numpy complex's real part."""
    if type(value) is float:
        return value
    if isinstance(value, (str, bytes, bytearray)):
        raise TypeError(f"must be real number, not {type(value).__name__}")
    # A masked value's float() would be NaN, an unknown, with a warning alone.
    if isinstance(value, np.ma.MaskedArray) and value.ndim == 0 and np.ma.is_masked(value):
        raise TypeError(MASKED_VALUE)
    if isinstance(value, (np.complexfloating, np.ndarray)) and np.iscomplexobj(value) \
            and unread(np.asarray(value)):
        raise TypeError(f"a {type(value).__name__} with an imaginary part other than 0 is "
                        "not a real number: give its real part (.real) if that is the value")
    if isinstance(value, np.ndarray) and value.ndim > 0:
        # The module takes no array of one or more dimensions for a number, masked or not.
        raise TypeError("only 0-dimensional arrays can be converted to Python scalars")
    if not hasattr(type(value), "__float__") and not hasattr(type(value), "__index__"):
        raise TypeError(f"must be real number, not {type(value).__name__}")
    return float(value)


def _module_score(answer: Any) -> float:
    """One objective's score, refused in the module's words (and noted as the module's
    refusal is)."""
    try:
        return module_float(answer)
    except TypeError as error:
        refused = TypeError(NOT_A_NUMBER.format(type(answer).__name__))
        if not isinstance(answer, (list, tuple, np.ndarray, np.generic)) and any(
                hasattr(type(answer), n) for n in ("__array__", "__dlpack__",
                                                   "__array_namespace__")):
            # Another library's array (a pandas Series): noted as a list of scores is.
            setattr(refused, "_array_answer", True)
        raise refused from error


def _own_violation(answer: tuple[Any, Any], own: Any) -> float:
    """The violation a fitness returns beside its score, read as the module reads one,
    refused as the module refuses it."""
    if type(own) is float:
        return own
    try:
        return module_float(own)
    except TypeError as e:
        shown = ", ".join(type(v).__name__ for v in answer)
        raise TypeError("a fitness function's tuple is (score, constraint violation), two "
                        f"numbers, not ({shown})") from e


def _one_item(constraints: Any) -> bool:
    return isinstance(constraints, (Inequality, Equality, Mapping)) or callable(constraints) \
        or _named_class(constraints, "NonlinearConstraint", "fun", "lb", "ub") \
        or _named_class(constraints, "LinearConstraint", "A", "lb", "ub") \
        or _named_class(constraints, "Bounds", "lb", "ub")


def constraint_set(constraints: Any) -> Constraints | None:
    """The constraint functions of `constraints=`, None for anything else (a count, the
    module's form, refused there when it is not one)."""
    if _one_item(constraints):
        constraints = [constraints]
    if constraints is None or isinstance(constraints, (float, np.floating, Iterator, str)) or (
            isinstance(constraints, np.ndarray) and constraints.ndim > 0):
        # Neither a count nor a list: the forms a list's items take.
        error = TypeError(f"constraints= is a count m (the fitness returns m constraint "
                          f"values), {_FORMS}, or a list of these, got "
                          f"{type(constraints).__name__}")
        if isinstance(constraints, str):
            error.add_note(_text_note(constraints))
        elif constraints is None:
            # scipy's and pymoo's "none" is the default here: the argument left out.
            error.add_note("a run without constraints leaves constraints= out (its default, "
                           "0)")
        raise error
    # A set's order would decide which value is which constraint's.
    refuse_set("constraints=", constraints,
               f"a count m (the fitness returns m constraint values), {_FORMS}, or a list of "
               "these")
    if isinstance(constraints, (str, bytes)) or not isinstance(constraints, Sequence):
        return None
    if len(constraints) == 0:
        raise ValueError("constraints= is an empty list: give the constraints, or leave it out")
    return Constraints(constraints)


def gradients_told(record: Mapping[str, Any] | None) -> bool:
    """Whether the algorithm record runs a method told its gradients with every value
    (Mma), alone or in a stage-running method's stages."""
    found = staged(record)[1]
    return found is not None and found.gradients == "told"


def with_relaxed_rows(text: str, rows: Sequence[int]) -> str:
    """The settings text with the package's default for Mma under equalities: the rows
    that the equalities become relaxed, where the record leaves `relaxed_constraints`
    out."""
    root = json.loads(text)
    record, found = staged(root.get("algorithm") if isinstance(root, dict) else None)
    if not rows or found is None or found.name != "mma" or "relaxed_constraints" in record:
        return text
    record["relaxed_constraints"] = list(rows)
    return json.dumps(root, separators=(",", ":"), allow_nan=False)


def mma_start(record: Mapping[str, Any] | None,
              bounds: Sequence[Sequence[float]]) -> np.ndarray:
    """Where Mma starts when its initial genome is given, else the middle of the bounds:
    the genome a constraint function is first called at to count its values."""
    while isinstance(record, Mapping):
        start = record.get("initial_genome")
        if start is not None:
            return np.array(start, dtype=np.float64)
        record = record.get("algorithm")
    return np.array([(lo + hi) / 2.0 for lo, hi in bounds], dtype=np.float64)


def genome_bounds(text: str) -> list[tuple[float, float]] | None:
    genome = json.loads(text).get("genome")
    if isinstance(genome, Mapping) and genome.get("type") == "real":
        return [(float(lo), float(hi)) for lo, hi in genome["bounds"]]
    return None


def _forward_points(x: np.ndarray, bounds: Sequence[Sequence[float]]) -> list[tuple[int, float]]:
    """For each free gene, the forward-difference point's offset, placed inside the bounds
    by the gradient methods' own rule."""
    return _brenvald._forward_points(x, bounds)


def _mma_fitness(fitness: Callable[[Any], Any], gradient: Callable[[Any], Any] | None,
                 combined: bool, bounds: Sequence[Sequence[float]],
                 constraints: Constraints | None,
                 batch: Callable[[np.ndarray], np.ndarray] | None = None,
                 apart: list[bool] | None = None) -> Callable[[Any], Any]:
    # The fitness and the gradient get a genome of their own, so that one that writes
    # into its genome moves no point the differences or the constraints are taken at.
    def invalid(x: np.ndarray) -> ValueError:
        return ValueError(
            f"Mma needs a valid score at {x.tolist()}, but the fitness returned None "
            "(invalid) there: it steps from each point by its value and gradient and can't "
            "judge one without; return a number at every point within the bounds (a penalty "
            "where the point is unfit), or use a method that takes invalid points")

    def value_and_gradient(x: np.ndarray) -> tuple[float, np.ndarray | None]:
        answer = fitness(x.copy())
        if combined:
            if type(answer) is not tuple or len(answer) != 2:
                raise TypeError("with combined_gradient=True the fitness returns (value, "
                                f"gradient), got {type(answer).__name__}")
            value, g = answer
            if value is None:
                raise invalid(x)
            return _module_score(value), np.asarray(g, dtype=np.float64)
        if answer is None:
            raise invalid(x)
        if type(answer) is tuple:
            error = TypeError(
                "Mma takes the gradient by forward differences of the scores alone: give "
                "constraints as functions (constraints=[g, ...]) rather than violations, got "
                f"a tuple of {len(answer)}" if constraints is None else
                "Mma with constraints= functions takes a fitness that returns the objective's "
                f"value alone (the constraints come from their functions), got a tuple of "
                f"{len(answer)}")
            if len(answer) == 2 and gradient_like(answer[1]):
                error.add_note(GRADIENT_NOTE)
            elif len(answer) == 1:
                error.add_note(ONE_TUPLE_NOTE)
            raise error
        value = _module_score(answer)
        return value, None if gradient is None else np.asarray(gradient(x.copy()),
                                                               dtype=np.float64)

    def combined_fitness(x: np.ndarray) -> Any:
        x = np.array(x, dtype=np.float64)
        score: Callable[[np.ndarray], tuple[float, np.ndarray | None]] = value_and_gradient
        points = _forward_points(x, bounds)
        if batch is not None:
            # The point and its difference points scored at once, in the order and with
            # the values the one-genome route takes them.
            asked = np.repeat(x[np.newaxis], 1 + len(points), axis=0)
            for k, (i, d) in enumerate(points):
                asked[1 + k, i] += d
            told = iter(np.asarray(batch(asked), dtype=np.float64).tolist())

            def score(_point: np.ndarray) -> tuple[float, np.ndarray | None]:
                return float(next(told)), None
        value, g = score(x)
        c = np.empty(0) if constraints is None else constraints.inequalities(constraints.values(x))
        jacobian = np.zeros((len(c), len(x)))
        need_gradient = g is None
        grad = np.zeros(len(x)) if g is None else g
        given = None if constraints is None else constraints.given_jacobians(x, jacobian)
        for i, d in points:
            point = x.copy()
            point[i] += d
            if need_gradient:
                moved = score(point)[0]
                if not math.isfinite(moved) and math.isfinite(value):
                    # A gradient of NaN would pass for an invalid point, and Mma would back off
                    # from a point it can't judge until it stops as if converged.
                    raise ValueError(
                        f"the fitness is {moved!r} at the forward-difference point of gene {i} "
                        f"(the point {x!r} with gene {i} moved by {d!r}, where the fitness is "
                        f"{value!r}): Mma takes the gradient by forward differences and needs "
                        "a finite score there; give the gradient (gradient= or "
                        "combined_gradient=True), or keep the fitness finite within the bounds")
                grad[i] = (moved - value) / d
                if apart is not None and moved != value:
                    apart[0] = True
            if constraints is None:
                continue
            if given is None:
                jacobian[:, i] = (constraints.inequalities(constraints.values(point)) - c) / d
            else:
                for part, rows in given:
                    jacobian[rows, i] = (np.array(part.inequalities(part.raw(_fresh(point))))
                                         - c[rows]) / d
        if constraints is None or not len(c):
            # Constraints that bound nothing (scipy's lb=-inf, ub=inf) leave Mma none.
            return value, grad
        return value, grad, c, jacobian

    return combined_fitness


def difference_calls(bounds: Sequence[Sequence[float]]) -> int:
    """The fitness calls of one Mma evaluation whose gradient is by forward differences:
    the point and one per free gene."""
    return 1 + sum(1 for lo, hi in bounds if lo < hi)


def mma_without_gradient(fitness: Callable[[Any], Any],
                         bounds: Sequence[Sequence[float]],
                         batch: bool = False,
                         apart: list[bool] | None = None) -> Callable[[Any], Any]:
    """A plain fitness given to Mma, as (value, gradient) by forward differences; with
    `batch`, a fitness of a matrix that scores the point and its difference points in one
    call. `apart[0]` is set once a difference point scores other than its point."""
    if batch:
        return _mma_fitness(fitness, None, False, bounds, None, fitness, apart)
    return _mma_fitness(fitness, None, False, bounds, None, None, apart)
