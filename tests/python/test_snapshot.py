"""Snapshot: the copy of a population that on_generation receives."""
import json

import numpy as np
import pytest

from brenvald import _brenvald

Snapshot = _brenvald.Snapshot


def snapshots(genome, fitness, population=6, generations=1, mutate=None, crossover=None):
    """Every snapshot of a short GA run, kept past their calls."""
    kept = []
    config = json.dumps({
        "genome": genome,
        "algorithm": {"type": "ga", "population_size": population, "seed": 2,
                      "select": {"type": "random"},
                      "crossover": crossover or {"type": "uniform"},
                      "mutate": mutate or {"type": "uniform", "rate": 0.5}},
        "objectives": ["maximize"], "stop": {"generations": generations}})
    _brenvald.run(config, fitness, on_generation=lambda *a: kept.append(a) or True)
    return kept


def test_the_class():
    assert Snapshot.__module__ == "brenvald._brenvald"
    assert Snapshot.__name__ == "Snapshot"
    assert Snapshot.__doc__ == (
        "Individuals after a generation: their genomes (the population's, not the front's), their\n"
        "scores or objective values (NaN for an invalid solution) and their constraint violations (0\n"
        "for a feasible solution, NaN for an invalid one).")
    assert [m for m in ["genomes", "values", "violations"] if m in vars(Snapshot)] == [
        "genomes", "values", "violations"]
    assert Snapshot.genomes.__text_signature__ == "($self)"
    assert Snapshot.genomes.__doc__.endswith("The genomes, a row each; None for a front.")
    assert Snapshot.values.__doc__.endswith(
        "The scores, a 1-D array; or the objective values, a row each.")
    assert Snapshot.violations.__doc__.endswith("The constraint violations.")
    with pytest.raises(TypeError):
        Snapshot()


def test_frozen_and_kept_past_the_run():
    [(_, _, _, _, _, snap)] = snapshots({"type": "real", "bounds": [[0, 1]] * 3}, lambda x: 1.0,
                                        generations=0)
    with pytest.raises(AttributeError):
        snap.x = 1
    a, b = snap.values(), snap.values()
    assert a is not b and np.array_equal(a, b)
    a[:] = 7
    assert np.array_equal(snap.values(), b)
    g = snap.genomes()
    g[:] = 9
    assert not np.array_equal(snap.genomes(), g)


@pytest.mark.parametrize("genome, dtype, columns", [
    ({"type": "real", "bounds": [[0, 1]] * 3}, np.float64, 3),
    ({"type": "adaptive_real", "bounds": [[0, 1]] * 8, "initial_step": 0.3}, np.float64, 8),
    ({"type": "integer", "bounds": [[-3, 3]] * 4}, np.int64, 4),
    ({"type": "binary", "length": 70}, np.bool_, 70),
    ({"type": "binary", "length": 1}, np.bool_, 1),
])
def test_genomes_of_each_kind(genome, dtype, columns):
    rows = []
    mutate = {"type": "self_adaptive"} if genome["type"] == "adaptive_real" else (
        {"type": "bit_flip", "rate": 0.5} if genome["type"] == "binary" else None)
    for *_, snap in snapshots(genome, lambda x: rows.append(x.copy()) or 0.0, mutate=mutate):
        g = snap.genomes()
        assert g.dtype == dtype and g.shape == (6, columns)
        assert g.flags.c_contiguous and g.flags.writeable
    # The first generation's rows are the genomes the fitness saw, in order.
    first = snapshots(genome, lambda x: 0.0, mutate=mutate)[0][-1].genomes()
    assert np.array_equal(first, np.array(rows[:6]))


def test_permutations_hold_every_index():
    [(*_, snap)] = snapshots({"type": "permutation", "length": 5}, lambda x: 0.0, generations=0,
                             crossover={"type": "order"}, mutate={"type": "swap", "count": 1})
    g = snap.genomes()
    assert g.dtype == np.int64 and g.shape == (6, 5)
    for row in g:
        assert sorted(row) == [0, 1, 2, 3, 4]


def test_values_and_violations_in_population_order():
    answers = iter([1.0, None, (2.0, 0.5), float("nan"), (3.0, 0.0), -0.0])
    [(*_, snap)] = snapshots({"type": "real", "bounds": [[0, 1]]}, lambda x: next(answers),
                             generations=0)
    values, violations = snap.values(), snap.violations()
    assert values.dtype == violations.dtype == np.float64
    assert values.shape == violations.shape == (6,)
    assert list(values[[0, 2, 4]]) == [1.0, 2.0, 3.0]
    assert list(violations[[0, 2, 4, 5]]) == [0.0, 0.5, 0.0, 0.0]
    # No fitness and a NaN score give the quiet NaN in both.
    for i in [1, 3]:
        assert values[i:i + 1].view(np.uint64)[0] == 0x7FF8000000000000
        assert violations[i:i + 1].view(np.uint64)[0] == 0x7FF8000000000000


def test_each_call_gets_its_own_snapshot():
    kept = snapshots({"type": "real", "bounds": [[0, 1]] * 2}, lambda x: float(x.sum()),
                     generations=3)
    snaps = [k[-1] for k in kept]
    assert len({id(s) for s in snaps}) == 4
    # An elitist GA keeps its best, so each generation's best is at least the last.
    bests = [np.nanmax(s.values()) for s in snaps]
    assert bests == sorted(bests)
    assert [k[3] for k in kept] == bests
