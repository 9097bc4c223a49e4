"""The settings classes: one keyword-only class per record of the settings JSON.

Each class writes exactly its record's keys; a setting left as None is left out,
so the module's default applies. A wrong keyword is a TypeError when the object
is made; the values themselves are checked by `run`, whose messages name the
class and the field.

    >>> Ga(population_size=50, select=Tournament(size=3),
    ...    crossover=SimulatedBinaryCrossover(eta=15), mutate=PolynomialMutation(eta=20))
    Ga(population_size=50, select=Tournament(size=3), ...)
"""

from __future__ import annotations

import dataclasses
import json
from collections.abc import Mapping, Sequence
from typing import Any, ClassVar, Literal, dataclass_transform

import numpy as np

__all__ = [
    "Settings", "to_json",
    # genomes
    "Genome", "Binary", "Integer", "Real", "Permutation", "AdaptiveReal", "NetworkGenome",
    # selections
    "Selection", "Tournament", "Rank", "Roulette", "StochasticUniversalSampling", "Truncation",
    "Random", "LexicographicTournament", "DoubleTournament", "Tarpeian",
    # crossovers
    "Crossover", "UniformCrossover", "PointCrossover", "NoCrossover", "SimulatedBinaryCrossover",
    "BlendCrossover", "ArithmeticCrossover", "OrderCrossover", "PartiallyMappedCrossover",
    "CycleCrossover", "EdgeRecombinationCrossover", "SubtreeCrossover", "OnePointCrossover",
    "DifferentialEvolutionCrossover",
    # mutations
    "Mutation", "BitFlip", "UniformMutation", "GaussianMutation", "PolynomialMutation",
    "SwapMutation", "InversionMutation", "InsertionMutation", "ScrambleMutation",
    "SelfAdaptiveMutation", "SubtreeMutation", "PointMutation", "HoistMutation", "ShrinkMutation",
    "ConstantMutation", "Mutations",
    # schemes
    "Scheme", "Generational", "SteadyState", "MuPlusLambda", "MuCommaLambda",
    # parts of algorithms
    "Variation", "CurrentToPBest", "CurrentToPBestRandomP", "Fixed", "Dither", "Jade", "Shade",
    "OnStagnation", "Acceptance", "Improving", "NotWorse", "Annealing", "Tabu",
    "Step", "Gradient", "Momentum", "Nesterov", "Adam", "Adamw",
    "Optimizer", "AdamOptimizer", "SgdOptimizer", "CustomCoefficients",
    "Acquisition", "ExpectedImprovement", "LogExpectedImprovement", "ProbabilityOfImprovement",
    "UpperConfidenceBound", "Noise", "FixedNoise", "LearnedNoise",
    "Kernel", "Matern52", "SquaredExponential", "Decomposition", "Tchebycheff", "Pbi",
    # algorithms
    "Algorithm", "Ga", "Neat", "De", "Es", "Islands", "Cmaes", "Pso", "OpenEs", "LocalSearch",
    "FirstOrder", "Bo", "NelderMead", "Mma", "Lbfgsb", "Continuation", "Nsga2", "Nsga3", "Spea2",
    "Moead", "SmsEmoa",
    # the run
    "Stop", "Run", "Problem",
]

Bounds = Sequence[tuple[float, float]] | Sequence[Sequence[float]] | np.ndarray
Vector = Sequence[float] | np.ndarray
Matrix = Sequence[Sequence[float]] | np.ndarray
Objective = Literal["minimize", "maximize"]


def _plain(value: Any) -> Any:
    """A value as JSON's types: settings objects as their records."""
    if isinstance(value, Settings):
        return value.to_dict()
    if isinstance(value, (str, bool, int, float)) or value is None:
        return value
    if isinstance(value, np.generic):
        return value.item()
    if isinstance(value, np.ndarray):
        return value.tolist()
    if hasattr(value, "_json"):  # the objects of bv.gp describe themselves
        return json.loads(value._json())
    if hasattr(value, "_description"):
        return value._description()
    if isinstance(value, Mapping):
        return {str(k): _plain(v) for k, v in value.items()}
    if isinstance(value, Sequence):
        return [_plain(v) for v in value]
    raise TypeError(f"a setting cannot be {type(value).__name__}")


def to_json(value: Any) -> str:
    """The JSON text of a settings object (or of a dict or list holding them)."""
    return json.dumps(_plain(value), separators=(",", ":"), allow_nan=False)


