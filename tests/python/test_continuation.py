"""The staged continuation run from `run`: stages by budget and by
convergence, the `on_stage` and `on_stage_finished` callables, "stages" in
the result, the control's "stage", the callables' exceptions, the messages,
and a resumed continuation."""
import json

import numpy as np
import pytest

from brenvald import _brenvald

from support import outcome

run = _brenvald.run


def config(inner, stages=3, generations=None, keep=None, bounds=None, stop=None):
    algorithm = {"type": "continuation", "stages": stages, "algorithm": inner}
    if generations is not None:
        algorithm["generations"] = generations
    if keep is not None:
        algorithm["keep"] = keep
    return json.dumps({"genome": {"type": "real", "bounds": bounds or [[-1e9, 1e9]]},
                       "algorithm": algorithm, "objectives": ["minimize"],
                       "stop": stop or {"generations": 1000}})


LINEAR = {"type": "first_order", "step": {"type": "gradient", "learning_rate": 1e-3},
          "gradients": "supplied", "initial_genome": [0.0]}
QUADRATIC = {"type": "first_order", "step": {"type": "gradient", "learning_rate": 0.25},
             "gradients": "supplied", "initial_genome": [1.0]}


def linear(x):
    return float(x[0])


def ones(x):
    return np.ones_like(x)


def ignore(*args):
    pass


def test_one_stage_is_the_inner_method_with_a_record():
    calls = []
    r = run(config(QUADRATIC, stages=1, bounds=[[-2, 2]]), lambda x: float(x[0] ** 2),
            gradient=lambda x: 2 * x, on_stage=calls.append)
    assert (r["generations"], r["evaluations"], r["stop_reason"]) == (21, 22, "converged")
    assert r["stages"] == [{"index": 0, "generations": 21, "evaluations": 22,
                            "best_fitness": 2.2737367544323206e-13, "end": "finished"}]
    assert calls == [0]
    assert list(r)[-1] == "stages"


def test_budgeted_stages_with_the_callables_and_the_control():
    events = []

    def control(running, *rest):
        events.append(("control", running.get("stage")))

    def finished(stage, point):
        events.append(("finished", stage["index"], point.tolist()))
        point[0] = 1e6  # a copy: the run doesn't see it

    r = run(config(LINEAR, stages=3, generations=5), linear, gradient=ones,
            on_stage=lambda i: events.append(("start", i)), on_stage_finished=finished,
            control=control)
    assert (r["generations"], r["evaluations"], r["stop_reason"]) == (15, 18, "converged")
    assert [s["end"] for s in r["stages"]] == ["generations"] * 3
    assert [(s["index"], s["generations"], s["evaluations"]) for s in r["stages"]] == [
        (0, 5, 6), (1, 5, 6), (2, 5, 6)]
    assert events[0] == ("start", 0)
    assert events[1:6] == [("control", "0")] * 5
    assert events[6][0:2] == ("finished", 0)
    assert events[7:9] == [("start", 1), ("control", "1")]
    assert r["best_genome"].tolist() == [-0.015000000000000006]


def test_the_stage_name_and_a_rate_set_in_stage_zero_stays():
    seen = []

    def control(running, generation, *rest):
        if generation == 0:
            seen.append(outcome(lambda: running.set("learning_rate", "0.05")))
            seen.append(outcome(lambda: running.set("stage", "2")))
        if generation == 5:
            seen.append((running.get("stage"), running.get("learning_rate")))

    run(config(LINEAR, stages=2, generations=5), linear, gradient=ones, on_stage=lambda i: None,
        control=control)
    assert seen == [None, (ValueError, "the algorithm has no setting `stage` to control"),
                    ("1", "0.05")]


def test_a_stop_mid_stage_lists_the_finished_stages_only():
    r = run(config(LINEAR, stages=3, generations=5, stop={"generations": 3}), linear,
            gradient=ones, on_stage=lambda i: None)
    assert r["stages"] == []
    r = run(config(LINEAR, stages=3, generations=5, stop={"generations": 7}), linear,
            gradient=ones, on_stage=lambda i: None)
    assert [s["index"] for s in r["stages"]] == [0]


@pytest.mark.parametrize("settings, kw, text", [
    (config(LINEAR), {}, "a Continuation needs on_stage"),
    (config(LINEAR, stages=0), {"on_stage": ignore}, "invalid setting `stages`: must be at least 1, got 0"),
    (config(LINEAR, generations=0), {"on_stage": ignore},
     "invalid setting `generations`: a stage's budget must be at least 1 generation, got 0"),
    (config({"type": "nelder_mead"}), {"on_stage": ignore},
     "Continuation wraps a gradient method: FirstOrder, Lbfgsb or Mma"),
    (config({"type": "first_order", "step": {"type": "gradient", "learning_rate": 0}}),
     {"on_stage": ignore},
     "invalid setting `step`: the learning rate must be greater than 0 and finite, got 0"),
])
def test_messages(settings, kw, text):
    with pytest.raises(ValueError) as e:
        run(settings, linear, gradient=ones, **kw)
    assert str(e.value) == text


