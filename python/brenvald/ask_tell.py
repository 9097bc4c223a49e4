"""`AskTell`: a run driven from the user's own loop, `ask` for genomes, `tell` their scores.

The real run goes on, on a thread of its own, and stops at each batch evaluation until the
values are told: every result bit, counter, history row and checkpoint byte is that of
`bv.run` given a fitness that answers the same values. The run's thread calls no user code;
it is ended and joined when the object is collected, at interpreter exit, and when the run
fails.
"""

from __future__ import annotations

import atexit
import copy
import functools
import importlib
import json
import math
import operator
import os
import sys
import threading
import time
import weakref
from collections.abc import Mapping, Sequence
from collections.abc import Set as AbstractSet
from typing import TYPE_CHECKING, Any, Callable, ClassVar, Generic, TypeVar, Unpack, cast

import numpy as np

from . import _brenvald, _warn, runner
from ._beside import Saver, held_here, hold, open_regular, refuse_saved_meanwhile, replace_text
from ._beside import digest as _digest
from ._deferred import elsewhere
from ._keyed import same_value
from ._peer_forms import (ASK_TELL_PEERS, NoOtherKeyword, note_answer, own_signature,
                          refuse_other_keywords)
from ._constraints import (TRUTH_REFUSED, ConstraintForm, box_middle, constraint_set,
                           holds_truth_values, module_float, own_violation_refused)
from ._methods import method, staged
from .inputs import (anchored, floats, foreign_array, path_argument, refuse_unsavable,
                     shown, switch)
from .processes import _read, _read_answer
from .runner import Asked, Best, GenomeKind, Many, One, Result, StopReason
from .settings import Algorithm, Objective, Run, Stop, whole_argument
from .space import NO_GRADIENT, resumed, space_of, with_space

__all__ = ["AskTell", "Ticket"]

# The module (the package's name `processes` is its function), whose silence a wait keeps.
_processes = importlib.import_module(__package__ + ".processes")


class _Abandoned(Exception):
    """Raised in the run's batch fitness when the object is gone: it ends the run unsaved."""


# What the run's thread is doing.
_RUNNING, _WAITING, _ASKED, _ENDED = "running", "waiting", "asked", "ended"
# A Bo handing out points one at a time, between two of its generations.
_PARKED = "parked"
# The two sides of the channel's relay.
_CALLER, _RUN = 0, 1
# The caller's control, watched inside the run's call of it.
_CONTROL = _brenvald._watched_kinds["control"]
# The forks of this process's line: each child counts one more than its parent had.
_forks = 0


class _Channel:
    """The state the caller's thread and the run's thread share, under one condition."""

    def __init__(self) -> None:
        # Entered by `with` on the lock itself, whose entry no Ctrl-C parts from its
        # release (the condition's own entry is Python, which one can cut short).
        self.lock = threading.RLock()
        self.cond = threading.Condition(self.lock)
        self.phase = _RUNNING
        self.batch: Any = None  # the genomes of the evaluation waiting for its values
        self.reply: Any = None  # the batch fitness's answer, or _Abandoned
        self.abandoned = False
        self.result: Result | None = None
        self.error: BaseException | None = None
        self.thread: threading.Thread | None = None
        self.saver: Saver | None = None  # this run's hold on its checkpoint path
        self.stage: int | None = None
        # Each side, having handed its turn over under `cond`, waits awake a while for the
        # other's answer before it sleeps in `cond`.
        self.relay = _brenvald._Relay()
        # A run of vector genomes told values alone: its batches go through this, without
        # Python on the run's thread (`batch` and `phase` are then the caller's to set,
        # but for _ENDED).
        self.exchange: Any = None
        # The process that runs the run's thread, which a fork doesn't copy, and the
        # forks before it (a forked copy counts one more).
        self.pid, self.forks = os.getpid(), _forks
        # The warnings of the run's thread (the module's), given by the caller's next call
        # from its own line: the run's thread holds no frame of the caller.
        self.warnings: list[tuple[str, type[Warning]]] = []

    def staged(self, index: int) -> None:
        """A Continuation's on_stage: the stage the next genomes belong to."""
        self.stage = index

    def evaluate(self, genomes: Any) -> Any:
        """The run's batch fitness: hands the genomes out, waits for their values."""
        with self.lock:
            if self.abandoned:
                raise _Abandoned
            self.batch, self.reply, self.phase = genomes, None, _WAITING
            self.cond.notify_all()
        self.relay.handed(_RUN)
        # An answer seen while awake needs no second round of the condition: set, the reply
        # stays so (the caller moved the phase off _WAITING and _ASKED with it, and only the
        # next hand-over moves it back).
        reply = self.reply
        if reply is None:
            with self.lock:
                while self.reply is None:
                    self.cond.wait()
                reply = self.reply
        self.reply = self.batch = None
        if reply is _Abandoned:
            raise _Abandoned
        return reply

    def end(self, result: Result | None, error: BaseException | None) -> None:
        with self.lock:
            self.result, self.error, self.phase = result, error, _ENDED
            self.cond.notify_all()


class _Events:
    """Bo one point at a time, on the run's thread: between two generations the run waits
    here (its control) for the next ask_one or tell_one. An ask_one makes a generation
    that chooses one point with the pending ones fantasised and evaluates none; a
    tell_one makes a generation that returns that pending point with its told value."""

    def __init__(self, channel: _Channel, switched: bool = True) -> None:
        self.channel = channel
        self.switched = switched  # the caller turns the mode on (Bo); else a setting did (De)
        self.slots: int | None = None  # the most points out, where the run says it
        self.wanted = False  # the caller's thread asks for the points one at a time
        self.on = False  # the run hands them out so
        self.pending: list[Any] = []  # the points out, as the run holds them
        self.event: Any = None  # ("ask",) or ("tell", index, reply)
        self.reply: Any = None  # the told value the next evaluation answers
        self.empty: Any = None  # the answer of an evaluation of no point
        self.evaluations = 0  # the run's, at its last control

    def evaluate(self, genomes: Any) -> Any:
        if self.on:
            if len(genomes) == 0:
                return self.empty
            reply, self.reply = self.reply, None
            return reply
        return self.channel.evaluate(genomes)

    def control(self, running: Any, *args: Any) -> None:
        raw = running._running
        channel = self.channel
        self.evaluations = int(args[1])
        with channel.lock:
            if channel.abandoned:
                raise _Abandoned
            if not self.on:
                if self.wanted and self.switched:
                    raw.set("asynchronous", "true")
                elif not json.loads(raw.get("asynchronous")):
                    return
                self.on = True
            self.pending = json.loads(raw.get("pending"))
            if not self.switched:
                self.slots = int(json.loads(raw.get("population_size")))
            channel.phase = _PARKED
            channel.cond.notify_all()
            while self.event is None and not channel.abandoned:
                channel.cond.wait()
            if channel.abandoned:
                raise _Abandoned
            event, self.event = self.event, None
            channel.phase = _RUNNING
        if event[0] == "tell":
            raw.set("returning", str(event[1]))
            self.reply = event[2]


def _watched_control(control: Callable[..., Any]) -> Callable[..., Any]:
    """The caller's control, watched as bv.run's is: the run's own call of it, which may
    wait for the next tell, is not."""
    def watched(running: Any, *args: Any) -> Any:
        return _brenvald._watched_call(_CONTROL, control, running, *args)
    return watched


def _steered(control: Callable[..., Any], events: _Events) -> Callable[..., Any]:
    """The caller's control, then the wait of a run that hands points out one at a time."""
    def both(running: Any, *args: Any) -> Any:
        answer = _brenvald._watched_call(_CONTROL, control, running, *args)
        events.control(running, *args)
        return answer
    return both


def _drive(channel: _Channel, fitness: Any, space: Any, arguments: dict[str, Any],
           written: bool, maker: int) -> None:
    runner.quiet.on = True  # the caller's thread warns, from result()
    _warn.held.to = channel.warnings  # and gives the module's warnings from its calls
    # A word of a hung call on this thread, which can't wait, points at the maker's line.
    _warn.speaks_for[threading.get_ident()] = maker
    try:
        _driven(channel, fitness, space, arguments, written)
    finally:
        _warn.speaks_for.pop(threading.get_ident(), None)


def _driven(channel: _Channel, fitness: Any, space: Any, arguments: dict[str, Any],
            written: bool) -> None:
    runner.package_text.on = written  # the settings text is the package's, not the caller's
    runner.told.on = True  # a refusal's note speaks of tell
    runner.constraint_rows.on = True  # a batch's constraint values come told, a row each
    runner.asked_space.of = space  # which its checkpoints keep, and a resume compares
    # A Bo's control waits for the next call between generations: not after the last.
    runner.control_until_stop.on = arguments.pop("until_stop", False)
    result: Result | None = None
    error: BaseException | None = None
    try:
        result = runner.run(fitness=fitness, **arguments)
        if space is not None:
            space.name_result(result)
    except _Abandoned:
        pass
    except BaseException as e:  # noqa: BLE001 - raised again on the caller's thread
        if isinstance(e, ValueError):
            runner._note_space_genes(e, space)  # the run was given the Space's genome alone
        error = e
    try:
        if channel.saver is not None:
            channel.saver.release()  # before `done`: a run may save there once this one stopped
    except BaseException as e:  # noqa: BLE001 - raised on the caller's thread, as bv.run's
        # A thread that died here left the caller waiting for its end for ever. The run's own
        # error, if any, is the one to mend first.
        if error is None:
            e.add_note(_NOT_LET_GO)
            result, error = None, e
        else:
            error.add_note(f"then, as the run let go of the lock file beside its checkpoint: "
                           f"{type(e).__name__}: {e}")
    channel.end(result, error)
    if channel.exchange is not None:
        channel.exchange.end()


def _abandon(channel: _Channel) -> None:
    """Ends the run of a dropped object (its next evaluation raises) and joins its thread."""
    if channel.forks != _forks:
        return  # a forked copy: the thread, and what it held, are the parent's
    with channel.lock:
        channel.abandoned = True
        if channel.phase in (_WAITING, _ASKED):
            channel.reply = _Abandoned
        channel.cond.notify_all()  # a parked run sees `abandoned`
    if channel.exchange is not None:
        channel.exchange.abandon()
    thread = channel.thread
    if thread is None or thread is threading.current_thread():
        _live.discard(channel)
        return

    def joined() -> None:
        # The run stops at its next evaluation; a step or a call of control on the way may
        # go on long, and the drop (or the exit) waits for it: said past the silence.
        began = time.monotonic()
        try:
            thread.join(_processes._SILENCE)
            if thread.is_alive():
                who = "the interpreter's exit" if _exiting else "the end of a dropped object"
                text = (f"bv.AskTell: {who} has waited {time.monotonic() - began:.3g} s for its "
                        "run's thread, which stops at its next evaluation: a step of the run, "
                        "or a call of its control, has gone on that long; it waits for it")
                try:
                    _warn.warn(text, RuntimeWarning)
                except Exception:  # noqa: BLE001 - a filter made it an error: no caller to take it
                    print(f"RuntimeWarning: {text}", file=sys.stderr, flush=True)
        finally:
            thread.join()
            _live.discard(channel)

    # Collected while this thread holds the lock of the checkpoint paths, which the run takes
    # as it lets go of its own: joined by another thread, once this one lets go.
    if held_here():
        elsewhere(joined)
    else:
        joined()


