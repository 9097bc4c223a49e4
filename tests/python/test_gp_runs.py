import json
import re

import numpy as np

import pytest

import brenvald as bv
from brenvald import gp
from brenvald._brenvald import run

from support import on_one_and_eight_cpus

KOZA = gp.RegressionProblem("Koza-1")


def genome(primitives, max_depth=8, max_size=200, depths=(2, 4)):
    return {"type": "gp", "primitives": json.loads(primitives._json()), "max_depth": max_depth,
            "max_size": max_size,
            "init": {"type": "ramped_half_and_half", "depths": list(depths)}}


def ga(**extra):
    record = {"type": "ga", "population_size": 60, "seed": 1,
              "select": {"type": "tournament", "size": 3},
              "crossover": {"type": "subtree"}, "mutate": {"type": "subtree"}}
    record.update(extra)
    return record


def config(algorithm=None, primitives=None, objectives=("minimize",), generations=8, **g):
    return json.dumps({"genome": genome(primitives or KOZA.primitives(), **g),
                       "algorithm": algorithm or ga(), "objectives": list(objectives),
                       "stop": {"generations": generations}})


def test_a_regression_run_finds_a_tree_of_the_problems_set():
    r = run(config(), KOZA)
    best = r["best_genome"]
    assert isinstance(best, gp.Tree)
    assert best.primitives == KOZA.primitives()
    assert r["best_fitness"] == KOZA(best)
    assert r["generations"] == 8 and r["stop_reason"] == "generations"


def test_a_python_fitness_sees_trees_of_one_set_and_repeats_the_native_run():
    seen = []

    def fitness(t):
        seen.append(t)
        return KOZA(t)

    native = run(config(), KOZA)
    python = run(config(), fitness)
    assert python["best_genome"] == native["best_genome"]
    assert python["best_fitness"] == native["best_fitness"]
    assert all(isinstance(t, gp.Tree) for t in seen)
    assert seen[0].primitives == seen[-1].primitives


def test_a_batch_fitness_gets_a_tuple_of_trees():
    sizes = []

    def fitness(trees):
        assert type(trees) is tuple
        sizes.append(len(trees))
        values = [KOZA(t) for t in trees]
        return np.array([np.nan if v is None else v for v in values]), None

    batch = run(config(), fitness, batch=True)
    assert batch["best_genome"] == run(config(), KOZA)["best_genome"]
    assert 0 < sizes[0] <= 60


def test_a_boolean_run_solves_a_small_multiplexer():
    mux = gp.BooleanProblem("multiplexer", 1)
    algorithm = ga(population_size=200, seed=4)
    r = run(config(algorithm, mux.primitives(), generations=30, depths=(1, 3)), mux)
    assert r["best_fitness"] == mux.errors(r["best_genome"])
    assert r["best_fitness"] == 0.0


def test_snapshots_hold_the_population_as_trees():
    kept = []

    def watch(generation, evaluations, seconds, best_fitness, best_genome, snapshot):
        kept.append((best_genome, snapshot.genomes(), snapshot.genomes()))
        return True

    run(config(generations=2), KOZA, on_generation=watch)
    best, first, again = kept[-1]
    assert isinstance(best, gp.Tree)
    assert type(first) is tuple and len(first) == 60
    assert first == again and first[0] is not again[0]
    assert first[0].display() == str(first[0])


