"""Built-in problems hand their gradients and constraint values to the
gradient-based methods: a run with `problem=` is the run with a Python
`gradient=` computing the same values in the same order, "auto" takes the
analytic gradient, and the constraint values reach the methods that model
them."""
import json

import numpy as np
import pytest

from brenvald import _brenvald

run = _brenvald.run


def config(algorithm, description, stop=None):
    """The settings of a run over the problem's own bounds."""
    bounds = [list(b) for b in _brenvald.problem_info(description)["bounds"]]
    return json.dumps({"genome": {"type": "real", "bounds": bounds}, "algorithm": algorithm,
                       "objectives": ["minimize"], "stop": stop or {"generations": 1000}})


def genes(description):
    return len(_brenvald.problem_info(description)["bounds"])


def summary(r):
    return (r["best_genome"].tolist(), r["best_fitness"], r["violation"], r["generations"],
            r["evaluations"], r["stop_reason"])


# The problems' own formulas, one IEEE operation at a time in their order.

def rosenbrock(x):
    s = -0.0
    for i in range(len(x) - 1):
        u = x[i + 1] - x[i] * x[i]
        d = x[i] - 1.0
        s += (u * u) * 100.0 + d * d
    return s


def rosenbrock_gradient(x):
    g = [0.0] * len(x)
    prev = 0.0
    for i in range(len(x) - 1):
        u = x[i + 1] - x[i] * x[i]
        own = 2.0 * (x[i] - 1.0) + (-400.0 * x[i]) * u
        g[i] = own if i == 0 else own + 200.0 * prev
        prev = u
    g[-1] = 200.0 * prev
    return g


def sphere(x):
    s = -0.0
    for v in x:
        s += v * v
    return s


def sphere_gradient(x):
    return [2.0 * v for v in x]


INNER = {"rosenbrock": (rosenbrock, rosenbrock_gradient), "sphere": (sphere, sphere_gradient)}


def formulas(description):
    """The value and gradient, on lists, of a built-in problem, possibly
    shifted or rotated by the transform `problem_info` reports."""
    d = json.loads(description)
    info = _brenvald.problem_info(description)
    if d["type"] == "shifted":
        value, gradient = formulas(json.dumps(d["problem"]))
        s = info["shift"].tolist()

        def moved(x):
            return [x[i] - s[i] for i in range(len(x))]

        return (lambda x: value(moved(x)), lambda x: gradient(moved(x)))
    if d["type"] == "rotated":
        value, gradient = formulas(json.dumps(d["problem"]))
        m, a = info["matrix"].tolist(), info["center"].tolist()
        n = len(a)

        def rotated(x):
            z = []
            for i in range(n):
                s = -0.0
                for j in range(n):
                    s += m[i][j] * (x[j] - a[j])
                z.append(s + a[i])
            return z

        def turned(x):
            inner = gradient(rotated(x))
            g = [0.0] * n
            for i in range(n):
                for j in range(n):
                    g[j] = m[i][j] * inner[i] + g[j]
            return g

        return (lambda x: value(rotated(x)), turned)
    return INNER[d["type"]]


def python_twin(description):
    """The `fitness` and `gradient` a Python user would write for the problem."""
    value, gradient = formulas(description)
    return (lambda x: value(x.tolist()), lambda x: np.array(gradient(x.tolist())))


ROSENBROCK = json.dumps({"type": "rosenbrock", "dimensions": 10})
PROBLEMS = [
    ROSENBROCK,
    json.dumps({"type": "shifted", "problem": {"type": "rosenbrock", "dimensions": 6},
                "seed": 3}),
    json.dumps({"type": "rotated", "problem": {"type": "rosenbrock", "dimensions": 6},
                "seed": 4}),
    json.dumps({"type": "rotated", "problem": {
        "type": "shifted", "problem": {"type": "sphere", "dimensions": 5}, "seed": 5}, "seed": 6}),
]

START = [-1.2, 1.0] * 5

METHODS = {
    "lbfgsb": {"type": "lbfgsb", "gradients": "supplied"},
    "first_order": {"type": "first_order", "gradients": "supplied",
                    "step": {"type": "adam", "learning_rate": 0.05}},
    "mma": {"type": "mma"},
    "gcmma": {"type": "mma", "method": "gcmma"},
    "continuation": {"type": "continuation", "stages": 2,
                     "algorithm": {"type": "lbfgsb", "gradients": "supplied"}},
}


def settings(method, description, generations=300):
    algorithm = dict(METHODS[method])
    start = {"initial_genome": START[:genes(description)]}
    if method == "continuation":
        algorithm["algorithm"] = {**algorithm["algorithm"], **start}
    else:
        algorithm.update(start)
    return config(algorithm, description, stop={"generations": generations})


