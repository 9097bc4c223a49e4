import itertools
import math

import numpy as np
import pytest

from brenvald import _brenvald
from brenvald._brenvald import indicator

MIN2 = ["minimize", "minimize"]


def arr(rows, width=None):
    a = np.array(rows, dtype=np.float64)
    if width is not None:
        a = a.reshape(-1, width)
    return a


def test_registered_with_docstring_and_signature():
    assert "indicator" in _brenvald.__all__
    assert indicator.__text_signature__ == "(kind, front, reference, objectives)"
    assert indicator.__doc__.splitlines() == [
        'The indicator `kind` ("hypervolume", "igd", "gd", "igd_plus" or "spread") of `front`, a point',
        "per row, against `reference`: the reference point (one row) for the hypervolume, the reference",
        'front for the others. `objectives` has "minimize" or "maximize" per column, 2 to 6 of them.',
    ]


@pytest.mark.parametrize(
    "kind, front, reference, objectives, expected",
    [
        ("hypervolume", [[1, 3], [2, 2], [3, 1]], [[4, 4]], MIN2, 6.0),
        ("hypervolume", [[5, 1]], [[0, 4]], ["maximize", "minimize"], 15.0),
        ("hypervolume", [[1, 1, 0], [0, 0, 1]], [[2, 2, 2]], ["minimize"] * 3, 5.0),
        ("hypervolume", [[1, 4]], [[4, 4]], MIN2, 0.0),
        ("hypervolume", [[0.5] * 6], [[1] * 6], ["minimize"] * 6, 0.015625),
        ("gd", [[0, 1], [3, 4]], [[0, 0]], MIN2, 3.0),
        ("igd", [[0, 1], [3, 4]], [[0, 0]], MIN2, 1.0),
        ("igd_plus", [[1, 2]], [[0, 0], [2, 3]], MIN2, math.sqrt(5) / 2),
        ("igd_plus", [[2, 2]], [[1, 1]], MIN2, math.sqrt(2)),
        ("igd_plus", [[2, 2]], [[1, 1]], ["maximize", "maximize"], 0.0),
        ("spread", [[0, 2], [2, 0]], [[0, 3], [3, 0]], MIN2, 2 / (2 + 4 * math.sqrt(2))),
        ("spread", [[0, 4], [4, 0]], [[0, 4], [4, 0]], MIN2, 0.0),
        ("spread", [[0, 0], [0, 0]], [[0, 0]], MIN2, 1.0),
        ("spread", [[1, 1]], [[0, 0]], MIN2, 1.0),
    ],
)
def test_worked_examples(kind, front, reference, objectives, expected):
    value = indicator(kind, arr(front), arr(reference), objectives)
    assert type(value) is float
    assert value == pytest.approx(expected, rel=1e-15, abs=0)


def test_spread_of_three_points():
    value = indicator("spread", arr([[0, 4], [1, 3], [4, 0]]), arr([[0, 4], [4, 0]]), MIN2)
    assert value == pytest.approx(8 / 15, rel=1e-15)


def test_empty_fronts_and_degenerate_values():
    empty = np.zeros((0, 2))
    assert math.isnan(indicator("gd", empty, arr([[0, 0]]), MIN2))
    assert indicator("spread", empty, arr([[0, 0]]), MIN2) == 1.0
    assert indicator("igd", empty, arr([[0, 0]]), MIN2) == math.inf
    assert indicator("igd_plus", empty, arr([[0, 0]]), MIN2) == math.inf
    assert math.isnan(indicator("igd", arr([[1, 1]]), empty, MIN2))
    assert indicator("gd", arr([[1, 1]]), empty, MIN2) == math.inf
    assert indicator("hypervolume", empty, arr([[1, 1]]), MIN2) == 0.0
    assert indicator("hypervolume", arr([[1, np.nan], [2, 2]]), arr([[4, 4]]), MIN2) == 4.0
    assert indicator("hypervolume", arr([[1, 1]]), arr([[np.nan, 4]]), MIN2) == 0.0
    assert indicator("hypervolume", arr([[-np.inf, 1]]), arr([[4, 4]]), MIN2) == math.inf


