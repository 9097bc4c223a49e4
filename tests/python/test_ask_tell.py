"""bv.AskTell: a loop of ask and tell gives the run of bv.run bit for bit, for every
algorithm family and genome kind, across a save and resume, on one thread or many; the
refusals leave the run as it was; a dropped object leaves nothing behind."""
import copy
import gc
import json
import os
import pickle
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import brenvald as bv
from brenvald import ask_tell as ask_tell_module
from brenvald import gp

from methods_table import MULTI, REAL, RECORDS, bowl, kind_score, two
from support import (KINDS, SBX, failures_on_threads, ga, local_search, on_one_and_eight_cpus,
                     registered_algorithms)

KOZA = gp.RegressionProblem("Koza-1")
C = np.array([61.0, 37.0, 19.0, 7.0, 1.0])


def constrained(x):
    # (score, violation): the sum of the genes above 1 is the violation.
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum((x - 2.0) ** 2)), max(0.0, float(np.sum(x)) - 1.0)


def two_constrained(x):
    return two(x), max(0.0, float(x[0]))


def tree_score(tree):
    return KOZA(tree)


def params_score(p):
    return (p["a"] - 0.3) ** 2 + p["n"] + (0.5 if p["c"] == "y" else 0.0)


def bo_constrained(x):
    return bowl(x), np.array([3.0 - float(x[0])])


def params_constrained(p):
    return params_score(p), np.array([p["a"] - 0.5])


def two_constraints(x):
    # (score, constraint values): the genes' sum at most 4, the first gene at least 2.
    x = np.asarray(x, dtype=np.float64)
    return kind_score(x), np.array([float(np.sum(x)) - 4.0, 2.0 - float(x[0])])


def cantilever(x):
    return (0.0624 * float(x.sum()), np.full(5, 0.0624), np.array([np.sum(C / x**3) - 1.0]),
            (-3 * C / x**4).reshape(1, 5))


def gp_genome():
    return {"type": "gp", "primitives": json.loads(KOZA.primitives()._json()), "max_depth": 6,
            "max_size": 60, "init": {"type": "ramped_half_and_half", "depths": [2, 4]}}


SPACE = bv.Space({"a": bv.Uniform(0.0, 1.0), "n": bv.IntRange(1, 5),
                  "c": bv.Choice(["x", "y"])})

# name -> (genome, algorithm, objectives, fitness, how it is told, constraints, generations):
# each method's record of the shared table under its name, then the cases of what differs
# within a method.
CASES = {
    **{name: (r.genome, r.algorithm, r.senses, r.fitness, r.told, 0, r.generations)
       for name, r in RECORDS.items()},
    **{f"ga_{kind}": (KINDS[kind][0], ga(kind, population_size=8), ["minimize"], kind_score,
                      "plain", 0, 5) for kind in KINDS if kind != "real"},
    "ga_gp": (gp_genome(), {"type": "ga", "population_size": 12, "seed": 1,
                            "select": {"type": "tournament", "size": 3},
                            "crossover": {"type": "subtree"}, "mutate": {"type": "subtree"}},
              ["minimize"], tree_score, "plain", 0, 4),
    "ga_space": (SPACE, ga("real", population_size=8, seed=2), ["minimize"],
                 params_score, "plain", 0, 4),
    "ga_constrained": (KINDS["real"][0], ga("real", population_size=8), ["minimize"],
                       constrained, "plain", 0, 5),
    **{f"local_search_{kind}": (KINDS[kind][0], local_search(kind), ["minimize"], kind_score,
                                "plain", 0, 5) for kind in ("binary", "permutation")},
    "de_collapse_restart": (REAL, {"type": "de", "population_size": 6, "seed": 5,
                                   "collapse_restart": 0.9}, ["minimize"], bowl,
                            "plain", 0, 5),
    "first_order_forward": (REAL, {"type": "first_order", "gradients": "forward",
                                                    "step": {"type": "adam",
                                                             "learning_rate": 0.5}, "seed": 5},
                            ["minimize"], bowl, "plain", 0, 4),
    # At their defaults the gradient methods take differences, as bv.run without a gradient.
    "lbfgsb_differences": (REAL, {"type": "lbfgsb", "seed": 5}, ["minimize"], bowl, "plain", 0,
                           6),
    "mma_differences": (REAL, {"type": "mma", "seed": 5}, ["minimize"], bowl, "plain", 0, 6),
    "continuation_mma_differences": (REAL, {"type": "continuation", "stages": 2,
                                            "generations": 3,
                                            "algorithm": {"type": "mma", "seed": 5}},
                                     ["minimize"], bowl, "plain", 0, 6),
    "mma_constraints": ({"type": "real", "bounds": [[1, 10]] * 5},
                        {"type": "mma", "initial_genome": [5.0] * 5, "seed": 1}, ["minimize"],
                        cantilever, "mma", 1, 5),
    "bo_constraints": (REAL, {"type": "bo", "seed": 5, "initial_points": 3, "raw_samples": 50},
                       ["minimize"], bo_constrained, "values", 1, 3),
    # A batch of q points with constraint values, asked at once.
    "bo_batch_constraints": (REAL, {"type": "bo", "seed": 5, "initial_points": 3,
                                    "raw_samples": 50, "batch": 3},
                             ["minimize"], bo_constrained, "values", 1, 3),
    # A population scored by the violation of its constraint values.
    "ga_constraint_values": (KINDS["real"][0], ga("real", population_size=8), ["minimize"],
                             two_constraints, "values", 2, 5),
    "ga_space_constraint_values": (SPACE, ga("real", population_size=8, seed=2), ["minimize"],
                                   params_constrained, "values", 1, 4),
    "de_constraint_values": (REAL, {"type": "de", "population_size": 6, "seed": 5},
                             ["minimize"], two_constraints, "values", 2, 5),
    "nsga2_constrained": (MULTI, {"type": "nsga2", "variation": SBX, "seed": 3,
                                  "population_size": 12}, ["minimize", "minimize"],
                          two_constrained, "plain", 0, 5),
    # Warm starts, and constraints as functions of the genome.
    "de_warm_start": (REAL, {"type": "de", "population_size": 6, "seed": 5,
                             "initial_genomes": [[4.0, 4.0, 4.0], [2.0, 3.0, 5.0]]},
                      ["minimize"], bowl, "plain", 0, 5),
    "bo_warm_start": (REAL, {"type": "bo", "seed": 5, "initial_points": 3, "raw_samples": 50,
                             "batch": 2, "initial_genomes": [[4.0, 4.0, 4.0]]},
                      ["minimize"], bowl, "plain", 0, 3),
    "bo_integer": (KINDS["integer"][0], {"type": "bo", "seed": 5, "initial_points": 3,
                                         "raw_samples": 50, "batch": 2},
                   ["minimize"], kind_score, "plain", 0, 3),
    "ga_constraint_functions": (KINDS["real"][0], ga("real", population_size=8),
                                ["minimize"], kind_score, "plain",
                                [lambda x: float(np.sum(x)) - 1.0], 5),
    # De on an Integer: its trials rounded to whole numbers before they are evaluated.
    "de_integer": (KINDS["integer"][0], {"type": "de", "population_size": 6, "seed": 5},
                   ["minimize"], kind_score, "plain", 0, 5),
    "de_integer_constraint_values": (KINDS["integer"][0],
                                     {"type": "de", "population_size": 6, "seed": 5},
                                     ["minimize"], two_constraints, "values", 2, 5),
    "de_integer_constraint_functions": (KINDS["integer"][0],
                                        {"type": "de", "population_size": 6, "seed": 5,
                                         "initial_genomes": [[9] * 6, [0, 1, 2, 3, 4, 5]]},
                                        ["minimize"], kind_score, "plain",
                                        [lambda x: float(np.sum(x)) - 20.0], 5),
}


def settings(name, generations=None):
    genome, algorithm, objectives, _f, _how, _m, default = CASES[name]
    return dict(genome=genome, algorithm=algorithm, objectives=objectives,
                stop=bv.Stop(generations=default if generations is None else generations))


def reference(name, generations=None, **extra):
    _g, _a, _o, fitness, how, m, _gens = CASES[name]
    if CASES[name][1]["type"] == "continuation":
        extra.setdefault("on_stage", lambda index: None)
    return bv.run(fitness=fitness, combined_gradient=how in ("gradient", "mma"),
                  constraints=m, **settings(name, generations), **extra)


def tell_all(at, name, genomes):
    """Tells the fitness's answers for `genomes` in the form the case takes."""
    fitness, how = CASES[name][3], CASES[name][4]
    answers = [fitness(g) for g in genomes]
    if how == "plain":
        at.tell(answers)
    elif how == "gradient":
        at.tell([a[0] for a in answers], np.array([a[1] for a in answers]))
    elif how == "values":
        at.tell([a[0] for a in answers], constraint_values=[a[1] for a in answers])
    else:
        at.tell([a[0] for a in answers], [a[1] for a in answers],
                constraint_values=[a[2] for a in answers], jacobians=[a[3] for a in answers])


def drive(at, name, tells=None):
    """Asks and tells until done (or `tells` times); the number of tells."""
    done = 0
    while not at.done and (tells is None or done < tells):
        tell_all(at, name, at.ask())
        done += 1
    return done


def ask_tell(name, generations=None, **extra):
    m, how = CASES[name][5], CASES[name][4]
    if how == "gradient":
        extra.setdefault("combined_gradient", True)
    return bv.AskTell(constraints=m, **settings(name, generations), **extra)


def same_result(a, b, history=True):
    keys = [k for k in a if k not in ("seconds", "history")]
    assert keys == [k for k in b if k not in ("seconds", "history")]
    for k in keys:
        x, y = a[k], b[k]
        if isinstance(x, np.ndarray):
            assert x.dtype == y.dtype and x.shape == y.shape and x.tobytes() == y.tobytes(), k
        else:
            assert type(x) is type(y) and (x == y or (x != x and y != y)), k
    if history:
        ha, hb = a["history"], b["history"]
        assert list(ha) == list(hb)
        for column in ha:
            if column != "seconds":
                assert ha[column].tobytes() == hb[column].tobytes(), column


def test_every_algorithm_has_a_case():
    covered = {CASES[name][1]["type"] for name in CASES}
    assert covered == set(registered_algorithms())
    assert set(RECORDS) | {f"ga_{kind}" for kind in KINDS if kind != "real"} | {"ga_gp"} \
        <= set(CASES)


@pytest.mark.parametrize("name", sorted(CASES))
def test_a_loop_of_ask_and_tell_is_the_run(name):
    at = ask_tell(name, history=True)
    tells = drive(at, name)
    result = at.result()
    same_result(result, reference(name, history=True))
    assert at.done and at.stop_reason == result.stop_reason
    # One ask per generation, constraint values too; Mma's generations ask more.
    assert tells == result.history.rows or CASES[name][4] == "mma"


# The cases whose rounds keep to the Python channel: a Space, trees and networks, Bo and
# asynchronous De (points one at a time), told gradients, differences, constraint values or
# functions. Every other case, a method added later too, goes through the exchange.
ON_PYTHON_CHANNEL = {
    "bo", "bo_batch_constraints", "bo_constraints", "bo_integer", "bo_warm_start",
    "continuation", "continuation_mma_differences", "de_constraint_values",
    "de_integer_constraint_functions", "de_integer_constraint_values", "first_order",
    "ga_constraint_functions", "ga_constraint_values", "ga_gp", "ga_space",
    "ga_space_constraint_values", "lbfgsb", "mma", "mma_constraints", "mma_differences", "neat",
}
THROUGH_EXCHANGE = set(CASES) - ON_PYTHON_CHANNEL


