"""The settings classes, as type checkers see them. Written by `make stubs` from the
modules of this folder; `__init__.py` finds the same modules when it runs."""

from .base import *  # noqa: F401,F403
from .base import _Frame as _Frame  # noqa: F401
from .bo import *  # noqa: F401,F403
from .cmaes import *  # noqa: F401,F403
from .de import *  # noqa: F401,F403
from .es import *  # noqa: F401,F403
from .ga import *  # noqa: F401,F403
from .genomes import *  # noqa: F401,F403
from .gradient import *  # noqa: F401,F403
from .multi_objective import *  # noqa: F401,F403
from .neuroevolution import *  # noqa: F401,F403
from .open_es import *  # noqa: F401,F403
from .operators import *  # noqa: F401,F403
from .pso import *  # noqa: F401,F403
from .runs import *  # noqa: F401,F403

MULTI_OBJECTIVE: frozenset[str]
CLASS_NAMES: dict[str, str]
IGNORES_CONSTRAINTS: frozenset[str]
_MODULES: dict[str, list[type]]
_ORDER: list[str]
_EXPORTED: list[str]

__all__ = [
    "to_json",
    "Settings",
    "Algorithm",
    "Acquisition",
    "ExpectedImprovement",
    "LogExpectedImprovement",
    "ProbabilityOfImprovement",
    "UpperConfidenceBound",
    "Noise",
    "FixedNoise",
    "LearnedNoise",
    "Kernel",
    "Matern52",
    "SquaredExponential",
    "Bo",
    "Cmaes",
    "CurrentToPBest",
    "CurrentToPBestRandomP",
    "Fixed",
    "Dither",
    "Jade",
    "Shade",
    "OnStagnation",
    "De",
    "Es",
    "Acceptance",
    "Improving",
    "NotWorse",
    "Annealing",
    "Tabu",
    "Ga",
    "Islands",
    "LocalSearch",
    "Genome",
    "Binary",
    "Integer",
    "Real",
    "Permutation",
    "AdaptiveReal",
    "NetworkGenome",
    "Step",
    "Gradient",
    "Momentum",
    "Nesterov",
    "Adam",
    "Adamw",
    "CustomCoefficients",
    "FirstOrder",
    "NelderMead",
    "Mma",
    "Lbfgsb",
    "Continuation",
    "Decomposition",
    "Tchebycheff",
    "Pbi",
    "Nsga2",
    "Nsga3",
    "Spea2",
    "Moead",
    "SmsEmoa",
    "Neat",
    "Optimizer",
    "AdamOptimizer",
    "SgdOptimizer",
    "OpenEs",
    "Selection",
    "Tournament",
    "Rank",
    "Roulette",
    "StochasticUniversalSampling",
    "Truncation",
    "Random",
    "LexicographicTournament",
    "DoubleTournament",
    "Tarpeian",
    "Crossover",
    "UniformCrossover",
    "PointCrossover",
    "NoCrossover",
    "SimulatedBinaryCrossover",
    "BlendCrossover",
    "ArithmeticCrossover",
    "OrderCrossover",
    "PartiallyMappedCrossover",
    "CycleCrossover",
    "EdgeRecombinationCrossover",
    "SubtreeCrossover",
    "OnePointCrossover",
    "DifferentialEvolutionCrossover",
    "Mutation",
    "BitFlip",
    "UniformMutation",
    "GaussianMutation",
    "PolynomialMutation",
    "SwapMutation",
    "InversionMutation",
    "InsertionMutation",
    "ScrambleMutation",
    "SelfAdaptiveMutation",
    "SubtreeMutation",
    "PointMutation",
    "HoistMutation",
    "ShrinkMutation",
    "ConstantMutation",
    "Mutations",
    "Scheme",
    "Generational",
    "SteadyState",
    "MuPlusLambda",
    "MuCommaLambda",
    "Variation",
    "Pso",
    "Stop",
    "Run",
    "Problem",
]
