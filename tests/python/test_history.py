"""history=True: a run's progress generation by generation, beside an unchanged result."""
import json
import math
import pickle
import warnings

import numpy as np
import pandas
import pytest

import brenvald as bv

import support
from support import warned_before_start


def constrained(x):
    # Infeasible near the start, so the best genome's violation changes on the way.
    return float(np.sum(x * x)), max(0.0, 15.0 - float(np.sum(x)))


def two(x):
    return [float(np.sum(x * x)), float(np.sum((x - 1.0) ** 2))]


def single(generations=12, **extra):
    return dict(genome=bv.Real(bounds=[(-5, 5)] * 4), algorithm=bv.Ga(population_size=20, seed=9),
                stop=bv.Stop(generations=generations), fitness=constrained, **extra)


def multi(generations=8, objectives=("minimize", "minimize"), **extra):
    return dict(genome=bv.Real(bounds=[(-2, 3)] * 3), algorithm=bv.Nsga2(seed=4),
                objectives=list(objectives), stop=bv.Stop(generations=generations),
                fitness=two, **extra)


def without(result, *keys):
    return {k: v for k, v in result.items() if k not in ("seconds",) + keys}


def equal(a, b):
    assert a.keys() == b.keys()
    for key in a:
        if isinstance(a[key], str):
            assert a[key] == b[key], key
        else:
            assert np.array_equal(np.asarray(a[key]), np.asarray(b[key]), equal_nan=True), key


@pytest.mark.parametrize("make", [single, multi])
def test_history_changes_no_bit_of_the_result(make):
    plain = bv.run(**make())
    recorded = bv.run(**make(history=True))
    assert "history" not in plain
    equal(without(plain), without(recorded, "history"))


def watching(seen, stop_at=None):
    def on_generation(*args):
        seen.append(args[:5])
        return None if stop_at is None or args[0] < stop_at else False

    return on_generation


# An odd and an even count of rows: the seconds are converted two at a time.
@pytest.mark.parametrize("stop_at", [8, 9])
def test_one_objective_rows_follow_the_run_and_the_users_observer(stop_at):
    seen = []
    result = bv.run(**single(history=True, on_generation=watching(seen, stop_at=stop_at)))
    history = result.history
    assert list(history) == ["generation", "evaluations", "seconds", "best_fitness",
                             "violation"]
    assert [history[k].dtype for k in history] == [np.int64, np.int64] + [np.float64] * 3
    # The user's observer still ran every generation, and its False still ended the run.
    assert result.stop_reason == "aborted" and history.rows == len(seen)
    assert history.generation.tolist() == [s[0] for s in seen]
    assert history.evaluations.tolist() == [s[1] for s in seen]
    assert history.best_fitness.tolist() == [np.nan if s[3] is None else s[3] for s in seen]
    # The seconds too, bit for bit: the row holds the observer's own clock reading.
    assert history.seconds.tobytes() == np.array([s[2] for s in seen]).tobytes()
    assert history.generation[-1] == result.generations == stop_at
    assert history.evaluations[-1] == result.evaluations
    assert history.best_fitness[-1] == result.best_fitness
    assert history.violation[-1] == result.violation
    assert np.all(np.diff(history.seconds) >= 0)
    assert history.violation[0] > 0, "the fixture should start infeasible"


@pytest.mark.parametrize("senses", [("minimize", "minimize"), ("maximize", "minimize")])
def test_several_objectives_give_front_size_ideal_point_and_hypervolume(senses):
    fronts, times = [], []

    def on_generation(generation, evaluations, seconds, size, population, front):
        fronts.append((size, front.values()))
        times.append(seconds)

    reference = [-1.0 if s == "maximize" else 30.0 for s in senses]
    result = bv.run(**multi(objectives=senses, history=True, reference=reference,
                            on_generation=on_generation))
    history = result.history
    assert list(history) == ["generation", "evaluations", "seconds", "front_size", "ideal_0",
                             "ideal_1", "hypervolume"]
    assert history.front_size.tolist() == [size for size, _ in fronts]
    assert history.seconds.tobytes() == np.array(times).tobytes()
    pick = [np.max if s == "maximize" else np.min for s in senses]
    expected = [[pick[i](values[:, i]) for i in range(2)] for _, values in fronts]
    assert np.array_equal(history.ideal, np.array(expected))
    for row, (_, values) in zip(history.hypervolume, fronts):
        assert row == bv.indicator("hypervolume", values, np.array([reference]), list(senses))
    assert history.hypervolume[-1] == bv.indicator(
        "hypervolume", result.front_objectives, np.array([reference]), list(senses))
    assert history.hypervolume[-1] >= history.hypervolume[0]
    assert list(history.reference) == reference and history.objectives == list(senses)


