"""Island models, trees and NEAT across the run features: each feature gives the run it
would give without it (or the run it stands for: a save resumed, an interrupt, a stop asked),
and what a family can't take is refused with a note naming what serves it."""
import contextlib
import dataclasses
import io
import itertools
import types

import numpy as np
import pytest

import brenvald as bv
from brenvald import gp

import worker_fitness as wf

REGRESSION = gp.regression_primitives(["add", "sub", "mul", "pdiv"], ["x"],
                                      gp.Constants.uniform(-1, 1))


def _real():
    return bv.Real(bounds=[(-3.0, 3.0)] * 4)


def _tree():
    return gp.Gp(REGRESSION, max_depth=5, max_size=30, init=gp.RampedHalfAndHalf((1, 3)))


def _network():
    return bv.NetworkGenome(inputs=2, outputs=1)


def _de(seed):
    # Settings that don't follow the budget, so a save under one resumes under another.
    return bv.De(seed=seed, population_size=8, polish=0, strategy="best1",
                 control=bv.Shade(memory=6))


def _islands(member):
    return lambda: bv.Islands(seed=3, interval=2, islands=[member(4), member(5)])


def _size_at_most_twelve(tree):
    return float(len(tree)) - 12.0


def _first_output_low(network):
    return float(network.feed_forward().activate([1.0, 0.0])[0]) - 0.5


def _first_gene_low(x):
    return float(x[0]) - 0.5


# name: (genome, algorithm, fitness, objective, a constraint g <= 0 it sometimes breaks)
FAMILIES = {
    "islands of Ga": (_real, _islands(lambda s: bv.Ga(seed=s, population_size=8)), wf.sphere,
                      "minimize", _first_gene_low),
    "islands of De": (_real, _islands(_de), wf.sphere, "minimize", _first_gene_low),
    "trees": (_tree, lambda: bv.Ga(seed=3, population_size=16), wf.tree_error, "minimize",
              _size_at_most_twelve),
    "trees on islands": (_tree, _islands(lambda s: bv.Ga(seed=s, population_size=8)),
                         wf.tree_error, "minimize", _size_at_most_twelve),
    "neat": (_network, lambda: bv.Neat(seed=3, population_size=20), wf.network_xor,
             "maximize", _first_output_low),
}
GENERATIONS = 6


def _outcome(result):
    return result.best_fitness, str(result.best_genome), result.evaluations, result.generations


def _run(family, **options):
    genome, algorithm, fitness, objective, _ = FAMILIES[family]
    return bv.run(genome=genome(), algorithm=options.pop("algorithm", algorithm()),
                  fitness=options.pop("fitness", fitness), objectives=objective,
                  stop=options.pop("stop", bv.Stop(generations=GENERATIONS)), **options)


def _ask_tell(family, constraints=0, **options):
    genome, algorithm, fitness, objective, constraint = FAMILIES[family]
    asked = bv.AskTell(genome=genome(), algorithm=algorithm(), objectives=objective,
                       stop=bv.Stop(generations=GENERATIONS), constraints=constraints,
                       **options)
    while not asked.done:
        genomes = asked.ask()
        values = [[constraint(g)] for g in genomes] if constraints else None
        asked.tell([fitness(g) for g in genomes], constraint_values=values)
    return asked.result()


def _saved(family, path, stop=None, **options):
    _run(family, stop=stop or bv.Stop(generations=3), checkpoint=path, checkpoint_every=1,
         **options)
    return path


# Each returns (what the feature gave, what it must equal).
def _saved_under_a_budget(family, tmp_path):
    spent = _run(family, stop=bv.Stop(generations=3)).evaluations
    path = _saved(family, tmp_path / "run.ck", stop=bv.Stop(evaluations=spent))
    return _run(family, resume=path), _run(family)


def _resumed_under(stop):
    def resumed(family, tmp_path):
        plain = _run(family)
        path = _saved(family, tmp_path / "run.ck")
        return _run(family, resume=path, stop=stop(plain)), plain
    return resumed


def _told_after_a_run_saved(family, tmp_path):
    path = _saved(family, tmp_path / "run.ck")
    return _ask_tell(family, resume=path), _run(family)


def _told_after_a_told_save(family, tmp_path):
    genome, algorithm, fitness, objective, _ = FAMILIES[family]
    path = tmp_path / "told.ck"
    asked = bv.AskTell(genome=genome(), algorithm=algorithm(), objectives=objective,
                       stop=bv.Stop(generations=3), checkpoint=path, checkpoint_every=1)
    while not asked.done:
        asked.tell([fitness(g) for g in asked.ask()])
    asked.result()
    return _ask_tell(family, resume=path), _run(family)


