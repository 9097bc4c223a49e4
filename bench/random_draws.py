"""Seeded random genomes: random_real against NumPy's own generators.

random_real draws one uniform gene per bound from the library's 8-round ChaCha
stream; the peers are NumPy's default generator (PCG64) and its ChaCha-free
Philox, drawing the same number of uniform values in the same bounds.
Prints draws per second and the time ratio brenvald / NumPy.
"""


import numpy as np

import brenvald as bv

from timing import best

N = 1_000_000
REPEATS = 5


def main():
    bounds = np.column_stack([np.full(N, -5.0), np.full(N, 5.0)])
    pairs = [(-5.0, 5.0)] * N
    ours_array = best(lambda: bv.random_real(bounds, 7), REPEATS)
    ours_list = best(lambda: bv.random_real(pairs, 7), REPEATS)
    pcg = best(lambda: np.random.default_rng(7).uniform(-5.0, 5.0, N), REPEATS)
    philox = best(lambda: np.random.Generator(np.random.Philox(7)).uniform(-5.0, 5.0, N), REPEATS)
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
