"""Constraints as functions: the violation they make, Mma's constraint values and
Jacobians by forward differences, and the forms refused."""

import warnings

import numpy as np
import pytest

import brenvald as bv

from methods_table import RECORDS, by


def objective(x):
    return float(np.sum((x - 0.8) ** 2))


def g_sum(x):        # x0 + x1 <= 1
    return float(x[0] + x[1] - 1.0)


def h_plane(x):      # x2 = 0.25
    return float(x[2] - 0.25)


def g_scipy(x):      # x0 + x1 <= 1 as scipy writes it: met where 1 - x0 - x1 >= 0
    return -g_sum(x)


def by_hand(x):
    violation = max(0.0, g_sum(x)) + max(0.0, abs(h_plane(x)) - 1e-3)
    return objective(x), violation


FORMS = {
    "functions": [g_sum, bv.Equality(h_plane, tolerance=1e-3)],
    "classes": [bv.Inequality(g_sum), bv.Equality(h_plane, tolerance=1e-3)],
    "dicts": [{"type": "ineq", "fun": g_scipy}, {"type": "eq", "fun": h_plane, "tolerance": 1e-3}],
}

ALGORITHMS = {
    "ga": bv.Ga(seed=2),
    "de": bv.De(seed=2),
    "cmaes": bv.Cmaes(seed=2),
    "pso": bv.Pso(seed=2),
    "nelder_mead": bv.NelderMead(initial_genome=[0.1, 0.1, 0.1]),
    "local_search": bv.LocalSearch(seed=2),
}

GENOME = bv.Real(bounds=[(0.0, 1.0)] * 3)
STOP = bv.Stop(generations=15)


def same(a, b):
    return (a.best_genome.tobytes(), a.best_fitness, a.violation, a.evaluations) == \
        (b.best_genome.tobytes(), b.best_fitness, b.violation, b.evaluations)


@pytest.mark.parametrize("form", sorted(FORMS))
@pytest.mark.parametrize("name", sorted(ALGORITHMS))
def test_constraint_functions_equal_the_hand_summed_violation(name, form):
    algorithm = ALGORITHMS[name]
    given = bv.run(genome=GENOME, algorithm=algorithm, stop=STOP, fitness=objective,
                   constraints=FORMS[form])
    hand = bv.run(genome=GENOME, algorithm=algorithm, stop=STOP, fitness=by_hand)
    assert same(given, hand)
    values = given.constraint_values
    assert values.shape == (2,)
    first = g_scipy if form == "dicts" else g_sum
    assert values.tolist() == [first(given.best_genome), h_plane(given.best_genome)]



@pytest.mark.parametrize("route", ["batch", "parallel", "violation_too", "processes"])
def test_every_fitness_route_adds_the_same_violation(route):
    hand = bv.run(genome=GENOME, algorithm=bv.Ga(seed=3), stop=STOP, fitness=by_hand)
    if route == "processes":
        import worker_fitness
        hand = bv.run(genome=GENOME, algorithm=bv.Ga(seed=3), stop=STOP,
                      fitness=lambda x: (worker_fitness.sphere(x), by_hand(x)[1]))
        with bv.processes(worker_fitness.sphere, workers=2, measure=False) as scored:
            given = bv.run(genome=GENOME, algorithm=bv.Ga(seed=3), stop=STOP, fitness=scored,
                           constraints=FORMS["functions"])
    elif route == "batch":
        given = bv.run(genome=GENOME, algorithm=bv.Ga(seed=3), stop=STOP, batch=True,
                       fitness=lambda xs: np.array([objective(x) for x in xs]),
                       constraints=FORMS["functions"])
    elif route == "parallel":
        given = bv.run(genome=GENOME, algorithm=bv.Ga(seed=3), stop=STOP, parallel=True,
                       fitness=objective, constraints=FORMS["functions"])
    else:
        # A violation the fitness returns itself is added to the functions'.
        given = bv.run(genome=GENOME, algorithm=bv.Ga(seed=3), stop=STOP,
                       fitness=lambda x: (objective(x), max(0.0, g_sum(x))),
                       constraints=[bv.Equality(h_plane, tolerance=1e-3)])
    assert same(given, hand)


def test_several_objectives_a_space_and_a_resume(tmp_path):
    two = bv.run(genome=GENOME, algorithm=bv.Nsga2(seed=1), objectives=["minimize"] * 2,
                 stop=STOP, fitness=lambda x: [objective(x), float(x[0])],
                 constraints=[bv.Equality(h_plane, tolerance=1e-3)])
    assert two.constraint_values.shape == (len(two.front_genomes), 1)
    feasible = two.front_violations == 0.0
    assert np.all(np.abs(two.constraint_values[feasible]) <= 1e-3)
    # A space's constraint functions get the named values, as its fitness does.
    space = bv.Space({"a": bv.Uniform(0.0, 1.0), "b": bv.Uniform(0.0, 1.0)})
    named = bv.run(genome=space, algorithm=bv.De(seed=1), stop=STOP,
                   fitness=lambda p: (p["a"] - 0.9) ** 2 + (p["b"] - 0.9) ** 2,
                   constraints=[lambda p: p["a"] + p["b"] - 1.0])
    assert named.constraint_values[0] <= 1e-9
    assert named.best_params["a"] + named.best_params["b"] <= 1.0 + 1e-9
    # A run saved and resumed under a longer stop equals the unbroken one.
    path = tmp_path / "run.ckpt"
    args = dict(genome=GENOME, algorithm=bv.Ga(seed=4), fitness=objective,
                constraints=FORMS["dicts"])
    bv.run(**args, stop=bv.Stop(generations=6), checkpoint=path, checkpoint_every=3)
    resumed = bv.run(**args, stop=STOP, resume=path)
    assert same(resumed, bv.run(**args, stop=STOP))


C = np.array([61.0, 37.0, 19.0, 7.0, 1.0])


# The built-in welded beam's objective and constraints, as Python functions.
WELDED_BEAM = bv.problems.WeldedBeam()


def welded_beam_cost(x):
    return float(WELDED_BEAM.evaluate(np.asarray(x)[np.newaxis])[0][0])


def welded_beam_constraints():
    return [(lambda x, i=i: float(WELDED_BEAM.constraints(np.asarray(x))[i])) for i in range(7)]


# Mma with and without analytic derivatives, on problems whose optimum is known.
@pytest.mark.parametrize("case", ["cantilever_analytic", "cantilever_differences",
                                  "welded_beam", "sphere_without_gradient",
                                  "equality_on_a_plane"])
def test_mma_reaches_known_optima(case):
    if case.startswith("cantilever"):
        genome, start, optimum = bv.Real(bounds=[(1.0, 10.0)] * 5), [5.0] * 5, 1.3399563
        if case == "cantilever_analytic":
            def f(x):
                return (0.0624 * float(x.sum()), np.full(5, 0.0624),
                        np.array([np.sum(C / x ** 3) - 1.0]), (-3 * C / x ** 4).reshape(1, 5))
            kwargs = dict(fitness=f, combined_gradient=True, constraints=1)
        else:
            kwargs = dict(fitness=lambda x: 0.0624 * float(x.sum()),
                          constraints=[lambda x: float(np.sum(C / x ** 3) - 1.0)])
    elif case == "welded_beam":
        genome, start = bv.Real(bounds=[(0.1, 2.0), (0.1, 10.0), (0.1, 10.0), (0.1, 2.0)]), \
            [1.0, 5.0, 5.0, 1.0]
        optimum = 1.72485230860
        kwargs = dict(fitness=welded_beam_cost, constraints=welded_beam_constraints())
    elif case == "sphere_without_gradient":
        genome, start, optimum = bv.Real(bounds=[(-2.0, 2.0)] * 4), [1.5, -1.0, 0.5, 1.0], 0.0
        kwargs = dict(fitness=lambda x: float(np.sum(x * x)))
    else:
        # min x0^2 + x1^2 with x0 + x1 = 1: (0.5, 0.5), value 0.5.
        genome, start, optimum = bv.Real(bounds=[(-2.0, 2.0)] * 2), [1.5, 1.5], 0.5
        kwargs = dict(fitness=lambda x: float(np.sum(x * x)),
                      constraints=[bv.Equality(lambda x: x[0] + x[1] - 1.0, tolerance=1e-9)])
    result = bv.run(genome=genome, algorithm=bv.Mma(initial_genome=start, seed=1),
                    stop=bv.Stop(generations=300), **kwargs)
    assert result.best_fitness == pytest.approx(optimum, rel=1e-6, abs=1e-9)
    assert result.violation == 0.0
    if "constraint_values" in result:
        assert np.all(result.constraint_values <= 1e-6)


