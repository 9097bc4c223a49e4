"""CMA-ES, the particle swarm and the evolution strategy against their peers.

Every brenvald figure is a whole `bv.run` from Python (its fixed cost spread
over the generations), timed in turn with the peer in one process (the
harness of timing.py), one run per seed and side; figures are medians of the
per-seed ratios with their range. Two columns where threads matter (CMA-ES
time per generation): the process on one CPU, brenvald's pool and pycma's
BLAS on one thread; and on all CPUs, brenvald's pool on all of them against
pycma with its BLAS on one thread and, from n = 500, on all (its best is the
one to beat; on smaller matrices its BLAS threads only cost time).

- CMA-ES time per generation on brenvald's built-in sphere against pycma's
  ask + tell loop with a NumPy sphere: n = 10 (lambda 10), 100 full and
  diagonal (lambda 17), 1,000 (lambda 24), samples well inside [-5, 5]; and
  n = 500 in [-5, 5] with the default step (0.3 of the range, pycma's
  sigma0 = 3) from a random start, where most samples leave the box. At
  n = 10 also with the same Python sphere on both sides (`fitness=` of
  `bv.run`, and pycma's loop), which times the two loops around one fitness.
  ROWS=10 (a comma list of pieces of the rows' titles) runs only the rows
  whose title holds one of them, and only the per-generation table.
- Evaluations to 1e-8 at n = 10 on sphere, ellipsoid (condition 1e6) and
  Rosenbrock in [-5, 5], initial step 0.3 of the range, median of 11 seeds;
  pycma with its active covariance update (its default) and without it (the
  update brenvald makes). One CPU column only: counts do not depend on threads.
- pygmo's pso and brenvald's Pso, 40 particles, each library's built-in
  10-gene Rosenbrock; time per generation (one CPU column).
- DEAP's eaMuCommaLambda, mu 15, lambda 100, 10 genes, cxESBlend +
  mutESLogNormal, a plain Python sphere, 200 generations, against brenvald's
  (15/2, 100) comma strategy with a step per gene on its built-in sphere
  (one CPU column).
Goals: CMA-ES at most 1/50 of pycma's time at n = 10, 1/3 at n = 100 full,
1/10 diagonal, at most 1.2 times at n = 500 in the box on one CPU;
evaluations within 25 % of pycma's; the swarm at most pygmo's; the evolution
strategy at least 30 times faster than DEAP's.
"""

import timing  # first: BLAS on one thread before NumPy loads

import os  # noqa: E402
import statistics  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402
from brenvald import problems  # noqa: E402

SEEDS = range(1, 6)
ROWS = [r for r in os.environ.get("ROWS", "").split(",") if r]
PER_GENERATION = (  # n, lambda, diagonal, generations, brenvald's initial step
    (10, 10, False, 2000, 0.05),
    (100, 17, False, 300, 0.02),
    (100, 17, True, 2000, 0.02),
    (1000, 24, False, 42, 0.02),
)


def brenvald_cmaes(n, lam, diagonal, generations, step):
    sphere = problems.Sphere(dimensions=n)
    genome = bv.Real(bounds=[(-5.0, 5.0)] * n)

    def once(seed):
        algorithm = bv.Cmaes(seed=seed, population_size=lam, initial_step=step,
                             covariance="diagonal" if diagonal else "full")
        start = time.perf_counter()
        bv.run(genome=genome, algorithm=algorithm, problem=sphere,
               stop=bv.Stop(generations=generations))
        return (time.perf_counter() - start) / generations, None

    return once


def brenvald_cmaes_python(n, lam, generations, step):
    """The same, with pycma's Python sphere as brenvald's fitness."""
    genome = bv.Real(bounds=[(-5.0, 5.0)] * n)

    def once(seed):
        algorithm = bv.Cmaes(seed=seed, population_size=lam, initial_step=step)
        start = time.perf_counter()
        bv.run(genome=genome, algorithm=algorithm, fitness=sphere,
               stop=bv.Stop(generations=generations))
        return (time.perf_counter() - start) / generations, None

    return once


