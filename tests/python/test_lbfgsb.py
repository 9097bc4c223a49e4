"""L-BFGS-B from `run`: supplied and estimated gradients, built-in problems,
the builder's texts, the live control, the continuation and resumed runs."""
import json

import numpy as np
import pytest

import brenvald as bv
from brenvald import _brenvald

from methods_table import RECORDS, by
from support import rosenbrock

run = _brenvald.run


def config(algorithm, bounds=None, objectives=("minimize",), stop=None):
    return json.dumps({"genome": {"type": "real", "bounds": bounds or [[-5, 5]] * 4},
                       "algorithm": algorithm, "objectives": list(objectives),
                       "stop": stop or {"generations": 1000}})


def rosenbrock_gradient(x):
    g = np.zeros_like(x)
    g[:-1] = -400.0 * x[:-1] * (x[1:] - x[:-1] ** 2) - 2.0 * (1.0 - x[:-1])
    g[1:] += 200.0 * (x[1:] - x[:-1] ** 2)
    return g


START = [-1.2, 1.0, -1.2, 1.0]


@pytest.mark.parametrize("gradients", ["supplied", "forward", "central"])
def test_rosenbrock_is_solved(gradients):
    algorithm = {"type": "lbfgsb", "gradients": gradients, "initial_genome": START, "seed": 1}
    extra = {"gradient": rosenbrock_gradient} if gradients == "supplied" else {}
    r = run(config(algorithm), rosenbrock, **extra)
    assert r["stop_reason"] == "converged"
    assert r["best_fitness"] < 1e-8
    assert np.allclose(r["best_genome"], 1.0, atol=1e-3)


def test_combined_and_batch_gradients_give_the_same_run():
    algorithm = {"type": "lbfgsb", "gradients": "supplied", "initial_genome": START}
    a = run(config(algorithm), rosenbrock, gradient=rosenbrock_gradient)
    b = run(config(algorithm), lambda x: (rosenbrock(x), rosenbrock_gradient(x)),
            combined_gradient=True)
    c = run(config(algorithm),
            lambda xs: (np.array([rosenbrock(x) for x in xs]),
                        np.array([rosenbrock_gradient(x) for x in xs])),
            batch=True, combined_gradient=True)
    for other in (b, c):
        assert other["best_genome"].tolist() == a["best_genome"].tolist()
        assert other["evaluations"] == a["evaluations"]


def test_bounded_minimum_and_maximising():
    # The minimum of (x - 3)² on [-1, 1] is on the bound.
    r = run(config({"type": "lbfgsb", "initial_genome": [0.0]}, bounds=[[-1, 1]]),
            lambda x: float((x[0] - 3.0) ** 2))
    assert r["best_genome"].tolist() == [1.0]
    m = run(config({"type": "lbfgsb", "gradients": "supplied", "initial_genome": [0.0, 0.0]},
                   bounds=[[-2, 2]] * 2, objectives=["maximize"]),
            lambda x: float(-(x[0] - 0.5) ** 2 - (x[1] + 0.25) ** 2),
            gradient=lambda x: np.array([-2 * (x[0] - 0.5), -2 * (x[1] + 0.25)]))
    assert m["best_genome"] == pytest.approx([0.5, -0.25], abs=1e-7)


def test_builtin_problem():
    r = run(config({"type": "lbfgsb", "seed": 3, "restarts": 3}, bounds=[[-5.12, 5.12]] * 3),
            None, problem=json.dumps({"type": "sphere", "dimensions": 3}))
    assert r["best_fitness"] < 1e-10


@pytest.mark.parametrize("algorithm, text", [
    ({"type": "lbfgsb", "memory": 0}, "must be at least 1 correction pair, got 0"),
    ({"type": "lbfgsb", "memory": 10 ** 9}, "must keep the buffers within 2 GiB"),
    ({"type": "lbfgsb", "gradient_tolerance": -1.0}, "must be finite and at least 0, got -1"),
    ({"type": "lbfgsb", "max_line_search": 0}, "must be at least 1 trial, got 0"),
    ({"type": "lbfgsb", "restarts": 0}, "times must be at least 1"),
    ({"type": "lbfgsb", "difference_step": 1e-6}, "difference_step needs gradients"),
    ({"type": "lbfgsb", "gradients": "forward", "difference_step": 0.0},
     "a finite-difference step must be finite and above 0, got 0"),
])
def test_builder_messages(algorithm, text):
    with pytest.raises(ValueError) as e:
        run(config(algorithm), rosenbrock)
    assert text in str(e.value)


