"""CMA-ES, the particle swarm and the evolution strategy against their peers.

brenvald's figures come from the C++ program bench/cmaes.cpp (native
sphere, no Python in the loop). Peers, single-threaded BLAS:
- pycma: ask + tell time per generation on the sphere, n = 10 and 100 (full
  and diagonal) and 1,000, with the same population size and a step that
  keeps the samples inside the box; evaluations to 1e-8 at n = 10 on sphere,
  ellipsoid (condition 1e6) and Rosenbrock in [-5, 5], initial step 3 (0.3 of
  the range), median of 11 seeds, with its active covariance update (its
  default) and without it (the update brenvald makes).
- pygmo: pso time per generation, 40 particles, its built-in 10-gene Rosenbrock
  (the problem costs next to nothing beside the swarm on either side).
- DEAP: eaMuCommaLambda time per generation, mu 15, lambda 100, 10 genes,
  cxESBlend + mutESLogNormal (every child blended or mutated), a plain Python
  sphere, 200 generations; brenvald's (15/2, 100) strategy with a step per gene.
Goals: CMA-ES at most 1/50 of pycma's time at n = 10, 1/3 at n = 100 full,
1/10 diagonal; evaluations within 25 % of pycma's; the swarm at most pygmo's;
the evolution strategy at least 30 times faster than DEAP's.
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import statistics  # noqa: E402
import time  # noqa: E402

from timing import optional, program_figures  # noqa: E402


def pycma_us(cma, np, n, popsize, diagonal, generations):
    es = cma.CMAEvolutionStrategy(np.full(n, 1.0), 0.2, {
        "popsize": popsize, "seed": 1, "verbose": -9, "CMA_diagonal": diagonal,
        "bounds": [-5, 5]})
    start = time.perf_counter()
    for _ in range(generations):
        xs = es.ask()
        es.tell(xs, [float(np.dot(x, x)) for x in xs])
    return (time.perf_counter() - start) / generations * 1e6


def in_bounds_n500(cma, np, rounds=3, generations=46):
    """n = 500 in [-5, 5] with the default step (0.3 of the range, pycma's sigma0 = 3) and a
    random start: most samples leave the box. brenvald through `run` on its native sphere,
    pycma with its own bound handling; ms per generation, best of `rounds` alternating runs
    of `generations` (two of brenvald's decomposition intervals)."""
    import brenvald as bv
    from brenvald import problems

    n = 500
    sphere = problems.Sphere(dimensions=n)
    ours, theirs = [], []
    for r in range(rounds):
        start = time.perf_counter()
        bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * n), algorithm=bv.Cmaes(seed=1 + r),
               stop=bv.Stop(generations=generations), problem=sphere)
        ours.append((time.perf_counter() - start) / generations * 1e3)
        x0 = np.random.default_rng(1 + r).uniform(-5, 5, n)
        es = cma.CMAEvolutionStrategy(x0, 3.0, {"seed": 1 + r, "verbose": -9, "bounds": [-5, 5]})
        start = time.perf_counter()
        for _ in range(generations):
            xs = es.ask()
            es.tell(xs, [float(np.dot(x, x)) for x in xs])
        theirs.append((time.perf_counter() - start) / generations * 1e3)
    return min(ours), min(theirs)


def pycma_evaluations(cma, np, f, active):
    runs = []
    for s in range(1, 12):
        rng = np.random.default_rng(s)
        es = cma.CMAEvolutionStrategy(rng.uniform(-5, 5, 10), 3.0, {
            "seed": s, "verbose": -9, "bounds": [-5, 5], "ftarget": 1e-8,
            "CMA_active": active, "maxfevals": 200000})
        es.optimize(f)
        runs.append(es.result.evaluations)
    return statistics.median(runs)


