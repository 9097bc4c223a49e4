"""The multi-objective algorithms: Nsga2, Nsga3, Spea2, Moead with its decompositions,
and SmsEmoa."""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import Any

import numpy as np

from .base import _SEED_DOC, Algorithm, Matrix, Settings, _fixed, _Frame, _library
from .operators import Variation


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


_MOST_DIRECTIONS = 100


def _directions(self: Any, frame: _Frame | None) -> np.ndarray | None:
    """Das-Dennis directions: the most divisions that give at most _MOST_DIRECTIONS."""
    if frame is None or frame.objectives is None or frame.objectives < 2:
        return None
    m = frame.objectives
    divisions = 1
    while math.comb(divisions + 1 + m - 1, m - 1) <= _MOST_DIRECTIONS:
        divisions += 1
    from .._brenvald import das_dennis
    return das_dennis(m, divisions)


_DIRECTIONS_DOC = ("Default: das_dennis(m, h) for m objectives with the most divisions h that "
                   f"give at most {_MOST_DIRECTIONS} rows (100 for 2 objectives, 91 for 3, 84 "
                   "for 4, 70 for 5, 56 for 6), written by `run` (or `Run`).")


_VARIATION_DOC = ("The crossover, the mutation and their rates. Default: Variation(), whose "
                  "operators suit the genome (see Variation).")
_MO_POPULATION_DOC = "The number of genomes kept, {range}."


def _variation(self: Any, frame: _Frame | None) -> Variation:
    return Variation()


class Nsga2(Algorithm):
    """NSGA-II, for 2 to 6 objectives."""

    _type = "nsga2"
    _multi_objective = True
    _doc = {"population_size": _MO_POPULATION_DOC, "seed": _SEED_DOC,
            "variation": _VARIATION_DOC,
            "initial_genomes": "Trees of a bv.gp.Gp genome to start from. Default: random "
                               "trees."}
    _defaults = {"population_size": _fixed(100), "variation": _variation}
    population_size: int | None = None
    seed: int | None = None
    variation: Variation | None = None
    initial_genomes: Sequence[Any] | None = None


class Nsga3(Algorithm):
    """NSGA-III, for 2 to 6 objectives, around reference directions."""

    _type = "nsga3"
    _multi_objective = True
    _doc = {"reference_directions": "One row per direction, a value per objective (see "
                                    "das_dennis). " + _DIRECTIONS_DOC,
            "population_size": "The number of genomes kept, {range}. Default: one per "
                               "direction.",
            "seed": _SEED_DOC, "variation": _VARIATION_DOC}
    _defaults = {"reference_directions": _directions, "variation": _variation}
    reference_directions: Matrix | None = None
    population_size: int | None = None
    seed: int | None = None
    variation: Variation | None = None


class Spea2(Algorithm):
    """SPEA2, for 2 to 6 objectives."""

    _type = "spea2"
    _multi_objective = True
    _doc = {"population_size": _MO_POPULATION_DOC, "seed": _SEED_DOC,
            "variation": _VARIATION_DOC}
    _defaults = {"population_size": _fixed(100), "variation": _variation}
    population_size: int | None = None
    seed: int | None = None
    variation: Variation | None = None


_PBI_THETA = 5.0


def _decomposition(self: Any, frame: _Frame | None) -> Decomposition | None:
    """Tchebycheff for two objectives; from three up, PBI, as the peers choose."""
    if frame is None or frame.objectives is None or frame.objectives < 2:
        return None
    return Tchebycheff() if frame.objectives == 2 else Pbi(theta=_PBI_THETA)


class Moead(Algorithm):
    """MOEA/D, for 2 to 6 objectives: one subproblem, and one genome, per row of
    `weights`."""

    _type = "moead"
    _multi_objective = True
    _doc = {"weights": "One weight vector per subproblem, a value per objective (see "
                       "das_dennis). " + _DIRECTIONS_DOC,
            "neighbors": "Each subproblem's neighbourhood size.",
            "neighbor_mating": "The chance that parents come from the neighbourhood rather "
                               "than the whole population.",
            "max_replacements": "The most genomes one child replaces.",
            "decomposition": "Tchebycheff() or Pbi(theta=...). Default, by the number of "
                             "objectives, written by `run` (or `Run`): Tchebycheff() for 2, "
                             f"Pbi(theta={_PBI_THETA:g}) for 3 and more, where most Das-Dennis "
                             "weights hold a zero and Tchebycheff keeps few genomes inside the "
                             "front.",
            "seed": _SEED_DOC,
            "variation": _VARIATION_DOC + " DifferentialEvolutionCrossover works here only."}
    _defaults = {"weights": _directions, "variation": _variation,
                 "decomposition": _decomposition}
    weights: Matrix | None = None
    neighbors: int | None = _library(20)
    neighbor_mating: float | None = _library(0.9)
    max_replacements: int | None = _library(2)
    decomposition: Decomposition | None = None
    seed: int | None = None
    variation: Variation | None = None


class SmsEmoa(Algorithm):
    """SMS-EMOA, for 2 to 6 objectives: survival by hypervolume contribution."""

    _type = "sms_emoa"
    _multi_objective = True
    _doc = {"population_size": _MO_POPULATION_DOC,
            "offspring": "Children made per generation. Default: the population size.",
            "seed": _SEED_DOC, "variation": _VARIATION_DOC}
    _defaults = {"population_size": _fixed(100), "variation": _variation}
    population_size: int | None = None
    offspring: int | None = None
    seed: int | None = None
    variation: Variation | None = None
