"""The multi-objective algorithms: Nsga2, Nsga3, Spea2, Moead with its decompositions,
and SmsEmoa."""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import Any, Literal

import numpy as np

from .base import (_INITIAL_GENOMES_DOC, _POPULATION_MOST, _SEED_DOC, Algorithm, Genomes,
                   Matrix, Settings, _count_not_share, _fixed, _Frame, _library,
                   _library_rule, _rule, _taken, _unsized_peers)
from .operators import SimulatedBinaryCrossover, Variation


class Decomposition(Settings):
    """The base of Moead's decompositions."""


class Tchebycheff(Decomposition):
    """The weighted Tchebycheff distance to the ideal point."""

    _type = "tchebycheff"


class Pbi(Decomposition):
    """Penalty-based boundary intersection."""

    _type = "pbi"
    _doc = {"theta": "The penalty on the distance from the weight's direction, 0 or more."}
    theta: float
    """The penalty on the distance from the weight's direction, 0 or more."""


_MOST_DIRECTIONS = 100
_MOST_OBJECTIVES = 6


def _divisions(m: int) -> int:
    """The most Das-Dennis divisions for m objectives that give at most _MOST_DIRECTIONS."""
    divisions = 1
    while _rows(m, divisions + 1) <= _MOST_DIRECTIONS:
        divisions += 1
    return divisions


def _rows(m: int, divisions: int) -> int:
    """The number of Das-Dennis directions for m objectives and these divisions."""
    return math.comb(divisions + m - 1, m - 1)


def _das_dennis(self: Any, frame: _Frame | None) -> np.ndarray | None:
    if frame is None or frame.objectives is None or frame.objectives < 2:
        return None
    if frame.objectives > _MOST_OBJECTIVES:
        # das_dennis's own refusal would name a call the user never made.
        from ..inputs import note_objective_count

        error = ValueError(f"multi-objective algorithms take 2 to {_MOST_OBJECTIVES} "
                           f"objectives, not {frame.objectives}")
        note_objective_count(error)
        raise error
    from .._brenvald import das_dennis
    return das_dennis(frame.objectives, _divisions(frame.objectives))


_directions = _rule(
    f"das_dennis(m, h) for m objectives with the most divisions h that give at most "
    f"{_MOST_DIRECTIONS} rows ("
    + ", ".join(f"{_rows(m, _divisions(m))} for {m}{' objectives' if m == 2 else ''}"
                for m in range(2, 7))
    + "), written by `run` (or `Run`)", _das_dennis)


# Tchebycheff's weights as Moead's default: each Das-Dennis row λ as 1 / (λ + eps), scaled to
# sum to 1, so that a subproblem's optimum lies on the ray of λ rather than on the edges
# where λ has a zero (which left DTLZ2 of five objectives with 40 distinct points of 70).
_INVERTED_EPS = 1e-4


def _moead_weights(self: Any, frame: _Frame | None) -> np.ndarray | None:
    rows = _das_dennis(self, frame)
    if rows is None:
        return None
    inverted: np.ndarray = 1.0 / (np.asarray(rows, dtype=float) + _INVERTED_EPS)
    scaled: np.ndarray = inverted / inverted.sum(axis=1, keepdims=True)
    return scaled


_weights = _rule(
    f"the rows λ of das_dennis(m, h) as for Nsga3's directions, each as 1 / (λ + "
    f"{_INVERTED_EPS:g}) scaled to sum to 1, so that Tchebycheff's subproblem optimum lies "
    f"on the ray of λ; written by `run` (or `Run`)", _moead_weights)


_VARIATION_DOC = ("The crossover, the mutation and their rates. Default: Variation(), whose "
                  "operators suit the genome (see Variation).")
_MO_POPULATION_DOC = "The number of genomes kept, {range}."


def _variation(self: Any, frame: _Frame | None) -> Variation:
    return Variation()


# Nsga3's variation on real genes: pymoo's NSGA3 mutates a child with chance 0.9 (its
# polynomial mutation's own default) where Variation() mutates every child. On
# bench/defaults_suite.py's choosing half that chance with the crossover's eta at 20 had
# a better worst seed than Variation() on all five problems and the better median on
# four, and led eta 30 (pymoo's), with the chance or without, by the worst seed.
_NSGA3_ETA = 20
_NSGA3_MUTATION_RATE = 0.9