@pytest.mark.parametrize("crossover, mutate", [
    ({"type": "one_point"}, {"type": "point", "rate": 0.1}),
    ({"type": "none"}, {"type": "hoist"}),
    ({"type": "subtree", "internal_rate": 0}, {"type": "shrink"}),
    ({"type": "subtree", "internal_rate": 1}, {"type": "point", "count": 2}),
    ({"type": "subtree"}, {"type": "mutations", "mutations": [
        [1, {"type": "subtree", "max_depth": 2}], [1, {"type": "hoist"}],
        [0.5, {"type": "constant", "sigma": 0.1}], [0.5, {"type": "point", "count": 1}]]}),
])
def test_every_operator_keeps_trees_within_the_limits(crossover, mutate):
    constants = gp.regression_primitives(["add", "mul", "sin"], ["x"],
                                         '{"type":"uniform","low":-1,"high":1}')
    sample = gp.Sample([0.0, 0.5, 1.0, 1.5], [1.0, 2.0, 0.0, 3.0])
    fitness = gp.Regression(constants, gp.Dataset(sample))
    seen = []

    def watch(*args):
        seen.extend(args[5].genomes())
        return True

    r = run(config(ga(crossover=crossover, mutate=mutate), constants, max_depth=6, max_size=40),
            fitness, on_generation=watch)
    assert r["best_fitness"] == fitness(r["best_genome"])
    assert all(len(t) <= 40 and t.depth <= 6 for t in seen)


def test_islands_of_trees_run():
    islands = {"type": "islands", "islands": [ga(seed=1), ga(seed=2)], "seed": 5, "interval": 3}
    r = run(config(islands), KOZA)
    assert r["best_fitness"] == KOZA(r["best_genome"])


@pytest.mark.parametrize("algorithm, objectives, fitness, message", [
    ({"type": "de", "population_size": 10}, ["minimize"], None,
     "trees run with Ga, Islands of Ga, or Nsga2 of 2 objectives"),
    ({"type": "islands", "islands": [ga(), {"type": "de", "population_size": 10}]}, ["minimize"],
     None, "the islands of trees are Ga"),
    ({"type": "nsga2", "population_size": 10, "variation": {
        "crossover": {"type": "subtree"}, "mutate": {"type": "subtree"}}},
     ["minimize"] * 3, None, "trees run with Nsga2 of 2 objectives, e.g. the error and the size, not 3"),
    (ga(), ["minimize"] * 2, None,
     "this algorithm optimizes one objective, not 2; use Nsga2, Nsga3, Spea2, Moead or SmsEmoa for several"),
    (ga(), ["minimize"] * 2, gp.WithSize(KOZA),
     "this algorithm optimizes one objective, not 2; use Nsga2, Nsga3, Spea2, Moead or SmsEmoa for several"),
    (ga(), ["minimize"], gp.WithSize(KOZA),
     "WithSize(Koza-1) has 2 objectives, the error and the size: use Nsga2 with 2 objectives"),
    (ga(), ["maximize"], KOZA, "Koza-1 minimizes its error: pass objective=\"minimize\""),
    (ga(), ["maximize"] * 2, gp.WithSize(KOZA),
     "WithSize(Koza-1) minimizes the error and the size: pass objectives=[\"minimize\", \"minimize\"]"),
    (ga(), ["minimize"], gp.BooleanProblem("multiplexer", 2),
     "Multiplexer evaluates trees of its own primitive set: build the Gp from its primitives"),
    (ga(crossover={"type": "uniform"}), ["minimize"], None,
     "UniformCrossover doesn't work with tree genomes; use bv.gp.SubtreeCrossover, "
     "bv.gp.OnePointCrossover or NoCrossover"),
    (ga(mutate={"type": "gaussian", "sigma": 0.1, "rate": 0.5}), ["minimize"], None,
     "GaussianMutation doesn't work with tree genomes; use bv.gp.SubtreeMutation, bv.gp.PointMutation, "
     "bv.gp.HoistMutation, bv.gp.ShrinkMutation, bv.gp.ConstantMutation or bv.gp.Mutations"),
    (ga(crossover={"type": "subtree", "internal_rate": 1.5}), ["minimize"], None,
     "invalid setting `SubtreeCrossover.internal_rate`: must be between 0 and 1, got 1.5"),
    (ga(mutate={"type": "subtree", "max_depth": 16777217}), ["minimize"], None,
     "invalid setting `SubtreeMutation.max_depth`: must be at most 16777216 (2^24), got 16777217"),
    (ga(mutate={"type": "point"}), ["minimize"], None,
     "a mutation needs either `rate` (per gene) or `count` (genes)"),
    (ga(mutate={"type": "point", "rate": 0.5, "count": 1}), ["minimize"], None,
     "a mutation needs either `rate` (per gene) or `count` (genes)"),
    (ga(mutate={"type": "point", "rate": 0}), ["minimize"], None,
     "invalid setting `PointMutation.rate`: must be greater than 0 and at most 1, got 0"),
    (ga(mutate={"type": "point", "count": 0}), ["minimize"], None,
     "invalid setting `PointMutation.count`: must be at least 1"),
    (ga(mutate={"type": "constant", "sigma": 0}), ["minimize"], None,
     "invalid setting `ConstantMutation.sigma`: must be positive and finite, got 0"),
    (ga(mutate={"type": "mutations", "mutations": [[1, {"type": "mutations", "mutations": []}]]}),
     ["minimize"], None,
     "invalid setting `Mutations.mutations`: a mix of single mutations, not of other mixes"),
    (ga(mutate={"type": "mutations", "mutations": []}), ["minimize"], None,
     "invalid setting `Mutations.mutations`: the weights must add up to a positive, finite total, got -0"),
    (ga(mutate={"type": "mutations", "mutations": [[0, {"type": "hoist"}]]}), ["minimize"], None,
     "invalid setting `Mutations.mutations`: the weights must add up to a positive, finite total, got 0"),
    (ga(mutate={"type": "mutations", "mutations": [[-1, {"type": "hoist"}]]}), ["minimize"], None,
     "invalid setting `Mutations.mutations`: weights must be finite and at least 0, got -1"),
    (ga(initial_genomes=[{"nodes": [{"Primitive": 99}]}]), ["minimize"], None,
     "invalid setting `initial_genomes`: node 0 is primitive 99, which isn't in the set"),
])
def test_refusals(algorithm, objectives, fitness, message):
    with pytest.raises(ValueError) as e:
        run(config(algorithm, objectives=objectives), fitness or KOZA.__call__)
    assert str(e.value) == message


