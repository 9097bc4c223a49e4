"""NeuroEvolution of Augmenting Topologies (Neat)."""

from __future__ import annotations

from typing import Literal

from .base import _SEED_DOC, Algorithm


class Neat(Algorithm):
    """NeuroEvolution of Augmenting Topologies, on a NetworkGenome.

    The fitness receives each network as a `brenvald.neat.Network` (a tuple of
    them with `batch=True`). Infinite scores are valid: under "normalized"
    sharing only the members at an infinite best end share (value 1) while
    every finite score gets 0; "raw" sharing refuses them like negative ones.
    """

    _type = "neat"
    _doc = {
        "population_size": "The number of networks, 1 to 2^24. Default: 150.",
        "compatibility": "(c1, c2, c3, threshold): the distance of two networks is c1·E/N + "
                         "c2·D/N + c3·W (E excess and D disjoint genes, W the mean weight "
                         "difference, N the larger gene count); a network joins the first "
                         "species within the threshold. Default: (1.0, 1.0, 0.4, 3.0).",
        "weight_mutation": "(per child, per connection): the chance that a child's weights "
                           "mutate, then that a weight is replaced rather than perturbed. "
                           "Default: (0.8, 0.1).",
        "weight_deviations": "(perturbation, new weight): standard deviations. Default: "
                             "(1.0, 1.0).",
        "structural_mutation": "(add node, add connection): chances per child. Default: "
                               "(0.03, 0.05).",
        "reproduction": "(no crossover, other species, disable): the chance that a child is "
                        "a mutated copy, that its second parent is of another species, that "
                        "a gene disabled in a parent stays disabled. Default: "
                        "(0.25, 0.001, 0.75).",
        "selection": "(elite size, survival): species larger than the first keep their best "
                     "unchanged; the second is the share of a species that breeds. Default: "
                     "(5, 0.2).",
        "stagnation": "Generations without improvement before a species is stagnant. "
                      "Default: 15.",
        "activation": "The nodes' activation. Default: \"steep_sigmoid\".",
        "feed_forward": "Whether networks stay free of cycles. Default: True.",
        "initial": "The first networks' connections. Default: \"fully_connected\".",
        "sharing": "Fitness sharing: \"normalized\" or \"raw\" (maximization only). Default: "
                   "\"normalized\".",
        "seed": _SEED_DOC,
    }
    _population = (1, False)
    population_size: int | None = None
    compatibility: tuple[float, float, float, float] | None = None  # c1, c2, c3, threshold
    weight_mutation: tuple[float, float] | None = None  # mutate, replace
    weight_deviations: tuple[float, float] | None = None  # perturbation, new weight
    structural_mutation: tuple[float, float] | None = None  # add node, add connection
    reproduction: tuple[float, float, float] | None = None  # no crossover, other species, disable
    selection: tuple[int, float] | None = None
    stagnation: int | None = None
    activation: Literal["identity", "tanh", "sigmoid", "relu", "steep_sigmoid"] | None = None
    feed_forward: bool | None = None
    initial: Literal["fully_connected", "unconnected"] | None = None
    sharing: Literal["normalized", "raw"] | None = None
    seed: int | None = None
