"""The cost of `history=True`: the same runs with and without it, in turn.

NSGA-II on ZDT1 (population 100, 30 variables, 250 generations; with and without a
reference point for the hypervolume column), SPEA2 on DTLZ2 with three objectives
(population 100, 100 generations), CMA-ES on the 10-dimensional sphere (20,000
generations, about 7 µs each) and a GA of 50 on it (2,000 generations), and every other
family that takes a history: DE, ES, PSO, Nelder-Mead and local search on the sphere,
FirstOrder (Adam), L-BFGS-B (restarting, as it converges in a few steps) and MMA on the
10-dimensional Rosenbrock function (0.45 to 5 µs a generation), NSGA-III, MOEA/D and
SMS-EMOA on ZDT1 or DTLZ2, islands of GAs, GP on a built-in regression, NEAT on XOR and
Bo on a 2-dimensional sphere (these two with a Python fitness, which no built-in problem
replaces), all others on built-in problems so that the history's own cost is not
hidden behind a Python fitness. For each: the median time with and without the history
and their ratio (median of the per-round ratios, range in brackets), the bare
`on_generation` callback's ratio beside it (what any recording through a Python callback
costs at least), and with tracemalloc the peak and the memory kept by the result, against
the size of the history's columns (a column that takes the buffer of a freed one is no
new memory to tracemalloc, started after that buffer was allocated: the lines then read
+0.000 MB).

On 1 CPU (2026-12-31, load 9 to 14 on 15 CPUs, the build before and the build after in
turn), where a generation takes under a microsecond the history cost, before -> after:
Nelder-Mead 1.04x -> 1.02x, local search 1.08x -> 1.02x, MMA 1.09x -> 1.03x, FirstOrder
1.16x -> 1.05x; every other family 0.99x to 1.01x, and 1.04x with reference= (its
hypervolume). Measured again (CPU 9, load 3 to 13), FirstOrder reads 1.03x to 1.06x in
the build before and after the seconds' conversion went two at a time, by the code's
layout more than its row, and reference= 1.04x -> 1.03x (a row 5.6-5.8 -> 4.4-4.6 us)
with the two-objective hypervolume from its keys sorted in place.
docs/benchmarks.md has the tables.

    python bench/history.py              # one CPU, then all
    BENCH_COLUMNS=one python bench/history.py
    BENCH_CASES=NEAT,GP python bench/history.py    # the cases whose names hold one of these
"""

import timing  # noqa: F401  (first: BLAS on one thread)

import gc
import os
import statistics
import tracemalloc

import numpy as np

import brenvald as bv
from brenvald import gp
from timing import alternate, column, cpus, load, ratios, show

ROUNDS = 9


def nsga2(**extra):
    return bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 30),
                  algorithm=bv.Nsga2(population_size=100, seed=1),
                  problem=bv.problems.multi.Zdt1(variables=30),
                  stop=bv.Stop(generations=250), **extra)


def cmaes(**extra):
    return bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 10), algorithm=bv.Cmaes(seed=1),
                  problem=bv.problems.Sphere(dimensions=10),
                  stop=bv.Stop(generations=20_000), **extra)


def ga(**extra):
    return bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 10),
                  algorithm=bv.Ga(population_size=50, seed=1),
                  problem=bv.problems.Sphere(dimensions=10),
                  stop=bv.Stop(generations=2_000), **extra)


def spea2(**extra):
    return bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 12),
                  algorithm=bv.Spea2(population_size=100, seed=1),
                  problem=bv.problems.multi.Dtlz2(variables=12, objectives=3),
                  stop=bv.Stop(generations=100), **extra)


def on_sphere(algorithm, generations, n=10):
    def run(**extra):
        return bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * n), algorithm=algorithm(),
                      problem=bv.problems.Sphere(dimensions=n),
                      stop=bv.Stop(generations=generations), **extra)
    return run


def on_rosenbrock(algorithm, generations, n=10):
    # The gradient methods: the sphere's optimum ends their runs within a few steps.
    def run(**extra):
        return bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * n), algorithm=algorithm(),
                      problem=bv.problems.Rosenbrock(dimensions=n),
                      stop=bv.Stop(generations=generations), **extra)
    return run


def on_multi(algorithm, problem, variables, generations):
    def run(**extra):
        return bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * variables), algorithm=algorithm(),
                      problem=problem(), stop=bv.Stop(generations=generations), **extra)
    return run


_X = np.linspace(-1.0, 1.0, 40)
_PRIMITIVES = gp.regression_primitives(["add", "sub", "mul", "pdiv"], ["x"],
                                       gp.Constants.uniform(-1, 1))
_REGRESSION = gp.Regression(_PRIMITIVES, gp.Dataset(gp.Sample(_X.reshape(-1, 1),
                                                              _X**3 + _X**2 + _X)))


def gp_regression(**extra):
    return bv.run(genome=gp.Gp(_PRIMITIVES, max_depth=6, max_size=30,
                                 init=gp.RampedHalfAndHalf((2, 5))),
                  algorithm=bv.Ga(population_size=200, seed=1), fitness=_REGRESSION,
                  stop=bv.Stop(generations=30), **extra)


_XOR_IN = np.array([[0.0, 0.0], [0.0, 1.0], [1.0, 0.0], [1.0, 1.0]])
_XOR_OUT = np.array([0.0, 1.0, 1.0, 0.0])


def xor(network):
    return float(4 - np.sum((network.feed_forward().activate(_XOR_IN)[:, 0] - _XOR_OUT) ** 2))


