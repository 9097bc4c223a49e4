import itertools
import math

import numpy as np
import pytest

import brenvald as bv
from brenvald import _brenvald
from brenvald._brenvald import das_dennis


def lattice(m, h):
    """Every composition of h into m parts, first coordinate slowest."""
    rows = []
    for head in itertools.product(range(h + 1), repeat=m - 1):
        if sum(head) <= h:
            rows.append([c / h for c in head] + [(h - sum(head)) / h])
    return np.array(rows).reshape(-1, m)


def test_registered_before_indicator():
    names = _brenvald.__all__
    assert names.index("das_dennis") < names.index("indicator")
    assert das_dennis.__text_signature__ == "(objectives, divisions)"
    assert das_dennis.__doc__.startswith("The Das-Dennis simplex-lattice points")


def test_worked_examples():
    a = das_dennis(2, 4)
    assert a.dtype == np.float64 and a.shape == (5, 2)
    assert a.tolist() == [[0, 1], [0.25, 0.75], [0.5, 0.5], [0.75, 0.25], [1, 0]]
    assert das_dennis(3, 2).tolist() == [[0, 0, 1], [0, 0.5, 0.5], [0, 1, 0], [0.5, 0, 0.5], [0.5, 0.5, 0], [1, 0, 0]]
    twelve = das_dennis(3, 12)
    assert twelve.shape == (91, 3)
    np.testing.assert_allclose(twelve.sum(axis=1), 1.0, rtol=0, atol=1e-15)
    empty = das_dennis(4, 0)
    assert empty.shape == (0, 4) and empty.dtype == np.float64
    assert das_dennis(objectives=4, divisions=1).tolist() == [[0, 0, 0, 1], [0, 0, 1, 0], [0, 1, 0, 0], [1, 0, 0, 0]]


@pytest.mark.parametrize("m", [2, 3, 4, 5, 6])
@pytest.mark.parametrize("h", [1, 2, 3, 7])
def test_every_composition_in_order(m, h):
    got = das_dennis(m, h)
    assert got.shape == (math.comb(h + m - 1, m - 1), m)
    assert np.array_equal(got, lattice(m, h))
    assert got.flags.c_contiguous


def test_two_objectives_are_exact_quotients():
    h = 7
    assert das_dennis(2, h).tolist() == [[i / h, (h - i) / h] for i in range(h + 1)]


@pytest.mark.parametrize("m", [0, 1, 7, 100])
def test_objective_count_out_of_range(m):
    with pytest.raises(ValueError, match=rf"^das_dennis takes 2 to 6 objectives, not {m}$"):
        das_dennis(m, 5)


@pytest.mark.parametrize(
    "m, h",
    [(6, 200), (6, 90), (2, 16_777_216), (3, 10_000), (2, 2**64 - 1), (6, 2**64 - 1), (5, 2**40)],
)
def test_too_many_points(m, h):
    count = math.comb(h + m - 1, m - 1)
    with pytest.raises(ValueError) as e:
        das_dennis(m, h)
    assert str(e.value) == f"das_dennis({m}, {h}) would have {count} points, more than 2^24"


def test_largest_lattices():
    assert das_dennis(2, 16_777_215).shape == (16_777_216, 2)
    big = das_dennis(6, 50)
    assert big.shape == (3_478_761, 6)
    assert big[0].tolist() == [0, 0, 0, 0, 0, 1] and big[-1].tolist() == [1, 0, 0, 0, 0, 0]


@pytest.mark.parametrize(
    "args, error, name",
    [
        ((-1, 2), OverflowError, "objectives"),
        ((2, -1), OverflowError, "divisions"),
        ((2.0, 3), TypeError, "objectives"),
        ((2, 3.5), TypeError, "divisions"),
        (("2", 3), TypeError, "objectives"),
        ((2**64, 1), OverflowError, "objectives"),
    ],
)
def test_argument_errors_name_the_argument(args, error, name):
    with pytest.raises(error) as e:
        das_dennis(*args)
    assert f"'{name}'" in " ".join(getattr(e.value, "__notes__", []))


@pytest.mark.parametrize("args, kwargs, name, value", [
    ((3, True), {}, "divisions", True),
    ((True, 3), {}, "objectives", True),
    ((np.int64(3), np.bool_(True)), {}, "divisions", True),
    ((), {"objectives": 2, "divisions": False}, "divisions", False),
])
def test_a_bool_is_no_count(args, kwargs, name, value):
    # True would be read as 1: a lattice of one division, or of one objective.
    with pytest.raises(TypeError) as e:
        bv.das_dennis(*args, **kwargs)
    assert str(e.value) == f"das_dennis's {name} is a whole number, not the bool {value}"


def test_missing_and_numpy_integer_arguments():
    with pytest.raises(TypeError):
        das_dennis(2)
    with pytest.raises(TypeError):
        das_dennis(2, 3, 4)
    assert das_dennis(np.int64(3), divisions=np.uint8(2)).shape == (6, 3)


# Hostile arguments.


class RaisingIndex:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


@pytest.mark.parametrize(
    "error", [KeyboardInterrupt(), MemoryError(), ValueError("no"), TypeError("mine"), SystemExit(3)]
)
@pytest.mark.parametrize("position", [0, 1])
def test_exceptions_of_index_pass_through(error, position):
    args = [3, 4]
    args[position] = RaisingIndex(error)
    with pytest.raises(type(error)) as e:
        das_dennis(*args)
    assert e.value is error
    assert not getattr(e.value, "__notes__", [])


def test_index_is_used():
    class Three:
        def __index__(self):
            return 3

    assert das_dennis(Three(), Three()).shape == (10, 3)


def test_long_lattice_on_the_interruptible_path():
    h = 1700  # 1,448,551 points of 3 values: filled on the worker
    got = das_dennis(3, h)
    first = np.repeat(np.arange(h + 1), np.arange(h + 1, 0, -1))
    second = np.concatenate([np.arange(h + 1 - i) for i in range(h + 1)])
    expected = np.column_stack([first, second, h - first - second]) / h
    assert got.shape == expected.shape
    assert (got == expected).all()


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"objectives": 3, "divisions": 2, "points": 4},
         "das_dennis() got an unexpected keyword argument 'points'"),
        ({"divisions": 2, "objectives": 3}, None),
    ],
)
def test_keywords_are_named(kwargs, message):
    if message is None:
        assert das_dennis(**kwargs).shape == (6, 3)
        with pytest.raises(TypeError) as e:
            das_dennis(3, **kwargs)
        assert str(e.value) == "das_dennis() got multiple values for argument 'objectives'"
        return
    with pytest.raises(TypeError) as e:
        das_dennis(**kwargs)
    assert str(e.value) == message