def deap_es_us(generations=200, mu=15, lam=100, n=10):
    import random

    from deap import algorithms, base, creator, tools

    if not hasattr(creator, "EsFitness"):
        creator.create("EsFitness", base.Fitness, weights=(-1.0,))
        creator.create("EsIndividual", list, fitness=creator.EsFitness, strategy=None)
        creator.create("EsStrategy", list)

    def individual():
        ind = creator.EsIndividual(random.uniform(-5, 5) for _ in range(n))
        ind.strategy = creator.EsStrategy(random.uniform(0.1, 0.5) for _ in range(n))
        return ind

    toolbox = base.Toolbox()
    toolbox.register("population", tools.initRepeat, list, individual)
    toolbox.register("evaluate", lambda ind: (sum(x * x for x in ind),))
    toolbox.register("mate", tools.cxESBlend, alpha=0.1)
    toolbox.register("mutate", tools.mutESLogNormal, c=1.0, indpb=0.3)
    toolbox.register("select", tools.selBest)
    best = float("inf")
    for seed in range(1, 4):
        random.seed(seed)
        pop = toolbox.population(n=mu)
        start = time.perf_counter()
        algorithms.eaMuCommaLambda(pop, toolbox, mu=mu, lambda_=lam, cxpb=0.6, mutpb=0.4,
                                   ngen=generations, verbose=False)
        best = min(best, (time.perf_counter() - start) / generations * 1e6)
    return best


def main():
    ours = program_figures("cmaes")
    for name, value in ours.items():
        print(f"brenvald {name}: {value:g}")
    cma = optional("cma")
    np = optional("numpy")
    if cma is not None and np is not None:
        for n, lam, diag, gens, key, goal in (
                (10, 10, False, 2000, "cmaes_us_n10_full", 1 / 50),
                (100, 17, False, 300, "cmaes_us_n100_full", 1 / 3),
                (100, 17, True, 2000, "cmaes_us_n100_diagonal", 1 / 10),
                (1000, 24, False, 20, "cmaes_us_n1000_full", None)):
            peer = pycma_us(cma, np, n, lam, diag, gens)
            ratio = ours[key] / peer
            note = f" (goal at most {goal:.3f})" if goal else ""
            print(f"n={n} {'diagonal' if diag else 'full'}: pycma {peer:.1f} us/gen, brenvald "
                  f"{ours[key]:.1f} us/gen, ratio {ratio:.3f}{note}")

        ours_ms, peer_ms = in_bounds_n500(cma, np)
        print(f"n=500 in [-5, 5], default step, alternating: pycma {peer_ms:.1f} ms/gen, brenvald "
              f"{ours_ms:.1f} ms/gen, ratio {ours_ms / peer_ms:.2f} (goal at most 1.5; "
              f"load average {' '.join(f'{x:.1f}' for x in os.getloadavg())})")

        def sphere(x):
            return float(np.dot(x, x))

        def ellipsoid(x):
            return float(sum(1e6 ** (i / 9) * x[i] ** 2 for i in range(10)))

        def rosenbrock(x):
            return float(sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2
                             for i in range(9)))

        for name, f in (("sphere", sphere), ("ellipsoid", ellipsoid),
                        ("rosenbrock", rosenbrock)):
            active = pycma_evaluations(cma, np, f, True)
            plain = pycma_evaluations(cma, np, f, False)
            mine = ours[f"evals_{name}"]
            print(f"{name}: evaluations to 1e-8, pycma {active:.0f} (active) / {plain:.0f} "
                  f"(plain), brenvald {mine:.0f}; ratio to plain {mine / plain:.2f}")
    pg = optional("pygmo")
    if pg is not None:
        prob = pg.problem(pg.rosenbrock(10))
        pop = pg.population(prob, size=40, seed=1)
        gens = 20000
        algo = pg.algorithm(pg.pso(gen=gens, seed=1))
        start = time.perf_counter()
        algo.evolve(pop)
        peer = (time.perf_counter() - start) / gens * 1e6
        print(f"pso 40 particles, 10 genes: pygmo {peer:.2f} us/gen, brenvald "
              f"{ours['pso_us_pop40_n10']:.2f} us/gen (goal at most 1.0x: "
              f"{ours['pso_us_pop40_n10'] / peer:.2f}x)")
    if optional("deap") is not None:
        peer = deap_es_us()
        mine = ours["es_us_15_100_n10"]
        print(f"es (15, 100), 10 genes: DEAP {peer:.1f} us/gen, brenvald {mine:.1f} us/gen, "
              f"{peer / mine:.1f}x faster (goal at least 30x)")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
