"""Timing and peer imports shared by the benchmark scripts."""

import importlib
import time


def best(call, repeats=5):
    """The shortest of `repeats` timed calls, after one warm-up call."""
    call()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def optional(name):
    """The module, or None with a note when it is missing or broken."""
    try:
        return importlib.import_module(name)
    except Exception as e:  # a missing or broken install: say so and go on
        print(f"note: {name} is not available ({type(e).__name__}: {e}); skipped")
        return None
