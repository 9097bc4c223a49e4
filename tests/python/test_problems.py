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


def test_michalewicz_at_a_million_genes(isolated):
    # Each coordinate of the optimum depends only on its index: a large problem
    # starts with a small one's optimum. Its set-up took minutes when finding
    # each coordinate's start cost the index.
    out = isolated("""
        import brenvald as bv
        large = bv.problem_info('["michalewicz",1000000]')["optimum"]["solutions"][0]
        small = bv.problem_info('["michalewicz",10]')["optimum"]["solutions"][0]
        print(large.shape[0], large[:10].tobytes() == small.tobytes(), repr(large[-1]))
    """, timeout=300)
    assert out.split()[:2] == ["1000000", "True"]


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


ONE_D = "expected a one-dimensional float64 NumPy array, got "
TWO_D = "expected a two-dimensional float64 NumPy array, got "
U64 = "18446744073709551615 (2^64 - 1)"


@pytest.mark.parametrize("call, error, argument, text", [
    (lambda: bv.problem_info(5), TypeError, "problem", "expected str, got int"),
    (lambda: bv.problem_optimum(None), TypeError, "problem", "expected str, got NoneType"),
    (lambda: bv.nk_tables(b"{}"), TypeError, "problem", "expected str, got bytes"),
    (lambda: bv.evaluate('["sphere",3]', [[0.0] * 3]), TypeError, "genomes", TWO_D + "list"),
    (lambda: bv.evaluate('["sphere",3]', np.zeros(3)), TypeError, "genomes",
     TWO_D + "an array of 1 dimensions"),
    (lambda: bv.constraints('["rastrigin",3]', np.zeros(3, dtype=np.int64)), TypeError, "genome",
     ONE_D + "an array of dtype int64"),
    (lambda: bv.design(3, np.zeros(4)), TypeError, "problem", "expected str, got int"),
    (lambda: bv.optimal_front('["zdt1",30]', 2.5), TypeError, "points",
     "'float' object cannot be interpreted as an integer"),
    (lambda: bv.optimal_front('["zdt1",30]', -1), OverflowError, "points",
     f"`points` is a whole number from 0 to {U64}, not -1"),
    (lambda: bv.multi_problem_names("a"), TypeError, "objectives",
     "'str' object cannot be interpreted as an integer"),
    (lambda: bv.multi_problem_names(2 ** 64), OverflowError, "objectives",
     f"`objectives` is a whole number from 0 to {U64}, not {2 ** 64}"),
])
def test_conversion_errors_name_the_argument(call, error, argument, text):
    with pytest.raises(error) as e:
        call()
    assert str(e.value) == f"argument `{argument}`: {text}"
    assert e.value.__notes__ == [f"while processing '{argument}'"]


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


# ---------------------------------------------------------------- the catalogue,
# CEC 2006, engineering designs, the gear train and the transforms

NAMES = [
    "Sphere", "AxisParallelEllipsoid", "Schwefel1_2", "Rastrigin", "Rosenbrock", "Ackley",
    "Griewank", "Schwefel2_26", "Levy", "Zakharov", "StyblinskiTang", "Michalewicz",
    "Himmelblau", "Branin", "GoldsteinPrice", "SixHumpCamel", "Hartmann3", "Hartmann6",
    "Shekel5", "Shekel7", "Shekel10", "Easom", "Eggholder", "SchafferF6", "Schwefel2_21",
    "Schwefel2_22", "DixonPrice", "Trid", "Powell", "Beale", "Booth", "Matyas", "Bohachevsky1",
    "Bohachevsky2", "Bohachevsky3", "ThreeHumpCamel", "Langermann", "ShekelFoxholes", "Kowalik",
    "SumOfDifferentPowers", "Step", "Quartic", "Penalized1", "Penalized2",
    "HighConditionedElliptic", "BentCigar", "Discus", "DifferentPowers", "BucheRastrigin",
    "NonContinuousRastrigin", "Weierstrass", "Katsuura", "HappyCat", "HgBat", "SchafferF7",
    "RotatedHyperEllipsoid",
] + ["G%02d" % i for i in range(1, 25)] + [
    "WeldedBeam", "WeldedBeamRagsdell", "PressureVessel", "TensionCompressionSpring",
    "SpeedReducer", "ThreeBarTruss", "CantileverBeam", "CarSideImpact",
]
EQUALITIES = ["g03", "g05", "g11", "g13", "g14", "g15", "g17", "g20", "g21", "g22", "g23"]
TOLERANCE = "the equality tolerance is a finite number of at least 0, not "


