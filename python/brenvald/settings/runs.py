"""A whole run: its stop conditions, the record of a run, the checks of `run`'s own
arguments, and the base of the built-in problems."""

from __future__ import annotations

import dataclasses
import datetime
import math
from collections.abc import Mapping, Sequence
from typing import TYPE_CHECKING, Any, ClassVar, TypeGuard

import numpy as np

from .base import (Algorithm, Objective, Settings, _fields, _number, _problem, for_the_module,
                   writing_for)
from .genomes import _GENOME_CLASSES, _MIXED, Genome

if TYPE_CHECKING:
    from ..gp import Gp
    from ..space import Space


class Stop(Settings):
    """When a run stops: the first condition met ends it; at least one is needed."""

    _keys = {"time": "seconds"}
    _peer_names = {
        **dict.fromkeys(("maxiter", "n_gen", "ngen", "max_gen", "iterations",
                         "num_generations", "max_num_iteration", "max_iter", "iters"),
                        "the number of generations is generations="),
        **dict.fromkeys(("maxfev", "maxfun", "max_evals", "n_evals", "n_eval", "budget",
                         "n_trials"),
                        "the number of fitness calls is evaluations="),
        **dict.fromkeys(("seed", "random_state", "rng"),
                        "the seed is the algorithm's, as algorithm=bv.Ga(seed=1)"),
        "n_iter": "bayes_opt's n_iter counts the steps after its init_points: the number "
                  "of fitness calls, init_points + n_iter, is evaluations=",
        "max_iteration_without_improv": "generations without improvement are stagnation=",
        # A NEAT configuration's, with the run ended where the best reaches it, and gplearn's.
        **dict.fromkeys(("fitness_threshold", "stopping_criteria"),
                        "the score to reach is target= (with objectives=\"maximize\", the "
                        "run ends where the best reaches it or passes it)"),
        "stop_criteria": "PyGAD's \"reach_v\" is target= (on the score as minimised: -v "
                         "where PyGAD maximised), its \"saturate_k\" stagnation=k",
        # The result's and the history's name for it, and pycma's and optuna's.
        **dict.fromkeys(("seconds", "timeout", "max_time", "maxtime", "time_limit"),
                        "the wall-clock budget is time= (in seconds)"),
    }
    _from_one = frozenset({"evaluations", "stagnation"})
    _doc = {"generations": "Stop after this many generations.",
            "evaluations": "Stop after this many fitness evaluations (a generation under way "
                           "ends first): Bo, and De under the package's defaults (not on "
                           "Islands), never make more (their last batch or generation is cut "
                           "to what is left; a Bo resumed under a larger stop cuts at the saved "
                           "run's budget, and passes the new one by less than a batch); a method that evaluates whole generations (Ga, "
                           "Es, Cmaes, Pso, NSGA-II, ...) passes it by at most one generation "
                           "less one evaluation, its first generation spent whole; the gradient "
                           "methods by differences, which count every fitness call, by at "
                           "most one gradient's calls less one.",
            "target": "Stop when the best fitness reaches this value, the best feasible (one "
                      "objective only). The best's value is the one its evaluation "
                      "returned: with a noisy fitness, one lucky draw meets it.",
            "time": "Stop after this many seconds of wall-clock time, looked at after "
                    "each generation (a generation under way ends first); a resumed run "
                    "counts them from its own start, as its seconds do.",
            "stagnation": "Stop after this many generations without improvement (with "
                          "several objectives: without a front member that no member of "
                          "the front before equals or dominates). A front can gain such a "
                          "member every few generations for ever: alone, with several "
                          "objectives, it may never end a run, which warns of it; add "
                          "generations, evaluations or time."}
    generations: int | None = None
    """Stop after this many generations."""
    evaluations: int | None = None
    """Stop after this many fitness evaluations (a generation under way ends first): Bo, and De
    under the package's defaults (not on Islands), never make more (their last batch or
    generation is cut to what is left; a Bo resumed under a larger stop cuts at the saved run's
    budget, and passes the new one by less than a batch); a method that evaluates whole generations (Ga, Es,
    Cmaes, Pso, NSGA-II, ...) passes it by at most one generation less one evaluation, its
    first generation spent whole; the gradient methods by differences, which count every
    fitness call, by at most one gradient's calls less one."""
    target: float | None = None
    """Stop when the best fitness reaches this value, the best feasible (one objective only). The
    best's value is the one its evaluation returned: with a noisy fitness, one lucky draw
    meets it."""
    time: float | None = None
    """Stop after this many seconds of wall-clock time, looked at after each generation (a
    generation under way ends first); a resumed run counts them from its own start, as its
    seconds do."""
    stagnation: int | None = None
    """Stop after this many generations without improvement (with several objectives: without a
    front member that no member of the front before equals or dominates). A front can gain
    such a member every few generations for ever: alone, with several objectives, it may never
    end a run, which warns of it; add generations, evaluations or time."""

    _own_check = frozenset({"time"})

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        if name == "time":
            found = _problem(value, float | None)
            if found is not None and isinstance(value, datetime.timedelta):
                return found[0], f"{found[1]}: give it in seconds, as time=delta.total_seconds()"
            # The run can't wait a negative time, nor 2^64 seconds or more: said where it is
            # made, as for the other fields, rather than when the run starts.
            if found is None and value is not None and value < 0:
                return ValueError, f"must be 0 or more seconds, got {value!r}"
            if found is None and value is not None and value >= 2.0 ** 64:
                return ValueError, f"must be below 2^64 seconds, got {value!r}"
            return found
        # No run spends no evaluations: its first generation is spent whatever the stop. No
        # run stagnates in no generation either.
        if name in ("evaluations", "stagnation") and value == 0:
            return ValueError, "must be at least 1, got 0"
        return None

    def _refuse_what_is_wrong(self) -> None:
        super()._refuse_what_is_wrong()
        # A run without a condition would never end: refused where it is made.
        if all(getattr(self, f.name) is None for f in _fields(type(self))):
            raise ValueError("Stop needs a condition: give generations, evaluations, target, "
                             "time or stagnation, as in Stop(generations=100)")


