"""Bo on conditional spaces, judged by the worst seed: `bv.Bo` with and without
`conditions` (the genes of a Choice's options seen at fixed values where their
option is off) and `whole_genes` (an IntRange's or a Choice's gene seen and
asked at its whole number), against optuna's TPE (seeded, define-by-run, as its users write
it), on a suite split by a fixed shuffle into a choosing and a held-out half.

Synthetic problems: a Choice of 2 to 4 options, each a different function of its
own 1 to 4 parameters with its own best level; nested choices; options without
parameters. scikit-learn problems: model selection among classifiers with their
own parameters on small datasets (3-fold stratified CV accuracy, fits well under
0.1 s on one thread). Two cells are held out by hand: three classifiers on
breast_cancer with 40 evaluations, and the digits SVC of tuning_conditional.py
(50 evaluations).

Spaces without conditions (BENCH_SUITE=plain): IntRanges and Choices without parameters
beside real genes, synthetic and scikit-learn ones, on a split of their own; `bo` leaves
the whole genes to the model as real numbers, `bo+whole` gives them. Three cells held out
by hand: k-neighbours with k from 1 to 30, a tree's depth and criterion, an SVC's kernel
and C.

The steps of the whole genes (`bo+steps`: whole_steps=True beside whole_genes, a Choice's
gene stepped to each other option; `bo+steps1`: option_genes=[], a Choice's gene stepped by
one as an IntRange's) were raced after 13 fresh cells were added (`f_*` without conditions,
`c_*` with them): synthetic ones of whole genes, scikit-learn ones on digits, diabetes and a
made classification set, held out whole apart from both splits. Two more ways for the
acquisition's local search to move the whole genes (run again from each start with them free,
then held at their numbers; the steps doubling) were raced on the spaces without conditions
and not kept (docs/benchmarks.md); p_logistic's liblinear is seeded since.

Per cell, 10 seeds a side: the median [worst, best] of the best value found, and
how many seeds reach the cell's best (the best any side found, within 0.001); on the
spaces without conditions, how many of a run's evaluations repeat a configuration.
Each run on one CPU (brenvald's pool on one thread), BENCH_WORKERS runs at once
(default 2) on the CPUs the script may use.

    python bench/bo_conditional.py            # every cell
    BENCH_HALF=choosing python bench/bo_conditional.py   # or held-out,fresh
    BENCH_SIDES=bo,bo+whole,tpe python bench/bo_conditional.py
    BENCH_SUITE=plain python bench/bo_conditional.py   # or conditional
    BENCH_CELLS=wide,int_rosen BENCH_SEEDS=10,40 python bench/bo_conditional.py
"""

import math
import os
import random
import statistics
import sys
import time
from concurrent.futures import ProcessPoolExecutor

import timing  # noqa: F401  (BLAS and OpenMP on one thread, before NumPy)

import numpy as np  # noqa: E402

# BENCH_SEEDS=10,40 for seeds 10 to 39.
SEEDS = range(*map(int, os.environ.get("BENCH_SEEDS", "0,10").split(",")))
EVALUATIONS = 40
SPLIT_SEED = 98
REACH = 1e-3

# ---- spaces, written once for both libraries ---------------------------------------------
# ("u", low, high) Uniform, ("log", low, high) LogUniform, ("int", low, high) IntRange,
# ("choice", {option: {name: shape}}) a Choice with parameters of its own, ("cat", [options])
# a Choice without.


def to_space(shapes):
    import brenvald as bv

    def one(shape):
        kind = shape[0]
        if kind == "u":
            return bv.Uniform(shape[1], shape[2])
        if kind == "log":
            return bv.LogUniform(shape[1], shape[2])
        if kind == "int":
            return bv.IntRange(shape[1], shape[2])
        if kind == "cat":
            return bv.Choice(list(shape[1]))
        return bv.Choice({o: {k: one(s) for k, s in ps.items()} for o, ps in shape[1].items()})

    return bv.Space({k: one(s) for k, s in shapes.items()})


def suggest(trial, shapes, out):
    for name, shape in shapes.items():
        kind = shape[0]
        if kind == "u":
            out[name] = trial.suggest_float(name, shape[1], shape[2])
        elif kind == "log":
            out[name] = trial.suggest_float(name, shape[1], shape[2], log=True)
        elif kind == "int":
            out[name] = trial.suggest_int(name, shape[1], shape[2])
        elif kind == "cat":
            out[name] = trial.suggest_categorical(name, list(shape[1]))
        else:
            option = trial.suggest_categorical(name, list(shape[1]))
            out[name] = option
            suggest(trial, shape[1][option], out)
    return out


# ---- synthetic problems (minimised) ------------------------------------------------------


