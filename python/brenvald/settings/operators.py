"""The operators: selections, crossovers, mutations, replacement schemes, and the
variation of the multi-objective algorithms, with the operators that suit each genome."""

from __future__ import annotations

import math
from collections.abc import Callable, Mapping, Sequence
from typing import Any, Literal

from .base import (Default, Settings, _count_not_share, _Frame, _library,
                   _library_by_algorithm, _library_rule, _pair_of_numbers, _rule)


# Where other libraries' names for an operator's chances go: the chance per pair of parents
# and per child are the method's, the chance per gene the operator's own.
_PER_PAIR = ("pymoo's prob of a crossover, the chance per pair of parents (DEAP's cxpb), is "
             "the method's crossover_rate= (Ga's, or Variation's for the several-objective "
             "methods)")
_PER_CHILD = ("pymoo's prob of a mutation, the chance that a child is mutated at all (DEAP's "
              "mutpb), is the method's mutation_rate= (Ga's, or Variation's); the chance per "
              "gene is the mutation's rate=")
_PER_GENE = ("the chance per gene (pymoo's prob_var, DEAP's indpb) is rate=, 1/n for n genes "
             "unless given; count= changes that many genes instead")
_SBX_GENES = ("SimulatedBinaryCrossover crosses each gene with chance 0.5, as pymoo's SBX "
              "with its prob_var=0.5 and DEAP's cxSimulatedBinaryBounded do; the chance is "
              "no setting here. A gene crossed gives its two values to either child with even "
              "odds")
_BOUNDS = "DEAP's low and up are the genome's bounds, bv.Real(bounds=[(low, up), ...])"
# pymoo's prob of a crossover or a mutation where the operator takes no chance of its own.
_CROSSING = {"prob": _PER_PAIR, "cxpb": _PER_PAIR}
_PER_CHILD_MOVED = ("pymoo's prob of a mutation, the chance that a child is mutated at all "
                    "(DEAP's mutpb), is the method's mutation_rate= (Ga's, or Variation's)")
_ONE_MOVE = {"prob": _PER_CHILD_MOVED, "mutpb": _PER_CHILD_MOVED,
             **dict.fromkeys(("indpb", "prob_var", "rate"),
                             "a permutation's mutation moves the elements once per child "
                             "mutated, with no chance per gene; SwapMutation(count=k) makes "
                             "k swaps")}


def _mutation_peers(eta: bool = False) -> dict[str, str]:
    """Where pymoo's and DEAP's names for a mutation's chances go (a class's
    `_peer_names`)."""
    peers = {"prob": _PER_CHILD, "prob_var": _PER_GENE, "indpb": _PER_GENE,
             "mutpb": _PER_CHILD}
    if eta:
        peers |= {"eta_m": "the distribution index is eta=, larger making smaller steps, as "
                           "pymoo's and DEAP's eta",
                  "low": _BOUNDS, "up": _BOUNDS}
    return peers


# ---- selections -----------------------------------------------------------------------


class Selection(Settings):
    """The base of the selection classes."""


class Tournament(Selection):
    """The best of `size` genomes drawn at random, once per parent."""

    _type = "tournament"
    _peer_names = {"tournsize": "DEAP's tournsize is size=",
                   "pressure": "pymoo's TournamentSelection(pressure=k), the genomes per "
                               "tournament, is size=k (Rank's pressure is another thing)",
                   "k": "DEAP's k, the number of genomes chosen, is the method's: one "
                        "tournament per parent; DEAP's tournsize is size="}
    _doc = {"size": "Genomes per tournament, 1 to 2^24; larger is greedier. DEAP's "
                    "tournsize and pymoo's pressure."}
    size: int
    """Genomes per tournament, 1 to 2^24; larger is greedier. DEAP's tournsize and pymoo's
    pressure."""


class Rank(Selection):
    """Linear ranking with selection `pressure` (1 to 2)."""

    _type = "rank"
    _doc = {"pressure": "The expected number of picks of the best genome, 1 (none) to 2."}
    pressure: float
    """The expected number of picks of the best genome, 1 (none) to 2."""


class Roulette(Selection):
    """Fitness-proportionate selection."""

    _type = "roulette"


