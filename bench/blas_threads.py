"""Fitnesses whose NumPy calls run on BLAS threads of their own, under brenvald's threads
and worker processes: each route against the serial run, with NumPy's OpenBLAS as it
starts (a thread per CPU the process may use) and with `OPENBLAS_NUM_THREADS=1`.

    PYTHONPATH=build/python taskset -c 2-5 python bench/blas_threads.py [--out FILE]
    python bench/blas_threads.py --table FILE
    taskset -c 2-5 python bench/blas_threads.py --bits

`--bits` prints, for each NumPy call, whether its result bits change with OpenBLAS's
threads (1 to the CPUs, each in a child process of its own).

Run under `taskset` on 4 CPUs. Each timed run is a child process of its own (the BLAS
threads are read as NumPy loads), the routes in turn, the order swapped each round; a
child times its run alone, not its start. Routes: "serial"; "parallel" (`parallel=True`);
"batch" (one `batch=True` call a generation: a matrix product for the product, a loop
for the others); "processes 4 cold" (a new `bv.processes(f, workers=4)` in the timed
run), "processes 4 warm" and "processes 2 warm" (the workers started by a run before);
"islands" (4 GA islands of 16, `parallel=True`, against
the same islands serially: "islands serial"); "4 runs on threads" (four runs on a
ThreadPoolExecutor, against four serial runs in a row: "4 runs in a row"); "loky"
(a `batch=True` fitness handing four chunks to joblib's loky workers, which limit their
BLAS threads, as a user of joblib would; run with `.venv-bench`, skipped where joblib
is missing). Each child prints its seconds and a digest of the final population, so a
route that changes a result bit is seen.
"""

import argparse
import concurrent.futures
import hashlib
import json
import math
import os
import statistics
import subprocess
import sys
import time

import numpy as np

N_PRODUCT, N_SOLVE, N_EIGH = 500, 200, 150
_rng = np.random.default_rng(0)
A = _rng.standard_normal((N_PRODUCT, N_PRODUCT))
M = _rng.standard_normal((N_SOLVE, N_SOLVE)) + N_SOLVE * np.eye(N_SOLVE)
B = _rng.standard_normal(N_SOLVE)
S = _rng.standard_normal((N_EIGH, N_EIGH))
S = S + S.T


def product(x):
    """A @ v, 500 x 500: about 0.05 ms."""
    y = A @ np.resize(x, N_PRODUCT)
    return float(y @ y)


def solve(x):
    """A 200 x 200 solve: about 0.8 ms."""
    v = np.resize(x, N_SOLVE)
    y = np.linalg.solve(M + np.diag(v * v), B)
    return float(y @ y)


def eigh(x):
    """The least eigenvalue of a 150 x 150 symmetric matrix: about 2.5 ms."""
    return float(np.linalg.eigh(S + np.diag(np.resize(x, N_EIGH)))[0][0])


FITNESSES = {"product": product, "solve": solve, "eigh": eigh}
GENERATIONS = {"product": 300, "solve": 20, "eigh": 6}
BATCHED = {"product": lambda X: [float(r @ r) for r in np.resize(X, (len(X), N_PRODUCT))
                                 @ A.T]}


def _loop(f):
    return lambda X: [f(x) for x in X]


def _chunk(name, rows):
    return [FITNESSES[name](x) for x in rows]


ROUTES = ("serial", "parallel", "batch", "processes 4 cold", "processes 4 warm",
          "processes 2 warm", "islands serial", "islands", "4 runs in a row",
          "4 runs on threads", "loky")


def settings(name, population=64, seed=3):
    import brenvald as bv
    return dict(genome=bv.Real(bounds=[(-2.0, 2.0)] * 10),
                algorithm=bv.Ga(population_size=population, seed=seed),
                stop=bv.Stop(generations=GENERATIONS[name]))


def digest(result):
    p = result.population
    return hashlib.sha1(np.asarray(p.fitness).tobytes()
                        + np.asarray(p.genomes).tobytes()).hexdigest()[:10]


