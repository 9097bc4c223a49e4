"""The method of moving asymptotes run from `run`: constrained problems with
a Jacobian reaching their known optimum, the worked first trial, the
builder's and the fitness function's texts, the read-only control, seeded
repeats, a continuation of MMA stages and resumed runs."""
import json
import struct

import numpy as np
import pytest

import brenvald as bv
from brenvald import _brenvald

run = _brenvald.run

C = np.array([61.0, 37.0, 19.0, 7.0, 1.0])


def config(algorithm, bounds=None, objectives=("minimize",), stop=None):
    return json.dumps({"genome": {"type": "real", "bounds": bounds or [[1, 10]] * 5},
                       "algorithm": algorithm, "objectives": list(objectives),
                       "stop": stop or {"generations": 500}})


def cantilever(x):
    """Svanberg's cantilever: weight subject to one compliance constraint."""
    return (0.0624 * float(x.sum()), np.full(5, 0.0624), np.array([np.sum(C / x**3) - 1.0]),
            (-3 * C / x**4).reshape(1, 5))


def quadratic(x):
    """(x0 - 1)^2 + (x1 - 2)^2 with x0 + x1 <= 1 and x0 - x1 <= -0.5: optimum (0, 1)."""
    f = (x[0] - 1) ** 2 + (x[1] - 2) ** 2
    g = np.array([2 * (x[0] - 1), 2 * (x[1] - 2)])
    c = np.array([x[0] + x[1] - 1, x[0] - x[1] + 0.5])
    return f, g, c, np.array([[1.0, 1.0], [1.0, -1.0]])


START = [5.0] * 5


def summary(r):
    return (r["best_genome"].tolist(), r["best_fitness"], r["violation"], r["generations"],
            r["evaluations"], r["stop_reason"])


@pytest.mark.parametrize("method, most", [("mma", 34), ("gcmma", 53)])
def test_cantilever_reaches_the_known_optimum(method, most):
    calls = []

    def fitness(x):
        calls.append(1)
        return cantilever(x)

    r = run(config({"type": "mma", "method": method, "initial_genome": START}), fitness,
            combined_gradient=True, constraints=1)
    assert r["stop_reason"] == "converged"
    assert abs(r["best_fitness"] - 1.339956) <= 1e-5
    assert r["violation"] == 0.0
    assert len(calls) == r["evaluations"] <= most
    assert r["best_genome"] == pytest.approx([6.016, 5.309, 4.494, 3.501, 2.153], abs=1e-3)


@pytest.mark.parametrize("method", ["mma", "gcmma"])
def test_quadratic_with_linear_constraints(method):
    r = run(config({"type": "mma", "method": method, "seed": 4}, bounds=[[-3, 3]] * 2),
            quadratic, combined_gradient=True, constraints=2)
    assert r["stop_reason"] == "converged"
    assert r["best_genome"] == pytest.approx([0.0, 1.0], abs=1e-6)
    assert r["best_fitness"] == pytest.approx(2.0, abs=1e-6)
    assert r["violation"] == 0.0


def test_maximizing_a_bounded_linear_function():
    r = run(config({"type": "mma", "initial_genome": [0.5, 0.5]}, bounds=[[0, 1], [0, 2]],
                   objectives=["maximize"]),
            lambda x: (float(x[0] + x[1]), np.ones(2)), combined_gradient=True)
    assert r["best_genome"].tolist() == [1.0, 2.0]
    assert r["stop_reason"] == "converged"


def test_first_trial_without_constraints():
    seen = []

    def fitness(x):
        seen.append(x.tolist())
        return float(x[0]), np.ones(1)

    run(config({"type": "mma", "initial_genome": [0.5]}, bounds=[[0, 1]],
               stop={"generations": 1}), fitness, combined_gradient=True)
    assert seen[:2] == [[0.5], [0.04999999999999999]]


def test_a_separate_gradient_callable_serves_too():
    r = run(config({"type": "mma", "initial_genome": [0.5]}, bounds=[[0, 1]]),
            lambda x: float(x[0]), gradient=lambda x: np.ones(1))
    assert r["best_genome"].tolist() == [0.0]


@pytest.mark.parametrize("algorithm, text", [
    ({"asymptote_decrease": 0},
     "invalid setting `asymptote_decrease`: must be above 0 and at most 1, got 0"),
    ({"asymptote_decrease": 1.5},
     "invalid setting `asymptote_decrease`: must be above 0 and at most 1, got 1.5"),
    ({"asymptote_increase": 0.99},
     "invalid setting `asymptote_increase`: must be finite and at least 1, got 0.99"),
    ({"asymptote_initial": 0}, "invalid setting `asymptote_initial`: must be positive and "
                               "finite, got 0"),
    ({"move_limit": 0}, "invalid setting `move_limit`: must be positive and finite, got 0"),
    ({"constraint_cost": 0}, "invalid setting `constraint_cost`: must be positive and finite, "
                             "got 0"),
    ({"kkt_tolerance": -1}, "invalid setting `kkt_tolerance`: must be finite and at least 0, "
                            "got -1"),
    ({"step_tolerance": -1}, "invalid setting `step_tolerance`: must be finite and at least 0, "
                             "got -1"),
    ({"initial_genome": [1.0]}, None),
])
def test_builder_messages(algorithm, text):
    with pytest.raises(ValueError) as e:
        run(config({"type": "mma", **algorithm}), cantilever, combined_gradient=True,
            constraints=1)
    if text is None:
        assert str(e.value).startswith("invalid setting `initial_genome`: ")
    else:
        assert str(e.value) == text


