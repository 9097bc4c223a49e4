"""Warm starts: genomes given to open the first population of every population method
on every genome kind, the starting points of CMA-ES and local search, their resume
from a checkpoint, and the refusals of genomes that don't fit."""
import array
import dataclasses
import json
import re
from collections.abc import Sequence

import numpy as np
import pandas
import pytest

import brenvald as bv

from methods_table import RECORDS, bowl, by
from support import registered_algorithms

REAL = bv.Real(bounds=[(-5, 5)] * 3)
INTEGER = bv.Integer(bounds=[(0, 9)] * 3)
BINARY = bv.Binary(length=5)
PERMUTATION = bv.Permutation(length=4)
ADAPTIVE = bv.AdaptiveReal(bounds=[(-1, 1)] * 3, initial_step=0.1)

REAL_ROWS = [[1.0, -2.0, 3.0], [4.5, 0.0, -5.0]]
KIND_ROWS = {
    "real": (REAL, REAL_ROWS),
    "integer": (INTEGER, [[1, 2, 3], [9, 0, 9]]),
    "binary": (BINARY, [[1, 0, 1, 1, 0], [True, True, False, False, True]]),
    "permutation": (PERMUTATION, [[3, 2, 1, 0], [1, 0, 3, 2]]),
    "adaptive": (ADAPTIVE, [[0.5, -0.5, 0.25], [1.0, -1.0, 0.0]]),
}
ONE, TWO = "minimize", ["minimize", "minimize"]

NETWORK = bv.NetworkGenome(inputs=2, outputs=1)
X4 = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], float)


def grown_networks():
    """Networks a Neat run grew (hidden nodes, numbers of its own), as a user keeps them."""
    kept = []

    def keep(net):
        kept.append(net)
        return -float(np.sum((net.feed_forward().activate(X4)[:, 0] - [0, 1, 1, 0]) ** 2))

    bv.run(genome=NETWORK, algorithm=bv.Neat(population_size=30, seed=4,
                                             structural_mutation=(0.5, 0.5)),
           objectives="maximize", stop=bv.Stop(generations=6), fitness=keep)
    grown = [n for n in kept if n.hidden() > 0]
    return grown[-1], max(kept, key=lambda n: (len(n), n.hidden()))


NETWORK_ROWS = [bv.neat.Network.fully_connected(2, 1, [0.5, -0.5, 0.25]), *grown_networks()]

KIND_ROWS["networks"] = (NETWORK, NETWORK_ROWS)


def of_output_activation(name):
    """The first network's record, its output node computing another activation."""
    record = json.loads(NETWORK_ROWS[0]._json())
    record["nodes"][-1]["activation"] = name
    return record

# What is particular to a method here: its variants, by name, as settings beside its
# record's small population ("" is its plain case).
VARIANTS = {
    "neat": {"": {"structural_mutation": (0.3, 0.3)}, "unconnected": {"initial": "unconnected"}},
    # The first island is given the rows, the second starts as without them.
    "islands": {"ga": {"inner": "ga"}, "de": {"inner": "de"}},
}
# Kinds a method runs on here beside its kinds in the module's table: DE on whole numbers.
MORE_KINDS = {"de": ("integer",)}
# Rows given as an array rather than lists, by method and kind.
AS_ARRAY = {("de", "real")}


def case(record, variant, kind):
    """(id, genome, algorithm, the given rows, objectives) of a record's variant on a kind."""
    genome, rows = KIND_ROWS[kind]
    settings = dict(VARIANTS.get(record.name, {}).get(variant, {}))
    objectives = TWO if record.method.multi_objective else ONE
    given = np.array(rows) if (record.name, kind) in AS_ARRAY else rows
    if "inner" in settings:
        inner = RECORDS[settings.pop("inner")].cls
        settings["islands"] = [inner(population_size=4, seed=1, initial_genomes=given),
                               inner(population_size=4, seed=2)]
        algorithm = record.small(seed=1, **settings)
    elif record.given_as == "initial_genome":
        rows = rows[:1]
        algorithm = record.small(**settings, initial_genome=rows[0])
    else:
        algorithm = record.small(**settings, initial_genomes=given)
    name = "-".join(filter(None, [record.name, variant, kind]))
    return name, genome, algorithm, rows, objectives


def kinds(record, variant):
    """The kinds of the case: the method's (and, for islands, its islands', in the module's
    table) of those here."""
    inner = VARIANTS.get(record.name, {}).get(variant, {}).get("inner")
    allowed = set(record.method.kinds) | set(MORE_KINDS.get(record.name, ()))
    if inner is not None:
        allowed &= set(RECORDS[inner].method.kinds)
    return [kind for kind in KIND_ROWS if kind in allowed]


def warm(record):
    """Whether the record's method takes genomes to start from: its class has a setting of
    them, or its variants here give them to what it runs."""
    return record.given_as is not None or record.name in VARIANTS


CASES = [case(record, variant, kind) for record in RECORDS.values() if warm(record)
         for variant in VARIANTS.get(record.name, {"": {}}) for kind in kinds(record, variant)]