def child(route, name):
    import warnings

    import brenvald as bv
    warnings.simplefilter("ignore", RuntimeWarning)
    f = FITNESSES[name]
    run = settings(name)
    if route == "serial":
        began = time.perf_counter()
        out = digest(bv.run(fitness=f, **run))
    elif route == "parallel":
        began = time.perf_counter()
        out = digest(bv.run(fitness=f, parallel=True, **run))
    elif route == "batch":
        batched = BATCHED.get(name, _loop(f))
        began = time.perf_counter()
        out = digest(bv.run(fitness=batched, batch=True, **run))
    elif route == "processes 4 cold":
        began = time.perf_counter()
        with bv.processes(f, workers=4) as spread:
            out = digest(bv.run(fitness=spread, **run))
    elif route.startswith("processes"):
        with bv.processes(f, workers=int(route.split()[1])) as spread:
            bv.run(fitness=spread, **settings(name, seed=9))
            began = time.perf_counter()
            out = digest(bv.run(fitness=spread, **run))
    elif route.startswith("islands"):
        run["algorithm"] = bv.Islands(islands=[bv.Ga(population_size=16, seed=s)
                                               for s in range(4)], seed=3)
        began = time.perf_counter()
        out = digest(bv.run(fitness=f, parallel=route == "islands", **run))
    elif route == "4 runs in a row":
        began = time.perf_counter()
        out = "".join(digest(bv.run(fitness=f, **settings(name, seed=s)))[:3]
                      for s in range(4))
    elif route == "4 runs on threads":
        began = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(lambda s: bv.run(fitness=f, **settings(name, seed=s)),
                                    range(4)))
        out = "".join(digest(r)[:3] for r in results)
    elif route == "loky":
        try:
            from joblib import Parallel, delayed
        except ImportError:
            return None
        jobs = Parallel(n_jobs=4, max_nbytes=None)

        def spread_rows(X):
            parts = np.array_split(X, 4)
            return [v for part in jobs(delayed(_chunk)(name, p) for p in parts) for v in part]
        bv.run(fitness=spread_rows, batch=True, **settings(name, seed=9))
        began = time.perf_counter()
        out = digest(bv.run(fitness=spread_rows, batch=True, **run))
    return time.perf_counter() - began, out


def digests():
    """A digest of each call's result, seeded."""
    rng = np.random.default_rng(5)
    out = {}

    def h(a):
        return hashlib.sha1(np.ascontiguousarray(a).tobytes()).hexdigest()[:10]
    for n in (500, 20000, 200000):
        x, y = rng.standard_normal(n), rng.standard_normal(n)
        out[f"dot, {n}"] = h(np.array(np.dot(x, y)))
    for n in (100, 500, 2000):
        a, x = rng.standard_normal((n, n)), rng.standard_normal(n)
        out[f"A @ x, {n} x {n}"] = h(a @ x)
        out[f"A.T @ x, {n} x {n}"] = h(a.T @ x)
    for n in (64, 300, 500):
        a, b = rng.standard_normal((n, n)), rng.standard_normal((n, n))
        out[f"A @ B, {n} x {n}"] = h(a @ b)
    p, a = rng.standard_normal((64, 500)), rng.standard_normal((500, 500))
    out["64 x 500 @ 500 x 500"] = h(p @ a)
    for n in (50, 200, 500):
        a = rng.standard_normal((n, n)) + n * np.eye(n)
        out[f"solve, {n}"] = h(np.linalg.solve(a, rng.standard_normal(n)))
    for n in (50, 200):
        s = rng.standard_normal((n, n))
        s = s + s.T
        out[f"eigh, {n}"] = h(np.linalg.eigh(s)[0])
        out[f"cholesky, {n}"] = h(np.linalg.cholesky(s @ s.T + np.eye(n)))
        out[f"inv, {n}"] = h(np.linalg.inv(s + n * np.eye(n)))
    return out


