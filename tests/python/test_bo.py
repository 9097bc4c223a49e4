"""Bayesian optimisation run from `run` on real genomes: the design and its
settings errors, seeded runs that repeat on any thread count, checkpoints,
the warning of a run that never found a model, and the live control of the
model, the acquisition function and the feasibility."""
import json
import math
import pathlib
import struct
import warnings

import numpy as np
import pytest

from brenvald import _brenvald

from support import NO_CALL, no_setting, outcome

run = _brenvald.run
GaussianProcess = _brenvald.GaussianProcess

SMALL = {"raw_samples": 64, "acquisition_starts": 2, "hyperparameter_starts": 2}


def config(algorithm, bounds=None, objectives=("minimize",), stop=None):
    return json.dumps({"genome": {"type": "real", "bounds": bounds or [[0, 1]] * 2},
                       "algorithm": {"type": "bo", **algorithm},
                       "objectives": list(objectives), "stop": stop or {"generations": 4}})


def branin(x):
    x0, x1 = float(x[0]), float(x[1])
    b = 5.1 / (4 * math.pi ** 2)
    c = 5 / math.pi
    t = 1 / (8 * math.pi)
    return (x1 - b * x0 * x0 + c * x0 - 6) ** 2 + 10 * (1 - t) * math.cos(x0) + 10


def bowl(x):
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum((x - 0.3) ** 2))


def summary(r):
    return (r["best_genome"].tolist(), r["best_fitness"], r["generations"], r["evaluations"],
            r["stop_reason"])


def recorded(log, fitness=bowl):
    def f(x):
        log.append(np.asarray(x, dtype=np.float64).tolist())
        return fitness(x)
    return f


# ---- design and settings ----------------------------------------------------------------

def test_the_first_generation_is_the_design():
    for bounds, size in [([[0, 1]] * 3, 8), ([[0, 1]] * 3 + [[2, 2], [5, 5]], 8)]:
        log = []
        r = run(config({**SMALL, "seed": 1}, bounds=bounds, stop={"generations": 0}),
                recorded(log))
        assert len(log) == size and r["evaluations"] == size


def test_initial_genomes_open_the_design_in_order():
    given = [[0.1, 0.2], [0.9, 0.4], [-0.0, 0.5]]
    log = []
    run(config({**SMALL, "seed": 1, "initial_points": 3, "initial_genomes": given},
               stop={"generations": 0}), recorded(log))
    assert log == given


SETTINGS_ERRORS = [
    ({"initial_points": 2, "initial_genomes": [[0, 0], [1, 1], [0.5, 0.5]]},
     "invalid setting `initial_genomes`: at most the initial points, 2, got 3"),
    ({"initial_genomes": [[0.1, 0.2], [0.1, 0.2]]},
     "invalid setting `initial_genomes`: genome 1 is given twice: Reals { genes: [0.1, 0.2] }"),
    ({"acquisition": {"type": "upper_confidence_bound", "beta": -1}},
     "invalid setting `acquisition`: beta must be finite and at least 0, got -1"),
    ({"acquisition": {"type": "probability_of_improvement", "xi": -1}},
     "invalid setting `acquisition`: xi must be finite and at least 0, got -1"),
    ({"raw_samples": 5},
     "invalid setting `acquisition_starts`: must be at least 1 and at most the raw samples, 5, "
     "got 10"),
    ({"acquisition_starts": 0},
     "invalid setting `acquisition_starts`: must be at least 1 and at most the raw samples, "
     "1000, got 0"),
    ({"initial_points": 16777217},
     "invalid setting `initial_points`: must be at most 16777216 (2^24), got 16777217"),
    ({"initial_points": 0}, "invalid setting `initial_points`: must be at least 1, got 0"),
    ({"initial_points": 16777216},
     "invalid setting `initial_points`: must be at most 65536 (2^16), as every model is fitted "
     "to every point, got 16777216"),
    ({"batch": 0}, "invalid setting `batch`: must be at least 1, got 0"),
    ({"batch": 16777217}, "invalid setting `batch`: must be at most 16777216 (2^24), got 16777217"),
    ({"hyperparameter_starts": 0},
     "invalid setting `hyperparameter_starts`: must be at least 1, got 0"),
    ({"noise": {"type": "learned", "min": 2}},
     "invalid setting `noise`: a learned noise's least variance must be between 0 and 1 "
     "(exclusive), and a fixed one finite and at least 0; got Learned { min: 2.0 }"),
]


