import inspect
import math

import numpy as np
import pytest

from brenvald import gp

UNIFORM = '{"type":"uniform","low":-1,"high":1}'


def sample3():
    return gp.Sample([0.0, 0.5, 1.0], [1.0, 2.0, 3.0])


def test_sample_properties():
    s = sample3()
    assert (s.variables, s.points, len(s)) == (1, 3, 3)
    assert s.x.shape == (3, 1)
    assert s.x[:, 0].tolist() == [0.0, 0.5, 1.0]
    assert s.y.tolist() == [1.0, 2.0, 3.0]
    assert repr(s) == "Sample(3 points of 1 variables)"
    assert s.deviation() == 0.816496580927726
    assert s.x is not s.x


EVALUATE_DOC = (
    "The tree's values at points, on all of them at once: `x` holds a point per row, a value\n"
    "per variable (or input) in the order of the set's terminals, or for one variable a 1-D\n"
    "array of its values. Numbers for regression's primitives, bools for the Boolean ones.\n"
    "\n"
    "With `functions`, a tree of the user's own primitives: each function's callable, by\n"
    "name, called once per node, its children's values before it; the terminals' values from\n"
    "`x`, a mapping by name or an array as above, a column per terminal.")


@pytest.mark.parametrize("text, expected", [
    (lambda: gp.Sample.__text_signature__, "(x, y)"),
    (lambda: gp.Sample.__doc__, "Points and their targets, for symbolic regression."),
    (lambda: gp.Sample.x.__doc__, "The points, a row each with a value per variable."),
    (lambda: gp.Sample.y.__doc__, "The targets."),
    (lambda: gp.Dataset.__text_signature__, "(training, test=None)"),
    (lambda: gp.Dataset.__doc__, "A training sample, and a test sample the search never sees."),
    # Without nanobind's line of the signature, which help() shows of itself.
    (lambda: gp.Tree.evaluate.__doc__, EVALUATE_DOC),
    (lambda: str(inspect.signature(gp.Tree.evaluate)), "(self, x, functions=None)"),
])
def test_documented_texts(text, expected):
    assert text() == expected


@pytest.mark.parametrize("x, y, message", [
    (np.zeros((2, 2, 2)), [1.0, 2.0],
     "x is a 2-D array, a point per row, or a 1-D array of one variable, not of shape [2, 2, 2]"),
    (np.zeros((4, 2)), [1.0, 2.0, 3.0], "invalid setting `sample`: column 0 has 4 values for 3 targets"),
    ([], [], "invalid setting `sample`: at least one point"),
    (np.zeros((5, 0)), np.zeros(5), "invalid setting `sample`: 1 to 65536 columns of variables, got 0"),
    (np.zeros((1, 65537)), [1.0], "invalid setting `sample`: 1 to 65536 columns of variables, got 65537"),
    ([0.0, float("nan")], [1.0, 2.0], "invalid setting `sample`: every value finite"),
    ([0.0, 1.0], [1.0, float("inf")], "invalid setting `sample`: every value finite"),
])
def test_sample_messages(x, y, message):
    with pytest.raises(ValueError) as e:
        gp.Sample(x, y)
    assert str(e.value) == message


def test_sample_accepts_the_widest_and_refuses_2d_targets():
    assert gp.Sample(np.zeros((1, 65536)), [1.0]).variables == 65536
    with pytest.raises(TypeError, match="y"):
        gp.Sample([1.0, 2.0], [[1.0, 2.0]])


def test_dataset():
    d = gp.Dataset(sample3())
    assert repr(d) == "Dataset(3 training points)"
    assert d.test is None and d.variables == 1
    assert d.training.y.tolist() == [1.0, 2.0, 3.0]
    with pytest.raises(ValueError) as e:
        gp.Dataset(sample3(), gp.Sample(np.zeros((3, 2)), [1.0, 2.0, 3.0]))
    assert str(e.value) == "invalid setting `test`: the test sample has 2 variables, the training sample 1"
    for bad in [lambda: gp.Dataset(np.zeros(3)), lambda: gp.Dataset(sample3(), 3)]:
        with pytest.raises(TypeError):
            bad()
    assert repr(gp.Dataset(sample3(), sample3())) == "Dataset(3 training points, 3 test points)"