@pytest.mark.parametrize("tolerance, shown", [
    (-1.0, "-1"), (-0.25, "-0.25"), (-1e20, "-100000000000000000000")])
def test_a_lone_value_is_shown_in_the_plain_form(tolerance, shown):
    with pytest.raises(ValueError) as e:
        run(config({"type": "lbfgsb", "function_tolerance": tolerance}), rosenbrock)
    assert str(e.value) == (
        f"invalid setting `function_tolerance`: must be finite and at least 0, got {shown}")


# A slope of -1 in every gene, far from the upper bounds: the projected gradient is 1.
DOWNHILL = {
    # A start at 1e20, where x - g rounds to x: its first point said "converged".
    "start at 1e20": ([1e20] * 3, "supplied"),
    # Steps that grow to 1e31 by differences: "converged" there after 42 generations.
    "steps to 1e31": ([1.0] * 3, "forward"),
}


@pytest.mark.parametrize("case", DOWNHILL)
def test_a_gradient_lost_in_the_rounding_of_a_large_gene_is_not_converged(case):
    start, gradients = DOWNHILL[case]
    ends = {}

    def control(running, *rest):
        ends.update(why=running.converged, size=running.projected_gradient)

    extra = {"gradient": lambda x: -np.ones(3)} if gradients == "supplied" else {}
    # Where the line search can't step past such a point, it gives up, and says so.
    with pytest.warns(RuntimeWarning, match="the projected gradient is 1, above "):
        r = bv.run(genome=bv.Real(bounds=[(-1e150, 1e150)] * 3),
                   algorithm=bv.Lbfgsb(gradients=gradients, initial_genome=start, seed=1),
                   stop=bv.Stop(generations=100), fitness=lambda x: -float(x.sum()),
                   control=control, **extra)
    assert ends == {"why": "line_search", "size": pytest.approx(1.0)}
    assert r.stop_reason == "converged" and r.best_fitness <= -3 * start[0]


def test_every_gene_fixed_is_refused():
    with pytest.raises(ValueError, match="L-BFGS-B needs a gene with more than one value"):
        run(config({"type": "lbfgsb"}, bounds=[[1, 1]]), rosenbrock)


def test_supplied_gradient_without_one_is_refused():
    with pytest.raises(ValueError, match="gradient"):
        run(config({"type": "lbfgsb", "gradients": "supplied"}), rosenbrock)


def test_control_reads_and_changes_the_memory():
    seen = {}

    def control(running, *rest):
        g = running.generation if hasattr(running, "generation") else None
        pairs = int(running.get("pairs"))
        seen.setdefault("pairs", []).append(pairs)
        seen["memory_before"] = int(running.get("memory"))
        if pairs >= 4 and "set" not in seen:
            running.set("memory", "3")
            seen["set"] = int(running.get("pairs"))
            seen["resets"] = running.get("memory_resets")
        for name in ("converged", "gradients", "iterations", "skipped_pairs", "restart_count",
                     "gradient_evaluations", "stencil_evaluations", "projected_gradient"):
            running.get(name)

    r = run(config({"type": "lbfgsb", "initial_genome": START, "memory": 6}), rosenbrock,
            gradient=rosenbrock_gradient, control=control)
    assert seen["set"] == 3
    assert seen["memory_before"] == 3
    assert max(seen["pairs"]) <= 6
    assert r["stop_reason"] == "converged"

    errors = []

    def bad(running, *rest):
        for text in ("0", "2.5", "-1"):
            try:
                running.set("memory", text)
            except ValueError as e:
                errors.append(str(e))
        try:
            running.get("line_search")
        except Exception as e:
            errors.append(type(e).__name__)

    run(config({"type": "lbfgsb", "initial_genome": START}, stop={"generations": 1}), rosenbrock,
        gradient=rosenbrock_gradient, control=bad)
    assert errors[0] == "invalid setting `memory`: must be at least 1 correction pair, got 0"
    assert all(e.startswith("invalid setting `memory`: ") for e in errors[1:3])
    assert errors[3] == "ValueError"


