"""Differential evolution and its strategies, weight controls and restarts."""

from __future__ import annotations

import dataclasses
import itertools
import textwrap
from collections.abc import Callable, Sequence
from typing import Any, Literal

import numpy as np

from .base import (_FRAME, _PARALLEL_BREEDING_DOC, _POPULATION_MOST, _SEED_DOC, Algorithm,
                   Default, Matrix, Settings, _Frame, _hints, _library, _library_rule, _problem,
                   _pair_of_numbers, _rule, _rows_peers, _run_peers, _saved_for,
                   _shown_default)


# Where scipy's and pygmo's names for De's weight and crossover rate go.
_WEIGHT_PEERS = {"F": "the weight F is f=", "CR": "the crossover rate CR is cr=",
                 "mutation": "scipy's mutation, the weight F, is f= (a pair (min, max) "
                             "dithers it: bv.Dither(min_f=..., max_f=..., cr=...))",
                 "recombination": "scipy's recombination, the crossover rate CR, is cr="}
# pygmo's de variants by number, as its documentation lists them.
_PYGMO_VARIANTS = ("pygmo's variant numbers name a mutation and a crossover: 7 (rand/1/bin) "
                   "is strategy=\"rand1\", 6 (best/1/bin) strategy=\"best1\", 2 (rand/1/exp) "
                   "and 1 (best/1/exp) the same with crossover=\"exponential\"; the others "
                   "(rand-to-best, best/2, rand/2) have no counterpart here")


def _strategy_note(value: Any) -> str | None:
    """A note on pygmo's variant number or scipy's current-to-best strategy given as De's."""
    if isinstance(value, (int, np.integer)) and not isinstance(value, (bool, np.bool_)):
        return _PYGMO_VARIANTS
    if value in ("currenttobest1bin", "currenttobest1exp"):
        return ("a pull towards the best alone, as scipy's current-to-best/1, is "
                "CurrentToPBest(p=1e-9, archive=0): its p times the population rounds to "
                "none, which takes the best, and no archive draws the second difference "
                "from the population alone" + (", with crossover=\"exponential\""
                                                if value.endswith("exp") else ""))
    return None


def _dithered(value: Any) -> str | None:
    """A note on a pair given as a fixed weight, as scipy's mutation=(0.5, 1) dithers it."""
    if not _pair_of_numbers(value):
        return None
    low, high = value
    return (f"a pair of weights, as scipy's mutation={tuple(value)!r}, is a range the weight "
            f"is drawn from: bv.Dither(min_f={low!r}, max_f={high!r}, cr=CR), which draws "
            "it anew for each trial where scipy draws one per generation")


class CurrentToPBest(Settings):
    """De's current-to-pbest/1 strategy with a fixed p."""

    _doc = {"p": "The share of the best genomes the target moves towards, greater than 0 "
                 "and at most 1.",
            "archive": "The archive's size as a multiple of the population size, 0 or more."}
    p: float
    """The share of the best genomes the target moves towards, greater than 0 and at most 1."""
    archive: float
    """The archive's size as a multiple of the population size, 0 or more."""


class CurrentToPBestRandomP(Settings):
    """De's current-to-pbest/1 strategy with p drawn for each target."""

    _doc = {"max_p": "The largest p drawn, greater than 0 and at most 1.",
            "archive": "The archive's size as a multiple of the population size, 0 or more."}
    max_p: float
    """The largest p drawn, greater than 0 and at most 1."""
    archive: float
    """The archive's size as a multiple of the population size, 0 or more."""


class Fixed(Settings):
    """De's fixed weight and crossover rate."""

    _doc = {"f": "The weight of the difference vectors, greater than 0 and at most 2.",
            "cr": "The chance per gene of taking the mutant's value, 0 to 1."}
    _peer_names = _WEIGHT_PEERS
    _peer_values = {"f": _dithered}
    f: float
    """The weight of the difference vectors, greater than 0 and at most 2."""
    cr: float
    """The chance per gene of taking the mutant's value, 0 to 1."""


class Dither(Settings):
    """De's weight drawn anew for each trial (scipy's dithering draws one a generation); a
    fixed crossover rate."""

    _doc = {"min_f": "The smallest weight drawn, greater than 0 and at most `max_f`.",
            "max_f": "The largest weight drawn, at most 2.",
            "cr": "The chance per gene of taking the mutant's value, 0 to 1."}
    _peer_names = {**_WEIGHT_PEERS,
                   "mutation": "scipy's mutation=(low, high) is min_f=low, max_f=high"}
    min_f: float
    """The smallest weight drawn, greater than 0 and at most `max_f`."""
    max_f: float
    """The largest weight drawn, at most 2."""
    cr: float
    """The chance per gene of taking the mutant's value, 0 to 1."""


class Jade(Settings):
    """JADE's adaptation of the weight and crossover rate."""

    _doc = {"c": "The learning rate of the running means, greater than 0 and at most 1."}
    c: float
    """The learning rate of the running means, greater than 0 and at most 1."""


class Shade(Settings):
    """SHADE's memory of successful weights and crossover rates."""

    _doc = {"memory": "The number of entries of the memory, at least 1."}
    memory: int
    """The number of entries of the memory, at least 1."""


class OnStagnation(Settings):
    """Restart after `patience` generations in which the best did not improve at all, or
    at once when the population has converged: its values within `tolerance` times
    (|best| + 1) of each other and each gene's spread within `tolerance` of its range."""

    _doc = {"tolerance": "How close the members must be to count as converged: their "
                         "values within tolerance·(|best| + 1), each gene within tolerance "
                         "of its range; 0 or more. Not a least improvement: any strict "
                         "improvement of the best starts the patience anew.",
            "patience": "Generations without a strict improvement of the best before a "
                        "restart, at least 1."}
    tolerance: float
    """How close the members must be to count as converged: their values within tolerance·(|best|
    + 1), each gene within tolerance of its range; 0 or more. Not a least improvement: any
    strict improvement of the best starts the patience anew."""
    patience: int
    """Generations without a strict improvement of the best before a restart, at least 1."""


