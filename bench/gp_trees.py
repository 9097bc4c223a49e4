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

Each case runs both sides in turn for 7 rounds (3 for generation); the ratio is
the median of the per-round ratios with their range, above 1 brenvald faster.

Run with a Python that has DEAP (bench/requirements.txt); the module is taken
from PYTHONPATH (e.g. build/python).
"""

import json
import math
import operator
import random
import sys

from timing import cpus, load, optional, pair, show

import brenvald as bv  # noqa: E402

GOAL = 20.0
FUNCTIONS = ["add", "sub", "mul", "pdiv", "sin", "cos"]


def description(primitives, max_depth, max_size, init, depths):
    return json.dumps({
        "type": "gp", "primitives": json.loads(primitives._json()), "max_depth": max_depth,
        "max_size": max_size, "init": {"type": init, "depths": list(depths)},
    })


def cases(big_text, small_text):
    """{case: (brenvald's call, DEAP's call or None, rounds, nodes per call of each or None)}."""
    s = bv.regression_primitives(FUNCTIONS, ["x"])
    big, small = s.parse(big_text), s.parse(small_text)
    d = description(s, 6, 100000, "ramped_half_and_half", (2, 6))
    nodes = sum(len(t) for t in bv.gp_ramped_half_and_half(d, 10000, 1))
    d46 = description(s, 6, 100000, "ramped_half_and_half", (4, 6))
    nodes46 = sum(len(t) for t in bv.gp_ramped_half_and_half(d46, 10000, 1))
    ours = {
        "parse_10k": lambda: s.parse(big_text),
        "print_10k": big.display,
        "parse_20": lambda: [s.parse(small_text) for _ in range(1000)],
        "print_20": lambda: [small.display() for _ in range(1000)],
        "generate": lambda: bv.gp_ramped_half_and_half(d, 10000, 1),
        "generate_4_6": lambda: bv.gp_ramped_half_and_half(d46, 10000, 1),
    }
    theirs = {name: None for name in ours}
    their_nodes = (None, None)
    gp = optional("deap.gp")
    if gp is not None:
        def pdiv(a, b):
            return a / b if b != 0 else 1.0

        pset = gp.PrimitiveSet("main", 1)
        for name, f, arity in [("add", operator.add, 2), ("sub", operator.sub, 2),
                               ("mul", operator.mul, 2), ("pdiv", pdiv, 2), ("sin", math.sin, 1),
                               ("cos", math.cos, 1)]:
            pset.addPrimitive(f, arity, name=name)
        pset.renameArguments(ARG0="x")
        dbig = gp.PrimitiveTree.from_string(big_text, pset)
        dsmall = gp.PrimitiveTree.from_string(small_text, pset)
        assert str(dbig) == big_text and str(dsmall) == small_text
        random.seed(1)
        their_nodes = (sum(len(gp.genHalfAndHalf(pset, 2, 6)) for _ in range(10000)),
                       sum(len(gp.genHalfAndHalf(pset, 4, 6)) for _ in range(10000)))
        theirs = {
            "parse_10k": lambda: gp.PrimitiveTree.from_string(big_text, pset),
            "print_10k": lambda: str(dbig),
            "parse_20": lambda: [gp.PrimitiveTree.from_string(small_text, pset)
                                 for _ in range(1000)],
            "print_20": lambda: [str(dsmall) for _ in range(1000)],
            "generate": lambda: [gp.genHalfAndHalf(pset, 2, 6) for _ in range(10000)],
            "generate_4_6": lambda: [gp.genHalfAndHalf(pset, 4, 6) for _ in range(10000)],
        }
    per = {"parse_20": 1000, "print_20": 1000}
    nodes_of = {"generate": (nodes, their_nodes[0]), "generate_4_6": (nodes46, their_nodes[1])}
    return {name: (ours[name], theirs[name], 3 if name.startswith("generate") else 7,
                   per.get(name, 1), nodes_of.get(name)) for name in ours}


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
    print(f"tree of {size} nodes; generation of 10,000 trees, depths 2 to 6; {cpus()} CPU(s);"
          f" {load()}")
    print(f"{'case':<13}{'brenvald':>12}{'DEAP':>14}  ratio (range)")
    short = []
    for case, (ours, theirs, rounds, per, nodes) in cases(big_text, small_text).items():
        if theirs is None:
            print(f"{case:<13}{pair(ours, ours, rounds)[0] / per:>12.3g} s")
            continue
        mine, peer, ratio = pair(ours, theirs, rounds)
        if nodes is not None:
            # Rates in nodes per second; the ratio of rates, each side's own trees.
            scale = nodes[0] / nodes[1]
            ratio = tuple(r * scale for r in ratio)
            print(f"{case:<13}{nodes[0] / mine:>12.3g}{nodes[1] / peer:>14.3g}  {show(ratio)}"
                  f"  (nodes/s)")
        else:
            print(f"{case:<13}{mine / per:>12.3g}{peer / per:>14.3g}  {show(ratio)}  (s)")
        if ratio[0] < GOAL:
            short.append(case)
    print(load())
    if short:
        print(f"below the {GOAL:g}-fold goal: {', '.join(short)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