def through_python_channel(monkeypatch):
    """Makes the AskTells made from now on keep their batches on the Python channel."""
    monkeypatch.setattr(ask_tell_module, "_VECTOR_KINDS", frozenset())


def tell_as_array(at, name, genomes):
    """As tell_all, but plain numbers (or rows of them) told as one float64 array."""
    fitness, how = CASES[name][3], CASES[name][4]
    answers = [fitness(g) for g in genomes]
    if how == "plain" and not any(a is None or isinstance(a, tuple) for a in answers):
        at.tell(np.array(answers, dtype=np.float64))
    else:
        tell_all(at, name, genomes)


def test_the_exchange_takes_every_vector_kind_and_objective_count():
    kinds = {CASES[name][0]["type"] for name in THROUGH_EXCHANGE}
    assert kinds == {"real", "adaptive_real", "integer", "permutation", "binary"}
    assert {min(2, len(CASES[name][2])) for name in THROUGH_EXCHANGE} == {1, 2}
    assert ON_PYTHON_CHANNEL < set(CASES)


@pytest.mark.parametrize("name", sorted(CASES))
def test_the_exchange_and_the_python_channel_give_the_same_bits(name, monkeypatch):
    def loop():
        at = ask_tell(name, history=True)
        exchanged = at._channel.exchange is not None
        while not at.done:
            tell_as_array(at, name, at.ask())
        return exchanged, at.result()

    exchanged, native = loop()
    assert exchanged == (name in THROUGH_EXCHANGE)
    through_python_channel(monkeypatch)
    exchanged, general = loop()
    assert not exchanged
    same_result(native, general)


@pytest.mark.parametrize("channel", ["exchange", "python"])
def test_violations_told_to_a_method_that_drops_them_end_the_run_as_run_does(channel,
                                                                             monkeypatch):
    if channel == "python":
        through_python_channel(monkeypatch)
    at = ask_tell("lbfgsb_differences")
    assert (at._channel.exchange is not None) == (channel == "exchange")
    genomes = at.ask()
    with pytest.raises(ValueError) as told:
        at.tell([(bowl(g), 0.5) for g in genomes])
    with pytest.raises(ValueError) as ran:
        bv.run(fitness=lambda g: (np.ones(len(g)), np.full(len(g), 0.5)), batch=True,
               **settings("lbfgsb_differences"))
    assert str(told.value) == str(ran.value)
    assert at.done
    with pytest.raises(ValueError) as again:
        at.result()
    assert again.value is told.value


def told_in_turn(objectives, form):
    """The result of a run told its values by `form` of each round's scores."""
    algorithm = bv.Cmaes(seed=4) if objectives == 1 else bv.Nsga2(population_size=8, seed=4)
    at = bv.AskTell(genome=bv.Real(bounds=[(-2.0, 2.0)] * 3), algorithm=algorithm,
                    objectives=("minimize",) * objectives,
                    stop=bv.Stop(generations=12), history=True)
    while not at.done:
        genomes = at.ask()
        scores = np.stack([np.sum(genomes**2, axis=1), genomes[:, 0]][:objectives], axis=1)
        told = form(scores if objectives > 1 else scores[:, 0])
        at.tell(told)
        if isinstance(told, np.ndarray) and told.flags.writeable:
            told[...] = 7  # the values were taken: a later change of the array is not
    return at.result()


@pytest.mark.parametrize("objectives, form", [
    (1, lambda v: v),
    (1, lambda v: v.astype(np.float32)),
    (1, lambda v: np.round(v * 100).astype(np.int64)),
    (1, lambda v: v > 0.5),
    (1, lambda v: np.repeat(v, 2)[::2]),
    (1, lambda v: v[:, np.newaxis]),
    (1, lambda v: np.asmatrix(v).T),  # a matrix's column, as a batch fitness may return it
    (1, lambda v: np.broadcast_to(v[:1], v.shape)),
    (2, lambda v: v),
    (2, lambda v: np.asfortranarray(v.astype(np.float32))),
])
def test_an_array_told_is_read_as_the_list_of_its_numbers(objectives, form):
    def as_list(v):
        rows = np.asarray(form(v), dtype=np.float64).reshape(len(v), objectives).tolist()
        return [row[0] for row in rows] if objectives == 1 else rows

    as_list = told_in_turn(objectives, as_list)
    same_result(told_in_turn(objectives, form), as_list)


@pytest.mark.parametrize("name", sorted(CASES))
def test_a_save_and_resume_in_the_middle_is_the_unbroken_run(name, tmp_path):
    # Resumed under a later stop.
    generations = CASES[name][6] + 2
    path, theirs = tmp_path / "at.ckpt", tmp_path / "run.ckpt"
    first = ask_tell(name, checkpoint=path, checkpoint_every=1)
    drive(first, name, tells=3)
    if not first.done:
        first.ask()  # asked, never told: dropped unsaved
    middle = path.read_bytes()
    del first
    gc.collect()
    assert path.read_bytes() == middle
    assert os.listdir(tmp_path) == ["at.ckpt"]
    (tmp_path / "copy.ckpt").write_bytes(middle)
    resumed = ask_tell(name, generations, resume=path, checkpoint=path, checkpoint_every=1,
                       history=True)
    drive(resumed, name)
    unbroken = reference(name, generations)
    same_result(resumed.result(), unbroken, history=False)
    # The history and the file are those of bv.run resumed from the same file.
    again = reference(name, generations, resume=tmp_path / "copy.ckpt", history=True,
                      checkpoint=theirs, checkpoint_every=1)
    same_result(resumed.result(), again)
    # A run resumed at its stop writes nothing.
    assert path.read_bytes() == (theirs.read_bytes() if theirs.exists() else middle)
    assert generations == unbroken.generations or unbroken.stop_reason != "generations"


@pytest.mark.parametrize("resumed", [False, True], ids=["made", "resumed"])
def test_a_time_stop_counts_the_loop_s_scoring_from_the_object_s_start(resumed, tmp_path):
    # The time the loop holds the genomes is the run's: the tell after it ends the run.
    settings = dict(genome=REAL, algorithm=bv.Ga(seed=1, population_size=4))
    path = tmp_path / "at.ckpt"
    if resumed:
        with bv.AskTell(**settings, stop=bv.Stop(generations=2), checkpoint=path,
                        checkpoint_every=1) as first:
            while not first.done:
                first.tell([bowl(x) for x in first.ask()])
    optimiser = bv.AskTell(**settings, stop=bv.Stop(time=0.2),
                           resume=path if resumed else None)
    genomes = optimiser.ask()
    time.sleep(0.2)
    optimiser.tell([bowl(x) for x in genomes])
    result = optimiser.result()
    assert optimiser.done and result.stop_reason == "time" and result.seconds >= 0.2
    assert result.generations == (3 if resumed else 0)


def test_one_thread_and_many_give_the_same_bits(isolated):
    code = """
        import json, os, sys
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from test_ask_tell import CASES, ask_tell, drive, reference, same_result
        out = []
        for name in sorted(CASES):
            at = ask_tell(name)
            drive(at, name)
            r = at.result()
            same_result(r, reference(name), history=False)
            out.append(repr({k: (v.tobytes().hex() if hasattr(v, "tobytes") else repr(v))
                             for k, v in r.items() if k != "seconds"}))
        print(json.dumps(out))
    """
    one, many = on_one_and_eight_cpus(isolated, code)
    assert one == many


@pytest.mark.parametrize("cpus", [1, 2])
def test_each_hand_over_of_a_round_is_waited_for_awake_or_asleep(isolated, cpus):
    # Each tell hands the caller's turn to the run's thread and each batch the run asks
    # hands it back; each side then waits for the other awake or asleep. On one CPU a
    # spinning side would only hold the other up: every wait sleeps at once.
    if len(os.sched_getaffinity(0)) < cpus:
        pytest.skip(f"needs {cpus} CPUs")
    counts = json.loads(isolated(f"""
        import json, os
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:{cpus}]))
        import numpy as np
        import brenvald as bv
        decisions = bv._brenvald._step_hand_over_decisions
        before = decisions()
        at = bv.AskTell(genome=bv.Real(bounds=[(-5.0, 5.0)] * 4),
                        algorithm=bv.Cmaes(seed=1), stop=bv.Stop(generations=40))
        tells = 0
        while not at.done:
            genomes = at.ask()
            at.tell(np.einsum("ij,ij->i", genomes, genomes))
            tells += 1
        after = decisions()
        print(json.dumps(dict({{k: after[k] - before[k] for k in after}}, tells=tells)))
    """))
    assert counts["tells"] == 41  # the first population's and 40 generations'
    # The tells' and the batches' hand-overs, one each a round.
    assert counts["relay_spun"] + counts["relay_slept"] == 2 * counts["tells"]
    if cpus == 1:
        assert counts["relay_spun"] == counts["held"] == counts["yield_shared"] == 0
    else:
        assert counts["relay_spun"] > 0


# --- refusals --------------------------------------------------------------------------

TOLD_WITHOUT_ASK = "`tell` was called without a preceding `ask`"


class Miscounted:
    """A sequence whose length says one count and whose items another."""

    def __init__(self, length, items):
        self.length, self.items = length, items

    def __len__(self):
        return self.length

    def __iter__(self):
        return iter(self.items)

    def __getitem__(self, i):
        return self.items[i]


class Frame:
    """A table as pandas' DataFrame is: its length its rows, its iteration its columns."""

    def __init__(self, rows):
        self.rows, self.columns = rows, list(range(rows.shape[1]))

    def __len__(self):
        return len(self.rows)

    def __iter__(self):
        return iter(self.columns)

    def to_numpy(self):
        return self.rows


def values_refused(name, what, call, jacobians):
    """The refusal of constraint values told to a run that takes none: what it takes instead."""
    if isinstance(CASES[name][5], list):
        return f"{what}: the constraint functions give the constraint values: {call}) alone"
    if len(CASES[name][2]) > 1:
        return (f"{what}: with several objectives a value is (scores, violation), the "
                "violation the sum of what the constraints are broken by; or make the AskTell "
                "with the constraints as functions (constraints=[g, ...]), which give the "
                "violations")
    return (f"{what}: constraint values and {jacobians} need constraints= of AskTell (the "
            "number of constraints)")


