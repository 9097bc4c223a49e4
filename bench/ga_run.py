"""A whole genetic-algorithm run from Python: brenvald's `run` side by side with
DEAP's eaSimple, pymoo's GA and pygmo's sga, at the same budget and, where the
peers have them, the same operators.

Run from the repository root after `make bench` (or with any build):

    PYTHONPATH=build-bench/python python bench/ga_run.py

Population 100, 200 generations, tournament of 3, crossover rate 0.9; brenvald
replaces generationally without elites, as eaSimple does. Every side runs once
per seed, in turn, one CPU (the process pins itself; brenvald's pool then has
one thread); a figure is the median of the per-seed ratios (peer's time over
brenvald's) with their range. Peers that are missing are skipped with a note.
"""

import json
import os
import random
import statistics
import sys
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
SEEDS = range(1, 1 + int(os.environ.get("BENCH_SEEDS", "5")))


def ms(seconds):
    return 1e3 * seconds


def rastrigin(x):
    return float(10.0 * len(x) + np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x)))


def rastrigin_rows(m):
    return 10.0 * m.shape[1] + np.sum(m * m - 10.0 * np.cos(2.0 * np.pi * m), axis=1)


def ga_settings(genome, crossover, mutate, objective, population=POP, generations=GENERATIONS,
                seed=1):
    return json.dumps({
        "genome": genome,
        "algorithm": {"type": "ga", "population_size": population, "seed": seed,
                      "select": {"type": "tournament", "size": 3},
                      "crossover": crossover, "mutate": mutate,
                      "crossover_rate": 0.9, "mutation_rate": 1.0,
                      "scheme": {"type": "generational", "elitism": 0}},
        "objectives": [objective], "stop": {"generations": generations}})


def onemax_settings(seed):
    return ga_settings({"type": "binary", "length": BITS}, {"type": "point", "points": 2},
                       {"type": "bit_flip", "rate": 1.0 / BITS}, "maximize", seed=seed)


def rastrigin_settings(seed):
    return ga_settings({"type": "real", "bounds": [[-5.12, 5.12]] * GENES},
                       {"type": "simulated_binary", "eta": 15},
                       {"type": "polynomial", "eta": 20, "rate": 1.0 / GENES}, "minimize",
                       seed=seed)


def brenvald_sides():
    def onemax(seed):
        bv.run(onemax_settings(seed), lambda m: (m.sum(axis=1, dtype=np.float64), None),
               batch=True)

    def batch(seed):
        bv.run(rastrigin_settings(seed), lambda m: (rastrigin_rows(m), None), batch=True)

    def per_genome(seed):
        bv.run(rastrigin_settings(seed), rastrigin)

    return {"onemax": onemax, "batch": batch, "per_genome": per_genome}


def fixed_cost():
    """The fixed cost of one `run`: population 2, one generation, a trivial fitness."""
    tiny = ga_settings({"type": "real", "bounds": [[0, 1]]}, {"type": "uniform"},
                       {"type": "gaussian", "sigma": 0.1, "rate": 1.0}, "minimize",
                       population=2, generations=1)
    # Two individuals keep no elite: the default elitism needs at least two.
    calls = 2000
    return timing.best(lambda: [bv.run(tiny, lambda x: 0.0) for _ in range(calls)], 3) / calls


def fixed_cost_of_objects(genes):
    """The same run written as most users write it, with settings objects: the genome's
    `genes` bounds and the algorithm are checked and written out on every call."""
    genome = bv.Real(bounds=[(0.0, 1.0)] * genes)
    calls = 500
    return timing.best(lambda: [
        bv.run(genome=genome, algorithm=bv.Ga(population_size=2, seed=1),
               stop=bv.Stop(generations=1), fitness=lambda x: 0.0)
        for _ in range(calls)], 3) / calls


def deap_sides():
    deap = optional("deap")
    if deap is None:
        return {}
    from deap import algorithms, base, creator, tools

    if not hasattr(creator, "FitMax"):
        creator.create("FitMax", base.Fitness, weights=(1.0,))
        creator.create("FitMin", base.Fitness, weights=(-1.0,))
        creator.create("BitList", list, fitness=creator.FitMax)
        creator.create("RealList", list, fitness=creator.FitMin)

    def onemax(seed):
        random.seed(seed)
        tb = base.Toolbox()
        tb.register("bit", random.randint, 0, 1)
        tb.register("individual", tools.initRepeat, creator.BitList, tb.bit, BITS)
        tb.register("population", tools.initRepeat, list, tb.individual)
        # A list of ints: the sum of DEAP's own OneMax example.
        tb.register("evaluate", lambda ind: (float(sum(ind)),))
        tb.register("mate", tools.cxTwoPoint)
        tb.register("mutate", tools.mutFlipBit, indpb=1.0 / BITS)
        tb.register("select", tools.selTournament, tournsize=3)
        algorithms.eaSimple(tb.population(n=POP), tb, cxpb=0.9, mutpb=1.0, ngen=GENERATIONS,
                            verbose=False)

    def rastrigin_run(seed):
        random.seed(seed)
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
    return {"onemax": onemax, "batch": rastrigin_run, "per_genome": rastrigin_run}


