"""The settings classes: one keyword-only class per record of the settings JSON.

Each class writes its record's keys. A setting left as None takes a default:
the package's own where the class's help names one (a population size, the
operators that suit the genome, a mutation rate of 1/n per gene), which `run`
and `Run` write into the JSON, otherwise the library's, which the help names
too. Values the package can judge on its own (a negative count, a bound that is
not a finite number, a name not in the list) are refused when the object is
made; the others are checked by `run`, whose messages name the class and field.

    >>> Ga(population_size=50, select=Tournament(size=3),
    ...    crossover=SimulatedBinaryCrossover(eta=15), mutate=PolynomialMutation(eta=20))
    Ga(population_size=50, select=Tournament(size=3), ...)
"""

from __future__ import annotations

import importlib as _importlib
import pathlib as _pathlib
import typing
from typing import Any

from .. import _methods
from ._stub import modules as _modules
from .base import _Frame  # noqa: F401  (annotations of the classes name it)


def _public(module: Any) -> dict[str, Any]:
    """What `from <module> import *` gives: its `__all__`, or its names without a leading
    underscore."""
    names = getattr(module, "__all__", None)
    if names is None:
        names = [n for n in vars(module) if not n.startswith("_")]
    return {n: getattr(module, n) for n in names}


def _gathered() -> dict[str, list[type]]:
    """Imports every module of the package, the shared base first, and takes in its public
    names as a star import would: a method's module dropped into this folder is found
    without a line here. Returns each module's own public classes, in the order it defines
    them, by the module's name."""
    space = globals()
    own: dict[str, list[type]] = {}
    owner: dict[str, str] = {}
    for name in _modules(_pathlib.Path(__path__[0])):
        module = _importlib.import_module(f"{__name__}.{name}")
        own[name] = []
        for key, value in _public(module).items():
            if isinstance(value, type) and value.__module__ == module.__name__:
                if key in owner:
                    raise ImportError(f"{__name__}: {name} and {owner[key]} both define {key}")
                owner[key] = name
                own[name].append(value)
            elif key in owner:
                continue  # a class keeps the name its own module gave it
            space[key] = value
    return own


_MODULES = _gathered()


def _algorithm_classes() -> dict[str, type[Algorithm]]:
    """Every algorithm class that names its type, by that type."""
    found: dict[str, type[Algorithm]] = {}
    todo = list(Algorithm.__subclasses__())
    while todo:
        c = todo.pop(0)
        todo.extend(c.__subclasses__())
        tag = vars(c).get("_type")
        if isinstance(tag, str):
            found[tag] = c
    return found


# The algorithms of several objectives, by type, as the module's registry says.
MULTI_OBJECTIVE = frozenset(t for t, m in _methods.METHODS.items() if m.multi_objective)
# The class that writes each "type" of algorithm, by its name, for messages.
CLASS_NAMES = {t: c.__name__ for t, c in _algorithm_classes().items()}
# The algorithms that drop a constraint violation, by type, as the registry says.
IGNORES_CONSTRAINTS = frozenset(t for t, m in _methods.METHODS.items()
                                if m.constraints == "dropped")


# The order `from brenvald import *` has always given the classes in; a class written later
# follows them, by its module's name, then in the order its module defines them.
_ORDER = """
Settings Genome Binary Integer Real Permutation AdaptiveReal NetworkGenome Selection
Tournament Rank Roulette StochasticUniversalSampling Truncation Random
LexicographicTournament DoubleTournament Tarpeian Crossover UniformCrossover PointCrossover
NoCrossover SimulatedBinaryCrossover BlendCrossover ArithmeticCrossover OrderCrossover
PartiallyMappedCrossover CycleCrossover EdgeRecombinationCrossover SubtreeCrossover
OnePointCrossover DifferentialEvolutionCrossover Mutation BitFlip UniformMutation
GaussianMutation PolynomialMutation SwapMutation InversionMutation InsertionMutation
ScrambleMutation SelfAdaptiveMutation SubtreeMutation PointMutation HoistMutation
ShrinkMutation ConstantMutation Mutations Scheme Generational SteadyState MuPlusLambda
MuCommaLambda Variation CurrentToPBest CurrentToPBestRandomP Fixed Dither Jade Shade
OnStagnation Acceptance Improving NotWorse Annealing Tabu Step Gradient Momentum Nesterov
Adam Adamw Optimizer AdamOptimizer SgdOptimizer CustomCoefficients Acquisition
ExpectedImprovement LogExpectedImprovement ProbabilityOfImprovement UpperConfidenceBound
Noise FixedNoise LearnedNoise Kernel Matern52 SquaredExponential Decomposition Tchebycheff
Pbi Algorithm Ga Neat De Es Islands Cmaes Pso OpenEs LocalSearch FirstOrder Bo NelderMead
Mma Lbfgsb Continuation Nsga2 Nsga3 Spea2 Moead SmsEmoa Stop Run Problem
""".split()


def _exported() -> list[str]:
    """`to_json` and every public class of the family modules, each made to report this
    package as its module, where pickles and help have always found it."""
    rank = {name: i for i, name in enumerate(_ORDER)}
    written = [c for own in _MODULES.values() for c in own]
    written.sort(key=lambda c: rank.get(c.__name__, len(rank)))
    for c in written:
        c.__module__ = __name__
    return ["to_json"] + [c.__name__ for c in written]


_EXPORTED = _exported()
# Type checkers read __init__.pyi, which `make stubs` writes from the folder's modules.
if not typing.TYPE_CHECKING:
    __all__ = _EXPORTED
