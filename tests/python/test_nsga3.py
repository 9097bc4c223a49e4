"""NSGA-III runs through `run`: a Python fitness and the built-in DTLZ2, the
population size from the directions, the saved state, resuming, the thread
count, and the construction refusals."""
import json
import os

import numpy as np
import pytest

from brenvald._brenvald import das_dennis, run

from conftest import SANITIZED
from support import dominated, never, on_one_and_eight_cpus, same

SBX = {"crossover": {"type": "simulated_binary", "eta": 30},
       "mutate": {"type": "polynomial", "eta": 20, "rate": 1 / 12}}
DTLZ2 = '{"type": "dtlz2", "objectives": 3}'
D3 = das_dennis(3, 12)


def record(directions=D3, population_size=None, seed=7, variation=SBX, **extra):
    out = {"type": "nsga3", "reference_directions": [[float(v) for v in row] for row in directions],
           "variation": variation, **extra}
    if population_size is not None:
        out["population_size"] = population_size
    if seed is not None:
        out["seed"] = seed
    return out


def config(algorithm=None, objectives=3, genes=12, generations=10):
    return json.dumps({"genome": {"type": "real", "bounds": [[0, 1]] * genes},
                       "algorithm": algorithm or record(),
                       "objectives": ["minimize"] * objectives,
                       "stop": {"generations": generations}})


def dtlz2(x):
    g = float(np.sum((x[2:] - 0.5) ** 2))
    a, b = x[0] * np.pi / 2, x[1] * np.pi / 2
    return [(1 + g) * np.cos(a) * np.cos(b), (1 + g) * np.cos(a) * np.sin(b), (1 + g) * np.sin(a)]


def test_the_built_in_dtlz2_nears_its_front():
    c = config(record(population_size=92), generations=250)
    r = run(c, never, problem=DTLZ2)
    f = r["front_objectives"]
    assert r["generations"] == 250 and r["evaluations"] == 92 * 251
    assert len(f) >= 80
    assert np.max(np.abs(np.linalg.norm(f, axis=1) - 1)) < 0.02
    # Every reference point has a front member near it.
    truth = D3 / np.linalg.norm(D3, axis=1, keepdims=True)
    nearest = np.min(np.linalg.norm(truth[:, None, :] - f[None, :, :], axis=2), axis=1)
    assert np.mean(nearest) < 0.01
    same(run(c, never, problem=DTLZ2, parallel=True), r)


@pytest.mark.parametrize("directions, size, rows", [
    (das_dennis(2, 11), 20, 20),
    (das_dennis(2, 11), None, 12),
    (das_dennis(2, 9), 4, 4),
    ([[1, 0], [0, 1]], 100, 100),
])
def test_the_population_size(directions, size, rows):
    seen = []

    def watch(generation, evaluations, seconds, front_size, population, front):
        seen.append(population.values().shape[0])
        return True

    run(config(record(directions, size), 2, 4, 2), lambda x: [x[0], 1 - x[0] + x[1]],
        on_generation=watch)
    assert seen == [rows] * 3


def checkpoint_bytes(tmp_path, algorithm, fitness, generations, objectives=3, **options):
    path = tmp_path / "x.ckpt"
    run(config(algorithm, objectives, generations=generations), fitness, checkpoint=path,
        checkpoint_every=1, **options)
    return path.read_bytes()


def test_the_saved_state_of_a_fresh_run(tmp_path):
    data = checkpoint_bytes(tmp_path, record(), never, 10, problem=DTLZ2,
                            on_generation=lambda *a: False)
    one = np.array([1.0]).astype("<f8").tobytes()
    head = (bytes([1, 1, 1, 1, 1, 1, 0x5B]) + D3.astype("<f8").tobytes() + bytes([0x5B])
            + one + one + bytes([7]))
    assert data.count(head) == 1
    inf, minus = np.array([np.inf]).tobytes(), np.array([-np.inf]).tobytes()
    tail = bytes([0]) + inf * 3 + minus * 3 + bytes([0, 1, 0, 0, 0x5B, 0])
    assert data[-8 - len(tail):-8] == tail
    # The direction (1, 0) of two objectives.
    two = checkpoint_bytes(tmp_path, record([[1, 0], [0, 1]], 4), lambda x: [x[0], x[1]], 10, 2,
                           on_generation=lambda *a: False)
    assert two.count(bytes([2]) + one + bytes(8) + bytes(8) + one) == 1