def test_every_registered_method_that_takes_genomes_to_start_from_has_a_case():
    cased = {c[2]._type for c in CASES}
    missing = [name for name in registered_algorithms()
               if name not in RECORDS or (warm(RECORDS[name]) and name not in cased)]
    assert missing == [], (f"no case of test_warm_start.py for {missing}: add its record to "
                           "tests/python/methods_table.py, with a small population "
                           "(population=, ends_with=)")


def fitness_for(objectives, log):
    def f(x):
        if isinstance(x, bv.neat.Network):
            log.append(x)
            return float(np.sum(x.feed_forward().activate(X4)))
        genes = np.asarray(x, dtype=float)
        log.append(genes.tolist())
        first = float(np.sum(genes ** 2))
        return first if objectives == ONE else [first, float(np.sum((genes - 1) ** 2))]
    return f


def ran(genome, algorithm, objectives, generations, log, **extra):
    return bv.run(genome=genome, algorithm=algorithm, objectives=objectives,
                  stop=bv.Stop(generations=generations),
                  fitness=fitness_for(objectives, log), **extra)


def without_given(algorithm):
    fields = {f.name for f in dataclasses.fields(algorithm)}
    return dataclasses.replace(algorithm, **{f: None for f in ("initial_genomes",
                                                                "initial_genome")
                                             if f in fields})


def same(a, b):
    assert set(a) == set(b)
    for key in a:
        if isinstance(a[key], bv.neat.Network):
            assert a[key] == b[key], key
        elif key != "seconds":
            assert np.asarray(a[key]).tobytes() == np.asarray(b[key]).tobytes(), key


def as_floats(rows):
    return [row if isinstance(row, bv.neat.Network) else [float(v) for v in row]
            for row in rows]


@pytest.mark.parametrize("name, genome, algorithm, given, objectives", CASES,
                         ids=[c[0] for c in CASES])
def test_the_given_genomes_open_the_first_population(name, genome, algorithm, given,
                                                     objectives):
    log = []
    ran(genome, algorithm, objectives, 1, log)
    # The first island scores its population first.
    assert log[:len(given)] == as_floats(given)
    # Where the class says how many it takes, the first population's size, the rest are
    # drawn as without them: the first draws of a run without the setting.
    most = type(algorithm)._given_most
    if most is None:
        return
    cold = []
    ran(genome, without_given(algorithm), objectives, 1, cold)
    k = len(given)
    n = getattr(algorithm, most[0][0])
    n = n if isinstance(n, int) else len(n)
    assert n > k and log[k:n] == cold[:n - k]


@pytest.mark.parametrize("name, genome, algorithm, given, objectives", CASES,
                         ids=[c[0] for c in CASES])
def test_a_warm_started_run_resumes_bit_for_bit(tmp_path, name, genome, algorithm, given,
                                                objectives):
    total = 4
    log = []
    unbroken = ran(genome, algorithm, objectives, total, log)
    for split in (0, 2):
        path = tmp_path / f"at{split}.ckpt"
        first, rest = [], []
        ran(genome, algorithm, objectives, split, first, checkpoint=path, checkpoint_every=1)
        resumed = ran(genome, algorithm, objectives, total, rest, resume=path)
        same(resumed, unbroken)
        assert first + rest == log, split


def test_cmaes_samples_around_its_initial_mean_and_resumes():
    mean = [1.0, -2.0, 3.0]
    log = []
    cmaes = bv.Cmaes(seed=5, initial_mean=mean, initial_step=1e-4)
    ran(REAL, cmaes, ONE, 1, log)
    assert np.max(np.abs(np.array(log) - mean)) < 0.01
    cold = []
    ran(REAL, bv.Cmaes(seed=5, initial_step=1e-4), ONE, 1, cold)
    assert np.max(np.abs(np.array(cold) - mean)) > 0.5


def test_cmaes_from_its_initial_mean_resumes_bit_for_bit(tmp_path):
    cmaes = bv.Cmaes(seed=5, initial_mean=[1.0, -2.0, 3.0], initial_step=0.05)
    log = []
    unbroken = ran(REAL, cmaes, ONE, 6, log)
    # Saved after the generation that scored the start too, and later.
    for split in (0, 3):
        path = tmp_path / f"at{split}.ckpt"
        first, rest = [], []
        ran(REAL, cmaes, ONE, split, first, checkpoint=path, checkpoint_every=1)
        same(ran(REAL, cmaes, ONE, 6, rest, resume=path), unbroken)
        assert first + rest == log, split


def test_a_checkpoint_resumes_only_with_the_genomes_that_started_it(tmp_path):
    path = tmp_path / "w.ckpt"
    warm = bv.Ga(population_size=6, seed=3, initial_genomes=REAL_ROWS)
    ran(REAL, warm, ONE, 2, [], checkpoint=path, checkpoint_every=1)
    # Other genomes given are other settings; left out, they are the checkpoint's.
    other = bv.Ga(population_size=6, seed=3, initial_genomes=REAL_ROWS[:1])
    with pytest.raises(ValueError, match="was saved by a run with other settings"):
        ran(REAL, other, ONE, 4, [], resume=path)
    same(ran(REAL, bv.Ga(population_size=6, seed=3), ONE, 4, [], resume=path),
         ran(REAL, warm, ONE, 4, []))


# ---- refusals --------------------------------------------------------------------------------