@pytest.mark.parametrize("make, name, text", [
    (multi, "hypervolume", "no `hypervolume`: its columns are generation"),
    (single, "ideal", "^a history of one objective has no ideal point: see best_fitness$"),
    (single, "front_size", "no `front_size`: its columns are generation"),
])
def test_a_column_the_history_lacks_is_named(make, name, text):
    history = bv.run(**make(history=True)).history
    assert "hypervolume" not in history
    for copy in (history, pickle.loads(pickle.dumps(history))):
        with pytest.raises(AttributeError, match=text):
            getattr(copy, name)
        assert not hasattr(copy, name)


def test_without_reference_the_ideal_point_is_there():
    history = bv.run(**multi(history=True)).history
    assert history.ideal.shape == (history.rows, 2)


def test_a_table_a_pickle_and_a_printed_progress(capsys):
    result = bv.run(**single(history=True, verbose=4))
    assert capsys.readouterr().out.count("generation ") == 4  # 0, 4, 8, 12
    table = pandas.DataFrame(result.history)
    assert list(table.columns) == list(result.history) and len(table) == 13
    assert table["best_fitness"].iloc[-1] == result.best_fitness
    back = pickle.loads(pickle.dumps(result))
    equal(back.history, result.history)
    assert type(back.history) is bv.History and back.history.resumed_from is None
    assert repr(result.history).startswith("History(13 generations: generation, ")


@pytest.mark.parametrize("make", [single, multi])
def test_a_resumed_history_holds_the_rows_the_checkpoint_kept(make, tmp_path):
    path = tmp_path / "run.ckpt"
    whole = bv.run(**make(generations=10, history=True)).history
    first = bv.run(**make(generations=4, history=True, checkpoint=path,
                             checkpoint_every=100)).history
    rest = bv.run(**make(generations=10, history=True, resume=path)).history
    assert first.resumed_from is None and rest.resumed_from == str(path)
    equal(without(rest), without(whole))
    # The saved run's seconds are not kept; the resumed run's count from its start.
    assert np.all(np.isnan(rest.seconds[:first.rows]))
    assert not np.any(np.isnan(rest.seconds[first.rows:]))


def _read_back(written, held):
    """Whether `written`, a value json.loads read, is `held`, a result's value, bit for bit
    (NaN as NaN)."""
    if isinstance(held, dict):
        return written.keys() == held.keys() and all(
            _read_back(written[k], held[k]) for k in held)
    if held is None or isinstance(held, str):
        return written == held
    return np.array_equal(np.asarray(written, dtype=np.asarray(held).dtype), held,
                          equal_nan=True)


def _resumed(tmp_path):
    path = tmp_path / "run.ckpt"
    bv.run(**single(generations=3, history=True, checkpoint=path, checkpoint_every=10))
    return bv.run(**single(generations=6, history=True, resume=path))


@pytest.mark.parametrize("make", [
    # A resumed history's rows from the file have no seconds (NaN).
    _resumed,
    # Nothing valid: the violation and the first rows' best are NaN.
    lambda tmp_path: bv.run(**{**single(generations=2, history=True), "fitness": lambda x: None}),
    # Minus infinity is a valid best.
    lambda tmp_path: bv.run(**{**single(generations=2, history=True),
                               "fitness": lambda x: -math.inf if x[0] > 0 else 1.0}),
    lambda tmp_path: bv.run(**{**multi(generations=2, history=True, reference=[9.0, 9.0]),
                               "fitness": lambda x: [math.nan, math.nan]}),
], ids=["resumed", "nothing valid", "minus infinity", "front of nothing valid"])
def test_a_results_json_text_reads_back_as_the_result(make, tmp_path):
    # bv.to_json(result) is what the result's missing to_json points to: its NaN and
    # infinities are written as Python's json writes them, not refused as a setting's.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        result = make(tmp_path)
    back = json.loads(bv.to_json(result))
    assert _read_back(back, {**result, "history": dict(result.history)})
    assert _read_back(json.loads(bv.to_json(result.population)), dict(result.population))
    # A setting still holds finite numbers only.
    with pytest.raises(ValueError, match="must be a finite number"):
        bv.to_json({"result": result, "target": math.nan})


