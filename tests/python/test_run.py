"""The `run` entry: a whole optimisation from Python, its result dictionary,
its arguments and every refusal of the settings, in the order `run` checks."""
import json
import math
import os
import pathlib
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

from brenvald import _brenvald

from support import (CASES, KINDS, batch_score, ga, local_search, on_one_and_eight_cpus,
                     registered_algorithms, score, settings)

run = _brenvald.run

NAN = float("nan")
KEYS = ["best_genome", "best_fitness", "violation", "generations", "evaluations", "seconds",
        "stop_reason"]


def config_for(kind, algorithm, generations=15):
    make = ga if algorithm == "ga" else local_search
    return settings(KINDS[kind][0], make(kind), stop={"generations": generations})


@pytest.mark.parametrize("kind, algorithm", CASES)
def test_a_seeded_run_end_to_end(kind, algorithm):
    seen = []
    r = run(config_for(kind, algorithm), lambda x: seen.append(x.copy()) or score(x))
    assert list(r) == KEYS
    genome = r["best_genome"]
    assert genome.dtype == KINDS[kind][3] and genome.shape == (KINDS[kind][4],)
    assert all(x.dtype == KINDS[kind][3] and x.shape == genome.shape for x in seen)
    assert r["evaluations"] == len(seen)
    assert r["generations"] == 15 and r["stop_reason"] == "generations"
    assert r["best_fitness"] == score(genome) == min(score(x) for x in seen)
    assert r["violation"] == 0.0
    assert isinstance(r["seconds"], float) and r["seconds"] >= 0
    if kind == "permutation":
        assert sorted(genome) == list(range(8))
    # The same seed gives the same run, by every route to the fitness.
    for options in [{}, {"parallel": True}, {"batch": True}]:
        fitness = batch_score if options.get("batch") else score
        again = run(config_for(kind, algorithm), fitness, **options)
        assert np.array_equal(again["best_genome"], genome), options
        assert again["best_fitness"] == r["best_fitness"]
        assert (again["generations"], again["evaluations"]) == (r["generations"],
                                                               r["evaluations"])


def test_the_thread_count_changes_nothing(isolated):
    code = """
        import json, os, sys
        cpus = sys.argv[1:] and int(sys.argv[1])
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        import numpy as np
        from brenvald import _brenvald
        sys.path.insert(0, HERE)
        from support import CASES, KINDS, ga, local_search, settings, score
        out = []
        for kind, algorithm in CASES:
            record = (ga(kind, parallel_breeding=True, population_size=40)
                      if algorithm == "ga" else local_search(kind, neighbors=16))
            r = _brenvald.run(settings(KINDS[kind][0], record, stop={"generations": 10}),
                              score, parallel=True)
            out.append([r["best_genome"].astype(float).tolist(), r["best_fitness"],
                        r["evaluations"]])
        print(json.dumps(out))
    """
    one, many = on_one_and_eight_cpus(isolated, code)
    assert one == many


def distinct_rows(a):
    return len({row.tobytes() for row in np.ascontiguousarray(a)})


# Small spaces, where children often repeat a member.
SMALL = {"real": {"type": "real", "bounds": [[-5, 5]] * 2},
         "binary": {"type": "binary", "length": 6},
         "integer": {"type": "integer", "bounds": [[0, 3]] * 3},
         "permutation": {"type": "permutation", "length": 4},
         "adaptive_real": KINDS["adaptive_real"][0]}


@pytest.mark.parametrize("kind", sorted(SMALL))
def test_eliminate_duplicates_breeds_repeated_children_again(kind, tmp_path):
    def record(on, parallel=False):
        extra = {} if on is None else {"eliminate_duplicates": on}
        return settings(SMALL[kind], ga(kind, population_size=12, crossover_rate=0.5, mutation_rate=0.5,
                                        parallel_breeding=parallel, **extra),
                        stop={"generations": 12})

    def repeats(on):
        counts = []

        def watch(generation, evaluations, seconds, best, genome, snapshot):
            counts.append(len(snapshot.genomes()) - distinct_rows(snapshot.genomes()))
            return True
        r = run(record(on), score, on_generation=watch)
        return r, sum(counts[1:])

    plain, many = repeats(None)
    off, _ = repeats(False)
    assert off["best_genome"].tobytes() == plain["best_genome"].tobytes()
    assert off["evaluations"] == plain["evaluations"]
    unbroken, none = repeats(True)
    assert many > 0 and none < many, (many, none)
    # Bred on the pool or not, resumed or not: the same run.
    for parallel in (False, True):
        whole = run(record(True, parallel), score)
        path = tmp_path / f"{parallel}.ckpt"
        part = settings(SMALL[kind], ga(kind, population_size=12, crossover_rate=0.5, mutation_rate=0.5,
                                        parallel_breeding=parallel, eliminate_duplicates=True),
                        stop={"generations": 5})
        run(part, score, checkpoint=path, checkpoint_every=1)
        resumed = run(record(True, parallel), score, resume=str(path))
        assert resumed["best_genome"].tobytes() == whole["best_genome"].tobytes()
        assert resumed["evaluations"] == whole["evaluations"]
        assert resumed["best_fitness"] == whole["best_fitness"]


GA_KINDS = ("real", "binary", "integer", "permutation", "adaptive_real")


@pytest.mark.parametrize("kind", GA_KINDS)
def test_shuffled_tournaments_deal_the_contestants(kind, tmp_path):
    def record(on, parallel=False, duplicates=False, generations=12):
        extra = {} if on is None else {"shuffled_tournaments": on}
        return settings(KINDS[kind][0], ga(kind, parallel_breeding=parallel,
                                           eliminate_duplicates=duplicates, **extra),
                        stop={"generations": generations})

    def populations(text):
        seen = []

        def watch(generation, evaluations, seconds, best, genome, snapshot):
            seen.append(np.ascontiguousarray(snapshot.genomes()).tobytes())
            return True
        r = run(text, score, on_generation=watch)
        return r["best_genome"].tobytes(), r["evaluations"], seen

    plain = populations(record(None))
    assert populations(record(False)) == plain
    assert populations(record(True)) != plain
    # Bred on the pool or not, duplicates bred again or not, resumed or not: the same run.
    for parallel, duplicates in ((False, False), (True, True)):
        whole = run(record(True, parallel, duplicates), score)
        path = tmp_path / f"{parallel}.ckpt"
        run(record(True, parallel, duplicates, generations=5), score, checkpoint=path,
            checkpoint_every=1)
        resumed = run(record(True, parallel, duplicates), score, resume=str(path))
        for key in ("best_genome", "best_fitness", "evaluations"):
            assert np.array_equal(resumed[key], whole[key]), key


SHUFFLED_REFUSED = "invalid setting `shuffled_tournaments`: takes a Tournament selection only"


