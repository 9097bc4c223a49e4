"""De.polish_sweep: after the polish's Lbfgsb, sweeps over the genes one at a time, within the
budget, with one result, history and checkpoints that resume bit for bit."""

import dataclasses
import json
import os
import shutil
import time
import types

import numpy as np
import pytest

import brenvald as bv

import worker_fitness
from support import Counted, result_bits

GENES = 10
REAL = bv.Real(bounds=[(-5.0, 5.0)] * GENES)
BUDGET = 1500
# Styblinski-Tang moved by 0.4, 0 at its optimum: De's share of 1,500 evaluations leaves
# one gene of seed 1 in the wrong basin (14.1), which Lbfgsb cannot leave.
LEAST = GENES * 39.16616570377142
# A Space of reals alone: a box of real genes, polished and swept as a Real genome is.
SPACE = bv.Space({**{f"x{i}": bv.Uniform(-5.0, 5.0) for i in range(GENES - 1)},
                  "scale": bv.LogUniform(1e-2, 1e2)})


def tang(x):
    t = np.asarray(x, dtype=np.float64) - 0.4
    return float(0.5 * np.sum(worker_fitness.fourth(t) - 16.0 * t ** 2 + 5.0 * t) + LEAST)


def wells(x):
    # A wide bowl at 3 and a narrow well at -2 below it, each gene alone: 8 points a gene
    # land in the narrow well's basin but above the bowl's bottom.
    z = np.asarray(x, dtype=np.float64)
    return float(np.sum(0.02 * (z - 3.0) ** 2 - 1.5 * np.exp(-((z + 2.0) / 0.3) ** 2)) + GENES)


# A root of each gene's term at 0.4 (and others), the |.| a kink there: Lbfgsb stops short
# of it.
kinks = worker_fitness.kinks


# A budget whose polish keeps the end's small steps on 10 genes (16 calls a gene, at most a
# quarter of the polish's share).
FINE_BUDGET = 6000


def rotated_bowl(x):
    # Genes that interact: a gene moved alone gains nothing once Lbfgsb converged.
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum((x - 1.0) ** 2) + 0.5 * np.sum((x[1:] - x[:-1]) ** 2))


def swept(points=8, stop=None, **kw):
    kw.setdefault("fitness", tang)
    de = {"seed": 1, **({} if points is None else {"polish_sweep": points}), **kw.pop("de", {})}
    return bv.run(genome=kw.pop("genome", REAL), algorithm=bv.De(**de),
                  stop=stop or bv.Stop(evaluations=BUDGET), **kw)


bits = result_bits
# The walks of each gene's best swept points alone, as before a near one's had one beside it.
BEST_ONLY = {"polish_sweep_away": False}


@pytest.mark.parametrize("kw", [
    {},
    {"batch": True, "fitness": lambda xs: [tang(x) for x in xs]},
    {"objectives": "maximize", "fitness": lambda x: -tang(x)},
], ids=["plain", "batch", "maximize"])
def test_a_gene_left_in_a_wrong_basin_is_swept_out_of_it_within_the_budget(kw):
    plain = bv.run(genome=REAL, algorithm=bv.De(seed=1, polish_sweep=0), stop=bv.Stop(evaluations=BUDGET),
                   fitness=tang)
    # (The best points' walks alone: the walk beside a near point's spends what the last
    # Lbfgsb would finish with, below.)
    r = swept(history=True, de=dict(BEST_ONLY), **kw)
    assert tang(plain.best_genome) > 14.0 and tang(r.best_genome) < 1e-9
    assert r.polish["moved"] == 1 and r.polish["sweeps"] >= 1
    assert plain.evaluations < r.evaluations <= BUDGET
    ev = r.history["evaluations"]
    assert ev[-1] == r.evaluations and np.all(np.diff(ev) > 0)
    assert r.history["generation"][-1] == r.generations
    assert np.all(np.diff(r.history["generation"]) == 1)
    # The same run bit for bit whichever way the fitness is called and the sense is read.
    assert r.best_genome.tolist() == swept(de=dict(BEST_ONLY)).best_genome.tolist()


def test_a_sweep_that_moves_no_gene_keeps_the_local_method_s_point():
    plain = bv.run(genome=REAL, algorithm=bv.De(seed=1, polish_sweep=0), stop=bv.Stop(evaluations=BUDGET),
                   fitness=rotated_bowl, history=True)
    r = swept(fitness=rotated_bowl, history=True,
              de={"polish_sweep_refine": 0, "polish_sweep_idle": 1})
    assert (r.polish["sweeps"], r.polish["moved"]) == (1, 0)
    assert r.best_genome.tolist() == plain.best_genome.tolist()
    assert r.best_fitness == plain.best_fitness
    assert r.evaluations == plain.evaluations + 8 * GENES
    assert r.generations == plain.generations + 1
    assert r.history.rows == plain.history.rows + 1
    assert r.history["best_fitness"][-1] == plain.history["best_fitness"][-1]
    # Walked (the package's default), a gene moves only to a lower score.
    walked = swept(fitness=rotated_bowl)
    assert walked.best_fitness <= plain.best_fitness and walked.evaluations <= BUDGET


def test_a_gene_whose_better_basin_the_points_miss_is_walked_into_it():
    stop = bv.Stop(evaluations=2 * BUDGET)
    once = {"polish_sweep_idle": 1}
    plain = swept(fitness=wells, stop=stop, de={"polish_sweep_refine": 0, **once})
    r = swept(fitness=wells, stop=stop, de={"polish_sweep_refine": 1, **once}, history=True)
    # (The optimum: every gene in its narrow well, a little off its centre.)
    assert plain.best_fitness > 0.9 and r.best_fitness < -0.005
    assert r.polish["moved"] > plain.polish["moved"] and r.evaluations <= 2 * BUDGET
    ev = r.history["evaluations"]
    assert ev[-1] == r.evaluations and np.all(np.diff(ev) > 0)
    # Sweeps on after one that moved none: a later sweep's new offsets land in the narrow
    # wells even without walks.
    on = swept(fitness=wells, stop=stop, de={"polish_sweep_refine": 0, "polish_sweep_idle": 0})
    assert on.best_fitness < -0.005 and on.polish["sweeps"] > plain.polish["sweeps"]
    assert on.evaluations <= 2 * BUDGET


def flat_bowl(x):
    # Flat at its bottom: Lbfgsb lands on 0, below which no swept or walked point goes.
    z = np.asarray(x, dtype=np.float64)
    return float(np.sum(np.maximum((z - 1.0) ** 2 - 0.01, 0.0)))


@pytest.mark.parametrize("walks, at, reason", [
    (1, None, "converged"),
    (1, "points", "time"),
    (1, "walk", "time"),
    (0, "points", "converged"),
], ids=["no time", "in its points", "in its walk", "in its points, no walks"])
def test_a_time_that_runs_out_in_the_last_gene_of_a_sweep_that_moves_none(monkeypatch, walks,
                                                                         at, reason):
    # A sweep that moves no gene ends the sweeps "converged" where it swept and walked every
    # gene; the time that skipped or cut its last gene's walk is the run's stop, as it is in
    # a gene before the last.
    from brenvald import _polish
    ahead = [0.0]
    monkeypatch.setattr(_polish, "time", types.SimpleNamespace(
        monotonic=lambda: time.monotonic() + ahead[0]))

    def jumped(x):
        if at is not None and not ahead[0] and now["points"] == GENES \
                and now["walking"] == (at == "walk"):
            ahead[0], jumped.at = 1e6, len(calls)
        return flat_bowl(x)
    f, calls, now = _marked(monkeypatch, jumped)
    r = swept(fitness=f, stop=bv.Stop(evaluations=BUDGET, time=1e5), history=True,
              de={"polish_sweep_refine": walks, "polish_sweep_idle": 1})
    assert r.stop_reason == r.polish["stop_reason"] == reason
    assert (r.polish["sweeps"], r.polish["moved"]) == (1, 0) and bool(ahead[0]) == bool(at)
    if at is not None:
        # The batch under way ends it: the last gene's points unwalked, or its walk's round.
        assert {batch for _, batch, _ in calls[jumped.at:]} == {calls[jumped.at][1]}
        assert calls[-1][2] == (at == "walk")
    assert r.evaluations == len(calls) and r.history["evaluations"][-1] == r.evaluations


@pytest.mark.parametrize("points, walks", [(8, 100), (3, 200)])
def test_more_walks_than_points_walk_each_point_once(points, walks):
    # (A walk a point at most: the budget a sweep keeps for its walks is theirs alone.) The
    # sweeps end after one that moved none, so that the walks' calls show in the count.
    stop, once = bv.Stop(evaluations=2 * BUDGET), {"polish_sweep_idle": 1}
    r = swept(points, stop=stop, de={"polish_sweep_refine": walks, **once})
    each = swept(points, stop=stop, de={"polish_sweep_refine": points, **once})
    unwalked = swept(points, stop=stop, de={**UNWALKED, **once})
    assert r.evaluations > unwalked.evaluations and bits(r) == bits(each)


def _marked(monkeypatch, fitness):
    """`fitness` and its calls in the run, each (score, the sweep's batch that asked it or
    None, whether a walk asked it), and the batch under way ("batch", "walking", and
    "points", the batches of a gene's points so far)."""
    from brenvald import _polish
    now, calls = {"batch": None, "walking": False, "points": 0, "made": 0}, []
    walked, scoring = _polish._walked, _polish._Scoring.__call__

    def walk(score, *args, **kw):
        def scored(values):
            now["walking"] = True
            try:
                return score(values)
            finally:
                now["walking"] = False
        return walked(scored, *args, **kw)

    def batch(self, *args):
        now["made"] += 1
        now["batch"], now["points"] = now["made"], now["points"] + (not now["walking"])
        try:
            return scoring(self, *args)
        finally:
            now["batch"] = None
    monkeypatch.setattr(_polish, "_walked", walk)
    monkeypatch.setattr(_polish._Scoring, "__call__", batch)

    def f(x):
        calls.append((value := fitness(x), now["batch"], now["walking"]))
        return value
    return f, calls, now


@pytest.mark.parametrize("met_by", ["a swept point", "a swept point, its walk after it",
                                    "a walk's point", "the time in a walk",
                                    "the time in a sweep's last gene"])
