"""Live control of a running algorithm: the `Running` handle a control gets,
the settings it reads and changes by name, re-evaluation requests, and what
a control's exception does to the run."""
import inspect
import json

import numpy as np
import pytest

from brenvald import _brenvald

from support import NO_CALL, no_setting, outcome

run = _brenvald.run
Running = _brenvald.Running

# genome kind -> (genome, GA operators, a crossover and a mutation it accepts,
# the class name of a crossover it refuses with that crossover's settings)
KINDS = {
    "real": ({"type": "real", "bounds": [[-5, 5]] * 4},
             {"crossover": {"type": "simulated_binary", "eta": 15},
              "mutate": {"type": "polynomial", "eta": 20, "rate": 0.25}},
             {"type": "blend", "alpha": 0.5}, {"type": "gaussian", "sigma": 0.2, "rate": 1},
             ("OrderCrossover", {"type": "order"})),
    "binary": ({"type": "binary", "length": 20},
               {"crossover": {"type": "point", "points": 2},
                "mutate": {"type": "bit_flip", "rate": 0.05}},
               {"type": "uniform"}, {"type": "bit_flip", "rate": 0.1},
               ("SimulatedBinaryCrossover", {"type": "simulated_binary", "eta": 15})),
    "integer": ({"type": "integer", "bounds": [[0, 9]] * 4},
                {"crossover": {"type": "uniform"}, "mutate": {"type": "uniform", "rate": 0.25}},
                {"type": "point", "points": 1}, {"type": "uniform", "rate": 0.5},
                ("OrderCrossover", {"type": "order"})),
    "permutation": ({"type": "permutation", "length": 6},
                    {"crossover": {"type": "order"}, "mutate": {"type": "swap", "count": 1}},
                    {"type": "cycle"}, {"type": "inversion"},
                    ("UniformCrossover", {"type": "uniform"})),
    "adaptive_real": ({"type": "adaptive_real", "bounds": [[-5, 5]] * 4, "initial_step": 0.5},
                      {"crossover": {"type": "uniform"}, "mutate": {"type": "self_adaptive"}},
                      {"type": "point", "points": 1}, {"type": "self_adaptive"},
                      ("OrderCrossover", {"type": "order"})),
}

LS_MOVES = {
    "real": {"type": "gaussian", "sigma": 0.3, "rate": 1.0},
    "binary": {"type": "bit_flip", "count": 1},
    "integer": {"type": "uniform", "count": 1},
    "permutation": {"type": "swap", "count": 1},
    "adaptive_real": {"type": "self_adaptive"},
}


def ga(kind, population=10, **extra):
    record = {"type": "ga", "population_size": population, "seed": 4,
              "select": {"type": "tournament", "size": 3}, **KINDS[kind][1]}
    record.update(extra)
    return record


def local_search(kind, **extra):
    return {"type": "local_search", "neighbor": LS_MOVES[kind], "neighbors": 8, "seed": 4,
            **extra}


def settings(kind, algorithm, generations=3):
    return json.dumps({"genome": KINDS[kind][0], "algorithm": algorithm,
                       "objectives": ["minimize"], "stop": {"generations": generations}})


def score(x):
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum((x - 2.0) ** 2))


def once(config, body, **options):
    """Runs `config` with a control that calls `body(running)` at generation 0
    only; returns what the body returned."""
    seen = []

    def control(running, generation, *rest):
        if generation == 0 and not seen:
            seen.append(body(running))

    run(config, score, control=control, **options)
    assert len(seen) == 1
    return seen[0]


# ---- the Running class ---------------------------------------------------------------

def test_running_is_a_module_type_that_python_cannot_make():
    assert Running.__module__ == "brenvald._brenvald"
    assert Running.__doc__ == ("The running algorithm, for a control: valid during the control's "
                               "call only. The Python\npackage wraps it in a class per algorithm, "
                               "e.g. `RunningGa`.")
    with pytest.raises(TypeError):
        Running()
    names = list(_brenvald.__all__)
    assert names[:3] == ["run", "Running", "Snapshot"]


