"""First-order descent and Nelder-Mead run from `run`: the worked examples,
the gradient modes, built-in problems, the builders' texts, the live
control, seeded repeats and resumed runs."""
import json
import struct

import numpy as np
import pytest

from brenvald import _brenvald

from support import outcome, rosenbrock, sphere

run = _brenvald.run


def config(algorithm, bounds=None, objectives=("minimize",), stop=None):
    return json.dumps({"genome": {"type": "real", "bounds": bounds or [[-5, 5]] * 4},
                       "algorithm": algorithm, "objectives": list(objectives),
                       "stop": stop or {"generations": 1000}})


def square(x):
    return float(x[0] * x[0])


QUADRATIC = {"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.25},
             "gradients": "supplied", "initial_genome": [1.0]}


def summary(r):
    return (r["best_genome"].tolist(), r["best_fitness"], r["generations"], r["evaluations"],
            r["stop_reason"])


@pytest.mark.parametrize("mode", ["gradient", "combined", "batch"])
def test_quadratic_worked_example(mode):
    seen = []

    def control(running, *rest):
        seen.append(running.get("converged"))

    c = config(QUADRATIC, bounds=[[-2, 2]])
    if mode == "gradient":
        r = run(c, square, gradient=lambda x: 2 * x, control=control)
    elif mode == "combined":
        r = run(c, lambda x: (square(x), 2 * x), combined_gradient=True, control=control)
    else:
        r = run(c, lambda xs: (xs[:, 0] ** 2, 2 * xs), batch=True, combined_gradient=True,
                control=control)
    assert r["generations"] == 21
    assert r["evaluations"] == 22
    assert r["best_genome"].tolist() == [4.76837158203125e-07]
    assert r["best_fitness"] == 2.2737367544323206e-13
    assert r["stop_reason"] == "converged"
    assert seen[0] == "null" and seen[-1] == '"gradient"'


def test_forward_points_of_the_worked_example():
    log = []

    def fitness(x):
        log.append(x.tolist())
        return sphere(x)

    run(config({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.1},
                "gradients": "forward", "initial_genome": [0.0, 1000.0]},
               bounds=[[-1e4, 1e4]] * 2, stop={"generations": 0}), fitness)
    assert log == [[0.0, 1000.0], [1.4901161193847656e-08, 1000.0], [0.0, 1000.0000149011612]]
    log.clear()
    run(config({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.1},
                "gradients": "forward"}, bounds=[[-1, 1], [2, 2], [-1, 1]],
               stop={"generations": 2}), fitness)
    assert len(log) == 9


def test_central_gradient_at_the_upper_bound():
    got = []

    def control(running, *rest):
        if not got:
            got.append(json.loads(running.get("gradient")))

    run(config({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.1},
                "gradients": "central", "initial_genome": [1.0]}, bounds=[[0, 1]],
               stop={"generations": 1}), square, control=control)
    assert got[0][0] == pytest.approx(2.0, abs=1e-9)


@pytest.mark.parametrize("width", [1e-200, 1e-160])
@pytest.mark.parametrize("method", ["first_order", "lbfgsb"])
def test_central_differences_on_a_gene_narrower_than_the_normal_products(method, width):
    # Flat in the narrow gene: its slope is 0 there, not NaN (a refused start) or noise.
    step = {"step": {"type": "gradient", "learning_rate": 0.25}} if method == "first_order" \
        else {}
    r = run(config({"type": method, "gradients": "central", "initial_genome": [0.5, 0.0],
                    **step}, bounds=[[-1, 1], [0, width]], stop={"generations": 50}),
            lambda x: float((x[0] - 0.25) ** 2))
    assert r["best_fitness"] < 1e-6 and r["best_genome"][1] == 0.0


@pytest.mark.parametrize("start", [0.5, 1.0])
@pytest.mark.parametrize("method", ["first_order", "lbfgsb"])
def test_central_differences_of_scores_near_the_largest_doubles(method, start):
    # Scores of about 1e307: the formula's terms f / d overflowed to a NaN slope (a refused
    # start) where the slope is finite; at the bound the differences are one-sided.
    step = {"step": {"type": "gradient", "learning_rate": 0.25e-307}} \
        if method == "first_order" else {}
    r = run(config({"type": method, "gradients": "central", "initial_genome": [start], **step},
                   bounds=[[-1, 1]], stop={"generations": 200}),
            lambda x: 1e307 * float((x[0] - 0.25) ** 2) - 1e307)
    assert abs(r["best_genome"][0] - 0.25) < 1e-3