def pymoo_sides():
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

    def onemax(seed):
        algorithm = GA(pop_size=POP, sampling=BinaryRandomSampling(), selection=select(),
                       crossover=TwoPointCrossover(prob=0.9),
                       mutation=BitflipMutation(prob=1.0, prob_var=1.0 / BITS),
                       eliminate_duplicates=False)
        # pymoo counts the initial population as a generation.
        minimize(OneMax(), algorithm, ("n_gen", timing.pymoo_generations(GENERATIONS)),
                 seed=seed, verbose=False)

    def rastrigin_run(seed):
        algorithm = GA(pop_size=POP, sampling=FloatRandomSampling(), selection=select(),
                       crossover=SBX(prob=0.9, eta=15), mutation=PM(prob=1.0, eta=20,
                                                                    prob_var=1.0 / GENES),
                       eliminate_duplicates=False)
        minimize(Rastrigin(), algorithm, ("n_gen", timing.pymoo_generations(GENERATIONS)),
                 seed=seed, verbose=False)

    return {"onemax": onemax, "batch": rastrigin_run}


def pygmo_sides():
    pg = optional("pygmo")
    if pg is None:
        return {}

    class Udp:
        def fitness(self, x):
            return [rastrigin(x)]

        def get_bounds(self):
            return [-5.12] * GENES, [5.12] * GENES

    def run(seed):
        algorithm = pg.algorithm(pg.sga(gen=GENERATIONS, cr=0.9, eta_c=15.0, m=1.0 / GENES,
                                        param_m=20.0, param_s=3, crossover="sbx",
                                        mutation="polynomial", selection="tournament",
                                        seed=seed))
        population = pg.population(pg.problem(Udp()), POP, seed=seed)
        algorithm.evolve(population)

    return {"per_genome": run}


def main():
    timing.column(("one",))
    ours = brenvald_sides()
    peers = {"DEAP": deap_sides(), "pymoo": pymoo_sides(), "pygmo": pygmo_sides()}
    rows = [
        ("OneMax 1000 bits, batch NumPy fitness", "onemax", [("DEAP", 100), ("pymoo", 25)]),
        ("Rastrigin 30, batch NumPy fitness", "batch", [("DEAP", 20), ("pymoo", 20)]),
        ("Rastrigin 30, one Python call per genome", "per_genome",
         [("DEAP", 4), ("pygmo", 0.83)]),
    ]
    print(f"GA, population {POP}, {GENERATIONS} generations, seeds {SEEDS[0]} to {SEEDS[-1]} "
          "(ms, median; ratio = peer / brenvald, median of the per-seed ratios and their "
          "range, goal in brackets; 0.83 is at most 1.2 times the peer)", flush=True)
    for title, key, wanted in rows:
        sides = {"brenvald": timing.timed(ours[key])}
        for name, _ in wanted:
            if key in peers[name]:
                sides[name] = timing.timed(peers[name][key])
        runs = timing.race(sides, SEEDS)
        mine = [t for t, _ in runs["brenvald"]]
        line = f"{title:<44}{ms(statistics.median(mine)):>9.1f}"
        for name, goal in wanted:
            if name not in runs:
                continue
            theirs = [t for t, _ in runs[name]]
            line += (f"   {name} {ms(statistics.median(theirs)):>8.1f} "
                     f"{timing.show(timing.ratios(theirs, mine))} (>= {goal:g})")
        print(line, flush=True)
    print(f"fixed cost of run (population 2, one generation, trivial fitness): "
          f"{1e6 * fixed_cost():.0f} µs (goal < 200 µs); {timing.load()}")
    print("the same with settings objects (bv.Real, bv.Ga, bv.Stop): "
          + ", ".join(f"{genes} genes {1e6 * fixed_cost_of_objects(genes):.0f} µs"
                      for genes in (1, 30, 1000)) + f"; {timing.load()}")


if __name__ == "__main__":
    main()