# The channels of live objects, ended at exit before the module parks the threads that come
# back to it while the interpreter leaves (this hook is registered after the module's, so
# it runs first).
_live: set[_Channel] = set()
# Set by the exit hook as it ends them: a caller's loop still going on another thread (a
# daemon thread's) then waits for the process to end, as the module parks its own threads.
_exiting = False


@atexit.register
def _end_all() -> None:
    global _exiting
    _exiting = True
    for channel in list(_live):
        _abandon(channel)


# The note of an error raised as a stopped run let go of its checkpoint path.
_NOT_LET_GO = ("raised as the run of this AskTell, once stopped, let go of the lock file beside "
               "its checkpoint")


# The note of an AskTell whose run's thread could not be started.
_NO_THREAD = ("bv.AskTell runs its run on a thread of its own, and none could be started "
              "here: a limit of processes (`ulimit -u`, or a container's pids.max, which "
              "count threads) or of the address space (`ulimit -v`, which a thread's stack "
              "meets first) leaves none; raise it, or run with bv.run, which needs no thread "
              "of its own")


def _ended_by_the_exit(what: str) -> RuntimeError:
    """Never returns on a thread other than the main one once the exit hook ended the run:
    the interpreter ends without it. The main thread (a later exit handler) is told."""
    if _exiting and threading.current_thread() is not threading.main_thread():
        _brenvald._park()
    return RuntimeError(f"{what}: the run was ended by the interpreter's exit")


def _forked() -> None:
    # The runs go on in the parent alone; a copy refuses the calls that need its thread
    # (`_check_copy`).
    global _forks
    _forks += 1
    _live.clear()


os.register_at_fork(after_in_child=_forked)


def _gradient_method(record: Any) -> tuple[str, str] | None:
    """Where the gradients of the algorithm's method come from, alone or in a stage-running
    method's stages: ("told", "") for a method told them with every value, ("chosen", its
    `gradients`) for one whose setting chooses; None for a method that takes none."""
    inner, found = staged(record)
    if found is None or found.gradients not in ("told", "chosen"):
        return None
    if found.gradients == "told":
        return "told", ""
    return "chosen", str(inner.get("gradients") or "auto")


def _takes_gradients(record: Any, combined_gradient: bool | None, constraints: Any) -> bool:
    """Whether `tell` wants gradients: as `bv.run` with `combined_gradient=` takes them.
    Left out, only where `bv.run` could take none: gradients "supplied", or a method told
    them (Mma) with a number of constraints (their Jacobian comes told)."""
    source = _gradient_method(record)
    if source is None or source[1] in ("forward", "central"):
        return False
    if combined_gradient is not None:
        return bool(combined_gradient)
    fact, setting = source
    return setting == "supplied" or (fact == "told" and isinstance(constraints, int)
                                     and not isinstance(constraints, bool) and constraints > 0)


def _form(value: Any) -> str:
    if isinstance(value, np.ndarray):
        return f"an array of shape {value.shape}"
    return type(value).__name__


def _matrix(name: str, value: Any, shape: tuple[int, ...]) -> np.ndarray:
    """`value` as a float64 array of `shape`, else a TypeError or ValueError naming it."""
    if isinstance(value, np.ma.MaskedArray) or (isinstance(value, np.ndarray)
                                                and value.dtype.kind == "c"):
        lost = ("a masked array" if isinstance(value, np.ma.MaskedArray)
                else f"an array of {value.dtype}")
        raise TypeError(f"tell: {name} must be real numbers in an array of shape {shape}, got "
                        f"{lost}")
    if (array := foreign_array(value)) is not None:
        value = array  # a PyTorch tensor that requires grad, read detached
    if isinstance(value, (list, tuple)) and (held := floats(value)[1]):
        # A list of masked rows, of complex numbers or of text, which NumPy's reading
        # would take as the data beneath the mask, the real parts or parsed numbers.
        raise TypeError(f"tell: {name} must be real numbers in an array of shape {shape}, got "
                        f"{held}")
    try:
        out = np.array(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"tell: {name} must be numbers in an array of shape {shape}, got "
                        f"{_form(value)}") from None
    if out.shape != shape:
        raise ValueError(f"tell: {name} must have shape {shape} (one row per genome asked), "
                         f"got shape {out.shape}")
    return out


def _row(name: str, value: Any, shape: tuple[int, ...]) -> np.ndarray:
    """`value` as a float64 array of `shape`, for tell_one."""
    if (array := foreign_array(value)) is not None:
        value = array
    out, lost = floats(value)
    if lost:
        raise TypeError(f"tell_one: {name} must be real numbers in an array of shape {shape}, "
                        f"got {lost}")
    try:
        if out is None or isinstance(value, np.ndarray):  # the caller's array stays theirs
            out = np.array(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"tell_one: {name} must be numbers in an array of shape {shape}, got "
                        f"{_form(value)}") from None
    if out.shape != shape:
        raise ValueError(f"tell_one: {name} must have shape {shape}, got shape {out.shape}")
    return out


def _count(values: Any, expected: int) -> None:
    if type(values) is np.ndarray and values.dtype.kind != "c" and values.ndim:
        # The common form, which none of the refusals below can be but a wrong length.
        if len(values) != expected:
            raise ValueError(f"expected {expected} fitness values, got {len(values)}")
        return
    if (isinstance(values, (str, bytes, Mapping)) or not hasattr(values, "__len__")
            or (isinstance(values, np.ndarray) and values.ndim == 0)):
        raise TypeError(f"tell takes a sequence of values, one per genome asked, got "
                        f"{_form(values)}")
    if hasattr(values, "columns") and hasattr(values, "to_numpy"):
        # A pandas DataFrame iterates over its columns' names, not its rows.
        raise TypeError(f"tell takes a sequence of values, one per genome asked, got "
                        f"{type(values).__name__}, which iterates over its columns: tell "
                        "its .to_numpy(), a row per genome")
    # Forms whose conversion would lose what they say: a set's order, an imaginary part,
    # a mask.
    if isinstance(values, AbstractSet):
        raise TypeError(f"tell takes a sequence of values in the order asked (a list or an "
                        f"array), got {type(values).__name__}, which has no order")
    if isinstance(values, np.ma.MaskedArray):
        raise TypeError("tell takes a sequence of values, one per genome asked, got a masked "
                        "array: tell None for a genome without a value (invalid)")
    if isinstance(values, np.ndarray) and values.dtype.kind == "c":
        raise TypeError(f"tell takes real numbers, one per genome asked, got an array of "
                        f"{values.dtype}")
    if len(values) != expected:
        # The engine's text for a batch of another length.
        raise ValueError(f"expected {expected} fitness values, got {len(values)}")


def _listed(values: Any, count: int) -> list[Any]:
    """The values as they iterate, which a sequence's own length need not say."""
    answers = list(values)
    if len(answers) != count:
        raise ValueError(f"expected {count} fitness values, got {len(answers)}")
    return answers


def _scores(values: Any, count: int, objectives: int, counted: bool = False
            ) -> tuple[np.ndarray, np.ndarray | None]:
    """One answer per genome, each as a fitness returns it, as (scores, violations);
    violations None for an array of numbers, which tells none. `counted`: the caller
    checked the count."""
    if not counted:
        _count(values, count)
    if isinstance(values, np.matrix):
        values = np.asarray(values)  # whose reshape keeps two dimensions
    if isinstance(values, np.ndarray) and values.dtype.kind in "biuf":
        wanted = (count,) if objectives == 1 else (count, objectives)
        if values.shape == (count, 1) and objectives == 1:
            values = values.reshape(count)
        if values.shape != wanted:
            rows = (f"{count} values" if objectives == 1
                    else f"{count} rows of {objectives} objective values")
            raise ValueError(f"tell: the values must be {rows}, got an array of shape "
                             f"{values.shape}")
        return np.array(values, dtype=np.float64), None
    answers = _listed(values, count)
    for i, answer in enumerate(answers):
        try:
            _read_answer(answer, objectives)
        except (TypeError, ValueError, OverflowError) as e:
            told = type(e)(f"tell: the value of genome {i}: {e}")
            setattr(told, "_array_answer", getattr(e, "_array_answer", False))
            if isinstance(told, TypeError) and objectives == 1:
                note_answer(told)
            raise told from None
    scores, violations = _read(answers, objectives)
    negative = np.flatnonzero(violations < 0)
    if len(negative):
        i = int(negative[0])
        raise ValueError(f"tell: the value of genome {i} has the violation "
                         f"{float(violations[i])!r}: a constraint violation can't be negative "
                         "(0 is feasible)")
    return scores, violations


def _numbers(values: Any, count: int,
             beside: str = ", with its gradient in `gradients`") -> np.ndarray:
    """One number (or None, invalid) per genome, for the gradient methods."""
    if (array := foreign_array(values)) is not None:
        values = array  # read at once, not a float() of each (PyTorch warns at each)
    _count(values, count)
    if isinstance(values, np.ndarray) and values.dtype.kind in "biuf":
        return _matrix("the values", values, (count,))
    out = np.empty(count)
    for i, value in enumerate(_listed(values, count)):
        if value is None:
            out[i] = math.nan
            continue
        try:
            if isinstance(value, tuple):
                raise TypeError
            # As a fitness's answer is read: no text parsed, no imaginary part dropped.
            out[i] = module_float(value)
        except (TypeError, ValueError):
            raise TypeError(f"tell: the value of genome {i} must be a number or None (an "
                            f"invalid genome){beside}, got {_form(value)}") from None
        except OverflowError as e:
            raise OverflowError(f"tell: the value of genome {i}: {e}") from None
    return out


def _note_told_violations(error: BaseException, dropped: str | None) -> None:
    """Notes, on the run's refusal of violations (worded as for a batch fitness, the form in
    which the run gets what tell is given), that they were told."""
    if dropped is None or not isinstance(error, ValueError) \
            or "can't honour constraints, but the batch fitness" not in str(error):
        return
    note = (f"the batch is what tell was given: (score, violation) values, which {dropped} "
            "refuses whatever the violation (0 too); tell the scores alone")
    if note not in getattr(error, "__notes__", ()):
        error.add_note(note)


# Mma told values alone: a (score, violation) pair gets where its constraints go instead.
_NO_TOLD_VIOLATION = ("; Mma takes no violation, as it steps on the constraints' values: "
                      "give them as functions (constraints=[g, ...]), or their count "
                      "(constraints=m) with tell(values, gradients, constraint_values=..., "
                      "jacobians=...)")

# The genome kinds whose batches are arrays the exchange makes without Python.
_VECTOR_KINDS = frozenset({"real", "adaptive_real", "integer", "permutation", "binary"})

