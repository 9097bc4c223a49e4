"""A fitness on a Dask cluster
===========================

A one-genome fitness scored on a Dask distributed cluster.

``bv.processes`` takes any ``concurrent.futures`` executor; a Dask client's executor
sends each generation's genomes, in chunks, to the workers of a cluster, which
may span many machines. Start one from a shell, the scheduler on one machine
and the workers on each machine that scores::

    dask scheduler                       # prints: Scheduler at: tcp://HOST:8786
    dask worker tcp://HOST:8786 --nworkers 2 --nthreads 1

then run ``python dask_batch.py tcp://HOST:8786``. Without an address the script
starts a cluster of two worker processes on this machine itself. The fitness
is defined in this script, which the workers can't import: it travels by value,
as Dask sends a function. On one machine ``bv.processes(rastrigin, workers=4)``
is the same call without Dask. Dask is not a dependency of brenvald:
``pip install "dask[distributed]"``."""

import logging
import sys

import numpy as np
from dask.distributed import Client, LocalCluster

import brenvald as bv


def rastrigin(x: np.ndarray) -> float:
    """Scores one genome (imagine it took seconds)."""
    return float(10.0 * len(x) + np.sum(x**2 - 10.0 * np.cos(2.0 * np.pi * x)))


def optimise(client: Client) -> bv.Result:
    return bv.run(
        genome=bv.Real(bounds=[(-5.12, 5.12)] * 10),
        algorithm=bv.Ga(seed=4),
        stop=bv.Stop(generations=30),
        # A batch fitness: run sets batch=True itself.
        fitness=bv.processes(rastrigin, executor=client.get_executor()),
        history=True,  # a row per generation, for the picture
    )


def main() -> None:
    if len(sys.argv) > 1:  # the scheduler of a cluster started as above
        with Client(sys.argv[1]) as client:
            result = optimise(client)
    else:
        with LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1",
                          dashboard_address=None, silence_logs=logging.ERROR) as cluster, \
                Client(cluster) as client:
            result = optimise(client)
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
