"""The package's defaults on problems they were not chosen on, against the peers' defaults.

Each family holds problems of several kinds and sizes; the problems are split at random
(the seed and the split are fixed below, `SPLIT_SEED`) into a choosing half, on which the
package's defaults are chosen among their candidates (`CANDIDATES`), and a held-out half,
on which they are only reported. 10 seeds a cell; the figure is the median over the seeds
with the spread (the worst and the best seed).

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

Run from the repository root in the benchmark environment:
  PYTHONPATH=build/python /work/main/.venv-bench/bin/python bench/defaults_suite.py \
      [--families permutation,binary,continuous,multi] [--half choosing|held-out|both]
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
from collections import defaultdict  # noqa: E402

import numpy as np  # noqa: E402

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
# (name, problem, objectives, generations)
MULTI = [
    ("sdtlz2_3", "scaled_dtlz2", 3, 200), ("sdtlz1_3", "scaled_dtlz1", 3, 300),
    ("portfolio3", "portfolio", 3, 200), ("far_dtlz2_3", "far_dtlz2", 3, 200),
    ("wfg4_2", "wfg4", 2, 200), ("wfg4_3", "wfg4", 3, 200),
    ("sdtlz2_5", "scaled_dtlz2", 5, 200), ("wfg2_3", "wfg2", 3, 200),
    ("far_dtlz2_4", "far_dtlz2", 4, 200), ("portfolio2", "portfolio2", 2, 200),
]
FAMILIES = {"permutation": PERMUTATION, "binary": BINARY, "continuous": CONTINUOUS,
            "multi": MULTI}


def split(rows):
    """The choosing and the held-out half of a family, by a shuffle fixed by SPLIT_SEED."""
    names = sorted(r[0] for r in rows)
    random.Random(SPLIT_SEED).shuffle(names)
    half = len(names) // 2
    return set(names[:half]), set(names[half:])


HALVES = {family: split(rows) for family, rows in FAMILIES.items()}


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


# ---- the sides ---------------------------------------------------------------------------


def bv_ga(genome, fitness, budget, seed, candidate, maximize=False):
    import brenvald as bv
    algorithm = bv.Ga(seed=seed, **candidate)
    r = bv.run(genome=genome, algorithm=algorithm, stop=bv.Stop(evaluations=budget),
               fitness=fitness, objectives="maximize" if maximize else "minimize")
    return float(r.best_fitness), int(r.evaluations)


def deap_ga(kind, n, fitness, budget, seed, maximize=False):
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


def pymoo_ga(kind, n, fitness, budget, seed, maximize=False):
    from pymoo.algorithms.soo.nonconvex.ga import GA
    from pymoo.core.problem import ElementwiseProblem
    from pymoo.optimize import minimize
    sign = -1.0 if maximize else 1.0

    class P(ElementwiseProblem):
        def __init__(self):
            if kind == "permutation":
                super().__init__(n_var=n, n_obj=1, xl=0, xu=n - 1, vtype=int)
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
    else:
        from pymoo.operators.crossover.pntx import TwoPointCrossover
        from pymoo.operators.mutation.bitflip import BitflipMutation
        from pymoo.operators.sampling.rnd import BinaryRandomSampling
        algorithm = GA(pop_size=100, sampling=BinaryRandomSampling(),
                       crossover=TwoPointCrossover(), mutation=BitflipMutation(),
                       eliminate_duplicates=True)
    res = minimize(P(), algorithm, ("n_evals", budget), seed=seed, verbose=False)
    return float(sign * res.F[0]), int(res.algorithm.evaluator.n_eval)


def bv_de(f, d, budget, seed, candidate):
    import brenvald as bv
    genome = bv.Real(bounds=[(-5.0, 5.0)] * d)
    if candidate is None:
        r = bv.run(genome=genome, algorithm=bv.De(seed=seed), stop=bv.Stop(evaluations=budget),
                   fitness=f)
    else:
        settings = bv.Run(genome=genome, algorithm=bv.De(seed=seed),
                          stop=bv.Stop(evaluations=budget)).to_dict()
        settings["algorithm"].update(candidate(d, budget))
        r = bv.run(json.dumps(settings), f)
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
    algorithm = {"moead": bv.Moead(seed=seed), "nsga3": bv.Nsga3(seed=seed),
                 # On the plain rows, as these candidates were raced.
                 "moead_tch": bv.Moead(seed=seed, decomposition=bv.Tchebycheff(),
                                       weights=das_dennis_rows(m)),
                 "moead_pbi": bv.Moead(seed=seed, decomposition=bv.Pbi(theta=5.0),
                                       weights=das_dennis_rows(m)),
                 "moead_tch_inverted": bv.Moead(seed=seed, decomposition=bv.Tchebycheff(),
                                                weights=inverted_weights(m)),
                 "nsga3_eta30": bv.Nsga3(seed=seed, variation=bv.Variation(
                     crossover=bv.SimulatedBinaryCrossover(eta=30))),
                 "nsga3_eta20": bv.Nsga3(seed=seed, variation=bv.Variation(
                     crossover=bv.SimulatedBinaryCrossover(eta=20))),
                 "nsga3_eta30_pm30": bv.Nsga3(seed=seed, variation=bv.Variation(
                     crossover=bv.SimulatedBinaryCrossover(eta=30),
                     mutate=bv.PolynomialMutation(eta=30))),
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


def de_rule(k, p=0.5, memory=10, least=40, most=18):
    """L-SHADE over the budget from B / (k·D) genomes (max(least, D) to most·D), pulled
    towards the best p, SHADE's memory of `memory` entries."""
    def written(d, budget):
        first = max(least, d, min(most * d, round(budget / (k * d))))
        return {"population_size": max(4, min(budget, first)), "l_shade": budget,
                "strategy": {"p": p, "archive": 2.6}, "control": {"memory": memory},
                "restarts": "never"}
    return written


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
                             "mutation_rate": 0.5}},
    "continuous": {"bv_before": de_before, "bv_k25": de_rule(25),
                   "bv_k25_p25_m100": de_rule(25, 0.25, 100),
                   "bv_k25_m100": de_rule(25, 0.5, 100)},
    "multi": {"moead_tch": None, "moead_pbi": None, "moead_tch_inverted": None,
              "nsga3_eta30": None, "nsga3_eta20": None, "nsga3_eta30_pm30": None},
}
PEERS = {"permutation": ("deap", "pymoo"), "binary": ("deap", "pymoo"),
         "continuous": ("sade", "scipy", "nevergrad"), "multi": ("pymoo_moead", "pymoo_nsga3")}
