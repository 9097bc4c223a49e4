"""Multi-objective runs through `run`: construction, the driver, on_generation,
checkpoints and the result dictionary."""
import contextvars
import json
import pathlib
import signal
import threading
import time

import numpy as np
import pytest

from brenvald._brenvald import das_dennis, run

import support
from methods_table import RECORDS
from support import FRONT_KEYS as KEYS
from support import (SBX, dominated, never, on_one_and_eight_cpus, same, warned_before_start,
                     zdt1, zdt1_batch)

REAL = {"type": "real", "bounds": [[0, 1]] * 10}
ALGORITHMS = ["nsga2", "nsga3", "moead", "sms_emoa", "spea2"]
ZDT1 = '{"type": "zdt1", "variables": 30}'


def directions(objectives):
    """15 to 21 evenly spread rows of `objectives` values."""
    return das_dennis(objectives, {2: 19, 3: 5, 4: 3, 5: 2, 6: 2}[objectives]).tolist()


def record(alg="nsga2", population_size=20, seed=3, variation=SBX, objectives=2, **extra):
    """The settings of `alg`: NSGA-III with reference directions, MOEA/D with
    weight vectors (one member each, so no population size)."""
    out = {"type": alg, "variation": variation, **extra}
    if alg == "nsga3":
        out.setdefault("reference_directions", directions(objectives))
    if alg == "moead":
        out.setdefault("weights", directions(objectives))
    elif population_size is not None:
        out["population_size"] = population_size
    if seed is not None:
        out["seed"] = seed
    return out


def config(algorithm=None, genome=REAL, objectives=2, stop=None):
    objectives = ["minimize"] * objectives if isinstance(objectives, int) else objectives
    return json.dumps({"genome": genome, "algorithm": algorithm or record(),
                       "objectives": objectives, "stop": {"generations": 10} if stop is None else stop})


# --- end to end ------------------------------------------------------------------------------

@pytest.mark.parametrize("alg", ALGORITHMS)
def test_a_run_on_a_python_fitness(alg):
    calls = []

    def fitness(x):
        calls.append(x.copy())
        return zdt1(x)

    r = run(config(record(alg), stop={"generations": 15}), fitness)
    assert list(r) == KEYS
    f, x, v = r["front_objectives"], r["front_genomes"], r["front_violations"]
    assert f.dtype == x.dtype == v.dtype == np.float64
    assert f.shape == (len(x), 2) and x.shape[1] == 10 and v.shape == (len(x),)
    assert len(x) >= 1 and np.all(v == 0.0)
    assert not dominated(f)
    assert np.unique(x, axis=0).shape[0] == x.shape[0]
    for row, values in zip(x, f):
        assert list(values) == zdt1(row)
    assert r["generations"] == 15 and r["stop_reason"] == "generations"
    assert r["evaluations"] == len(calls)
    if alg != "moead":  # which keeps duplicates, and a child equal to a parent is not scored
        assert len(calls) == 20 * 16
    assert isinstance(r["seconds"], float) and r["seconds"] >= 0
    # The same seed gives the same bits by every route to the fitness.
    for options in [{"parallel": True}, {"batch": True}]:
        f2 = zdt1_batch if options.get("batch") else zdt1
        same(run(config(record(alg), stop={"generations": 15}), f2, **options), r)


def test_nsga2_on_the_built_in_zdt1_nears_the_true_front():
    c = config(record(population_size=100, seed=1), {"type": "real", "bounds": [[0, 1]] * 30},
               stop={"generations": 250})
    r = run(c, never, problem=ZDT1)
    f = r["front_objectives"]
    assert len(f) >= 50
    assert np.max(np.abs(f[:, 1] - (1 - np.sqrt(f[:, 0])))) < 0.05
    same(run(c, never, problem=ZDT1, parallel=True), r)
    # The problem evaluates as the Python version of it does.
    assert np.allclose(f, np.array([zdt1(x) for x in r["front_genomes"]]), rtol=1e-12, atol=0)


def test_a_constrained_built_in_problem_gives_a_feasible_front():
    c = config(record(population_size=92, seed=1), {"type": "real", "bounds": [[0, 1]] * 12}, 3,
               {"generations": 150})
    r = run(c, never, problem='{"type": "c2_dtlz2", "objectives": 3}')
    assert r["front_objectives"].shape[1] == 3
    assert np.all(r["front_violations"] == 0.0)
    assert not dominated(r["front_objectives"])


def test_adaptive_and_binary_genomes_run_built_in_problems():
    adaptive = {"type": "adaptive_real", "bounds": [[0, 1]] * 30, "initial_step": 0.1}
    variation = {"crossover": {"type": "uniform"}, "mutate": {"type": "self_adaptive"}}
    r = run(config(record(variation=variation), adaptive), never, problem=ZDT1)
    assert r["front_genomes"].shape[1] == 30 and r["front_genomes"].dtype == np.float64
    bits = {"crossover": {"type": "uniform"}, "mutate": {"type": "bit_flip", "rate": 0.05}}
    r = run(config(record(variation=bits), {"type": "binary", "length": 80}), never,
            problem='["zdt5", 30, 10]')
    assert r["front_genomes"].dtype == np.bool_ and r["front_genomes"].shape[1] == 80


