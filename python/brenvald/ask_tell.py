"""`AskTell`: a run driven from the user's own loop, `ask` for genomes, `tell` their scores.

The real run goes on, on a thread of its own, and stops at each batch evaluation until the
values are told: every result bit, counter, history row and checkpoint byte is that of
`bv.run` given a fitness that answers the same values. The run's thread calls no user code;
it is ended and joined when the object is collected, at interpreter exit, and when the run
fails.
"""

from __future__ import annotations

import atexit
import contextlib
import math
import operator
import os
import threading
import weakref
from collections.abc import Iterator, Mapping, Sequence
from collections.abc import Set as AbstractSet
from typing import Any

import numpy as np

from . import runner
from ._constraints import constraint_set
from .processes import _read, _read_answer
from .runner import Result
from .settings import Algorithm, Objective, Run, Stop, whole_argument
from .space import space_of

__all__ = ["AskTell"]


class _Abandoned(Exception):
    """Raised in the run's batch fitness when the object is gone: it ends the run unsaved."""


# What the run's thread is doing.
_RUNNING, _WAITING, _ASKED, _ENDED = "running", "waiting", "asked", "ended"


class _Channel:
    """The state the caller's thread and the run's thread share, under one condition."""

    def __init__(self) -> None:
        self.cond = threading.Condition()
        self.phase = _RUNNING
        self.batch: Any = None  # the genomes of the evaluation waiting for its values
        self.reply: Any = None  # the batch fitness's answer, or _Abandoned
        self.abandoned = False
        self.result: Result | None = None
        self.error: BaseException | None = None
        self.thread: threading.Thread | None = None
        self.stage: int | None = None

    def staged(self, index: int) -> None:
        """A Continuation's on_stage: the stage the next genomes belong to."""
        self.stage = index

    def evaluate(self, genomes: Any) -> Any:
        """The run's batch fitness: hands the genomes out, waits for their values."""
        with self.cond:
            if self.abandoned:
                raise _Abandoned
            self.batch, self.reply, self.phase = genomes, None, _WAITING
            self.cond.notify_all()
            while self.reply is None:
                self.cond.wait()
            reply, self.reply, self.batch = self.reply, None, None
        if reply is _Abandoned:
            raise _Abandoned
        return reply

    def end(self, result: Result | None, error: BaseException | None) -> None:
        with self.cond:
            self.result, self.error, self.phase = result, error, _ENDED
            self.cond.notify_all()


def _drive(channel: _Channel, fitness: Any, space: Any, arguments: dict[str, Any]) -> None:
    runner.quiet.on = True  # the caller's thread warns, from result()
    runner.constraint_rows.on = True  # a batch's constraint values come told, a row each
    result: Result | None = None
    error: BaseException | None = None
    try:
        result = runner.run(fitness=fitness, **arguments)
        if space is not None:
            space.name_result(result)
    except _Abandoned:
        pass
    except BaseException as e:  # noqa: BLE001 - raised again on the caller's thread
        error = e
    channel.end(result, error)


def _abandon(channel: _Channel) -> None:
    """Ends the run of a dropped object (its next evaluation raises) and joins its thread."""
    with channel.cond:
        channel.abandoned = True
        if channel.phase in (_WAITING, _ASKED):
            channel.reply = _Abandoned
        channel.cond.notify_all()
    thread = channel.thread
    if thread is not None and thread is not threading.current_thread():
        thread.join()
    _live.discard(channel)


# The channels of live objects, ended at exit before the module parks the threads that come
# back to it while the interpreter leaves (this hook is registered after the module's, so
# it runs first).
_live: set[_Channel] = set()


@atexit.register
def _end_all() -> None:
    for channel in list(_live):
        _abandon(channel)


def _gradient_method(record: Any) -> str | None:
    """The gradient method the algorithm runs ("mma", "first_order", "lbfgsb"), alone or in
    a Continuation's stages, and its `gradients`; None for any other."""
    if not isinstance(record, Mapping):
        return None
    kind = record.get("type")
    if kind == "continuation":
        return _gradient_method(record.get("algorithm"))
    if kind == "mma":
        return "mma"
    if kind in ("first_order", "lbfgsb"):
        return str(record.get("gradients") or "auto")
    return None


