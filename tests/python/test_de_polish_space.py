"""De's polish given on a bv.Space with whole genes (IntRange, Choice): the local method and
its sweeps step on the real genes active at De's best, the others held at its values, on
every route the run takes, resumed bit for bit. Left out, the package leaves it out there."""

import json
import os
import shutil
import threading

import numpy as np
import pytest

import brenvald as bv

import worker_fitness
from support import result_bits as bits

BUDGET = 1500
SHARE = 0.2
REALS = {**{f"x{i}": bv.Uniform(-5.0, 5.0) for i in range(5)},
         "scale": bv.LogUniform(1e-2, 1e2)}
SPACES = {
    "integer": bv.Space({**REALS, "n": bv.IntRange(-3, 3), "m": bv.IntRange(0, 4)}),
    "choice": bv.Space({**REALS, "kind": bv.Choice(["a", "b", "c"])}),
    # No real gene: the polish is left out, De spends the whole budget.
    "whole": bv.Space({"n": bv.IntRange(-3, 3), "m": bv.IntRange(0, 4),
                       "kind": bv.Choice(["a", "b", "c"])}),
    # Reals under the options: those of the best's option move, the others are held.
    "conditional": bv.Space({**{f"x{i}": bv.Uniform(-5.0, 5.0) for i in range(4)},
                             "kind": bv.Choice({"a": {"wa": bv.Uniform(-5.0, 5.0)},
                                                "b": {"wb": bv.Uniform(-5.0, 5.0),
                                                      "nb": bv.IntRange(0, 3)}})}),
}
# The starts of the warm runs, as the Space's values.
STARTS = {
    "integer": {**{f"x{i}": 0.4 for i in range(5)}, "scale": 3.0, "n": 0, "m": 2},
    "choice": {**{f"x{i}": 0.4 for i in range(5)}, "scale": 3.0, "kind": "b"},
    "whole": {"n": 0, "m": 2, "kind": "b"},
    "conditional": {**{f"x{i}": 0.4 for i in range(4)}, "kind": "b", "wb": 0.4, "nb": 1},
}


def go(space, de=None, stop=None, **kw):
    """The run of `space`, its polish given (a Space of whole genes alone: the package's)."""
    kw.setdefault("fitness", worker_fitness.mixed_tang)
    polish = {} if space == "whole" else {"polish": SHARE}
    return bv.run(genome=SPACES[space], algorithm=bv.De(**{"seed": 1, **polish, **(de or {})}),
                  stop=stop or bv.Stop(evaluations=BUDGET), **kw)


def whole_names(space, params):
    """The names of the values at `params` that the polish holds."""
    reals = (bv.Uniform, bv.LogUniform)
    return [k for k in params if not any(isinstance(g.dimension, reals) and g.name == k
                                         for g in SPACES[space]._genes)]


class Held:
    """mixed_tang that, past De's calls, asserts the held values are De's best's, and every
    call the same names: the structure of De's best."""

    def __init__(self, space, after, best):
        self.after, self.best, self.calls = after, best, 0
        self.held = {k: best[k] for k in whole_names(space, best)}
        self.lock = threading.Lock()  # (called on the pool's threads with parallel=True)

    def __call__(self, p):
        with self.lock:
            self.calls += 1
            calls = self.calls
        if calls > self.after:
            assert list(p) == list(self.best)
            for k, v in self.held.items():
                assert type(p[k]) is type(v) and p[k] == v, (k, p[k], v)
        return worker_fitness.mixed_tang(p)


def de_alone(space, de=None, **kw):
    """De's phase of the polished run: De alone on its share of the budget."""
    return go(space, de={**(de or {}), "polish": 0},
              stop=bv.Stop(evaluations=BUDGET - round(SHARE * BUDGET)), **kw)


def saves(space, tmp_path, **kw):
    """The run saving each generation, and a copy of a save of De's phase (past 600
    evaluations) and of the polish's (its second)."""
    path = tmp_path / "run.ckpt"
    side = path.with_name(path.name + ".polish")
    copies, taken, polish_saves = {}, {}, []

    def keep(generation, evaluations, *rest):
        if not path.exists():
            return
        phase = "polish" if side.exists() and "best_genome" in json.loads(side.read_text()) \
            else "de"
        polish_saves.append(phase == "polish")
        if phase not in copies and (sum(polish_saves) == 2 if phase == "polish"
                                    else evaluations > 600):
            copies[phase], taken[phase] = tmp_path / f"{phase}.ckpt", evaluations
            shutil.copy(path, copies[phase])
            if side.exists():
                shutil.copy(side, copies[phase].with_name(copies[phase].name + ".polish"))

    whole = go(space, history=True, checkpoint=path, checkpoint_every=1, on_generation=keep,
               **kw)
    return whole, copies, taken


