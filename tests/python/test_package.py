"""What the package adds for a user who reads only its help: the defaults it writes,
the help of every setting, the values it refuses when an object is made, the
objectives a problem gives, progress lines, and a typed handle per algorithm."""

import dataclasses
import datetime
import json
import math
import pydoc
import sys
import warnings

import numpy as np
import pytest

import brenvald as bv
from brenvald import _brenvald, gp, runner, settings
from brenvald.settings import es as es_settings

REAL = bv.Real(bounds=[(-2.0, 2.0)] * 4)
TREES = gp.Gp(gp.RegressionProblem("Koza-1"), max_depth=5, max_size=30,
              init=gp.RampedHalfAndHalf((1, 3)))
GENOMES = {
    "real": REAL,
    "binary": bv.Binary(length=8),
    "integer": bv.Integer(bounds=[(0, 9)] * 5),
    "permutation": bv.Permutation(length=6),
    "adaptive_real": bv.AdaptiveReal(bounds=[(-1.0, 1.0)] * 2, initial_step=0.1),
    "gp": TREES,
}


def declared(cls, name):
    """The one default the package declares for a setting, as its JSON."""
    from brenvald.settings.base import _default_of, _plain
    return _plain(_default_of(cls, next(f for f in dataclasses.fields(cls) if f.name == name)))


GA = {"type": "ga", "population_size": declared(bv.Ga, "population_size")}
# Its tournaments where the genome is known (of 2 on real genes and bits, below).
GA_RUN = {**GA, "select": {"type": "tournament", "size": 3}}
# On real, binary and integer genes: (mu + lambda) and duplicates bred again.
GA_PLUS = {"scheme": {"type": "mu_plus_lambda", "lambda": 100}, "eliminate_duplicates": True}


def algorithm_json(genome, algorithm, objectives="minimize"):
    return json.loads(bv.Run(genome=genome, algorithm=algorithm,
                             objectives=objectives).to_json())["algorithm"]


# ---- defaults --------------------------------------------------------------------------

# Ga's rates where the package's differ from the module's (0.9 per pair, 1.0 per child).
PERMUTATION_RATES = {"crossover_rate": 0.7, "mutation_rate": 0.2}


@pytest.mark.parametrize("kind, crossover, mutate, neighbor, ga_own", [
    ("real", {"type": "simulated_binary", "eta": 15},
     {"type": "polynomial", "rate": 0.25, "eta": 20},
     {"type": "polynomial", "rate": 0.25, "eta": 20},
     {"select": {"type": "tournament", "size": 2}, "mutation_rate": 0.9,
      "shuffled_tournaments": True, **GA_PLUS}),
    ("binary", {"type": "uniform"}, {"type": "bit_flip", "rate": 0.125},
     {"type": "bit_flip", "count": 1}, {"crossover": {"type": "point", "points": 2},
                                        "select": {"type": "tournament", "size": 2},
                                        **GA_PLUS}),
    ("integer", {"type": "uniform"}, {"type": "uniform", "rate": 0.2},
     {"type": "uniform", "count": 1}, GA_PLUS),
    ("permutation", {"type": "order"}, {"type": "inversion"}, {"type": "inversion"},
     PERMUTATION_RATES),
    ("adaptive_real", {"type": "uniform"}, {"type": "self_adaptive"},
     {"type": "self_adaptive"}, {}),
    ("gp", {"type": "subtree"}, {"type": "subtree"}, None, {}),
])
def test_operators_suit_the_genome(kind, crossover, mutate, neighbor, ga_own):
    genome = GENOMES[kind]
    # Ga's own choices by genome beside the table's (two cut points on bits).
    assert algorithm_json(genome, bv.Ga()) == {**GA_RUN, "crossover": crossover,
                                               "mutate": mutate, **ga_own}
    # Rates given stay as given.
    given = {"crossover_rate": 0.5, "mutation_rate": 0.5}
    assert algorithm_json(genome, bv.Ga(**given)).items() >= given.items()
    several = algorithm_json(genome, bv.Nsga2(), ["minimize"] * 2)
    assert several["variation"] == {"crossover": crossover, "mutate": mutate}
    if neighbor is not None:
        assert algorithm_json(genome, bv.LocalSearch())["neighbor"] == neighbor


@pytest.mark.parametrize("algorithm, objectives, expected", [
    (bv.Pso(), 1, {"population_size": declared(bv.Pso, "population_size")}),
    (bv.OpenEs(), 1, {"population_size": declared(bv.OpenEs, "population_size")}),
    (bv.Es(), 1, {"parents": es_settings._ES_PARENTS, "offspring": es_settings._ES_OFFSPRING}),
    (bv.Es(parents=5), 1, {"parents": 5, "offspring": 35}),
    (bv.Es(offspring=70), 1, {"parents": 10, "offspring": 70}),
    # Fewer children than a parent's share still keep one parent.
    (bv.Es(offspring=3), 1, {"parents": 1, "offspring": 3}),
    (bv.FirstOrder(), 1, {"step": {"type": "adam"}}),
    (bv.Spea2(), 2, {"population_size": declared(bv.Spea2, "population_size")}),
    (bv.SmsEmoa(), 2, {"population_size": declared(bv.SmsEmoa, "population_size")}),
    (bv.Cmaes(), 1, {}),
    # What is given stays as given: a count leaves the rate out.
    (bv.Ga(population_size=10, mutate=bv.PolynomialMutation(eta=5, count=2)), 1,
     {"population_size": 10, "mutate": {"type": "polynomial", "count": 2, "eta": 5}}),
])
def test_sizes_and_steps(algorithm, objectives, expected):
    written = algorithm_json(REAL, algorithm, ["minimize"] * objectives)
    assert written.items() >= expected.items()


@pytest.mark.parametrize("objectives", range(2, 7))
def test_reference_directions_follow_the_objectives(objectives):
    # The module's directions have the rows the help states.
    from brenvald.settings.multi_objective import _divisions, _rows
    rows = _rows(objectives, _divisions(objectives))
    assert f"{rows} for {objectives}" in bv.Nsga3._doc["reference_directions"]
    senses = ["minimize"] * objectives
    for algorithm, key in [(bv.Nsga3(), "reference_directions"), (bv.Moead(), "weights")]:
        directions = np.array(algorithm_json(REAL, algorithm, senses)[key])
        assert directions.shape == (rows, objectives)
        assert np.allclose(directions.sum(axis=1), 1.0)
    # Moead's are the same rows inverted, for Tchebycheff: each row λ as 1 / (λ + 1e-4).
    plain = np.array(algorithm_json(REAL, bv.Nsga3(), senses)["reference_directions"])
    inverted = 1.0 / (plain + 1e-4)
    assert np.allclose(np.array(algorithm_json(REAL, bv.Moead(), senses)["weights"]),
                       inverted / inverted.sum(axis=1, keepdims=True))


@pytest.mark.parametrize("algorithm", [bv.Nsga3, bv.Moead, bv.Nsga2])
@pytest.mark.parametrize("objectives", [7, 8])
def test_too_many_objectives_get_the_runs_message(algorithm, objectives):
    # The directions the package writes are not the user's call to das_dennis.
    with pytest.raises(ValueError) as e:
        bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 3), algorithm=algorithm(seed=1),
               objectives=["minimize"] * objectives, fitness=lambda x: [0.0] * objectives,
               stop=bv.Stop(generations=1))
    assert str(e.value) == f"multi-objective algorithms take 2 to 6 objectives, not {objectives}"


@pytest.mark.parametrize("algorithm, objectives, key, expected", [
    # MOEA/D: Tchebycheff for every number of objectives.
    (bv.Moead(), 2, "decomposition", {"type": "tchebycheff"}),
    (bv.Moead(), 3, "decomposition", {"type": "tchebycheff"}),
    (bv.Moead(), 6, "decomposition", {"type": "tchebycheff"}),
    (bv.Moead(decomposition=bv.Pbi(theta=5.0)), 3, "decomposition",
     {"type": "pbi", "theta": 5.0}),
    (bv.Moead(decomposition=bv.Tchebycheff()), 5, "decomposition", {"type": "tchebycheff"}),
    (bv.Moead(decomposition=bv.Pbi(theta=1.0)), 2, "decomposition",
     {"type": "pbi", "theta": 1.0}),
    # MMA: the globally convergent method, alone or in stages.
    (bv.Mma(), 1, "method", "gcmma"),
    (bv.Mma(method="mma"), 1, "method", "mma"),
    (bv.Continuation(algorithm=bv.Mma(), stages=2), 1, "algorithm",
     {"type": "mma", "method": "gcmma"}),
])
def test_defaults_chosen_for_the_problem(algorithm, objectives, key, expected):
    assert algorithm_json(REAL, algorithm, ["minimize"] * objectives)[key] == expected


# Moead normalises by the extreme points' nadir; turned off, no nadir is written.
@pytest.mark.parametrize("algorithm, written", [
    (bv.Moead(), {"normalize": True, "nadir": "extremes"}),
    (bv.Moead(normalize=True), {"normalize": True, "nadir": "extremes"}),
    (bv.Moead(nadir="front"), {"normalize": True, "nadir": "front"}),
    (bv.Moead(normalize=False), {"normalize": False}),
])
def test_moead_normalize_and_nadir_written(algorithm, written):
    out = algorithm_json(REAL, algorithm, ["minimize"] * 3)
    assert {k: out[k] for k in ("normalize", "nadir") if k in out} == written


# Nsga3 on real genes: eta 20 and a child mutated with chance 0.9; a Variation given is
# written as it stands, and other genomes keep Variation().
_POLY = {"type": "polynomial", "rate": 0.25, "eta": 20}
_SBX = {"type": "simulated_binary", "eta": 20}


@pytest.mark.parametrize("genome, algorithm, written", [
    (REAL, bv.Nsga3(), {"crossover": _SBX, "mutate": _POLY, "mutation_rate": 0.9}),
    (REAL, bv.Nsga3(variation=bv.Variation()),
     {"crossover": dict(_SBX, eta=15), "mutate": _POLY}),
    (REAL, bv.Nsga3(variation=bv.Variation(mutation_rate=1.0)),
     {"crossover": dict(_SBX, eta=15), "mutate": _POLY, "mutation_rate": 1.0}),
    (GENOMES["binary"], bv.Nsga3(),
     {"crossover": {"type": "uniform"}, "mutate": {"type": "bit_flip", "rate": 0.125}}),
])
def test_nsga3_variation_written(genome, algorithm, written):
    assert algorithm_json(genome, algorithm, ["minimize"] * 3)["variation"] == written


SHORT_DE = {"strategy": {"p": 0.5, "archive": 2.6}, "control": {"memory": 100},
            "restarts": "never", "collapse_restart": 1e-6, "collapse_genes": 1}
LONG_DE = {"strategy": {"max_p": 0.5, "archive": 1.0}, "control": {"memory": 6},
           "restarts": "never"}


def short_de(population, budget, exact=True):
    # Sized from the budget, one De spends it exactly; islands share theirs in generations.
    return {**SHORT_DE, "population_size": population, "l_shade": budget,
            **({"evaluation_budget": budget} if exact else {})}


