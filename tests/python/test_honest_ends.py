"""What a run reports matches what happened: evaluations count every fitness call, a
budget holds, and a gradient that isn't finite is refused rather than read as converged."""
import contextlib
import dataclasses
import warnings

import numpy as np
import pytest

import brenvald as bv

import support
from support import Counted, warned_before_start


def sphere(x):
    return float(np.sum((x - 0.5) ** 2))


def rosenbrock(x):
    return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))


FIVE = bv.Real(bounds=[(-5.0, 5.0)] * 5)
# One fixed gene: no difference point for it.
FIXED = bv.Real(bounds=[(-5.0, 5.0)] * 4 + [(1.0, 1.0)])


# --- Mma by differences counts every call ------------------------------------------------

@pytest.mark.parametrize("genome, budget, each", [
    (FIVE, 20, 6), (FIVE, 53, 6), (FIXED, 20, 5), (FIXED, 100, 5)])
def test_mma_by_differences_counts_each_fitness_call(genome, budget, each):
    f = Counted(rosenbrock)
    r = bv.run(genome=genome, algorithm=bv.Mma(seed=1), stop=bv.Stop(evaluations=budget),
               fitness=f, history=True)
    assert r.evaluations == f.calls
    # Whole evaluations of the point and its difference points, as Lbfgsb's differences.
    assert r.stop_reason == "evaluations" and budget <= f.calls < budget + each
    assert f.calls % each == 0
    assert list(r.history.evaluations) == [each * (g + 1) for g in r.history.generation]
    g = Counted(rosenbrock)
    lbfgsb = bv.run(genome=genome, algorithm=bv.Lbfgsb(seed=1),
                    stop=bv.Stop(evaluations=budget), fitness=g)
    assert lbfgsb.evaluations == g.calls and g.calls < budget + each


def test_constraint_calls_are_not_fitness_calls():
    f, g = Counted(sphere), Counted(lambda x: float(x[0] + x[1] - 0.5))
    r = bv.run(genome=FIVE, algorithm=bv.Mma(seed=1), stop=bv.Stop(evaluations=30),
               fitness=f, constraints=[g])
    # The constraint is called once before the run to count its values, at each point,
    # and once more for the result's values.
    assert r.evaluations == f.calls == 30 and g.calls == 32
    # With the gradient given, only the constraints are differenced: one call a point.
    f = Counted(sphere)
    r = bv.run(genome=FIVE, algorithm=bv.Mma(seed=1), stop=bv.Stop(evaluations=7),
               fitness=f, gradient=lambda x: 2.0 * (x - 0.5), constraints=[g])
    assert r.evaluations == f.calls == 7


def test_a_continuation_of_mma_stages_counts_calls_too():
    f = Counted(sphere)
    seen = []
    r = bv.run(genome=FIVE, algorithm=bv.Continuation(algorithm=bv.Mma(seed=1), stages=2,
                                                      generations=3),
               stop=bv.Stop(generations=100), fitness=f, on_stage=lambda i: None,
               on_stage_finished=lambda stage, x: seen.append(stage["evaluations"]))
    assert r.evaluations == f.calls == sum(s["evaluations"] for s in r.stages) == sum(seen)


def test_mma_by_differences_resumed_is_the_unbroken_run(tmp_path):
    path = tmp_path / "mma.ckpt"
    settings = dict(genome=FIVE, algorithm=bv.Mma(seed=3), fitness=rosenbrock)
    unbroken = bv.run(stop=bv.Stop(evaluations=60), **settings)
    bv.run(stop=bv.Stop(evaluations=30), checkpoint=path, checkpoint_every=1, **settings)
    resumed = bv.run(stop=bv.Stop(evaluations=60), resume=path, **settings)
    for key in ("best_fitness", "generations", "evaluations", "stop_reason"):
        assert resumed[key] == unbroken[key], key
    assert resumed.best_genome.tobytes() == unbroken.best_genome.tobytes()


def test_a_non_finite_score_at_a_difference_point_is_refused():
    def f(x):
        # Finite at the start; NaN just above gene 2's value there.
        return float("nan") if x[2] > 0.25 else sphere(x)

    with pytest.raises(ValueError) as e:
        bv.run(genome=FIVE, algorithm=bv.Mma(initial_genome=[0.0, 0.0, 0.25, 0.0, 0.0]),
               stop=bv.Stop(generations=20), fitness=f)
    text = str(e.value)
    assert text.startswith("the fitness is nan at the forward-difference point of gene 2 (the "
                           "point array([0.  , 0.  , 0.25, 0.  , 0.  ]) with gene 2 moved by "
                           "1.4901161193847656e-08, where the fitness is 1.0625): Mma takes "
                           "the gradient by forward differences and needs a finite score "
                           "there")
    assert "converged" not in text


