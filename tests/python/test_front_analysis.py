"""A front analysed as other libraries' users analyse theirs: the peers' forms on a result
and its population, a front given whole where rows are wanted, the pictures' names and
flags, a history's reference that measured nothing."""
import warnings

import matplotlib
import numpy as np
import pytest

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import brenvald as bv  # noqa: E402
from brenvald import plot  # noqa: E402

SENSES = ["minimize", "maximize"]


def two(x):
    return [float(np.sum(x * x)), -float(np.sum((x - 1.0) ** 2))]


def run(**others):
    settings = dict(genome=bv.Real(bounds=[(-2.0, 2.0)] * 3), algorithm=bv.Nsga2(seed=1),
                    objectives=SENSES, fitness=two, stop=bv.Stop(generations=3))
    return bv.run(**(settings | others))


@pytest.fixture(scope="module")
def result():
    return run()


@pytest.fixture(scope="module")
def infeasible():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # no genome met the constraints
        return run(constraints=[lambda x: 7.0 - float(np.sum(x))])


@pytest.fixture(autouse=True)
def no_figures_left():
    yield
    plt.close("all")


@pytest.mark.parametrize("call, kind, said", [
    # pymoo's res.pop is the population; here pop is the dict's.
    (lambda r: r.pop.get("X"), AttributeError,
     "pymoo's res.pop, the population the run ended with, is result.population"),
    (lambda r: len(r.pop), TypeError, "is result.population"),
    (lambda r: r.pop[0], TypeError, "is result.population"),
    # A population read as pymoo's (pop.get("X")) or pygmo's (get_f()).
    (lambda r: r.population.get("X"), KeyError, "pymoo's pop.get(\"X\") is population.genomes"),
    (lambda r: r.population.get("F"), KeyError,
     "pymoo's pop.get(\"F\") is population.objectives"),
    (lambda r: r.population.get("CV"), KeyError, "is population.violations"),
    (lambda r: r.population.get("G"), KeyError, "result.constraint_values holds them"),
    (lambda r: r.population.get_f(), AttributeError, "pygmo's get_f() is population.objectives"),
    (lambda r: r.get("F"), KeyError, "pymoo's F is front_objectives"),
    (lambda r: r.opt, AttributeError, "pymoo's opt, the feasible non-dominated members, is "
                                      "the front"),
    (lambda r: r.exec_time, AttributeError, "pymoo's exec_time is seconds"),
    (lambda r: r.front, AttributeError, "the Pareto front is front_genomes with "
                                        "front_objectives"),
    (lambda r: r.objectives, AttributeError, "are a row of front_objectives"),
    (lambda r: r.variables, AttributeError, "are a row of front_genomes"),
    (lambda r: r.feasible, AttributeError, "feasible is front_violations == 0"),
])
def test_peers_forms_of_a_front_say_where_it_is(result, call, kind, said):
    with pytest.raises(kind) as raised:
        call(result)
    assert said in str(raised.value)


@pytest.mark.parametrize("call, expected", [
    (lambda r: r.get("best_params"), None),          # a key a run may hold keeps get's None
    (lambda r: r.get("X", "absent"), "absent"),      # a default given is given back
    (lambda r: r.population.get("genomes") is r.population["genomes"], True),
    (lambda r: dict(r).get("F"), None),
])
def test_the_dicts_own_get_stands(result, call, expected):
    assert call(result) == expected


def test_the_dicts_own_pop_still_pops():
    r = run()
    seconds = r["seconds"]
    assert r.pop("seconds") == seconds and "seconds" not in r
    assert r.pop("seconds", "gone") == "gone"
    with pytest.raises(KeyError):
        r.pop("seconds")


@pytest.mark.parametrize("whole, rows", [
    (lambda r: r, "result.front_objectives[result.front_violations == 0]"),
    (lambda r: r.population, "population.objectives[population.violations == 0]"),
])
def test_an_indicator_given_a_run_whole_names_its_rows(result, whole, rows):
    with pytest.raises(TypeError) as raised:
        bv.indicator("hypervolume", whole(result), np.array([[12.0, -12.0]]), SENSES)
    assert any(rows in note for note in raised.value.__notes__)