@pytest.mark.parametrize("genes, evaluations, expected", [
    # L-SHADE's shrinking over the budget, from budget / (25 genes) genomes, at least 40
    # or one per gene, at most 18 per gene.
    (10, 10_000, short_de(40, 10_000)),
    (30, 59_999, short_de(80, 59_999)),
    (30, 60_000, short_de(80, 60_000)),
    (60, 60_000, short_de(60, 60_000)),
    (10, 20_000, short_de(80, 20_000)),
    (10, 30_000, short_de(120, 30_000)),
    (10, 100_000, short_de(180, 100_000)),
    (100, 200_000, short_de(100, 200_000)),
    (2, 10**9, short_de(40, 10**9)),
    # Never more than the budget: the first population is all it spends.
    (4, 10, short_de(10, 10)),
    (1000, 4, short_de(4, 4)),
    # No evaluation budget: a population of 100 that nothing shrinks.
    (10, None, {**LONG_DE, "population_size": 100}),
])
def test_de_follows_the_budget_per_gene(genes, evaluations, expected):
    genome = bv.Real(bounds=[(-1.0, 1.0)] * genes)
    stop = bv.Stop(generations=5) if evaluations is None else bv.Stop(evaluations=evaluations)
    written = json.loads(bv.Run(genome=genome, algorithm=bv.De(seed=1), stop=stop).to_json())
    assert written["algorithm"] == {"type": "de", "seed": 1, **expected}
    # A dict config with a Stop or a plain stop reads the same budget.
    for given in (stop, stop.to_dict()):
        text = runner._settings_text({"genome": genome, "algorithm": bv.De(seed=1),
                                      "objectives": ["minimize"], "stop": given},
                                     None, None, None, None, None)
        assert json.loads(text)["algorithm"] == written["algorithm"]


def test_de_population_grows_with_the_budget_and_keeps_to_it():
    # One rule at every budget: no cliff where a larger budget gets fewer genomes, and no
    # first generation beyond the budget.
    from brenvald.settings.de import _de_population
    for genes in (1, 2, 10, 37, 100, 300):
        genome = bv.Real(bounds=[(-1.0, 1.0)] * genes)
        sizes = []
        for budget in sorted({4, 5, 39, 40, 41, *range(4 * genes, 12_000 * genes, 97 * genes)}):
            with settings.base.writing_for(genome, "minimize", bv.Stop(evaluations=budget)):
                sizes.append(_de_population(bv.De(), settings.base._FRAME.get()))
            assert 4 <= sizes[-1] <= budget
        assert sizes == sorted(sizes), genes


@pytest.mark.parametrize("genes, algorithm, evaluations, text", [
    (3, bv.De(seed=1), 3, "De: Stop(evaluations=3) is below the first population of 4 "
     "genomes (the smallest population_size): give at least 4 evaluations"),
    (3, bv.De(seed=1, population_size=40), 39, "De: Stop(evaluations=39) is below the first "
     "population of 40 genomes (the population_size given): give at least 40 evaluations, "
     "or a smaller population_size"),
    (3, bv.De(seed=1, l_shade=100), 53, "De: Stop(evaluations=53) is below the first "
     "population of 54 genomes (18 per gene with l_shade): give at least 54 evaluations, or "
     "a smaller population_size"),
    (3, bv.Islands(islands=[bv.De(seed=s) for s in (1, 2, 3)]), 11,
     "De: Stop(evaluations=11) is below the first population of 4 genomes on each of 3 "
     "islands (the smallest population_size): give at least 12 evaluations"),
    (3, bv.De(seed=1, asynchronous=True), 99, "De: Stop(evaluations=99) is below the first "
     "population of 100 genomes (the asynchronous mode's default population_size): give at "
     "least 100 evaluations, or a smaller population_size"),
])
def test_de_refuses_a_budget_below_its_first_population(genes, algorithm, evaluations, text):
    genome = bv.Real(bounds=[(-1.0, 1.0)] * genes)
    stop = bv.Stop(evaluations=evaluations)
    with pytest.raises(ValueError) as e:
        bv.run(genome=genome, algorithm=algorithm, stop=stop, fitness=lambda x: float(x @ x))
    assert str(e.value) == text
    # One more evaluation runs, and spends no more than one generation beyond the budget.
    spent = []
    bv.run(genome=genome, algorithm=algorithm, stop=bv.Stop(evaluations=evaluations + 1),
           fitness=lambda x: spent.append(1) or float(x @ x))
    assert len(spent) == evaluations + 1


@pytest.mark.parametrize("algorithm", [
    bv.De(seed=1), bv.De(seed=1, polish=0), bv.De(seed=1, population_size=30),
    bv.De(seed=1, l_shade=900), bv.De(seed=1, asynchronous=True),
    bv.Islands(islands=[bv.De(seed=1), bv.De(seed=2)])],
    ids=["default", "alone", "population given", "l_shade", "asynchronous", "islands"])
@pytest.mark.parametrize("how", ["run", "ask-tell"])
def test_de_resumed_under_a_budget_below_its_first_population_ends_at_once(tmp_path, algorithm,
                                                                           how):
    # The saved run has its population and has spent more than the budget: it ends
    # where it was, as a resumed run under any spent stop does.
    path = tmp_path / "de.ckpt"
    genome = bv.Real(bounds=[(-1.0, 1.0)] * 4)
    first = bv.run(genome=genome, algorithm=algorithm, stop=bv.Stop(evaluations=900),
                   fitness=lambda x: float(x @ x), checkpoint=path, checkpoint_every=1,
                   on_generation=lambda g, *rest: g < 4)
    calls = []
    stop = bv.Stop(evaluations=3)
    if how == "run":
        r = bv.run(genome=genome, algorithm=algorithm, stop=stop, resume=path,
                   fitness=lambda x: calls.append(1) or float(x @ x))
    else:
        asked = bv.AskTell(genome=genome, algorithm=algorithm, stop=stop, resume=path)
        assert asked.done
        r = asked.result()
    assert not calls and r.evaluations == first.evaluations and r.stop_reason == "evaluations"
    assert r.best_genome.tobytes() == first.best_genome.tobytes()


def test_de_islands_take_their_share_of_the_budget():
    # Each of three islands spends a third of the run's evaluations: its De shrinks over
    # that third, from a population that follows the share.
    genome = bv.Real(bounds=[(-1.0, 1.0)] * 10)
    islands = bv.Islands(islands=[bv.De(seed=s) for s in (1, 2, 3)])
    for evaluations, expected in ((30_000, short_de(40, 10_000, exact=False)),
                                  (90_000, short_de(120, 30_000, exact=False))):
        written = json.loads(bv.Run(genome=genome, algorithm=islands,
                                    stop=bv.Stop(evaluations=evaluations)).to_json())
        assert [{k: v for k, v in i.items() if k not in ("type", "seed")}
                for i in written["algorithm"]["islands"]] == [expected] * 3
    # Without an evaluation budget, as for one De.
    written = json.loads(bv.Run(genome=genome, algorithm=islands,
                                stop=bv.Stop(generations=5)).to_json())
    assert written["algorithm"]["islands"][0]["population_size"] == 100


@pytest.mark.parametrize("algorithm, expected", [
    # What is given stays; the rest follows the budget. A size given does not shrink, nor
    # restart on a collapse.
    (bv.De(population_size=8), {**{k: v for k, v in SHORT_DE.items()
                                   if k not in ("collapse_restart", "collapse_genes")},
                                "population_size": 8}),
    (bv.De(strategy="best1", control=bv.Jade(c=0.1)),
     {**short_de(40, 4_000), "strategy": "best1", "control": {"c": 0.1}}),
    # L-SHADE keeps the module's own defaults.
    (bv.De(l_shade=5_000), {"l_shade": 5_000}),
])
def test_de_keeps_what_is_given(algorithm, expected):
    written = json.loads(bv.Run(genome=REAL, algorithm=algorithm,
                                stop=bv.Stop(evaluations=4_000)).to_json())["algorithm"]
    assert written == {"type": "de", **expected}
    # Outside a run nothing is known, and nothing is written.
    assert json.loads(bv.De().to_json()) == {"type": "de"}


def test_de_named_in_full_runs_as_the_module_does():
    # The module's own defaults, named field by field, give its run bit for bit.
    module = {"population_size": 100, "strategy": {"max_p": 0.2, "archive": 1.0},
              "control": {"memory": 100}, "restarts": {"tolerance": 1e-12, "patience": 200}}
    named = bv.De(seed=4, population_size=100, polish=0,
                  strategy=bv.CurrentToPBestRandomP(max_p=0.2, archive=1.0),
                  control=bv.Shade(memory=100),
                  restarts=bv.OnStagnation(tolerance=1e-12, patience=200))
    problem = bv.problems.Rastrigin(dimensions=5)
    genome = bv.Real(bounds=problem.info()["bounds"])
    stop = bv.Stop(evaluations=3_000)
    ours = bv.run(genome=genome, algorithm=named, stop=stop, problem=problem)
    assert json.loads(bv.Run(genome=genome, algorithm=named, stop=stop).to_json())[
        "algorithm"] == {"type": "de", "seed": 4, **module}
    plain = json.dumps({"genome": genome.to_dict(), "algorithm": {"type": "de", "seed": 4},
                        "objectives": ["minimize"], "stop": {"evaluations": 3_000}})
    theirs = bv.run(plain, problem=problem)
    assert ours.best_genome.tolist() == theirs.best_genome.tolist()
    assert (ours.best_fitness, ours.evaluations) == (theirs.best_fitness, theirs.evaluations)
    # The package's default is another run.
    chosen = bv.run(genome=genome, algorithm=bv.De(seed=4), stop=stop, problem=problem)
    assert chosen.best_genome.tolist() != theirs.best_genome.tolist()


def test_the_objects_keep_the_defaults_unset():
    # Only the run knows the objective count: the object writes no decomposition.
    assert bv.Moead().decomposition is None and bv.Mma().method is None
    assert "decomposition" not in json.loads(bv.Moead().to_json())


def test_moead_and_mma_defaults_converge():
    problem = bv.problems.multi.Dtlz2(objectives=5)
    r = bv.run(genome=bv.Real(bounds=problem.info()["bounds"]), algorithm=bv.Moead(seed=1),
               problem=problem, stop=bv.Stop(generations=150))
    hv = bv.indicator("hypervolume", r.front_objectives, np.full((1, 5), 1.1),
                      ["minimize"] * 5)
    # On the plain Das-Dennis rows Tchebycheff keeps 43 distinct points of 70 and reaches
    # 0.57 (0 after 60 generations); on the inverted weights 1.10; ideal 1.45.
    assert hv > 1.0
    assert len(np.unique(r.front_objectives, axis=0)) >= 55
    # The 5-gene sphere on which the classic method stops short (about 1e-3).
    r = bv.run(genome=bv.Real(bounds=[(-1.0, 2.0)] * 5), algorithm=bv.Mma(seed=3),
               stop=bv.Stop(generations=200), combined_gradient=True,
               fitness=lambda x: (float(x @ x), 2 * x))
    assert r.best_fitness < 1e-6


