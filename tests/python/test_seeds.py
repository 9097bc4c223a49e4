"""Seeds as users bring them: NumPy's and Python's generators where a seed goes, integer
scalars of every kind, runs without a seed in forked children, sweeps of seeds, the
interpreter's global generators, and inputs whose order is their hashes'."""
import json
import os
import pathlib
import random
import re
import subprocess
import sys

import numpy as np
import pytest

import brenvald as bv
from brenvald.problems import binary

from methods_table import RECORDS, run_options, run_settings

HERE = pathlib.Path(__file__).parent

GENERATORS = {
    "Generator": lambda: np.random.default_rng(1),
    "RandomState": lambda: np.random.RandomState(1),
    "SeedSequence": lambda: np.random.SeedSequence(1),
    "PCG64": lambda: np.random.PCG64(1),
    "Random": lambda: random.Random(1),
}


def _seeded_places():
    """Every settings class that takes a seed, with what else it needs."""
    places = {name: (r.cls, dict(r.needs)) for name, r in RECORDS.items()
              if name != "continuation"}
    sphere = bv.problems.Sphere(dimensions=2)
    places.update({
        "islands_model": (bv.Islands, {"islands": [bv.Ga(seed=1), bv.Ga(seed=2)]}),
        "shifted": (bv.problems.Shifted, {"problem": sphere}),
        "rotated": (bv.problems.Rotated, {"problem": sphere}),
        "nk": (binary.NkLandscape, {"n": 10, "k": 2, "neighborhood": "random"}),
    })
    return places


def _made(place, **given):
    cls, needs = PLACES[place]
    return cls(**needs, **given)


PLACES = _seeded_places()


def _tree_genome():
    primitives = bv.gp.regression_primitives(["add", "mul"], ["x"])
    return bv.gp.Gp(primitives, max_depth=3, max_size=20, init=bv.gp.Grow((1, 3)))


@pytest.mark.parametrize("form", GENERATORS)
@pytest.mark.parametrize("place", PLACES)
def test_a_generator_given_as_the_seed_is_refused_saying_what_a_seed_is(place, form):
    with pytest.raises(TypeError, match=r"\.seed: must be a whole number, got ") as info:
        _made(place, seed=GENERATORS[form]())
    (note,) = [n for n in info.value.__notes__ if "seed=" in n]
    assert f"not a {form}:" in note and "seed=1" in note


@pytest.mark.parametrize("form", GENERATORS)
@pytest.mark.parametrize("where", ["algorithm", "island"])
def test_a_generator_in_a_record_written_as_a_dict_is_refused_saying_what_a_seed_is(where,
                                                                                    form):
    record = {"type": "ga", "seed": GENERATORS[form]()}
    if where == "island":
        record = {"type": "islands", "islands": [record, record]}
    with pytest.raises(TypeError, match=r"seed: a setting cannot be ") as info:
        bv.Run(genome=bv.Real(bounds=[(0.0, 1.0)]), algorithm=record,
               stop=bv.Stop(generations=1)).to_json()
    assert any(f"not a {form}:" in n for n in info.value.__notes__)


@pytest.mark.parametrize("form", GENERATORS)
@pytest.mark.parametrize("draw", ["random_genome", "ramped_half_and_half"])
def test_a_generator_given_to_a_tree_draw_is_refused_saying_what_a_seed_is(draw, form):
    genome = _tree_genome()
    call = getattr(genome, draw)
    with pytest.raises(TypeError) as info:
        call(GENERATORS[form]()) if draw == "random_genome" else call(2, GENERATORS[form]())
    assert any(f"not a {form}:" in n for n in info.value.__notes__)


@pytest.mark.parametrize("name", ["rng", "random_state", "random_seed"])
@pytest.mark.parametrize("place", PLACES)
def test_a_peers_name_for_the_seed_says_where_the_seed_goes(place, name):
    with pytest.raises(TypeError, match=f"argument '{name}': the seed is seed="):
        _made(place, **{name: np.random.default_rng(1)})


