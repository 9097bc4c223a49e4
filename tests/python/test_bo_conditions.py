"""Bo's conditions: genes that count only under a choice, seen by the model at fixed
values and asked canonical; their checks, their checkpoints, and the runs without them."""
import json

import numpy as np
import pytest

import brenvald as bv
from brenvald import _brenvald

run = _brenvald.run

SMALL = {"raw_samples": 64, "acquisition_starts": 2, "hyperparameter_starts": 2}
# A choice of three options (gene 0), x under the first (gene 1), y under the second
# (gene 2); the third has no parameters of its own.
BOUNDS = [[-0.5, 2.5], [0, 1], [0, 4]]
CONDITIONS = [[1, 0, 0, 0], [2, 0, 1, 1]]


def config(algorithm, bounds=None, genome="real", stop=None):
    return json.dumps({"genome": {"type": genome, "bounds": bounds or BOUNDS},
                       "algorithm": {"type": "bo", **algorithm},
                       "objectives": ["minimize"], "stop": stop or {"evaluations": 24}})


def option(g):
    return min(max(int(np.floor(g + 0.5)), 0), 2)


def branches(x):
    k = option(float(x[0]))
    if k == 0:
        return 0.5 + (float(x[1]) - 0.7) ** 2
    if k == 1:
        return 0.2 + (float(x[2]) - 3.1) ** 2 / 4
    return 0.4


def recorded(log):
    def f(x):
        log.append(np.asarray(x, dtype=np.float64).tolist())
        return branches(x)
    return f


def summary(r):
    return (r["best_genome"].tolist(), r["best_fitness"], r["generations"], r["evaluations"],
            r["stop_reason"])


def test_the_setting_reaches_the_module():
    assert json.loads(bv.Bo(conditions=[(1, 0, 0, 0)]).to_json())["conditions"] == [[1, 0, 0, 0]]
    assert "conditions" not in json.loads(bv.Bo().to_json())


ERRORS = [
    ({"conditions": [[1, 0, 0]]},
     "invalid setting `conditions`: each condition is [gene, on, low, high], got 3 numbers"),
    ({"conditions": [[3, 0, 0, 0]]},
     "invalid setting `conditions`: condition 0 names gene 3, and the genome has 3 genes"),
    ({"conditions": [[1, 1, 0, 0]]},
     "invalid setting `conditions`: condition 0: gene 1 depends on gene 1, which must come "
     "before it"),
    ({"conditions": [[1, 0, 0, 0], [1, 0, 1, 1]]},
     "invalid setting `conditions`: gene 1 has two conditions"),
    ({"conditions": [[2, 1, 0, 0]]},
     "invalid setting `conditions`: condition 0: gene 1 must have bounds k - 0.5 and m + 0.5 "
     "for whole numbers k <= m (a gene of options), got 0 and 1"),
    ({"conditions": [[1, 0, 1, 3]]},
     "invalid setting `conditions`: condition 0: the values 1 to 3 must be a range within gene "
     "0's 0 to 2"),
    ({"conditions": [[1, 0, 2, 1]]},
     "invalid setting `conditions`: condition 0: the values 2 to 1 must be a range within gene "
     "0's 0 to 2"),
    # Given points that differ only where no gene counts would be one evaluation twice.
    ({"conditions": CONDITIONS, "initial_genomes": [[0, 0.2, 1], [2.2, 0.1, 0.3],
                                                    [1.6, 0.9, 3.9]]},
     "invalid setting `initial_genomes`: genomes 1 and 2 are one point once the genes that do "
     "not count are at their middles and the whole genes at their numbers: "
     "Reals { genes: [2.0, 0.5, 2.0] }"),
    ({"whole_genes": [0], "initial_genomes": [[0.7, 0.2, 1], [1.4, 0.2, 1]]},
     "invalid setting `initial_genomes`: genomes 0 and 1 are one point once the genes that do "
     "not count are at their middles and the whole genes at their numbers: "
     "Reals { genes: [1.0, 0.2, 1.0] }"),
]


