"""`run`: one optimisation, from settings objects to a result with attribute access."""

from __future__ import annotations

import contextlib
import difflib
# Imported here, not at a run's first read of /proc: a scheduler's signal whose handler
# raises while a module is first imported is lost in the import lock's callback, and the
# run went on.
import encodings.ascii  # noqa: F401
import errno
import json
import math
import os
import re
import sys
import threading
import types
from collections.abc import Callable, Iterator, Mapping, Sequence
from collections.abc import Set as AbstractSet
from typing import TYPE_CHECKING, Any, Generic, Literal, Protocol, Unpack

import numpy as np
from numpy.typing import NDArray

from . import _brenvald
from ._warn import warn
from ._keyed import KeyedDict
from ._methods import METHODS
from ._methods import method as method_of
from ._methods import staged
from .handles import controlling, running_handle
from .space import NO_GRADIENT, Space, Uniform, resumed, space_of, with_space
from . import _described
from .history import History, Recorder
from ._constraints import (
    TRUTH_REFUSED, ConstraintForm, Constraints, box_middle, constraint_set, difference_calls,
    genome_bounds, gradients_told, holds_truth_values, mma_start, with_relaxed_rows,
    mma_without_gradient,
)
from ._peer_forms import (GRADIENT_NOTE, PYMOO_CALLBACK_NOTE, RUN_CALL_PEERS, NoOtherKeyword,
                          gradient_like, note_answer, note_callback_arguments,
                          note_genome_habit, note_rows_fitness, note_scores, own_signature,
                          refuse_other_keywords, refuse_peer_fitness, refuse_peer_problem,
                          refuse_text_answer)
from ._beside import saving_to
from ._polish import in_phase, kept_on_failure, note_met, polish_of, run_polished
from .settings.base import _brief
from .processes import (Processes, as_batch, ended_on_failure, one_by_one,
                        refuse_unimportable_parameters)
from .inputs import (HYPERVOLUME_TIMES, anchored, as_given, empty_path_note, floats,
                     foreign_array, note_objective_count,
                     path_argument, refuse_deferring, refuse_set, refuse_unsavable,
                     resume_error, shown, switch, unread, written_by_us)
from .settings.base import (_as_saved, note_file_name, note_json_habits, note_whole_number,
                            refuse_twice_given, untagged_note)
from .gp import Gp
from .settings import (
    CLASS_NAMES, MULTI_OBJECTIVE, Algorithm, Genome, Objective, Problem, Run,
    Stop, report_every, to_json, whole_argument, writing_for, written,
)

__all__ = ["run", "Result", "Population"]

# What `genome=` takes: a genome's settings, a search space, or the record of either.
GenomeForm = Genome | Gp | Space | Mapping[str, Any]

# The genomes a run gives back, by the kind of its genome, for type checkers: the best
# genome, the front's or population's (a matrix, or a tuple of trees or networks), what
# AskTell.ask gives and what ask_one gives. Any where the genome doesn't say: a config or
# a record, or a Result written without them.
if TYPE_CHECKING:
    from typing_extensions import TypeVar  # defaults, before Python 3.13

    Best = TypeVar("Best", default=Any)
    Many = TypeVar("Many", default=Any)
    Asked = TypeVar("Asked", default=Any)
    One = TypeVar("One", default=Any)
    _Best_co = TypeVar("_Best_co", covariant=True, default=Any)
    _Many_co = TypeVar("_Many_co", covariant=True, default=Any)
    _Asked_co = TypeVar("_Asked_co", covariant=True, default=Any)
    _One_co = TypeVar("_One_co", covariant=True, default=Any)
else:
    from typing import TypeVar

    Best, Many, Asked, One = (TypeVar(n) for n in ("Best", "Many", "Asked", "One"))
    _Best_co, _Many_co, _Asked_co, _One_co = (
        TypeVar(n, covariant=True) for n in ("_Best_co", "_Many_co", "_Asked_co", "_One_co"))


# What ended a run: a Stop field, the method's own convergence, on_generation's False, or
# generations in a row without an evaluation under a stop only evaluations meet.
StopReason = Literal["generations", "evaluations", "target", "time", "stagnation",
                     "converged", "aborted", "stalled", "other"]


class GenomeKind(Protocol[_Best_co, _Many_co, _Asked_co, _One_co]):
    """A genome's settings (bv.Real, ..., bv.gp.Gp, bv.Space) as type checkers see them:
    the types of the genomes a run of it gives back."""

    def _genomes(self) -> tuple[_Best_co, _Many_co, _Asked_co, _One_co]: ...


class Population(KeyedDict[Any], Generic[Many]):
    """The population a run ended with, as its last `on_generation` snapshot saw it.

    `genomes` (a row each, or a tuple of trees or networks), in the form
    `initial_genomes=` takes: `bv.Ga(initial_genomes=result.population.genomes)` starts
    a run from them. One objective: `fitness`, the scores (NaN for a genome with none);
    several: `objectives`, a row of values each. `violations`: 0 when feasible, NaN when
    unscored. Several objectives give the whole population, not only the front. With a
    bv.Space genome, also `params`: the parameters by name of each genome.

    As a table: pandas.DataFrame(population) refuses the genomes' rows as one column
    ("Per-column arrays must each be 1-dimensional"); a row per genome is
    `pandas.DataFrame(population.genomes).assign(fitness=population.fitness,
    violation=population.violations)` (`objectives` for several), and
    `pandas.DataFrame(population.params)` with a bv.Space.
    """

    _noun = "population"
    genomes: Many
    fitness: NDArray[np.float64]
    objectives: NDArray[np.float64]
    violations: NDArray[np.float64]
    params: list[dict[str, Any]]

    def __repr__(self) -> str:
        # A list of trees, networks or a Space's dicts cut to its ends, as NumPy cuts rows.
        shown = ", ".join(f"{k}={_brief(v)}" for k, v in self.items())
        return f"Population({shown})"

    def _peer_name(self, name: str) -> str | None:
        scores = "objectives" if "objectives" in self else "fitness"
        genomes = "params (by name); genomes holds the genes" if "params" in self else "genomes"
        peers = {
            "X": f"pymoo's pop.get(\"X\") is population.{genomes}",
            "F": f"pymoo's pop.get(\"F\") is population.{scores}",
            "CV": "pymoo's pop.get(\"CV\") is population.violations",
            "feas": "pymoo's pop.get(\"feas\") is population.violations == 0",
            "G": "pymoo's pop.get(\"G\"), the constraint values, are not kept for the "
                 "population: result.constraint_values holds them for the front (with "
                 "constraints= functions)",
            "get_x": f"pygmo's get_x() is population.{genomes}",
            "get_f": f"pygmo's get_f() is population.{scores}",
        }
        return peers.get(name)


class _DictPop:
    """A result's pop: dict's pop(key) when called; pymoo's res.pop, read as the population
    (res.pop.get("X"), len(res.pop)), says where the population is."""

    __slots__ = ("_owner",)
    _NOTE = ("result.pop is the dict's pop(key); pymoo's res.pop, the population the run "
             "ended with, is result.population (its genomes, objectives and violations)")

    def __init__(self, owner: dict[str, Any]) -> None:
        self._owner = owner

    def __call__(self, *args: Any) -> Any:
        return dict.pop(self._owner, *args)

    def __getattr__(self, name: str) -> Any:
        raise AttributeError(f"{self._NOTE}: result.pop has no `{name}`")

    def __len__(self) -> int:
        raise TypeError(self._NOTE)

    def __getitem__(self, index: Any) -> Any:
        raise TypeError(self._NOTE)

    def __iter__(self) -> Any:
        raise TypeError(self._NOTE)

    def __repr__(self) -> str:
        return f"<dict.pop of a result: {self._NOTE}>"


class Result(KeyedDict[Any], Generic[Best, Many]):
    """What `run` returns: the module's result dict, whose keys read as attributes too.

    One objective: `best_genome`, `best_fitness` (None when no genome was valid),
    `violation`, `generations`, `evaluations`, `seconds`, `stop_reason`.
    Several objectives: `front_genomes` (the final front, one genome per row or
    item), `front_objectives` (one row of objective values per genome),
    `front_violations` (one value per genome, 0 when feasible), and the counters.
    With a bv.Space genome, also `best_params` (or `front_params`, one per genome
    of the front): the parameters by name, as the fitness got them.
    With `history=True`, `history`: a bv.History, one row per generation.
    With `constraints=` functions, `constraint_values`: each one's value at the best
    genome (None when there is none), or a row per genome of the front.
    A staged run (bv.Continuation) adds `stages`, a dict per stage; a bv.De run with
    its polish adds `polish`, what the local method did.

    `best_fitness` is the value the fitness returned at the evaluation that made the
    genome best (with a noisy fitness, the luckiest draw: call it again to know what the
    genome is worth); `stop_reason` "converged" is the method's own criterion met, which
    noise can meet away from the optimum.

    `result.population` (an attribute, not one of the keys, which stay the ones above):
    a bv.Population, the genomes the run ended with, their scores and violations; its
    `genomes` go straight into `initial_genomes=` of the next run.

    `bv.to_json(result)` writes it as JSON text (its history and population too), NaN and
    infinities as Python's json writes them (NaN, Infinity), which `json.loads` reads back.

    When no evaluation was valid (every result NaN or None) `run` warns with a
    RuntimeWarning; the result then holds `best_fitness` None, or a front of
    NaN rows (NaN violations too), and the stop reason of the condition that
    ended the run.
    When the best breaks its constraints (`violation` above 0; for several
    objectives, every `front_violations` above 0) `run` warns with a
    RuntimeWarning: "no genome met the constraints: the best breaks them by V".
    """

    _noun = "result"
    best_genome: Best
    best_fitness: float | None
    violation: float
    front_genomes: Many
    front_objectives: NDArray[np.float64]
    front_violations: NDArray[np.float64]
    generations: int
    evaluations: int
    seconds: float
    stop_reason: StopReason
    best_params: dict[str, Any]
    front_params: list[dict[str, Any]]
    history: History
    constraint_values: NDArray[np.float64] | None
    stages: list[dict[str, Any]]
    polish: dict[str, Any]
    population: Population[Many]

    def __repr__(self) -> str:
        shown = ", ".join(f"{k}={_brief(v)}" for k, v in self.items())
        return f"Result({shown})"

    if not TYPE_CHECKING:
        @property
        def pop(self) -> _DictPop:
            # dict's pop, which pymoo's users read as res.pop, the population.
            return _DictPop(self)

    def _peer_name(self, name: str) -> str | None:
        front = "front_genomes" in self
        genomes, values = ("front_genomes", "front_objectives") if front else (
            "best_genome", "best_fitness")
        peers = {
            "x": f"scipy's x is {genomes}", "fun": f"scipy's fun is {values}",
            "nfev": "scipy's nfev is evaluations", "nit": "scipy's nit is generations",
            "success": "scipy's success is read from stop_reason, \"converged\" or the Stop "
                       "field that ended the run; a gradient method's \"converged\" includes "
                       "a line search that found no lower point (where scipy says ABNORMAL, "
                       "success False), which running.converged in a control tells",
            "X": f"pymoo's X is {genomes}", "F": f"pymoo's F is {values}",
            "CV": f"pymoo's CV is {'front_violations' if front else 'violation'}",
            "G": "pymoo's G is constraint_values, with constraints= functions",
            "xbest": "pycma's xbest is best_genome", "fbest": "pycma's fbest is best_fitness",
            "best_value": "optuna's best_value is best_fitness",
            **dict.fromkeys(("best_trial", "best_trials"),
                            f"optuna's best trial is {genomes} with {values} (a bv.Space "
                            "run's values by name are best_params or front_params)"),
            "message": "scipy's message is stop_reason, the Stop field that ended the run "
                       "or \"converged\"",
            "to_json": "a result is a dict: bv.to_json(result) writes it as JSON text",
            "status": "scipy's status is stop_reason, the Stop field that ended the run or "
                      "\"converged\"",
            "champion_x": f"pygmo's champion_x is {genomes}",
            "champion_f": f"pygmo's champion_f is {values}",
            **dict.fromkeys(("hall_of_fame", "hof"),
                            f"DEAP's hall of fame, the best found, is {genomes} with {values}; "
                            "population holds the genomes the run ended with"),
            "logbook": "DEAP's logbook is history=True, a row a generation",
            "max": f"bayes_opt's max, its best target and params, is {values} with "
                   f"{'best_params' if 'best_params' in self else genomes}",
            "value": f"nevergrad's recommendation.value is "
                     f"{'best_params' if 'best_params' in self else genomes}",
            "loss": f"nevergrad's recommendation.loss is {values}",
            "kwargs": "nevergrad's recommendation.kwargs, the values by name, is a bv.Space "
                      "run's " + ("front_params" if front else "best_params"),
            "countevals": "pycma's countevals is evaluations",
            # pyswarms' optimizer after optimize(): its best and what it kept each iteration.
            "best_pos": f"pyswarms' best_pos is {genomes}",
            "best_cost": f"pyswarms' best_cost is {values}",
            "cost_history": "pyswarms' cost_history, the best cost an iteration, is "
                            "history=True's history.best_fitness",
            "pos_history": "pyswarms' pos_history, the swarm's positions an iteration, is "
                           "on_generation=, whose snapshot.genomes() holds them",
        }
        if front:
            peers |= {
                "opt": "pymoo's opt, the feasible non-dominated members, is the front: "
                       "front_genomes, front_objectives, front_violations",
                "exec_time": "pymoo's exec_time is seconds",
                **dict.fromkeys(("pareto_front", "front"),
                                "the Pareto front is front_genomes with front_objectives"),
                "archive": "the front is front_genomes with front_objectives; population "
                           "is what the run ended with (bv.Spea2's archive)",
                # Platypus's and jMetalPy's solutions, each with its own fields.
                "objectives": "a solution's objectives (Platypus's, jMetalPy's) are a row "
                              "of front_objectives",
                "variables": "a solution's variables (Platypus's, jMetalPy's) are a row of "
                             "front_genomes",
                "constraints": "a solution's constraints (Platypus's, jMetalPy's) are a row "
                               "of constraint_values, with constraints= functions",
                "constraint_violation": "Platypus's constraint_violation is front_violations",
                "feasible": "Platypus's feasible is front_violations == 0",
            }
        if "best_params" in self or "front_params" in self:
            # On a Space the genome holds genes (a LogUniform's is a log), not the values
            # scipy's and scikit-optimize's x hold.
            named = "best_params" if "best_params" in self else "front_params"
            peers["x"] = (f"scikit-optimize's x, the values, is {named} (by name); "
                          f"{genomes} holds the genes")
            peers["X"] = f"pymoo's X, the values, is {named} (by name); {genomes} holds the genes"
            peers["xbest"] = ("pycma's xbest, the values, is best_params (by name); "
                              "best_genome holds the genes")
            peers["kwargs"] = f"nevergrad's kwargs are {named}"
            peers["best_trial"] = peers["best_trials"] = (
                f"optuna's best trial is {named} (by name) with {values}")
        elif name in ("best_params", "front_params"):
            return (f"{name} holds a bv.Space run's values by name; a run of another genome "
                    f"gives {genomes}")
        if name in ("x_iters", "func_vals", "trials"):
            return ("the points a run scored are not kept: history=True keeps a row a "
                    "generation, population the genomes the run ended with")
        return peers.get(name)


def _array(value: Any) -> Any:
    """Lists and integer arrays as float64 arrays; numbers and None unchanged."""
    if value is None or isinstance(value, (bool, int, float, np.generic)):
        return value
    if (array := foreign_array(value)) is not None:
        value = array  # JAX's (jax.grad's) or another library's array
    if isinstance(value, np.ndarray) and value.dtype == np.float64 and not (
            isinstance(value, np.ma.MaskedArray) and np.ma.is_masked(value)):
        return value
    if isinstance(value, (list, tuple, np.ndarray)):
        out, lost = floats(value)
        if lost:
            raise TypeError(f"a fitness's values, gradients and constraint values are real "
                            f"numbers (NaN for one unknown), got {lost}")
        return np.asarray(value, dtype=np.float64) if out is None else out
    return value


def _arrays(value: Any) -> Any:
    """A gradient answer with its parts as the float64 arrays the module reads."""
    if type(value) is tuple:
        return tuple(_array(v) for v in value)
    return _array(value)


_GRADIENT_FORM = "a gradient is a value per gene, as a list or a 1-D array"


def _gradient_array(value: Any) -> np.ndarray:
    """One genome's gradient as the float64 array the module reads; a number, None, a
    matrix or what holds no numbers refused, naming the form expected (the module's own
    text would name only the array type it wants, "'ndarray' object is not an instance
    of 'ndarray'" for a matrix)."""
    if (array := foreign_array(value)) is not None:
        value = array  # JAX's (jax.grad's) or another library's array
    if isinstance(value, (list, tuple, np.ndarray)):
        out, lost = floats(value)
        if lost:
            raise TypeError(f"{_GRADIENT_FORM}, got {lost}")
        if out is None:
            try:
                out = np.asarray(value, dtype=np.float64)
            except (TypeError, ValueError):
                pass
        if out is not None and out.ndim == 1:
            return out
    shown = "None" if value is None else _shape(value)
    error = TypeError(f"{_GRADIENT_FORM}, got {shown}")
    if isinstance(value, np.ndarray) and value.ndim == 2 and 1 in value.shape:
        error.add_note("a row or a column, as jax.jacobian gives for a value of shape (1,), "
                       "is the gradient flattened: return g.ravel() (or the gradient of "
                       "the value alone, jax.grad of f(x)[0])")
    raise error


_sum = np.add.reduce


class _NotFinite:
    """The first genome whose gradient held NaN or inf, as the readers below met it: a run
    that then ends "converged" is warned that its end need not be a minimum."""

    def __init__(self) -> None:
        self.at: Any = None
        self.what = ""
        self.gene = 0
        # The gradient method run, and whether its gradient comes from differences (none
        # given), for the words of a method that gave up.
        self.method = ""
        # A Continuation's stages' method.
        self.method_staged = ""
        # The genome's bounds, which a climb of a gradient of the wrong sign ends on.
        self.bounds: Any = None
        self.differences = False
        self.maximize = False
        # The algorithm's record, for the start Nelder-Mead was given.
        self.settings: Mapping[str, Any] | None = None
        # The largest component of the first gradient read (None before it; 0 where it
        # was not finite): the problem's scale, which Mma's residual at its end follows.
        self.scale: float | None = None
        # Whether one of Mma's difference points scored other than its point.
        self.apart = [False]

    def check(self, x: Any, gradient: Any) -> Any:
        # The sum is finite where every term is (half the time of np.isfinite); past it,
        # a sum that overflowed is told from a NaN or inf term.
        if self.scale is None and isinstance(gradient, np.ndarray) and gradient.size:
            largest = float(np.max(np.abs(gradient)))
            self.scale = largest if math.isfinite(largest) else 0.0
        if self.at is None and isinstance(gradient, np.ndarray) \
                and not math.isfinite(_sum(gradient, axis=None)) \
                and not (finite := np.isfinite(gradient)).all():
            at, row = np.asarray(x, dtype=np.float64), finite
            if gradient.ndim == 2 and at.ndim == 2 and len(at) == len(gradient):
                i = int(np.flatnonzero(~finite.all(axis=1))[0])  # a batch's row
                at, row = at[i], finite[i]
            self.gene = int(np.flatnonzero(~row.ravel())[0])
            self.what = "NaN" if np.isnan(gradient).any() else "inf"
            self.at = at.copy()
        return gradient

    def note_start(self, error: ValueError) -> None:
        # Mma's refusal names the fitness at its start, which a finite score with a
        # non-finite gradient reads as valid, or as invalid for a NaN.
        if self.at is not None and str(error).endswith(
                "MMA needs a valid score and finite derivatives there"):
            error.add_note(f"the gradient at {shown(self.at.tolist())} held {self.what} in "
                           f"gene {self.gene}")

    def warn_converged(self, result: dict[str, Any]) -> Any:
        """Warns a run that ended "converged" after a gradient or a score that was not a
        finite number; takes the module's `_not_finite` out of `result`. A polish's phase
        is not warned: what it met is returned, for the polish's own words."""
        events = result.pop("_not_finite", None)
        ended = result.pop("_method_end", None)
        first = result.pop("_first_score", None)
        # The score every evaluation gave (None where they differ); unknown on a resume.
        one = _RESUMED if first is None else None if first[1] else first[0]
        if "stages" in result:
            # A Continuation's run says "converged" however its last stage ended: each
            # stage that finished (its method converged) says what it met.
            warned = set()
            for stage, met in _by_stage(result["stages"], events):
                if (said := _met(met, None)) is not None:
                    warned.add(stage)
                    warn(f"stage {stage} of the Continuation ended \"finished\" (its method "
                         f"converged) after {said}{_NOT_A_MINIMUM}", RuntimeWarning)
            # Each stage its method gave up in, short of its tolerance, says so too; not
            # Mma's, whose KKT residual where its steps shrink at the least value of a
            # penalty's stages grows with the penalty's weight (2e-6 at 1e4, 9e-4 at 1e6),
            # past that of a score's error of 1e-6 (7.5e-4).
            staged = ended if isinstance(ended, list) and self.method_staged != "mma" else ()
            for stage, *end in staged:
                head = f"stage {stage} of the Continuation ended \"finished\" (its method " \
                    "converged)"
                if stage not in warned and not end[3] and (gave_up := _gave_up_words(
                        head, end, self.method_staged, self.differences, False)) is not None:
                    warned.add(stage)
                    warn(gave_up, RuntimeWarning)
            # A stage that finished, with one start, at a point worse than the stage's best
            # climbed there (its end and best are of the stage's one problem).
            bests = {int(r["index"]): r.get("best_fitness") for r in result["stages"]} \
                if isinstance(result["stages"], list) else {}
            for stage, *end in ended if isinstance(ended, list) else ():
                if stage in warned or end[3] or len(end) < 7 or not end[6] == 0.0 \
                        or (best := bests.get(int(stage))) is None:
                    continue
                gap = best - end[5] if self.maximize else end[5] - best
                if gap > 1e-6 * max(1.0, abs(best)):
                    warn(f"stage {stage} of the Continuation ended \"finished\" (its method "
                         f"converged) at a point whose score {end[5]:.6g} is "
                         f"{'below' if self.maximize else 'above'} the stage's best, "
                         f"{best:.6g}{_uphill_words(self.maximize)}"
                         f"{_compare(self.method_staged)}", RuntimeWarning)
            return None
        if result.get("stop_reason") != "converged" or result.get("best_fitness") is None:
            return None  # (a run with no valid evaluation is warned so)
        if self.method in _SCORES_WATCHED:
            if not in_phase() and (words := _not_shown_converged(
                    events, result, self.method, self.settings, one)) is not None:
                warn(words, RuntimeWarning)
            return None
        said = _met(events, self)
        if said is None and not in_phase() and (
                (gave_up := _flat_differences(ended, result, self.method, self.differences,
                                              one, first, self.apart[0])) is not None
                or (gave_up := _gave_up(ended, result, self.method, self.differences,
                                        self.scale or 0.0)) is not None
                or (gave_up := _uphill(ended, result, self.method, self.maximize,
                                       first, self.bounds)) is not None):
            warn(gave_up, RuntimeWarning)
        if said is None or in_phase():
            return said
        warn(f"the run ended \"converged\" after {said}{_NOT_A_MINIMUM}", RuntimeWarning)
        return None