def test_shuffled_tournaments_leave_a_selection_set_while_running_as_it_is(tmp_path):
    # The package's Ga on real genes deals its tournaments from shuffles; a control may
    # still set another selection, which then draws as it does, and the run saves.
    rank = {"type": "rank", "pressure": 1.5}

    def control(running, generation, *rest):
        if generation == 1:
            running.set("select", json.dumps(rank))

    def ended(on):
        extra = {} if on is None else {"shuffled_tournaments": on}
        r = run(settings(KINDS["real"][0], ga("real", **extra), stop={"generations": 6}),
                score, control=control, checkpoint=tmp_path / f"{on}.ckpt",
                checkpoint_every=1)
        return r["best_genome"].tobytes(), r["evaluations"]
    with_shuffles = ended(True)
    assert with_shuffles != ended(None)  # the first generation's tournaments differ
    # Its state, the Rank beside the setting, loads again.
    resumed = run(settings(KINDS["real"][0], ga("real", shuffled_tournaments=True),
                           stop={"generations": 8}), score,
                  resume=str(tmp_path / "True.ckpt"))
    assert resumed["generations"] == 8


@pytest.mark.parametrize("how", ["settings", "package"])
def test_shuffled_tournaments_take_a_tournament_only(how):
    rank = {"type": "rank", "pressure": 1.5}
    if how == "settings":
        def go():
            run(settings(KINDS["real"][0], ga("real", select=rank, shuffled_tournaments=True),
                         stop={"generations": 3}), score)
    else:
        import brenvald as bv

        def go():
            bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 3),
                   algorithm=bv.Ga(select=bv.Rank(pressure=1.5), shuffled_tournaments=True),
                   stop=bv.Stop(generations=3), fitness=score)
    with pytest.raises(ValueError) as caught:
        go()
    assert str(caught.value).startswith(SHUFFLED_REFUSED), str(caught.value)


def test_a_run_minimizes_and_maximizes():
    genome = {"type": "real", "bounds": [[-1, 1]] * 3}
    record = {"type": "ga", "population_size": 30, "seed": 3,
              "select": {"type": "tournament", "size": 3},
              "crossover": {"type": "simulated_binary", "eta": 15},
              "mutate": {"type": "polynomial", "eta": 20, "rate": 0.3}}
    low = run(settings(genome, record, ["minimize"], {"generations": 40}), lambda x: float(x.sum()))
    high = run(settings(genome, record, ["maximize"], {"generations": 40}), lambda x: float(x.sum()))
    assert low["best_fitness"] < -2.5 and high["best_fitness"] > 2.5


# --- result dictionary -----------------------------------------------------------------------

def test_an_invalid_best_has_no_fitness():
    r = run(config_for("real", "ga", 2), lambda x: None)
    assert r["best_fitness"] is None and math.isnan(r["violation"])
    r = run(config_for("real", "ga", 2), lambda x: NAN)
    assert r["best_fitness"] is None and math.isnan(r["violation"])


def test_constrained_answers_reach_the_result():
    r = run(config_for("real", "ga", 2), lambda x: (1.0, 0.5))
    assert (r["best_fitness"], r["violation"]) == (1.0, 0.5)
    r = run(config_for("real", "ga", 2), lambda x: (1.0, -0.0))
    assert math.copysign(1, r["violation"]) == 1.0
    r = run(config_for("real", "ga", 2), lambda x: (math.inf, math.inf))
    assert (r["best_fitness"], r["violation"]) == (math.inf, math.inf)


@pytest.mark.parametrize("answer", [3, 3.0, True, np.float64(3), np.int64(3)])
def test_numbers_of_every_kind_are_scores(answer):
    r = run(config_for("real", "ga", 1), lambda x: answer)
    assert r["best_fitness"] == float(answer)


# --- stop conditions -------------------------------------------------------------------------

def stopped(stop, fitness=score, kind="real"):
    return run(settings(KINDS[kind][0], ga(kind, population_size=10), stop=stop), fitness)


def test_stop_conditions():
    r = stopped({"evaluations": 5})
    assert (r["stop_reason"], r["generations"], r["evaluations"]) == ("evaluations", 0, 10)
    # Both hold after the first evaluation: generations is tested first.
    r = stopped({"generations": 0, "evaluations": 5})
    assert (r["stop_reason"], r["evaluations"]) == ("generations", 10)
    r = stopped({"target": 1e9})
    assert (r["stop_reason"], r["generations"]) == ("target", 0)
    r = stopped({"seconds": 0})
    assert (r["stop_reason"], r["generations"]) == ("time", 0)
    # An equal child is no improvement.
    r = stopped({"stagnation": 1}, lambda x: 0.0)
    assert (r["stop_reason"], r["generations"]) == ("stagnation", 1)
    r = stopped({"generations": 100, "seconds": 1e-9})
    assert r["stop_reason"] == "time"


STOP_REFUSALS = [
    ({}, "a run needs a stop condition: generations, evaluations, target, time or stagnation"),
    ({"stagnation": 0}, "`stagnation` must be at least 1 generation"),
    ({"seconds": -1},
     "`time` of -1 seconds: cannot convert float seconds to Duration: value is negative"),
    ({"seconds": 1e30}, "`time` of 1000000000000000000000000000000 seconds: cannot convert float "
                        "seconds to Duration: value is either too big or NaN"),
    ({"generations": 3, "seconds": -0.5},
     "`time` of -0.5 seconds: cannot convert float seconds to Duration: value is negative"),
]


@pytest.mark.parametrize("stop, text", STOP_REFUSALS)
def test_stop_refusals(stop, text):
    calls = []
    with pytest.raises(ValueError) as e:
        run(settings(KINDS["real"][0], ga("real"), stop=stop), lambda x: calls.append(1) or 0.0)
    assert str(e.value) == text
    assert calls == []


# --- on_generation and Python errors ---------------------------------------------------------

def test_on_generation_sees_every_generation():
    seen = []

    def observe(*args):
        seen.append(args)
        return True

    r = run(settings(KINDS["real"][0], ga("real", population_size=10), stop={"generations": 3}),
            score, on_generation=observe)
    assert [a[0] for a in seen] == [0, 1, 2, 3]
    assert seen[0][1] == 10 and seen[-1][1] == r["evaluations"]
    for generation, evaluations, seconds, best, genome, snapshot in seen:
        assert type(generation) is int and type(evaluations) is int
        assert type(seconds) is float
        assert best == score(genome)
        assert type(snapshot) is _brenvald.Snapshot
        assert snapshot.genomes().shape == (10, 6)
        assert np.nanmin(snapshot.values()) == best
    assert seen[-1][3] == r["best_fitness"]


