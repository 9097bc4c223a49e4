"""The Python fitness bridge: how the fitness callable is called and how each
answer becomes a value, a fitness or scores, driven through the test-only
probe module the way a run drives it."""
import collections
import math
import os
import subprocess
import sys
import textwrap
import threading
import time
import weakref

import numpy as np
import pytest
from conftest import SANITIZED
from support import ONLY_0_D, convertible

probe = pytest.importorskip("_fitness_probe", reason="the probe module is built only with the tests")
Bridge = probe.Bridge

NAN = float("nan")
INF = math.inf
Pair = collections.namedtuple("Pair", "score violation")


def same(a, b):
    """Equal numbers, NaN equal to NaN, and the sign of zero compared."""
    if isinstance(a, (tuple, list)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and isinstance(b, float):
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    return a == b


def one(answer, kind="real", genome=(1.0, 2.0), **options):
    """The value of one genome whose fitness answers `answer`, and the
    recorded exception."""
    bridge = Bridge(lambda x: answer, **options)
    [value] = bridge.evaluate(kind, [list(genome)])
    return value, bridge.take_error()


class Floaty:
    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error


class Tensor:
    """PyTorch's tensor as the bridge meets it: float() of one value, a ValueError for
    several, and its items as tensors of one."""

    def __init__(self, values):
        self.values = np.asarray(values, dtype=np.float64)

    def __float__(self):
        if self.values.size != 1:
            raise ValueError("only one element tensors can be converted to Python scalars")
        return float(self.values.reshape(-1)[0])

    def __array__(self, dtype=None, copy=None):
        return self.values if dtype is None else self.values.astype(dtype)

    def __len__(self):
        return len(self.values)

    def __getitem__(self, i):
        return Tensor(self.values[i])


# answer -> the value and what the engine makes of it
ACCEPTED = [
    (None, ("invalid", (NAN, 0.0))),
    (3, ("score", 3.0, (3.0, 0.0))),
    (3.0, ("score", 3.0, (3.0, 0.0))),
    (True, ("score", 1.0, (1.0, 0.0))),
    (np.float64(3), ("score", 3.0, (3.0, 0.0))),
    (np.int64(3), ("score", 3.0, (3.0, 0.0))),
    (-1.0, ("score", -1.0, (-1.0, 0.0))),
    (-0.0, ("score", -0.0, (0.0, 0.0))),
    (NAN, ("score", NAN, "fitness value is NaN")),
    ((1.0, 0.5), ("constrained", 1.0, 0.5, (1.0, 0.5))),
    (Pair(1.0, 0.5), ("constrained", 1.0, 0.5, (1.0, 0.5))),
    ((1.0, -0.0), ("constrained", 1.0, -0.0, (1.0, 0.0))),
    ((-0.0, 0.0), ("constrained", -0.0, 0.0, (0.0, 0.0))),
    ((INF, INF), ("constrained", INF, INF, (INF, INF))),
    ((NAN, 0.0), ("constrained", NAN, 0.0, "fitness value is NaN")),
    ((1.0, NAN), ("constrained", 1.0, NAN, "fitness value is NaN")),
    ((NAN, -1.0), ("constrained", NAN, -1.0,
                   "invalid fitness: a constraint violation can't be negative, got -1")),
    ((1.0, -0.25), ("constrained", 1.0, -0.25,
                    "invalid fitness: a constraint violation can't be negative, got -0.25")),
    ((1.0, -1e-7), ("constrained", 1.0, -1e-7,
                    "invalid fitness: a constraint violation can't be negative, got -0.0000001")),
    ((1.0, -INF), ("constrained", 1.0, -INF,
                   "invalid fitness: a constraint violation can't be negative, got -inf")),
]


@pytest.mark.parametrize("answer, expected", ACCEPTED)
def test_accepted_answers(answer, expected):
    value, error = one(answer)
    assert error is None
    assert same(value, expected)


NUMBER = ("a fitness function returns a number, None (an invalid solution) or a tuple "
          "(score, constraint violation), not {}")
PAIR = "a fitness function's tuple is (score, constraint violation), two numbers, not {}"
BIG = 10**400

# answer -> exception type, text, type of the cause (None: no cause)
REFUSED = [
    ("abc", TypeError, NUMBER.format("str"), TypeError),
    ([1.0, 0.0], TypeError, NUMBER.format("list"), TypeError),
    ({}, TypeError, NUMBER.format("dict"), TypeError),
    (np.array([1.0]), TypeError, NUMBER.format("ndarray"), TypeError),
    ((1.0, "x"), TypeError, PAIR.format("(float, str)"), TypeError),
    ((None, 0.0), TypeError, PAIR.format("(NoneType, float)"), TypeError),
    (Pair("a", 0.0), TypeError, PAIR.format("(str, float)"), TypeError),
    ((1.0, 2.0, 3.0), TypeError, PAIR.format("a tuple of length 3"), None),
    # numpy's float conversion keeps a complex's real part, with a warning at most.
    (np.complex128(1.0 + 2j), TypeError, NUMBER.format("complex128"), TypeError),
    (np.array(1.0 - 1j, dtype=np.complex64), TypeError, NUMBER.format("ndarray"), TypeError),
    ((1.0, np.clongdouble(1j)), TypeError, PAIR.format("(float, clongdouble)"), TypeError),
    ((), TypeError, PAIR.format("a tuple of length 0"), None),
    (BIG, OverflowError, "int too large to convert to float", None),
    ((BIG, 0.0), OverflowError, "int too large to convert to float", None),
    ((1.0, BIG), OverflowError, "int too large to convert to float", None),
    # NumPy's float() parses a 0-d array of text, where text itself is refused.
    (np.array("1.5"), TypeError, NUMBER.format("ndarray"), TypeError),
    (np.array(b"1.5"), TypeError, NUMBER.format("ndarray"), TypeError),
    (np.array("1.5", dtype=object), TypeError, NUMBER.format("ndarray"), TypeError),
    ((1.0, np.array("0.5")), TypeError, PAIR.format("(float, ndarray)"), TypeError),
    # PyTorch's tensor of several values, refused as NumPy's array of them is.
    (Tensor([1.0, 2.0]), TypeError, NUMBER.format("Tensor"), ValueError),
]


@pytest.mark.parametrize("answer, kind, text, cause", REFUSED)
def test_refused_answers(answer, kind, text, cause):
    value, error = one(answer)
    assert value[0] == "invalid"
    assert type(error) is kind
    assert str(error) == text
    if cause is None:
        assert error.__cause__ is None
    else:
        assert type(error.__cause__) is cause


# options, answer -> the refusal's text, caused by NumPy's TypeError for an array
ARRAYS_AS_NUMBERS = [
    ({}, convertible(1.0), NUMBER.format("Convertible")),
    ({}, convertible(1.0, shape=(1, 1)), NUMBER.format("Convertible")),
    ({}, (convertible(1.0), 0.0), PAIR.format("(Convertible, float)")),
    ({}, (1.0, convertible(0.0)), PAIR.format("(float, Convertible)")),
    ({"combined_gradient": True}, (convertible(1.0), None), NUMBER.format("Convertible")),
    ({"constraints": 1}, (convertible(1.0), np.array([0.5])), ONLY_0_D),
]


@pytest.mark.parametrize("options, answer, text", ARRAYS_AS_NUMBERS)
def test_an_array_is_no_number_whatever_numpy_converts(options, answer, text):
    value, error = one(answer, **options)
    assert value[0] == "invalid"
    assert type(error) is TypeError and str(error) == text
    assert str(error.__cause__ or error) == ONLY_0_D


def test_an_objects_own_exception_passes_unchanged():
    for error in [RuntimeError("mine"), ValueError("also mine")]:
        _, got = one(Floaty(error))
        assert got is error
        _, got = one((1.0, Floaty(error)))
        assert got is error
    # Its own TypeError is reworded, with it as the cause.
    mine = TypeError("no float here")
    _, got = one(Floaty(mine))
    assert str(got) == NUMBER.format("Floaty") and got.__cause__ is mine


def test_first_failure_stops_the_generation_and_is_raised_unchanged():
    for k in [1, 3, 5]:
        calls = []
        raised = []

        def fitness(x):
            calls.append(x[0])
            if len(calls) == k:
                e = KeyError(k)
                raised.append(e)
                raise e
            return float(x[0])

        bridge = Bridge(fitness)
        values = bridge.evaluate("real", [[float(i)] for i in range(6)])
        assert len(calls) == k
        assert [v[0] for v in values] == ["score"] * (k - 1) + ["invalid"] * (7 - k)
        assert bridge.aborted
        # Nothing more is called once the run is aborting.
        assert [v[0] for v in bridge.evaluate("real", [[1.0]])] == ["invalid"]
        assert len(calls) == k
        with pytest.raises(KeyError) as info:
            bridge.raise_error()
        assert info.value is raised[0]
        assert bridge.take_error() is None
        bridge.raise_error()  # nothing recorded: no exception


def test_keyboard_interrupt_in_the_fitness_is_recorded():
    def fitness(x):
        raise KeyboardInterrupt

    bridge = Bridge(fitness)
    assert bridge.evaluate("real", [[1.0], [2.0]])[1][0] == "invalid"
    assert type(bridge.take_error()) is KeyboardInterrupt


def test_abort_flag_stops_every_call():
    calls = []
    for options in [{}, {"batch": True}, {"parallel": True}]:
        bridge = Bridge(lambda x: calls.append(1) or 1.0, **options)
        bridge.abort()
        assert [v[0] for v in bridge.evaluate("real", [[1.0], [2.0]])] == ["invalid"] * 2
        assert bridge.evaluate_one("real", [1.0])[0] == "invalid"
        assert [v[0] for v in bridge.multi("real", [[1.0, 2.0]], 2)] == ["invalid"]
        assert bridge.take_error() is None
    assert calls == []


def test_empty_batch_calls_nothing():
    for options in [{}, {"batch": True}, {"parallel": True}]:
        bridge = Bridge(lambda x: pytest.fail("called"), **options)
        assert bridge.evaluate("real", []) == []
        assert bridge.multi("integer", [], 3) == []


# kind, genome, dtype, what the callable sees
FORMS = [
    ("real", [0.5, -1.0], np.float64, [0.5, -1.0]),
    ("adaptive", [1.0, 2.0, 3.0, 4.0], np.float64, [1.0, 2.0, 3.0, 4.0]),
    ("integer", [3, -7], np.int64, [3, -7]),
    ("permutation", [2, 0, 4, 1, 3], np.int64, [2, 0, 4, 1, 3]),
    ("binary", [i % 3 == 0 for i in range(70)], np.bool_, [i % 3 == 0 for i in range(70)]),
]


@pytest.mark.parametrize("kind, genome, dtype, seen", FORMS)
def test_one_genome_forms(kind, genome, dtype, seen):
    got = []
    bridge = Bridge(lambda x: got.append(x) or 0.0)
    bridge.evaluate(kind, [genome, genome])
    bridge.evaluate_one(kind, genome)
    assert len(got) == 3
    for x in got:
        assert type(x) is np.ndarray and x.dtype == dtype and x.shape == (len(seen),)
        assert x.tolist() == seen
    # A new object every call: changing one changes nothing else.
    assert got[0] is not got[1]
    got[0][0] = got[0][1]
    assert got[1].tolist() == seen


@pytest.mark.parametrize("kind, genome, dtype, seen", FORMS)
def test_batch_forms(kind, genome, dtype, seen):
    got = []

    def fitness(m):
        got.append(m.copy())
        return np.zeros(len(m)), None

    Bridge(fitness, batch=True).evaluate(kind, [genome, genome, genome])
    [m] = got
    assert m.dtype == dtype and m.shape == (3, len(seen))
    assert m.tolist() == [seen] * 3


def test_batch_matrix_reused_only_when_nobody_holds_it():
    seen = []

    def fitness(m):
        seen.append((id(m), m.copy()))
        return m.sum(axis=1), None

    bridge = Bridge(fitness, batch=True)
    bridge.evaluate("real", [[1.0, 2.0], [3.0, 4.0]])
    bridge.evaluate("real", [[5.0, 6.0], [7.0, 8.0]])
    assert seen[0][0] == seen[1][0]
    assert seen[1][1].tolist() == [[5.0, 6.0], [7.0, 8.0]]
    # Another batch size or length: a new matrix.
    values = bridge.evaluate("real", [[1.0, 1.0]])
    assert same(values[0], ("score", 2.0, (2.0, 0.0)))
    values = bridge.evaluate("real", [[1.0, 1.0, 1.0]])
    assert same(values[0], ("score", 3.0, (3.0, 0.0)))

    for keep in [lambda m: m, lambda m: m[0], weakref.ref]:
        kept = []

        def storing(m):
            kept.append(keep(m))
            seen.append((id(m), m.copy()))
            return m.sum(axis=1), None

        bridge = Bridge(storing, batch=True)
        bridge.evaluate("real", [[1.0, 2.0]])
        bridge.evaluate("real", [[3.0, 4.0]])
        assert seen[-1][1].tolist() == [[3.0, 4.0]]
        # What the callable kept still holds the first batch; a weakly kept
        # matrix is released rather than rewritten.
        first = kept[0]() if isinstance(kept[0], weakref.ref) else kept[0]
        if first is not None:
            assert np.asarray(first).ravel().tolist() == [1.0, 2.0]
        else:
            assert isinstance(kept[0], weakref.ref)


def test_batch_failure_makes_every_genome_invalid():
    error = ArithmeticError("batch")

    def fitness(m):
        raise error

    bridge = Bridge(fitness, batch=True)
    assert [v[0] for v in bridge.evaluate("real", [[1.0], [2.0]])] == ["invalid"] * 2
    assert bridge.take_error() is error


FIVE = [[float(i)] for i in range(5)]
S5 = np.arange(5.0)

# answer for 5 genomes -> exception type and text
BATCH_REFUSED = [
    (S5, TypeError, "'ndarray' object is not an instance of 'tuple'"),
    (None, TypeError, "'None' is not an instance of 'tuple'"),
    ([S5, None], TypeError, "'list' object is not an instance of 'tuple'"),
    ((S5, None, None), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ((S5,), ValueError, "expected tuple of length 2, but got tuple of length 1"),
    ((S5[:4], None), ValueError, "the batch fitness function returned 4 scores for 5 genomes"),
    ((S5, np.zeros(6)), ValueError, "the batch fitness function returned 6 scores for 5 genomes"),
    ((S5.astype(np.float32), None), TypeError, "'ndarray' object is not an instance of 'ndarray'"),
    ((S5.astype(np.int64), None), TypeError, "'ndarray' object is not an instance of 'ndarray'"),
    ((S5.reshape(5, 1), None), TypeError, "'ndarray' object is not an instance of 'ndarray'"),
    ((list(S5), None), TypeError, "'list' object is not an instance of 'ndarray'"),
    ((None, None), TypeError, "'None' is not an instance of 'ndarray'"),
    ((S5, [0.0] * 5), TypeError, "'list' object is not an instance of 'ndarray'"),
    ((S5, np.zeros(5, np.float32)), TypeError,
     "'ndarray' object is not an instance of 'ndarray'"),
]


@pytest.mark.parametrize("answer, kind, text", BATCH_REFUSED)
def test_batch_answers_refused(answer, kind, text):
    bridge = Bridge(lambda m: answer, batch=True)
    assert [v[0] for v in bridge.evaluate("real", FIVE)] == ["invalid"] * 5
    error = bridge.take_error()
    assert type(error) is kind and str(error) == text
    assert error.__cause__ is None


def test_batch_answers_read_through_strides():
    grid = np.arange(15.0).reshape(5, 3)
    cases = [
        ((grid[:, 1], None), [("score", 1.0 + 3 * i) for i in range(5)]),
        ((S5[::-1], None), [("score", 4.0 - i) for i in range(5)]),
        ((np.asfortranarray(grid)[:, 2], grid[:, 0]),
         [("constrained", 2.0 + 3 * i, 3.0 * i) for i in range(5)]),
        ((S5.view(np.ndarray), None), [("score", float(i)) for i in range(5)]),
    ]
    for answer, expected in cases:
        values = Bridge(lambda m: answer, batch=True).evaluate("real", FIVE)
        assert [v[:-1] for v in values] == expected
    # NaN and a negative violation pass the conversion; the fitness judges.
    values = Bridge(lambda m: (np.array([NAN, 1.0]), np.array([0.0, -1.0])),
                    batch=True).evaluate("real", FIVE[:2])
    assert values[0][-1] == "fitness value is NaN"
    assert values[1][-1] == "invalid fitness: a constraint violation can't be negative, got -1"


def test_batch_with_combined_gradient_expects_scores_and_gradients():
    bridge = Bridge(lambda m: (m[:, 0].copy(), "anything"), batch=True, combined_gradient=True,
                    constraints=3)
    assert [v[:2] for v in bridge.evaluate("real", FIVE)] == [("score", float(i)) for i in range(5)]
    bridge = Bridge(lambda m: (S5, None, None), batch=True, combined_gradient=True)
    bridge.evaluate("real", FIVE)
    assert str(bridge.take_error()) == "expected tuple of length 2, but got tuple of length 3"


def test_batch_ignores_the_constraint_count():
    bridge = Bridge(lambda m: (S5, S5), batch=True, constraints=2)
    assert [v[:3] for v in bridge.evaluate("real", FIVE)] == [
        ("constrained", float(i), float(i)) for i in range(5)]


WITH_CONSTRAINTS = ("with constraints, the fitness function returns a tuple "
                    "(value, constraint values), not {}")
WITH_GRADIENT = ("with combined_gradient=True, the fitness function returns a tuple (value, gradient), "
                 "not {}")
WITH_BOTH = ("with combined_gradient=True and constraints, the fitness function returns a tuple "
             "(value, gradient, constraint values, jacobian), not {}")
G = np.array

# options, answer -> value, or (exception type, text)
SHAPES = [
    ({"constraints": 2}, (1.0, G([-1.0, 0.5, 2.0])), ("constrained", 1.0, 2.5, (1.0, 2.5))),
    ({"constraints": 2}, (1.0, G([-3.0, 0.0])), ("constrained", 1.0, 0.0, (1.0, 0.0))),
    ({"constraints": 2}, (1.0, G([-1.0, NAN])), ("constrained", 1.0, NAN, "fitness value is NaN")),
    ({"constraints": 2}, (1.0, G([])), ("constrained", 1.0, -0.0, (1.0, 0.0))),
    ({"constraints": 2}, (2, G([3.0, 4.0])[::-1]), ("constrained", 2.0, 7.0, (2.0, 7.0))),
    ({"constraints": 2}, 1.0, (TypeError, WITH_CONSTRAINTS.format("float"))),
    ({"constraints": 2}, (1.0,), (TypeError, WITH_CONSTRAINTS.format("a tuple of 1"))),
    ({"constraints": 2}, (1.0, [0.5]), (TypeError, "'list' object is not an instance of 'ndarray'")),
    ({"constraints": 2}, (None, G([0.5])), (TypeError, "must be real number, not NoneType")),
    ({"constraints": 2}, (BIG, G([0.5])), (OverflowError, "int too large to convert to float")),
    ({"combined_gradient": True}, 1.0, (TypeError, WITH_GRADIENT.format("float"))),
    ({"combined_gradient": True}, [1.0, 2.0], (TypeError, WITH_GRADIENT.format("list"))),
    ({"combined_gradient": True}, (1.0, "anything"), ("score", 1.0, (1.0, 0.0))),
    ({"combined_gradient": True}, (None, "anything"), ("invalid", (NAN, 0.0))),
    ({"combined_gradient": True}, ((1.0, 2.0), None), ("constrained", 1.0, 2.0, (1.0, 2.0))),
    ({"combined_gradient": True}, ("x", None), (TypeError, NUMBER.format("str"))),
    ({"combined_gradient": True, "constraints": 1}, (1.0, None),
     (TypeError, WITH_BOTH.format("a tuple of 2"))),
    ({"combined_gradient": True}, (1.0, None, None, None),
     (TypeError, WITH_GRADIENT.format("a tuple of 4"))),
    ({"combined_gradient": True, "constraints": 1}, (1.0, None, G([2.0, -1.0]), None),
     ("constrained", 1.0, 2.0, (1.0, 2.0))),
    ({"combined_gradient": True, "constraints": 1}, (1.0, None, None, None),
     (TypeError, "'None' is not an instance of 'ndarray'")),
    ({"gradient": lambda x: pytest.fail("called")}, 2.0, ("score", 2.0, (2.0, 0.0))),
]


@pytest.mark.parametrize("options, answer, expected", SHAPES)
def test_per_genome_answer_shapes(options, answer, expected):
    for parallel in [False, True]:
        value, error = one(answer, parallel=parallel, **options)
        if isinstance(expected[0], str):
            assert error is None
            assert same(value, expected)
        else:
            assert value[0] == "invalid"
            assert type(error) is expected[0] and str(error) == expected[1]


def test_run_setup_refusals():
    with pytest.raises(ValueError, match="combined_gradient=True") as info:
        Bridge(lambda x: 0.0, gradient=lambda x: x, constraints=1)
    assert "(value, gradient, constraint values, jacobian)" in str(info.value)
    with pytest.raises(ValueError, match=r"\(2\^24\), got 16777217"):
        Bridge(lambda x: 0.0, constraints=2**24 + 1)
    Bridge(lambda x: 0.0, constraints=2**24)
    # A gradient callable wins over combined_gradient; None is no callable.
    assert Bridge(0, gradient=len, combined_gradient=True).gradient_mode == 1
    assert Bridge(0, gradient=None, combined_gradient=True).gradient_mode == 2
    assert Bridge(0).gradient_mode == 0


def test_fitness_is_not_checked_for_being_callable():
    value, error = one(None, genome=[1.0])
    bridge = Bridge(42)
    assert bridge.evaluate("real", [[1.0]])[0][0] == "invalid"
    assert type(bridge.take_error()) is TypeError


@pytest.mark.parametrize("options, provides", [
    ({}, (0, False, False)),
    ({"constraints": 2}, (2, False, False)),
    ({"combined_gradient": True}, (0, True, False)),
    ({"combined_gradient": True, "constraints": 3}, (3, True, True)),
    ({"gradient": len}, (0, True, False)),
])
def test_provides(options, provides):
    assert Bridge(0, **options).provides() == provides


def test_combined_gradient_written_into_the_slot():
    bridge = Bridge(lambda x: (float(x.sum()), 2 * x), combined_gradient=True)
    value, grad, _, _ = bridge.evaluate_with("real", [1.0, 2.0, 3.0], gradient=3)
    assert value[:2] == ("score", 6.0) and grad == [2.0, 4.0, 6.0]
    # None still copies its gradient.
    bridge = Bridge(lambda x: (None, x[::-1]), combined_gradient=True)
    value, grad, _, _ = bridge.evaluate_with("real", [1.0, 2.0, 3.0], gradient=3)
    assert value[0] == "invalid" and grad == [3.0, 2.0, 1.0] and bridge.take_error() is None
    bridge = Bridge(lambda x: (1.0, G([1.0, 2.0, 3.0, 4.0])), combined_gradient=True)
    value, _, _, _ = bridge.evaluate_with("real", [1.0, 2.0, 3.0], gradient=3)
    assert value[0] == "invalid"
    assert str(bridge.take_error()) == "the gradient has 4 values, for 3 genes"
    bridge = Bridge(lambda x: (1.0, [1.0, 2.0, 3.0]), combined_gradient=True)
    bridge.evaluate_with("real", [1.0, 2.0, 3.0], gradient=3)
    assert str(bridge.take_error()) == "'list' object is not an instance of 'ndarray'"


def test_gradient_callable():
    calls = []

    def gradient(x):
        calls.append(x)
        return np.ones(len(x)) * 7

    seen = []
    bridge = Bridge(lambda x: seen.append(x), gradient=gradient)
    value, grad, _, _ = bridge.evaluate_with("integer", [1, 2], gradient=2)
    # The answer None still asks for the gradient, with the same object.
    assert value[0] == "invalid" and grad == [7.0, 7.0]
    assert calls[0] is seen[0]
    bridge = Bridge(lambda x: 1 / 0, gradient=gradient)
    value, grad, _, _ = bridge.evaluate_with("real", [1.0, 2.0], gradient=2)
    assert value[0] == "invalid" and grad == [0.0, 0.0] and len(calls) == 1
    assert type(bridge.take_error()) is ZeroDivisionError
    bridge = Bridge(lambda x: 1.0, gradient=lambda x: np.ones(5))
    bridge.evaluate_with("real", [1.0, 2.0], gradient=2)
    assert str(bridge.take_error()) == "the gradient has 5 values, for 2 genes"
    # Without a gradient slot the callable is not asked.
    bridge = Bridge(lambda x: 1.0, gradient=lambda x: pytest.fail("called"))
    assert bridge.evaluate_with("real", [1.0], gradient=None)[0][:2] == ("score", 1.0)


def test_no_gradient_mode_leaves_the_slot():
    bridge = Bridge(lambda x: 1.5)
    value, grad, _, _ = bridge.evaluate_with("real", [1.0, 2.0], gradient=2)
    assert value[:2] == ("score", 1.5) and grad == [0.0, 0.0]


def test_constraint_values_and_jacobian():
    x = [1.0, 2.0, 3.0]
    jac = np.arange(6.0).reshape(2, 3)
    good = (1.0, G([1.0, 1.0, 1.0]), G([-1.0, 2.0]), jac)
    cases = [
        (good, None, ("constrained", 1.0, 2.0), [1.0, 1.0, 1.0], [-1.0, 2.0], list(jac.ravel())),
        ((1.0, G([1.0, 1.0, 1.0]), G([-1.0, 2.0]), np.asfortranarray(jac)), None,
         ("constrained", 1.0, 2.0), [1.0, 1.0, 1.0], [-1.0, 2.0], list(jac.ravel())),
        ((1.0, G([1.0, 1.0, 1.0, 1.0]), G([-1.0, 2.0]), jac),
         "the gradient has 4 values, for 3", None, None, None, None),
        ((1.0, G([1.0, 1.0, 1.0]), G([-1.0, 2.0]), jac.T),
         "the jacobian has shape (3, 2), for 2 constraints of 3 genes", None, None, None, None),
        ((1.0, G([1.0, 1.0, 1.0]), G([-1.0, 2.0, 3.0]), jac),
         "the fitness function returns 3 constraint values, for 2 constraints", None,
         [0.0] * 3, [0.0] * 2, [0.0] * 6),
        ((1.0, None, G([-1.0, 2.0]), jac), "'None' is not an instance of 'ndarray'", None,
         None, None, None),
        ((1.0, G([1.0, 1.0, 1.0]), G([-1.0, 2.0]), jac.ravel()),
         "'ndarray' object is not an instance of 'ndarray'", None, None, None, None),
    ]
    for answer, error, value, grad, cons, jacobian in cases:
        bridge = Bridge(lambda x: answer, combined_gradient=True, constraints=2)
        got, g, c, j = bridge.evaluate_with("real", x, gradient=3, constraints=2, jacobian=6)
        if error is None:
            assert got[:3] == value and bridge.take_error() is None
        else:
            assert got[0] == "invalid" and str(bridge.take_error()) == error
        for expected, slot in [(grad, g), (cons, c), (jacobian, j)]:
            if expected is not None:
                assert slot == expected
    # A square jacobian returned transposed passes the shape check as it is.
    sq = np.arange(4.0).reshape(2, 2)
    bridge = Bridge(lambda x: (1.0, G([0.0, 0.0]), G([0.0, 0.0]), sq.T), combined_gradient=True,
                    constraints=2)
    assert bridge.evaluate_with("real", [1.0, 2.0], jacobian=4)[3] == [0.0, 2.0, 1.0, 3.0]
    # Only the constraint-value slot: (value, constraint values) without gradient mode.
    bridge = Bridge(lambda x: (1.0, G([0.5, -0.5])), constraints=2)
    got, _, c, _ = bridge.evaluate_with("real", x, constraints=2)
    assert got[:3] == ("constrained", 1.0, 0.5) and c == [0.5, -0.5]
    bridge = Bridge(lambda x: (1.0, G([0.5])), constraints=2)
    bridge.evaluate_with("real", x, constraints=2)
    assert str(bridge.take_error()) == (
        "the fitness function returns 1 constraint values, for 2 constraints")


def test_batch_gradients():
    genomes = [[1.0, 2.0, 3.0]] * 4
    bridge = Bridge(lambda m: (m.sum(axis=1), 2 * m), batch=True, combined_gradient=True)
    values, grads, _, _ = bridge.evaluate_batch_with("real", genomes, 3, 0, gradients=True)
    assert [v[:2] for v in values] == [("score", 6.0)] * 4 and grads == [2.0, 4.0, 6.0] * 4
    bridge = Bridge(lambda m: (m.sum(axis=1), np.zeros((4, 4))), batch=True,
                    combined_gradient=True)
    values, _, _, _ = bridge.evaluate_batch_with("real", genomes, 3, 0, gradients=True)
    assert [v[0] for v in values] == ["invalid"] * 4
    assert str(bridge.take_error()) == (
        "the gradients have shape (4, 4), for 4 genomes of 3 genes")
    seen = []
    # The gradient callable gets the same matrix; a refused gradient makes
    # every genome invalid, values already converted included.
    bridge = Bridge(lambda m: seen.append(m) or (m[:, 0].astype(float), None), batch=True,
                    gradient=lambda m: seen.append(m) or -m)
    values, grads, _, _ = bridge.evaluate_batch_with("integer", [[1, 2], [3, 4]], 2, 0,
                                                     gradients=True)
    assert [v[0] for v in values] == ["invalid"] * 2
    assert seen[0] is seen[1] and seen[0].dtype == np.int64
    assert str(bridge.take_error()) == "'ndarray' object is not an instance of 'ndarray'"
    bridge = Bridge(lambda m: (m[:, 0].astype(float), None), batch=True,
                    gradient=lambda m: np.asfortranarray(-m.astype(float)))
    values, grads, _, _ = bridge.evaluate_batch_with("integer", [[1, 2], [3, 4]], 2, 0,
                                                     gradients=True)
    assert [v[:2] for v in values] == [("score", 1.0), ("score", 3.0)]
    assert grads == [-1.0, -2.0, -3.0, -4.0]
    # With constraints the batch goes row by row.
    calls = []
    bridge = Bridge(lambda x: calls.append(1) or (1.0, G([1.0])), batch=True, constraints=1)
    values, _, cons, _ = bridge.evaluate_batch_with("real", genomes[:2], 3, 1,
                                                    constraint_values=True)
    assert len(calls) == 2 and cons == [1.0, 1.0]


def test_parallel_results_in_genome_order():
    def fitness(x):
        time.sleep(0.001 * (10 - x[0]))
        return float(x[0])

    genomes = [[float(i)] for i in range(10)]
    sequential = Bridge(fitness).evaluate("real", genomes)
    parallel = Bridge(fitness, parallel=True).evaluate("real", genomes)
    assert parallel == sequential == [("score", float(i), (float(i), 0.0)) for i in range(10)]


@pytest.mark.serial
@pytest.mark.parametrize("costly", [False, True])
def test_parallel_calls_stay_here_when_too_cheap_to_share(costly):
    """The first call of a batch is timed on the calling thread: the rest go
    to the pool only when they are long enough to pay for it (and where it lately
    ran them faster); the values are the same either way."""
    threads = []

    def fitness(x):
        threads.append(threading.get_ident())
        if costly:
            time.sleep(0.002)
        return float(x[0]) * 2.0

    genomes = [[float(i)] for i in range(40)]
    expected = Bridge(lambda x: float(x[0]) * 2.0).evaluate("real", genomes)
    here = threading.get_ident()
    stayed = []
    if SANITIZED and not costly:
        pytest.skip("a sanitized Debug build makes no call cheap enough to stay")
    # A busy machine may stall a cheap first call past the limit now and then, and the
    # pool's first sample of costly calls too: a fitness kept here so looks at the pool
    # again within 32 batches.
    for _ in range(40 if costly else 50):
        threads.clear()
        assert Bridge(fitness, parallel=True).evaluate("real", genomes) == expected
        assert threads[0] == here and len(threads) == 40
        stayed.append(all(t == here for t in threads))
    assert not all(stayed) if costly else any(stayed)
    # A batch of one has nothing to share.
    threads.clear()
    Bridge(fitness, parallel=True).evaluate("real", [[1.0]])
    assert threads == [here]


def test_parallel_failure_keeps_the_first_and_the_finished_results():
    errors = {}

    def fitness(x):
        if x[0] in (3.0, 6.0):
            errors[x[0]] = e = LookupError(x[0])
            raise e
        return 1.0

    bridge = Bridge(fitness, parallel=True)
    values = bridge.evaluate("real", [[float(i)] for i in range(8)])
    assert values[3][0] == "invalid" and values[6][0] == "invalid"
    recorded = bridge.take_error()
    assert any(recorded is e for e in errors.values())
    assert bridge.take_error() is None


def test_parallel_calls_that_hold_the_interpreter():
    """Many short calls that run Python code the whole time, over many batches
    (pool threads come and go between them); in a child, as a fault in
    attaching the pool's threads would crash the process."""
    code = textwrap.dedent("""
        import _fitness_probe as probe
        def fitness(x):
            return float(sum(i * v for i, v in enumerate(x.tolist() * 20)))
        genomes = [[float(i), 1.0, 2.0] for i in range(300)]
        expected = probe.Bridge(fitness).evaluate("real", genomes)
        bridge = probe.Bridge(fitness, parallel=True)
        same = all(bridge.evaluate("real", genomes) == expected for _ in range(30))
        print(same, bridge.take_error())
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         timeout=300, env=os.environ.copy())
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.split() == ["True", "None"]


def test_exit_right_after_parallel_batches():
    """Pool threads that end while the interpreter shuts down leave their
    thread states to it instead of ending the process; the race is narrow, so
    several children exit at once."""
    code = textwrap.dedent("""
        import _fitness_probe as probe
        bridge = probe.Bridge(lambda x: float(sum(x.tolist() * 50)), parallel=True)
        for _ in range(10):
            bridge.evaluate("real", [[float(i), 1.0] for i in range(200)])
        print(bridge.take_error())
    """)
    children = [subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, env=os.environ.copy())
                for _ in range(8)]
    for child in children:
        out, err = child.communicate(timeout=300)
        assert child.returncode == 0, err[-2000:]
        assert out.split() == ["None"]


@pytest.mark.serial
def test_ctrl_c_during_a_parallel_batch():
    """SIGINT 300 ms into a batch of slow calls ends it after the calls in
    flight; run in a child so a stray interrupt can't reach the test runner.
    Uninterrupted, every thread of the pool would sleep for 32 s; the bound of
    10 s after the signal only catches a batch that ignores it."""
    code = textwrap.dedent("""
        import os, signal, threading, time
        import _fitness_probe as probe
        # A runner that starts us with SIGINT ignored (a background job) must
        # not hide the interrupt.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        bridge = probe.Bridge(lambda x: time.sleep(0.2) or 0.0, parallel=True)
        sent = []
        def interrupt():
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
        threading.Timer(0.3, interrupt).start()
        values = bridge.evaluate("real", [[1.0]] * (160 * os.cpu_count()))
        took = time.monotonic() - sent[0]
        error = bridge.take_error()
        print(type(error).__name__, sum(v[0] == "invalid" for v in values) > 0, took < 10.0)
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         timeout=300, env=os.environ.copy())
    assert out.stdout.split() == ["KeyboardInterrupt", "True", "True"], out.stderr


MULTI_NUMBERS = ("a multi-objective fitness function returns a sequence of {} numbers, None (an "
                 "invalid solution) or a tuple (scores, constraint violation), not {}")
MULTI_VIOLATION = ("a multi-objective fitness function's tuple is (scores, constraint violation), "
                   "the violation a number, not {}")


class Endless:
    """A sequence that claims an enormous length."""

    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        if i < 2:
            return float(i)
        raise IndexError(i)


MULTI_ACCEPTED = [
    (None, ("invalid", 2, ([NAN, NAN], 0.0))),
    ((0.5, 1.5), ("scores", [0.5, 1.5], ([0.5, 1.5], 0.0))),
    ([0.5, 1.5], ("scores", [0.5, 1.5], ([0.5, 1.5], 0.0))),
    (np.array([0.5, 1.5]), ("scores", [0.5, 1.5], ([0.5, 1.5], 0.0))),
    (range(2), ("scores", [0.0, 1.0], ([0.0, 1.0], 0.0))),
    ([1, True], ("scores", [1.0, 1.0], ([1.0, 1.0], 0.0))),
    (Endless(), ("scores", [0.0, 1.0], ([0.0, 1.0], 0.0))),
    (([0.5, 1.5], 0.0), ("constrained", [0.5, 1.5], 0.0, ([0.5, 1.5], 0.0))),
    (((0.5, 1.5), 2), ("constrained", [0.5, 1.5], 2.0, ([0.5, 1.5], 2.0))),
    (([-0.0, 1.0], -0.0), ("constrained", [-0.0, 1.0], -0.0, ([0.0, 1.0], 0.0))),
    (([-INF, INF], INF), ("constrained", [-INF, INF], INF, ([-INF, INF], INF))),
    (([1.0, 2.0], -1.0), ("constrained", [1.0, 2.0], -1.0,
                          "invalid fitness: a constraint violation can't be negative, got -1")),
    (([NAN, 2.0], -1.0), ("constrained", [NAN, 2.0], -1.0,
                          "invalid fitness: a constraint violation can't be negative, got -1")),
    (([1.0, NAN], 0.0), ("constrained", [1.0, NAN], 0.0, "fitness value is NaN")),
    (([1.0, 2.0], NAN), ("constrained", [1.0, 2.0], NAN, "fitness value is NaN")),
    ((NAN, 1.0), ("scores", [NAN, 1.0], "fitness value is NaN")),
    # PyTorch's tensor of several values refuses float() with a ValueError, not a TypeError.
    ((Tensor([0.5, 1.5]), 2.0), ("constrained", [0.5, 1.5], 2.0, ([0.5, 1.5], 2.0))),
]


@pytest.mark.parametrize("answer, expected", MULTI_ACCEPTED)
def test_multi_accepted_answers(answer, expected):
    for batch_of in [1, 3]:
        bridge = Bridge(lambda x: answer)
        values = bridge.multi("real", [[1.0, 2.0]] * batch_of, 2)
        assert bridge.take_error() is None
        assert all(same(v, expected) for v in values)
    assert same(Bridge(lambda x: answer).multi_one("binary", [True], 2), expected)


# answer, M -> exception type, text, cause type and cause text (None: no cause)
MULTI_REFUSED = [
    ([1, 2, 3], 2, ValueError, "the fitness function returned 3 scores, for 2 objectives", None),
    ([], 2, ValueError, "the fitness function returned 0 scores, for 2 objectives", None),
    ([1.0] * 7, 6, ValueError, "the fitness function returned 7 scores, for 6 objectives", None),
    ({"a": 1}, 2, TypeError, MULTI_NUMBERS.format(2, "dict"),
     (TypeError, "'dict' object is not an instance of 'Sequence'")),
    (None.__class__, 3, TypeError, MULTI_NUMBERS.format(3, "type"),
     (TypeError, "'type' object is not an instance of 'Sequence'")),
    (1.5, 2, TypeError, MULTI_NUMBERS.format(2, "float"),
     (TypeError, "'float' object is not an instance of 'Sequence'")),
    ("ab", 2, TypeError, MULTI_NUMBERS.format(2, "str"), (TypeError, None)),
    ([1.0, "x"], 2, TypeError, MULTI_NUMBERS.format(2, "list"),
     (TypeError, "must be real number, not str")),
    ([1.0, BIG], 2, OverflowError, "int too large to convert to float", None),
    ([1.0, np.complex128(2.0 + 1j)], 2, TypeError, MULTI_NUMBERS.format(2, "list"),
     (TypeError, "a complex128 with an imaginary part other than 0 is not a real number: give "
                 "its real part (.real) if that is the value")),
    (([1.0, 2.0], "x"), 2, TypeError, MULTI_VIOLATION.format("(list, str)"), (TypeError, None)),
    (("a", "b"), 2, TypeError, MULTI_VIOLATION.format("(str, str)"), (TypeError, None)),
    (("a", 1.0), 2, TypeError, MULTI_NUMBERS.format(2, "str"), (TypeError, None)),
    (([1.0, 2.0, 3.0], 1.0), 2, ValueError,
     "the fitness function returned 3 scores, for 2 objectives", None),
    ((Floaty(RuntimeError("own")), 1.0), 2, RuntimeError, "own", None),
]


@pytest.mark.parametrize("answer, m, kind, text, cause", MULTI_REFUSED)
def test_multi_refused_answers(answer, m, kind, text, cause):
    bridge = Bridge(lambda x: answer)
    values = bridge.multi("integer", [[1, 2]], m)
    assert values[0][:2] == ("invalid", m)
    error = bridge.take_error()
    assert type(error) is kind and str(error) == text
    if cause is None:
        assert error.__cause__ is None
    else:
        assert type(error.__cause__) is cause[0]
        if cause[1] is not None:
            assert str(error.__cause__) == cause[1]


@pytest.mark.parametrize("answer, text", [
    ([convertible(0.5), 1.5], MULTI_NUMBERS.format(2, "list")),
    ((convertible(0.5), convertible(1.5)), MULTI_VIOLATION.format("(Convertible, Convertible)")),
    (([0.5, 1.5], convertible(0.0)), MULTI_VIOLATION.format("(list, Convertible)")),
])
def test_multi_an_array_is_no_number_whatever_numpy_converts(answer, text):
    bridge = Bridge(lambda x: answer)
    values = bridge.multi("real", [[1.0, 2.0]], 2)
    assert values[0][:2] == ("invalid", 2)
    error = bridge.take_error()
    assert type(error) is TypeError and str(error) == text
    assert str(error.__cause__) == ONLY_0_D


N3 = [[1.0, 2.0]] * 3
M32 = np.arange(6.0).reshape(3, 2)

MULTI_BATCH = [
    ((M32, None), [("scores", [2.0 * i, 2.0 * i + 1]) for i in range(3)]),
    ((M32, np.array([0.0, 1.0, 2.0])),
     [("constrained", [2.0 * i, 2.0 * i + 1], float(i)) for i in range(3)]),
    ((np.arange(6.0).reshape(2, 3).T, None), [("scores", [float(i), i + 3.0]) for i in range(3)]),
    ((M32[::-1], None), [("scores", [4.0 - 2 * i, 5.0 - 2 * i]) for i in range(3)]),
    (M32, (TypeError, "'ndarray' object is not an instance of 'tuple'")),
    ((M32.astype(np.int64), None), (TypeError, "'ndarray' object is not an instance of 'ndarray'")),
    ((M32.ravel(), None), (TypeError, "'ndarray' object is not an instance of 'ndarray'")),
    ((M32.tolist(), None), (TypeError, "'list' object is not an instance of 'ndarray'")),
    ((M32, 0.0), (TypeError, "'float' object is not an instance of 'ndarray'")),
    ((np.zeros((4, 2)), None),
     (ValueError, "the batch fitness function returned 4 scores for 3 genomes")),
    ((np.zeros((3, 3)), None),
     (ValueError, "the batch fitness function returned 3 scores per genome, for 2 objectives")),
    ((np.zeros((4, 3)), None),
     (ValueError, "the batch fitness function returned 4 scores for 3 genomes")),
    ((M32, np.zeros(2)), (ValueError, "the batch fitness function returned 2 scores for 3 genomes")),
    ((M32, None, None), (ValueError, "expected tuple of length 2, but got tuple of length 3")),
]


@pytest.mark.parametrize("answer, expected", MULTI_BATCH)
def test_multi_batch_answers(answer, expected):
    bridge = Bridge(lambda m: answer, batch=True)
    values = bridge.multi("real", N3, 2)
    error = bridge.take_error()
    if isinstance(expected, list):
        assert error is None
        assert [v[:-1] for v in values] == expected
    else:
        assert [v[0] for v in values] == ["invalid"] * 3
        assert type(error) is expected[0] and str(error) == expected[1]


def test_multi_routes_agree():
    def fitness(x):
        return [float(x.sum()), float(x[0])]

    def batch(m):
        return np.stack([m.sum(axis=1), m[:, 0]], axis=1).astype(float), None

    genomes = [[i, i + 1, i + 2] for i in range(6)]
    expected = Bridge(fitness).multi("integer", genomes, 2)
    assert Bridge(fitness, parallel=True).multi("integer", genomes, 2) == expected
    assert Bridge(batch, batch=True).multi("integer", genomes, 2) == expected
    assert Bridge(batch, batch=True, parallel=True).multi("integer", genomes, 2) == expected


def test_multi_batch_matrix_reused():
    ids = []

    def fitness(m):
        ids.append(id(m))
        return np.zeros((len(m), 3)), None

    bridge = Bridge(fitness, batch=True)
    bridge.multi("permutation", [[0, 1, 2], [2, 1, 0]], 3)
    bridge.multi("permutation", [[1, 0, 2], [2, 0, 1]], 3)
    assert ids[0] == ids[1]


def test_a_sequence_that_never_ends_is_read_to_the_size_limit():
    class Forever:
        def __len__(self):
            return 2

        def __getitem__(self, i):
            return 1.0

    bridge = Bridge(lambda x: Forever())
    assert bridge.multi("real", [[1.0]], 2)[0][0] == "invalid"
    error = bridge.take_error()
    assert type(error) is ValueError
    assert str(error) == "the fitness function returned 16777217 scores, for 2 objectives"


def test_batch_of_unequal_genomes_is_refused_before_any_call():
    for run in [lambda b: b.evaluate("real", [[1.0], [1.0, 2.0]]),
                lambda b: b.multi("integer", [[1, 2], [1]], 2)]:
        bridge = Bridge(lambda m: pytest.fail("called"), batch=True)
        assert [v[0] for v in run(bridge)] == ["invalid"] * 2
        error = bridge.take_error()
        assert type(error) is ValueError
        assert str(error).startswith("genomes of different lengths: ")


def test_batch_extras_routes():
    genomes = [[1.0, 2.0], [3.0, 4.0]]
    # Without batch mode: one call per genome, each writing its own row.
    calls = []
    bridge = Bridge(lambda x: calls.append(1) or (float(x[0]), 3 * x), combined_gradient=True)
    values, grads, _, _ = bridge.evaluate_batch_with("real", genomes, 2, 0, gradients=True)
    assert len(calls) == 2 and grads == [3.0, 6.0, 9.0, 12.0]
    assert [v[:2] for v in values] == [("score", 1.0), ("score", 3.0)]
    # No buffer asked for: the plain batch call, (scores, gradients) unread.
    bridge = Bridge(lambda m: (m[:, 1].copy(), None), batch=True, combined_gradient=True)
    values, grads, _, _ = bridge.evaluate_batch_with("real", genomes, 2, 0)
    assert [v[:2] for v in values] == [("score", 2.0), ("score", 4.0)] and grads is None
    # Batch mode without a gradient buffer: the spare-matrix batch call.
    bridge = Bridge(lambda m: (m[:, 0].copy(), None), batch=True)
    values, _, cons, _ = bridge.evaluate_batch_with("real", genomes, 2, 0, constraint_values=True)
    assert [v[:2] for v in values] == [("score", 1.0), ("score", 3.0)] and cons == []
    # The abort flag answers every route with invalid values.
    bridge = Bridge(lambda m: pytest.fail("called"), batch=True, combined_gradient=True)
    bridge.abort()
    values, _, _, _ = bridge.evaluate_batch_with("real", genomes, 2, 0, gradients=True)
    assert [v[0] for v in values] == ["invalid"] * 2
    value, _, _, _ = bridge.evaluate_with("real", genomes[0], gradient=2)
    assert value[0] == "invalid"