TREE = {"nodes": [{"Primitive": 0}]}
REFUSED = [
    # The package's check, naming the class, the setting and the row.
    (REAL, bv.Ga(population_size=6, initial_genomes=[[0, 0, 0], [0, 0]]), ONE,
     "Ga.initial_genomes row 1: expected 3 genes, got 2"),
    (REAL, bv.Ga(population_size=6, initial_genomes=[[0, 7.5, 0]]), ONE,
     "Ga.initial_genomes row 0: gene 1 is 7.5, outside -5.0..=5.0"),
    (REAL, bv.De(population_size=6, initial_genomes=np.array([[0, 0, 0], [0, 0, -6.0]])), ONE,
     "De.initial_genomes row 1: gene 2 is -6, outside -5.0..=5.0"),
    (REAL, bv.Pso(initial_genomes=[[0, 0, 0, 0]]), ONE,
     "Pso.initial_genomes row 0: expected 3 genes, got 4"),
    (REAL, bv.SmsEmoa(population_size=6, initial_genomes=[TREE]), TWO,
     "SmsEmoa.initial_genomes row 0: a tree, but the genome is bv.Real"),
    (INTEGER, bv.Ga(population_size=6, initial_genomes=[[1, 2.5, 3]]), ONE,
     "Ga.initial_genomes row 0: the initial genomes of an Integer genome are whole numbers, "
     "not 2.5"),
    (INTEGER, bv.Ga(population_size=6, initial_genomes=[[1, 2, 10]]), ONE,
     "Ga.initial_genomes row 0: gene 2 is 10, outside 0..=9"),
    (INTEGER, bv.Ga(population_size=6, initial_genomes=[[True, False, True]]), ONE,
     "Ga.initial_genomes row 0: true and false, but the genome is bv.Integer"),
    # A whole number past 64 bits is outside every Integer genome's bounds, not "no whole
    # number".
    (INTEGER, bv.Ga(population_size=6, initial_genomes=[[1, 2 ** 63 + 5, 3]]), ONE,
     "Ga.initial_genomes row 0: gene 1 is 9223372036854775813, outside 0..=9"),
    (INTEGER, bv.Bo(initial_genomes=np.array([[2 ** 63 + 5, 1, 3]], dtype=np.uint64)), ONE,
     "Bo.initial_genomes row 0: gene 0 is 9223372036854775813, outside 0..=9"),
    (INTEGER, bv.LocalSearch(initial_genome=[1, 2, 2 ** 70]), ONE,
     "LocalSearch.initial_genome: gene 2 is past 64 bits, outside 0..=9"),
    (BINARY, bv.Ga(population_size=6, initial_genomes=[[0, 1, 2, 0, 0]]), ONE,
     "Ga.initial_genomes row 0: gene 2 is 2, not 0 or 1"),
    (PERMUTATION, bv.Ga(population_size=6, initial_genomes=[[0, 1, 2, 3], [0, 1, 1, 3]]), ONE,
     "Ga.initial_genomes row 1: gene 2 is 1, which an earlier gene is too"),
    (PERMUTATION, bv.Ga(population_size=6, initial_genomes=[[0, 1, 2, 4]]), ONE,
     "Ga.initial_genomes row 0: gene 3 is 4, not a whole number from 0 to 3"),
    (ADAPTIVE, bv.Spea2(population_size=6, initial_genomes=[[0, 0, 2]]), TWO,
     "Spea2.initial_genomes row 0: gene 2 is 2, outside -1.0..=1.0"),
    (REAL, bv.Islands(islands=[bv.Ga(population_size=4), bv.Ga(
        population_size=4, initial_genomes=[[9, 0, 0]])]), ONE,
     "Islands.islands[1].initial_genomes row 0: gene 0 is 9, outside -5.0..=5.0"),
    (REAL, bv.Islands(islands=[bv.De(population_size=4, initial_genomes=[[0, 0]]),
                               bv.De(population_size=4)]), ONE,
     "Islands.islands[0].initial_genomes row 0: expected 3 genes, got 2"),
    (NETWORK, bv.Neat(population_size=6, initial_genomes=[
        NETWORK_ROWS[0], bv.neat.Network.fully_connected(3, 1, [0.0] * 4)]), ONE,
     "Neat.initial_genomes row 1: a network of 3 inputs and 1 outputs, but the genome has 2 "
     "and 1"),
    # Their children carried the given nodes' activation beside the run's, where one serves
    # every node.
    (NETWORK, bv.Neat(population_size=6, activation="tanh", initial_genomes=NETWORK_ROWS), ONE,
     "Neat.initial_genomes row 0: a network of steep_sigmoid nodes, but the run's activation "
     "is \"tanh\": one activation serves every hidden and output node, and mutation never "
     "changes it; give activation=\"steep_sigmoid\", the network's own, or networks of tanh "
     "nodes"),
    (NETWORK, bv.Neat(population_size=6, initial_genomes=[
        NETWORK_ROWS[0], of_output_activation("Relu")]), ONE,
     "Neat.initial_genomes row 1: a network of relu nodes, but the run's activation is "
     "\"steep_sigmoid\": one activation serves every hidden and output node, and mutation "
     "never changes it; give activation=\"relu\", the network's own, or networks of "
     "steep_sigmoid nodes"),
    (NETWORK, bv.Neat(population_size=6, initial_genomes=[[0.5, 1.0]]), ONE,
     "Neat.initial_genomes row 0: a list of numbers, but the genome is bv.NetworkGenome"),
    (NETWORK, bv.Neat(population_size=6, initial_genomes=[TREE]), ONE,
     "Neat.initial_genomes row 0: a tree, but the genome is bv.NetworkGenome"),
    (REAL, bv.Ga(population_size=6, initial_genomes=[NETWORK_ROWS[0]]), ONE,
     "Ga.initial_genomes row 0: a network, but the genome is bv.Real"),
    (REAL, bv.Cmaes(initial_mean=[0, 0, 6]), ONE,
     "Cmaes.initial_mean: gene 2 is 6, outside -5.0..=5.0"),
    (PERMUTATION, bv.LocalSearch(initial_genome=[0, 1, 2]), ONE,
     "LocalSearch.initial_genome: expected 4 genes, got 3"),
    # The count is the module's.
    (REAL, bv.Ga(population_size=2, initial_genomes=[[0, 0, 0]] * 3), ONE,
     "invalid setting `initial_genomes`: at most the population size 2, got 3"),
    (REAL, bv.Es(parents=2, offspring=4, initial_genomes=[[0, 0, 0]] * 3), ONE,
     "invalid setting `initial_genomes`: at most the 2 parents, got 3"),
    (REAL, bv.Moead(weights=[[1, 0], [0, 1]], neighbors=2, initial_genomes=[[0, 0, 0]] * 3),
     TWO, "invalid setting `initial_genomes`: at most the 2 weight vectors, got 3"),
    (NETWORK, bv.Neat(population_size=2, initial_genomes=NETWORK_ROWS), ONE,
     "invalid setting `initial_genomes`: at most the population size 2, got 3"),
]


