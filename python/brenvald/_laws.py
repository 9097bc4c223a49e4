"""A regression tree as a law a person reads: infix, simplified, constants rounded.

The tree is brought to a sum of terms, each a coefficient times a product of
factors raised to whole powers; a factor is a variable, a function of such a
sum, or a sum of several terms in parentheses. Constant subtrees are folded
with the primitives' own rules (pdiv by 0 is 1, plog of 0 is 0, psqrt and plog
take the absolute value) and the library's functions, to the tree's own value;
like terms are gathered (x - x is 0, x + x is 2*x, pdiv(x, x) and x/x are 1),
a factor times its inverse cancels, and abs and cos of -p are those of p, sin and
tanh of -p the negation of those of p (as the library computes them, to the bit). These
identities hold wherever the tree's value is finite, no divisor is 0 and no
guard fires: the law is what the tree computes off those points, in real
arithmetic (near the ends of the floating-point range, or where terms cancel,
the two round apart).

The text is Python (with NumPy's sin, cos, exp, log, sqrt, tanh, abs), so it
can be pasted and evaluated: a number that is not finite reads float('inf') or
float('nan'), and a law nested deeper than Python's parser takes, or whose sums
or products are longer than its compiler follows, is written as lines that name
its inner parts (t1 = ..., t2 = ...), the law itself last.
"""

from __future__ import annotations

import keyword
from collections.abc import Callable, Sequence
from typing import Any

import numpy as np

from ._brenvald import portable_math

# A monomial: (atom, power) pairs sorted by atom, no power 0. A sum: monomial -> coefficient,
# no coefficient 0; the empty monomial is the constant term, the empty sum is 0.
Monomial = tuple[tuple[int, int], ...]
Sum = dict[Monomial, float]

_ONE: Monomial = ()
# Functions that never give a negative value (or NaN).
_NONNEGATIVE = frozenset({"abs", "sqrt", "exp"})
# Functions the library computes even or odd to the last bit: f(-x) is f(x), or -f(x).
_EVEN = frozenset({"abs", "cos"})
_ODD = frozenset({"sin", "tanh"})
# Parentheses a part of the law may nest before it is named on a line of its own:
# Python's parser stops at 200.
_NESTING = 90
# Python's compiler recurses once per operator of a chain (a + b + ..., a*b*...) and
# stops near 3000 levels: a sum or product longer than _CHAIN is written in named
# parts, and a part whose chains nest deeper than _HEIGHT is named on a line of its own.
_CHAIN = 500
_HEIGHT = 1000
# How far a tree's values may stray from its constant law and still be that constant
# but for rounding: far above what cancelling terms leave, far below a guard's 1 or 0.
_ROUNDING = 1e-6


def _library(function: str, x: Any) -> Any:
    # The tree's own functions: NumPy's round otherwise, and by CPU too.
    return portable_math(function, np.array([x], dtype=np.float64))[0]


def _folded(name: str, args: Sequence[float]) -> float:
    """The value of a regression primitive at constant arguments, as the tree computes it."""
    a = args[0]
    b = args[1] if len(args) > 1 else 0.0
    with np.errstate(all="ignore"):
        x, y = np.float64(a), np.float64(b)
        table: dict[str, Callable[[], Any]] = {
            "add": lambda: x + y, "sub": lambda: x - y, "mul": lambda: x * y,
            "div": lambda: x / y, "aq": lambda: x / np.sqrt(y * y + 1.0),
            "neg": lambda: -x, "inv": lambda: 1.0 / x, "square": lambda: x * x,
            "cube": lambda: x * x * x, "sin": lambda: _library("sin", x),
            "cos": lambda: _library("cos", x), "exp": lambda: _library("exp", x),
            "log": lambda: _library("log", x), "sqrt": lambda: np.sqrt(x),
            "tanh": lambda: _library("tanh", x), "abs": lambda: np.abs(x),
            "pdiv": lambda: 1.0 if y == 0.0 else x / y,
            "plog": lambda: 0.0 if x == 0.0 else _library("log", np.abs(x)),
            "psqrt": lambda: np.sqrt(np.abs(x)),
        }
        return float(table[name]())


def _whole_power(c: float, e: int) -> float:
    """c**e for a whole e, by the products and the quotient a tree computes: square and cube
    multiply, a divisor's power is 1 over it. NumPy's ** goes to the C library's pow."""
    with np.errstate(all="ignore"):
        out = np.float64(c)
        for _ in range(abs(e) - 1):
            out = out * c
        return float(1.0 / out if e < 0 else out)