KINDS = {
    "binary": ({"type": "binary", "length": 70},
               {"crossover": {"type": "uniform"}, "mutate": {"type": "bit_flip", "rate": 0.05}},
               np.bool_),
    "integer": ({"type": "integer", "bounds": [[-5, 5]] * 6},
                {"crossover": {"type": "uniform"}, "mutate": {"type": "uniform", "rate": 0.2}},
                np.int64),
    "permutation": ({"type": "permutation", "length": 7},
                    {"crossover": {"type": "order"}, "mutate": {"type": "swap", "count": 1}},
                    np.int64),
}


def two_sums(x):
    x = np.asarray(x, dtype=float)
    return [float(np.sum(x * np.arange(len(x)))), float(-np.sum(x))]


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize("alg", ALGORITHMS)
def test_every_vector_kind(kind, alg):
    genome, variation, dtype = KINDS[kind]
    r = run(config(record(alg, variation=variation, objectives=6), genome, 6),
            lambda x: two_sums(x) * 3)
    assert r["front_genomes"].dtype == dtype
    assert r["front_genomes"].shape[1] == {"binary": 70, "integer": 6, "permutation": 7}[kind]
    assert r["front_objectives"].shape[1] == 6


@pytest.mark.parametrize("alg", ALGORITHMS)
def test_absent_settings_take_the_builders_defaults(alg):
    # NSGA-III and MOEA/D cross every pair by default.
    rate = 1.0 if alg in ("nsga3", "moead") else 0.9
    spelled = {**SBX, "crossover_rate": rate, "mutation_rate": 1.0}
    if alg != "moead":  # which refuses the switch whatever its value
        spelled["eliminate_duplicates"] = True
    same(run(config(record(alg, variation=spelled)), zdt1), run(config(record(alg)), zdt1))
    # Without a seed, one is drawn for each run.
    a, b = (run(config(record(alg, seed=None)), zdt1) for _ in range(2))
    assert a["front_genomes"].tobytes() != b["front_genomes"].tobytes()


def test_sms_emoa_breeds_offspring_children_a_generation():
    r = run(config(record("sms_emoa")), zdt1)
    assert r["evaluations"] == 20 + 20 * 10
    r = run(config(record("sms_emoa", offspring=5)), zdt1)
    assert r["evaluations"] == 20 + 5 * 10


def test_children_equal_to_a_parent_inherit_its_scores():
    calls = [0]

    def fitness(x):
        calls[0] += 1
        return [float(np.sum(x)), float(np.sum(~x))]

    variation = {"crossover": {"type": "uniform"}, "mutate": {"type": "bit_flip", "count": 1},
                 "crossover_rate": 0.5, "mutation_rate": 0.5, "eliminate_duplicates": False}
    r = run(config(record(variation=variation), {"type": "binary", "length": 8}), fitness)
    assert calls[0] == r["evaluations"] < 20 * (r["generations"] + 1)


@pytest.mark.parametrize("alg", ALGORITHMS)
def test_maximized_objectives_come_back_as_returned(alg):
    r = run(config(record(alg), objectives=["maximize", "minimize"]), lambda x: [-x[0], x[1]])
    assert np.all(r["front_objectives"][:, 0] <= 0)
    for x, f in zip(r["front_genomes"], r["front_objectives"]):
        assert list(f) == [-x[0], x[1]]


def test_failed_scores_are_counted_and_kept_out_of_the_front():
    r = run(config(), lambda x: None if x[0] < 0.5 else [x[0], x[1]])
    assert np.all(r["front_genomes"][:, 0] >= 0.5)


def test_failed_members_report_nan_values_and_violations():
    seen = []
    r = run(config(objectives=3), lambda x: None,
            on_generation=lambda g, e, s, n, p, f: seen.append((p, f)) or True)
    assert r["evaluations"] == 20 * 11
    for f, v in [(r["front_objectives"], r["front_violations"])] + [
            (snap.values(), snap.violations()) for pair in seen for snap in pair]:
        assert f.shape[1] == 3 and np.all(np.isnan(f)) and np.all(np.isnan(v))


def test_a_negative_violation_ends_the_run():
    with pytest.raises(ValueError) as e:
        run(config(), lambda x: ([x[0], x[1]], -0.25))
    assert str(e.value) == "invalid fitness: a constraint violation can't be negative, got -0.25"


def test_a_raising_fitness_is_raised():
    class Boom(Exception):
        pass

    def fitness(x):
        raise Boom()

    with pytest.raises(Boom):
        run(config(), fitness)


# --- on_generation ---------------------------------------------------------------------------

