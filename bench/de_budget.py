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
- scipy `differential_evolution`, three rows: its defaults (best1bin, popsize
  15, tol 0.01, polish=True, Latin hypercube) with maxiter = B / (15·D) - 1,
  whose L-BFGS-B polish adds evaluations beyond B (their median is shown);
  the same with polish=False; and the polish on with maxiter lowered until
  `res.nfev`, polish included, is at most B. The goal is judged against the
  peers that keep to B, so the first scipy row is shown but not counted.
- nevergrad `TwoPointsDE` with budget B, `minimize` on the NumPy function
  (about 1 ms of its own per evaluation: run it on several processes).

Quality does not depend on threads or load; they are printed beside the
table anyway. Runs are independent, so `--jobs` shares them over processes,
each pinned to one CPU (one pool thread). Results append to a JSON-lines
file (`--out`), so a partial run keeps what it did, and a run on an existing
file does only the runs it lacks; `--table` prints the markdown table from
such files. The peers' runs are kept in bench/results/ (de_budget_peers.jsonl,
de_budget_nevergrad.jsonl); after a change to `bv.De()` rerun the brenvald
side alone into a fresh de_budget_bv.jsonl (`--sides bv --out ...`) and make
the table with `--table bench/results/de_budget_*.jsonl`. `--sides bv,sade,...` picks the sides;
`--de '{json}'` races a De settings record instead of the default (label
`--label`). Goal: on every row the median of `bv.De()` no worse than the best
peer's, and within 10 times it where that peer reaches below 1e-6.
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import timing  # noqa: E402  (BLAS on one thread before NumPy loads)
import stored  # noqa: E402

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
PEERS = ("sade", "de1220", "scipy", "scipy_nopolish", "scipy_budget", "nevergrad")
# scipy's default polish spends evaluations beyond B, so that row is shown but the
# goal is judged against the peers that keep to B.
EQUAL_BUDGET = ("sade", "de1220", "scipy_nopolish", "scipy_budget", "nevergrad")
TITLES = {"bv": "`bv.De()`", "scipy": "scipy, polish (over B)", "scipy_nopolish": "scipy, no polish",
          "scipy_budget": "scipy, polish within B"}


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