@pytest.mark.parametrize("extra, kind, text", [
    (dict(reference=[1.0, 1.0]), TypeError, "pass history=True too"),
    (dict(history=True, reference=[1.0, 1.0]), ValueError, "needs two or more objectives"),
])
def test_reference_refusals_one_objective(extra, kind, text):
    with pytest.raises(kind, match=text):
        bv.run(**single(**extra))


@pytest.mark.parametrize("reference", [
    [1.0], [1.0, 2.0, 3.0], [[1.0, np.inf]], "far",
    # A truth value beside numbers, which NumPy would read as 1 or 0.
    [True, 1.0], [[1.0, np.True_]], np.array([1.0, False], dtype=object)])
def test_a_reference_point_of_another_shape_is_refused(reference):
    with pytest.raises(ValueError, match="2 finite numbers, one per objective"):
        bv.run(**multi(history=True, reference=reference))


def gradient_sphere(x):
    return 2.0 * x


def mma_form(x):
    # (value, gradient, constraint values g(x) <= 0, their Jacobian): x0 >= 0.5.
    return float(np.sum(x * x)), 2.0 * x, np.array([0.5 - x[0]]), -np.eye(1, len(x))


def constrained_two(x):
    return [float(np.sum(x * x)), float(np.sum((x - 1.0) ** 2))], max(0.0, 0.5 - float(x[0]))


BO = dict(initial_points=4, raw_samples=32, acquisition_starts=2, hyperparameter_starts=2)

# (algorithm, run's options, generations before the checkpoint, in all): every family
# that records a history, constrained where the family takes a violation.
FAMILIES = [
    (bv.Ga(population_size=12, seed=1), {}, 4, 10),
    (bv.LocalSearch(seed=1), {}, 4, 10),
    (bv.De(population_size=10, seed=1), {}, 4, 10),
    (bv.Cmaes(seed=1), {}, 4, 10),
    (bv.Es(parents=3, offspring=9, seed=1), {}, 4, 10),
    (bv.Pso(population_size=10, seed=1), {}, 4, 10),
    (bv.OpenEs(population_size=10, seed=1), {}, 4, 10),
    (bv.NelderMead(seed=1), {}, 5, 14),
    (bv.Islands(islands=[bv.Ga(population_size=6, seed=s) for s in (1, 2)]), {}, 4, 10),
    (bv.FirstOrder(seed=1), {"fitness": lambda x: float(np.sum(x * x)),
                             "gradient": gradient_sphere}, 4, 10),
    (bv.Lbfgsb(seed=1), {"fitness": lambda x: float(np.sum((x - 0.3) ** 4)),
                         "gradient": lambda x: 4.0 * (x - 0.3) ** 3}, 3, 8),
    (bv.Mma(seed=1), {"fitness": mma_form, "combined_gradient": True, "constraints": 1}, 3, 8),
    (bv.Continuation(algorithm=bv.Lbfgsb(seed=1), stages=3, generations=3),
     {"fitness": lambda x: float(np.sum((x - 0.3) ** 4)),
      "gradient": lambda x: 4.0 * (x - 0.3) ** 3, "on_stage": lambda *a: None}, 4, 9),
    (bv.Bo(seed=1, **BO), {}, 5, 8),
    (bv.Nsga2(population_size=12, seed=1), {}, 4, 10),
    (bv.Nsga3(population_size=12, seed=1), {}, 4, 10),
    (bv.Moead(seed=1), {}, 4, 10),
    (bv.SmsEmoa(population_size=12, seed=1), {}, 4, 10),
    (bv.Spea2(population_size=12, seed=1), {}, 4, 10),
]