@pytest.mark.parametrize("method", sorted(METHODS))
@pytest.mark.parametrize("description", PROBLEMS)
def test_a_built_in_problem_is_its_python_twin_with_a_gradient(method, description):
    c = settings(method, description)
    stages = {"on_stage": lambda i: None} if method == "continuation" else {}
    native = run(c, None, problem=description, **stages)
    fitness, gradient = python_twin(description)
    twin = run(c, fitness, gradient=gradient, **stages)
    assert summary(native) == summary(twin)
    assert summary(run(c, None, problem=description, parallel=True, **stages)) == summary(native)


# L-BFGS-B evaluates once per iteration with a gradient; forward differences
# add one evaluation per gene.
WITH_GRADIENT = [
    '["rosenbrock", 10]',
    '["rastrigin", 8]',
    '["ackley", 6]',
    '["griewank", 7]',
    '["styblinski_tang", 5]',
    '["levy", 4]',
    '["himmelblau"]',
    '["hartmann6"]',
    json.dumps({"type": "shifted", "problem": ["zakharov", 6], "seed": 1}),
    json.dumps({"type": "rotated", "problem": ["dixon_price", 5], "seed": 2}),
]


@pytest.mark.parametrize("description", WITH_GRADIENT)
def test_auto_takes_the_analytic_gradient(description):
    def lbfgsb(gradients):
        return run(config({"type": "lbfgsb", "gradients": gradients, "seed": 7}, description),
                   None, problem=description)

    supplied = lbfgsb("supplied")
    assert summary(lbfgsb("auto")) == summary(supplied)
    assert supplied["evaluations"] == supplied["generations"] + 1
    forward = lbfgsb("forward")
    assert forward["evaluations"] >= forward["generations"] * (genes(description) + 1)


def test_rosenbrock_in_ten_genes_needs_a_tenth_of_the_evaluations():
    algorithm = {"type": "lbfgsb", "initial_genome": START}
    supplied = run(config(algorithm, ROSENBROCK), None, problem=ROSENBROCK)
    assert supplied["stop_reason"] == "converged"
    assert supplied["best_fitness"] < 1e-8
    assert supplied["evaluations"] < 100
    forward = run(config({**algorithm, "gradients": "forward"}, ROSENBROCK), None,
                  problem=ROSENBROCK)
    assert forward["evaluations"] > 8 * supplied["evaluations"]


SUPPLIED_MISSING = (
    "invalid setting `gradients`: `Gradients::Supplied`, but the fitness function provides no "
    "gradient: supply it (`Differentiable`, or `FitnessFunction::provides` and `evaluate_with`), "
    "or use `Gradients::Auto` or finite differences")
MMA_MISSING = (
    "invalid setting `fitness`: MMA needs the gradient of the score: supply it with "
    "`Differentiable`, or with `Constrained::differentiable` for a problem with constraints")

# Problems without a gradient: the methods that need one say so, "auto" falls
# back to differences.
WITHOUT_GRADIENT = [
    '["step", 4]',
    '["eggholder"]',
    '{"type": "quartic", "dimensions": 3, "noisy": true}',
    json.dumps({"type": "rotated", "problem": ["schwefel_2_21", 3], "seed": 1}),
    '["g07"]',
    '["welded_beam"]',
]


@pytest.mark.parametrize("description", WITHOUT_GRADIENT)
def test_a_problem_without_a_gradient(description):
    with pytest.raises(ValueError) as e:
        run(config({"type": "lbfgsb", "gradients": "supplied"}, description), None,
            problem=description)
    assert str(e.value) == SUPPLIED_MISSING
    with pytest.raises(ValueError) as e:
        run(config({"type": "mma"}, description), None, problem=description)
    assert str(e.value) == MMA_MISSING
    auto = run(config({"type": "first_order", "seed": 1, "step": {"type": "adam"}}, description,
                      stop={"generations": 3}), None, problem=description)
    assert auto["evaluations"] == (auto["generations"] + 1) * (genes(description) + 1)


BO = {"type": "bo", "seed": 2, "raw_samples": 64, "acquisition_starts": 2,
      "hyperparameter_starts": 2}


@pytest.mark.parametrize("description, m", [('["g24"]', 2), ('["g06"]', 2),
                                            ('["three_bar_truss"]', 3)])
def test_constraint_values_reach_bayesian_optimisation(description, m):
    seen = []

    def control(running, *rest):
        seen.append(running.get("constraints"))

    c = config(BO, description, stop={"generations": 3})
    native = run(c, None, problem=description, control=control)
    assert seen[-1] == str(m)

    def fitness(x):
        value = float(_brenvald.evaluate(description, x[None, :])[0][0])
        return value, _brenvald.constraints(description, x)

    twin = run(c, fitness, constraints=m)
    assert summary(native) == summary(twin)