@pytest.mark.parametrize("genome, algorithm, objectives, message", REFUSED)
def test_genomes_that_dont_fit_are_refused_by_setting_and_row(genome, algorithm, objectives,
                                                             message):
    with pytest.raises(ValueError) as e:
        ran(genome, algorithm, objectives, 1, [])
    assert str(e.value) == message


# Orderings of 1 to n, as a tour's cities are numbered in the travelling salesman's files,
# and tours closed by their first city are noted as such; an ordering that merely leaves 0
# to n - 1 is not.
# A float past 2^53 stands for several whole numbers, whole though it reads.
COUNTED_FROM_ONE = "a Permutation orders 0 to 3: an ordering of 1 to 4"
PAST_2_53 = "a float past 2^53 stands for several whole numbers at once"
WIDE = bv.Integer(bounds=[(0, 2 ** 60)] * 2)
NOTED = [
    (PERMUTATION, bv.Ga(population_size=6, initial_genomes=[[0, 1, 2, 3], [2, 4, 1, 3]]), ONE,
     COUNTED_FROM_ONE),
    (PERMUTATION, bv.Nsga2(population_size=6, initial_genomes=np.array([[4, 3, 2, 1]])), TWO,
     COUNTED_FROM_ONE),
    (PERMUTATION, bv.LocalSearch(initial_genome=[1.0, 2.0, 3.0, 4.0]), ONE, COUNTED_FROM_ONE),
    (PERMUTATION, bv.Islands(islands=[bv.Ga(population_size=4), bv.Ga(
        population_size=4, initial_genomes=[[1, 2, 3, 4]])]), ONE, COUNTED_FROM_ONE),
    (PERMUTATION, bv.Ga(population_size=6, initial_genomes=[[0, 2, 3, 1, 0]]), ONE,
     "a tour closed by its first city again, as routing tools give one, is given without it"),
    (PERMUTATION, bv.LocalSearch(initial_genome=[3, 1, 0, 2, 3]), ONE, "tour[:-1]"),
    (PERMUTATION, bv.Ga(population_size=6, initial_genomes=[[0, 2, 3, 1, 2]]), ONE, None),
    (PERMUTATION, bv.Ga(population_size=6, initial_genomes=[[0, 1, 2, 4]]), ONE, None),
    (PERMUTATION, bv.Ga(population_size=6, initial_genomes=[[1, 2, 3, 5]]), ONE, None),
    (WIDE, bv.Ga(population_size=6, initial_genomes=[[2.0 ** 54, 3]]), ONE, PAST_2_53),
    (WIDE, bv.Bo(initial_genomes=np.array([[3.0, 2.0 ** 55]])), ONE, PAST_2_53),
    (WIDE, bv.Ga(population_size=6, initial_genomes=[[2.5, 3]]), ONE, None),
]


@pytest.mark.parametrize("genome, algorithm, objectives, note", NOTED)
def test_a_refused_start_notes_what_it_was_written_as(genome, algorithm, objectives, note):
    with pytest.raises(ValueError) as e:
        ran(genome, algorithm, objectives, 1, [])
    notes = getattr(e.value, "__notes__", [])
    assert [n for n in notes if note in n] if note else not notes, notes


