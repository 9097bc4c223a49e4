"""CMA-ES, the evolution strategy, open_es and particle swarms run from `run`:
seeded runs repeat, settings errors reach Python with their texts, and the
live control reads and changes the swarm's and open_es's settings."""
import json
import pathlib
import struct

import numpy as np
import pytest

from brenvald import _brenvald

from methods_table import RECORDS
from support import (NO_CALL, OTHER, fnv1a64, no_setting, outcome, rechecksum, recorded,
                     rosenbrock, sphere, varint)

run = _brenvald.run


def config(algorithm, bounds=None, objectives=("minimize",), stop=None):
    return json.dumps({"genome": {"type": "real", "bounds": bounds or [[-5, 5]] * 4},
                       "algorithm": algorithm, "objectives": list(objectives),
                       "stop": stop or {"generations": 20}})


def constant(x):
    return 1.0


SEEDED = {
    "cmaes": {"type": "cmaes", "seed": 3},
    "cmaes_diagonal": {"type": "cmaes", "seed": 3, "covariance": "diagonal", "restarts": "ipop"},
    "es": {"type": "es", "parents": 5, "offspring": 35, "seed": 3},
    "es_parallel": {"type": "es", "parents": 5, "offspring": 35, "seed": 3,
                    "parallel_breeding": True, "selection": "plus", "recombination": "dominant"},
    "pso": {"type": "pso", "population_size": 30, "seed": 3},
    "open_es": {"type": "open_es", "population_size": 50, "seed": 3},
    "open_es_parallel": {"type": "open_es", "population_size": 50, "seed": 3,
                         "parallel_breeding": True, "evaluate_mean": True,
                         "optimizer": {"type": "sgd", "learning_rate": 0.05, "momentum": 0.9}},
}


def summary(r):
    return (r["best_genome"].tolist(), r["best_fitness"], r["generations"], r["evaluations"],
            r["stop_reason"])


@pytest.mark.parametrize("name", sorted(SEEDED))
@pytest.mark.parametrize("fitness, problem", [(sphere, "sphere"), (rosenbrock, "rosenbrock")])
def test_a_seeded_run_repeats_bit_for_bit(name, fitness, problem):
    c = config(SEEDED[name])
    first = summary(run(c, fitness))
    assert first[1] < fitness(np.full(4, 5.0))  # it improved on a corner
    assert summary(run(c, fitness)) == first
    assert summary(run(c, fitness, parallel=True)) == first
    assert summary(run(c, lambda xs: (np.array([fitness(x) for x in xs]), None), batch=True)) == first
    # The built-in problem evaluates the same function natively.
    native = summary(run(c, None, problem=json.dumps({"type": problem, "dimensions": 4})))
    assert native[0] == pytest.approx(first[0], rel=1e-9, abs=1e-12)
    assert native[2:] == first[2:]
    assert summary(run(c, None, problem=json.dumps({"type": problem, "dimensions": 4}),
                       parallel=True)) == native


def test_another_seed_gives_another_run():
    a = run(config(SEEDED["es"]), sphere)
    b = run(config({**SEEDED["es"], "seed": 4}), sphere)
    assert a["best_genome"].tolist() != b["best_genome"].tolist()


def test_the_thread_count_changes_nothing(isolated):
    code = """
        import json, os, sys
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from brenvald import _brenvald
        from support import sphere
        from test_continuous import SEEDED, config, summary
        out = []
        for name in sorted(SEEDED):
            record = dict(SEEDED[name])
            if record["type"] == "es":
                record.update(offspring=400, parallel_breeding=True)
            if record["type"] == "open_es":
                record.update(population_size=400, parallel_breeding=True)
            c = config(record, bounds=[[-5, 5]] * 30)
            out.append(summary(_brenvald.run(c, sphere, parallel=True)))
            out.append(summary(_brenvald.run(
                c, None, problem=json.dumps({"type": "sphere", "dimensions": 30}), parallel=True)))
        print(json.dumps(out))
    """
    here = repr(str(pathlib.Path(__file__).parent))
    one = isolated(code.replace("CPUS", "1").replace("HERE", here))
    many = isolated(code.replace("CPUS", "8").replace("HERE", here))
    assert json.loads(one) == json.loads(many)