# The package's De, by the evaluation budget B over the genes D (chosen on the choosing
# half of bench/defaults_suite.py, checked on bench/de_budget.py): L-SHADE's population
# shrinking to the least over the budget, pulled towards any of the better half (p = 0.5),
# which keeps the far basins of Schwefel and Griewank while the shrinking finishes
# Rosenbrock's valley (p = 0.25 led on the suite but lost Schwefel's basin at 30 genes), with
# a long SHADE memory, which keeps a rotated valley from stalling. The first population grows
# with the budget, B / (25·D), from max(40, D) to 18·D: one rule at every budget, so a
# larger budget never lands on a smaller or a differently made population. Never more than
# the budget: a small budget is spent by one first population, no generation beyond it.
_DE_BUDGET_PER_GENOME = 25  # evaluations per gene for each genome of the first population
_DE_SHORT_POPULATION = 40  # at least; one per gene beyond it keeps Ackley's basin at 50 genes
_DE_MOST_PER_GENE = 18  # at most, per gene: L-SHADE's own
_DE_LONG_POPULATION = 100  # with no evaluation budget, which nothing can shrink over
_DE_RESTARTS = "never"
# The share of the budget bv.run keeps for a polish of De's best by a local method, chosen
# among 0.05, 0.1 and 0.2 on the choosing half (constrained and continuous) by the worst seed.
_DE_POLISH = 0.2
# The points a gene of the sweep after the polish where it runs without constraint functions,
# chosen on the choosing half of bench/defaults_suite.py by the worst seed (Styblinski-Tang at
# 200 genes finished on every seed, no other cell moved).
_DE_SWEEP = 8
# Each gene's best swept points walked down their basin along that gene before they are
# compared, wherever the sweep runs: chosen on the choosing half of bench/defaults_suite.py by
# the worst seed among 1 to 3 points (and 16 or 32 points without walks), and judged held out
# (Rastrigin at 300 genes 43.8 to 9.95 on its worst seed, no cell's worst seed worse).
_DE_SWEEP_REFINE = 1
# The calls of each walk.
_DE_SWEEP_WALK = 6
# The sweeps in a row that move no gene after which the sweeps end, 0: on while they fit.
# On while they fit won on both halves of bench/defaults_suite.py by the worst seed
# (Rastrigin at 250 genes 5.97 to 0.995, at 150 4.97 to 0.995, no seed worse) for 1.12 to
# 1.14 times the evaluations and, the sweep's rows scored without a run of their own, 0.93
# to 1.34 times the wall time with a fitness of microseconds (a run of their own made it 2
# to 5 times, which kept 1 the default before).
_DE_SWEEP_IDLE = 0
# Where a gene's best swept point lies within half a slice of its value (its own basin), the
# best point farther away walked too: won on both halves of bench/defaults_suite.py by the
# worst seed (Rastrigin at 250 genes 0.995 to 5.3e-11, Alpine at 250 0.00457 to 0.00383; held
# out, Rastrigin at 300 9.95 to 4.97), at the evaluations of the walks of the best points alone.
_DE_SWEEP_AWAY = True
# The sweeps end with each gene's value walked from steps a ten-thousandth of its range, 16
# calls a gene kept for it from the first sweep on, where 4 genes walked so first took more
# than rounding (a ten-billionth) off the local method's score: Lbfgsb stops short of a kink
# or a cusp (Alpine's roots, Ackley's and Levy's bottoms) that such a walk closes on. Won on both
# halves of bench/defaults_suite.py by the worst seed (Alpine at 250 genes 0.00116 to 1.1e-7
# on the median, Ackley at 300 5.3e-8 to 6.6e-11), no seed worse.
_DE_SWEEP_FINE = True
_DE_SWEEP_FINE_STEP = 1e-4
_DE_SWEEP_FINE_CALLS = 16
_DE_SWEEP_FINE_PROBE = 4
_DE_SWEEP_FINE_GAIN = 1e-10
# The small steps' calls kept out of the first Lbfgsb's share too, and given to the steps where
# that run ends on its share and 4 genes walked so take more off the score a call than it did
# over its last quarter of calls (none walked where that quarter halved its score: it goes on).
# Chosen on the choosing half of bench/defaults_suite.py by the worst seed (Alpine at 250 genes
# 0.0026 to 2.5e-7, Lbfgsb crawling along its kinks to the end of its share).
_DE_SWEEP_FINE_EARLY = True
_DE_SWEEP_FINE_TAIL = 0.25
_DE_SWEEP_FINE_STILL = 1.0
# Under a budget: a restart once the members' values agree within this fraction of the
# best's, the others from the best with genes drawn anew (chosen on the choosing half of
# bench/defaults_suite.py by the worst seed: Griewank at 120 genes 0.0074 to 1.3e-8, no
# other cell moved). Below the relative spread a converging run keeps, near a zero optimum.
_DE_COLLAPSE = 1e-6
# With it, each restarted member the best but for one gene drawn anew, the genes dealt from
# one shuffle (collapse_genes): chosen on the same choosing half by the worst seed against
# the chance per gene, 3 genes at most, and a looser collapse (1e-3, 1e-4): Styblinski-Tang
# at 200 genes 113 to 56.5 (median 63.6 to 28.3), no other cell worse. The chance per gene
# scrambles several of the best's good genes for each one it frees.
_DE_COLLAPSE_GENES = 1
# No share of trials crossed at 1/D (low_cr_share): raced at 0.5, 0.7 and 0.9 on the same
# choosing half, it finished Styblinski-Tang at 200 genes but lost the rotated Ackley at 100
# genes and added a stalled seed (0.7) or was not first by the worst seed (0.9).
# The shrinking linear (no reduction_exponent): the population falling as the budget's
# share to 0.7, 0.5, 0.35 or 0.25, from this first population or one half as large again,
# gave more generations but lost Griewank's far basins and was not first by the worst seed.
# Binomial crossover (no crossover="exponential"): the exponential one, raced on the same
# choosing half on this default, with rand/1 and with Shade's memory at 10, finished
# Styblinski-Tang at 200 genes but lost the rotated Ackley at 100 genes, the ellipsoid at
# 20, Alpine at 150 and Griewank at 200, and was not first by the worst seed.
# Nor each trial's kind drawn with a chance learnt from the kinds' successes (by the share
# that improved or the improvement per trial, Shade's memory shared or the exponential
# kind's own): raced on the same choosing half, it stalled on Styblinski-Tang at 200 genes
# on every seed, the binomial kind's trials improving as often and by more there, and lost
# worst seeds on the rotated Rosenbrock at 30 genes and Griewank at 50.
# scipy's polish=True, a bool where the share of the budget goes.
_SCIPY_POLISH = (f"scipy's polish=True is the default here ({_DE_POLISH} of the evaluation "
                 "budget), polish=False is polish=0")
_DE_LEAST = 4  # the module's least population, and where L-SHADE shrinks to
# The module's own with `l_shade`, which the package leaves to it.
_L_SHADE_PER_GENE = 18
_L_SHADE_STRATEGY = CurrentToPBest(p=0.11, archive=2.6)


def _de_short_strategy() -> CurrentToPBest:
    return CurrentToPBest(p=0.5, archive=2.6)


def _de_long_strategy() -> CurrentToPBestRandomP:
    return CurrentToPBestRandomP(max_p=0.5, archive=1.0)


def _de_short_control() -> Shade:
    # A long memory: a short one lets a few lucky low crossover rates take it over, and
    # the run then creeps along a rotated valley (Zakharov, 2 seeds in 10 at 30 genes).
    return Shade(memory=100)


def _de_control() -> Shade:
    return Shade(memory=6)  # the module's with `l_shade` too


def _de_budget(frame: _Frame) -> tuple[int, int] | None:
    """The evaluation budget and the genes, when the stop names a budget."""
    budget, genes = frame.evaluations, frame.genes
    if budget is None or genes is None:
        return None
    return budget, genes


