"""The package's defaults against the defaults a peer's user starts from.

Nothing is set but the seed, the budget and (for the peers) what their users
write in every script:

- ZDT1 (30 variables, 250 generations, seeds 1 to 10): bv.Nsga2() on the
  built-in problem (population 100, SBX eta 15 at 0.9 per pair, polynomial
  mutation eta 20 at 1/30 per gene, duplicates eliminated) against pymoo's
  NSGA2(pop_size=100). Hypervolume at (1.1, 1.1) of each final front, every
  front through brenvald's indicator; goal: brenvald's mean at least pymoo's
  less 0.002.
- Rastrigin (10 and 30 genes in [-5.12, 5.12], 20,000 and 60,000 evaluations,
  seeds 1 to 10): bv.Ga() (population 100, tournament of 3, SBX eta 15 at 0.9,
  polynomial mutation eta 20 at 1/n per gene, one elite) against DEAP's usual
  GA, the loop of eaSimple over population 100 with cxTwoPoint,
  mutGaussian(mu=0, sigma=1, indpb=0.1), selTournament(tournsize=3), cxpb 0.5,
  mutpb 0.2, genes clipped to the bounds after variation, run to the same
  number of evaluations. Median best fitness (0 is the optimum); goal: no
  worse than DEAP's.

Run from the repository root in the benchmark environment:
BRENVALD_BUILD=$PWD/build-bench PYTHONPATH=build-bench/python .venv-bench/bin/python bench/defaults.py
"""

import os
import random
import statistics
import time

import numpy as np

import brenvald as bv

SEEDS = range(1, 11)
REFERENCE = np.array([[1.1, 1.1]])


def load():
    return "load average " + " ".join(f"{v:.1f}" for v in os.getloadavg())


def hypervolume(front):
    return bv.indicator("hypervolume", np.asarray(front, dtype=float), REFERENCE,
                        ["minimize", "minimize"])


def zdt1():
    from pymoo.algorithms.moo.nsga2 import NSGA2
    from pymoo.optimize import minimize
    from pymoo.problems import get_problem

    problem = bv.problems.multi.Zdt1(variables=30)
    genome = bv.Real(bounds=problem.info()["bounds"])
    ours, theirs, seconds = [], [], [0.0, 0.0]
    for seed in SEEDS:
        start = time.perf_counter()
        r = bv.run(genome=genome, algorithm=bv.Nsga2(seed=seed), problem=problem,
                   stop=bv.Stop(generations=250))
        seconds[0] += time.perf_counter() - start
        ours.append(hypervolume(r.front_objectives))
        start = time.perf_counter()
        res = minimize(get_problem("zdt1", n_var=30), NSGA2(pop_size=100), ("n_gen", 250),
                       seed=seed, verbose=False)
        seconds[1] += time.perf_counter() - start
        theirs.append(hypervolume(res.F))
    return ours, theirs, seconds


def rastrigin_numpy(x):
    x = np.asarray(x)
    return float(10.0 * len(x) + np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x)))


def deap_ga(genes, evaluations, seed):
    from deap import algorithms, base, creator, tools

    if not hasattr(creator, "FitnessMin"):
        creator.create("FitnessMin", base.Fitness, weights=(-1.0,))
        creator.create("Individual", list, fitness=creator.FitnessMin)
    random.seed(seed)
    low, high = -5.12, 5.12
    toolbox = base.Toolbox()
    toolbox.register("attribute", random.uniform, low, high)
    toolbox.register("individual", tools.initRepeat, creator.Individual, toolbox.attribute,
                     genes)
    toolbox.register("population", tools.initRepeat, list, toolbox.individual)
    toolbox.register("mate", tools.cxTwoPoint)
    toolbox.register("mutate", tools.mutGaussian, mu=0, sigma=1, indpb=0.1)
    toolbox.register("select", tools.selTournament, tournsize=3)
    toolbox.register("evaluate", lambda ind: (rastrigin_numpy(ind),))

    population = toolbox.population(n=100)
    spent = 0
    for ind in population:
        ind.fitness.values = toolbox.evaluate(ind)
        spent += 1
    best = min(ind.fitness.values[0] for ind in population)
    while spent < evaluations:
        offspring = algorithms.varAnd(toolbox.select(population, len(population)), toolbox,
                                      cxpb=0.5, mutpb=0.2)
        for ind in offspring:
            if not ind.fitness.valid:
                ind[:] = [min(max(v, low), high) for v in ind]
                if spent < evaluations:
                    ind.fitness.values = toolbox.evaluate(ind)
                    spent += 1
                else:
                    ind.fitness.values = (float("inf"),)
        population[:] = offspring
        best = min(best, min(ind.fitness.values[0] for ind in population))
    return best


def rastrigin(genes, evaluations):
    problem = bv.problems.Rastrigin(dimensions=genes)
    genome = bv.Real(bounds=problem.info()["bounds"])
    ours = [bv.run(genome=genome, algorithm=bv.Ga(seed=seed), problem=problem,
                   stop=bv.Stop(evaluations=evaluations)).best_fitness for seed in SEEDS]
    theirs = [deap_ga(genes, evaluations, seed) for seed in SEEDS]
    return ours, theirs


def main():
    short = []
    print(f"ZDT1, 30 variables, 250 generations, {len(SEEDS)} seeds ({load()})")
    ours, theirs, seconds = zdt1()
    print(f"  hypervolume at (1.1, 1.1): bv.Nsga2() mean {statistics.mean(ours):.4f} "
          f"(sd {statistics.stdev(ours):.4f}, {seconds[0]:.2f} s), pymoo NSGA2(pop_size=100) "
          f"mean {statistics.mean(theirs):.4f} (sd {statistics.stdev(theirs):.4f}, "
          f"{seconds[1]:.2f} s)")
    if statistics.mean(ours) < statistics.mean(theirs) - 0.002:
        short.append("ZDT1 hypervolume")
    for genes, evaluations in ((10, 20_000), (30, 60_000)):
        print(f"Rastrigin, {genes} genes, {evaluations} evaluations, {len(SEEDS)} seeds "
              f"({load()})")
        ours, theirs = rastrigin(genes, evaluations)
        print(f"  best fitness: bv.Ga() median {statistics.median(ours):.4g} "
              f"(mean {statistics.mean(ours):.4g}), DEAP's usual GA median "
              f"{statistics.median(theirs):.4g} (mean {statistics.mean(theirs):.4g})")
        if statistics.median(ours) > statistics.median(theirs):
            short.append(f"Rastrigin {genes}")
    print("short of the goals: " + "; ".join(short) if short else "every goal met")


if __name__ == "__main__":
    main()