def refusals(name, n):
    """(what is told, exception, text) for a run that has just asked n genomes."""
    objectives = len(CASES[name][2])
    how = CASES[name][4]
    cases = [
        (lambda at: at.ask(), RuntimeError,
         "ask: the genomes asked before are still waiting for their values: tell them first"),
        (lambda at: at.tell([0.0] * (n + 1)), ValueError,
         f"expected {n} fitness values, got {n + 1}"),
        (lambda at: at.tell(3.0), TypeError,
         "tell takes a sequence of values, one per genome asked, got float"),
        (lambda at: at.tell(None), TypeError,
         "tell takes a sequence of values, one per genome asked, got NoneType"),
        (lambda at: at.tell(np.array(3.0)), TypeError,
         "tell takes a sequence of values, one per genome asked, got an array of shape ()"),
        # Forms whose conversion would drop their order, imaginary part or mask.
        (lambda at: at.tell(set(range(n))), TypeError,
         "tell takes a sequence of values in the order asked (a list or an array), got set, "
         "which has no order"),
        (lambda at: at.tell(frozenset(range(n))), TypeError,
         "tell takes a sequence of values in the order asked (a list or an array), got "
         "frozenset, which has no order"),
        (lambda at: at.tell(np.arange(n) + 1j), TypeError,
         "tell takes real numbers, one per genome asked, got an array of complex128"),
        (lambda at: at.tell(np.ma.masked_array(np.zeros(n), mask=[True] + [False] * (n - 1))),
         TypeError, "tell takes a sequence of values, one per genome asked, got a masked "
         "array: tell None for a genome without a value (invalid)"),
        # A DataFrame of a column per objective, whose iteration gives the columns.
        (lambda at: at.tell(Frame(np.zeros((n, objectives)))), TypeError,
         "tell takes a sequence of values, one per genome asked, got Frame, which iterates "
         "over its columns: tell its .to_numpy(), a row per genome"),
    ]
    # The count of the items, not of the length said, goes with the values each form takes.
    beside = {"gradient": lambda: dict(gradients=np.zeros((n, 3))),
              "values": lambda: dict(constraint_values=[[1.0] * CASES[name][5]] * n)}
    value = [0.0] * objectives if objectives > 1 else 0.0
    cases += [(lambda at, k=k: at.tell(Miscounted(n, [value] * k),
                                        **beside.get(how, dict)()), ValueError,
               f"expected {n} fitness values, got {k}") for k in (n - 1, n + 1)]
    if how == "plain" and objectives == 1:
        cases += [
            (lambda at: at.tell(["x"] * n), TypeError,
             "tell: the value of genome 0: a fitness function returns a number, None (an "
             "invalid solution) or a tuple (score, constraint violation), not str"),
            (lambda at: at.tell(np.zeros((n, 2))), ValueError,
             f"tell: the values must be {n} values, got an array of shape ({n}, 2)"),
            (lambda at: at.tell([0.0] * (n - 1) + [10 ** 400]), OverflowError,
             f"tell: the value of genome {n - 1}: int too large to convert to float"),
            (lambda at: at.tell([0.0] * (n - 1) + [np.complex128(1.0 + 1j)]), TypeError,
             f"tell: the value of genome {n - 1}: a fitness function returns a number, None "
             "(an invalid solution) or a tuple (score, constraint violation), not complex128"),
            (lambda at: at.tell([(1.0, -1.0)] * n), ValueError,
             "tell: the value of genome 0 has the violation -1.0: a constraint violation "
             "can't be negative (0 is feasible)"),
            (lambda at: at.tell([0.0] * n, np.zeros((n, 3))), TypeError,
             "tell: this algorithm takes no gradients: tell(values) alone (pycma's "
             "tell(solutions, values) is tell(values) here: the genomes are those ask gave)"),
            (lambda at: at.tell([0.0] * n, constraint_values=[[0.0]] * n), TypeError,
             values_refused(name, "tell", "tell(values", "Jacobians")),
        ]
    if how == "plain" and objectives == 2:
        cases += [
            (lambda at: at.tell([[1.0]] * n), ValueError,
             "tell: the value of genome 0: the fitness function returned 1 scores, for 2 "
             "objectives"),
            (lambda at: at.tell(np.zeros(n)), ValueError,
             f"tell: the values must be {n} rows of 2 objective values, got an array of "
             f"shape ({n},)"),
            (lambda at: at.tell([[0.0, 0.0]] * n, constraint_values=[[0.0]] * n), TypeError,
             values_refused(name, "tell", "tell(values", "Jacobians")),
        ]
    if how == "gradient":
        cases += [
            (lambda at: at.tell([0.0] * n), TypeError,
             "tell: this algorithm takes supplied gradients: tell(values, gradients), one row "
             "of 3 per genome asked (or make the AskTell with combined_gradient=False for "
             "finite differences)"),
            (lambda at: at.tell([0.0] * n, np.zeros((n, 2))), ValueError,
             f"tell: the gradients must have shape ({n}, 3) (one row per genome asked), "
             f"got shape ({n}, 2)"),
            (lambda at: at.tell([(1.0, 0.0)] * n, np.zeros((n, 3))), TypeError,
             "tell: the value of genome 0 must be a number or None (an invalid genome), with "
             "its gradient in `gradients`, got tuple"),
            (lambda at: at.tell([10 ** 400] * n, np.zeros((n, 3))), OverflowError,
             "tell: the value of genome 0: int too large to convert to float"),
            (lambda at: at.tell([0.0] * n, np.zeros((n, 3), complex)), TypeError,
             f"tell: the gradients must be real numbers in an array of shape ({n}, 3), got "
             "an array of complex128"),
            # Lists NumPy's reading would take as their real parts, the data beneath a
            # row's mask, or parsed text.
            (lambda at: at.tell([0.0] * n, [[np.complex128(1j)] * 3] * n), TypeError,
             f"tell: the gradients must be real numbers in an array of shape ({n}, 3), got "
             "complex128 numbers with imaginary parts"),
            (lambda at: at.tell([0.0] * n, [np.ma.masked_array(np.zeros(3), mask=[1, 0, 0])] * n),
             TypeError, f"tell: the gradients must be real numbers in an array of shape ({n}, "
             "3), got a masked value among its items"),
            (lambda at: at.tell([0.0] * n, [["0.5"] * 3] * n), TypeError,
             f"tell: the gradients must be real numbers in an array of shape ({n}, 3), got "
             "text ('0.5')"),
        ]
    if how == "values":
        m = CASES[name][5]
        cases += [
            (lambda at: at.tell([0.0] * n), TypeError,
             f"tell: with constraints={m}, tell(values, constraint_values=...) with {m} values "
             "per genome asked"),
            (lambda at: at.tell([0.0] * n, constraint_values=[[1.0] * (m + 1)] * n), ValueError,
             f"tell: the constraint values must have shape ({n}, {m}) (one row per genome "
             f"asked), got shape ({n}, {m + 1})"),
            (lambda at: at.tell([0.0] * n, constraint_values=[[1.0] * m] * (n + 1)), ValueError,
             f"tell: the constraint values must have shape ({n}, {m}) (one row per genome "
             f"asked), got shape ({n + 1}, {m})"),
            (lambda at: at.tell([0.0] * n, constraint_values=np.ma.masked_array(
                np.zeros((n, m)))), TypeError,
             f"tell: the constraint values must be real numbers in an array of shape ({n}, "
             f"{m}), got a masked array"),
            (lambda at: at.tell([0.0] * n, constraint_values=[[np.ma.masked] * m] * n),
             TypeError, f"tell: the constraint values must be real numbers in an array of "
             f"shape ({n}, {m}), got a masked value among its items"),
            (lambda at: at.tell([0.0] * n, constraint_values=[[1.0] * m] * n,
                                jacobians=np.zeros((1, m, 3))), TypeError,
             "tell: Jacobians go with gradients, which this algorithm doesn't take"),
            (lambda at: at.tell([0.0] * n, constraint_values=np.zeros((n, m), bool)), TypeError,
             "tell: the constraint values: a constraint value is a number met at 0 or below (how "
             "far the constraint is broken), not a truth value: a predicate like `x[0]*x[1] >= "
             "1` is written `1 - x[0]*x[1]`"),
        ]
    return cases


REFUSED = ["ga", "ga_gp", "ga_space", "nsga2", "first_order", "bo_constraints",
           "bo_batch_constraints", "ga_constraint_values", "neat", "ga_constraint_functions",
           "nsga2_constrained"]


@pytest.mark.parametrize("name", REFUSED)
def test_refusals_leave_the_run_as_it_was(name):
    at = ask_tell(name, history=True)
    with pytest.raises(RuntimeError) as e:
        at.tell([0.0])
    assert str(e.value) == TOLD_WITHOUT_ASK
    drive(at, name, tells=2)
    genomes = at.ask()
    for told, kind, text in refusals(name, len(genomes)):
        with pytest.raises(kind) as e:
            told(at)
        assert str(e.value) == text
    tell_all(at, name, genomes)
    with pytest.raises(RuntimeError) as e:
        at.tell([0.0] * len(genomes))
    assert str(e.value) == TOLD_WITHOUT_ASK
    with pytest.raises(RuntimeError) as e:
        at.result()
    assert str(e.value) == "result: the run hasn't stopped yet: ask and tell until done"
    drive(at, name)
    same_result(at.result(), reference(name, history=True))
    stopped = (f"the run has stopped (stop reason \"{at.stop_reason}\"): result() gives its "
               "Result")
    for what, call in [("ask", at.ask), ("tell", lambda: at.tell([0.0]))]:
        with pytest.raises(RuntimeError) as e:
            call()
        assert str(e.value) == f"{what}: {stopped}"


@pytest.mark.parametrize("channel", ["exchange", "python"])
def test_the_asked_array_is_the_callers_to_change(channel, monkeypatch):
    if channel == "python":
        through_python_channel(monkeypatch)
    name = "ga"
    at = ask_tell(name)
    assert (at._channel.exchange is not None) == (channel == "exchange")
    fitness = CASES[name][3]
    drive(at, name, tells=1)
    asked = at.ask()
    genomes, n = asked.copy(), len(asked)
    # Reshaped and rewritten in place, the array tells the run nothing of its batch.
    asked.shape = (asked.size,)
    asked[:] = 0.0
    for told in (np.zeros(asked.size), [0.0] * asked.size, [0.0] * n):
        with pytest.raises(ValueError) as e:
            at.tell(told)
        assert str(e.value).startswith(EDITED)
    # Asked again, the batch is the run's as it asked it.
    again = at.ask()
    assert again.tobytes() == genomes.tobytes() and again.shape == genomes.shape
    with pytest.raises(ValueError) as e:
        at.tell([0.0] * asked.size)
    assert str(e.value) == f"expected {n} fitness values, got {asked.size}"
    at.tell([fitness(g) for g in genomes])
    tell_all(at, name, at.ask())
    assert asked.shape == (genomes.size,) and not asked.any()
    again[:] = 1  # after its tell the copy is the caller's alone
    drive(at, name)
    same_result(at.result(), reference(name), history=False)


EDITED = "tell: a genome asked was changed before its value was told"


def edit_in_place(genome):
    """Changes a genome as asked, as a repair would: two genes of different values swapped
    (which keeps a permutation one), or a Space's number moved; False if it can't."""
    if isinstance(genome, dict):
        genome["a"] = 0.25 if genome["a"] != 0.25 else 0.75
        return True
    if not isinstance(genome, np.ndarray):
        return False  # trees and networks have nothing to change in place
    other = np.flatnonzero(genome != genome[0])
    if len(other) > 0:
        genome[[0, other[0]]] = genome[[other[0], 0]]
    elif genome.dtype.kind == "f":
        genome[0] += 1.0  # a start of equal genes, well inside its bounds
    else:
        return False
    return True