# pymoo's minimize(seed=), scipy's seed= and rng=, scikit-learn's random_state=, given to
# the run where ours is the algorithm's.
_RUN_SEED_NAMES = ("seed", "rng", "random_state")
_RUN_SEED = ("the seed is the algorithm's, a whole number: algorithm=bv.Ga(seed=1) (from a "
             "NumPy generator, seed=int(rng.integers(2**63)))")


def _to_stop(field: str, what: str) -> str:
    return f"{what} is the stop's, stop=bv.Stop({field}=...)"


# The keywords of other libraries' optimising calls (scipy's minimize and
# differential_evolution, pymoo's minimize, pycma, optuna, PyGAD), and the stop's own
# fields, where a run takes them: in its settings objects.
RUN_PEERS = {
    **dict.fromkeys(_RUN_SEED_NAMES, _RUN_SEED),
    "parametrization": "nevergrad's parametrization is genome=: an array of n values is "
                       "bv.Real(bounds=[(low, high)] * n), named parameters a bv.Space({...})",
    **dict.fromkeys(("dimension", "dimensions"),
                    "the number of genes is the genome's, genome=bv.Real(bounds=[(low, high)] "
                    "* n)"),
    # (pyswarms' optimize(f, iters=...).)
    **dict.fromkeys(("generations", "maxiter", "max_iter", "n_gen", "ngen", "max_gen",
                     "iterations", "num_generations", "iters"),
                    _to_stop("generations", "the number of generations")),
    **dict.fromkeys(("evaluations", "maxfev", "maxfun", "max_evals", "n_evals", "n_eval",
                     "budget", "n_trials"),
                    _to_stop("evaluations", "the number of fitness calls")),
    **dict.fromkeys(("time", "seconds", "timeout", "max_time", "maxtime", "time_limit"),
                    _to_stop("time", "the wall-clock budget, in seconds,")),
    # (A NEAT configuration's fitness_threshold, gplearn's stopping_criteria.)
    **dict.fromkeys(("target", "ftarget", "fitness_threshold", "stopping_criteria"),
                    _to_stop("target", "the score to reach")),
    "stagnation": _to_stop("stagnation", "the generations without improvement"),
    "termination": "pymoo's termination is the stop, stop=bv.Stop(generations=...) (or "
                   "evaluations=, time=, stagnation=)",
    # pymoo's answer is None where no member is feasible, unless told this.
    "return_least_infeasible": "pymoo's return_least_infeasible=True is how every run ends "
                               "here: where no genome meets the constraints, the front (with "
                               "one objective, the best) holds those of the least violation, "
                               "with a RuntimeWarning",
    **dict.fromkeys(("tol", "ftol", "xtol", "gtol", "fatol", "xatol", "atol"),
                    "a tolerance is the method's own setting where it has one "
                    "(bv.NelderMead(tolerance=...), bv.Lbfgsb(gradient_tolerance=..., "
                    "function_tolerance=...), bv.FirstOrder(gradient_tolerance=...)); any "
                    "run ends by its stop, bv.Stop(target=..., stagnation=...)"),
    **dict.fromkeys(("popsize", "pop_size", "population_size", "sol_per_pop", "size_pop"),
                    "the population's size is the algorithm's, as "
                    "algorithm=bv.Ga(population_size=...)"),
    **dict.fromkeys(("bounds", "lb", "ub", "xl", "xu"),
                    "the bounds go with the genome, genome=bv.Real(bounds=[(low, high), "
                    "...]) (from lows and highs, list(zip(lows, highs)))"),
    "x0": "a start is the algorithm's: initial_genome= of a method that moves one point "
          "(bv.NelderMead, bv.Lbfgsb, ...), initial_mean= of bv.Cmaes, initial_genomes= of a "
          "population method",
    **dict.fromkeys(("integrality", "integer_variables"), _MIXED),
    # DEAP's creator.create("Fitness", base.Fitness, weights=(-1.0, 1.0)).
    "weights": "the senses are objectives=, one per objective: DEAP's weights=(-1.0, 1.0) "
               "is objectives=[\"minimize\", \"maximize\"], the scores returned as they are",
    "method": "the method is the algorithm's settings object, algorithm=bv.Lbfgsb(), "
              "bv.NelderMead(), bv.De(), ...",
}


