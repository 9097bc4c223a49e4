"""The peers' own documented examples, run as their documentation shows them, with
their answers stored for the ports suite (tests/python/test_ports.py), which runs the
same examples written the brenvald way, at the same budget, and compares.

Each example counts the objective's calls its peer made (the budget the port gets) and
keeps the best value found, the point, and for stochastic peers the median and the
worst of five seeds. The peers live in .venv-bench only.

Run from the repository root: .venv-bench/bin/python bench/ports.py [name ...]
It writes bench/results/ports.json.
"""

import json
import math
import os
import pathlib
import statistics
import sys
import warnings

import numpy as np

OUT = pathlib.Path(__file__).resolve().parent / "results" / "ports.json"
SEEDS = range(5)


class Counted:
    """The objective, counting its calls (rows of a batch count one each)."""

    def __init__(self, f):
        self.f, self.calls = f, 0

    def __call__(self, *args, **kwargs):
        self.calls += 1
        return self.f(*args, **kwargs)


def summary(runs, optimum):
    """One record of several seeds' (best, calls, x) runs."""
    bests = [r[0] for r in runs]
    return {"median": statistics.median(bests), "worst": max(bests), "best_seed": min(bests),
            "evaluations": max(r[1] for r in runs), "x": list(map(float, runs[0][2])),
            "optimum": optimum, "seeds": len(runs)}


# ---- scipy.optimize -------------------------------------------------------------------

def scipy_slsqp():
    # minimize's documentation: a quadratic under three inequality dicts and bounds.
    from scipy.optimize import minimize
    fun = Counted(lambda x: (x[0] - 1) ** 2 + (x[1] - 2.5) ** 2)
    cons = ({'type': 'ineq', 'fun': lambda x: x[0] - 2 * x[1] + 2},
            {'type': 'ineq', 'fun': lambda x: -x[0] - 2 * x[1] + 6},
            {'type': 'ineq', 'fun': lambda x: -x[0] + 2 * x[1] + 2})
    bnds = ((0, None), (0, None))
    res = minimize(fun, (2, 0), method='SLSQP', bounds=bnds, constraints=cons)
    return summary([(float(res.fun), fun.calls, res.x)], 0.8)


def scipy_trust_constr():
    # The tutorial's constrained Rosenbrock: Bounds, LinearConstraint, NonlinearConstraint.
    from scipy.optimize import Bounds, LinearConstraint, NonlinearConstraint, minimize, rosen
    fun = Counted(rosen)
    bounds = Bounds([0, -0.5], [1.0, 2.0])
    linear = LinearConstraint([[1, 2], [2, 1]], [-np.inf, 1], [1, 1])
    nonlinear = NonlinearConstraint(lambda x: [x[0] ** 2 + x[1], x[0] ** 2 - x[1]], -np.inf, 1)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        res = minimize(fun, np.array([0.5, 0]), method='trust-constr',
                       constraints=[linear, nonlinear], bounds=bounds)
    return summary([(float(res.fun), fun.calls, res.x)], 0.34271757499)


def scipy_de_constraint():
    # differential_evolution's documentation: Rosenbrock with x0 + x1 <= 1.9.
    from scipy.optimize import NonlinearConstraint, differential_evolution, rosen
    runs = []
    for seed in SEEDS:
        fun = Counted(rosen)
        nlc = NonlinearConstraint(lambda x: np.array(x[0] + x[1]), -np.inf, 1.9)
        res = differential_evolution(fun, [(0, 2), (0, 2)], constraints=(nlc,), seed=seed)
        runs.append((float(res.fun), fun.calls, res.x))
    # The optimum on the line x0 + x1 = 1.9, found by a fine search.
    t = np.linspace(0.9, 1.0, 200001)
    return summary(runs, float(np.min(100 * (1.9 - t - t ** 2) ** 2 + (1 - t) ** 2)))


# ---- pycma ----------------------------------------------------------------------------