_BUSY = ("{}: another thread is calling this AskTell: ask and tell from one thread at a "
         "time")


def _plain_reply(values: Any, batch: Any, objectives: int) -> Any:
    """What `_reply` gives for an array of numbers told for an array of genomes, in a run
    told nothing beside the values; None for any other form, which `_reply` reads."""
    if type(values) is not np.ndarray or type(batch) is not np.ndarray \
            or values.dtype.kind not in "biuf":
        return None
    count = len(batch)
    if count == 0 or values.shape != ((count,) if objectives == 1 else (count, objectives)):
        return None
    return np.array(values, dtype=np.float64), None


def _fresh(value: Any) -> Any:
    """`value` with its arrays, lists and dicts (a Result, its History and Population)
    copied; trees, networks, numbers and a Space's option objects as they are."""
    if isinstance(value, np.ndarray):
        return value.copy()
    if isinstance(value, (list, tuple)):
        return type(value)(_fresh(v) for v in value)
    if isinstance(value, dict):
        out = copy.copy(value)  # its class and attributes (a History's objectives, ...)
        out.update((k, _fresh(v)) for k, v in value.items())
        for name, attribute in getattr(value, "__dict__", {}).items():
            setattr(out, name, _fresh(attribute))
        return out
    return value


def _own(value: Any) -> Any:
    """A Space's option as handed out: its lists, dicts and arrays copied, so that one
    changed in place is the caller's, and the Space's own option stays as made (a tell
    then finds the edit); other objects as they are, the option itself."""
    if isinstance(value, np.ndarray):
        return value.copy()
    if type(value) is list:
        return [_own(v) for v in value]
    if type(value) is dict:
        return {k: _own(v) for k, v in value.items()}
    return value


def _params(one: Any) -> Any:
    """A Space's dict of values as a copy (the constraint functions score it as asked),
    its options' lists, dicts and arrays too; any other genome as it is."""
    return {k: _own(v) for k, v in one.items()} if type(one) is dict else one


def _edit(given: Any, asked: Any) -> str | None:
    """Where the genomes handed out (`given`) differ from those the run asked, or None:
    " (genome 2, gene 0: asked 0.25, now 0.5)"."""
    if isinstance(asked, np.ndarray):
        if not isinstance(given, np.ndarray) or given.shape != asked.shape:
            return ""
        rows = asked.reshape(len(asked), -1)
        differ = np.argwhere(given.reshape(rows.shape) != rows)
        if len(differ) == 0:
            return None
        i, j = (int(k) for k in differ[0])
        now = given.reshape(rows.shape)[i, j].item()
        return f" (genome {i}, gene {j}: asked {rows[i, j].item()!r}, now {now!r})"
    if not isinstance(given, list) or len(given) != len(asked):
        return ""
    for i, (g, a) in enumerate(zip(given, asked)):
        if g is a:
            continue
        if type(g) is not dict or type(a) is not dict or list(g) != list(a):
            return f" (genome {i})"
        for name in a:
            # A Space's value: the option object itself, or an equal one of its type.
            if type(g[name]) is not type(a[name]) or not same_value(g[name], a[name]):
                return f" (genome {i}, {name!r}: asked {a[name]!r}, now {g[name]!r})"
    return None


# A tell's values are of the genomes asked: an edit of one is refused, not taken as a repair.
_EDITED = ("{what}: a genome asked was changed before its value was told{where}: the run "
           "keeps the genome it asked, and {what} takes values alone, so a repair made in "
           "place would be scored as that genome without reaching the run; "
           "change a copy (np.array(genomes), or dict(genome) for a bv.Space's) and tell "
           "the values of the genomes as asked; {again}")


class Ticket:
    """What `AskTell.ask_one` hands out with a genome: `tell_one(ticket, value)` gives the
    genome's value back. `number` counts the genomes handed out in the run, from 0; a
    resume hands the tickets out at the save again, with their numbers."""

    __slots__ = ("_given", "_index", "_owner", "_told", "number")

    def __init__(self, owner: Any, number: int, index: int) -> None:
        self._owner = owner
        self._told = False
        self._given: Any = None  # the genome ask_one handed out with it
        self.number = number
        self._index = index  # the genome's place in its generation

    def __repr__(self) -> str:
        return f"<Ticket {self.number}{' told' if self._told else ''}>"

    def __reduce__(self) -> Any:
        # A copy would be no ticket the run handed out, so tell_one refuses it; a pickle
        # would otherwise fail on the run's lock, in words about neither.
        raise TypeError("a ticket belongs to the AskTell that gave it and can't be pickled "
                        "or copied: send a worker the genome alone and keep the ticket here "
                        "beside its job (a dict from each job to its ticket), then "
                        "tell_one(ticket, value) with the job's value; ticket.number "
                        f"({self.number}) names the job across processes")


_Ticket = Ticket  # for annotations inside AskTell, whose `Ticket` is the class attribute


class _Generation:
    """A generation asked whole and handed out one genome at a time."""

    def __init__(self, batch: Any, count: int) -> None:
        self.batch = batch
        self.count = count
        self.tickets: list[Ticket] = []
        self.parts: list[Any] = [None] * count
        self.left = count


def _encoded(value: Any) -> Any:
    """A told value's part as JSON, bit for bit."""
    if value is None:
        return None
    if isinstance(value, tuple):
        return {"t": [_encoded(v) for v in value]}
    if isinstance(value, float):
        return {"f": np.float64(value).tobytes().hex()}
    array = np.ascontiguousarray(value, dtype=np.float64)
    return {"a": array.tobytes().hex(), "s": list(array.shape)}


def _value_form(value: Any) -> Any:
    """What a told value's part is made of: its tuples, and the shapes of its arrays."""
    if isinstance(value, tuple):
        return tuple(_value_form(v) for v in value)
    return value.shape if isinstance(value, np.ndarray) else type(value).__name__


def _decoded(value: Any) -> Any:
    if value is None:
        return None
    if "t" in value:
        return tuple(_decoded(v) for v in value["t"])
    if "f" in value:
        return float(np.frombuffer(bytes.fromhex(value["f"]), dtype=np.float64)[0])
    return np.frombuffer(bytes.fromhex(value["a"]), dtype=np.float64).reshape(
        value["s"]).copy()


_NOT_FOLLOWED = ("AskTell: the ticket record beside the checkpoint doesn't follow the run "
                 "resumed")


def _number(value: Any) -> bool:
    return type(value) is int and value >= 0


def _readable_value(value: Any) -> bool:
    """Whether a told value's record is one `_encoded` writes, which `_decoded` reads."""
    if value is None:
        return True
    if not isinstance(value, dict) or len(value) not in (1, 2):
        return False
    if "t" in value:
        return isinstance(value["t"], list) and all(_readable_value(v) for v in value["t"])
    try:
        if "f" in value:
            return isinstance(value["f"], str) and len(bytes.fromhex(value["f"])) == 8
        shape = value["s"]
        if not isinstance(value["a"], str) or not isinstance(shape, list) \
                or not all(_number(k) for k in shape):
            return False
        return len(bytes.fromhex(value["a"])) == 8 * math.prod(shape)
    except (KeyError, ValueError):
        return False


def _readable_record(record: dict[str, Any]) -> bool:
    """Whether a ticket record holds what the writer writes: the next ticket's number and
    the log of asks ({"ask": n}), tells ({"tell": n, "value": ...}) and whole generations
    ({"batch": ...}), with a Bo's tickets out when it hands out points one at a time."""
    log = record.get("log")
    if not _number(record.get("next")) or not isinstance(log, list):
        return False
    if not isinstance(record.get("asynchronous", False), bool) \
            or not isinstance(record.get("out", []), list) \
            or not all(_number(n) for n in record.get("out", [])):
        return False
    for event in log:
        if not isinstance(event, dict):
            return False
        if set(event) == {"ask"}:
            ok = event["ask"] is None or _number(event["ask"])
        elif set(event) == {"tell", "value"}:
            ok = _number(event["tell"]) and _readable_value(event["value"])
        else:
            ok = set(event) == {"batch"} and _readable_value(event["batch"])
        if not ok:
            return False
    return True


def _signature(path: str | None) -> Any:
    try:
        st = os.stat(path) if path is not None else None
    except OSError:
        return None
    return None if st is None else (st.st_ino, st.st_mtime_ns, st.st_size)


def _damaged(side: str, error: Exception) -> ValueError:
    refusal = ValueError("AskTell: the ticket record beside the checkpoint can't be read as "
                         "one")
    refusal.add_note(f"{side}: {error}; without it (removed), the run resumes from the "
                     "checkpoint alone, as if nothing was asked or told since its save")
    return refusal


class _Tickets:
    """The tickets of ask_one and tell_one, and their record beside the checkpoint: the
    asks and tells since the save, so that a resume with tickets out goes on bit for bit.

    The record (`<checkpoint>.tickets`, JSON) names the checkpoint it extends by its
    SHA-256; a checkpoint written later makes it stale, and it is rewritten then."""

    def __init__(self, checkpoint: Any, resume: Any) -> None:
        self.generation: _Generation | None = None
        self.next = 0  # the number of the next ticket
        self.again: list[Ticket] = []  # out at the save resumed: handed out again first
        self.used = False
        # Where the run saves: a relative path is the folder's the run started in.
        self.path = None if checkpoint is None else os.fspath(anchored(checkpoint))
        self.signature = _signature(self.path)
        self.base = 0  # the first ticket number since the save
        self.log: list[Any] = []
        # The SHA-256 of the save the log extends; None: no save of this run yet.
        self.digest: str | None = None
        # The file the digest "" stands for, and its signature then: one that another
        # writer replaced since is not hashed for it.
        self.hashed: Any = self.path
        self.hashed_as = self.signature
        self.replay: list[Any] = []
        # A Bo handing out points one at a time: the ticket numbers of its pending points
        # at the save, the first event of the log being the one its saved state went on to.
        self.asynchronous = False
        self.out: list[int] = []
        self.side = ""  # the record read at a resume
        if resume is not None:
            # (Hashed later: from the folder the run starts in, as the checkpoint's path.)
            resumed = os.fspath(anchored(resume))
            # The file resumed is hashed only when a record lies beside it, or one is
            # written: the module reads it first, and refuses what is no checkpoint.
            self.digest, self.hashed, self.hashed_as = "", resumed, _signature(resumed)
            side = self.side = resumed + ".tickets"
            try:
                with open_regular(side) as f:
                    record = json.load(f)
            except OSError as e:
                # None there (a pipe or a device under its name is none), or the resume
                # file's own path fails, which the module says.
                if isinstance(e, PermissionError) and os.path.isfile(side):
                    raise _damaged(side, e) from None
                return
            except (ValueError, RecursionError) as e:
                # Damaged from outside (each write replaces it whole): resumed without it,
                # the run would not go on as the one that saved. (Nested past the JSON
                # reader's depth, it is no record either.)
                raise _damaged(side, e) from None
            if not isinstance(record, dict):
                raise _damaged(side, ValueError("not a JSON object"))
            try:
                self.digest = _digest(resumed)
            except OSError:
                return
            if record.get("checkpoint") == self.digest:
                if not _readable_record(record):
                    raise _damaged(side, ValueError("not the record of asks and tells a run "
                                                    "writes"))
                self.next = self.base = int(record["next"])
                self.replay = list(record["log"])
                self.asynchronous = bool(record.get("asynchronous", False))
                self.out = [int(n) for n in record.get("out", [])]

    def saved(self) -> None:
        """After a generation: a new save starts the log afresh."""
        signature = _signature(self.path)
        if signature == self.signature or self.path is None:
            return
        self.signature = signature
        # This run's save, read when a record is written.
        self.digest, self.hashed, self.hashed_as = "", self.path, signature
        self.base, self.log = self.next, []
        try:
            self.write()
        except OSError:
            # The record left names the save before, so a resume takes it as none, as it
            # should this empty log; the next write, after the next ask or tell, says it.
            pass

    def write(self) -> None:
        if self.path is None or not self.used or self.digest is None:
            return  # before this run's first save the file resumed holds no later tell
        if self.digest == "":
            try:
                self.digest = _digest(self.hashed)
                if _signature(self.hashed) != self.hashed_as:
                    raise FileNotFoundError(self.hashed)  # no longer the file it stands for
            except OSError:
                self.digest = None
                return
        record = self.path + ".tickets"
        content: dict[str, Any] = {"checkpoint": self.digest, "next": self.base, "log": self.log}
        if self.asynchronous:
            content.update(asynchronous=True, out=self.out)
        replace_text(record, json.dumps(content))