@pytest.mark.parametrize("record, text", SETTINGS_ERRORS)
def test_settings_errors(record, text):
    with pytest.raises(ValueError) as e:
        run(config(record), bowl)
    assert str(e.value) == text


def test_genome_errors():
    with pytest.raises(ValueError) as e:
        run(config({"initial_genomes": [[5.0, 0.0]]}), bowl)
    assert str(e.value).startswith("invalid setting `initial_genomes`: ")
    with pytest.raises(ValueError) as e:
        run(config({"initial_genomes": [[0.5, 0.5]]}, bounds=[[1, 1], [2, 2]]), bowl)
    assert str(e.value) == ("invalid setting `representation`: Bayesian optimization needs a "
                            "gene with more than one value")
    with pytest.raises(ValueError) as e:
        run(config({}, objectives=("minimize", "minimize")), bowl)
    assert str(e.value) == ("this algorithm optimizes one objective, not 2; use Nsga2, Nsga3, "
                            "Spea2, Moead or SmsEmoa for several")
    with pytest.raises(ValueError) as e:
        run(config({"acquisition": {"type": "upper_confidence_bound", "beta": 1}}), bowl,
            constraints=2)
    assert str(e.value).startswith("invalid setting `acquisition`: the fitness function gives 2 "
                                   "constraints")


def test_a_box_too_narrow_for_the_design():
    with pytest.raises(ValueError) as e:
        run(config({"seed": 1}, bounds=[[1.0, 1.0 + 2.0 ** -52]]), bowl)
    assert str(e.value) == ("invalid setting `initial_points`: the search space has fewer than 4 "
                            "distinct points")


# ---- runs -------------------------------------------------------------------------------

SEEDED = {
    "log_ei": {**SMALL, "seed": 3},
    "ei_batch": {**SMALL, "seed": 3, "acquisition": {"type": "expected_improvement"}, "batch": 3,
                 "fantasy": "liar-mean"},
    "pi_log": {**SMALL, "seed": 3, "output": "log",
               "acquisition": {"type": "probability_of_improvement", "xi": 0.01}},
    "ucb": {**SMALL, "seed": 3, "acquisition": {"type": "upper_confidence_bound", "beta": 2}},
}


@pytest.mark.parametrize("name", sorted(SEEDED))
def test_a_seeded_run_repeats_bit_for_bit(name):
    c = config(SEEDED[name], bounds=[[-5, 10], [0, 15]], stop={"generations": 5})
    first = summary(run(c, branin))
    assert summary(run(c, branin)) == first


def test_believer_is_the_default_fantasy():
    a = run(config({**SMALL, "seed": 2, "batch": 2}), bowl)
    b = run(config({**SMALL, "seed": 2, "batch": 2, "fantasy": "believer"}), bowl)
    assert summary(a) == summary(b)


def test_branin_reaches_the_optimum():
    r = run(config({"seed": 5}, bounds=[[-5, 10], [0, 15]], stop={"evaluations": 40}), branin)
    assert r["best_fitness"] < 0.397887 + 0.05


def test_maximising():
    r = run(config({**SMALL, "seed": 1}, objectives=("maximize",), stop={"generations": 8}),
            lambda x: -bowl(x))
    assert r["best_fitness"] > -0.01


def test_the_thread_count_changes_nothing(isolated):
    code = """
        import json, os, sys
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from brenvald import _brenvald
        from test_bo import SEEDED, branin, config, int_bowl, int_config, summary
        out = []
        for name in sorted(SEEDED):
            c = config(SEEDED[name], bounds=[[-5, 10], [0, 15]], stop={"generations": 4})
            out.append(summary(_brenvald.run(c, branin, parallel=True)))
            c = int_config(SEEDED[name], [[-20, 20]] * 3, stop={"generations": 4})
            out.append(summary(_brenvald.run(c, int_bowl, parallel=True)))
        print(json.dumps(out))
    """
    here = repr(str(pathlib.Path(__file__).parent))
    one = isolated(code.replace("CPUS", "1").replace("HERE", here))
    many = isolated(code.replace("CPUS", "8").replace("HERE", here))
    assert one == many