@pytest.mark.parametrize("name", sorted(CASES))
def test_a_genome_edited_before_its_tell_is_refused_and_asked_again(name):
    # A peer's user repairs asked genomes in place; here tell takes values alone, so an
    # edit that would be scored as the genome asked is refused, and the run goes on.
    at = ask_tell(name, history=True)
    drive(at, name, tells=1)
    genomes = at.ask()
    kept = copy.deepcopy(genomes)
    if not edit_in_place(genomes[len(genomes) - 1]):
        pytest.skip("nothing to edit in place")
    with pytest.raises(ValueError) as e:
        tell_all(at, name, genomes)
    text = str(e.value)
    assert text.startswith(f"{EDITED} (genome {len(genomes) - 1}, "), text
    assert "ask() gives them again as asked" in text
    again = at.ask()
    if isinstance(kept, np.ndarray):
        assert again.tobytes() == kept.tobytes() and again.shape == kept.shape
    else:
        assert again == kept and again is not genomes
    tell_all(at, name, again)
    drive(at, name)
    same_result(at.result(), reference(name, history=True))


@pytest.mark.parametrize("name", ["ga", "ga_space", "nsga2", "bo", "ga_permutation",
                                  "mma_constraints"])
def test_a_genome_edited_before_its_tell_one_is_refused_and_handed_out_again(name):
    fitness, how = CASES[name][3], CASES[name][4]

    def tell_one(at, ticket, genome):
        answer = fitness(genome)
        if how == "plain":
            at.tell_one(ticket, answer)
        elif how == "mma":
            at.tell_one(ticket, answer[0], answer[1], constraint_values=answer[2],
                        jacobian=answer[3])
        else:
            at.tell_one(ticket, answer[0], answer[1])

    def loop(edit):
        at = ask_tell(name, history=True)
        while not at.done:
            out = []
            while (asked := at.ask_one()) is not None:
                out.append(asked)
                if CASES[name][1]["type"] == "bo":
                    break  # one point out at a time
            for ticket, genome in out:
                if edit:
                    edit, kept = False, copy.deepcopy(genome)
                    assert edit_in_place(genome)
                    with pytest.raises(ValueError) as e:
                        tell_one(at, ticket, genome)
                    assert str(e.value).startswith(
                        "tell_one: a genome asked was changed before its value was told ("), e
                    assert f"ask_one() gives ticket {ticket.number} again" in str(e.value)
                    again, genome = at.ask_one()
                    assert again is ticket
                    assert (genome == kept) if isinstance(kept, dict) \
                        else genome.tobytes() == kept.tobytes()
                tell_one(at, ticket, genome)
        assert not edit
        return at.result()

    same_result(loop(True), loop(False))


# A Space's options of lists, dicts or arrays: one changed in place where it was asked
# would change the Space's own option, every later value with it, and pass the tell.
@pytest.mark.parametrize("algorithm, one, options", [
    (lambda: bv.Ga(seed=1, population_size=4), False, lambda: [[1, 2], [3]]),
    (lambda: bv.Ga(seed=1, population_size=4), True, lambda: [{"width": [8, 8]},
                                                             {"width": [3]}]),
    (lambda: bv.Bo(seed=1, batch=2, initial_points=4), True,
     lambda: [np.array([1.0, 2.0]), np.array([3.0])]),
    (lambda: bv.De(seed=1, population_size=4, asynchronous=True), True,
     lambda: [[1, 2], [3]]),
], ids=["ga_ask_list", "ga_ask_one_dict", "bo_ask_one_array", "de_asynchronous_list"])
def test_an_option_changed_in_place_before_its_tell_is_refused(algorithm, one, options):
    space = bv.Space({"c": bv.Choice(options()), "x": bv.Uniform(0.0, 1.0)})

    def score(p):
        return p["x"] + float(len(p["c"]["width"] if isinstance(p["c"], dict) else p["c"]))

    def change(c):
        if isinstance(c, np.ndarray):
            c[0] = 9.0
        else:
            (c["width"] if isinstance(c, dict) else c).append(7)

    def loop(edit):
        at = bv.AskTell(genome=space, algorithm=algorithm(), stop=bv.Stop(evaluations=12))
        while not at.done:
            if not one:
                genomes = at.ask()
                if edit:
                    edit = False
                    change(genomes[0]["c"])
                    with pytest.raises(ValueError) as e:
                        at.tell([score(p) for p in genomes])
                    assert str(e.value).startswith(f"{EDITED} (genome 0, 'c': asked ")
                    genomes = at.ask()
                at.tell([score(p) for p in genomes])
                continue
            ticket, p = at.ask_one()
            if edit:
                edit = False
                change(p["c"])
                with pytest.raises(ValueError) as e:
                    at.tell_one(ticket, score(p))
                assert "a genome asked was changed before its value was told ('c'" \
                    in str(e.value)
                again, p = at.ask_one()
                assert again is ticket
            at.tell_one(ticket, score(p))
        assert repr(space["c"]) == repr(bv.Choice(options()))  # the Space's own, as made
        return at.result()

    edited, plain = loop(True), loop(False)
    assert edited.best_fitness == plain.best_fitness
    assert edited.best_genome.tobytes() == plain.best_genome.tobytes()


@pytest.mark.parametrize("copied", [pickle.dumps, copy.copy, copy.deepcopy],
                         ids=["pickle", "copy", "deepcopy"])
def test_an_ask_tell_is_neither_pickled_nor_copied(copied):
    at = ask_tell("ga")
    with pytest.raises(TypeError) as e:
        copied(at)
    assert str(e.value) == ("an AskTell owns a thread and can't be pickled or copied: save its "
                            "run with checkpoint= and checkpoint_every=, and go on with resume=")
    drive(at, "ga")
    same_result(at.result(), reference("ga"), history=False)


@pytest.mark.parametrize("copied", [pickle.dumps, copy.copy, copy.deepcopy],
                         ids=["pickle", "copy", "deepcopy"])
def test_a_ticket_is_neither_pickled_nor_copied(copied):
    # One sent with its genome to a process pool would fail on the run's lock; a copy
    # would be refused by tell_one as not out.
    at = ask_tell("ga")
    ticket, genome = at.ask_one()
    with pytest.raises(TypeError) as e:
        copied(ticket)
    assert "ticket.number (0)" in str(e.value) and "RLock" not in str(e.value)
    at.tell_one(ticket, float(np.sum(np.square(genome))))
    at.close()


def test_a_call_from_a_second_thread_is_refused_while_the_first_goes_on():
    at = ask_tell("ga")
    genomes = at.ask()
    seen = []

    class Values(list):
        def __iter__(self):
            # User code inside the tell: another thread calls meanwhile.
            for call in (at.ask, lambda: at.tell([0.0])):
                worker = threading.Thread(target=lambda: seen.append(outcome(call)))
                worker.start()
                worker.join()
            return super().__iter__()

    at.tell(Values(kind_score(g) for g in genomes))
    assert [text for _kind, text in seen] == [
        "ask: another thread is calling this AskTell: ask and tell from one thread at a time",
        "tell: another thread is calling this AskTell: ask and tell from one thread at a time"]
    drive(at, "ga")
    same_result(at.result(), reference("ga"), history=False)


def outcome(call):
    try:
        call()
    except RuntimeError as e:
        return (RuntimeError, str(e))
    return None


@pytest.mark.parametrize("extra, kind, text", [
    ({"algorithm": {"type": "de", "population_size": 1}}, ValueError,
     "invalid setting `population_size`: differential evolution needs at least 4 individuals, "
     "got 1"),
    ({"constraints": True}, TypeError, "constraints is a whole number, not True"),
    ({"constraints": 1.5}, TypeError,
     "constraints= is a count m (the fitness returns m constraint values), a function g "
     "(meaning g(x) <= 0), bv.Inequality(g), bv.Equality(h, tolerance=...), a dict as scipy "
     'writes it {"type": "ineq" (fun(x) >= 0) or "eq", "fun": f, "args": ..., "jac": ...}, or '
     "a scipy NonlinearConstraint or LinearConstraint, or a list of these, got float"),
    ({"constraints": -1}, OverflowError,
     "`constraints` is a whole number from 0 to 18446744073709551615 (2^64 - 1), not -1"),
    ({"checkpoint": "x.ckpt"}, ValueError, "checkpoint and checkpoint_every go together"),
    # Switches, which were read by their truth ("no" recorded a history, asked gradients).
    ({"history": "no"}, TypeError, "history= is True or False, got 'no'"),
    ({"history": 1}, TypeError, "history= is True or False, got 1"),
    ({"combined_gradient": "no"}, TypeError, "combined_gradient= is True or False, got 'no'"),
    ({"combined_gradient": 0}, TypeError, "combined_gradient= is True or False, got 0"),
])
def test_a_setting_refused_as_run_refuses_it(extra, kind, text):
    arguments = {"genome": bv.Real(bounds=[(0.0, 1.0)] * 2), "algorithm": bv.Bo(seed=1),
                 "stop": bv.Stop(generations=2), **extra}
    # Another test's object, not yet collected, may still hold its run's thread.
    before = {t for t in threading.enumerate() if t.name == "brenvald AskTell"}
    with pytest.raises(kind) as e:
        bv.AskTell(**arguments)
    assert str(e.value) == text
    assert not [t for t in threading.enumerate() if t.name == "brenvald AskTell"
                and t not in before]


def test_an_error_of_the_run_is_raised_by_the_tell_and_by_result():
    # MMA refuses a non-finite value at its starting point.
    at = ask_tell("mma")
    genomes = at.ask()
    with pytest.raises(ValueError) as e:
        at.tell([np.inf] * len(genomes), np.zeros((len(genomes), 3)))
    assert "initial_genome" in str(e.value)
    assert at.done and at.stop_reason is None
    with pytest.raises(ValueError) as again:
        at.result()
    assert again.value is e.value
    with pytest.raises(RuntimeError) as e:
        at.ask()
    assert str(e.value).startswith("ask: the run ended with an error (ValueError: ")


def test_nothing_valid_warns_from_result():
    at = ask_tell("de")
    while not at.done:
        at.tell([None] * len(at.ask()))
    with pytest.warns(RuntimeWarning, match="no evaluation was valid"):
        assert at.result().best_fitness is None


# --- nothing left behind ------------------------------------------------------------------

@pytest.mark.parametrize("name", ["bo", "cmaes", "nsga2"])
def test_a_dropped_object_leaves_no_thread_and_no_file(tmp_path, name):
    for tells in (0, 2):
        (tmp_path / "x.ckpt").unlink(missing_ok=True)
        at = ask_tell(name, checkpoint=tmp_path / "x.ckpt", checkpoint_every=1)
        drive(at, name, tells=tells)
        if tells:
            at.ask()
        del at
        gc.collect()
        assert not [t for t in threading.enumerate() if t.name == "brenvald AskTell"]
        assert sorted(os.listdir(tmp_path)) == (["x.ckpt"] if tells else [])