def test_messages_of_the_run():
    def refused(settings, fitness, **kw):
        with pytest.raises(ValueError) as e:
            run(settings, fitness, **kw)
        return str(e.value)

    one = config({"type": "mma"}, bounds=[[0, 1]])
    assert refused(config({"type": "mma", "move_limit": 0}, bounds=[[1, 1], [2, 2]]),
                   cantilever) == \
        "invalid setting `Real.bounds`: MMA needs a gene with more than one value"
    assert refused(config({"type": "mma", "move_limit": 0}, objectives=["minimize"] * 2),
                   cantilever).startswith("this algorithm optimizes one objective, not 2")
    assert refused(one, lambda x: float(x[0])) == (
        "invalid setting `fitness`: MMA needs the gradient of the score: supply it with "
        "`Differentiable`, or with `Constrained::differentiable` for a problem with constraints")
    assert refused(one, lambda x: ((float(x[0]), 0.5), np.ones(1)), combined_gradient=True) == (
        "invalid setting `fitness`: the fitness function returns a constraint violation, but "
        "provides no constraint values: MMA needs each constraint's value and gradient, e.g. "
        "from `Constrained::differentiable`")
    assert refused(one, lambda x: (float("nan"), np.ones(1)), combined_gradient=True) == (
        "invalid setting `initial_genome`: the fitness at the initial point is Fitness(invalid): "
        "MMA needs a valid score and finite derivatives there")


# The cantilever's answer with its constraint values or Jacobian in another form: the
# module's refusal named only the array type it wanted ("'ndarray' object is not an
# instance of 'ndarray'", "'float' object is not ...").
NOT_A_VECTOR_OR_MATRIX = {
    "a Jacobian of one row flattened": (
        lambda x: (*cantilever(x)[:3], cantilever(x)[3].ravel()),
        "the jacobian is a matrix, a row of a value per gene for each constraint, got an "
        "array of shape (5,)", "J.reshape(1, -1)"),
    "a Jacobian as a flat list": (
        lambda x: (*cantilever(x)[:3], cantilever(x)[3].ravel().tolist()),
        "the jacobian is a matrix, a row of a value per gene for each constraint, got an "
        "array of shape (5,)", "J.reshape(1, -1)"),
    "one constraint value as a number": (
        lambda x: (*cantilever(x)[:2], float(cantilever(x)[2][0]), cantilever(x)[3]),
        "the constraint values are a value per constraint, as a list or a 1-D array, got "
        "float", None),
}


@pytest.mark.parametrize("case", NOT_A_VECTOR_OR_MATRIX)
def test_constraint_values_and_a_jacobian_of_another_form_are_refused_naming_it(case):
    fitness, said, noted = NOT_A_VECTOR_OR_MATRIX[case]
    with pytest.raises(TypeError) as e:
        bv.run(genome=bv.Real(bounds=[(1.0, 10.0)] * 5),
               algorithm=bv.Mma(initial_genome=START, seed=1), stop=bv.Stop(generations=5),
               fitness=fitness, combined_gradient=True, constraints=1)
    assert str(e.value) == ("with combined_gradient=True and constraints=m the fitness "
                            f"returns (value, gradient, constraint values, jacobian): {said}")
    assert noted is None or noted in e.value.__notes__[0]


def test_control_reads_and_refuses_every_set():
    seen = []

    def control(running, *rest):
        seen.append({k: running.get(k) for k in
                     ["converged", "iterations", "inner_iterations", "kkt_residual",
                      "multipliers"]})
        if len(seen) == 1:
            with pytest.raises(ValueError, match="the algorithm has no setting `kkt_residual`"):
                running.set("kkt_residual", "1")

    run(config({"type": "mma", "initial_genome": START}), cantilever, combined_gradient=True,
        constraints=1, control=control)
    assert seen[0] == {"converged": "null", "iterations": "0", "inner_iterations": "0",
                       "kkt_residual": "null", "multipliers": "[0.0]"}
    assert seen[-1]["converged"] == '"kkt"'
    assert all(s["inner_iterations"] == "0" for s in seen)
    assert float(json.loads(seen[-1]["multipliers"])[0]) > 0
    seen.clear()
    run(config({"type": "mma", "initial_genome": [0.5]}, bounds=[[0, 1]]),
        lambda x: (float(x[0]), np.ones(1)), combined_gradient=True, control=control)
    assert seen[0]["multipliers"] == "[]"


