"""The cost per evaluation of watching a gradient method's run for scores and gradients
that are not finite (the module's not_finite=1, which bv.run passes for Lbfgsb, FirstOrder
and Mma, and 2, their gradients too, for a Continuation), against the same run unwatched,
in alternating rounds on a trivial fitness."""
import statistics
import sys
import time

import numpy as np

import brenvald as bv
from brenvald import _brenvald


def case(name, algorithm, genes, generations, **told):
    text = bv.Run(genome=bv.Real(bounds=[(-1.0, 1.0)] * genes), algorithm=algorithm,
                  stop=bv.Stop(generations=generations)).to_json()
    return name, text, told


ones = np.ones(50)


def crawl(**more):
    # A step too small to converge: each run spends its generations.
    return bv.FirstOrder(seed=1, gradient_tolerance=0.0, step=bv.Gradient(learning_rate=1e-9),
                         **more)


CASES = [
    case("FirstOrder, gradient=", crawl(), 50, 20000,
         fitness=lambda x: 0.0, gradient=lambda x: ones),
    case("FirstOrder, combined", crawl(), 50, 20000,
         fitness=lambda x: (0.0, ones), combined_gradient=True),
    case("FirstOrder, central differences", crawl(gradients="central"), 50, 400,
         fitness=lambda x: 0.0),
    case("FirstOrder, central differences, batch", crawl(gradients="central"), 50, 4000,
         fitness=lambda xs: (np.zeros(len(xs)), None), batch=True),
]


def per_evaluation(text, told, level):
    began = time.perf_counter()
    r = _brenvald.run(text, told["fitness"], not_finite=level,
                      **{k: v for k, v in told.items() if k != "fitness"})
    return (time.perf_counter() - began) / r["evaluations"]


def main(rounds=int(sys.argv[1]) if len(sys.argv) > 1 else 9):
    for name, text, told in CASES:
        times = {0: [], 1: [], 2: []}
        for i in range(rounds):
            for level in ((0, 1, 2) if i % 2 == 0 else (2, 1, 0)):
                times[level].append(per_evaluation(text, told, level))
        off, scores, both = (statistics.median(times[w]) * 1e9 for w in (0, 1, 2))
        spread = statistics.stdev(times[0]) * 1e9
        print(f"{name:38s} unwatched {off:6.1f} ns  scores {scores:6.1f} ns "
              f"({(scores - off) / off * 100:+.1f} %)  and gradients {both:6.1f} ns "
              f"({(both - off) / off * 100:+.1f} %)  spread of unwatched {spread:.1f} ns")


if __name__ == "__main__":
    main()
