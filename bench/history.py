"""The cost of `history=True`: the same runs with and without it, in turn.

NSGA-II on ZDT1 (population 100, 30 variables, 250 generations; with and without a
reference point for the hypervolume column), SPEA2 on DTLZ2 with three objectives
(population 100, 100 generations), CMA-ES on the 10-dimensional sphere (20,000
generations, about 7 µs each) and a GA of 50 on it (2,000 generations), all on built-in
problems so that the
history's own cost is not hidden behind a Python fitness. For each: the median time
with and without the history and their ratio (median of the per-round ratios, range
in brackets), the bare `on_generation` callback's ratio beside it (what any
recording through a Python callback costs at least), and with tracemalloc the peak
and the memory kept by the result, against the size of the history's columns.

    python bench/history.py              # one CPU, then all
    BENCH_COLUMNS=one python bench/history.py
"""

import timing  # noqa: F401  (first: BLAS on one thread)

import gc
import statistics
import tracemalloc

import brenvald as bv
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


CASES = [
    ("NSGA-II ZDT1, 250 generations", nsga2, {"history": True}),
    ("NSGA-II ZDT1, with reference=", nsga2, {"history": True, "reference": [1.1, 1.1]}),
    ("SPEA2 DTLZ2-3, 100 generations", spea2, {"history": True}),
    ("CMA-ES sphere, 20,000 generations", cmaes, {"history": True}),
    ("GA sphere, 2,000 generations", ga, {"history": True}),
]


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
    for name, run, extra in CASES:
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
