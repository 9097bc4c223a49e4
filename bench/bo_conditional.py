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

Per cell, 10 seeds a side: the median [worst, best] of the best value found, and
how many seeds reach the cell's best (the best any side found, within 0.001).
Each run on one CPU (brenvald's pool on one thread), BENCH_WORKERS runs at once
(default 2) on the CPUs the script may use.

    python bench/bo_conditional.py            # every cell
    BENCH_HALF=choosing python bench/bo_conditional.py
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

SEEDS = range(10)
EVALUATIONS = 40
SPLIT_SEED = 98
REACH = 1e-3

# ---- spaces, written once for both libraries ---------------------------------------------
# ("u", low, high) Uniform, ("log", low, high) LogUniform, ("int", low, high) IntRange,
# ("choice", {option: {name: shape}}) a Choice with parameters of its own.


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

# ---- scikit-learn problems (maximised: the mean CV accuracy) -----------------------------

_DATA = {}


def dataset(name):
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
BUDGET = {"digits_svc": 50}


def split():
    names = sorted(n for n in list(SYNTHETIC) + list(SKLEARN) if n not in BY_HAND)
    random.Random(SPLIT_SEED).shuffle(names)
    half = len(names) // 2
    return names[:half], names[half:] + list(BY_HAND)


CHOOSING, HELD_OUT = split()


def problem(name):
    """(shapes, fitness of a dict, sense, budget)."""
    if name in SYNTHETIC:
        f, shapes = SYNTHETIC[name]
        return shapes, f, "minimize", BUDGET.get(name, EVALUATIONS)
    data, shapes = SKLEARN[name]
    return shapes, (lambda p: accuracy(data, p)), "maximize", BUDGET.get(name, EVALUATIONS)


# ---- sides ------------------------------------------------------------------------------


def with_bo(name, seed, conditioned, whole):
    import brenvald as bv
    shapes, f, sense, budget = problem(name)
    space = to_space(shapes)
    algorithm = bv.Bo(seed=seed, conditions=space.conditions() if conditioned else [],
                      whole_genes=space.whole_genes() if whole else [])
    r = bv.run(genome=space, algorithm=algorithm, fitness=f, objectives=sense,
               stop=bv.Stop(evaluations=budget))
    return float(r.best_fitness)


def with_tpe(name, seed):
    import optuna
    optuna.logging.set_verbosity(optuna.logging.WARNING)
    shapes, f, sense, budget = problem(name)
    study = optuna.create_study(direction=sense,
                                sampler=optuna.samplers.TPESampler(seed=seed))
    study.optimize(lambda trial: f(suggest(trial, shapes, {})), n_trials=budget)
    return float(study.best_value)


SIDES = {"bo": lambda n, s: with_bo(n, s, False, False),
         "bo+conditions": lambda n, s: with_bo(n, s, True, False),
         "bo+whole": lambda n, s: with_bo(n, s, True, True),
         "tpe": with_tpe}


def pin(cpus):
    # One CPU a worker, before brenvald's pool reads the affinity.
    os.sched_setaffinity(0, {cpus.get()})


def one(job):
    name, side, seed = job
    start = time.perf_counter()
    value = SIDES[side](name, seed)
    return name, side, seed, value, time.perf_counter() - start


def table(names, results):
    lines = ["| problem | sense | " + " | ".join(SIDES) + " |",
             "|---|---|" + "---|" * len(SIDES)]
    for name in names:
        sense = problem(name)[2]
        sign = 1.0 if sense == "minimize" else -1.0
        best = min(sign * v for side in SIDES for v in results[name][side])
        cells = []
        for side in SIDES:
            values = results[name][side]
            keyed = sorted(values, key=lambda v: sign * v)
            reach = sum(1 for v in values if sign * v - best <= REACH)
            cells.append(f"{statistics.median(values):.4f} [{keyed[-1]:.4f}, {keyed[0]:.4f}] "
                         f"{reach}/{len(values)}")
        lines.append(f"| {name} | {sense[:3]} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def verdict(names, results, a, b):
    """How side a compares to side b over the cells: by the worst seed, then the median,
    then how many seeds reach the cell's best."""
    worse = better = same = 0
    for name in names:
        sign = 1.0 if problem(name)[2] == "minimize" else -1.0
        best = min(sign * v for side in SIDES for v in results[name][side])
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
        else:
            same += 1
    return f"{a} against {b}: better in {better}, even in {same}, worse in {worse} of {len(names)}"


def main():
    import multiprocessing
    half = os.environ.get("BENCH_HALF", "")
    names = {"choosing": CHOOSING, "held-out": HELD_OUT}.get(half, CHOOSING + HELD_OUT)
    cpus = sorted(os.sched_getaffinity(0))
    workers = min(int(os.environ.get("BENCH_WORKERS", "2")), len(cpus))
    print(f"Bo on conditional spaces: {len(SEEDS)} seeds, {EVALUATIONS} evaluations "
          f"({', '.join(f'{k} {v}' for k, v in BUDGET.items())}); {workers} runs at once, each "
          f"on one CPU of {cpus}; Python {sys.version.split()[0]}; load average "
          f"{' '.join(f'{v:.1f}' for v in os.getloadavg())}", flush=True)
    print(f"choosing: {', '.join(CHOOSING)}\nheld-out: {', '.join(HELD_OUT)}", flush=True)
    queue = multiprocessing.Queue()
    for c in cpus[:workers]:
        queue.put(c)
    jobs = [(n, side, seed) for n in names for seed in SEEDS for side in SIDES]
    results = {n: {side: [None] * len(SEEDS) for side in SIDES} for n in names}
    with ProcessPoolExecutor(workers, initializer=pin, initargs=(queue,)) as pool:
        for name, side, seed, value, seconds in pool.map(one, jobs):
            results[name][side][seed - SEEDS[0]] = value
            print(f"  {name:18s} {side:14s} seed {seed}  {value:.5f}  {seconds:6.1f} s",
                  flush=True)
    for label, group in (("choosing", CHOOSING), ("held-out", HELD_OUT)):
        group = [n for n in group if n in names]
        if not group:
            continue
        print(f"\n{label} half: median [worst, best] of the best value, seeds reaching the "
              f"cell's best (within {REACH})")
        print(table(group, results))
        print(verdict(group, results, "bo+whole", "bo+conditions"))
        print(verdict(group, results, "bo+whole", "tpe"))
        print(verdict(group, results, "bo+conditions", "bo"))
        print(verdict(group, results, "bo+conditions", "tpe"))
    print(f"load average {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
