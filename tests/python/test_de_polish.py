"""De's polish: a local method from De's best on a share of the budget, within it, with
one honest result, history, checkpoints and repeats of both phases."""

import json
import math
import os
import pathlib
import pickle
import shutil
import time
import warnings

import numpy as np
import pytest

import brenvald as bv

from support import result_bits
import worker_fitness as wf

GENES = 4
REAL = bv.Real(bounds=[(-5.0, 5.0)] * GENES)
BUDGET = 1200


def bowl(x):
    return float(np.sum((np.asarray(x) - np.arange(GENES) * 0.5) ** 2))


def plain_line(x):
    return float(x[0] + x[1] - 1.0)


def on_circle(x):
    return float(x[2] ** 2 + x[3] ** 2 - 1.0)


def valley(x):
    # A curved valley, where the local method takes many steps.
    return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))


def steps(x):
    # Flat between the steps: no gradient for the local method to follow.
    return float(np.floor(np.sum(np.asarray(x) ** 2)))


LINE = [plain_line]
# A built-in task that maximizes: left out, the run's objectives are its own.
BALANCE = {"type": "balance", "task": {"type": "double_pole", "velocities": False},
           "network": {"type": "mlp", "layers": [3, 1], "activation": "identity",
                       "output_activation": "identity", "bias": True},
           "fitness": "damping", "steps": 200}
EQUAL = [plain_line, bv.Equality(on_circle, tolerance=1e-6)]
# Under Stop(evaluations=5000) De alone sizes 50 genomes, De on the polish's default
# share 40: more given genomes than the share's population holds.
STARTS = np.linspace(-1.0, 1.0, 45 * GENES).reshape(45, GENES)


def polished(stop=None, share=0.1, polish_sweep=None, **kw):
    kw.setdefault("fitness", bowl)
    return bv.run(genome=REAL, algorithm=bv.De(seed=3, polish=share, polish_sweep=polish_sweep),
                  stop=stop or bv.Stop(evaluations=BUDGET), **kw)


bits = result_bits


def de_alone(share, **kw):
    """De as the polish's first phase runs it: on the budget less the polish's share."""
    kw.setdefault("fitness", bowl)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # De alone may end infeasible where the polish won't
        return bv.run(genome=REAL, algorithm=bv.De(seed=3, polish=0),
                      stop=bv.Stop(evaluations=BUDGET - round(share * BUDGET)), **kw)


@pytest.mark.parametrize("kw, method, improved", [
    ({}, "lbfgsb", True),
    ({"constraints": LINE}, "mma", True),
    ({"constraints": EQUAL}, "mma", True),
    ({"fitness": steps}, "lbfgsb", False),
    ({"objectives": "maximize", "fitness": lambda x: -bowl(x)}, "lbfgsb", True),
    ({"problem": bv.problems.Sphere(dimensions=GENES), "fitness": None}, "lbfgsb", True),
    ({"problem": BALANCE, "fitness": None}, "lbfgsb", True),
    ({"batch": True, "fitness": lambda xs: [bowl(x) for x in xs]}, "lbfgsb", True),
], ids=["plain", "inequality", "equality", "flat", "maximize", "problem", "maximizing problem",
        "batch"])
def test_the_result_says_what_the_polish_did_within_the_budget(kw, method, improved):
    r = polished(history=True, **kw)
    first = de_alone(0.1, **kw)
    p = r.polish
    assert (p["method"], p["improved"]) == (method, improved)
    assert r.evaluations == first.evaluations + p["evaluations"] <= BUDGET
    assert p["evaluations"] > 0 and r.stop_reason == p["stop_reason"]
    assert r.history.rows == first.generations + 1 + r.generations - first.generations
    ev = r.history["evaluations"]
    assert np.all(np.diff(ev) > 0) and ev[-1] == r.evaluations
    assert np.all(np.diff(r.history["generation"]) == 1)
    maximized = "objectives" in kw or kw.get("problem") is BALANCE
    assert r.history.objectives == ["maximize" if maximized else "minimize"]
    if improved:
        sign = -1 if maximized else 1
        assert sign * r.best_fitness < sign * first.best_fitness and r.violation == 0.0
    else:
        assert r.best_fitness == first.best_fitness
        assert r.best_genome.tolist() == first.best_genome.tolist()
    if "constraints" in kw:
        assert r.constraint_values.shape == (len(kw["constraints"]),)
        assert r.constraint_values[0] <= 0.0
        if len(kw["constraints"]) == 2:
            assert abs(r.constraint_values[1]) <= 1e-6