def bits(python):
    cpus = len(os.sched_getaffinity(0))
    seen = {}
    for count in range(1, cpus + 1):
        env = dict(os.environ, OPENBLAS_NUM_THREADS=str(count))
        done = subprocess.run([python, __file__, "--digests"], env=env, capture_output=True,
                              text=True, check=True)
        seen[count] = json.loads(done.stdout)
    print(f"| call | {' | '.join(f'{c} thread' + 's' * (c > 1) for c in seen)} |")
    print("|---" * (len(seen) + 1) + "|")
    for call in seen[1]:
        first = seen[1][call]
        cells = ["same" if seen[c][call] == first else "differs" for c in seen]
        print(f"| {call} | " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--child", nargs=2)
    parser.add_argument("--out")
    parser.add_argument("--table")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--fitness", nargs="*", default=list(FITNESSES))
    parser.add_argument("--routes", nargs="*", default=list(ROUTES))
    parser.add_argument("--skip", nargs="*", default=["product:loky"],
                        help="FITNESS:ROUTE pairs not run (loky's hand-overs take 20 s "
                             "on the product)")
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--bench-python", default=".venv-bench/bin/python",
                        help="the Python with joblib, for the loky route")
    parser.add_argument("--bits", action="store_true")
    parser.add_argument("--digests", action="store_true")
    args = parser.parse_args()
    if args.digests:
        print(json.dumps(digests()))
        return
    if args.bits:
        return bits(args.python)
    if args.child:
        print(json.dumps(child(*args.child)))
        return
    if args.table:
        return table(args.table)
    out = open(args.out, "a") if args.out else None
    cpus = len(os.sched_getaffinity(0))
    for round_ in range(args.rounds):
        order = [(b, n, r) for b in ("default", "1") for n in args.fitness
                 for r in args.routes if f"{n}:{r}" not in args.skip]
        for blas, name, route in order if round_ % 2 == 0 else order[::-1]:
            env = dict(os.environ)
            for var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
                env.pop(var, None)
            if blas == "1":
                env["OPENBLAS_NUM_THREADS"] = "1"
            python = args.bench_python if route == "loky" else args.python
            done = subprocess.run([python, __file__, "--child", route, name], env=env,
                                  capture_output=True, text=True, check=True)
            answer = json.loads(done.stdout.strip().splitlines()[-1])
            if answer is None:
                continue
            line = dict(blas=blas, fitness=name, route=route, seconds=answer[0],
                        digest=answer[1], cpus=cpus, load=os.getloadavg()[0])
            print(json.dumps(line), flush=True)
            if out:
                out.write(json.dumps(line) + "\n")
                out.flush()


def table(path):
    lines = [json.loads(line) for line in open(path)]
    loads = [line["load"] for line in lines]
    print(f"{len(lines)} runs on {lines[0]['cpus']} CPUs, load {min(loads):.1f} to "
          f"{max(loads):.1f}")
    for name in FITNESSES:
        rows = [line for line in lines if line["fitness"] == name]
        if not rows:
            continue
        print(f"\n{name}")
        print("| route | OpenBLAS as it starts | × serial | digest | OPENBLAS_NUM_THREADS=1 "
              "| × serial | digest |")
        print("|---|---|---|---|---|---|---|")
        base = {}
        for blas in ("default", "1"):
            base[blas] = statistics.median(
                r["seconds"] for r in rows if r["blas"] == blas and r["route"] == "serial")
            base[blas, 4] = statistics.median(
                [r["seconds"] for r in rows
                 if r["blas"] == blas and r["route"] == "4 runs in a row"] or [math.nan])
            base[blas, "i"] = statistics.median(
                [r["seconds"] for r in rows
                 if r["blas"] == blas and r["route"] == "islands serial"] or [math.nan])
        for route in ROUTES:
            cells = []
            for blas in ("default", "1"):
                got = [r for r in rows if r["blas"] == blas and r["route"] == route]
                if not got:
                    cells += ["–", "–", "–"]
                    continue
                times = sorted(r["seconds"] for r in got)
                med = statistics.median(times)
                ref = (base[blas, 4] if route.startswith("4 runs") else base[blas, "i"]
                       if route == "islands" else base[blas])
                same = {r["digest"] for r in got}
                cells += [f"{med:.2f} s [{times[0]:.2f}–{times[-1]:.2f}]",
                          f"{ref / med:.2f}×", ",".join(sorted(same))]
            print(f"| {route} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
