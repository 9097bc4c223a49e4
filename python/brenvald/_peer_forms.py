"""Other libraries' forms of a fitness, its answer and a callback, which read here as
something else or fail deep inside a run: refused, or noted, saying how ours differs."""

from __future__ import annotations

import difflib
import functools
import inspect
import re
from collections.abc import Callable, Mapping
from typing import Any, TypedDict, TypeVar

import numpy as np

from .inputs import shown
from .settings.base import seed_on
from .settings.runs import RUN_PEERS


def _signature(f: Any) -> inspect.Signature | None:
    try:
        return inspect.signature(f)
    except (TypeError, ValueError):
        return None  # a builtin or a native object: its call says what it takes


def _takes(signature: inspect.Signature, count: int) -> bool:
    try:
        signature.bind(*([None] * count))
    except TypeError:
        return False
    return True


def _name(f: Any) -> str:
    return getattr(f, "__name__", None) or type(f).__name__


def refuse_peer_problem(name: str, value: Any) -> None:
    """Refuses a problem object of pygmo's kind (fitness(x) and get_bounds()) or of
    Platypus's, jMetalPy's or pymoo's (evaluate), given as fitness= or problem=, before
    the run reads it as a setting or calls it."""
    kind = type(value) if not isinstance(value, type) else value
    if callable(value) and not isinstance(value, type) or kind.__module__ == "brenvald" \
            or kind.__module__.startswith(("brenvald.", "builtins")):
        return
    if callable(getattr(kind, "fitness", None)) and callable(getattr(kind, "get_bounds", None)):
        raise TypeError(
            f"{name}= got a problem object of pygmo's form, {kind.__name__} (fitness(x) giving "
            "[f, equalities..., inequalities...], get_bounds() the lows and the highs): here "
            f"the fitness is a function returning the score alone and the bounds go with the "
            "genome. With p the problem, write genome=bv.Real(bounds=list(zip(*p.get_bounds()"
            "))) and fitness=lambda x: p.fitness(x)[0], and its constraints as functions, "
            "constraints=[lambda x: p.fitness(x)[1], ...] for an inequality (met at <= 0, as "
            "pygmo's), bv.Equality(lambda x: p.fitness(x)[1]) for an equality")
    if callable(getattr(kind, "evaluate", None)):
        raise TypeError(
            f"{name}= got a problem object, {kind.__name__}, whose evaluate(solution) sets the "
            "solution's objectives and constraints, as Platypus's, jMetalPy's and pymoo's "
            "problems do: here the fitness is a function of the genome (a NumPy array) that "
            "returns its score, for several objectives a list of scores (objectives= one "
            "sense each, \"minimize\" or \"maximize\"), and constraints go as constraints= "
            "functions g meaning g(x) <= 0; the bounds go with the genome, "
            "genome=bv.Real(bounds=[(low, high), ...])")


def refuse_peer_fitness(fitness: Any, named: bool, batch: bool = False,
                        kind: str | None = None) -> None:
    """Refuses a fitness that can't take the one argument the run gives it (the genome,
    or a Space's dict of values), as PyGAD's fitness_func(ga_instance, solution,
    solution_idx) and bayes_opt's f(**params), before its first call. `kind` is the
    genome's type, whose networks and trees are no arrays."""
    if fitness is None or isinstance(fitness, type) or not callable(fitness) \
            or type(fitness).__module__.startswith("brenvald"):
        return  # the package's own fitness objects take what the run gives them
    signature = _signature(fitness)
    if signature is None or _takes(signature, 1):
        return
    parameters = list(signature.parameters)
    written = f"{_name(fitness)}{signature}"
    # A lambda's name is no name to call it by in the code shown.
    called = "f" if _name(fitness) == "<lambda>" else _name(fitness)
    keyed = [p for p in signature.parameters.values()
             if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)]
    if kind in _NO_ARRAY:
        name, cls = _NO_ARRAY[kind]
        given = (f"the generation's {name}s, a tuple of {cls}, fitness({name}s)" if batch
                 else f"the {name}, a {cls}, fitness({name})")
        rest = "points" if kind == "gp" else "..."
        bound = (f"lambda {name}s: [{called}({name[0]}, {rest}) for {name[0]} in {name}s]"
                 if batch else f"lambda {name}: {called}({name}, {rest})")
        how = _NO_ARRAY_HOW[kind].format(bound=bound)
        raise TypeError(f"fitness= is called with one argument, {given}, which {written} "
                        f"can't take: {how}")
    given = ("the generation's genomes, a row each" + (" (a dict each, of the Space's named "
             "values)" if named else " of a matrix") + ", fitness(genomes)" if batch
             else "a dict of the Space's named values, fitness(params)" if named
             else "the genome, a NumPy array, fitness(x)")
    if "solution" in parameters:
        call = (f"lambda genomes: [{called}(None, x, i) for i, x in "
                "enumerate(genomes)]" if batch else f"lambda x: {called}(None, x, 0)")
        how = (f"PyGAD's fitness_func(ga_instance, solution, solution_idx) is written "
               f"fitness={call}, and since PyGAD maximises it, with "
               "objectives=\"maximize\" (a run here minimises unless told)")
    elif keyed and len(keyed) == len(signature.parameters):
        how = (f"bayes_opt's f(**params) takes a bv.Space of its pbounds as the genome and "
               f"fitness=lambda p: {called}(**p), and since bayes_opt maximises f, "
               "objectives=\"maximize\" (a run here minimises unless told)")
        if not named and not batch and len(keyed) > 1:
            # scipy's fun(x, *args): the genome first, the other arguments bound.
            how += (f"; scipy's fun(x, *args), given args=, is fitness=lambda x: {called}(x, "
                    "*args)")
    else:
        how = "wrap it in a function of that one argument"
    raise TypeError(f"fitness= is called with one argument, {given}, which {written} can't "
                    f"take: {how}")


# The genomes that reach a fitness as objects of their own, not as arrays.
_NO_ARRAY = {"network": ("network", "bv.neat.Network"), "gp": ("tree", "gp.Tree")}
_NO_ARRAY_HOW = {
    "network": "a NEAT script's eval_genomes(genomes, config), which sets each genome's "
               "fitness, is here a fitness returning one network's score, or with "
               "batch=True the scores of the generation's networks in order; bind other "
               "arguments, fitness={bound}",
    "gp": "DEAP's evaluate(individual, points), given its other arguments by "
          "toolbox.register, is fitness={bound}, a tree computed by tree.evaluate(X)",
}