def test_problem_names():
    assert bv.problem_names.__text_signature__ == "()"
    assert bv.problem_names.__doc__ == (
        "The names of the problems of `brenvald::problems::all()`, in its order.")
    names = bv.problem_names()
    assert names == NAMES
    assert len(names) == 88
    assert names is not bv.problem_names()
    with pytest.raises(TypeError):
        bv.problem_names(1)


def test_every_cec_problem_at_its_stored_optimum():
    for i in range(1, 25):
        text = '{"type":"g%02d"}' % i
        info = bv.problem_info(text)
        assert info["name"] == "G%02d" % i
        assert info["genome"] == "real"
        assert info["objectives"] == ["minimize"]
        assert info["constraints"] > 0
        assert isinstance(info["reference_url"], str)
        optimum = info["optimum"]
        values, violations = bv.evaluate(text, optimum["solutions"])
        if i == 20:
            # The stored point is infeasible and its value rounded.
            assert values[0] == 0.204979400285636
            assert violations[0] == 0.14375363724895993
            assert optimum["value"] == 0.2049794002
            continue
        assert abs(values[0] - optimum["value"]) <= 1e-12 * max(1.0, abs(optimum["value"]))
        assert violations[0] < 1e-11
    g19 = bv.problem_info('["g19"]')["optimum"]["solutions"][0]
    assert bv.evaluate('["g19"]', g19[None, :])[0][0] == 32.65559295024633
    assert np.all(np.abs(bv.constraints('["g19"]', g19)) <= 1e-13)


def test_cec_worked_examples():
    info = bv.problem_info('{"type":"g03","tolerance":0.1}')["optimum"]
    assert info["proven"] is True
    assert info["value"] == pytest.approx(-1.1 ** 5, rel=1e-15)
    assert np.all(info["solutions"] == math.sqrt((0.1 + 1.0) / 10.0))
    assert bv.problem_info('{"type":"g11","tolerance":0.5}')["optimum"]["solutions"].tolist() == [
        [0.0, 0.5]]
    assert bv.problem_info('{"type":"g11","tolerance":0.5}')["optimum"]["value"] == 0.25
    two = bv.problem_info('{"type":"g11","tolerance":2}')["optimum"]
    assert two["solutions"].tolist() == [[0.0, 1.0]] and two["value"] == 0.0
    g11 = bv.problem_info('{"type":"g11"}')["optimum"]
    assert g11["value"] == 0.7499 and g11["proven"] is True
    assert g11["solutions"].tolist() == [[-0.7070360669725414, 0.5], [0.7070360669725414, 0.5]]
    assert bv.problem_info('{"type":"g05","tolerance":0.001}')["optimum"] is None
    g05 = bv.problem_info('{"type":"g05"}')["optimum"]
    assert g05["value"] == 5126.4967140071 and g05["proven"] is False
    assert bv.evaluate('{"type":"g11"}', matrix([[0, 0.00005], [0, 0.0003]]))[1].tolist() == [
        0.0, 0.0003 - 0.0001]
    assert bv.evaluate('{"type":"g12"}', matrix([[5.5, 5, 5], [0, 0, 0], [5.2, 5, 5]]))[
        1].tolist() == [0.1875, 2.9375, 0.0]
    g17 = [[299.5, 0, 340, 340, 0, 0], [300, 0, 340, 340, 0, 0], [0, 99.5, 340, 340, 0, 0],
           [0, 200, 340, 340, 0, 0], [500, 0, 340, 340, 0, 0]]
    assert bv.evaluate('{"type":"g17"}', matrix(g17))[0].tolist() == [
        8985.0, 9300.0, 2786.0, 6000.0, 15500.0]
    values, violations = bv.evaluate('{"type":"g08"}', matrix([[0, 4]]))
    assert math.isnan(values[0]) and math.isnan(violations[0])
    assert len(bv.constraints('{"type":"g05"}', np.zeros(4))) == 5
    assert len(bv.constraints('{"type":"g03"}', np.zeros(10))) == 1


