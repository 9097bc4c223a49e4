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


def ms(seconds):
    """Seconds as milliseconds, eight wide."""
    return f"{seconds * 1e3:8.2f} ms"


def pygmo_times(pygmo, prob, x):
    """pygmo's batch evaluator on every core and a loop of `fitness` calls over the rows of x:
    the best of 7 batch calls and of 3 loops, in seconds."""
    import numpy as np

    bfe = pygmo.bfe(pygmo.default_bfe())
    flat = np.ascontiguousarray(x).ravel()
    batch = best(lambda: bfe(prob, flat), 7)
    loop = best(lambda: [prob.fitness(r) for r in x], 3)
    return batch, loop


def print_short(short):
    """The goals not met, or that every one was."""
    if short:
        print("short of the goals: " + "; ".join(short))
    else:
        print("every goal met")


def optional(name):
    """The module, or None with a note when it is missing or broken."""
    try:
        return importlib.import_module(name)
    except Exception as e:  # a missing or broken install: say so and go on
        print(f"note: {name} is not available ({type(e).__name__}: {e}); skipped")
        return None


def program_figures(target):
    """Builds the C++ benchmark program `target` of bench/ and runs it.

    Builds into $BRENVALD_BUILD, or build-bench/ beside bench/, configuring it
    once with -DBRENVALD_BENCH=ON; the program prints one "name value" line
    per case, returned as a dict.
    """
    import os
    import subprocess
    import sys

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.environ.get("BRENVALD_BUILD", os.path.join(root, "build-bench"))

    def quietly(command):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            sys.stderr.write(done.stdout + done.stderr)
            raise SystemExit(f"failed: {' '.join(command)}")

    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        quietly(["cmake", "-S", root, "-B", build, "-DBRENVALD_BENCH=ON", "-DBRENVALD_PYTHON=OFF",
                 "-DBRENVALD_TESTS=OFF", "-DCMAKE_BUILD_TYPE=Release"])
    quietly(["cmake", "--build", build, "--target", target])
    out = subprocess.run([os.path.join(build, target)], check=True, capture_output=True,
                         text=True).stdout
    return {name: float(value) for name, value in (line.split() for line in out.splitlines())}
