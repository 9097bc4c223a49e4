"""Arrays and tables of other libraries, handed in and returned: JAX's, array-API arrays,
buffers and pandas' objects, met here through small stand-ins with the same protocols."""
import numpy as np
import pandas
import pytest

import brenvald as bv


class Foreign:
    """An array of another library as JAX's is: NumPy reads it through __array__; it
    iterates over items of its own kind, knows its ndim, and a 0-d one converts to float."""

    def __init__(self, data):
        self._data = np.asarray(data, dtype=np.float32)

    def __array__(self, dtype=None, copy=None):
        return self._data if dtype is None else self._data.astype(dtype)

    def __len__(self):
        return len(self._data)

    def __getitem__(self, i):
        return Foreign(self._data[i])

    def __float__(self):
        if self._data.ndim:
            raise TypeError("only scalar arrays convert")
        return float(self._data)

    @property
    def ndim(self):
        return self._data.ndim


class Exchanged:
    """An array that offers nothing but DLPack, as an array-API array may."""

    def __init__(self, data):
        self._data = np.asarray(data, dtype=np.float64)

    def __dlpack__(self, **kwargs):
        return self._data.__dlpack__(**kwargs)

    def __dlpack_device__(self):
        return self._data.__dlpack_device__()


FORMS = {"foreign": Foreign, "dlpack": Exchanged,
         "buffer": lambda a: memoryview(np.ascontiguousarray(a, dtype=np.float64))}
GENOME = bv.Real(bounds=[(-1.0, 1.0)] * 3)


def scores(x):
    x = np.asarray(x, dtype=np.float64)
    return np.stack([np.sum((x - 0.5) ** 2, axis=-1), np.sum((x + 0.5) ** 2, axis=-1)], -1)


def run(fitness, algorithm, **options):
    return bv.run(genome=GENOME, algorithm=algorithm, stop=bv.Stop(generations=3),
                  fitness=fitness, **options)


def floats32(a):
    return np.asarray(a, dtype=np.float32).astype(np.float64)


@pytest.mark.parametrize("form", [*FORMS.values(), pandas.Series], ids=[*FORMS, "series"])
def test_a_batch_of_scores_of_another_library_reads_as_its_array(form):
    # As the (scores, violations) pair of such arrays was read already.
    def ours(genomes):
        return floats32(scores(genomes)[:, 0]) if form is Foreign else scores(genomes)[:, 0]

    expected = run(ours, bv.Ga(seed=3, population_size=8), batch=True)
    got = run(lambda genomes: form(ours(genomes)), bv.Ga(seed=3, population_size=8),
              batch=True)
    assert got.best_fitness == expected.best_fitness
    assert np.array_equal(got.best_genome, expected.best_genome)


@pytest.mark.parametrize("form", [*FORMS.values(), pandas.DataFrame],
                         ids=[*FORMS, "dataframe"])
def test_a_batch_of_several_objectives_reads_a_row_per_genome(form):
    def ours(genomes):
        return floats32(scores(genomes)) if form is Foreign else scores(genomes)

    nsga2 = bv.Nsga2(seed=3, population_size=8)
    objectives = ("minimize", "minimize")
    expected = run(ours, nsga2, batch=True, objectives=objectives)
    got = run(lambda genomes: form(ours(genomes)), nsga2, batch=True, objectives=objectives)
    assert np.array_equal(got.front_objectives, expected.front_objectives)


@pytest.mark.parametrize("combined", [False, True])
@pytest.mark.parametrize("form", FORMS.values(), ids=FORMS)
def test_gradients_of_another_library_read_as_their_arrays(form, combined):
    # jax.grad and jax.value_and_grad answer so.
    def value(x):
        return float(np.sum((np.asarray(x) - 0.25) ** 2))

    def gradient(x):
        return 2.0 * (np.asarray(x, dtype=np.float64) - 0.25)

    def told(wrap):
        if combined:
            return dict(fitness=lambda x: (value(x), wrap(gradient(x))), combined_gradient=True)
        return dict(fitness=value, gradient=lambda x: wrap(gradient(x)))

    plain = floats32 if form is Foreign else np.asarray
    expected = run(algorithm=bv.Lbfgsb(seed=1), **told(plain))
    got = run(algorithm=bv.Lbfgsb(seed=1), **told(form))
    assert got.best_fitness == expected.best_fitness
    assert np.array_equal(got.best_genome, expected.best_genome)