def pycma_fmin2():
    # The README's first call: Rosenbrock in 8 dimensions from 0.1, sigma0 0.5.
    import cma
    runs = []
    for seed in SEEDS:
        fun = Counted(cma.ff.rosen)
        x, es = cma.fmin2(fun, 8 * [0.1], 0.5, {'seed': seed + 1, 'verbose': -9})
        runs.append((float(es.result.fbest), fun.calls, x))
    return summary(runs, 0.0)


def pycma_ask_tell():
    # The ask-and-tell loop of the documentation, on the 8-dimensional Rosenbrock.
    import cma
    runs = []
    for seed in SEEDS:
        fun = Counted(cma.ff.rosen)
        es = cma.CMAEvolutionStrategy(8 * [0], 0.5, {'seed': seed + 1, 'verbose': -9})
        while not es.stop():
            solutions = es.ask()
            es.tell(solutions, [fun(x) for x in solutions])
        runs.append((float(es.result.fbest), fun.calls, es.result.xbest))
    return summary(runs, 0.0)


def pycma_bounded_restarts():
    # fmin2 with box bounds and nine BIPOP restarts on a 10-dimensional Rastrigin.
    import cma
    runs = []
    for seed in SEEDS:
        fun = Counted(cma.ff.rastrigin)
        x, es = cma.fmin2(fun, 10 * [1.0], 2.0, {'bounds': [-5.12, 5.12], 'seed': seed + 1,
                                                 'verbose': -9},
                          restarts=9, bipop=True)
        runs.append((float(es.result.fbest), fun.calls, x))
    return summary(runs, 0.0)


# ---- pymoo ----------------------------------------------------------------------------

def _hypervolume(front, reference):
    from moocore import hypervolume
    return float(hypervolume(np.asarray(front, dtype=float), ref=np.asarray(reference)))


def pymoo_getting_started():
    # The getting-started problem: two objectives, two constraints, NSGA2(pop_size=40,
    # n_offsprings=10) for 40 generations. Recorded: the front's hypervolume (as a
    # negative, so smaller is better as for the other records).
    from pymoo.algorithms.moo.nsga2 import NSGA2
    from pymoo.core.problem import ElementwiseProblem
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM
    from pymoo.operators.sampling.rnd import FloatRandomSampling
    from pymoo.optimize import minimize

    class MyProblem(ElementwiseProblem):
        def __init__(self):
            super().__init__(n_var=2, n_obj=2, n_ieq_constr=2, xl=np.array([-2, -2]),
                             xu=np.array([2, 2]))

        def _evaluate(self, x, out, *args, **kwargs):
            f1 = 100 * (x[0] ** 2 + x[1] ** 2)
            f2 = (x[0] - 1) ** 2 + x[1] ** 2
            g1 = 2 * (x[0] - 0.1) * (x[0] - 0.9) / 0.18
            g2 = - 20 * (x[0] - 0.4) * (x[0] - 0.6) / 4.8
            out["F"] = [f1, f2]
            out["G"] = [g1, g2]

    runs = []
    for seed in SEEDS:
        algorithm = NSGA2(pop_size=40, n_offsprings=10, sampling=FloatRandomSampling(),
                          crossover=SBX(prob=0.9, eta=15), mutation=PM(eta=20),
                          eliminate_duplicates=True)
        res = minimize(MyProblem(), algorithm, ("n_gen", 40), seed=seed + 1, verbose=False)
        hv = _hypervolume(res.F, PYMOO_REFERENCE)
        runs.append((-hv, 40 + 39 * 10, res.X[0]))
    return summary(runs, None)


PYMOO_REFERENCE = [100.0, 2.0]


def pymoo_zdt1():
    # minimize(get_problem("zdt1"), NSGA2(pop_size=100), ('n_gen', 200)).
    from pymoo.algorithms.moo.nsga2 import NSGA2
    from pymoo.optimize import minimize
    from pymoo.problems import get_problem
    runs = []
    for seed in SEEDS:
        res = minimize(get_problem("zdt1"), NSGA2(pop_size=100), ("n_gen", 200), seed=seed + 1,
                       verbose=False)
        runs.append((-_hypervolume(res.F, [1.1, 1.1]), 100 * 200, res.X[0]))
    return summary(runs, ZDT1_HYPERVOLUME)