def test_without_a_genome_only_what_does_not_depend_on_it_is_written():
    assert json.loads(bv.Ga().to_json()) == GA
    assert bv.PolynomialMutation(eta=20).to_json() == '{"type":"polynomial","eta":20}'
    assert bv.PointMutation().to_json() == '{"type":"point","count":1}'


def one_objective(x):
    return float(np.sum(np.asarray(x, dtype=float) ** 2))


def two_objectives(x):
    x = np.asarray(x, dtype=float)
    return [float(np.sum(x ** 2)), float(np.sum((x - 1.0) ** 2))]


RUNS = [(kind, bv.Ga()) for kind in GENOMES] + [
    (kind, bv.LocalSearch()) for kind in GENOMES if kind != "gp"] + [
    (kind, a) for kind in ("real", "binary", "permutation")
    for a in (bv.Nsga2(), bv.Nsga3(), bv.Spea2(), bv.Moead(), bv.SmsEmoa())] + [
    ("real", a) for a in (bv.Pso(), bv.OpenEs(), bv.Es(), bv.FirstOrder(), bv.De(),
                          bv.Cmaes(), bv.NelderMead(), bv.Lbfgsb())]


@pytest.mark.parametrize("kind, algorithm", RUNS,
                         ids=[f"{type(a).__name__}-{k}" for k, a in RUNS])
def test_every_default_runs(kind, algorithm):
    several = type(algorithm).__name__ in {"Nsga2", "Nsga3", "Spea2", "Moead", "SmsEmoa"}
    fitness = two_objectives if several else one_objective
    if kind == "gp":
        fitness = gp.RegressionProblem("Koza-1").regression()
    r = bv.run(genome=GENOMES[kind], algorithm=algorithm,
               objectives=["minimize"] * (2 if several else 1),
               stop=bv.Stop(generations=2), fitness=fitness)
    assert r.generations == 2


# ---- help ------------------------------------------------------------------------------

def settings_classes():
    return [c for c in vars(settings).values() if isinstance(c, type)
            and issubclass(c, settings.Settings) and c is not settings.Settings
            and c.__module__ == settings.__name__]


def test_help_names_every_setting_with_its_meaning():
    for c in settings_classes():
        names = [f.name for f in dataclasses.fields(c)]
        assert set(c._doc) == set(names), c.__name__
        for name in names:
            assert f"    {name}: " in c.__doc__ and c._doc[name], (c.__name__, name)
    shown = pydoc.render_doc(bv.Ga, renderer=pydoc.plaintext)
    assert f"Default: {bv.Ga._defaults['select'].text}." in " ".join(bv.Ga.__doc__.split())
    assert "(per child, 0 to 1)" in shown
    assert " ".join(bv.BitFlip._defaults["rate"].text.split()[:5]) in pydoc.render_doc(
        bv.BitFlip, renderer=pydoc.plaintext)


def test_help_of_run_names_every_argument():
    import inspect
    for name in inspect.signature(bv.run).parameters:
        assert f"{name}:" in bv.run.__doc__ or f"{name}," in bv.run.__doc__, name


# ---- values refused when made ----------------------------------------------------------

BIG = np.longdouble("1e400")  # beyond a double

@pytest.mark.parametrize("make, error, text", [
    (lambda: bv.Real(bounds=[(-math.inf, math.inf)] * 4), ValueError,
     "Real.bounds: gene 0's bounds must be finite numbers, got (-inf, inf)"),
    (lambda: bv.AdaptiveReal(bounds=[(0.0, 1.0), (0.0, math.nan)], initial_step=0.1),
     ValueError, "AdaptiveReal.bounds: gene 1's bounds must be finite numbers, got (0.0, nan)"),
    (lambda: bv.Real(bounds=[(0.0, 1.0, 2.0)]), ValueError,
     "Real.bounds: gene 0's bounds must be a (low, high) pair, got (0.0, 1.0, 2.0)"),
    # pycma's [lows, highs] of three genes or more.
    (lambda: bv.Real(bounds=[[-1, -1, -1], [1, 1, 1]]), ValueError,
     "Real.bounds: gene 0's bounds must be a (low, high) pair, got [-1, -1, -1]: the lows "
     "and the highs as two lists (pycma's bounds, pymoo's xl and xu) are written as a pair "
     "per gene, list(zip(lows, highs))"),
    (lambda: bv.Integer(bounds=[[1, 2, 3], [0, 0, 0]]), ValueError,
     "Integer.bounds: gene 0's bounds must be a (low, high) pair, got [1, 2, 3]"),
    (lambda: bv.Integer(bounds=[(0, 1.5)]), ValueError,
     "Integer.bounds: gene 0's bounds must be whole numbers, got (0, 1.5)"),
    # One rule for a population's size, the module's: at construction, in help(), at run time.
    (lambda: bv.Ga(population_size=-5), ValueError,
     "Ga.population_size: must be 1 to 16777216 (2^24), got -5"),
    (lambda: bv.Ga(population_size=0), ValueError,
     "Ga.population_size: must be 1 to 16777216 (2^24), got 0"),
    (lambda: bv.Ga(population_size=2 ** 64), ValueError,
     "Ga.population_size: must be 1 to 16777216 (2^24), got 18446744073709551616"),
    (lambda: bv.Ga(population_size=True), TypeError,
     "Ga.population_size: must be a whole number, got True"),
    (lambda: bv.Neat(population_size=2 ** 24 + 1), ValueError,
     "Neat.population_size: must be 1 to 16777216 (2^24), got 16777217"),
    (lambda: bv.De(population_size=3), ValueError,
     "De.population_size: must be 4 to 16777216 (2^24), got 3"),
    (lambda: bv.Cmaes(population_size=1), ValueError,
     "Cmaes.population_size: must be 2 to 16777216 (2^24), got 1"),
    (lambda: bv.Pso(population_size=np.int64(1)), ValueError,
     "Pso.population_size: must be 2 to 16777216 (2^24), got 1"),
    (lambda: bv.OpenEs(population_size=7), ValueError,
     "OpenEs.population_size: must be an even number from 2 to 16777216 (2^24), got 7"),
    (lambda: bv.Nsga2(population_size=1), ValueError,
     "Nsga2.population_size: must be 2 to 16777216 (2^24), got 1"),
    (lambda: bv.Nsga3(population_size=1), ValueError,
     "Nsga3.population_size: must be 2 to 16777216 (2^24), got 1"),
    (lambda: bv.Spea2(population_size=1), ValueError,
     "Spea2.population_size: must be 2 to 16777216 (2^24), got 1"),
    (lambda: bv.SmsEmoa(population_size=1), ValueError,
     "SmsEmoa.population_size: must be 2 to 16777216 (2^24), got 1"),
    # Values the module's readers can't take: beyond their integers, beyond a double.
    (lambda: bv.Ga(seed=2 ** 64), ValueError,
     "Ga.seed: must be at most 18446744073709551615 (2^64 - 1), got 18446744073709551616"),
    (lambda: bv.Stop(generations=False), TypeError,
     "Stop.generations: must be a whole number, got bool"),
    (lambda: bv.Stop(time=True), TypeError, "Stop.time: must be a number, got bool"),
    (lambda: bv.Stop(time=float("inf")), ValueError, "Stop.time: must be a finite number, got inf"),
    (lambda: bv.Stop(time=datetime.timedelta(minutes=5)), TypeError,
     "Stop.time: must be a number, got timedelta: give it in seconds, as "
     "time=delta.total_seconds()"),
    (lambda: bv.Stop(target=10 ** 400), ValueError,
     "Stop.target: must be within the range of a 64-bit float, got 1.000000e+400"),
    (lambda: bv.Stop(target=-3 * 10 ** 400), ValueError,
     "Stop.target: must be within the range of a 64-bit float, got -3.000000e+400"),
    (lambda: bv.Stop(target=BIG), ValueError,
     "Stop.target: must be within the range of a 64-bit float, got 1e+400"),
    (lambda: bv.Lbfgsb(initial_genome=np.array([0, 1], dtype=np.longdouble) * BIG), ValueError,
     "Lbfgsb.initial_genome: must be within the range of a 64-bit float, got 1e+400"),
    (lambda: bv.Real(bounds=[(-BIG, 0.0)]), ValueError,
     "Real.bounds: gene 0's bounds must lie within the range of a 64-bit float, got "
     "(-1e+400, 0.0)"),
    (lambda: bv.Integer(bounds=[(0, 2 ** 63)]), ValueError,
     "Integer.bounds: gene 0's bounds must lie within -2^63 and 2^63 - 1, got "
     "(0, 9223372036854775808)"),
    # Bounds of an empty range, and genomes that are no genome.
    (lambda: bv.Real(bounds=[(1.0, -1.0)]), ValueError,
     "Real.bounds: gene 0's low bound is above its high bound: (1.0, -1.0)"),
    (lambda: bv.Integer(bounds=[(0, 9), (5, 2)]), ValueError,
     "Integer.bounds: gene 1's low bound is above its high bound: (5, 2)"),
    (lambda: bv.AdaptiveReal(bounds=[(0.5, 0.25)], initial_step=0.1), ValueError,
     "AdaptiveReal.bounds: gene 0's low bound is above its high bound: (0.5, 0.25)"),
    (lambda: bv.Run(genome=[(-1, 1)] * 2, algorithm=bv.Ga()), TypeError,
     "Run.genome: a genome is bv.Real(...), bv.Integer(...), bv.Binary(...), "
     "bv.Permutation(...), bv.AdaptiveReal(...), bv.NetworkGenome(...) or bv.gp.Gp(...), "
     "got list: a list of (low, high) pairs is bv.Real(bounds=[...]), or with named "
     "dimensions a bv.Space of them ((1, 10) is bv.IntRange(1, 10), (1.0, 10.0) "
     "bv.Uniform(1.0, 10.0))"),
    (lambda: bv.run(genome=bv.Real, algorithm=bv.Ga(), stop=bv.Stop(generations=1),
                    fitness=sum), TypeError,
     "Run.genome: a genome is bv.Real(...), bv.Integer(...), bv.Binary(...), "
     "bv.Permutation(...), bv.AdaptiveReal(...), bv.NetworkGenome(...) or bv.gp.Gp(...), "
     "got type"),
    (lambda: gp.Gp(gp.RegressionProblem("Koza-1"), max_depth=True, max_size=30,
                   init=gp.Full((1, 3))), TypeError,
     "Gp.max_depth: must be a whole number, got True"),
    (lambda: gp.Gp(gp.RegressionProblem("Koza-1"), max_depth=5, max_size=2 ** 64,
                   init=gp.Full((1, 3))), ValueError,
     "Gp.max_size: must be at most 18446744073709551615 (2^64 - 1), got 18446744073709551616"),
    (lambda: gp.RampedHalfAndHalf((1, 2.5)), TypeError,
     "RampedHalfAndHalf.depths: must be a whole number, got 2.5"),
    (lambda: bv.Binary(length=-1), ValueError, "Binary.length: must be 0 or more, got -1"),
    (lambda: bv.Tournament(size=2.5), TypeError,
     "Tournament.size: must be a whole number, got 2.5"),
    # A count written as a whole float (a budget of 1e4) says how to write it.
    (lambda: bv.Stop(evaluations=1e4), TypeError,
     "Stop.evaluations: must be a whole number, got float; 10000.0 is a float: write 10000"),
    (lambda: bv.Ga(population_size=100.0), TypeError,
     "Ga.population_size: must be a whole number, got 100.0; 100.0 is a float: write 100"),
    (lambda: bv.Tournament(size=2.0), TypeError,
     "Tournament.size: must be a whole number, got 2.0; 2.0 is a float: write 2"),
    (lambda: gp.RampedHalfAndHalf((1, 4.0)), TypeError,
     "RampedHalfAndHalf.depths: must be a whole number, got 4.0; 4.0 is a float: write 4"),
    (lambda: bv.IntRange(1.0, 3), TypeError,
     "IntRange.low: must be a whole number, got 1.0; 1.0 is a float: write 1"),
    (lambda: bv.Stop(generations=math.inf), TypeError,
     "Stop.generations: must be a whole number, got float"),
    (lambda: bv.Stop(time=math.nan), ValueError, "Stop.time: must be a finite number, got nan"),
    (lambda: bv.Cmaes(restarts="IPOP"), ValueError,
     "Cmaes.restarts: must be one of 'never', 'ipop', 'bipop', 'stop', got 'IPOP'"),
    (lambda: bv.Ga(select="tournament"), TypeError,
     "Ga.select: must be a Selection, got str"),
    (lambda: bv.Neat(compatibility=(1.0, 1.0, 0.4)), ValueError,
     "Neat.compatibility: must be 4 values, got 3"),
    (lambda: bv.Bo(initial_genomes=[[0.0, math.inf]]), ValueError,
     "Bo.initial_genomes: row 0: must be a finite number, got inf"),
    (lambda: bv.Lbfgsb(initial_genome=np.array([0.0, np.nan])), ValueError,
     "Lbfgsb.initial_genome: must be a finite number, got nan"),
    (lambda: bv.Nsga3(reference_directions=np.array([[0.5, np.inf]])), ValueError,
     "Nsga3.reference_directions: must be a finite number, got inf"),
    (lambda: bv.Mutations(mutations=[(math.inf, bv.HoistMutation())]), ValueError,
     "Mutations.mutations: must be a finite number, got inf"),
    # A gene that is no number, named where the run's reader would name only a column.
    (lambda: bv.Lbfgsb(initial_genome=["a", 0.0]), TypeError,
     "Lbfgsb.initial_genome: must be a number, got str"),
    (lambda: bv.LocalSearch(initial_genome=[[0.0, 0.0, 0.0]]), TypeError,
     "LocalSearch.initial_genome[0]: must be a number, got list"),
    (lambda: bv.LocalSearch(initial_genome=np.zeros((1, 3))), TypeError,
     "LocalSearch.initial_genome: must be a list of numbers, got an array of shape (1, 3)"),
    (lambda: bv.LocalSearch(initial_genome=[0.0, "a", 0.0]), TypeError,
     "LocalSearch.initial_genome[1]: must be a number, got 'a'"),
    (lambda: bv.LocalSearch(initial_genome=[0, None]), TypeError,
     "LocalSearch.initial_genome[1]: must be a number, got None"),
    (lambda: bv.Ga(initial_genomes=[[0.0, 1.0], [0.0, [1.0]]]), TypeError,
     "Ga.initial_genomes[1][1]: must be a number, got list"),
    (lambda: bv.Ga(initial_genomes=np.zeros((1, 1, 3))), TypeError,
     "Ga.initial_genomes: takes rows of genes, got an array of shape (1, 1, 3)"),
])
def test_values_refused_when_made(make, error, text):
    with pytest.raises(error) as e:
        make()
    assert str(e.value) == text


