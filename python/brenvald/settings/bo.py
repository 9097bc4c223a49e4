"""Bayesian optimisation: Bo with its acquisition functions, noise models and kernels."""

from __future__ import annotations

from collections.abc import Sequence
from typing import ClassVar, Literal

from .base import (_SEED_DOC, Algorithm, Matrix, Settings, _library, _library_rule, _rule,
                   _unsized_peers)


class Acquisition(Settings):
    """The base of Bo's acquisition functions."""


class ExpectedImprovement(Acquisition):
    """Expected improvement."""

    _type = "expected_improvement"


class LogExpectedImprovement(Acquisition):
    """The logarithm of expected improvement, stable far from the best."""

    _type = "log_expected_improvement"


class ProbabilityOfImprovement(Acquisition):
    """The probability of improving by more than `xi`."""

    _type = "probability_of_improvement"
    _doc = {"xi": "The improvement asked for, in fitness units, 0 or more."}
    xi: float
    """The improvement asked for, in fitness units, 0 or more."""


class UpperConfidenceBound(Acquisition):
    """The model's mean plus sqrt(`beta`) deviations (for a run without constraints)."""

    _type = "upper_confidence_bound"
    _doc = {"beta": "The weight of the deviation, 0 or more."}
    beta: float
    """The weight of the deviation, 0 or more."""


class Noise(Settings):
    """The base of Bo's noise models."""


class FixedNoise(Noise):
    """Observation noise of a known variance."""

    _type = "fixed"
    _doc = {"variance": "The noise's variance, in standardised fitness units, 0 or more."}
    variance: float
    """The noise's variance, in standardised fitness units, 0 or more."""


class LearnedNoise(Noise):
    """Observation noise fitted with the model."""

    _type = "learned"
    _doc = {"min": "The least variance the fit may choose, greater than 0 and below 1."}
    min: float
    """The least variance the fit may choose, greater than 0 and below 1."""


class Kernel:
    """The base of Bo's kernels: each writes its name."""

    _name: ClassVar[str] = ""

    def _description(self) -> str:
        return self._name

    def __eq__(self, other: object) -> bool:
        return type(other) is type(self)

    def __hash__(self) -> int:
        return hash(self._name)

    def __repr__(self) -> str:
        return f"{type(self).__name__}()"


class Matern52(Kernel):
    """The Matérn kernel of smoothness 5/2."""

    _name = "matern52"


class SquaredExponential(Kernel):
    """The squared exponential kernel."""

    _name = "squared_exponential"