def test_on_generation_sees_the_population_and_the_front():
    seen = []

    def watch(generation, evaluations, seconds, front_size, population, front):
        seen.append((generation, evaluations, seconds, front_size, population.values(),
                     population.violations(), population.genomes(), front.values(),
                     front.violations(), front.genomes()))
        return True

    r = run(config(stop={"generations": 4}), zdt1, on_generation=watch)
    assert [s[0] for s in seen] == [0, 1, 2, 3, 4]
    assert seen[0][1] == 20 and seen[-1][1] == r["evaluations"]
    assert seen[-1][2] == r["seconds"]
    for (_, _, _, front_size, pv, pw, pg, fv, fw, fg) in seen:
        assert pv.shape == (20, 2) and pw.shape == (20,) and pg.shape == (20, 10)
        assert fv.shape == (front_size, 2) and fw.shape == (front_size,) and fg is None
    assert np.array_equal(seen[-1][7], r["front_objectives"])


@pytest.mark.parametrize("answer", [False, np.bool_(False)])
def test_false_aborts_without_an_exception(answer):
    r = run(config(), zdt1, on_generation=lambda *a: answer)
    assert (r["generations"], r["stop_reason"]) == (0, "aborted")


@pytest.mark.parametrize("answer, text", [
    (1, "'int' object is not an instance of 'bool'"),
    (None, "'None' is not an instance of 'bool'"),
])
def test_on_generation_answers_a_bool(answer, text):
    with pytest.raises(TypeError) as e:
        run(config(), zdt1, on_generation=lambda *a: answer)
    assert str(e.value) == text


def test_a_fitness_error_skips_on_generation_for_its_generation():
    calls, seen = [0], []

    def fitness(x):
        calls[0] += 1
        if calls[0] > 45:
            raise KeyError("late")
        return zdt1(x)

    with pytest.raises(KeyError):
        run(config(), fitness, on_generation=lambda g, *a: seen.append(g) or True)
    # 20 evaluations at generation 0, then 20 per generation: the 46th call
    # is in generation 2.
    assert seen == [0, 1]


def test_an_exception_of_on_generation_is_raised_unchanged():
    error = ValueError("mine")

    def watch(*a):
        raise error

    with pytest.raises(ValueError) as e:
        run(config(), zdt1, on_generation=watch)
    assert e.value is error


def test_ctrl_c_ends_a_long_hypervolume_step(stops_at_ctrl_c):
    stops_at_ctrl_c("""
        import json
        from brenvald import _brenvald
        config = json.dumps({"genome": {"type": "real", "bounds": [[0, 1]] * 15},
            "algorithm": {"type": "sms_emoa", "population_size": 400, "seed": 1,
                          "variation": {"crossover": {"type": "simulated_binary", "eta": 15},
                                        "mutate": {"type": "polynomial", "eta": 20, "rate": 0.1}}},
            "objectives": ["minimize"] * 6, "stop": {"seconds": 600}})
    """, """_brenvald.run(config, None, problem='{"type": "dtlz2", "objectives": 6}')""")


def test_ctrl_c_ends_a_run_on_a_python_fitness(stops_at_ctrl_c):
    stops_at_ctrl_c("""
        import json, time
        from brenvald import _brenvald
        config = json.dumps({"genome": {"type": "real", "bounds": [[0, 1]] * 2},
            "algorithm": {"type": "nsga2", "population_size": 4,
                          "variation": {"crossover": {"type": "simulated_binary", "eta": 15},
                                        "mutate": {"type": "polynomial", "eta": 20, "rate": 1}}},
            "objectives": ["minimize"] * 2, "stop": {"seconds": 60}})
    """, "_brenvald.run(config, lambda x: time.sleep(0.001) or [x[0], x[1]])", delay=0.3)


# --- the caller's thread ---------------------------------------------------------------------

def written_by_this_thread():
    """The bytes this thread has handed to write calls, where Linux tells."""
    try:
        with open("/proc/thread-self/io") as f:
            return int(next(line for line in f if line.startswith("wchar:")).split()[1])
    except (OSError, StopIteration):
        return None


@pytest.mark.parametrize("batch", [False, True])
@pytest.mark.parametrize("alg", ALGORITHMS)
def test_every_call_of_a_run_is_on_the_callers_thread_in_its_context(tmp_path, alg, batch):
    here = threading.get_ident()
    var = contextvars.ContextVar("var", default="not the caller's")
    var.set("the caller's")
    seen = []

    def note(what):
        seen.append((what, threading.get_ident(), var.get()))

    def fitness(x):
        note("fitness")
        # A per-call alarm, as a fitness sets its own time limit.
        signal.signal(signal.SIGALRM, signal.getsignal(signal.SIGALRM))
        return zdt1_batch(x) if batch else zdt1(x)

    def watch(*args):
        note("on_generation")
        return True

    path = tmp_path / "run.ckpt"
    before = written_by_this_thread()
    run(config(record(alg), stop={"generations": 3}), fitness, batch=batch,
        on_generation=watch, checkpoint=path, checkpoint_every=1)
    after = written_by_this_thread()
    assert {what for what, _, _ in seen} == {"fitness", "on_generation"}
    assert {(thread, value) for _, thread, value in seen} == {(here, "the caller's")}
    if before is not None:
        # The checkpoints were written here too.
        assert after - before >= path.stat().st_size > 0