BOUNDS = np.array([[-1.0, 1.0], [-2.0, 2.0]])
START = np.array([0.5, -1.0])
ROWS = np.array([[0.5, -1.0], [0.25, 1.5]])
DIRECTIONS = bv.das_dennis(2, 4)
SETTINGS = [
    ("bounds", lambda v: bv.Real(bounds=v), BOUNDS),
    ("bounds", lambda v: bv.Integer(bounds=v), BOUNDS),
    ("initial_genomes", lambda v: bv.Ga(initial_genomes=v), ROWS),
    ("initial_mean", lambda v: bv.Cmaes(initial_mean=v), START),
    ("initial_genome", lambda v: bv.Lbfgsb(initial_genome=v), START),
    ("weights", lambda v: bv.Moead(weights=v), DIRECTIONS),
    ("reference_directions", lambda v: bv.Nsga3(reference_directions=v), DIRECTIONS),
]


@pytest.mark.parametrize("form", FORMS.values(), ids=FORMS)
@pytest.mark.parametrize("field, make, given", SETTINGS,
                         ids=[f"{m(g).__class__.__name__}.{f}" for f, m, g in SETTINGS])
def test_settings_take_another_librarys_array_as_the_numpy_array_it_holds(
        field, make, given, form):
    # A memoryview of rows was refused by Python's own "sub-views are not implemented".
    settings = make(form(given))
    assert isinstance(getattr(settings, field), np.ndarray)
    assert settings.to_dict() == make(given).to_dict()


@pytest.mark.parametrize("answer", [
    lambda x: pandas.DataFrame([scores(x)]),
    lambda x: (pandas.DataFrame([scores(x)]), 0.0),
    lambda x: Foreign([scores(x)]),
], ids=["frame", "frame-with-violation", "foreign-row"])
def test_a_one_row_table_of_scores_is_refused_saying_what_to_return(answer):
    # The frame iterated over its column names 0 and 1, which read as the scores.
    with pytest.raises(TypeError) as e:
        run(answer, bv.Nsga2(seed=1, population_size=8), objectives=("minimize", "minimize"))
    assert str(e.value.__cause__).startswith("an answer of 2 dimensions (")
    assert str(e.value.__cause__).endswith(
        "is no sequence of scores, and a table iterates over its column names: return its "
        "one row of scores, such as table.to_numpy()[0]")


MASKED = ("a masked value is no number: return None for an invalid solution, NaN for a score "
          "unknown, or the value itself")


@pytest.mark.parametrize("answer, objectives", [
    (lambda x: np.ma.masked, None),
    (lambda x: np.ma.array(1.0, mask=True), None),
    (lambda x: (1.0, np.ma.masked), None),
    (lambda x: [np.ma.masked, 1.0], ("minimize", "minimize")),
    (lambda x: np.ma.array([1.0, 2.0], mask=[False, True]), ("minimize", "minimize")),
    (lambda x: ([1.0, 2.0], np.ma.masked), ("minimize", "minimize")),
], ids=["constant", "0-d", "violation", "list-item", "array-item", "scores-violation"])
def test_a_masked_value_is_refused_not_read_as_nan(answer, objectives):
    # NumPy converts it to NaN, which read as an invalid solution, with a warning alone.
    algorithm = bv.Ga(seed=1, population_size=8) if objectives is None else bv.Nsga2(
        seed=1, population_size=8)
    with pytest.raises(TypeError) as e:
        run(answer, algorithm, **({} if objectives is None else {"objectives": objectives}))
    assert str(e.value.__cause__) == MASKED


TWO = ("minimize", "minimize")


# A list among a batch's answers NumPy reads to NaN (np.ma.masked, with a warning alone) or
# to the data beneath a row's mask.
@pytest.mark.parametrize("answer, objectives", [
    (lambda m: [np.ma.masked] + [1.0] * (len(m) - 1), None),
    (lambda m: (np.ones(len(m)), [np.ma.masked] + [0.0] * (len(m) - 1)), None),
    (lambda m: [np.ma.array([1.0, 2.0], mask=[True, False])] * len(m), TWO),
    (lambda m: [[np.ma.masked, 1.0]] + [[1.0, 1.0]] * (len(m) - 1), TWO),
], ids=["score", "violation", "row", "row-item"])
def test_a_masked_value_in_a_batchs_list_is_refused(answer, objectives):
    algorithm = bv.Ga(seed=1, population_size=8) if objectives is None else bv.Nsga2(
        seed=1, population_size=8)
    with pytest.raises(TypeError, match="masked value among its items"):
        run(answer, algorithm, batch=True,
            **({} if objectives is None else {"objectives": objectives}))


