"""Typed handles on a running algorithm, for a control.

`run(..., control=f)` calls `f(running, generation, evaluations, seconds,
best_fitness, best_genome, snapshot)` after every generation; through `run` of
this package `running` is the class of the algorithm below (`RunningGa` for a
`Ga`, `RunningDe` for a `De`, ...), whose properties read and change the
algorithm's settings with the module's `get` and `set`. A name the algorithm
doesn't have is an AttributeError (as a property) or a ValueError (through
`get` and `set`) that lists the names it has. The handle is valid during the
control's call only. Multi-objective runs take no control.
"""

from __future__ import annotations

import contextlib
import contextvars
import json
from collections.abc import Callable, Iterator, Mapping
from typing import (TYPE_CHECKING, Any, ClassVar, Generic, Literal, TypeVar, cast, get_args,
                    get_origin, overload)

import numpy as np

from . import _brenvald
from ._methods import method
from .inputs import written_by_us
from .settings import (
    Acquisition, Crossover, CurrentToPBest, CurrentToPBestRandomP, Dither, Fixed, Jade, Mutation,
    Selection, Shade, to_json, writing_for,
)
from .settings.base import Settings, record_forms

T = TypeVar("T")
# An island's handle, for type checkers: `RunningIslands[RunningGa]`'s islands are RunningGa
# handles; a RunningIslands written alone has islands of any handle.
if TYPE_CHECKING:
    from typing_extensions import TypeVar as _Defaulted

    Island = _Defaulted("Island", default=Any)
else:
    Island = TypeVar("Island")

# While a control runs: the genome, objectives and stop records of its run, so that an
# operator it sets is written as `run` wrote the algorithm's (a mutation's rate of 1/n).
_RUN: contextvars.ContextVar[tuple[Any, Any, Any] | None] = contextvars.ContextVar(
    "_RUN", default=None)


@contextlib.contextmanager
def controlling(record: Mapping[str, Any]) -> Iterator[None]:
    """Within the block, the values a handle sets are written for the run of `record`
    (the whole settings record of the run)."""
    token = _RUN.set((record.get("genome"), record.get("objectives"), record.get("stop")))
    try:
        yield
    finally:
        _RUN.reset(token)

__all__ = [
    "RunningAlgorithm", "RunningGa", "RunningLocalSearch", "RunningPso", "RunningOpenEs",
    "RunningEs", "RunningCmaes", "RunningDe", "RunningIslands", "RunningNelderMead",
    "RunningFirstOrder", "RunningLbfgsb", "RunningMma", "RunningContinuation",
    "RunningContinuationFirstOrder", "RunningContinuationLbfgsb", "RunningContinuationMma",
    "RunningBo", "RunningNeat", "running_class",
]


class _Setting(Generic[T]):
    """A setting of the running algorithm as a typed attribute, read with `get` and
    converted by `read`, written with `set`; without `read` it can only be set, and
    with `settable` False only read."""

    def __init__(self, read: Callable[[Any], T] | None, doc: str,
                 settable: bool = True) -> None:
        self._read = read
        self._settable = settable
        self.__doc__ = doc
        self._name = ""

    def __set_name__(self, owner: type, name: str) -> None:
        self._name = name

    @overload
    def __get__(self, running: None, owner: type) -> _Setting[T]: ...
    @overload
    def __get__(self, running: RunningAlgorithm, owner: type) -> T: ...
    def __get__(self, running: RunningAlgorithm | None, owner: type) -> _Setting[T] | T:
        if running is None:
            return self
        if self._read is None:
            raise AttributeError(f"{self._name} can be set but not read")
        return self._read(running.get(self._name))

    def __set__(self, running: RunningAlgorithm, value: T) -> None:
        if not self._settable:
            raise AttributeError(f"{self._name} can be read but not set")
        # An operator of the settings classes (or its record, a dict): given anything
        # else, the reader's refusal would name its own types ("internally tagged enum").
        # (Of a union, as De's strategy and control: a list would be read as a record's
        # values in order, a CurrentToPBest of [1, 2].)
        kind = get_args(getattr(self, "__orig_class__", None))
        parts = (get_args(kind[0]) or kind[:1]) if kind else ()
        classes = tuple(k for k in parts if isinstance(k, type))
        # A union's names (De's "rand1"): the reader would refuse another with its enum's.
        words = [w for k in parts if get_origin(k) is Literal for w in get_args(k)]
        taken = isinstance(value, (*classes, Mapping)) or isinstance(value, str) \
            and value in words
        if (classes or words) and not taken:
            names = [repr(w) for w in words] + [k.__name__ for k in classes]
            named = " or ".join(filter(None, [", ".join(names[:-1]), names[-1]]))
            named_wrong = bool(words) and isinstance(value, str)
            got = repr(value) if named_wrong else type(value).__name__
            error = ValueError if named_wrong else TypeError
            raise error(f"{self._name}: must be {'' if words else 'a '}{named}, got {got}")
        try:
            running.set(self._name, value)
        except ValueError as error:
            # A record known by its keys alone (De's strategy and control) that fits none
            # of its forms: the reader names its own enum, and no key.
            untagged = [k for k in classes if issubclass(k, Settings) and k._type is None]
            if isinstance(value, Mapping) and untagged and "untagged enum" in str(error):
                error.add_note(record_forms(value, untagged, self._name))
            raise