@pytest.mark.parametrize("names", [SENSES, ["maximize", "maximize"]])
def test_a_plot_refuses_the_senses_as_its_axis_names(result, names):
    with pytest.raises(ValueError) as raised:
        plot.plot_front(result, objectives=names)
    assert "names the axes" in str(raised.value)
    axes = plot.plot_front(result, objectives=["cost", "yield"])
    assert (axes.get_xlabel(), axes.get_ylabel()) == ("cost", "yield")


@pytest.mark.parametrize("source, count, rows", [
    (lambda r: r, 1, "result.front_violations == 0"),
    (lambda r: r.population, 100, "population.violations == 0"),
])
def test_a_plot_of_points_that_break_the_constraints_says_so(infeasible, source, count, rows):
    with pytest.warns(RuntimeWarning) as caught:
        axes = plot.plot_front(source(infeasible))
    assert f"{count} of the {count} points drawn break the constraints" in str(
        caught[0].message)
    assert rows in str(caught[0].message)
    assert axes.collections[0].get_offsets().shape == (count, 2)


def test_a_feasible_front_and_population_are_drawn_without_a_word(result, recwarn):
    plot.plot_fronts([result, result.population], labels=["front", "population"])
    assert not recwarn.list


@pytest.mark.parametrize("reference, hint", [
    ([12.0, 12.0], "objective 1 is maximized"),   # written as for the negated values
    ([0.0, -100.0], None),                        # beaten in the minimized objective alone
])
def test_a_history_whose_reference_measured_nothing_says_so(reference, hint):
    with pytest.warns(RuntimeWarning) as caught:
        r = run(history=True, reference=reference)
    assert not r.history.hypervolume.any()
    said = [str(w.message) for w in caught if "reference=" in str(w.message)]
    assert len(said) == 1 and "hypervolume is 0 in every generation" in said[0]
    assert (hint in said[0]) if hint else "maximized" not in said[0]


def test_a_history_whose_reference_measured_something_is_quiet(recwarn):
    r = run(history=True, reference=[12.0, -12.0])
    assert r.history.hypervolume[-1] > 0
    assert not [w for w in recwarn if "reference=" in str(w.message)]


def test_an_ask_tell_history_whose_reference_measured_nothing_says_so_at_the_callers_line():
    with pytest.warns(RuntimeWarning, match="hypervolume is 0 in every generation") as caught:
        with bv.AskTell(genome=bv.Real(bounds=[(-2.0, 2.0)] * 3), algorithm=bv.Nsga2(seed=1),
                        objectives=SENSES, stop=bv.Stop(generations=2), history=True,
                        reference=[12.0, 12.0]) as asked:
            while not asked.done:
                asked.tell([two(x) for x in asked.ask()])
            asked.result()
    said = [w for w in caught if "reference=" in str(w.message)]
    assert len(said) == 1 and said[0].filename == __file__


@pytest.mark.parametrize("several, key, kind, said", [
    (True, -1, KeyError, "not a list of generations as pymoo's res.history"),
    (True, slice(-3, None), TypeError, "the fronts of the generations are not kept"),
    (False, 0, KeyError, "not a list of records as DEAP's Logbook"),
    (False, np.int64(2), KeyError, "generation i is {name: column[i]"),
])
def test_a_history_read_by_generation_says_it_holds_columns(several, key, kind, said):
    r = run(history=True) if several else bv.run(
        genome=bv.Real(bounds=[(-2.0, 2.0)] * 3), algorithm=bv.Ga(seed=1),
        fitness=lambda x: float(np.sum(x * x)), stop=bv.Stop(generations=3), history=True)
    with pytest.raises(kind) as raised:
        r.history[key]
    assert said in str(raised.value)
    assert r.history["generation"].tolist() == [0, 1, 2, 3]   # by name as before


@pytest.mark.parametrize("call, note", [
    (lambda f: bv.indicator("igd", f, f), '["minimize"] * M for values all minimized'),
    (lambda f: bv.indicator("hypervolume", f), '["minimize"] * M for values all minimized'),
    (lambda f: bv.indicator("igd", f, objectives=SENSES), None),
    (lambda f: bv.indicator("gd+", f, f, SENSES), "gives it in a few lines of NumPy"),
])
def test_an_indicator_called_as_the_peers_call_theirs_says_what_differs(call, note):
    front = np.array([[0.0, -1.0], [1.0, 0.0]])
    with pytest.raises((TypeError, ValueError)) as raised:
        call(front)
    notes = getattr(raised.value, "__notes__", [])
    assert any(note in n for n in notes) if note else not any("senses" in n for n in notes)
