"""The natural evolution strategy OpenEs and its optimizers."""

from __future__ import annotations


from typing import Any

from .base import (_PARALLEL_BREEDING_DOC, _SEED_DOC, Algorithm, Settings, Vector, _fixed,
                   _library, _saved_for)


class Optimizer(Settings):
    """The base of OpenEs's optimizers."""


class AdamOptimizer(Optimizer):
    """OpenEs's Adam optimizer."""

    _type = "adam"
    _doc = {"learning_rate": "The step size of the mean, as a share of each gene's range as "
                             "sigma is, positive.",
            "beta1": "The decay of the gradient's mean, 0 to below 1.",
            "beta2": "The decay of the gradient's second moment, 0 to below 1."}
    learning_rate: float
    """The step size of the mean, as a share of each gene's range as sigma is, positive."""
    beta1: float
    """The decay of the gradient's mean, 0 to below 1."""
    beta2: float
    """The decay of the gradient's second moment, 0 to below 1."""


class SgdOptimizer(Optimizer):
    """OpenEs's stochastic gradient step with momentum."""

    _type = "sgd"
    _doc = {"learning_rate": "The step size of the mean, as a share of each gene's range as "
                             "sigma is, positive.",
            "momentum": "The share of the last step kept, 0 to below 1."}
    learning_rate: float
    """The step size of the mean, as a share of each gene's range as sigma is, positive."""
    momentum: float
    """The share of the last step kept, 0 to below 1."""


class OpenEs(Algorithm):
    """A natural evolution strategy of mirrored samples, moved by an optimizer, on real
    genomes."""

    _type = "open_es"
    _doc = {
        "population_size": "The samples per generation, {range}.",
        "sigma": "The deviation of the samples, as a share of each gene's range, positive.",
        "optimizer": "AdamOptimizer or SgdOptimizer.",
        "weight_decay": "A pull of the mean towards 0 added to the gradient (an L2 penalty), "
                        "0 or more: under SgdOptimizer of momentum 0 the mean shrinks by "
                        "learning_rate times weight_decay a step; AdamOptimizer scales it with "
                        "the gradient.",
        "evaluate_mean": "Whether the mean is evaluated too each generation (one evaluation "
                         "more), so the best is never worse than the start. Default: on when "
                         "`initial_mean` is given, else off.",
        "initial_mean": "The starting mean, one value per gene, scored with `evaluate_mean` "
                        "(on by default when given). Default: a random genome.",
        "parallel_breeding": _PARALLEL_BREEDING_DOC,
        "seed": _SEED_DOC,
    }
    _defaults = {"population_size": _fixed(50)}
    _population = (2, True)
    _peer_names = {
        "popsize": "the samples per generation are population_size=, an even number",
        "learning_rate": "the learning rate goes with the optimizer, "
                         "optimizer=bv.AdamOptimizer(learning_rate=..., beta1=0.9, beta2=0.999)",
        "x0": "the starting mean is initial_mean=",
        "initial_genomes": "OpenEs moves one mean, initial_mean= (a population given has no "
                           "place in it)",
        "bounds": "the bounds go with the genome, bv.Real(bounds=...)",
    }
    population_size: int | None = None
    """The samples per generation, an even number from 2 to 2^24. Default: 50."""
    sigma: float | None = _library(0.02)
    """The deviation of the samples, as a share of each gene's range, positive. Default: 0.02."""
    optimizer: Optimizer | None = _library(AdamOptimizer(learning_rate=0.01, beta1=0.9,
                                                        beta2=0.999))
    """AdamOptimizer or SgdOptimizer. Default: AdamOptimizer(learning_rate=0.01, beta1=0.9,
    beta2=0.999)."""
    weight_decay: float | None = _library(0.0)
    """A pull of the mean towards 0 added to the gradient (an L2 penalty), 0 or more: under
    SgdOptimizer of momentum 0 the mean shrinks by learning_rate times weight_decay a step;
    AdamOptimizer scales it with the gradient. Default: 0.0."""
    evaluate_mean: bool | None = None
    """Whether the mean is evaluated too each generation (one evaluation more), so the best is
    never worse than the start. Default: on when `initial_mean` is given, else off."""
    initial_mean: Vector | None = None
    """The starting mean, one value per gene, scored with `evaluate_mean` (on by default when
    given). Default: a random genome."""
    parallel_breeding: bool | None = _library(False)
    """Whether children are made on the thread pool, each from a random stream of its own: a run
    is repeatable either way, at any thread count, but True and False give different runs.
    Default: False."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""

    def to_dict(self) -> dict[str, Any]:
        out = super().to_dict()
        # A start given is scored; a resumed run keeps what its checkpoint took.
        if self.initial_mean is not None and self.evaluate_mean is None \
                and _saved_for(self) is None:
            out["evaluate_mean"] = True
        return out
