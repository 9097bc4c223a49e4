"""The facts of each method the package uses (objectives, constraints, gradients, class
name) are the module's table, for every registered method and a stage-running method
around it; a changed row reaches the package with no edit of it; the forward differences
the package takes for Mma are at the module's own stencil points."""
import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import brenvald as bv
from brenvald import _brenvald, ask_tell, runner
from brenvald._constraints import gradients_told
from brenvald.settings import CLASS_NAMES, IGNORES_CONSTRAINTS, MULTI_OBJECTIVE

from support import registered_algorithms

ROWS = {row["name"]: row for row in _brenvald._methods()}
STAGERS = [name for name, row in ROWS.items() if row["constraints"] == "inner"]


def test_the_table_is_the_registry_s_rows():
    assert list(ROWS) == registered_algorithms()
    assert STAGERS, "no stage-running method in the table"
    for row in ROWS.values():
        assert row["objectives"] in ("single", "several")
        assert row["constraints"] in ("violation", "values", "dropped", "inner")
        assert row["gradients"] in ("none", "chosen", "told", "inner")
        # A stage-running method has every fact of its method's.
        assert (row["constraints"] == "inner") == (row["gradients"] == "inner"), row
        assert row["kinds"] and set(row["kinds"]) <= {
            "real", "binary", "integer", "permutation", "adaptive", "trees", "real_de",
            "networks"}, row


def _facts(record, combined_gradient=None, constraints=0):
    """What the package makes of an algorithm record."""
    source = ask_tell._gradient_method(record)
    return {"told": gradients_told(record), "source": None if source is None else source[0],
            "dropped": runner._constraints_dropped(record),
            "wants": ask_tell._takes_gradients(record, combined_gradient, constraints)}


@pytest.mark.parametrize("name", list(ROWS))
def test_the_package_s_facts_are_the_module_s(name):
    row = ROWS[name]
    assert CLASS_NAMES[name] == row["class_name"]
    assert getattr(bv, row["class_name"])._type == name
    assert (name in MULTI_OBJECTIVE) == (row["objectives"] == "several")
    assert (name in IGNORES_CONSTRAINTS) == (row["constraints"] == "dropped")
    if row["constraints"] == "inner":
        return  # its facts are its method's, below
    records = [({"type": name}, row["class_name"])] + [
        ({"type": s, "algorithm": {"type": name}}, f"{ROWS[s]['class_name']} of "
         f"{row['class_name']}") for s in STAGERS]
    for record, shown in records:
        facts = _facts(record)
        assert facts["told"] == (row["gradients"] == "told"), record
        assert facts["source"] == (None if row["gradients"] == "none" else row["gradients"])
        assert facts["dropped"] == (shown if row["constraints"] == "dropped" else None), record
        # Told gradients are wanted with constraint values, whose Jacobian comes told too;
        # a method whose setting chooses wants them as the setting says.
        assert _facts(record, constraints=2)["wants"] == (row["gradients"] == "told"), record
        supplied = {**record, "gradients": "supplied"} if "algorithm" not in record else {
            **record, "algorithm": {**record["algorithm"], "gradients": "supplied"}}
        assert _facts(supplied)["wants"] == (row["gradients"] == "chosen"), record
        assert _facts(record, combined_gradient=True)["wants"] == (
            row["gradients"] != "none"), record


@pytest.mark.parametrize("tag, form", [([1], "sequence"), ({"a": 1}, "map")])
def test_a_type_that_is_not_a_name_gets_the_module_s_refusal(tag, form):
    # The package looks the type up in its table: a list or a dict there is no name, not
    # a TypeError of the lookup.
    config = json.dumps({"genome": {"type": "real", "bounds": [[0, 1]]},
                         "algorithm": {"type": tag}, "objectives": ["minimize"],
                         "stop": {"generations": 1}})
    with pytest.raises(ValueError, match=f"invalid setting `algorithm`: invalid type: {form}, "
                       "expected field identifier"):
        bv.run(config, lambda x: 0.0)


