"""Types of the compiled module brenvald._brenvald."""

import os
from collections.abc import Callable, Mapping, Sequence
from typing import Any, Literal, NoReturn, final

import numpy as np
from numpy.typing import ArrayLike, NDArray

__version__: str
# `run` is left out of the star import: the package's own run (brenvald.runner)
# takes its place.
__all__ = [
    "Running", "Snapshot", "das_dennis", "problem_info", "problem_optimum",
    "nk_tables", "evaluate", "constraints", "optimal_front", "problem_names", "design",
    "multi_problem_names", "indicator", "Network", "Policy", "Task", "balance_evaluate",
    "NeatNetwork", "NodeGene", "ConnectionGene", "FeedForward", "Recurrent", "neat_network",
    "SUCCESS_STEPS", "DAMPING_STEPS",
    "GENERALIZATION_THRESHOLD", "portable_math", "random_real", "PrimitiveSet", "Tree",
    "Node", "user_primitives", "gp_check", "gp_ramped_half_and_half", "gp_random_genome",
    "gp_validate", "gp_parse", "Sample", "Dataset", "Regression", "RegressionProblem",
    "BooleanProblem", "WithSize", "regression_primitives", "GaussianProcess", "__version__",
]

SUCCESS_STEPS: int
DAMPING_STEPS: int
GENERALIZATION_THRESHOLD: int

_Floats = NDArray[np.float64]
_Path = str | os.PathLike[str]
# The words a setting takes, where the module knows them all.
_Metric = Literal["rmse", "mse", "mae"]