@pytest.mark.parametrize("step", [{"type": "adam", "learning_rate": 0.05},
                                  {"type": "adamw", "learning_rate": 0.05, "weight_decay": 0.0}])
@pytest.mark.parametrize("scale", [1e160, 1e300])
def test_adam_on_gradients_whose_squares_overflow(step, scale):
    # The second moment of a gradient beyond about 1e154 overflowed to inf, which held
    # the genes still and ended the run as converged at its start.
    r = run(config({"type": "first_order", "step": step, "initial_genome": [0.9, -0.9, 0.9]},
                   bounds=[[-1, 1]] * 3, stop={"generations": 300}),
            lambda x: scale * float(np.sum((x - 0.25) ** 2)))
    assert r["stop_reason"] == "generations"
    assert np.all(np.abs(r["best_genome"] - 0.25) < 1e-2), r["best_genome"]


@pytest.mark.parametrize("step", [
    {"type": "gradient", "learning_rate": 0.1},
    {"type": "momentum", "learning_rate": 0.05, "momentum": 0.5},
    {"type": "nesterov", "learning_rate": 0.05, "momentum": 0.5},
    {"type": "adam", "learning_rate": 0.05},
    {"type": "adamw", "learning_rate": 0.05, "weight_decay": 0.001},
])
def test_a_built_in_problem_runs_and_repeats(step):
    c = config({"type": "first_order", "step": step, "seed": 4}, stop={"generations": 200})
    problem = json.dumps({"type": "sphere", "dimensions": 4})
    native = run(c, None, problem=problem)
    assert native["best_fitness"] < 1.0
    assert summary(run(c, None, problem=problem, parallel=True)) == summary(native)
    # The problem supplies its gradient, which "auto" takes.
    python = run(c, sphere, gradient=lambda x: 2.0 * x)
    assert summary(python) == summary(native)
    assert summary(run(c, sphere, gradient=lambda x: 2.0 * x, parallel=True)) == summary(python)


@pytest.mark.parametrize("algorithm, text", [
    ({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.1},
      "difference_step": 1e-6},
     'difference_step needs gradients="forward" or "central"'),
    ({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.1},
      "gradients": "supplied", "difference_step": 1e-6},
     'difference_step needs gradients="forward" or "central"'),
    ({"type": "first_order", "step": {"type": "momentum", "learning_rate": 0.1, "momentum": 1}},
     "invalid setting `step`: momentum must be in 0..1, got 1"),
    ({"type": "first_order", "step": {"type": "adam", "beta1": 1}},
     "invalid setting `step`: beta1 must be in 0..1, got 1"),
    ({"type": "first_order", "step": {"type": "adam", "epsilon": 0}},
     "invalid setting `step`: epsilon must be greater than 0 and finite, got 0"),
    ({"type": "first_order", "step": {"type": "adamw", "weight_decay": -1}},
     "invalid setting `step`: the weight decay must be 0 or more and finite, got -1"),
    ({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0}},
     "invalid setting `step`: the learning rate must be greater than 0 and finite, got 0"),
    ({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.1},
      "gradients": "forward", "difference_step": 0},
     "invalid setting `gradients`: a finite-difference step must be finite and above 0, got 0"),
    ({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.1}, "restarts": 0},
     "invalid setting `restarts`: times must be at least 1 (`Restarts::Never` for none)"),
    ({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.1},
      "gradient_tolerance": -1},
     "invalid setting `gradient_tolerance`: must be 0 or more and finite, got -1"),
    ({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.1},
      "step_tolerance": -1},
     "invalid setting `step_tolerance`: must be 0 or more and finite, got -1"),
    ({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.1},
      "initial_genome": [1.0]},
     "invalid setting `initial_genome`: expected 4 genes, got 1"),
    ({"type": "nelder_mead", "coefficients": {"reflection": 1, "expansion": 1,
                                              "contraction": 0.5, "shrink": 0.5}},
     "invalid setting `coefficients`: need reflection > 0, finite expansion > 1 and > "
     "reflection, and contraction and shrink between 0 and 1 (exclusive); got 1, 1, 0.5 and 0.5"),
    ({"type": "nelder_mead", "initial_step": 1.5},
     "invalid setting `initial_step`: must be greater than 0 and at most 1, got 1.5"),
    ({"type": "nelder_mead", "initial_step_absolute": -1},
     "invalid setting `initial_step_absolute`: must be positive and finite, got -1"),
    ({"type": "nelder_mead", "tolerance": 1},
     "invalid setting `tolerance`: must be greater than 0 and smaller than 1, got 1"),
    ({"type": "nelder_mead", "restarts": 0},
     "invalid setting `restarts`: times must be at least 1 (`Restarts::Never` for none)"),
    ({"type": "nelder_mead", "initial_genome": [100.0, 0.0, 0.0, 0.0]},
     "invalid setting `initial_genome`: gene 0 is 100, outside -5.0..=5.0"),
])
def test_builder_messages(algorithm, text):
    with pytest.raises(ValueError) as e:
        run(config(algorithm), sphere)
    assert str(e.value) == text