# --- a non-finite gradient at the start ------------------------------------------------------

def gradient_with(bad):
    def gradient(x):
        g = 2.0 * (x - 0.5)
        g[3] = bad
        return g
    return gradient


@pytest.mark.parametrize("algorithm, name", [(bv.Lbfgsb(seed=1), "L-BFGS-B"),
                                             (bv.FirstOrder(seed=1), "first-order descent")])
@pytest.mark.parametrize("bad, shown", [(np.nan, "NaN"), (np.inf, "inf"), (-np.inf, "-inf")])
@pytest.mark.parametrize("combined", [False, True])
def test_a_non_finite_gradient_at_the_start_is_refused(algorithm, name, bad, shown, combined):
    gradient = gradient_with(bad)
    how = (dict(fitness=lambda x: (sphere(x), gradient(x)), combined_gradient=True) if combined
           else dict(fitness=sphere, gradient=gradient))
    with pytest.raises(ValueError) as e:
        bv.run(genome=FIVE, algorithm=algorithm, stop=bv.Stop(generations=50), **how)
    assert str(e.value) == (f"invalid setting `initial_genome`: the gradient at the initial "
                            f"point is {shown} in gene 3: {name} needs a valid score and finite "
                            f"derivatives there")


def test_ask_tell_raises_a_non_finite_first_gradient():
    at = bv.AskTell(genome=FIVE, algorithm=bv.Lbfgsb(gradients="supplied", seed=1),
                    stop=bv.Stop(generations=5))
    x = at.ask()
    with pytest.raises(ValueError) as e:
        at.tell([sphere(x[0])], [gradient_with(np.nan)(x[0])])
    assert "the gradient at the initial point is NaN in gene 3" in str(e.value)
    assert at.done and at.stop_reason is None


@pytest.mark.parametrize("algorithm", [bv.Lbfgsb(seed=1), bv.FirstOrder(seed=1)])
def test_an_invalid_start_by_differences_still_ends_with_no_valid_point(algorithm):
    with pytest.warns(RuntimeWarning, match="no evaluation was valid"):
        r = bv.run(genome=FIVE, algorithm=algorithm, stop=bv.Stop(generations=5),
                   fitness=lambda x: None)
    assert r.best_fitness is None


# --- AskTell does what bv.run does with the same settings ---------------------------------

@pytest.mark.parametrize("algorithm", [bv.Lbfgsb(seed=2), bv.Mma(seed=2),
                                       bv.FirstOrder(seed=2)])
def test_ask_tell_at_the_defaults_takes_differences_as_run_does(algorithm):
    stop = bv.Stop(evaluations=40)
    at = bv.AskTell(genome=FIVE, algorithm=algorithm, stop=stop)
    asked = at.ask()
    # The point and a difference point per gene, in one ask.
    assert asked.shape == (6, 5)
    with pytest.raises(TypeError) as e:
        at.tell([sphere(x) for x in asked], np.zeros((6, 5)))
    assert str(e.value) == ("tell: this run takes its gradients by finite differences: "
                            "tell(values) alone, or make the AskTell with combined_gradient=True "
                            "to tell them")
    at.tell([sphere(x) for x in asked])
    while not at.done:
        at.tell([sphere(x) for x in at.ask()])
    r, unbroken = at.result(), bv.run(genome=FIVE, algorithm=algorithm, stop=stop,
                                      fitness=sphere)
    for key in ("best_fitness", "generations", "evaluations", "stop_reason"):
        assert r[key] == unbroken[key], key
    assert r.best_genome.tobytes() == unbroken.best_genome.tobytes()


def test_a_batch_fitness_of_mma_scores_the_difference_points_at_once():
    shapes = []

    def batch(rows):
        shapes.append(rows.shape)
        return [sphere(x) for x in rows]

    r = bv.run(genome=FIVE, algorithm=bv.Mma(seed=2), stop=bv.Stop(generations=4),
               fitness=batch, batch=True)
    one = bv.run(genome=FIVE, algorithm=bv.Mma(seed=2), stop=bv.Stop(generations=4),
                 fitness=sphere)
    assert set(shapes) == {(6, 5)} and r.evaluations == one.evaluations == 6 * len(shapes)
    assert r.best_genome.tobytes() == one.best_genome.tobytes()


