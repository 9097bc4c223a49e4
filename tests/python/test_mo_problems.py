import hashlib
import json
import math
import time

import numpy as np
import pytest

import brenvald as bv

from conftest import LONG_CALL

NO_MATCH = "invalid problem `.`: data did not match any variant of untagged enum Config"
ZDT1 = '{"type":"zdt1","variables":30}'
ZDT5 = '["zdt5",30,10]'


def row(*values):
    return np.array([values], dtype=np.float64)


# The library's tests pin the problems' values; these check that a few pass
# through the binding unchanged.
def test_zdt_values_pass_through():
    x = np.zeros((2, 30))
    x[0, 0] = 0.25
    assert bv.evaluate(ZDT1, x).tolist() == [[0.25, 0.5], [0, 1]]
    assert bv.optimal_front('{"type":"zdt3","variables":30}', 2).tolist() == [
        [0, 1], [0.8518328654, -0.7733690123266405]]
    assert bv.problem_info('{"type":"zdt6","variables":10}')["nadir_point"] == [
        1, 0.9211652203441275]


def test_zdt5_on_bits():
    v = bv.evaluate(ZDT5, np.ones((1, 80)))
    assert not isinstance(v, tuple)
    assert v.tolist() == [[31, 10 / 31]]
    assert bv.optimal_front(ZDT5, 2).tolist() == [[1, 10], [31, 10 / 31]]
    empty = bv.optimal_front(ZDT5, 0)
    assert empty.shape == (0, 2)
    info = bv.problem_info(ZDT5)
    assert info["genome"] == "binary"
    assert info["bounds"] == [(0, 1)] * 80
    assert info["nadir_point"] == [31, 10]
    assert bv.problem_info("[5,30,10]")["name"] == "ZDT5"
    assert bv.constraints(ZDT5, np.zeros(80)).shape == (0,)
    half = np.zeros((1, 80))
    half[0, 3] = 0.5
    with pytest.raises(ValueError, match=r"^ZDT5 takes bits, 0 or 1, as genes, not 0\.5$"):
        bv.evaluate(ZDT5, half)
    with pytest.raises(ValueError, match=r"^ZDT5 takes genomes of 80 bits, not 79$"):
        bv.evaluate(ZDT5, np.zeros((1, 79)))
    with pytest.raises(ValueError, match=r"^ZDT5 takes bits, 0 or 1, as genes, not 2$"):
        bv.constraints(ZDT5, np.full(81, 2.0))
    with pytest.raises(ValueError, match=r"^ZDT5 takes genomes of 80 bits, not 81$"):
        bv.constraints(ZDT5, np.zeros(81))
    assert bv.constraints(ZDT5, np.full(80, -0.0)).shape == (0,)


def test_dtlz_values_pass_through():
    assert bv.evaluate('{"type":"dtlz1","objectives":3}', np.full((1, 7), 0.5)).tolist() == [
        [0.125, 0.125, 0.25]]
    # The factor of the description reaches the problem.
    s = bv.evaluate('{"type":"scaled_dtlz2","objectives":3,"factor":10}', row(1, 0, *[0.5] * 10))
    assert s[0, 0] < 1e-16 and s[0, 1:].tolist() == [0, 100]


def test_dtlz_fronts():
    f = bv.optimal_front('{"type":"dtlz2","objectives":2}', 5)
    assert f.shape == (5, 2)
    assert f[2].tolist() == [0.7071067811865475, 0.7071067811865475]
    empty = bv.optimal_front('{"type":"dtlz2","objectives":3}', 0)
    assert empty is not None and empty.shape == (0, 3)
    assert bv.optimal_front('{"type":"dtlz5","objectives":4}', 3) is None
    info = bv.problem_info('{"type":"dtlz5","objectives":4}')
    assert info["nadir_point"] is None and info["ideal_point"] == [0, 0, 0, 0]
    assert bv.problem_info('{"type":"scaled_dtlz2","objectives":6}')["nadir_point"] == [
        1, 3, 9, 27, 81, 243]
    front = bv.optimal_front('{"type":"dtlz2","objectives":3}', 5050)
    assert front.flags["C_CONTIGUOUS"] and front.dtype == np.float64
    assert np.max(np.abs(np.linalg.norm(front, axis=1) - 1)) <= 2.3e-16


def test_constrained_dtlz():
    d8 = '{"type":"dtlz8","objectives":3}'
    f, v = bv.evaluate(d8, np.zeros((1, 30)))
    assert f.tolist() == [[0, 0, 0]] and v.tolist() == [3]
    x = np.full((1, 30), 0.125)
    x[0, 20:] = 0.5
    f, v = bv.evaluate(d8, x)
    assert f.tolist() == [[0.125, 0.125, 0.5]] and v.tolist() == [0]
    assert bv.constraints(d8, x[0]).tolist() == [0, 0, -0.25]
    b = 0.16666666666666669
    assert bv.optimal_front(d8, 1).tolist() == [
        [0, 0, 1], [0.25, 0.75, 0], [0.5, 0.5, 0], [b, b, 0.3333333333333333], [0.75, 0.25, 0]]
    assert bv.optimal_front(d8, 100).shape == (109, 3)
    assert bv.optimal_front('{"type":"dtlz8","objectives":6}', 20).shape == (20, 6)
    assert bv.optimal_front('{"type":"dtlz8","objectives":4}', 20).shape == (25, 4)
    assert bv.problem_info(d8)["nadir_point"] == [0.75, 0.75, 1.0]
    assert bv.problem_info(d8)["constraints"] == 3
    d9 = '{"type":"dtlz9","objectives":3}'
    f, v = bv.evaluate(d9, np.zeros((1, 30)))
    assert f.tolist() == [[0, 0, 0]] and v.tolist() == [2]
    f, v = bv.evaluate(d9, np.ones((1, 30)))
    assert f.tolist() == [[10, 10, 10]] and v.tolist() == [0]
    assert bv.optimal_front(d9, 1).tolist() == [[1, 1, 0]]
    assert bv.optimal_front(d9, 2)[1].tolist() == [6.123233995736766e-17, 6.123233995736766e-17, 1]
    # A failed score: a row of NaN and a NaN violation.
    x = np.full((2, 30), 0.5)
    x[1, 0] = -1
    f, v = bv.evaluate(d9, x)
    assert np.isnan(f[1]).all() and math.isnan(v[1]) and not np.isnan(f[0]).any()