def test_bounds_messages():
    with pytest.raises(ValueError) as e:
        run(config({"type": "nelder_mead"}, bounds=[[1, 1], [2, 2]]), sphere)
    assert str(e.value) == ("invalid setting `Real.bounds`: Nelder-Mead needs a gene with more "
                            "than one value")
    with pytest.raises(ValueError) as e:
        run(config({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.1},
                    "gradients": "central"}, bounds=[[-1, 1]] * 12000), sphere)
    assert str(e.value) == (
        "invalid setting `gradients`: finite differences in 12000 genes would ask 24001 genomes "
        "of 12000 genes each round, 288012000 values, above the 268435456 allowed: supply the "
        "gradient (`Differentiable`, or `FitnessFunction::provides` and `evaluate_with`)")
    for name in ["nelder_mead", "first_order"]:
        record = {"type": name}
        if name == "first_order":
            record["step"] = {"type": "gradient", "learning_rate": 0.1}
        with pytest.raises(ValueError) as e:
            run(config(record, objectives=["minimize", "minimize"]), sphere)
        assert str(e.value) == ("this algorithm optimizes one objective, not 2; use Nsga2, Nsga3, "
                                "Spea2, Moead or SmsEmoa for several")


def test_supplied_without_a_gradient_fails_the_run():
    with pytest.raises(ValueError) as e:
        run(config({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.1},
                    "gradients": "supplied"}), sphere)
    assert str(e.value).startswith("invalid setting `gradients`: `Gradients::Supplied`, but the "
                                   "fitness function provides no gradient")


def first_call(algorithm, body, fitness=sphere, **kw):
    seen = []

    def control(running, *rest):
        if not seen:
            seen.append(body(running))

    run(config(algorithm, stop={"generations": 3}), fitness, control=control, **kw)
    return seen[0]


ADAM = {"type": "first_order", "step": {"type": "adam", "learning_rate": 0.01}, "seed": 1}


def test_first_order_control():
    def body(r):
        return [r.get("multiplier"), outcome(lambda: r.set("multiplier", "2")), r.get("multiplier"),
                outcome(lambda: r.set("multiplier", "0")), outcome(lambda: r.set("multiplier", "-2.5")),
                r.get("learning_rate"), outcome(lambda: r.set("learning_rate", "0")),
                outcome(lambda: r.set("learning_rate", '"x"'))[0],
                outcome(lambda: r.set("steps", "x")), outcome(lambda: r.set("gradient_norm", "1")),
                r.get("gradients"), r.get("steps"), r.get("iterations"), r.get("restart_count"),
                r.get("converged"), outcome(lambda: r.get("step"))]

    got = first_call(ADAM, body)
    assert got == [
        "1.0", None, "2.0",
        (ValueError, "invalid setting `multiplier`: must be greater than 0 and finite, got 0"),
        (ValueError, "invalid setting `multiplier`: must be greater than 0 and finite, got -2.5"),
        "0.01",
        (ValueError, "invalid setting `step`: the learning rate must be greater than 0 and "
                     "finite, got 0"),
        ValueError,
        (ValueError, "the algorithm has no setting `steps` to control"),
        (ValueError, "the algorithm has no setting `gradient_norm` to control"),
        '"forward"', "0", "0", "0", "null",
        (ValueError, "the algorithm has no setting `step` to control"),
    ]