@dataclass_transform(kw_only_default=True)
class Settings:
    """The base of every settings class: a record of the settings JSON.

    `_type` is the record's tag ("type" in the JSON), none for untagged records;
    `_keys` maps the Python names that differ from the JSON keys.
    """

    _type: ClassVar[str | None] = None
    _keys: ClassVar[dict[str, str]] = {}

    def __init_subclass__(cls, **kwargs: Any) -> None:
        super().__init_subclass__(**kwargs)
        dataclasses.dataclass(kw_only=True, repr=False)(cls)

    def to_dict(self) -> dict[str, Any]:
        """The record as a dict of JSON values: its tag, then every setting that is set."""
        out: dict[str, Any] = {} if self._type is None else {"type": self._type}
        for f in dataclasses.fields(self):  # type: ignore[arg-type]
            value = getattr(self, f.name)
            if value is not None:
                out[self._keys.get(f.name, f.name)] = _plain(value)
        return out

    def to_json(self) -> str:
        """The record as JSON text."""
        return to_json(self)

    def __repr__(self) -> str:
        set_ = [
            f"{f.name}={getattr(self, f.name)!r}"
            for f in dataclasses.fields(self)  # type: ignore[arg-type]
            if getattr(self, f.name) is not None
        ]
        return f"{type(self).__name__}({', '.join(set_)})"


# ---- genomes --------------------------------------------------------------------------


class Genome(Settings):
    """The base of the genome classes."""


class Binary(Genome):
    """Bit strings of `length` bits."""

    _type = "binary"
    length: int


class Integer(Genome):
    """Whole numbers, each gene within its (low, high) pair of `bounds`."""

    _type = "integer"
    bounds: Sequence[tuple[int, int]] | Sequence[Sequence[int]] | np.ndarray


class Real(Genome):
    """Real numbers, each gene within its (low, high) pair of `bounds`."""

    _type = "real"
    bounds: Bounds


class Permutation(Genome):
    """Orderings of the numbers 0 to `length` - 1."""

    _type = "permutation"
    length: int


class AdaptiveReal(Genome):
    """Real numbers that carry their own mutation steps, the first `initial_step`."""

    _type = "adaptive_real"
    bounds: Bounds
    initial_step: float


class NetworkGenome(Genome):
    """Neural networks of `inputs` inputs and `outputs` outputs (Neat's genome)."""

    _type = "network"
    inputs: int
    outputs: int


# ---- selections -----------------------------------------------------------------------


class Selection(Settings):
    """The base of the selection classes."""


class Tournament(Selection):
    """The best of `size` genomes drawn at random."""

    _type = "tournament"
    size: int


class Rank(Selection):
    """Linear ranking with selection `pressure` (1 to 2)."""

    _type = "rank"
    pressure: float


class Roulette(Selection):
    """Fitness-proportionate selection."""

    _type = "roulette"


class StochasticUniversalSampling(Selection):
    """Fitness-proportionate selection with evenly spaced pointers."""

    _type = "stochastic_universal_sampling"


class Truncation(Selection):
    """Uniformly from the best `fraction` of the population."""

    _type = "truncation"
    fraction: float


class Random(Selection):
    """Uniformly at random."""

    _type = "random"


class LexicographicTournament(Selection):
    """A tournament of `size` that prefers the smaller of equally fit trees."""

    _type = "lexicographic_tournament"
    size: int
    bucket_ratio: float | None = None


class DoubleTournament(Selection):
    """A tournament on fitness and one on size, against bloat."""

    _type = "double_tournament"
    fitness_size: int
    parsimony: float
    size_first: bool


class Tarpeian(Selection):
    """`select`, after giving a `rate` of the larger-than-average trees the worst fitness."""

    _type = "tarpeian"
    select: Selection
    rate: float


# ---- crossovers -----------------------------------------------------------------------


class Crossover(Settings):
    """The base of the crossover classes."""


class UniformCrossover(Crossover):
    """Each gene from either parent."""

    _type = "uniform"


class PointCrossover(Crossover):
    """Segments between `points` cut points, from alternate parents."""

    _type = "point"
    points: int


class NoCrossover(Crossover):
    """The children are copies of the parents."""

    _type = "none"


class SimulatedBinaryCrossover(Crossover):
    """Simulated binary crossover of distribution index `eta`."""

    _type = "simulated_binary"
    eta: float


class BlendCrossover(Crossover):
    """BLX-alpha: genes drawn around the parents' interval, widened by `alpha`."""

    _type = "blend"
    alpha: float