# Settings written by hand reach the module, whose messages name the setting and the row.
MODULE_REFUSED = [
    ({"type": "real", "bounds": [[-5, 5]] * 3},
     {"type": "ga", "population_size": 4, "select": {"type": "random"},
      "crossover": {"type": "uniform"}, "mutate": {"type": "gaussian", "sigma": 0.1, "rate": 1},
      "initial_genomes": [[0, 0, 0], [0, 7.5, 0]]},
     "invalid setting `initial_genomes`: row 1: gene 1 is 7.5, outside -5.0..=5.0"),
    ({"type": "real", "bounds": [[-5, 5]] * 3}, {"type": "de", "initial_genomes": [[0, 0]]},
     "invalid setting `initial_genomes`: row 0: expected 3 genes, got 2"),
    ({"type": "integer", "bounds": [[0, 9]] * 2},
     {"type": "local_search", "neighbor": {"type": "uniform", "count": 1},
      "initial_genome": [1, 1.5]},
     "invalid setting `initial_genome`: the initial genomes of an Integer genome are whole "
     "numbers, not 1.5"),
    ({"type": "binary", "length": 2},
     {"type": "ga", "population_size": 4, "select": {"type": "random"},
      "crossover": {"type": "uniform"}, "mutate": {"type": "bit_flip", "rate": 0.5},
      "initial_genomes": [{"nodes": [{"Primitive": 0}]}]},
     "invalid setting `initial_genomes`: row 0: a tree, but the genome is bv.Binary"),
    ({"type": "real", "bounds": [[-5, 5]] * 3}, {"type": "cmaes", "initial_mean": [0, 0]},
     "invalid setting `initial_mean`: expected 3 genes, got 2"),
]


def network_record(change):
    record = json.loads(NETWORK_ROWS[0]._json())
    change(record)
    return record


def add_loop(record):
    # A hidden node 4 fed by output 3 and feeding it back.
    record["nodes"].append({**record["nodes"][-1], "id": 4, "kind": "Hidden"})
    base = record["connections"][-1]
    record["connections"] += [{**base, "innovation": 3, "from": 3, "to": 4},
                              {**base, "innovation": 4, "from": 4, "to": 3}]


NEAT = {"type": "neat", "population_size": 4}
MODULE_REFUSED += [
    ({"type": "network", "inputs": 2, "outputs": 1},
     {**NEAT, "initial_genomes": [network_record(add_loop)]},
     "invalid setting `initial_genomes`: row 0: its connections form a cycle, but the run's "
     "networks are feed-forward"),
    ({"type": "network", "inputs": 2, "outputs": 1},
     {**NEAT, "initial_genomes": [
         network_record(lambda r: None),
         network_record(lambda r: r["connections"][0].update({"to": 7}))]},
     "invalid setting `initial_genomes`: row 1: the connection gene 0 names the missing node "
     "7"),
    ({"type": "network", "inputs": 3, "outputs": 1},
     {**NEAT, "initial_genomes": [network_record(lambda r: None)]},
     "invalid setting `initial_genomes`: row 0: a network of 2 inputs and 1 outputs, but the "
     "genome has 3 and 1"),
]


@pytest.mark.parametrize("genome, algorithm, message", MODULE_REFUSED)
def test_the_module_names_the_setting_and_the_row(genome, algorithm, message):
    config = {"genome": genome, "algorithm": algorithm, "objectives": ["minimize"],
              "stop": {"generations": 1}}
    with pytest.raises(ValueError) as e:
        bv.run(config, lambda x: 0.0)
    assert str(e.value) == message


def test_the_array_forms_keep_their_length():
    # A record written as an array takes the fields it always had; the new ones are
    # keys of its object form only.
    base = {"genome": {"type": "real", "bounds": [[-1, 1]] * 2}, "objectives": ["minimize"],
            "stop": {"generations": 2}}
    r = bv.run({**base, "algorithm": ["cmaes", 4, 1, None, None, None, None]}, lambda x: 0.0)
    assert r.generations == 2
    with pytest.raises(ValueError, match="invalid length 7, expected 6 elements"):
        bv.run({**base, "algorithm": ["cmaes", 4, 1, None, None, None, None, [0, 0]]},
               lambda x: 0.0)


BIG = [2 ** 60, 2 ** 53 + 1, 3]
WIDE = bv.Integer(bounds=[(0, 2 ** 60)] * 3)


@pytest.mark.parametrize("algorithm", [
    bv.Ga(population_size=6, seed=3, initial_genomes=[BIG]),
    bv.Ga(population_size=6, seed=3, initial_genomes=np.array([BIG], dtype=np.int64)),
    bv.Nsga2(population_size=6, seed=3, initial_genomes=[BIG]),
    bv.LocalSearch(seed=3, initial_genome=BIG),
    bv.LocalSearch(seed=3, initial_genome=np.array(BIG, dtype=np.uint64)),
], ids=["ga", "ga-array", "nsga2", "local_search", "local_search-array"])
def test_integer_genes_beyond_2_to_the_53_are_given_exactly(tmp_path, algorithm):
    objectives = TWO if isinstance(algorithm, bv.Nsga2) else ONE
    seen = []

    def f(x):
        seen.append([int(v) for v in x])
        return 0.0 if objectives == ONE else [0.0, 0.0]

    def go(generations, **extra):
        return bv.run(genome=WIDE, algorithm=algorithm, objectives=objectives,
                      stop=bv.Stop(generations=generations), fitness=f, **extra)

    unbroken = go(3)
    assert seen[0] == BIG
    path = tmp_path / "big.ckpt"
    go(1, checkpoint=path, checkpoint_every=1)
    same(go(3, resume=path), unbroken)


