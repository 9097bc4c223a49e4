"""A batch fitness on a Dask cluster
=================================

A batch fitness whose rows are scored on a Dask distributed cluster.

With batch=True the fitness gets a generation's genomes as the rows of one
matrix; here it splits them into chunks and hands them to the workers of a
cluster, which could span many machines: replace LocalCluster by the address
of your scheduler. Dask is not a dependency of brenvald: pip install
"dask[distributed]"."""

import logging

import numpy as np
from dask.distributed import Client, LocalCluster

import brenvald as bv


def rastrigin_rows(rows: np.ndarray) -> np.ndarray:
    """Scores a chunk of genomes, one per row (imagine each row took seconds)."""
    terms = rows**2 - 10.0 * np.cos(2.0 * np.pi * rows)
    scores: np.ndarray = 10.0 * rows.shape[1] + terms.sum(axis=1)
    return scores


def main() -> None:
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                      silence_logs=logging.ERROR) as cluster, \
            Client(cluster) as client:

        def scores(rows: np.ndarray) -> tuple[np.ndarray, None]:
            chunks = np.array_split(rows, 4)
            futures = client.map(rastrigin_rows, chunks)
            return np.concatenate(client.gather(futures)), None

        result = bv.run(
            genome=bv.Real(bounds=[(-5.12, 5.12)] * 10),
            algorithm=bv.Ga(seed=4),
            stop=bv.Stop(generations=30),
            fitness=scores,
            batch=True,
        )
    print(f"best {result.best_fitness:.4f} after {result.evaluations} evaluations on the "
          f"cluster")


if __name__ == "__main__":
    main()