def test_call_by_keyword_and_argument_errors():
    args = dict(kind="gd", front=arr([[0, 1]]), reference=arr([[0, 0]]), objectives=MIN2)
    assert indicator(**args) == 1.0
    assert indicator("gd", arr([[0, 1]]), objectives=MIN2, reference=arr([[0, 0]])) == 1.0
    with pytest.raises(TypeError):
        indicator("gd", arr([[0, 1]]), arr([[0, 0]]))
    with pytest.raises(TypeError):
        indicator(**args, extra=1)
    with pytest.raises(TypeError):
        indicator("gd", arr([[0, 1]]), arr([[0, 0]]), MIN2, kind="gd")


@pytest.mark.parametrize(
    "kind, front, reference, objectives, name",
    [
        (3, arr([[0, 1]]), arr([[0, 0]]), MIN2, "kind"),
        (b"gd", arr([[0, 1]]), arr([[0, 0]]), MIN2, "kind"),
        ("gd", [[0.0, 1.0]], arr([[0, 0]]), MIN2, "front"),
        ("gd", np.array([[0, 1]], dtype=np.int64), arr([[0, 0]]), MIN2, "front"),
        ("gd", np.array([[0, 1]], dtype=np.float32), arr([[0, 0]]), MIN2, "front"),
        ("gd", np.array([0.0, 1.0]), arr([[0, 0]]), MIN2, "front"),
        ("gd", np.zeros((1, 2, 1)), arr([[0, 0]]), MIN2, "front"),
        ("gd", arr([[0, 1]]), None, MIN2, "reference"),
        ("gd", arr([[0, 1]]), np.array([[0, 0]], dtype=np.int64), MIN2, "reference"),
        ("gd", arr([[0, 1]]), arr([[0, 0]]), 5, "objectives"),
        ("gd", arr([[0, 1]]), arr([[0, 0]]), ["minimize", 1], "objectives"),
        ("gd", arr([[0, 1]]), arr([[0, 0]]), [b"minimize", "minimize"], "objectives"),
    ],
)
def test_type_errors_name_the_argument(kind, front, reference, objectives, name):
    with pytest.raises(TypeError) as e:
        indicator(kind, front, reference, objectives)
    assert f"'{name}'" in " ".join(getattr(e.value, "__notes__", []))


def test_objectives_as_a_str_is_refused():
    with pytest.raises(TypeError) as e:
        indicator("gd", arr([[0, 1]]), arr([[0, 0]]), "minimize")
    assert "'objectives'" in " ".join(e.value.__notes__)
    assert str(e.value) == "Can't extract `str` to `Vec`"
    # Tuples and other sequences are fine.
    assert indicator("gd", arr([[0, 1]]), arr([[0, 0]]), ("minimize", "minimize")) == 1.0


def value_error(*args):
    with pytest.raises(ValueError) as e:
        indicator(*args)
    return str(e.value)