def run(
    config: str,
    fitness: Callable[..., Any] | None,
    batch: bool = False,
    parallel: bool = False,
    on_generation: Callable[..., bool] | None = None,
    problem: str | None = None,
    control: Callable[..., Any] | None = None,
    checkpoint: _Path | None = None,
    checkpoint_every: int | None = None,
    resume: _Path | None = None,
    gradient: Callable[..., Any] | None = None,
    combined_gradient: bool = False,
    constraints: int = 0,
    on_stage: Callable[..., Any] | None = None,
    on_stage_finished: Callable[..., Any] | None = None,
    history: bool = False,
    reference: Sequence[float] | None = None,
    batch_constraints: bool = False,
    one_by_one: Callable[[int, float], Callable[..., Any] | None] | None = None,
    population: bool = False,
    calls_per_evaluation: int = 1,
    control_until_stop: bool = False,
    best_violation: bool = False,
    watch_batch: bool = True,
    not_finite: int = 0,
    told: bool = False,
    described: str | None = None,
) -> dict[str, Any]:
    """Runs the optimisation that the settings JSON `config` describes and returns its result:
    a dict of best_genome, best_fitness, violation, generations, evaluations, seconds and
    stop_reason.

    `fitness` is called with one genome at a time, a NumPy array (float64 for real genomes,
    int64 for integers and permutations, bool for bit strings), and returns a number, None
    (an invalid solution) or a tuple (score, constraint violation).

    batch=True calls `fitness` once per generation with every genome, a row each, and takes
    back (scores, violations or None); with constraints and batch_constraints=True,
    (scores, constraint values), the values a row of `constraints` per genome. It saves the interpreter's per-call cost, so it pays
    most for a fitness written with NumPy over the whole matrix.
    one_by_one, with batch=True and neither constraints nor gradients, is called before each
    batch with its size and the seconds the previous batch took scored one genome a call; it
    returns None for `fitness` to score the batch, or a one-genome fitness that scores it one
    genome a call as a run without batch does (bv.processes, for the batches it scores in the
    caller).
    calls_per_evaluation=k counts each evaluation the algorithm makes as k fitness calls
    (a fitness that takes the gradient by differences itself): the evaluations reported and
    the stop's evaluation budget count the calls.
    control_until_stop=True leaves `control` uncalled after the generation the run stops at.
    best_violation=True hands `on_generation` of one objective a seventh argument, the best's
    constraint violation (None while there is no best).
    watch_batch=False leaves the calls of a batch fitness unwatched: a call that runs longer
    than the run's time stop or 10 minutes is warned of otherwise (bv.processes words its own).
    told=True: the run of an AskTell, whose fitness and control wait for the caller's asks
    and tells: they are not watched, the calls made inside them are.
    not_finite=1 adds `_not_finite` to a single-objective result: (places, kinds, genomes)
    of the evaluations whose score was not finite (with not_finite=2, or whose gradient was),
    their places counted as the evaluations are, kinds 0 NaN or no score, 1 inf score, 2 NaN
    gradient, 3 inf gradient, and the genomes of the first 1024; and, for Lbfgsb, FirstOrder or
    Mma, `_method_end`: (criterion, size, tolerance, restarts, surrendered, gradient) of the criterion
    that ended it, surrendered the starts before the last that gave up above the tolerance,
    gradient the largest component of the gradient at the end, unprojected;
    for a Continuation, a list of (stage, criterion, size, tolerance, restarts, surrendered,
    end score, end violation, gradient) of the stages its method's criterion ended; and
    `_first_score`, (score, other) of the run's first evaluation, other whether any
    evaluation since scored otherwise (none on a
    resumed run).
    described, a JSON text, joins the settings text that checkpoints keep and a resume
    compares, as its member "described": what the package keeps of a run beside its
    settings (a Space's parameters, the count of constraint values).
    parallel=True calls `fitness` once per genome on the thread pool. It pays only for a
    fitness that releases the interpreter lock (or on a free-threaded interpreter); for any
    other it is slower than the default. batch wins when both are given.

    A gp genome's fitness is called with `Tree` objects (a tuple of them with batch=True),
    or is a fitness of trees (Regression, RegressionProblem, BooleanProblem, or WithSize
    around one, for Nsga2 of the error and the size) that runs without calling Python.

    An island model seeds each island from that island's own "seed" and its migration
    draws from the model's: give every island a seed of its own, as islands seeded alike
    evolve alike until they first migrate.

    on_generation(generation, evaluations, seconds, best_fitness, best_genome, snapshot) is
    called after every generation and returns a bool: False ends the run (stop_reason
    "aborted"). An exception raised by a callable ends the run, and `run` raises it.

    A multi-objective algorithm (nsga2, nsga3, spea2, moead, sms_emoa; 2 to 6 objectives)
    returns a dict of front_genomes, front_objectives, front_violations, generations,
    evaluations, seconds and stop_reason; its fitness returns the objective values (or a
    tuple (values, constraint violation)), and it calls on_generation(generation,
    evaluations, seconds, front_size, population, front) with Snapshots of the population
    and of the front. control, on_stage, on_stage_finished, gradient, combined_gradient and
    constraints are for single-objective runs.

    history=True adds `history` to the result: a dict of float64 columns, a row per generation
    (generation, evaluations, seconds, best_fitness and the best's violation; for several
    objectives front_size, ideal_0, ... over the front's feasible members and, with `reference`
    (a value per objective), their hypervolume), recorded without calling Python; a
    checkpoint keeps the rows, and a run resumed from it goes on from them.

    population=True adds `population`: a dict of the genomes the run ended with (as the
    last on_generation snapshot saw them, the whole population with several objectives),
    their `fitness` (or `objectives`) and `violations`."""

def _saved_settings(path: _Path) -> str:
    """The settings text a checkpoint file was saved with (without its stop, keys sorted)."""

def _methods() -> tuple[dict[str, Any], ...]:
    """Every registered algorithm's facts, in the registry's order."""

def _forward_points(center: Sequence[float] | _Floats,
                    bounds: Sequence[Sequence[float]]) -> list[tuple[int, float]]:
    """(gene, offset) of each free gene's forward-difference point from `center`."""

def _start_problem(genome: str, rows: str) -> tuple[int, str] | None:
    """(row, reason) of the first of `rows` (JSON) that doesn't fit the genome record
    `genome` (JSON), in the run's words; None when all fit or the run is to judge."""

def _quota_cpus() -> int | None:
    """The CPUs of the CPU quota of the process's control groups, rounded up; None
    without one."""

def _cap_threads(threads: int) -> None:
    """Caps the pool's threads for the process at `threads` (0 lifts the cap)."""

