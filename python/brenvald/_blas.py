"""The threads of the OpenBLAS libraries this process has loaded (NumPy's and SciPy's
wheels each bring one), read and set through their own functions. Linux only: elsewhere
no library is found and nothing changes."""

from __future__ import annotations

import contextlib
import ctypes
import os
import sys
import threading
from collections.abc import Iterator
from typing import Any

# (get, set) by the prefixes and suffixes the wheels' builds give the symbols.
_SYMBOLS = (("scipy_openblas_get_num_threads64_", "scipy_openblas_set_num_threads64_"),
            ("scipy_openblas_get_num_threads", "scipy_openblas_set_num_threads"),
            ("openblas_get_num_threads64_", "openblas_set_num_threads64_"),
            ("openblas_get_num_threads", "openblas_set_num_threads"))

_found: dict[str, tuple[Any, Any] | None] = {}
_modules_seen = -1
_lock = threading.Lock()
# While any caller holds a limit: how many, and each library's threads before the first.
_holders = 0
_before: list[tuple[Any, int]] = []


def _paths() -> set[str]:
    try:
        with open("/proc/self/maps", encoding="utf-8", errors="replace") as maps:
            fields = (line.split(maxsplit=5) for line in maps if "openblas" in line.lower())
            return {f[5].strip() for f in fields if len(f) == 6 and f[5].startswith("/")}
    except OSError:
        return set()


def libraries() -> list[tuple[Any, Any]]:
    """(get, set) of each OpenBLAS loaded. A library loads with the module that brings it,
    so the process's mappings are read again only once a module came."""
    global _modules_seen
    with _lock:
        if len(sys.modules) != _modules_seen:
            _modules_seen = len(sys.modules)
            for path in _paths() - _found.keys():
                _found[path] = None
                try:
                    library = ctypes.CDLL(path)
                except OSError:
                    continue
                for get_name, set_name in _SYMBOLS:
                    get = getattr(library, get_name, None)
                    put = getattr(library, set_name, None)
                    if get is not None and put is not None:
                        get.restype, get.argtypes = ctypes.c_int, []
                        put.restype, put.argtypes = None, [ctypes.c_int]
                        _found[path] = (get, put)
                        break
        return [pair for pair in _found.values() if pair is not None]


def threads() -> int | None:
    """The fewest threads a loaded OpenBLAS runs on, or None where none is loaded."""
    counts = [get() for get, _ in libraries()]
    return min(counts) if counts else None


@contextlib.contextmanager
def limited(count: int | None) -> Iterator[None]:
    """Every loaded OpenBLAS on `count` threads (None: as it is) until the last holder
    leaves, then as before."""
    global _holders
    if count is None:
        yield
        return
    found = libraries()
    with _lock:
        _holders += 1
        if _holders == 1:
            _before[:] = [(put, get()) for get, put in found]
            for put, _ in _before:
                put(count)
    try:
        yield
    finally:
        with _lock:
            _holders -= 1
            if _holders == 0:
                for put, was in _before:
                    put(was)
                _before.clear()


def _forked() -> None:
    # A thread the fork left behind may have held the lock: no one lets go of it in the
    # child, whose next use of bv.processes would wait for it for ever.
    global _lock
    _lock = threading.Lock()


os.register_at_fork(after_in_child=_forked)
