"""Differential evolution against its peers, 10-gene Rosenbrock and Rastrigin.

- Overhead per generation at population 100 and 1,000: brenvald and scipy's
  vectorised `differential_evolution` (deferred updating, polish off) with the
  same batch NumPy fitness, the fitness time taken out; brenvald with its
  built-in problem and pygmo's `sade` with its built-in C++ problem (pygmo's
  DE calls the fitness one genome at a time, so a Python fitness would time
  the calls, not the algorithm).
- Evaluations to f <= 1e-6 within 300,000, seeds 1..5: brenvald's default
  {"type": "de"}, L-SHADE (`l_shade` 100,000), scipy's default (best1bin,
  popsize 15, polish off) and pygmo's `sade` (population 20, one `evolve`
  with the whole budget, ftol = xtol = 0, the evaluations read from its log).
- Parallel trials: one breeding of 10,000 trials of 100 genes on every core
  against sequential breeding, timed in bench/de.cpp (the same seed gives
  the same bits on any thread count, which the tests check); and whole
  generations of that size from Python.
Harness (timing.py): the overhead figures race brenvald and each peer in
turn, one run per seed (seeds 1 to 3) and side, the median of the per-seed
ratios with their range, in two columns: the process on one CPU, and on all
CPUs (sade and scipy run one thread either way). Evaluation counts do not
depend on threads and run in the one-CPU column only; the C++ program's
figures (the library's own parts) in the all-CPU column (--races skips them).
Goals: overhead at most half of pygmo sade's and at least 50 times less than
scipy's; the default solves both on 5 of 5 seeds with a median no worse than
scipy's; L-SHADE's median on Rastrigin at most 1.5 times sade's; parallel
trials at least 4 times faster on 8 threads.
"""

import timing  # first: BLAS on one thread before NumPy loads

import json  # noqa: E402
import os  # noqa: E402
import statistics  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402
from timing import optional, print_short, program_figures  # noqa: E402

TARGET = 1e-6
BUDGET = 300_000
SEEDS = range(1, 6)
BOXES = {"rosenbrock": (-5.0, 10.0), "rastrigin": (-5.12, 5.12)}


def rosenbrock(x):
    return np.sum(100.0 * (x[:, 1:] - x[:, :-1] ** 2) ** 2 + (1.0 - x[:, :-1]) ** 2, axis=1)


def rastrigin(x):
    return 10.0 * x.shape[1] + np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x), axis=1)


BATCH = {"rosenbrock": rosenbrock, "rastrigin": rastrigin}


class Timed:
    """A batch fitness that keeps its own time and evaluation count."""

    def __init__(self, f):
        self.f, self.seconds, self.evaluations = f, 0.0, 0

    def __call__(self, x):
        start = time.perf_counter()
        x = np.asarray(x, dtype=np.float64)
        out = self.f(x)
        self.seconds += time.perf_counter() - start
        self.evaluations += x.shape[0] if x.ndim == 2 else 1
        return out


def config(name, algorithm, stop, genes=10):
    lo, hi = BOXES.get(name, (-5.0, 5.0))
    return json.dumps({"genome": {"type": "real", "bounds": [[lo, hi]] * genes},
                       "algorithm": algorithm, "objectives": ["minimize"], "stop": stop})


def ours_overhead_us(name, population, generations, native, seed=1):
    c = config(name, {"type": "de", "population_size": population, "seed": seed,
                      "restarts": "never"}, {"generations": generations})
    if native:
        start = time.perf_counter()
        bv.run(c, problem=json.dumps({"type": name, "dimensions": 10}))
        return (time.perf_counter() - start) / generations * 1e6
    f = Timed(BATCH[name])
    start = time.perf_counter()
    bv.run(c, lambda x: (f(x), None), batch=True)
    return (time.perf_counter() - start - f.seconds) / generations * 1e6


def scipy_overhead_us(optimize, name, population, generations, seed=1):
    f = Timed(lambda x: BATCH[name](x.T))
    lo, hi = BOXES[name]
    start = time.perf_counter()
    optimize.differential_evolution(f, [(lo, hi)] * 10, popsize=population // 10, maxiter=generations,
                                    tol=0, atol=0, polish=False, vectorized=True,
                                    updating="deferred", seed=seed)
    return (time.perf_counter() - start - f.seconds) / (generations + 1) * 1e6


def pygmo_overhead_us(pg, name, population, generations, seed=1):
    prob = pg.problem(pg.rosenbrock(10) if name == "rosenbrock" else pg.rastrigin(10))
    pop = pg.population(prob, size=population, seed=seed)
    algo = pg.algorithm(pg.sade(gen=generations, ftol=0, xtol=0, seed=seed))
    start = time.perf_counter()
    algo.evolve(pop)
    return (time.perf_counter() - start) / generations * 1e6