# The gradient methods, and Continuation's stages of them, whose runs the module watches
# for scores and gradients that are not finite.
_WATCHED = frozenset({"lbfgsb", "first_order", "mma", "continuation"})
_NOT_A_MINIMUM = (": a gradient method stops so where it can't step past such a point "
                  "(L-BFGS-B's line search finds no lower value, FirstOrder halves its step "
                  "back, Mma's steps shrink), which need not be a minimum; running.converged "
                  "in a control at the last generation names the criterion met")
_KINDS = ("NaN", "inf", "NaN", "inf")
# The methods whose "converged" rests on their scores alone: a simplex or a distribution
# that shrinks against invalid genomes, or on a region of one value, meets its criterion
# there too.
_SCORES_WATCHED = frozenset({"nelder_mead", "cmaes"})
_SHRUNK = {"nelder_mead": ("NelderMead", "simplex", "its simplex shrank below its tolerance"),
           "cmaes": ("Cmaes", "last generation", "its values or its steps became too small "
                     "to tell apart")}


_FIRST_GENERATIONS = 10
# `one` of a resumed run, whose first score the module doesn't give.
_RESUMED = object()
_WHERE = {"nelder_mead": "at the start it was given",
         "cmaes": f"within its first {_FIRST_GENERATIONS} generations"}


def _not_shown_converged(events: Any, result: dict[str, Any], method: str,
                         settings: Mapping[str, Any] | None, one: Any = None) -> str | None:
    """The words for a run of Nelder-Mead or CMA-ES that ended "converged" after scores that
    were not finite numbers, met in the last quarter of its evaluations, or with every genome
    of its last simplex or generation scoring the best's value exactly where it never left
    its start (a flat region); None otherwise. `one`: the score every evaluation of the run
    gave, None where they differ, `_RESUMED` for a resumed run, which the module can't tell.
    (Such scores met early only, far from the end, leave the end a minimum: on a sphere
    whose far side is NaN, 0 of 6 such runs ended elsewhere.)"""
    name, kept, criterion = _SHRUNK[method]
    places: Any = ()
    if events is not None:
        # NaN or None alone: an infinity is a valid value, ranked as any other.
        invalid = [i for i, kind in enumerate(events[1]) if kind == 0]
        places = [events[0][i] for i in invalid]
        events = (places, [0] * len(invalid),
                  [events[2][i] for i in invalid if i < len(events[2])])
    spent = int(result.get("evaluations") or 0)
    if len(places) and int(places[-1]) > 0.75 * spent and (said := _met(events, None)):
        return (f"the run ended \"converged\" after {said}, the last at evaluation "
                f"{int(places[-1])} of {spent}: {name} ranks such a genome below every valid "
                f"one, so {criterion} where it met them, at the edge of the region they "
                "fill, which need not be a minimum; return the score there, or give that "
                "region's edge as constraints=")
    population: Any = result.get("population")
    try:
        scores = np.asarray(population["fitness"], dtype=np.float64)
        best = float(result["best_fitness"])
    except (TypeError, KeyError, ValueError):
        return None
    if len(scores) < 2 or not (scores == best).all():
        return None
    # Values that agree to the last digit end a descent to a minimum too, where its steps
    # are below the value's rounding (CMA-ES on Rosenbrock's function plus 1e6, after 212
    # generations): a plateau shows where the run never left its start, Nelder-Mead's met
    # no other score (a start at a minimum meets higher ones around it, also where its last
    # simplex rounds to one value there), or, resumed, its best is the start it was given;
    # CMA-ES's end within its first generations.
    where = _WHERE[method]
    if method == "nelder_mead" and one is not _RESUMED:
        if one is None or one != best:
            return None
        where = "as every genome it scored did"
    elif method == "nelder_mead":
        start = (settings or {}).get("initial_genome")
        if start is None or np.asarray(result.get("best_genome"), dtype=np.float64).tolist() \
                != [float(v) for v in start]:
            return None
    elif int(result.get("generations") or 0) > _FIRST_GENERATIONS:
        return None
    return (f"the run ended \"converged\" with all {len(scores)} genomes of its {kept} "
            f"scoring the best's value, {best:.6g}, exactly, {where}: {criterion} "
            "on a region where the score does not change, which need not hold a minimum; "
            "a larger first step or another start tells")


def _flat_differences(ended: Any, result: dict[str, Any], method: str, differences: bool,
                      one: Any, first: Any, apart: bool = True) -> str | None:
    """The words for a run of a gradient method by differences that ended "converged" on a
    gradient of exactly 0 where the score may not change across the difference step: every
    evaluation, the difference points the module took too, scoring one value (a plateau, a
    score of whole numbers), or, with one start,
    its first score and its best both values a float32 holds exactly, as a float32 score's
    are, whose digits can't tell a step of 1.5e-8 apart (on Rosenbrock's function of 4
    genes L-BFGS-B so ended 4 to 2,082 above its least value, at or near its start). A
    float64 score's exact 0 (its minimum's rounding, 1e6 plus a bowl) comes with values a
    float32 doesn't hold. `apart`: whether one of Mma's difference points (the package's,
    which `one` doesn't see) scored other than its point. None otherwise."""
    if ended is None or not differences or one is _RESUMED \
            or result.get("stop_reason") != "converged" or ended[1] != 0.0:
        return None
    if len(ended) > 5 and ended[5] != 0.0:
        return None  # differences that are not 0, projected away by the bounds holding it
    try:
        best = float(result["best_fitness"])
    except (TypeError, KeyError, ValueError):
        return None
    head = f"the run ended \"converged\" (running.converged \"{ended[0]}\")"
    step = "" if method == "mma" else "a larger difference_step (relative to each gene), "
    # Mma's difference points are the package's, whose scores `one` doesn't see: `apart`
    # tells of them.
    if one is not None and best == one and (method != "mma" or not apart):
        return (f"{head} with all {int(result.get('evaluations') or 0)} of its evaluations, "
                f"its start and its difference points, scoring {best:.6g} exactly: its "
                "gradient by differences is 0 where the score does not change across the "
                "difference step (a float32 score, a score of whole numbers, a plateau), "
                f"which need not be a minimum; {step}a gradient of your own or a population "
                "method (bv.Cmaes) tells")
    if first is None or int(ended[3]) or not _float32_held(first[0]) \
            or not _float32_held(best):
        return None
    return (f"{head} on a gradient by differences of exactly 0, with its first score and "
            f"its best, {best:.6g}, both values a float32 holds exactly, as a float32 "
            "score's (JAX's default, np.float32) or one of whole numbers are: such a score "
            "can't tell the difference step apart, so its differences are 0 wherever it "
            "stands, and the end need not be a minimum; "
            "compute the score in float64 (jax.config.update(\"jax_enable_x64\", True)), "
            + ("or give the gradient (gradient=)" if method == "mma" else
               "or give a larger difference_step (relative to each gene), 1e-3 or so"))


def _float32_held(value: Any) -> bool:
    try:
        v = float(value)
    except (TypeError, ValueError):
        return False
    # Past float32's largest finite value the cast would overflow, with NumPy's warning.
    return abs(v) <= _FLOAT32_MAX and float(np.float32(v)) == v


_FLOAT32_MAX = float(np.finfo(np.float32).max)


def _gave_up(ended: Any, result: dict[str, Any], method: str, differences: bool,
             scale: float = 0.0) -> str | None:
    """The words for a run that ended "converged" where its method gave up (L-BFGS-B's line
    search, FirstOrder's or Mma's steps) while the gradient is not small by the method's own
    tolerance; None otherwise."""
    if ended is None or result.get("stop_reason") != "converged":
        return None
    restarts, surrendered = ended[3], ended[4]
    if restarts and surrendered < restarts and not _ends_at_best(result):
        return None  # the best came from another start, which its own criterion ended
    words = _gave_up_words("the run ended \"converged\"", ended, method, differences, True,
                           scale)
    if words is not None and restarts and surrendered == restarts:
        # Every start gave up so: the best too is where one did.
        words += f" (each of its {restarts + 1} starts ended so)"
    return words


def _gave_up_words(head: str, ended: Any, method: str, differences: bool, named: bool,
                   scale: float = 0.0) -> str | None:
    """`head` and what ended the method, given up short of its tolerance, from its
    `_method_end` (criterion, size, tolerance, ...); None where it met its tolerance,
    or that tolerance is 0 (none asked). Mma's steps end a little above its KKT tolerance
    (1e-9) on a correct gradient (8e-8 on Rosenbrock's valley), so its residual must pass a
    thousand times it, and 1e-6; and as it follows the problem's scale (3e-6 on Rosenbrock's
    function times 100, whose first gradients reach 4e4), 1e-8 of `scale`, the first
    gradient's largest component, where a score's error of 1e-6 left 1e-5 of it or more.
    `named`: the criterion as running.converged names it."""
    criterion, size, tolerance = ended[:3]
    if (method, criterion) not in {("lbfgsb", "line_search"), ("first_order", "step"),
                                   ("mma", "step")}:
        return None
    bound = max(1e3 * tolerance, 1e-6, 1e-8 * scale) if method == "mma" else tolerance
    if not size > bound or bound == 0.0:
        return None  # (NaN: the run met values that were not finite, which say so)
    digits = "the score's own digits (noise, a kink, rounding as to float32)"
    if method == "lbfgsb":
        what = ("L-BFGS-B's line search found no lower point along any direction it tried",
                "the projected gradient", f"gradient_tolerance={tolerance:g}",
                " (scipy's L-BFGS-B says success=False, ABNORMAL_TERMINATION_IN_LNSRCH)")
        compare = "the method's gradients=\"central\" given the score alone takes them"
    elif method == "first_order":
        what = ("FirstOrder's steps became too short to move the point",
                "the largest gradient component off the bounds",
                f"gradient_tolerance={tolerance:g}", "")
        compare = "the method's gradients=\"central\" given the score alone takes them"
    else:
        what = ("Mma's steps became shorter than its step_tolerance", "the KKT residual",
                f"a thousand times kkt_tolerance ({bound:g})" if bound != 1e-8 * scale
                else f"1e-8 of the first gradient's largest component ({bound:g})", "")
        compare = "Mma given the score alone takes them"
    ended_by, judged, told, scipy = what
    if differences:
        check = (f"its gradient comes from differences, which {digits} make wrong; a "
                 "population method (bv.Cmaes, bv.OpenEs) suits a noisy score")
    else:
        check = ("check the gradient against differences of the score (a wrong sign, a "
                 f"scale, a component of another function): {compare}; or {digits}, "
                 "which no step lowers")
    if method == "first_order":
        check = "check the learning rate; " + check.removeprefix("check ")
    tag = f" (running.converged \"{criterion}\")" if named else ""
    return (f"{head} as {ended_by}{tag}, where {judged} is {size:.3g}, "
            f"above {told}: the end need not be a minimum{scipy}; {check}")


def _uphill(ended: Any, result: dict[str, Any], method: str, maximize: bool,
            first: Any = None, bounds: Any = None) -> str | None:
    """The words for a run that ended "converged" at a point worse than its best by more
    than 1e-6 times max(1, |best|), with no constraint broken: its steps led uphill, as a
    gradient of the wrong sign leads FirstOrder and Mma's classic method to the far corner
    of the bounds, where that gradient points out of them and so meets the tolerance. (On a
    correct gradient the end was the best, or as good, on Rastrigin's and Ackley's functions
    too: 0 of 90 runs that converged, 15 seeds of 4 genes.) With restarts, where the best is
    the run's first score (`first`, the module's (score, other)), no start went below the
    point the run began at, and the last ended at a corner of `bounds`, as a climb does:
    another start's end worse than the best is otherwise a minimum of its own (Rastrigin's
    function from a first start at its least value)."""
    if ended is None or result.get("stop_reason") != "converged":
        return None
    climbed = _climbed(result, result.get("best_fitness"), maximize)
    if climbed is None:
        return None
    end, best = climbed
    restarts = int(ended[3])
    if restarts and (first is None or first[0] != best or not _at_a_corner(result, bounds)):
        return None
    starts = (f" (the first point it scored, which none of its {restarts + 1} starts went "
              "below; the end is at a corner of the bounds)" if restarts else "")
    return (f"the run ended \"converged\" (running.converged \"{ended[0]}\") at a point whose "
            f"score {end:.6g} is {'below' if maximize else 'above'} its best, {best:.6g}"
            f"{starts}{_uphill_words(maximize)}{_compare(method)}")


def _uphill_words(maximize: bool) -> str:
    return (f": its steps led {'down' if maximize else 'up'}hill, as along a gradient of the "
            "wrong sign, which points out of the bounds at their far corner; check the "
            "gradient against differences of the score: ")


def _compare(method: str) -> str:
    return "Mma given the score alone takes them" if method == "mma" else \
        "the method's gradients=\"central\" given the score alone takes them"


def _at_a_corner(result: Mapping[str, Any], bounds: Any) -> bool:
    """Whether every gene of the point the run ended at is at one of its bounds."""
    population: Any = result.get("population")
    try:
        end = np.asarray(population["genomes"][0], dtype=np.float64)
        low, high = np.asarray(bounds, dtype=np.float64).T
        return end.shape == low.shape and bool(((end == low) | (end == high)).all())
    except (TypeError, KeyError, IndexError, ValueError):
        return False


def _climbed(result: Mapping[str, Any], best: Any, maximize: bool
             ) -> tuple[float, float] | None:
    """(end, best) where the point the run ended at is worse than `best` by more than 1e-6
    times max(1, |best|), neither breaking a constraint; None otherwise."""
    population: Any = result.get("population")
    try:
        end, best = float(population["fitness"][0]), float(best)
        broken = float(population["violations"][0]) > 0 or float(result["violation"]) > 0
    except (TypeError, KeyError, IndexError, ValueError):
        return None
    gap = best - end if maximize else end - best
    if broken or not gap > 1e-6 * max(1.0, abs(best)):
        return None
    return end, best


def _ends_at_best(result: dict[str, Any]) -> bool:
    """Whether the point the run ended at is its best."""
    population: Any = result.get("population")
    try:
        return float(population["fitness"][0]) <= float(result["best_fitness"])
    except (TypeError, KeyError, IndexError, ValueError):
        return False


def _met(events: Any, seen: _NotFinite | None) -> str | None:
    """What a run met, in words: the first gradient that held NaN or inf (the package's
    readers' `seen`, else the module's), and the scores that were not finite numbers;
    None where it met neither."""
    _, kinds, genomes = events if events is not None else ((), (), ())
    scores = [i for i, kind in enumerate(kinds) if kind < 2]

    def first_at(i: int, then: str) -> str:
        # The module keeps the genomes of the first evaluations only.
        genome = genomes[i] if i < len(genomes) else None
        return "" if genome is None else then + shown(np.asarray(genome).tolist())
    parts = []
    if seen is not None and seen.at is not None:
        parts.append(f"a gradient that held {seen.what} (first at {shown(seen.at.tolist())})")
    elif (first := next((i for i, kind in enumerate(kinds) if kind >= 2), None)) is not None:
        at = first_at(first, "first at ")
        parts.append(f"a gradient that held {_KINDS[kinds[first]]}" + (at and f" ({at})"))
    if scores:
        count = len(scores)
        held = sorted({"NaN or None" if kinds[i] == 0 else "inf" for i in scores})
        at = first_at(scores[0], "; first at ")
        parts.append(f"{count} scores that were not finite numbers" if count > 1 else
                     "1 score that was not a finite number")
        parts[-1] += f" ({', '.join(held)}{at})"
    return " and ".join(parts) or None


def _by_stage(stages: Any, events: Any) -> list[tuple[int, Any]]:
    """The stages that finished, each with the module's `_not_finite` of its evaluations."""
    if events is None or not isinstance(stages, list):
        return []
    places, kinds, genomes = events
    out, start = [], 0
    for stage in stages:
        end = start + int(stage["evaluations"])
        picked = [i for i, p in enumerate(places) if start < p <= end]
        if stage["end"] == "finished" and picked:
            out.append((int(stage["index"]), (
                [places[i] for i in picked], [kinds[i] for i in picked],
                [genomes[i] if i < len(genomes) else None for i in picked])))
        start = end
    return out


def _on_a_copy(f: Callable[..., Any]) -> Callable[[Any], Any]:
    """A fitness called with a copy of its genome (or matrix): the gradient callable gets
    the genome after it, which what the fitness writes into its own (a repair in place)
    would otherwise move, as the constraint functions are kept from it."""
    def scored(genomes: Any) -> Any:
        return f(genomes.copy() if isinstance(genomes, np.ndarray) else genomes)
    return scored


def _one_gradient(f: Callable[..., Any], seen: _NotFinite) -> Callable[[Any], Any]:
    """A gradient callable of one genome, its answer read as `_gradient_array` reads it."""
    return lambda x: seen.check(x, _gradient_array(f(x)))


_CONSTRAINED_FORM = ("with combined_gradient=True and constraints=m the fitness returns "
                     "(value, gradient, constraint values, jacobian)")


def _constraint_parts(values: Any, jacobian: Any) -> None:
    """Refuses constraint values that are not a vector and a Jacobian that is not a
    matrix, naming the form: the module's own text would name only the array type it
    wants ("'ndarray' object is not an instance of 'ndarray'")."""
    if not (isinstance(values, np.ndarray) and values.ndim == 1):
        raise TypeError(f"{_CONSTRAINED_FORM}: the constraint values are a value per "
                        f"constraint, as a list or a 1-D array, got "
                        f"{'None' if values is None else _shape(values)}")
    if not (isinstance(jacobian, np.ndarray) and jacobian.ndim == 2):
        error = TypeError(f"{_CONSTRAINED_FORM}: the jacobian is a matrix, a row of a value "
                          f"per gene for each constraint, got "
                          f"{'None' if jacobian is None else _shape(jacobian)}")
        if isinstance(jacobian, np.ndarray) and jacobian.ndim == 1:
            error.add_note("one constraint's jacobian is a matrix of one row: return "
                           "J.reshape(1, -1)")
        raise error


def _with_gradient(f: Callable[..., Any], seen: _NotFinite,
                   constrained: bool = False) -> Callable[[Any], Any]:
    """A one-genome fitness that returns (value, gradient, ...), the gradient read as
    `_gradient_array` reads it and the rest as `_arrays` does; `constrained`: with
    constraints=m, the constraint values and their Jacobian of a tuple of four refused
    where they are not a vector and a matrix."""
    def answer(x: Any) -> Any:
        value = f(x)
        if type(value) is list and len(value) >= 2:
            # A list [value, gradient]: the module's refusal names the tuple expected,
            # where NumPy's reading of it as one array would name inhomogeneous shapes.
            return value
        if type(value) is not tuple or len(value) < 2:
            return _arrays(value)
        read = (_array(value[0]), seen.check(x, _gradient_array(value[1])),
                *(_array(v) for v in value[2:]))
        if constrained and len(read) == 4:
            _constraint_parts(read[2], read[3])
        return read
    return answer


_BATCH_FORM = "(scores, violations or None)"


def _shape(value: Any) -> str:
    if isinstance(value, np.ndarray):
        return f"an array of shape {value.shape}"
    if isinstance(value, (list, tuple)):
        return f"a {type(value).__name__} of {len(value)}"
    return type(value).__name__


def _float_array(value: Any, what: str, expected: str) -> np.ndarray:
    if (array := foreign_array(value)) is not None:
        value = array
    out, lost = floats(value)
    if lost:
        raise TypeError(f"a batch fitness returns {_BATCH_FORM}: {what} must be {expected} "
                        f"(NaN for an invalid genome), got {lost}")
    if out is not None:
        return out
    try:
        out = np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"a batch fitness returns {_BATCH_FORM}: {what} must be {expected} "
                        f"(NaN for an invalid genome), got {_shape(value)}") from None
    return out


def _table(value: Any) -> bool:
    """A pandas or polars Series or DataFrame or an xarray array, which NumPy reads (its
    rows by position)."""
    return callable(getattr(value, "to_numpy", None)) and hasattr(type(value), "__array__")


def _object_kind(genomes: Any) -> str | None:
    """"network" or "tree" where a batch's genomes are networks or trees, not rows."""
    first = genomes[0] if isinstance(genomes, (tuple, list)) and genomes else None
    return ("network" if isinstance(first, _brenvald.NeatNetwork) else
            "tree" if isinstance(first, _brenvald.Tree) else None)


def _transposed_note(genomes: Any, scores: np.ndarray, objectives: int) -> str | None:
    """What a batch's scores of the wrong shape say of a fitness written for the genomes
    as columns (scipy's vectorized=True hands genes by genomes), or None."""
    if not isinstance(genomes, np.ndarray) or genomes.ndim != 2:
        return None  # trees, networks or a Space's dicts: no genes by genomes
    count, genes = genomes.shape
    if objectives == 1 and scores.shape == (genes,):
        return (f"the fitness gets a row per genome, a matrix of {count} rows of {genes} "
                "genes, where scipy's vectorized=True hands it the transpose, genes by "
                "genomes: a fitness written for scipy's layout runs here as "
                "fitness=lambda m: f(m.T), which a batch with as many genomes as genes "
                "needs too, since its scores can't tell the layouts apart")
    if objectives > 1 and scores.shape == (objectives, count):
        return ("the objective values are a row per genome, a column per objective (as "
                "pymoo's out[\"F\"]): return the transpose of these, or "
                "np.stack([f1, f2, ...], axis=1)")
    return None


