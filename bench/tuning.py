"""Tuning five hyperparameters: bv.Space with bv.Bo against optuna's TPE sampler.

HistGradientBoostingClassifier on scikit-learn's breast-cancer data, the mean
accuracy of a 5-fold stratified cross-validation (the same folds for every
seed), 5 parameters: learning_rate and l2_regularization on a log scale,
max_leaf_nodes and min_samples_leaf whole numbers, max_features a share. 40
evaluations per run, 5 seeds per side, the sides in turn, the model on one
thread. brenvald runs `bv.Bo` with its defaults on a `bv.Space`; optuna its
default sampler (TPE), seeded, with suggest_float(log=True) and suggest_int.

Figures: the best CV accuracy of each run, and the median over seeds per
side. Goal: brenvald's median at least optuna's. Seed 0 also runs the hand
encoder a user wrote before bv.Space (log10 genes, integers rounded over
(lo - 0.5, hi + 0.5)) to show it gives the same run, and the lines of user
code of both forms are counted.
"""

import inspect
import os
import statistics
import sys
import time

import timing  # noqa: F401  (BLAS and OpenMP on one thread, before NumPy)

import numpy as np  # noqa: E402
from sklearn.datasets import load_breast_cancer  # noqa: E402
from sklearn.ensemble import HistGradientBoostingClassifier  # noqa: E402
from sklearn.model_selection import StratifiedKFold, cross_val_score  # noqa: E402

import brenvald as bv  # noqa: E402

SEEDS = range(5)
EVALUATIONS = 40
X, Y = load_breast_cancer(return_X_y=True)
FOLDS = StratifiedKFold(n_splits=5, shuffle=True, random_state=0)


def cv_score(params):
    model = HistGradientBoostingClassifier(random_state=0, **params)
    return float(np.mean(cross_val_score(model, X, Y, cv=FOLDS)))


def with_space(seed):
    space = bv.Space({
        "learning_rate": bv.LogUniform(1e-3, 1.0),
        "l2_regularization": bv.LogUniform(1e-6, 10.0),
        "max_leaf_nodes": bv.IntRange(4, 64),
        "min_samples_leaf": bv.IntRange(2, 60),
        "max_features": bv.Uniform(0.2, 1.0),
    })
    result = bv.run(genome=space, algorithm=bv.Bo(seed=seed), fitness=cv_score,
                    objectives="maximize", stop=bv.Stop(evaluations=EVALUATIONS))
    return result.best_fitness, result.best_params


def by_hand(seed):
    # What a user wrote before bv.Space: a Real genome and a decoder.
    import math
    bounds = [(-3.0, 0.0), (-6.0, 1.0), (3.5, 64.5), (1.5, 60.5), (0.2, 1.0)]

    def decode(x):
        return {"learning_rate": 10.0 ** x[0], "l2_regularization": 10.0 ** x[1],
                "max_leaf_nodes": min(max(math.floor(x[2] + 0.5), 4), 64),
                "min_samples_leaf": min(max(math.floor(x[3] + 0.5), 2), 60),
                "max_features": float(x[4])}

    result = bv.run(genome=bv.Real(bounds=bounds), algorithm=bv.Bo(seed=seed),
                    fitness=lambda x: cv_score(decode(x)), objectives="maximize",
                    stop=bv.Stop(evaluations=EVALUATIONS))
    return result.best_fitness, decode(result.best_genome)


def with_optuna(seed):
    import optuna
    optuna.logging.set_verbosity(optuna.logging.WARNING)

    def objective(trial):
        return cv_score({
            "learning_rate": trial.suggest_float("learning_rate", 1e-3, 1.0, log=True),
            "l2_regularization": trial.suggest_float("l2_regularization", 1e-6, 10.0, log=True),
            "max_leaf_nodes": trial.suggest_int("max_leaf_nodes", 4, 64),
            "min_samples_leaf": trial.suggest_int("min_samples_leaf", 2, 60),
            "max_features": trial.suggest_float("max_features", 0.2, 1.0),
        })

    study = optuna.create_study(direction="maximize",
                                sampler=optuna.samplers.TPESampler(seed=seed))
    study.optimize(objective, n_trials=EVALUATIONS)
    return study.best_value, study.best_params


def user_lines(f):
    """The lines of a function's body a user writes: no blank line or comment, and not
    the last line, which hands the figures to this script."""
    body = [line.strip() for line in inspect.getsource(f).splitlines()[1:]]
    return sum(1 for line in body[:-1] if line and not line.startswith("#"))


def main():
    print(f"tuning: HistGradientBoostingClassifier on breast cancer, 5-fold CV accuracy, "
          f"{EVALUATIONS} evaluations, seeds {list(SEEDS)}; model threads "
          f"OMP_NUM_THREADS={os.environ.get('OMP_NUM_THREADS')}, cpus {os.cpu_count()}, "
          f"Python {sys.version.split()[0]}")
    scores = {"brenvald": [], "optuna": []}
    for seed in SEEDS:
        sides = [("brenvald", with_space), ("optuna", with_optuna)]
        for name, f in sides if seed % 2 == 0 else sides[::-1]:
            start = time.perf_counter()
            best, params = f(seed)
            seconds = time.perf_counter() - start
            scores[name].append(best)
            shown = ", ".join(f"{k}={v:.4g}" for k, v in params.items())
            print(f"  seed {seed}  {name:8s}  {best:.5f}  {seconds:6.1f} s  ({shown})",
                  flush=True)
    hand, _ = by_hand(0)
    print(f"  seed 0  hand encoder  {hand:.5f}  (bv.Space {scores['brenvald'][0]:.5f}: "
          f"{'the same run' if hand == scores['brenvald'][0] else 'a different run'})")
    ours, theirs = statistics.median(scores["brenvald"]), statistics.median(scores["optuna"])
    print(f"median best CV accuracy: brenvald {ours:.5f}, optuna TPE {theirs:.5f}: "
          f"{'goal met' if ours >= theirs else 'goal missed'} (at least a tie)")
    print(f"user lines: bv.Space {user_lines(with_space)}, hand encoder {user_lines(by_hand)} "
          "(each parameter written once, against a bound and a decoder line each)")
    print(f"load average {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
