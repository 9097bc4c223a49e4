"""Island models through `run`: every genome kind the genetic algorithm runs
on, built-in problems, the counts `on_generation` sees, the per-island names
of `control`, re-evaluation, checkpoints, and every message of the builders."""
import json
import warnings

import numpy as np
import pytest

import brenvald as bv
from brenvald._brenvald import run

from support import KINDS, batch_score, ga, on_one_and_eight_cpus, score, settings

REAL5 = {"type": "real", "bounds": [[-5, 5]] * 5}


def island(size=10, seed=1, **extra):
    """A real-vector island: gaussian mutation of rate 1, elitism 1."""
    record = {"type": "ga", "population_size": size, "seed": seed,
              "select": {"type": "tournament", "size": 2},
              "crossover": {"type": "simulated_binary", "eta": 15},
              "mutate": {"type": "gaussian", "sigma": 0.2, "rate": 1.0}}
    record.update(extra)
    return record


def islands(*records, **extra):
    return {"type": "islands", "islands": list(records), **extra}


def sphere(x):
    return float(np.sum(np.asarray(x, dtype=float) ** 2))


def same(a, b):
    assert np.array_equal(a["best_genome"], b["best_genome"])
    for key in ["best_fitness", "violation", "generations", "evaluations", "stop_reason"]:
        assert a[key] == b[key], key


@pytest.mark.parametrize("kind", sorted(KINDS))
def test_every_genome_kind_runs(kind):
    genome, _, _, dtype, genes = KINDS[kind]
    model = islands(ga(kind, seed=1), ga(kind, seed=2), ga(kind, seed=3),
                    topology="fully_connected", interval=2, migrants=1, seed=4)
    config = settings(genome, model, stop={"generations": 8})
    r = run(config, score)
    assert r["best_genome"].dtype == dtype and r["best_genome"].shape == (genes,)
    assert r["generations"] == 8 and r["stop_reason"] == "generations"
    # 3 islands of 20, elitism 1: at most 19 new children each per generation
    # (a child equal to a parent keeps its value).
    assert 60 < r["evaluations"] <= 60 + 8 * 57
    assert r["best_fitness"] == score(r["best_genome"])
    same(run(config, score), r)
    same(run(config, batch_score, batch=True), r)


def test_a_built_in_problem_and_a_python_fitness_agree():
    genome = {"type": "real", "bounds": [[-5.12, 5.12]] * 6}
    model = islands(island(20, 1), island(20, 2), topology="ring", interval=3, seed=9)
    config = settings(genome, model, stop={"generations": 15})
    built_in = run(config, None, problem='{"type": "rastrigin", "dimensions": 6}')

    def rastrigin(x):
        return float(10 * len(x) + np.sum(x * x - 10 * np.cos(2 * np.pi * x)))

    python = run(config, rastrigin)
    assert built_in["generations"] == python["generations"] == 15
    assert built_in["evaluations"] == python["evaluations"] == 40 + 15 * 38
    assert built_in["best_fitness"] < 60
    assert np.isclose(built_in["best_fitness"], rastrigin(built_in["best_genome"]))


def test_on_generation_sees_the_combined_population():
    seen = []

    def on_generation(generation, evaluations, seconds, best, genome, snapshot):
        seen.append((generation, evaluations, len(snapshot.values())))
        return True

    r = run(settings(REAL5, islands(island(10, 1), island(6, 2)), stop={"generations": 0}),
            sphere, on_generation=on_generation)
    assert r["evaluations"] == 16 and r["generations"] == 0
    assert seen == [(0, 16, 16)]

    seen.clear()
    r = run(settings(REAL5, islands(island(10, 1), island(10, 2)), stop={"generations": 3}),
            sphere, on_generation=on_generation)
    assert r["evaluations"] == 74
    assert seen == [(0, 20, 20), (1, 38, 20), (2, 56, 20), (3, 74, 20)]