def sq(x, at):
    return (x - at) ** 2


def s_two(p):
    if p["m"] == "a":
        return 0.4 + sq(p["a_x"], 1.3) / 10
    return 0.1 + (sq(p["b_y"], 7.0) + sq(p["b_z"], 2.0)) / 20


def s_three_empty(p):
    if p["m"] == "a":
        return 0.3 + (sq(p["a_x1"], 1.0) + sq(p["a_x2"], -2.0)) / 5
    if p["m"] == "b":
        return 0.25
    return 0.05 + abs(p["c_k"] - 13) / 20 + sq(math.log10(p["c_w"]), -2.2) / 4


def s_four(p):
    m = p["m"]
    if m == "a":
        return 0.6 + abs(p["a_x"] - 0.3)
    if m == "b":
        x, y = p["b_x"], p["b_y"]
        return 0.2 + ((1 - x) ** 2 + 10 * (y - x * x) ** 2) / 50
    if m == "c":
        z = [p[f"c_{i}"] for i in range(4)]
        return 0.0 + sum(sq(v, 0.5 * i + 0.3) for i, v in enumerate(z)) / 8
    return 0.45 - 0.1 * math.cos(3 * p["d_t"])


def s_nested(p):
    if p["outer"] == "p":
        if p["inner"] == "q":
            return 0.3 + sq(p["q_a"], -1.0) / 4
        return 0.1 + (sq(p["r_b"], 2.0) + sq(p["r_c"], 0.5)) / 4
    return 0.2 + sq(math.log10(p["s_d"]), -2.7) / 4


def s_shared(p):
    u = p["u"]
    if p["m"] == "a":
        return 0.3 + sq(u, 2.0) / 10 + sq(p["a_x"], -1.0) / 10
    if p["m"] == "b":
        return 0.1 + sq(u, -3.0) / 10 + abs(p["b_k"] - 4) / 10
    return 0.5 + sq(u, 0.5) / 10


def s_empty_best(p):
    if p["m"] == "none":
        return 0.12
    if p["m"] == "a":
        return 0.1 + sq(p["a_x"], 3.3) + sq(p["a_y"], -0.7)
    return 0.3 + sq(p["b_x"], 0.4) / 3


def s_deep(p):
    if p["l1"] == "x":
        return 0.35 + sq(p["x_v"], 0.2) / 2
    if p["l2"] == "y":
        if p["l3"] == "z":
            return 0.05 + (sq(p["z_a"], 1.0) + sq(p["z_b"], 2.6) + sq(p["z_c"], 3.0)) / 12
        return 0.15
    return 0.25 + abs(p["w_k"] - 2) / 10


def s_narrow(p):
    if p["m"] == "a":
        return 0.2 + 0.2 * (1 - math.exp(-sq(p["a_x"], 0.77) * 20))
    if p["m"] == "b":
        return 0.3 + sq(math.log10(p["b_lr"]), -3.6) / 9 + sq(p["b_mo"], 0.9)
    return 0.35


U = "u"
SYNTHETIC = {
    "two": (s_two, {"m": ("choice", {"a": {"a_x": (U, -5, 5)},
                                     "b": {"b_y": (U, 0, 10), "b_z": (U, 0, 10)}})}),
    "three_empty": (s_three_empty, {"m": ("choice", {
        "a": {"a_x1": (U, -3, 3), "a_x2": (U, -3, 3)}, "b": {},
        "c": {"c_k": ("int", 1, 20), "c_w": ("log", 1e-3, 1.0)}})}),
    "four": (s_four, {"m": ("choice", {
        "a": {"a_x": (U, -1, 1)}, "b": {"b_x": (U, -2, 2), "b_y": (U, -1, 3)},
        "c": {f"c_{i}": (U, -2, 2) for i in range(4)}, "d": {"d_t": (U, 0, 3)}})}),
    "nested": (s_nested, {"outer": ("choice", {
        "p": {"inner": ("choice", {"q": {"q_a": (U, -3, 3)},
                                   "r": {"r_b": (U, -3, 3), "r_c": (U, -3, 3)}})},
        "s": {"s_d": ("log", 1e-4, 1.0)}})}),
    "shared": (s_shared, {"u": (U, -5, 5), "m": ("choice", {
        "a": {"a_x": (U, -3, 3)}, "b": {"b_k": ("int", 1, 10)}, "c": {}})}),
    "empty_best": (s_empty_best, {"m": ("choice", {
        "none": {}, "a": {"a_x": (U, -5, 5), "a_y": (U, -5, 5)}, "b": {"b_x": (U, -1, 1)}})}),
    "deep": (s_deep, {"l1": ("choice", {
        "x": {"x_v": (U, -1, 1)},
        "o": {"l2": ("choice", {
            "y": {"l3": ("choice", {"z": {"z_a": (U, 0, 4), "z_b": (U, 0, 4), "z_c": (U, 0, 4)},
                                    "e": {}})},
            "w": {"w_k": ("int", 0, 6)}})}})}),
    "narrow": (s_narrow, {"m": ("choice", {
        "a": {"a_x": (U, 0, 1)}, "b": {"b_lr": ("log", 1e-5, 1e-1), "b_mo": (U, 0, 1)},
        "c": {}})}),
}