@pytest.mark.parametrize("text, message", [
    ('{"type":"dtlz2","objectives":7,"variables":0}',
     "DTLZ takes 2 to 6 objectives in Python, not 7"),
    ('{"type":"dtlz2","objectives":3,"variables":2}',
     "DTLZ with this many objectives needs at least 3 variables, not 2"),
    ('{"type":"dtlz2","objectives":3,"variables":16777217}',
     "DTLZ with this many objectives takes at most 16777216 (2^24) variables, not 16777217"),
    ('{"type":"zdt1","variables":1}', "ZDT1 needs at least 2 variables, not 1"),
    ('{"type":"zdt5","first_bits":0,"substrings":1}', "ZDT5 needs at least 1 bits in x\u2081, not 0"),
    ('{"type":"zdt5","first_bits":16777212,"substrings":1}', "ZDT5's genome has at most 2^24 bits"),
    ('{"type":"scaled_dtlz1","objectives":2,"factor":0}',
     "a scaling factor is finite and positive, not 0"),
    ('{"type":"dtlz8","objectives":2}', "DTLZ8 takes 3 to 6 objectives in Python, not 2"),
    ('{"type":"dtlz9","objectives":7}', "DTLZ9 takes 2 to 6 objectives in Python, not 7"),
    ('["dtlz2",3]', NO_MATCH),
    ('{"type":"zdt1"}', NO_MATCH),
    ('{"type":"dtlz2","objectives":3,"variables":null,"variables":12}', NO_MATCH),
])
def test_settings_messages(text, message):
    for call in (lambda: bv.problem_info(text), lambda: bv.optimal_front(text, 3),
                 lambda: bv.evaluate(text, np.zeros((1, 3))),
                 lambda: bv.constraints(text, np.zeros(3))):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == message


def test_descriptions():
    info = bv.problem_info('["dtlz2",3,null]')
    assert info["name"] == "DTLZ2" and info["bounds"] == [(0.0, 1.0)] * 12
    assert list(info) == ["name", "genome", "bounds", "objectives", "constraints", "ideal_point",
                          "nadir_point", "optimum", "reference", "reference_url"]
    assert info["objectives"] == ["minimize"] * 3 and info["optimum"] is None
    assert bv.problem_info("[30]")["name"] == "Booth"
    assert bv.problem_info('{"type":"zdt4","variables":3}')["bounds"] == [
        (0.0, 1.0), (-5.0, 5.0), (-5.0, 5.0)]
    assert bv.problem_info('{"type":"scaled_dtlz1","objectives":3,"factor":1e-310}')[
        "name"] == "Scaled DTLZ1"


def test_gene_matrices():
    with pytest.raises(ValueError, match=r"^ZDT1 takes genomes of 30 genes, not 29$"):
        bv.evaluate(ZDT1, np.zeros((2, 29)))
    with pytest.raises(ValueError, match=r"^ZDT1 takes genomes of 30 genes, not 3$"):
        bv.constraints(ZDT1, np.zeros(3))
    assert bv.evaluate(ZDT1, np.zeros((0, 30))).shape == (0, 2)
    f, v = bv.evaluate('{"type":"dtlz8","objectives":3}', np.zeros((0, 30)))
    assert f.shape == (0, 3) and v.shape == (0,)
    assert bv.constraints(ZDT1, np.zeros(30)).shape == (0,)
    # Strided rows read as they are.
    big = np.zeros((4, 60))
    big[:, ::2] = 0.5
    assert bv.evaluate(ZDT1, big[:, ::2]).tolist() == bv.evaluate(ZDT1, np.full((4, 30), 0.5)).tolist()


def test_arguments():
    with pytest.raises(ValueError, match=r"^optimal_front takes at most 2\^24 points, not 16777217$"):
        bv.optimal_front("not json", 16777217)
    with pytest.raises(OverflowError):
        bv.optimal_front(ZDT1, -1)
    with pytest.raises(TypeError):
        bv.evaluate(ZDT1, np.zeros(30))
    with pytest.raises(TypeError):
        bv.evaluate(None, np.zeros((1, 30)))
    with pytest.raises(ValueError, match="has one objective"):
        bv.optimal_front('["sphere",3]', 3)


@pytest.mark.parametrize("call, said", [
    # True is no count of points or objectives, though Python's int reads it as 1.
    (lambda: bv.optimal_front(ZDT1, True), "optimal_front's points"),
    (lambda: bv.optimal_front(ZDT1, points=False), "optimal_front's points"),
    (lambda: bv.problems.multi.Zdt1(variables=30).optimal_front(True), "optimal_front's points"),
    (lambda: bv.multi_problem_names(True), "multi_problem_names's objectives"),
])
def test_a_count_given_as_a_bool_is_refused(call, said):
    with pytest.raises(TypeError, match=f"^{said} is a whole number, not the bool "):
        call()


def test_many_rows_match_one_at_a_time():
    rng = np.random.default_rng(5)
    x = rng.random((5000, 12))
    text = '{"type":"dtlz2","objectives":3}'
    whole = bv.evaluate(text, x)
    parts = np.vstack([bv.evaluate(text, x[i:i + 1]) for i in range(0, 5000, 499)])
    assert whole[::499].tobytes() == parts.tobytes()


def test_multi_problem_names():
    names = {m: bv.multi_problem_names(m) for m in range(2, 7)}
    assert names[2][:6] == ["ZDT1", "ZDT2", "ZDT3", "ZDT4", "ZDT6", "SCH1"]
    assert "DTLZ8" not in names[2] and "DTLZ8" in names[3]
    assert names[3][:3] == ["VNT1", "VNT2", "VNT3"]
    assert names[5][0] == "WaterResourcePlanning"
    assert names[4][0] == "DTLZ1"
    assert names[4] == names[6]
    for m, found in names.items():
        assert len(found) == len(set(found))
    for bad in (0, 1, 7):
        with pytest.raises(ValueError, match=f"^problems take 2 to 6 objectives, not {bad}$"):
            bv.multi_problem_names(bad)
    with pytest.raises(OverflowError):
        bv.multi_problem_names(-1)
    with pytest.raises(TypeError):
        bv.multi_problem_names("2")


