"""Differential evolution and its strategies, weight controls and restarts."""

from __future__ import annotations

import textwrap
from collections.abc import Callable
from typing import Any, Literal

from .base import (_PARALLEL_BREEDING_DOC, _SEED_DOC, Algorithm, Default, Matrix, Settings,
                   _Frame, _library, _library_rule, _rule, _shown_default)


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
# budget wants L-SHADE's population shrinking to the least over the budget, pulled towards
# any of the better half (p = 0.5), which keeps the far basins of Schwefel and Griewank
# while the shrinking finishes Rosenbrock's valley; a long one a current-to-pbest
# population big enough to keep Schwefel's and Griewank's far basins, small enough for
# about 60 generations per gene.
_DE_SHORT_BUDGET = 2_000  # evaluations per gene
_DE_SHORT_POPULATION = 40  # at least; one per gene beyond it keeps Ackley's basin at 50 genes
_DE_GENERATIONS_PER_GENE = 60
_DE_LONG_POPULATION = (30, 100)  # the least and the most, also taken with no budget
_DE_RESTARTS = "never"
_DE_LEAST = 4  # the module's least population, and where L-SHADE shrinks to
# The module's own with `l_shade`, which the package leaves to it.
_L_SHADE_PER_GENE = 18
_L_SHADE_STRATEGY = CurrentToPBest(p=0.11, archive=2.6)


def _de_short_strategy() -> CurrentToPBest:
    return CurrentToPBest(p=0.5, archive=2.6)


def _de_long_strategy() -> CurrentToPBestRandomP:
    return CurrentToPBestRandomP(max_p=0.5, archive=1.0)


def _de_short_control() -> Shade:
    return Shade(memory=10)


def _de_control() -> Shade:
    return Shade(memory=6)  # the module's with `l_shade` too


def _de_short(frame: _Frame) -> tuple[int, int] | None:
    """The evaluation budget and the genes when the budget is below the short one."""
    budget, genes = frame.evaluations, frame.genes
    if budget is None or genes is None or budget >= _DE_SHORT_BUDGET * genes:
        return None
    return budget, genes


def _de_writes(self: Any, frame: _Frame | None) -> _Frame | None:
    """The frame, where the package writes De's defaults: L-SHADE given keeps the module's
    own, and so does a record written outside a run, where no genome is known."""
    return frame if self.l_shade is None and frame is not None and frame.kind == "real" \
        else None