def _thread_cap() -> int:
    """The cap _cap_threads set (0: none)."""

def _run_threads() -> int:
    """The threads a run started now would use: the CPUs the process may run on, its
    quota and the cap."""

def _group_folders(controller: str, root: str = "/") -> list[tuple[str, bool]]:
    """The folders of the process's control groups under `controller`, each group's
    own before those above it, with True for the unified hierarchy's; `root` stands
    for / in tests."""

def _park() -> NoReturn:
    """Sleeps for good without the interpreter: a run's thread that the exit left nothing
    to go on with."""

def _watch_silence(seconds: float) -> float:
    """Sets the seconds a call into Python in this process may run before it is warned
    of (600 by default) and gives the previous ones; for tests."""

def _watched_call(kind: int, f: Callable[..., Any], /, *args: Any) -> Any:
    """f(*args), watched as a call of `kind` (a value of _watched_kinds) made inside a run's
    own: a call that runs past the run's time stop, or 10 minutes, is warned of."""

_watched_kinds: dict[str, int]

@final
class _Relay:
    """The turns of an AskTell's caller and its run's thread: each side, having handed its
    turn over, stays awake a while for the other's before it sleeps."""

    def __init__(self) -> None: ...
    def handed(self, side: int) -> None: ...

class _Exchange:
    """An AskTell's batch fitness of values alone: the run's thread posts each batch and
    waits for its values without the interpreter; the caller takes and answers it."""

    def __init__(self, abandoned: type[BaseException]) -> None: ...
    def wait(self) -> bool: ...
    def genomes(self) -> Any: ...
    def asked(self) -> bool: ...
    def unchanged(self, genomes: Any) -> bool: ...
    def tell(self, values: Any) -> bool: ...
    def answer(self, scores: Any, violations: Any) -> None: ...
    def refuse(self, error: BaseException) -> None: ...
    def end(self) -> None: ...
    def abandon(self) -> None: ...

@final
class Running:
    """The running algorithm, for a control: valid during the control's call only. The Python
    package wraps it in a class per algorithm, e.g. `RunningGa`."""

    def get(self, name: str) -> str:
        """The current value of a setting, as JSON."""

    def set(self, name: str, value: str) -> None:
        """Changes a setting to `value`, JSON, with the algorithm's validating setter."""

    def reevaluate(self) -> None:
        """Marks what the algorithm keeps for evaluation by the next generation's ask."""

    def model(self) -> Any:
        """The surrogate model that chose the last point, or None."""

    def acquisition(self, points: _Floats) -> _Floats:
        """The acquisition function at `points`, a point per row."""

    def feasibility(self, points: _Floats) -> _Floats:
        """The probability of feasibility at `points`, a point per row."""

@final
class Snapshot:
    """Individuals after a generation: their genomes (the population's, not the front's), their
    scores or objective values (NaN for an invalid solution) and their constraint violations (0
    for a feasible solution, NaN for an invalid one)."""

    def genomes(self) -> NDArray[Any] | None:
        """The genomes, a row each; None for a front."""

    def values(self) -> _Floats:
        """The scores, a 1-D array; or the objective values, a row each."""

    def violations(self) -> _Floats:
        """The constraint violations."""

def das_dennis(objectives: int, divisions: int) -> _Floats:
    """The Das-Dennis simplex-lattice points for `objectives` objectives (2 to 6), a point per row:
    every point whose coordinates are multiples of 1/`divisions` summing to 1."""

def _fitness_answer(answer: Any, objectives: int, checked: bool = ...) -> tuple[Any, float]: ...
def _fitness_answers(answers: list[Any], objectives: int, checked: bool = ...
                     ) -> tuple[_Floats, _Floats]: ...
def problem_info(problem: str) -> dict[str, Any]:
    """A dict describing the problem that `problem` (JSON) describes: its name, genome kind,
    bounds (a (lower, upper) pair per gene), objectives, number of constraints, optimum
    (None, or its value, solutions and whether it is proven), reference and reference_url."""

def problem_optimum(problem: str) -> dict[str, Any] | None:
    """The optimum of the bit-string problem that `problem` (JSON) describes, searched afresh:
    None, or a dict of its value, its solutions (a bool array, a row per string) and whether
    it is proven."""