def test_a_never_feasible_run_keeps_its_normalisation(tmp_path):
    data = checkpoint_bytes(tmp_path, record(), lambda x: ([x[0], x[1], x[2]], 1 + x[0]), 3)
    inf, minus = np.array([np.inf]).tobytes(), np.array([-np.inf]).tobytes()
    tail = inf * 3 + minus * 3 + bytes([0, 1, 0, 3, 0xEC, 0x02])
    assert data[-9 - len(tail):-9] == tail
    r = run(config(generations=3), lambda x: ([x[0], x[1], x[2]], 1 + x[0]))
    assert r["evaluations"] == 364
    assert len(set(r["front_violations"])) == 1


def test_seeded_runs_repeat_and_resume(tmp_path):
    c = lambda g: config(record(population_size=30), generations=g)
    unbroken = run(c(10), never, problem=DTLZ2)
    same(run(c(10), never, problem=DTLZ2), unbroken)
    same(run(c(10), never, problem=DTLZ2, parallel=True), unbroken)
    path = tmp_path / "x.ckpt"
    run(c(5), never, problem=DTLZ2, checkpoint=path, checkpoint_every=5)
    same(run(c(10), never, problem=DTLZ2, resume=path), unbroken)


def test_the_thread_count_changes_nothing(isolated):
    code = """
        import json, os, sys, tempfile
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from brenvald._brenvald import run
        from test_nsga3 import DTLZ2, config, record, dtlz2
        out = []
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "x.ckpt")
            c = lambda g: config(record(population_size=60), generations=g)
            for fitness, problem in ((dtlz2, None), (None, DTLZ2)):
                unbroken = run(c(12), fitness, parallel=True, problem=problem)
                run(c(6), fitness, parallel=True, problem=problem, checkpoint=path,
                    checkpoint_every=3)
                resumed = run(c(12), fitness, parallel=True, problem=problem, resume=path)
                out.append([[r["front_genomes"].tolist(), r["front_objectives"].tolist(),
                             r["evaluations"]] for r in (unbroken, resumed)])
        print(json.dumps(out))
    """
    one, many = on_one_and_eight_cpus(isolated, code)
    assert one == many
    assert all(unbroken == resumed for unbroken, resumed in one)


DIRECTION = "invalid setting `reference_directions`: must be non-negative, finite and not all 0, got {}"
NEEDS_TWO = "invalid setting `population_size`: NSGA-III needs at least 2 individuals, got {}"


@pytest.mark.parametrize("algorithm, objectives, text", [
    (record([]), 3, "invalid setting `reference_directions`: at least 1 reference direction is needed"),
    (record([[1, 0, 0]]), 3, NEEDS_TWO.format(1)),
    (record([[1, 0, 0]], 0), 3, NEEDS_TWO.format(0)),
    (record([[1, 0, 0]], 2**24 + 1), 3,
     "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217"),
    (record([[0, 0]]), 2, DIRECTION.format("[0.0, 0.0]")),
    (record([[1, -1]]), 2, DIRECTION.format("[1.0, -1.0]")),
    (record([[-0.0, -0.0]]), 2, DIRECTION.format("[-0.0, -0.0]")),
    (record([[0, 0]], 1), 2, DIRECTION.format("[0.0, 0.0]")),
    (record([[1, 0, 0], [0, 1]]), 3,
     "each row of `reference_directions` has a value per objective, 3, not 2"),
    (record([[1, 0, 0]]), 2,
     "each row of `reference_directions` has a value per objective, 2, not 3"),
    (record([[1, 0]], 4, variation={**SBX, "crossover_rate": 1.5}), 2,
     "invalid setting `crossover_rate`: must be between 0 and 1, got 1.5"),
    (record([[1, 0]], 1, variation={**SBX, "crossover_rate": 1.5}), 2, NEEDS_TWO.format(1)),
    (record([[1, 0]], 4, variation={**SBX, "crossover_rate": 0, "mutation_rate": 0}), 2,
     "invalid setting `mutation_rate`: crossover_rate and mutation_rate are both 0, so every "
     "child would be a copy of a parent"),
    (record([[1, 0]], 4), 7, "multi-objective algorithms take 2 to 6 objectives, not 7"),
])
def test_construction_refusals(algorithm, objectives, text):
    with pytest.raises(ValueError) as e:
        run(config(algorithm, objectives), never)
    assert str(e.value) == text