# Through the native exchange (vector genomes told values alone) and through the channel
# of the package (a Space); generations enough that the caller stops well before the end.
@pytest.mark.parametrize("name", ["cmaes", "ga_space"])
def test_a_caller_that_stops_telling_leaves_the_run_asleep(name):
    # After a few short rounds each side waits awake a while for the other's answer; a
    # caller that asks and never tells must not keep the run's thread spinning, nor holding
    # its CPU, however long the object lives.
    at = ask_tell(name, generations=1000)
    drive(at, name, tells=5)
    at.ask()
    thread = at._channel.thread
    clock = time.pthread_getcpuclockid(thread.ident)
    # CPU time, not wall time: a sleeping thread looks for an exit now and then, a spinning
    # one gains CPU in every stretch it is looked at. Only a thread that never settles, in
    # 30 s of stretches, fails: a slow machine's late sleep doesn't.
    def settles():
        for _ in range(60):
            before = time.clock_gettime(clock)
            time.sleep(0.5)
            if time.clock_gettime(clock) - before < 0.05:
                return True
        return False

    assert settles()
    assert thread.is_alive()
    del at
    gc.collect()
    assert not thread.is_alive()


def let_go_by(how, at, name, tells):
    """Drives `at` for `tells` tells, then lets it go `how`; what is still held of it."""
    if how == "with":
        with at:
            drive(at, name, tells=tells)
        return at
    if how == "raised in with":
        try:
            with at:
                drive(at, name, tells=tells)
                raise ValueError("the caller's own error")
        except ValueError as error:
            return error  # its traceback holds the object
    drive(at, name, tells=tells)
    if how == "close":
        at.close()
        at.close()  # again: nothing
        return at
    return None  # dropped


@pytest.mark.parametrize("how", ["close", "with", "raised in with", "dropped"])
def test_objects_let_go_end_their_threads_however_many(tmp_path, how):
    # A long-lived process makes them by the hundred and keeps some (in a list, in a
    # traceback): each one let go ends its thread, so none accumulates.
    path = tmp_path / "x.ckpt"
    kept = [let_go_by(how, ask_tell("cmaes", checkpoint=path, checkpoint_every=1), "cmaes",
                      tells=n % 7) for n in range(200)]
    gc.collect()
    assert not [t for t in threading.enumerate() if t.name == "brenvald AskTell"]
    assert sorted(os.listdir(tmp_path)) == ["x.ckpt"]
    if how in ("close", "with"):
        at = kept[1]
        assert at.done and repr(at) == "<AskTell closed>"
        for call in (at.ask, at.result, at.ask_one):
            with pytest.raises(RuntimeError, match="this AskTell was closed before its run "
                                                   "stopped"):
                call()


# The collector may end a dropped object at any allocation, also while this thread holds the
# lock of the checkpoint paths, which the dropped run's thread takes as it lets go of its own:
# here it runs at each look at them.
COLLECTED_UNDER_THE_LOCK = """
import gc, os, threading
import numpy as np
import brenvald as bv
from brenvald import _beside

class Collecting(dict):
    def get(self, *args):
        gc.collect()
        return super().get(*args)

_beside._SAVERS = Collecting()
for n in range(6):
    at = bv.AskTell(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), algorithm=bv.Cmaes(seed=n),
                    stop=bv.Stop(generations=50), checkpoint_every=1,
                    checkpoint=os.path.join({folder!r}, f"x{{n % 2}}.ckpt"))
    if n % 3:
        at.tell([float(np.sum(g * g)) for g in at.ask()])
    else:
        ticket, genome = at.ask_one()  # the tickets' look at the paths
        at.tell_one(ticket, float(np.sum(genome * genome)))
    cycle = [at]
    cycle.append(cycle)  # left to the collector
    del at, cycle
gc.collect()
for thread in threading.enumerate():
    if thread.name == "brenvald finalizer":
        thread.join(60)  # a time bound only
print(len([t for t in threading.enumerate() if t.name == "brenvald AskTell"]))
print(sorted(os.listdir({folder!r})))
"""


def test_an_object_collected_under_the_lock_of_the_paths_ends_its_thread(isolated, tmp_path):
    # Each was joined under the lock its thread waited for: the process hung.
    out = isolated(COLLECTED_UNDER_THE_LOCK.format(folder=str(tmp_path)), timeout=120)
    assert out.splitlines() == ["0", "['x0.ckpt', 'x1.ckpt']"]


# The run's thread, once its run stopped, lets go of the lock file beside the checkpoint; a
# close that fails there (as on a network file system) raised on that thread alone.
NOT_LET_GO = """
import errno, os
import numpy as np
import brenvald as bv
from brenvald import _beside

def let_go(fd, lock):
    raise OSError(errno.EIO, "lost")

_beside._let_go = let_go
try:
    at = bv.AskTell(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), algorithm=bv.Cmaes(seed=1),
                    stop=bv.Stop(generations=2), checkpoint=os.path.join({folder!r}, "x.ckpt"),
                    {settings})
    while True:
        at.tell([float(np.sum(g * g)) for g in at.ask()])
except Exception as error:
    print(type(error).__name__, [note.split(":")[0] for note in error.__notes__])
"""


@pytest.mark.parametrize("settings, raised", [
    # A run that stopped: the caller waited for ever for its next ask.
    ("checkpoint_every=1", "OSError ['raised as the run of this AskTell, once stopped, let go of "
                           "the lock file beside its checkpoint']"),
    # A run its settings refused: the object's making waited for ever; its error comes first.
    ("", "ValueError ['then, as the run let go of the lock file beside its checkpoint']"),
])
def test_a_run_that_fails_to_let_go_of_its_checkpoint_tells_the_caller(isolated, tmp_path,
                                                                       settings, raised):
    out = isolated(NOT_LET_GO.format(folder=str(tmp_path), settings=settings), timeout=120)
    assert out == raised + "\n"


# The run's thread is in a call of control as the object is ended: the end waits for it, and
# says so past the silence (here short); the call returns once it was said. A tell waits for
# the run's next batch, so it is told on another thread; the drop is the object's finalizer,
# called here as the collector calls it (a Ctrl-C that cuts the tell short is what leaves the
# object to it in a user's loop).
WAITED_FOR_THE_RUN = """
import sys, threading, warnings
import numpy as np
import brenvald as bv
sys.modules["brenvald.processes"]._SILENCE = 0.5  # the module, not the function
entered, said, slow = threading.Event(), threading.Event(), threading.Event()
shown = warnings.showwarning

def showing(message, *args, **kwargs):
    shown(message, *args, **kwargs)
    said.set()

warnings.showwarning = showing

def control(running, *args):
    if slow.is_set():
        entered.set()
        said.wait(60)  # a time bound only

at = bv.AskTell(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), algorithm=bv.Cmaes(seed=1),
                stop=bv.Stop(generations=50), control=control)
genomes = at.ask()
values = [float(np.sum(g * g)) for g in genomes]
slow.set()  # from here on the run's next control is the slow one, after this tell
threading.Thread(target=at.tell, args=(values,), daemon=True).start()
assert entered.wait(60)
if {dropped}:
    at._finalizer()
print(said.is_set())
"""


@pytest.mark.parametrize("dropped, who, said", [
    # The object is dropped while its run is in control: the drop waits, and says so.
    (True, "the end of a dropped object", "True\n"),
    # The exit comes while the run is in control: said after the script's last line.
    (False, "the interpreter's exit", "False\n"),
])
def test_an_end_that_waits_long_for_the_run_says_so(dropped, who, said):
    # The end waited for the run's thread without a word.
    done = subprocess.run([sys.executable, "-c", WAITED_FOR_THE_RUN.format(dropped=dropped)],
                          capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout) == (0, said), done.stderr
    assert f"bv.AskTell: {who} has waited " in done.stderr
    assert "s for its run's thread, which stops at its next evaluation" in done.stderr


def test_a_closed_object_keeps_the_result_of_its_stopped_run():
    with ask_tell("cmaes") as at:
        drive(at, "cmaes")
    same_result(at.result(), reference("cmaes"), history=False)
    with pytest.raises(RuntimeError, match="the run has stopped"):
        at.ask()


def test_an_object_alive_at_exit_ends_its_run(isolated):
    out = isolated(f"""
        import sys
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        from test_ask_tell import ask_tell, drive
        kept = [ask_tell("cmaes", generations=10**6) for _ in range(3)]
        for at in kept:
            drive(at, "cmaes", tells=2)
        kept[0].ask()
        kept.append(kept)  # a cycle the collector never reaches before exit
        print("leaving")
    """)
    assert out == "leaving\n"


@pytest.mark.parametrize("loop", [
    "at.ask(); threading.Event().wait()",  # held between an ask and its tell
    "drive(at, 'cmaes')",  # asking and telling as the exit comes
    # A loop that goes on once the exit ended the run waits for the process to end with it.
    "drive(at, 'cmaes'); at.result()",
    "drive_one(at, 'cmaes', lambda out: 0); at.result()",
    "while True: tell_all(at, 'cmaes', at.ask())",
])
def test_a_loop_on_a_daemon_thread_at_exit_leaves_quietly(loop):
    # The thread, frozen by the exit with the object in its frames, never lets it go: the
    # exit says nothing of it (no leak report blames the binding) and keeps its status.
    code = textwrap.dedent(f"""
        import sys, threading, time
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        from test_ask_tell import ask_tell, drive, drive_one, tell_all
        def go():
            at = ask_tell("cmaes", generations=10**6)
            {loop}
        threading.Thread(target=go, daemon=True).start()
        time.sleep(0.5)
        print("leaving")
        sys.exit(3)
    """)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=300)
    assert (done.returncode, done.stdout, done.stderr) == (3, "leaving\n", "")


def test_a_forked_copy_refuses_the_calls_of_a_run_it_lacks_and_leaves_quietly():
    # The fork copies the object but not the run's thread: a tell would wait for it for
    # ever. The parent's run goes on to the bits of bv.run; a stopped copy answers as usual.
    code = textwrap.dedent(f"""
        import os, sys, warnings
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        from test_ask_tell import ask_tell, drive, kind_score, reference, same_result
        at, ended = ask_tell("ga"), ask_tell("ga")
        drive(ended, "ga")
        genomes = at.ask()
        # Python 3.12 and later warn of this fork beside the run's threads: it is the point.
        warnings.filterwarnings("ignore", r"This process \\(pid=\\d+\\) is multi-threaded",
                                DeprecationWarning)
        pid = os.fork()
        if pid == 0:
            for call in (lambda: at.tell([kind_score(g) for g in genomes]), at.ask,
                         at.ask_one, lambda: ended.ask(), lambda: ended.result()):
                try:
                    call()
                    print("taken")
                except RuntimeError as error:
                    print(str(error).replace(str(os.getppid()), "PID"))
            sys.exit(0)
        _, status = os.waitpid(pid, 0)
        at.tell([kind_score(g) for g in genomes])
        drive(at, "ga")
        same_result(at.result(), reference("ga"), history=False)
        print(os.waitstatus_to_exitcode(status))
    """)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=300)
    orphaned = ("{}: this AskTell's run goes on in the process that made it (pid PID), and a "
                "forked process copies none of its threads: make an AskTell in this process, "
                "or save the run with checkpoint= and go on from it with resume=\n")
    assert (done.stdout, done.stderr) == (
        orphaned.format("tell") + orphaned.format("ask") + orphaned.format("ask_one")
        + 'ask: the run has stopped (stop reason "generations"): result() gives its Result\n'
        "taken\n0\n", "")