@pytest.mark.parametrize("stop", [False, np.False_])
def test_on_generation_false_aborts(stop):
    seen = []

    def observe(g, *rest):
        seen.append(g)
        return stop if g == 1 else True

    r = run(config_for("real", "ga"), score, on_generation=observe)
    assert (r["stop_reason"], r["generations"]) == ("aborted", 1)
    assert seen == [0, 1]


@pytest.mark.parametrize("answer, text", [
    (None, "'None' is not an instance of 'bool'"),
    (1, "'int' object is not an instance of 'bool'"),
    ("yes", "'str' object is not an instance of 'bool'"),
    (np.array([True]), "'ndarray' object is not an instance of 'bool'"),
])
def test_on_generation_returns_a_bool(answer, text):
    with pytest.raises(TypeError) as e:
        run(config_for("real", "ga"), score, on_generation=lambda *a: answer)
    assert str(e.value) == text


def raising_at_call(error, at):
    """A fitness that scores as `score` and raises `error` at its call `at`, and its calls."""
    calls = []

    def fitness(x):
        calls.append(1)
        if len(calls) == at:
            raise error
        return score(x)

    return fitness, calls


def test_errors_of_python_code_are_raised_unchanged():
    mine = ValueError("x")

    def observe(g, *rest):
        if g == 2:
            raise mine
        return True

    with pytest.raises(ValueError) as e:
        run(config_for("real", "ga"), score, on_generation=observe)
    assert e.value is mine
    fitness, calls = raising_at_call(mine, 15)
    with pytest.raises(ValueError) as e:
        run(config_for("real", "ga"), fitness, on_generation=lambda *a: True)
    assert e.value is mine and len(calls) == 15


def test_a_keyboard_interrupt_in_the_fitness_ends_the_run():
    def fitness(x):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        run(config_for("real", "ga"), fitness)


def test_ctrl_c_ends_a_run_without_on_generation(stops_at_ctrl_c):
    stops_at_ctrl_c("""
        import json, time
        from brenvald import _brenvald
        config = json.dumps({"genome": {"type": "real", "bounds": [[0, 1]]},
            "algorithm": {"type": "ga", "population_size": 4, "select": {"type": "random"},
                          "crossover": {"type": "uniform"},
                          "mutate": {"type": "gaussian", "sigma": 0.1, "rate": 1.0}},
            "objectives": ["minimize"], "stop": {"seconds": 60}})
    """, "_brenvald.run(config, lambda x: time.sleep(0.001) or 0.0)", delay=0.3)


@pytest.mark.serial
def test_other_threads_run_while_a_run_calls_no_python_code():
    # The builtin `sum` never enters the interpreter's loop: only the run
    # letting go of the interpreter between its calls lets the other thread in.
    ticks, done = [], threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(1)
            time.sleep(0.001)

    config = json.dumps({"genome": {"type": "real", "bounds": [[0, 1]] * 5},
                         "algorithm": ga("real"), "objectives": ["minimize"],
                         "stop": {"seconds": 0.5}})
    other = threading.Thread(target=tick)
    other.start()
    try:
        result = run(config, sum)
    finally:
        done.set()
        other.join()
    assert result["stop_reason"] == "time" and len(ticks) > 20



# Runs whose settings build a large first population; the resume file is refused
# once the algorithm is built, so building is nearly all the call does.
LARGE_BUILDS = {
    "cmaes": ("Cmaes", 2000, 800, "Sphere"),
    "ga": ("Ga", 10000, 1000, "Sphere"),
    "nsga2": ("Nsga2", 10000, 1000, "multi.Zdt1"),
}


@pytest.mark.serial
@pytest.mark.parametrize("name", sorted(LARGE_BUILDS))
def test_other_threads_run_while_a_run_builds_its_algorithm(tmp_path, name):
    # Held through the build, the interpreter let the other thread in only
    # before and after it: one gap of nearly the whole call, every time. On a
    # busy machine the other thread can also wait that long for a core, now
    # and then: the best of three calls counts.
    import brenvald as bv
    algorithm, population, genes, problem = LARGE_BUILDS[name]
    problem = (bv.problems.multi.Zdt1(variables=genes) if problem == "multi.Zdt1"
               else bv.problems.Sphere(dimensions=genes))
    refused = tmp_path / "refused.ckpt"
    refused.write_bytes(b"not one")

    def longest_gap():
        ticks, done = [], threading.Event()

        def tick():
            while not done.is_set():
                ticks.append(time.perf_counter())
                time.sleep(0.001)

        other = threading.Thread(target=tick)
        other.start()
        try:
            start = time.perf_counter()
            with pytest.raises(ValueError, match="not a brenvald checkpoint"):
                bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * genes), problem=problem,
                       algorithm=getattr(bv, algorithm)(population_size=population, seed=1),
                       stop=bv.Stop(generations=5), resume=refused)
            end = time.perf_counter()
        finally:
            done.set()
            other.join()
        inside = [start] + [t for t in ticks if start < t < end] + [end]
        return max(b - a for a, b in zip(inside, inside[1:])), end - start

    gaps = []
    for _ in range(3):
        longest, call = longest_gap()
        gaps.append((longest, call))
        if longest < call / 2:
            break
    else:
        raise AssertionError(f"the longest gap, then the call, of each of three calls: {gaps}")


# --- the Python fitness answers, through run -------------------------------------------------

NUMBER = ("a fitness function returns a number, None (an invalid solution) or a tuple "
          "(score, constraint violation), not {}")
PAIR = "a fitness function's tuple is (score, constraint violation), two numbers, not {}"
NEGATIVE = "invalid fitness: a constraint violation can't be negative, got {}"

ANSWER_REFUSALS = [
    ("abc", TypeError, NUMBER.format("str")),
    ([1.0, 0.0], TypeError, NUMBER.format("list")),
    ((1.0, "x"), TypeError, PAIR.format("(float, str)")),
    ((None, 0.0), TypeError, PAIR.format("(NoneType, float)")),
    ((1.0, 2.0, 3.0), TypeError, PAIR.format("a tuple of length 3")),
    (10**400, OverflowError, "int too large to convert to float"),
    ((NAN, -1.0), ValueError, NEGATIVE.format("-1")),
    ((1.0, -0.25), ValueError, NEGATIVE.format("-0.25")),
    ((1.0, -1e-7), ValueError, NEGATIVE.format("-0.0000001")),
    ((1.0, -math.inf), ValueError, NEGATIVE.format("-inf")),
]


@pytest.mark.parametrize("answer, kind, text", ANSWER_REFUSALS)
def test_answers_refused_by_run(answer, kind, text):
    with pytest.raises(kind) as e:
        run(config_for("real", "ga", 2), lambda x: answer)
    assert type(e.value) is kind and str(e.value) == text