def note_callback_arguments(error: TypeError, f: Any, count: int) -> None:
    """Notes an on_generation that can't take the arguments it was called with, as PyGAD's
    on_generation(ga_instance) can't."""
    signature = _signature(f)
    if signature is None or _takes(signature, count):
        return
    error.add_note(f"on_generation is called with {count} arguments (generation, evaluations, "
                   "seconds, then the best or the front), not with the optimiser as PyGAD's "
                   "on_generation(ga_instance) is: write def on_generation(generation, *rest)")
    if callable(getattr(f, "notify", None)):
        error.add_note(PYMOO_CALLBACK_NOTE)
    elif _takes(signature, 1):
        error.add_note(SCIPY_CALLBACK_NOTE)


# What a peer's habit does with its genome, which a network or a tree here refuses in
# Python's words alone: (kind, what was done) to what it is here.
_GENOME_HABITS = {
    ("network", "fitness"): "a network holds no fitness: the fitness returns its score, "
                            "fitness=lambda network: score, or with batch=True the scores of "
                            "the generation's networks in order, where a NEAT script's "
                            "eval_genomes sets genome.fitness; a run's best score is "
                            "result.best_fitness",
    ("tree", "fitness"): "a tree holds no fitness: the fitness returns its score alone, "
                         "fitness=lambda tree: score, or with batch=True the scores of the "
                         "generation's trees in order, where DEAP's sets "
                         "individual.fitness.values; a run's best score is result.best_fitness",
    ("network", "activate"): "a network's outputs are its evaluator's, made inside the "
                             "fitness: network.feed_forward().activate(inputs), where a NEAT "
                             "script makes FeedForwardNetwork.create(genome, config); "
                             "network.recurrent() for networks with cycles",
    ("network", "call"): "a network's outputs are its evaluator's, made inside the fitness: "
                         "network.feed_forward().activate(inputs)",
    ("tree", "call"): "a tree is no function: tree.evaluate(X) computes it at all the points "
                      "at once, a row per point and a column per variable, where DEAP's "
                      "toolbox.compile(expr=tree) gives a function called per point",
}
_habits: dict[tuple[str, str], tuple[str, str]] = {}  # (error type, Python's words): habit


def _habit_of(error: Exception) -> tuple[str, str] | None:
    """The habit whose refusal `error` is: Python's own words for it are made once, on
    a network and a tree, so that no wording of Python's is written here (and the words
    alone tell it, as an error that crossed from a worker process keeps no more)."""
    if not _habits:
        from . import _brenvald
        probes: dict[str, Any] = {
            "network": _brenvald.NeatNetwork.fully_connected(1, 1, [0.0, 0.0]),
            "tree": _brenvald.regression_primitives(["add"], ["x"]).parse("x")}
        for kind, probe in probes.items():
            # (Setting an attribute and reading it are refused in other words on some
            # Pythons.)
            tries: list[tuple[str, Callable[[], Any]]] = [
                ("fitness", lambda: setattr(probe, "fitness", 0.0)),
                ("fitness", lambda: getattr(probe, "fitness")), ("call", probe),
                ("activate", lambda: getattr(probe, "activate"))]
            for done, attempt in tries:
                try:
                    attempt()
                except (AttributeError, TypeError) as refused:
                    _habits[(type(refused).__name__, str(refused))] = (kind, done)
    return _habits.get((type(error).__name__, str(error)))


def note_genome_habit(error: AttributeError | TypeError) -> None:
    """Notes, where a fitness did with a network or a tree what a peer does with its
    genome (a NEAT script's genome.fitness = score and net.activate(inputs), DEAP's
    individual.fitness.values and compiled tree), what it is here."""
    habit = _habit_of(error)
    if habit is None or habit not in _GENOME_HABITS:
        return
    note = _GENOME_HABITS[habit]
    if note not in getattr(error, "__notes__", ()):
        error.add_note(note)


_ONE_GENOME_NOTE = ("fitness= scores one genome, a 1-D array of its genes, and is called once "
                    "per genome: a function of the whole swarm or population at once, a row "
                    "per genome (pyswarms' objective of an (n_particles, dimensions) array, "
                    "x[:, 0], axis=1), is fitness= with batch=True, returning a score per row")
_rows_words: list[str] = []


def note_rows_fitness(error: IndexError, spread: bool = False) -> None:
    """Notes, where a fitness of one genome failed as one of rows fails on a 1-D array
    (NumPy's axis 1 of it, or two indices into it), that it gets one genome: pyswarms'
    objective takes the whole swarm. `spread`: the fitness ran on bv.processes' workers."""
    if not _rows_words:
        try:
            np.zeros(2)[:, 0]
        except IndexError as refused:
            _rows_words.append(str(refused))
    # (NumPy 1.24 keeps AxisError at its top.)
    axis_error = getattr(np, "exceptions", np).AxisError
    axis = isinstance(error, axis_error) and getattr(error, "ndim", None) == 1
    note = _ONE_GENOME_NOTE + (", in this process (on the workers of bv.processes a "
                               "function scores one genome, batch=True or not)"
                               if spread else "")
    if (axis or str(error) in _rows_words) and note not in getattr(error, "__notes__", ()):
        error.add_note(note)


# scipy's callback stops the run on True (or StopIteration), where on_generation goes on.
SCIPY_CALLBACK_NOTE = ("scipy's callback(xk) or callback(intermediate_result), which returns "
                       "True or raises StopIteration to stop, is on_generation(generation, "
                       "evaluations, seconds, best_fitness, best_genome, snapshot) here, which "
                       "returns False to stop and None or True to go on")
PYMOO_CALLBACK_NOTE = ("pymoo's Callback, whose notify(algorithm) is called each generation, "
                       "is a function here: on_generation=lambda generation, *rest: ..., with "
                       "(generation, evaluations, seconds, then the best or the front)")


def refuse_text_answer(answer: Any) -> None:
    """Refuses a text from on_generation, which reads as true (go on): PyGAD's "stop". An
    empty one reads as false, but a text is no answer either way."""
    if isinstance(answer, (str, bytes, np.str_, np.bytes_)):
        reads = "as true, go on" if len(answer) else "as false, stop"
        raise TypeError(f"on_generation returned the text {shown(answer)}, which would read "
                        f"{reads}: it returns None or True to go on and False to stop "
                        "the run (PyGAD's \"stop\" is False here)")


# The module's words for an answer of one objective that is no number.
NOT_A_NUMBER = ("a fitness function returns a number, None (an invalid solution) or a tuple "
                "(score, constraint violation), not {}")


def refuse_unscored(score: Any) -> None:
    """Refuses the score of one objective where a wrapper (constraint functions) puts it in
    a tuple of its own, as the module refuses it alone, rather than as the tuple."""
    if isinstance(score, (list, Mapping)) or isinstance(score, np.ndarray) and score.ndim > 0:
        raise TypeError(NOT_A_NUMBER.format(type(score).__name__))
    ndim = getattr(score, "ndim", 0)
    if not isinstance(score, (np.ndarray, np.generic)) and isinstance(ndim, int) and ndim > 0 \
            and any(hasattr(type(score), n) for n in _ARRAY_PROTOCOLS):
        # Another library's array of scores (JAX's): its 0-d one is a number.
        error = TypeError(NOT_A_NUMBER.format(type(score).__name__))
        setattr(error, "_array_answer", True)
        raise error


