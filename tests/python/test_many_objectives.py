"""More objectives than the module is built for: every route says the limit and what to do."""

import math

import numpy as np
import pytest

import brenvald as bv

GENOME = bv.Real(bounds=[(0.0, 1.0)] * 10)


def scores(x):
    return [float(v) for v in x[:8]]


def senses(m):
    return ["minimize"] * m


def points(m):
    return np.random.default_rng(m).random((5, m))


FOLD = ("fold the {m:,} into 6 or fewer (drop or add up objectives that move together, or "
        "bound some as constraints=[...]), or weigh them into one score for an algorithm of "
        "one objective")
ALGORITHMS = ("brenvald's Nsga2, Nsga3, Moead, SmsEmoa and Spea2 are built for 2 to 6 "
              "objectives, each count compiled on its own: " + FOLD)
INDICATORS = ("brenvald's indicators are built for 2 to 6 objectives, each count compiled on "
              "its own; of {m:,} objectives, GD, IGD and IGD+ are a few lines of NumPy (as in "
              "the guide's \"Several objectives and indicators\"), and an exact hypervolume "
              "of more than 6 took pymoo's and moocore's over 3 s from about 900 points")
PROBLEMS = ("brenvald's problems of several objectives are built for 2 to 6, as its algorithms "
            "are, each count compiled on its own: none of {m:,} objectives runs here")
DIRECTIONS = ("the {count:,} directions of {m:,} objectives would serve no run here: "
              "brenvald's Nsga3 and Moead, which take them, are built for 2 to 6 objectives; "
              + FOLD)


def run_with(algorithm, m):
    return lambda: bv.run(genome=GENOME, algorithm=algorithm, objectives=senses(m),
                          fitness=scores, stop=bv.Stop(generations=2))


@pytest.mark.parametrize("call, m, message, note", [
    *[(run_with(cls(seed=1), m), m, "multi-objective algorithms take 2 to 6 objectives, not {m}",
       ALGORITHMS)
      for cls in (bv.Nsga2, bv.Nsga3, bv.Moead, bv.SmsEmoa, bv.Spea2) for m in (7, 15)],
    (run_with(bv.Nsga3(seed=1, reference_directions=np.full((10, 8), 1 / 8)), 8), 8,
     "multi-objective algorithms take 2 to 6 objectives, not {m}", ALGORITHMS),
    (lambda: bv.AskTell(genome=GENOME, algorithm=bv.Nsga3(seed=1), objectives=senses(8)), 8,
     "multi-objective algorithms take 2 to 6 objectives, not {m}", ALGORITHMS),
    (lambda: bv.AskTell(genome=GENOME, algorithm=bv.Spea2(seed=1), objectives=senses(10)), 10,
     "multi-objective algorithms take 2 to 6 objectives, not {m}", ALGORITHMS),
    (lambda: bv.problems.multi.Dtlz2(objectives=8), 8,
     "DTLZ takes 2 to 6 objectives in Python, not {m}", PROBLEMS),
    (lambda: bv.problems.multi.Wfg4(objectives=10, position=9, distance=10), 10,
     "WFG takes 2 to 6 objectives in Python, not {m}", PROBLEMS),
    (lambda: bv.problems.multi.C2Dtlz2(objectives=15), 15,
     "the constrained DTLZ problems take 2 to 6 objectives in Python, not {m}", PROBLEMS),
    (lambda: bv.run(genome=GENOME, algorithm=bv.Nsga3(seed=1), stop=bv.Stop(generations=2),
                    problem={"type": "dtlz1", "objectives": 8}), 8,
     "Nsga3 optimizes 2 to 6 objectives, but objectives= names 1", PROBLEMS),
    *[(lambda kind=kind, m=m: bv.indicator(
        kind, points(m), points(m)[:1] if kind == "hypervolume" else points(m), senses(m)), m,
       "the indicators take 2 to 6 objectives, not {m}", INDICATORS)
      for kind in ("hypervolume", "gd", "igd", "igd_plus", "spread") for m in (7, 10)],
    (lambda: bv.das_dennis(10, 3), 10, "das_dennis takes 2 to 6 objectives, not {m}",
     DIRECTIONS.replace("{count:,} ", "220 ")),
    (lambda: bv.das_dennis(np.int64(8), np.uint8(12)), 8,
     "das_dennis takes 2 to 6 objectives, not {m}",
     DIRECTIONS.replace("{count:,} ", "50,388 ")),
    (lambda: bv.das_dennis(7, 0), 7, "das_dennis takes 2 to 6 objectives, not {m}",
     DIRECTIONS.replace("{count:,} ", "")),
])
def test_more_than_six_objectives_say_the_limit_and_what_to_do(call, m, message, note):
    with pytest.raises(ValueError) as e:
        call()
    assert str(e.value).startswith(message.format(m=m))
    # Last, or within the note on a problem's record, which quotes the problem's refusal.
    assert any(note.format(m=m) in said for said in e.value.__notes__[-1:])


@pytest.mark.parametrize("call", [
    lambda: bv.das_dennis(1, 3),
    lambda: bv.indicator("gd", points(1), points(1), senses(1)),
    lambda: bv.run(genome=GENOME, algorithm=bv.Nsga2(seed=1), objectives=[],
                   fitness=scores, stop=bv.Stop(generations=2)),
])
def test_fewer_than_two_objectives_get_no_such_note(call):
    with pytest.raises(ValueError) as e:
        call()
    assert not any("built for 2 to 6" in n for n in getattr(e.value, "__notes__", []))


