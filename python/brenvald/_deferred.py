"""Finalizers that the collector may run under a lock their own work waits for: it runs
them at any allocation, and the end of a dropped AskTell or pool of workers waits for a
thread, or takes a lock, that waits for a lock this thread may hold just then."""

from __future__ import annotations

import threading
from collections.abc import Callable
from typing import Any


def owned(lock: Any) -> bool:
    """Whether this thread holds `lock`, an RLock (the method its Condition asks too)."""
    return bool(lock._is_owned())


def elsewhere(then: Callable[[], None]) -> None:
    """Runs `then` on a thread of its own, which waits for this thread to let go of what
    it holds; where no thread can start, the exit hooks end what `then` would have."""
    try:
        threading.Thread(target=then, name="brenvald finalizer", daemon=True).start()
    except RuntimeError:
        pass