class RunningAlgorithm:
    """A running algorithm: `get` and `set` by name, `reevaluate`, and the model
    queries of Bo. The typed classes below add a property per name."""

    __slots__ = ("_running", "_prefix", "_run")
    _running: _brenvald.Running
    _prefix: str
    # The run's records when the handle was made in its control call: a set from
    # another thread during that call writes an operator as the control's own would.
    _run: tuple[Any, Any, Any] | None
    # Names reached through get and set only, beside the properties, and the settings class
    # each takes (or its record).
    _more_names: ClassVar[tuple[str, ...]] = ()
    _more_kinds: ClassVar[dict[str, type]] = {}
    _typed: ClassVar[bool] = False

    def __init__(self, running: _brenvald.Running, prefix: str = "") -> None:
        object.__setattr__(self, "_running", running)
        object.__setattr__(self, "_prefix", prefix)
        object.__setattr__(self, "_run", _RUN.get())

    @classmethod
    def names(cls) -> list[str]:
        """The names of the settings this algorithm offers to `get` and `set`."""
        found = [name for klass in reversed(cls.__mro__) for name, value in vars(klass).items()
                 if isinstance(value, _Setting)]
        found += list(cls._more_names)
        return list(dict.fromkeys(found))

    def _unknown(self, name: str) -> str:
        names = self.names()
        have = ", ".join(f"`{n}`" for n in names) if names else "no setting"
        return f"{type(self).__name__} has {have}"

    def _check(self, name: str) -> None:
        if self._typed and name not in self.names():
            raise ValueError(f"the algorithm has no setting `{name}` to control: "
                             + self._unknown(name))

    def _noted(self, error: Exception, name: str) -> Exception:
        """`error`, refusing `name`, with a note where the name is another handle's."""
        return error

    def get(self, name: str) -> Any:
        """The current value of the setting `name`."""
        self._check(name)
        return json.loads(self._running.get(self._prefix + name))

    def set(self, name: str, value: Any) -> None:
        """Changes the setting `name` to `value` (a number, a list or a settings object)."""
        self._check(name)
        if isinstance(known := getattr(type(self), name, None), _Setting) \
                and not known._settable:
            # The module's words, as it says them of a setting it only reads; the note
            # says that get reads it.
            changed = [n for n in self.names()
                       if getattr(getattr(type(self), n, None), "_settable", True)]
            error = ValueError(f"the algorithm has no setting `{name}` to control")
            error.add_note(f"`{name}` can be read but not set: {type(self).__name__} "
                           + (f"changes {', '.join(f'`{n}`' for n in changed)}" if changed
                              else "changes none of its settings"))
            raise error
        kind = self._more_kinds.get(name)
        if kind is not None and not isinstance(value, (kind, Mapping)):
            # As a property's operator: the reader's refusal would name its own types.
            article = "an" if kind.__name__[0] in "AEIOU" else "a"
            raise TypeError(f"{name}: must be {article} {kind.__name__}, got "
                            f"{type(value).__name__}")
        run = self._run if self._run is not None else _RUN.get()
        with writing_for(*run) if run is not None else contextlib.nullcontext():
            text = to_json(value, name)
        try:
            self._running.set(self._prefix + name, text)
        except ValueError as e:
            plain = written_by_us(str(e))
            error = e if plain == str(e) else ValueError(plain)
            self._note_length(error, name, value)
            if error is e:
                raise
            raise error from None

    def _note_length(self, error: ValueError, name: str, value: Any) -> None:
        """Says how many values a setting of several takes, where the reader refused a list
        of another length in its own words."""
        if not isinstance(value, (list, tuple)) or "invalid length" not in str(error):
            return
        try:
            now = self.get(name)
        except (ValueError, RuntimeError):
            return
        if isinstance(now, list):
            error.add_note(f"`{name}` takes {len(now)} values, as it reads now: {tuple(now)}")

    def reevaluate(self) -> None:
        """Has what the algorithm keeps evaluated again by the next generation.

        For a noisy fitness: the new values replace the kept ones, worse or not, and the
        best is chosen anew from them; the generation count does not advance."""
        if self._prefix:
            # The model re-scores every island together; from one island's handle that
            # would look like that island's alone.
            island = self._prefix.rstrip("/")
            raise ValueError(f"an island model re-evaluates all its islands at once: call "
                             f"reevaluate() on the model's handle, not on island {island}'s")
        self._running.reevaluate()

    def model(self) -> Any:
        """The surrogate model that chose the last point, or None."""
        return self._running.model()

    def acquisition(self, points: Any) -> np.ndarray:
        """The acquisition function at `points`, a point per row."""
        return self._running.acquisition(np.asarray(points, dtype=np.float64))

    def feasibility(self, points: Any) -> np.ndarray:
        """The probability of feasibility at `points`, a point per row."""
        return self._running.feasibility(np.asarray(points, dtype=np.float64))

    if not TYPE_CHECKING:
        # Hidden from type checkers, as they let through a handle's properties alone: a
        # misspelt setting is an error there, not an Any.
        def __getattr__(self, name: str) -> Any:
            if name.startswith("_") or not self._typed:
                raise AttributeError(name)
            if isinstance(getattr(type(self), name, None), _Setting):
                # The property's own refusal comes back here.
                raise AttributeError(f"{name} can be set but not read")
            raise self._noted(AttributeError(f"no setting `{name}`: {self._unknown(name)}"),
                              name)

        def __setattr__(self, name: str, value: Any) -> None:
            if isinstance(getattr(type(self), name, None), _Setting):
                object.__setattr__(self, name, value)
                return
            if name in self._more_names:
                # A setting without a property (Bo's `acquisition` is the method of its
                # values).
                raise AttributeError(f"`{name}` is changed with set({name!r}, value) and read "
                                     f"with get({name!r})")
            raise self._noted(AttributeError(f"no setting `{name}`: {self._unknown(name)}"),
                              name)