@pytest.mark.serial
@pytest.mark.parametrize("batch", [False, True])
@pytest.mark.parametrize("alg", ALGORITHMS)
def test_ctrl_c_stops_the_fitness_calls_at_once(isolated, alg, batch):
    out = isolated(f"""
        import os, signal
        import numpy as np
        from brenvald._brenvald import run
        calls = 0
        sent = None
        def fitness(x):
            global calls, sent
            calls += 1
            if calls == 40:
                sent = calls
                os.kill(os.getpid(), signal.SIGINT)
            return (np.array(x[:, :2]), None) if {batch} else [float(x[0]), float(x[1])]
        try:
            run({config(record(alg), stop={"seconds": 600})!r}, fitness, batch={batch})
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", calls - sent)
    """)
    word, extra = out.split()
    assert word == "interrupted"
    # The signal's handler runs in the call that sent it, or at the latest the next.
    assert int(extra) <= 1


# --- checkpoints -----------------------------------------------------------------------------

@pytest.mark.parametrize("alg", ALGORITHMS)
def test_a_resumed_run_equals_the_unbroken_one(tmp_path, alg):
    total = 6
    log = []

    def recorded(into):
        def watch(generation, evaluations, seconds, front_size, population, front):
            into.append((generation, evaluations, front_size, population.values().tobytes()))
            return True
        return watch

    c = lambda g: config(record(alg), stop={"generations": g})
    unbroken = run(c(total), zdt1, on_generation=recorded(log))
    for split in range(total + 1):
        path = tmp_path / f"at{split}.ckpt"
        first, rest = [], []
        run(c(split), zdt1, on_generation=recorded(first), checkpoint=path, checkpoint_every=1)
        resumed = run(c(total), zdt1, on_generation=recorded(rest), resume=str(path))
        same(resumed, unbroken)
        assert first + rest == log, split


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize("alg", ALGORITHMS)
def test_a_resumed_run_equals_the_unbroken_one_on_every_kind(tmp_path, kind, alg):
    genome, variation, dtype = KINDS[kind]
    fitness = lambda x: two_sums(x) + [float(x[0])]
    c = lambda g: config(record(alg, variation=variation, objectives=3), genome, 3,
                         {"generations": g})
    unbroken = run(c(8), fitness)
    assert unbroken["front_genomes"].dtype == dtype
    assert unbroken["front_objectives"].shape[1] == 3
    path = tmp_path / "x.ckpt"
    run(c(5), fitness, checkpoint=path, checkpoint_every=2)
    same(run(c(8), fitness, resume=path), unbroken)


def test_a_resumed_run_counts_on_and_times_afresh(tmp_path):
    path = tmp_path / "x.ckpt"
    calls = []

    def slow_once(x):
        calls.append(1)
        if len(calls) == 1:
            time.sleep(0.5)
        return zdt1(x)

    first = run(config(stop={"generations": 3}), slow_once, checkpoint=path, checkpoint_every=1)
    assert first["seconds"] >= 0.5
    seen = []
    start = time.monotonic()
    r = run(config(stop={"generations": 5}), zdt1, resume=path,
            on_generation=lambda g, e, s, *a: seen.append((g, e, s)) or True)
    took = time.monotonic() - start
    assert [g for g, _, _ in seen] == [4, 5]
    assert seen[0][1] > first["evaluations"] and seen[-1][1] == r["evaluations"]
    # The clock starts with the resumed run: the first run's half second is
    # not in it.
    assert seen[-1][2] == r["seconds"] <= took


def test_checkpoints_at_the_interval_and_the_stop(tmp_path):
    path = tmp_path / "x.ckpt"
    seen = []
    run(config(stop={"generations": 7}), zdt1, checkpoint=path, checkpoint_every=3)
    run(config(stop={"generations": 9}), zdt1, resume=path,
        on_generation=lambda g, *a: seen.append(g) or True)
    assert seen == [8, 9]


def test_checkpoint_cadence(tmp_path):
    path = tmp_path / "x.ckpt"
    contents = []

    def watch(g, *a):
        # The save of a generation follows its on_generation call.
        contents.append(path.read_bytes() if path.exists() else None)
        return True

    run(config(stop={"generations": 7}), zdt1, on_generation=watch, checkpoint=path,
        checkpoint_every=3)
    contents.append(path.read_bytes())
    changed = [g for g in range(1, 9) if contents[g] != contents[g - 1]]
    assert contents[0] is None and changed == [1, 4, 7, 8]  # saves at 0, 3, 6 and 7
    # Resumed at 7 with n = 4: saves at 8 and at the stop, 9.
    contents.clear()
    run(config(stop={"generations": 9}), zdt1, on_generation=watch, resume=path, checkpoint=path,
        checkpoint_every=4)
    contents.append(path.read_bytes())
    assert contents[0] != contents[1] != contents[2]