@pytest.mark.parametrize("name", ["seed", "rng", "random_state"])
def test_a_seed_given_to_the_runs_settings_says_it_is_the_algorithms(name):
    # pymoo's minimize(..., seed=1), scipy's seed= and rng= go with the run.
    with pytest.raises(TypeError, match=rf"^Run.__init__\(\) got an unexpected keyword "
                                        rf"argument '{name}': the seed is the algorithm's"):
        bv.Run(genome=bv.Real(bounds=[(0.0, 1.0)]), algorithm=bv.Ga(),
               stop=bv.Stop(generations=1), **{name: 1})


@pytest.mark.parametrize("entry", ["run", "AskTell", "Run"])
@pytest.mark.parametrize("algorithm, shown", [(bv.De(), "bv.De"), (bv.Cmaes(), "bv.Cmaes"),
                                              (None, "bv.Ga"), ({"kind": "de"}, "bv.Ga")])
def test_a_seed_given_to_the_run_is_shown_on_the_algorithm_given(entry, algorithm, shown):
    # scipy's seed= beside a De: the hint shows it on the De, not on another method.
    given = dict(genome=bv.Real(bounds=[(0.0, 1.0)] * 2), algorithm=algorithm, seed=1)
    with pytest.raises(TypeError, match=re.escape(f"algorithm={shown}(seed=1)")):
        if entry == "run":
            bv.run(**given, fitness=sum, stop=bv.Stop(generations=1))
        elif entry == "AskTell":
            bv.AskTell(**given)
        else:
            bv.Run(**given, stop=bv.Stop(generations=1))


# The name each note gives the user's generator in the code it shows.
NAMED = {"Generator": "rng", "RandomState": "rs", "SeedSequence": "ss",
         "PCG64": "bit_generator", "Random": "r"}


def test_the_draw_each_note_shows_gives_a_seed_a_run_takes():
    # The code the notes show, run as written on the user's generator.
    for form, make in GENERATORS.items():
        with pytest.raises(TypeError) as info:
            bv.Ga(seed=make())
        (note,) = [n for n in info.value.__notes__ if "seed=" in n]
        code = note.rsplit("seed=", 1)[1]
        seed = eval(code, {"np": np, "int": int}, {NAMED[form]: make()})
        assert bv.Ga(seed=seed).seed == seed, form


@pytest.mark.parametrize("dtype", [np.int8, np.int16, np.int32, np.int64, np.uint8,
                                   np.uint16, np.uint32, np.uint64])
def test_numpy_integer_seeds_run_as_the_same_python_int(dtype):
    seed = int(np.iinfo(dtype).max)
    settings = dict(genome=bv.Real(bounds=[(-1.0, 1.0)] * 3), fitness=lambda x: float(x @ x),
                    stop=bv.Stop(generations=2))
    as_int = bv.run(algorithm=bv.Ga(seed=seed, population_size=6), **settings)
    as_scalar = bv.run(algorithm=bv.Ga(seed=dtype(seed), population_size=6), **settings)
    assert np.array_equal(as_int.best_genome, as_scalar.best_genome)
    assert json.loads(bv.Run(algorithm=bv.Ga(seed=dtype(seed)), **{
        k: settings[k] for k in ("genome", "stop")}).to_json())["algorithm"]["seed"] == seed


UNSEEDED = ("a seed below 0, as -1 reads in tools where it means a seed drawn afresh, is "
            "seed=None here (the default): each run then draws a seed of its own")


# (the seed, the error, its text, its note: None for none)
@pytest.mark.parametrize("seed, error, text, note", [
    (True, TypeError, "must be a whole number, got ", None),
    (np.bool_(True), TypeError, "must be a whole number, got ", None),
    (1.0, TypeError, "must be a whole number, got ", None),
    (np.float64(1.0), TypeError, "must be a whole number, got ", None),
    (-1, ValueError, "must be 0 or more, got -1", UNSEEDED),
    (np.int64(-7), ValueError, "must be 0 or more, got -7", UNSEEDED),
    (2**64, ValueError,
     "must be at most 18446744073709551615 (2^64 - 1), got 18446744073709551616", None),
    # Read from an environment variable or a command line.
    ("1", TypeError, "must be a whole number, got ",
     "a seed is a number, not its text: seed=int('1')"),
    ("one", TypeError, "must be a whole number, got ", None),
])
def test_seeds_no_run_takes_are_refused_by_every_class(seed, error, text, note):
    for place in PLACES:
        with pytest.raises(error) as info:
            _made(place, seed=seed)
        assert f".seed: {text}" in str(info.value), place
        assert getattr(info.value, "__notes__", []) == ([] if note is None else [note]), place


