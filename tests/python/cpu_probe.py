"""Digests of the library's numbers, printed one per line, for test_cpu_variants: run as a
child under settings that make glibc, NumPy or OpenBLAS pick other code for this CPU, the
lines must not change. Each digest covers results that reach a user: the problems' values
and fronts, the indicators, the lattices, fitted models, trees, networks, the portable
functions, every registered method's run, and a checkpoint with the run resumed from it."""
import hashlib
import inspect
import json
import os
import sys
import tempfile

import numpy as np

import brenvald as bv

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from methods_table import RECORDS, run_options, run_settings  # noqa: E402

try:
    from scipy.optimize import LinearConstraint
except ImportError:  # a class of the same name and attributes: the library reads those
    class LinearConstraint:
        def __init__(self, A, lb=-np.inf, ub=np.inf, keep_feasible=False):
            self.A, self.lb, self.ub, self.keep_feasible = A, lb, ub, keep_feasible

# What the problems' required settings take here.
SIZES = {"dimensions": 6, "objectives": 3, "variables": 12, "distance": 10, "noisy": False,
         "bits": 40, "seed": 3}
# Sizes of their own, and problems whose settings are tables of their own.
OWN = {"Powell": {"dimensions": 8}}
SKIPPED = {"Knapsack", "KnapsackItems", "NkLandscape", "RoyalRoad", "Trap", "Zdt5",
           "GearTrain"}


def digest(*parts):
    h = hashlib.sha256()
    for p in parts:
        if isinstance(p, np.ndarray):
            h.update(str(p.dtype).encode() + np.ascontiguousarray(p).tobytes())
        elif isinstance(p, dict):
            h.update(digest(*sorted((str(k), v) for k, v in p.items())).encode())
        elif isinstance(p, (tuple, list)):
            h.update(b"(" + "".join(digest(q) for q in p).encode() + b")")
        elif isinstance(p, float):
            h.update(np.float64(p).tobytes())
        else:
            h.update(repr(p).encode())
    return h.hexdigest()[:16]


def points(bounds, rows=6):
    """Points spread over the bounds, in exact arithmetic steps."""
    out = []
    for j in range(rows):
        row = []
        for i, (lo, hi) in enumerate(bounds):
            lo, hi = max(lo, -1e6), min(hi, 1e6)
            row.append(lo + (hi - lo) * (((j * 7 + i * 3) % 13 + 0.37) / 13.6))
        out.append(row)
    return np.array(out, dtype=np.float64)


def problem_text(name, cls, **given):
    settings = {}
    for p, v in inspect.signature(cls).parameters.items():
        if v.default is inspect.Parameter.empty:
            settings[p] = bv.problems.Rastrigin(dimensions=6) if p == "problem" else \
                given.get(p, OWN.get(name, {}).get(p, SIZES[p]))
    return cls(**settings).to_json()


def problems():
    for module in (bv.problems, bv.problems.multi, bv.problems.binary):
        for name in module.__all__:
            if name in SKIPPED:
                continue
            cls = getattr(module, name)
            text = problem_text(name, cls)
            info = bv.problem_info(text)
            x = points(info["bounds"])
            if module is bv.problems.binary:
                x = np.round(x - np.array(info["bounds"])[:, 0])
            yield f"problem {name}", digest(info, bv.evaluate(text, x))
            if module is bv.problems.multi:
                yield f"front {name}", digest(bv.optimal_front(text, 60))
                if "objectives" in inspect.signature(cls).parameters:
                    try:
                        five = problem_text(name, cls, objectives=5)
                    except ValueError:  # a problem of three objectives only
                        continue
                    x = points(bv.problem_info(five)["bounds"])
                    yield f"problem {name} of 5", digest(bv.evaluate(five, x),
                                                         bv.optimal_front(five, 40))


def measures():
    rng = np.random.default_rng(5)
    for m in (2, 3, 5):
        front, reference = rng.random((40, m)), rng.random((60, m))
        for kind in ("hypervolume", "igd", "gd", "igd_plus", "spread"):
            against = np.full((1, m), 1.1) if kind == "hypervolume" else reference
            yield f"indicator {kind} {m}", digest(
                bv.indicator(kind, front, against, ["minimize"] * m))
        for divisions in (1, 3, 7, 12):
            yield f"das_dennis {m} {divisions}", digest(bv.das_dennis(m, divisions))


