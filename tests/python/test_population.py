"""result.population: the genomes every method of the table of methods ended with, on
every genome kind it takes, their scores as the run computed them, in the form
initial_genomes= takes, the same after a resume."""
import copy
import dataclasses
import os
import pickle

import numpy as np
import pytest

import brenvald as bv
from brenvald import gp
from brenvald._methods import METHODS, staged

from methods_table import RECORDS, run_options, run_settings
from support import registered_algorithms

REAL = bv.Real(bounds=[(-5, 5)] * 3)
INTEGER = bv.Integer(bounds=[(0, 9)] * 3)
BINARY = bv.Binary(length=5)
PERMUTATION = bv.Permutation(length=4)
ADAPTIVE = bv.AdaptiveReal(bounds=[(-1, 1)] * 3, initial_step=0.1)
NETWORK = bv.NetworkGenome(inputs=2, outputs=1)
KOZA = gp.RegressionProblem("Koza-1")
TREES = gp.Gp(KOZA, max_depth=6, max_size=60, init=gp.RampedHalfAndHalf((2, 4)))
X4 = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], float)
ONE, TWO = "minimize", ["minimize", "minimize"]


# The genomes of each kind of the module's table that the runs here take.
GENOMES = {"real": REAL, "integer": INTEGER, "binary": BINARY, "permutation": PERMUTATION,
           "adaptive": ADAPTIVE, "trees": TREES, "networks": NETWORK}


def islands(record, rows):
    """Islands take the rows by island, each as many as it holds."""
    settings = dict(record.population)
    if rows is not None:
        first = settings["islands"][0].population_size
        settings["islands"] = [dataclasses.replace(island, initial_genomes=part)
                               for island, part in zip(settings["islands"],
                                                       [rows[:first], rows[first:]])]
    return record.small(**settings)


# How the rows reach a method whose class takes none of its own.
GIVEN = {"islands": islands}


def make(record, rows):
    """The record's small population, started from `rows` (None: from its own start)."""
    if record.name in GIVEN:
        return GIVEN[record.name](record, rows)
    if rows is None or record.given_as is None:
        return record.small()
    return record.small(**{record.given_as: rows if record.given_as == "initial_genomes"
                           else rows[0]})


def handed(record, size):
    """How many of the population start the next run as they are: none where the class
    takes no genomes to start from (its points are still the population) or where the
    population is every point evaluated, one where it takes a single genome."""
    if record.name in GIVEN or record.given_as == "initial_genomes":
        return 0 if record.ends_with == "evaluations" else size
    return 0 if record.given_as is None else 1


CASES = [(name, kind) for name in RECORDS for kind in METHODS[name].kinds if kind in GENOMES]


def test_every_registered_method_has_a_case():
    missing = [name for name in registered_algorithms() if name not in {n for n, _ in CASES}]
    assert missing == [], (f"no case of test_population.py for {missing}: add its record to "
                           "tests/python/methods_table.py, with a small population "
                           "(population=, ends_with=)")


def constrained(record):
    """Whether the method ranks by a violation the fitness returns: the others refuse one."""
    return staged(record.algorithm)[1].constraints == "violation"


def scored(genome, objectives, constrained=True):
    """The score of one genome, with a violation on vector genomes: a fitness
    that gives the same answer for the same genome, whenever it is asked."""
    if isinstance(genome, bv.neat.Network):
        return float(np.sum(genome.feed_forward().activate(X4)))
    if isinstance(genome, gp.Tree):
        error = float(KOZA(genome))
        return error if objectives == ONE else [error, float(len(genome))]
    genes = np.asarray(genome, dtype=float)
    first = float(np.sum(genes ** 2))
    values = first if objectives == ONE else [first, float(np.sum((genes - 1) ** 2))]
    return (values, max(0.0, float(genes[0]) - 0.5)) if constrained else values


