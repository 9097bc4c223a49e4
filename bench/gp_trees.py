"""Trees of genetic programming against DEAP's: parsing and printing the text
form, and ramped half-and-half generation.

The primitive set is the same on both sides: add, sub, mul, pdiv, sin, cos and
one variable x, no constants.

Cases:
  parse_10k     the text of a tree of about 10,000 nodes read into a tree
                (DEAP: gp.PrimitiveTree.from_string)
  print_10k     that tree written as text (DEAP: str)
  parse_20      the same for a tree of 20 nodes, per call from Python
  print_20
  generate      10,000 trees by ramped half-and-half, depths 2 to 6, in nodes per
                second (DEAP: gp.genHalfAndHalf; brenvald's call also rejects
                duplicates, redrawing each up to 100 times, and makes the Python
                objects)
  generate_4_6  the same with depths 4 to 6, where no duplicates occur

Run with a Python that has DEAP (bench/requirements.txt); the module is taken
from PYTHONPATH (e.g. build/python).
"""

import json
import math
import operator
import random
import sys

from timing import best, optional

import brenvald as bv

GOAL = 20.0
FUNCTIONS = ["add", "sub", "mul", "pdiv", "sin", "cos"]


def description(primitives, max_depth, max_size, init, depths):
    return json.dumps({
        "type": "gp", "primitives": json.loads(primitives._json()), "max_depth": max_depth,
        "max_size": max_size, "init": {"type": init, "depths": list(depths)},
    })


def brenvald_times(big_text, small_text):
    s = bv.regression_primitives(FUNCTIONS, ["x"])
    big, small = s.parse(big_text), s.parse(small_text)
    d = description(s, 6, 100000, "ramped_half_and_half", (2, 6))
    nodes = sum(len(t) for t in bv.gp_ramped_half_and_half(d, 10000, 1))
    d46 = description(s, 6, 100000, "ramped_half_and_half", (4, 6))
    nodes46 = sum(len(t) for t in bv.gp_ramped_half_and_half(d46, 10000, 1))
    return {
        "parse_10k": best(lambda: s.parse(big_text)),
        "print_10k": best(big.display),
        "parse_20": best(lambda: [s.parse(small_text) for _ in range(1000)]) / 1000,
        "print_20": best(lambda: [small.display() for _ in range(1000)]) / 1000,
        "generate": nodes / best(lambda: bv.gp_ramped_half_and_half(d, 10000, 1), repeats=3),
        "generate_4_6": nodes46 / best(lambda: bv.gp_ramped_half_and_half(d46, 10000, 1),
                                       repeats=3),
    }


def deap_times(big_text, small_text):
    gp = optional("deap.gp")
    if gp is None:
        return None

    def pdiv(a, b):
        return a / b if b != 0 else 1.0

    pset = gp.PrimitiveSet("main", 1)
    for name, f, arity in [("add", operator.add, 2), ("sub", operator.sub, 2),
                           ("mul", operator.mul, 2), ("pdiv", pdiv, 2), ("sin", math.sin, 1),
                           ("cos", math.cos, 1)]:
        pset.addPrimitive(f, arity, name=name)
    pset.renameArguments(ARG0="x")
    big = gp.PrimitiveTree.from_string(big_text, pset)
    small = gp.PrimitiveTree.from_string(small_text, pset)
    assert str(big) == big_text and str(small) == small_text
    random.seed(1)
    nodes = sum(len(gp.genHalfAndHalf(pset, 2, 6)) for _ in range(10000))
    nodes46 = sum(len(gp.genHalfAndHalf(pset, 4, 6)) for _ in range(10000))
    return {
        "parse_10k": best(lambda: gp.PrimitiveTree.from_string(big_text, pset)),
        "print_10k": best(lambda: str(big)),
        "parse_20": best(lambda: [gp.PrimitiveTree.from_string(small_text, pset)
                                  for _ in range(1000)]) / 1000,
        "print_20": best(lambda: [str(small) for _ in range(1000)]) / 1000,
        "generate": nodes / best(lambda: [gp.genHalfAndHalf(pset, 2, 6) for _ in range(10000)],
                                 repeats=3),
        "generate_4_6": nodes46 / best(
            lambda: [gp.genHalfAndHalf(pset, 4, 6) for _ in range(10000)], repeats=3),
    }


def sample_texts():
    s = bv.regression_primitives(FUNCTIONS, ["x"])
    # A full tree cut to 10,000 nodes by the size budget, and one of 20 nodes.
    big = bv.gp_random_genome(description(s, 30, 10000, "full", (30, 30)), 1)
    small = next(t for seed in range(10000)
                 for t in [bv.gp_random_genome(description(s, 6, 20, "grow", (3, 6)), seed)]
                 if len(t) == 20)
    return str(big), str(small), len(big)


def main():
    big_text, small_text, size = sample_texts()
    mine = brenvald_times(big_text, small_text)
    peer = deap_times(big_text, small_text)
    print(f"tree of {size} nodes; generation of 10,000 trees, depths 2 to 6")
    print(f"{'case':<13}{'brenvald':>12}{'DEAP':>14}{'ratio':>9}")
    short = []
    for case, value in mine.items():
        rate = case.startswith("generate")
        unit = "nodes/s" if rate else "s"
        if peer is None:
            print(f"{case:<13}{value:>12.3g} {unit}")
            continue
        ratio = value / peer[case] if rate else peer[case] / value
        print(f"{case:<13}{value:>12.3g}{peer[case]:>14.3g}{ratio:>9.1f}  ({unit})")
        if ratio < GOAL:
            short.append(case)
    if short:
        print(f"below the {GOAL:g}-fold goal: {', '.join(short)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
