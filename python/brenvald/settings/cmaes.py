"""The covariance matrix adaptation evolution strategy: Cmaes."""

from __future__ import annotations

import math
from typing import Any, Literal

import numpy as np

from .base import (_SEED_DOC, Algorithm, Vector, _Frame, _library, _library_rule, _rule,
                   _saved_for)

# With an evaluation budget, a run that converges with budget left restarts (chosen on
# the choosing half of bench/defaults_suite.py: Rosenbrock at 10 genes stalled at 3.99 on
# its worst seed of 10 without); with none, nothing ends a run for it, so it samples on.
_CMAES_RESTARTS = "bipop"


def _restarts_note(value: Any) -> str | None:
    """Where pycma's count of restarts goes: none is a run that ends where its descent
    converges, any other count restarts."""
    if not isinstance(value, (int, np.integer)) or isinstance(value, (bool, np.bool_)):
        return None
    if value == 0:
        return ("pycma's restarts=0, no restart, is restarts=\"stop\" here: the run ends "
                "where its descent converges")
    return ("pycma's restarts, a count of restarts, is restarts=\"ipop\" here, restarting "
            "while the stop allows")


# A step per gene, as pycma's CMA_stds or DEAP's sigma written per gene.
_one_step_note = ("initial_step is one share of every gene's range: each gene's first step in "
                  "its own units is initial_step × (high - low), so genes of different "
                  "ranges get steps that differ as their ranges do (pycma's sigma0 is one "
                  "number too)")


def _cmaes_restarts(self: Any, frame: _Frame | None) -> str | None:
    return None if frame is None or frame.evaluations is None else _CMAES_RESTARTS