def nk_tables(problem: str) -> tuple[NDArray[np.int64], _Floats]:
    """The tables of the NK landscape that `problem` (JSON) describes: the neighbours of each
    site (int64, n x k) and each site's contributions (float64, n x 2^(k+1))."""

def evaluate(problem: str, genomes: NDArray[Any]) -> Any:
    """The values of `genomes`, a row each, for the problem that `problem` (JSON) describes: for a
    single-objective problem, an array of scores; for a multi-objective one, a 2-D array with a
    row of objective values per genome; and with constraints, a tuple of that and an array of
    constraint violations. NaN for an invalid value."""

def constraints(problem: str, genome: NDArray[Any]) -> _Floats:
    """The constraint values of `genome` for the problem that `problem` (JSON) describes: the
    inequalities `g(x) <= 0`, then the equalities `h(x) = 0`."""

def optimal_front(problem: str, points: int) -> _Floats | None:
    """At least `points` points of the known Pareto-optimal front of the multi-objective problem
    that `problem` (JSON) describes, a row of objective values each; None when no front is
    known.

    Where the front is the feasible part of a surface (C2-DTLZ2, C3-DTLZ1, C3-DTLZ4, DC1- and
    DC3-DTLZ, MW8 and WFG2, with 3 or more objectives), it is searched for in ever finer
    lattices over the surface: up to 8192 lattice points per point asked and 2^26 in all,
    from milliseconds for a few hundred points to a minute for 2^20. A search that runs out
    returns the points it found, which may be fewer than asked."""

def problem_names() -> list[str]:
    """The names of the problems of `brenvald::problems::all()`, in its order."""

def design(problem: str, genome: NDArray[Any]) -> _Floats:
    """The design variables that the evaluation of `genome` uses for the problem that `problem`
    (JSON) describes: its genes with the discrete ones rounded to their allowed values."""

def multi_problem_names(objectives: int) -> list[str]:
    """The names of the problems of `brenvald::multi::problems::all()` with `objectives` objectives,
    2 to 6, in its order."""

def indicator(
    kind: Literal["hypervolume", "igd", "gd", "igd_plus", "spread"],
    front: _Floats,
    reference: _Floats,
    objectives: Sequence[str],
) -> float:
    """The indicator `kind` ("hypervolume", "igd", "gd", "igd_plus" or "spread") of `front`, a point
    per row, against `reference`: the reference point (one row) for the hypervolume, the reference
    front for the others. `objectives` has "minimize" or "maximize" per column, 2 to 6 of them."""

@final
class Network:
    """A network of `bv.nn`, from its description. (That is the library's kit of networks,
    which has no Python module: this class is how Python reaches it.) The description is
    the JSON of {"type": "mlp", "layers": [...], "activation", "output_activation",
    "bias"} or of the recurrent {"type": "elman", "inputs", "hidden", "outputs",
    "activation", "output_activation", "bias"}; the weights go to `forward` and `policy`."""

    def __new__(cls, description: str) -> Network: ...
    @property
    def inputs(self) -> int:
        """The number of inputs."""

    @property
    def outputs(self) -> int:
        """The number of outputs."""

    @property
    def parameters(self) -> int:
        """The number of weights."""

    def forward(self, weights: _Floats, inputs: _Floats) -> _Floats:
        """The outputs for `inputs`, a row each, with `weights`, computed without the GIL."""

    def policy(self, weights: _Floats) -> Policy:
        """The network with `weights`, as a policy for the control tasks."""

@final
class Policy:
    """A network with its weights, or a NEAT network's evaluator, as a policy of the control
    tasks, run natively. A network's actions are its outputs as they are; an evaluator's are
    `scale × output + offset`. The tasks clamp each action to [-1, 1]."""

    @property
    def inputs(self) -> int:
        """The number of inputs: what the policy observes."""

    @property
    def outputs(self) -> int:
        """The number of outputs: its actions."""