_ARRAY_PROTOCOLS = ("__array__", "__dlpack__", "__array_namespace__")

_NOT_A_NUMBER = re.compile(r"^(?:tell: .*?: )?a fitness function returns a number, .*, not "
                           r"(\w+)$", re.DOTALL)
_NOT_TWO_NUMBERS = re.compile(r"^(?:tell: .*?: )?a fitness function's tuple is \(score, "
                              r"constraint violation\)"
                              r", two numbers, not \(\w+, (ndarray|list|tuple)\)$", re.DOTALL)
_ONE_TUPLE = re.compile(r"^(?:tell: .*?: )?a fitness function's tuple is \(score, "
                        r"constraint violation\), two numbers, not a tuple of length 1$")
_NOT_VALUES = re.compile(r"^with constraints, the fitness function returns a tuple \(value, "
                         r"constraint values\), not (list|ndarray)$")
ONE_TUPLE_NOTE = ("DEAP's fitness of one objective, (score,), is the score alone here: return "
                  "score, not (score,); several objectives return their scores (objectives=, "
                  "one sense each)")
GRADIENT_NOTE = ("a (value, gradient) pair, as scipy's jac=True reads it, is one with "
                 "combined_gradient=True, for the methods that read a gradient (FirstOrder, "
                 "Lbfgsb, Mma); another method takes the value alone")


# The refusals of one genome's answer (a batch's says what its numbers hold itself).
_ONE_ANSWER = re.compile(r"^(?:tell: .*?: )?a (?:multi-objective )?fitness function(?:'s)? ",
                         re.DOTALL)
# A complex number among the answer's, by its type's name in the refusal or its cause.
_COMPLEX = re.compile(r"(?<![\w.])(?:complex(?:64|128|256)?|clongdouble)(?!\w)")
COMPLEX_NOTE = ("a complex number is no score: Python's x ** 0.5 "
                "(or ** any fraction) of a negative float gives one, where math.sqrt(x) "
                "raises and NumPy's float64 gives NaN; return z.real if that is the value, "
                "or None where the genome has none")


def note_answer(error: TypeError) -> None:
    """Notes what another library's answer of one fitness call is written as here."""
    text = str(error)
    cause = error.__cause__
    if _ONE_ANSWER.match(text) is not None and (
            _COMPLEX.search(text) or cause is not None and _COMPLEX.search(str(cause))):
        error.add_note(COMPLEX_NOTE)
    if (found := _NOT_A_NUMBER.match(text)) is not None:
        kind = found[1]
        # (_array_answer: the module found another library's array, JAX's for one.)
        if kind in ("list", "ndarray", "tuple") or getattr(error, "_array_answer", False):
            error.add_note(
                "one objective's score is a number: a list or array of scores answers for "
                "several objectives (objectives=, one sense each). Return float(f[0]) for an "
                "answer of one value (pygmo's [f], a 1-element array); pygmo's constraint "
                "values after f go as constraints= functions or as (score, violation). "
                "scikit-learn's cross_val_score gives a score per fold: return "
                "float(scores.mean()), with objectives=\"maximize\" for its scores, higher "
                "the better (neg_mean_squared_error's too)")
        elif kind == "NAType":
            # pandas' missing value, which float() refuses.
            error.add_note("pandas' NA, a value missing, is None here (an invalid solution) "
                           "or NaN (a score unknown)")
        elif kind == "dict":
            error.add_note(
                "hyperopt's {'loss': ..., 'status': STATUS_OK} is written here as the loss "
                "alone, a number (minimised), and a failed trial (STATUS_FAIL) as None")
    elif _NOT_TWO_NUMBERS.match(text) is not None:
        error.add_note(GRADIENT_NOTE)
    elif _ONE_TUPLE.match(text) is not None:
        error.add_note(ONE_TUPLE_NOTE)
    elif _NOT_VALUES.match(text) is not None:
        error.add_note("pygmo's [f, c...] is written (f, [c...]) here, each c met at c <= 0 "
                       "as pygmo's inequalities")


_MORE_SCORES = re.compile(r"^the fitness function returned (\d+) scores, for (\d+) objectives$")


def note_scores(error: ValueError) -> None:
    """Notes pygmo's answer of several objectives, the constraint values after the scores."""
    found = _MORE_SCORES.match(str(error))
    if found is not None and int(found[1]) > int(found[2]):
        error.add_note("pygmo's fitness gives the objectives and then the constraint values: "
                       "here it returns the scores alone, and the constraints go as "
                       "constraints= functions (g met at g(x) <= 0, as pygmo's inequalities; "
                       "bv.Equality(h) for an equality)")


def gradient_like(value: Any) -> bool:
    """Whether the second of a fitness's pair is a row of numbers rather than a violation."""
    return isinstance(value, (list, tuple)) or isinstance(value, np.ndarray) and value.ndim > 0


# ---- other libraries' search spaces, given to bv.Space ------------------------------------

# scipy.stats' frozen laws that a Space's parameter draws alike, by their arguments in order,
# with scipy's defaults.
_LAW_ARGUMENTS = {"uniform": ("loc", "scale"), "loguniform": ("a", "b", "loc", "scale"),
                  "reciprocal": ("a", "b", "loc", "scale"), "randint": ("low", "high", "loc")}
_LAW_DEFAULTS = {"loc": 0, "scale": 1}


def _frozen_law(given: Any) -> tuple[str, tuple[Any, ...], dict[str, Any]] | None:
    """A scipy.stats frozen distribution's name, arguments and keywords, told by its form
    (scipy is not imported here), or None."""
    name = getattr(getattr(given, "dist", None), "name", None)
    args, kwds = getattr(given, "args", None), getattr(given, "kwds", None)
    if isinstance(name, str) and isinstance(args, tuple) and isinstance(kwds, dict) \
            and callable(getattr(given, "ppf", None)):
        return name, args, kwds
    return None


def _number(value: Any) -> str:
    """A bound as it reads in code: a NumPy number as Python's."""
    return repr(value.item() if isinstance(value, np.generic) else value)


