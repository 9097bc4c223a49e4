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

import typing

# One module per family of methods: a new method's classes go in a module of their own,
# imported here after the others.
from .base import *  # noqa: F401,F403
from .base import _Frame  # noqa: F401  (annotations of the classes name it)
from .genomes import *  # noqa: F401,F403
from .operators import *  # noqa: F401,F403
from .ga import *  # noqa: F401,F403
from .de import *  # noqa: F401,F403
from .strategies import *  # noqa: F401,F403
from .gradient import *  # noqa: F401,F403
from .bo import *  # noqa: F401,F403
from .multi_objective import *  # noqa: F401,F403
from .neuroevolution import *  # noqa: F401,F403
from .runs import *  # noqa: F401,F403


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


MULTI_OBJECTIVE = frozenset(t for t, c in _algorithm_classes().items() if c._multi_objective)
# The class that writes each "type" of algorithm, by its name, for messages.
CLASS_NAMES = {t: c.__name__ for t, c in _algorithm_classes().items()}


# The order `from brenvald import *` has always given the classes in; a class written later
# follows them, in the order of the imports above.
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
    written = [value for value in list(globals().values())
               if isinstance(value, type) and value.__module__.startswith(__name__ + ".")
               and not value.__name__.startswith("_")]
    rank = {name: i for i, name in enumerate(_ORDER)}
    written.sort(key=lambda c: rank.get(c.__name__, len(rank)))
    for c in written:
        c.__module__ = __name__
    return ["to_json"] + [c.__name__ for c in written]


_EXPORTED = _exported()
# mypy reads the module's public names instead: a computed __all__ would hide them all.
if not typing.TYPE_CHECKING:
    __all__ = _EXPORTED
