"""The peers' documented examples written the brenvald way, as each peer's user would
write them (bench/ports.py runs the peers' own code). Each port returns the best value
it found, on the scale of the peer's stored record, and the fitness calls it made; the
seed is the algorithm's (the peer's records hold five seeds, and so does the test)."""
import math

import numpy as np

import brenvald as bv


class Counted:
    """A fitness that counts its calls."""

    def __init__(self, f):
        self.f, self.calls = f, 0

    def __call__(self, *args, **kwargs):
        self.calls += 1
        return self.f(*args, **kwargs)


# ---- scipy.optimize -------------------------------------------------------------------

def scipy_slsqp(budget, seed=1):
    fun = Counted(lambda x: (x[0] - 1) ** 2 + (x[1] - 2.5) ** 2)
    cons = ({'type': 'ineq', 'fun': lambda x: x[0] - 2 * x[1] + 2},
            {'type': 'ineq', 'fun': lambda x: -x[0] - 2 * x[1] + 6},
            {'type': 'ineq', 'fun': lambda x: -x[0] + 2 * x[1] + 2})
    result = bv.run(genome=bv.Real(bounds=[(0, 10), (0, 10)]),  # a finite box for (0, None)
                    algorithm=bv.Mma(initial_genome=[2, 0]), fitness=fun, constraints=cons,
                    stop=bv.Stop(evaluations=budget))
    return result.best_fitness, fun.calls


def scipy_trust_constr(budget, seed=1):
    from scipy.optimize import Bounds, LinearConstraint, NonlinearConstraint, rosen
    fun = Counted(rosen)
    linear = LinearConstraint([[1, 2], [2, 1]], [-np.inf, 1], [1, 1])
    nonlinear = NonlinearConstraint(lambda x: [x[0] ** 2 + x[1], x[0] ** 2 - x[1]], -np.inf, 1)
    result = bv.run(genome=bv.Real(bounds=Bounds([0, -0.5], [1.0, 2.0])),
                    algorithm=bv.Mma(initial_genome=[0.5, 0], method="mma"), fitness=fun,
                    constraints=[linear, nonlinear], stop=bv.Stop(evaluations=budget))
    return result.best_fitness, fun.calls


def scipy_de_constraint(budget, seed=1):
    from scipy.optimize import NonlinearConstraint, rosen
    fun = Counted(rosen)
    nlc = NonlinearConstraint(lambda x: x[0] + x[1], -np.inf, 1.9)
    result = bv.run(genome=bv.Real(bounds=[(0, 2), (0, 2)]), algorithm=bv.De(seed=seed),
                    fitness=fun, constraints=[nlc], stop=bv.Stop(evaluations=budget))
    return result.best_fitness, fun.calls


# ---- pycma ----------------------------------------------------------------------------

def rosen(x):
    return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))


def pycma_fmin2(budget, seed=1):
    # pycma's sigma0 is absolute; initial_step is a share of each gene's range.
    fun = Counted(rosen)
    result = bv.run(genome=bv.Real(bounds=[(-10, 10)] * 8),
                    algorithm=bv.Cmaes(seed=seed, initial_mean=[0.1] * 8, initial_step=0.5 / 20),
                    fitness=fun, stop=bv.Stop(evaluations=budget))
    return result.best_fitness, fun.calls


def pycma_ask_tell(budget, seed=1):
    fun = Counted(rosen)
    es = bv.AskTell(genome=bv.Real(bounds=[(-10, 10)] * 8),
                    algorithm=bv.Cmaes(seed=seed, initial_mean=[0.0] * 8, initial_step=0.5 / 20),
                    stop=bv.Stop(evaluations=budget))
    while not es.done:
        solutions = es.ask()
        es.tell([fun(x) for x in solutions])
    return es.result().best_fitness, fun.calls


def rastrigin(x):
    return float(10 * len(x) + np.sum(x * x - 10 * np.cos(2 * np.pi * x)))


def pycma_bounded_restarts(budget, seed=1):
    fun = Counted(rastrigin)
    result = bv.run(genome=bv.Real(bounds=[(-5.12, 5.12)] * 10),
                    algorithm=bv.Cmaes(seed=seed, initial_mean=[1.0] * 10,
                                       initial_step=2.0 / 10.24, restarts="bipop"),
                    fitness=fun, stop=bv.Stop(evaluations=budget, target=0.0))
    return result.best_fitness, fun.calls


# ---- pymoo ----------------------------------------------------------------------------

def getting_started(x):
    f = [100 * (x[0] ** 2 + x[1] ** 2), (x[0] - 1) ** 2 + x[1] ** 2]
    g = [2 * (x[0] - 0.1) * (x[0] - 0.9) / 0.18, -20 * (x[0] - 0.4) * (x[0] - 0.6) / 4.8]
    return f, g


