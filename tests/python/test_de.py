"""Differential evolution and islands of it run from `run`: defaults and
evaluation counts, seeded runs that repeat on any thread count, settings
errors with their texts, the live control of strategy and control, and
resumed runs that equal the unbroken ones."""
import json
import pathlib

import numpy as np
import pytest

from brenvald import _brenvald

from support import NO_CALL, no_setting, outcome, recorded

run = _brenvald.run


def config(algorithm, genes=10, objectives=("minimize",), stop=None):
    return json.dumps({"genome": {"type": "real", "bounds": [[-5, 5]] * genes},
                       "algorithm": algorithm, "objectives": list(objectives),
                       "stop": stop or {"generations": 20}})


def sphere(x):
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum(x * x))


def in_order(x):
    """The sphere summed gene by gene, as the built-in problem sums it."""
    s = 0.0
    for v in np.asarray(x, dtype=np.float64).tolist():
        s += v * v
    return s


GA = {"type": "ga", "population_size": 10, "select": {"type": "tournament", "size": 2},
      "crossover": {"type": "simulated_binary", "eta": 15},
      "mutate": {"type": "gaussian", "sigma": 0.2, "rate": 1.0}}


def constant(x):
    return 1.0


def summary(r):
    return (r["best_genome"].tolist(), r["best_fitness"], r["generations"], r["evaluations"],
            r["stop_reason"])


def test_the_default_population_is_evaluated_first():
    r = run(config({"type": "de", "seed": 1}, stop={"generations": 0}), sphere)
    assert r["evaluations"] == 100
    assert sorted(r) == sorted(["best_genome", "best_fitness", "violation", "generations",
                                "evaluations", "seconds", "stop_reason"])


def test_l_shade_starts_at_18_per_gene_and_shrinks():
    assert run(config({"type": "de", "l_shade": 20000, "seed": 1}, stop={"generations": 0}),
               sphere)["evaluations"] == 180
    # 10 individuals shrinking to 4: each generation evaluates the previous size.
    counts = [run(config({"type": "de", "population_size": 10, "l_shade": 100, "seed": 2},
                         stop={"generations": g}), sphere)["evaluations"] for g in range(16)]
    steps = np.diff(counts)
    assert steps[0] == 10 and steps[-1] == 4
    assert all(a >= b for a, b in zip(steps, steps[1:]))


def test_stagnation_restarts_re_evaluate_all_but_the_best():
    c = {"type": "de", "population_size": 10, "restarts": {"tolerance": 0, "patience": 5},
         "seed": 3}
    counts = [run(config(c, stop={"generations": g}), constant)["evaluations"]
              for g in range(13)]
    assert counts == [10, 20, 30, 40, 50, 60, 69, 79, 89, 99, 109, 119, 128]


@pytest.mark.parametrize("budget, counts", [
    # A constant fitness collapses every generation: each restart evaluates all but the
    # best (9) after the generation that collapsed; none where it would pass the budget,
    # which cuts the generation that reaches it (then whole generations, past it).
    (None, [10, 20, 29, 39, 48, 58, 67]),
    (45, [10, 20, 29, 39, 45, 55, 65]),
])
def test_collapse_restarts_re_evaluate_all_but_the_best_within_the_budget(budget, counts):
    c = {"type": "de", "population_size": 10, "collapse_restart": 1e-9, "seed": 3}
    if budget is not None:
        c["evaluation_budget"] = budget
    assert [run(config(c, stop={"generations": g}), constant)["evaluations"]
            for g in range(7)] == counts


@pytest.mark.parametrize("algorithm, message", [
    ({"collapse_restart": 1.0},
     "invalid setting `collapse_restart`: must be 0 or more and below 1, got 1"),
    ({"collapse_restart": -0.5},
     "invalid setting `collapse_restart`: must be 0 or more and below 1, got -0.5"),
    ({"collapse_restart": 1e-6, "asynchronous": True},
     "invalid setting `asynchronous`: takes no collapse restart, which changes the "
     "population while trials are out"),
])
def test_the_collapse_restart_is_checked(algorithm, message):
    with pytest.raises(ValueError) as e:
        run(config({"type": "de", "seed": 1, **algorithm}), sphere)
    assert message in str(e.value)


