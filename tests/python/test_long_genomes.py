"""Genomes of many genes: the record written, the refusals and the resumes of a bounds list
long enough to be read in whole-list passes are those of the same genes read one by one."""

import gc
import json
import re

import numpy as np
import pytest

import brenvald as bv
from brenvald import runner

LONG = 300  # well above the length from which a list is read in whole-list passes


def sphere(X):
    return np.einsum("ij,ij->i", X, X)


def expected_json(kind, bounds):
    pairs = [[lo, hi] for lo, hi in bounds]
    return json.dumps({"type": kind, "bounds": pairs}, separators=(",", ":"), allow_nan=False)


@pytest.mark.parametrize("kind, bounds", [
    (bv.Real, [(-1, 1)] * LONG),
    (bv.Real, [(-1.5, 2.25)] * LONG),
    (bv.Real, [(-1, 1.0), [0.5, 3]] * (LONG // 2)),
    (bv.Real, [(-2 ** 60, 1.0)] + [(0.0, 2 ** 60 + 1)] * LONG),
    (bv.Real, [(float(i), i + 0.5) for i in range(LONG)]),
    (bv.Real, [(-(2 ** 63), 2 ** 63 - 1)] * LONG),
    (bv.Real, [(np.float64(-1), 1.0)] + [(-1.0, 1.0)] * LONG),
    (bv.Integer, [(-3, 7)] * LONG),
    (bv.Integer, [(-(2 ** 63), 2 ** 63 - 1), [0, 1]] * LONG),
    (bv.AdaptiveReal, [(0, 1.5)] * LONG),
])
def test_a_long_bounds_list_is_written_as_its_genes(kind, bounds):
    more = {"initial_step": 0.1} if kind is bv.AdaptiveReal else {}
    written = kind(bounds=bounds, **more).to_json()
    plain = [(float(lo), float(hi)) if isinstance(lo, np.floating) else (lo, hi)
             for lo, hi in bounds]
    if kind is bv.AdaptiveReal:
        assert json.loads(written)["bounds"] == [list(p) for p in plain]
    else:
        assert written == expected_json(kind._type, plain)
    assert all(type(pair) is list for pair in json.loads(written)["bounds"])


# (the genome, a good gene, the bad gene)
BAD_GENES = [
    (bv.Real, (-1, 1), (2, 1)),
    (bv.Real, (-1.0, 1.0), (2.0, 1.0)),
    (bv.Real, (-1.0, 1.0), (0.0, float("nan"))),
    (bv.Real, (-1.0, 1.0), (float("-inf"), 0.0)),
    (bv.Real, (-1, 1.0), (0, 2 ** 1100)),
    (bv.Real, (-1, 1), (0, "1")),
    (bv.Real, (-1, 1), (0, None)),
    (bv.Real, (-1, 1), (True, 2)),
    (bv.Real, (-1, 1), (0, 1, 2)),
    (bv.Real, (-1, 1), [0]),
    (bv.Real, (-1, 1), 3.0),
    (bv.Real, (-1, 1), {"low": 0, "high": 1}),
    (bv.Integer, (-1, 1), (0, 1.5)),
    (bv.Integer, (-1, 1), (3, 2)),
]


def refusal(kind, bounds):
    with pytest.raises((TypeError, ValueError)) as caught:
        kind(bounds=bounds)
    return caught.type, str(caught.value)


@pytest.mark.parametrize("kind, good, bad", BAD_GENES)
def test_a_long_bounds_list_is_refused_at_its_first_bad_gene(kind, good, bad):
    # Three genes are read one by one; the refusal of the long list is theirs, at its gene.
    short_type, short = refusal(kind, [good, good, bad])
    long_type, long = refusal(kind, [good] * (LONG - 1) + [bad])
    assert long_type is short_type
    assert long == short.replace("gene 2", f"gene {LONG - 1}")
    assert f"gene {LONG - 1}" in long
    # The first bad gene is named, before a later one.
    assert refusal(kind, [good] * 5 + [bad] + [good] * LONG + [bad])[1] == \
        short.replace("gene 2", "gene 5")


def test_a_long_list_nested_too_deep_is_refused_where_it_nests():
    deep = [0.0]
    for _ in range(200):
        deep = [deep]
    short_type, short = refusal(bv.Real, [(-1, 1), (-1, 1), deep])
    long_type, long = refusal(bv.Real, [(-1, 1)] * (LONG - 1) + [deep])
    assert long_type is short_type is ValueError
    # The path is cut at the same length, so a longer index shows one step less.
    assert long[:200] == short.replace("bounds[2]", f"bounds[{LONG - 1}]")[:200]
    assert long.split("\u2026")[1] == short.split("\u2026")[1]
    assert "nests more than 128 levels deep" in long


def test_a_bounds_list_changed_after_it_was_made_is_refused_when_written():
    genome = bv.Real(bounds=[(-1, 1)] * LONG)
    genome.bounds[LONG // 2] = (1, -1)
    with pytest.raises(ValueError, match=re.escape(f"gene {LONG // 2}'s low bound")):
        genome.to_json()
    with pytest.raises(ValueError, match=re.escape(f"gene {LONG // 2}'s low bound")):
        bv.run(fitness=sphere, genome=genome, algorithm=bv.OpenEs(seed=1), batch=True,
               stop=bv.Stop(generations=1))
    assert gc.isenabled()


def test_a_run_writes_a_long_genome_once_as_given():
    bounds = [(-1, 1)] * LONG
    settings = runner._settings(None, bv.Real(bounds=bounds), bv.OpenEs(seed=1), None,
                                bv.Stop(generations=2), None)
    record = json.loads(settings.text)
    assert record["genome"] == {"type": "real", "bounds": [[-1, 1]] * LONG}
    assert settings.record() == record
    # The record read of the run's text is the one written.
    assert json.dumps(settings.record(), separators=(",", ":")) == settings.text
    assert gc.isenabled()


def run(genome, generations, **more):
    return bv.run(fitness=sphere, genome=genome, algorithm=bv.OpenEs(seed=1, population_size=8),
                  batch=True, stop=bv.Stop(generations=generations), **more)


def test_a_long_genome_resumes_with_its_bounds_written_another_way(tmp_path):
    path = tmp_path / "run.ckpt"
    straight = run(bv.Real(bounds=[(-1, 1)] * LONG), 4)
    run(bv.Real(bounds=[(-1, 1)] * LONG), 2, checkpoint=path, checkpoint_every=1)
    # 1.0 for 1 is the same setting.
    resumed = run(bv.Real(bounds=[(-1.0, 1.0)] * LONG), 4, resume=path)
    assert resumed.best_fitness == straight.best_fitness
    assert np.array_equal(resumed.best_genome, straight.best_genome)
    # Another bound is another run.
    other = [(-1, 1)] * (LONG - 1) + [(-1, 2)]
    with pytest.raises(ValueError, match="other settings"):
        run(bv.Real(bounds=other), 4, resume=path)
    with pytest.raises(ValueError, match="other settings"):
        run(bv.Real(bounds=[(-1, 1)] * (LONG - 1) + [(-1, 1.5)]), 4, resume=path)


def test_ask_tell_with_a_long_genome_asks_within_its_bounds():
    bounds = [(-1, 1)] * (LONG // 2) + [(0.0, 0.5)] * (LONG // 2)
    loop = bv.AskTell(genome=bv.Real(bounds=bounds), algorithm=bv.OpenEs(seed=1),
                      stop=bv.Stop(generations=2))
    genomes = np.asarray(loop.ask())
    assert genomes.shape[1] == LONG
    lows, highs = np.array(bounds, dtype=float).T
    assert ((genomes >= lows) & (genomes <= highs)).all()
    loop.tell(sphere(genomes))