def family_run(algorithm, options, generations, **extra):
    several = type(algorithm).__name__ in ("Nsga2", "Nsga3", "Moead", "SmsEmoa", "Spea2")
    run = dict(genome=bv.Real(bounds=[(-2, 3)] * 3), algorithm=algorithm,
               stop=bv.Stop(generations=generations), history=True,
               fitness=constrained_two if several else lambda x: (
                   float(np.sum(x * x)), max(0.0, 0.5 - float(x[0]))))
    if several:
        run.update(objectives=["minimize", "minimize"], reference=[20.0, 30.0])
    run.update(options)
    run.update(extra)
    return bv.run(**run)


@pytest.mark.parametrize("algorithm, options, split, generations", FAMILIES,
                         ids=[type(f[0]).__name__ for f in FAMILIES])
def test_every_family_resumed_history_joined_is_the_unbroken_one(algorithm, options, split,
                                                                 generations, tmp_path):
    path = tmp_path / "run.ckpt"
    unbroken = family_run(algorithm, options, generations)
    first = family_run(algorithm, options, split, checkpoint=path, checkpoint_every=100)
    rest = family_run(algorithm, options, generations, resume=path)
    whole = unbroken.history
    assert whole.rows > split + 1 and rest.history.rows == whole.rows
    equal(without(rest.history), without(whole))
    assert np.all(np.isnan(rest.history.seconds[:first.history.rows]))
    if "best_fitness" in whole:
        # The best's violation stands beside every best, the last one the result's.
        found = ~np.isnan(whole.best_fitness)
        assert not np.any(np.isnan(whole.violation[found]))
        assert np.array_equal(np.isnan(whole.violation), ~found)
        for run in (unbroken, rest):
            assert run.history.best_fitness[-1] == run.best_fitness
            assert run.history.violation[-1] == run.violation
    else:
        assert whole.front_size[-1] == len(unbroken.front_objectives)
        feasible = unbroken.front_objectives[unbroken.front_violations == 0]
        if len(feasible):
            assert np.array_equal(whole.ideal[-1], np.min(feasible, axis=0))
            assert whole.hypervolume[-1] == bv.indicator(
                "hypervolume", feasible, np.array([[20.0, 30.0]]), ["minimize", "minimize"])


@pytest.mark.parametrize("route", ["batch", "processes", "space"])
def test_the_history_is_the_same_on_every_route_of_the_fitness(route):
    def score(x):
        return float(np.sum(x * x)), max(0.0, 0.5 - float(x[0]))

    common = dict(algorithm=bv.Ga(population_size=10, seed=2), stop=bv.Stop(generations=6),
                  history=True)
    plain = bv.run(genome=bv.Real(bounds=[(-2, 3)] * 3), fitness=score, **common)
    if route == "batch":
        other = bv.run(genome=bv.Real(bounds=[(-2, 3)] * 3), batch=True, **common,
                       fitness=lambda xs: tuple(map(list, zip(*[score(x) for x in xs]))))
    elif route == "processes":
        other = bv.run(genome=bv.Real(bounds=[(-2, 3)] * 3), **common,
                       fitness=bv.processes(constrained_three, workers=2))
    else:
        space = bv.Space({f"x{i}": bv.Uniform(-2, 3) for i in range(3)})
        other = bv.run(genome=space, **common,
                       fitness=lambda p: score(np.array([p["x0"], p["x1"], p["x2"]])))
    equal(without(other.history), without(plain.history))


def constrained_three(x):
    return float(np.sum(x * x)), max(0.0, 0.5 - float(x[0]))


@pytest.mark.parametrize("extra, text", [
    (dict(reference=[1.0, 1.0]), "reference is the point of the history's hypervolume: it "
                                 "needs history=True"),
    (dict(history=True, reference=[1.0]), "reference is the point of the history's "
     "hypervolume, 2 finite numbers, one per objective of a run of 2 or more"),
    (dict(history=True, reference=[1.0, float("nan")]), "2 finite numbers"),
])
def test_the_modules_history_arguments(extra, text):
    from brenvald import _brenvald

    config = bv.Run(genome=bv.Real(bounds=[(-2, 3)] * 3), algorithm=bv.Nsga2(seed=4),
                    objectives=["minimize", "minimize"], stop=bv.Stop(generations=2)).to_json()
    with pytest.raises(ValueError) as raised:
        _brenvald.run(config, two, **extra)
    assert text in str(raised.value)
    with pytest.raises(TypeError, match="history"):
        _brenvald.run(config, two, history=1)


