"""Constraints as functions: the violation they make, Mma's constraint values and
Jacobians by forward differences, and the forms refused."""

import numpy as np
import pytest

import brenvald as bv


def objective(x):
    return float(np.sum((x - 0.8) ** 2))


def g_sum(x):        # x0 + x1 <= 1
    return float(x[0] + x[1] - 1.0)


def h_plane(x):      # x2 = 0.25
    return float(x[2] - 0.25)


def by_hand(x):
    violation = max(0.0, g_sum(x)) + max(0.0, abs(h_plane(x)) - 1e-3)
    return objective(x), violation


FORMS = {
    "functions": [g_sum, bv.Equality(h_plane, tolerance=1e-3)],
    "classes": [bv.Inequality(g_sum), bv.Equality(h_plane, tolerance=1e-3)],
    "dicts": [{"type": "ineq", "fun": g_sum}, {"type": "eq", "fun": h_plane, "tolerance": 1e-3}],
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
    assert values.tolist() == [g_sum(given.best_genome), h_plane(given.best_genome)]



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
    (dict(constraints=[{"type": "eq", "fun": g_sum, "size": 1}]), ValueError,
     "constraints[0]: unknown key 'size'"),
    (dict(constraints=[lambda x: "no"]), TypeError, "constraints[0] returns a number, got str"),
    (dict(constraints=[g_sum], gradient=lambda x: 2 * x, algorithm=bv.Lbfgsb()), TypeError,
     "constraints= functions go with a fitness's value: of the gradient methods, Mma takes them"),
])
def test_forms_refused(kwargs, error, text):
    args = dict(genome=GENOME, algorithm=bv.Ga(seed=1), stop=bv.Stop(generations=2),
                fitness=objective)
    args.update(kwargs)
    with pytest.raises(error) as e:
        bv.run(**args)
    assert text in str(e.value)


def test_a_problem_keeps_its_own_constraints():
    with pytest.raises(TypeError, match="a built-in problem has its own constraints"):
        bv.run(genome=GENOME, algorithm=bv.Ga(), stop=bv.Stop(generations=1),
               problem=bv.problems.Sphere(dimensions=3), constraints=[g_sum])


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


@pytest.mark.parametrize("constraints, shown", [
    ((g for g in [g_sum]), "generator"), (np.array([g_sum], dtype=object), "ndarray"),
    (2.0, "float")])
def test_a_form_neither_a_count_nor_a_list_gets_the_forms(constraints, shown):
    with pytest.raises(TypeError) as e:
        bv.run(genome=GENOME, algorithm=bv.Ga(seed=1), stop=bv.Stop(generations=2),
               fitness=objective, constraints=constraints)
    assert str(e.value) == (
        "constraints= is a count m (the fitness returns m constraint values), a function g "
        "(meaning g(x) <= 0), bv.Inequality(g), bv.Equality(h, tolerance=...), or a dict "
        '{"type": "ineq" or "eq", "fun": f, "tolerance": t}, or a list of these, got ' + shown)
