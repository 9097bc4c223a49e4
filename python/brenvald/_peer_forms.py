"""Other libraries' forms of a fitness, its answer and a callback, which read here as
something else or fail deep inside a run: refused, or noted, saying how ours differs."""

from __future__ import annotations

import difflib
import inspect
import re
from collections.abc import Callable, Mapping
from typing import Any, TypedDict, TypeVar

import numpy as np

from .inputs import shown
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


def refuse_peer_fitness(fitness: Any, named: bool, batch: bool = False) -> None:
    """Refuses a fitness that can't take the one argument the run gives it (the genome,
    or a Space's dict of values), as PyGAD's fitness_func(ga_instance, solution,
    solution_idx) and bayes_opt's f(**params), before its first call."""
    if fitness is None or isinstance(fitness, type) or not callable(fitness) \
            or type(fitness).__module__.startswith("brenvald"):
        return  # the package's own fitness objects take what the run gives them
    signature = _signature(fitness)
    if signature is None or _takes(signature, 1):
        return
    parameters = list(signature.parameters)
    written = f"{_name(fitness)}{signature}"
    given = ("the generation's genomes, a row each" + (" (a dict each, of the Space's named "
             "values)" if named else " of a matrix") + ", fitness(genomes)" if batch
             else "a dict of the Space's named values, fitness(params)" if named
             else "the genome, a NumPy array, fitness(x)")
    keyed = [p for p in signature.parameters.values()
             if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)]
    if "solution" in parameters:
        call = (f"lambda genomes: [{_name(fitness)}(None, x, i) for i, x in "
                "enumerate(genomes)]" if batch else f"lambda x: {_name(fitness)}(None, x, 0)")
        how = (f"PyGAD's fitness_func(ga_instance, solution, solution_idx) is written "
               f"fitness={call}, and since PyGAD maximises it, with "
               "objectives=\"maximize\" (a run here minimises unless told)")
    elif keyed and len(keyed) == len(signature.parameters):
        how = (f"bayes_opt's f(**params) takes a bv.Space of its pbounds as the genome and "
               f"fitness=lambda p: {_name(fitness)}(**p), and since bayes_opt maximises f, "
               "objectives=\"maximize\" (a run here minimises unless told)")
    else:
        how = "wrap it in a function of that one argument"
    raise TypeError(f"fitness= is called with one argument, {given}, which {written} can't "
                    f"take: {how}")


def note_callback_arguments(error: TypeError, f: Any, count: int) -> None:
    """Notes an on_generation that can't take the arguments it was called with, as PyGAD's
    on_generation(ga_instance) can't."""
    signature = _signature(f)
    if signature is None or _takes(signature, count):
        return
    error.add_note(f"on_generation is called with {count} arguments (generation, evaluations, "
                   "seconds, then the best or the front), not with the optimiser as PyGAD's "
                   "on_generation(ga_instance) is: write def on_generation(generation, *rest)")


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


_NOT_A_NUMBER = re.compile(r"^(?:tell: .*?: )?a fitness function returns a number, .*, not "
                           r"(\w+)$", re.DOTALL)
_NOT_TWO_NUMBERS = re.compile(r"^(?:tell: .*?: )?a fitness function's tuple is \(score, "
                              r"constraint violation\)"
                              r", two numbers, not \(\w+, (ndarray|list|tuple)\)$", re.DOTALL)
_NOT_VALUES = re.compile(r"^with constraints, the fitness function returns a tuple \(value, "
                         r"constraint values\), not (list|ndarray)$")
GRADIENT_NOTE = ("a (value, gradient) pair, as scipy's jac=True reads it, is one with "
                 "combined_gradient=True, for the methods that read a gradient (FirstOrder, "
                 "Lbfgsb, Mma); another method takes the value alone")


def note_answer(error: TypeError) -> None:
    """Notes what another library's answer of one fitness call is written as here."""
    text = str(error)
    if (found := _NOT_A_NUMBER.match(text)) is not None:
        kind = found[1]
        if kind in ("list", "ndarray", "tuple"):
            error.add_note(
                "one objective's score is a number: a list or array of scores answers for "
                "several objectives (objectives=, one sense each). Return float(f[0]) for an "
                "answer of one value (pygmo's [f], a 1-element array); pygmo's constraint "
                "values after f go as constraints= functions or as (score, violation)")
        elif kind == "dict":
            error.add_note(
                "hyperopt's {'loss': ..., 'status': STATUS_OK} is written here as the loss "
                "alone, a number (minimised), and a failed trial (STATUS_FAIL) as None")
    elif _NOT_TWO_NUMBERS.match(text) is not None:
        error.add_note(GRADIENT_NOTE)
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

# Where scipy's, pymoo's, optuna's and DEAP's keywords of the optimising call go in run.
RUN_CALL_PEERS = {
    **RUN_PEERS,
    "callback": "a function called after every generation is on_generation=, with "
                "(generation, evaluations, seconds, best_fitness, best_genome, snapshot), "
                "returning False to stop",
    **dict.fromkeys(("disp", "verbosity"), "the report of every generation is verbose=True "
                                           "(a number k: every k generations)"),
    "args": "the fitness is called with the genome alone: bind other arguments to it, "
            "fitness=lambda x: f(x, *args) or functools.partial",
    "jac": "a gradient is gradient= (a function giving it at a genome), or "
           "combined_gradient=True for a fitness returning (value, gradient) as scipy's "
           "jac=True reads it",
    **dict.fromkeys(("workers", "n_jobs"),
                    "parallel=True calls the fitness from the threads of the pool; "
                    "fitness=bv.processes(f, workers=n) scores it on worker processes"),
    "vectorized": "a fitness given every genome of a generation at once is batch=True, a "
                  "row per genome",
    "save_history": "a row per generation is history=True",
    "options": "scipy's options are the algorithm's settings and the stop's, each by its "
               "own name",
    **dict.fromkeys(("maximize", "direction", "directions"), _SENSE),
}

# What AskTell leaves to its caller's loop, and the settings it takes as run does.
ASK_TELL_PEERS = {
    **RUN_PEERS,
    **dict.fromkeys(("fitness", "func", "fun", "f", "problem"), _NO_FITNESS),
    **dict.fromkeys(("on_generation", "callback", "control", "verbose", "disp"), _OWN_LOOP),
    **dict.fromkeys(("batch", "parallel", "workers", "n_jobs", "vectorized"), _OWN_SCORING),
    **dict.fromkeys(("gradient", "jac"),
                    "gradients are told, tell(values, gradients) with "
                    "combined_gradient=True"),
    "save_history": "a row per generation is history=True",
    **dict.fromkeys(("maximize", "direction", "directions"), _SENSE),
}


def refuse_other_keywords(called: str, others: Mapping[str, Any], peers: Mapping[str, str],
                          own: Callable[..., Any]) -> None:
    """Refuses the keywords an entry point (`own`) doesn't take, as Python does, saying
    where another library's goes, or which of its own a slip of the keys meant."""
    for name in others:
        refused = f"{called}() got an unexpected keyword argument {name!r}"
        if (where := peers.get(name)) is not None:
            raise TypeError(f"{refused}: {where}")
        meant = difflib.get_close_matches(name, list(inspect.signature(own).parameters), n=1)
        raise TypeError(refused + (f". Did you mean {meant[0]!r}?" if meant else ""))