def _de_population(self: Any, frame: _Frame | None) -> int | None:
    if (frame := _de_writes(self, frame)) is None:
        return None
    if (short := _de_short(frame)) is not None:
        return max(_DE_SHORT_POPULATION, short[1])
    least, most = _DE_LONG_POPULATION
    if frame.evaluations is None or not frame.genes:
        return most
    per = _DE_GENERATIONS_PER_GENE * frame.genes
    return max(least, min(most, (frame.evaluations + per // 2) // per))


def _de_l_shade(self: Any, frame: _Frame | None) -> int | None:
    # The shrinking goes with the population's default: a size given stays.
    if (frame := _de_writes(self, frame)) is None or self.population_size is not None:
        return None
    short = _de_short(frame)
    return None if short is None else max(1, short[0])


def _de_strategy(self: Any, frame: _Frame | None) -> Any:
    if (frame := _de_writes(self, frame)) is None:
        return None
    return _de_long_strategy() if _de_short(frame) is None else _de_short_strategy()


def _de_control_written(self: Any, frame: _Frame | None) -> Shade | None:
    if (frame := _de_writes(self, frame)) is None:
        return None
    return _de_control() if _de_short(frame) is None else _de_short_control()


def _de_control_taken(self: Any, frame: _Frame | None) -> Shade:
    written = _de_control_written(self, frame)
    return _de_control() if written is None else written


def _l_shade(value: Callable[[_Frame], Any]) -> Default:
    """A default of the module's that holds with `l_shade`."""
    return lambda self, frame: None if self.l_shade is None or frame is None or \
        frame.genes is None else value(frame)


_SHORT = f"for a budget below {_DE_SHORT_BUDGET:,} evaluations per gene; else"
_LEAST, _MOST = _DE_LONG_POPULATION


class De(Algorithm):
    # The help, from the values above.
    __doc__ = "Differential evolution, on real genomes.\n\n" + textwrap.fill(
        f"The package's defaults (written by `run` into the fields left out, for a Real "
        f"genome; with `l_shade` given the module's own hold) follow the stop's evaluation "
        f"budget B over the genes D, as measured at a fixed budget against pygmo's sade and "
        f"de1220, scipy and nevergrad (bench/de_budget.py): below {_DE_SHORT_BUDGET:,}·D, "
        f"L-SHADE's shrinking population (l_shade = B) from max({_DE_SHORT_POPULATION}, D) "
        f"genomes to {_DE_LEAST} (a population_size given does not shrink), with "
        f"{_de_short_strategy()!r} and {_de_short_control()!r}, whose pull towards any of "
        f"the better half keeps the far basins of Schwefel and Griewank while the shrinking "
        f"finishes Rosenbrock's valley; from {_DE_SHORT_BUDGET:,}·D, or with no evaluation "
        f"budget, {_de_long_strategy()!r} with {_de_control()!r} and "
        f"B / ({_DE_GENERATIONS_PER_GENE}·D) genomes ({_LEAST} to {_MOST}; {_MOST} without "
        f"a budget), no shrinking. No restarts in either.",
        width=84, initial_indent="    ", subsequent_indent="    ", break_on_hyphens=False)

    _type = "de"
    _doc = {
        "population_size": "The number of genomes, {range}.",
        "seed": _SEED_DOC,
        "l_shade": f"An evaluation budget over which the population shrinks linearly to "
                   f"{_DE_LEAST} (L-SHADE); given, the settings left out take the module's "
                   f"L-SHADE defaults.",
        "strategy": "\"rand1\", \"best1\", CurrentToPBest or CurrentToPBestRandomP.",
        "control": "How the weight F and crossover rate CR are set: Fixed, Dither, Jade or "
                   "Shade.",
        "restarts": "\"never\" or OnStagnation.",
        "parallel_breeding": _PARALLEL_BREEDING_DOC,
        "initial_genomes": "Genomes that open the first population, one row of genes each, "
                           "within the bounds, at most `population_size`; the rest are drawn "
                           "at random. Default: none.",
    }
    _defaults = {
        "population_size": _rule(
            f"{_DE_SHORT_POPULATION}, or one per gene when there are more, {_SHORT} the "
            f"budget / ({_DE_GENERATIONS_PER_GENE} × genes), {_LEAST} to {_MOST} ({_MOST} "
            f"with no evaluation budget)", _de_population),
        "l_shade": _rule(
            f"the stop's evaluation budget when it is below {_DE_SHORT_BUDGET:,} per gene "
            f"and `population_size` is left out; else no shrinking", _de_l_shade),
        "strategy": _rule(f"{_de_short_strategy()!r} {_SHORT} {_de_long_strategy()!r}",
                          _de_strategy),
        "control": _rule(f"{_de_short_control()!r} {_SHORT} {_de_control()!r}",
                         _de_control_written, _de_control_taken),
        "restarts": _rule(_shown_default(_DE_RESTARTS),
                          lambda s, f: None if _de_writes(s, f) is None else _DE_RESTARTS,
                          lambda s, f: _DE_RESTARTS),
    }
    _population = (_DE_LEAST, False)
    _added = frozenset({"initial_genomes"})
    population_size: int | None = _library_rule(
        f"With `l_shade`: {_L_SHADE_PER_GENE} per gene (at least {_DE_LEAST})",
        _l_shade(lambda frame: max(_DE_LEAST, _L_SHADE_PER_GENE * (frame.genes or 0))))
    seed: int | None = None
    l_shade: int | None = None
    strategy: Literal["rand1", "best1"] | CurrentToPBest | CurrentToPBestRandomP | None = \
        _library_rule(f"With `l_shade`: {_L_SHADE_STRATEGY!r}",
                      _l_shade(lambda frame: _L_SHADE_STRATEGY))
    control: Fixed | Dither | Jade | Shade | None = None
    restarts: Literal["never"] | OnStagnation | None = None
    parallel_breeding: bool | None = _library(False)
    initial_genomes: Matrix | None = None