def test_the_snapshot_lists_island_zero_first():
    first = []

    def on_generation(generation, evaluations, seconds, best, genome, snapshot):
        first.append(snapshot.values().tolist())
        return False

    order = []
    run(settings(REAL5, islands(island(4, 1), island(3, 2)), stop={"generations": 5}),
        lambda x: order.append(sphere(x)) or sphere(x), on_generation=on_generation)
    assert first == [order]


def test_seeded_islands_repeat_and_island_seeds_are_their_own():
    model = islands(island(10, 1), island(10, 2), topology="random", interval=2, seed=7)
    config = settings(REAL5, model, stop={"generations": 12})
    a, b = run(config, sphere), run(config, sphere)
    same(a, b)
    # Islands seeded alike evolve alike until they first migrate.
    twins = islands(island(10, 5), island(10, 5), topology="isolated", interval=0, migrants=0)
    logs = [[], []]
    seen = []

    def on_generation(generation, evaluations, seconds, best, genome, snapshot):
        values = snapshot.values()
        seen.append(np.array_equal(values[:10], values[10:]))
        return True

    run(settings(REAL5, twins, stop={"generations": 5}), sphere, on_generation=on_generation)
    assert all(seen)


def test_thread_count_changes_nothing(isolated):
    code = """
        import json, sys
        import os
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from brenvald._brenvald import run
        from test_islands import island, islands, settings, REAL5, sphere
        out = []
        for topology in ["ring", "fully_connected", "random"]:
            model = islands(*[island(30, s, parallel_breeding=s % 2 == 0) for s in range(4)],
                            topology=topology, interval=3, seed=5)
            r = run(settings(REAL5, model, stop={"generations": 20}), sphere, parallel=True)
            out.append([r["best_genome"].tolist(), r["best_fitness"], r["evaluations"]])
        print(json.dumps(out))
    """
    one, many = on_one_and_eight_cpus(isolated, code)
    assert one == many


def test_control_addresses_islands_by_index():
    answers = []

    def control(running, generation, *rest):
        if generation != 0:
            return
        answers.append(running.get("0/mutation_rate"))
        answers.append(running.get("+3/mutation_rate"))
        answers.append(running.get("003/crossover_rate"))
        running.set("1/mutation_rate", "0.3")
        answers.append(running.get("1/mutation_rate"))
        answers.append(running.get("0/mutation_rate"))
        for name, value in [("1/crossover", '{"type": "uniform"}'),
                            ("2/select", '{"type": "tournament", "size": 3}'),
                            ("3/mutation", '{"type": "polynomial", "eta": 20, "rate": 0.5}'),
                            ("2/crossover_rate", "0.5")]:
            running.set(name, value)
        answers.append(running.get("2/crossover_rate"))
        for call, text in [
                (lambda: running.get("4/mutation_rate"), "no island 4 of the 4"),
                (lambda: running.get("-1/mutation_rate"), "no island -1 of the 4"),
                (lambda: running.get("9" * 20 + "/mutation_rate"),
                 "no island " + "9" * 20 + " of the 4"),
                (lambda: running.get("mutation_rate"),
                 "the algorithm has no setting `mutation_rate` to control"),
                (lambda: running.get("0/"), "the algorithm has no setting `` to control"),
                (lambda: running.get("0/1/mutation_rate"),
                 "the algorithm has no setting `1/mutation_rate` to control"),
                (lambda: running.get("1/crossover"),
                 "the algorithm has no setting `crossover` to control"),
                (lambda: running.set("0/x", "1"), "the algorithm has no setting `x` to control"),
                (lambda: running.set("9/mutation_rate", "1"), "no island 9 of the 4"),
                (lambda: running.set("0/mutation_rate", "2"),
                 "invalid setting `mutation_rate`: must be between 0 and 1, got 2"),
                (lambda: running.set("0/mutate", "{}"),
                 "the algorithm has no setting `mutate` to control")]:
            with pytest.raises(ValueError) as e:
                call()
            answers.append(str(e.value) == text or str(e.value))

    model = islands(*[island(8, s) for s in range(4)], seed=1)
    r = run(settings(REAL5, model, stop={"generations": 3}), sphere, control=control)
    assert r["generations"] == 3
    assert answers[:6] == ["1.0", "1.0", "0.9", "0.3", "1.0", "0.5"]
    assert all(a is True for a in answers[6:]), answers[6:]