def _batch_answer(genomes: Any, value: Any, objectives: int, matrix: bool = True
                  ) -> tuple[Any, Any]:
    """A batch fitness's answer as (scores, violations or None) of float64 arrays, a bare
    array or list taken as the scores; any other form refused, naming the form expected."""
    count = len(genomes)
    scores_form = (f"{count} scores, one per genome" if objectives == 1 else
                   f"a matrix of {count} rows of {objectives} objective values")
    if type(value) is tuple:
        if len(value) != 2:
            raise TypeError(f"a batch fitness returns {_BATCH_FORM}, got a tuple of "
                            f"{len(value)}")
        scores, violations = value
    elif isinstance(value, (list, np.ndarray)) or _table(value):
        scores, violations = value, None
    elif (array := foreign_array(value)) is not None:
        scores, violations = array, None
    else:
        if isinstance(value, types.CoroutineType):
            value.close()  # never started: it would only warn that it was never awaited
        error = TypeError(f"a batch fitness returns {_BATCH_FORM} or the scores alone, as "
                          f"lists or arrays, got {_shape(value)}")
        if isinstance(value, (int, float, np.number)) and objectives == 1:
            # One number for the whole matrix: a fitness of one genome, given batch=True.
            kind = _object_kind(genomes)
            error.add_note(
                f"a batch fitness is called with the generation's {count} genomes, the rows "
                "of a matrix, and returns a score per row, as np.sum(m * m, axis=1); a "
                "fitness of one genome runs without batch=True" if kind is None else
                f"a batch fitness is called with the generation's {count} {kind}s, a tuple, "
                f"and returns a score for each in order, as [score({kind}) for {kind} in "
                f"{kind}s]; a fitness of one {kind} runs without batch=True")
        raise error
    scores = _float_array(scores, "the scores", scores_form)
    wanted = (count,) if objectives == 1 else (count, objectives)
    if scores.shape != wanted and not (objectives == 1 and scores.shape == (count, 1)):
        error = TypeError(f"a batch fitness returns {_BATCH_FORM}: the scores must be "
                          f"{scores_form}, got {_shape(scores)}")
        if matrix and (note := _transposed_note(genomes, scores, objectives)) is not None:
            error.add_note(note)
        raise error
    if objectives == 1:
        scores = scores.reshape(count)
    if violations is not None:
        violations = _float_array(violations, "the violations", f"None or {count} values")
        if violations.shape != (count,):
            # A row per genome is constraint values (pymoo's G): say where those go.
            rows = "" if violations.ndim != 2 or len(violations) != count else (
                ": a row per genome is a genome's constraint values: give the constraints as "
                "functions (constraints=[g, ...])" + (
                    ", or constraints=m, the rows' length, to return the rows"
                    if objectives == 1 else ""))
            raise TypeError(f"a batch fitness returns {_BATCH_FORM}: the violations must be "
                            f"None or {count} values, one per genome, got "
                            f"{_shape(violations)}{rows}")
    return scores, violations


def _batch(f: Callable[..., Any], objectives: int, matrix: bool = True
           ) -> Callable[[Any], Any]:
    # `matrix`: the fitness gets the genomes' matrix (not a Space's dicts).
    return lambda genomes: _batch_answer(genomes, f(genomes), objectives, matrix)


def _one_of_batch(f: Callable[..., Any]) -> Callable[[Any], Any]:
    """A batch fitness as a one-genome fitness, the genome handed as a batch of one."""
    def one(x: Any) -> Any:
        rows = np.asarray(x)[np.newaxis]
        scores, violations = _batch_answer(rows, f(rows), 1)
        if violations is None:
            return float(scores[0])
        return float(scores[0]), float(violations[0])
    return one


def _rows_answer(genomes: Any, value: Any, m: int, matrix: bool = True
                 ) -> tuple[np.ndarray, np.ndarray]:
    """A batch fitness's answer with constraints=m as (scores, constraint values) of
    float64 arrays, a row of m values per genome (one value per genome where m is 1)."""
    count = len(genomes)
    form = (f"with batch=True and constraints={m} a batch fitness returns (scores, "
            f"constraint values): {count} scores, one per genome, and {count} rows of {m} "
            "constraint values (each met at 0 or below), as lists or arrays")
    if type(value) is not tuple or len(value) != 2:
        raise TypeError(f"{form}, got {_shape(value)}")
    scores, values = value
    if holds_truth_values(values):
        raise TypeError(f"{form}: {TRUTH_REFUSED}")
    for part, name in ((scores, "the scores"), (values, "the constraint values")):
        lost = unread(part)
        if lost:
            raise TypeError(f"{form} (NaN for a value unknown): {name} are {lost}")
    try:
        scores = np.asarray(scores, dtype=np.float64)
        values = np.asarray(values, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"{form}, got something that is not numbers") from None
    if scores.shape == (count, 1):
        scores = scores.reshape(count)
    if m == 1 and values.shape == (count,):
        values = values.reshape(count, 1)
    if scores.shape != (count,):
        error = TypeError(f"{form}: the scores are {_shape(scores)}")
        if matrix and (note := _transposed_note(genomes, scores, 1)) is not None:
            error.add_note(note)
        raise error
    if values.shape != (count, m):
        error = TypeError(f"{form}: the constraint values are {_shape(values)}")
        if values.shape == (m, count):
            error.add_note("the constraint values are a row per genome, a column per "
                           "constraint (as pymoo's out[\"G\"]): return the transpose of "
                           "these")
        raise error
    return np.ascontiguousarray(scores), np.ascontiguousarray(values)


def _batch_rows(f: Callable[..., Any], m: int, matrix: bool = True) -> Callable[[Any], Any]:
    return lambda genomes: _rows_answer(genomes, f(genomes), m, matrix)


def _with_values(f: Callable[..., Any], m: int) -> Callable[[Any], Any]:
    """A fitness returning (score, constraint values) with the values as the float64
    array the module reads: a list or tuple taken, and a number where there is one."""
    def scored(genome: Any) -> Any:
        answer = f(genome)
        if type(answer) is tuple and len(answer) == 2 and type(answer[1]) is np.ndarray \
                and answer[1].dtype == np.float64:
            if answer[1].ndim == 1:
                _refuse_other_count(answer[1].size, m)
            return answer
        if type(answer) is tuple and len(answer) == 2:
            if answer[1] is None:
                # NumPy reads None as one NaN: no values here, as a batch's None is none.
                raise TypeError(f"with constraints={m} the fitness returns (score, its {m} "
                                "constraint values, each met at 0 or below), the values as "
                                "a list or array of numbers, got NoneType")
            if holds_truth_values(answer[1]):
                raise TypeError(f"with constraints={m} the fitness returns (score, its {m} "
                                f"constraint values): {TRUTH_REFUSED}")
            values, lost = floats(answer[1])
            if lost:
                raise TypeError(f"with constraints={m} the fitness returns (score, its {m} "
                                f"constraint values), real numbers (NaN for one unknown), "
                                f"got {lost}")
            try:
                if values is None:
                    values = np.asarray(answer[1], dtype=np.float64)
                values = values.reshape(-1)
            except (TypeError, ValueError):
                raise TypeError(f"with constraints={m} the fitness returns (score, its {m} "
                                "constraint values, each met at 0 or below), the values as "
                                f"a list or array of numbers, got {_shape(answer[1])}"
                                ) from None
            _refuse_other_count(values.size, m)
            return answer[0], values
        return answer
    return scored


def _refuse_other_count(count: int, m: int) -> None:
    """Refuses constraint values of another count than constraints=m, in the words of the
    methods that keep each value (Bo, Mma): the others would sum what came, a constraint
    left out read as met."""
    if count != m:
        raise ValueError(f"the fitness function returns {count} constraint values, for {m} "
                         "constraints")


def _scores_alone(f: Callable[..., Any]) -> Callable[[Any], Any]:
    """A batch fitness of one objective whose answer is its scores: Mma's differences take
    no violation."""
    def scores(genomes: Any) -> Any:
        told, violations = _batch_answer(genomes, f(genomes), 1)
        if violations is not None and np.any(violations != 0.0):
            raise TypeError("Mma takes the gradient by forward differences of the scores "
                            "alone: give constraints as functions (constraints=[g, ...]) "
                            "rather than violations")
        return told
    return scores


def _squeezed(name: str) -> str:
    return re.sub(r"[^0-9a-z]", "", name.lower())


def refuse_unreadable_problem(problem: str) -> None:
    """Raises the module's own error for a problem= text that isn't JSON, with a note of
    what problem= takes: a name alone, as other libraries take one, would otherwise be
    refused for its JSON, or as a problem of one objective before that."""
    # Meant as JSON (a record, perhaps after a byte-order mark): what fails is in it.
    meant = problem.lstrip("\ufeff \t\r\n").startswith(("{", "["))
    try:
        json.loads(problem)
        return
    except (ValueError, RecursionError):
        pass
    try:
        _brenvald.problem_info(problem)
    except ValueError as e:
        if not meant:
            from . import problems
            found = [f"bv.problems.{where}{cls.__name__}"
                     for module, where in ((problems, ""), (problems.multi, "multi."),
                                           (problems.binary, "binary."))
                     for cls in (getattr(module, n) for n in module.__all__)
                     if isinstance(cls, type) and _squeezed(problem) in (
                         _squeezed(cls.__name__), _squeezed(getattr(cls, "_type", "")))]
            e.add_note("problem= takes a built-in problem's settings, such as "
                       "bv.problems.multi.Zdt1(variables=30), or their JSON text, not a name"
                       + (f": {problem!r} names {found[0]}(...), with its own settings"
                          if found else ""))
        note_json_habits(e, problem)
        raise


def _problem_objectives(problem: str | None) -> list[str] | None:
    """The senses of a built-in problem, None for one the catalogue doesn't describe."""
    if problem is None:
        return None
    try:
        senses = _brenvald.problem_info(problem)["objectives"]
    except ValueError:
        try:
            balance = json.loads(problem).get("type") == "balance"
        except (ValueError, AttributeError, RecursionError):
            return None
        return ["maximize"] if balance else None  # the steps balanced, or the damping
    return [str(s) for s in senses]


def _saved_record(config: Any, resume: Any) -> Mapping[str, Any] | None:
    """The settings record of the checkpoint a run resumes, for the settings its settings
    objects leave out; None when there is none to read (the run then says why) or the
    settings are a JSON text, which holds no default of the package."""
    if resume is None:
        return None
    try:
        record = json.loads(_brenvald._saved_settings(resume))
    except (OSError, ValueError, TypeError, RecursionError):  # deeper than JSON reads: none
        return None
    if not isinstance(record, Mapping):
        return None
    return (_SavedText if isinstance(config, str) else _SavedRecord)(record, resume)


class _SavedRecord(dict):  # type: ignore[type-arg]
    """A checkpoint's settings record, with the path it was read from, and what the file
    keeps beside the settings (`_described`), apart from them."""

    def __init__(self, record: Mapping[str, Any], path: Any) -> None:
        record = dict(record)
        self.described = record.pop("described", None)
        super().__init__(record)
        self.path = path


class _SavedText(_SavedRecord):
    """A checkpoint's settings record, for a run whose settings are a JSON text: it takes
    nothing from it that the text leaves out."""


def _text_as_saved(text: str, saved: Mapping[str, Any]) -> str:
    """A JSON text of a resumed run, written as the saved record where the two are one run
    (`_as_saved`); the text itself where nothing changes, or it doesn't read."""
    try:
        given = json.loads(text, object_pairs_hook=refuse_twice_given)
    except (ValueError, RecursionError):
        return text  # the module says what is wrong with it
    if not isinstance(given, dict):
        return text
    kept = {k: v for k, v in given.items() if k != "stop"}
    made = _as_saved(kept, dict(saved))
    try:
        if json.dumps(made, sort_keys=True) == json.dumps(kept, sort_keys=True):
            return text
        if "stop" in given:
            made["stop"] = given["stop"]
        return json.dumps(made, separators=(",", ":"), allow_nan=False)
    except (ValueError, RecursionError):
        return text


def _refuse_other_kind(settings: _Settings, saved: Mapping[str, Any] | None) -> None:
    """The module's refusal of a resume with settings other than the saved ones, made
    before it builds the run: a genome of another kind would take the saved run's
    operators, and be refused for them."""
    if not isinstance(saved, _SavedRecord) or isinstance(saved, _SavedText):
        return
    given, kept = settings._root().get("genome"), saved.get("genome")
    if isinstance(given, Mapping) and isinstance(kept, Mapping) \
            and given.get("type") != kept.get("type"):
        path = os.fsencode(saved.path).decode("utf-8", "replace")
        raise ValueError(f"{path} was saved by a run with other settings: resume with the "
                         "genome, objectives and algorithm settings that saved it (the fitness "
                         "function, the stop conditions, the callbacks and the checkpoint can "
                         "change)")


def _differences(given: Any, saved: Any, where: str) -> list[str]:
    """Where two settings records differ, as "where: here, in the file"; numbers are
    compared by value, as the module compares them (2 and 2.0 are one)."""
    def plain(value: Any) -> bool:
        return isinstance(value, (int, float)) and not isinstance(value, bool)

    if isinstance(given, Mapping) and isinstance(saved, Mapping):
        if "type" in given and "type" in saved and given["type"] != saved["type"]:
            # Records of two kinds (a Ga where islands saved): the kind is the difference.
            return _differences(given["type"], saved["type"],
                                f"{where}.type" if where else "type")
        out = []
        for key in sorted(set(given) | set(saved), key=str):
            if not where and key == "stop":
                continue  # the stop may change
            out += _differences(given.get(key, _MISSING), saved.get(key, _MISSING),
                                f"{where}.{key}" if where else str(key))
        return out
    if isinstance(given, list) and isinstance(saved, list):
        if len(given) != len(saved) and any(isinstance(v, Mapping) for v in given + saved):
            # Lists of records (islands, ...) of other lengths: their counts say it, where
            # the records shown whole would be cut off before the difference.
            return [f"{where}: {len(given)} items here, {len(saved)} in the file"]
        if len(given) == len(saved):
            return [d for k, (a, b) in enumerate(zip(given, saved))
                    for d in _differences(a, b, f"{where}[{k}]")]
    if given == saved and type(given) is type(saved) or plain(given) and plain(saved) \
            and float(given) == float(saved):
        return []
    return [f"{where}: {'none' if given is _MISSING else shown(given)} here, "
            f"{'none' if saved is _MISSING else shown(saved)} in the file"]


_MISSING = object()


def _note_other_settings(error: ValueError, settings: _Settings, resume: Any) -> None:
    """Names what differs on the module's refusal of a resume with other settings: runs of
    a sweep saving to one path by mistake differ in a seed, which the refusal leaves
    unsaid."""
    if "was saved by a run with other settings" not in str(error) \
            or (saved := _saved_record(None, resume)) is None:
        return
    found = _differences(settings.record(), dict(saved), "")
    if found:
        error.add_note("the settings that differ: " + "; ".join(found[:4])
                       + ("; ..." if len(found) > 4 else ""))


class _Settings:
    """A run's settings, built once: the text the module reads (and saves with each
    checkpoint), and the record it is the text of, which the history, the progress lines,
    the constraint checks and the control's handle read. A JSON text given is read once,
    for what they read of it."""

    def __init__(self, text: str, record: Any = None) -> None:
        self.text = text
        self._record = record

    def _root(self) -> Mapping[str, Any]:
        if self._record is None:
            try:
                self._record = json.loads(self.text)
            except (ValueError, RecursionError):
                self._record = {}  # the module says what is wrong with it
        return self._record if isinstance(self._record, Mapping) else {}

    def record(self) -> Mapping[str, Any]:
        return self._root()

    def algorithm(self) -> Mapping[str, Any] | None:
        record = self._root().get("algorithm")
        return record if isinstance(record, Mapping) else None

    def senses(self) -> list[str]:
        senses = self._root().get("objectives")
        try:
            return [str(s) for s in senses]  # type: ignore[union-attr]
        except TypeError:
            return []


class _ReadText(str):
    """A JSON text of settings with its record, which a run then need not read again (the
    package's own runs of many genomes each, such as De's sweep after its polish)."""

    record: Mapping[str, Any]

    def __new__(cls, text: str, record: Mapping[str, Any]) -> _ReadText:
        made = super().__new__(cls, text)
        made.record = record
        return made


def _written(value: Any, saved: Mapping[str, Any] | None) -> _Settings:
    return _Settings(*written(value, saved))


def _problem_constraints(problem: str) -> int:
    """The number of constraints of a built-in problem, 0 for one the catalogue doesn't
    describe (the module then says what is wrong)."""
    try:
        count = _brenvald.problem_info(problem).get("constraints", 0)
    except ValueError:
        return 0
    return count if isinstance(count, int) else 0


def _settings_text(config: Run | Mapping[str, Any] | str | None, genome: Any,
                   algorithm: Algorithm | Mapping[str, Any] | None,
                   objectives: Sequence[Objective] | Objective | None, stop: Stop | None,
                   problem: str | None) -> str:
    return _settings(config, genome, algorithm, objectives, stop, problem).text


def _settings(config: Run | Mapping[str, Any] | str | None, genome: Any,
              algorithm: Algorithm | Mapping[str, Any] | None,
              objectives: Sequence[Objective] | Objective | None, stop: Stop | None,
              problem: str | None, saved: Mapping[str, Any] | None = None) -> _Settings:
    settings = _settings_of(config, genome, algorithm, objectives, stop, problem, saved)
    if not isinstance(config, str):
        _refuse_unwritten_operators(settings)
    _refuse_other_kind(settings, saved)
    return settings


def _refuse_unwritten_operators(settings: _Settings) -> None:
    """The module's refusal of a network genome with a method other than Neat, and of trees
    with LocalSearch, made before it reads the record: the package writes no operators for
    them, and the reader would first name one missing (Ga's crossover, LocalSearch's
    neighbor). The tree genome's own refusal comes first, as the module's does."""
    root = settings._root()
    genome, algorithm = root.get("genome"), root.get("algorithm")
    if not isinstance(genome, Mapping) or not isinstance(algorithm, Mapping):
        return
    if genome.get("type") == "network" and algorithm.get("type") != "neat":
        raise ValueError("a network genome is Neat's: use bv.Neat")
    if genome.get("type") == "gp" and algorithm.get("type") == "local_search":
        try:
            text = json.dumps(genome, separators=(",", ":"), allow_nan=False)
        except (TypeError, ValueError):
            return  # the module says what is wrong with it
        _brenvald.gp_check(text)
        raise ValueError("trees run with Ga, Islands of Ga, or Nsga2 of 2 objectives")


def _settings_of(config: Run | Mapping[str, Any] | str | None, genome: Any,
                 algorithm: Algorithm | Mapping[str, Any] | None,
                 objectives: Sequence[Objective] | Objective | None, stop: Stop | None,
                 problem: str | None, saved: Mapping[str, Any] | None = None) -> _Settings:
    if config is None:
        if genome is None or algorithm is None:
            unset = TypeError("run needs a config, or a genome and an algorithm")
            missing = " and ".join(f"{name}=" for name, value in
                                   (("genome", genome), ("algorithm", algorithm)) if value is None)
            unset.add_note(f"this run was given no {missing}: the settings are genome= (as "
                           "bv.Real(bounds=[(-5.0, 5.0)] * 5)), algorithm= (as bv.Ga(seed=1)) "
                           "and stop= (as bv.Stop(generations=100)), all by keyword, or a "
                           "bv.Run of them as the first argument")
            raise unset
        senses: Any
        if objectives is None:
            senses = list(_problem_objectives(problem) or ["minimize"])
        elif isinstance(objectives, str):
            senses = [objectives]  # one sense
        elif not hasattr(objectives, "__iter__"):
            senses = objectives  # a count, a weight or a switch: Run refuses it as given
        elif isinstance(objectives, AbstractSet):
            refuse_set("objectives=", objectives, "a list of senses, one per objective")
        else:
            senses = list(objectives)
        record = (algorithm.to_dict() if isinstance(algorithm, Algorithm) else algorithm
                  if isinstance(algorithm, Mapping) else {})  # anything else Run refuses
        tag = record.get("type")
        # (A count or a weight as the one sense is Run's to refuse: it says how senses go.)
        if tag in MULTI_OBJECTIVE and isinstance(senses, list) and len(senses) == 1 \
                and isinstance(senses[0], str):
            error = ValueError(
                f"{CLASS_NAMES[tag]} optimizes 2 to 6 objectives, but objectives= names 1: "
                "pass objectives=[\"minimize\", \"minimize\"] (a sense per objective), or a "
                "multi-objective problem= without objectives=")
            if objectives is None and problem is not None \
                    and _problem_objectives(problem) is None:
                # The problem's senses are read from its settings: say why they weren't.
                try:
                    _brenvald.problem_info(problem)
                except ValueError as unread:
                    error.add_note(f"the problem's objectives couldn't be read from its "
                                   f"settings: {unread}")
                    _note_problem_record(error, problem)
            raise error
        return _written(Run(genome=genome, algorithm=algorithm,  # type: ignore[arg-type]
                            objectives=senses, stop=stop), saved)
    if isinstance(config, Problem):
        # pymoo's minimize(problem, algorithm, termination) puts the problem first.
        raise TypeError(f"run's first argument is the settings, a bv.Run (or its dict or JSON "
                        f"text), got the problem {type(config).__name__}: a problem goes as "
                        "problem=, as in bv.run(problem=p, genome=..., algorithm=..., "
                        "stop=...) for pymoo's minimize(problem, algorithm, termination)")
    if callable(config) and not isinstance(config, (Run, Mapping, str)):
        # scipy's minimize(fun, ...) puts the function first; run puts the settings there.
        raise TypeError(f"run's first argument is the settings, a bv.Run (or its dict or JSON "
                        f"text), and the fitness comes second or as fitness=, got "
                        f"{type(config).__name__}: as in bv.run(fitness=f, genome=..., "
                        "algorithm=..., stop=...)")
    if not all(part is None for part in (genome, algorithm, objectives, stop)):
        raise TypeError("give either a config or genome, algorithm, objectives and stop, not both")
    if isinstance(config, str):
        if isinstance(config, _ReadText) and saved is None:
            return _Settings(str(config), config.record)
        return _Settings(config if saved is None else _text_as_saved(config, saved))
    if isinstance(config, Mapping):
        with writing_for(config.get("genome"), config.get("objectives"), config.get("stop")):
            return _written(config, saved)
    return _written(config, saved)