def test_gradient_norm_is_null_before_a_usable_point():
    got = first_call({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.1},
                      "gradients": "supplied"},
                     lambda r: (r.get("gradient_norm"), r.get("gradient"), r.get("converged")),
                     fitness=lambda x: None, gradient=lambda x: np.zeros(4))
    assert got == ("null", "[0.0,0.0,0.0,0.0]", '"invalid"')


def test_nelder_mead_control_and_counts():
    log = []

    def fitness(x):
        log.append(x.tolist())
        return sphere(x)

    got = first_call({"type": "nelder_mead", "initial_genome": [0.5, 0.5, 0.5, 0.5], "seed": 1},
                     lambda r: (r.get("size"), r.get("converged"), r.get("iterations"),
                                r.get("restart_count"), outcome(lambda: r.set("size", "0.5")),
                                outcome(lambda: r.set("tolerance", "0.1"))),
                     fitness=fitness)
    assert got == ("1.0", "false", "0", "0",
                   (ValueError, "the algorithm has no setting `size` to control"),
                   (ValueError, "the algorithm has no setting `tolerance` to control"))
    assert log[:2] == [[0.5] * 4, [1.5, 0.5, 0.5, 0.5]]


def test_nelder_mead_speculative_asks_four():
    counts = []

    def control(running, generation, evaluations, *rest):
        counts.append(evaluations)

    run(config({"type": "nelder_mead", "speculative": True, "seed": 2}, stop={"generations": 6}),
        sphere, control=control)
    # n + 1 first, then four per reflection and n = 4 per shrink.
    assert counts[0] == 5
    assert np.diff(counts).tolist() == [4] * (len(counts) - 1)


def test_nelder_mead_restarts_then_converges():
    seen = []

    def control(running, *rest):
        seen.append(running.get("restart_count"))

    r = run(config({"type": "nelder_mead", "restarts": 1, "tolerance": 1e-4, "seed": 3},
                   bounds=[[-5, 5]] * 2, stop={"generations": 100000}), sphere, control=control)
    assert r["stop_reason"] == "converged"
    assert seen[-1] == "1"


# A simplex as small as its genes' doubles allow, above its tolerance: genes near 1e6
# (a step of 0.1 of a range of 1 spans 1.2e-9 of them in one unit of their last place,
# above the default tolerance, 1e-9), or a tolerance below 2^-52. Each shrink then left
# every vertex where it was, and the run went on to its stop, 20,000 generations here.
SHRUNK_TO_THE_DOUBLES = {
    "genes near 1e6": ({}, 1e6, 1),
    "genes near 1e9": ({}, 1e9, 2),
    "a tolerance of 1e-17": ({"tolerance": 1e-17}, 0.0, 1),
    "a tolerance of 1e-17, restarts": ({"tolerance": 1e-17, "restarts": 1}, 0.0, 1),
    "speculative": ({"speculative": True}, 1e6, 1),
}


@pytest.mark.parametrize("case", SHRUNK_TO_THE_DOUBLES)
def test_nelder_mead_converges_where_a_shrink_moves_no_vertex(case):
    extra, low, width = SHRUNK_TO_THE_DOUBLES[case]
    middle = low + width / 2
    r = run(config({"type": "nelder_mead", "seed": 1, **extra},
                   bounds=[[low, low + width]] * 3, stop={"generations": 20000}),
            lambda x: float(np.sum((x - middle) ** 2)))
    assert r["stop_reason"] == "converged" and r["generations"] < 2000
    assert np.allclose(r["best_genome"], middle, rtol=0, atol=1e-6 * max(1.0, middle))


