"""Where a run of the package's De spends its budget: De's phase, the polish's first Lbfgsb,
the sweeps' points, their walks and the Lbfgsb runs between sweeps, and the genes each sweep
moves, on the continuous cells of bench/defaults_suite.py. The calls are counted by a
wrapping fitness, told apart by wrapping the polish's private steps (a measurement only: the
run is the package's default, its result the same bits).

Run from the repository root in the benchmark environment, one run a line:
  PYTHONPATH=build/python .venv-bench/bin/python bench/de_sweep_budget.py rastrigin250 1 \\
      >> bench/results/de_sweep_budget_split.jsonl
`--table FILE` prints the split from such rows.
"""

import json
import os
import statistics
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

PHASES = ("de", "lbfgsb1", "points", "walks", "lbfgsb_between")


def measure(name, seed):
    import brenvald as bv
    from brenvald import _polish

    import defaults_suite as ds
    state = {"phase": "de", "counts": {}, "moves": [], "pending": None, "swept": 0, "runs": 0}

    def resolve(now):
        # The gene last swept moved if its value differs at the next step of the sweeps.
        if state["pending"] is not None:
            i, old = state["pending"]
            state["moves"][-1] += bool(now[i] != old)
            state["pending"] = None

    scoring = _polish._Scoring.__call__

    def scored(self, x, i, tried):
        if len(tried) == ds.PolishSweep(8).points:  # a gene's points (walks ask 1 or 2)
            resolve(x)
            if state["swept"] % d == 0:
                state["moves"].append(0)
            state["swept"] += 1
            state["pending"] = (i, float(x[i]))
            state["phase"] = "points"
        else:
            state["phase"] = "walks"
        try:
            return scoring(self, x, i, tried)
        finally:
            state["phase"] = "lbfgsb_between"

    swept = _polish._swept

    def sweeps(run, second, *args, **kwargs):
        state["phase"] = "lbfgsb_between"

        def local(*a, **k):
            if isinstance(k.get("algorithm"), bv.Lbfgsb):
                resolve(np.array(k["algorithm"].initial_genome))
                state["runs"] += 1
            return run(*a, **k)
        out = swept(local, second, *args, **kwargs)
        resolve(np.asarray(out["best_genome"]))
        return out

    _polish._Scoring.__call__, _polish._swept = scored, sweeps
    row = next(r for r in ds.CONTINUOUS + ds.CONTINUOUS_HIGH + ds.CONTINUOUS_HIGH_LOW
               + ds.CONTINUOUS_HIGH_MORE if r[0] == name)
    _, function, d, factor = row
    budget = int(factor * d)
    g = ds.continuous_problem(function, d)

    def f(x):
        state["counts"][state["phase"]] = state["counts"].get(state["phase"], 0) + 1
        return g(x)
    r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * d), algorithm=bv.De(seed=seed),
               stop=bv.Stop(evaluations=budget), fitness=f)
    c = state["counts"]
    de = int(r.evaluations) - int(r.polish["evaluations"])
    return {"problem": name, "seed": seed, "budget": budget, "evaluations": int(r.evaluations),
            "de": de, "lbfgsb1": c.get("de", 0) - de, "points": c.get("points", 0),
            "walks": c.get("walks", 0), "lbfgsb_between": c.get("lbfgsb_between", 0),
            "lbfgsb_runs": state["runs"], "sweeps": r.polish.get("sweeps", 0),
            "moved": r.polish.get("moved", 0), "moves": state["moves"],
            "error": float(g(r.best_genome)), "stop_reason": r.polish.get("stop_reason")}


def table(path):
    rows = [json.loads(line) for line in open(path) if line.strip()]
    print("| cell | De | first Lbfgsb | sweep points | walks | Lbfgsb between | sweeps | "
          "genes moved | sweeps that moved none |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name in dict.fromkeys(r["problem"] for r in rows):
        rs = [r for r in rows if r["problem"] == name]

        def share(k):
            v = [r[k] / r["budget"] for r in rs]
            return f"{statistics.median(v):.3f} ({min(v):.3f}-{max(v):.3f})"

        def median(v):
            return f"{statistics.median(v):g} ({min(v)}-{max(v)})"
        print(f"| {name} | " + " | ".join(share(k) for k in PHASES) + " | "
              + median([r["sweeps"] or 0 for r in rs]) + " | "
              + median([r["moved"] or 0 for r in rs]) + " | "
              + median([sum(m == 0 for m in r["moves"]) for r in rs]) + " |")


if __name__ == "__main__":
    if sys.argv[1] == "--table":
        table(sys.argv[2])
    else:
        print(json.dumps(measure(sys.argv[1], int(sys.argv[2]))))
