"""Nelder-Mead and first-order descent against scipy.

The race: brenvald's `run` against scipy.optimize.minimize with
method="Nelder-Mead", adaptive=True (the same adaptive coefficients),
initial simplex steps of 0.05, xatol 1e-9, fatol 1e-12, on Rosenbrock from
(-1.2, 1, -1.2, 1, ...), the same Python function on both sides: evaluations
until the best value is at most 1e-8, and the time per iteration with the
fitness calls' own time (timed in the call) taken out, median of 5 rounds in
turn, on one CPU. The first-order and finite-difference figures come from the
C++ program bench/local.cpp: the library's own parts, not a race.
Goals: Nelder-Mead within 30 % of scipy's evaluations at n = 2 and 10, at
most 1/20 of its time per iteration; a first-order generation with a
supplied gradient at most 2 us + 5 ns per gene; one round of
forward-difference points at n = 1,000 no dearer to build than to evaluate
with a native function.
brenvald's evaluations are counted by a run of `run` with the same Python
function scipy gets, since Nelder-Mead's path turns on the last bit of every
value.
"""

import json
import statistics
import time

import timing
from timing import optional, print_short, program_figures


def rosenbrock(np):
    def f(x):
        return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))
    return f


class Timed:
    """A function and the time spent in it."""

    def __init__(self, f):
        self.f, self.seconds = f, 0.0

    def __call__(self, x):
        start = time.perf_counter()
        value = self.f(x)
        self.seconds += time.perf_counter() - start
        return value


def scipy_nelder_mead(optimize, np, n):
    """(evaluations to 1e-8, µs per iteration without the fitness's own time)."""
    x0 = np.tile([-1.2, 1.0], n // 2)
    calls = [0]
    reached = [None]
    plain = rosenbrock(np)

    def f(x):
        calls[0] += 1
        v = plain(x)
        if v <= 1e-8 and reached[0] is None:
            reached[0] = calls[0]
        return v

    timed = Timed(f)
    simplex = np.tile(x0, (n + 1, 1))
    for k in range(n):
        simplex[k + 1, k] += 0.05
    options = {"adaptive": True, "xatol": 1e-9, "fatol": 1e-12, "initial_simplex": simplex,
               "maxfev": 200000, "maxiter": 200000}
    start = time.perf_counter()
    r = optimize.minimize(timed, x0, method="Nelder-Mead", options=options)
    total = time.perf_counter() - start
    return reached[0], (total - timed.seconds) / r.nit * 1e6


def brenvald_settings(np, n, generations):
    return json.dumps({
        "genome": {"type": "real", "bounds": [[-5, 5]] * n},
        "algorithm": {"type": "nelder_mead", "seed": 1, "initial_step_absolute": 0.05,
                      "initial_genome": np.tile([-1.2, 1.0], n // 2).tolist()},
        "objectives": ["minimize"], "stop": {"generations": generations}})


def brenvald_nelder_mead(run, np, n):
    """(evaluations to 1e-8, µs per iteration without the fitness's own time)."""
    reached = []

    def on_generation(generation, evaluations, seconds, best, *rest):
        if best is not None and best <= 1e-8:
            reached.append((evaluations, generation))
            return False
        return True

    run(brenvald_settings(np, n, 200000), rosenbrock(np), on_generation=on_generation)
    if not reached:
        return None, float("nan")
    evaluations, generations = reached[0]
    # The same iterations again, timed without the observer.
    timed = Timed(rosenbrock(np))
    start = time.perf_counter()
    r = run(brenvald_settings(np, n, generations), timed)
    total = time.perf_counter() - start
    return evaluations, (total - timed.seconds) / max(r["generations"], 1) * 1e6


def nelder_mead_race(optimize, np, run, n, rounds=5):
    """Both sides `rounds` times, in turn: evaluations and the median µs per iteration."""
    ours, theirs = [], []
    for k in range(rounds):
        sides = [lambda: ours.append(brenvald_nelder_mead(run, np, n)),
                 lambda: theirs.append(scipy_nelder_mead(optimize, np, n))]
        for side in (sides if k % 2 == 0 else sides[::-1]):
            side()
    return (ours[0][0], statistics.median(u for _, u in ours),
            theirs[0][0], statistics.median(u for _, u in theirs))


def main():
    timing.column(("one",))
    short = []
    optimize = optional("scipy.optimize")
    np = optional("numpy")
    module = optional("brenvald._brenvald")
    if optimize is not None and np is not None and module is not None:
        for n in (2, 10):
            mine, mine_us, evals, us = nelder_mead_race(optimize, np, module.run, n)
            print(f"Nelder-Mead Rosenbrock n = {n}: evaluations to 1e-8 scipy {evals}, brenvald "
                  f"{mine:.0f} ({mine / evals:.2f}x, goal within 1.3x); per iteration without "
                  f"the fitness scipy {us:.1f} us, brenvald {mine_us:.2f} us "
                  f"(1/{us / mine_us:.0f}, goal 1/20); {timing.load()}", flush=True)
            if mine > 1.3 * evals:
                short.append(f"Nelder-Mead evaluations at n = {n}")
            if mine_us * 20 > us:
                short.append(f"Nelder-Mead overhead at n = {n}")
    ours = program_figures("local")
    for name, value in ours.items():
        print(f"brenvald {name}: {value:g}")
    for rule in ("gradient", "adam"):
        for n in (10, 1000, 100000):
            mine = ours[f"fo_{rule}_us_per_generation_n{n}"]
            goal = 2.0 + 0.005 * n
            print(f"first-order generation ({rule}), n = {n}: {mine:.2f} us (goal at most "
                  f"{goal:.2f} us)")
            if mine > goal:
                short.append(f"first-order {rule} step at n = {n}")
    build, evaluate = ours["fd_build_ms_n1000"], ours["fd_evaluate_ms_n1000"]
    print(f"forward differences at n = 1000: building {build:.3f} ms, evaluating {evaluate:.3f} ms "
          f"(goal at most 1.0x: {build / evaluate:.2f}x)")
    if build > evaluate:
        short.append("building finite-difference points")
    print_short(short)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