METHODS = [
    ("get", "($self, name)", "The current value of a setting, as JSON."),
    ("set", "($self, name, value)",
     "Changes a setting to `value`, JSON, with the algorithm's validating setter."),
    ("reevaluate", "($self)",
     "Marks what the algorithm keeps for evaluation by the next generation's ask."),
    ("model", "($self)", "The surrogate model that chose the last point, or None."),
    ("acquisition", "($self, points)", "The acquisition function at `points`, a point per row."),
    ("feasibility", "($self, points)",
     "The probability of feasibility at `points`, a point per row."),
]


@pytest.mark.parametrize("name, signature, doc", METHODS)
def test_method_signatures_and_docs(name, signature, doc):
    method = getattr(Running, name)
    assert method.__text_signature__ == signature
    assert method.__doc__ == doc
    assert str(inspect.signature(method)).startswith("(self")


def test_same_handle_every_generation_and_refused_after_the_call():
    handles, generations = [], []

    def control(running, generation, evaluations, seconds, best, genome, snapshot):
        handles.append(running)
        generations.append(generation)
        assert isinstance(evaluations, int) and isinstance(seconds, float)
        assert isinstance(best, float) and genome.shape == (4,)
        assert snapshot.values().shape == (10,)

    run(settings("real", ga("real"), 3), score, control=control)
    assert generations == [0, 1, 2, 3]
    assert all(h is handles[0] for h in handles)
    kept = handles[0]
    points = np.zeros((0, 2))
    for call in [lambda: kept.get("crossover_rate"), lambda: kept.set("crossover_rate", "0.5"),
                 kept.reevaluate, kept.model, lambda: kept.acquisition(points),
                 lambda: kept.feasibility(points)]:
        assert outcome(call) == (RuntimeError, NO_CALL)


def test_arguments_are_checked_before_the_slot():
    kept = []
    run(settings("real", ga("real"), 0), score, control=lambda r, *a: kept.append(r))
    running = kept[0]
    for call in [lambda: running.get(3), lambda: running.set("crossover_rate", 0.5),
                 lambda: running.set(None, "0.5"), lambda: running.acquisition([[0.0, 1.0]]),
                 lambda: running.feasibility(np.zeros((2, 2), dtype=np.float32)),
                 lambda: running.acquisition(np.zeros(3))]:
        with pytest.raises(TypeError):
            call()


def test_inside_a_call():
    def body(running):
        return [
            outcome(running.model),
            outcome(lambda: running.acquisition(np.zeros((0, 2)))),
            outcome(lambda: running.feasibility(points=np.zeros((1, 4)))),
            outcome(lambda: running.acquisition([[0.0, 1.0]]))[0],
            outcome(lambda: running.set("crossover_rate", 0.5))[0],
            outcome(lambda: running.set(name="crossover_rate", value="0.5")),
            outcome(lambda: running.get(name="crossover_rate")),
            outcome(lambda: running.get("")),
        ]

    assert once(settings("real", ga("real")), body) == [
        None,
        (ValueError, "the algorithm has no acquisition function"),
        (ValueError, "the algorithm has no model of the constraints"),
        TypeError,
        TypeError,
        None,
        "0.5",
        (ValueError, "the algorithm has no setting `` to control"),
    ]


@pytest.mark.parametrize("answer", [False, None, 3, "stop"])
def test_what_a_control_returns_is_ignored(answer):
    calls = []
    result = run(settings("real", ga("real"), 4), score,
                 control=lambda *a: calls.append(1) or answer)
    assert result["generations"] == 4 and result["stop_reason"] == "generations"
    assert len(calls) == 5


# ---- the genetic algorithm's settings ---------------------------------------------------

