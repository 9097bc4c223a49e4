"""brenvald.plot: what each picture draws, rendered headless."""
import subprocess
import sys

import matplotlib
import numpy as np
import pytest

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import brenvald as bv  # noqa: E402
from brenvald import plot  # noqa: E402


@pytest.fixture(autouse=True)
def no_figures_left():
    yield
    plt.close("all")


def sphere(x):
    return float(np.sum(x * x))


def two(x):
    return [float(np.sum(x * x)), float(np.sum((x - 1.0) ** 2))]


@pytest.fixture(scope="module")
def single():
    return bv.run(genome=bv.Real(bounds=[(-5, 5)] * 4), algorithm=bv.Ga(seed=2),
                  stop=bv.Stop(generations=30), fitness=sphere, history=True)


@pytest.fixture(scope="module")
def multi():
    return bv.run(genome=bv.Real(bounds=[(-2, 3)] * 3), algorithm=bv.Nsga2(seed=2),
                  objectives=["minimize", "minimize"], stop=bv.Stop(generations=10),
                  fitness=two, history=True, reference=[30.0, 30.0])


@pytest.mark.parametrize("reach", ["import brenvald.plot", "import brenvald; brenvald.plot"])
def test_without_matplotlib_the_import_names_the_extra(reach):
    code = ("import sys; sys.modules['matplotlib'] = None\n"
            f"try:\n    {reach}\n"
            "except ImportError as e:\n    print(e)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True).stdout
    assert 'pip install "brenvald[plot]"' in out and 'pip install ".[plot]"' in out


def test_bv_plot_is_there_without_an_import_and_brenvald_alone_leaves_matplotlib_out():
    code = ("import sys, brenvald as bv\n"
            "print('matplotlib' in sys.modules, bv.plot.plot_history.__name__)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True).stdout
    assert out.split() == ["False", "plot_history"]


def line_data(axes):
    return [(line.get_xdata(), line.get_ydata()) for line in axes.get_lines()]


@pytest.mark.parametrize("x, log, scale", [
    ("evaluations", None, "log"), ("generation", False, "linear"), ("seconds", True, "log"),
])
def test_history_of_one_objective(single, x, log, scale):
    axes = plot.plot_history(single, x=x, log=log)
    [(xs, ys)] = line_data(axes)
    assert np.array_equal(xs, single.history[x]) and np.array_equal(ys, single.history.best_fitness)
    assert axes.get_xlabel() == x and axes.get_ylabel() == "best fitness"
    assert axes.get_yscale() == scale


def test_a_history_of_one_row_shows_its_point():
    # Stop(generations=0): a line through one point would draw nothing.
    result = bv.run(genome=bv.Real(bounds=[(-5, 5)] * 4), algorithm=bv.Ga(seed=2),
                    stop=bv.Stop(generations=0), fitness=sphere, history=True)
    [line] = plot.plot_history(result).get_lines()
    assert line.get_marker() == "o" and line.get_markevery() == [True]
    assert line.get_ydata().tolist() == [result.best_fitness]


@pytest.mark.parametrize("best, style, marker, marked", [
    ([np.nan, np.nan, 2.0], {}, "o", [False, False, True]),  # the first valid one, last
    ([np.nan, 2.0, np.nan, 1.0], {}, "o", [False, True, False, True]),
    ([3.0, 2.0, 1.0], {}, "None", None),  # a line shows every point: no marks
    ([np.nan, np.nan, 2.0], {"marker": "x"}, "x", None),  # the caller's marker stands
])
def test_points_a_line_cannot_show_are_marked(best, style, marker, marked):
    count = len(best)
    history = {"generation": np.arange(count), "evaluations": np.arange(count) * 10,
               "seconds": np.zeros(count), "best_fitness": np.array(best),
               "violation": np.zeros(count)}
    [line] = plot.plot_history(history, **style).get_lines()
    assert line.get_marker() == marker and line.get_markevery() == marked


def test_history_of_several_objectives(multi):
    axes = plot.plot_history(multi.history)
    [(xs, ys)] = line_data(axes)
    assert np.array_equal(ys, multi.history.hypervolume)
    assert axes.get_ylabel() == "hypervolume" and axes.get_yscale() == "linear"
    # Without a reference point: the ideal point, a line per objective.
    without = dict(multi.history)
    del without["hypervolume"]
    figure, given = plt.subplots()
    axes = plot.plot_history(without, ax=given)
    assert axes is given and len(axes.get_lines()) == 2
    assert [t.get_text() for t in axes.get_legend().get_texts()] == [
        "ideal point, objective 0", "ideal point, objective 1"]


def offsets(axes):
    return [len(c.get_offsets()) for c in axes.collections]


def test_a_front_of_two_objectives_with_the_optimal_one(multi):
    optimal = np.column_stack([np.linspace(0, 3, 50), np.linspace(3, 0, 50)])
    axes = plot.plot_front(multi, optimal=optimal[::-1], objectives=["cost", "risk"])
    assert offsets(axes) == [len(multi.front_objectives)]
    [(xs, ys)] = line_data(axes)
    assert len(xs) == 50 and np.all(np.diff(xs) >= 0), "the optimal front, drawn in order"
    assert (axes.get_xlabel(), axes.get_ylabel()) == ("cost", "risk")
    assert [t.get_text() for t in axes.get_legend().get_texts()] == ["optimal front"]


def test_a_front_of_three_objectives_is_drawn_in_3d():
    front = np.random.default_rng(1).random((17, 3))
    axes = plot.plot_front(front, label="mine")
    assert axes.name == "3d" and axes.get_zlabel() == "f3"
    axes.figure.canvas.draw()
    assert offsets(axes) == [17]
    with pytest.raises(ValueError, match="3-D axes"):
        plot.plot_front(front, ax=plt.subplots()[1])


@pytest.mark.parametrize("count", [4, 6])
def test_four_objectives_and_more_as_parallel_coordinates(count):
    rng = np.random.default_rng(2)
    front = rng.random((9, count)) * np.arange(1, count + 1) * 100
    optimal = rng.random((5, count)) * 100
    front[3, 1] = np.nan  # breaks that point's polyline alone
    axes = plot.plot_front(front, optimal=optimal)
    # A line per thousand points, each point's polyline ended by a NaN.
    behind, drawn = axes.get_lines()
    for line, points in ((behind, optimal), (drawn, front)):
        xs, ys = line.get_xdata(), line.get_ydata()
        assert len(xs) == len(points) * (count + 1)
        assert np.array_equal(xs.reshape(-1, count + 1)[:, :count],
                              np.tile(np.arange(count), (len(points), 1)))
        assert np.isnan(ys.reshape(-1, count + 1)[:, count]).all()
    heights = np.concatenate([behind.get_ydata(), drawn.get_ydata()])
    assert np.nanmin(heights) == 0.0 and np.nanmax(heights) == 1.0
    assert np.isnan(drawn.get_ydata()).sum() == 9 + 1
    assert [t.get_text() for t in axes.get_xticklabels()] == [f"f{i + 1}" for i in range(count)]
    assert [t.get_text() for t in axes.get_legend().get_texts()] == ["optimal front"]


@pytest.mark.parametrize("count", [2, 3, 4, 6])
def test_an_empty_front_draws_its_axes(count):
    empty = np.zeros((0, count))
    axes = plot.plot_front(empty, objectives=[f"o{i}" for i in range(count)])
    assert axes.get_lines() == [] and sum(offsets(axes)) == 0
    if count >= 4:
        assert [t.get_text() for t in axes.get_xticklabels()] == [f"o{i}" for i in range(count)]
        # A front of NaN rows (no valid evaluation) draws nothing either, without a warning.
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            plot.plot_front(np.full((3, count), np.nan))


def test_a_history_as_a_data_frame(single, multi):
    pandas = pytest.importorskip("pandas")
    for result in (single, multi):
        want = line_data(plot.plot_history(result, x="generation"))
        got = line_data(plot.plot_history(pandas.DataFrame(result.history), x="generation"))
        assert len(got) == len(want)
        for (xs, ys), (xw, yw) in zip(got, want):
            assert np.array_equal(xs, xw) and np.array_equal(ys, yw, equal_nan=True)


def test_a_log_axis_refuses_values_it_cannot_show():
    history = {"generation": np.arange(4), "evaluations": np.arange(4) * 10,
               "seconds": np.zeros(4), "best_fitness": np.array([3.0, 1.0, 0.0, -2.5]),
               "violation": np.zeros(4)}
    with pytest.raises(ValueError) as raised:
        plot.plot_history(history, log=True)
    assert str(raised.value) == (
        "log=True draws a logarithmic axis, which has no place for values of 0 or less: 2 "
        "of the 4 values are, the least -2.5; pass log=False")
    # By default such values keep the axis linear.
    assert plot.plot_history(history).get_yscale() == "linear"
    history["best_fitness"] = np.array([np.nan, 3.0, 1.0, 0.5])  # NaN: no best yet
    assert plot.plot_history(history, log=True).get_yscale() == "log"


def test_several_fronts_a_colour_and_a_label_each():
    rng = np.random.default_rng(3)
    fronts = [rng.random((n, 2)) for n in (5, 8, 13)]
    axes = plot.plot_fronts(fronts, labels=["a", "b", "c"])
    assert offsets(axes) == [5, 8, 13]
    assert [t.get_text() for t in axes.get_legend().get_texts()] == ["a", "b", "c"]
    colours = {tuple(c.get_facecolor()[0]) for c in axes.collections}
    assert len(colours) == 3
    many = plot.plot_fronts([rng.random((3, 4)), rng.random((4, 4))], labels=["x", "y"])
    assert [len(line.get_xdata()) for line in many.get_lines()] == [3 * 5, 4 * 5]
    assert [t.get_text() for t in many.get_legend().get_texts()] == ["x", "y"]


@pytest.mark.parametrize("call, kind, text", [
    (lambda s: plot.plot_history({"best_fitness": [1.0]}), TypeError, "history=True"),
    (lambda s: plot.plot_history(s, x="time"), ValueError, '"seconds", got \'time\''),
    # A switch: "no" read by its truth drew a logarithmic axis.
    (lambda s: plot.plot_history(s, log="no"), TypeError, "log= is True or False, got 'no'"),
    (lambda s: plot.plot_history({"generation": [0]}), TypeError, "history=True"),
    (lambda s: plot.plot_history(dict(s.history, seconds=np.full(s.history.rows, np.nan)),
                                 x="seconds"), ValueError,
     'x="seconds": none of the 31 rows has a value'),
    (lambda s: plot.plot_front(s), TypeError, "a run of several objectives"),
    (lambda s: plot.plot_front("front"), TypeError, "a matrix with a row per point, got str"),
    (lambda s: plot.plot_fronts(s), TypeError, "for one, plot_front(front) or plot_fronts"),
    (lambda s: plot.plot_fronts(np.zeros((3, 2))), TypeError, "draws a list of fronts"),
    (lambda s: plot.plot_front(np.zeros(3)), ValueError, "got shape (3,)"),
    (lambda s: plot.plot_front(np.zeros((3, 2)), optimal=np.zeros((4, 3))), ValueError,
     "optimal= is a matrix of 2 columns"),
    (lambda s: plot.plot_fronts([np.zeros((3, 2)), np.zeros((3, 4))]), ValueError,
     "different numbers of objectives: 2, 4"),
    (lambda s: plot.plot_fronts([np.zeros((3, 2))], labels=["a", "b"]), ValueError,
     "2 labels, for 1 fronts"),
    (lambda s: plot.plot_front(np.zeros((3, 2)), objectives=["a"]), ValueError,
     "names 1 objectives, for fronts of 2"),
])
def test_refusals(single, call, kind, text):
    with pytest.raises(kind) as raised:
        call(single)
    assert text in str(raised.value)