def test_value_errors_in_order():
    wide = np.zeros((4, 3))
    ok = arr([[0, 0]])
    # Directions come before widths.
    assert (
        value_error("gd", wide, wide, ["minimize", "Maximize"])
        == 'each objective is "maximize" or "minimize", not "Maximize"'
    )
    assert (
        value_error("gd", ok, ok, ["minimize", 'say "hi"\\\n'])
        == 'each objective is "maximize" or "minimize", not "say \\"hi\\"\\\\\\n"'
    )
    assert (
        value_error("gd", ok, ok, [" minimize", "x"])
        == 'each objective is "maximize" or "minimize", not " minimize"'
    )
    assert value_error("gd", ok, ok, ["minimize"]) == "the indicators take 2 to 6 objectives, not 1"
    assert value_error("gd", ok, ok, []) == "the indicators take 2 to 6 objectives, not 0"
    assert value_error("gd", wide, wide, ["minimize"] * 7) == "the indicators take 2 to 6 objectives, not 7"
    for kind in ["hypervolume", "gd", "spread", "nothing"]:
        assert value_error(kind, wide, ok, MIN2) == "the front has 3 values per point, for 2 objectives"
    assert value_error("hypervolume", ok, np.zeros((2, 2)), MIN2) == "the hypervolume takes one reference point"
    assert value_error("hypervolume", ok, np.zeros((0, 2)), MIN2) == "the hypervolume takes one reference point"
    assert (
        value_error("hypervolume", ok, np.zeros((1, 3)), MIN2)
        == "the reference point has 3 values per point, for 2 objectives"
    )
    assert value_error("igd", ok, np.zeros((2, 3)), MIN2) == "the reference front has 3 values per point, for 2 objectives"
    assert value_error("HYPERVOLUME", ok, ok, MIN2) == 'no indicator "HYPERVOLUME"'
    assert value_error("HYPERVOLUME", ok, np.zeros((1, 3)), MIN2) == (
        "the reference front has 3 values per point, for 2 objectives"
    )
    assert value_error("", ok, ok, MIN2) == 'no indicator ""'


def test_views_are_read_in_logical_order():
    rng = np.random.default_rng(1)
    base = rng.random((40, 6))
    front = base[::2, 1:4]  # strided rows and columns
    reference_front = np.asfortranarray(rng.random((7, 3)))
    transposed = np.ascontiguousarray(base[:3, :20]).T  # a transposed view
    reversed_rows = base[::-1, :3]
    readonly = base[:, :3].copy()
    readonly.flags.writeable = False
    objectives = ["minimize", "maximize", "minimize"]
    for kind in ["gd", "igd", "igd_plus", "spread"]:
        for view in [front, transposed, reversed_rows, readonly]:
            assert indicator(kind, view, reference_front, objectives) == indicator(
                kind, np.ascontiguousarray(view), np.ascontiguousarray(reference_front), objectives
            )
    ref_point = np.array([[2.0, 0.0, 2.0, 9.0]])[:, ::-1][:, 1:]  # a negative stride
    assert indicator("hypervolume", front, ref_point, ["minimize", "maximize", "minimize"]) == indicator(
        "hypervolume", np.ascontiguousarray(front), np.array([[2.0, 0.0, 2.0]]), ["minimize", "maximize", "minimize"]
    )


def test_packed_record_fields_are_read_too():
    records = np.zeros(6, dtype=[("f", "f8"), ("tag", "i1")])
    records["f"] = [1, 3, 2, 2, 3, 1]
    rows = np.lib.stride_tricks.as_strided(records["f"], shape=(3, 2), strides=(18, 9))
    assert indicator("hypervolume", rows, arr([[4, 4]]), MIN2) == 6.0


def test_unaligned_arrays_are_read_too():
    rows = np.array([[1, 3], [2, 2], [3, 1]], dtype=np.float64)
    raw = bytearray(1 + rows.nbytes)
    raw[1:] = rows.tobytes()
    unaligned = np.frombuffer(raw, dtype=np.float64, offset=1).reshape(3, 2)
    assert not unaligned.flags.aligned
    assert indicator("hypervolume", unaligned, arr([[4, 4]]), MIN2) == 6.0
    assert indicator("igd", unaligned, unaligned[::-1], MIN2) == 0.0


@pytest.mark.parametrize("m", [2, 3, 4, 5, 6])
def test_maximizing_equals_negating(m):
    rng = np.random.default_rng(m)
    front = rng.random((12, m))
    reference_front = rng.random((9, m))
    ref_point = np.full((1, m), 1.5)
    objectives = ["minimize"] * m
    objectives[0] = "maximize"
    negated = front.copy()
    negated[:, 0] *= -1
    neg_ref_front = reference_front.copy()
    neg_ref_front[:, 0] *= -1
    neg_ref_point = ref_point.copy()
    neg_ref_point[:, 0] *= -1
    minimized = ["minimize"] * m
    for kind in ["gd", "igd", "igd_plus", "spread"]:
        assert indicator(kind, front, reference_front, objectives) == indicator(kind, negated, neg_ref_front, minimized)
    assert indicator("hypervolume", front, neg_ref_point, objectives) == indicator(
        "hypervolume", negated, ref_point, minimized
    )