def _pair(value: Any) -> tuple[float, float]:
    first, second = value
    return float(first), float(second)


def _optional_float(value: Any) -> float | None:
    return None if value is None else float(value)


def _optional_int(value: Any) -> int | None:
    return None if value is None else int(value)


def _floats(value: Any) -> list[float | None]:
    return [None if v is None else float(v) for v in value]


def _reason(value: Any) -> str | None:
    return None if value is None else str(value)


class RunningGa(RunningAlgorithm):
    """A running Ga: its two rates, and its operators (set only)."""

    __slots__ = ()
    _typed = True
    crossover_rate = _Setting(float, "The chance that a pair of parents crosses over.")
    mutation_rate = _Setting(float, "The chance that a child is mutated (per child).")
    select = _Setting[Selection](None, "The selection (set only).")
    crossover = _Setting[Crossover](None, "The crossover (set only); the rates stay.")
    mutation = _Setting[Mutation](None, "The mutation (set only); the rates stay.")


class RunningLocalSearch(RunningAlgorithm):
    """A running LocalSearch: its neighbour count, and its move (set only)."""

    __slots__ = ()
    _typed = True
    neighbors = _Setting(int, "The neighbours tried each generation.")
    neighbor = _Setting[Mutation](None, "The move that makes a neighbour (set only).")


