"""The hypervolume of three objectives at n, 2n, 4n and 8n points on the unit sphere (the
octant's front, minimized against (1.1, 1.1, 1.1)), best of several repeats: a ratio near
2.1 between neighbours is n log n, near 4 quadratic. The staircase's largest size through
the sweep is shown beside, as the sweep's cost follows it.

    PYTHONPATH=build/python taskset -c 0-3 python bench/hypervolume_3.py [first n]
"""
import os
import sys
import time

import numpy as np

import brenvald as bv


def sphere_front(n, seed=1):
    points = np.abs(np.random.default_rng(seed).standard_normal((n, 3)))
    return points / np.linalg.norm(points, axis=1, keepdims=True)


def staircase_size(front):
    """The most (x, y) pairs not dominated among those of smaller z, through the sweep."""
    order = np.argsort(front[:, 2], kind="stable")
    steps: list[tuple[float, float]] = []
    most = 0
    import bisect
    for x, y in front[order, :2]:
        at = bisect.bisect_left(steps, (x, y))
        if at > 0 and steps[at - 1][1] <= y:
            continue
        end = at
        while end < len(steps) and steps[end][1] >= y:
            end += 1
        steps[at:end] = [(x, y)]
        most = max(most, len(steps))
    return most


def main(first):
    print(f"# cpus {sorted(os.sched_getaffinity(0))}, load {os.getloadavg()[0]:.1f}")
    reference = np.full((1, 3), 1.1)
    times = []
    for n in (first, 2 * first, 4 * first, 8 * first):
        front = sphere_front(n)
        best = float("inf")
        for _ in range(7):
            start = time.perf_counter()
            bv.indicator("hypervolume", front, reference, ["minimize"] * 3)
            best = min(best, time.perf_counter() - start)
        times.append(best)
        print(f"  n={n:>7,} {1e3 * best:8.2f} ms  staircase at most {staircase_size(front):>6,}",
              flush=True)
    print("  ratios " + " ".join(f"{b / a:4.2f}" for a, b in zip(times, times[1:])))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 10_000)