def test_the_sweep_ends_at_the_stop_s_target(monkeypatch, met_by):
    if met_by == "a swept point":
        plain = bv.run(genome=REAL, algorithm=bv.De(seed=1, polish_sweep=0), fitness=tang,
                       stop=bv.Stop(evaluations=BUDGET, target=1.0))
        assert plain.best_fitness > 1.0
        r = swept(stop=bv.Stop(evaluations=BUDGET, target=1.0))
        assert r.stop_reason == r.polish["stop_reason"] == "target" and r.best_fitness <= 1.0
        return
    stop = bv.Stop(evaluations=2 * BUDGET)
    if met_by.startswith("the time"):
        # The sweep's clock jumps past the stop's time at a walk's first call, or at the
        # first call of the first sweep's last gene (a sweep that moves a gene).
        from brenvald import _polish
        ahead = [0.0]
        monkeypatch.setattr(_polish, "time", types.SimpleNamespace(
            monotonic=lambda: time.monotonic() + ahead[0]))
        last = met_by.endswith("last gene")

        def jumped(x):
            if not ahead[0] and (now["points"] == GENES if last else now["walking"]):
                ahead[0], jumped.at = 1e6, len(calls)
            return wells(x)
        f, calls, now = _marked(monkeypatch, jumped)
        r = swept(fitness=f, stop=dataclasses.replace(stop, time=1e5), history=True)
        assert ahead[0] and r.stop_reason == r.polish["stop_reason"] == "time"
        assert r.polish["sweeps"] == 1 and (r.polish["moved"] >= 1 or not last)
        # The batch under way ends it, a round of a walk or a gene's points: no other round,
        # no walk and no run of Lbfgsb after them.
        assert {batch for _, batch, _ in calls[jumped.at:]} == {calls[jumped.at][1]}
        assert r.evaluations == len(calls) and r.history["evaluations"][-1] == r.evaluations
        return
    f, calls, _ = _marked(monkeypatch, wells)
    swept(fitness=f, stop=stop)
    # The targets first met in the sweep by a walk's point or a swept one: each a new lowest.
    targets, lowest = [], np.inf
    for value, batch, walked in calls:
        if value < lowest:
            targets += [value] if batch is not None and walked == (met_by == "a walk's point") \
                else []
            lowest = value
    assert targets
    for target in targets:
        f, calls, _ = _marked(monkeypatch, wells)
        r = swept(fitness=f, stop=dataclasses.replace(stop, target=target), history=True)
        met = next(k for k, (value, _, _) in enumerate(calls) if value <= target)
        # The run ends with the batch that met it: a gene's points, or a round of its walk.
        assert r.stop_reason == r.polish["stop_reason"] == "target"
        assert {batch for _, batch, _ in calls[met:]} == {calls[met][1]}
        assert r.evaluations == len(calls)
        assert r.best_fitness <= target and r.history["best_fitness"][-1] == r.best_fitness


_SWITCH_CASES = (" not a bool", ", no polish", ", integer", ", no sweep", ", constraints",
                 ", record", ", ask-tell", ", islands")


def _switch_refusals(name):
    """Where a switch of the sweep's (True or False) is refused, as _SWITCH_CASES names."""
    def de(value):
        return {name: value}
    return [
        (lambda: bv.De(**de(1)), f"^De.{name}: "),
        (lambda: swept(de={"polish": 0, **de(True)}, points=None),
         f"^De.{name}: .*this run has no polish"),
        (lambda: swept(genome=bv.Integer(bounds=[(-5, 5)] * GENES), points=None, de=de(False)),
         f"^De.{name}: .*this run has no polish"),
        (lambda: swept(points=0, de=de(True)), f"^De.{name}: .*has none \\(polish_sweep=0"),
        (lambda: swept(points=None, de=de(False), constraints=[lambda x: float(x[0] - 1.0)]),
         f"^De.{name}: .*leave it out with constraints"),
        (lambda: bv.Run(genome=REAL, algorithm=bv.De(**de(False)),
                        stop=bv.Stop(evaluations=BUDGET)).to_dict(), f"^De.{name} follows"),
        (lambda: bv.AskTell(genome=REAL, algorithm=bv.De(**de(True)),
                            stop=bv.Stop(evaluations=BUDGET)), f"^De.{name} follows"),
        (lambda: bv.run(genome=REAL, fitness=tang, stop=bv.Stop(evaluations=BUDGET),
                        algorithm=bv.Islands(islands=[bv.De(**de(True)), bv.De()])),
         f"^De.{name} follows"),
    ]


@pytest.mark.parametrize("make, text", [
    (lambda: bv.De(polish_sweep=1), "at least 2 points a gene"),
    (lambda: bv.De(polish_sweep=-8), "^De.polish_sweep: "),
    (lambda: bv.De(polish_sweep=2.5), "polish_sweep"),
    (lambda: swept(de={"polish": 0}), "^De.polish_sweep: .*this run has no polish"),
    (lambda: swept(genome=bv.Integer(bounds=[(-5, 5)] * GENES)),
     "^De.polish_sweep: .*this run has no polish"),
    (lambda: swept(constraints=[lambda x: float(x[0] - 1.0)]),
     "^De.polish_sweep: .*leave it out with constraints"),
    (lambda: bv.Run(genome=REAL, algorithm=bv.De(polish_sweep=8),
                    stop=bv.Stop(evaluations=BUDGET)).to_dict(), "^De.polish_sweep follows"),
    (lambda: swept(genome=bv.Space({"x": bv.IntRange(-5, 5), "y": bv.Uniform(-5.0, 5.0)}),
                   fitness=lambda p: tang(list(p.values()))),
     "^De.polish_sweep: .*this run has no polish"),
    (lambda: swept(genome=bv.Space({"x": bv.Choice([1.0, 2.0]), "y": bv.Uniform(-5.0, 5.0)}),
                   fitness=lambda p: tang(list(p.values()))),
     "^De.polish_sweep: .*this run has no polish"),
    (lambda: swept(genome=SPACE, fitness=lambda p: 0.0, de={"polish": 0}),
     "^De.polish_sweep: .*this run has no polish"),
    (lambda: swept(genome=SPACE, fitness=lambda p: 0.0,
                   constraints=[lambda p: p["x0"] - 1.0]),
     "^De.polish_sweep: .*this run has no polish"),
    (lambda: bv.AskTell(genome=SPACE, algorithm=bv.De(polish_sweep=8),
                        stop=bv.Stop(evaluations=BUDGET)), "^De.polish_sweep follows"),
    (lambda: bv.run(
        genome=SPACE, fitness=lambda p: 0.0, stop=bv.Stop(evaluations=BUDGET),
        algorithm=bv.Islands(islands=[bv.De(polish_sweep=8), bv.De()])),
     "^De.polish_sweep follows"),
    (lambda: bv.AskTell(genome=REAL, algorithm=bv.De(polish_sweep=8),
                        stop=bv.Stop(evaluations=BUDGET)), "^De.polish_sweep follows"),
    (lambda: bv.run(
        genome=REAL, fitness=tang, stop=bv.Stop(evaluations=BUDGET),
        algorithm=bv.Islands(islands=[bv.De(polish_sweep=8), bv.De()])),
     "^De.polish_sweep follows"),
    (lambda: bv.De(polish_sweep_refine=-1), "^De.polish_sweep_refine: "),
    (lambda: bv.De(polish_sweep_refine=1.5), "polish_sweep_refine"),
    (lambda: swept(de={"polish": 0, "polish_sweep_refine": 1}, points=None),
     "^De.polish_sweep_refine: .*this run has no polish"),
    (lambda: swept(points=0, de={"polish_sweep_refine": 1}),
     "^De.polish_sweep_refine: .*has none \\(polish_sweep=0"),
    (lambda: swept(points=None, de={"polish_sweep_refine": 2},
                   constraints=[lambda x: float(x[0] - 1.0)]),
     "^De.polish_sweep_refine: .*leave it out with constraints"),
    (lambda: bv.Run(genome=REAL, algorithm=bv.De(polish_sweep_refine=1),
                    stop=bv.Stop(evaluations=BUDGET)).to_dict(),
     "^De.polish_sweep_refine follows"),
    (lambda: bv.AskTell(genome=REAL, algorithm=bv.De(polish_sweep_refine=1),
                        stop=bv.Stop(evaluations=BUDGET)), "^De.polish_sweep_refine follows"),
    (lambda: bv.De(polish_sweep_idle=-1), "^De.polish_sweep_idle: "),
    (lambda: bv.De(polish_sweep_idle=0.5), "polish_sweep_idle"),
    (lambda: swept(de={"polish": 0, "polish_sweep_idle": 0}, points=None),
     "^De.polish_sweep_idle: .*this run has no polish"),
    (lambda: swept(genome=bv.Integer(bounds=[(-5, 5)] * GENES), points=None,
                   de={"polish_sweep_idle": 2}),
     "^De.polish_sweep_idle: .*this run has no polish"),
    (lambda: swept(points=0, de={"polish_sweep_idle": 1}),
     "^De.polish_sweep_idle: .*has none \\(polish_sweep=0"),
    (lambda: swept(points=None, de={"polish_sweep_idle": 0},
                   constraints=[lambda x: float(x[0] - 1.0)]),
     "^De.polish_sweep_idle: .*leave it out with constraints"),
    (lambda: bv.Run(genome=REAL, algorithm=bv.De(polish_sweep_idle=0),
                    stop=bv.Stop(evaluations=BUDGET)).to_dict(),
     "^De.polish_sweep_idle follows"),
    (lambda: bv.AskTell(genome=REAL, algorithm=bv.De(polish_sweep_idle=2),
                        stop=bv.Stop(evaluations=BUDGET)), "^De.polish_sweep_idle follows"),
    (lambda: bv.run(
        genome=REAL, fitness=tang, stop=bv.Stop(evaluations=BUDGET),
        algorithm=bv.Islands(islands=[bv.De(polish_sweep_idle=0), bv.De()])),
     "^De.polish_sweep_idle follows"),
    *_switch_refusals("polish_sweep_away"), *_switch_refusals("polish_sweep_fine"),
    *_switch_refusals("polish_sweep_fine_early"),
    (lambda: swept(de={"polish_sweep_fine": False, "polish_sweep_fine_early": True}),
     "^De.polish_sweep_fine_early: .*polish_sweep_fine=False"),
], ids=["one point", "negative", "not whole", "no polish", "integer", "constraints", "record",
        "space of an integer", "space of a choice", "space, no polish", "space, constraints",
        "space's ask-tell", "space's islands", "ask-tell", "islands", "walks negative",
        "walks not whole", "walks, no polish", "walks, no sweep", "walks, constraints",
        "walks, record", "walks, ask-tell", "idle negative", "idle not whole",
        "idle, no polish", "idle, integer", "idle, no sweep", "idle, constraints",
        "idle, record", "idle, ask-tell", "idle, islands",
        *(f"{short}{case}" for short in ("away", "fine", "early") for case in _SWITCH_CASES),
        "early, no small steps"])
def test_refusals(make, text):
    with pytest.raises((ValueError, TypeError), match=text):
        make()


