"""Seed corpora for the harnesses: a checkpoint of a short seeded run of every registered
method (with and without the history's rows), each run's settings, primitive sets with trees
in both forms, NEAT networks as pickling writes them, and built-in problems' texts."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

import brenvald as bv  # noqa: E402
from brenvald import _brenvald, gp  # noqa: E402
from brenvald import settings as S  # noqa: E402

from methods_table import RECORDS, run_options, run_settings  # noqa: E402

out = sys.argv[1]
for kind in ("resume", "settings", "tree", "network", "problem"):
    os.makedirs(os.path.join(out, kind), exist_ok=True)


def put(kind, name, data):
    with open(os.path.join(out, kind, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


for name, record in sorted(RECORDS.items()):
    for split in (1, record.generations):
        for history in (False, True):
            path = os.path.join(out, "resume", f"{name}_{split}{'_h' if history else ''}")
            bv.run(**run_settings(record, split), **run_options(record), checkpoint=path,
                   checkpoint_every=1, history=history)
    text = _brenvald._saved_settings(path)
    put("settings", name, text[:-1] + ',"stop":{"generations":5}}')
    if name == "neat":
        for g in (1, 4, 8):
            best = bv.run(**run_settings(record, g), **run_options(record)).best_genome
            put("network", f"neat_{g}", best.__reduce__()[1][0])

for name in dir(S):
    cls = getattr(S, name)
    if isinstance(cls, type) and hasattr(cls, "to_json"):
        try:
            put("settings", f"class_{name}", cls().to_json())
        except (TypeError, ValueError):
            pass  # a class with required settings

sets = [gp.regression_primitives(["add", "sub", "mul", "pdiv", "sin", "exp", "plog"],
                                 ["x0", "x1"], gp.Constants.uniform(-4, 4)),
        gp.regression_primitives(["add", "mul", "inv"], ["x"]),
        gp.regression_primitives(["add", "mul"], ["x0"], gp.Constants.choice([1.0, 2.5])),
        gp.user_primitives(["f", "b"], [("lt", [0, 0], 1), ("if", [1, 0, 0], 0), ("x", [], 0),
                                        ("t", [], 1)], [(0, gp.Constants.uniform(-1, 1))], 0)]
for i, s in enumerate(sets):
    trees = gp.Gp(s, 5, 40, gp.RampedHalfAndHalf((1, 4))).ramped_half_and_half(6, 3)
    for j, t in enumerate(trees):
        put("tree", f"set{i}_json{j}", s._json().encode() + b"\0" + t._json().encode())
        put("tree", f"set{i}_text{j}", s._json().encode() + b"\0" + t.display().encode())

PROBLEMS = ['{"type":"sphere","dimensions":3}', '{"type":"rosenbrock","dimensions":4}',
            '{"type":"rastrigin","dimensions":6}', '{"type":"zdt1","variables":4}',
            '{"type":"g01"}', '{"type":"welded_beam"}', '{"type":"branin"}',
            '{"type":"shifted","problem":{"type":"sphere","dimensions":3},"by":[1,2,3]}']
# The first byte picks the settings of a seed checkpoint the problem is checked against.
for i, text in enumerate(PROBLEMS):
    for k in range(0, 40, 7):
        put("problem", f"p{i}_{k}", bytes([k]) + text.encode())
