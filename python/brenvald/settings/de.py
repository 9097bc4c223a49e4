"""Differential evolution and its strategies, weight controls and restarts."""

from __future__ import annotations

from typing import Literal

from .base import _PARALLEL_BREEDING_DOC, _SEED_DOC, Algorithm, Settings, _library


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


class De(Algorithm):
    """Differential evolution, on real genomes."""

    _type = "de"
    _doc = {
        "population_size": "The number of genomes, 4 to 2^24. Default: 100, or 18 per gene "
                           "(at least 4) with `l_shade`.",
        "seed": _SEED_DOC,
        "l_shade": "An evaluation budget over which the population shrinks linearly to 4 "
                   "(L-SHADE). Default: no shrinking.",
        "strategy": "\"rand1\", \"best1\", CurrentToPBest or CurrentToPBestRandomP. Default: "
                    "CurrentToPBestRandomP(max_p=0.2, archive=1.0); with `l_shade`, "
                    "CurrentToPBest(p=0.11, archive=2.6).",
        "control": "How the weight F and crossover rate CR are set: Fixed, Dither, Jade or "
                   "Shade. Default: Shade(memory=100); with `l_shade`, Shade(memory=6).",
        "restarts": "\"never\" or OnStagnation. Default: OnStagnation(tolerance=1e-12, "
                    "patience=200); with `l_shade`, \"never\".",
        "parallel_breeding": _PARALLEL_BREEDING_DOC,
    }
    _population = (4, False)
    population_size: int | None = None
    seed: int | None = None
    l_shade: int | None = None
    strategy: Literal["rand1", "best1"] | CurrentToPBest | CurrentToPBestRandomP | None = None
    control: Fixed | Dither | Jade | Shade | None = None
    restarts: Literal["never"] | OnStagnation | None = None
    parallel_breeding: bool | None = _library(False)