class Cmaes(Algorithm):
    """The covariance matrix adaptation evolution strategy, on real genomes.

    Started from a point (`initial_mean`), the first generation scores that point too
    (`score_initial_mean`, on by the package's default there), so the result is never
    worse than the start. `initial_step` is a share of each gene's range: a start that is
    already good wants a small one (0.3, the default, samples about a third of the range
    around it and throws a good start away; 1e-3 to 1e-2 polishes it), and pycma's
    absolute `sigma0` is `initial_step = sigma0 / (hi - lo)` for genes of one range
    (pycma's `x0` is `initial_mean`).
    """

    _type = "cmaes"
    _doc = {
        "population_size": "The samples per generation (lambda), {range}.",
        "seed": _SEED_DOC,
        "restarts": "On convergence: \"never\" (sample on), \"ipop\" (restart with a larger "
                    "population, twice the last, as pycma's incpopsize=2), \"bipop\" "
                    "(alternate large and small) or \"stop\".",
        "initial_step": "The first step (sigma), as a share of each gene's range, greater "
                        "than 0 and at most 1: pycma's sigma0 in the genes' units is "
                        "sigma0 / (high - low), its advice of a quarter of the range 0.25.",
        "covariance": "\"full\" or \"diagonal\".",
        "min_step": "The smallest step, 0 to `initial_step`.",
        "initial_mean": "The starting mean, one value per gene within the bounds; "
                        "`initial_step` is the step around it. Default: a random genome.",
        "score_initial_mean": "Whether the first generation evaluates `initial_mean` too "
                              "(one evaluation more), so the best is never worse than the "
                              "start. Default: on when `initial_mean` is given.",
    }
    _added = frozenset({"initial_mean", "score_initial_mean"})
    _peer_names = {
        "x0": "pycma's x0 is initial_mean=",
        "centroid": "DEAP's cma.Strategy centroid is initial_mean= (its sigma is "
                    "initial_step = sigma / (high - low), its lambda_ population_size=)",
        "CMA_stds": "each gene's first step in its own units is initial_step × (high - low), "
                    "so the steps of genes of different ranges differ as their ranges do; "
                    "pycma's CMA_stds, one step per gene, has no other counterpart",
        "sigma0": "pycma's sigma0, in the genes' units, is initial_step = sigma0 / (high - low), "
                  "a share of each gene's range",
        "popsize": "pycma's popsize is population_size=",
        "lambda_": "the samples per generation (lambda) are population_size=",
        "sigma": "the first step is initial_step=, a share of each gene's range: pycma's "
                 "sigma0, in the genes' units, is initial_step = sigma0 / (high - low)",
        **dict.fromkeys(("mu", "CMA_mu"), "the parents (mu) are half the samples, "
                        "population_size // 2, as pycma's default; no other count is taken"),
        "incpopsize": "each IPOP restart doubles the population, as pycma's incpopsize=2; no "
                      "other factor is taken: restarts=\"ipop\" (or \"bipop\")",
        **dict.fromkeys(("options", "inopts"), "pycma's options are this class's settings, "
                        "each by its own name (popsize is population_size=, sigma0 is "
                        "initial_step=sigma0 / (high - low), CMA_diagonal=True is "
                        "covariance=\"diagonal\"), and its stopping options the stop's, "
                        "bv.Stop(...)"),
        "bounds": "the bounds go with the genome, bv.Real(bounds=...)",
        "maxfevals": "the budget goes with the stop, bv.Stop(evaluations=...)",
        "maxiter": "the generations go with the stop, bv.Stop(generations=...)",
        "ftarget": "the target goes with the stop, bv.Stop(target=...)",
        "tolfun": "the convergence tests are the method's own (values within 1e-12 of one "
                  "another, among others): restarts=\"stop\" ends the run when one holds, "
                  "and bv.Stop(target=..., stagnation=...) ends it on the best",
        "tolx": "the convergence tests are the method's own (steps below 1e-12 of the "
                "first, among others): restarts=\"stop\" ends the run when one holds, "
                "and bv.Stop(target=..., stagnation=...) ends it on the best",
        "CMA_diagonal": "pycma's CMA_diagonal=True is covariance=\"diagonal\"",
        "bipop": "pycma's bipop=True is restarts=\"bipop\"",
        "integer_variables": "pycma's integer_variables, the indices of the whole genes, is "
                             "a bv.Space genome, a bv.IntRange(low, high) at each of them and "
                             "a bv.Uniform(low, high) at the others: Cmaes searches its genes "
                             "as reals and the fitness gets each IntRange's rounded, an int",
        "initial_genomes": "Cmaes starts from one point, initial_mean= (a population given "
                           "has no place in its mean and covariance)",
    }
    _peer_values = {"restarts": _restarts_note,
                    "initial_step": lambda v: _one_step_note
                    if isinstance(v, (list, tuple)) or getattr(v, "ndim", 0) > 0 else None}
    _defaults = {"restarts": _rule(f'"{_CMAES_RESTARTS}" with an evaluation budget; with none '
                                   f'"never"', _cmaes_restarts,
                                   lambda s, f: _cmaes_restarts(s, f) or "never")}
    population_size: int | None = _library_rule(
        "4 + floor(3 ln n) for n genes whose range holds more than one value",
        lambda s, f: None if f is None or not f.genes else 4 + math.floor(3 * math.log(f.genes)))
    """The samples per generation (lambda), 2 to 2^24. Default: 4 + floor(3 ln n) for n genes
    whose range holds more than one value."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    restarts: Literal["never", "ipop", "bipop", "stop"] | None = None
    """On convergence: "never" (sample on), "ipop" (restart with a larger population, twice the
    last, as pycma's incpopsize=2), "bipop" (alternate large and small) or "stop". Default:
    "bipop" with an evaluation budget; with none "never"."""
    initial_step: float | None = _library(0.3)
    """The first step (sigma), as a share of each gene's range, greater than 0 and at most 1:
    pycma's sigma0 in the genes' units is sigma0 / (high - low), its advice of a quarter of
    the range 0.25. Default: 0.3."""
    covariance: Literal["full", "diagonal"] | None = _library("full")
    """"full" or "diagonal". Default: "full"."""
    min_step: float | None = _library(0.0)
    """The smallest step, 0 to `initial_step`. Default: 0.0."""
    initial_mean: Vector | None = None
    """The starting mean, one value per gene within the bounds; `initial_step` is the step around
    it. Default: a random genome."""
    score_initial_mean: bool | None = None
    """Whether the first generation evaluates `initial_mean` too (one evaluation more), so the
    best is never worse than the start. Default: on when `initial_mean` is given."""

    def to_dict(self) -> dict[str, Any]:
        out = super().to_dict()
        # A start given is scored; a resumed run keeps what its checkpoint took.
        if self.initial_mean is not None and self.score_initial_mean is None \
                and _saved_for(self) is None:
            out["score_initial_mean"] = True
        return out


# The module's own, which only a control changes; a test holds them to the module's.