def pymoo_getting_started(budget, seed=1):
    # pymoo's G <= 0 is a bare constraint function's meaning here.
    fun = Counted(lambda x: getting_started(x)[0])
    result = bv.run(genome=bv.Real(bounds=[(-2, 2), (-2, 2)]), algorithm=bv.Nsga2(seed=seed,
                    population_size=40), objectives=["minimize"] * 2, fitness=fun,
                    constraints=[lambda x: getting_started(x)[1]],
                    stop=bv.Stop(evaluations=budget))
    front = np.asarray(result.front_objectives)
    return -bv.indicator("hypervolume", front, np.array([[100.0, 2.0]]),
                         ["minimize", "minimize"]), fun.calls


def zdt1(x):
    g = 1 + 9 * np.mean(x[1:])
    return [x[0], g * (1 - math.sqrt(x[0] / g))]


def pymoo_zdt1(budget, seed=1):
    fun = Counted(zdt1)
    result = bv.run(genome=bv.Real(bounds=[(0, 1)] * 30), algorithm=bv.Nsga2(seed=seed),
                    objectives=["minimize"] * 2, fitness=fun, stop=bv.Stop(evaluations=budget))
    return -bv.indicator("hypervolume", np.asarray(result.front_objectives),
                         np.array([[1.1, 1.1]]), ["minimize", "minimize"]), fun.calls