# The fitness objects of trees the module scores itself (and refuses on other genomes).
_TREE_FITNESS = (_brenvald.Regression, _brenvald.RegressionProblem, _brenvald.BooleanProblem,
                 _brenvald.WithSize)


def _constraints_dropped(record: Mapping[str, Any] | None) -> str | None:
    """The method that would drop a constraint violation, as messages name it ("Lbfgsb",
    "Continuation of Lbfgsb"), or None."""
    found = method_of(record)
    if found is None:
        return None
    if found.stages:
        inner = method_of(record.get("algorithm"))  # type: ignore[union-attr]
        if inner is not None and inner.constraints == "dropped":
            return f"{found.class_name} of {inner.class_name}"
        return None
    return found.class_name if found.constraints == "dropped" else None


def _models_constraints(record: Mapping[str, Any] | None) -> bool:
    """Whether the method takes constraint functions as their values (Bo), not as a
    violation."""
    return isinstance(record, Mapping) and record.get("type") == "bo"


def _constraints_refused(method: str, what: str) -> ValueError:
    # The single-objective methods on vectors that weigh a returned violation: Neat's
    # genomes are networks, a stage-running method honours them as its method does, and
    # Mma takes constraint values or functions, never a returned violation.
    honour = sorted(m.class_name for m in METHODS.values()
                    if not m.multi_objective and m.constraints == "violation"
                    and "real" in m.kinds)
    return ValueError(
        f"{method} can't honour constraints, but {what}: it steps on the score alone and "
        f"would report an infeasible best as its answer. Use a method that honours them "
        f"({', '.join(honour)}, or Mma or a Continuation of Mma with constraint functions or "
        "values), or add the violation to the score as a penalty")


def _violations_refused(f: Callable[..., Any], batch: bool, method: str) -> Callable[..., Any]:
    """The fitness, refusing at its first answer with a violation: (score, violation), or
    for a batch (scores, violations)."""
    if batch:
        def scored(genomes: Any) -> Any:
            answer = f(genomes)
            if type(answer) is tuple and len(answer) == 2 and answer[1] is not None:
                raise _constraints_refused(method, "the batch fitness returned violations, "
                                                   "(scores, violations)")
            return answer
    else:
        def scored(genomes: Any) -> Any:
            answer = f(genomes)
            if isinstance(answer, tuple) and len(answer) == 2:
                error = _constraints_refused(method, "the fitness returned a violation, "
                                                     "(score, violation)")
                if gradient_like(answer[1]):
                    error.add_note(GRADIENT_NOTE)
                raise error
            return answer
    return scored


def _answers_refused(f: Callable[[Any], tuple[Any, Any]],
                     method: str) -> Callable[[Any], tuple[Any, Any]]:
    """A processes fitness's batch answer, refused when it holds a violation: the workers
    send back what the run reads, so a violation of 0 is not told from none."""
    def answers(genomes: Any) -> tuple[Any, Any]:
        scores, violations = f(genomes)
        if violations is not None and np.any(np.asarray(violations) != 0.0):
            raise _constraints_refused(method, "the fitness returned a violation, "
                                               "(score, violation)")
        return scores, violations
    return answers


def _with_arrays(f: Callable[..., Any]) -> Callable[[Any], Any]:
    return lambda x: _arrays(f(x))


def _batch_gradient_rows(genomes: Any, gradients: Any, form: str) -> None:
    """Refuses a batch's gradients that are not a matrix, naming the rows expected: the
    module's own text would name only the array type it wants ("'ndarray' object is not
    an instance of 'ndarray'"). A matrix of another shape is the module's to name."""
    if isinstance(gradients, np.ndarray) and gradients.ndim == 2:
        return
    count = len(genomes)
    rows = f"a matrix of {count} row{'' if count == 1 else 's'}" + (
        f" of {genomes.shape[1]} values"
        if isinstance(genomes, np.ndarray) and genomes.ndim == 2 else "")
    error = TypeError(f"{form}: the gradients must be {rows}, got "
                      f"{'None' if gradients is None else _shape(gradients)}")
    if isinstance(gradients, np.ndarray) and gradients.ndim == 1 and count == 1:
        error.add_note("a batch of one genome (a gradient method asks one at a time) takes "
                       "a matrix of one row too: return g.reshape(1, -1)")
    raise error


def _batch_gradients(f: Callable[..., Any], seen: _NotFinite) -> Callable[[Any], Any]:
    """A batch's gradient callable, its answer a row per genome as the module reads it."""
    def gradients(genomes: Any) -> Any:
        read = _array(f(genomes))
        _batch_gradient_rows(genomes, read, "with batch=True a gradient callable returns a "
                                            "gradient row per genome it is given")
        return seen.check(genomes, read)
    return gradients


def _batch_with_gradients(f: Callable[..., Any], seen: _NotFinite) -> Callable[[Any], Any]:
    """A batch fitness with combined_gradient=True, its answer read as `_arrays` reads it;
    one NumPy can't read as arrays (a (score, gradient) pair per genome, rows of unequal
    length) refused naming the form, not in NumPy's words."""
    def answer(genomes: Any) -> Any:
        value = f(genomes)
        form = (f"with batch=True and combined_gradient=True a batch fitness returns "
                f"(scores, gradients): a score and a gradient row per genome "
                f"({len(genomes)} of each), as lists or arrays")
        try:
            read = _arrays(value)
        except ValueError:
            raise TypeError(f"{form}, got {_shape(value)}") from None
        if type(read) is tuple and len(read) == 2:
            _batch_gradient_rows(genomes, read[1], form)
            seen.check(genomes, read[1])
        return read
    return answer


_CALLED = {"on_generation": "after every generation",
           "control": "after every generation with the running algorithm",
           "on_stage": "with the index of each stage as it begins",
           "on_stage_finished": "with each stage's record and point as it ends"}


def _refuse_unscoring(fitness: Any) -> None:
    # Refused before the first evaluation, rather than a bare "object is not callable" from
    # the module's first call of it.
    if fitness is None or callable(fitness) or isinstance(fitness, Processes):
        return
    if isinstance(fitness, Problem):
        raise TypeError(f"fitness= is a function of the genome, got the built-in problem "
                        f"{shown(fitness)}: a built-in problem goes as problem=, "
                        f"bv.run(problem={shown(fitness)}, ...), evaluated without calling "
                        "Python")
    if isinstance(fitness, str):
        raise TypeError(f"fitness= is a function of the genome, got the text {shown(fitness)}: "
                        "a built-in problem is named by its settings as problem=, such as "
                        "problem=bv.problems.Sphere(dimensions=5) (bv.problem_names() lists "
                        "them)")
    if type(fitness).__module__.startswith("brenvald"):
        return  # the package's own fitness objects: the module says what each takes
    raise TypeError(f"fitness= is a function of the genome returning its score, got "
                    f"{type(fitness).__name__} {shown(fitness)}: give a function, as "
                    "fitness=lambda x: float(np.sum(x * x))")


def _refuse_unproblem(problem: Any) -> None:
    # Refused here rather than read as a setting, whose message ("a setting cannot be
    # type") says nothing of what problem= takes.
    if problem is None or isinstance(problem, (str, Mapping, Problem)):
        return
    if isinstance(problem, type) and issubclass(problem, Problem):
        where = problem.__module__.removeprefix("brenvald.")
        raise TypeError(f"problem= takes a built-in problem's settings, got the class "
                        f"{problem.__name__}: make one, as in bv.{where}.{problem.__name__}"
                        "(...) with its settings by name")
    if callable(problem):
        raise TypeError(f"problem= takes a built-in problem's settings, got "
                        f"{type(problem).__name__} {shown(problem)}: a function of the genome "
                        "goes as fitness=, bv.run(fitness=f, ...)")
    raise TypeError(f"problem= takes a built-in problem's settings, got "
                    f"{type(problem).__name__} {shown(problem)}: give one, as "
                    "problem=bv.problems.Sphere(dimensions=5) (bv.problem_names() lists them)")


def _refuse_uncallable(settings: _Settings, **callbacks: Any) -> None:
    # Refused before the first evaluation, rather than a bare "object is not callable" from
    # the first call, which a stage's end makes after a whole stage's evaluations.
    staged = (found := method_of(settings.algorithm())) is not None and bool(found.stages)
    for name, value in callbacks.items():
        if value is None or callable(value) or (name.startswith("on_stage") and not staged):
            continue
        error = TypeError(f"{name}= is a function, called {_CALLED[name]}; got {shown(value)}")
        if callable(getattr(value, "notify", None)):
            error.add_note(PYMOO_CALLBACK_NOTE)
        raise error


# Where an event loop runs on the calling thread (a notebook's kernel), asyncio.run can't
# run there, and the run calls the fitness on that thread too. The loop goes to a thread,
# not the run: a kernel's interrupt stops a cell that awaits a thread only once the
# thread is done, while a run on the cell's thread stops at once.
def _loop_runs(argument: str) -> str:
    return (" (an event loop runs on this thread, as in a notebook, and asyncio.run refuses "
            "to start another there: start it on a thread of its own, with pool = "
            "concurrent.futures.ThreadPoolExecutor(1) and fitness=lambda "
            f"{argument}: pool.submit(asyncio.run, f({argument})).result(), which leaves the "
            "run on this thread, where an interrupt stops it)")


def _loop_runs_here() -> bool:
    asyncio = sys.modules.get("asyncio")  # never imported: no loop runs
    return asyncio is not None and asyncio._get_running_loop() is not None


def _refuse_deferring(batch: bool, **callables: Any) -> None:
    for name, value in callables.items():
        if value is None or isinstance(value, Processes):
            continue  # bv.processes judged its fitness as it was made
        argument = "genomes" if batch else "x"
        wrap = ("" if name != "fitness" else
                f", or wrap it: fitness=lambda {argument}: asyncio.run(f({argument}))")
        refuse_deferring(name, value,
                         wrap + (_loop_runs(argument) if wrap and _loop_runs_here() else ""))


# An answer still to come, named by the run's refusal of the answer's type, and how to
# give the answer itself.
_DEFERRED_ANSWER = re.compile(r"^a (?:multi-objective |batch )?fitness (?:function )?returns .*"
                              r"(?:, not|, got) (coroutine|Future|Task|generator|"
                              r"async_generator)$", re.DOTALL)
_ANSWER_NOTES = {
    "coroutine": "the fitness returned a coroutine, whose body runs only when awaited: an "
                 "async def fitness runs to its answer in fitness=lambda x: asyncio.run(f(x))",
    "Future": "the fitness returned a Future, an answer still to come: return its result(); "
              "to score genomes on an executor's workers, give bv.processes(f, executor=...) "
              "as the fitness",
    "generator": "the fitness returned a generator, whose body runs only when iterated: "
                 "return the answer instead of yielding it"}
_ANSWER_NOTES.update(Task=_ANSWER_NOTES["Future"], async_generator=_ANSWER_NOTES["generator"])


def _note_deferred_answer(error: TypeError) -> None:
    if (found := _DEFERRED_ANSWER.match(str(error))) is not None:
        error.add_note(_ANSWER_NOTES[found[1]]
                       + (_loop_runs("x") if found[1] == "coroutine" and _loop_runs_here() else ""))


def _going_on(observe: Callable[..., bool | None]) -> Callable[..., bool]:
    def on_generation(*args: Any) -> bool:
        try:
            answer = observe(*args)
        except TypeError as error:
            note_callback_arguments(error, observe, len(args))
            raise
        except StopIteration as error:
            # scipy's callback stops its run so, keeping the answer; here it is an error.
            error.add_note("on_generation raised StopIteration, which ends the run as any "
                           "exception does, with no result: it returns False to stop the run "
                           "(scipy's callback raises StopIteration to stop)")
            raise
        if answer is None:
            return True
        refuse_text_answer(answer)
        if isinstance(answer, (types.CoroutineType, types.GeneratorType)):
            # Read as true, it would go on without its body ever running.
            answer.close()
            raise TypeError(f"on_generation returned a {type(answer).__name__}, whose body "
                            "runs only when awaited or iterated: it returns whether to go on "
                            "(False stops the run), from a plain def")
        try:
            return bool(answer)
        except Exception as error:  # an array's truth: raised as it is, its answer named
            error.add_note(f"on_generation returned {shown(answer)}, read as whether to go "
                           "on: it returns None or True to go on, False to stop the run")
            raise

    return on_generation


def _number(value: float | None) -> str:
    return "none" if value is None else f"{value:.6g}"


def _report_line(senses: list[str], args: tuple[Any, ...],
                 broken: float | None = None) -> str:
    """One progress line: the best fitness (and what it breaks the constraints by, where
    it breaks them), or the front's size and ideal point."""
    generation, evaluations, seconds = args[0], args[1], args[2]
    if len(senses) > 1:
        values, violations = args[5].values(), args[5].violations()
        # The ideal point of the feasible members, as the history's; a front that holds
        # none says so rather than show the ideal of points that break the constraints.
        front = values[violations == 0.0] if len(values) else values
        ideal = [(float(np.max(front[:, i])) if sense == "maximize" else float(np.min(
            front[:, i]))) if len(front) else None for i, sense in enumerate(senses)]
        found = (f"front {args[3]:5d}  ideal (" + ", ".join(_number(v) for v in ideal) + ")")
        if len(values) and not len(front):
            least = violations[~np.isnan(violations)]
            found = (f"front {args[3]:5d}  none feasible, least violation "
                     f"{_number(float(least.min()))}" if least.size
                     else f"front {args[3]:5d}  none valid")
    else:
        found = f"best {_number(args[3])}"
        if broken is not None and broken > 0.0 and args[3] is not None:
            found += f"  infeasible, violation {_number(broken)}"
    return f"generation {generation:6d}  evaluations {evaluations:9d}  {found}  {seconds:.2f} s"


def _sends_itself(stream: Any) -> bool:
    """Whether `stream` sends what it is given on a thread of its own within a fixed time
    (a notebook's kernel's), where each flush waits on that thread (about 0.3 ms)."""
    interval = getattr(stream, "flush_interval", None)
    return isinstance(interval, (int, float)) and not isinstance(interval, bool)


def _reporting(every: int, senses: list[str],
               observe: Callable[..., bool] | None) -> Callable[..., bool]:
    def on_generation(*args: Any) -> bool:
        # One objective's best comes with its violation (best_violation=True), which the
        # observer given is not handed.
        broken, args = (args[6], args[:6]) if len(args) > 6 else (None, args)
        if args[0] % every == 0:
            line = _report_line(senses, args, broken)
            if _sends_itself(sys.stdout) and _sends_itself(sys.stderr):
                # A notebook's kernel sends both itself, each flush a wait on its thread (a
                # millisecond a line): flushed only where stderr holds something, after
                # what stdout held before it, so that each shows before the line.
                if getattr(sys.stderr, "_flush_pending", True) is not False:
                    with contextlib.suppress(Exception):
                        sys.stdout.flush()
                        sys.stderr.flush()
                print(line)
                return True if observe is None else observe(*args)
            # A warning written before the line shows before it: a notebook's kernel sends
            # what it holds of stderr only now and then, and the line at once.
            if sys.stderr is not None:
                with contextlib.suppress(Exception):
                    sys.stderr.flush()
            print(line, flush=True)
        return True if observe is None else observe(*args)

    return on_generation


def _with_handle(steer: Callable[..., Any], handle: Callable[[Any], Any],
                 record: Mapping[str, Any]) -> Callable[..., Any]:
    warned = False

    def control(running: Any, *args: Any) -> None:
        nonlocal warned
        with controlling(record):
            answer = steer(handle(running), *args)
        if isinstance(answer, (types.CoroutineType, types.GeneratorType)):
            # Its body never ran: the control steered nothing.
            answer.close()
            raise TypeError(f"control returned a {type(answer).__name__}, whose body runs only "
                            "when awaited or iterated: it steers the running algorithm as it "
                            "is called, from a plain def")
        if answer is not None and not warned:
            warned = True
            # An AskTell has no on_generation: its loop ends the run.
            ends = ("an AskTell's run ends where your loop stops asking (close() ends it "
                    "at once)" if getattr(told, "on", False)
                    else "only on_generation stops a run (by returning False)")
            warn(f"control returned {answer!r}, which is ignored: {ends}", UserWarning)

    return control


def _answer_ignored(name: str, called: Callable[..., Any]) -> Callable[..., None]:
    """A stage's callback, which warns once where it returns anything but None: its
    False, read as on_generation's, would stop nothing."""
    warned = False

    def callback(*args: Any) -> None:
        nonlocal warned
        answer = called(*args)
        if answer is not None and not warned:
            warned = True
            warn(f"{name} returned {shown(answer)}, which is ignored: only on_generation "
                 "stops a run (by returning False)", UserWarning)

    return callback


def _constraint_values(result: dict[str, Any], functions: Constraints, space: Any) -> None:
    """Each constraint function's value at the best genome, or a row per front genome."""
    def at(genome: Any) -> np.ndarray:
        return functions.values(genome if space is None else space.decode(genome))
    if "best_genome" in result:
        best = result["best_genome"]
        result["constraint_values"] = None if best is None else at(best)
    elif "front_genomes" in result:
        rows = [at(g) for g in result["front_genomes"]]
        result["constraint_values"] = (np.array(rows) if rows
                                       else np.empty((0, len(functions))))


def _note_initial_design(error: ValueError) -> None:
    """Notes, on Bo's refusal of more given genomes than its initial design holds, the
    setting that takes them all (a Bo run's population, every point it evaluated, is often
    more)."""
    text = str(error)
    head = "invalid setting `initial_genomes`: at most the initial points, "
    if not text.startswith(head) or ", got " not in text:
        return
    given = text.rsplit(", got ", 1)[1].strip()
    if given.isdigit():
        error.add_note(f"Bo scores the given genomes as its initial design: "
                       f"initial_points={given} (or more) starts from all {given}")


def _warn_scored_before(result: Mapping[str, Any], functions: Constraints | None,
                        resume: Any) -> None:
    """On a resumed run, warns where the best (or a front member) breaks the constraint
    functions by more than the violation it holds: that member was scored before the
    resume, under other constraints, and the run kept its score (the checkpoint holds
    scores, not the constraints that made them)."""
    if resume is None or functions is None or getattr(quiet, "on", False) or in_phase():
        return
    values = result.get("constraint_values")
    if values is None:
        return
    if "front_violations" in result:
        held = np.asarray(result["front_violations"], dtype=np.float64)
        rows = np.asarray(values, dtype=np.float64).reshape(len(held), -1)
        where = "a front member"
    else:
        violation = result.get("violation")
        if result.get("best_genome") is None or not isinstance(violation, (int, float)):
            return
        held = np.array([float(violation)])
        rows = np.asarray(values, dtype=np.float64).reshape(1, -1)
        where = "the best"
    for kept, row in zip(held, rows):
        now = functions.violation(row)
        # A violation the fitness returns beside the functions only adds to theirs.
        if kept == kept and now > kept + 1e-9 * (1.0 + abs(kept)):
            warn(f"{where} breaks the constraints given by "
                 f"{np.format_float_positional(now, trim='-')}, but holds the violation "
                 f"{np.format_float_positional(kept, trim='-')} it was scored with before "
                 "the resume: a resumed run keeps the scores saved, so the constraints "
                 "must be those of the run that saved them (other constraints start a "
                 "fresh run)", RuntimeWarning)
            return


def _warn_other_problem(result: Mapping[str, Any], problem: Any, resume: Any) -> None:
    """On a resumed run of a built-in problem (its JSON text) or of a fitness of trees the
    module scores itself, warns where the best (or a front member) holds scores other than
    those the problem gives its genome: that member was scored before the resume, by the
    problem or fitness of the run that saved it (the checkpoint holds scores, not what made
    them). The problem is evaluated here, uncounted, as no fitness of Python could be."""
    if resume is None or problem is None or getattr(quiet, "on", False) or in_phase():
        return
    if "front_objectives" in result:
        genomes, held = result.get("front_genomes"), result.get("front_objectives")
        violations = result.get("front_violations")
        where, what = "a front member", "objectives other than those"
    else:
        genomes, held = [result.get("best_genome")], [result.get("best_fitness")]
        violations = [result.get("violation")]
        where, what = "the best", "a score other than the one"
    broken = None
    try:
        if genomes is None or not len(genomes) or genomes[0] is None:
            return
        held = np.asarray(held, dtype=np.float64).reshape(len(genomes), -1)
        if isinstance(problem, str):
            rows = np.asarray(genomes, dtype=np.float64)
            if rows.ndim != 2:
                return
            values = _brenvald.evaluate(problem, rows)
            if isinstance(values, tuple):
                values, broken = values
        else:
            values = [problem(genome) for genome in genomes]
        values = np.asarray(values, dtype=np.float64).reshape(held.shape)
    except (TypeError, ValueError):
        return  # no genes the problem reads (a balance task's)

    def other(now: Any, kept: Any) -> bool:
        return bool(np.any((now != kept) & ~(np.isnan(now) & np.isnan(kept))
                           & ~(np.abs(now - kept) <= 1e-9 * (1.0 + np.abs(kept)))))

    if other(values, held) or broken is not None and violations is not None and other(
            np.asarray(broken, dtype=np.float64).ravel(),
            np.asarray(violations, dtype=np.float64).ravel()):
        scorer = "the problem" if isinstance(problem, str) else "the fitness"
        warn(f"{where} holds {what} {scorer} gives its genome: it was "
             f"scored before the resume, and a resumed run keeps the scores saved, so "
             f"{scorer} must be that of the run that saved them, which the checkpoint "
             f"doesn't hold (another starts a fresh run)", RuntimeWarning)


class _Read(Exception):
    """Raised by the fitness of a trial that only reads a run's settings."""


def _note_unreadable_saved_settings(error: ValueError, settings: _Settings,
                                    resume: Any) -> None:
    """On a resumed run refused for its settings, a note where the checkpoint's own
    settings don't read as a run's: the run takes the settings left out from them, and a
    file made or edited by hand (its checksum made to match) would be refused in words of
    settings the user never wrote. They are read by a run that ends at its first
    evaluation, of no more genomes and genes than the run refused would have held."""
    if resume is None or not str(error).startswith("invalid setting `"):
        return
    try:
        record = json.loads(_brenvald._saved_settings(resume))
    except (OSError, TypeError, RecursionError):
        return
    except ValueError:
        record = None
    if isinstance(record, dict):
        record.pop("described", None)  # (kept beside the settings, not one of them)
        record["stop"] = {"generations": 1}

        def read(_: Any) -> Any:
            raise _Read

        try:
            trial = _Settings(json.dumps(record))
            if _members(trial.algorithm()) > max(_members(settings.algorithm()), 1) \
                    or (_genes_of(trial) or 0) > (_genes_of(settings) or 0):
                return  # larger than the run given: not made to be read
            _brenvald.run(trial.text, read)
        except _Read:
            return  # they read: the refusal is of the settings given
        except ValueError as e:
            if not str(e).startswith("invalid setting `"):
                return
        except Exception:
            return
    error.add_note(f"{os.fsdecode(os.fspath(resume))}, the checkpoint resumed, holds settings "
                   "that don't read as a run's, which the run takes those left out from: the "
                   "file was made or changed by hand, and no run goes on from it")