# Spaces without conditions: whole genes (IntRange, Choice without parameters) beside real
# ones, where a model that sees them as real numbers may ask a configuration again.


def p_int_bowl(p):
    return (sq(p["i"], 13) / 40 + sq(p["j"], -4) / 20 + sq(p["k"], 31) / 200) / 10


def p_int_real(p):
    return 0.1 * abs(p["k"] - 17) / 10 + sq(p["x"], 0.3)


CAT_LEVEL = {"a": 0.3, "b": 0.1, "c": 0.25, "d": 0.4}
CAT_AT = {"a": 2, "b": 6, "c": 4, "d": 1}


def p_cat_int(p):
    return CAT_LEVEL[p["c"]] + abs(p["k"] - CAT_AT[p["c"]]) / 20


def p_net(p):
    act = {"relu": 0.0, "tanh": 0.05, "sigmoid": 0.15}[p["act"]]
    return act + sq(math.log10(p["lr"]), -2.6) / 8 + abs(p["layers"] - 3) / 15


def p_grid(p):
    return (sq(p["a"], 4) + sq(p["b"], 2)) / 10 + {"x": 0.2, "y": 0.0, "z": 0.1}[p["c"]]


def p_wide(p):
    return sq(math.log(p["k"]), math.log(37)) / 4 + sq(p["x"], -1.2) / 10


EIGHT = {o: (0.05 * ((3 * i) % 8), 0.1 * i + 0.1) for i, o in enumerate("abcdefgh")}


def p_cat_real(p):
    level, at = EIGHT[p["c"]]
    return level + sq(p["x"], at) * 2


def p_int_rosen(p):
    x, y = p["x"] / 5, p["y"] / 5
    return ((1 - x) ** 2 + 10 * (y - x * x) ** 2) / 100


PLAIN_SYNTHETIC = {
    "int_bowl": (p_int_bowl, {"i": ("int", 0, 20), "j": ("int", -10, 10),
                              "k": ("int", 1, 50)}),
    "int_real": (p_int_real, {"k": ("int", 1, 40), "x": (U, -1, 1)}),
    "cat_int": (p_cat_int, {"c": ("cat", list(CAT_LEVEL)), "k": ("int", 1, 8)}),
    "net": (p_net, {"lr": ("log", 1e-5, 1e-1), "layers": ("int", 1, 6),
                    "act": ("cat", ["relu", "tanh", "sigmoid"])}),
    "grid": (p_grid, {"a": ("int", 1, 5), "b": ("int", 1, 5), "c": ("cat", ["x", "y", "z"])}),
    "wide": (p_wide, {"k": ("int", 1, 200), "x": (U, -3, 3)}),
    "cat_real": (p_cat_real, {"c": ("cat", list(EIGHT)), "x": (U, 0, 1)}),
    "int_rosen": (p_int_rosen, {"x": ("int", -20, 20), "y": ("int", -20, 20)}),
}

# ---- scikit-learn problems (maximised: the mean CV accuracy) -----------------------------

_DATA = {}


def dataset(name):
    if name == "made":
        return fresh_data(name)
    if name not in _DATA:
        from sklearn import datasets
        from sklearn.model_selection import StratifiedKFold
        x, y = getattr(datasets, f"load_{name}")(return_X_y=True)
        _DATA[name] = (x, y, StratifiedKFold(n_splits=3, shuffle=True, random_state=0))
    return _DATA[name]


def classifier(p):
    from sklearn.linear_model import LogisticRegression
    from sklearn.neighbors import KNeighborsClassifier
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler
    from sklearn.svm import SVC
    from sklearn.tree import DecisionTreeClassifier
    m = p["model"]
    if m == "logistic":
        model = LogisticRegression(C=p["lr_C"], max_iter=300)
    elif m == "svc":
        if p.get("svc_kernel", "rbf") == "rbf":
            model = SVC(C=p["svc_C"], gamma=p["svc_gamma"])
        elif p["svc_kernel"] == "poly":
            model = SVC(C=p["svc_C"], kernel="poly", degree=p["svc_degree"])
        else:
            model = SVC(C=p["svc_C"], kernel="linear")
    elif m == "knn":
        model = KNeighborsClassifier(n_neighbors=p["knn_k"], weights=p["knn_weights"])
    else:
        return DecisionTreeClassifier(max_depth=p["tree_depth"],
                                      min_samples_leaf=p["tree_leaf"], random_state=0)
    return make_pipeline(StandardScaler(), model)