def test_ctrl_c_in_the_loop_leaves_the_object_usable(stops_at_ctrl_c):
    setup = f"""
        import sys, time
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        from test_ask_tell import ask_tell, kind_score, bowl
        at = ask_tell("cmaes", generations=10**9)
        last = None
        def told_last():
            # A loop interrupted between its ask and its tell tells now; one interrupted
            # inside the tell finds it taken.
            try:
                at.tell([bowl(g) for g in last])
            except (RuntimeError, TypeError):
                pass
        def loop():
            global last
            told_last()
            while True:
                last = at.ask()
                time.sleep(0.01)   # the user's measurement
                at.tell([bowl(g) for g in last])
        def go_on():
            told_last()
            for _ in range(3):
                at.tell([bowl(g) for g in at.ask()])
            return at.done
    """
    assert stops_at_ctrl_c(setup, "loop()", after="go_on()") == "False"


class CutShort:
    """An exchange whose call `name` is cut short by a Ctrl-C as it returns, once."""

    def __init__(self, exchange, name):
        self.exchange, self.name = exchange, name

    def __getattr__(self, name):
        call = getattr(self.exchange, name)
        if name != self.name:
            return call

        def cut(*args):
            call(*args)
            self.name = None
            raise KeyboardInterrupt

        return cut


@pytest.mark.parametrize("cut, told", [("tell", "array"), ("answer", "list"),
                                       ("answer", "one at a time")])
def test_a_tell_cut_short_as_the_exchange_returns_was_taken(cut, told):
    name = "cmaes"
    fitness = CASES[name][3]
    at = ask_tell(name)
    drive(at, name, tells=2)
    exchange = at._channel.exchange
    at._channel.exchange = CutShort(exchange, cut)
    with pytest.raises(KeyboardInterrupt):
        if told == "one at a time":
            for ticket, genome in iter(at.ask_one, None):
                at.tell_one(ticket, fitness(genome))
        else:
            genomes = at.ask()
            at.tell((np.array if told == "array" else list)([fitness(g) for g in genomes]))
    at._channel.exchange = exchange
    if told != "one at a time":
        # Told again, the values are not taken for the next genomes.
        with pytest.raises(RuntimeError) as e:
            at.tell([fitness(g) for g in genomes])
        assert str(e.value) == TOLD_WITHOUT_ASK
    drive(at, name)
    same_result(at.result(), reference(name), history=False)


def cut_as_taken(held, call, here=ask_tell_module.__file__):
    """Calls `call` with a Ctrl-C at the first step of Python code (in the file `here`,
    or any with None) that runs while `held()`: where a signal that came while the
    lock was taken lands."""
    cut = []

    def step(frame, event, arg):
        # Python 3.12 and later trace opcodes only where this is set again once called.
        frame.f_trace_opcodes = True
        if event == "opcode" and not cut and held():
            cut.append(frame.f_code.co_name)
            raise KeyboardInterrupt
        return step

    def enter(frame, event, arg):
        if here is not None and frame.f_code.co_filename != here:
            return None
        frame.f_trace_opcodes = True
        return step

    before = sys.gettrace()
    sys.settrace(enter)
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
    finally:
        sys.settrace(before)
    assert cut


def cut_as_the_turn_is_taken(at, call):
    cut_as_taken(at._in_use.locked, call)


def test_a_ctrl_c_as_a_tell_takes_the_channel_leaves_it_free():
    # A round on the Python channel: the caller's hold of the channel, however entered.
    name = "ga_space"
    fitness = CASES[name][3]
    at = ask_tell(name)
    drive(at, name, tells=1)
    channel = at._channel
    assert channel.exchange is None
    genomes = at.ask()
    cut_as_taken(channel.cond._is_owned, lambda: at.tell([fitness(g) for g in genomes]),
                 here=None)
    assert not channel.cond._is_owned()
    at.tell([fitness(g) for g in genomes])
    drive(at, name)
    same_result(at.result(), reference(name), history=False)


@pytest.mark.parametrize("call", ["ask", "tell", "ask_one", "tell_one"])
def test_a_ctrl_c_as_a_call_takes_its_turn_leaves_the_turn_free(call):
    name = "ga"
    fitness = CASES[name][3]
    at = ask_tell(name)
    drive(at, name, tells=1)
    if call in ("ask", "ask_one"):
        cut_as_the_turn_is_taken(at, getattr(at, call))
    elif call == "tell":
        genomes = at.ask()
        cut_as_the_turn_is_taken(at, lambda: at.tell([fitness(g) for g in genomes]))
        at.tell([fitness(g) for g in genomes])
    else:
        out = []
        while (item := at.ask_one()) is not None:
            out.append(item)
        ticket, genome = out.pop()
        cut_as_the_turn_is_taken(at, lambda: at.tell_one(ticket, fitness(genome)))
        for ticket, genome in out + [(ticket, genome)]:
            at.tell_one(ticket, fitness(genome))
    drive(at, name)
    same_result(at.result(), reference(name), history=False)


def test_a_continuation_says_the_stage_of_the_genomes_asked():
    at = ask_tell("continuation")
    stages = []
    while not at.done:
        stages.append(at.stage)
        tell_all(at, "continuation", at.ask())
    assert stages[0] == 0 and stages[-1] == 1 and stages == sorted(stages)
    assert ask_tell("cmaes").stage is None


# --- one genome at a time ------------------------------------------------------------------

def told_one(name, genome):
    """The tell_one arguments of the fitness's answer for `genome`."""
    fitness, how = CASES[name][3], CASES[name][4]
    a = fitness(genome)
    if how == "plain":
        return {"value": a}
    if how == "gradient":
        return {"value": a[0], "gradient": a[1]}
    if how == "values":
        return {"value": a[0], "constraint_values": a[1]}
    return {"value": a[0], "gradient": a[1], "constraint_values": a[2], "jacobian": a[3]}


def drive_one(at, name, order, workers=3, tells=None, out=None):
    """Keeps up to `workers` tickets out and tells one of them at a time, the one `order`
    picks from those out (a list of (ticket, genome)), until done or `tells` tells; the
    tickets left out."""
    out = [] if out is None else out
    told = 0
    while not at.done and (tells is None or told < tells):
        while len(out) < workers and (item := at.ask_one()) is not None:
            out.append(item)
        if at.done:
            break  # a Bo run may stop with points out
        ticket, genome = out.pop(order(out))
        at.tell_one(ticket, **told_one(name, genome))
        told += 1
    return out


def shuffled(seed):
    rng = np.random.default_rng(seed)
    return lambda out: int(rng.integers(len(out)))


ORDERS = {"asked": lambda out: 0, "last": lambda out: len(out) - 1}
ONE_BY_ONE = sorted(name for name in CASES if CASES[name][1]["type"] != "bo")
BO = sorted(name for name in CASES if CASES[name][1]["type"] == "bo")


@pytest.mark.parametrize("name", ONE_BY_ONE)
def test_one_at_a_time_in_any_order_is_the_run(name):
    # A generation's values go back in asked order once its last is told.
    expected = reference(name, history=True)
    for order, workers in [(ORDERS["asked"], 10**6), (ORDERS["last"], 3), (shuffled(7), 4)]:
        at = ask_tell(name, history=True)
        assert drive_one(at, name, order, workers) == []
        same_result(at.result(), expected)


def test_the_barrier_and_the_tickets():
    at = ask_tell("ga")
    items = [at.ask_one() for _ in range(8)]
    assert at.ask_one() is None and at.ask_one() is None  # the generation's barrier
    assert [t.number for t, _g in items] == list(range(8))
    assert repr(items[0][0]) == "<Ticket 0>"
    assert isinstance(items[0][0], bv.AskTell.Ticket)
    values = [kind_score(g) for _t, g in items]
    genome = items[3][1]
    assert genome.shape == (6,) and genome.dtype == np.float64
    kept = genome.copy()
    genome[:] = 0.0  # a copy: the run's is unchanged, and the tell of the edit refused
    with pytest.raises(ValueError) as e:
        at.tell_one(items[3][0], values[3])
    assert str(e.value).startswith("tell_one: a genome asked was changed before its value was "
                                   f"told (gene 0: asked {float(kept[0])!r}, now 0.0): ")
    again = at.ask_one()
    assert again[0] is items[3][0] and again[1].tobytes() == kept.tobytes()
    for (ticket, _g), value in reversed(list(zip(items, values))[1:]):
        at.tell_one(ticket, value)
    assert at.ask_one() is None
    at.tell_one(items[0][0], values[0])
    assert repr(items[0][0]) == "<Ticket 0 told>"
    item = at.ask_one()
    assert item[0].number == 8
    drive_one(at, "ga", ORDERS["asked"], out=[item])
    same_result(at.result(), reference("ga"), history=False)


@pytest.mark.parametrize("name", BO)
def test_bo_one_at_a_time_keeps_its_batch_out_and_repeats_given_the_tell_order(name):
    # After the design, a point for every free slot of the batch, chosen with the points
    # out taken into account; the same tells in the same order give the same bits.
    batch = CASES[name][1].get("batch", 1)
    results = []
    for _ in range(2):
        at = ask_tell(name, 12, history=True)
        most = 0

        def order(out):
            nonlocal most
            most = max(most, len(out))
            return len(out) - 1

        drive_one(at, name, order, workers=10**6)
        assert most == max(batch, 3)  # the design, then the batch
        for call, what in [(at.ask, "ask"), (lambda: at.tell([1.0]), "tell")]:
            with pytest.raises(RuntimeError) as e:
                call()
            assert str(e.value).startswith(f"{what}: the run has stopped")
        results.append(at.result())
        assert results[-1].evaluations > 3 + batch
    same_result(*results)


@pytest.mark.parametrize("name, budget", [("bo", 4), ("bo", 9), ("bo_batch_constraints", 8),
                                          ("bo_integer", 6)])
def test_bo_one_at_a_time_hands_out_no_point_past_the_evaluation_budget(name, budget):
    # The points out count against the budget (the package's bv.Bo takes the stop's): each
    # point handed out is one the run takes.
    genome, algorithm, objectives = CASES[name][:3]
    algorithm = bv.Bo(**{k: v for k, v in algorithm.items() if k != "type"})
    at = bv.AskTell(genome=genome, algorithm=algorithm, objectives=objectives,
                    constraints=CASES[name][5], stop=bv.Stop(evaluations=budget))
    handed, out = 0, []
    while not at.done:
        while (item := at.ask_one()) is not None:
            out.append(item)
            handed += 1
        assert handed <= budget
        ticket, genome = out.pop(0)
        at.tell_one(ticket, **told_one(name, genome))
    assert (handed, out, at.result().evaluations) == (budget, [], budget)


def test_bo_one_at_a_time_refuses_the_whole_batch_forms():
    at = ask_tell("bo", 20)
    design = [at.ask_one() for _ in range(3)]
    for ticket, x in design:
        at.tell_one(ticket, bowl(x))
    out = [at.ask_one(), at.ask_one()]
    assert at.ask_one() is None  # the batch of 2 is out
    for call, what in [(at.ask, "ask"), (lambda: at.tell([1.0]), "tell")]:
        with pytest.raises(RuntimeError) as e:
            call()
        assert str(e.value) == (f"{what}: this Bo run hands out its points one at a time "
                                "since its first ticket: ask_one and tell_one")
    at.tell_one(out[1][0], bowl(out[1][1]))
    with pytest.raises(ValueError) as e:
        at.tell_one(out[1][0], 1.0)
    assert str(e.value) == f"tell_one: ticket {out[1][0].number} was told already"
    item = at.ask_one()  # a slot freed
    assert item is not None and item[0].number == 5 and at.ask_one() is None
    del at, item, out, e, call  # dropped with points out: the run waits for a call
    gc.collect()
    assert not [t for t in threading.enumerate() if t.name == "brenvald AskTell"]