# --- De under its package defaults spends the budget exactly -------------------------------

@pytest.mark.parametrize("polish", [0, None], ids=["alone", "polished"])
@pytest.mark.parametrize("genes, budget", [(5, 50), (5, 250), (5, 2500), (3, 41), (12, 700)])
def test_de_spends_its_budget_exactly(genes, budget, polish):
    # Alone it spends the budget; the polish that follows by default stops within it,
    # early where it converges.
    f = Counted(sphere)
    r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * genes), algorithm=bv.De(seed=1,
               polish=polish), stop=bv.Stop(evaluations=budget), fitness=f, history=True)
    assert f.calls == r.evaluations == r.history.evaluations[-1]
    if polish == 0 or "polish" not in r:
        assert r.evaluations == budget and r.stop_reason == "evaluations"
    else:
        assert r.evaluations <= budget and r.stop_reason in ("evaluations", "converged")
        assert r.evaluations == budget or r.stop_reason == "converged"


def test_de_writes_the_budget_only_where_it_sizes_the_population():
    with_budget = bv.Run(genome=FIVE, algorithm=bv.De(seed=1), stop=bv.Stop(evaluations=300))
    assert with_budget.to_dict()["algorithm"]["evaluation_budget"] == 300
    for algorithm, stop in [(bv.De(seed=1), bv.Stop(generations=5)),
                            (bv.De(seed=1, population_size=8), bv.Stop(evaluations=300)),
                            (bv.De(seed=1, l_shade=300), bv.Stop(evaluations=300))]:
        record = bv.Run(genome=FIVE, algorithm=algorithm, stop=stop).to_dict()["algorithm"]
        assert "evaluation_budget" not in record
    # Given, it holds for any De: 8 genomes a generation, 30 evaluations.
    f = Counted(sphere)
    r = bv.run(genome=FIVE, algorithm=bv.De(seed=1, population_size=8, evaluation_budget=30),
               stop=bv.Stop(evaluations=30), fitness=f)
    assert f.calls == r.evaluations == 30


@pytest.mark.parametrize("algorithm, stop, calls", [
    (bv.De(seed=1, population_size=10, evaluation_budget=37), bv.Stop(generations=6), 67),
    (bv.De(seed=1, population_size=10, evaluation_budget=37), bv.Stop(evaluations=100), 99),
    (bv.Bo(seed=1, raw_samples=50, evaluation_budget=5), bv.Stop(generations=6), 11),
], ids=["De generations", "De evaluations", "Bo generations"])
def test_an_evaluation_budget_given_cuts_one_generation_and_ends_no_run(algorithm, stop, calls):
    # Its help said "the most evaluations the run makes": a run under another stop made
    # 67 of 37. What it does: the generation (or batch) that would pass it is cut to fit,
    # and the stop ends the run.
    f = Counted(sphere)
    r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 3), algorithm=algorithm, stop=stop,
               fitness=f)
    assert f.calls == r.evaluations == calls > algorithm.evaluation_budget
    said = type(algorithm)._doc["evaluation_budget"]
    assert "most evaluations" not in said and "it ends no run, the stop does" in said


@pytest.mark.parametrize("restarts", [
    bv.OnStagnation(tolerance=1e-3, patience=1), bv.OnStagnation(tolerance=1e-3, patience=3),
    bv.OnStagnation(tolerance=0.0, patience=2)])
@pytest.mark.parametrize("seed", [1, 2, 4, 7])
def test_de_restarts_keep_within_the_budget(restarts, seed):
    # A restart evaluates its new members whole: one that would pass the budget doesn't happen.
    budget = 1000 + 37 * seed
    f = Counted(lambda x: float(np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x)) + 40.0))
    r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 4), fitness=f,
               algorithm=bv.De(seed=seed, population_size=20, restarts=restarts,
                               evaluation_budget=budget, polish=0),
               stop=bv.Stop(evaluations=budget))
    assert f.calls == r.evaluations == budget


@pytest.mark.parametrize("genome, algorithm", [
    (FIVE, bv.De(seed=1, polish=0)),
    (bv.Integer(bounds=[(-5, 5)] * 5), bv.De(seed=2)),
    (FIVE, bv.De(seed=3, population_size=20, evaluation_budget=1500, polish=0))],
    ids=["default", "integer", "population given"])