def test_no_model_warns_at_the_end():
    with pytest.warns(RuntimeWarning, match=r"found no model in 3 generations"):
        run(config({**SMALL, "seed": 1}, stop={"generations": 3}), lambda x: float("nan"))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        run(config({**SMALL, "seed": 1}, stop={"generations": 2}), bowl)


# ---- checkpoints ------------------------------------------------------------------------

TAG = b"_brenvald::checkpoint::Saved<'_, brenvald::algorithm::bo::Bo>"


def test_the_checkpoint_holds_the_tag(tmp_path):
    path = tmp_path / "bo.ckpt"
    run(config({**SMALL, "seed": 1}, stop={"generations": 2}), bowl, checkpoint=path,
        checkpoint_every=1)
    image = path.read_bytes()
    assert struct.unpack_from("<H", image, 15)[0] == len(TAG)
    assert image[17:17 + len(TAG)] == TAG


@pytest.mark.parametrize("name", ["log_ei", "ei_batch"])
def test_a_resumed_run_equals_the_unbroken_one(tmp_path, name):
    total = 5
    log = []
    c = lambda g: config(SEEDED[name], stop={"generations": g})
    unbroken = run(c(total), recorded(log))
    for split in [0, 2, total]:
        path = tmp_path / f"at{split}.ckpt"
        first = []
        run(c(split), recorded(first), checkpoint=path, checkpoint_every=1)
        rest = []
        resumed = run(c(total), recorded(rest), resume=path)
        assert summary(resumed) == summary(unbroken), split
        assert first + rest == log, split


def test_ctrl_c_ends_the_ask_of_a_large_batch(stops_at_ctrl_c):
    # Choosing 1,000 points conditions the model on each chosen one in turn: minutes of work
    # with no fitness call in between.
    again = stops_at_ctrl_c("""
        import json
        import numpy as np
        from brenvald import _brenvald
        def config(batch):
            return json.dumps({"genome": {"type": "real", "bounds": [[0, 1]] * 4},
                               "algorithm": {"type": "bo", "seed": 1, "batch": batch},
                               "objectives": ["minimize"], "stop": {"generations": 1}})
        bowl = lambda x: float(np.sum((x - 0.3) ** 2))
    """, "_brenvald.run(config(1000), bowl)", delay=1.0,
        after='_brenvald.run(config(2), bowl)["stop_reason"]')
    # The module goes on working.
    assert again == "'generations'"


# ---- control ----------------------------------------------------------------------------

def controlled(record, body, generations=3, fitness=bowl, **options):
    """Runs with a control calling body(running, generation); returns its results."""
    seen = []
    run(config({**SMALL, "seed": 1, **record}, stop={"generations": generations}), fitness,
        control=lambda r, g, *rest: seen.append(body(r, g)), **options)
    return seen


def test_model_and_acquisition_during_the_run():
    rows = np.array([[0.1, 0.2], [0.5, 0.5], [0.3, 0.3]])
    no_model = ("no model yet: the first point after the initial design has its"
                + " " * 29 + "model")

    def body(r, g):
        m = r.model()
        return (m, outcome(lambda: r.acquisition(rows)), outcome(lambda: r.feasibility(rows)),
                r.acquisition(np.zeros((0, 2))))

    seen = controlled({}, body)
    first = seen[0]
    assert first[0] is None
    assert first[1] == (ValueError, no_model)
    assert first[2] == (ValueError, no_model)
    assert first[3].shape == (0,)
    later = seen[2]
    assert isinstance(later[0], GaussianProcess)
    assert later[0].genes == 2 and len(later[0]) == 7
    assert later[1].shape == (3,) and np.all(np.isfinite(later[1]))
    assert later[2].tolist() == [1.0, 1.0, 1.0]
    means, _ = later[0].predict(rows)
    means_again, _ = seen[1][0].predict(rows)
    assert means.shape == (3,) and means_again.shape == (3,)


def test_the_model_is_in_minimisation_form_after_the_output_transform():
    design = [[0.1, 0.1], [0.4, 0.2], [0.7, 0.9], [0.2, 0.8]]
    values = {tuple(d): v for d, v in zip(design, [3.0, 5.0, 5.0, 9.0])}

    def model_at_design(r, g):
        m = r.model()
        return None if m is None else m.predict(np.array(design))[0].tolist()

    seen = controlled({"initial_points": 4, "initial_genomes": design, "output": "log"},
                      model_at_design, generations=1,
                      fitness=lambda x: values.get(tuple(np.asarray(x).tolist()), 3.0))
    want = [math.log(2), math.log(4), math.log(4), math.log(8)]
    assert seen[1] == pytest.approx(want, abs=1e-6)