@pytest.mark.parametrize("record, text", ERRORS)
def test_a_wrong_condition_is_refused(record, text):
    with pytest.raises(ValueError) as e:
        run(config({**SMALL, **record}), branches)
    assert str(e.value) == text


def test_an_integer_genome_takes_no_conditions():
    with pytest.raises(ValueError) as e:
        run(config({**SMALL, "conditions": [[1, 0, 0, 0]]}, bounds=[[0, 2], [0, 3]],
                   genome="integer"), branches)
    assert str(e.value) == ("invalid setting `conditions`: they apply to a Real genome, and "
                            "this one is Integer")


def test_no_evaluation_goes_to_points_that_differ_only_where_no_gene_counts():
    def seen(conditions):
        log = []
        run(config({**SMALL, "seed": 5, **conditions}), recorded(log))
        return log

    # Without conditions the design and the model spend several evaluations on the
    # third option, every one of them the same point to the fitness.
    plain = seen({})
    assert sum(option(x[0]) == 2 for x in plain) > 1
    log = seen({"conditions": CONDITIONS})
    assert len(log) == 24
    assert sum(option(x[0]) == 2 for x in log) <= 1
    for x in log:
        k = option(x[0])
        assert x[0] == k  # the choice at its option's number
        assert k == 0 or x[1] == 0.5  # x where it does not count: its range's middle
        assert k == 1 or x[2] == 2.0
    assert len({tuple(x) for x in log}) == len(log)


@pytest.mark.parametrize("shape, given, asked", [
    ({"conditions": CONDITIONS}, [[0.2, 0.3, 3.7], [1.4, 0.9, 3.1], [2.3, 0.1, 0.2]],
     [[0.0, 0.3, 2.0], [1.0, 0.5, 3.1], [2.0, 0.5, 2.0]]),
    ({"whole_genes": [0]}, [[0.2, 0.3, 3.7], [2.5, 0.1, 0.2]], [[0.0, 0.3, 3.7], [2.0, 0.1, 0.2]]),
    # Without either, the given points are asked as given.
    ({}, [[0.2, 0.3, 3.7], [2.3, 0.1, 0.2]], [[0.2, 0.3, 3.7], [2.3, 0.1, 0.2]]),
])
def test_given_points_are_asked_as_the_model_sees_them(shape, given, asked):
    log = []
    r = run(config({**SMALL, "seed": 1, "initial_genomes": given, **shape}), recorded(log))
    assert log[:len(given)] == asked
    assert r["best_genome"].tolist() in log


@pytest.mark.parametrize("split", [0, 13, 24])
def test_a_resumed_run_equals_the_unbroken_one(tmp_path, split):
    c = lambda n: config({**SMALL, "seed": 2, "conditions": CONDITIONS},
                         stop={"evaluations": n})
    log = []
    unbroken = run(c(24), recorded(log))
    path = tmp_path / "bo.ckpt"
    first = []
    run(c(split), recorded(first), checkpoint=path, checkpoint_every=1)
    rest = []
    resumed = run(c(24), recorded(rest), resume=path)
    assert summary(resumed) == summary(unbroken)
    assert first + rest == log


def test_a_space_without_conditions_runs_as_its_real_genome():
    space = bv.Space({"x": bv.Uniform(0.0, 1.0), "k": bv.IntRange(0, 4),
                      "c": bv.Choice(["a", "b"])})
    assert space.conditions() == []
    log = []

    def f(p):
        log.append(p)
        return (p["x"] - 0.3) ** 2 + abs(p["k"] - 2) / 4 + (p["c"] == "a")

    named = bv.run(genome=space, algorithm=bv.Bo(seed=4, **SMALL), fitness=f,
                   stop=bv.Stop(evaluations=14))
    real = bv.run(genome=space.genome(), algorithm=bv.Bo(seed=4, **SMALL),
                  fitness=lambda x: f(space.decode(x)), stop=bv.Stop(evaluations=14))
    assert named.best_genome.tolist() == real.best_genome.tolist()
    assert log[:14] == log[14:]