class ArithmeticCrossover(Crossover):
    """Weighted means of the parents."""

    _type = "arithmetic"


class OrderCrossover(Crossover):
    """Order crossover of permutations."""

    _type = "order"


class PartiallyMappedCrossover(Crossover):
    """Partially mapped crossover of permutations."""

    _type = "partially_mapped"


class CycleCrossover(Crossover):
    """Cycle crossover of permutations."""

    _type = "cycle"


class EdgeRecombinationCrossover(Crossover):
    """Edge recombination of permutations."""

    _type = "edge_recombination"


class SubtreeCrossover(Crossover):
    """Swaps subtrees; `internal_rate` of the cut points are inner nodes."""

    _type = "subtree"
    internal_rate: float | None = None


class OnePointCrossover(Crossover):
    """One-point crossover of trees."""

    _type = "one_point"


class DifferentialEvolutionCrossover(Crossover):
    """Differential evolution's variation (Moead): weight `f`, crossover rate `cr`."""

    _type = "differential_evolution"
    f: float
    cr: float
    repair: Literal["bounce", "random"] | None = None


# ---- mutations ------------------------------------------------------------------------


class Mutation(Settings):
    """The base of the mutation classes."""


class BitFlip(Mutation):
    """Flips each bit at `rate`, or `count` bits."""

    _type = "bit_flip"
    rate: float | None = None
    count: int | None = None


class UniformMutation(Mutation):
    """Redraws each gene at `rate`, or `count` genes, within its bounds."""

    _type = "uniform"
    rate: float | None = None
    count: int | None = None


class GaussianMutation(Mutation):
    """Adds normal noise of deviation `sigma` to each gene at `rate`, or to `count` genes."""

    _type = "gaussian"
    rate: float | None = None
    count: int | None = None
    sigma: float


class PolynomialMutation(Mutation):
    """Polynomial mutation of distribution index `eta`."""

    _type = "polynomial"
    rate: float | None = None
    count: int | None = None
    eta: float


class SwapMutation(Mutation):
    """Swaps `count` pairs of a permutation."""

    _type = "swap"
    count: int


class InversionMutation(Mutation):
    """Reverses a segment of a permutation."""

    _type = "inversion"


class InsertionMutation(Mutation):
    """Moves one element of a permutation."""

    _type = "insertion"


class ScrambleMutation(Mutation):
    """Shuffles a segment of a permutation."""

    _type = "scramble"


class SelfAdaptiveMutation(Mutation):
    """Log-normal self-adaptation of the genome's own steps."""

    _type = "self_adaptive"
    learning_rate: float | None = None
    min_step: float | None = None


class SubtreeMutation(Mutation):
    """Replaces a subtree by a new one of at most `max_depth`."""

    _type = "subtree"
    max_depth: int | None = None


class PointMutation(Mutation):
    """Replaces nodes by others of the same arity, at `rate` or `count` nodes."""

    _type = "point"
    rate: float | None = None
    count: int | None = None


class HoistMutation(Mutation):
    """Replaces a tree by one of its subtrees."""

    _type = "hoist"


class ShrinkMutation(Mutation):
    """Replaces a subtree by a terminal."""

    _type = "shrink"


class ConstantMutation(Mutation):
    """Adds normal noise of deviation `sigma` to the constants."""

    _type = "constant"
    sigma: float


class Mutations(Mutation):
    """One of several mutations, drawn by weight: `mutations` is (weight, mutation) pairs."""

    _type = "mutations"
    mutations: Sequence[tuple[float, Mutation]]


# ---- schemes --------------------------------------------------------------------------


class Scheme(Settings):
    """The base of the replacement schemes."""


class Generational(Scheme):
    """Children replace the parents; the best `elitism` survive."""

    _type = "generational"
    elitism: int


class SteadyState(Scheme):
    """`replacements` children replace the worst each generation."""

    _type = "steady_state"
    replacements: int


class MuPlusLambda(Scheme):
    """`offspring` children compete with the parents."""

    _type = "mu_plus_lambda"
    _keys = {"offspring": "lambda"}
    offspring: int


class MuCommaLambda(Scheme):
    """The best of `offspring` children replace the parents."""

    _type = "mu_comma_lambda"
    _keys = {"offspring": "lambda"}
    offspring: int


# ---- parts of algorithms --------------------------------------------------------------


class Variation(Settings):
    """How the multi-objective algorithms make children."""

    crossover: Crossover
    mutate: Mutation
    crossover_rate: float | None = None
    mutation_rate: float | None = None
    eliminate_duplicates: bool | None = None