def test_maximised_values_are_negated_in_the_model():
    seen = []
    run(config({**SMALL, "seed": 1, "initial_points": 2,
                "initial_genomes": [[0.2, 0.2], [0.8, 0.8]]},
               objectives=("maximize",), stop={"generations": 1}),
        lambda x: 5.0 if x[0] < 0.5 else 1.0,
        control=lambda r, g, *rest: seen.append(r.model()))
    assert seen[1].predict(np.array([[0.2, 0.2]]))[0][0] == pytest.approx(-5.0, abs=1e-6)


def test_settings_read_and_changed():
    def body(r, g):
        out = [r.get("acquisition"), r.get("fantasy"), r.get("batch"), r.get("initial_points"),
               r.get("constraints")]
        r.set("acquisition", '{"type":"upper_confidence_bound","beta":2}')
        out.append(r.get("acquisition"))
        r.set("acquisition", '{"type":"expected_improvement"}')
        out.append(r.get("acquisition"))
        r.set("acquisition", '{"type":"probability_of_improvement","xi":-0.0}')
        out.append(outcome(lambda: r.set("acquisition",
                                         '{"type":"probability_of_improvement","xi":-1}')))
        out.append(r.get("acquisition"))
        r.set("fantasy", '"liar-max"')
        out.append(r.get("fantasy"))
        r.set("batch", "16777216")
        out.append(r.get("batch"))
        for text in ["16777217", "0"]:
            out.append(outcome(lambda: r.set("batch", text)))
        out.append(outcome(lambda: r.set("batch", "2.0"))[1].startswith("invalid setting `batch`: "))
        out.append(outcome(lambda: r.set("batch", "-1"))[1].startswith("invalid setting `batch`: "))
        r.set("batch", "1")
        for name in ["constraints", "initial_points"]:
            out.append(outcome(lambda: r.set(name, "1")))
        out.append(outcome(lambda: r.get("Batch")))
        return out

    got = controlled({}, body, generations=0)[0]
    assert got[:5] == ['{"type":"log_expected_improvement"}', '"believer"', "1", "6", "0"]
    assert got[5] == '{"beta":2.0,"type":"upper_confidence_bound"}'
    assert got[6] == '{"type":"expected_improvement"}'
    assert got[7] == (ValueError, "invalid setting `acquisition`: xi must be finite and at least "
                                  "0, got -1")
    assert got[8] == '{"type":"probability_of_improvement","xi":-0.0}'
    assert got[9] == '"liar-max"'
    assert got[10] == "16777216"
    assert got[11] == (ValueError, "invalid setting `batch`: must be at most 16777216 (2^24), got "
                                   "16777217")
    assert got[12] == (ValueError, "invalid setting `batch`: must be at least 1, got 0")
    assert got[13] and got[14]
    assert got[15] == (ValueError, no_setting("constraints"))
    assert got[16] == (ValueError, no_setting("initial_points"))
    assert got[17] == (ValueError, no_setting("Batch"))


def test_the_acquisition_changes_within_one_call():
    rows = np.array([[0.1, 0.2], [0.6, 0.6]])

    def body(r, g):
        if g < 1:
            return None
        before = r.acquisition(rows).tolist()
        r.set("acquisition", '{"type":"upper_confidence_bound","beta":2}')
        return before, r.acquisition(rows).tolist()

    before, after = controlled({}, body, generations=1)[1]
    assert before != after


def test_points_of_the_wrong_width():
    shape = lambda rows: ("points is a point per row, a value per gene of the genome's 2, not "
                          "of shape" + " " * 14 + f"({rows}, 3)")

    def body(r, g):
        return [outcome(lambda: r.acquisition(np.zeros((k, 3)))) for k in (0, 2)] + [
            outcome(lambda: r.feasibility(np.zeros((1, 3))))]

    got = controlled({}, body, generations=0)[0]
    assert got == [(ValueError, shape(0)), (ValueError, shape(2)), (ValueError, shape(1))]