def test_ga_rates_read_and_refusals():
    def body(r):
        return [
            r.get("crossover_rate"), r.get("mutation_rate"),
            outcome(lambda: r.get("crossover")), outcome(lambda: r.get("select")),
            outcome(lambda: r.get("mutation")),
            outcome(lambda: r.set("selection", '{"type": "random"}')),
            outcome(lambda: r.set("mutate", '{"type": "gaussian", "sigma": 1, "rate": 1}')),
            outcome(lambda: r.set("crossover_rate", "1")), r.get("crossover_rate"),
            outcome(lambda: r.set("crossover_rate", "0")), r.get("crossover_rate"),
            outcome(lambda: r.set("crossover_rate", "1.5")),
            outcome(lambda: r.set("crossover_rate", '"0.5"')),
            outcome(lambda: r.set("crossover_rate", "0.5 0.5")),
            outcome(lambda: r.set("crossover_rate", " 0.25\n")), r.get("crossover_rate"),
            outcome(lambda: r.set("mutation_rate", "1e-6")), r.get("mutation_rate"),
            outcome(lambda: r.set("mutation_rate", "0.00001")), r.get("mutation_rate"),
        ]

    assert once(settings("real", ga("real", crossover_rate=0.9, mutation_rate=1.0)), body) == [
        "0.9", "1.0",
        (ValueError, no_setting("crossover")), (ValueError, no_setting("select")),
        (ValueError, no_setting("mutation")),
        (ValueError, no_setting("selection")), (ValueError, no_setting("mutate")),
        None, "1.0",
        None, "0.0",
        (ValueError, "invalid setting `crossover_rate`: must be between 0 and 1, got 1.5"),
        (ValueError, 'invalid setting `crossover_rate`: invalid type: string "0.5", expected '
                     "f64 at line 1 column 5"),
        (ValueError, "invalid setting `crossover_rate`: trailing characters at line 1 column 5"),
        None, "0.25",
        None, "1e-6",
        None, "0.00001",
    ]


BOTH_ZERO = ("invalid setting `mutation_rate`: crossover_rate and mutation_rate are both 0, so "
             "every child would be a copy of a parent")
NO_RECOMBINATION = ("invalid setting `mutation_rate`: mutation_rate is 0 and the crossover "
                    "doesn't recombine (NoCrossover), so every child would be a copy of a parent")


def test_ga_failed_sets_change_nothing():
    def body(r):
        return [
            outcome(lambda: r.set("mutation_rate", "0")),
            outcome(lambda: r.set("crossover_rate", "0")), r.get("crossover_rate"),
            outcome(lambda: r.set("crossover", '{"type": "none"}')), r.get("crossover_rate"),
            outcome(lambda: r.set("mutation_rate", "0.3")),
            outcome(lambda: r.set("crossover", '{"type": "none"}')),
            outcome(lambda: r.set("mutation_rate", "0")), r.get("mutation_rate"),
            outcome(lambda: r.set("crossover", '{"type": "blend", "alpha": 0.5}')),
            r.get("crossover_rate"),
        ]

    config = settings("real", ga("real", crossover_rate=0.9, mutation_rate=0.2))
    assert once(config, body) == [
        None,
        (ValueError, BOTH_ZERO), "0.9",
        (ValueError, NO_RECOMBINATION), "0.9",
        None,
        None,
        (ValueError, NO_RECOMBINATION), "0.3",
        None,
        "0.9",
    ]


def test_a_refused_no_crossover_keeps_the_old_crossover_breeding():
    """Mutation off and NoCrossover refused: the old crossover still makes new
    children, so the population keeps changing."""
    rows = []

    def control(running, generation, evaluations, seconds, best, genome, snapshot):
        rows.append({tuple(g) for g in snapshot.genomes()})
        if generation == 0:
            running.set("mutation_rate", "0")
            with pytest.raises(ValueError):
                running.set("crossover", '{"type": "none"}')

    run(settings("real", ga("real", population=12), 4), score, control=control)
    assert any(not (later <= rows[0]) for later in rows[1:])


@pytest.mark.parametrize("kind", list(KINDS))
def test_ga_operators_of_every_kind(kind):
    genome, _, crossover, mutation, (refused_name, refused) = KINDS[kind]

    def body(r):
        return [
            outcome(lambda: r.set("crossover", json.dumps(crossover))),
            outcome(lambda: r.set("mutation", json.dumps(mutation))),
            outcome(lambda: r.set("select", '{"type": "tournament", "size": 2}')),
            outcome(lambda: r.set("crossover", json.dumps(refused))),
            outcome(lambda: r.set("mutation", '{"type": "nope"}'))[0],
            outcome(lambda: r.set("select", '{"type": "tournament", "size": 3, "x": 1}')),
            r.get("crossover_rate"),
        ]

    got = once(settings(kind, ga(kind)), body)
    assert got[:3] == [None, None, None]
    cls, text = got[3]
    word = kind.replace("_", " ")
    assert cls is ValueError and text.startswith(
        f"{refused_name} doesn't work with {word} genomes; use"), text
    assert got[4] is ValueError
    assert got[5][0] is ValueError and got[5][1].startswith("invalid setting `select`: ")
    assert got[6] == "0.9"