GOOD = [(0.0, 1.0)] * 40


# Long bounds are checked a whole list or array at a time when every gene passes; the
# message still names the first wrong gene, as the gene-by-gene check words it.
@pytest.mark.parametrize("make, text", [
    (lambda: bv.Real(bounds=GOOD + [(0.0, math.nan)]),
     "Real.bounds: gene 40's bounds must be finite numbers, got (0.0, nan)"),
    (lambda: bv.Real(bounds=np.array(GOOD + [(2.0, 1.0)] + GOOD)),
     "Real.bounds: gene 40's low bound is above its high bound: (2.0, 1.0)"),
    (lambda: bv.Real(bounds=np.array(GOOD + [(0.0, np.inf)])),
     "Real.bounds: gene 40's bounds must be finite numbers, got (0.0, inf)"),
    (lambda: bv.Real(bounds=np.array(GOOD + [(1.5, 0.5)], dtype=np.float32)),
     "Real.bounds: gene 40's low bound is above its high bound: (1.5, 0.5)"),
    (lambda: bv.Integer(bounds=np.array([(0, 9)] * 40 + [(5, 2)])),
     "Integer.bounds: gene 40's low bound is above its high bound: (5, 2)"),
    (lambda: bv.Integer(bounds=np.array([(0.0, 9.0)] * 40 + [(0.0, 2.5)])),
     "Integer.bounds: gene 40's bounds must be whole numbers, got (0.0, 2.5)"),
    (lambda: bv.Real(bounds=GOOD + [(False, True)]),
     "Real.bounds: gene 40's bounds must be finite numbers, got (False, True)"),
    (lambda: bv.Real(bounds=GOOD + [[0, 1.0], (3, 2.0)]),
     "Real.bounds: gene 41's low bound is above its high bound: (3, 2.0)"),
    (lambda: changed(lambda: bv.Real(bounds=GOOD), "bounds", GOOD + [(-math.inf, 0.0)]),
     "Real.bounds: gene 40's bounds must be finite numbers, got (-inf, 0.0)"),
])
def test_long_bounds_name_the_first_wrong_gene(make, text):
    with pytest.raises(ValueError) as e:
        make().to_dict()
    assert str(e.value) == text


def test_long_settings_written_as_given():
    # Floats, -0.0, whole numbers and arrays come out of the quick path unchanged.
    bounds = [(-0.0, 1.0), (0, 3), (-2 ** 63, 2 ** 63 - 1)] * 20
    assert bv.Integer(bounds=bounds).to_dict()["bounds"] == [list(p) for p in bounds]
    text = bv.Real(bounds=np.array([(-0.0, 0.5)] * 30)).to_json()
    assert text.startswith('{"type":"real","bounds":[[-0.0,0.5],[-0.0,0.5]')
    assert bv.Bo(initial_genomes=[[0.25, 1e308]] * 3).to_dict()["initial_genomes"] == \
        [[0.25, 1e308]] * 3


def changed(make, field, value):
    made = make()
    setattr(made, field, value)
    return made


@pytest.mark.parametrize("make, error, text", [
    # What the package can't write names the class and field, also when set after the
    # object was made.
    (lambda: changed(bv.Ga, "population_size", 0), ValueError,
     "Ga.population_size: must be 1 to 16777216 (2^24), got 0"),
    (lambda: changed(lambda: bv.Stop(generations=5), "target", math.nan), ValueError,
     "Stop.target: must be a finite number, got nan"),
    (lambda: changed(lambda: bv.Stop(generations=5), "time", BIG), ValueError,
     "Stop.time: must be within the range of a 64-bit float, got 1e+400"),
    (lambda: changed(lambda: bv.Real(bounds=[(0.0, 1.0)]), "bounds", [(1.0, 0.0)]), ValueError,
     "Real.bounds: gene 0's low bound is above its high bound: (1.0, 0.0)"),
    (lambda: changed(bv.Cmaes, "seed", True), TypeError,
     "Cmaes.seed: must be a whole number, got bool"),
    # In a record given as a dict, the keys lead to the value.
    (lambda: bv.Ga(select={"type": "tournament", "size": math.inf}), ValueError,
     "Ga.select.size: must be a finite number, got inf"),
    (lambda: bv.Ga(select={"type": "tournament", "size": 10 ** 400}), ValueError,
     "Ga.select.size: must be within the range of a 64-bit float, got 1.000000e+400"),
    (lambda: bv.Ga(select={"type": "tournament", "size": np.complex64(3)}), TypeError,
     "Ga.select.size: a setting cannot be complex64"),
    (lambda: bv.Moead(weights=np.array([[0.5, 0.5j]])), TypeError,
     "Moead.weights: must hold numbers, got an array of complex128"),
    (lambda: bv.Moead(weights=np.array([[0.5, 0.5]], dtype=np.longdouble) * BIG), ValueError,
     "Moead.weights: must be within the range of a 64-bit float, got 5e+399"),
    # A masked value has no number to write.
    (lambda: bv.Cmaes(initial_mean=np.ma.masked_array([0.1, 0.2], mask=[True, False])),
     TypeError, "Cmaes.initial_mean: a setting holds every value, got a masked array with "
                "values masked: fill them (.filled(...)) or leave them out"),
    (lambda: bv.Real(bounds=np.ma.masked_array([[-1.0, 1.0]] * 2, mask=[[1, 0], [0, 0]])),
     TypeError,
     "Real.bounds: a setting holds every value, got a masked array with values masked: fill "
     "them (.filled(...)) or leave them out"),
    (lambda: changed(lambda: gp.Full((1, 3)), "depths", (1, True)), TypeError,
     "Full.depths: must be a whole number, got True"),
])
def test_values_refused_when_written(make, error, text):
    with pytest.raises(error) as e:
        made = make()
        settings.to_json(made) if not isinstance(made, gp._Init) else made._description()
    assert str(e.value) == text


@pytest.mark.parametrize("size, shown", [(True, "boolean `true`"), (3.0, "floating point `3.0`"),
                                         ("3", 'string "3"')])
@pytest.mark.parametrize("route", ["run", "AskTell"])
def test_a_record_given_as_a_dict_is_refused_with_plain_words_beside(size, shown, route):
    # The package wrote the text the module read: its type names and the line and column
    # of that text say nothing to the caller.
    common = dict(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), stop=bv.Stop(generations=2),
                  algorithm=bv.Ga(seed=1, select={"type": "tournament", "size": size}))
    with pytest.raises(ValueError) as e:
        if route == "run":
            bv.run(**common, fitness=one_objective)
        else:
            bv.AskTell(**common).ask()
    # The reader's words stand; a note says them plainly.
    assert str(e.value).startswith(f"invalid setting `algorithm`: invalid type: {shown}, "
                                   "expected usize at line 1 column ")
    assert e.value.__notes__[-1] == (
        "of the settings text the package wrote from those given; in plain words: invalid "
        f"setting `algorithm`: invalid type: {shown}, expected a whole number 0 or more")