BATCH_REFUSALS = [
    (lambda m: np.zeros(len(m)), TypeError, "'ndarray' object is not an instance of 'tuple'"),
    (lambda m: (np.zeros(len(m) - 1), None), ValueError,
     "the batch fitness function returned 19 scores for 20 genomes"),
    (lambda m: (np.zeros(len(m), dtype=np.float32), None), TypeError,
     "'ndarray' object is not an instance of 'ndarray'"),
    (lambda m: None, TypeError, "'None' is not an instance of 'tuple'"),
    (lambda m: (1, 2, 3), ValueError, "expected tuple of length 2, but got tuple of length 3"),
]


@pytest.mark.parametrize("fitness, kind, text", BATCH_REFUSALS)
def test_batch_answers_refused_by_run(fitness, kind, text):
    with pytest.raises(kind) as e:
        run(config_for("real", "ga", 2), fitness, batch=True)
    assert str(e.value) == text


def two_rows(m):
    # Rows of two constraint values: the first gene at most 0, the second at least 1.
    m = np.asarray(m, dtype=np.float64)
    return np.sum(m ** 2, axis=1), np.stack([m[:, 0], 1.0 - m[:, 1]], axis=1)


@pytest.mark.parametrize("kind", ["real", "integer"])
def test_a_batch_of_constraint_values_is_the_run_of_one_genome_a_call(kind):
    calls = []

    def batch(m):
        calls.append(len(m))
        return two_rows(m)

    def one(x):
        scores, rows = two_rows(np.asarray(x)[np.newaxis])
        return float(scores[0]), rows[0]

    config = config_for(kind, "ga", 4)
    rows = run(config, batch, batch=True, constraints=2, batch_constraints=True)
    alone = run(config, one, constraints=2)
    # One call a generation, with every genome it scores.
    assert len(calls) == 5 and sum(calls) == rows["evaluations"]
    assert [k for k in rows if k != "seconds"] == [k for k in alone if k != "seconds"]
    for k in rows:
        if k != "seconds":
            assert np.asarray(rows[k]).tobytes() == np.asarray(alone[k]).tobytes(), k


CONSTRAINT_ROWS_REFUSED = [
    (lambda m: (np.zeros(len(m)), np.zeros((len(m), 3))), ValueError,
     "the constraint values have shape (20, 3), for 20 genomes of 2 constraints"),
    (lambda m: (np.zeros(len(m)), np.zeros(len(m))), TypeError,
     "'ndarray' object is not an instance of 'ndarray'"),
    (lambda m: (np.zeros(len(m) - 1), np.zeros((len(m), 2))), ValueError,
     "the batch fitness function returned 19 scores for 20 genomes"),
    (lambda m: (np.zeros(len(m)), None), TypeError, "'None' is not an instance of 'ndarray'"),
]


@pytest.mark.parametrize("fitness, kind, text", CONSTRAINT_ROWS_REFUSED)
def test_batch_constraint_values_refused_by_run(fitness, kind, text):
    with pytest.raises(kind) as e:
        run(config_for("real", "ga", 2), fitness, batch=True, constraints=2,
            batch_constraints=True)
    assert str(e.value) == text


def two_scores(x):
    return [score(x), float(np.sum(np.asarray(x, dtype=np.float64)))]


ONE_BY_ONE = {kind + " " + algorithm: (config_for(kind, algorithm, 6), score)
              for kind, algorithm in CASES}
ONE_BY_ONE["two objectives"] = (settings(
    KINDS["real"][0], {"type": "nsga2", "population_size": 12, "seed": 2,
                       "variation": KINDS["real"][1]},
    objectives=["minimize", "maximize"], stop={"generations": 6}), two_scores)
# Which batches the ask names the one-genome fitness for, by the ask's number.
NAMED = {"every batch": lambda i: True, "none": lambda i: False,
         "every other": lambda i: i % 2 == 0}


@pytest.mark.parametrize("named", list(NAMED))
@pytest.mark.parametrize("case", list(ONE_BY_ONE))
def test_one_by_one_scores_the_batches_it_names_as_a_run_without_batch(case, named):
    config, one = ONE_BY_ONE[case]
    told, counts, batches = [], [], []

    def ask(count, seconds):
        told.append(seconds)
        counts.append(count)
        return one if NAMED[named](len(told) - 1) else None

    def batch(m):
        batches.append(len(m))
        return np.array([one(x) for x in m], dtype=np.float64), None

    alone = run(config, one)
    got = run(config, batch, batch=True, one_by_one=ask)
    assert list(got) == list(alone)
    for key in alone:
        if key != "seconds":
            assert np.asarray(got[key]).tobytes() == np.asarray(alone[key]).tobytes(), key
    # Asked before every batch, with its size; the batch fitness scored those it was left.
    assert sum(counts) == alone["evaluations"]
    assert batches == [n for i, n in enumerate(counts) if not NAMED[named](i)]
    assert told[0] == 0.0
    for i in range(1, len(told)):
        assert (told[i] > 0.0) == NAMED[named](i - 1), (i, told)


def test_one_by_one_raises_what_the_ask_and_its_fitness_raise_unchanged():
    mine = ValueError("x")

    def asked(count, seconds):
        raise mine

    with pytest.raises(ValueError) as e:
        run(config_for("real", "ga"), batch_score, batch=True, one_by_one=asked)
    assert e.value is mine
    fitness, calls = raising_at_call(mine, 15)
    with pytest.raises(ValueError) as e:
        run(config_for("real", "ga"), batch_score, batch=True, one_by_one=lambda n, s: fitness)
    assert e.value is mine and len(calls) == 15


@pytest.mark.parametrize("extra", [{}, {"batch": True, "constraints": 1},
                                   {"batch": True, "combined_gradient": True},
                                   {"batch": True, "gradient": score}])
def test_one_by_one_needs_a_batch_without_constraints_or_gradients(extra):
    with pytest.raises(ValueError) as e:
        run(config_for("real", "ga", 2), batch_score, one_by_one=lambda n, s: None, **extra)
    assert str(e.value) == "one_by_one is for batch=True without constraints or gradients"


@pytest.mark.parametrize("extra", [{"batch": False, "constraints": 2},
                                   {"batch": True, "constraints": 0},
                                   {"batch": True, "constraints": 2, "combined_gradient": True}])
def test_batch_constraints_needs_a_batch_with_constraints(extra):
    with pytest.raises(ValueError) as e:
        run(config_for("real", "ga", 2), two_rows, batch_constraints=True, **extra)
    assert str(e.value) == ("batch_constraints=True is for batch=True with constraints and no "
                            "gradients")


def test_batch_calls_once_per_generation_with_every_genome():
    shapes = []

    def fitness(m):
        shapes.append((m.shape, m.dtype))
        return batch_score(m)

    r = run(config_for("binary", "ga", 3), fitness, batch=True)
    assert len(shapes) == 4
    assert shapes[0] == ((20, 70), np.bool_)
    assert r["generations"] == 3