def test_tolerance_settings():
    for name in EQUALITIES:
        for tolerance, shown in [(-1, "-1"), (-0.001, "-0.001"), (-1e-7, "-0.0000001")]:
            text = json.dumps({"type": name, "tolerance": tolerance})
            with pytest.raises(ValueError) as e:
                bv.problem_info(text)
            assert str(e.value) == TOLERANCE + shown
        for text in [json.dumps([name]), json.dumps({"type": name, "tolerance": "0.1"}),
                     '{"type":"%s","tolerance":0.1,"tolerance":0.2}' % name]:
            with pytest.raises(ValueError) as e:
                bv.problem_info(text)
            assert str(e.value) == NO_MATCH
        assert bv.problem_info(json.dumps({"type": name, "tolerance": None}))["name"] == name.upper()
        assert bv.problem_info(json.dumps([name, 0]))["name"] == name.upper()
    for text in ['{"type":"g01","tolerance":0.001}', '["g07",1]',
                 '{"type":"welded_beam","dimensions":4}', '["gear_train",1]']:
        with pytest.raises(ValueError) as e:
            bv.problem_info(text)
        assert str(e.value) == NO_MATCH


def test_engineering_worked_examples():
    values, violations = bv.evaluate(
        '{"type":"welded_beam"}', matrix([[0.205729639786, 3.470488665628, 9.03662391037356,
                                           0.205729639786]]))
    assert values.tolist() == [1.7248523085993899] and violations.tolist() == [0.0]
    assert bv.evaluate('{"type":"pressure_vessel"}', matrix([[0.40625, 0.34375, 50, 100]]))[
        1].tolist() == [0.6295000000000001]
    values, violations = bv.evaluate('{"type":"three_bar_truss"}', matrix([[0, 0], [0, 0.5], [1, 1]]))
    assert math.isnan(values[0]) and values[1] == 50.0 and values[2] == pytest.approx(382.8427)
    assert math.isnan(violations[0]) and violations[1] == math.inf and violations[2] == 0.0
    assert [a.tolist() for a in bv.evaluate('{"type":"tension_compression_spring"}',
                                            matrix([[0.5, 0.5, 5]]))] == [[0.875], [math.inf]]
    pv = bv.problem_info('{"type":"pressure_vessel"}')["optimum"]
    assert pv["solutions"].tolist() == [[0.8125, 0.4375, 42.0984455958549, 176.63659584243968]]
    assert pv["value"] == 6059.714335048436 and pv["proven"] is True
    truss = bv.problem_info('{"type":"three_bar_truss"}')["optimum"]
    assert truss["solutions"].tolist() == [[0.788675134594813, 0.4082482904638632]]
    assert truss["value"] == 263.8958433764684 and truss["proven"] is True
    beam = bv.problem_info('{"type":"cantilever_beam"}')["optimum"]
    assert beam["solutions"].tolist() == [[6.016015894150592, 5.3091738574132386,
                                           4.4943295733231565, 3.501474970425321,
                                           2.152665329672866]]
    assert beam["value"] == 1.339956360599074 and beam["proven"] is True
    for name, count in [("welded_beam", 7), ("welded_beam_ragsdell", 5), ("pressure_vessel", 4),
                        ("tension_compression_spring", 4), ("speed_reducer", 11),
                        ("three_bar_truss", 3), ("cantilever_beam", 1), ("car_side_impact", 10)]:
        assert bv.problem_info(json.dumps([name]))["constraints"] == count