_NO_COLLAPSE = ("invalid setting `collapse_genes`: shapes the collapse restart "
                "(collapse_restart), which is not set")


@pytest.mark.parametrize("most, genes", [(1, 8), (2, 8), (3, 5), (40, 6)])
def test_a_collapse_restart_deals_each_member_its_count_of_genes(most, genes):
    # A constant fitness collapses at once: the generation after the restart evaluates the
    # restarted members alone, the k-th of the 9 others the best but for ceil(k·m/9)
    # genes (m at most the genes), dealt from one shuffle, so the first `genes` are distinct.
    import math

    import brenvald as bv
    seen = []

    def watch(generation, evaluations, seconds, best_fitness, best_genome, snapshot):
        seen.append(np.array(snapshot.genomes()))
    bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * genes),
           algorithm=bv.De(seed=4, population_size=10, collapse_restart=1e-9,
                           collapse_genes=most),
           stop=bv.Stop(generations=2), fitness=lambda x: 1.0, on_generation=watch)
    rows = seen[-1]
    m = min(most, genes)
    expected = sorted(math.ceil(k * m / 9) for k in range(1, 10))
    for kept in range(10):
        others = [i for i in range(10) if i != kept]
        changed = [np.flatnonzero(rows[i] != rows[kept]) for i in others]
        if sorted(len(c) for c in changed) == expected:
            assert len(set(np.concatenate(changed))) == min(genes, sum(expected))
            return
    raise AssertionError(f"no member kept whole, the others {rows}")


@pytest.mark.parametrize("name, value, message", [
    # The module's check of a record, and the package's of its field.
    ("low_cr_share", {"low_cr_share": 1.5},
     "invalid setting `low_cr_share`: must be between 0 and 1, got 1.5"),
    ("low_cr_share", {"low_cr_share": -0.1},
     "invalid setting `low_cr_share`: must be between 0 and 1, got -0.1"),
    ("low_cr_share", 1.5, "De.low_cr_share: must be between 0 and 1, got 1.5"),
    ("low_cr_share", -0.1, "De.low_cr_share: must be between 0 and 1, got -0.1"),
    ("crossover", {"crossover": "uniform"},
     "unknown variant `uniform`, expected `binomial` or `exponential`"),
    ("crossover", "uniform",
     "De.crossover: must be one of 'binomial', 'exponential', got 'uniform'"),
    ("crossover", "Exponential",
     "De.crossover: must be one of 'binomial', 'exponential', got 'Exponential'"),
])
def test_a_share_and_a_crossover_are_checked(name, value, message):
    import brenvald as bv
    with pytest.raises(ValueError) as e:
        if isinstance(value, dict):
            run(config({"type": "de", "seed": 1, **value}), sphere)
        else:
            bv.De(**{name: value})
    assert message in str(e.value)


@pytest.mark.parametrize("strategy, message", [
    ("rand1exp", "De.strategy: must be one of 'rand1', 'best1', got 'rand1exp': scipy's "
     "'rand1exp' is strategy='rand1', crossover='exponential'"),
    ("best1bin", "got 'best1bin': scipy's 'best1bin' is strategy='best1'"),
    ("randtobest1exp", "scipy's 'randtobest1exp' has no counterpart here; the mutations are "
     "'rand1', 'best1', CurrentToPBest and CurrentToPBestRandomP"),
    ("rand3", "De.strategy: must be one of 'rand1', 'best1', got 'rand3'"),
])
def test_scipys_strategy_names_say_where_they_go(strategy, message):
    import brenvald as bv
    with pytest.raises(ValueError) as e:
        bv.De(strategy=strategy)
    assert str(e.value).endswith(message)
    assert bv.De(strategy="rand1").to_json() == '{"type":"de","strategy":"rand1"}'