@pytest.mark.parametrize("walks", [0, 2, np.int64(2)], ids=["0", "2", "NumPy's 2"])
@pytest.mark.parametrize("when", ["de", "polish", "end"])
def test_a_save_of_the_polish_resumes_with_its_sweeps_bit_for_bit(tmp_path, when, walks):
    # (NumPy's integers as the sweep's points and walks are saved as the ints they are.)
    points = np.int64(8) if isinstance(walks, np.integer) else 8
    path = tmp_path / "run.ckpt"
    copy = tmp_path / "copy.ckpt"
    polish_calls = []

    def keep(generation, evaluations, *rest):
        side = json.loads(path.with_name(path.name + ".polish").read_text())
        polish_calls.append("best_genome" in side)
        if not copy.exists() and (sum(polish_calls) == 3 if when == "polish" else
                                  when == "de" and evaluations > 600):
            shutil.copy(path, copy)
            shutil.copy(path.with_name(path.name + ".polish"),
                        copy.with_name(copy.name + ".polish"))

    given = {"polish_sweep_refine": walks}
    whole = swept(points, history=True, checkpoint=path, checkpoint_every=1,
                  on_generation=keep, de=given)
    assert whole.polish["moved"] == 1
    if when == "end":
        shutil.copy(path, copy)
        shutil.copy(path.with_name(path.name + ".polish"), copy.with_name(copy.name + ".polish"))
    assert bits(swept(points, history=True, resume=copy, de=given)) == bits(whole)
    # Left out, the sweep and its walks are the saved run's, as the record beside the save
    # names them.
    assert bits(bv.run(genome=REAL, algorithm=bv.De(seed=1), fitness=tang, resume=copy,
                       stop=bv.Stop(evaluations=BUDGET), history=True)) == bits(whole)
    # A resume with other points, or none, is refused as one with other settings.
    for other in (bv.De(seed=1, polish_sweep=0), bv.De(seed=1, polish_sweep=4)):
        with pytest.raises(ValueError, match="De.polish_sweep 8, as the record beside it says"):
            bv.run(genome=REAL, algorithm=other, fitness=tang, resume=copy,
                   stop=bv.Stop(evaluations=BUDGET))
    with pytest.raises(ValueError, match=f"De.polish_sweep_refine {walks or 'none'}, as the "
                                         "record beside it says"):
        bv.run(genome=REAL, algorithm=bv.De(seed=1, polish_sweep_refine=1), fitness=tang,
               resume=copy, stop=bv.Stop(evaluations=BUDGET))


@pytest.mark.parametrize("when", ["de", "polish"])
def test_a_save_without_the_sweep_resumes_without_it_and_is_refused_to_a_run_with_it(
        tmp_path, when):
    # polish_sweep=0 saves the record the runs before the sweep was the package's wrote.
    path = tmp_path / "run.ckpt"
    copy = tmp_path / "copy.ckpt"

    def keep(generation, evaluations, *rest):
        if path.exists() and not copy.exists() and (evaluations > 600 if when == "de"
                                                    else evaluations > 1250):
            shutil.copy(path, copy)
            shutil.copy(path.with_name(path.name + ".polish"),
                        copy.with_name(copy.name + ".polish"))

    def unswept(**kw):
        return bv.run(genome=REAL, algorithm=bv.De(seed=1, **kw), fitness=tang,
                      stop=bv.Stop(evaluations=BUDGET), history=True)
    whole = bv.run(genome=REAL, algorithm=bv.De(seed=1, polish_sweep=0), fitness=tang,
                   stop=bv.Stop(evaluations=BUDGET), history=True, checkpoint=path,
                   checkpoint_every=1, on_generation=keep)
    side = json.loads(copy.with_name(copy.name + ".polish").read_text())
    assert "sweep" not in side and ("best_genome" in side) == (when == "polish")
    assert "sweeps" not in whole.polish and bits(whole) == bits(unswept(polish_sweep=0))
    for kw in ({}, {"polish_sweep": 0}):
        resumed = bv.run(genome=REAL, algorithm=bv.De(seed=1, **kw), fitness=tang,
                         resume=copy, stop=bv.Stop(evaluations=BUDGET), history=True)
        assert bits(resumed) == bits(whole)
    with pytest.raises(ValueError, match="De.polish_sweep none, as the record beside it says"):
        swept(resume=copy)


@pytest.mark.parametrize("idle", [0, 2])
def test_sweeps_go_on_after_one_that_moved_no_gene_and_resume_bit_for_bit(tmp_path, idle):
    # Twice the budget: the first sweep after the local method moves no gene.
    budget = 2 * BUDGET

    def run(de, **kw):
        return swept(stop=bv.Stop(evaluations=budget), de=de, **kw)
    once = run({"polish_sweep_idle": 1, **BEST_ONLY})
    given = {"polish_sweep_idle": idle, **BEST_ONLY}
    whole, copies = _saves(lambda **kw: run(dict(given), **kw), tmp_path)
    assert (once.polish["sweeps"], once.polish["moved"]) == (1, 0)
    # Later sweeps draw new offsets: more of them, a score no higher, within the budget.
    assert whole.polish["sweeps"] == (2 if idle == 2 else 4)
    assert whole.best_fitness <= once.best_fitness
    assert once.evaluations < whole.evaluations <= budget
    if idle == 0:  # on while they fit: the next sweep's points and walks would pass it
        assert budget - whole.evaluations < 14 * GENES
    assert bits(whole) == bits(run(dict(given), history=True))
    for phase, copy in copies.items():
        assert json.loads(copy.with_name(copy.name + ".polish").read_text())["idle"] == idle
        assert bits(run(dict(given), history=True, resume=copy)) == bits(whole), phase
        # Left out, the saved run's, as the record beside the save names it.
        assert bits(run({}, history=True, resume=copy)) == bits(whole), phase
        with pytest.raises(ValueError, match=f"De.polish_sweep_idle {idle}, as the record "
                                             "beside it says"):
            run({"polish_sweep_idle": 1}, resume=copy)


@pytest.mark.parametrize("written", [None, -1, "1", 1.0])
def test_a_save_whose_record_names_no_idle_sweeps_resumes_with_one(tmp_path, written):
    # One idle sweep writes the record the runs before the setting wrote: none named.
    whole, copies = _saves(lambda **kw: swept(de={"polish_sweep_idle": 1}, **kw), tmp_path)
    for phase, copy in copies.items():
        side = copy.with_name(copy.name + ".polish")
        record = json.loads(side.read_text())
        assert "idle" not in record and record["sweep"] == 8
        if written is None:
            assert bits(bv.run(genome=REAL, algorithm=bv.De(seed=1), fitness=tang, resume=copy,
                               stop=bv.Stop(evaluations=BUDGET), history=True)) == bits(whole)
            with pytest.raises(ValueError, match="De.polish_sweep_idle 1, as the record "
                                                 "beside it says"):
                swept(resume=copy, de={"polish_sweep_idle": 0})
        else:
            side.write_text(json.dumps(dict(record, idle=written)))
            with pytest.raises(ValueError, match="could not be read as one"):
                swept(resume=copy)


def rastrigin(x):
    # Basins a tenth of the range wide: of a gene's 8 points the best is most often in the
    # gene's own basin or in one as high beside it.
    z = np.asarray(x, dtype=np.float64) - 0.3
    return float(np.sum(z * z - 10.0 * np.cos(2.0 * np.pi * z)) + 10.0 * GENES)


def test_a_better_basin_beside_a_gene_s_own_is_walked_into_from_the_best_point_away():
    def run(seed, **de):
        return bv.run(genome=REAL, algorithm=bv.De(seed=seed, **de), fitness=rastrigin,
                      stop=bv.Stop(evaluations=BUDGET))
    gained = 0
    for seed in range(1, 9):
        best, away = run(seed, **BEST_ONLY), run(seed)
        assert away.polish["moved"] >= best.polish["moved"]
        assert away.best_fitness <= best.best_fitness + 1e-9 and away.evaluations <= BUDGET
        # (A basin lower by about 1 each: not a matter of the last digits.)
        gained += away.best_fitness < best.best_fitness - 0.5
        assert bits(away) == bits(run(seed, polish_sweep_away=True))
    assert gained >= 3


@pytest.mark.parametrize("name, key, kw", [
    ("polish_sweep_away", "away", {}),
    ("polish_sweep_fine", "fine", {"fitness": kinks, "stop": bv.Stop(evaluations=FINE_BUDGET)}),
    ("polish_sweep_fine_early", "early", {"fitness": kinks, "stop": bv.Stop(evaluations=4000)}),
], ids=["walks away", "small steps", "small steps early"])
def test_a_switch_of_the_sweep_resumes_bit_for_bit_and_a_record_without_it_resumes_without(
        tmp_path, name, key, kw):
    for on in (True, False):
        (tmp_path / str(on)).mkdir()
        whole, copies = _saves(lambda **more: swept(de={name: on}, **kw, **more),
                               tmp_path / str(on))
        for phase, copy in copies.items():
            side = copy.with_name(copy.name + ".polish")
            record = json.loads(side.read_text())
            # Written only on: a record without it is one the runs before the setting wrote.
            assert record.get(key) is (True if on else None), phase
            for given in ({}, {name: on}):
                assert bits(swept(resume=copy, history=True, de=given, **kw)) == bits(whole), \
                    phase
            with pytest.raises(ValueError, match=f"De.{name} {on}, as the record beside it says"):
                swept(resume=copy, de={name: not on}, **kw)
    for written in (1, 0, "true"):
        side.write_text(json.dumps(dict(record, **{key: written})))
        with pytest.raises(ValueError, match="could not be read as one"):
            swept(resume=copy, **kw)


def _fine_walks(monkeypatch):
    """The walks of the small steps (16 calls each) the runs after it make, counted."""
    from brenvald import _polish
    walked, counted = _polish._walked, []

    def counting(*args, **kw):
        counted.append(kw.get("calls") == 16)
        return walked(*args, **kw)
    monkeypatch.setattr(_polish, "_walked", counting)
    return counted


def test_a_kink_the_local_method_stops_short_of_is_closed_on_by_the_end_s_small_steps(
        monkeypatch):
    counted = _fine_walks(monkeypatch)
    closer = 0
    for seed in (2, 3, 4):
        stop = bv.Stop(evaluations=FINE_BUDGET)
        counted.clear()
        fine = swept(fitness=kinks, stop=stop, de={"seed": seed}, history=True)
        # The 4 genes tried first, then every gene at the end.
        assert sum(counted) == 4 + GENES, seed
        assert fine.evaluations <= FINE_BUDGET and fine.history["evaluations"][-1] == \
            fine.evaluations
        # Moved past the point Lbfgsb stopped at: the budget kept for the steps ended it.
        assert fine.stop_reason == fine.polish["stop_reason"] == "evaluations"
        assert bits(fine) == bits(swept(fitness=kinks, stop=stop, history=True,
                                        de={"seed": seed, "polish_sweep_fine": True}))
        plain = swept(fitness=kinks, stop=stop, de={"seed": seed, "polish_sweep_fine": False})
        assert fine.best_fitness <= plain.best_fitness
        closer += fine.best_fitness < plain.best_fitness / 10
    assert closer == 3
    # Where the local method met the bottom, the first genes' steps take nothing but rounding
    # off it (tang from far off its zero), and the sweeps keep the whole budget.
    counted.clear()
    swept(fitness=lambda x: tang(x) + 100.0, stop=bv.Stop(evaluations=FINE_BUDGET))
    assert sum(counted) == 4