# ---- counts of the worked examples ------------------------------------------------------

@pytest.mark.parametrize("genes, per_generation", [(1, 4), (2, 6), (10, 10)])
def test_cmaes_default_population_grows_with_the_genes(genes, per_generation):
    r = run(config({"type": "cmaes", "seed": 1}, bounds=[[-1, 1]] * genes,
                   stop={"generations": 2}), sphere)
    assert r["evaluations"] == 3 * per_generation


@pytest.mark.parametrize("genes, generations, evaluations", [(1, 0, 4), (2, 1, 12)])
def test_cmaes_stop_restarts_end_converged(genes, generations, evaluations):
    r = run(config({"type": "cmaes", "restarts": "stop", "seed": 7}, bounds=[[0, 1]] * genes,
                   stop={"generations": 50}), constant)
    assert (r["stop_reason"], r["generations"], r["evaluations"]) == (
        "converged", generations, evaluations)


@pytest.mark.parametrize("generations, evaluations", [(0, 10), (1, 30), (2, 70), (3, 150),
                                                      (4, 310)])
def test_cmaes_ipop_doubles_the_population_at_each_restart(generations, evaluations):
    r = run(config({"type": "cmaes", "population_size": 10, "restarts": "ipop", "seed": 7},
                   bounds=[[0, 1]], stop={"generations": generations}), constant)
    assert r["evaluations"] == evaluations


# The package restarts under a budget: its populations, a thousand times the first at
# most, once made a run of many genes refuse to start for what 2 GiB would not hold.
@pytest.mark.parametrize("genes", [5000, 20000])
def test_cmaes_restarts_run_many_genes_under_a_budget(genes):
    import brenvald as bv
    r = bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * genes),
               algorithm=bv.Cmaes(seed=1, covariance="diagonal"), fitness=sphere,
               stop=bv.Stop(evaluations=60))
    assert r.stop_reason == "evaluations" and 60 <= r.evaluations < 120


def test_cmaes_keeps_fixed_genes():
    seen = []

    def fitness(x):
        seen.append(np.array(x))
        return sphere(x)

    run(config({"type": "cmaes", "seed": 2}, bounds=[[1, 1], [-1, 1], [2, 2]],
               stop={"generations": 3}), fitness)
    assert all(x[0] == 1.0 and x[2] == 2.0 for x in seen)


@pytest.mark.parametrize("algorithm, generations, evaluations", [
    ({"type": "es", "parents": 5, "offspring": 35}, 2, 75),
    ({"type": "pso", "population_size": 30}, 3, 120),
    ({"type": "open_es", "population_size": 50}, 2, 150),
    ({"type": "open_es", "population_size": 50, "evaluate_mean": True}, 2, 153),
])
def test_evaluations_per_generation(algorithm, generations, evaluations):
    r = run(config({**algorithm, "seed": 1}, stop={"generations": generations}), sphere)
    assert r["evaluations"] == evaluations


def test_maximizing_runs_the_other_way():
    r = run(config({"type": "pso", "population_size": 20, "seed": 5}, objectives=["maximize"],
                   stop={"generations": 30}), sphere)
    assert r["best_fitness"] > 60.0


# ---- settings errors --------------------------------------------------------------------

