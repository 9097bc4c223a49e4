"""Gaussian-process regression against scikit-learn's GaussianProcessRegressor.

Points uniform in [-2, 2]^5, values sin(x0) + 0.1·|x|² + 0.3·x1·x2; a Matérn 5/2
kernel with one length scale per gene, a learned noise and standardised values
on both sides (scikit-learn: ConstantKernel·Matern(nu=2.5) + WhiteKernel,
normalize_y=True).

Cases, at n = 100, 300 and 1,000 points:
  factor   a model from given hyperparameters: one factorisation and solve
           (scikit-learn: fit with optimizer=None)
  fit      the likelihood fit from 4 starts (scikit-learn: n_restarts_optimizer=3);
           brenvald runs its starts on every core, scikit-learn one after another
  predict  means and variances at 1,000 new points

Each case runs both sides in turn for a few rounds; the ratio is brenvald's
time over scikit-learn's, the median of the per-round ratios with their range.
GP_SIZES=100,300 picks the sizes (the fit at 1,000 takes minutes on one CPU).

Goals: factor at most half of scikit-learn's time (0.7 at n = 1,000), fit at most
half (at most equal at n = 1,000), predict no slower.
"""

import json
import os
import sys
import warnings

from timing import cpus, inverse, load, ms, pair, print_short, show

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402

try:
    from sklearn.gaussian_process import GaussianProcessRegressor
    from sklearn.gaussian_process.kernels import ConstantKernel, Matern, WhiteKernel
except ImportError:
    print("scikit-learn is missing: pip install -r bench/requirements.txt")
    sys.exit(0)

GENES = 5
STARTS = 4


def data(n, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.uniform(-2.0, 2.0, (n, GENES))
    y = np.sin(x[:, 0]) + 0.1 * (x ** 2).sum(axis=1) + 0.3 * x[:, 1] * x[:, 2]
    return x, y


def description(hyperparameters=None):
    d = {
        "bounds": [[-2.0, 2.0]] * GENES,
        "kernel": "matern52",
        "noise": {"type": "learned", "min": 1e-6},
        "starts": STARTS,
        "seed": 3,
    }
    if hyperparameters is not None:
        d["hyperparameters"] = hyperparameters
    return json.dumps(d)


def sklearn_model(optimizer=True):
    kernel = ConstantKernel(1.0, (1e-3, 1e3)) * Matern(
        length_scale=[2.0] * GENES, length_scale_bounds=(0.04, 400.0), nu=2.5
    ) + WhiteKernel(1e-4, (1e-6, 1.0))
    return GaussianProcessRegressor(
        kernel,
        normalize_y=True,
        optimizer="fmin_l_bfgs_b" if optimizer else None,
        n_restarts_optimizer=STARTS - 1,
        random_state=0,
    )


def main():
    warnings.filterwarnings("ignore")
    short = []
    given = {"mean": 0.0, "length_scales": [2.0] * GENES, "signal_variance": 1.0,
             "noise_variance": 1e-4}
    print(f"{cpus()} CPU(s); {load()}")
    print(f"{'n':>6} {'case':>8} {'brenvald':>12} {'scikit-learn':>14}  ratio (range)")
    sizes = [int(v) for v in os.environ.get("GP_SIZES", "100,300,1000").split(",")]
    for n in sizes:
        x, y = data(n)
        q, _ = data(1000, seed=1)

        ours, theirs, r = pair(lambda: bv.GaussianProcess(description(given), x, y),
                               lambda: sklearn_model(False).fit(x, y), 5)
        goal = 0.7 if n == 1000 else 0.5
        ratio = inverse(r)[0]
        print(f"{n:>6} {'factor':>8} {ms(ours):>12} {ms(theirs):>14}  {show(inverse(r))}")
        if ratio > goal:
            short.append(f"factor at n={n}: {ratio:.2f} of scikit-learn (goal {goal})")

        repeats = 3 if n < 1000 else 1
        ours, theirs, r = pair(lambda: bv.GaussianProcess(description(), x, y),
                               lambda: sklearn_model().fit(x, y), repeats)
        goal = 1.0 if n == 1000 else 0.5
        ratio = inverse(r)[0]
        print(f"{n:>6} {'fit':>8} {ms(ours):>12} {ms(theirs):>14}  {show(inverse(r))}")
        if ratio > goal:
            short.append(f"fit at n={n}: {ratio:.2f} of scikit-learn (goal {goal})")

        gp = bv.GaussianProcess(description(), x, y)
        sk = sklearn_model().fit(x, y)
        ours, theirs, r = pair(lambda: gp.predict(q), lambda: sk.predict(q, return_std=True), 5)
        ratio = inverse(r)[0]
        print(f"{n:>6} {'predict':>8} {ms(ours):>12} {ms(theirs):>14}  {show(inverse(r))}")
        if ratio > 1.0:
            short.append(f"predict at n={n}: {ratio:.2f} of scikit-learn (goal 1)")
        held_out_ours = float(np.mean((gp.predict(q)[0] - data(1000, seed=1)[1]) ** 2))
        held_out_theirs = float(np.mean((sk.predict(q) - data(1000, seed=1)[1]) ** 2))
        print(f"{n:>6} {'mse':>8} {held_out_ours:12.3e} {held_out_theirs:14.3e}")
    print(load())
    print_short(short)


if __name__ == "__main__":
    main()