# Methods whose record seeds the run's every draw: islands are seeded by their islands'
# records, and NEAT's first networks are not vectors to compare.
SWEPT = [name for name in RECORDS if name not in ("islands", "neat")]


def _evaluated(record, seed):
    """The genomes the first generation of the record's settings evaluates under `seed`,
    but those with a gene at a bound (clamped, and so alike under any seed)."""
    settings = run_settings(record, generations=1)
    genome = record.genome
    bounds = np.array(genome["bounds"] if isinstance(genome, dict) else genome.bounds,
                      dtype=np.float64)
    inner = settings["algorithm"]
    while "seed" not in inner:
        inner = inner["algorithm"]
    inner["seed"] = seed
    options = run_options(record)
    fitness = options["fitness"]
    seen = []

    def recorded(x):
        x = np.asarray(x, dtype=np.float64)
        if not np.any((x == bounds[:, 0]) | (x == bounds[:, 1])):
            seen.append(x.tobytes())
        return fitness(x)

    options["fitness"] = recorded
    bv.run(**settings, **options)
    return seen


@pytest.mark.parametrize("name", SWEPT)
def test_a_sweep_of_seeds_evaluates_no_genome_twice(name):
    # Seeds next to each other, and the largest, share no genome: no stream of one seed is
    # another's shifted or overlapping.
    runs = {seed: _evaluated(RECORDS[name], seed) for seed in (0, 1, 2, 2**64 - 1)}
    assert all(runs.values())
    for seed, genomes in runs.items():
        for other, theirs in runs.items():
            if seed < other:
                assert not set(genomes) & set(theirs), (seed, other)


# A child forked after the parent drew a seed from the system's entropy: the library's
# per-thread source is copied by the fork.
FORKED = """
import os, sys
sys.path.insert(0, HERE)
import numpy as np
import brenvald as bv
from methods_table import RECORDS, run_options

def unseeded(name):
    r = RECORDS[name]
    algorithm = r.package_algorithm(seed=None)
    result = bv.run(genome=r.genome, algorithm=algorithm, objectives=r.senses,
                    stop=bv.Stop(generations=1), **run_options(r))
    key = "best_genome" if "best_genome" in result else "front_genomes"
    best = result[key]
    return (best._json() if hasattr(best, "_json") else repr(np.asarray(best).tolist())).encode()

out = []
for name in NAMES:
    unseeded(name)
    reads = []
    for _ in range(2):
        read, write = os.pipe()
        if os.fork() == 0:
            os.close(read)
            os.write(write, unseeded(name))
            os._exit(0)
        os.close(write)
        reads.append(read)
    mine = unseeded(name)
    theirs = []
    for read in reads:
        chunks = []
        while chunk := os.read(read, 1 << 16):
            chunks.append(chunk)
        theirs.append(b"".join(chunks))
        os.close(read)
        os.wait()
    out.append([name, len({mine, *theirs})])
print(out)
"""


def test_unseeded_runs_in_forked_children_draw_seeds_of_their_own(isolated):
    # One name per way a builder draws its seed: the single-objective builder, the
    # multi-objective skeleton, NEAT, Bo, the island model's own stream.
    names = ["ga", "cmaes", "nsga2", "neat", "de", "bo"]
    code = FORKED.replace("HERE", repr(str(HERE))).replace("NAMES", repr(names))
    for name, distinct in eval(isolated(code)):
        assert distinct == 3, name


