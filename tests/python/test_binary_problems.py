import numpy as np
import pytest

import brenvald as bv

ITEMS = '{"type":"knapsack_items","weights":[2,3,4],"profits":[3,4,5],"capacity":5}'


def nk(n, k, kind="adjacent", seed=1):
    return f'{{"type":"nk_landscape","n":{n},"k":{k},"neighborhood":"{kind}","seed":{seed}}}'


def test_optimum_of_one_max():
    o = bv.problem_optimum('{"type":"one_max","bits":100}')
    assert list(o) == ["value", "solutions", "proven"]
    assert o["value"] == 100.0 and o["proven"] is True
    assert o["solutions"].dtype == np.bool_ and o["solutions"].shape == (1, 100)
    assert o["solutions"].all()


def test_optimum_of_a_knapsack():
    o = bv.problem_optimum(ITEMS)
    assert o["value"] == 7.0
    assert o["solutions"].tolist() == [[True, True, False]]
    everything = '{"type":"knapsack_items","weights":[2,3,4],"profits":[3,4,5],"capacity":50}'
    assert bv.problem_optimum(everything)["value"] == 12.0


@pytest.mark.parametrize("problem", [
    '["sphere",2]', '{"type":"gear_train"}', '{"type":"zdt1","variables":30}',
    '{"type":"zdt5","first_bits":30,"substrings":10}',
])
def test_optimum_refuses_other_problems(problem):
    bv.problem_info(problem)
    with pytest.raises(ValueError) as e:
        bv.problem_optimum(problem)
    assert str(e.value) == "problem_optimum is for the problems of brenvald.problems.binary"


def test_optimum_of_nk_landscapes():
    assert bv.problem_optimum(nk(64, 2, "random")) is None
    o = bv.problem_optimum(nk(100, 4))
    assert o["proven"] and o["solutions"].shape == (1, 100)
    assert bv.evaluate(nk(100, 4), o["solutions"].astype(np.float64))[0] == o["value"]


@pytest.mark.parametrize("problem", [
    bv.problems.binary.OneMax(bits=12), bv.problems.binary.LeadingOnes(bits=9),
    bv.problems.binary.KnapsackItems(weights=[3, 4, 5, 9], profits=[3, 5, 6, 10], capacity=12),
    bv.problems.binary.Trap(blocks=3, k=4),
])
def test_a_problem_s_own_optimum_of_bools_is_evaluated(problem):
    # The optimum's solutions and a Binary run's best are bools, the 1s and 0s of the bits.
    solutions = problem.optimum()["solutions"]
    assert solutions.dtype == np.bool_
    for values in (problem.evaluate(solutions), bv.evaluate(problem.to_json(), solutions)):
        values = values[0] if isinstance(values, tuple) else values
        assert values.tolist() == [problem.optimum()["value"]] * len(solutions)
    assert np.array_equal(problem.constraints(solutions[0]),
                          problem.constraints(solutions[0].astype(np.float64)))
    zdt5 = bv.problems.multi.Zdt5(first_bits=5, substrings=2)
    assert zdt5.evaluate(np.ones((1, 15), bool)).tolist() == [[6.0, 2 / 6]]


def test_bools_stay_refused_by_a_problem_of_real_genes():
    with pytest.raises(TypeError, match="dtype bool"):
        bv.problems.Sphere(dimensions=2).evaluate(np.ones((1, 2), bool))


def test_evaluate_bit_strings():
    x = np.zeros((1, 70))
    x[0, :64] = 1
    assert bv.evaluate('{"type":"leading_ones","bits":70}', x).tolist() == [64.0]
    trap = '{"type":"trap","blocks":1,"k":4,"a":0.5,"b":1,"z":3}'
    rows = np.array([[0, 0, 0, 0], [1, 1, 1, 0], [1, 1, 1, 1]], dtype=np.float64)
    assert bv.evaluate(trap, rows).tolist() == [0.5, 0.0, 1.0]
    road = '{"type":"royal_road","blocks":4,"block_size":2,"hierarchical":true}'
    y = np.ones((2, 8))
    y[1, 2:] = 0
    assert bv.evaluate(road, y).tolist() == [24.0, 2.0]
    values = bv.evaluate('{"type":"one_max","bits":5}', np.array([[1, 0, -0.0, 1, 1.0]]))
    assert isinstance(values, np.ndarray) and values.tolist() == [3.0]
    assert bv.evaluate('{"type":"one_max","bits":5}', np.zeros((0, 5))).shape == (0,)


