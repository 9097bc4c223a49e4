"""SMS-EMOA at 4 to 6 objectives, where the exact contributions sweep slabs
of slabs: the seeded populations of short runs, pinned by a digest of their
bits, on one thread and many."""
import hashlib

import numpy as np
import pytest

import brenvald as bv

import support
from support import warned_before_start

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


@pytest.mark.parametrize("algorithm, objectives, size", [
    (bv.SmsEmoa(population_size=70), 6, "70"), (bv.SmsEmoa(population_size=69), 6, None),
    (bv.SmsEmoa(), 6, "100"), (bv.SmsEmoa(population_size=120), 5, "120"),
    (bv.SmsEmoa(), 5, None), (bv.SmsEmoa(population_size=299), 4, None),
    (bv.SmsEmoa(population_size=5000), 3, None), (bv.Nsga2(population_size=500), 6, None)])
@pytest.mark.parametrize("route", ["run", "ask_tell"])
def test_a_long_generation_of_contributions_says_so_before_it_waits(algorithm, objectives, size,
                                                                     route):
    settings = dict(genome=bv.Real(bounds=[(0, 1)] * 3), algorithm=algorithm,
                    objectives=["minimize"] * objectives, stop=bv.Stop(generations=2))
    said, files = warned_before_start(settings, route, "contributions")
    assert said == ([] if size is None else [said[0]])
    if size is not None:
        assert f"at {objectives} objectives" in said[0]
        assert f"this run's population is {size}:" in said[0]
        assert files == {support.__file__}
