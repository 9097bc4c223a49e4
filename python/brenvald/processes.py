"""`processes`: a one-genome Python fitness scored on worker processes, as a batch fitness.

A fitness that holds the interpreter lock (pure Python) gains nothing from threads;
worker processes each have their own interpreter. The callable is pickled once in the
caller and unpickled once per worker; each generation's genomes travel in chunks and
the answers, read by the run's own reading of an answer, come back in row order, so a
run gives the bits of the serial run. Where handing the genomes over costs more than it
gains, the caller scores them itself, a genome at a time as the serial run does, which
gives the same bits. On Linux the workers are forked from a fork server (NumPy and
brenvald imported once, no thread), elsewhere started as new interpreters.
"""

from __future__ import annotations

import _thread
import collections
import concurrent.futures as cf
import contextlib
import errno
import fcntl
import functools
import importlib
import importlib.util
import io
import math
import mmap
import multiprocessing.connection as connection
import multiprocessing.process
import multiprocessing.spawn
import numbers
import os
import pickle
import resource
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import types
import uuid
import warnings
import weakref
from collections.abc import Callable, Iterator
from concurrent.futures.process import BrokenProcessPool
from types import TracebackType
from typing import Any, Unpack

import numpy as np

from . import _blas, _brenvald
from ._deferred import elsewhere, owned
from ._warn import warn
from ._peer_forms import NoOtherKeyword, own_signature, refuse_other_keywords
from .inputs import refuse_deferring

__all__ = ["Processes", "processes"]

_read_answer = _brenvald._fitness_answer
_read_answers = _brenvald._fitness_answers

# --- in a worker --------------------------------------------------------------------------

# The fitness of each Processes object an executor's worker served lately, by key, the
# latest last: unpickled once while it is among them. The executor's workers outlive the
# objects (a loop of trials over one pool), and every chunk brings its fitness along, so
# one that fell out is unpickled again rather than each kept for good.
_installed: collections.OrderedDict[str, Callable[..., Any]] = collections.OrderedDict()
_INSTALLED_MOST = 4
_installed_lock = threading.Lock()  # a worker may score on several threads (Dask's)


def _watch_parent(parent: int) -> None:
    # A caller killed outright can't end its workers: they notice and leave.
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(1)


def _leave(code: int, finish: bool = False) -> None:
    # No interpreter finalisation: objects the main module holds (native ones among
    # them) are the caller's business, and their exit reports would only be noise. With
    # `finish`, a worker whose run is over first does what a script's exit does for the
    # fitness's libraries (their threads' exit hooks, then atexit): a joblib, loky or
    # concurrent.futures pool it left for reuse ends its processes then, rather than
    # outlive the run holding its output pipes and shared memory. (The caller kills a
    # worker still at it after a few seconds.)
    if finish:
        import atexit

        with contextlib.suppress(Exception):
            threading._shutdown()  # type: ignore[attr-defined]
        atexit._run_exitfuncs()
    for stream in (sys.stdout, sys.stderr):
        with contextlib.suppress(Exception):
            stream.flush()
    os._exit(code)


class _Failure:
    """An exception in a worker, the row it came from, and its traceback text; `answer`
    when the run's reading refused the fitness's answer rather than the fitness raising,
    None when the worker couldn't unpickle the chunk (row -1: the caller knows it)."""

    def __init__(self, row: int, error: BaseException, text: str, answer: bool | None
                 ) -> None:
        self.row, self.error, self.text, self.answer = row, error, text, answer


def _picklable(error: BaseException) -> BaseException:
    try:
        pickle.loads(pickle.dumps(error))
    except Exception:  # noqa: BLE001 - any failure to travel back
        return RuntimeError(f"{type(error).__qualname__}: {error}")
    return error


# A genome scored in this process inside the run's batch call, which waits for the
# workers unwatched: its own call is watched, as a serial run's is.
_HERE = _brenvald._watched_kinds["processes_here"]


def _watched(fitness: Callable[[Any], Any]) -> Callable[[Any], Any]:
    return functools.partial(_brenvald._watched_call, _HERE, fitness)


def _read(answers: list[Any], objectives: int) -> tuple[np.ndarray, np.ndarray]:
    """The answers as the batch answer (scores, violations), read as the serial run reads
    each answer."""
    scores, violations = _read_answers(answers, objectives)
    return (scores if objectives == 1 else scores.reshape(-1, objectives)), violations


def _first_refused(answers: list[Any], objectives: int, start: int) -> _Failure | None:
    """The first of `answers` the run's reading refuses, as a failure, or None: also a
    negative violation, which the run refuses as it takes the answers, without their rows."""
    try:
        _read_answers(answers, objectives, True)
    except Exception:  # noqa: BLE001 - found again below, with its row
        for i, answer in enumerate(answers):
            try:
                _read_answer(answer, objectives, True)
            except Exception as error:  # noqa: BLE001 - raised again in the caller
                return _Failure(start + i, _picklable(error), "", True)
    return None


def _rows_scored(fitness: Callable[..., Any], rows: Any, start: int, objectives: int,
                 slot: Any = None, index: int = 0, stamps: Any = None
                 ) -> tuple[Any, ...] | _Failure:
    """(scores, violations, seconds) for `rows`, or the first failure in row order.
    `objectives` 0: the answers as they are, a list, in place of the scores."""
    answers: list[Any] = []
    began = time.perf_counter()
    for i, row in enumerate(rows):
        if slot is not None:
            slot[index] = start + i
            stamps[index] = time.monotonic()
        try:
            answers.append(fitness(row))
        except BaseException as error:  # noqa: BLE001 - raised again in the caller
            text = traceback.format_exc()
            return ((objectives and _first_refused(answers, objectives, start))
                    or _Failure(start + i, _picklable(error), text, False))
    seconds = time.perf_counter() - began
    if objectives == 0:
        return answers, np.zeros(len(answers)), seconds
    refused = _first_refused(answers, objectives, start)
    if refused is not None:
        return refused
    return (*_read(answers, objectives), seconds)


_EXECUTOR_UNPICKLED = "the worker processes of the executor given to bv.processes can't unpickle"


def _score(key: str, rows: Any, start: int, payload: bytes | None,
           objectives: int = 0) -> tuple[Any, ...] | _Failure:
    """A chunk on an executor's worker: `_rows_scored` of the fitness, unpickled once."""
    with _installed_lock:
        fitness = _installed.get(key)
        if fitness is not None:
            _installed.move_to_end(key)
    if fitness is None:
        if payload is None:
            raise RuntimeError("a worker of bv.processes without its fitness")
        try:
            unpickled = pickle.loads(payload)
            with _installed_lock:
                fitness = _installed.setdefault(key, unpickled)
                while len(_installed) > _INSTALLED_MOST:
                    _installed.popitem(last=False)
        except Exception as error:
            name = getattr(error, "name", None) or ""
            if isinstance(error, ImportError) and name.split(".")[0] == "cloudpickle":
                raise TypeError(
                    f"{_EXECUTOR_UNPICKLED} the fitness ({type(error).__name__}: {error}): it "
                    "travels to them by value with cloudpickle, as it is a lambda, a closure or "
                    "defined in __main__, which these workers may not have; install cloudpickle "
                    "where they run (`pip install cloudpickle`), or define the fitness at the "
                    "top level of a module file they can import") from error
            # Else a bare "Can't get attribute 'f' on <module '__main__'>" from a spawned
            # pool of a notebook or a REPL, where a forked one finds it.
            raise TypeError(
                f"{_EXECUTOR_UNPICKLED} the fitness ({type(error).__name__}: {error}): a "
                "function or class the workers can't import, such as one defined under `if "
                "__name__ == \"__main__\":`, in a notebook, a REPL, `python -c` or standard "
                "input, exists in this process only. Define it at the top level of a module "
                "file and import it from there") from error
    return _rows_scored(fitness, rows, start, objectives)


def _warning_filters() -> list[bytes]:
    """The caller's warning filters, each pickled alone: read after the main module is
    prepared, a category of its own is found, and one the workers can't import is left out
    rather than failing the worker."""
    out = []
    for entry in warnings.filters:
        with contextlib.suppress(Exception):
            out.append(pickle.dumps(entry, protocol=pickle.HIGHEST_PROTOCOL))
    return out


def _take_warning_filters(pickled: list[bytes]) -> None:
    """The caller's warning filters in place of the worker's, so that a warning the caller
    silenced (warnings.filterwarnings in its `__main__` block) is silent in the workers
    too, as in the serial run."""
    filters = []
    for entry in pickled:
        with contextlib.suppress(Exception):
            filters.append(pickle.loads(entry))
    # Reset first, so that the warnings' registries see the filters changed, without a
    # private function that differs between Python versions.
    warnings.resetwarnings()
    warnings.filters[:] = filters  # type: ignore[index]


def _serve(tasks_fd: int, answers_fd: int, slots_fd: int, index: int, data: dict[str, Any]
           ) -> None:
    """A worker of bv.processes' own pool: the main module as spawn prepares it, the
    fitness, then chunks until the caller closes the pipe."""
    answers = connection.Connection(answers_fd, readable=False)
    tasks = connection.Connection(tasks_fd, writable=False)
    try:
        threading.Thread(target=_watch_parent, args=(data.pop("parent"),), daemon=True).start()
    except RuntimeError:
        pass  # no thread left (a limit of processes): a caller gone closes the pipes
    payload = data.pop("payload")
    me = multiprocessing.process.current_process()
    # Where it failed: the script's top level, run again as spawn runs it, or the fitness.
    stage = "script"
    try:
        # What spawn does while it prepares and unpickles: a script without the __main__
        # guard then raises instead of starting workers of its own, also one the
        # fitness's module is (`python -c "import script"`), which each level of workers
        # would import again.
        me._inheriting = True  # type: ignore[attr-defined]
        try:
            multiprocessing.spawn.prepare(data)
            stage = "fitness"
            fitness = pickle.loads(payload)
            _take_warning_filters(data.pop("warning_filters", []))
        finally:
            del me._inheriting  # type: ignore[attr-defined]
    except BaseException as error:  # noqa: BLE001 - reported to the caller
        _told(answers, pickle.dumps(("broken", f"{type(error).__name__}: {error}",
                                     traceback.format_exc(), stage)))
        _leave(1)
    slots = mmap.mmap(slots_fd, 0)
    half = len(slots) // 2
    slot, stamps = memoryview(slots)[:half].cast("q"), memoryview(slots)[half:].cast("d")
    _told(answers, pickle.dumps(("ready",)))
    while True:
        try:
            task = tasks.recv_bytes()
        except (EOFError, OSError):
            _leave(0, finish=True)
        try:
            start, objectives, rows, *relay = pickle.loads(task)
        except Exception as error:  # noqa: BLE001 - told to the caller, which goes no further
            # A Space's Choice holding objects of a class only the caller has.
            _told(answers, pickle.dumps((None, _Failure(-1, TypeError(
                f"the worker processes of bv.processes can't unpickle the genomes they are "
                f"given ({type(error).__name__}: {error}): their parameters hold objects of a "
                "class the workers can't import, such as one defined under `if __name__ == "
                "\"__main__\":`, in a notebook, a REPL, `python -c` or standard input. Define "
                "it at the top level of a module file (the script outside its `__main__` "
                "block, or a module beside it) and import it from there"),
                traceback.format_exc(), None))))
            continue
        # The fitness's warnings go to the caller, at its own line, rather than to this
        # worker's stderr; the caller's filters, copied here, still decide (an error raises).
        with warnings.catch_warnings(record=True) as caught:
            done, printed = _printed_to(relay[0] if relay else (False, False),
                                        lambda: _rows_scored(fitness, rows, start, objectives,
                                                             slot, index, stamps))
        del rows
        try:
            message = pickle.dumps((start, done, printed, _warned(caught)),
                                   protocol=pickle.HIGHEST_PROTOCOL)
        except Exception as error:  # noqa: BLE001 - an answer that can't travel
            message = pickle.dumps((start, _Failure(
                start, TypeError(f"bv.processes sends the fitness's answers back by pickling "
                                 f"them, and these can't be pickled ({error})"), "", False),
                printed, _warned(caught)))
        _told(answers, message)


def _warned(caught: list[warnings.WarningMessage]) -> list[tuple[bytes, str, str]]:
    """The warnings a chunk's scoring raised, as they travel to the caller: each category
    pickled alone (one the caller can't import is told as a UserWarning naming it), the
    text as the worker's, each (category, text) once."""
    out, seen = [], set()
    for w in caught:
        category = w.category if isinstance(w.category, type) else UserWarning
        text = str(w.message)
        if (category, text) in seen:
            continue
        seen.add((category, text))
        try:
            pickled = pickle.dumps(category, protocol=pickle.HIGHEST_PROTOCOL)
        except Exception:  # noqa: BLE001 - a class of the worker's alone
            pickled = b""
        out.append((pickled, text, category.__qualname__))
    return out


def _printed_to(relay: tuple[bool, bool], score: Callable[[], Any]
                ) -> tuple[Any, tuple[Any, ...] | None]:
    """What `score` gives, and what it printed to the standard output and error that
    `relay` names, held for the caller (None when nothing was)."""
    held = [io.StringIO() if on else None for on in relay]
    with contextlib.ExitStack() as stack:
        if held[0] is not None:
            stack.enter_context(contextlib.redirect_stdout(held[0]))
        if held[1] is not None:
            stack.enter_context(contextlib.redirect_stderr(held[1]))
        done = score()
    printed = (held[0].getvalue() if held[0] is not None else "",
               held[1].getvalue() if held[1] is not None else "")
    return done, printed if any(printed) else None


