"""The package's defaults on problems they were not chosen on, against the peers' defaults.

Each family holds problems of several kinds and sizes; the problems are split at random
(the seed and the split are fixed below, `SPLIT_SEED`) into a choosing half, on which the
package's defaults are chosen among their candidates (`CANDIDATES`), and a held-out half,
on which they are only reported. 10 seeds a cell; the figure is the median over the seeds
with the spread (the worst and the best seed).

The functions are written with NumPy. On a CPU with AVX-512 its power, exp, cos and log10
round some values otherwise than on one without, so a row stored on one kind of CPU repeats
on the other only with NumPy's AVX-512 code off (NPY_DISABLE_CPU_FEATURES="X86_V4
AVX512_ICL" on the one that has it): race the sides of a comparison on one machine.

Families, each side as its users call it (nothing set but the seed and the budget):
- permutation (bv.Ga on a Permutation): tours of cities on a circle (optimum: the polygon's
  perimeter) and of uniform random cities (reference: the best of 2-opt and or-opt local
  searches from 20 starts), and a linear assignment problem (optimum by scipy's
  linear_sum_assignment). Error: tour length over the reference, less 1. Peers: DEAP's
  textbook TSP GA (population 300, cxPartialyMatched, mutShuffleIndexes indpb 0.05,
  selTournament 3, cxpb 0.7, mutpb 0.2, eaSimple's loop run to the budget) and pymoo's GA as
  its TSP example writes it (PermutationRandomSampling, OrderCrossover, InversionMutation,
  duplicates eliminated).
- binary (bv.Ga on a Binary): 0/1 knapsacks (value lost, infeasible weights penalised;
  reference: the optimum by dynamic programming), NK landscapes (maximised, reference: the
  best any side found on any seed) and concatenated deceptive traps (optimum known).
  Error: (reference - found) / reference. Peers: DEAP's textbook OneMax GA (population 300,
  cxTwoPoint, mutFlipBit indpb 0.05, selTournament 3, cxpb 0.5, mutpb 0.2) and pymoo's GA
  with BinaryRandomSampling, TwoPointCrossover and BitflipMutation.
- continuous (bv.De on a Real in [-5, 5]^D): shifted (the optimum away from the centre)
  and rotated functions, ill-conditioned, convex and multimodal, D from 2 to 300, budgets
  100·D to 10,000·D. Error: f(x) - f*. Peers: pygmo's sade (population 20, one evolve),
  scipy's differential_evolution (its defaults, polish=False so that it keeps to the
  budget, maxiter = B / (15·D) - 1) and nevergrad's TwoPointsDE (budgets up to 20,000 only:
  it spends about 1 ms of its own per evaluation).
- several objectives (bv.Moead and bv.Nsga3 on a Real): scaled DTLZ2 and DTLZ1, WFG4 and
  WFG2 with their 2i scales, a DTLZ2 whose ideal point is far from 0, and a portfolio (20
  assets: minus the return, the variance and the number of assets held), 2 to 5
  objectives. Quality: hypervolume of each final front's non-dominated points, after the
  objectives are scaled to [0, 1] by the ideal and nadir points of the union of every
  side's fronts on the problem, at 1.1 per objective (larger is better). Peers: pymoo's
  MOEAD (its docs' n_neighbors=15, prob_neighbor_mating=0.7) and NSGA3 on the same
  Das-Dennis directions, the same population and generations. A front of one point is a
  collapse, reported.
- integer (bv.Ga on an Integer): bounded knapsacks (up to 5 copies of an item; reference
  by dynamic programming), generalised assignments of jobs to agents of limited capacity
  (reference: scipy's MILP solver), a dense integer quadratic (reference: the best any side
  found), Rastrigin and an ellipsoid on a grid of step 0.1 (the optimum on the grid) and
  the gear train. Error: (found - reference) / |reference| (not divided where |reference|
  < 1). Peers: DEAP's OneMax loop with integer genes (mutUniformInt, indpb 0.05), pymoo's
  GA with its docs' integer operators (SBX and PM, eta 3, rounded) and scipy's
  differential_evolution with integrality. Beside the default, bv.De on the same Integer
  (side bv_de: its trials rounded to whole numbers, as scipy's integrality does).
- constrained (bv.De with constraints=[g, ..., bv.Equality(h, tolerance=1e-4)]): CEC 2006
  G problems (G02 and G03 at two sizes), four engineering designs, and two problems of any
  size with a known optimum (the point of a half-space nearest a point outside it; a
  linear function over an ellipsoid). Error as for integers, from f* or the best feasible
  value found; a run whose best is infeasible fails (error inf). Peers: pymoo's GA
  (eliminate_duplicates=True), scipy's differential_evolution with NonlinearConstraint
  (polish=False) and pygmo's cstrs_self_adaptive over de(1) on a population of 20.
- constrained_multi (bv.Nsga2 with constraints=): BNH, SRN, TNK, OSY, C2-DTLZ2 with 3
  objectives and the welded beam's cost against its deflection. Quality as for several
  objectives, over the feasible points of each front only (no feasible point: 0). Peer:
  pymoo's NSGA2(pop_size=100).
- cmaes (bv.Cmaes) and ga_real (bv.Ga on a Real): the continuous family's functions,
  budgets and halves (the same rows), for Cmaes's restarts and for Ga's duplicate
  elimination, survival and variation on real genes; Cmaes without peers, Ga beside
  pymoo's GA as its users call it (GA() on the box: SBX, polynomial mutation, binary
  tournaments, duplicates eliminated, (mu + lambda) survival).
- mixed (bv.De on a bv.Space of Uniform reals in [-5, 5] and IntRange genes in -3..3): the
  continuous family's shifted Rosenbrock and Rastrigin of the reals, each real moved by a
  quarter of a whole gene, plus the whole genes' squared distances from a fixed point (f* =
  0). Beside the default (De alone on the budget: the package leaves the polish out on a
  Space with whole genes), `bv_polish20` (polish=0.2 given: the polish on the reals, the
  whole genes held at De's best). Peer: scipy's differential_evolution
  with integrality and its polish on, as its documentation calls it (maxiter = B / (15·n) -
  1; the polish's calls come beyond it, counted in nfev).
Each family is split by its own shuffle, so adding a family leaves the others' halves as
they were.

Run from the repository root in the benchmark environment:
  PYTHONPATH=build/python /work/main/.venv-bench/bin/python bench/defaults_suite.py \
      [--families permutation,...,constrained_multi] [--half choosing|held-out|both]
      [--jobs 6] [--quick] [--out bench/results/defaults_suite.jsonl]
`--quick` runs 2 seeds of two problems a family at a tenth of the budget (a smoke test).
Results append to `--out` as JSON lines; a rerun does only the runs the file lacks, and
`--table FILE...` prints the tables from such files. Threads (one per run, each process
pinned to one CPU) and the load average are printed beside the tables.
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import timing  # noqa: E402  (BLAS on one thread before NumPy loads)

import argparse  # noqa: E402
import json  # noqa: E402
import math  # noqa: E402
import random  # noqa: E402
import statistics  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402
from collections import defaultdict  # noqa: E402

import numpy as np  # noqa: E402
from de_gene_sweep import GeneSweep  # noqa: E402

SEEDS = range(1, 11)
SPLIT_SEED = 84

# ---- the problems -----------------------------------------------------------------------

# (name, family, kind, size, budget or generations)
PERMUTATION = [
    ("circle30", "circle", 30, 30_000), ("circle60", "circle", 60, 100_000),
    ("circle100", "circle", 100, 100_000), ("cities25", "cities", 25, 25_000),
    ("cities50", "cities", 50, 50_000), ("cities80", "cities", 80, 80_000),
    ("assign20", "assign", 20, 20_000), ("assign50", "assign", 50, 50_000),
]
BINARY = [
    ("knap50", "knapsack", 50, 30_000), ("knap120", "knapsack", 120, 30_000),
    ("nk40k3", "nk3", 40, 20_000), ("nk80k5", "nk5", 80, 40_000),
    ("trap4x10", "trap4", 40, 20_000), ("trap5x12", "trap5", 60, 30_000),
    ("nk20k2", "nk2", 20, 20_000), ("knap30", "knapsack", 30, 15_000),
]
# (name, function, D, evaluations per gene)
CONTINUOUS = [
    ("zakharov20", "zakharov", 20, 1_000), ("zakharov30", "zakharov", 30, 1_000),
    ("ackley100", "ackley", 100, 1_000), ("ackley10", "ackley", 10, 3_000),
    ("rastrigin30", "rastrigin", 30, 3_000), ("rastrigin5", "rastrigin", 5, 10_000),
    ("rosenbrock10", "rosenbrock", 10, 3_000), ("rosenbrock30", "rosenbrock", 30, 1_000),
    ("ellipsoid20", "ellipsoid", 20, 1_000), ("ellipsoid300", "ellipsoid", 300, 100),
    ("schafferf7_10", "schaffer7", 10, 2_100), ("alpine10", "alpine", 10, 2_100),
    ("griewank50", "griewank", 50, 300), ("levy2", "levy", 2, 1_000),
    ("styblinski20", "styblinski", 20, 2_000), ("cigar100", "cigar", 100, 300),
]
# High dimensions at 1,000 to 5,000 evaluations per gene, added later: split by their own
# shuffle (see split()), so that the rows above keep their halves.
CONTINUOUS_HIGH = [
    ("rastrigin150", "rastrigin", 150, 1_000), ("ackley200", "ackley", 200, 1_000),
    ("griewank120", "griewank", 120, 1_000), ("rastrigin200", "rastrigin", 200, 2_000),
]
# More high dimensions at the low budgets, added later still: their own shuffle again.
CONTINUOUS_HIGH_LOW = [
    ("rastrigin300", "rastrigin", 300, 1_000), ("ackley150", "ackley", 150, 1_500),
    ("griewank200", "griewank", 200, 1_000), ("levy150", "levy", 150, 1_000),
    ("styblinski200", "styblinski", 200, 1_000), ("alpine150", "alpine", 150, 2_000),
    ("rosenbrock100", "rosenbrock", 100, 2_000), ("schafferf7_100", "schaffer7", 100, 1_000),
]
# High dimensions again, at sizes and budgets not above, added for the sweeps' stopping rule
# and chosen before any of their runs: their own shuffle once more. The basins a sweep meets:
# a grid of wells along each gene, none coupled (Rastrigin at 250, Alpine, Styblinski-Tang's
# two wells a gene, Levy's chain of neighbours), a shallow grid under a bowl (Ackley, and
# Griewank, whose cosines' product couples every gene), the rotated grid of Rastrigin at 100
# (wells no single gene can leave), pairs of neighbours in rings (Schaffer F7), a curved valley
# (Rosenbrock) and one bowl (the ellipsoid), where a sweep can only cost.
CONTINUOUS_HIGH_MORE = [
    ("rastrigin250", "rastrigin", 250, 1_500), ("rastrigin100", "rastrigin", 100, 2_000),
    ("ackley300", "ackley", 300, 1_000), ("griewank150", "griewank", 150, 2_000),
    ("levy250", "levy", 250, 1_000), ("styblinski300", "styblinski", 300, 1_000),
    ("alpine250", "alpine", 250, 1_000), ("schafferf7_200", "schaffer7", 200, 1_000),
    ("rosenbrock150", "rosenbrock", 150, 1_000), ("ellipsoid200", "ellipsoid", 200, 1_000),
]
# (name, problem, objectives, generations)
MULTI = [
    ("sdtlz2_3", "scaled_dtlz2", 3, 200), ("sdtlz1_3", "scaled_dtlz1", 3, 300),
    ("portfolio3", "portfolio", 3, 200), ("far_dtlz2_3", "far_dtlz2", 3, 200),
    ("wfg4_2", "wfg4", 2, 200), ("wfg4_3", "wfg4", 3, 200),
    ("sdtlz2_5", "scaled_dtlz2", 5, 200), ("wfg2_3", "wfg2", 3, 200),
    ("far_dtlz2_4", "far_dtlz2", 4, 200), ("portfolio2", "portfolio2", 2, 200),
]
# (name, kind, genes, budget)
INTEGER = [
    ("iknap30", "knapsack", 30, 20_000), ("iknap80", "knapsack", 80, 40_000),
    ("gap15x4", "gap4", 15, 20_000), ("gap40x8", "gap8", 40, 40_000),
    ("iquad10", "quadratic", 10, 20_000), ("iquad30", "quadratic", 30, 40_000),
    ("irastrigin10", "rastrigin", 10, 30_000), ("irastrigin30", "rastrigin", 30, 60_000),
    ("iellipsoid20", "ellipsoid", 20, 20_000), ("gear4", "gear", 4, 10_000),
]
# (name, problem, genes, budget)
CONSTRAINED = [
    ("g01", "g01", 13, 40_000), ("g02_20", "g02", 20, 60_000), ("g03_10", "g03", 10, 30_000),
    ("g03_20", "g03", 20, 60_000), ("g04", "g04", 5, 15_000), ("g06", "g06", 2, 10_000),
    ("g07", "g07", 10, 40_000), ("g09", "g09", 7, 25_000), ("g10", "g10", 8, 40_000),
    ("g11", "g11", 2, 10_000), ("g13", "g13", 5, 30_000), ("g18", "g18", 9, 40_000),
    ("g24", "g24", 2, 5_000), ("welded", "welded", 4, 20_000), ("vessel", "vessel", 4, 20_000),
    ("spring", "spring", 3, 15_000), ("reducer", "reducer", 7, 20_000),
    ("halfspace20", "halfspace", 20, 20_000), ("halfspace60", "halfspace", 60, 60_000),
    ("ellipse10", "ellipse", 10, 10_000), ("ellipse40", "ellipse", 40, 40_000),
]
# (name, problem, objectives, generations)
CONSTRAINED_MULTI = [
    ("bnh", "bnh", 2, 200), ("srn", "srn", 2, 200), ("tnk", "tnk", 2, 200),
    ("osy", "osy", 2, 300), ("c2dtlz2_3", "c2dtlz2", 3, 300), ("welded2", "welded2", 2, 300),
]
# A family added later gets its own shuffle (split() is per family), so the earlier
# families' halves stay as they were.
# Reals and whole numbers mixed (a bv.Space of Uniform and IntRange parameters): the
# continuous family's function of the reals, moved by a quarter of a whole gene each (gene i
# by whole gene i mod m), plus the squares of the whole genes' distances from theirs.
# (name, function, reals, whole genes, budget)
MIXED = [
    ("mrosen10i3", "rosenbrock", 10, 3, 20_000), ("mrastrigin10i2", "rastrigin", 10, 2, 20_000),
    ("mrosen20i4", "rosenbrock", 20, 4, 40_000), ("mrastrigin30i5", "rastrigin", 30, 5, 60_000),
]
# CMA-ES, and Ga on real genes, on the continuous functions: the same rows, so the
# same halves.
CMAES = CONTINUOUS
GA_REAL = CONTINUOUS
FAMILIES = {"permutation": PERMUTATION, "binary": BINARY,
            "continuous": CONTINUOUS + CONTINUOUS_HIGH + CONTINUOUS_HIGH_LOW
            + CONTINUOUS_HIGH_MORE,
            "multi": MULTI, "integer": INTEGER, "constrained": CONSTRAINED,
            "constrained_multi": CONSTRAINED_MULTI, "cmaes": CMAES, "ga_real": GA_REAL,
            "mixed": MIXED}
SEVERAL = ("multi", "constrained_multi")  # families scored by hypervolume


def split(rows):
    """The choosing and the held-out half of a family, by a shuffle fixed by SPLIT_SEED."""
    names = sorted(r[0] for r in rows)
    random.Random(SPLIT_SEED).shuffle(names)
    half = len(names) // 2
    return set(names[:half]), set(names[half:])


HALVES = {family: split(rows) for family, rows in FAMILIES.items()}
# The rows added to a family later, each group shuffled on its own.
_LATER = {"continuous": (CONTINUOUS_HIGH, CONTINUOUS_HIGH_LOW, CONTINUOUS_HIGH_MORE)}
for _family, _groups in _LATER.items():
    _first = [r for r in FAMILIES[_family] if not any(r in g for g in _groups)]
    _halves = [split(_first)] + [split(g) for g in _groups]
    HALVES[_family] = (set().union(*(h[0] for h in _halves)),
                       set().union(*(h[1] for h in _halves)))


def half_of(family, name):
    return "choosing" if name in HALVES[family][0] else "held-out"


# ---- problem data, made from fixed seeds --------------------------------------------------


def circle(n):
    a = 2 * np.pi * np.arange(n) / n
    xy = np.c_[np.cos(a), np.sin(a)]
    order = np.random.default_rng(n).permutation(n)  # the cities in a scrambled order
    return xy[order], 2 * n * math.sin(math.pi / n)


def cities(n):
    return np.random.default_rng(7000 + n).random((n, 2))


def tour_length(d, p):
    return float(d[p, np.roll(p, -1)].sum())


def two_opt_reference(d, starts=20):
    """The best tour of 2-opt then or-opt from `starts` random tours."""
    n = len(d)
    best = math.inf
    rng = np.random.default_rng(1)
    for _ in range(starts):
        t = list(rng.permutation(n))
        improved = True
        while improved:
            improved = False
            for i in range(n - 1):
                for j in range(i + 2, n if i else n - 1):
                    a, b, c, e = t[i], t[i + 1], t[j], t[(j + 1) % n]
                    if d[a, c] + d[b, e] < d[a, b] + d[c, e] - 1e-12:
                        t[i + 1:j + 1] = t[i + 1:j + 1][::-1]
                        improved = True
            for k in (1, 2, 3):  # or-opt: move a run of k cities elsewhere
                for i in range(n):
                    seg = [t[(i + s) % n] for s in range(k)]
                    rest = [c for c in t if c not in seg]
                    before = tour_length(d, np.array(t))
                    for j in range(len(rest)):
                        for s in (seg, seg[::-1]):
                            cand = rest[:j + 1] + s + rest[j + 1:]
                            if tour_length(d, np.array(cand)) < before - 1e-12:
                                t, before, improved = cand, tour_length(d, np.array(cand)), True
        best = min(best, tour_length(d, np.array(t)))
    return best


_CACHE = {}


def permutation_problem(kind, n):
    key = (kind, n)
    if key in _CACHE:
        return _CACHE[key]
    if kind == "assign":
        from scipy.optimize import linear_sum_assignment
        cost = np.random.default_rng(9000 + n).random((n, n))
        r, c = linear_sum_assignment(cost)
        out = (lambda p: float(cost[np.arange(n), p].sum())), float(cost[r, c].sum())
    else:
        xy, ref = circle(n) if kind == "circle" else (cities(n), None)
        d = np.sqrt(((xy[:, None, :] - xy[None, :, :]) ** 2).sum(-1))
        if ref is None:
            ref = REFERENCE_TOURS.get(n) or two_opt_reference(d)
        out = (lambda p: tour_length(d, np.asarray(p))), ref
    _CACHE[key] = out
    return out


# 2-opt + or-opt references of the random cities, computed once by two_opt_reference.
REFERENCE_TOURS = {}


def binary_problem(kind, n):
    """A fitness to maximise, and the reference (None: the best found by any side)."""
    key = (kind, n)
    if key in _CACHE:
        return _CACHE[key]
    if kind == "knapsack":
        rng = np.random.default_rng(5000 + n)
        w = rng.integers(10, 100, n)
        v = w + rng.integers(-5, 15, n)  # strongly correlated: hard for greedy
        cap = int(w.sum() // 2)
        best = np.zeros(cap + 1)
        for i in range(n):
            best[w[i]:] = np.maximum(best[w[i]:], best[:-w[i]] + v[i]) if w[i] <= cap else \
                best[w[i]:]
        ref = float(best[cap])

        def f(x):
            x = np.asarray(x, dtype=bool)
            over = int(w[x].sum()) - cap
            return float(v[x].sum()) - (0.0 if over <= 0 else float(v.max()) * over)
        out = f, ref
    elif kind.startswith("nk"):
        k = int(kind[2:])
        rng = np.random.default_rng(6000 + 10 * n + k)
        links = np.array([np.r_[i, rng.choice(np.delete(np.arange(n), i), k, replace=False)]
                          for i in range(n)])
        table = rng.random((n, 2 ** (k + 1)))
        powers = 2 ** np.arange(k + 1)[::-1]

        def f(x):
            x = np.asarray(x, dtype=np.int64)
            return float(table[np.arange(n), (x[links] * powers).sum(1)].mean())
        out = f, None
    else:
        k = int(kind[4:])

        def f(x):
            u = np.asarray(x, dtype=np.int64).reshape(-1, k).sum(1)
            return float(np.where(u == k, k, k - 1 - u).sum())
        out = f, float(n)
    _CACHE[key] = out
    return out


def rotation(d, seed):
    q, _ = np.linalg.qr(np.random.default_rng(seed).normal(size=(d, d)))
    return q


def _ackley(z):
    d = len(z)
    return -20 * np.exp(-0.2 * np.sqrt(np.sum(z * z) / d)) - np.exp(
        np.sum(np.cos(2 * np.pi * z)) / d) + 20 + np.e


def _levy(z):
    w = 1 + z / 4
    return np.sin(np.pi * w[0]) ** 2 + np.sum((w[:-1] - 1) ** 2 * (
        1 + 10 * np.sin(np.pi * w[:-1] + 1) ** 2)) + (w[-1] - 1) ** 2 * (
        1 + np.sin(2 * np.pi * w[-1]) ** 2)


def _schaffer7(z):
    s = np.sqrt(z[:-1] ** 2 + z[1:] ** 2)
    return np.mean(np.sqrt(s) * (1 + np.sin(50 * s ** 0.2) ** 2)) ** 2


_ST_MIN = -2.903534027771178  # Styblinski-Tang's least per gene, at -2.9035...
FUNCTIONS = {
    # name: (f of the moved point z, rotated, the point z of f's optimum is 0)
    "zakharov": (lambda z: np.sum(z * z) + (s := np.sum(0.5 * np.arange(1, len(z) + 1) * z)) ** 2
                 + s ** 4, False),
    "ackley": (_ackley, True),
    "rastrigin": (lambda z: 10 * len(z) + np.sum(z * z - 10 * np.cos(2 * np.pi * z)), True),
    "rosenbrock": (lambda z: np.sum(100 * ((z[1:] + 1) - (z[:-1] + 1) ** 2) ** 2 + z[:-1] ** 2),
                   True),
    "ellipsoid": (lambda z: np.sum(1e6 ** (np.arange(len(z)) / max(1, len(z) - 1)) * z * z),
                  True),
    "schaffer7": (_schaffer7, True),
    "alpine": (lambda z: np.sum(np.abs(z * np.sin(z) + 0.1 * z)), False),
    "griewank": (lambda z: np.sum((60 * z) ** 2) / 4000 - np.prod(
        np.cos(60 * z / np.sqrt(np.arange(1, len(z) + 1)))) + 1, True),
    "levy": (_levy, True),
    # Shifted so that its optimum (z = 0) is at x = o - 2.9035, f* = 0.
    "styblinski": (lambda z: 0.5 * np.sum((z - 2.903534) ** 4 - 16 * (z - 2.903534) ** 2
                                          + 5 * (z - 2.903534)) - len(z) * 0.5 * (
        _ST_MIN ** 4 - 16 * _ST_MIN ** 2 + 5 * _ST_MIN), False),
    "cigar": (lambda z: z[0] ** 2 + 1e6 * np.sum(z[1:] ** 2), True),
}


def continuous_problem(function, d):
    key = (function, d)
    if key in _CACHE:
        return _CACHE[key]
    f, rotated = FUNCTIONS[function]
    shift = np.random.default_rng(3000 + d).uniform(-3.0, 3.0, d)
    if function == "styblinski":
        shift = np.clip(shift, -2.0, 1.9)  # the optimum x = shift - 2.9035 stays inside
    q = rotation(d, 4000 + d) if rotated and d <= 100 else None

    def g(x):
        z = np.asarray(x, dtype=float) - shift
        if q is not None:
            z = q @ z
        return max(float(f(z)), 0.0)
    _CACHE[key] = g
    return g


# ---- several objectives ------------------------------------------------------------------


def _dtlz2(x, m):
    k = x[m - 1:]
    g = np.sum((k - 0.5) ** 2)
    f = np.full(m, 1 + g)
    for i in range(m):
        f[i] *= np.prod(np.cos(x[:m - 1 - i] * np.pi / 2))
        if i:
            f[i] *= np.sin(x[m - 1 - i] * np.pi / 2)
    return f


def _dtlz1(x, m):
    k = x[m - 1:]
    g = 100 * (len(k) + np.sum((k - 0.5) ** 2 - np.cos(20 * np.pi * (k - 0.5))))
    f = np.full(m, 0.5 * (1 + g))
    for i in range(m):
        f[i] *= np.prod(x[:m - 1 - i])
        if i:
            f[i] *= 1 - x[m - 1 - i]
    return f


def _portfolio_data():
    rng = np.random.default_rng(20)
    n = 20
    mu = rng.uniform(0.02, 0.20, n)
    a = rng.normal(size=(n, n)) * 0.1
    sigma = a @ a.T / n + np.diag(rng.uniform(0.01, 0.05, n))
    return mu, sigma


def multi_problem(kind, m):
    """(fitness giving m objectives to minimise, genes)."""
    if kind in ("scaled_dtlz2", "far_dtlz2", "scaled_dtlz1"):
        n = m + (9 if kind != "scaled_dtlz1" else 4)
        scale = 10.0 ** np.arange(m) if kind != "far_dtlz2" else np.ones(m)
        shift = 100.0 if kind == "far_dtlz2" else 0.0
        base = _dtlz1 if kind == "scaled_dtlz1" else _dtlz2
        return (lambda x: (base(np.asarray(x), m) * scale + shift).tolist()), n
    if kind in ("wfg4", "wfg2"):
        import brenvald as bv
        cls = bv.problems.multi.Wfg4 if kind == "wfg4" else bv.problems.multi.Wfg2
        p = cls(objectives=m, distance=10, position=2 * (m - 1))
        upper = np.array([b[1] for b in p.info()["bounds"]])
        return (lambda x: p.evaluate((np.asarray(x, dtype=float) * upper)[None])[0].tolist(),
                len(upper))
    mu, sigma = _portfolio_data()

    def f(x):
        w = np.where(np.asarray(x) >= 0.1, x, 0.0)
        held = int(np.count_nonzero(w))
        if held == 0:
            return [0.0, 1.0, 0.0] if m == 3 else [0.0, 1.0]
        w = w / w.sum()
        out = [-float(mu @ w), float(w @ sigma @ w)]
        return out + [float(held)] if m == 3 else out
    return f, 20


# ---- integer genes ------------------------------------------------------------------------


def _bounded_knapsack_best(w, v, u, cap):
    """The optimum of a bounded knapsack, by dynamic programming over the copies split
    in powers of two."""
    best = np.zeros(cap + 1)
    for wi, vi, ui in zip(w, v, u):
        k, left = 1, int(ui)
        while left > 0:
            take = min(k, left)
            ww, vv = int(wi) * take, float(vi) * take
            if ww <= cap:
                best[ww:] = np.maximum(best[ww:], best[:-ww] + vv)
            left -= take
            k *= 2
    return float(best[cap])


def _gap_best(cost, use, cap):
    """The optimum of a generalised assignment problem, by scipy's MILP solver; without
    scipy, None (the reference is then the best any side found)."""
    try:
        from scipy.optimize import Bounds, LinearConstraint, milp
    except ImportError:
        return None
    n, m = cost.shape
    once = np.kron(np.eye(n), np.ones(m))  # each job to one agent
    load = np.zeros((m, n * m))
    for j in range(m):
        load[j, j::m] = use[:, j]
    r = milp(cost.ravel(), integrality=np.ones(n * m), bounds=Bounds(0, 1),
             constraints=[LinearConstraint(once, 1, 1), LinearConstraint(load, -np.inf, cap)],
             options={"time_limit": 120})
    return float(r.fun) if r.x is not None else None


def integer_problem(kind, n):
    """(fitness to minimise, (low, high) bounds per gene, reference or None: the best
    found by any side)."""
    key = ("integer", kind, n)
    if key in _CACHE:
        return _CACHE[key]
    if kind == "knapsack":  # up to 5 copies of each item
        rng = np.random.default_rng(5500 + n)
        w = rng.integers(10, 100, n)
        v = w + rng.integers(-5, 15, n)
        u = rng.integers(1, 6, n)
        cap = int((w * u).sum() // 3)

        def f(x):
            x = np.asarray(x, dtype=np.int64)
            over = int(w @ x) - cap
            return -float(v @ x) + (0.0 if over <= 0 else float(v.max()) * over)
        out = f, [(0, int(k)) for k in u], -_bounded_knapsack_best(w, v, u, cap)
    elif kind.startswith("gap"):  # n jobs to m agents, each agent's capacity 0.8 of its share
        m = int(kind[3:])
        rng = np.random.default_rng(5600 + 10 * n + m)
        cost = rng.integers(10, 51, (n, m)).astype(float)
        use = rng.integers(5, 26, (n, m)).astype(float)
        cap = 0.8 * use.sum(0) / m
        jobs = np.arange(n)

        def f(x):
            x = np.asarray(x, dtype=np.int64)
            load = np.bincount(x, weights=use[jobs, x], minlength=m)
            return float(cost[jobs, x].sum()) + 50.0 * float(np.maximum(load - cap, 0).sum())
        out = f, [(0, m - 1)] * n, _gap_best(cost, use, cap)
    elif kind == "quadratic":  # (x - c)' Q (x - c) with Q dense, c off the grid
        rng = np.random.default_rng(5700 + n)
        a = rng.normal(size=(n, n)) / math.sqrt(n)
        q = a.T @ a + 0.1 * np.eye(n)
        c = rng.uniform(-8.0, 8.0, n)

        def f(x):
            z = np.asarray(x, dtype=float) - c
            return float(z @ q @ z)
        out = f, [(-10, 10)] * n, None
    elif kind in ("rastrigin", "ellipsoid"):  # on a grid of step 0.1, the optimum on it
        rng = np.random.default_rng(5800 + n)
        shift = rng.integers(-30, 31, n)
        weight = 1e4 ** (np.arange(n) / max(1, n - 1))

        def f(x):
            z = (np.asarray(x, dtype=float) - shift) / 10.0
            if kind == "rastrigin":
                return max(0.0, float(10 * n + np.sum(z * z - 10 * np.cos(2 * np.pi * z))))
            return float(weight @ (z * z))
        out = f, [(-50, 50)] * n, 0.0
    else:  # the gear train: four teeth counts whose ratio is 1 / 6.931
        def f(x):
            x = np.asarray(x, dtype=float)
            return float((1.0 / 6.931 - x[0] * x[1] / (x[2] * x[3])) ** 2)
        out = f, [(12, 60)] * 4, 2.700857148886513e-12
    _CACHE[key] = out
    return out


# ---- constraints --------------------------------------------------------------------------

# Each constrained problem: (objective, inequalities g(x) <= 0, equalities h(x) = 0,
# bounds, f* or the best known). An equality is met within EQ_TOLERANCE on every side.
EQ_TOLERANCE = 1e-4


def _g01():
    def f(x):
        return float(5 * x[:4].sum() - 5 * (x[:4] ** 2).sum() - x[4:13].sum())
    g = [lambda x: float(2 * x[0] + 2 * x[1] + x[9] + x[10] - 10),
         lambda x: float(2 * x[0] + 2 * x[2] + x[9] + x[11] - 10),
         lambda x: float(2 * x[1] + 2 * x[2] + x[10] + x[11] - 10),
         lambda x: float(-8 * x[0] + x[9]), lambda x: float(-8 * x[1] + x[10]),
         lambda x: float(-8 * x[2] + x[11]), lambda x: float(-2 * x[3] - x[4] + x[9]),
         lambda x: float(-2 * x[5] - x[6] + x[10]), lambda x: float(-2 * x[7] - x[8] + x[11])]
    bounds = [(0.0, 1.0)] * 9 + [(0.0, 100.0)] * 3 + [(0.0, 1.0)]
    return f, g, [], bounds, -15.0


def _g02(n):
    i = np.arange(1, n + 1)

    def f(x):
        c = np.cos(x)
        return -float(abs(np.sum(c ** 4) - 2 * np.prod(c ** 2)) / math.sqrt(float(i @ (x * x))))
    g = [lambda x: float(0.75 - np.prod(x)), lambda x: float(np.sum(x) - 7.5 * n)]
    # The best known at n = 20; other sizes take the best any side found.
    return f, g, [], [(0.0, 10.0)] * n, -0.80361910412559 if n == 20 else None


def _g03(n):
    def f(x):
        return -float(math.sqrt(n) ** n * np.prod(x))
    # With the tolerance the optimum is at sum(x^2) = 1 + 1e-4: (1 + 1e-4)^(n/2).
    return f, [], [lambda x: float(np.sum(x * x) - 1.0)], [(0.0, 1.0)] * n, \
        -(1 + EQ_TOLERANCE) ** (n / 2)


def _g04():
    def f(x):
        return float(5.3578547 * x[2] ** 2 + 0.8356891 * x[0] * x[4] + 37.293239 * x[0]
                     - 40792.141)

    def u(x):
        return 85.334407 + 0.0056858 * x[1] * x[4] + 0.0006262 * x[0] * x[3] \
            - 0.0022053 * x[2] * x[4]

    def v(x):
        return 80.51249 + 0.0071317 * x[1] * x[4] + 0.0029955 * x[0] * x[1] \
            + 0.0021813 * x[2] ** 2

    def w(x):
        return 9.300961 + 0.0047026 * x[2] * x[4] + 0.0012547 * x[0] * x[2] \
            + 0.0019085 * x[2] * x[3]
    g = [lambda x: float(u(x) - 92), lambda x: float(-u(x)), lambda x: float(v(x) - 110),
         lambda x: float(90 - v(x)), lambda x: float(w(x) - 25), lambda x: float(20 - w(x))]
    return f, g, [], [(78.0, 102.0), (33.0, 45.0)] + [(27.0, 45.0)] * 3, -30665.538671783


def _g06():
    def f(x):
        return float((x[0] - 10) ** 3 + (x[1] - 20) ** 3)
    g = [lambda x: float(-(x[0] - 5) ** 2 - (x[1] - 5) ** 2 + 100),
         lambda x: float((x[0] - 6) ** 2 + (x[1] - 5) ** 2 - 82.81)]
    return f, g, [], [(13.0, 100.0), (0.0, 100.0)], -6961.81387558015


def _g07():
    def f(x):
        return float(x[0] ** 2 + x[1] ** 2 + x[0] * x[1] - 14 * x[0] - 16 * x[1]
                     + (x[2] - 10) ** 2 + 4 * (x[3] - 5) ** 2 + (x[4] - 3) ** 2
                     + 2 * (x[5] - 1) ** 2 + 5 * x[6] ** 2 + 7 * (x[7] - 11) ** 2
                     + 2 * (x[8] - 10) ** 2 + (x[9] - 7) ** 2 + 45)
    g = [lambda x: float(-105 + 4 * x[0] + 5 * x[1] - 3 * x[6] + 9 * x[7]),
         lambda x: float(10 * x[0] - 8 * x[1] - 17 * x[6] + 2 * x[7]),
         lambda x: float(-8 * x[0] + 2 * x[1] + 5 * x[8] - 2 * x[9] - 12),
         lambda x: float(3 * (x[0] - 2) ** 2 + 4 * (x[1] - 3) ** 2 + 2 * x[2] ** 2
                         - 7 * x[3] - 120),
         lambda x: float(5 * x[0] ** 2 + 8 * x[1] + (x[2] - 6) ** 2 - 2 * x[3] - 40),
         lambda x: float(x[0] ** 2 + 2 * (x[1] - 2) ** 2 - 2 * x[0] * x[1] + 14 * x[4]
                         - 6 * x[5]),
         lambda x: float(0.5 * (x[0] - 8) ** 2 + 2 * (x[1] - 4) ** 2 + 3 * x[4] ** 2 - x[5]
                         - 30),
         lambda x: float(-3 * x[0] + 6 * x[1] + 12 * (x[8] - 8) ** 2 - 7 * x[9])]
    return f, g, [], [(-10.0, 10.0)] * 10, 24.30620906818


def _g09():
    def f(x):
        return float((x[0] - 10) ** 2 + 5 * (x[1] - 12) ** 2 + x[2] ** 4 + 3 * (x[3] - 11) ** 2
                     + 10 * x[4] ** 6 + 7 * x[5] ** 2 + x[6] ** 4 - 4 * x[5] * x[6]
                     - 10 * x[5] - 8 * x[6])
    g = [lambda x: float(-127 + 2 * x[0] ** 2 + 3 * x[1] ** 4 + x[2] + 4 * x[3] ** 2
                         + 5 * x[4]),
         lambda x: float(-282 + 7 * x[0] + 3 * x[1] + 10 * x[2] ** 2 + x[3] - x[4]),
         lambda x: float(-196 + 23 * x[0] + x[1] ** 2 + 6 * x[5] ** 2 - 8 * x[6]),
         lambda x: float(4 * x[0] ** 2 + x[1] ** 2 - 3 * x[0] * x[1] + 2 * x[2] ** 2
                         + 5 * x[5] - 11 * x[6])]
    return f, g, [], [(-10.0, 10.0)] * 7, 680.630057374402


def _g10():
    def f(x):
        return float(x[0] + x[1] + x[2])
    g = [lambda x: float(-1 + 0.0025 * (x[3] + x[5])),
         lambda x: float(-1 + 0.0025 * (x[4] + x[6] - x[3])),
         lambda x: float(-1 + 0.01 * (x[7] - x[4])),
         lambda x: float(-x[0] * x[5] + 833.33252 * x[3] + 100 * x[0] - 83333.333),
         lambda x: float(-x[1] * x[6] + 1250 * x[4] + x[1] * x[3] - 1250 * x[3]),
         lambda x: float(-x[2] * x[7] + 1250000 + x[2] * x[4] - 2500 * x[4])]
    bounds = [(100.0, 10000.0)] + [(1000.0, 10000.0)] * 2 + [(10.0, 1000.0)] * 5
    return f, g, [], bounds, 7049.24802052867


def _g11():
    return (lambda x: float(x[0] ** 2 + (x[1] - 1) ** 2)), [], \
        [lambda x: float(x[1] - x[0] ** 2)], [(-1.0, 1.0)] * 2, 0.7499


def _g13():
    h = [lambda x: float(np.sum(x * x) - 10), lambda x: float(x[1] * x[2] - 5 * x[3] * x[4]),
         lambda x: float(x[0] ** 3 + x[1] ** 3 + 1)]
    return (lambda x: float(math.exp(min(700.0, float(np.prod(x)))))), [], h, \
        [(-2.3, 2.3)] * 2 + [(-3.2, 3.2)] * 3, 0.053941514041898


def _g18():
    def f(x):
        return float(-0.5 * (x[0] * x[3] - x[1] * x[2] + x[2] * x[8] - x[4] * x[8]
                             + x[4] * x[7] - x[5] * x[6]))
    g = [lambda x: float(x[2] ** 2 + x[3] ** 2 - 1), lambda x: float(x[8] ** 2 - 1),
         lambda x: float(x[4] ** 2 + x[5] ** 2 - 1),
         lambda x: float(x[0] ** 2 + (x[1] - x[8]) ** 2 - 1),
         lambda x: float((x[0] - x[4]) ** 2 + (x[1] - x[5]) ** 2 - 1),
         lambda x: float((x[0] - x[6]) ** 2 + (x[1] - x[7]) ** 2 - 1),
         lambda x: float((x[2] - x[4]) ** 2 + (x[3] - x[5]) ** 2 - 1),
         lambda x: float((x[2] - x[6]) ** 2 + (x[3] - x[7]) ** 2 - 1),
         lambda x: float(x[6] ** 2 + (x[7] - x[8]) ** 2 - 1),
         lambda x: float(x[1] * x[2] - x[0] * x[3]), lambda x: float(-x[2] * x[8]),
         lambda x: float(x[4] * x[8]), lambda x: float(x[5] * x[6] - x[4] * x[7])]
    return f, g, [], [(-10.0, 10.0)] * 8 + [(0.0, 20.0)], -0.866025403784439


def _g24():
    g = [lambda x: float(-2 * x[0] ** 4 + 8 * x[0] ** 3 - 8 * x[0] ** 2 + x[1] - 2),
         lambda x: float(-4 * x[0] ** 4 + 32 * x[0] ** 3 - 88 * x[0] ** 2 + 96 * x[0] + x[1]
                         - 36)]
    return (lambda x: float(-x[0] - x[1])), g, [], [(0.0, 3.0), (0.0, 4.0)], -5.50801327159536


def _welded_parts(x):
    h, l, t, b = x[0], x[1], x[2], x[3]
    tau1 = 6000.0 / (math.sqrt(2.0) * h * l)
    r = math.sqrt(l * l / 4 + ((h + t) / 2) ** 2)
    j = 2 * (math.sqrt(2.0) * h * l * (l * l / 12 + ((h + t) / 2) ** 2))
    tau2 = 6000.0 * (14 + l / 2) * r / j
    tau = math.sqrt(tau1 ** 2 + 2 * tau1 * tau2 * l / (2 * r) + tau2 ** 2)
    sigma = 504000.0 / (t * t * b)
    delta = 2.1952 / (t ** 3 * b)
    buckling = 4.013 * 30e6 / (196 * 6) * (1 - 0.0282346 * t) * t * b ** 3
    return tau, sigma, delta, buckling


def _welded():
    def f(x):
        return float(1.10471 * x[0] ** 2 * x[1] + 0.04811 * x[2] * x[3] * (14 + x[1]))
    g = [lambda x: _welded_parts(x)[0] - 13600, lambda x: _welded_parts(x)[1] - 30000,
         lambda x: float(x[0] - x[3]),
         lambda x: float(0.10471 * x[0] ** 2 + 0.04811 * x[2] * x[3] * (14 + x[1]) - 5),
         lambda x: float(0.125 - x[0]), lambda x: _welded_parts(x)[2] - 0.25,
         lambda x: 6000 - _welded_parts(x)[3]]
    return f, g, [], [(0.1, 2.0), (0.1, 10.0), (0.1, 10.0), (0.1, 2.0)], 1.724852308597366


def _vessel():
    # Shell and head thicknesses continuous: the optimum is 5885.33, not the 6059.71 of
    # thicknesses in steps of 0.0625.
    def f(x):
        return float(0.6224 * x[0] * x[2] * x[3] + 1.7781 * x[1] * x[2] ** 2
                     + 3.1661 * x[0] ** 2 * x[3] + 19.84 * x[0] ** 2 * x[2])
    g = [lambda x: float(-x[0] + 0.0193 * x[2]), lambda x: float(-x[1] + 0.00954 * x[2]),
         lambda x: float(-math.pi * x[2] ** 2 * x[3] - 4 / 3 * math.pi * x[2] ** 3 + 1296000),
         lambda x: float(x[3] - 240)]
    return f, g, [], [(0.0625, 6.1875)] * 2 + [(10.0, 200.0)] * 2, 5885.332773616


def _spring():
    def f(x):
        return float((x[2] + 2) * x[1] * x[0] ** 2)
    g = [lambda x: float(1 - x[1] ** 3 * x[2] / (71785 * x[0] ** 4)),
         lambda x: float((4 * x[1] ** 2 - x[0] * x[1]) / (12566 * (x[1] * x[0] ** 3
                                                                   - x[0] ** 4))
                         + 1 / (5108 * x[0] ** 2) - 1),
         lambda x: float(1 - 140.45 * x[0] / (x[1] ** 2 * x[2])),
         lambda x: float((x[0] + x[1]) / 1.5 - 1)]
    return f, g, [], [(0.05, 2.0), (0.25, 1.3), (2.0, 15.0)], 0.012665232788


def _reducer():
    def f(x):
        return float(0.7854 * x[0] * x[1] ** 2 * (3.3333 * x[2] ** 2 + 14.9334 * x[2] - 43.0934)
                     - 1.508 * x[0] * (x[5] ** 2 + x[6] ** 2)
                     + 7.4777 * (x[5] ** 3 + x[6] ** 3)
                     + 0.7854 * (x[3] * x[5] ** 2 + x[4] * x[6] ** 2))
    g = [lambda x: float(27 / (x[0] * x[1] ** 2 * x[2]) - 1),
         lambda x: float(397.5 / (x[0] * x[1] ** 2 * x[2] ** 2) - 1),
         lambda x: float(1.93 * x[3] ** 3 / (x[1] * x[2] * x[5] ** 4) - 1),
         lambda x: float(1.93 * x[4] ** 3 / (x[1] * x[2] * x[6] ** 4) - 1),
         lambda x: float(math.sqrt((745 * x[3] / (x[1] * x[2])) ** 2 + 16.9e6)
                         / (110 * x[5] ** 3) - 1),
         lambda x: float(math.sqrt((745 * x[4] / (x[1] * x[2])) ** 2 + 157.5e6)
                         / (85 * x[6] ** 3) - 1),
         lambda x: float(x[1] * x[2] / 40 - 1), lambda x: float(5 * x[1] / x[0] - 1),
         lambda x: float(x[0] / (12 * x[1]) - 1), lambda x: float((1.5 * x[5] + 1.9) / x[3] - 1),
         lambda x: float((1.1 * x[6] + 1.9) / x[4] - 1)]
    bounds = [(2.6, 3.6), (0.7, 0.8), (17.0, 28.0), (7.3, 8.3), (7.8, 8.3), (2.9, 3.9),
              (5.0, 5.5)]
    return f, g, [], bounds, 2996.348165


def _halfspace(n):
    # The nearest point to c (outside) of the half-space sum(x) <= 0 and the ball |x| <= 4√n
    # (inactive): c less its mean on every gene.
    c = np.random.default_rng(5900 + n).uniform(0.5, 3.0, n)
    g = [lambda x: float(np.sum(x)), lambda x: float(x @ x - 16.0 * n)]
    return (lambda x: float(np.sum((x - c) ** 2))), g, [], [(-5.0, 5.0)] * n, \
        float(np.sum(c) ** 2 / n)


def _ellipse(n):
    # The least of sum(x) over the ellipsoid sum((x / s)^2) <= 1: -|s|.
    s = np.random.default_rng(5950 + n).uniform(1.0, 4.0, n)
    return (lambda x: float(np.sum(x))), [lambda x: float(np.sum((x / s) ** 2) - 1.0)], [], \
        [(-5.0, 5.0)] * n, -float(np.sqrt(s @ s))


def constrained_problem(kind, n):
    key = ("constrained", kind, n)
    if key not in _CACHE:
        made = {"g02": _g02, "g03": _g03, "halfspace": _halfspace, "ellipse": _ellipse}
        _CACHE[key] = made[kind](n) if kind in made else globals()["_" + kind]()
    return _CACHE[key]


def feasible(x, g, h):
    x = np.asarray(x, dtype=float)
    return all(gi(x) <= 0.0 for gi in g) and all(abs(hi(x)) <= EQ_TOLERANCE for hi in h)


def constrained_multi_problem(kind):
    """(objectives of x to minimise, inequalities g(x) <= 0, bounds)."""
    if kind == "bnh":
        return (lambda x: [float(4 * x[0] ** 2 + 4 * x[1] ** 2),
                           float((x[0] - 5) ** 2 + (x[1] - 5) ** 2)]), \
            [lambda x: float((x[0] - 5) ** 2 + x[1] ** 2 - 25),
             lambda x: float(7.7 - (x[0] - 8) ** 2 - (x[1] + 3) ** 2)], [(0.0, 5.0), (0.0, 3.0)]
    if kind == "srn":
        return (lambda x: [float(2 + (x[0] - 2) ** 2 + (x[1] - 1) ** 2),
                           float(9 * x[0] - (x[1] - 1) ** 2)]), \
            [lambda x: float(x[0] ** 2 + x[1] ** 2 - 225),
             lambda x: float(x[0] - 3 * x[1] + 10)], [(-20.0, 20.0)] * 2
    if kind == "tnk":
        return (lambda x: [float(x[0]), float(x[1])]), \
            [lambda x: float(-x[0] ** 2 - x[1] ** 2 + 1
                             + 0.1 * math.cos(16 * math.atan2(x[0], x[1]))),
             lambda x: float((x[0] - 0.5) ** 2 + (x[1] - 0.5) ** 2 - 0.5)], \
            [(1e-12, math.pi)] * 2
    if kind == "osy":
        return (lambda x: [float(-(25 * (x[0] - 2) ** 2 + (x[1] - 2) ** 2 + (x[2] - 1) ** 2
                                   + (x[3] - 4) ** 2 + (x[4] - 1) ** 2)),
                           float(x @ x)]), \
            [lambda x: float(2 - x[0] - x[1]), lambda x: float(x[0] + x[1] - 6),
             lambda x: float(x[1] - x[0] - 2), lambda x: float(x[0] - 3 * x[1] - 2),
             lambda x: float((x[2] - 3) ** 2 + x[3] - 4),
             lambda x: float(4 - (x[4] - 3) ** 2 - x[5])], \
            [(0.0, 10.0), (0.0, 10.0), (1.0, 5.0), (0.0, 6.0), (1.0, 5.0), (0.0, 10.0)]
    if kind == "c2dtlz2":  # 3 objectives, radius 0.4
        m, r = 3, 0.4

        def c(x):
            f = _dtlz2(np.asarray(x, dtype=float), m)
            each = min((f[i] - 1) ** 2 + np.sum(np.delete(f, i) ** 2) - r * r for i in range(m))
            return float(min(each, np.sum((f - 1 / math.sqrt(m)) ** 2) - r * r))
        return (lambda x: _dtlz2(np.asarray(x, dtype=float), m).tolist()), [c], \
            [(0.0, 1.0)] * (m + 9)
    # The welded beam's cost against its end's deflection.
    return (lambda x: [float(1.10471 * x[0] ** 2 * x[1] + 0.04811 * x[2] * x[3] * (14 + x[1])),
                       float(_welded_parts(x)[2])]), \
        [lambda x: _welded_parts(x)[0] - 13600, lambda x: _welded_parts(x)[1] - 30000,
         lambda x: float(x[0] - x[3]), lambda x: 6000 - _welded_parts(x)[3]], \
        [(0.125, 5.0), (0.1, 10.0), (0.1, 10.0), (0.125, 5.0)]


# ---- the sides ---------------------------------------------------------------------------


def bv_ga(genome, fitness, budget, seed, candidate, maximize=False):
    import brenvald as bv
    if callable(candidate):
        candidate = candidate()
    algorithm = bv.Ga(seed=seed, **candidate)
    r = bv.run(genome=genome, algorithm=algorithm, stop=bv.Stop(evaluations=budget),
               fitness=fitness, objectives="maximize" if maximize else "minimize")
    return float(r.best_fitness), int(r.evaluations)


def deap_ga(kind, n, fitness, budget, seed, maximize=False, bounds=None):
    from deap import algorithms, base, creator, tools
    name = "FitMax" if maximize else "FitMin"
    if not hasattr(creator, name):
        creator.create(name, base.Fitness, weights=(1.0,) if maximize else (-1.0,))
        creator.create("Ind" + name, list, fitness=getattr(creator, name))
    ind_cls = getattr(creator, "Ind" + name)
    random.seed(seed)
    tb = base.Toolbox()
    if kind == "permutation":
        tb.register("indices", random.sample, range(n), n)
        tb.register("individual", tools.initIterate, ind_cls, tb.indices)
        tb.register("mate", tools.cxPartialyMatched)
        tb.register("mutate", tools.mutShuffleIndexes, indpb=0.05)
        cxpb, mutpb = 0.7, 0.2
    elif kind == "integer":  # the OneMax example's loop with integer genes
        low, up = [b[0] for b in bounds], [b[1] for b in bounds]
        tb.register("genes", lambda: [random.randint(a, b) for a, b in bounds])
        tb.register("individual", tools.initIterate, ind_cls, tb.genes)
        tb.register("mate", tools.cxTwoPoint)
        tb.register("mutate", tools.mutUniformInt, low=low, up=up, indpb=0.05)
        cxpb, mutpb = 0.5, 0.2
    else:
        tb.register("bit", random.randint, 0, 1)
        tb.register("individual", tools.initRepeat, ind_cls, tb.bit, n)
        tb.register("mate", tools.cxTwoPoint)
        tb.register("mutate", tools.mutFlipBit, indpb=0.05)
        cxpb, mutpb = 0.5, 0.2
    tb.register("select", tools.selTournament, tournsize=3)
    population = [tb.individual() for _ in range(300)]
    spent = 0
    best = None
    better = (lambda a, b: a > b) if maximize else (lambda a, b: a < b)

    def evaluate(ind):
        nonlocal spent, best
        v = fitness(np.asarray(ind))
        spent += 1
        if best is None or better(v, best):
            best = v
        ind.fitness.values = (v,)
    for ind in population:
        evaluate(ind)
    while spent < budget:
        offspring = algorithms.varAnd(tb.select(population, len(population)), tb, cxpb, mutpb)
        for ind in offspring:
            if not ind.fitness.valid:
                evaluate(ind)
        population[:] = offspring
    return float(best), spent


def pymoo_ga(kind, n, fitness, budget, seed, maximize=False, bounds=None):
    from pymoo.algorithms.soo.nonconvex.ga import GA
    from pymoo.core.problem import ElementwiseProblem
    from pymoo.optimize import minimize
    sign = -1.0 if maximize else 1.0

    class P(ElementwiseProblem):
        def __init__(self):
            if kind == "permutation":
                super().__init__(n_var=n, n_obj=1, xl=0, xu=n - 1, vtype=int)
            elif kind == "integer":
                lo, hi = np.array(bounds).T
                super().__init__(n_var=n, n_obj=1, xl=lo, xu=hi, vtype=int)
            else:
                super().__init__(n_var=n, n_obj=1, xl=0, xu=1, vtype=bool)

        def _evaluate(self, x, out, *args, **kwargs):
            out["F"] = sign * fitness(np.asarray(x, dtype=np.int64))
    if kind == "permutation":
        from pymoo.operators.crossover.ox import OrderCrossover
        from pymoo.operators.mutation.inversion import InversionMutation
        from pymoo.operators.sampling.rnd import PermutationRandomSampling
        algorithm = GA(pop_size=100, sampling=PermutationRandomSampling(),
                       crossover=OrderCrossover(), mutation=InversionMutation(),
                       eliminate_duplicates=True)
    elif kind == "integer":  # its docs' integer operators: rounded SBX and PM
        from pymoo.operators.crossover.sbx import SBX
        from pymoo.operators.mutation.pm import PM
        from pymoo.operators.repair.rounding import RoundingRepair
        from pymoo.operators.sampling.rnd import IntegerRandomSampling
        algorithm = GA(pop_size=100, sampling=IntegerRandomSampling(),
                       crossover=SBX(prob=1.0, eta=3.0, vtype=float, repair=RoundingRepair()),
                       mutation=PM(prob=1.0, eta=3.0, vtype=float, repair=RoundingRepair()),
                       eliminate_duplicates=True)
    else:
        from pymoo.operators.crossover.pntx import TwoPointCrossover
        from pymoo.operators.mutation.bitflip import BitflipMutation
        from pymoo.operators.sampling.rnd import BinaryRandomSampling
        algorithm = GA(pop_size=100, sampling=BinaryRandomSampling(),
                       crossover=TwoPointCrossover(), mutation=BitflipMutation(),
                       eliminate_duplicates=True)
    res = minimize(P(), algorithm, ("n_evals", budget), seed=seed, verbose=False)
    return float(sign * res.F[0]), int(res.algorithm.evaluator.n_eval)


def pymoo_real_ga(f, d, budget, seed):
    """pymoo's GA as its users call it: GA() with its defaults on the box."""
    from pymoo.algorithms.soo.nonconvex.ga import GA
    from pymoo.core.problem import ElementwiseProblem
    from pymoo.optimize import minimize

    class P(ElementwiseProblem):
        def __init__(self):
            super().__init__(n_var=d, n_obj=1, xl=-5.0, xu=5.0)

        def _evaluate(self, x, out, *args, **kwargs):
            out["F"] = f(x)
    res = minimize(P(), GA(), ("n_evals", budget), seed=seed, verbose=False)
    return float(res.F[0]), int(res.algorithm.evaluator.n_eval)