def pymoo_warm_start(budget, seed=1):
    settings = dict(genome=bv.Real(bounds=[(0, 1)] * 30), objectives=["minimize"] * 2,
                    fitness=zdt1, stop=bv.Stop(evaluations=budget // 2))
    first = bv.run(algorithm=bv.Nsga2(seed=seed), **settings)
    second = bv.run(algorithm=bv.Nsga2(seed=seed, initial_genomes=first.population.genomes),
                    **settings)
    return -bv.indicator("hypervolume", np.asarray(second.front_objectives),
                         np.array([[1.1, 1.1]]), ["minimize", "minimize"]), \
        first.evaluations + second.evaluations


# ---- optuna ---------------------------------------------------------------------------

def optuna_quadratic(budget, seed=1):
    fun = Counted(lambda p: (p["x"] - 2) ** 2)
    result = bv.run(genome=bv.Space({"x": bv.Uniform(-10, 10)}), algorithm=bv.Bo(seed=seed),
                    fitness=fun, stop=bv.Stop(evaluations=budget))
    return result.best_fitness, fun.calls


def conditional_loss(classifier, svc_c=None, rf_max_depth=None):
    if classifier == "SVC":
        return 0.02 * (math.log10(svc_c) - 3.0) ** 2 / 10.0
    return 0.03 + 0.001 * (rf_max_depth - 11) ** 2


def optuna_conditional(budget, seed=1):
    space = bv.Space({"classifier": bv.Choice({
        "SVC": {"svc_c": bv.LogUniform(1e-10, 1e10)},
        "RandomForest": {"rf_max_depth": bv.IntRange(2, 32)}})})
    fun = Counted(lambda p: conditional_loss(**p))
    result = bv.run(genome=space, algorithm=bv.Bo(seed=seed), fitness=fun,
                    stop=bv.Stop(evaluations=budget))
    return result.best_fitness, fun.calls


def optuna_ask_tell(budget, seed=1):
    space = bv.Space({"x": bv.Uniform(-10, 10), "y": bv.Uniform(-10, 10)})
    study = bv.AskTell(genome=space, algorithm=bv.Bo(seed=seed), stop=bv.Stop(evaluations=budget))
    calls = 0
    while not study.done:
        trials = study.ask()
        calls += len(trials)
        study.tell([(p["x"] - 2) ** 2 + (p["y"] + 1) ** 2 for p in trials])
    return study.result().best_fitness, calls


# ---- nevergrad ------------------------------------------------------------------------

def nevergrad_minimize(budget, seed=1):
    fun = Counted(lambda x: float(np.sum((x - 0.5) ** 2)))
    result = bv.run(genome=bv.Real(bounds=[(-5, 5)] * 2), algorithm=bv.Bo(seed=seed), fitness=fun,
                    stop=bv.Stop(evaluations=budget))
    return result.best_fitness, fun.calls


def fake_training(learning_rate, batch_size, architecture):
    return (learning_rate - 0.2) ** 2 + (batch_size - 4) ** 2 + (0 if architecture == "conv"
                                                                else 10)


def nevergrad_instrumentation(budget, seed=1):
    space = bv.Space({"learning_rate": bv.LogUniform(0.001, 1.0),
                      "batch_size": bv.IntRange(1, 12),
                      "architecture": bv.Choice(["conv", "fc"])})
    fun = Counted(lambda p: fake_training(**p))
    result = bv.run(genome=space, algorithm=bv.Bo(seed=seed), fitness=fun,
                    stop=bv.Stop(evaluations=budget))
    return result.best_fitness, fun.calls


def shifted_sphere(x):
    return float(np.sum((np.asarray(x) - 0.3) ** 2))


def nevergrad_workers(budget, seed=1):
    # Four jobs in flight, each told as it finishes.
    from concurrent import futures
    optimizer = bv.AskTell(genome=bv.Real(bounds=[(-5, 5)] * 5), algorithm=bv.Cmaes(seed=seed),
                           stop=bv.Stop(evaluations=budget))
    running, calls = {}, 0
    with futures.ThreadPoolExecutor(max_workers=4) as executor:
        while running or not optimizer.done:
            while len(running) < 4 and not optimizer.done \
                    and (asked := optimizer.ask_one()) is not None:
                ticket, x = asked
                running[executor.submit(shifted_sphere, x)] = ticket
            finished, _ = futures.wait(running, return_when=futures.FIRST_COMPLETED)
            for job in finished:
                optimizer.tell_one(running.pop(job), job.result())
                calls += 1
    return optimizer.result().best_fitness, calls


# ---- DEAP -----------------------------------------------------------------------------

def deap_onemax(budget, seed=1):
    fun = Counted(lambda bits: float(np.sum(bits)))
    result = bv.run(genome=bv.Binary(length=100), algorithm=bv.Ga(seed=seed),
                    objectives=["maximize"], fitness=fun, stop=bv.Stop(evaluations=budget))
    return 100 - result.best_fitness, fun.calls


def deap_real_ga(budget, seed=1):
    fun = Counted(rastrigin)
    result = bv.run(genome=bv.Real(bounds=[(-5.12, 5.12)] * 10), algorithm=bv.Ga(seed=seed),
                    fitness=fun, stop=bv.Stop(evaluations=budget))
    return result.best_fitness, fun.calls


def knapsack_instance():
    rng = np.random.default_rng(7)
    weights = rng.integers(10, 60, 100)
    values = weights + rng.integers(0, 20, 100)
    return weights, values, int(weights.sum() // 3)


def knapsack_optimum(weights, values, capacity):
    best = [0] * (capacity + 1)
    for w, v in zip(weights.tolist(), values.tolist()):
        for c in range(capacity, w - 1, -1):
            best[c] = max(best[c], best[c - w] + v)
    return best[capacity]


def deap_knapsack(budget, seed=1):
    weights, values, capacity = knapsack_instance()

    def value(bits):
        w = float(weights @ bits)
        return float(values @ bits) if w <= capacity else capacity - w
    fun = Counted(value)
    result = bv.run(genome=bv.Binary(length=100), algorithm=bv.Ga(seed=seed, population_size=50),
                    objectives=["maximize"], fitness=fun, stop=bv.Stop(evaluations=budget))
    return knapsack_optimum(weights, values, capacity) - result.best_fitness, fun.calls


# ---- scikit-optimize ------------------------------------------------------------------

def skopt_gp_minimize(budget, seed=1):
    fun = Counted(lambda x: float(np.sin(5 * x[0]) * (1 - np.tanh(x[0] ** 2))))
    result = bv.run(genome=bv.Real(bounds=[(-2.0, 2.0)]), algorithm=bv.Bo(seed=seed),
                    fitness=fun, stop=bv.Stop(evaluations=budget))
    return result.best_fitness, fun.calls


def branin(x):
    a, b, c, r, s, t = 1, 5.1 / (4 * math.pi ** 2), 5 / math.pi, 6, 10, 1 / (8 * math.pi)
    return a * (x[1] - b * x[0] ** 2 + c * x[0] - r) ** 2 + s * (1 - t) * math.cos(x[0]) + s


def skopt_branin(budget, seed=1):
    fun = Counted(branin)
    result = bv.run(genome=bv.Real(bounds=[(-5.0, 10.0), (0.0, 15.0)]), algorithm=bv.Bo(seed=seed),
                    fitness=fun, stop=bv.Stop(evaluations=budget))
    return result.best_fitness, fun.calls


def skopt_dimensions(budget, seed=1):
    # scikit-optimize's Real(prior="log-uniform"), Integer and Categorical are the Space
    # of nevergrad's instrumentation above.
    return nevergrad_instrumentation(budget, seed)


PORTS = {f.__name__: f for f in [
    scipy_slsqp, scipy_trust_constr, scipy_de_constraint,
    pycma_fmin2, pycma_ask_tell, pycma_bounded_restarts,
    pymoo_getting_started, pymoo_zdt1, pymoo_warm_start,
    optuna_quadratic, optuna_conditional, optuna_ask_tell,
    nevergrad_minimize, nevergrad_instrumentation, nevergrad_workers,
    deap_onemax, deap_real_ga, deap_knapsack,
    skopt_gp_minimize, skopt_branin, skopt_dimensions]}
