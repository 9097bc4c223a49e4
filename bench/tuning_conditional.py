"""Tuning with a conditional parameter: bv.Space's Choice with parameters of its
own, with bv.Bo, against optuna's TPE (define-by-run) and scikit-optimize.

Pipeline(StandardScaler, SVC) on scikit-learn's digits, the mean accuracy of a
3-fold stratified cross-validation (the same folds for every run): the kernel
one of rbf, poly and linear, C on a log scale, gamma on a log scale only for
rbf, the degree (2 to 5) only for poly. 50 evaluations per run, 10 seeds per
side, the model on one thread. brenvald: `bv.Bo` with its defaults on the
conditional `bv.Space`; optuna: its default sampler (TPE), seeded, asking
gamma and degree only on their kernel's branch, as its users write it;
scikit-optimize: `gp_minimize` with its defaults, on a flat space (it has no
conditional parameters: gamma and degree are asked always, used only on their
kernel's branch).

Figures: the best CV accuracy of each run; per side the median and the range
over seeds. Goal: brenvald's median at least optuna's.
"""

import os
import statistics
import sys
import time
from concurrent.futures import ProcessPoolExecutor

import timing  # noqa: F401  (BLAS and OpenMP on one thread, before NumPy)

import numpy as np  # noqa: E402

SEEDS = range(10)
EVALUATIONS = 50


def data():
    from sklearn.datasets import load_digits
    from sklearn.model_selection import StratifiedKFold
    x, y = load_digits(return_X_y=True)
    return x, y, StratifiedKFold(n_splits=3, shuffle=True, random_state=0)


def cv_score(params, cache={}):
    from sklearn.model_selection import cross_val_score
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler
    from sklearn.svm import SVC
    if not cache:
        cache["data"] = data()
    x, y, folds = cache["data"]
    model = make_pipeline(StandardScaler(), SVC(**params))
    return float(np.mean(cross_val_score(model, x, y, cv=folds)))


def with_space(seed):
    import brenvald as bv
    space = bv.Space({
        "C": bv.LogUniform(1e-3, 1e3),
        "kernel": bv.Choice({"rbf": {"gamma": bv.LogUniform(1e-5, 1.0)},
                             "poly": {"degree": bv.IntRange(2, 5)},
                             "linear": {}}),
    })
    result = bv.run(genome=space, algorithm=bv.Bo(seed=seed), fitness=cv_score,
                    objectives="maximize", stop=bv.Stop(evaluations=EVALUATIONS))
    return result.best_fitness, result.best_params


def with_optuna(seed):
    import optuna
    optuna.logging.set_verbosity(optuna.logging.WARNING)

    def objective(trial):
        params = {"C": trial.suggest_float("C", 1e-3, 1e3, log=True),
                  "kernel": trial.suggest_categorical("kernel", ["rbf", "poly", "linear"])}
        if params["kernel"] == "rbf":
            params["gamma"] = trial.suggest_float("gamma", 1e-5, 1.0, log=True)
        elif params["kernel"] == "poly":
            params["degree"] = trial.suggest_int("degree", 2, 5)
        return cv_score(params)

    study = optuna.create_study(direction="maximize",
                                sampler=optuna.samplers.TPESampler(seed=seed))
    study.optimize(objective, n_trials=EVALUATIONS)
    return study.best_value, study.best_params


def with_skopt(seed):
    from skopt import gp_minimize
    from skopt.space import Categorical, Integer, Real

    def params_of(v):
        params = {"C": v[0], "kernel": v[1]}
        if v[1] == "rbf":
            params["gamma"] = v[2]
        elif v[1] == "poly":
            params["degree"] = v[3]
        return params

    dims = [Real(1e-3, 1e3, prior="log-uniform"), Categorical(["rbf", "poly", "linear"]),
            Real(1e-5, 1.0, prior="log-uniform"), Integer(2, 5)]
    r = gp_minimize(lambda v: -cv_score(params_of(v)), dims, n_calls=EVALUATIONS,
                    random_state=seed)
    return -r.fun, params_of(r.x)


SIDES = {"brenvald": with_space, "optuna": with_optuna, "skopt": with_skopt}


def one(job):
    name, seed = job
    start = time.perf_counter()
    best, params = SIDES[name](seed)
    return name, seed, best, params, time.perf_counter() - start


def main():
    workers = int(os.environ.get("BENCH_WORKERS", "6"))
    print(f"conditional tuning: Pipeline(StandardScaler, SVC) on digits, 3-fold CV accuracy, "
          f"{EVALUATIONS} evaluations, seeds {list(SEEDS)}; one thread per run, {workers} runs "
          f"at once on {os.cpu_count()} CPUs, Python {sys.version.split()[0]}; load average "
          f"{' '.join(f'{v:.1f}' for v in os.getloadavg())}", flush=True)
    jobs = [(name, seed) for seed in SEEDS for name in SIDES]
    scores = {name: [] for name in SIDES}
    with ProcessPoolExecutor(workers) as pool:
        for name, seed, best, params, seconds in pool.map(one, jobs):
            scores[name].append(best)
            shown = ", ".join(f"{k}={v:.4g}" if isinstance(v, float) else f"{k}={v}"
                              for k, v in params.items())
            print(f"  seed {seed}  {name:8s}  {best:.5f}  {seconds:6.1f} s  ({shown})",
                  flush=True)
    print("| side | median best CV accuracy | range over 10 seeds |")
    print("|---|---|---|")
    for name, values in scores.items():
        print(f"| {name} | {statistics.median(values):.5f} | {min(values):.5f} to "
              f"{max(values):.5f} |")
    ours, theirs = statistics.median(scores["brenvald"]), statistics.median(scores["optuna"])
    print(f"goal (brenvald's median at least optuna's): {'met' if ours >= theirs else 'missed'}")
    print(f"load average {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
