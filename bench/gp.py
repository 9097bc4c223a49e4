"""Evaluating trees of genetic programming against gplearn and DEAP.

The same 1,000 random trees go to every library: brenvald draws them once by
ramped half-and-half (depths 2 to 6, one variable x, no constants) and their
text is read into each peer's form (DEAP: gp.PrimitiveTree.from_string;
gplearn: its program list of functions and feature indices). Each tree is
evaluated on the same 1,000 values of x.

Cases:
  arithmetic  add, sub, mul, pdiv
  sin_cos     add, sub, mul, pdiv, sin, cos

each timed two ways:
  values      the tree's values at the rows (brenvald: Tree.evaluate(x), and as
              values' Regression.values(tree, sample) on a dataset made once; gplearn:
              _Program.execute(X), how gplearn evaluates a program; DEAP:
              gp.compile(tree, pset) and one call over the numpy column, the
              primitives being numpy functions, compiling counted)
  fitness     the root mean squared error against y = sin(3x) (brenvald:
              Regression(metric="rmse", linear_scaling=False); gplearn:
              _Program.raw_fitness with its rmse; DEAP: the values above, then
              numpy's rmse)

Throughput in trees per second, one thread, every side in turn for 5 rounds;
the ratios are the median of the per-round ratios with their range. With
more than one CPU, brenvald's on 8 threads too: the same calls from 8 Python
threads, a contiguous slice of the trees each (evaluation runs without the
GIL, the loop between calls holds it).

gplearn's protected division gives 1 where |b| <= 0.001 (brenvald's and the
DEAP set here where b == 0): the values differ there, the work does not.
Goals: at least 5 times gplearn on arithmetic, 2 times on sin_cos, one thread.

Run with a Python that has gplearn and DEAP (bench/requirements.txt); the
module is taken from PYTHONPATH (e.g. build/python).
"""

import re
import sys
from concurrent.futures import ThreadPoolExecutor

from timing import alternate, best, cpus, load, optional, ratios, show

import statistics  # noqa: E402

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402
from brenvald import gp  # noqa: E402

TREES = 1000
ROWS = 1000
THREADS = 8
GOALS = {"arithmetic": 5.0, "sin_cos": 2.0}
CASES = {"arithmetic": ["add", "sub", "mul", "pdiv"],
         "sin_cos": ["add", "sub", "mul", "pdiv", "sin", "cos"]}


def sample_trees(functions, seed):
    s = gp.regression_primitives(functions, ["x"])
    d = gp.Gp(s, 6, 100000, gp.RampedHalfAndHalf((2, 6)))
    return s, bv.gp_ramped_half_and_half(d._json(), TREES, seed)


ROUNDS = 5


def each(call, items):
    """One call per item: the timed unit of every side."""
    return lambda: [call(i) for i in items]