def _relayed() -> tuple[bool, bool]:
    """Whether the workers' prints go to the caller's standard output and error: where
    these are not the process's own files (a notebook's kernel, a redirect), to which the
    workers' descriptors write."""
    return sys.stdout is not sys.__stdout__, sys.stderr is not sys.__stderr__


def _relay(printed: tuple[Any, ...] | None) -> None:
    if printed is None:
        return
    for text, stream in zip(printed[:2], (sys.stdout, sys.stderr)):
        if text and stream is not None:
            with contextlib.suppress(Exception):
                stream.write(text)


def _told(answers: connection.Connection, message: bytes) -> None:
    # A caller that closed the pipe ended the run, or is gone: nothing to tell.
    try:
        answers.send_bytes(message)
    except OSError:
        _leave(0, finish=True)


# A scheduler may signal every process of a job (scancel's SIGTERM, sbatch --signal's
# SIGUSR1, a terminal's SIGHUP to its group): those are the caller's to answer, which may
# stop its run cleanly at them, so a worker or a fork server takes them for nothing. It
# goes with the caller (at the end of its pipes, or its parent's), or at a SIGKILL. A
# handler rather than SIG_IGN: a program the fitness starts gets them as usual.
_CALLERS_SIGNALS = ("import signal\n"
                    "signal.signal(signal.SIGINT, signal.SIG_IGN)\n"
                    "for name in ('SIGTERM', 'SIGHUP', 'SIGUSR1', 'SIGUSR2'):\n"
                    "    signal.signal(getattr(signal, name), lambda number, frame: None)\n"
                    "    signal.siginterrupt(getattr(signal, name), False)\n")

_BOOT = (_CALLERS_SIGNALS +
         "import os, pickle, sys\n"
         "fd, size = int(sys.argv[5]), int(sys.argv[6])\n"
         "data = pickle.loads(os.pread(fd, size, 0)); os.close(fd)\n"
         "sys.path[:] = data['sys_path']\n"
         "from brenvald.processes import _serve\n"
         "_serve(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), data)\n")


def _flags() -> list[str]:
    """The interpreter's own options (-W, -X, -O, ...) as spawn passes them on: a
    `python -W error` run's fitness warnings are errors in the workers too."""
    flags: list[str] = subprocess._args_from_interpreter_flags()  # type: ignore[attr-defined]
    return flags


# --- the fork server ----------------------------------------------------------------------
# One process per interpreter (and worker environment), started as a new interpreter,
# that imports NumPy and brenvald once and then forks a worker for each request: a
# worker then starts in milliseconds where a new interpreter takes its imports' time. It
# runs no thread and holds none of the caller's objects or files (its folder is /); each
# worker chdirs and prepares the main module as a spawned one does.

_SERVER_BOOT = (_CALLERS_SIGNALS +
                "import pickle, socket, sys\n"
                "control = socket.socket(fileno=int(sys.argv[1]))\n"
                "sys.path[:] = pickle.loads(control.recv(1 << 20))\n"
                "from brenvald.processes import _fork_server\n"
                "_fork_server(control)\n")


def _received_fds(sock: socket.socket, most: int, flags: int = 0) -> tuple[bytes, list[int]]:
    """A message and the descriptors that came with it (socket.recv_fds, which here
    may drop its flags)."""
    size = struct.calcsize("i")
    message, ancillary, _, _ = sock.recvmsg(1 << 16, socket.CMSG_LEN(most * size), flags)
    fds: list[int] = []
    for level, kind, data in ancillary:
        if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
            fds.extend(struct.unpack(f"{len(data) // size}i", data[:len(data) - len(data) % size]))
    return message, fds


def _fork_server(control: socket.socket) -> None:
    """Forks a worker for each request on `control` and tells the caller its pid (with a
    pidfd) and, once it ends, its wait status; at the caller's end of `control` it kills
    what is left of them and exits."""
    wake_read, wake_write = os.pipe()
    os.set_blocking(wake_read, False)
    os.set_blocking(wake_write, False)
    signal.set_wakeup_fd(wake_write)
    signal.signal(signal.SIGCHLD, lambda number, frame: None)
    # A caller that blocks SIGCHLD (a service that takes its signals with sigwait) passes
    # its mask on through exec: the server would never hear of a worker's end. Its
    # workers get the caller's mask back, as spawned ones have it.
    mask = signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGCHLD})
    children: set[int] = set()
    poller = select.poll()
    poller.register(control, select.POLLIN)
    poller.register(wake_read, select.POLLIN)
    try:
        control.send(pickle.dumps(("up",)))
        while True:
            poller.poll()
            with contextlib.suppress(BlockingIOError):
                while os.read(wake_read, 512):
                    pass
            while children:
                pid, status = os.waitpid(-1, os.WNOHANG)
                if pid == 0:
                    break
                children.discard(pid)
                control.send(pickle.dumps(("ended", pid, status)))
            try:
                message, fds = _received_fds(control, 4, socket.MSG_DONTWAIT)
            except BlockingIOError:
                continue
            if not message:
                break
            index, size = pickle.loads(message)
            try:
                pid = os.fork()
            except OSError as error:  # no process left to start (ulimit -u, pids.max)
                for fd in fds:
                    os.close(fd)
                control.send(pickle.dumps(("refused", error.errno)))
                continue
            if pid == 0:
                _forked(control, (wake_read, wake_write), fds, index, size, mask)
            for fd in fds:
                os.close(fd)
            children.add(pid)
            pidfd = os.pidfd_open(pid)
            try:
                socket.send_fds(control, [pickle.dumps(("started", pid))], [pidfd])
            finally:
                os.close(pidfd)
    except OSError:
        pass  # the caller is gone
    for pid in children:
        with contextlib.suppress(OSError):
            os.kill(pid, signal.SIGKILL)
    for pid in children:
        with contextlib.suppress(OSError):
            os.waitpid(pid, 0)
    _leave(0)


def _forked(control: socket.socket, wake: tuple[int, int], fds: list[int], index: int,
            size: int, mask: set[int | signal.Signals]) -> None:
    """A worker just forked by the fork server: its own session, fresh random streams,
    then `_serve` as a spawned worker runs it."""
    try:
        signal.set_wakeup_fd(-1)
        signal.signal(signal.SIGCHLD, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_SETMASK, mask)
        control.close()
        for fd in wake:
            os.close(fd)
        os.setsid()
        # NumPy's global stream was seeded once, in the server: each worker its own, as a
        # new interpreter would have (the random module reseeds itself at a fork).
        if "numpy.random" in sys.modules:
            np.random.seed()
        tasks, answers, slots, settings = fds
        data = pickle.loads(os.pread(settings, size, 0))
        os.close(settings)
        data["parent"] = os.getppid()
        _serve(tasks, answers, slots, index, data)
    except Exception:
        traceback.print_exc()  # the caller says its standard error tells why
    finally:
        _leave(1)


# --- in the caller ------------------------------------------------------------------------

# The thread variables of the BLAS and OpenMP libraries NumPy and scikit-learn load.
# joblib's processes too: scikit-learn's n_jobs=-1 in every worker would start a pool
# of every CPU in each.
_THREAD_VARIABLES = ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS",
                     "BLIS_NUM_THREADS", "VECLIB_MAXIMUM_THREADS", "NUMEXPR_NUM_THREADS",
                     "LOKY_MAX_CPU_COUNT")


def _cpus() -> int:
    """The CPUs this process may use: those it may run on, or fewer where a container's
    or job's CPU quota gives it less time."""
    try:
        cpus = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cpus = os.cpu_count() or 1
    quota = _brenvald._quota_cpus()
    return cpus if quota is None else max(1, min(cpus, quota))


def _unnamed_file() -> Any:
    """A file of no name, for what the workers read and share: in memory where Linux has
    it, since a container's temporary folder may be missing or read-only."""
    try:
        return os.fdopen(os.memfd_create("brenvald", os.MFD_CLOEXEC), "w+b")
    except (AttributeError, OSError) as error:
        # Out of descriptors, a temporary file would be too, said as no folder to make one.
        if isinstance(error, OSError) and error.errno in (errno.EMFILE, errno.ENFILE):
            raise
    return tempfile.TemporaryFile()


# What OpenBLAS reads for its threads, in its order: one of them set is the user's limit.
_OPENBLAS_VARIABLES = ("OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS")
# The libraries that fall back on OMP_NUM_THREADS where their own variable is not set.
_READ_OMP = ("OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS",
             "NUMEXPR_NUM_THREADS")