class Boom(Exception):
    pass


def test_an_exception_of_on_stage_wins():
    def on_stage(i):
        if i == 1:
            raise Boom("start")

    def fitness(x):
        return float(x[0])

    with pytest.raises(Boom, match="start"):
        run(config(LINEAR, generations=2), fitness, gradient=ones, on_stage=on_stage)
    with pytest.raises(Boom, match="at once"):
        run(config(LINEAR), fitness, gradient=ones,
            on_stage=lambda i: (_ for _ in ()).throw(Boom("at once")))


def test_after_on_stage_finished_raised_nothing_is_called_again():
    calls = []

    def finished(stage, point):
        calls.append(("finished", stage["index"]))
        raise Boom("finished")

    with pytest.raises(Boom, match="finished"):
        run(config(LINEAR, generations=2), linear, gradient=ones,
            on_stage=lambda i: calls.append(("start", i)), on_stage_finished=finished)
    assert calls == [("start", 0), ("finished", 0)]
    calls.clear()
    with pytest.raises(Boom, match="finished"):
        run(config(LINEAR, stages=1, generations=2), linear, gradient=ones,
            on_stage=lambda i: calls.append(("start", i)), on_stage_finished=finished)
    assert calls == [("start", 0), ("finished", 0)]


def test_a_nan_best_reads_none():
    r = run(config({**LINEAR, "step": {"type": "gradient", "learning_rate": 1.0}}, stages=2,
                   generations=1), lambda x: None, gradient=ones, on_stage=lambda i: None)
    # An invalid start ends each stage at once.
    assert [(s["best_fitness"], s["end"]) for s in r["stages"]] == [(None, "finished")] * 2
    assert r["best_fitness"] is None


@pytest.mark.parametrize("keep", ["state", "point"])
def test_a_resumed_continuation_equals_the_unbroken_one(tmp_path, keep):
    inner = {"type": "first_order", "step": {"type": "adam", "learning_rate": 0.1},
             "gradients": "central", "seed": 2}
    c = lambda g: config(inner, stages=4, generations=6, keep=keep, bounds=[[-3, 3]] * 2,
                         stop={"generations": g})
    shift = []

    def fitness(x):
        return float(np.sum((x - len(shift)) ** 2))

    unbroken = run(c(20), fitness, on_stage=shift.append)
    starts = list(shift)
    for split in [0, 4, 9]:
        shift.clear()
        path = tmp_path / f"at{split}.ckpt"
        run(c(split), fitness, on_stage=shift.append, checkpoint=path, checkpoint_every=1)
        saved_stage = shift[-1]
        shift.clear()
        shift.extend(range(saved_stage))
        resumed_calls = []

        def on_stage(i):
            resumed_calls.append(i)
            shift.append(i)

        resumed = run(c(20), fitness, on_stage=on_stage, resume=path)
        assert resumed_calls[0] == saved_stage
        assert resumed["stages"] == unbroken["stages"], split
        assert resumed["best_genome"].tolist() == unbroken["best_genome"].tolist(), split
    assert starts == [0, 1, 2, 3]


def test_the_checkpoint_holds_the_tag(tmp_path):
    import struct
    path = tmp_path / "run.ckpt"
    run(config(LINEAR, generations=2, stop={"generations": 3}), linear, gradient=ones,
        on_stage=ignore, checkpoint=path, checkpoint_every=1)
    image = path.read_bytes()
    tag = (b"_brenvald::checkpoint::Saved<'_, brenvald::algorithm::continuation::Continuation"
           b"<brenvald::algorithm::first_order::FirstOrder>>")
    assert image[17:17 + len(tag)] == tag


def test_through_the_package():
    import brenvald as bv
    seen = []

    def control(running, *rest):
        assert type(running) is bv.RunningContinuationFirstOrder
        seen.append((running.stage, running.learning_rate))

    r = bv.run(genome=bv.Real(bounds=[(-1e9, 1e9)]),
               algorithm=bv.Continuation(algorithm=bv.FirstOrder(
                   step=bv.Gradient(learning_rate=1e-3), gradients="supplied",
                   initial_genome=[0.0]), stages=2, generations=2),
               stop=bv.Stop(generations=100), fitness=linear, gradient=ones, on_stage=ignore,
               control=control)
    assert [s["index"] for s in r.stages] == [0, 1]
    assert seen[0] == (0, 1e-3) and seen[-1][0] == 1


