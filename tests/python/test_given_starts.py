"""A given start (initial_genomes, initial_genome, initial_mean) that doesn't fit the genome
is refused in the same words by every route into a run: settings objects to bv.run and to
AskTell, whose refusal names the class, and settings written by hand, whose refusal is the
module's."""
import dataclasses
import json

import pytest

import brenvald as bv
from brenvald.settings import to_json
from brenvald.settings.base import writing_for

REAL = bv.Real(bounds=[(-5, 5)] * 3)
INTEGER = bv.Integer(bounds=[(0, 9)] * 3)
BINARY = bv.Binary(length=5)
PERMUTATION = bv.Permutation(length=4)
ADAPTIVE = bv.AdaptiveReal(bounds=[(-1, 1)] * 3, initial_step=0.1)
TREES = bv.gp.Gp(bv.gp.regression_primitives(["add", "mul"], ["x"]), max_depth=4, max_size=15,
                 init=bv.gp.RampedHalfAndHalf((2, 3)))
NETWORK = bv.NetworkGenome(inputs=2, outputs=1)
TREE = {"nodes": [{"Primitive": 0}]}
ONE, TWO = ["minimize"], ["minimize", "minimize"]


def ga(rows):
    return bv.Ga(population_size=6, initial_genomes=rows)


# (genome, algorithm, objectives, the setting, the row refused or None for a single start,
#  the reason, and whether the run alone judges it: its text then stands without the class)
FAULTS = [
    (REAL, ga([[0, 0, 0], [0, 0]]), ONE, "initial_genomes", 1, "expected 3 genes, got 2", False),
    (REAL, ga([[0, 7.5, 0]]), ONE, "initial_genomes", 0, "gene 1 is 7.5, outside -5.0..=5.0",
     False),
    (REAL, bv.Nsga2(population_size=6, initial_genomes=[TREE]), TWO, "initial_genomes", 0,
     "a tree, but the genome is bv.Real", False),
    (REAL, ga([[True, False, True]]), ONE, "initial_genomes", 0,
     "true and false, but the genome is bv.Real", False),
    (REAL, bv.Cmaes(initial_mean=[0, 0, 6]), ONE, "initial_mean", None,
     "gene 2 is 6, outside -5.0..=5.0", False),
    (INTEGER, ga([[1, 2.5, 3]]), ONE, "initial_genomes", 0,
     "the initial genomes of an Integer genome are whole numbers, not 2.5", False),
    (INTEGER, bv.De(population_size=6, initial_genomes=[[1, 2, 10]]), ONE, "initial_genomes", 0,
     "gene 2 is 10, outside 0..=9", False),
    (INTEGER, ga([[True, False, True]]), ONE, "initial_genomes", 0,
     "true and false, but the genome is bv.Integer", False),
    (BINARY, ga([[0, 1, 2, 0, 0]]), ONE, "initial_genomes", 0, "gene 2 is 2, not 0 or 1", False),
    (BINARY, ga([[1, 0, 1, 1, 0], [0, 1, 0]]), ONE, "initial_genomes", 1,
     "expected 5 bits, got 3", False),
    (BINARY, bv.LocalSearch(initial_genome=[True, False, True, True, False, True]), ONE,
     "initial_genome", None, "expected 5 bits, got 6", False),
    (PERMUTATION, ga([[0, 1, 2, 3], [0, 1, 1, 3]]), ONE, "initial_genomes", 1,
     "gene 2 is 1, which an earlier gene is too", False),
    (PERMUTATION, ga([[0, 1, 2, 4]]), ONE, "initial_genomes", 0,
     "gene 3 is 4, not a whole number from 0 to 3", False),
    (PERMUTATION, bv.LocalSearch(initial_genome=[0, 1, 2]), ONE, "initial_genome", None,
     "expected 4 genes, got 3", False),
    (ADAPTIVE, bv.Spea2(population_size=6, initial_genomes=[[0, 0, 2]]), TWO, "initial_genomes",
     0, "gene 2 is 2, outside -1.0..=1.0", False),
    (TREES, ga([TREE, [0.5, 1.0]]), ONE, "initial_genomes", 1,
     "a list of numbers, but the genome is a bv.gp.Gp of trees", False),
    (TREES, ga([{"nodes": [{"Primitive": 99}]}]), ONE, "initial_genomes", None,
     "invalid setting `initial_genomes`: node 0 is primitive 99, which isn't in the set", True),
    (NETWORK, bv.Neat(population_size=6, initial_genomes=[
        bv.neat.Network.fully_connected(3, 1, [0.0] * 4)]), ONE, "initial_genomes", 0,
     "a network of 3 inputs and 1 outputs, but the genome has 2 and 1", False),
]