REFUSALS = [
    ({"type": "cmaes", "population_size": 1},
     "invalid setting `population_size`: CMA-ES needs at least 2 samples, got 1"),
    ({"type": "cmaes", "population_size": 16777217},
     "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217"),
    ({"type": "cmaes", "initial_step": 1.5},
     "invalid setting `initial_step`: must be greater than 0 and at most 1, got 1.5"),
    ({"type": "cmaes", "min_step": 2},
     "invalid setting `min_step`: must be at least 0 and at most the initial step size 0.3, "
     "got 2"),
    ({"type": "es", "parents": 5, "offspring": 3},
     "invalid setting `offspring`: must be at least 1, and at least the 5 parents with comma "
     "selection, got 3"),
    ({"type": "es", "parents": 5, "offspring": 35, "rho": 6},
     "invalid setting `rho`: must be between 1 and the 5 parents, got 6"),
    ({"type": "es", "parents": 5, "offspring": 35, "initial_step": 10.5},
     "invalid setting `initial_step`: must be greater than 0 and at most 10, got 10.5"),
    ({"type": "pso"}, "`population_size` is needed"),
    ({"type": "pso", "population_size": 10, "ring": 0},
     "invalid setting `ring`: a ring needs at least 1 neighbor"),
    ({"type": "pso", "population_size": 1},
     "invalid setting `population_size`: a swarm needs at least 2 particles, got 1"),
    ({"type": "open_es", "population_size": 51},
     "invalid setting `population_size`: must be even and at least 2 (mirrored pairs), got 51"),
    ({"type": "open_es", "population_size": 50, "initial_mean": [0.5]},
     "invalid setting `initial_mean`: expected 4 genes, got 1"),
    ({"type": "open_es", "population_size": 50, "sigma": 0},
     "invalid setting `sigma`: must be greater than 0 and finite, got 0"),
    ({"type": "open_es", "population_size": 50, "weight_decay": -1},
     "invalid setting `weight_decay`: must be 0 or more and finite, got -1"),
    ({"type": "open_es", "population_size": 50,
      "optimizer": {"type": "adam", "learning_rate": 0, "beta1": 0.9, "beta2": 0.999}},
     "invalid setting `optimizer`: the learning rate must be greater than 0 and finite, got 0"),
]


@pytest.mark.parametrize("algorithm, text", REFUSALS)
def test_settings_refusals(algorithm, text):
    with pytest.raises(ValueError) as e:
        run(config(algorithm), sphere)
    assert str(e.value) == text


@pytest.mark.parametrize("algorithm, text", [
    ({"type": "cmaes"}, "CMA-ES needs a gene with more than one value"),
    ({"type": "es", "parents": 5, "offspring": 35},
     "an evolution strategy needs a gene with more than one value"),
])
def test_no_free_gene(algorithm, text):
    with pytest.raises(ValueError) as e:
        run(config(algorithm, bounds=[[1, 1], [2, 2]]), sphere)
    assert str(e.value) == f"invalid setting `Real.bounds`: {text}"


@pytest.mark.parametrize("algorithm", [
    {"type": "cmaes", "population_size": 1}, {"type": "es", "parents": 5, "offspring": 35},
    {"type": "pso", "population_size": 10}, {"type": "open_es", "population_size": 51}])
def test_one_objective_only(algorithm):
    with pytest.raises(ValueError) as e:
        run(config(algorithm, objectives=["minimize", "minimize"]), sphere)
    assert str(e.value) == ("this algorithm optimizes one objective, not 2; use Nsga2, Nsga3, "
                            "Spea2, Moead or SmsEmoa for several")


def test_accepted_edges():
    run(config({"type": "cmaes", "initial_step": 1}, stop={"generations": 1}), sphere)
    run(config({"type": "es", "parents": 5, "offspring": 35, "initial_step": 10},
               stop={"generations": 1}), sphere)
    run(config({"type": "es", "parents": 5, "offspring": 3, "selection": "plus"},
               stop={"generations": 1}), sphere)


# ---- live control -----------------------------------------------------------------------

PSO = {"type": "pso", "population_size": 10, "seed": 1}
OPEN_ES = {"type": "open_es", "population_size": 10, "seed": 1}
ES = {"type": "es", "parents": 2, "offspring": 6, "seed": 1}
CMAES = {"type": "cmaes", "seed": 1}


def at_first_call(algorithm, body):
    """Runs with a control that calls `body(running)` once; returns its value."""
    seen = []

    def control(running, generation, *rest):
        if not seen:
            seen.append(body(running))

    run(config(algorithm, stop={"generations": 3}), sphere, control=control)
    assert len(seen) == 1
    return seen[0]


