"""Readable laws of regression trees (`display(tree, digits)`) and the route to small
trees (`smallest_within` over a WithSize front)."""
import math

import numpy as np
import pytest

import brenvald as bv
from brenvald import _brenvald, gp

FUNCTIONS = ["add", "sub", "mul", "div", "aq", "neg", "inv", "square", "cube", "sin", "cos",
             "exp", "log", "sqrt", "tanh", "abs", "pdiv", "plog", "psqrt"]
SET = gp.regression_primitives(FUNCTIONS, ["x0", "x1", "x2"], gp.Constants.uniform(-4, 4))
POINTS = np.random.default_rng(7).uniform(0.5, 2.0, (40, 3))
PLAIN = gp.Regression(SET, gp.Dataset(gp.Sample(POINTS, POINTS[:, 0])), linear_scaling=False)

# (tree, law with 4 digits, no scaling)
LAWS = [
    ("x0", "x0"),
    ("add(x0, 0.0)", "x0"),
    ("mul(x0, 1.0)", "x0"),
    ("mul(x0, 0.0)", "0"),
    ("sub(x0, x0)", "0"),
    ("sub(mul(x0, x1), mul(x1, x0))", "0"),
    ("add(x0, x0)", "2*x0"),
    ("neg(neg(x1))", "x1"),
    ("pdiv(x0, x0)", "1"),
    ("pdiv(sin(x1), sin(x1))", "1"),
    ("pdiv(x0, 0.0)", "1"),  # the protected division by 0
    ("pdiv(x0, sub(x1, x1))", "1"),
    ("pdiv(0.0, 0.0)", "1"),
    ("pdiv(3.0, 2.0)", "1.5"),
    # Numbers that aren't finite as Python reads them.
    ("div(3.0, 0.0)", "float('inf')"),
    ("log(-1.0)", "float('nan')"),
    ("mul(x0, div(1.0, 0.0))", "float('inf')*x0"),
    ("sub(x1, div(1.0, 0.0))", "x1 - float('inf')"),
    # A negative zero keeps its sign, which a division by it gives its infinity.
    ("inv(neg(0.0))", "-float('inf')"),
    ("div(1.0, mul(-1.0, 0.0))", "-float('inf')"),
    ("div(x0, neg(0.0))", "-float('inf')*x0"),
    ("inv(sin(neg(0.0)))", "-float('inf')"),
    ("add(neg(0.0), x0)", "x0"),
    ("pdiv(x0, neg(0.0))", "1"),
    ("plog(0.0)", "0"),
    ("plog(-1.0)", "0"),
    ("psqrt(-4.0)", "2"),
    ("add(mul(2.0, 3.0), x0)", "x0 + 6"),
    ("sin(sub(x2, x2))", "0"),
    ("cos(mul(0.0, x2))", "1"),
    ("mul(pdiv(x1, x2), pdiv(x0, x2))", "x0*x1/x2**2"),
    ("pdiv(pdiv(mul(x0, x1), x2), x2)", "x0*x1/x2**2"),
    ("pdiv(x0, mul(x1, x2))", "x0/(x1*x2)"),
    ("mul(pdiv(pdiv(pdiv(x0, x0), x2), x1), x0)", "x0/(x1*x2)"),
    ("mul(x0, sin(x1))", "x0*sin(x1)"),
    ("mul(sin(x1), x0)", "x0*sin(x1)"),
    ("psqrt(add(mul(x0, x0), square(x1)))", "sqrt(x0**2 + x1**2)"),
    ("psqrt(sub(x0, x1))", "sqrt(abs(x0 - x1))"),
    ("psqrt(abs(x0))", "sqrt(abs(x0))"),
    ("abs(exp(x0))", "exp(x0)"),
    ("plog(x0)", "log(abs(x0))"),
    # abs(-p) is abs(p): where a guard then fires at every point, the law is the tree's.
    ("plog(sub(plog(sub(x1, x0)), plog(sub(x0, x1))))", "0"),
    ("pdiv(x0, sub(psqrt(sub(x1, x0)), psqrt(sub(x0, x1))))", "1"),
    ("sub(plog(x0), plog(neg(x0)))", "0"),
    ("add(psqrt(sub(x1, x0)), psqrt(sub(x0, x1)))", "2*sqrt(abs(x0 - x1))"),
    ("psqrt(neg(square(x0)))", "sqrt(x0**2)"),
    ("pdiv(x0, sub(cos(neg(x1)), cos(x1)))", "1"),
    ("pdiv(x0, sub(cos(sub(x0, x1)), cos(sub(x1, x0))))", "1"),
    ("plog(add(tanh(neg(x1)), tanh(x1)))", "0"),
    ("add(sin(neg(x1)), sin(x1))", "0"),
    ("sub(sin(x1), sin(neg(x1)))", "2*sin(x1)"),
    ("sin(neg(x1))", "-sin(x1)"),
    ("cos(neg(x1))", "cos(x1)"),
    ("plog(square(x0))", "log(x0**2)"),
    ("log(x0)", "log(x0)"),
    ("sub(1.0, x0)", "1 - x0"),
    ("neg(x0)", "-x0"),
    ("neg(add(x0, x1))", "-x0 - x1"),
    ("sub(sub(0.0, x0), 2.0)", "-x0 - 2"),
    ("sub(x0, mul(2.5, x1))", "x0 - 2.5*x1"),
    ("mul(add(x0, 1.0), add(x0, 1.0))", "(x0 + 1)**2"),
    ("mul(x0, add(x1, 1.0))", "x0*(x1 + 1)"),
    ("pdiv(add(x0, x1), x2)", "(x0 + x1)/x2"),
    ("pdiv(add(x0, x1), add(x1, x0))", "1"),
    ("mul(2.0, add(x0, 1.0))", "2*x0 + 2"),
    ("cube(x0)", "x0**3"),
    ("inv(square(x0))", "1/x0**2"),
    ("pdiv(2.0, x0)", "2/x0"),
    ("aq(x0, x1)", "x0/sqrt(x1**2 + 1)"),
    ("tanh(sub(x0, 0.5))", "tanh(x0 - 0.5)"),
    ("exp(neg(square(x0)))", "exp(-x0**2)"),
    ("mul(0.123456, x0)", "0.1235*x0"),
    ("add(x0, -3.3333333)", "x0 - 3.333"),
    # Signs and precedence as Python reads them.
    ("neg(sub(x0, x1))", "x1 - x0"),
    ("sub(x0, sub(x1, x2))", "x0 - x1 + x2"),
    ("cube(neg(x0))", "-x0**3"),
    ("neg(cube(sub(x0, x1)))", "-(x0 - x1)**3"),
    ("pdiv(x0, neg(mul(x1, x2)))", "-x0/(x1*x2)"),
    ("pdiv(x0, pdiv(x1, x2))", "x0*x2/x1"),
    ("square(pdiv(neg(x0), x1))", "x0**2/x1**2"),
]


