"""A whole genetic-algorithm run from Python: brenvald's `run` side by side with
DEAP's eaSimple, pymoo's GA and pygmo's sga, at the same budget and, where the
peers have them, the same operators.

Run from the repository root after `make bench` (or with any build):

    PYTHONPATH=build-bench/python python bench/ga_run.py

Population 100, 200 generations, tournament of 3, crossover rate 0.9; brenvald
replaces generationally without elites, as eaSimple does. Times are the best of
a few whole runs in milliseconds; peers that are missing are skipped with a note.
"""

import json
import os
import random
import sys
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("BRENVALD_BUILD", ROOT / "build"))
sys.path[:0] = [str(BUILD / "python")]

import brenvald as bv  # noqa: E402
import timing  # noqa: E402
from timing import optional  # noqa: E402

POP, GENERATIONS = 100, 200
BITS, GENES = 1000, 30
REPEATS = int(os.environ.get("BENCH_REPEATS", "3"))


def ms(seconds):
    return 1e3 * seconds


def best(call, repeats=REPEATS):
    return timing.best(call, repeats)


def rastrigin(x):
    return float(10.0 * len(x) + np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x)))


def rastrigin_rows(m):
    return 10.0 * m.shape[1] + np.sum(m * m - 10.0 * np.cos(2.0 * np.pi * m), axis=1)


def ga_settings(genome, crossover, mutate, objective, population=POP, generations=GENERATIONS):
    return json.dumps({
        "genome": genome,
        "algorithm": {"type": "ga", "population_size": population, "seed": 1,
                      "select": {"type": "tournament", "size": 3},
                      "crossover": crossover, "mutate": mutate,
                      "crossover_rate": 0.9, "mutation_rate": 1.0,
                      "scheme": {"type": "generational", "elitism": 0}},
        "objectives": [objective], "stop": {"generations": generations}})


ONEMAX = ga_settings({"type": "binary", "length": BITS}, {"type": "point", "points": 2},
                     {"type": "bit_flip", "rate": 1.0 / BITS}, "maximize")
RASTRIGIN = ga_settings({"type": "real", "bounds": [[-5.12, 5.12]] * GENES},
                        {"type": "simulated_binary", "eta": 15},
                        {"type": "polynomial", "eta": 20, "rate": 1.0 / GENES}, "minimize")


def brenvald_times():
    onemax = best(lambda: bv.run(ONEMAX, lambda m: (m.sum(axis=1, dtype=np.float64), None),
                                 batch=True))
    batch = best(lambda: bv.run(RASTRIGIN, lambda m: (rastrigin_rows(m), None), batch=True))
    per_genome = best(lambda: bv.run(RASTRIGIN, rastrigin))
    tiny = ga_settings({"type": "real", "bounds": [[0, 1]]}, {"type": "uniform"},
                       {"type": "gaussian", "sigma": 0.1, "rate": 1.0}, "minimize",
                       population=2, generations=1)
    # Two individuals keep no elite: the default elitism needs at least two.
    calls = 2000
    fixed = best(lambda: [bv.run(tiny, lambda x: 0.0) for _ in range(calls)]) / calls
    return {"onemax": onemax, "batch": batch, "per_genome": per_genome, "fixed": fixed}


def deap_times():
    deap = optional("deap")
    if deap is None:
        return {}
    from deap import algorithms, base, creator, tools

    if not hasattr(creator, "FitMax"):
        creator.create("FitMax", base.Fitness, weights=(1.0,))
        creator.create("FitMin", base.Fitness, weights=(-1.0,))
        creator.create("BitList", list, fitness=creator.FitMax)
        creator.create("RealList", list, fitness=creator.FitMin)

    def onemax():
        random.seed(1)
        tb = base.Toolbox()
        tb.register("bit", random.randint, 0, 1)
        tb.register("individual", tools.initRepeat, creator.BitList, tb.bit, BITS)
        tb.register("population", tools.initRepeat, list, tb.individual)
        tb.register("evaluate", lambda ind: (float(np.sum(ind)),))
        tb.register("mate", tools.cxTwoPoint)
        tb.register("mutate", tools.mutFlipBit, indpb=1.0 / BITS)
        tb.register("select", tools.selTournament, tournsize=3)
        algorithms.eaSimple(tb.population(n=POP), tb, cxpb=0.9, mutpb=1.0, ngen=GENERATIONS,
                            verbose=False)

    def rastrigin_run():
        random.seed(1)
        tb = base.Toolbox()
        tb.register("gene", random.uniform, -5.12, 5.12)
        tb.register("individual", tools.initRepeat, creator.RealList, tb.gene, GENES)
        tb.register("population", tools.initRepeat, list, tb.individual)
        tb.register("evaluate", lambda ind: (rastrigin(np.asarray(ind)),))
        tb.register("mate", tools.cxSimulatedBinaryBounded, eta=15.0, low=-5.12, up=5.12)
        tb.register("mutate", tools.mutPolynomialBounded, eta=20.0, low=-5.12, up=5.12,
                    indpb=1.0 / GENES)
        tb.register("select", tools.selTournament, tournsize=3)
        algorithms.eaSimple(tb.population(n=POP), tb, cxpb=0.9, mutpb=1.0, ngen=GENERATIONS,
                            verbose=False)

    # DEAP calls the fitness once per individual whatever it is: the batch and
    # per-genome rows are one run.
    r = best(rastrigin_run, 2)
    return {"onemax": best(onemax, 2), "batch": r, "per_genome": r}