def first_part(at, name, workers=4):
    """Two generations asked and told whole, then one at a time: five tells with tickets
    out; the tickets out."""
    drive(at, name, tells=2)
    return drive_one(at, name, ORDERS["last"], workers=workers, tells=5)


@pytest.mark.parametrize("name", sorted(CASES))
def test_a_resume_with_tickets_out_is_the_unbroken_run(name, tmp_path):
    # Resumed under a changed stop, whether the file was written at the last tell or
    # before: a later one; for Bo an earlier one, not reached before the drop (a Bo run one
    # at a time counts a generation per point handed out and per tell, and one resumed
    # from the file of its stop hands a point out first).
    before = CASES[name][6] + (60 if name in BO else 0)
    generations = CASES[name][6] + (14 if name in BO else 2)
    unbroken = ask_tell(name, generations, history=True)
    drive_one(unbroken, name, shuffled(3), out=first_part(unbroken, name))
    expected = unbroken.result()
    if name in ONE_BY_ONE:
        same_result(expected, reference(name, generations, history=True))
    for every in (1, 2):
        path = tmp_path / f"at{every}.ckpt"
        first = ask_tell(name, before, checkpoint=path, checkpoint_every=every)
        out = first_part(first, name)
        numbers = [t.number for t, _g in out]
        genomes = [g for _t, g in out]
        if name in BO and CASES[name][1].get("batch", 1) > 1:
            assert numbers  # points out one at a time
        del first
        gc.collect()
        resumed = ask_tell(name, generations, resume=path, checkpoint=path,
                           checkpoint_every=every, history=True)
        again = []
        while len(again) < len(numbers) and not resumed.done:
            again.append(resumed.ask_one())
        assert [t.number for t, _g in again] == numbers[:len(again)]
        for (_t, g), h in zip(again, genomes):
            assert type(g) is type(h) and repr(g) == repr(h)
        drive_one(resumed, name, shuffled(3), out=again)
        same_result(resumed.result(), expected, history=False)


def test_askers_sharing_a_checkpoint_path_by_whole_generations_each_write_whole_saves(
        tmp_path):
    # Several loops (a sweep's seeds in threads) saving to one path, asking and telling
    # whole generations: each save is whole, and no ticket record is written.
    path = tmp_path / "ckpt.bin"

    def one(seed):
        at = bv.AskTell(genome=bv.Real(bounds=[(-3.0, 3.0)] * 3),
                        algorithm=bv.Ga(seed=seed, population_size=10),
                        stop=bv.Stop(generations=30), checkpoint=path, checkpoint_every=1)
        while not at.done:
            at.tell([float(np.sum(g ** 2)) for g in at.ask()])
        at.result()

    assert failures_on_threads(one, range(8)) == []
    assert sorted(os.listdir(tmp_path)) == ["ckpt.bin"]


SHARED = ("is the checkpoint of an AskTell of this process that hands out tickets (ask_one) "
          "and goes on: its record of them would follow this run's saves as its own, and a "
          "resume from the file would tell its values to this run's genomes; give each run "
          "its own checkpoint path, or close() that AskTell first")
HANDED = ("is also the checkpoint of {} of this process that goes on: this AskTell's record of "
          "its tickets would follow that run's saves as its own, and a resume from the file "
          "would tell these values to that run's genomes; give each run its own checkpoint "
          "path (ask() and tell() hand out no tickets)")


def sharing(seed, path, **more):
    return bv.AskTell(genome=bv.Real(bounds=[(-3.0, 3.0)] * 3),
                      algorithm=bv.Ga(seed=seed, population_size=6),
                      stop=bv.Stop(generations=8), checkpoint=path, checkpoint_every=1,
                      **more)


def test_an_asker_handing_out_tickets_keeps_its_checkpoint_path_to_itself(tmp_path):
    # Another run's save there would read as its own: its ticket record would then name
    # that save, and a resume from it would tell its values to the other run's genomes.
    path = tmp_path / "ckpt.bin"
    first = sharing(1, path)
    out = [first.ask_one() for _ in range(6)]
    for t, g in out:
        first.tell_one(t, bowl(g))  # a generation, saved
    ticket, genome = first.ask_one()
    spelled = tmp_path / "." / ".." / tmp_path.name / "ckpt.bin"
    for start, said in (
            (lambda: sharing(2, spelled), f"AskTell: {spelled}"),
            (lambda: bv.run(genome=bv.Real(bounds=[(-3.0, 3.0)] * 3), fitness=bowl,
                            algorithm=bv.Ga(seed=2), stop=bv.Stop(generations=2),
                            checkpoint=path, checkpoint_every=1), f"run: {path}")):
        with pytest.raises(RuntimeError) as e:
            start()
        assert str(e.value) == f"{said} {SHARED}"
    # Refused before anything was written: the first run's save and record stand.
    saved = (tmp_path / "ckpt.bin").read_bytes()
    first.tell_one(ticket, bowl(genome))
    assert (tmp_path / "ckpt.bin").read_bytes() == saved
    # Another path, or the path once the first stopped (or closed), takes a run.
    sharing(2, tmp_path / "other.bin").close()
    first.close()
    sharing(2, path).close()


def running(path, done):
    """A bv.run on a thread of its own, saving to `path` until `done` is set."""
    return threading.Thread(target=bv.run, daemon=True, kwargs=dict(
        genome=bv.Real(bounds=[(-3.0, 3.0)] * 3), fitness=bowl,
        algorithm=bv.Ga(seed=2, population_size=4), stop=bv.Stop(time=600.0),
        on_generation=lambda *args: not done.wait(0.01), checkpoint=path,
        checkpoint_every=1))


@pytest.mark.parametrize("other, named", [("asker", "an AskTell"),
                                          ("run", "a bv.run on another thread")])
def test_an_asker_hands_out_no_ticket_while_another_run_saves_to_its_path(tmp_path, other,
                                                                          named):
    path = tmp_path / "ckpt.bin"
    first = sharing(1, path)
    done = threading.Event()
    going = sharing(2, path) if other == "asker" else running(path, done)
    if other == "run":
        going.start()
        deadline = time.monotonic() + 120  # only a hang's bound
        while not path.exists() and time.monotonic() < deadline:
            time.sleep(0.01)
    try:
        with pytest.raises(RuntimeError) as e:
            first.ask_one()
        assert str(e.value) == f"ask_one: {path} " + HANDED.format(named)
        # Whole generations are asked as before, and the run goes on.
        first.tell([bowl(g) for g in first.ask()])
    finally:
        first.close()
        done.set()
        if other == "run":
            going.join()
        else:
            going.close()
    # The other gone, a run of its own hands tickets out again.
    again = sharing(1, path)
    assert again.ask_one() is not None
    again.close()


def test_a_resume_with_tickets_waits_for_the_runs_saving_to_its_file(tmp_path):
    # The record beside the file and the checkpoint the run reads after it could be of
    # two saves of a run that goes on.
    path = tmp_path / "ckpt.bin"
    first = sharing(1, path)
    for t, g in [first.ask_one() for _ in range(6)]:
        first.tell_one(t, bowl(g))  # a generation, saved
    out = [first.ask_one() for _ in range(2)]
    first.tell_one(out[0][0], bowl(out[0][1]))
    first.close()
    going = sharing(2, path)
    with pytest.raises(RuntimeError) as e:
        sharing(1, tmp_path / "other.bin", resume=path)
    assert str(e.value) == (
        f"AskTell: {path} is the checkpoint of an AskTell of this process that goes on: the "
        "record of tickets beside it and the checkpoint read after it could be of two of its "
        "saves; resume once that run has stopped")
    going.close()
    resumed = sharing(1, tmp_path / "other.bin", resume=path)
    assert resumed.ask_one()[0].number == out[-1][0].number
    resumed.close()


def _told_instead(record, value):
    next(e for e in record["log"] if "tell" in e)["value"] = value


def _tell_of_no_ticket(record):
    record["log"].append(dict(next(e for e in record["log"] if "tell" in e), tell=10 ** 6))


@pytest.mark.parametrize("name", ["neat", "bo"])
@pytest.mark.parametrize("change, text", [
    (lambda r: r.pop("next"), "can't be read as one"),
    (lambda r: r.update(next="3"), "can't be read as one"),
    (lambda r: r.update(out=["x"]), "can't be read as one"),
    (lambda r: r["log"].append(5), "can't be read as one"),
    (lambda r: r["log"].append({"tell": 0}), "can't be read as one"),
    (lambda r: r["log"].append({"batch": {"a": "zz", "s": [1]}}), "can't be read as one"),
    (lambda r: r["log"].append({"batch": {"a": "00" * 8, "s": [3]}}), "can't be read as one"),
    (_tell_of_no_ticket, "doesn't follow the run resumed"),
    # Nested past the JSON reader's depth: no record either.
    (lambda r: '{"checkpoint": "%s", "next": 0, "log": %s}' % (
        r["checkpoint"], "[" * 10 ** 5 + "]" * 10 ** 5), "can't be read as one"),
    # Forms the writer never writes for a told value, met as they are handed over.
    (lambda r: _told_instead(r, {"a": "", "s": [0] * 70}), "can't be read as one"),
    (lambda r: _told_instead(r, {"a": "00" * 32, "s": [2, 2]}), "can't be read as one"),
    (lambda r: _told_instead(r, {"f": "00" * 8}), "can't be read as one"),
])
def test_a_damaged_ticket_record_is_refused(name, change, text, tmp_path):
    # Its checkpoint's digest still holds: what it records must be read as the writer wrote
    # it, never as a bare KeyError or TypeError, and never replay a tell of no ticket.
    path = tmp_path / "at.ckpt"
    generations = CASES[name][6] + (60 if name in BO else 2)
    first = ask_tell(name, generations, checkpoint=path, checkpoint_every=1)
    first_part(first, name)
    del first
    gc.collect()
    record_path = tmp_path / "at.ckpt.tickets"
    record = json.loads(record_path.read_text())
    written = change(record)
    record_path.write_text(written if isinstance(written, str) else json.dumps(record))
    with pytest.raises(ValueError) as e:
        at = ask_tell(name, generations, resume=path)
        drive_one(at, name, shuffled(3), out=[at.ask_one() for _ in range(2)])
    assert str(e.value) == f"AskTell: the ticket record beside the checkpoint {text}"
    # The record named, and what to do about it.
    assert [n for n in getattr(e.value, "__notes__", []) if n.startswith(f"{record_path}: ")
            and "without it (removed), the run resumes from the checkpoint alone" in n]


@pytest.mark.parametrize("name, every, tells", [("bo", 5, 3), ("bo", 7, 3), ("bo", 7, 4),
                                                 ("bo_integer", 7, 3)])