@pytest.mark.parametrize("budget", [1500, 1501, 1503])
def test_de_re_evaluations_keep_within_the_budget(genome, algorithm, budget):
    # A control re-scoring the population once less than a generation is left: a
    # re-evaluation that would pass the budget doesn't happen, as a restart doesn't.
    f = Counted(sphere)
    spent = [0]

    def again(running, generation, evaluations, *rest):
        if 0 < budget - evaluations < evaluations - spent[0]:
            running.reevaluate()
        spent[0] = evaluations

    if algorithm.evaluation_budget is not None:
        algorithm = dataclasses.replace(algorithm, evaluation_budget=budget)
    r = bv.run(genome=genome, algorithm=algorithm, stop=bv.Stop(evaluations=budget), fitness=f,
               control=again)
    assert f.calls == r.evaluations == budget


def test_de_resumed_across_its_cut_generation_is_the_unbroken_run(tmp_path):
    settings = dict(genome=FIVE, algorithm=bv.De(seed=4, polish=0), fitness=sphere)
    stop = bv.Stop(evaluations=250)
    unbroken = bv.run(stop=stop, history=True, **settings)
    path = tmp_path / "de.ckpt"
    bv.run(stop=stop, checkpoint=path, checkpoint_every=3, on_generation=lambda g, *a: g < 7,
           **settings)
    resumed = bv.run(stop=stop, resume=path, history=True, **settings)
    for key in ("best_fitness", "generations", "evaluations", "stop_reason"):
        assert resumed[key] == unbroken[key], key
    assert resumed.best_genome.tobytes() == unbroken.best_genome.tobytes()
    assert resumed.evaluations == 250
    # Saved at the budget and resumed under a larger one: whole generations from there.
    end = tmp_path / "end.ckpt"
    bv.run(stop=stop, checkpoint=end, checkpoint_every=1000, **settings)
    longer = bv.run(stop=bv.Stop(evaluations=300), resume=end, history=True, **settings)
    steps = np.diff(longer.history.evaluations)
    assert longer.evaluations >= 300 and len(set(steps)) == 1


# --- a gradient given to a method that never reads it says so ---------------------------

def sphere_and_slope(x):
    return sphere(x), 2.0 * (x - 0.5)


@pytest.mark.parametrize("algorithm, given, said", [
    (bv.Ga(seed=1), {"gradient": lambda x: 2.0 * x}, "Ga takes no gradients: gradient= is "
     "never called"),
    (bv.NelderMead(seed=1), {"combined_gradient": True}, "NelderMead takes no gradients: "
     "the gradient the fitness returns beside its value is dropped"),
    (bv.Lbfgsb(seed=1, gradients="central"), {"gradient": lambda x: 2.0 * x},
     "Lbfgsb(gradients='central') takes its gradients by differences"),
    (bv.Lbfgsb(seed=1), {"gradient": lambda x: 2.0 * (x - 0.5)}, None),
    (bv.Mma(seed=1), {"combined_gradient": True}, None),
    (bv.Ga(seed=1), {}, None),
    # A run refused for its gradient says only why it is refused.
    (bv.Ga(seed=1), {"gradient": lambda x: 2.0 * x, "constraints": [lambda x: x[0]]},
     TypeError)])
def test_a_gradient_no_step_reads_is_named(algorithm, given, said):
    fitness = sphere_and_slope if given.get("combined_gradient") else sphere
    refused = said if isinstance(said, type) else None
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(refused) if refused else contextlib.nullcontext():
            bv.run(genome=FIVE, algorithm=algorithm, stop=bv.Stop(generations=3),
                   fitness=fitness, **given)
    said = None if refused else said
    texts = [str(w.message) for w in caught if "gradient" in str(w.message)]
    assert texts == ([] if said is None else [texts[0]])
    assert said is None or texts[0].startswith(said)

# --- Bo never passes its budget -------------------------------------------------------------

@pytest.mark.parametrize("settings, budget", [
    ({"batch": 3}, 20), ({"batch": 4, "initial_points": 5}, 11), ({}, 7),
    ({"initial_points": 10}, 7)])
def test_bo_never_passes_its_budget(settings, budget):
    f = Counted(sphere)
    r = bv.run(genome=bv.Real(bounds=[(-2.0, 2.0)] * 2),
               algorithm=bv.Bo(seed=1, raw_samples=50, **settings),
               stop=bv.Stop(evaluations=budget), fitness=f)
    assert f.calls == r.evaluations == budget and r.stop_reason == "evaluations"


