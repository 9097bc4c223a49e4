"""The evolution strategies and swarms: Es, Cmaes, Pso and OpenEs with its optimizers."""

from __future__ import annotations

import math
from typing import Any, Literal

from .base import (
    _PARALLEL_BREEDING_DOC, _SEED_DOC, Algorithm, Matrix, Settings, Vector, _fixed, _Frame, _library,
    _library_rule, _rule, _taken,
)


class Optimizer(Settings):
    """The base of OpenEs's optimizers."""


class AdamOptimizer(Optimizer):
    """OpenEs's Adam optimizer."""

    _type = "adam"
    _doc = {"learning_rate": "The step size of the mean, positive.",
            "beta1": "The decay of the gradient's mean.",
            "beta2": "The decay of the gradient's second moment."}
    learning_rate: float
    beta1: float
    beta2: float


class SgdOptimizer(Optimizer):
    """OpenEs's stochastic gradient step with momentum."""

    _type = "sgd"
    _doc = {"learning_rate": "The step size of the mean, positive.",
            "momentum": "The share of the last step kept."}
    learning_rate: float
    momentum: float


_ES_PARENTS, _ES_OFFSPRING = 15, 100
_ES_CHILDREN_PER_PARENT = 7


def _es_parents(self: Any, frame: _Frame | None) -> int:
    return _ES_PARENTS if self.offspring is None else max(1, self.offspring //
                                                          _ES_CHILDREN_PER_PARENT)


def _es_offspring(self: Any, frame: _Frame | None) -> int:
    return _ES_OFFSPRING if self.parents is None else _ES_CHILDREN_PER_PARENT * self.parents


class Es(Algorithm):
    """The (mu/rho, lambda) and (mu/rho + lambda) evolution strategies, on real genomes."""

    _type = "es"
    _doc = {
        "parents": "The parents kept (mu).",
        "offspring": "The children made per generation (lambda).",
        "recombination": "\"intermediate\" (the mean of rho parents) or \"dominant\" (each "
                         "gene from one of them).",
        "rho": "The parents of each child.",
        "selection": "\"comma\" (the next parents from the children) or \"plus\" (from "
                     "parents and children).",
        "step_sizes": "\"one\" step per genome or \"per_gene\".",
        "initial_step": "The first step, as a share of each gene's range.",
        "parallel_breeding": _PARALLEL_BREEDING_DOC,
        "seed": _SEED_DOC,
        "initial_genomes": "Genomes that open the first parents, one row of genes each, within "
                           "the bounds, at most `parents`; the rest are drawn at random. "
                           "Default: none.",
    }
    _defaults = {
        "parents": _rule(f"{_ES_PARENTS}, or offspring // {_ES_CHILDREN_PER_PARENT} when "
                         "`offspring` is given", _es_parents),
        "offspring": _rule(f"{_ES_OFFSPRING}, or {_ES_CHILDREN_PER_PARENT} × parents when "
                           "`parents` is given", _es_offspring),
    }
    _added = frozenset({"initial_genomes"})
    parents: int | None = None
    offspring: int | None = None
    recombination: Literal["intermediate", "dominant"] | None = _library("intermediate")
    rho: int | None = _library_rule("all `parents`", lambda s, f: _taken(s, "parents", f))
    selection: Literal["comma", "plus"] | None = _library("comma")
    step_sizes: Literal["one", "per_gene"] | None = _library("per_gene")
    initial_step: float | None = _library(0.3)
    parallel_breeding: bool | None = _library(False)
    seed: int | None = None
    initial_genomes: Matrix | None = None


class Cmaes(Algorithm):
    """The covariance matrix adaptation evolution strategy, on real genomes."""

    _type = "cmaes"
    _doc = {
        "population_size": "The samples per generation (lambda), {range}.",
        "seed": _SEED_DOC,
        "restarts": "On convergence: \"never\" (sample on), \"ipop\" (restart with a larger "
                    "population), \"bipop\" (alternate large and small) or \"stop\".",
        "initial_step": "The first step (sigma), as a share of each gene's range.",
        "covariance": "\"full\" or \"diagonal\".",
        "min_step": "The smallest step.",
        "initial_mean": "The starting mean, one value per gene within the bounds; "
                        "`initial_step` is the step around it. Default: a random genome.",
    }
    _added = frozenset({"initial_mean"})
    population_size: int | None = _library_rule(
        "4 + floor(3 ln n) for n genes whose range holds more than one value",
        lambda s, f: None if f is None or not f.genes else 4 + math.floor(3 * math.log(f.genes)))
    seed: int | None = None
    restarts: Literal["never", "ipop", "bipop", "stop"] | None = _library("never")
    initial_step: float | None = _library(0.3)
    covariance: Literal["full", "diagonal"] | None = _library("full")
    min_step: float | None = _library(0.0)
    initial_mean: Vector | None = None


# The module's own, which only a control changes; a test holds them to the module's.
_PSO_INERTIA = 0.7298
_PSO_ACCELERATION = (1.49618, 1.49618)


class Pso(Algorithm):
    __doc__ = (f"Particle swarm optimisation, on real genomes (inertia {_PSO_INERTIA}, "
               f"acceleration {_PSO_ACCELERATION[0]} and {_PSO_ACCELERATION[1]}, which a "
               "control can change).")

    _type = "pso"
    _doc = {
        "population_size": "The number of particles, {range}.",
        "seed": _SEED_DOC,
        "ring": "Each particle follows the best of the `ring` particles on each side. "
                "Default: the whole swarm.",
        "initial_genomes": "Positions that open the first swarm, one row of genes each, within "
                           "the bounds, at most `population_size`; the rest are drawn at "
                           "random. Default: none.",
    }
    _defaults = {"population_size": _fixed(40)}
    _added = frozenset({"initial_genomes"})
    population_size: int | None = None
    seed: int | None = None
    ring: int | None = None
    initial_genomes: Matrix | None = None


class OpenEs(Algorithm):
    """A natural evolution strategy of mirrored samples, moved by an optimizer, on real
    genomes."""

    _type = "open_es"
    _doc = {
        "population_size": "The samples per generation, {range}.",
        "sigma": "The deviation of the samples, as a share of each gene's range.",
        "optimizer": "AdamOptimizer or SgdOptimizer.",
        "weight_decay": "The decay of the mean towards 0 per step.",
        "evaluate_mean": "Whether the mean is evaluated too each generation.",
        "initial_mean": "The starting mean, one value per gene. Default: a random genome.",
        "parallel_breeding": _PARALLEL_BREEDING_DOC,
        "seed": _SEED_DOC,
    }
    _defaults = {"population_size": _fixed(50)}
    _population = (2, True)
    population_size: int | None = None
    sigma: float | None = _library(0.02)
    optimizer: Optimizer | None = _library(AdamOptimizer(learning_rate=0.01, beta1=0.9,
                                                        beta2=0.999))
    weight_decay: float | None = _library(0.0)
    evaluate_mean: bool | None = _library(False)
    initial_mean: Vector | None = None
    parallel_breeding: bool | None = _library(False)
    seed: int | None = None
