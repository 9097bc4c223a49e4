"""The package's warnings, each pointed at the caller's own line: the first frame outside
the package, however many of its frames lie between (a polished run's phases, a batch of
bv.processes scored from inside a run, the module's own warnings), so that a filter of the
caller's module (`-W error::RuntimeWarning:__main__`) and the shown line are the caller's."""

from __future__ import annotations

import sys
import threading
import types
import warnings

_PACKAGE = __name__.rpartition(".")[0]


class _Held(threading.local):
    # A list where this thread's warnings wait for another thread to give them: the run's
    # thread of an AskTell, whose frames hold none of the caller's.
    to: list[tuple[str, type[Warning]]] | None = None


held = _Held()
# For a thread whose frames hold none of the caller's (an AskTell's run), the thread whose
# line a word of a call on it, which can't wait, points at.
speaks_for: dict[int, int] = {}


def _ours(frame: types.FrameType) -> bool:
    name = frame.f_globals.get("__name__")
    return isinstance(name, str) and (name == _PACKAGE or name.startswith(_PACKAGE + "."))


def warn(message: str, category: type[Warning] = RuntimeWarning) -> None:
    """warnings.warn(message, category) from the first frame outside the package (the
    outermost frame where every one is the package's, as on a thread it started)."""
    if (waiting := held.to) is not None:
        waiting.append((message, category))
        return
    # Level 2 is this function's caller; a frame of the module's C++ isn't on the stack.
    frame, level = sys._getframe(1), 2
    while frame.f_back is not None and _ours(frame):
        frame, level = frame.f_back, level + 1
    warnings.warn(message, category, stacklevel=level)


def give(waiting: list[tuple[str, type[Warning]]]) -> None:
    """Gives the warnings another thread held for this one, oldest first, from this thread's
    caller; one a filter makes an error is raised, and those after it wait for the next
    call."""
    while waiting:
        message, category = waiting.pop(0)
        warn(message, category)


def warn_on(ident: int, message: str, category: type[Warning] = RuntimeWarning) -> None:
    """warn(message, category) from a thread of the module's own, for a call that thread
    `ident` made: pointed at that thread's line that called into the package (the first
    frame outside the package past its own), or at none when the thread has no such line;
    for a thread that speaks for another, at that one's line first."""
    frames = sys._current_frames()
    frame = None
    for thread in (speaks_for.get(ident), ident):
        frame, inside = frames.get(thread) if thread is not None else None, False
        while frame is not None:
            if _ours(frame):
                inside = True
            elif inside:
                break
            frame = frame.f_back
        if frame is not None:
            break
    if frame is None:
        warnings.warn(message, category, stacklevel=1)
        return
    names = frame.f_globals
    warnings.warn_explicit(message, category, frame.f_code.co_filename, frame.f_lineno,
                           module=names.get("__name__"),
                           registry=names.setdefault("__warningregistry__", {}))