def test_the_tree_operators_a_refusal_names_are_there():
    for algorithm in (ga(crossover={"type": "uniform"}),
                      ga(mutate={"type": "gaussian", "sigma": 0.1, "rate": 0.5})):
        with pytest.raises(ValueError) as e:
            run(config(algorithm), KOZA)
        names = re.findall(r"bv\.gp\.(\w+)", str(e.value))
        assert len(names) >= 2
        for name in names:
            assert getattr(gp, name) is getattr(bv, name)


def test_local_search_on_trees_is_refused_as_every_other_method_is():
    # The package writes no neighbour for trees: the refusal is the method's, not the
    # reader's of the neighbour left out; a bad tree genome is still refused first.
    genome = gp.Gp(KOZA.primitives(), max_depth=6, max_size=60, init=gp.Full((2, 3)))
    for route in (lambda: bv.run(genome=genome, algorithm=bv.LocalSearch(seed=1), fitness=KOZA,
                                 stop=bv.Stop(generations=1)),
                  lambda: bv.AskTell(genome=genome, algorithm=bv.LocalSearch(seed=1),
                                     stop=bv.Stop(generations=1))):
        with pytest.raises(ValueError) as e:
            route()
        assert str(e.value) == "trees run with Ga, Islands of Ga, or Nsga2 of 2 objectives"
    genome.max_size = 0
    with pytest.raises(ValueError) as e:
        bv.run(genome=genome, algorithm=bv.LocalSearch(seed=1), fitness=KOZA,
               stop=bv.Stop(generations=1))
    assert str(e.value) == "invalid setting `Gp.max_size`: a tree has at least 1 node"


def test_a_bad_gp_setting_wins_over_the_algorithm():
    with pytest.raises(ValueError) as e:
        run(config({"type": "de", "population_size": 10}, max_size=0), KOZA)
    assert str(e.value) == "invalid setting `Gp.max_size`: a tree has at least 1 node"