def test_the_crossover_is_written_only_when_given():
    import brenvald as bv
    assert bv.De(seed=1, crossover="exponential").to_json() == \
        '{"type":"de","seed":1,"crossover":"exponential"}'
    assert "crossover" not in bv.De(seed=1).to_json()
    # Binomial given runs as binomial left out, bit for bit.
    log = [[], []]
    runs = [run(config({"type": "de", "seed": 2, "population_size": 12, **extra},
                       stop={"generations": 6}), recorded(out))
            for extra, out in zip(({}, {"crossover": "binomial"}), log)]
    assert log[0] == log[1] and runs[0]["best_fitness"] == runs[1]["best_fitness"]
    other = []
    run(config({"type": "de", "seed": 2, "population_size": 12, "crossover": "exponential"},
               stop={"generations": 6}), recorded(other))
    assert other != log[0]


_NOT_SHRINKING = ("invalid setting `reduction_exponent`: shapes the population's shrinking "
                  "(l_shade), which is not set")
_P_NOT_SHRINKING = ("invalid setting `p_end`: shapes p over the population's shrinking "
                    "(l_shade), which is not set")
_P_NO_PBEST = ("invalid setting `p_end`: shapes the p of a current-to-pbest strategy, which "
               "is not the one set")


@pytest.mark.parametrize("where, setting, message", [
    # The module's checks of a record, then the package's of its field and of runs whose
    # population does not shrink (a population_size given, the asynchronous mode).
    ("record", {"l_shade": 1500, "reduction_exponent": 0},
     "invalid setting `reduction_exponent`: must be above 0 and at most 1, got 0"),
    ("record", {"l_shade": 1500, "reduction_exponent": 1.5},
     "invalid setting `reduction_exponent`: must be above 0 and at most 1, got 1.5"),
    ("record", {"reduction_exponent": 0.5}, _NOT_SHRINKING),
    ("record", {"reduction_exponent": 0.5, "asynchronous": True}, _NOT_SHRINKING),
    ("package", dict(reduction_exponent=-0.5),
     "De.reduction_exponent: must be above 0 and at most 1, got -0.5"),
    ("package", dict(reduction_exponent=2.0),
     "De.reduction_exponent: must be above 0 and at most 1, got 2.0"),
    ("package", dict(reduction_exponent=0.5, population_size=20), _NOT_SHRINKING),
    ("package", dict(reduction_exponent=0.5, asynchronous=True), _NOT_SHRINKING),
    ("record", {"collapse_restart": 1e-6, "collapse_genes": 0},
     "invalid setting `collapse_genes`: must be at least 1, got 0"),
    ("record", {"collapse_genes": 2}, _NO_COLLAPSE),
    # The package sets the restart only where it sizes the population from the budget.
    ("package", dict(collapse_genes=2, population_size=20), _NO_COLLAPSE),
    ("record", {"l_shade": 1500, "p_end": 0},
     "invalid setting `p_end`: must be above 0 and at most 1, got 0"),
    ("record", {"l_shade": 1500, "p_end": 1.5},
     "invalid setting `p_end`: must be above 0 and at most 1, got 1.5"),
    ("record", {"p_end": 0.1}, _P_NOT_SHRINKING),
    ("record", {"l_shade": 1500, "p_end": 0.1, "strategy": "rand1"}, _P_NO_PBEST),
    ("record", {"l_shade": 1500, "p_end": 0.1, "strategy": "best1"}, _P_NO_PBEST),
    ("package", dict(p_end=0.0), "De.p_end: must be above 0 and at most 1, got 0.0"),
    ("package", dict(p_end=0.1, population_size=20), _P_NOT_SHRINKING),
    ("package", dict(p_end=0.1, strategy="rand1"), _P_NO_PBEST),
    ("record", {"self_adaptive": True, "asynchronous": True},
     "invalid setting `asynchronous`: takes no self-adaptive control"),
    ("package", dict(self_adaptive=True, asynchronous=True),
     "invalid setting `asynchronous`: takes no self-adaptive control"),
])
def test_the_shrinking_and_the_restart_s_genes_are_checked(where, setting, message):
    import brenvald as bv
    with pytest.raises(ValueError) as e:
        if where == "record":
            run(config({"type": "de", "seed": 1, **setting}), sphere)
        else:
            bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 5), algorithm=bv.De(seed=1, **setting),
                   stop=bv.Stop(evaluations=3000), fitness=sphere)
    assert message in str(e.value)