class CurrentToPBest(Settings):
    """De's current-to-pbest/1 strategy: `p` best, an archive `archive` times the population."""

    p: float
    archive: float


class CurrentToPBestRandomP(Settings):
    """current-to-pbest/1 with p drawn up to `max_p` for each target."""

    max_p: float
    archive: float


class Fixed(Settings):
    """De's fixed weight `f` and crossover rate `cr`."""

    f: float
    cr: float


class Dither(Settings):
    """De's weight drawn from `min_f`..`max_f` each generation; crossover rate `cr`."""

    min_f: float
    max_f: float
    cr: float


class Jade(Settings):
    """JADE's adaptation of the weight and crossover rate, at learning rate `c`."""

    c: float


class Shade(Settings):
    """SHADE's history of `memory` successful settings."""

    memory: int


class OnStagnation(Settings):
    """Restart when the best improves by less than `tolerance` in `patience` generations."""

    tolerance: float
    patience: int


class Acceptance(Settings):
    """The base of local search's acceptance rules."""


class Improving(Acceptance):
    """Accept strictly better neighbours."""

    _type = "improving"


class NotWorse(Acceptance):
    """Accept neighbours no worse."""

    _type = "not_worse"


class Annealing(Acceptance):
    """Simulated annealing from `initial_temperature`, times `cooling` each generation."""

    _type = "annealing"
    initial_temperature: float
    cooling: float


class Tabu(Acceptance):
    """Tabu search, genomes seen in the last `tenure` moves refused."""

    _type = "tabu"
    tenure: int


class Step(Settings):
    """The base of FirstOrder's step rules."""


class Gradient(Step):
    """Plain gradient descent."""

    _type = "gradient"
    learning_rate: float


class Momentum(Step):
    """Gradient descent with momentum."""

    _type = "momentum"
    learning_rate: float
    momentum: float


class Nesterov(Step):
    """Nesterov's accelerated gradient."""

    _type = "nesterov"
    learning_rate: float
    momentum: float


class Adam(Step):
    """The Adam step."""

    _type = "adam"
    learning_rate: float | None = None
    beta1: float | None = None
    beta2: float | None = None
    epsilon: float | None = None


class Adamw(Step):
    """Adam with decoupled weight decay."""

    _type = "adamw"
    learning_rate: float | None = None
    beta1: float | None = None
    beta2: float | None = None
    epsilon: float | None = None
    weight_decay: float


class Optimizer(Settings):
    """The base of OpenEs's optimizers."""


class AdamOptimizer(Optimizer):
    """OpenEs's Adam optimizer."""

    _type = "adam"
    learning_rate: float
    beta1: float
    beta2: float


class SgdOptimizer(Optimizer):
    """OpenEs's stochastic gradient step with momentum."""

    _type = "sgd"
    learning_rate: float
    momentum: float


class CustomCoefficients(Settings):
    """NelderMead's own reflection, expansion, contraction and shrink coefficients."""

    reflection: float
    expansion: float
    contraction: float
    shrink: float


class Acquisition(Settings):
    """The base of Bo's acquisition functions."""


class ExpectedImprovement(Acquisition):
    """Expected improvement."""

    _type = "expected_improvement"


class LogExpectedImprovement(Acquisition):
    """The logarithm of expected improvement, stable far from the best."""

    _type = "log_expected_improvement"


class ProbabilityOfImprovement(Acquisition):
    """Probability of improving by more than `xi`."""

    _type = "probability_of_improvement"
    xi: float


class UpperConfidenceBound(Acquisition):
    """Mean plus `beta` times the deviation."""

    _type = "upper_confidence_bound"
    beta: float


class Noise(Settings):
    """The base of Bo's noise models."""


class FixedNoise(Noise):
    """Observation noise of a known `variance`."""

    _type = "fixed"
    variance: float


class LearnedNoise(Noise):
    """Observation noise fitted with the model, at least `min`."""

    _type = "learned"
    min: float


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


class Decomposition(Settings):
    """The base of Moead's decompositions."""


class Tchebycheff(Decomposition):
    """The weighted Tchebycheff distance to the ideal point."""

    _type = "tchebycheff"


class Pbi(Decomposition):
    """Penalty-based boundary intersection of penalty `theta`."""

    _type = "pbi"
    theta: float


# ---- algorithms -----------------------------------------------------------------------


class Algorithm(Settings):
    """The base of the algorithm classes."""