# What the task methods take: a native policy, a NEAT evaluator (its outputs as
# the actions), or a callable `policy(observation, action)` that fills `action`.
_PolicyLike = Policy | FeedForward | Recurrent | Callable[[_Floats, _Floats], object]

@final
class Task:
    """A pole-balancing control task, from its description: {"type": "cart_pole"} or
    {"type": "double_pole", "velocities": ...}. Its methods take a policy: a network's
    `policy(weights)`, a NEAT evaluator or its `policy(scale=..., offset=...)`, or a callable
    `policy(observation, action)` that fills `action`. Each step the action is clamped to
    [-1, 1] and pushes the cart with that share of the full force, so a NEAT network's
    default (steep sigmoid) outputs in [0, 1] need `policy(scale=2.0, offset=-1.0)`."""

    def __new__(cls, description: str) -> Task: ...
    @property
    def observations(self) -> int:
        """The number of variables a policy observes."""

    def run(self, policy: _PolicyLike, steps: int) -> int:
        """The steps balanced in an episode of at most `steps` steps."""

    def episode(self, policy: _PolicyLike, steps: int) -> _Floats:
        """The state after each step of an episode of at most `steps` steps, a row each, until the
        step that failed, included."""

    def solved(self, policy: _PolicyLike) -> bool:
        """Whether `policy` solves the task."""

    def damping_fitness(self, policy: _PolicyLike) -> float:
        """The damping fitness of `policy`."""

    def generalization(self, policy: _PolicyLike) -> int:
        """The starts of the generalization test that `policy` balances for 1000 steps."""

def balance_evaluate(description: str, genomes: _Floats) -> _Floats:
    """The fitness of each row of `genomes` for the `Balance` that `description` (JSON) describes,
    evaluated without the GIL."""

def portable_math(function: str, a: _Floats, b: _Floats | None = None) -> _Floats:
    """Computes the function of brenvald.math named by `function` of each value of `a`, or of each pair of values of `a` and `b` for the functions of two arguments, in their order.

    atan2(y, x) is obtained by passing the name "atan2", then y, then x."""

def random_real(bounds: Sequence[tuple[float, float]], seed: int) -> _Floats:
    """Returns a random genome of the real genome of `bounds`, a (lo, hi) pair per gene, as the library's `random_genome` of that genome gives it with the generator `StreamRng::seed_from_u64(seed)`."""

@final
class NeatNetwork:
    """A NEAT network: node genes and connection genes. A NEAT run's genome."""

    @staticmethod
    def fully_connected(inputs: int, outputs: int, weights: Sequence[float]) -> NeatNetwork:
        """The network of `inputs` inputs and the bias, each connected to each of `outputs` outputs
        with the steepened sigmoid, the weights output by output: the inputs', then the bias's."""

    @property
    def inputs(self) -> int:
        """The number of inputs, without the bias."""

    @property
    def outputs(self) -> int:
        """The number of outputs."""

    def hidden(self) -> int:
        """The number of hidden nodes."""

    def enabled(self) -> int:
        """The number of enabled connections."""

    def nodes(self) -> tuple[NodeGene, ...]:
        """The node genes, by id."""

    def connections(self) -> tuple[ConnectionGene, ...]:
        """The connection genes, by innovation number."""

    def feed_forward(self) -> FeedForward:
        """The network compiled for feed-forward evaluation."""

    def recurrent(self) -> Recurrent:
        """The network compiled for recurrent evaluation."""

    def _json(self) -> str: ...
    def __len__(self) -> int: ...

@final
class NodeGene:
    """A node gene: its id, its kind ("input", "bias", "output" or "hidden") and its activation."""

    @property
    def id(self) -> int:
        """The node's id."""

    @property
    def kind(self) -> Literal["input", "bias", "output", "hidden"]:
        """"input", "bias", "output" or "hidden"."""

    @property
    def activation(self) -> str:
        """The activation's name."""

@final
class ConnectionGene:
    """A connection gene: its innovation number, the ids of the nodes it leaves (`from_`) and enters
    (`to`), its weight, and whether it's enabled."""

    @property
    def innovation(self) -> int:
        """The innovation number."""

    @property
    def from_(self) -> int:
        """The id of the node it leaves."""

    @property
    def to(self) -> int:
        """The id of the node it enters."""

    @property
    def weight(self) -> float:
        """The weight."""

    @property
    def enabled(self) -> bool:
        """Whether it carries a signal."""