def test_bo_resumed_across_its_cut_batch_is_the_unbroken_run(tmp_path):
    settings = dict(genome=bv.Real(bounds=[(-2.0, 2.0)] * 2),
                    algorithm=bv.Bo(seed=2, raw_samples=50, batch=3), fitness=sphere)
    stop = bv.Stop(evaluations=14)
    unbroken = bv.run(stop=stop, **settings)
    path = tmp_path / "bo.ckpt"
    # Ended after its first batch: the settings (and budget) those of the same stop.
    bv.run(stop=stop, checkpoint=path, checkpoint_every=1, on_generation=lambda g, *a: g < 1,
           **settings)
    resumed = bv.run(stop=stop, resume=path, **settings)
    assert resumed.evaluations == unbroken.evaluations == 14
    assert resumed.best_genome.tobytes() == unbroken.best_genome.tobytes()
    assert resumed.best_fitness == unbroken.best_fitness


@pytest.mark.parametrize("algorithm, stop, points", [
    (bv.Bo(seed=1), bv.Stop(evaluations=600, time=0.01), "600"),
    (bv.Bo(seed=1, batch=2), bv.Stop(generations=1000, time=0.01), "2,006"),
    (bv.Bo(seed=1), bv.Stop(evaluations=500, time=0.01), None),
    (bv.Bo(seed=1), bv.Stop(evaluations=10_000, generations=600, time=0.01), "606"),
    (bv.Bo(seed=1), bv.Stop(evaluations=10_000, generations=5, time=0.01), None),
    (bv.Bo(seed=1), bv.Stop(time=0.01), None),
    (bv.Ga(seed=1), bv.Stop(evaluations=5000, time=0.01), None)])
@pytest.mark.parametrize("route", ["run", "ask_tell"])
def test_a_long_bo_run_says_so_before_it_waits(algorithm, stop, points, route):
    genome = bv.Real(bounds=[(-2.0, 2.0)] * 2)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if route == "run":
            bv.run(genome=genome, algorithm=algorithm, stop=stop, fitness=sphere)
        else:
            bv.AskTell(genome=genome, algorithm=algorithm, stop=stop)
    said = [str(w.message) for w in caught if "refits its model" in str(w.message)]
    assert said == ([] if points is None else [said[0]])
    if points is not None:
        assert f"lets it reach {points}:" in said[0]
        assert caught[0].filename == __file__


@pytest.mark.parametrize("genome, algorithm, size", [
    (bv.Real(bounds=[(0, 1)] * 2), bv.Ga(population_size=50_000), "50,000"),
    (bv.Real(bounds=[(0, 1)] * 2), bv.Ga(population_size=49_999), None),
    (bv.Real(bounds=[(0, 1)] * 2), bv.Ga(population_size=50_000, shuffled_tournaments=False),
     None),
    (bv.Real(bounds=[(0, 1)] * 2), bv.Ga(population_size=50_000, eliminate_duplicates=False),
     None),
    (bv.Binary(length=4), bv.Ga(population_size=50_000), None),
    (bv.Binary(length=4), bv.Ga(population_size=50_000, shuffled_tournaments=True), "50,000"),
    (bv.Real(bounds=[(0, 1)] * 2),
     bv.Islands(islands=[bv.Ga(population_size=10), bv.Ga(population_size=60_000)]), "60,000"),
    (bv.Real(bounds=[(0, 1)] * 2), bv.De(population_size=100_000), None)])
@pytest.mark.parametrize("route", ["run", "ask_tell"])
def test_a_ga_breeding_duplicates_again_at_a_huge_population_says_so(genome, algorithm, size,
                                                                      route):
    settings = dict(genome=genome, algorithm=algorithm, stop=bv.Stop(generations=2))
    said, files = warned_before_start(settings, route, "eliminate_duplicates")
    assert said == ([] if size is None else [said[0]])
    if size is not None:
        assert f"this run's population is {size}:" in said[0]
        assert files == {support.__file__}


@pytest.mark.parametrize("genome, algorithm, note", [
    (bv.Real(bounds=[(0, 1)] * 1000), bv.De(population_size=1_000_000),
     "the run ran out of memory with a population of 1,000,000 genomes of 1,000 genes, 8.0 GB "
     "a copy of their genes, which a generation holds several times over: a smaller "
     "population_size needs less"),
    (bv.Integer(bounds=[(0, 9)] * 4096), bv.Ga(population_size=8192),
     "of 8,192 genomes of 4,096 genes"),
    (bv.Binary(length=4096), bv.Ga(population_size=8192), None),
    (bv.Real(bounds=[(0, 1)] * 1000), bv.De(population_size=1000), None),
    (bv.Real(bounds=[(0, 1)] * 1000),
     bv.Islands(islands=[bv.De(population_size=20_000), bv.Ga(population_size=20_000)]),
     "with 2 islands holding 40,000 genomes of 1,000 genes, 0.3 GB a copy of their genes, "
     "which a generation holds several times over: fewer or smaller islands (their "
     "population_size) need less"),
    (bv.Real(bounds=[(0, 1)] * 1000), bv.Islands(islands=[bv.De(population_size=100)] * 4),
     None),
    (bv.Real(bounds=[(0, 1)] * 1000), bv.Cmaes(), None)])
