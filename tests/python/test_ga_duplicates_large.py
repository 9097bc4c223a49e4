"""A GA that breeds its duplicate children again, on a population large enough that most
children of a generation are duplicates: every genome it asks for, with each selection,
is the one the pick-by-pick pass asked for (the digests of every batch it scored, taken
from that pass)."""
import hashlib

import numpy as np
import pytest

import brenvald as bv

SELECTIONS = {
    "tournament": (bv.Tournament(size=3), False, "e5ccaddfd3b6cd30"),
    "tournament, shuffled": (bv.Tournament(size=3), True, "625d65ae9062ea1f"),
    "rank": (bv.Rank(pressure=1.7), False, "ddfe206f458e79ce"),
    "roulette": (bv.Roulette(), False, "7c11efc3ea891475"),
    "universal sampling": (bv.StochasticUniversalSampling(), False, "b939beb8a7039af5"),
    "truncation": (bv.Truncation(fraction=0.3), False, "8cce62379c2390ac"),
    "random": (bv.Random(), False, "2b2b2c63a07d6e5d"),
    "lexicographic, buckets": (bv.LexicographicTournament(size=3, bucket_ratio=0.1), False,
                               "0a301ee5661574b1"),
    "lexicographic": (bv.LexicographicTournament(size=2), False, "eb92b05058327f55"),
    "double, fitness first": (
        bv.DoubleTournament(fitness_size=3, parsimony=1.4, size_first=False), False,
        "d05be576b127efad"),
    "double, size first": (
        bv.DoubleTournament(fitness_size=2, parsimony=1.6, size_first=True), False,
        "bb7c257e407fed71"),
    "tarpeian": (bv.Tarpeian(select=bv.Tournament(size=2), rate=0.5), False,
                 "eb92b05058327f55"),
}


@pytest.mark.parametrize("name", SELECTIONS)
def test_every_batch_is_the_one_of_the_pass_that_picks_anew(name):
    select, shuffled, want = SELECTIONS[name]
    seen = hashlib.sha256()

    def weighted(X):
        seen.update(np.ascontiguousarray(X).tobytes())
        return -(X * np.arange(1, X.shape[1] + 1)).sum(axis=1).astype(float)

    result = bv.run(fitness=weighted, batch=True, genome=bv.Binary(length=16),
                    stop=bv.Stop(generations=3),
                    algorithm=bv.Ga(seed=5, population_size=3000, select=select,
                                    eliminate_duplicates=True,
                                    shuffled_tournaments=shuffled))
    assert result["generations"] == 3
    assert seen.hexdigest()[:16] == want
