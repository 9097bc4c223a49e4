"""Eight workers whose jobs take different times: a generation at a time against one at a
time.

A simulated cluster: 8 workers, each job's time drawn from a lognormal law whose 5 % and
95 % points lie tenfold apart (sigma = ln 10 / 3.29), on a virtual clock (an event queue of
the jobs' finish times; nothing sleeps). The same budget of evaluations on every side:

- Bo on Hartmann-6 (64 and 200 evaluations, a design of 8 points): `bv.Bo(batch=8)` a
  generation at a time (ask() and tell(): the 8 jobs of a batch, told when all are back)
  against `ask_one`/`tell_one` (a point chosen for each worker as it frees, with the points
  out fantasised; the design is a generation with its barrier); optuna's TPE with 8 trials
  in flight (constant liar) and nevergrad's NGOpt with num_workers=8, both told as their
  jobs finish.
- De on Rastrigin-6 (1600 evaluations): `bv.De(population_size=16)` a generation at a time
  (ask() and tell(), and `ask_one` with its generation's barrier: the same run, the same
  clock) and `bv.De(population_size=16, asynchronous=True)` (a trial for each worker as it
  frees, after the first population), against nevergrad's TwoPointsDE with num_workers=8.

(nevergrad's NGOpt picks a model-based method for this budget that fails on the NumPy of
the benchmark environment; its CMA is shown beside it.) Figures per side: the median over
the seeds of the virtual wall time (in units of the median job), of the workers' idle
share of it, of their idle share up to the last job's start (while jobs were left to hand
out: without the drain at the end, where fewer jobs than workers are left), and of the
best value found (less f*). Goal: the one-at-a-time side idle under 10 % of the wall and
its best at least the generational side's at the same budget.

    PYTHONPATH=build/python:build/probe .venv-bench/bin/python bench/async_workers.py \
        --seeds 10 [--suites bo64,bo200,de]
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse  # noqa: E402
import heapq  # noqa: E402
import math  # noqa: E402
import statistics  # noqa: E402

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402

WORKERS = 8
SIGMA = math.log(10.0) / (2 * 1.6448536269514722)

A = np.array([[10, 3, 17, 3.5, 1.7, 8], [0.05, 10, 17, 0.1, 8, 14],
              [3, 3.5, 1.7, 10, 17, 8], [17, 8, 0.05, 10, 0.1, 14]])
P = 1e-4 * np.array([[1312, 1696, 5569, 124, 8283, 5886], [2329, 4135, 8307, 3736, 1004, 9991],
                     [2348, 1451, 3522, 2883, 3047, 6650], [4047, 8828, 8732, 5743, 1091, 381]])
ALPHA = np.array([1.0, 1.2, 3.0, 3.2])
HARTMANN_BEST = -3.32237


def hartmann(x):
    x = np.asarray(x, dtype=np.float64)
    return float(-np.sum(ALPHA * np.exp(-np.sum(A * (x - P) ** 2, axis=1))))


def rastrigin(x):
    x = np.asarray(x, dtype=np.float64)
    return float(10 * len(x) + np.sum(x**2 - 10 * np.cos(2 * np.pi * x)))


class Cluster:
    """The virtual clock: jobs start when handed out and end after their drawn time."""

    def __init__(self, seed):
        self.rng = np.random.default_rng(seed)
        self.clock = 0.0
        self.busy = 0.0
        self.running = []  # (end, order, job)
        self.order = 0
        self.jobs = []  # (start, end)

    def start(self, job):
        time = float(self.rng.lognormal(0.0, SIGMA))
        self.busy += time
        self.jobs.append((self.clock, self.clock + time))
        heapq.heappush(self.running, (self.clock + time, self.order, job))
        self.order += 1

    def next_done(self):
        end, _order, job = heapq.heappop(self.running)
        self.clock = end
        return job

    def figures(self, best, f_best):
        idle = 1.0 - self.busy / (WORKERS * self.clock)
        # Up to the last job's start: the idle share while jobs were left to hand out,
        # without the drain at the end, where fewer jobs than workers are left.
        last = max(start for start, _end in self.jobs)
        busy = sum(min(end, last) - start for start, end in self.jobs)
        handing = 1.0 - busy / (WORKERS * last) if last > 0 else 0.0
        return {"wall": self.clock, "idle": idle, "handing": handing, "gap": best - f_best}


def generational(at, f, seed, f_best):
    """ask() and tell(): a generation's jobs on the workers as they free, told when all
    are back."""
    cluster = Cluster(seed)
    best = math.inf
    while not at.done:
        genomes = at.ask()
        values = [None] * len(genomes)
        waiting = list(range(len(genomes)))
        while waiting or cluster.running:
            while waiting and len(cluster.running) < WORKERS:
                cluster.start(waiting.pop(0))
            i = cluster.next_done()
            values[i] = f(genomes[i])
        best = min(best, *values)
        at.tell(values)
    return cluster.figures(best, f_best)


def one_at_a_time(at, f, seed, f_best, budget):
    """ask_one and tell_one: each worker gets a genome as it frees (None at a barrier)."""
    cluster = Cluster(seed)
    best, handed = math.inf, 0
    while not at.done:
        while len(cluster.running) < WORKERS and handed < budget:
            item = at.ask_one()
            if item is None:
                break
            cluster.start(item)
            handed += 1
        if not cluster.running:
            break
        ticket, x = cluster.next_done()
        value = f(x)
        best = min(best, value)
        at.tell_one(ticket, value)
    return cluster.figures(best, f_best)


def optuna_tpe(f, dims, budget, seed, f_best):
    import optuna

    optuna.logging.set_verbosity(optuna.logging.WARNING)
    study = optuna.create_study(sampler=optuna.samplers.TPESampler(seed=seed,
                                                                   constant_liar=True))
    cluster = Cluster(seed)
    best, handed = math.inf, 0
    while handed < budget or cluster.running:
        while len(cluster.running) < WORKERS and handed < budget:
            trial = study.ask()
            x = np.array([trial.suggest_float(f"x{i}", 0.0, 1.0) for i in range(dims)])
            cluster.start((trial, x))
            handed += 1
        trial, x = cluster.next_done()
        value = f(x)
        best = min(best, value)
        study.tell(trial, value)
    return cluster.figures(best, f_best)


def nevergrad_side(f, dims, low, high, budget, seed, f_best, method):
    import nevergrad as ng

    space = ng.p.Array(shape=(dims,)).set_bounds(low, high)
    space.random_state = np.random.RandomState(seed)
    optimizer = ng.optimizers.registry[method](parametrization=space, budget=budget,
                                               num_workers=WORKERS)
    cluster = Cluster(seed)
    best, handed = math.inf, 0
    while handed < budget or cluster.running:
        while len(cluster.running) < WORKERS and handed < budget:
            cluster.start(optimizer.ask())
            handed += 1
        candidate = cluster.next_done()
        value = f(candidate.value)
        best = min(best, value)
        optimizer.tell(candidate, value)
    return cluster.figures(best, f_best)


def bo_sides(budget):
    def sides(seed):
        settings = dict(genome=bv.Real(bounds=[(0.0, 1.0)] * 6),
                        algorithm=bv.Bo(initial_points=8, batch=8, seed=seed),
                        stop=bv.Stop(evaluations=budget))
        return {
            "bv.Bo(batch=8), ask() and tell()": lambda: generational(
                bv.AskTell(**settings), hartmann, seed, HARTMANN_BEST),
            "bv.Bo(batch=8), ask_one and tell_one": lambda: one_at_a_time(
                bv.AskTell(**settings), hartmann, seed, HARTMANN_BEST, budget),
            "optuna TPE, 8 in flight": lambda: optuna_tpe(hartmann, 6, budget, seed,
                                                          HARTMANN_BEST),
            "nevergrad NGOpt, num_workers=8": lambda: nevergrad_side(
                hartmann, 6, 0.0, 1.0, budget, seed, HARTMANN_BEST, "NGOpt"),
            "nevergrad CMA, num_workers=8": lambda: nevergrad_side(
                hartmann, 6, 0.0, 1.0, budget, seed, HARTMANN_BEST, "CMA"),
        }
    return sides


def de_sides(seed):
    genome, stop = bv.Real(bounds=[(-5.12, 5.12)] * 6), bv.Stop(evaluations=1600)

    def at(**extra):
        return bv.AskTell(genome=genome, stop=stop,
                          algorithm=bv.De(population_size=16, seed=seed, **extra))

    return {
        "bv.De(population_size=16), ask() and tell()": lambda: generational(
            at(), rastrigin, seed, 0.0),
        "bv.De(population_size=16), ask_one and tell_one (the barrier)": lambda: one_at_a_time(
            at(), rastrigin, seed, 0.0, 1600),
        "bv.De(population_size=16, asynchronous=True), ask_one and tell_one": lambda:
            one_at_a_time(at(asynchronous=True), rastrigin, seed, 0.0, 1600),
        "nevergrad TwoPointsDE, num_workers=8": lambda: nevergrad_side(
            rastrigin, 6, -5.12, 5.12, 1600, seed, 0.0, "TwoPointsDE"),
    }


SUITES = {"bo64": ("Bo, Hartmann-6, 64 evaluations", bo_sides(64)),
          "bo200": ("Bo, Hartmann-6, 200 evaluations", bo_sides(200)),
          "de": ("De, Rastrigin-6, 1600 evaluations", de_sides)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seeds", type=int, default=5)
    parser.add_argument("--suites", default=",".join(SUITES),
                        help=f"a comma-separated choice of {', '.join(SUITES)}")
    args = parser.parse_args()
    for key in args.suites.split(","):
        title, sides = SUITES[key]
        rows = {}
        for seed in range(1, args.seeds + 1):
            for name, side in sides(seed).items():
                if isinstance(rows.get(name), str):
                    continue
                try:
                    rows.setdefault(name, []).append(side())
                except ImportError as e:
                    rows[name] = f"not installed ({e})"
                except Exception as e:  # noqa: BLE001 - a peer's own failure, shown
                    rows[name] = f"failed ({type(e).__name__}: {e})"
        print(f"\n{title}, {WORKERS} workers, median of {args.seeds} seeds\n")
        print("| side | wall (median jobs) | idle | idle while jobs were left | best less f* |")
        print("|---|---|---|---|---|")
        for name, runs in rows.items():
            if isinstance(runs, str):
                print(f"| {name} | {runs} | | | |")
                continue
            wall, idle, handing, gap = (statistics.median(r[k] for r in runs)
                                        for k in ("wall", "idle", "handing", "gap"))
            print(f"| {name} | {wall:.1f} | {100 * idle:.1f} % | {100 * handing:.1f} % | "
                  f"{gap:.3g} |", flush=True)


if __name__ == "__main__":
    main()