GLOBAL_STATE = """
import random, sys
sys.path.insert(0, HERE)
import numpy as np
import brenvald as bv
from methods_table import RECORDS, bowl, run_options, run_settings

random.seed(5)
np.random.seed(5)
user = np.random.default_rng(9)

def states():
    return (random.getstate(), repr(np.random.get_state()), repr(user.bit_generator.state))

before = states()
changed = []
def check(what):
    global before
    if states() != before:
        changed.append(what)
        before = states()

if __name__ == "__main__":
    for name, r in RECORDS.items():
        bv.run(**run_settings(r), **run_options(r))
        # Unseeded, at the package's defaults (De polishes, Bo draws its design).
        bv.run(genome=r.genome, algorithm=r.package_algorithm(seed=None),
               objectives=r.senses, stop=bv.Stop(evaluations=min(r.evaluations, 60)),
               **run_options(r))
        check(name)
    space = bv.Space({"x": bv.Uniform(0, 1), "k": bv.Choice(["a", "b"]),
                      "l": bv.LogUniform(1e-3, 1.0)})
    bv.run(genome=space, algorithm=bv.Bo(raw_samples=50), fitness=lambda p: p["x"],
           stop=bv.Stop(evaluations=6))
    check("space")
    ask = bv.AskTell(genome=bv.Real(bounds=[(0.0, 1.0)] * 2), algorithm=bv.Cmaes(),
                     stop=bv.Stop(generations=2))
    for _ in range(2):
        genomes = ask.ask()
        ask.tell([bowl(g) for g in genomes])
    ask.close()
    check("ask_tell")
    with bv.processes(bowl, workers=2) as spread:
        bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 3), algorithm=bv.Ga(population_size=8),
               fitness=spread, stop=bv.Stop(generations=2))
    check("processes")
    x = np.linspace(-1.0, 1.0, 16).reshape(-1, 1)
    primitives = bv.gp.regression_primitives(["add", "mul", "sub"], ["x"])
    regression = bv.gp.Regression(primitives, bv.gp.Dataset(bv.gp.Sample(x, x[:, 0] ** 2)))
    trees = bv.gp.Gp(primitives, max_depth=4, max_size=30, init=bv.gp.RampedHalfAndHalf((1, 3)))
    bv.run(genome=trees, algorithm=bv.Ga(population_size=10), fitness=regression,
           stop=bv.Stop(generations=2))
    trees.random_genome(3)
    check("gp")
    bv.run(genome=bv.Binary(length=20), algorithm=bv.Ga(population_size=8),
           problem=bv.problems.binary.NkLandscape(n=20, k=2, neighborhood="random", seed=1),
           stop=bv.Stop(generations=2), objectives="maximize")
    bv.random_real([(0.0, 1.0)] * 3, 4)
    check("problems")
    print(changed)
"""


def test_no_route_draws_from_or_reseeds_the_interpreters_generators(isolated):
    assert isolated(GLOBAL_STATE.replace("HERE", repr(str(HERE)))).strip() == "[]"


def _refused_set(call):
    with pytest.raises(TypeError, match="got (set|frozenset)") as info:
        call()
    assert any("PYTHONHASHSEED" in n for n in info.value.__notes__)


@pytest.mark.parametrize("call", [
    lambda: bv.gp.regression_primitives({"add", "mul", "sub"}, ["x"]),
    lambda: bv.gp.regression_primitives(["add"], frozenset({"x", "y"})),
    lambda: bv.gp.user_primitives({"a", "b"}, [("f", [0], 0), ("t", [], 0)], [], 0),
    lambda: bv.gp.user_primitives(["a"], {("f", (0,), 0), ("t", (), 0)}, [], 0),
    lambda: bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 2), algorithm=bv.Nsga2(seed=1),
                   fitness=lambda x: (x[0], x[1]), objectives={"minimize", "maximize"},
                   stop=bv.Stop(generations=1)),
    lambda: bv.AskTell(genome=bv.Real(bounds=[(0.0, 1.0)] * 2), algorithm=bv.Nsga2(seed=1),
                       objectives=frozenset({"minimize", "maximize"}),
                       stop=bv.Stop(generations=1)),
    lambda: bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 2), algorithm=bv.Ga(seed=1),
                   fitness=lambda x: 0.0, constraints={lambda x: x[0], lambda x: x[1]},
                   stop=bv.Stop(generations=1)),
    lambda: bv.indicator("hypervolume", np.array([[0.5, 0.5]]), np.array([1.0, 1.0]),
                         {"minimize", "maximize"}),
    lambda: bv.Choice({"hinge", "log", "squared"}),
    lambda: bv.Choice(frozenset({"hinge", "log"})),
], ids=["functions", "variables", "types", "user_functions", "run_objectives",
        "ask_tell_objectives", "constraints", "indicator_objectives", "choice", "choice_frozen"])