def test_a_run_stopped_by_on_generation_saves_its_last_generation(tmp_path):
    path = tmp_path / "x.ckpt"
    r = run(config(stop={"generations": 9}), zdt1, checkpoint=path, checkpoint_every=100,
            on_generation=lambda g, *a: g < 4)
    assert (r["generations"], r["stop_reason"]) == (4, "aborted")
    seen = []
    run(config(stop={"generations": 9}), zdt1, resume=path,
        on_generation=lambda g, *a: seen.append(g) or True)
    assert seen == [5, 6, 7, 8, 9]
    # A resumed run whose stop already holds runs no generation and writes nothing.
    before = path.read_bytes()
    r = run(config(stop={"generations": 2}), never, resume=path, checkpoint=path,
            checkpoint_every=1)
    assert (r["generations"], r["stop_reason"]) == (4, "generations")
    assert path.read_bytes() == before


def test_an_exception_keeps_the_last_periodic_checkpoint(tmp_path):
    path = tmp_path / "x.ckpt"

    def watch(g, *a):
        if g == 5:
            raise ValueError("stop here")
        return True

    with pytest.raises(ValueError):
        run(config(stop={"generations": 9}), zdt1, on_generation=watch, checkpoint=path,
            checkpoint_every=3)
    seen = []
    run(config(stop={"generations": 9}), zdt1, resume=path,
        on_generation=lambda g, *a: seen.append(g) or True)
    assert seen[0] == 4


def test_resuming_with_other_objectives_is_refused(tmp_path):
    path = tmp_path / "x.ckpt"
    run(config(), zdt1, checkpoint=path, checkpoint_every=5)
    with pytest.raises(ValueError) as e:
        run(config(objectives=3), lambda x: zdt1(x) + [0.0], resume=path)
    assert str(e.value) == (
        f"{path} was saved by a run with other settings: resume with the genome, objectives and "
        "algorithm settings that saved it (the fitness function, the stop conditions, the "
        "callbacks and the checkpoint can change)")
    with pytest.raises(ValueError) as e:
        run(config(record("spea2")), zdt1, resume=path)
    assert str(e.value).startswith(f"{path} was saved by a run with other settings")


def test_a_checkpoint_interval_of_0_is_refused(tmp_path):
    with pytest.raises(ValueError) as e:
        run(config(), zdt1, checkpoint=tmp_path / "x", checkpoint_every=0)
    assert str(e.value) == "invalid setting `checkpoint_every`: must be at least 1 generation"


def test_a_failed_checkpoint_keeps_the_front(tmp_path):
    with pytest.raises(OSError) as e:
        run(config(), zdt1, checkpoint=tmp_path / "missing" / "x", checkpoint_every=100)
    assert list(e.value.result) == KEYS


@pytest.mark.long
def test_the_thread_count_changes_nothing(isolated):
    code = """
        import json, os, sys, tempfile
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from brenvald._brenvald import run
        from support import zdt1
        from test_multi_run import ALGORITHMS, config, record
        out = []
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "x.ckpt")
            for alg in ALGORITHMS:
                c = lambda g: config(record(alg, population_size=40), stop={"generations": g})
                unbroken = run(c(8), zdt1, parallel=True)
                run(c(4), zdt1, parallel=True, checkpoint=path, checkpoint_every=1)
                resumed = run(c(8), zdt1, parallel=True, resume=path)
                out.append([[r["front_genomes"].tolist(), r["front_objectives"].tolist(),
                             r["evaluations"]] for r in (unbroken, resumed)])
        print(json.dumps(out))
    """
    one, many = on_one_and_eight_cpus(isolated, code)
    assert one == many
    assert all(unbroken == resumed for unbroken, resumed in one)


def test_a_built_in_problem_gives_the_same_bits_on_one_thread_and_many(isolated):
    # A small population keeps breeding and scoring on the calling thread; a
    # large one shares them over the pool. Either way, the same bits.
    code = """
        import json, os, sys
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from brenvald._brenvald import run
        from test_multi_run import ALGORITHMS, ZDT1, config, record
        out = []
        for alg in ALGORITHMS:
            for size in (20, 1500):
                if alg == "moead" and size > 20:
                    continue
                generations = 6 if size < 100 else 2
                genome = {"type": "real", "bounds": [[0, 1]] * 30}
                r = run(config(record(alg, population_size=size), genome=genome,
                               stop={"generations": generations}), None, problem=ZDT1)
                out.append([r[k].tobytes().hex() for k in ("front_genomes", "front_objectives")])
        print(json.dumps(out))
    """
    one, many = on_one_and_eight_cpus(isolated, code)
    assert one == many