@pytest.mark.parametrize("made, written", [
    # NumPy numbers are written as the Python numbers they hold.
    (bv.Real(bounds=[(np.float32(-1.5), np.longdouble("2.5"))]),
     '{"type":"real","bounds":[[-1.5,2.5]]}'),
    (bv.Ga(population_size=np.int64(10), seed=np.uint64(2 ** 64 - 1)),
     '{"type":"ga","population_size":10,"seed":18446744073709551615}'),
    (bv.Lbfgsb(initial_genome=np.array([0.5, -2.0], dtype=np.longdouble),
               function_tolerance=np.float16(0.5)),
     '{"type":"lbfgsb","function_tolerance":0.5,"initial_genome":[0.5,-2.0]}'),
    (bv.Ga(select={"type": "tournament", "size": np.int32(4)}, parallel_breeding=np.True_),
     '{"type":"ga","population_size":100,"select":{"type":"tournament","size":4},'
     '"parallel_breeding":true}'),
    # Whole numbers as the module reads them, 2.0 included.
    (bv.Integer(bounds=[(0.0, 9.0), (np.int8(-3), 3)]),
     '{"type":"integer","bounds":[[0,9],[-3,3]]}'),
    # A matrix's rows are matrices; a masked array with nothing masked is its numbers.
    (bv.Integer(bounds=np.asmatrix([[0, 9], [-3, 3]])),
     '{"type":"integer","bounds":[[0,9],[-3,3]]}'),
    (bv.Real(bounds=np.ma.masked_array([[-1.5, 2.5]])), '{"type":"real","bounds":[[-1.5,2.5]]}'),
    # A population of 1 keeps no elite: the module's default would keep one.
    (bv.Ga(population_size=1),
     '{"type":"ga","population_size":1,"scheme":{"type":"generational","elitism":0}}'),
    (bv.Ga(population_size=1, scheme=bv.SteadyState(replacements=1)),
     '{"type":"ga","population_size":1,"scheme":{"type":"steady_state","replacements":1}}'),
])
def test_values_written_as_the_module_reads_them(made, written):
    assert made.to_json() == written


@pytest.mark.parametrize("genome, algorithm", [
    (bv.Integer(bounds=[(0.0, 9.0)] * 3), bv.Ga(population_size=1, seed=1)),
    (REAL, bv.Ga(population_size=1, seed=1)),
    (bv.Real(bounds=[(np.float32(-1), np.longdouble(1))] * 2), bv.Cmaes(seed=np.int64(1))),
])
def test_what_is_made_runs(genome, algorithm):
    r = bv.run(genome=genome, algorithm=algorithm, stop=bv.Stop(generations=3),
               fitness=one_objective)
    assert r.generations == 3


@pytest.mark.parametrize("switch, more", [
    ("batch", dict(fitness=lambda xs: [one_objective(x) for x in xs])),
    ("parallel", {}),
    ("combined_gradient", dict(algorithm=bv.Lbfgsb(initial_genome=[0.5] * 4),
                               fitness=lambda x: (one_objective(x), 2.0 * x))),
])
def test_a_switch_takes_numpys_truth_values(switch, more):
    common = dict(genome=REAL, algorithm=bv.Ga(seed=1), stop=bv.Stop(generations=3),
                  fitness=one_objective)
    common.update(more)
    a = bv.run(**common, **{switch: np.True_})
    b = bv.run(**common, **{switch: True})
    assert (a.best_genome.tobytes(), a.best_fitness, a.evaluations) == (
        b.best_genome.tobytes(), b.best_fitness, b.evaluations)


def test_help_gives_the_rule_the_run_keeps():
    # Each documented least size passes construction and the run; one less is refused.
    for cls, least, objectives in [(bv.Ga, 1, 1), (bv.De, 4, 1), (bv.Cmaes, 2, 1),
                                   (bv.Pso, 2, 1), (bv.OpenEs, 2, 1), (bv.Nsga2, 2, 2),
                                   (bv.Spea2, 2, 2), (bv.SmsEmoa, 2, 2)]:
        assert f"{least} to 2^24" in cls._doc["population_size"], cls.__name__
        fitness = two_objectives if objectives == 2 else one_objective
        r = bv.run(genome=REAL, algorithm=cls(population_size=least, seed=1),
                   objectives=["minimize"] * objectives, stop=bv.Stop(generations=2),
                   fitness=fitness)
        assert r.generations == 2, cls.__name__
        with pytest.raises(ValueError, match="population_size"):
            cls(population_size=least - 1)


# ---- objectives from the problem -------------------------------------------------------

def test_objectives_come_from_the_problem():
    zdt1 = bv.problems.multi.Zdt1(variables=6)
    r = bv.run(genome=bv.Real(bounds=zdt1.info()["bounds"]),
               algorithm=bv.Nsga2(population_size=10, seed=1), problem=zdt1,
               stop=bv.Stop(generations=3))
    assert r.front_objectives.shape[1] == 2 and len(r.front_genomes) == len(r.front_violations)
    one_max = bv.problems.binary.OneMax(bits=12)
    r = bv.run(genome=bv.Binary(length=12), algorithm=bv.Ga(seed=1), problem=one_max,
               stop=bv.Stop(target=12, generations=200))
    assert r.best_fitness == 12  # maximized, as the problem says
    with pytest.raises(ValueError) as e:
        bv.run(genome=bv.Real(bounds=zdt1.info()["bounds"]), algorithm=bv.Nsga2(),
               objectives="minimize", problem=zdt1, stop=bv.Stop(generations=3))
    assert str(e.value) == (
        "Nsga2 optimizes 2 to 6 objectives, but objectives= names 1: pass objectives="
        "[\"minimize\", \"minimize\"] (a sense per objective), or a multi-objective problem= "
        "without objectives=")


def test_problems_describe_themselves():
    problem = bv.problems.multi.Zdt1(variables=6)
    text = problem.to_json()
    assert problem.info()["bounds"] == bv.problem_info(text)["bounds"]
    assert np.array_equal(problem.optimal_front(20), bv.optimal_front(text, 20))
    genomes = np.full((2, 6), 0.5)
    assert np.array_equal(problem.evaluate(genomes), bv.evaluate(text, genomes))
    g06 = bv.problems.G06()
    assert np.array_equal(g06.constraints(np.array([14.1, 0.9])),
                          bv.constraints(g06.to_json(), np.array([14.1, 0.9])))
    assert bv.problems.binary.OneMax(bits=5).optimum()["value"] == bv.problem_optimum(
        '{"type":"one_max","bits":5}')["value"] == 5


# ---- messages that say what to fix -----------------------------------------------------

SMALL = dict(genome=REAL, algorithm=bv.Ga(population_size=8, seed=2), stop=bv.Stop(generations=3))
SMALL_TWO = dict(genome=REAL, algorithm=bv.Nsga2(population_size=8, seed=2),
                 objectives=["minimize", "minimize"], stop=bv.Stop(generations=3))


def rows_two(m):
    return np.stack([np.sum(m**2, axis=1), np.sum((m - 1) ** 2, axis=1)], axis=1)


def best(r):
    return (r.best_fitness, r.best_genome.tolist()) if "best_fitness" in r else (
        r.front_objectives.tolist(), r.front_genomes.tolist())


@pytest.mark.parametrize("settings, plain, forms", [
    (SMALL, lambda m: (np.sum(m**2, axis=1), None), [
        lambda m: np.sum(m**2, axis=1),                          # a bare array of scores
        lambda m: [float(v) for v in np.sum(m**2, axis=1)],      # a bare list
        lambda m: np.sum(m**2, axis=1, keepdims=True),           # a column, as pymoo's F
        lambda m: (np.sum(m**2, axis=1).tolist(), [0] * len(m)),
    ]),
    (SMALL_TWO, lambda m: (rows_two(m), None), [rows_two, lambda m: rows_two(m).tolist()]),
])
def test_a_batch_fitness_may_return_the_scores_alone(settings, plain, forms):
    reference = best(bv.run(**settings, fitness=plain, batch=True))
    for form in forms:
        assert best(bv.run(**settings, fitness=form, batch=True)) == reference


FORM = r"a batch fitness returns \(scores, violations or None\)"


@pytest.mark.parametrize("settings, answer, message", [
    # One number for the matrix, as a fitness of one genome gives: noted how a batch goes.
    (SMALL, lambda m: 1.0, FORM + r" or the scores alone, as lists or arrays, got float\n"
                                  r"a batch fitness is called with the generation's 8 genomes.*"
                                  r"runs without batch=True"),
    (SMALL, lambda m: {"scores": 1}, FORM + r" or the scores alone, .*got dict"),
    (SMALL, lambda m: (np.zeros(len(m)), None, None), FORM + ", got a tuple of 3"),
    (SMALL, lambda m: np.zeros(len(m) - 1),
     FORM + r": the scores must be 8 scores, one per genome, got an array of shape \(7,\)"),
    (SMALL, lambda m: np.zeros((len(m), 2)),
     FORM + r": the scores must be 8 scores, one per genome, got an array of shape \(8, 2\)"),
    (SMALL, lambda m: ["a"] * len(m),
     FORM + r": the scores must be 8 scores, one per genome \(NaN for an invalid genome\), "
            r"got a list of 8"),
    # Text that reading as floats would parse, as a one-genome answer of text is refused.
    (SMALL, lambda m: [str(v) for v in np.sum(m**2, axis=1)],
     FORM + r": the scores must be 8 scores, one per genome \(NaN for an invalid genome\), "
            r"got text \('[0-9.]+'\)"),
    (SMALL, lambda m: np.array(["2.5"] * len(m)),
     FORM + r": the scores must be 8 scores, one per genome \(NaN for an invalid genome\), "
            r"got text \('2.5'\)"),
    (SMALL, lambda m: [None] + [b"2.5"] * (len(m) - 1),
     FORM + r": the scores must be 8 scores, one per genome \(NaN for an invalid genome\), "
            r"got text \(b'2.5'\)"),
    (SMALL, lambda m: (np.zeros(len(m)), ["0.5"] * len(m)),
     FORM + r": the violations must be None or 8 values \(NaN for an invalid genome\), got "
            r"text \('0.5'\)"),
    (SMALL_TWO, lambda m: rows_two(m).astype(str),
     FORM + r": the scores must be a matrix of 8 rows of 2 objective values \(NaN for an "
            r"invalid genome\), got text \('[0-9.e+-]+'\)"),
    (SMALL, lambda m: (np.zeros(len(m)), np.zeros(3)),
     FORM + r": the violations must be None or 8 values, one per genome, got an array of "
            r"shape \(3,\)"),
    (SMALL_TWO, lambda m: np.zeros(len(m)),
     FORM + r": the scores must be a matrix of 8 rows of 2 objective values, got an array of "
            r"shape \(8,\)"),
    # What reading as floats would drop with a warning at most: a mask, an imaginary part.
    (SMALL, lambda m: np.ma.masked_array(np.zeros(len(m)), mask=np.arange(len(m)) == 3),
     FORM + r": the scores must be 8 scores, one per genome \(NaN for an invalid genome\), "
            r"got a masked array"),
    (SMALL, lambda m: [np.complex128(1.0 + 1j)] * len(m),
     FORM + r": the scores must be 8 scores, one per genome \(NaN for an invalid genome\), "
            r"got complex128 numbers with imaginary parts"),
    (SMALL, lambda m: (np.zeros(len(m)), np.full(len(m), 0.5 - 2j)),
     FORM + r": the violations must be None or 8 values \(NaN for an invalid genome\), got "
            r"complex128 numbers with imaginary parts"),
    (SMALL_TWO, lambda m: (rows_two(m) + 1j, None),
     FORM + r": the scores must be a matrix of 8 rows of 2 objective values \(NaN for an "
            r"invalid genome\), got complex128 numbers with imaginary parts"),
    # A row of constraint values per genome, as pymoo's vectorised G.
    (SMALL_TWO, lambda m: (rows_two(m), np.zeros((len(m), 1))),
     FORM + r": the violations must be None or 8 values, one per genome, got an array of "
            r"shape \(8, 1\): a row per genome is a genome's constraint values: give the "
            r"constraints as functions \(constraints=\[g, \.\.\.\]\)"),
    (SMALL, lambda m: (np.zeros(len(m)), np.zeros((len(m), 2))),
     FORM + r": the violations must be None or 8 values, one per genome, got an array of "
            r"shape \(8, 2\): a row per genome is a genome's constraint values: give the "
            r"constraints as functions \(constraints=\[g, \.\.\.\]\), or constraints=m, "
            r"the rows' length, to return the rows"),
])
def test_a_batch_answer_of_the_wrong_form_names_the_form(settings, answer, message):
    with pytest.raises(TypeError, match="^" + message + "$"):
        bv.run(**settings, fitness=answer, batch=True)