def test_mma_differences_match_the_analytic_run():
    # Forward differences give derivatives close enough that both runs end on the
    # same design of the cantilever.
    def analytic(x):
        return (0.0624 * float(x.sum()), np.full(5, 0.0624),
                np.array([np.sum(C / x ** 3) - 1.0]), (-3 * C / x ** 4).reshape(1, 5))
    common = dict(genome=bv.Real(bounds=[(1.0, 10.0)] * 5), stop=bv.Stop(generations=200),
                  algorithm=bv.Mma(initial_genome=[5.0] * 5, seed=1))
    a = bv.run(**common, fitness=analytic, combined_gradient=True, constraints=1)
    d = bv.run(**common, fitness=lambda x: 0.0624 * float(x.sum()),
               constraints=[lambda x: float(np.sum(C / x ** 3) - 1.0)])
    assert np.allclose(a.best_genome, d.best_genome, rtol=1e-5)


@pytest.mark.parametrize("kwargs, error, text", [
    (dict(constraints=[3]), TypeError, "constraints[0] is a function g (meaning g(x) <= 0)"),
    (dict(constraints=[]), ValueError, "constraints= is an empty list"),
    (dict(constraints=[{"type": "le", "fun": g_sum}]), ValueError,
     'constraints[0]: "type" is "ineq" or "eq", got \'le\''),
    (dict(constraints=[{"type": "eq"}]), ValueError, 'constraints[0]: "fun" is missing'),
    (dict(constraints=[{"type": "ineq", "fun": g_sum, "tolerance": 1.0}]), ValueError,
     '"tolerance" is for "eq" constraints'),
    (dict(constraints=[{"type": "eq", "fun": g_sum, "tolerance": -1.0}]), ValueError,
     "constraints[0]: Equality's tolerance is a finite number 0 or more, got -1.0"),
    (dict(constraints=[{"type": "eq", "fun": g_sum, "tolerance": 10 ** 400}]), ValueError,
     "constraints[0]: Equality's tolerance is a finite number 0 or more, got 1000"),
    (dict(constraints=[{"type": "eq", "fun": g_sum, "size": 1}]), ValueError,
     "constraints[0]: unknown key 'size'"),
    (dict(constraints=[lambda x: "no"]), TypeError, "constraints[0] returns a number, got str"),
    # The fitness's own violation beside the functions': a number, as the module reads one.
    (dict(constraints=[g_sum], fitness=lambda x: (objective(x), [0.0])), TypeError,
     "a fitness function's tuple is (score, constraint violation), two numbers, not "
     "(float, list)"),
    (dict(constraints=[g_sum], fitness=lambda x: (objective(x), np.complex128(1j))), TypeError,
     "a fitness function's tuple is (score, constraint violation), two numbers, not "
     "(float, complex128)"),
    (dict(constraints=[g_sum], fitness=lambda x: (objective(x), "0")), TypeError,
     "a fitness function's tuple is (score, constraint violation), two numbers, not "
     "(float, str)"),
    (dict(constraints=[g_sum], gradient=lambda x: 2 * x, algorithm=bv.Lbfgsb()), TypeError,
     "constraints= functions go with a fitness's value: of the gradient methods, Mma takes them"),
    # pymoo's habit of returning G: the count is one objective's, functions are everyone's.
    (dict(constraints=2, algorithm=bv.Nsga2(seed=1), objectives=["minimize"] * 2,
          fitness=lambda x: ([objective(x), g_sum(x)], [g_sum(x), h_plane(x)])), ValueError,
     "constraints=2 counts the constraint values a fitness of one objective returns: with "
     "several objectives return (scores, violation), the violation the sum of what the "
     "constraints are broken by, or give the constraints as functions (constraints=[g, ...])"),
])
def test_forms_refused(kwargs, error, text):
    args = dict(genome=GENOME, algorithm=bv.Ga(seed=1), stop=bv.Stop(generations=2),
                fitness=objective)
    args.update(kwargs)
    with pytest.raises(error) as e:
        bv.run(**args)
    assert text in str(e.value)


@pytest.mark.parametrize("route", ["run", "ask_tell"])
@pytest.mark.parametrize("genome", [bv.Binary(length=4), bv.Permutation(length=4)],
                         ids=["binary", "permutation"])
def test_a_genome_bo_refuses_is_refused_so_with_constraint_functions(route, genome):
    # Refused before the functions are counted at the box's middle, where a genome without
    # bounds gave them an empty array and their own IndexError.
    args = dict(genome=genome, algorithm=bv.Bo(seed=1, initial_points=4, raw_samples=30),
                constraints=[lambda x: float(x[0]) - 1.0], stop=bv.Stop(generations=2))
    with pytest.raises(ValueError) as e:
        if route == "run":
            bv.run(**args, fitness=lambda x: 0.0)
        else:
            bv.AskTell(**args)
    assert "Bo needs a Real or an Integer genome" in str(e.value)


@pytest.mark.parametrize("own, read", [
    (np.float32(0.25), 0.25), (np.int64(2), 2.0), (np.array(0.5), 0.5),
    (np.complex128(0.75), 0.75),
    # A masked value is no number either (numpy would read it as NaN, an unknown, with a
    # warning alone), refused as where no function is given.
    (np.ma.masked, None),
    # An array of one value is no number, masked or not.
    (np.ma.masked_array([0.5], mask=[True]), None), (np.ma.masked_array([0.5]), None),
    (np.array([0.5]), None),
])
@pytest.mark.filterwarnings("ignore::UserWarning", "ignore::numpy.exceptions.ComplexWarning")
def test_the_fitness_own_violation_beside_functions_reads_as_the_module_reads_it(own, read):
    def run(violation, functions):
        return bv.run(genome=GENOME, algorithm=bv.Ga(seed=1), stop=bv.Stop(generations=2),
                      fitness=lambda x: (objective(x), violation),
                      **({"constraints": [g_sum]} if functions else {}))
    if read is None:
        refused = []
        for functions in (False, True):
            with pytest.raises(TypeError) as e:
                run(own, functions)
            refused.append(str(e.value))
        assert refused[0] == refused[1]
        return
    for functions in (False, True):
        a, b = (run(v, functions) for v in (own, read))
        assert repr((a.best_fitness, a.violation, a.evaluations, a.best_genome)) == \
            repr((b.best_fitness, b.violation, b.evaluations, b.best_genome))


@pytest.mark.parametrize("problem, constraints, text", [
    (bv.problems.Sphere(dimensions=3), [g_sum], "constraints= functions constrain a fitness="),
    # A count would only have turned off De's polish on an unconstrained problem.
    (bv.problems.Sphere(dimensions=3), 1, "constraints=1 counts the constraint values"),
    (bv.problems.G06(), np.int64(2), "constraints=2 counts the constraint values"),
], ids=["functions", "count", "count-of-a-constrained-problem"])
@pytest.mark.parametrize("algorithm", [bv.Ga(seed=1), bv.De(seed=1), bv.De(seed=1, polish=0.2)],
                         ids=["ga", "de", "de-polished"])