GETS = [
    (PSO, "inertia", "0.7298"),
    (PSO, "acceleration", "[1.49618,1.49618]"),
    (OPEN_ES, "sigma", "0.02"),
    (OPEN_ES, "learning_rate", "0.01"),
    ({**OPEN_ES, "optimizer": {"type": "sgd", "learning_rate": 0.5, "momentum": 0.9}},
     "learning_rate", "0.5"),
]


@pytest.mark.parametrize("algorithm, name, value", GETS)
def test_get(algorithm, name, value):
    assert at_first_call(algorithm, lambda r: r.get(name)) == value


SETS = [
    # algorithm, name, text set, what get gives then (None: refused with that text)
    (PSO, "inertia", "0", "0.0", None),
    (PSO, "inertia", "1", "1.0", None),
    (PSO, "inertia", "-0.1", "0.7298",
     "invalid setting `inertia`: must be 0 or more and finite, got -0.1"),
    (PSO, "acceleration", "[2,0]", "[2.0,0.0]", None),
    (PSO, "acceleration", "[1.5, 2.5]", "[1.5,2.5]", None),
    (PSO, "acceleration", "[1.5,-1]", "[1.49618,1.49618]",
     "invalid setting `acceleration`: must be 0 or more and finite, got 1.5 and -1"),
    (PSO, "acceleration", "[-1,1.5]", "[1.49618,1.49618]",
     "invalid setting `acceleration`: must be 0 or more and finite, got -1 and 1.5"),
    (OPEN_ES, "sigma", "0.05", "0.05", None),
    (OPEN_ES, "sigma", "0", "0.02",
     "invalid setting `sigma`: must be greater than 0 and finite, got 0"),
    (OPEN_ES, "sigma", "-0.0", "0.02",
     "invalid setting `sigma`: must be greater than 0 and finite, got -0"),
    (OPEN_ES, "learning_rate", "0.2", "0.2", None),
    (OPEN_ES, "learning_rate", "0", "0.01",
     "invalid setting `optimizer`: the learning rate must be greater than 0 and finite, got 0"),
    (OPEN_ES, "learning_rate", "-1", "0.01",
     "invalid setting `optimizer`: the learning rate must be greater than 0 and finite, got -1"),
]


@pytest.mark.parametrize("algorithm, name, text, after, refusal", SETS)
def test_set(algorithm, name, text, after, refusal):
    def body(running):
        result = outcome(lambda: running.set(name, text))
        return result, running.get(name)

    result, now = at_first_call(algorithm, body)
    assert result == (None if refusal is None else (ValueError, refusal))
    assert now == after


@pytest.mark.parametrize("algorithm, name, text", [
    (PSO, "inertia", "[1]"), (PSO, "inertia", "fast"),
    (PSO, "acceleration", "2"), (PSO, "acceleration", "[1.5]"), (PSO, "acceleration", "[1,2,3]"),
    (PSO, "acceleration", '{"a": 1, "b": 2}'),
    (OPEN_ES, "sigma", '"0.1"'), (OPEN_ES, "learning_rate", "[]"),
])
def test_unreadable_texts_change_nothing(algorithm, name, text):
    def body(running):
        before = running.get(name)
        result = outcome(lambda: running.set(name, text))
        return before, result, running.get(name)

    before, result, after = at_first_call(algorithm, body)
    assert result[0] is ValueError
    assert result[1].startswith(f"invalid setting `{name}`: ")
    assert after == before


@pytest.mark.parametrize("algorithm, name", [
    (PSO, "max_velocity"), (PSO, "Inertia"), (PSO, "sigma"), (OPEN_ES, "inertia"),
    (OPEN_ES, " sigma"), (ES, "sigma"), (ES, "initial_step"), (CMAES, "sigma"),
    (CMAES, "population_size")])
def test_names_not_offered(algorithm, name):
    def body(running):
        return (outcome(lambda: running.get(name)), outcome(lambda: running.set(name, "0.1")),
                outcome(lambda: running.set(name, "not json")))

    refused = (ValueError, no_setting(name))
    assert at_first_call(algorithm, body) == (refused, refused, refused)