class StochasticUniversalSampling(Selection):
    """Fitness-proportionate selection with evenly spaced pointers."""

    _type = "stochastic_universal_sampling"


class Truncation(Selection):
    """Uniformly from the best `fraction` of the population."""

    _type = "truncation"
    _peer_names = {"k": "DEAP's selBest(k) of k genomes is a share here: "
                        "fraction=k / population_size"}
    _doc = {"fraction": "The share of the population eligible, greater than 0 and at most 1 "
                        "(the best k of N genomes is k / N)."}
    fraction: float
    """The share of the population eligible, greater than 0 and at most 1 (the best k of N
    genomes is k / N)."""


class Random(Selection):
    """Uniformly at random."""

    _type = "random"


class LexicographicTournament(Selection):
    """A tournament of `size` that prefers the smaller of equally fit trees."""

    _type = "lexicographic_tournament"
    _doc = {"size": "Genomes per tournament, 1 to 2^24.",
            "bucket_ratio": "Fitness values within this share of the range count as equal "
                            "(greater than 0, at most 1). Default: only equal values do."}
    size: int
    """Genomes per tournament, 1 to 2^24."""
    bucket_ratio: float | None = None
    """Fitness values within this share of the range count as equal (greater than 0, at most 1).
    Default: only equal values do."""


class DoubleTournament(Selection):
    """A tournament on fitness and one on size, against bloat."""

    _type = "double_tournament"
    _doc = {"fitness_size": "Genomes per fitness tournament, 1 to 2^24.",
            "parsimony": "The size tournament's pressure, 1 (none) to 2.",
            "size_first": "Whether the size tournament chooses the fitness tournament's "
                          "entrants (True) or the other way round."}
    fitness_size: int
    """Genomes per fitness tournament, 1 to 2^24."""
    parsimony: float
    """The size tournament's pressure, 1 (none) to 2."""
    size_first: bool
    """Whether the size tournament chooses the fitness tournament's entrants (True) or the other
    way round."""


class Tarpeian(Selection):
    """`select`, after giving a `rate` of the larger-than-average trees the worst fitness."""

    _type = "tarpeian"
    _doc = {"select": "The selection applied afterwards (not a Tarpeian).",
            "rate": "The share of the larger-than-average trees that get the worst fitness, "
                    "greater than 0 and at most 1."}
    select: Selection
    """The selection applied afterwards (not a Tarpeian)."""
    rate: float
    """The share of the larger-than-average trees that get the worst fitness, greater than 0 and
    at most 1."""


# ---- crossovers -----------------------------------------------------------------------


class Crossover(Settings):
    """The base of the crossover classes."""


class UniformCrossover(Crossover):
    """Each gene from either parent, with even odds (real, integer, bits, adaptive real)."""

    _type = "uniform"
    _peer_names = {**_CROSSING,
                   **dict.fromkeys(("indpb", "prob_var"),
                                   "each gene comes from either parent with even odds, as "
                                   "DEAP's cxUniform(indpb=0.5); no other chance is taken")}


class PointCrossover(Crossover):
    """Segments between `points` cut points, from alternate parents."""

    _type = "point"
    _peer_names = _CROSSING
    _doc = {"points": "The number of cut points, at least 1."}
    points: int
    """The number of cut points, at least 1."""


class NoCrossover(Crossover):
    """The children are copies of the parents."""

    _type = "none"


class SimulatedBinaryCrossover(Crossover):
    """Simulated binary crossover (SBX) of real genes."""

    _type = "simulated_binary"
    _peer_names = {"prob": _PER_PAIR, "cxpb": _PER_PAIR, "prob_var": _SBX_GENES,
                   "indpb": _SBX_GENES, "prob_exch": _SBX_GENES,
                   "eta_c": "the distribution index is eta=, larger keeping children nearer "
                            "their parents, as pymoo's and DEAP's eta",
                   "low": _BOUNDS, "up": _BOUNDS}
    _doc = {"eta": "The distribution index, 0 or more: larger keeps children nearer their "
                   "parents (15 is usual), as pymoo's SBX eta and DEAP's "
                   "cxSimulatedBinaryBounded eta. Each gene is crossed with chance 0.5 "
                   "(pymoo's prob_var=0.5); the chance per pair is the method's "
                   "crossover_rate (pymoo's prob, DEAP's cxpb)."}
    eta: float
    """The distribution index, 0 or more: larger keeps children nearer their parents (15 is
    usual), as pymoo's SBX eta and DEAP's cxSimulatedBinaryBounded eta. Each gene is crossed
    with chance 0.5 (pymoo's prob_var=0.5); the chance per pair is the method's crossover_rate
    (pymoo's prob, DEAP's cxpb)."""


