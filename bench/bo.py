"""Bayesian optimisation against scikit-optimize's gp_minimize.

Branin on [-5, 10] x [0, 15] (target f* + 0.01, f* = 0.397887) and
Hartmann-6 on [0, 1]^6 (target f* + 0.1, f* = -3.32237), the same initial
design size on both sides (2 d + 2 points, a Latin hypercube), the same
budget of evaluations (40 and 80), one point per generation, 5 seeds on
Branin and 10 on Hartmann-6, single-threaded BLAS. brenvald runs with
expected improvement (the peer's acquisition) and with its default, log
expected improvement. On Hartmann-6 the peer also runs from brenvald's own
design of each seed (its 2 d + 2 points and values handed over as x0, y0),
so that the two sides differ only after the design; the gap (best value
less f*) of every seed is printed.

Figures: the median number of evaluations to reach the target (a seed that
never reaches it counts as the budget plus one), the seeds that reached it,
and the optimiser's time per evaluation (wall time less the time spent in the
objective), in two columns: the process on one CPU, and on all of them (the
peer's fits run on one BLAS thread either way). Goals: median evaluations to
the target at most the peer's, and optimiser time per evaluation at most half
of the peer's.

Every seed runs each side once, the sides in turn, the order swapped from one
seed to the next; the optimiser's time of each side beside brenvald's
expected improvement is the median of the per-seed ratios with their range.
PROBLEMS=Branin (a comma list of names) runs only those problems.
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("MKL_NUM_THREADS", "1")

import json  # noqa: E402
import math  # noqa: E402
import statistics  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

import timing  # noqa: E402
from timing import column, optional, print_short  # noqa: E402

SEEDS = {"Branin": range(5), "Hartmann-6": range(10)}

HARTMANN_A = np.array([[10, 3, 17, 3.5, 1.7, 8], [0.05, 10, 17, 0.1, 8, 14],
                       [3, 3.5, 1.7, 10, 17, 8], [17, 8, 0.05, 10, 0.1, 14]])
HARTMANN_P = 1e-4 * np.array([[1312, 1696, 5569, 124, 8283, 5886],
                              [2329, 4135, 8307, 3736, 1004, 9991],
                              [2348, 1451, 3522, 2883, 3047, 6650],
                              [4047, 8828, 8732, 5743, 1091, 381]])
HARTMANN_ALPHA = np.array([1.0, 1.2, 3.0, 3.2])


def branin(x):
    x0, x1 = float(x[0]), float(x[1])
    b = 5.1 / (4 * math.pi ** 2)
    c = 5 / math.pi
    t = 1 / (8 * math.pi)
    return (x1 - b * x0 * x0 + c * x0 - 6) ** 2 + 10 * (1 - t) * math.cos(x0) + 10


def hartmann6(x):
    x = np.asarray(x, dtype=np.float64)
    inner = np.sum(HARTMANN_A * (x - HARTMANN_P) ** 2, axis=1)
    return float(-np.sum(HARTMANN_ALPHA * np.exp(-inner)))


PROBLEMS = [
    ("Branin", branin, [(-5.0, 10.0), (0.0, 15.0)], 0.397887 + 0.01, 40),
    ("Hartmann-6", hartmann6, [(0.0, 1.0)] * 6, -3.32237 + 0.1, 80),
]


class Counted:
    """The objective with its values in call order and the time spent in it."""

    def __init__(self, f):
        self.f = f
        self.values = []
        self.seconds = 0.0

    def __call__(self, x):
        start = time.perf_counter()
        v = self.f(x)
        self.seconds += time.perf_counter() - start
        self.values.append(v)
        return v

    def to_target(self, target, budget):
        for i, v in enumerate(self.values):
            if v <= target:
                return i + 1
        return budget + 1


def brenvald_run(bv, f, bounds, budget, seed, acquisition):
    counted = Counted(f)
    d = len(bounds)
    config = json.dumps({
        "genome": {"type": "real", "bounds": [list(b) for b in bounds]},
        "algorithm": {"type": "bo", "seed": seed, "initial_points": 2 * d + 2,
                      "acquisition": {"type": acquisition}},
        "objectives": ["minimize"], "stop": {"evaluations": budget}})
    start = time.perf_counter()
    bv.run(config, counted)
    wall = time.perf_counter() - start
    return counted, (wall - counted.seconds) / len(counted.values)


def brenvald_design(bv, f, bounds, seed):
    """The genomes of brenvald's initial design for the seed."""
    genomes = []
    d = len(bounds)
    config = json.dumps({
        "genome": {"type": "real", "bounds": [list(b) for b in bounds]},
        "algorithm": {"type": "bo", "seed": seed, "initial_points": 2 * d + 2},
        "objectives": ["minimize"], "stop": {"evaluations": 2 * d + 2}})
    bv.run(config, lambda x: (genomes.append([float(v) for v in x]), f(x))[1])
    return genomes