def models():
    rng = np.random.default_rng(0)
    x = rng.uniform(-2.0, 2.0, (25, 2))
    y = bv.portable_math("sin", x[:, 0]) + 0.1 * x[:, 1] * x[:, 1]
    at = rng.uniform(-2.0, 2.0, (30, 2))
    for kernel in ("matern52", "squared_exponential"):
        gp = bv.GaussianProcess(json.dumps({
            "bounds": [[-2.0, 2.0], [-2.0, 2.0]], "kernel": kernel,
            "noise": {"type": "learned", "min": 1e-6}, "starts": 3, "seed": 1}), x, y)
        yield f"gaussian process {kernel}", digest(
            gp.hyperparameters, gp.log_marginal_likelihood, gp.jitter, gp.predict(at),
            gp.predict_with_gradient(np.array([0.3, -0.7])))
    for name in ["Koza-1", "Koza-2", "Koza-3"] + [f"Nguyen-{i}" for i in range(1, 13)]:
        problem = bv.gp.RegressionProblem(name)
        trees = bv.gp.Gp(problem, 6, 60, bv.gp.RampedHalfAndHalf((1, 5))).ramped_half_and_half(
            30, 11)
        regression = problem.regression()
        yield f"trees {name}", digest([problem(t) for t in trees], [
            regression.values(t, regression.dataset.training) for t in trees])
    # Laws of trees, their constant subtrees folded.
    primitives = bv.gp.regression_primitives(
        ["add", "sub", "mul", "pdiv", "aq", "inv", "square", "cube", "sin", "cos", "exp", "log",
         "tanh", "plog", "psqrt"], ["x0", "x1"], bv.gp.Constants.uniform(-4.0, 4.0))
    laws = bv.gp.Regression(primitives, bv.gp.Dataset(bv.gp.Sample(x, y)), linear_scaling=False)
    constants = np.random.default_rng(12).uniform(-3.0, 3.0, 30).tolist()
    trees = [primitives.parse(f"{f}({c!r})") for f in ("sin", "cos", "exp", "log", "tanh", "plog")
             for c in constants]
    trees += [primitives.parse(f"cube(mul({c!r}, x0))") for c in constants]
    trees += bv.gp.Gp(primitives, 6, 60, bv.gp.RampedHalfAndHalf((2, 6))).ramped_half_and_half(
        100, 3)
    yield "laws", digest([laws.display(t, 17) for t in trees])
    network = bv.NeatNetwork.fully_connected(4, 3, rng.normal(size=15).tolist())
    inputs = rng.normal(size=(20, 4)) * 3
    recurrent = network.recurrent()
    yield "neat", digest([network.feed_forward().activate(i) for i in inputs],
                         [recurrent.activate(i) for i in inputs])


def functions():
    rng = np.random.default_rng(9)
    a = np.concatenate([rng.normal(size=4000) * 3, rng.uniform(0.0, 50.0, 3000),
                        rng.uniform(-1.0, 1.0, 3000),
                        # (scaled by powers of two exactly: NumPy's own exp2 rounds by CPU)
                        np.ldexp(rng.uniform(1.0, 2.0, 2000), rng.integers(-60, 61, 2000))])
    b = np.concatenate([rng.normal(size=4000) * 2, rng.uniform(-3.0, 3.0, 8000)])
    with np.errstate(all="ignore"):
        for f in ("sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh", "exp",
                  "exp2", "expm1", "log", "log2", "log10", "log1p", "cbrt"):
            yield f"portable {f}", digest(bv.portable_math(f, a), bv.portable_math(f, a[::3]))
        for f in ("pow", "atan2", "hypot"):
            yield f"portable {f}", digest(bv.portable_math(f, np.abs(a), b),
                                          bv.portable_math(f, a[::2], b[::2]))


def result_digest(result):
    return digest(*sorted((k, v) for k, v in result.items() if k != "seconds"))