# Nsga3's tournaments take their contestants in turn from shuffles of the population: on
# bench/defaults_suite.py's choosing half that had the better worst seed than two members at
# random on three of the five problems (the three-objective portfolio 0.727 to 0.795), and
# held out it raised the worst seed of all five.
_NSGA3_SHUFFLED = True


def _nsga3_variation(self: Any, frame: _Frame | None) -> Variation | None:
    if frame is None:
        # Written alone, without the genome that decides it: read back, it takes the
        # genome's.
        return None
    if frame.kind != "real":
        return Variation()
    return Variation(crossover=SimulatedBinaryCrossover(eta=_NSGA3_ETA),
                     mutation_rate=_NSGA3_MUTATION_RATE)


_NSGA3_VARIATION_DOC = (
    "The crossover, the mutation and their rates. Default: on real genes "
    f"Variation(crossover=SimulatedBinaryCrossover(eta={_NSGA3_ETA}), "
    f"mutation_rate={_NSGA3_MUTATION_RATE:g}), a child mutated with chance "
    f"{_NSGA3_MUTATION_RATE:g} as in pymoo's NSGA3; on other genomes Variation(), whose "
    "operators suit the genome (see Variation).")


# How each method keeps its survivors, for DEAP's select= (selNSGA2, selNSGA3, selSPEA2),
# which is no setting of theirs.
_SURVIVAL = {"Nsga2": "by rank and crowding, as DEAP's selNSGA2",
             "Nsga3": "by rank and reference directions, as DEAP's selNSGA3 (its ref_points "
                      "are reference_directions=)",
             "Spea2": "by strength and density into its archive, as DEAP's selSPEA2",
             "SmsEmoa": "by rank and hypervolume contribution",
             "Moead": "by its decomposition= of each subproblem"}


def _pymoo_peers(name: str, children: str) -> dict[str, str]:
    """Where pymoo's names for a population method's settings go (a class's `_peer_names`)."""
    # pymoo's algorithms take their operators one by one; here they go in one Variation.
    # DEAP's eaMuPlusLambda(population, toolbox, mu, lambda_, cxpb, mutpb, ngen) of its
    # NSGA-II example; Moead's size is its weights', which its own names tell.
    sizes = {} if name == "Moead" else {
        "mu": "DEAP's mu, the genomes kept, is population_size=",
        "lambda_": "DEAP's lambda_, the children a generation, is offspring="
                   if name == "SmsEmoa" else
                   f"DEAP's lambda_, the children a generation: {children}"}
    return {**sizes,
            "cxpb": "DEAP's cxpb, the chance a pair of parents crosses, is "
                    "variation=bv.Variation(crossover_rate=...)",
            "mutpb": "DEAP's mutpb, the chance a child mutates, is "
                     "variation=bv.Variation(mutation_rate=...) (DEAP's indpb, per gene, is "
                     "the mutation's rate=)",
            "indpb": "the chance per gene (DEAP's indpb) is the mutation's rate=, as "
                     "variation=bv.Variation(mutate=bv.PolynomialMutation(eta=20, rate=...))",
            "eta": "the crossover's and the mutation's eta are their own, as "
                   "variation=bv.Variation(crossover=bv.SimulatedBinaryCrossover(eta=...), "
                   "mutate=bv.PolynomialMutation(eta=...))",
            "select": f"{name} keeps its survivors {_SURVIVAL[name]}: there is no select= "
                      "to give",
            "pop_size": "pymoo's pop_size is population_size=",
            "n_offsprings": children,
            "sampling": "pymoo's sampling, an array of genomes (one per row), is "
                        "initial_genomes=",
            "initial_genome": f"{name} takes rows, one genome each: initial_genomes=[genome]",
            "crossover": "the crossover goes in variation=bv.Variation(crossover=...), pymoo's "
                         "SBX(prob=p, eta=e) as bv.Variation(crossover=bv."
                         "SimulatedBinaryCrossover(eta=e), crossover_rate=p)",
            **dict.fromkeys(("mutation", "mutate"),
                            "the mutation goes in variation=bv.Variation(mutate=...), pymoo's "
                            "PM(eta=e) as bv.Variation(mutate=bv.PolynomialMutation(eta=e))"),
            "eliminate_duplicates": "Moead has no eliminate_duplicates: it replaces its "
                                    "neighbors one child at a time, and refuses "
                                    "bv.Variation(eliminate_duplicates=...) too"
                                    if name == "Moead" else
                                    "a child equal to a genome already there is made again by "
                                    "variation=bv.Variation(eliminate_duplicates=True), "
                                    f"on by default for {name}"}