def test_classic_problems():
    assert bv.evaluate('["schaffer2"]', np.array([[1.0], [3], [4], [0]])).tolist() == [
        [-1, 16], [1, 4], [0, 1], [0, 25]]
    c = 1 / math.sqrt(3)
    assert bv.evaluate('{"type":"fonseca_fleming","variables":3}', np.full((1, 3), c)).tolist() == [
        [0, 0.9816843611112658]]
    info = bv.problem_info('["kursawe",3]')
    assert info["ideal_point"] == [-20, -11.627286837138845]
    assert info["nadir_point"] == [-14.435463549038639, 0]
    assert bv.evaluate('["kursawe",3]', np.zeros((1, 3))).tolist() == [[-20, 0]]
    assert bv.evaluate('["poloni"]', row(1, 2)).tolist() == [[1, 25]]
    assert bv.optimal_front('["poloni"]', 5) is None
    assert bv.optimal_front('["viennet1"]', 0).shape == (3, 3)
    assert bv.problem_info('["viennet3"]')["objectives"] == ["minimize"] * 3
    f, v = bv.evaluate('["bnh"]', np.array([[0.0, 0], [5, 5], [30, 30]]))
    assert f.tolist() == [[0, 50], [200, 0], [7200, 1250]] and v.tolist() == [0, 0, 1500]
    f, v = bv.evaluate('["osy"]', row(5, 1, 5, 0, 5, 0))
    assert f.tolist() == [[-274, 76]] and v.tolist() == [0]
    assert bv.constraints('["osy"]', np.array([5.0, 1, 5, 0, 5, 0])).tolist() == [
        -4, 0, -6, 0, 0, 0]
    assert bv.problem_info('["osy"]')["constraints"] == 6
    assert bv.optimal_front('["bnh"]', 3).tolist() == [[0, 50], [50, 12.5], [200, 0]]
    assert bv.optimal_front('["constr"]', 1).tolist() == [[0.3888888888888889, 9]]
    tnk = bv.optimal_front('["tnk"]', 5)
    assert tnk.shape == (5, 2) and abs(tnk[0, 0] - 0.0417) < 1e-4
    with pytest.raises(ValueError, match=r"^FON needs at least 1 variables, not 0$"):
        bv.problem_info('{"type":"fonseca_fleming","variables":0}')
    with pytest.raises(ValueError, match=r"^KUR needs at least 2 variables, not 1$"):
        bv.problem_info('["kursawe",1]')
    with pytest.raises(ValueError) as e:
        bv.problem_info('{"type":"schaffer1","variables":2}')
    assert str(e.value) == NO_MATCH
    # The single-objective position wins for an integer tag.
    assert bv.problem_info("[30]")["name"] == "Booth"
    assert bv.problem_info("[26]")["name"] == "SCH1"


def test_engineering_problems():
    f, v = bv.evaluate('{"type":"two_bar_truss"}', np.array([[0.0, 0, 1], [0.01, 0.01, 2]]))
    assert f[0].tolist() == [0, math.inf] and f[1, 1] == 8944.27190999916
    assert v.tolist() == [math.inf, 0]
    assert bv.problem_info('["water_resource_planning"]')["nadir_point"][1] == 1350
    assert bv.problem_info('["water_resource_planning"]')["objectives"] == ["minimize"] * 5
    info = bv.problem_info('["four_bar_truss"]')
    assert info["ideal_point"] == [1400, 0.0027614237491539674]
    assert info["nadir_point"] == [3048.528137423857, 0.04]
    assert info["constraints"] == 0
    for n, rows in ((0, 4), (1, 4), (4, 4), (5, 9), (9, 9), (10, 16), (100, 118)):
        assert bv.optimal_front('["water_resource_planning"]', n).shape == (rows, 5)
    assert bv.optimal_front('["two_bar_truss"]', 1).tolist() == [[0.004, 100000]]
    assert bv.optimal_front('["two_bar_truss"]', 0).shape == (0, 2)
    assert bv.optimal_front('["four_bar_truss"]', 1).tolist() == [
        [1482.842712474619, 0.03414213562373095]]
    assert bv.optimal_front('["four_bar_truss"]', 6)[0].tolist() == [1400, 0.04]
    assert bv.optimal_front('["marine_design"]', 3) is None
    f, _ = bv.evaluate('["disc_brake"]', np.array([[60.0, 90, 2000, 2.5], [60, 90, 2000, 3]]))
    assert f[0].tolist() == f[1].tolist()
    assert bv.problem_info('["multi_speed_reducer"]')["name"] == "SpeedReducer"
    with pytest.raises(ValueError) as e:
        bv.problem_info('["disc_brake",1]')
    assert str(e.value) == NO_MATCH


def test_damaged_descriptions_never_crash():
    # Every damaged description reads, or raises ValueError; nothing else.
    seeds = ['{"type":"zdt1","variables":30}', '["zdt5",3,2]', '{"type":"dtlz8","objectives":3}',
             '["scaled_dtlz2",4,null,2.5]', '["tnk"]', '{"type":"kursawe","variables":4}',
             '["water_resource_planning"]']
    alphabet = '{}[]",:0123456789-.eE nul'
    rng = np.random.default_rng(11)
    for round_ in range(600):
        text = list(seeds[round_ % len(seeds)])
        for _ in range(int(rng.integers(1, 4))):
            at = int(rng.integers(0, len(text)))
            kind = int(rng.integers(0, 3))
            if kind == 0:
                text[at] = alphabet[int(rng.integers(0, len(alphabet)))]
            elif kind == 1:
                del text[at]
            else:
                text.insert(at, alphabet[int(rng.integers(0, len(alphabet)))])
        text = "".join(text)
        try:
            info = bv.problem_info(text)
        except ValueError:
            continue
        if len(info["bounds"]) <= 64:
            genomes = np.zeros((2, len(info["bounds"])))
            bv.evaluate(text, genomes)
            bv.constraints(text, genomes[0])
        if info["objectives"] != ["minimize"]:
            bv.optimal_front(text, 5)