def accuracy(data, p):
    from sklearn.model_selection import cross_val_score
    x, y, folds = dataset(data)
    return float(np.mean(cross_val_score(classifier(p), x, y, cv=folds)))


LR = {"lr_C": ("log", 1e-3, 1e3)}
SVC_RBF = {"svc_C": ("log", 1e-2, 1e3), "svc_gamma": ("log", 1e-5, 1.0)}
KNN = {"knn_k": ("int", 1, 30), "knn_weights": ("choice", {"uniform": {}, "distance": {}})}
TREE = {"tree_depth": ("int", 1, 12), "tree_leaf": ("int", 1, 20)}
SKLEARN = {
    "iris_lr_knn_tree": ("iris", {"model": ("choice", {
        "logistic": LR, "knn": KNN, "tree": TREE})}),
    "wine_svc_lr": ("wine", {"model": ("choice", {"svc": SVC_RBF, "logistic": LR})}),
    "wine_knn_tree": ("wine", {"model": ("choice", {"knn": KNN, "tree": TREE})}),
    "iris_svc_tree": ("iris", {"model": ("choice", {"svc": SVC_RBF, "tree": TREE})}),
    "cancer_lr_tree": ("breast_cancer", {"model": ("choice", {"logistic": LR, "tree": TREE})}),
    "wine_four": ("wine", {"model": ("choice", {
        "logistic": LR, "svc": SVC_RBF, "knn": KNN, "tree": TREE})}),
    # Held out by hand.
    "cancer_three": ("breast_cancer", {"model": ("choice", {
        "logistic": LR, "svc": SVC_RBF, "knn": KNN})}),
    "digits_svc": ("digits", {"model": ("choice", {"svc": {
        "svc_C": ("log", 1e-3, 1e3),
        "svc_kernel": ("choice", {"rbf": {"svc_gamma": ("log", 1e-5, 1.0)},
                                  "poly": {"svc_degree": ("int", 2, 5)}, "linear": {}})}})}),
}
BY_HAND = ("cancer_three", "digits_svc")


def c_int_options(p):
    if p["m"] == "a":
        return 0.1 + abs(p["a_k"] - 87) / 200 + sq(p["a_x"], 0.35)
    if p["m"] == "b":
        return {"p": 0.3, "q": 0.05, "r": 0.2, "s": 0.15, "t": 0.25}[p["b_c"]] \
            + abs(p["b_n"] - 14) / 40
    return 0.2


# Fresh conditional cells, held out whole like the fresh cells without conditions below.
FRESH_CONDITIONAL = {
    "c_int_options": (c_int_options, {"m": ("choice", {
        "a": {"a_k": ("int", 1, 120), "a_x": (U, 0, 1)},
        "b": {"b_c": ("cat", ["p", "q", "r", "s", "t"]), "b_n": ("int", 0, 20)}, "c": {}})}),
    "c_digits_knn_tree": ("digits", {"model": ("choice", {"knn": KNN, "tree": TREE})}),
    "c_made_lr_knn_tree": ("made", {"model": ("choice", {"logistic": LR, "knn": KNN,
                                                         "tree": TREE})}),
}
def plain_classifier(p):
    from sklearn.ensemble import RandomForestClassifier
    from sklearn.linear_model import LogisticRegression
    from sklearn.neighbors import KNeighborsClassifier
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler
    from sklearn.svm import SVC
    from sklearn.tree import DecisionTreeClassifier
    m = p["model"]
    if m == "knn":
        model = KNeighborsClassifier(n_neighbors=p["k"], weights=p.get("weights", "uniform"),
                                     p=p.get("p", 2))
    elif m == "tree":
        return DecisionTreeClassifier(max_depth=p["depth"], criterion=p["criterion"],
                                      min_samples_leaf=p.get("leaf", 1), random_state=0)
    elif m == "svc":
        model = SVC(C=p["C"], kernel=p.get("kernel", "rbf"), gamma=p.get("gamma", "scale"),
                    class_weight=None if p.get("weight", "none") == "none" else "balanced")
    elif m == "logistic":
        # liblinear shuffles by the global stream unless seeded: a run's value would follow
        # the jobs its worker ran before.
        model = LogisticRegression(C=p["C"], penalty=p["penalty"], solver="liblinear",
                                   fit_intercept=p["intercept"] == "yes", random_state=0)
    else:
        return RandomForestClassifier(n_estimators=p["trees"], max_depth=p["depth"],
                                      max_features=p["features"], random_state=0, n_jobs=1)
    return make_pipeline(StandardScaler(), model)