def brute_hypervolume(points, ref):
    """Inclusion-exclusion over the boxes of the points; tiny inputs only."""
    points = [p for p in points if all(r > v for v, r in zip(p, ref))]
    total = 0.0
    for k in range(1, len(points) + 1):
        for subset in itertools.combinations(points, k):
            corner = np.max(subset, axis=0)
            total += (-1) ** (k + 1) * float(np.prod(np.asarray(ref) - corner))
    return total


@pytest.mark.parametrize("m", [2, 3, 4, 5, 6])
def test_hypervolume_matches_inclusion_exclusion(m):
    rng = np.random.default_rng(10 + m)
    for _ in range(5):
        front = rng.random((7, m))
        value = indicator("hypervolume", front, np.ones((1, m)), ["minimize"] * m)
        assert value == pytest.approx(brute_hypervolume(front.tolist(), [1.0] * m), rel=1e-12, abs=1e-15)


def test_large_two_objective_front():
    t = np.linspace(0, 1, 200_001)
    front = np.column_stack([t, 1 - t])
    value = indicator("hypervolume", front, np.array([[1.0, 1.0]]), MIN2)
    assert value == pytest.approx(0.5, abs=1e-5)


# Hostile arguments.


def test_array_replaced_by_a_later_conversion(isolated):
    # The objectives' __iter__ frees the front's buffer; the front is read as it
    # is after that, never through the freed buffer.
    out = isolated("""
        import numpy as np
        import brenvald as bv

        front = np.random.default_rng(0).random((200_000, 2))
        reference = np.random.default_rng(1).random((300, 2))

        class Objectives(list):
            def __iter__(self):
                front.__setstate__((1, (1, 2), np.dtype("f8"), False, bytes(16)))
                reference.__setstate__((1, (1, 2), np.dtype("f8"), False, bytes(16)))
                yield "minimize"
                yield "minimize"

        for kind in ["gd", "igd", "igd_plus", "spread", "hypervolume"]:
            front.__setstate__((1, (200_000, 2), np.dtype("f8"), False, bytes(3_200_000)))
            reference.__setstate__((1, (300, 2), np.dtype("f8"), False, bytes(4800)))
            print(kind, bv.indicator(kind, front, reference, Objectives()))
    """)
    assert out.split("\n")[:-1] == ["gd 0.0", "igd 0.0", "igd_plus 0.0", "spread 1.0",
                                    "hypervolume 0.0"]


def test_array_changed_into_another_kind_by_a_later_conversion():
    front = np.zeros((3, 2))

    class Objectives(list):
        def __iter__(self):
            front.__setstate__((1, (2,), np.dtype("i8"), False, bytes(16)))
            yield "minimize"
            yield "minimize"

    with pytest.raises(TypeError) as e:
        indicator("gd", front, np.zeros((1, 2)), Objectives())
    assert str(e.value) == (
        "expected a two-dimensional float64 NumPy array, got an array of dtype int64")
    assert e.value.__notes__ == ["while processing 'front'"]


@pytest.mark.parametrize(
    "kind, objectives, message",
    [
        ("\ud800", MIN2, 'no indicator "\\u{d800}"'),
        ("a\udfffb\n", MIN2, 'no indicator "a\\u{dfff}b\\n"'),
        ("gd", ["minimize", "\ud800"],
         'each objective is "maximize" or "minimize", not "\\u{d800}"'),
        ("gd", ["\ud800minimize"],
         'each objective is "maximize" or "minimize", not "\\u{d800}minimize"'),
    ],
)
def test_lone_surrogates_are_unknown_words(kind, objectives, message):
    with pytest.raises(ValueError) as e:
        indicator(kind, np.zeros((1, 2)), np.zeros((1, 2)), objectives)
    assert str(e.value) == message