def test_constrained_dtlz_worked_values():
    c1 = '{"type":"c1_dtlz1","objectives":3}'
    f, v = bv.evaluate(c1, np.full((1, 7), 0.5))
    assert f.tolist() == [[0.125, 0.125, 0.25]] and v.tolist() == [0]
    x = np.full((1, 7), 0.5)
    x[0, 2:] = 0
    f, v = bv.evaluate(c1, x)
    assert f.tolist() == [[15.75, 15.75, 31.5]] and v.tolist() == [114.5]
    c2 = '{"type":"c2_dtlz2","objectives":3}'
    assert bv.constraints(c2, np.full(12, 0.5))[0] == pytest.approx(-0.13120, abs=1e-5)
    x = np.full(12, 1.0)
    x[:2] = 0.5
    assert bv.constraints(c2, x)[0] == pytest.approx(6.19081, abs=1e-5)
    convex = '{"type":"convex_c2_dtlz2","objectives":3}'
    assert bv.constraints(convex, np.full(12, 0.5))[0] == pytest.approx(-0.076979, abs=1e-6)
    f, v = bv.evaluate('{"type":"c3_dtlz1","objectives":3}', row(0, 0, 0.5, 0.5, 0.5, 0.5, 0.5))
    assert f.tolist() == [[0, 0, 0.5]] and v.tolist() == [1]
    assert bv.constraints('{"type":"c3_dtlz1","objectives":3}',
                          np.array([0, 0, 0.5, 0.5, 0.5, 0.5, 0.5])).tolist() == [0.5, 0.5, 0]


def test_constrained_dtlz_fronts_and_info():
    c2 = '{"type":"c2_dtlz2","objectives":3}'
    assert bv.optimal_front(c2, 1).tolist() == [[0, 0, 1], [0, 1, 0], [1, 0, 0]]
    four = bv.optimal_front(c2, 4)
    assert four.shape == (4, 3)
    assert four[2] == pytest.approx([3 ** -0.5] * 3)
    assert bv.optimal_front('{"type":"convex_c2_dtlz2","objectives":3}', 4).tolist() == [
        [0, 0, 1], [0, 0.25, 0.5], [0, 1, 0], [0.25, 0, 0.5], [1, 0, 0]]
    assert bv.optimal_front('{"type":"c3_dtlz1","objectives":2}', 2).tolist() == [[0, 1], [1, 0]]
    assert bv.optimal_front('{"type":"c3_dtlz4","objectives":2}', 1).tolist() == [[2, 0]]
    assert bv.optimal_front(c2, 0).shape == (0, 3)
    info = bv.problem_info('{"type":"c3_dtlz4","objectives":4}')
    assert info["name"] == "C3-DTLZ4"
    assert info["constraints"] == 4
    assert info["ideal_point"] == [0] * 4 and info["nadir_point"] == [2] * 4
    inverted = bv.problem_info('{"type":"inverted_dtlz1","objectives":3}')
    assert info["reference"] == inverted["reference"]
    assert info["reference_url"] == inverted["reference_url"]
    # Below radius 1 the unit sphere is infeasible: the front is the sphere of radius 4.
    small = '{"type":"c1_dtlz3","objectives":3,"radius":0.5}'
    assert bv.optimal_front(small, 1).tolist() == [[0, 0, 4], [0, 4, 0], [4, 0, 0]]
    assert bv.problem_info(small)["nadir_point"] == [4, 4, 4]
    # A front with no feasible lattice point ends, empty.
    assert bv.optimal_front('{"type":"convex_c2_dtlz2","objectives":3,"radius":1}', 1).shape == (
        0, 3)


@pytest.mark.parametrize("text, message", [
    ('{"type":"c1_dtlz3","objectives":4}',
     "C1-DTLZ3 has no radius for 4 objectives in the paper: give one"),
    ('{"type":"c2_dtlz2","objectives":3,"radius":0}',
     "C2-DTLZ2 needs a finite radius above 0, not 0"),
    ('{"type":"c1_dtlz1","objectives":7}',
     "the constrained DTLZ problems take 2 to 6 objectives in Python, not 7"),
    ('{"type":"c3_dtlz1","objectives":3,"variables":2}',
     "a DTLZ problem with this many objectives needs at least 3 variables, not 2"),
    ('{"type":"c1_dtlz1","objectives":3,"radius":1}', NO_MATCH),
    ('{"type":"ctp1","variables":2}', NO_MATCH),
])
def test_constrained_settings_messages(text, message):
    with pytest.raises(ValueError) as e:
        bv.problem_info(text)
    assert str(e.value) == message


def test_ctp_worked_values():
    f, v = bv.evaluate('{"type":"ctp1"}', np.array([[0.0, 0], [1, 0]]))
    assert f.tolist() == [[0, 1], [1, pytest.approx(0.36787944117144233)]]
    assert v[0] == 0 and v[1] == pytest.approx(0.30576, abs=1e-5)
    assert bv.constraints('{"type":"ctp2"}', np.array([0.0, 0])).tolist() == [0.0]
    assert bv.constraints('{"type":"ctp6"}', np.array([0.0, 0]))[0] == pytest.approx(36.624, abs=1e-3)
    assert bv.constraints('{"type":"ctp7"}', np.array([1.0, 0]))[0] == pytest.approx(-0.15442,
                                                                                   abs=1e-5)
    c8 = bv.constraints('{"type":"ctp8"}', np.array([1.0, 0]))
    assert c8 == pytest.approx([14.0998, -0.15643], abs=1e-4)


def test_ctp_fronts_and_info():
    assert bv.optimal_front('["ctp1"]', 1).tolist() == [[0, 1]]
    ten = bv.optimal_front('["ctp1"]', 10)
    assert ten.shape == (10, 2)
    assert ten[-1].tolist() == [1, pytest.approx(0.5420189956751821)]
    for k in range(1, 9):
        text = '["ctp%d"]' % k
        assert bv.optimal_front(text, 0).shape == (0, 2)
        front = bv.optimal_front(text, 25)
        assert front.shape == (25, 2)
        info = bv.problem_info(text)
        assert info["constraints"] == (2 if k in (1, 8) else 1)
        assert info["ideal_point"] is not None and info["nadir_point"] is not None
        assert (info["reference_url"] is None) == (k == 8)
        bounds = info["bounds"]
        assert bounds[1] == ((0, 10) if k >= 6 else (0, 1))
    assert bv.optimal_front('["ctp4"]', 20).shape == (20, 2)


def test_constrained_names():
    names = {m: bv.multi_problem_names(m) for m in range(2, 7)}
    assert [n for n in names[2] if n.startswith("CTP")] == ["CTP%d" % k for k in range(1, 9)]
    assert [n for n in names[3] if n.startswith(("C1", "C2", "C3", "convex C2"))] == [
        "C1-DTLZ1", "C1-DTLZ3", "C2-DTLZ2", "convex C2-DTLZ2", "C3-DTLZ1", "C3-DTLZ4"]
    assert [n for n in names[4] if n.startswith(("C1", "C2", "C3", "convex C2"))] == [
        "C1-DTLZ1", "C2-DTLZ2", "C3-DTLZ1", "C3-DTLZ4"]
    assert "C1-DTLZ3" in names[5] and "C1-DTLZ3" not in names[2]


