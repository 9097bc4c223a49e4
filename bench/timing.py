"""Timing shared by the benchmark scripts."""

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