@final
class FeedForward:
    """A NEAT network compiled for feed-forward evaluation, from
    `Network.feed_forward()`; also a policy of the control tasks, run natively,
    whose actions are its outputs, clamped to [-1, 1] by the task. The default
    steep sigmoid outputs lie in [0, 1] and push one way only:
    `policy(scale=2.0, offset=-1.0)` makes the actions `2 × output - 1`."""

    @property
    def inputs(self) -> int:
        """The number of inputs."""

    @property
    def outputs(self) -> int:
        """The number of outputs."""

    def activate(self, input: Any, out: _Floats | None = None) -> _Floats:
        """The outputs for `input`, a 1-D array (into `out` if given), or for each row of a 2-D
        array."""

    def policy(self, *, scale: float = 1.0, offset: float = 0.0) -> Policy:
        """A policy of the control tasks: the actions are `scale × output + offset`."""

@final
class Recurrent:
    """A NEAT network compiled for recurrent evaluation, from `Network.recurrent()`;
    each activation is one step of time until `reset`. Also a policy of the
    control tasks, run natively, whose actions are its outputs, clamped to
    [-1, 1] by the task. The default steep sigmoid outputs lie in [0, 1] and
    push one way only: `policy(scale=2.0, offset=-1.0)` makes the actions
    `2 × output - 1`."""

    @property
    def inputs(self) -> int:
        """The number of inputs."""

    @property
    def outputs(self) -> int:
        """The number of outputs."""

    def activate(self, input: Any, out: _Floats | None = None) -> _Floats:
        """One step: the outputs for `input`, a 1-D array (into `out` if given); or a step for each
        row of a 2-D array, in order."""

    def reset(self) -> None:
        """Sets every node back to 0, as before the first step."""

    def policy(self, *, scale: float = 1.0, offset: float = 0.0) -> Policy:
        """A policy of the control tasks: the actions are `scale × output + offset`. Each episode
        starts from a reset network."""

def neat_network(json: str) -> NeatNetwork:
    """The network that `json` describes, as `__reduce__` writes it: for pickling."""

class PrimitiveSet:
    """A primitive set of `bv.gp`: functions, terminals and constants of brenvald's built-in
    primitives."""

    @classmethod
    def _from_json(cls, text: str) -> PrimitiveSet: ...
    def _json(self) -> str: ...
    def parse(self, text: str) -> Tree:
        """The tree written as `display` writes it, e.g. `add(mul(x, x), 0.5)`."""

    @property
    def functions(self) -> list[str]:
        """The names of the functions, in order."""

    @property
    def terminals(self) -> list[str]:
        """The names of the terminals (variables or inputs), in order."""

    @property
    def types(self) -> list[str]:
        """The names of the types, in order."""

    @property
    def root_type(self) -> str:
        """The name of the type that trees return."""

    @property
    def constants(self) -> str | None:
        """The ephemeral random constants of the root type, as text, or None."""

class Tree:
    """A tree of `bv.gp`: its nodes and its primitive set."""

    @classmethod
    def _from_json(cls, set: str, tree: str) -> Tree: ...
    def _json(self) -> str: ...
    def __len__(self) -> int: ...
    @property
    def depth(self) -> int:
        """The depth: 0 for a single node."""

    @property
    def primitives(self) -> PrimitiveSet:
        """The primitive set."""

    def display(self) -> str:
        """The tree as text, e.g. `add(mul(x, x), 0.5)`."""

    def nodes(self) -> list[Node]:
        """The nodes in prefix order: each function followed by its children's subtrees, in order."""

    def evaluate(self, x: ArrayLike | Mapping[str, ArrayLike],
                 functions: Any | None = None) -> NDArray[Any]:
        """The tree's values at points, on all of them at once: `x` holds a point per row, a value
        per variable (or input) in the order of the set's terminals, or for one variable a 1-D
        array of its values. Numbers for regression's primitives, bools for the Boolean ones.

        With `functions`, a tree of the user's own primitives: each function's callable, by
        name, called once per node, its children's values before it; the terminals' values from
        `x`, a mapping by name or an array as above, a column per terminal."""

