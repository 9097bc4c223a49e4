"""The genetic algorithm, its islands, and local search with its acceptance rules."""

from __future__ import annotations

import dataclasses
from collections.abc import Sequence
from typing import Any, Literal

from .base import (_FRAME, _INITIAL_GENOMES_DOC, _ISLANDS, _PARALLEL_BREEDING_DOC,
                   _POPULATION_MOST, _SEED_DOC, Algorithm, Default, Genomes, Settings, _fixed,
                   _Frame, _library, _one_start_peers, _rows_peers, _rule, _run_peers,
                   _saved_for, _taken, _unsized_peers)
from .de import refuse_islands_below_first
from .operators import (
    _CROSSOVERS, _MUTATION_DOC, _MUTATIONS, _NEIGHBOR_DOC, _NEIGHBORS, Crossover, Generational,
    MuPlusLambda, Mutation, PointCrossover, Scheme, Selection, Tournament, _by_genome,
    _by_genome_doc,
)


class Acceptance(Settings):
    """The base of local search's acceptance rules."""


class Improving(Acceptance):
    """Accept strictly better neighbours."""

    _type = "improving"


class NotWorse(Acceptance):
    """Accept neighbours no worse than the current genome."""

    _type = "not_worse"


class Annealing(Acceptance):
    """Simulated annealing: a worse neighbour is accepted with chance
    exp(-loss / temperature)."""

    _type = "annealing"
    _doc = {"initial_temperature": "The first temperature, in fitness units, positive.",
            "cooling": "The temperature's factor per generation, greater than 0 and at "
                       "most 1."}
    initial_temperature: float
    """The first temperature, in fitness units, positive."""
    cooling: float
    """The temperature's factor per generation, greater than 0 and at most 1."""


class Tabu(Acceptance):
    """Tabu search: genomes seen in the last `tenure` moves are refused."""

    _type = "tabu"
    _doc = {"tenure": "The number of genomes remembered, at least 1."}
    tenure: int
    """The number of genomes remembered, at least 1."""


# The module's own scheme keeps this many elites, which a population of 1 can't.
_ELITES = 1


def _ga_generational(self: Any) -> Generational:
    return Generational(elitism=0 if self.population_size == 1 else _ELITES)


# On real, binary and integer genes, the package's Ga keeps the best of the parents and
# the children ((mu + lambda), as many children as members) and breeds a duplicate child
# again; on bits its tournaments are of 2 (chosen on the choosing half of
# bench/defaults_suite.py by the worst seed: with these, Rosenbrock at 30 genes ended at
# 111 rather than 186, a 30-item knapsack at its optimum on every seed, a bounded
# knapsack of 80 items at 0.010 from it rather than 0.019). On real genes its
# tournaments are of 2, dealt from shuffles, and 0.9 of the children are mutated
# (pymoo's GA's choices, chosen there after: Rosenbrock at 10 genes ended at 9.6 on its
# worst seed rather than 85, Ackley at 100 genes at 3.1 rather than 3.9).
_GA_PLUS = ("real", "binary", "integer")
_GA_PLUS_NAMES = "Real, Binary and Integer genomes"
_GA_SELECT = {"binary": 2, "real": 2}
_GA_TOURNAMENT = 3
_GA_SHUFFLED = ("real",)


def _ga_plus(frame: _Frame | None) -> bool:
    return frame is not None and frame.kind in _GA_PLUS


def _ga_scheme(self: Any, frame: _Frame | None) -> Scheme:
    if _ga_plus(frame):
        return MuPlusLambda(offspring=_taken(self, "population_size", frame))
    return _ga_generational(self)


def _ga_scheme_written(self: Any, frame: _Frame | None) -> Scheme | None:
    # The module's own scheme keeps one elite, which a population of 1 can't.
    if _ga_plus(frame) or self.population_size == 1:
        return _ga_scheme(self, frame)
    return None


def _ga_select(self: Any, frame: _Frame | None) -> Tournament:
    kind = None if frame is None else frame.kind
    return Tournament(size=_GA_SELECT.get(kind or "", _GA_TOURNAMENT))


def _ga_select_written(self: Any, frame: _Frame | None) -> Tournament | None:
    # Written alone, without the genome that decides it: read back, it takes the genome's.
    return None if frame is None else _ga_select(self, frame)


def _ga_duplicates(self: Any, frame: _Frame | None) -> bool | None:
    return True if _ga_plus(frame) else None