def bv_de(f, d, budget, seed, candidate):
    import brenvald as bv
    genome = bv.Real(bounds=[(-5.0, 5.0)] * d)
    if isinstance(candidate, GeneSweep):
        return candidate.run(f, d, budget, seed)
    if isinstance(candidate, PolishSweep):
        walks = {} if candidate.refine is None else {"polish_sweep_refine": candidate.refine}
        if candidate.idle is not None:
            walks["polish_sweep_idle"] = candidate.idle
        if candidate.away is not None:
            walks["polish_sweep_away"] = candidate.away
        if candidate.fine is not None:
            walks["polish_sweep_fine"] = candidate.fine
        if candidate.fine is not False:
            # (The small steps' calls came out of the first Lbfgsb's share only later: the
            # candidates before that pinned to their whole share.)
            walks["polish_sweep_fine_early"] = bool(candidate.early)
        r = bv.run(genome=genome, algorithm=bv.De(seed=seed, polish_sweep=candidate.points,
                                                  **walks),
                   stop=bv.Stop(evaluations=budget), fitness=f)
        return float(f(r.best_genome)), int(r.evaluations)
    if candidate is None or isinstance(candidate, Polish):
        r = bv.run(genome=genome, algorithm=bv.De(seed=seed, polish=_share(candidate)),
                   stop=bv.Stop(evaluations=budget), fitness=f)
    elif isinstance(candidate, DeRule):
        r = bv.run(genome=genome, algorithm=candidate.algorithm(seed, d, budget),
                   stop=bv.Stop(evaluations=budget), fitness=f)
    else:
        settings = bv.Run(genome=genome, algorithm=bv.De(seed=seed),
                          stop=bv.Stop(evaluations=budget)).to_dict()
        settings["algorithm"].update(candidate(d, budget))
        r = bv.run(json.dumps(settings), f)
    return float(f(r.best_genome)), int(r.evaluations)


