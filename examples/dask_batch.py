"""A fitness on a Dask cluster
===========================

A one-genome fitness scored on a Dask distributed cluster.

bv.processes takes any concurrent.futures Executor; a Dask client's executor
sends each generation's genomes, in chunks, to the workers of a cluster, which
could span many machines: replace LocalCluster by the address of your
scheduler. On one machine `bv.processes(rastrigin, workers=4)` is the same call
without Dask. The fitness is pickled, so it is defined at the top level of a
module. Dask is not a dependency of brenvald: pip install "dask[distributed]"."""

import logging

import numpy as np
from dask.distributed import Client, LocalCluster

import brenvald as bv


def rastrigin(x: np.ndarray) -> float:
    """Scores one genome (imagine it took seconds)."""
    return float(10.0 * len(x) + np.sum(x**2 - 10.0 * np.cos(2.0 * np.pi * x)))


def main() -> None:
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                      silence_logs=logging.ERROR) as cluster, \
            Client(cluster) as client:
        result = bv.run(
            genome=bv.Real(bounds=[(-5.12, 5.12)] * 10),
            algorithm=bv.Ga(seed=4),
            stop=bv.Stop(generations=30),
            # A batch fitness: run sets batch=True itself.
            fitness=bv.processes(rastrigin, executor=client.get_executor()),
            history=True,  # a row per generation, for the picture
        )
    print(f"best {result.best_fitness:.4f} after {result.evaluations} evaluations on the "
          f"cluster")
    # The best fitness against the evaluations, when matplotlib is installed.
    try:
        from brenvald import plot
    except ImportError:  # matplotlib is an optional extra
        pass
    else:
        plot.plot_history(result).set_title("Rastrigin, 10 genes, scored on the cluster")


if __name__ == "__main__":
    main()