def test_fitness_is_not_checked_for_being_callable():
    with pytest.raises(TypeError) as e:
        run(config_for("real", "ga", 1), 3)
    assert "not callable" in str(e.value)


# --- arguments -------------------------------------------------------------------------------

def test_run_is_registered_first_with_its_signature():
    assert _brenvald.__all__[0] == "run"
    assert run.__text_signature__ == (
        "(config, fitness, batch=False, parallel=False, on_generation=None, problem=None, "
        "control=None, checkpoint=None, checkpoint_every=None, resume=None, gradient=None, "
        "combined_gradient=False, constraints=0, on_stage=None, on_stage_finished=None, "
        "history=False, reference=None, batch_constraints=False, one_by_one=None, "
        "population=False, calls_per_evaluation=1, control_until_stop=False, "
        "best_violation=False, watch_batch=True, not_finite=0, told=False, described=None)")
    assert "parallel" in run.__doc__ and "interpreter lock" in run.__doc__


def test_control_until_stop_leaves_the_last_generation_uncalled():
    calls = {}
    for until in (False, True):
        seen = calls.setdefault(until, [])
        run(config_for("real", "ga", 3), score, control=lambda r, g, *rest: seen.append(g),
            control_until_stop=until)
    assert calls[True] == calls[False][:-1] and calls[True]


def test_none_means_absent():
    r = run(config_for("real", "ga", 1), score, on_generation=None, problem=None, control=None,
            checkpoint=None, checkpoint_every=None, resume=None, gradient=None, on_stage=None,
            on_stage_finished=None)
    assert r["generations"] == 1


ARGUMENT_REFUSALS = [
    ({"batch": None}, TypeError, "expected bool, got NoneType"),
    ({"parallel": 1}, TypeError, "expected bool, got int"),
    ({"combined_gradient": None}, TypeError, "expected bool, got NoneType"),
    ({"calls_per_evaluation": 0}, ValueError, "calls_per_evaluation is at least 1"),
    ({"constraints": -1}, OverflowError,
     "`constraints` is a whole number from 0 to 18446744073709551615 (2^64 - 1), not -1"),
    ({"constraints": 2**64}, OverflowError,
     "`constraints` is a whole number from 0 to 18446744073709551615 (2^64 - 1), not "
     "18446744073709551616"),
    ({"constraints": None}, TypeError, "'NoneType' object cannot be interpreted as an integer"),
    ({"checkpoint_every": -1}, OverflowError,
     "`checkpoint_every` is a whole number from 1 to 18446744073709551615 (2^64 - 1), not -1"),
    # A huge value is echoed cut.
    ({"checkpoint_every": 10**400, "checkpoint": "x"}, OverflowError,
     "`checkpoint_every` is a whole number from 1 to 18446744073709551615 (2^64 - 1), not "
     + "1" + "0" * 199 + "\u2026"),
    ({"checkpoint": 3, "checkpoint_every": 1}, TypeError,
     "expected str, bytes or os.PathLike object, not int"),
    ({"problem": 3}, TypeError, "expected str, got int"),
    ({"constraints": 2**24 + 1}, ValueError,
     "constraints can be at most 16777216 (2^24), got 16777217"),
]


@pytest.mark.parametrize("options, kind, text", ARGUMENT_REFUSALS)
def test_argument_refusals(options, kind, text):
    with pytest.raises(kind) as e:
        run(config_for("real", "ga", 1), score, **options)
    assert type(e.value) is kind and str(e.value) == text


def test_arguments_are_converted_before_the_settings_are_read():
    with pytest.raises(TypeError):
        run("not json", score, batch=None)
    with pytest.raises(TypeError) as e:
        run(3, score)
    assert str(e.value) == "expected str, got int"
    with pytest.raises(TypeError):
        run(config_for("real", "ga", 1))


def test_checkpoint_pair():
    for options in [{"checkpoint": "x.ckpt"}, {"checkpoint_every": 1},
                    {"checkpoint": pathlib.Path("x.ckpt")},
                    {"checkpoint_every": 0, "resume": "/nonexistent"}]:
        with pytest.raises(ValueError) as e:
            run(config_for("real", "ga", 1), score, **options)
        assert str(e.value) == "checkpoint and checkpoint_every go together"


MUTATE = {"type": "gaussian", "sigma": 1, "rate": 1}
SMALL_GA = {"type": "ga", "population_size": 4, "select": {"type": "random"},
            "crossover": {"type": "uniform"}, "mutate": MUTATE}
SETTINGS_REFUSALS = [
    ("{", "invalid setting `?`: EOF while parsing an object at line 1 column 1"),
    ("[]", "invalid setting `.`: invalid length 0, expected struct Run with 4 elements at line 1 "
           "column 2"),
    ('{"genome": {"type": "real", "bounds": [[0,1]]}}',
     "invalid setting `.`: missing field `algorithm` at line 1 column 47"),
    (json.dumps({"genome": {"type": "rael"}, "algorithm": {}, "objectives": [], "stop": {}}),
     "invalid setting `genome`: unknown variant `rael`, expected one of `binary`, `integer`, "
     "`real`, `permutation`, `adaptive_real`, `network`, `gp` at line 1 column 26"),
    # The path stops at the tagged value's own key, not its "type".
    (settings({"type": "real", "bounds": [[0, 1]]}, {"type": "Ga"}, ["minimize"],
              {"generations": 1}),
     "invalid setting `algorithm`: unknown variant `Ga`, expected one of "
     + ", ".join(f"`{name}`" for name in registered_algorithms()) + " at line 1 column 75"),
    (settings({"type": "real", "bounds": [[0, 1]]}, SMALL_GA, ["minimise"], {"generations": 1}),
     "invalid setting `objectives[0]`: unknown variant `minimise`, expected `maximize` or "
     "`minimize` at line 1 column 244"),
    (settings({"type": "real", "bounds": [[0, 1]]}, SMALL_GA, ["minimize"], {"generations": -1}),
     "invalid setting `stop.generations`: invalid value: integer `-1`, expected u64 at line 1 "
     "column 273"),
]


@pytest.mark.parametrize("config, text", SETTINGS_REFUSALS)
def test_settings_refusals(config, text):
    with pytest.raises(ValueError) as e:
        run(config, never)
    assert str(e.value) == text


# --- dispatch --------------------------------------------------------------------------------

ONE = "this algorithm optimizes one objective, not {}; use Nsga2, Nsga3, Spea2, Moead or SmsEmoa for several"
REAL = {"type": "real", "bounds": [[0, 1], [0, 1]]}
BAD_REAL = {"type": "real", "bounds": [[0, 1], [3, 2]]}
VARIATION_SBX = {"crossover": {"type": "simulated_binary", "eta": 15},
                 "mutate": {"type": "polynomial", "eta": 20, "rate": 0.5}}