@pytest.mark.parametrize("route", ["run", "de_polished", "ask_tell"])
@pytest.mark.parametrize("given", ["False", "no", "", 1, 0, None, [True]])
def test_a_history_that_is_no_truth_value_is_refused(route, given):
    # As batch= and parallel= are: read by its truth, the text "False" and 1 recorded a
    # history and 0 or None none, without a word.
    common = dict(genome=bv.Real(bounds=[(-1, 1)] * 2), history=given)
    with pytest.raises(TypeError) as raised:
        if route == "ask_tell":
            bv.AskTell(**common, algorithm=bv.Cmaes(seed=1), stop=bv.Stop(generations=2))
        else:
            bv.run(**common, algorithm=bv.Cmaes(seed=1) if route == "run" else bv.De(seed=1),
                   stop=bv.Stop(evaluations=100), fitness=lambda x: float(x @ x))
    assert str(raised.value) == f"history= is True or False, got {given!r}"
    if route == "run":
        assert bv.run(**single(generations=2), history=np.True_).history.rows == 3


def test_four_objectives_hypervolume_of_a_large_front():
    # 64 or more feasible points of four objectives: the hypervolume runs on a worker
    # while the run's thread answers Ctrl-C, and gives bv.indicator's value.
    def four(x):
        return [float(x[0]), float(x[1]), float(x[2]), float(3.0 - x[0] - x[1] - x[2])]

    result = bv.run(genome=bv.Real(bounds=[(0, 1)] * 3), algorithm=bv.Nsga2(population_size=100,
                                                                            seed=3),
                    objectives=["minimize"] * 4, stop=bv.Stop(generations=3), fitness=four,
                    history=True, reference=[2.0] * 4)
    assert len(result.front_objectives) >= 64
    assert result.history.hypervolume[-1] == bv.indicator(
        "hypervolume", result.front_objectives, np.array([[2.0] * 4]), ["minimize"] * 4)
    assert result.history.front_size[-1] == len(result.front_objectives)


@pytest.mark.parametrize("algorithm", [bv.Nsga2(seed=1), bv.Moead(seed=1)], ids=["nsga2", "moead"])
def test_a_built_in_problem_records_its_history(algorithm):
    # No Python is called by such a run, which may then run its engine apart from the
    # calling thread: the history is recorded all the same.
    problem = bv.problems.multi.Zdt1(variables=6)
    r = bv.run(genome=bv.Real(bounds=problem.info()["bounds"]), algorithm=algorithm,
               problem=problem, stop=bv.Stop(generations=5), history=True, reference=[1.1, 1.1])
    assert len(r.history.generation) == r.generations + 1
    assert r.history.hypervolume[-1] > 0.0


@pytest.mark.parametrize("algorithm, objectives, reference", [
    (bv.Nsga2(population_size=20, seed=2), 2, None),
    (bv.Nsga2(population_size=20, seed=2), 2, [1.1, 8.0]),
    (bv.Spea2(population_size=20, seed=2), 3, [2.0] * 3),
    (bv.Moead(seed=2), 3, None),
    (bv.SmsEmoa(population_size=20, seed=2), 2, [1.1, 8.0]),
    # Four objectives with a reference: rows that may take long stay on the run's thread.
    (bv.Nsga3(seed=2), 4, [2.0] * 4),
], ids=["nsga2", "nsga2-reference", "spea2", "moead", "sms-emoa", "nsga3-four"])
def test_a_built_in_problems_history_is_that_of_the_run_that_calls_back(
        algorithm, objectives, reference, tmp_path):
    # A history alone is recorded on the engine's own thread; an on_generation callback
    # keeps the engine on the calling thread. Both rows, and a resumed run's, are the same.
    problem = (bv.problems.multi.Zdt1(variables=6) if objectives == 2
               else bv.problems.multi.Dtlz2(variables=6, objectives=objectives))

    def run(generations=12, **extra):
        return bv.run(genome=bv.Real(bounds=problem.info()["bounds"]), algorithm=algorithm,
                      problem=problem, stop=bv.Stop(generations=generations), history=True,
                      reference=reference, **extra)

    alone = run().history
    called = run(on_generation=lambda *args: None).history
    checkpoint = tmp_path / "run.ckpt"
    run(generations=5, checkpoint=checkpoint, checkpoint_every=1)
    resumed = run(resume=checkpoint).history
    assert len(alone.generation) == 13
    for other in (called, resumed):
        for name in alone.keys():
            if name != "seconds":
                assert np.array_equal(alone[name], other[name], equal_nan=True), name