def test_a_problem_keeps_its_own_constraints(problem, constraints, text, algorithm):
    bounds = problem.info()["bounds"]
    with pytest.raises(TypeError, match=f"^{text}.*: a built-in problem has its own "
                                        "constraints$"):
        bv.run(genome=bv.Real(bounds=bounds), algorithm=algorithm,
               stop=bv.Stop(evaluations=400), problem=problem, constraints=constraints)
    if problem.info()["constraints"]:
        return  # (a polish given refuses a problem's constraints on its own)
    # Zero is the default and stays taken.
    plain = bv.run(genome=bv.Real(bounds=bounds), algorithm=algorithm,
                   stop=bv.Stop(evaluations=400), problem=problem)
    zero = bv.run(genome=bv.Real(bounds=bounds), algorithm=algorithm,
                  stop=bv.Stop(evaluations=400), problem=problem, constraints=0)
    assert plain.best_fitness == zero.best_fitness
    assert np.array_equal(plain.best_genome, zero.best_genome)


@pytest.mark.parametrize("algorithm", [bv.Ga(seed=5), bv.Nsga2(seed=5)], ids=["ga", "nsga2"])
def test_ask_and_tell_with_constraint_functions_equals_the_run(algorithm):
    several = isinstance(algorithm, bv.Nsga2)
    objectives = ["minimize"] * 2 if several else "minimize"

    def score(x):
        return [objective(x), float(x[0])] if several else objective(x)

    run = bv.run(genome=GENOME, algorithm=algorithm, objectives=objectives, stop=STOP,
                 fitness=score, constraints=FORMS["functions"])
    loop = bv.AskTell(genome=GENOME, algorithm=algorithm, objectives=objectives, stop=STOP,
                      constraints=FORMS["functions"])
    while not loop.done:
        loop.tell([score(x) for x in loop.ask()])
    told = loop.result()
    for key in ("front_genomes", "front_violations") if several else ("best_genome",
                                                                       "violation"):
        assert np.array_equal(told[key], run[key])
    assert np.array_equal(told.constraint_values, run.constraint_values)


# ---- scipy's forms, vector constraints and the routes -----------------------------------

try:
    from scipy.optimize import Bounds, LinearConstraint, NonlinearConstraint
    SCIPY = "scipy"
except ImportError:  # classes of the same names and attributes: the library reads those
    SCIPY = "alike"

    class NonlinearConstraint:
        def __init__(self, fun, lb, ub, jac="2-point", hess=None, keep_feasible=False):
            self.fun, self.lb, self.ub, self.jac = fun, lb, ub, jac
            self.hess, self.keep_feasible = hess, keep_feasible

    class LinearConstraint:
        def __init__(self, A, lb=-np.inf, ub=np.inf, keep_feasible=False):
            self.A, self.lb, self.ub, self.keep_feasible = A, lb, ub, keep_feasible

    class Bounds:
        def __init__(self, lb=-np.inf, ub=np.inf, keep_feasible=False):
            self.lb, self.ub, self.keep_feasible = lb, ub, keep_feasible


def pair(g):
    """(x0, x1) of a genome, or of a Space's parameters a and b."""
    return (g["a"], g["b"]) if isinstance(g, dict) else (float(g[0]), float(g[1]))


def s_of(g):
    a, b = pair(g)
    return a + b


def d_of(g):
    a, b = pair(g)
    return a - b


TOL = 1e-6
# x0 + x1 <= 1 and x0 - x1 = 0.1 (within TOL), in the forms known before: the reference.
OLD = [lambda g: s_of(g) - 1.0, bv.Equality(lambda g: d_of(g) - 0.1, tolerance=TOL)]
# The same constraints in each new form, giving the same violation and, for Mma, the
# same constraint values bit for bit.
NEW = {
    "nonlinear": lambda: [NonlinearConstraint(lambda g: [s_of(g), d_of(g)], [-np.inf, 0.1],
                                              [1.0, 0.1])],
    "linear": lambda: [LinearConstraint([[1.0, 1.0], [1.0, -1.0]], [-np.inf, 0.1],
                                        [1.0, 0.1])],
    "vector": lambda: [lambda g: [s_of(g) - 1.0, (d_of(g) - 0.1) - TOL,
                                  (0.1 - d_of(g)) - TOL]],
    "dict": lambda: [{"type": "ineq", "fun": lambda g: (1.0 - s_of(g), TOL - (d_of(g) - 0.1),
                                                        TOL - (0.1 - d_of(g)))}],
}


def two(x):
    return [objective_2(x), pair(x)[0]]


def objective_2(g):
    a, b = pair(g)
    return (a - 0.8) ** 2 + (b - 0.8) ** 2


SQUARE = bv.Real(bounds=[(0.0, 1.0)] * 2)
# Every method that honours constraints on reals, from its record: its package class at its
# defaults, seeded, but for what keeps a run small on two genes; and a Continuation of each
# that takes the constraint values.
SMALL = {
    **dict.fromkeys(("ga", "de", "pso", "nsga2", "sms_emoa", "spea2"), {"population_size": 12}),
    **dict.fromkeys(("nelder_mead", "mma"), {"initial_genome": [0.3, 0.3]}),
    "islands": {"islands": [bv.Ga(seed=2, population_size=8), bv.Ga(seed=3, population_size=8)]},
}
HONOURING = by(lambda r: r.on_reals and r.honours_constraints and not r.method.stages)
GRADIENT = {name for name in HONOURING if RECORDS[name].method.constraints == "values"}


def _small(name, **more):
    return lambda: RECORDS[name].package_algorithm(seed=2, **SMALL.get(name, {}), **more)


def _staged(name, **more):
    return lambda: bv.Continuation(algorithm=_small(name, **more)(), stages=2, generations=4)


METHODS = {
    **{name: _small(name) for name in HONOURING},
    **{f"continuation_{name}": _staged(name) for name in sorted(GRADIENT)},
}
SEVERAL = {name for name in HONOURING if RECORDS[name].method.multi_objective}
GRADIENT |= {f"continuation_{name}" for name in GRADIENT}


def test_the_table_holds_every_method_that_honours_constraints():
    # But a stage-running method, which has its inner method's facts, and one that takes no
    # reals.
    from brenvald._methods import METHODS as FACTS
    from brenvald.settings import CLASS_NAMES, IGNORES_CONSTRAINTS
    honour = {t for t in CLASS_NAMES if t not in IGNORES_CONSTRAINTS} - {
        t for t, m in FACTS.items() if m.stages or "real" not in m.kinds}
    assert honour <= set(METHODS)


def matrix_cases():
    for method in METHODS:
        for form in NEW:
            yield method, "run", form
    for method in sorted(set(METHODS) - GRADIENT):
        yield method, "ask_tell", "nonlinear"
    for method in ("ga", "bo", "nsga2"):
        for form in ("vector", "dict"):
            yield method, "space", form
        yield method, "batch", "linear"
    yield "de", "parallel", "nonlinear"
    yield "ga", "processes", "nonlinear"
    yield "nsga2", "processes", "vector"


# Mma with an equality's rows left unrelaxed, as the same rows written as inequalities are.
UNRELAXED = {
    **{name: _small(name, relaxed_constraints=[]) for name in GRADIENT if name in RECORDS},
    **{f"continuation_{name}": _staged(name, relaxed_constraints=[])
       for name in GRADIENT if name in RECORDS},
}