@pytest.mark.parametrize("stop, skipped", [
    (bv.Stop(evaluations=BUDGET, target=1e3), "De stopped on 'target'"),
    (bv.Stop(evaluations=BUDGET, generations=3), "De stopped on 'generations'"),
])
def test_no_polish_when_de_stops_on_another_condition(stop, skipped):
    r = polished(stop=stop)
    assert r.polish["skipped"].startswith(skipped) and r.polish["evaluations"] == 0
    assert r.stop_reason == skipped.split("'")[1]


@pytest.mark.parametrize("beyond, kw", [
    (None, {"constraints": LINE}),
    (2, {"constraints": LINE}),
    (1, {}),
    (1, {"constraints": LINE}),
    (0, {}),
], ids=["no bound", "one after the start", "the start alone", "mma, the start alone",
        "none left"])
def test_the_polish_keeps_to_the_stop_s_generations(beyond, kw):
    # The stop's generations, so many beyond De's last: the polish's start is the next.
    first = de_alone(0.1, **kw).generations
    generations = None if beyond is None else first + beyond
    calls = []
    r = polished(stop=bv.Stop(evaluations=BUDGET, generations=generations), history=True,
                 fitness=lambda x: calls.append(1) or bowl(x), **kw)
    assert r.evaluations == len(calls) <= BUDGET
    assert r.history.rows == r.generations + 1 and r.history["evaluations"][-1] == len(calls)
    if beyond is None:
        assert r.generations > first + 10  # the unbounded run, against which the others hold
    elif beyond > 0:
        assert r.generations == generations and r.polish["evaluations"] > 0
    else:
        assert r.polish["skipped"] == f"De spent the stop's {generations} generations with its share"
        assert r.generations == first


@pytest.mark.parametrize("seconds", [0.0, 1e6], ids=["spent with De's share", "left"])
def test_the_polish_keeps_to_the_stop_s_time(seconds):
    # De's share is its first population: a time of 0 runs out in the generation that
    # spends it, which leaves the local method none and ends the run on the time (De's
    # own stop, on its share, names the evaluations first).
    calls = []
    r = bv.run(genome=REAL, algorithm=bv.De(seed=3, population_size=10, polish=0.5),
               fitness=lambda x: calls.append(1) or bowl(x), history=True,
               stop=bv.Stop(evaluations=20, time=seconds))
    assert r.evaluations == len(calls) == r.history["evaluations"][-1]
    if seconds:
        assert r.polish["evaluations"] > 0 and r.generations > 0
    else:
        assert r.polish["skipped"] == "De spent the stop's time of 0 s with its share"
        assert (r.evaluations, r.generations, r.stop_reason) == (10, 0, "time")


@pytest.mark.parametrize("kw", [{}, {"constraints": EQUAL}, {"problem": BALANCE, "fitness": None}],
                         ids=["plain", "constrained", "maximizing problem"])
@pytest.mark.parametrize("when", ["de", "polish"])
@pytest.mark.parametrize("changed", [False, True], ids=["same stop", "changed stop"])
def test_a_checkpoint_of_either_phase_resumes_bit_for_bit(tmp_path, kw, when, changed):
    path = tmp_path / "run.ckpt"
    copy = tmp_path / "copy.ckpt"
    taken, polish_calls = [], []

    def keep(generation, evaluations, *rest):
        # A save of the phase (the file is written after the call: the polish's own from
        # its second call), with the record of the first phase beside it.
        side = json.loads(path.with_name(path.name + ".polish").read_text())
        polish_calls.append("best_genome" in side)
        if not taken and (sum(polish_calls) == 2 if when == "polish" else evaluations > 400):
            shutil.copy(path, copy)
            shutil.copy(path.with_name(path.name + ".polish"),
                        copy.with_name(copy.name + ".polish"))
            taken.append(evaluations)

    whole = polished(history=True, checkpoint=path, checkpoint_every=1, on_generation=keep,
                     **kw)
    assert taken
    stop = bv.Stop(evaluations=BUDGET + 300) if changed else None
    again = polished(stop=stop, history=True, resume=copy, **kw)
    assert again.history.resumed_from == os.fspath(copy)
    if not changed:
        assert bits(again) == bits(whole)
        return
    # Under the larger budget the run goes on from the save, within the new budget, and
    # its rows up to the save are the saved run's.
    assert bits(polished(stop=stop, history=True, resume=copy, **kw)) == bits(again)
    assert again.evaluations <= BUDGET + 300 and again.polish["evaluations"] > 0
    assert again.evaluations > BUDGET or again.stop_reason == "converged"
    saved = int(np.searchsorted(whole.history["evaluations"], taken[0]))
    for name in ("evaluations", "best_fitness"):
        assert again.history[name][:saved].tolist() == whole.history[name][:saved].tolist()


