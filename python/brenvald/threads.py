"""The threads of brenvald's pool in this process, for sweeps that run many runs at once.

A run shares its larger steps over one process-wide pool of as many threads as the
process has CPUs (its affinity, and a container's or job's CPU quota). A sweep of one
run per process or per thread can give each run its share instead: `set_threads(n)`,
or the environment variable BRENVALD_NUM_THREADS read at import, caps the pool at n
threads; a SLURM task's SLURM_CPUS_PER_TASK caps it too where that variable is set and
BRENVALD_NUM_THREADS is not. Results are the same bits on any number of threads.
"""

from __future__ import annotations

import numbers
import os

from . import _brenvald
from ._warn import warn

__all__ = ["get_threads", "set_threads"]

# The variables read at import, the first set one holding.
_VARIABLES = ("BRENVALD_NUM_THREADS", "SLURM_CPUS_PER_TASK")
# A cap past every CPU a machine has caps nothing; past this the module's count can't hold it.
_NO_CAP = 1 << 32


def set_threads(threads: int | None) -> int | None:
    """Caps the threads brenvald's pool uses in this process at `threads`, an int of 1 or
    more, for the runs that start from now on; None lifts the cap. Returns the cap before
    (None: there was none).

    The pool never has more threads than the CPUs the process may run on (its affinity,
    and its CPU quota); the cap lowers that, never raises it. A sweep of several runs in
    several processes on one machine gives each process its share, e.g. one thread per
    process for as many processes as CPUs (`initializer=` of a multiprocessing pool, or
    BRENVALD_NUM_THREADS=1 in the environment of a job array's tasks). The results do not
    change: every run gives the same bits on any number of threads.
    """
    if threads is not None and (isinstance(threads, bool)
                                or not isinstance(threads, numbers.Integral)):
        raise TypeError(f"threads must be an int of 1 or more, or None; got "
                        f"{type(threads).__name__}")
    if threads is not None and threads < 1:
        raise ValueError(f"threads must be 1 or more, or None to lift the cap; got {threads}")
    before = _brenvald._thread_cap()
    _brenvald._cap_threads(0 if threads is None else min(int(threads), _NO_CAP))
    return before or None


def get_threads() -> int:
    """The threads a run started now shares its loops over: the CPUs this process may run
    on now, fewer under its CPU quota or the cap of `set_threads`; 1 in a process forked
    after its parent's runs started the pool, which leaves the pool alone."""
    return _brenvald._run_threads()


def _from_environment() -> None:
    """Caps the pool by the first of _VARIABLES that is set; a value that is not a count
    of 1 or more is warned of and ignored."""
    for name in _VARIABLES:
        text = os.environ.get(name, "").strip()
        if not text:
            continue
        try:
            threads = int(text)
        except ValueError:
            threads = 0
        if threads < 1:
            warn(f"{name}={text!r} is not a count of threads of 1 or more; brenvald's pool "
                 f"keeps to the CPUs the process may run on")
            continue
        _brenvald._cap_threads(min(threads, _NO_CAP))
        return


_from_environment()