def test_gear_train():
    text = '{"type":"gear_train"}'
    values = bv.evaluate(text, matrix([[16, 19, 43, 49], [12, 12, 60, 60], [12, 12, 12, 12]]))
    assert isinstance(values, np.ndarray)
    assert values.tolist() == [2.7008571488865134e-12, 0.010874177575062769, 0.7322578740113634]
    info = bv.problem_info(text)
    assert list(info) == ["name", "genome", "bounds", "objectives", "constraints", "optimum",
                          "reference", "reference_url"]
    assert info["name"] == "GearTrain" and info["genome"] == "integer"
    assert info["bounds"] == [(12, 60)] * 4
    assert all(type(v) is int for pair in info["bounds"] for v in pair)
    assert info["constraints"] == 0
    optimum = info["optimum"]
    assert optimum["solutions"].dtype == np.int64
    assert optimum["solutions"].tolist() == [[16, 19, 43, 49], [16, 19, 49, 43],
                                             [19, 16, 43, 49], [19, 16, 49, 43]]
    assert optimum["value"] == 2.7008571488865134e-12 and optimum["proven"] is True
    # No constraints, whatever the genome; the length is still checked.
    assert bv.constraints(text, np.array([1.5, 2, 3, 4])).tolist() == []
    with pytest.raises(ValueError, match=r"^GearTrain takes genomes of 4 genes, not 3$"):
        bv.constraints(text, np.zeros(3))
    with pytest.raises(ValueError, match=r"^GearTrain takes genomes of 4 genes, not 5$"):
        bv.evaluate(text, np.zeros((1, 5)))
    with pytest.raises(ValueError, match=r"^GearTrain takes whole numbers as genes, not 1.5$"):
        bv.evaluate(text, matrix([[1.5, 2, 3, 4]]))
    # Products wrap; a zero gene divides by zero.
    big = float(2 ** 62)
    assert math.isfinite(bv.evaluate(text, matrix([[big, big, 3, 5]]))[0])
    assert math.isnan(bv.evaluate(text, matrix([[0, 1, 0, 1]]))[0])
    with pytest.raises(ValueError, match=r"^GearTrain has one objective"):
        bv.optimal_front(text, 3)


def test_design():
    assert bv.design.__text_signature__ == "(problem, genome)"
    pv = '{"type":"pressure_vessel"}'
    assert bv.design(pv, np.array([1.03, 0.53, 50.0, 100.0])).tolist() == [1.0, 0.5, 50.0, 100.0]
    assert bv.design(pv, np.array([1.03125, 0.53, 50.0, 100.0]))[0] == 1.0625
    sr = '["speed_reducer"]'
    genome = np.array([3.5, 0.7, 17.5, 7.3, 7.8, 3.35, 5.29])
    assert bv.design(sr, genome)[2] == 18.0
    genome[2] = 17.4999
    out = bv.design(sr, genome)
    assert out.dtype == np.float64 and out.shape == (7,) and out[2] == 17.0
    assert math.isnan(bv.design(pv, np.array([math.nan, 1, 1, 1]))[0])
    # Any stride.
    assert bv.design(pv, np.array([1.03, 9, 0.53, 9, 50.0, 9, 100.0, 9])[::2]).tolist() == [
        1.0, 0.5, 50.0, 100.0]
    with pytest.raises(ValueError, match=r"^PressureVessel takes genomes of 4 genes, not 5$"):
        bv.design(pv, np.zeros(5))
    with pytest.raises(ValueError, match=r"^SpeedReducer takes genomes of 7 genes, not 4$"):
        bv.design(sr, np.zeros(4))
    refused = "only the problems with discrete variables have a design"
    for text in ['{"type":"shifted","problem":{"type":"pressure_vessel"},"seed":1}',
                 '["welded_beam"]', '["sphere",4]', '["gear_train"]', '["g01"]']:
        with pytest.raises(ValueError) as e:
            bv.design(text, np.zeros(4))
        assert str(e.value) == refused
    # Read, not built: a bad tolerance is no reading failure.
    with pytest.raises(ValueError) as e:
        bv.design('["g03",-1]', np.zeros(4))
    assert str(e.value) == refused
    for text, message in [
            ("not json", "invalid problem: expected ident at line 1 column 2"),
            ('{"type":"nope"}',
             "invalid problem: data did not match any variant of untagged enum Config"),
            ('{"type":"sphere","dimensions":1.}',
             "invalid problem: dimensions: invalid number at line 1 column 33")]:
        with pytest.raises(ValueError) as e:
            bv.design(text, np.zeros(4))
        assert str(e.value) == message
    with pytest.raises(TypeError, match="genome"):
        bv.design(pv, [1.0, 0.5, 50.0, 100.0])
    with pytest.raises(TypeError, match="genome"):
        bv.design(pv, np.zeros((1, 4)))
    with pytest.raises(TypeError, match="problem"):
        bv.design(3, np.zeros(4))