def test_a_fitness_of_trees_needs_a_gp_genome():
    settings = json.dumps({"genome": {"type": "real", "bounds": [[0, 1]]}, "algorithm": ga(),
                           "objectives": ["minimize"], "stop": {"generations": 1}})
    with pytest.raises(ValueError) as e:
        run(settings, KOZA)
    assert str(e.value) == "a fitness of trees needs a bv.gp.Gp genome"


NSGA2 = {"type": "nsga2", "population_size": 40, "seed": 3, "variation": {
    "crossover": {"type": "subtree"}, "mutate": {"type": "subtree"}}}


def test_nsga2_trades_the_error_against_the_size():
    sized = gp.WithSize(KOZA)
    kept = []

    def watch(generation, evaluations, seconds, front_size, population, front):
        kept.append(population.genomes())
        return True

    r = run(config(NSGA2, objectives=["minimize"] * 2), sized, on_generation=watch)
    front = r["front_genomes"]
    assert type(front) is tuple and all(isinstance(t, gp.Tree) for t in front)
    for tree, row in zip(front, r["front_objectives"]):
        assert tuple(row) == sized(tree)
    assert len(kept[-1]) == 40 and isinstance(kept[-1][0], gp.Tree)

    def python(tree):
        error = KOZA(tree)
        return (np.nan if error is None else error, float(len(tree)))

    same = run(config(NSGA2, objectives=["minimize"] * 2), python)
    assert same["front_genomes"] == front
    assert (same["front_objectives"] == r["front_objectives"]).all()


@pytest.mark.parametrize("objectives, fitness, message", [
    (["minimize"], None, "trees run with Nsga2 of 2 objectives, e.g. the error and the size, not 1"),
    (["minimize"] * 2, KOZA, "Koza-1 has one objective: use a single-objective algorithm, or WithSize"),
])
def test_nsga2_refusals(objectives, fitness, message):
    with pytest.raises(ValueError) as e:
        run(config(NSGA2, objectives=objectives), fitness or KOZA.__call__)
    assert str(e.value) == message


def test_nsga2_resume_equals_the_unbroken_run(tmp_path):
    sized = gp.WithSize(KOZA)
    settings = lambda g: config(NSGA2, objectives=["minimize"] * 2, generations=g)  # noqa: E731
    unbroken = run(settings(5), sized)
    path = tmp_path / "x.ckpt"
    run(settings(2), sized, checkpoint=path, checkpoint_every=1)
    resumed = run(settings(5), sized, resume=str(path))
    assert resumed["front_genomes"] == unbroken["front_genomes"]
    assert (resumed["front_objectives"] == unbroken["front_objectives"]).all()


def test_nsga2_starts_from_initial_trees_and_names_a_bad_one():
    sized = gp.WithSize(KOZA)
    seeds = [KOZA.primitives().parse(text) for text in ("mul(x, x)", "add(x, mul(x, x))")]
    record = dict(NSGA2, population_size=2, initial_genomes=[json.loads(t._json()) for t in seeds])
    r = run(config(record, objectives=["minimize"] * 2, generations=0), sized)
    assert r["front_genomes"] and all(t in seeds for t in r["front_genomes"])
    bad = dict(NSGA2, initial_genomes=[{"nodes": [{"Primitive": 99}]}])
    with pytest.raises(ValueError) as e:
        run(config(bad, objectives=["minimize"] * 2), sized)
    assert str(e.value) == \
        "invalid setting `initial_genomes`: node 0 is primitive 99, which isn't in the set"


def test_initial_trees_enter_the_first_population():
    seed = KOZA.primitives().parse("mul(x, x)")
    record = ga(population_size=1, initial_genomes=[json.loads(seed._json())],
                scheme={"type": "mu_plus_lambda", "lambda": 2})
    r = run(config(record, generations=0), KOZA)
    assert r["best_genome"] == seed