def test_outside_the_call():
    kept = []
    controlled({}, lambda r, g: kept.append(r), generations=0)
    for call in [kept[0].model, lambda: kept[0].acquisition(np.zeros((1, 2)))]:
        assert outcome(call) == (RuntimeError, NO_CALL)


def test_constraints_without_a_feasible_point():
    def fitness(x):
        return bowl(x), np.array([1.0 + float(x[0])])

    def body(r, g):
        if g < 1:
            return None
        rows = np.array([[0.1, 0.1], [0.9, 0.9]])
        return r.acquisition(rows).tolist(), r.feasibility(rows).tolist(), r.get("constraints")

    got = controlled({}, body, generations=1, fitness=fitness, constraints=1)[1]
    assert all(v <= 0 for v in got[0])
    assert all(0 <= p <= 1 for p in got[1])
    assert got[2] == "1"


# ---- integer genomes --------------------------------------------------------------------

def int_config(algorithm, bounds, stop=None, objectives=("minimize",)):
    return json.dumps({"genome": {"type": "integer", "bounds": bounds},
                       "algorithm": {"type": "bo", **algorithm},
                       "objectives": list(objectives), "stop": stop or {"generations": 30}})


def int_bowl(x):
    return float(np.sum((np.asarray(x, dtype=np.float64) - 3.0) ** 2))


@pytest.mark.parametrize("bounds, size", [([[0, 1]] * 2, 4), ([[0, 1], [0, 2]], 6)])
def test_a_small_lattice_ends_converged(bounds, size):
    log = []
    r = run(int_config({**SMALL, "seed": 1, "initial_points": 2}, bounds), recorded(log, int_bowl))
    assert r["stop_reason"] == "converged" and r["evaluations"] == size
    assert len({tuple(x) for x in log}) == size


def test_the_whole_lattice_as_the_design():
    r = run(int_config({"seed": 1, "initial_points": 8}, [[0, 1]] * 3), int_bowl)
    assert r["stop_reason"] == "converged" and r["evaluations"] == 8 and r["generations"] == 0
    with pytest.raises(ValueError) as e:
        run(int_config({"initial_points": 9}, [[0, 1]] * 3), int_bowl)
    assert str(e.value) == ("invalid setting `initial_points`: at most the 8 points of the "
                            "lattice, got 9")


@pytest.mark.parametrize("genome, text", [
    ([1.5, 2.0], "the initial genomes of an Integer genome are whole numbers, not 1.5"),
    ([2.0 ** 53 + 2, 2.0], "the initial genomes of an Integer genome are whole numbers, not "
                           "9007199254740994"),
])
def test_integer_initial_genomes_are_whole(genome, text):
    with pytest.raises(ValueError) as e:
        run(int_config({"initial_genomes": [genome]}, [[0, 9]] * 2), int_bowl)
    assert str(e.value) == text


def test_integer_initial_genomes_open_the_design():
    log = []
    run(int_config({**SMALL, "seed": 1, "initial_points": 3, "initial_genomes": [[1.0, 2.0]]},
                   [[0, 9]] * 2, stop={"generations": 0}), recorded(log, int_bowl))
    assert log[0] == [1, 2] and len(log) == 3
    with pytest.raises(ValueError) as e:
        run(int_config({"initial_genomes": [[10.0, 2.0]]}, [[0, 9]] * 2), int_bowl)
    assert str(e.value).startswith("invalid setting `initial_genomes`: ")


def test_integer_run_finds_the_bowl_and_repeats():
    c = int_config({**SMALL, "seed": 2, "batch": 2}, [[-20, 20]] * 2, stop={"generations": 10})
    first = run(c, int_bowl)
    assert first["best_fitness"] == 0.0
    assert summary(run(c, int_bowl)) == summary(first)


def test_integer_queries_snap_to_the_lattice():
    rows = np.array([[2.4], [1.6], [2.0], [12.0], [10.0]])

    def body(r, g):
        if g < 1:
            return None
        return r.acquisition(rows).tolist(), r.model()

    seen = []
    run(int_config({**SMALL, "seed": 1}, [[0, 10]], stop={"generations": 1}), int_bowl,
        control=lambda r, g, *rest: seen.append(body(r, g)))
    values, model = seen[1]
    assert values[0] == values[1] == values[2]
    assert values[3] == values[4]
    assert isinstance(model, GaussianProcess) and model.genes == 1