def ours_evaluations(name, algorithm):
    runs = []
    for seed in SEEDS:
        r = bv.run(config(name, {**algorithm, "seed": seed},
                          {"evaluations": BUDGET, "target": TARGET}),
                   problem=json.dumps({"type": name, "dimensions": 10}))
        runs.append(r["evaluations"] if r["best_fitness"] <= TARGET else None)
    return runs


def scipy_evaluations(optimize, name):
    runs = []
    lo, hi = BOXES[name]
    for seed in SEEDS:
        f = Timed(lambda x: float(BATCH[name](x[None, :])[0]))
        best = []

        def enough(intermediate_result):
            best.append(intermediate_result.fun)
            return intermediate_result.fun <= TARGET or f.evaluations >= BUDGET

        optimize.differential_evolution(f, [(lo, hi)] * 10, polish=False, seed=seed, tol=0,
                                        maxiter=BUDGET, callback=enough)
        runs.append(f.evaluations if best and best[-1] <= TARGET else None)
    return runs


def pygmo_evaluations(pg, name):
    # One evolve with the whole budget, as its users run it (an evolve per generation
    # would restart sade's adaptation each call); the log gives the evaluations at
    # each generation.
    runs = []
    for seed in SEEDS:
        prob = pg.problem(pg.rosenbrock(10) if name == "rosenbrock" else pg.rastrigin(10))
        pop = pg.population(prob, size=20, seed=seed)
        algo = pg.algorithm(pg.sade(gen=BUDGET // 20 - 1, ftol=0, xtol=0, seed=seed))
        algo.set_verbosity(1)
        sys.stdout.flush()
        saved = os.dup(1)
        with open(os.devnull, "w") as null:
            os.dup2(null.fileno(), 1)  # the log's printed lines
            try:
                algo.evolve(pop)
            finally:
                os.dup2(saved, 1)
                os.close(saved)
        hit = [line[1] for line in algo.extract(pg.sade).get_log() if line[2] <= TARGET]
        runs.append(int(hit[0]) if hit else None)
    return runs


def median(runs):
    done = [r for r in runs if r is not None]
    return statistics.median(done) if done else float("inf")


def shown(runs):
    done = [r for r in runs if r is not None]
    return f"{len(done)}/5 solved, median {median(runs):,.0f}"


def rastrigin_one(x):
    return 10.0 * x.shape[0] + float(np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x)))


def per_genome_vs_pygmo(pg, rounds=7, population=100, generations=200):
    """A NumPy Rastrigin called once per genome: brenvald's `de` against pygmo's `de` with the
    same function in a Python problem, and against the plain loop of the same calls; then
    brenvald with `parallel=True` against itself without (the calls are too cheap to share).
    Best of `rounds` alternating runs, ms per generation."""
    class Udp:
        def fitness(self, x):
            return [rastrigin_one(x)]

        def get_bounds(self):
            return ([-5.12] * 10, [5.12] * 10)

    c = config("rastrigin", {"type": "de", "population_size": population, "seed": 1,
                             "restarts": "never"}, {"generations": generations})
    xs = np.random.default_rng(1).uniform(-5.12, 5.12, (population, 10))
    times = {"brenvald": [], "parallel": [], "pygmo": [], "loop": []}
    for _ in range(rounds):
        start = time.perf_counter()
        bv.run(c, rastrigin_one)
        times["brenvald"].append(time.perf_counter() - start)
        start = time.perf_counter()
        bv.run(c, rastrigin_one, parallel=True)
        times["parallel"].append(time.perf_counter() - start)
        if pg is not None:
            pop = pg.population(pg.problem(Udp()), size=population, seed=1)
            algo = pg.algorithm(pg.de(gen=generations, ftol=0, xtol=0, seed=1))
            start = time.perf_counter()
            algo.evolve(pop)
            times["pygmo"].append(time.perf_counter() - start)
        start = time.perf_counter()
        for _ in range(generations):
            for x in xs:
                rastrigin_one(x)
        times["loop"].append(time.perf_counter() - start)
    return {k: min(v) / generations * 1e3 for k, v in times.items() if v}


def parallel_ms():
    genes = 100
    problem = json.dumps({"type": "sphere", "dimensions": genes})
    out = {}
    for breeding in (False, True):
        c = config("sphere", {"type": "de", "population_size": 10_000, "seed": 1,
                              "parallel_breeding": breeding, "restarts": "never"},
                   {"generations": 20}, genes)
        zero = config("sphere", {"type": "de", "population_size": 10_000, "seed": 1,
                                 "parallel_breeding": breeding, "restarts": "never"},
                      {"generations": 0}, genes)
        start = time.perf_counter()
        bv.run(zero, problem=problem, parallel=True)
        first = time.perf_counter() - start
        start = time.perf_counter()
        bv.run(c, problem=problem, parallel=True)
        out[breeding] = (time.perf_counter() - start - first) / 20 * 1e3
    return out