def _boxed(settings: _Settings) -> bool:
    """Whether the genome has the box whose middle constraint functions are counted at: Bo
    refuses the others (a binary genome, a permutation), and the module says so."""
    genome = settings.record().get("genome")
    return isinstance(genome, Mapping) and genome.get("type") in ("real", "integer")


def _nothing_valid(result: Mapping[str, Any]) -> bool:
    """Whether no evaluation of the run gave a valid result (all NaN or None)."""
    if not result.get("evaluations"):
        return False
    if "front_objectives" in result:
        front = np.asarray(result["front_objectives"], dtype=np.float64)
        return bool(front.size) and bool(np.all(np.isnan(front)))
    return "best_fitness" in result and result["best_fitness"] is None


# `on` for a thread whose caller warns itself (the thread of an AskTell's run).
quiet = threading.local()
# `on` for a thread whose batch fitness answers (scores, constraint values), a row of
# values per genome, where a run has constraints (the thread of an AskTell's run).
constraint_rows = threading.local()
# Set on AskTell's run thread: its control isn't called after the last generation.
control_until_stop = threading.local()
# `on` for a thread whose config text the package wrote from objects or dicts (the thread
# of an AskTell made of them).
package_text = threading.local()
# `of`, on the thread of an AskTell's run: the AskTell's Space, whose genes the run gets.
asked_space = threading.local()


def _broken_by(result: Mapping[str, Any]) -> float | None:
    """What the best breaks the constraints by, None when it meets them (or when nothing
    was valid): for several objectives the smallest violation of the front."""
    if "front_violations" in result:
        front = np.asarray(result["front_violations"], dtype=np.float64)
        front = front[~np.isnan(front)]
        least = float(front.min()) if front.size else 0.0
        return least if least > 0.0 else None
    if result.get("best_fitness") is None:
        return None
    violation = result.get("violation")
    return float(violation) if isinstance(violation, (int, float)) and violation > 0.0 \
        else None


def _gradients_unread(settings: _Settings) -> tuple[Any, str | None] | None:
    """(the method, its differences or None) where the run's method never reads a
    gradient given to it: one free of gradients, or one told to take them by
    differences; None where it may."""
    record, found = staged(settings.algorithm())
    if found is None or found.gradients in ("told", "inner"):
        return None
    chosen = record.get("gradients") if found.gradients == "chosen" else None
    if found.gradients == "chosen" and chosen not in ("forward", "central"):
        return None
    return found, chosen


def _warn_unused_gradient(settings: _Settings, gradient: Any, combined: Any) -> None:
    """A word where gradients are given to a method that never reads them (scipy warns
    so too)."""
    if gradient is None and not combined or getattr(quiet, "on", False):
        return
    if (unread := _gradients_unread(settings)) is None:
        return
    found, chosen = unread
    method = (found.class_name if chosen is None
              else f"{found.class_name}(gradients={chosen!r})")
    how = "takes no gradients" if chosen is None else "takes its gradients by differences"
    drops = ("gradient= is never called" if gradient is not None
             else "the gradient the fitness returns beside its value is dropped")
    warn(f"{method} {how}: {drops}", UserWarning)


def _warn_outside_problem(genome: Any, problem_text: str | None) -> None:
    """A word where a genome's bounds reach outside its built-in problem's box: there the
    values are not those the problem's optimum, front and constraints describe (ZDT's
    objectives turn negative, Schwefel's fall past its optimum, a CEC design's feasible
    set ends at its box)."""
    if problem_text is None or not isinstance(genome, Mapping) or in_phase() \
            or getattr(quiet, "on", False):
        return
    bounds = genome.get("bounds")
    try:
        info = _brenvald.problem_info(problem_text)
    except ValueError:
        return
    box = info.get("bounds")
    if not isinstance(bounds, list) or not isinstance(box, list) or len(bounds) != len(box):
        return
    outside = [i for i, (pair, (low, high)) in enumerate(zip(bounds, box))
               if isinstance(pair, (list, tuple)) and len(pair) == 2
               and all(isinstance(v, (int, float)) for v in pair)
               and (pair[0] < low or pair[1] > high)]
    if not outside:
        return
    i = outside[0]
    more = f" (and {len(outside) - 1} more genes)" if len(outside) > 1 else ""
    warn(f"gene {i}'s bounds [{bounds[i][0]:g}, {bounds[i][1]:g}]{more} reach outside "
         f"{info.get('name', 'the problem')}'s box [{box[i][0]:g}, {box[i][1]:g}]: the "
         "problem's optimum, front and constraints hold inside its box, which its "
         "info()[\"bounds\"] gives", UserWarning)


def _warn_unthreaded(batch: bool, parallel: Any, fitness: Any) -> None:
    """A word where parallel=True meets a fitness that takes a generation in one call (a
    batch, or the workers of bv.processes), which the pool's threads never call."""
    if parallel is not True or fitness is None or getattr(quiet, "on", False) or in_phase():
        return
    if batch:
        what = "with batch=True the fitness gets every genome of a generation in one call"
    elif isinstance(fitness, Processes):
        what = "bv.processes hands the genomes to its worker processes"
    else:
        return
    warn(f"parallel=True is not used: {what}, on the thread that called run, not from the "
         "pool's threads", UserWarning)


# Bo refits its model to every point at each ask, in time growing with their cube: past
# this many points an ask takes seconds (about 1 s at 300, a minute at 1,000 on a free core).
_MODEL_POINTS = 500


def _model_points(settings: _Settings) -> int | None:
    """The most points a Bo run's model may hold, by its stop, or None for another method
    or a stop that bounds neither evaluations nor generations."""
    record, root = settings.algorithm(), settings.record()
    if not isinstance(record, Mapping) or record.get("type") != "bo":
        return None
    stop = root.get("stop")
    stop = stop if isinstance(stop, Mapping) else {}
    evaluations = stop.get("evaluations")
    evaluations = evaluations if isinstance(evaluations, int) else None
    if not isinstance(generations := stop.get("generations"), int):
        return evaluations
    genome = root.get("genome")
    bounds = genome.get("bounds") if isinstance(genome, Mapping) else None
    first = record.get("initial_points")
    if not isinstance(first, int):
        first = 2 * len(bounds) + 2 if isinstance(bounds, list) else 0
    batch = record.get("batch")
    points = first + generations * (batch if isinstance(batch, int) else 1)
    # Whichever of the two ends the run first bounds the model.
    return points if evaluations is None else min(points, evaluations)


def _warn_long_model(settings: _Settings) -> None:
    """A word before a Bo run whose asks will take long: it waits in the module."""
    if getattr(quiet, "on", False):
        return
    if (points := _model_points(settings)) is not None and points > _MODEL_POINTS:
        warn(
            f"bv.Bo refits its model to every point at each ask, in time that grows with "
            f"the cube of the points (about 1 s at 300 points and a minute at 1,000 on a free "
            f"core, more on a busy one), and this run's stop lets it reach {points:,}: Bo "
            "suits budgets of tens to a few hundred evaluations; a longer run is bv.Cmaes's or "
            "bv.De's",
            RuntimeWarning)


# CMA-ES decomposes a full covariance anew every so many generations, in time growing
# with the cube of the genes: about 4 s at 2,000 genes on a core (3 and 5 s, the two of
# 150 generations), so half a minute from this many.
_LONG_DECOMPOSITION = 4000


def _warn_long_decomposition(settings: _Settings) -> None:
    """A word before a CMA-ES run of a full covariance whose decompositions take long."""
    if getattr(quiet, "on", False):
        return
    record = settings.algorithm() or {}
    if record.get("type") != "cmaes" or record.get("covariance", "full") not in (None, "full"):
        return
    genes = _genes_of(settings)
    # (Past 8,192 genes the module refuses the matrices, saying so.)
    if genes is None or not _LONG_DECOMPOSITION <= genes <= 1 << 13:
        return
    if (n := _free_genes(settings)) >= _LONG_DECOMPOSITION:
        warn(f"bv.Cmaes's full covariance over {n:,} genes is decomposed anew every few "
             "generations, in time that grows with the cube of the genes (about 4 s at 2,000 "
             f"genes on a free core, so {4 * (n / 2000) ** 3:,.0f} s here), while the run "
             "waits: covariance=\"diagonal\" keeps a generation's time in line with the genes",
             RuntimeWarning)


# Ga breeds each duplicate child again from tournaments dealt from a fresh shuffle of
# the population, so a generation's time grows with the square of the population: past
# this many members it takes a second or more (one core).
_SECOND_OF_DUPLICATES = 50_000


def _warn_long_breeding(settings: _Settings) -> None:
    """A word before a Ga run whose duplicate children are bred again at a population
    so large that each generation takes seconds on it."""
    if getattr(quiet, "on", False):
        return
    record = settings.algorithm() or {}
    gas = record.get("islands") if record.get("type") == "islands" else [record]
    for ga in gas if isinstance(gas, list) else []:
        if not isinstance(ga, Mapping) or ga.get("type") != "ga":
            continue
        size = ga.get("population_size")
        if ga.get("eliminate_duplicates") is True and ga.get("shuffled_tournaments") is True \
                and isinstance(size, int) and size >= _SECOND_OF_DUPLICATES:
            warn(
                "bv.Ga(eliminate_duplicates=True) breeds each duplicate child again from "
                "tournaments dealt from a fresh shuffle of the population, in time that "
                "grows with the square of the population (about 1 s a generation at 50,000 "
                f"and 5 s at 100,000, on one core), and this run's population is {size:,}: "
                "shuffled_tournaments=False or eliminate_duplicates=False keeps a "
                "generation's time in line with the population", RuntimeWarning)
            return


_MOST_GENES = 2 ** 24
# The least bytes a gene of each kind takes in a genome (bits are packed).
_GENE_BYTES = {"real": 8.0, "adaptive_real": 8.0, "integer": 8.0, "permutation": 4.0,
               "binary": 0.125}


def _members(record: Any) -> int:
    """The genomes an algorithm's settings make it hold at once, as far as they say
    (0 where they leave it to a default, which fits any genome that fits at all)."""
    if not isinstance(record, Mapping):
        return 0
    if record.get("type") == "islands" and isinstance(record.get("islands"), list):
        return sum(_members(island) for island in record["islands"])
    counts = [record.get(name) for name in ("population_size", "parents", "offspring")]
    given = sum(c for c in counts if isinstance(c, int) and not isinstance(c, bool))
    rows = record.get("weights", record.get("reference_directions"))
    return given or (len(rows) if isinstance(rows, list) else 0)


def _read_physical_memory() -> int | None:
    try:
        return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (AttributeError, OSError, ValueError):
        return None


_PHYSICAL_MEMORY = _read_physical_memory()


def _physical_memory() -> int | None:
    """The machine's memory in bytes (None where the system doesn't say), read once."""
    return _PHYSICAL_MEMORY