def _law_form(name: str, args: tuple[Any, ...], kwds: dict[str, Any]) -> str:
    written = f"scipy.stats' {name}(" + ", ".join(
        [_number(a) for a in args] + [f"{k}={_number(v)}" for k, v in kwds.items()]) + ")"
    names = _LAW_ARGUMENTS.get(name)
    bound = None if names is None or len(args) > len(names) else {
        **{k: v for k, v in _LAW_DEFAULTS.items() if k in names}, **dict(zip(names, args)),
        **kwds}
    if bound is None or set(bound) - set(names or ()) or any(
            isinstance(v, bool) or not isinstance(v, (int, float, np.integer, np.floating))
            for v in bound.values()):
        return (f"{written}: a Space draws each parameter alike on a linear scale "
                "(bv.Uniform, bv.IntRange), a log scale (bv.LogUniform) or among options "
                f"(bv.Choice); {name} has no counterpart: give its range, bv.Uniform(low, high)")
    if name == "uniform":
        low, width = bound["loc"], bound["scale"]
        return (f"{written} is bv.Uniform({_number(low)}, {_number(low + width)}): its second "
                "argument is the width (scale), not the upper bound")
    if name == "randint":
        low, high, shift = bound["low"], bound["high"], bound["loc"]
        return (f"{written} is bv.IntRange({_number(low + shift)}, {_number(high - 1 + shift)})"
                ": its high is left out, an IntRange's is included")
    if bound["loc"] != 0:
        return (f"{written}: a log scale shifted by loc= has no counterpart; bv.LogUniform(low, "
                "high) draws each decade from low to high alike")
    scale = bound["scale"]
    low, high = (bound["a"], bound["b"]) if scale == 1 else (
        bound["a"] * scale, bound["b"] * scale)
    return f"{written} is bv.LogUniform({_number(low)}, {_number(high)})"


def _optuna_form(given: Any) -> str | None:
    """How a Space writes one of optuna's distributions, told by its class name and its
    attributes (optuna is not imported here), or None."""
    kind = type(given).__name__
    if kind == "CategoricalDistribution" and isinstance(getattr(given, "choices", None), tuple):
        return f"optuna's CategoricalDistribution is bv.Choice({list(given.choices)!r})"
    low, high = getattr(given, "low", None), getattr(given, "high", None)
    log, step = getattr(given, "log", None), getattr(given, "step", None)
    if kind not in ("FloatDistribution", "IntDistribution") or not isinstance(log, bool) \
            or isinstance(low, bool) or not isinstance(low, (int, float)) \
            or isinstance(high, bool) or not isinstance(high, (int, float)):
        return None
    written = f"optuna's {kind}({low!r}, {high!r}" + (", log=True" if log else "") + (
        f", step={step!r}" if step not in (None, 1) else "") + ")"
    if kind == "FloatDistribution":
        if step is not None:
            return (f"{written}: a parameter here has no step, bv.IntRange(0, round((high - "
                    "low) / step)) of the step count gives low + k * step in the fitness")
        return f"{written} is bv.{'LogUniform' if log else 'Uniform'}({low!r}, {high!r})"
    if step not in (None, 1) and isinstance(step, int):
        return f"{written} is bv.Choice(list(range({low!r}, {high!r} + 1, {step!r})))"
    if log:
        return _log_integers(written, repr(low), repr(high))
    return f"{written} is bv.IntRange({low!r}, {high!r})"


def _log_integers(written: str, low: str, high: str) -> str:
    """What a peer's whole numbers on a log scale are here, which has none."""
    return (f"{written}: an IntRange draws each whole number alike; a log scale is a "
            f"bv.LogUniform({low}, {high}) rounded in the fitness, or a bv.Choice of the "
            "numbers")


def _pymoo_form(given: Any) -> str | None:
    """How a Space writes one of pymoo's mixed variables (Integer, Real, Choice, Binary),
    told by its class name and its attributes (pymoo is not imported here), or None."""
    kind = type(given).__name__
    if not type(given).__module__.startswith("pymoo"):
        return None
    if kind == "Binary":
        return "pymoo's Binary() is bv.Choice([False, True])"
    if kind == "Choice" and isinstance(options := getattr(given, "options", None),
                                       (list, tuple, np.ndarray)):
        shown_options = np.asarray(options).tolist() if isinstance(options, np.ndarray) \
            else list(options)
        return f"pymoo's Choice(options=...) is bv.Choice({shown_options!r})"
    bounds = getattr(given, "bounds", None)
    if kind not in ("Integer", "Real") or not isinstance(bounds, (tuple, list, np.ndarray)) \
            or len(bounds) != 2 or not _all_numbers(bounds):
        return None
    low, high = (_number(v) for v in bounds)
    if kind == "Integer":
        return (f"pymoo's Integer(bounds=({low}, {high})) is bv.IntRange({low}, {high}), "
                "both ends included")
    return f"pymoo's Real(bounds=({low}, {high})) is bv.Uniform({low}, {high})"


def _from(given: Any, *packages: str) -> bool:
    module = type(given).__module__
    return any(module == p or module.startswith(p + ".") for p in packages)


def _skopt_form(given: Any) -> str | None:
    """How a Space writes one of scikit-optimize's dimensions (Real, Integer, Categorical),
    told by its class name and its attributes (scikit-optimize is not imported here), or
    None."""
    kind = type(given).__name__
    if not _from(given, "skopt"):
        return None
    if kind == "Categorical" and isinstance(options := getattr(given, "categories", None),
                                            (tuple, list)):
        weights = getattr(given, "prior", None)
        weighed = ("; its prior= weights have no counterpart: a Choice draws each option "
                   "alike") if weights is not None else ""
        return f"scikit-optimize's Categorical is bv.Choice({list(options)!r}){weighed}"
    low, high, prior = (getattr(given, a, None) for a in ("low", "high", "prior"))
    if kind not in ("Real", "Integer") or not _all_numbers((low, high)) \
            or prior not in ("uniform", "log-uniform"):
        return None
    low, high = _number(low), _number(high)
    log = prior == "log-uniform"
    written = f"scikit-optimize's {kind}({low}, {high}" + (
        ", prior=\"log-uniform\"" if log else "") + ")"
    if kind == "Real":
        # Each decade is as likely as the next in every base: base= changes nothing here.
        return f"{written} is bv.{'LogUniform' if log else 'Uniform'}({low}, {high})"
    if log:
        return _log_integers(written, str(low), str(high))
    return f"{written} is bv.IntRange({low}, {high}), both ends included"