@pytest.mark.parametrize("inner", [
    {"type": "lbfgsb", "initial_genome": [-1.2, 1.0]},
    {"type": "first_order", "step": {"type": "adam", "learning_rate": 0.05},
     "initial_genome": [-1.2, 1.0], "seed": 1},
], ids=["lbfgsb", "first_order"])
@pytest.mark.parametrize("answer", [float("nan"), None], ids=["nan", "none"])
def test_a_last_stage_of_no_valid_score_is_told_apart_from_a_run_of_none(inner, answer):
    # Stage 0 scores; stage 1 gets only failures. The best is the last stage's, None, but
    # the run's evaluations were not all failures, and the warning says which stage.
    import warnings
    import brenvald as bv
    stage = []

    def fitness(x):
        return answer if stage[-1] == 1 else float(np.sum((x - 0.5) ** 2))

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = bv.run(genome=bv.Real(bounds=[(-2.0, 2.0)] * 2),
                   algorithm=bv.Continuation.from_dict(
                       {"type": "continuation", "algorithm": inner, "stages": 2,
                        "generations": 40}),
                   stop=bv.Stop(evaluations=3000), fitness=fitness, on_stage=stage.append)
    assert r.best_fitness is None and r.stages[0]["best_fitness"] is not None
    told = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
    assert not any(f"all {r.evaluations} results" in text for text in told), told
    assert any("last stage" in text and "stage 0" in text for text in told), told


@pytest.mark.parametrize("name", ["on_stage", "on_stage_finished"])
def test_an_async_stage_callback_is_refused_where_stages_call_it(name):
    import brenvald as bv

    async def later(*args):
        return None

    def fitness(x):
        return float(x[0] ** 2)

    with pytest.raises(TypeError) as e:
        bv.run(genome=bv.Real(bounds=[(-2, 2)]),
               algorithm=bv.Continuation(algorithm=bv.Lbfgsb(initial_genome=[1.0]), stages=2,
                                         generations=2),
               stop=bv.Stop(generations=10), fitness=fitness, **{name: later})
    assert str(e.value).startswith(f"{name}= is an async def function")
    # A method without stages never calls it: given, it stays unused, as it always did.
    r = bv.run(genome=bv.Real(bounds=[(-2, 2)]), algorithm=bv.Lbfgsb(initial_genome=[1.0]),
               stop=bv.Stop(generations=3), fitness=fitness, **{name: later})
    assert r.generations >= 1


@pytest.mark.parametrize("name, called", [
    ("on_stage", "with the index of each stage as it begins"),
    ("on_stage_finished", "with each stage's record and point as it ends"),
    ("on_generation", "after every generation"),
    ("control", "after every generation with the running algorithm"),
])
def test_a_callback_that_is_no_function_is_refused_before_any_evaluation(name, called):
    import brenvald as bv
    calls = []

    def fitness(x):
        calls.append(1)
        return float(x[0] ** 2)

    callbacks = {"on_stage": ignore, name: 3}
    with pytest.raises(TypeError) as e:
        bv.run(genome=bv.Real(bounds=[(-2, 2)]),
               algorithm=bv.Continuation(algorithm=bv.Lbfgsb(initial_genome=[1.0]), stages=2,
                                         generations=2),
               stop=bv.Stop(generations=10), fitness=fitness, **callbacks)
    assert str(e.value) == f"{name}= is a function, called {called}; got 3"
    assert calls == []
    # A method without stages never calls the stage callables: given, they stay unused.
    if name.startswith("on_stage"):
        r = bv.run(genome=bv.Real(bounds=[(-2, 2)]), algorithm=bv.Lbfgsb(initial_genome=[1.0]),
                   stop=bv.Stop(generations=3), fitness=fitness, **{name: 3})
        assert r.generations >= 1


@pytest.mark.parametrize("name", ["on_stage", "on_stage_finished"])
@pytest.mark.parametrize("answer", [False, True, 0, "stop"])
def test_what_a_stage_callback_returns_is_ignored_with_a_word(name, answer):
    # Read as on_generation's, a False would stop the run; it stopped nothing, silently.
    import brenvald as bv

    def fitness(x):
        return float(x[0] ** 2 + 1.0)

    def run_with(callback):
        return bv.run(genome=bv.Real(bounds=[(-2, 2)]),
                      algorithm=bv.Continuation(algorithm=bv.Lbfgsb(initial_genome=[1.0]),
                                                stages=3, generations=2),
                      stop=bv.Stop(generations=10), fitness=fitness,
                      **{"on_stage": ignore, name: callback})

    plain = run_with(ignore)
    with pytest.warns(UserWarning) as caught:
        answered = run_with(lambda *args: answer)
    assert [str(w.message) for w in caught] == [
        f"{name} returned {answer!r}, which is ignored: only on_generation stops a run (by "
        "returning False)"]
    assert answered.stages == plain.stages and answered.best_fitness == plain.best_fitness
