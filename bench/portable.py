"""portable_math against NumPy's own functions, on arrays of 1e6 values.

Prints calls per second of each and the time ratio portable_math / NumPy
(above 1: portable_math is slower), the median of the per-round ratios with
their range, the two calls in turn. portable_math runs FMA-free evaluations,
two values at a time through deterministic two-lane entry points, so its bits
are the same on every machine; NumPy uses the processor's widest vector units
and its own rounding.
"""

from timing import cpus, inverse, load, pair, show

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402

N = 1_000_000
ROUNDS = 7

rng = np.random.default_rng(0)
CASES = [
    ("exp", np.exp, rng.uniform(-700, 700, N)),
    ("log", np.log, rng.uniform(1e-3, 1e6, N)),
    ("sin", np.sin, rng.uniform(-10, 10, N)),
    ("cos", np.cos, rng.uniform(-10, 10, N)),
    ("tan", np.tan, rng.uniform(-1.5, 1.5, N)),
    ("atan", np.arctan, rng.uniform(-20, 20, N)),
    ("tanh", np.tanh, rng.uniform(-5, 5, N)),
    ("expm1", np.expm1, rng.uniform(-2, 2, N)),
    ("log1p", np.log1p, rng.uniform(-0.5, 10, N)),
    ("log2", np.log2, rng.uniform(1e-3, 1e6, N)),
    ("cbrt", np.cbrt, rng.uniform(-1e3, 1e3, N)),
]
BINARY = [
    ("pow", np.power, rng.uniform(0.1, 10, N), rng.uniform(-5, 5, N)),
    ("atan2", np.arctan2, rng.uniform(-5, 5, N), rng.uniform(-5, 5, N)),
    ("hypot", np.hypot, rng.uniform(-1e3, 1e3, N), rng.uniform(-1e3, 1e3, N)),
]


def main():
    print(f"portable_math vs numpy {np.__version__}, arrays of {N} float64, {ROUNDS} rounds in"
          f" turn, {cpus()} CPU(s); {load()}")
    print(f"{'function':<8} {'portable calls/s':>17} {'numpy calls/s':>14}  time ratio (range)")
    rows = [
        (name, lambda n=name, a=a: bv.portable_math(n, a), lambda f=f, a=a: f(a))
        for name, f, a in CASES
    ]
    rows += [
        (name, lambda n=name, a=a, b=b: bv.portable_math(n, a, b), lambda f=f, a=a, b=b: f(a, b))
        for name, f, a, b in BINARY
    ]
    for name, ours, theirs in rows:
        t_ours, t_np, ratio = pair(ours, theirs, ROUNDS)
        print(f"{name:<8} {1 / t_ours:>17.1f} {1 / t_np:>14.1f}  {show(inverse(ratio))}")
    print(load())


if __name__ == "__main__":
    main()