# Budgets and seeds of kinks whose first Lbfgsb runs to the end of its share, cut short of it
# by the small steps' calls, and the small steps' walks each makes: crawling along the kinks
# (the probe's 4 genes gain faster a call than Lbfgsb's last quarter: the steps take every
# gene, then Lbfgsb again), slower than Lbfgsb (it goes on from its save past the probe), and
# still converging (its last quarter of calls halved its score: it goes on, unprobed).
EARLY = {"crawling": (4000, 2, GENES), "slower": (3200, 3, 4), "converging": (4000, 1, 0)}


def _early(case, **kw):
    budget, seed, _ = EARLY[case]
    de = {"seed": seed, **kw.pop("de", {})}
    return swept(fitness=kw.pop("fitness", kinks), stop=bv.Stop(evaluations=budget), de=de,
                 **kw)


@pytest.mark.parametrize("case", list(EARLY))
def test_a_first_local_run_cut_for_the_small_steps_leaves_them_the_rest_where_they_gain_faster(
        monkeypatch, case):
    counted = _fine_walks(monkeypatch)
    early = _early(case, history=True)
    assert sum(counted) == EARLY[case][2]
    assert early.evaluations <= EARLY[case][0]
    assert early.history["evaluations"][-1] == early.evaluations
    assert bits(early) == bits(_early(case, history=True, de={"polish_sweep_fine_early": True}))
    whole = _early(case, history=True, de={"polish_sweep_fine_early": False})
    if case == "crawling":
        assert early.best_fitness < whole.best_fitness / 1000
    elif case == "slower":
        # The run going on from its save is the one never cut, less the probe's calls at its
        # end: its rows are the uncut run's, counted after the probe.
        rows, uncut = early.history, whole.history
        n = len(rows["best_fitness"])
        assert early.best_fitness >= whole.best_fitness
        assert rows["best_fitness"].tolist() == uncut["best_fitness"][:n].tolist()
        probed = rows["evaluations"][-1] - uncut["evaluations"][n - 1]
        assert 0 < probed <= 4 * 16 and early.evaluations <= whole.evaluations
    else:
        # Unprobed, it goes on from its save as the run never cut, bit for bit.
        assert bits(early) == bits(whole)


