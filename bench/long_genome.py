"""The package's own cost of a long genome: a run, a resume and an AskTell made with a
bv.Real of 200,000 genes (a network's weights), with a cheap method and a few generations.
Each figure is the best of a few repeats; the run's part in the module is shown apart.

    PYTHONPATH=build/python taskset -c 0-3 python bench/long_genome.py [genes]
"""
import os
import sys
import tempfile
import warnings

import numpy as np

import brenvald as bv
from brenvald import runner
from timing import best

warnings.simplefilter("ignore")


def sphere(X):
    return np.einsum("ij,ij->i", X, X)


def main(genes):
    print(f"# cpus {sorted(os.sched_getaffinity(0))}, load {os.getloadavg()[0]:.1f}, "
          f"genes {genes:,}")
    bounds = [(-1, 1)] * genes
    stop = bv.Stop(generations=3)

    def genome():
        return bv.Real(bounds=bounds)

    def run(**more):
        return bv.run(fitness=sphere, genome=genome(), algorithm=bv.OpenEs(seed=1),
                      batch=True, stop=stop, **more)

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "run.ckpt")
        run(checkpoint=path, checkpoint_every=1)
        rows = {
            "Real(bounds=...) made": best(genome),
            "Real.to_json()": best(lambda: genome().to_json()),
            "run's settings written": best(lambda: runner._settings(
                None, genome(), bv.OpenEs(seed=1), None, stop, None)),
            "run, 3 generations": best(run),
            "resume, 2 more generations": best(lambda: bv.run(
                fitness=sphere, genome=genome(), algorithm=bv.OpenEs(seed=1), batch=True,
                stop=bv.Stop(generations=5), resume=path)),
            "AskTell made": best(lambda: bv.AskTell(genome=genome(),
                                                    algorithm=bv.OpenEs(seed=1), stop=stop)),
        }
    for name, seconds in rows.items():
        print(f"  {name:32s} {1e3 * seconds:9.1f} ms")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 200_000)
