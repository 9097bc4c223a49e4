"""Calling a Python fitness function: brenvald's bridge side by side with a plain
Python loop, scipy's differential evolution and pymoo's elementwise problems.

Run from the repository root after `make bench` (or with any build that has the
test-only probe module `_fitness_probe`):

    PYTHONPATH=build-bench/python:build-bench/probe python bench/python_fitness.py

The calls alone: the bridge is driven through the probe, exactly as a run's
engine drives it: one `evaluate_batch` per generation, timed inside the
extension with the genomes built once. Times are microseconds per evaluation,
the best of several repeats; peers that are missing are skipped with a note.
"""

import os
import signal
import sys
import threading
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("BRENVALD_BUILD", ROOT / "build"))
sys.path[:0] = [str(BUILD / "python"), str(BUILD / "probe")]

import _fitness_probe as probe  # noqa: E402
import timing  # noqa: E402
from timing import optional  # noqa: E402

ROWS, GENES = 100, 10
REPEATS = 20


def best(call):
    return timing.best(call, REPEATS)


def zero(x):
    return 0.0


def sphere(x):
    return float(np.dot(x, x))


def us(seconds, evaluations=ROWS):
    return 1e6 * seconds / evaluations


def route_table():
    rng = np.random.default_rng(1)
    X = rng.uniform(-5.0, 5.0, (ROWS, GENES))
    genomes = X.tolist()
    scipy_opt = optional("scipy.optimize")
    pymoo = optional("pymoo.core.problem")

    print(f"One Python call per genome, {ROWS} genomes of {GENES} genes "
          "(µs per evaluation; ratio = peer / brenvald)")
    print(f"{'fitness':<22}{'brenvald':>10}{'loop':>8}{'+µs':>7}{'batch':>8}"
          f"{'scipy DE':>10}{'ratio':>7}{'pymoo':>8}{'ratio':>7}")
    results = {}
    for name, f in [("return 0.0", zero), ("float(np.dot(x, x))", sphere)]:
        ours = us(probe.Bridge(f).time_evaluate("real", genomes, REPEATS))
        loop = us(best(lambda: [f(x) for x in X]))
        batch_f = (lambda M: (np.zeros(len(M)), None)) if f is zero else (
            lambda M: (np.einsum("ij,ij->i", M, M), None))
        batch = us(probe.Bridge(batch_f, batch=True).time_evaluate("real", genomes, REPEATS))
        scipy_us = pymoo_us = float("nan")
        if scipy_opt is not None:
            # The population evaluation that each generation of
            # differential_evolution makes, on its own.
            solver = scipy_opt._differentialevolution.DifferentialEvolutionSolver(
                f, [(-5.0, 5.0)] * GENES, popsize=ROWS // GENES, maxiter=10**9, rng=1,
                polish=False, init="random")
            population = solver.population.copy()
            calls = []
            solver.func = lambda x, f=solver.func: calls.append(1) or f(x)

            def scipy_energies():
                solver._nfev = 0
                solver._calculate_population_energies(population)

            scipy_us = us(best(scipy_energies), len(population))
            assert len(calls) == len(population) * (REPEATS + 1), "scipy made other calls"
        if pymoo is not None:
            class Elementwise(pymoo.ElementwiseProblem):
                def __init__(self):
                    super().__init__(n_var=GENES, n_obj=1, xl=-5.0, xu=5.0)

                def _evaluate(self, x, out, *args, **kwargs):
                    out["F"] = f(x)

            problem = Elementwise()
            pymoo_us = us(best(lambda: problem.evaluate(X)))
        results[name] = (ours, loop, scipy_us / ours, pymoo_us / ours)
        print(f"{name:<22}{ours:>10.3f}{loop:>8.3f}{ours - loop:>7.3f}{batch:>8.3f}"
              f"{scipy_us:>10.3f}{scipy_us / ours:>7.1f}{pymoo_us:>8.3f}{pymoo_us / ours:>7.1f}")
    print("goals: brenvald <= loop + 0.2 µs; scipy ratio >= 5; pymoo ratio >= 10")
    return results


def parallel_table():
    threads = int(os.environ.get("BENCH_THREADS", len(os.sched_getaffinity(0))))
    genomes = [[0.0] * GENES] * ROWS

    def sleepy(x):
        time.sleep(0.001)  # releases the interpreter lock
        return 0.0

    sequential = probe.Bridge(sleepy).time_evaluate("real", genomes, 3)
    parallel = probe.Bridge(sleepy, parallel=True).time_evaluate("real", genomes, 3)
    speedup = sequential / parallel
    cheap_seq = us(probe.Bridge(zero).time_evaluate("real", genomes, REPEATS))
    cheap_par = us(probe.Bridge(zero, parallel=True).time_evaluate("real", genomes, REPEATS))
    print()
    print(f"Parallel calls ({threads} hardware threads, {ROWS} genomes)")
    print(f"  1 ms fitness that releases the lock: {1e3 * sequential:.1f} ms sequential, "
          f"{1e3 * parallel:.1f} ms parallel, speed-up {speedup:.2f}, "
          f"efficiency {speedup / threads:.2f} per thread "
          f"(goal >= 0.75; {ROWS} tasks on {threads} threads allow at most "
          f"{ROWS / (threads * -(-ROWS // threads)):.2f})")
    print(f"  return 0.0: {cheap_par:.2f} µs per call in parallel against {cheap_seq:.3f} "
          "sequential")
    return speedup / threads, cheap_par


def interrupt_latency():
    """SIGINT 300 ms into a parallel batch of 200 ms calls: how long until the
    batch returns with KeyboardInterrupt recorded."""
    bridge = probe.Bridge(lambda x: time.sleep(0.2) or 0.0, parallel=True)
    sent = []
    # A shell starts a background job with SIGINT ignored, and then Python
    # raises nothing for it: the measurement needs the usual handler.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    def send():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(0.3, send)
    timer.start()
    bridge.evaluate("real", [[0.0]] * 2000)
    returned = time.monotonic()
    error = bridge.take_error()
    latency = returned - sent[0]
    print()
    print(f"Ctrl-C during a parallel batch of 200 ms calls: {type(error).__name__} after "
          f"{1e3 * latency:.0f} ms (goal: within 250 ms)")
    return latency


if __name__ == "__main__":
    route_table()
    parallel_table()
    interrupt_latency()
    print(timing.load())
