"""Weights of a policy evolved as neuroevolution users do: long genomes, populations of a
hundred, against the loops they would write or pick instead, on the same budget.

- Cost: seconds a generation and the peak memory of a fresh process (its own max RSS
  less that of the imports) at 10^4, 10^5 and 10^6 genes, with a sum of squares as the
  fitness (the same NumPy call for every side): bv.OpenEs and bv.Cmaes(covariance=
  "diagonal") against a plain NumPy OpenAI-ES loop (mirrored samples, centred ranks,
  a gradient step), pycma with CMA_diagonal=True and nevergrad's DiagonalCMA.
- Returns: a tanh network of 4 inputs, H hidden units and one output (the push's sign)
  balancing a pole for 200 steps, every genome of a generation run at once in NumPy;
  the best return after the same generations of each side.

    PYTHONPATH=build/python taskset -c 6-7 python bench/neuroevolution.py [cost|returns]
"""
import os
import resource
import subprocess
import sys
import time
import warnings

import timing  # noqa: F401  (BLAS on one thread, before NumPy)
import numpy as np

warnings.simplefilter("ignore")

POPULATION = {10_000: 100, 100_000: 100, 1_000_000: 20}
GENERATIONS = {10_000: 20, 100_000: 10, 1_000_000: 3}
SIDES = ["bv.OpenEs", "bv.Cmaes diagonal", "numpy OpenAI-ES", "pycma CMA_diagonal",
         "nevergrad DiagonalCMA"]


def squares(X):
    X = np.asarray(X)
    return np.einsum("ij,ij->i", X, X)


def numpy_es(n, population, generations, seed, f, sigma=0.1, learning_rate=0.01):
    """The loop the field writes: mirrored noise, centred ranks, a plain gradient step."""
    rng = np.random.default_rng(seed)
    theta = rng.uniform(-1.0, 1.0, n)
    best = np.inf
    for _ in range(generations):
        half = rng.standard_normal((population // 2, n))
        noise = np.concatenate([half, -half])
        values = f(theta + sigma * noise)
        best = min(best, float(values.min()))
        ranks = np.empty(population)
        ranks[values.argsort()] = np.arange(population)
        ranks = ranks / (population - 1) - 0.5
        theta -= learning_rate * (ranks @ noise) / (population * sigma)
    return best


def pycma(n, population, generations, seed, f):
    import cma
    es = cma.CMAEvolutionStrategy(np.random.default_rng(seed).uniform(-1, 1, n), 0.2,
                                  {"CMA_diagonal": True, "popsize": population, "seed": seed,
                                   "verbose": -9, "bounds": [-1, 1]})
    best = np.inf
    for _ in range(generations):
        X = es.ask()
        values = f(np.array(X))
        best = min(best, float(values.min()))
        es.tell(X, list(values))
    return best


def nevergrad(n, population, generations, seed, f):
    import nevergrad as ng
    space = ng.p.Array(shape=(n,), lower=-1.0, upper=1.0)
    space.random_state.seed(seed)
    opt = ng.optimizers.DiagonalCMA(parametrization=space, budget=population * generations,
                                    num_workers=population)
    best = np.inf
    for _ in range(generations):
        asked = [opt.ask() for _ in range(population)]
        values = f(np.array([a.value for a in asked]))
        best = min(best, float(values.min()))
        for a, v in zip(asked, values):
            opt.tell(a, float(v))
    return best


def brenvald(algorithm):
    def side(n, population, generations, seed, f):
        import brenvald as bv
        made = (bv.OpenEs(population_size=population, seed=seed) if algorithm == "open_es"
                else bv.Cmaes(covariance="diagonal", population_size=population, seed=seed,
                              initial_step=0.1))  # pycma's sigma0 of 0.2 over a range of 2
        return bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * n), algorithm=made,
                      stop=bv.Stop(generations=generations), fitness=f,
                      batch=True).best_fitness
    return side