class Ga(Algorithm):
    """The genetic algorithm."""

    _type = "ga"
    population_size: int
    seed: int | None = None
    select: Selection
    crossover: Crossover
    mutate: Mutation
    crossover_rate: float | None = None
    mutation_rate: float | None = None
    scheme: Scheme | None = None
    parallel_breeding: bool | None = None
    initial_genomes: Sequence[Any] | None = None


class Neat(Algorithm):
    """NeuroEvolution of Augmenting Topologies, on a NetworkGenome.

    The fitness receives each network as a `brenvald.neat.Network` (a tuple of
    them with `batch=True`). Infinite scores are valid: under "normalized"
    sharing only the members at an infinite best end share (value 1) while
    every finite score gets 0; "raw" sharing refuses them like negative ones.
    """

    _type = "neat"
    population_size: int | None = None
    compatibility: tuple[float, float, float, float] | None = None  # c1, c2, c3, threshold
    weight_mutation: tuple[float, float] | None = None  # mutate, replace
    weight_deviations: tuple[float, float] | None = None  # perturbation, new weight
    structural_mutation: tuple[float, float] | None = None  # add node, add connection
    reproduction: tuple[float, float, float] | None = None  # no crossover, other species, disable
    selection: tuple[int, float] | None = None
    stagnation: int | None = None
    activation: Literal["identity", "tanh", "sigmoid", "relu", "steep_sigmoid"] | None = None
    feed_forward: bool | None = None
    initial: Literal["fully_connected", "unconnected"] | None = None
    sharing: Literal["normalized", "raw"] | None = None
    seed: int | None = None


class De(Algorithm):
    """Differential evolution."""

    _type = "de"
    population_size: int | None = None
    seed: int | None = None
    l_shade: int | None = None
    strategy: Literal["rand1", "best1"] | CurrentToPBest | CurrentToPBestRandomP | None = None
    control: Fixed | Dither | Jade | Shade | None = None
    restarts: Literal["never"] | OnStagnation | None = None
    parallel_breeding: bool | None = None


class Es(Algorithm):
    """The (mu, lambda) and (mu + lambda) evolution strategies."""

    _type = "es"
    parents: int
    offspring: int
    recombination: Literal["intermediate", "dominant"] | None = None
    rho: int | None = None
    selection: Literal["comma", "plus"] | None = None
    step_sizes: Literal["one", "per_gene"] | None = None
    initial_step: float | None = None
    parallel_breeding: bool | None = None
    seed: int | None = None


class Islands(Algorithm):
    """An island model: one algorithm per island, exchanging migrants."""

    _type = "islands"
    islands: Sequence[Algorithm]
    topology: Literal["ring", "fully_connected", "random", "isolated"] | None = None
    interval: int | None = None
    migrants: int | None = None
    seed: int | None = None


class Cmaes(Algorithm):
    """The covariance matrix adaptation evolution strategy."""

    _type = "cmaes"
    population_size: int | None = None
    seed: int | None = None
    restarts: Literal["never", "ipop", "bipop", "stop"] | None = None
    initial_step: float | None = None
    covariance: Literal["full", "diagonal"] | None = None
    min_step: float | None = None


class Pso(Algorithm):
    """Particle swarm optimisation; `ring` neighbours each side, or the whole swarm."""

    _type = "pso"
    population_size: int | None = None
    seed: int | None = None
    ring: int | None = None


class OpenEs(Algorithm):
    """The natural evolution strategy of OpenAI-style ES, with an optimizer."""

    _type = "open_es"
    population_size: int
    sigma: float | None = None
    optimizer: Optimizer | None = None
    weight_decay: float | None = None
    evaluate_mean: bool | None = None
    initial_mean: Vector | None = None
    parallel_breeding: bool | None = None
    seed: int | None = None


class LocalSearch(Algorithm):
    """Local search: hill climbing, annealing or tabu search, with `neighbor` moves."""

    _type = "local_search"
    seed: int | None = None
    neighbor: Mutation
    neighbors: int | None = None
    acceptance: Acceptance | None = None
    restart: tuple[int, int] | None = None  # patience, kicks


GradientSource = Literal["auto", "supplied", "forward", "central"]


class FirstOrder(Algorithm):
    """Gradient methods: plain, momentum, Nesterov, Adam and AdamW steps."""

    _type = "first_order"
    step: Step
    gradients: GradientSource | None = None
    difference_step: float | None = None
    gradient_tolerance: float | None = None
    step_tolerance: float | None = None
    restarts: int | None = None
    initial_genome: Vector | None = None
    seed: int | None = None