def test_a_change_steers_the_rest_of_the_run():
    def fixed(value):
        def control(running, generation, *rest):
            if generation == 0:
                running.set("inertia", value)
        return control

    c = config({**PSO, "population_size": 20}, stop={"generations": 10})
    plain = run(c, sphere)
    same = run(c, sphere, control=fixed("0.7298"))
    other = run(c, sphere, control=fixed("0.1"))
    assert summary(same) == summary(plain)
    assert summary(other) != summary(plain)


@pytest.mark.parametrize("algorithm", [PSO, OPEN_ES, ES, CMAES])
def test_outside_the_call(algorithm):
    kept = []
    at_first_call(algorithm, kept.append)
    running = kept[0]
    assert outcome(lambda: running.get("sigma")) == (RuntimeError, NO_CALL)
    assert outcome(lambda: running.set("sigma", "0.1")) == (RuntimeError, NO_CALL)
    assert outcome(running.reevaluate) == (RuntimeError, NO_CALL)


@pytest.mark.parametrize("algorithm, size", [(PSO, 10), (OPEN_ES, 10), (ES, 2), (CMAES, 8)])
def test_reevaluate_in_the_first_control_call(algorithm, size):
    counts = []
    calls = []

    def control(running, generation, *rest):
        calls.append(generation)
        if len(calls) == 1:
            running.reevaluate()

    def on_generation(generation, evaluations, *rest):
        counts.append((generation, evaluations))
        return True

    r = run(config(algorithm, stop={"generations": 3}), sphere, control=control,
            on_generation=on_generation)
    plain = run(config(algorithm, stop={"generations": 3}), sphere)
    assert r["generations"] == plain["generations"]
    # One extra batch, of what the algorithm keeps, before the next generation.
    assert r["evaluations"] - plain["evaluations"] == size


# ---- checkpoints ------------------------------------------------------------------------

# The header's tag of each method's configuration, from its record.
TAGS = {name: record.saved_tag for name, record in RECORDS.items()}


@pytest.mark.parametrize("name", sorted(SEEDED))
def test_the_checkpoint_holds_the_tag(tmp_path, name):
    path = tmp_path / "run.ckpt"
    run(config(SEEDED[name], stop={"generations": 3}), sphere, checkpoint=path,
        checkpoint_every=2)
    image = path.read_bytes()
    tag = TAGS[SEEDED[name]["type"]]
    assert struct.unpack_from("<H", image, 15)[0] == len(tag)
    assert image[17:17 + len(tag)] == tag
    assert struct.unpack("<Q", image[-8:])[0] == fnv1a64(image[8:-8])


@pytest.mark.parametrize("name", sorted(SEEDED))
def test_a_resumed_run_equals_the_unbroken_one(tmp_path, name):
    total = 8
    log = []
    unbroken = run(config(SEEDED[name], stop={"generations": total}), recorded(log))
    for split in [0, 1, 3, 6, total]:
        path = tmp_path / f"at{split}.ckpt"
        first = []
        run(config(SEEDED[name], stop={"generations": split}), recorded(first), checkpoint=path,
            checkpoint_every=1)
        rest = []
        resumed = run(config(SEEDED[name], stop={"generations": total}), recorded(rest),
                      resume=path)
        assert summary(resumed) == summary(unbroken), split
        assert first + rest == log, split


def test_cmaes_resumes_across_its_restarts(tmp_path):
    # Small steps on a flat function end runs early, so restarts fall inside the split.
    c = lambda g: config({"type": "cmaes", "seed": 7, "restarts": "bipop", "population_size": 6},
                         stop={"generations": g})
    unbroken = run(c(60), constant)
    for split in [5, 20, 41]:
        path = tmp_path / f"at{split}.ckpt"
        run(c(split), constant, checkpoint=path, checkpoint_every=7)
        assert summary(run(c(60), constant, resume=path)) == summary(unbroken), split