def logged(objectives, constrained, log):
    def fitness(genome):
        log.append(genome.copy() if isinstance(genome, np.ndarray) else genome)
        return scored(genome, objectives, constrained)
    return fitness


def run(record, genome, algorithm, generations=5, log=None, **extra):
    if record.method.stages:
        extra["on_stage"] = lambda index: None
    return bv.run(genome=genome, algorithm=algorithm, objectives=objectives_of(record),
                  stop=bv.Stop(generations=generations),
                  fitness=logged(objectives_of(record), constrained(record),
                                 [] if log is None else log), **extra)


def objectives_of(record):
    return TWO if record.method.multi_objective else ONE


def rows_of(genomes):
    return [g if not isinstance(g, np.ndarray) else g.tolist() for g in genomes]


def same_population(a, b):
    assert a.keys() == b.keys()
    assert rows_of(a.genomes) == rows_of(b.genomes)
    for key in a.keys() - {"genomes"}:
        assert np.asarray(a[key]).tobytes() == np.asarray(b[key]).tobytes(), key


@pytest.mark.parametrize("name, kind", CASES, ids=[f"{n}-{k}" for n, k in CASES])
def test_the_population_is_what_the_run_ended_with(name, kind, tmp_path):
    record, genome = RECORDS[name], GENOMES[kind]
    objectives = objectives_of(record)
    result = run(record, genome, make(record, None))
    population = result.population
    assert isinstance(population, bv.Population)
    assert "population" not in result  # the result's keys stay those it always had
    scores = "fitness" if objectives == ONE else "objectives"
    assert set(population) == {"genomes", scores, "violations"}
    size = record.population_size(len(genome.bounds) if hasattr(genome, "bounds") else 0,
                                  result.evaluations)
    assert len(population.genomes) == size
    assert len(population[scores]) == len(population.violations) == size
    # The scores and violations are those the run computed for each genome.
    for i, g in enumerate(population.genomes):
        answer = scored(g, objectives, constrained(record))
        values, violation = answer if isinstance(answer, tuple) else (answer, 0.0)
        assert np.array_equal(population[scores][i], values), i
        assert population.violations[i] == violation, i

    # A resumed run ends with the unbroken run's population.
    path = os.fspath(tmp_path / "run.ckpt")
    run(record, genome, make(record, None), generations=3, checkpoint=path,
        checkpoint_every=3)
    same_population(run(record, genome, make(record, None), resume=path).population,
                    population)

    # Its genomes start the next run as they are: its first evaluations are they.
    if k := handed(record, size):
        log = []
        run(record, genome, make(record, population.genomes), generations=1, log=log)
        assert rows_of(log[:k]) == rows_of(population.genomes[:k])
    # The population whole, as pymoo's sampling takes one, is refused for its genomes.
    if record.given_as == "initial_genomes" and record.name not in GIVEN:
        with pytest.raises(TypeError) as e:
            make(record, population)
        assert str(e.value).endswith(
            ".initial_genomes: must be a list, got a Population: give its genomes, as in "
            "`initial_genomes=result.population.genomes`")
        # And so is the result whole, naming the fields that hold rows.
        with pytest.raises(TypeError) as e:
            make(record, result)
        best = ("its front, result.front_genomes" if record.method.multi_objective
                else "its best, [result.best_genome]")
        assert str(e.value).endswith(
            ".initial_genomes: must be a list, got a Result: give the population it ended "
            f"with, `initial_genomes=result.population.genomes`, or {best}")


def test_a_space_population_names_its_parameters():
    space = bv.Space({"rate": bv.LogUniform(1e-5, 1e-1), "layers": bv.IntRange(1, 6),
                      "activation": bv.Choice(["relu", "tanh"])})

    def loss(p):
        return ((np.log10(p["rate"]) + 2.5) ** 2 + (p["layers"] - 4) ** 2
                + (p["activation"] != "tanh"))

    result = bv.run(genome=space, algorithm=bv.Ga(population_size=6, seed=1), fitness=loss,
                    stop=bv.Stop(generations=3))
    population = result.population
    assert [loss(p) for p in population.params] == population.fitness.tolist()
    seen = []
    bv.run(genome=space, algorithm=bv.Ga(population_size=6, seed=2,
                                         initial_genomes=population.genomes),
           fitness=lambda p: seen.append(p) or loss(p), stop=bv.Stop(generations=1))
    assert seen[:6] == population.params