def test_a_seeded_run_repeats_and_parallel_sums_keep_the_bits():
    n = 4097
    a = 0.3 + 0.4 * (np.arange(n) % 7) / 7.0

    def wide(x):
        return (float(np.sum((x - a) ** 2)), 2 * (x - a),
                np.array([x.sum() - n / 4, float(np.sum(x * x)) / n - 1.0]),
                np.vstack([np.ones(n), 2 * x / n]))

    def once(parallel):
        c = json.dumps({"genome": {"type": "real", "bounds": [[0, 1]] * n},
                        "algorithm": {"type": "mma", "seed": 8, "parallel_sums": parallel},
                        "objectives": ["minimize"], "stop": {"generations": 6}})
        return run(c, wide, combined_gradient=True, constraints=2)

    first = once(False)
    assert summary(once(False)) == summary(first)
    assert summary(once(True)) == summary(first)


def test_a_continuation_runs_mma_stages():
    weights = []

    def fitness(x):
        w = weights[-1]
        return (w * float(x[0]), np.array([w, 0.0]), np.array([0.25 - x[0] - x[1]]),
                np.array([[-1.0, -1.0]]))

    c = json.dumps({"genome": {"type": "real", "bounds": [[0, 1]] * 2},
                    "algorithm": {"type": "continuation", "stages": 3, "keep": "point",
                                  "algorithm": {"type": "mma", "initial_genome": [0.5, 0.5]}},
                    "objectives": ["minimize"], "stop": {"generations": 500}})
    stages = []
    r = run(c, fitness, combined_gradient=True, constraints=1,
            on_stage=lambda i: weights.append([1.0, -1.0, 2.0][i]),
            on_stage_finished=lambda s, p: stages.append(p.tolist()))
    assert [s["end"] for s in r["stages"]] == ["finished"] * 3
    assert weights == [1.0, -1.0, 2.0]
    assert stages[0][0] == pytest.approx(0.0, abs=1e-8)
    assert stages[1][0] == pytest.approx(1.0, abs=1e-8)
    assert stages[2][0] == pytest.approx(0.0, abs=1e-8)
    assert r["stop_reason"] == "converged"


@pytest.mark.parametrize("method", ["mma", "gcmma"])
def test_a_resumed_run_equals_the_unbroken_one(tmp_path, method):
    algorithm = {"type": "mma", "method": method, "initial_genome": START}
    log = []

    def recorded(into):
        def fitness(x):
            into.append(x.tolist())
            return cantilever(x)
        return fitness

    total = 30
    unbroken = run(config(algorithm, stop={"generations": total}), recorded(log),
                   combined_gradient=True, constraints=1)
    for split in [0, 1, 5, 12]:
        path = tmp_path / f"at{split}.ckpt"
        first = []
        run(config(algorithm, stop={"generations": split}), recorded(first), checkpoint=path,
            checkpoint_every=1, combined_gradient=True, constraints=1)
        image = path.read_bytes()
        tag = b"_brenvald::checkpoint::Saved<'_, brenvald::algorithm::mma::Mma>"
        assert struct.unpack_from("<H", image, 15)[0] == len(tag)
        assert image[17:17 + len(tag)] == tag
        rest = []
        resumed = run(config(algorithm, stop={"generations": total}), recorded(rest),
                      resume=path, combined_gradient=True, constraints=1)
        assert summary(resumed) == summary(unbroken), split
        assert first + rest == log, split


def test_a_resumed_continuation_equals_the_unbroken_one(tmp_path):
    shift = []

    def fitness(x):
        s = len(shift)
        return (float(np.sum((x - s) ** 2)), 2 * (x - s), np.array([x[0] - 1.5]),
                np.array([[1.0, 0.0]]))

    def c(g):
        return json.dumps({"genome": {"type": "real", "bounds": [[-3, 3]] * 2},
                           "algorithm": {"type": "continuation", "stages": 3, "generations": 5,
                                         "algorithm": {"type": "mma", "seed": 1}},
                           "objectives": ["minimize"], "stop": {"generations": g}})

    unbroken = run(c(15), fitness, combined_gradient=True, constraints=1, on_stage=shift.append)
    for split in [3, 7]:
        shift.clear()
        path = tmp_path / f"at{split}.ckpt"
        run(c(split), fitness, combined_gradient=True, constraints=1, on_stage=shift.append,
            checkpoint=path, checkpoint_every=1)
        image = path.read_bytes()
        assert b"Continuation<brenvald::algorithm::mma::Mma>" in image[:200]
        saved_stage = shift[-1]
        shift.clear()
        shift.extend(range(saved_stage))
        resumed = run(c(15), fitness, combined_gradient=True, constraints=1,
                      on_stage=shift.append, resume=path)
        assert resumed["stages"] == unbroken["stages"], split
        assert resumed["best_genome"].tolist() == unbroken["best_genome"].tolist(), split