class BlendCrossover(Crossover):
    """BLX-alpha: genes drawn around the parents' interval, widened by `alpha`."""

    _type = "blend"
    _peer_names = {"prob": _PER_PAIR, "cxpb": _PER_PAIR}
    _doc = {"alpha": "How far beyond the parents' interval, as a share of its width, "
                     "children may fall (0 or more; 0.5 is usual)."}
    alpha: float
    """How far beyond the parents' interval, as a share of its width, children may fall (0 or
    more; 0.5 is usual)."""


class ArithmeticCrossover(Crossover):
    """Weighted means of the parents, with a random weight."""

    _type = "arithmetic"


class OrderCrossover(Crossover):
    """Order crossover (OX) of permutations."""

    _type = "order"
    _peer_names = _CROSSING


class PartiallyMappedCrossover(Crossover):
    """Partially mapped crossover (PMX) of permutations."""

    _type = "partially_mapped"
    _peer_names = _CROSSING


class CycleCrossover(Crossover):
    """Cycle crossover of permutations."""

    _type = "cycle"
    _peer_names = _CROSSING


class EdgeRecombinationCrossover(Crossover):
    """Edge recombination of permutations."""

    _type = "edge_recombination"
    _peer_names = _CROSSING


class SubtreeCrossover(Crossover):
    """Swaps subtrees of two trees."""

    _type = "subtree"
    _doc = {"internal_rate": "The share of cut points that are inner nodes rather than "
                             "leaves, 0 to 1."}
    internal_rate: float | None = _library(0.9)
    """The share of cut points that are inner nodes rather than leaves, 0 to 1. Default: 0.9."""


class OnePointCrossover(Crossover):
    """One-point crossover of trees, at a point their shapes share."""

    _type = "one_point"


class DifferentialEvolutionCrossover(Crossover):
    """Differential evolution's variation, for Moead on real genomes."""

    _type = "differential_evolution"
    _doc = {"f": "The weight of the difference vector, greater than 0 and at most 2.",
            "cr": "The chance per gene of taking the mutant's value, 0 to 1.",
            "repair": "What becomes of a gene outside its bounds: \"bounce\" back inside, or "
                      "\"random\" within them."}
    f: float
    """The weight of the difference vector, greater than 0 and at most 2."""
    cr: float
    """The chance per gene of taking the mutant's value, 0 to 1."""
    repair: Literal["bounce", "random"] | None = _library("bounce")
    """What becomes of a gene outside its bounds: "bounce" back inside, or "random" within them.
    Default: "bounce"."""

    _peer_names = {"F": "the weight F is f=", "CR": "the crossover rate CR is cr=",
                   "prob": "the chance per gene is cr="}
    _peer_values = {"f": lambda v: "the weight is one number here; a pair (min, max) that "
                                   "another library draws the weight from has no counterpart "
                                   "in this crossover" if _pair_of_numbers(v) else None}


# ---- mutations ------------------------------------------------------------------------


_ONE_PER_GENE = "1/n"  # the rate below, as the help writes it


def _one_per_gene(self: Any, frame: _Frame | None) -> float | None:
    """A rate of 1/n per gene when neither rate nor count is given."""
    if self.count is not None or frame is None or not frame.genes:
        return None
    return 1.0 / frame.genes


_rate_per_gene = _rule(f"{_ONE_PER_GENE} for a genome of n genes, written by `run` (or `Run`), "
                       "unless `count` is given", _one_per_gene)