@pytest.mark.parametrize("tree, expected", LAWS)
def test_the_law_of_a_tree(tree, expected):
    assert PLAIN.display(SET.parse(tree), digits=4) == expected


def test_the_scaling_is_folded_in():
    x = np.linspace(0.5, 2.0, 30)
    cases = [  # (tree, targets, law)
        ("x0", 2 * x + 1, "2*x0 + 1"),
        ("add(x0, 1.0)", 3 * x, "3*x0"),
        ("mul(x0, x0)", 0.5 - 4 * x * x, "0.5 - 4*x0**2"),
        ("sin(x0)", 1.5 + 0 * x, "1.5"),
    ]
    one = gp.regression_primitives(["add", "mul", "sin"], ["x0"], gp.Constants.uniform(-4, 4))
    for tree, y, expected in cases:
        fitness = gp.Regression(one, gp.Dataset(gp.Sample(x.reshape(-1, 1), y)))
        assert fitness.display(one.parse(tree), digits=6) == expected, tree
    # Without digits, the module's own text.
    t = one.parse("x0")
    assert fitness.display(t) == _brenvald.Regression.display(fitness, t)


def test_digits_round_the_constants():
    t = SET.parse("mul(0.123456789, x0)")
    got = [PLAIN.display(t, digits=d) for d in (1, 3, 17)]
    assert got == ["0.1*x0", "0.123*x0", "0.123456789*x0"]
    assert [PLAIN.display(t, digits=np.int64(d)) for d in (1, 3, 17)] == got
    for bad in [0, 18, 2.0, True, None, np.int64(0), np.float64(3.0), np.bool_(True)]:
        if bad is None:
            continue
        with pytest.raises(ValueError, match="digits is a whole number from 1 to 17"):
            PLAIN.display(t, digits=bad)