def test_integer_resumed_run_equals_the_unbroken_one(tmp_path):
    c = lambda g: int_config({**SMALL, "seed": 3}, [[-20, 20], [0, 5]], stop={"generations": g})
    log = []
    unbroken = run(c(5), recorded(log, int_bowl))
    path = tmp_path / "int.ckpt"
    first = []
    run(c(2), recorded(first, int_bowl), checkpoint=path, checkpoint_every=1)
    image = path.read_bytes()
    tag = b"_brenvald::checkpoint::Saved<'_, brenvald::algorithm::bo::Bo<brenvald::genome::integer::Integer>>"
    assert image[17:17 + len(tag)] == tag
    rest = []
    resumed = run(c(5), recorded(rest, int_bowl), resume=path)
    assert summary(resumed) == summary(unbroken)
    assert first + rest == log


def test_a_box_whose_every_point_is_evaluated_converges():
    r = run(config({**SMALL, "seed": 1, "initial_points": 2}, bounds=[[1.0, 1.0 + 2.0 ** -52]],
                   stop={"generations": 50}), bowl)
    assert r["stop_reason"] == "converged" and r["evaluations"] == 2


def test_missing_values_count_as_the_worst_in_the_model():
    design = [[0.1, 0.1], [0.5, 0.5], [0.9, 0.9]]
    values = {tuple(d): v for d, v in zip(design, [1.0, 7.0, float("nan")])}
    seen = []
    run(config({**SMALL, "seed": 1, "initial_points": 3, "initial_genomes": design},
               stop={"generations": 1}),
        lambda x: values.get(tuple(np.asarray(x).tolist()), 3.0),
        control=lambda r, g, *rest: seen.append(r.model()))
    means = seen[1].predict(np.array(design))[0]
    assert means.tolist() == pytest.approx([1.0, 7.0, 7.0], abs=1e-6)


def test_the_package_handle():
    import brenvald as bv

    seen = []

    def control(running, generation, *rest):
        assert type(running) is bv.RunningBo
        if generation == 0:
            seen.append((running.get("acquisition"), running.fantasy, running.batch,
                         running.initial_points, running.constraints, running.model()))
            running.set("acquisition", bv.UpperConfidenceBound(beta=2.0))
            # `acquisition` the attribute is the method of its values: said so when assigned.
            with pytest.raises(AttributeError) as e:
                running.acquisition = bv.ExpectedImprovement()
            seen.append(str(e.value))
            # Anything but an Acquisition (or its record), before the reader names its type.
            with pytest.raises(TypeError) as e:
                running.set("acquisition", "expected_improvement")
            seen.append(str(e.value))
            running.fantasy = "liar-min"
            running.batch = 2
        else:
            seen.append((running.get("acquisition"), running.fantasy, running.batch,
                         running.acquisition(np.array([[0.5, 0.5]])).shape))

    bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 2),
           algorithm=bv.Bo(raw_samples=64, acquisition_starts=2, hyperparameter_starts=2, seed=1),
           stop=bv.Stop(generations=2), fitness=bowl, control=control)
    assert seen[0] == ({"type": "log_expected_improvement"}, "believer", 1, 6, 0, None)
    assert seen[1] == ("`acquisition` is changed with set('acquisition', value) and read with "
                       "get('acquisition')")
    assert seen[2] == "acquisition: must be an Acquisition, got str"
    assert seen[3] == ({"type": "upper_confidence_bound", "beta": 2.0}, "liar-min", 2, (1,))


def test_the_upper_confidence_bound_is_refused_with_constraints():
    def fitness(x):
        return bowl(x), np.array([float(x[0]) - 0.5, -1.0])

    got = controlled({}, lambda r, g: outcome(
        lambda: r.set("acquisition", '{"type":"upper_confidence_bound","beta":2}')),
        generations=0, fitness=fitness, constraints=2)[0]
    assert got == (ValueError, "invalid setting `acquisition`: the fitness function gives 2 "
                               "constraints, and Bayesian optimization with constraints weighs "
                               "the expected improvement (or its logarithm, or the probability "
                               "of improvement) by the probability of feasibility: the upper "
                               "confidence bound can't be weighed so")