def fitness(objectives):
    return (lambda x: 0.0) if len(objectives) == 1 else (lambda x: [0.0, 0.0])


def by_objects(genome, algorithm, objectives):
    bv.run(genome=genome, algorithm=algorithm, objectives=objectives,
           stop=bv.Stop(generations=1), fitness=fitness(objectives))


def by_ask_tell(genome, algorithm, objectives):
    with bv.AskTell(genome=genome, algorithm=algorithm, objectives=objectives,
                    stop=bv.Stop(generations=1)) as at:
        at.ask()


def by_hand(genome, algorithm, objectives, key):
    """The settings as JSON values, the given genomes put back after the package wrote the
    rest, so that only the module sees them."""
    stop = bv.Stop(generations=1)
    with writing_for(genome, objectives, stop):
        record = dataclasses.replace(algorithm, **{key: None}).to_dict()
    record[key] = json.loads(to_json(getattr(algorithm, key)))
    return {"genome": json.loads(to_json(genome)), "algorithm": record,
            "objectives": objectives, "stop": {"generations": 1}}


def refusal(route, genome, algorithm, objectives, key):
    with pytest.raises(ValueError) as e:
        if route == "run":
            by_objects(genome, algorithm, objectives)
        elif route == "ask_tell":
            by_ask_tell(genome, algorithm, objectives)
        elif route == "run config":
            bv.run(by_hand(genome, algorithm, objectives, key), fitness(objectives))
        else:
            with bv.AskTell(by_hand(genome, algorithm, objectives, key)) as at:
                at.ask()
    return str(e.value)


@pytest.mark.parametrize("route", ["run", "ask_tell", "run config", "ask_tell config"])
@pytest.mark.parametrize("genome, algorithm, objectives, key, row, reason, run_judges", FAULTS,
                         ids=[f"{type(f[0]).__name__}-{f[5][:30]}" for f in FAULTS])
def test_every_route_refuses_a_start_in_the_same_words(route, genome, algorithm, objectives,
                                                        key, row, reason, run_judges):
    if run_judges:
        expected = reason
    elif route.endswith("config"):
        at = "" if row is None else f"row {row}: "
        expected = f"invalid setting `{key}`: {at}{reason}"
    else:
        at = "" if row is None else f" row {row}"
        expected = f"{type(algorithm).__name__}.{key}{at}: {reason}"
    assert refusal(route, genome, algorithm, objectives, key) == expected


def test_a_tree_of_another_primitive_set_is_refused():
    # Its record numbers the primitives by their place in its own set: given to a genome
    # of another set, "mul(x, x)" would be read as "add(x, x)"; a record written by hand
    # has no set to compare and is read as written.
    other = bv.gp.regression_primitives(["sub", "add"], ["x"])
    foreign = other.parse("add(x, x)")
    expected = ("a tree of another primitive set than the genome's, whose places would name "
                "other primitives")
    for route in (by_objects, by_ask_tell):
        with pytest.raises(ValueError) as e:
            route(TREES, ga([TREES.parse("mul(x, x)"), foreign]), ONE)
        assert str(e.value) == f"Ga.initial_genomes row 1: {expected}"
    islands = bv.Islands(islands=[ga(None), ga([foreign])], seed=1)
    with pytest.raises(ValueError) as e:
        by_objects(TREES, islands, ONE)
    assert str(e.value) == f"Islands.islands[1].initial_genomes row 0: {expected}"
    seen = []
    bv.run(genome=TREES, algorithm=bv.Ga(population_size=1, seed=1,
                                         initial_genomes=[TREES.parse("mul(x, x)")]),
           stop=bv.Stop(generations=0), fitness=lambda t: seen.append(str(t)) or 0.0)
    assert seen == ["mul(x, x)"]
