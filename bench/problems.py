"""Evaluating built-in problems, side by side with pymoo's vectorised problems and pygmo.

Run from the repository root after `make build`, in a venv that has bench/requirements.txt:

    PYTHONPATH=build/python python bench/problems.py

The same 10,000 genomes of 30 genes, uniform in each problem's box, go to `evaluate` (one call,
one matrix), to pymoo's `Problem.evaluate` (one vectorised call), to pygmo's batch evaluator
(`bfe(default_bfe())`, on the CPUs the process may use) and to a loop of pygmo `fitness` calls,
all in turn for 7 rounds. Ratios are the peer's time over brenvald's (above 1: brenvald is
faster), the median of the per-round ratios with their range. A peer that is not installed is
skipped with a note.

Then the 24 CEC 2006 problems: 10,000 genomes uniform in each problem's box go to `evaluate`
(values and violations), to pygmo's `cec2006` evaluated row by row (goal: 3x) and through its
batch evaluator on every core (goal: faster than it), and to pymoo's `gNN` where it has one.
"""

import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent
sys.path.insert(0, str(ROOT))

from timing import (against, best, cpus, load, ms, optional, print_short,  # noqa: E402
                    pygmo_calls, pygmo_cells, show)

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402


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


def main():
    rng = np.random.default_rng(1)
    print(f"{ROWS} genomes of {GENES} genes, 7 rounds in turn, {cpus()} CPU(s); {load()}\n")
    header = f"{'function':<11} {'brenvald':>11} {'pymoo':>11} {'ratio':>20} {'goal':>5}" \
             f" {'pygmo bfe':>11} {'ratio':>20} {'pygmo loop':>11} {'ratio':>20}"
    print(header)
    print("-" * len(header))
    short = []
    for name, (kind, pymoo_name, pygmo_name, goal) in FUNCTIONS.items():
        problem = f'["{kind}",{GENES}]'
        lo, hi = bv.problem_info(problem)["bounds"][0]
        x = rng.uniform(lo, hi, (ROWS, GENES))
        values = bv.evaluate(problem, x)
        calls = {"ours": lambda: bv.evaluate(problem, x)}
        if pymoo_problems is not None:
            p = pymoo_problems.get_problem(pymoo_name, n_var=GENES)
            calls["pymoo"] = lambda: p.evaluate(x)
        if pygmo is not None and pygmo_name is not None:
            calls.update(pygmo_calls(pygmo, pygmo.problem(getattr(pygmo, pygmo_name)(GENES)), x))
        t, r = against(calls, 7)
        row = f"{name:<11} {ms(t['ours']):>11}"

        if "pymoo" in r:
            # pymoo's sphere is centred at 0.5, so only its time compares.
            agree = name == "Sphere" or np.allclose(np.ravel(p.evaluate(x)), values,
                                                    rtol=1e-9, atol=1e-9)
            row += f" {ms(t['pymoo']):>11} {show(r['pymoo']):>20} {goal:5.1f}"
            if r["pymoo"][0] < goal:
                short.append(f"{name}: {r['pymoo'][0]:.2f}x pymoo, goal {goal}x")
            if not agree:
                row += " (values differ)"
        else:
            row += f" {'-':>11} {'-':>20} {goal:5.1f}"

        row += pygmo_cells(t, r, name, short)
        print(row)

    print()
    print_short(short)


CEC_ROWS = 10_000


def cec2006():
    rng = np.random.default_rng(2)
    print(f"\nCEC 2006: {CEC_ROWS} genomes per problem in its box, 7 rounds in turn;"
          f" {load()}\n")
    header = f"{'problem':<8} {'brenvald':>11} {'pygmo loop':>11} {'ratio':>20} {'goal':>5}" \
             f" {'pygmo bfe':>11} {'ratio':>20} {'pymoo':>11} {'ratio':>20}"
    print(header)
    print("-" * len(header))
    short = []
    for i in range(1, 25):
        problem = f'["g{i:02d}"{",null" if i in (3, 5, 11, 13, 14, 15, 17, 20, 21, 22, 23) else ""}]'
        bounds = np.array(bv.problem_info(problem)["bounds"])
        x = rng.uniform(bounds[:, 0], bounds[:, 1], (CEC_ROWS, len(bounds)))
        calls = {"ours": lambda: bv.evaluate(problem, x)}
        if pygmo is not None:
            calls.update(pygmo_calls(pygmo, pygmo.problem(pygmo.cec2006(prob_id=i)), x))
        if pymoo_problems is not None:
            try:
                p = pymoo_problems.get_problem(f"g{i}")
                calls["pymoo"] = lambda p=p: p.evaluate(x)
            except Exception:  # pymoo has no such problem
                pass
        t, r = against(calls, 7)
        row = f"G{i:02d}     {ms(t['ours']):>11}"
        if "loop" in r:
            row += (f" {ms(t['loop']):>11} {show(r['loop']):>20} {3.0:5.1f} {ms(t['bfe']):>11}"
                    f" {show(r['bfe']):>20}")
            if r["loop"][0] < 3.0:
                short.append(f"G{i:02d}: {r['loop'][0]:.2f}x pygmo's loop, goal 3x")
            if r["bfe"][0] < 1:
                short.append(f"G{i:02d}: {r['bfe'][0]:.2f}x pygmo's batch evaluator")
        else:
            row += f" {'-':>11} {'-':>20} {3.0:5.1f} {'-':>11} {'-':>20}"
        row += (f" {ms(t['pymoo']):>11} {show(r['pymoo']):>20}" if "pymoo" in r
                else f" {'-':>11} {'-':>20}")
        print(row)
    print()
    print_short(short)