def test_reader_refusals_and_what_runs():
    with pytest.raises(ValueError) as e:
        run(config(record(initial_genome=[])), never)
    assert "unknown field `initial_genome`, expected one of `reference_directions`, " \
           "`population_size`, `seed`, `variation`, `initial_genomes`" in str(e.value)
    with pytest.raises(ValueError) as e:
        run(config({**record(), "reference_directions": None}), never)
    assert "invalid type: null, expected a sequence" in str(e.value)
    # Null population size: one member per direction.
    r = run(config({**record([[1, 0], [0, 1], [1, 1]]), "population_size": None}, 2, 4, 2),
            lambda x: [x[0], 1 - x[0]], on_generation=lambda g, e, *a: e % 3 == 0)
    assert r["evaluations"] == 9
    for rows in ([[-0.0, 1], [1, 0]], [[5e-324, 0], [0, 1]], [[1, 0]]):
        size = 2 if len(rows) == 1 else None
        r = run(config(record(rows, size), 2, 4, 2), lambda x: [x[0], 1 - x[0]])
        assert r["generations"] == 2


# A population far past the memory left; the smaller limits make the
# initial genomes run out part way, where they are drawn on the pool.
@pytest.mark.skipif(SANITIZED, reason="the sanitizer's allocator reserves its address space at "
                    "start, so a limit on the address space cannot make an allocation fail")
@pytest.mark.parametrize("headroom, population, extra, cpus", [
    (1 << 30, 1 << 24, {"reference_directions": [[1, 0], [0, 1]]}, None),
    (1 << 28, 1 << 18, {"reference_directions": [[1, 0], [0, 1]]}, None),
    (1 << 28, 1 << 18, {"type": "nsga2"}, None),
    # The population fits, its children don't: they are bred on the pool.
    ((1 << 30) + (1 << 28), 1 << 17, {"type": "nsga2"}, None),
    # Memory that runs out about where the pool starts its threads (a
    # population of 256 MiB, a pool of two threads): their stacks and
    # allocator arenas no longer fit, which crashed the process or raised
    # the pool library's own error.
    *[((256 + mib) << 20, 1 << 15, {"type": "nsga2"}, 2) for mib in range(-16, 28, 4)],
    # On one CPU the run's own worker thread is the one that can't start.
    *[((256 + mib) << 20, 1 << 15, {"type": "nsga2"}, 1) for mib in range(-16, 28, 8)],
])
def test_running_out_of_memory_raises_memory_error(isolated, headroom, population, extra, cpus):
    algorithm = {"type": "nsga3", "population_size": population, "seed": 1,
                 "variation": {"crossover": {"type": "simulated_binary", "eta": 30},
                               "mutate": {"type": "polynomial", "eta": 20, "rate": 0.001}},
                 **extra}
    out = isolated(f"""
        import json, os, resource
        if {cpus!r}:
            os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:{cpus!r}])
        from brenvald._brenvald import run
        with open("/proc/self/status") as f:
            vm = next(int(l.split()[1]) for l in f if l.startswith("VmSize")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (vm + {headroom}, resource.RLIM_INFINITY))
        config = json.dumps({{"genome": {{"type": "real", "bounds": [[0, 1]] * 1000}},
            "algorithm": {algorithm!r},
            "objectives": ["minimize"] * 2, "stop": {{"generations": 1}}}})
        try:
            run(config, lambda x: [x[0], x[1]])
        except MemoryError:
            print("MemoryError")
    """)
    assert out.strip() == "MemoryError"