RUN = {"bv.OpenEs": brenvald("open_es"), "bv.Cmaes diagonal": brenvald("cmaes"),
       "numpy OpenAI-ES": numpy_es, "pycma CMA_diagonal": pycma,
       "nevergrad DiagonalCMA": nevergrad}


def child(side, n):
    """One side at one size in this process: seconds a generation and the memory it added."""
    import brenvald  # noqa: F401  (every side pays the same imports)
    import cma  # noqa: F401
    import nevergrad  # noqa: F401
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.perf_counter()
    RUN[side](n, POPULATION[n], GENERATIONS[n], 1, squares)
    seconds = (time.perf_counter() - start) / GENERATIONS[n]
    grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    print(f"{seconds:.4f} {grown / 1024:.0f}")


def cost():
    print("| genes | population | side | s / generation | x bv.OpenEs | peak MB added |")
    print("|---|---|---|---|---|---|")
    for n in POPULATION:
        first = None
        for side in SIDES:
            if side == "nevergrad DiagonalCMA" and n > 100_000:
                continue  # its candidates are Python objects one by one: minutes at 10^6
            out = subprocess.run([sys.executable, __file__, "child", side, str(n)],
                                 capture_output=True, text=True, check=True).stdout.split()
            seconds, grown = float(out[0]), out[1]
            first = first or seconds
            print(f"| {n:,} | {POPULATION[n]} | {side} | {seconds:.4f} | "
                  f"{seconds / first:.2f} | {grown} |", flush=True)


HIDDEN = 2000  # 4 * H + H + H + 1 weights: 12,001


def balance(W):
    """Steps each network keeps the pole up (at most 200): the classic cart and pole,
    every genome at once."""
    W = np.asarray(W)
    P, H = W.shape[0], HIDDEN
    w1 = W[:, :4 * H].reshape(P, 4, H)
    b1, w2, b2 = W[:, 4 * H:5 * H], W[:, 5 * H:6 * H], W[:, 6 * H]
    state = np.random.default_rng(0).uniform(-0.05, 0.05, (P, 4))
    alive, steps = np.ones(P, bool), np.zeros(P)
    for _ in range(200):
        hidden = np.tanh(np.einsum("pi,pih->ph", state, w1) + b1)
        force = np.where(np.einsum("ph,ph->p", hidden, w2) + b2 > 0, 10.0, -10.0)
        x, dx, a, da = state.T
        cos, sin = np.cos(a), np.sin(a)
        temp = (force + 0.05 * da * da * sin) / 1.1
        dda = (9.8 * sin - cos * temp) / (0.5 * (4.0 / 3.0 - 0.1 * cos * cos / 1.1))
        ddx = temp - 0.05 * dda * cos / 1.1
        state = np.stack([x + 0.02 * dx, dx + 0.02 * ddx, a + 0.02 * da, da + 0.02 * dda], 1)
        alive &= (np.abs(state[:, 0]) < 2.4) & (np.abs(state[:, 2]) < 0.2095)
        steps += alive
    return -steps  # minimised


def returns():
    n, population, generations = 6 * HIDDEN + 1, 50, 15
    print(f"| side | best return after {generations} generations of {population} "
          f"({n:,} weights), seeds 1-3 | seconds |")
    print("|---|---|---|")
    for side in SIDES[:4]:
        start = time.perf_counter()
        best = [-RUN[side](n, population, generations, seed, balance) for seed in (1, 2, 3)]
        print(f"| {side} | {', '.join(f'{b:.0f}' for b in best)} | "
              f"{time.perf_counter() - start:.1f} |", flush=True)


if __name__ == "__main__":
    if sys.argv[1:2] == ["child"]:
        child(sys.argv[2], int(sys.argv[3]))
        sys.exit()
    print(f"# cpus {sorted(os.sched_getaffinity(0))}, BLAS threads 1, "
          f"load {os.getloadavg()[0]:.1f}")
    for part in sys.argv[1:] or ["cost", "returns"]:
        {"cost": cost, "returns": returns}[part]()
