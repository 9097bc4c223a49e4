"""`processes`: a one-genome Python fitness scored on worker processes, as a batch fitness.

A fitness that holds the interpreter lock (pure Python) gains nothing from threads;
worker processes each have their own interpreter. The callable is pickled once in the
caller and unpickled once per worker; each generation's genomes travel in chunks and
the answers come back in row order, so a run gives the bits of the serial run.
"""

from __future__ import annotations

import concurrent.futures as cf
import contextlib
import math
import multiprocessing
import os
import pickle
import signal
import threading
import time
import traceback
import uuid
import weakref
from collections.abc import Callable, Iterator, Sequence
from types import TracebackType
from typing import Any

import numpy as np

__all__ = ["Processes", "processes"]

# --- in a worker --------------------------------------------------------------------------

# The fitness of each Processes object this worker serves, by key: unpickled once.
_installed: dict[str, Callable[..., Any]] = {}


def _watch_parent(parent: int) -> None:
    # A caller killed outright can't end its workers: they notice and leave.
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(1)


def _install(key: str, payload: bytes, parent: int) -> None:
    # Ctrl-C reaches the whole process group; the caller answers it and ends the workers.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    threading.Thread(target=_watch_parent, args=(parent,), daemon=True).start()
    _installed[key] = pickle.loads(payload)


class _Failure:
    """An exception of the fitness in a worker, the row it scored and its traceback text."""

    def __init__(self, row: int, error: BaseException, text: str) -> None:
        self.row, self.error, self.text = row, error, text


def _picklable(error: BaseException) -> BaseException:
    try:
        pickle.loads(pickle.dumps(error))
    except Exception:  # noqa: BLE001 - any failure to travel back
        return RuntimeError(f"{type(error).__qualname__}: {error}")
    return error


def _score(key: str, rows: Any, start: int, payload: bytes | None) -> list[Any] | _Failure:
    """The fitness's answers for `rows`, or the first failure (the later rows not scored)."""
    fitness = _installed.get(key)
    if fitness is None:
        if payload is None:
            raise RuntimeError("a worker of bv.processes without its fitness")
        fitness = _installed[key] = pickle.loads(payload)
    answers = []
    for i, row in enumerate(rows):
        try:
            answers.append(fitness(row))
        except Exception as error:  # noqa: BLE001 - raised again in the caller
            return _Failure(start + i, _picklable(error), traceback.format_exc())
    return answers


# --- in the caller ------------------------------------------------------------------------

def _end(held: list[cf.ProcessPoolExecutor | None], kill: bool = False) -> None:
    """Ends the pool in `held`, if any: the workers finish (or are killed) and are joined."""
    pool, held[0] = held[0], None
    if pool is None:
        return
    workers = list((getattr(pool, "_processes", None) or {}).values())
    if kill:
        # The pool offers no public way to stop a call in flight.
        for process in workers:
            process.terminate()
    # A killed pool fails its pending calls itself; cancelling them as well races with
    # that in the pool's own thread, which may then end before it joined the workers.
    pool.shutdown(wait=True, cancel_futures=not kill)
    for process in workers:
        process.join(5)
        if process.is_alive():
            process.kill()
            process.join()


# Near-equal chunks per worker and generation: a few balance uneven calls; more would pay
# the hand-over again.
_TASKS_PER_WORKER = 4


def _default_workers() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


# What the pool raises when it is first made or used as the interpreter exits.
_EXITING = ("can't register atexit after shutdown",
            "cannot schedule new futures after interpreter shutdown")


def _refuse_exiting(error: RuntimeError, executor: cf.Executor | None) -> None:
    """Raises `error`, said plainly when it is the pool's refusal at interpreter exit."""
    if executor is None and str(error) in _EXITING:
        raise RuntimeError("bv.processes can't start worker processes while the interpreter "
                           "exits (as in an atexit handler): score the genomes in this "
                           "process, or run before the interpreter exits") from None
    raise error


