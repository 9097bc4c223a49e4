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
  seeds 1 to 10): bv.Ga() (population 100, tournaments of 2 dealt from shuffles, SBX
  eta 15 at 0.9, polynomial mutation eta 20 at 1/n per gene on 0.9 of the children,
  (mu + lambda), duplicates bred again) against DEAP's usual
  GA, the loop of eaSimple over population 100 with cxTwoPoint,
  mutGaussian(mu=0, sigma=1, indpb=0.1), selTournament(tournsize=3), cxpb 0.5,
  mutpb 0.2, genes clipped to the bounds after variation, run to the same
  number of evaluations. Median best fitness (0 is the optimum); goal: no
  worse than DEAP's.

- MOEA/D (seeds 1 to 5; pymoo's, at about 90 s a run, seeds 1 and 2): bv.Moead() (Das-Dennis rows, at most 100: 100,
  91 and 70 for 2, 3 and 5 objectives, inverted as 1 / (row + 1e-4); Tchebycheff
  for every number of objectives; SBX and polynomial mutation) on the built-in problem
  against pygmo's moead(gen=...) (grid weights, Tchebycheff, DE variation) and
  pymoo's MOEAD(das-dennis directions) (its own choice of decomposition), the
  same population and generations: ZDT1 (30 variables, 250 generations),
  DTLZ2 with 3 objectives (12 variables, 250 generations) and with 5 (14
  variables, 300 generations). Hypervolume at 1.1 per objective of each final
  population's non-dominated points, every front through brenvald's
  indicator; goal: at 5 objectives brenvald's mean at least 0.9 times pygmo's.
- MMA (seeds 1 to 8, 100 evaluations, the same random start for both sides):
  bv.Mma() (method "gcmma") against nlopt's LD_MMA with xtol_rel 1e-10, on
  the sphere (5 genes in [-1, 2], optimum 0) and on bench/mma.py's quadratic
  with four linear constraints (10 genes in [-5, 5], optimum by SLSQP). Gap of
  the best feasible value to the optimum at the end; goal: bv.Mma() within
  1e-6 of the optimum on every seed of both problems.