def test_metrics_and_scaling():
    s = gp.regression_primitives([], ["x"])
    t = s.parse("x")
    d = gp.Dataset(gp.Sample([1.0, 2.0], [0.0, 0.0]))
    assert gp.Regression(s, d, metric="mse", linear_scaling=False)(t) == 2.5
    assert gp.Regression(s, d, metric="rmse", linear_scaling=False)(t) == math.sqrt(2.5)
    assert gp.Regression(s, d, metric="mae", linear_scaling=False)(t) == 1.5
    lin = gp.Regression(s, gp.Dataset(gp.Sample([0.0, 1.0, 2.0, 3.0], [1.0, 3.0, 5.0, 7.0])))
    assert lin.scaling(t) == (1.0, 2.0)
    assert lin.evaluate(t) == 0.0
    assert lin.display(t) == "1 + 2 * (x)"
    assert repr(lin) == 'Regression(metric="rmse", linear_scaling=True)'
    assert lin.metric == "rmse" and lin.linear_scaling is True
    assert lin.primitives == s
    off = gp.Regression(s, lin.dataset, linear_scaling=False)
    assert off.scaling(t) == (0.0, 1.0)
    assert off.display(t) == "x"
    assert lin.predict(t, lin.dataset.training).tolist() == [1.0, 3.0, 5.0, 7.0]


@pytest.mark.parametrize("scale", [1e-170, 1e-160, 1e160, 1e300])
def test_values_near_the_ends_of_the_range_get_their_least_squares_scaling(scale):
    # Their squares overflowed, or fell below the normal numbers: the slope came out 0 (or
    # lost its digits), and the error was the constant's.
    s = gp.regression_primitives([], ["x"])
    t = s.parse("x")
    x, y = np.array([1.0, 2.0, 3.0, 4.0]), [1.0, 2.0, 3.0, 5.0]
    near = gp.Regression(s, gp.Dataset(gp.Sample(x, y)))
    far = gp.Regression(s, gp.Dataset(gp.Sample(x * scale, y)))
    intercept, slope = far.scaling(t)
    assert intercept == pytest.approx(-0.5, rel=1e-12)
    assert slope * scale == pytest.approx(1.3, rel=1e-12)
    assert far(t) == pytest.approx(near(t), rel=1e-12)
    assert far.predict(t, far.dataset.training) == pytest.approx([0.8, 2.1, 3.4, 4.7], rel=1e-12)


def test_display_and_constant_trees():
    s = gp.regression_primitives(["add"], ["x"])
    r = gp.Regression(s, gp.Dataset(gp.Sample([0.0, 1.0, 2.0, 3.0], [0.5, 4.5, 8.5, 12.5])))
    assert r.display(s.parse("add(x, x)")) == "0.5 + 2 * (add(x, x))"
    k = gp.regression_primitives([], ["x"], UNIFORM)
    rk = gp.Regression(k, gp.Dataset(sample3()))
    half = k.parse("0.5")
    assert rk.scaling(half) == (2.0, 0.0)
    assert rk.evaluate(half) == 0.816496580927726 == sample3().deviation()
    assert rk.display(half) == "2 + 0 * (0.5)"


def test_non_finite_values():
    s = gp.regression_primitives(["inv"], ["x"])
    t = s.parse("inv(x)")
    r = gp.Regression(s, gp.Dataset(gp.Sample([0.0, 1.0], [1.0, 2.0])))
    train = r.dataset.training
    assert r.evaluate(t) is None and r.scaling(t) is None
    assert r.predict(t, train) is None and r.error(t, train) is None
    assert r.values(t, train)[0] == math.inf
    assert r.display(t) == "inv(x)"