def test_evaluate_and_constraints_of_a_knapsack():
    values, violations = bv.evaluate(ITEMS, np.array([[1.0, 1, 1], [1, 1, 0], [0, 0, 0]]))
    assert values.tolist() == [12.0, 7.0, 0.0]
    assert violations.tolist() == [4.0, 0.0, 0.0]
    assert bv.constraints(ITEMS, np.zeros(3)).tolist() == [-5.0]
    assert bv.constraints('{"type":"one_max","bits":3}', np.ones(3)).tolist() == []


def test_bit_refusals():
    with pytest.raises(ValueError, match=r"^OneMax takes bits, 0 or 1, as genes, not 0.5$"):
        bv.evaluate('{"type":"one_max","bits":2}', np.array([[0.5, 1.0]]))
    with pytest.raises(ValueError, match=r"^OneMax takes genomes of 2 bits, not 3$"):
        bv.constraints('{"type":"one_max","bits":2}', np.ones(3))
    # Values are checked before the length.
    with pytest.raises(ValueError, match=r"^OneMax takes bits, 0 or 1, as genes, not 2$"):
        bv.constraints('{"type":"one_max","bits":2}', np.array([1.0, 2.0, 1.0]))
    with pytest.raises(ValueError, match="has one objective"):
        bv.optimal_front('{"type":"one_max","bits":2}', 10)


def test_problem_info_of_bit_strings():
    d = bv.problem_info('{"type":"one_max","bits":3}')
    assert list(d) == ["name", "genome", "bounds", "objectives", "constraints", "reference",
                       "reference_url"]
    assert d["genome"] == "binary" and d["bounds"] == [(0, 1)] * 3
    assert d["objectives"] == ["maximize"] and d["constraints"] == 0
    assert "optimum" not in d
    assert d["reference_url"] == bv.problem_info('["leading_ones",3]')["reference_url"]
    r1 = bv.problem_info('["royal_road",2,2,false]')
    r2 = bv.problem_info('["royal_road",2,2,true]')
    assert (r1["name"], r2["name"]) == ("RoyalRoadR1", "RoyalRoadR2")
    assert r1["reference_url"] is not None and r2["reference_url"] is None
    k = bv.problem_info(ITEMS)
    assert k["constraints"] == 1
    assert list(k)[-3:] == ["weights", "profits", "capacity"]
    assert (k["weights"], k["profits"], k["capacity"]) == ([2, 3, 4], [3, 4, 5], 5)


def test_generated_knapsacks():
    head = ('{"type":"knapsack","class":{"type":"uncorrelated"},"items":10,"range":100,'
            '"seed":4,"instances":10,"instance":')
    first = bv.problem_info(head + "1}")
    fifth = bv.problem_info(head + "5}")
    assert first["weights"] == fifth["weights"] and first["profits"] == fifth["profits"]
    assert first["capacity"] == sum(first["weights"]) // 11
    assert fifth["capacity"] == 5 * sum(first["weights"]) // 11
    assert bv.problem_info(head + "5}") == fifth
    for cls in ['"uncorrelated"', '["spanner",10,100]']:
        with pytest.raises(ValueError) as e:
            bv.problem_info(head.replace('{"type":"uncorrelated"}', cls) + "1}")
        assert "did not match any variant" in str(e.value)