def matrix_run(method, route, constraints, generations=6, unrelaxed=False):
    several = method in SEVERAL
    costly = method in RECORDS and RECORDS[method].costly
    stop = bv.Stop(evaluations=14) if costly else bv.Stop(generations=generations)
    genome = (bv.Space({"a": bv.Uniform(0.0, 1.0), "b": bv.Uniform(0.0, 1.0)})
              if route == "space" else SQUARE)
    algorithm = UNRELAXED[method]() if unrelaxed else METHODS[method]()
    common = dict(genome=genome, algorithm=algorithm, stop=stop,
                  objectives=["minimize"] * 2 if several else "minimize")
    score = two if several else objective_2
    if method == "continuation_mma":
        common["on_stage"] = lambda stage: None
    if route == "ask_tell":
        loop = bv.AskTell(**common, constraints=constraints)
        while not loop.done:
            loop.tell([score(x) for x in loop.ask()])
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return loop.result()
    if route == "processes":
        import worker_fitness
        fitness = worker_fitness.two if several else worker_fitness.sphere
        if constraints is not OLD:
            with bv.processes(fitness, workers=2, measure=False) as scored:
                return bv.run(**common, fitness=scored, constraints=constraints)
        return bv.run(**common, fitness=fitness, constraints=constraints)
    if route == "batch":
        return bv.run(**common, fitness=lambda xs: np.array([score(x) for x in xs]),
                      batch=True, constraints=constraints)
    return bv.run(**common, fitness=score, constraints=constraints,
                  parallel=route == "parallel")


@pytest.mark.filterwarnings("ignore:no genome met the constraints")
@pytest.mark.parametrize("method, route, form", list(matrix_cases()))
def test_new_forms_equal_the_old_ones_on_every_method_and_route(method, route, form):
    # The reference: the same constraints as plain functions and bv.Equality, whose
    # violation the test above holds to a hand-summed one (and, for Mma, the same
    # constraint values). A LinearConstraint gives Mma its Jacobian, which is exact
    # where the reference's comes from differences: there the two end close.
    if method in GRADIENT and form == "linear":
        # Fixed bands: the Continuation's eight iterations end before a narrowing one does.
        given = matrix_run(method, "run", NEW[form](), generations=60, unrelaxed=True)
        hand = matrix_run(method, "run", OLD, generations=60, unrelaxed=True)
        assert given.best_genome == pytest.approx(hand.best_genome, abs=1e-6)
        assert given.violation == hand.violation == 0.0
        return
    given = matrix_run(method, route, NEW[form]())
    # Mma relaxes an equality's rows, which a form of inequalities alone doesn't make.
    hand = matrix_run(method, route, OLD,
                      unrelaxed=method in GRADIENT and form in ("vector", "dict"))
    keys = (("front_genomes", "front_objectives", "front_violations") if method in SEVERAL
            else ("best_genome", "best_fitness", "violation"))
    for key in keys + ("evaluations",):
        assert np.array_equal(np.asarray(given[key]), np.asarray(hand[key])), key
    values = given.constraint_values
    width = {"nonlinear": 2, "linear": 2, "vector": 3, "dict": 3}[form]
    assert values.shape[-1] == width


def run_on_square(constraints, algorithm=None, generations=40, **kwargs):
    args = dict(genome=SQUARE, algorithm=algorithm or bv.De(seed=3), fitness=objective_2,
                stop=bv.Stop(generations=generations), constraints=constraints)
    args.update(kwargs)
    return bv.run(**args)


# What scipy means by each form, and the violation it must make at (0.9, 0.2): x0 + x1
# is 1.1, x0 * x1 is 0.18.
AT = np.array([0.9, 0.2])


@pytest.mark.parametrize("constraints, violation", [
    # scipy's dict: "ineq" holds where fun(x) >= 0.
    ([{"type": "ineq", "fun": lambda x: 1.0 - x[0] - x[1]}], 0.1),
    ([{"type": "ineq", "fun": lambda x: x[0] + x[1] - 1.0}], 0.0),
    ([{"type": "ineq", "fun": lambda x, c: c - x[0] - x[1], "args": (1.0,)}], 0.1),
    ([{"type": "ineq", "fun": lambda x, c, s: s * (c - x[0] - x[1]),
       "args": np.array([1.0, 2.0])}], 0.2),
    ([{"type": "ineq", "fun": lambda x: [1.0 - x[0] - x[1], x[0] * x[1] - 0.5]}], 0.1 + 0.32),
    ([{"type": "eq", "fun": lambda x: x[0] * x[1] - 0.18}], 0.0),
    ([{"type": "eq", "fun": lambda x: x[0] - 1.0, "tolerance": 0.05}], 0.05),
    # A bare function and bv.Inequality keep g(x) <= 0, several values each one.
    ([lambda x: x[0] + x[1] - 1.0], 0.1),
    ([bv.Inequality(lambda x: np.array([x[0] - 1.0, x[1] - 0.1]))], 0.1),
    ([bv.Equality(lambda x: (x[0] - 0.9, x[1] - 0.3), tolerance=0.0)], 0.1),
    # scipy's objects: lb <= fun(x) <= ub, lb == ub an equality; infinite sides dropped.
    ([NonlinearConstraint(lambda x: x[0] * x[1], 0.5, np.inf)], 0.32),
    ([NonlinearConstraint(lambda x: [x[0], x[1]], [0.0, 0.3], [0.8, 0.3])], 0.1 + 0.1 - TOL),
    ([NonlinearConstraint(lambda x: x[0] + x[1], -np.inf, np.inf)], 0.0),
    ([LinearConstraint([[1.0, 1.0], [1.0, 0.0]], [-np.inf, 1.0], [1.0, np.inf])], 0.1 + 0.1),
    ([LinearConstraint(np.array([[2.0, 0.0]]), 0.0, 1.0)], 0.8),
    # An infinite value on an open side meets it, as a bare function's -inf does (a log
    # at 0, say); on a closed side it breaks it wholly.
    ([NonlinearConstraint(lambda x: -np.inf, -np.inf, 0.0)], 0.0),
    ([NonlinearConstraint(lambda x: np.inf, 0.0, np.inf)], 0.0),
    ([NonlinearConstraint(lambda x: [-np.inf, np.inf], -np.inf, np.inf)], 0.0),
    ([NonlinearConstraint(lambda x: np.inf, -np.inf, 0.0)], np.inf),
    ([NonlinearConstraint(lambda x: -np.inf, 0.0, np.inf)], np.inf),
], ids=lambda v: "" if isinstance(v, float) else None)
def test_each_form_means_what_its_peer_means(constraints, violation):
    # A genome whose every gene is fixed: the best is that point, with its violation.
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)  # NumPy's inf - inf among them
        warnings.filterwarnings("ignore", "no genome met the constraints", RuntimeWarning)
        result = bv.run(genome=bv.Real(bounds=[(v, v) for v in AT]), algorithm=bv.Ga(seed=1),
                        fitness=objective_2, stop=bv.Stop(generations=1),
                        constraints=constraints)
    assert result.best_genome.tolist() == AT.tolist()
    assert result.violation == pytest.approx(violation, abs=1e-12)


@pytest.mark.parametrize("rows", [1, 3, 40, 300])
def test_a_linear_constraint_sums_each_row_in_column_order(rows):
    # NumPy's @ (its BLAS) sums in an order of its own by CPU: each row of A·x is summed from
    # its first product on, as plain floats sum it, so the values are the same everywhere.
    rng = np.random.default_rng(rows)
    a = rng.normal(size=(rows, 37)) * np.exp2(rng.integers(-20, 20, (rows, 37)))
    x = rng.uniform(-1.0, 1.0, 37)
    result = bv.run(genome=bv.Real(bounds=[(v, v) for v in x]), algorithm=bv.Ga(seed=1),
                    fitness=lambda g: 0.0, stop=bv.Stop(generations=1),
                    constraints=[LinearConstraint(a, -1e300, 1e300)])
    want = []
    for row in a.tolist():
        total = row[0] * x[0]
        for j in range(1, len(x)):
            total += row[j] * x[j]
        want.append(total)
    assert result.constraint_values.tolist() == want


# NumPy's truth value, by the name of its type ("bool_" before NumPy 2).
NUMPY_BOOL = type(np.True_).__name__