class Nsga2(Algorithm):
    """NSGA-II, for 2 to 6 objectives."""

    _type = "nsga2"
    _given_most = _POPULATION_MOST
    _peer_names = _pymoo_peers("Nsga2", "Nsga2 makes population_size children a generation")
    _doc = {"population_size": _MO_POPULATION_DOC, "seed": _SEED_DOC,
            "variation": _VARIATION_DOC,
            "initial_genomes": _INITIAL_GENOMES_DOC.format(most="`population_size`")}
    _defaults = {"population_size": _fixed(100), "variation": _variation}
    population_size: int | None = None
    """The number of genomes kept, 2 to 2^24. Default: 100."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    variation: Variation | None = None
    """The crossover, the mutation and their rates. Default: Variation(), whose operators suit
    the genome (see Variation)."""
    initial_genomes: Genomes | None = None
    """Genomes that open the first population, one per row (the genome's kind: numbers within its
    bounds, a permutation, 0 and 1, or trees of a bv.gp.Gp), at most `population_size`; the
    rest are drawn at random as without them. Default: none."""


class Nsga3(Algorithm):
    """NSGA-III, for 2 to 6 objectives, around reference directions."""

    _type = "nsga3"
    _peer_names = {**_pymoo_peers("Nsga3", "Nsga3 makes population_size children a "
                                           "generation"),
                   "ref_dirs": "pymoo's ref_dirs is reference_directions= (see das_dennis)",
                   "ref_points": "DEAP's selNSGA3 ref_points are reference_directions=: its "
                                 "uniform_reference_points(nobj, p) is bv.das_dennis(nobj, p)",
                   "n_partitions": "pymoo's das-dennis n_partitions is the divisions of "
                                   "reference_directions=bv.das_dennis(objectives, "
                                   "n_partitions)"}
    _given_most = (("population_size", "reference_directions"), _POPULATION_MOST[1])
    _added = frozenset({"initial_genomes", "shuffled_tournaments"})
    _doc = {"reference_directions": "One row per direction, a value per objective (see "
                                    "das_dennis, whose divisions are pymoo's "
                                    "n_partitions).",
            "population_size": "The number of genomes kept, {range}.",
            "seed": _SEED_DOC,
            "variation": _NSGA3_VARIATION_DOC,
            "initial_genomes": _INITIAL_GENOMES_DOC.format(most="the population size"),
            "shuffled_tournaments": "Whether the contestants of each parent's tournament "
                                    "(the smaller constraint violation wins, else a coin) "
                                    "are dealt in turn from shuffles of the population, so "
                                    "that each member enters one tournament per shuffle "
                                    "(as pymoo's tournaments draw), rather than two drawn "
                                    "at random each time."}
    _defaults = {"reference_directions": _directions, "variation": _nsga3_variation,
                 "shuffled_tournaments": _fixed(_NSGA3_SHUFFLED)}
    reference_directions: Matrix | None = None
    """One row per direction, a value per objective (see das_dennis, whose divisions are pymoo's
    n_partitions). Default: das_dennis(m, h) for m objectives with the most divisions h that
    give at most 100 rows (100 for 2 objectives, 91 for 3, 84 for 4, 70 for 5, 56 for 6),
    written by `run` (or `Run`)."""
    population_size: int | None = _library_rule(
        "one per direction", lambda s, f: _count(_taken(s, "reference_directions", f)))
    """The number of genomes kept, 2 to 2^24. Default: one per direction."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    variation: Variation | None = None
    """The crossover, the mutation and their rates. Default: on real genes
    Variation(crossover=SimulatedBinaryCrossover(eta=20), mutation_rate=0.9), a child mutated
    with chance 0.9 as in pymoo's NSGA3; on other genomes Variation(), whose operators suit
    the genome (see Variation)."""
    initial_genomes: Genomes | None = None
    """Genomes that open the first population, one per row (the genome's kind: numbers within its
    bounds, a permutation, 0 and 1, or trees of a bv.gp.Gp), at most the population size; the
    rest are drawn at random as without them. Default: none."""
    shuffled_tournaments: bool | None = None
    """Whether the contestants of each parent's tournament (the smaller constraint violation
    wins, else a coin) are dealt in turn from shuffles of the population, so that each member
    enters one tournament per shuffle (as pymoo's tournaments draw), rather than two drawn at
    random each time. Default: True."""