def test_nk_tables():
    neighbours, contributions = bv.nk_tables(nk(10, 3))
    assert neighbours.dtype == np.int64 and neighbours.shape == (10, 3)
    assert neighbours[0].tolist() == [9, 1, 2] and neighbours[9].tolist() == [8, 0, 1]
    assert contributions.dtype == np.float64 and contributions.shape == (10, 16)
    n1, c1 = bv.nk_tables(nk(1, 0))
    assert n1.shape == (1, 0) and c1.shape == (1, 2)
    scaled = c1 * 2.0 ** 53
    assert ((scaled > 0) & (scaled < 2.0 ** 53) & (scaled % 2 == 1)).all()
    again = bv.nk_tables(nk(10, 3))
    assert (again[1] == contributions).all()
    assert not (bv.nk_tables(nk(10, 3, seed=2))[1] == contributions).all()
    # The landscape's value is the mean of the table entries it reads.
    x = np.array([[1, 0, 1, 1, 0, 0, 1, 0, 1, 1]], dtype=np.float64)
    mean = 0.0
    for i in range(10):
        index = int(x[0, i])
        for j in neighbours[i]:
            index = 2 * index + int(x[0, j])
        mean += contributions[i, index]
    assert bv.evaluate(nk(10, 3), x)[0] == pytest.approx(mean / 10, rel=1e-15)


@pytest.mark.parametrize("problem, message", [
    (nk(1, 1), "invalid setting `k`: must be below n = 1, got 1"),
    (nk(1048576, 4), "invalid setting `k`: the tables of N = 1048576 sites with K = 4 would "
                     "have N 2^(K+1) values, more than 2^24"),
    ('["sphere",2]', "nk_tables is for an NK landscape"),
    ('{"type":"zdt1","variables":30}', "nk_tables is for an NK landscape"),
    ('{"type":"nk_landscape"}', "invalid problem `.`: data did not match any variant of "
                                "untagged enum Config"),
])
def test_nk_tables_refusals(problem, message):
    with pytest.raises(ValueError) as e:
        bv.nk_tables(problem)
    assert str(e.value) == message


def test_nk_tables_at_the_size_limit():
    neighbours, contributions = bv.nk_tables(nk(1048576, 3))
    assert contributions.shape == (1048576, 16)


@pytest.mark.parametrize("problem, message", [
    ('{"type":"one_max","bits":16777217}', "OneMax takes at most 16777216 (2^24) bits, not 16777217"),
    ('{"type":"one_max","bits":0}', "OneMax needs at least 1 bits, not 0"),
    ('{"type":"trap","blocks":1,"k":1}', "invalid setting `k`: a block has at least 2 bits, not 1"),
    ('{"type":"royal_road","blocks":6,"block_size":2,"hierarchical":true}',
     "a hierarchical royal road needs a power of 2 blocks, not 6"),
    ('{"type":"royal_road","blocks":4097,"block_size":4096,"hierarchical":false}',
     "RoyalRoad takes at most 16777216 (2^24) bits, not 16781312"),
    ('{"type":"knapsack_items","weights":[],"profits":[],"capacity":1}',
     "invalid setting `weights`: must have 1 to 2^24 items, got 0"),
    ('{"type":"knapsack_items","weights":[1],"profits":[1],"capacity":9007199254740993}',
     "invalid setting `capacity`: must add up to at most 2^53, got 9007199254740993"),
    ('{"type":"trap","blocks":2,"k":4,"z":4}',
     "invalid setting `z`: must be between 1 and k \u2212 1 = 3, got 4"),
    ('{"type":"trap","blocks":2,"k":4,"a":1,"b":1}',
     "invalid setting `a`: a and b must be finite with 0 \u2264 a < b, got a = 1 and b = 1"),
])
def test_setting_messages(problem, message):
    with pytest.raises(ValueError) as e:
        bv.problem_info(problem)
    assert str(e.value) == message


def test_large_knapsack_optimum_is_cheap():
    # 2^28 cells of the programme's bit table, but only two items' worth of counters.
    o = bv.problem_optimum('{"type":"knapsack_items","weights":[268435455],"profits":[1],'
                           '"capacity":268435455}')
    assert o["value"] == 1.0