GA_REAL = {"type": "ga", "population_size": 10, "select": {"type": "tournament", "size": 2},
           **VARIATION_SBX}


def nsga2(variation):
    return {"type": "nsga2", "population_size": 10, "variation": variation}


DISPATCH_REFUSALS = [
    # The genome's message comes before any look at the algorithm.
    (BAD_REAL, {"type": "neat"}, ["minimize"],
     "invalid setting `Real.bounds`: the range of gene 1 is empty: 3.0..=2.0"),
    ({"type": "integer", "bounds": [[0, 9], [4, 2]]}, {"type": "de"}, ["minimize"],
     "invalid setting `Integer.bounds`: the range of gene 1 is empty: 4..=2"),
    ({"type": "adaptive_real", "bounds": [[0, 1]], "initial_step": 0}, {"type": "neat"},
     ["minimize"], "invalid setting `AdaptiveReal.initial_step`: must be positive and finite, got 0"),
    ({"type": "adaptive_real", "bounds": [[0, 1]], "initial_step": -1}, GA_REAL, ["minimize"],
     "invalid setting `AdaptiveReal.initial_step`: must be positive and finite, got -1"),
    ({"type": "adaptive_real", "bounds": [[1, 0]], "initial_step": 0}, GA_REAL, ["minimize"],
     "invalid setting `Real.bounds`: the range of gene 0 is empty: 1.0..=0.0"),
    ({"type": "binary", "length": 0}, {"type": "de"}, ["minimize"],
     "invalid setting `Binary.length`: a binary genome needs at least 1 bit"),
    ({"type": "binary", "length": 2**40}, GA_REAL, ["minimize"],
     "invalid setting `Binary.length`: must be at most 16777216 (2^24), got 1099511627776"),
    ({"type": "permutation", "length": 0}, GA_REAL, ["minimize"],
     "invalid setting `Permutation.length`: a permutation needs at least 1 gene"),
    ({"type": "permutation", "length": 2**40}, GA_REAL, ["minimize"],
     "invalid setting `Permutation.length`: must be at most 16777216 (2^24), got 1099511627776"),
    ({"type": "integer", "bounds": []}, GA_REAL, ["minimize"],
     "invalid setting `Integer.bounds`: an integer genome needs at least 1 gene"),
    ({"type": "real", "bounds": []}, GA_REAL, ["minimize"],
     "invalid setting `Real.bounds`: a real-valued genome needs at least 1 gene"),
    (REAL, {"type": "neat"}, ["minimize"], "Neat evolves its own networks: it takes no genome"),
    ({"type": "binary", "length": 4}, {"type": "neat"}, ["minimize"],
     "Neat evolves its own networks: it takes no genome"),
    ({"type": "network", "inputs": 2, "outputs": 1}, GA_REAL, ["maximize"],
     "a network genome is Neat's: use bv.Neat"),
    ({"type": "binary", "length": 4}, {"type": "de"}, ["minimize"], "De needs a Real genome"),
    ({"type": "permutation", "length": 4}, {"type": "bo"}, ["minimize"],
     "Bo needs a Real or an Integer genome"),
    (REAL, GA_REAL, [], ONE.format(0)),
    (REAL, GA_REAL, ["minimize"] * 3, ONE.format(3)),
    (REAL, {**GA_REAL, "crossover": {"type": "order"}}, ["minimize"] * 2,
     "OrderCrossover doesn't work with real genomes; use SimulatedBinaryCrossover, BlendCrossover, "
     "ArithmeticCrossover, UniformCrossover, PointCrossover or NoCrossover"),
    ({"type": "permutation", "length": 4},
     {"type": "ga", "population_size": 4, "select": {"type": "random"},
      "crossover": {"type": "order"}, "mutate": {"type": "swap", "count": 1},
      "initial_genomes": [[0, 1, 2, 2]]}, ["minimize"],
     "invalid setting `initial_genomes`: row 0: gene 3 is 2, which an earlier gene is too"),
    (REAL, {**GA_REAL, "crossover_rate": 0, "mutation_rate": 0}, ["minimize"],
     "invalid setting `mutation_rate`: crossover_rate and mutation_rate are both 0, so every "
     "child would be a copy of a parent"),
    (REAL, {**GA_REAL, "population_size": 1}, ["minimize"],
     "invalid setting `scheme`: elitism must be less than the population size 1, got 1"),
    (REAL, {"type": "local_search", "neighbor": {"type": "gaussian", "sigma": 1, "rate": 1}},
     ["minimize"] * 2, ONE.format(2)),
    ({"type": "permutation", "length": 4},
     {"type": "local_search", "neighbor": {"type": "gaussian", "sigma": 1, "rate": 1}},
     ["minimize"] * 2,
     "GaussianMutation doesn't work with permutation genomes; use SwapMutation, InversionMutation, "
     "InsertionMutation or ScrambleMutation"),
    (REAL, nsga2(VARIATION_SBX), ["minimize"], "multi-objective algorithms take 2 to 6 objectives, not 1"),
    (REAL, nsga2(VARIATION_SBX), ["minimize"] * 7,
     "multi-objective algorithms take 2 to 6 objectives, not 7"),
    ({"type": "binary", "length": 4}, nsga2(VARIATION_SBX), ["minimize"],
     "SimulatedBinaryCrossover doesn't work with binary genomes; use UniformCrossover, "
     "PointCrossover or NoCrossover"),
    ({"type": "permutation", "length": 4},
     nsga2({"crossover": {"type": "uniform"}, "mutate": {"type": "swap", "count": 1}}), ["minimize"],
     "UniformCrossover doesn't work with permutation genomes; use OrderCrossover, "
     "PartiallyMappedCrossover, CycleCrossover, EdgeRecombinationCrossover or NoCrossover"),
    (REAL, nsga2({"crossover": {"type": "differential_evolution", "f": 0.5, "cr": 0.9},
                  "mutate": {"type": "polynomial", "eta": 20, "rate": 0.5}}), ["minimize"] * 2,
     "DifferentialEvolutionCrossover works with Moead only; use SimulatedBinaryCrossover"),
    (REAL, {"type": "islands", "islands": [GA_REAL, {"type": "pso"}]},
     ["minimize"], "the islands are all Ga or all De"),
    ({"type": "binary", "length": 4},
     {"type": "islands", "islands": [{"type": "de", "population_size": 4}]}, ["minimize"],
     "De needs a Real genome"),
    (REAL, {"type": "islands", "islands": [{**GA_REAL, "population_size": 1},
                                           {"type": "de", "population_size": 4}]}, ["minimize"],
     "invalid setting `scheme`: elitism must be less than the population size 1, got 1"),
    (REAL, {"type": "continuation", "stages": 2,
            "algorithm": {"type": "nelder_mead"}}, ["minimize"],
     "Continuation wraps a gradient method: FirstOrder, Lbfgsb or Mma"),
]