def _nevergrad_form(given: Any) -> str | None:
    """How a Space writes one of nevergrad's parameters (Scalar, Log, Array, Choice,
    TransitionChoice), told by its class name and its attributes (nevergrad is not imported
    here), or None."""
    kind = type(given).__name__
    if not _from(given, "nevergrad"):
        return None
    if kind in ("Choice", "TransitionChoice"):
        options = getattr(getattr(given, "choices", None), "value", None)
        if not isinstance(options, (tuple, list)):
            return None
        shape = np.shape(getattr(getattr(given, "indices", None), "value", ()))
        if len(shape) == 1 and shape[0] > 1:
            return (f"nevergrad's {kind} with repetitions={shape[0]} is {shape[0]} "
                    f"bv.Choice({list(options)!r}), each of its own name")
        return f"nevergrad's {kind} is bv.Choice({list(options)!r})"
    bounds = getattr(given, "bounds", None)
    if kind not in ("Scalar", "Log", "Array") or not isinstance(bounds, tuple) \
            or len(bounds) != 2:
        return None
    if kind == "Array" and np.size(getattr(given, "value", 0)) != 1:
        return ("nevergrad's Array of several values is a parameter each here, by name "
                "(bv.Uniform(low, high)), or a bv.Real genome of them")
    if any(b is None or np.size(b) != 1 for b in bounds) \
            or not _all_numbers([np.asarray(b).ravel()[0] for b in bounds]):
        return (f"nevergrad's {kind} without both lower= and upper=: a parameter here "
                "has a range, bv.Uniform(low, high) or bv.LogUniform(low, high)")
    # A Log keeps its bounds as powers, a hair off the numbers given.
    low, high = (float(f"{np.asarray(b).ravel()[0].item():.12g}") for b in bounds)
    whole = getattr(given, "integer", False) is True
    name = "Log" if kind == "Log" else "Scalar"
    written = f"nevergrad's {name}(lower={low!r}, upper={high!r})" + (
        ".set_integer_casting()" if whole else "")
    if kind == "Log":
        if whole:
            return (f"{written}: an IntRange draws each whole number alike; a log scale is "
                    f"a bv.LogUniform({low!r}, {high!r}) rounded in the fitness")
        return f"{written} is bv.LogUniform({low!r}, {high!r})"
    if whole:
        # nevergrad rounds the value: the whole numbers from low's to high's.
        return (f"{written} is bv.IntRange({round(low)}, {round(high)}), both ends "
                "included")
    return f"{written} is bv.Uniform({low!r}, {high!r})"


# hyperopt's laws by the name of their node, and what a Space makes of their arguments.
_HYPEROPT_LAWS = ("uniform", "loguniform", "quniform", "qloguniform", "randint")


def _literal(node: Any) -> Any:
    """A hyperopt literal's value, or the node itself where it is none."""
    return getattr(node, "obj", node) if type(node).__name__ == "Literal" else node


def _hyperopt_form(given: Any) -> str | None:
    """How a Space writes one of hyperopt's hp.* expressions, told by the names of its
    nodes (hyperopt is not imported here), or None."""
    if not _from(given, "hyperopt") or type(given).__name__ != "Apply":
        return None
    outer: list[Any] = []
    node = given
    while getattr(node, "name", None) != "hyperopt_param":
        args = getattr(node, "pos_args", None)
        if not isinstance(args, (list, tuple)) or not args or len(outer) > 8:
            return None
        outer.append(node)
        node = args[0]
    args = getattr(node, "pos_args", None)
    if not isinstance(args, (list, tuple)) or len(args) != 2:
        return None
    label, law = _literal(args[0]), args[1]
    name = getattr(law, "name", None)
    values = [_literal(a) for a in getattr(law, "pos_args", ())]
    values += [_literal(a) for _, a in getattr(law, "named_args", ())]
    if outer and getattr(outer[0], "name", None) == "switch":
        options = [_literal(a) for a in outer[0].pos_args[1:]]
        if any(type(o).__module__.startswith("hyperopt") for o in options):
            return (f"hyperopt's choice({label!r}, [...]) of spaces is a bv.Choice whose "
                    "options carry their own parameters, bv.Choice({\"rbf\": {\"gamma\": "
                    "bv.LogUniform(1e-4, 1.0)}, \"linear\": {}})")
        if name == "categorical":
            return (f"hyperopt's pchoice({label!r}, ...) weighs its options, which a Choice "
                    f"draws alike: bv.Choice({options!r})")
        return f"hyperopt's choice({label!r}, ...) is bv.Choice({options!r})"
    if name not in _HYPEROPT_LAWS or not _all_numbers(values):
        return (f"hyperopt's {name}({label!r}, ...): a Space draws each parameter alike on a "
                "linear scale (bv.Uniform, bv.IntRange), a log scale (bv.LogUniform) or "
                "among options (bv.Choice), and has no counterpart of it: give its range, "
                "bv.Uniform(low, high)")
    shown = [_number(v) for v in values]
    written = f"hyperopt's {name}({label!r}, {', '.join(shown)})"
    if name == "randint":
        low, high = (0, values[0]) if len(values) == 1 else values[:2]
        return (f"{written} is bv.IntRange({_number(low)}, {_number(high - 1)}): its high "
                "is left out, an IntRange's is included")
    if name == "uniform" and len(values) == 2:
        return f"{written} is bv.Uniform({shown[0]}, {shown[1]})"
    if name == "loguniform" and len(values) == 2:
        return (f"{written}, whose bounds are natural logs, is bv.LogUniform("
                f"math.exp({shown[0]}), math.exp({shown[1]}))")
    if len(values) != 3:
        return None
    whole = any(getattr(o, "name", None) == "int" for o in outer) and values[2] == 1
    if name == "quniform" and whole:
        return f"hyperopt's uniformint({label!r}, {shown[0]}, {shown[1]}) is " \
               f"bv.IntRange({shown[0]}, {shown[1]}), both ends included"
    ranged = (f"bv.Uniform({shown[0]}, {shown[1]})" if name == "quniform" else
              f"bv.LogUniform(math.exp({shown[0]}), math.exp({shown[1]}))")
    return (f"{written}: a parameter here has no step, {ranged} rounded in the fitness to "
            f"round(x / {shown[2]}) * {shown[2]}")


def _genome_form(given: Any) -> str | None:
    """How a Space writes a parameter given as one of the package's genomes, whose genes
    are the whole run's."""
    kind = type(given).__name__
    if not type(given).__module__.startswith("brenvald") \
            or kind not in ("Integer", "Real", "Binary"):
        return None
    if kind == "Binary":
        return "a parameter of two values is bv.Choice([False, True])"
    pairs = getattr(given, "bounds", None)
    one = "bv.IntRange(low, high)" if kind == "Integer" else "bv.Uniform(low, high)"
    try:
        (low, high), = pairs  # type: ignore[misc]
        one = (f"bv.IntRange({int(low)}, {int(high)})" if kind == "Integer"
               else f"bv.Uniform({float(low)!r}, {float(high)!r})")
    except (TypeError, ValueError):
        pass
    return (f"a bv.{kind} genome is the whole run's genes; a Space's parameter of it is "
            f"{one}, a name for each gene")


