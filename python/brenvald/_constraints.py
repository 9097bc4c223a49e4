"""Constraints as functions: `run(..., constraints=[g, bv.Equality(h)])`.

Each inequality g(x) <= 0 and each equality |h(x)| <= tolerance becomes the one
violation the engine ranks by (the sum of what each constraint is broken by), or,
for Mma, its constraint values with their Jacobian by forward differences placed
inside the bounds as the gradient methods place them.
"""

from __future__ import annotations

import json
import math
from collections.abc import Callable, Mapping, Sequence
from typing import Any

import numpy as np

__all__ = ["Inequality", "Equality"]

# sqrt(2^-52): the forward-difference step of the gradient methods.
_FORWARD_STEP = 1.4901161193847656e-08


class Inequality:
    """The constraint fun(x) <= 0, met when what `fun` returns is 0 or below."""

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
    """The constraint fun(x) = 0, met when |fun(x)| <= `tolerance`."""

    __slots__ = ("fun", "tolerance")

    def __init__(self, fun: Callable[[Any], Any], tolerance: float = 1e-6) -> None:
        if not callable(fun):
            raise TypeError(f"Equality takes a function of the genome, got {type(fun).__name__}")
        if isinstance(tolerance, bool) or not isinstance(tolerance, (int, float, np.integer,
                                                                      np.floating)):
            raise TypeError(f"Equality's tolerance is a number 0 or more, got "
                            f"{type(tolerance).__name__}")
        if not (math.isfinite(tolerance) and tolerance >= 0.0):
            raise ValueError(f"Equality's tolerance is a finite number 0 or more, got "
                             f"{tolerance!r}")
        self.fun = fun
        self.tolerance = float(tolerance)

    def __repr__(self) -> str:
        return f"Equality({self.fun!r}, tolerance={self.tolerance!r})"

    def __reduce__(self) -> tuple[Any, ...]:
        return Equality, (self.fun, self.tolerance)


_FORMS = ('a function g (meaning g(x) <= 0), bv.Inequality(g), bv.Equality(h, tolerance=...), '
          'or a dict {"type": "ineq" or "eq", "fun": f, "tolerance": t}')


def _one(item: Any, i: int) -> Inequality | Equality:
    if isinstance(item, (Inequality, Equality)):
        return item
    if isinstance(item, Mapping):
        unknown = set(item) - {"type", "fun", "tolerance"}
        if unknown:
            raise ValueError(f"constraints[{i}]: unknown key {sorted(unknown)[0]!r}; the keys are "
                             f'"type", "fun" and "tolerance"')
        kind = item.get("type")
        if kind not in ("ineq", "eq"):
            raise ValueError(f'constraints[{i}]: "type" is "ineq" or "eq", got {kind!r}')
        if "fun" not in item:
            raise ValueError(f'constraints[{i}]: "fun" is missing: the constraint\'s function')
        if kind == "ineq":
            if "tolerance" in item:
                raise ValueError(f'constraints[{i}]: "tolerance" is for "eq" constraints')
            return _named(Inequality, i, item["fun"])
        return _named(Equality, i, item["fun"], item.get("tolerance", 1e-6))
    if callable(item):
        return Inequality(item)
    raise TypeError(f"constraints[{i}] is {_FORMS}, got {type(item).__name__}")


def _named(kind: type[Inequality] | type[Equality], i: int,
           *args: Any) -> Inequality | Equality:
    try:
        return kind(*args)
    except (TypeError, ValueError) as e:
        raise type(e)(f"constraints[{i}]: {e}") from None