def test_a_run_out_of_memory_names_its_population(monkeypatch, genome, algorithm, note):
    from brenvald import runner

    def short(*args, **kwargs):
        raise MemoryError

    monkeypatch.setattr(runner._brenvald, "run", short)
    with pytest.raises(MemoryError) as raised:
        bv.run(genome=genome, algorithm=algorithm, stop=bv.Stop(generations=1), fitness=sphere)
    notes = getattr(raised.value, "__notes__", [])
    assert (notes == [] if note is None else len(notes) == 1 and note in notes[0])


# --- CMA-ES scores a start it is given ------------------------------------------------------

@pytest.mark.parametrize("step", [None, 0.3, 0.01])
def test_cmaes_is_never_worse_than_its_start(step):
    start = np.full(10, 5e-4)
    extra = {} if step is None else {"initial_step": step}
    f = Counted(lambda x: float(np.sum(x ** 2)))
    r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 10),
               algorithm=bv.Cmaes(seed=1, initial_mean=start, **extra),
               stop=bv.Stop(generations=3), fitness=f)
    assert r.best_fitness <= float(np.sum(start ** 2))
    # Four generations of 10 samples, and the start.
    assert r.evaluations == f.calls == 41


def test_cmaes_scores_the_start_only_where_it_is_given():
    assert "score_initial_mean" not in bv.Cmaes(seed=1).to_dict()
    assert bv.Cmaes(initial_mean=[0.0, 0.0]).to_dict()["score_initial_mean"] is True
    off = bv.Cmaes(initial_mean=[0.0, 0.0], score_initial_mean=False).to_dict()
    assert off["score_initial_mean"] is False
    with pytest.raises(ValueError) as e:
        bv.run(config={"genome": {"type": "real", "bounds": [[0, 1]]},
                       "algorithm": {"type": "cmaes", "score_initial_mean": True},
                       "objectives": ["minimize"], "stop": {"generations": 1}},
               fitness=sphere)
    assert str(e.value) == ("invalid setting `score_initial_mean`: needs an initial_mean to "
                            "score")


@pytest.mark.parametrize("algorithm, per_generation", [
    (bv.Cmaes(seed=5, initial_mean=[1.0] * 5, restarts="ipop"), None),
    (bv.OpenEs(seed=5, initial_mean=[1.0] * 5), 51),
], ids=["cmaes", "open_es"])
def test_a_scored_start_resumed_is_the_unbroken_run(tmp_path, algorithm, per_generation):
    settings = dict(genome=FIVE, algorithm=algorithm, fitness=rosenbrock)
    unbroken = bv.run(stop=bv.Stop(generations=12), **settings)
    path = tmp_path / "scored.ckpt"
    bv.run(stop=bv.Stop(generations=5), checkpoint=path, checkpoint_every=1, **settings)
    resumed = bv.run(stop=bv.Stop(generations=12), resume=path, **settings)
    for key in ("best_fitness", "generations", "evaluations", "stop_reason"):
        assert resumed[key] == unbroken[key], key
    assert resumed.best_genome.tobytes() == unbroken.best_genome.tobytes()
    if per_generation is not None:
        assert unbroken.evaluations == 13 * per_generation


# --- OpenEs started from a point scores its means, the start among them -------------------

@pytest.mark.parametrize("sigma", [None, 0.001])
@pytest.mark.parametrize("given", [{}, {"evaluate_mean": True}])
def test_open_es_scoring_its_means_is_never_worse_than_its_start(sigma, given):
    start = np.full(10, 1e-3)
    extra = {} if sigma is None else {"sigma": sigma}
    f = Counted(lambda x: float(np.sum(x ** 2)))
    r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 10), fitness=f,
               algorithm=bv.OpenEs(seed=1, initial_mean=start, **given, **extra),
               stop=bv.Stop(generations=5))
    assert r.best_fitness <= float(np.sum(start ** 2))
    # Six generations of 50 samples and their mean.
    assert r.evaluations == f.calls == 6 * 51


