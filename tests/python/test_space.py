"""Named search spaces: the mapping between genes and typed values (at the bounds
too, with every integer one gene wide), the fitness's dict, `best_params`, and
checkpoints resumed with the same space."""
import copy
import json
import math
import pickle

import numpy as np
import pytest

import brenvald as bv
from brenvald import runner

SPACE = bv.Space({"lr": bv.LogUniform(1e-4, 1.0), "depth": bv.IntRange(2, 10),
                  "loss": bv.Choice(["log", "hinge", "huber"]), "x": bv.Uniform(-1.0, 3.0)})
SMALL_BO = dict(raw_samples=64, acquisition_starts=2, hyperparameter_starts=2)


def quadratic(p):
    return ((math.log10(p["lr"]) + 2) ** 2 + (p["depth"] - 7) ** 2
            + (p["loss"] != "hinge") + (p["x"] - 0.5) ** 2)


def log10(v):
    """The library's own log10, which a LogUniform's genes are the logs of."""
    return float(bv.portable_math("log10", np.array([v]))[0])


# (dimension, gene, value): the ends of each gene's range give the end values exactly.
MAPPING = [
    (bv.Uniform(-1.0, 3.0), -1.0, -1.0),
    (bv.Uniform(-1.0, 3.0), 3.0, 3.0),
    (bv.Uniform(-1.0, 3.0), 0.25, 0.25),
    (bv.LogUniform(1e-4, 1.0), -4.0, 1e-4),
    (bv.LogUniform(1e-4, 1.0), 0.0, 1.0),
    (bv.LogUniform(1e-4, 1.0), -2.0, 0.01),
    # Bounds whose log10 doesn't come back through 10**g still come back at the bounds.
    (bv.LogUniform(3e-5, 7.0), log10(3e-5), 3e-5),
    (bv.LogUniform(3e-5, 7.0), log10(7.0), 7.0),
    (bv.LogUniform(2.5, 2.5), log10(2.5), 2.5),
    (bv.IntRange(2, 10), 1.5, 2),
    (bv.IntRange(2, 10), 2.4999999, 2),
    (bv.IntRange(2, 10), 2.5, 3),
    (bv.IntRange(2, 10), 9.5, 10),
    (bv.IntRange(2, 10), 10.5, 10),
    (bv.IntRange(-3, -1), -3.5, -3),
    (bv.IntRange(-3, -1), -0.5, -1),
    (bv.IntRange(-3, -1), -2.0, -2),
    (bv.IntRange(4, 4), 3.5, 4),
    (bv.IntRange(4, 4), 4.5, 4),
    (bv.IntRange(-2 ** 50, 2 ** 50), 2 ** 50 + 0.5, 2 ** 50),
    (bv.IntRange(-2 ** 50, 2 ** 50), -2 ** 50 - 0.5, -2 ** 50),
    (bv.Choice(["a", "b", "c"]), -0.5, "a"),
    (bv.Choice(["a", "b", "c"]), 0.5, "b"),
    (bv.Choice(["a", "b", "c"]), 2.5, "c"),
    (bv.Choice([None]), 0.5, None),
]


@pytest.mark.parametrize("dimension, gene, value", MAPPING)
def test_genes_map_to_values(dimension, gene, value):
    low, high = dimension.bounds()
    assert low <= gene <= high
    got = dimension.value(gene)
    assert got == value and type(got) is type(value)
    # And back: the gene written for the value gives the value again.
    assert dimension.value(dimension.gene(value)) == value


def test_bounds_of_the_genes():
    assert SPACE.genome().to_dict() == {
        "type": "real", "bounds": [[-4.0, 0.0], [1.5, 10.5], [-0.5, 2.5], [-1.0, 3.0]]}


@pytest.mark.parametrize("dimension", [bv.IntRange(0, 3), bv.IntRange(-7, -5),
                                       bv.Choice(["a", "b", "c", "d", "e"])])
def test_every_whole_value_is_one_gene_wide(dimension):
    low, high = dimension.bounds()
    count = round(high - low)
    # An even grid of the gene's range, both ends in: each value gets the same share.
    grid = np.linspace(low, high, 1000 * count + 1)
    values = [dimension.value(g) for g in grid]
    shares = [values.count(v) for v in dict.fromkeys(values)]
    assert len(shares) == count
    assert max(shares) - min(shares) <= 1, shares
    # Uniform draws of the library's random genomes reach the end values as often.
    drawn = [dimension.value(float(bv.random_real([(low, high)], seed)[0]))
             for seed in range(200 * count)]
    shares = [drawn.count(v) for v in dict.fromkeys(values)]
    assert min(shares) > 0.75 * 200 and max(shares) < 1.25 * 200, shares


def _cell(gene, low, high):
    """The value of an IntRange by exact arithmetic: k owns [k - 0.5, k + 0.5)."""
    from fractions import Fraction
    k = math.floor(Fraction(gene) + Fraction(1, 2))
    return min(max(k, low), high)


@pytest.mark.parametrize("low, high", [(-2 ** 50, 2 ** 50), (2 ** 50 - 3, 2 ** 50),
                                       (-2 ** 50, -2 ** 50 + 2), (-3, 5)])