def test_regression_messages():
    s = gp.regression_primitives([], ["x"])
    d = gp.Dataset(sample3())
    cases = [
        (lambda: gp.Regression(s, d, metric="RMSE"), 'metric is "rmse", "mse" or "mae", not "RMSE"'),
        (lambda: gp.Regression(gp.BooleanProblem("even_parity", 2).primitives(), d),
         "Regression takes a primitive set of bv.gp.regression's functions"),
        (lambda: gp.Regression(gp.regression_primitives([], ["x", "y", "z"]), d),
         "invalid setting `primitives`: the variable y is beyond the dataset's 1"),
    ]
    three = gp.regression_primitives([], ["x", "y", "z"])
    r3 = gp.Regression(three, gp.Dataset(gp.Sample(np.zeros((2, 3)), [1.0, 2.0])))
    cases.append((lambda: r3.error(three.parse("x"), sample3()),
                  "the sample has 1 variables, the primitive set 3"))
    other = gp.regression_primitives(["add"], ["x"])
    r = gp.Regression(s, d)
    cases.append((lambda: r(other.parse("x")), "the tree is of another primitive set: use a tree of this one"))
    for call, message in cases:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == message
    assert r(gp.regression_primitives([], ["x"]).parse("x")) is not None


def test_regression_problems():
    p = gp.RegressionProblem("Koza-1")
    assert repr(p) == "Koza1()"
    assert p.formula == "x^4 + x^3 + x^2 + x" and p.reference_url is None and p.name == "Koza-1"
    x = p.primitives().parse("x")
    assert p(x) == 0.7057538768995177
    assert p.regression().scaling(x) == (0.5498412883904609, 1.8704674629089408)
    assert p(p.primitives().parse("add(mul(x, x), x)")) == 0.2230022823309302
    assert p.regression(metric="mse", linear_scaling=False)(x) == 1.3406715944855985
    assert p.regression(metric="mae")(x) == 0.5738355533671216
    assert p.regression().error(x, p.dataset().test) == 0.6147449941328451
    assert gp.RegressionProblem("Koza-2")(x) == 0.11145866852925121
    assert gp.RegressionProblem("Nguyen-1")(x) == 0.3093574026645539
    assert p.primitives().functions == ["add", "sub", "mul", "pdiv", "sin", "cos", "exp", "plog"]
    assert gp.RegressionProblem("Nguyen-9").primitives().terminals == ["x", "y"]
    assert repr(p.dataset()) == "Dataset(20 training points, 101 test points)"
    assert repr(gp.RegressionProblem("Nguyen-1").dataset()) == "Dataset(20 training points, 100 test points)"
    assert repr(gp.RegressionProblem("Nguyen-9").dataset()) == "Dataset(100 training points, 500 test points)"
    grid = p.dataset().test.x[:, 0]
    assert (grid[0], grid[1], grid[50], grid[100]) == (-1.0, -0.98, 0.0, 1.0)
    assert p.dataset().training.x[0, 0] == 0.6755432248660549
    assert gp.RegressionProblem("Nguyen-8").target([4.0]) == 2.0
    assert gp.RegressionProblem("Nguyen-11").target([0.0, 0.0]) == 1.0
    assert gp.RegressionProblem("Nguyen-11").target([0.0, 0.5]) == 0.0
    assert gp.RegressionProblem("Nguyen-7").target([0.0]) == 0.0
    assert gp.RegressionProblem("Nguyen-3").reference_url.startswith("https://")


@pytest.mark.parametrize("call, kind, message", [
    # The problem's count, then the point's.
    (lambda: gp.RegressionProblem("Nguyen-9").target([0.5]), ValueError,
     "a point of Nguyen-9 has 2 values, not 1"),
    (lambda: gp.RegressionProblem("Koza-1").target([0.5, 1.0, 2.0]), ValueError,
     "a point of Koza-1 has 1 values, not 3"),
    (lambda: gp.RegressionProblem("koza-1"), ValueError, 'no regression problem named "koza-1"'),
    (lambda: gp.RegressionProblem("Koza-1").target("x"), TypeError, None),
])
def test_regression_problem_messages(call, kind, message):
    with pytest.raises(kind) as e:
        call()
    if message is not None:
        assert str(e.value) == message