def transforms():
    import time

    rng = np.random.default_rng(3)
    x = rng.uniform(-5.12, 5.12, (ROWS, GENES))
    plain = best(lambda: bv.evaluate(f'["rastrigin",{GENES}]', x), 7)
    rotated = best(lambda: bv.evaluate(f'["rotated",["rastrigin",{GENES}],1]', x), 7)
    ratio = rotated / plain
    print(f"\nrotated Rastrigin of {GENES} genes: {ms(rotated)}, {ratio:.2f}x the plain one"
          f" (goal: at most 2.5x){'' if ratio <= 2.5 else ' - short of the goal'}")
    for n in (256, 1024):
        start = time.perf_counter()
        bv.problem_info(f'["rotated",["sphere",{n}],1]')
        print(f"building a rotation of {n} genes: {time.perf_counter() - start:.3f} s")


BIT_ROWS = 10_000
KNAPSACK_ITEMS = 500


def bit_strings():
    """OneMax, a trap, NK (n 100, k 4) and a knapsack of 500 items: 10,000 float64 rows
    each through `evaluate`; the knapsack beside pymoo's knapsack on the same items
    (goal: 2x faster)."""
    rng = np.random.default_rng(4)
    print(f"\nbit strings: {BIT_ROWS} genomes each, best of 7 calls (the knapsack and pymoo:"
          " 7 rounds in turn)\n")
    cases = [
        ("OneMax", '{"type":"one_max","bits":1000}', 1000),
        ("Trap", '{"type":"trap","blocks":200,"k":5}', 1000),
        ("NK", '{"type":"nk_landscape","n":100,"k":4,"neighborhood":"adjacent","seed":1}', 100),
    ]
    for name, problem, bits in cases:
        x = rng.integers(0, 2, (BIT_ROWS, bits)).astype(np.float64)
        ours = best(lambda: bv.evaluate(problem, x), 7)
        print(f"{name:<9} {bits:5d} bits {ms(ours)}  {ours / BIT_ROWS * 1e9:8.1f} ns per genome")
        if name == "OneMax":
            numpy = best(lambda: x.sum(1), 7)
            print(f"{'':<9} numpy row sums of the same matrix: {ms(numpy)}")

    r = np.random.default_rng(5)
    weights = r.integers(1, 101, KNAPSACK_ITEMS)
    profits = r.integers(1, 101, KNAPSACK_ITEMS)
    capacity = int(weights.sum() // 2)
    problem = ('{"type":"knapsack_items","weights":%s,"profits":%s,"capacity":%d}'
               % (weights.tolist(), profits.tolist(), capacity))
    x = rng.integers(0, 2, (BIT_ROWS, KNAPSACK_ITEMS)).astype(np.float64)
    ours = best(lambda: bv.evaluate(problem, x), 7)
    row = f"{'Knapsack':<9} {KNAPSACK_ITEMS:5d} bits {ms(ours)}  " \
          f"{ours / BIT_ROWS * 1e9:8.1f} ns per genome"
    single = optional("pymoo.problems.single.knapsack")
    if single is not None:
        peer = single.Knapsack(KNAPSACK_ITEMS, W=weights, P=profits, C=capacity)
        xb = x.astype(bool)
        t, r = against({"ours": lambda: bv.evaluate(problem, x),
                        "pymoo": lambda: peer.evaluate(xb)}, 7)
        f = peer.evaluate(xb, return_values_of=["F"])
        values, _ = bv.evaluate(problem, x)
        agree = np.array_equal(-np.ravel(f), values)
        ratio = r["pymoo"][0]
        row += f"  pymoo {ms(t['pymoo'])} ratio {show(r['pymoo'])} (goal 2.0)"
        row += "" if agree else " (values differ)"
        if ratio < 2.0:
            row += " - short of the goal"
    print(row)


if __name__ == "__main__":
    main()
    cec2006()
    transforms()
    bit_strings()
    print(load())