def _blas_share(workers: int) -> int | None:
    """The OpenBLAS threads of each worker, and of the caller while it scores genomes
    itself: its share of the CPUs, or fewer where this process's OpenBLAS was limited
    to fewer as it runs (threadpoolctl, a library's own limit). None where the user's
    variable sets them: the workers and the caller read it alike."""
    if any(os.environ.get(name) for name in _OPENBLAS_VARIABLES):
        return None
    share = max(1, _cpus() // workers)
    here = _blas.threads()
    return share if here is None else max(1, min(share, here))


# What an MPI launcher (MPICH's Hydra, Open MPI's, a PMIx one such as Slurm's) tells each
# rank; a process it didn't start that reads them tries to join the job, and aborts.
_MPI_RANK_VARIABLES = ("PMI_", "PMIX_", "OMPI_COMM_WORLD_", "MPI_LOCALNRANKS",
                       "MPI_LOCALRANKID")


def _worker_environment(workers: int, blas: int | None) -> dict[str, str]:
    """The caller's environment with each worker's BLAS and OpenMP threads limited to its
    share of the CPUs (`blas` for OpenBLAS), where the user set no limit: pools of every
    worker on every CPU only take turns. A library that falls back on the user's
    OMP_NUM_THREADS is left to read it."""
    # A rank of an MPI job hands its launcher's words (the fd of its process manager) to
    # no worker: one that imports the script, and mpi4py with it, starts MPI alone.
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(_MPI_RANK_VARIABLES)}
    share = str(max(1, _cpus() // workers))
    omp = bool(env.get("OMP_NUM_THREADS"))
    for name in _THREAD_VARIABLES:
        if env.get(name) or (omp and name in _READ_OMP) or (
                name == "OPENBLAS_NUM_THREADS" and env.get("GOTO_NUM_THREADS")):
            continue
        env[name] = str(blas) if name == "OPENBLAS_NUM_THREADS" and blas else share
    return env


class _Server:
    """The caller's side of a fork server: its requests go in order, its answers come on
    the same socket (a pid for each request, a wait status for each worker that ended)."""

    def __init__(self, executable: str, env: dict[str, str]) -> None:
        # An RLock for its owner (a dropped pool's end asks the server of its workers'
        # ends: not under this); never taken twice.
        self.lock = threading.RLock()
        self.pending: collections.deque[_Forked] = collections.deque()
        self.statuses: dict[int, int] = {}
        self.gone = False
        here, there = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        try:
            self.process = subprocess.Popen(
                [executable, *_flags(), "-c", _SERVER_BOOT, str(there.fileno())],
                pass_fds=(there.fileno(),), env=env, cwd="/", stdin=subprocess.DEVNULL,
                start_new_session=True)
        except BaseException:
            here.close()
            raise
        finally:
            there.close()
        self.control = here
        here.setblocking(False)
        try:
            # Its folder is /: the caller's folders as they are found from here.
            here.send(pickle.dumps([os.path.abspath(path) for path in sys.path]))
        except BaseException:
            self.end()
            raise

    def start(self, fds: tuple[int, ...], index: int, size: int) -> _Forked:
        with self.lock:
            if self.gone:
                raise OSError("the fork server of bv.processes is gone")
            forked = _Forked(self)
            socket.send_fds(self.control, [pickle.dumps((index, size))], list(fds))
            self.pending.append(forked)
            return forked

    def pump(self, wait: float = 0.0) -> None:
        """Takes what the server said, waiting up to `wait` seconds for a first word."""
        if owned(self.lock):
            return  # called again from within a call of this thread's, midway: it reads on
        with self.lock:
            if self.gone:
                return
            if wait > 0 and not _readable(self.control.fileno(), wait):
                return
            while True:
                try:
                    message, fds = _received_fds(self.control, 1)
                except BlockingIOError:
                    return
                except OSError:
                    message, fds = b"", []
                if not message:
                    self.gone = True
                    for forked in self.pending:
                        forked.lost = True
                    self.pending.clear()
                    # Nothing more comes on it: a process that lives on keeps no dead
                    # server's socket until another server replaces it.
                    self.control.close()
                    return
                said = pickle.loads(message)
                if said[0] == "started":
                    forked = self.pending.popleft()
                    forked.pid = said[1]
                    if fds:
                        forked.pidfd = fds[0]
                    else:
                        # Its pidfd found no free descriptor here (the limit of open
                        # files): a worker that can't be watched goes at once.
                        with contextlib.suppress(OSError):
                            os.kill(said[1], signal.SIGKILL)
                        forked.lost = forked.unwatched = True
                elif said[0] == "ended":
                    self.statuses[said[1]] = said[2]
                elif said[0] == "refused":
                    forked = self.pending.popleft()
                    forked.lost, forked.refused = True, said[1]

    def idle(self) -> bool:
        return not self.pending and all(
            forked.returncode is not None for forked in list(_Forked.live)
            if forked.server is self)

    def end(self) -> None:
        with self.lock:
            self.gone = True
            self.control.close()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def _readable(fd: int, wait: float) -> bool:
    """Whether `fd` has something to read within `wait` seconds: poll, as select() refuses
    a descriptor numbered past 1023, which a caller holding many files open gives its pipes."""
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    events = poller.poll(math.ceil(max(0.0, wait) * 1000))
    if events and events[0][1] & select.POLLNVAL:
        raise OSError(errno.EBADF, os.strerror(errno.EBADF))  # as select() says it
    return bool(events)


def _pid_of(process: Any) -> str:
    """A worker's pid for a message: a forked one's once its server has said it (asked
    for a moment), else what stands for it."""
    if getattr(process, "pid", None) is None and isinstance(process, _Forked):
        process._known(time.monotonic() + 1.0)
        if process.pid is None:
            return f"not yet forked by its fork server, pid {process.server.process.pid}"
    return f"pid {process.pid}"


def _start_note(error: OSError, count: int) -> str | None:
    """What a start of `count` workers that failed with `error` ran out of, where it
    was a limit of the job's."""
    if error.errno == errno.EMFILE:
        soft = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
        limit = "no limit" if soft == resource.RLIM_INFINITY else f"{soft:,}"
        return (f"bv.processes' {count} workers each hold three files open in this process "
                "(their two pipes and the descriptor that watches them), beside the fork "
                "server's socket and two memory files; the limit of open files here "
                f"(ulimit -n) is {limit}: raise it, or give fewer workers")
    if error.errno == errno.EAGAIN:
        return (f"bv.processes could not start its {count} workers: no more processes could "
                "be started here (a limit of processes, as `ulimit -u` or a container's "
                "pids.max sets it, counts every thread too): raise it, or give fewer workers")
    return None


def _refuse_a_gone_folder() -> None:
    """Raises where the working folder, in which the workers start, was removed."""
    try:
        os.getcwd()
    except FileNotFoundError:
        gone = None
        with contextlib.suppress(OSError):
            gone = os.readlink("/proc/self/cwd").removesuffix(" (deleted)")
        raise FileNotFoundError(
            errno.ENOENT, "bv.processes: this process's working folder is gone (removed "
            "while it ran), and its workers start in it: change to a folder that is there "
            "(os.chdir) before the run", gone) from None


class _Forked:
    """A worker forked by a fork server, as the pool uses a Popen: pid, poll, wait, kill.
    Its exit is seen on its pidfd, its status told by the server that reaped it."""

    live: weakref.WeakSet[_Forked] = weakref.WeakSet()

    def __init__(self, server: _Server) -> None:
        self.server = server
        self.pid: int | None = None
        self.pidfd: int | None = None
        self.returncode: int | None = None
        self.lost = self.unwatched = False
        # The errno of a fork the server couldn't make.
        self.refused: int | None = None
        _Forked.live.add(self)

    def _known(self, deadline: float) -> bool:
        """Whether the pid is known, waiting for the server's word until `deadline`."""
        while self.pid is None and not self.lost:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self.server.pump(min(left, 0.05))
        return self.pid is not None

    def _exited(self, wait: float) -> bool:
        if self.pidfd is None:
            return True
        return _readable(self.pidfd, wait)

    def _status(self) -> int:
        # Reaped by the server as soon as it exits: its word follows at once.
        # At exit the hook and a run on another thread may both wait for it: the word
        # goes to the first, and the other takes its code.
        deadline = time.monotonic() + 5
        while self.returncode is None and self.pid not in self.server.statuses \
                and not self.server.gone and time.monotonic() < deadline:
            self.server.pump(0.05)
        if self.returncode is not None:
            return self.returncode
        status = self.server.statuses.pop(self.pid, None)  # type: ignore[arg-type]
        # Without the server's word the worker went with its reaper: the code is a stand-in.
        self.lost = self.lost or status is None
        self.returncode = 1 if status is None else os.waitstatus_to_exitcode(status)
        return self.returncode

    def poll(self) -> int | None:
        if self.returncode is not None:
            return self.returncode
        self.server.pump()
        if self.lost:
            self.returncode = 1
            return 1
        if self.pid is None or not self._exited(0.0):
            return None
        return self._status()

    def wait(self, timeout: float | None = None) -> int:
        if self.returncode is not None:
            return self.returncode
        deadline = time.monotonic() + (math.inf if timeout is None else timeout)
        if not self._known(deadline):
            if self.lost:
                self.returncode = 1
                return 1
            raise subprocess.TimeoutExpired("bv.processes worker", timeout or 0.0)
        if not self._exited(min(deadline - time.monotonic(), 1e6)):
            raise subprocess.TimeoutExpired("bv.processes worker", timeout or 0.0)
        return self._status()

    def kill(self) -> None:
        if self.returncode is not None:
            return
        if not self._known(time.monotonic() + 30):
            if self.lost:
                return  # never forked (the server refused it), or its server is gone
            # A server that doesn't answer for this long is stuck: it goes, and the worker
            # it may have forked leaves once its parent is gone.
            with contextlib.suppress(OSError):
                self.server.process.kill()
            self.lost = True
            return
        if self.pidfd is not None:
            with contextlib.suppress(OSError):
                signal.pidfd_send_signal(self.pidfd, signal.SIGKILL)

    def close(self) -> None:
        if self.pidfd is not None:
            with contextlib.suppress(OSError):
                os.close(self.pidfd)
            self.pidfd = None
        if self.returncode is None:
            self.returncode = 1


# The fork servers by executable and worker environment (the BLAS thread share is read
# as NumPy loads), and the pools alive, which the exit ends before the servers.
_servers: dict[tuple[Any, ...], _Server] = {}
_servers_lock = threading.Lock()
_live_pools: weakref.WeakSet[_Pool] = weakref.WeakSet()
_exit_registered = False
# Set by the exit hook as it ends the pools: a run still going on another thread (a daemon
# thread's) then waits for the process to end, as the module parks its own threads, rather
# than blaming the fitness for the workers the exit ended.
_exiting = False


def _register_exit() -> None:
    # Registered after every Processes object's finalizer, so it runs before them (and
    # before the module's own hook) and ends each pool as a pool ended at exit.
    global _exit_registered
    if not _exit_registered:
        import atexit
        atexit.register(_end_servers)
        _exit_registered = True


def _wait_for_the_exit() -> None:
    """Never returns on a thread other than the main one once the exit hook ran: the
    interpreter ends without it. The main thread (a later exit handler's run) goes on."""
    if _exiting and threading.current_thread() is not threading.main_thread():
        # Parked by the module, which then counts the run as ended: the exit waits for
        # runs still working, never for this one.
        _brenvald._park()


def _forks() -> bool:
    """Whether workers can come from a fork server here: Linux's pidfds and descriptor
    passing."""
    if not (hasattr(os, "pidfd_open") and hasattr(socket, "send_fds")
            and hasattr(signal, "pidfd_send_signal") and hasattr(os, "fork")):
        return False
    try:
        os.close(os.pidfd_open(os.getpid()))
    except OSError:
        return False
    return True


_FORKS = _forks()


def _server_for(executable: str, env: dict[str, str]) -> _Server:
    key = (executable, tuple(sorted(env.items())))
    with _servers_lock:
        server = _servers.get(key)
        if server is not None and (server.gone or server.process.poll() is not None):
            del _servers[key]
            server.end()
            server = None
        if server is None:
            # One that serves no worker and another environment's: not kept for nothing.
            for other, idle in list(_servers.items()):
                if idle.idle():
                    del _servers[other]
                    idle.end()
            server = _servers[key] = _Server(executable, env)
            _register_exit()
        return server


def _end_servers() -> None:
    """At exit: the pools first (their workers finish nothing more), then the servers."""
    global _exiting
    _exiting = True
    with _servers_lock:
        servers = list(_servers.values())
        _servers.clear()
    try:
        for pool in list(_live_pools):
            with contextlib.suppress(Exception):
                pool.end(at_exit=True)
        for server in servers:
            with contextlib.suppress(Exception):
                server.end()
    except KeyboardInterrupt:
        # A Ctrl-C that lands as the interpreter exits: the servers are ended at once
        # rather than waited for, and the exit goes on without a traceback.
        for server in servers:
            with contextlib.suppress(Exception):
                server.process.kill()


def _forget_servers() -> None:
    # A fork of the caller: the servers are its parent's, and its copy of their sockets
    # would keep them up past the parent's exit.
    global _servers_lock, _installed_lock
    _servers_lock = threading.Lock()  # perhaps held by a thread the fork left behind
    _installed_lock = threading.Lock()  # so too, by an executor's thread here
    for server in _servers.values():
        with contextlib.suppress(OSError):
            server.control.close()
        server.gone = True
    _servers.clear()
    # The workers are the parent's too: ending them here would end its run (a close, a
    # collection, the exit); this copy lets go of its ends of their pipes alone, and its
    # next call starts workers of its own.
    for pool in list(_live_pools):
        pool.forget()
    _live_pools.clear()


os.register_at_fork(after_in_child=_forget_servers)


class _Worker:
    def __init__(self, index: int, process: subprocess.Popen[bytes] | _Forked, tasks: int,
                 answers: int, pidfd: int | None) -> None:
        # The caller's ends of the pipes, raw and non-blocking: it writes a chunk as the
        # pipe takes it and reads answers meanwhile, so neither side waits on the other.
        self.process, self.tasks, self.answers, self._pidfd = process, tasks, answers, pidfd
        self.index = index  # its slot
        self.ready = False
        self.given: collections.deque[tuple[int, int]] = collections.deque()
        self.out: collections.deque[memoryview] = collections.deque()
        self.inbox = bytearray()
        self.ended = False  # the answers pipe at its end
        # When the worker was started, given work while idle, or last answered; the
        # silence warned of, by the time it began.
        self.since = time.monotonic()
        self.warned = -1.0

    @property
    def pidfd(self) -> int | None:
        # A forked worker's comes from the fork server once it forked.
        return self._pidfd if self._pidfd is not None else getattr(self.process, "pidfd", None)

    def close_pidfd(self) -> None:
        if self._pidfd is not None:
            with contextlib.suppress(OSError):
                os.close(self._pidfd)
            self._pidfd = None
        if isinstance(self.process, _Forked):
            self.process.close()


def _server_ended_first(process: subprocess.Popen[bytes] | _Forked) -> str | None:
    """How a forked worker's fork server ended, where the worker went with it (it leaves
    once its parent is gone, and its own status went with the server), else None."""
    if not isinstance(process, _Forked) or not process.lost:
        return None
    server = process.server.process
    try:
        # Its socket closes as it exits, a moment before it can be reaped.
        code = server.wait(1)
    except subprocess.TimeoutExpired:
        return None
    how = f"exited with code {code}"
    if code < 0:
        with contextlib.suppress(ValueError):
            how = f"was ended by signal {signal.Signals(-code).name}"
    return f"its fork server (pid {server.pid}) {how}, and the worker left with it"


def _note_stack(error: BaseException, code: int | None) -> None:
    """Notes a small limit of the stack on the error of a process that a SIGSEGV ended as
    it started: a new interpreter, which the workers and their fork server are, needs some
    hundred KiB of stack to start."""
    soft = resource.getrlimit(resource.RLIMIT_STACK)[0]
    if code == -signal.SIGSEGV and soft != resource.RLIM_INFINITY and soft < 1 << 20:
        error.add_note(f"the limit of the stack here (ulimit -s) is {soft >> 10:,} KiB, and "
                       "the workers' processes start under it: a new interpreter ends by "
                       "SIGSEGV where it is too small to start in; raise it")


def _ended_how(process: subprocess.Popen[bytes] | _Forked) -> str:
    try:
        code = process.wait(5)
    except subprocess.TimeoutExpired:
        return "stopped answering"
    if code < 0:
        with contextlib.suppress(ValueError):
            return f"was ended by signal {signal.Signals(-code).name}"
    if code == 0 and not isinstance(process, _Forked) \
            and signal.getsignal(signal.SIGCHLD) == signal.SIG_IGN:
        # The system reaped it unseen, and a wait finds no child: its 0 is a stand-in.
        return ("ended (how is unknown: this process ignores SIGCHLD, and the system reaps "
                "its children unseen)")
    return f"exited with code {code}"


# The signals whose Python handler may raise, as Ctrl-C's does.
_HOLDABLE: tuple[int, ...] = tuple(sorted(
    signal.valid_signals() - {signal.SIGKILL, signal.SIGSTOP}))


@contextlib.contextmanager
def _signals_held(later: bool = False) -> Iterator[list[Any]]:
    """Holds back the signals that run a Python handler (Ctrl-C, and one the caller set
    for a scheduler's SIGTERM or SIGUSR1) until the block ends, then runs their handlers
    (the block sees them in the list it gets): a worker being started or ended is then
    never half started or left running. `later`, in a finalizer, whose exception would
    be lost: the signals are sent again, and their handlers run after it. Only the main
    thread runs handlers."""
    held: list[Any] = []
    if threading.current_thread() is not threading.main_thread():
        yield held
        return
    previous = {number: handler for number in _HOLDABLE
                if callable(handler := signal.getsignal(number))}

    def hold(number: int, frame: Any) -> None:
        held.append((number, frame))

    try:
        # Inside the block: a handler that raises while the others are being swapped (a
        # Ctrl-C) must not leave those already swapped holding their signals for good.
        for number in previous:
            signal.signal(number, hold)
        yield held
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)
        numbers = list(dict.fromkeys(number for number, _ in held))
        if numbers and later:
            try:
                threading.Thread(target=_sent_again, args=(numbers,), daemon=True).start()
                numbers = []
            except RuntimeError:  # no thread left: handled here, as without the hold
                pass
        if numbers:
            # The first now; the others (its handler may raise) as pending signals.
            for number in numbers[1:]:
                _thread.interrupt_main(number)
            previous[numbers[0]](numbers[0], held[0][1])


def _sent_again(numbers: list[int]) -> None:
    """Sends `numbers` to this process once the main thread left the finalizer's end of
    a pool (a second at most)."""
    main = threading.main_thread().ident
    for _ in range(1000):
        frame = sys._current_frames().get(main)  # type: ignore[arg-type]
        while frame is not None and frame.f_code is not _end.__code__:
            frame = frame.f_back
        if frame is None:
            break
        time.sleep(0.001)
    for number in numbers:
        os.kill(os.getpid(), number)


_HEAD = struct.Struct("!i")
_LONG_HEAD = struct.Struct("!Q")


def _framed(data: bytes) -> list[memoryview]:
    """`data` as a worker's Connection reads a message."""
    if len(data) > 0x7FFFFFFF:
        head = _HEAD.pack(-1) + _LONG_HEAD.pack(len(data))
    else:
        head = _HEAD.pack(len(data))
    return [memoryview(head), memoryview(data)]


# A worker that hasn't finished a genome (or started) for this many seconds is warned of
# once a genome; with timeout= a start may take this many seconds at least.
_SILENCE = 600.0
_LONGEST_POLL = 3600.0
_START_SECONDS = 60.0

# With timeout= the caller waits in turns of this many seconds at most; a turn that ends
# later than this past its time was a pause.
_TURN = 0.1
_LATE = 0.25


class _StoodStill:
    """The seconds the caller stood still while it waited for its workers: stopped, as
    a job suspended whole (SIGSTOP to each process, later SIGCONT) is, or given no CPU.
    Its workers stood still with it, so their time-outs don't count them; a worker
    stopped alone still runs out of its time. No thread: the caller's own waits end
    late by the pause, and with timeout= it waits in short turns."""

    def __init__(self) -> None:
        self.gaps: collections.deque[tuple[float, float]] = collections.deque(maxlen=256)
        self.due = time.monotonic()  # when the caller meant to go on, at the latest

    def went_on(self, now: float) -> None:
        late = now - self.due
        if late > _LATE:
            self.gaps.append((now, late))
        self.due = now

    def busy(self) -> None:
        """What the caller did since it last waited was its own work (it scored genomes
        itself, or ran the algorithm), no pause."""
        self.due = time.monotonic()

    def since(self, began: float, now: float) -> float:
        """The seconds of pause between `began` and `now` (time.monotonic())."""
        return sum(min(gap, end - began) for end, gap in self.gaps if began < end <= now)


class _Pool:
    """Worker processes of the caller's interpreter, each on two pipes, started at once
    and used as they report ready; genomes go in chunks, a few to a worker ahead."""

    def __init__(self, count: int, payload: bytes, name: str,
                 timeout: float | None = None) -> None:
        self.name, self.ready, self.timeout = name, False, timeout
        self._forwarded: set[tuple[type[Warning], str]] = set()
        # Read before the workers start: their OpenBLAS threads, and the caller's as it
        # scores beside them, so that a genome gives the same bits wherever it is scored.
        self.blas = _blas_share(count)
        try:
            data = multiprocessing.spawn.get_preparation_data("bv.processes worker")
        except FileNotFoundError:
            _refuse_a_gone_folder()
            raise
        data.pop("authkey", None)  # no connection of multiprocessing's to a worker
        if "" in sys.path and (here := os.getcwd()) not in data["sys_path"]:
            # Spawn reads the caller's "" as the folder it started in, where the caller
            # reads its folder now (a notebook's %cd moved it): a module it imported from
            # there is found too, after the modules of the first.
            data["sys_path"].insert(sys.path.index("") + 1, here)
        # A start method another library registered here (a joblib worker's "loky") is
        # unknown to a worker's multiprocessing, whose preparation would fail on it.
        if data.get("start_method") not in multiprocessing.get_all_start_methods():
            data.pop("start_method", None)
        # Standard input names its main module "<stdin>", which spawn would run as a
        # script: the workers then import no main module, as from `python -c`.
        if not os.path.isfile(data.get("init_main_from_path", "")):
            data.pop("init_main_from_path", None)
        data["payload"], data["parent"] = payload, os.getpid()
        data["warning_filters"] = _warning_filters()
        self.workers: list[_Worker] = []
        with _unnamed_file() as settings:
            settings.write(pickle.dumps(data, protocol=pickle.HIGHEST_PROTOCOL))
            settings.flush()
            size = settings.tell()
            # Per worker the row it scores and the (monotonic) time it began that row.
            self._slots_file = _unnamed_file()
            self._slots_file.truncate(16 * count)
            self._map = mmap.mmap(self._slots_file.fileno(), 0)
            self.slots = memoryview(self._map)[:8 * count].cast("q")
            self.stamps = memoryview(self._map)[8 * count:].cast("d")
            env = _worker_environment(count, self.blas)
            self._server: _Server | None = None
            if _FORKS:
                with contextlib.suppress(OSError):
                    self._server = _server_for(
                        os.fsdecode(multiprocessing.spawn.get_executable()), env)
            self._ended = False
            self._still = _StoodStill()
            # The Processes object that holds the pool: a fork's copy lets it go.
            self.owner: weakref.ref[Processes] | None = None
            _live_pools.add(self)
            _register_exit()
            try:
                for i in range(count):
                    with _signals_held():
                        self.workers.append(self._start(i, settings.fileno(), size, env))
            except BaseException:
                self.end(kill=True)
                raise

    def _start(self, index: int, settings: int, size: int, env: dict[str, str]) -> _Worker:
        tasks_in, tasks_out = os.pipe()
        answers_in, answers_out = os.pipe()
        forked = None
        if self._server is not None:
            try:
                forked = self._server.start(
                    (tasks_in, answers_out, self._slots_file.fileno(), settings), index, size)
            except OSError:
                self._server = None  # gone: this worker and the rest are spawned
            except BaseException:
                for fd in (tasks_in, tasks_out, answers_in, answers_out):
                    os.close(fd)
                raise
        if forked is not None:
            os.close(tasks_in)
            os.close(answers_out)
            os.set_blocking(tasks_out, False)
            os.set_blocking(answers_in, False)
            return _Worker(index, forked, tasks_out, answers_in, None)
        try:
            slots = self._slots_file.fileno()
            # A session of its own: a Ctrl-C at the terminal reaches the caller only,
            # which ends the workers.
            process = subprocess.Popen(
                [os.fsdecode(multiprocessing.spawn.get_executable()), *_flags(), "-c", _BOOT,
                 str(tasks_in), str(answers_out), str(slots), str(index), str(settings),
                 str(size)],
                pass_fds=(tasks_in, answers_out, slots, settings), env=env,
                stdin=subprocess.DEVNULL, start_new_session=True)
        except BaseException:
            for fd in (tasks_in, tasks_out, answers_in, answers_out):
                os.close(fd)
            raise
        os.close(tasks_in)
        os.close(answers_out)
        os.set_blocking(tasks_out, False)
        os.set_blocking(answers_in, False)
        pidfd = None
        with contextlib.suppress(AttributeError, OSError):
            # Readable once the worker exits, whoever else holds its pipes.
            pidfd = os.pidfd_open(process.pid)
        return _Worker(index, process, tasks_out, answers_in, pidfd)

    def _died(self, worker: _Worker, count: int) -> BaseException:
        if isinstance(worker.process, _Forked):
            # The server's word of a fork it couldn't make may come after the worker's
            # end was seen: a refused one is the limit's, not a worker's exit.
            worker.process._known(time.monotonic() + 5)
        if isinstance(worker.process, _Forked) and (
                worker.process.unwatched or worker.process.refused is not None):
            code = errno.EMFILE if worker.process.refused is None else worker.process.refused
            error = OSError(code, os.strerror(code))
            if note := _start_note(error, len(self.workers)):
                error.add_note(note)
            return error
        how = _ended_how(worker.process)
        if (server := _server_ended_first(worker.process)) is not None:
            where = ("as it started" if not worker.ready else
                     f"while it scored genome {self.slots[worker.index]} of {count}")
            broken = BrokenProcessPool(f"a worker process of bv.processes ended {where}: "
                                       f"{server} (a fork server is ended by a kill, or by "
                                       "the caller's exit)")
            if isinstance(worker.process, _Forked):
                _note_stack(broken, worker.process.server.process.returncode)
            return broken
        if not worker.ready:
            broken = BrokenProcessPool(f"a worker process of bv.processes {how} as it started, "
                                       "before it could score; its standard error says why")
            _note_stack(broken, worker.process.returncode)
            return broken
        row = self.slots[worker.index]
        return BrokenProcessPool(f"a worker process of bv.processes {how} while it scored "
                                 f"genome {row} of {count} (the fitness ended the process, a "
                                 "crash in native code, or it was killed)")

    def _report(self, worker: _Worker, message: Any) -> None:
        if message[0] == "broken" and "bootstrapping phase" in message[1]:
            # The worker's import of the script ran the script's run, which started workers.
            raise TypeError(
                f"the worker processes of bv.processes can't unpickle the fitness {self.name}: "
                "each worker imports the script to find it, and the script starts a run of "
                "bv.processes as it is imported: the `if __name__ == \"__main__\":` guard is "
                "missing. Put the run (the code that calls bv.run) under it; the fitness stays "
                "at the top level")
        if message[0] == "broken" and message[3:] == ("script",):
            raise RuntimeError(
                f"the worker processes of bv.processes failed as each imported the script to "
                f"find the fitness {self.name} ({message[1]}): a worker runs the script's top "
                "level again, all but its `if __name__ == \"__main__\":` block, as spawn "
                "does. Work to be done once (making a folder or a file, reading input) belongs "
                "under that guard. The worker's traceback:\n" + message[2].rstrip())
        if message[0] == "broken":
            raise TypeError(
                f"the worker processes of bv.processes can't unpickle the fitness {self.name} "
                f"({message[1]}): a function or class the workers can't import, such as one "
                "defined under `if __name__ == \"__main__\":`, in a notebook, a REPL, "
                "`python -c` or standard input, exists in this process only. Define it at "
                "the top level of a module file (the script outside its `__main__` block, or "
                "a module beside it) and import it from there. The worker's traceback:\n"
                + message[2].rstrip())
        worker.ready = True
        worker.since = time.monotonic()

    def _forward(self, pickled: bytes, text: str, name: str) -> None:
        """A worker's warning given at the caller's line, each (category, text) once."""
        try:
            category = pickle.loads(pickled) if pickled else None
        except Exception:  # noqa: BLE001 - a class the caller can't import
            category = None
        if not (isinstance(category, type) and issubclass(category, Warning)):
            category, text = UserWarning, f"{name}: {text}"
        if (category, text) in self._forwarded:
            return
        self._forwarded.add((category, text))
        warn(text, category)

    def _received(self, worker: _Worker) -> list[bytes]:
        """The messages complete on the worker's answers pipe, reading what is there."""
        inbox = worker.inbox
        for _ in range(64):  # then the others' turn
            try:
                data = os.read(worker.answers, 1 << 20)
            except BlockingIOError:
                break
            if not data:
                worker.ended = True
                break
            inbox += data
        messages = []
        while len(inbox) >= 4:
            (size,) = _HEAD.unpack_from(inbox)
            head = 4
            if size == -1:
                if len(inbox) < 12:
                    break
                (size,) = _LONG_HEAD.unpack_from(inbox, 4)
                head = 12
            if len(inbox) < head + size:
                break
            messages.append(bytes(inbox[head:head + size]))
            del inbox[:head + size]
        return messages

    def _sent(self, worker: _Worker, count: int) -> None:
        """Writes what the pipe takes of the chunks given to the worker."""
        out = worker.out
        while out:
            try:
                written = os.write(worker.tasks, out[0])
            except BlockingIOError:
                return
            except BrokenPipeError:
                raise self._died(worker, count) from None
            if written == len(out[0]):
                out.popleft()
            else:
                out[0] = out[0][written:]

    def _quiet(self, worker: _Worker, now: float, count: int, waiting: bool
               ) -> float | None:
        """Checks a worker for a start or a genome that takes too long: raises past
        timeout=, else, `waiting` for it, warns once past the silence. The seconds to
        its next check, or None."""
        if worker.ready and not worker.given:
            return None
        began, row = worker.since, None
        if worker.ready:
            stamp = self.stamps[worker.index]
            row = self.slots[worker.index] if stamp >= began else worker.given[0][0]
            began = max(began, stamp)
        quiet = now - began - self._still.since(began, now)
        due: float | None = None
        if self.timeout is not None:
            limit = self.timeout if worker.ready else max(self.timeout, _START_SECONDS)
            if quiet > limit:
                pid = _pid_of(worker.process)
                if row is None:
                    raise TimeoutError(
                        f"a worker process of bv.processes ({pid}) hasn't started in "
                        f"{quiet:.3g} s, past timeout={self.timeout!r} (a start may take "
                        f"{_START_SECONDS:g} s at least): it was stopped, or its start hangs "
                        "(its standard error may say why)")
                raise TimeoutError(
                    f"a worker process of bv.processes ({pid}) spent {quiet:.3g} s on "
                    f"genome {row} of {count}, past timeout={self.timeout!r} seconds a "
                    "genome: it was stopped, or the fitness hangs there")
            return limit - quiet
        if waiting and worker.warned != began:
            # A run with a time stop hears of a genome that alone outlasts it: its stop
            # is looked at only once the generation is scored.
            owner = self.owner() if self.owner is not None else None
            budget = getattr(owner, "_run_seconds", None)
            silence = _SILENCE if budget is None or row is None else min(_SILENCE, budget)
            if quiet > silence:
                worker.warned = began
                pid = _pid_of(worker.process)
                what = ("hasn't started" if row is None
                        else f"hasn't finished genome {row} of {count}")
                past = ("" if silence == _SILENCE else
                        f", past the run's time stop of {budget:.3g} s, which it looks at "
                        "once the generation is scored")
                warn(
                    f"bv.processes({self.name}): a worker process ({pid}) {what} in "
                    f"{quiet:.3g} s{past}; the run waits for it (timeout= ends a run whose "
                    "genome takes longer than that many seconds)", RuntimeWarning)
            else:
                due = silence - quiet
        return due

    def _turn(self, count: int, wait: float | None,
              answered: Callable[[_Worker, bytes], None] | None = None) -> None:
        """Waits up to `wait` seconds (None: until something happens) for the workers,
        then writes what their pipes take, reads what they answered, and raises for a
        worker that died, hangs past timeout=, or answered what wasn't asked."""
        now, waiting = time.monotonic(), wait is None
        self._still.went_on(now)
        timed = False
        for worker in self.workers:
            due = self._quiet(worker, now, count, waiting)
            if due is not None:
                wait = due if wait is None else min(wait, due)
                timed = True
        if timed and self.timeout is not None:
            wait = _TURN if wait is None else min(wait, _TURN)
        poller = select.poll()
        whose: dict[int, _Worker] = {}
        for worker in self.workers:
            whose[worker.answers] = worker
            poller.register(worker.answers, select.POLLIN)
            if worker.out:
                whose[worker.tasks] = worker
                poller.register(worker.tasks, select.POLLOUT)
            if worker.pidfd is not None:
                whose[worker.pidfd] = worker
                poller.register(worker.pidfd, select.POLLIN)
            else:
                wait = 0.5 if wait is None else min(wait, 0.5)  # its exit looked at below
        # poll takes its milliseconds as a C int (some 24 days): a longer wait, as a
        # timeout= of months asks for, is waited in turns.
        wait = None if wait is None else max(0.0, min(wait, _LONGEST_POLL))
        self._still.due = time.monotonic() + (math.inf if wait is None else wait)
        events = poller.poll(None if wait is None else math.ceil(1e3 * wait))
        self._still.went_on(time.monotonic())
        touched = {whose[fd] for fd, _ in events}
        for worker in self.workers:
            exited = (worker.pidfd is None and worker.process.poll() is not None) or any(
                fd == worker.pidfd for fd, _ in events)
            if worker not in touched and not exited:
                continue
            for message in self._received(worker):
                if not worker.ready:
                    self._report(worker, pickle.loads(message))
                elif answered is None or not worker.given:
                    raise RuntimeError("a worker process of bv.processes answered what it "
                                       "wasn't given")
                else:
                    answered(worker, message)
            if exited or worker.ended:
                raise self._died(worker, count)
            self._sent(worker, count)

    def poll_ready(self, wait: float | None = 0.0) -> bool:
        """Whether every worker reported ready, waiting up to `wait` seconds for it."""
        self._still.busy()  # since its last wait the caller did its own work
        return self._ready(wait)

    def _ready(self, wait: float | None) -> bool:
        if not self.ready:
            self._turn(0, wait)
            self.ready = all(w.ready for w in self.workers)
        return self.ready

    def wait_ready(self) -> None:
        self._still.busy()
        while not self._ready(None):
            pass

    def score(self, genomes: Any, bounds: list[int], objectives: int, offset: int,
              count: int, take: Callable[[int, int, Any], None],
              here: Callable[[int, int], float] | None = None) -> float:
        """Scores the chunks between `bounds` of `genomes` (rows `offset` on of the
        caller's `count`), giving each chunk's (start, stop, result) to `take`; the
        seconds of scoring. `here(start, stop)` scores a chunk in the caller, which then
        takes chunks from the back while the workers take them from the front."""
        if self._ended:
            _wait_for_the_exit()  # ended at exit, with no worker left to score the chunks
        self.wait_ready()
        chunks = collections.deque(zip(bounds, bounds[1:]))
        seconds = 0.0
        relay = _relayed()

        def give(worker: _Worker) -> None:
            start, stop = chunks.popleft()
            part = genomes[start:stop]
            message = pickle.dumps((offset + start, objectives, part, relay),
                                   protocol=pickle.HIGHEST_PROTOCOL)
            if not worker.given:
                worker.since = time.monotonic()
            worker.given.append((offset + start, offset + stop))
            worker.out.extend(_framed(message))

        def answered(worker: _Worker, message: bytes) -> None:
            nonlocal seconds
            _, done, *beside = pickle.loads(message)
            printed, warned = (beside + [None, ()])[:2]
            # Shown in the caller's output before the generation's line, as the serial
            # run's prints are, not after the cell is done.
            _relay(printed)
            for told in warned:
                self._forward(*told)
            start, stop = worker.given.popleft()
            if isinstance(done, _Failure) and done.row < 0:
                done.row = start
            worker.since = time.monotonic()
            if not isinstance(done, _Failure):
                seconds += done[2]
            take(start, stop, done)
            if chunks:
                give(worker)

        # Two chunks ahead each, so that a worker finds its next chunk waiting, where
        # that leaves the caller its share.
        ahead = 2 if here is None or len(chunks) >= 3 * len(self.workers) else 1
        for _ in range(ahead):
            for worker in self.workers:
                if chunks:
                    give(worker)
        for worker in self.workers:
            self._sent(worker, count)
        self._still.busy()
        while here is not None and chunks:
            start, stop = chunks.pop()
            seconds += here(offset + start, offset + stop)
            self._still.busy()
            self._turn(count, 0.0, answered)
        while any(w.given for w in self.workers):
            self._turn(count, None, answered)
        if self._ended:
            _wait_for_the_exit()  # the exit took the workers and the chunks they held
        return seconds

    def end(self, kill: bool = False, at_exit: bool = False) -> None:
        # At exit a run on another thread may still be writing tasks or reading answers
        # without the pool's lock: its descriptors then keep their numbers, on dead pipes,
        # so that nothing opened later under a freed number is written to or read.
        if self._ended:
            return
        self._ended = True
        let_go = _dead_pipe_onto if at_exit else os.close
        with _signals_held() as held:
            for worker in self.workers:
                if kill or not worker.ready:
                    # One still starting has nothing to finish.
                    with contextlib.suppress(OSError):
                        worker.process.kill()
                # A closed pipe is the worker's sign to leave.
                with contextlib.suppress(OSError):
                    let_go(worker.tasks)
            deadline = time.monotonic() + 5
            for worker in self.workers:
                while worker.process.poll() is None:
                    if held or time.monotonic() > deadline:  # a Ctrl-C ends them now
                        worker.process.kill()
                        worker.process.wait()
                        break
                    with contextlib.suppress(subprocess.TimeoutExpired):
                        worker.process.wait(0.05)
                with contextlib.suppress(OSError):
                    let_go(worker.answers)
                worker.close_pidfd()
            self._let_go_of_shared()

    def _let_go_of_shared(self) -> None:
        """Drops the workers and lets go of the memory shared with them."""
        self.workers, self.ready = [], False
        with contextlib.suppress(Exception):
            self.slots.release()
            self.stamps.release()
            self._map.close()
        self._slots_file.close()

    def forget(self) -> None:
        """In a forked copy of the caller: closes this process's ends of the workers'
        pipes and pidfds, which the parent goes on using, and drops the pool from its
        owner, which starts workers of its own at its next call."""
        self._ended = True
        for worker in self.workers:
            for fd in (worker.tasks, worker.answers):
                with contextlib.suppress(OSError):
                    os.close(fd)
            worker.close_pidfd()
        self._let_go_of_shared()
        owner = self.owner() if self.owner is not None else None
        if owner is not None:
            # Perhaps held, at the fork, by a thread the fork left behind.
            owner._lock = threading.RLock()
            owner._held[0] = None


def _dead_pipe_onto(fd: int) -> None:
    """Puts an end of a pipe whose other end is closed in place of `fd`: a write there
    fails with a broken pipe and a read finds the end, and the pipe `fd` held is let go
    as a close would. Which end depends on what `fd` was opened for."""
    writes = fcntl.fcntl(fd, fcntl.F_GETFL) & os.O_ACCMODE == os.O_WRONLY
    r, w = os.pipe()
    try:
        os.dup2(w if writes else r, fd, inheritable=False)
    finally:
        os.close(r)
        os.close(w)


def _end(held: list[_Pool | None], kill: bool = False, later: bool = False) -> None:
    """Ends the pool in `held`, if any: the workers leave (or are killed) and are waited.
    `later` as `_signals_held` takes it."""
    with _signals_held(later):
        pool, held[0] = held[0], None
        if pool is not None:
            pool.end(kill)


def _end_dropped(held: list[_Pool | None]) -> None:
    """`_end` of a dropped object's pool, which the collector may end while this thread holds
    the lock of a fork server that ending it asks: then on another thread, once this one
    has let go."""
    def end() -> None:
        _end(held, later=True)

    if any(owned(server.lock) for server in list(_servers.values())):
        elsewhere(end)
    else:
        end()


# Near-equal chunks per worker and generation at most: a few balance uneven calls; more
# would pay the hand-over again. A chunk holds about this many seconds of scoring at least.
_TASKS_PER_WORKER = 4
_CHUNK_SECONDS = 0.002
# The workers an executor is taken to have: its size is its own.
_EXECUTOR_SCORERS = 8

# Scoring here, another look at whether handing over pays after this many calls at least,
# and once the scoring here took this many times what the last look lost.
_LOOK_AFTER = 4
_LOOK_COST = 100
# The workers start once this many seconds were spent scoring here: their start costs
# the caller a few milliseconds, nothing a shorter run would win back.
_START_AFTER = 0.05


_STARTING = "here: the workers start"
_SLOWER_NO_LOOK = "here: the workers were slower, no look due"
_ONE_CPU = "here: one CPU"


def _measured_choice(ready: bool, there: float | None, here: float | None, calls: int,
                     look: int, spent: float, look_at: float) -> str:
    """Where a measured call is scored, with its reason: on the workers once they are
    ready, unless they were measured slower than here and the next look isn't due."""
    if not ready:
        return _STARTING
    if there is None or here is None:
        return "hand over: not yet measured"
    if there < here:
        return "hand over: the workers were faster"
    if calls >= look and spent >= look_at:
        return "hand over: a look"
    return "here: the workers were slower"


def _default_workers() -> int:
    return _cpus()


def _main_objects(fitness: Any, module: Callable[[Any], bool] = "__main__".__eq__
                  ) -> list[Any]:
    """The functions and classes of __main__ (or of the modules `module` picks) that
    pickling `fitness` refers to by name."""
    found: list[Any] = []

    class Finder(pickle.Pickler):
        def reducer_override(self, obj: Any) -> Any:
            if (isinstance(obj, (type, types.FunctionType))
                    and module(getattr(obj, "__module__", None))):
                found.append(obj)
            return NotImplemented

    # A signal's handler that raises inside the probe must not be taken for its failure.
    with _signals_held(), contextlib.suppress(Exception):
        Finder(_Discard()).dump(fitness)
    return found


def _no_module(name: Any) -> bool:
    """Whether functions of a `__module__` so named have no module to be imported from."""
    return isinstance(name, str) and name != "__main__" and name not in sys.modules


def _sends_by_value(executor: cf.Executor | None) -> bool:
    """Whether the executor's workers may lack the caller's __main__, so that a function of
    it, a notebook's or a lambda travels by value with cloudpickle, as Dask's, loky's,
    ipyparallel's and Ray's own submit send one. Those of concurrent.futures' pools and of
    mpi4py.futures run the script again as spawn prepares it (or fork it, or share this
    process): there it goes by reference, as their own submit sends a function."""
    if executor is None or isinstance(executor, (cf.ProcessPoolExecutor,
                                                 cf.ThreadPoolExecutor)):
        return False
    return type(executor).__module__.split(".")[0] != "mpi4py"


_NO_CLOUDPICKLE = (
    "An executor whose workers may lack this process's __main__ (all but those of "
    "concurrent.futures and mpi4py.futures) gets a lambda, a closure or a function of "
    "__main__ by value with cloudpickle, which is not installed here: `pip install "
    "cloudpickle` (where the workers run too)")


def _by_value(fitness: Any) -> bytes:
    """The fitness pickled as Dask pickles a task's function: by pickle where that names
    no object of __main__, else by value with cloudpickle (which comes with Dask and
    loky; the workers unpickle it with pickle, and need it installed). Without it, by
    pickle."""
    with contextlib.suppress(Exception):  # called with the signals held
        payload = pickle.dumps(fitness)
        if not _main_objects(fitness) and b"__main__" not in payload:
            return payload
    try:
        # Imported here: only an executor that uses it needs it.
        cloudpickle = importlib.import_module("cloudpickle")
    except ImportError:
        return pickle.dumps(fitness)
    by_value: bytes = cloudpickle.dumps(fitness)
    return by_value


def _interactive_main() -> bool:
    """Whether the caller's main is a notebook's, a REPL's, `python -c`'s or standard
    input's: it has no file the workers could import it from."""
    return not _main_importable() and not _main_not_run_again()


def _sent_by_value(fitness: Any) -> bytes | None:
    """The fitness by value with cloudpickle, code and globals and all, for workers of
    our own that lack the interactive main it comes from; None without cloudpickle."""
    try:
        cloudpickle = importlib.import_module("cloudpickle")
    except ImportError:
        return None
    sent: bytes = cloudpickle.dumps(fitness)
    return sent


_BY_VALUE_NOTE = (
    "With cloudpickle installed (`pip install cloudpickle`), a fitness defined in a "
    "notebook, a REPL, `python -c` or standard input travels to the workers by value")


def _replaced(fitness: Any) -> list[Any]:
    """The functions and classes pickling `fitness` names whose module holds another
    object under their name now (an `importlib.reload`, a cell run again)."""
    found = []
    for m in _main_objects(fitness, lambda name: isinstance(name, str)):
        module = sys.modules.get(m.__module__)
        if module is None or "<" in m.__qualname__:
            continue
        held = _held_by(module, m.__qualname__)
        if held is not None and held is not m:
            found.append(m)
    return list(dict.fromkeys(found))


def _held_by(module: Any, qualname: str) -> Any:
    """What `module` holds under a dotted `qualname` (a nested class's), None if nothing."""
    held = module
    for part in qualname.split("."):
        held = getattr(held, part, None)
    return held


def _defined_in_main(found: list[Any]) -> TypeError:
    names = ", ".join(getattr(m, "__qualname__", repr(m)) for m in found)
    if _main_not_run_again():
        return TypeError(
            f"bv.processes sends the fitness to worker processes, which can't import "
            f"{names}: it is defined in the __main__ module of a package run as "
            "`python -m package` or of a zip application, which worker processes don't run "
            "again (nor do those of multiprocessing's spawn), so it exists in this process "
            "only. Define it in another module of the package or the application and "
            "import it from there")
    return TypeError(
        f"bv.processes sends the fitness to worker processes, which can't import "
        f"{names}: it is defined in the __main__ of a REPL, a notebook, `python -c` or "
        "standard input, which exists in this process only. Define it in a module "
        "file and import it from there (beside a notebook, a .py file)")


def _lacks_cloudpickle(executor: Any) -> bool:
    """Whether the fitness would go by value to the executor's workers, but cloudpickle
    is not installed here."""
    return _sends_by_value(executor) and importlib.util.find_spec("cloudpickle") is None


def _pickled(fitness: Any, executor: Any) -> bytes:
    """The fitness as the workers get it, or a TypeError saying why it can't travel."""
    try:
        return _travelling(fitness, executor)
    except TypeError as error:
        if _lacks_cloudpickle(executor):
            error.add_note(_NO_CLOUDPICKLE)
        elif executor is None and _interactive_main() and _main_objects(fitness) \
                and importlib.util.find_spec("cloudpickle") is None:
            error.add_note(_BY_VALUE_NOTE)
        raise


def _came_by_value(found: list[Any]) -> bool:
    """Whether the objects of __main__ that pickling the fitness names came to this process
    by value from a script (a task of loky, joblib, Dask or Ray, unpickled here): the
    globals of their code are not this process's __main__'s, and name a script's file."""
    main = vars(sys.modules["__main__"]) if "__main__" in sys.modules else None
    for m in found:
        code = [m] if isinstance(m, types.FunctionType) else [
            f for f in vars(m).values() if isinstance(f, types.FunctionType)]
        if not code or any(f.__globals__ is main or not isinstance(f.__globals__.get("__file__"),
                                                                   str) for f in code):
            return False
    return bool(found)


def _travelling(fitness: Any, executor: Any) -> bytes:
    try:
        if _sends_by_value(executor):
            return _by_value(fitness)
        try:
            return pickle.dumps(fitness)
        except Exception:
            # Workers of its own can't import what came by value either: it goes on so.
            if executor is None and _came_by_value(_main_objects(fitness)):
                return _by_value(fitness)
            # A lambda, or a function a cell defined again, of a notebook's main.
            if executor is None and _interactive_main() and _main_objects(fitness) \
                    and (sent := _sent_by_value(fitness)) is not None:
                return sent
            raise
    except Exception as error:
        # Of an interactive console's namespace (`code.interact`): at its top level,
        # yet of no module.
        if outside := [m for m in _main_objects(fitness, _no_module)
                       if "<" not in m.__qualname__]:
            names = ", ".join(m.__qualname__ for m in outside)
            raise TypeError(
                f"bv.processes sends the fitness to worker processes, which can't import "
                f"{names}: it is defined in {outside[0].__module__!r}, no module the "
                "workers can import (the namespace of an interactive console, or one "
                "given to exec), which exists in this process only. Define it in a "
                "module file and import it from there") from error
        # Of a console whose namespace is not the main module, though named so
        # (`python -m asyncio`): at its top level, yet not found there.
        first = sys.modules.get("__main__")
        if outside := [m for m in _main_objects(fitness) if "<" not in m.__qualname__
                       and _held_by(first, m.__qualname__) is None]:
            raise _defined_in_main(outside) from error
        if stale := _replaced(fitness):
            names = ", ".join(f"{m.__module__}.{m.__qualname__}" for m in stale)
            raise TypeError(
                f"bv.processes sends the fitness to worker processes, which import "
                f"{names} by name, and that name now holds another object (its module "
                "was reloaded, or it was defined again since): make the fitness again "
                "from what the module holds now") from error
        raise TypeError(
            f"bv.processes sends the fitness to its workers by pickling it, and "
            f"{fitness!r} can't be pickled ({error}): define it at the top level of a "
            "module (not a lambda or a nested function), or make it picklable"
        ) from error


def refuse_unimportable_parameters(spread: Processes, space: Any) -> None:
    """Refuses, before any worker starts, a Space whose Choice holds objects of a class
    of a __main__ the workers can't import: they get the parameters by pickling."""
    if spread.executor is not None or _main_importable():
        return
    if found := _main_objects(space):
        names = ", ".join(dict.fromkeys(getattr(m, "__qualname__", repr(m)) for m in found))
        if _main_not_run_again():
            raise TypeError(
                f"bv.processes sends the genomes' parameters to worker processes, which can't "
                f"import {names}: a Choice of the Space holds objects of it, and it is defined "
                "in the __main__ module of a package run as `python -m package` or of a zip "
                "application, which worker processes don't run again. Define it in another "
                "module of the package or the application and import it from there")
        raise TypeError(
            f"bv.processes sends the genomes' parameters to worker processes, which can't "
            f"import {names}: a Choice of the Space holds objects of it, and it is defined in "
            "the __main__ of a REPL, a notebook, `python -c` or standard input, which exists "
            "in this process only. Define it in a module file and import it from there "
            "(beside a notebook, a .py file)")


class _Discard:
    def write(self, data: bytes) -> int:
        return len(data)


def _main_not_run_again() -> bool:
    """Whether the caller's main module is one spawn's preparation skips: a package's
    `__main__` (`python -m package`) or a zip application's `__main__.py`."""
    name = getattr(getattr(sys.modules.get("__main__"), "__spec__", None), "name", None)
    return isinstance(name, str) and (name == "__main__" or name.endswith(".__main__"))


def _main_importable() -> bool:
    """Whether a worker can import the caller's main module as spawn does: a script
    file or `python -m`, not a REPL, a notebook, `python -c`, standard input, a
    package's `__main__` or a zip application's."""
    main = sys.modules.get("__main__")
    if _main_not_run_again():
        return False
    if getattr(getattr(main, "__spec__", None), "name", None) is not None:
        return True
    path = getattr(main, "__file__", None)
    return isinstance(path, str) and os.path.isfile(path)


def _script_ended() -> bool:
    """Whether the caller's script has run to its end, so that only exit handlers run
    now: the interpreter drops the main module's `__file__` when its script ends."""
    if threading.main_thread().is_alive():
        # `python -i`: its prompt follows the script, which dropped `__file__` as it
        # ended; the interpreter marks the main thread done only as it exits.
        return False
    main = sys.modules.get("__main__")
    loader = getattr(main, "__loader__", None)
    return isinstance(getattr(loader, "path", None), str) \
        and getattr(main, "__file__", None) is None \
        and getattr(getattr(main, "__spec__", None), "name", None) is None


class Processes:
    """A one-genome fitness scored on worker processes: a batch fitness for `bv.run`.

    Made by `bv.processes`. Called with a batch of genomes (the rows of a matrix, or a
    tuple of trees or networks), it returns the fitness's answers in row order. `bv.run`
    recognises it and sets `batch=True` itself. The workers start at the first call
    and end at `close()`, at the end of a `with` block, when the object is collected, at
    interpreter exit, or when a call fails or is interrupted (the next call starts new
    ones). An executor of the user's is never shut down.
    """

    def __init__(self, fitness: Callable[[Any], Any], workers: int | None = None, *,
                 executor: cf.Executor | None = None, chunk: int | None = None,
                 measure: bool | None = None, timeout: float | None = None) -> None:
        if not callable(fitness):
            raise TypeError(f"bv.processes needs a callable fitness, got "
                            f"{type(fitness).__name__}")
        refuse_deferring("fitness", fitness,
                         ", or give bv.processes a def at the top level of a module that "
                         "returns asyncio.run(f(x))")
        if executor is not None and workers is not None:
            raise TypeError("give bv.processes workers= or executor=, not both")
        if executor is not None and not callable(getattr(executor, "submit", None)):
            raise _not_an_executor(executor)
        if workers is not None and (isinstance(workers, bool) or not isinstance(workers, int)
                                    or workers < 1):
            raise ValueError(f"workers must be a whole number of at least 1, got {workers!r}")
        if chunk is not None and (isinstance(chunk, bool) or not isinstance(chunk, int)
                                  or chunk < 1):
            raise ValueError(f"chunk must be a whole number of at least 1, got {chunk!r}")
        if measure is not None and not isinstance(measure, bool):
            raise TypeError(f"measure is True, False or None, got {type(measure).__name__}")
        if isinstance(timeout, numbers.Real) and not isinstance(timeout, (bool, int, float)):
            timeout = float(timeout)  # a NumPy number of seconds
        if timeout is not None and (isinstance(timeout, bool)
                                    or not isinstance(timeout, (int, float))
                                    or not 0 < timeout < math.inf):
            raise ValueError(f"timeout is a number of seconds above 0, or None, got "
                             f"{timeout!r}")
        if timeout is not None and executor is not None:
            raise TypeError("bv.processes takes timeout= with its own workers only: an "
                            "executor's tasks are bounded by the executor's own settings")
        # Held: a signal's handler that raises as the fitness is pickled must not be
        # read as the fitness failing to pickle.
        with _signals_held():
            self._payload = _pickled(fitness, executor)
        if executor is None and _script_ended():
            raise RuntimeError("bv.processes can't start worker processes while the interpreter "
                               "exits (as in an atexit handler): score the genomes in this "
                               "process, or run before the interpreter exits")
        if executor is None and (main := _main_objects(fitness)) and not _main_importable() \
                and not _came_by_value(main):
            # The workers lack a notebook's main: what it defines travels by value.
            with _signals_held():
                sent = _sent_by_value(fitness) if _interactive_main() else None
            if sent is None:
                error = _defined_in_main(main)
                if _interactive_main():
                    error.add_note(_BY_VALUE_NOTE)
                raise error
            self._payload = sent
        if workers is not None and workers > (cpus := _cpus()):
            warn(
                f"bv.processes: {workers} workers on {cpus} CPUs: workers beyond the CPUs "
                "this process may use add their start and their hand-overs, never speed",
                RuntimeWarning)
        self.fitness = fitness
        self.workers = (None if executor is not None
                        else workers if workers is not None else _default_workers())
        self.executor = executor
        self.chunk = chunk
        # A genome scored here has no bound: a timeout hands every one over.
        self.measure = executor is None and timeout is None if measure is None else measure
        # Read once: each hand-over asks, and the quota's files take tens of microseconds.
        self._cpus = _cpus()
        # On one CPU a worker only takes turns with this process: none pays for its start.
        self._one_cpu = workers is None and self.workers == 1 and bool(self.measure)
        if self._one_cpu:
            warn(
                f"bv.processes({self._name()}): this process may use one CPU, so it scores "
                "the genomes itself and starts no worker, which could only take turns with "
                "it (the same results; workers= or measure=False starts them)",
                RuntimeWarning)
        self.timeout = timeout
        # The time stop of the run under way, None without one.
        self._run_seconds: float | None = None
        self._key = uuid.uuid4().hex
        self._held: list[_Pool | None] = [None]
        # Held while a call uses the workers: runs on several threads take turns, each
        # with its own answers.
        self._lock = threading.RLock()
        # A signal held while it ends the pool is handled after it: an exception raised
        # in a finalizer would be lost.
        self._finalizer = weakref.finalize(self, _end_dropped, self._held)
        # Seconds a genome scored here and handed over, the call count, the next look.
        self._here: float | None = None
        self._there: float | None = None
        self._calls = 0
        self._look, self._look_at = _LOOK_AFTER, 0.0
        self._told = False
        self._spent = 0.0
        self._handings = 0
        # Seconds and genomes this process scored alone since the last handing over: a
        # look compares with that, not with a share scored beside workers that take
        # CPUs from it. The size of the last call the module asked for.
        self._alone = [0.0, 0]
        self._asked = 0
        # Each choice of where a call is scored, counted by its reason: tests read them.
        self._decisions: collections.Counter[str] = collections.Counter()

    def __repr__(self) -> str:
        where = (f"executor={self.executor!r}" if self.executor is not None
                 else f"workers={self.workers}")
        return f"bv.processes({self._name()}, {where})"

    def _name(self) -> str:
        return repr(getattr(self.fitness, "__qualname__", self.fitness))

    def __reduce__(self) -> Any:
        raise TypeError("a bv.processes object owns worker processes and can't be pickled")

    def _pool(self) -> _Pool:
        with self._lock:
            pool = self._held[0]
            if pool is None:
                _wait_for_the_exit()  # no worker starts once the exit ended the others
                # Held over the start and its keeping: a Ctrl-C between the last worker's
                # start and the pool's keeping would leave workers no close ends.
                with _signals_held():
                    try:
                        pool = self._held[0] = _Pool(self.workers or 1, self._payload,
                                                     self._name(), self.timeout)
                    except OSError as error:
                        if not getattr(error, "__notes__", 0) and (
                                note := _start_note(error, self.workers or 1)):
                            error.add_note(note)
                        raise
                    pool.owner = weakref.ref(self)
            return pool

    def _bounds(self, count: int, share: bool = False) -> list[int]:
        if self.chunk is not None:
            return list(range(0, count, self.chunk)) + [count]
        scorers = (self.workers or _EXECUTOR_SCORERS) + share
        parts = _TASKS_PER_WORKER * scorers
        if self._here is not None and self._here > 0:
            # Cheap calls in fewer, larger chunks: the hand-over is paid per chunk.
            parts = int(min(parts, max(scorers, count * self._here / _CHUNK_SECONDS)))
        parts = max(1, min(count, parts))
        return [i * count // parts for i in range(parts + 1)]

    def __call__(self, genomes: Any) -> list[Any]:
        """The fitness's answers for a batch of genomes, in row order."""
        answers: list[Any] = [None] * len(genomes)

        def take(start: int, stop: int, done: Any) -> None:
            answers[start:stop] = done[0]

        self._spread(genomes, 0, take)
        return answers

    def _batch_scores(self, genomes: Any, objectives: int) -> tuple[np.ndarray, np.ndarray]:
        """The batch answer (scores, violations) of `genomes`, each answer read as the
        serial run reads it."""
        if len(genomes) and (self._one_cpu or self._staying()):
            self._decisions[_ONE_CPU if self._one_cpu else _SLOWER_NO_LOOK] += 1
            return self._here_alone(genomes, objectives)
        count = len(genomes)
        scores = np.empty(count if objectives == 1 else (count, objectives))
        violations = np.empty(count)

        def take(start: int, stop: int, done: Any) -> None:
            scores[start:stop], violations[start:stop] = done[0], done[1]

        self._spread(genomes, objectives, take)
        return scores, violations

    def _staying(self) -> bool:
        """Whether this call is scored here with no look at handing over (as `_measured`
        would): the workers are ready, measured slower, and the next look isn't due."""
        pool = self._held[0]
        return (self.executor is None and self.measure and pool is not None and pool.ready
                and self._there is not None and self._here is not None
                and self._there >= self._here
                and (self._calls + 1 < self._look or self._spent < self._look_at))

    def _turn(self) -> _Turn:
        """The lock of the workers, which the run of another thread holds while they score
        its batch: a wait past the silence, or the run's time stop, is warned of once, as a
        worker's is."""
        return _Turn(self)

    def _wait_turn(self) -> None:
        if self._lock.acquire(blocking=False):
            return
        began = time.monotonic()
        budget = self._run_seconds
        silence = _SILENCE if budget is None else min(_SILENCE, budget)
        if self._lock.acquire(timeout=silence):
            return
        past = ("" if silence == _SILENCE else
                f", past the run's time stop of {budget:.3g} s, which it looks at once the "
                "generation is scored")
        warn(f"bv.processes({self._name()}): this run's batch has waited "
             f"{time.monotonic() - began:.3g} s for the workers{past}: a run on another thread "
             "holds them while they score its batch (an object scores one batch at a time); "
             "the run waits for it (a bv.processes object of its own for each thread's run "
             "scores them side by side)", RuntimeWarning)
        self._lock.acquire()

    def _before_ready(self, count: int) -> bool:
        """Whether a call of `count` genomes is scored here while the workers start (as
        `_measured` would), where it takes too little time to hand a part over once they
        are ready; starts them once the scoring here took long enough to pay for it."""
        if (self.executor is not None or not self.measure or self._here is None
                or self._here * count > 5 * _CHUNK_SECONDS):
            return False
        with self._turn():
            pool = self._held[0]
            if pool is None:
                if self._spent >= _START_AFTER:
                    self._pool()
                    self._decisions["here: the workers were started"] += 1
                else:
                    self._decisions["here: too little scored to start the workers"] += 1
                return True
            try:
                starting = not pool.poll_ready()
            except BaseException:
                _wait_for_the_exit()
                _end(self._held, kill=True)
                raise
            if starting:
                self._decisions[_STARTING] += 1
            return starting

    def _blas_here(self) -> int | None:
        """The OpenBLAS threads this process scores genomes on: its workers' (None: as
        they are)."""
        if self.executor is not None:
            return None
        pool = self._held[0]
        return pool.blas if pool is not None else _blas_share(self.workers or 1)

    def _here_alone(self, genomes: Any, objectives: int) -> tuple[np.ndarray, np.ndarray]:
        """What `_spread` gives when it stays here, in fewer steps: a fast fitness's every
        call pays them."""
        if isinstance(genomes, np.ndarray):
            genomes = genomes.copy()  # a row the fitness keeps stays as it was given
        self._calls += 1
        answers: list[Any] = []
        began = time.perf_counter()
        try:
            with _blas.limited(self._blas_here()):
                answers.extend(map(_watched(self.fitness), genomes))
            seconds = time.perf_counter() - began
            self._spent += seconds
            self._alone[0] += seconds
            self._alone[1] += len(genomes)
            return _read(answers, objectives)
        except BaseException:
            try:
                if answers and len(answers) < len(genomes):
                    _read(answers, objectives)  # an earlier answer refused first, as serially
            finally:
                with self._lock:
                    _end(self._held, kill=True)
            raise

    def _spread(self, genomes: Any, objectives: int, take: Callable[[int, int, Any], None]
                ) -> None:
        count = len(genomes)
        if count == 0:
            return
        if isinstance(genomes, np.ndarray):
            genomes = genomes.copy()  # the run may refill its matrix for the next generation
        self._calls += 1
        if self.executor is not None:
            self._decisions["hand over: an executor's"] += 1
            self._on_executor(genomes, objectives, count, take)
            return
        with self._turn():
            try:
                if not self.measure:
                    self._decisions["hand over: not measured"] += 1
                    self._handed(genomes, objectives, 0, count, take)
                else:
                    self._measured(genomes, objectives, count, take)
            except BaseException:
                _wait_for_the_exit()
                _end(self._held, kill=True)
                raise

    def _handed(self, genomes: Any, objectives: int, offset: int, count: int,
                take: Callable[[int, int, Any], None]) -> None:
        def checked(start: int, stop: int, done: Any) -> None:
            take(start, stop, self._checked(done, start, stop, count))

        # Measuring, the caller scores a share too while it waits, on a CPU of its own.
        share = self.measure and (self.workers or 1) < self._cpus
        own = [0.0, 0]

        def here(start: int, stop: int) -> float:
            seconds = self._here_scored(genomes, objectives, start, stop, take)
            own[0] += seconds
            own[1] += stop - start
            return seconds

        began = time.perf_counter()
        part = genomes[offset:] if offset else genomes
        worked = self._pool().score(part, self._bounds(len(part), share), objectives, offset,
                                    count, checked, here if share else None)
        if offset == 0:
            self._there = (time.perf_counter() - began) / count
            # A genome's cost here: the mean of those this process scored alone since
            # the last handing over, else what its share took, where it scored one
            # (workers that wait for a CPU take longer than their calls cost).
            alone = self._alone
            self._here = (alone[0] / alone[1] if alone[1]
                          else own[0] / own[1] if own[1] else worked / count)
            self._alone = [0.0, 0]

    def _measured(self, genomes: Any, objectives: int, count: int,
                  take: Callable[[int, int, Any], None]) -> None:
        if self._one_cpu:
            self._decisions[_ONE_CPU] += 1
            self._spent += self._here_scored(genomes, objectives, 0, count, take)
            return
        pool = self._held[0]
        ready = pool is not None and pool.poll_ready()
        choice = _measured_choice(ready, self._there, self._here, self._calls, self._look,
                                  self._spent, self._look_at)
        self._decisions[choice] += 1
        if choice.startswith("hand over"):
            self._handed(genomes, objectives, 0, count, take)
            self._handings += 1
            if self._handings == 1:
                self._look = self._calls + 1  # a fresh worker's first calls are slow
            elif self._there >= self._here:  # type: ignore[operator]
                # The next look once the scoring here took _LOOK_COST times what this one
                # lost: the looks cost at most 1/_LOOK_COST of the time scored here.
                self._look = self._calls + _LOOK_AFTER
                lost = (self._there - self._here) * count  # type: ignore[operator]
                self._look_at = self._spent + _LOOK_COST * lost
                self._tell()
            return
        self._spent += self._here_scored(genomes, objectives, 0, count, take,
                                         waiting=not ready)

    def _here_scored(self, genomes: Any, objectives: int, start: int, stop: int,
                     take: Callable[[int, int, Any], None], waiting: bool = False) -> float:
        """Scores rows `start` to `stop` in this process, the seconds it took. `waiting`
        for the workers: starts them once the scoring here took long enough to pay for
        it, and hands the rest over once they are ready."""
        began = time.perf_counter()
        fitness = _watched(self.fitness)
        count = len(genomes)
        rest = None
        answers: list[Any] = []
        try:
            with _blas.limited(self._blas_here()):
                if not waiting:
                    answers.extend(map(fitness, genomes[start:stop]))
                else:
                    self._waiting(genomes, start, stop, answers, began)
        except BaseException:
            if objectives and answers:
                _read(answers, objectives)  # an earlier answer refused first, as serially
            raise
        if waiting:
            rest = start + len(answers)
        seconds = time.perf_counter() - began
        end = start + len(answers)
        take(start, end, (answers, None) if objectives == 0 else _read(answers, objectives))
        if waiting:
            self._here = seconds / len(answers)
            if rest is not None and rest < stop:
                self._handed(genomes, objectives, rest, count, take)
            elif self._held[0] is None and self._spent + seconds >= _START_AFTER:
                self._pool()
        return seconds

    def _waiting(self, genomes: Any, start: int, stop: int, answers: list[Any],
                 began: float) -> None:
        """Scores rows into `answers` while the workers start: starts them once the
        scoring here took long enough to pay for it, and stops early once they are
        ready and the rest is worth handing over."""
        fitness, looked = _watched(self.fitness), began
        for i in range(start, stop):
            answers.append(fitness(genomes[i]))
            if (now := time.perf_counter()) - looked > _CHUNK_SECONDS:
                looked = now
                pool = self._held[0]
                if pool is None:
                    if self._spent + now - began >= _START_AFTER:
                        self._pool()
                elif pool.poll_ready() and (stop - i - 1) * (now - began) / (i + 1 - start) \
                        > 5 * _CHUNK_SECONDS:
                    return

    def _tell(self) -> None:
        if self._told:
            return
        self._told = True
        here, there = 1e3 * (self._here or 0.0), 1e3 * (self._there or 0.0)
        warn(
            f"bv.processes({self._name()}): a genome takes {here:.3g} ms to score here and "
            f"{there:.3g} ms handed to {self.workers} worker processes, "
            "so this process scores the genomes while that holds (the same results; "
            "measure=False hands them over always)", RuntimeWarning)

    def _checked(self, done: Any, start: int, stop: int, count: int) -> Any:
        """A chunk's result as the caller takes it: a failure raised, the length held to
        the chunk's."""
        if isinstance(done, _Failure):
            error = done.error
            if done.answer is None:
                error.add_note(f"in a worker process of bv.processes, reading the genomes "
                               f"from {done.row} of {count}; there:\n"
                               + done.text.rstrip())
            elif done.answer:
                error.add_note(f"returned by the fitness in a worker process of "
                               f"bv.processes, for genome {done.row} of {count}")
            else:
                error.add_note(f"raised by the fitness in a worker process of bv.processes, "
                               f"scoring genome {done.row} of {count}; there:\n"
                               + done.text.rstrip())
            raise error
        if (not isinstance(done, tuple) or len(done) != 3
                or len(done[0]) != stop - start or len(done[1]) != stop - start):
            got = ("None" if done is None else
                   f"{len(done[0])} answers" if isinstance(done, tuple) and len(done) == 3
                   else type(done).__name__)
            raise RuntimeError(
                f"the executor given to bv.processes returned {got} for genomes {start} to "
                f"{stop - 1}, where {stop - start} answers were due: it must run each "
                "submitted call once and give back what the call returned")
        return done

    def _on_executor(self, genomes: Any, objectives: int, count: int,
                     take: Callable[[int, int, Any], None]) -> None:
        assert self.executor is not None
        bounds = self._bounds(count)
        futures: list[cf.Future[Any]] = []
        handed = time.monotonic()
        try:
            for start, stop in zip(bounds, bounds[1:]):
                try:
                    futures.append(self.executor.submit(_score, self._key, genomes[start:stop],
                                                        start, self._payload, objectives))
                except AssertionError as error:
                    if not multiprocessing.process.current_process().daemon:
                        raise
                    raise _daemonic_executor() from error
                except Exception as error:
                    # The executor's own words (shut down, broken) say nothing of the run.
                    error.add_note(f"raised by the executor given to bv.processes as it was "
                                   f"given the call scoring genomes {start} to {stop - 1}")
                    raise
            for (start, stop), future in zip(zip(bounds, bounds[1:]), futures):
                if not isinstance(future, cf.Future):
                    raise RuntimeError(
                        f"the executor given to bv.processes returned "
                        f"{type(future).__name__} from submit(), not a Future")
                try:
                    done = self._executor_answer(future, handed, start, stop)
                except TypeError as error:
                    if str(error).startswith(_EXECUTOR_UNPICKLED) and \
                            _lacks_cloudpickle(self.executor):
                        error.add_note(_NO_CLOUDPICKLE)
                    if str(error).startswith(_EXECUTOR_UNPICKLED) and _main_not_run_again():
                        error.add_note(
                            "The fitness is defined in the __main__ module of a package run "
                            "as `python -m package` or of a zip application, which the "
                            "workers of a spawn or forkserver executor don't run again: "
                            "define it in another module of the package and import it "
                            "from there")
                    raise
                except cf.CancelledError:
                    raise cf.CancelledError(
                        f"the executor given to bv.processes cancelled the call scoring "
                        f"genomes {start} to {stop - 1} (was it shut down?)") from None
                except Exception as error:
                    # A worker lost (killed, its machine gone): the executor's own words.
                    if not str(error).startswith(_EXECUTOR_UNPICKLED):
                        error.add_note(f"raised by the executor given to bv.processes for the "
                                       f"call scoring genomes {start} to {stop - 1}")
                    raise
                take(start, stop, self._checked(done, start, stop, count))
        except BaseException:
            for future in futures:
                if isinstance(future, cf.Future):
                    future.cancel()
            raise

    def _executor_answer(self, future: cf.Future[Any], handed: float, start: int,
                         stop: int) -> Any:
        """The future's result, waited for as long as it takes: a call silent past the
        run's time stop, or past 10 minutes, is warned of once."""
        budget = self._run_seconds
        silence = _SILENCE if budget is None else min(_SILENCE, budget)
        try:
            return future.result(max(0.0, handed + silence - time.monotonic()))
        except TimeoutError:
            if future.done():
                # Done as the wait gave up (its answer, or the fitness's own TimeoutError).
                return future.result()
        past = ("" if silence == _SILENCE else
                f", past the run's time stop of {budget:.3g} s, which it looks at once the "
                "generation is scored")
        which = f"genome {start}" if stop - start == 1 else f"genomes {start} to {stop - 1}"
        warn(f"bv.processes({self._name()}): the executor's call scoring {which} "
             f"hasn't finished in {time.monotonic() - handed:.3g} s{past}; the run "
             "waits for it (the executor's own settings bound its tasks)", RuntimeWarning)
        return future.result()

    def close(self) -> None:
        """Ends the workers (they finish no more calls); a later call starts new ones."""
        began = time.monotonic()
        if not self._lock.acquire(timeout=_SILENCE):
            warn(f"bv.processes({self._name()}): close() has waited "
                 f"{time.monotonic() - began:.3g} s for the workers: a run on another thread "
                 "holds them while they score its batch (an object scores one batch at a "
                 "time); it waits for that batch, then ends them", RuntimeWarning)
            self._lock.acquire()
        try:
            _end(self._held)
        finally:
            self._lock.release()

    def __enter__(self) -> Processes:
        return self

    def __exit__(self, kind: type[BaseException] | None, value: BaseException | None,
                 trace: TracebackType | None) -> None:
        self.close()


class _Turn:
    """`with`: a Processes object's lock, taken as `_wait_turn` takes it."""

    def __init__(self, owner: Processes) -> None:
        self.owner = owner

    def __enter__(self) -> None:
        self.owner._wait_turn()

    def __exit__(self, *exc: Any) -> None:
        self.owner._lock.release()


def _not_an_executor(executor: Any) -> TypeError:
    kind = type(executor)
    text = (f"bv.processes takes as executor= a concurrent.futures.Executor, whose submit() "
            f"returns a Future, got {kind.__module__}.{kind.__qualname__}")
    if callable(getattr(executor, "apply_async", None)):
        # multiprocessing's Pool, and the pools made after it (Ray's).
        text += (": a pool of multiprocessing's kind has no submit(). Give bv.processes "
                 "workers=n to start workers of its own, or an executor (a "
                 "concurrent.futures.ProcessPoolExecutor, or your cluster's)")
    return TypeError(text)


def _daemonic_executor() -> RuntimeError:
    # multiprocessing refuses a daemonic process's children with a bare assertion.
    return RuntimeError(
        "the executor given to bv.processes can't start its worker processes: this process "
        "is a daemonic one (a worker of a multiprocessing.Pool), which multiprocessing lets "
        "start no child. Leave executor= out, and bv.processes(f, workers=n) starts workers "
        "of its own here; or make the outer pool a concurrent.futures.ProcessPoolExecutor, "
        "whose workers may start children")


@own_signature
def processes(fitness: Callable[[Any], Any], workers: int | None = None, *,
              executor: cf.Executor | None = None, chunk: int | None = None,
              measure: bool | None = None, timeout: float | None = None,
              **others: Unpack[NoOtherKeyword]) -> Processes:
    """Scores a one-genome fitness on worker processes, as a batch fitness of `bv.run`.

    `fitness` is what `bv.run` would call with one genome (it returns a number, None,
    (score, violation), or for several objectives a sequence of scores and perhaps a
    violation); it must be picklable, so defined at the top level of a module. The
    workers start as "spawn" starts them, each importing the script again (on Linux
    forked from a fork server that has NumPy and brenvald imported, started once per
    interpreter): a script that uses this needs the `if __name__ == "__main__":` guard.

      workers: the number of worker processes (default: the CPUs this process may use).
        Each worker's BLAS and OpenMP threads, and the processes of joblib's n_jobs=-1
        (scikit-learn's), are limited to its share of the CPUs, unless the environment
        sets them (LOKY_MAX_CPU_COUNT for joblib's); the workers filter warnings as
        this process did when they started. More workers than those CPUs is warned
        of with a RuntimeWarning when the object is made: they add their start and
        their hand-overs, never speed. On one CPU the default starts none (measured
        runs): this process scores every genome, and says so when the object is made.
      executor: any `concurrent.futures.Executor` instead, such as a
        `ProcessPoolExecutor` of your own or a Dask cluster's `client.get_executor()`;
        the fitness travels with each chunk and is unpickled once per worker process
        (which keeps those of the last 4 objects it served, as its workers outlive
        them: one served again after more is unpickled again). An executor whose
        workers never ran the script (Dask's, loky's, ipyparallel's, one of your own
        over Ray) gets it as their own submit sends a function: by value with
        cloudpickle where the workers can't import it (a fitness of `__main__`, a
        notebook, a lambda); concurrent.futures' pools and mpi4py.futures' executors,
        whose workers run the script again, get it by reference. Anything with no
        `submit()` (a `multiprocessing.Pool`) is refused with a TypeError.
      chunk: genomes per task (default: up to {tasks} near-equal tasks per worker a
        generation, fewer for a fast fitness; with executor=, whose size is not known
        here, {tasks} per worker of 8, {executor_tasks} tasks a generation).
      measure: True (the default with workers= and no timeout=) scores the first
        genomes in this process while the workers start, and keeps scoring here, saying
        so once with a RuntimeWarning, while that is faster than handing them over; with
        fewer workers than CPUs this process scores a share of each generation too.
        False (the default with executor= or timeout=) always hands them over, as a
        fitness that may crash its process needs.
      timeout: seconds a worker may spend on one genome (default None: no limit). Past
        it the run ends with a TimeoutError naming the worker's pid and the genome; a
        worker's start may take a minute at least. No bound can end a genome scored in
        this process: with timeout=, measure is False unless given. Without it, a worker
        silent for 10 minutes on one genome (stopped, or a fitness that hangs) is named
        in a RuntimeWarning and the run waits on. With workers= only.

    `fitness=bv.processes(f, workers=4)` gives `bv.run` a batch fitness: run sets
    `batch=True` itself. The results are those of the serial run, bit for bit. An
    exception of the fitness in a worker is raised by `run` with the worker's traceback
    in its notes; a worker that dies raises BrokenProcessPool at once, naming how it
    ended and the genome; Ctrl-C ends the workers and the run. Runs on several threads
    that share one object take turns at its workers.
    """
    if others:
        refuse_other_keywords("processes", others, _PEERS, processes)
    return Processes(fitness, workers, executor=executor, chunk=chunk, measure=measure,
                     timeout=timeout)


# joblib's, optuna's, multiprocessing's and concurrent.futures' names of the workers.
_PEERS = {
    **dict.fromkeys(("n_jobs", "processes", "max_workers", "num_workers", "n_workers"),
                    "the number of worker processes is workers="),
    **dict.fromkeys(("pool", "client"),
                    "an executor of your own is executor=, a concurrent.futures.Executor "
                    "(a ProcessPoolExecutor, a Dask client's client.get_executor())"),
}


processes.__doc__ = (processes.__doc__ or "").replace("{tasks}", str(_TASKS_PER_WORKER)) \
    .replace("{executor_tasks}", str(_TASKS_PER_WORKER * _EXECUTOR_SCORERS))


@contextlib.contextmanager
def ended_on_failure(fitness: Any, seconds: float | None = None) -> Iterator[None]:
    """Ends a Processes fitness's workers when the run fails or is interrupted, also
    between its calls (a Ctrl-C the run's own signal check saw first). `seconds`, the
    run's time stop, is how long a genome may keep a worker silent before a warning."""
    ours = isinstance(fitness, Processes)
    if ours:
        before, fitness._run_seconds = fitness._run_seconds, seconds
    try:
        yield
    except BaseException:
        if ours:
            fitness.close()
        raise
    finally:
        if ours:
            fitness._run_seconds = before


def one_by_one(fitness: Processes, one: Callable[[Any], Any]
               ) -> Callable[[int, float], Callable[[Any], Any] | None]:
    """What `run` gives the module as `one_by_one` for a Processes fitness: asked before
    each batch with its size, told the seconds the previous batch took scored here, it
    names `one` (the one-genome fitness a run without bv.processes hands the module) where
    this process would score the batch itself, so that the module calls it a genome at a
    time as a serial run does; else None, for the batch route."""
    def ask(count: int, seconds: float) -> Callable[[Any], Any] | None:
        if seconds > 0.0:
            fitness._spent += seconds
            fitness._alone[0] += seconds
            fitness._alone[1] += fitness._asked
        fitness._asked = count
        if fitness._staying():
            fitness._decisions[_SLOWER_NO_LOOK] += 1
            fitness._calls += 1
            return one
        if fitness._before_ready(count):
            fitness._calls += 1
            return one
        return None
    return ask


def as_batch(fitness: Processes, objectives: int, gradient: Any, combined_gradient: bool,
             constraints: int, decode: Callable[[Any], Any] | None = None
             ) -> Callable[[Any], tuple[np.ndarray, np.ndarray]]:
    """The batch fitness `run` hands the module for a Processes fitness; `decode` turns
    each genome into what the fitness takes (a Space's parameters)."""
    if gradient is not None or combined_gradient or constraints:
        raise TypeError("bv.processes scores values (and violations) only: a gradient, a "
                        "combined gradient or constraint values need a fitness of their own")
    if decode is None:
        return lambda genomes: fitness._batch_scores(genomes, objectives)
    return lambda genomes: fitness._batch_scores([decode(row) for row in genomes], objectives)