def test_nsga2_at_large_populations_keeps_its_bits_on_any_thread_count_and_resumed(isolated):
    # From population 1,000 every survival cuts a front of hundreds to
    # thousands of members; from 2,048 the crowding goes to the pool. The
    # digests are those the cut gave when it sorted the members one by one.
    code = """
        import hashlib, json, os, sys, tempfile
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from brenvald._brenvald import run
        from test_multi_run import ZDT1, config, record
        genome = {"type": "real", "bounds": [[0, 1]] * 30}
        out = []
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "x.ckpt")
            for size in (1000, 2100):
                c = lambda g: config(record("nsga2", population_size=size), genome=genome,
                                     stop={"generations": g})
                unbroken = run(c(6), None, problem=ZDT1, parallel=True)
                run(c(3), None, problem=ZDT1, parallel=True, checkpoint=path, checkpoint_every=1)
                resumed = run(c(6), None, problem=ZDT1, parallel=True, resume=path)
                out.append([hashlib.sha256(r["front_genomes"].tobytes()
                                           + r["front_objectives"].tobytes()).hexdigest()[:16]
                            for r in (unbroken, resumed)])
        print(json.dumps(out))
    """
    one, many = on_one_and_eight_cpus(isolated, code)
    assert one == many == [["b408d5c666395ad7"] * 2, ["96c013dd5861c03e"] * 2]


@pytest.mark.parametrize("parallel", [False, True])
@pytest.mark.parametrize("alg", ALGORITHMS)
def test_a_built_in_problem_gives_the_same_bits_apart_and_watched(tmp_path, alg, parallel):
    # With no callback the engine runs apart from the calling thread, its
    # checkpoints written there too; with on_generation it runs here and hands
    # its steps over. Either way, the same bits.
    problem = '{"type": "zdt1", "variables": 10}'
    c = lambda g: config(record(alg, population_size=40), stop={"generations": g})
    apart = run(c(8), None, problem=problem, parallel=parallel)
    watched = run(c(8), None, problem=problem, parallel=parallel, on_generation=lambda *a: True)
    same(apart, watched)
    path = str(tmp_path / "x.ckpt")
    run(c(4), None, problem=problem, parallel=parallel, checkpoint=path, checkpoint_every=1)
    same(apart, run(c(8), None, problem=problem, parallel=parallel, resume=path))


# --- refusals --------------------------------------------------------------------------------

NEEDS_TWO = "invalid setting `population_size`: {} needs at least 2 individuals, got 1"
REFUSALS = [
    (record(), 1, "multi-objective algorithms take 2 to 6 objectives, not 1"),
    (record(), 0, "multi-objective algorithms take 2 to 6 objectives, not 0"),
    (record(), 7, "multi-objective algorithms take 2 to 6 objectives, not 7"),
    (record(initial_genomes=[{"nodes": [{"Primitive": 0}]}]), 2,
     "invalid setting `initial_genomes`: row 0: a tree, but the genome is bv.Real"),
    (record(population_size=1), 2, NEEDS_TWO.format("NSGA-II")),
    (record("sms_emoa", population_size=1), 2, NEEDS_TWO.format("SMS-EMOA")),
    (record("spea2", population_size=1), 2, NEEDS_TWO.format("SPEA2")),
    (record(population_size=2**24 + 1), 2,
     "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217"),
    (record("sms_emoa", offspring=0), 2, "invalid setting `offspring`: must be at least 1"),
    (record(variation={**SBX, "crossover_rate": 0, "mutation_rate": 0}), 2,
     "invalid setting `mutation_rate`: crossover_rate and mutation_rate are both 0, so every "
     "child would be a copy of a parent"),
    (record(variation={**SBX, "crossover_rate": 1.5}), 2,
     "invalid setting `crossover_rate`: must be between 0 and 1, got 1.5"),
    (record("spea2", variation={**SBX, "mutation_rate": -1}), 2,
     "invalid setting `mutation_rate`: must be between 0 and 1, got -1"),
]


@pytest.mark.parametrize("algorithm, objectives, text", REFUSALS)
def test_construction_refusals(algorithm, objectives, text):
    with pytest.raises(ValueError) as e:
        run(config(algorithm, objectives=objectives), never)
    assert str(e.value) == text


def test_a_builder_refusal_comes_before_the_stop():
    with pytest.raises(ValueError) as e:
        run(json.dumps({"genome": REAL, "algorithm": record(population_size=1),
                        "objectives": ["minimize"] * 2, "stop": {}}), never)
    assert str(e.value) == NEEDS_TWO.format("NSGA-II")