def plain_accuracy(data, model, p):
    import warnings
    from sklearn.model_selection import cross_val_score
    x, y, folds = dataset(data)
    with warnings.catch_warnings():
        # The newest scikit-learn's notes on `penalty`, once per fit.
        warnings.simplefilter("ignore", (FutureWarning, UserWarning))
        return float(np.mean(cross_val_score(plain_classifier({"model": model, **p}), x, y,
                                             cv=folds)))


CRITERIA = ("cat", ["gini", "entropy", "log_loss"])
PLAIN_SKLEARN = {
    # Held out by hand: the three of the report that Bo asked configurations again.
    "p_knn_k": ("wine", "knn", {"k": ("int", 1, 30), "weights": ("cat", ["uniform",
                                                                          "distance"])}),
    "p_tree_depth": ("breast_cancer", "tree", {"depth": ("int", 1, 20), "criterion": CRITERIA}),
    "p_svc_kernel": ("breast_cancer", "svc", {
        "C": ("log", 1e-2, 1e3), "kernel": ("cat", ["rbf", "linear", "poly", "sigmoid"])}),
    "p_knn_iris": ("iris", "knn", {"k": ("int", 1, 50), "p": ("int", 1, 3),
                                   "weights": ("cat", ["uniform", "distance"])}),
    "p_tree_wine": ("wine", "tree", {"depth": ("int", 1, 12), "leaf": ("int", 1, 20),
                                     "criterion": CRITERIA}),
    "p_svc_cancer": ("breast_cancer", "svc", {"C": ("log", 1e-2, 1e3),
                                              "gamma": ("log", 1e-5, 1.0),
                                              "weight": ("cat", ["none", "balanced"])}),
    "p_logistic": ("breast_cancer", "logistic", {"C": ("log", 1e-3, 1e3),
                                                 "penalty": ("cat", ["l1", "l2"]),
                                                 "intercept": ("cat", ["yes", "no"])}),
    "p_forest": ("iris", "forest", {"trees": ("int", 5, 40), "depth": ("int", 1, 8),
                                    "features": ("cat", ["sqrt", "log2"])}),
    "p_knn_cancer": ("breast_cancer", "knn", {"k": ("int", 1, 40),
                                              "weights": ("cat", ["uniform", "distance"])}),
    "p_svc_wine": ("wine", "svc", {"C": ("log", 1e-2, 1e3),
                                   "kernel": ("cat", ["rbf", "linear", "poly"])}),
}
PLAIN_BY_HAND = ("p_knn_k", "p_tree_depth", "p_svc_kernel")


# Fresh cells, added after the races above and before that of the whole genes' steps: held
# out whole, apart from both splits.


def f_int_pair(p):
    return sq(math.log(p["k"]), math.log(613)) / 4 + abs(p["i"] - 71) / 100


def f_int_ackley(p):
    z = [p[n] / 10 for n in ("a", "b", "c")]
    s1 = sum(v * v for v in z) / 3
    s2 = sum(math.cos(2 * math.pi * v) for v in z) / 3
    return (-20 * math.exp(-0.2 * math.sqrt(s1)) - math.exp(s2) + 20 + math.e) / 10


SIX = {o: (0.04 * ((5 * i) % 6), 7 * i + 3, 0.15 * i) for i, o in enumerate("uvwxyz")}


def f_cat_int_real(p):
    level, at, centre = SIX[p["c"]]
    return level + abs(p["k"] - at) / 50 + sq(p["x"], centre)


def f_l1(p):
    return sum(abs(p[n] - t) for n, t in (("a", 3), ("b", 11), ("c", 7), ("d", 0))) / 20


def f_steps_real(p):
    return sq(p["x"], 0.62) + sq(p["y"], -1.3) / 4 + {"lo": 0.1, "mid": 0.0, "hi": 0.05}[
        p["level"]] + abs(p["n"] - 9) / 30


FRESH_SYNTHETIC = {
    "f_int_pair": (f_int_pair, {"k": ("int", 1, 1000), "i": ("int", 0, 150)}),
    "f_int_ackley": (f_int_ackley, {n: ("int", -30, 30) for n in ("a", "b", "c")}),
    "f_cat_int_real": (f_cat_int_real, {"c": ("cat", list(SIX)), "k": ("int", 0, 50),
                                        "x": (U, 0, 1)}),
    "f_l1": (f_l1, {"a": ("int", 0, 15), "b": ("int", 0, 15), "c": ("int", 0, 15),
                    "d": ("int", -5, 5)}),
    "f_steps_real": (f_steps_real, {"x": (U, 0, 1), "y": (U, -3, 3),
                                    "level": ("cat", ["lo", "mid", "hi"]),
                                    "n": ("int", 1, 25)}),
}