def pymoo_warm_start():
    # A finished population handed to the next run: NSGA2(sampling=res.pop.get("X")),
    # 100 generations of ZDT1, then 100 more from the population.
    from pymoo.algorithms.moo.nsga2 import NSGA2
    from pymoo.optimize import minimize
    from pymoo.problems import get_problem
    runs = []
    problem = get_problem("zdt1")
    for seed in SEEDS:
        first = minimize(problem, NSGA2(pop_size=100), ("n_gen", 100), seed=seed + 1,
                         verbose=False)
        res = minimize(problem, NSGA2(pop_size=100, sampling=first.pop.get("X")),
                       ("n_gen", 100), seed=seed + 1, verbose=False)
        runs.append((-_hypervolume(res.F, [1.1, 1.1]), 100 * 200, res.X[0]))
    return summary(runs, ZDT1_HYPERVOLUME)


# The hypervolume of ZDT1's front from (1.1, 1.1), as a negative.
ZDT1_HYPERVOLUME = -(0.1 + 2.0 / 3.0 + 0.11)


# ---- optuna ---------------------------------------------------------------------------

def optuna_quadratic():
    # The first example: (x - 2)^2 over [-10, 10], 100 trials.
    import optuna
    optuna.logging.set_verbosity(optuna.logging.WARNING)
    runs = []
    for seed in SEEDS:
        def objective(trial):
            x = trial.suggest_float("x", -10, 10)
            return (x - 2) ** 2
        study = optuna.create_study(sampler=optuna.samplers.TPESampler(seed=seed))
        study.optimize(objective, n_trials=100)
        runs.append((study.best_value, 100, [study.best_params["x"]]))
    return summary(runs, 0.0)


def optuna_conditional():
    # Define-by-run with a conditional branch: a classifier chosen, then its own
    # parameters (the README's example, on a closed-form stand-in for the scores so
    # that both sides score the same surface; see CONDITIONAL below).
    import optuna
    optuna.logging.set_verbosity(optuna.logging.WARNING)
    runs = []
    for seed in SEEDS:
        def objective(trial):
            name = trial.suggest_categorical("classifier", ["SVC", "RandomForest"])
            if name == "SVC":
                c = trial.suggest_float("svc_c", 1e-10, 1e10, log=True)
                return conditional_loss(name, svc_c=c)
            depth = trial.suggest_int("rf_max_depth", 2, 32, log=True)
            return conditional_loss(name, rf_max_depth=depth)
        study = optuna.create_study(sampler=optuna.samplers.TPESampler(seed=seed))
        study.optimize(objective, n_trials=40)
        runs.append((study.best_value, 40, [0.0]))
    return summary(runs, 0.0)


def conditional_loss(classifier, svc_c=None, rf_max_depth=None):
    """A stand-in for 1 - accuracy: SVC best at C = 10^3, a forest best at depth 11,
    the SVC's best the lower."""
    if classifier == "SVC":
        return 0.02 * (math.log10(svc_c) - 3.0) ** 2 / 10.0
    return 0.03 + 0.001 * (rf_max_depth - 11) ** 2


def optuna_ask_tell():
    # study.ask() / study.tell(trial, value), 60 trials of a 2-D quadratic.
    import optuna
    optuna.logging.set_verbosity(optuna.logging.WARNING)
    runs = []
    for seed in SEEDS:
        study = optuna.create_study(direction="minimize",
                                    sampler=optuna.samplers.TPESampler(seed=seed))
        for _ in range(60):
            trial = study.ask()
            x = trial.suggest_float("x", -10, 10)
            y = trial.suggest_float("y", -10, 10)
            study.tell(trial, (x - 2) ** 2 + (y + 1) ** 2)
        runs.append((study.best_value, 60, [study.best_params["x"], study.best_params["y"]]))
    return summary(runs, 0.0)


# ---- nevergrad ------------------------------------------------------------------------

