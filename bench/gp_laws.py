"""Recovering physical laws from noisy samples: brenvald's route to small trees
(the error and the size as two objectives, `gp.WithSize` with `bv.Nsga2`, then
`gp.smallest_within`) against gplearn's SymbolicRegressor with its parsimony
coefficient, as its users run it.

Three laws, x0*x1/x2**2, x0*sin(x1) and sqrt(x0**2 + x1**2), 200 training
points each with Gaussian noise of 5 % (then 20 %) of the law's deviation, 5
seeds (each seed draws its own sample). Both sides: population 1000, 20 generations (the
peer's defaults), the functions add, sub, mul, protected division, sin and
protected square root; gplearn keeps its defaults otherwise (constants in
[-1, 1], parsimony 0.001, tournaments of 20, mean absolute error); brenvald
its Nsga2 defaults, no constants (the linear scaling of the fitness gives
them), the smallest tree within 5 % of the front's best training error.

A run recovers the law when its expression, on 1000 fresh noiseless points,
equals the law up to a linear scaling a + b * expression (least squares on
those points): a relative residual below 1e-6. gplearn fits no scaling, so
the check is the more lenient for it. Goal: brenvald recovers at least as
many (law, seed) pairs as gplearn.
"""

import datetime
import os
import sys
import time

import timing  # noqa: F401  (BLAS on one thread, before NumPy)

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402
from brenvald import gp  # noqa: E402

SEEDS = range(5)
POPULATION, GENERATIONS = 1000, 20
POINTS, NOISES = 200, (0.05, 0.2)
TOLERANCE = 0.05

LAWS = [  # (name, law, ranges of the variables)
    ("x0*x1/x2**2", lambda x: x[:, 0] * x[:, 1] / x[:, 2] ** 2, [(-2, 2), (-2, 2), (0.5, 2)]),
    ("x0*sin(x1)", lambda x: x[:, 0] * np.sin(x[:, 1]), [(-3, 3), (-3, 3)]),
    ("sqrt(x0**2 + x1**2)", lambda x: np.sqrt(x[:, 0] ** 2 + x[:, 1] ** 2), [(-3, 3), (-3, 3)]),
]


def sample(law, ranges, points, rng, noise):
    x = np.column_stack([rng.uniform(lo, hi, points) for lo, hi in ranges])
    y = law(x)
    return x, y + rng.normal(0.0, noise * np.std(y), points) if noise else y


def recovered(values, truth):
    """Whether the values equal the truth up to a + b * values, to 1e-6 relatively."""
    values = np.asarray(values, dtype=np.float64)
    if values.shape != truth.shape or not np.all(np.isfinite(values)):
        return False
    design = np.column_stack([np.ones_like(values), values])
    coefficients, *_ = np.linalg.lstsq(design, truth, rcond=None)
    residual = truth - design @ coefficients
    return bool(np.linalg.norm(residual) <= 1e-6 * np.linalg.norm(truth))


def brenvald_run(x, y, seed):
    names = [f"x{i}" for i in range(x.shape[1])]
    primitives = gp.regression_primitives(["add", "sub", "mul", "pdiv", "sin", "psqrt"], names)
    fitness = gp.Regression(primitives, gp.Dataset(gp.Sample(x, y)))
    result = bv.run(genome=gp.Gp(primitives, max_depth=17, max_size=200,
                                 init=gp.RampedHalfAndHalf((2, 6))),
                    algorithm=bv.Nsga2(population_size=POPULATION, seed=seed),
                    objectives=["minimize", "minimize"], fitness=gp.WithSize(fitness),
                    stop=bv.Stop(generations=GENERATIONS))
    tree = gp.smallest_within(result, TOLERANCE)
    return tree, fitness.display(tree, digits=4), len(tree.nodes())


def gplearn_run(x, y, seed):
    from gplearn.genetic import SymbolicRegressor
    model = SymbolicRegressor(population_size=POPULATION, generations=GENERATIONS,
                              function_set=("add", "sub", "mul", "div", "sin", "sqrt"),
                              random_state=seed)
    model.fit(x, y)
    return model, str(model._program), model._program.length_


def main():
    noises = ", ".join(f"{n:.0%}" for n in NOISES)
    print(f"gp_laws: {len(LAWS)} laws, seeds {list(SEEDS)}, population {POPULATION}, "
          f"{GENERATIONS} generations, {POINTS} points, noise {noises} of the deviation; "
          f"brenvald pool on {os.cpu_count()} cpus, gplearn n_jobs=1; "
          f"Python {sys.version.split()[0]}")
    for noise in NOISES:
        found = {"brenvald": 0, "gplearn": 0}
        seconds = {"brenvald": 0.0, "gplearn": 0.0}
        for name, law, ranges in LAWS:
            for seed in SEEDS:
                rng = np.random.default_rng(1000 + seed)
                x, y = sample(law, ranges, POINTS, rng, noise)
                fresh, truth = sample(law, ranges, 1000, rng, 0.0)
                sides = [("brenvald", brenvald_run), ("gplearn", gplearn_run)]
                for side, f in sides if seed % 2 == 0 else sides[::-1]:
                    start = time.perf_counter()
                    model, text, size = f(x, y, seed)
                    seconds[side] += time.perf_counter() - start
                    values = (model.evaluate(fresh) if side == "brenvald"
                              else model._program.execute(fresh))
                    ok = recovered(values, truth)
                    found[side] += ok
                    print(f"  noise {noise:.0%}  {name:20s} seed {seed}  {side:8s}  "
                          f"{'yes' if ok else 'no ':3s}  {size:3d} nodes  {text}", flush=True)
        total = len(LAWS) * len(SEEDS)
        print(f"noise {noise:.0%}: recovered: brenvald {found['brenvald']} of {total}, gplearn "
              f"{found['gplearn']} of {total}: "
              f"{'goal met' if found['brenvald'] >= found['gplearn'] else 'goal missed'}; "
              f"seconds in all: brenvald {seconds['brenvald']:.1f}, "
              f"gplearn {seconds['gplearn']:.1f}")
    print(f"load average {' '.join(f'{v:.1f}' for v in os.getloadavg())}, "
          f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC")


if __name__ == "__main__":
    main()