def fresh_data(name):
    if name not in _DATA:
        from sklearn import datasets
        from sklearn.model_selection import KFold, StratifiedKFold
        if name == "diabetes":
            x, y = datasets.load_diabetes(return_X_y=True)
            folds = KFold(n_splits=3, shuffle=True, random_state=0)
        elif name == "made":
            x, y = datasets.make_classification(n_samples=300, n_features=12, n_informative=5,
                                                random_state=1)
            folds = StratifiedKFold(n_splits=3, shuffle=True, random_state=0)
        else:
            x, y = getattr(datasets, f"load_{name}")(return_X_y=True)
            folds = StratifiedKFold(n_splits=3, shuffle=True, random_state=0)
        _DATA[name] = (x, y, folds)
    return _DATA[name]


def fresh_model(p):
    from sklearn.ensemble import RandomForestClassifier
    from sklearn.neighbors import KNeighborsClassifier, KNeighborsRegressor
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler
    from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor
    m = p["model"]
    if m == "knn":
        return make_pipeline(StandardScaler(), KNeighborsClassifier(
            n_neighbors=p["k"], weights=p.get("weights", "uniform"), p=p.get("p", 2)))
    if m == "knn_r":
        return make_pipeline(StandardScaler(), KNeighborsRegressor(
            n_neighbors=p["k"], weights=p.get("weights", "uniform")))
    if m == "tree":
        return DecisionTreeClassifier(max_depth=p["depth"], min_samples_leaf=p["leaf"],
                                      criterion=p["criterion"], random_state=0)
    if m == "tree_r":
        return DecisionTreeRegressor(max_depth=p["depth"], min_samples_leaf=p["leaf"],
                                     random_state=0)
    return RandomForestClassifier(n_estimators=p["trees"], max_depth=p["depth"],
                                  max_features=p["features"], random_state=0, n_jobs=1)


def fresh_score(data, model, p):
    from sklearn.model_selection import cross_val_score
    x, y, folds = fresh_data(data)
    return float(np.mean(cross_val_score(fresh_model({"model": model, **p}), x, y, cv=folds)))


FRESH_SKLEARN = {
    "f_knn_digits": ("digits", "knn", {"k": ("int", 1, 40), "p": ("int", 1, 2),
                                       "weights": ("cat", ["uniform", "distance"])}),
    "f_tree_digits": ("digits", "tree", {"depth": ("int", 1, 30), "leaf": ("int", 1, 30),
                                         "criterion": CRITERIA}),
    "f_knn_diabetes": ("diabetes", "knn_r", {"k": ("int", 1, 80),
                                             "weights": ("cat", ["uniform", "distance"])}),
    "f_tree_diabetes": ("diabetes", "tree_r", {"depth": ("int", 1, 20),
                                               "leaf": ("int", 1, 60)}),
    "f_forest_made": ("made", "forest", {"trees": ("int", 5, 60), "depth": ("int", 1, 12),
                                         "features": ("cat", ["sqrt", "log2"])}),
}
PLAIN_FRESH = list(FRESH_SYNTHETIC) + list(FRESH_SKLEARN)

BUDGET = {"digits_svc": 50}


def split():
    names = sorted(n for n in list(SYNTHETIC) + list(SKLEARN) if n not in BY_HAND)
    random.Random(SPLIT_SEED).shuffle(names)
    half = len(names) // 2
    return names[:half], names[half:] + list(BY_HAND)


CHOOSING, HELD_OUT = split()


def plain_split():
    # Apart from the conditional split, which stays as it was.
    names = sorted(n for n in list(PLAIN_SYNTHETIC) + list(PLAIN_SKLEARN)
                   if n not in PLAIN_BY_HAND)
    random.Random(SPLIT_SEED).shuffle(names)
    half = len(names) // 2
    return names[:half], names[half:] + list(PLAIN_BY_HAND)


PLAIN_CHOOSING, PLAIN_HELD_OUT = plain_split()
PLAIN = set(PLAIN_SYNTHETIC) | set(PLAIN_SKLEARN) | set(PLAIN_FRESH)