def test_a_law_refuses_what_the_tree_text_refuses():
    # Not a tree, or a tree of another set (whose x3 the dataset hasn't): the same error
    # with digits as without, scaled or not.
    other = gp.regression_primitives(["add", "mul"], ["x0", "x1", "x2", "x3"])
    scaled = gp.Regression(SET, PLAIN.dataset)
    for fitness in (PLAIN, scaled):
        for bad in ["x0", 3, other.parse("mul(x3, x0)")]:
            with pytest.raises((TypeError, ValueError)) as plain:
                fitness.display(bad)
            with pytest.raises(type(plain.value)) as law:
                fitness.display(bad, digits=4)
            assert str(law.value) == str(plain.value), bad


def _evaluated(text, x):
    # Python's own names and NumPy's functions only: no `inf` or `nan` of NumPy's.
    names = {"sin": np.sin, "cos": np.cos, "exp": np.exp, "log": np.log, "sqrt": np.sqrt,
             "tanh": np.tanh, "abs": np.abs, "x0": x[:, 0], "x1": x[:, 1], "x2": x[:, 2]}
    *lines, law = text.split("\n")
    with np.errstate(all="ignore"):
        for line in lines:
            exec(line, {}, names)
        return np.broadcast_to(np.asarray(eval(law, {}, names), dtype=np.float64),
                               (len(x),))


@pytest.mark.parametrize("seed", range(4))
def test_the_law_computes_what_the_tree_does(seed):
    # Random trees of every function: the law, read as Python, gives the tree's values
    # (and with the scaling, its predictions) wherever those are finite.
    genome = gp.Gp(SET, max_depth=6, max_size=60, init=gp.RampedHalfAndHalf((2, 6)))
    x = np.random.default_rng(seed).uniform(0.5, 2.0, (25, 3))
    sample = gp.Sample(x, x[:, 0] * x[:, 1] + 1.0)
    scaled = gp.Regression(SET, gp.Dataset(sample))
    compared = 0
    for tree in genome.ramped_half_and_half(150, seed):
        for fitness, want in [(PLAIN, tree.evaluate(x)), (scaled, scaled.predict(tree, sample))]:
            if want is None:
                continue
            want = np.broadcast_to(np.asarray(want, dtype=np.float64), (len(x),))
            got = _evaluated(fitness.display(tree, digits=17), x)
            finite = np.isfinite(want) & (np.abs(want) < 1e12)
            assert np.allclose(got[finite], want[finite], rtol=1e-7, atol=1e-9), (
                tree.display(), fitness.display(tree, digits=17))
            compared += int(finite.sum())
    assert compared > 4000



def test_a_folded_constant_is_what_the_tree_computes():
    # Each function of constants, folded, gives the tree's own value to the last bit (NumPy's
    # functions, and the C library's pow, give another in some per cent of the arguments).
    constants = np.random.default_rng(11).uniform(-3.0, 3.0, 40).tolist() + [
        1e-300, 0.1, -0.1, 0.0]
    x = POINTS[:1]
    unary = ["sin", "cos", "exp", "log", "tanh", "plog", "psqrt", "sqrt", "square", "cube",
             "inv", "neg", "abs"]
    wrong = []
    for f in unary:
        for c in constants:
            tree = SET.parse(f"{f}({c!r})")
            want = float(np.asarray(tree.evaluate(x), dtype=np.float64).ravel()[0])
            got = _evaluated(PLAIN.display(tree, digits=17), x)[0]
            if not (got == want or got != got and want != want):
                wrong.append((f, c, got, want))
    # Powers of a constant factor: square and cube multiply, as the tree does.
    for c in constants[:40]:
        for f, e in (("square", 2), ("cube", 3)):
            law = PLAIN.display(SET.parse(f"{f}(mul({c!r}, x0))"), digits=17)
            want = c * c * c if e == 3 else c * c
            if float(law.split("*")[0]) != want:
                wrong.append((f, c, law, want))
    assert wrong == []