def test_dc_dtlz_worked_values():
    x = np.full(6, 0.5)
    x[0] = 0.3
    dc1 = '{"type":"dc1_dtlz1","objectives":2}'
    assert bv.constraints(dc1, x)[0] == pytest.approx(1.4510565162951536, abs=1e-15)
    y = np.full((1, 7), 0.6)
    y[0, :2] = 0.5
    f, v = bv.evaluate('{"type":"dc2_dtlz1","objectives":3,"variables":7,"b":0.5}', y)
    assert v[0] == pytest.approx(1.99326, abs=1e-5)
    assert bv.constraints('{"type":"dc2_dtlz1","objectives":3,"variables":7,"b":0.5}',
                          y[0]) == pytest.approx([1.5, 0.49326], abs=1e-5)
    info = bv.problem_info(dc1)
    assert info["constraints"] == 1
    assert info["ideal_point"] == pytest.approx([0, 1 / 9])
    assert info["nadir_point"] == pytest.approx([7 / 18, 0.5])
    info = bv.problem_info('{"type":"dc1_dtlz3","objectives":2}')
    assert info["ideal_point"] == pytest.approx([0.3420201433256688, 0])
    assert info["nadir_point"] == pytest.approx([1, 0.9396926207859083])
    assert bv.problem_info('{"type":"dc3_dtlz1","objectives":5}')["constraints"] == 5


def test_a_front_the_lattices_hardly_reach_costs_by_the_points_asked():
    # Feasible positions within 2e-9 of the interval ends: no lattice of a
    # searchable size holds one, and a search of 2^26 lattice points takes
    # over 30 s. A hundred points ask for a small search: the bound only
    # catches the long one.
    text = '{"type":"dc3_dtlz3","objectives":6,"b":0.9999999999999999}'
    start = time.monotonic()
    front = bv.optimal_front(text, 100)
    assert time.monotonic() - start < LONG_CALL / 3
    # Only the corners of the feasible box, which are always in.
    assert front.shape == (32, 6)


def test_dc_dtlz_fronts():
    assert bv.optimal_front('{"type":"dc2_dtlz1","objectives":2}', 1).tolist() == [
        [0, 0.5], [0.5, 0]]
    one = bv.optimal_front('{"type":"dc1_dtlz1","objectives":3}', 1)
    assert one == pytest.approx(np.array([[0, 0, 0.5], [0, 7 / 18, 1 / 9], [7 / 18, 0, 1 / 9]]))
    assert bv.optimal_front('{"type":"dc1_dtlz1","objectives":3}', 10).shape == (14, 3)
    assert bv.optimal_front('{"type":"dc3_dtlz3","objectives":2}', 25).shape == (25, 2)
    assert bv.optimal_front('{"type":"dc3_dtlz3","objectives":4}', 0).shape == (0, 4)
    with pytest.raises(ValueError, match="^DC2-DTLZ1 needs a b between -1 and 1, not 1$"):
        bv.problem_info('{"type":"dc2_dtlz1","objectives":3,"b":1}')
    with pytest.raises(ValueError, match="^DC2-DTLZ1 needs a finite a above 0, not 0$"):
        bv.problem_info('{"type":"dc2_dtlz1","objectives":3,"a":0}')
    names = bv.multi_problem_names(4)
    assert names[-6:] == ["DC1-DTLZ1", "DC1-DTLZ3", "DC2-DTLZ1", "DC2-DTLZ3", "DC3-DTLZ1",
                          "DC3-DTLZ3"]


def test_das_cmop():
    text = '{"type":"das_cmop1","variables":30,"difficulty":[0,0,0]}'
    info = bv.problem_info(text)
    assert info["ideal_point"] == [0, 0] and info["nadir_point"] == [1, 1]
    assert info["constraints"] == 11
    x = np.full((1, 30), 0.5)
    f, v = bv.evaluate('{"type":"das_cmop4","variables":30,"difficulty":[0.5,0.5,0.5]}', x)
    assert f.tolist() == [[0.5, 0.75]]
    assert v[0] == pytest.approx((0.5 - math.log(0.5)) * 0.5, abs=1e-9)
    front = bv.optimal_front('{"type":"das_cmop1","variables":30}', 40)
    assert front.shape == (40, 2)
    assert front[0].tolist() == [0.5, 1.5] and front[-1].tolist() == [1.5, 0.5]
    assert bv.optimal_front('["das_cmop2",30,null]', 0).shape == (0, 2)
    for k in range(1, 7):
        assert bv.constraints('["das_cmop%d",5,null]' % k, np.full(5, 0.3)).shape == (11,)
    with pytest.raises(ValueError) as e:
        bv.problem_info('{"type":"das_cmop1","variables":30,"difficulty":[0.5,1.5,2]}')
    assert str(e.value) == "DAS-CMOP1's difficulty levels are in [0, 1], not 1.5"
    for bad in ('["das_cmop1",30]', '{"type":"das_cmop1"}'):
        with pytest.raises(ValueError) as e:
            bv.problem_info(bad)
        assert str(e.value) == NO_MATCH
    names = bv.multi_problem_names(2)
    assert [n for n in names if n.startswith("DAS")] == ["DAS-CMOP%d" % k for k in range(1, 7)]


def test_das_cmop_three_objectives():
    text = '{"type":"das_cmop7","variables":5,"difficulty":[0,0,0]}'
    info = bv.problem_info(text)
    assert info["ideal_point"] == [0, 0, 0] and info["nadir_point"] == [1, 1, 1]
    assert info["constraints"] == 7
    assert bv.optimal_front(text, 2).tolist() == [[0, 0, 1], [0, 1, 0], [1, 0, 0]]
    assert bv.optimal_front(text, 4).tolist() == [
        [0, 0, 1], [0, 0.5, 0.5], [0, 1, 0], [0.5, 0, 0.5], [0.5, 0.5, 0], [1, 0, 0]]
    eight = bv.optimal_front('["das_cmop8",6,null]', 50)
    nine = bv.optimal_front('["das_cmop9",6,null]', 50)
    assert eight.tolist() == nine.tolist() and len(eight) >= 50
    x = np.full((1, 5), 0.5)
    x[0, :2] = 1
    f, v = bv.evaluate('["das_cmop7",5,null]', x)
    assert f.tolist() == [[1, 0, 0]] and v[0] > 0
    assert bv.multi_problem_names(3)[3:6] == ["DAS-CMOP7", "DAS-CMOP8", "DAS-CMOP9"]
    with pytest.raises(ValueError, match="^DAS-CMOP7 needs at least 3 variables, not 2$"):
        bv.problem_info('{"type":"das_cmop7","variables":2}')