def test_the_built_in_wfg4_nears_its_front():
    # WFG4 with 3 objectives: 4 position and 4 distance genes, gene i in
    # [0, 2(i + 1)]; its front is the sphere of radii 2, 4 and 6.
    problem = '{"type": "wfg4", "objectives": 3, "position": 4, "distance": 4}'
    c = json.dumps({"genome": {"type": "real", "bounds": [[0, 2 * (i + 1)] for i in range(8)]},
                    "algorithm": record(population_size=92), "objectives": ["minimize"] * 3,
                    "stop": {"generations": 200}})
    r = run(c, never, problem=problem)
    f = r["front_objectives"]
    assert not dominated(f)
    radius = np.sqrt(np.sum((f / np.array([2.0, 4.0, 6.0])) ** 2, axis=1))
    assert np.median(np.abs(radius - 1)) < 0.02
    same(run(c, never, problem=problem, parallel=True), r)


# --- tournaments dealt from shuffles of the population ------------------------------------------

def constrained_dtlz2(x):
    # Feasible where the first gene is at most 0.8, so that the tournaments have
    # violations to compare.
    return dtlz2(x), max(0.0, x[0] - 0.8)


def batch_dtlz2(m):
    return np.array([dtlz2(x) for x in m])


def package_run(shuffled, generations=12, **options):
    import brenvald as bv
    extra = {} if shuffled is None else {"shuffled_tournaments": shuffled}
    fitness = batch_dtlz2 if options.get("batch") else dtlz2
    return bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 12),
                  algorithm=bv.Nsga3(seed=3, population_size=31, **extra),
                  objectives=["minimize"] * 3, stop=bv.Stop(generations=generations),
                  fitness=fitness, **options)


def front_bits(r):
    return (np.asarray(r.front_genomes).tobytes(), np.asarray(r.front_objectives).tobytes(),
            r.evaluations)


# Shuffled is the package's run without the setting, False another; each route
# (serial, worker threads, a batch fitness, resumed at 0 or 5 generations) repeats either.
@pytest.mark.parametrize("shuffled, options, split", [
    (False, {}, None),
    (False, {}, 5),
    (True, {}, None),
    (True, {"parallel": True}, None),
    (True, {"batch": True}, None),
    (True, {}, 0),
    (True, {}, 5),
    (True, {"parallel": True}, 5),
], ids=["drawn", "drawn-resumed", "shuffled", "shuffled-parallel", "shuffled-batch",
        "shuffled-resumed-0", "shuffled-resumed-5", "shuffled-parallel-resumed"])
def test_shuffled_tournaments_run_as_the_setting_says(tmp_path, shuffled, options, split):
    unbroken = package_run(shuffled)
    plain = package_run(None)
    assert (front_bits(unbroken) == front_bits(plain)) == shuffled
    if split is None:
        got = package_run(shuffled, **options)
    else:
        path = tmp_path / "x.ckpt"
        package_run(shuffled, split, checkpoint=path, checkpoint_every=1, **options)
        got = package_run(shuffled, resume=path, **options)
    assert front_bits(got) == front_bits(unbroken)


def test_the_module_s_false_is_the_record_without_it():
    same(run(config(record(shuffled_tournaments=False)), constrained_dtlz2),
         run(config(record()), constrained_dtlz2))


def test_a_shuffled_checkpoint_resumes_only_its_own_settings(tmp_path):
    plain, shuffled = tmp_path / "plain.ckpt", tmp_path / "shuffled.ckpt"
    data = {}
    for path, algorithm in ((plain, record()), (shuffled, record(shuffled_tournaments=True))):
        run(config(algorithm, generations=4), constrained_dtlz2, checkpoint=path,
            checkpoint_every=2)
        data[path] = path.read_bytes()
    # The marker goes before the directions' count, which it leaves as it was.
    head = bytes([0x5B]) + D3.astype("<f8").tobytes()
    assert data[plain].count(head) == 1
    assert data[shuffled].count(bytes([0, 1]) + head) == 1
    assert data[plain].count(bytes([0, 1]) + head) == 0
    for path, other in ((plain, record(shuffled_tournaments=True)), (shuffled, record())):
        with pytest.raises(ValueError, match="was saved by a run with other settings"):
            run(config(other, generations=6), constrained_dtlz2, resume=path)
    on = record(shuffled_tournaments=True)
    same(run(config(on, generations=6), constrained_dtlz2, resume=shuffled),
         run(config(on, generations=6), constrained_dtlz2))