class Constraints:
    """The constraint functions of one run."""

    def __init__(self, items: Sequence[Any]) -> None:
        self.items = [_one(item, i) for i, item in enumerate(items)]

    def __len__(self) -> int:
        return len(self.items)

    def values(self, genome: Any) -> np.ndarray:
        """What each constraint's function gives at `genome`, in order."""
        out = np.empty(len(self.items))
        for i, c in enumerate(self.items):
            value = c.fun(genome)
            try:
                out[i] = float(value)
            except (TypeError, ValueError):
                raise TypeError(f"constraints[{i}] returns a number, got "
                                f"{type(value).__name__}") from None
        return out

    def violation(self, values: np.ndarray) -> float:
        """The sum of what each constraint is broken by (NaN counts as broken wholly)."""
        total = 0.0
        for c, v in zip(self.items, values):
            broken = v if isinstance(c, Inequality) else abs(v) - c.tolerance
            if broken != broken:
                return math.inf
            if broken > 0.0:
                total += broken
        return total

    def inequalities(self, values: np.ndarray) -> np.ndarray:
        """The constraints as values that are met at 0 or below: an equality as the two
        inequalities h - tolerance and -h - tolerance."""
        out = []
        for c, v in zip(self.items, values):
            if isinstance(c, Inequality):
                out.append(v)
            else:
                out += [v - c.tolerance, -v - c.tolerance]
        return np.array(out, dtype=np.float64)

    def inequality_count(self) -> int:
        return sum(1 if isinstance(c, Inequality) else 2 for c in self.items)

    # ---- the violation route -----------------------------------------------------------

    def scored(self, fitness: Callable[[Any], Any], objectives: int) -> Callable[[Any], Any]:
        """A one-genome fitness that also returns the constraints' violation, added to
        one the fitness returns itself."""
        def scored(genome: Any) -> Any:
            answer = fitness(genome)
            if answer is None:
                return None
            scores, own = _split(answer, objectives)
            violation = self.violation(self.values(genome))
            return scores, violation if own is None else float(own) + violation
        return scored

    def scored_batch(self, fitness: Callable[[Any], tuple[Any, Any]],
                     decode: Callable[[Any], Any] | None = None) -> Callable[[Any], Any]:
        """A batch fitness giving (scores, violations) that adds the constraints'
        violations, computed a genome at a time on the calling thread (of what `decode`
        makes of each genome, when given)."""
        def scored(genomes: Any) -> tuple[Any, Any]:
            scores, own = fitness(genomes)
            added = np.array([self.violation(self.values(g if decode is None else decode(g)))
                              for g in genomes], dtype=np.float64)
            return scores, added if own is None else np.asarray(own, dtype=np.float64) + added
        return scored

    # ---- Mma ---------------------------------------------------------------------------

    def for_mma(self, fitness: Callable[[Any], Any], gradient: Callable[[Any], Any] | None,
                combined: bool, bounds: Sequence[Sequence[float]]) -> Callable[[Any], Any]:
        """A combined fitness for Mma: (value, gradient, constraint values, Jacobian),
        the gradient from `gradient=` or the fitness's own when given, else both by
        forward differences."""
        return _mma_fitness(fitness, gradient, combined, bounds, self)


def _split(answer: Any, objectives: int) -> tuple[Any, Any]:
    """(scores, violation or None) of a one-genome answer."""
    if type(answer) is tuple and len(answer) == 2:
        first = answer[0]
        if objectives == 1 or isinstance(first, (Sequence, np.ndarray)) \
                and not isinstance(first, str):
            return first, answer[1]
    return answer, None


def constraint_set(constraints: Any) -> Constraints | None:
    """The constraint functions of `constraints=`, None for anything else (a count, the
    module's form, refused there when it is not one)."""
    if isinstance(constraints, (Inequality, Equality, Mapping)) or callable(constraints):
        constraints = [constraints]
    if isinstance(constraints, (str, bytes)) or not isinstance(constraints, Sequence):
        return None
    if len(constraints) == 0:
        raise ValueError("constraints= is an empty list: give the constraints, or leave it out")
    return Constraints(constraints)


def is_mma(record: Mapping[str, Any] | None) -> bool:
    """Whether the algorithm record runs Mma, alone or in a Continuation's stages."""
    if not isinstance(record, Mapping):
        return False
    kind = record.get("type")
    if kind == "continuation":
        return is_mma(record.get("algorithm"))
    return kind == "mma"


def genome_bounds(text: str) -> list[tuple[float, float]] | None:
    genome = json.loads(text).get("genome")
    if isinstance(genome, Mapping) and genome.get("type") == "real":
        return [(float(lo), float(hi)) for lo, hi in genome["bounds"]]
    return None