def test_reevaluation_counts_no_generation():
    observed, controlled = [], []

    def control(running, generation, evaluations, *rest):
        controlled.append(generation)
        if not controlled[:-1]:
            running.reevaluate()

    run(settings(REAL5, islands(island(10, 1), island(10, 2), interval=1, seed=3),
                 stop={"generations": 1}),
        sphere, control=control,
        on_generation=lambda g, e, *a: observed.append((g, e)) or True)
    assert observed == [(0, 20), (0, 40), (1, 58)]
    assert controlled == [0, 1]


def test_a_resumed_run_equals_the_unbroken_one(tmp_path):
    model = islands(island(8, 1), island(8, 2), island(8, 3), topology="random", interval=2,
                    seed=6)
    config = lambda g: settings(REAL5, model, stop={"generations": g})
    log = []

    def recorded(into):
        def fitness(x):
            into.append(np.asarray(x).tolist())
            return sphere(x)
        return fitness

    unbroken = run(config(7), recorded(log))
    for split in [0, 1, 2, 5, 7]:
        path = tmp_path / f"at{split}.ckpt"
        first, rest = [], []
        run(config(split), recorded(first), checkpoint=path, checkpoint_every=1)
        image = path.read_bytes()
        assert b"brenvald::algorithm::islands::Islands<brenvald::algorithm::ga::Ga<" in image
        resumed = run(config(7), recorded(rest), resume=str(path))
        same(resumed, unbroken)
        assert first + rest == log, split
    # Another island list is other settings.
    other = settings(REAL5, islands(island(8, 1), island(8, 2), seed=6), stop={"generations": 7})
    with pytest.raises(ValueError, match="was saved by a run with other settings"):
        run(other, sphere, resume=str(tmp_path / "at2.ckpt"))


# --- every message of the builders -----------------------------------------------------------

BINARY = {"type": "binary", "length": 8}
BIN_GA = ga("binary")
ONE = ("this algorithm optimizes one objective, not 2; use Nsga2, Nsga3, Spea2, Moead or "
       "SmsEmoa for several")

REFUSALS = [
    (REAL5, islands(island()), ["minimize"],
     "invalid setting `islands`: at least 2 islands, got 1"),
    (BINARY, islands(), ["minimize"], "invalid setting `islands`: at least 2 islands, got 0"),
    (REAL5, islands(island(), island(), interval=0), ["minimize"],
     "invalid setting `interval`: at least 1 generation"),
    (REAL5, islands(island(), island(), interval=0, migrants=0), ["minimize"],
     "invalid setting `interval`: at least 1 generation"),
    (REAL5, islands(island(), island(), topology="random", migrants=0), ["minimize"],
     "invalid setting `migrants`: at least 1"),
    (BINARY, islands(BIN_GA, {"type": "de", "population_size": 4}), ["minimize"],
     "De needs a Real genome"),
    (REAL5, islands(island(), {"type": "de", "population_size": 4}), ["minimize"],
     "the islands are all Ga or all De"),
    (REAL5, islands(island(), islands(island(), island())), ["minimize"],
     "the islands are all Ga or all De"),
    (BINARY, islands(BIN_GA, islands(BIN_GA, BIN_GA)), ["minimize"],
     "the islands are all Ga or all De"),
    (REAL5, islands(island(select={"type": "tournament", "size": 0}), {"type": "pso"}),
     ["minimize"], "invalid setting `Tournament.size`: must be between 1 and 16777216, got 0"),
    (REAL5, islands(island(), island()), ["minimize", "minimize"], ONE),
    (REAL5, islands(island(population_size=1)), ["minimize"],
     "invalid setting `scheme`: elitism must be less than the population size 1, got 1"),
]