_RATE_DOC = "The chance that each gene changes (per gene, greater than 0 and at most 1)."
_RATE_TEXT = {"rate": lambda v: "the rate is a number, 1.0 / n for one gene in n, and "
                                "1/n (the default) when rate and count are left out"
                                if isinstance(v, str) else None}
_COUNT_DOC = ("Change exactly this many genes instead (at least 1; every gene of a genome "
              "that has fewer). Give `rate` or `count`.")


class Mutation(Settings):
    """The base of the mutation classes."""


class BitFlip(Mutation):
    """Flips bits: each at `rate`, or `count` of them."""

    _type = "bit_flip"
    _peer_names = _mutation_peers()
    _peer_values = _RATE_TEXT
    _doc = {"rate": _RATE_DOC, "count": _COUNT_DOC}
    _defaults = {"rate": _rate_per_gene}
    rate: float | None = None
    """The chance that each gene changes (per gene, greater than 0 and at most 1). Default: 1/n
    for a genome of n genes, written by `run` (or `Run`), unless `count` is given."""
    count: int | None = None
    """Change exactly this many genes instead (at least 1; every gene of a genome that has
    fewer). Give `rate` or `count`."""


class UniformMutation(Mutation):
    """Redraws genes within their bounds (real or integer genes): each at `rate`, or
    `count` of them."""

    _type = "uniform"
    _peer_names = _mutation_peers()
    _peer_values = _RATE_TEXT
    _doc = {"rate": _RATE_DOC, "count": _COUNT_DOC}
    _defaults = {"rate": _rate_per_gene}
    rate: float | None = None
    """The chance that each gene changes (per gene, greater than 0 and at most 1). Default: 1/n
    for a genome of n genes, written by `run` (or `Run`), unless `count` is given."""
    count: int | None = None
    """Change exactly this many genes instead (at least 1; every gene of a genome that has
    fewer). Give `rate` or `count`."""


class GaussianMutation(Mutation):
    """Adds normal noise to real genes: each at `rate`, or `count` of them."""

    _type = "gaussian"
    _peer_names = {**_mutation_peers(),
                   "mu": "the noise's mean is 0, as DEAP's mu=0; no other mean is taken",
                   "low": _BOUNDS, "up": _BOUNDS}
    _peer_values = _RATE_TEXT
    _doc = {"rate": _RATE_DOC, "count": _COUNT_DOC,
            "sigma": "The noise's standard deviation as a share of each gene's range "
                     "(0.1 is a tenth of it), positive, as pymoo's Gaussian mutation's "
                     "sigma; DEAP's mutGaussian sigma, in the genes' units, is "
                     "sigma / (high - low) here."}
    _defaults = {"rate": _rate_per_gene}
    rate: float | None = None
    """The chance that each gene changes (per gene, greater than 0 and at most 1). Default: 1/n
    for a genome of n genes, written by `run` (or `Run`), unless `count` is given."""
    count: int | None = None
    """Change exactly this many genes instead (at least 1; every gene of a genome that has
    fewer). Give `rate` or `count`."""
    sigma: float
    """The noise's standard deviation as a share of each gene's range (0.1 is a tenth of it),
    positive, as pymoo's Gaussian mutation's sigma; DEAP's mutGaussian sigma, in the genes'
    units, is sigma / (high - low) here."""


class PolynomialMutation(Mutation):
    """Polynomial mutation of real genes: each at `rate`, or `count` of them."""

    _type = "polynomial"
    _peer_names = _mutation_peers(eta=True)
    _peer_values = _RATE_TEXT
    _doc = {"rate": _RATE_DOC + " pymoo's PM prob_var, DEAP's indpb.",
            "count": _COUNT_DOC,
            "eta": "The distribution index, 0 or more: larger makes smaller steps (20 is "
                   "usual), as pymoo's PM eta and DEAP's mutPolynomialBounded eta."}
    _defaults = {"rate": _rate_per_gene}
    rate: float | None = None
    """The chance that each gene changes (per gene, greater than 0 and at most 1). pymoo's PM
    prob_var, DEAP's indpb. Default: 1/n for a genome of n genes, written by `run` (or `Run`),
    unless `count` is given."""
    count: int | None = None
    """Change exactly this many genes instead (at least 1; every gene of a genome that has
    fewer). Give `rate` or `count`."""
    eta: float
    """The distribution index, 0 or more: larger makes smaller steps (20 is usual), as pymoo's PM
    eta and DEAP's mutPolynomialBounded eta."""


