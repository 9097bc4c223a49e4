"""De's time per evaluation at high dimension against pygmo's sade, each as its users call it.

Both sides score the same Python fitness one genome at a time (a shifted sphere of NumPy's
dot product, about a microsecond), on one thread, for the same budget: bv.De with the
package's defaults but no polish (polish=0: De alone, as sade is) and pygmo's sade
(population 20, one evolve over the budget, ftol = xtol = 0 so that it spends it all).
Each figure is the median over seeds 1 to 3 of the run's seconds over its evaluations,
the two sides alternating run by run. Run in the benchmark environment:
  PYTHONPATH=build/python taskset -c N .venv-bench/bin/python bench/de_per_evaluation.py
"""

import os
import statistics
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402

BUDGET_PER_GENE = 300


def fitness_of(d):
    shift = np.random.default_rng(d).uniform(-2.0, 2.0, d)

    def f(x):
        z = x - shift
        return float(np.dot(z, z))
    return f


def ours(f, d, budget, seed):
    began = time.perf_counter()
    r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * d), fitness=f,
               algorithm=bv.De(seed=seed, polish=0), stop=bv.Stop(evaluations=budget))
    return (time.perf_counter() - began) / r.evaluations


def sade(f, d, budget, seed):
    import pygmo as pg

    class P:
        def fitness(self, x):
            return [f(x)]

        def get_bounds(self):
            return [-5.0] * d, [5.0] * d
    began = time.perf_counter()
    pop = pg.population(pg.problem(P()), size=20, seed=seed)
    pop = pg.algorithm(pg.sade(gen=budget // 20 - 1, seed=seed, ftol=0.0, xtol=0.0)).evolve(pop)
    return (time.perf_counter() - began) / pop.problem.get_fevals()


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [30, 100, 300]
    print(f"threads: one; CPUs {sorted(os.sched_getaffinity(0))}; "
          f"load {os.getloadavg()[0]:.1f}")
    print("| genes | bv.De (polish=0), µs an evaluation | sade, µs an evaluation | ratio |")
    print("|---|---|---|---|")
    for d in sizes:
        f = fitness_of(d)
        mine, theirs = [], []
        for seed in (1, 2, 3):
            mine.append(ours(f, d, BUDGET_PER_GENE * d, seed))
            theirs.append(sade(f, d, BUDGET_PER_GENE * d, seed))
        a, b = statistics.median(mine) * 1e6, statistics.median(theirs) * 1e6
        print(f"| {d} | {a:.2f} | {b:.2f} | {a / b:.2f}× |")
    print(f"load {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