def test_an_unmasked_masked_value_is_its_number():
    got = run(lambda x: np.ma.array(float(np.sum(np.asarray(x) ** 2)), mask=False),
              bv.Ga(seed=1, population_size=8))
    expected = run(lambda x: float(np.sum(np.asarray(x) ** 2)), bv.Ga(seed=1, population_size=8))
    assert got.best_fitness == expected.best_fitness


@pytest.mark.parametrize("given", [np.array(None), np.array("ab"), np.array(0.5)],
                         ids=["object", "text", "number"])
@pytest.mark.parametrize("field, make, _", SETTINGS,
                         ids=[f"{m(g).__class__.__name__}.{f}" for f, m, g in SETTINGS])
def test_a_0_d_array_where_a_list_goes_is_refused_naming_the_setting(field, make, _, given):
    # Python's own "iteration over a 0-d array" came out of the checks, naming nothing.
    with pytest.raises(TypeError) as e:
        make(given).to_dict()
    owner = type(make(np.asarray(_))).__name__
    assert str(e.value) in (f"{owner}.{field}: must be a list, got an array of shape ()",
                            f"{owner}.{field}: must be a list of numbers, got an array of "
                            "shape ()", f"{owner}.{field}: must be rows of numbers, got an "
                            "array of shape ()")


SPACE = bv.Space({"lr": bv.LogUniform(1e-4, 1e-1), "n": bv.IntRange(1, 10)})
POINTS = pandas.DataFrame({"n": [3, 5], "lr": [1e-3, 1e-2]})


def test_a_spaces_point_as_a_table_row_encodes_by_name():
    # The row iterated over its values, which were looked up as names.
    for i, row in enumerate(POINTS.to_dict("records")):
        assert np.array_equal(SPACE.encode(POINTS.astype(object).iloc[i]), SPACE.encode(row))
    # A row of floats alone, where a column of whole numbers is: refused, saying why.
    with pytest.raises(TypeError) as e:
        SPACE.encode(POINTS.iloc[0])
    assert e.value.__notes__ == ["a table's row holds its columns' common type, floats where "
                                 "one column is: data.to_dict('records') keeps each column's"]


def test_a_table_of_a_spaces_points_is_refused_saying_how_to_encode_it():
    with pytest.raises(TypeError) as e:
        bv.Bo(initial_genomes=POINTS)
    assert "a bv.Space's parameters by name are its genes as initial_genomes=" \
        "[space.encode(p) for p in data.to_dict(\"records\")]" in str(e.value)
    # As the note says: by name, whatever the columns' order.
    genomes = [SPACE.encode(row) for row in POINTS.to_dict("records")]
    assert [SPACE.decode(g) for g in genomes] == [{"lr": 1e-3, "n": 3}, {"lr": 1e-2, "n": 5}]


@pytest.mark.parametrize("form", FORMS.values(), ids=FORMS)
def test_constraint_functions_may_answer_in_another_librarys_array(form):
    def values(x):
        x = np.asarray(x, dtype=np.float64)
        return np.array([np.sum(x) - 0.5, x[0] - 0.25])

    def score(x):
        return float(np.sum(np.asarray(x) ** 2))

    def plain(x):
        return floats32(values(x)) if form is Foreign else values(x)

    ga = bv.Ga(seed=2, population_size=8)
    expected = run(score, ga, constraints=[plain])
    got = run(score, ga, constraints=[lambda x: form(plain(x))])
    assert (got.best_fitness, got.violation) == (expected.best_fitness, expected.violation)
    assert np.array_equal(got.best_genome, expected.best_genome)


BOUNDS3 = np.array([[-1.0, 1.0], [-2.0, 2.0], [-4.0, 4.0]])
LISTED = [
    ("bounds", lambda v: bv.Real(bounds=v), BOUNDS3),
    ("initial_genomes", lambda v: bv.Ga(initial_genomes=v), ROWS),
    ("initial_mean", lambda v: bv.Cmaes(initial_mean=v), START),
    ("weights", lambda v: bv.Moead(weights=v), DIRECTIONS),
]