class Endless:
    """A sequence whose items never end; counts the items read."""

    def __init__(self, length=None):
        self.read = 0
        if length is not None:
            self.__class__ = type("EndlessWithLength", (Endless,), {"__len__": lambda s: length})

    def __getitem__(self, i):
        self.read += 1
        if self.read > 10_000:
            raise IndexError  # so that a fault ends instead of eating the memory
        return "minimize"


@pytest.mark.parametrize("length, shown", [(None, 7), (1_000_000, 1_000_000), (8, 8)])
def test_long_objective_sequences_are_read_no_further_than_needed(length, shown):
    objectives = Endless(length)
    with pytest.raises(ValueError) as e:
        indicator("gd", np.zeros((1, 2)), np.zeros((1, 2)), objectives)
    assert str(e.value) == f"the indicators take 2 to 6 objectives, not {shown}"
    assert objectives.read == 7


def test_a_bad_word_among_the_first_seven_objectives_comes_first():
    words = ["minimize"] * 6 + ["Minimize"] + ["minimize"] * 5
    with pytest.raises(ValueError, match='not "Minimize"'):
        indicator("gd", np.zeros((1, 2)), np.zeros((1, 2)), words)
    with pytest.raises(ValueError, match="not 12"):
        indicator("gd", np.zeros((1, 2)), np.zeros((1, 2)), ["minimize"] * 12)


def test_exceptions_of_user_code_pass_through():
    raised = KeyboardInterrupt()

    class Objectives(list):
        def __iter__(self):
            raise raised

    with pytest.raises(KeyboardInterrupt) as e:
        indicator("gd", np.zeros((1, 2)), np.zeros((1, 2)), Objectives())
    assert e.value is raised


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"objectives": MIN2, "sense": 1}, "indicator() got an unexpected keyword argument 'sense'"),
        ({"objectives": MIN2, "kind": "gd"}, "indicator() got multiple values for argument 'kind'"),
    ],
)
def test_keywords_are_named(kwargs, message):
    a = np.zeros((1, 2))
    with pytest.raises(TypeError) as e:
        indicator("gd", a, a, **kwargs)
    assert str(e.value) == message


def test_a_long_hypervolume_stops_at_ctrl_c(stops_at_ctrl_c):
    # The signal comes from another Python thread, which runs only while the
    # computation leaves the interpreter free. About 40 CPU seconds
    # uninterrupted.
    stops_at_ctrl_c("""
        import numpy as np
        import brenvald as bv

        x = np.random.default_rng(5).random((3600, 5))
        front = x / x.sum(axis=1, keepdims=True)
    """, 'bv.indicator("hypervolume", front, np.full((1, 5), 1.1), ["minimize"] * 5)', delay=1.0)


def test_the_package_says_what_to_pass():
    import brenvald as bv

    def method():
        return arr([[0, 1]])

    cases = [
        ((arr([[0, 1]]), arr([[0, 0]]), "minimize"), "objectives",
         'objectives is a list of "minimize" or "maximize", one per column of the front, not '
         "the str 'minimize'"),
        ((arr([[0, 1]]), arr([[0, 0]]), "x" * 1000), "objectives",
         'objectives is a list of "minimize" or "maximize", one per column of the front, not '
         "the str '" + "x" * 199 + "\u2026"),
        # A method passed without its call, as is or made an array.
        ((method, arr([[0, 0]]), MIN2), "front",
         "expected a two-dimensional float64 NumPy array, got function: call it for the array, "
         "as in `snapshot.values()`"),
        ((arr([[0, 1]]), np.asarray([].copy), MIN2), "reference",
         "expected a two-dimensional float64 NumPy array, got an array holding a "
         "builtin_function_or_method: call it for the array, as in `snapshot.values()`"),

        # The module would read the data beneath the mask.
        ((np.ma.masked_array(arr([[0, 1], [1, 0]]), mask=[[True, False], [False, False]]),
          arr([[0, 0]]), MIN2), "front",
         "front holds its points' values, got a masked array with values masked: leave those "
         "points out"),
        ((arr([[0, 1]]), np.ma.masked_array(arr([[0, 0]]), mask=[[False, True]]), MIN2),
         "reference", "reference holds its points' values, got a masked array with values "
         "masked: leave those points out"),
    ]
    for args, name, text in cases:
        with pytest.raises(TypeError) as e:
            bv.indicator("gd", *args)
        assert str(e.value) == text
        assert f"'{name}'" in " ".join(e.value.__notes__)
    assert bv.indicator("gd", arr([[0, 1]]), arr([[0, 0]]), MIN2) == 1.0


