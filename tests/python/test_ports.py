"""The ports suite: each peer's documented example, written the brenvald way
(tests/python/ports.py), against the answer the peer's own code gave at the same
budget (bench/ports.py stores it in bench/results/ports.json): the median of five
seeds on each side."""
import json
import pathlib
import re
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
                            "trust-constr past its iterations; bv.De's polish keeps within "
                            "the budget", 3e-4, 1),
    "scipy_slsqp": ("SLSQP is a quasi-Newton SQP: Mma by forward differences needs "
                    "more calls on a small smooth problem", 1e-6, 6),
    "scipy_trust_constr": ("trust-constr is a quasi-Newton SQP: Mma by forward differences "
                           "needs more calls on a small smooth problem", 1e-6, 6),
}


# Each port's row of the benchmarks' table of the ports, whose last column shows the
# median found here.
ROWS = {
    "scipy_slsqp": "scipy `minimize` SLSQP, three dicts",
    "scipy_trust_constr": "scipy `minimize` trust-constr, scipy's objects",
    "scipy_de_constraint": "scipy `differential_evolution`, a constraint",
    "pycma_fmin2": "pycma `fmin2`, Rosenbrock 8-D",
    "pycma_ask_tell": "pycma ask and tell",
    "pycma_bounded_restarts": "pycma BIPOP in bounds, Rastrigin 10-D",
    "pymoo_getting_started": "pymoo getting started, hypervolume",
    "pymoo_zdt1": "pymoo ZDT1, hypervolume",
    "pymoo_warm_start": "pymoo a population handed on",
    "optuna_quadratic": "optuna a first study",
    "optuna_conditional": "optuna conditional parameters",
    "optuna_ask_tell": "optuna ask and tell",
    "nevergrad_minimize": "nevergrad a first minimisation (TwoPointsDE)",
    "nevergrad_instrumentation": "nevergrad Instrumentation (NGOpt)",
    "nevergrad_workers": "nevergrad four workers (TwoPointsDE)",
    "deap_onemax": "DEAP OneMax, bits short",
    "deap_real_ga": "DEAP real genes, Rastrigin 10-D",
    "deap_knapsack": "DEAP knapsack, value short",
    "skopt_gp_minimize": "scikit-optimize `gp_minimize` 1-D",
    "skopt_branin": "scikit-optimize Branin",
    "skopt_dimensions": "scikit-optimize named dimensions",
}
TABLE = (pathlib.Path(__file__).resolve().parents[2] / "docs" / "benchmarks.md").read_text()


def shown_median(name, budget):
    """The median the table shows for a port at `budget` calls, as text."""
    row = re.search(rf"^\| {re.escape(ROWS[name])} \|.*\| ([^|]+) \|$", TABLE, re.M)
    cell = row.group(1).strip()
    at = dict((int(calls), value) for value, calls in re.findall(r"([-\d.e]+) at (\d+)", cell))
    return at.get(budget) if at else re.match(r"[-\d.e,]+", cell).group(0).replace(",", "")


def same_digits(shown, value):
    # The table shows a hypervolume as it reads, where the ports return it negated.
    if float(shown) == 0:
        return value == 0
    digits = len(re.sub(r"e.*$", "", shown).lstrip("-").replace(".", "").lstrip("0"))
    return f"{abs(value):.{digits}g}" == f"{abs(float(shown)):.{digits}g}"


def test_every_port_has_its_row():
    assert set(ROWS) == set(ports.PORTS)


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
    median = statistics.median(best for best, _ in runs)
    shown = shown_median(name, budget)
    assert shown is not None and same_digits(shown, median), \
        f"docs/benchmarks.md shows {shown} for {name}, the median here is {median:.6g}"
    mine = error(median, record["optimum"])
    theirs = error(record["median"], record["optimum"])
    assert mine <= theirs + allowed + 1e-9 * max(1.0, abs(record["median"])), reason