# (tree, nesting): deeper than Python's parser reads in one expression.
DEEP = [
    ("sin(" * 300 + "x0" + ")" * 300, 300),
    ("add(x0, " * 250 + "x1" + ")" * 250, 0),
    ("mul(x0, add(x1, " * 120 + "x2" + "))" * 120, 240),
    ("pdiv(x1, add(x0, " * 150 + "x2" + "))" * 150, 300),
]


@pytest.mark.parametrize("tree, nesting", DEEP)
def test_a_deep_law_is_written_in_lines_python_reads(tree, nesting):
    t = SET.parse(tree)
    x = POINTS[:20]
    for fitness, want in [(PLAIN, t.evaluate(x)),
                          (gp.Regression(SET, gp.Dataset(gp.Sample(x, x[:, 0] * x[:, 1]))),
                           None)]:
        text = fitness.display(t, digits=17)
        lines = text.split("\n")
        assert (len(lines) > 1) == (nesting > 200)
        assert all(line.startswith(f"t{i + 1} = ") for i, line in enumerate(lines[:-1]))
        if want is None:
            want = fitness.predict(t, fitness.dataset.training)
        assert np.allclose(_evaluated(text, x), want, rtol=1e-9)


def _chain(op, parts):
    text = parts[0]
    for p in parts[1:]:
        text = f"{op}({p}, {text})"
    return text


def _distinct(n, start=0):
    # Factors no law gathers: sin(x1 + c) for n values of c.
    return [f"sin(add(x1, {(start + i + 1) * 1e-4:.4f}))" for i in range(n)]


def _nested(levels, width):
    text = "x0"
    for level in range(levels):
        text = _chain("add", [f"sin({text})", *_distinct(width, level * width)])
    return text


# Chains of operators longer than Python's compiler follows in one expression.
LONG = [
    _chain("add", ["x0", *_distinct(1200)]),
    _chain("mul", ["x0", *_distinct(1200)]),
    _nested(25, 150),
]


@pytest.mark.parametrize("tree", LONG, ids=["sum", "product", "nested sums"])
def test_a_long_law_is_written_in_lines_python_compiles(tree):
    t = SET.parse(tree)
    x = np.column_stack([POINTS[:10, 0], np.linspace(1.5, 1.6, 10), POINTS[:10, 2]])
    text = PLAIN.display(t, digits=17)
    lines = text.split("\n")
    assert len(lines) > 1
    assert all(line.startswith(f"t{i + 1} = ") for i, line in enumerate(lines[:-1]))
    assert np.allclose(_evaluated(text, x), t.evaluate(x), rtol=1e-9)


def test_names_of_parts_avoid_the_variables():
    primitives = gp.regression_primitives(["sin"], ["t1", "t"])
    fitness = gp.Regression(primitives, gp.Dataset(gp.Sample(POINTS[:, :2], POINTS[:, 0])),
                            linear_scaling=False)
    text = fitness.display(primitives.parse("sin(" * 300 + "t1" + ")" * 300), digits=4)
    assert text.startswith("_t1 = sin(sin(") and text.split("\n")[-1].endswith(f"(_t{text.count(chr(10))}" + ")" * 24)


# (variables, tree, law; None where the law would read as another formula in Python)
NAMED = [
    (["x-1", "y"], "mul(x-1, x-1)", None),  # x-1**2 is x - 1
    (["x-1", "y"], "sub(x-1, x-1)", "0"),  # not in the law
    (["2x", "y"], "exp(2x)", None),
    (["lambda", "y"], "add(lambda, y)", None),
    (["abs", "y"], "plog(abs)", None),  # log(abs(abs))
    (["abs", "y"], "plog(y)", "log(abs(y))"),
    (["float", "y"], "mul(float, y)", "float*y"),
    (["float", "y"], "div(float, sub(y, y))", None),  # float('inf')*float
    (["é", "y"], "sin(é)", "sin(é)"),
]