class SwapMutation(Mutation):
    """Swaps `count` pairs of elements of a permutation."""

    _type = "swap"
    # DEAP's mutShuffleIndexes swaps each element with chance indpb.
    _peer_names = {**dict.fromkeys(("indpb", "rate"), "the swaps are a count here, count=k "
                                   "pairs each time: DEAP's mutShuffleIndexes(indpb), which "
                                   "swaps each of n elements with chance indpb, makes about "
                                   "indpb * n"),
                   "prob": _PER_CHILD_MOVED, "mutpb": _PER_CHILD_MOVED}
    _doc = {"count": "The number of swaps, at least 1."}
    count: int
    """The number of swaps, at least 1."""


class InversionMutation(Mutation):
    """Reverses a random segment of a permutation."""

    _type = "inversion"
    _peer_names = _ONE_MOVE


class InsertionMutation(Mutation):
    """Moves one element of a permutation elsewhere."""

    _type = "insertion"
    _peer_names = _ONE_MOVE


class ScrambleMutation(Mutation):
    """Shuffles a random segment of a permutation."""

    _type = "scramble"
    _peer_names = _ONE_MOVE


class SelfAdaptiveMutation(Mutation):
    """Log-normal self-adaptation of an AdaptiveReal genome's step, then normal noise
    of that step on every gene."""

    _type = "self_adaptive"
    _doc = {"learning_rate": "The step's log-normal learning rate, positive.",
            "min_step": "The smallest step, positive; one above 10, the largest step, "
                        "counts as 10."}
    learning_rate: float | None = _library_rule(
        "1/sqrt(n) for n genes",
        lambda s, f: None if f is None or not f.genes else 1 / math.sqrt(f.genes))
    """The step's log-normal learning rate, positive. Default: 1/sqrt(n) for n genes."""
    min_step: float | None = _library(1e-12)
    """The smallest step, positive; one above 10, the largest step, counts as 10. Default: 1e-12."""


class SubtreeMutation(Mutation):
    """Replaces a random subtree of a tree by a new one."""

    _type = "subtree"
    _doc = {"max_depth": "The new subtree's largest depth."}
    max_depth: int | None = _library(4)
    """The new subtree's largest depth. Default: 4."""


class PointMutation(Mutation):
    """Replaces nodes of a tree by others of the same arity and types: each at `rate`,
    or `count` of them."""

    _type = "point"
    _doc = {"rate": "The chance that each node changes (per node, greater than 0 and at "
                    "most 1).",
            "count": "Change exactly this many nodes instead (at least 1)."}
    _defaults = {"count": _rule("1, unless `rate` is given",
                                lambda self, frame: 1 if self.rate is None else None)}
    rate: float | None = None
    """The chance that each node changes (per node, greater than 0 and at most 1)."""
    count: int | None = None
    """Change exactly this many nodes instead (at least 1). Default: 1, unless `rate` is given."""


class HoistMutation(Mutation):
    """Replaces a tree by one of its subtrees."""

    _type = "hoist"


class ShrinkMutation(Mutation):
    """Replaces a subtree by a terminal."""

    _type = "shrink"


class ConstantMutation(Mutation):
    """Adds normal noise to the constants of a tree."""

    _type = "constant"
    _doc = {"sigma": "The noise's standard deviation, in the constants' own units, "
                     "positive."}
    sigma: float
    """The noise's standard deviation, in the constants' own units, positive."""


class Mutations(Mutation):
    """One of several tree mutations, drawn by weight for each child."""

    _type = "mutations"
    _doc = {"mutations": "(weight, mutation) pairs; weights are 0 or more, not all 0."}
    mutations: Sequence[tuple[float, Mutation]]
    """(weight, mutation) pairs; weights are 0 or more, not all 0."""


# ---- schemes --------------------------------------------------------------------------


class Scheme(Settings):
    """The base of the replacement schemes."""


