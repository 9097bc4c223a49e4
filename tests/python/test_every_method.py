"""The shared table of methods: a record for every registered method, suited to its facts;
and what every method does with its record's case: a seeded run repeats bit for bit on
one thread or many, a resumed run is the unbroken one whatever the split, a built-in
problem is the same function evaluated natively, and the checkpoint names its
configuration."""
import json
import struct

import numpy as np
import pytest

import brenvald as bv

from methods_table import RECORDS, by, run_options, run_settings
from support import registered_algorithms, rosenbrock, sphere

# The genome kinds of the module's table, by the settings' "type" of a genome.
KIND_OF = {"real": "real", "binary": "binary", "integer": "integer",
           "permutation": "permutation", "adaptive_real": "adaptive", "gp": "trees",
           "network": "networks"}


def test_every_registered_method_has_a_record():
    missing = [name for name in registered_algorithms() if name not in RECORDS]
    assert missing == [], (f"no record in tests/python/methods_table.py for {missing}: add "
                           "one (a seeded setting, a fitness that suits it, its tag)")
    assert set(RECORDS) == set(registered_algorithms())


@pytest.mark.parametrize("name", sorted(RECORDS))
def test_the_record_suits_its_method(name):
    record = RECORDS[name]
    facts = record.method
    genome = record.genome if isinstance(record.genome, dict) else record.genome.to_dict()
    assert KIND_OF[genome["type"]] in facts.kinds
    assert len(record.senses) == (2 if facts.multi_objective else 1)
    # A supplied gradient is for a method that takes gradients.
    assert record.told in ("plain", "gradient")
    assert record.told == "plain" or facts.gradients != "none"
    assert record.saved_tag.startswith(b"_brenvald::checkpoint::Saved<'_, brenvald::")


def logged(record, log):
    """The record's fitness, noting every genome it is called with."""
    fitness = record.fitness

    def noting(x):
        log.append(x.tobytes() if isinstance(x, np.ndarray) else repr(x))
        return fitness(x)
    return noting


def ran(record, generations=None, log=None, **extra):
    options = run_options(record)
    if log is not None:
        options["fitness"] = logged(record, log)
    return bv.run(**run_settings(record, generations), **options, **extra)


def bits(result):
    """A result's values, the time aside, in a form that compares bit for bit."""
    return {k: (v.dtype.str, v.shape, v.tobytes()) if isinstance(v, np.ndarray) else repr(v)
            for k, v in result.items() if k != "seconds"}


@pytest.mark.parametrize("name", sorted(RECORDS))
def test_a_seeded_run_repeats_bit_for_bit(name):
    first, again, parallel = [], [], []
    expected = bits(ran(RECORDS[name], log=first))
    assert bits(ran(RECORDS[name], log=again)) == expected and again == first
    assert bits(ran(RECORDS[name], log=parallel, parallel=True)) == expected
    assert sorted(parallel) == sorted(first)


@pytest.mark.parametrize("name", sorted(RECORDS))
def test_a_resumed_run_equals_the_unbroken_one(name, tmp_path):
    record = RECORDS[name]
    total = record.generations + 2
    log = []
    unbroken = bits(ran(record, total, log))
    for split in (0, 1, record.generations, total):
        path = tmp_path / f"at{split}.ckpt"
        first, rest = [], []
        ran(record, split, first, checkpoint=path, checkpoint_every=1)
        assert bits(ran(record, total, rest, resume=path)) == unbroken, split
        assert first + rest == log, split


@pytest.mark.parametrize("name", sorted(RECORDS))
def test_the_checkpoint_holds_the_tag(name, tmp_path):
    path = tmp_path / "run.ckpt"
    ran(RECORDS[name], checkpoint=path, checkpoint_every=2)
    image = path.read_bytes()
    tag = RECORDS[name].saved_tag
    n = struct.unpack_from("<H", image, 15)[0]
    assert image[17:17 + n] == tag


@pytest.mark.parametrize("problem, fitness", [("sphere", sphere), ("rosenbrock", rosenbrock)])
@pytest.mark.parametrize("name", by(lambda r: r.on_reals and r.told == "plain"
                                    and not r.method.multi_objective))
def test_a_built_in_problem_is_the_function_evaluated_natively(name, problem, fitness):
    record = RECORDS[name]
    settings = dict(run_settings(record), objectives=["minimize"])  # as the problem's
    genes = len(settings["genome"]["bounds"])
    python = bv.run(**settings, fitness=fitness)
    native = bv.run(**settings, problem=json.dumps({"type": problem, "dimensions": genes}))
    assert native.best_genome == pytest.approx(python.best_genome, rel=1e-9, abs=1e-12)
    assert (native.generations, native.evaluations, native.stop_reason) == (
        python.generations, python.evaluations, python.stop_reason)