def test_a_conditional_space_gives_its_conditions():
    space = bv.Space({"model": bv.Choice({
        "svc": {"C": bv.LogUniform(1e-2, 1e2),
                "kernel": bv.Choice({"rbf": {"gamma": bv.LogUniform(1e-4, 1.0)}, "linear": {}})},
        "knn": {"k": bv.IntRange(1, 30)}, "none": {}})})
    # model, C, kernel, gamma, k
    assert space.conditions() == [(1, 0, 0, 0), (2, 0, 0, 0), (3, 2, 0, 0), (4, 0, 1, 1)]

    def f(p):
        if p["model"] == "svc":
            return (p["C"] - 1) ** 2 / 100 + (p.get("gamma", 0.5) - 0.01) ** 2
        return 0.3 if p["model"] == "none" else abs(p["k"] - 7) / 10

    r = bv.run(genome=space, algorithm=bv.Bo(seed=1, conditions=space.conditions(), **SMALL),
               fitness=f, stop=bv.Stop(evaluations=20))
    genomes = [tuple(g) for g in r.population["genomes"]]
    assert len(set(genomes)) == len(genomes) == 20
    assert sum(p["model"] == "none" for p in r.population["params"]) <= 1


BRANCHED = bv.Space({"m": bv.Choice({"a": {"x": bv.Uniform(0.0, 1.0)},
                                     "b": {"y": bv.Uniform(0.0, 4.0)}, "c": {}})})


def test_a_conditional_space_takes_its_conditions_by_default():
    def written(space, algorithm):
        text = bv.Run(genome=space, algorithm=algorithm, stop=bv.Stop(evaluations=9)).to_json()
        return json.loads(text)["algorithm"].get("conditions")

    assert written(BRANCHED, bv.Bo(seed=1)) == CONDITIONS
    assert written(BRANCHED, bv.Bo(seed=1, conditions=[])) == []
    assert written(bv.Space({"x": bv.Uniform(0.0, 1.0), "c": bv.Choice(["a", "b"])}),
                   bv.Bo(seed=1)) is None
    assert written(bv.Real(bounds=BOUNDS), bv.Bo(seed=1)) is None


def test_a_checkpoint_written_without_conditions_resumes_without_them(tmp_path):
    # Its settings are those the package wrote before: the resumed run keeps them.
    def f(p):
        return branches([["a", "b", "c"].index(p["m"]), p.get("x", 0.5), p.get("y", 2.0)])

    path = tmp_path / "older.ckpt"
    first = bv.run(genome=BRANCHED.genome(), algorithm=bv.Bo(seed=6, **SMALL),
                   fitness=lambda x: f(BRANCHED.decode(x)),
                   stop=bv.Stop(evaluations=10), checkpoint=path, checkpoint_every=1)
    assert first.evaluations == 10
    resumed = bv.run(genome=BRANCHED, algorithm=bv.Bo(seed=6, **SMALL), fitness=f,
                     stop=bv.Stop(evaluations=16), resume=path)
    unbroken = bv.run(genome=BRANCHED,
                      algorithm=bv.Bo(seed=6, conditions=[], whole_genes=[], **SMALL),
                      fitness=f, stop=bv.Stop(evaluations=16))
    assert resumed.best_genome.tolist() == unbroken.best_genome.tolist()
    assert resumed.evaluations == 16


def test_a_space_of_few_canonical_points_is_evaluated_whole():
    # Two points in all: the design holds them, and the run ends having seen both.
    space = bv.Space({"m": bv.Choice({"a": {"x": bv.Uniform(1.0, 1.0)}, "b": {}})})
    r = bv.run(genome=space, algorithm=bv.Bo(seed=1), fitness=lambda p: float(p["m"] == "b"),
               stop=bv.Stop(evaluations=10))
    assert (r.evaluations, r.best_params) == (2, {"m": "a", "x": 1.0})
    with pytest.raises(ValueError, match="the search space has fewer than 4 distinct points"):
        bv.run(genome=space, algorithm=bv.Bo(seed=1, initial_points=4),
               fitness=lambda p: 0.0, stop=bv.Stop(evaluations=10))


