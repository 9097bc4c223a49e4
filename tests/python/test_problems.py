import json
import math
import subprocess
import sys

import numpy as np
import pytest

import brenvald as bv

NO_MATCH = "invalid problem `.`: data did not match any variant of untagged enum Config"

SCALABLE = {
    "sphere": 1, "axis_parallel_ellipsoid": 1, "schwefel_1_2": 1, "rastrigin": 1,
    "rosenbrock": 2, "ackley": 1, "griewank": 1, "schwefel_2_26": 1, "levy": 1, "zakharov": 1,
    "styblinski_tang": 1, "michalewicz": 1, "schwefel_2_21": 1, "schwefel_2_22": 1,
    "dixon_price": 2, "trid": 2, "powell": 4, "sum_of_different_powers": 1, "step": 1,
    "penalized1": 1, "penalized2": 1, "high_conditioned_elliptic": 2, "bent_cigar": 2,
    "discus": 2, "different_powers": 2, "buche_rastrigin": 2, "non_continuous_rastrigin": 1,
    "weierstrass": 1, "katsuura": 1, "happy_cat": 1, "hg_bat": 1, "schaffer_f7": 2,
    "rotated_hyper_ellipsoid": 1,
}
FIXED = {
    "himmelblau": 2, "branin": 2, "goldstein_price": 2, "six_hump_camel": 2, "hartmann3": 3,
    "hartmann6": 6, "shekel5": 4, "shekel7": 4, "shekel10": 4, "easom": 2, "eggholder": 2,
    "schaffer_f6": 2, "beale": 2, "booth": 2, "matyas": 2, "bohachevsky1": 2, "bohachevsky2": 2,
    "bohachevsky3": 2, "three_hump_camel": 2, "langermann": 2, "shekel_foxholes": 2, "kowalik": 4,
}


def descriptions(n):
    out = [json.dumps([name]) for name in FIXED]
    for name, least in SCALABLE.items():
        out.append(json.dumps([name, 4 * n if name == "powell" else max(n, least)]))
    out.append(json.dumps(["quartic", n, False]))
    return out


def matrix(rows):
    return np.array(rows, dtype=np.float64)


def test_registered_in_order_with_signatures():
    names = bv.__all__
    order = ["das_dennis", "problem_info", "evaluate", "constraints", "optimal_front", "indicator"]
    assert [n for n in names if n in order] == order
    assert bv.evaluate.__text_signature__ == "(problem, genomes)"
    assert bv.constraints.__text_signature__ == "(problem, genome)"
    assert bv.problem_info.__text_signature__ == "(problem)"
    assert bv.optimal_front.__text_signature__ == "(problem, points)"
    assert bv.evaluate.__doc__ == (
        "The values of `genomes`, a row each, for the problem that `problem` (JSON) describes: for a\n"
        "single-objective problem, an array of scores; for a multi-objective one, a 2-D array with a\n"
        "row of objective values per genome; and with constraints, a tuple of that and an array of\n"
        "constraint violations. NaN for an invalid value.")
    assert bv.constraints.__doc__ == (
        "The constraint values of `genome` for the problem that `problem` (JSON) describes: the\n"
        "inequalities `g(x) <= 0`, then the equalities `h(x) = 0`.")


WORKED = [
    ('{"type":"beale"}', [[0, 0], [3, 0.5]], [14.203125, 0.0]),
    ('{"type":"booth"}', [[0, 0]], [74.0]),
    ('["goldstein_price"]', [[0, -1], [0, 0]], [3.0, 600.0]),
    ('{"type":"matyas"}', [[1, 1]], [0.040000000000000036]),
    ('{"type":"three_hump_camel"}', [[1, 1]], [3.1166666666666667]),
    ('{"type":"himmelblau"}', [[3, 2]], [0.0]),
    ('{"type":"schaffer_f6"}', [[0, 0]], [0.0]),
    ('{"type":"easom"}', [[math.pi, math.pi]], [-1.0]),
    ('{"type":"shekel5"}', [[4, 4, 4, 4]], [-10.153195850979039]),
    ('{"type":"shekel10"}', [[4.000746531592046, 4.000592934138532, 3.9996633980403224,
                              3.9995098005868077]], [-10.536409816692041]),
    ('{"type":"shekel_foxholes"}', [[0, 0], [-32, -32]], [12.670505812885983, 0.9980038388186492]),
    ('{"type":"kowalik"}', [[0, 0, 0, 0], [1, 1, 1, 1]], [0.14841318, 1.3768626462061766]),
    ('{"type":"rosenbrock","dimensions":2}', [[0, 0]], [1.0]),
    ('{"type":"step","dimensions":1}', [[0.49999999999999994], [-0.5], [-1.5]], [1.0, 0.0, 1.0]),
    ('["quartic",1,true]', [[0.0], [-0.0], [1.0]],
     [0.6524484863740322, 0.5267879311465462, 1.4132267538729741]),
    ('["rastrigin",13]', [[0.0] * 13], [0.0]),
    ('["griewank",6]', [[0.0] * 6], [0.0]),
    ('["schwefel_2_21",2]', [[math.nan, math.nan]], [0.0]),
]