@pytest.mark.parametrize("genome, model, objectives, text", REFUSALS)
def test_builder_messages(genome, model, objectives, text):
    with pytest.raises(ValueError) as e:
        run(settings(genome, model, objectives, {"generations": 1}), score)
    assert str(e.value) == text


def test_isolated_islands_take_interval_and_migrants_zero():
    model = islands(island(6, 1), island(6, 2), topology="isolated", interval=0, migrants=0)
    r = run(settings(REAL5, model, stop={"generations": 4}), sphere)
    assert r["generations"] == 4 and r["evaluations"] == 12 + 4 * 10


def test_all_de_islands_run():
    r = run(settings(REAL5, islands({"type": "de", "population_size": 4},
                                    {"type": "de", "population_size": 4}),
                     stop={"generations": 1}), sphere)
    assert r["generations"] == 1 and r["evaluations"] == 16


# --- De islands share one budget ------------------------------------------------------------

def _de_islands(sizes):
    return bv.Islands(islands=[bv.De(seed=i + 1, population_size=s) for i, s in enumerate(sizes)],
                      seed=1)


# (population sizes, None for the default; budget; the refusal, or None where it runs)
SHARED_BUDGETS = [
    ((10, 4), 18, None),
    ((6, 7), 13, None),
    ((4, 4, 30), 40, None),
    ((10, 4), 13, "De: Stop(evaluations=13) is below the first generation of the 2 islands, "
                  "14 genomes (10 + 4; island 0: the population_size given): give at least 14 "
                  "evaluations, or a smaller population_size"),
    ((10, None), 12, "De: Stop(evaluations=12) is below the first generation of the 2 islands, "
                     "16 genomes (10 + 6; island 0: the population_size given): give at least "
                     "19 evaluations, or a smaller population_size"),
    ((5, 5), 9, "De: Stop(evaluations=9) is below the first population of 5 genomes on each of "
                "2 islands (the population_size given): give at least 10 evaluations, or a "
                "smaller population_size"),
    ((5, 4, 4, 12, 12, 12), 40,
     "De: Stop(evaluations=40) is below the first generation of the 6 islands, 49 genomes "
     "(5 + 2 of 4 + 3 of 12; island 3: the population_size given): give at least 49 "
     "evaluations, or a smaller population_size"),
    # Islands of De take no other genome: that is the refusal, whatever the budget.
    ((10, 4), 5, "islands of De need a Real genome"),
]


@pytest.mark.parametrize("sizes, budget, refusal", SHARED_BUDGETS)
def test_de_islands_are_refused_only_where_their_first_generations_pass_the_budget(
        sizes, budget, refusal):
    genome = bv.Real(bounds=[(-5, 5)] * 4)
    if refusal is not None:
        given = bv.Integer(bounds=[(-5, 5)] * 4) if "Real genome" in refusal else genome
        with pytest.raises(ValueError) as e:
            bv.run(genome=given, algorithm=_de_islands(sizes), fitness=sphere,
                   stop=bv.Stop(evaluations=budget))
        assert str(e.value) == refusal
        if given is not genome:
            return
        # The budget the refusal names runs.
        budget = int(refusal.split("give at least ")[1].split()[0])
    spent = []
    r = bv.run(genome=genome, algorithm=_de_islands(sizes), stop=bv.Stop(evaluations=budget),
               fitness=lambda x: spent.append(1) or sphere(x))
    assert r.evaluations == len(spent) >= budget and r.stop_reason == "evaluations"
    if None not in sizes:
        # Whole generations of all islands: past the budget by less than one of them.
        assert len(spent) - budget < sum(sizes)


# --- a resume with other islands ------------------------------------------------------------