@pytest.mark.parametrize("text, points, times", [
    # No lattice point is feasible here, so the search climbs to its bound
    # for this many points, a second or two; forty in a row from C (map),
    # where no signal is looked at between them, take over 40 CPU seconds
    # unless a search answers.
    ('{"type":"convex_c2_dtlz2","objectives":4,"radius":1}', 8192, 40),
    # 2^24 directions, each a bisection: minutes unless interrupted.
    ('{"type":"wfg1","objectives":6,"distance":2}', 2**24, 1),
])
def test_a_long_front_search_stops_at_ctrl_c(stops_at_ctrl_c, text, points, times):
    stops_at_ctrl_c("""
        from collections import deque
        from itertools import repeat
        import brenvald as bv
    """, f"deque(map(bv.optimal_front, repeat('{text}', {times}), repeat({points}, {times})), 0)",
                    delay=0.3)


def test_design_of_the_discrete_two_objective_problems():
    genome = np.array([3.5, 0.7, 17.5, 7.3, 7.8, 3.35, 5.29])
    assert bv.design('{"type":"multi_speed_reducer"}', genome).tolist() == [
        3.5, 0.7, 18.0, 7.3, 7.8, 3.35, 5.29]
    genome[2] = 17.4999
    assert bv.design('["multi_speed_reducer"]', genome)[2] == 17.0
    out = bv.design('{"type":"disc_brake"}', np.array([60.0, 90.0, 1500.0, 2.5]))
    assert out.dtype == np.float64 and out.tolist() == [60.0, 90.0, 1500.0, 3.0]
    assert bv.design('["disc_brake"]', np.array([60.0, 90.0, 1500.0, -2.5]))[3] == -3.0
    with pytest.raises(ValueError, match=r"^SpeedReducer takes genomes of 7 genes, not 4$"):
        bv.design('["multi_speed_reducer"]', np.zeros(4))
    with pytest.raises(ValueError, match=r"^DiscBrake takes genomes of 4 genes, not 7$"):
        bv.design('["disc_brake"]', np.zeros(7))
    for text in ['{"type":"zdt1","variables":4}', '["two_bar_truss"]', '["osy"]']:
        with pytest.raises(ValueError) as e:
            bv.design(text, np.zeros(4))
        assert str(e.value) == "only the problems with discrete variables have a design"


def test_welded_beam_and_car_side_impact():
    names = {m: bv.multi_problem_names(m) for m in (2, 3)}
    assert names[2][names[2].index("TwoBarTruss"):][:5] == [
        "TwoBarTruss", "WeldedBeam", "DiscBrake", "SpeedReducer", "FourBarTruss"]
    assert names[3][:11] == ["VNT1", "VNT2", "VNT3", "DAS-CMOP7", "DAS-CMOP8", "DAS-CMOP9",
                             "CarSideImpact", "RocketInjector", "VehicleCrashworthiness",
                             "MarineDesign", "DTLZ1"]
    beam = bv.problem_info('["multi_welded_beam"]')
    assert beam["name"] == "WeldedBeam" and beam["constraints"] == 4
    assert beam["bounds"] == [(0.125, 5), (0.1, 10), (0.1, 10), (0.125, 5)]
    assert beam["ideal_point"] == [2.3811341168918188, 0.00043903999999999997]
    assert beam["nadir_point"] == [36.42124539246574, 0.01575916439153145]
    x = np.array([[0.3, 5.0, 8.0, 0.4]])
    f, v = bv.evaluate('{"type":"multi_welded_beam"}', x)
    assert f.tolist() == [[0.04811 * 8.0 * 0.4 * 19.0 + 1.10471 * 0.3 * 0.3 * 5.0,
                           2.1952 / (8.0 * 8.0 * 8.0 * 0.4)]]
    g = bv.constraints('["multi_welded_beam"]', x[0])
    assert len(g) == 4 and v[0] == sum(max(c, 0.0) for c in g)
    x = np.array([[0.125, 0.1, 0.1, 0.125]])
    _, v = bv.evaluate('["multi_welded_beam"]', x)
    g = bv.constraints('["multi_welded_beam"]', x[0])
    assert v[0] > 0 and v[0] == sum(max(c, 0.0) for c in g)
    car = bv.problem_info('["multi_car_side_impact"]')
    assert car["name"] == "CarSideImpact" and car["constraints"] == 10
    assert car["objectives"] == ["minimize"] * 3 and car["nadir_point"] is None
    assert car["ideal_point"][0] == 23.585657980780084
    assert car["bounds"] == bv.problem_info('["car_side_impact"]')["bounds"]
    single = bv.evaluate('["car_side_impact"]', np.array([[1.0, 0.9, 1.0, 1.0, 1.75, 0.8, 0.8]]))
    f, _ = bv.evaluate('["multi_car_side_impact"]',
                       np.array([[1.0, 0.9, 1.0, 1.0, 1.75, 0.8, 0.8]]))
    assert f[0][0] == single[0][0]
    assert bv.optimal_front('["multi_car_side_impact"]', 10) is None
    assert bv.optimal_front('["multi_welded_beam"]', 10) is None
    with pytest.raises(ValueError, match=r"^CarSideImpact takes genomes of 7 genes, not 4$"):
        bv.evaluate('["multi_car_side_impact"]', np.zeros((1, 4)))


def wfg(kind, m, k=None, l=4):
    d = {"type": kind, "objectives": m, "distance": l}
    if k is not None:
        d["position"] = k
    return json.dumps(d)