@pytest.mark.parametrize("function, text", [
    (lambda x: x[0] * x[1] >= 1, f"got {NUMPY_BOOL}"),
    (lambda x: np.float64(x[0]) > 0.5, f"got {NUMPY_BOOL}"),
    (lambda x: np.array([x[0] > 0.5, x[1] > 0.5]), "got an array of bool"),
    (lambda x: [0.5, x[0] > 0.5], f"got {NUMPY_BOOL}"),
    (lambda x: "1.5", "got str"),
])
def test_a_truth_value_or_a_text_is_refused(function, text):
    with pytest.raises(TypeError) as e:
        run_on_square([function], generations=2)
    message = str(e.value)
    assert message.startswith(f"constraints[0] returns a number, {text}: ")
    assert "met at 0 or below (g(x) <= 0)" in message
    assert "a predicate like `x[0]*x[1] >= 1` is written `1 - x[0]*x[1]`" in message


def test_a_dict_refusing_a_truth_value_says_scipys_meaning():
    with pytest.raises(TypeError, match=r"met at 0 or above \(scipy's \"ineq\": fun\(x\) >= 0\)"
                                         r".*written `x\[0\]\*x\[1\] - 1`"):
        run_on_square([{"type": "ineq", "fun": lambda x: x[0] > 0.5}], generations=2)


def counted(counts):
    calls = []

    def g(x):
        calls.append(1)
        return [0.0] * counts[min(len(calls), len(counts)) - 1]
    return g


@pytest.mark.parametrize("constraints, error, text", [
    ([counted([2, 2, 3])], ValueError, "constraints[0] returned 2 values at its first genome and "
                                       "3 now: a constraint function returns as many values at "
                                       "every genome"),
    ([NonlinearConstraint(lambda x: [x[0]] * 3, [0.0, 0.0], 1.0)], ValueError,
     "constraints[0] returns 3 values, and its lb and ub are for 2: one bound per value, or one "
     "for all"),
    ([lambda x: np.zeros((2, 2))], TypeError,
     "constraints[0] returns a number, or several in a list, tuple or 1-D array, got an array "
     "of shape (2, 2)"),
    # What numpy's reading as floats drops with a warning at most, and a number past a float.
    ([lambda x: np.complex128(x[0] + 1j)], TypeError,
     "constraints[0] returns real numbers, got complex128 numbers with imaginary parts"),
    ([lambda x: [0.0, np.complex64(1j)]], TypeError,
     "constraints[0] returns real numbers (NaN for one unknown), got complex128 numbers with "
     "imaginary parts"),
    ([lambda x: np.ma.masked_array([x[0], 0.0], mask=[True, False])], TypeError,
     "constraints[0] returns real numbers (NaN for one unknown), got a masked array"),
    ([lambda x: 10 ** 400], OverflowError,
     "constraints[0] returns a number too large for a float: int too large to convert to float"),
    ([NonlinearConstraint(lambda x: x[0], 1.0, 0.0)], ValueError,
     "constraints[0]: a lb is above its ub"),
    ([NonlinearConstraint(lambda x: x[0], -np.inf, np.complex128(0.5 + 1j))], TypeError,
     "constraints[0]: ub is a number or a 1-D array of real numbers, got complex128 numbers "
     "with imaginary parts"),
    ([LinearConstraint([[1.0, 1.0, 1.0]], 0.0, 1.0)], ValueError,
     "constraints[0]: LinearConstraint's A has 3 columns, for a genome of 2 genes"),
    ([Bounds([0.0, 0.0], [1.0, 1.0])], TypeError,
     "constraints[0] is a Bounds: bounds go with the genome, as bv.Real(bounds=Bounds(lb, ub)), "
     "not in constraints="),
    ([NonlinearConstraint(lambda x: x[0], 0.0, 1.0, keep_feasible=True)], ValueError,
     "constraints[0]: keep_feasible asks that every point tried stay feasible, which no method "
     "here promises"),
    ([LinearConstraint([[1.0, 1.0]], 0.0, 1.0, keep_feasible=[True])], ValueError,
     "constraints[0]: keep_feasible asks"),
    ([{"type": "ineq", "fun": lambda x: 0.0, "jac": 3}], TypeError,
     'constraints[0]: "jac" is a function giving the Jacobian of "fun", got int'),
])
def test_vector_and_scipy_forms_refused(constraints, error, text):
    with pytest.raises(error) as e:
        run_on_square(constraints, generations=3)
    assert text in str(e.value)


class Sparse:
    """A matrix as scipy's sparse ones give theirs: by toarray()."""

    def __init__(self, dense):
        self.dense = dense

    def toarray(self):
        return self.dense


@pytest.mark.parametrize("form", ["dict", "nonlinear", "sparse"])
def test_mma_takes_the_jacobian_a_constraint_gives(form):
    # The cantilever of the Mma tests, its constraint's Jacobian given.
    calls = []

    def jac(x):
        calls.append(1)
        dense = (-3 * C / x ** 4).reshape(1, 5)
        return Sparse(dense) if form == "sparse" else dense
    if form == "dict":  # scipy's "ineq": 1 - sum(C / x^3) >= 0, whose Jacobian is -jac
        constraint = {"type": "ineq", "fun": lambda x: 1.0 - float(np.sum(C / x ** 3)),
                      "jac": lambda x: -jac(x)}
    else:
        constraint = NonlinearConstraint(lambda x: float(np.sum(C / x ** 3)), -np.inf, 1.0,
                                         jac=jac)
    common = dict(genome=bv.Real(bounds=[(1.0, 10.0)] * 5), stop=bv.Stop(generations=300),
                  fitness=lambda x: 0.0624 * float(x.sum()))
    result = bv.run(**common, algorithm=bv.Mma(initial_genome=[5.0] * 5, seed=1),
                    constraints=[constraint])
    assert result.best_fitness == pytest.approx(1.3399563, rel=1e-6)
    assert calls and len(calls) <= result.evaluations
    # Elsewhere the Jacobian is not wanted.
    calls.clear()
    bv.run(**common, algorithm=bv.De(seed=1, population_size=8), constraints=[constraint])
    assert not calls


@pytest.mark.parametrize("algorithm, route", [
    (bv.Mma(initial_genome=[0.1, 0.1]), "serial"), (bv.De(seed=1), "serial"),
    # Bo, which models each constraint, is left none to model.
    (bv.Bo(seed=1, initial_points=4), "serial"), (bv.Bo(seed=1, initial_points=4), "batch"),
    (bv.Bo(seed=1, initial_points=4), "parallel")],
    ids=["mma", "de_polished", "bo", "bo_batch", "bo_parallel"])
@pytest.mark.parametrize("constraint", [
    NonlinearConstraint(lambda x: x[0] + x[1], -np.inf, np.inf), LinearConstraint([1.0, 1.0])],
    ids=["nonlinear", "linear"])
def test_a_constraint_that_bounds_nothing_runs_as_none(algorithm, route, constraint):
    # scipy's lb=-inf, ub=inf (LinearConstraint's default) leave Mma no inequality.
    common = dict(genome=SQUARE, algorithm=algorithm, fitness=objective_2,
                  stop=bv.Stop(evaluations=12 if isinstance(algorithm, bv.Bo) else 200))
    if route == "batch":
        common.update(fitness=lambda rows: [objective_2(x) for x in rows], batch=True)
    elif route == "parallel":
        common.update(parallel=True)
    given = bv.run(**common, constraints=[constraint])
    assert given.constraint_values.tolist() == [float(np.sum(given.best_genome))]
    if isinstance(algorithm, bv.De):  # its polish by Mma, constraints or none
        assert given.polish["method"] == "mma" and given.evaluations <= 200
        return
    alone = bv.run(**common)
    for key in ("best_genome", "best_fitness", "violation", "evaluations"):
        assert np.array_equal(given[key], alone[key]), key