@pytest.mark.parametrize("variables, tree, expected", NAMED)
def test_a_law_refuses_names_python_reads_as_another_formula(variables, tree, expected):
    primitives = gp.regression_primitives(["add", "sub", "mul", "div", "sin", "exp", "plog"],
                                          variables)
    fitness = gp.Regression(primitives, gp.Dataset(gp.Sample(POINTS[:, :2], POINTS[:, 0])),
                            linear_scaling=False)
    t = primitives.parse(tree)
    if expected is not None:
        assert fitness.display(t, digits=4) == expected
        return
    with pytest.raises(ValueError) as e:
        fitness.display(t, digits=4)
    assert str(e.value).startswith(f"the law is written in Python, where the variable "
                                   f"{variables[0]!r} would read as something else")
    assert fitness.display(t) == t.display()  # the tree's own text still


def test_a_constant_law_is_scaled_to_the_mean_target():
    # x * 3.7 / (x * 3.7) is 1, but the computed values are 1 within rounding: the fitted
    # scaling of those values is huge, and their law is the tree's mean target.
    x = np.linspace(0.1, 1.0, 10).reshape(-1, 1)
    y = 2 * x[:, 0] + 1
    one = gp.regression_primitives(["mul", "inv"], ["x0"], gp.Constants.uniform(-4, 4))
    fitness = gp.Regression(one, gp.Dataset(gp.Sample(x, y)))
    tree = one.parse("mul(mul(x0, 3.7), inv(mul(x0, 3.7)))")
    intercept, slope = fitness.scaling(tree)
    assert abs(slope) > 1e12  # the module's fit, which its fitness keeps
    mean = -0.0
    for v in y:
        mean += v
    assert fitness.display(tree, digits=17) == f"{mean / len(y):.17g}"
    assert fitness.display(tree, digits=4) == "2.1"
    exact = one.parse("mul(0.5, 2.0)")
    assert fitness.scaling(exact) == (mean / len(y), 0.0)
    assert fitness.display(exact, digits=4) == "2.1"


def test_a_constant_law_where_a_guard_fires_is_what_the_tree_predicts_elsewhere():
    # x2 is 0 at one training point, where the guard gives the tree another value than
    # its law: the fit is of those values, so the law is the constant under that fit, the
    # tree's prediction wherever the guard does not fire (not the mean target).
    x = np.array([[0.5, 1.0, 2.0], [1.0, 0.5, 3.0], [2.0, 2.0, 0.0], [1.5, 1.0, -1.0]])
    fitness = gp.Regression(SET, gp.Dataset(gp.Sample(x, np.array([1.0, 2.0, 5.0, 0.5]))))
    held = x[:, 2] != 0.0
    for text in ["pdiv(neg(x2), x2)", "mul(x2, pdiv(-1.5, x2))", "pdiv(sub(x0, x0), x2)",
                 "tanh(pdiv(mul(0.0, x1), x2))"]:
        tree = SET.parse(text)
        predicted = fitness.predict(tree, fitness.dataset.training)
        assert np.ptp(predicted) > 1.0, text  # the guard's point stands apart
        law = fitness.display(tree, digits=17)
        assert np.allclose(float(law), predicted[held], rtol=1e-12, atol=0.0), (text, law)
    assert fitness.display(SET.parse("pdiv(neg(x2), x2)"), digits=4) == "1.167"  # not 2.125


def test_a_regression_pickles_and_scores_on_worker_processes():
    import pickle

    x = POINTS[:30]
    data = gp.Dataset(gp.Sample(x, x[:, 0] * x[:, 1]), gp.Sample(POINTS[30:], POINTS[30:, 2]))
    trees = gp.Gp(SET, max_depth=5, max_size=30,
                  init=gp.RampedHalfAndHalf((2, 5))).ramped_half_and_half(40, 5)
    for metric, scaling in [("rmse", True), ("mae", False)]:
        fitness = gp.Regression(SET, data, metric=metric, linear_scaling=scaling)
        again = pickle.loads(pickle.dumps(fitness))
        assert type(again) is gp.Regression
        assert (again.metric, again.linear_scaling) == (metric, scaling)
        for t in trees:
            assert again(t) == fitness(t) or (again(t) is None and fitness(t) is None)
            assert again.error(t, again.dataset.test) == fitness.error(t, data.test)
    _same_run_in_workers(fitness)


