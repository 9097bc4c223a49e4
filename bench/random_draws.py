"""Seeded random genomes: random_real against NumPy's own generators.

random_real draws one uniform gene per bound from the library's 8-round ChaCha
stream; the peers are NumPy's default generator (PCG64) and its ChaCha-free
Philox, drawing the same number of uniform values in the same bounds.
Prints draws per second and the time ratio brenvald / NumPy.
"""

import time

import numpy as np

import brenvald as bv

N = 1_000_000
REPEATS = 5


def best(call):
    call()
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    bounds = np.column_stack([np.full(N, -5.0), np.full(N, 5.0)])
    pairs = [(-5.0, 5.0)] * N
    ours_array = best(lambda: bv.random_real(bounds, 7))
    ours_list = best(lambda: bv.random_real(pairs, 7))
    pcg = best(lambda: np.random.default_rng(7).uniform(-5.0, 5.0, N))
    philox = best(lambda: np.random.Generator(np.random.Philox(7)).uniform(-5.0, 5.0, N))
    print(f"uniform draws in [-5, 5], {N} genes, best of {REPEATS}")
    print(f"{'generator':<34} {'draws/s':>12} {'time ratio':>11}")
    for name, t in [
        ("brenvald random_real (array)", ours_array),
        ("brenvald random_real (list)", ours_list),
        ("numpy default_rng (PCG64)", pcg),
        ("numpy Philox", philox),
    ]:
        print(f"{name:<34} {N / t:>12.3g} {t / pcg:>11.2f}")


if __name__ == "__main__":
    main()