@pytest.mark.parametrize("bounds, expected", [
    (Bounds([0.0, -1.0], [1.0, 2.0]), [(0.0, 1.0), (-1.0, 2.0)]),
    (Bounds(np.zeros(3), 1.0), [(0.0, 1.0)] * 3),
    (Bounds(-2, np.array([1, 2])), [(-2.0, 1.0), (-2.0, 2.0)]),
])
@pytest.mark.parametrize("kind", [bv.Real, bv.AdaptiveReal, bv.Integer])
def test_scipys_bounds_are_a_genomes_bounds(kind, bounds, expected):
    more = dict(initial_step=0.1) if kind is bv.AdaptiveReal else {}
    genome = kind(bounds=bounds, **more)
    assert genome.to_dict()["bounds"] == [list(pair) for pair in expected]
    assert kind(bounds=expected, **more).to_dict() == genome.to_dict()


@pytest.mark.parametrize("bounds, error, text", [
    ((0.0, 1.0), ValueError, "Real.bounds: Bounds(0.0, 1.0) gives every gene the same bounds, as "
                             "scipy broadcasts it, but says not how many genes there are: give "
                             "lb or ub as an array, one value per gene (for one gene, "
                             "bounds=[(low, high)])"),
    (([0.0], [1.0]), ValueError, "Real.bounds: Bounds(0.0, 1.0) gives every gene the same"),
    (([0.0, 0.0], [1.0, 1.0, 1.0]), ValueError,
     "Real.bounds: a Bounds' lb has 2 values and its ub 3: one per gene each"),
    (([0.0, -np.inf], 1.0), ValueError, "Real.bounds: gene 1's bounds must be finite numbers, "
                                        "got (-inf, 1.0)"),
    ((np.array([0.0, -1.0 + 1j]), 1.0), TypeError,
     "Real.bounds: a Bounds takes real numbers as lb, got complex128 numbers with imaginary "
     "parts"),
])
def test_scipys_bounds_refused(bounds, error, text):
    try:
        given = Bounds(*bounds)
    except ValueError:
        pytest.skip("scipy refuses these itself")
    with pytest.raises(error) as e:
        bv.Real(bounds=given)
    assert text in str(e.value)


def test_scipys_bounds_of_whole_numbers_past_a_float_are_kept_whole():
    # 2^53 + 1 has no float: read through one, it would be 2^53.
    genome = bv.Integer(bounds=Bounds(np.array([0, -2 ** 62]), np.array([2 ** 53 + 1, 3])))
    assert genome.to_dict()["bounds"] == [[0, 2 ** 53 + 1], [-2 ** 62, 3]]


def hard_by_one(x):
    return 1.0


@pytest.mark.parametrize("case", ["functions", "own_violation", "count", "several",
                                  "ask_tell", "ask_tell_several", "met"])
def test_a_best_that_breaks_the_constraints_warns(case):
    # Every route to a best that meets no constraint says so, and the result's violation
    # (front_violations for several objectives) holds what it breaks them by.
    several = case in ("several", "ask_tell_several")
    common = dict(genome=SQUARE, algorithm=bv.Nsga2(seed=1) if several else bv.Ga(seed=1),
                  objectives=["minimize"] * 2 if several else "minimize",
                  stop=bv.Stop(generations=3))
    fitness = two if several else objective_2
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if case.startswith("ask_tell"):
            loop = bv.AskTell(**common, constraints=[hard_by_one])
            while not loop.done:
                loop.tell([fitness(x) for x in loop.ask()])
            result = loop.result()
        elif case == "own_violation":
            result = bv.run(**common, fitness=lambda x: (objective_2(x), 1.0))
        elif case == "count":
            result = bv.run(**common, fitness=lambda x: (objective_2(x), [1.0, -1.0]),
                            constraints=2)
        else:
            result = bv.run(**common, fitness=fitness,
                            constraints=[lambda x: -1.0] if case == "met" else [hard_by_one])
    said = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
    if case == "met":
        assert said == []
        assert result.violation == 0.0
        return
    assert said == ["no genome met the constraints: the best breaks them by 1"]
    assert caught[0].filename == __file__
    if several:
        assert np.all(result.front_violations == 1.0)
    else:
        assert result.violation == 1.0


def rows_of(xs):
    return [[float(x[0] + x[1] - 1.0), float(0.2 - x[0])] for x in xs]


@pytest.mark.parametrize("method", ["ga", "bo"])
@pytest.mark.parametrize("form", ["arrays", "lists", "one_constraint_column"])
def test_a_batch_with_constraint_values_is_handed_whole(method, form):
    # constraints=m with batch=True: the fitness gets the whole batch, a row per genome,
    # and returns (scores, a row of m constraint values per genome); the run equals the
    # one-genome run that returns the same values.
    m = 1 if form == "one_constraint_column" else 2
    sizes = []

    def batch(xs):
        sizes.append(len(xs))
        scores = np.sum((xs - 0.8) ** 2, axis=1)
        values = np.array(rows_of(xs))[:, :m]
        if form == "lists":
            return scores.tolist(), values.tolist()
        return scores, values[:, 0] if m == 1 else values

    def one(x):
        return float(np.sum((x - 0.8) ** 2)), rows_of([x])[0][:m]
    common = dict(genome=SQUARE, algorithm=METHODS[method](), constraints=m,
                  stop=bv.Stop(evaluations=14) if method == "bo" else bv.Stop(generations=4))
    given = bv.run(**common, fitness=batch, batch=True)
    alone = bv.run(**common, fitness=one)
    assert max(sizes) > 1
    for key in ("best_genome", "best_fitness", "violation", "evaluations"):
        assert np.array_equal(given[key], alone[key]), key


def as_values(x):
    # FORMS' constraints as the inequalities a fitness returns with constraints=3.
    return [g_sum(x), h_plane(x) - 1e-3, -h_plane(x) - 1e-3]


BO_SPACE = bv.Space({"a": bv.Uniform(0.0, 1.0), "b": bv.Uniform(0.0, 1.0),
                     "c": bv.Uniform(0.0, 1.0)})


def named(f):
    return lambda p: f(np.array([p["a"], p["b"], p["c"]]))


@pytest.mark.filterwarnings("ignore:no genome met the constraints")
@pytest.mark.parametrize("route", ["serial", "dicts", "parallel", "batch", "ask_tell",
                                   "ask_tell_space", "space"])
def test_bo_models_constraint_functions_as_their_values(route):
    # Bo fits a model to each constraint: functions reach it as their values, an equality
    # as its two inequalities, the run the one whose fitness returns them with
    # constraints=m (a summed violation would leave its model blind to them).
    space = route in ("space", "ask_tell_space")
    common = dict(genome=BO_SPACE if space else GENOME, stop=bv.Stop(evaluations=12),
                  algorithm=bv.Bo(seed=4, raw_samples=64, acquisition_starts=2,
                                  hyperparameter_starts=2))
    functions = FORMS["dicts" if route == "dicts" else "functions"]
    if space:
        functions = [named(g_sum), bv.Equality(named(h_plane), tolerance=1e-3)]
    score = named(objective) if space else objective

    def valued(x):
        return score(x), (named(as_values) if space else as_values)(x)
    reference = bv.run(**common, fitness=valued, constraints=3)
    if route.startswith("ask_tell"):
        loop = bv.AskTell(**common, constraints=functions)
        while not loop.done:
            loop.tell([score(x) for x in loop.ask()])
        given = loop.result()
    elif route == "batch":
        given = bv.run(**common, fitness=lambda xs: [objective(x) for x in xs], batch=True,
                       constraints=functions)
    else:
        given = bv.run(**common, fitness=score, constraints=functions,
                       parallel=route == "parallel")
    for key in ("best_genome", "best_fitness", "violation", "evaluations"):
        assert np.array_equal(given[key], reference[key]), key