# pymoo counts its first population as generation 1, where it is generation 0 here.
_PYMOO_GENERATIONS = ("bv.Stop(generations=G - 1) for pymoo's (\"n_gen\", G), whose first "
                      "population is its generation 1 (here generation 0)")


def _whole(value: Any) -> int | None:
    return int(value) if _number(value) and math.isfinite(value) \
        and float(value).is_integer() else None


def _pymoo_termination(value: Any) -> str | None:
    """How a Stop writes one of pymoo's terminations (get_termination's), told by its class
    name and attributes (pymoo is not imported here), or None."""
    module = type(value).__module__
    if module != "pymoo" and not module.startswith("pymoo."):
        return None
    kind = type(value).__name__
    generations = _whole(getattr(value, "n_max_gen", None))
    evaluations = _whole(getattr(value, "n_max_evals", None))
    seconds = getattr(value, "max_time", None)
    if kind == "MaximumGenerationTermination" and generations is not None:
        return (f"pymoo's get_termination(\"n_gen\", {generations}) is "
                f"bv.Stop(generations={max(generations - 1, 0)}): its first population is "
                "its generation 1, here generation 0")
    if kind == "MaximumFunctionCallTermination" and evaluations is not None:
        return (f"pymoo's get_termination(\"n_eval\", {evaluations}) is "
                f"bv.Stop(evaluations={evaluations})")
    if kind == "TimeBasedTermination" and _number(seconds):
        return f"pymoo's time termination of {seconds} s is bv.Stop(time={seconds})"
    return (f"a stop is a bv.Stop of its conditions, not pymoo's {kind}: "
            f"{_PYMOO_GENERATIONS}, bv.Stop(evaluations=B) for (\"n_eval\", B), "
            "bv.Stop(time=s) for a time in seconds")