def runs():
    for name in sorted(RECORDS):
        record = RECORDS[name]
        for package in (False, True):
            settings = run_settings(record, record.generations * 4)
            if package:
                settings["algorithm"] = record.package_algorithm(seed=7)
            yield f"method {name} {'package' if package else 'module'}", result_digest(
                bv.run(**settings, **run_options(record)))
    # The package's own steps: De's polish, a Space's genes to values and back.
    yield "polish", result_digest(bv.run(
        genome=bv.Real(bounds=[(-5.0, 5.0)] * 4), problem=bv.problems.Rosenbrock(dimensions=4),
        algorithm=bv.De(seed=3, polish=0.2), stop=bv.Stop(evaluations=3000)))
    space = bv.Space({"a": bv.Uniform(-2.0, 3.0), "n": bv.IntRange(-3, 40),
                      "c": bv.Choice(["x", "y", "z"])})

    def fitness(p):
        return (p["a"] - 0.3) ** 2 + abs(p["n"] - 7) + (p["c"] != "y")
    yield "space", result_digest(bv.run(genome=space, fitness=fitness,
                                        algorithm=bv.Ga(seed=5), stop=bv.Stop(generations=15)))
    log = bv.LogUniform(1e-5, 30.0)
    genes = np.linspace(*log.bounds(), 3001)
    values = [log.value(float(g)) for g in genes]
    yield "log uniform", digest(log.bounds(), values, [log.gene(v) for v in values])
    yield "log uniform run", result_digest(bv.run(
        genome=bv.Space({"a": bv.LogUniform(1e-4, 1e3), "b": bv.LogUniform(0.5, 2.0)}),
        fitness=lambda p: (p["a"] - 0.3) ** 2 + (p["b"] - 1.7) ** 2, algorithm=bv.De(seed=2),
        stop=bv.Stop(generations=20)))
    # A LinearConstraint's values at fixed genomes, and a run that they steer.
    rng = np.random.default_rng(4)
    for rows in (3, 300):
        a, x = rng.normal(size=(rows, 23)), rng.uniform(-1.0, 1.0, 23)
        yield f"linear constraint {rows}", digest(bv.run(
            genome=bv.Real(bounds=[(v, v) for v in x]), algorithm=bv.Ga(seed=1),
            fitness=lambda g: 0.0, stop=bv.Stop(generations=1),
            constraints=[LinearConstraint(a, -1e300, 1e300)]).constraint_values)
    a = rng.normal(size=(6, 12))
    yield "linear constraint run", result_digest(bv.run(
        genome=bv.Real(bounds=[(-2.0, 2.0)] * 12), algorithm=bv.Ga(seed=2),
        fitness=lambda g: sum(v * v for v in (g - 1.0).tolist()), stop=bv.Stop(generations=12),
        constraints=[LinearConstraint(a, -0.5, 0.5)]))
    # Saved and resumed where the test's own process saved (CHECKPOINTS), or here.
    given = os.environ.get("CHECKPOINTS")
    here = tempfile.mkdtemp()
    for name, algorithm, problem, m in (
            ("cmaes", bv.Cmaes(seed=4), bv.problems.Rastrigin(dimensions=5), 1),
            ("nsga3", bv.Nsga3(seed=4), bv.problems.multi.Dtlz2(objectives=3), 3),
            ("moead", bv.Moead(seed=4), bv.problems.multi.Dtlz2(objectives=3), 3),
            ("bo", bv.Bo(seed=4), bv.problems.Branin(), 1)):
        bounds = [tuple(b) for b in bv.problem_info(problem.to_json())["bounds"]]
        common = {"genome": bv.Real(bounds=bounds), "algorithm": algorithm, "problem": problem,
                  "objectives": ["minimize"] * m}
        short, whole = ((bv.Stop(evaluations=10), bv.Stop(evaluations=16)) if name == "bo"
                        else (bv.Stop(generations=4), bv.Stop(generations=8)))
        path = os.path.join(here, name)
        bv.run(**common, stop=short, checkpoint=path, checkpoint_every=2)
        with open(path, "rb") as f:
            yield f"checkpoint {name}", digest(f.read())
        resumed = bv.run(**common, stop=whole, resume=os.path.join(given or here, name))
        yield f"resumed {name}", result_digest(resumed)
    if given is None:
        print(f"checkpoints {here}")


if __name__ == "__main__":
    for part in (problems, measures, models, functions, runs):
        for key, value in part():
            print(f"{key} {value}")
