"""Seeded random genomes: random_real against NumPy's own generators.

random_real draws one uniform gene per bound from the library's 8-round ChaCha
stream; the peers are NumPy's default generator (PCG64) and its ChaCha-free
Philox, drawing the same number of uniform values in the same bounds.
Prints draws per second and the time ratio brenvald / NumPy's PCG64, the
median of the per-round ratios with their range, the calls in turn.
"""

from timing import alternate, cpus, load, ratios, show

import statistics  # noqa: E402

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402

N = 1_000_000
ROUNDS = 7


def main():
    bounds = np.column_stack([np.full(N, -5.0), np.full(N, 5.0)])
    pairs = [(-5.0, 5.0)] * N
    calls = {
        "brenvald random_real (array)": lambda: bv.random_real(bounds, 7),
        "brenvald random_real (list)": lambda: bv.random_real(pairs, 7),
        "numpy default_rng (PCG64)": lambda: np.random.default_rng(7).uniform(-5.0, 5.0, N),
        "numpy Philox": lambda: np.random.Generator(np.random.Philox(7)).uniform(-5.0, 5.0, N),
    }
    _, times = alternate(calls, ROUNDS)
    pcg = times["numpy default_rng (PCG64)"]
    print(f"uniform draws in [-5, 5], {N} genes, {ROUNDS} rounds in turn, {cpus()} CPU(s);"
          f" {load()}")
    print(f"{'generator':<34} {'draws/s':>12}  time ratio to PCG64 (range)")
    for name, t in times.items():
        print(f"{name:<34} {N / statistics.median(t):>12.3g}  {show(ratios(t, pcg))}")


if __name__ == "__main__":
    main()