class RunningPso(RunningAlgorithm):
    """A running Pso: its inertia weight and its acceleration coefficients."""

    __slots__ = ()
    _typed = True
    inertia = _Setting(float, "The inertia weight, 0 or more.")
    acceleration = _Setting(_pair, "The (cognitive, social) acceleration coefficients.")


class RunningOpenEs(RunningAlgorithm):
    """A running OpenEs: its learning rate and perturbation scale."""

    __slots__ = ()
    _typed = True
    learning_rate = _Setting(float, "The optimizer's learning rate.")
    sigma = _Setting(float, "The deviation of the perturbations.")


class RunningEs(RunningAlgorithm):
    """A running Es: it offers no setting; `reevaluate` re-scores its parents."""

    __slots__ = ()
    _typed = True


class RunningCmaes(RunningAlgorithm):
    """A running Cmaes: it offers no setting to a control (its `get` and `set` refuse every
    name, its step size and covariance included, which it adapts itself); `reevaluate`
    re-scores what it keeps. Its population's genomes and scores are in the snapshot."""

    __slots__ = ()
    _typed = True


def _strategy(value: Any) -> Literal["rand1", "best1"] | CurrentToPBest | CurrentToPBestRandomP:
    if isinstance(value, str):
        return value  # type: ignore[return-value]  # one of the names the module writes
    if "max_p" in value:
        return CurrentToPBestRandomP(max_p=value["max_p"], archive=value["archive"])
    return CurrentToPBest(p=value["p"], archive=value["archive"])


def _control(value: Any) -> Fixed | Dither | Jade | Shade:
    if "memory" in value:
        return Shade(memory=value["memory"])
    if "c" in value:
        return Jade(c=value["c"])
    if "min_f" in value:
        return Dither(min_f=value["min_f"], max_f=value["max_f"], cr=value["cr"])
    return Fixed(f=value["f"], cr=value["cr"])


class RunningDe(RunningAlgorithm):
    """A running De: its mutation strategy and its control of F and CR."""

    __slots__ = ()
    _typed = True
    strategy = _Setting[Literal["rand1", "best1"] | CurrentToPBest | CurrentToPBestRandomP](
        _strategy, "\"rand1\", \"best1\", CurrentToPBest or CurrentToPBestRandomP; a new "
                   "one cuts the archive to its size.")
    control = _Setting[Fixed | Dither | Jade | Shade](
        _control, "Fixed, Dither, Jade or Shade.")


class RunningNelderMead(RunningAlgorithm):
    """A running NelderMead: the simplex size, its convergence and counters (read only)."""

    __slots__ = ()
    _typed = True
    size = _Setting(_optional_float, "The simplex's size relative to the first one (None "
                                     "when not finite).", False)
    converged = _Setting(bool, "Whether the simplex has shrunk below the tolerance.", False)
    iterations = _Setting(int, "The iterations made.", False)
    restart_count = _Setting(int, "The restarts made.", False)


class RunningFirstOrder(RunningAlgorithm):
    """A running FirstOrder: its learning rate and step multiplier, and what it has seen."""

    __slots__ = ()
    _typed = True
    learning_rate = _Setting(float, "The step rule's learning rate.")
    multiplier = _Setting(float, "The factor on every step (1.0 at the start).")
    steps = _Setting(int, "The steps taken since the start or the last restart.", False)
    iterations = _Setting(int, "The steps taken in all.", False)
    restart_count = _Setting(int, "The restarts made.", False)
    gradient = _Setting(_floats, "The gradient at the last point, one value per gene.", False)
    gradient_norm = _Setting(_optional_float, "The largest gradient component off the "
                                              "bounds, None before the first usable point.",
                             False)
    gradients = _Setting(str, "The gradient source in use.", False)
    converged = _Setting(_reason, "Why it stopped: \"gradient\", \"step\", \"invalid\", or "
                                  "None.", False)