def test_boolean_problems():
    assert gp.BooleanProblem("multiplexer", 1).targets() == [228]
    m2 = gp.BooleanProblem("multiplexer", 2)
    assert (m2.inputs, m2.cases, m2.address_bits) == (6, 64, 2)
    assert m2.targets() == [18364758544493064720]
    assert len(gp.BooleanProblem("multiplexer", 3).targets()) == 32
    assert len(gp.BooleanProblem("multiplexer", 4).targets()) == 16384
    assert gp.BooleanProblem("even_parity", 2).targets() == [9]
    p3 = gp.BooleanProblem("even_parity", 3)
    assert (p3.cases, p3.targets(), p3.address_bits) == (8, [105], None)
    d0 = p3.primitives().parse("d0")
    assert (p3.errors(d0), p3(d0), p3.outputs(d0)) == (4, 4.0, [170])
    p2 = gp.BooleanProblem("even_parity", 2)
    assert p2.errors(p2.primitives().parse("d0")) == 2
    m1 = gp.BooleanProblem("multiplexer", 1)
    assert m1.errors(m1.primitives().parse("if(a0, d1, d0)")) == 0
    assert m1.errors(m1.primitives().parse("or(a0, not(a0))")) == 4
    assert m2.errors(m2.primitives().parse("d0")) == 24
    assert m1.primitives().functions == ["and", "or", "not", "if"]
    assert m1.primitives().terminals == ["a0", "d0", "d1"]
    assert p3.primitives().functions == ["and", "or", "nand", "nor"]
    assert p3.primitives().terminals == ["d0", "d1", "d2"]
    assert m1.reference == p3.reference


@pytest.mark.parametrize("kind, size, message", [
    ("multiplexer", 0, "invalid setting `Multiplexer.address_bits`: must be 1 to 4, got 0"),
    ("multiplexer", 5, "invalid setting `Multiplexer.address_bits`: must be 1 to 4, got 5"),
    ("multiplexer", 2**32 + 1, "invalid setting `Multiplexer.address_bits`: must be 1 to 4, got 4294967297"),
    ("even_parity", 21,
     "invalid setting `EvenParity.inputs`: the problem must have 2 to 20 inputs (2^20 cases), got 21"),
    ("Multiplexer", 2, 'no Boolean problem "Multiplexer"'),
])
def test_boolean_messages(kind, size, message):
    with pytest.raises(ValueError) as e:
        gp.BooleanProblem(kind, size)
    assert str(e.value) == message


def test_boolean_refuses_other_trees():
    p = gp.BooleanProblem("even_parity", 3)
    with pytest.raises(ValueError, match="another primitive set"):
        p.errors(gp.BooleanProblem("even_parity", 4).primitives().parse("d0"))


def test_with_size():
    p3 = gp.BooleanProblem("even_parity", 3)
    assert gp.WithSize(p3)(p3.primitives().parse("d0")) == (4.0, 1.0)
    k = gp.RegressionProblem("Koza-1")
    w = gp.WithSize(k)
    assert w(k.primitives().parse("add(mul(x, x), x)")) == (0.2230022823309302, 5.0)
    assert w.fitness is k
    assert repr(w) == f"WithSize({k!r})"
    for bad in [gp.WithSize(k), len]:
        with pytest.raises(ValueError) as e:
            gp.WithSize(bad)
        assert str(e.value) == (
            "WithSize takes a bv.gp.regression.Regression, a regression problem or a Boolean "
            f"problem, not {bad!r}")

    class Bad:
        def __repr__(self):
            raise KeyError("repr")
    with pytest.raises(KeyError):
        gp.WithSize(Bad())
    s = gp.regression_primitives(["inv"], ["x"])
    r = gp.Regression(s, gp.Dataset(gp.Sample([0.0, 1.0], [1.0, 2.0])))
    assert gp.WithSize(r)(s.parse("inv(x)")) is None