def test_a_rate_changed_mid_run_is_bred_with_next_generation():
    """Crossover off and mutation all but off from generation 2: every later
    population holds only genomes of the population before; without the
    change new genomes keep appearing."""
    def rows_of(change):
        rows = []

        def control(running, generation, evaluations, seconds, best, genome, snapshot):
            rows.append({tuple(g) for g in snapshot.genomes()})
            if change and generation == 2:
                running.set("crossover_rate", "0")
                running.set("mutation_rate", "1e-300")

        run(settings("real", ga("real", population=12), 6), score, control=control)
        return rows

    changed = rows_of(True)
    assert all(changed[g] <= changed[2] for g in range(3, 7))
    unchanged = rows_of(False)
    assert changed[:3] == unchanged[:3]
    assert any(not (unchanged[g] <= unchanged[2]) for g in range(3, 7))


# ---- local search -------------------------------------------------------------------

def test_local_search_settings():
    def body(r):
        return [
            r.get("neighbors"),
            outcome(lambda: r.set("neighbors", "12")), r.get("neighbors"),
            outcome(lambda: r.get("neighbor")),
            outcome(lambda: r.set("mutation", '{"type": "gaussian", "sigma": 1, "rate": 1}')),
            outcome(lambda: r.set("neighbors", "1")),
            outcome(lambda: r.set("neighbors", "16777216")),
            outcome(lambda: r.set("neighbors", "16777217")),
            outcome(lambda: r.set("neighbors", "0")),
            outcome(lambda: r.set("neighbors", "8.0"))[0],
            outcome(lambda: r.set("neighbors", "-1"))[0],
            outcome(lambda: r.set("neighbors", '"8"'))[0],
            r.get("neighbors"),
            outcome(lambda: r.set("neighbor", '{"type": "swap", "count": 2}')),
            outcome(lambda: r.set("neighbors", "5")),
        ]

    got = once(settings("real", local_search("real")), body)
    assert got == [
        "8", None, "12",
        (ValueError, no_setting("neighbor")),
        (ValueError, no_setting("mutation")),
        None, None,
        (ValueError,
         "invalid setting `neighbors`: must be at most 16777216 (2^24), got 16777217"),
        (ValueError, "invalid setting `neighbors`: must be at least 1"),
        ValueError, ValueError, ValueError,
        "16777216",
        (ValueError, "SwapMutation doesn't work with real genomes; use PolynomialMutation, "
                     "GaussianMutation or UniformMutation"),
        None,
    ]


def test_local_search_parse_errors_name_the_setting():
    def body(r):
        return [outcome(lambda: r.set("neighbors", t)) for t in ["8.0", "-1", '"8"']]

    for cls, text in once(settings("real", local_search("real")), body):
        assert cls is ValueError
        assert text.startswith("invalid setting `neighbors`: ") and " at line 1 column " in text


@pytest.mark.parametrize("kind", list(LS_MOVES))
def test_local_search_move_of_every_kind(kind):
    move = {"permutation": {"type": "swap", "count": 2}}.get(kind, LS_MOVES[kind])
    assert once(settings(kind, local_search(kind)),
                lambda r: outcome(lambda: r.set("neighbor", json.dumps(move)))) is None


def test_local_search_count_is_asked_next_generation():
    evaluations = []

    def control(running, generation, *rest):
        if generation == 1:
            running.set("neighbors", "3")

    run(settings("real", local_search("real"), 6), score, control=control,
        on_generation=lambda g, e, *a: evaluations.append(e) or True)
    steps = [b - a for a, b in zip(evaluations, evaluations[1:])]
    assert steps[0] == 8 and steps[1:] == [3] * 5


# ---- re-evaluation ------------------------------------------------------------------