def run_scipy(name, d, budget, seed, variant="scipy"):
    """scipy's defaults with maxiter = B / (15·D) - 1; "scipy_nopolish" with polish=False;
    "scipy_budget" with the polish on and maxiter lowered until nfev, polish included,
    is at most B. Gives the error, nfev and the maxiter used."""
    from scipy import optimize

    lo, hi = BOXES[name]
    maxiter = max(1, budget // (15 * d) - 1)
    known = SCIPY_DEFAULT.get((name, d, budget, seed))
    if variant == "scipy_budget" and known:
        # The first try is the default run itself; where it kept to B it is the answer,
        # else start from as many generations fewer as its overshoot takes.
        if known["evaluations"] <= budget:
            return known["error"], known["evaluations"], maxiter
        maxiter = max(1, maxiter - math.ceil((known["evaluations"] - budget) / (15 * d)))
    while True:
        r = optimize.differential_evolution(lambda x: error(name, x), [(lo, hi)] * d,
                                            maxiter=maxiter, rng=seed,
                                            polish=variant != "scipy_nopolish")
        if variant != "scipy_budget" or r.nfev <= budget or maxiter == 1:
            return error(name, r.x), int(r.nfev), maxiter
        # A generation costs 15·D evaluations; take off enough for the overshoot.
        maxiter = max(1, maxiter - max(1, math.ceil((r.nfev - budget) / (15 * d))))


# The default scipy runs already done (--out), by (function, D, budget, seed).
SCIPY_DEFAULT = {}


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
    elif side.startswith("scipy"):
        e, n, maxiter = run_scipy(name, d, budget, seed, side)
        return {"side": side, "function": name, "d": d, "factor": factor, "seed": seed,
                "error": e, "evaluations": n, "maxiter": maxiter}
    else:
        e, n = run_nevergrad(name, d, budget, seed)
    return {"side": side, "function": name, "d": d, "factor": factor, "seed": seed,
            "error": e, "evaluations": n}


def tasks(sides, functions, dims, factors, de, seeds=SEEDS):
    out = []
    for factor in factors:
        for d in dims:
            for name in functions:
                for side in sides:
                    for seed in seeds:
                        out.append((side, name, d, factor, seed, de))
    # Seeds 1..5 of every row first, the slow nevergrad runs first among them so they
    # don't trail; then seeds 6..10 the cheapest first, so a run cut short for time
    # leaves the most rows with 10 seeds.
    def cost(t):
        return t[2] * t[3] * (50 if t[0] == "nevergrad" else 1)

    out.sort(key=lambda t: (0, -cost(t)) if t[4] <= 5 else (1, cost(t)))
    return out


def seed_list(text):
    if "-" in text:
        first, last = text.split("-")
        return range(int(first), int(last) + 1)
    return [int(x) for x in text.split(",")]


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
    if 1e-3 <= abs(v) < 1e3:
        return f"{v:.3g}"
    if 1e3 <= abs(v) < 1e5:
        return f"{float(f'{v:.3g}'):,.0f}"  # three digits, written out: 4,260
    return f"{v:.2e}".replace("e+0", "e").replace("e-0", "e-")


def table(rows, label="bv"):
    sides = [label] + [p for p in PEERS if any(r["side"] == p for r in rows)]
    groups = {}
    for r in rows:
        groups.setdefault((r["side"], r["function"], r["d"], r["factor"]), []).append(r)
    head = "| function | D | budget | " + " | ".join(TITLES.get(s, s) for s in sides) + " | goal |"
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
                peers = [meds[s] for s in EQUAL_BUDGET if meds.get(s) is not None]
                if ours is None or not peers:
                    continue
                best = min(peers)
                ok = ours <= best or (best < 1e-6 and ours <= 10 * best) or ours < 1e-12
                missed += not ok
                cells = []
                for s in sides:
                    v = fmt(meds[s])
                    g = groups.get((s, name, d, factor))
                    notes = []
                    if s in ("scipy", "scipy_budget") and g:
                        notes.append(f"{statistics.median(r['evaluations'] for r in g):,.0f}")
                    if g and len(g) < len(SEEDS):
                        notes.append(f"{len(g)} seed{'s' if len(g) > 1 else ''}")
                    if notes:
                        v += f" ({', '.join(notes)})"
                    cells.append(f"**{v}**" if meds[s] == best and s in EQUAL_BUDGET else v)
                lines.append(f"| {name} | {d} | {factor:,}·D | " + " | ".join(cells) +
                             f" | {'yes' if ok else 'MISS'} |")
    return "\n".join(lines), missed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sides", default="bv," + ",".join(PEERS))
    ap.add_argument("--functions", default=",".join(FUNCTIONS))
    ap.add_argument("--dims", default="10,30")
    ap.add_argument("--factors", default="1000,10000")
    ap.add_argument("--seeds", default="1-10", help="the seeds, as 1-10 or 6,7")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--de", default=None)
    ap.add_argument("--label", default="bv")
    ap.add_argument("--out", default=None)
    ap.add_argument("--table", nargs="*", default=None)
    a = ap.parse_args()
    if a.table is not None:
        rows = stored.read(a.table, lambda r: (r["side"], r["function"], r["d"], r["factor"],
                                                r["seed"]))
        text, missed = table(rows, a.label)
        print(stored.heading("bench/de_budget.py", a.table, rows))
        print(text)
        print(f"rows missing the goal: {missed}")
        return
    de = json.loads(a.de) if a.de else None
    todo = tasks(a.sides.split(","), a.functions.split(","),
                 [int(x) for x in a.dims.split(",")], [int(x) for x in a.factors.split(",")], de,
                 seed_list(a.seeds))
    def relabel(row):
        if a.label != "bv" and row["side"] == "bv":
            row["side"] = a.label
        return row

    # Runs already in --out are kept, not repeated: a cut run resumes.
    kept = load_rows([a.out]) if a.out and os.path.exists(a.out) else []
    have = {(r["side"], r["function"], r["d"], r["factor"], r["seed"]) for r in kept}
    todo = [t for t in todo if (a.label if t[0] == "bv" else t[0],) + t[1:5] not in have]
    SCIPY_DEFAULT.update({(r["function"], r["d"], r["factor"] * r["d"], r["seed"]): r
                          for r in kept if r["side"] == "scipy"})
    rows = kept + timing.spread(todo, one, a.jobs, a.out, relabel)
    text, missed = table(rows, a.label)
    print(text)
    print(f"rows missing the goal: {missed}")
    print(timing.conditions(rows))


if __name__ == "__main__":
    main()