def _displacement(x: float, d: float) -> float:
    """The step floating point really makes from x toward x + d, at least one ulp."""
    moved = (x + d) - x
    if moved != 0.0 or not math.isfinite(x):
        return moved
    return float(np.nextafter(x, math.inf if d > 0.0 else -math.inf)) - x


def _forward_points(x: np.ndarray, bounds: Sequence[Sequence[float]]) -> list[tuple[int, float]]:
    """For each free gene, the forward-difference point's offset, placed inside the bounds
    as the gradient methods place it."""
    out = []
    for i, (lo, hi) in enumerate(bounds):
        if not lo < hi:
            continue
        xi = float(x[i])
        h = _FORWARD_STEP * (1.0 if xi != xi else max(abs(xi), 1.0))
        up, down = max(hi - xi, 0.0), max(xi - lo, 0.0)
        d = h if up >= h else -h if down >= h else up if up >= down else -down
        p = xi + _displacement(xi, d)
        p = p if p != p else min(hi, max(lo, p))
        out.append((i, p - xi))
    return out


def _mma_fitness(fitness: Callable[[Any], Any], gradient: Callable[[Any], Any] | None,
                 combined: bool, bounds: Sequence[Sequence[float]],
                 constraints: Constraints | None,
                 batch: Callable[[np.ndarray], np.ndarray] | None = None
                 ) -> Callable[[Any], Any]:
    def value_and_gradient(x: np.ndarray) -> tuple[float, np.ndarray | None]:
        answer = fitness(x)
        if combined:
            if type(answer) is not tuple or len(answer) != 2:
                raise TypeError("with combined_gradient=True the fitness returns (value, "
                                f"gradient), got {type(answer).__name__}")
            value, g = answer
            return float(value), np.asarray(g, dtype=np.float64)
        if type(answer) is tuple:
            raise TypeError("Mma with constraints= functions takes a fitness that returns the "
                            "objective's value alone (the constraints come from their "
                            f"functions), got a tuple of {len(answer)}")
        return float(answer), None if gradient is None else np.asarray(gradient(x),
                                                                       dtype=np.float64)

    def combined_fitness(x: np.ndarray) -> Any:
        x = np.array(x, dtype=np.float64)
        score: Callable[[np.ndarray], tuple[float, np.ndarray | None]] = value_and_gradient
        if batch is not None:
            # The point and its difference points scored at once, in the order and with
            # the values the one-genome route takes them.
            points = _forward_points(x, bounds)
            rows = np.repeat(x[np.newaxis], 1 + len(points), axis=0)
            for k, (i, d) in enumerate(points):
                rows[1 + k, i] += d
            told = iter(np.asarray(batch(rows), dtype=np.float64).tolist())

            def score(_point: np.ndarray) -> tuple[float, np.ndarray | None]:
                return float(next(told)), None
        value, g = score(x)
        c = np.empty(0) if constraints is None else constraints.inequalities(constraints.values(x))
        jacobian = np.zeros((len(c), len(x)))
        need_gradient = g is None
        grad = np.zeros(len(x)) if g is None else g
        for i, d in _forward_points(x, bounds):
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
            if constraints is not None:
                jacobian[:, i] = (constraints.inequalities(constraints.values(point)) - c) / d
        if constraints is None:
            return value, grad
        return value, grad, c, jacobian

    return combined_fitness


def difference_calls(bounds: Sequence[Sequence[float]]) -> int:
    """The fitness calls of one Mma evaluation whose gradient is by forward differences:
    the point and one per free gene."""
    return 1 + sum(1 for lo, hi in bounds if lo < hi)


def mma_without_gradient(fitness: Callable[[Any], Any],
                         bounds: Sequence[Sequence[float]],
                         batch: bool = False) -> Callable[[Any], Any]:
    """A plain fitness given to Mma, as (value, gradient) by forward differences; with
    `batch`, a fitness of a matrix that scores the point and its difference points in one
    call."""
    if batch:
        return _mma_fitness(fitness, None, False, bounds, None, fitness)
    return _mma_fitness(fitness, None, False, bounds, None)