_Call = TypeVar("_Call", bound=Callable[..., Any])


def _warning(call: _Call) -> _Call:
    """A call that waits for the run, then gives the warnings its thread held (as the end
    of a Bo that found no model), from the caller's line; past an error too, which they
    came before."""
    @functools.wraps(call)
    def warning(self: AskTell, *args: Any, **kwargs: Any) -> Any:
        held = self._channel.warnings
        try:
            out = call(self, *args, **kwargs)
        except Exception:
            if held:
                _warn.give(held)
            raise
        if held:
            _warn.give(held)
        return out
    return warning  # type: ignore[return-value]


def _counted(call: _Call) -> _Call:
    """ask or ask_one, which take no count: a count given (optuna's and others' ask(n)) is
    told what each hands out."""
    @functools.wraps(call)
    def asking(self: AskTell, *args: Any, **kwargs: Any) -> Any:
        if args or kwargs:
            given = ", ".join([shown(a) for a in args] + [f"{k}={shown(v)}"
                                                          for k, v in kwargs.items()])
            raise TypeError(f"{call.__name__}() takes no arguments, got {given}: ask() hands "
                            "out a whole generation, as many genomes as the algorithm breeds "
                            "(its population_size=), and ask_one() one genome at a time, as "
                            "optuna's study.ask() does")
        return call(self)
    return asking  # type: ignore[return-value]


# An AskTell's result method, bound: called, the Result; read as pycma's es.result
# (es.result.xbest), it says to call it.
class _BoundResult:
    __slots__ = ("_owner", "_call")

    @property
    def __doc__(self) -> str | None:  # type: ignore[override]
        return self._call.__doc__

    def __init__(self, owner: Any, call: Callable[..., Any]) -> None:
        self._owner, self._call = owner, call

    def __call__(self) -> Any:
        return self._call(self._owner)

    def __getattr__(self, name: str) -> Any:
        if name in ("__name__", "__qualname__", "__func__", "__self__"):
            return getattr(self._call.__get__(self._owner), name)
        if name.startswith("__"):
            raise AttributeError(name)
        told = "result is a method: run.result() gives the Result once run.done"
        if name in _RESULT_KEYS:
            told += f", whose {_RESULT_KEYS[name]} is pycma's es.result.{name}"
        raise AttributeError(f"{told}; the method has no attribute {name!r}", name=name,
                             obj=self)

    def __eq__(self, other: object) -> bool:
        return isinstance(other, _BoundResult) and other._owner is self._owner

    def __hash__(self) -> int:
        return hash((id(self._owner), "result"))

    def __repr__(self) -> str:
        return f"<bound method AskTell.result of {self._owner!r}>"


# pycma's es.result fields and the Result's keys that hold them.
_RESULT_KEYS = {"xbest": "best_genome", "fbest": "best_fitness", "evaluations": "evaluations",
                "iterations": "generations"}


class _ResultMethod:
    """AskTell.result as a method that tells pycma's es.result.xbest where it is."""

    def __init__(self, call: Callable[..., Any]) -> None:
        self._call = call
        functools.update_wrapper(self, call)  # type: ignore[arg-type]

    def __get__(self, owner: Any, kind: Any = None) -> Any:
        return self._call if owner is None else _BoundResult(owner, self._call)


# pycma's es and others' ask-and-tell objects, read as an AskTell is.
_LOOP_PEERS = {
    "stop": "pycma's es.stop() is run.done, a property: while not run.done: ...",
    "disp": "the report of every generation is bv.run(verbose=True); your loop prints what "
            "it likes between a tell and the next ask",
    **dict.fromkeys(("optimize", "minimize"),
                    "pycma's es.optimize(f), optuna's study.optimize(f) and nevergrad's "
                    "optimizer.minimize(f) are bv.run(fitness=f, genome=..., algorithm=..., "
                    "stop=...), which runs the loop itself"),
    **dict.fromkeys(("best", "result_pretty"),
                    "the best so far is run.result() once run.done: best_genome and "
                    "best_fitness (pycma's es.result.xbest and fbest)"),
    "recommend": "nevergrad's recommend() is run.result() once run.done: best_genome (a "
                 "bv.Space run's best_params)",
    "provide_recommendation": "nevergrad's provide_recommendation() is run.result() once "
                              "run.done: best_genome (a bv.Space run's best_params)",
    **dict.fromkeys(("countiter", "countevals"),
                    "the counts are run.result()'s generations and evaluations, once run.done"),
    "best_value": "optuna's study.best_value is run.result().best_fitness, once run.done",
    "best_params": "optuna's study.best_params is run.result().best_params (with a bv.Space "
                   "genome), once run.done",
}