@pytest.mark.parametrize("problem,rows,expected", WORKED)
def test_worked_values(problem, rows, expected):
    values = bv.evaluate(problem, matrix(rows))
    assert values.dtype == np.float64 and values.shape == (len(rows),)
    assert [v.hex() for v in values.tolist()] == [float(e).hex() for e in expected]


def test_eggholder_gives_positive_zero():
    v = bv.evaluate('{"type":"eggholder"}', matrix([[0, -47]]))
    assert v[0] == 0.0 and math.copysign(1.0, v[0]) == 1.0


@pytest.mark.parametrize("n", [1, 2, 5])
def test_known_optima_of_every_function(n):
    for problem in descriptions(n):
        info = bv.problem_info(problem)
        optimum = info["optimum"]
        solutions = optimum["solutions"]
        assert solutions.dtype == np.float64
        assert solutions.shape[1] == len(info["bounds"])
        values = bv.evaluate(problem, solutions)
        for v in values:
            assert v == pytest.approx(optimum["value"], rel=1e-12, abs=1e-12), problem


def test_problem_info():
    info = bv.problem_info('{"type":"trid","dimensions":10}')
    assert list(info) == ["name", "genome", "bounds", "objectives", "constraints", "optimum",
                          "reference", "reference_url"]
    assert info["name"] == "Trid" and info["genome"] == "real"
    assert info["bounds"] == [(-100.0, 100.0)] * 10
    assert info["objectives"] == ["minimize"] and info["constraints"] == 0
    assert list(info["optimum"]) == ["value", "solutions", "proven"]
    assert info["optimum"]["value"] == -210.0 and info["optimum"]["proven"] is True
    assert info["optimum"]["solutions"].tolist() == [[10, 18, 24, 28, 30, 30, 28, 24, 18, 10]]

    dixon = bv.problem_info('["dixon_price",2]')["optimum"]["solutions"]
    assert dixon.tolist() == [[1, 0.7071067811865476], [1, -0.7071067811865476]]

    kowalik = bv.problem_info('{"type":"kowalik"}')
    assert isinstance(kowalik["reference_url"], str)
    assert kowalik["optimum"]["proven"] is False
    assert kowalik["bounds"] == [(-5.0, 5.0)] * 4

    assert bv.problem_info('["shekel5"]')["reference_url"] is None
    assert bv.problem_info('["branin"]')["bounds"] == [(-5.0, 10.0), (0.0, 15.0)]
    assert bv.problem_info('["quartic",3,true]')["optimum"] is None
    assert bv.problem_info('["michalewicz",10]')["optimum"]["value"] == pytest.approx(
        -9.6601517, abs=1e-7)


def test_constraints_of_unconstrained_problems():
    c = bv.constraints('["rastrigin",3]', np.zeros(3))
    assert c.dtype == np.float64 and c.shape == (0,)
    with pytest.raises(ValueError, match=r"^Rastrigin takes genomes of 3 genes, not 4$"):
        bv.constraints('["rastrigin",3]', np.zeros(4))
    with pytest.raises(TypeError) as e:
        bv.constraints('["rastrigin",3]', np.zeros((1, 3)))
    assert "genome" in str(e.value.__notes__)


@pytest.mark.parametrize("problem,message", [
    ("", "invalid problem `.`: EOF while parsing a value at line 1 column 0"),
    ('{"type":"sphere","dimensions":1.}',
     "invalid problem `dimensions`: invalid number at line 1 column 33"),
    ('{"type":"sphere","dimensions":10,"seed":1}', NO_MATCH),
    ('{"type":98}', NO_MATCH),
    ('{"type":3.0,"dimensions":5}', NO_MATCH),
    ('{"type":"sphere","dimensions":0}', "Sphere needs at least 1 dimensions, not 0"),
    ('{"type":"sphere","dimensions":16777217}',
     "Sphere takes at most 16777216 (2^24) dimensions, not 16777217"),
    ('["powell",6]', "Powell needs a multiple of 4 dimensions, not 6"),
    ('["powell",2]', "Powell needs at least 4 dimensions, not 2"),
])
def test_description_errors(problem, message):
    for call in (lambda: bv.evaluate(problem, np.zeros((1, 3))),
                 lambda: bv.problem_info(problem),
                 lambda: bv.constraints(problem, np.zeros(3)),
                 lambda: bv.optimal_front(problem, 5)):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == message


def test_description_forms():
    x = np.random.default_rng(1).uniform(-5, 5, (4, 10))
    a = bv.evaluate('{"dimensions":10,"type":"sphere"}', x)
    assert np.array_equal(a, bv.evaluate('["sphere",10]', x))
    assert np.array_equal(a, bv.evaluate('[0,10]', x))
    assert bv.problem_info('{"type":"branin"} trailing')["name"] == "Branin"