def _ga_shuffled(self: Any, frame: _Frame | None) -> bool | None:
    # Only where the selection taken is a Tournament: the module refuses it with another.
    if frame is None or frame.kind not in _GA_SHUFFLED:
        return None
    return True if self.select is None or isinstance(self.select, Tournament) else None


# Ga's crossover on bits: two cut points keep the neighbouring bits that a trap's or a
# knapsack's blocks are made of, which the uniform crossover scatters (bench/defaults_suite.py's
# choosing half: a 5-bit trap at 0.092 from the optimum against 0.18). The several-objective
# algorithms keep the table's.
_GA_CROSSOVERS = {**_CROSSOVERS, "binary": lambda: PointCrossover(points=2)}


# The crossover and mutation rates by genome kind where the package's differ from the
# module's (chosen on the choosing half of bench/defaults_suite.py): on a permutation the
# module's, every child inverted, keeps breaking the tours the crossover makes.
_GA_RATES = {"permutation": (0.7, 0.2), "real": (None, 0.9)}  # None: the module's
_GA_MODULE_RATES = (0.9, 1.0)
_GA_RATE_NAMES = {"permutation": "a Permutation genome", "real": "a Real genome"}


def _ga_rate(which: int) -> Default:
    def written(self: Any, frame: _Frame | None) -> float | None:
        if frame is None or frame.kind not in _GA_RATES:
            return None
        return _GA_RATES[frame.kind][which]

    def taken(self: Any, frame: _Frame | None) -> float:
        value = written(self, frame)
        return _GA_MODULE_RATES[which] if value is None else value
    text = "; ".join(f"{rates[which]} for {_GA_RATE_NAMES[kind]}"
                     for kind, rates in _GA_RATES.items() if rates[which] is not None)
    return _rule(f"{text}, else {_GA_MODULE_RATES[which]}", written, taken)


# gplearn's SymbolicRegressor keywords, given to the GA that evolves the trees.
_GPLEARN_MUTATIONS = ("gplearn's mutation probabilities are the weights of a mix, "
                      "mutate=bv.Mutations(mutations=[(p_subtree_mutation, "
                      "bv.SubtreeMutation(max_depth=...)), (p_hoist_mutation, "
                      "bv.HoistMutation()), (p_point_mutation, "
                      "bv.PointMutation(rate=p_point_replace))]), applied to each child at "
                      "mutation_rate=, where gplearn makes each child by one of a crossover, a "
                      "mutation or a copy")
_GPLEARN_PEERS = {
    "tournament_size": "gplearn's tournament_size is the selection's, "
                       "select=bv.Tournament(size=...)",
    "p_crossover": "gplearn's p_crossover is near crossover_rate=, the chance that a pair of "
                   "parents crosses; each child is then mutated at mutation_rate=, where "
                   "gplearn makes each child by one of a crossover, a mutation or a copy",
    **dict.fromkeys(("p_subtree_mutation", "p_hoist_mutation", "p_point_mutation"),
                    _GPLEARN_MUTATIONS),
    "p_point_replace": "gplearn's p_point_replace is the point mutation's rate=, "
                       "mutate=bv.PointMutation(rate=...)",
    "parsimony_coefficient": "there is no penalty of size in the score: gp.WithSize(fitness) "
                             "with bv.Nsga2 makes the size a second objective",
    **dict.fromkeys(("function_set", "feature_names"),
                    "the functions and the variables' names are the primitive set's, "
                    "genome=gp.Gp(gp.regression_primitives(functions, variables), ...)"),
    **dict.fromkeys(("init_depth", "init_method"),
                    "the first trees are the genome's, gp.Gp(..., "
                    "init=gp.RampedHalfAndHalf((low, high))), or gp.Full or gp.Grow"),
    "const_range": "the constants are the primitive set's, gp.regression_primitives(functions, "
                   "variables, gp.Constants.uniform(low, high))",
    "metric": "the error is the fitness's, gp.Regression(primitives, dataset, metric=\"mae\")",
    "stopping_criteria": "a run ends at an error under bv.Stop(target=...)",
}