class Untouched(Sequence):
    """A row that fails the test when read: a count refused is refused before the rows
    are converted."""

    def __getitem__(self, i):
        raise AssertionError("a row was read")

    __len__ = __iter__ = __getitem__


@pytest.mark.parametrize("algorithm, objectives, message", [
    (bv.Ga(population_size=4), ONE, "at most the population size 4, got 5"),
    (bv.Ga(), ONE, "at most the population size 100, got 101"),
    (bv.Nsga3(reference_directions=[[1, 0], [0.5, 0.5], [0, 1]]), TWO,
     "at most the population size 3, got 4"),
    (bv.Moead(weights=[[1, 0], [0, 1], [0.5, 0.5]], neighbors=2), TWO,
     "at most the 3 weight vectors, got 4"),
    (bv.Islands(islands=[bv.Ga(population_size=4), bv.De(population_size=4)]), ONE,
     "at most the population size 4, got 5"),
])
def test_too_many_given_genomes_are_refused_before_they_are_read(algorithm, objectives,
                                                                 message):
    def given(a):
        return dataclasses.replace(a, initial_genomes=[Untouched()] * (int(
            message.split()[-1])))
    if isinstance(algorithm, bv.Islands):
        algorithm = dataclasses.replace(algorithm, islands=[given(algorithm.islands[0]),
                                                            algorithm.islands[1]])
    else:
        algorithm = given(algorithm)
    with pytest.raises(ValueError) as e:
        ran(REAL, algorithm, objectives, 1, [])
    assert str(e.value) == "invalid setting `initial_genomes`: " + message


@pytest.mark.parametrize("route", ["run", "ask_tell"])
def test_a_bo_population_given_to_bo_names_the_design_that_takes_it(route):
    # A Bo run's population is every point it evaluated, more than its initial design: the
    # refusal (the module's words) is noted with the setting that takes every row.
    def bo(**more):
        return bv.Bo(**{"seed": 1, "initial_points": 3, "raw_samples": 30, **more})
    first = bv.run(genome=REAL, algorithm=bo(), stop=bv.Stop(evaluations=7), fitness=bowl)
    rows = first.population.genomes
    with pytest.raises(ValueError) as e:
        if route == "run":
            bv.run(genome=REAL, algorithm=bo(initial_genomes=rows),
                   stop=bv.Stop(evaluations=9), fitness=bowl)
        else:
            bv.AskTell(genome=REAL, algorithm=bo(initial_genomes=rows),
                       stop=bv.Stop(evaluations=9)).ask()
    assert str(e.value) == ("invalid setting `initial_genomes`: at most the initial points, 3, "
                            "got 7")
    assert e.value.__notes__ == ["Bo scores the given genomes as its initial design: "
                                 "initial_points=7 (or more) starts from all 7"]
    log = []
    bv.run(genome=REAL, algorithm=bo(initial_genomes=rows, initial_points=7),
           stop=bv.Stop(evaluations=9), fitness=lambda x: log.append(x.copy()) or bowl(x))
    assert np.array_equal(np.array(log[:7]), rows)


@pytest.mark.parametrize("route", ["run", "ask_tell"])
@pytest.mark.parametrize("budget", [5, 6, 7])
def test_bo_given_more_genomes_than_its_budget_scores_refuses_them(route, budget):
    # The design they open is cut to the budget: past it, the best given could go unscored
    # and the run end worse than it, without a word.
    rows = np.linspace([-4.5, -4.5, -4.5], [4.5, 4.5, 4.5], 6)
    algorithm = bv.Bo(seed=1, initial_points=6, raw_samples=30, initial_genomes=rows)
    stop = bv.Stop(evaluations=budget)
    log = []
    try:
        if route == "run":
            bv.run(genome=REAL, algorithm=algorithm, stop=stop,
                   fitness=lambda x: log.append(x.copy()) or bowl(x))
        else:
            loop = bv.AskTell(genome=REAL, algorithm=algorithm, stop=stop)
            while not loop.done:
                asked = loop.ask()
                log.extend(asked)
                loop.tell([bowl(x) for x in asked])
    except ValueError as e:
        assert budget < len(rows)
        assert str(e) == (f"invalid setting `initial_genomes`: 6 genomes given, and Bo's "
                          f"evaluation budget of {budget} (the stop's) scores only the first "
                          f"{budget} of its initial design, which they open: give at most "
                          f"{budget}, or a larger Stop(evaluations=...)")
        assert not log
        return
    assert budget >= len(rows) and np.array_equal(np.array(log[:6]), rows)


def takes_given_genomes(record):
    return "initial_genomes" in {f.name for f in dataclasses.fields(record.cls)}