class Generational(Scheme):
    """Children replace the parents; the best `elitism` survive."""

    _type = "generational"
    _peer_names = {"keep_elitism": "PyGAD's keep_elitism is elitism=, a count",
                   "elit_ratio": "geneticalgorithm's elit_ratio, a share of the population, "
                                 "is elitism=round(elit_ratio * population_size), a count"}
    _peer_values = {"elitism": _count_not_share(
        "elitism is a count of genomes, not a share of the population (geneticalgorithm's "
        "elit_ratio): a share s of a population of N is elitism=round(s * N)")}
    _doc = {"elitism": "The number of best genomes kept, below the population size (a "
                       "count, not a share)."}
    elitism: int
    """The number of best genomes kept, below the population size (a count, not a share)."""


class SteadyState(Scheme):
    """`replacements` children replace the worst genomes each generation."""

    _type = "steady_state"
    _doc = {"replacements": "The children made, and genomes replaced, per generation."}
    replacements: int
    """The children made, and genomes replaced, per generation."""


# DEAP's eaMuPlusLambda(population, toolbox, mu, lambda_, cxpb, mutpb, ngen) by its names.
_LAMBDA_PEERS = {
    "lambda_": "DEAP's lambda_ is offspring=",
    "mu": "DEAP's mu, the genomes kept, is the Ga's population_size=",
    "cxpb": "DEAP's cxpb is the Ga's crossover_rate=",
    "mutpb": "DEAP's mutpb is the Ga's mutation_rate=",
}


class MuPlusLambda(Scheme):
    """`offspring` children compete with the parents for their places."""

    _type = "mu_plus_lambda"
    _peer_names = _LAMBDA_PEERS
    _keys = {"offspring": "lambda"}
    _doc = {"offspring": "The children made per generation (lambda)."}
    offspring: int
    """The children made per generation (lambda)."""


class MuCommaLambda(Scheme):
    """The best of `offspring` children replace the parents."""

    _type = "mu_comma_lambda"
    _peer_names = _LAMBDA_PEERS
    _keys = {"offspring": "lambda"}
    _doc = {"offspring": "The children made per generation (lambda), at least the "
                         "population size."}
    offspring: int
    """The children made per generation (lambda), at least the population size."""


# ---- the operators that suit each genome ----------------------------------------------


# Each as the peers' users know it: SBX and polynomial mutation on reals, uniform
# crossover and bit flips on bits, order crossover and inversion on permutations.
_CROSSOVERS: dict[str, Callable[[], Crossover]] = {
    "real": lambda: SimulatedBinaryCrossover(eta=15),
    "integer": UniformCrossover,
    "binary": UniformCrossover,
    "adaptive_real": UniformCrossover,
    "permutation": OrderCrossover,
    "gp": SubtreeCrossover,
}
_MUTATIONS: dict[str, Callable[[], Mutation]] = {
    "real": lambda: PolynomialMutation(eta=20),
    "integer": UniformMutation,
    "binary": BitFlip,
    "adaptive_real": SelfAdaptiveMutation,
    "permutation": InversionMutation,
    "gp": SubtreeMutation,
}
_NEIGHBORS: dict[str, Callable[[], Mutation]] = {
    "real": lambda: PolynomialMutation(eta=20),
    "integer": lambda: UniformMutation(count=1),
    "binary": lambda: BitFlip(count=1),
    "adaptive_real": SelfAdaptiveMutation,
    "permutation": InversionMutation,
}
_GENOME_NAMES = {"real": "Real", "integer": "Integer", "binary": "Binary",
                 "adaptive_real": "AdaptiveReal", "permutation": "Permutation", "gp": "trees"}


def _by_genome_doc(table: Mapping[str, Callable[[], Settings]]) -> str:
    """The help of a default by genome, read off its table."""
    genomes: dict[str, list[str]] = {}
    for kind, make in table.items():
        made = make()
        shown = repr(made)
        if made._defaults.get("rate") is _rate_per_gene and getattr(made, "count") is None:
            shown += f" at a rate of {_ONE_PER_GENE} per gene"
        genomes.setdefault(shown, []).append(_GENOME_NAMES[kind])
    parts = [f"{shown} for " + (" and ".join(names) if len(names) < 3
                                else ", ".join(names[:-1]) + " and " + names[-1])
             for shown, names in genomes.items()]
    return "Default, by genome: " + "; ".join(parts) + "."


