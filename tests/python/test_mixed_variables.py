"""Whole and mixed genes as other libraries' users bring them: what each method's fitness
gets on every route, both ends of a range reached, and the peers' forms said in ours."""
from __future__ import annotations

import collections

import numpy as np
import pytest

import brenvald as bv

SEVERAL = ("nsga2", "nsga3", "spea2", "moead", "sms_emoa")
# The methods that take an Integer genome, and those that take a Space.
ON_INTEGERS = {"ga": bv.Ga, "de": bv.De, "local_search": bv.LocalSearch, "bo": bv.Bo,
               "nsga2": bv.Nsga2, "nsga3": bv.Nsga3, "spea2": bv.Spea2, "moead": bv.Moead,
               "sms_emoa": bv.SmsEmoa}
ON_SPACES = {**ON_INTEGERS, "es": bv.Es, "cmaes": bv.Cmaes, "pso": bv.Pso,
             "nelder_mead": bv.NelderMead, "open_es": bv.OpenEs}


def _budget(name):
    return 40 if name == "bo" else 400


def _senses(name):
    return {"objectives": ["minimize", "minimize"]} if name in SEVERAL else {}


def _scored(name, rng):
    draw = (lambda: [float(rng.random()), float(rng.random())]) if name in SEVERAL \
        else (lambda: float(rng.random()))
    return draw


@pytest.mark.parametrize("route", ["serial", "batch", "parallel"])
@pytest.mark.parametrize("name", sorted(ON_INTEGERS))
def test_an_integer_genome_s_genes_are_whole_and_reach_both_ends(name, route):
    # A random fitness leaves no end favoured: each whole number of the range is proposed.
    seen = collections.Counter()
    draw = _scored(name, np.random.default_rng(3))

    def one(x):
        assert isinstance(x, np.ndarray) and x.dtype.kind == "i"
        seen.update(x.tolist())
        return draw()

    fitness = (lambda rows: [one(x) for x in rows]) if route == "batch" else one
    result = bv.run(genome=bv.Integer(bounds=[(-3, 3)] * 3), algorithm=ON_INTEGERS[name](seed=2),
                    fitness=fitness, stop=bv.Stop(evaluations=_budget(name)),
                    batch=route == "batch", parallel=route == "parallel", **_senses(name))
    assert set(seen) == set(range(-3, 4))
    genomes = result.front_genomes if name in SEVERAL else result.best_genome[None, :]
    assert np.asarray(genomes).dtype.kind == "i"


@pytest.mark.parametrize("route", ["serial", "batch", "parallel"])
@pytest.mark.parametrize("name", sorted(ON_SPACES))
def test_a_space_s_int_range_gives_python_ints_within_its_ends(name, route):
    seen = collections.Counter()
    draw = _scored(name, np.random.default_rng(3))

    def one(p):
        assert type(p["n"]) is int and type(p["r"]) is float
        seen[p["n"]] += 1
        return draw()

    fitness = (lambda rows: [one(p) for p in rows]) if route == "batch" else one
    space = bv.Space({"n": bv.IntRange(-3, 3), "r": bv.Uniform(0.0, 1.0)})
    result = bv.run(genome=space, algorithm=ON_SPACES[name](seed=2), fitness=fitness,
                    stop=bv.Stop(evaluations=_budget(name)), batch=route == "batch",
                    parallel=route == "parallel", **_senses(name))
    assert set(seen) <= set(range(-3, 4))
    if name not in SEVERAL:
        assert type(result.best_params["n"]) is int
    else:
        assert all(type(p["n"]) is int for p in result.front_params)


