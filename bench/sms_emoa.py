"""SMS-EMOA on ZDT1 and DTLZ2 against pymoo's SMSEMOA; its thinning at 4 to 6
objectives against removal by moocore's exact contributions.

Runs: ZDT1 with 30 variables, population 100; DTLZ2 with 3 objectives and 12
variables, population 91; 200 generations, offspring as many as the
population, simulated binary crossover (rate 0.9, eta 15), polynomial
mutation (per-gene rate 1/n, eta 20), seeds 1 to 5. brenvald runs the
built-in problems in C++ (bench/sms_emoa.cpp, one thread), pymoo its NumPy
problems. Hypervolume at 1.1 per axis of each final front: brenvald's own
indicator for its fronts, moocore's for pymoo's (both exact). Goals: at least
20 times faster than pymoo, mean hypervolume no worse (within 0.005).

Thinning: points on the positive unit sphere, normalised as the algorithm
does, reference 11 per axis; 200 to 100 members at 4 and 5 objectives, 100 to
50 at 6. moocore: hv_contributions recomputed after every removal, the least
removed. Goal: ours no slower than moocore.

Run from the repository root in the benchmark environment:
.venv-bench/bin/python bench/sms_emoa.py   (add --quick to skip 6 objectives)
"""

import statistics
import sys
import time

import numpy as np

from timing import optional, program_figures

SEEDS = range(1, 6)
GENERATIONS = 200
CASES = (("zdt1", 2, 30, 100), ("dtlz2", 3, 12, 91))
THINNING = ((4, 200, 100), (5, 200, 100), (6, 100, 50))


def pymoo_runs(name, m, n_var, pop):
    from pymoo.algorithms.moo.sms import SMSEMOA
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM
    from pymoo.optimize import minimize
    from pymoo.problems import get_problem

    problem = get_problem(name, n_var=n_var) if m == 2 else get_problem(name, n_var=n_var,
                                                                          n_obj=m)

    def once(seed):
        algorithm = SMSEMOA(pop_size=pop, n_offsprings=pop, crossover=SBX(prob=0.9, eta=15),
                            mutation=PM(prob=1.0, prob_var=1 / n_var, eta=20),
                            eliminate_duplicates=True)
        start = time.perf_counter()
        res = minimize(problem, algorithm, ("n_gen", GENERATIONS), seed=seed, verbose=False)
        return time.perf_counter() - start, res.F

    return [once(s) for s in SEEDS]


def sphere(n, m, seed):
    rng = np.random.default_rng(seed)
    x = rng.random((n, m)) + 1e-3
    return x / np.linalg.norm(x, axis=1, keepdims=True)


def moocore_thinning(moocore, n, m, keep):
    x = sphere(n, m, 7)
    lower, upper = x.min(axis=0), x.max(axis=0)
    points = (x - lower) / (upper - lower)
    reference = np.full(m, 11.0)
    start = time.perf_counter()
    while len(points) > keep:
        c = moocore.hv_contributions(points, ref=reference)
        points = np.delete(points, int(np.argmin(c)), axis=0)
    return time.perf_counter() - start


def main():
    quick = "--quick" in sys.argv
    figures = program_figures("sms_emoa") if not quick else None
    if figures is None:
        import os
        import subprocess
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        build = os.environ.get("BRENVALD_BUILD", os.path.join(root, "build-bench"))
        out = subprocess.run([os.path.join(build, "sms_emoa"), "quick"], check=True,
                             capture_output=True, text=True).stdout
        figures = {k: float(v) for k, v in (line.split() for line in out.splitlines())}
    moocore = optional("moocore")
    have_pymoo = optional("pymoo") is not None
    for name, m, n_var, pop in CASES:
        ours_t = [figures[f"{name}_seconds_{s}"] for s in SEEDS]
        ours_hv = [figures[f"{name}_hv_{s}"] for s in SEEDS]
        print(f"{name}: brenvald median {statistics.median(ours_t):8.4f} s   "
              f"HV {statistics.mean(ours_hv):.5f} +- {statistics.stdev(ours_hv):.5f}")
        if not have_pymoo or moocore is None:
            continue
        runs = pymoo_runs(name, m, n_var, pop)
        times = [t for t, _ in runs]
        hvs = [float(moocore.hypervolume(f, ref=np.full(m, 1.1))) for _, f in runs]
        print(f"{name}: pymoo    median {statistics.median(times):8.4f} s   "
              f"HV {statistics.mean(hvs):.5f} +- {statistics.stdev(hvs):.5f}")
        ratio = statistics.median(times) / statistics.median(ours_t)
        gap = statistics.mean(hvs) - statistics.mean(ours_hv)
        print(f"  pymoo/brenvald time {ratio:6.1f}x (goal >= 20x: "
              f"{'met' if ratio >= 20 else 'NOT met'}); HV ours - pymoo {-gap:+.5f} "
              f"(goal >= -0.005: {'met' if -gap >= -0.005 else 'NOT met'})")
    for m, n, keep in THINNING:
        key = f"thin_{m}_{n}_{keep}"
        if f"{key}_seconds_1" not in figures:
            continue
        one, every = figures[f"{key}_seconds_1"], figures[f"{key}_seconds_all"]
        line = f"thinning M={m} {n}->{keep}: brenvald {one:8.3f} s (1 thread) {every:8.3f} s (all)"
        if moocore is not None:
            theirs = moocore_thinning(moocore, n, m, keep)
            line += (f"   moocore {theirs:8.3f} s   ours/moocore {one / theirs:5.2f} "
                     f"(goal <= 1: {'met' if one <= theirs else 'NOT met'})")
        print(line)


if __name__ == "__main__":
    main()