def bv_de_integer(f, bounds, budget, seed):
    import brenvald as bv
    r = bv.run(genome=bv.Integer(bounds=bounds), algorithm=bv.De(seed=seed),
               stop=bv.Stop(evaluations=budget), fitness=f)
    return float(r.best_fitness), int(r.evaluations)


def mixed_problem(function, d, m):
    """The mixed family's fitness of the reals x and the whole genes k (in -3..3), its
    least 0."""
    g = continuous_problem(function, d)
    best = np.random.default_rng(5000 + d + m).integers(-3, 4, m)
    which = np.arange(d) % m

    def f(x, k):
        k = np.asarray(k, dtype=float)
        return g(np.asarray(x, dtype=float) - 0.25 * k[which]) + float(np.sum((k - best) ** 2))
    return f


def bv_mixed(function, d, m, budget, seed, polish):
    import brenvald as bv
    f = mixed_problem(function, d, m)
    space = bv.Space({**{f"x{i}": bv.Uniform(-5.0, 5.0) for i in range(d)},
                      **{f"k{j}": bv.IntRange(-3, 3) for j in range(m)}})
    reals, whole = [f"x{i}" for i in range(d)], [f"k{j}" for j in range(m)]

    def named(p):
        return f([p[n] for n in reals], [p[n] for n in whole])
    r = bv.run(genome=space, algorithm=bv.De(seed=seed, polish=polish),
               stop=bv.Stop(evaluations=budget), fitness=named)
    return float(named(r.best_params)), int(r.evaluations)