def nevergrad_minimize():
    # The README's first example: NGOpt on a 2-D square, budget 100.
    import nevergrad as ng
    runs = []
    for seed in SEEDS:
        fun = Counted(lambda x: float(sum((x - 0.5) ** 2)))
        # NGOpt, the README's choice, fails here inside its meta-model on NumPy 2
        # ("only 0-dimensional arrays can be converted"); TwoPointsDE is among those the
        # documentation recommends for continuous problems.
        optimizer = ng.optimizers.TwoPointsDE(parametrization=2, budget=100)
        optimizer.parametrization.random_state = np.random.RandomState(seed)
        recommendation = optimizer.minimize(fun)
        runs.append((fun.f(recommendation.value), fun.calls, recommendation.value))
    return summary(runs, 0.0)


def fake_training(learning_rate, batch_size, architecture):
    # The README's instrumented function: optimum at 0.2, 4, "conv".
    return (learning_rate - 0.2) ** 2 + (batch_size - 4) ** 2 + (0 if architecture == "conv"
                                                                else 10)


def nevergrad_instrumentation():
    # Instrumentation of a log scalar, an integer scalar and a choice, NGOpt, budget 100.
    import nevergrad as ng
    runs = []
    for seed in SEEDS:
        fun = Counted(fake_training)
        instru = ng.p.Instrumentation(
            learning_rate=ng.p.Log(lower=0.001, upper=1.0),
            batch_size=ng.p.Scalar(lower=1, upper=12).set_integer_casting(),
            architecture=ng.p.Choice(["conv", "fc"]))
        instru.random_state = np.random.RandomState(seed)
        optimizer = ng.optimizers.NGOpt(parametrization=instru, budget=100)
        rec = optimizer.minimize(fun)
        runs.append((fake_training(**rec.kwargs), fun.calls, [rec.kwargs["learning_rate"],
                                                              rec.kwargs["batch_size"]]))
    return summary(runs, 0.0)


def nevergrad_workers():
    # ask and tell with num_workers=4 through a thread pool (batch_mode=False), a
    # 5-D shifted sphere, budget 200.
    from concurrent import futures
    import nevergrad as ng
    runs = []
    for seed in SEEDS:
        optimizer = ng.optimizers.TwoPointsDE(parametrization=5, budget=200, num_workers=4)
        optimizer.parametrization.random_state = np.random.RandomState(seed)
        with futures.ThreadPoolExecutor(max_workers=optimizer.num_workers) as executor:
            rec = optimizer.minimize(shifted_sphere, executor=executor, batch_mode=False)
        runs.append((shifted_sphere(rec.value), 200, rec.value))
    return summary(runs, 0.0)


def shifted_sphere(x):
    return float(np.sum((np.asarray(x) - 0.3) ** 2))


# ---- DEAP -----------------------------------------------------------------------------

def deap_onemax():
    # The OneMax tutorial: 100 bits, 300 individuals, two-point crossover, bit flips at
    # 0.05, tournaments of 3, CXPB 0.5, MUTPB 0.2, 40 generations. Recorded: the bits
    # short of 100.
    import random
    from deap import algorithms, base, creator, tools
    if not hasattr(creator, "FitnessMax"):
        creator.create("FitnessMax", base.Fitness, weights=(1.0,))
        creator.create("Individual", list, fitness=creator.FitnessMax)
    runs = []
    for seed in SEEDS:
        random.seed(seed)
        toolbox = base.Toolbox()
        toolbox.register("attr_bool", random.randint, 0, 1)
        toolbox.register("individual", tools.initRepeat, creator.Individual,
                         toolbox.attr_bool, 100)
        toolbox.register("population", tools.initRepeat, list, toolbox.individual)
        calls = [0]

        def evalOneMax(individual):
            calls[0] += 1
            return sum(individual),
        toolbox.register("evaluate", evalOneMax)
        toolbox.register("mate", tools.cxTwoPoint)
        toolbox.register("mutate", tools.mutFlipBit, indpb=0.05)
        toolbox.register("select", tools.selTournament, tournsize=3)
        pop = toolbox.population(n=300)
        pop, _ = algorithms.eaSimple(pop, toolbox, cxpb=0.5, mutpb=0.2, ngen=40, verbose=False)
        best = tools.selBest(pop, 1)[0]
        runs.append((100 - sum(best), calls[0], best))
    return summary(runs, 0.0)


