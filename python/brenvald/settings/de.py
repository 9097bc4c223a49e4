"""Differential evolution and its strategies, weight controls and restarts."""

from __future__ import annotations

from typing import Any, Literal

from .base import (_PARALLEL_BREEDING_DOC, _SEED_DOC, Algorithm, Default, Settings, _Frame,
                   _library)


class CurrentToPBest(Settings):
    """De's current-to-pbest/1 strategy with a fixed p."""

    _doc = {"p": "The share of the best genomes the target moves towards, greater than 0 "
                 "and at most 1.",
            "archive": "The archive's size as a multiple of the population size, 0 or more."}
    p: float
    archive: float


class CurrentToPBestRandomP(Settings):
    """De's current-to-pbest/1 strategy with p drawn for each target."""

    _doc = {"max_p": "The largest p drawn, greater than 0 and at most 1.",
            "archive": "The archive's size as a multiple of the population size, 0 or more."}
    max_p: float
    archive: float


class Fixed(Settings):
    """De's fixed weight and crossover rate."""

    _doc = {"f": "The weight of the difference vectors, greater than 0 and at most 2.",
            "cr": "The chance per gene of taking the mutant's value, 0 to 1."}
    f: float
    cr: float


class Dither(Settings):
    """De's weight drawn anew each generation; a fixed crossover rate."""

    _doc = {"min_f": "The smallest weight drawn.", "max_f": "The largest weight drawn.",
            "cr": "The chance per gene of taking the mutant's value, 0 to 1."}
    min_f: float
    max_f: float
    cr: float


class Jade(Settings):
    """JADE's adaptation of the weight and crossover rate."""

    _doc = {"c": "The learning rate of the running means, 0 to 1."}
    c: float


class Shade(Settings):
    """SHADE's memory of successful weights and crossover rates."""

    _doc = {"memory": "The number of entries of the memory, at least 1."}
    memory: int


class OnStagnation(Settings):
    """Restart when the best improves by less than `tolerance` in `patience` generations."""

    _doc = {"tolerance": "The least improvement that counts, in fitness units, 0 or more.",
            "patience": "Generations without such an improvement before a restart, at "
                        "least 1."}
    tolerance: float
    patience: int


# The package's De, by the evaluation budget per gene (bench/de_budget.py): a short
# budget wants L-SHADE's population shrinking to 4 over the budget, pulled towards any
# of the better half (p = 0.5), which keeps the far basins of Schwefel and Griewank
# while the shrinking finishes Rosenbrock's valley; a long one a current-to-pbest
# population big enough to keep Schwefel's and Griewank's far basins, small enough for
# about 60 generations per gene.
_DE_SHORT_BUDGET = 2_000  # evaluations per gene
_DE_SHORT_POPULATION = 40  # at least; one per gene beyond it keeps Ackley's basin at 50 genes
_DE_GENERATIONS_PER_GENE = 60


def _de_short(frame: _Frame) -> tuple[int, int] | None:
    """The evaluation budget and the genes when the budget is below the short one."""
    budget, genes = frame.evaluations, frame.genes
    if budget is None or genes is None or budget >= _DE_SHORT_BUDGET * genes:
        return None
    return budget, genes


def _de_default(field: str) -> Default:
    def default(self: Any, frame: _Frame | None) -> Any:
        # L-SHADE given keeps the module's own defaults, and so does a record written
        # outside a run, where no genome is known.
        if self.l_shade is not None or frame is None or frame.kind != "real":
            return None
        short = _de_short(frame)
        if field == "population_size":
            if short is not None:
                return max(_DE_SHORT_POPULATION, short[1])
            if frame.evaluations is None or not frame.genes:
                return 100
            per = _DE_GENERATIONS_PER_GENE * frame.genes
            return max(30, min(100, (frame.evaluations + per // 2) // per))
        if field == "l_shade":
            # The shrinking goes with the population's default: a size given stays.
            if short is None or self.population_size is not None:
                return None
            return max(1, short[0])
        if field == "strategy":
            return (CurrentToPBestRandomP(max_p=0.5, archive=1.0) if short is None
                    else CurrentToPBest(p=0.5, archive=2.6))
        if field == "control":
            return Shade(memory=6 if short is None else 10)
        return "never"
    return default


class De(Algorithm):
    """Differential evolution, on real genomes.

    The package's defaults (written by `run` into the fields left out, for a Real
    genome; with `l_shade` given the module's own hold) follow the stop's evaluation
    budget B over the genes D, as measured at a fixed budget against pygmo's sade and
    de1220, scipy and nevergrad (bench/de_budget.py): below 2,000·D, L-SHADE's
    shrinking population (l_shade = B) from max(40, D) genomes to 4 (a
    population_size given does not shrink), with CurrentToPBest(p=0.5, archive=2.6)
    and Shade(memory=10), whose pull towards any of the better half keeps the far
    basins of Schwefel and Griewank while the shrinking finishes Rosenbrock's valley,
    the one function where rand/1 stayed behind pygmo; from 2,000·D, or with no
    evaluation budget, CurrentToPBestRandomP(max_p=0.5, archive=1.0) with
    Shade(memory=6) and B / (60·D) genomes (30 to 100; 100 without a budget), no
    shrinking. No restarts in either."""

    _type = "de"
    _doc = {
        "population_size": "The number of genomes, 4 to 2^24. Default: 40, or one per "
                           "gene when there are more, for a budget below 2,000 "
                           "evaluations per gene; else the budget / (60 × genes), 30 to "
                           "100 (100 with no evaluation budget). With `l_shade` given: 18 "
                           "per gene (at least 4).",
        "seed": _SEED_DOC,
        "l_shade": "An evaluation budget over which the population shrinks linearly to 4 "
                   "(L-SHADE); given, the settings left out take the module's L-SHADE "
                   "defaults. Default: the stop's evaluation budget when it is below "
                   "2,000 per gene and `population_size` is left out; else no "
                   "shrinking.",
        "strategy": "\"rand1\", \"best1\", CurrentToPBest or CurrentToPBestRandomP. Default: "
                    "CurrentToPBest(p=0.5, archive=2.6) for a budget below 2,000 "
                    "evaluations per gene; else CurrentToPBestRandomP(max_p=0.5, "
                    "archive=1.0). With `l_shade` given: CurrentToPBest(p=0.11, "
                    "archive=2.6).",
        "control": "How the weight F and crossover rate CR are set: Fixed, Dither, Jade or "
                   "Shade. Default: Shade(memory=10) for a budget below 2,000 "
                   "evaluations per gene; else Shade(memory=6).",
        "restarts": "\"never\" or OnStagnation. Default: \"never\".",
        "parallel_breeding": _PARALLEL_BREEDING_DOC,
    }
    _defaults = {name: _de_default(name)
                 for name in ("population_size", "l_shade", "strategy", "control",
                              "restarts")}
    _population = (4, False)
    population_size: int | None = None
    seed: int | None = None
    l_shade: int | None = None
    strategy: Literal["rand1", "best1"] | CurrentToPBest | CurrentToPBestRandomP | None = None
    control: Fixed | Dither | Jade | Shade | None = None
    restarts: Literal["never"] | OnStagnation | None = None
    parallel_breeding: bool | None = _library(False)