@pytest.mark.parametrize("route, text", [
    ("own_violation", "Bo models each constraint from its values: with constraints= "
     "functions the fitness returns its score alone, or write its own violation as one more "
     "constraint function"),
    ("processes", "Bo models each constraint from its values, which bv.processes does not "
     "score: with constraints= functions give a fitness of its own, a batch fitness "
     "(batch=True) or one called from threads (parallel=True)"),
    ("told_values", "tell: the constraint functions give the constraint values: "
     "tell(values) alone"),
])
def test_bo_with_constraint_functions_refuses_other_values(route, text):
    common = dict(genome=GENOME, algorithm=bv.Bo(seed=4, raw_samples=64),
                  stop=bv.Stop(evaluations=8), constraints=[g_sum])
    with pytest.raises(TypeError) as e:
        if route == "own_violation":
            bv.run(**common, fitness=lambda x: (objective(x), 0.5))
        elif route == "processes":
            import worker_fitness
            with bv.processes(worker_fitness.sphere, workers=1, measure=False) as scored:
                bv.run(**common, fitness=scored, batch=True)
        else:
            loop = bv.AskTell(**common)
            xs = loop.ask()
            loop.tell([objective(x) for x in xs], constraint_values=np.zeros((len(xs), 1)))
    assert str(e.value) == text


@pytest.mark.parametrize("answer, text", [
    (lambda xs: np.sum(xs, axis=1), "got an array of shape (12,)"),
    (lambda xs: (np.sum(xs, axis=1), np.zeros((len(xs), 3))),
     "the constraint values are an array of shape (12, 3)"),
    (lambda xs: (np.sum(xs, axis=1)[:3], np.zeros((len(xs), 2))),
     "the scores are an array of shape (3,)"),
    (lambda xs: (["a"] * len(xs), np.zeros((len(xs), 2))), "got something that is not numbers"),
    (lambda xs: (np.sum(xs, axis=1), xs > 0.5), "a constraint value is a number met at 0 or "
     "below (how far the constraint is broken), not a truth value"),
])
def test_a_batch_with_constraint_values_refused(answer, text):
    with pytest.raises(TypeError) as e:
        bv.run(genome=SQUARE, algorithm=METHODS["ga"](), constraints=2, batch=True,
               fitness=answer, stop=bv.Stop(generations=2))
    message = str(e.value)
    assert message.startswith("with batch=True and constraints=2 a batch fitness returns "
                              "(scores, constraint values): 12 scores, one per genome, and 12 "
                              "rows of 2 constraint values (each met at 0 or below)")
    assert text in message


def writing_space_fitness(p):
    value = (p["a"] - 0.9) ** 2 + (p["b"] - 0.9) ** 2
    p["a"] = p["b"] = 0.0
    return value


def writing_batch(xs):
    values = np.sum(xs ** 2, axis=1)
    xs[...] = 0.0
    return values


@pytest.mark.parametrize("route", ["serial", "processes", "parallel", "batch", "space",
                                   "mma", "ask_tell_space"])
def test_the_constraints_see_the_genome_as_asked(route):
    # A fitness that writes into its genome leaves the genome the constraints score
    # as asked: every route gives what a fitness that writes nothing gives.
    import worker_fitness
    common = dict(genome=SQUARE, algorithm=bv.Ga(seed=6, population_size=12),
                  stop=bv.Stop(generations=5), constraints=OLD)
    writes, clean = worker_fitness.writes_into, worker_fitness.sphere
    if route == "processes":
        with bv.processes(writes, workers=2, measure=False) as scored:
            given = bv.run(**common, fitness=scored)
    elif route == "batch":
        given = bv.run(**common, fitness=writing_batch, batch=True)
    elif route in ("space", "ask_tell_space"):
        common["genome"] = bv.Space({"a": bv.Uniform(0.0, 1.0), "b": bv.Uniform(0.0, 1.0)})
        if route == "space":
            given = bv.run(**common, fitness=writing_space_fitness)
        else:
            loop = bv.AskTell(**common)
            while not loop.done:
                values = [writing_space_fitness(p) for p in loop.ask()]
                # Told for genomes changed in place, the values are refused; asked again,
                # the genomes are as the run asked them, which the values are of.
                with pytest.raises(ValueError) as e:
                    loop.tell(values)
                assert str(e.value).startswith("tell: a genome asked was changed before its "
                                               "value was told (genome 0, 'a': asked ")
                assert all(p["a"] or p["b"] for p in loop.ask())
                loop.tell(values)
            given = loop.result()
        clean = (lambda p: (p["a"] - 0.9) ** 2 + (p["b"] - 0.9) ** 2)
    elif route == "mma":
        common["algorithm"] = bv.Mma(initial_genome=[0.2, 0.7], seed=1)
        given = bv.run(**common, fitness=writes)
    else:
        given = bv.run(**common, fitness=writes, parallel=route == "parallel")
    alone = bv.run(**common, fitness=clean)
    for key in ("best_genome", "best_fitness", "violation", "evaluations", "constraint_values"):
        assert np.array_equal(given[key], alone[key]), key


@pytest.mark.parametrize("constraints", [None, [lambda x: x[0] + x[1] - 2.0]],
                         ids=["plain", "functions"])
def test_mma_takes_a_batch_fitness(constraints):
    # Mma asks one genome at a time: a batch fitness gets the point and its difference
    # points at once (a batch of one where constraint functions take the differences
    # point by point), and the run equals the one-genome one.
    sizes = []

    def batch(xs):
        sizes.append(xs.shape)
        return np.sum((xs - 2.0) ** 2, axis=1)
    common = dict(genome=bv.Real(bounds=[(0.0, 3.0)] * 2), stop=bv.Stop(generations=30),
                  algorithm=bv.Mma(initial_genome=[0.5, 0.5], seed=1),
                  **({} if constraints is None else {"constraints": constraints}))
    given = bv.run(**common, fitness=batch, batch=True)
    alone = bv.run(**common, fitness=lambda x: float(np.sum((x - 2.0) ** 2)))
    assert set(sizes) == ({(3, 2)} if constraints is None else {(1, 2)})
    for key in ("best_genome", "best_fitness", "violation", "evaluations"):
        assert np.array_equal(given[key], alone[key]), key


@pytest.mark.parametrize("method", ["ga", "bo"])
@pytest.mark.parametrize("form", ["list", "tuple", "number", "int_array", "count_as_array"])
def test_constraint_values_as_lists_or_a_number(method, form):
    # constraints=m: a fitness's constraint values as a list, a tuple, a number where m
    # is 1 or whole numbers give the run the float64 array gives.
    def values(x):
        return [round(float(x[0] + x[1] - 1.0) * 4)]

    def given(x):
        v = values(x)
        shaped = {"list": v, "tuple": tuple(v), "number": v[0],
                  "int_array": np.array(v, dtype=np.int64), "count_as_array": v}[form]
        return objective_2(x), shaped
    # NumPy's count in an array of no dimension is the count it holds.
    count = np.array(1) if form == "count_as_array" else 1
    common = dict(genome=SQUARE, algorithm=METHODS[method](), constraints=count,
                  stop=bv.Stop(evaluations=14) if method == "bo" else bv.Stop(generations=4))
    a = bv.run(**common, fitness=given)
    b = bv.run(**common, fitness=lambda x: (objective_2(x), np.array(values(x), dtype=float)))
    for key in ("best_genome", "best_fitness", "violation", "evaluations"):
        assert np.array_equal(a[key], b[key]), key