def _interrupted(family, tmp_path):
    def interrupt(generation, *rest):
        if generation == 3:
            raise KeyboardInterrupt
    with pytest.raises(KeyboardInterrupt) as e:
        _run(family, on_generation=interrupt)
    return e.value.result, _run(family, stop=bv.Stop(generations=3))


def _interrupted_in_the_fitness(family, tmp_path):
    calls = itertools.count()
    plain_fitness = FAMILIES[family][2]

    def fitness(genomes):
        if next(calls) == 3:  # the fourth generation's
            raise KeyboardInterrupt
        return [plain_fitness(g) for g in genomes]
    with pytest.raises(KeyboardInterrupt) as e:
        _run(family, fitness=fitness, batch=True)
    # The generation under way ends unscored: the best is the one before it.
    got, want = e.value.result, _run(family, stop=bv.Stop(generations=2))
    assert got.generations == 3 and got.stop_reason == "aborted"
    return [types.SimpleNamespace(best_fitness=r.best_fitness, best_genome=r.best_genome,
                                  evaluations=None, generations=None) for r in (got, want)]


def _stopped(family, tmp_path):
    return _run(family, on_generation=lambda generation, *rest: generation < 3), \
        _run(family, stop=bv.Stop(generations=3))


def _on_one_thread(family, tmp_path):
    before = bv.set_threads(1)
    try:
        one = _run(family, parallel=True)
    finally:
        bv.set_threads(before)
    return one, _run(family, parallel=True)


def _verbose(family, tmp_path):
    shown = io.StringIO()
    with contextlib.redirect_stdout(shown):
        result = _run(family, verbose=True)
    assert len(shown.getvalue().splitlines()) == GENERATIONS + 1
    return result, _run(family)


def _history(family, tmp_path):
    result = _run(family, history=True)
    last = result.history
    assert (last.generation[-1], last.evaluations[-1], last.best_fitness[-1]) == \
        (result.generations, result.evaluations, result.best_fitness)
    assert last.rows == GENERATIONS + 1
    return result, _run(family)


def _constrained(form):
    def constrained(family, tmp_path):
        constraint = FAMILIES[family][4]
        return form(family, constraint, tmp_path), _run(family, constraints=[constraint])
    return constrained


def _violation_returned(family, constraint, tmp_path):
    fitness = FAMILIES[family][2]
    return _run(family, fitness=lambda g: (fitness(g), max(0.0, constraint(g))))


def _values_returned(family, constraint, tmp_path):
    fitness = FAMILIES[family][2]
    return _run(family, constraints=1, fitness=lambda g: (fitness(g), [constraint(g)]))


def _constraints_resumed(family, constraint, tmp_path):
    path = _saved(family, tmp_path / "run.ck", constraints=[constraint])
    return _run(family, constraints=[constraint], resume=path)


def _constrained_batch(family, constraint, tmp_path):
    fitness = FAMILIES[family][2]
    return _run(family, constraints=[constraint], batch=True,
                fitness=lambda genomes: [fitness(g) for g in genomes])


FEATURES = {
    "a save under an evaluation budget resumed under generations": _saved_under_a_budget,
    "a resume under an evaluation budget": _resumed_under(
        lambda plain: bv.Stop(evaluations=plain.evaluations)),
    "a resume under a time stop beside": _resumed_under(
        lambda plain: bv.Stop(generations=GENERATIONS, time=1e4)),
    "a run's save resumed by ask and tell": _told_after_a_run_saved,
    "ask and tell saved and resumed": _told_after_a_told_save,
    "an interrupt from on_generation": _interrupted,
    "an interrupt from the fitness": _interrupted_in_the_fitness,
    "on_generation's False": _stopped,
    "one thread and the pool": _on_one_thread,
    "verbose": _verbose,
    "history": _history,
    "Inequality": _constrained(lambda f, c, _: _run(f, constraints=[bv.Inequality(c)])),
    "scipy's dict": _constrained(lambda f, c, _: _run(
        f, constraints=[{"type": "ineq", "fun": lambda g: -c(g)}])),
    "a violation returned": _constrained(_violation_returned),
    "constraints=m": _constrained(_values_returned),
    "constraint values told": _constrained(lambda f, c, _: _ask_tell(f, constraints=1)),
    "constraints, parallel": _constrained(lambda f, c, _: _run(f, constraints=[c],
                                                               parallel=True)),
    "constraints, batch": _constrained(_constrained_batch),
    "constraints, processes": _constrained(lambda f, c, _: _run(
        f, constraints=[c], fitness=bv.processes(FAMILIES[f][2], 2))),
    "constraints resumed": _constrained(_constraints_resumed),
}