SCIPY_LAYOUT = ("the fitness gets a row per genome, a matrix of 8 rows of 4 genes, where scipy's "
                "vectorized=True hands it the transpose, genes by genomes: a fitness written "
                "for scipy's layout runs here as fitness=lambda m: f(m.T), which a batch with "
                "as many genomes as genes needs too, since its scores can't tell the layouts "
                "apart")


@pytest.mark.parametrize("settings, answer, note", [
    # scipy's vectorized fitness reduces over the genomes' axis: a score per gene.
    (SMALL, lambda m: np.sum(m**2, axis=0), SCIPY_LAYOUT),
    (dict(SMALL, constraints=1), lambda m: (np.sum(m**2, axis=0), m[:, 0]), SCIPY_LAYOUT),
    (SMALL_TWO, lambda m: rows_two(m).T,
     "the objective values are a row per genome, a column per objective (as pymoo's "
     "out[\"F\"]): return the transpose of these, or np.stack([f1, f2, ...], axis=1)"),
    (dict(SMALL, constraints=2), lambda m: (np.sum(m**2, axis=1), m[:, :2].T),
     "the constraint values are a row per genome, a column per constraint (as pymoo's "
     "out[\"G\"]): return the transpose of these"),
    # A Space's fitness gets dicts, no genes by genomes: nothing to note.
    (dict(SMALL, genome=bv.Space({f"p{i}": bv.Uniform(-1.0, 1.0) for i in range(4)})),
     lambda rows: np.zeros(4), None),
    (SMALL, lambda m: np.zeros(len(m) - 1), None),
])
def test_a_batch_answer_of_the_genomes_as_columns_notes_the_rows(settings, answer, note):
    with pytest.raises(TypeError) as e:
        bv.run(**settings, fitness=answer, batch=True)
    assert getattr(e.value, "__notes__", []) == ([] if note is None else [note])


def gradient_runs(answer):
    """A gradient method's runs given the gradient `answer` makes of a genome: by a
    callable of its own and with the value."""
    settings = dict(genome=REAL, stop=bv.Stop(generations=5))
    value = lambda x: float(np.sum(x * x))  # noqa: E731
    for algorithm in (bv.Lbfgsb(seed=2), bv.FirstOrder(seed=2), bv.Mma(seed=2)):
        yield lambda a=algorithm: bv.run(**settings, algorithm=a, fitness=value,
                                         gradient=lambda x: answer(2.0 * x))
        yield lambda a=algorithm: bv.run(**settings, algorithm=a, combined_gradient=True,
                                         fitness=lambda x: (value(x), answer(2.0 * x)))


@pytest.mark.parametrize("form", [
    list, tuple,
    # Numbers of other kinds, each read as the float64 it converts to.
    lambda g: [np.float32(v) for v in g],
    lambda g: [int(v * 2**55) | 1 for v in g],  # past 2^53: rounded as they convert
    lambda g: [np.longdouble(v) / 3 for v in g],
    lambda g: [np.int64(v * 2**55) | 1 for v in g],
    lambda g: (float(g[0]), *(np.float16(v) for v in g[1:])),
])
def test_a_gradient_may_be_a_list_a_tuple_or_an_array(form):
    reference = [best(r()) for r in gradient_runs(
        lambda g: np.asarray(form(g), dtype=np.float64))]
    assert [best(r()) for r in gradient_runs(form)] == reference


GRADIENT = "a gradient is a value per gene, as a list or a 1-D array, got "


@pytest.mark.parametrize("answer, shown", [
    (lambda g: g.reshape(1, -1), "an array of shape (1, 4)"),
    (lambda g: g.reshape(-1, 1), "an array of shape (4, 1)"),
    (lambda g: float(g[0]), "float"),
    (lambda g: None, "None"),
    (lambda g: "gradient", "str"),
    (lambda g: ["a"] * len(g), "a list of 4"),
    (lambda g: ["0.5"] * len(g), "text ('0.5')"),  # which reading as floats would parse
    (lambda g: [g.tolist(), [0.0]], "a list of 2"),
    (lambda g: g - 1j, "complex128 numbers with imaginary parts"),
    (lambda g: np.ma.masked_array(g, mask=np.arange(len(g)) == 0), "a masked array"),
])
def test_a_gradient_of_another_form_names_the_form(answer, shown):
    for r in gradient_runs(answer):
        with pytest.raises(TypeError) as e:
            r()
        assert str(e.value) == GRADIENT + shown


def masked_first(rows):
    mask = np.zeros(rows.shape, dtype=bool)
    mask.flat[0] = True
    return np.ma.masked_array(rows, mask=mask)


@pytest.mark.parametrize("answer, shown", [
    (lambda g: g + 1j, "complex128 numbers with imaginary parts"),
    (masked_first, "a masked array"),
])
def test_a_batch_s_gradients_are_refused_where_reading_them_would_drop_a_part(answer, shown):
    for algorithm in (bv.Lbfgsb(seed=2), bv.FirstOrder(seed=2)):
        with pytest.raises(TypeError) as e:
            bv.run(genome=REAL, algorithm=algorithm, stop=bv.Stop(generations=3), batch=True,
                   combined_gradient=True,
                   fitness=lambda m: (np.sum(m * m, axis=1), answer(2.0 * m)))
        assert str(e.value) == ("a fitness's values, gradients and constraint values are real "
                                "numbers (NaN for one unknown), got " + shown)


@pytest.mark.parametrize("answer, shown", [
    (lambda g: g.ravel(), "an array of shape (4,)"),
    (lambda g: g[np.newaxis], "an array of shape (1, 1, 4)"),
    (lambda g: float(g[0, 0]), "float"),
    (lambda g: None, "None"),
    (lambda g: g.ravel().tolist(), "an array of shape (4,)"),
])
def test_a_batch_s_gradients_that_are_not_a_matrix_name_the_rows(answer, shown):
    # The module's own words named only the type it wants, "'ndarray' object is not an
    # instance of 'ndarray'".
    value = lambda m: np.sum(m * m, axis=1)  # noqa: E731
    told = {"gradient": "with batch=True a gradient callable returns a gradient row per "
                        "genome it is given",
            "combined": "with batch=True and combined_gradient=True a batch fitness returns "
                        "(scores, gradients): a score and a gradient row per genome (1 of "
                        "each), as lists or arrays"}
    for algorithm in (bv.Lbfgsb(seed=2), bv.FirstOrder(seed=2), bv.Mma(seed=2)):
        for route, given in (("gradient", dict(fitness=value,
                                                gradient=lambda m: answer(2.0 * m))),
                             ("combined", dict(combined_gradient=True, fitness=lambda m: (
                                 value(m), answer(2.0 * m))))):
            with pytest.raises(TypeError) as e:
                bv.run(genome=REAL, algorithm=algorithm, stop=bv.Stop(generations=3),
                       batch=True, **given)
            assert str(e.value) == (f"{told[route]}: the gradients must be a matrix of 1 row "
                                    f"of 4 values, got {shown}")


def test_problem_and_fitness_are_not_both_taken():
    with pytest.raises(TypeError, match="^give either problem= or fitness=, not both"):
        bv.run(**SMALL, problem=bv.problems.Sphere(dimensions=4), fitness=one_objective)


@pytest.mark.parametrize("form", ["arguments", "Run", "de", "text"])
def test_a_fresh_run_needs_a_fitness_or_a_problem(form, tmp_path):
    # Said before the first evaluation, which would have called None.
    genome, stop = bv.Real(bounds=[(-1.0, 1.0)] * 3), bv.Stop(generations=2, evaluations=400)
    given = {"arguments": dict(genome=genome, algorithm=bv.Ga(seed=1), stop=stop),
             "Run": dict(config=bv.Run(genome=genome, algorithm=bv.Ga(seed=1), stop=stop)),
             "de": dict(genome=genome, algorithm=bv.De(seed=1), stop=stop),
             "text": dict(config=bv.Run(genome=genome, algorithm=bv.Ga(seed=1),
                                        stop=stop).to_json())}[form]
    with pytest.raises(TypeError, match="^run needs a fitness= or a problem= to score the "
                                        "genomes$"):
        bv.run(**given)
    # A run resumed past its stop evaluates nothing and still ends without one.
    path = tmp_path / "saved"
    done = bv.run(**given, fitness=one_objective, checkpoint=path, checkpoint_every=1)
    again = bv.run(**given, resume=path)
    assert again.best_fitness == done.best_fitness


@pytest.mark.parametrize("settings, fitness, batch, held", [
    (SMALL, lambda x: float("nan"), False, "best_fitness=None"),
    (SMALL, lambda x: None, False, "best_fitness=None"),
    (SMALL, lambda m: np.full(len(m), np.nan), True, "best_fitness=None"),
    (SMALL_TWO, lambda x: [float("nan")] * 2, False, "a front of NaN rows"),
])
def test_a_run_without_a_valid_evaluation_warns(settings, fitness, batch, held):
    with pytest.warns(RuntimeWarning) as told:
        r = bv.run(**settings, fitness=fitness, batch=batch)
    assert [str(w.message) for w in told] == [
        f"no evaluation was valid: all {r.evaluations} results were NaN or None, so the "
        f"result holds {held}; check the fitness (or problem) on a genome of the run"]
    assert r.evaluations > 20
    if "best_fitness" in r:
        assert r.best_fitness is None
    else:
        assert np.all(np.isnan(r.front_objectives))


def test_a_run_with_one_valid_evaluation_does_not_warn(recwarn):
    seen = []

    def first_only(x):
        seen.append(1)
        return 1.0 if len(seen) == 1 else None

    assert bv.run(**SMALL, fitness=first_only).best_fitness == 1.0
    assert not [w for w in recwarn if issubclass(w.category, RuntimeWarning)]


def test_a_key_the_result_lacks_names_those_it_has():
    r = bv.run(**SMALL_TWO, fitness=two_objectives)
    with pytest.raises(AttributeError) as e:
        r.best_fitness
    assert str(e.value) == ("this result has no `best_fitness`: its keys are "
                            + ", ".join(r.keys()))
    assert "front_objectives" in str(e.value)