class _Laws:
    """The atoms met while one tree is simplified, each made once, so equal subtrees
    are the same atom and compare by number."""

    def __init__(self) -> None:
        self.atoms: list[tuple[str, str, Sum]] = []  # (kind, name, argument)
        self.numbers: dict[Any, int] = {}
        self.nonnegative: list[bool] = []

    # ---- sums ------------------------------------------------------------------------

    @staticmethod
    def constant(value: float) -> Sum:
        # A constant -0.0 keeps its sign, which a divisor's infinity takes; in a sum with
        # other terms it is 0, as add drops it.
        if value == 0.0 and not np.signbit(value):
            return {}
        return {_ONE: value}

    @staticmethod
    def is_constant(s: Sum) -> bool:
        return not s or (len(s) == 1 and _ONE in s)

    def atom(self, kind: str, name: str, argument: Sum) -> Sum:
        key = (kind, name, tuple(sorted(argument.items())))
        number = self.numbers.get(key)
        if number is None:
            number = self.numbers[key] = len(self.atoms)
            self.atoms.append((kind, name, argument))
            self.nonnegative.append(name in _NONNEGATIVE if kind == "function" else
                                    kind == "group" and self.is_nonnegative(argument))
        return {((number, 1),): 1.0}

    def variable(self, name: str) -> Sum:
        return self.atom("variable", name, {})

    @staticmethod
    def add(p: Sum, q: Sum) -> Sum:
        out = {m: c for m, c in p.items() if c != 0.0}
        for m, c in q.items():
            total = out.get(m, 0.0) + c
            if total == 0.0:
                out.pop(m, None)
            else:
                out[m] = total
        return out

    @staticmethod
    def scale(p: Sum, c: float) -> Sum:
        if c == 0.0:
            return {}
        return {m: v * c for m, v in p.items()}

    @staticmethod
    def _times(m: Monomial, n: Monomial) -> Monomial:
        powers = dict(m)
        for a, e in n:
            powers[a] = powers.get(a, 0) + e
        return tuple(sorted((a, e) for a, e in powers.items() if e != 0))

    def _factor(self, p: Sum) -> tuple[float, Monomial]:
        """A sum as one coefficient and monomial: a sum of several terms is one atom."""
        if len(p) == 1:
            (m, c), = p.items()
            return c, m
        (group, _), = self.atom("group", "", p).items()
        return 1.0, group

    def mul(self, p: Sum, q: Sum) -> Sum:
        if self.is_constant(p):
            return self.scale(q, p.get(_ONE, 0.0))
        if self.is_constant(q):
            return self.scale(p, q.get(_ONE, 0.0))
        # Only numbers are multiplied out: (x + y)/z reads better than x/z + y/z, and
        # expanding sums times sums could grow without bound.
        c, m = self._factor(p)
        d, n = self._factor(q)
        return self.constant(c * d) if not (m := self._times(m, n)) else {m: c * d}

    def power(self, p: Sum, e: int) -> Sum:
        if self.is_constant(p):
            return self.constant(_whole_power(p.get(_ONE, 0.0), e))
        c, m = self._factor(p)
        return {tuple((a, k * e) for a, k in m): _whole_power(c, e)}

    def divide(self, p: Sum, q: Sum, protected: bool) -> Sum:
        if self.is_constant(q) and q.get(_ONE, 0.0) == 0.0:
            if protected:
                return self.constant(1.0)
            if self.is_constant(p):
                return self.constant(_folded("div", [p.get(_ONE, 0.0), q.get(_ONE, 0.0)]))
        return self.mul(p, self.power(q, -1))

    def function(self, name: str, p: Sum) -> Sum:
        if self.is_constant(p):
            return self.constant(_folded(name, [p.get(_ONE, 0.0)]))
        if name in _EVEN or name in _ODD:
            # f(-p) is f(p) or -f(p), to the bit: one atom for both, so that
            # plog(x - y) - plog(y - x) is 0 as the tree computes it, not log(0) of a
            # difference the law can't see.
            flipped = self.scale(p, -1.0)
            if name == "abs":
                for q in (p, flipped):
                    if self.is_nonnegative(q):
                        return q
            # Of the two, the one made already, else the one without all its signs negative.
            if ("function", name, tuple(sorted(flipped.items()))) in self.numbers or (
                    ("function", name, tuple(sorted(p.items()))) not in self.numbers
                    and all(c < 0.0 for c in p.values())):
                if name in _ODD:
                    return self.scale(self.atom("function", name, flipped), -1.0)
                p = flipped
        return self.atom("function", name, p)

    def is_nonnegative(self, p: Sum) -> bool:
        return all(c >= 0.0 and all(e % 2 == 0 or self.nonnegative[a] for a, e in m)
                   for m, c in p.items())

    # ---- from a tree -----------------------------------------------------------------

    def apply(self, name: str, args: list[Sum]) -> Sum:
        if all(self.is_constant(a) for a in args):
            return self.constant(_folded(name, [a.get(_ONE, 0.0) for a in args]))
        a = args[0]
        b = args[1] if len(args) > 1 else {}
        if name == "add":
            return self.add(a, b)
        if name == "sub":
            return self.add(a, self.scale(b, -1.0))
        if name == "mul":
            return self.mul(a, b)
        if name in ("div", "pdiv"):
            return self.divide(a, b, protected=name == "pdiv")
        if name == "aq":
            root = self.function("sqrt", self.add(self.power(b, 2), self.constant(1.0)))
            return self.mul(a, self.power(root, -1))
        if name == "neg":
            return self.scale(a, -1.0)
        if name == "inv":
            return self.divide(self.constant(1.0), a, protected=False)
        if name == "square":
            return self.power(a, 2)
        if name == "cube":
            return self.power(a, 3)
        if name == "psqrt":
            return self.function("sqrt", self.function("abs", a))
        if name == "plog":
            return self.function("log", self.function("abs", a))
        return self.function(name, a)

    # ---- as text ---------------------------------------------------------------------

    def check_names(self, law: Sum) -> None:
        """Refuses a variable the law shows whose name Python reads as something else: not
        a name, a keyword, or a function or `float` the law calls too."""
        seen: set[int] = set()
        stack = [a for m in law for a, _ in m]
        finite = all(np.isfinite(c) for c in law.values())
        while stack:  # the atoms the law shows, by their arguments
            a = stack.pop()
            if a not in seen:
                seen.add(a)
                stack.extend(b for m in self.atoms[a][2] for b, _ in m)
                finite = finite and all(np.isfinite(c) for c in self.atoms[a][2].values())
        called = {self.atoms[a][1] for a in seen if self.atoms[a][0] == "function"}
        if not finite:
            called.add("float")
        for name in sorted(self.atoms[a][1] for a in seen if self.atoms[a][0] == "variable"):
            if not name.isidentifier() or keyword.iskeyword(name) or name in called:
                others = f", other than {', '.join(sorted(called))}" if called else ""
                raise ValueError(
                    f"the law is written in Python, where the variable {name!r} would read "
                    f"as something else: give the variables names Python reads as names"
                    f"{others}; display(tree) without digits gives the tree's own text")

    def text(self, law: Sum, digits: int) -> str:
        # Atoms are numbered as they were made, arguments first: their texts in that order
        # need no recursion, however deep the tree.
        texts: list[str] = []
        depths: list[int] = []  # the parentheses each text nests, at most
        lines: list[str] = []
        variables = {name for kind, name, _ in self.atoms if kind == "variable"}
        prefix = "t"
        while any(v.startswith(prefix) and v[len(prefix):].isdigit() for v in variables):
            prefix = "_" + prefix

        heights: list[int] = []  # the operators each text chains, at most

        def nesting(s: Sum) -> int:
            # One more for the parentheses a term's divisor may take.
            return 1 + max((depths[a] for m in s for a, _ in m), default=0)

        def height(s: Sum) -> int:
            # Each operator of a chain is one more level to Python's compiler; a chain
            # longer than _CHAIN is written in named parts.
            def term(m: Monomial) -> int:
                return min(len(m), _CHAIN) + 1 + max((heights[a] for a, _ in m), default=0)
            return min(len(s), _CHAIN) + max(map(term, s), default=0)

        def part(text: str) -> str:
            named = f"{prefix}{len(lines) + 1}"
            lines.append(f"{named} = {text}")
            return named

        for kind, name, argument in self.atoms:
            if kind == "variable":
                texts.append(name)
                depths.append(0)
                heights.append(0)
                continue
            inner = self._sum_text(argument, texts, digits, part)
            texts.append(f"{name}({inner})" if kind == "function" else f"({inner})")
            depths.append(nesting(argument) + 1)
            heights.append(height(argument) + 1)
            if depths[-1] > _NESTING or heights[-1] > _HEIGHT:
                texts[-1], depths[-1], heights[-1] = part(texts[-1]), 0, 0
        last = self._sum_text(law, texts, digits, part)  # which may name parts too
        return "\n".join([*lines, last])

    @staticmethod
    def _number(value: float, digits: int) -> str:
        if value != value:
            return "float('nan')"
        if value in (np.inf, -np.inf):
            return "float('inf')" if value > 0 else "-float('inf')"
        return f"{value:.{digits}g}"

    def _sum_text(self, s: Sum, texts: list[str], digits: int,
                  part: Callable[[str], str]) -> str:
        if not s:
            return "0"
        # Terms by their factors, the number last, a positive term first where there is one.
        ordered = sorted(((self._term_text(m, 1.0, texts, digits), m) for m in s if m != _ONE))
        terms = [(self._term_text(m, abs(s[m]), texts, digits, part), s[m] < 0.0)
                 for _, m in ordered]
        if _ONE in s:
            terms.append((self._number(abs(s[_ONE]), digits), s[_ONE] < 0.0))
        first = next((i for i, (_, negative) in enumerate(terms) if not negative), 0)
        terms.insert(0, terms.pop(first))

        def joined(terms: list[tuple[str, bool]]) -> str:
            out = [("-" if terms[0][1] else "") + terms[0][0]]
            out += [(" - " if negative else " + ") + text for text, negative in terms[1:]]
            return "".join(out)

        while len(terms) > _CHAIN:
            terms = [(part(joined(terms[i:i + _CHAIN])), False)
                     for i in range(0, len(terms), _CHAIN)]
        return joined(terms)

    @staticmethod
    def _product(factors: list[str], part: Callable[[str], str] | None) -> str:
        while part is not None and len(factors) > _CHAIN:
            factors = [part("*".join(factors[i:i + _CHAIN]))
                       for i in range(0, len(factors), _CHAIN)]
        return "*".join(factors)

    def _term_text(self, m: Monomial, c: float, texts: list[str], digits: int,
                   part: Callable[[str], str] | None = None) -> str:
        def factor(a: int, e: int) -> str:
            return texts[a] if e == 1 else f"{texts[a]}**{e}"

        # Variables first, then functions, then sums, each by their text.
        rank = {"variable": 0, "function": 1, "group": 2}
        m = tuple(sorted(m, key=lambda f: (rank[self.atoms[f[0]][0]], texts[f[0]])))
        above = [factor(a, e) for a, e in m if e > 0]
        below = [factor(a, -e) for a, e in m if e < 0]
        number = self._number(c, digits)
        if not above:
            text = number
        elif number == "1":
            text = self._product(above, part)
        else:
            text = number + "*" + self._product(above, part)
        if below:
            text += "/" + (below[0] if len(below) == 1 else
                           "(" + self._product(below, part) + ")")
        return text


