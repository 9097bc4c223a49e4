"""De's sweep after its polish as the package's default: cells of defaults_suite.py's
continuous family rerun with `bv.De(seed=s, polish_sweep_refine=0, polish_sweep_idle=1)`
(the default as it was then, before the sweep's walks and its sweeps on; the sweep's rows a
run of their own each, through the run's fitness), checked against the stored
`bv_polish_sweep8` rows (value and evaluations), and timed against the same run with each
gene's rows scored by calling the fitness directly, as the sweep did before it became a
default.

    python bench/de_sweep_route.py styblinski200,levy150 1,2,3
"""

import json
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import defaults_suite as ds  # noqa: E402

import brenvald as bv  # noqa: E402
from brenvald import _polish  # noqa: E402

ROWS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "results",
                    "defaults_suite_de_sweep.jsonl")


def direct(self, x, i, tried):
    """Each gene's rows scored by calling the fitness itself, one row at a time."""
    f = self.kw["fitness"]
    rows = np.repeat(x[None, :], len(tried), axis=0)
    rows[:, i] = tried
    return [float(f(r)) for r in rows], len(rows)


def main():
    problems, seeds = sys.argv[1].split(","), [int(s) for s in sys.argv[2].split(",")]
    stored = {}
    for line in open(ROWS):
        r = json.loads(line)
        if r["side"] == "bv_polish_sweep8":
            stored[(r["problem"], r["seed"])] = r
    routed = _polish._Scoring.__call__
    for name in problems:
        function, d = next((fn, d) for row, fn, d, _ in ds.CONTINUOUS + ds.CONTINUOUS_HIGH
                           + ds.CONTINUOUS_HIGH_LOW if row == name)
        f = ds.continuous_problem(function, d)
        for seed in seeds:
            row = stored[(name, seed)]
            out = {}
            for label, scorer in (("routed", routed), ("direct", direct)):
                _polish._Scoring.__call__ = scorer
                began = time.perf_counter()
                r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * d),
                           algorithm=bv.De(seed=seed, polish_sweep_refine=0,
                                           polish_sweep_idle=1),
                           stop=bv.Stop(evaluations=row["budget"]),
                           fitness=f)
                out[label] = (float(f(r.best_genome)), int(r.evaluations),
                              time.perf_counter() - began, r.polish.get("sweeps"))
            _polish._Scoring.__call__ = routed
            same = out["routed"][:2] == out["direct"][:2] == (row["value"], row["evaluations"])
            print(f"{name} seed {seed}: {out['routed'][0]:.3g} at {out['routed'][1]} "
                  f"evaluations, {out['routed'][3]} sweeps, "
                  f"{'as stored' if same else 'NOT as stored'}; "
                  f"{out['routed'][2]:.2f} s routed, {out['direct'][2]:.2f} s direct",
                  flush=True)


if __name__ == "__main__":
    main()