def _all_numbers(values: Any) -> bool:
    return all(isinstance(v, (int, float, np.integer, np.floating))
               and not isinstance(v, (bool, np.bool_)) for v in values)


def peer_dimension(given: Any) -> str:
    """How a Space writes another library's form of one parameter, for a message that
    refuses it: a text to follow "got <type>" (in parentheses), or empty."""
    if isinstance(given, tuple) and len(given) in (2, 3):
        low, high = given[:2]
        if all(isinstance(v, int) and not isinstance(v, bool) for v in (low, high)):
            # bayes_opt's pbounds write the same pair for a real range.
            real = (f"; bayes_opt's pbounds {given!r} is bv.Uniform({low!r}, {high!r})"
                    if len(given) == 2 else "")
            return (f" (scikit-optimize's {given!r} is bv.IntRange({low!r}, {high!r})"
                    f"{real})")
        if all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in (low, high)):
            log = len(given) == 3 and given[2] == "log-uniform"
            return (f" (scikit-optimize's {given!r} is bv.{'LogUniform' if log else 'Uniform'}"
                    f"({low!r}, {high!r}))")
    if isinstance(given, list):
        if len(given) == 2 and _all_numbers(given):
            # scikit-learn draws from the two values; scikit-optimize reads them as a range.
            whole = all(isinstance(v, (int, np.integer)) for v in given)
            low, high = (_number(v) for v in given)
            return (f" (scikit-learn's list of values to draw from is bv.Choice({given!r}); "
                    f"scikit-optimize reads a list of two numbers as a range, "
                    f"bv.{'IntRange' if whole else 'Uniform'}({low}, {high}))")
        return (" (a list of options, as scikit-learn's searches and scikit-optimize take "
                "it, is bv.Choice([...]))")
    if isinstance(given, range):
        ends = f"; bv.IntRange({given.start}, {given.stop - 1}), its end included" \
            if given.step == 1 and len(given) else ""
        return f" (scikit-learn's {given!r} of values to draw from is bv.Choice({given!r}){ends})"
    if isinstance(given, np.ndarray):
        return (" (an array of options, as scikit-learn's searches take np.logspace(...), is "
                "bv.Choice(a.tolist()), whose options are Python's numbers)")
    if (law := _frozen_law(given)) is not None:
        return f" ({_law_form(*law)})"
    if (optuna := _optuna_form(given)) is not None:
        return f" ({optuna})"
    if (found := _pymoo_form(given) or _skopt_form(given) or _nevergrad_form(given)
            or _hyperopt_form(given) or _genome_form(given)) is not None:
        return f" ({found})"
    return ""


_GRIDS = ("scikit-learn's list of grids, each a dict of lists, is one space whose Choice "
          "carries each grid's own parameters: [{\"kernel\": [\"rbf\"], \"gamma\": [0.1, 1]}, "
          "{\"kernel\": [\"linear\"]}] is bv.Space({\"kernel\": bv.Choice({\"rbf\": {\"gamma\": "
          "bv.Choice([0.1, 1])}, \"linear\": {}})})")


def peer_space(given: Any) -> str:
    """How a Space writes another library's whole search space, given to bv.Space, for the
    message that refuses it: a text to follow "got <type>", or empty."""
    kind = type(given).__name__
    if isinstance(given, (list, tuple)) and given and all(isinstance(g, Mapping) for g in given):
        return f": {_GRIDS}"
    if isinstance(given, (list, tuple)):
        return (": a list of dimensions, as scikit-optimize takes, is named here, "
                "bv.Space({\"x\": bv.Uniform(0.0, 1.0), ...}), each a gene in that order")
    if _from(given, "nevergrad") and kind in ("Instrumentation", "Dict"):
        return (f": nevergrad's {kind} of parameters by keyword is a bv.Space of them by name, "
                "each written here as its counterpart: ng.p.Scalar(lower=, upper=) is "
                "bv.Uniform(low, high), with set_integer_casting() bv.IntRange(low, high), "
                "ng.p.Log(lower=, upper=) bv.LogUniform(low, high) and ng.p.Choice([...]) "
                "bv.Choice([...])")
    if _from(given, "skopt") and kind == "Space":
        return (": scikit-optimize's Space of dimensions is named here, bv.Space({\"x\": "
                "bv.Uniform(0.0, 1.0), ...}), each a gene in that order")
    if (one := _hyperopt_form(given)) is not None:
        return (": hyperopt's space is a dict of its parameters here, by name, "
                f"bv.Space({{name: ...}}), each written as its counterpart ({one})")
    if kind == "ParameterGrid" and isinstance(getattr(given, "param_grid", None), list):
        return (": scikit-learn's ParameterGrid is every point of its grid, scored in turn; a "
                "Space is what a run draws its points from: give the dicts it was made of, "
                "each list of values a bv.Choice([...]) (" + _GRIDS + ")")
    if kind == "ParameterSampler" and isinstance(getattr(given, "param_distributions", None),
                                                 (Mapping, list)):
        return (": scikit-learn's ParameterSampler draws n_iter points of its distributions; "
                "a Space is what a run draws from, for as many evaluations as its stop gives: "
                "give the dict it was made of, each entry a Space's parameter (a list of values "
                "a bv.Choice([...]), scipy.stats' uniform(loc, scale) a bv.Uniform(loc, loc + "
                "scale), loguniform(a, b) a bv.LogUniform(a, b), randint(low, high) a "
                "bv.IntRange(low, high - 1))")
    return ""


class NoOtherKeyword(TypedDict, total=False):
    """The keywords an entry point takes beyond its own: none. Its `**others` catches them
    only to say where another library's keyword goes; type checkers refuse them all."""


_CALLED = TypeVar("_CALLED", bound=Callable[..., Any])


def own_signature(f: _CALLED) -> _CALLED:
    """`f` shown (help(), editors) without the `**others` that catches other keywords:
    no wrapper, which would put a frame between its warnings and the caller."""
    signature = inspect.signature(f)
    setattr(f, "__signature__", signature.replace(parameters=[
        p for p in signature.parameters.values() if p.kind != p.VAR_KEYWORD]))
    return f


_NO_FITNESS = ("AskTell takes no fitness: your loop scores the genomes ask() gives and tells "
               "their values; bv.run(fitness=...) calls one")
_OWN_LOOP = ("AskTell calls nothing between generations: your loop sees each one, between a "
             "tell and the next ask; bv.run takes on_generation= and verbose=")
_OWN_SCORING = ("your loop scores the genomes as it likes, all at once or on workers: ask() "
                "hands out a generation, ask_one() one genome at a time")
_SENSE = ("the senses are objectives=, \"minimize\" (the default) or \"maximize\", one per "
          "objective")

_SCORED = ("the function scored is fitness=, called with the genome alone and minimised "
           "unless objectives=\"maximize\"")