def test_tree_evaluate():
    s1 = gp.regression_primitives(["add"], ["x"], UNIFORM)
    v = s1.parse("add(add(x, x), 0.5)").evaluate(np.array([0.0, 1.0, 2.0]))
    assert v.dtype == np.float64 and v.tolist() == [0.5, 2.5, 4.5]
    sxy = gp.regression_primitives([], ["x", "y"], UNIFORM)
    with pytest.raises(ValueError) as e:
        sxy.parse("x").evaluate(np.zeros((4, 1)))
    assert str(e.value) == "the tree's set has 2 variables, but x has 1 columns"
    assert sxy.parse("0.5").evaluate(np.zeros((4, 2))).tolist() == [0.5] * 4
    # More columns than the set reads are accepted, the extra ones never read.
    assert sxy.parse("y").evaluate(np.array([[1.0, 2.0, 3.0, 4.0]])).tolist() == [2.0]
    assert sxy.parse("0.5").evaluate(np.zeros((0, 2))).tolist() == []
    with pytest.raises(ValueError) as e:
        sxy.parse("x").evaluate(np.zeros((2, 2, 2)))
    assert str(e.value) == (
        "x is a 2-D array, a point per row, or a 1-D array of one variable, not of shape [2, 2, 2]")
    with pytest.raises((TypeError, ValueError)):
        sxy.parse("x").evaluate({"x": [1.0]})
    m1 = gp.BooleanProblem("multiplexer", 1)
    b = m1.primitives().parse("if(a0, d1, d0)").evaluate(np.array([[0, 1, 0], [1, 1, 0]]))
    assert b.dtype == np.bool_ and b.tolist() == [True, False]
    with pytest.raises(ValueError) as e:
        s1.parse("x").evaluate(np.zeros(3), {"add": np.add})
    assert str(e.value) == ("functions are for trees of your own primitives: brenvald evaluates "
                            "its own, with evaluate(x)")


def test_the_interpreter_exits_cleanly_after_the_module_used_numpy(isolated):
    # The module looks numpy.asarray up once and holds it to the process's end; held
    # by a static object, it was let go in the exit handlers, after the interpreter had
    # finalised, and freeing it then aborted the process (as with NumPy 1.24, whose
    # asarray nothing else held by then). A new object in its place, held by numpy's
    # module alone, is freed only if the module lets it go.
    out = isolated("""
        import functools
        import numpy as np
        np.asarray = functools.partial(np.asarray)

        from brenvald import gp
        sample = gp.Sample([0.0, 0.5, 1.0], [1.0, 2.0, 3.0])
        own = gp.user_primitives(["float"], [("neg", [0], 0), ("x", [], 0)], [], 0)
        functions = __import__("types").MappingProxyType({"neg": np.negative})
        print(sample.points, own.parse("neg(x)").evaluate([1.0, -2.0], functions).tolist())
    """)
    assert out.split("\n")[0] == "3 [-1.0, 2.0]"


def test_evaluation_matches_regression_values():
    p = gp.RegressionProblem("Nguyen-5")
    s = p.primitives()
    d = p.dataset()
    for text in ["sin(mul(x, x))", "pdiv(cos(x), plog(x))", "exp(sub(x, sin(x)))"]:
        t = s.parse(text)
        r = p.regression()
        assert t.evaluate(d.training.x).tobytes() == r.values(t, d.training).tobytes()
        assert p(t) == p(t)


