"""Evaluating multi-objective problems and sampling their fronts, side by side with pymoo and
pygmo.

Run from the repository root after `make build`, in a venv that has bench/requirements.txt:

    PYTHONPATH=build/python python bench/mo_problems.py

The same 10,000 genomes, uniform in each problem's box, go to `evaluate` (one call, one
matrix), to pymoo's `Problem.evaluate` (one vectorised call), to pygmo's batch evaluator
(`bfe(default_bfe())`, on the CPUs the process may use) and to a loop of pygmo `fitness`
calls, all in turn for 7 rounds. Then a front of about 10,000 points from `optimal_front`
against pymoo's `pareto_front` on the same lattice. Ratios are the peer's time over brenvald's
(above 1: brenvald is faster), the median of the per-round ratios with their range. A peer
that is not installed is skipped with a note.
"""

import json
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent
sys.path.insert(0, str(ROOT))

from timing import (against, best, cpus, load, ms, optional, print_short,  # noqa: E402
                    pygmo_calls, pygmo_cells, show)

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402

pymoo_problems = optional("pymoo.problems")
pymoo_util = optional("pymoo.util.ref_dirs")
pygmo = optional("pygmo")

ROWS = 10_000
PYMOO_GOAL = 3.0
# label: (description, pymoo name and arguments, pygmo constructor arguments)
PROBLEMS = {
    "ZDT1": ({"type": "zdt1", "variables": 30}, ("zdt1", {"n_var": 30}), ("zdt", 1, 30)),
    "ZDT2": ({"type": "zdt2", "variables": 30}, ("zdt2", {"n_var": 30}), ("zdt", 2, 30)),
    "ZDT3": ({"type": "zdt3", "variables": 30}, ("zdt3", {"n_var": 30}), ("zdt", 3, 30)),
    "ZDT4": ({"type": "zdt4", "variables": 10}, ("zdt4", {"n_var": 10}), ("zdt", 4, 10)),
    "ZDT6": ({"type": "zdt6", "variables": 10}, ("zdt6", {"n_var": 10}), ("zdt", 6, 10)),
    "DTLZ1 M=3": ({"type": "dtlz1", "objectives": 3}, ("dtlz1", {"n_var": 7, "n_obj": 3}),
                  ("dtlz", 1, 7, 3)),
    "DTLZ2 M=3": ({"type": "dtlz2", "objectives": 3}, ("dtlz2", {"n_var": 12, "n_obj": 3}),
                  ("dtlz", 2, 12, 3)),
    "DTLZ2 M=6": ({"type": "dtlz2", "objectives": 6}, ("dtlz2", {"n_var": 15, "n_obj": 6}),
                  ("dtlz", 2, 15, 6)),
    "DTLZ3 M=3": ({"type": "dtlz3", "objectives": 3}, ("dtlz3", {"n_var": 12, "n_obj": 3}),
                  ("dtlz", 3, 12, 3)),
    "DTLZ4 M=3": ({"type": "dtlz4", "objectives": 3}, ("dtlz4", {"n_var": 12, "n_obj": 3}),
                  ("dtlz", 4, 12, 3)),
    "DTLZ7 M=3": ({"type": "dtlz7", "objectives": 3}, ("dtlz7", {"n_var": 22, "n_obj": 3}),
                  ("dtlz", 7, 22, 3)),
    # Constrained families; pygmo has none of them.
    "C1DTLZ1 M=3": ({"type": "c1_dtlz1", "objectives": 3},
                    ("c1dtlz1", {"n_var": 7, "n_obj": 3}), None),
    "C2DTLZ2 M=3": ({"type": "c2_dtlz2", "objectives": 3},
                    ("c2dtlz2", {"n_var": 12, "n_obj": 3}), None),
    "C3DTLZ4 M=3": ({"type": "c3_dtlz4", "objectives": 3},
                    ("c3dtlz4", {"n_var": 7, "n_obj": 3}), None),
    "DC1DTLZ1 M=3": ({"type": "dc1_dtlz1", "objectives": 3},
                     ("dc1dtlz1", {"n_var": 7, "n_obj": 3}), None),
    "DASCMOP1": ({"type": "das_cmop1", "variables": 30, "difficulty": [0.25, 0.0, 0.0]},
                 ("dascmop1", {"difficulty": 1}), None),
    "DASCMOP7": ({"type": "das_cmop7", "variables": 30, "difficulty": [0.25, 0.0, 0.0]},
                 ("dascmop7", {"difficulty": 1}), None),
    "CTP1": ({"type": "ctp1"}, ("ctp1", {}), None),
    "CTP2": ({"type": "ctp2"}, ("ctp2", {}), None),
    "CTP7": ({"type": "ctp7"}, ("ctp7", {}), None),
}
# The WFG toolkit with 3 objectives, 4 position and 20 distance parameters.
for _k in range(1, 10):
    PROBLEMS[f"WFG{_k} M=3"] = (
        {"type": f"wfg{_k}", "objectives": 3, "position": 4, "distance": 20},
        (f"wfg{_k}", {"n_var": 24, "n_obj": 3, "k": 4}), ("wfg", _k, 24, 3, 4))