@pytest.mark.parametrize("values, text", [
    (["a", "b"], "with constraints=2 the fitness returns (score, its 2 constraint values, each "
                 "met at 0 or below), the values as a list or array of numbers, got a list of 2"),
    # Text that reading as floats would parse.
    (["0.5", b"1"], "with constraints=2 the fitness returns (score, its 2 constraint values), "
                    "real numbers (NaN for one unknown), got text ('0.5')"),
    # A truth value, which a predicate met gives as 1 where 1 is broken, refused as the
    # constraint functions refuse it.
    ([0.0, True], "with constraints=2 the fitness returns (score, its 2 constraint values): a "
                  "constraint value is a number met at 0 or below (how far the constraint is "
                  "broken), not a truth value: a predicate like `x[0]*x[1] >= 1` is written "
                  "`1 - x[0]*x[1]`"),
    (np.array([False, True]), "not a truth value"),
    (np.array([0.5, 1j]), "with constraints=2 the fitness returns (score, its 2 constraint "
                          "values), real numbers (NaN for one unknown), got complex128 numbers "
                          "with imaginary parts"),
    (np.ma.masked_array([0.5, 1.0], mask=[True, False]),
     "with constraints=2 the fitness returns (score, its 2 constraint values), real numbers "
     "(NaN for one unknown), got a masked array"),
])
def test_constraint_values_that_are_not_numbers_are_refused(values, text):
    with pytest.raises(TypeError) as e:
        bv.run(genome=SQUARE, algorithm=METHODS["ga"](), constraints=2,
               fitness=lambda x: (objective_2(x), values), stop=bv.Stop(generations=2))
    assert str(e.value).startswith(text) or text in str(e.value)


# Another count than constraints=m, refused on every route as Bo, Mma, a batch and tell
# refuse it, where the others summed what came: a constraint left out read as met.
@pytest.mark.parametrize("values", [[0.5], 0.5, np.array([0.5]), np.array([0.5, 0.0, 0.0])],
                         ids=["list", "number", "array", "longer"])
@pytest.mark.parametrize("options", [{}, {"parallel": True}, {"algorithm": bv.De(seed=1)}],
                         ids=["ga", "parallel", "de"])
def test_constraint_values_of_another_count_are_refused(values, options):
    with pytest.raises(ValueError) as e:
        bv.run(**{"genome": SQUARE, "algorithm": METHODS["ga"](), "constraints": 2,
                  "fitness": lambda x: (objective_2(x), values),
                  "stop": bv.Stop(generations=2), **options})
    assert str(e.value) == (f"the fitness function returns {np.size(values)} constraint "
                            "values, for 2 constraints")


def test_constraint_values_of_none_are_refused():
    # NumPy reads None as one NaN, which made every genome invalid with constraints=1.
    with pytest.raises(TypeError, match="got NoneType"):
        bv.run(genome=SQUARE, algorithm=METHODS["ga"](), constraints=1,
               fitness=lambda x: (objective_2(x), None), stop=bv.Stop(generations=2))


@pytest.mark.parametrize("constraints, shown", [
    ((g for g in [g_sum]), "generator"), (np.array([g_sum], dtype=object), "ndarray"),
    (2.0, "float"), (None, "NoneType")])
@pytest.mark.parametrize("route", ["run", "ask_tell"])
def test_a_form_neither_a_count_nor_a_list_gets_the_forms(constraints, shown, route):
    with pytest.raises(TypeError) as e:
        if route == "run":
            bv.run(genome=GENOME, algorithm=bv.Ga(seed=1), stop=bv.Stop(generations=2),
                   fitness=objective, constraints=constraints)
        else:
            bv.AskTell(genome=GENOME, algorithm=bv.Ga(seed=1), stop=bv.Stop(generations=2),
                       constraints=constraints)
    assert str(e.value) == (
        "constraints= is a count m (the fitness returns m constraint values), a function g "
        "(meaning g(x) <= 0), bv.Inequality(g), bv.Equality(h, tolerance=...), a dict as scipy "
        'writes it {"type": "ineq" (fun(x) >= 0) or "eq", "fun": f, "args": ..., "jac": ...}, '
        "or a scipy NonlinearConstraint or LinearConstraint, or a list of these, got " + shown)


def _resumed(route, algorithm, objectives, constraints, path):
    score = two if len(objectives) > 1 else objective_2
    common = dict(genome=SQUARE, algorithm=algorithm, objectives=objectives,
                  stop=bv.Stop(generations=6), resume=path)
    if route == "run":
        return bv.run(**common, fitness=score, constraints=constraints)
    loop = bv.AskTell(**common, constraints=constraints)
    while not loop.done:
        loop.tell([score(x) for x in loop.ask()])
    return loop.result()


@pytest.mark.parametrize("route", ["run", "ask_tell"])
@pytest.mark.parametrize("saved, resumed, stale", [
    ([g_sum], [g_sum], False),
    ([g_sum], [lambda x: 0.95 - float(x[0])], True),   # another constraint
    (0, [lambda x: 0.95 - float(x[0])], True),          # one added
    ([g_sum], 0, False),                                       # none: nothing to recompute
])
@pytest.mark.parametrize("algorithm, objectives", [
    (lambda: bv.Ga(population_size=6, seed=1), ["minimize"]),
    (lambda: bv.NelderMead(seed=1), ["minimize"]),
    (lambda: bv.Nsga2(population_size=6, seed=1), ["minimize"] * 2),
], ids=["ga", "nelder_mead", "nsga2"])
def test_a_resume_under_other_constraints_warns_of_the_scores_it_kept(
        tmp_path, route, saved, resumed, stale, algorithm, objectives):
    # The checkpoint holds each member's violation, not the constraints that made it: a
    # resumed run keeps the saved violations, which other constraints make untrue.
    path = tmp_path / "run.ckpt"
    score = two if len(objectives) > 1 else objective_2
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        bv.run(genome=SQUARE, algorithm=algorithm(), objectives=objectives,
               stop=bv.Stop(generations=3), fitness=score, constraints=saved,
               checkpoint=path, checkpoint_every=1)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = _resumed(route, algorithm(), objectives, resumed, path)
    said = [str(w.message) for w in caught if "before the resume" in str(w.message)]
    assert len(said) == (1 if stale else 0), said
    if stale:
        held = (result.front_violations if len(objectives) > 1
                else np.array([result.violation]))
        # The warning names a member whose values break the constraints by more than it
        # holds.
        values = np.asarray(result.constraint_values).reshape(len(held), -1)
        assert np.any(np.maximum(values[:, 0], 0.0) > held)
        assert said[0].endswith("so the constraints must be those of the run that saved "
                                "them (other constraints start a fresh run)")


TOLD = "the batch is what tell was given: (score, violation) values, which {} refuses"


@pytest.mark.parametrize("algorithm, text", [
    (lambda: bv.Lbfgsb(seed=1), TOLD.format("Lbfgsb")),
    (lambda: bv.FirstOrder(seed=1), TOLD.format("FirstOrder")),
    (lambda: bv.Continuation(algorithm=bv.Lbfgsb(seed=1), stages=2, generations=2),
     TOLD.format("Continuation of Lbfgsb")),
    (lambda: bv.Mma(seed=1), "; Mma takes no violation, as it steps on the constraints' "
                             "values: give them as functions (constraints=[g, ...]), or "),
    (lambda: bv.Continuation(algorithm=bv.Mma(seed=1), stages=2, generations=2),
     "; Mma takes no violation, as it steps on the constraints' values: "),
], ids=["lbfgsb", "first_order", "continuation_lbfgsb", "mma", "continuation_mma"])
def test_a_violation_told_to_a_gradient_method_says_what_was_told(algorithm, text):
    # The user told (score, violation) pairs: the refusal (the run's, as for a batch
    # fitness) is noted as told, and for Mma says where its constraints go; a violation of 0
    # is refused too, as run refuses a fitness that returns (score, 0.0).
    for violation in (0.0, 0.5):
        loop = bv.AskTell(genome=SQUARE, algorithm=algorithm(), stop=bv.Stop(generations=3))
        genomes = loop.ask()
        with pytest.raises((TypeError, ValueError)) as e:
            loop.tell([(objective_2(x), violation) for x in genomes])
        assert text in "\n".join([str(e.value), *getattr(e.value, "__notes__", [])])
        loop.close()