def pycma_side(cma, generations, blas, start_of, sigma, options):
    """pycma's ask and tell with a NumPy sphere from start_of(seed), its BLAS on `blas`
    threads; seconds per generation."""
    def once(seed):
        with timing.blas_threads(blas):
            es = cma.CMAEvolutionStrategy(start_of(seed), sigma,
                                          dict(options, seed=seed, verbose=-9, bounds=[-5, 5]))
            start = time.perf_counter()
            for _ in range(generations):
                xs = es.ask()
                es.tell(xs, [float(np.dot(x, x)) for x in xs])
            return (time.perf_counter() - start) / generations, None

    return once


def pycma_loop(cma, n, lam, diagonal, generations, blas):
    return pycma_side(cma, generations, blas, lambda seed: np.full(n, 1.0), 0.2,
                      {"popsize": lam, "CMA_diagonal": diagonal})


def brenvald_box500(generations):
    n = 500
    sphere = problems.Sphere(dimensions=n)
    genome = bv.Real(bounds=[(-5.0, 5.0)] * n)

    def once(seed):
        start = time.perf_counter()
        bv.run(genome=genome, algorithm=bv.Cmaes(seed=seed), problem=sphere,
               stop=bv.Stop(generations=generations))
        return (time.perf_counter() - start) / generations, None

    return once


def pycma_box500(cma, generations, blas):
    return pycma_side(cma, generations, blas,
                      lambda seed: np.random.default_rng(seed).uniform(-5, 5, 500), 3.0, {})


def per_generation(cma, column):
    blas = [1] if column == "one" else [1, timing.cpus()]
    # pycma's BLAS on every core only where its matrices are large enough to gain from it
    rows = [(f"n={n} {'diagonal' if d else 'full'}, lambda {lam}",
             brenvald_cmaes(n, lam, d, g, s),
             {b: pycma_loop(cma, n, lam, d, g, b) for b in (blas if n >= 500 else [1])})
            for n, lam, d, g, s in PER_GENERATION]
    n, lam, d, g, s = PER_GENERATION[0]
    rows.insert(1, (f"n={n} full, lambda {lam}, the same Python sphere on both sides",
                    brenvald_cmaes_python(n, lam, g, s), {1: pycma_loop(cma, n, lam, d, g, 1)}))
    rows.append(("n=500 in [-5, 5], default step, random start", brenvald_box500(46),
                 {b: pycma_box500(cma, 46, b) for b in blas}))
    if ROWS:
        rows = [r for r in rows if any(piece in r[0] for piece in ROWS)]
    for title, ours, peers in rows:
        sides = {"brenvald": ours}
        sides.update({f"pycma, BLAS {b} thread(s)": p for b, p in peers.items()})
        runs = timing.race(sides, SEEDS)
        mine = [t for t, _ in runs["brenvald"]]
        line = f"{title}: brenvald {statistics.median(mine) * 1e3:.4f} ms/gen"
        for name, rows_ in runs.items():
            if name == "brenvald":
                continue
            theirs = [t for t, _ in rows_]
            # brenvald's time over the peer's: below 1 is faster
            line += (f" | {name} {statistics.median(theirs) * 1e3:.4f} ms/gen, brenvald/pycma "
                     f"{timing.show(timing.ratios(mine, theirs))}")
        print(line + f" ({timing.load()})", flush=True)


def ellipsoid(x):
    return float(sum(1e6 ** (i / 9) * x[i] ** 2 for i in range(10)))


def rosenbrock(x):
    return float(sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2 for i in range(9)))


def sphere(x):
    return float(np.dot(x, x))