class RunningLbfgsb(RunningAlgorithm):
    """A running Lbfgsb: the correction pairs it keeps, and what it has seen."""

    __slots__ = ()
    _typed = True
    memory = _Setting(int, "The most correction pairs kept; lowering it drops the oldest.")
    pairs = _Setting(int, "The correction pairs held now.", False)
    iterations = _Setting(int, "The accepted steps.", False)
    skipped_pairs = _Setting(int, "The pairs the memory refused.", False)
    memory_resets = _Setting(int, "The times the stored pairs were dropped.", False)
    restart_count = _Setting(int, "The restarts made.", False)
    gradient_evaluations = _Setting(int, "The gradients obtained.", False)
    stencil_evaluations = _Setting(int, "The finite-difference points evaluated.", False)
    projected_gradient = _Setting(_optional_float, "The largest projected gradient component "
                                                   "at the current point, None before it is "
                                                   "evaluated.", False)
    gradients = _Setting(str, "The gradient source in use.", False)
    converged = _Setting(_reason, "Why it stopped: \"projected_gradient\", "
                                  "\"relative_decrease\", \"line_search\", \"not_finite\", or "
                                  "None.", False)


class RunningMma(RunningAlgorithm):
    """A running Mma: a read-only view of its progress."""

    __slots__ = ()
    _typed = True
    converged = _Setting(_reason, "Why it stopped: \"kkt\" or \"step\", or None.", False)
    iterations = _Setting(int, "The points accepted (outer iterations).", False)
    inner_iterations = _Setting(int, "The inner iterations in all.", False)
    kkt_residual = _Setting(_optional_float, "The KKT residual at the last accepted point, "
                                             "None before the first.", False)
    multipliers = _Setting(_floats, "The Lagrange multipliers of the constraints, one per "
                                    "constraint (none before the first subproblem).", False)


class RunningContinuation(RunningAlgorithm):
    """A running Continuation: the current stage; the stage algorithm's names through
    the classes below."""

    __slots__ = ()
    _typed = True
    stage = _Setting(int, "The index of the current stage, from 0.", False)


class RunningContinuationFirstOrder(RunningContinuation, RunningFirstOrder):
    """A running Continuation of FirstOrder: the stage and the method's names."""

    __slots__ = ()


class RunningContinuationLbfgsb(RunningContinuation, RunningLbfgsb):
    """A running Continuation of Lbfgsb: the stage and the method's names."""

    __slots__ = ()


class RunningContinuationMma(RunningContinuation, RunningMma):
    """A running Continuation of Mma: the stage and the method's names."""

    __slots__ = ()


class RunningBo(RunningAlgorithm):
    """A running Bo: its fantasy and batch size, the counts it was built with, and
    its models through `model`, `acquisition` and `feasibility`; the acquisition
    function is read and changed with `get("acquisition")` and `set`. With conditions
    or whole genes, `acquisition` and `feasibility` take a point as the model sees it
    (genes that do not count at their middles, whole genes at their numbers), while
    `model().predict` takes the point given: give it such points, as
    `space.encode(space.decode(x))` makes them."""

    __slots__ = ()
    _typed = True
    _more_names = ("acquisition",)
    _more_kinds = {"acquisition": Acquisition}
    fantasy = _Setting(str, "The value assumed at the chosen points of a batch.")
    batch = _Setting(int, "The points chosen per generation.")
    initial_points = _Setting(int, "The size of the initial design.", False)
    constraints = _Setting(_optional_int, "The constraint values per evaluation, None "
                                          "before the run has begun.", False)


class RunningNeat(RunningAlgorithm):
    """A running Neat: a read-only view of its species, innovations and seed."""

    __slots__ = ()
    _typed = True
    species = _Setting[list[dict[str, Any]]](
        list, "One dict per species: best_fitness, created, id, improved, members (indices "
              "into the population) and representative (a network's description).", False)
    innovations = _Setting(int, "The number the next new connection will get.", False)
    seed = _Setting(int, "The seed the algorithm's random numbers came from.", False)