@pytest.mark.parametrize("feature", FEATURES)
@pytest.mark.parametrize("family", FAMILIES)
def test_a_feature_gives_the_run_it_stands_for(family, feature, tmp_path):
    got, want = FEATURES[feature](family, tmp_path)
    assert _outcome(got) == _outcome(want)


@pytest.mark.parametrize("family", FAMILIES)
def test_a_constraint_is_honoured(family):
    result = _run(family, constraints=[FAMILIES[family][4]])
    unconstrained = _run(family)
    assert result.violation == 0.0 and result.constraint_values[0] <= 0.0
    assert _outcome(result) != _outcome(unconstrained)


@pytest.mark.parametrize("family", FAMILIES)
def test_a_change_from_control_is_taken_and_repeats(family):
    def change(running, generation, *rest):
        if generation == 1:
            for handle in (running[0], running[1]) if "islands" in family else (running,):
                if "crossover_rate" in handle.names():
                    handle.crossover_rate = 0.0
                else:
                    handle.strategy = "rand1"
    if family == "neat":
        # NEAT's handle reads its species and innovations; it sets nothing.
        def change(running, generation, *rest):  # noqa: F811
            if generation == 1:
                with pytest.raises(AttributeError):
                    running.species = []
                assert running.species and running.innovations >= 0
    changed = _outcome(_run(family, control=change))
    assert changed == _outcome(_run(family, control=change))
    assert (changed == _outcome(_run(family))) == (family == "neat")


@pytest.mark.parametrize("family", FAMILIES)
def test_a_warm_start_from_a_result_begins_at_its_best(family):
    genome, algorithm, fitness, objective, _ = FAMILIES[family]
    before = _run(family)
    model = algorithm()
    if isinstance(model, bv.Islands):
        # An island takes its own rows of the model's population, island 0's first.
        rows = before.population.genomes
        members = [dataclasses.replace(m, initial_genomes=rows[i * 8:(i + 1) * 8])
                   for i, m in enumerate(model.islands)]
        model = bv.Islands(seed=3, interval=2, islands=members)
    else:
        model = dataclasses.replace(model, initial_genomes=before.population.genomes)
    again = _run(family, algorithm=model, history=True)
    assert again.history.best_fitness[0] == before.best_fitness
    if isinstance(model, bv.Islands):
        from_best = dataclasses.replace(model, islands=[
            dataclasses.replace(m, initial_genomes=[before.best_genome]) for m in model.islands])
    else:
        from_best = dataclasses.replace(model, initial_genomes=[before.best_genome])
    assert _run(family, algorithm=from_best, history=True).history.best_fitness[0] == \
        before.best_fitness


@pytest.mark.parametrize("topology", ["ring", "fully_connected", "random", "isolated"])
def test_a_resume_between_migrations_is_the_unbroken_run(topology, tmp_path):
    def model():
        return bv.Islands(seed=1, interval=3, migrants=2, topology=topology,
                          islands=[bv.Ga(seed=s, population_size=8) for s in (1, 2, 3)])
    settings = dict(genome=_real(), fitness=wf.sphere)
    whole = _outcome(bv.run(**settings, algorithm=model(), stop=bv.Stop(generations=8)))
    for saved in range(1, 8):
        path = tmp_path / f"{saved}.ck"
        bv.run(**settings, algorithm=model(), stop=bv.Stop(generations=saved),
               checkpoint=path, checkpoint_every=1)
        resumed = bv.run(**settings, algorithm=model(), stop=bv.Stop(generations=8),
                         resume=path)
        assert _outcome(resumed) == whole, saved


SPACE = bv.Space({"x": bv.Uniform(-1, 1), "n": bv.IntRange(0, 5), "k": bv.Choice(["a", "b"])})


def _space_score(p):
    return (p["x"] - 0.5) ** 2 + p["n"] + (p["k"] == "b")


# name: (genome, an island's algorithm by seed, fitness)
MEMBERS = {
    "Ga, Integer": (lambda: bv.Integer(bounds=[(0, 9)] * 3), lambda s: bv.Ga(
        seed=s, population_size=8), lambda x: float(np.sum(x))),
    "Ga, Binary": (lambda: bv.Binary(length=8), lambda s: bv.Ga(seed=s, population_size=8),
                   lambda x: float(np.sum(x))),
    "Ga, Permutation": (lambda: bv.Permutation(length=6), lambda s: bv.Ga(
        seed=s, population_size=8), lambda x: float(x[0] + 2 * x[1])),
    "Ga, Space": (lambda: SPACE, lambda s: bv.Ga(seed=s, population_size=8), _space_score),
    "De, Space": (lambda: SPACE, _de, _space_score),
}