def test_ga_reevaluation_repeats_the_generation_number():
    calls, observed = [], []

    def control(running, generation, evaluations, *rest):
        calls.append((generation, evaluations))
        if generation == 1:
            running.reevaluate()
            running.reevaluate()

    run(settings("real", ga("real", population=10), 3), score, control=control,
        on_generation=lambda g, e, *a: observed.append((g, e)) or True)
    generations = [g for g, _ in observed]
    assert generations == [0, 1, 1, 2, 3]
    assert [g for g, _ in calls] == [0, 1, 2, 3]
    # The re-evaluation evaluates the whole population again, once.
    assert observed[2][1] - observed[1][1] == 10
    assert observed[0][1] == 10


def test_local_search_reevaluation():
    calls, observed = [], []

    def control(running, generation, evaluations, *rest):
        calls.append(generation)
        if generation == 0:
            running.reevaluate()

    run(settings("real", local_search("real"), 2), score, control=control,
        on_generation=lambda g, e, *a: observed.append((g, e)) or True)
    assert [g for g, _ in observed] == [0, 0, 1, 2]
    # The current point (also the best) only.
    assert observed[1][1] - observed[0][1] == 1
    assert calls == [0, 1, 2]


# ---- a control's exception ----------------------------------------------------------

class Stop(Exception):
    pass


def test_a_raising_control_ends_the_run_with_its_exception():
    raised = Stop("enough")
    calls, observed, kept = [], [], []

    def control(running, generation, *rest):
        calls.append(generation)
        kept.append(running)
        if generation == 2:
            raise raised

    with pytest.raises(Stop) as e:
        run(settings("real", ga("real"), 10), score, control=control,
            on_generation=lambda g, *a: observed.append(g) or True)
    assert e.value is raised
    assert calls == [0, 1, 2] and observed == [0, 1, 2]
    assert outcome(lambda: kept[0].get("crossover_rate")) == (RuntimeError, NO_CALL)


def test_no_control_after_an_observer_or_fitness_exception():
    calls = []

    def observer(generation, *rest):
        if generation == 1:
            raise Stop("observer")
        return True

    with pytest.raises(Stop):
        run(settings("real", ga("real"), 5), score, on_generation=observer,
            control=lambda r, g, *a: calls.append(g))
    assert calls == [0]

    calls.clear()
    count = [0]

    def failing(x):
        count[0] += 1
        if count[0] > 15:
            raise Stop("fitness")
        return score(x)

    with pytest.raises(Stop):
        run(settings("real", ga("real"), 5), failing, control=lambda r, g, *a: calls.append(g))
    assert calls == [0]


def test_control_false_does_not_stop_but_on_generation_false_still_controls():
    calls = []
    result = run(settings("real", ga("real"), 5), score,
                 on_generation=lambda g, *a: g < 2, control=lambda r, g, *a: calls.append(g))
    assert result["stop_reason"] == "aborted" and result["generations"] == 2
    assert calls == [0, 1, 2]


# ---- an interrupt in a control, and a control through AskTell --------------------------

def _interrupt_at(where):
    """Raises KeyboardInterrupt from `where` ("control" or "on_generation") after
    generation 2."""
    def control(running, generation, *rest):
        if where == "control" and generation == 2:
            raise KeyboardInterrupt

    def observer(generation, *rest):
        if where == "on_generation" and generation == 2:
            raise KeyboardInterrupt
        return True
    return control, observer


@pytest.mark.parametrize("where, generations", [("control", 2), ("on_generation", 2)])
def test_an_interrupt_keeps_the_result_so_far_wherever_it_lands(where, generations):
    import brenvald as bv
    control, observer = _interrupt_at(where)
    with pytest.raises(KeyboardInterrupt) as e:
        bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 4),
               algorithm=bv.Ga(seed=4, population_size=8), fitness=score,
               stop=bv.Stop(generations=6), history=True, control=control,
               on_generation=observer)
    kept = e.value.result
    assert (kept.stop_reason, kept.generations) == ("aborted", generations)
    assert kept.evaluations == 8 + 8 * generations
    assert kept.history["generation"][-1] == generations
    assert kept.history["evaluations"][-1] == kept.evaluations
    assert kept.history["best_fitness"][-1] == kept.best_fitness