def test_whole_values_are_exact_across_the_range(low, high):
    # Genes at and beside every cell's edges, near 0 and near both ends of the range.
    dimension = bv.IntRange(low, high)
    a, b = dimension.bounds()
    genes = {a, b, 0.4, -0.4, 0.5, -0.5, 0.49999999999999994, -0.49999999999999994}
    for centre in (0, low, high, (low + high) // 2):
        for step in range(-4, 5):
            edge = float(centre) + step * 0.5
            genes |= {edge, math.nextafter(edge, -math.inf), math.nextafter(edge, math.inf)}
    genes = [g for g in genes if a <= g <= b]
    assert len(genes) > 15
    wrong = [(g, dimension.value(g), _cell(g, low, high)) for g in genes
             if dimension.value(g) != _cell(g, low, high)]
    assert not wrong
    choice = bv.Choice(list(range(7)))
    assert [choice.value(g) for g in (0.49999999999999994, 0.5, 5.499999999999999, 6.5)] == [
        0, 1, 5, 6]


@pytest.mark.parametrize("low, high", [(1e-4, 1.0), (1e-3, 1e3), (0.5, 2.0), (3.0, 7.0),
                                       (1e-300, 1e300)])
def test_a_log_uniform_value_encodes_to_a_gene_that_gives_it_back(low, high):
    # log10 of a decoded value may miss its gene by an ulp, whose value is an ulp off.
    dimension = bv.LogUniform(low, high)
    genes = np.random.default_rng(5).uniform(*dimension.bounds(), 2000)
    values = [dimension.value(float(g)) for g in genes]
    assert [v for v in values if dimension.value(dimension.gene(v)) != v] == []


@pytest.mark.parametrize("low, high, value", [
    (1e-3, 1e3, 1.0), (0.5, 2.0, 1.25), (0.5, 2.0, 0.8), (1e-3, 1e3, 1.0000000000000002),
    (1e-5, 1e-1, 1e-3), (1e-300, 1e300, 1.5)])
def test_a_log_uniform_value_whose_log_gives_it_back_encodes_to_its_log(low, high, value):
    # Near 1, 10**g is flat across several genes: the log itself, not one beside it.
    dimension = bv.LogUniform(low, high)
    assert dimension.value(log10(value)) == value
    assert dimension.gene(value) == log10(value)
    space = bv.Space({"v": dimension})
    assert space.encode({"v": value}).tolist() == [log10(value)]


def test_a_log_uniform_maps_by_the_library_functions():
    # The C library's pow and log10 round otherwise on CPUs with FMA; the library's own give
    # the same bits on every CPU.
    dimension = bv.LogUniform(3e-5, 7.0)
    assert dimension.bounds() == (log10(3e-5), log10(7.0))
    genes = np.random.default_rng(8).uniform(*dimension.bounds(), 3000)
    values = [dimension.value(float(g)) for g in genes]
    powers = bv.portable_math("pow", np.full(len(genes), 10.0), genes)
    assert values == np.clip(powers, 3e-5, 7.0).tolist()


def test_a_nan_gene_has_no_value():
    for dimension in [bv.Uniform(0, 1), bv.LogUniform(1e-3, 1.0), bv.IntRange(0, 3),
                      bv.Choice(["a", "b"])]:
        with pytest.raises(ValueError, match="has no value at a NaN gene"):
            dimension.value(math.nan)
    with pytest.raises(ValueError, match="the gene of 'depth' is NaN, which gives no value"):
        SPACE.decode([-3.0, math.nan, 1.0, 0.0])
    # Infinite genes are clamped as any gene beyond the range.
    assert SPACE.decode([-math.inf, math.inf, -math.inf, math.inf]) == {
        "lr": 1e-4, "depth": 10, "loss": "log", "x": 3.0}


def test_options_that_compare_as_arrays():
    options = [np.zeros(3), np.arange(3.0), np.ones(3)]
    space = bv.Space({"w": bv.Choice(options), "n": bv.IntRange(0, 2)})
    assert space.encode({"w": np.arange(3.0), "n": 1}).tolist() == [1.0, 1.0]
    assert space.encode({"w": np.ones(3), "n": 0}).tolist() == [2.0, 0.0]
    with pytest.raises(ValueError, match="is not one of the options"):
        space.encode({"w": np.full(3, 7.0), "n": 0})
    again = bv.Space({"w": bv.Choice([o.copy() for o in options]), "n": bv.IntRange(0, 2)})
    assert again == space and hash(again) == hash(space)
    assert bv.Space({"w": bv.Choice(options[:2] + [np.ones(2)]), "n": bv.IntRange(0, 2)}) != space
    # Options equal across types hash as equal too, and so do bounds.
    assert hash(bv.Uniform(-0.0, 1)) == hash(bv.Uniform(0.0, 1.0)) and \
        bv.Uniform(-0.0, 1) == bv.Uniform(0.0, 1.0)
    for a, b in [(np.int64(4), 4), (1.0, 1), (np.float32(0.5), 0.5)]:
        assert bv.Choice([a, "x"]) == bv.Choice([b, "x"])
        assert hash(bv.Space({"c": bv.Choice({a: {}, "x": {}})})) == \
            hash(bv.Space({"c": bv.Choice({b: {}, "x": {}})}))


# A NaN option, as a copy of the space holds it (pickled, on a worker, read from a trial).
NAN_OPTIONS = [
    ([math.nan, 1.0], math.nan, 0),
    ([1.0, np.float64(math.nan)], float("nan"), 1),
    ([np.array([math.nan, 2.0]), "x"], np.array([math.nan, 2.0]), 0),
    (["a", np.array([1.0, math.nan], dtype=np.float32)],
     np.array([1.0, math.nan], dtype=np.float32), 1),
]


@pytest.mark.parametrize("options, value, index", NAN_OPTIONS)
def test_a_nan_option_is_the_option_in_every_copy(options, value, index):
    space = bv.Space({"v": bv.Choice(options), "x": bv.Uniform(0.0, 1.0)})
    assert space.encode({"v": value, "x": 0.5}).tolist() == [index, 0.5]
    again = pickle.loads(pickle.dumps(space))
    assert again == space and hash(again) == hash(space)
    assert again.encode(space.decode([index, 0.5])).tolist() == [index, 0.5]
    # A NaN is no number but a NaN.
    with pytest.raises(ValueError, match="is not one of the options"):
        space.encode({"v": 0.0 if np.ndim(value) == 0 else np.zeros(2), "x": 0.5})


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_a_space_pickles_at_every_protocol(protocol):
    space = bv.Space({**SPACE, "w": bv.Choice([np.zeros(2), None, "x"])})
    again = pickle.loads(pickle.dumps(space, protocol))
    assert again == space and list(again) == list(space)
    assert again["lr"].bounds() == space["lr"].bounds()


def test_out_of_range_genes_are_clamped():
    assert bv.IntRange(2, 10).value(-100.0) == 2 and bv.IntRange(2, 10).value(1e9) == 10
    assert bv.LogUniform(1e-3, 1.0).value(5.0) == 1.0
    assert bv.Choice(["a", "b"]).value(7.0) == "b"
    assert bv.Uniform(0, 1).value(-0.5) == 0.0


def test_decode_and_encode():
    genes = np.array([-3.0, 6.6, 1.2, 0.125])
    params = SPACE.decode(genes)
    assert params == {"lr": pytest.approx(1e-3), "depth": 7, "loss": "hinge", "x": 0.125}
    assert list(params) == ["lr", "depth", "loss", "x"]
    assert SPACE.decode(SPACE.encode(params)) == params
    assert SPACE.encode({"lr": 1e-4, "depth": 10, "loss": "huber", "x": 3.0}).tolist() == [
        -4.0, 10.0, 2.0, 3.0]


ERRORS = [
    (lambda: bv.Uniform(1.0, 0.0), ValueError, "Uniform: low must be at most high"),
    (lambda: bv.Uniform(0.0, math.inf), ValueError, "Uniform.high: must be a finite number"),
    # Bounds a Real genome refuses: its range must have a finite width.
    (lambda: bv.Uniform(-1.7e308, 1.7e308), ValueError,
     "Uniform: high - low must be a finite number, got -1.7e+308 and 1.7e+308"),
    (lambda: bv.Uniform("0", 1), TypeError, "Uniform.low: must be a number"),
    # float() would keep the real part alone, or overflow without naming the bound.
    (lambda: bv.Uniform(np.complex128(0.5 + 1j), 1), TypeError,
     "Uniform.low: must be a number, got np.complex128(0.5+1j)"),
    (lambda: bv.LogUniform(1, 10 ** 400), ValueError,
     "LogUniform.high: must be within the range of a 64-bit float, got 1.000000e+400"),
    (lambda: bv.Space({"a": bv.Uniform(0, 1)}).encode({"a": np.complex128(0.5 + 1j)}),
     TypeError, "a Uniform value: must be a number, got np.complex128(0.5+1j)"),
    (lambda: bv.LogUniform(0.0, 1.0), ValueError, "LogUniform: 0 < low <= high is needed"),
    (lambda: bv.LogUniform(2.0, 1.0), ValueError, "LogUniform: 0 < low <= high is needed"),
    (lambda: bv.IntRange(1.0, 3), TypeError, "IntRange.low: must be a whole number, got 1.0"),
    (lambda: bv.IntRange(True, 3), TypeError, "IntRange.low: must be a whole number"),
    (lambda: bv.IntRange(5, 3), ValueError, "IntRange: low must be at most high"),
    (lambda: bv.IntRange(0, 2 ** 51), ValueError, "must lie within -2^50 and 2^50"),
    (lambda: bv.Choice([]), ValueError, "Choice needs at least one option"),
    (lambda: bv.Choice("abc"), TypeError,
     "Choice takes a sequence of options, or a dict of options to their parameters, got str"),
    (lambda: bv.Space({}), ValueError, "Space needs at least one parameter"),
    (lambda: bv.Space({"a": (0, 1)}), TypeError, "'a' is Uniform, LogUniform, IntRange or Choice"),
    (lambda: bv.Space({1: bv.Uniform(0, 1)}), TypeError, "a parameter's name is a str"),
    (lambda: SPACE.decode([0.0, 2.0]), ValueError, "a genome of this space has 4 genes"),
    (lambda: SPACE.encode({"lr": 0.1}), KeyError, "no value for the parameter 'depth'"),
    (lambda: SPACE.encode({"lr": 0.1, "depth": 3, "loss": "log", "x": 0.0, "y": 1}), KeyError,
     "the space has no parameter 'y'"),
    (lambda: SPACE.encode({"lr": 2.0, "depth": 3, "loss": "log", "x": 0.0}), ValueError,
     "2.0 is outside LogUniform(0.0001, 1.0)"),
    (lambda: SPACE.encode({"lr": 0.1, "depth": 11, "loss": "log", "x": 0.0}), ValueError,
     "11 is outside IntRange(2, 10)"),
    (lambda: SPACE.encode({"lr": 0.1, "depth": 3, "loss": "l1", "x": 0.0}), ValueError,
     "'l1' is not one of the options"),
    # Parameters given as a plain dict, as other tuners take them.
    (lambda: bv.run(genome={"lr": bv.LogUniform(1e-4, 1.0)}, algorithm=bv.Ga(),
                    fitness=quadratic, stop=bv.Stop(generations=1)), TypeError,
     "Run.genome: a dict of Uniform, LogUniform, IntRange or Choice is a search space: give it "
     "as bv.Space({...}), whose genome the run searches"),
    (lambda: bv.AskTell(genome={"k": bv.IntRange(1, 3)}, algorithm=bv.Ga(),
                        stop=bv.Stop(generations=1)), TypeError,
     "Run.genome: a dict of Uniform, LogUniform, IntRange or Choice is a search space"),
    (lambda: bv.run(genome=SPACE, algorithm=bv.Lbfgsb(), fitness=quadratic,
                    gradient=lambda x: x, stop=bv.Stop(generations=1)), TypeError,
     "a Space's fitness takes named values, which have no gradient"),
    # An AskTell as run: it refused them at the first tell, asking gradients of no genes.
    (lambda: bv.AskTell(genome=SPACE, algorithm=bv.Lbfgsb(), combined_gradient=True,
                        stop=bv.Stop(generations=1)), TypeError,
     "a Space's fitness takes named values, which have no gradient"),
    (lambda: bv.AskTell(genome=SPACE, algorithm=bv.FirstOrder(gradients="supplied"),
                        stop=bv.Stop(generations=1)), TypeError,
     "a Space's fitness takes named values, which have no gradient"),
    (lambda: bv.AskTell(genome=SPACE, algorithm=bv.Mma(), stop=bv.Stop(generations=1)),
     TypeError, "a Space's fitness takes named values, which have no gradient"),
    # And run as the AskTell: supplied gradients, alone or in a stage, with none given.
    (lambda: bv.run(genome=SPACE, algorithm=bv.Continuation(
        algorithm=bv.FirstOrder(gradients="supplied"), stages=2), fitness=quadratic,
                    on_stage=lambda *a: None, stop=bv.Stop(generations=1)), TypeError,
     "a Space's fitness takes named values, which have no gradient"),
    (lambda: bv.run(genome=SPACE, algorithm=bv.Lbfgsb(gradients="supplied"), fitness=quadratic,
                    stop=bv.Stop(generations=1)), TypeError,
     "a Space's fitness takes named values, which have no gradient"),
    (lambda: bv.run(genome=SPACE, algorithm=bv.Mma(), fitness=quadratic,
                    stop=bv.Stop(generations=1)), TypeError,
     "a Space's fitness takes named values, which have no gradient: Lbfgsb and FirstOrder "
     "take a Space with their own differences, and with gradients given, or with Mma, use a "
     "bv.Real genome"),
    # Named values given as a start: the methods that take trees don't read them as one.
    (lambda: bv.run(genome=SPACE, algorithm=bv.Ga(initial_genomes=[{"lr": 0.1}]),
                    fitness=quadratic, stop=bv.Stop(generations=1)), TypeError,
     "Ga.initial_genomes[0]: a genome is a list of numbers, got a dict (a Space gives one of "
     "its parameters as `space.encode(params)`)"),
    (lambda: bv.run(genome=SPACE, algorithm=bv.Nsga2(initial_genomes=[
        SPACE.encode({"lr": 0.1, "depth": 3, "loss": "log", "x": 0.0}), {"lr": 0.1}]),
                    objectives=["minimize"] * 2, fitness=lambda p: [quadratic(p), p["depth"]],
                    stop=bv.Stop(generations=1)), TypeError,
     "Nsga2.initial_genomes[1]: a genome is a list of numbers, got a dict"),
    (lambda: bv.AskTell(genome=SPACE, algorithm=bv.Moead(initial_genomes=[{"lr": 0.1}]),
                        objectives=["minimize"] * 2, stop=bv.Stop(generations=1)), TypeError,
     "Moead.initial_genomes[0]: a genome is a list of numbers, got a dict"),
    # The values themselves, as scikit-optimize's x0 holds them, are no genes of a Space.
    (lambda: bv.run(genome=SPACE, algorithm=bv.Bo(initial_genomes=[[0.01, 3, 0, 0.0]]),
                    fitness=quadratic, stop=bv.Stop(evaluations=5)), ValueError,
     "Bo.initial_genomes row 0: gene 0 is 0.01, outside -4.0..=0.0; a Space's genome holds "
     "genes, not the values (a LogUniform's gene is the log10 of its value, a Choice's its "
     "option's index): give a start as `space.encode(params)`"),
    (lambda: bv.AskTell(genome=SPACE, algorithm=bv.Cmaes(initial_mean=[-2, 3, 1, 5.0]),
                        stop=bv.Stop(evaluations=5)), ValueError,
     "Cmaes.initial_mean: gene 3 is 5, outside -1.0..=3.0; a Space's genome holds genes"),
    (lambda: bv.Cmaes(initial_mean={"lr": 0.1}), TypeError,
     "Cmaes.initial_mean: a genome is a list of numbers, got a dict (a Space gives one of its "
     "parameters as `space.encode(params)`)"),
    (lambda: bv.OpenEs.from_dict({"type": "open_es", "initial_mean": {"lr": 0.1}}), TypeError,
     "OpenEs.initial_mean: a genome is a list of numbers, got a dict"),
    # The peers' forms of a parameter, refused with how this space says them. hyperopt's
    # loguniform takes the logs of its bounds:
    (lambda: bv.LogUniform(math.log(1e-5), math.log(1e-1)), ValueError,
     "the bounds are the values themselves, not their logs as hyperopt's loguniform(label, a, "
     "b) takes them: that is LogUniform(math.exp(a), math.exp(b))"),
    (lambda: bv.Uniform(1e-5, 1e-1, log=True), TypeError,
     "unexpected keyword argument 'log': a log scale is bv.LogUniform(low, high)"),
    (lambda: bv.Uniform(1e-6, 1e-1, prior="log-uniform"), TypeError,
     "scikit-optimize's prior=\"log-uniform\" is bv.LogUniform(low, high)"),
    (lambda: bv.Uniform(0.0, 1.0, step=0.1), TypeError,
     "optuna's step=s from low to high is bv.IntRange(0, round((high - low) / s))"),
    (lambda: bv.LogUniform(1e-3, 1.0, q=0.1), TypeError, "hyperopt's q= rounds"),
    (lambda: bv.IntRange(0, 10, step=2), TypeError,
     "an IntRange steps by 1: optuna's suggest_int(name, low, high, step=s) is "
     "bv.Choice(list(range(low, high + 1, s)))"),
    (lambda: bv.IntRange(1, 100, log=True), TypeError,
     "optuna's suggest_int(..., log=True) is a bv.LogUniform rounded in the fitness"),
    (lambda: bv.LogUniform(lower=1e-3, upper=1.0), TypeError,
     "nevergrad's lower= and upper= are low= and high="),
    (lambda: bv.Uniform(0.0, 1.0, name="x"), TypeError, "a parameter's name is its key"),
    (lambda: bv.Choice(["a", "b"], repetitions=2), TypeError,
     "nevergrad's repetitions=k are k Choices"),
    (lambda: bv.Uniform("x", 0, 1), TypeError,
     "Uniform takes no label: a parameter's name is its key, bv.Space({'x': bv.Uniform(0, 1)}), "
     "where hyperopt writes 'x' first"),
    (lambda: bv.LogUniform("lr", -5.0, 0.0), TypeError,
     "bv.Space({'lr': bv.LogUniform(math.exp(-5.0), math.exp(0.0))})"),
    (lambda: bv.Choice("kernel", ["rbf", "linear"]), TypeError,
     "bv.Space({'kernel': bv.Choice(['rbf', 'linear'])})"),
    # scikit-optimize's dimensions: a list, and shorthand tuples and lists.
    (lambda: bv.Space([bv.Uniform(0, 1)]), TypeError,
     "got list: a list of dimensions, as scikit-optimize takes, is named here"),
    (lambda: bv.Space({"k": (1, 10)}), TypeError,
     "got tuple (scikit-optimize's (1, 10) is bv.IntRange(1, 10); bayes_opt's pbounds (1, 10) "
     "is bv.Uniform(1, 10))"),
    (lambda: bv.Space({"x": (1.0, 10.0)}), TypeError,
     "got tuple (scikit-optimize's (1.0, 10.0) is bv.Uniform(1.0, 10.0))"),
    (lambda: bv.Space({"x": (1e-6, 0.1, "log-uniform")}), TypeError,
     "is bv.LogUniform(1e-06, 0.1))"),
    (lambda: bv.Space({"c": ["a", "b"]}), TypeError,
     "got list (a list of options, as scikit-learn's searches and scikit-optimize take it, is "
     "bv.Choice([...]))"),
    (lambda: bv.run(genome=[bv.Uniform(0, 1)], algorithm=bv.Ga(), fitness=quadratic,
                    stop=bv.Stop(generations=1)), TypeError,
     "got list: a list of Uniform, LogUniform, IntRange or Choice is a search space once named"),
    (lambda: bv.run(genome=[(-5.0, 10.0), (0.0, 15.0)], algorithm=bv.Bo(), fitness=quadratic,
                    stop=bv.Stop(evaluations=3)), TypeError,
     "got list: a list of (low, high) pairs is bv.Real(bounds=[...])"),
]


@pytest.mark.parametrize("low, high, noted", [
    (0, 1, True), (0.0, 1e-3, True), (-1.0, 10.0, True),
    # Wholly below 0, hyperopt's logs as the message says; high below low, a slip.
    (-5.0, -1.0, False), (1.0, 0.5, False),
])
def test_a_log_range_that_reaches_zero_says_a_log_scale_never_does(low, high, noted):
    with pytest.raises(ValueError) as caught:
        bv.LogUniform(low, high)
    assert str(caught.value).startswith("LogUniform: 0 < low <= high is needed")
    notes = getattr(caught.value, "__notes__", [])
    assert notes == ([f"a log scale never reaches 0 (nor do optuna's log=True and "
                      f"scikit-optimize's \"log-uniform\"): give the smallest value that "
                      f"counts as low, LogUniform(1e-6, {high!r}) for one, or "
                      f"bv.Uniform({low!r}, {high!r}) for a linear scale"] if noted else [])


@pytest.mark.parametrize("make, error, text", ERRORS)
def test_refusals(make, error, text):
    with pytest.raises(error, match=None) as caught:
        make()
    assert text in str(caught.value)


@pytest.mark.parametrize("name, several, hint", [
    ("x", False, "scikit-optimize's x, the values, is best_params (by name); best_genome holds "
     "the genes"),
    ("xbest", False, "pycma's xbest, the values, is best_params (by name); best_genome holds "
     "the genes"),
    ("X", True, "pymoo's X, the values, is front_params (by name); front_genomes holds the "
     "genes"),
    ("x_iters", False, "the points a run scored are not kept: history=True keeps a row a "
     "generation, population the genomes the run ended with"),
    ("fun", False, "scipy's fun is best_fitness"),
    ("kwargs", True, "nevergrad's kwargs are front_params"),
])
def test_a_peers_name_for_the_values_of_a_space_run_names_its_params(name, several, hint):
    # A Space's genome holds genes, not the values the peers' x holds.
    algorithm = bv.Nsga2(seed=1, population_size=8) if several else bv.De(seed=1,
                                                                           population_size=8)
    fitness = (lambda p: [quadratic(p), p["x"]]) if several else quadratic
    r = bv.run(genome=SPACE, algorithm=algorithm, fitness=fitness,
               objectives=["minimize"] * (2 if several else 1), stop=bv.Stop(generations=2))
    with pytest.raises(AttributeError) as e:
        getattr(r, name)
    assert str(e.value) == (f"this result has no `{name}`: its keys are " + ", ".join(r.keys())
                            + f"; {hint}")


@pytest.mark.parametrize("value, option", [
    (1, 0), (True, 1), (float("1.0"), 2), (np.float64(1.0), 2), (np.int64(1), 0),
    (np.True_, 1), (0, 3), (False, 4), (None, 5), (np.float32(0.0), 6)])
def test_options_equal_across_kinds_encode_to_their_own_kind(value, option):
    # optuna's categorical choices may mix None, bools and numbers: True is no 1 there.
    space = bv.Space({"c": bv.Choice([1, True, 1.0, 0, False, None, 0.0])})
    assert space.encode({"c": value})[0] == option
    got = space.decode(space.encode({"c": value}))["c"]
    assert got == value and type(got) is type(space["c"].options[option])


def test_params_on_a_run_of_another_genome_say_it_gives_genomes():
    r = bv.run(genome=bv.Real(bounds=[(0, 1)]), algorithm=bv.De(seed=1, population_size=8),
               fitness=lambda x: float(x[0]), stop=bv.Stop(generations=1))
    with pytest.raises(AttributeError) as e:
        r.best_params
    assert str(e.value).endswith("; best_params holds a bv.Space run's values by name; a run "
                                 "of another genome gives best_genome")


def suggesting(trial):
    return (trial.suggest_float("x", -10, 10) - 2) ** 2


@pytest.mark.parametrize("genome, batch, got", [
    (bv.Space({"x": bv.Uniform(-10, 10)}), False, "the fitness got a dict of the Space's values"),
    (bv.Space({"x": bv.Uniform(-10, 10)}), True, "the fitness got a list, each a dict of the"),
    (bv.Real(bounds=[(-10, 10)]), False, "the fitness got the genome, not an optuna trial"),
])
def test_an_optuna_objective_is_told_how_to_name_its_parameters(genome, batch, got):
    with pytest.raises(AttributeError, match="suggest_float") as caught:
        bv.run(genome=genome, algorithm=bv.De(seed=1), fitness=suggesting, batch=batch,
               stop=bv.Stop(evaluations=20))
    notes = caught.value.__notes__
    assert len(notes) == 1 and notes[0].startswith(got)
    assert 'bv.Space({"x": bv.Uniform(-10, 10), ...}) as genome=' in notes[0]


def test_the_fitness_gets_typed_values_and_the_result_names_them():
    marker = object()
    space = bv.Space({"n": bv.IntRange(1, 3), "f": bv.LogUniform(0.1, 10.0),
                      "o": bv.Choice([marker, "other"]), "u": bv.Uniform(0, 1)})
    seen = []

    def fitness(p):
        seen.append(p)
        return p["n"] + p["f"] + (p["o"] is not marker) + p["u"]

    r = bv.run(genome=space, algorithm=bv.Ga(seed=3, population_size=20), fitness=fitness,
               stop=bv.Stop(generations=5))
    assert all(type(p["n"]) is int and type(p["f"]) is float and type(p["u"]) is float
               and (p["o"] is marker or p["o"] == "other") for p in seen)
    assert r.best_params == space.decode(r.best_genome)
    assert r.best_fitness == fitness(r.best_params)
    assert r.best_params["o"] is marker


def test_batch_fitness_gets_a_list_of_dicts_and_equals_the_serial_run():
    algorithm = bv.De(seed=5, population_size=12)
    stop = bv.Stop(generations=6)
    serial = bv.run(genome=SPACE, algorithm=algorithm, fitness=quadratic, stop=stop)
    sizes = []

    def many(ps):
        sizes.append(len(ps))
        assert all(isinstance(p, dict) for p in ps)
        return [quadratic(p) for p in ps]

    batch = bv.run(genome=SPACE, algorithm=algorithm, fitness=many, batch=True, stop=stop)
    assert sizes and set(sizes) <= {12}
    assert batch.best_params == serial.best_params
    assert batch.best_genome.tolist() == serial.best_genome.tolist()


@pytest.mark.parametrize("form", ["genome", "Run", "dict", "record", "text", "AskTell"])
def test_a_space_given_every_way_runs_the_same(form):
    algorithm, stop = bv.Bo(seed=2, **SMALL_BO), bv.Stop(evaluations=14)
    whole = bv.Run(genome=SPACE, algorithm=algorithm, stop=stop)
    if form == "genome":
        r = bv.run(genome=SPACE, algorithm=algorithm, fitness=quadratic, stop=stop)
    elif form == "Run":
        r = bv.run(whole, quadratic)
    elif form == "dict":
        r = bv.run({"genome": SPACE, "algorithm": algorithm, "objectives": ["minimize"],
                    "stop": stop}, quadratic)
    elif form in ("record", "text"):
        # The Run's own record, which holds the space: its fitness gets the named values.
        r = bv.run(whole.to_dict() if form == "record" else whole.to_json(), quadratic)
    else:
        asker = bv.AskTell(whole.to_json())
        while not asker.done:
            asker.tell([quadratic(p) for p in asker.ask()])
        r = asker.result()
    plain = bv.run(genome=SPACE.genome(), algorithm=algorithm,
                   fitness=lambda x: quadratic(SPACE.decode(x)), stop=stop)
    assert r.best_genome.tolist() == plain.best_genome.tolist()
    assert r.best_params == SPACE.decode(plain.best_genome)
    assert "best_params" not in plain


@pytest.mark.parametrize("space, name", [
    (bv.Space({"a": bv.LogUniform(0.1, 5.0), "b": bv.Uniform(-5.0, 5.0)}), "'a' is a LogUniform"),
    (bv.Space({"a": bv.Uniform(-5.0, 5.0), "b": bv.IntRange(-5, 5)}), "'b' is an IntRange"),
    (bv.Space({"a": bv.Uniform(-5.0, 5.0), "b": bv.Choice(["x", "y"])}), "'b' is a Choice"),
    (bv.Space({"a": bv.Uniform(-5.0, 5.0), "b": bv.Uniform(-5.0, 5.0)}), None),
], ids=["log", "int", "choice", "uniform"])
@pytest.mark.parametrize("form", ["genome", "Run"])
def test_a_problem_reads_genes_so_a_space_gives_it_uniform_dimensions_alone(space, name, form):
    problem = bv.problems.Himmelblau()
    algorithm, stop = bv.De(seed=3), bv.Stop(generations=4)

    def go():
        if form == "genome":
            return bv.run(genome=space, algorithm=algorithm, problem=problem, stop=stop)
        return bv.run(bv.Run(genome=space, algorithm=algorithm, stop=stop), problem=problem)

    if name is not None:
        # Evaluated at its genes, the problem's best would not be the best_params' value.
        with pytest.raises(TypeError, match=f"^a built-in problem takes the genes as they are, "
                                            f"and the Space's {name}, whose genes are not"):
            go()
        return
    r = go()
    plain = bv.run(genome=space.genome(), algorithm=algorithm, problem=problem, stop=stop)
    assert r.best_genome.tolist() == plain.best_genome.tolist()
    assert r.best_fitness == problem.evaluate(r.best_genome[None])[0] == plain.best_fitness
    assert r.best_params == space.decode(plain.best_genome)


def test_several_objectives_give_front_params():
    r = bv.run(genome=SPACE, algorithm=bv.Nsga2(seed=1, population_size=12),
               objectives=["minimize", "minimize"],
               fitness=lambda p: [quadratic(p), p["depth"]], stop=bv.Stop(generations=4))
    assert len(r.front_params) == len(r.front_genomes)
    for params, objectives in zip(r.front_params, r.front_objectives):
        assert objectives[1] == params["depth"]


@pytest.mark.parametrize("split", [0, 3, 6])
def test_a_resumed_run_equals_the_unbroken_one(tmp_path, split):
    def stop(g):
        return bv.Stop(generations=g)

    algorithm = bv.Bo(seed=4, initial_points=6, **SMALL_BO)
    unbroken = bv.run(genome=SPACE, algorithm=algorithm, fitness=quadratic, stop=stop(6))
    path = tmp_path / "space.ckpt"
    bv.run(genome=SPACE, algorithm=algorithm, fitness=quadratic, stop=stop(split),
           checkpoint=path, checkpoint_every=1)
    # A space made again, equal to the first, describes the same genome.
    again = pickle.loads(pickle.dumps(SPACE))
    assert again == SPACE and again is not SPACE
    resumed = bv.run(genome=again, algorithm=algorithm, fitness=quadratic, stop=stop(6),
                     resume=path)
    assert resumed.best_genome.tolist() == unbroken.best_genome.tolist()
    assert resumed.best_params == unbroken.best_params
    assert resumed.evaluations == unbroken.evaluations


def test_resuming_with_another_space_is_refused(tmp_path):
    path = tmp_path / "space.ckpt"
    algorithm = bv.Bo(seed=4, initial_points=6, **SMALL_BO)
    bv.run(genome=SPACE, algorithm=algorithm, fitness=quadratic, stop=bv.Stop(generations=1),
           checkpoint=path, checkpoint_every=1)
    other = bv.Space({**SPACE, "depth": bv.IntRange(2, 12)})
    with pytest.raises(ValueError, match="genome"):
        bv.run(genome=other, algorithm=algorithm, fitness=quadratic,
               stop=bv.Stop(generations=2), resume=path)


def old_space():
    """A space whose LogUniform bounds are the C library's log10 (as builds before the
    library's own made them) where the two differ, at 0.6, 90 and 40, and a like one."""
    return bv.Space({
        "a": bv.LogUniform(0.6, 90.0), "b": bv.LogUniform(1e-3, 40.0),
        "k": bv.Choice({"p": {"c": bv.LogUniform(40.0, 90.0)}, "q": {}}),
        "x": bv.Uniform(0.0, 1.0)})


def at_bounds(p):
    # Pushes a to its low bound, b and c to their high ones, where genes are clamped.
    branch = -math.log(p["c"]) / 4.5 if p["k"] == "p" else 0.0
    return math.log(p["a"]) - math.log(p["b"]) + (p["x"] - 0.3) ** 2 + branch


@pytest.mark.parametrize("form", ["genome", "Run", "dict", "AskTell"])
def test_a_checkpoint_of_the_c_librarys_bounds_resumes_as_it_was(tmp_path, monkeypatch, form):
    with monkeypatch.context() as patched:
        patched.setattr(bv.space, "_log10", math.log10)
        old = old_space()
    new = old_space()
    assert [old[k].bounds() != new[k].bounds() for k in "ab"] == [True, True]
    algorithm = bv.Pso(seed=5, population_size=10)

    def go(space, generations, **kwargs):
        stop = bv.Stop(generations=generations)
        if form == "genome":
            return bv.run(genome=space, algorithm=algorithm, fitness=at_bounds, stop=stop,
                          **kwargs)
        if form == "dict":
            return bv.run({"genome": space, "algorithm": algorithm, "objectives": ["minimize"],
                           "stop": stop}, at_bounds, **kwargs)
        whole = bv.Run(genome=space, algorithm=algorithm, stop=stop)
        if form == "Run":
            return bv.run(whole, at_bounds, **kwargs)
        asker = bv.AskTell(whole, **kwargs)
        while not asker.done:
            asker.tell([at_bounds(p) for p in asker.ask()])
        return asker.result()

    unbroken = go(old, 8)
    assert unbroken.best_params["a"] == 0.6 and unbroken.best_params["b"] == 40.0
    # A gene at c's old high bound gives 90 by that bound, 10**g one ulp below it.
    assert 90.0 in [p.get("c") for p in unbroken.population["params"]]
    path = tmp_path / "old.ckpt"
    go(old, 3, checkpoint=path, checkpoint_every=1)
    resumed = go(new, 8, resume=path)
    assert resumed.best_genome.tolist() == unbroken.best_genome.tolist()
    assert resumed.best_params == unbroken.best_params
    assert resumed.population["genomes"].tolist() == unbroken.population["genomes"].tolist()
    assert resumed.population["params"] == unbroken.population["params"]
    assert resumed.evaluations == unbroken.evaluations
    # The space given is left as it was.
    assert new["a"].bounds() == (log10(0.6), log10(90.0))


def test_a_checkpoint_of_bounds_otherwise_apart_is_still_refused(tmp_path):
    path = tmp_path / "other.ckpt"
    algorithm = bv.Cmaes(seed=5, population_size=8)
    bv.run(genome=bv.Space({"a": bv.LogUniform(0.6, 91.0), "x": bv.Uniform(0.0, 1.0)}),
           algorithm=algorithm, fitness=lambda p: p["x"], stop=bv.Stop(generations=2),
           checkpoint=path, checkpoint_every=1)
    with pytest.raises(ValueError, match="saved by a run with other settings"):
        bv.run(genome=bv.Space({"a": bv.LogUniform(0.6, 90.0), "x": bv.Uniform(0.0, 1.0)}),
               algorithm=algorithm, fitness=lambda p: p["x"], stop=bv.Stop(generations=4),
               resume=path)


# ---- conditional parameters --------------------------------------------------------------

SVC = bv.Space({
    "C": bv.LogUniform(1e-2, 1e3),
    "kernel": bv.Choice({"rbf": {"gamma": bv.LogUniform(1e-4, 1.0)},
                         "poly": {"degree": bv.IntRange(2, 5),
                                  "coef": bv.Choice({"zero": {},
                                                     "some": {"c0": bv.Uniform(0.0, 1.0)}})},
                         "linear": {}}),
    "tol": bv.Uniform(0.0, 1.0),
})


def svc_score(p):
    extra = {"rbf": (math.log10(p.get("gamma", 1.0)) + 2) ** 2,
             "poly": (p.get("degree", 0) - 3) ** 2 + p.get("c0", 0.0), "linear": 2.0}
    return (math.log10(p["C"]) - 1) ** 2 + extra[p["kernel"]] + p["tol"]


# (genes, the parameters active there in the order the space names them, the genes of
# the inactive ones)
CONDITIONAL = [
    ([0.0, 0.0, -2.0, 3.0, 0.0, 0.5, 0.25],
     {"C": 1.0, "kernel": "rbf", "gamma": 0.01, "tol": 0.25}, [3, 4, 5]),
    ([0.0, 1.0, -2.0, 3.0, 1.0, 0.5, 0.25],
     {"C": 1.0, "kernel": "poly", "degree": 3, "coef": "some", "c0": 0.5, "tol": 0.25}, [2]),
    ([0.0, 1.0, -2.0, 4.6, -0.2, 0.5, 0.25],
     {"C": 1.0, "kernel": "poly", "degree": 5, "coef": "zero", "tol": 0.25}, [2, 5]),
    ([3.0, 2.0, -2.0, 3.0, 1.0, 0.5, 0.25], {"C": 1000.0, "kernel": "linear", "tol": 0.25},
     [2, 3, 4, 5]),
]


@pytest.mark.parametrize("genes, params, inactive", CONDITIONAL)
def test_a_conditional_space_gives_the_active_parameters_only(genes, params, inactive):
    assert SVC.genes == 7 and len(SVC) == 3
    got = SVC.decode(genes)
    assert got == pytest.approx(params) and list(got) == list(params)
    assert SVC.decode(SVC.encode(got)) == pytest.approx(params)
    # The genes of inactive parameters change nothing, whatever they hold.
    bounds = SVC.genome().bounds
    for end in (0, 1):
        moved = [bounds[i][end] if i in inactive else g for i, g in enumerate(genes)]
        assert SVC.decode(moved) == got


@pytest.mark.parametrize("protocol", [0, pickle.HIGHEST_PROTOCOL])
def test_a_conditional_space_pickles_and_compares(protocol):
    again = pickle.loads(pickle.dumps(SVC, protocol))
    assert again == SVC and repr(again) == repr(SVC)
    assert again != bv.Space({**SVC, "kernel": bv.Choice({"rbf": {}, "linear": {}})})


@pytest.mark.parametrize("name, algorithm", [
    ("ga", bv.Ga(seed=1, population_size=20)), ("de", bv.De(seed=1, population_size=16)),
    ("cmaes", bv.Cmaes(seed=1)), ("pso", bv.Pso(seed=1, population_size=16)),
    ("bo", bv.Bo(seed=1, **SMALL_BO)), ("nsga2", bv.Nsga2(seed=1, population_size=12)),
])
def test_every_algorithm_of_a_space_takes_a_conditional_one(name, algorithm, tmp_path):
    several = name == "nsga2"
    seen = []

    def score(p):
        seen.append(p)
        s = svc_score(p)
        return [s, p["tol"]] if several else s

    kwargs = dict(genome=SVC, algorithm=algorithm, fitness=score,
                  objectives=["minimize"] * 2 if several else "minimize")
    r = bv.run(**kwargs, stop=bv.Stop(evaluations=40))
    assert all(SVC.decode(SVC.encode(p)) == pytest.approx(p) for p in seen)
    assert all(("gamma" in p) == (p["kernel"] == "rbf") for p in seen)
    for p in (r.front_params if several else [r.best_params]):
        assert set(p) <= {"C", "kernel", "gamma", "degree", "coef", "c0", "tol"}
    # Resumed from the middle, it ends as the unbroken run.
    path = tmp_path / "run.ckpt"
    bv.run(**kwargs, stop=bv.Stop(evaluations=20), checkpoint=path, checkpoint_every=1)
    resumed = bv.run(**kwargs, stop=bv.Stop(evaluations=40), resume=path)
    key = "front_genomes" if several else "best_genome"
    assert np.array_equal(resumed[key], r[key])


FIXED = bv.Space({"a": bv.Uniform(1.0, 1.0), "b": bv.LogUniform(2.0, 2.0)})
TWO = bv.Space({"k": bv.Choice({"r": {"g": bv.Uniform(0.0, 1.0)}, "l": {}}),
                "n": bv.IntRange(0, 3)})
# (genome, algorithm, the note): where the module's refusal speaks of the Real genome's genes
# or operators, what that is of the Space given.
GENE_NOTES = [
    (SPACE, lambda: bv.Ga(seed=1, crossover=bv.OrderCrossover()),
     "a bv.Space is searched as a Real genome, a real gene per parameter (an IntRange's and "
     "a Choice's too, whose cell gives the value): OrderCrossover is for another genome"),
    (SPACE, lambda: bv.LocalSearch(seed=1, neighbor=bv.SwapMutation(count=1)),
     "SwapMutation is for another genome, and the operators named serve a Space"),
    (SPACE, lambda: bv.Nsga2(seed=1, variation=bv.Variation(mutate=bv.BitFlip())),
     "BitFlip is for another genome"),
    (FIXED, lambda: bv.Cmaes(seed=1),
     "every parameter of this bv.Space holds one value (a Uniform or LogUniform whose low is "
     "its high), which leaves nothing to search: give one a range"),
    (FIXED, lambda: bv.Lbfgsb(seed=1), "every parameter of this bv.Space holds one value"),
    (FIXED, lambda: bv.Bo(seed=1), "every parameter of this bv.Space holds one value"),
    (TWO, lambda: bv.Bo(seed=1, initial_genomes=[TWO.encode({"k": "l", "n": 1}),
                                                 [0.9, 0.1, 1.2]]),
     "as this bv.Space's parameters, starts 0 and 1 are both {'k': 'l', 'n': 1}"),
]


@pytest.mark.parametrize("route", ["run", "AskTell"])
@pytest.mark.parametrize("space, algorithm, note", GENE_NOTES)
def test_a_refusal_of_the_genes_says_what_they_are_of_the_space(space, algorithm, note, route):
    several = isinstance(algorithm(), bv.Nsga2)
    kwargs = dict(genome=space, algorithm=algorithm(), stop=bv.Stop(evaluations=20),
                  objectives=["minimize"] * 2 if several else "minimize")
    with pytest.raises(ValueError) as caught:
        if route == "run":
            bv.run(**kwargs, fitness=lambda p: [1.0, 2.0] if several else 1.0)
        else:
            bv.AskTell(**kwargs).ask()
    notes = getattr(caught.value, "__notes__", [])
    assert sum(note in n for n in notes) == 1, notes
    # A Real genome of the same genes is told of its genes alone (Bo told of its starts on
    # it as on the Space).
    kwargs["genome"] = space.genome()
    if space is TWO:
        kwargs["algorithm"] = bv.Bo(seed=1, initial_genomes=algorithm().initial_genomes,
                                    conditions=TWO.conditions(), whole_genes=TWO.whole_genes())
    with pytest.raises(ValueError) as caught:
        bv.run(**kwargs, fitness=lambda x: [1.0, 2.0] if several else 1.0)
    assert not any("bv.Space" in n for n in getattr(caught.value, "__notes__", []))


# Starts written as a Space's values, its options among them, where genes belong.
VALUE_STARTS = [
    lambda: bv.LocalSearch(seed=1, initial_genome={"lr": 1e-3, "depth": 3}),
    lambda: bv.LocalSearch(seed=1, initial_genome=[1e-3, 3, "log", 0.5]),
    lambda: bv.Ga(seed=1, initial_genomes=[[1e-3, 3, "log", 0.5]]),
    lambda: bv.Bo(seed=1, initial_genomes=[[1e-3, 3, None, 0.5]]),
    lambda: bv.Cmaes(seed=1, initial_mean=[1e-3, 3, "log", 0.5]),
    lambda: bv.NelderMead(seed=1, initial_genome=[1e-3, 3, None, 0.5]),
    lambda: bv.Lbfgsb(seed=1, initial_genome=[1e-3, 3, "log", 0.5]),
]


@pytest.mark.parametrize("make", VALUE_STARTS)
def test_a_start_of_a_space_s_values_says_how_to_encode_them(make):
    with pytest.raises(TypeError) as caught:
        make()
    assert "a Space gives a start of its parameters as `space.encode(params)`" in \
        caught.value.__notes__


@pytest.mark.parametrize("route", ["run", "AskTell"])
def test_resuming_with_another_range_names_the_parameter(tmp_path, route):
    path = tmp_path / "space.ckpt"
    algorithm = bv.Ga(seed=1, population_size=4)
    bv.run(genome=SPACE, algorithm=algorithm, fitness=quadratic, stop=bv.Stop(generations=1),
           checkpoint=path, checkpoint_every=1)
    other = bv.Space({**SPACE, "depth": bv.IntRange(2, 12), "loss": bv.Choice(["log"])})
    with pytest.raises(ValueError) as caught:
        if route == "run":
            bv.run(genome=other, algorithm=algorithm, fitness=quadratic,
                   stop=bv.Stop(generations=2), resume=path)
        else:
            bv.AskTell(genome=other, algorithm=algorithm, stop=bv.Stop(generations=2),
                       resume=path)
    assert caught.value.__notes__[-1] == (
        "the genome is the bv.Space's genes, and its gene 1 is 'depth', 2 is 'loss': a "
        "parameter of other bounds (another range, options added or dropped) is another run")


@pytest.mark.parametrize("make, error, text", [
    (lambda: bv.Choice({"rbf": 3}), TypeError,
     "Choice: the parameters of option 'rbf' are a dict of names to Uniform"),
    (lambda: bv.Choice({"rbf": {"gamma": 0.1}}), TypeError,
     "Choice option 'rbf': 'gamma' is Uniform, LogUniform, IntRange or Choice, got float"),
    # Parameters among plain options point to the dict form.
    (lambda: bv.Choice(["linear", {"gamma": bv.LogUniform(1e-4, 1.0)}]), TypeError,
     "Choice: option 1 is a dict holding Uniform, LogUniform, IntRange or Choice, which a list "
     "takes as a plain option; options with parameters of their own are a dict of the "
     "options to their parameters ({} for none): Choice({\"rbf\": {\"gamma\": "
     "LogUniform(1e-4, 1.0)}, \"linear\": {}})"),
    (lambda: bv.Choice(["linear", {"rbf": {"gamma": bv.LogUniform(1e-4, 1.0)}}]), TypeError,
     "Choice: option 1 is a dict holding Uniform, LogUniform, IntRange or Choice, which a list "
     "takes as a plain option"),
    (lambda: bv.Space({"a": bv.Uniform(0, 1), "k": bv.Choice({"x": {"a": bv.Uniform(0, 1)}})}),
     ValueError, "the parameter 'a' stands twice where both can be active"),
    (lambda: SVC.encode({"C": 1.0, "kernel": "linear", "gamma": 0.1, "tol": 0.1}), KeyError,
     "the parameter 'gamma' is not active with these choices"),
    (lambda: SVC.encode({"C": 1.0, "kernel": "rbf", "tol": 0.1}), KeyError,
     "no value for the parameter 'gamma'"),
])
def test_conditional_refusals(make, error, text):
    with pytest.raises(error) as caught:
        make()
    assert text in str(caught.value)


def test_the_same_name_in_options_of_one_choice_is_two_genes():
    space = bv.Space({"k": bv.Choice({"x": {"a": bv.Uniform(0, 1)}, "y": {"a": bv.Uniform(0, 2)}})})
    assert space.genes == 3
    assert space.decode([1.0, 0.5, 1.5]) == {"k": "y", "a": 1.5}


# ---- a bv.Run's JSON ---------------------------------------------------------------------

# Options of every JSON kind, and a name JSON must escape.
ODD = bv.Space({"lr": bv.LogUniform(3e-5, 7.0), "n": bv.IntRange(-2 ** 50, 2 ** 50),
                "o": bv.Choice(["a", 3, 2.5, None, True, [1, [2]], {"k": "v"}]),
                'na"me\\ é\u2028': bv.Choice([np.int64(4)]), "one": bv.IntRange(4, 4)})


def odd_score(p):
    return math.log10(p["lr"]) ** 2 + abs(p["n"]) / 2 ** 50 + (p["o"] != [1, [2]])


@pytest.mark.parametrize("space, fitness", [(SPACE, quadratic), (SVC, svc_score),
                                            (ODD, odd_score)])
@pytest.mark.parametrize("algorithm, several", [
    (bv.Ga(seed=1, population_size=12), False), (bv.De(seed=1), False),
    (bv.Cmaes(seed=1), False), (bv.Pso(seed=1, population_size=12), False),
    (bv.Bo(seed=1, **SMALL_BO), False), (bv.NelderMead(seed=1), False),
    (bv.LocalSearch(seed=1), False), (bv.Nsga2(seed=1, population_size=12), True),
    (bv.Moead(seed=1), True),
    (bv.Islands(islands=[bv.De(seed=1), bv.De(seed=2)], seed=3), False),
])
def test_a_run_read_back_from_its_json_is_the_same_run(space, fitness, algorithm, several):
    objectives = ["minimize"] * 2 if several else "minimize"
    run = bv.Run(genome=space, algorithm=algorithm, objectives=objectives,
                 stop=bv.Stop(evaluations=24))
    text = run.to_json()
    again = bv.Run.from_json(text)
    assert again.genome == space and again.to_json() == text
    assert bv.Run.from_dict(run.to_dict()).to_json() == text
    score = (lambda p: [fitness(p), float(len(p))]) if several else fitness
    first, second = bv.run(run, score), bv.run(again, score)
    key, named = ("front_genomes", "front_params") if several else ("best_genome", "best_params")
    assert np.array_equal(first[key], second[key]) and first[named] == second[named]
    assert first.evaluations == second.evaluations
    # The module reads the space's genome, as it did before the run had a JSON of its own.
    assert json.loads(runner._settings_text(run, None, None, None, None, None))["genome"] \
        == json.loads(space.genome().to_json())


def test_a_space_read_back_gives_its_options_of_their_types():
    again = bv.Run.from_json(bv.Run(genome=ODD, algorithm=bv.Ga(seed=1),
                                    stop=bv.Stop(generations=1)).to_json()).genome
    assert list(again) == list(ODD) and again.genes == ODD.genes
    assert again == ODD  # NumPy's numbers read back as Python's, equal to them
    options = again["o"].options
    assert [type(o) for o in options] == [str, int, float, type(None), bool, list, dict]
    for end in (0, 1):
        genes = [b[end] for b in ODD.genome().bounds]
        assert again.decode(genes) == ODD.decode(genes)


@pytest.mark.parametrize("make, error, text", [
    # Options JSON would give back as something else are refused, not lost.
    (lambda: bv.Space({"o": bv.Choice([("a", 1)])}), TypeError,
     "Run.genome, parameter 'o' option 0: a Space is written with its options, which are "
     "JSON's values (str, finite numbers, True, False, None, and lists and dicts with str "
     "keys of them); this one is tuple ('a', 1), which JSON would not give back: pickle the "
     "Run to keep it"),
    (lambda: bv.Space({"o": bv.Choice([np.zeros(2)])}), TypeError, "this one is ndarray"),
    (lambda: bv.Space({"o": bv.Choice([{1: "a"}])}), TypeError, "this one is dict {1: 'a'}"),
    (lambda: bv.Space({"k": bv.Choice({"a": {"o": bv.Choice([math.nan])}})}), ValueError,
     "Run.genome, parameter 'k' option 'a', parameter 'o' option 0: a Space is written with "
     "its options, "
     "and nan has no JSON form"),
])
def test_a_space_without_a_json_form_is_refused_by_name(make, error, text):
    run = bv.Run(genome=make(), algorithm=bv.Ga(seed=1), stop=bv.Stop(generations=1))
    with pytest.raises(error) as caught:
        run.to_json()
    assert text in str(caught.value)
    # bv.run writes the space's genome alone, as it always did.
    assert bv.run(run, lambda p: 0.0).best_fitness == 0.0


@pytest.mark.parametrize("change, error, text", [
    (lambda g: g.update(parameters={}), ValueError, "Space needs at least one parameter"),
    (lambda g: g.update(extra=1), ValueError,
     "Run.from_dict: genome: the record has no place for 'extra'"),
    (lambda g: g["parameters"]["lr"].update(type="log"), ValueError,
     "Run.from_dict: genome, parameter 'lr': the type is one of 'uniform', 'log_uniform', "
     "'int_range', 'choice', got 'log'"),
    (lambda g: g["parameters"]["depth"].pop("high"), ValueError,
     "Run.from_dict: genome, parameter 'depth': the record has no 'high'"),
    (lambda g: g["parameters"]["loss"].update(options="log"), TypeError,
     "the options are a list, got str"),
    (lambda g: g["parameters"]["loss"].update(parameters=[{}]), ValueError,
     "the parameters are a list of one dict per option"),
    (lambda g: g["parameters"]["loss"].update(options=[[1], [2], [3]], parameters=[{}] * 3),
     TypeError, "an option with parameters of its own is a str, a number, True, False or None"),
    (lambda g: g["parameters"]["loss"].update(options=[1, True, "x"], parameters=[{}] * 3),
     ValueError, "an option with parameters of its own stands once"),
    (lambda g: g["parameters"]["depth"].update(low=1.5), TypeError, "IntRange.low"),
])
def test_a_space_record_read_back_is_checked(change, error, text):
    record = bv.Run(genome=SPACE, algorithm=bv.Ga(seed=1), stop=bv.Stop(generations=1)).to_dict()
    change(record["genome"])
    with pytest.raises(error) as caught:
        bv.Run.from_dict(record)
    assert text in str(caught.value)


PARAMS = {"lr": 0.01, "depth": 4, "loss": "log", "x": 0.0}


@pytest.mark.parametrize("algorithm, owner, several", [
    (bv.Ga(population_size=6, initial_genomes=[SPACE.encode(PARAMS), PARAMS]),
     "Ga.initial_genomes[1]", False),
    (bv.Nsga2(population_size=6, initial_genomes=[PARAMS]), "Nsga2.initial_genomes[0]", True),
    (bv.Moead(initial_genomes=[PARAMS]), "Moead.initial_genomes[0]", True),
    (bv.Islands(islands=[bv.Ga(initial_genomes=[PARAMS]), bv.Ga()]),
     "Islands.islands[0].initial_genomes[0]", False),
])
def test_parameters_given_as_a_genome_say_how_to_give_them(algorithm, owner, several):
    # Their dict is not taken for a tree's record, as another genome's row would be.
    objectives = ["minimize"] * 2 if several else "minimize"
    text = (f"{owner}: a genome is a list of numbers, got a dict (a Space gives one of its "
            "parameters as `space.encode(params)`)")
    for make in (lambda: bv.run(genome=SPACE, algorithm=algorithm, objectives=objectives,
                                fitness=quadratic, stop=bv.Stop(generations=1)),
                 lambda: bv.AskTell(genome=SPACE, algorithm=algorithm, objectives=objectives,
                                    stop=bv.Stop(generations=1))):
        with pytest.raises(TypeError) as caught:
            make()
        assert str(caught.value) == text


@pytest.mark.parametrize("dimension", [bv.Uniform(0.0, 1.0), bv.LogUniform(1e-3, 1.0),
                                       bv.IntRange(1, 4), bv.Choice(["x", "y"]),
                                       bv.Choice({"rbf": {"g": bv.Uniform(0.0, 1.0)}})],
                         ids=["uniform", "log_uniform", "int_range", "choice", "branches"])
def test_a_dimension_is_set_when_made(dimension):
    # A Space lays its genes out from its dimensions and hashes by them: a bound or the
    # options changed later would move a run's values under a genome already written.
    space = bv.Space({"p": dimension})
    before, key = hash(space), (dimension.bounds(), dimension._key())
    name = type(dimension).__name__
    for attribute in dimension.__slots__:
        with pytest.raises(AttributeError) as e:
            setattr(dimension, attribute, 1)
        assert str(e.value) == (f"{name}.{attribute} is set when the {name} is made, as a "
                                f"Space and the runs of it read it: make a new {name}")
        with pytest.raises(AttributeError):
            delattr(dimension, attribute)
    assert (dimension.bounds(), dimension._key()) == key and hash(space) == before
    assert pickle.loads(pickle.dumps(space)) == space


class _Named:
    """An object of another library's class, told by its class name and attributes."""

    def __init__(self, kind, module=None, **attributes):
        self.__class__ = type(kind, (_Named,), {"__module__": module or __name__})
        self.__dict__.update(attributes)


def _hp(outer, label, law, *args, **named):
    """A hyperopt hp.* expression's nodes: `outer` wrappers around its labelled law."""
    def node(kind, name, *pos, **kw):
        return _Named(kind, "hyperopt.pyll.base", name=name, pos_args=list(pos),
                      named_args=list(kw.items()))

    def literal(v):
        return _Named("Literal", "hyperopt.pyll.base", name="literal", obj=v)

    made = node("Apply", "hyperopt_param", literal(label), node(
        "Apply", law, *map(literal, args), **{k: literal(v) for k, v in named.items()}))
    for name, *rest in reversed(outer):
        made = node("Apply", name, made, *map(literal, rest))
    return made


def _ng(kind, lower, upper, integer=False, size=1):
    """nevergrad's Scalar, Log or Array of its bounds' arrays."""
    bounds = tuple(None if b is None else np.full(size, float(b)) for b in (lower, upper))
    return _Named(kind, "nevergrad.parametrization.data", bounds=bounds, integer=integer,
                  value=np.zeros(size) if kind == "Array" else 0.0)


def _ng_choice(kind, options, repetitions=None):
    # Its indices hold one value per repetition.
    return _Named(kind, "nevergrad.parametrization.choice",
                  choices=_Named("Tuple", "nevergrad.parametrization.container",
                                 value=tuple(options)),
                  indices=_Named("Array", "nevergrad.parametrization.data",
                                 value=np.zeros(repetitions or 1)))


def _skopt(kind, *args, **attributes):
    return _Named(kind, "skopt.space.space", **dict(zip(("low", "high"), args)), **attributes)


def _law(name, *args, **kwds):
    """A frozen distribution of scipy.stats' form: scipy itself when the test has it."""
    stats = pytest.importorskip("scipy.stats")
    return getattr(stats, name)(*args, **kwds)


# Another library's form of one parameter, as a Space's entry: refused, saying how the
# space writes it. scipy's uniform(loc, scale) takes the width second.
@pytest.mark.parametrize("given, text", [
    (lambda: _law("uniform", 2, 3), "got rv_continuous_frozen (scipy.stats' uniform(2, 3) is "
     "bv.Uniform(2, 5): its second argument is the width (scale), not the upper bound)"),
    (lambda: _law("uniform", loc=-1.5, scale=0.5), "uniform(loc=-1.5, scale=0.5) is "
     "bv.Uniform(-1.5, -1.0)"),
    (lambda: _law("uniform"), "uniform() is bv.Uniform(0, 1)"),
    (lambda: _law("loguniform", 1e-3, 1e3), "loguniform(0.001, 1000.0) is "
     "bv.LogUniform(0.001, 1000.0))"),
    (lambda: _law("reciprocal", 1e-2, 1, scale=10), "reciprocal(0.01, 1, scale=10) is "
     "bv.LogUniform(0.1, 10)"),
    (lambda: _law("loguniform", 1e-3, 1, loc=1), "a log scale shifted by loc= has no "
     "counterpart"),
    (lambda: _law("randint", 1, 10), "got rv_discrete_frozen (scipy.stats' randint(1, 10) is "
     "bv.IntRange(1, 9): its high is left out, an IntRange's is included)"),
    (lambda: _law("randint", 0, 3, loc=5), "randint(0, 3, loc=5) is bv.IntRange(5, 7)"),
    (lambda: _law("norm", 0, 1), "norm(0, 1): a Space draws each parameter alike on a linear "
     "scale (bv.Uniform, bv.IntRange), a log scale (bv.LogUniform) or among options "
     "(bv.Choice); norm has no counterpart: give its range, bv.Uniform(low, high)"),
    # The same form without scipy: what the space reads of it.
    (lambda: _Named("rv_continuous_frozen", dist=_Named("uniform_gen", name="uniform"),
                    args=(np.float64(0.5),), kwds={"scale": 2}, ppf=abs),
     "scipy.stats' uniform(0.5, scale=2) is bv.Uniform(0.5, 2.5)"),
    # optuna's distributions, as its OptunaSearchCV takes them.
    (lambda: _Named("FloatDistribution", low=1e-5, high=1.0, log=True, step=None),
     "got FloatDistribution (optuna's FloatDistribution(1e-05, 1.0, log=True) is "
     "bv.LogUniform(1e-05, 1.0))"),
    (lambda: _Named("FloatDistribution", low=0.0, high=1.0, log=False, step=0.25),
     "FloatDistribution(0.0, 1.0, step=0.25): a parameter here has no step"),
    (lambda: _Named("IntDistribution", low=2, high=10, log=False, step=2),
     "IntDistribution(2, 10, step=2) is bv.Choice(list(range(2, 10 + 1, 2))))"),
    (lambda: _Named("IntDistribution", low=1, high=64, log=True, step=1),
     "a log scale is a bv.LogUniform(1, 64) rounded in the fitness"),
    (lambda: _Named("IntDistribution", low=1, high=9, log=False, step=1),
     "IntDistribution(1, 9) is bv.IntRange(1, 9)"),
    (lambda: _Named("CategoricalDistribution", choices=(None, "gini", 3)),
     "CategoricalDistribution is bv.Choice([None, 'gini', 3])"),
    # scikit-learn's lists of values: two numbers are a range to scikit-optimize.
    (lambda: [0.1, 10.0], "got list (scikit-learn's list of values to draw from is "
     "bv.Choice([0.1, 10.0]); scikit-optimize reads a list of two numbers as a range, "
     "bv.Uniform(0.1, 10.0))"),
    (lambda: [1, 10], "scikit-optimize reads a list of two numbers as a range, "
     "bv.IntRange(1, 10))"),
    (lambda: range(10, 200, 10), "got range (scikit-learn's range(10, 200, 10) of values to "
     "draw from is bv.Choice(range(10, 200, 10)))"),
    (lambda: range(1, 10), "bv.Choice(range(1, 10)); bv.IntRange(1, 9), its end included)"),
    (lambda: np.logspace(-3, 3, 7), "got ndarray (an array of options, as scikit-learn's "
     "searches take np.logspace(...), is bv.Choice(a.tolist()), whose options are Python's "
     "numbers)"),
    # scikit-optimize's dimensions.
    (lambda: _skopt("Real", 1e-3, 1.0, prior="log-uniform", base=2), "got Real "
     "(scikit-optimize's Real(0.001, 1.0, prior=\"log-uniform\") is bv.LogUniform(0.001, 1.0))"),
    (lambda: _skopt("Real", 0, 5, prior="uniform"), "Real(0, 5) is bv.Uniform(0, 5))"),
    (lambda: _skopt("Integer", 1, 12, prior="uniform"), "got Integer (scikit-optimize's "
     "Integer(1, 12) is bv.IntRange(1, 12), both ends included)"),
    (lambda: _skopt("Integer", 1, 64, prior="log-uniform"), "Integer(1, 64, prior=\"log-"
     "uniform\"): an IntRange draws each whole number alike; a log scale is a "
     "bv.LogUniform(1, 64) rounded in the fitness"),
    (lambda: _skopt("Categorical", categories=("conv", None, (1, 2)), prior=None),
     "got Categorical (scikit-optimize's Categorical is bv.Choice(['conv', None, (1, 2)]))"),
    (lambda: _skopt("Categorical", categories=("a", "b"), prior=[0.9, 0.1]),
     "its prior= weights have no counterpart: a Choice draws each option alike"),
    # nevergrad's parameters.
    (lambda: _ng("Scalar", 0, 1), "got Scalar (nevergrad's Scalar(lower=0.0, upper=1.0) is "
     "bv.Uniform(0.0, 1.0))"),
    (lambda: _ng("Scalar", 1, 12, integer=True), "Scalar(lower=1.0, upper=12.0)"
     ".set_integer_casting() is bv.IntRange(1, 12), both ends included"),
    (lambda: _ng("Log", 0.0010000000000000005, 1), "got Log (nevergrad's Log(lower=0.001, "
     "upper=1.0) is bv.LogUniform(0.001, 1.0))"),
    (lambda: _ng("Scalar", None, None), "Scalar without both lower= and upper=: a parameter "
     "here has a range"),
    (lambda: _ng("Array", 0, 1, size=3), "nevergrad's Array of several values is a parameter "
     "each here"),
    (lambda: _ng_choice("Choice", ["conv", "fc"]), "got Choice (nevergrad's Choice is "
     "bv.Choice(['conv', 'fc']))"),
    (lambda: _ng_choice("Choice", ["a", "b"], repetitions=3), "Choice with repetitions=3 is 3 "
     "bv.Choice(['a', 'b']), each of its own name"),
    # hyperopt's hp.* expressions, whose loguniform bounds are natural logs.
    (lambda: _hp([("float",)], "lr", "loguniform", -7, 0), "got Apply (hyperopt's "
     "loguniform('lr', -7, 0), whose bounds are natural logs, is bv.LogUniform(math.exp(-7), "
     "math.exp(0)))"),
    (lambda: _hp([("float",)], "x", "uniform", 0, 1), "uniform('x', 0, 1) is bv.Uniform(0, 1)"),
    (lambda: _hp([("float",)], "x", "quniform", 0, 10, 2), "quniform('x', 0, 10, 2): a "
     "parameter here has no step, bv.Uniform(0, 10) rounded in the fitness to round(x / 2) * 2"),
    (lambda: _hp([("int",), ("float",)], "n", "quniform", 1, 5, q=1.0), "uniformint('n', 1, "
     "5) is bv.IntRange(1, 5), both ends included"),
    (lambda: _hp([("int",)], "n", "randint", 2, 5), "randint('n', 2, 5) is bv.IntRange(2, 4): "
     "its high is left out"),
    (lambda: _hp([("switch", "rbf", None)], "k", "randint", 2), "choice('k', ...) is "
     "bv.Choice(['rbf', None])"),
    (lambda: _hp([("switch", "a", "b")], "k", "categorical", [0.9, 0.1]), "pchoice('k', "
     "...) weighs its options, which a Choice draws alike: bv.Choice(['a', 'b'])"),
    (lambda: _hp([("float",)], "x", "normal", 0, 1), "normal('x', ...): a Space draws each "
     "parameter alike"),
], ids=["uniform", "uniform_keywords", "uniform_default", "loguniform", "reciprocal_scaled",
        "loguniform_shifted", "randint", "randint_shifted", "norm", "law_without_scipy",
        "optuna_log", "optuna_step", "optuna_int_step", "optuna_int_log", "optuna_int",
        "optuna_categorical", "two_reals", "two_ints", "range_step", "range", "array",
        "skopt_real_log", "skopt_real", "skopt_integer", "skopt_integer_log",
        "skopt_categorical", "skopt_categorical_weights", "ng_scalar", "ng_scalar_integer",
        "ng_log", "ng_unbounded", "ng_array", "ng_choice", "ng_repetitions",
        "hp_loguniform", "hp_uniform", "hp_quniform", "hp_uniformint", "hp_randint",
        "hp_choice", "hp_pchoice", "hp_normal"])
def test_a_peer_s_parameter_says_how_the_space_writes_it(given, text):
    for make in (lambda: bv.Space({"p": given()}),
                 lambda: bv.Space({"k": bv.Choice({"a": {"p": given()}})})):
        with pytest.raises(TypeError) as caught:
            make()
        assert text in str(caught.value)


def test_a_law_or_an_array_as_options_says_how_a_choice_writes_it():
    for given, text in ((np.arange(3), "is bv.Choice(a.tolist())"),
                        (_law("loguniform", 1e-3, 1), "loguniform(0.001, 1) is "
                         "bv.LogUniform(0.001, 1))")):
        with pytest.raises(TypeError) as caught:
            bv.Choice(given)
        assert str(caught.value).startswith("Choice takes a sequence of options")
        assert text in str(caught.value)


_GRIDS = ("scikit-learn's list of grids, each a dict of lists, is one space whose Choice "
          "carries each grid's own parameters: [{\"kernel\": [\"rbf\"], \"gamma\": [0.1, 1]}, "
          "{\"kernel\": [\"linear\"]}] is bv.Space({\"kernel\": bv.Choice({\"rbf\": {\"gamma\": "
          "bv.Choice([0.1, 1])}, \"linear\": {}})})")


# scikit-learn's whole search spaces, given to bv.Space.
@pytest.mark.parametrize("given, text", [
    ([{"kernel": ["rbf"], "gamma": [1e-3, 1e-2]}, {"kernel": ["linear"]}], f"got list: {_GRIDS}"),
    (_Named("ParameterGrid", param_grid=[{"C": [1, 10]}]), "got ParameterGrid: scikit-learn's "
     "ParameterGrid is every point of its grid, scored in turn"),
    (_Named("ParameterSampler", param_distributions={"C": [1, 10]}, n_iter=10),
     "got ParameterSampler: scikit-learn's ParameterSampler draws n_iter points of its "
     "distributions; a Space is what a run draws from"),
    ([bv.Uniform(0, 1)], "got list: a list of dimensions, as scikit-optimize takes, is named "
     "here"),
    (_Named("Instrumentation", "nevergrad.parametrization.container"), "got Instrumentation: "
     "nevergrad's Instrumentation of parameters by keyword is a bv.Space of them by name"),
    (_Named("Space", "skopt.space.space"), "got Space: scikit-optimize's Space of dimensions "
     "is named here"),
    (_hp([("float",)], "x", "uniform", 0, 1), "got Apply: hyperopt's space is a dict of its "
     "parameters here, by name, bv.Space({name: ...}), each written as its counterpart "
     "(hyperopt's uniform('x', 0, 1) is bv.Uniform(0, 1))"),
], ids=["grids", "parameter_grid", "parameter_sampler", "dimensions", "ng_instrumentation",
        "skopt_space", "hp_expression"])
def test_a_peer_s_search_space_says_how_the_space_writes_it(given, text):
    with pytest.raises(TypeError) as caught:
        bv.Space(given)
    assert str(caught.value).startswith("Space takes a mapping of names to Uniform, "
                                        "LogUniform, IntRange or Choice, got ")
    assert text in str(caught.value)


def test_a_study_s_trials_by_name_warm_start_a_space_run_as_the_refusal_says():
    pandas = pytest.importorskip("pandas")
    trials = pandas.DataFrame({"number": [0, 1], "value": [0.3, 0.2], "params_lr": [1e-3, 0.5],
                               "params_depth": [3, 7], "params_loss": ["log", "hinge"],
                               "params_x": [0.25, -1.0], "state": ["COMPLETE"] * 2})
    with pytest.raises(TypeError) as caught:
        bv.Ga(initial_genomes=trials)
    assert ("[space.encode(p) for p in data.to_dict(\"records\")] (optuna's trials_dataframe() "
            "names them params_NAME: take data.filter(like=\"params_\").rename(columns=lambda "
            "c: c[7:]))") in str(caught.value)
    data = trials.filter(like="params_").rename(columns=lambda c: c[7:])
    starts = [SPACE.encode(p) for p in data.to_dict("records")]
    assert [SPACE.decode(g) for g in starts] == data.to_dict("records")
    seen = []
    bv.run(genome=SPACE, algorithm=bv.Ga(seed=1, population_size=4, initial_genomes=starts),
           fitness=lambda p: seen.append(p) or quadratic(p), stop=bv.Stop(generations=1))
    assert seen[:2] == data.to_dict("records")


# A frame of trials of a conditional space: each inactive parameter an empty cell (NaN), and
# a column of whole numbers with one floats.
FRAME_TRIALS = [
    ({"C": 1.0, "kernel": "rbf", "gamma": 0.1, "degree": math.nan, "coef": math.nan,
      "c0": math.nan, "tol": 0.5}, {"C": 1.0, "kernel": "rbf", "gamma": 0.1, "tol": 0.5}),
    ({"C": 2.0, "kernel": "poly", "gamma": math.nan, "degree": 3, "coef": "some", "c0": 0.5,
      "tol": 0.25},
     {"C": 2.0, "kernel": "poly", "degree": 3, "coef": "some", "c0": 0.5, "tol": 0.25}),
    ({"C": 3.0, "kernel": "linear", "gamma": np.nan, "degree": np.float64("nan"),
      "coef": math.nan, "c0": math.nan, "tol": 0.0}, {"C": 3.0, "kernel": "linear", "tol": 0.0}),
]


@pytest.mark.parametrize("row, params", FRAME_TRIALS)
def test_a_frame_s_empty_cells_are_parameters_inactive_there(row, params):
    assert SVC.decode(SVC.encode(row)) == params
    assert SVC.encode(row).tolist() == SVC.encode(params).tolist()


@pytest.mark.parametrize("row, error, text", [
    # An empty cell of a parameter active there is no value.
    ({"C": 1.0, "kernel": "rbf", "gamma": math.nan, "tol": 0.5}, ValueError,
     "must be a finite number"),
    # Nor is one named nowhere in the space.
    ({"C": 1.0, "kernel": "linear", "tol": 0.5, "cc": math.nan}, KeyError,
     "the space has no parameter 'cc'"),
    ({"C": 1.0, "kernel": "linear", "tol": 0.5, "gamma": 0.1}, KeyError,
     "the parameter 'gamma' is not active with these choices"),
])
def test_a_frame_s_cells_are_values_where_active(row, error, text):
    with pytest.raises(error) as caught:
        SVC.encode(row)
    assert text in str(caught.value)


@pytest.mark.parametrize("value", [3.0, np.float64(3.0), np.float32(3.0)])
def test_a_whole_number_read_as_a_float_says_how_a_table_gives_it(value):
    with pytest.raises(TypeError) as caught:
        SVC.encode({"C": 2.0, "kernel": "poly", "degree": value, "coef": "zero", "tol": 0.5})
    assert caught.value.__notes__ == [
        "a table's column of whole numbers holds floats where a cell is empty (a parameter "
        "inactive in some rows): give the whole number, 3"]


def _grown(option):
    """Changes an option in place, as a fitness that builds on it would, and scores what
    it then holds."""
    if isinstance(option, np.ndarray):
        option += 1.0
        return float(option.sum())
    if isinstance(option, list):
        option.append(0)
    else:
        option[len(option)] = 0
    return float(len(option))


# One call's change to its list, dict or array option reaches no other call, nor the
# options or best_params.
@pytest.mark.parametrize("options", [[[64], [32, 32]], [{"a": 1}, {"a": 2, "b": 3}],
                                     [np.array([0.0, 1.0]), np.array([0.0, 2.0])]],
                         ids=["lists", "dicts", "arrays"])
@pytest.mark.parametrize("route", ["serial", "parallel", "batch"])
def test_an_option_changed_by_one_call_is_not_the_next_calls(options, route):
    space = bv.Space({"o": bv.Choice(options), "u": bv.Uniform(0, 1)})
    kept = copy.deepcopy(options)

    def run(score):
        fitness = (lambda ps: [score(p) for p in ps]) if route == "batch" else score
        return bv.run(genome=space, algorithm=bv.Ga(seed=1, population_size=6),
                      fitness=fitness, batch=route == "batch", parallel=route == "parallel",
                      stop=bv.Stop(generations=3))

    def plain(p):
        return _grown(copy.deepcopy(p["o"])) + p["u"]

    changed = run(lambda p: _grown(p["o"]) + p["u"])
    expected = run(plain)
    assert changed.best_fitness == expected.best_fitness
    assert np.array_equal(changed.best_genome, expected.best_genome)
    assert all(type(a) is type(b) and np.array_equal(a, b) if isinstance(a, np.ndarray)
               else a == b for a, b in zip(space["o"].options, kept))


def test_a_run_whose_fitness_changes_its_options_resumes_as_the_unbroken_one(tmp_path):
    # Each call's option is its own, so the file holds all that the next calls depend on.
    space = bv.Space({"o": bv.Choice([[64], [32, 32]]), "u": bv.Uniform(0, 1)})
    path = str(tmp_path / "run.ckpt")

    def go(generations, **options):
        return bv.run(genome=space, algorithm=bv.Ga(seed=2, population_size=6),
                      fitness=lambda p: _grown(p["o"]) + p["u"],
                      stop=bv.Stop(generations=generations), **options)
    go(2, checkpoint=path, checkpoint_every=1)
    resumed, unbroken = go(5, resume=path), go(5)
    for key in ("best_genome", "best_fitness", "evaluations"):
        assert np.array_equal(resumed[key], unbroken[key]), key
    assert np.array_equal(resumed.population["fitness"], unbroken.population["fitness"])
