"""SPEA2's archive truncation on members that share their objective vectors:
the seeded archives of a few such runs, pinned by a digest of their bits, on
one thread and many."""
import hashlib

import numpy as np
import pytest

import brenvald as bv

LENGTH = 12


def ones(x):
    s = float(np.sum(x))
    return [s, LENGTH - s]


def kept():
    return bv.Variation(eliminate_duplicates=False)


# (case, algorithm, generations): few distinct vectors, all starts equal, and
# two equal groups of starts (equal lists for members of both).
LOADS = [
    ("few vectors", lambda: bv.Spea2(population_size=60, seed=4), 4),
    ("few vectors, duplicates kept",
     lambda: bv.Spea2(population_size=60, seed=5, variation=kept()), 4),
    ("identical starts",
     lambda: bv.Spea2(population_size=120, seed=6, variation=kept(),
                      initial_genomes=[[0] * LENGTH] * 120), 2),
    ("two groups of identical starts",
     lambda: bv.Spea2(population_size=120, seed=7, variation=kept(),
                      initial_genomes=[[0] * LENGTH] * 60 + [[1] * LENGTH] * 60), 2),
]

DIGEST = "5fa0d38543d992f7ad0d7054f535021677cf995aab5fc690fc96dceb803b4209"


@pytest.mark.parametrize("parallel", [False, True])
def test_archives_of_runs_with_equal_members_keep_their_bits(parallel):
    h = hashlib.sha256()
    for _, algorithm, generations in LOADS:
        r = bv.run(genome=bv.Binary(length=LENGTH), algorithm=algorithm(),
                   objectives=["minimize", "minimize"], fitness=ones,
                   stop=bv.Stop(generations=generations), parallel=parallel)
        h.update(np.asarray(r.population.genomes, dtype=np.int64).tobytes())
        h.update(np.asarray(r.population.objectives, dtype=np.float64).tobytes())
        h.update(np.asarray(r.front_genomes, dtype=np.int64).tobytes())
    assert h.hexdigest() == DIGEST