def test_an_interrupt_in_the_fitness_says_how_its_generation_is_counted():
    # Interrupted at the third call of generation 2: its five genomes left unscored count
    # among the evaluations, and the note says so; the best is one the fitness scored.
    import brenvald as bv
    scored = []

    def fitness(x):
        if len(scored) == 18:
            raise KeyboardInterrupt
        scored.append(score(x))
        return scored[-1]

    with pytest.raises(KeyboardInterrupt) as e:
        bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 4),
               algorithm=bv.Ga(seed=4, population_size=8), fitness=fitness,
               stop=bv.Stop(generations=6))
    kept = e.value.result
    assert (kept.stop_reason, kept.generations, kept.evaluations) == ("aborted", 2, 24)
    assert kept.best_fitness == min(scored)
    assert e.value.__notes__[0].startswith(
        "interrupted after 2 generations and 24 evaluations (a generation cut short counts "
        "every genome it asked, those left unscored too), with best fitness ")


def _steering():
    """name -> (genome, algorithm maker, changes by generation)."""
    import brenvald as bv
    real = bv.Real(bounds=[(-5.0, 5.0)] * 4)
    return {
        "ga real": (real, lambda: bv.Ga(seed=3, population_size=10), {
            1: lambda r: setattr(r, "mutation_rate", 0.3),
            4: lambda r: (setattr(r, "select", bv.Tournament(size=5)),
                          setattr(r, "mutation", bv.GaussianMutation(sigma=0.1))),
            6: lambda r: setattr(r, "crossover_rate", 0.4)}),
        "ga permutation": (bv.Permutation(length=6), lambda: bv.Ga(seed=3, population_size=10), {
            1: lambda r: setattr(r, "mutation", bv.InversionMutation()),
            4: lambda r: setattr(r, "crossover", bv.CycleCrossover())}),
        "ga integer": (bv.Integer(bounds=[(0, 9)] * 4), lambda: bv.Ga(seed=3, population_size=10), {
            1: lambda r: setattr(r, "mutation", bv.UniformMutation(rate=0.5)),
            4: lambda r: setattr(r, "crossover", bv.PointCrossover(points=1))}),
        "ga adaptive": (bv.AdaptiveReal(bounds=[(-5.0, 5.0)] * 4, initial_step=0.5),
                        lambda: bv.Ga(seed=3, population_size=10), {
            2: lambda r: setattr(r, "mutation_rate", 0.5),
            5: lambda r: setattr(r, "crossover", bv.PointCrossover(points=1))}),
        "islands": (real, lambda: bv.Islands(islands=[bv.Ga(seed=1, population_size=6),
                                                      bv.Ga(seed=2, population_size=8)],
                                             interval=2, seed=3), {
            1: lambda r: setattr(r[0], "mutation_rate", 0.3),
            5: lambda r: r.reevaluate()}),
        "de": (real, lambda: bv.De(seed=3, population_size=10), {
            1: lambda r: setattr(r, "strategy", bv.CurrentToPBest(p=0.2, archive=0.5)),
            5: lambda r: setattr(r, "control", bv.Shade(memory=4))}),
        "pso": (real, lambda: bv.Pso(seed=3, population_size=10), {
            4: lambda r: setattr(r, "acceleration", (1.0, 2.5))}),
        "local search": (bv.Binary(length=12), lambda: bv.LocalSearch(seed=3), {
            1: lambda r: setattr(r, "neighbors", 3),
            4: lambda r: setattr(r, "neighbor", bv.BitFlip(count=2))}),
        "cmaes": (real, lambda: bv.Cmaes(seed=3), {2: lambda r: r.reevaluate()}),
    }


def _readable(running):
    """Every setting the handle reads (an island model's through its islands: none here)."""
    values = {}
    for name in [] if "/" in "".join(running.names()) else running.names():
        try:
            values[name] = running.get(name)
        except ValueError:
            pass  # set only
    return values


def _steered_by(changes, reads):
    def control(running, generation, *rest):
        if generation in changes:
            changes[generation](running)
        reads.append((generation, _readable(running)))
    return control


def _asked_and_told(loop):
    while not loop.done:
        genomes = loop.ask()
        loop.tell([score(np.asarray(g, dtype=np.float64)) for g in genomes])
    return loop.result()