def evaluations(cma):
    genome = bv.Real(bounds=[(-5.0, 5.0)] * 10)
    for name, f in (("sphere", sphere), ("ellipsoid", ellipsoid), ("rosenbrock", rosenbrock)):
        ours = []
        for s in range(1, 12):
            r = bv.run(fitness=f, genome=genome, algorithm=bv.Cmaes(seed=s, initial_step=0.3),
                       stop=bv.Stop(target=1e-8, evaluations=200000))
            ours.append(r.evaluations)
        peer = {}
        for active in (True, False):
            runs = []
            for s in range(1, 12):
                rng = np.random.default_rng(s)
                es = cma.CMAEvolutionStrategy(rng.uniform(-5, 5, 10), 3.0, {
                    "seed": s, "verbose": -9, "bounds": [-5, 5], "ftarget": 1e-8,
                    "CMA_active": active, "maxfevals": 200000})
                es.optimize(f)
                runs.append(es.result.evaluations)
            peer[active] = statistics.median(runs)
        mine = statistics.median(ours)
        print(f"{name}: evaluations to 1e-8, median of 11 seeds: brenvald {mine:.0f}, pycma "
              f"{peer[True]:.0f} (active) / {peer[False]:.0f} (plain); ratio to plain "
              f"{mine / peer[False]:.2f}", flush=True)


def swarm(pg):
    gens = 5000
    rosen = problems.Rosenbrock(dimensions=10)
    genome = bv.Real(bounds=[(-5.0, 10.0)] * 10)

    def ours(seed):
        start = time.perf_counter()
        bv.run(genome=genome, algorithm=bv.Pso(population_size=40, seed=seed), problem=rosen,
               stop=bv.Stop(generations=gens))
        return (time.perf_counter() - start) / gens, None

    def theirs(seed):
        pop = pg.population(pg.problem(pg.rosenbrock(10)), size=40, seed=seed)
        start = time.perf_counter()
        pg.algorithm(pg.pso(gen=gens, seed=seed)).evolve(pop)
        return (time.perf_counter() - start) / gens, None

    runs = timing.race({"brenvald": ours, "pygmo": theirs}, SEEDS)
    mine, peer = [t for t, _ in runs["brenvald"]], [t for t, _ in runs["pygmo"]]
    print(f"pso, 40 particles, 10 genes: brenvald {statistics.median(mine) * 1e6:.2f} us/gen, "
          f"pygmo {statistics.median(peer) * 1e6:.2f} us/gen, brenvald/pygmo "
          f"{timing.show(timing.ratios(mine, peer))} (goal at most 1)", flush=True)


def deap_es(generations=200, mu=15, lam=100, n=10):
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

    def theirs(seed):
        random.seed(seed)
        pop = toolbox.population(n=mu)
        start = time.perf_counter()
        algorithms.eaMuCommaLambda(pop, toolbox, mu=mu, lambda_=lam, cxpb=0.6, mutpb=0.4,
                                   ngen=generations, verbose=False)
        return (time.perf_counter() - start) / generations, None

    sph = problems.Sphere(dimensions=n)
    genome = bv.Real(bounds=[(-5.0, 5.0)] * n)

    def ours(seed):
        algorithm = bv.Es(parents=mu, offspring=lam, recombination="intermediate", rho=2,
                          selection="comma", step_sizes="per_gene", seed=seed)
        start = time.perf_counter()
        bv.run(genome=genome, algorithm=algorithm, problem=sph,
               stop=bv.Stop(generations=generations))
        return (time.perf_counter() - start) / generations, None

    runs = timing.race({"brenvald": ours, "DEAP": theirs}, SEEDS)
    mine, peer = [t for t, _ in runs["brenvald"]], [t for t, _ in runs["DEAP"]]
    print(f"es (15/2, 100), 10 genes: brenvald {statistics.median(mine) * 1e6:.1f} us/gen, "
          f"DEAP {statistics.median(peer) * 1e6:.1f} us/gen, DEAP/brenvald "
          f"{timing.show(timing.ratios(peer, mine))} (goal at least 30)", flush=True)


def main():
    column = timing.column()
    cma = timing.optional("cma")
    if cma is not None:
        per_generation(cma, column)
        if ROWS:
            return 0
        if column == "one":
            evaluations(cma)
    if column != "one":
        return 0
    pg = timing.optional("pygmo")
    if pg is not None:
        swarm(pg)
    if timing.optional("deap") is not None:
        deap_es()
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