def chain(depth):
    """Choices nested `depth` deep, each "on" holding the next and "off" nothing: a
    uniform draw reaches level k once in 2^k, and x only at the bottom."""
    level = {"x": bv.Uniform(0.0, 1.0)}
    for i in range(depth):
        level = {f"c{i}": bv.Choice({"on": level, "off": {}})}
    return bv.Space(level)


def deeper(p):
    return -sum(v == "on" for v in p.values()) + p.get("x", 0.0)


# Once the draws found only points asked, the run ended "converged" (or a design larger
# than those found was refused), with levels never asked and the budget unspent.
@pytest.mark.parametrize("depth, more, evaluations", [
    (20, {}, 40), (20, {"initial_points": 30}, 40), (12, {"batch": 3}, 30),
    (40, {"whole_steps": True}, 50),
], ids=["chain", "design", "batch", "steps"])
def test_a_deep_chain_of_choices_is_searched_to_its_budget(depth, more, evaluations):
    asked = []

    def f(p):
        asked.append(tuple(p.items()))
        return deeper(p)

    r = bv.run(genome=chain(depth), algorithm=bv.Bo(seed=1, **SMALL, **more), fitness=f,
               stop=bv.Stop(evaluations=evaluations))
    assert (r.evaluations, r.stop_reason) == (evaluations, "evaluations")
    assert len(set(asked)) == len(asked) == evaluations
    assert len(r.best_params) == depth + 1  # the bottom, x, reached


@pytest.mark.parametrize("split", [8, 21])
def test_a_deep_chain_resumes_as_the_unbroken_run(tmp_path, split):
    # The budget the design is cut to, whatever the stop of the part saved.
    settings = dict(genome=chain(20), fitness=deeper,
                    algorithm=bv.Bo(seed=2, evaluation_budget=30, **SMALL))
    unbroken = bv.run(**settings, stop=bv.Stop(evaluations=30))
    path = tmp_path / "chain.ckpt"
    bv.run(**settings, stop=bv.Stop(evaluations=split), checkpoint=path, checkpoint_every=1)
    resumed = bv.run(**settings, stop=bv.Stop(evaluations=30), resume=path)
    assert (resumed.best_fitness, resumed.evaluations, resumed.stop_reason) == \
        (unbroken.best_fitness, unbroken.evaluations, unbroken.stop_reason)
    assert resumed.best_genome.tobytes() == unbroken.best_genome.tobytes()


# ---- whole genes ----------------------------------------------------------------------

# model, C, kernel, gamma, k, weights: an IntRange and three Choices.
TUNED = bv.Space({"model": bv.Choice({
    "svc": {"C": bv.LogUniform(1e-2, 1e2),
            "kernel": bv.Choice({"rbf": {"gamma": bv.LogUniform(1e-4, 1.0)}, "linear": {}})},
    "knn": {"k": bv.IntRange(1, 6), "weights": bv.Choice(["uniform", "distance"])}})})


def test_a_conditional_space_takes_its_whole_genes_by_default():
    def written(space, algorithm):
        text = bv.Run(genome=space, algorithm=algorithm, stop=bv.Stop(evaluations=9)).to_json()
        return json.loads(text)["algorithm"].get("whole_genes")

    assert TUNED.whole_genes() == [0, 2, 4, 5]
    assert written(TUNED, bv.Bo(seed=1)) == [0, 2, 4, 5]
    assert written(BRANCHED, bv.Bo(seed=1)) == [0]
    assert written(TUNED, bv.Bo(seed=1, whole_genes=[])) == []
    # Only where a Choice has parameters of its own, as the conditions.
    assert written(bv.Space({"k": bv.IntRange(0, 4), "c": bv.Choice(["a", "b"])}),
                   bv.Bo(seed=1)) is None
    assert written(bv.Real(bounds=BOUNDS), bv.Bo(seed=1)) is None
    assert json.loads(bv.Bo(whole_genes=[1]).to_json())["whole_genes"] == [1]
    assert "whole_genes" not in json.loads(bv.Bo().to_json())


def tuned(p):
    if p["model"] == "knn":
        return abs(p["k"] - 4) / 10 + 0.1 * (p["weights"] == "uniform")
    return 0.3 + (np.log10(p["C"]) - 1) ** 2 / 10 + (p.get("gamma", 0.5) - 0.01) ** 2