def neat(**extra):
    return bv.run(genome=bv.NetworkGenome(inputs=2, outputs=1),
                  algorithm=bv.Neat(population_size=50, seed=3), objectives="maximize",
                  fitness=xor, stop=bv.Stop(generations=40), **extra)


def bo(**extra):
    return bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 2), algorithm=bv.Bo(seed=1),
                  fitness=lambda x: float(x @ x), stop=bv.Stop(evaluations=25), **extra)


HISTORY = {"history": True}
CASES = [
    ("NSGA-II ZDT1, 250 generations", nsga2, HISTORY),
    ("NSGA-II ZDT1, with reference=", nsga2, {"history": True, "reference": [1.1, 1.1]}),
    ("SPEA2 DTLZ2-3, 100 generations", spea2, HISTORY),
    ("CMA-ES sphere, 20,000 generations", cmaes, HISTORY),
    ("GA sphere, 2,000 generations", ga, HISTORY),
    ("DE sphere, 50, 2,000 generations",
     on_sphere(lambda: bv.De(population_size=50, seed=1), 2_000), HISTORY),
    ("ES sphere, 5+35, 4,000 generations",
     on_sphere(lambda: bv.Es(parents=5, offspring=35, seed=1), 4_000), HISTORY),
    ("PSO sphere, 50, 2,000 generations",
     on_sphere(lambda: bv.Pso(population_size=50, seed=1), 2_000), HISTORY),
    ("Nelder-Mead sphere, 20,000 generations",
     on_sphere(lambda: bv.NelderMead(tolerance=1e-300, seed=1), 20_000), HISTORY),
    ("local search sphere, 20,000 generations",
     on_sphere(lambda: bv.LocalSearch(seed=1), 20_000), HISTORY),
    ("FirstOrder Rosenbrock, 20,000 generations",
     on_rosenbrock(lambda: bv.FirstOrder(seed=1), 20_000), HISTORY),
    ("L-BFGS-B Rosenbrock, restarts, 20,000 gen.",
     on_rosenbrock(lambda: bv.Lbfgsb(restarts=1_000_000, seed=1), 20_000), HISTORY),
    ("MMA Rosenbrock, 20,000 generations",
     on_rosenbrock(lambda: bv.Mma(seed=1), 20_000), HISTORY),
    ("NSGA-III DTLZ2-3, 92, 100 generations",
     on_multi(lambda: bv.Nsga3(seed=1), lambda: bv.problems.multi.Dtlz2(variables=12,
                                                                        objectives=3),
              12, 100), HISTORY),
    ("MOEA/D ZDT1, 250 generations",
     on_multi(lambda: bv.Moead(seed=1),
              lambda: bv.problems.multi.Zdt1(variables=30), 30, 250), HISTORY),
    ("SMS-EMOA ZDT1, 100, 2,000 generations",
     on_multi(lambda: bv.SmsEmoa(population_size=100, seed=1),
              lambda: bv.problems.multi.Zdt1(variables=30), 30, 2_000), HISTORY),
    ("islands of 2 GAs of 25, 1,000 generations",
     on_sphere(lambda: bv.Islands(islands=[bv.Ga(population_size=25, seed=1),
                                           bv.Ga(population_size=25, seed=2)], seed=1),
               1_000), HISTORY),
    ("GP regression, 200 trees, 30 generations", gp_regression, HISTORY),
    ("NEAT XOR (Python fitness), 50, 40 generations", neat, HISTORY),
    ("Bo 2-d sphere (Python fitness), 25 evaluations", bo, HISTORY),
]
ROUNDS = int(os.environ.get("BENCH_ROUNDS", ROUNDS))


def memory(run, **extra):
    """(peak during the run, kept after it with the result held) in bytes, by tracemalloc."""
    gc.collect()
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    result = run(**extra)
    kept, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    return peak - before, kept - before, result


def same_bits(a, b):
    keys = [k for k in a if k not in ("seconds", "history")]
    return all(str(a[k]) == str(b[k]) for k in keys)


def main():
    which = column(("one", "all"))
    print(f"history=True against the same run without it; brenvald's pool {cpus()} "
          f"thread(s); {load()}")
    chosen = os.environ.get("BENCH_CASES")
    for name, run, extra in CASES:
        if chosen and not any(part in name for part in chosen.split(",")):
            continue
        values, times = alternate({
            "plain": run,
            "history": lambda: run(**extra),
            "callback": lambda: run(on_generation=lambda *a: True),
        }, rounds=ROUNDS)
        assert same_bits(values["plain"], values["history"]), name
        rows = values["history"].history.rows
        plain, recorded = statistics.median(times["plain"]), statistics.median(times["history"])
        per = (recorded - plain) / rows * 1e6
        print(f"  {name:36s} without {plain * 1e3:8.2f} ms  with {recorded * 1e3:8.2f} ms  "
              f"ratio {show(ratios(times['history'], times['plain']))}  "
              f"({per:+.2f} µs a generation); a bare on_generation "
              f"{show(ratios(times['callback'], times['plain']))}")
        peak_plain, kept_plain, _ = memory(run)
        peak, kept, result = memory(run, **extra)
        columns = sum(c.nbytes for c in result.history.values())
        more, held = peak - peak_plain, kept - kept_plain
        print(f"  {'':36s} columns {columns / 1e6:.3f} MB ({rows} rows); peak "
              f"{more / 1e6:+.3f} MB ({more / columns:.2f}x the columns) and kept "
              f"{held / 1e6:+.3f} MB ({held / columns:.2f}x) over the plain run's")
    print(f"column {which}; {load()}")


if __name__ == "__main__":
    main()