def problem(name):
    """(shapes, fitness of a dict, sense, budget)."""
    if name in SYNTHETIC or name in PLAIN_SYNTHETIC or name in FRESH_SYNTHETIC:
        f, shapes = SYNTHETIC.get(name) or PLAIN_SYNTHETIC.get(name) or FRESH_SYNTHETIC[name]
        return shapes, f, "minimize", BUDGET.get(name, EVALUATIONS)
    if name in FRESH_SKLEARN:
        data, model, shapes = FRESH_SKLEARN[name]
        return (shapes, (lambda p: fresh_score(data, model, p)), "maximize",
                BUDGET.get(name, EVALUATIONS))
    if name in PLAIN_SKLEARN:
        data, model, shapes = PLAIN_SKLEARN[name]
        return (shapes, (lambda p: plain_accuracy(data, model, p)), "maximize",
                BUDGET.get(name, EVALUATIONS))
    if name in FRESH_CONDITIONAL and callable(FRESH_CONDITIONAL[name][0]):
        f, shapes = FRESH_CONDITIONAL[name]
        return shapes, f, "minimize", BUDGET.get(name, EVALUATIONS)
    data, shapes = SKLEARN.get(name) or FRESH_CONDITIONAL[name]
    return shapes, (lambda p: accuracy(data, p)), "maximize", BUDGET.get(name, EVALUATIONS)


# ---- sides ------------------------------------------------------------------------------


def counted(f):
    """f, and the list of the configurations it was asked, to count the repeats."""
    asked = []

    def g(p):
        asked.append(tuple(sorted(p.items())))
        return f(p)
    return g, asked


def repeats(asked):
    return len(asked) - len(set(asked))


def with_bo(name, seed, conditioned, whole, steps=False, options=True):
    import brenvald as bv
    shapes, f, sense, budget = problem(name)
    space = to_space(shapes)
    more = {"whole_steps": True, "option_genes": space.option_genes() if options else []} \
        if steps else {}
    algorithm = bv.Bo(seed=seed, conditions=space.conditions() if conditioned else [],
                      whole_genes=space.whole_genes() if whole else [], **more)
    f, asked = counted(f)
    r = bv.run(genome=space, algorithm=algorithm, fitness=f, objectives=sense,
               stop=bv.Stop(evaluations=budget))
    return float(r.best_fitness), repeats(asked)


def with_tpe(name, seed):
    import optuna
    optuna.logging.set_verbosity(optuna.logging.WARNING)
    shapes, f, sense, budget = problem(name)
    f, asked = counted(f)
    study = optuna.create_study(direction=sense,
                                sampler=optuna.samplers.TPESampler(seed=seed))
    study.optimize(lambda trial: f(suggest(trial, shapes, {})), n_trials=budget)
    return float(study.best_value), repeats(asked)


SIDES = {"bo": lambda n, s: with_bo(n, s, False, False),
         "bo+conditions": lambda n, s: with_bo(n, s, True, False),
         "bo+whole": lambda n, s: with_bo(n, s, True, True),
         "bo+steps": lambda n, s: with_bo(n, s, True, True, True),
         "bo+steps1": lambda n, s: with_bo(n, s, True, True, True, False),
         "tpe": with_tpe}
# Without conditions, bo+conditions is bo. BENCH_SIDES names the sides to run (by default
# every one).
PLAIN_SIDES = ("bo", "bo+whole", "bo+steps", "bo+steps1", "tpe")
CONDITIONAL_SIDES = ("bo", "bo+conditions", "bo+whole", "bo+steps", "bo+steps1", "tpe")
CHOSEN = os.environ.get("BENCH_SIDES", "").split(",")


def sides_of(name):
    sides = PLAIN_SIDES if name in PLAIN else CONDITIONAL_SIDES
    return tuple(s for s in sides if s in CHOSEN) if CHOSEN != [""] else sides


def pin(cpus):
    # One CPU a worker, before brenvald's pool reads the affinity.
    os.sched_setaffinity(0, {cpus.get()})


def one(job):
    name, side, seed = job
    start = time.perf_counter()
    value, again = SIDES[side](name, seed)
    return name, side, seed, value, again, time.perf_counter() - start