# The MW suite (constrained; pygmo has none of it).
for _k in (1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13):
    PROBLEMS[f"MW{_k}"] = ({"type": f"mw{_k}", "variables": 15}, (f"mw{_k}", {"n_var": 15}), None)
for _k in (4, 8, 14):
    PROBLEMS[f"MW{_k} M=3"] = ({"type": f"mw{_k}", "objectives": 3, "variables": 15},
                              (f"mw{_k}", {"n_var": 15, "n_obj": 3}), None)


def pygmo_problem(args):
    if args[0] == "zdt":
        return pygmo.problem(pygmo.zdt(prob_id=args[1], param=args[2]))
    if args[0] == "wfg":
        return pygmo.problem(pygmo.wfg(prob_id=args[1], dim_dvs=args[2], dim_obj=args[3],
                                       dim_k=args[4]))
    return pygmo.problem(pygmo.dtlz(prob_id=args[1], dim=args[2], fdim=args[3]))


def evaluation(short):
    rng = np.random.default_rng(1)
    print(f"{ROWS} genomes, 7 rounds in turn, {cpus()} CPU(s); {load()}\n")
    header = f"{'problem':<10} {'brenvald':>11} {'pymoo':>11} {'ratio':>20} {'goal':>5}" \
             f" {'pygmo bfe':>11} {'ratio':>20} {'pygmo loop':>11} {'ratio':>20}"
    print(header)
    print("-" * len(header))
    for label, (settings, (pymoo_name, pymoo_args), pygmo_args) in PROBLEMS.items():
        problem = json.dumps(settings)
        bounds = np.array(bv.problem_info(problem)["bounds"])
        x = rng.uniform(bounds[:, 0], bounds[:, 1], (ROWS, len(bounds)))
        values = bv.evaluate(problem, x)
        if isinstance(values, tuple):
            values = values[0]
        calls = {"ours": lambda: bv.evaluate(problem, x)}
        p = None
        if pymoo_problems is not None:
            try:
                p = pymoo_problems.get_problem(pymoo_name, **pymoo_args)
            except Exception as e:  # a peer without this problem
                short.append(f"{label}: pymoo has no {pymoo_name} ({type(e).__name__})")
        if p is not None:
            calls["pymoo"] = lambda: p.evaluate(x)
        if pygmo is not None and pygmo_args is not None:
            calls.update(pygmo_calls(pygmo, pygmo_problem(pygmo_args), x))
        t, r = against(calls, 7)
        row = f"{label:<10} {ms(t['ours']):>11}"
        if p is not None:
            theirs_values = p.evaluate(x, return_values_of=["F"])
            agree = np.allclose(theirs_values, values, rtol=1e-9, atol=1e-9)
            row += f" {ms(t['pymoo']):>11} {show(r['pymoo']):>20} {PYMOO_GOAL:5.1f}"
            if r["pymoo"][0] < PYMOO_GOAL:
                short.append(f"{label}: {r['pymoo'][0]:.2f}x pymoo, goal {PYMOO_GOAL}x")
            if not agree:
                row += " (values differ)"
        else:
            row += f" {'-':>11} {'-':>20} {PYMOO_GOAL:5.1f}"
        row += pygmo_cells(t, r, label, short)
        print(row)