# Run with the module's table changed: the package's lists and refusals follow it.
CHANGED = """
import importlib.util, json, sys
found = importlib.util.spec_from_file_location("brenvald._brenvald", sys.argv[1])
module = importlib.util.module_from_spec(found)
sys.modules["brenvald._brenvald"] = module
found.loader.exec_module(module)
changes = json.loads(sys.argv[2])
rows = tuple({**row, **changes.get(row["name"], {})} for row in module._methods())
module._methods = lambda: rows
import brenvald as bv
from brenvald import runner
from brenvald._constraints import gradients_told
from brenvald.settings import MULTI_OBJECTIVE
try:
    bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)]), algorithm=bv.De(seed=1),
           objectives=["minimize"], stop=bv.Stop(generations=1), fitness=lambda x: 0.0)
    one = None
except ValueError as e:
    one = str(e)
print(json.dumps({
    "multi": sorted(MULTI_OBJECTIVE), "one_objective": one,
    "dropped": [runner._constraints_dropped(r) for r in (
        {"type": "lbfgsb"}, {"type": "nelder_mead"},
        {"type": "continuation", "algorithm": {"type": "nelder_mead"}})],
    "refusal": str(runner._constraints_refused("NelderMead", "it was asked")),
    "told": [gradients_told({"type": t}) for t in ("mma", "first_order")],
}))
"""


def test_a_changed_row_reaches_the_package():
    changes = {"de": {"objectives": "several"}, "nsga2": {"objectives": "single"},
               "lbfgsb": {"constraints": "violation"}, "nelder_mead": {"constraints": "dropped"},
               "mma": {"gradients": "none"}, "first_order": {"gradients": "told"}}
    env = {k: v for k, v in os.environ.items() if k != "PYTHONSTARTUP"}
    child = subprocess.run([sys.executable, "-c", CHANGED, _brenvald.__file__,
                            json.dumps(changes)], capture_output=True, text=True, timeout=120,
                           cwd=pathlib.Path(bv.__file__).parents[1], env=env)
    assert child.returncode == 0, child.stderr
    seen = json.loads(child.stdout)
    assert "de" in seen["multi"] and "nsga2" not in seen["multi"]
    assert seen["one_objective"] is not None and seen["one_objective"].startswith(
        "De optimizes 2 to 6 objectives")
    assert seen["dropped"] == [None, "NelderMead", "Continuation of NelderMead"]
    honoured = seen["refusal"].split("honours them (")[1].split(", or Mma")[0].split(", ")
    assert "Lbfgsb" in honoured and "NelderMead" not in honoured
    assert seen["told"] == [False, True]


def _config(algorithm, bounds):
    return json.dumps({"genome": {"type": "real", "bounds": bounds}, "algorithm": algorithm,
                       "objectives": ["minimize"], "stop": {"generations": 0}})


@pytest.mark.parametrize("bounds, start", [
    ([[-1e4, 1e4]] * 2, [0.0, 1000.0]),  # the step scales with the gene
    ([[0.0, 1.0]], [1.0]),  # at the upper bound: backward
    ([[-1.0, 1.0], [2.0, 2.0], [-1.0, 1.0]], [0.5, 2.0, -0.5]),  # a fixed gene has none
    ([[0.0, 1e-9]], [5e-10]),  # less room than the step either way: to the wider side
    ([[0.0, 1.0]], [1.0 - 1e-9]),  # too near the upper bound, room below
])
@pytest.mark.parametrize("batch", [False, True])
def test_mma_s_differences_are_at_the_module_s_stencil_points(bounds, start, batch):
    stencil, differences = [], []

    def logged(log):
        return lambda x: (log.append(np.asarray(x).tolist()), float(np.sum(x)))[1]

    _brenvald.run(_config({"type": "first_order", "gradients": "forward",
                           "step": {"type": "gradient", "learning_rate": 0.1},
                           "initial_genome": start}, bounds), logged(stencil))
    mma = _config({"type": "mma", "initial_genome": start}, bounds)
    if batch:
        def scores(xs):
            differences.extend(np.asarray(xs).tolist())
            return np.sum(xs, axis=1), None
        bv.run(mma, scores, batch=True)
    else:
        bv.run(mma, logged(differences))
    assert len(stencil) == 1 + sum(lo < hi for lo, hi in bounds)
    assert differences == stencil