def overheads(optimize, pg, short):
    seeds = range(1, 4)
    for population, generations in ((100, 400), (1000, 60)):
        for name in ("rosenbrock", "rastrigin"):
            sides = {
                "native": lambda s: (ours_overhead_us(name, population, generations, True, s),),
                "batch": lambda s: (ours_overhead_us(name, population, generations, False, s),)}
            if pg is not None:
                sides["sade"] = lambda s: (pygmo_overhead_us(pg, name, population, generations,
                                                             s),)
            if optimize is not None:
                sides["scipy"] = lambda s: (scipy_overhead_us(optimize, name, population,
                                                              generations, s),)
            runs = {k: [r[0] for r in v] for k, v in timing.race(sides, seeds).items()}
            line = (f"{name} pop {population}: brenvald {statistics.median(runs['batch']):.1f} "
                    f"us/gen overhead (batch NumPy fitness), "
                    f"{statistics.median(runs['native']):.1f} us/gen (built-in problem)")
            if "sade" in runs:
                r = timing.ratios(runs["native"], runs["sade"])
                line += (f"; pygmo sade {statistics.median(runs['sade']):.1f} us/gen (C++ problem), "
                         f"brenvald/sade {timing.show(r)}")
                if r[0] > 0.5:
                    short.append(f"overhead at pop {population} on {name} is {r[0]:.2f}x sade's "
                                 f"(goal 0.5x)")
            if "scipy" in runs:
                r = timing.ratios(runs["scipy"], runs["batch"])
                line += (f"; scipy vectorised {statistics.median(runs['scipy']):.1f} us/gen, "
                         f"scipy/brenvald {timing.show(r)}")
                if r[0] < 50:
                    short.append(f"scipy overhead only {r[0]:.0f}x ours at pop {population}")
            print(line + f" ({timing.load()})", flush=True)


def programs(short):
    ours = program_figures("de")
    print(f"native loop (bench/de.cpp), default settings, 10 genes: {ours['de_us_pop100']:.1f} "
          f"us/gen at pop 100, {ours['de_us_pop1000']:.1f} us/gen at pop 1000")
    speedup = ours["trials_ms_sequential"] / ours["trials_ms_parallel"]
    print(f"breeding 10,000 trials x 100 genes: sequential {ours['trials_ms_sequential']:.1f} ms, "
          f"parallel {ours['trials_ms_parallel']:.1f} ms, {speedup:.1f}x")
    times = parallel_ms()
    print(f"whole generations of 10,000 x 100 genes from Python: sequential breeding "
          f"{times[False]:.1f} ms/gen, parallel {times[True]:.1f} ms/gen")
    if speedup < 4:
        short.append(f"parallel trials {speedup:.1f}x (goal 4x)")


def main():
    column = timing.column()
    short = []
    optimize = optional("scipy.optimize")
    pg = optional("pygmo")
    overheads(optimize, pg, short)
    if column == "all":
        if "--races" not in sys.argv:
            programs(short)
        print_short(short)
        return 0
    per = per_genome_vs_pygmo(pg)
    line = (f"NumPy Rastrigin per genome, pop 100: brenvald {per['brenvald']:.3f} ms/gen, with "
            f"parallel=True {per['parallel']:.3f} ({per['parallel'] / per['brenvald']:.2f}x), "
            f"the calls alone {per['loop']:.3f}")
    if "pygmo" in per:
        line += f"; pygmo de (Python problem) {per['pygmo']:.3f} ms/gen, ratio {per['brenvald'] / per['pygmo']:.2f}"
        if per["brenvald"] > per["pygmo"]:
            short.append(f"per-genome Python fitness {per['brenvald'] / per['pygmo']:.2f}x pygmo's time")
    print(line + f" (load average {' '.join(f'{x:.1f}' for x in os.getloadavg())})")
    for name in ("rosenbrock", "rastrigin"):
        default = ours_evaluations(name, {"type": "de"})
        lshade = ours_evaluations(name, {"type": "de", "l_shade": 100_000})
        line = f"{name} evaluations to {TARGET:g}: default {shown(default)}; l_shade {shown(lshade)}"
        if None in default:
            short.append(f"the default misses {default.count(None)} of 5 on {name}")
        if optimize is not None:
            sp = scipy_evaluations(optimize, name)
            line += f"; scipy {shown(sp)}"
            if median(default) > median(sp):
                short.append(f"default median on {name} above scipy's")
        if pg is not None:
            sade = pygmo_evaluations(pg, name)
            line += f"; pygmo sade {shown(sade)}"
            if name == "rastrigin" and median(lshade) > 1.5 * median(sade):
                short.append(f"l_shade median on rastrigin {median(lshade) / median(sade):.1f}x "
                             f"sade's (goal 1.5x)")
        print(line)
    print_short(short)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