class RunningIslands(RunningAlgorithm, Generic[Island]):
    """A running island model: `running[i]` (or `island(i)`) is island i's own handle
    (a RunningGa or a RunningDe); `get` and `set` take names as "<index>/<name>";
    `reevaluate` re-scores every island, and only the model's handle offers it. To type
    checkers, `RunningIslands[RunningGa]` has RunningGa islands."""

    __slots__ = ("_island", "_count")
    _island: type[RunningAlgorithm]
    _count: int
    _typed = True

    def __init__(self, running: _brenvald.Running, prefix: str = "",
                 island: type[RunningAlgorithm] = RunningAlgorithm, count: int = 0) -> None:
        super().__init__(running, prefix)
        object.__setattr__(self, "_island", island)
        object.__setattr__(self, "_count", count)

    def names(self) -> list[str]:  # type: ignore[override]
        """The names "<index>/<name>" of every island's settings."""
        return [f"{i}/{n}" for i in range(self._count) for n in self._island.names()]

    def __len__(self) -> int:
        return self._count

    def island(self, index: int) -> Island:
        """Island `index`'s handle, a RunningGa or a RunningDe."""
        if not hasattr(index, "__index__"):
            raise TypeError(f"an island's index is a whole number, got {type(index).__name__}")
        index = index.__index__()
        if not 0 <= index < self._count:
            raise IndexError(f"no island {index} of the {self._count}")
        island = self._island(self._running, f"{self._prefix}{index}/")
        object.__setattr__(island, "_run", self._run)
        return cast(Island, island)

    def __getitem__(self, index: int) -> Island:
        return self.island(index)

    def _noted(self, error: Exception, name: str) -> Exception:
        # An island's setting asked of the model: the island's handle has it by that name.
        if self._count and name in self._island.names():
            error.add_note(f"`{name}` is each island's: running[i].{name} on island i's "
                           f"handle, or get and set with \"i/{name}\" here")
        return error

    def _check(self, name: str) -> None:
        index, slash, rest = name.partition("/")
        if not slash:
            # An island's name without its index (or an index alone): the names there
            # are, as a property says.
            raise self._noted(ValueError(f"the algorithm has no setting `{name}` to control: "
                                         + self._unknown(name)), name)
        if index.isdigit() and int(index) < self._count:
            self._island(self._running)._check(rest)
        # Anything else goes to the module, whose messages name the island.


_CLASSES: dict[str, type[RunningAlgorithm]] = {
    "ga": RunningGa,
    "local_search": RunningLocalSearch,
    "pso": RunningPso,
    "open_es": RunningOpenEs,
    "es": RunningEs,
    "cmaes": RunningCmaes,
    "de": RunningDe,
    "islands": RunningIslands,
    "nelder_mead": RunningNelderMead,
    "lbfgsb": RunningLbfgsb,
    "first_order": RunningFirstOrder,
    "mma": RunningMma,
    "continuation": RunningContinuation,
    "bo": RunningBo,
    "neat": RunningNeat,
}
_CONTINUATIONS: dict[str, type[RunningAlgorithm]] = {
    "first_order": RunningContinuationFirstOrder,
    "lbfgsb": RunningContinuationLbfgsb,
    "mma": RunningContinuationMma,
}


def _tag(record: Any) -> str:
    tag = record.get("type") if isinstance(record, Mapping) else record
    return tag if isinstance(tag, str) else ""


def running_class(algorithm: str | Mapping[str, Any] | None) -> type[RunningAlgorithm]:
    """The handle class of an algorithm, by its tag ("ga", ...) or its settings' dict
    (which tells a Continuation's method)."""
    tag = _tag(algorithm)
    if (stager := method(algorithm)) is not None and stager.stages:
        assert isinstance(algorithm, Mapping)
        return _CONTINUATIONS.get(_tag(algorithm.get("algorithm")), RunningContinuation)
    return _CLASSES.get(tag, RunningAlgorithm)


def running_handle(algorithm: Mapping[str, Any] | None
                   ) -> Callable[[_brenvald.Running], RunningAlgorithm]:
    """Makes the typed handle of the algorithm these settings describe."""
    handle = running_class(algorithm)
    if handle is RunningIslands and isinstance(algorithm, Mapping):
        islands = algorithm.get("islands") or []
        island = running_class(islands[0] if islands else None)
        return lambda running: RunningIslands(running, island=island, count=len(islands))
    return handle