def _two(kind, count=2, **extra):
    cls = bv.Ga if kind == "ga" else bv.De
    return bv.Islands(islands=[cls(seed=i + 1, population_size=6) for i in range(count)],
                      **extra)


# (the islands saved, the algorithm resumed, its stop, the note naming what differs)
OTHER_ISLANDS = [
    ("ga", lambda: _two("ga", 3), 4, "algorithm.islands: 3 items here, 2 in the file"),
    ("de", lambda: _two("de", 3), 4, "algorithm.islands: 3 items here, 2 in the file"),
    ("ga", lambda: _two("ga", topology="random"), 4,
     "algorithm.topology: 'random' here, none in the file"),
    ("ga", lambda: bv.Islands(islands=[bv.Ga(seed=1, population_size=6),
                                       bv.Ga(seed=5, population_size=6)]), 4,
     "algorithm.islands[1].seed: 5 here, 2 in the file"),
    ("ga", lambda: bv.Ga(seed=1, population_size=6), 4,
     "algorithm.type: 'ga' here, 'islands' in the file"),
    # A De under a stop without a budget: other settings, not a polish that needs one.
    ("de", lambda: bv.De(seed=1, population_size=6), 4,
     "algorithm.type: 'de' here, 'islands' in the file"),
    ("de", lambda: bv.De(seed=1, population_size=6), bv.Stop(evaluations=400),
     "algorithm.type: 'de' here, 'islands' in the file"),
]


@pytest.mark.parametrize("kind, algorithm, stop, note", OTHER_ISLANDS)
def test_a_resume_with_other_islands_is_refused_naming_the_difference(
        tmp_path, kind, algorithm, stop, note):
    path = tmp_path / "islands.ckpt"
    genome = bv.Real(bounds=[(-5, 5)] * 4)
    bv.run(genome=genome, algorithm=_two(kind), fitness=sphere, stop=bv.Stop(generations=2),
           checkpoint=path, checkpoint_every=1)
    stop = stop if isinstance(stop, bv.Stop) else bv.Stop(generations=stop)
    for start in (lambda **kw: bv.run(**kw, fitness=sphere), bv.AskTell):
        with pytest.raises(ValueError) as e:
            start(genome=genome, algorithm=algorithm(), stop=stop, resume=path)
        assert str(e.value).startswith(f"{path} was saved by a run with other settings: ")
        assert e.value.__notes__[-1] == f"the settings that differ: {note}"


@pytest.mark.parametrize("kind", ["ga", "de"])
def test_a_history_row_is_a_generation_of_the_whole_model(kind):
    seen = []

    def on_generation(generation, evaluations, seconds, best, genome, snapshot):
        seen.append((evaluations, float(np.min(snapshot.values()))))
        return True

    def control(running, generation, *rest):
        if generation == 2 and len(seen) == 3:
            running.reevaluate()

    r = bv.run(genome=bv.Real(bounds=[(-5, 5)] * 4), fitness=sphere, history=True,
               algorithm=_two(kind, 3, interval=1, topology="random", seed=2),
               stop=bv.Stop(generations=4), on_generation=on_generation, control=control)
    h = r.history
    # The re-evaluation's row stands at its generation; every row counts all islands.
    assert h.generation.tolist() == [0, 1, 2, 2, 3, 4]
    assert h.evaluations.tolist() == [e for e, _ in seen] == [18 * (i + 1) for i in range(6)]
    # The best over every island, never worse than any island's members.
    assert all(b <= low for b, (_, low) in zip(h.best_fitness, seen))
    assert h.best_fitness[-1] == r.best_fitness == sphere(r.best_genome)


