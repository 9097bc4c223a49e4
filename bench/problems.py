"""Evaluating built-in problems, side by side with pymoo's vectorised problems and pygmo.

Run from the repository root after `make build`, in a venv that has bench/requirements.txt:

    PYTHONPATH=build/python python bench/problems.py

The same 10,000 genomes of 30 genes, uniform in each problem's box, go to `evaluate` (one call,
one matrix), to pymoo's `Problem.evaluate` (one vectorised call), to pygmo's batch evaluator
(`bfe(default_bfe())`, on every core) and to a loop of pygmo `fitness` calls. Ratios are the
peer's time over brenvald's (above 1: brenvald is faster). A peer that is not installed is
skipped with a note.
"""

import os
import sys
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent
sys.path.insert(0, str(ROOT))
BUILD = Path(os.environ.get("BRENVALD_BUILD", ROOT.parent / "build"))
sys.path.insert(0, str(BUILD / "python"))

import _brenvald  # noqa: E402
from timing import best, optional  # noqa: E402


pymoo_problems = optional("pymoo.problems")
pygmo = optional("pygmo")

ROWS, GENES = 10_000, 30
# name: (brenvald type, pymoo name, pygmo constructor, goal over pymoo)
FUNCTIONS = {
    "Rastrigin": ("rastrigin", "rastrigin", "rastrigin", 1.5),
    "Ackley": ("ackley", "ackley", "ackley", 1.5),
    "Griewank": ("griewank", "griewank", "griewank", 1.5),
    "Rosenbrock": ("rosenbrock", "rosenbrock", "rosenbrock", 3.0),
    "Sphere": ("sphere", "sphere", None, 3.0),
}


def ms(seconds):
    return f"{seconds * 1e3:8.2f} ms"


def main():
    rng = np.random.default_rng(1)
    print(f"{ROWS} genomes of {GENES} genes, best of 7 calls, {os.cpu_count()} cores\n")
    header = f"{'function':<11} {'brenvald':>11} {'pymoo':>11} {'ratio':>6} {'goal':>5}" \
             f" {'pygmo bfe':>11} {'ratio':>6} {'pygmo loop':>11} {'ratio':>6}"
    print(header)
    print("-" * len(header))
    short = []
    for name, (kind, pymoo_name, pygmo_name, goal) in FUNCTIONS.items():
        problem = f'["{kind}",{GENES}]'
        lo, hi = _brenvald.problem_info(problem)["bounds"][0]
        x = rng.uniform(lo, hi, (ROWS, GENES))
        ours = best(lambda: _brenvald.evaluate(problem, x), 7)
        values = _brenvald.evaluate(problem, x)
        row = f"{name:<11} {ms(ours):>11}"

        if pymoo_problems is not None:
            p = pymoo_problems.get_problem(pymoo_name, n_var=GENES)
            theirs = best(lambda: p.evaluate(x), 7)
            # pymoo's sphere is centred at 0.5, so only its time compares.
            agree = name == "Sphere" or np.allclose(np.ravel(p.evaluate(x)), values,
                                                    rtol=1e-9, atol=1e-9)
            ratio = theirs / ours
            row += f" {ms(theirs):>11} {ratio:6.2f} {goal:5.1f}"
            if ratio < goal:
                short.append(f"{name}: {ratio:.2f}x pymoo, goal {goal}x")
            if not agree:
                row += " (values differ)"
        else:
            row += f" {'-':>11} {'-':>6} {goal:5.1f}"

        if pygmo is not None and pygmo_name is not None:
            prob = pygmo.problem(getattr(pygmo, pygmo_name)(GENES))
            bfe = pygmo.bfe(pygmo.default_bfe())
            flat = np.ascontiguousarray(x).ravel()
            batch = best(lambda: bfe(prob, flat), 7)
            loop = best(lambda: [prob.fitness(r) for r in x], 3)
            row += f" {ms(batch):>11} {batch / ours:6.2f} {ms(loop):>11} {loop / ours:6.2f}"
            if batch < ours:
                short.append(f"{name}: {batch / ours:.2f}x pygmo's batch evaluator")
        else:
            row += f" {'-':>11} {'-':>6} {'-':>11} {'-':>6}"
        print(row)

    print()
    if short:
        print("short of the goals: " + "; ".join(short))
    else:
        print("every goal met")


if __name__ == "__main__":
    main()