@pytest.mark.parametrize("member", MEMBERS)
def test_every_member_and_genome_runs_as_told_and_resumed(member, tmp_path):
    genome, island, fitness = MEMBERS[member]

    def settings(**options):
        return dict(genome=genome(), algorithm=bv.Islands(seed=2, interval=2, islands=[
            island(3), island(4)]), stop=bv.Stop(generations=options.pop("generations", 6)),
            **options)

    def seen(result):
        return result.best_fitness, str(result.get("best_params", result.best_genome)), \
            result.evaluations
    whole = seen(bv.run(fitness=fitness, **settings()))
    assert seen(bv.run(fitness=fitness, **settings())) == whole
    asked = bv.AskTell(**settings())
    while not asked.done:
        asked.tell([fitness(g) for g in asked.ask()])
    assert seen(asked.result()) == whole
    path = tmp_path / "run.ck"
    bv.run(fitness=fitness, **settings(generations=3, checkpoint=path, checkpoint_every=1))
    assert seen(bv.run(fitness=fitness, **settings(resume=path))) == whole


def _islands_run(members, genome=_real, fitness=wf.sphere, objectives="minimize"):
    return bv.run(genome=genome(), algorithm=bv.Islands(seed=1, islands=members),
                  fitness=fitness, objectives=objectives, stop=bv.Stop(generations=2))


def _two_scores(genome):
    return [1.0, 2.0]


TWO = ["minimize", "minimize"]


def _whole_population_to_one_island():
    rows = _run("islands of Ga").population.genomes
    return _run("islands of Ga", algorithm=bv.Islands(seed=3, islands=[
        bv.Ga(seed=4, population_size=8, initial_genomes=rows),
        bv.Ga(seed=5, population_size=8)]))


# (the call, the refusal's own words, the note beside it: None where the words say enough)
@pytest.mark.parametrize("call, message, note", [
    (lambda: bv.run(genome=_network(), algorithm=bv.Neat(seed=1), fitness=_two_scores,
                    objectives=TWO, stop=bv.Stop(generations=2)),
     "optimizes one objective, not 2", "a network genome runs with Neat alone"),
    (lambda: bv.AskTell(genome=_network(), algorithm=bv.Neat(seed=1), objectives=TWO,
                        stop=bv.Stop(generations=2)),
     "optimizes one objective, not 2", "a network genome runs with Neat alone"),
    (lambda: bv.run(genome=_network(), algorithm=bv.Nsga2(seed=1), fitness=_two_scores,
                    objectives=TWO, stop=bv.Stop(generations=2)),
     "a network genome is Neat's: use bv.Neat", None),
    (lambda: bv.run(genome=_real(), algorithm=bv.Neat(seed=1), fitness=wf.sphere,
                    stop=bv.Stop(generations=2)),
     "Neat evolves its own networks", "Neat's genome is bv.NetworkGenome(inputs=..."),
    (lambda: bv.run(genome=_tree(), algorithm=bv.Ga(seed=1), fitness=lambda t: [1.0] * 3,
                    objectives=["minimize"] * 3, stop=bv.Stop(generations=2)),
     "optimizes one objective, not 3", "trees of several objectives run with bv.Nsga2 on its "
                                       "own, of 2 objectives"),
    (lambda: _islands_run([bv.Ga(), bv.Ga()], _tree, _two_scores, TWO),
     "optimizes one objective, not 2", "of 2 objectives (gp.WithSize(fitness) makes the size "
                                       "the second), not on islands"),
    (lambda: _islands_run([bv.Ga(), bv.Ga()], fitness=_two_scores, objectives=TWO),
     "optimizes one objective, not 2", "an island model holds islands of Ga or De, of one "
                                       "objective"),
    (lambda: bv.AskTell(genome=_real(), algorithm=bv.Islands(islands=[bv.Ga(), bv.Ga()]),
                        objectives=TWO, stop=bv.Stop(generations=2)),
     "optimizes one objective, not 2", "without islands"),
    (lambda: _islands_run([bv.Nsga2(), bv.Nsga2()], fitness=_two_scores, objectives=TWO),
     "the islands are all Ga or all De", "islands hold algorithms of one objective"),
    (lambda: _islands_run([bv.Islands(islands=[bv.Ga(), bv.Ga()]), bv.Ga()]),
     "the islands are all Ga or all De", "islands don't nest"),
    (lambda: _islands_run([bv.Cmaes(), bv.Cmaes()]), "the islands are all Ga or all De", None),
    (lambda: _islands_run([bv.De(), bv.De()], lambda: bv.Integer(bounds=[(0, 9)] * 3)),
     "islands of De need a Real genome", "an Integer genome runs on islands of Ga, or with "
                                         "bv.De on its own"),
    (lambda: _islands_run([bv.Ga(), bv.De()], _tree, wf.tree_error),
     "the islands of trees are Ga", None),
    (_whole_population_to_one_island, "at most the population size 8, got 16",
     "with islands of 8, island i's are population.genomes[i * 8:(i + 1) * 8]"),
])
def test_what_a_family_cant_take_is_refused_naming_what_serves(call, message, note):
    with pytest.raises(ValueError) as e:
        call()
    assert message in str(e.value)
    notes = getattr(e.value, "__notes__", [])
    if note is None:
        assert not [n for n in notes if "islands" in n or "Neat" in n or "trees" in n]
    else:
        assert any(note in n for n in notes), notes