class Run(Settings):
    """A whole run's settings: the genome, the algorithm, the objectives and when to
    stop. Its JSON holds the defaults that depend on the genome and objectives, and a
    bv.Space genome as the space itself (the module runs its Real genome).
    `Run.from_dict(record)` (`Run.from_json(text)`) makes one of a settings dict, whose
    defaults are then the package's rather than the module's."""

    _doc = {"genome": "Binary, Integer, Real, Permutation, AdaptiveReal, NetworkGenome, "
                      "bv.gp.Gp or bv.Space.",
            "algorithm": "The algorithm's settings (Ga, Cmaes, Nsga2, ...).",
            "objectives": "\"minimize\" or \"maximize\", or one of them per objective. "
                          "Default: \"minimize\".",
            "stop": "The stop conditions, a Stop. A run needs one: without it, run says so."}
    # Left out, the stop is written as naming no condition, which run refuses.
    _defaults = {"stop": lambda self, frame: {}}
    _record_hints = {"genome": Genome}
    _own_check = frozenset({"objectives", "stop", "algorithm"})
    _peer_names = RUN_PEERS
    _peer_values = {"stop": _pymoo_termination}
    if TYPE_CHECKING:
        # What type checkers take; the check when made is _record_hints' and _check's.
        genome: Genome | Gp | Space | Mapping[str, Any]
    else:
        genome: Any
    algorithm: Algorithm
    """The algorithm's settings (Ga, Cmaes, Nsga2, ...)."""
    objectives: Sequence[Objective] | Objective = ("minimize",)
    """"minimize" or "maximize", or one of them per objective. Default: "minimize"."""
    stop: Stop | None = None
    """The stop conditions, a Stop. A run needs one: without it, run says so."""

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        if name == "objectives":
            found = _problem(value, Sequence[Objective] | Objective)
            if found is not None and isinstance(value, (bool, np.bool_)):
                # A switch, as another library's maximize=True: a sense is named here.
                return found[0], (f"{found[1]}: a sense is named, objectives=\"maximize\" "
                                  "(a maximize=True switch) or \"minimize\", the default")
            if found is None or found[0] is not TypeError or not (
                    _number(value) or isinstance(value, (list, tuple, np.ndarray))):
                return found
            # The items shown, rather than "must be a list ..., got list"; DEAP's weights, or
            # a count of objectives, told how a sense is written.
            reason = ("must be \"minimize\" or \"maximize\", or a list of one per objective, "
                      f"got {value!r}")
            if _number(value) or any(_number(v) for v in value):
                reason += (": a sense is named, not a weight or a count (DEAP's weights=(1.0,) "
                           "is [\"maximize\"], (-1.0,) is [\"minimize\"]; two objectives "
                           "minimized are [\"minimize\", \"minimize\"])")
            return TypeError, reason
        if name == "algorithm" and (found := _problem(value, Algorithm)) is not None:
            if isinstance(value, type) and issubclass(value, Algorithm):
                return found[0], (f"must be an Algorithm, got the class {value.__name__}: "
                                  f"make one, as in bv.{value.__name__}()")
            if isinstance(value, str):
                # scipy's method= names a method; here a class of settings does.
                return found[0], (f"{found[1]} {value!r}: a method is a settings object, "
                                  "as bv.Lbfgsb() for scipy's \"L-BFGS-B\", bv.NelderMead() "
                                  "for \"Nelder-Mead\", bv.Mma() for \"SLSQP\"")
            return found
        if name == "stop" and (found := _problem(value, Stop | None)) is not None:
            if isinstance(value, (tuple, list)) and len(value) == 2 and isinstance(value[0], str):
                # pymoo's termination, a criterion's name and its bound.
                return found[0], (f"{found[1]}: a stop names its conditions, as "
                                  f"{_PYMOO_GENERATIONS} or "
                                  "bv.Stop(evaluations=B) for (\"n_eval\", B)")
            if _number(value):
                # A bare count: a stop names what it counts.
                count = int(value) if float(value).is_integer() else 100
                return found[0], (f"{found[1]} {value!r}: a stop names what it counts, as "
                                  f"bv.Stop(generations={count}) or "
                                  f"bv.Stop(evaluations={count})")
            return found
        # A stop given as a dict is refused as a Stop would be.
        if name == "stop" and isinstance(value, Mapping):
            budget = value.get("evaluations")
            if isinstance(budget, (int, np.integer)) and not isinstance(budget, bool) \
                    and budget == 0:
                return ValueError, "evaluations must be at least 1, got 0"
            return None
        if name == "genome" and _parameters(value):
            return TypeError, ("a dict of Uniform, LogUniform, IntRange or Choice is a search "
                               "space: give it as bv.Space({...}), whose genome the run searches")
        # A genome's record (a dict) is the module's to judge.
        if name != "genome" or isinstance(value, (Genome, Mapping)) or hasattr(value, "_json"):
            return None
        return TypeError, (f"a genome is {_GENOME_CLASSES}, got {type(value).__name__}"
                           f"{_listed_dimensions(value)}")

    def to_dict(self) -> dict[str, Any]:
        with writing_for(self.genome, self.objectives, self.stop):
            out = super().to_dict()
        # A resumed run's record takes what is left out from the checkpoint, which holds
        # no stop: without one it is written as naming no condition all the same.
        out.setdefault("stop", {})
        if isinstance(self.objectives, str):
            out["objectives"] = [self.objectives]
        if _space(self.genome) and not for_the_module():
            # The module runs a Space's genome; the run's own record keeps the space, which
            # from_dict makes again.
            out["genome"] = self.genome._record("Run.genome")
        return out

    @classmethod
    def from_dict(cls, record: Mapping[str, Any]) -> Run:
        genome = record.get("genome") if isinstance(record, Mapping) else None
        if not (isinstance(genome, Mapping) and genome.get("type") == "space"):
            return super().from_dict(record)
        from ..space import Space
        space = Space._of_record(genome, "Run.from_dict: genome")
        made = super().from_dict({**record, "genome": {}})
        made.genome = space
        return made