def unhistoried(r):
    return {k: v for k, v in r.items() if k != "history"}


ROUTES = ["serial", "parallel", "batch", "processes", "history", "resume de", "resume polish",
          "resume de, larger budget", "resume polish, larger budget", "warm", "warm parallel"]


@pytest.mark.filterwarnings("ignore:bv.processes.*workers on:RuntimeWarning")
@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("space", list(SPACES))
def test_a_space_with_whole_genes_is_polished_on_its_reals_on_every_route(tmp_path, space,
                                                                          route):
    polished = space != "whole"
    if space == "whole" and "polish" in route:
        pytest.skip("a run the package does not polish has no polish's save")
    warm = {"initial_genomes": [SPACES[space].encode(STARTS[space]).tolist()]} \
        if route.startswith("warm") else {}
    first = de_alone(space, de=warm)
    fitness = Held(space, first.evaluations if polished else BUDGET, first.best_params)
    serial = go(space, de=warm, fitness=fitness)
    assert serial.evaluations == fitness.calls <= BUDGET
    if not polished:
        # As on a genome with no gene that can move: De alone on the whole budget.
        assert "polish" not in serial and serial.evaluations == BUDGET
        assert bits(serial) == bits(go(space, de={**warm, "polish": 0}))
    else:
        assert serial.polish["method"] == "lbfgsb" and "sweeps" in serial.polish
        assert serial.polish["evaluations"] == serial.evaluations - first.evaluations > 0
        # Never worse than De's best, and its named values are the best genome's.
        assert serial.best_fitness <= first.best_fitness
        assert serial.polish["improved"] == (serial.best_fitness < first.best_fitness)
        assert serial.best_params == SPACES[space].decode(serial.best_genome)
        assert {k: serial.best_params[k] for k in fitness.held} == fitness.held
        assert serial.best_fitness == worker_fitness.mixed_tang(serial.best_params)
    if route in ("serial", "warm"):
        return
    if route in ("parallel", "warm parallel"):
        threaded = Held(space, fitness.after, first.best_params)
        assert bits(go(space, de=warm, parallel=True, fitness=threaded)) == bits(serial)
        assert threaded.calls == serial.evaluations
    elif route == "batch":
        r = go(space, batch=True, fitness=lambda ps: [worker_fitness.mixed_tang(p) for p in ps])
        assert bits(r) == bits(serial)
    elif route == "processes":
        workers = min(2, len(os.sched_getaffinity(0)))
        with bv.processes(worker_fitness.mixed_tang, workers=workers, measure=False) as spread:
            assert bits(go(space, fitness=spread)) == bits(serial)
    elif route == "history":
        r = go(space, history=True)
        assert bits(unhistoried(r)) == bits(serial)
        ev = r.history["evaluations"]
        assert ev[-1] == r.evaluations and np.all(np.diff(ev) > 0)
        assert r.history["best_fitness"][-1] == r.best_fitness
    else:
        whole, copies, taken = saves(space, tmp_path)
        assert bits(unhistoried(whole)) == bits(serial)
        phase = route.split()[1].rstrip(",")
        if not route.endswith("budget"):
            assert bits(go(space, history=True, resume=copies[phase])) == bits(whole)
            # Left out, the share is the saved run's.
            assert bits(go(space, history=True, resume=copies[phase],
                           de={"polish": None})) == bits(whole)
            return
        stop = bv.Stop(evaluations=BUDGET + 300)
        again = go(space, history=True, resume=copies[phase], stop=stop)
        assert bits(go(space, history=True, resume=copies[phase], stop=stop)) == bits(again)
        assert again.evaluations <= BUDGET + 300
        if polished:
            assert again.polish["evaluations"] > 0
            assert again.best_params == SPACES[space].decode(again.best_genome)
        # The rows up to the save are the saved run's.
        assert again.history.resumed_from == os.fspath(copies[phase])
        saved = int(np.searchsorted(whole.history["evaluations"], taken[phase]))
        for name in ("evaluations", "best_fitness"):
            assert again.history[name][:saved].tolist() == whole.history[name][:saved].tolist()