# pymoo's HV(ref_point=...), the point a hypervolume is measured from.
_REFERENCE = ("the point the history's hypervolume is measured from is reference=, beside "
              "history=True, in the objectives' own senses (a maximized objective's below the "
              "front)")

# Where scipy's, pymoo's, optuna's and DEAP's keywords of the optimising call go in run.
RUN_CALL_PEERS = {
    **RUN_PEERS,
    "fitness_criterion": "a NEAT configuration's fitness_criterion = max is "
                         "objectives=\"maximize\": a run minimizes unless told so",
    "callback": "a function called after every generation is on_generation=, with "
                "(generation, evaluations, seconds, best_fitness, best_genome, snapshot), "
                "returning False to stop",
    # (pycma's verb_disp option.)
    **dict.fromkeys(("disp", "verbosity", "verb_disp"),
                    "the report of every generation is verbose=True (a number k: every k "
                    "generations)"),
    "args": "the fitness is called with the genome alone: bind other arguments to it, "
            "fitness=lambda x: f(x, *args) or functools.partial",
    "jac": "a gradient is gradient= (a function giving it at a genome), or "
           "combined_gradient=True for a fitness returning (value, gradient) as scipy's "
           "jac=True reads it; scipy's jac=\"2-point\" is the method's gradients=\"forward\" "
           "(its default without a gradient), \"3-point\" its gradients=\"central\"",
    **dict.fromkeys(("hess", "hessp"),
                    "no method here takes a Hessian: bv.Lbfgsb builds its curvature from the "
                    "gradients alone (as scipy's L-BFGS-B, which takes no hess=)"),
    # (pyswarms' optimize(f, iters, n_processes=...).)
    **dict.fromkeys(("workers", "n_jobs", "num_workers", "n_workers", "max_workers",
                     "n_processes"),
                    "parallel=True calls the fitness from the threads of the pool; "
                    "fitness=bv.processes(f, workers=n) scores it on worker processes"),
    "vectorized": "a fitness given every genome of a generation at once is batch=True, a "
                  "row per genome, where scipy's vectorized=True hands a column per point "
                  "(genes by points, the transpose): scipy's function runs as "
                  "fitness=lambda m: f(m.T), batch=True",
    # nevergrad's minimize(f, executor, batch_mode=True): its workers given a batch of
    # points at a time, not a fitness of many genomes, which batch=True would be.
    "batch_mode": "nevergrad's batch_mode, whether an executor's workers finish a batch of "
                  "points before the next is asked, is the route that scores them here: "
                  "fitness=bv.processes(f, workers=k) or bv.processes(f, executor=...) "
                  "scores each generation so (batch_mode=True), and bv.AskTell's ask_one() "
                  "hands a worker a point as it finishes (batch_mode=False); batch=True is "
                  "a fitness given every genome of a generation at once",
    "executor": "an executor's workers score the genomes through fitness=bv.processes(f, "
                "executor=...)",
    # pycma's and pymoo's ways of scoring a generation in one call.
    "parallel_objective": "a fitness given every genome of a generation at once, as pycma's "
                          "parallel_objective, is fitness= with batch=True, a row per genome",
    **dict.fromkeys(("elementwise", "elementwise_evaluation"),
                    "pymoo's elementwise=False, a problem scoring the whole matrix at once, is "
                    "batch=True: the fitness gets the generation's genomes, a row each, and "
                    "returns a score per row (with constraints=m, (scores, G))"),
    "save_history": "a row per generation is history=True",
    "options": "scipy's options are the algorithm's settings and the stop's, each by its "
               "own name",
    **dict.fromkeys(("maximize", "direction", "directions"), _SENSE),
    # scipy's fun and func, optuna's objective, PyGAD's fitness_func: the function scored.
    **dict.fromkeys(("fun", "func", "f", "function", "objective_function", "fitness_func",
                     "fitness_function", "evaluate"), _SCORED),
    "objective": f"{_SCORED}; the sense, \"minimize\" or \"maximize\", is objectives=",
    **dict.fromkeys(("ref_point", "ref"), _REFERENCE),
    # The other arguments of DEAP's eaSimple and eaMuPlusLambda.
    **dict.fromkeys(("cxpb", "mutpb", "mu", "lambda_", "toolbox"),
                    "DEAP's operators and rates are the algorithm's settings: "
                    "algorithm=bv.Ga(crossover_rate=cxpb, mutation_rate=mutpb, "
                    "population_size=mu, scheme=bv.MuPlusLambda(offspring=lambda_), select=..., "
                    "crossover=..., mutate=...)"),
    **dict.fromkeys(("halloffame", "hall_of_fame"),
                    "DEAP's hall of fame is the result's best_genome and best_fitness (with "
                    "several objectives its front, front_genomes and front_objectives)"),
    "stats": "DEAP's Statistics are history=True, the best so far a generation, or "
             "on_generation=, which sees each generation's population",
}

# What AskTell leaves to its caller's loop, and the settings it takes as run does.
ASK_TELL_PEERS = {
    **RUN_PEERS,
    **dict.fromkeys(("fitness", "func", "fun", "f", "problem"), _NO_FITNESS),
    **dict.fromkeys(("on_generation", "callback", "verbose", "disp", "verb_disp"), _OWN_LOOP),
    **dict.fromkeys(("batch", "parallel", "workers", "n_jobs", "num_workers", "n_workers",
                     "max_workers", "vectorized", "parallel_objective", "elementwise",
                     "elementwise_evaluation", "batch_mode", "executor"), _OWN_SCORING),
    **dict.fromkeys(("gradient", "jac"),
                    "gradients are told, tell(values, gradients) with "
                    "combined_gradient=True"),
    **dict.fromkeys(("hess", "hessp"), "no method here takes a Hessian: tell the gradients "
                                       "alone, tell(values, gradients)"),
    "save_history": "a row per generation is history=True",
    **dict.fromkeys(("maximize", "direction", "directions"), _SENSE),
    **dict.fromkeys(("ref_point", "ref"), _REFERENCE),
}


_DEAP_LOOP = ("cxpb", "mutpb", "mu", "lambda_", "toolbox")
_SIZE_NAMES = ("popsize", "pop_size", "population_size", "sol_per_pop", "size_pop")
_SEVERAL = ("Nsga2", "Nsga3", "Spea2", "SmsEmoa", "Moead")