class Ga(Algorithm):
    """The genetic algorithm: select parents, cross each pair over, mutate each child."""

    _type = "ga"
    _given_most = _POPULATION_MOST
    _doc = {
        "population_size": "The number of genomes, {range}.",
        "seed": _SEED_DOC,
        "select": "How parents are chosen.",
        "crossover": _by_genome_doc(_GA_CROSSOVERS),
        "mutate": _MUTATION_DOC,
        "crossover_rate": "The chance that a pair of parents crosses over (per pair, 0 to "
                          "1): DEAP's cxpb, pymoo's prob of its crossover.",
        "mutation_rate": "The chance that a child is mutated at all (per child, 0 to 1): "
                         "DEAP's mutpb, pymoo's prob of its mutation; the mutation's own "
                         "`rate` is per gene (DEAP's indpb, pymoo's prob_var).",
        "scheme": "How children replace the population.",
        "parallel_breeding": _PARALLEL_BREEDING_DOC,
        "initial_genomes": _INITIAL_GENOMES_DOC.format(most="`population_size`"),
        "eliminate_duplicates": "Whether a child equal to a member or to an earlier child of "
                                "its generation is bred again (from two parents the selection "
                                "picks, at most 10 times).",
        "shuffled_tournaments": "Whether a Tournament's contestants are dealt in turn from "
                                "shuffles of the population, so that each member enters as "
                                "many tournaments as their size per population's worth of "
                                "parents (as pymoo's tournaments draw), rather than drawn "
                                "with replacement. Refused with another selection; one "
                                "a control sets while running draws as it does.",
    }
    _added = frozenset({"eliminate_duplicates", "shuffled_tournaments"})
    _peer_names = {**_run_peers(), **_rows_peers("Ga"),
                   "num_parents_mating": "the parents are drawn by the selection, select=, as "
                                         "bv.Tournament(size=...), a pair per child",
                   "keep_elitism": "the elites kept are scheme=bv.Generational(elitism=k)",
                   "elit_ratio": "the elites kept are scheme=bv.Generational(elitism=k), a "
                                 "count of genomes, not a share",
                   "crossover_probability": "the chance that a pair of parents crosses over "
                                            "is crossover_rate=",
                   "mutation_probability": "a per-gene rate is the mutation's rate=, as "
                                           "mutate=bv.GaussianMutation(rate=..., sigma=...)",
                   "prob_mut": "a per-gene rate is the mutation's rate=, as "
                               "mutate=bv.GaussianMutation(rate=..., sigma=...)",
                   "mutation_percent_genes": "a per-gene rate is the mutation's rate=, a "
                                             "share (10 % is 0.1), as "
                                             "mutate=bv.GaussianMutation(rate=..., sigma=...)",
                   "sampling": "pymoo's sampling, an array of genomes (one per row), is "
                               "initial_genomes=",
                   "pop_size": "pymoo's pop_size is population_size=",
                   "n_offsprings": "pymoo's n_offsprings, the children a generation, is "
                                   "scheme=bv.MuPlusLambda(offspring=...)",
                   "cxpb": "DEAP's cxpb is crossover_rate=",
                   "mutpb": "DEAP's mutpb is mutation_rate= (DEAP's indpb, per gene, is the "
                            "mutation's rate=)",
                   **dict.fromkeys(("indpb", "prob_var"), "the chance per gene (DEAP's indpb, "
                                   "pymoo's prob_var) is the mutation's rate=, as mutate="
                                   "bv.PolynomialMutation(eta=20, rate=...)"),
                   "mutation": "pymoo's mutation is mutate=, as "
                               "mutate=bv.PolynomialMutation(eta=20) for its PM(eta=20)",
                   "selection": "pymoo's selection is select=, as "
                                "select=bv.Tournament(size=2)",
                   "tournsize": "DEAP's tournsize is the selection's, "
                                "select=bv.Tournament(size=...)",
                   "elitism": "the elites kept are scheme=bv.Generational(elitism=k), a "
                              "count of genomes",
                   # DEAP's eaMuPlusLambda(population, toolbox, mu, lambda_, ...).
                   "mu": "DEAP's mu, the genomes kept, is population_size=, and its "
                         "eaMuPlusLambda's lambda_ scheme=bv.MuPlusLambda(offspring=lambda_)",
                   "lambda_": "DEAP's lambda_, the children a generation, is "
                              "scheme=bv.MuPlusLambda(offspring=lambda_) (eaMuCommaLambda's "
                              "bv.MuCommaLambda), beside population_size=mu",
                   "toolbox": "DEAP's toolbox is Ga's settings, each by name: select=, "
                              "crossover=, mutate=, with crossover_rate= and mutation_rate=",
                   **_GPLEARN_PEERS}
    _defaults = {"population_size": _fixed(100),
                 "select": _rule(f"Tournament(size=2) on a Binary or Real genome, else "
                                 f"Tournament(size={_GA_TOURNAMENT})", _ga_select_written,
                                 _ga_select),
                 "crossover": _by_genome(_GA_CROSSOVERS), "mutate": _by_genome(_MUTATIONS),
                 "scheme": _rule(f"MuPlusLambda(offspring=population_size) on "
                                 f"{_GA_PLUS_NAMES}; else {Generational(elitism=_ELITES)!r}, "
                                 f"or elitism=0 for a population of 1",
                                 _ga_scheme_written, _ga_scheme),
                 "crossover_rate": _ga_rate(0), "mutation_rate": _ga_rate(1),
                 "eliminate_duplicates": _rule(f"True on {_GA_PLUS_NAMES}, else False",
                                               _ga_duplicates,
                                               lambda s, f: bool(_ga_duplicates(s, f))),
                 "shuffled_tournaments": _rule("True on a Real genome with a Tournament "
                                               "selection, else False", _ga_shuffled,
                                               lambda s, f: bool(_ga_shuffled(s, f)))}
    _population = (1, False)
    population_size: int | None = None
    """The number of genomes, 1 to 2^24. Default: 100."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    select: Selection | None = None
    """How parents are chosen. Default: Tournament(size=2) on a Binary or Real genome, else
    Tournament(size=3)."""
    crossover: Crossover | None = None
    """Default, by genome: SimulatedBinaryCrossover(eta=15) for Real; UniformCrossover() for
    Integer and AdaptiveReal; PointCrossover(points=2) for Binary; OrderCrossover() for
    Permutation; SubtreeCrossover() for trees."""
    mutate: Mutation | None = None
    """Default, by genome: PolynomialMutation(eta=20) at a rate of 1/n per gene for Real;
    UniformMutation() at a rate of 1/n per gene for Integer; BitFlip() at a rate of 1/n per
    gene for Binary; SelfAdaptiveMutation() for AdaptiveReal; InversionMutation() for
    Permutation; SubtreeMutation() for trees."""
    crossover_rate: float | None = None
    """The chance that a pair of parents crosses over (per pair, 0 to 1): DEAP's cxpb, pymoo's
    prob of its crossover. Default: 0.7 for a Permutation genome, else 0.9."""
    mutation_rate: float | None = None
    """The chance that a child is mutated at all (per child, 0 to 1): DEAP's mutpb, pymoo's prob
    of its mutation; the mutation's own `rate` is per gene (DEAP's indpb, pymoo's prob_var).
    Default: 0.2 for a Permutation genome; 0.9 for a Real genome, else 1.0."""
    scheme: Scheme | None = None
    """How children replace the population. Default: MuPlusLambda(offspring=population_size) on
    Real, Binary and Integer genomes; else Generational(elitism=1), or elitism=0 for a
    population of 1."""
    parallel_breeding: bool | None = _library(False)
    """Whether children are made on the thread pool, each from a random stream of its own: a run
    is repeatable either way, at any thread count, but True and False give different runs.
    Default: False."""
    initial_genomes: Genomes | None = None
    """Genomes that open the first population, one per row (the genome's kind: numbers within its
    bounds, a permutation, 0 and 1, or trees of a bv.gp.Gp), at most `population_size`; the
    rest are drawn at random as without them. Default: none."""
    eliminate_duplicates: bool | None = None
    """Whether a child equal to a member or to an earlier child of its generation is bred again
    (from two parents the selection picks, at most 10 times). Default: True on Real, Binary
    and Integer genomes, else False."""
    shuffled_tournaments: bool | None = None
    """Whether a Tournament's contestants are dealt in turn from shuffles of the population, so
    that each member enters as many tournaments as their size per population's worth of
    parents (as pymoo's tournaments draw), rather than drawn with replacement. Refused with
    another selection; one a control sets while running draws as it does. Default: True on a
    Real genome with a Tournament selection, else False."""


class Islands(Algorithm):
    """An island model: one algorithm per island (all Ga, or all De), exchanging
    migrants."""

    _type = "islands"
    _peer_names = {"initial_genomes": "each island takes its own, as "
                                      "islands=[bv.Ga(initial_genomes=...), bv.Ga(...)]",
                   # DEAP's tools.migRing(populations, k, selection).
                   "k": "DEAP's migRing k is migrants=k: each island's k best go to the "
                        "next, replacing its k worst"}
    _doc = {
        "islands": "One algorithm per island, at least 2: all Ga, or all De on a Real "
                   "genome.",
        "topology": "Who sends migrants to whom: \"ring\", \"fully_connected\", \"random\" "
                    "or \"isolated\".",
        "interval": "Generations between migrations, at least 1 (any, 0 too, with the "
                    "isolated topology, which never migrates).",
        "migrants": "Genomes sent per migration, at least 1; an island takes at most its "
                    "population's worth, replacing its worst (any count, 0 too, with the "
                    "isolated topology).",
        "seed": "The seed of the migration's random numbers (each island has its own). "
                "Default: drawn from the operating system.",
    }
    islands: Sequence[Algorithm]
    """One algorithm per island, at least 2: all Ga, or all De on a Real genome."""
    topology: Literal["ring", "fully_connected", "random", "isolated"] | None = _library("ring")
    """Who sends migrants to whom: "ring", "fully_connected", "random" or "isolated". Default:
    "ring"."""
    interval: int | None = _library(10)
    """Generations between migrations, at least 1 (any, 0 too, with the isolated topology, which
    never migrates). Default: 10."""
    migrants: int | None = _library(2)
    """Genomes sent per migration, at least 1; an island takes at most its population's worth,
    replacing its worst (any count, 0 too, with the isolated topology). Default: 2."""
    seed: int | None = None
    """The seed of the migration's random numbers (each island has its own). Default: drawn from
    the operating system."""

    def to_dict(self) -> dict[str, Any]:
        islands = _ISLANDS.set(self.islands if isinstance(self.islands, Sequence) else ())
        try:
            return self._islands_dict()
        finally:
            _ISLANDS.reset(islands)

    def _islands_dict(self) -> dict[str, Any]:
        # Each island spends its share of the run's evaluations, so the defaults its
        # algorithm takes by the budget (De's) follow that share.
        frame = _FRAME.get()
        if frame is None or frame.evaluations is None or not self.islands:
            return super().to_dict()
        share = dataclasses.replace(frame, evaluations=frame.evaluations // len(self.islands),
                                    islands=len(self.islands), whole=frame.evaluations)
        token = _FRAME.set(share)
        try:
            out = super().to_dict()
            # A resumed run has its populations: a budget it has spent ends it at once.
            refuse_islands_below_first(self.islands, share, _saved_for(self) is not None)
            return out
        finally:
            _FRAME.reset(token)


class LocalSearch(Algorithm):
    """Local search: hill climbing, annealing or tabu search, with `neighbor` moves."""

    _type = "local_search"
    _doc = {
        "seed": _SEED_DOC,
        "neighbor": "The move that makes a neighbour from the current genome. "
                    + _NEIGHBOR_DOC,
        "neighbors": "Neighbours evaluated per generation, 1 to 2^24.",
        "acceptance": "Improving, NotWorse, Annealing or Tabu.",
        "restart": "(patience, kicks): after `patience` generations without improvement, "
                   "restart from the best genome moved `kicks` times. Default: no restarts.",
        "initial_genome": "The genome to start from, of the genome's kind. Default: a random "
                          "genome.",
    }
    _defaults = {"neighbor": _by_genome(_NEIGHBORS)}
    _added = frozenset({"initial_genome"})
    _peer_names = {**_unsized_peers("LocalSearch moves one genome and keeps no population: "
                                    "it tries neighbors= neighbours a generation"),
                   **_one_start_peers("LocalSearch"),
                   **dict.fromkeys(("mutate", "mutation"),
                                   "the move is neighbor=, a mutation, as "
                                   "neighbor=bv.SwapMutation(count=1)")}
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    neighbor: Mutation | None = None
    """The move that makes a neighbour from the current genome. Default, by genome:
    PolynomialMutation(eta=20) at a rate of 1/n per gene for Real; UniformMutation(count=1)
    for Integer; BitFlip(count=1) for Binary; SelfAdaptiveMutation() for AdaptiveReal;
    InversionMutation() for Permutation."""
    neighbors: int | None = _library(1)
    """Neighbours evaluated per generation, 1 to 2^24. Default: 1."""
    acceptance: Acceptance | None = _library(NotWorse())
    """Improving, NotWorse, Annealing or Tabu. Default: NotWorse()."""
    restart: tuple[int, int] | None = None  # patience, kicks
    """(patience, kicks): after `patience` generations without improvement, restart from the best
    genome moved `kicks` times. Default: no restarts."""
    initial_genome: Genomes | None = None
    """The genome to start from, of the genome's kind. Default: a random genome."""