@pytest.mark.parametrize("case", list(EARLY))
def test_a_cut_first_local_run_resumes_bit_for_bit_from_its_saves_before_and_after_the_cut(
        tmp_path, case):
    path = tmp_path / "run.ckpt"
    side = path.with_name(path.name + ".polish")
    copies = []

    def keep(generation, evaluations, *rest):
        # Each save of the polish's local runs, with the record beside it as it then was.
        if path.exists() and "best_genome" in json.loads(side.read_text()):
            copies.append(tmp_path / f"{len(copies)}.ckpt")
            shutil.copy(path, copies[-1])
            shutil.copy(side, copies[-1].with_name(copies[-1].name + ".polish"))

    whole = _early(case, history=True, checkpoint=path, checkpoint_every=1, on_generation=keep)
    assert bits(whole) == bits(_early(case, history=True))
    record = json.loads(side.read_text())
    # (The probe's calls, none unprobed, written where Lbfgsb went on, for its saves after.)
    assert record["early"] is True and ("probed" in record) == (case != "crawling")
    assert len(copies) > 10
    for copy in copies[::len(copies) // 5] + copies[-1:]:
        assert bits(_early(case, resume=copy, history=True)) == bits(whole), copy.name
        assert bits(_early(case, resume=copy)) == bits(_early(case)), copy.name
    if case != "crawling":
        last = copies[-1].with_name(copies[-1].name + ".polish")
        for written in ([1], [-1, 2], "4", [4.0, 2]):
            last.write_text(json.dumps(dict(record, probed=written)))
            with pytest.raises(ValueError, match="could not be read as one"):
                _early(case, resume=copies[-1])


@pytest.mark.parametrize("route", ["batch", "parallel", "processes"])
def test_every_route_cuts_the_first_local_run_for_the_small_steps_as_the_serial_run(route):
    alone = _early("crawling", history=True)
    if route == "processes":
        with bv.processes(kinks, workers=min(2, len(os.sched_getaffinity(0))),
                          measure=False) as scored:
            spread = _early("crawling", fitness=scored, history=True)
    else:
        given = {"batch": {"batch": True, "fitness": lambda xs: [kinks(x) for x in xs]},
                 "parallel": {"parallel": True}}[route]
        spread = _early("crawling", history=True, **given)
    assert bits(spread) == bits(alone)


@pytest.mark.parametrize("given", [
    {},
    {"constraints": [lambda x: float(x[0] - 1.0)]},
    {"de": {"polish": 0}},
    {"de": {"polish_sweep": 0}},
    {"de": {"polish": 0, "polish_sweep": 0}},
], ids=["left out", "constraints", "no polish", "none", "neither"])
def test_the_package_sweeps_where_the_polish_runs_on_the_score_alone(given):
    de = {"seed": 1, **given.get("de", {})}
    r = bv.run(genome=REAL, algorithm=bv.De(**de), fitness=tang,
               stop=bv.Stop(evaluations=BUDGET), constraints=given.get("constraints", 0))
    if not given:
        # (The walk beside the near points' spends some of what the last Lbfgsb would use.)
        assert (r.polish["sweeps"], r.polish["moved"]) == (1, 1) and r.best_fitness < 1e-6
        assert bits(r) == bits(swept()) == bits(swept(de={"polish_sweep_refine": 1}))
    else:
        assert "sweeps" not in r.get("polish", {})
        # (Mma under the constraint finds the whole optimum, which lies inside it.)
        assert "constraints" in given or r.best_fitness > 1.0




TANG_10 = bv.problems.StyblinskiTang(dimensions=GENES)


def _routes(route):
    """The run's keywords for `route`, and those of the serial run it must match."""
    if route.startswith("problem"):
        # A seed on which the sweep moves a gene of the built-in problem.
        serial = {"problem": TANG_10, "fitness": None, "de": {"seed": 5}}
        return dict(serial, parallel=route == "problem parallel"), serial
    given = {"plain": {}, "batch": {"batch": True, "fitness": lambda xs: [tang(x) for x in xs]},
             "parallel": {"parallel": True}}[route]
    return given, {}


def _saves(run, tmp_path):
    """The whole run, saving each generation, and a copy of a save of its De phase (past
    600 evaluations) and of its polish's (its third)."""
    path = tmp_path / "run.ckpt"
    side = path.with_name(path.name + ".polish")
    copies, polish_saves = {}, []

    def keep(generation, evaluations, *rest):
        if not path.exists():
            return
        phase = "polish" if "best_genome" in json.loads(side.read_text()) else "de"
        polish_saves.append(phase == "polish")
        if phase not in copies and (sum(polish_saves) == 3 if phase == "polish"
                                    else evaluations > 600):
            copies[phase] = tmp_path / f"{phase}.ckpt"
            shutil.copy(path, copies[phase])
            shutil.copy(side, copies[phase].with_name(copies[phase].name + ".polish"))

    return run(history=True, checkpoint=path, checkpoint_every=1, on_generation=keep), copies


# The sweep's settings a route runs with: without walks, with them, and on after a sweep that
# moved no gene while the sweeps fit.
SWEEPS = {"unwalked": {"polish_sweep_refine": 0}, "walked": {"polish_sweep_refine": 1},
          "on": {"polish_sweep_refine": 1, "polish_sweep_idle": 0}}


@pytest.mark.parametrize("sweep", list(SWEEPS))
@pytest.mark.parametrize("route", ["plain", "batch", "parallel", "processes", "problem",
                                   "problem parallel"])
def test_every_route_sweeps_as_the_serial_run_and_resumes_bit_for_bit(tmp_path, route,
                                                                      monkeypatch, sweep):
    walks = SWEEPS[sweep]["polish_sweep_refine"]
    if route == "processes":
        import worker_fitness
        marks = tmp_path / "marks"
        marks.mkdir()
        monkeypatch.setenv("WORKER_MARKS", str(marks))
        workers = min(2, len(os.sched_getaffinity(0)))
        with bv.processes(worker_fitness.shifted_tang, workers=workers,
                          measure=False) as scored:
            r = swept(fitness=scored, de=dict(SWEEPS[sweep]))
            # De's genomes and the sweep's rows are the workers' (the local method's
            # differences are this process's, one at a time).
            spread = sum(len(f.read_text().splitlines()) for f in marks.iterdir()
                         if not f.name.endswith(f"-{os.getpid()}"))
            if not walks:
                assert spread == r.evaluations - r.polish["evaluations"] \
                    + 8 * GENES * r.polish["sweeps"]
            else:  # (and the walks' rows, as many as they asked)
                assert spread > r.evaluations - r.polish["evaluations"] \
                    + 8 * GENES * r.polish["sweeps"]
            monkeypatch.delenv("WORKER_MARKS")
            _check_route(tmp_path, lambda **kw: swept(fitness=scored, **kw,
                                                      de=dict(SWEEPS[sweep])),
                         lambda **kw: swept(fitness=worker_fitness.shifted_tang, **kw,
                                            de=dict(SWEEPS[sweep])))
        return
    given, serial = _routes(route)
    given.setdefault("de", {}).update(SWEEPS[sweep])
    serial.setdefault("de", {}).update(SWEEPS[sweep])
    _check_route(tmp_path, lambda **kw: swept(**given, **kw), lambda **kw: swept(**serial, **kw))


def named_kinks(p):
    # kinks on a Space's genes x0, x1, ..., with its LogUniform "scale" best at 10 ** 0.4.
    return kinks([p[f"x{i}"] for i in range(GENES - 1)] + [np.log10(p["scale"])])


@pytest.mark.parametrize("route", ["batch", "parallel", "processes", "problem parallel",
                                   "space"])
def test_every_route_takes_the_small_steps_as_the_serial_run(monkeypatch, route):
    counted = _fine_walks(monkeypatch)
    stop = bv.Stop(evaluations=FINE_BUDGET)
    # A built-in problem with kinks: |x| summed, and their product.
    problem = {"problem": bv.problems.Schwefel2_22(dimensions=GENES), "fitness": None,
               "genome": bv.Real(bounds=[(-10.0, 10.0)] * GENES)}
    # (Seed 3: Lbfgsb converges on the kinks before the polish's share is spent.)
    serial = dict(problem) if route.startswith("problem") else {"fitness": kinks,
                                                                  "de": {"seed": 3}}
    if route == "space":
        # The run of the Space's genome with a fitness that decodes its genes.
        serial = {"genome": SPACE.genome(), "fitness": lambda x: named_kinks(SPACE.decode(x)),
                  "de": {"seed": 3}}
    alone = swept(stop=stop, history=True, **serial)
    assert sum(counted) == 4 + GENES
    if route == "processes":
        with bv.processes(kinks, workers=min(2, len(os.sched_getaffinity(0))),
                          measure=False) as scored:
            spread = swept(fitness=scored, stop=stop, history=True, de={"seed": 3})
    else:
        given = {"batch": {"batch": True, "fitness": lambda xs: [kinks(x) for x in xs],
                           "de": {"seed": 3}},
                 "parallel": {"parallel": True, "fitness": kinks, "de": {"seed": 3}},
                 "problem parallel": dict(problem, parallel=True),
                 "space": {"genome": SPACE, "fitness": named_kinks, "de": {"seed": 3}}}[route]
        spread = swept(stop=stop, history=True, **given)
    if route == "space":
        # (Its best named, as the run of its genome's best is not.)
        assert _without_names(spread) == _without_names(alone)
    else:
        assert bits(spread) == bits(alone)


def test_the_small_steps_resume_under_a_changed_stop_as_a_run_of_that_stop_from_the_save(
        tmp_path):
    run = lambda **kw: swept(fitness=kinks, de={"seed": 3}, **kw)  # noqa: E731
    whole, copies = _saves(lambda **kw: run(stop=bv.Stop(evaluations=FINE_BUDGET), **kw),
                           tmp_path)
    assert set(copies) == {"de", "polish"}
    for phase, copy in copies.items():
        for budget in (FINE_BUDGET + 1500, 2 * FINE_BUDGET):
            again = run(resume=copy, stop=bv.Stop(evaluations=budget), history=True)
            assert again.evaluations <= budget, phase
            # A copy of the save resumed again goes on alike, bit for bit.
            assert bits(again) == bits(run(resume=copy, stop=bv.Stop(evaluations=budget),
                                           history=True)), phase


# Answers a fitness may give at a swept row, in place of its score v: the sweep scores rows
# on the caller's thread itself where the run would call the fitness there.
ODD_ANSWERS = {
    "(score, 0)": lambda v: (v, 0.0),
    "(score, violation)": lambda v: (v, 0.5),
    "NumPy float32": lambda v: np.float32(v),
    "an array of one": lambda v: np.array([v]),
    "None": lambda v: None,
    "-inf": lambda v: -np.inf,
    "a bool": lambda v: True,
    "a text": lambda v: "1.0",
    "a negative violation": lambda v: (v, -1.0),
    "three numbers": lambda v: [v, v, v],
    "raised": lambda v: ValueError("no score at this genome"),
}


@pytest.mark.parametrize("genome", ["real", "space"])
@pytest.mark.parametrize("answer", list(ODD_ANSWERS))
def test_rows_scored_on_the_caller_s_thread_take_every_answer_as_a_run_of_them_does(
        monkeypatch, answer, genome):
    first = _sweep_window()[0]

    class Odd:
        calls = 0

        def __call__(self, x):
            if isinstance(x, dict):  # (a Space's values, by name)
                x = np.array(list(x.values()))
            self.calls += 1
            # (Each sweep's row of the first gene in its last eighth.)
            value = ODD_ANSWERS[answer](tang(x)) if self.calls > first and x[0] > 3.75 \
                else tang(x)
            if isinstance(value, BaseException):
                raise value
            return value
    here, runs = _scored_here_and_in_runs(monkeypatch, Odd,
                                          genome=REAL if genome == "real" else SPACE)
    assert here == runs and here[1] > first


def _scored_here_and_in_runs(monkeypatch, make, **kw):
    """The run's outcome (its bits, or its error and notes) and the fitness's calls, with
    the sweep's rows scored on the caller's thread, then with each round a run of its own
    (as on the other routes): each row called once either way."""
    from brenvald import _polish
    made = _polish._Scoring.__init__

    def through_runs(self, *args):
        made(self, *args)
        self.direct = None
    outcomes = []
    for runs in (False, True):
        if runs:
            monkeypatch.setattr(_polish._Scoring, "__init__", through_runs)
        fitness = make()
        try:
            r = swept(fitness=fitness, history=True, de=SWEEPS["on"], **kw)
            outcome = ("result", bits(r), r.evaluations - fitness.calls)
        except Exception as e:  # noqa: BLE001 - compared by the caller
            outcome = (type(e), str(e), getattr(e, "__notes__", None))
        outcomes.append((outcome, fitness.calls))
    return outcomes


# Answers a batch fitness may give for rows of which some (`odd`) lie where it answers
# otherwise, in place of their scores `v`.
ODD_BATCH_ANSWERS = {
    "a list": lambda v, odd: v.tolist(),
    "(scores, None)": lambda v, odd: (v, None),
    "(scores, zeros)": lambda v, odd: (v, np.zeros(len(v))),
    "(scores, violations)": lambda v, odd: (v, np.where(odd, 0.5, 0.0)),
    "a column": lambda v, odd: v[:, None],
    "NaN scores": lambda v, odd: np.where(odd, np.nan, v),
    "a number": lambda v, odd: float(v[0]),
    "too few scores": lambda v, odd: v[:-1],
    "a negative violation": lambda v, odd: (v, np.where(odd, -1.0, 0.0)),
    "a tuple of three": lambda v, odd: (v, None, None),
    "raised": lambda v, odd: ValueError("no scores for these genomes"),
}


@pytest.mark.parametrize("genome", ["real", "space"])
@pytest.mark.parametrize("answer", list(ODD_BATCH_ANSWERS))
def test_a_batch_fitness_s_rows_take_every_answer_as_a_run_of_them_does(monkeypatch, answer,
                                                                          genome):
    first = _sweep_window()[0]

    class Odd:
        calls = 0

        def __call__(self, xs):
            if isinstance(xs, list):  # (a Space's values, by name, a dict a genome)
                xs = [np.array(list(x.values())) for x in xs]
            xs = np.asarray(xs, dtype=np.float64)
            late = self.calls >= first
            self.calls += len(xs)
            v = np.array([tang(x) for x in xs])
            odd = xs[:, 0] > 3.75
            value = ODD_BATCH_ANSWERS[answer](v, odd) if late and odd.any() else v
            if isinstance(value, BaseException):
                raise value
            return value
    here, runs = _scored_here_and_in_runs(monkeypatch, Odd, batch=True,
                                          genome=REAL if genome == "real" else SPACE)
    assert here == runs and here[1] > first


@pytest.mark.parametrize("route", ["parallel", "processes"])
@pytest.mark.parametrize("slow", [False, True], ids=["quick", "slow"])
def test_a_spread_run_s_rows_go_to_the_threads_where_their_calls_cost_more_than_a_run(
        monkeypatch, slow, route):
    # Timed on the caller's thread, the walks' rows of a quick fitness are called there; a
    # fitness whose calls cost more than a run of the rows on the pool's threads (or
    # workers) gets them there. The results are the serial run's either way.
    from brenvald import _polish
    longer = bv.Stop(evaluations=2 * BUDGET)
    serial = swept(history=True, de=SWEEPS["on"], stop=longer,
                   fitness=worker_fitness.shifted_tang)
    # Each timed call a second long, or a microsecond (the package's clock, not this
    # machine's).
    ticks = iter(range(10 ** 9))
    tick = 1.0 if slow else 1e-6
    monkeypatch.setattr(_polish, "time", types.SimpleNamespace(
        monotonic=time.monotonic, perf_counter=lambda: tick * next(ticks)))
    runs, here, ran = [], [], _polish._Scoring._run
    scoring = _polish._Scoring._scores

    def counted_runs(self, *args):
        runs.append(len(args[2]))
        return ran(self, *args)

    def counted(self, x, i, tried):
        here.append(len(tried))
        return scoring(self, x, i, tried)
    monkeypatch.setattr(_polish._Scoring, "_run", counted_runs)
    monkeypatch.setattr(_polish._Scoring, "_scores", counted)
    if route == "parallel":
        r = swept(history=True, parallel=True, de=SWEEPS["on"], stop=longer,
                  fitness=worker_fitness.shifted_tang)
    else:
        with bv.processes(worker_fitness.shifted_tang,
                          workers=min(2, len(os.sched_getaffinity(0)))) as scored:
            r = swept(history=True, de=SWEEPS["on"], stop=longer, fitness=scored)
    assert bits(r) == bits(serial) and r.polish["sweeps"] >= 2
    # The first gene's points, untimed, go to the threads; its walk's first round is
    # timed here.
    assert runs[0] == here[0] == 8 and here[1] <= 4
    if slow:
        assert len(runs) == len(here) - 1
    else:
        assert len(runs) == 1 and len(here) > 100


def test_a_run_that_says_converged_ends_where_its_local_method_converged(monkeypatch):
    # The last sweep may move a gene with no room left for Lbfgsb after it: the point it
    # found stands, and the budget, not a converged local method, ended the run.
    from brenvald import _polish
    import brenvald.runner
    sweep, polished, last = _polish._swept, _polish.run_polished, []

    def logged(run):
        def ran(*given, **kw):
            out = run(*given, **kw)
            if not given and isinstance(kw.get("algorithm"), bv.Lbfgsb):
                last[:] = [list(out["best_genome"])]
            return out
        return ran
    monkeypatch.setattr(_polish, "_swept", lambda run, *args: sweep(logged(run), *args))
    monkeypatch.setattr(brenvald.runner, "run_polished",
                        lambda run, *args: polished(logged(run), *args))
    reasons = set()
    # (From 4,000 the end's small steps are kept where they take more than rounding off.)
    budgets = (*range(1300, 3200, 100), 4000, FINE_BUDGET, 8000)
    for fitness, budget in ((f, b) for f in (tang, wells, kinks) for b in budgets):
        r = swept(fitness=fitness, stop=bv.Stop(evaluations=budget), de=SWEEPS["on"])
        reasons.add(r.stop_reason)
        assert r.stop_reason == r.polish["stop_reason"] and r.evaluations <= budget
        if r.stop_reason == "converged":
            assert r.best_genome.tolist() == last[0], budget
    assert reasons == {"converged", "evaluations"}
    # A stop's generations that end the sweeps or the small steps short of the budget.
    whole = swept(fitness=kinks, stop=bv.Stop(evaluations=FINE_BUDGET), de={"seed": 3})
    for generations in range(whole.generations - 8, whole.generations + 1):
        r = swept(fitness=kinks, stop=bv.Stop(evaluations=FINE_BUDGET, generations=generations),
                  de={"seed": 3})
        reasons.add(r.stop_reason)
        assert r.evaluations <= FINE_BUDGET and r.generations <= generations
        if r.stop_reason == "converged":
            assert r.best_genome.tolist() == last[0], generations
    assert "generations" in reasons


# A balance task's network (3 inputs, a bias): a problem the catalogue's own evaluation of
# rows doesn't take, whose rows go through runs.
BALANCE = {"type": "balance", "task": {"type": "double_pole", "velocities": False},
           "network": {"type": "mlp", "layers": [3, 1], "activation": "identity",
                       "output_activation": "identity", "bias": True},
           "fitness": "damping", "steps": 200}


@pytest.mark.parametrize("problem", [TANG_10, bv.problems.Rastrigin(dimensions=GENES),
                                     bv.problems.Levy(dimensions=GENES), BALANCE],
                         ids=["tang", "rastrigin", "levy", "balance"])
def test_a_problem_s_rows_scored_by_its_evaluation_are_those_of_a_run_of_them(monkeypatch,
                                                                             problem):
    from brenvald import _polish
    made = _polish._Scoring.__init__

    def through_runs(self, *args):
        made(self, *args)
        self.problem = None
    real = bv.Real(bounds=[(-5.0, 5.0)] * 4) if problem is BALANCE else \
        bv.Real(bounds=bv.problem_info(bv.to_json(problem))["bounds"])
    kw = dict(problem=problem, fitness=None, genome=real, history=True,
              de={"seed": 5, **SWEEPS["on"]},
              stop=bv.Stop(evaluations=4000 if problem is BALANCE else BUDGET))
    evaluated = swept(**kw)
    monkeypatch.setattr(_polish._Scoring, "__init__", through_runs)
    assert evaluated.polish["sweeps"] >= 2 and bits(evaluated) == bits(swept(**kw))


def _check_route(tmp_path, run, alone):
    whole, copies = _saves(run, tmp_path)
    assert whole.polish["sweeps"] >= 1 and whole.polish["moved"] >= 1
    assert bits(whole) == bits(alone(history=True))
    assert whole.evaluations <= BUDGET
    assert set(copies) == {"de", "polish"}
    longer = bv.Stop(evaluations=2 * BUDGET)
    for phase, copy in copies.items():
        assert bits(run(history=True, resume=copy)) == bits(whole), phase
        # Under another stop the resumed run goes on as the serial route's resumed does.
        moved = run(resume=copy, stop=longer)
        assert bits(moved) == bits(alone(resume=copy, stop=longer)), phase
        assert moved.evaluations <= 2 * BUDGET


@pytest.mark.parametrize("idle", [1, 0, 2])
@pytest.mark.parametrize("walks", [0, 1, 3])
@pytest.mark.parametrize("fitness", [tang, wells, kinks])
def test_the_sweep_s_evaluations_are_the_fitness_s_calls_within_the_budget(monkeypatch, fitness,
                                                                           walks, idle):
    # The calls of De's phase: those made before the polish's first run of Lbfgsb.
    from brenvald import _polish
    import brenvald.runner
    polished, de_calls = _polish.run_polished, []

    def polishing(run, *args):
        def ran(*given, **kw):
            if not given and isinstance(kw["algorithm"], bv.Lbfgsb) and not de_calls:
                de_calls.append(counted.calls)
            return run(*given, **kw)
        return polished(ran, *args)
    monkeypatch.setattr(brenvald.runner, "run_polished", polishing)
    for budget in (1300, 1400, BUDGET, 2 * BUDGET, FINE_BUDGET):
        counted = Counted(fitness)
        de_calls.clear()
        r = swept(fitness=counted, stop=bv.Stop(evaluations=budget),
                  de={"polish_sweep_refine": walks, "polish_sweep_idle": idle})
        assert r.evaluations == counted.calls <= budget
        # (Lbfgsb crawls on the kinks: at the smaller budgets it spends the polish's share.)
        assert "sweeps" in r.polish or fitness is kinks
        # The polish's count is every call after De's: its Lbfgsb runs, the points, the walks.
        assert r.polish["evaluations"] == counted.calls - de_calls[0]
        if idle == 0 and r.polish["stop_reason"] == "converged":
            # On while they fit: the next sweep's points would pass the budget.
            assert budget - r.evaluations < 8 * GENES


UNWALKED = {"polish_sweep_refine": 0}


def _sweep_window():
    """The calls of the plain run's one sweep without walks, (first, last]: the history's row
    whose evaluations rose by 8 a gene (with walks the sweep starts at the same call)."""
    ev = swept(history=True, de=UNWALKED).history["evaluations"]
    i = int(np.flatnonzero(np.diff(ev) == 8 * GENES)[0]) + 1
    return int(ev[i - 1]), int(ev[i])


class Seen:
    """tang, its answers kept, `answer(call)` in place of the score where it gives one."""

    def __init__(self, answer=lambda call: None, sense=1.0):
        self.answer, self.sense, self.calls, self.finite = answer, sense, 0, []

    def __call__(self, x):
        self.calls += 1
        value = self.answer(self.calls)
        if value is None:
            value = self.sense * tang(x)
        if isinstance(value, BaseException):
            raise value
        if np.isfinite(value):
            self.finite.append(value)
        return value


def _faults(window):
    first, last = window
    # Each gene's third point (of its 8 rows) in the sweep, and calls of the local method
    # before it, in it, and in the local method after it.
    in_sweep = lambda value: lambda call: value if first < call <= last \
        and (call - first) % 8 == 3 else None
    stopped = lambda call_at: lambda call: KeyboardInterrupt() if call == call_at else None
    # With walks, the first gene's 8 points are the sweep's first calls, its walk's next.
    in_walk = lambda value: lambda call: value if first + 8 < call <= first + 14 else None
    walked = {"de": {"polish_sweep_refine": 1}}
    return {
        "-inf at swept points": ({}, in_sweep(-np.inf), 1.0),
        "NaN at swept points": ({}, in_sweep(np.nan), 1.0),
        "inf at swept points, maximized": ({"objectives": "maximize"}, in_sweep(np.inf), -1.0),
        "interrupted in the local method": ({}, stopped(first - 10), 1.0),
        "interrupted in the sweep": ({}, stopped(first + 20), 1.0),
        "interrupted in the local method after it": ({}, stopped(last + 20), 1.0),
        "NaN in a walk": (walked, in_walk(np.nan), 1.0),
        "-inf in a walk, maximized": ({"objectives": "maximize", **walked}, in_walk(-np.inf),
                                      -1.0),
        "interrupted in a walk": (walked, stopped(first + 11), 1.0),
        "interrupted in the sweep after a walk": (walked, stopped(first + 17), 1.0),
    }


@pytest.mark.parametrize("case", list(_faults((0, 0))))
def test_scores_that_are_not_finite_and_an_interrupt_in_the_polish_or_the_sweep(case, tmp_path):
    kw, answer, sense = _faults(_sweep_window())[case]
    kw = {"de": UNWALKED, **kw}
    seen = Seen(answer, sense)
    path = tmp_path / "run.ckpt"
    try:
        r = swept(fitness=seen, history=True, checkpoint=path, checkpoint_every=1, **kw)
        interrupted = False
    except KeyboardInterrupt as e:
        # The run's result so far, both phases merged, not the phase's own.
        r, interrupted = e.result, True
        assert r.stop_reason == r.polish["stop_reason"] == "aborted"
        assert f"and {r.evaluations} evaluations" in e.__notes__[-1]
        assert len([n for n in e.__notes__ if n.startswith("interrupted after")]) == 1
        # No save within the sweeps: resumed from the last, the run ends as the unbroken one.
        assert bits(swept(history=True, resume=path, de=kw["de"])) == \
            bits(swept(history=True, de=kw["de"]))
    best = max(seen.finite) if sense < 0 else min(seen.finite)
    assert np.isfinite(r.best_fitness) and r.best_fitness == best
    assert r.best_fitness == sense * tang(r.best_genome)
    # (A generation cut short counts every genome it asked.)
    assert seen.calls <= r.evaluations <= seen.calls + (GENES if interrupted else 0)
    assert r.evaluations <= BUDGET
    assert ("sweeps" in r.polish) == (case != "interrupted in the local method")
    assert r.evaluations - r.polish["evaluations"] > BUDGET // 2
    ev = r.history["evaluations"]
    assert np.all(np.diff(ev) > 0) and np.all(np.diff(r.history["generation"]) == 1)
    assert interrupted or (ev[-1] == r.evaluations and r.history["best_fitness"][-1] == best)


@pytest.mark.parametrize("cut", ["the sweep's points", "a walk's round", "Lbfgsb after a sweep",
                                 "Lbfgsb before the sweep", "a walk's own steps",
                                 "the sweep's own steps", "a sweep's steps before its rows"])
def test_a_ctrl_c_that_comes_with_no_result_of_a_run_gives_the_run_so_far(monkeypatch, cut):
    # The module sees a Ctrl-C at the end of a run's first generation, its rows scored, and
    # has kept nothing of the run to give; one that comes as a run returns, or in the
    # package's own steps between the runs, has no result either.
    from brenvald import _polish
    sweep, polished = _polish._swept, _polish.run_polished
    scoring, walked, offset = _polish._Scoring._scores, _polish._walked, _polish._offset
    called, asked, offsets = _polish._Scoring.__call__, [], []

    def batch(self, x, i, tried):
        # As the rows' scores come back (from a run of their own, or called here).
        out = scoring(self, x, i, tried)
        if cut == "the sweep's points" and len(tried) == 8 \
                or cut == "a walk's round" and 0 < len(tried) < 8:
            raise KeyboardInterrupt
        return out

    def asking(self, x, i, tried):
        if cut == "a sweep's steps before its rows" and not asked:
            raise KeyboardInterrupt  # (as one in the steps that make the sweep's first run)
        asked.append(len(tried))
        return called(self, x, i, tried)

    def cutting(run, *args):
        def ran(*given, **kw):
            out = run(*given, **kw)
            # (Lbfgsb's run is given its keywords alone.)
            if cut == "Lbfgsb after a sweep" and not given:
                raise KeyboardInterrupt
            return out
        return sweep(ran, *args)

    def polishing(run, *args):
        def ran(*given, **kw):
            out = run(*given, **kw)
            if not given and isinstance(kw["algorithm"], bv.Lbfgsb) \
                    and cut == "Lbfgsb before the sweep":
                raise KeyboardInterrupt
            return out
        return polished(ran, *args)

    def walking(*args, **kw):
        if cut == "a walk's own steps":
            raise KeyboardInterrupt
        return walked(*args, **kw)

    def offsetting(*args):
        # (Its second call makes the keywords of Lbfgsb after a sweep.)
        offsets.append(args)
        if cut == "the sweep's own steps" and len(offsets) == 2:
            raise KeyboardInterrupt
        return offset(*args)
    monkeypatch.setattr(_polish._Scoring, "_scores", batch)
    monkeypatch.setattr(_polish._Scoring, "__call__", asking)
    monkeypatch.setattr(_polish, "_swept", cutting)
    monkeypatch.setattr(_polish, "run_polished", polishing)
    monkeypatch.setattr(_polish, "_walked", walking)
    monkeypatch.setattr(_polish, "_offset", offsetting)
    import brenvald.runner
    monkeypatch.setattr(brenvald.runner, "run_polished", polishing)
    seen = Seen()
    with pytest.raises(KeyboardInterrupt) as caught:
        swept(fitness=seen, history=True, on_generation=lambda *args: None)
    r = caught.value.result
    assert r.stop_reason == r.polish["stop_reason"] == "aborted"
    assert ("sweeps" in r.polish) == (cut != "Lbfgsb before the sweep")
    assert len([n for n in caught.value.__notes__ if n.startswith("interrupted after")]) == 1
    # Every row was scored and counts; the best is the lowest kept of them.
    assert r.evaluations == seen.calls <= BUDGET
    assert r.best_fitness in seen.finite and r.best_fitness == tang(r.best_genome)
    assert r.polish.get("moved") == {"Lbfgsb after a sweep": 1, "the sweep's own steps": 1,
                                     "Lbfgsb before the sweep": None}.get(cut, 0)
    # A sweep cut before it asked a row is none.
    assert r.polish.get("sweeps") == {"Lbfgsb before the sweep": None,
                                      "a sweep's steps before its rows": 0}.get(cut, 1)
    ev = r.history["evaluations"]
    assert np.all(np.diff(ev) > 0) and len({len(c) for c in r.history.values()}) == 1


@pytest.mark.parametrize("walk, where, run", [
    (2, "a round", (FINE_BUDGET, 3)), (6, "a round", (FINE_BUDGET, 3)),
    (6, "before its rows", (FINE_BUDGET, 3)), (4 + GENES, "a round", (FINE_BUDGET, 3)),
    # Cut short of its share, the first local run leaves the steps the rest: cut in its probe,
    # and in the steps over the other genes.
    (2, "a round", EARLY["crawling"][:2]), (2, "before its rows", EARLY["crawling"][:2]),
    (7, "a round", EARLY["crawling"][:2]), (7, "before its rows", EARLY["crawling"][:2]),
], ids=["first genes", "end", "end, before its rows", "last gene", "probe of a cut run",
        "probe of a cut run, before its rows", "after the probe",
        "after the probe, before its rows"])
def test_a_ctrl_c_in_the_small_steps_gives_the_run_so_far(monkeypatch, walk, where, run):
    from brenvald import _polish
    walked, called = _polish._walked, _polish._Scoring._scores
    fine, cutting = [], []

    def walking(*args, **kw):
        fine.append(kw.get("calls") == 16)
        if sum(fine) == walk and fine[-1]:
            if where == "before its rows":
                raise KeyboardInterrupt
            cutting.append(True)
        return walked(*args, **kw)

    def scoring(self, x, i, tried):
        out = called(self, x, i, tried)
        if cutting:
            cutting.clear()
            raise KeyboardInterrupt  # (its rows scored, as a run's cut generation's)
        return out
    monkeypatch.setattr(_polish, "_walked", walking)
    monkeypatch.setattr(_polish._Scoring, "_scores", scoring)
    seen = []

    def counted(x):
        seen.append(kinks(x))
        return seen[-1]
    with pytest.raises(KeyboardInterrupt) as caught:
        swept(fitness=counted, stop=bv.Stop(evaluations=run[0]), history=True,
              de={"seed": run[1]})
    r = caught.value.result
    assert r.stop_reason == r.polish["stop_reason"] == "aborted"
    assert r.evaluations == len(seen) <= FINE_BUDGET
    assert r.best_fitness == min(seen) == kinks(r.best_genome)
    ev = r.history["evaluations"]
    assert np.all(np.diff(ev) > 0) and len({len(c) for c in r.history.values()}) == 1


def _local_routes(route):
    """The run's keywords for `route`, and the processes object to close after it."""
    if route == "processes":
        import worker_fitness
        scored = bv.processes(worker_fitness.shifted_tang,
                              workers=min(2, len(os.sched_getaffinity(0))))
        return {"fitness": scored}, scored
    return {"plain": {},
            # Its gradient the problem's own: the local run's first generation is its start.
            "problem": {"problem": TANG_10, "fitness": None, "de": {"seed": 5}},
            # No gradient: the start and a difference a gene.
            "problem by differences": {
                "problem": bv.problems.Schwefel2_22(dimensions=GENES), "fitness": None,
                "genome": bv.Real(bounds=[(-10.0, 10.0)] * GENES)}}[route], None


@pytest.mark.parametrize("route, cut", [
    ("plain", "Lbfgsb before the sweep"),
    ("plain", "Lbfgsb after a sweep"),
    ("processes", "Lbfgsb before the sweep"),
    ("processes", "Lbfgsb after a sweep"),
    ("problem", "Lbfgsb before the sweep"),
    ("problem", "Lbfgsb after a sweep"),
    ("problem by differences", "Lbfgsb before the sweep"),
])
def test_a_ctrl_c_that_ends_a_local_run_at_its_first_generation_counts_it(monkeypatch, route,
                                                                          cut):
    # The module sees the Ctrl-C at the end of a local run's first generation and keeps
    # nothing of it. A built-in problem's calls the package does not count itself; the run
    # so far comes with that generation counted on every route.
    from brenvald import _polish
    import brenvald.runner
    polished = _polish.run_polished
    spent, locals_, ended = [0], [0], [False]
    at = 0 if cut == "Lbfgsb before the sweep" else 1

    def polishing(run, *args):
        def ran(*given, **kw):
            if ended[0]:
                return run(*given, **kw)  # (the package's own look at the problem, no call)
            if not given and isinstance(kw["algorithm"], bv.Lbfgsb):
                locals_[0] += 1
                if locals_[0] - 1 == at:
                    ended[0] = True
                    # Its first generation alone, as far as the module got.
                    out = run(*given, **dict(kw, stop=bv.Stop(evaluations=1)))
                    spent[0] += out["evaluations"]
                    raise KeyboardInterrupt
            out = run(*given, **kw)
            if not given:  # (a run of the sweep's rows is counted as they are scored)
                spent[0] += out["evaluations"]
            return out
        return polished(ran, *args)
    scoring = _polish._Scoring.__call__

    def scored(self, *args):
        out = scoring(self, *args)
        spent[0] += out[1]
        return out
    monkeypatch.setattr(brenvald.runner, "run_polished", polishing)
    monkeypatch.setattr(_polish._Scoring, "__call__", scored)
    given, closing = _local_routes(route)
    try:
        with pytest.raises(KeyboardInterrupt) as caught:
            swept(history=True, **given)
    finally:
        if closing is not None:
            closing.close()
    r = caught.value.result
    assert ended[0] and r.stop_reason == r.polish["stop_reason"] == "aborted"
    assert ("sweeps" in r.polish) == bool(at)
    assert len([n for n in caught.value.__notes__ if n.startswith("interrupted after")]) == 1
    # Every call of every run counts, the cut one's first generation too, within the budget.
    assert r.evaluations == spent[0] <= BUDGET
    if not at:
        first = {"problem": 1, "problem by differences": GENES + 1}.get(route, GENES + 1)
        assert r.polish["evaluations"] == first and not r.polish["improved"]
    ev = r.history["evaluations"]
    assert np.all(np.diff(ev) > 0) and len({len(c) for c in r.history.values()}) == 1


@pytest.mark.parametrize("bounds, start", [
    ([(-5.0, 5.0)] * (GENES - 3) + [(1.0, 1.0), (-0.0, -0.0), (0.0, 0.0)], None),
    ([(-1e300, 1e300)] * 4, None),
    ([(-1e-300, 1e-300)] * 4, None),
    ([(-0.0, 1.0)] * 4, None),
    (REAL.bounds, [[0.4 - 2.903534055887] * GENES]),
], ids=["fixed genes", "huge", "tiny", "-0.0 edge", "started at the optimum"])
def test_the_sweep_keeps_to_the_bounds_and_the_lowest_score_seen(bounds, start):
    scale = max(abs(lo) + abs(hi) for lo, hi in bounds) / 10.0
    rows = []

    def f(x):
        rows.append(np.array(x))
        return tang(np.asarray(x) / scale) if len(x) == GENES else \
            float(np.sum((np.asarray(x) / scale - 0.3) ** 2))
    de = {} if start is None else {"initial_genomes": start}
    r = swept(genome=bv.Real(bounds=bounds), fitness=f, de=de,
              stop=bv.Stop(evaluations=BUDGET if len(bounds) == GENES else 800))
    assert "sweeps" in r.polish and r.evaluations == len(rows)
    lo, hi = np.array(bounds).T
    assert all(np.all((lo <= x) & (x <= hi)) for x in rows)
    scores = [f(x) for x in list(rows)]
    assert r.best_fitness == min(scores)
    if start is not None:
        # At the optimum already: neither the polish nor the sweep moves it.
        assert r.polish["moved"] == 0 and r.best_fitness <= tang(start[0])


def test_a_swept_point_that_rounds_past_its_upper_bound_is_kept_within_it(monkeypatch):
    # lo + (7 + u) / 8 * (hi - lo) rounds above hi at this u, which the run would refuse.
    lo, hi, u = -0.000982246698277979, 0.003662338846774861, 0.9999999999999996
    made = np.random.default_rng

    class Near:
        def __init__(self, seed):
            self.drawn = made(seed)

        def permutation(self, values):
            return self.drawn.permutation(values)

        def random(self):
            return u
    monkeypatch.setattr(np.random, "default_rng", Near)
    rows = []

    def f(x):
        rows.append(np.array(x))
        return float(np.sum((np.asarray(x) - 0.001) ** 2))
    r = swept(genome=bv.Real(bounds=[(lo, hi)] * 4), fitness=f, stop=bv.Stop(evaluations=800))
    assert r.polish["sweeps"] >= 1 and r.evaluations == len(rows)
    assert all(np.all((lo <= x) & (x <= hi)) for x in rows)


def on_space(**kw):
    kw.setdefault("fitness", worker_fitness.named_tang)
    return bv.run(genome=kw.pop("genome", SPACE),
                  algorithm=bv.De(**{"seed": 1, **kw.pop("de", {})}),
                  stop=kw.pop("stop", None) or bv.Stop(evaluations=BUDGET), **kw)


def _genes_alone(**kw):
    """The Space's run as a run of its Real genome, the fitness decoding the genes."""
    return on_space(genome=SPACE.genome(),
                    fitness=lambda x: worker_fitness.named_tang(SPACE.decode(x)), **kw)


def _without_names(r):
    named = json.loads(bits(r))
    named.pop("best_params", None)
    return named


@pytest.mark.parametrize("route", ["plain", "batch", "parallel", "processes"])
def test_a_space_of_reals_is_polished_and_swept_as_its_genes_are(tmp_path, route, monkeypatch):
    if route == "processes":
        marks = tmp_path / "marks"
        marks.mkdir()
        monkeypatch.setenv("WORKER_MARKS", str(marks))
        workers = min(2, len(os.sched_getaffinity(0)))
        with bv.processes(worker_fitness.named_tang, workers=workers, measure=False) as scored:
            # (Without the walks, whose points the result does not count apart.)
            r = on_space(fitness=scored, de={"polish_sweep_refine": 0})
            spread = sum(len(f.read_text().splitlines()) for f in marks.iterdir()
                         if not f.name.endswith(f"-{os.getpid()}"))
            # De's genomes and the sweep's rows go to the workers, as on a Real genome.
            assert spread == r.evaluations - r.polish["evaluations"] \
                + 8 * GENES * r.polish["sweeps"]
            monkeypatch.delenv("WORKER_MARKS")
            whole, copies = _saves(lambda **kw: on_space(fitness=scored, **kw), tmp_path)
            resumed = {phase: on_space(fitness=scored, history=True, resume=copy)
                       for phase, copy in copies.items()}
    else:
        given = {"plain": {}, "parallel": {"parallel": True},
                 "batch": {"batch": True,
                           "fitness": lambda ps: [worker_fitness.named_tang(p) for p in ps]}}
        whole, copies = _saves(lambda **kw: on_space(**given[route], **kw), tmp_path)
        resumed = {phase: on_space(**given[route], history=True, resume=copy)
                   for phase, copy in copies.items()}
    alone = on_space(history=True)
    genes = _genes_alone(history=True)
    plain = on_space(de={"polish_sweep": 0})
    # A gene left in a wrong basin, swept out of it within the budget.
    assert plain.best_fitness > 14.0 and whole.best_fitness < 1e-5
    assert whole.polish["sweeps"] >= 1 and whole.polish["moved"] >= 1
    assert bits(whole) == bits(alone)
    assert _without_names(whole) == _without_names(genes)
    assert np.array_equal(alone.population.genomes, genes.population.genomes)
    assert alone.population.params == [SPACE.decode(g) for g in genes.population.genomes]
    # The named values are the best genome's, each within its parameter's bounds.
    assert whole.best_params == SPACE.decode(whole.best_genome)
    assert whole.best_fitness == worker_fitness.named_tang(whole.best_params)
    assert all(SPACE[k].low <= v <= SPACE[k].high for k, v in whole.best_params.items())
    assert whole.best_params["scale"] == pytest.approx(10 ** 0.5, rel=1e-5)
    ev = whole.history["evaluations"]
    assert whole.evaluations == ev[-1] <= BUDGET and np.all(np.diff(ev) > 0)
    assert np.all(np.diff(whole.history["seconds"]) >= 0)
    assert whole.history["best_fitness"][-1] == whole.best_fitness
    assert set(copies) == {"de", "polish"}
    for phase, again in resumed.items():
        assert bits(again) == bits(whole), phase


@pytest.mark.parametrize("genome, kw, polished", [
    (SPACE, {}, "swept"),
    (SPACE, {"de": {"polish_sweep": 0}}, "polished"),
    (SPACE, {"de": {"polish": 0}}, None),
    (SPACE, {"stop": bv.Stop(generations=30)}, None),
    (SPACE, {"constraints": [lambda p: p["x0"] - 1.0]}, None),
    (bv.Space({**SPACE, "x0": bv.IntRange(-5, 5)}), {}, None),
    (bv.Space({**SPACE, "kind": bv.Choice(["a", "b"])}), {}, None),
    (bv.Space({**SPACE, "kind": bv.Choice({"a": {}, "b": {"extra": bv.Uniform(0.0, 1.0)}})}),
     {}, None),
], ids=["reals", "no sweep", "no polish", "no budget", "constraints", "integer", "choice",
        "condition"])
def test_which_spaces_the_package_polishes(genome, kw, polished):
    fitness = worker_fitness.named_tang if genome is SPACE else \
        lambda p: worker_fitness.named_tang({k: float(p[k]) for k in SPACE})
    counted = Counted(fitness)
    r = on_space(genome=genome, fitness=counted, **kw)
    assert r.evaluations == counted.calls and r.best_params == genome.decode(r.best_genome)
    if polished is None:
        assert "polish" not in r
        # The run of the genes alone: De on the whole budget.
        de = dict(kw.get("de", {}), polish=0)
        assert bits(r) == bits(on_space(genome=genome, fitness=fitness, **dict(kw, de=de)))
        return
    assert r.evaluations <= BUDGET
    assert ("sweeps" in r.polish) == (polished == "swept")
    assert _without_names(r) == _without_names(_genes_alone(**kw))


@pytest.mark.parametrize("changed", [
    {"y0": bv.Uniform(-5.0, 5.0)},
    {"x1": bv.LogUniform(1e-5, 1e5)},
    {"x0": bv.IntRange(-5, 5)},
    {"x0": bv.Choice(list(range(11)))},
], ids=["renamed", "other scale", "integer", "choice"])
@pytest.mark.parametrize("phase", ["de", "polish"])
def test_a_polished_space_resumed_under_another_space_is_refused(tmp_path, changed, phase):
    whole, copies = _saves(on_space, tmp_path)
    names = list(SPACE)
    if "y0" in changed:
        names[0] = "y0"
    other = bv.Space({name: changed.get(name, SPACE.get(name)) for name in names})
    assert other != SPACE
    # (As on a Real genome, a polish's save whose start lies outside the new genes' bounds
    # is refused as a start there.)
    with pytest.raises(ValueError, match="was saved by a run with other settings|"
                       "^Lbfgsb.initial_genome: gene 0 is .* outside"):
        on_space(genome=other, fitness=lambda p: 0.0, resume=copies[phase])
    # The Space that saved it still resumes it.
    assert bits(on_space(history=True, resume=copies[phase])) == bits(whole)


def test_a_space_s_run_record_and_its_json_run_as_the_space_does():
    made = bv.Run(genome=SPACE, algorithm=bv.De(seed=1), stop=bv.Stop(evaluations=BUDGET))
    again = bv.Run.from_json(made.to_json())
    assert again.to_json() == made.to_json() and repr(made).startswith("Run(genome=Space(")
    r = bv.run(made, fitness=worker_fitness.named_tang)
    assert "sweeps" in r.polish and bits(r) == bits(on_space())
    # Read back, the record names De's settings in full (l_shade among them), and a record
    # handed to the module runs as it reads it: De alone on the budget, as a Real's do.
    alone = bits(on_space(de={"polish": 0}))
    for record in (again, made.to_dict(), made.to_json()):
        read = bv.run(record, fitness=worker_fitness.named_tang)
        assert "polish" not in read and bits(read) == alone


_CONSTRAINED = "the polish's local method is Mma, which takes no"
_WHOLE = "give polish=... to polish its real genes, the others held at De's best"


@pytest.mark.parametrize("genome, constraints, de, text, note", [
    (genome, [lambda p: p["x0"] - 1.0], de, text, _CONSTRAINED)
    for genome in (SPACE, bv.Space({**SPACE, "x0": bv.IntRange(-5, 5)}))
    for de, text in (({"polish": 0.2}, "^De.polish: the local method steps on real genes: "
                                       "polish takes a bv.Real genome, got Space"),
                     ({"polish_sweep": 8}, "^De.polish_sweep: .*this run has no polish"))
] + [
    # Whole genes: the package leaves the polish out, and the note says how to have it.
    (bv.Space({**SPACE, "x0": bv.IntRange(-5, 5)}), 0, {"polish_sweep": 8},
     "^De.polish_sweep: .*this run has no polish", _WHOLE),
    (bv.Space({**SPACE, "kind": bv.Choice(["a", "b"])}), 0, {"polish_sweep": 8},
     "^De.polish_sweep: .*this run has no polish", _WHOLE),
], ids=["constraints, polish", "constraints, sweep", "whole genes and constraints, polish",
        "whole genes and constraints, sweep", "integer, sweep", "choice, sweep"])
def test_a_space_the_polish_does_not_step_on_is_refused_with_why(genome, constraints, de,
                                                                 text, note):
    with pytest.raises(ValueError, match=text) as caught:
        on_space(genome=genome, fitness=lambda p: 0.0, constraints=constraints, de=de)
    # The words as before, the note beside them saying why.
    assert "\n" not in str(caught.value)
    assert [n for n in caught.value.__notes__ if note in n]


class Stopped:
    """named_tang, interrupted at its `at`-th call."""

    def __init__(self, at, decode=None):
        self.at, self.decode, self.calls = at, decode, 0

    def __call__(self, p):
        self.calls += 1
        if self.calls == self.at:
            raise KeyboardInterrupt
        return worker_fitness.named_tang(p if self.decode is None else self.decode(p))


@pytest.mark.parametrize("case", ["problem", "interrupted in the polish",
                                  "interrupted in the sweep"])
def test_a_space_s_polish_on_a_problem_and_interrupted_names_its_best(case):
    def ended(run):
        try:
            return run()
        except KeyboardInterrupt as e:
            assert e.__notes__[-1].startswith("interrupted after ")
            return e.result
    if case == "problem":
        space = bv.Space({f"x{i}": bv.Uniform(-5.0, 5.0) for i in range(GENES)})
        given = {"problem": TANG_10, "fitness": None, "de": {"seed": 5}}
        r = on_space(genome=space, **given)
        genes = on_space(genome=space.genome(), **given)
        assert r.polish["moved"] >= 1
    else:
        space = SPACE
        at = 1250 if case == "interrupted in the polish" else 1420
        r = ended(lambda: on_space(fitness=Stopped(at)))
        genes = ended(lambda: on_space(genome=SPACE.genome(), fitness=Stopped(at, SPACE.decode)))
        assert r.stop_reason == "aborted" and ("sweeps" in r.polish) == (at > 1400)
    assert _without_names(r) == _without_names(genes)
    assert r.best_params == space.decode(r.best_genome)
    assert r.population.params == [space.decode(g) for g in r.population.genomes]


@pytest.mark.parametrize("genome", [REAL, SPACE], ids=["real", "space"])
def test_ask_tell_and_islands_run_de_on_a_space_without_its_polish_as_on_a_real(genome):
    fitness = tang if genome is REAL else worker_fitness.named_tang
    de = bv.De(seed=1)
    asked = bv.AskTell(genome=genome, algorithm=de, stop=bv.Stop(evaluations=BUDGET))
    while not asked.done:
        asked.tell([fitness(x) for x in asked.ask()])
    alone = on_space(genome=genome, fitness=fitness, de={"polish": 0})
    assert bits(asked.result()) == bits(alone)
    # Islands of De run as on the genes alone, unpolished.
    genes = (SPACE.genome(), lambda x: fitness(SPACE.decode(x))) if genome is SPACE \
        else (genome, fitness)
    islands = [bv.run(genome=g, fitness=f, stop=bv.Stop(evaluations=BUDGET),
                      algorithm=bv.Islands(islands=[bv.De(seed=1), bv.De(seed=2)], seed=3))
               for g, f in ((genome, fitness), genes)]
    assert "polish" not in islands[0]
    assert _without_names(islands[0]) == _without_names(islands[1])