class Bo(Algorithm):
    """Bayesian optimisation with a Gaussian process, on real or integer genomes."""

    _type = "bo"
    _given_most = None  # the module alone knows its count of initial points
    _doc = {
        "initial_points": "The size of the initial design, 1 to 65536 (2^16).",
        "initial_genomes": "Points the initial design must hold, one row per point. "
                           "Default: none.",
        "acquisition": "ExpectedImprovement, LogExpectedImprovement, "
                       "ProbabilityOfImprovement or UpperConfidenceBound.",
        "kernel": "Matern52() or SquaredExponential() (or their names).",
        "noise": "FixedNoise or LearnedNoise.",
        "output": "The transform of the values before the fit: \"standardize\" or \"log\".",
        "raw_samples": "Random points the acquisition is first evaluated at, at least 1 and at "
                       "least `acquisition_starts`.",
        "acquisition_starts": "The best of them refined by local search, 1 to raw_samples.",
        "hyperparameter_starts": "Starts of the model's fit, at least 1.",
        "batch": "Points chosen per generation, at least 1.",
        "fantasy": "The value assumed at chosen points of a batch not yet evaluated: "
                   "\"believer\" (the model's) or \"liar-min\", \"liar-mean\", \"liar-max\" "
                   "(the least, mean or greatest value seen, as the model minimizes them: "
                   "under maximize, liar-min assumes the greatest score).",
        "seed": _SEED_DOC,
        "evaluation_budget": "The evaluations at which a batch is cut: the initial design or "
                             "the batch that would pass it is cut to what is left, so that "
                             "Stop(evaluations=B) of the same B never makes more than B; it "
                             "ends no run, the stop does (under another stop, or resumed, the "
                             "run goes on past it in whole batches).",
        "conditions": "Genes that count only under a choice, each (gene, on, low, high) by "
                      "index: the gene counts where gene `on` (bounds k - 0.5 and m + 0.5 "
                      "for whole k <= m) counts and shows a whole number from low to high. "
                      "Where a gene does not count, the model sees it at the middle of its "
                      "range and `on` at its whole number, and the points asked are so.",
        "whole_genes": "Genes of whole numbers by index (bounds k - 0.5 and m + 0.5 for "
                       "whole k <= m, as an IntRange or a Choice gives): where one counts, "
                       "the model sees it at its whole number and the points asked are so, "
                       "so that no evaluation repeats a point already asked.",
        "whole_steps": "Whether the acquisition's search steps the whole genes too: from "
                       "the points its local search reaches, each whole gene by one either "
                       "way (a gene of `option_genes` to each other option) while a step "
                       "raises the acquisition, and a point reached that was asked before "
                       "gives way to the best of its neighbours not asked.",
        "option_genes": "Whole genes by index whose numbers name options without an order "
                        "(a Choice's): their steps go to each other option.",
    }
    _defaults = {
        "evaluation_budget": _rule(
            "the stop's evaluation budget; with none, none",
            lambda s, f: None if f is None or f.islands != 1 else f.evaluations),
        # On the conditional problems of bench/bo_conditional.py the model that sees a
        # gene only where it counts won or tied every worst seed.
        "conditions": _rule(
            "on a Space whose Choice has parameters of its own, the Space's "
            "(`Space.conditions()`); else none",
            lambda s, f: [list(c) for c in f.conditions] if f is not None and f.conditions
            else None,
            lambda s, f: [list(c) for c in f.conditions] if f is not None and f.conditions
            else []),
        # There too, the genes of whole numbers seen at their numbers raised the worst seed
        # where an IntRange's or a Choice's gene had drawn the same point twice.
        "whole_genes": _rule(
            "on a Space whose Choice has parameters of its own, the Space's "
            "(`Space.whole_genes()`); else none",
            lambda s, f: list(f.whole_genes) if f is not None and f.conditions
            and f.whole_genes else None,
            lambda s, f: list(f.whole_genes) if f is not None and f.conditions else []),
        # Beside steps of the whole genes, a Choice's options are tried each.
        "option_genes": _rule(
            "with `whole_steps` on a Space, the Space's (`Space.option_genes()`); else none",
            lambda s, f: list(f.option_genes) if f is not None and f.option_genes
            and s.whole_steps else None,
            lambda s, f: list(f.option_genes) if f is not None and s.whole_steps else []),
    }
    _added = frozenset({"evaluation_budget", "conditions", "whole_genes", "whole_steps",
                        "option_genes"})
    _peer_names = {
        **_unsized_peers("Bo keeps no population: it scores an initial design of "
                         "initial_points= points, then batch= points a generation"),
        "n_initial_points": "the size of the initial design is initial_points=",
        "n_startup_trials": "optuna's n_startup_trials, the points drawn before the model "
                            "leads, is initial_points=",
        # nevergrad's num_workers: the points asked before any of them is told.
        **dict.fromkeys(("num_workers", "n_workers", "n_jobs", "workers"),
                        "the points chosen at once, each scored before the model takes them, "
                        "are batch= (the fitness calls of a generation; parallel=True or "
                        "bv.processes(f, workers=n) spread them)"),
        "kappa": "scikit-optimize's and bayes_opt's kappa, the deviations added to the "
                 "model's mean, is acquisition=bv.UpperConfidenceBound(beta=kappa ** 2)",
        "xi": "an improvement asked for is acquisition=bv.ProbabilityOfImprovement(xi=...); "
              "ExpectedImprovement and LogExpectedImprovement take none",
        "x0": "points the initial design holds are initial_genomes=, one row per point",
        "y0": "Bo scores the points of initial_genomes= itself: scores known beforehand "
              "have no place",
        "acq_func": "the acquisition is acquisition=, as bv.ExpectedImprovement(), "
                    "bv.LogExpectedImprovement(), bv.ProbabilityOfImprovement(xi=...) or "
                    "bv.UpperConfidenceBound(beta=...)",
        "n_calls": "the budget goes with the stop, bv.Stop(evaluations=...)",
        "random_state": "the seed is seed=",
        "init_points": "bayes_opt's init_points is initial_points=",
        "n_iter": "bayes_opt's n_iter counts the steps after its init_points: the budget "
                  "is the stop's, bv.Stop(evaluations=init_points + n_iter)",
        "pbounds": "bayes_opt's pbounds are the genome, bv.Space({'x': bv.Uniform(2, 4), ...}), "
                   "and as bayes_opt maximises f, objectives=\"maximize\"",
        "f": "the fitness goes to bv.run(fitness=...): with a Space it gets a dict, "
             "fitness=lambda p: f(**p), minimised unless objectives=\"maximize\"",
    }
    initial_points: int | None = _library_rule(
        "2n + 2 for n genes whose range holds more than one value",
        lambda s, f: None if f is None or not f.genes else 2 * f.genes + 2)
    """The size of the initial design, 1 to 65536 (2^16). Default: 2n + 2 for n genes whose range
    holds more than one value."""
    initial_genomes: Matrix | None = None
    """Points the initial design must hold, one row per point. Default: none."""
    acquisition: Acquisition | None = _library(LogExpectedImprovement())
    """ExpectedImprovement, LogExpectedImprovement, ProbabilityOfImprovement or
    UpperConfidenceBound. Default: LogExpectedImprovement()."""
    kernel: Kernel | Literal["matern52", "squared_exponential"] | None = _library(Matern52())
    """Matern52() or SquaredExponential() (or their names). Default: Matern52()."""
    noise: Noise | None = _library(FixedNoise(variance=0.0))
    """FixedNoise or LearnedNoise. Default: FixedNoise(variance=0.0)."""
    output: Literal["standardize", "log"] | None = _library("standardize")
    """The transform of the values before the fit: "standardize" or "log". Default:
    "standardize"."""
    raw_samples: int | None = _library(1000)
    """Random points the acquisition is first evaluated at, at least 1 and at least
    `acquisition_starts`. Default: 1000."""
    acquisition_starts: int | None = _library(10)
    """The best of them refined by local search, 1 to raw_samples. Default: 10."""
    hyperparameter_starts: int | None = _library(5)
    """Starts of the model's fit, at least 1. Default: 5."""
    batch: int | None = _library(1)
    """Points chosen per generation, at least 1. Default: 1."""
    fantasy: Literal["believer", "liar-min", "liar-mean", "liar-max"] | None = _library(
        "believer")
    """The value assumed at chosen points of a batch not yet evaluated: "believer" (the model's)
    or "liar-min", "liar-mean", "liar-max" (the least, mean or greatest value seen, as the
    model minimizes them: under maximize, liar-min assumes the greatest score). Default:
    "believer"."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    evaluation_budget: int | None = None
    """The evaluations at which a batch is cut: the initial design or the batch that would pass
    it is cut to what is left, so that Stop(evaluations=B) of the same B never makes more than
    B; it ends no run, the stop does (under another stop, or resumed, the run goes on past it
    in whole batches). Default: the stop's evaluation budget; with none, none."""
    conditions: Sequence[tuple[int, int, int, int]] | None = None
    """Genes that count only under a choice, each (gene, on, low, high) by index: the gene counts
    where gene `on` (bounds k - 0.5 and m + 0.5 for whole k <= m) counts and shows a whole
    number from low to high. Where a gene does not count, the model sees it at the middle of
    its range and `on` at its whole number, and the points asked are so. Default: on a Space
    whose Choice has parameters of its own, the Space's (`Space.conditions()`); else none."""
    whole_genes: Sequence[int] | None = None
    """Genes of whole numbers by index (bounds k - 0.5 and m + 0.5 for whole k <= m, as an
    IntRange or a Choice gives): where one counts, the model sees it at its whole number and
    the points asked are so, so that no evaluation repeats a point already asked. Default: on
    a Space whose Choice has parameters of its own, the Space's (`Space.whole_genes()`); else
    none."""
    whole_steps: bool | None = _library(False)
    """Whether the acquisition's search steps the whole genes too: from the points its local
    search reaches, each whole gene by one either way (a gene of `option_genes` to each other
    option) while a step raises the acquisition, and a point reached that was asked before
    gives way to the best of its neighbours not asked. Default: False."""
    option_genes: Sequence[int] | None = None
    """Whole genes by index whose numbers name options without an order (a Choice's): their
    steps go to each other option. Default: with `whole_steps` on a Space, the Space's
    (`Space.option_genes()`); else none."""
