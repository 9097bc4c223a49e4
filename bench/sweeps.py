"""Sweeps of many runs, as benchmarking and tuning users run them: seeds x methods on
built-in problems through a multiprocessing pool, a ThreadPoolExecutor, joblib (loky and
threading) and Dask's local cluster where installed, each run with the pool's default
threads (every CPU the process may run on) beside the same sweep with one thread per
run (`bv.set_threads(1)` in each worker), and the same sweep serially in one process.
Peers' sweeps beside them, as their documentation runs one: pymoo's GA, scipy's
differential_evolution and pygmo's de on its own C++ Rastrigin, through the same
multiprocessing pool, at the same budget, with the median best values.

Run from the repository root after `make bench` (or with any build):

    PYTHONPATH=build/python python bench/sweeps.py

BENCH_SEEDS (4) seeds of each of four runs; BENCH_PROCESSES (the CPUs) workers;
BENCH_ROUNDS (3) rounds, the forms in turn, the median wall time of each. Every form
must give the serial sweep's bits, checked. The load average is printed beside. The
Dask form's times hold the start of its cluster (BENCH_DASK=0 leaves it out); loky's
workers are started once before the rounds, as they stay from one call to the next.
Last, runs with parallel=True in a pool of as many workers as CPUs and of four times
as many (BENCH_PART=parallel runs that part alone).
"""

import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "bench")]

import timing  # noqa: E402,F401  (first: BLAS on one thread before NumPy loads)
from timing import load  # noqa: E402

import concurrent.futures as cf  # noqa: E402
import multiprocessing as mp  # noqa: E402

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402

SEEDS = int(os.environ.get("BENCH_SEEDS", "4"))
PROCESSES = int(os.environ.get("BENCH_PROCESSES", str(len(os.sched_getaffinity(0)))))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
METHODS = ("ga", "de", "cmaes", "nsga2")


def one_run(job):
    """One run of the sweep; its bits, to compare the forms."""
    method, seed = job
    if method == "nsga2":
        problem = bv.problems.multi.Zdt1(variables=30)
        r = bv.run(genome=bv.Real(bounds=problem.info()["bounds"]),
                   algorithm=bv.Nsga2(seed=seed, population_size=1000), problem=problem,
                   stop=bv.Stop(generations=60))
        return method, seed, np.asarray(r.front_objectives).tobytes().hex()[:32]
    if method == "cmaes":
        problem = bv.problems.Rosenbrock(dimensions=100)
        algorithm, stop = bv.Cmaes(seed=seed), bv.Stop(evaluations=15_000)
    else:
        problem = bv.problems.Rastrigin(dimensions=300)
        kind = bv.Ga if method == "ga" else bv.De
        algorithm, stop = kind(seed=seed, population_size=400), bv.Stop(generations=60)
    r = bv.run(genome=bv.Real(bounds=problem.info()["bounds"]), algorithm=algorithm,
               problem=problem, stop=stop)
    return method, seed, float(r.best_fitness).hex()


def one_thread():
    bv.set_threads(1)


def jobs():
    return [(m, s) for s in range(SEEDS) for m in METHODS]


def serial(threads):
    before = bv.set_threads(threads or None)
    try:
        return [one_run(j) for j in jobs()]
    finally:
        bv.set_threads(before)


def pool(threads):
    init = one_thread if threads == 1 else None
    with mp.get_context("fork").Pool(PROCESSES, initializer=init) as p:
        return p.map(one_run, jobs(), chunksize=1)


def process_executor(threads):
    init = one_thread if threads == 1 else None
    with cf.ProcessPoolExecutor(PROCESSES, mp_context=mp.get_context("fork"),
                                initializer=init) as ex:
        return list(ex.map(one_run, jobs()))


def thread_executor(threads):
    # Threads share the process's one pool: a cap there caps them all together.
    before = bv.set_threads(threads or None)
    try:
        with cf.ThreadPoolExecutor(PROCESSES) as ex:
            return list(ex.map(one_run, jobs()))
    finally:
        bv.set_threads(before)