@pytest.mark.parametrize("algorithm, rows, mean_last", [
    (bv.OpenEs(population_size=4, seed=1, initial_mean=[1.0, -1.0]), 5, True),
    (bv.OpenEs(population_size=4, seed=1, initial_mean=[1.0, -1.0], evaluate_mean=False), 4,
     False),
    (bv.Cmaes(population_size=4, seed=1, initial_mean=[1.0, -1.0]), 4, False),
])
def test_a_scored_mean_ends_the_population(algorithm, rows, mean_last):
    # OpenEs scores each mean as one more candidate, after its samples; CMA-ES scores
    # its start beside the first samples, and its population is the samples alone.
    for generations in (0, 3):
        result = bv.run(genome=bv.Real(bounds=[(-5, 5)] * 2), algorithm=algorithm,
                        fitness=lambda x: float(np.sum(x * x)),
                        stop=bv.Stop(generations=generations))
        genomes = result.population.genomes
        assert len(genomes) == rows
        if generations == 0:
            assert [g.tolist() == [1.0, -1.0] for g in genomes] == \
                [False] * (rows - 1) + [mean_last]


LONG_POPULATIONS = {
    "space": (bv.Space({"a": bv.Uniform(0.0, 1.0), "c": bv.Choice(["x", "y"])}),
              bv.Ga(seed=1, population_size=1100), lambda p: p["a"]),
    "trees": (gp.Gp(primitives=gp.RegressionProblem("Koza-1").primitives(), max_depth=3,
                    max_size=10, init=gp.RampedHalfAndHalf((2, 3))),
              bv.Ga(seed=1, population_size=1100), lambda t: 0.0),
    "networks": (bv.NetworkGenome(inputs=2, outputs=1), bv.Neat(seed=1, population_size=1100),
                 lambda n: 0.0),
}


@pytest.mark.parametrize("case", list(LONG_POPULATIONS))
def test_the_repr_of_a_long_population_is_cut_to_its_ends(case):
    genome, algorithm, fitness = LONG_POPULATIONS[case]
    result = bv.run(fitness=fitness, genome=genome, algorithm=algorithm,
                    stop=bv.Stop(generations=1))
    population = result.population
    shown = repr(population)
    assert len(shown) < 20_000 and ", ..., " in shown
    assert shown.startswith("Population(genomes=")
    kept = population["params"] if "params" in population else population["genomes"]
    assert repr(kept[0]) in shown and repr(kept[-1]) in shown
    assert shown.count(repr(kept[500])) <= 6 if case == "networks" \
        else repr(kept[500]) not in shown
    assert len(repr(result)) < 20_000


@pytest.mark.parametrize("name", sorted(RECORDS))
def test_a_result_and_its_parts_compare_by_their_values(name):
    # As dicts holding arrays, == raised for a result, its history and its population.
    record = RECORDS[name]
    result = bv.run(**run_settings(record), **run_options(record), history=True)
    for part in (result, result.history, result.population):
        for same in (copy.copy(part), copy.deepcopy(part), pickle.loads(pickle.dumps(part))):
            assert same == part and not same != part and type(same) is type(part)
        with pytest.raises(TypeError):
            hash(part)
    changed = copy.deepcopy(result)
    changed.history["evaluations"][-1] += 1
    assert changed != result and not changed == result
    changed = copy.deepcopy(result)
    genomes = changed.population["genomes"]
    if isinstance(genomes, np.ndarray):
        genomes[0, 0] += 1
        assert changed.population != result.population
