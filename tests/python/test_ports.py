"""The ports suite: each peer's documented example, written the brenvald way
(tests/python/ports.py), against the answer the peer's own code gave at the same
budget (bench/ports.py stores it in bench/results/ports.json): the median of five
seeds on each side."""
import json
import pathlib
import statistics

import pytest

import ports

STORED = json.loads((pathlib.Path(__file__).resolve().parents[2] / "bench" / "results" /
                     "ports.json").read_text())
SEEDS = range(1, 6)

# Ports that trail the peer at its budget: the reason, how far behind their median may
# be at most (on the record's scale), and the budget they get, as a multiple of the
# peer's calls. Each stands in docs/guide/coming-from-*.md with its figures.
BEHIND = {
    "skopt_dimensions": ("Bo on a mixed space of 40 calls: a median 6 % behind "
                         "scikit-optimize's, within its seeds' spread", 0.01, 1),
    "pymoo_getting_started": ("pymoo breeds 10 children a generation (n_offsprings=10), 40 "
                              "generations in 430 calls, where Nsga2 breeds a population of 40 "
                              "a generation: hypervolume 0.4 % behind", 1.0, 1),
    "pymoo_warm_start": ("two runs of 100 generations, the second from the first's population: "
                         "hypervolume 0.1 % behind pymoo's", 0.002, 1),
    "scipy_de_constraint": ("scipy's differential_evolution polishes its best with "
                            "trust-constr at the end; bv.De has no polish", 3e-4, 1),
    "scipy_slsqp": ("SLSQP is a quasi-Newton SQP: Mma by forward differences needs "
                    "more calls on a small smooth problem", 1e-6, 6),
    "scipy_trust_constr": ("trust-constr is a quasi-Newton SQP: Mma by forward differences "
                           "needs more calls on a small smooth problem", 1e-6, 6),
}


def error(value, optimum):
    return value if optimum is None else value - optimum


@pytest.mark.long
@pytest.mark.parametrize("name", sorted(ports.PORTS))
def test_a_port_reaches_the_peers_answer_at_its_budget(name):
    if name.startswith(("scipy_trust", "scipy_de")):
        pytest.importorskip("scipy")
    record = STORED[name]
    reason, allowed, budget_factor = BEHIND.get(name, (None, 0.0, 1))
    budget = budget_factor * record["evaluations"]
    runs = [ports.PORTS[name](budget, seed) for seed in SEEDS]
    # A generational method ends with the generation that reaches its budget, so it may
    # pass the budget by less than one generation.
    assert max(calls for _, calls in runs) <= 1.05 * budget + 10, \
        "the port spent more than its budget"
    mine = error(statistics.median(best for best, _ in runs), record["optimum"])
    theirs = error(record["median"], record["optimum"])
    assert mine <= theirs + allowed + 1e-9 * max(1.0, abs(record["median"])), reason
