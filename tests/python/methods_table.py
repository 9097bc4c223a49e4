"""One record for each registered method, from which the shared tests take their case of
it: the AskTell loop, resume and repeat, checkpoints and their tags, the package's
defaults, constraints, the settings classes, the population a run ends with and the
genomes given to start one. A new method adds its record here and gets every one of
those tests; a test file keeps its own cases only for what differs within one method.

What a record says of its method beside its settings (objectives, genome kinds,
constraints, gradients) is read from the module's table of methods, not written here."""
from __future__ import annotations

import dataclasses
import json
from collections.abc import Callable, Mapping
from types import MappingProxyType
from typing import Any

import numpy as np

import brenvald as bv
from brenvald._methods import METHODS, Method

from support import KINDS, SBX, ga, local_search

REAL = {"type": "real", "bounds": [[1, 10]] * 3}
MULTI = {"type": "real", "bounds": [[-4, 4]] * 4}
X4 = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], float)
Y4 = np.array([0, 1, 1, 0], float)


def bowl(x):
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum((x - 4.0) ** 2))


def bowl_gradient(x):
    return bowl(x), 2.0 * (np.asarray(x, dtype=np.float64) - 4.0)


def kind_score(x):
    return float(np.sum((np.asarray(x, dtype=np.float64) - 2.0) ** 2))


def two(x):
    x = np.asarray(x, dtype=np.float64)
    return [float(np.sum((x - 2.0) ** 2)), float(np.sum((x + 2.0) ** 2))]


def xor(net):
    out = net.feed_forward().activate(X4)[:, 0]
    return 4.0 - float(((out - Y4) ** 2).sum())


def directions():
    return bv.das_dennis(2, 11).tolist()


SAVED = b"_brenvald::checkpoint::Saved<'_, %s>"


@dataclasses.dataclass(frozen=True)
class Record:
    """A method's case in the shared tests."""

    # A small seeded record of the module's settings ({"type": <name>, ...}), for `genome`.
    algorithm: Mapping[str, Any]
    # The checkpoint configuration a run of `algorithm` on `genome` saves (the header's tag,
    # inside Saved<'_, ...>).
    tag: str
    genome: Any = dataclasses.field(default_factory=lambda: REAL)
    fitness: Callable[[Any], Any] = bowl
    # None: the method's count of objectives, each minimized.
    objectives: tuple[str, ...] | None = None
    # How the fitness answers: "plain" (its value) or "gradient" ((value, gradient), given
    # with combined_gradient=True).
    told: str = "plain"
    generations: int = 5
    # What the package's class can't run without beside `seed`, or what keeps its runs
    # short: every run of it at the package's defaults takes these.
    needs: Mapping[str, Any] = dataclasses.field(default_factory=lambda: MappingProxyType({}))
    # The saved run at the package's defaults: settings beside `needs`, and the evaluations
    # of its first part.
    saved: Mapping[str, Any] = dataclasses.field(default_factory=lambda: MappingProxyType({}))
    evaluations: int = 1000
    # Each step costs a model's fit: its runs are given tens of evaluations, not thousands.
    costly: bool = False
    # A small population, for the tests of what a run ends with and of the genomes given to
    # start one: the package class's settings beside `needs`, and how many genomes a run of
    # them ends with: a count, "simplex" (one more than the genes) or "evaluations" (every
    # point it evaluated).
    population: Mapping[str, Any] = dataclasses.field(
        default_factory=lambda: MappingProxyType({}))
    ends_with: int | str = 1

    @property
    def name(self) -> str:
        return self.algorithm["type"]

    @property
    def method(self) -> Method:
        return METHODS[self.name]

    @property
    def senses(self) -> list[str]:
        if self.objectives is not None:
            return list(self.objectives)
        return ["minimize"] * (2 if self.method.multi_objective else 1)

    @property
    def saved_tag(self) -> bytes:
        return SAVED % self.tag.encode()

    @property
    def cls(self) -> type:
        return getattr(bv, self.method.class_name)

    def package_algorithm(self, seed: int = 1, **more: Any) -> Any:
        """The package's class at its defaults but for `needs`, seeded where it takes a
        seed."""
        seeded = {"seed": seed} if "seed" in {f.name for f in dataclasses.fields(self.cls)} \
            else {}
        return self.cls(**seeded, **{**self.needs, **more})

    def small(self, seed: int = 3, **more: Any) -> Any:
        """The package's class with the record's small population."""
        return self.package_algorithm(seed, **{**self.population, **more})

    def population_size(self, genes: int, evaluations: int) -> int:
        """How many genomes a run of `small()` on `genes` genes ends with."""
        if self.ends_with == "simplex":
            return genes + 1
        if self.ends_with == "evaluations":
            return evaluations
        assert isinstance(self.ends_with, int), self.ends_with
        return self.ends_with

    @property
    def given_as(self) -> str | None:
        """The package class's setting of the genomes a run starts from: "initial_genomes"
        (rows), "initial_genome" (one row) or None (it takes none)."""
        fields = {f.name for f in dataclasses.fields(self.cls)}
        return next((f for f in ("initial_genomes", "initial_genome") if f in fields), None)

    @property
    def on_reals(self) -> bool:
        """Whether it runs on a vector of reals (`REAL` and the like)."""
        return "real" in self.method.kinds

    @property
    def honours_constraints(self) -> bool:
        return self.method.constraints in ("violation", "values")