class AskTell(Generic[Best, Many, Asked, One]):
    """A run driven from your own loop: `ask()` gives the genomes to score next,
    `tell(values)` takes their scores in the order asked.

    The settings are those of `bv.run` without a fitness: `genome`, `algorithm`,
    `objectives`, `stop` (or `config`), `constraints`, `combined_gradient`, `checkpoint`,
    `checkpoint_every`, `resume`, `history`, `reference` and `control`. The run is the
    one `bv.run` makes: told the values a fitness would return, `result()` is its
    Result bit for bit (best, front, counters, history; only the seconds differ).
    `control` is called as `bv.run` calls it, on the run's thread while a `tell`
    waits for the next genomes (with Bo, and De with asynchronous=True, not after
    the last generation).
    Its seconds and a Stop(time=...) count from when it is made (or resumed), the
    caller's scoring included, looked at after each generation: the first tell past
    the time ends the run (one genome at a time, an ask_one may too).
    De's polish is bv.run's alone: AskTell's De is bv.run's with De(polish=0).

      ask(): the genomes, a 2-D array (one row per genome) for fixed-length genomes,
        a list for trees, networks and a bv.Space (dicts of the named values).
      tell(values): one value per genome, as a fitness returns it: a number, None
        (invalid), (score, violation), for several objectives a row (and a
        violation); or an array of the scores (rows for several objectives).
      tell(values, gradients): with `combined_gradient=True`, as `bv.run` takes
        it, for the gradient methods (FirstOrder and Lbfgsb with gradients "auto"
        or "supplied", Mma): one gradient row per genome. Left out, it is True
        only for gradients "supplied" and for Mma with `constraints=m`; else the
        gradient methods take their gradients by finite differences, as `bv.run`
        does given a fitness without them: each ask then holds the point and its
        difference points, told by value alone (Mma's asks too, which count
        every genome as an evaluation).
      tell(values, [gradients,] constraint_values=..., jacobians=...): with
        `constraints=m` (Mma, Bo, and the violation of every other method), each
        genome's m constraint values (g <= 0 is feasible), one row per genome
        asked; with gradients (Mma) their Jacobian (m rows), the genomes then one
        per ask.

    One genome at a time, for workers whose jobs end one by one:
      ask_one(): (ticket, genome), or None at once while every genome of the
        generation is out: the generation ends when the last is told (a worker
        may wait at that barrier). Several tickets may be out at once.
      tell_one(ticket, value, [gradient,] constraint_values=..., jacobian=...):
        the forms `tell` takes for one genome, in any order. A generation is
        asked and told one way: ask() while tickets are out is refused, and so
        is ask_one() between ask() and tell(). Told in asked order (or any
        order), the run is that of ask() and tell().
      Bo has no barrier after its initial design: ask_one() chooses a point
        whenever fewer than `batch` are out, with those out taken into account as
        a batch's earlier slots are (a generation per point handed out and per
        tell: stop it by evaluations); ask() and tell() are then refused. Such a
        run is repeatable given the order of its calls. Under Stop(evaluations=B)
        (Bo, and De below) ask_one() gives None once the values told and the
        points out make B: each point handed out is one the run takes.
      De with asynchronous=True has no barrier after its first population:
        ask_one() breeds a trial from the population as it stands whenever fewer
        than population_size are out, and tell_one selects it against its target
        at once; likewise repeatable given the order of the calls.

    `done` turns true when the run stops; `stop_reason` is then the result's.
    A `tell` returns once the run has asked its next genomes or stopped; a tell
    refused (wrong count, shape or kind, out of turn, after the stop, or while
    another thread calls) changes nothing. An error of the run itself (one
    `bv.run` would raise) is raised by the tell, and again by `result()`.

    Saving: with `checkpoint` and `checkpoint_every` the run writes the
    checkpoint of `bv.run` after each generation whose count is a multiple of
    `checkpoint_every` (a generation ends with the tell of its genomes) and at
    the stop. `resume=` goes on from such a file, whether `bv.run` or AskTell
    wrote it: the genomes asked since that save are asked again, the same ones.
    With tickets out, `<checkpoint>.tickets` records the asks and tells since the
    save (written at each ask_one and tell_one); a resume from the checkpoint
    takes the values told and hands the tickets out at the save out again, with
    their numbers, so the run goes on bit for bit. A record of that checkpoint that
    doesn't read as one, or doesn't follow the run resumed, is refused (ValueError).
    The record follows the saves of its own run, which it knows by the file changing:
    tickets are handed out only while no other run of this process saves to the path,
    and meanwhile another AskTell or bv.run given it is refused (RuntimeError), as is a
    resume that takes a ticket record from a file another run of the process saves to.
    Loops of ask() and tell() share a path as bv.run calls do, the last save standing.

    Dropping the object in the middle of a run ends the run's thread without a
    save, as close() or the end of a `with` block does for an object still held;
    Ctrl-C in your loop leaves it as it was (a tell interrupted while it waits for
    the next genomes has been taken; so has an ask_one or tell_one interrupted
    while the run takes it, and the ticket record holds it).
    """

    Ticket: ClassVar[type[_Ticket]] = Ticket

    @own_signature
    def __init__(
        self,
        config: Run | Mapping[str, Any] | str | None = None,
        *,
        genome: GenomeKind[Best, Many, Asked, One] | Mapping[str, Any] | None = None,
        algorithm: Algorithm | Mapping[str, Any] | None = None,
        objectives: Sequence[Objective] | Objective | None = None,
        stop: Stop | None = None,
        constraints: int | Sequence[ConstraintForm] = 0,
        combined_gradient: bool | None = None,
        checkpoint: str | os.PathLike[str] | None = None,
        checkpoint_every: int | None = None,
        resume: str | os.PathLike[str] | None = None,
        history: bool = False,
        reference: Sequence[float] | np.ndarray | None = None,
        control: Callable[..., Any] | None = None,
        **others: Unpack[NoOtherKeyword],
    ) -> None:
        if others:
            refuse_other_keywords("AskTell.__init__", others, ASK_TELL_PEERS, AskTell,
                                  algorithm or getattr(config, "algorithm", None))
        # Read by their truth below: refused as bv.run refuses them, before the run starts.
        history = switch("history", history)
        if combined_gradient is not None:
            combined_gradient = switch("combined_gradient", combined_gradient)
        config = with_space(config)
        # As run builds them: a resume takes the settings left out from its checkpoint.
        saved = runner._saved_record(config, resume)
        config, genome = resumed(config, genome, saved)
        settings = runner._settings(config, genome, algorithm, objectives, stop, None, saved)
        text = settings.text
        runner.refuse_beyond_memory(settings)
        runner.refuse_beyond_address_space(settings)
        runner.refuse_large_model(settings)
        runner.refuse_unscored_starts(settings, resume)
        runner._warn_long_model(settings)
        runner._warn_long_hypervolume(settings, reference if history else None)
        runner._warn_long_breeding(settings)
        runner._warn_long_decomposition(settings)
        runner._warn_long_contributions(settings)
        runner._warn_endless_stagnation(settings)
        runner._warn_endless_target(settings)
        runner._warn_alike_islands(settings)
        runner._warn_partly_seeded_islands(settings, resume)
        runner._warn_large_checkpoint(settings, checkpoint, checkpoint_every)
        self._objectives = max(1, len(settings.senses()))
        self._algorithm = settings.algorithm()
        self._gradients = _takes_gradients(self._algorithm, combined_gradient, constraints)
        # Mma told values alone takes the gradient by differences, as `bv.run` does: each
        # ask is a point and its difference points.
        source = _gradient_method(self._algorithm)
        self._differences = not self._gradients and source is not None and source[0] == "told"
        # Constraint functions give each asked genome's violation, added to what is told.
        self._functions = constraint_set(constraints)
        self._resume = resume  # a resumed run's best may hold a violation scored before it
        if self._functions is not None:
            if self._gradients or self._differences:
                raise TypeError("AskTell: constraint functions go with values told alone; "
                                "with a gradient method tell the constraint values and "
                                "Jacobians (constraints= their number), or use bv.run")
            # As run refuses them: a method that steps on the score alone drops them.
            if (dropped := runner._constraints_dropped(self._algorithm)) is not None:
                raise runner._constraints_refused(dropped, "run got constraints= functions")
            # As run gives them to Bo: each constraint's values, which it models.
            constraints = (self._functions.inequality_count(
                box_middle(text, space_of(config, genome)))
                if runner._models_constraints(self._algorithm) and runner._boxed(settings)
                else 0)
        self._valued = self._functions is not None and constraints != 0
        # As run refuses them; a negative count is the module's to refuse.
        self._constraints = operator.index(whole_argument("constraints", constraints))
        # With constraint values and gradients (Mma) the run asks one genome at a time, as
        # it calls a fitness; constraint values alone come a row per genome of a batch.
        self._single = self._constraints > 0 and self._gradients
        self._space = space_of(config, genome)
        if self._space is not None and (self._gradients or self._differences):
            # As run refuses them: told gradients, or Mma's differences, are of genes.
            raise TypeError(NO_GRADIENT)
        channel = self._channel = _Channel()
        fitness: Any = channel.evaluate
        self._events: _Events | None = None
        record = settings.algorithm() or {}
        self._kind = "Bo"
        if record.get("type") == "bo":
            self._events = _Events(channel)
            fitness = self._events.evaluate
            self._slots = int(record.get("batch", 1))
        elif record.get("type") == "de" and record.get("asynchronous"):
            # One trial at a time after the first population, at most its size out.
            self._kind = "De"
            self._events = _Events(channel, switched=False)
            fitness = self._events.evaluate
            self._slots = int(record.get("population_size", 100))
        if self._space is not None:
            fitness = self._space.fitness(fitness, not self._single)
        root = settings._root()
        genome_type = (root.get("genome") or {})
        kind = genome_type.get("type") if isinstance(genome_type, Mapping) else None
        # Told the values alone (no gradients, constraint values or functions): the common
        # round, whose reply `tell` reads without the general checks.
        self._plain = not (self._gradients or self._differences or self._constraints > 0
                           or self._functions is not None or self._single)
        # A method that drops violations refuses a batch told with them, as run does.
        self._dropped = runner._constraints_dropped(self._algorithm)
        if (self._plain and self._space is None and self._events is None
                and kind in _VECTOR_KINDS):
            channel.exchange = fitness = _brenvald._Exchange(_Abandoned)
        arguments = dict(config=text, batch=not self._single,
                         combined_gradient=self._gradients, constraints=constraints,
                         checkpoint=checkpoint, checkpoint_every=checkpoint_every,
                         resume=resume, history=history, reference=reference)
        if (stager := method(settings.algorithm())) is not None and stager.stages:
            arguments["on_stage"] = channel.staged
        if self._events is not None:
            arguments["control"] = self._events.control
            arguments["until_stop"] = True
            if control is not None:
                arguments["control"] = _steered(control, self._events)
        elif control is not None:
            arguments["control"] = _watched_control(control)
        self._in_use = threading.Lock()
        # What ask() handed out, checked at the tell; `_again`: a tell refused for an edit
        # of it lets ask() hand the genomes out again.
        self._given: Any = None
        self._again = False
        self._warned = False
        self._closed = False
        path_argument("checkpoint", checkpoint)
        path_argument("resume", resume)
        refuse_unsavable(checkpoint, checkpoint_every)
        self._tickets = _Tickets(checkpoint, resume)
        if resume is not None and (self._tickets.replay or self._tickets.asynchronous):
            refuse_saved_meanwhile(anchored(resume), "AskTell")
        self._numbers: list[int] = []  # the tickets of a Bo's pending points, in their order
        self._out: dict[int, _Ticket] = {}
        # (the state before, the event) of an ask_one or tell_one Ctrl-C cut short.
        self._unlogged: tuple[tuple[list[int], int], Any] | None = None
        # One at a time, no point is handed out that the stop's budget leaves no tell for.
        self._budget: int | None = (root.get("stop") or {}).get("evaluations")
        self._integer = isinstance(genome_type, Mapping) and genome_type.get("type") == "integer"
        if self._events is not None and self._constraints >= 0:
            # The answer of a generation that hands a point out and evaluates none.
            m = self._constraints
            self._events.empty = self._reply(
                [], None, np.zeros((0, m)) if m and not self._valued else None, None, batch=[])
        # Refused while an AskTell of this process hands out tickets there; held until the
        # run ends.
        channel.saver = hold(self._tickets.path, "AskTell")
        self._finalizer = weakref.finalize(self, _abandon, channel)
        self._finalizer.atexit = False  # _end_all ends it, before the module's exit hook
        thread = threading.Thread(target=_drive, args=(channel, fitness, self._space, arguments,
                                                       not isinstance(config, str),
                                                       threading.get_ident()),
                                  name="brenvald AskTell", daemon=True)
        channel.thread = thread
        _live.add(channel)
        try:
            thread.start()
        except RuntimeError as e:
            channel.thread = None  # never started: nothing to join
            self._finalizer()
            e.add_note(_NO_THREAD)
            raise
        self._settle()
        self._warned_or_ended()
        if channel.error is not None:
            self._finalizer()
            raise channel.error
        try:
            self._replay()
        except (TypeError, ValueError, IndexError, KeyError, SystemError) as error:
            self._finalizer()
            if error is channel.error:
                raise
            if str(error) == _NOT_FOLLOWED:
                error.add_note(f"{self._tickets.side}: its asks and tells aren't those of this "
                               "run from the checkpoint; without it (removed), the run resumes "
                               "from the checkpoint alone, as if nothing was asked or told "
                               "since its save")
                raise
            # Values the writer never writes for this run (a record made or edited by
            # hand, whose digest still names the checkpoint), met as they are handed over.
            raise _damaged(self._tickets.side, error) from None
        except BaseException:
            self._finalizer()
            raise
        self._warned_or_ended()

    def _warned_or_ended(self) -> None:
        """The run's warnings so far, from the caller's line; one a filter made an error
        ends the run of this object, which the caller never gets."""
        try:
            _warn.give(self._channel.warnings)
        except BaseException:
            self._finalizer()
            raise

    # --- the turns ---------------------------------------------------------------------

    def _settle(self) -> None:
        """Waits until the run asks for values or has stopped."""
        channel = self._channel
        exchange = channel.exchange
        # Only the run's thread moves the phase off _RUNNING (the rest it writes first),
        # and only this side moves it back: seen off, it stays so without the lock.
        if channel.phase != _RUNNING:
            if channel.phase != _ASKED or exchange is None or exchange.asked():
                return
            # A hand-over that a Ctrl-C cut off as the exchange returned: it was taken.
            channel.phase = _RUNNING
        if exchange is not None:
            # The run posts its batch there, or ends (having set the phase to _ENDED
            # first, which a hand-over just before may have moved back).
            if exchange.wait():
                channel.batch, channel.phase = exchange.genomes(), _WAITING
            else:
                channel.phase = _ENDED
            return
        with channel.lock:
            while channel.phase == _RUNNING:
                channel.cond.wait(0.1)

    def _free(self, what: str) -> Any:
        """The object's turn for a call, refused while another thread has it."""
        if self._channel.forks != _forks:
            self._check_copy(what)
        if self._in_use.locked():
            raise RuntimeError(_BUSY.format(what))
        return self._in_use

    def _check_copy(self, what: str) -> None:
        """Refuses a call on a forked copy of a run that goes on (one that has stopped
        answers as it would in its own process)."""
        channel = self._channel
        if channel.phase != _ENDED:
            raise RuntimeError(
                f"{what}: this AskTell's run goes on in the process that made it (pid "
                f"{channel.pid}), and a forked process copies none of its threads: make an "
                "AskTell in this process, or save the run with checkpoint= and go on from "
                "it with resume=")

    def _ended(self, what: str) -> RuntimeError:
        channel = self._channel
        if channel.error is not None:
            return RuntimeError(f"{what}: the run ended with an error "
                                f"({type(channel.error).__name__}: {channel.error})")
        if channel.result is None:
            return self._cut_short(what)
        reason = channel.result["stop_reason"]
        return RuntimeError(f"{what}: the run has stopped (stop reason \"{reason}\"): "
                            "result() gives its Result")

    @_warning
    @_counted
    def ask(self) -> Asked:
        """The genomes the algorithm wants scored next, in the order `tell` takes their
        values: a 2-D array, or a list of trees, networks or dicts of a bv.Space."""
        # The turn taken by `with` on the lock itself, which no Ctrl-C parts from its
        # release (a thread that comes in between the look and the entry waits its turn).
        if self._channel.forks != _forks:
            self._check_copy("ask")
        if self._in_use.locked():
            raise RuntimeError(_BUSY.format("ask"))
        with self._in_use:
            self._settle()
            channel = self._channel
            if channel.phase == _ENDED:
                raise self._ended("ask")
            if self._events is not None and self._events.on:
                raise RuntimeError(self._one_at_a_time("ask"))
            if self._tickets.generation is not None:
                raise RuntimeError("ask: this generation's genomes are out by ask_one: tell "
                                   "each with tell_one (a generation is asked and told one "
                                   "way)")
            if channel.phase == _ASKED and not self._again:
                raise RuntimeError("ask: the genomes asked before are still waiting for their "
                                   "values: tell them first")
            self._again = False
            batch = channel.batch
            asked: Any
            if channel.exchange is not None:
                if channel.phase == _ASKED:
                    batch = channel.exchange.genomes()  # as posted, after an edited copy
                # Made for this ask; the checks of the tell read the shape of a view of it,
                # which the caller can't set.
                asked, channel.batch = batch, batch.view()
            elif isinstance(batch, np.ndarray):
                asked = np.array(batch[np.newaxis] if self._single else batch, copy=True)
            else:
                # A Space's dicts as copies: the constraint functions score them as asked.
                asked = [batch] if self._single else [_params(g) for g in batch]
            channel.phase = _ASKED
            self._given = asked
            return cast(Asked, asked)  # the genome's kind, as its settings tell type checkers

    @_warning
    def tell(self, values: Any, gradients: Any = None, *, constraint_values: Any = None,
             jacobians: Any = None) -> None:
        """Takes the values of the genomes asked last, in their order, and returns when the
        run has asked for its next genomes or stopped (then `done`)."""
        if self._channel.forks != _forks:
            self._check_copy("tell")
        if self._in_use.locked():
            raise RuntimeError(_BUSY.format("tell"))
        with self._in_use:
            self._settle()
            channel = self._channel
            if channel.phase == _ENDED:
                raise self._ended("tell")
            if self._events is not None and self._events.on:
                raise RuntimeError(self._one_at_a_time("tell"))
            tickets = self._tickets
            if tickets.generation is not None:
                raise RuntimeError("tell: this generation's genomes are out by ask_one: tell "
                                   "each with tell_one")
            if channel.phase != _ASKED:
                raise RuntimeError("`tell` was called without a preceding `ask`")
            self._refuse_edited()
            told = gradients is None and constraint_values is None and jacobians is None
            exchange = channel.exchange
            if (exchange is not None and told and tickets.path is None
                    and exchange.tell(values)):
                # An array of the batch's scores, checked and copied by the exchange.
                channel.phase = _RUNNING
            else:
                reply = None
                if self._plain and told:
                    reply = _plain_reply(values, channel.batch, self._objectives)
                if reply is None:
                    reply = self._reply(values, gradients, constraint_values, jacobians)
                if tickets.path is not None:
                    # A later resume with tickets out goes through this generation again.
                    tickets.log.append({"batch": _encoded(reply)})
                    try:
                        tickets.write()
                    except OSError as e:
                        # Not taken: told again, the batch is logged once.
                        tickets.log.pop()
                        e.add_note("the values were not taken: tell them again")
                        raise
                self._hand(reply)
            self._given = None
            self._settle()
            if channel.error is not None:
                _note_told_violations(channel.error, self._dropped)
                raise channel.error
            if tickets.path is not None:  # without a checkpoint no save starts a new log
                tickets.saved()

    def _refuse_edited(self) -> None:
        """Refuses the tell of genomes changed since ask() handed them out."""
        channel = self._channel
        exchange = channel.exchange
        if self._given is None:
            return
        if exchange is not None:
            if exchange.unchanged(channel.batch):
                return
            try:
                posted = exchange.genomes()
            except SystemError:
                # No batch posted any more: the run stopped waiting for this one (the
                # interpreter's exit ended it), which the hand-over below finds.
                return
            where = _edit(channel.batch, posted)
        else:
            batch = channel.batch
            if self._single:
                batch = batch[np.newaxis] if isinstance(batch, np.ndarray) else [batch]
            where = _edit(self._given, batch)
        if where is None:
            return
        self._again = True
        raise ValueError(_EDITED.format(what="tell", where=where,
                                        again="ask() gives them again as asked"))

    def _refuse_edited_one(self, ticket: _Ticket, one: Any) -> None:
        """Refuses the tell_one of a genome changed since ask_one handed it out; the
        ticket is handed out again."""
        given = ticket._given
        if given is None:
            return
        if isinstance(one, np.ndarray):
            given = given.reshape(1, -1) if isinstance(given, np.ndarray) else given
            where = _edit(given, one.reshape(1, -1))
        else:
            where = _edit([given], list(one))
        if where is None:
            return
        self._tickets.again.insert(0, ticket)
        where = where.replace("genome 0, ", "", 1).replace(" (genome 0)", "", 1)
        raise ValueError(_EDITED.format(
            what="tell_one", where=where,
            again=f"ask_one() gives ticket {ticket.number} again, its genome as asked"))

    def _hand(self, reply: Any, relay: bool = True) -> None:
        """Gives the run the answer of the batch asked; `relay`: stays awake a while for
        the run's next batch."""
        channel = self._channel
        exchange = channel.exchange
        if exchange is None:
            with channel.lock:
                channel.reply, channel.phase = reply, _RUNNING
                channel.cond.notify_all()
            if relay:
                channel.relay.handed(_CALLER)
            return
        scores, violations = reply
        if violations is not None and self._dropped is not None:
            # The run's own refusal, raised from its fitness as run raises it.
            exchange.refuse(runner._constraints_refused(
                self._dropped, "the batch fitness returned violations, (scores, violations)"))
        else:
            exchange.answer(np.ascontiguousarray(scores, dtype=np.float64),
                            None if violations is None
                            else np.ascontiguousarray(violations, dtype=np.float64))
        channel.phase = _RUNNING

    def _reply(self, values: Any, gradients: Any, constraint_values: Any,
               jacobians: Any, batch: Any = None) -> Any:
        """The told values in the form the run's fitness returns, or an error naming what
        to tell instead; nothing changes before it returns. `batch`: the genomes told, when
        not the whole batch asked (one, for tell_one)."""
        if batch is None:
            batch = self._channel.batch
        count = 1 if self._single else len(batch)
        genes = (np.asarray(batch).reshape(count, -1).shape[1]
                 if isinstance(batch, np.ndarray) else 0)
        _count(values, count)
        self._check_parts("tell", genes, gradients, constraint_values, jacobians)
        m = self._constraints
        if self._differences:
            return _numbers(values, count, _NO_TOLD_VIOLATION)
        if self._valued and self._functions is not None:
            told, own = _scores(values, count, self._objectives, counted=True)
            if own is not None and np.any(own):
                raise own_violation_refused()
            valued = [self._functions.valued_at(g, v) for g, v in zip(batch, told)]
            return told, np.array(valued, dtype=np.float64).reshape(count, m)
        if self._gradients or m > 0:
            # A (score, violation) pair told as a value: say where each part goes.
            beside = (", with its gradient in `gradients`" if m == 0 else
                      f", with its {m} constraint values in `constraint_values=` of `tell`"
                      + (" and its gradient in `gradients`" if self._gradients else ""))
            scores = _numbers(values, count, beside)
        elif self._functions is not None:
            told, own = _scores(values, count, self._objectives, counted=True)
            functions = np.array([self._functions.violation(self._functions.values(g))
                                  for g in batch], dtype=np.float64)
            return told, (np.zeros(count) if own is None else own) + functions
        else:
            told, own = _scores(values, count, self._objectives, counted=True)
            # None when nothing was told infeasible, as a fitness that returns no violation;
            # a method that steps on the score alone refuses any (score, violation) told, 0
            # too, as run refuses a fitness that returns one.
            paired = self._dropped is not None and not isinstance(values, np.ndarray) and any(
                isinstance(a, tuple) and len(a) == 2 for a in _listed(values, count))
            return told, own if own is not None and (paired or np.any(own)) else None
        grads = None if gradients is None else _matrix("the gradients", gradients,
                                                       (count, genes))
        if m == 0:
            return scores, grads
        if holds_truth_values(constraint_values):
            raise TypeError(f"tell: the constraint values: {TRUTH_REFUSED}")
        rows = _matrix("the constraint values", constraint_values, (count, m))
        if grads is None:
            # The batch answer with a row of constraint values per genome.
            return scores, rows
        jacobian = _matrix("the jacobians", jacobians, (1, m, genes))
        return float(scores[0]), grads[0], rows[0], jacobian[0]

    def _check_parts(self, what: str, genes: int, gradient: Any, constraint_values: Any,
                     jacobian: Any) -> None:
        """The checks of what is told beside the values, for `tell` and `tell_one` alike:
        the parts this run takes, in the words of each call's own form."""
        one = what == "tell_one"
        call = "tell_one(ticket, value" if one else "tell(values"
        gradients = "gradient" if one else "gradients"
        if self._gradients and gradient is None:
            rows = f"a row of {genes}" if one else f"one row of {genes} per genome asked"
            raise TypeError(f"{what}: this algorithm takes supplied gradients: {call}, "
                            f"{gradients}), {rows} (or make the AskTell with "
                            "combined_gradient=False for finite differences)")
        if not self._gradients and gradient is not None:
            if self._differences or _gradient_method(self._algorithm) is not None:
                raise TypeError(f"{what}: this run takes its gradients by finite differences: "
                                f"{call}) alone, or make the AskTell with "
                                "combined_gradient=True to tell them")
            # pycma's tell(solutions, values) lands here: the values go first, alone.
            pycma = "" if one else (" (pycma's tell(solutions, values) is tell(values) here: "
                                    "the genomes are those ask gave)")
            raise TypeError(f"{what}: this algorithm takes no gradients: {call}) alone{pycma}")
        m = self._constraints
        jacobians = "a Jacobian" if one else "Jacobians"
        if m == 0 and (constraint_values is not None or jacobian is not None):
            # A count of constraints is what neither of these takes: say what they take.
            if self._functions is not None:
                raise TypeError(f"{what}: the constraint functions give the constraint "
                                f"values: {call}) alone")
            if self._objectives > 1:
                raise TypeError(f"{what}: with several objectives a value is (scores, "
                                "violation), the violation the sum of what the constraints "
                                "are broken by; or make the AskTell with the constraints as "
                                "functions (constraints=[g, ...]), which give the violations")
            raise TypeError(f"{what}: constraint values and {jacobians} need constraints= of "
                            "AskTell (the number of constraints)")
        if self._valued and constraint_values is not None:
            raise TypeError(f"{what}: the constraint functions give the constraint values: "
                            f"{call}) alone")
        if m > 0 and constraint_values is None and not self._valued:
            raise TypeError(f"{what}: with constraints={m}, {call}, "
                            f"{gradients + ', ' if self._gradients else ''}constraint_values="
                            f"...) with {m} values{'' if one else ' per genome asked'}")
        if m > 0 and self._gradients and jacobian is None:
            too = (f"a gradient, the Jacobian too: jacobian= of shape ({m}, {genes})" if one
                   else f"gradients, the Jacobians too: jacobians= of shape (1, {m}, {genes})")
            raise TypeError(f"{what}: with constraints and {too}")
        if m > 0 and not self._gradients and jacobian is not None:
            goes = "a Jacobian goes with a gradient" if one else "Jacobians go with gradients"
            raise TypeError(f"{what}: {goes}, which this algorithm doesn't take")

    # --- one genome at a time ----------------------------------------------------------

    @_warning
    @_counted
    def ask_one(self) -> tuple[_Ticket, One] | None:
        """(ticket, genome): one genome to score, told back with `tell_one(ticket, value)`
        in any order, several out at once; None at once when every genome of the generation
        is out (the generation ends when the last is told)."""
        with self._free("ask_one"):
            self._settle()
            if self._channel.saver is not None and self._channel.phase != _ENDED:
                self._channel.saver.hand_out("ask_one")
            self._log_interrupted()
            if not self._hands_one():
                self._tickets.saved()
            ticket = self._hand_one("ask_one")
            if ticket is None:
                return None
            try:
                self._tickets.write()
            except OSError as e:
                # Else out with no one holding it, and its generation could never end.
                self._tickets.again.insert(0, ticket)
                e.add_note(f"ticket {ticket.number} is handed out by the next ask_one")
                raise
            ticket._given = self._genome_of(ticket)
            return ticket, ticket._given

    @_warning
    def tell_one(self, ticket: _Ticket, value: Any, gradient: Any = None, *,
                 constraint_values: Any = None, jacobian: Any = None) -> None:
        """Takes the value of the genome of `ticket` (the forms `tell` takes for one
        genome: a value; a gradient row; a row of constraint values and their Jacobian);
        the last of a generation returns when the run has asked its next genomes or
        stopped."""
        with self._free("tell_one"):
            self._settle()
            self._log_interrupted()
            if not self._hands_one():
                self._tickets.saved()
            if not isinstance(ticket, Ticket):
                raise TypeError(f"tell_one takes a ticket that ask_one gave, got "
                                f"{_form(ticket)}")
            if self._channel.phase == _ENDED:
                raise self._ended("tell_one")
            if self._hands_one():
                self._check_out(ticket)
                one = self._pending_batch(ticket)
                self._refuse_edited_one(ticket, one)
                parts = self._one_reply(one, value, gradient, constraint_values, jacobian)
                self._async_take(ticket, parts)
                ticket._given = None
                return
            self._check_ticket(ticket)
            one = self._one_of(ticket)
            self._refuse_edited_one(ticket, one)
            parts = self._one_reply(one, value, gradient, constraint_values, jacobian)
            self._take_one(ticket, parts)
            ticket._given = None

    def _hand_one(self, what: str) -> _Ticket | None:
        """The next ticket out, asking the next generation when none is out."""
        tickets = self._tickets
        if self._hands_one():
            self._reconcile()
        if tickets.again:
            return tickets.again.pop(0)
        channel = self._channel
        if channel.phase == _ENDED:
            raise self._ended(what)
        if self._hands_one():
            return self._async_ask()
        generation = tickets.generation
        if generation is None:
            if channel.phase == _ASKED:
                raise RuntimeError(f"{what}: the genomes asked by ask() are waiting for "
                                   "their values: tell them with tell() first (a generation "
                                   "is asked and told one way)")
            batch = channel.batch
            count = 1 if self._single else len(batch)
            generation = tickets.generation = _Generation(batch, count)
            channel.phase = _ASKED
            tickets.used = True
            if self._events is not None:
                self._events.wanted = True
            if count == 0:
                self._end_generation()
                return self._hand_one(what)
        if len(generation.tickets) == generation.count:
            return None  # the generation's barrier
        ticket = Ticket(channel, tickets.next, len(generation.tickets))
        tickets.next += 1
        generation.tickets.append(ticket)
        tickets.log.append({"ask": ticket.number})
        return ticket

    def _genome_of(self, ticket: _Ticket) -> Any:
        if self._hands_one():
            one = self._pending_batch(ticket)
            return np.array(one[0], copy=True) if isinstance(one, np.ndarray) \
                else _params(one[0])
        generation = self._tickets.generation
        assert generation is not None
        batch = generation.batch
        if isinstance(batch, np.ndarray):
            return np.array(batch if self._single else batch[ticket._index], copy=True)
        one = batch if self._single else batch[ticket._index]
        # A Space's dict as a copy, as ask() gives it: the constraint functions score it
        # as asked.
        return _params(one)

    def _check_ticket(self, ticket: _Ticket) -> None:
        if ticket._owner is not self._channel:
            raise ValueError(f"tell_one: ticket {ticket.number} was given by another "
                             "AskTell (or before a resume: the resumed one hands out the "
                             "tickets out again)")
        if ticket._told:
            raise ValueError(f"tell_one: ticket {ticket.number} was told already")
        generation = self._tickets.generation
        if generation is None or ticket not in generation.tickets \
                or ticket in self._tickets.again:
            raise ValueError(f"tell_one: ticket {ticket.number} is not out")

    def _one_of(self, ticket: _Ticket) -> Any:
        """The genome of a ticket of the generation out, as a batch of one."""
        generation = self._tickets.generation
        assert generation is not None
        batch = generation.batch
        return batch if self._single else batch[ticket._index:ticket._index + 1]

    def _one_reply(self, one: Any, value: Any, gradient: Any, constraint_values: Any,
                   jacobian: Any) -> Any:
        """The one genome's told value in the form `_reply` gives for a batch of it."""
        genes = (np.asarray(one).reshape(1, -1).shape[1] if isinstance(one, np.ndarray)
                 else 0)
        m = self._constraints
        self._check_parts("tell_one", genes, gradient, constraint_values, jacobian)
        if holds_truth_values(constraint_values):
            raise TypeError(f"tell_one: the constraint values: {TRUTH_REFUSED}")
        rows = [None if gradient is None else _row("the gradient", gradient, (genes,)),
                None if constraint_values is None
                else _row("the constraint values", constraint_values, (m,)),
                None if jacobian is None else _row("the jacobian", jacobian, (m, genes))]
        try:
            if not (self._gradients or m > 0 or self._functions is not None):
                # The violation as read, the batch's None decided when all are in.
                return _scores([value], 1, self._objectives)
            gradients, constraint_rows, jacobians = (None if r is None else r[np.newaxis]
                                                     for r in rows)
            return self._reply([value], gradients, constraint_rows, jacobians, batch=one)
        except (TypeError, ValueError) as e:
            text = str(e)
            if not text.startswith("tell: "):
                raise
            text = text.replace("tell: the value of genome 0", "tell_one: the value", 1)
            text = text.replace("`constraint_values=` of `tell`",
                                "`constraint_values=` of `tell_one`", 1)
            raise type(e)(text.replace("tell: ", "tell_one: ", 1)) from None

    def _take_one(self, ticket: _Ticket, parts: Any) -> None:
        tickets = self._tickets
        generation = tickets.generation
        assert generation is not None
        ticket._told = True
        generation.parts[ticket._index] = parts
        generation.left -= 1
        tickets.log.append({"tell": ticket.number, "value": _encoded(parts)})
        try:
            tickets.write()
        except OSError as e:
            e.add_note(f"the value of ticket {ticket.number} was taken")
            failed: OSError | None = e
        else:
            failed = None
        if generation.left == 0 and len(generation.tickets) == generation.count:
            # Its last value: the generation ends even when its record could not be
            # written, so that the run goes on.
            self._end_generation()
            tickets.saved()
        if failed is not None:
            raise failed

    def _end_generation(self) -> None:
        """Tells the generation's values in asked order; returns when the run has asked
        its next genomes or stopped."""
        channel = self._channel
        generation = self._tickets.generation
        assert generation is not None
        self._tickets.generation = None
        # A run that hands points out one at a time parks for the next call instead of
        # asking through the relay: no answer comes there to stay awake for.
        self._hand(self._joined(generation), relay=self._events is None)
        self._settle()
        if channel.error is not None:
            raise channel.error

    def _joined(self, generation: _Generation) -> Any:
        """The generation's answer, as `_reply` gives it for the values told in a batch."""
        return self._joined_parts(generation.parts, generation.count, generation.batch)

    def _joined_parts(self, parts: list[Any], count: int, batch: Any) -> Any:
        if self._single:
            return parts[0]
        if count == 0:
            genes = batch.shape[-1] if isinstance(batch, np.ndarray) else 0
            m = self._constraints
            return self._reply([], np.zeros((0, genes)) if self._gradients else None,
                               np.zeros((0, m)) if m else None, None)
        first = np.concatenate([p[0] for p in parts])
        second = np.concatenate([p[1] for p in parts])
        if not (self._gradients or self._constraints > 0 or self._functions is not None):
            return first, second if np.any(second) else None
        return first, second

    def _replay(self) -> None:
        """Goes on from the record of a resumed save: its asks and tells, in order."""
        tickets = self._tickets
        log, tickets.replay = tickets.replay, []
        if not log and not tickets.asynchronous:
            return
        if self._channel.saver is not None:
            self._channel.saver.hand_out("AskTell")
        tickets.used = True
        if tickets.asynchronous:
            if self._events is None or self.done:
                return
            self._events.wanted = True
            self._async_replay(log)
            return
        out: dict[int, _Ticket] = {}
        for event in log:
            if self.done:
                break
            if "batch" in event:
                channel = self._channel
                self._hand(_decoded(event["batch"]), relay=False)
                self._settle()
                if channel.error is not None:
                    raise channel.error
                continue
            if "ask" in event:
                ticket = self._hand_one("resume")
                if (None if ticket is None else ticket.number) != event["ask"]:
                    raise ValueError(_NOT_FOLLOWED)
                if ticket is not None:
                    out[ticket.number] = ticket
            elif event["tell"] not in out:
                raise ValueError(_NOT_FOLLOWED)
            elif self._hands_one():
                # A Bo gone over to one point at a time since the save.
                self._async_take(out.pop(event["tell"]), self._told_part(event["value"]))
            else:
                ticket = out.pop(event["tell"])
                self._take_one(ticket, self._told_part(event["value"]))
        tickets.again = [t for t in out.values() if not t._told]

    def _told_part(self, value: Any) -> Any:
        """A told value of the record, refused unless in the form this run's tell_one gives
        one (else it would fail only at the tell that ends its generation)."""
        part = _decoded(value)
        if not (self._gradients or self._constraints > 0 or self._functions is not None
                or self._single):
            m = self._objectives
            like = _scores([0.0 if m == 1 else [0.0] * m], 1, m)
            if _value_form(part) != _value_form(like):
                raise ValueError("a told value of another form than this run's")
        return part

    # --- Bo one point at a time --------------------------------------------------------

    def _one_at_a_time(self, what: str) -> str:
        if self._kind == "De":
            return (f"{what}: this De run (asynchronous=True) hands out its trials one at a "
                    "time since its first population: ask_one and tell_one")
        return (f"{what}: this Bo run hands out its points one at a time since its first "
                "ticket: ask_one and tell_one")

    def _hands_one(self) -> bool:
        return self._events is not None and self._events.on

    def _post(self, event: Any) -> None:
        """Lets the parked run make the generation of `event`; returns when it is parked
        again or has stopped."""
        channel = self._channel
        assert self._events is not None
        with channel.lock:
            self._events.event = event
            channel.phase = _RUNNING
            channel.cond.notify_all()
        self._settle()

    def _reconcile(self) -> None:
        """Pending points without a ticket (a resume without the record): handed out again
        with new numbers."""
        assert self._events is not None
        tickets = self._tickets
        while len(self._numbers) < len(self._events.pending):
            ticket = Ticket(self._channel, tickets.next, -1)
            tickets.next += 1
            self._numbers.append(ticket.number)
            self._out[ticket.number] = ticket
            tickets.again.append(ticket)

    def _pending_batch(self, ticket: _Ticket) -> Any:
        """The pending point of a ticket, as a batch of one (a Space's dict in a list)."""
        assert self._events is not None
        row = self._events.pending[self._numbers.index(ticket.number)]
        one = np.array([row], dtype=np.int64 if self._integer else np.float64)
        return one if self._space is None else [self._space.decode(one[0])]

    def _async_ask(self) -> _Ticket | None:
        events, tickets, channel = self._events, self._tickets, self._channel
        assert events is not None
        slots = self._slots if events.slots is None else events.slots
        if len(events.pending) >= slots:
            return None  # every slot of the batch is out
        if self._budget is not None and events.evaluations + len(events.pending) >= self._budget:
            return None  # the points out spend the stop's budget: none would be told
        before = (list(self._numbers), tickets.next)
        try:
            self._post(("ask",))
        except KeyboardInterrupt:
            # The run chooses its point all the same: handed out (and logged) next.
            self._unlogged = (before, None)
            raise
        if channel.phase == _ENDED:
            if channel.error is not None:
                raise channel.error
            return None  # the run stopped with this generation: nothing to hand out
        if len(events.pending) == len(before[0]):
            # The algorithm's own evaluation budget is out: nothing chosen, yet a generation
            # of the run, which a resume makes again.
            self._async_saved(before, {"ask": None})
            return None
        ticket = Ticket(channel, tickets.next, -1)
        tickets.next += 1
        self._numbers.append(ticket.number)
        self._out[ticket.number] = ticket
        self._async_saved(before, {"ask": ticket.number})
        return ticket

    def _log_interrupted(self) -> None:
        """Logs the event of an ask_one or tell_one that Ctrl-C interrupted while the run
        made its generation, now that the run is parked again; an ask's point goes out with
        the next ask_one under the number it would have had."""
        if self._unlogged is None:
            return
        before, event = self._unlogged
        self._unlogged = None
        if event is None:
            assert self._events is not None
            grown = len(self._events.pending) > len(before[0])
            event = {"ask": self._tickets.next if grown else None}
        self._async_saved(before, event)
        self._reconcile()

    def _check_out(self, ticket: _Ticket) -> None:
        if ticket._owner is not self._channel:
            raise ValueError(f"tell_one: ticket {ticket.number} was given by another "
                             "AskTell (or before a resume: the resumed one hands out the "
                             "tickets out again)")
        if ticket._told:
            raise ValueError(f"tell_one: ticket {ticket.number} was told already")
        if ticket.number not in self._out or ticket in self._tickets.again:
            raise ValueError(f"tell_one: ticket {ticket.number} is not out")

    def _async_take(self, ticket: _Ticket, parts: Any, log: bool = True) -> None:
        """The generation that returns the ticket's point with its value."""
        tickets, channel = self._tickets, self._channel
        index = self._numbers.index(ticket.number)
        before = (list(self._numbers), tickets.next)
        reply = self._joined_parts([parts], 1, None)
        ticket._told = True
        del self._out[ticket.number]
        self._numbers.pop(index)
        event = {"tell": ticket.number, "value": _encoded(parts)}
        try:
            self._post(("tell", index, reply))
        except KeyboardInterrupt:
            # Taken: the run makes its generation all the same; logged once it is parked.
            if log:
                self._unlogged = (before, event)
            raise
        if channel.error is not None:
            raise channel.error
        if log:
            self._async_saved(before, event)

    def _async_saved(self, before: tuple[list[int], int], event: Any) -> None:
        """Logs an event; a save written since (it holds the run up to the generation
        before the event, and the event's choice) starts the log afresh with it."""
        tickets = self._tickets
        signature = _signature(tickets.path)
        if tickets.path is not None and signature != tickets.signature:
            tickets.signature = signature
            try:
                tickets.digest = _digest(tickets.path)
            except OSError:
                tickets.digest = None
            if self.done:
                # Written at the stop, after the event's generation: a resume from it
                # first hands a point out.
                tickets.out, tickets.base, tickets.log = list(self._numbers), tickets.next, []
            else:
                tickets.out, tickets.base, tickets.log = before[0], before[1], [event]
            tickets.asynchronous = True
        else:
            tickets.log.append(event)
        try:
            tickets.write()
        except OSError as e:
            e.add_note("the value told was taken")
            raise

    def _async_replay(self, log: list[Any]) -> None:
        """A resumed Bo handing out points one at a time: the run, resumed, makes the
        generation of the log's first event; then the others follow."""
        tickets, channel = self._tickets, self._channel
        assert self._events is not None
        tickets.log, tickets.asynchronous = list(log[:1]), True
        self._numbers = list(tickets.out)
        # Without a first event (written at the stop), the resumed run hands a point out.
        first = log[0] if log else {"ask": tickets.next}
        if "tell" in first:
            # The run waits for the value of the point it returns.
            if first["tell"] not in self._numbers:
                raise ValueError(_NOT_FOLLOWED)
            self._numbers.remove(first["tell"])
            reply = self._joined_parts([self._told_part(first["value"])], 1, None)
            with channel.lock:
                channel.reply, channel.phase = reply, _RUNNING
                channel.cond.notify_all()
            self._settle()
            if channel.error is not None:
                raise channel.error
        # A point handed out evaluates nothing: the run is parked after it already.
        if first.get("ask") is not None and not self.done:
            self._numbers.append(first["ask"])
            tickets.next = first["ask"] + 1
        for number in self._numbers:
            self._out[number] = Ticket(channel, number, -1)
        for event in log[1:]:
            if self.done:
                break
            if "ask" in event:
                ticket = self._async_ask()
                if (None if ticket is None else ticket.number) != event["ask"]:
                    raise ValueError(_NOT_FOLLOWED)
            elif "tell" not in event or event["tell"] not in self._out:
                raise ValueError(_NOT_FOLLOWED)
            else:
                self._async_take(self._out[event["tell"]], self._told_part(event["value"]))
        tickets.again = [self._out[n] for n in self._numbers]

    # --- the end -----------------------------------------------------------------------

    @property
    def done(self) -> bool:
        """Whether the run has stopped (or ended with an error)."""
        return self._channel.phase == _ENDED

    @property
    def stage(self) -> int | None:
        """With a bv.Continuation, the stage (from 0) of the genomes asked; else None."""
        return self._channel.stage

    @property
    def stop_reason(self) -> StopReason | None:
        """Why the run stopped, as the Result says; None while it goes on."""
        result = self._channel.result
        return None if result is None else cast(StopReason, str(result["stop_reason"]))

    @_warning
    def result(self) -> Result[Best, Many]:
        """The Result of the stopped run, as `bv.run` returns it."""
        channel = self._channel
        if channel.phase != _ENDED:
            raise RuntimeError("result: the run hasn't stopped yet: ask and tell until done")
        if channel.error is not None:
            raise channel.error
        if channel.result is None:
            raise self._cut_short("result")
        if not self._warned:
            self._warned = True
            runner._warn_nothing_valid(channel.result)
            if self._functions is not None:
                runner._constraint_values(channel.result, self._functions, self._space)
                runner._warn_scored_before(channel.result, self._functions, self._resume)
        # Each call its own copy: a result changed in place leaves the next call's as run.
        fresh: Result[Best, Many] = _fresh(channel.result)
        return fresh

    if not TYPE_CHECKING:
        result = _ResultMethod(result)

        # Type checkers see no attribute beyond the class's own: a misspelt one stays an
        # error there, not an Any.
        def __getattr__(self, name: str) -> Any:
            # Only names no attribute has reach here: pycma's and others' loop says where.
            where = _LOOP_PEERS.get(name)
            raise AttributeError(f"'AskTell' object has no attribute {name!r}"
                                 + ("" if where is None else f": {where}"), name=name,
                                 obj=self)

    def _cut_short(self, what: str) -> RuntimeError:
        """The refusal of a call on a run that ended before its stop: closed, or ended by
        the interpreter's exit."""
        if self._closed:
            return RuntimeError(f"{what}: this AskTell was closed before its run stopped")
        return _ended_by_the_exit(what)

    def close(self) -> None:
        """Ends the run's thread now, as dropping the object does: a run still going on
        ends without a save (the last checkpoint stays), and every later ask and tell is
        refused; a stopped run's result() stays. Closing again does nothing."""
        self._closed = True
        self._finalizer()

    def __enter__(self) -> AskTell[Best, Many, Asked, One]:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        if self._closed and self._channel.result is None and self._channel.error is None:
            return "<AskTell closed>"
        state = (f"stopped: {self.stop_reason}" if self.done
                 else self._channel.phase)
        return f"<AskTell {state}>"

    def __reduce__(self) -> Any:
        # pickle, copy.copy and copy.deepcopy all ask this: a copy would share the run's
        # thread and its turns.
        raise TypeError("an AskTell owns a thread and can't be pickled or copied: save its run "
                        "with checkpoint= and checkpoint_every=, and go on with resume=")