def _same_run_in_workers(fitness):
    genome = gp.Gp(SET, max_depth=5, max_size=30, init=gp.RampedHalfAndHalf((2, 4)))
    runs = [bv.run(genome=genome, algorithm=bv.Ga(seed=3, population_size=16), fitness=f,
                   stop=bv.Stop(generations=2))
            for f in (fitness, bv.processes(fitness, workers=2))]
    assert runs[0].best_fitness == runs[1].best_fitness
    assert runs[0].best_genome == runs[1].best_genome


def _error_on(fitness, sample, tree):
    return fitness.error(tree, sample)


def test_a_sample_and_a_dataset_pickle_with_their_bits():
    import functools
    import pickle

    x = POINTS[:30] * np.array([1.0, -1e-300, 3e300])
    data = [gp.Dataset(gp.Sample(x, x[:, 0] - 0.1)),
            gp.Dataset(gp.Sample(x, x[:, 0]), gp.Sample(POINTS[30:], POINTS[30:, 2]))]
    for dataset in data:
        again = pickle.loads(pickle.dumps(dataset))
        for a, b in [(again.training, dataset.training), (again.test, dataset.test)]:
            assert (a is None) == (b is None)
            if a is not None:
                assert a.x.tobytes() == b.x.tobytes() and a.y.tobytes() == b.y.tobytes()
    # A fitness of the user's that holds a sample crosses to worker processes.
    fitness = gp.Regression(SET, data[1])
    _same_run_in_workers(functools.partial(_error_on, fitness, data[1].test))


def test_a_problem_and_a_sized_fitness_pickle_as_a_regression_does():
    # For bv.processes: refused before as a fitness "to define at the top level".
    import pickle

    koza = gp.RegressionProblem("Koza-2")
    trees = gp.Gp(koza, max_depth=5, max_size=30,
                  init=gp.RampedHalfAndHalf((2, 5))).ramped_half_and_half(20, 5)
    for fitness in (koza, gp.WithSize(koza), gp.WithSize(koza.regression(metric="mae"))):
        again = pickle.loads(pickle.dumps(fitness))
        assert type(again) is type(fitness) and repr(again) == repr(fitness)
        assert [again(t) for t in trees] == [fitness(t) for t in trees]
    sized = gp.WithSize(koza)
    runs = [bv.run(genome=gp.Gp(koza, max_depth=5, max_size=30,
                                init=gp.RampedHalfAndHalf((2, 4))),
                   algorithm=bv.Nsga2(seed=3, population_size=16), fitness=f,
                   objectives=["minimize", "minimize"], stop=bv.Stop(generations=2))
            for f in (sized, bv.processes(sized, workers=2))]
    assert runs[0].front_genomes == runs[1].front_genomes


def test_a_regression_problem_shows_laws_with_its_scaling():
    koza = gp.RegressionProblem("Koza-1")
    tree = koza.primitives().parse("mul(x, add(x, mul(x, x)))")
    regression = koza.regression()
    assert isinstance(regression, gp.Regression)
    assert koza.display(tree) == regression.display(tree, digits=4)
    # The package's regression scores as the module's does, to the bit.
    module = _brenvald.RegressionProblem.regression(koza, metric="mae", linear_scaling=False)
    for t in gp.Gp(koza, max_depth=5, max_size=30,
                   init=gp.RampedHalfAndHalf((2, 5))).ramped_half_and_half(50, 3):
        assert koza.regression(metric="mae", linear_scaling=False)(t) == module(t)
        assert regression(t) == koza(t)


