"""Whole symbolic-regression runs of genetic programming against DEAP and gplearn.

Target y = sin(x^2) * cos(x) - 1 on 500 training points x uniform in [-1, 1]
and 500 other test points. Every tool gets the same budget and operators as the
peers' own symbolic-regression examples, made alike:
  population 500, 50 generations, tournaments of 3, crossover rate 0.9,
  functions add, sub, mul, protected division, sin, cos; the variable x; no
  constants.
  DEAP: eaSimple, one-point crossover, uniform mutation (a grown subtree of
        depth 0 to 2) at 0.1, static height limit 17, NumPy evaluation.
  gplearn: SymbolicRegressor, p_crossover 0.9, subtree and point mutation
        0.05 each, parsimony 0, one job.
  brenvald: a GA, subtree crossover at 0.9 (an exchange of random subtrees,
        as DEAP's cxOnePoint does; internal_rate 0.5, near that uniform
        choice of nodes, about half of which are internal), subtree mutation
        (depth 2) at 0.1,
        max_depth 17, the native regression fitness (RMSE, no linear
        scaling), on one CPU and on all.
Reported: the median time of 5 seeds and the median test RMSE of the final
best tree. Goals: at most 1/10 of DEAP's time and 1/20 of gplearn's, with a
test error no worse.

Run with a Python that has DEAP and gplearn (bench/requirements.txt); the
module is taken from PYTHONPATH (e.g. build/python). `--peers no` skips them.
"""

import json
import operator
import os
import random
import statistics
import subprocess
import sys
import time

import numpy as np

SEEDS = [1, 2, 3, 4, 5]
POPULATION = 500
GENERATIONS = 50


def data(seed=0):
    rng = np.random.default_rng(seed)
    x = rng.uniform(-1, 1, 1000)
    y = np.sin(x * x) * np.cos(x) - 1
    return x[:500], y[:500], x[500:], y[500:]


def rmse(p, y):
    p = np.asarray(p, dtype=float)
    if p.shape != y.shape or not np.all(np.isfinite(p)):
        return float("inf")
    return float(np.sqrt(np.mean((p - y) ** 2)))


def brenvald_run(seed, parallel):
    from brenvald import gp
    from brenvald._brenvald import run
    x, y, xt, yt = data()
    s = gp.regression_primitives(["add", "sub", "mul", "pdiv", "sin", "cos"], ["x"])
    fitness = gp.Regression(s, gp.Dataset(gp.Sample(x, y)), metric="rmse", linear_scaling=False)
    settings = {
        "genome": {"type": "gp", "primitives": json.loads(s._json()), "max_depth": 17,
                   "max_size": 100000,
                   "init": {"type": "ramped_half_and_half", "depths": [1, 2]}},
        "algorithm": {"type": "ga", "population_size": POPULATION, "seed": seed,
                      "select": {"type": "tournament", "size": 3},
                      "crossover": {"type": "subtree", "internal_rate": 0.5}, "crossover_rate": 0.9,
                      "mutate": {"type": "subtree", "max_depth": 2}, "mutation_rate": 0.1,
                      "parallel_breeding": parallel},
        "objectives": ["minimize"], "stop": {"generations": GENERATIONS}}
    t = time.perf_counter()
    r = run(json.dumps(settings), fitness, parallel=parallel)
    seconds = time.perf_counter() - t
    return seconds, rmse(r["best_genome"].evaluate(xt), yt)