@pytest.mark.parametrize("space, kw, text", [
    ("whole", {"de": {"polish": 0.2}}, "^De.polish: the local method steps on a bv.Space's "
                                         "real genes .*none of this Space's"),
    ("whole", {"de": {"polish_sweep": 8}}, "^De.polish_sweep: .*this run has no polish"),
    ("integer", {"de": {"polish": 0.2}, "constraints": [lambda p: p["x0"] - 1.0]},
     "^De.polish: the local method steps on real genes: polish takes a bv.Real genome"),
], ids=["whole, polish", "whole, sweep", "constraint functions"])
def test_refusals(space, kw, text):
    with pytest.raises(ValueError, match=text):
        go(space, **kw)


@pytest.mark.parametrize("space, kw", [
    ("integer", {}), ("choice", {}), ("conditional", {}),
    ("integer", {"constraints": [lambda p: p["x0"] - 1.0]}),
], ids=["integer", "choice", "conditional", "constraint functions"])
def test_the_package_leaves_the_polish_out_on_whole_genes(space, kw):
    r = go(space, de={"polish": None}, **kw)
    assert "polish" not in r and r.evaluations == BUDGET
    assert bits(r) == bits(go(space, de={"polish": 0}, **kw))


def test_the_polish_of_a_conditional_space_moves_the_reals_of_the_best_s_option_alone():
    first = de_alone("conditional")
    kind = first.best_params["kind"]
    seen = []

    def fitness(p):
        seen.append(dict(p))
        return worker_fitness.mixed_tang(p)
    r = go("conditional", fitness=fitness)
    polish = seen[first.evaluations:]
    assert polish and r.polish["evaluations"] == len(polish)
    moving = [k for k in first.best_params if k[0] in "xw"]
    held = [k for k in first.best_params if k not in moving]
    assert all(p["kind"] == kind and [p[k] for k in held] == [first.best_params[k] for k in held]
               for p in polish)
    # Each real of the best's option moves in some call, the others stay inactive.
    assert all(len({p[k] for p in polish}) > 1 for k in moving)
    assert all(list(p) == list(first.best_params) for p in polish)


@pytest.mark.parametrize("space", ["integer", "conditional"])
def test_on_generation_sees_the_whole_space_s_genes_in_the_polish(space):
    first = de_alone(space)
    seen = []

    def observe(generation, evaluations, seconds, score, genome, snapshot):
        seen.append((evaluations, np.array(genome), snapshot.genomes()))
    go(space, on_generation=observe)
    polish = [(genome, rows) for spent, genome, rows in seen if spent > first.evaluations]
    assert polish
    moving = [j for j, g in enumerate(SPACES[space]._genes) if g.name in first.best_params
              and isinstance(g.dimension, (bv.Uniform, bv.LogUniform))]
    held = [j for j in range(SPACES[space].genes) if j not in moving]
    for genome, rows in polish:
        for row in [genome, *rows]:
            assert row.shape == (SPACES[space].genes,)
            assert row[held].tolist() == first.best_genome[held].tolist()


class Stopped:
    """mixed_tang, interrupted at its `at`-th call."""

    def __init__(self, at):
        self.at, self.calls = at, 0

    def __call__(self, p):
        self.calls += 1
        if self.calls == self.at:
            raise KeyboardInterrupt
        return worker_fitness.mixed_tang(p)


@pytest.mark.parametrize("space", ["integer", "conditional"])
@pytest.mark.parametrize("past", [5, 150], ids=["in the local method", "in the sweeps"])
def test_a_polish_interrupted_gives_the_whole_space_s_best(space, past):
    first = de_alone(space)
    with pytest.raises(KeyboardInterrupt) as caught:
        go(space, fitness=Stopped(first.evaluations + past))
    r = caught.value.result
    assert r.stop_reason == "aborted" and r.polish["evaluations"] >= past - 1
    assert r.evaluations == first.evaluations + r.polish["evaluations"]
    assert ("sweeps" in r.polish) == (past > 100), r.polish
    assert r.best_genome.shape == (SPACES[space].genes,)
    assert r.best_params == SPACES[space].decode(r.best_genome)
    assert r.best_fitness == worker_fitness.mixed_tang(r.best_params) <= first.best_fitness
    held = {k: first.best_params[k] for k in whole_names(space, first.best_params)}
    assert {k: r.best_params[k] for k in held} == held