@pytest.mark.parametrize("space, algorithm, design", [
    # lr, opt, mom, layers: the one number of layers takes no design points.
    (bv.Space({"lr": bv.LogUniform(1e-4, 1.0), "opt": bv.Choice({
        "sgd": {"mom": bv.Uniform(0.0, 0.99)}, "adam": {}}), "layers": bv.IntRange(3, 3)}),
     {}, 8),
    # As a real number, its gene is a range.
    (bv.Space({"lr": bv.LogUniform(1e-4, 1.0), "opt": bv.Choice({
        "sgd": {"mom": bv.Uniform(0.0, 0.99)}, "adam": {}}), "layers": bv.IntRange(3, 3)}),
     {"whole_genes": []}, 10),
    # A choice of one option, seen at its number by its condition alone.
    # Given points that the design of every gene held still fit.
    (bv.Space({"lr": bv.LogUniform(1e-4, 1.0), "opt": bv.Choice({
        "sgd": {"mom": bv.Uniform(0.0, 0.99)}, "adam": {}}), "layers": bv.IntRange(3, 3)}),
     {"initial_genomes": [[-3 + 0.3 * i, 1, 0.495, 3] for i in range(9)]}, 9),
    (bv.Space({"m": bv.Choice({"only": {"x": bv.Uniform(0.0, 1.0)}})}), {"whole_genes": []}, 4),
    (bv.Space({"lr": bv.LogUniform(1e-4, 1.0), "layers": bv.IntRange(3, 3)}), {}, 6),
])
def test_a_gene_of_one_whole_number_takes_no_design_points(space, algorithm, design):
    r = bv.run(genome=space, algorithm=bv.Bo(seed=1, **algorithm, **SMALL),
               fitness=lambda p: 0.0, stop=bv.Stop(generations=0))
    assert r.evaluations == design


def test_whole_genes_never_ask_a_configuration_twice():
    log = []

    def f(p):
        log.append(tuple(sorted(p.items())))
        return tuned(p)

    def asked(algorithm):
        log.clear()
        bv.run(genome=TUNED, algorithm=algorithm, fitness=f, stop=bv.Stop(evaluations=30))
        return list(log)

    # The knn option holds 12 configurations: seen as real numbers, its genes drew
    # some of them again.
    real = asked(bv.Bo(seed=3, whole_genes=[], **SMALL))
    assert len(set(real)) < len(real)
    whole = asked(bv.Bo(seed=3, **SMALL))
    assert len(set(whole)) == len(whole) == 30
    assert (("k", 4), ("model", "knn"), ("weights", "distance")) in whole


@pytest.mark.parametrize("record, text", [
    ({"whole_genes": [3]},
     "invalid setting `whole_genes`: names gene 3, and the genome has 3 genes"),
    ({"whole_genes": [0, 0]}, "invalid setting `whole_genes`: gene 0 is given twice"),
    ({"whole_genes": [1]},
     "invalid setting `whole_genes`: gene 1 must have bounds k - 0.5 and m + 0.5 for whole "
     "numbers k <= m, got 0 and 1"),
    ({"whole_genes": [0], "option_genes": [0, 0]},
     "invalid setting `option_genes`: gene 0 is given twice"),
    ({"whole_genes": [0], "whole_steps": True, "option_genes": [2]},
     "invalid setting `option_genes`: gene 2 is not among the whole genes"),
    ({"option_genes": [0]}, "invalid setting `option_genes`: gene 0 is not among the whole genes"),
])
def test_wrong_whole_genes_are_refused(record, text):
    with pytest.raises(ValueError) as e:
        run(config({**SMALL, **record}), branches)
    assert str(e.value) == text


@pytest.mark.parametrize("record, setting, text", [
    ({"whole_genes": [0]}, "whole_genes", "they apply"),
    ({"whole_steps": True}, "whole_steps", "it applies"),
    ({"option_genes": [0]}, "option_genes", "they apply"),
])
def test_an_integer_genome_takes_no_whole_genes(record, setting, text):
    with pytest.raises(ValueError) as e:
        run(config({**SMALL, **record}, bounds=[[0, 2], [0, 3]], genome="integer"), branches)
    assert str(e.value) == (f"invalid setting `{setting}`: {text} to a Real genome, and this "
                            "one is Integer")