def _for_several(name: str, algorithm: Any, peers: Mapping[str, str]) -> str | None:
    """Where a peer's keyword of the call goes beside a method of several objectives, whose
    settings differ from Ga's that the call's own notes name (DEAP's operators and rates in
    one Variation, pymoo's algorithm keywords), or None."""
    kind = type(algorithm).__name__
    if kind not in _SEVERAL:
        return None
    if name in _DEAP_LOOP:
        size = ("weights=... (a genome per row)" if kind == "Moead" else "population_size=mu"
                + (", offspring=lambda_" if kind == "SmsEmoa" else ""))
        return (f"DEAP's operators and rates are the algorithm's settings: algorithm=bv.{kind}("
                f"{size}, variation=bv.Variation(crossover_rate=cxpb, mutation_rate=mutpb, "
                "crossover=..., mutate=...))")
    if name in peers and name not in _SIZE_NAMES:
        return None
    fields = getattr(type(algorithm), "__dataclass_fields__", {})
    own = getattr(type(algorithm), "_peer_names", {})
    if name in fields:
        return f"a setting of the algorithm, not of the run: algorithm=bv.{kind}({name}=...)"
    if name in own:
        return f"a setting of the algorithm, not of the run: {own[name]}"
    return None


def refuse_other_keywords(called: str, others: Mapping[str, Any], peers: Mapping[str, str],
                          own: Callable[..., Any], algorithm: Any = None) -> None:
    """Refuses the keywords an entry point (`own`) doesn't take, as Python does, saying
    where another library's goes, or which of its own a slip of the keys meant."""
    for name in others:
        refused = f"{called}() got an unexpected keyword argument {name!r}"
        if (where := _for_several(name, algorithm, peers)) is not None:
            # Ga's settings, which the note of any other algorithm names, are not theirs.
            raise TypeError(f"{refused}: {where}")
        if (where := peers.get(name)) is not None:
            raise TypeError(f"{refused}: {seed_on(where, algorithm)}")
        meant = difflib.get_close_matches(name, list(inspect.signature(own).parameters), n=1)
        raise TypeError(refused + (f". Did you mean {meant[0]!r}?" if meant else ""))


# DEAP's operators are functions of the individuals (toolbox.register binds their
# settings), pymoo's objects of its classes, some of our classes' names: here each is a
# settings object of the package.
_SWAPS = ("bv.SwapMutation(count=k), k swaps each time: its indpb, each of n elements "
          "swapped with chance indpb, makes about indpb * n")
_DEAP_OPERATORS = {
    "cxOrdered": "bv.OrderCrossover()",
    "cxPartialyMatched": "bv.PartiallyMappedCrossover()",
    "cxOnePoint": "bv.PointCrossover(points=1)",
    "cxTwoPoint": "bv.PointCrossover(points=2)",
    "cxUniform": "bv.UniformCrossover(), each gene from either parent with even odds (its "
                 "indpb=0.5)",
    "cxSimulatedBinaryBounded": "bv.SimulatedBinaryCrossover(eta=eta), within the genome's "
                                "bounds",
    "cxBlend": "bv.BlendCrossover(alpha=alpha)",
    "mutShuffleIndexes": _SWAPS,
    "mutFlipBit": "bv.BitFlip(rate=indpb)",
    "mutUniformInt": "bv.UniformMutation(rate=indpb), within the genome's bounds (its low "
                     "and up)",
    "mutPolynomialBounded": "bv.PolynomialMutation(eta=eta, rate=indpb), within the genome's "
                            "bounds",
    "mutGaussian": "bv.GaussianMutation(sigma=s, rate=indpb), s a share of each gene's range "
                   "(its sigma / (high - low))",
    "selTournament": "bv.Tournament(size=tournsize)",
    "selRoulette": "bv.Roulette()",
    "selRandom": "bv.Random()",
    "selBest": "bv.Truncation(fraction=k / population_size)",
    "selStochasticUniversalSampling": "bv.StochasticUniversalSampling()",
}
_PYMOO_OPERATORS = {
    "OrderCrossover": "bv.OrderCrossover()",
    "EdgeRecombinationCrossover": "bv.EdgeRecombinationCrossover()",
    "InversionMutation": "bv.InversionMutation()",
    "BitflipMutation": "bv.BitFlip(rate=prob_var), its prob the method's mutation_rate=",
    **dict.fromkeys(("SBX", "SimulatedBinaryCrossover"),
                    "bv.SimulatedBinaryCrossover(eta=eta), its prob the method's crossover_rate="),
    **dict.fromkeys(("PM", "PolynomialMutation"),
                    "bv.PolynomialMutation(eta=eta), its prob the method's mutation_rate="),
    **dict.fromkeys(("UX", "UniformCrossover"), "bv.UniformCrossover()"),
    "SinglePointCrossover": "bv.PointCrossover(points=1)",
    "TwoPointCrossover": "bv.PointCrossover(points=2)",
    "PointCrossover": "bv.PointCrossover(points=n)",
    "TournamentSelection": "bv.Tournament(size=pressure)",
    "RandomSelection": "bv.Random()",
}
# pymoo's samplings draw the first genomes, as a run does unless given its own.
_SAMPLINGS = {"PermutationRandomSampling": "orderings of 0 to n - 1",
              "IntegerRandomSampling": "whole numbers within the bounds",
              "BinaryRandomSampling": "bits", "FloatRandomSampling": "reals within the bounds",
              "LatinHypercubeSampling": "reals within the bounds",
              "LHS": "reals within the bounds"}


def peer_operator(value: Any) -> str | None:
    """What one of DEAP's operator functions or pymoo's operator objects, given where a
    settings object of ours goes, is here; None for anything else."""
    f = value.func if isinstance(value, functools.partial) else value
    name = getattr(f, "__name__", None) if callable(f) and not isinstance(f, type) else None
    module = getattr(f, "__module__", None) or ""
    if name in _DEAP_OPERATORS:
        bound = (f" (registered with {', '.join(f'{k}={v!r}' for k, v in value.keywords.items())})"
                 if isinstance(value, functools.partial) and value.keywords else "")
        return (f"DEAP's {name}{bound}, a function of the individuals, is here a settings "
                f"object of the package: {_DEAP_OPERATORS[name]}")
    if module.startswith("deap.tools"):
        return ("DEAP's operators, functions of the individuals, are here settings objects "
                "of the package, as crossover=bv.OrderCrossover(), "
                "mutate=bv.SwapMutation(count=1), select=bv.Tournament(size=3)")
    if not _from(value, "pymoo.operators"):
        return None
    kind = type(value).__name__
    if kind in _PYMOO_OPERATORS:
        return (f"pymoo's {kind} is here a settings object of the package, of its own name "
                f"or not: {_PYMOO_OPERATORS[kind]}")
    if kind in _SAMPLINGS:
        return (f"pymoo's {kind}() is what a run does unless told: its first genomes are "
                f"drawn at random, {_SAMPLINGS[kind]}; initial_genomes= takes genomes of "
                "your own, a row each")
    return ("pymoo's operators are here settings objects of the package, as "
            "crossover=bv.OrderCrossover(), mutate=bv.InversionMutation()")