@pytest.mark.parametrize("gradients", ["supplied", "central"])
def test_a_resumed_run_equals_the_unbroken_one(tmp_path, gradients):
    algorithm = {"type": "lbfgsb", "gradients": gradients, "seed": 5, "restarts": 2}
    extra = {"gradient": rosenbrock_gradient} if gradients == "supplied" else {}
    total = 60
    log = []

    def recorded(into):
        def fitness(x):
            into.append(x.tolist())
            return rosenbrock(x)
        return fitness

    unbroken = run(config(algorithm, stop={"generations": total}), recorded(log), **extra)
    for split in [0, 1, 9, 33]:
        path = tmp_path / f"at{split}.ckpt"
        first = []
        run(config(algorithm, stop={"generations": split}), recorded(first), checkpoint=path,
            checkpoint_every=1, **extra)
        rest = []
        resumed = run(config(algorithm, stop={"generations": total}), recorded(rest),
                      resume=path, **extra)
        assert resumed["best_genome"].tolist() == unbroken["best_genome"].tolist(), split
        assert resumed["evaluations"] == unbroken["evaluations"], split
        assert first + rest == log, split


def test_continuation_runs_lbfgsb_stages():
    stages = []
    weight = [1.0]

    def fitness(x):
        return rosenbrock(x) + weight[0] * float(np.sum(x * x))

    def on_stage(index, *running):
        weight[0] = [1.0, 0.1, 0.0][index]

    def finished(record, *running):
        stages.append(record)

    r = run(config({"type": "continuation", "stages": 3,
                    "algorithm": {"type": "lbfgsb", "initial_genome": START}}),
            fitness, on_stage=on_stage, on_stage_finished=finished)
    assert len(stages) == 3
    assert r["best_fitness"] < 1e-6
    assert len(r["stages"]) == 3


def test_typed_control_handle():
    import brenvald as bv
    seen = []

    def control(running, *rest):
        seen.append((type(running).__name__, running.memory, running.pairs))
        if running.pairs >= 2:
            running.memory = 2

    bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 4),
           algorithm=bv.Lbfgsb(initial_genome=START, gradients="supplied"),
           stop=bv.Stop(generations=30), fitness=rosenbrock, gradient=rosenbrock_gradient,
           control=control)
    assert seen[0][0] == "RunningLbfgsb"
    assert seen[-1][1] == 2


@pytest.mark.parametrize("algorithm, genes", [
    (lambda bv: bv.Lbfgsb(gradients="supplied"), 2),
    (lambda bv: bv.FirstOrder(gradients="supplied"), 2),
    (lambda bv: bv.FirstOrder(), 20_000)], ids=["lbfgsb supplied", "supplied", "auto"])
def test_a_gradient_method_without_its_gradient_is_told_the_package_s_words(algorithm, genes):
    # The module's refusal names its own types; a note says what gives a gradient here.
    import brenvald as bv
    with pytest.raises(ValueError) as e:
        bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * genes), algorithm=algorithm(bv),
               fitness=lambda x: float(x @ x), stop=bv.Stop(generations=2))
    assert str(e.value).startswith("invalid setting `gradients`: ")
    assert e.value.__notes__ == [
        "from Python, a gradient is run's gradient= (a function of the genome giving its "
        "gradient) or combined_gradient=True (a fitness returning (value, gradient)); "
        "differences are the method's gradients=\"forward\" or \"central\""]


# ---- constraints: honoured, or refused before an answer is reported ---------------------

def at_least_half(x):
    return float(np.sum(x * x)), max(0.0, 0.5 - float(x[0]))


def at_least_half_mma(x):
    return (float(np.sum(x * x)), 2.0 * x, np.array([0.5 - x[0]]),
            np.array([[-1.0] + [0.0] * (len(x) - 1)]))


def _constraint_methods():
    """Each single-objective method on reals by its class name, from its record, and a
    Continuation of each that drops constraints or takes their values: refused where the
    method drops them, else with the run's arguments that give them in its form."""
    import brenvald as bv
    table = {"refused": {}, "honoured": {}}
    for name in by(lambda r: r.on_reals and not r.method.multi_objective
                   and not r.method.stages):
        record = RECORDS[name]
        facts, cls = record.method, record.method.class_name
        staged = bv.Continuation(algorithm=record.package_algorithm(), stages=2)
        if facts.constraints == "dropped":
            table["refused"][cls] = record.package_algorithm()
            table["refused"][f"Continuation of {cls}"] = staged
            continue
        options = {} if facts.constraints == "violation" else {
            "fitness": at_least_half_mma, "combined_gradient": True, "constraints": 1}
        table["honoured"][cls] = (record.package_algorithm(), options)
        if facts.constraints == "values":
            table["honoured"][f"a Continuation of {cls}"] = (staged, options)
    return table