@pytest.mark.parametrize("form", ["real", "integer", "islands"])
def test_the_reduction_exponent_gives_more_generations_from_the_same_budget(form):
    # Below 1 the population falls fast from its start: more, smaller generations.
    import brenvald as bv
    genome = bv.Integer(bounds=[(-50, 50)] * 8) if form == "integer" else \
        bv.Real(bounds=[(-5.0, 5.0)] * 8)

    def generations(exponent):
        de = [bv.De(seed=s, reduction_exponent=exponent, polish=0) for s in (1, 2)]
        algorithm = bv.Islands(islands=de, seed=3) if form == "islands" else de[0]
        r = bv.run(genome=genome, algorithm=algorithm, stop=bv.Stop(evaluations=8000),
                   fitness=sphere)
        return r.generations, r.evaluations
    (linear, spent), (faster, same) = generations(None), generations(0.3)
    assert faster > linear * 1.2
    if form != "islands":  # islands spend theirs in whole generations
        assert same == spent == 8000


def shifted_rastrigin(x):
    z = np.asarray(x, dtype=np.float64) - 0.5
    return float(10 * len(z) + np.sum(z * z - 10 * np.cos(2 * np.pi * z)))


def test_trials_crossed_at_one_over_the_genes_find_the_basins_of_a_separable_function():
    # Rastrigin in 20 genes at 300 evaluations a gene: the package's De leaves genes in
    # wrong basins (errors 20 to 27 on these seeds); with most trials moving one gene or
    # two, each gets out on its own (5 to 6). The bound is the worst seed with against
    # the best without, far apart. (Without the sweep after the polish, which moves genes
    # one at a time too: with it both end at 1 to 9.)
    import brenvald as bv

    def best(share):
        return [bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 20),
                       algorithm=bv.De(seed=seed, low_cr_share=share, polish_sweep=0),
                       stop=bv.Stop(evaluations=6000), fitness=shifted_rastrigin).best_fitness
                for seed in (1, 2, 3)]
    assert max(best(0.9)) < min(best(None))


SEEDED = [
    {"type": "de", "seed": 3},
    {"type": "de", "seed": 3, "l_shade": 3000, "collapse_restart": 1e-3},
    {"type": "de", "seed": 3, "l_shade": 3000},
    {"type": "de", "seed": 3, "strategy": "rand1", "control": {"f": 0.5, "cr": 0.9},
     "population_size": 20},
    {"type": "de", "seed": 3, "strategy": "best1",
     "control": {"min_f": 0.4, "max_f": 0.9, "cr": 0.7}, "population_size": 20},
    {"type": "de", "seed": 3, "strategy": {"p": 0.1, "archive": 2}, "control": {"c": 0.1},
     "parallel_breeding": True, "population_size": 30},
]


@pytest.mark.parametrize("algorithm", SEEDED, ids=range(len(SEEDED)))
def test_a_seeded_run_repeats_and_matches_the_built_in_problem(algorithm):
    c = config(algorithm)
    first = summary(run(c, in_order))
    assert summary(run(c, in_order)) == first
    native = summary(run(c, None, problem=json.dumps({"type": "sphere", "dimensions": 10})))
    assert native[:4] == first[:4]


def test_parallel_breeding_is_the_same_on_any_thread_count(isolated):
    code = """
        import json, os, sys
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from brenvald import _brenvald
        from test_de import config, sphere, summary
        out = []
        for parallel in [True, False]:
            c = config({"type": "de", "seed": 5, "parallel_breeding": parallel,
                        "population_size": 200}, genes=30)
            out.append(summary(_brenvald.run(c, sphere, parallel=True)))
            out.append(summary(_brenvald.run(
                c, None, problem=json.dumps({"type": "sphere", "dimensions": 30}), parallel=True)))
        print(json.dumps(out))
    """
    here = repr(str(pathlib.Path(__file__).parent))
    one = json.loads(isolated(code.replace("CPUS", "1").replace("HERE", here)))
    many = json.loads(isolated(code.replace("CPUS", "4").replace("HERE", here)))
    assert one == many
    assert one[0] != one[2]