@pytest.mark.parametrize("name", ["ga", "de", "local_search", "bo"])
def test_ask_tell_gives_whole_genes(name):
    loop = bv.AskTell(genome=bv.Integer(bounds=[(0, 4)] * 2),
                      algorithm=ON_INTEGERS[name](seed=1),
                      stop=bv.Stop(evaluations=300))
    rows = loop.ask()
    assert np.asarray(rows).dtype.kind == "i"
    loop.tell([float(np.sum(x)) for x in rows])
    ticket, x = loop.ask_one()
    assert x.dtype.kind == "i"
    loop.tell_one(ticket, float(np.sum(x)))


@pytest.mark.parametrize("name", ["ga", "de", "bo", "nsga2"])
@pytest.mark.parametrize("start", [[[1.0, 4.0]], np.array([[1, 4]], np.int32),
                                   [[np.int64(1), 4]]], ids=["floats", "int32", "numpy_ints"])
def test_whole_starts_given_as_floats_or_numpy_ints(name, start):
    first = []

    def fitness(x):
        first.append(x.copy())
        return [float(x[0]), float(x[1])] if name in SEVERAL else float(np.sum(x))

    bv.run(genome=bv.Integer(bounds=[(0, 4)] * 2),
           algorithm=ON_INTEGERS[name](seed=1, initial_genomes=start), fitness=fitness,
           stop=bv.Stop(evaluations=20), **_senses(name))
    assert first[0].dtype.kind == "i" and first[0].tolist() == [1, 4]


class _Pymoo:
    """An object of pymoo's variable classes, told by class name, module and attributes."""

    def __init__(self, kind, **attributes):
        self.__class__ = type(kind, (_Pymoo,), {"__module__": "pymoo.core.variable"})
        self.__dict__.update(attributes)


@pytest.mark.parametrize("given, text", [
    (lambda: _Pymoo("Integer", bounds=(-10, 10)),
     "got Integer (pymoo's Integer(bounds=(-10, 10)) is bv.IntRange(-10, 10), both ends "
     "included)"),
    (lambda: _Pymoo("Real", bounds=(0, 1.5)),
     "got Real (pymoo's Real(bounds=(0, 1.5)) is bv.Uniform(0, 1.5))"),
    (lambda: _Pymoo("Choice", options=["nearest", "linear"]),
     "got Choice (pymoo's Choice(options=...) is bv.Choice(['nearest', 'linear']))"),
    (lambda: _Pymoo("Binary", bounds=(None, None)),
     "got Binary (pymoo's Binary() is bv.Choice([False, True]))"),
    (lambda: bv.Integer(bounds=[(0, 5)]),
     "a bv.Integer genome is the whole run's genes; a Space's parameter of it is "
     "bv.IntRange(0, 5)"),
    (lambda: bv.Real(bounds=[(0, 5)] * 2), "a Space's parameter of it is bv.Uniform(low, high)"),
], ids=["pymoo_integer", "pymoo_real", "pymoo_choice", "pymoo_binary", "genome_integer",
        "genome_real"])
def test_a_mixed_variable_of_a_peer_says_how_the_space_writes_it(given, text):
    with pytest.raises(TypeError) as caught:
        bv.Space({"p": given()})
    assert text in str(caught.value)


@pytest.mark.parametrize("make, name, text", [
    (bv.Real, "integrality", "some whole and the others real is a bv.Space"),
    (bv.Integer, "integrality", "every gene whole is bv.Integer(bounds=...)"),
    (bv.Real, "integer_variables", "bv.IntRange(low, high)"),
    (bv.Cmaes, "integer_variables", "pycma's integer_variables, the indices of the whole "
     "genes, is a bv.Space genome"),
    (bv.De, "integrality", "whole genes are a bv.Integer genome"),
])
def test_a_peer_s_mark_of_whole_genes_says_how_to_write_them(make, name, text):
    with pytest.raises(TypeError) as caught:
        make(**{name: [True, False]})
    assert text in str(caught.value)


def _mixed_score(p):
    return (p["n"] - 1.3) ** 2 + (p["r"] - 0.2) ** 2 + (0.0 if p["c"] == "b" else 1.0)