@pytest.mark.parametrize("front, reference, objectives, note", [
    (arr([[1, 3], [3, 1]]), np.array([4.0, 4.0]), MIN2,
     "give the reference point as one row, np.array([point], dtype=float)"),
    (arr([[1, 3], [3, 1]]), [[4.0, 4.0]], MIN2,
     "give the reference point as one row, np.array([point], dtype=float)"),
    ([[1.0, 3.0]], arr([[4, 4]]), MIN2, "give front as np.array(front, dtype=float), a point "
     "per row"),
    (arr([[1, 3], [3, 1]]), np.array([[4, 4]]), MIN2,
     "give the reference point as one row, np.array([point], dtype=float)"),
])
def test_a_hypervolume_s_arrays_of_another_form_say_what_to_give(front, reference, objectives,
                                                                  note):
    import brenvald as bv

    with pytest.raises(TypeError) as e:
        bv.indicator("hypervolume", front, reference, objectives)
    assert str(e.value).startswith("expected a two-dimensional float64 NumPy array, got ")
    assert e.value.__notes__[-1] == note


@pytest.mark.parametrize("kind, note", [
    ("IGD", 'for \'IGD\' write "igd"'),
    ("HV", 'for \'HV\' write "hypervolume"'),
    ("IGD+", 'for \'IGD+\' write "igd_plus"'),
    ("igd-plus", 'for \'igd-plus\' write "igd_plus"'),
    ("GD+", "gives it in a few lines of NumPy"),   # not computed here: said where it is
    ("gdplus", "gives it in a few lines of NumPy"),
    ("epsilon", None),
])
def test_an_unknown_kind_names_the_kinds(kind, note):
    import brenvald as bv

    ok = arr([[0, 1], [1, 0]])
    with pytest.raises(ValueError) as e:
        bv.indicator(kind, ok, ok, MIN2)
    assert str(e.value) == f'no indicator "{kind}"'
    said = e.value.__notes__[-1]
    assert said.startswith('the kinds are "hypervolume", "gd", "igd", "igd_plus" or "spread"')
    assert said.endswith(note) if note else said.endswith('"spread"')


@pytest.mark.parametrize("front, reference, objectives, said", [
    # A peer's habit: the reference of the negated values, above a maximized front.
    ([[1, 3], [3, 1]], [[4, 4]], ["maximize"] * 2, "; objective 0 is maximized, and its "
     "reference belongs below the front's values, not above them as for the negated values"),
    ([[1, 3], [3, 1]], [[0, 4]], ["minimize", "maximize"], "; objective 1 is maximized, and its "
     "reference belongs below the front's values, not above them as for the negated values"),
    ([[1, 3], [3, 1]], [[0, 0]], MIN2, ""),
    ([[1, 3], [3, 1]], [[4, 4]], MIN2, None),
    ([[1, 3], [3, 1]], [[0, 0]], ["maximize"] * 2, None),
    (np.zeros((0, 2)), [[4, 4]], MIN2, None),
    ([[np.nan, 1]], [[4, 4]], MIN2, None),
])
def test_a_hypervolume_of_0_says_no_point_beats_the_reference(front, reference, objectives,
                                                              said):
    import warnings

    import brenvald as bv

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        bv.indicator("hypervolume", arr(front), arr(reference), objectives)
    assert [str(w.message) for w in caught] == ([] if said is None else [
        "no point of the front is better than the reference point in every objective, so "
        f"the hypervolume is 0{said}"])
    assert all(w.filename == __file__ for w in caught)


