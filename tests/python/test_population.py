"""result.population: the genomes every method ended with, their scores as the run
computed them, in the form initial_genomes= takes, the same after a resume."""
import os

import numpy as np
import pytest

import brenvald as bv
from brenvald import gp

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
WEIGHTS = [[1, 0], [0.75, 0.25], [0.5, 0.5], [0.25, 0.75], [0, 1]]


def given(key, rows):
    return {} if rows is None else {key: rows}


def islands(rows):
    halves = [None, None] if rows is None else [rows[:4], rows[4:]]
    return bv.Islands(islands=[bv.Ga(population_size=4, seed=1 + i,
                                     **given("initial_genomes", half))
                               for i, half in enumerate(halves)], seed=1)


# (name, genome, objectives, the algorithm given the rows to start from (None for
# its own start), the population's size; `handed` is False where the method takes
# no genomes to start from (its points are still the population).
CASES = [
    *[(f"ga-{kind}", genome, ONE,
       lambda rows: bv.Ga(population_size=6, seed=3, **given("initial_genomes", rows)), 6, True)
      for kind, genome in [("real", REAL), ("integer", INTEGER), ("binary", BINARY),
                           ("permutation", PERMUTATION), ("adaptive_real", ADAPTIVE),
                           ("trees", TREES)]],
    ("de", REAL, ONE, lambda rows: bv.De(population_size=6, seed=3,
                                         **given("initial_genomes", rows)), 6, True),
    ("pso", REAL, ONE, lambda rows: bv.Pso(population_size=6, seed=3,
                                           **given("initial_genomes", rows)), 6, True),
    ("es", REAL, ONE, lambda rows: bv.Es(parents=3, offspring=6, seed=3,
                                         **given("initial_genomes", rows)), 3, True),
    ("islands", REAL, ONE, islands, 8, True),
    ("neat", NETWORK, ONE, lambda rows: bv.Neat(population_size=6, seed=3,
                                                **given("initial_genomes", rows)), 6, True),
    # The samples of the last generation.
    ("cmaes", REAL, ONE, lambda rows: bv.Cmaes(population_size=6, seed=3), 6, False),
    ("open_es", REAL, ONE, lambda rows: bv.OpenEs(population_size=6, seed=3), 6, False),
    # The points a method that moves one point (or a simplex) holds.
    ("nelder_mead", REAL, ONE, lambda rows: bv.NelderMead(seed=3), 4, False),
    ("lbfgsb", REAL, ONE, lambda rows: bv.Lbfgsb(
        seed=3, **given("initial_genome", None if rows is None else rows[0])), 1, True),
    ("mma", REAL, ONE, lambda rows: bv.Mma(
        seed=3, **given("initial_genome", None if rows is None else rows[0])), 1, True),
    # Every point Bayesian optimisation has evaluated, a generation's one each.
    ("bo", REAL, ONE, lambda rows: bv.Bo(seed=3), "evaluations", False),
    ("local_search", REAL, ONE, lambda rows: bv.LocalSearch(
        seed=3, **given("initial_genome", None if rows is None else rows[0])), 1, True),
    *[(f"nsga2-{kind}", genome, TWO,
       lambda rows: bv.Nsga2(population_size=6, seed=3, **given("initial_genomes", rows)), 6,
       True)
      for kind, genome in [("real", REAL), ("integer", INTEGER), ("binary", BINARY),
                           ("permutation", PERMUTATION), ("adaptive_real", ADAPTIVE),
                           ("trees", TREES)]],
    ("nsga3", REAL, TWO, lambda rows: bv.Nsga3(
        reference_directions=[[1, 0], [0.5, 0.5], [0, 1]], population_size=6, seed=3,
        **given("initial_genomes", rows)), 6, True),
    ("moead", REAL, TWO, lambda rows: bv.Moead(weights=WEIGHTS, neighbors=3, seed=3,
                                               **given("initial_genomes", rows)), 5, True),
    ("sms_emoa", REAL, TWO, lambda rows: bv.SmsEmoa(population_size=6, seed=3,
                                                   **given("initial_genomes", rows)), 6, True),
    ("spea2", REAL, TWO, lambda rows: bv.Spea2(population_size=6, seed=3,
                                              **given("initial_genomes", rows)), 6, True),
]


# Methods that step on the score alone refuse a violation.
UNCONSTRAINED = {"lbfgsb", "mma"}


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


def run(genome, objectives, algorithm, generations=5, log=None, **extra):
    constrained = type(algorithm).__name__.lower() not in UNCONSTRAINED
    return bv.run(genome=genome, algorithm=algorithm, objectives=objectives,
                  stop=bv.Stop(generations=generations),
                  fitness=logged(objectives, constrained, [] if log is None else log), **extra)


def rows_of(genomes):
    return [g if not isinstance(g, np.ndarray) else g.tolist() for g in genomes]


def same_population(a, b):
    assert a.keys() == b.keys()
    assert rows_of(a.genomes) == rows_of(b.genomes)
    for key in a.keys() - {"genomes"}:
        assert np.asarray(a[key]).tobytes() == np.asarray(b[key]).tobytes(), key


@pytest.mark.parametrize("name, genome, objectives, make, size, handed", CASES,
                         ids=[c[0] for c in CASES])
def test_the_population_is_what_the_run_ended_with(name, genome, objectives, make, size,
                                                   handed, tmp_path):
    result = run(genome, objectives, make(None))
    population = result.population
    assert isinstance(population, bv.Population)
    assert "population" not in result  # the result's keys stay those it always had
    scores = "fitness" if objectives == ONE else "objectives"
    assert set(population) == {"genomes", scores, "violations"}
    if size == "evaluations":
        size = result.evaluations
    assert len(population.genomes) == size
    assert len(population[scores]) == len(population.violations) == size
    # The scores and violations are those the run computed for each genome.
    for i, g in enumerate(population.genomes):
        answer = scored(g, objectives, name not in UNCONSTRAINED)
        values, violation = answer if isinstance(answer, tuple) else (answer, 0.0)
        assert np.array_equal(population[scores][i], values), i
        assert population.violations[i] == violation, i

    # A resumed run ends with the unbroken run's population.
    path = os.fspath(tmp_path / "run.ckpt")
    run(genome, objectives, make(None), generations=3, checkpoint=path, checkpoint_every=3)
    same_population(run(genome, objectives, make(None), resume=path).population, population)

    # Its genomes start the next run as they are: its first evaluations are they.
    if handed:
        log = []
        run(genome, objectives, make(population.genomes), generations=1, log=log)
        assert rows_of(log[:size]) == rows_of(population.genomes)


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