def test_gene_matrices():
    with pytest.raises(ValueError, match=r"^Sphere takes genomes of 3 genes, not 4$"):
        bv.evaluate('["sphere",3]', np.zeros((2, 4)))
    with pytest.raises(ValueError, match=r"^Sphere takes genomes of 3 genes, not 4$"):
        bv.evaluate('["sphere",3]', np.zeros((0, 4)))
    empty = bv.evaluate('["sphere",3]', np.zeros((0, 3)))
    assert empty.dtype == np.float64 and empty.shape == (0,)
    for bad in ([[0.0, 0.0, 0.0]], np.zeros(3), np.zeros((1, 3), dtype=np.int64),
                np.zeros((1, 3), dtype=bool)):
        with pytest.raises(TypeError) as e:
            bv.evaluate('["sphere",3]', bad)
        assert "genomes" in str(e.value.__notes__)
    # A bad array wins over bad JSON.
    with pytest.raises(TypeError):
        bv.evaluate("not json", [[1.0]])
    with pytest.raises(TypeError) as e:
        bv.evaluate(3, np.zeros((1, 3)))
    assert "problem" in str(e.value.__notes__)


def test_layouts_give_the_same_values():
    rng = np.random.default_rng(2)
    x = rng.uniform(-5, 5, (50, 7))
    expected = bv.evaluate('["ackley",7]', x)
    assert np.array_equal(bv.evaluate('["ackley",7]', np.asfortranarray(x)), expected)
    wide = np.zeros((100, 14))
    wide[::2, ::2] = x
    assert np.array_equal(bv.evaluate('["ackley",7]', wide[::2, ::2]), expected)
    raw = np.zeros(50 * 7 * 8 + 1, dtype=np.uint8)
    unaligned = np.frombuffer(raw.data, dtype=np.float64, count=50 * 7, offset=1).reshape(50, 7)
    unaligned = unaligned.copy() if unaligned.flags.aligned else unaligned
    raw[1:] = np.frombuffer(x.tobytes(), dtype=np.uint8)
    assert np.array_equal(bv.evaluate('["ackley",7]', unaligned), expected)
    row = bv.evaluate('["ackley",7]', x[3:4])
    assert row[0] == expected[3]


def test_invalid_rows_are_nan():
    v = bv.evaluate('["sphere",2]', matrix([[math.nan, 1.0], [1.0, 2.0]]))
    assert math.isnan(v[0]) and v[1] == 5.0
    assert math.isnan(bv.evaluate('["high_conditioned_elliptic",2]', matrix([[math.nan, 0]]))[0])


def test_many_rows_give_the_bits_of_one():
    x = np.random.default_rng(3).uniform(-5, 5, (5000, 30))
    for problem in ('["rastrigin",30]', '["weierstrass",30]', '["griewank",30]'):
        values = bv.evaluate(problem, x)
        ones = np.array([bv.evaluate(problem, x[i:i + 1])[0] for i in range(0, 5000, 499)])
        assert np.array_equal(values[::499], ones)


def test_optimal_front():
    with pytest.raises(ValueError, match=r"^Sphere has one objective, and an optimum instead of a front$"):
        bv.optimal_front('["sphere",2]', 5)
    with pytest.raises(ValueError, match=r"^optimal_front takes at most 2\^24 points, not 16777217$"):
        bv.optimal_front("not json", 16777217)
    with pytest.raises(ValueError, match="one objective"):
        bv.optimal_front('["sphere",2]', 16777216)
    with pytest.raises(OverflowError):
        bv.optimal_front('["sphere",2]', -1)
    with pytest.raises(TypeError):
        bv.optimal_front('["sphere",2]', 1.5)

    class Hostile:
        def __index__(self):
            raise KeyError("mine")

    with pytest.raises(KeyError, match="mine"):
        bv.optimal_front('["sphere",2]', Hostile())


def test_damaged_descriptions_never_crash():
    # In a child process: a crash must fail the test, not the run.
    script = r"""
import random, numpy as np, brenvald as bv
rng = random.Random(4)
seeds = ['{"type":"sphere","dimensions":10}', '["quartic",3,true]', '["kowalik"]',
         '{"dimensions":8,"type":"powell"}', '[[["x"]]]']
alphabet = '{}[]",:0123456789-.eE \\utrfalsn\x00\u00e9\ud800'
for _ in range(20000):
    t = list(rng.choice(seeds))
    for _ in range(rng.randint(1, 4)):
        i = rng.randrange(len(t) + 1)
        op = rng.randrange(3)
        if op == 0 and t:
            t[min(i, len(t) - 1)] = rng.choice(alphabet)
        elif op == 1:
            t.insert(i, rng.choice(alphabet))
        else:
            del t[i:i + rng.randint(1, 5)]
    text = ''.join(t)
    for call in (lambda: bv.problem_info(text), lambda: bv.evaluate(text, np.zeros((2, 4)))):
        try:
            call()
        except (ValueError, UnicodeEncodeError):
            pass
print("done")
"""
    r = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "done"