def test_the_default_solves_the_sphere():
    r = run(config({"type": "de", "seed": 1}, stop={"evaluations": 60000}), sphere)
    assert r["best_fitness"] < 1e-8


def test_islands_of_de_migrate_and_repeat():
    c = config({"type": "islands", "seed": 4, "interval": 3, "migrants": 2, "islands": [
        {"type": "de", "seed": 1, "population_size": 20},
        {"type": "de", "seed": 2, "strategy": "rand1", "control": {"f": 0.5, "cr": 0.9},
         "population_size": 12}]})
    first = summary(run(c, sphere))
    assert first == summary(run(c, sphere))
    assert first[3] == 21 * 32
    assert run(config({"type": "islands", "islands": [{"type": "de"}, {"type": "de"}]},
                      stop={"generations": 0}), sphere)["evaluations"] == 200


REFUSALS = [
    ({"type": "de", "population_size": 3},
     "invalid setting `population_size`: differential evolution needs at least 4 individuals, "
     "got 3"),
    ({"type": "de", "population_size": 16777217},
     "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217"),
    ({"type": "de", "l_shade": 0},
     "invalid setting `l_shade`: the minimum size must be between 4 and the population size 180, "
     "and the evaluations at least 1; got 4 and 0"),
    ({"type": "de", "strategy": {"p": 0, "archive": 1}},
     "invalid setting `strategy.p`: must be greater than 0 and at most 1, got 0"),
    ({"type": "de", "strategy": {"max_p": 1.5, "archive": 1}},
     "invalid setting `strategy.max_p`: must be greater than 0 and at most 1, got 1.5"),
    ({"type": "de", "strategy": {"p": 0.1, "archive": -1}},
     "invalid setting `strategy.archive`: must be 0 or more and finite, got -1"),
    ({"type": "de", "strategy": {"p": 0.1, "archive": 1e9}},
     "invalid setting `strategy.archive`: must keep the archive at most 16777216 (2^24) genomes, "
     "got 1000000000 for 100 individuals"),
    ({"type": "de", "control": {"min_f": 0, "max_f": 1, "cr": 0.5}},
     "invalid setting `control.f`: must be 0 < min_f <= max_f <= 2, got 0 and 1"),
    ({"type": "de", "control": {"f": 2.5, "cr": 0.5}},
     "invalid setting `control.f`: must be greater than 0 and at most 2, got 2.5"),
    ({"type": "de", "control": {"f": 0.5, "cr": 1.5}},
     "invalid setting `control.cr`: must be between 0 and 1, got 1.5"),
    ({"type": "de", "control": {"c": 0}},
     "invalid setting `control.c`: must be greater than 0 and at most 1, got 0"),
    ({"type": "de", "control": {"memory": 0}}, "invalid setting `control.memory`: must be at least 1"),
    ({"type": "de", "control": {"memory": 16777217}},
     "invalid setting `control.memory`: must be at most 16777216 (2^24), got 16777217"),
    ({"type": "de", "restarts": {"tolerance": 0, "patience": 0}},
     "invalid setting `restarts`: the tolerance must be 0 or more and finite, and the patience at "
     "least 1; got 0 and 0"),
    ({"type": "islands", "islands": [{"type": "de"}]},
     "invalid setting `islands`: at least 2 islands, got 1"),
    ({"type": "islands", "islands": []}, "invalid setting `islands`: at least 2 islands, got 0"),
    ({"type": "islands", "islands": [{"type": "de"}, {"type": "de", "population_size": 2}]},
     "invalid setting `population_size`: differential evolution needs at least 4 individuals, "
     "got 2"),
    ({"type": "islands", "islands": [GA, {"type": "de"}]},
     "the islands are all Ga or all De"),
    ({"type": "islands", "islands": [{"type": "de"}, GA]},
     "the islands are all Ga or all De"),
]


@pytest.mark.parametrize("algorithm, text", REFUSALS)
def test_settings_refusals(algorithm, text):
    assert outcome(lambda: run(config(algorithm), sphere)) == (ValueError, text)