def _rounding_of(values: Sequence[float] | np.ndarray | None, constant: float) -> bool:
    """Whether `values` are `constant` but for rounding (or aren't known)."""
    if values is None:
        return True
    v = np.asarray(values, dtype=np.float64)
    with np.errstate(all="ignore"):
        return bool(np.all(np.abs(v - constant) <= _ROUNDING * max(1.0, abs(constant))))


def law(nodes: Sequence[Any], scaling: tuple[float, float] | None, digits: int,
        targets: Sequence[float] | np.ndarray | None = None,
        values: Sequence[float] | np.ndarray | None = None) -> str:
    """The law of a tree given by its nodes in prefix order (`Tree.nodes()`), with the
    scaling (intercept, slope) folded in, constants to `digits` significant digits.

    A law that is a constant is scaled to the mean of `targets` when they are given, as
    the scaling of a tree whose values are all equal is: a fit of such a tree's rounding
    noise (a huge slope, an intercept to cancel it) says nothing of the law. Not so when
    the tree's `values` (at the targets' points) stray from that constant beyond rounding,
    as where a protected guard fired: the fit is then of those values, and the constant
    under it is what the tree predicts wherever the law holds."""
    # A NumPy integer is a whole number too; a bool or a float isn't.
    if (isinstance(digits, bool) or not isinstance(digits, (int, np.integer))
            or not 1 <= digits <= 17):
        raise ValueError(f"digits is a whole number from 1 to 17, got {digits!r}")
    digits = int(digits)
    laws = _Laws()
    stack: list[Sum] = []
    for node in reversed(nodes):
        if node.kind == "constant":
            stack.append(laws.constant(float(node.value)))
        elif node.kind == "terminal":
            stack.append(laws.variable(node.name))
        else:
            args = [stack.pop() for _ in range(node.arity)]
            stack.append(laws.apply(node.name, args))
    (found,) = stack
    if (scaling is not None and targets is not None and laws.is_constant(found)
            and _rounding_of(values, found.get(_ONE, 0.0))):
        total = -0.0
        for y in targets:  # in index order from -0.0, as the scaling's mean
            total += float(y)
        found = laws.constant(total / len(targets))
    elif scaling is not None:
        intercept, slope = scaling
        found = laws.add(laws.constant(intercept), laws.scale(found, slope))
    laws.check_names(found)
    return laws.text(found, digits)