@pytest.mark.parametrize("algorithm", [
    {"type": "nelder_mead", "seed": 5, "restarts": 2, "tolerance": 1e-3},
    {"type": "nelder_mead", "seed": 5, "speculative": True},
    {"type": "first_order", "step": {"type": "nesterov", "learning_rate": 0.001, "momentum": 0.8},
     "seed": 5, "gradients": "central"},
    {"type": "first_order", "step": {"type": "adam", "learning_rate": 0.05}, "seed": 5,
     "restarts": 3, "gradient_tolerance": 1e-2},
])
def test_a_resumed_run_equals_the_unbroken_one(tmp_path, algorithm):
    total = 40
    log = []

    def recorded(into):
        def fitness(x):
            into.append(x.tolist())
            return rosenbrock(x)
        return fitness

    unbroken = run(config(algorithm, stop={"generations": total}), recorded(log))
    for split in [0, 1, 7, 25]:
        path = tmp_path / f"at{split}.ckpt"
        first = []
        run(config(algorithm, stop={"generations": split}), recorded(first), checkpoint=path,
            checkpoint_every=1)
        rest = []
        resumed = run(config(algorithm, stop={"generations": total}), recorded(rest), resume=path)
        assert summary(resumed) == summary(unbroken), split
        assert first + rest == log, split


def test_a_seeded_run_repeats_with_a_supplied_gradient():
    c = config({"type": "first_order", "step": {"type": "momentum", "learning_rate": 0.001,
                                                "momentum": 0.9}, "gradients": "supplied",
                "seed": 9}, stop={"generations": 300})

    def grad(x):
        g = np.zeros_like(x)
        g[:-1] = -400 * x[:-1] * (x[1:] - x[:-1] ** 2) - 2 * (1 - x[:-1])
        g[1:] += 200 * (x[1:] - x[:-1] ** 2)
        return g

    a = run(c, rosenbrock, gradient=grad)
    assert summary(run(c, rosenbrock, gradient=grad)) == summary(a)
    assert a["best_fitness"] < rosenbrock(np.full(4, -5.0))


def test_nelder_mead_on_a_built_in_problem_matches_the_python_function():
    c = config({"type": "nelder_mead", "seed": 6, "speculative": True}, stop={"generations": 300})
    problem = json.dumps({"type": "sphere", "dimensions": 4})
    native = run(c, None, problem=problem)
    assert native["best_fitness"] < 1e-6
    assert summary(run(c, None, problem=problem, parallel=True)) == summary(native)
    python = run(c, sphere)
    assert python["generations"] == native["generations"]
    assert python["best_genome"] == pytest.approx(native["best_genome"], rel=1e-9, abs=1e-12)


TAGS = {
    "nelder_mead": b"_brenvald::checkpoint::Saved<'_, brenvald::algorithm::nelder_mead::NelderMead>",
    "first_order": b"_brenvald::checkpoint::Saved<'_, brenvald::algorithm::first_order::FirstOrder>",
}


@pytest.mark.parametrize("algorithm", [
    {"type": "nelder_mead", "seed": 1},
    {"type": "first_order", "step": {"type": "adam"}, "seed": 1},
])
def test_the_checkpoint_holds_the_tag(tmp_path, algorithm):
    path = tmp_path / "run.ckpt"
    run(config(algorithm, stop={"generations": 3}), sphere, checkpoint=path, checkpoint_every=2)
    image = path.read_bytes()
    tag = TAGS[algorithm["type"]]
    assert struct.unpack_from("<H", image, 15)[0] == len(tag)
    assert image[17:17 + len(tag)] == tag


def test_maximizing_climbs_the_gradient():
    r = run(config({"type": "first_order", "step": {"type": "momentum", "learning_rate": 0.1,
                                                   "momentum": 0.5},
                    "gradients": "supplied", "initial_genome": [0.0]}, bounds=[[-5, 5]],
                   objectives=["maximize"]),
            lambda x: float(-(x[0] - 1.0) ** 2), gradient=lambda x: -2.0 * (x - 1.0))
    assert r["stop_reason"] == "converged"
    assert r["best_genome"][0] == pytest.approx(1.0, abs=1e-6)