def _front(result):
    return sorted(map(tuple, np.asarray(result.front_objectives).tolist()))


def _pareto(**options):
    return bv.run(genome=_tree(), algorithm=options.pop("algorithm", bv.Nsga2(
        seed=3, population_size=16)), fitness=options.pop("fitness", wf.tree_error_and_size),
        objectives=TWO, stop=options.pop("stop", bv.Stop(generations=GENERATIONS)),
        **options)


def _pareto_interrupted(tmp_path):
    def interrupt(generation, *rest):
        if generation == 3:
            raise KeyboardInterrupt
    with pytest.raises(KeyboardInterrupt) as e:
        _pareto(on_generation=interrupt)
    return e.value.result, _pareto(stop=bv.Stop(generations=3))


def _pareto_history(tmp_path):
    result = _pareto(history=True)
    front = np.asarray(result.front_objectives)
    assert result.history.front_size[-1] == len(front)
    assert result.history.ideal[-1].tolist() == front.min(axis=0).tolist()
    return result, _pareto()


def _pareto_resumed(stop):
    def resumed(tmp_path):
        plain = _pareto()
        path = tmp_path / "run.ck"
        _pareto(stop=bv.Stop(generations=3), checkpoint=path, checkpoint_every=1)
        return _pareto(resume=path, stop=stop(plain)), plain
    return resumed


def _pareto_constrained(form):
    return lambda tmp_path: (form(), _pareto(constraints=[_size_at_most_twelve]))


def _pareto_warm(tmp_path):
    before = _pareto()
    after = _pareto(algorithm=bv.Nsga2(seed=3, population_size=16,
                                       initial_genomes=before.front_genomes), history=True)
    assert after.history.ideal[0].tolist() == np.min(before.front_objectives, axis=0).tolist()
    return after, after


# Trees of two objectives, on bv.Nsga2: each returns (what the feature gave, what it must equal).
PARETO_FEATURES = {
    "a resume under an evaluation budget": _pareto_resumed(
        lambda plain: bv.Stop(evaluations=plain.evaluations)),
    "a resume under a time stop beside": _pareto_resumed(
        lambda plain: bv.Stop(generations=GENERATIONS, time=1e4)),
    "an interrupt": _pareto_interrupted,
    "on_generation's False": lambda tmp_path: (
        _pareto(on_generation=lambda generation, *rest: generation < 3),
        _pareto(stop=bv.Stop(generations=3))),
    "history": _pareto_history,
    "a warm start from the front": _pareto_warm,
    "Inequality": _pareto_constrained(
        lambda: _pareto(constraints=[bv.Inequality(_size_at_most_twelve)])),
    "scipy's dict": _pareto_constrained(lambda: _pareto(
        constraints=[{"type": "ineq", "fun": lambda t: -_size_at_most_twelve(t)}])),
    "a violation returned": _pareto_constrained(lambda: _pareto(
        fitness=lambda t: (wf.tree_error_and_size(t), max(0.0, _size_at_most_twelve(t))))),
    "constraints, processes": _pareto_constrained(lambda: _pareto(
        constraints=[_size_at_most_twelve], fitness=bv.processes(wf.tree_error_and_size, 2))),
}


@pytest.mark.parametrize("feature", PARETO_FEATURES)
def test_a_feature_of_trees_of_two_objectives_gives_the_run_it_stands_for(feature, tmp_path):
    got, want = PARETO_FEATURES[feature](tmp_path)
    assert _front(got) == _front(want) and got.evaluations == want.evaluations