def test_open_es_scores_its_means_only_from_a_start_unless_told():
    assert "evaluate_mean" not in bv.OpenEs(seed=1).to_dict()
    assert bv.OpenEs(initial_mean=[0.0, 0.0]).to_dict()["evaluate_mean"] is True
    assert bv.OpenEs(initial_mean=[0.0, 0.0], evaluate_mean=False).to_dict()["evaluate_mean"] \
        is False
    f = Counted(lambda x: float(np.sum(x ** 2)))
    r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 4), fitness=f,
               algorithm=bv.OpenEs(seed=1, initial_mean=[1.0] * 4, evaluate_mean=False),
               stop=bv.Stop(generations=2))
    assert r.evaluations == f.calls == 3 * 50


# --- a target alone, on a method that never ends a run itself, says so -------------------

@pytest.mark.parametrize("algorithm, warns", [
    (bv.Ga(seed=1), True), (bv.Es(seed=1), True), (bv.Pso(seed=1), True),
    (bv.LocalSearch(seed=1), True), (bv.De(seed=1), True),
    (bv.Islands(islands=[bv.Ga(seed=1), bv.Ga(seed=2)]), True),
    (bv.Cmaes(seed=1), True), (bv.Cmaes(seed=1, restarts="ipop"), True),
    (bv.NelderMead(seed=1, restarts=2), True), (bv.Bo(seed=1), True),
    (bv.Cmaes(seed=1, restarts="stop"), False), (bv.NelderMead(seed=1), False),
    (bv.Lbfgsb(seed=1), False), (bv.Mma(seed=1), False),
], ids=lambda v: type(v).__name__ if isinstance(v, bv.Algorithm) else str(v))
@pytest.mark.parametrize("stop, bounded", [
    (dict(target=-1.0), False), (dict(target=-1.0, generations=10), True),
    (dict(target=-1.0, evaluations=100), True), (dict(target=-1.0, time=60.0), True),
    (dict(target=-1.0, stagnation=20), True), (dict(generations=10), True),
], ids=["alone", "generations", "evaluations", "time", "stagnation", "no target"])
@pytest.mark.parametrize("route", ["run", "ask_tell"])
def test_a_target_alone_on_a_method_that_never_ends_itself_says_so(algorithm, warns, stop,
                                                                   bounded, route):
    from brenvald.runner import ENDLESS_TARGET
    settings = dict(genome=bv.Real(bounds=[(0, 1)] * 3), algorithm=algorithm,
                    stop=bv.Stop(**stop))
    said, files = warned_before_start(settings, route, "alone ends this run")
    assert len(said) == (1 if warns and not bounded else 0)
    if said:
        assert said[0].startswith(ENDLESS_TARGET.split("{")[0])
        assert files == {support.__file__}


def test_a_target_alone_on_whole_genes_of_bo_says_nothing():
    # Bo ends once every point of an Integer genome is scored.
    settings = dict(genome=bv.Integer(bounds=[(0, 3)] * 2), algorithm=bv.Bo(seed=1),
                    stop=bv.Stop(target=-1.0))
    assert warned_before_start(settings, "run", "alone ends this run") == ([], set())


# --- a simplex's or a distribution's "converged" where it can't show a minimum -----------

def plateau(x):
    # A bowl at the origin, flat at 10 beyond the unit ball.
    s = float(np.sum(x * x))
    return s if s < 1.0 else 10.0


def nan_beyond_half(x):
    # The least valid score, 0.25, is at the edge x[0] = 0.5 of a NaN region.
    return float("nan") if x[0] > 0.5 else float(np.sum((x - 1.0) ** 2))


def inf_beyond_half(x):
    # An infinity is a valid value, the worst: its edge is as a constraint's.
    return float("inf") if x[0] > 0.5 else float(np.sum((x - 1.0) ** 2))


def lifted(x):
    # A minimum of 1e6: the last simplex's values agree to the last digit there.
    return rosenbrock(x) + 1e6


def none_far_away(x):
    # Invalid only far from the minimum at the origin, met early alone.
    return None if x[0] > 3.0 else float(np.sum(x * x))


def nan_far_away(x):
    return float("nan") if x[0] > 3.0 else float(np.sum(x * x))


START = [0.0, 2.9, 2.9]
FAR = [3.0, 3.0, 3.0]