def _count(rows: Any) -> int | None:
    return None if rows is None else len(rows)


class Spea2(Algorithm):
    """SPEA2, for 2 to 6 objectives."""

    _type = "spea2"
    _peer_names = {**_pymoo_peers("Spea2", "Spea2 makes population_size children a "
                                           "generation"),
                   "archive_size": "SPEA2's archive is the population kept here, "
                                   "population_size=, as pymoo's pop_size"}
    _given_most = _POPULATION_MOST
    _added = frozenset({"initial_genomes"})
    _doc = {"population_size": _MO_POPULATION_DOC, "seed": _SEED_DOC,
            "variation": _VARIATION_DOC,
            "initial_genomes": _INITIAL_GENOMES_DOC.format(most="`population_size`")}
    _defaults = {"population_size": _fixed(100), "variation": _variation}
    population_size: int | None = None
    """The number of genomes kept, 2 to 2^24. Default: 100."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    variation: Variation | None = None
    """The crossover, the mutation and their rates. Default: Variation(), whose operators suit
    the genome (see Variation)."""
    initial_genomes: Genomes | None = None
    """Genomes that open the first population, one per row (the genome's kind: numbers within its
    bounds, a permutation, 0 and 1, or trees of a bv.gp.Gp), at most `population_size`; the
    rest are drawn at random as without them. Default: none."""


def _decomposition_for(self: Any, frame: _Frame | None) -> Decomposition | None:
    """Tchebycheff for every number of objectives, on the inverted weights: PBI with theta
    5, the peers' choice from three up, collapses to a few points where the objectives'
    scales differ (a portfolio's return, variance and count of assets; a scaled DTLZ2);
    on bench/defaults_suite.py's choosing half Tchebycheff on the inverted weights led or
    tied both it and Tchebycheff on the plain rows on every problem."""
    if frame is None or frame.objectives is None or frame.objectives < 2:
        return None
    return Tchebycheff()


_decomposition = _rule(
    f"{Tchebycheff()!r} for every number of objectives, written by `run` (or `Run`): "
    "Pbi(theta=5), where the objectives' scales differ, may keep a single point",
    _decomposition_for)


# Moead's objectives normalised by the package's default, the nadir from the extreme points
# kept over the run: on bench/defaults_suite.py's choosing half it lifted the worst seed of
# the scaled DTLZ2s (their objectives 1 to 10^4 apart) several times over, where the front's
# worst as the nadir lost the high-return end of a portfolio's front: a front that has not
# reached an end yet gives a nadir short of it, which keeps it from reaching that end.
_MOEAD_NADIR = "extremes"


def _moead_nadir(self: Any, frame: _Frame | None) -> str | None:
    return _MOEAD_NADIR if _taken(self, "normalize", frame) else None


# pymoo's names of its decompositions, and what each is here.
_PYMOO_DECOMPOSITIONS = {**dict.fromkeys(("tchebi", "tchebicheff", "tchebycheff"),
                                          "bv.Tchebycheff()"),
                         "pbi": "bv.Pbi(theta=5)"}


def _decomposition_note(value: Any) -> str | None:
    """Where pymoo's decomposition, by its name ("tchebi", "pbi") or made (Tchebicheff(),
    PBI(theta=...)), goes: a settings object here."""
    module = type(value).__module__
    if isinstance(value, str):
        name = value.lower()
    elif module == "pymoo" or module.startswith("pymoo."):
        name = type(value).__name__.lower()
    else:
        return None
    written = _PYMOO_DECOMPOSITIONS.get(name)
    theta = getattr(value, "theta", None)
    if not isinstance(theta, (int, float)) or isinstance(theta, bool):
        theta = None
    if written is not None and name == "pbi" and theta is not None:
        written = f"bv.Pbi(theta={theta!r})"
    given = repr(value) if isinstance(value, str) else type(value).__name__ + (
        f"(theta={theta!r})" if name == "pbi" and written is not None and theta is not None
        else "()")
    told = (f"{given} is decomposition={written}" if written is not None
            else f"{given} has no counterpart here")
    return (f"a decomposition is a settings object, bv.Tchebycheff() or bv.Pbi(theta=...) "
            f"(pymoo's \"tchebi\" and \"pbi\", whose theta is 5): {told}; here each "
            "objective is first divided by its range, and normalize=False takes them as "
            "they come")


class Moead(Algorithm):
    """MOEA/D, for 2 to 6 objectives: one subproblem, and one genome, per row of
    `weights`."""

    _type = "moead"
    _peer_names = {**_unsized_peers("Moead keeps one genome per row of weights= (see "
                                    "das_dennis)"),
                   **_pymoo_peers("Moead", "Moead makes one child per weight vector a "
                                           "generation"),
                   "pop_size": "Moead keeps one genome per row of weights= (see das_dennis)",
                   "ref_dirs": "pymoo's ref_dirs are the rows of weights= (see das_dennis)",
                   "n_neighbors": "pymoo's n_neighbors is neighbors=",
                   "n_partitions": "pymoo's das-dennis n_partitions is the divisions of "
                                   "weights=bv.das_dennis(objectives, n_partitions)",
                   "prob_neighbor_mating": "pymoo's prob_neighbor_mating is neighbor_mating="}
    _given_most = (("weights",), "at most the {} weight vectors, got {}")
    _peer_values = {"decomposition": _decomposition_note,
                    "neighbors": _count_not_share(
        "neighbors is a count of subproblems, not a share of them: a share s of N weight "
        "vectors is neighbors=round(s * N)")}
    _added = frozenset({"initial_genomes", "normalize", "nadir"})
    _doc = {"weights": "One weight vector per subproblem, a value per objective (see "
                       "das_dennis, whose divisions are pymoo's n_partitions).",
            "neighbors": "Each subproblem's neighbourhood size, at least 2: a count of "
                         "subproblems, as pymoo's n_neighbors (a share s of N weights is "
                         "round(s * N)).",
            "neighbor_mating": "The chance that parents come from the neighbourhood rather "
                               "than the whole population, 0 to 1.",
            "max_replacements": "The most genomes one child replaces, at least 1.",
            "decomposition": "Tchebycheff() or Pbi(theta=...).",
            "seed": _SEED_DOC,
            "variation": _VARIATION_DOC + " DifferentialEvolutionCrossover works here only.",
            "initial_genomes": _INITIAL_GENOMES_DOC.format(most="one per weight vector"),
            "normalize": "Whether the decomposition is taken on each objective divided by "
                         "its range from the ideal point to the nadir estimate (the worst "
                         "value on the current front, or as `nadir` says), so that "
                         "objectives of different scales weigh alike.",
            "nadir": "The nadir estimate of `normalize`: \"front\", the worst value on the "
                     "current front, or \"extremes\", the intercepts of the hyperplane "
                     "through each objective's extreme point, kept over the run (a point "
                     "that a later front lacks still counts), capped by the worst value "
                     "seen, as NSGA-III's normalisation does. Only with normalize=True."}
    _defaults = {"weights": _weights, "variation": _variation,
                 "decomposition": _decomposition,
                 "normalize": _fixed(True),
                 "nadir": _rule(f'"{_MOEAD_NADIR}" with normalize on; with it off, none',
                                _moead_nadir, lambda s, f: _moead_nadir(s, f) or "front")}
    weights: Matrix | None = None
    """One weight vector per subproblem, a value per objective (see das_dennis, whose divisions
    are pymoo's n_partitions). Default: the rows λ of das_dennis(m, h) as for Nsga3's
    directions, each as 1 / (λ + 0.0001) scaled to sum to 1, so that Tchebycheff's subproblem
    optimum lies on the ray of λ; written by `run` (or `Run`)."""
    neighbors: int | None = _library(20)
    """Each subproblem's neighbourhood size, at least 2: a count of subproblems, as pymoo's
    n_neighbors (a share s of N weights is round(s * N)). Default: 20."""
    neighbor_mating: float | None = _library(0.9)
    """The chance that parents come from the neighbourhood rather than the whole population, 0 to
    1. Default: 0.9."""
    max_replacements: int | None = _library(2)
    """The most genomes one child replaces, at least 1. Default: 2."""
    decomposition: Decomposition | None = None
    """Tchebycheff() or Pbi(theta=...). Default: Tchebycheff() for every number of objectives,
    written by `run` (or `Run`): Pbi(theta=5), where the objectives' scales differ, may keep a
    single point."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    variation: Variation | None = None
    """The crossover, the mutation and their rates. Default: Variation(), whose operators suit
    the genome (see Variation). DifferentialEvolutionCrossover works here only."""
    initial_genomes: Genomes | None = None
    """Genomes that open the first population, one per row (the genome's kind: numbers within its
    bounds, a permutation, 0 and 1, or trees of a bv.gp.Gp), at most one per weight vector;
    the rest are drawn at random as without them. Default: none."""
    normalize: bool | None = None
    """Whether the decomposition is taken on each objective divided by its range from the ideal
    point to the nadir estimate (the worst value on the current front, or as `nadir` says), so
    that objectives of different scales weigh alike. Default: True."""
    nadir: Literal["front", "extremes"] | None = None
    """The nadir estimate of `normalize`: "front", the worst value on the current front, or
    "extremes", the intercepts of the hyperplane through each objective's extreme point, kept
    over the run (a point that a later front lacks still counts), capped by the worst value
    seen, as NSGA-III's normalisation does. Only with normalize=True. Default: "extremes" with
    normalize on; with it off, none."""


class SmsEmoa(Algorithm):
    """SMS-EMOA, for 2 to 6 objectives: survival by hypervolume contribution."""

    _type = "sms_emoa"
    _peer_names = {**_pymoo_peers("SmsEmoa", "pymoo's n_offsprings is offspring="),
                   # The contributions are measured on the objectives scaled, always.
                   **dict.fromkeys(
                       ("ref_point", "reference_point", "reference", "normalize"),
                       "SmsEmoa measures the hypervolume contributions on each objective "
                       "scaled from the feasible members' best (0) to their worst (1), from "
                       "the point at 11 on every scaled axis: there is no reference point "
                       "to give (the history's hypervolume takes one, "
                       "bv.run(history=True, reference=...))")}
    _given_most = _POPULATION_MOST
    _added = frozenset({"initial_genomes"})
    _doc = {"population_size": _MO_POPULATION_DOC,
            "offspring": "Children made per generation, at least 1.",
            "seed": _SEED_DOC, "variation": _VARIATION_DOC,
            "initial_genomes": _INITIAL_GENOMES_DOC.format(most="`population_size`")}
    _defaults = {"population_size": _fixed(100), "variation": _variation}
    population_size: int | None = None
    """The number of genomes kept, 2 to 2^24. Default: 100."""
    offspring: int | None = _library_rule("the population size",
                                          lambda s, f: _taken(s, "population_size", f))
    """Children made per generation, at least 1. Default: the population size."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    variation: Variation | None = None
    """The crossover, the mutation and their rates. Default: Variation(), whose operators suit
    the genome (see Variation)."""
    initial_genomes: Genomes | None = None
    """Genomes that open the first population, one per row (the genome's kind: numbers within its
    bounds, a permutation, 0 and 1, or trees of a bv.gp.Gp), at most `population_size`; the
    rest are drawn at random as without them. Default: none."""