def _ga_tag() -> str:
    return ("brenvald::algorithm::ga::Ga<brenvald::genome::real::Real, "
            "_brenvald::operators::AnySelect, _brenvald::operators::RealCrossover, "
            "_brenvald::operators::RealMutation>")


def _multi(name: str, cls: str, population: Mapping[str, Any] | None = None,
           ends_with: int = 6, **extra: Any) -> Record:
    return Record(
        population={"population_size": 6} if population is None else population,
        ends_with=ends_with,
        algorithm={"type": name, "variation": SBX, "seed": 3, **extra}, genome=MULTI,
        fitness=two,
        tag=(f"brenvald::multi::{name}::{cls}<brenvald::genome::real::Real, "
             "_brenvald::operators::RealCrossover, _brenvald::operators::RealMutation, 2>"),
        evaluations=300 if name == "sms_emoa" else 500)


def _plain(name: str, cls: str) -> str:
    return f"brenvald::algorithm::{name}::{cls}"


_RECORDS = [
    Record(algorithm=ga("real", population_size=8), genome=KINDS["real"][0],
           fitness=kind_score, tag=_ga_tag(), population={"population_size": 6}, ends_with=6),
    Record(algorithm={"type": "neat", "seed": 1, "population_size": 20},
           genome=bv.NetworkGenome(inputs=2, outputs=1), objectives=("maximize",),
           fitness=xor, generations=4, tag="brenvald::neat::Neat", evaluations=300,
           population={"population_size": 6}, ends_with=6),
    Record(algorithm={"type": "de", "population_size": 6, "seed": 5}, tag=_plain("de", "De"),
           saved={"polish": 0}, evaluations=2000, population={"population_size": 6}, ends_with=6),
    Record(algorithm={"type": "es", "parents": 2, "offspring": 4, "seed": 5},
           tag=_plain("es", "Es"), population={"parents": 3, "offspring": 6}, ends_with=3),
    Record(algorithm={"type": "islands", "islands": [ga("real", population_size=4),
                                                    ga("real", population_size=4, seed=6)],
                      "interval": 2},
           generations=6, tag=f"brenvald::algorithm::islands::Islands<{_ga_tag()}>",
           needs={"islands": [bv.Ga(seed=1), bv.Ga(seed=2)]},
           population={"islands": [bv.Ga(population_size=4, seed=1),
                                   bv.Ga(population_size=4, seed=2)]}, ends_with=8),
    Record(algorithm={"type": "cmaes", "seed": 5}, generations=6,
           tag=_plain("cmaes", "Cmaes"), evaluations=300, population={"population_size": 6},
           ends_with=6),
    Record(algorithm={"type": "pso", "population_size": 4, "seed": 5},
           objectives=("maximize",), tag=_plain("pso", "Pso"), population={"population_size": 6},
           ends_with=6),
    Record(algorithm={"type": "open_es", "population_size": 4, "seed": 5},
           tag=_plain("open_es", "OpenEs"), population={"population_size": 6}, ends_with=6),
    Record(algorithm=local_search("real"), genome=KINDS["real"][0], fitness=kind_score,
           tag=("brenvald::algorithm::local_search::LocalSearch<brenvald::genome::real::Real, "
                "_brenvald::operators::RealMutation>"), evaluations=300),
    Record(algorithm={"type": "first_order", "step": {"type": "adam", "learning_rate": 0.5},
                      "seed": 5},
           fitness=bowl_gradient, told="gradient", generations=6,
           tag=_plain("first_order", "FirstOrder"), evaluations=100),
    Record(algorithm={"type": "bo", "seed": 5, "initial_points": 3, "raw_samples": 50,
                      "batch": 2},
           generations=3, tag=_plain("bo", "Bo"), needs={"raw_samples": 50},
           evaluations=12, costly=True, ends_with="evaluations"),
    Record(algorithm={"type": "nelder_mead", "seed": 5}, generations=8,
           tag=_plain("nelder_mead", "NelderMead"), evaluations=40, ends_with="simplex"),
    Record(algorithm={"type": "mma", "seed": 5}, fitness=bowl_gradient, told="gradient",
           generations=6, tag=_plain("mma", "Mma"), evaluations=5),
    Record(algorithm={"type": "lbfgsb", "seed": 5}, fitness=bowl_gradient, told="gradient",
           generations=6, tag=_plain("lbfgsb", "Lbfgsb"), evaluations=40),
    Record(algorithm={"type": "continuation", "algorithm": {"type": "lbfgsb", "seed": 5},
                      "stages": 2, "generations": 3},
           fitness=bowl_gradient, told="gradient", generations=6,
           tag="brenvald::algorithm::continuation::Continuation<"
               "brenvald::algorithm::lbfgsb::Lbfgsb>",
           needs={"algorithm": bv.Lbfgsb(seed=1), "stages": 2}, saved={"generations": 3},
           evaluations=40),
    _multi("nsga2", "Nsga2", population_size=12),
    _multi("nsga3", "Nsga3", population_size=12, reference_directions=directions(),
           population={"population_size": 6,
                       "reference_directions": [[1, 0], [0.5, 0.5], [0, 1]]}),
    _multi("spea2", "Spea2", population_size=12),
    _multi("moead", "Moead", weights=directions(),
           population={"weights": [[1, 0], [0.75, 0.25], [0.5, 0.5], [0.25, 0.75], [0, 1]],
                       "neighbors": 3}, ends_with=5),
    _multi("sms_emoa", "SmsEmoa", population_size=12),
]
RECORDS: dict[str, Record] = {r.name: r for r in _RECORDS}
assert len(RECORDS) == len(_RECORDS), "two records of one method"


def by(test: Callable[[Record], bool]) -> list[str]:
    """The names of the records `test` holds for, in the registry's order."""
    return [name for name in METHODS if name in RECORDS and test(RECORDS[name])]


def run_settings(record: Record, generations: int | None = None) -> dict[str, Any]:
    """bv.run's and bv.AskTell's settings of the record's case."""
    return dict(genome=record.genome, algorithm=json.loads(json.dumps(record.algorithm)),
                objectives=record.senses,
                stop=bv.Stop(generations=record.generations if generations is None
                             else generations))


def run_options(record: Record) -> dict[str, Any]:
    """bv.run's arguments beside the settings: the record's fitness in its form."""
    options: dict[str, Any] = {"fitness": record.fitness,
                               "combined_gradient": record.told == "gradient"}
    if record.method.stages:
        options["on_stage"] = lambda index: None
    return options