@pytest.mark.parametrize("kw", [{}, {"constraints": EQUAL}], ids=["plain", "constrained"])
@pytest.mark.parametrize("stop", [bv.Stop(evaluations=BUDGET // 2),
                                  bv.Stop(evaluations=BUDGET, generations=5)],
                         ids=["smaller budget", "generations De had spent"])
def test_a_polish_save_resumed_past_its_stop_keeps_what_the_polish_did(tmp_path, kw, stop):
    path = tmp_path / "run.ckpt"
    # (A sweep after the polish saves nothing: a resumed run redoes it, where its stop
    # leaves room, from the polish's last save.)
    kw = dict(kw, polish_sweep=0)
    saved = polished(checkpoint=path, checkpoint_every=1, history=True, **kw,
                     on_generation=lambda g, e, *rest: e < BUDGET - 20)
    assert saved.polish["evaluations"] > 0
    again = polished(stop=stop, resume=path, history=True, **kw)
    # Nothing is run, and nothing the saved run spent or found is taken back.
    assert again.polish.get("skipped") is None
    assert again.polish["evaluations"] == saved.polish["evaluations"]
    for name in ("evaluations", "generations", "best_fitness"):
        assert again[name] == saved[name], name
    assert again.best_genome.tolist() == saved.best_genome.tolist()
    assert again.history["evaluations"].tolist() == saved.history["evaluations"].tolist()


@pytest.mark.parametrize("history", [True, False], ids=["saved with history", "saved without"])
def test_a_polish_save_resumed_counts_its_seconds_from_its_own_start(tmp_path, history):
    path = tmp_path / "run.ckpt"
    de = BUDGET - round(0.1 * BUDGET)
    # Stopped a few steps into the polish, which the resumed run goes on with.
    saved = polished(checkpoint=path, checkpoint_every=1, history=history, fitness=valley,
                     on_generation=lambda g, e, *rest: e < de + 12)
    assert saved.stop_reason == "aborted" and saved.polish["evaluations"] > 0
    again = polished(resume=path, history=True, fitness=valley)
    assert again.polish["evaluations"] > saved.polish["evaluations"]
    seconds, evaluations = again.history["seconds"], again.history["evaluations"]
    # De ran in the call that saved: its rows, as every row a file held, have no seconds
    # of this call; this call's rows, and the result's seconds, count from its start.
    held = int(np.isnan(seconds).sum())
    assert np.isnan(seconds[:held]).all() and np.all(np.diff(seconds[held:]) >= 0)
    assert np.isnan(seconds[evaluations <= de]).all()
    assert (held > 0) == history and again.seconds == seconds[-1]
    if not history:
        # Saved without history: the rows start after the save.
        assert evaluations[0] > de


@pytest.mark.parametrize("stop", [bv.Stop(generations=40), bv.Stop(time=600.0)],
                         ids=["generations", "time"])
def test_a_polish_save_resumed_under_a_stop_with_no_budget_says_it_needs_one(tmp_path, stop):
    path = tmp_path / "run.ckpt"
    saved = polished(checkpoint=path, checkpoint_every=1,
                     on_generation=lambda g, e, *rest: e < BUDGET - 20)
    assert saved.polish["evaluations"] > 0
    with pytest.raises(ValueError, match="give Stop\\(evaluations=...\\)"):
        bv.run(genome=REAL, algorithm=bv.De(seed=3), fitness=bowl, resume=path, stop=stop)


@pytest.mark.parametrize("saved, resumed, when, ran, give", [
    (None, LINE, "de", "without constraint functions (Lbfgsb on the score alone, then its "
     "sweep)", "without constraints="),
    (None, LINE, "polish", "without constraint functions (Lbfgsb on the score alone, then its "
     "sweep)", "without constraints="),
    (LINE, None, "polish", "with constraint functions (Mma, which follows them)",
     "with the constraints= it was saved with"),
])
def test_a_resume_that_would_change_the_polish_s_local_method_says_so(
        tmp_path, saved, resumed, when, ran, give):
    # The package's polish, whose local method (and sweep) the constraints chose: a resume
    # keeps the saved run's, which the settings given never named.
    path = tmp_path / "run.ckpt"
    common = dict(genome=REAL, algorithm=bv.De(seed=3), fitness=bowl,
                  stop=bv.Stop(evaluations=BUDGET))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        bv.run(**common, checkpoint=path, checkpoint_every=1,
               **({} if saved is None else {"constraints": saved}),
               on_generation=None if when == "polish" else lambda g, e, *rest: e < 400)
    with pytest.raises(ValueError) as raised:
        bv.run(**common, resume=path, **({} if resumed is None else {"constraints": resumed}))
    assert str(raised.value) == (
        f"{path} was saved by a De whose polish runs {ran}: a resume keeps the saved run's "
        f"local method, so resume {give}, or start afresh (leave out resume=, and save to "
        "another path to keep the file)")


@pytest.mark.parametrize("record, text", [
    (None, "the record of the De phase beside it"),
    ("{]", "the record of the polish beside the checkpoint, could not be read"),
    ('{"share": -1}', "the record of the polish beside the checkpoint, could not be read"),
    # Nested past the JSON reader's depth: no record either, not a RecursionError.
    ("[" * 10 ** 5, "the record of the polish beside the checkpoint, could not be read"),
    # De's result edited: never a bare KeyError or TypeError, a NaN best or a count no run
    # made in the merged result.
    *[(edit, "the record of the polish beside the checkpoint, could not be read") for edit in [
        lambda r: r.pop("generations"),
        lambda r: r.update(evaluations="240"),
        lambda r: r.update(evaluations=10 ** 30),
        lambda r: r.update(best_fitness=math.nan),
        lambda r: r.update(best_fitness=[]),
        lambda r: r.update(violation=None),
        lambda r: r.update(stop_reason=None),
        lambda r: r.update(population=None),
        lambda r: r["population"].update(genomes=r["population"]["genomes"][:1]),
        lambda r: r.update(sweep=10 ** 30),
    ]],
])
def test_a_polish_checkpoint_without_its_record_is_refused(tmp_path, record, text):
    path = tmp_path / "run.ckpt"
    polished(checkpoint=path, checkpoint_every=1)
    side = path.with_name(path.name + ".polish")
    if record is None:
        os.remove(side)
    elif callable(record):
        written = json.loads(side.read_text())
        assert "best_genome" in written  # saved in the polish, after De's result
        record(written)
        side.write_text(json.dumps(written))
    else:
        side.write_text(record)
    with pytest.raises(ValueError, match=text) as e:
        polished(resume=path)
    assert str(side) in str(e.value)


def test_a_polished_run_repeats_on_one_and_several_threads(isolated):
    code = """
        import os, sys
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from test_de_polish import EQUAL, bits, polished
        print(bits(polished(parallel=True, constraints=EQUAL, history=True)))
    """
    here = repr(str(pathlib.Path(__file__).parent))
    one = isolated(code.replace("CPUS", "1").replace("HERE", here))
    many = isolated(code.replace("CPUS", "4").replace("HERE", here))
    assert one == many == bits(polished(constraints=EQUAL, history=True)) + "\n"


@pytest.mark.filterwarnings("ignore:bv.processes.*workers on:RuntimeWarning")
def test_a_polished_run_on_processes_gives_the_serial_bits():
    serial = polished(fitness=wf.sphere, constraints=LINE)
    with bv.processes(wf.sphere, workers=2, measure=False) as spread:
        spread_out = polished(fitness=spread, constraints=LINE)
    assert bits(spread_out) == bits(serial)


# The filters each call of _warned_each_call met, once each.
_FILTERS_MET: list[list[tuple]] = []


def _warned_each_call(x):
    if list(warnings.filters) not in _FILTERS_MET:
        _FILTERS_MET.append(list(warnings.filters))
    warnings.warn("the fitness's own warning", UserWarning)
    return bowl(x)


@pytest.mark.parametrize("kw", [{}, {"constraints": EQUAL}], ids=["lbfgsb", "mma"])
def test_the_fitness_s_warnings_keep_the_caller_s_filters_through_both_phases(kw):
    # Under the "default" action a warning from one line shows once, as it does in a run
    # of De alone; the phases hand on each one they meet under the caller's filters.
    shown = []
    _FILTERS_MET.clear()
    with warnings.catch_warnings():
        warnings.resetwarnings()
        warnings.simplefilter("default")
        warnings.showwarning = lambda message, *rest: shown.append(str(message))
        result = polished(fitness=_warned_each_call, **kw)
    assert result.polish["evaluations"] > 0
    assert shown == ["the fitness's own warning"]
    assert _FILTERS_MET == [[("default", None, Warning, None, 0)]]


def test_polished_runs_on_threads_leave_the_warnings_machinery_as_it_was():
    # Each run's phases overlap the other's: the first ends while the second is inside
    # both of its phases' calls.
    import threading

    first_in, second_in, first_done = (threading.Event() for _ in range(3))

    def first(x):
        first_in.set()
        second_in.wait(60)
        return bowl(x)

    def second(x):
        second_in.set()
        first_done.wait(60)
        return bowl(x)

    def go(fitness, done=None):
        try:
            polished(fitness=fitness)
        finally:
            if done is not None:
                done.set()

    # (What shows a warning lives in the module's private name on these versions.)
    filters, shown = list(warnings.filters), getattr(warnings, "_showwarnmsg_impl", None)
    threads = [threading.Thread(target=go, args=(first, first_done)),
               threading.Thread(target=go, args=(second,))]
    threads[0].start()
    assert first_in.wait(60)
    threads[1].start()
    for thread in threads:
        thread.join(120)
    assert list(warnings.filters) == filters
    assert getattr(warnings, "_showwarnmsg_impl", None) is shown


def test_a_run_without_polish_writes_and_pickles_no_polish():
    de = bv.De(seed=1)
    assert "polish" not in de.to_dict() and "polish" not in de.__getstate__()
    assert pickle.loads(pickle.dumps(de)).polish is None


@pytest.mark.parametrize("make, error, text", [
    (lambda: bv.run(genome=bv.Integer(bounds=[(0, 5)] * 3), algorithm=bv.De(polish=0.1),
                    stop=bv.Stop(evaluations=500), fitness=lambda x: 0.0),
     ValueError, "polish takes a bv.Real genome, got Integer"),
    (lambda: polished(stop=bv.Stop(generations=10)), ValueError,
     "give Stop\\(evaluations=...\\)"),
    (lambda: polished(constraints=1, fitness=lambda x: (bowl(x), [x[0]])), ValueError,
     "give the constraints as functions"),
    (lambda: polished(fitness=lambda x: (bowl(x), max(0.0, float(x[0])))), ValueError,
     "the fitness returned a violation, \\(score, violation\\), which the local method"),
    (lambda: bv.run(genome=bv.Real(bounds=[(0.0, 10.0)] * 2), problem=bv.problems.G06(),
                    algorithm=bv.De(polish=0.1), stop=bv.Stop(evaluations=500)),
     ValueError, "a built-in problem's are not: give its fitness and constraints as"),
    (lambda: polished(share=0.6), ValueError, "De.polish: must be 0 \\(none\\) to 0.5, got 0.6"),
    # scipy's polish=True is a bool where the share goes.
    (lambda: bv.De(polish=True), TypeError, "^De.polish: must be a number, got bool: scipy's "
     "polish=True is the default here \\(0.2 of the evaluation budget\\), polish=False is "
     "polish=0$"),
    (lambda: bv.run(genome=REAL, algorithm=bv.De(population_size=40, polish=0.5),
                    stop=bv.Stop(evaluations=60), fitness=bowl), ValueError,
     "below the first population of 40 genomes .* polish=0.5 keeps 30 for the local method"),
    (lambda: bv.AskTell(genome=REAL, algorithm=bv.De(polish=0.1),
                        stop=bv.Stop(evaluations=500)),
     ValueError, "AskTell, Islands and a settings record hand De to the module alone"),
    (lambda: bv.run(genome=REAL, algorithm=bv.Islands(islands=[bv.De(polish=0.1)] * 2),
                    stop=bv.Stop(evaluations=500), fitness=bowl),
     ValueError, "AskTell, Islands and a settings record hand De to the module alone"),
    (lambda: polished(stop=bv.Stop(evaluations=100), share=0.05), ValueError,
     "keeps 5 evaluations, fewer than the 9 of two gradients by differences on 4 free"),
    (lambda: bv.run(genome=REAL, algorithm=bv.De(seed=3, polish=0.2, initial_genomes=STARTS),
                    stop=bv.Stop(evaluations=5000), fitness=bowl), ValueError,
     "at most the population size 40, got 45 \\(De's share of Stop\\(evaluations=5000\\): "
     "polish=0.2 keeps 1000 for the local method\\)"),
    (lambda: bv.run(genome=bv.Real(bounds=[(1.0, 1.0)] * 3), algorithm=bv.De(polish=0.2),
                    stop=bv.Stop(evaluations=500), fitness=bowl), ValueError,
     "^De.polish: the local method steps on the genes that can move, and every gene of this "
     "genome has equal bounds: leave polish out$"),
    (lambda: polished(stop=bv.Stop(evaluations=1), share=None), ValueError,
     "^De: Stop\\(evaluations=1\\) is below the first population of 4 genomes \\(the "
     "smallest population_size\\): give at least 4 evaluations$"),
], ids=["integer", "no budget", "returned values", "returned violation", "problem", "share",
        "scipy's bool", "small budget", "ask-tell", "islands", "small share", "given genomes",
        "fixed genes", "one evaluation"])
def test_refusals(make, error, text):
    with pytest.raises(error, match=text):
        make()


@pytest.mark.parametrize("de, stop, kw, share", [
    (bv.De(seed=3), bv.Stop(evaluations=BUDGET), {}, 0.2),
    (bv.De(seed=3), bv.Stop(evaluations=BUDGET), {"constraints": LINE}, 0.2),
    (bv.De(seed=3, polish=0), bv.Stop(evaluations=BUDGET), {}, None),
    (bv.De(seed=3, l_shade=BUDGET), bv.Stop(evaluations=BUDGET), {}, None),
    (bv.De(seed=3), bv.Stop(generations=20), {}, None),
    # Too small a share for two gradients: De alone, on the whole budget.
    (bv.De(seed=3), bv.Stop(evaluations=40), {}, None),
    (bv.De(seed=3), bv.Stop(evaluations=BUDGET),
     {"fitness": lambda x: (bowl(x), 0.0)}, "returned"),
    # More given genomes than De's share sizes: De alone, on the whole budget.
    (bv.De(seed=3, initial_genomes=STARTS), bv.Stop(evaluations=5000), {}, None),
    # No gene that can move: nothing to polish, De alone.
    (bv.De(seed=3), bv.Stop(evaluations=BUDGET),
     {"genome": bv.Real(bounds=[(0.5, 0.5)] * GENES)}, None),
    (bv.De(seed=3), bv.Stop(evaluations=100),
     {"genome": bv.Real(bounds=[(1.0, 1.0)] * GENES), "constraints": LINE}, None),
], ids=["plain", "constrained", "none", "l_shade", "no budget", "small budget",
        "returned violation", "given genomes", "fixed genes", "fixed genes constrained"])
def test_where_the_package_polishes(de, stop, kw, share):
    kw.setdefault("fitness", bowl)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = bv.run(genome=kw.get("genome", REAL), algorithm=de, stop=stop,
                   **{k: v for k, v in kw.items() if k != "genome"})
    # Only a polish that stepped aside at its start leaves the budget unspent, and says so.
    unspent = [str(w.message) for w in caught if "unspent" in str(w.message)]
    assert len(unspent) == (share == "returned")
    if unspent:
        assert f"with {BUDGET - r.evaluations} of Stop(evaluations={BUDGET})" in unspent[0]
    if share is None:
        assert "polish" not in r
    elif share == "returned":
        # The default steps aside, the local method's calls before it refused counted.
        assert r.polish["skipped"].startswith("the fitness returned a violation")
        assert r.evaluations == BUDGET - round(0.2 * BUDGET) + r.polish["evaluations"]
        assert r.polish["evaluations"] == 1
    else:
        assert r.polish["evaluations"] > 0 and r.evaluations <= BUDGET
        alone = de_alone(share, **kw)
        assert r.evaluations == alone.evaluations + r.polish["evaluations"]


class Beside:
    """bowl for the first `left` calls, then NaN: no finite score beside De's best."""

    def __init__(self, left):
        self.left, self.calls = left, 0

    def __call__(self, x):
        self.calls += 1
        return bowl(x) if self.calls <= self.left else float("nan")


class Pole(Beside):
    """-inf at the top of gene 0's range, bowl elsewhere: De's best scores -inf."""

    def __call__(self, x):
        self.calls += 1
        return float("-inf") if x[0] > 4.5 else bowl(x)


@pytest.mark.parametrize("share", [None, 0.1], ids=["default", "given"])
@pytest.mark.parametrize("kw", [{}, {"constraints": LINE}], ids=["lbfgsb", "mma"])
@pytest.mark.parametrize("make, skipped", [
    (Beside, "the local method could not start from De's best: the "),
    (Pole, "De's best scores -inf, which gives the local method no differences"),
], ids=["nan beside", "pole"])
def test_a_best_the_local_method_cannot_start_from_leaves_de_s_result(make, skipped, kw, share):
    # De's result stands, with the calls the local method made; the run ends as De's.
    first_part = BUDGET - round((0.2 if share is None else share) * BUDGET)
    fitness = make(first_part + 1)

    def paused(x):
        # The local method's calls take time, which the result's seconds count.
        if fitness.calls >= first_part:
            time.sleep(0.02)
        return fitness(x)

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = bv.run(genome=REAL, algorithm=bv.De(seed=3, polish=share), fitness=paused,
                   stop=bv.Stop(evaluations=BUDGET), history=True, **kw)
    # The local method's calls were made: its budget left unspent is told; a pole's, untried,
    # is De's result as documented.
    unspent = [str(w.message) for w in caught if "unspent" in str(w.message)]
    assert len(unspent) == (make is Beside)
    first = de_alone(0.2 if share is None else share, fitness=make(first_part + 1), **kw)
    assert r.polish["skipped"].startswith(skipped) and not r.polish["improved"]
    assert r.evaluations == fitness.calls == first.evaluations + r.polish["evaluations"]
    assert r.history["evaluations"][-1] == first.evaluations
    assert r.seconds >= r.history["seconds"][-1] + 0.02 * r.polish["evaluations"]
    assert r.best_genome.tolist() == first.best_genome.tolist()
    assert r.best_fitness == first.best_fitness and r.stop_reason == "evaluations"


def test_a_resume_takes_the_saved_share_and_a_plain_run_forgets_it(tmp_path):
    path = tmp_path / "run.ckpt"
    side = tmp_path / "run.ckpt.polish"
    whole = polished(checkpoint=path, checkpoint_every=1)
    with pytest.raises(ValueError, match=r"other settings: .*\(De.polish 0.1, as the record"):
        polished(share=0.2, resume=path)
    assert bits(bv.run(genome=REAL, algorithm=bv.De(seed=3), fitness=bowl, resume=path,
                       stop=bv.Stop(evaluations=BUDGET))) == bits(whole)
    bv.run(genome=REAL, algorithm=bv.De(seed=3, polish=0), fitness=bowl, checkpoint=path,
           checkpoint_every=1, stop=bv.Stop(evaluations=BUDGET))
    assert not side.exists()
    with pytest.raises(ValueError) as e:
        polished(resume=path)
    assert str(e.value).endswith(f"(De.polish none, as no record of a polish lies beside it "
                                 f"({side}))")


@pytest.mark.parametrize("resume, error", [
    ("typo.ckpt", FileNotFoundError),
    ("other.ckpt", ValueError),  # a save of another seed
])
@pytest.mark.parametrize("share", [0.1, 0])
def test_a_run_refused_before_its_first_save_leaves_the_record_there(
        tmp_path, resume, error, share):
    # The record beside a save of the polish is what resumes it: a run that writes its own
    # there (or, without a polish, removes it), then fails before saving, would leave that
    # save without one.
    path = tmp_path / "run.ckpt"
    whole = polished(checkpoint=path, checkpoint_every=1)
    record = (tmp_path / "run.ckpt.polish").read_text()
    bv.run(genome=REAL, algorithm=bv.De(seed=4, polish=share), fitness=bowl,
           stop=bv.Stop(evaluations=BUDGET), checkpoint=tmp_path / "other.ckpt",
           checkpoint_every=1)
    with pytest.raises(error):
        polished(checkpoint=path, checkpoint_every=1, resume=tmp_path / resume, share=share)
    assert (tmp_path / "run.ckpt.polish").read_text() == record
    assert bits(polished(resume=path)) == bits(whole)
    with pytest.raises(error):
        polished(checkpoint=tmp_path / "new.ckpt", checkpoint_every=1,
                 resume=tmp_path / resume, share=share)
    assert not (tmp_path / "new.ckpt.polish").exists()


def test_runs_sharing_a_checkpoint_path_each_write_whole_records(tmp_path):
    # A sweep's seeds saving to one "ckpt.bin": each run's records are its own, and the
    # record left beside the file reads whole.
    from support import failures_on_threads
    path = tmp_path / "ckpt.bin"

    def one(seed):
        bv.run(genome=REAL, algorithm=bv.De(seed=seed, polish=0.1), fitness=bowl,
               stop=bv.Stop(evaluations=400), checkpoint=path, checkpoint_every=1)

    assert failures_on_threads(one, range(8), rounds=3) == []
    assert sorted(os.listdir(tmp_path)) == ["ckpt.bin", "ckpt.bin.polish"]
    assert "share" in json.loads((tmp_path / "ckpt.bin.polish").read_text())


def on_circle_exactly(x):
    return float(x[2] ** 2 + x[3] ** 2 - 1.0)


@pytest.mark.parametrize("constraints", [
    [bv.Equality(on_circle_exactly, tolerance=1e-12)],
    [lambda x: 30.0 - float(np.sum(np.asarray(x) ** 2)),
     lambda x: float(np.sum(np.asarray(x) ** 2)) - 20.0],
], ids=["tight equality", "none feasible"])
def test_where_de_ends_infeasible_the_less_broken_point_is_kept(constraints):
    # Neither phase meets the constraints: the result is the point De would rank first,
    # and the history's last row and on_generation's last call say the same.
    seen = []
    with pytest.warns(RuntimeWarning, match="no genome met the constraints"):
        r = polished(constraints=constraints, history=True,
                     on_generation=lambda g, ev, s, best, genome, snap: seen.append(best))
    first = de_alone(0.1, constraints=constraints)
    assert first.violation > 0.0 and r.polish["evaluations"] > 0
    assert r.violation <= first.violation
    assert r.polish["improved"] == (r.violation < first.violation)
    assert r.history["violation"][-1] == r.violation
    assert r.history["best_fitness"][-1] == r.best_fitness == seen[-1]


@pytest.mark.parametrize("stop", [bv.Stop(generations=40), bv.Stop(generations=40, time=600.0)],
                         ids=["generations", "generations and time"])
def test_a_de_save_resumed_under_a_stop_with_no_budget_goes_on_as_de_alone(tmp_path, stop):
    path = tmp_path / "run.ckpt"
    first = bv.run(genome=REAL, algorithm=bv.De(seed=3), fitness=bowl, checkpoint=path,
                   checkpoint_every=1, stop=bv.Stop(evaluations=BUDGET, generations=10))
    assert first.polish["skipped"].startswith("De stopped on 'generations'")
    # The De phase's record, run unbroken under the new stop.
    saved = json.loads(bv._brenvald._saved_settings(path))
    alone = bv.run(dict(saved, stop=stop.to_dict()), fitness=bowl)
    again = bv.run(genome=REAL, algorithm=bv.De(seed=3), fitness=bowl, resume=path, stop=stop)
    assert "polish" not in again and bits(again) == bits(alone) and again.generations == 40
    with pytest.raises(ValueError, match="give Stop\\(evaluations=...\\)"):
        bv.run(genome=REAL, algorithm=bv.De(seed=3, polish=0.2), fitness=bowl, resume=path,
               stop=stop)
    # Under a budget the save has spent already, nothing is left, not a negative count.
    spent = bv.run(genome=REAL, algorithm=bv.De(seed=3), fitness=bowl, resume=path,
                   stop=bv.Stop(evaluations=100))
    assert spent.evaluations == first.evaluations
    assert spent.polish["skipped"].startswith("the 0 evaluations left are fewer than two")