@pytest.mark.parametrize("name", by(takes_given_genomes))
def test_every_method_that_takes_given_genomes_says_how_many(name):
    # The most is the module's; the class says where its record holds it, so that the
    # package refuses too many rows before it converts them, with the module's text.
    record = RECORDS[name]
    cls = record.cls
    assert "_given_most" in vars(cls), (
        f"{cls.__name__} takes initial_genomes: its _given_most says how many (or None)")
    if cls._given_most is None:
        return
    row = [2.0, 2.0, 2.0] if record.on_reals else NETWORK_ROWS[0]

    def ran_with(count):
        return bv.run(genome=REAL if record.on_reals else record.genome,
                      algorithm=record.package_algorithm(initial_genomes=[row] * count),
                      objectives=record.senses, stop=bv.Stop(generations=1),
                      fitness=record.fitness)
    with pytest.raises(ValueError) as e:
        ran_with(10 ** 4)
    text = str(e.value)
    assert text.startswith("invalid setting `initial_genomes`: at most ") and text.endswith(
        ", got 10000"), text
    ran_with(int(re.search(r"\d+", text).group()))  # as many as the most: taken


# Results of a run, as one given where a point goes.
_RESULT = bv.runner.Result(best_genome=np.zeros(3), best_fitness=0.0, violation=0.0)
_FRONT = bv.runner.Result(front_genomes=np.zeros((2, 3)), front_fitness=np.zeros((2, 2)))


# Given genomes of the wrong shape, refused when made, saying what to give.
@pytest.mark.parametrize("make, error, message", [
    (lambda: bv.Ga(initial_genomes=[0, 0, 0]), ValueError,
     "Ga.initial_genomes takes rows: [[0, 0, 0]]"),
    (lambda: bv.Ga(initial_genomes=np.zeros(3)), ValueError,
     "Ga.initial_genomes takes rows: [[0.0, 0.0, 0.0]]"),
    (lambda: bv.De(initial_genomes=[1, 2.5]), ValueError,
     "De.initial_genomes takes rows: [[1, 2.5]]"),
    # One genome as another sequence (DEAP's individuals of array.array, a range).
    (lambda: bv.Ga(initial_genomes=array.array("d", [0.5, 1.0])), ValueError,
     "Ga.initial_genomes takes rows: [[0.5, 1.0]]"),
    (lambda: bv.Ga(initial_genomes=range(3)), ValueError,
     "Ga.initial_genomes takes rows: [[0, 1, 2]]"),
    (lambda: bv.Ga(initial_genomes=[[0, 0, 0], [0, "a", 0]]), TypeError,
     "Ga.initial_genomes[1][1]: must be a number, got 'a'"),
    (lambda: bv.Nsga2(initial_genomes=[[None, 0, 0]]), TypeError,
     "Nsga2.initial_genomes[0][0]: must be a number, got None"),
    (lambda: bv.Pso(initial_genomes=[[0, 0, None]]), TypeError,
     "Pso.initial_genomes[0][2]: must be a number, got None"),
    # A row that is no genome of any kind, where rows may be trees or networks too.
    (lambda: bv.Ga(initial_genomes=[[0, 0, 0], None]), TypeError,
     "Ga.initial_genomes: row 1: must be a genome (a list of values, a tree or a network), "
     "got NoneType"),
    (lambda: bv.Neat(initial_genomes=["mul(x, x)"]), TypeError,
     "Neat.initial_genomes: row 0: must be a genome (a list of values, a tree or a network), "
     "got str"),
    (lambda: bv.Ga(initial_genomes=["mul(x, x)"]), TypeError,
     "Ga.initial_genomes: row 0: must be a genome (a list of values, a tree or a network), "
     "got str: a tree's text is read by its primitive set, primitives.parse(text)"),
    (lambda: bv.Nsga2(initial_genomes=[[0, 0, 0], 3]), TypeError,
     "Nsga2.initial_genomes: row 1: must be a genome (a list of values, a tree or a network), "
     "got int"),
    (lambda: bv.Cmaes(initial_mean=[[0, 0, 0]]), TypeError,
     "Cmaes.initial_mean: must be a list of numbers, got a list of lists"),
    (lambda: bv.Lbfgsb(initial_genome=([0.5], [0.5])), TypeError,
     "Lbfgsb.initial_genome: must be a list of numbers, got a tuple of lists"),
    # A pandas frame or series: its values, in the genes' order.
    (lambda: bv.Ga(initial_genomes=pandas.DataFrame([[0.5, 1.0]], columns=["a", "b"])),
     TypeError, "Ga.initial_genomes: must be a list, got DataFrame: give "
     "initial_genomes=data.to_numpy(), its columns in the genes' order; a bv.Space's "
     "parameters by name are its genes as initial_genomes=[space.encode(p) for p in "
     "data.to_dict(\"records\")] (optuna's trials_dataframe() names them params_NAME: take "
     "data.filter(like=\"params_\").rename(columns=lambda c: c[7:]))"),
    (lambda: bv.Cmaes(initial_mean=pandas.Series([0.5, 1.0])), TypeError,
     "Cmaes.initial_mean: must be a list, got Series: give initial_mean=data.to_numpy(), its "
     "values in the genes' order; a bv.Space's parameters by name are its genes as "
     "initial_mean=space.encode(data.to_dict()) (optuna's trials_dataframe() names them "
     "params_NAME: take data.filter(like=\"params_\").rename(columns=lambda c: c[7:]))"),
    # A number that is no gene, by its row.
    (lambda: bv.De(initial_genomes=[[0.5, 1.0], [0.5, np.nan]]), ValueError,
     "De.initial_genomes: row 1: must be a finite number, got nan"),
    (lambda: bv.Bo(initial_genomes=np.array([[0.5, 1.0], [0.5, 2.0], [np.inf, 1.0]])),
     ValueError, "Bo.initial_genomes: row 2: must be a finite number, got inf"),
    # A row of bits and numbers at once, which the run's reader takes neither way.
    (lambda: bv.Ga(initial_genomes=[[0.5, 1.0, 2.0], [1, True, 0]]), TypeError,
     "Ga.initial_genomes[1][1]: True among numbers: a row is numbers alone (1 and 0 for True "
     "and False) or True and False alone"),
    (lambda: bv.LocalSearch(initial_genome=[0, 1, False, 1]), TypeError,
     "LocalSearch.initial_genome[2]: False among numbers: a row is numbers alone (1 and 0 for "
     "True and False) or True and False alone"),
    # An array of bools where an array of numbers is taken says so, not "must be a list".
    (lambda: bv.De(initial_genomes=np.array([[True, False, True]])), TypeError,
     "De.initial_genomes: must hold numbers, got an array of bool"),
    (lambda: bv.Cmaes(initial_mean=np.array([True, False, True])), TypeError,
     "Cmaes.initial_mean: must hold numbers, got an array of bool"),
    # A run's result whole, where one point goes: a dict, but no Space's parameters.
    (lambda: bv.Cmaes(initial_mean=_RESULT), TypeError,
     "Cmaes.initial_mean: must be a list, got a Result: give its best, "
     "`initial_mean=result.best_genome`"),
    (lambda: bv.NelderMead(initial_genome=_RESULT), TypeError,
     "NelderMead.initial_genome: must be a list, got a Result: give its best, "
     "`initial_genome=result.best_genome`"),
    (lambda: bv.LocalSearch(initial_genome=_RESULT), TypeError,
     "LocalSearch.initial_genome: must be a list, got a Result: give its best, "
     "`initial_genome=result.best_genome`"),
    (lambda: bv.Lbfgsb(initial_genome=_FRONT), TypeError,
     "Lbfgsb.initial_genome: must be a list, got a Result: give a member of its front, "
     "`initial_genome=result.front_genomes[i]`"),
    # A Space's parameters by name, where a point's genes belong.
    (lambda: bv.Cmaes(initial_mean={"lr": 0.1}), TypeError,
     "Cmaes.initial_mean: a genome is a list of numbers, got a dict (a Space gives one of "
     "its parameters as `space.encode(params)`)"),
])
def test_given_genomes_of_the_wrong_shape_say_what_to_give(make, error, message):
    with pytest.raises(error) as e:
        make()
    assert str(e.value) == message