def deap_real_ga():
    # eaSimple on reals: a 10-D Rastrigin, blend crossover, Gaussian mutation, 100
    # individuals, 200 generations, CXPB 0.5, MUTPB 0.2 (the toolbox of the real-valued
    # examples). Recorded: the best value.
    import random
    from deap import algorithms, base, benchmarks, creator, tools
    if not hasattr(creator, "FitnessMin"):
        creator.create("FitnessMin", base.Fitness, weights=(-1.0,))
        creator.create("IndividualMin", list, fitness=creator.FitnessMin)
    runs = []
    for seed in SEEDS:
        random.seed(seed)
        toolbox = base.Toolbox()
        toolbox.register("attr_float", random.uniform, -5.12, 5.12)
        toolbox.register("individual", tools.initRepeat, creator.IndividualMin,
                         toolbox.attr_float, 10)
        toolbox.register("population", tools.initRepeat, list, toolbox.individual)
        calls = [0]

        def evaluate(ind):
            calls[0] += 1
            return benchmarks.rastrigin(ind)
        toolbox.register("evaluate", evaluate)
        toolbox.register("mate", tools.cxBlend, alpha=0.5)
        toolbox.register("mutate", tools.mutGaussian, mu=0, sigma=0.3, indpb=0.1)
        toolbox.register("select", tools.selTournament, tournsize=3)
        pop = toolbox.population(n=100)
        hof = tools.HallOfFame(1)
        algorithms.eaSimple(pop, toolbox, cxpb=0.5, mutpb=0.2, ngen=200, halloffame=hof,
                            verbose=False)
        runs.append((hof[0].fitness.values[0], calls[0], hof[0]))
    return summary(runs, 0.0)


def deap_knapsack():
    # The knapsack as sets of items under a weight limit (one objective here: the value
    # lost against the best set, by dynamic programming), 100 bits of a fixed random
    # instance, eaMuPlusLambda with mu 50, lambda 100, 50 generations.
    import random
    from deap import algorithms, base, creator, tools
    weights, values, capacity = knapsack_instance()
    best = knapsack_optimum(weights, values, capacity)
    if not hasattr(creator, "FitnessKnap"):
        creator.create("FitnessKnap", base.Fitness, weights=(1.0,))
        creator.create("IndividualKnap", list, fitness=creator.FitnessKnap)
    runs = []
    for seed in SEEDS:
        random.seed(seed)
        toolbox = base.Toolbox()
        toolbox.register("attr", random.randint, 0, 1)
        toolbox.register("individual", tools.initRepeat, creator.IndividualKnap,
                         toolbox.attr, len(weights))
        toolbox.register("population", tools.initRepeat, list, toolbox.individual)
        calls = [0]

        def evaluate(ind):
            calls[0] += 1
            return knapsack_value(ind, weights, values, capacity),
        toolbox.register("evaluate", evaluate)
        toolbox.register("mate", tools.cxTwoPoint)
        toolbox.register("mutate", tools.mutFlipBit, indpb=0.02)
        toolbox.register("select", tools.selTournament, tournsize=3)
        pop = toolbox.population(n=50)
        hof = tools.HallOfFame(1)
        algorithms.eaMuPlusLambda(pop, toolbox, mu=50, lambda_=100, cxpb=0.7, mutpb=0.2,
                                  ngen=50, halloffame=hof, verbose=False)
        runs.append((best - hof[0].fitness.values[0], calls[0], hof[0]))
    return summary(runs, 0.0)