def test_tree_evaluate_with_functions():
    u = gp.user_primitives(["float", "bool"], [("lt", [0, 0], 1), ("neg", [0], 0), ("x", [], 0)],
                           [], 1)
    ux = gp.user_primitives(["float"], [("lt", [0, 0], 0), ("neg", [0], 0), ("x", [], 0)], [], 0)
    calls = []

    def lt(a, b):
        calls.append("lt")
        return np.less(a, b)

    def neg(a):
        calls.append("neg")
        return np.negative(a)

    t = u.parse("lt(neg(x), x)")
    assert t.evaluate(np.array([1.0, -2.0]), {"lt": lt, "neg": neg}).tolist() == [True, False]
    assert calls == ["neg", "lt"]
    assert t.evaluate({"x": np.array([1.0, -2.0])}, {"lt": np.less, "neg": np.negative}).tolist() == [True, False]
    col = np.array([3.0, 4.0])
    assert ux.parse("x").evaluate(col, {"lt": 1, "neg": 2}) is col
    cases = [
        (lambda: t.evaluate(col, {"lt": np.less}), "functions has no function `neg`"),
        (lambda: t.evaluate({"y": col}, {"lt": np.less, "neg": np.negative}),
         "x has no value for the terminal `x`"),
        (lambda: t.evaluate(col, [np.less]), "functions is a mapping of each function's name to a callable"),
        (lambda: t.evaluate(np.zeros((2, 2)), {"lt": np.less, "neg": np.negative}),
         "the tree's set has 1 terminals, but x has 2 columns"),
        (lambda: t.evaluate(np.zeros((2, 2, 2)), {"lt": np.less, "neg": np.negative}),
         "x is a mapping of each terminal's name to its values, a 2-D array with a column per "
         "terminal, or a 1-D array of one terminal"),
        (lambda: t.evaluate(col),
         "a tree of your own primitives is evaluated with evaluate(x, functions), functions "
         "mapping each function's name to a callable"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == message

    def boom(a):
        raise KeyError("mine")
    with pytest.raises(KeyError):
        t.evaluate(col, {"lt": np.less, "neg": boom})


def left_chain(n):
    text = "x"
    for i in range(n):
        text = f"{'add' if i % 2 == 0 else 'mul'}({text}, x)"
    return text


def test_deep_left_chain_evaluates_the_same_on_every_call():
    s = gp.regression_primitives(["add", "mul"], ["x"], UNIFORM)
    t = s.parse(left_chain(100))
    want = {}
    for rows in [1000, 3, 1000, 1]:
        x = np.linspace(-1.0, 1.0, rows)
        v = x.copy()
        for i in range(100):
            v = v + x if i % 2 == 0 else v * x
        want[rows] = v.tobytes()
        assert t.evaluate(x).tobytes() == want[rows]
    d = gp.Dataset(gp.Sample(np.linspace(-1.0, 1.0, 1000), np.zeros(1000)))
    r = gp.Regression(s, d)
    assert r.values(t, d.training).tobytes() == want[1000] == t.evaluate(d.training.x).tobytes()


def test_user_function_may_evaluate_a_tree_again():
    s = gp.regression_primitives(["add", "mul"], ["x"], UNIFORM)
    inner = s.parse(left_chain(50))
    u = gp.user_primitives(["float"], [("twice", [0], 0), ("x", [], 0)], [], 0)
    x = np.linspace(-1.0, 1.0, 200)
    alone = inner.evaluate(x)

    def twice(a):
        return inner.evaluate(a) + inner.evaluate(a)

    got = u.parse("twice(twice(x))").evaluate(x, {"twice": twice})
    assert got.tobytes() == twice(alone + alone).tobytes()
    assert inner.evaluate(x).tobytes() == alone.tobytes()


# Each takes about 40 CPU seconds uninterrupted. One Boolean evaluation is
# short, so sixty run in a row from C (map), where no signal is looked at
# between them: only an evaluation can answer the interrupt.
@pytest.mark.parametrize("call", ["r(t)", "deque(map(b.errors, repeat(bt, 60)), 0)"])
def test_long_evaluations_stop_at_ctrl_c(stops_at_ctrl_c, call):
    stops_at_ctrl_c("""
        from collections import deque
        from itertools import repeat
        import numpy as np
        from brenvald import gp

        s = gp.regression_primitives(["add", "sin"], ["x"])
        text = "x"
        for _ in range(3000):
            text = "sin(add(" + text + ", x))"
        t = s.parse(text)
        rows = 1 << 20
        r = gp.Regression(s, gp.Dataset(gp.Sample(np.linspace(0, 1, rows), np.zeros(rows))))
        b = gp.BooleanProblem("even_parity", 20)
        bt = b.primitives().parse("and(" * 3000 + "d0" + ", d1)" * 3000)
    """, call)