def test_transforms():
    shifted = '{"type":"shifted","problem":{"type":"rastrigin","dimensions":6},"seed":7}'
    info = bv.problem_info(shifted)
    assert list(info)[-1] == "shift"
    assert info["name"] == "Rastrigin" and info["optimum"]["proven"] is False
    shift = info["shift"]
    assert shift.dtype == np.float64 and shift.shape == (6,)
    moved = 0.0 + shift  # the inner optimum is the origin
    assert np.all(moved >= -5.12 + 0.1 * 10.24 - 1e-12)
    assert np.all(moved <= -5.12 + 0.9 * 10.24 + 1e-12)
    assert np.array_equal(info["optimum"]["solutions"][0], moved)
    assert np.array_equal(bv.problem_info(shifted)["shift"], shift)
    rotated = '["rotated",["rastrigin",5],3]'
    first, second = bv.problem_info(rotated), bv.problem_info(rotated)
    assert list(first)[-2:] == ["matrix", "center"]
    assert first["matrix"].shape == (5, 5) and first["matrix"].flags["C_CONTIGUOUS"]
    assert np.array_equal(first["matrix"], second["matrix"])
    assert np.array_equal(first["center"], second["center"])
    assert np.allclose(first["matrix"] @ first["matrix"].T, np.eye(5), atol=1e-13)
    assert not np.array_equal(bv.problem_info('["rotated",["rastrigin",5],4]')["matrix"],
                              first["matrix"])
    # The rotation keeps the inner first optimal point and its value.
    assert first["optimum"]["solutions"].tolist() == [[0.0] * 5]
    assert bv.evaluate(rotated, first["optimum"]["solutions"]).tolist() == [0.0]
    # A genome is evaluated at center + M (x - center).
    x = np.array([[0.5, -1.0, 2.0, 0.25, 3.0]])
    z = first["center"] + first["matrix"] @ (x[0] - first["center"])
    assert bv.evaluate(rotated, x)[0] == pytest.approx(
        bv.evaluate('["rastrigin",5]', z[None, :])[0], rel=1e-12)
    # Constrained problems may be transformed.
    values, violations = bv.evaluate('["shifted",["g01"],1]', np.zeros((2, 13)))
    assert values.shape == violations.shape == (2,)
    # Other descriptions add nothing.
    assert "shift" not in bv.problem_info('["rastrigin",5]')


@pytest.mark.parametrize("problem, point", [
    # The moved points x - s = (497.2, 470.9, 500) - s lie beyond Schwefel 2.26's box.
    (bv.problems.Shifted(problem=bv.problems.Schwefel2_26(dimensions=3), seed=4),
     [497.205, 470.871, 500.0]),
    (bv.problems.Rotated(problem=bv.problems.Eggholder(), seed=4), [-454.042, -374.331]),
    # G04's bounds are part of its design: shifted, they no longer hold it.
    (bv.problems.Shifted(problem=bv.problems.G04(), seed=4), [78.0, 35.0, 40.0, 45.0, 45.0]),
], ids=["shifted-schwefel", "rotated-eggholder", "shifted-g04"])
def test_a_transform_may_be_beaten_inside_its_bounds_so_its_optimum_is_never_proven(problem,
                                                                                     point):
    optimum = problem.optimum()
    assert optimum["proven"] is False
    values = problem.evaluate(np.array([point]))
    value, violation = (values[0][0], values[1][0]) if isinstance(values, tuple) else (values[0], 0)
    bounds = np.array(problem.info()["bounds"])
    assert np.all(bounds[:, 0] <= point) and np.all(point <= bounds[:, 1])
    assert violation == 0 and value < optimum["value"]