def deap_run(seed):
    from deap import algorithms, base, creator, gp as dgp, tools
    x, y, xt, yt = data()

    def pdiv(a, b):
        with np.errstate(divide="ignore", invalid="ignore"):
            return np.where(b == 0, 1.0, a / np.where(b == 0, 1.0, b))

    pset = dgp.PrimitiveSet("MAIN", 1)
    for f, n in ((np.add, 2), (np.subtract, 2), (np.multiply, 2), (pdiv, 2), (np.sin, 1),
                 (np.cos, 1)):
        pset.addPrimitive(f, n)
    pset.renameArguments(ARG0="x")
    if not hasattr(creator, "FitnessMin"):
        creator.create("FitnessMin", base.Fitness, weights=(-1.0,))
        creator.create("Individual", dgp.PrimitiveTree, fitness=creator.FitnessMin)
    tb = base.Toolbox()
    tb.register("expr", dgp.genHalfAndHalf, pset=pset, min_=1, max_=2)
    tb.register("individual", tools.initIterate, creator.Individual, tb.expr)
    tb.register("population", tools.initRepeat, list, tb.individual)
    tb.register("compile", dgp.compile, pset=pset)

    def evaluate(ind):
        with np.errstate(all="ignore"):
            v = rmse(np.broadcast_to(tb.compile(expr=ind)(x), y.shape), y)
        return (v if np.isfinite(v) else 1e300,)

    tb.register("evaluate", evaluate)
    tb.register("select", tools.selTournament, tournsize=3)
    tb.register("mate", dgp.cxOnePoint)
    tb.register("expr_mut", dgp.genFull, min_=0, max_=2)
    tb.register("mutate", dgp.mutUniform, expr=tb.expr_mut, pset=pset)
    limit = dgp.staticLimit(key=operator.attrgetter("height"), max_value=17)
    tb.decorate("mate", limit)
    tb.decorate("mutate", limit)
    random.seed(seed)
    t = time.perf_counter()
    pop = tb.population(n=POPULATION)
    hof = tools.HallOfFame(1)
    algorithms.eaSimple(pop, tb, 0.9, 0.1, GENERATIONS, halloffame=hof, verbose=False)
    seconds = time.perf_counter() - t
    with np.errstate(all="ignore"):
        return seconds, rmse(np.broadcast_to(tb.compile(expr=hof[0])(xt), yt.shape), yt)


def gplearn_run(seed):
    from gplearn.genetic import SymbolicRegressor
    x, y, xt, yt = data()
    est = SymbolicRegressor(population_size=POPULATION, generations=GENERATIONS,
                            tournament_size=3, function_set=("add", "sub", "mul", "div",
                                                             "sin", "cos"),
                            const_range=None, init_depth=(1, 2), metric="rmse",
                            p_crossover=0.9, p_subtree_mutation=0.05, p_hoist_mutation=0.0,
                            p_point_mutation=0.05, parsimony_coefficient=0.0,
                            stopping_criteria=0.0, n_jobs=1, random_state=seed)
    t = time.perf_counter()
    est.fit(x.reshape(-1, 1), y)
    seconds = time.perf_counter() - t
    return seconds, rmse(est.predict(xt.reshape(-1, 1)), yt)


def report(name, runs):
    times = [r[0] for r in runs]
    errors = [r[1] for r in runs]
    print(f"{name:22s} median {statistics.median(times):8.3f} s  "
          f"test RMSE median {statistics.median(errors):.4g}  "
          f"(errors {', '.join(f'{e:.3g}' for e in errors)})", flush=True)
    return statistics.median(times), statistics.median(errors)


def one_cpu():
    """brenvald's runs in a child held to one CPU (the pool follows the affinity)."""
    out = subprocess.run([sys.executable, __file__, "one-cpu"], capture_output=True, text=True,
                         check=True).stdout
    return [tuple(r) for r in json.loads(out)]


def main():
    which = sys.argv[1] if len(sys.argv) > 1 else "all"
    if which == "one-cpu":
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
        print(json.dumps([brenvald_run(s, False) for s in SEEDS]))
        return
    results = {}
    if which in ("all", "brenvald"):
        results["brenvald 1 thread"] = report("brenvald, 1 thread", one_cpu())
        results["brenvald parallel"] = report(
            "brenvald, all threads", [brenvald_run(s, True) for s in SEEDS])
    if which in ("all", "deap"):
        results["deap"] = report("DEAP", [deap_run(s) for s in SEEDS])
    if which in ("all", "gplearn"):
        results["gplearn"] = report("gplearn", [gplearn_run(s) for s in SEEDS])
    if "deap" in results and "brenvald 1 thread" in results:
        b = results["brenvald 1 thread"][0]
        print(f"DEAP / brenvald time: {results['deap'][0] / b:.1f}x (goal 10x)")
        if "gplearn" in results:
            print(f"gplearn / brenvald time: {results['gplearn'][0] / b:.1f}x (goal 20x)")


if __name__ == "__main__":
    main()
