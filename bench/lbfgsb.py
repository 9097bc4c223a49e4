"""L-BFGS-B against scipy.optimize.minimize(method="L-BFGS-B").

Rosenbrock in n = 10, 100 and 1,000 genes on the box [-2, 2]^n from the start
(-1.2, 1, -1.2, 1, ...), both with memory 10 and the same tolerances
(gradient 1e-5, relative decrease 2.22e-9, 20 line-search trials).

Cases:
  supplied   the value and the gradient from one NumPy function each: the
             evaluations and final value of both, and the method's own time per
             iteration (the run's time less the time inside the functions),
             after one warm-up run of each side (a process's first run pays
             its one-time costs), median of ROUNDS runs in turn with the
             range of the per-round ratios
  forward    forward differences: brenvald on its built-in Rosenbrock,
             scipy with its two-point estimate; the evaluations of both

Goals: with supplied gradients, evaluations within 25 % of scipy's and a final
value no worse (or the same local minimum), overhead per iteration at most 0.2
of scipy's at n = 1,000; with forward differences, evaluations within 25 % of
scipy's. The load average is printed beside the figures: the machine may be shared.
"""

import json
import os
import statistics

# scipy's own loop calls BLAS on short vectors: single-threaded, as for every peer here.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import time  # noqa: E402

import numpy as np  # noqa: E402
from scipy.optimize import minimize  # noqa: E402

from timing import print_short, race, ratios  # noqa: E402

import brenvald as bv  # noqa: E402

ROUNDS = 5
TOLERANCES = {"gtol": 1e-5, "ftol": 2.220446049250313e-9, "maxls": 20, "maxcor": 10,
              "maxiter": 100000, "maxfun": 1000000}


def rosenbrock(x):
    return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))


def gradient(x):
    g = np.zeros_like(x)
    g[:-1] = -400.0 * x[:-1] * (x[1:] - x[:-1] ** 2) - 2.0 * (1.0 - x[:-1])
    g[1:] += 200.0 * (x[1:] - x[:-1] ** 2)
    return g


class Timed:
    """A function and the time spent in it."""

    def __init__(self, f):
        self.f, self.seconds, self.calls = f, 0.0, 0

    def __call__(self, x):
        start = time.perf_counter()
        value = self.f(x)
        self.seconds += time.perf_counter() - start
        self.calls += 1
        return value


def start(n):
    return [-1.2 if i % 2 == 0 else 1.0 for i in range(n)]


def config(n, gradients):
    return json.dumps({
        "genome": {"type": "real", "bounds": [[-2.0, 2.0]] * n},
        "algorithm": {"type": "lbfgsb", "gradients": gradients, "initial_genome": start(n),
                      "memory": 10},
        "objectives": ["minimize"], "stop": {"generations": 1000000}})


def main():
    short = []
    print(f"{'n':>6} {'case':>9} {'evals':>8} {'scipy':>8} {'ratio':>6} "
          f"{'value':>10} {'scipy':>10} {'µs/iter':>9} {'scipy':>9}")
    for n in (10, 100, 1000):
        # Each side gives its time per iteration less the functions' time.
        def brenvald_side(_round):
            f, g = Timed(rosenbrock), Timed(gradient)
            begin = time.perf_counter()
            out = bv.run(config(n, "supplied"), f, gradient=g)
            total = time.perf_counter() - begin
            return (total - f.seconds - g.seconds) / max(out.generations, 1), out

        def scipy_side(_round):
            sf, sg = Timed(rosenbrock), Timed(gradient)
            begin = time.perf_counter()
            out = minimize(sf, np.array(start(n)), jac=sg, method="L-BFGS-B",
                           bounds=[(-2.0, 2.0)] * n, options=TOLERANCES)
            total = time.perf_counter() - begin
            return (total - sf.seconds - sg.seconds) / max(out.nit, 1), out

        # A warm-up run each (a process's first run pays its one-time costs),
        # then the rounds in turn; the overheads are medians.
        runs = race({"brenvald": brenvald_side, "scipy": scipy_side}, range(ROUNDS))
        mine = [t for t, _ in runs["brenvald"]]
        peer = [t for t, _ in runs["scipy"]]
        ours, theirs = runs["brenvald"][0][1], runs["scipy"][0][1]
        our_overhead, their_overhead = statistics.median(mine), statistics.median(peer)
        share, low, high = ratios(mine, peer)
        ratio = ours.evaluations / theirs.nfev
        print(f"{n:>6} {'supplied':>9} {ours.evaluations:>8} {theirs.nfev:>8} {ratio:6.2f} "
              f"{ours.best_fitness:10.2e} {theirs.fun:10.2e} {our_overhead * 1e6:9.1f} "
              f"{their_overhead * 1e6:9.1f}")
        if ratio > 1.25:
            short.append(f"supplied n={n}: {ratio:.2f}x scipy's evaluations (goal 1.25)")
        if ours.best_fitness > max(theirs.fun, 1e-8):
            short.append(f"supplied n={n}: final value {ours.best_fitness:.2e} above scipy's")
        print(f"{'':>6} {'':>9} overhead {share:.2f} ({low:.2f}-{high:.2f}) of "
              f"scipy's per iteration, {ROUNDS} rounds (load average "
              f"{' '.join(f'{x:.1f}' for x in os.getloadavg())})")
        if n == 1000 and share > 0.2:
            short.append(f"supplied n={n}: overhead {share:.2f} of scipy's per iteration (goal 0.2)")

        native = bv.run(config(n, "forward"),
                        problem=json.dumps({"type": "rosenbrock", "dimensions": n}))
        twopoint = minimize(rosenbrock, np.array(start(n)), method="L-BFGS-B",
                            bounds=[(-2.0, 2.0)] * n, options=TOLERANCES)
        ratio = native.evaluations / twopoint.nfev
        print(f"{n:>6} {'forward':>9} {native.evaluations:>8} {twopoint.nfev:>8} "
              f"{ratio:6.2f} {native.best_fitness:10.2e} {twopoint.fun:10.2e}")
        if not twopoint.success:
            print(f"{'':>6} {'':>9} scipy stopped without converging: {twopoint.message}")
        elif ratio > 1.25:
            short.append(f"forward n={n}: {ratio:.2f}x scipy's evaluations (goal 1.25)")
    print_short(short)


if __name__ == "__main__":
    main()