def _parameters(genome: Any) -> bool:
    """Whether a genome is a plain dict of a space's parameters, not the Space of them."""
    from ..space import Dimension, Space
    return isinstance(genome, Mapping) and not isinstance(genome, Space) and any(
        isinstance(d, Dimension) for d in genome.values())


def _listed_dimensions(genome: Any) -> str:
    """How a genome given as scikit-optimize's list of dimensions is written here, for a
    message; empty for any other value."""
    from ..space import Dimension
    if isinstance(genome, np.ndarray) and genome.ndim == 1 and genome.size:
        # scipy's x0: a start, where the genome's kind and bounds go.
        return (": an array of numbers, as scipy's x0, is a start, the algorithm's "
                "initial_genome= (initial_genomes= of a population); the genome is "
                f"bv.Real(bounds=[(low, high)] * {genome.size})")
    if not isinstance(genome, (list, tuple)) or not genome:
        return ""
    if all(isinstance(d, Dimension) for d in genome):
        return (": a list of Uniform, LogUniform, IntRange or Choice is a search space once "
                "named, bv.Space({\"x\": ..., ...}), each a gene in that order")
    if all(isinstance(d, (list, tuple)) and len(d) == 2 for d in genome):
        return (": a list of (low, high) pairs is bv.Real(bounds=[...]), or with named "
                "dimensions a bv.Space of them ((1, 10) is bv.IntRange(1, 10), (1.0, 10.0) "
                "bv.Uniform(1.0, 10.0))")
    return ""