def table(names, results, again):
    sides = sides_of(names[0])
    plain = names[0] in PLAIN
    lines = ["| problem | sense | " + " | ".join(sides)
             + (f" | repeats of 40 ({', '.join(sides)}): median [most]" if plain else "")
             + " |",
             "|---|---|" + "---|" * (len(sides) + plain)]
    for name in names:
        sense = problem(name)[2]
        sign = 1.0 if sense == "minimize" else -1.0
        best = min(sign * v for side in sides for v in results[name][side])
        cells = []
        for side in sides:
            values = results[name][side]
            keyed = sorted(values, key=lambda v: sign * v)
            reach = sum(1 for v in values if sign * v - best <= REACH)
            cells.append(f"{statistics.median(values):.4f} [{keyed[-1]:.4f}, {keyed[0]:.4f}] "
                         f"{reach}/{len(values)}")
        if plain:
            cells.append(", ".join(f"{statistics.median(again[name][side]):g} "
                                   f"[{max(again[name][side])}]" for side in sides))
        lines.append(f"| {name} | {sense[:3]} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def verdict(names, results, a, b):
    """How side a compares to side b over the cells: by the worst seed, then the median,
    then how many seeds reach the cell's best."""
    worse = better = same = 0
    lost = []
    for name in names:
        sides = sides_of(name)
        sign = 1.0 if problem(name)[2] == "minimize" else -1.0
        best = min(sign * v for side in sides for v in results[name][side])
        wa = max(sign * v for v in results[name][a])
        wb = max(sign * v for v in results[name][b])
        ma = statistics.median(sign * v for v in results[name][a])
        mb = statistics.median(sign * v for v in results[name][b])
        ra = sum(1 for v in results[name][a] if sign * v - best <= REACH)
        rb = sum(1 for v in results[name][b] if sign * v - best <= REACH)
        if abs(wa - wb) > REACH:
            key = wb - wa
        elif abs(ma - mb) > REACH:
            key = mb - ma
        else:
            key = ra - rb
        if key > 0:
            better += 1
        elif key < 0:
            worse += 1
            lost.append(name + (" (worst seed)" if abs(wa - wb) > REACH else ""))
        else:
            same += 1
    return (f"{a} against {b}: better in {better}, even in {same}, worse in {worse} of "
            f"{len(names)}" + (f": {', '.join(lost)}" if lost else ""))


def main():
    import multiprocessing
    half = os.environ.get("BENCH_HALF", "")
    suite = os.environ.get("BENCH_SUITE", "")
    groups = []
    if suite in ("", "conditional"):
        groups += [("choosing", CHOOSING), ("held-out", HELD_OUT),
                   ("fresh", list(FRESH_CONDITIONAL))]
    if suite in ("", "plain"):
        groups += [("choosing, without conditions", PLAIN_CHOOSING),
                   ("held-out, without conditions", PLAIN_HELD_OUT),
                   ("fresh, without conditions", PLAIN_FRESH)]
    groups = [(label, group) for label, group in groups
              if not half or label.split(",")[0] in half.split(",")]
    if cells := os.environ.get("BENCH_CELLS"):
        groups = [(label, [n for n in group if n in cells.split(",")]) for label, group in groups]
        groups = [(label, group) for label, group in groups if group]
    names = [n for _, group in groups for n in group]
    cpus = sorted(os.sched_getaffinity(0))
    workers = min(int(os.environ.get("BENCH_WORKERS", "2")), len(cpus))
    print(f"Bo on conditional spaces and spaces of whole genes: {len(SEEDS)} seeds, "
          f"{EVALUATIONS} evaluations "
          f"({', '.join(f'{k} {v}' for k, v in BUDGET.items())}); {workers} runs at once, each "
          f"on one CPU of {cpus}; Python {sys.version.split()[0]}; load average "
          f"{' '.join(f'{v:.1f}' for v in os.getloadavg())}", flush=True)
    for label, group in groups:
        print(f"{label}: {', '.join(group)}", flush=True)
    queue = multiprocessing.Queue()
    for c in cpus[:workers]:
        queue.put(c)
    jobs = [(n, side, seed) for n in names for seed in SEEDS for side in sides_of(n)]
    results = {n: {side: [None] * len(SEEDS) for side in sides_of(n)} for n in names}
    again = {n: {side: [None] * len(SEEDS) for side in sides_of(n)} for n in names}
    with ProcessPoolExecutor(workers, initializer=pin, initargs=(queue,)) as pool:
        for name, side, seed, value, twice, seconds in pool.map(one, jobs):
            results[name][side][seed - SEEDS[0]] = value
            again[name][side][seed - SEEDS[0]] = twice
            print(f"  {name:18s} {side:14s} seed {seed}  {value:.5f}  {twice:2d} again  "
                  f"{seconds:6.1f} s", flush=True)
    for label, group in groups:
        print(f"\n{label} half: median [worst, best] of the best value, seeds reaching the "
              f"cell's best (within {REACH})")
        print(table(group, results, again))
        pairs = ([("bo+steps", "bo"), ("bo+steps", "bo+whole"), ("bo+steps", "tpe"),
                  ("bo+steps1", "bo+steps"), ("bo+whole", "bo"), ("bo+whole", "tpe"),
                  ("bo", "tpe")] if group[0] in PLAIN else
                 [("bo+steps", "bo+whole"), ("bo+steps", "tpe"), ("bo+steps1", "bo+steps"),
                  ("bo+whole", "bo+conditions"), ("bo+whole", "tpe"),
                  ("bo+conditions", "bo"), ("bo+conditions", "tpe")])
        for a, b in pairs:
            if a in sides_of(group[0]) and b in sides_of(group[0]):
                print(verdict(group, results, a, b))
    print(f"load average {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