def test_whole_genes_resume_bit_for_bit(tmp_path):
    path = tmp_path / "whole.ckpt"
    algorithm = bv.Bo(seed=8, **SMALL)
    bv.run(genome=TUNED, algorithm=algorithm, fitness=tuned, stop=bv.Stop(evaluations=16),
           checkpoint=path, checkpoint_every=1)
    resumed = bv.run(genome=TUNED, algorithm=algorithm, fitness=tuned,
                     stop=bv.Stop(evaluations=24), resume=path)
    unbroken = bv.run(genome=TUNED, algorithm=algorithm, fitness=tuned,
                      stop=bv.Stop(evaluations=24))
    assert resumed.evaluations == unbroken.evaluations == 24
    assert resumed.best_fitness == unbroken.best_fitness
    assert resumed.population["genomes"].tolist() == unbroken.population["genomes"].tolist()


@pytest.mark.parametrize("given, error, text", [
    ([{"m": "a", "x": 0.2}], TypeError,
     "Bo.initial_genomes[0]: a genome is a list of numbers, got a dict (a Space gives one of "
     "its parameters as `space.encode(params)`)"),
    ([[0, 0.5, 2], {"m": "c"}], TypeError,
     "Bo.initial_genomes[1]: a genome is a list of numbers, got a dict (a Space gives one of "
     "its parameters as `space.encode(params)`)"),
    ([[0, [0.5], 2]], TypeError, "Bo.initial_genomes: row 0: must be a number, got list"),
])
def test_given_parameters_say_how_to_give_them(given, error, text):
    with pytest.raises(error) as e:
        bv.Bo(initial_genomes=given)
    assert str(e.value) == text


def test_encoded_parameters_open_the_design():
    log = []
    bv.run(genome=BRANCHED, algorithm=bv.Bo(seed=1, initial_genomes=[BRANCHED.encode(
        {"m": "b", "y": 3.5})], **SMALL), fitness=lambda p: log.append(p) or 0.0,
           stop=bv.Stop(evaluations=3))
    assert log[0] == {"m": "b", "y": 3.5}


# ---- whole genes on spaces without conditions --------------------------------------------

# Spaces of a few configurations each, without conditions: the package leaves their whole
# genes to the model as real numbers unless they are given.
PLAIN = {
    "ints": bv.Space({"i": bv.IntRange(1, 6), "j": bv.IntRange(-2, 2)}),
    "options": bv.Space({"c": bv.Choice(["a", "b", "c", "d"]), "k": bv.IntRange(1, 5)}),
    "mixed": bv.Space({"k": bv.IntRange(1, 30), "x": bv.Uniform(0.0, 1.0),
                       "c": bv.Choice(["p", "q"])}),
    "log": bv.Space({"lr": bv.LogUniform(1e-4, 1.0), "layers": bv.IntRange(1, 3),
                     "act": bv.Choice(["relu", "tanh", "sigmoid"])}),
}


def plain_fitness(log):
    def f(p):
        log.append(tuple(sorted(p.items())))
        v = 0.0
        for name, value in sorted(p.items()):
            if isinstance(value, str):
                v += 0.1 * (ord(value[0]) % 3)
            elif name == "lr":
                v += (np.log10(value) + 1.5) ** 2
            elif name == "x":
                v += (value - 0.3) ** 2
            else:
                v += abs(value - 2) / 10
        return v
    return f


def whole(space, seed, **more):
    return bv.Bo(seed=seed, whole_genes=space.whole_genes(), **SMALL, **more)


STEPS = {"whole_steps": True}


@pytest.mark.parametrize("name, configurations, more", [
    ("ints", 30, {}), ("options", 20, {}), ("mixed", None, {}), ("log", None, {}),
    ("ints", 30, STEPS), ("options", 20, STEPS), ("mixed", None, STEPS), ("log", None, STEPS),
    ("options", 20, {**STEPS, "option_genes": []})])