def _space(genome: Any) -> TypeGuard[Space]:
    from ..space import Space
    return isinstance(genome, Space)


def report_every(verbose: Any) -> int:
    """The generations between progress lines that `verbose` asks for, 0 for none."""
    if isinstance(verbose, (bool, np.bool_)):
        return int(verbose)
    # 0 has always meant no lines, as False does; callers rely on it.
    if isinstance(verbose, (int, np.integer)) and verbose >= 0:
        return int(verbose)
    error = ValueError if isinstance(verbose, (int, np.integer)) else TypeError
    raise error(f"verbose is True, False or a number of generations (0 for none), got "
                f"{verbose!r}")


def whole_argument(name: str, value: Any) -> Any:
    """A count argument of `run` as given, refused when it is a bool (which Python would
    take as 0 or 1)."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} is a whole number, not {value!r}")
    return value


class Problem(Settings):
    """The base of the built-in problems of brenvald.problems: each is a settings
    object for `run(..., problem=...)`, and describes and evaluates itself through
    the module's catalogue functions."""

    # Other libraries' names of the problem's sizes are told its own.
    _count_peers: ClassVar[bool] = True

    def __post_init__(self) -> None:
        if self._type is None:
            raise TypeError("Problem is the base of the built-in problems: make one of them, "
                            "as in bv.problems.Sphere(dimensions=10) or "
                            "bv.problems.multi.Zdt1()")
        super().__post_init__()
        # The module's reader knows each problem's own rules (Powell's multiple of 4
        # genes, a DTLZ's objectives below its variables): refused when made, not when run.
        from .._brenvald import problem_info
        try:
            problem_info(self.to_json())
        except ValueError as error:
            from ..inputs import note_objective_count

            note_objective_count(error)
            raise

    def info(self) -> dict[str, Any]:
        """The problem's description: name, genome kind, bounds, objectives (their
        senses), constraints, optimum, reference (`problem_info`)."""
        from .._brenvald import problem_info
        return problem_info(self.to_json())

    def optimum(self) -> dict[str, Any] | None:
        """The known optimum: its value, its solutions (a row each) and whether it is
        proven; None when none is known (`problem_optimum` for the bit-string problems,
        the optimum of `info()` for the others)."""
        from .._brenvald import problem_info, problem_optimum
        text = self.to_json()
        info = problem_info(text)
        if info.get("genome") == "binary":
            return problem_optimum(text)
        return info.get("optimum")

    def evaluate(self, genomes: Any) -> Any:
        """The values of genomes, one per row (`evaluate`)."""
        from ..inputs import evaluate
        return evaluate(self.to_json(), genomes)

    def constraints(self, genome: Any) -> np.ndarray[tuple[Any, ...], np.dtype[np.float64]]:
        """The constraint values of one genome, feasible at 0 or below (`constraints`)."""
        from ..inputs import constraints
        return constraints(self.to_json(), genome)

    def optimal_front(self, points: int
                      ) -> np.ndarray[tuple[Any, ...], np.dtype[np.float64]] | None:
        """At least `points` points of a multi-objective problem's optimal front, a row
        each, None when none is known (`optimal_front`). A front that is the feasible
        part of a surface is searched for in lattices of at most 8192 points per point
        asked and 2^26 in all; it may hold fewer points than asked."""
        from ..inputs import optimal_front
        return optimal_front(self.to_json(), points)

    def design(self, genome: Any) -> np.ndarray[tuple[Any, ...], np.dtype[np.float64]]:
        """An engineering problem's design variables for a genome (`design`)."""
        from .._brenvald import design
        return design(self.to_json(), genome)

    def nk_tables(self) -> tuple[np.ndarray[tuple[Any, ...], np.dtype[np.int64]],
                                 np.ndarray[tuple[Any, ...], np.dtype[np.float64]]]:
        """An NK landscape's neighbourhoods and contribution tables (`nk_tables`)."""
        from .._brenvald import nk_tables
        return nk_tables(self.to_json())