def _swap() -> int:
    """The machine's swap in bytes (0 where the system doesn't say)."""
    try:
        with open("/proc/meminfo", encoding="ascii") as f:
            for line in f:
                if line.startswith("SwapTotal:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    return 0


# A limit at or above this is the kernel's way of writing none (v1 writes about 2^63).
_NO_LIMIT = 1 << 60


def _limit(path: str) -> float:
    """A cgroup file's limit in bytes: infinite for "max", a huge number or no file."""
    try:
        with open(path, encoding="ascii") as f:
            text = f.readline().strip()
    except (OSError, ValueError):
        return float("inf")
    return float(text) if text.isdigit() and int(text) < _NO_LIMIT else float("inf")


def group_memory(root: str = "/") -> tuple[tuple[float, str], tuple[float, str]]:
    """The least memory, and the least memory and swap together, that the memory cgroup
    of this process and the groups above it allow (infinite for none), each with the file
    that sets it. `root` stands for / in tests. Inside a container the group's path
    names the host's group, which isn't there, and the mount's root is the container's
    own group."""
    memory, total = (float("inf"), ""), (float("inf"), "")
    try:
        folders = _brenvald._group_folders("memory", root)
    except ValueError:  # a group's path that isn't UTF-8
        return memory, total
    for folder, v2 in folders:
        limit = os.path.join(folder, "memory.max" if v2 else "memory.limit_in_bytes")
        here = _limit(limit)
        if here < memory[0]:
            memory = (here, limit)
        # v2 limits the swap apart, v1 memory and swap together.
        both, name = (here + _limit(os.path.join(folder, "memory.swap.max")), limit) if v2 \
            else (_limit(os.path.join(folder, "memory.memsw.limit_in_bytes")),
                  os.path.join(folder, "memory.memsw.limit_in_bytes"))
        if both < total[0]:
            total = (both, name)
    return memory, total


_GROUP_MEMORY: tuple[tuple[float, str], tuple[float, str]] | None = None


def _group_memory() -> tuple[tuple[float, str], tuple[float, str]]:
    """`group_memory()` of this process, read at its first run: a job's group stays."""
    global _GROUP_MEMORY
    if _GROUP_MEMORY is None:
        _GROUP_MEMORY = group_memory()
    return _GROUP_MEMORY


def beyond_memory(needed: int) -> str | None:
    """What `needed` bytes are more than: the machine's memory and swap, or what the
    process's memory cgroup allows of them (None where they fit)."""
    if (physical := _physical_memory()) is None:
        return None
    (group, group_file), (group_total, total_file) = _group_memory()
    if needed <= min(physical, group):
        return None
    swap = _swap()
    if group + swap < group_total:
        group_total, total_file = group + swap, group_file
    if needed > physical + swap and physical + swap <= group_total:
        return f"this machine's {(physical + swap) / 1e9:,.1f} GB of memory and swap"
    if needed > group_total:
        return (f"the {group_total / 1e9:,.1f} GB of memory and swap that this process's "
                f"memory cgroup allows (set by {total_file})")
    return None


def refuse_beyond_memory(settings: _Settings) -> None:
    """Refuses, before anything is made, a population whose genes alone exceed the
    machine's memory and swap, or what the process's memory cgroup allows of them (a
    batch job's, a container's): made, it would take memory genome by genome until none
    is left, or until the kernel kills the job."""
    # (A genome of more genes than the module takes is refused by it, saying so.)
    genes, members = _genes_of(settings), _members(settings.algorithm())
    if genes is None or not members:
        return
    needed = members * genes * _GENE_BYTES[settings.record()["genome"]["type"]]
    if (limit := beyond_memory(int(needed))) is not None:
        raise ValueError(
            f"a population of {members:,} genomes of {genes:,} genes holds {needed / 1e9:,.1f} "
            f"GB of genes alone, more than {limit}: give a smaller population")


# Bo's model over P points keeps P x P matrices (the kernel, its factor, the fit's work):
# measured about three at once, of which the kernel alone is sure.
_MODEL_MATRICES = 3


def _genes_of(settings: _Settings) -> int | None:
    genome = settings.record().get("genome")
    if not isinstance(genome, Mapping) or genome.get("type") not in _GENE_BYTES:
        return None
    size = genome.get("bounds", genome.get("length"))
    genes = len(size) if isinstance(size, list) else size
    return genes if isinstance(genes, int) and 0 < genes <= _MOST_GENES else None


def _free_genes(settings: _Settings) -> int:
    """The genes of a genome of numbers whose range holds more than one value."""
    genome = settings.record().get("genome")
    bounds = genome.get("bounds") if isinstance(genome, Mapping) else None
    if not isinstance(bounds, list):
        return 0
    return sum(1 for b in bounds if not (isinstance(b, list) and len(b) == 2 and b[0] == b[1]))


def large_holdings(settings: _Settings) -> list[tuple[str, float, float, str, str]]:
    """What a run's settings make it hold that grows past the genome: for each, the
    setting, the bytes it holds at once for sure, the bytes it takes in all, what they are
    and how to need less."""
    record, genes = settings.algorithm() or {}, _genes_of(settings)
    if genes is None:
        return []
    kind = settings.record()["genome"]["type"]
    held = []
    members = _members(record)
    # (Beyond what a builder takes is the module's to refuse, in its words: 2^24 members,
    # or CMA-ES's 2 GiB of samples and of matrices.)
    cmaes = record.get("type") == "cmaes"
    if members > 1 << 24 or cmaes and members * 24.0 * genes > 1 << 31:
        members = 0
    if members:
        named = ("parents and offspring" if record.get("type") == "es"
                 else "population_size")
        needed = members * genes * _GENE_BYTES[kind]
        held.append((named, needed, needed,
                     f"a population of {members:,} genomes of {genes:,} genes holds "
                     f"{needed / 1e9:,.1f} GB of genes alone",
                     "smaller parents and offspring need less" if named != "population_size"
                     else "a smaller population_size needs less"))
    # (Counted only where they count: a walk of a million bounds takes half a second.)
    full = cmaes and record.get("covariance", "full") in (None, "full")
    n = _free_genes(settings) if full and genes <= 1 << 13 else 0
    if full and 0 < n and 32 * n * n <= 1 << 31:
        # C, B and B·diag(D) from the first generation, the decomposition's copy beside.
        held.append(("covariance", 24.0 * n * n, 32.0 * n * n,
                     f"a full covariance over {n:,} genes keeps four {n:,} x {n:,} matrices, "
                     f"{32.0 * n * n / 1e9:,.1f} GB", 'covariance="diagonal" keeps vectors '
                     "of the genes' length instead"))
    if record.get("type") == "bo":
        points = record.get("initial_points")
        if not isinstance(points, int) or isinstance(points, bool):
            points = 2 * _free_genes(settings) + 2 if genes < 1 << 15 else 1 << 17
        # (A design beyond 2^16 points is the module's to refuse, in its words.)
        points = points if points <= 1 << 16 else 0
        # A budget the design fills (or passes not) ends the run before any model is fit.
        stop = settings.record().get("stop")
        budget = stop.get("evaluations") if isinstance(stop, Mapping) else None
        if isinstance(budget, int) and not isinstance(budget, bool) and budget <= points:
            return held
        one = 8.0 * points * points
        held.append(("initial_points", one, _MODEL_MATRICES * one,
                     f"Bo's model over its initial design of {points:,} points keeps "
                     f"{points:,} x {points:,} matrices of {one / 1e9:,.1f} GB each, about "
                     f"{_MODEL_MATRICES * one / 1e9:,.1f} GB", "fewer initial_points need less"))
    return held


def address_space() -> tuple[float, float] | None:
    """The limit on this process's address space (RLIMIT_AS, as `ulimit -v` sets) and what
    of it is left, in bytes, or None where there is no limit."""
    try:
        import resource
        limit = resource.getrlimit(resource.RLIMIT_AS)[0]
    except (ImportError, OSError, ValueError):
        return None
    if limit == resource.RLIM_INFINITY or limit < 0:
        return None
    try:
        with open("/proc/self/statm", encoding="ascii") as f:
            used = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
    except (OSError, ValueError, IndexError):
        used = 0
    return float(limit), max(0.0, float(limit) - used)


def refuse_beyond_address_space(settings: _Settings) -> None:
    """Refuses with MemoryError, before anything is made, a full covariance or a Bo design
    whose matrices exceed the address space the process has left under its limit: the
    module would run out of it part-way, with a MemoryError that names nothing. (A
    population is left to the module, whose builders refuse some sizes in their own words
    first; running out, it gets its note.)"""
    record = settings.algorithm() or {}
    if record.get("type") not in ("cmaes", "bo") or (space := address_space()) is None:
        return
    held = [h for h in large_holdings(settings) if h[0] in ("covariance", "initial_points")]
    limit, left = space
    for setting, sure, _, what, less in held:
        if sure > left:
            raise MemoryError(
                f"{what}, more than the {left / 1e9:,.2f} GB of address space left under "
                f"this process's limit of {limit / 1e9:,.2f} GB (RLIMIT_AS, as `ulimit -v` "
                f"sets it): {less}")


# A checkpoint of this many bytes of genes takes seconds to write and sync, as much memory
# again while its image is built, and as much disk a file.
_LARGE_CHECKPOINT = 1e9


def _warn_large_checkpoint(settings: _Settings, checkpoint: Any, every: Any) -> None:
    """A word before a run whose every checkpoint writes a gigabyte or more."""
    if getattr(quiet, "on", False) or checkpoint is None or every is None:
        return
    genes = _genes_of(settings)
    members = _members(settings.algorithm())
    if genes is None or not members or members > 1 << 24:
        return
    needed = members * genes * _GENE_BYTES[settings.record()["genome"]["type"]]
    if needed >= _LARGE_CHECKPOINT:
        warn(f"each checkpoint of this run writes its population's genes, "
             f"{needed / 1e9:,.1f} GB for {members:,} genomes of {genes:,} genes, after "
             "building the file's image in memory (as much again), in seconds of every "
             "generation it saves: a checkpoint_every= of more generations saves less often",
             RuntimeWarning)


def refuse_large_model(settings: _Settings) -> None:
    """Refuses a Bo initial design whose kernel matrix alone exceeds the machine's memory
    and swap or its memory cgroup's: the first fit would take memory until the kernel
    kills the process."""
    if (settings.algorithm() or {}).get("type") != "bo":
        return
    for setting, sure, _, what, less in large_holdings(settings):
        if setting == "initial_points" and (limit := beyond_memory(int(sure))) is not None:
            raise ValueError(f"{what}, the kernel alone more than {limit}: {less}")


def refuse_unscored_starts(settings: _Settings, resume: Any) -> None:
    """Refuses Bo's given genomes that its evaluation budget leaves unscored: its initial
    design, which they open, is cut to the budget, so the rows past it would be dropped
    without a word, and a run given the best points of another could end worse than they.
    (A resumed run's design was scored, or cut, by the run that saved it.)"""
    record = settings.algorithm() or {}
    if record.get("type") != "bo" or resume is not None:
        return
    rows, budget = record.get("initial_genomes"), record.get("evaluation_budget")
    if isinstance(rows, list) and type(budget) is int and len(rows) > budget:
        raise ValueError(f"invalid setting `initial_genomes`: {len(rows)} genomes given, and "
                         f"Bo's evaluation budget of {budget} (the stop's) scores only the "
                         f"first {budget} of its initial design, which they open: give at most "
                         f"{budget}, or a larger Stop(evaluations=...)")


def _warn_alike_islands(settings: _Settings) -> None:
    """A word before islands of which two have the same settings and the same seed (as
    islands=[bv.Ga(seed=1)] * 4 writes them): they make the same generations while they
    are sent the same migrants, so the run spends their evaluations on one search."""
    if getattr(quiet, "on", False):
        return
    record = settings.algorithm() or {}
    islands = record.get("islands") if record.get("type") == "islands" else None
    if not isinstance(islands, list):
        return
    alike: dict[str, list[int]] = {}
    for i, island in enumerate(islands):
        if isinstance(island, Mapping) and island.get("seed") is not None:
            alike.setdefault(json.dumps(island, sort_keys=True), []).append(i)
    groups = [g for g in alike.values() if len(g) > 1]
    if not groups:
        return
    named = "; ".join(", ".join(str(i) for i in g[:-1]) + f" and {g[-1]}" for g in groups)
    kind = {"ga": "Ga", "de": "De"}.get(str(islands[groups[0][0]].get("type")), "Ga")
    warn(f"islands {named} have the same settings and the same seed, so they make the same "
         "generations for as long as they are sent the same migrants (the whole run, where "
         "every island is alike and the topology isn't \"random\"), spending their "
         "evaluations on one search: give each island a seed of its own, as "
         f"islands=[bv.{kind}(seed=s) for s in range({len(islands)})], or none (each then "
         "draws one)", RuntimeWarning)


def _warn_partly_seeded_islands(settings: _Settings, resume: Any) -> None:
    """A word before an island model seeded in part: an island without a seed, beside the
    model's or another island's, or a random topology without the model's seed, draws from
    the operating system, so the run goes otherwise each time though seeds were given."""
    if getattr(quiet, "on", False) or resume is not None:
        return  # (a resumed run goes on with the seeds its file holds)
    record = settings.algorithm() or {}
    islands = record.get("islands") if record.get("type") == "islands" else None
    if not isinstance(islands, list):
        return
    kinds = {island.get("type") if isinstance(island, Mapping) else None for island in islands}
    if len(kinds) != 1 or not kinds <= {"ga", "de"}:
        return  # (islands of mixed or other methods are refused)
    unseeded = [i for i, island in enumerate(islands)
                if not (isinstance(island, Mapping) and island.get("seed") is not None)]
    model = record.get("seed") is not None
    drawn = record.get("topology") == "random" and not model
    if len(unseeded) == len(islands) and not model or not (unseeded or drawn):
        return
    kind = {"ga": "Ga", "de": "De"}[islands[0]["type"]]
    missing = []
    if unseeded:
        missing.append((f"island {unseeded[0]} has" if len(unseeded) == 1 else
                        "islands " + ", ".join(str(i) for i in unseeded[:-1])
                        + f" and {unseeded[-1]} have") + " no seed")
    if drawn:
        missing.append("the model has no seed for its random topology's migrations")
    fix = ([f"each island a seed of its own, as islands=[bv.{kind}(seed=s) for s in "
            f"range({len(islands)})]"] if unseeded else []) + (
        ["the model one, bv.Islands(..., seed=0)"] if drawn else [])
    warn(f"the island model is seeded in part: {'; '.join(missing)}: a seed left out is "
         "drawn from the operating system, so the run goes otherwise each time; give "
         f"{' and '.join(fix)}", RuntimeWarning)


# The stop's bounds, any of which ends a run whatever its front does ("seconds": time).
_BOUNDS = ("generations", "evaluations", "seconds", "time")
ENDLESS_STAGNATION = (
    "Stop(stagnation={}) alone may never end a run of several objectives: a generation "
    "improves whenever the front gains a member that no member before equals or dominates, "
    "which a front can do every few generations for ever (a point of real genes between two "
    "others is one), each gain counting the generations afresh: add generations=, "
    "evaluations= or time= to bound it")


def _warn_endless_stagnation(settings: _Settings) -> None:
    """A word before a run of several objectives whose stop is stagnation alone: NSGA-II,
    SPEA2 and SMS-EMOA on ZDT1 went 30,000 generations without 3 in a row that gained
    nothing."""
    if getattr(quiet, "on", False) or len(settings.senses()) < 2:
        return
    stop = settings.record().get("stop")
    if isinstance(stop, Mapping) and stop.get("stagnation") is not None \
            and all(stop.get(name) is None for name in _BOUNDS):
        warn(ENDLESS_STAGNATION.format(stop["stagnation"]), RuntimeWarning)


# The methods that never end a run by themselves: no criterion of theirs says "converged".
_ENDLESS_METHODS = {"ga": "Ga", "islands": "Islands", "de": "De", "es": "Es", "pso": "Pso",
                    "local_search": "LocalSearch", "neat": "Neat", "open_es": "OpenEs"}
ENDLESS_TARGET = (
    "Stop(target={}) alone ends this run only when its best reaches the target: {} never "
    "ends a run by itself, so a target the fitness never meets keeps the run going for "
    "ever, with no word: add generations=, evaluations= or time= to bound it")


def _warn_endless_target(settings: _Settings) -> None:
    """A word before a run whose stop is a target alone, on a method that never ends a run
    itself (Cmaes restarting, Nelder-Mead with restarts, De, whose polish needs a budget)."""
    if getattr(quiet, "on", False):
        return
    stop, algorithm = settings.record().get("stop"), settings.algorithm()
    if not isinstance(stop, Mapping) or not isinstance(algorithm, Mapping) \
            or stop.get("target") is None or stop.get("stagnation") is not None \
            or any(stop.get(name) is not None for name in _BOUNDS):
        return
    method = algorithm.get("type")
    name = _ENDLESS_METHODS.get(method) if isinstance(method, str) else None
    if method == "cmaes" and (restarts := algorithm.get("restarts")) != "stop":
        name = "Cmaes" + (f" with restarts=\"{restarts}\"" if restarts else "")
    elif method == "nelder_mead" and algorithm.get("restarts") is not None:
        name = "NelderMead with restarts"
    elif method == "bo" and isinstance(genome := settings.record().get("genome"), Mapping) \
            and genome.get("type") != "integer":
        name = "Bo on real genes"  # (on whole genes it ends once every point is scored)
    if name is not None:
        warn(ENDLESS_TARGET.format(f"{stop['target']:g}", name), RuntimeWarning)


# The exact hypervolume's time grows steeply with the points from 4 objectives: a
# front of this many points takes about a second (random points of a sphere, two cores).
_SECOND_OF_HYPERVOLUME = {4: 20_000, 5: 1_500, 6: 250}


def _population_bound(record: Any) -> int | None:
    """The most members a multi-objective algorithm's population holds by its settings
    (its population size, else its rows of directions or weights), or None where the
    settings leave it to the default."""
    if not isinstance(record, Mapping):
        return None
    size = record.get("population_size")
    if isinstance(size, int) and not isinstance(size, bool):
        return size
    rows = record.get("reference_directions", record.get("weights"))
    return len(rows) if isinstance(rows, list) else None


# SMS-EMOA's exact contributions on its last front take about a second a generation
# past this population, by the objectives (DTLZ2, two cores, once the fronts fill).
_SECOND_OF_CONTRIBUTIONS = {4: 300, 5: 120, 6: 70}
_CONTRIBUTION_TIMES = {4: "about 0.6 s at a population of 300 and 3 s at 500",
                       5: "about 0.6 s at 100 and 10 s at 200",
                       6: "about 0.4 s at 50 and 6 to 13 s at 100"}


def _warn_long_contributions(settings: _Settings) -> None:
    """A word before an SMS-EMOA run whose generations each take seconds or more."""
    if getattr(quiet, "on", False):
        return
    record, m = settings.algorithm() or {}, len(settings.senses())
    size = record.get("population_size")
    if record.get("type") == "sms_emoa" and m in _SECOND_OF_CONTRIBUTIONS \
            and isinstance(size, int) and size >= _SECOND_OF_CONTRIBUTIONS[m]:
        warn(
            f"bv.SmsEmoa thins each generation's last front by its members' exact "
            f"hypervolume contributions, in time that grows steeply with the population at "
            f"{m} objectives ({_CONTRIBUTION_TIMES[m]}, a generation on two cores), and "
            f"this run's population is {size:,}: bv.Nsga3 and bv.Moead take milliseconds a "
            "generation there", RuntimeWarning)


def _warn_long_hypervolume(settings: _Settings, reference: Any) -> None:
    """A word before a run whose history measures fronts so large, at 4 to 6
    objectives, that each row takes seconds or more."""
    if reference is None or getattr(quiet, "on", False):
        return
    m = len(settings.senses())
    points = _population_bound(settings.algorithm())
    if m in _SECOND_OF_HYPERVOLUME and points is not None \
            and points >= _SECOND_OF_HYPERVOLUME[m]:
        warn(
            f"reference= measures the hypervolume of every generation's front exactly, in "
            f"time that grows steeply with its points at {m} objectives "
            f"({HYPERVOLUME_TIMES[m]}, on two cores), and this run's fronts can reach "
            f"{points:,} points: leave reference= out and measure the fronts you need with "
            "bv.indicator", RuntimeWarning)


# The module's refusals of a method that needs a gradient the run lacks, in its own
# terms, and what they mean here.
_NO_GRADIENT = ("`Gradients::Supplied`, but the fitness function provides no gradient",
                "the fitness function supplies no gradient, and forward differences")
_DIFFERENCES = "differences are the method's gradients=\"forward\" or \"central\""
_GRADIENT_NOTE = ("from Python, a gradient is run's gradient= (a function of the genome "
                  "giving its gradient) or combined_gradient=True (a fitness returning (value, "
                  f"gradient)); {_DIFFERENCES}")
_TOLD_GRADIENTS = ("from an AskTell, make it with combined_gradient=True and tell(values, "
                   "gradients), a gradient row per genome asked")
_AUTO_OR_SUPPLIED = "the method's gradients \"auto\" (its default) or \"supplied\""
# Other refusals in the module's own terms: a text each holds, and what to write instead,
# by where the run comes from: bv.run given a fitness ("run", also the fallback), an
# AskTell ("told", its run is told its values) or bv.run given problem= ("problem").
_MODULE_WORDS: tuple[tuple[tuple[str, ...], dict[str, str]], ...] = (
    # Shares given as other libraries' counts or absolute steps.
    (("invalid setting `Truncation.fraction`: must be greater than 0 and at most 1",), {
        "run": "Truncation's fraction is a share of the population: the best k of N genomes "
               "(DEAP's selBest(k)) is fraction=k / N"}),
    (("invalid setting `initial_step`: must be greater than 0 and at most 1",), {
        "run": "initial_step is a share of each gene's range: pycma's sigma0, in the genes' "
               "units, is initial_step=sigma0 / (high - low) (its advice of a quarter of the "
               "range is 0.25); NelderMead's first simplex in the genes' units is "
               "initial_step_absolute="}),
    (tuple(f"invalid setting `{kind}.rate`: must be greater than 0 and at most 1"
           for kind in ("BitFlip", "UniformMutation", "GaussianMutation",
                        "PolynomialMutation", "PointMutation")), {
        "run": "a mutation's rate is the chance per gene, at most 1 (DEAP's indpb, pymoo's "
               "prob_var; one gene in n is 1 / n, the default): a number of genes to change "
               "is count="}),
    (_NO_GRADIENT, {
        "run": _GRADIENT_NOTE,
        "told": f"{_TOLD_GRADIENTS}; {_DIFFERENCES}",
        "problem": "with problem=, a built-in problem without a gradient takes differences, "
                   + _DIFFERENCES.removeprefix("differences are ")}),
    (("times must be at least 1 (`Restarts::Never` for none)",), {
        "run": "for no restarts, leave restarts out (or give restarts=None); a number of "
               "restarts is 1 or more"}),
    (("allowed: supply the gradient (`Differentiable`, or `FitnessFunction::provides`",), {
        "run": f"from Python, give the gradient, with {_AUTO_OR_SUPPLIED}: run's gradient= (a "
               "function of the genome giving its gradient) or combined_gradient=True (a "
               "fitness returning (value, gradient))",
        "told": f"{_TOLD_GRADIENTS}, with {_AUTO_OR_SUPPLIED}",
        "problem": "with problem=, a built-in problem that has a gradient gives it, with "
                   f"{_AUTO_OR_SUPPLIED}"}),
    (("MMA needs the gradient of the score: supply it with `Differentiable`",), {
        "run": "from Python, Mma with constraints=m takes combined_gradient=True, a fitness "
               "returning (value, gradient, constraint values, their Jacobian); or give the "
               "constraints as functions (constraints=[g, ...]) and the fitness its score "
               "alone: Mma then takes what is missing by forward differences",
        "told": "from an AskTell, Mma with constraints=m is told its derivatives: leave "
                "combined_gradient out (or True) and tell(values, gradients, "
                "constraint_values=..., jacobians=...)",
        "problem": "with problem=, Mma takes a built-in problem that has a gradient; for one "
                   "without, take a method that needs none, e.g. algorithm=bv.De()"}),
    (("provides no constraint values: MMA needs each constraint's value and gradient",), {
        "run": "from Python, Mma takes no violation: give constraints=m and "
               "combined_gradient=True, a fitness returning (value, gradient, constraint "
               "values, their Jacobian); or the constraints as functions (constraints=[g, "
               "...]) and the fitness its score alone"}),
    (("invalid setting `representation`: Bayesian optimization needs a gene with more than "
      "one value",), {
        "run": "the representation is the run's genome: every gene of it holds one value "
               "(its bounds are equal), and Bo models genes whose range holds more: widen a "
               "gene's bounds, or run another method"}),
    (("Balance maximizes its fitness: pass objective=",), {
        "run": "Balance is maximized: leave bv.run's objectives out (it takes the problem's) "
               "or give objectives=\"maximize\", in a bv.Run given as config too (its "
               "default is \"minimize\")"}),
)
# On the thread of an AskTell's run: its notes speak of tell.
told = threading.local()


_MODULE_PATH = re.compile(r"invalid setting `([A-Za-z_][\w.\[\]]*)`: ")


def _note_read_inside(error: ValueError, text: str) -> None:
    """On the module's refusal of a setting inside a tagged record (where its reader names
    the record alone, as `algorithm`): the package's reading of the same text, which names
    the setting's own place, when that place is inside the one the module names."""
    named = _MODULE_PATH.match(str(error))
    if named is None:
        return
    try:
        Run.from_json(text)
    except (TypeError, ValueError) as e:
        place = f"`{named[1]}."
        inside = [n for n in getattr(e, "__notes__", []) if n.startswith("in the record read")
                  and place in n]
        if inside:
            error.add_note(f"as the package reads the text: {e}; {inside[0]}")
    except RecursionError:
        pass


def _note_untagged(error: ValueError, text: str) -> None:
    """On the module's refusal of a record it knows by its keys alone (De's strategy and
    control), whose words name its own enum and no key: the package's reading of the
    record, with what each of its forms takes."""
    if "did not match any variant of untagged enum" not in str(error):
        return
    try:
        run = Run.from_json(text)
    except (TypeError, ValueError, RecursionError):
        return
    if (note := untagged_note(run)) is not None:
        error.add_note(note)


def _note_problem_record(error: ValueError, text: str) -> None:
    """On the module's refusal of a problem's record that names no cause: which type the
    record names, and what of it that problem's settings refuse (or the fields it takes)."""
    try:
        record = json.loads(text)
    except (ValueError, RecursionError):
        return
    if not isinstance(record, Mapping):
        return
    from .settings.base import _all_settings, _fields
    from .settings.runs import Problem
    tags: dict[str, type[Problem]] = {}
    for c in _all_settings():
        if issubclass(c, Problem) and c._type is not None:
            tags.setdefault(c._type, c)
    tag = record.get("type")
    if not isinstance(tag, str) or tag not in tags:
        note = ("the problem's record has no \"type\"" if tag is None else
                f"the problem's record names the type {tag!r}, which no built-in problem has")
        near = difflib.get_close_matches(str(tag), list(tags), n=1) if tag is not None else []
        error.add_note(note + (f"; the nearest by spelling is {near[0]!r}" if near else ""))
        return
    cls = tags[tag]
    named = f"{cls.__module__.replace('brenvald', 'bv', 1)}.{cls.__name__}"
    takes = ", ".join(repr(cls._keys.get(f.name, f.name)) for f in _fields(cls)) or "nothing"
    try:
        cls.from_dict(record)
    except (TypeError, ValueError) as e:
        # (The record's reader names the key meant by spelling: the refusal's guess at it
        # would say it twice.)
        said = re.sub(r"\. Did you mean '[^']*'\?$", "", str(e))
        error.add_note(f"the problem's record is of type {tag!r} ({named}, which takes "
                       f"{takes}): {'; '.join([said, *getattr(e, '__notes__', [])])}")
        return
    error.add_note(f"the problem's record is of type {tag!r} ({named}), which takes {takes}")


_ALONE_NOTE = ("with constraints=m Mma asks one genome at a time, and batch=True hands the "
               "fitness that genome alone, a 1-D array, answered as one genome is: (value, "
               "gradient, its m constraint values, their Jacobian)")


# The methods free of gradients that take a Space but not an Integer genome (a gradient
# method's differences are flat in an IntRange's cell).
_REAL_ONLY = re.compile(r"^(Cmaes|Es|Pso|NelderMead|OpenEs) needs a Real genome$")


_GRADIENT_ONLY = re.compile(r"^(Lbfgsb|FirstOrder|Mma|Continuation) needs a Real genome$")


def _note_whole_genes(error: ValueError, settings: _Settings) -> None:
    """Notes, where a method of real genes refuses an Integer genome, how whole genes are
    searched by it: a Space of IntRange parameters."""
    found = _REAL_ONLY.match(str(error))
    genome = settings.record().get("genome")
    if found is not None and isinstance(genome, Mapping) and genome.get("type") == "integer":
        error.add_note(f"whole genes for {found[1]} are a bv.Space of bv.IntRange(low, high) "
                       "parameters, a name for each gene (bv.Uniform(low, high) for a real "
                       f"one), which {found[1]} searches as reals and whose fitness gets each "
                       "IntRange's value as an int; bv.Ga, bv.De, bv.LocalSearch and bv.Bo "
                       "take the Integer genome itself")
    elif (found := _GRADIENT_ONLY.match(str(error))) is not None \
            and isinstance(genome, Mapping) and genome.get("type") == "integer":
        error.add_note(f"{found[1]} steps along the gradient of real genes, which whole genes "
                       "lack (their differences are flat within each whole number): bv.Ga, "
                       "bv.De, bv.LocalSearch and bv.Bo take the Integer genome itself")
    kind = genome.get("type") if isinstance(genome, Mapping) else None
    if (found := _REAL_GENES.match(str(error))) is not None and kind in _BRED_BY_GA:
        error.add_note(f"{_BRED_BY_GA[kind]} are bred by bv.Ga, bv.LocalSearch, bv.Islands of "
                       "them, and the algorithms of several objectives (bv.Nsga2, ...); "
                       f"{found[1]} searches numbers")


# Every method that refuses a genome of bits or of an order.
_REAL_GENES = re.compile(r"^(\w+) needs a Real (?:or an Integer )?genome$")
_BRED_BY_GA = {"binary": "bits (a Binary genome)",
               "permutation": "orderings (a Permutation genome)"}


_ONE_OBJECTIVE = re.compile(r"^this algorithm optimizes one objective, not (\d+); use ")
_SEVERAL = ("Nsga2", "Nsga3", "Spea2", "Moead", "SmsEmoa")
_SEVERAL_TYPES = frozenset({"nsga2", "nsga3", "spea2", "moead", "sms_emoa"})


def _note_record_dict(error: ValueError, algorithm: Any) -> None:
    """Notes, where the module misses a field of a dict given as algorithm=, that a dict
    runs as written: an algorithm's own to_json() leaves out what the genome decides."""
    if isinstance(algorithm, Mapping) \
            and str(error).startswith("invalid setting `algorithm") \
            and "missing field `" in str(error):
        error.add_note("algorithm= is a dict, which runs as written: what it leaves out takes "
                       "the module's defaults, and the module has none for this field (an "
                       "algorithm's to_json() leaves out what the genome decides); "
                       "bv.Algorithm.from_dict(record) reads it with the package's defaults")


def _note_family(error: ValueError, settings: _Settings) -> None:
    """Notes, where an island model, trees or NEAT refuse a run, what serves it: the
    refusals name methods that these genomes or the islands don't take."""
    record = settings.record()
    genome, algorithm = record.get("genome"), record.get("algorithm")
    kind = genome.get("type") if isinstance(genome, Mapping) else None
    method = algorithm.get("type") if isinstance(algorithm, Mapping) else None
    held = algorithm.get("islands") if isinstance(algorithm, Mapping) else None
    members = [m.get("type") for m in held if isinstance(m, Mapping)] \
        if method == "islands" and isinstance(held, list) else []
    text = str(error)
    note = None
    if (found := _ONE_OBJECTIVE.match(text)) is not None and int(found[1]) >= 2:
        if kind == "network":
            note = ("Neat optimizes one objective, and a network genome runs with Neat alone "
                    f"({', '.join(_SEVERAL)} refuse one): weigh the objectives into one "
                    "score, or bound all but one by constraints=[...]")
        elif kind == "gp":
            note = ("trees of several objectives run with bv.Nsga2 on its own, of 2 "
                    "objectives (gp.WithSize(fitness) makes the size the second)"
                    + (", not on islands" if method == "islands" else ""))
        elif method == "islands":
            note = ("an island model holds islands of Ga or De, of one objective: several "
                    f"objectives run with {', '.join(_SEVERAL)} on their own, without islands")
    elif text == "the islands are all Ga or all De":
        if "islands" in members:
            note = ("islands don't nest: give the inner model's Ga or De algorithms as the "
                    "islands of one bv.Islands")
        elif _SEVERAL_TYPES.intersection(members):
            note = ("islands hold algorithms of one objective: a method of several objectives "
                    "runs on its own, without islands")
    elif text == "islands of De need a Real genome" and kind == "integer":
        note = ("an Integer genome runs on islands of Ga, or with bv.De on its own (which "
                "rounds each trial)")
    elif text == "Neat evolves its own networks: it takes no genome" and kind != "network":
        note = ("Neat's genome is bv.NetworkGenome(inputs=..., outputs=...), the shape of "
                "the networks it evolves; a genome of numbers runs with the other methods")
    if note is not None and note not in getattr(error, "__notes__", ()):
        error.add_note(note)


_OTHER_OPERATOR = re.compile(r"^(\w+) doesn't work with real genomes; use ")
_BOUNDS_AT = re.compile(r"\bgenome\.bounds\[(\d+)\]")
_ONE_POINT = re.compile(r"^invalid setting `initial_genomes`: genomes (\d+) and (\d+) are one "
                        r"point .*: Reals \{ genes: \[([^\]]*)\] \}$")


def _note_space_genes(error: ValueError, space: Space | None) -> None:
    """Notes, where the module's refusal speaks of the Real genome (its genes, its
    operators), what it is of the Space the run was given."""
    if space is None:
        return
    text = str(error)
    note = None
    if (found := _OTHER_OPERATOR.match(text)) is not None:
        note = ("a bv.Space is searched as a Real genome, a real gene per parameter (an "
                "IntRange's and a Choice's too, whose cell gives the value): "
                f"{found[1]} is for another genome, and the operators named serve a Space")
    elif "needs a gene with more than one value" in text \
            and all(low == high for low, high in (g.dimension.bounds()
                                                  for g in space._genes)):
        note = ("every parameter of this bv.Space holds one value (a Uniform or LogUniform "
                "whose low is its high), which leaves nothing to search: give one a range")
    elif (found := _ONE_POINT.match(text)) is not None:
        try:
            params = space.decode([float(g) for g in found[3].split(",")])
        except ValueError:
            return
        note = (f"as this bv.Space's parameters, starts {found[1]} and {found[2]} are both "
                f"{_brief(params)}")
    elif "was saved by a run with other settings" in text:
        # The genes the differing bounds are of, by the Space's names.
        genes = [int(j) for n in getattr(error, "__notes__", ())
                 if n.startswith("the settings that differ: ")
                 for j in dict.fromkeys(_BOUNDS_AT.findall(n))]
        laid = space._genes
        named = [f"{j} is {laid[j].name!r}" for j in genes if j < len(laid)]
        if named:
            note = ("the genome is the bv.Space's genes, and its gene " + ", ".join(named)
                    + ": a parameter of other bounds (another range, options added or "
                    "dropped) is another run")
    if note is not None and note not in getattr(error, "__notes__", ()):
        error.add_note(note)  # (once: an AskTell's run notes it on its way out too)


def _note_module_words(error: ValueError, problem: bool) -> None:
    """Adds to a refusal of the module that names its own types what to write here."""
    route = "told" if getattr(told, "on", False) else "problem" if problem else "run"
    text = str(error)
    for texts, notes in _MODULE_WORDS:
        if any(t in text for t in texts):
            error.add_note(notes.get(route, notes["run"]))
            return


def _note_unexpanded(error: OSError, name: str, path: Any) -> OSError:
    """`error`, with a note where the file named `name=` begins with a ~ that was not
    found: the shell's home folder, which a path given to Python is not taken from; where
    the path is empty or runs through a symbolic link to nothing; or where the save can't
    rename its file over the path, a mount point."""
    try:
        text = os.fsdecode(os.fspath(path))
    except TypeError:
        return error
    named = error.filename
    if text.startswith("~") and isinstance(error, FileNotFoundError) \
            and isinstance(named, str) and named.startswith(text) \
            and (home := os.path.expanduser(text)) != text:
        error.add_note(f"{name}={text!r} is taken as written, its ~ a folder of that name in "
                       f"the one the run started in, as Python's open takes it: give "
                       f"os.path.expanduser({text!r}), which is {home!r}, for your home "
                       "folder's")
    elif name == "checkpoint" and error.errno in (errno.EBUSY, errno.EXDEV) \
            and str(error).startswith("checkpoint: can't replace "):
        error.add_note(f"each save writes its file beside {text!r} and renames it over the "
                       "path, which the system refuses for a file mounted on its own (a "
                       "container's volume of one file): mount the folder it is in instead, "
                       "or save to a path inside a mounted folder")
    elif isinstance(error, FileNotFoundError) and text == "":
        error.add_note(empty_path_note(name))
    elif isinstance(error, FileNotFoundError) and (link := _dangling(text)) is not None:
        error.add_note(f"{link[0]!r} is a symbolic link to {link[1]!r}, which doesn't exist")
    return error


def _dangling(text: str) -> tuple[str, str] | None:
    """The first of `text`'s folders, or `text` itself, that is a symbolic link to nothing
    (which a listing shows where the error finds no such file), and what it points to."""
    parts = [p for p in text.split(os.sep)[:-1] if p] + [text]
    at = os.sep if text.startswith(os.sep) else ""
    for k, part in enumerate(parts):
        at = text if k == len(parts) - 1 else os.path.join(at, part)
        try:
            if os.path.islink(at) and not os.path.exists(at):
                return at, os.readlink(at)
        except (OSError, ValueError):
            return None
    return None


def _note_memory(error: MemoryError, settings: _Settings) -> None:
    """Says, beside the module's bare MemoryError, what of the run's settings takes the
    memory (where it is 256 MB or more) and the process's address-space limit."""
    _note_population_size(error, settings)
    for setting, _, needed, what, less in large_holdings(settings):
        if setting not in ("population_size", "parents and offspring") and needed >= 1 << 28:
            error.add_note(f"the run ran out of memory where {what}: {less}")
        elif setting == "parents and offspring" and needed >= 1 << 28:
            error.add_note(f"the run ran out of memory where {what}, which a generation "
                           f"holds several times over: {less}")
    if (space := address_space()) is not None:
        error.add_note(f"this process's address space is limited to {space[0] / 1e9:,.2f} GB "
                       "(RLIMIT_AS, as `ulimit -v` sets it)")


def _note_population_size(error: MemoryError, settings: _Settings) -> None:
    """Names the population's size on a run of numbers (a double a gene) that ran out of
    memory (the module's MemoryError says nothing), where one copy of its genes takes
    256 MB or more."""
    record, genome = settings.algorithm() or {}, settings.record().get("genome")
    size = record.get("population_size")
    held, less = "a population of", "a smaller population_size needs less"
    if record.get("type") == "islands" and isinstance(islands := record.get("islands"), list):
        sizes = [island.get("population_size") for island in islands
                 if isinstance(island, Mapping)]
        whole = [each for each in sizes if isinstance(each, int)]
        if whole and len(whole) == len(islands):
            size, held = sum(whole), f"{len(whole)} islands holding"
            less = "fewer or smaller islands (their population_size) need less"
    genes = None
    if isinstance(genome, Mapping) and genome.get("type") in ("real", "integer"):
        bounds = genome.get("bounds")
        genes = len(bounds) if isinstance(bounds, list) else None
    if not (isinstance(size, int) and isinstance(genes, int)) or size * genes * 8 < 1 << 28:
        return
    error.add_note(f"the run ran out of memory with {held} {size:,} genomes of "
                   f"{genes:,} genes, {size * genes * 8 / 1e9:.1f} GB a copy of their genes, "
                   f"which a generation holds several times over: {less}")


def _warn_nothing_valid(result: Mapping[str, Any]) -> None:
    if getattr(quiet, "on", False) or in_phase():
        return  # the caller's thread warns (AskTell's result(), a polished run's merge)
    if _nothing_valid(result):
        # A Continuation's best is its last stage's: earlier stages may have scored.
        scored = [stage for stage in result.get("stages") or ()
                  if isinstance(stage, Mapping) and stage.get("best_fitness") is not None]
        if scored:
            warn("the last stage of the Continuation gave no valid evaluation (its results "
                 "were NaN or None), so the result holds best_fitness=None, the last "
                 f"stage's; stage {scored[-1].get('index')} ended at "
                 f"{scored[-1]['best_fitness']!r} (the result's stages)", RuntimeWarning)
            return
        held = ("a front of NaN rows" if "front_objectives" in result
                else "best_fitness=None")
        warn(f"no evaluation was valid: all {result['evaluations']} results were NaN "
             f"or None, so the result holds {held}; check the fitness (or problem) "
             "on a genome of the run", RuntimeWarning)
    elif (broken := _broken_by(result)) is not None:
        warn("no genome met the constraints: the best breaks them by "
             f"{np.format_float_positional(broken, trim='-')}", RuntimeWarning)


def _note_define_by_run(error: AttributeError, named: bool, batch: bool) -> None:
    """Says how an objective written for optuna's trials is written here, where the fitness
    gets the genome (or a Space's values) and calls trial.suggest_... on it."""
    if not str(getattr(error, "name", None) or "").startswith("suggest_"):
        return
    got = "a dict of the Space's values" if named else "the genome"
    got = f"a list, each {got}" if batch else got
    error.add_note(f"the fitness got {got}, not an optuna trial: the parameters are named "
                   "before the run, bv.Space({\"x\": bv.Uniform(-10, 10), ...}) as "
                   "genome=, and the fitness reads them, def objective(p): x = p[\"x\"]")


# What a worker's failure of the fitness is noted with (processes.py writes it).
_WORKER_RAISED = "raised by the fitness in a worker process of bv.processes"


@contextlib.contextmanager
def _noted_one_at_a_time(spread: Any, batch_given: bool) -> Iterator[None]:
    """Says, where batch=True came with fitness=bv.processes(f) and f failed, that f gets
    one genome at a time: a fitness of the whole matrix fails on a row."""
    try:
        yield
    except Exception as e:
        if batch_given and isinstance(spread, Processes) and _raised_by(e, spread.fitness):
            e.add_note("batch=True with fitness=bv.processes(f) hands f one genome at a time, "
                       "a 1-D array, in the workers and in this process alike (bv.processes "
                       "is the batch fitness, and sets batch=True itself): f scores one "
                       "genome, where a fitness of the whole matrix runs with batch=True "
                       "alone, in this process")
        raise


def _raised_by(error: BaseException, fitness: Any) -> bool:
    """Whether `error` came from `fitness`: in a worker, or here in a frame of its own."""
    if any(str(n).startswith(_WORKER_RAISED) for n in getattr(error, "__notes__", ())):
        return True
    code = getattr(fitness, "__code__", None)
    trace = error.__traceback__
    while code is not None and trace is not None:
        if trace.tb_frame.f_code is code:
            return True
        trace = trace.tb_next
    return False


def _note_fitness_set(error: AttributeError, batch: bool) -> None:
    """Says, where the fitness sets a genome's fitness as DEAP's and neat-python's loops do,
    that here the fitness returns it."""
    name = getattr(error, "name", None)
    # (An attribute set names none: its text alone names it.)
    if name != "fitness" and not (name is None and str(error).endswith(" 'fitness'")):
        return
    returned = ("a batch fitness returns the scores, one per genome in the order given, as "
                "[score(x) for x in genomes]" if batch else "the fitness returns the score")
    error.add_note("a genome holds no fitness to set, as DEAP's individuals "
                   "(ind.fitness.values = ...) and neat-python's genomes (genome.fitness = "
                   f"...) do: {returned}")


def _note_switch(error: TypeError, parallel: Any) -> None:
    """Says, where parallel= is given a count of workers (joblib's n_jobs), where one goes."""
    if "while processing 'parallel'" in getattr(error, "__notes__", ()) \
            and _number_of(parallel):
        count = int(parallel)
        cap = (f"at most {count} with bv.set_threads({count}), and fitness=bv.processes(f, "
               f"workers={count}) scores on {count} worker processes" if count > 0 else
               "all the CPUs the process may run on, as joblib's n_jobs=-1")
        error.add_note(f"parallel= is a switch, True or False, not a count ({count}): "
                       f"parallel=True calls the fitness from the pool's threads, {cap}")


def _number_of(value: Any) -> bool:
    return isinstance(value, (int, np.integer)) and not isinstance(value, (bool, np.bool_))


def _note_space_key(error: KeyError, space: Space | None) -> None:
    """Says, where a Space's fitness reads a value it isn't given, what it is given: a dict
    of the Space's values by name, not the genome's genes by position."""
    # (A name the dict lacks may be a parameter of a choice not taken: the fitness's own.)
    if space is None or len(error.args) != 1 or isinstance(error.args[0], bool) \
            or not isinstance(error.args[0], (int, np.integer)):
        return
    names = ", ".join(repr(n) for n in space)
    error.add_note(f"the fitness of a bv.Space gets a dict of the Space's values, named "
                   f"{names}: read them by name, not by position, as "
                   f"p[{next(iter(space))!r}]")


@own_signature
def run(
    config: Run | Mapping[str, Any] | str | None = None,
    fitness: Callable[[Any], Any] | None = None,
    *,
    genome: GenomeKind[Best, Many, Any, Any] | Mapping[str, Any] | None = None,
    algorithm: Algorithm | Mapping[str, Any] | None = None,
    objectives: Sequence[Objective] | Objective | None = None,
    stop: Stop | None = None,
    problem: Problem | Mapping[str, Any] | str | None = None,
    batch: bool = False,
    parallel: bool = False,
    verbose: bool | int = False,
    on_generation: Callable[..., bool | None] | None = None,
    control: Callable[..., Any] | None = None,
    checkpoint: str | os.PathLike[str] | None = None,
    checkpoint_every: int | None = None,
    resume: str | os.PathLike[str] | None = None,
    gradient: Callable[[Any], Any] | None = None,
    combined_gradient: bool = False,
    constraints: int | Sequence[ConstraintForm] = 0,
    on_stage: Callable[..., Any] | None = None,
    on_stage_finished: Callable[..., Any] | None = None,
    history: bool = False,
    reference: Sequence[float] | np.ndarray | None = None,
    **others: Unpack[NoOtherKeyword],
) -> Result[Best, Many]:
    """Runs one optimisation and returns its `Result`.

    What to run:
      genome, algorithm, objectives, stop: the settings objects (bv.Real(...),
        bv.Ga(...), "minimize" or "maximize" or a list of them, bv.Stop(...)).
        `objectives` defaults to the problem's senses with `problem=`, else
        "minimize". A bv.Space as genome searches named parameters on a Real
        genome: the fitness gets a dict of them, the result `best_params`.
      config: all four at once instead: a bv.Run, its dict, or its JSON text.
        A dict of plain values or a JSON text runs as written, with the
        module's defaults for what it leaves out, not the package's
        (`{"type": "de", "seed": 1}` is not `bv.De(seed=1)`: 100 genomes
        against the package's budget rule); bv.Run.from_dict(d) makes the
        classes of it, whose defaults are the package's.
      fitness: scores one genome (a NumPy array; a bv.gp.Tree or a
        bv.neat.Network for those genomes) and returns a number, None (invalid),
        (score, violation), or for several objectives a sequence of scores
        (and a violation). bv.processes(fitness, workers=...) scores such a
        fitness on worker processes; run then sets batch=True itself.
        bv.gp's Regression, RegressionProblem, BooleanProblem and WithSize
        serve as fitness of tree genomes.
      problem: a built-in problem of brenvald.problems (an object, its dict or
        JSON text) in place of a fitness (give one or the other), evaluated
        without calling Python.

    How the fitness is called:
      batch: True gives the fitness every genome of a generation at once, as
        the rows of a matrix (a tuple for trees and networks); it returns
        (scores, violations or None), as lists or arrays, or the scores
        alone: a score per genome, for several objectives a row per genome.
        Mma with constraints=m and combined_gradient=True asks one genome at a
        time: the fitness gets it alone, a 1-D array, answered as one genome is.
      parallel: True calls a one-genome fitness from the threads of the pool
        (the results are those of a serial run).
      gradient: a callable giving the gradient at a genome, for FirstOrder, Lbfgsb
        and Mma (and Continuation of them); with batch=True it gets the matrix the
        fitness gets and gives a gradient row per genome.
      combined_gradient: True when the fitness returns (value, gradient), or
        for Mma (value, gradient, constraint values, their Jacobian).
      constraints: the number m of inequality constraints (g(x) <= 0) the fitness
        returns, (score, their m values), for Mma and Bo and as the violation of
        every other method of one objective (with batch=True, (scores, a row of m
        values per genome), as lists or arrays); or the constraints as functions of
        the genome (what the fitness gets, as asked: what the fitness writes into
        its genome they don't see): a function g meaning g(x) <= 0, bv.Inequality(g),
        bv.Equality(h, tolerance=1e-6) meaning |h(x)| <= tolerance, a dict as scipy
        writes it, {"type": "ineq", "fun": f} meaning f(x) >= 0 or {"type": "eq",
        "fun": h, "tolerance": t} (with "args" passed after the genome and "jac",
        the Jacobian, used by Mma), or scipy's NonlinearConstraint(fun, lb, ub)
        and LinearConstraint(A, lb, ub) (lb <= ... <= ub, lb == ub an equality
        within 1e-6), each a list item. A function may return several values, a
        list, tuple or 1-D array, each one constraint (as many at every genome);
        a number, never a bool or a text. They become the violation every method
        that honours constraints ranks by (the sum of what each constraint is
        broken by) and, for Mma, its constraint values, their Jacobian by
        forward differences where none is given (for Bo their values alone, each
        modelled; its fitness then returns its score alone); the result's
        `constraint_values` holds each one's values at the best, one after
        another (a row per front genome with several objectives). Mma given no
        gradient takes the fitness's by forward differences too: each of its
        evaluations is then the point and one call per free gene, and
        `evaluations` and the stop's budget count every fitness call, as
        Lbfgsb's and FirstOrder's differences do (the constraints' functions are
        not fitness calls and are not counted). A non-finite score at a
        difference point, where the point's own is finite, raises a ValueError
        naming the gene. With problem= neither form is taken (a TypeError): a
        built-in problem has its own constraints. A best that still breaks the
        constraints warns (RuntimeWarning "no genome met the constraints: ...");
        its `violation` is above 0.
        FirstOrder and Lbfgsb step on the score alone: they refuse constraints,
        a returned violation and a problem with constraints (a ValueError naming
        the methods that honour them).

    Watching and steering:
      verbose: True prints a line every generation, a number k every k
        generations (False or 0: none): the generation, the evaluations, the best
        fitness (for several objectives the front's size and the ideal point of
        its feasible members, or its least violation while none is feasible) and
        the seconds. It composes with `on_generation`.
      on_generation: called after every generation with (generation,
        evaluations, seconds, best_fitness, best_genome, snapshot), for several
        objectives (generation, evaluations, seconds, front_size, population,
        front), the last two bv.Snapshot; False ends the run, None or True goes on.
      control: called after every generation with (running, generation, ...
        the same arguments), `running` the typed handle of the algorithm
        (bv.RunningGa, bv.RunningDe, ...) whose properties read and change it
        (one objective only). What it returns is ignored (a value other than
        None warns once): only on_generation stops a run.
      on_stage, on_stage_finished: called as a Continuation's stages begin
        (with the stage index) and end (with the stage's record, as in the
        result's `stages`, and the method's current point, which need not be
        the stage's best). What they return is ignored (a value other than None
        warns once).

    Saving:
      checkpoint, checkpoint_every: a file the run is saved to every so many
        generations and at the end. Each save writes a new file beside it and
        renames that over the path, so the path always holds a whole
        checkpoint; a file replaced keeps its permissions, a new one gets
        those the umask leaves. A symbolic link at the path is replaced by a
        regular file: the file it pointed to keeps its old contents. Runs
        sharing a path (threads of a sweep) each write whole files, the last
        save standing; a resume refuses the settings of another run. Refused
        (RuntimeError) while an AskTell of this process hands out tickets there.
      resume: a file saved so; the run goes on from it bit for bit (its genome
        and algorithm must be the same; `stop` may differ). The settings the
        settings objects leave out are taken from the file, so the defaults the
        package computes from the stop (De's) are those the saved run took; the
        settings given must match the saved ones, and so must a Space's
        parameters and the count of constraints=m, which the file keeps too.

    Recording:
      history: True gives the result a `history` (a bv.History), one row per
        generation: the counters and seconds, the best fitness and its violation,
        for several objectives the front size and its ideal point. It composes
        with on_generation, verbose, checkpoints and resume: a checkpoint keeps the
        rows, and a run resumed from it holds the whole history.
      reference: with history=True and several objectives, the point the history's
        hypervolume column is measured from.
      A file that can't be written or read raises the OSError subclass of its
      cause (FileNotFoundError, PermissionError, ...) with `errno` and
      `filename` set.
    """
    if others:
        refuse_other_keywords("run", others, RUN_CALL_PEERS, run, algorithm)
    del others  # out of the locals() that the polish's phases are run with
    if problem is not None and fitness is not None:
        raise TypeError("give either problem= or fitness=, not both: a built-in problem is "
                        "evaluated without calling Python")
    refuse_peer_problem("problem", problem)
    refuse_peer_problem("fitness", fitness)
    _refuse_unproblem(problem)
    if not callable(config):  # (a function first is told where it goes, below)
        _refuse_unscoring(fitness)
    config = with_space(config)
    # NumPy's truth values are the switches' True and False.
    batch, parallel, combined_gradient = (bool(v) if isinstance(v, np.bool_) else v
                                          for v in (batch, parallel, combined_gradient))
    # The package reads this one itself: "no" or 0 would otherwise go by its truth.
    history = switch("history", history)
    if gradient is not None and not callable(gradient):
        # scipy's jac=True or jac="2-point" are other arguments here.
        raise TypeError(
            f"gradient= is a function giving the gradient at a genome, got {shown(gradient)}: "
            "a fitness that returns (value, gradient), as with scipy's jac=True, takes "
            "combined_gradient=True, and without gradient= the gradient is taken by forward "
            "differences" + (", the method's gradients=\"forward\" (scipy's \"3-point\" is "
                             "gradients=\"central\")" if isinstance(gradient, str) else ""))
    if gradient is not None and combined_gradient is True:
        # The callable wins, as the module reads the pair; said, since the fitness then
        # returns its value alone (and Mma with constraint functions reads it so too).
        if not in_phase():
            warn("gradient= and combined_gradient=True were both given: the run calls "
                 "gradient= for the gradient and the fitness returns its value alone, so "
                 "combined_gradient=True is not used", UserWarning)
        combined_gradient = False
    if isinstance(constraints, np.ndarray) and constraints.ndim == 0:
        # NumPy's scalar in an array of no dimension: read as the scalar it holds.
        constraints = constraints[()]
    if problem is None and fitness is None and resume is None and (
            isinstance(config, (Run, Mapping, str))
            or config is None and genome is not None and algorithm is not None):
        # A fresh run evaluates its first genomes at once, and would call None. (A run
        # resumed past its stop evaluates nothing, and has always ended without one.)
        raise TypeError("run needs a fitness= or a problem= to score the genomes")
    if isinstance(problem, str):
        refuse_unreadable_problem(problem)
    if problem is not None and isinstance(constraints, (int, np.integer)) \
            and not isinstance(constraints, (bool, np.bool_)) and constraints != 0:
        # A count says how many values a fitness returns; taken with a problem it would
        # only turn off what a run without constraints does (De's polish), so say so.
        raise TypeError(f"constraints={constraints} counts the constraint values a fitness= "
                        "returns: a built-in problem has its own constraints")
    if (polish := polish_of(given := dict(locals()))) is not None:
        # Both phases, and the record beside the file, save where the run began.
        path_argument("checkpoint", checkpoint)
        refuse_unsavable(checkpoint, checkpoint_every)
        given["checkpoint"] = anchored(checkpoint)
        try:
            out = run_polished(run, given, polish)
        except OSError as e:
            if (named := as_given(e, given["checkpoint"], checkpoint)) is e:
                raise _note_unexpanded(e, "checkpoint", checkpoint)
            raise _note_unexpanded(named, "checkpoint", checkpoint) from e.__cause__
        if problem is not None:
            _warn_other_problem(out, problem if isinstance(problem, str) else to_json(problem),
                                resume)
        return out
    problem_text = (None if problem is None else problem if isinstance(problem, str)
                    else to_json(problem))
    # A fitness of trees the module scores itself, which a resume can score again uncounted.
    scored_by = fitness if isinstance(fitness, _TREE_FITNESS) else None
    saved = _saved_record(config, resume)
    config, genome = resumed(config, genome, saved)
    settings = _settings(config, genome, algorithm, objectives, stop, problem_text, saved)
    text, senses = settings.text, settings.senses()
    _refuse_uncallable(settings, on_generation=on_generation, control=control,
                       on_stage=on_stage, on_stage_finished=on_stage_finished)
    # (A method without stages never calls the stage callables: they stay unused.)
    staged_run = (found := method_of(settings.algorithm())) is not None and bool(found.stages)
    # (Nor is a gradient= the method never reads called: it is warned of below.)
    read = gradient if _gradients_unread(settings) is None else None
    _refuse_deferring(batch, fitness=fitness, gradient=read, on_generation=on_generation,
                      control=control, on_stage=on_stage if staged_run else None,
                      on_stage_finished=on_stage_finished if staged_run else None)
    scorer = fitness.fitness if isinstance(fitness, Processes) else fitness
    genome_record = settings._root().get("genome")
    refuse_peer_fitness(scorer, space_of(config, genome) is not None,
                        bool(batch) and not isinstance(fitness, Processes),
                        genome_record.get("type") if isinstance(genome_record, Mapping)
                        else None)
    calls_each = 1
    functions = constraint_set(constraints)
    for part in functions.parts if functions is not None else ():
        refuse_deferring(part.label, part.fun)
    if len(senses) > 1 and isinstance(constraints, (int, np.integer)) \
            and not isinstance(constraints, bool) and constraints > 0:
        # The module's own refusal names the argument alone, which reads as if several
        # objectives took no constraints at all: they take functions or a violation.
        raise ValueError(
            f"constraints={int(constraints)} counts the constraint values a fitness of one "
            "objective returns: with several objectives return (scores, violation), the "
            "violation the sum of what the constraints are broken by, or give the "
            "constraints as functions (constraints=[g, ...])")
    if functions is not None and fitness is None:
        raise TypeError("constraints= functions constrain a fitness=: a built-in problem has "
                        "its own constraints")
    mma_processes = False
    # Set once one of Mma's difference points, the package's, scores apart from its point.
    apart = [False]
    if gradients_told(settings.algorithm()) and fitness is not None and (
                functions is not None or gradient is None and not combined_gradient
                and not constraints):
        # Mma needs derivatives: those not given come from forward differences.
        if space_of(config, genome) is not None:
            raise TypeError(NO_GRADIENT)
        bounds = genome_bounds(text) or []
        if isinstance(fitness, Processes):
            # The workers score each point with its difference points, a batch at a time.
            mma_processes = True
            fitness, batch = as_batch(fitness, 1, gradient, combined_gradient, 0), True
        if gradient is None and not combined_gradient:
            # Each evaluation is the point and its difference points: count every call.
            calls_each = difference_calls(bounds)
        if batch and functions is None:
            fitness = mma_without_gradient(_scores_alone(fitness), bounds, batch=True,
                                           apart=apart)
        elif mma_processes and functions is not None:
            fitness = functions.for_mma(fitness, None, False, bounds, _scores_alone(fitness),
                                        apart)
        else:
            if batch and gradient is None and not combined_gradient:
                # Mma asks one genome at a time: a batch fitness gets it as a batch of one.
                fitness = _one_of_batch(fitness)
            fitness = (mma_without_gradient(fitness, bounds, apart=apart) if functions is None
                       else functions.for_mma(fitness, gradient, combined_gradient, bounds,
                                              apart=apart))
        batch = False
        constraints = 0 if functions is None else functions.inequality_count(
            mma_start(settings.algorithm(), bounds))
        if functions is not None and resume is None and not isinstance(config, str):
            # The package's default under equalities: their bands start wide and narrow.
            relaxed = with_relaxed_rows(text, functions.equality_rows())
            if relaxed != text:
                settings = _Settings(relaxed)
                text = relaxed
        gradient, combined_gradient = None, True
    elif functions is not None:
        if gradient is not None or combined_gradient:
            raise TypeError("constraints= functions go with a fitness's value: of the gradient "
                            "methods, Mma takes them")
        # Bo fits a model to each constraint, which a summed violation would hide; those
        # that bound nothing (scipy's lb=-inf, ub=inf) leave it none to model, and go as
        # every other method's do, their violation 0.
        modelled = (functions.inequality_count(box_middle(text, space_of(config, genome)))
                    if _models_constraints(settings.algorithm()) and _boxed(settings) else 0)
        if modelled:
            if isinstance(fitness, Processes):
                raise TypeError("Bo models each constraint from its values, which "
                                "bv.processes does not score: with constraints= functions "
                                "give a fitness of its own, a batch fitness (batch=True) "
                                "or one called from threads (parallel=True)")
            constraints = modelled
            if fitness is not None:
                fitness = (functions.valued_batch(fitness) if batch
                           else functions.valued(fitness))
        else:
            if fitness is not None and not isinstance(fitness, Processes):
                fitness = (functions.scored_batch(_batch(
                    fitness, max(1, len(senses)), space_of(config, genome) is None))
                           if batch else functions.scored(fitness, max(1, len(senses))))
            constraints = 0
    if (space := space_of(config, genome)) is not None and problem is not None:
        # A built-in problem reads the genes, and only a Uniform's gene is its value.
        for name, dimension in space.items():
            if not isinstance(dimension, Uniform):
                kind = type(dimension).__name__
                raise TypeError(
                    f"a built-in problem takes the genes as they are, and the Space's "
                    f"{name!r} is {'an' if kind[0] in 'AEIOU' else 'a'} {kind}, whose genes "
                    "are not its values: give the problem a bv.Real genome, or a Space of "
                    "Uniform dimensions alone")
    if space is not None and fitness is not None:
        inner, found = staged(settings.algorithm())
        # gradients="supplied" asks for a gradient=, which a Space's fitness can't have.
        supplied = found is not None and found.gradients == "chosen" \
            and inner.get("gradients") == "supplied"
        if gradient is not None or combined_gradient or supplied:
            raise TypeError(NO_GRADIENT)
    spread = fitness
    if (dropped := _constraints_dropped(settings.algorithm())) is not None:
        if constraints:
            raise _constraints_refused(dropped, f"run got constraints={constraints!r}")
        if functions is not None:
            raise _constraints_refused(dropped, "run got constraints= functions")
        if problem_text is not None and (count := _problem_constraints(problem_text)):
            raise _constraints_refused(dropped, f"the problem has {count} constraints")
    here = None
    batch_given = isinstance(batch, (bool, np.bool_)) and bool(batch)
    if isinstance(fitness, Processes):
        if dropped is None:
            # The batches this process scores itself, the module scores as a serial run
            # does, calling what a serial run calls. (A method that drops violations
            # refuses them from the batch's answers, which only the batch route reads.)
            alone = fitness.fitness
            if functions is not None:
                alone = functions.scored(alone, max(1, len(senses)))
            if space is not None:
                alone = space.fitness(alone)
            here = one_by_one(fitness, alone)
        # The workers get the Space's parameters, decoded here a generation at a time.
        decode = None if space is None else space.decode
        if space is not None:
            refuse_unimportable_parameters(fitness, space)
        fitness, batch = as_batch(fitness, max(1, len(senses)), gradient, combined_gradient,
                                  whole_argument("constraints", constraints), decode), True
        if dropped is not None:
            fitness = _answers_refused(fitness, dropped)
        if functions is not None:
            fitness = functions.scored_batch(fitness, decode)
    else:
        if space is not None and fitness is not None:
            fitness = space.fitness(fitness, batch)
        if dropped is not None and fitness is not None and not combined_gradient \
                and not isinstance(fitness, (_TREE_FITNESS, _brenvald._Exchange)):
            # (An AskTell's exchange refuses violations itself, as its tell reads them.)
            fitness = _violations_refused(fitness, batch, dropped)
    if reference is not None and not history:
        raise TypeError("reference= is the point of the history's hypervolume: pass "
                        "history=True too")
    recorder = Recorder(senses, reference, resume) if history else None
    extra: dict[str, Any] = recorder.arguments() if recorder is not None else {}
    values_told = getattr(constraint_rows, "on", False)
    rows = (batch and bool(constraints) and fitness is not None and gradient is None
            and not combined_gradient and not isinstance(spread, Processes))
    if rows or values_told and batch and constraints and fitness is not None:
        # A batch with constraint values: a row of them per genome.
        extra["batch_constraints"] = True
    if here is not None:
        extra["one_by_one"] = here
    if isinstance(spread, Processes):
        # Its batches wait for its workers, waits bv.processes words itself; the calls it
        # makes here a genome at a time (one_by_one) are watched as a serial run's are.
        extra["watch_batch"] = False
    if getattr(told, "on", False):
        # An AskTell's fitness and control wait for its caller's tells and asks.
        extra["told"] = True
    if calls_each != 1:
        extra["calls_per_evaluation"] = calls_each
    if getattr(control_until_stop, "on", False):
        extra["control_until_stop"] = True
    not_finite = _NotFinite()
    not_finite.apart = apart
    if isinstance(spread, Processes) and not mma_processes:
        pass  # its answers come as the run reads them: float arrays of the batch's shape
    elif isinstance(fitness, _brenvald._Exchange):
        pass  # an AskTell's values, read on the caller's thread as this would read them
    elif fitness is not None and batch and not combined_gradient and not constraints:
        fitness = _batch(fitness, max(1, len(senses)), space is None)
    elif rows and not values_told and fitness is not None:
        fitness = _batch_rows(fitness, whole_argument("constraints", constraints),
                              space is None)
    elif fitness is not None and not batch and not combined_gradient and gradient is None \
            and isinstance(constraints, (int, np.integer)) and not isinstance(constraints, bool) \
            and constraints > 0:
        fitness = _with_values(fitness, int(constraints))
    elif fitness is not None and combined_gradient and not batch and gradient is None:
        fitness = _with_gradient(fitness, not_finite, isinstance(
            constraints, (int, np.integer)) and not isinstance(constraints, bool)
            and constraints > 0)
    elif fitness is not None and batch and combined_gradient and not constraints:
        fitness = _batch_with_gradients(fitness, not_finite)
    elif fitness is not None and (batch or combined_gradient):
        fitness = _with_arrays(fitness)
    if gradient is not None:
        # A batch's gradient callable answers a row per genome.
        gradient = _batch_gradients(gradient, not_finite) if batch \
            else _one_gradient(gradient, not_finite)
        if fitness is not None:
            fitness = _on_a_copy(fitness)
    if on_generation is not None:
        on_generation = _going_on(on_generation)
    if every := report_every(verbose):
        on_generation = _reporting(every, senses, on_generation)
        if len(senses) <= 1:
            extra["best_violation"] = True
    if control is not None:
        control = _with_handle(control, running_handle(settings.algorithm()), settings.record())
    if on_stage is not None:
        on_stage = _answer_ignored("on_stage", on_stage)
    if on_stage_finished is not None:
        on_stage_finished = _answer_ignored("on_stage_finished", on_stage_finished)
    # What the checkpoints keep beside the settings, and a resume compares (an AskTell's
    # run gets the genes: its Space is the AskTell's).
    count = constraints if isinstance(constraints, (int, np.integer)) \
        and not isinstance(constraints, (bool, np.bool_)) else 0
    if (kept_text := _described.kept(_described.described(
            space if space is not None else getattr(asked_space, "of", None),
            max(0, int(count))), saved, resume, settings.record())) is not None:
        extra["described"] = kept_text
    path_argument("checkpoint", checkpoint)
    path_argument("resume", resume)
    refuse_unsavable(checkpoint, checkpoint_every)
    given_checkpoint, checkpoint = checkpoint, anchored(checkpoint)
    refuse_beyond_memory(settings)
    refuse_beyond_address_space(settings)
    refuse_large_model(settings)
    refuse_unscored_starts(settings, resume)
    _warn_large_checkpoint(settings, checkpoint, checkpoint_every)
    # Here, past the package's refusals, so that a refused run says only why.
    _warn_unused_gradient(settings, gradient, combined_gradient)
    _warn_unthreaded(batch_given, parallel, spread)
    _warn_outside_problem(settings.record().get("genome"), problem_text)
    _warn_long_model(settings)
    _warn_long_hypervolume(settings, reference)
    _warn_long_breeding(settings)
    _warn_long_decomposition(settings)
    _warn_long_contributions(settings)
    _warn_endless_stagnation(settings)
    _warn_endless_target(settings)
    _warn_alike_islands(settings)
    _warn_partly_seeded_islands(settings, resume)
    # Mma with constraint values asks one genome at a time, which a batch fitness gets alone.
    one_by_one_batch = (
        batch and combined_gradient and gradient is None and fitness is not None
        and isinstance(constraints, (int, np.integer)) and not isinstance(constraints, bool)
        and constraints > 0 and gradients_told(settings.algorithm()))

    method = (settings.algorithm() or {}).get("type")
    if isinstance(method, str) and method in _WATCHED:
        # The package reads the gradients it is given; a Continuation's, stage by stage,
        # the module watches too (from the sum over each gradient its test for NaN makes
        # anyway: 0.1 % of an evaluation of 50 genes).
        extra["not_finite"] = 2 if method == "continuation" else 1
        not_finite.method = method
        if method == "continuation":
            inner = (settings.algorithm() or {}).get("algorithm")
            not_finite.method_staged = str(inner.get("type", "")) \
                if isinstance(inner, Mapping) else ""
        not_finite.maximize = list(senses) == ["maximize"]
        genome_record = settings.record().get("genome")
        not_finite.bounds = genome_record.get("bounds") \
            if isinstance(genome_record, Mapping) else None
        # (Mma's differences are the package's, counted as calls of each evaluation.)
        not_finite.differences = gradient is None and not combined_gradient or calls_each != 1
    elif isinstance(method, str) and method in _SCORES_WATCHED:
        extra["not_finite"] = 1
        not_finite.method = method
        not_finite.settings = settings.algorithm()

    def made(result: dict[str, Any]) -> Result:
        if (met := not_finite.warn_converged(result)) is not None:
            note_met(met)
        if functions is not None:
            _constraint_values(result, functions, space)
        if recorder is not None:
            result["history"] = recorder.history(result["history"])
            if "front_objectives" in result:
                recorder.warn_unmeasured(result["history"], result["front_objectives"],
                                         result["front_violations"])
        population = result.pop("population", None)
        out = Result(result)
        if population is not None:
            out.population = Population(population)
        if space is not None:
            space.name_result(out)
        return out

    # (An AskTell's run is held by the AskTell, which knows whether it hands out tickets.)
    with ended_on_failure(spread, _time_stop(settings)), \
            _noted_one_at_a_time(spread, batch_given), \
            kept_on_failure(given.get("forgotten")), \
            saving_to(None if getattr(told, "on", False) else checkpoint, "run"):
        try:
            result = _brenvald.run(
                text, fitness, batch=batch, parallel=parallel, on_generation=on_generation,
                problem=problem_text, control=control,
                checkpoint=checkpoint,
                checkpoint_every=whole_argument("checkpoint_every", checkpoint_every),
                resume=resume, gradient=gradient, combined_gradient=combined_gradient,
                constraints=whole_argument("constraints", constraints),
                on_stage=on_stage, on_stage_finished=on_stage_finished, population=True,
                **extra)
        except KeyboardInterrupt as e:
            _keep_interrupted(e, made)
            raise
        except MemoryError as e:
            _note_memory(e, settings)
            raise
        except AttributeError as e:
            _note_define_by_run(e, space is not None, batch and not isinstance(spread, Processes))
            noted = len(getattr(e, "__notes__", ()))
            note_genome_habit(e)
            if len(getattr(e, "__notes__", ())) == noted:  # not a network's or a tree's
                _note_fitness_set(e, batch and not isinstance(spread, Processes))
            raise
        except IndexError as e:
            if one_by_one_batch:
                e.add_note(_ALONE_NOTE)
            if not batch_given and scorer is not None and (
                    getattr(scorer, "__code__", None) is None or _raised_by(e, scorer)):
                note_rows_fitness(e, isinstance(spread, Processes))
            raise
        except KeyError as e:
            _note_space_key(e, space)
            raise
        except TypeError as e:
            if one_by_one_batch:
                e.add_note(_ALONE_NOTE)
            _note_switch(e, parallel)
            if fitness is None and problem is None and resume is not None \
                    and "'NoneType'" in str(e):
                # Resumed without a fitness, which a run ended at its saved point never calls.
                e.add_note(f"the run resumed from {os.fspath(resume)!r} with neither fitness= "
                           "nor problem=, and went on past the saved generation: a checkpoint "
                           "keeps no function, give the fitness again, fitness=...")
            _note_deferred_answer(e)
            note_answer(e)
            note_genome_habit(e)
            if isinstance(scorer, type):
                # A class called per genome makes an object of it (or refuses the genome).
                e.add_note(f"fitness= is the class {scorer.__name__}, which the run calls "
                           f"with each genome: give an object, fitness={scorer.__name__}(...), "
                           "whose __call__ scores a genome")
            raise
        except ValueError as e:
            if one_by_one_batch and not str(e).startswith("invalid setting"):
                e.add_note(_ALONE_NOTE)
            _note_module_words(e, problem_text is not None)
            not_finite.note_start(e)
            _note_initial_design(e)
            note_objective_count(e)
            _note_whole_genes(e, settings)
            _note_family(e, settings)
            if problem_text is not None and str(e).startswith("invalid problem `"):
                _note_problem_record(e, problem_text)
            note_scores(e)
            _note_other_settings(e, settings, resume)
            _note_space_genes(e, space)
            # (A text resumed is written anew where it is the saved one written another way.)
            ours = getattr(package_text, "on", False) or not isinstance(config, str) \
                or settings.text != config
            if not ours and str(e).startswith("invalid setting `.`"):
                note_file_name(e, config, "run")
            if not ours and str(e).startswith("invalid setting `"):
                note_json_habits(e, config)
                note_whole_number(e, config)
                _note_read_inside(e, config)
            _note_untagged(e, settings.text if ours else config)
            if ours and str(e).startswith("invalid setting `"):
                # The text is the package's, written from the objects and dicts given: the
                # reader's type names and its line and column say nothing there.
                if ": unknown field `" in str(e):
                    # A dict given as a record: its keys noted as the keywords are (another
                    # library's name for a setting, the nearest by spelling).
                    _note_read_inside(e, settings.text)
                plain = written_by_us(str(e))
                if plain != str(e):
                    e.add_note("of the settings text the package wrote from those given; in "
                               f"plain words: {plain}")
            _note_record_dict(e, algorithm)
            _note_unreadable_saved_settings(e, settings, resume)
            raise
        except OSError as e:
            # A failed save's result is the module's dict, as it always was.
            if isinstance(kept := getattr(e, "result", None), dict):
                kept.pop("population", None)
                kept.pop("_not_finite", None)
                kept.pop("_method_end", None)
                kept.pop("_first_score", None)
            if resume is None or (better := resume_error(e, resume)) is None:
                if (named := as_given(e, checkpoint, given_checkpoint)) is e:
                    raise _note_unexpanded(e, "checkpoint", given_checkpoint)
                raise _note_unexpanded(named, "checkpoint", given_checkpoint) from e.__cause__
            raise _note_unexpanded(better, "resume", resume) from None
    _warn_nothing_valid(result)
    _warn_other_problem(result, problem_text if problem_text is not None else scored_by, resume)
    out = made(result)
    _warn_scored_before(out, functions, resume)
    return out


def _time_stop(settings: _Settings) -> float | None:
    """The run's time stop in seconds, None without one."""
    stop = settings.record().get("stop")
    seconds = stop.get("seconds") if isinstance(stop, Mapping) else None
    return float(seconds) if isinstance(seconds, (int, float)) and seconds > 0 else None


def _keep_interrupted(error: KeyboardInterrupt, made: Callable[[dict[str, Any]], Result]
                      ) -> None:
    """An interrupted run's result so far, as the module kept it on the interrupt, made a
    Result and named in a note (a notebook's interrupt otherwise leaves nothing)."""
    kept = getattr(error, "result", None)
    if not isinstance(kept, dict):
        return
    try:
        error.result = out = made(kept)  # type: ignore[attr-defined]
    except Exception:
        return  # the dict stays; the interrupt is what is raised
    best = (f"best fitness {_number(out.get('best_fitness'))}" if "best_fitness" in out
            else f"a front of {len(out.get('front_objectives', ()))}")
    error.add_note(
        f"interrupted after {out.get('generations')} generations and {out.get('evaluations')} "
        "evaluations (a generation cut short counts every genome it asked, those left "
        f"unscored too), with {best}: the result so far is this exception's `result` "
        "(in a notebook's next cell, sys.last_value.result)")
