"""What watching each call into Python costs: a serial run of a trivial Python fitness
(`lambda x: 0.0`, Real(2), Ga with a population of 100, 2,000 generations), timed with
two builds, one child process a round each, in turn (the order swapped from round to
round), five rounds:

    taskset -c 5,6 python bench/call_watch.py BUILD_BEFORE BUILD_AFTER

Each build is a folder with `python/` holding its module. Prints the median seconds of
each and the median (range) of the per-round ratios after/before.
"""

import json
import statistics
import subprocess
import sys
from pathlib import Path

ROUNDS = 5
HERE = Path(__file__).resolve().parent


def once():
    import time

    import brenvald as bv

    def run():
        bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 2),
               algorithm=bv.Ga(population_size=100, seed=1),
               stop=bv.Stop(generations=2000), fitness=lambda x: 0.0)

    run()  # warm-up
    start = time.perf_counter()
    run()
    print(json.dumps(time.perf_counter() - start))


def timed(build):
    out = subprocess.run([sys.executable, __file__, "--once"], check=True, capture_output=True,
                         text=True, env={"PYTHONPATH": str(Path(build) / "python"),
                                         "OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1"})
    return json.loads(out.stdout)


def main(before, after):
    sys.path.insert(0, str(HERE))
    import timing

    times = {before: [], after: []}
    for r in range(ROUNDS):
        for build in ((before, after) if r % 2 == 0 else (after, before)):
            times[build].append(timed(build))
    for build in (before, after):
        print(f"{build}: median {statistics.median(times[build]):.4g} s "
              f"({', '.join(f'{t:.4g}' for t in times[build])})")
    print("after/before:", timing.show(timing.ratios(times[after], times[before])))


if __name__ == "__main__":
    if sys.argv[1:] == ["--once"]:
        once()
    else:
        main(*sys.argv[1:3])