def _bits(result):
    out = {k: (np.asarray(v).tolist() if isinstance(v, np.ndarray) else v)
           for k, v in result.items() if k not in ("seconds", "history")}
    history = result["history"]
    out["history"] = [np.asarray(history[c]).tolist()
                      for c in ("generation", "evaluations", "best_fitness")]
    return out


@pytest.mark.parametrize("name", sorted(_steering()))
def test_ask_tell_steered_is_the_run_steered(tmp_path, name):
    """The same changes at the same generations through AskTell's control make bv.run's
    run, read back alike every generation, and hold across a save and resume of
    either."""
    import brenvald as bv
    genome, make, changes = _steering()[name]
    whole_reads, asked_reads, resumed_reads = [], [], []
    whole = bv.run(genome=genome, algorithm=make(), fitness=score, stop=bv.Stop(generations=8),
                   history=True, control=_steered_by(changes, whole_reads))
    asked = _asked_and_told(bv.AskTell(genome=genome, algorithm=make(),
                                       stop=bv.Stop(generations=8), history=True,
                                       control=_steered_by(changes, asked_reads)))
    assert _bits(asked) == _bits(whole)
    assert asked_reads == whole_reads
    path = tmp_path / "run.ckpt"
    _asked_and_told(bv.AskTell(genome=genome, algorithm=make(), stop=bv.Stop(generations=4),
                               history=True, control=_steered_by(changes, []),
                               checkpoint=path, checkpoint_every=1))
    resumed = bv.run(genome=genome, algorithm=make(), fitness=score,
                     stop=bv.Stop(generations=8), history=True, resume=path,
                     control=_steered_by(changes, resumed_reads))
    assert _bits(resumed) == _bits(whole)
    assert resumed_reads == whole_reads[5:]


def test_ask_tell_control_errors_come_from_its_calls():
    import brenvald as bv
    real = bv.Real(bounds=[(-5.0, 5.0)] * 4)

    def control(running, generation, *rest):
        if generation == 2:
            raise Stop("enough")

    loop = bv.AskTell(genome=real, algorithm=bv.Ga(seed=3, population_size=6),
                      stop=bv.Stop(generations=5), control=control)
    with pytest.raises(Stop):
        _asked_and_told(loop)
    assert outcome(lambda: bv.AskTell(genome=real, algorithm=bv.Nsga2(seed=1),
                                      objectives=["minimize"] * 2, control=control)) == (
        ValueError, "`control` is for single-objective runs")


def _refusal_notes(algorithm, name, value):
    """The notes of the reader's refusal of `name` set to `value` at the first generation,
    a list per refusal."""
    import brenvald as bv
    notes = []

    def control(running, generation, *rest):
        if generation == 0:
            with pytest.raises(ValueError) as e:
                setattr(running, name, value)
            notes.append(getattr(e.value, "__notes__", []))

    bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 2), algorithm=algorithm, fitness=score,
           stop=bv.Stop(generations=1), control=control)
    return notes


@pytest.mark.parametrize("name, value, noted", [
    ("acceleration", (1.0, 2.0, 3.0),
     "`acceleration` takes 2 values, as it reads now: (1.49618, 1.49618)"),
    ("acceleration", [1.0], "takes 2 values"),
    ("inertia", -1.0, None),
])
def test_a_setting_of_several_values_given_another_count_says_how_many(name, value, noted):
    """The reader's refusal of a list of the wrong length stands, with a note of the count."""
    import brenvald as bv
    notes = _refusal_notes(bv.Pso(population_size=6, seed=1), name, value)
    assert len(notes) == 1 and len(notes[0]) == (0 if noted is None else 1)
    if noted is not None:
        assert noted in notes[0][0]