def test_a_space_without_conditions_never_asks_a_configuration_twice(name, configurations,
                                                                     more):
    space = PLAIN[name]
    log = []
    r = bv.run(genome=space, algorithm=whole(space, 3, **more), fitness=plain_fitness(log),
               stop=bv.Stop(evaluations=24))
    assert len(set(log)) == len(log) == r.evaluations
    # A space of fewer configurations than the budget is asked whole, each once.
    assert r.evaluations == min(configurations or 24, 24)


def test_seen_as_real_numbers_the_genes_ask_a_configuration_again():
    log = []
    bv.run(genome=PLAIN["options"], algorithm=bv.Bo(seed=3, **SMALL),
           fitness=plain_fitness(log), stop=bv.Stop(evaluations=20))
    assert len(set(log)) < len(log)


@pytest.mark.parametrize("more, options", [({}, None), (STEPS, [2]),
                                           ({**STEPS, "option_genes": []}, [])])
def test_whole_genes_of_a_space_without_conditions_round_trip_through_json(more, options):
    space = PLAIN["mixed"]
    made = bv.Run(genome=space, algorithm=whole(space, 5, **more), stop=bv.Stop(evaluations=14))
    text = made.to_json()
    assert json.loads(text)["algorithm"]["whole_genes"] == [0, 2]
    # A Choice's gene takes its options each, where the steps are on.
    assert json.loads(text)["algorithm"].get("option_genes") == options
    assert bv.Run.from_json(text).to_json() == text
    logs = [], [], []
    for config_of, log in zip((made, bv.Run.from_json(text), text), logs):
        bv.run(config_of, plain_fitness(log))
    assert logs[0] == logs[1] == logs[2]
    assert len(set(logs[0])) == 14


@pytest.mark.parametrize("split, more", [(9, {}), (13, {}), (9, STEPS), (13, STEPS)])
def test_whole_genes_without_conditions_resume_as_the_unbroken_run(tmp_path, split, more):
    # After the design of 8 points: a stop within it cuts the design to the stop.
    space = PLAIN["mixed"]
    path = tmp_path / "plain.ckpt"
    unbroken_log, first, rest = [], [], []
    unbroken = bv.run(genome=space, algorithm=whole(space, 9, **more),
                      fitness=plain_fitness(unbroken_log), stop=bv.Stop(evaluations=18))
    bv.run(genome=space, algorithm=whole(space, 9, **more), fitness=plain_fitness(first),
           stop=bv.Stop(evaluations=split), checkpoint=path, checkpoint_every=1)
    resumed = bv.run(genome=space, algorithm=whole(space, 9, **more),
                     fitness=plain_fitness(rest), stop=bv.Stop(evaluations=18), resume=path)
    assert first + rest == unbroken_log
    assert len(set(unbroken_log)) == 18
    assert resumed.best_fitness == unbroken.best_fitness
    assert resumed.population["genomes"].tolist() == unbroken.population["genomes"].tolist()


# Twelve options, each with its own best count; only option 7 at 21 scores 0.
MANY = bv.Space({"c": bv.Choice([f"o{i}" for i in range(12)]), "n": bv.IntRange(0, 40)})


def many(p):
    return abs(int(p["c"][1:]) * 3 - p["n"]) / 10 + (0 if p["c"] == "o7" else 0.5)


@pytest.mark.parametrize("seed, more, best", [
    (0, {}, 0.5), (3, {}, 0.5),
    (0, STEPS, 0.0), (2, STEPS, 0.0), (3, STEPS, 0.0), (5, STEPS, 0.0),
    (0, {**STEPS, "option_genes": []}, 0.0)])
def test_whole_steps_carry_the_whole_genes_from_where_the_search_starts(seed, more, best):
    # Held where its search starts, a whole gene is only as good as the nearest random
    # point; stepped, the count climbs to its option's best.
    r = bv.run(genome=MANY, algorithm=whole(MANY, seed, **more), fitness=many,
               stop=bv.Stop(evaluations=25))
    assert r.best_fitness == pytest.approx(best)