def test_wfg_worked_values():
    zeros = np.zeros((1, 8))
    upper = np.array([[2.0 * (i + 1) for i in range(8)]])
    assert bv.evaluate(wfg("wfg1", 2, 4), zeros).tolist() == [[1, 5]]
    assert bv.evaluate(wfg("wfg1", 3, 4), zeros).tolist() == [[1, 1, 7]]
    assert bv.evaluate(wfg("wfg1", 2, 4), upper).tolist() == [[3, 1]]
    assert bv.evaluate(wfg("wfg2", 2, 4), zeros).tolist() == [[0.6666666666666666, 4.666666666666667]]
    assert bv.evaluate(wfg("wfg2", 3, 4), zeros).tolist() == [
        [0.6666666666666666, 0.6666666666666666, 6.666666666666667]]
    assert bv.evaluate(wfg("wfg6", 2, 1, 1), row(2, 1.4)).tolist() == [[2, 2.4492935982947064e-16]]
    nine = bv.evaluate(wfg("wfg9", 2, 1, 1), row(0, 0))
    assert nine[0, 0] == 1.1569181914557818
    assert nine[0, 1] == pytest.approx(4.987669334932498, abs=1e-15)
    for kind in ("wfg7", "wfg8"):
        assert bv.evaluate(wfg(kind, 2, 4), zeros).tolist() == [[1, 5]]
        assert bv.evaluate(wfg(kind, 3, 4), zeros).tolist() == [[1, 1, 7]]
        assert bv.evaluate(wfg(kind, 2, 4), upper).tolist() == [[3, 1.0000000000000002]]
    info = bv.problem_info('{"type":"wfg5","objectives":3,"distance":20}')
    assert info["name"] == "WFG5" and info["constraints"] == 0
    assert info["nadir_point"] == [2, 4, 6] and info["ideal_point"] == [0, 0, 0]
    assert info["bounds"] == [(0, 2.0 * i) for i in range(1, 25)]
    assert info["reference_url"].startswith("https://")


def test_wfg_fronts():
    one = bv.optimal_front(wfg("wfg1", 2), 3)
    assert one[:2].tolist() == [[0, 4], [0.6494636748967593, 1.789529886825221]] or one[1] == \
        pytest.approx([0.6494636748967593, 1.789529886825221], abs=1e-15)
    assert one[2] == pytest.approx([2, 0], abs=1e-15)
    two = bv.optimal_front(wfg("wfg2", 2), 3)
    assert two[1] == pytest.approx([0.7655348563360949, 1.9939957103182997], abs=1e-15)
    assert bv.optimal_front(wfg("wfg1", 3), 1) == pytest.approx(
        np.array([[0, 0, 6], [0, 4, 0], [2, 0, 0]]), abs=1e-8)
    assert [len(bv.optimal_front(wfg("wfg1", 3), n)) for n in (1, 3, 4)] == [3, 3, 6]
    assert [len(bv.optimal_front(wfg("wfg2", 3), n)) for n in (4, 6, 10)] == [5, 8, 12]
    assert bv.optimal_front(wfg("wfg3", 2), 3).tolist() == [[0, 4], [1, 2], [2, 0]]
    assert bv.optimal_front(wfg("wfg3", 3), 3) is None
    info = bv.problem_info(wfg("wfg3", 3))
    assert info["ideal_point"] is None and info["nadir_point"] is None
    assert bv.optimal_front(wfg("wfg4", 2), 3) == pytest.approx(
        np.array([[0, 4], [math.sqrt(2), 2 * math.sqrt(2)], [2, 0]]), abs=1e-15)
    assert bv.optimal_front(wfg("wfg4", 3), 1).tolist() == [[0, 0, 6], [0, 4, 0], [2, 0, 0]]
    assert bv.optimal_front(wfg("wfg8", 2), 5).shape == (5, 2)
    assert bv.optimal_front(wfg("wfg1", 4, 3, 2), 0).shape == (0, 4)


def test_wfg_settings_messages():
    cases = [
        (wfg("wfg1", 3, 3, 20),
         "WFG1 needs a positive multiple of 2 (objectives \u2212 1) position parameters, not 3"),
        (wfg("wfg2", 2, None, 3), "WFG2 needs an even number of distance parameters, not 3"),
        (wfg("wfg4", 7, None, 2), "WFG takes 2 to 6 objectives in Python, not 7"),
        (wfg("wfg5", 2, None, 0), "WFG5 needs at least 1 distance parameter"),
        (wfg("wfg1", 2, None, 16777213),
         "WFG1 takes at most 16777216 (2^24) position and distance parameters together, "
         "not 16777217"),
        (wfg("wfg6", 2, None, 5000),
         "WFG6 takes groups of at most 4096 position or distance parameters, not 5000"),
        ('{"type":"mw1","variables":2}', "MW needs at least 3 variables, not 2"),
        ('{"type":"mw4","objectives":3,"variables":3}',
         "MW with this many objectives needs at least 4 variables, not 3"),
        ('{"type":"mw8","objectives":1}', "MW takes 2 to 6 objectives in Python, not 1"),
    ]
    for text, message in cases:
        with pytest.raises(ValueError) as e:
            bv.problem_info(text)
        assert str(e.value) == message
    assert bv.evaluate(wfg("wfg1", 2, None, 3), np.zeros((1, 7))).shape == (1, 2)
    for bad in ('{"type":"wfg1","objectives":3,"position":4}', '["wfg1",3,20]',
                '{"type":"mw1"}', '{"type":"mw4","variables":5}'):
        with pytest.raises(ValueError) as e:
            bv.problem_info(bad)
        assert str(e.value) == NO_MATCH


def test_mw_worked_values():
    f, v = bv.evaluate('{"type":"mw14","objectives":2,"variables":3}', row(0, 1, 0.75))
    assert f.tolist() == [[0, 5.625]] and v[0] == pytest.approx(0.525, abs=1e-15)
    info = bv.problem_info('{"type":"mw14","objectives":3}')
    assert info["ideal_point"][:2] == [0, 0]
    assert info["ideal_point"][2] == pytest.approx(0.0229349, abs=1e-7)
    assert info["nadir_point"] == [1.5, 1.5, 5]
    assert len(info["bounds"]) == 15 and info["bounds"][0] == (0, 1.5)
    assert info["constraints"] == 1
    counts = {1: 1, 2: 1, 3: 2, 5: 3, 6: 1, 7: 2, 9: 1, 10: 3, 11: 4, 12: 2, 13: 2}
    for k, c in counts.items():
        text = '{"type":"mw%d","variables":15}' % k
        assert bv.problem_info(text)["constraints"] == c
        assert bv.constraints(text, np.full(15, 0.3)).shape == (c,)


