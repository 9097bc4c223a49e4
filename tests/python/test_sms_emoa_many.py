"""SMS-EMOA at 4 to 6 objectives, where the exact contributions sweep slabs
of slabs: the seeded populations of short runs, pinned by a digest of their
bits, on one thread and many."""
import hashlib

import numpy as np
import pytest

import brenvald as bv

# (objectives, population, generations)
LOADS = [(4, 100, 4), (5, 100, 2), (6, 40, 2)]

DIGEST = "8822835204824c74d0950b36d36ea34d7ac354a12b0712059a43f988d12c92bf"


@pytest.mark.parametrize("parallel", [False, True])
def test_populations_at_many_objectives_keep_their_bits(parallel):
    h = hashlib.sha256()
    for m, population, generations in LOADS:
        p = bv.problems.multi.Dtlz2(objectives=m, variables=m + 9)
        r = bv.run(genome=bv.Real(bounds=p.info()["bounds"]), problem=p,
                   algorithm=bv.SmsEmoa(population_size=population, seed=m),
                   stop=bv.Stop(generations=generations), parallel=parallel)
        h.update(np.asarray(r.population.objectives, dtype=np.float64).tobytes())
        h.update(np.asarray(r.population.genomes, dtype=np.float64).tobytes())
    assert h.hexdigest() == DIGEST