@pytest.mark.parametrize("stop, text", [
    ({"target": 1}, "`target` needs a single objective"),
    ({}, "a run needs a stop condition: generations, evaluations, target, time or stagnation"),
])
def test_stop_refusals(stop, text, tmp_path):
    with pytest.raises(ValueError) as e:
        run(config(stop=stop), never)
    assert str(e.value) == text
    # The stop settings are refused before the resume file is looked at.
    path = tmp_path / "x.ckpt"
    run(config(record("spea2")), zdt1, checkpoint=path, checkpoint_every=5)
    with pytest.raises(ValueError) as e:
        run(config(stop=stop), never, resume=path)
    assert str(e.value) == text


@pytest.mark.parametrize("options, name", [
    ({"control": lambda *a: None}, "control"),
    ({"on_stage": lambda *a: True}, "on_stage"),
    ({"on_stage_finished": lambda *a: True}, "on_stage_finished"),
    ({"gradient": lambda x: x}, "gradient"),
    ({"combined_gradient": True}, "combined_gradient"),
    ({"constraints": 2}, "constraints"),
])
@pytest.mark.parametrize("alg", ALGORITHMS)
def test_single_objective_arguments_are_refused(options, name, alg):
    with pytest.raises(ValueError) as e:
        run(config(record(alg)), never, **options)
    assert str(e.value) == f"`{name}` is for single-objective runs"


ROWS = "each row of `{}` has a value per objective, {}, not {}"


@pytest.mark.parametrize("algorithm, objectives, text", [
    ({"type": "nsga3", "reference_directions": [[1, 0, 0], [0, 1]]}, 3,
     ROWS.format("reference_directions", 3, 2)),
    ({"type": "moead", "weights": [[0.5, 0.5], [1, 0, 0]]}, 2, ROWS.format("weights", 2, 3)),
    ({"type": "moead", "weights": [[0.5, 0.5], []]}, 2, ROWS.format("weights", 2, 0)),
    # Only the first row of another length is named.
    ({"type": "moead", "weights": [[1], [1, 0, 0, 0]]}, 2, ROWS.format("weights", 2, 1)),
    ({"type": "moead", "weights": [[1, 0], [0, 1]], "variation": {**SBX, "eliminate_duplicates": False}},
     2, "Moead has no eliminate_duplicates: it replaces its neighbors one child at a time"),
    ({"type": "moead", "weights": [[1, 0], [0, 1]], "variation": {**SBX, "eliminate_duplicates": True}},
     2, "Moead has no eliminate_duplicates: it replaces its neighbors one child at a time"),
    # The row's message wins over the duplicate switch's.
    ({"type": "moead", "weights": [[1, 0]], "variation": {**SBX, "eliminate_duplicates": True}},
     3, ROWS.format("weights", 3, 2)),
])
def test_rows_and_duplicates_before_the_builder(algorithm, objectives, text):
    algorithm = {"variation": SBX, **algorithm}
    with pytest.raises(ValueError) as e:
        run(config(algorithm, objectives=objectives), never)
    assert str(e.value) == text


def test_constrained_nsga2_on_the_built_in_c2_dtlz2():
    # C2-DTLZ2 keeps only parts of the unit sphere: the final front must be
    # feasible and on the sphere.
    problem = '{"type": "c2_dtlz2", "objectives": 3}'
    c = config(record(population_size=92, seed=5), genome={"type": "real", "bounds": [[0, 1]] * 12},
               objectives=3, stop={"generations": 250})
    r = run(c, None, problem=problem)
    f, v = r["front_objectives"], r["front_violations"]
    assert len(f) >= 20
    assert (v == 0).all()
    assert np.median(np.abs(np.linalg.norm(f, axis=1) - 1)) < 0.02
    assert r["generations"] == 250 and r["evaluations"] == 92 * 251


def test_the_pool_keeps_its_threads_from_one_run_to_the_next(isolated):
    # A run's loops start on a thread that ends with the run; the pool must not
    # let its workers go with it and start new ones for every run.
    out = isolated("""
        import os
        import brenvald as bv
        from brenvald.problems import multi as problems

        def threads():
            return set(os.listdir("/proc/self/task"))

        def run():
            bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 30),
                   algorithm=bv.Spea2(seed=1, population_size=100),
                   problem=problems.Zdt1(variables=30), stop=bv.Stop(generations=50),
                   parallel=True)
            # BLAS's threads, started at import, are not the pool's.
            return threads() - before

        if len(os.sched_getaffinity(0)) < 2 or not os.path.isdir("/proc/self/task"):
            print("skip")
        else:
            before = threads()
            first = run()
            second = run()
            print(bool(first) and first <= second)
    """)
    assert out.split()[-1] in ("True", "skip")