BITS_AS_TEXT = "bits are the numbers 0 and 1 (or True and False), not the characters"


# Genes as text, as a file's columns read as strings give them: refused by the setting
# before the run's reader sees them, bits written as characters noted as such.
@pytest.mark.parametrize("make, message, note", [
    (lambda: bv.Ga(initial_genomes=np.array([list("01101")])),
     "Ga.initial_genomes: must hold numbers, got an array of <U1", BITS_AS_TEXT),
    (lambda: bv.Nsga2(initial_genomes=np.array([["3", "1", "2", "0"]])),
     "Nsga2.initial_genomes: must hold numbers, got an array of <U1", None),
    (lambda: bv.Ga(initial_genomes=np.array([[1, None]], dtype=object)),
     "Ga.initial_genomes: must hold numbers, got an array of object", None),
    (lambda: bv.Moead(initial_genomes=np.array([[b"1", b"0"]])),
     "Moead.initial_genomes: must hold numbers, got an array of |S1", None),
    (lambda: bv.LocalSearch(initial_genome=np.array(list("0110"))),
     "LocalSearch.initial_genome: must hold numbers, got an array of <U1", BITS_AS_TEXT),
    (lambda: bv.Ga(initial_genomes=[list("01101")]),
     "Ga.initial_genomes[0][0]: must be a number, got '0'", BITS_AS_TEXT),
    (lambda: bv.Ga(initial_genomes=["01101"]),
     "Ga.initial_genomes: row 0: must be a genome (a list of values, a tree or a network), "
     "got str: " + BITS_AS_TEXT + " of a text: [int(c) for c in text] gives a row of them (of "
     "an array of them, rows.astype(int))", None),
    (lambda: bv.LocalSearch(initial_genome=list("0110")),
     "LocalSearch.initial_genome[0]: must be a number, got '0'", BITS_AS_TEXT),
    (lambda: bv.LocalSearch(initial_genome="0110"),
     "LocalSearch.initial_genome: must be a list, got str", BITS_AS_TEXT),
])
def test_genes_given_as_text_are_refused_by_the_setting(make, message, note):
    with pytest.raises(TypeError) as e:
        make()
    assert str(e.value) == message
    notes = getattr(e.value, "__notes__", [])
    assert any(note in n for n in notes) if note else not any(BITS_AS_TEXT in n for n in notes)


def test_an_array_of_numbers_as_objects_still_starts_a_run():
    rows = np.array([[1, 0, 1, 1, 0]], dtype=object)
    result = ran(BINARY, bv.Ga(population_size=4, initial_genomes=rows), ONE, 1, [])
    assert result.evaluations >= 1