def _takes_gradients(record: Any, combined_gradient: bool | None, constraints: Any) -> bool:
    """Whether `tell` wants gradients: as `bv.run` with `combined_gradient=` takes them.
    Left out, only where `bv.run` could take none: gradients "supplied", or Mma with a
    number of constraints (their Jacobian comes told)."""
    method = _gradient_method(record)
    if method is None or method in ("forward", "central"):
        return False
    if combined_gradient is not None:
        return bool(combined_gradient)
    return method == "supplied" or (method == "mma" and isinstance(constraints, int)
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
    try:
        out = np.array(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"tell: {name} must be numbers in an array of shape {shape}, got "
                        f"{_form(value)}") from None
    if out.shape != shape:
        raise ValueError(f"tell: {name} must have shape {shape} (one row per genome asked), "
                         f"got shape {out.shape}")
    return out


def _count(values: Any, expected: int) -> None:
    if isinstance(values, (str, bytes, Mapping)) or not hasattr(values, "__len__"):
        raise TypeError(f"tell takes a sequence of values, one per genome asked, got "
                        f"{_form(values)}")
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


def _scores(values: Any, count: int, objectives: int) -> tuple[np.ndarray, np.ndarray]:
    """One answer per genome, each as a fitness returns it, as (scores, violations)."""
    _count(values, count)
    if isinstance(values, np.ndarray) and values.dtype.kind in "biuf":
        wanted = (count,) if objectives == 1 else (count, objectives)
        if values.shape == (count, 1) and objectives == 1:
            values = values.reshape(count)
        if values.shape != wanted:
            rows = (f"{count} values" if objectives == 1
                    else f"{count} rows of {objectives} objective values")
            raise ValueError(f"tell: the values must be {rows}, got an array of shape "
                             f"{values.shape}")
        return np.array(values, dtype=np.float64), np.zeros(count)
    answers = list(values)
    for i, answer in enumerate(answers):
        try:
            _read_answer(answer, objectives)
        except (TypeError, ValueError, OverflowError) as e:
            raise type(e)(f"tell: the value of genome {i}: {e}") from None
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
    _count(values, count)
    if isinstance(values, np.ndarray) and values.dtype.kind in "biuf":
        return _matrix("the values", values, (count,))
    out = np.empty(count)
    for i, value in enumerate(values):
        if value is None:
            out[i] = math.nan
            continue
        try:
            if isinstance(value, (str, bytes, tuple)):
                raise TypeError
            out[i] = float(value)
        except (TypeError, ValueError):
            raise TypeError(f"tell: the value of genome {i} must be a number or None (an "
                            f"invalid genome){beside}, got {_form(value)}") from None
        except OverflowError as e:
            raise OverflowError(f"tell: the value of genome {i}: {e}") from None
    return out


class AskTell:
    """A run driven from your own loop: `ask()` gives the genomes to score next,
    `tell(values)` takes their scores in the order asked.

    The settings are those of `bv.run` without a fitness: `genome`, `algorithm`,
    `objectives`, `stop` (or `config`), `constraints`, `combined_gradient`, `checkpoint`,
    `checkpoint_every`, `resume`, `history` and `reference`. The run is the one
    `bv.run` makes: told the values a fitness would return, `result()` is its
    Result bit for bit (best, front, counters, history; only the seconds differ).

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

    Dropping the object in the middle of a run ends the run's thread without a
    save; Ctrl-C in your loop leaves it as it was (a tell interrupted while it
    waits for the next genomes has been taken).
    """

    def __init__(
        self,
        config: Run | Mapping[str, Any] | str | None = None,
        *,
        genome: Any = None,
        algorithm: Algorithm | Mapping[str, Any] | None = None,
        objectives: Sequence[Objective] | Objective | None = None,
        stop: Stop | None = None,
        constraints: int | Sequence[Any] = 0,
        combined_gradient: bool | None = None,
        checkpoint: str | os.PathLike[str] | None = None,
        checkpoint_every: int | None = None,
        resume: str | os.PathLike[str] | None = None,
        history: bool = False,
        reference: Sequence[float] | np.ndarray | None = None,
    ) -> None:
        # As run builds them: a resume takes the settings left out from its checkpoint.
        settings = runner._settings(config, genome, algorithm, objectives, stop, None,
                                    runner._saved_record(config, resume))
        text = settings.text
        self._objectives = max(1, len(settings.senses()))
        self._algorithm = settings.algorithm()
        self._gradients = _takes_gradients(self._algorithm, combined_gradient, constraints)
        # Mma told values alone takes the gradient by differences, as `bv.run` does: each
        # ask is a point and its difference points.
        self._differences = not self._gradients and _gradient_method(
            settings.algorithm()) == "mma"
        # Constraint functions give each asked genome's violation, added to what is told.
        self._functions = constraint_set(constraints)
        if self._functions is not None:
            if self._gradients or self._differences:
                raise TypeError("AskTell: constraint functions go with values told alone; "
                                "with a gradient method tell the constraint values and "
                                "Jacobians (constraints= their number), or use bv.run")
            constraints = 0
        # As run refuses them; a negative count is the module's to refuse.
        self._constraints = operator.index(whole_argument("constraints", constraints))
        # With constraint values and gradients (Mma) the run asks one genome at a time, as
        # it calls a fitness; constraint values alone come a row per genome of a batch.
        self._single = self._constraints > 0 and self._gradients
        self._space = space_of(config, genome)
        channel = self._channel = _Channel()
        fitness: Any = channel.evaluate
        if self._space is not None:
            fitness = self._space.fitness(fitness, not self._single)
        arguments = dict(config=text, batch=not self._single,
                         combined_gradient=self._gradients, constraints=constraints,
                         checkpoint=checkpoint, checkpoint_every=checkpoint_every,
                         resume=resume, history=history, reference=reference)
        if (settings.algorithm() or {}).get("type") == "continuation":
            arguments["on_stage"] = channel.staged
        self._in_use = threading.Lock()
        self._warned = False
        self._finalizer = weakref.finalize(self, _abandon, channel)
        self._finalizer.atexit = False  # _end_all ends it, before the module's exit hook
        thread = threading.Thread(target=_drive, args=(channel, fitness, self._space, arguments),
                                  name="brenvald AskTell", daemon=True)
        channel.thread = thread
        _live.add(channel)
        thread.start()
        self._settle()
        if channel.error is not None:
            self._finalizer()
            raise channel.error

    # --- the turns ---------------------------------------------------------------------

    def _settle(self) -> None:
        """Waits until the run asks for values or has stopped."""
        channel = self._channel
        with channel.cond:
            while channel.phase == _RUNNING:
                channel.cond.wait(0.1)

    @contextlib.contextmanager
    def _turn(self, what: str) -> Iterator[None]:
        if not self._in_use.acquire(blocking=False):
            raise RuntimeError(f"{what}: another thread is calling this AskTell: ask and tell "
                               "from one thread at a time")
        try:
            yield
        finally:
            self._in_use.release()

    def _ended(self, what: str) -> RuntimeError:
        channel = self._channel
        if channel.error is not None:
            return RuntimeError(f"{what}: the run ended with an error "
                                f"({type(channel.error).__name__}: {channel.error})")
        reason = channel.result["stop_reason"] if channel.result is not None else "aborted"
        return RuntimeError(f"{what}: the run has stopped (stop reason \"{reason}\"): "
                            "result() gives its Result")

    def ask(self) -> Any:
        """The genomes the algorithm wants scored next, in the order `tell` takes their
        values: a 2-D array, or a list of trees, networks or dicts of a bv.Space."""
        with self._turn("ask"):
            self._settle()
            channel = self._channel
            if channel.phase == _ENDED:
                raise self._ended("ask")
            if channel.phase == _ASKED:
                raise RuntimeError("ask: the genomes asked before are still waiting for their "
                                   "values: tell them first")
            batch = channel.batch
            asked: Any
            if isinstance(batch, np.ndarray):
                asked = np.array(batch[np.newaxis] if self._single else batch, copy=True)
            else:
                # A Space's dicts as copies: the constraint functions score them as asked.
                asked = [batch] if self._single else [
                    dict(g) if type(g) is dict else g for g in batch]
            channel.phase = _ASKED
            return asked

    def tell(self, values: Any, gradients: Any = None, *, constraint_values: Any = None,
             jacobians: Any = None) -> None:
        """Takes the values of the genomes asked last, in their order, and returns when the
        run has asked for its next genomes or stopped (then `done`)."""
        with self._turn("tell"):
            self._settle()
            channel = self._channel
            if channel.phase == _ENDED:
                raise self._ended("tell")
            if channel.phase != _ASKED:
                raise RuntimeError("`tell` was called without a preceding `ask`")
            reply = self._reply(values, gradients, constraint_values, jacobians)
            with channel.cond:
                channel.reply, channel.phase = reply, _RUNNING
                channel.cond.notify_all()
            self._settle()
            if channel.error is not None:
                raise channel.error

    def _reply(self, values: Any, gradients: Any, constraint_values: Any,
               jacobians: Any) -> Any:
        """The told values in the form the run's fitness returns, or an error naming what
        to tell instead; nothing changes before it returns."""
        batch = self._channel.batch
        count = 1 if self._single else len(batch)
        genes = (np.asarray(batch).reshape(count, -1).shape[1]
                 if isinstance(batch, np.ndarray) else 0)
        _count(values, count)
        if self._gradients and gradients is None:
            raise TypeError(f"tell: this algorithm takes supplied gradients: tell(values, "
                            f"gradients), one row of {genes} per genome asked (or make the "
                            "AskTell with combined_gradient=False for finite differences)")
        if not self._gradients and gradients is not None:
            if self._differences or _gradient_method(self._algorithm) is not None:
                raise TypeError("tell: this run takes its gradients by finite differences: "
                                "tell(values) alone, or make the AskTell with "
                                "combined_gradient=True to tell them")
            raise TypeError("tell: this algorithm takes no gradients: tell(values) alone")
        m = self._constraints
        if m == 0 and (constraint_values is not None or jacobians is not None):
            raise TypeError("tell: constraint values and Jacobians need constraints= of "
                            "AskTell (the number of constraints)")
        if m > 0 and constraint_values is None:
            raise TypeError(f"tell: with constraints={m}, tell(values, "
                            f"{'gradients, ' if self._gradients else ''}constraint_values="
                            f"...) with {m} values per genome asked")
        if m > 0 and self._gradients and jacobians is None:
            raise TypeError(f"tell: with constraints and gradients, the Jacobians too: "
                            f"jacobians= of shape (1, {m}, {genes})")
        if m > 0 and not self._gradients and jacobians is not None:
            raise TypeError("tell: Jacobians go with gradients, which this algorithm doesn't "
                            "take")
        if self._differences:
            return _numbers(values, count, "")
        if self._gradients or m > 0:
            scores = _numbers(values, count)
        elif self._functions is not None:
            told, own = _scores(values, count, self._objectives)
            return told, own + np.array([self._functions.violation(self._functions.values(g))
                                         for g in batch], dtype=np.float64)
        else:
            told, own = _scores(values, count, self._objectives)
            # None when nothing was told infeasible, as a fitness that returns no violation.
            return told, own if np.any(own) else None
        grads = None if gradients is None else _matrix("the gradients", gradients,
                                                       (count, genes))
        if m == 0:
            return scores, grads
        rows = _matrix("the constraint values", constraint_values, (count, m))
        if grads is None:
            # The batch answer with a row of constraint values per genome.
            return scores, rows
        jacobian = _matrix("the jacobians", jacobians, (1, m, genes))
        return float(scores[0]), grads[0], rows[0], jacobian[0]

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
    def stop_reason(self) -> str | None:
        """Why the run stopped, as the Result says; None while it goes on."""
        result = self._channel.result
        return None if result is None else str(result["stop_reason"])

    def result(self) -> Result:
        """The Result of the stopped run, as `bv.run` returns it."""
        channel = self._channel
        if channel.phase != _ENDED:
            raise RuntimeError("result: the run hasn't stopped yet: ask and tell until done")
        if channel.error is not None:
            raise channel.error
        assert channel.result is not None
        if not self._warned:
            self._warned = True
            runner._warn_nothing_valid(channel.result)
            if self._functions is not None:
                runner._constraint_values(channel.result, self._functions, self._space)
        return channel.result

    def __repr__(self) -> str:
        state = (f"stopped: {self.stop_reason}" if self.done
                 else self._channel.phase)
        return f"<AskTell {state}>"

    def __reduce__(self) -> Any:
        # pickle, copy.copy and copy.deepcopy all ask this: a copy would share the run's
        # thread and its turns.
        raise TypeError("an AskTell owns a thread and can't be pickled or copied: save its run "
                        "with checkpoint= and checkpoint_every=, and go on with resume=")