def test_a_set_where_the_order_counts_is_refused(call):
    _refused_set(call)


HASHED = """
import hashlib, sys
sys.path.insert(0, HERE)
import numpy as np
import brenvald as bv
from methods_table import RECORDS, run_options, run_settings

digest = hashlib.sha256()
def add(result):
    for key in sorted(result):
        if key != "seconds":
            digest.update(key.encode() + repr(result[key]).encode())

for name, r in RECORDS.items():
    add(bv.run(**run_settings(r), **run_options(r)))
    add(bv.run(genome=r.genome, algorithm=r.package_algorithm(seed=7), objectives=r.senses,
               stop=bv.Stop(evaluations=min(r.evaluations, 60)), **run_options(r)))
# Options and names that hash by their text: a Space's choices and branches, GP names.
space = bv.Space({"kernel": bv.Choice({"rbf": {"gamma": bv.LogUniform(1e-3, 1.0)},
                                       "linear": {}}),
                  "loss": bv.Choice(["hinge", "log", ("pair", 1), frozenset({"x"})]),
                  "n": bv.IntRange(1, 9)})
def score(p):
    return p.get("gamma", 0.5) + len(str(p["loss"])) + p["n"] / 10
for algorithm in [bv.Bo(seed=1, raw_samples=50), bv.Ga(seed=1, population_size=6),
                  bv.Cmaes(seed=1)]:
    add(bv.run(genome=space, algorithm=algorithm, fitness=score, stop=bv.Stop(evaluations=12)))
x = np.linspace(-1.0, 1.0, 16).reshape(-1, 1)
primitives = bv.gp.regression_primitives(["add", "mul", "sub", "sin"], ["x"])
regression = bv.gp.Regression(primitives, bv.gp.Dataset(bv.gp.Sample(x, x[:, 0] ** 2)))
trees = bv.gp.Gp(primitives, max_depth=4, max_size=30, init=bv.gp.RampedHalfAndHalf((1, 3)))
result = bv.run(genome=trees, algorithm=bv.Ga(seed=1, population_size=10), fitness=regression,
                stop=bv.Stop(generations=3))
digest.update(repr(result["best_fitness"]).encode() + str(result["best_genome"]).encode())
print(digest.hexdigest())
"""


def test_a_seeded_script_gives_the_same_digest_under_every_hash_seed():
    code = HASHED.replace("HERE", repr(str(HERE)))
    digests = set()
    for hash_seed in ("0", "1", "random"):
        env = {**os.environ, "PYTHONHASHSEED": hash_seed}
        child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                               env=env, timeout=600)
        assert child.returncode == 0, child.stderr
        digests.add(child.stdout.strip())
    assert len(digests) == 1


@pytest.mark.parametrize("name", [n for n in RECORDS if not RECORDS[n].costly])
def test_an_unseeded_run_resumed_twice_goes_on_alike(name, tmp_path):
    # The checkpoint keeps the seed drawn, not only the stream's place.
    r = RECORDS[name]
    algorithm = r.cls(**r.needs) if name in ("islands", "continuation") \
        else r.package_algorithm(seed=None)
    path = tmp_path / "run.ckpt"
    settings = dict(genome=r.genome, algorithm=algorithm, objectives=r.senses,
                    **run_options(r))
    bv.run(**settings, stop=bv.Stop(generations=3), checkpoint=path, checkpoint_every=1)
    ends = [bv.run(**settings, stop=bv.Stop(generations=6), resume=path) for _ in range(2)]
    key = "best_genome" if "best_genome" in ends[0] else "front_genomes"
    first, second = (e[key] for e in ends)
    if hasattr(first, "_json"):
        assert first._json() == second._json()
    else:
        assert np.array_equal(first, second)