def test_accepted_edges():
    for algorithm in [{"type": "de", "population_size": 10, "l_shade": 5000},
                      {"type": "de", "restarts": {"tolerance": 0, "patience": 1}},
                      {"type": "de", "restarts": "never", "strategy": "best1"},
                      {"type": "de", "population_size": 4, "strategy": {"p": 1, "archive": 0}}]:
        run(config(algorithm, stop={"generations": 2}), sphere)


@pytest.mark.parametrize("algorithm", [{"type": "de", "population_size": 3},
                                       {"type": "islands", "islands": [{"type": "de"}] * 2}])
def test_one_objective_only(algorithm):
    assert outcome(lambda: run(config(algorithm, objectives=("minimize", "minimize")), sphere)) == (
        ValueError, "this algorithm optimizes one objective, not 2; use Nsga2, Nsga3, Spea2, "
                    "Moead or SmsEmoa for several")


# ---- live control ------------------------------------------------------------------------

CONTROLLED = {"type": "de", "seed": 1, "population_size": 20,
              "strategy": {"p": 0.05, "archive": 1}, "control": {"f": 0.5, "cr": 0.9}}


def at_first_call(algorithm, body, fitness=sphere):
    seen = []

    def control(running, generation, *rest):
        if not seen:
            seen.append(body(running))

    run(config(algorithm, stop={"generations": 3}), fitness, control=control)
    return seen[0]


def test_get():
    assert at_first_call(CONTROLLED, lambda r: (r.get("strategy"), r.get("control"))) == (
        '{"archive":1.0,"p":0.05}', '{"cr":0.9,"f":0.5}')
    assert at_first_call({"type": "de"}, lambda r: (r.get("strategy"), r.get("control"))) == (
        '{"archive":1.0,"max_p":0.2}', '{"memory":100}')
    assert at_first_call(CONTROLLED, lambda r: outcome(lambda: r.get("Strategy"))) == (
        ValueError, no_setting("Strategy"))


SETS = [
    ("strategy", '"rand1"', None, '"rand1"'),
    ("strategy", '{"p": 0.1, "archive": 0}', None, '{"archive":0.0,"p":0.1}'),
    ("strategy", "rand1", "invalid setting `strategy`: ", '{"archive":1.0,"p":0.05}'),
    ("strategy", '{"p":0.1,"archive":1,"x":1}',
     "invalid setting `strategy`: data did not match any variant of untagged enum DeStrategy",
     '{"archive":1.0,"p":0.05}'),
    ("strategy", '{"p":0,"archive":1}',
     "invalid setting `strategy.p`: must be greater than 0 and at most 1, got 0",
     '{"archive":1.0,"p":0.05}'),
    ("control", '{"min_f":0.9,"max_f":0.5,"cr":0.5}',
     "invalid setting `control.f`: must be 0 < min_f <= max_f <= 2, got 0.9 and 0.5",
     '{"cr":0.9,"f":0.5}'),
    ("control", '{"memory":0}', "invalid setting `control.memory`: must be at least 1",
     '{"cr":0.9,"f":0.5}'),
    ("control", '{"memory": 6}', None, '{"memory":6}'),
    ("control", '{"c": 0.2}', None, '{"c":0.2}'),
    ("F", "1", no_setting("F"), None),
]


@pytest.mark.parametrize("name, text, refusal, after", SETS)
def test_set(name, text, refusal, after):
    def body(running):
        result = outcome(lambda: running.set(name, text))
        return result, (running.get(name) if after is not None else None)

    result, now = at_first_call(CONTROLLED, body)
    if refusal is None:
        assert result is None
    else:
        assert result[0] is ValueError and result[1].startswith(refusal), result
    assert now == after


def test_a_change_steers_the_rest_of_the_run():
    def setting(text):
        def control(running, generation, *rest):
            if generation == 1:
                running.set("strategy", text)
        return control
    c = config(CONTROLLED)
    same = run(c, sphere, control=setting('{"p": 0.05, "archive": 1}'))
    assert summary(same) == summary(run(c, sphere))
    assert summary(run(c, sphere, control=setting('"rand1"'))) != summary(same)