def test_a_checkpoint_of_another_method_has_other_settings(tmp_path):
    saved = {}
    for name in ["cmaes", "es", "pso", "open_es"]:
        saved[name] = tmp_path / f"{name}.ckpt"
        run(config(SEEDED[name], stop={"generations": 1}), sphere, checkpoint=saved[name],
            checkpoint_every=1)
    cases = [(saved["es"], SEEDED["cmaes"]), (saved["cmaes"], SEEDED["es"]),
             (saved["open_es"], SEEDED["pso"]), (saved["pso"], SEEDED["open_es"]),
             (saved["pso"], {**SEEDED["pso"], "population_size": 20})]
    for path, record in cases:
        with pytest.raises(ValueError) as e:
            run(config(record), sphere, resume=path)
        assert str(e.value) == OTHER.format(path)


@pytest.mark.parametrize("record, other", [
    ({"type": "pso", "population_size": 30, "seed": 3},
     {"type": "pso", "population_size": 20, "seed": 3}),
    ({"type": "es", "parents": 5, "offspring": 35, "seed": 3},
     {"type": "es", "parents": 5, "offspring": 30, "seed": 3}),
    ({"type": "open_es", "population_size": 50, "seed": 3},
     {"type": "open_es", "population_size": 40, "seed": 3}),
    ({"type": "cmaes", "population_size": 8, "seed": 3},
     {"type": "cmaes", "population_size": 10, "seed": 3}),
])
def test_a_state_of_another_shape_under_the_right_settings_is_refused(tmp_path, record, other):
    # A crafted file: this run's settings text before the state of another configuration.
    right, wrong = tmp_path / "right.ckpt", tmp_path / "wrong.ckpt"
    run(config(record, stop={"generations": 1}), sphere, checkpoint=right, checkpoint_every=1)
    run(config(other, stop={"generations": 1}), sphere, checkpoint=wrong, checkpoint_every=1)

    def split(image):
        n = struct.unpack_from("<H", image, 15)[0]
        payload = image[25 + n:-8]
        length, used = 0, 0
        while True:
            byte = payload[used]
            length |= (byte & 0x7F) << (7 * used)
            used += 1
            if byte < 0x80:
                break
        return image[:17 + n], payload[:used + length], payload[used + length:]

    head, settings, _ = split(right.read_bytes())
    _, _, state = split(wrong.read_bytes())
    payload = settings + state
    crafted = tmp_path / "crafted.ckpt"
    crafted.write_bytes(rechecksum(head + struct.pack("<Q", len(payload)) + payload + bytes(8)))
    with pytest.raises(ValueError) as e:
        run(config(record), sphere, resume=crafted)
    assert str(e.value) == (f"can't resume from {crafted}: checkpoint: doesn't hold an algorithm "
                            "of this type: Couldn't decode the saved data")


@pytest.mark.long
def test_resuming_with_many_threads_equals_one(isolated):
    code = """
        import json, os, sys, tempfile
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from brenvald import _brenvald
        from support import sphere
        from test_continuous import config, summary
        out = []
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "x.ckpt")
            for record in [{"type": "es", "parents": 10, "offspring": 400, "seed": 3,
                            "parallel_breeding": True},
                           {"type": "open_es", "population_size": 400, "seed": 3,
                            "parallel_breeding": True}]:
                c = lambda g: config(record, bounds=[[-5, 5]] * 30, stop={"generations": g})
                unbroken = _brenvald.run(c(8), sphere, parallel=True)
                _brenvald.run(c(4), sphere, parallel=True, checkpoint=path, checkpoint_every=1)
                resumed = _brenvald.run(c(8), sphere, parallel=True, resume=path)
                out.append([summary(unbroken), summary(resumed)])
        print(json.dumps(out))
    """
    here = repr(str(pathlib.Path(__file__).parent))
    one = json.loads(isolated(code.replace("CPUS", "1").replace("HERE", here)))
    many = json.loads(isolated(code.replace("CPUS", "8").replace("HERE", here)))
    assert one == many
    assert all(unbroken == resumed for unbroken, resumed in one)