class Bo(Algorithm):
    """Bayesian optimisation with a Gaussian process."""

    _type = "bo"
    initial_points: int | None = None
    initial_genomes: Matrix | None = None
    acquisition: Acquisition | None = None
    kernel: Kernel | Literal["matern52", "squared_exponential"] | None = None
    noise: Noise | None = None
    output: Literal["standardize", "log"] | None = None
    raw_samples: int | None = None
    acquisition_starts: int | None = None
    hyperparameter_starts: int | None = None
    batch: int | None = None
    fantasy: Literal["believer", "liar-min", "liar-mean", "liar-max"] | None = None
    seed: int | None = None


class NelderMead(Algorithm):
    """The Nelder-Mead simplex method."""

    _type = "nelder_mead"
    coefficients: Literal["adaptive", "standard"] | CustomCoefficients | None = None
    initial_step: float | None = None
    initial_step_absolute: float | None = None
    tolerance: float | None = None
    restarts: int | None = None
    speculative: bool | None = None
    initial_genome: Vector | None = None
    seed: int | None = None


class Mma(Algorithm):
    """The method of moving asymptotes (MMA or GCMMA), for constrained problems."""

    _type = "mma"
    method: Literal["mma", "gcmma"] | None = None
    asymptote_initial: float | None = None
    asymptote_decrease: float | None = None
    asymptote_increase: float | None = None
    move_limit: float | None = None
    constraint_cost: float | None = None
    kkt_tolerance: float | None = None
    step_tolerance: float | None = None
    restoration: bool | None = None
    parallel_sums: bool | None = None
    initial_genome: Vector | None = None
    seed: int | None = None


class Lbfgsb(Algorithm):
    """Limited-memory BFGS within bounds."""

    _type = "lbfgsb"
    memory: int | None = None
    gradients: GradientSource | None = None
    difference_step: float | None = None
    gradient_tolerance: float | None = None
    function_tolerance: float | None = None
    max_line_search: int | None = None
    restarts: int | None = None
    keep_pairs: bool | None = None
    initial_genome: Vector | None = None
    seed: int | None = None


class Continuation(Algorithm):
    """Runs `algorithm` in `stages`, each of `generations`, keeping its state or best point."""

    _type = "continuation"
    algorithm: Algorithm
    stages: int
    generations: int | None = None
    keep: Literal["state", "point"] | None = None


class Nsga2(Algorithm):
    """NSGA-II, multi-objective."""

    _type = "nsga2"
    population_size: int
    seed: int | None = None
    variation: Variation
    initial_genomes: Sequence[Any] | None = None


class Nsga3(Algorithm):
    """NSGA-III, many-objective, around `reference_directions` (see das_dennis)."""

    _type = "nsga3"
    reference_directions: Matrix
    population_size: int | None = None
    seed: int | None = None
    variation: Variation


class Spea2(Algorithm):
    """SPEA2, multi-objective."""

    _type = "spea2"
    population_size: int
    seed: int | None = None
    variation: Variation


class Moead(Algorithm):
    """MOEA/D: one subproblem per row of `weights`."""

    _type = "moead"
    weights: Matrix
    neighbors: int | None = None
    neighbor_mating: float | None = None
    max_replacements: int | None = None
    decomposition: Decomposition | None = None
    seed: int | None = None
    variation: Variation


class SmsEmoa(Algorithm):
    """SMS-EMOA: steady state, by hypervolume contribution."""

    _type = "sms_emoa"
    population_size: int
    offspring: int | None = None
    seed: int | None = None
    variation: Variation


# ---- the run --------------------------------------------------------------------------


class Stop(Settings):
    """When a run stops: the first condition met ends it. `time` is in seconds."""

    _keys = {"time": "seconds"}
    generations: int | None = None
    evaluations: int | None = None
    target: float | None = None
    time: float | None = None
    stagnation: int | None = None


class Run(Settings):
    """A whole run's settings: the genome, the algorithm, the objectives and when to stop."""

    genome: Any
    algorithm: Algorithm
    objectives: Sequence[Objective] | Objective = ("minimize",)
    stop: Stop = dataclasses.field(default_factory=Stop)

    def to_dict(self) -> dict[str, Any]:
        out = super().to_dict()
        if isinstance(self.objectives, str):
            out["objectives"] = [self.objectives]
        return out


class Problem(Settings):
    """The base of the built-in problems of brenvald.problems."""