def capped_run(job, threads):
    if threads == 1:
        bv.set_threads(1)
    return one_run(job)


def joblib_form(backend):
    def form(threads):
        import joblib
        if backend == "threading":
            before = bv.set_threads(threads or None)
            try:
                return joblib.Parallel(n_jobs=PROCESSES, backend=backend)(
                    joblib.delayed(one_run)(j) for j in jobs())
            finally:
                bv.set_threads(before)
        return joblib.Parallel(n_jobs=PROCESSES, backend=backend)(
            joblib.delayed(capped_run)(j, threads) for j in jobs())
    return form


def dask_form(threads):
    from dask.distributed import Client, LocalCluster
    with LocalCluster(n_workers=PROCESSES, threads_per_worker=1, processes=True) as cluster:
        with Client(cluster) as client:
            return client.gather(client.map(capped_run, jobs(), threads=threads, pure=False))


def have(module):
    try:
        __import__(module)
        return True
    except ImportError:
        return False


FORMS = {"serial, one process": serial, "multiprocessing.Pool": pool,
         "ProcessPoolExecutor": process_executor, "ThreadPoolExecutor": thread_executor}
if have("joblib"):
    FORMS["joblib loky"] = joblib_form("loky")
    FORMS["joblib threading"] = joblib_form("threading")
if have("dask.distributed") and os.environ.get("BENCH_DASK", "1") == "1":
    FORMS["Dask LocalCluster"] = dask_form


# --- peers, as their documentation writes a run, in the same pool ---------------------

def pymoo_ga(seed):
    from pymoo.algorithms.soo.nonconvex.ga import GA
    from pymoo.optimize import minimize
    from pymoo.problems import get_problem
    r = minimize(get_problem("rastrigin", n_var=300), GA(pop_size=400), ("n_gen", 60),
                 seed=seed, verbose=False)
    return float(r.F[0])


def scipy_de(seed):
    from scipy.optimize import differential_evolution

    def rastrigin(x):
        return float(10.0 * len(x) + np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x)))
    # popsize is a multiplier of the genes there: 2 x 300 = 600 trials a generation
    r = differential_evolution(rastrigin, [(-5.12, 5.12)] * 300, popsize=2, maxiter=40,
                               tol=0, polish=False, seed=seed)
    return float(r.fun)


def pygmo_de(seed):
    import pygmo as pg
    population = pg.population(pg.problem(pg.rastrigin(300)), size=600, seed=seed)
    population = pg.algorithm(pg.de(gen=40, seed=seed)).evolve(population)
    return float(population.champion_f[0])


def ours_ga(seed):
    problem = bv.problems.Rastrigin(dimensions=300)
    r = bv.run(genome=bv.Real(bounds=problem.info()["bounds"]),
               algorithm=bv.Ga(seed=seed, population_size=400), problem=problem,
               stop=bv.Stop(generations=60))
    return float(r.best_fitness)


def ours_de(seed):
    problem = bv.problems.Rastrigin(dimensions=300)
    r = bv.run(genome=bv.Real(bounds=problem.info()["bounds"]),
               algorithm=bv.De(seed=seed, population_size=600), problem=problem,
               stop=bv.Stop(generations=40))
    return float(r.best_fitness)


PEER_RACES = []
if have("pymoo"):
    PEER_RACES.append(("GA, Rastrigin 300, 400 x 60", ours_ga, "pymoo GA", pymoo_ga))
if have("scipy"):
    PEER_RACES.append(("DE, Rastrigin 300, 600 x 40", ours_de, "scipy DE", scipy_de))
if have("pygmo"):
    PEER_RACES.append(("DE, Rastrigin 300, 600 x 40", ours_de, "pygmo de", pygmo_de))


def pooled(fn):
    with mp.get_context("fork").Pool(PROCESSES) as p:
        return p.map(fn, range(SEEDS * len(METHODS) // 2), chunksize=1)


def numpy_fitness(x):
    return float(np.sum(np.sin(np.outer(x, x))))


def parallel_run(job):
    seed, threads = job
    if threads == 1:
        bv.set_threads(1)
    r = bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 200),
               algorithm=bv.Ga(seed=seed, population_size=100), fitness=numpy_fitness,
               parallel=True, stop=bv.Stop(generations=30))
    return float(r.best_fitness).hex()


