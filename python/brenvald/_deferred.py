"""Locks under which the collector must not end an object: it may run a finalizer at any
allocation, and one that ends a dropped AskTell or a pool of workers waits for a thread or
takes a lock that waits for the lock this thread holds. Those finalizers run once the
thread lets go of the last of these locks it holds."""

from __future__ import annotations

import contextlib
import threading
from collections.abc import Callable
from typing import Any

_here = threading.local()


class DeferringLock:
    """A lock (not reentrant) whose holder runs the finalizers deferred under it as it lets
    go."""

    def __init__(self) -> None:
        self._lock = threading.Lock()

    def __enter__(self) -> DeferringLock:
        depth = getattr(_here, "depth", 0)
        if depth == 0:
            _here.after = []
        # Counted first: a collection while it waits for the lock defers too.
        _here.depth = depth + 1
        try:
            self._lock.acquire()
        except BaseException:
            _left()
            raise
        return self

    def __exit__(self, *error: Any) -> None:
        self._lock.release()
        _left()


def _left() -> None:
    _here.depth -= 1
    if _here.depth == 0:
        after, _here.after = _here.after, None
        for then in after:
            with contextlib.suppress(Exception):  # as a finalizer's, which no caller sees
                then()


def after_locks(then: Callable[[], None]) -> bool:
    """Defers `then` until this thread lets go of the DeferringLocks it takes or holds
    (True); False where it holds none, and `then` is the caller's to run now."""
    if not getattr(_here, "depth", 0):
        return False
    _here.after.append(then)
    return True