RESULT_PEERS = [
    ("x", False, "scipy's x is best_genome"),
    ("fun", False, "scipy's fun is best_fitness"),
    ("nfev", False, "scipy's nfev is evaluations"),
    ("success", False, "scipy's success is read from stop_reason, \"converged\" or the Stop "
                       "field that ended the run; a gradient method's \"converged\" includes "
                       "a line search that found no lower point (where scipy says ABNORMAL, "
                       "success False), which running.converged in a control tells"),
    ("X", True, "pymoo's X is front_genomes"),
    ("F", True, "pymoo's F is front_objectives"),
    ("CV", True, "pymoo's CV is front_violations"),
    ("F", False, "pymoo's F is best_fitness"),
    ("fbest", False, "pycma's fbest is best_fitness"),
    ("status", False, "scipy's status is stop_reason, the Stop field that ended the run or "
                      "\"converged\""),
    ("champion_x", False, "pygmo's champion_x is best_genome"),
    ("champion_f", True, "pygmo's champion_f is front_objectives"),
    ("hof", False, "DEAP's hall of fame, the best found, is best_genome with best_fitness; "
                   "population holds the genomes the run ended with"),
    ("logbook", True, "DEAP's logbook is history=True, a row a generation"),
    ("max", False, "bayes_opt's max, its best target and params, is best_fitness with "
                   "best_genome"),
    ("loss", False, "nevergrad's recommendation.loss is best_fitness"),
    ("kwargs", False, "nevergrad's recommendation.kwargs, the values by name, is a bv.Space "
                      "run's best_params"),
    ("countevals", False, "pycma's countevals is evaluations"),
    ("best_pos", False, "pyswarms' best_pos is best_genome"),
    ("best_cost", False, "pyswarms' best_cost is best_fitness"),
    ("cost_history", False, "pyswarms' cost_history, the best cost an iteration, is "
                            "history=True's history.best_fitness"),
    ("pos_history", False, "pyswarms' pos_history, the swarm's positions an iteration, is "
                           "on_generation=, whose snapshot.genomes() holds them"),
    ("y", False, None),
]


@pytest.mark.parametrize("name, several, hint", RESULT_PEERS)
def test_a_peers_name_for_a_result_key_says_which_key_it_is(name, several, hint):
    r = bv.run(**SMALL_TWO, fitness=two_objectives) if several else \
        bv.run(**SMALL, fitness=one_objective)
    with pytest.raises(AttributeError) as e:
        getattr(r, name)
    listed = f"this result has no `{name}`: its keys are " + ", ".join(r.keys())
    assert str(e.value) == (listed if hint is None else f"{listed}; {hint}")


# scipy's result is a dict too, whose users write res["x"]: the KeyError stays the key's,
# with a note of where it is.
@pytest.mark.parametrize("name, several, hint", RESULT_PEERS)
def test_a_peers_name_read_as_a_key_is_noted_where_it_is(name, several, hint):
    r = bv.run(**SMALL_TWO, fitness=two_objectives) if several else \
        bv.run(**SMALL, fitness=one_objective)
    with pytest.raises(KeyError) as e:
        r[name]
    assert e.value.args == (name,)
    notes = getattr(e.value, "__notes__", [])
    assert notes == ([] if hint is None else [f"this result has no {name!r}: {hint}"])
    assert r.get(name, 7) == 7 and name not in r


@pytest.mark.parametrize("answer, warned", [(None, False), (False, True), (True, True),
                                            (0, True)])
@pytest.mark.parametrize("route", ["run", "ask_tell"])
def test_a_control_that_returns_a_value_is_told_once(answer, warned, route, recwarn):
    if route == "run":
        r = bv.run(**SMALL, fitness=one_objective, control=lambda *args: answer)
        ends = "only on_generation stops a run (by returning False)"
    else:
        loop = bv.AskTell(**SMALL, control=lambda *args: answer)
        while not loop.done:
            loop.tell([one_objective(genome) for genome in loop.ask()])
        r = loop.result()
        ends = ("an AskTell's run ends where your loop stops asking (close() ends it at "
                "once)")
    assert r.generations == 3  # never stops the run
    told = [w for w in recwarn if issubclass(w.category, UserWarning)]
    assert len(told) == warned
    if warned:
        assert str(told[0].message) == f"control returned {answer!r}, which is ignored: {ends}"


def test_cmaes_says_it_offers_no_setting():
    assert "no setting" in bv.RunningCmaes.__doc__
    assert bv.RunningCmaes.names() == []


# ---- progress --------------------------------------------------------------------------

def test_verbose_prints_a_line_per_report_and_keeps_on_generation(capsys):
    seen = []
    r = bv.run(genome=REAL, algorithm=bv.Ga(population_size=10, seed=1),
               stop=bv.Stop(generations=6), fitness=one_objective, verbose=2,
               on_generation=lambda g, *rest: seen.append(g) or g < 5)
    lines = capsys.readouterr().out.splitlines()
    assert r.generations == 5 and seen == [0, 1, 2, 3, 4, 5]
    assert [line.split()[:2] for line in lines] == [
        ["generation", "0"], ["generation", "2"], ["generation", "4"]]
    assert all("evaluations" in line and " best " in line and line.endswith(" s")
               for line in lines)
    bv.run(genome=REAL, algorithm=bv.Nsga2(population_size=10, seed=1),
           objectives=["minimize", "maximize"], stop=bv.Stop(generations=2),
           fitness=two_objectives, verbose=True)
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 3 and all(" front " in line and " ideal (" in line for line in lines)
    bv.run(genome=REAL, algorithm=bv.Ga(population_size=10, seed=1),
           stop=bv.Stop(generations=2), fitness=one_objective, verbose=False)
    assert capsys.readouterr().out == ""
    bv.run(genome=REAL, algorithm=bv.Ga(population_size=10, seed=1),
           stop=bv.Stop(generations=2), fitness=one_objective, verbose=0)
    assert capsys.readouterr().out == ""
    bv.run(genome=REAL, algorithm=bv.Ga(population_size=10, seed=1),
           stop=bv.Stop(generations=3), fitness=one_objective, verbose=np.int64(2))
    assert len(capsys.readouterr().out.splitlines()) == 2


class _Held:
    """A stream that sends what it holds only when flushed, as a notebook's kernel does
    (its sys.stdout and sys.stderr are no file descriptor)."""

    def __init__(self, name, sent):
        self.name, self.sent, self.held = name, sent, ""

    def write(self, text):
        self.held += text
        return len(text)

    def flush(self):
        if self.held:
            self.sent.append((self.name, self.held))
        self.held = ""


@pytest.mark.parametrize("objectives", [1, 2])
def test_verbose_lines_come_after_the_warnings_written_before_them(monkeypatch, objectives):
    sent = []
    monkeypatch.setattr(sys, "stdout", _Held("out", sent))
    monkeypatch.setattr(sys, "stderr", _Held("err", sent))

    def warns(x):
        if not sent:  # as a warning shows itself, or print(..., file=sys.stderr)
            sys.stderr.write("the first genome scored\n")
        return one_objective(x) if objectives == 1 else two_objectives(x)

    bv.run(genome=REAL, algorithm=(bv.Ga if objectives == 1 else bv.Nsga2)(
        population_size=10, seed=1), objectives=["minimize"] * objectives,
        stop=bv.Stop(generations=1), fitness=warns, verbose=True)
    assert [(name, "the first genome scored" in text or text.split()[:2])
            for name, text in sent] == [("err", True), ("out", ["generation", "0"]),
                                        ("out", ["generation", "1"])]

class _Kernel(_Held):
    """A stream that sends what it holds on a thread of its own every `flush_interval`
    seconds, as a notebook's kernel's does; each flush waits on that thread."""

    flush_interval = 0.2

    def __init__(self, name, sent):
        super().__init__(name, sent)
        self.flushes = 0

    @property
    def _flush_pending(self):
        return bool(self.held)

    def flush(self):
        self.flushes += 1
        super().flush()


def test_verbose_lines_in_a_kernel_flush_only_where_stderr_holds_something(monkeypatch):
    # A flush a line cost a millisecond in a notebook: a hundred times a fast run.
    sent = []
    out, err = _Kernel("out", sent), _Kernel("err", sent)
    monkeypatch.setattr(sys, "stdout", out)
    monkeypatch.setattr(sys, "stderr", err)
    scored = []

    def fitness(x):
        scored.append(1)
        if len(scored) == 12:  # in the second generation, after its line's print
            sys.stdout.write("twelfth\n")
            sys.stderr.write("a warning\n")
        return one_objective(x)

    bv.run(genome=REAL, algorithm=bv.Ga(population_size=10, seed=1),
           stop=bv.Stop(generations=3), fitness=fitness, verbose=True)
    assert (out.flushes, err.flushes) == (1, 1)
    # What stdout held before the warning, the warning, then the line.
    assert [(name, [line.split()[:2] for line in text.splitlines()]) for name, text in sent] == [
        ("out", [["generation", "0"], ["twelfth"]]), ("err", [["a", "warning"]])]
    assert [line.split()[:2] for line in out.held.splitlines()] == [
        ["generation", str(g)] for g in (1, 2, 3)]


@pytest.mark.parametrize("fitness, constraints, shown", [
    # Some members feasible: the ideal of those alone, as the history's ideal.
    (two_objectives, [lambda x: float(x[0])], " ideal ("),
    (two_objectives, [lambda x: 9.0 - float(x[0])], " none feasible, least violation "),
    (lambda x: (two_objectives(x), 0.5 + float(x[0] > 0)), 0,
     " none feasible, least violation 0.5 "),
    (lambda x: None, 0, " none valid "),
])
def test_verbose_shows_the_ideal_of_feasible_members_only(capsys, fitness, constraints, shown):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        r = bv.run(genome=REAL, algorithm=bv.Nsga2(population_size=10, seed=1),
                   objectives=["minimize", "maximize"], stop=bv.Stop(generations=2),
                   fitness=fitness, constraints=constraints, verbose=True, history=True)
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 3 and all(shown in line for line in lines)
    if shown == " ideal (":
        # The printed point is the history's, to the digits printed.
        last = lines[-1].split(" ideal (")[1].split(")")[0].split(", ")
        assert [float(v) for v in last] == [float(f"{v:.6g}") for v in r.history.ideal[-1]]


def _broken_sum(x):   # met where the genes sum to 25 or more: never in the first generations
    return 25.0 - float(np.sum(x))


@pytest.mark.parametrize("algorithm", [bv.Ga(population_size=10, seed=1), bv.Cmaes(seed=1),
                                       bv.NelderMead(seed=1)], ids=["ga", "cmaes", "nelder_mead"])
@pytest.mark.parametrize("form", ["functions", "own", "count", "none"])
def test_verbose_of_one_objective_says_what_the_best_breaks_the_constraints_by(
        capsys, algorithm, form):
    # The line of an infeasible best says so, with the history's violation; a feasible one
    # and a run without constraints print the line they always did.
    fitness, constraints = {
        "functions": (one_objective, [_broken_sum]),
        "own": (lambda x: (one_objective(x), max(0.0, _broken_sum(x))), 0),
        "count": (lambda x: (one_objective(x), [_broken_sum(x)]), 1),
        "none": (one_objective, 0),
    }[form]
    handed = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        r = bv.run(genome=REAL, algorithm=algorithm, stop=bv.Stop(generations=3),
                   fitness=fitness, constraints=constraints, verbose=True, history=True,
                   on_generation=lambda *args: handed.append(len(args)))
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 4 and set(handed) == {6}
    for line, best, violation in zip(lines, r.history.best_fitness, r.history.violation):
        shown = f"  best {best:.6g}  "
        if form != "none":
            shown += f"infeasible, violation {violation:.6g}  "
        assert shown in line