def parallel_sweeps():
    """Runs with parallel=True in a pool, default threads against one a run."""
    print(f"parallel=True runs of a NumPy fitness, 2 x {SEEDS} in multiprocessing.Pool")
    print("| workers | default threads s | one thread s | bits the same |")
    print("|---|---|---|---|")
    for workers in sorted({PROCESSES, 4 * PROCESSES}):
        times, bits = {0: [], 1: []}, {}
        for round_ in range(ROUNDS):
            for threads in ((0, 1) if round_ % 2 == 0 else (1, 0)):
                with mp.get_context("fork").Pool(workers) as p:
                    start = time.perf_counter()
                    bits[threads] = p.map(parallel_run,
                                          [(s, threads) for s in range(2 * SEEDS)])
                    times[threads].append(time.perf_counter() - start)
        print(f"| {workers} | {statistics.median(times[0]):.2f} | "
              f"{statistics.median(times[1]):.2f} | {bits[0] == bits[1]} |")
    print(load())


def timed(fn, *args):
    start = time.perf_counter()
    out = fn(*args)
    return time.perf_counter() - start, out


def main():
    print(f"sweep: {SEEDS} seeds x {len(METHODS)} runs ({', '.join(METHODS)}), "
          f"{PROCESSES} workers, {len(os.sched_getaffinity(0))} CPUs, brenvald's pool "
          f"{bv.get_threads()} threads a process by default")
    reference = None
    if "joblib loky" in FORMS:
        # loky keeps its workers from one call to the next: started here, untimed
        FORMS["joblib loky"](0)
    times = {(name, t): [] for name in FORMS for t in (0, 1)}
    for round_ in range(ROUNDS):
        order = list(times) if round_ % 2 == 0 else list(reversed(times))
        for name, threads in order:
            seconds, out = timed(FORMS[name], threads)
            out = sorted(tuple(x) for x in out)
            reference = reference or out
            if out != reference:
                raise SystemExit(f"{name} (threads {threads or 'default'}) gave other bits")
            times[(name, threads)].append(seconds)
    base = statistics.median(times[("serial, one process", 1)])
    print("| form | threads a run | wall s | vs serial one thread | vs same form one thread |")
    print("|---|---|---|---|---|")
    for name in FORMS:
        one = statistics.median(times[(name, 1)])
        for threads in (0, 1):
            t = statistics.median(times[(name, threads)])
            label = "1 (set_threads)" if threads else "default"
            print(f"| {name} | {label} | {t:.2f} | {base / t:.2f} | {one / t:.2f} |")
    print("all forms gave the same bits;", load())
    print()
    print(f"peers in the same multiprocessing.Pool of {PROCESSES}, "
          f"{SEEDS * len(METHODS) // 2} runs each, default threads")
    print("| sweep | brenvald s | peer | peer s | peer / brenvald | median best, brenvald | peer |")
    print("|---|---|---|---|---|---|---|")
    for label, ours, peer, theirs in PEER_RACES:
        a, b, best = [], [], {}
        for round_ in range(ROUNDS):
            pair = [(a, ours), (b, theirs)]
            for into, fn in (pair if round_ % 2 == 0 else pair[::-1]):
                seconds, out = timed(pooled, fn)
                into.append(seconds)
                best[fn] = statistics.median(out)
        ta, tb = statistics.median(a), statistics.median(b)
        print(f"| {label} | {ta:.2f} | {peer} | {tb:.2f} | {tb / ta:.1f} | "
              f"{best[ours]:.4g} | {best[theirs]:.4g} |")
    print(load())
    print()
    parallel_sweeps()


if __name__ == "__main__":
    if os.environ.get("BENCH_PART") == "parallel":
        parallel_sweeps()
    else:
        main()