OURS = {"multi": ("moead", "nsga3")}
# The candidate that was the default before this suite, by family.
BEFORE = {"permutation": "bv_c9m10", "binary": "bv_c9m10", "continuous": "bv_before",
          "multi": "moead_pbi"}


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
    elif family == "continuous":
        _, function, d, factor = row
        budget = max(100, int(factor * d * scale))
        f = continuous_problem(function, d)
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
        out.update(value=v, reference=0.0, evaluations=spent, budget=budget)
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
        ours = list(CANDIDATES[family]) + [s for s in ours if s not in ("bv", "moead")]
    return (ours if which != "peers" else []) + (list(PEERS[family]) if which != "ours" else [])


def tasks(families, half, seeds, scale, quick, which="all"):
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
            for side in sides_of(family, h == "choosing", which):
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
        union = np.vstack([np.asarray(r["front"], dtype=float) for r in rs])
        m = union.shape[1]
        keep = _non_dominated(union)
        ideal, nadir = keep.min(0), keep.max(0)
        span = np.where(nadir - ideal > 0, nadir - ideal, 1.0)
        for r in rs:
            f = (np.asarray(r["front"], dtype=float) - ideal) / span
            f = f[np.all(f <= 1.1, axis=1)]
            r["points"] = len(_non_dominated(np.asarray(r["front"], dtype=float)))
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
    return r["value"]


def fmt(v):
    if v == 0:
        return "0"
    return f"{v:.3g}" if abs(v) >= 1e-3 else f"{v:.1e}"


def table(rows, family, half):
    rows = [r for r in rows if r["family"] == family and r["half"] == half]
    if not rows:
        return "", {}
    if family == "multi":
        fronts_scaled(rows)
    best_found = {}
    for r in rows:
        if family in ("binary", "permutation"):
            pick = max if family == "binary" else min
            best_found[r["problem"]] = pick(best_found.get(r["problem"], r["value"]), r["value"])
    cells = defaultdict(list)
    for r in rows:
        v = r["value"] if family == "multi" else error_of(r, best_found)
        cells[(r["problem"], r["side"])].append((v, r.get("points")))
    problems = [p[0] for p in FAMILIES[family] if any(k[0] == p[0] for k in cells)]
    sides = [s for s in sides_of(family, True) + sides_of(family, False)
             if any(k[1] == s for k in cells)]
    sides = list(dict.fromkeys(sides))
    unit = "hypervolume, larger is better" if family == "multi" else "error, 0 is the optimum"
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
            values = sorted(v for v, _ in vs)
            med = statistics.median(values)
            meds[s] = med
            worst, best = (values[0], values[-1]) if family == "multi" else (values[-1], values[0])
            collapse = sum(1 for _, pts in vs if pts == 1)
            shown.append(f"{fmt(med)} [{fmt(worst)}, {fmt(best)}]"
                         + (f" ({collapse} one-point)" if collapse else "")
                         + (f" ({len(values)} seeds)" if len(values) < len(SEEDS) else ""))
        lines.append(f"| {p} | " + " | ".join(shown) + " |")
        wins[p] = meds
    return "\n".join(lines), wins


def ranks(wins, family):
    """Per side, the mean rank over the problems (1 is best)."""
    total = defaultdict(list)
    for meds in wins.values():
        order = sorted(meds, key=lambda s: -meds[s] if family == "multi" else meds[s])
        for i, s in enumerate(order):
            total[s].append(i + 1)
    return {s: sum(v) / len(v) for s, v in total.items()}


def goal(wins, family):
    """Per problem, whether the package's default is at least the best peer's median."""
    larger = family == "multi"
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


def report(rows):
    for family in FAMILIES:
        for half in ("choosing", "held-out"):
            text, wins = table(rows, family, half)
            if text:
                print(text)
                r = ranks(wins, family)
                print("\nmean rank over problems: " + ", ".join(
                    f"{s} {v:.2f}" for s, v in sorted(r.items(), key=lambda kv: kv[1])))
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
                    rows[(r["problem"], r["side"], r["seed"])] = r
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
    todo = tasks(families, a.half, seeds, scale, a.quick, a.sides)
    if a.only:
        todo = [t for t in todo if t[2] in a.only.split(",")]
    # The references, once, before the processes fork.
    for family, row, *_ in todo:
        if family == "permutation":
            permutation_problem(row[1], row[2])
    kept = []
    if a.out and os.path.exists(a.out):
        kept = [json.loads(line) for line in open(a.out) if line.strip()]
        have = {(r["problem"], r["side"], r["seed"]) for r in kept}
        todo = [t for t in todo if (t[1][0], t[2], t[3]) not in have]
    rows = kept + timing.spread(todo, one, min(a.jobs, 6), a.out)
    report(rows)


if __name__ == "__main__":
    sys.setrecursionlimit(10_000)
    main()