def refusal(method, what):
    names = sorted(n for n, (algorithm, options) in _constraint_methods()["honoured"].items()
                   if not options and not n.startswith("a "))
    return (f"{method} can't honour constraints, but {what}: it steps on the score alone and "
            f"would report an infeasible best as its answer. Use a method that honours them "
            f"({', '.join(names)}, or Mma or a Continuation of Mma with constraint functions or "
            "values), or add the violation to the score as a penalty")


def _counted(f, calls):
    def counting(x):
        calls.append(1)
        return f(x)
    return counting


def _refusal_forms():
    import brenvald as bv
    import worker_fitness
    real = bv.Real(bounds=[(-1.0, 1.0)] * 3)
    return {
        "(score, violation)": (dict(genome=real, fitness=at_least_half),
                               "the fitness returned a violation, (score, violation)", 1),
        "(score, 0.0)": (dict(genome=real, fitness=lambda x: (float(np.sum(x * x)), 0.0)),
                         "the fitness returned a violation, (score, violation)", 1),
        "batch": (dict(genome=real, batch=True, fitness=lambda m: (
            [float(np.sum(x * x)) for x in m], [max(0.0, 0.5 - x[0]) for x in m])),
            "the batch fitness returned violations, (scores, violations)", 1),
        "processes": (dict(genome=real, fitness=bv.processes(worker_fitness.at_least_half,
                                                             workers=2)),
                      "the fitness returned a violation, (score, violation)", 0),
        "constraints=": (dict(genome=real, constraints=1, fitness=lambda x: (
            float(np.sum(x * x)), np.array([0.5 - x[0]]))), "run got constraints=1", 0),
        "problem=": (dict(genome=bv.Real(bounds=[(13.0, 100.0), (0.0, 100.0)]),
                          problem=bv.problems.G06()), "the problem has 2 constraints", 0),
    }


@pytest.mark.parametrize("form", sorted(_refusal_forms()))
@pytest.mark.parametrize("method", sorted(_constraint_methods()["refused"]))
def test_a_method_that_drops_constraints_refuses_them(method, form):
    import brenvald as bv
    algorithm = _constraint_methods()["refused"][method]
    options, what, most_calls = _refusal_forms()[form]
    calls = []
    if "fitness" in options and not isinstance(options["fitness"], bv.Processes):
        options = dict(options, fitness=_counted(options["fitness"], calls))
    with pytest.raises(ValueError) as e:
        bv.run(algorithm=algorithm, stop=bv.Stop(evaluations=2000), on_stage=lambda *a: None,
               **options)
    assert str(e.value) == refusal(method, what)
    # Refused at the first answer, or before the run.
    assert len(calls) <= most_calls


@pytest.mark.parametrize("method", sorted(_constraint_methods()["honoured"]))
def test_a_method_that_honours_constraints_answers_feasibly(method):
    import brenvald as bv
    algorithm, options = _constraint_methods()["honoured"][method]
    options = {"fitness": at_least_half, **options}
    costly = any(r.costly and r.method.class_name == method for r in RECORDS.values())
    budget = 40 if costly else 3000
    r = bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 3), algorithm=algorithm,
               stop=bv.Stop(evaluations=budget), on_stage=lambda *a: None, **options)
    assert r.violation == 0.0 and r.best_genome[0] >= 0.5 - 1e-9, method
    assert r.best_fitness >= 0.25 - 1e-9


def test_every_single_objective_method_is_in_the_constraints_table():
    # But a stage-running method, which has its inner method's facts, and one that takes no
    # reals.
    from brenvald._methods import METHODS
    from brenvald.settings import CLASS_NAMES, MULTI_OBJECTIVE
    table = _constraint_methods()
    named = {n for n in table["refused"] if " " not in n} | {
        n for n in table["honoured"] if not n.startswith("a ")} | {
        m.class_name for m in METHODS.values() if m.stages or "real" not in m.kinds}
    assert named == {n for t, n in CLASS_NAMES.items() if t not in MULTI_OBJECTIVE}