@pytest.mark.parametrize("field, make, given", LISTED,
                         ids=[f"{m(g).__class__.__name__}.{f}" for f, m, g in LISTED])
def test_a_list_of_another_librarys_rows_or_numbers_reads_as_numpys(field, make, given):
    # [jnp.array(row) for row in ...]: refused as "a setting cannot be ArrayImpl".
    listed = make([Foreign(row) for row in given])
    assert listed.to_dict() == make(given).to_dict()
    if given.ndim == 2:
        numbers = make([[Foreign(v) for v in row] for row in given])
        assert numbers.to_dict() == make(given).to_dict()


def test_long_double_bounds_read_two_ways_are_shown_as_the_floats_they_are_read_as():
    # The pairs to write showed np.longdouble('0.10000000000000000555') each.
    with pytest.raises(ValueError) as e:
        bv.Real(bounds=np.array([[0, 0.5], [0, 2]], np.longdouble))
    assert str(e.value).endswith("[(0.0, 0.5), (0.0, 2.0)] or [(0.0, 0.0), (0.5, 2.0)]; got "
                                 "[[0.0, 0.5], [0.0, 2.0]]")


def one_score(x):
    return float(np.sum((np.asarray(x) - 0.5) ** 2))


# JAX's answer of one value, f = jnp.array([f]): noted as a list or a NumPy array of one is.
ONE_ELEMENT = {
    "run": lambda: run(lambda x: Foreign([one_score(x)]), bv.Ga(seed=1, population_size=4)),
    "parallel": lambda: run(lambda x: Foreign([one_score(x)]), bv.Ga(seed=1, population_size=4),
                            parallel=True),
    "constraint functions": lambda: run(lambda x: Foreign([one_score(x)]),
                                        bv.Ga(seed=1, population_size=4),
                                        constraints=[lambda x: float(x[0])]),
    "AskTell": lambda: told_one(lambda n: [Foreign([1.0])] * n),
}


def told_one(values):
    ask_tell = bv.AskTell(genome=GENOME, algorithm=bv.Ga(seed=1, population_size=4),
                          stop=bv.Stop(generations=2))
    ask_tell.tell(values(len(ask_tell.ask())))


@pytest.mark.parametrize("call", ONE_ELEMENT.values(), ids=ONE_ELEMENT)
def test_an_array_of_one_score_of_another_library_is_noted_as_a_list_of_one_is(call):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value).endswith("not Foreign")
    assert sum("Return float(f[0])" in n for n in info.value.__notes__) == 1


def test_a_0_d_array_of_another_library_is_its_number():
    # jnp.sum(x) gives one: read as the float it holds, constraint functions given or not.
    ga = bv.Ga(seed=1, population_size=4)
    expected = run(lambda x: float(np.float32(one_score(x))), ga, constraints=[lambda x: -1.0])
    got = run(lambda x: Foreign(one_score(x)), ga, constraints=[lambda x: -1.0])
    assert got.best_fitness == expected.best_fitness


class Tensor(Foreign):
    """PyTorch's tensor, whose float() of several values raises a ValueError, where JAX's
    and NumPy's raise a TypeError."""

    def __getitem__(self, i):
        return Tensor(self._data[i])

    def __float__(self):
        if self._data.ndim:
            raise ValueError("only one element tensors can be converted to Python scalars")
        return float(self._data)


@pytest.mark.parametrize("constraints", [None, [lambda x: float(np.asarray(x)[1] - 0.5)]],
                         ids=["alone", "beside functions"])
@pytest.mark.parametrize("form", [Foreign, Tensor], ids=["foreign", "tensor"])
def test_scores_of_another_library_beside_a_violation_read_as_numpys(form, constraints):
    def ours(x):
        return floats32(scores(x)), float(np.asarray(x)[0] > 0.5) * 0.25

    nsga2 = bv.Nsga2(seed=3, population_size=8)
    options = dict(objectives=("minimize", "minimize"),
                   **({} if constraints is None else {"constraints": constraints}))
    expected = run(ours, nsga2, **options)
    got = run(lambda x: (form(ours(x)[0]), ours(x)[1]), nsga2, **options)
    assert np.array_equal(got.front_objectives, expected.front_objectives)
    assert np.array_equal(got.front_violations, expected.front_violations)