def test_the_package_classes_run_natively():
    koza = gp.RegressionProblem("Koza-1")
    genome = gp.Gp(koza, max_depth=6, max_size=40, init=gp.RampedHalfAndHalf((2, 4)))
    a = bv.run(genome=genome, algorithm=bv.Ga(seed=1, population_size=40), fitness=koza,
               stop=bv.Stop(generations=3))
    b = bv.run(genome=genome, algorithm=bv.Ga(seed=1, population_size=40),
               fitness=_brenvald.RegressionProblem("Koza-1"), stop=bv.Stop(generations=3))
    assert a.best_fitness == b.best_fitness and a.best_genome == b.best_genome


# (front of (error, size), tolerance, the index chosen)
FRONTS = [
    ([[0.10, 5], [0.05, 9], [0.049, 15]], 0.05, 1),
    ([[0.10, 5], [0.05, 9], [0.049, 15]], 0.0, 2),
    ([[0.10, 5], [0.05, 9], [0.049, 15]], 1.5, 0),
    ([[0.0, 3], [0.0, 7]], 0.5, 0),
    ([[math.nan, 1], [0.2, 4], [0.2, 4]], 0.1, 1),
    ([[0.3, 4], [0.2, 4]], 0.6, 1),  # of one size, the smaller error
    ([[0.5, 2], [0.2, 6], [0.1, 9]], math.inf, 0),
    # A best of 0 leaves no room above it, even for an infinite tolerance.
    ([[0.0, 5], [0.0, 3], [0.4, 1]], math.inf, 1),
    ([[0.0, 5], [0.0, 3], [0.4, 1]], 0.0, 1),
]


@pytest.mark.parametrize("front, tolerance, chosen", FRONTS)
def test_smallest_within(front, tolerance, chosen):
    trees = tuple(f"tree {i}" for i in range(len(front)))
    result = {"front_genomes": trees, "front_objectives": np.array(front, dtype=float)}
    assert gp.smallest_within(result, tolerance) == trees[chosen]


def test_smallest_within_refusals():
    good = {"front_genomes": ("a",), "front_objectives": np.array([[1.0, 3.0]])}
    cases = [
        (good, -0.1, "tolerance is a number of 0 or more"),
        (good, math.nan, "tolerance is a number of 0 or more"),
        (good, None, "tolerance is a number of 0 or more, got None"),
        (good, "five", "tolerance is a number of 0 or more, got 'five'"),
        ({"front_genomes": ("a",), "front_objectives": np.array([[math.nan, 3.0]])}, 0.1,
         "no tree of the front has a valid error"),
        ({"front_genomes": ("a",), "front_objectives": np.array([[1.0, 2.0, 3.0]])}, 0.1,
         "smallest_within takes the result of a run of WithSize(fitness)"),
    ]
    single = bv.run(genome=bv.Real(bounds=[(-1, 1)]), algorithm=bv.Ga(seed=1),
                    fitness=lambda x: float(x[0] ** 2), stop=bv.Stop(generations=1))
    cases.append((single, 0.1, "smallest_within takes the result of a run of WithSize(fitness)"))
    for result, tolerance, message in cases:
        with pytest.raises(ValueError) as e:
            gp.smallest_within(result, tolerance)
        assert message in str(e.value)


def test_the_route_to_a_small_tree():
    x = np.random.default_rng(3).uniform(-2, 2, (60, 2))
    primitives = gp.regression_primitives(["add", "sub", "mul", "pdiv"], ["x0", "x1"])
    fitness = gp.Regression(primitives, gp.Dataset(gp.Sample(x, x[:, 0] * x[:, 1])))
    result = bv.run(genome=gp.Gp(primitives, max_depth=6, max_size=40,
                                 init=gp.RampedHalfAndHalf((2, 4))),
                    algorithm=bv.Nsga2(seed=2, population_size=60),
                    objectives=["minimize", "minimize"], fitness=gp.WithSize(fitness),
                    stop=bv.Stop(generations=15))
    tree = gp.smallest_within(result, 0.01)
    errors = result.front_objectives[:, 0]
    assert fitness(tree) <= np.nanmin(errors) * 1.01 + 1e-12
    assert fitness.display(tree, digits=4) == "x0*x1"