@pytest.mark.parametrize("algorithm, fitness, said", [
    (bv.NelderMead(seed=1, initial_genome=FAR), plateau, "genomes of its simplex scoring"),
    (bv.NelderMead(seed=1), plateau, "genomes of its simplex scoring"),
    (bv.Cmaes(seed=1, restarts="stop", initial_mean=FAR), plateau,
     "genomes of its last generation scoring"),
    (bv.NelderMead(seed=1, initial_genome=START), nan_beyond_half, "not finite numbers"),
    (bv.Cmaes(seed=1, restarts="stop"), nan_beyond_half, "not finite numbers"),
    (bv.Cmaes(seed=2, restarts="stop"), nan_beyond_half, "not finite numbers"),
    (bv.NelderMead(seed=1), sphere, None),
    (bv.Cmaes(seed=1, restarts="stop"), sphere, None),
    (bv.Cmaes(seed=1, restarts="stop"), rosenbrock, None),
    (bv.NelderMead(seed=1, initial_genome=START), nan_far_away, None),
    (bv.Cmaes(seed=1, restarts="stop"), nan_far_away, None),
    (bv.Cmaes(seed=2, restarts="stop"), none_far_away, None),
    (bv.Cmaes(seed=1, restarts="stop", initial_mean=FAR), sphere, None),
    (bv.NelderMead(seed=1, initial_genome=START), inf_beyond_half, None),
    (bv.NelderMead(seed=1, initial_genome=START), lifted, None),
    (bv.Cmaes(seed=1, restarts="stop"), inf_beyond_half, None),
], ids=["nm plateau", "nm plateau from a random start", "cmaes plateau", "nm NaN edge",
        "cmaes NaN edge", "cmaes NaN edge 2", "nm sphere", "cmaes sphere", "cmaes rosenbrock", "nm NaN met early",
        "cmaes NaN met early", "cmaes None met early", "cmaes far start", "nm inf edge",
        "cmaes inf edge", "nm lifted"])
@pytest.mark.parametrize("route", ["serial", "batch", "ask_tell"])
def test_a_converged_simplex_or_distribution_that_shows_no_minimum_says_so(
        algorithm, fitness, said, route):
    settings = dict(genome=bv.Real(bounds=[(-5.0, 5.0)] * 3), algorithm=algorithm,
                    stop=bv.Stop(evaluations=5000))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if route == "ask_tell":
            with bv.AskTell(**settings) as asked:
                while not asked.done:
                    asked.tell([fitness(np.asarray(x)) for x in asked.ask()])
                result = asked.result()
        else:
            f = (lambda xs: [fitness(np.asarray(x)) for x in xs]) if route == "batch" \
                else fitness
            result = bv.run(fitness=f, batch=route == "batch", **settings)
    assert result.stop_reason == "converged"
    told = [str(w.message) for w in caught if "ended \"converged\"" in str(w.message)]
    assert len(told) == (0 if said is None else 1)
    if said is not None:
        assert said in told[0]
        assert {w.filename for w in caught if "ended \"converged\"" in str(w.message)} \
            == {__file__}
    # The claim made, checked: where it is warned, the best is no minimum of the bowl; a
    # last simplex of one value at a true minimum is left unwarned.
    if fitness is plateau:
        assert result.best_fitness == 10.0
    if fitness is lifted:
        assert (result.population["fitness"] == result.best_fitness).all()


def rastrigin(x):
    return float(10.0 * len(x) + np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x)))


def flat_bottom(x):
    # A minimum of 0 on the whole unit ball.
    return max(0.0, float(np.sqrt(np.sum(x * x))) - 1.0)


MINIMA = {"sphere": (sphere, 0.5), "rosenbrock": (rosenbrock, 1.0),
          "rastrigin": (rastrigin, 0.0), "flat bottom": (flat_bottom, 0.0)}


@pytest.mark.parametrize("start", [*range(8), "minimum"])
@pytest.mark.parametrize("genes", [2, 3, 5])
@pytest.mark.parametrize("case", MINIMA)
def test_a_simplex_converged_at_a_true_minimum_says_nothing(case, genes, start):
    # A start at the minimum meets higher scores around it, also where its last simplex
    # rounds to one value there (Rastrigin's function at 0).
    fitness, least = MINIMA[case]
    algorithm = bv.NelderMead(seed=start) if start != "minimum" else \
        bv.NelderMead(seed=1, initial_genome=[least] * genes)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        result = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * genes), algorithm=algorithm,
                        fitness=fitness, stop=bv.Stop(evaluations=20000))
    assert result.stop_reason == "converged"