def test_transform_messages():
    cases = [
        ('{"type":"rotated","problem":{"type":"shifted","problem":{"type":"sphere",'
         '"dimensions":0},"seed":1},"seed":2}', "Sphere needs at least 1 dimensions, not 0"),
        ('["rotated",["gear_train"],1]', "Rotated wraps a single-objective problem on real genomes"),
        ('["shifted",["rotated",["gear_train"],1],2]',
         "Rotated wraps a single-objective problem on real genomes"),
        ('["shifted",["gear_train"],1]', "Shifted wraps a single-objective problem on real genomes"),
        ('["rotated",{"type":"zdt1","variables":30},1]',
         "Rotated wraps a single-objective problem on real genomes"),
        ('["shifted",{"type":"zdt1","variables":1},1]', "ZDT1 needs at least 2 variables, not 1"),
        ('["rotated",["sphere",4097],1]',
         "Rotated takes at most 4096 dimensions, counted over nested rotations, not 4097"),
        ('["rotated",["rotated",["sphere",2049],1],2]',
         "Rotated takes at most 4096 dimensions, counted over nested rotations, not 4098"),
        ('["shifted",["shifted",["sphere",8388609],1],2]',
         "Shifted takes at most 16777216 (2^24) dimensions, counted over nested shifts, "
         "not 16777218"),
        ('{"type":"shifted","problem":{"type":"sphere","dimensions":1.}}',
         "invalid problem `problem.dimensions`: invalid number at line 1 column 61"),
        ('{"type":"shifted","problem":{"type":"sphere","dimensions":5}}', NO_MATCH),
        ('{"type":"shifted","problem":{"type":"sphere","dimensions":5},"seed":-1}', NO_MATCH),
    ]
    for text, message in cases:
        with pytest.raises(ValueError) as e:
            bv.problem_info(text)
        assert str(e.value) == message, text
    assert bv.problem_info(
        '{"type":"shifted","problem":{"type":"sphere","dimensions":5},"seed":18446744073709551615}'
    )["name"] == "Sphere"


def sampled(description, count, seed):
    """`count` points drawn evenly in the problem's box, with its corners and centre."""
    bounds = np.array(bv.problem_info(description)["bounds"], dtype=np.float64)
    low, high = bounds[:, 0], bounds[:, 1]
    x = low + np.random.default_rng(seed).random((count, len(low))) * (high - low)
    return np.vstack([x, low, high, (low + high) / 2])


# Every problem with a known optimum, at sizes where random points come near it.
BEATEN = [json.dumps([name]) for name in FIXED] + [
    json.dumps([name, n * (4 if name == "powell" else 1)]) for name, least in SCALABLE.items()
    for n in (max(2, least), 5)] + [json.dumps(["quartic", 3, False])] + [
    json.dumps({"type": "g%02d" % i}) for i in range(1, 25)] + [
    json.dumps({"type": t}) for t in (
        "welded_beam", "welded_beam_ragsdell", "pressure_vessel", "tension_compression_spring",
        "speed_reducer", "three_bar_truss", "cantilever_beam", "car_side_impact")]


@pytest.mark.parametrize("problem", BEATEN)
def test_no_point_of_the_box_beats_the_stated_optimum(problem):
    # A wrong sign, shift, bound or optimum shows as a feasible point below the best value.
    best = bv.problem_info(problem)["optimum"]["value"]
    result = bv.evaluate(problem, sampled(problem, 20000, 7))
    values, violations = result if isinstance(result, tuple) else (result, 0.0 * result)
    feasible = values[violations <= 0]
    assert np.all(feasible >= best - 1e-9 * max(1.0, abs(best))), problem