def test_islands_control_each_island():
    c = {"type": "islands", "islands": [CONTROLLED, {**CONTROLLED, "strategy": "best1"}]}

    def body(running):
        got = (running.get("0/strategy"), running.get("1/strategy"))
        running.set("1/control", '{"memory": 3}')
        return got, running.get("1/control")

    assert at_first_call(c, body) == (('{"archive":1.0,"p":0.05}', '"best1"'), '{"memory":3}')


def test_outside_the_call_and_reevaluation():
    kept = []
    at_first_call(CONTROLLED, kept.append)
    assert outcome(lambda: kept[0].get("strategy")) == (RuntimeError, NO_CALL)
    calls = []

    def control(running, generation, *rest):
        calls.append(generation)
        if len(calls) == 1:
            running.reevaluate()

    c = config(CONTROLLED, stop={"generations": 3})
    r = run(c, sphere, control=control)
    plain = run(c, sphere)
    assert r["generations"] == plain["generations"]
    assert r["evaluations"] - plain["evaluations"] == 20


# ---- checkpoints ------------------------------------------------------------------------

TAGS = {
    "de": b"_brenvald::checkpoint::Saved<'_, brenvald::algorithm::de::De>",
    "islands": b"_brenvald::checkpoint::Saved<'_, brenvald::algorithm::islands::Islands<"
               b"brenvald::algorithm::de::De>>",
}

RESUMED = {
    "de": {"type": "de", "seed": 2, "population_size": 12,
           "restarts": {"tolerance": 1e-3, "patience": 3}},
    "l_shade": {"type": "de", "seed": 2, "l_shade": 1500, "parallel_breeding": True},
    "low_cr_share": {"type": "de", "seed": 2, "l_shade": 1500, "low_cr_share": 0.5},
    "reduction_exponent": {"type": "de", "seed": 2, "l_shade": 1500,
                           "reduction_exponent": 0.5},
    "crossover": {"type": "de", "seed": 2, "l_shade": 1500, "crossover": "exponential"},
    "collapse_genes": {"type": "de", "seed": 2, "l_shade": 1500, "collapse_restart": 0.5,
                       "collapse_genes": 2},
    "p_end": {"type": "de", "seed": 2, "l_shade": 1500, "p_end": 0.05,
              "parallel_breeding": True},
    "self_adaptive": {"type": "de", "seed": 2, "l_shade": 1500, "self_adaptive": True},
    "self_adaptive, restarts": {"type": "de", "seed": 2, "population_size": 12,
                                "self_adaptive": True, "parallel_breeding": True,
                                "restarts": {"tolerance": 1e-3, "patience": 3}},
    "islands": {"type": "islands", "seed": 3, "interval": 2, "islands": [
        {"type": "de", "seed": 1, "population_size": 10},
        {"type": "de", "seed": 2, "population_size": 8, "control": {"c": 0.1}}]},
}


@pytest.mark.parametrize("name", ["de", "islands"])
def test_the_checkpoint_holds_the_tag(tmp_path, name):
    import struct
    path = tmp_path / "run.ckpt"
    run(config(RESUMED[name], stop={"generations": 3}), sphere, checkpoint=path,
        checkpoint_every=2)
    image = path.read_bytes()
    tag = TAGS[name]
    assert struct.unpack_from("<H", image, 15)[0] == len(tag)
    assert image[17:17 + len(tag)] == tag


@pytest.mark.parametrize("name", sorted(RESUMED))
def test_a_resumed_run_equals_the_unbroken_one(tmp_path, name):
    total = 9
    log = []
    unbroken = run(config(RESUMED[name], stop={"generations": total}), recorded(log))
    for split in [0, 1, 4, 7, total]:
        path = tmp_path / f"at{split}.ckpt"
        first = []
        run(config(RESUMED[name], stop={"generations": split}), recorded(first), checkpoint=path,
            checkpoint_every=1)
        rest = []
        resumed = run(config(RESUMED[name], stop={"generations": total}), recorded(rest),
                      resume=path)
        assert summary(resumed) == summary(unbroken), split
        assert first + rest == log, split