# The package writes True; the module, given none, draws the contestants at random.
@pytest.mark.parametrize("given, written", [
    ({}, True), ({"shuffled_tournaments": False}, False),
    ({"shuffled_tournaments": True}, True),
])
def test_the_tournaments_the_package_writes(given, written):
    import brenvald as bv
    out = json.loads(bv.Run(genome=bv.Real(bounds=[(0.0, 1.0)] * 4),
                            algorithm=bv.Nsga3(**given), objectives=["minimize"] * 2,
                            stop=bv.Stop(generations=1)).to_json())["algorithm"]
    assert out.get("shuffled_tournaments") == written


def _first_gene_at_most_one(x):
    return float(x[0]) - 1.0


MATRIX_GENOMES = {"real": lambda bv: bv.Real(bounds=[(-2.0, 2.0)] * 4),
                  "integer": lambda bv: bv.Integer(bounds=[(-3, 3)] * 4),
                  "binary": lambda bv: bv.Binary(length=6)}
MATRIX = [(kind, feature, route) for kind in MATRIX_GENOMES
          for feature in ("plain", "constraints", "history", "warm")
          for route in ("threads", "processes", "resumed", "ask_tell")
          if not (feature == "constraints" and route == "ask_tell")]


# The package's dealt tournaments on each genome kind, with the run features they meet,
# give the serial run's front on every route.
@pytest.mark.parametrize("kind, feature, route", MATRIX,
                         ids=["-".join(c) for c in MATRIX])
def test_dealt_tournaments_across_genomes_features_and_routes(tmp_path, kind, feature, route):
    import brenvald as bv
    import worker_fitness
    genome = MATRIX_GENOMES[kind](bv)
    warm = {"initial_genomes": [[1] * genome.to_dict().get("length", 4)]} \
        if feature == "warm" else {}
    algorithm = bv.Nsga3(seed=7, reference_directions=das_dennis(2, 11), **warm)
    given = dict(genome=genome, algorithm=algorithm, objectives=["minimize"] * 2,
                 constraints=[_first_gene_at_most_one] if feature == "constraints" else 0,
                 history=feature == "history")
    serial = bv.run(**given, fitness=worker_fitness.two, stop=bv.Stop(generations=8))
    if route == "threads":
        got = bv.run(**given, fitness=worker_fitness.two, stop=bv.Stop(generations=8),
                     parallel=True)
    elif route == "processes":
        workers = min(2, len(os.sched_getaffinity(0)))
        with bv.processes(worker_fitness.two, workers=workers) as scored:
            got = bv.run(**given, fitness=scored, stop=bv.Stop(generations=8))
    elif route == "resumed":
        # Saved under one stop, resumed under another.
        path = tmp_path / "x.ckpt"
        bv.run(**given, fitness=worker_fitness.two, stop=bv.Stop(generations=3),
               checkpoint=path, checkpoint_every=1)
        got = bv.run(**given, fitness=worker_fitness.two, stop=bv.Stop(generations=8),
                     resume=path)
    else:
        del given["constraints"]
        loop = bv.AskTell(**given, stop=bv.Stop(generations=8))
        while not loop.done:
            asked = loop.ask()
            loop.tell([worker_fitness.two(np.asarray(x)) for x in asked])
        got = loop.result()
    assert front_bits(got) == front_bits(serial)
    if feature == "history":
        assert got.history.rows == serial.history.rows
        for column in ("evaluations", "front_size", "ideal_0", "ideal_1"):
            assert np.array_equal(got.history[column], serial.history[column])