@pytest.mark.parametrize("name, value, noted", [
    ("strategy", {"p": 0.1},
     "at `strategy`: {\"p\": 0.1} is the record of none of the classes that write one there, "
     "known by their keys: CurrentToPBest ('p', 'archive'): lacks 'archive'; "
     "CurrentToPBestRandomP ('max_p', 'archive'): lacks 'max_p', 'archive'; has no 'p'"),
    ("control", {"f": 0.5},
     "at `control`: {\"f\": 0.5} is the record of none of the classes that write one there, "
     "known by their keys: Fixed ('f', 'cr'): lacks 'cr'; Dither ('min_f', 'max_f', 'cr'): "
     "lacks 'min_f', 'max_f', 'cr'; has no 'f'; Jade ('c'): lacks 'c'; has no 'f'; Shade "
     "('memory'): lacks 'memory'; has no 'f'"),
])
def test_a_record_known_by_its_keys_that_fits_no_form_is_noted(name, value, noted):
    """De's strategy and control are records without a "type": the reader's refusal names
    its own enum and no key, the note what each form takes and what the dict lacks."""
    import brenvald as bv
    assert _refusal_notes(bv.De(population_size=6, seed=1), name, value) == [[noted]]


ISLAND_NOTE = ("`{0}` is each island's: running[i].{0} on island i's handle, or get and set "
               "with \"i/{0}\" here")


@pytest.mark.parametrize("call, name, noted", [
    (lambda r: r.mutation_rate, "mutation_rate", True),
    (lambda r: setattr(r, "select", {"type": "random"}), "select", True),
    (lambda r: r.get("crossover_rate"), "crossover_rate", True),
    (lambda r: r.set("mutation", {"type": "gaussian", "sigma": 0.1, "rate": 1}), "mutation", True),
    (lambda r: r.get("0"), "0", False),
    (lambda r: r.strategy, "strategy", False),
])
def test_an_islands_setting_asked_of_the_model_is_noted(call, name, noted):
    """Refused as before, with a note pointing at the island's handle where the name is
    an island's."""
    import brenvald as bv
    seen = []

    def control(running, generation, *rest):
        if generation == 0:
            with pytest.raises((AttributeError, ValueError)) as e:
                call(running)
            seen.append(getattr(e.value, "__notes__", []))

    bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 4),
           algorithm=bv.Islands(islands=[bv.Ga(seed=1, population_size=6),
                                         bv.Ga(seed=2, population_size=6)]),
           fitness=score, stop=bv.Stop(generations=1), control=control)
    assert seen == [[ISLAND_NOTE.format(name)] if noted else []]


@pytest.mark.parametrize("algorithm, name, value, settable", [
    ("nelder_mead", "size", 1.0, ""),
    ("nelder_mead", "iterations", 3, ""),
    ("lbfgsb", "pairs", 2, "`memory`"),
    ("neat", "species", [], ""),
    ("mma", "converged", None, ""),
])
def test_a_read_only_setting_set_by_name_is_refused_as_read_only(algorithm, name, value,
                                                                 settable):
    """set() of a setting get() reads says it can't be set, as the property does, not that
    the algorithm has no such setting; and the run goes on as if nothing was asked."""
    import brenvald as bv
    make = {"nelder_mead": bv.NelderMead, "lbfgsb": bv.Lbfgsb, "neat": bv.Neat,
            "mma": bv.Mma}[algorithm]
    if algorithm == "neat":
        options = dict(genome=bv.NetworkGenome(inputs=2, outputs=1),
                       fitness=lambda net: 1.0, objectives="maximize")
    else:
        options = dict(genome=bv.Real(bounds=[(-5.0, 5.0)] * 2), fitness=score)
    if algorithm == "mma":
        options["fitness"] = lambda x: (score(x), 2.0 * (np.asarray(x) - 2.0))
        options["combined_gradient"] = True
    seen = []

    def control(running, generation, *rest):
        if generation == 0:
            before = running.get(name)
            with pytest.raises(ValueError) as e:
                running.set(name, value)
            with pytest.raises(AttributeError):
                setattr(running, name, value)
            seen.append((str(e.value), e.value.__notes__, running.get(name) == before))

    algorithm = make(seed=1, **({"population_size": 6} if algorithm == "neat" else {}))
    steered = bv.run(**options, algorithm=algorithm, stop=bv.Stop(generations=3),
                     control=control)
    plain = bv.run(**options, algorithm=algorithm, stop=bv.Stop(generations=3))
    said = f"changes {settable}" if settable else "changes none of its settings"
    handle = "Running" + type(algorithm).__name__
    assert seen == [(f"the algorithm has no setting `{name}` to control",
                     [f"`{name}` can be read but not set: {handle} {said}"], True)]
    assert steered.best_fitness == plain.best_fitness