@pytest.mark.parametrize("algorithm, objectives, reference, points", [
    (bv.Nsga2(population_size=250), 6, 2.0, "250"),
    (bv.Nsga2(population_size=249), 6, 2.0, None),
    (bv.Nsga2(population_size=5000), 6, None, None),
    (bv.Nsga3(reference_directions=bv.das_dennis(5, 12)), 5, 2.0, "1,820"),
    (bv.Moead(weights=bv.das_dennis(5, 11)), 5, 2.0, None),
    (bv.SmsEmoa(population_size=20_000), 4, 2.0, "20,000"),
    (bv.Spea2(population_size=5000), 3, 2.0, None),
    (bv.Nsga3(), 6, 2.0, None)])
@pytest.mark.parametrize("route", ["run", "ask_tell"])
def test_a_history_of_large_fronts_at_many_objectives_says_so_before_it_waits(
        algorithm, objectives, reference, points, route):
    settings = dict(genome=bv.Real(bounds=[(0, 1)] * 3), algorithm=algorithm,
                    objectives=["minimize"] * objectives, stop=bv.Stop(generations=2),
                    history=True, reference=None if reference is None else [2.0] * objectives)
    said, files = warned_before_start(settings, route, "reference=")
    assert said == ([] if points is None else [said[0]])
    if points is not None:
        assert f"at {objectives} objectives" in said[0]
        assert f"can reach {points} points:" in said[0]
        assert files == {support.__file__}


# The same run stopped by its generations (rows kept as they come, in one piece as long as
# the stop bounds them), by the evaluations of those generations (rows kept in pieces), and
# under a larger generation bound it ends before (rows cut to those made).
@pytest.mark.parametrize("stop", [
    lambda evaluations: bv.Stop(generations=9000),
    lambda evaluations: bv.Stop(evaluations=evaluations),
    lambda evaluations: bv.Stop(generations=300_000, evaluations=evaluations),
])
def test_the_rows_are_those_made_however_the_stop_bounds_them(stop):
    def run(stop, history):
        return bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 3),
                      algorithm=bv.Ga(population_size=10, seed=3),
                      problem=bv.problems.Sphere(dimensions=3), stop=stop, history=history)

    reference = run(bv.Stop(generations=9000), True)
    stop = stop(reference.evaluations)
    plain, recorded = run(stop, False), run(stop, True)
    equal(without(plain), without(recorded, "history"))
    h = recorded.history
    assert h.rows == 9001
    for name in ("generation", "evaluations", "best_fitness", "violation"):
        assert h[name].tobytes() == reference.history[name].tobytes()
    np.testing.assert_array_equal(h["generation"], np.arange(9001))
    assert len(h["seconds"]) == 9001 and np.all(np.diff(h["seconds"]) >= 0)


# The buffers of freed columns serve later runs: a result's columns stay its own while
# runs of other lengths (one chunk, or rows kept in pieces past it) come and go, and a
# run that reuses them gives the rows of the same run made first.
@pytest.mark.parametrize("stop", [
    bv.Stop(generations=3000),
    bv.Stop(evaluations=20_000),
])
def test_a_results_columns_stay_its_own_while_later_runs_reuse_freed_ones(stop):
    def run(stop, seed=3):
        return bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 3), algorithm=bv.LocalSearch(seed=seed),
                      problem=bv.problems.Sphere(dimensions=3), stop=stop, history=True)

    kept = run(stop)
    copied = {name: column.copy() for name, column in kept.history.items()}
    first = run(stop, seed=4).history
    firsts = {name: column.tobytes() for name, column in first.items() if name != "seconds"}
    del first
    for other in (bv.Stop(generations=10), bv.Stop(generations=5000), stop):
        run(other, seed=5)
    again = run(stop, seed=4).history
    assert {name: column.tobytes() for name, column in again.items() if name != "seconds"} \
        == firsts
    for name, column in kept.history.items():
        assert column.dtype == copied[name].dtype and column.tobytes() == copied[name].tobytes()
