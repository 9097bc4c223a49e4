"""CMA-ES in a box over a whole run: brenvald against pycma, defaults on both sides.

Cases: the sphere, the ellipsoid (condition 1e6, sum 1e6^(i/(n-1)) x_i^2) and
Rastrigin at n = 100 and 500 in [-5, 5], seeds 1..5, until f <= 1e-8 or the
budget: 10^6 evaluations at n = 100; at n = 500 by default 5,000 generations
(110,000 evaluations), and with `--generations-500 0` the 10^6 evaluations too
(45,455 generations, about 20 minutes a pycma run; the documented table was
made so, in `bench/results/cmaes_run_500_full.jsonl`). Figures: the
evaluations to 1e-8 (median over the seeds that reach it, with their count)
and the median best after 50, 500 and 5,000 generations.

- brenvald: `bv.run(genome=bv.Real(bounds=[(-5, 5)] * n), algorithm=bv.Cmaes(seed=s),
  stop=bv.Stop(evaluations=..., target=1e-8), problem=...)` on its built-in
  Sphere, HighConditionedElliptic and Rastrigin: a random mean, step 0.3 of
  the range, population 4 + 3 ln n, no restarts.
- pycma: `cma.CMAEvolutionStrategy(x0, 3.0, {"bounds": [-5, 5], "seed": s,
  "ftarget": 1e-8, "maxfevals": ...})` with x0 uniform in the box and ask/tell
  until `es.stop()`, everything else its defaults (sigma0 = 3 is 0.3 of the
  range, as brenvald's); the functions in NumPy, its BLAS on one thread.

Quality does not depend on threads; `--jobs` runs cases on that many
processes, each pinned to one CPU. Rows append to `--out` (JSON lines), each
with its threads and the load as it ended; `--table FILES` prints the heading
(the files and their recorded load) and the markdown table of
docs/_fragments/bench-cmaes-box.md, which names its files:
`--table bench/results/cmaes_run.jsonl bench/results/cmaes_run_500_full.jsonl`
(cmaes_run_500_5000.jsonl holds the earlier n = 500 runs of 5,000 generations).
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import timing  # noqa: E402  (BLAS on one thread before NumPy loads)
import stored  # noqa: E402

import argparse  # noqa: E402
import json  # noqa: E402
import statistics  # noqa: E402
import sys  # noqa: E402

import numpy as np  # noqa: E402

TARGET = 1e-8
MARKS = (50, 500, 5000)
FUNCTIONS = ("sphere", "ellipsoid", "rastrigin")
OURS = {"sphere": "Sphere", "ellipsoid": "HighConditionedElliptic", "rastrigin": "Rastrigin"}
SIZES = (100, 500)
SEEDS = range(1, 6)


GENERATIONS_500 = [5000]


def budget(n):
    if n == 100 or GENERATIONS_500[0] == 0:
        return {"evaluations": 1_000_000}
    return {"generations": GENERATIONS_500[0]}


def f_numpy(name, n):
    if name == "sphere":
        return lambda x: np.sum(x * x, axis=1)
    if name == "ellipsoid":
        w = 1e6 ** (np.arange(n) / (n - 1))
        return lambda x: (x * x) @ w
    return lambda x: 10.0 * n + np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x), axis=1)


def brenvald_side(name, n, seed):
    import brenvald as bv
    from brenvald import problems

    best = {}
    count = [0]

    def seen(*args):
        count[0] += 1
        if count[0] in MARKS:
            best[count[0]] = args[3]
        return True

    r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * n), algorithm=bv.Cmaes(seed=seed),
               stop=bv.Stop(target=TARGET, **budget(n)),
               problem=getattr(problems, OURS[name])(dimensions=n), on_generation=seen)
    return best, r["best_fitness"], r["evaluations"], count[0]


def pycma_side(name, n, seed):
    import cma

    f = f_numpy(name, n)
    x0 = np.random.default_rng(seed).uniform(-5.0, 5.0, n)
    opts = {"bounds": [-5, 5], "seed": seed, "verbose": -9, "ftarget": TARGET}
    limit = budget(n)
    if "evaluations" in limit:
        opts["maxfevals"] = limit["evaluations"]
    else:
        opts["maxiter"] = limit["generations"]
    es = cma.CMAEvolutionStrategy(x0, 3.0, opts)
    best, low, g, evaluations = {}, np.inf, 0, 0
    while not es.stop():
        xs = es.ask()
        values = f(np.asarray(xs))
        es.tell(xs, values.tolist())
        g += 1
        evaluations += len(xs)
        low = min(low, float(values.min()))
        if g in MARKS:
            best[g] = low
    return best, low, evaluations, g


def one(task):
    side, name, n, seed = task
    best, final, evaluations, generations = (brenvald_side if side == "brenvald" else
                                             pycma_side)(name, n, seed)
    return {"side": side, "function": name, "n": n, "seed": seed,
            "best": {str(k): v for k, v in best.items()}, "final": final,
            "evaluations": evaluations, "generations": generations,
            "reached": final is not None and final <= TARGET}


def fmt(v):
    if v is None:
        return "–"
    if 1e-3 <= abs(v) < 1e3:
        return f"{v:.3g}"
    if 1e3 <= abs(v) < 1e5:
        return f"{float(f'{v:.3g}'):,.0f}"  # three digits, written out: 4,260
    return f"{v:.2e}".replace("e+0", "e").replace("e-0", "e-")


def table(rows):
    groups = {}
    for r in rows:
        groups.setdefault((r["function"], r["n"], r["side"]), []).append(r)
    lines = ["| function | n | side | evaluations to 1e-8 (runs) | best at 50 | at 500 | at 5,000 "
             "generations | last best (evaluations) |", "|---|---|---|---|---|---|---|---|"]
    for n in SIZES:
        for name in FUNCTIONS:
            for side in ("brenvald", "pycma"):
                g = groups.get((name, n, side))
                if not g:
                    continue
                hit = [r["evaluations"] for r in g if r["reached"]]
                cells = [f"{statistics.median(hit):,.0f} ({len(hit)}/{len(g)})" if hit
                         else f"– (0/{len(g)})"]
                for k in MARKS:
                    vals = [r["best"].get(str(k)) for r in g]
                    # A run that reached the target early keeps its final best.
                    vals = [v if v is not None else (r["final"] if r["reached"] else None)
                            for v, r in zip(vals, g)]
                    vals = [v for v in vals if v is not None]
                    cells.append(fmt(statistics.median(vals)) if vals else "–")
                last = statistics.median(r["final"] for r in g)
                spent = statistics.median(r["evaluations"] for r in g)
                cells.append(f"{fmt(last)} ({spent:,.0f})")
                lines.append(f"| {name} | {n} | {side} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sides", default="brenvald,pycma")
    ap.add_argument("--functions", default=",".join(FUNCTIONS))
    ap.add_argument("--sizes", default="100,500")
    ap.add_argument("--seeds", type=int, default=5)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--generations-500", type=int, default=5000,
                    help="the generations of a run at n = 500 (0: the 10^6 evaluations of n = 100)")
    ap.add_argument("--out", default=None)
    ap.add_argument("--table", nargs="*", default=None)
    a = ap.parse_args()
    if a.table is not None:
        rows = stored.read(a.table, lambda r: (r["side"], r["function"], r["n"], r["seed"]))
        print(stored.heading("bench/cmaes_run.py", a.table, rows))
        print(table(rows))
        return
    GENERATIONS_500[0] = a.generations_500
    todo = [(side, name, int(n), seed) for n in a.sizes.split(",")
            for name in a.functions.split(",") for seed in range(1, a.seeds + 1)
            for side in a.sides.split(",")]
    # Seed by seed, so a cut run has every case on its first seeds.
    todo.sort(key=lambda t: (t[3], -t[2]))
    # Runs already in --out are kept, not repeated: a cut run resumes.
    kept = []
    if a.out and os.path.exists(a.out):
        with open(a.out) as fh:
            kept = [json.loads(line) for line in fh if line.strip()]
    have = {(r["side"], r["function"], r["n"], r["seed"]) for r in kept}
    todo = [t for t in todo if t not in have]
    rows = kept + timing.spread(todo, one, a.jobs, a.out)
    print(table(rows))
    print(timing.conditions(rows))


if __name__ == "__main__":
    main()