class Node:
    """A node of a tree, as `Tree.nodes` gives it: its kind ("function", "terminal" or "constant"),
    its name (a constant's value as the tree's text writes it), its number of children, its type
    and a constant's value (None for a function or terminal)."""

    @property
    def kind(self) -> Literal["function", "terminal", "constant"]:
        """(self) -> str"""

    @property
    def name(self) -> str:
        """(self) -> str"""

    @property
    def arity(self) -> int:
        """(self) -> int"""

    @property
    def type(self) -> str:
        """(self) -> str"""

    @property
    def value(self) -> float | None:
        """(self) -> float | None"""

def user_primitives(types: Any, functions: Any, constants: Any, root: int) -> PrimitiveSet:
    """A set of the user's own primitives: the types by name, the functions and terminals as
    `(name, argument types, return type)`, with types by position in `types`, the constants of
    types as `(type, JSON description of bv.gp.Constants)`, and the root type."""

def regression_primitives(
    functions: Sequence[str], variables: Sequence[str], constants: str | None = None
) -> PrimitiveSet:
    """A primitive set of symbolic regression: the functions by name, the variables, and the
    constants (JSON, as `bv.gp.Constants` describes them) or none."""

def gp_check(description: str) -> None:
    """Checks a `bv.gp.Gp`'s description: a ValueError naming the setting if it's wrong."""

def gp_ramped_half_and_half(description: str, count: int, seed: int) -> list[Tree]:
    """The trees of ramped half-and-half from `seed`: the representation's depths divided evenly among the depths and the full and grow methods, without duplicates."""

def gp_random_genome(description: str, seed: int) -> Tree:
    """A random tree of the representation's initialization, from `seed`."""

def gp_validate(description: str, tree: Tree) -> None:
    """Checks that `tree` is a tree of the representation: of its set and within its limits."""

def gp_parse(description: str, text: str) -> Tree:
    """The tree written in `text`, checked against the representation's limits."""

class Sample:
    """Points and their targets, for symbolic regression."""

    def __init__(self, x: Any, y: Any) -> None: ...
    def __len__(self) -> int: ...
    @property
    def x(self) -> _Floats:
        """The points, a row each with a value per variable."""

    @property
    def y(self) -> _Floats:
        """The targets."""

    @property
    def variables(self) -> int:
        """The number of variables."""

    @property
    def points(self) -> int:
        """The number of points."""

    def deviation(self) -> float:
        """The standard deviation of the targets, divided by the number of points."""

class Dataset:
    """A training sample, and a test sample the search never sees."""

    def __init__(self, training: Sample, test: Sample | None = None) -> None: ...
    @property
    def training(self) -> Sample:
        """The training sample."""

    @property
    def test(self) -> Sample | None:
        """The test sample, or None."""

    @property
    def variables(self) -> int:
        """The number of variables."""

class Regression:
    """The fitness of a tree on a dataset: its error by `metric` on the training sample,
    after the least-squares scaling fitted there when `linear_scaling` is on."""

    def __init__(
        self, primitives: PrimitiveSet, dataset: Dataset, *, metric: _Metric = "rmse",
        linear_scaling: bool = True,
    ) -> None: ...
    def __call__(self, tree: Tree) -> float | None: ...
    def evaluate(self, tree: Tree) -> float | None:
        """The fitness of the tree (smaller is better), or None."""

    def error(self, tree: Tree, sample: Sample) -> float | None:
        """The error on `sample` after the scaling fitted on the training sample, or None."""

    def values(self, tree: Tree, sample: Sample) -> _Floats:
        """The tree's values at the points, unscaled."""

    def predict(self, tree: Tree, sample: Sample) -> _Floats | None:
        """The scaled predictions at the points, or None."""

    def scaling(self, tree: Tree) -> tuple[float, float] | None:
        """The scaling (intercept, slope) fitted on the training sample, or None."""

    def display(self, tree: Tree) -> str:
        """The tree as text, with its scaling."""

    @property
    def metric(self) -> _Metric:
        """(self) -> str"""

    @property
    def dataset(self) -> Dataset:
        """(self) -> brenvald._brenvald.Dataset"""

    @property
    def primitives(self) -> PrimitiveSet:
        """(self) -> object"""

    @property
    def linear_scaling(self) -> bool:
        """(self) -> bool"""