@pytest.mark.parametrize("name, kind", [
    ("ga", "integer"), ("de", "integer"), ("local_search", "integer"), ("bo", "integer"),
    ("nsga2", "integer"), ("ga", "space"), ("de", "space"), ("cmaes", "space"), ("es", "space"),
    ("pso", "space"), ("bo", "space"), ("nsga2", "space")])
def test_a_resumed_run_of_whole_genes_ends_as_the_unbroken_one(name, kind, tmp_path):
    # Generations, not evaluations: De's default spends an evaluation budget by its size.
    if kind == "integer":
        genome = bv.Integer(bounds=[(-3, 3)] * 3)

        def score(x):
            return float(np.sum((x - 1.3) ** 2))
    else:
        genome = bv.Space({"n": bv.IntRange(-3, 3), "r": bv.Uniform(-1.0, 1.0),
                           "c": bv.Choice(["a", "b"])})
        score = _mixed_score
    several = name in SEVERAL
    fitness = (lambda x: [score(x), 0.0 if kind == "space" else float(np.sum(x))]) \
        if several else score
    run = dict(genome=genome, algorithm=ON_SPACES[name](seed=4), fitness=fitness,
               **_senses(name))
    total = 6 if name == "bo" else 12
    whole = bv.run(**run, stop=bv.Stop(generations=total))
    path = str(tmp_path / "run.ckpt")
    bv.run(**run, stop=bv.Stop(generations=total // 2), checkpoint=path, checkpoint_every=1)
    again = bv.run(**run, stop=bv.Stop(generations=total), resume=path)
    key = "front_genomes" if several else "best_genome"
    assert again[key].dtype == whole[key].dtype
    assert again[key].tobytes() == whole[key].tobytes()
    if kind == "integer":
        assert whole[key].dtype.kind == "i"
    else:
        named = again["front_params"] if several else [again["best_params"]]
        assert all(type(p["n"]) is int for p in named)


@pytest.mark.parametrize("name", ["cmaes", "es", "pso", "nelder_mead", "open_es"])
@pytest.mark.parametrize("route", ["run", "ask_tell"])
def test_an_integer_genome_refused_by_a_method_of_reals_says_how_it_searches_whole_genes(
        name, route):
    genome, algorithm = bv.Integer(bounds=[(0, 4)] * 2), ON_SPACES[name](seed=1)
    with pytest.raises(ValueError) as caught:
        if route == "run":
            bv.run(genome=genome, algorithm=algorithm, fitness=lambda x: 0.0,
                   stop=bv.Stop(evaluations=10))
        else:
            bv.AskTell(genome=genome, algorithm=algorithm, stop=bv.Stop(evaluations=10)).ask()
    notes = " ".join(getattr(caught.value, "__notes__", []))
    assert str(caught.value) == f"{type(algorithm).__name__} needs a Real genome"
    assert f"whole genes for {type(algorithm).__name__} are a bv.Space of bv.IntRange" in notes


@pytest.mark.parametrize("algorithm", [
    bv.Lbfgsb(), bv.FirstOrder(), bv.Mma(),
    bv.Continuation(algorithm=bv.Lbfgsb(), stages=2, generations=2),
], ids=lambda a: type(a).__name__)
def test_a_gradient_method_s_refusal_of_an_integer_genome_offers_no_space(algorithm):
    # Their differences are flat within a whole number: the note names the methods that
    # take the Integer genome, not a Space to search it as reals.
    with pytest.raises(ValueError) as caught:
        bv.run(genome=bv.Integer(bounds=[(0, 4)] * 2), algorithm=algorithm,
               fitness=lambda x: 0.0, stop=bv.Stop(evaluations=10))
    notes = getattr(caught.value, "__notes__", [])
    assert not any("bv.IntRange" in n for n in notes)
    assert len(notes) == 1 and "bv.Ga, bv.De, bv.LocalSearch and bv.Bo" in notes[0]