def test_a_resume_after_going_over_to_one_at_a_time_since_the_save(name, every, tells,
                                                                     tmp_path):
    # The record holds the last generation told through tickets, then points handed out one
    # at a time: a resume takes each part its own way.
    generations = CASES[name][6] + 14

    def first_part(at):
        drive(at, name, tells=2)
        return drive_one(at, name, ORDERS["last"], workers=4, tells=tells)

    unbroken = ask_tell(name, generations, history=True)
    drive_one(unbroken, name, shuffled(3), out=first_part(unbroken))
    path = tmp_path / "at.ckpt"
    first = ask_tell(name, generations + 50, checkpoint=path, checkpoint_every=every)
    numbers = [t.number for t, _g in first_part(first)]
    del first
    same_result(resumed_with_tickets_out(name, generations, path, every, numbers),
                unbroken.result(), history=False)


def resumed_with_tickets_out(name, generations, path, every, numbers):
    """The result of a resume from `path`, saved with the tickets `numbers` out: they come
    back first, under their numbers, then the run goes on."""
    gc.collect()
    resumed = ask_tell(name, generations, resume=path, checkpoint=path,
                       checkpoint_every=every, history=True)
    again = [resumed.ask_one() for _ in numbers]
    assert [t.number for t, _g in again] == numbers
    drive_one(resumed, name, shuffled(3), out=again)
    return resumed.result()


def interrupt_the_next_post(at):
    """The next ask_one or tell_one of a run handing out points one at a time raises
    KeyboardInterrupt while the run makes its generation, as a Ctrl-C there does."""
    settle = at._settle
    armed = [True]

    def interrupted():
        if armed[0] and at._channel.phase == "running":
            armed[0] = False
            raise KeyboardInterrupt
        settle()

    at._settle = interrupted


@pytest.mark.parametrize("name, call", [("bo", "tell_one"), ("bo", "ask_one"),
                                        ("bo_batch_constraints", "tell_one"),
                                        ("bo_integer", "ask_one")])
def test_ctrl_c_in_a_call_one_at_a_time_keeps_the_ticket_record(name, call, tmp_path):
    # The call is taken (the run makes its generation); the record holds it, so a resume
    # from the checkpoint is the unbroken run.
    before, generations = CASES[name][6] + 60, CASES[name][6] + 14

    def first_part(at, cut):
        drive(at, name, tells=2)
        out = drive_one(at, name, ORDERS["last"], workers=4, tells=2)
        if call == "tell_one":
            ticket, genome = out.pop() if out else at.ask_one()
            cut(lambda: at.tell_one(ticket, **told_one(name, genome)))
        else:
            out += [item for item in [cut(at.ask_one)] if item is not None]
        # Dropped after one more tell: no save since the cut call, but a later event.
        return drive_one(at, name, ORDERS["last"], workers=4, tells=1, out=out)

    def interrupted(do):
        interrupt_the_next_post(first)
        with pytest.raises(KeyboardInterrupt):
            do()

    unbroken = ask_tell(name, generations, history=True)
    drive_one(unbroken, name, shuffled(3), out=first_part(unbroken, lambda do: do()))
    expected = unbroken.result()
    for every in (3, 5, 7, 9):
        path = tmp_path / f"at{every}.ckpt"
        first = ask_tell(name, before, checkpoint=path, checkpoint_every=every)
        numbers = [t.number for t, _g in first_part(first, interrupted)]
        assert numbers
        del first
        same_result(resumed_with_tickets_out(name, generations, path, every, numbers),
                    expected, history=False)


def refusals_one(name, at, ticket):
    """(what is told, exception, text) for a case with `ticket` out."""
    how, m = CASES[name][4], CASES[name][5]
    n = ticket.number
    cases = [
        (lambda: at.tell_one(n, 1.0), TypeError,
         "tell_one takes a ticket that ask_one gave, got int"),
        (lambda: at.ask(), RuntimeError,
         "ask: this generation's genomes are out by ask_one: tell each with tell_one (a "
         "generation is asked and told one way)"),
        (lambda: at.tell([1.0]), RuntimeError,
         "tell: this generation's genomes are out by ask_one: tell each with tell_one"),
    ]
    if how == "plain" and len(CASES[name][2]) == 2:
        cases += [
            (lambda: at.tell_one(ticket, [1.0]), ValueError,
             "tell_one: the value: the fitness function returned 1 scores, for 2 objectives"),
        ]
    if how == "plain" and len(CASES[name][2]) == 1:
        cases += [
            (lambda: at.tell_one(ticket, "x"), TypeError,
             "tell_one: the value: a fitness function returns a number, None (an invalid "
             "solution) or a tuple (score, constraint violation), not str"),
            (lambda: at.tell_one(ticket, (1.0, -1.0)), ValueError,
             "tell_one: the value has the violation -1.0: a constraint violation can't be "
             "negative (0 is feasible)"),
        ]
    if how == "plain":
        cases += [
            (lambda: at.tell_one(ticket, 1.0, [0.0] * 3), TypeError,
             "tell_one: this algorithm takes no gradients: tell_one(ticket, value) alone"),
            (lambda: at.tell_one(ticket, 1.0, constraint_values=[1.0]), TypeError,
             values_refused(name, "tell_one", "tell_one(ticket, value", "a Jacobian")),
        ]
    if how == "gradient":
        cases += [
            (lambda: at.tell_one(ticket, 1.0), TypeError,
             "tell_one: this algorithm takes supplied gradients: tell_one(ticket, value, "
             "gradient), a row of 3 (or make the AskTell with combined_gradient=False for "
             "finite differences)"),
            (lambda: at.tell_one(ticket, 1.0, [0.0, 0.0]), ValueError,
             "tell_one: the gradient must have shape (3,), got shape (2,)"),
            (lambda: at.tell_one(ticket, 1.0, "abc"), TypeError,
             "tell_one: the gradient must be numbers in an array of shape (3,), got str"),
            (lambda: at.tell_one(ticket, 1.0, [0.0, 1j, 0.0]), TypeError,
             "tell_one: the gradient must be real numbers in an array of shape (3,), got "
             "complex128 numbers with imaginary parts"),
            (lambda: at.tell_one(ticket, (1.0, 0.0), [0.0] * 3), TypeError,
             "tell_one: the value must be a number or None (an invalid genome), with its "
             "gradient in `gradients`, got tuple"),
        ]
    if how == "values":
        cases += [
            (lambda: at.tell_one(ticket, 1.0), TypeError,
             f"tell_one: with constraints={m}, tell_one(ticket, value, constraint_values=...) "
             f"with {m} values"),
            (lambda: at.tell_one(ticket, 1.0, constraint_values=[1.0] * (m + 1)), ValueError,
             f"tell_one: the constraint values must have shape ({m},), got shape ({m + 1},)"),
            (lambda: at.tell_one(ticket, 1.0, constraint_values=np.ma.masked_array(
                [1.0] * m, mask=[True] * m)), TypeError,
             f"tell_one: the constraint values must be real numbers in an array of shape "
             f"({m},), got a masked array"),
            (lambda: at.tell_one(ticket, 1.0, constraint_values=[1.0] * m,
                                 jacobian=[[0.0]]), TypeError,
             "tell_one: a Jacobian goes with a gradient, which this algorithm doesn't take"),
            (lambda: at.tell_one(ticket, 1.0, constraint_values=[True] * m), TypeError,
             "tell_one: the constraint values: a constraint value is a number met at 0 or below "
             "(how far the constraint is broken), not a truth value: a predicate like "
             "`x[0]*x[1] >= 1` is written `1 - x[0]*x[1]`"),
        ]
    if how == "mma":
        cases += [
            (lambda: at.tell_one(ticket, 1.0, [0.0] * 5, constraint_values=[0.0]), TypeError,
             "tell_one: with constraints and a gradient, the Jacobian too: jacobian= of "
             "shape (1, 5)"),
        ]
    return cases


@pytest.mark.parametrize("name", ["ga", "nsga2", "first_order", "bo_constraints",
                                  "mma_constraints", "ga_space", "ga_constraint_functions",
                                  "nsga2_constrained"])
def test_refusals_one_at_a_time_leave_the_run_as_it_was(name):
    at = ask_tell(name, history=True)
    drive(at, name, tells=1)
    genomes = at.ask()
    with pytest.raises(RuntimeError) as e:
        at.ask_one()
    assert str(e.value) == ("ask_one: the genomes asked by ask() are waiting for their "
                            "values: tell them with tell() first (a generation is asked and "
                            "told one way)")
    tell_all(at, name, genomes)
    ticket, genome = at.ask_one()
    for told, kind, text in refusals_one(name, at, ticket):
        with pytest.raises(kind) as e:
            told()
        assert str(e.value) == text
    at.tell_one(ticket, **told_one(name, genome))
    if (item := at.ask_one()) is not None and item[0].number == ticket.number + 1:
        with pytest.raises(ValueError) as e:
            at.tell_one(ticket, **told_one(name, genome))
        assert str(e.value) == f"tell_one: ticket {ticket.number} was told already"
        other = ask_tell(name)
        with pytest.raises(ValueError) as e:
            other.tell_one(item[0], **told_one(name, item[1]))
        assert str(e.value).startswith(f"tell_one: ticket {item[0].number} was given by "
                                       "another AskTell")
        drive_one(at, name, ORDERS["asked"], out=[item])
    drive_one(at, name, ORDERS["asked"])
    same_result(at.result(), reference(name, history=True) if name in ONE_BY_ONE
                else untouched(name))
    with pytest.raises(RuntimeError) as e:
        at.tell_one(ticket, **told_one(name, genome))
    assert str(e.value) == (f"tell_one: the run has stopped (stop reason "
                            f"\"{at.stop_reason}\"): result() gives its Result")
    with pytest.raises(RuntimeError) as e:
        at.ask_one()
    assert str(e.value).startswith("ask_one: the run has stopped")


def untouched(name):
    """The run of the refusals' test, without the refusals."""
    at = ask_tell(name, history=True)
    drive(at, name, tells=2)
    ticket, genome = at.ask_one()
    at.tell_one(ticket, **told_one(name, genome))
    drive_one(at, name, ORDERS["asked"], out=[at.ask_one()])
    return at.result()


def test_runs_of_ask_and_tell_write_no_ticket_record(tmp_path):
    at = ask_tell("ga", checkpoint=tmp_path / "x.ckpt", checkpoint_every=1)
    drive(at, "ga")
    assert os.listdir(tmp_path) == ["x.ckpt"]


def scribble(value):
    """Changes every array, list and dict inside `value` in place."""
    if isinstance(value, np.ndarray):
        if value.dtype.kind in "biuf" and value.size:
            value[...] = 0
    elif isinstance(value, list):
        for item in value:
            scribble(item)
        value.append(None)
    elif isinstance(value, dict):
        for item in value.values():
            scribble(item)
        for name in getattr(value, "__dict__", {}):
            scribble(getattr(value, name))
        value["scribbled"] = True


@pytest.mark.parametrize("name", sorted(RECORDS) + ["ga_space", "ga_constraint_functions"])
def test_a_result_changed_in_place_leaves_the_next_one_as_run(name):
    at = ask_tell(name, history=True)
    drive(at, name)
    first = at.result()
    scribble(first)
    second = at.result()
    assert "scribbled" not in second and second is not first
    run = reference(name, history=True)
    same_result(second, run)
    for key in run.population:
        a, b = second.population[key], run.population[key]
        assert repr(a) == repr(b), key
    assert second.history.objectives == run.history.objectives