def knapsack_instance():
    rng = np.random.default_rng(7)
    weights = rng.integers(10, 60, 100)
    values = weights + rng.integers(0, 20, 100)
    return weights.tolist(), values.tolist(), int(sum(weights) // 3)


def knapsack_value(bits, weights, values, capacity):
    """The set's value; over the limit, minus what it is over (so repairable sets rank)."""
    w = sum(wi for wi, b in zip(weights, bits) if b)
    v = sum(vi for vi, b in zip(values, bits) if b)
    return v if w <= capacity else capacity - w


def knapsack_optimum(weights, values, capacity):
    best = [0] * (capacity + 1)
    for w, v in zip(weights, values):
        for c in range(capacity, w - 1, -1):
            best[c] = max(best[c], best[c - w] + v)
    return best[capacity]


# ---- scikit-optimize ------------------------------------------------------------------

def skopt_gp_minimize():
    # gp_minimize's example function without its noise: sin(5x)(1 - tanh(x^2)) on
    # [-2, 2], 15 calls, 5 random starts.
    from skopt import gp_minimize
    runs = []
    for seed in SEEDS:
        fun = Counted(lambda x: float(np.sin(5 * x[0]) * (1 - np.tanh(x[0] ** 2))))
        res = gp_minimize(fun, [(-2.0, 2.0)], acq_func="EI", n_calls=15, n_initial_points=5,
                          random_state=seed)
        runs.append((float(res.fun), fun.calls, res.x))
    t = np.linspace(-2, 2, 400001)
    return summary(runs, float(np.min(np.sin(5 * t) * (1 - np.tanh(t ** 2)))))


def skopt_branin():
    # Branin over [-5, 10] x [0, 15], gp_minimize with 30 calls.
    from skopt import gp_minimize
    from skopt.benchmarks import branin
    runs = []
    for seed in SEEDS:
        fun = Counted(branin)
        res = gp_minimize(fun, [(-5.0, 10.0), (0.0, 15.0)], n_calls=30, random_state=seed)
        runs.append((float(res.fun), fun.calls, res.x))
    return summary(runs, 0.397887357729739)


def skopt_dimensions():
    # Named dimensions of three kinds (Real log-uniform, Integer, Categorical) with
    # use_named_args, 40 calls, on the nevergrad README's fake training surface.
    from skopt import gp_minimize
    from skopt.space import Categorical, Integer, Real
    from skopt.utils import use_named_args
    space = [Real(0.001, 1.0, prior="log-uniform", name="learning_rate"),
             Integer(1, 12, name="batch_size"),
             Categorical(["conv", "fc"], name="architecture")]
    runs = []
    for seed in SEEDS:
        @use_named_args(space)
        def objective(**params):
            return fake_training(**params)
        res = gp_minimize(objective, space, n_calls=40, random_state=seed)
        runs.append((float(res.fun), 40, res.x[:2]))
    return summary(runs, 0.0)


EXAMPLES = {f.__name__: f for f in [
    scipy_slsqp, scipy_trust_constr, scipy_de_constraint,
    pycma_fmin2, pycma_ask_tell, pycma_bounded_restarts,
    pymoo_getting_started, pymoo_zdt1, pymoo_warm_start,
    optuna_quadratic, optuna_conditional, optuna_ask_tell,
    nevergrad_minimize, nevergrad_instrumentation, nevergrad_workers,
    deap_onemax, deap_real_ga, deap_knapsack,
    skopt_gp_minimize, skopt_branin, skopt_dimensions]}


def main(names):
    import importlib.metadata as md
    for name in names or EXAMPLES:
        try:
            record = EXAMPLES[name]()
        except Exception as e:  # noqa: BLE001 - one peer's failure is reported, not fatal
            print(name, "failed:", type(e).__name__, e, flush=True)
            continue
        peer = name.split("_")[0]
        dist = {"scipy": "scipy", "pycma": "cma", "pymoo": "pymoo", "optuna": "optuna",
                "nevergrad": "nevergrad", "deap": "deap", "skopt": "scikit-optimize"}[peer]
        record["peer_version"] = md.version(dist)
        print(name, json.dumps(record), flush=True)
        # Read again before each write: several runs of the script may share the file.
        stored = json.loads(OUT.read_text()) if OUT.exists() else {}
        stored[name] = record
        OUT.write_text(json.dumps(stored, indent=1, sort_keys=True) + "\n")


if __name__ == "__main__":
    os.environ.setdefault("OMP_NUM_THREADS", "1")
    main(sys.argv[1:])
