"""Differential evolution at a fixed budget: `bv.De()` against its peers.

Rastrigin, Rosenbrock, Ackley, Griewank and Schwefel (2.26) at D = 10 and 30,
budgets 1,000·D and 10,000·D evaluations, seeds 1..10; the figure is the
median over the seeds of the best error f(x) - f*, every side's best genome
scored by the same NumPy function below. The boxes are pygmo's own
(Rastrigin [-5.12, 5.12], Rosenbrock [-5, 10], Ackley [-15, 30], Griewank
[-600, 600], Schwefel [-500, 500]) on every side.

Each side as its users run it:
- brenvald: `bv.run(genome=bv.Real(bounds=...), algorithm=bv.De(seed=s),
  stop=bv.Stop(evaluations=B), problem=bv.problems.X(dimensions=D))`, the
  package's default for the genome and budget (the last generation may
  overrun B by less than one population).
- pygmo `sade` and `de1220`: population 20, ONE `evolve` with
  gen = B / 20 - 1 (the first population counts 20), the rest of their
  documented defaults (ftol = xtol = 1e-6, which may end a run early), on
  pygmo's built-in C++ problems.
- scipy `differential_evolution`: its defaults (best1bin, popsize 15, tol
  0.01, polish=True, Latin hypercube) with maxiter = B / (15·D) - 1; its
  L-BFGS-B polish adds evaluations beyond B (their median is shown).
- nevergrad `TwoPointsDE` with budget B, `minimize` on the NumPy function;
  its ~0.6 ms per evaluation limits it to seeds 1..3 at 10,000·D.

Quality does not depend on threads or load; they are printed beside the
table anyway. Runs are independent, so `--jobs` shares them over processes,
each pinned to one CPU (one pool thread). Results append to a JSON-lines
file (`--out`), so a partial run keeps what it did; `--table` prints the
markdown table from such files. `--sides bv,sade,...` picks the sides;
`--de '{json}'` races a De settings record instead of the default (label
`--label`). Goal: on every row the median of `bv.De()` no worse than the best
peer's, and within 10 times it where that peer reaches below 1e-6.
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import timing  # noqa: E402  (BLAS on one thread before NumPy loads)

import argparse  # noqa: E402
import json  # noqa: E402
import math  # noqa: E402
import statistics  # noqa: E402
import sys  # noqa: E402

import numpy as np  # noqa: E402

FUNCTIONS = ("rastrigin", "rosenbrock", "ackley", "griewank", "schwefel")
BOXES = {"rastrigin": (-5.12, 5.12), "rosenbrock": (-5.0, 10.0), "ackley": (-15.0, 30.0),
         "griewank": (-600.0, 600.0), "schwefel": (-500.0, 500.0)}
OURS = {"rastrigin": "Rastrigin", "rosenbrock": "Rosenbrock", "ackley": "Ackley",
        "griewank": "Griewank", "schwefel": "Schwefel2_26"}
DIMENSIONS = (10, 30)
FACTORS = (1_000, 10_000)
SEEDS = range(1, 11)
PEERS = ("sade", "de1220", "scipy", "nevergrad")


def _schwefel_peak():
    # The largest x·sin(sqrt|x|) on [-500, 500], by golden section near 420.97.
    lo, hi = 400.0, 440.0
    g = (math.sqrt(5) - 1) / 2
    for _ in range(200):
        a, b = hi - g * (hi - lo), lo + g * (hi - lo)
        if a * math.sin(math.sqrt(a)) > b * math.sin(math.sqrt(b)):
            hi = b
        else:
            lo = a
    x = (lo + hi) / 2
    return x * math.sin(math.sqrt(x))


SCHWEFEL_PEAK = _schwefel_peak()


def error(name, x):
    """f(x) - f*, one formula for every side."""
    x = np.asarray(x, dtype=np.float64)
    d = x.size
    if name == "rastrigin":
        v = 10.0 * d + np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x))
    elif name == "rosenbrock":
        v = np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2)
    elif name == "ackley":
        v = (-20.0 * np.exp(-0.2 * np.sqrt(np.mean(x * x))) - np.exp(np.mean(np.cos(
            2.0 * np.pi * x))) + 20.0 + np.e)
    elif name == "griewank":
        v = np.sum(x * x) / 4000.0 - np.prod(np.cos(x / np.sqrt(np.arange(1, d + 1)))) + 1.0
    else:
        v = np.sum(SCHWEFEL_PEAK - x * np.sin(np.sqrt(np.abs(x))))
    return max(float(v), 0.0)


def run_bv(name, d, budget, seed, de):
    import brenvald as bv
    from brenvald import problems

    lo, hi = BOXES[name]
    problem = getattr(problems, OURS[name])(dimensions=d)
    if de is None:
        r = bv.run(genome=bv.Real(bounds=[(lo, hi)] * d), algorithm=bv.De(seed=seed),
                   stop=bv.Stop(evaluations=budget), problem=problem)
    else:
        r = bv.run({"genome": {"type": "real", "bounds": [[lo, hi]] * d},
                    "algorithm": {"type": "de", **de, "seed": seed},
                    "objectives": ["minimize"], "stop": {"evaluations": budget}},
                   problem=problem)
    return error(name, r["best_genome"]), r["evaluations"]


def run_pygmo(name, d, budget, seed, variant):
    import pygmo as pg

    prob = pg.problem(getattr(pg, name)(d))
    pop = pg.population(prob, size=20, seed=seed)
    gen = budget // 20 - 1
    uda = pg.sade(gen=gen, seed=seed) if variant == "sade" else pg.de1220(gen=gen, seed=seed)
    pop = pg.algorithm(uda).evolve(pop)
    return error(name, pop.champion_x), int(pop.problem.get_fevals())


def run_scipy(name, d, budget, seed):
    from scipy import optimize

    lo, hi = BOXES[name]
    count = [0]

    def f(x):
        count[0] += 1
        return error(name, x)

    r = optimize.differential_evolution(f, [(lo, hi)] * d, maxiter=max(1, budget // (15 * d) - 1),
                                        rng=seed)
    return error(name, r.x), count[0]


def run_nevergrad(name, d, budget, seed):
    import nevergrad as ng

    lo, hi = BOXES[name]
    param = ng.p.Array(shape=(d,)).set_bounds(lo, hi)
    param.random_state = np.random.RandomState(seed)
    opt = ng.optimizers.TwoPointsDE(parametrization=param, budget=budget)
    rec = opt.minimize(lambda x: error(name, x))
    return error(name, rec.value), int(opt.num_tell)


def one(task):
    side, name, d, factor, seed, de = task
    budget = factor * d
    if side == "bv":
        e, n = run_bv(name, d, budget, seed, de)
    elif side in ("sade", "de1220"):
        e, n = run_pygmo(name, d, budget, seed, side)
    elif side == "scipy":
        e, n = run_scipy(name, d, budget, seed)
    else:
        e, n = run_nevergrad(name, d, budget, seed)
    return {"side": side, "function": name, "d": d, "factor": factor, "seed": seed,
            "error": e, "evaluations": n}


def seeds_for(side, factor):
    return range(1, 4) if side == "nevergrad" and factor == 10_000 else SEEDS


def tasks(sides, functions, dims, factors, de):
    out = []
    for factor in factors:
        for d in dims:
            for name in functions:
                for side in sides:
                    for seed in seeds_for(side, factor):
                        out.append((side, name, d, factor, seed, de))
    # The slow nevergrad runs first, so they don't trail at the end.
    out.sort(key=lambda t: -(t[2] * t[3] * (50 if t[0] == "nevergrad" else 1)))
    return out


def load_rows(paths):
    rows = []
    for p in paths:
        with open(p) as fh:
            rows.extend(json.loads(line) for line in fh if line.strip())
    return rows


def fmt(v):
    if v is None:
        return "–"
    if v == 0:
        return "0"
    return f"{v:.3g}" if 1e-3 <= v < 1e4 else f"{v:.2e}".replace("e+0", "e").replace("e-0", "e-")


def table(rows, label="bv"):
    sides = [label] + [p for p in PEERS if any(r["side"] == p for r in rows)]
    groups = {}
    for r in rows:
        groups.setdefault((r["side"], r["function"], r["d"], r["factor"]), []).append(r)
    head = "| function | D | budget | " + " | ".join(
        "`bv.De()`" if s == "bv" else s for s in sides) + " | goal |"
    lines = [head, "|" + "---|" * (len(sides) + 4)]
    missed = 0
    for factor in FACTORS:
        for d in DIMENSIONS:
            for name in FUNCTIONS:
                meds = {}
                for s in sides:
                    g = groups.get((s, name, d, factor))
                    meds[s] = statistics.median(r["error"] for r in g) if g else None
                ours = meds[sides[0]]
                peers = [v for s, v in meds.items() if s != sides[0] and v is not None]
                if ours is None or not peers:
                    continue
                best = min(peers)
                ok = ours <= best or (best < 1e-6 and ours <= 10 * best) or ours < 1e-12
                missed += not ok
                cells = []
                for s in sides:
                    v = fmt(meds[s])
                    g = groups.get((s, name, d, factor))
                    if s == "scipy" and g:
                        n = statistics.median(r["evaluations"] for r in g)
                        v += f" ({n:,.0f})"
                    elif g and len(g) < len(SEEDS):
                        v += f" ({len(g)} seeds)"
                    cells.append(f"**{v}**" if meds[s] == best and s != sides[0] else v)
                lines.append(f"| {name} | {d} | {factor:,}·D | " + " | ".join(cells) +
                             f" | {'yes' if ok else 'MISS'} |")
    return "\n".join(lines), missed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sides", default="bv," + ",".join(PEERS))
    ap.add_argument("--functions", default=",".join(FUNCTIONS))
    ap.add_argument("--dims", default="10,30")
    ap.add_argument("--factors", default="1000,10000")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--de", default=None)
    ap.add_argument("--label", default="bv")
    ap.add_argument("--out", default=None)
    ap.add_argument("--table", nargs="*", default=None)
    a = ap.parse_args()
    if a.table is not None:
        text, missed = table(load_rows(a.table), a.label)
        print(text)
        print(f"rows missing the goal: {missed}")
        return
    de = json.loads(a.de) if a.de else None
    todo = tasks(a.sides.split(","), a.functions.split(","),
                 [int(x) for x in a.dims.split(",")], [int(x) for x in a.factors.split(",")], de)
    def relabel(row):
        if a.label != "bv" and row["side"] == "bv":
            row["side"] = a.label
        return row

    rows = timing.spread(todo, one, a.jobs, a.out, relabel)
    text, missed = table(rows, a.label)
    print(text)
    print(f"rows missing the goal: {missed}")


if __name__ == "__main__":
    main()