Run from the repository root in the benchmark environment (name sections,
"nsga2", "rastrigin", "moead", "mma", to run only those):
BRENVALD_BUILD=$PWD/build-bench PYTHONPATH=build-bench/python .venv-bench/bin/python bench/defaults.py
"""

import os
import random
import statistics
import sys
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


MOEAD_SEEDS = range(1, 6)
PYMOO_MOEAD_SEEDS = range(1, 3)
# (name, objectives, variables, generations, population): the population is
# the Das-Dennis count bv.Moead() takes by default, which pygmo's grid needs.
MOEAD_PROBLEMS = [("ZDT1", 2, 30, 250, 100), ("DTLZ2", 3, 12, 250, 91),
                  ("DTLZ2", 5, 14, 300, 70)]


def front_hypervolume(objectives):
    """Hypervolume at 1.1 per objective of the non-dominated points among `objectives`."""
    points = np.asarray(objectives, dtype=float)
    m = points.shape[1]
    return bv.indicator("hypervolume", points, np.full((1, m), 1.1), ["minimize"] * m)


def moead_brenvald(name, m, n, generations, seed):
    problem = (bv.problems.multi.Zdt1(variables=n) if name == "ZDT1"
               else bv.problems.multi.Dtlz2(objectives=m, variables=n))
    genome = bv.Real(bounds=problem.info()["bounds"])
    r = bv.run(genome=genome, algorithm=bv.Moead(seed=seed), problem=problem,
               stop=bv.Stop(generations=generations))
    return front_hypervolume(r.front_objectives)


def moead_pygmo(name, m, n, generations, population, seed):
    import pygmo as pg

    udp = pg.zdt(prob_id=1, param=n) if name == "ZDT1" else pg.dtlz(prob_id=2, dim=n, fdim=m)
    pop = pg.population(pg.problem(udp), size=population, seed=seed)
    pop = pg.algorithm(pg.moead(gen=generations, seed=seed)).evolve(pop)
    return front_hypervolume(pop.get_f())


def moead_pymoo(name, m, n, generations, seed):
    from pymoo.algorithms.moo.moead import MOEAD
    from pymoo.optimize import minimize
    from pymoo.problems import get_problem
    from pymoo.util.ref_dirs import get_reference_directions

    divisions = {2: 99, 3: 12, 5: 4}[m]
    problem = (get_problem("zdt1", n_var=n) if name == "ZDT1"
               else get_problem("dtlz2", n_var=n, n_obj=m))
    algorithm = MOEAD(get_reference_directions("das-dennis", m, n_partitions=divisions))
    res = minimize(problem, algorithm, ("n_gen", generations), seed=seed, verbose=False)
    return front_hypervolume(res.F)


def moead(short):
    for name, m, n, generations, population in MOEAD_PROBLEMS:
        print(f"MOEA/D on {name}, {m} objectives, {n} variables, {generations} generations "
              f"of {population}, {len(MOEAD_SEEDS)} seeds ({load()})")
        sides = {"bv.Moead()": [], "pygmo moead": [], "pymoo MOEAD": []}
        seconds = dict.fromkeys(sides, 0.0)
        for seed in MOEAD_SEEDS:
            for side, go in (
                    ("bv.Moead()", lambda: moead_brenvald(name, m, n, generations, seed)),
                    ("pygmo moead",
                     lambda: moead_pygmo(name, m, n, generations, population, seed)),
                    ("pymoo MOEAD", lambda: moead_pymoo(name, m, n, generations, seed))):
                if side == "pymoo MOEAD" and seed not in PYMOO_MOEAD_SEEDS:
                    continue
                start = time.perf_counter()
                sides[side].append(go())
                seconds[side] += time.perf_counter() - start
        print("  hypervolume at 1.1: " + "; ".join(
            f"{side} mean {statistics.mean(v):.4f} (min {min(v):.4f}, max {max(v):.4f}, "
            f"{len(v)} runs in {seconds[side]:.1f} s)" for side, v in sides.items()))
        ours, pygmo = statistics.mean(sides["bv.Moead()"]), statistics.mean(sides["pygmo moead"])
        print(f"  bv.Moead() / pygmo: {ours / pygmo:.3f}")
        if m == 5 and ours < 0.9 * pygmo:
            short.append(f"MOEA/D at 5 objectives {ours / pygmo:.3f} of pygmo's hypervolume")


MMA_SEEDS = range(1, 9)
MMA_EVALUATIONS = 100


def sphere(x):
    return float(x @ x), 2.0 * x


def mma_problems():
    """(name, bounds, fitness and constraint count, optimum, feasibility test) by seed."""
    from mma import quadratic

    def square(seed):
        return sphere, 0, 0.0, lambda x: True

    def linear(seed):
        f, optimum, feasible = quadratic(np, seed)
        return f, 4, optimum, feasible
    return [("sphere, 5 genes in [-1, 2]", [(-1.0, 2.0)] * 5, square),
            ("quadratic, 4 linear constraints, 10 genes in [-5, 5]", [(-5.0, 5.0)] * 10,
             linear)]


def mma_brenvald(bounds, f, constraints, feasible, start, seed):
    best = [float("inf")]

    def fitness(x):
        out = f(x)
        if feasible(x):
            best[0] = min(best[0], out[0])
        return out

    bv.run(genome=bv.Real(bounds=bounds), algorithm=bv.Mma(initial_genome=start, seed=seed),
           stop=bv.Stop(evaluations=MMA_EVALUATIONS), fitness=fitness, combined_gradient=True,
           constraints=constraints)
    return best[0]


def mma_nlopt(bounds, f, constraints, feasible, start):
    import nlopt

    best = [float("inf")]
    opt = nlopt.opt(nlopt.LD_MMA, len(bounds))
    opt.set_lower_bounds([b[0] for b in bounds])
    opt.set_upper_bounds([b[1] for b in bounds])

    def objective(x, grad):
        out = f(x)
        if grad.size:
            grad[:] = out[1]
        if feasible(x):
            best[0] = min(best[0], out[0])
        return out[0]

    def limits(result, x, grad):
        _, _, c, j = f(x)
        if grad.size:
            grad[:] = j
        result[:] = c

    opt.set_min_objective(objective)
    if constraints:
        opt.add_inequality_mconstraint(limits, [0.0] * constraints)
    opt.set_xtol_rel(1e-10)
    opt.set_maxeval(MMA_EVALUATIONS)
    try:
        opt.optimize(np.asarray(start))
    except Exception:  # nlopt signals a stop by roundoff as an exception
        pass
    return best[0]


def mma(short):
    for name, bounds, problem in mma_problems():
        print(f"MMA on the {name}, {len(MMA_SEEDS)} seeds, {MMA_EVALUATIONS} evaluations "
              f"({load()})")
        gaps = {"bv.Mma()": [], "nlopt LD_MMA": []}
        for seed in MMA_SEEDS:
            f, constraints, optimum, feasible = problem(seed)
            low, high = np.array(bounds).T
            start = (low + (high - low) * np.random.default_rng(seed).random(len(bounds)))
            gaps["bv.Mma()"].append(
                mma_brenvald(bounds, f, constraints, feasible, start.tolist(), seed) - optimum)
            gaps["nlopt LD_MMA"].append(mma_nlopt(bounds, f, constraints, feasible, start)
                                        - optimum)
        print("  gap of the best feasible value to the optimum: " + "; ".join(
            f"{side} largest {max(v):.2e} (median {statistics.median(v):.2e})"
            for side, v in gaps.items()))
        if max(gaps["bv.Mma()"]) > 1e-6:
            short.append(f"bv.Mma() on the {name}: gap {max(gaps['bv.Mma()']):.2e}")


def nsga2(short):
    print(f"ZDT1, 30 variables, 250 generations, {len(SEEDS)} seeds ({load()})")
    ours, theirs, seconds = zdt1()
    print(f"  hypervolume at (1.1, 1.1): bv.Nsga2() mean {statistics.mean(ours):.4f} "
          f"(sd {statistics.stdev(ours):.4f}, {seconds[0]:.2f} s), pymoo NSGA2(pop_size=100) "
          f"mean {statistics.mean(theirs):.4f} (sd {statistics.stdev(theirs):.4f}, "
          f"{seconds[1]:.2f} s)")
    if statistics.mean(ours) < statistics.mean(theirs) - 0.002:
        short.append("ZDT1 hypervolume")


def rastrigin_table(short):
    for genes, evaluations in ((10, 20_000), (30, 60_000)):
        print(f"Rastrigin, {genes} genes, {evaluations} evaluations, {len(SEEDS)} seeds "
              f"({load()})")
        ours, theirs = rastrigin(genes, evaluations)
        print(f"  best fitness: bv.Ga() median {statistics.median(ours):.4g} "
              f"(mean {statistics.mean(ours):.4g}), DEAP's usual GA median "
              f"{statistics.median(theirs):.4g} (mean {statistics.mean(theirs):.4g})")
        if statistics.median(ours) > statistics.median(theirs):
            short.append(f"Rastrigin {genes}")


def main():
    short = []
    sections = set(sys.argv[1:]) or {"nsga2", "rastrigin", "moead", "mma"}
    # The pool takes the CPUs this process may use (taskset narrows them).
    print(f"{len(os.sched_getaffinity(0))} threads (of {os.cpu_count()} CPUs)")
    if "moead" in sections:
        moead(short)
    if "mma" in sections:
        mma(short)
    if "nsga2" in sections:
        nsga2(short)
    if "rastrigin" in sections:
        rastrigin_table(short)
    print("short of the goals: " + "; ".join(short) if short else "every goal met")


if __name__ == "__main__":
    main()