ROWS = np.zeros((30, 4))
# (the islands, the stop, the note naming the island whose genomes are too many)
TOO_MANY_GIVEN = [
    (lambda: bv.Islands(islands=[bv.Ga(population_size=10),
                                 bv.Ga(population_size=10, initial_genomes=ROWS)]),
     bv.Stop(generations=2), "at most the population size 10, got 30", "of Islands.islands[1]"),
    (lambda: bv.Islands(islands=[bv.De(seed=1, initial_genomes=ROWS), bv.De(seed=2)]),
     bv.Stop(evaluations=20), "at most the population size 10, got 30",
     "of Islands.islands[0], whose population is the default for its share of the budget: "
     "10 of Stop(evaluations=20) over 2 islands"),
    # Refused alone under the whole budget too (its first population): the island alone.
    (lambda: bv.Islands(islands=[bv.De(seed=1, asynchronous=True, initial_genomes=ROWS[[0] * 120]),
                                 bv.De(seed=2)]),
     bv.Stop(evaluations=20), "at most the population size 100, got 120",
     "of Islands.islands[0]"),
    # A whole model's population given to one island: its rows named, of islands alike or not.
    (lambda: bv.Islands(islands=[bv.Ga(seed=1, population_size=10)]
                        + [bv.Ga(seed=2, population_size=10, initial_genomes=ROWS[:20])]),
     bv.Stop(generations=2), "at most the population size 10, got 20",
     ["of Islands.islands[1]", "an island's initial_genomes are its own members; an Islands "
      "result's population holds every island's, island 0's first: with islands of 10, island "
      "i's are population.genomes[i * 10:(i + 1) * 10]"]),
    (lambda: bv.Islands(islands=[bv.Ga(seed=1, population_size=6),
                                 bv.Ga(seed=2, population_size=16, initial_genomes=ROWS),
                                 bv.Ga(seed=3, population_size=8)]),
     bv.Stop(generations=2), "at most the population size 16, got 30",
     ["of Islands.islands[1]", "an island's initial_genomes are its own members; an Islands "
      "result's population holds every island's, island 0's first: with islands of 6, 16 and "
      "8, island 0's are population.genomes[0:6], island 1's [6:22] and island 2's [22:30]"]),
]


@pytest.mark.parametrize("algorithm, stop, text, note", TOO_MANY_GIVEN)
def test_too_many_genomes_given_to_an_island_name_it(algorithm, stop, text, note):
    with pytest.raises(ValueError) as e:
        bv.run(genome=bv.Real(bounds=[(-5, 5)] * 4), algorithm=algorithm(), fitness=sphere,
               stop=stop)
    assert str(e.value) == f"invalid setting `initial_genomes`: {text}"
    assert e.value.__notes__ == (note if isinstance(note, list) else [note])


ALIKE = "have the same settings and the same seed, so they make the same generations"

# (islands, topology, the islands named alike or None)
ALIKE_ISLANDS = [
    ([bv.Ga(seed=1, population_size=6)] * 3, "ring", "islands 0, 1 and 2 "),
    ([bv.Ga(seed=1, population_size=6)] * 2, "isolated", "islands 0 and 1 "),
    ([bv.De(seed=4, population_size=6)] * 2 + [bv.De(seed=5, population_size=6)] * 2, "random",
     "islands 0 and 1; 2 and 3 "),
    ([bv.Ga(seed=1, population_size=6), bv.Ga(seed=2, population_size=6)], "ring", None),
    ([bv.Ga(seed=1, population_size=6), bv.Ga(seed=1, population_size=7)], "ring", None),
    # Without a seed each island draws its own.
    ([bv.Ga(population_size=6)] * 2, "ring", None),
]


def _island_runs(members, topology):
    return [lambda: bv.run(genome=bv.Real(bounds=[(-3.0, 3.0)] * 3),
                           algorithm=bv.Islands(seed=1, islands=members, topology=topology),
                           fitness=sphere, stop=bv.Stop(generations=4)),
            lambda: bv.AskTell(genome=bv.Real(bounds=[(-3.0, 3.0)] * 3),
                               algorithm=bv.Islands(seed=1, islands=members, topology=topology),
                               stop=bv.Stop(generations=4))]


