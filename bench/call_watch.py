"""What watching each call into Python costs, timed with two builds, one child process a
round each, in turn (the order swapped from round to round), five rounds:

    taskset -c 5,6 python bench/call_watch.py BUILD_BEFORE BUILD_AFTER [CASE ...]

Each build is a folder with `python/` holding its module. The cases, each a loop of
watched calls as cheap as they come (left out: all of them):

    fitness     a serial run of `lambda x: 0.0` (Real(2), Ga with a population of 100,
                2,000 generations): a watched call per genome
    primitive   tree.evaluate(x, functions) of a tree of 31 nodes of your own primitives
                (15 calls of `lambda a, b: a` on 8 points), 100,000 times: a call per
                primitive
    policy      task.run(policy, 1000) of a Python policy that leaves its action at 0
                (the pole falls within 22 steps), 10,000 times: a call per step
    constraint  the serial run of `fitness` with constraints=[lambda x: 0.0], 500
                generations: a watched constraint call inside each watched fitness call

Prints, per case, the median seconds of each build and the median (range) of the
per-round ratios after/before.
"""

import json
import statistics
import subprocess
import sys
from pathlib import Path

ROUNDS = 5
HERE = Path(__file__).resolve().parent
CASES = ("fitness", "primitive", "policy", "constraint")


def once(case):
    import time

    import numpy as np

    import brenvald as bv
    from brenvald import gp

    if case in ("fitness", "constraint"):
        more = {"constraints": [lambda x: 0.0]} if case == "constraint" else {}
        generations = 500 if case == "constraint" else 2000

        def work():
            bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 2),
                   algorithm=bv.Ga(population_size=100, seed=1),
                   stop=bv.Stop(generations=generations), fitness=lambda x: 0.0, **more)
    elif case == "primitive":
        mine = gp.user_primitives(["float"], [("f", [0, 0], 0), ("x0", [], 0)], [], 0)
        genome = gp.Gp(mine, max_depth=4, max_size=31, init=gp.Full((4, 4)))
        tree = genome.random_genome(1)
        assert len(tree) == 31, len(tree)
        x = np.linspace(0.0, 1.0, 8)
        functions = {"f": lambda a, b: a}

        def work():
            for _ in range(100000):
                tree.evaluate(x, functions)
    else:
        task = bv.Task(json.dumps({"type": "cart_pole"}))

        def policy(observation, action):
            pass

        def work():
            for _ in range(10000):
                task.run(policy, 1000)

    work()  # warm-up
    start = time.perf_counter()
    work()
    print(json.dumps(time.perf_counter() - start))


def timed(build, case):
    out = subprocess.run([sys.executable, __file__, "--once", case], check=True,
                         capture_output=True, text=True,
                         env={"PYTHONPATH": str(Path(build) / "python"),
                              "OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1"})
    return json.loads(out.stdout)


def main(before, after, cases):
    sys.path.insert(0, str(HERE))
    import timing

    for case in cases:
        times = {before: [], after: []}
        for r in range(ROUNDS):
            for build in ((before, after) if r % 2 == 0 else (after, before)):
                times[build].append(timed(build, case))
        print(f"{case}:")
        for build in (before, after):
            print(f"  {build}: median {statistics.median(times[build]):.4g} s "
                  f"({', '.join(f'{t:.4g}' for t in times[build])})")
        print("  after/before:", timing.show(timing.ratios(times[after], times[before])),
              flush=True)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--once"]:
        once(sys.argv[2] if len(sys.argv) > 2 else "fitness")
    else:
        main(sys.argv[1], sys.argv[2], sys.argv[3:] or CASES)
