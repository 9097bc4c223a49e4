"""A model of the sweep's walk on a kink: the walk of a gene's best swept point (the points a
quarter slice either side, steps doubling to a bracket, parabolas through it, 6 calls) on
Alpine's |z sin z + 0.1 z| from up to 0.6 from a root, and on Rastrigin's z^2 - 10 cos 2 pi z
from up to 0.6 from its bottom, with and without a second point a round where the bracket
holds: the vertex of the two lines of the steeper side's slope, exact on a symmetric V. The
least score each walk reached, over 2,000 starts (docs/benchmarks.md).

    python bench/de_walk_kink.py
"""

import math

import numpy as np


def walk(score, start, h, calls, lo, hi, kink):
    """The scores of a walk from `start`, its points picked as the sweep's walk picks them;
    with `kink`, the V's vertex asked beside the parabola's once the bracket holds."""
    seen, asked, left, out = [(start, score(start))], [start - h, start + h], calls, []
    while asked and left > 0:
        asked = asked[:left]
        for v in asked:
            out.append(score(v))
            seen.append((v, out[-1]))
        left -= len(asked)
        seen.sort()
        b = min(range(len(seen)), key=lambda j: seen[j][1])
        xb, fb = seen[b]
        if 0 < b < len(seen) - 1:
            (xa, fa), (xc, fc) = seen[b - 1], seen[b + 1]
            p, q = (xb - xa) * (fb - fc), (xb - xc) * (fb - fa)
            v = xb - 0.5 * ((xb - xa) * p - (xb - xc) * q) / (p - q) \
                if p != q and math.isfinite(p - q) else math.nan
            if not xa < v < xc or any(v == t for t, _ in seen):
                v = 0.5 * (xb + (xa if xb - xa > xc - xb else xc))
            asked = [v]
            if kink:
                left_slope, right_slope = (fa - fb) / (xb - xa), (fc - fb) / (xc - xb)
                s = max(left_slope, right_slope)
                if s > 0 and math.isfinite(s):
                    w = 0.5 * (xb + xc) - (fc - fb) / (2 * s) if left_slope >= right_slope \
                        else 0.5 * (xa + xb) + (fa - fb) / (2 * s)
                    if xa < w < xc and w != v:
                        asked.append(w)
            asked = [u for u in asked if not any(u == t for t, _ in seen)]
        else:
            far = seen[1][0] - xb if b == 0 else xb - seen[-2][0]
            v = min(max(xb - 2 * far if b == 0 else xb + 2 * far, lo), hi)
            asked = [v] if v != xb else []
    return out


def main():
    def alpine(z):
        return abs(z * math.sin(z) + 0.1 * z)

    def rastrigin(z):
        return z * z - 10 * math.cos(2 * math.pi * z) + 10
    rng = np.random.default_rng(1)
    for name, f in (("alpine", alpine), ("rastrigin", rastrigin)):
        for kink in (False, True):
            least = []
            for t in range(2000):
                # (Alpine's roots at 0 and at pi + 0.1 alike.)
                start = rng.uniform(-0.6, 0.6) + (math.pi + 0.1 if name == "alpine" and t % 2
                                                  else 0.0)
                least.append(min(walk(f, start, 0.3125, 6, -8.0, 8.0, kink)))
            least = np.array(least)
            print(f"{name:9s} kink step {'on ' if kink else 'off'}: median "
                  f"{np.median(least):.2e}, 90% {np.quantile(least, 0.9):.2e}, "
                  f"worst {least.max():.2e}")


if __name__ == "__main__":
    main()