VERBOSE = "verbose is True, False or a number of generations (0 for none), got {}"


@pytest.mark.parametrize("arguments, error, text", [
    ({"verbose": -1}, ValueError, VERBOSE.format("-1")),
    ({"verbose": "yes"}, TypeError, VERBOSE.format("'yes'")),
    ({"verbose": "3"}, TypeError, VERBOSE.format("'3'")),
    ({"verbose": 2.5}, TypeError, VERBOSE.format("2.5")),
    ({"verbose": math.nan}, TypeError, VERBOSE.format("nan")),
    ({"verbose": b"1"}, TypeError, VERBOSE.format("b'1'")),
    ({"verbose": None}, TypeError, VERBOSE.format("None")),
    # Python would take True as 1.
    ({"constraints": True}, TypeError, "constraints is a whole number, not True"),
    ({"checkpoint": "unused.ckpt", "checkpoint_every": True}, TypeError,
     "checkpoint_every is a whole number, not True"),
])
def test_run_arguments_refused(arguments, error, text, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error) as e:
        bv.run(genome=REAL, algorithm=bv.Ga(population_size=4), stop=bv.Stop(generations=2),
               fitness=one_objective, **arguments)
    assert str(e.value) == text
    assert list(tmp_path.iterdir()) == []


# ---- typed handles ---------------------------------------------------------------------

def run_with(algorithm, check, genome=REAL, **options):
    checked = []

    def control(running, generation, *rest):
        if not checked:
            checked.append(check(running))

    options.setdefault("fitness", one_objective)
    bv.run(genome=genome, algorithm=algorithm, stop=bv.Stop(generations=3), control=control,
           **options)
    assert checked and all(checked), checked


def de_check(r):
    assert type(r) is bv.RunningDe
    assert r.strategy == bv.CurrentToPBestRandomP(max_p=0.5, archive=1.0)
    assert r.control == bv.Shade(memory=6)
    r.strategy = "best1"
    r.control = bv.Dither(min_f=0.4, max_f=0.8, cr=0.9)
    return r.strategy == "best1" and r.control == bv.Dither(min_f=0.4, max_f=0.8, cr=0.9)


def islands_check(r):
    assert type(r) is bv.RunningIslands and len(r) == 3
    r[1].mutation_rate = 0.25
    for index, error, text in [("1", TypeError, "an island's index is a whole number, got str"),
                               (1.0, TypeError,
                                "an island's index is a whole number, got float"),
                               (3, IndexError, "no island 3 of the 3")]:
        with pytest.raises(error) as e:
            r[index]
        assert str(e.value) == text
    assert r[np.int64(2)].mutation_rate == 0.9
    # The model re-scores every island: an island's handle doesn't pretend to do it alone.
    with pytest.raises(ValueError) as e:
        r[2].reevaluate()
    assert str(e.value) == ("an island model re-evaluates all its islands at once: call "
                            "reevaluate() on the model's handle, not on island 2's")
    # The package's mutation rate on real genes (0.9) on the islands not set.
    return (r[1].mutation_rate, r[0].mutation_rate, r.get("1/mutation_rate")) == (
        0.25, 0.9, 0.25) and type(r.island(2)) is bv.RunningGa


def refused_set(r, name, value, text):
    with pytest.raises(ValueError) as e:
        r.set(name, value)
    assert str(e.value) == text
    return True


def mma_check(r):
    return (type(r) is bv.RunningMma and r.iterations >= 0 and r.multipliers in ([], [0.0])
            and r.converged in (None, "kkt", "step"))


def neat_check(r):
    species = r.species
    return (type(r) is bv.RunningNeat and r.seed == 42 and r.innovations > 0
            and sum(len(s["members"]) for s in species) == 20)


def wide(x):
    return float(np.sum(x)), np.ones(len(x)), np.array([-1.0]), np.zeros((1, len(x)))


@pytest.mark.parametrize("algorithm, check, options", [
    (bv.De(population_size=8, seed=1), de_check, {}),
    (bv.Islands(islands=[bv.Ga(population_size=6, seed=s) for s in (1, 2, 3)]), islands_check,
     {}),
    (bv.Islands(islands=[bv.De(population_size=6, seed=s) for s in (1, 2)]),
     lambda r: type(r[0]) is bv.RunningDe and r[1].control == bv.Shade(memory=6), {}),
    (bv.Es(parents=2, offspring=6, seed=1),
     lambda r: type(r) is bv.RunningEs and r.names() == [], {}),
    (bv.Cmaes(seed=1), lambda r: type(r) is bv.RunningCmaes, {}),
    # A value JSON can't hold is named by the setting it was meant for.
    (bv.Ga(population_size=6, seed=1),
     lambda r: refused_set(r, "mutation_rate", math.nan,
                           "mutation_rate: must be a finite number, got nan")
     and refused_set(r, "crossover_rate", np.longdouble("1e400"),
                     "crossover_rate: must be within the range of a 64-bit float, got 1e+400"),
     {}),
    (bv.Mma(seed=1), mma_check, {"fitness": wide, "combined_gradient": True, "constraints": 1}),
    (bv.Continuation(algorithm=bv.Lbfgsb(seed=1), stages=2, generations=2),
     lambda r: type(r) is bv.RunningContinuationLbfgsb and r.stage in (0, 1)
     and r.memory == 10, {"on_stage": lambda *a: None}),
    (bv.Continuation(algorithm=bv.Mma(seed=1), stages=2, generations=2),
     lambda r: type(r) is bv.RunningContinuationMma and r.stage in (0, 1),
     {"on_stage": lambda *a: None, "fitness": wide, "combined_gradient": True,
      "constraints": 1}),
    (bv.Bo(initial_points=3, raw_samples=20, acquisition_starts=2, seed=1),
     lambda r: type(r) is bv.RunningBo and r.batch == 1 and r.get("acquisition")["type"]
     == "log_expected_improvement", {}),
    (bv.Neat(population_size=20, seed=42), neat_check,
     {"genome": bv.NetworkGenome(inputs=2, outputs=1), "fitness": lambda n: 1.0}),
])
def test_a_typed_handle_per_algorithm(algorithm, check, options):
    run_with(algorithm, check, **options)


def test_a_name_the_algorithm_lacks_lists_those_it_has():
    def check(r):
        with pytest.raises(AttributeError) as e:
            r.f
        assert str(e.value) == "no setting `f`: RunningDe has `strategy`, `control`"
        with pytest.raises(AttributeError, match="no setting `f`: RunningDe has"):
            r.f = 0.5
        with pytest.raises(ValueError) as e:
            r.get("f")
        assert str(e.value) == ("the algorithm has no setting `f` to control: RunningDe has "
                                "`strategy`, `control`")
        return True

    run_with(bv.De(population_size=8, seed=1), check)

    def islands(r):
        # A name without its island's index, read as a property or through get and set.
        listed = "RunningIslands has `0/strategy`, `0/control`, `1/strategy`, `1/control`"
        with pytest.raises(AttributeError) as e:
            r.control
        assert str(e.value) == f"no setting `control`: {listed}"
        for name in ("control", "0"):
            for call in (lambda: r.get(name), lambda: r.set(name, bv.Shade(memory=3))):
                with pytest.raises(ValueError) as e:
                    call()
                assert str(e.value) == f"the algorithm has no setting `{name}` to control: {listed}"
        with pytest.raises(ValueError, match="no island 2 of the 2"):
            r.get("2/control")
        return True

    run_with(bv.Islands(islands=[bv.De(population_size=6, seed=s) for s in (1, 2)]), islands)

    def read_only(r):
        with pytest.raises(AttributeError, match="pairs can be read but not set"):
            r.pairs = 3
        with pytest.raises(AttributeError, match="no setting `sigma`: RunningCmaes has no setting"):
            bv.RunningCmaes(r._running).sigma
        return True

    run_with(bv.Lbfgsb(seed=1), read_only)


# ---- genetic programming ---------------------------------------------------------------

def test_gp_takes_objects_where_the_module_takes_json():
    constants = gp.Constants.uniform(-1, 1)
    by_object = gp.regression_primitives(["add", "mul"], ["x"], constants)
    assert by_object == _brenvald.regression_primitives(["add", "mul"], ["x"], constants._json())
    assert gp.regression_primitives(["add"], ["x"], {"type": "integers", "low": 0, "high": 3}) \
        == _brenvald.regression_primitives(["add"], ["x"],
                                           '{"type":"integers","low":0,"high":3}')
    assert gp.user_primitives(["f"], [("add", [0, 0], 0), ("x", [], 0)],
                              [(0, gp.Constants.choice([1, 2]))], 0).constants is not None
    koza = gp.RegressionProblem("Koza-1")
    genome = gp.Gp(koza, max_depth=5, max_size=30, init=gp.Grow((1, 3)))
    assert genome.primitives == koza.primitives()
    assert gp.Gp(koza.regression(), 5, 30, gp.Grow((1, 3)))._json() == genome._json()
    text = genome._json()
    genome.check()
    assert genome.random_genome(7) == _brenvald.gp_random_genome(text, 7)
    assert genome.ramped_half_and_half(4, 2) == _brenvald.gp_ramped_half_and_half(text, 4, 2)
    tree = genome.parse("add(x, x)")
    genome.validate(tree)
    with pytest.raises(TypeError, match="primitives is a PrimitiveSet"):
        gp.Gp("add", 5, 30, gp.Grow((1, 3)))


@pytest.mark.parametrize("genome, population, stalls", [
    (bv.Integer(bounds=[(2, 2)] * 3), 1, True),
    (bv.Integer(bounds=[(2, 2)] * 3), 7, True),
    (bv.Real(bounds=[(0.5, 0.5)] * 2), 3, True),
    (bv.Binary(length=1), 2, False),
    (bv.Binary(length=3), 5, False),
    (bv.Integer(bounds=[(0, 1)] * 2), 7, False),
])
def test_ga_with_few_genomes_to_breed_ends_and_counts_true(genome, population, stalls):
    # With duplicates bred again and as many children as members, a genome of few
    # values can leave nothing new to evaluate: the run must still end, and say so.
    seen = []

    def fitness(x):
        seen.append(float(np.sum(np.asarray(x, dtype=float) ** 2)))
        return seen[-1]
    r = bv.run(genome=genome, algorithm=bv.Ga(seed=1, population_size=population),
               stop=bv.Stop(evaluations=60), fitness=fitness)
    assert r.evaluations == len(seen)
    assert r.best_fitness == min(seen)
    if stalls:
        assert (r.stop_reason, r.evaluations) == ("stalled", population)
    else:
        assert r.stop_reason == "evaluations" and 60 <= r.evaluations < 60 + population