def scipy_mixed(function, d, m, budget, seed):
    # As its documentation calls it with integrality, its polish on (the default): the
    # local method's calls come beyond maxiter's, counted in nfev.
    from scipy import optimize
    f = mixed_problem(function, d, m)
    n = d + m
    r = optimize.differential_evolution(
        lambda z: f(z[:d], z[d:]), [(-5.0, 5.0)] * d + [(-3, 3)] * m,
        integrality=[False] * d + [True] * m, polish=True, rng=seed,
        maxiter=max(1, budget // (15 * n) - 1))
    return float(f(r.x[:d], np.round(r.x[d:]))), int(r.nfev)


def bv_cmaes(f, d, budget, seed, candidate):
    import brenvald as bv
    algorithm = bv.Cmaes(seed=seed, **(candidate or {}))
    r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * d), algorithm=algorithm,
               stop=bv.Stop(evaluations=budget), fitness=f)
    return float(f(r.best_genome)), int(r.evaluations)


def pygmo_sade(f, d, budget, seed):
    import pygmo as pg

    class P:
        def fitness(self, x):
            return [f(x)]

        def get_bounds(self):
            return [-5.0] * d, [5.0] * d
    pop = pg.population(pg.problem(P()), size=20, seed=seed)
    pop = pg.algorithm(pg.sade(gen=max(1, budget // 20 - 1), seed=seed)).evolve(pop)
    return float(pop.champion_f[0]), int(pop.problem.get_fevals())


def scipy_de(f, d, budget, seed):
    from scipy import optimize
    r = optimize.differential_evolution(f, [(-5.0, 5.0)] * d, polish=False, rng=seed,
                                        maxiter=max(1, budget // (15 * d) - 1))
    return float(r.fun), int(r.nfev)


def nevergrad_de(f, d, budget, seed):
    import nevergrad as ng
    param = ng.p.Array(shape=(d,)).set_bounds(-5.0, 5.0)
    param.random_state = np.random.RandomState(seed)
    opt = ng.optimizers.TwoPointsDE(parametrization=param, budget=budget)
    rec = opt.minimize(f)
    return float(f(rec.value)), int(opt.num_tell)


def scipy_integer(f, bounds, budget, seed):
    from scipy import optimize
    n = len(bounds)
    r = optimize.differential_evolution(f, bounds, integrality=[True] * n, polish=False,
                                        rng=seed, maxiter=max(1, budget // (15 * n) - 1))
    return float(f(np.round(r.x))), int(r.nfev)


def bv_constrained(f, g, h, bounds, budget, seed, candidate):
    import brenvald as bv
    genome = bv.Real(bounds=bounds)
    constraints = list(g) + [bv.Equality(hi, tolerance=EQ_TOLERANCE) for hi in h]
    if candidate is None or isinstance(candidate, Polish):
        r = bv.run(genome=genome, algorithm=bv.De(seed=seed, polish=_share(candidate)),
                   stop=bv.Stop(evaluations=budget), fitness=f, constraints=constraints)
    elif isinstance(candidate, DeRule):
        r = bv.run(genome=genome, algorithm=candidate.algorithm(seed, len(bounds), budget),
                   stop=bv.Stop(evaluations=budget), fitness=f, constraints=constraints)
    else:
        settings = bv.Run(genome=genome, algorithm=bv.De(seed=seed),
                          stop=bv.Stop(evaluations=budget)).to_dict()
        settings["algorithm"].update(candidate(len(bounds), budget))
        r = bv.run(json.dumps(settings), f, constraints=constraints)
    return np.asarray(r.best_genome, dtype=float), int(r.evaluations)


def pymoo_constrained(f, g, h, bounds, budget, seed):
    from pymoo.algorithms.soo.nonconvex.ga import GA
    from pymoo.core.problem import ElementwiseProblem
    from pymoo.optimize import minimize
    lo, hi = np.array(bounds).T

    class P(ElementwiseProblem):
        def __init__(self):
            super().__init__(n_var=len(lo), n_obj=1, n_ieq_constr=len(g), n_eq_constr=len(h),
                             xl=lo, xu=hi)

        def _evaluate(self, x, out, *args, **kwargs):
            out["F"] = f(x)
            if g:
                out["G"] = [gi(x) for gi in g]
            if h:
                out["H"] = [hj(x) for hj in h]
    res = minimize(P(), GA(pop_size=100, eliminate_duplicates=True), ("n_evals", budget),
                   seed=seed, verbose=False)
    x = None if res.X is None else np.asarray(res.X, dtype=float).ravel()
    return x, int(res.algorithm.evaluator.n_eval)


def scipy_constrained(f, g, h, bounds, budget, seed):
    from scipy import optimize
    n = len(bounds)
    cons = [optimize.NonlinearConstraint(lambda x: np.array([gi(x) for gi in g]), -np.inf, 0.0)]
    if h:
        cons.append(optimize.NonlinearConstraint(lambda x: np.array([hj(x) for hj in h]),
                                                 -EQ_TOLERANCE, EQ_TOLERANCE))
    if not g:
        cons = cons[1:]
    r = optimize.differential_evolution(f, bounds, constraints=cons, polish=False, rng=seed,
                                        maxiter=max(1, budget // (15 * n) - 1))
    return np.asarray(r.x, dtype=float), int(r.nfev)


def pygmo_constrained(f, g, h, bounds, budget, seed):
    import pygmo as pg
    lo, hi = [list(v) for v in np.array(bounds).T]

    class P:
        def fitness(self, x):
            return [f(x)] + [hj(x) for hj in h] + [gi(x) for gi in g]

        def get_bounds(self):
            return lo, hi

        def get_nec(self):
            return len(h)

        def get_nic(self):
            return len(g)
    prob = pg.problem(P())
    prob.c_tol = [EQ_TOLERANCE] * len(h) + [0.0] * len(g)
    pop = pg.population(prob, size=20, seed=seed)
    # Its docs' form: cstrs_self_adaptive over de(1), a population of 20.
    algo = pg.algorithm(pg.cstrs_self_adaptive(iters=max(1, budget // 20 - 1),
                                               algo=pg.de(gen=1), seed=seed))
    pop = algo.evolve(pop)
    return np.asarray(pop.champion_x, dtype=float), int(pop.problem.get_fevals())


def bv_constrained_multi(kind, generations, seed, side):
    import brenvald as bv
    f, g, bounds = constrained_multi_problem(kind)
    m = len(f(np.array([(a + b) / 2 for a, b in bounds])))
    algorithm = {"nsga2": bv.Nsga2(seed=seed),
                 "nsga2_eta30": bv.Nsga2(seed=seed, variation=bv.Variation(
                     crossover=bv.SimulatedBinaryCrossover(eta=30)))}[side]
    r = bv.run(genome=bv.Real(bounds=bounds), algorithm=algorithm,
               objectives=["minimize"] * m, stop=bv.Stop(generations=generations), fitness=f,
               constraints=g)
    return front_feasible(r.front_genomes, f, g), int(r.evaluations)


def front_feasible(genomes, f, g):
    """The objectives of the genomes that meet every constraint (the others dropped)."""
    out = [f(np.asarray(x, dtype=float)) for x in np.asarray(genomes, dtype=float)
           if feasible(x, g, [])]
    return [list(map(float, v)) for v in out]


def pymoo_constrained_multi(kind, generations, seed):
    from pymoo.algorithms.moo.nsga2 import NSGA2
    from pymoo.core.problem import ElementwiseProblem
    from pymoo.optimize import minimize
    f, g, bounds = constrained_multi_problem(kind)
    lo, hi = np.array(bounds).T
    m = len(f((lo + hi) / 2))

    class P(ElementwiseProblem):
        def __init__(self):
            super().__init__(n_var=len(lo), n_obj=m, n_ieq_constr=len(g), xl=lo, xu=hi)

        def _evaluate(self, x, out, *args, **kwargs):
            out["F"] = f(x)
            out["G"] = [gi(x) for gi in g]
    res = minimize(P(), NSGA2(pop_size=100), ("n_gen", generations), seed=seed, verbose=False)
    genomes = [] if res.X is None else np.atleast_2d(res.X)
    return front_feasible(genomes, f, g), int(res.algorithm.evaluator.n_eval)


def das_dennis_rows(m):
    import brenvald as bv
    from brenvald.settings.multi_objective import _divisions
    return bv.das_dennis(m, _divisions(m))


def inverted_weights(m, eps=1e-4):
    """Das-Dennis rows λ as 1 / (λ + eps), each row summing to 1: Tchebycheff's subproblem
    optimum then lies on the ray of λ."""
    w = 1.0 / (das_dennis_rows(m) + eps)
    return w / w.sum(axis=1, keepdims=True)


def bv_multi(kind, m, generations, seed, side):
    import brenvald as bv
    f, n = multi_problem(kind, m)
    genome = bv.Real(bounds=[(0.0, 1.0)] * n)
    def nsga3(shuffled=False, **variation):
        # The candidates draw each tournament's contestants at random, as they were
        # raced, unless `shuffled`.
        return bv.Nsga3(seed=seed, shuffled_tournaments=shuffled,
                        variation=bv.Variation(**variation))
    algorithm = {"moead": bv.Moead(seed=seed), "nsga3": bv.Nsga3(seed=seed),
                 # On the plain rows, as these candidates were raced; not normalised.
                 "moead_tch": bv.Moead(seed=seed, decomposition=bv.Tchebycheff(),
                                       weights=das_dennis_rows(m), normalize=False),
                 "moead_pbi": bv.Moead(seed=seed, decomposition=bv.Pbi(theta=5.0),
                                       weights=das_dennis_rows(m), normalize=False),
                 "moead_tch_inverted": bv.Moead(seed=seed, decomposition=bv.Tchebycheff(),
                                                weights=inverted_weights(m), normalize=False),
                 # The objectives normalised by the ideal and nadir estimates.
                 "moead_norm": bv.Moead(seed=seed, decomposition=bv.Tchebycheff(),
                                        weights=inverted_weights(m), normalize=True),
                 "moead_norm_plain": bv.Moead(seed=seed, decomposition=bv.Tchebycheff(),
                                              weights=das_dennis_rows(m), normalize=True),
                 "moead_pbi_norm": bv.Moead(seed=seed, decomposition=bv.Pbi(theta=5.0),
                                            weights=das_dennis_rows(m), normalize=True),
                 # The nadir from the extreme points kept over the run.
                 "moead_norm_ext": bv.Moead(seed=seed, decomposition=bv.Tchebycheff(),
                                            weights=inverted_weights(m), normalize=True,
                                            nadir="extremes"),
                 "nsga3_eta30": nsga3(crossover=bv.SimulatedBinaryCrossover(eta=30)),
                 "nsga3_eta20": nsga3(crossover=bv.SimulatedBinaryCrossover(eta=20)),
                 "nsga3_eta30_pm30": nsga3(crossover=bv.SimulatedBinaryCrossover(eta=30),
                                           mutate=bv.PolynomialMutation(eta=30)),
                 # pymoo's NSGA3 mutates a child with chance 0.9 (its PM's prob): that
                 # chance beside the crossover's eta; `nsga3_plain` is Variation() as given,
                 # the default before these.
                 "nsga3_plain": nsga3(),
                 "nsga3_m09": nsga3(mutation_rate=0.9),
                 "nsga3_eta20_m09": nsga3(crossover=bv.SimulatedBinaryCrossover(eta=20),
                                          mutation_rate=0.9),
                 "nsga3_eta30_m09": nsga3(crossover=bv.SimulatedBinaryCrossover(eta=30),
                                          mutation_rate=0.9),
                 # Tournaments whose contestants come in turn from shuffles of the
                 # population, as pymoo's NSGA3 deals them (the package's default since),
                 # on the variation of `nsga3_eta20_m09`.
                 "nsga3_shuffled": nsga3(True, crossover=bv.SimulatedBinaryCrossover(eta=20),
                                         mutation_rate=0.9),
                 "nsga2": bv.Nsga2(seed=seed)}[side]
    r = bv.run(genome=genome, algorithm=algorithm, objectives=["minimize"] * m,
               stop=bv.Stop(generations=generations), fitness=f)
    front = np.asarray(r.front_objectives, dtype=float)
    return front.tolist(), int(r.evaluations)


def pymoo_multi(kind, m, generations, seed, side):
    from pymoo.core.problem import ElementwiseProblem
    from pymoo.optimize import minimize
    f, n = multi_problem(kind, m)

    class P(ElementwiseProblem):
        def __init__(self):
            super().__init__(n_var=n, n_obj=m, xl=0.0, xu=1.0)

        def _evaluate(self, x, out, *args, **kwargs):
            out["F"] = np.asarray(f(x), dtype=float)
    dirs = das_dennis_rows(m)
    if side == "pymoo_moead":
        from pymoo.algorithms.moo.moead import MOEAD
        algorithm = MOEAD(dirs, n_neighbors=15, prob_neighbor_mating=0.7)
    else:
        from pymoo.algorithms.moo.nsga3 import NSGA3
        algorithm = NSGA3(ref_dirs=dirs, pop_size=len(dirs))
    res = minimize(P(), algorithm, ("n_gen", generations), seed=seed, verbose=False)
    return np.atleast_2d(res.F).tolist(), int(res.algorithm.evaluator.n_eval)


# ---- the candidates the defaults are chosen among ---------------------------------------


def de_rule(k, p=0.5, memory=10, least=40, most=18, collapse=None):
    """L-SHADE over the budget from B / (k·D) genomes (max(least, D) to most·D), pulled
    towards the best p, SHADE's memory of `memory` entries; with `collapse`, a restart
    once the members' values agree within that fraction of the best's."""
    def written(d, budget):
        first = max(least, d, min(most * d, round(budget / (k * d))))
        out = {"population_size": max(4, min(budget, first)), "l_shade": budget,
               "strategy": {"p": p, "archive": 2.6}, "control": {"memory": memory},
               "restarts": "never"}
        if collapse is not None:
            out["collapse_restart"] = collapse
        return out
    return written


class Polish:
    """The package's De as it stands with this `polish` share (None: without), run
    through the settings objects (the polish is the package's, not the module's)."""

    def __init__(self, share):
        self.share = share


def _share(candidate):
    return None if candidate is None else candidate.share


def first_floored(budget, d):
    """The first population as the package sizes it: B / (25·D), at least max(40, D), at
    most 18·D."""
    return max(40, d, min(18 * d, (budget + 25 * d // 2) // (25 * d)))


def first_unfloored(budget, d):
    """B / (25·D), at least 40, at most 18·D: no member per gene where the budget per gene
    is small."""
    return max(40, min(18 * d, (budget + 25 * d // 2) // (25 * d)))


def first_wide(budget, d):
    """Half as many again as `first_floored`, at most 18·D: a wider start for a schedule
    that falls fast from it."""
    return min(18 * d, first_floored(budget, d) * 3 // 2)


def first_floored_while_long(budget, d):
    """One member per gene only while each keeps 2,500 evaluations of the budget."""
    return max(40, min(d, budget // 2500), min(18 * d, (budget + 25 * d // 2) // (25 * d)))


def first_half_floored(budget, d):
    """One member per two genes at least, beside 40."""
    return max(40, (d + 1) // 2, min(18 * d, (budget + 25 * d // 2) // (25 * d)))


class PolishSweep:
    """The package's default De with its polish's gene sweep, `polish_sweep` points a gene,
    `refine` of them walked down along the gene (polish_sweep_refine; None: left out) and
    the sweeps ended after `idle` in a row that move no gene (polish_sweep_idle; 0: on
    while they fit; None: left out) and, where `away`, the best point away from a gene's
    value walked beside a best point near it (polish_sweep_away; None: left out), the small
    steps at the end of the sweeps (polish_sweep_fine) and, where `early`, their calls kept
    out of the first Lbfgsb's share too (polish_sweep_fine_early; else off)."""

    def __init__(self, points, refine=None, idle=None, away=None, fine=None, early=None):
        self.points, self.refine, self.idle, self.away = points, refine, idle, away
        self.fine, self.early = fine, early


class DeRule:
    """The package's De (L-SHADE over the budget, p = 0.5, Shade's memory, the collapse
    guard) with the first population `first(budget, genes)`, this polish share (0: none)
    and memory, every field written out over De's share of the budget as the package
    writes them, so the race needs no change to the package: with `first_floored`, 0.2, 100
    and genes=1 (`bv_floor_g1`) it is the package's default, bit for bit; `bv_floor` is the
    default before the collapse restart dealt one gene a member. (Rows stored before the sweep
    after the polish became the default, `polish_sweep`, were made without it, as were those
    of `Polish`: a De given polish_sweep=0 repeats them; those stored before the sweeps went on
    after one that moved no gene ended there: polish_sweep_idle=1 repeats them; those stored
    before the small steps' calls came out of the first Lbfgsb's share too:
    polish_sweep_fine_early=False repeats them.)"""

    def __init__(self, first, share, memory=100, low_cr=None, exponent=None, crossover=None,
                 strategy=None, collapse=1e-6, genes=None, p_end=None,
                 adaptive=None):
        self.first, self.share, self.memory, self.low_cr = first, share, memory, low_cr
        self.exponent, self.crossover, self.strategy = exponent, crossover, strategy
        self.collapse, self.genes, self.p_end = collapse, genes, p_end
        self.adaptive = adaptive

    def algorithm(self, seed, d, budget):
        import brenvald as bv
        b = budget - (max(1, round(self.share * budget)) if self.share else 0)
        return bv.De(seed=seed, population_size=max(4, min(b, self.first(b, d))), l_shade=b,
                     strategy=self.strategy or bv.CurrentToPBest(p=0.5, archive=2.6),
                     control=bv.Shade(memory=self.memory), restarts="never",
                     evaluation_budget=b, collapse_restart=self.collapse, polish=self.share,
                     low_cr_share=self.low_cr, reduction_exponent=self.exponent,
                     crossover=self.crossover, collapse_genes=self.genes,
                     **{k: v for k, v in (("p_end", self.p_end),
                                          ("self_adaptive", self.adaptive)) if v is not None})


class DeRuleByGenes(DeRule):
    """`high` from `at` genes on, else `low`: a rule for many genes beside the one for few."""

    def __init__(self, low, high, at):
        self.low, self.high, self.at = low, high, at

    def algorithm(self, seed, d, budget):
        return (self.high if d >= self.at else self.low).algorithm(seed, d, budget)


def de_before(d, budget):
    # The rule before this suite: switching at 2,000 evaluations per gene.
    if budget < 2000 * d:
        return {"population_size": max(40, d), "l_shade": budget,
                "strategy": {"p": 0.5, "archive": 2.6}, "control": {"memory": 10},
                "restarts": "never"}
    per = 60 * d
    return {"population_size": max(30, min(100, (budget + per // 2) // per)),
            "strategy": {"max_p": 0.5, "archive": 1.0}, "control": {"memory": 6},
            "restarts": "never"}


DE_HIGH = {"bv_floor": DeRule(first_floored, 0.2),
           "bv_floor_p0": DeRule(first_floored, 0),
           "bv_unfloor": DeRule(first_unfloored, 0.2),
           "bv_unfloor_p10": DeRule(first_unfloored, 0.1),
           "bv_unfloor_p0": DeRule(first_unfloored, 0),
           "bv_long": DeRule(first_floored_while_long, 0.2),
           "bv_half": DeRule(first_half_floored, 0.2),
           # Shade's memory, 100 since before the polish, which now finishes the valleys
           # the long memory was for.
           "bv_floor_m10": DeRule(first_floored, 0.2, 10),
           "bv_floor_m30": DeRule(first_floored, 0.2, 30),
           # A share of the trials crossed at 1/D, which on a separable function moves
           # one gene out of a wrong basin while the others stay.
           "bv_floor_lowcr50": DeRule(first_floored, 0.2, low_cr=0.5),
           "bv_floor_lowcr70": DeRule(first_floored, 0.2, low_cr=0.7),
           "bv_floor_lowcr90": DeRule(first_floored, 0.2, low_cr=0.9),
           # The population falling as the budget's share to a power below 1: fast from
           # the first population, slowly near the end, for more generations.
           "bv_floor_pow50": DeRule(first_floored, 0.2, exponent=0.5),
           "bv_floor_pow35": DeRule(first_floored, 0.2, exponent=0.35),
           "bv_floor_pow25": DeRule(first_floored, 0.2, exponent=0.25),
           "bv_floor_pow70": DeRule(first_floored, 0.2, exponent=0.7),
           "bv_wide_pow50": DeRule(first_wide, 0.2, exponent=0.5),
           "bv_wide_pow35": DeRule(first_wide, 0.2, exponent=0.35),
           # The exponential crossover (a run of adjacent genes from the mutant): on the
           # default, on rand/1 (pygmo's sade's shape on the default's shrinking
           # population), and with a short memory, which lets CR climb to the high rates
           # a long run needs sooner.
           "bv_floor_exp": DeRule(first_floored, 0.2, crossover="exponential"),
           "bv_floor_rand1_exp": DeRule(first_floored, 0.2, crossover="exponential",
                                        strategy="rand1"),
           "bv_floor_exp_m10": DeRule(first_floored, 0.2, 10, crossover="exponential"),
           # The collapse restart at a looser tolerance, so that it fires while the budget
           # leaves room for several, alone and beside smaller first populations, whose
           # extra generations it would guard.
           "bv_floor_c3": DeRule(first_floored, 0.2, collapse=1e-3),
           "bv_floor_c4": DeRule(first_floored, 0.2, collapse=1e-4),
           "bv_unfloor_c3": DeRule(first_unfloored, 0.2, collapse=1e-3),
           "bv_half_c3": DeRule(first_half_floored, 0.2, collapse=1e-3),
           # The collapse restart's members each drawing a few genes anew (collapse_genes),
           # dealt from one shuffle, instead of each gene with a chance that grows to 1.
           "bv_floor_g1": DeRule(first_floored, 0.2, genes=1),
           "bv_floor_g3": DeRule(first_floored, 0.2, genes=3),
           "bv_floor_c3_g1": DeRule(first_floored, 0.2, collapse=1e-3, genes=1),
           # Current-to-pbest's p falling over the shrinking from 0.5 to p_end, so that
           # the run turns greedier as the budget runs out.
           "bv_g1_pend20": DeRule(first_floored, 0.2, genes=1, p_end=0.2),
           "bv_g1_pend10": DeRule(first_floored, 0.2, genes=1, p_end=0.1),
           "bv_g1_pend05": DeRule(first_floored, 0.2, genes=1, p_end=0.05),
           # Each member's own F and CR, kept from its winning trials (self_adaptive), in
           # place of Shade's memory.
           "bv_g1_jde": DeRule(first_floored, 0.2, genes=1, adaptive=True),
           # The same on rand/1, the mutation the self-adaptive control was made with.
           "bv_g1_jde_rand1": DeRule(first_floored, 0.2, genes=1, adaptive=True,
                                     strategy="rand1"),
           "bv_g1_pend30": DeRule(first_floored, 0.2, genes=1, p_end=0.3),
           # rand/1 on Shade's memory: which of the two made the self-adaptive rand/1's gain.
           "bv_g1_rand1": DeRule(first_floored, 0.2, genes=1, strategy="rand1")}
# The self-adaptive rand/1 from 100 genes on, where it cleared Styblinski-Tang at 200 genes
# and Griewank at 120 on the choosing half; below, the default, which it lost Griewank at 50
# and Rosenbrock at 30 to.
DE_HIGH["bv_g1_jde_rand1_d100"] = DeRuleByGenes(DE_HIGH["bv_floor_g1"],
                                                DE_HIGH["bv_g1_jde_rand1"], 100)
# The package's default, its best then searched gene by gene (de_gene_sweep.py): L-BFGS-B,
# then on the evaluations it leaves a sweep of 8 points across each gene's range, L-BFGS-B
# again after a sweep that moved a gene (`bv_g1_sweep8`); 4 or 16 points; L-BFGS-B again
# after every sweep; the sweeps before L-BFGS-B, on half the polish's share; the same with
# De on 0.7 of the budget; steps of 0.4 of the range halving per gene in place of the points;
# the genes in their own order each sweep.
DE_HIGH.update({
    "bv_g1_sweep8": GeneSweep(8), "bv_g1_sweep4": GeneSweep(4),
    "bv_g1_sweep16": GeneSweep(16), "bv_g1_sweep8_restart": GeneSweep(8, restart=True),
    "bv_g1_sweep8_first": GeneSweep(8, "before"),
    "bv_g1_sweep8_first_de70": GeneSweep(8, "before", de_share=0.7, cap=0.34),
    "bv_g1_steps": GeneSweep(0, steps=True),
    "bv_g1_sweep8_inorder": GeneSweep(8, shuffled=False),
    # The same sweep as the package's setting, its draws from De's seed and best.
    # (Without the walks, which are the default since: their rows as they were stored.)
    "bv_polish_sweep8": PolishSweep(8, refine=0, idle=1),
    # Each gene's best few of the 8 points walked down their basins along that gene before
    # they are compared (de_gene_sweep.descend: the points a quarter slice either side,
    # then steps doubling to a bracket and parabolas through it), so that a point in a
    # better basin is judged by its basin's bottom: the best 1, 2 or 3 points, 6 or 4
    # calls each; 32 points a gene; the most of 8, 16 and 32 whose sweep fits in a quarter
    # of what is left; 16 points with the best 2 walked down.
    "bv_g1_sweep8_walk1": GeneSweep(8, refine=(1, 6)),
    "bv_g1_sweep8_walk2": GeneSweep(8, refine=(2, 6)),
    "bv_g1_sweep8_walk3x4": GeneSweep(8, refine=(3, 4)),
    "bv_g1_sweep32": GeneSweep(32),
    "bv_g1_sweep_more": GeneSweep(8, more=(8, 16, 32)),
    "bv_g1_sweep16_walk2": GeneSweep(16, refine=(2, 6)),
    # Sweeps again after one that moved no gene, with new offsets, while they fit.
    "bv_g1_sweep8_walk1_persist": GeneSweep(8, refine=(1, 6), persist=True),
    # ... and sweeps that end after two in a row that moved no gene.
    "bv_g1_sweep8_walk1_idle2": GeneSweep(8, refine=(1, 6), idle=2),
    # The walks as the package's setting (polish_sweep_refine), its draws from De's seed and
    # best: the best point of each gene's 8 walked down, first on the choosing half.
    # (Their sweeps ended after one that moved no gene, as the package's did then.)
    # (Each with the walks of the best points alone, as the package's were then.)
    "bv_polish_sweep8_walk1": PolishSweep(8, refine=1, idle=1, away=False, fine=False),
    # Sweeps on after one that moved no gene as the package's setting (polish_sweep_idle):
    # while they fit in the budget, or until two in a row moved none.
    "bv_polish_sweep8_walk1_on": PolishSweep(8, refine=1, idle=0, away=False, fine=False),
    "bv_polish_sweep8_walk1_idle2": PolishSweep(8, refine=1, idle=2, away=False, fine=False),
    # Where a gene's best point lies within half a slice of its value (the basin it is in),
    # the best point farther away walked too (polish_sweep_away): on Rastrigin at 250 genes
    # seed 7's gene left at 0.995 walked back to its own basin or to its mirror at the same
    # height, sweep on sweep. Tried and not kept (docs/benchmarks.md), raced as trial
    # settings at commits fd3ecac7 and 62f07469: Lbfgsb held back while the sweeps move genes
    # (`bv_polish_sweep8_walk1_on_held`), the walk skipped where the best point is near
    # (`_on_near`), both (`_on_held_near`), and the best point away walked in place of the
    # best (`_on_away`).
    # (Without the small steps at the end of the sweeps, which came after it.)
    "bv_polish_sweep8_walk1_on_also": PolishSweep(8, refine=1, idle=0, away=True, fine=False),
    # Each gene's value walked along the gene from steps a ten-thousandth of its range (16
    # calls) where Lbfgsb stopped short of a kink or a cusp (Alpine at 250 genes kept its
    # genes 2e-5 off the roots of its kinks, three on the hump between two roots): at the end
    # of the sweeps, kept from the start only where 4 genes' steps first took more than
    # rounding off the score (polish_sweep_fine=True, the default). Tried and not kept (rows
    # in bench/results/defaults_suite_de_sweepfine.jsonl under their names): the walk in
    # every sweep while it took more than a thousandth off the score
    # (`bv_polish_sweep8_walk1_on_also_fine`), the pass at the end always kept
    # (`_fine_end`), and that pass kept out of the first Lbfgsb's share too
    # (`_fine_end_lbfgsb`).
    "bv_polish_sweep8_walk1_on_also_fine_probe": PolishSweep(8, refine=1, idle=0, away=True,
                                                             fine=True),
    # The small steps' calls kept out of the first Lbfgsb's share too (Alpine at 250 genes,
    # seed 2: Lbfgsb crawled along the kinks to the end of its share, 0.0029 to 0.0026, so no
    # sweep or small step ran); where that run ends on its share, 4 genes walked from small
    # steps weigh their gain a call against Lbfgsb's over its last quarter of calls, and the
    # faster has the rest: the steps over every gene, then Lbfgsb again; or Lbfgsb going on
    # from its save. No probe where that quarter took Lbfgsb's score down by half or more
    # (still converging: it goes on). polish_sweep_fine_early=True, the default. Tried and
    # not kept (rows in bench/results/defaults_suite_de_sweepearly.jsonl under their names,
    # raced as trial settings at commits 4a6f91d3 and d884af34): the probe weighed against
    # Lbfgsb's gain a call since De's best and always run (`_fine_early`), the same against
    # its last quarter (`_fine_early_tail`), and the probe cut at the first gene that left
    # it slower than Lbfgsb since De's best (`_fine_early_cut`).
    # (Not raced here: neighbouring genes moved together after a sweep that took no more
    # than rounding off the score, `bv_polish_sweep8_pairs`, a trial setting at commit
    # 54501740 whose rows are in results/defaults_suite_de_pairs.jsonl; run on that build.)
    "bv_polish_sweep8_walk1_on_also_fine_early_still": PolishSweep(
        8, refine=1, idle=0, away=True, fine=True, early=True)})


# Duplicate elimination and pymoo's GA's other defaults (binary tournaments, (mu + lambda)
# survival) over the package's Ga as it stood (`bv_before`: one elite, no duplicate check,
# tournaments of 3), each written out so that the races stay what they were.
_GEN1 = {"type": "generational", "elitism": 1}
_MPL = {"type": "mu_plus_lambda", "lambda": 100}
_T2, _T3 = {"type": "tournament", "size": 2}, {"type": "tournament", "size": 3}
GA_DUPLICATES = {
    "bv_before": {"select": _T3, "scheme": _GEN1, "eliminate_duplicates": False},
    "bv_dup": {"select": _T3, "scheme": _GEN1, "eliminate_duplicates": True},
    "bv_mpl": {"select": _T3, "scheme": _MPL, "eliminate_duplicates": False},
    "bv_mpl_dup": {"select": _T3, "scheme": _MPL, "eliminate_duplicates": True},
    "bv_t2_mpl_dup": {"select": _T2, "scheme": _MPL, "eliminate_duplicates": True}}
# The variation on real genes: simulated binary crossover and polynomial mutation at 1/n
# a gene, over tournaments of 2, (mu + lambda) and duplicates bred again unless named
# otherwise. `bv_sbx15_pm20` is pymoo's GA as its users call it (crossover at 0.9, each
# child mutated at 0.9) but for its tournaments, drawn with replacement; `bv_mpl_dup`
# above is the package's default they were raced against (tournaments of 3, every child
# mutated), and `bv_t2_mpl_dup` is `bv_sbx15_pm20` with every child mutated. Each made
# when the run is written, so that the rate per gene follows the genome's length.
def ga_variation(sbx=15.0, pm=20.0, tournament=2, scheme=_MPL, duplicates=True,
                 crossover_rate=0.9, mutation_rate=0.9, shuffled=False):
    def written():
        import brenvald as bv
        out = {"select": {"type": "tournament", "size": tournament},
               "crossover": bv.SimulatedBinaryCrossover(eta=sbx),
               "mutate": bv.PolynomialMutation(eta=pm), "crossover_rate": crossover_rate,
               "mutation_rate": mutation_rate, "scheme": scheme,
               "eliminate_duplicates": duplicates}
        if shuffled:  # the contestants dealt from shuffles, as pymoo's tournaments are
            out["shuffled_tournaments"] = True
        return out
    return written


GA_OPERATORS = {
    "bv_sbx15_pm20": ga_variation(),
    "bv_sbx15_pm20_gen": ga_variation(scheme=_GEN1),
    "bv_sbx15_pm20_nodup": ga_variation(duplicates=False),
    "bv_sbx10_pm10": ga_variation(10.0, 10.0),
    "bv_sbx20_pm30": ga_variation(20.0, 30.0),
    # Raced after: the tournaments dealt from shuffles, on pymoo's GA's settings (pymoo's
    # GA whole, the package's default since) and on the earlier default's.
    "bv_sbx15_pm20_shuffled": ga_variation(shuffled=True),
    "bv_mpl_dup_shuffled": ga_variation(tournament=3, mutation_rate=1.0, shuffled=True),
}
_BITS = {"crossover": {"type": "point", "points": 2}}  # the package's Ga on bits
# Side name: what it races. "bv" is always the package's default as it stands.
CANDIDATES = {
    "permutation": {"bv_c9m10": {"crossover_rate": 0.9, "mutation_rate": 1.0},  # before
                    "bv_c7m2": {"crossover_rate": 0.7, "mutation_rate": 0.2},
                    "bv_c9m2": {"crossover_rate": 0.9, "mutation_rate": 0.2}},
    "binary": {"bv_c9m10": {"crossover_rate": 0.9, "mutation_rate": 1.0},  # before
               "bv_c7m2": {"crossover_rate": 0.7, "mutation_rate": 0.2},
               "bv_c7m5": {"crossover_rate": 0.7, "mutation_rate": 0.5},
               "bv_2pt": {"crossover": {"type": "point", "points": 2}},
               "bv_2pt_c7m5": {"crossover": {"type": "point", "points": 2},
                               "crossover_rate": 0.7, "mutation_rate": 0.5},
               "bv_2pt_pop200": {"crossover": {"type": "point", "points": 2},
                                 "population_size": 200},
               "bv_2pt_t2": {"crossover": {"type": "point", "points": 2},
                             "select": {"type": "tournament", "size": 2}},
               "bv_2pt_m5": {"crossover": {"type": "point", "points": 2},
                             "mutation_rate": 0.5},
               **{name: {**_BITS, **c} for name, c in GA_DUPLICATES.items()}},
    "continuous": {"bv_before": de_before, "bv_k25": de_rule(25),
                   "bv_k25_p25_m100": de_rule(25, 0.25, 100),
                   "bv_k25_m100": de_rule(25, 0.5, 100),
                   "bv_pkg": Polish(None), "bv_polish05": Polish(0.05),
                   "bv_polish10": Polish(0.1), "bv_polish20": Polish(0.2),
                   # Larger shares for the polish's sweeps, which on the wells of many genes
                   # still moved genes as the budget ran out.
                   "bv_polish25": Polish(0.25), "bv_polish30": Polish(0.3),
                   "bv_polish40": Polish(0.4),
                   # De's phase handed over to the polish at the first generation within
                   # the first three quarters of its share where every gene's spread over
                   # the population is a thousandth of its range or less and the scores
                   # agree within 1e-4 of the best's. Raced as trial forms on a branch (rows
                   # in bench/results/defaults_suite_de_handover.jsonl under their names): the
                   # spread alone at 1e-3, 1e-4 and 1e-5 of the range (`bv_handover3`, `4`,
                   # `5`), with the scores within 1e-2 and 1e-4 (`bv_handover3_v2`, `_v4`),
                   # and `_v4` within the first three quarters (`bv_handover3_v4_b75`),
                   # then that form built as a setting on a branch (`bv_handover`, its
                   # held-out rows). None is a setting of the package.
                   "bv_k25_m100_c6": de_rule(25, 0.5, 100, collapse=1e-6),
                   # The default as it stands (a member per gene at least, the polish 0.2,
                   # the collapse guard) as `bv_floor`, against first populations sized
                   # from the budget per gene, the polish's share and Shade's memory.
                   **DE_HIGH},
    "multi": {"moead_tch": None, "moead_pbi": None, "moead_tch_inverted": None,
              "moead_norm": None, "moead_norm_plain": None, "moead_pbi_norm": None,
              "moead_norm_ext": None,
              "nsga3_eta30": None, "nsga3_eta20": None, "nsga3_eta30_pm30": None,
              "nsga3_plain": None, "nsga3_m09": None, "nsga3_eta20_m09": None,
              "nsga3_eta30_m09": None, "nsga3_shuffled": None},
    "integer": {"bv_c9m10": {"crossover_rate": 0.9, "mutation_rate": 1.0},  # the default
                "bv_2pt": {"crossover": {"type": "point", "points": 2}},
                "bv_c7m5": {"crossover_rate": 0.7, "mutation_rate": 0.5},
                "bv_m2n": {"mutate": {"type": "uniform", "count": 2}},
                "bv_m5": {"mutation_rate": 0.5},
                "bv_2pt_m5": {"crossover": {"type": "point", "points": 2},
                              "mutation_rate": 0.5},
                **GA_DUPLICATES},
    "constrained": {"bv_k25_m100": de_rule(25, 0.5, 100),  # the default
                    "bv_k25_p25_m100": de_rule(25, 0.25, 100),
                    "bv_k10_m100": de_rule(10, 0.5, 100),
                    "bv_pkg": Polish(None), "bv_polish05": Polish(0.05),
                    "bv_polish10": Polish(0.1), "bv_polish20": Polish(0.2)},
    "constrained_multi": {"nsga2_eta30": None},
    "cmaes": {"cmaes_never": {"restarts": "never"}, "cmaes_ipop": {"restarts": "ipop"},
              "cmaes_bipop": {"restarts": "bipop"}},
    "ga_real": {**GA_DUPLICATES, **GA_OPERATORS},
    # De alone on the whole budget (the default), against the polish given on the reals,
    # the whole genes held at De's best (`bv_polish20`, polish=0.2).
    "mixed": {"bv": None},
}
PEERS = {"permutation": ("deap", "pymoo"), "binary": ("deap", "pymoo"),
         "continuous": ("sade", "scipy", "nevergrad"), "multi": ("pymoo_moead", "pymoo_nsga3"),
         "integer": ("deap", "pymoo", "scipy"), "constrained": ("pymoo", "scipy", "pygmo"),
         "constrained_multi": ("pymoo_nsga2",), "cmaes": (), "ga_real": ("pymoo",),
         "mixed": ("scipy",)}
OURS = {"multi": ("moead", "nsga3"), "constrained_multi": ("nsga2",),
        "integer": ("bv", "bv_de"), "mixed": ("bv", "bv_polish20")}
# The candidate that was the default before this suite, by family.
BEFORE = {"permutation": "bv_c9m10", "binary": "bv_c9m10", "continuous": "bv_before",
          "multi": "moead_pbi", "integer": "bv_c9m10", "constrained": "bv_k25_m100",
          "constrained_multi": "nsga2", "cmaes": "cmaes_never", "ga_real": "bv_before",
          "mixed": "bv"}


def one(task):
    family, row, side, seed, scale = task
    name = row[0]
    out = {"family": family, "problem": name, "side": side, "seed": seed,
           "half": half_of(family, name)}
    if family in ("permutation", "binary"):
        _, kind, n, budget = row
        budget = max(1000, int(budget * scale))
        maximize = family == "binary"
        f, ref = (permutation_problem if family == "permutation" else binary_problem)(kind, n)
        import brenvald as bv
        genome = bv.Permutation(length=n) if family == "permutation" else bv.Binary(length=n)
        if side == "bv":
            v, spent = bv_ga(genome, f, budget, seed, {}, maximize)
        elif side.startswith("bv_"):
            v, spent = bv_ga(genome, f, budget, seed, CANDIDATES[family][side], maximize)
        elif side == "deap":
            v, spent = deap_ga(family, n, f, budget, seed, maximize)
        else:
            v, spent = pymoo_ga(family, n, f, budget, seed, maximize)
        out.update(value=v, reference=ref, evaluations=spent, budget=budget)
    elif family == "ga_real":
        _, function, d, factor = row
        budget = max(100, int(factor * d * scale))
        f = continuous_problem(function, d)
        import brenvald as bv
        if side == "pymoo":
            v, spent = pymoo_real_ga(f, d, budget, seed)
        else:
            v, spent = bv_ga(bv.Real(bounds=[(-5.0, 5.0)] * d), f, budget, seed,
                             {} if side == "bv" else CANDIDATES[family][side])
        out.update(value=v, reference=0.0, evaluations=spent, budget=budget)
    elif family == "cmaes":
        _, function, d, factor = row
        budget = max(100, int(factor * d * scale))
        f = continuous_problem(function, d)
        v, spent = bv_cmaes(f, d, budget, seed,
                            None if side == "bv" else CANDIDATES[family][side])
        out.update(value=v, reference=0.0, evaluations=spent, budget=budget)
    elif family == "continuous":
        _, function, d, factor = row
        budget = max(100, int(factor * d * scale))
        f = continuous_problem(function, d)
        began = time.perf_counter()  # the wall time of the run, for the sides' ratios
        if side == "bv":
            v, spent = bv_de(f, d, budget, seed, None)
        elif side.startswith("bv_"):
            v, spent = bv_de(f, d, budget, seed, CANDIDATES[family][side])
        elif side == "sade":
            v, spent = pygmo_sade(f, d, budget, seed)
        elif side == "scipy":
            v, spent = scipy_de(f, d, budget, seed)
        else:
            v, spent = nevergrad_de(f, d, budget, seed)
        out.update(value=v, reference=0.0, evaluations=spent, budget=budget,
                   seconds=round(time.perf_counter() - began, 3))
    elif family == "integer":
        _, kind, n, budget = row
        budget = max(1000, int(budget * scale))
        f, bounds, ref = integer_problem(kind, n)
        if side == "scipy":
            v, spent = scipy_integer(f, bounds, budget, seed)
        elif side == "deap":
            v, spent = deap_ga("integer", n, f, budget, seed, bounds=bounds)
        elif side == "pymoo":
            v, spent = pymoo_ga("integer", n, f, budget, seed, bounds=bounds)
        elif side == "bv_de":
            v, spent = bv_de_integer(f, bounds, budget, seed)
        else:
            import brenvald as bv
            v, spent = bv_ga(bv.Integer(bounds=bounds), f, budget, seed,
                             {} if side == "bv" else CANDIDATES[family][side])
        out.update(value=v, reference=ref, evaluations=spent, budget=budget)
    elif family == "mixed":
        _, function, d, m, budget = row
        budget = max(1000, int(budget * scale))
        if side == "scipy":
            v, spent = scipy_mixed(function, d, m, budget, seed)
        else:
            share = 0.2 if side == "bv_polish20" else None
            v, spent = bv_mixed(function, d, m, budget, seed, share)
        out.update(value=v, reference=0.0, evaluations=spent, budget=budget)
    elif family == "constrained":
        _, kind, n, budget = row
        budget = max(500, int(budget * scale))
        f, g, h, bounds, ref = constrained_problem(kind, n)
        if side == "pymoo":
            x, spent = pymoo_constrained(f, g, h, bounds, budget, seed)
        elif side == "scipy":
            x, spent = scipy_constrained(f, g, h, bounds, budget, seed)
        elif side == "pygmo":
            x, spent = pygmo_constrained(f, g, h, bounds, budget, seed)
        else:
            x, spent = bv_constrained(f, g, h, bounds, budget, seed,
                                      None if side == "bv" else CANDIDATES[family][side])
        ok = x is not None and feasible(x, g, h)
        out.update(value=f(x) if x is not None else None, feasible=bool(ok), reference=ref,
                   evaluations=spent, budget=budget)
    elif family == "constrained_multi":
        _, kind, m, generations = row
        generations = max(10, int(generations * scale))
        if side.startswith("pymoo"):
            front, spent = pymoo_constrained_multi(kind, generations, seed)
        else:
            front, spent = bv_constrained_multi(kind, generations, seed, side)
        out.update(front=front, objectives=m, feasible=bool(front), evaluations=spent,
                   generations=generations)
    else:
        _, kind, m, generations = row
        generations = max(10, int(generations * scale))
        if side.startswith("pymoo"):
            front, spent = pymoo_multi(kind, m, generations, seed, side)
        else:
            front, spent = bv_multi(kind, m, generations, seed, side)
        out.update(front=front, evaluations=spent, generations=generations)
    return out


def sides_of(family, choosing, which="all"):
    """Choosing: the candidates (the default as it was among them) and the package's
    default as it is now; held out: the package's default. `which`: "ours", "peers" or
    "all"."""
    ours = list(OURS.get(family, ("bv",)))
    if choosing:  # the default is one of the candidates, run under their names
        ours = list(CANDIDATES[family]) + [s for s in ours
                                           if s not in ("bv", "moead", "nsga3")]
    return (ours if which != "peers" else []) + (list(PEERS[family]) if which != "ours" else [])


def tasks(families, half, seeds, scale, quick, which="all", also=()):
    out = []
    for family in families:
        rows = FAMILIES[family]
        if quick:
            rows = [r for r in rows if r[0] in HALVES[family][0]][:1] + \
                [r for r in rows if r[0] in HALVES[family][1]][:1]
        for row in rows:
            h = half_of(family, row[0])
            if half != "both" and h != half:
                continue
            for side in sides_of(family, h == "choosing", which) + (
                    [] if h == "choosing" else [s for s in also if s in CANDIDATES[family]]):
                if side == "nevergrad" and row[2] * row[3] * scale > 20_000:
                    continue
                for seed in seeds:
                    out.append((family, row, side, seed, scale))
    # brenvald's sides first (the choice needs only them), then the peers, the slow ones
    # first so that the pool ends together.
    slow = ("nevergrad", "pymoo_moead", "pymoo")
    out.sort(key=lambda t: (t[2] in PEERS[t[0]], t[2] not in slow, -(t[1][-1])))
    return out


# ---- the tables --------------------------------------------------------------------------


def fronts_scaled(rows):
    """Each multi-objective row's hypervolume, every front scaled by its problem's union."""
    import brenvald as bv
    by_problem = defaultdict(list)
    for r in rows:
        if "front" in r:  # a kept row (--keep) has its hypervolume already
            by_problem[r["problem"]].append(r)
    for problem, rs in by_problem.items():
        m = rs[0].get("objectives") or np.asarray(rs[0]["front"]).shape[1]
        union = np.vstack([np.asarray(r["front"], dtype=float).reshape(-1, m) for r in rs])
        keep = _non_dominated(union)
        ideal, nadir = keep.min(0), keep.max(0)
        span = np.where(nadir - ideal > 0, nadir - ideal, 1.0)
        for r in rs:
            front = np.asarray(r["front"], dtype=float).reshape(-1, m)
            f = (front - ideal) / span
            f = f[np.all(f <= 1.1, axis=1)]
            r["points"] = len(_non_dominated(front)) if len(front) else 0
            r["value"] = 0.0 if len(f) == 0 else float(bv.indicator(
                "hypervolume", f, np.full((1, m), 1.1), ["minimize"] * m))


def _non_dominated(f):
    f = np.unique(f, axis=0)
    keep = [i for i in range(len(f)) if not np.any(
        np.all(f <= f[i], axis=1) & np.any(f < f[i], axis=1))]
    return f[keep]


def error_of(r, best_found):
    """The row's error: over the reference (permutation, binary), above f* (continuous)."""
    if r["family"] == "permutation":
        gap = r["value"] / min(r["reference"], best_found[r["problem"]]) - 1.0
        return 0.0 if gap < 1e-9 else gap  # the optimum, to rounding
    if r["family"] == "binary":
        ref = r["reference"] if r["reference"] is not None else best_found[r["problem"]]
        return (ref - r["value"]) / abs(ref)
    if r["family"] in ("integer", "constrained"):
        # Over the reference, relative where it is 1 or more in size; an infeasible best is
        # a failed run.
        if r.get("feasible") is False:
            return math.inf
        ref = best_found[r["problem"]]
        if r["reference"] is not None:
            ref = min(ref, r["reference"])
        gap = (r["value"] - ref) / (abs(ref) if abs(ref) >= 1 else 1.0)
        return max(gap, 0.0)
    return r["value"]


def fmt(v, digits=3):
    if v == 0:
        return "0"
    return f"{v:.{digits}g}" if abs(v) >= 1e-3 else f"{v:.1e}"


def table(rows, family, half):
    rows = [r for r in rows if r["family"] == family and r["half"] == half]
    if not rows:
        return "", {}
    if family in SEVERAL:
        fronts_scaled(rows)
    best_found = {}
    for r in rows:
        if family in ("binary", "permutation", "integer", "constrained"):
            if r.get("feasible") is False:
                continue
            pick = max if family == "binary" else min
            best_found[r["problem"]] = pick(best_found.get(r["problem"], r["value"]), r["value"])
    cells = defaultdict(list)
    for r in rows:
        v = r["value"] if family in SEVERAL else error_of(r, best_found)
        cells[(r["problem"], r["side"])].append((v, r.get("points"), r.get("feasible")))
    problems = [p[0] for p in FAMILIES[family] if any(k[0] == p[0] for k in cells)]
    sides = [s for s in sides_of(family, True) + sides_of(family, False)
             if any(k[1] == s for k in cells)]
    sides = list(dict.fromkeys(sides))
    unit = "hypervolume, larger is better" if family in SEVERAL else "error, 0 is the optimum"
    # The constrained fronts' sides differ in the fourth digit.
    digits = 4 if family == "constrained_multi" else 3
    lines = [f"{family}, {half} half ({unit}; median [worst, best] over seeds)", "",
             "| problem | " + " | ".join(sides) + " |", "|---" * (len(sides) + 1) + "|"]
    wins = {}
    for p in problems:
        shown = []
        meds = {}
        for s in sides:
            vs = cells.get((p, s))
            if not vs:
                shown.append("")
                continue
            values = sorted(v for v, *_ in vs)
            med = statistics.median(values)
            meds[s] = med
            worst, best = (values[0], values[-1]) if family in SEVERAL else (values[-1], values[0])
            collapse = sum(1 for _, pts, _ in vs if pts == 1)
            failed = sum(1 for *_, ok in vs if ok is False)
            shown.append(f"{fmt(med, digits)} [{fmt(worst, digits)}, {fmt(best, digits)}]"
                         + (f" ({collapse} one-point)" if collapse else "")
                         + (f" ({failed} infeasible)" if failed else "")
                         + (f" ({len(values)} seeds)" if len(values) < len(SEEDS) else ""))
        lines.append(f"| {p} | " + " | ".join(shown) + " |")
        wins[p] = meds
    return "\n".join(lines), wins


def ranks(wins, family):
    """Per side, the mean rank over the problems (1 is best)."""
    total = defaultdict(list)
    for meds in wins.values():
        order = sorted(meds, key=lambda s: -meds[s] if family in SEVERAL else meds[s])
        for i, s in enumerate(order):
            total[s].append(i + 1)
    return {s: sum(v) / len(v) for s, v in total.items()}


def worst_ranks(rows, family, half):
    """Per side, the mean rank of its worst seed over the problems (1 is best)."""
    _, wins = table(rows, family, half)
    shown = set(sides_of(family, True) + sides_of(family, False))
    worst = defaultdict(dict)
    for r in rows:
        if (r["family"] == family and r["half"] == half and r["problem"] in wins
                and r["side"] in shown):
            w = worst[r["problem"]]
            w[r["side"]] = max(w.get(r["side"], -math.inf), r["value"])
    return ranks(worst, family)


def goal(wins, family):
    """Per problem, whether the package's default is at least the best peer's median."""
    larger = family in SEVERAL
    peers = set(PEERS[family])
    met, out = 0, []
    for problem, meds in wins.items():
        theirs = [v for s, v in meds.items() if s in peers]
        ours = {s: v for s, v in meds.items() if s in OURS.get(family, ("bv",))}
        if not theirs or not ours:
            continue
        best = max(theirs) if larger else min(theirs)
        for side, v in ours.items():
            ok = v >= best if larger else v <= best
            met += ok
            out.append(f"{problem} {side} {'yes' if ok else 'no'}")
    return met, out


# A peer's median at most this converges; a seed of ours stalls above 100 times that median
# (and above the second threshold: a difference of rounding is no stall).
CONVERGED, ROUNDING = 1e-4, 1e-8


def stalls(rows, family, half):
    """Per cell of ours, the seeds that stall where the best peer's median converges (the
    continuous functions, whose value is the error)."""
    if family != "continuous":
        return []
    values = defaultdict(list)
    for r in rows:
        if r["family"] == family and r["half"] == half and r.get("value") is not None:
            values[(r["problem"], r["side"])].append(r["value"] - r.get("reference", 0.0))
    out = []
    for p in dict.fromkeys(k[0] for k in values):
        peers = [statistics.median(values[(p, s)]) for s in PEERS[family] if (p, s) in values]
        if not peers or min(peers) > CONVERGED:
            continue
        limit = max(100 * min(peers), ROUNDING)
        for side in sides_of(family, half == "choosing", "ours"):
            vs = values.get((p, side))
            if vs:
                n = sum(v > limit for v in vs)
                if n:
                    out.append(f"{p} {side} {n} of {len(vs)}")
    return out


def feasibility(rows, family, half):
    """Per side, how many runs ended with a feasible best (a front with a feasible point)."""
    count = defaultdict(lambda: [0, 0])
    for r in rows:
        if r["family"] == family and r["half"] == half and "feasible" in r:
            count[r["side"]][0] += bool(r["feasible"])
            count[r["side"]][1] += 1
    return [f"{s} {a} of {b}" for s, (a, b) in count.items()]


def report(rows):
    for family in FAMILIES:
        for half in ("choosing", "held-out"):
            text, wins = table(rows, family, half)
            if text:
                print(text)
                r = ranks(wins, family)
                print("\nmean rank over problems: " + ", ".join(
                    f"{s} {v:.2f}" for s, v in sorted(r.items(), key=lambda kv: kv[1])))
                if family == "ga_real":  # the default there is chosen by its worst seeds
                    r = worst_ranks(rows, family, half)
                    print("mean rank of the worst seeds: " + ", ".join(
                        f"{s} {v:.2f}" for s, v in sorted(r.items(), key=lambda kv: kv[1])))
                shares = feasibility(rows, family, half)
                if shares:
                    print("runs whose best is feasible: " + ", ".join(shares))
                stalled = stalls(rows, family, half)
                if family == "continuous":
                    print("seeds that stall where the best peer's median converges "
                          f"(> 100 times it and > {ROUNDING:g}, the median <= {CONVERGED:g}): "
                          + (", ".join(stalled) or "none"))
                met, cases = goal(wins, family)
                if cases:
                    print(f"default at least the best peer's median: {met} of {len(cases)} "
                          f"({'; '.join(cases)})")
                print()
    print(timing.conditions(rows))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--families", default=",".join(FAMILIES))
    ap.add_argument("--half", default="both", choices=("choosing", "held-out", "both"))
    ap.add_argument("--seeds", type=int, default=len(SEEDS))
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--sides", default="all", choices=("ours", "peers", "all"))
    ap.add_argument("--only", default=None, help="only these sides, as deap,sade")
    ap.add_argument("--held-out-also", default=None,
                    help="candidates also run on the held-out half, as bv_polish10")
    ap.add_argument("--problems", default=None, help="only these rows, as rastrigin250")
    ap.add_argument("--out", default=None)
    ap.add_argument("--table", nargs="*", default=None)
    ap.add_argument("--keep", default=None,
                    help="with --table: write the rows to this file, each front replaced "
                         "by its hypervolume and point count (bench/results/ keeps these)")
    a = ap.parse_args()
    if a.table is not None:
        rows = {}
        for path in a.table:  # a run kept in two files counts once
            for line in open(path):
                if line.strip():
                    r = json.loads(line)
                    rows[(r["family"], r["problem"], r["side"], r["seed"])] = r
        rows = list(rows.values())
        report(rows)
        if a.keep:
            with open(a.keep, "w") as sink:
                for r in rows:
                    r.pop("front", None)
                    sink.write(json.dumps(r) + "\n")
        return
    scale = 0.1 if a.quick else 1.0
    seeds = range(1, 3) if a.quick else range(1, a.seeds + 1)
    families = a.families.split(",")
    print("split (choosing | held-out): " + "; ".join(
        f"{f}: {', '.join(sorted(HALVES[f][0]))} | {', '.join(sorted(HALVES[f][1]))}"
        for f in families))
    todo = tasks(families, a.half, seeds, scale, a.quick, a.sides,
                 () if a.held_out_also is None else a.held_out_also.split(","))
    if a.only:
        todo = [t for t in todo if t[2] in a.only.split(",")]
    if a.problems:
        todo = [t for t in todo if t[1][0] in a.problems.split(",")]
    # The references, once, before the processes fork.
    for family, row, *_ in todo:
        if family == "permutation":
            permutation_problem(row[1], row[2])
        elif family == "integer":
            integer_problem(row[1], row[2])
    kept = []
    if a.out and os.path.exists(a.out):
        kept = [json.loads(line) for line in open(a.out) if line.strip()]
        # Families that share rows (continuous, cmaes, ga_real) are told apart by name.
        have = {(r["family"], r["problem"], r["side"], r["seed"]) for r in kept}
        todo = [t for t in todo if (t[0], t[1][0], t[2], t[3]) not in have]
    rows = kept + timing.spread(todo, one, min(a.jobs, 6), a.out)
    report(rows)


if __name__ == "__main__":
    sys.setrecursionlimit(10_000)
    main()