def fronts(short):
    print(f"\nfronts of about {ROWS} points, 7 rounds in turn; {load()}\n")
    header = f"{'front':<10} {'points':>7} {'brenvald':>11} {'pymoo':>11} {'ratio':>20} {'same':>5}"
    print(header)
    print("-" * len(header))
    cases = [
        ("ZDT1", '{"type":"zdt1","variables":30}', ("zdt1", {"n_var": 30}), None),
        ("ZDT2", '{"type":"zdt2","variables":30}', ("zdt2", {"n_var": 30}), None),
        ("DTLZ1 M=3", '{"type":"dtlz1","objectives":3}', ("dtlz1", {"n_var": 7, "n_obj": 3}), 140),
        ("DTLZ2 M=3", '{"type":"dtlz2","objectives":3}', ("dtlz2", {"n_var": 12, "n_obj": 3}), 140),
    ]
    for label, problem, (pymoo_name, pymoo_args), partitions in cases:
        front = bv.optimal_front(problem, ROWS)
        if pymoo_problems is None or pymoo_util is None:
            ours = best(lambda: bv.optimal_front(problem, ROWS), 7)
            print(f"{label:<10} {len(front):>7} {ms(ours):>11} {'-':>11} {'-':>20} {'-':>5}")
            continue
        # pymoo keeps a front per problem object after the first call: a new
        # problem each call times the sampling, as `optimal_front` does it.
        def fresh():
            return pymoo_problems.get_problem(pymoo_name, **pymoo_args)
        if partitions is None:
            call = lambda: fresh().pareto_front(n_pareto_points=ROWS)  # noqa: E731
        else:
            def call():
                dirs = pymoo_util.get_reference_directions("das-dennis", 3,
                                                           n_partitions=partitions)
                return fresh().pareto_front(dirs)
        t, r = against({"ours": lambda: bv.optimal_front(problem, ROWS), "pymoo": call}, 7)
        other = call()
        same = other.shape == front.shape and np.allclose(
            np.sort(other, axis=0), np.sort(front, axis=0), rtol=0, atol=1e-12)
        ratio = r["pymoo"][0]
        row = (f"{label:<10} {len(front):>7} {ms(t['ours']):>11} {ms(t['pymoo']):>11}"
               f" {show(r['pymoo']):>20} {'yes' if same else 'no':>5}")
        if ratio < 1.0:
            short.append(f"{label} front: {ratio:.2f}x pymoo")
        if not same:
            short.append(f"{label} front: points differ from pymoo's")
        print(row)


def constrained_fronts():
    # pymoo downloads these fronts, so there is nothing to set beside them:
    # the first call samples a dense front (cached per process for CTP and
    # DAS-CMOP), later calls pick points from it.
    print("\nsampled fronts: first call, then best of 7 later calls\n")
    header = f"{'front':<24} {'points':>7} {'first':>11} {'later':>11}"
    print(header)
    print("-" * len(header))
    cases = [
        ("CTP2, 100", '{"type":"ctp2"}', 100),
        ("CTP8, 100", '{"type":"ctp8"}', 100),
        ("DAS-CMOP1, 100", '{"type":"das_cmop1","variables":30}', 100),
        ("DAS-CMOP8, 100", '{"type":"das_cmop8","variables":30}', 100),
        ("C2-DTLZ2 M=2, 100", '{"type":"c2_dtlz2","objectives":2}', 100),
        ("C2-DTLZ2 M=3, 5050", '{"type":"c2_dtlz2","objectives":3}', 5050),
        ("C3-DTLZ4 M=3, 5050", '{"type":"c3_dtlz4","objectives":3}', 5050),
        ("DC1-DTLZ1 M=2, 100", '{"type":"dc1_dtlz1","objectives":2}', 100),
        ("DC1-DTLZ1 M=3, 5050", '{"type":"dc1_dtlz1","objectives":3}', 5050),
        ("WFG1 M=2, 100", '{"type":"wfg1","objectives":2,"distance":20}', 100),
        ("WFG2 M=2, 100", '{"type":"wfg2","objectives":2,"distance":20}', 100),
        ("WFG1 M=3, 5050", '{"type":"wfg1","objectives":3,"distance":20}', 5050),
        ("WFG2 M=3, 5050", '{"type":"wfg2","objectives":3,"distance":20}', 5050),
        ("WFG4 M=3, 5050", '{"type":"wfg4","objectives":3,"distance":20}', 5050),
        ("MW5, 100", '{"type":"mw5","variables":15}', 100),
        ("MW8 M=3, 5050", '{"type":"mw8","objectives":3}', 5050),
        ("MW14 M=3, 5050", '{"type":"mw14","objectives":3}', 5050),
    ]
    for label, problem, n in cases:
        start = time.perf_counter()
        front = bv.optimal_front(problem, n)
        first = time.perf_counter() - start
        later = best(lambda: bv.optimal_front(problem, n), 7)
        print(f"{label:<24} {len(front):>7} {ms(first):>11} {ms(later):>11}")


def main():
    short = []
    evaluation(short)
    fronts(short)
    constrained_fronts()
    print()
    print(load())
    print_short(short)


if __name__ == "__main__":
    main()