FORK_IN_A_CALLBACK = """
import os, sys
import numpy as np
import brenvald as bv
settings = dict(genome=bv.Real(bounds=[(0.0, 1.0)] * 6), algorithm=bv.Nsga2(seed=1),
                stop=bv.Stop(generations=12), objectives=["minimize", "minimize"],
                fitness=lambda x: [float(x[0]), float(1.0 - x[0] + x[1:].sum())])
unbroken = bv.run(**settings)
child = []
def fork_once(generation, *rest):
    if generation == 4 and not child:
        child.append(os.fork())
        if child[0] == 0 and sys.argv[1] == "exits":
            sys.exit(0)
before = bv._brenvald._step_hand_over_decisions()["handed_over"]
result = bv.run(on_generation=fork_once, **settings)
same = np.array_equal(result.front_objectives, unbroken.front_objectives)
if child[0] == 0:
    print("child", same, flush=True)
    sys.exit(0)
handed = bv._brenvald._step_hand_over_decisions()["handed_over"] > before
print("parent", same, handed, os.waitstatus_to_exitcode(os.waitpid(child[0], 0)[1]))
"""


@pytest.mark.parametrize("child", ["goes on", "exits"])
def test_a_fork_in_a_callback_leaves_the_step_worker_to_the_parent(child):
    # On one CPU every step goes to the run's step worker, which the child lacks: it
    # scores its steps on threads of its own, and its exit joins no worker it hasn't.
    import os
    import subprocess
    import sys
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run(["taskset", "-c", str(min(os.sched_getaffinity(0))), sys.executable,
                           "-c", FORK_IN_A_CALLBACK, child], capture_output=True, text=True,
                          env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = sorted(done.stdout.splitlines())
    assert lines == (["child True"] if child == "goes on" else []) + ["parent True True 0"], (
        done.stdout, done.stderr)


HAND_OVER_RUN = """
import json
import brenvald as bv
before = bv._brenvald._step_hand_over_decisions()
bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 6), algorithm=bv.Nsga2(seed=1),
       stop=bv.Stop(generations=30), objectives=["minimize", "minimize"],
       fitness=lambda x: [float(x[0]), float(1.0 - x[0] + x[1:].sum())])
after = bv._brenvald._step_hand_over_decisions()
print(json.dumps({k: after[k] - before[k] for k in after}))
"""


@pytest.mark.parametrize("cpus", [1, 2])
def test_the_step_hand_overs_are_counted_by_their_reason(cpus):
    # A run's steps either run on the caller or are handed to the step worker;
    # each hand-over is either waited for awake or asleep, and on one CPU the
    # caller never spins nor keeps a step, whatever the timings.
    import os
    import subprocess
    import sys
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < cpus:
        pytest.skip(f"needs {cpus} CPUs")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run(["taskset", "-c", ",".join(map(str, allowed[:cpus])), sys.executable,
                           "-c", HAND_OVER_RUN], capture_output=True, text=True, env=env,
                          check=True, timeout=120)
    counts = json.loads(done.stdout)
    assert counts["here"] + counts["handed_over"] >= 30
    assert counts["caller_spun"] + counts["caller_slept"] == counts["handed_over"]
    if cpus == 1:
        assert counts["here"] == counts["caller_spun"] == counts["held"] == 0
        assert counts["slow_hand_over"] == counts["calm_hand_over"] == 0
    else:
        assert counts["slow_hand_over"] + counts["calm_hand_over"] == counts["handed_over"]


MULTI_METHODS = sorted(name for name, r in RECORDS.items() if r.method.multi_objective)


@pytest.mark.parametrize("name", MULTI_METHODS)
@pytest.mark.parametrize("route", ["run", "ask_tell"])
@pytest.mark.parametrize("stop, senses, warns", [
    (dict(stagnation=3), ["minimize"] * 2, True),
    (dict(stagnation=3, target=None), ["minimize", "maximize"], True),
    (dict(stagnation=3, generations=10_000), ["minimize"] * 2, False),
    (dict(stagnation=3, evaluations=10_000), ["minimize"] * 2, False),
    (dict(stagnation=3, time=600.0), ["minimize"] * 2, False),
    (dict(generations=5), ["minimize"] * 2, False),
], ids=["alone", "maximized", "generations", "evaluations", "time", "no stagnation"])
def test_a_stop_of_stagnation_alone_with_several_objectives_says_it_may_never_end(
        name, route, stop, senses, warns):
    # A front can gain a member no member before equals or dominates every few
    # generations for ever, each gain counting afresh: only a bound is sure to end it.
    import brenvald as bv
    from brenvald.runner import ENDLESS_STAGNATION
    settings = dict(genome=bv.Real(bounds=[(0, 1)] * 4), algorithm=RECORDS[name].small(),
                    objectives=senses, stop=bv.Stop(**stop))
    said, files = warned_before_start(settings, route, "may never end")
    assert said == ([ENDLESS_STAGNATION.format(3)] if warns else [])
    assert files == ({support.__file__} if warns else set())


def test_a_stop_of_stagnation_alone_with_one_objective_says_nothing():
    import brenvald as bv
    settings = dict(genome=bv.Real(bounds=[(0, 1)] * 4), algorithm=bv.Ga(seed=1),
                    stop=bv.Stop(stagnation=3))
    assert warned_before_start(settings, "run", "may never end") == ([], set())