@pytest.mark.parametrize("kind, reference, said", [
    # A NaN point bounds nothing (the module's 0, told as if no point beat it) and a NaN
    # row of a reference front was nobody's nearest (an IGD of infinity).
    ("hypervolume", [[np.nan, 4]], "the reference point holds NaN"),
    ("igd", [[0, 4], [np.nan, 1], [4, 0]], "the reference front holds NaN in 1 of its 3 rows"),
    ("igd_plus", [[0, 4], [4, np.nan]], "the reference front holds NaN in 1 of its 2 rows"),
    ("gd", [[np.nan, np.nan]], "the reference front holds NaN in 1 of its 1 rows"),
    ("spread", [[0, 4], [np.nan, 0]], "the reference front holds NaN"),
])
def test_a_reference_holding_nan_is_refused(kind, reference, said):
    import brenvald as bv

    with pytest.raises(ValueError, match=f"^{said}"):
        bv.indicator(kind, arr([[1, 3], [3, 1]]), arr(reference), MIN2)


@pytest.mark.parametrize("kind, m, n, warns", [
    ("hypervolume", 6, 700, True), ("hypervolume", 6, 699, False),
    ("hypervolume", 5, 4000, True), ("hypervolume", 4, 99_999, False),
    ("hypervolume", 4, 100_000, True), ("hypervolume", 3, 200_000, False),
    ("igd", 6, 700, False)])
def test_a_long_hypervolume_says_so_before_it_waits(kind, m, n, warns):
    import warnings

    import brenvald as bv

    # Equal points take no time, whatever their count.
    front, reference = np.full((n, m), 0.5), np.ones((1, m))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        value = bv.indicator(kind, front, reference, ["minimize"] * m)
    assert value == indicator(kind, front, reference, ["minimize"] * m)
    said = [str(w.message) for w in caught]
    assert said == ([f"the hypervolume is measured exactly, in time that grows steeply with "
                     f"the points at {m} objectives ({bv.inputs.HYPERVOLUME_TIMES[m]}, on two "
                     f"cores): this front of {n:,} points may take minutes (Ctrl-C stops it)"]
                    if warns else [])
    assert all(w.filename == __file__ for w in caught)


@pytest.mark.parametrize("name", ["front", "reference"])
def test_an_array_larger_than_the_memory_once_copied_is_refused_before_it_is_read(name):
    import brenvald as bv

    # Broadcast from one value, it holds its 2^40 points in no memory; read as the module
    # reads it, as float64 numbers laid out row by row, it would take 17.6 TB.
    given = {"front": np.ones((3, 2)), "reference": np.ones((4, 2)),
             name: np.broadcast_to(0.5, (2 ** 40, 2))}
    with pytest.raises(MemoryError) as e:
        bv.indicator("igd", given["front"], given["reference"], MIN2)
    assert str(e.value).startswith(f"{name} of shape (1099511627776, 2) is read as 17,592.2 GB "
                                   "of float64 numbers, more than ")
    assert str(e.value).endswith(": give fewer points")


def test_a_bare_memory_error_of_the_module_names_what_it_read(monkeypatch):
    import brenvald as bv
    from brenvald import inputs

    def short(*args):
        raise MemoryError

    monkeypatch.setattr(inputs._brenvald, "indicator", short)
    with pytest.raises(MemoryError) as e:
        bv.indicator("igd", np.ones((3, 2)), np.ones((4, 2)), MIN2)
    assert e.value.__notes__ == [
        "the module reads the front and the reference as float64 numbers, copied where they "
        "are of another kind or layout: front of shape (3, 2) and type float64, reference of "
        "shape (4, 2) and type float64"]