def threaded_rate(call, items):
    step = -(-len(items) // THREADS)
    parts = [items[i:i + step] for i in range(0, len(items), step)]
    with ThreadPoolExecutor(THREADS) as pool:
        def batch():
            list(pool.map(lambda part: [call(i) for i in part], parts))
        return len(items) / best(batch, repeats=5)


def brenvald_rates(primitives, trees, x, y):
    r = gp.Regression(primitives, gp.Dataset(gp.Sample(x, y)), metric="rmse",
                      linear_scaling=False)

    sample = r.dataset.training

    def values(t):
        return t.evaluate(x)

    def kept_values(t):
        return r.values(t, sample)
    calls = {"values": values, "values'": kept_values, "fitness": r}
    return ({path: each(call, trees) for path, call in calls.items()},
            {path: threaded_rate(call, trees) if cpus() > 1 else None
             for path, call in calls.items()})


def gplearn_rates(texts, x, y):
    program = optional("gplearn._program")
    functions = optional("gplearn.functions")
    fitness = optional("gplearn.fitness")
    if program is None or functions is None or fitness is None:
        return None
    table = {"add": functions.add2, "sub": functions.sub2, "mul": functions.mul2,
             "pdiv": functions.div2, "sin": functions.sin1, "cos": functions.cos1}
    fs = list(table.values())
    arities = {2: fs[:4], 1: fs[4:]}
    rng = np.random.RandomState(0)
    # The text is prefix form: its names in order are gplearn's program list.
    programs = [
        program._Program(function_set=fs, arities=arities, init_depth=(2, 6),
                         init_method="half and half", n_features=1, const_range=None,
                         metric=fitness._fitness_map["rmse"], p_point_replace=0.05,
                         parsimony_coefficient=0.0, random_state=rng,
                         program=[0 if n == "x" else table[n]
                                  for n in re.findall(r"[a-z]+", text)])
        for text in texts]
    assert all(p.validate_program() for p in programs)
    column = x.reshape(-1, 1)
    weights = np.ones(len(x))
    return {"values": each(lambda p: p.execute(column), programs),
            "fitness": each(lambda p: p.raw_fitness(column, y, weights), programs)}


def deap_rates(texts, x, y, trees):
    deap = optional("deap.gp")
    if deap is None:
        return None

    def pdiv(a, b):
        with np.errstate(divide="ignore", invalid="ignore"):
            return np.where(b == 0.0, 1.0, np.divide(a, b))

    pset = deap.PrimitiveSet("main", 1)
    for name, f, arity in [("add", np.add, 2), ("sub", np.subtract, 2),
                           ("mul", np.multiply, 2), ("pdiv", pdiv, 2), ("sin", np.sin, 1),
                           ("cos", np.cos, 1)]:
        pset.addPrimitive(f, arity, name=name)
    pset.renameArguments(ARG0="x")
    exprs = [deap.PrimitiveTree.from_string(text, pset) for text in texts]
    # Same trees, same values, but for rounding in sin and cos that protected
    # division can blow up at a few points.
    with np.errstate(all="ignore"):
        close = [np.isclose(deap.compile(e, pset)(x), t.evaluate(x), rtol=1e-9, equal_nan=True)
                 for e, t in zip(exprs[:100], trees)]
    assert np.mean(close) > 0.99

    def values(e):
        return deap.compile(e, pset)(x)

    def fitness(e):
        return np.sqrt(np.mean((values(e) - y) ** 2))
    def quiet(call):
        def calls():
            with np.errstate(all="ignore"):
                return call()
        return calls

    return {"values": quiet(each(values, exprs)), "fitness": quiet(each(fitness, exprs))}


def main():
    x = np.random.default_rng(1).uniform(-1.0, 1.0, ROWS)
    y = np.sin(3.0 * x)
    print(f"{TREES} trees, ramped half-and-half depths 2 to 6, over {ROWS} rows; trees/s;"
          f" {ROUNDS} rounds in turn; {cpus()} CPU(s); {load()}")
    print(f"{'case':<20}{'nodes':>6}{'brenvald':>10}{f'{THREADS} threads':>11}"
          f"{'gplearn':>9}{'DEAP':>9}  {'x gplearn':<20}  x DEAP")

    def cell(v, width):
        return f"{v:>{width}.3g}" if v is not None else f"{'-':>{width}}"
    short = []
    for case, functions in CASES.items():
        primitives, trees = sample_trees(functions, 1)
        texts = [str(t) for t in trees]
        nodes = sum(len(t) for t in trees) / TREES
        mine, many = brenvald_rates(primitives, trees, x, y)
        gl = gplearn_rates(texts, x, y)
        dp = deap_rates(texts, x, y, trees)
        for path, ours in mine.items():
            calls = {"ours": ours}
            if gl:
                calls["gplearn"] = gl[path.rstrip("'")]
            if dp:
                calls["deap"] = dp[path.rstrip("'")]
            _, times = alternate(calls, ROUNDS)
            rate = {name: TREES / statistics.median(t) for name, t in times.items()}
            ratio = {name: ratios(t, times["ours"]) for name, t in times.items() if name != "ours"}
            print(f"{case + ' ' + path:<20}{nodes:>6.1f}{rate['ours']:>10.3g}"
                  f"{cell(many[path], 11)}{cell(rate.get('gplearn'), 9)}{cell(rate.get('deap'), 9)}"
                  f"  {show(ratio['gplearn']) if 'gplearn' in ratio else '-':<20}"
                  f"  {show(ratio['deap']) if 'deap' in ratio else '-'}")
            if "gplearn" in ratio and ratio["gplearn"][0] < GOALS[case]:
                short.append(f"{case} {path} ({ratio['gplearn'][0]:.1f}x, goal {GOALS[case]:g}x)")
    print(load())
    if short:
        print(f"below the goal against gplearn: {', '.join(short)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