class RegressionProblem:
    """A benchmark problem of symbolic regression by name: "Koza-1" to "Koza-3",
    "Nguyen-1" to "Nguyen-12"."""

    def __init__(self, name: str) -> None: ...
    def __call__(self, tree: Tree) -> float | None: ...
    def target(self, point: Any) -> float:
        """The exact target at the point."""

    def dataset(self) -> Dataset:
        """The training and test samples."""

    def primitives(self) -> PrimitiveSet:
        """The problem's primitive set."""

    def regression(self, *, metric: _Metric = "rmse", linear_scaling: bool = True
                   ) -> Regression:
        """The problem's regression with that metric and scaling."""

    @property
    def name(self) -> str:
        """(self) -> str"""

    @property
    def formula(self) -> str:
        """(self) -> str"""

    @property
    def reference(self) -> str:
        """(self) -> str"""

    @property
    def reference_url(self) -> str | None:
        """(self) -> str | None"""

class BooleanProblem:
    """A Boolean problem: "multiplexer" with `size` address bits (1 to 4), or
    "even_parity" of `size` inputs (2 to 20)."""

    def __init__(self, kind: Literal["multiplexer", "even_parity"], size: int) -> None: ...
    def __call__(self, tree: Tree) -> float: ...
    def errors(self, tree: Tree) -> int:
        """The number of cases the tree gets wrong."""

    def outputs(self, tree: Tree) -> list[int]:
        """The tree's outputs, 64 cases to a word."""

    def targets(self) -> list[int]:
        """The right outputs, 64 cases to a word."""

    def primitives(self) -> PrimitiveSet:
        """The problem's primitive set."""

    @property
    def cases(self) -> int:
        """(self) -> int"""

    @property
    def inputs(self) -> int:
        """(self) -> int"""

    @property
    def address_bits(self) -> int | None:
        """(self) -> int | None"""

    @property
    def reference(self) -> str:
        """(self) -> str"""

class WithSize:
    """A fitness and the tree's number of nodes, as two objectives."""

    def __init__(self, fitness: Any) -> None: ...
    def __call__(self, tree: Tree) -> Any: ...
    @property
    def fitness(self) -> Any:
        """(self) -> object"""

@final
class GaussianProcess:
    """A fitted Gaussian process.

    `points` holds a point per row and `values` a value per point, float64 arrays.
    `description` is JSON text: `bounds` (a [low, high] pair per gene), `kernel`
    ("matern52" or "squared_exponential"), `noise` ({"type": "fixed", "variance": v}
    or {"type": "learned", "min": m}), `starts` (the starts of the likelihood's
    maximisation, at least 1) and `seed` (their draws), all of them needed; and
    `hyperparameters` ({"mean", "length_scales", "signal_variance",
    "noise_variance"}) to build the model with those instead of fitting it."""

    def __new__(cls, description: str, points: _Floats, values: _Floats) -> GaussianProcess: ...
    def __len__(self) -> int: ...
    def predict(self, points: _Floats) -> tuple[_Floats, _Floats]:
        """The posterior means and variances at `points`, a point per row."""

    def predict_with_gradient(self, point: _Floats) -> tuple[float, float, _Floats, _Floats]:
        """The posterior mean and variance at `point`, with their gradients."""

    @property
    def genes(self) -> int:
        """The number of genes."""

    @property
    def kernel(self) -> str:
        """The kernel's name."""

    @property
    def jitter(self) -> float:
        """The diagonal jitter of the factorisation, in the units of the values' variance."""

    @property
    def log_marginal_likelihood(self) -> float:
        """The log marginal likelihood of the values."""

    @property
    def hyperparameters(self) -> tuple[float, list[float], float, float]:
        """The hyperparameters: the mean, the length scales, the signal and noise variances."""