@pytest.mark.parametrize("m, divisions, rows", [(6, 2, 21), (5, 5, 126), (2, 99, 100)])
def test_six_or_fewer_are_untouched(m, divisions, rows):
    assert bv.das_dennis(m, divisions).shape == (rows, m)
    assert np.array_equal(bv.das_dennis(m, divisions), bv._brenvald.das_dennis(m, divisions))


def test_two_layers_of_directions_as_the_guide_builds_them():
    # The boundary layer and an inner one pulled halfway to the centre, as papers take
    # directions at 6 objectives: every row on the simplex, no row twice.
    m = 6
    two = np.vstack([bv.das_dennis(m, 2), 0.5 * bv.das_dennis(m, 1) + 0.5 / m])
    assert two.shape == (math.comb(m + 1, m - 1) + m, m)
    assert np.allclose(two.sum(axis=1), 1.0) and (two >= 0).all()
    assert len(np.unique(two.round(12), axis=0)) == len(two)


@pytest.mark.parametrize("m, divisions, rows", [(6, 68, 15_020_334), (5, 120, 9_381_251)])
def test_directions_beyond_the_memory_are_refused_naming_the_count(monkeypatch, m, divisions,
                                                                     rows):
    from brenvald import runner

    assert math.comb(divisions + m - 1, m - 1) == rows
    monkeypatch.setattr(runner, "beyond_memory",
                        lambda needed: "this machine's 0.3 GB" if needed > 3e8 else None)
    gigabytes = rows * m * 8 / 1e9
    with pytest.raises(MemoryError) as e:
        bv.das_dennis(m, divisions)
    assert str(e.value) == (f"das_dennis({m}, {divisions}) would have {rows:,} points, "
                            f"{gigabytes:,.1f} GB of float64 numbers, more than this machine's "
                            "0.3 GB: give fewer divisions")
    assert bv.das_dennis(m, 5).shape == (math.comb(m + 4, m - 1), m)  # small ones still made


@pytest.mark.parametrize("keyword, said", [
    ("ref_point", "pymoo's HV(ref_point=r) point is reference="),
    ("ref", "moocore's ref= point is reference= of \"hypervolume\""),
    ("pf", "pymoo's IGD(pf) front is reference="),
    ("reference_point", "the reference point is reference="),
    ("pareto_front", "the known front is reference="),
])
def test_peers_keywords_of_the_points_say_where_they_go(keyword, said):
    front = np.array([[1.0, 3.0], [3.0, 1.0]])
    with pytest.raises(TypeError) as e:
        bv.indicator("hypervolume", front, objectives=senses(2), **{keyword: front[:1] + 1})
    assert str(e.value).startswith(
        f"indicator() got an unexpected keyword argument '{keyword}': {said}")


def test_the_indicator_still_binds_its_own_arguments():
    front = np.array([[1.0, 3.0], [3.0, 1.0]])
    assert bv.indicator(kind="hypervolume", front=front, reference=np.array([[4.0, 4.0]]),
                        objectives=senses(2)) == 5.0
    for args, missing in (((front,), "'reference' and 'objectives'"),
                          ((front, front), "'objectives'")):
        with pytest.raises(TypeError) as e:
            bv.indicator("gd", *args)
        assert missing in str(e.value)
    with pytest.raises(TypeError) as e:
        bv.indicator("gd", front, front, senses(2), sense=1)
    assert "'sense'" in str(e.value)


@pytest.mark.parametrize("objectives, error, note", [
    (2, TypeError, 'objectives names a sense per column, not their count: for 2 minimized, '
                   'objectives=["minimize"] * 2'),
    ((-1.0, 1.0), TypeError, 'a sense is named, not weighed (DEAP\'s weights): these are '
                             'objectives=["minimize", "maximize"]'),
    (np.array([-1.0, -1.0]), TypeError, 'a sense is named, not weighed (DEAP\'s weights): '
                                        'these are objectives=["minimize", "minimize"]'),
    (["min", "minimize"], ValueError, 'the senses are "minimize" and "maximize", in lower case '
                                      'and in full: for "min" write "minimize"'),
    (["minimize", "Maximise"], ValueError, 'the senses are "minimize" and "maximize", in lower '
                                           'case and in full: for "Maximise" write "maximize"'),
    (["minimize", "best"], ValueError, None),
    ((0.0, 1.0), TypeError, None),
    (None, TypeError, None),
])
def test_senses_written_as_other_libraries_write_them_say_what_to_write(objectives, error,
                                                                         note):
    front = np.array([[1.0, 3.0], [3.0, 1.0]])
    with pytest.raises(error) as e:
        bv.indicator("igd", front, front, objectives)
    notes = getattr(e.value, "__notes__", [])
    if note is None:
        assert not any("sense" in n for n in notes)
    else:
        assert notes[-1] == note


@pytest.mark.parametrize("m, n, took", [
    (6, 3_000, "minutes"),
    (6, 3_100, "an hour or more, as foreseen from those figures"),
    (6, 10_000, "2 days, as foreseen from those figures"),
    (5, 4_000, "minutes"),
    (5, 50_000, "2 hours, as foreseen from those figures"),
])
def test_a_hypervolume_of_hours_says_how_long_before_it_begins(m, n, took):
    import warnings

    # Points of NaN are dropped before the volume is measured: no time, whatever their count.
    front = np.full((n, m), np.nan)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert bv.indicator("hypervolume", front, np.ones((1, m)), senses(m)) == 0.0
    assert [str(w.message) for w in caught] == [
        f"the hypervolume is measured exactly, in time that grows steeply with the points at "
        f"{m} objectives ({bv.inputs.HYPERVOLUME_TIMES[m]}, on two cores): this front of "
        f"{n:,} points may take {took} (Ctrl-C stops it)"]