def _de_first(budget: int, genes: int) -> int:
    """The first population for this budget, before it is fitted to the budget."""
    grown = (budget + _DE_BUDGET_PER_GENOME * genes // 2) // (_DE_BUDGET_PER_GENOME * genes)
    return max(_DE_SHORT_POPULATION, genes, min(_DE_MOST_PER_GENE * genes, grown))


# The genomes De searches: an Integer's genes as reals, each trial rounded.
_DE_KINDS = ("real", "integer")


def _de_writes(self: Any, frame: _Frame | None) -> _Frame | None:
    """The frame, where the package writes De's defaults: L-SHADE given keeps the module's
    own, and so does a record written outside a run, where no genome is known."""
    return frame if self.l_shade is None and frame is not None and \
        frame.kind in _DE_KINDS else None


def _de_sized(self: Any, frame: _Frame) -> tuple[int, int] | None:
    """The budget the defaults follow: none in the asynchronous mode, which takes no
    shrinking (its defaults are those of a run without a budget)."""
    return None if self.asynchronous else _de_budget(frame)


def _de_population(self: Any, frame: _Frame | None) -> int | None:
    if (frame := _de_writes(self, frame)) is None:
        return None
    if (short := _de_sized(self, frame)) is not None:
        # Fitted to the budget: the first population spends no more than it.
        return max(_DE_LEAST, min(short[0], _de_first(*short)))
    return _DE_LONG_POPULATION


def _de_l_shade(self: Any, frame: _Frame | None) -> int | None:
    # The shrinking goes with the population's default: a size given stays.
    if (frame := _de_writes(self, frame)) is None or self.population_size is not None:
        return None
    short = _de_sized(self, frame)
    return None if short is None else short[0]


def _de_evaluation_budget(self: Any, frame: _Frame | None) -> int | None:
    # Where the package sizes the population from the budget, the run spends it exactly.
    # (Islands share theirs out, each in whole generations.)
    shrinks = _de_l_shade(self, frame)
    return shrinks if frame is not None and frame.islands == 1 else None


def _de_strategy(self: Any, frame: _Frame | None) -> Any:
    if (frame := _de_writes(self, frame)) is None:
        return None
    return _de_long_strategy() if _de_sized(self, frame) is None else _de_short_strategy()


def _de_control_written(self: Any, frame: _Frame | None) -> Shade | None:
    if (frame := _de_writes(self, frame)) is None:
        return None
    return _de_control() if _de_sized(self, frame) is None else _de_short_control()


def _de_collapse(self: Any, frame: _Frame | None) -> float | None:
    # With the shrinking it was chosen with: a population_size given takes neither.
    return None if _de_l_shade(self, frame) is None else _DE_COLLAPSE


def _de_collapse_genes(self: Any, frame: _Frame | None) -> int | None:
    return None if _de_collapse(self, frame) is None else _DE_COLLAPSE_GENES


def _de_control_taken(self: Any, frame: _Frame | None) -> Shade:
    written = _de_control_written(self, frame)
    return _de_control() if written is None else written


def _l_shade(value: Callable[[_Frame], Any]) -> Default:
    """A default of the module's that holds with `l_shade`."""
    return lambda self, frame: None if self.l_shade is None or frame is None or \
        frame.genes is None else value(frame)


def _de_first_population(self: Any, frame: _Frame) -> int | None:
    """The genomes the run's first generation evaluates, where they are known."""
    if self.population_size is not None:
        return int(self.population_size)
    if self.l_shade is not None:
        return None if frame.genes is None else max(_DE_LEAST, _L_SHADE_PER_GENE * frame.genes)
    return _de_population(self, frame)


_WITH_BUDGET = "with an evaluation budget; with none"


def _scipy_strategy(name: str) -> str | None:
    """Where scipy's name of a strategy with its crossover goes, or None for another."""
    if not name.endswith(("bin", "exp")) or len(name) < 4:
        return None
    base, crossover = name[:-3], name[-3:]
    if base not in ("best1", "rand1", "best2", "rand2", "currenttobest1", "randtobest1"):
        return None
    if base not in ("best1", "rand1"):
        return (f"scipy's {name!r} has no counterpart here; the mutations are 'rand1', "
                "'best1', CurrentToPBest and CurrentToPBestRandomP")
    how = f"strategy={base!r}"
    return f"scipy's {name!r} is " + (how if crossover == "bin"
                                       else how + ", crossover='exponential'")


class De(Algorithm):
    """Differential evolution, on Real and Integer genomes (help(bv.De): its defaults and
    settings)."""

    # The help, from the package's values; editors show the line above.
    __doc__ = "Differential evolution, on Real and Integer genomes.\n\n" + textwrap.fill(
        "On an Integer genome the genes are searched as reals, each gene's range widened by "
        "a half at either end so that every whole number of it owns a width of one, and "
        "every trial is rounded to the nearest whole number before it is evaluated (as "
        "scipy's integrality does); the rounded trial replaces its target, so the members, "
        "the fitness's argument, the result, the history and the checkpoints hold whole "
        "numbers within the bounds, which lie within ±2^51.",
        width=84, initial_indent="    ", subsequent_indent="    ", break_on_hyphens=False) + \
        "\n\n" + textwrap.fill(
        f"The package's defaults (written by `run` into the fields left out, for a Real or "
        f"an Integer genome; with `l_shade` given the module's own hold) follow the stop's evaluation "
        f"budget B over the genes D, chosen on the choosing half of bench/defaults_suite.py "
        f"and measured against pygmo's sade and de1220, scipy and nevergrad: L-SHADE's "
        f"shrinking population over the budget (l_shade = B) to {_DE_LEAST} genomes, from "
        f"B / ({_DE_BUDGET_PER_GENOME}·D) genomes, at least max({_DE_SHORT_POPULATION}, D) "
        f"and at most {_DE_MOST_PER_GENE}·D, never more than B (a population_size given does "
        f"not shrink), with {_de_short_strategy()!r} and {_de_short_control()!r}, whose pull "
        f"towards any of the better half keeps the far basins of Schwefel and Griewank while "
        f"the shrinking finishes Rosenbrock's valley, and whose long memory keeps a rotated "
        f"valley from stalling. One rule at every budget: a larger "
        f"budget never gives a smaller first population. A budget below the first "
        f"population (a population_size given, or {_DE_LEAST}) is refused. With no "
        f"evaluation budget, {_de_long_strategy()!r} with {_de_control()!r} and "
        f"{_DE_LONG_POPULATION} genomes. No restarts, but under the budget (population_size left out) a "
        f"restart once the population collapsed (collapse_restart = {_DE_COLLAPSE}: its values within that "
        f"fraction of the best's), the others started from the best with "
        f"{_DE_COLLAPSE_GENES} gene drawn anew (collapse_genes), dealt from one shuffle of the "
        f"genes, which takes genes stuck in a wrong basin out of it one at a time (Griewank "
        f"at 120 genes, Ackley on its wide box, Styblinski-Tang at 200 genes). Under a budget "
        f"so sized the run spends exactly B evaluations (evaluation_budget = B): its last "
        f"generation evaluates "
        f"only the trials that fit. With such a budget, bv.run keeps {_DE_POLISH} of it "
        f"for a polish of De's best by a local method, within the budget (see polish), "
        f"chosen among 0.05, 0.1 and 0.2 on the same choosing half by the worst seed.",
        width=84, initial_indent="    ", subsequent_indent="    ", break_on_hyphens=False)

    _type = "de"
    _given_most = _POPULATION_MOST
    _doc = {
        "population_size": "The number of genomes, {range}.",
        "seed": _SEED_DOC,
        "l_shade": f"An evaluation budget over which the population shrinks linearly to "
                   f"{_DE_LEAST} (L-SHADE; reduction_exponent bends the line); given, the "
                   f"settings left out take the module's L-SHADE defaults.",
        "strategy": "\"rand1\", \"best1\", CurrentToPBest or CurrentToPBestRandomP: "
                    "scipy's 'rand1bin' is \"rand1\", its 'rand1exp' \"rand1\" with "
                    "crossover=\"exponential\".",
        "control": "How the weight F and crossover rate CR are set: Fixed, Dither, Jade or "
                   "Shade (scipy's mutation=F, recombination=CR is Fixed(f=F, cr=CR), its "
                   "mutation=(low, high) Dither(min_f=low, max_f=high, cr=CR)).",
        "restarts": "\"never\" or OnStagnation.",
        "parallel_breeding": _PARALLEL_BREEDING_DOC,
        "initial_genomes": "Genomes that open the first population, one row of genes each, "
                           "within the bounds (whole numbers on an Integer genome), at most "
                           "`population_size`; the rest are drawn at random. Default: none.",
        "evaluation_budget": "The evaluations at which a generation is cut: the one that "
                             "would pass it evaluates only the trials that fit, the other "
                             "members staying as they are, so that Stop(evaluations=B) of the "
                             "same B spends B exactly; it ends no run, the stop does (under "
                             "another stop, or resumed, the run goes on past it in whole "
                             "generations); a restart or a re-evaluation (`reevaluate` of "
                             "control's handle) whose evaluations would pass it doesn't "
                             "happen.",
        "asynchronous": "For AskTell's ask_one/tell_one: after the first population, one "
                        "trial at a time, bred from the population as it stands and "
                        "selected against its target when told, so k workers stay busy "
                        "without a generation barrier (at most population_size trials "
                        "out). Takes no restarts nor l_shade. Default: off.",
        "collapse_restart": "A guard against a population that collapsed onto one point, "
                            "whose differences no longer move a gene out of its basin: "
                            "once the members' values (and violations) agree within this "
                            "fraction of the best's magnitude, the run restarts, the best "
                            "kept and the others started from it with genes drawn anew (the "
                            "k-th of the n − 1 others each gene with chance k/(n − 1), one "
                            "at least), unless the restart's "
                            "evaluations would pass evaluation_budget. 0 or more, below 1; "
                            "not with asynchronous.",
        "low_cr_share": "The chance, 0 to 1, of each trial to take its crossover rate as "
                        "1/D (D the genes) instead of the control's: such a trial moves one "
                        "gene or two, so that on a function that is a sum over its genes a "
                        "gene can leave a wrong basin while the others stay (Styblinski-Tang "
                        "or Rastrigin in many genes on a small budget per gene). The rate "
                        "used is the one the control learns from. Costs the functions whose "
                        "genes interact (a rotated Ackley) where most trials take it. "
                        "Default: none (every trial the control's rate).",
        "reduction_exponent": "With l_shade (the package's default under a budget): the "
                              "population at a share s of l_shade's evaluations is "
                              "N0 + (4 - N0)·s^exponent instead of falling linearly, above 0 "
                              "and at most 1 (1 is linear). Below 1 it falls fast from the "
                              "first population N0 and slowly near the end, so the run gets "
                              "more generations from the same budget. Refused without "
                              "l_shade. Default: none (linear).",
        "crossover": "How a trial takes genes from its mutant: \"binomial\", each gene "
                     "with chance CR and one gene always; or \"exponential\", a run of "
                     "adjacent genes from a random one on, wrapping around, each further "
                     "gene while a uniform draw stays below CR (at most every gene). CR is "
                     "the control's, which a learning control learns from. Default: "
                     "\"binomial\".",
        "collapse_genes": "With collapse_restart: the most genes a member restarted after "
                          "a collapse draws anew, at least 1. The k-th of the n − 1 others "
                          "then draws exactly ceil(k·m/(n − 1)) genes (m this, at most the "
                          "genes), dealt in turn from one shuffle of the genes, so that the "
                          "members probe different genes and each keeps the rest of the "
                          "best: on a function that is a sum over its genes a gene left in a "
                          "wrong basin gets out alone. Refused without collapse_restart. "
                          f"Default: {_DE_COLLAPSE_GENES} where the package writes "
                          "collapse_restart; else none (each gene with chance k/(n − 1)).",
        "p_end": "With l_shade (the package's default under a budget) and a current-to-pbest "
                 "strategy: the p (max_p for CurrentToPBestRandomP) the run reaches as "
                 "l_shade's evaluations run out, p moving to it linearly from the strategy's "
                 "own as they pass, so that the run draws its pbest from fewer of the best "
                 "late and turns greedier as its budget ends; above 0 and at most 1. Refused "
                 "without l_shade or with 'rand1' or 'best1'. Default: none (p stays the "
                 "strategy's).",
        "self_adaptive": "Each member carries its own weight F and crossover rate CR in "
                         "place of the control's (the control is not used): a trial takes "
                         "its target's pair, each of the two drawn anew with chance 0.1 (F "
                         "uniform in [0.1, 1), CR in [0, 1)), and a trial that replaces its "
                         "target leaves its pair there; members start at F = 0.5, CR = 0.9. "
                         "With strategy=\"rand1\" it finished Styblinski-Tang at 200 genes "
                         "and Levy at 150 at 1,000 evaluations a gene, where the package's "
                         "default stalls, and cost the rotated and ill-conditioned "
                         "functions (bench/defaults_suite.py). Not with asynchronous. "
                         "Default: off.",
        "polish_sweep": "After the polish's Lbfgsb ends converged short of the budget: sweeps "
                        "over the genes one at a time from its best, each gene tried at this "
                        "many points spread across its bounds (one in each of as many equal "
                        "slices, at an offset drawn per gene and sweep, in a shuffled order) "
                        "and set to the best of them where the score is better; after a sweep "
                        "that moved a gene, Lbfgsb again from there and another sweep, until "
                        "the sweeps no longer fit in the budget (or, with "
                        "polish_sweep_idle, a number of them in a row move none). On a "
                        "function that is a sum over its genes it takes a gene left in a "
                        "wrong basin to a "
                        "better one, which Lbfgsb cannot (Styblinski-Tang at 200 genes and Levy "
                        "at 150 at 1,000 evaluations a gene; bench/defaults_suite.py); "
                        "elsewhere a sweep costs this many evaluations a gene and keeps the "
                        "point. Each sweep is a generation of the history; result.polish "
                        "counts the sweeps and the genes they moved (\"sweeps\", \"moved\"). "
                        "The points are scored as the run scores its genomes (batches, "
                        "parallel=True, bv.processes, a built-in problem; a round too quick "
                        "to pay for the threads or workers on this thread). 0 (none) or at "
                        "least 2; with polish, not with constraints. Default: 8 where the "
                        "polish runs without constraint functions, chosen on the choosing "
                        "half of bench/defaults_suite.py by the worst seed (none there; a "
                        "resumed run takes the saved run's).",
        "polish_sweep_refine": "With the polish's sweep: each gene's this many best swept "
                               "points walked down their basin along that gene before they "
                               "are compared (the points a quarter slice either side, then "
                               "steps doubling to a bracket and parabolas through it, 6 calls "
                               "each), so that a point in a better basin is judged by that "
                               "basin's bottom rather than by where it landed. Its calls "
                               "count as the sweep's; a sweep runs only where its points and "
                               "walks fit in what is left. 0 (none) or more; refused where "
                               "polish_sweep is, and with polish_sweep=0. Default: 1 wherever "
                               "the sweep runs, chosen on the choosing half of "
                               "bench/defaults_suite.py by the worst seed (a resumed run "
                               "takes the saved run's: none for a checkpoint saved before it "
                               "was a default).",
        "polish_sweep_idle": "With the polish's sweep: the sweeps end after this many in a row "
                             "that move no gene; each sweep draws new offsets for its points "
                             "(and its walks start from them), so one after a sweep that "
                             "moved nothing may find a gene's better basin. 0: sweeps on "
                             "while they fit in what is left. Its sweeps count as the "
                             "others; 0 or more; refused where polish_sweep is, and with "
                             "polish_sweep=0. Default: 0 wherever the sweep runs, chosen "
                             "on the choosing half of bench/defaults_suite.py by the worst "
                             "seed and judged on the other (Rastrigin at 250 and 150 genes, "
                             "5.97 and 4.97 to 0.995 on the worst seed, no seed worse), at "
                             "1.12 to 1.14 times the evaluations of 1 and up to 1.34 times "
                             "its wall time (a resumed run takes the saved run's: 1 for a "
                             "checkpoint saved before the setting, or before 0 was the "
                             "default).",
        "polish_sweep_away": "With the polish's walks: where a gene's best swept point lies "
                             "within half a slice of the gene's value, in the basin the gene "
                             "is in, the best of its points farther away is walked too (6 "
                             "calls more), so that a better basin beside a point of the "
                             "gene's own is found. False: the best points alone. Refused "
                             "where polish_sweep is, and with polish_sweep=0. Default: True "
                             "wherever the sweep runs, chosen on the choosing half of "
                             "bench/defaults_suite.py by the worst seed and judged on the "
                             "other (Rastrigin at 250 genes 0.995 to 5.3e-11 on the worst "
                             "seed; a resumed run takes the saved run's: False for a "
                             "checkpoint saved before the setting).",
        "polish_sweep_fine": "With the polish's sweep: the sweeps end with each gene's value "
                             "walked along the gene from steps a ten-thousandth of its range (16 "
                             "calls a gene, kept from the first sweep on out of the sweeps' and "
                             "the later local runs' share), so that a kink or a cusp the local "
                             "method stops short of (a sum of absolute values, a square root at "
                             "the optimum) is closed on; kept only where 4 genes walked so first "
                             "took more than rounding off the local method's score, else their "
                             "steps are undone and the sweeps have the whole budget. False: the "
                             "sweeps alone. Refused where polish_sweep is, and with "
                             "polish_sweep=0. Default: True wherever the sweep runs, chosen on the "
                             "choosing half of bench/defaults_suite.py by the worst seed and "
                             "judged on the other (Alpine at 250 genes 0.00116 to 1.1e-7 on the "
                             "median; Ackley at 300 5.3e-8 to 6.6e-11 on the median; no seed "
                             "worse; a resumed run takes the saved run's: False for a checkpoint "
                             "saved before the setting).",
        "polish_sweep_fine_early": "With the polish's small steps: their calls are kept out of "
                                   "the first local run's share too; where that run ends on "
                                   "what it has, not converged, 4 genes walked from small steps "
                                   "weigh what they take off the score a call against what the "
                                   "run took over its last quarter of calls, and the faster has "
                                   "the rest (the steps over every gene, then the local method "
                                   "again; or the run going on from where it ended, bit for bit "
                                   "as one never stopped, unprobed where that quarter took its "
                                   "score down by half or more). False: the first local run has "
                                   "the whole share. Refused where polish_sweep_fine is, and "
                                   "with polish_sweep_fine=False. Default: True wherever the "
                                   "small steps run, chosen on the choosing half of "
                                   "bench/defaults_suite.py by the worst seed and judged on the "
                                   "other (Alpine at 250 genes 0.0026 to 2.5e-7 on the worst "
                                   "seed, the ellipsoid at 200 1.2e-4 to 0 on the median; no "
                                   "seed of either half 1.5 times worse; a resumed run takes "
                                   "the saved run's: False for a checkpoint saved before the "
                                   "setting).",
        "polish": "The share of the stop's evaluation budget, 0 (none) to 0.5, kept for "
                  "a local method that starts from De's best once De has spent the rest: "
                  "Mma by forward differences when run's constraints are functions, else "
                  "Lbfgsb (its gradient by differences, or a built-in problem's). Given "
                  "on a Space with IntRange or Choice parameters, it steps on the real "
                  "genes active at De's best, the others held at its values. The "
                  "polish spends no evaluation beyond the budget (it stops one gradient "
                  "short of it), and of a stop's time what De leaves (none where De's last "
                  "generation spent it); its best replaces De's only if better as De ranks "
                  "them (the smaller violation first, then the score); "
                  "`result.polish` says what it did; `on_generation` and the history see "
                  "both phases, counted on from De's, `control` and `verbose` De's alone. "
                  "bv.run only (AskTell and Islands refuse it). Default: "
                  f"{_DE_POLISH} in bv.run on a Real genome (or a Space of Uniform and "
                  "LogUniform parameters alone, without constraint functions) with "
                  "Stop(evaluations=...), constraints as functions or none, no gradient, "
                  "`l_shade` and `asynchronous` left out "
                  "(and where the budget holds De's first population, that population the "
                  "given initial_genomes, and the share two gradients by differences, on a "
                  "genome with a gene that can move); "
                  "else none.",
    }
    _defaults = {
        "population_size": _rule(
            f"the budget / ({_DE_BUDGET_PER_GENOME} × genes), at least "
            f"{_DE_SHORT_POPULATION} or one per gene, at most {_DE_MOST_PER_GENE} per gene and "
            f"never more than the budget, {_WITH_BUDGET} {_DE_LONG_POPULATION}",
            _de_population),
        "l_shade": _rule(
            "the stop's evaluation budget when `population_size` is left out; else no "
            "shrinking", _de_l_shade),
        "strategy": _rule(f"{_de_short_strategy()!r} {_WITH_BUDGET} {_de_long_strategy()!r}",
                          _de_strategy),
        "control": _rule(f"{_de_short_control()!r} {_WITH_BUDGET} {_de_control()!r}",
                         _de_control_written, _de_control_taken),
        "evaluation_budget": _rule(
            "the stop's evaluation budget where the package sizes the population from it (not "
            "on islands); else none: whole generations", _de_evaluation_budget),
        "collapse_restart": _rule(
            f"{_DE_COLLAPSE} where the package sizes the population from the stop's "
            f"evaluation budget (`population_size` left out); else none", _de_collapse),
        "collapse_genes": _rule(
            f"{_DE_COLLAPSE_GENES} where the package writes collapse_restart; else none",
            _de_collapse_genes),
        "restarts": _rule(_shown_default(_DE_RESTARTS),
                          lambda s, f: None if _de_writes(s, f) is None else _DE_RESTARTS,
                          lambda s, f: _DE_RESTARTS),
    }
    _population = (_DE_LEAST, False)
    _added = frozenset({"initial_genomes", "evaluation_budget", "asynchronous",
                        "collapse_restart", "polish", "low_cr_share",
                        "reduction_exponent", "crossover", "collapse_genes", "p_end",
                        "self_adaptive", "polish_sweep", "polish_sweep_refine",
                        "polish_sweep_idle", "polish_sweep_away", "polish_sweep_fine",
                        "polish_sweep_fine_early"})
    _peer_names = {**_run_peers(), **_rows_peers("De"),
                   "popsize": "scipy's popsize is a number per gene; population_size= is "
                              "the number of genomes (scipy's popsize times the genes)",
                   "mutation": "scipy's mutation, the weight F (a pair dithers it), goes with "
                               "the crossover rate in control=bv.Fixed(f=F, cr=CR) or "
                               "bv.Dither(min_f=..., max_f=..., cr=CR)",
                   "recombination": "scipy's recombination, the crossover rate CR, is cr= of "
                                    "control=bv.Fixed(f=F, cr=CR)",
                   "maxiter": "the run's stop ends it: bv.Stop(generations=...) or "
                              "bv.Stop(evaluations=...)",
                   "integrality": "whole genes are a bv.Integer genome (or bv.IntRange in a "
                                  "bv.Space), which De rounds as scipy does",
                   "workers": "the fitness calls are shared by bv.run(parallel=True) on "
                              "threads or bv.processes(fitness, workers=k)",
                   "x0": "scipy's x0, the first member, is a row of initial_genomes=[x0]",
                   **dict.fromkeys(("tol", "atol"),
                                   "scipy's tol and atol end a run once its population's "
                                   "scores agree; the run's stop ends it here: "
                                   "bv.Stop(stagnation=k) after k generations without a "
                                   "better best, or bv.Stop(target=...)"),
                   **dict.fromkeys(("F", "CR"), "the weight F and the crossover rate CR go "
                                   "in control=bv.Fixed(f=F, cr=CR)"),
                   "variant": _PYGMO_VARIANTS,
                   "gen": "pygmo's gen, the generations of one evolve, is the stop's: "
                          "bv.Stop(generations=...)",
                   "init": "scipy's init array, a population of one member per row, is "
                           "initial_genomes="}
    _peer_values = {"strategy": lambda v: _strategy_note(v)}
    population_size: int | None = _library_rule(
        f"With `l_shade`: {_L_SHADE_PER_GENE} per gene (at least {_DE_LEAST})",
        _l_shade(lambda frame: max(_DE_LEAST, _L_SHADE_PER_GENE * (frame.genes or 0))))
    """The number of genomes, 4 to 2^24. Default: the budget / (25 × genes), at least 40 or one
    per gene, at most 18 per gene and never more than the budget, with an evaluation budget;
    with none 100. With `l_shade`: 18 per gene (at least 4)."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    l_shade: int | None = None
    """An evaluation budget over which the population shrinks linearly to 4 (L-SHADE;
    reduction_exponent bends the line); given, the settings left out take the module's L-SHADE
    defaults. Default: the stop's evaluation budget when `population_size` is left out; else
    no shrinking."""
    strategy: Literal["rand1", "best1"] | CurrentToPBest | CurrentToPBestRandomP | None = \
        _library_rule(f"With `l_shade`: {_L_SHADE_STRATEGY!r}",
                      _l_shade(lambda frame: _L_SHADE_STRATEGY))
    """"rand1", "best1", CurrentToPBest or CurrentToPBestRandomP: scipy's 'rand1bin' is "rand1",
    its 'rand1exp' "rand1" with crossover="exponential". Default: CurrentToPBest(p=0.5,
    archive=2.6) with an evaluation budget; with none CurrentToPBestRandomP(max_p=0.5,
    archive=1.0). With `l_shade`: CurrentToPBest(p=0.11, archive=2.6)."""
    control: Fixed | Dither | Jade | Shade | None = None
    """How the weight F and crossover rate CR are set: Fixed, Dither, Jade or Shade (scipy's
    mutation=F, recombination=CR is Fixed(f=F, cr=CR), its mutation=(low, high)
    Dither(min_f=low, max_f=high, cr=CR)). Default: Shade(memory=100) with an evaluation
    budget; with none Shade(memory=6)."""
    restarts: Literal["never"] | OnStagnation | None = None
    """"never" or OnStagnation. Default: "never"."""
    parallel_breeding: bool | None = _library(False)
    """Whether children are made on the thread pool, each from a random stream of its own: a run
    is repeatable either way, at any thread count, but True and False give different runs.
    Default: False."""
    initial_genomes: Matrix | None = None
    """Genomes that open the first population, one row of genes each, within the bounds (whole
    numbers on an Integer genome), at most `population_size`; the rest are drawn at random.
    Default: none."""
    evaluation_budget: int | None = None
    """The evaluations at which a generation is cut: the one that would pass it evaluates only
    the trials that fit, the other members staying as they are, so that Stop(evaluations=B) of
    the same B spends B exactly; it ends no run, the stop does (under another stop, or
    resumed, the run goes on past it in whole generations); a restart or a re-evaluation
    (`reevaluate` of control's handle) whose evaluations would pass it doesn't happen.
    Default: the stop's evaluation budget where the package sizes the population from it (not
    on islands); else none: whole generations."""
    asynchronous: bool | None = None
    """For AskTell's ask_one/tell_one: after the first population, one trial at a time, bred from
    the population as it stands and selected against its target when told, so k workers stay
    busy without a generation barrier (at most population_size trials out). Takes no restarts
    nor l_shade. Default: off."""
    collapse_restart: float | None = None
    """A guard against a population that collapsed onto one point, whose differences no longer
    move a gene out of its basin: once the members' values (and violations) agree within this
    fraction of the best's magnitude, the run restarts, the best kept and the others started
    from it with genes drawn anew (the k-th of the n − 1 others each gene with chance k/(n −
    1), one at least), unless the restart's evaluations would pass evaluation_budget. 0 or
    more, below 1; not with asynchronous. Default: 1e-06 where the package sizes the
    population from the stop's evaluation budget (`population_size` left out); else none."""
    polish: float | None = None
    """The share of the stop's evaluation budget, 0 (none) to 0.5, kept for a local method that
    starts from De's best once De has spent the rest: Mma by forward differences when run's
    constraints are functions, else Lbfgsb (its gradient by differences, or a built-in
    problem's). Given on a Space with IntRange or Choice parameters, it steps on the real
    genes active at De's best, the others held at its values. The polish spends no evaluation
    beyond the budget (it stops one gradient short of it), and of a stop's time what De leaves
    (none where De's last generation spent it); its best replaces De's only if better as De
    ranks them (the smaller violation first, then the score); `result.polish` says what it
    did; `on_generation` and the history see both phases, counted on from De's, `control` and
    `verbose` De's alone. bv.run only (AskTell and Islands refuse it). Default: 0.2 in bv.run
    on a Real genome (or a Space of Uniform and LogUniform parameters alone, without
    constraint functions) with Stop(evaluations=...), constraints as functions or none, no
    gradient, `l_shade` and `asynchronous` left out (and where the budget holds De's first
    population, that population the given initial_genomes, and the share two gradients by
    differences, on a genome with a gene that can move); else none."""
    low_cr_share: float | None = None
    """The chance, 0 to 1, of each trial to take its crossover rate as 1/D (D the genes) instead
    of the control's: such a trial moves one gene or two, so that on a function that is a sum
    over its genes a gene can leave a wrong basin while the others stay (Styblinski-Tang or
    Rastrigin in many genes on a small budget per gene). The rate used is the one the control
    learns from. Costs the functions whose genes interact (a rotated Ackley) where most trials
    take it. Default: none (every trial the control's rate)."""
    reduction_exponent: float | None = None
    """With l_shade (the package's default under a budget): the population at a share s of
    l_shade's evaluations is N0 + (4 - N0)·s^exponent instead of falling linearly, above 0 and
    at most 1 (1 is linear). Below 1 it falls fast from the first population N0 and slowly
    near the end, so the run gets more generations from the same budget. Refused without
    l_shade. Default: none (linear)."""
    crossover: Literal["binomial", "exponential"] | None = None
    """How a trial takes genes from its mutant: "binomial", each gene with chance CR and one gene
    always; or "exponential", a run of adjacent genes from a random one on, wrapping around,
    each further gene while a uniform draw stays below CR (at most every gene). CR is the
    control's, which a learning control learns from. Default: "binomial"."""
    collapse_genes: int | None = None
    """With collapse_restart: the most genes a member restarted after a collapse draws anew, at
    least 1. The k-th of the n − 1 others then draws exactly ceil(k·m/(n − 1)) genes (m this,
    at most the genes), dealt in turn from one shuffle of the genes, so that the members probe
    different genes and each keeps the rest of the best: on a function that is a sum over its
    genes a gene left in a wrong basin gets out alone. Refused without collapse_restart.
    Default: 1 where the package writes collapse_restart; else none (each gene with chance
    k/(n − 1)). Default: 1 where the package writes collapse_restart; else none."""
    self_adaptive: bool | None = None
    """Each member carries its own weight F and crossover rate CR in place of the control's (the
    control is not used): a trial takes its target's pair, each of the two drawn anew with
    chance 0.1 (F uniform in [0.1, 1), CR in [0, 1)), and a trial that replaces its target
    leaves its pair there; members start at F = 0.5, CR = 0.9. With strategy="rand1" it
    finished Styblinski-Tang at 200 genes and Levy at 150 at 1,000 evaluations a gene, where
    the package's default stalls, and cost the rotated and ill-conditioned functions
    (bench/defaults_suite.py). Not with asynchronous. Default: off."""
    p_end: float | None = None
    """With l_shade (the package's default under a budget) and a current-to-pbest strategy: the
    p (max_p for CurrentToPBestRandomP) the run reaches as l_shade's evaluations run out, p
    moving to it linearly from the strategy's own as they pass, so that the run draws its pbest
    from fewer of the best late and turns greedier as its budget ends; above 0 and at most 1.
    Refused without l_shade or with 'rand1' or 'best1'. Default: none (p stays the strategy's)."""

    polish_sweep: int | None = None
    """After the polish's Lbfgsb ends converged short of the budget: sweeps over the genes one at
    a time from its best, each gene tried at this many points spread across its bounds (one in
    each of as many equal slices, at an offset drawn per gene and sweep, in a shuffled order)
    and set to the best of them where the score is better; after a sweep that moved a gene,
    Lbfgsb again from there and another sweep, until the sweeps no longer fit in the budget
    (or, with polish_sweep_idle, a number of them in a row move none). On a function that is a
    sum over its genes it takes a gene left in a wrong basin to a better one, which Lbfgsb
    cannot (Styblinski-Tang at 200 genes and Levy at 150 at 1,000 evaluations a gene;
    bench/defaults_suite.py); elsewhere a sweep costs this many evaluations a gene and keeps
    the point. Each sweep is a generation of the history; result.polish counts the sweeps and
    the genes they moved ("sweeps", "moved"). The points are scored as the run scores its
    genomes (batches, parallel=True, bv.processes, a built-in problem; a round too quick to
    pay for the threads or workers on this thread). 0 (none) or at least 2; with polish, not
    with constraints. Default: 8 where the polish runs without constraint functions, chosen on
    the choosing half of bench/defaults_suite.py by the worst seed (none there; a resumed run
    takes the saved run's)."""
    polish_sweep_refine: int | None = None
    """With the polish's sweep: each gene's this many best swept points walked down their basin
    along that gene before they are compared (the points a quarter slice either side, then steps
    doubling to a bracket and parabolas through it, 6 calls each), so that a point in a better
    basin is judged by that basin's bottom rather than by where it landed. Its calls count as
    the sweep's; a sweep runs only where its points and walks fit in what is left. 0 (none) or
    more; refused where polish_sweep is, and with polish_sweep=0. Default: 1 wherever the sweep
    runs, chosen on the choosing half of bench/defaults_suite.py by the worst seed (a resumed run
    takes the saved run's: none for a checkpoint saved before it was a default)."""
    polish_sweep_idle: int | None = None
    """With the polish's sweep: the sweeps end after this many in a row that move no gene; each
    sweep draws new offsets for its points (and its walks start from them), so one after a
    sweep that moved nothing may find a gene's better basin. 0: sweeps on while they fit in
    what is left. Its sweeps count as the others; 0 or more; refused where polish_sweep is,
    and with polish_sweep=0. Default: 0 wherever the sweep runs, chosen on the choosing half
    of bench/defaults_suite.py by the worst seed and judged on the other (Rastrigin at 250 and
    150 genes, 5.97 and 4.97 to 0.995 on the worst seed, no seed worse), at 1.12 to 1.14 times
    the evaluations of 1 and up to 1.34 times its wall time (a resumed run takes the saved
    run's: 1 for a checkpoint saved before the setting, or before 0 was the default)."""

    polish_sweep_away: bool | None = None
    """With the polish's walks: where a gene's best swept point lies within half a slice of the
    gene's value, in the basin the gene is in, the best of its points farther away is walked
    too (6 calls more), so that a better basin beside a point of the gene's own is found.
    False: the best points alone. Refused where polish_sweep is, and with polish_sweep=0.
    Default: True wherever the sweep runs, chosen on the choosing half of
    bench/defaults_suite.py by the worst seed and judged on the other (Rastrigin at 250 genes
    0.995 to 5.3e-11 on the worst seed; a resumed run takes the saved run's: False for a
    checkpoint saved before the setting)."""

    polish_sweep_fine: bool | None = None
    """With the polish's sweep: the sweeps end with each gene's value walked along the gene from
    steps a ten-thousandth of its range (16 calls a gene, kept from the first sweep on out of
    the sweeps' and the later local runs' share), so that a kink or a cusp the local method
    stops short of (a sum of absolute values, a square root at the optimum) is closed on; kept
    only where 4 genes walked so first took more than rounding off the local method's score,
    else their steps are undone and the sweeps have the whole budget. False: the sweeps alone.
    Refused where polish_sweep is, and with polish_sweep=0. Default: True wherever the sweep
    runs, chosen on the choosing half of bench/defaults_suite.py by the worst seed and judged
    on the other (Alpine at 250 genes 0.00116 to 1.1e-7 on the median; Ackley at 300 5.3e-8 to
    6.6e-11 on the median; no seed worse; a resumed run takes the saved run's: False for a
    checkpoint saved before the setting)."""

    polish_sweep_fine_early: bool | None = None
    """With the polish's small steps: their calls are kept out of the first local run's share
    too; where that run ends on what it has, not converged, 4 genes walked from small steps
    weigh what they take off the score a call against what the run took over its last
    quarter of calls, and the faster has the rest (the steps over every gene, then the local
    method again; or the run going on from where it ended, bit for bit as one never stopped,
    unprobed where that quarter took its score down by half or more). False: the first local
    run has the whole share. Refused where polish_sweep_fine is, and with
    polish_sweep_fine=False. Default: True wherever the small steps run, chosen on the
    choosing half of bench/defaults_suite.py by the worst seed and judged on the other
    (Alpine at 250 genes 0.0026 to 2.5e-7 on the worst seed, the ellipsoid at 200 1.2e-4 to 0
    on the median; no seed of either half 1.5 times worse; a resumed run takes the saved
    run's: False for a checkpoint saved before the setting)."""

    _own_check = Algorithm._own_check | {"strategy", "polish"}

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        if name == "strategy":
            found = _problem(value, _hints(De)["strategy"])
            if found is not None and isinstance(value, str) \
                    and (scipy := _scipy_strategy(value)) is not None:
                return found[0], f"{found[1]}: {scipy}"
            return found
        if name == "polish":
            found = _problem(value, _hints(De)["polish"])
            if found is not None and isinstance(value, (bool, np.bool_)):
                return found[0], f"{found[1]}: {_SCIPY_POLISH}"
            if found is None and not 0.0 <= value <= 0.5:
                return ValueError, f"must be 0 (none) to 0.5, got {value!r}"
            return found
        if name == "polish_sweep":
            found = super()._check(name, value)
            if found is None and value == 1:
                return ValueError, f"must be 0 (none) or at least 2 points a gene, got {value!r}"
            return found
        if name == "low_cr_share" and not 0.0 <= value <= 1.0:
            return ValueError, f"must be between 0 and 1, got {value!r}"
        if name in ("reduction_exponent", "p_end") and not 0.0 < value <= 1.0:
            return ValueError, f"must be above 0 and at most 1, got {value!r}"
        return super()._check(name, value)

    def _first_whose(self) -> str:
        """What sets the size of the first population."""
        return ("the population_size given" if self.population_size is not None
                else f"{_L_SHADE_PER_GENE} per gene with l_shade" if self.l_shade is not None
                else "the asynchronous mode's default population_size" if self.asynchronous
                else "the smallest population_size")

    def to_dict(self) -> dict[str, Any]:
        if self.polish:
            # The polish is the package's: the module's record has no place for it.
            raise ValueError(
                "De.polish is run by bv.run, which follows De with a local method; AskTell, "
                "Islands and a settings record hand De to the module alone, which has no "
                "polish: leave it out there")
        for name in ("polish_sweep", "polish_sweep_refine", "polish_sweep_idle",
                     "polish_sweep_away", "polish_sweep_fine", "polish_sweep_fine_early"):
            value = getattr(self, name)
            # (0 sweeps on, and False walks as before: any given asks for the sweep.)
            if value if name not in ("polish_sweep_idle", "polish_sweep_away",
                                     "polish_sweep_fine", "polish_sweep_fine_early") \
                    else value is not None:
                raise ValueError(
                    f"De.{name} follows bv.run's polish; AskTell, Islands and a settings "
                    "record hand De to the module alone, which has no polish: leave it out "
                    "there")
        frame = _FRAME.get()
        # A resumed run has its population: a budget it has spent ends it at once.
        # (Islands share one budget: the model weighs their first generations together.)
        if frame is not None and frame.evaluations is not None and frame.kind in _DE_KINDS \
                and frame.islands == 1 and _saved_for(self) is None:
            first = _de_first_population(self, frame)
            budget = frame.evaluations
            if first is not None and budget < first:
                # The first generation alone would spend more than the budget.
                smaller = ", or a smaller population_size" if first > _DE_LEAST else ""
                raise ValueError(
                    f"De: Stop(evaluations={budget}) is below the first population of "
                    f"{first} genomes ({self._first_whose()}): give at least {first} "
                    f"evaluations{smaller}")
        out = super().to_dict()
        out.pop("polish", None)
        out.pop("polish_sweep", None)
        out.pop("polish_sweep_refine", None)
        out.pop("polish_sweep_idle", None)
        out.pop("polish_sweep_away", None)
        out.pop("polish_sweep_fine", None)
        out.pop("polish_sweep_fine_early", None)
        return out


def _de_islands_firsts(islands: Sequence[De], frame: _Frame, whole: int) -> list[int | None]:
    """Each island's first population when the islands share `whole` evaluations."""
    share = dataclasses.replace(frame, evaluations=whole // len(islands), whole=whole)
    return [_de_first_population(island, share) for island in islands]


def refuse_islands_below_first(islands: Sequence[Any], frame: _Frame | None,
                               saved: bool) -> None:
    """Islands of De spend whole generations of one budget: refused where their first
    generations together pass it, naming the least budget that holds them."""
    # (Islands of De run on a Real genome alone; the module refuses the others.)
    if frame is None or frame.whole is None or frame.kind != "real" or saved \
            or not islands or not all(isinstance(island, De) for island in islands):
        return
    whole = frame.whole
    firsts = _de_islands_firsts(islands, frame, whole)
    if any(first is None for first in firsts):
        return
    sizes = [int(first) for first in firsts if first is not None]
    if sum(sizes) <= whole:
        return
    count = len(islands)
    smaller = ", or a smaller population_size" if max(sizes) > _DE_LEAST else ""
    if len(set(sizes)) == 1:
        raise ValueError(
            f"De: Stop(evaluations={whole}) is below the first population of {sizes[0]} "
            f"genomes on each of {count} islands ({islands[0]._first_whose()}): give at "
            f"least {sizes[0] * count} evaluations{smaller}")
    # The defaults grow with the share, so the least budget is the first one whose
    # first generations fit it (never below the sum found).
    least = sum(sizes)
    while (spent := sum(int(f or 0) for f in _de_islands_firsts(islands, frame, least))) \
            > least:
        least = spent
    largest = sizes.index(max(sizes))
    # Islands of one size in a row are written once, with their count: "12 + 39 of 4".
    runs = [(size, len(list(group))) for size, group in itertools.groupby(sizes)]
    terms = " + ".join(str(size) if k == 1 else f"{k} of {size}" for size, k in runs)
    raise ValueError(
        f"De: Stop(evaluations={whole}) is below the first generation of the {count} "
        f"islands, {sum(sizes)} genomes ({terms}; island {largest}: "
        f"{islands[largest]._first_whose()}): give at least {least} evaluations{smaller}")