def pymoo_times():
    if optional("pymoo") is None:
        return {}
    from pymoo.algorithms.soo.nonconvex.ga import GA
    from pymoo.core.problem import Problem
    from pymoo.operators.crossover.pntx import TwoPointCrossover
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.bitflip import BitflipMutation
    from pymoo.operators.mutation.pm import PM
    from pymoo.operators.sampling.rnd import BinaryRandomSampling, FloatRandomSampling
    from pymoo.operators.selection.tournament import TournamentSelection
    from pymoo.algorithms.soo.nonconvex.ga import comp_by_cv_and_fitness
    from pymoo.optimize import minimize

    class OneMax(Problem):
        def __init__(self):
            super().__init__(n_var=BITS, n_obj=1, xl=0, xu=1, vtype=bool)

        def _evaluate(self, X, out, *args, **kwargs):
            out["F"] = -X.sum(axis=1, dtype=np.float64)

    class Rastrigin(Problem):
        def __init__(self):
            super().__init__(n_var=GENES, n_obj=1, xl=-5.12, xu=5.12)

        def _evaluate(self, X, out, *args, **kwargs):
            out["F"] = rastrigin_rows(X)

    def select():
        return TournamentSelection(func_comp=comp_by_cv_and_fitness, pressure=3)

    def onemax():
        algorithm = GA(pop_size=POP, sampling=BinaryRandomSampling(), selection=select(),
                       crossover=TwoPointCrossover(prob=0.9),
                       mutation=BitflipMutation(prob=1.0, prob_var=1.0 / BITS),
                       eliminate_duplicates=False)
        minimize(OneMax(), algorithm, ("n_gen", GENERATIONS), seed=1, verbose=False)

    def rastrigin_run():
        algorithm = GA(pop_size=POP, sampling=FloatRandomSampling(), selection=select(),
                       crossover=SBX(prob=0.9, eta=15), mutation=PM(prob=1.0, eta=20,
                                                                    prob_var=1.0 / GENES),
                       eliminate_duplicates=False)
        minimize(Rastrigin(), algorithm, ("n_gen", GENERATIONS), seed=1, verbose=False)

    return {"onemax": best(onemax, 2), "batch": best(rastrigin_run, 2)}


def pygmo_times():
    pg = optional("pygmo")
    if pg is None:
        return {}

    class Udp:
        def fitness(self, x):
            return [rastrigin(x)]

        def get_bounds(self):
            return [-5.12] * GENES, [5.12] * GENES

    def run():
        algorithm = pg.algorithm(pg.sga(gen=GENERATIONS, cr=0.9, eta_c=15.0, m=1.0 / GENES,
                                        param_m=20.0, param_s=3, crossover="sbx",
                                        mutation="polynomial", selection="tournament", seed=1))
        population = pg.population(pg.problem(Udp()), POP, seed=1)
        algorithm.evolve(population)

    return {"per_genome": best(run, 2)}


def main():
    ours = brenvald_times()
    deap, pymoo, pygmo = deap_times(), pymoo_times(), pygmo_times()
    nan = float("nan")
    rows = [
        ("OneMax 1000 bits, batch NumPy fitness", "onemax",
         [("DEAP", deap, 100), ("pymoo", pymoo, 25)]),
        ("Rastrigin 30, batch NumPy fitness", "batch", [("DEAP", deap, 20), ("pymoo", pymoo, 20)]),
        ("Rastrigin 30, one Python call per genome", "per_genome",
         [("DEAP", deap, 4), ("pygmo", pygmo, 0.83)]),
    ]
    print(f"GA, population {POP}, {GENERATIONS} generations (ms, best of {REPEATS}; "
          "ratio = peer / brenvald, goal in brackets; 0.83 is at most 1.2 times the peer)")
    for title, key, peers in rows:
        line = f"{title:<44}{ms(ours[key]):>9.1f}"
        for name, times, goal in peers:
            t = times.get(key, nan)
            line += f"   {name} {ms(t):>8.1f} ratio {t / ours[key]:>6.1f} (>= {goal:g})"
        print(line)
    print(f"fixed cost of run (population 2, one generation, trivial fitness): "
          f"{1e6 * ours['fixed']:.0f} µs (goal < 200 µs)")


if __name__ == "__main__":
    main()
