"""Evolutionary, black-box and gradient-based optimisation."""

import typing as _typing

from . import _brenvald
from ._signatures import give_signatures as _give_signatures

_give_signatures(_brenvald)
from ._brenvald import *  # noqa: E402,F401,F403
from . import gp  # noqa: F401
from . import neat  # noqa: F401
from . import problems  # noqa: F401
from .settings import *  # noqa: F401,F403
from .settings import _EXPORTED as _settings
from .handles import *  # noqa: F401,F403
from .handles import __all__ as _handles
from .runner import Population as Population, Result as Result, run as run
from .space import *  # noqa: F401,F403
from .space import __all__ as _space
from .history import History as History
from .processes import Processes as Processes, processes as processes
from ._constraints import Equality as Equality, Inequality as Inequality
from .ask_tell import AskTell as AskTell
from .inputs import das_dennis as das_dennis, indicator as indicator
from .inputs import multi_problem_names as multi_problem_names
from .inputs import optimal_front as optimal_front
from .inputs import constraints as constraints, evaluate as evaluate
from .inputs import random_real as random_real
from .threads import get_threads as get_threads, set_threads as set_threads
from . import _pickles  # noqa: E402,F401

__version__ = _brenvald.__version__
# Type checkers can't follow a list built from other lists: without an `__all__` they take
# every public name, which is the same set, and `from brenvald import *` finds them all.
if not _typing.TYPE_CHECKING:
    __all__ = (list(_brenvald.__all__) + ["Result", "Population", "gp", "neat", "problems"]
               + _settings + _handles + _space
               + ["History", "Processes", "processes", "Inequality", "Equality", "AskTell"]
               + ["get_threads", "set_threads"])
else:
    from . import plot as plot


# Hidden from type checkers, which know bv.plot from the import above: they would type
# every name the package lacks (a typo, a module's own import) as an object.
if not _typing.TYPE_CHECKING:
    def __getattr__(name: str) -> object:
        # bv.plot is imported on first use: matplotlib is an optional extra, and importing
        # brenvald alone shouldn't pull it in (without it, the import error names the extra).
        if name == "plot":
            import importlib

            return importlib.import_module(".plot", __name__)
        error = AttributeError(f"module {__name__!r} has no attribute {name!r}")
        if (note := _peer_name_note(name)) is not None:
            error.add_note(note)
        raise error

    # pymoo's and the others' module-level names, where a user reaches for them first.
    _INDICATOR = ("the indicators are one function, bv.indicator(kind, front, reference, "
                  "objectives): kind \"hypervolume\" (against np.array([point])), \"igd\", "
                  "\"gd\", \"igd_plus\" or \"spread\" (against a reference front)")
    _PEER_NAMES = {
        **dict.fromkeys(("hypervolume", "hv", "igd", "gd", "igd_plus", "igdplus", "gdplus",
                         "spread", "indicators"), _INDICATOR),
        "minimize": "a run is bv.run(genome=..., algorithm=..., fitness=..., stop=...), "
                    "scipy's and pymoo's minimize",
        "get_reference_directions": "Das-Dennis directions are bv.das_dennis(objectives, "
                                    "divisions), pymoo's get_reference_directions("
                                    "\"das-dennis\", m, n_partitions=divisions)",
        "get_problem": "the problems are classes, bv.problems.multi.Zdt1(variables=30) for "
                       "pymoo's get_problem(\"zdt1\"), given as problem=",
        # pycma's, pyswarms', DEAP's and nevergrad's entry points, lowered.
        **dict.fromkeys(("fmin2", "fmin"),
                        "pycma's fmin2(f, x0, sigma0) is bv.run(fitness=f, "
                        "genome=bv.Real(bounds=...), algorithm=bv.Cmaes(initial_mean=x0, "
                        "initial_step=sigma0 / (high - low)), stop=bv.Stop(evaluations=...)); "
                        "its restarts= and bipop=True are restarts=\"ipop\" and "
                        "restarts=\"bipop\""),
        "cmaevolutionstrategy": "pycma's CMAEvolutionStrategy(x0, sigma0) and its ask and tell "
                                "are bv.AskTell(genome=bv.Real(bounds=...), "
                                "algorithm=bv.Cmaes(initial_mean=x0, initial_step=sigma0 / "
                                "(high - low)), stop=bv.Stop(...))",
        **dict.fromkeys(("globalbestpso", "localbestpso"),
                        "pyswarms' GlobalBestPSO is bv.Pso(population_size=n_particles) and "
                        "LocalBestPSO bv.Pso(ring=max(1, k // 2)), given as algorithm= to "
                        "bv.run; pyswarms' objective, which scores the whole swarm, a row per "
                        "particle, is fitness= with batch=True"),
        **dict.fromkeys(("easimple", "eamupluslambda", "eamucommalambda"),
                        "DEAP's loops are bv.run(genome=..., algorithm=..., fitness=..., "
                        "stop=...): eaSimple's algorithm is bv.Ga(...), eaMuPlusLambda's "
                        "bv.Ga(population_size=mu, scheme=bv.MuPlusLambda(offspring=lambda_)) "
                        "(eaMuCommaLambda's bv.MuCommaLambda)"),
        **dict.fromkeys(("strategy", "eagenerateupdate"),
                        "DEAP's cma.Strategy(centroid, sigma, lambda_), run by "
                        "eaGenerateUpdate, is algorithm=bv.Cmaes(initial_mean=centroid, "
                        "initial_step=sigma / (high - low), population_size=lambda_) given to "
                        "bv.run"),
        "migring": "DEAP's migRing(populations, k, selection) every few generations is "
                   "algorithm=bv.Islands(islands=[bv.Ga(seed=s) for s in range(n)], "
                   "topology=\"ring\", migrants=k, interval=g): each island's k best go to "
                   "the next, replacing its k worst",
        "optimizers": "nevergrad's optimizers are the settings classes here, each by its own "
                      "name (bv.Cmaes, bv.De, bv.Pso, bv.Bo, ...), given as algorithm= to "
                      "bv.run",
    }

    def _peer_name_note(name: str) -> str | None:
        folded = name.lower().replace("_", "")
        if (note := _PEER_NAMES.get(name.lower(), _PEER_NAMES.get(folded))) is not None:
            return note
        # NSGA2, SMSEMOA, CMAES: the class of that name in this package's case.
        own = {n.lower().replace("_", ""): n for n in __all__ if n[:1].isupper()}
        if folded in own and own[folded] != name:
            return f"it is bv.{own[folded]} here"
        return None