class Processes:
    """A one-genome fitness scored on worker processes: a batch fitness for `bv.run`.

    Made by `bv.processes`. Called with a batch of genomes (the rows of a matrix, or a
    tuple of trees or networks), it returns the fitness's answers in row order. `bv.run`
    recognises it and sets `batch=True` itself. The workers start at the first call
    and end at `close()`, at the end of a `with` block, when the object is collected, at
    interpreter exit, or when a call fails or is interrupted (the next call starts new
    ones). An executor of the user's is never shut down.
    """

    def __init__(self, fitness: Callable[..., Any], workers: int | None = None, *,
                 executor: cf.Executor | None = None, chunk: int | None = None) -> None:
        if not callable(fitness):
            raise TypeError(f"bv.processes needs a callable fitness, got "
                            f"{type(fitness).__name__}")
        if executor is not None and workers is not None:
            raise TypeError("give bv.processes workers= or executor=, not both")
        if workers is not None and (isinstance(workers, bool) or not isinstance(workers, int)
                                    or workers < 1):
            raise ValueError(f"workers must be a whole number of at least 1, got {workers!r}")
        if chunk is not None and (isinstance(chunk, bool) or not isinstance(chunk, int)
                                  or chunk < 1):
            raise ValueError(f"chunk must be a whole number of at least 1, got {chunk!r}")
        try:
            self._payload = pickle.dumps(fitness)
        except Exception as error:
            raise TypeError(
                f"bv.processes sends the fitness to its workers by pickling it, and "
                f"{fitness!r} can't be pickled ({error}): define it at the top level of a "
                "module (not a lambda or a nested function), or make it picklable"
            ) from error
        self.fitness = fitness
        self.workers = (None if executor is not None
                        else workers if workers is not None else _default_workers())
        self.executor = executor
        self.chunk = chunk
        self._key = uuid.uuid4().hex
        self._held: list[cf.ProcessPoolExecutor | None] = [None]
        self._lock = threading.Lock()
        self._finalizer = weakref.finalize(self, _end, self._held)

    def __repr__(self) -> str:
        where = (f"executor={self.executor!r}" if self.executor is not None
                 else f"workers={self.workers}")
        return f"bv.processes({getattr(self.fitness, '__qualname__', self.fitness)!r}, {where})"

    def __reduce__(self) -> Any:
        raise TypeError("a bv.processes object owns worker processes and can't be pickled")

    def _pool(self) -> cf.Executor:
        if self.executor is not None:
            return self.executor
        with self._lock:
            pool = self._held[0]
            if pool is None:
                pool = self._held[0] = cf.ProcessPoolExecutor(
                    max_workers=self.workers, mp_context=multiprocessing.get_context("spawn"),
                    initializer=_install, initargs=(self._key, self._payload, os.getpid()))
            return pool

    def _bounds(self, count: int) -> list[int]:
        if self.chunk is not None:
            return list(range(0, count, self.chunk)) + [count]
        parts = min(count, _TASKS_PER_WORKER * (self.workers or 8))
        return [i * count // parts for i in range(parts + 1)]

    def __call__(self, genomes: Any) -> list[Any]:
        count = len(genomes)
        if count == 0:
            return []
        bounds = self._bounds(count)
        try:
            pool = self._pool()
        except RuntimeError as refused:
            _refuse_exiting(refused, self.executor)
        payload = self._payload if self.executor is not None else None
        futures: list[cf.Future[Any]] = []
        try:
            for start, stop in zip(bounds, bounds[1:]):
                part = genomes[start:stop]
                if isinstance(part, np.ndarray):
                    part = part.copy()  # the run may refill its matrix for the next generation
                try:
                    futures.append(pool.submit(_score, self._key, part, start, payload))
                except RuntimeError as refused:
                    _refuse_exiting(refused, self.executor)
            answers: list[Any] = []
            for future in futures:
                done = future.result()
                if isinstance(done, _Failure):
                    error = done.error
                    error.add_note(f"raised by the fitness in a worker process of bv.processes, "
                                   f"scoring genome {done.row} of {count}; there:\n"
                                   + done.text.rstrip())
                    raise error
                answers.extend(done)
        except BaseException:
            if self.executor is None:
                _end(self._held, kill=True)
            else:
                for future in futures:
                    future.cancel()
            raise
        return answers

    def close(self) -> None:
        """Ends the workers (they finish no more calls); a later call starts new ones."""
        with self._lock:
            _end(self._held)

    def __enter__(self) -> Processes:
        return self

    def __exit__(self, kind: type[BaseException] | None, value: BaseException | None,
                 trace: TracebackType | None) -> None:
        self.close()


def processes(fitness: Callable[..., Any], workers: int | None = None, *,
              executor: cf.Executor | None = None, chunk: int | None = None) -> Processes:
    """Scores a one-genome fitness on worker processes, as a batch fitness of `bv.run`.

    `fitness` is what `bv.run` would call with one genome (it returns a number, None,
    (score, violation), or for several objectives a sequence of scores and perhaps a
    violation); it must be picklable, so defined at the top level of a module. The
    workers are started with "spawn": a script that uses this needs the
    `if __name__ == "__main__":` guard.

      workers: the number of worker processes (default: the CPUs this process may use).
      executor: any `concurrent.futures.Executor` instead, such as a
        `ProcessPoolExecutor` of your own or a Dask cluster's `client.get_executor()`;
        the fitness travels with each chunk and is unpickled once per worker process.
      chunk: genomes per task (default: {tasks} near-equal tasks per worker a generation).

    `fitness=bv.processes(f, workers=4)` gives `bv.run` a batch fitness: run sets
    `batch=True` itself. The results are those of the serial run, bit for bit. An
    exception of the fitness in a worker is raised by `run` with the worker's traceback
    in its notes; Ctrl-C ends the workers and the run.
    """
    return Processes(fitness, workers, executor=executor, chunk=chunk)


processes.__doc__ = (processes.__doc__ or "").replace("{tasks}", str(_TASKS_PER_WORKER))


# --- the answers as a batch answer ---------------------------------------------------------

_SINGLE = ("a fitness function returns a number, None (an invalid solution) or a tuple "
           "(score, constraint violation), not {}")
_PAIR = ("a fitness function's tuple is (score, constraint violation), two numbers, not a "
         "tuple of length {}")
_MULTI = ("a multi-objective fitness function returns a sequence of {} numbers, None (an "
          "invalid solution) or a tuple (scores, constraint violation), not {}")


def _number(value: Any, message: str) -> float:
    if isinstance(value, (str, bytes, bytearray)):
        raise TypeError(message.format(type(value).__name__))
    try:
        return float(value)
    except (TypeError, ValueError):
        raise TypeError(message.format(type(value).__name__)) from None


def _scores(value: Any, objectives: int) -> np.ndarray:
    message = _MULTI.format(objectives, "{}")
    if isinstance(value, (str, bytes, bytearray, dict)) or not isinstance(
            value, (Sequence, np.ndarray)):
        raise TypeError(message.format(type(value).__name__))
    row = np.array([_number(v, message) for v in value], dtype=np.float64)
    if len(row) != objectives:
        raise ValueError(f"the fitness function returned {len(row)} scores, for {objectives} "
                         "objectives")
    return row


def batch_answer(answers: Sequence[Any], objectives: int) -> tuple[np.ndarray, np.ndarray]:
    """One-genome answers as the batch form (scores, violations), read as `run` reads each."""
    count = len(answers)
    violations = np.zeros(count)
    if objectives == 1:
        scores = np.empty(count)
        for i, value in enumerate(answers):
            if value is None:
                scores[i] = math.nan
            elif isinstance(value, tuple):
                if len(value) != 2:
                    raise TypeError(_PAIR.format(len(value)))
                scores[i] = _number(value[0], _SINGLE)
                violations[i] = _number(value[1], _SINGLE)
            else:
                scores[i] = _number(value, _SINGLE)
        return scores, violations
    matrix = np.empty((count, objectives))
    for i, value in enumerate(answers):
        if value is None:
            matrix[i] = math.nan
        elif (isinstance(value, tuple) and len(value) == 2
              and not isinstance(value[0], (int, float, np.number))):
            matrix[i] = _scores(value[0], objectives)
            violations[i] = _number(value[1], "a multi-objective fitness function's tuple is "
                                    "(scores, constraint violation), the violation a number, "
                                    "not {}")
        else:
            matrix[i] = _scores(value, objectives)
    return matrix, violations


@contextlib.contextmanager
def ended_on_failure(fitness: Any) -> Iterator[None]:
    """Ends a Processes fitness's workers when the run fails or is interrupted, also
    between its calls (a Ctrl-C the run's own signal check saw first)."""
    try:
        yield
    except BaseException:
        if isinstance(fitness, Processes):
            fitness.close()
        raise


def as_batch(fitness: Processes, objectives: int, gradient: Any, combined_gradient: bool,
             constraints: int) -> Callable[[Any], tuple[np.ndarray, np.ndarray]]:
    """The batch fitness `run` hands the module for a Processes fitness."""
    if gradient is not None or combined_gradient or constraints:
        raise TypeError("bv.processes scores values (and violations) only: a gradient, a "
                        "combined gradient or constraint values need a fitness of their own")
    return lambda genomes: batch_answer(fitness(genomes), objectives)
