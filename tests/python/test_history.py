"""history=True: a run's progress generation by generation, beside an unchanged result."""
import pickle

import numpy as np
import pandas
import pytest

import brenvald as bv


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


def test_one_objective_rows_follow_the_run_and_the_users_observer():
    seen = []
    result = bv.run(**single(history=True, on_generation=watching(seen, stop_at=9)))
    history = result.history
    assert list(history) == ["generation", "evaluations", "seconds", "best_fitness",
                             "violation"]
    assert [history[k].dtype for k in history] == [np.int64, np.int64] + [np.float64] * 3
    # The user's observer still ran every generation, and its False still ended the run.
    assert result.stop_reason == "aborted" and history.rows == len(seen)
    assert history.generation.tolist() == [s[0] for s in seen]
    assert history.evaluations.tolist() == [s[1] for s in seen]
    assert history.best_fitness.tolist() == [np.nan if s[3] is None else s[3] for s in seen]
    assert history.generation[-1] == result.generations == 9
    assert history.evaluations[-1] == result.evaluations
    assert history.best_fitness[-1] == result.best_fitness
    assert history.violation[-1] == result.violation
    assert np.all(np.diff(history.seconds) >= 0)
    assert history.violation[0] > 0, "the fixture should start infeasible"


@pytest.mark.parametrize("senses", [("minimize", "minimize"), ("maximize", "minimize")])
def test_several_objectives_give_front_size_ideal_point_and_hypervolume(senses):
    fronts = []

    def on_generation(generation, evaluations, seconds, size, population, front):
        fronts.append((size, front.values()))

    reference = [-1.0 if s == "maximize" else 30.0 for s in senses]
    result = bv.run(**multi(objectives=senses, history=True, reference=reference,
                            on_generation=on_generation))
    history = result.history
    assert list(history) == ["generation", "evaluations", "seconds", "front_size", "ideal_0",
                             "ideal_1", "hypervolume"]
    assert history.front_size.tolist() == [size for size, _ in fronts]
    pick = [np.max if s == "maximize" else np.min for s in senses]
    expected = [[pick[i](values[:, i]) for i in range(2)] for _, values in fronts]
    assert np.array_equal(history.ideal, np.array(expected))
    for row, (_, values) in zip(history.hypervolume, fronts):
        assert row == bv.indicator("hypervolume", values, np.array([reference]), list(senses))
    assert history.hypervolume[-1] == bv.indicator(
        "hypervolume", result.front_objectives, np.array([reference]), list(senses))
    assert history.hypervolume[-1] >= history.hypervolume[0]
    assert list(history.reference) == reference and history.objectives == list(senses)


def test_without_reference_there_is_no_hypervolume_column():
    history = bv.run(**multi(history=True)).history
    assert "hypervolume" not in history and history.ideal.shape == (history.rows, 2)
    with pytest.raises(AttributeError, match="no `hypervolume`: its columns are generation"):
        history.hypervolume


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
def test_a_resumed_history_goes_on_where_the_checkpoint_was_written(make, tmp_path):
    path = tmp_path / "run.ckpt"
    whole = bv.run(**make(generations=10, history=True)).history
    first = bv.run(**make(generations=4, history=True, checkpoint=path,
                             checkpoint_every=100)).history
    rest = bv.run(**make(generations=10, history=True, resume=path)).history
    assert first.resumed_from is None and rest.resumed_from == str(path)
    assert rest.generation[0] == first.generation[-1] + 1
    joined = {k: np.concatenate([first[k], rest[k]]) for k in whole}
    equal(without(joined), without(whole))


@pytest.mark.parametrize("extra, kind, text", [
    (dict(reference=[1.0, 1.0]), TypeError, "pass history=True too"),
    (dict(history=True, reference=[1.0, 1.0]), ValueError, "needs two or more objectives"),
])
def test_reference_refusals_one_objective(extra, kind, text):
    with pytest.raises(kind, match=text):
        bv.run(**single(**extra))


@pytest.mark.parametrize("reference", [[1.0], [1.0, 2.0, 3.0], [[1.0, np.inf]], "far"])
def test_a_reference_point_of_another_shape_is_refused(reference):
    with pytest.raises(ValueError, match="2 finite numbers, one per objective"):
        bv.run(**multi(history=True, reference=reference))