@pytest.mark.parametrize("genome, algorithm, objectives, text", DISPATCH_REFUSALS)
def test_dispatch_refusals(genome, algorithm, objectives, text):
    with pytest.raises(ValueError) as e:
        run(settings(genome, algorithm, objectives, {"generations": 1}), score)
    assert str(e.value) == text


def test_every_operator_genome_refuses_real_only_algorithms():
    records = [("Es", {"type": "es", "parents": 2, "offspring": 4}), ("Cmaes", {"type": "cmaes"}),
               ("Pso", {"type": "pso"}), ("OpenEs", {"type": "open_es", "population_size": 4}),
               ("FirstOrder", {"type": "first_order",
                               "step": {"type": "gradient", "learning_rate": 0.1}}),
               ("NelderMead", {"type": "nelder_mead"}), ("Mma", {"type": "mma"}),
               ("Lbfgsb", {"type": "lbfgsb"})]
    for kind in ["binary", "integer", "permutation", "adaptive_real"]:
        for name, record in records:
            config = settings(KINDS[kind][0], record, stop={"generations": 1})
            with pytest.raises(ValueError) as e:
                run(config, score)
            assert str(e.value) == f"{name} needs a Real genome", (kind, name)


def test_genome_ahead_of_the_stop():
    # The dispatch reports the genome before the driver reads the stop settings.
    with pytest.raises(ValueError) as e:
        run(settings(BAD_REAL, GA_REAL, stop={}), score)
    assert str(e.value).startswith("invalid setting `Real.bounds`")


# --- built-in problems -----------------------------------------------------------------------

TRID = '{"type": "trid", "dimensions": 4}'
TRID_GENOME = {"type": "real", "bounds": [[-16, 16]] * 4}


def never(x):
    raise AssertionError("the Python fitness is not called with a problem")


@pytest.mark.parametrize("genome", [
    TRID_GENOME, {"type": "adaptive_real", "bounds": [[-16, 16]] * 4, "initial_step": 1.0}])
def test_a_built_in_problem_replaces_the_fitness(genome):
    record = {"type": "ga", "population_size": 40, "seed": 4,
              "select": {"type": "tournament", "size": 3}, "crossover": {"type": "uniform"},
              "mutate": ({"type": "self_adaptive"} if genome["type"] == "adaptive_real" else
                         {"type": "gaussian", "sigma": 0.5, "rate": 1.0})}
    config = settings(genome, record, stop={"generations": 100})
    r = run(config, never, problem=TRID)
    x = r["best_genome"]
    trid = float(np.sum((x - 1) ** 2) - np.sum(x[1:] * x[:-1]))
    assert r["best_fitness"] == pytest.approx(trid, rel=1e-12)
    # Trid of 4 dimensions has its minimum -16 at (4, 6, 6, 4).
    assert -16.0 <= r["best_fitness"] < -12.0
    again = run(config, never, problem=TRID, parallel=True)
    assert np.array_equal(again["best_genome"], r["best_genome"])
    seen = []
    run(config, never, problem=TRID, on_generation=lambda *a: seen.append(a[3]) or True)
    assert seen[-1] == r["best_fitness"]


PROBLEM_REFUSALS = [
    (TRID_GENOME, ["minimize", "minimize"], "Trid has one objective: use a single-objective algorithm"),
    ({"type": "binary", "length": 4}, ["maximize", "minimize"],
     "Trid has one objective: use a single-objective algorithm"),
    (TRID_GENOME, ["maximize"],
     'Trid minimizes its objective: pass objective="minimize" (the problem\'s objective)'),
    ({"type": "binary", "length": 4}, ["minimize"], "Trid needs a Real genome"),
    ({"type": "integer", "bounds": [[0, 1]] * 4}, ["minimize"], "Trid needs a Real genome"),
    ({"type": "real", "bounds": [[0, 1]] * 3}, ["minimize"],
     "Trid has 4 dimensions, but the genome has 3 genes"),
    ({"type": "adaptive_real", "bounds": [[0, 1]] * 5, "initial_step": 1}, ["minimize"],
     "Trid has 4 dimensions, but the genome has 5 genes"),
]


@pytest.mark.parametrize("genome, objectives, text", PROBLEM_REFUSALS)
def test_problem_checks(genome, objectives, text):
    with pytest.raises(ValueError) as e:
        run(settings(genome, GA_REAL, objectives, {"generations": 1}), never, problem=TRID)
    assert str(e.value) == text


def test_problem_reading_errors_are_the_readers():
    for text in ['{"type": "nope"}', "{", '{"type": "Balance"}']:
        with pytest.raises(ValueError) as expected:
            _brenvald.problem_info(text)
        with pytest.raises(ValueError) as e:
            run(settings(TRID_GENOME, GA_REAL, stop={"generations": 1}), never, problem=text)
        assert str(e.value) == str(expected.value)


# answer, run's options -> exception type and text
MODE_REFUSALS = [
    (1.0, {"constraints": 2}, TypeError,
     "with constraints, the fitness function returns a tuple (value, constraint values), not float"),
    ((1.0, [0.5]), {"constraints": 2}, TypeError, "'list' object is not an instance of 'ndarray'"),
    (1.0, {"combined_gradient": True}, TypeError,
     "with combined_gradient=True, the fitness function returns a tuple (value, gradient), not float"),
    ((1.0, 2.0), {"combined_gradient": True, "constraints": 1}, TypeError,
     "with combined_gradient=True and constraints, the fitness function returns a tuple (value, "
     "gradient, constraint values, jacobian), not a tuple of 2"),
]


@pytest.mark.parametrize("answer, options, kind, text", MODE_REFUSALS)
def test_answers_of_the_gradient_and_constraint_modes(answer, options, kind, text):
    with pytest.raises(kind) as e:
        run(config_for("real", "ga", 1), lambda x: answer, **options)
    assert str(e.value) == text


def test_constraint_values_become_the_violation():
    r = run(config_for("real", "ga", 1), lambda x: (1.0, np.array([-1.0, 0.5, 2.0])),
            constraints=2)
    assert (r["best_fitness"], r["violation"]) == (1.0, 2.5)
    r = run(config_for("real", "ga", 1), lambda x: (1.0, np.array([-3.0, 0.0])), constraints=2)
    assert r["violation"] == 0.0
    # A gradient is asked for by no GA: its answer is not read.
    r = run(config_for("real", "ga", 1), lambda x: (1.0, "anything"), combined_gradient=True)
    assert r["best_fitness"] == 1.0