@pytest.mark.parametrize("members, topology, named", ALIKE_ISLANDS)
def test_islands_alike_in_settings_and_seed_are_warned_of(members, topology, named):
    # Alike, they repeat one search at the cost of several: the run and AskTell say so.
    kind = type(members[0]).__name__
    for start in _island_runs(members, topology):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            start()
        said = [str(w.message) for w in caught if ALIKE in str(w.message)]
        if named is None:
            assert said == []
        else:
            assert said == [
                f"{named}{ALIKE} for as long as they are sent the same migrants (the whole "
                "run, where every island is alike and the topology isn't \"random\"), spending "
                "their evaluations on one search: give each island a seed of its own, as "
                f"islands=[bv.{kind}(seed=s) for s in range({len(members)})], or none (each "
                "then draws one)"]


PARTLY = "the island model is seeded in part: "
LEFT_OUT = (": a seed left out is drawn from the operating system, so the run goes otherwise "
            "each time; give ")

# (islands' seeds, the model's seed, topology, what is said to be missing and given, or None)
PARTLY_SEEDED = [
    ([None, None, None], 7, "ring",
     "islands 0, 1 and 2 have no seed" + LEFT_OUT + "each island a seed of its own, as "
     "islands=[bv.Ga(seed=s) for s in range(3)]"),
    ([1, None], None, "isolated",
     "island 1 has no seed" + LEFT_OUT + "each island a seed of its own, as "
     "islands=[bv.Ga(seed=s) for s in range(2)]"),
    ([1, 2], None, "random",
     "the model has no seed for its random topology's migrations" + LEFT_OUT
     + "the model one, bv.Islands(..., seed=0)"),
    ([None, 2], None, "random",
     "island 0 has no seed; the model has no seed for its random topology's migrations"
     + LEFT_OUT + "each island a seed of its own, as islands=[bv.Ga(seed=s) for s in "
     "range(2)] and the model one, bv.Islands(..., seed=0)"),
    # Seeded wholly (a ring, a full graph and isolated islands draw nothing of the model's),
    # or not at all: nothing to say.
    ([1, 2], None, "ring", None),
    ([1, 2], None, "fully_connected", None),
    ([1, 2], 3, "random", None),
    ([None, None], None, "random", None),
]


@pytest.mark.parametrize("seeds, seed, topology, said", PARTLY_SEEDED)
def test_an_island_model_seeded_in_part_is_warned_of(seeds, seed, topology, said, tmp_path):
    # Seeded in part, it drew the rest from the operating system: it went otherwise each
    # time though seeds were given, without a word.
    def algorithm():
        return bv.Islands(seed=seed, topology=topology, interval=2,
                          islands=[bv.Ga(seed=s, population_size=6) for s in seeds])

    settings = dict(genome=bv.Real(bounds=[(-3.0, 3.0)] * 3), stop=bv.Stop(generations=4))
    starts = [lambda: bv.run(**settings, algorithm=algorithm(), fitness=sphere),
              lambda: bv.AskTell(**settings, algorithm=algorithm())]
    for start in starts:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            start()
        told = [str(w.message) for w in caught if PARTLY in str(w.message)]
        assert told == ([] if said is None else [PARTLY + said])
    if said is None and None not in seeds:
        same(bv.run(**settings, algorithm=algorithm(), fitness=sphere),
             bv.run(**settings, algorithm=algorithm(), fitness=sphere))
    # A run resumed from its file goes on with the seeds the file holds: nothing to say.
    path = tmp_path / "run.ckpt"
    bv.run(**settings, algorithm=algorithm(), fitness=sphere, checkpoint=path,
           checkpoint_every=1)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        bv.run(**dict(settings, stop=bv.Stop(generations=6)), algorithm=algorithm(),
               fitness=sphere, resume=path)
    assert [w for w in caught if PARTLY in str(w.message)] == []
