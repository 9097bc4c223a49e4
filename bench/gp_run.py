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
Every side runs once per seed, in turn, in two columns (one CPU for every side;
all CPUs for brenvald's pool). Reported: the median time of 5 seeds, the median
test RMSE of the final best tree and each peer's time over brenvald's as the
median of the per-seed ratios with their range. Goals: at most 1/10 of DEAP's
time and 1/20 of gplearn's, with a test error no worse.

Run with a Python that has DEAP and gplearn (bench/requirements.txt); the
module is taken from PYTHONPATH (e.g. build/python). `--peers no` skips them.
"""

import operator
import random
import statistics
import sys
import time

import timing  # noqa: I001 (before NumPy: it pins BLAS to one thread)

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
    import brenvald as bv
    from brenvald import gp
    x, y, xt, yt = data()
    s = gp.regression_primitives(["add", "sub", "mul", "pdiv", "sin", "cos"], ["x"])
    fitness = gp.Regression(s, gp.Dataset(gp.Sample(x, y)), metric="rmse", linear_scaling=False)
    genome = gp.Gp(s, max_depth=17, max_size=100000, init=gp.RampedHalfAndHalf((1, 2)))
    algorithm = bv.Ga(population_size=POPULATION, seed=seed, select=bv.Tournament(size=3),
                      crossover=bv.SubtreeCrossover(internal_rate=0.5), crossover_rate=0.9,
                      mutate=bv.SubtreeMutation(max_depth=2), mutation_rate=0.1,
                      parallel_breeding=parallel)
    t = time.perf_counter()
    r = bv.run(genome=genome, algorithm=algorithm, fitness=fitness,
               stop=bv.Stop(generations=GENERATIONS), parallel=parallel)
    seconds = time.perf_counter() - t
    return seconds, rmse(r.best_genome.evaluate(xt), yt)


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


def main():
    # One CPU: every side pinned to it. All CPUs: brenvald breeds and evaluates on its
    # pool; DEAP and gplearn (one job) have no threaded form of this run.
    column = timing.column()
    parallel = column == "all"
    sides = {"brenvald": lambda seed: brenvald_run(seed, parallel)}
    if "--peers" not in sys.argv:
        sides["DEAP"] = deap_run
        sides["gplearn"] = gplearn_run
    runs = timing.race(sides, SEEDS)
    mine = [t for t, _ in runs["brenvald"]]
    for name, rows in runs.items():
        times = [t for t, _ in rows]
        errors = [e for _, e in rows]
        line = (f"  {name:10s} median {statistics.median(times):8.3f} s  test RMSE median "
                f"{statistics.median(errors):.4g} (errors {', '.join(f'{e:.3g}' for e in errors)})")
        if name != "brenvald":
            goal = {"DEAP": 10, "gplearn": 20}[name]
            line += f"  {name}/brenvald {timing.show(timing.ratios(times, mine))} (goal {goal}x)"
        print(line, flush=True)
    print(f"  {len(SEEDS)} seeds, one run per seed and side, in turn; {timing.load()}")


if __name__ == "__main__":
    main()