def test_mw_fronts():
    front = lambda text, n: bv.optimal_front(text, n).tolist()
    for n in (1, 2):
        assert front('{"type":"mw4","objectives":2}', n) == [[0, 1], [1, 0]]
    assert front('{"type":"mw4","objectives":2}', 5) == [
        [0, 1], [0.25, 0.75], [0.5, 0.5], [0.75, 0.25], [1, 0]]
    four = front('{"type":"mw4","objectives":3}', 4)
    assert len(four) == 6 and four[0] == [0, 0, 1] and four[-1] == [1, 0, 0]
    r = 0.7071067811865475
    assert front('{"type":"mw8","objectives":3}', 4) == [[0, 0, 1], [0, 1, 0], [r, r, 0], [1, 0, 0]]
    assert len(front('{"type":"mw8","objectives":3}', 5)) == 10
    assert front('{"type":"mw14","objectives":2}', 1) == [[0, 5]]
    assert len(front('{"type":"mw14","objectives":2}', 10)) == 10
    nine = front('{"type":"mw14","objectives":3}', 5)
    assert len(nine) == 9 and nine[0] == [0, 0, 5]
    assert front('{"type":"mw2","variables":15}', 2) == [[0, 1], [1, 0]]
    info = bv.problem_info('{"type":"mw2","variables":15}')
    assert info["ideal_point"] == [0, 0] and info["nadir_point"] == [1, 1]
    assert front('["mw1",15]', 50) == front('["mw1",30]', 50)
    for k in (1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13):
        text = '["mw%d",15]' % k
        points = bv.optimal_front(text, 30)
        info = bv.problem_info(text)
        assert points.shape == (30, 2)
        assert (points >= np.array(info["ideal_point"])).all()
        assert (points <= np.array(info["nadir_point"])).all()
        assert bv.optimal_front(text, 0).shape == (0, 2)


def test_wfg_and_mw_batches_match_rows():
    rng = np.random.default_rng(11)
    x = rng.random((4000, 24)) * np.arange(2, 50, 2)
    for k in range(1, 10):
        text = wfg("wfg%d" % k, 3, 4, 20)
        whole = bv.evaluate(text, x)
        parts = np.vstack([bv.evaluate(text, x[i:i + 1]) for i in range(0, 4000, 397)])
        assert whole[::397].tobytes() == parts.tobytes()
    y = rng.random((4000, 15))
    for text in ('["mw5",15]', '{"type":"mw8","objectives":3,"variables":15}'):
        f, v = bv.evaluate(text, y)
        f1, v1 = bv.evaluate(text, y[123:124])
        assert f[123].tobytes() == f1[0].tobytes() and v[123] == v1[0]


def test_name_counts_and_blocks():
    names = {m: bv.multi_problem_names(m) for m in range(2, 7)}
    assert {m: len(v) for m, v in names.items()} == {2: 79, 3: 47, 4: 35, 5: 38, 6: 35}
    mw = ["MW%d" % k for k in (1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13)]
    at = names[2].index("CTP8") + 1
    assert names[2][at:at + 12] == mw + ["DAS-CMOP1"]
    scalable = ["WFG%d" % k for k in range(1, 10)] + ["MW4", "MW8", "MW14"]
    for m, found in names.items():
        at = found.index("Inverted DTLZ1") + 1
        assert found[at:at + 13] == scalable + ["C1-DTLZ1"]
    assert names[2][-1] == "DC3-DTLZ3" and names[3][0] == "VNT1"
    assert names[5][0] == "WaterResourcePlanning" and names[4] == names[6]



# The wave-constrained fronts to the bit: their points are sums of products,
# which a compiler allowed fused multiply-adds changes (GCC 12 under a user's
# -march=native fused some despite -ffp-contract=off).
@pytest.mark.parametrize("name,digest", [("Ctp2", "0cd79f40fb2f"), ("Ctp5", "2c10e253c63b"),
                                         ("Ctp6", "830fd558f649"), ("Ctp8", "6179f8b4bf3f")])
def test_wave_fronts_keep_their_bits(name, digest):
    front = getattr(bv.problems.multi, name)().optimal_front(100)
    assert hashlib.sha256(np.asarray(front, dtype=np.float64).tobytes()).hexdigest()[:12] == digest


# Two-objective problems at sizes where points drawn in the box fill the feasible region.
UNBEATEN = [json.dumps({"type": t}) for t in (
    "bnh", "srn", "tnk", "osy", "constr", "two_bar_truss", "schaffer1", "schaffer2",
    "four_bar_truss", *("ctp%d" % k for k in range(1, 9)))] + [
    json.dumps({"type": "fonseca_fleming", "variables": 2}),
    json.dumps({"type": "zdt1", "variables": 2}), json.dumps({"type": "zdt3", "variables": 2})] + [
    json.dumps({"type": "mw%d" % k, "variables": 3}) for k in (1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13)
] + [json.dumps({"type": "mw%d" % k, "objectives": 2, "variables": 3}) for k in (4, 8, 14)] + [
    json.dumps({"type": "das_cmop%d" % k, "variables": 2}) for k in range(1, 7)] + [
    json.dumps({"type": t, "objectives": 2, "variables": 2}) for t in (
        "c1_dtlz1", "c2_dtlz2", "c3_dtlz1", "dtlz9", *(
            "dc%d_dtlz%d" % (a, b) for a in (1, 2, 3) for b in (1, 3)))]


@pytest.mark.parametrize("problem", UNBEATEN)
def test_no_feasible_point_of_the_box_dominates_the_front(problem):
    # A front too far out (a wrong sign, bound or piece) is beaten by some feasible point.
    bounds = np.array(bv.problem_info(problem)["bounds"], dtype=np.float64)
    low, high = bounds[:, 0], bounds[:, 1]
    x = low + np.random.default_rng(8).random((100000, len(low))) * (high - low)
    result = bv.evaluate(problem, x)
    values, violations = result if isinstance(result, tuple) else (result, 0.0 * result[:, 0])
    found = values[(violations <= 0) & np.all(np.isfinite(values), axis=1)]
    front = bv.optimal_front(problem, 1000)
    margin = 1e-6 * np.maximum(front.max(axis=0) - front.min(axis=0), 1e-12)
    # The least second objective over the points whose first is below each front point's.
    found = found[np.argsort(found[:, 0], kind="stable")]
    least = np.minimum.accumulate(found[:, 1])
    below = np.searchsorted(found[:, 0], front[:, 0] - margin[0], side="left")
    beaten = (below > 0) & (least[np.maximum(below - 1, 0)] < front[:, 1] - margin[1])
    assert not beaten.any(), (problem, front[beaten][:3])