def test_a_resumed_run_equals_the_unbroken_one(tmp_path):
    log = []

    def recorded(into):
        def fitness(t):
            into.append(str(t))
            return KOZA(t)
        return fitness

    total = 5
    unbroken = run(config(generations=total), recorded(log))
    for split in (0, 2, 5):
        path = tmp_path / f"at{split}.ckpt"
        first, rest = [], []
        run(config(generations=split), recorded(first), checkpoint=path, checkpoint_every=1)
        image = path.read_bytes()
        assert b"_brenvald::trees::TreeCrossover" in image
        resumed = run(config(generations=total), recorded(rest), resume=str(path))
        assert resumed["best_genome"] == unbroken["best_genome"]
        assert resumed["best_fitness"] == unbroken["best_fitness"]
        assert resumed["evaluations"] == unbroken["evaluations"]
        assert first + rest == log, split


def test_islands_resume_equals_the_unbroken_run(tmp_path):
    islands = {"type": "islands", "islands": [ga(seed=1), ga(seed=2)], "seed": 5, "interval": 2}
    unbroken = run(config(islands, generations=5), KOZA)
    path = tmp_path / "x.ckpt"
    run(config(islands, generations=3), KOZA, checkpoint=path, checkpoint_every=1)
    resumed = run(config(islands, generations=5), KOZA, resume=str(path))
    assert resumed["best_genome"] == unbroken["best_genome"]
    assert resumed["best_fitness"] == unbroken["best_fitness"]


def test_seeded_runs_repeat_on_one_thread_and_on_many(isolated):
    code = """
        import json, os, sys
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from brenvald._brenvald import run
        from brenvald import gp
        from test_gp_runs import KOZA, NSGA2, config, ga
        out = []
        for parallel in (False, True):
            for record in (ga(), ga(parallel_breeding=True)):
                r = run(config(record, generations=6), KOZA, parallel=parallel)
                out.append([str(r["best_genome"]), r["best_fitness"], r["evaluations"]])
            r = run(config(NSGA2, objectives=["minimize"] * 2, generations=6), gp.WithSize(KOZA),
                    parallel=parallel)
            out.append([str(t) for t in r["front_genomes"]])
        print(json.dumps(out))
    """
    one, many = on_one_and_eight_cpus(isolated, code)
    assert one == many
    assert one[0] == one[3] and one[2] == one[5]


def test_the_checkpoint_holds_the_representation_first(tmp_path):
    one = gp.user_primitives(["t"], [("x", [], 0)], [], 0)
    settings = json.dumps({
        "genome": {"type": "gp", "primitives": json.loads(one._json()), "max_depth": 5,
                   "max_size": 100, "init": {"type": "grow", "depths": [1, 3]}},
        "algorithm": ga(population_size=4), "objectives": ["minimize"],
        "stop": {"generations": 1}})
    path = tmp_path / "x.ckpt"
    run(settings, lambda tree: 0.0, checkpoint=path, checkpoint_every=1)
    image = path.read_bytes()
    # Right after the settings text, whose JSON ends the text with its brace.
    at = image.find(bytes.fromhex("0101740101780200000000000101030564"))
    assert at > 0 and image[at - 1:at] == b"}"


def test_a_control_replaces_the_tree_operators():
    answers = []

    def control(running, generation, *rest):
        if generation != 1:
            return
        for name, text in [("crossover", '{"type": "one_point"}'),
                           ("crossover", '{"type": "uniform"}'),
                           ("mutation", '{"type": "mutations", "mutations": [[1, {"type": "hoist"}]]}'),
                           ("mutation", '{"type": "point"}'),
                           ("crossover_rate", "0.5")]:
            try:
                running.set(name, text)
                answers.append(None)
            except ValueError as e:
                answers.append(str(e))

    r = run(config(generations=3), KOZA, control=control)
    assert r["generations"] == 3
    assert answers == [
        None,
        "UniformCrossover doesn't work with tree genomes; use bv.gp.SubtreeCrossover, "
        "bv.gp.OnePointCrossover or NoCrossover",
        None, "a mutation needs either `rate` (per gene) or `count` (genes)", None]