ZDT1 = '{"type": "zdt1", "variables": 30}'
ZDT5 = '["zdt5", 30, 10]'
R30 = {"type": "real", "bounds": [[0, 1]] * 30}
NSGA2 = nsga2(VARIATION_SBX)

MULTI_PROBLEM_REFUSALS = [
    (ZDT1, R30, ["minimize"], "ZDT1 has 2 objectives: use a multi-objective algorithm"),
    (ZDT1, R30, ["minimize"] * 3, "ZDT1 has 2 objectives, but the algorithm has 3"),
    ('{"type": "dtlz2", "objectives": 3}', R30, ["minimize"] * 2,
     "DTLZ2 has 3 objectives, but the algorithm has 2"),
    (ZDT1, R30, ["minimize", "maximize"], "ZDT1 minimizes its objectives"),
    (ZDT1, {"type": "binary", "length": 30}, ["minimize"] * 2, "ZDT1 needs a Real genome"),
    (ZDT1, {"type": "real", "bounds": [[0, 1]] * 3}, ["minimize"] * 2,
     "ZDT1 has 30 dimensions, but the genome has 3 genes"),
    (ZDT5, R30, ["minimize"] * 2, "ZDT5 needs a Binary genome"),
    (ZDT5, {"type": "binary", "length": 3}, ["minimize"] * 2, "ZDT5 has 80 bits, but the genome has 3"),
    # The problem passes; the algorithm's own checks follow.
    (ZDT5, {"type": "binary", "length": 80}, ["minimize"] * 2,
     "SimulatedBinaryCrossover doesn't work with binary genomes; use UniformCrossover, "
     "PointCrossover or NoCrossover"),
]


@pytest.mark.parametrize("problem, genome, objectives, text", MULTI_PROBLEM_REFUSALS)
def test_multi_objective_problem_checks(problem, genome, objectives, text):
    with pytest.raises(ValueError) as e:
        run(settings(genome, NSGA2, objectives, {"generations": 1}), never, problem=problem)
    assert str(e.value) == text


def test_a_single_objective_algorithm_on_a_multi_objective_problem():
    with pytest.raises(ValueError) as e:
        run(settings(R30, GA_REAL, ["minimize"] * 2, {"generations": 1}), never, problem=ZDT1)
    assert str(e.value) == ONE.format(2)


GEAR = '{"type": "gear_train"}'
GEAR_GA = {"type": "ga", "population_size": 40, "seed": 1,
           "select": {"type": "tournament", "size": 3}, "crossover": {"type": "uniform"},
           "mutate": {"type": "uniform", "rate": 0.25}}


def test_an_integer_problem():
    config = settings({"type": "integer", "bounds": [[12, 60]] * 4}, GEAR_GA,
                      stop={"generations": 100})
    r = run(config, never, problem=GEAR)
    x = r["best_genome"]
    assert x.dtype == np.int64 and all(12 <= v <= 60 for v in x)
    expected = _brenvald.evaluate(GEAR, x.astype(np.float64).reshape(1, 4))[0]
    assert r["best_fitness"] == expected < 1e-6
    assert np.array_equal(run(config, never, problem=GEAR, parallel=True)["best_genome"], x)


@pytest.mark.parametrize("genome, objectives, text", [
    ({"type": "integer", "bounds": [[12, 60]] * 4}, ["minimize"] * 2,
     "GearTrain has one objective: use a single-objective algorithm"),
    ({"type": "integer", "bounds": [[12, 60]] * 4}, ["maximize"],
     'GearTrain minimizes its objective: pass objective="minimize" (the problem\'s objective)'),
    ({"type": "real", "bounds": [[12, 60]] * 4}, ["minimize"], "GearTrain needs an Integer genome"),
    ({"type": "integer", "bounds": [[12, 60]] * 3}, ["minimize"],
     "GearTrain has 4 dimensions, but the genome has 3 genes"),
])
def test_integer_problem_checks(genome, objectives, text):
    with pytest.raises(ValueError) as e:
        run(settings(genome, GEAR_GA, objectives, {"generations": 1}), never, problem=GEAR)
    assert str(e.value) == text


ONE_MAX = '{"type": "one_max", "bits": 40}'
TRAP = '{"type": "trap", "blocks": 4, "k": 4}'
BITS_GA = {"type": "ga", "population_size": 60, "seed": 7,
           "select": {"type": "tournament", "size": 3}, "crossover": {"type": "uniform"},
           "mutate": {"type": "bit_flip", "rate": 0.02}}


@pytest.mark.parametrize("problem, bits", [(ONE_MAX, 40), (TRAP, 16)])
def test_a_bit_string_problem(problem, bits):
    config = settings({"type": "binary", "length": bits}, BITS_GA, ["maximize"],
                      {"generations": 200})
    r = run(config, never, problem=problem)
    x = r["best_genome"]
    assert x.dtype == np.bool_ and x.shape == (bits,)
    expected = _brenvald.evaluate(problem, x.astype(np.float64).reshape(1, bits))[0]
    assert r["best_fitness"] == expected
    optimum = _brenvald.problem_optimum(problem)
    assert r["best_fitness"] <= optimum["value"]
    if problem == ONE_MAX:
        assert r["best_fitness"] == optimum["value"] == 40.0
    # Same seed, same bits, whether evaluated in parallel or not.
    for parallel in [False, True]:
        again = run(config, never, problem=problem, parallel=parallel)
        assert np.array_equal(again["best_genome"], x)
        assert again["best_fitness"] == r["best_fitness"]


def test_a_bit_string_problem_stops_at_its_optimum():
    config = settings({"type": "binary", "length": 40}, BITS_GA, ["maximize"],
                      {"generations": 1000, "target": 40.0})
    r = run(config, never, problem=ONE_MAX)
    assert r["best_fitness"] == 40.0 and r["generations"] < 1000


@pytest.mark.parametrize("genome, objectives, text", [
    ({"type": "binary", "length": 40}, ["maximize"] * 2,
     "OneMax has one objective: use a single-objective algorithm"),
    ({"type": "binary", "length": 40}, ["minimize"],
     'OneMax maximizes its objective: pass objective="maximize" (the problem\'s objective)'),
    ({"type": "integer", "bounds": [[0, 1]] * 40}, ["maximize"], "OneMax needs a Binary genome"),
    ({"type": "real", "bounds": [[0, 1]] * 40}, ["maximize"], "OneMax needs a Binary genome"),
    ({"type": "binary", "length": 39}, ["maximize"], "OneMax has 40 bits, but the genome has 39"),
])
def test_bit_string_problem_checks(genome, objectives, text):
    with pytest.raises(ValueError) as e:
        run(settings(genome, BITS_GA, objectives, {"generations": 1}), never, problem=ONE_MAX)
    assert str(e.value) == text