def skopt_run(skopt, f, bounds, budget, seed, design=None):
    counted = Counted(lambda x: f(np.asarray(x, dtype=np.float64)))
    d = len(bounds)
    start = time.perf_counter()
    if design is None:
        skopt.gp_minimize(counted, bounds, n_calls=budget, n_initial_points=2 * d + 2,
                          initial_point_generator="lhs", acq_func="EI", random_state=seed)
    else:
        values = [counted(x) for x in design]
        skopt.gp_minimize(counted, bounds, n_calls=budget - len(design), x0=design, y0=values,
                          n_initial_points=0, acq_func="EI", random_state=seed)
    wall = time.perf_counter() - start
    return counted, (wall - counted.seconds) / len(counted.values)


def row(name, runs, target, budget, mine=None):
    reached = [c.to_target(target, budget) for c, _ in runs]
    per_eval = statistics.median(t for _, t in runs)
    hits = sum(r <= budget for r in reached)
    median = statistics.median(reached)
    line = (f"  {name:<22} median evaluations to target {median:6.1f}  reached {hits}/{len(runs)}"
            f"  optimiser {per_eval * 1e3:8.2f} ms per evaluation")
    if mine is not None:
        # The same seed's optimiser time on both sides, as a ratio; their median and range.
        line += (f"  {timing.show(timing.ratios([t for _, t in runs], [t for _, t in mine]))}"
                 " brenvald expected's")
    print(line, flush=True)
    return median, per_eval, hits


def gaps(name, runs, optimum):
    """The gap of every seed's best value."""
    values = [min(c.values) - optimum for c, _ in runs]
    print(f"  {name:<22} gap per seed " + " ".join(f"{v:8.1e}" for v in values)
          + f"   worst {max(values):.3g}")
    return values


def sides_of(bv, skopt, name, f, bounds, budget):
    """Each side as once(seed) -> (counted, optimiser seconds per evaluation)."""
    sides = {}
    for acquisition in ["expected_improvement", "log_expected_improvement"]:
        label = f"brenvald {acquisition.replace('_improvement', '')}"
        sides[label] = (lambda s, a=acquisition: brenvald_run(bv, f, bounds, budget, s, a))
    if skopt is not None:
        sides["skopt gp_minimize ei"] = lambda s: skopt_run(skopt, f, bounds, budget, s)
        if name == "Hartmann-6":
            sides["skopt, brenvald design"] = lambda s: skopt_run(
                skopt, f, bounds, budget, s, brenvald_design(bv, f, bounds, s))
    return sides


def main():
    # brenvald's fits and acquisition searches share its pool: one column per CPU count.
    column()
    import brenvald as bv

    skopt = optional("skopt")
    short = []
    wanted = [p for p in os.environ.get("PROBLEMS", "").split(",") if p]
    for name, f, bounds, target, budget in PROBLEMS:
        if wanted and name not in wanted:
            continue
        seeds = SEEDS[name]
        optimum = target - (0.1 if name == "Hartmann-6" else 0.01)
        print(f"{name}: budget {budget}, design {2 * len(bounds) + 2}, {len(seeds)} seeds, "
              f"one run per seed and side, in turn ({timing.load()})", flush=True)
        sides = sides_of(bv, skopt, name, f, bounds, budget)
        names = list(sides)
        every = {label: [] for label in names}
        for i, s in enumerate(seeds):
            for label in (names if i % 2 == 0 else names[::-1]):
                every[label].append(sides[label](s))
        mine = every["brenvald expected"]
        ours = {label: row(label, runs, target, budget,
                           None if label == "brenvald expected" else mine)
                for label, runs in every.items()}
        if name == "Hartmann-6":
            for label, runs in every.items():
                worst = max(gaps(label, runs, optimum))
                if label == "brenvald log_expected" and worst > 0.02:
                    short.append(f"{name}: worst gap {worst:.3g} over {len(seeds)} seeds, "
                                 "goal 0.02")
        print(f"  ({timing.load()})", flush=True)
        if skopt is None:
            continue
        median, per_eval, _ = ours["brenvald expected"]
        peer = ours["skopt gp_minimize ei"]
        if median > peer[0]:
            short.append(f"{name}: {median} evaluations to the target against {peer[0]}")
        if per_eval > 0.5 * peer[1]:
            short.append(f"{name}: {per_eval * 1e3:.1f} ms per evaluation against "
                         f"{peer[1] * 1e3:.1f} ms")
    print_short(short)


if __name__ == "__main__":
    main()