_CROSSOVER_DOC = _by_genome_doc(_CROSSOVERS)
_MUTATION_DOC = _by_genome_doc(_MUTATIONS)
_NEIGHBOR_DOC = _by_genome_doc(_NEIGHBORS)


def _by_genome(table: Mapping[str, Callable[[], Settings]]) -> Default:
    def default(self: Any, frame: _Frame | None) -> Settings | None:
        if frame is None or frame.kind is None or frame.kind not in table:
            return None
        return table[frame.kind]()
    return default


class Variation(Settings):
    """How the multi-objective algorithms make children: a crossover of two parents, then
    a mutation of each child."""

    _doc = {"crossover": _CROSSOVER_DOC,
            "mutate": _MUTATION_DOC,
            "crossover_rate": "The chance that a pair of parents crosses over (per pair, 0 to "
                              "1): pymoo's SBX prob, DEAP's cxpb.",
            "mutation_rate": "The chance that a child is mutated at all (per child, 0 to 1): "
                             "pymoo's PM prob, DEAP's mutpb; the mutation's own `rate` is "
                             "per gene (pymoo's prob_var, DEAP's indpb).",
            "eliminate_duplicates": "Whether children equal to a genome already there are "
                                    "made again."}
    _peer_names = {"prob": "pymoo's prob is crossover_rate= for a crossover (per pair of "
                           "parents) and mutation_rate= for a mutation (per child)",
                   "cxpb": "DEAP's cxpb is crossover_rate=",
                   "mutpb": "DEAP's mutpb is mutation_rate= (DEAP's indpb, per gene, is the "
                            "mutation's rate=)",
                   "prob_var": _SBX_GENES + "; a mutation's chance per gene is its rate=",
                   "mutation": "pymoo's mutation is mutate=, as "
                               "mutate=bv.PolynomialMutation(eta=20) for its PM(eta=20)",
                   "indpb": "DEAP's indpb, the chance per gene, is the mutation's rate=, as "
                            "mutate=bv.PolynomialMutation(eta=20, rate=...)"}
    _defaults = {"crossover": _by_genome(_CROSSOVERS), "mutate": _by_genome(_MUTATIONS)}
    crossover: Crossover | None = None
    """Default, by genome: SimulatedBinaryCrossover(eta=15) for Real; UniformCrossover() for
    Integer, Binary and AdaptiveReal; OrderCrossover() for Permutation; SubtreeCrossover() for
    trees."""
    mutate: Mutation | None = None
    """Default, by genome: PolynomialMutation(eta=20) at a rate of 1/n per gene for Real;
    UniformMutation() at a rate of 1/n per gene for Integer; BitFlip() at a rate of 1/n per
    gene for Binary; SelfAdaptiveMutation() for AdaptiveReal; InversionMutation() for
    Permutation; SubtreeMutation() for trees."""
    crossover_rate: float | None = _library_by_algorithm(
        {"Nsga2": 0.9, "Spea2": 0.9, "SmsEmoa": 0.9, "Nsga3": 1.0, "Moead": 1.0})
    """The chance that a pair of parents crosses over (per pair, 0 to 1): pymoo's SBX prob,
    DEAP's cxpb. Default: 0.9 (Nsga2, Spea2, SmsEmoa), 1.0 (Nsga3, Moead)."""
    mutation_rate: float | None = _library(1.0)
    """The chance that a child is mutated at all (per child, 0 to 1): pymoo's PM prob, DEAP's
    mutpb; the mutation's own `rate` is per gene (pymoo's prob_var, DEAP's indpb). Default:
    1.0."""
    eliminate_duplicates: bool | None = _library_by_algorithm(
        {"Nsga2": True, "Nsga3": True, "Spea2": True, "SmsEmoa": True, "Moead": None})
    """Whether children equal to a genome already there are made again. Default: True (Nsga2,
    Nsga3, Spea2, SmsEmoa); Moead takes none."""
