"""Pictures of a run: its history, its front, several fronts side by side.

Drawn with matplotlib, an optional extra: `pip install "brenvald[plot]"` (from a source
tree, `pip install ".[plot]"`). Each function draws on `ax` when given, else on a new
figure, and returns the matplotlib Axes it drew on.
"""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from typing import Any, Literal

import numpy as np

from ._warn import warn
from .inputs import refuse_set, switch

try:
    from matplotlib.axes import Axes
except ImportError as error:
    raise ImportError(
        'brenvald.plot draws with matplotlib, an optional extra: pip install "brenvald[plot]" '
        '(in a source tree: pip install ".[plot]")') from error

__all__ = ["plot_history", "plot_front", "plot_fronts"]


def _new_axes(three_d: bool = False) -> Axes:
    import matplotlib.pyplot as plt  # only when no Axes is given: it picks a backend

    figure = plt.figure()
    axes: Axes = figure.add_subplot(projection="3d") if three_d else figure.add_subplot()
    return axes


def _history(source: Any) -> Mapping[str, np.ndarray]:
    history = source.get("history", source) if isinstance(source, Mapping) else None
    columns = getattr(source, "columns", None)
    if history is None and columns is not None and hasattr(source, "__getitem__"):
        # A table of the history's columns, such as pandas.DataFrame(history).
        history = {str(name): np.asarray(source[name]) for name in list(columns)}
    if not isinstance(history, Mapping) or not {"generation", "evaluations"} <= set(history) \
            or not _lines(history):
        raise TypeError("plot_history draws a run's history: pass the result of "
                        "bv.run(..., history=True), or its history")
    return history


def _spans_decades(values: np.ndarray) -> bool:
    finite = values[np.isfinite(values)]
    return bool(len(finite)) and bool(np.all(finite > 0)) and float(
        np.max(finite)) >= 100.0 * float(np.min(finite))


def plot_history(result: Any, *,
                 x: Literal["evaluations", "generation", "seconds"] = "evaluations",
                 log: bool | None = None, ax: Axes | None = None, **style: Any) -> Axes:
    """The best fitness, or for several objectives the hypervolume (else the ideal
    point, a line per objective), against `x` ("evaluations", "generation" or
    "seconds").

    `result` is the result of `bv.run(..., history=True)` or its `history`. `log`:
    a logarithmic y axis; by default when the values are positive and span two
    decades or more. Other keywords go to `Axes.plot`.
    """
    history = _history(result)
    if log is not None:
        log = switch("log", log)  # log="no" would read as true
    if x not in ("evaluations", "generation", "seconds"):
        raise ValueError(f'x is "evaluations", "generation" or "seconds", got {x!r}')
    lines = _lines(history)
    everything = np.concatenate(list(lines.values())) if lines else np.zeros(0)
    if log:
        below = everything[np.isfinite(everything) & (everything <= 0)]
        if len(below):
            raise ValueError(f"log=True draws a logarithmic axis, which has no place for "
                             f"values of 0 or less: {len(below)} of the {len(everything)} "
                             f"values are, the least {float(np.min(below)):.6g}; pass "
                             f"log=False")
    along = np.asarray(history[x], dtype=np.float64)
    if x == "seconds" and len(along) and not np.any(np.isfinite(along)):
        # A resumed run's rows from its file have no seconds: nothing would be drawn.
        raise ValueError(f'x="seconds": none of the {len(along)} rows has a value (the rows '
                         f'a resumed run took from its checkpoint have no seconds); pass '
                         f'x="evaluations" or x="generation"')
    axes = ax if ax is not None else _new_axes()
    for label, values in lines.items():
        alone = _alone(along, values)
        marks = (dict(marker="o", markevery=alone.tolist())
                 if alone.any() and "marker" not in style and "markevery" not in style else {})
        axes.plot(along, values, drawstyle="steps-post", label=label, **marks, **style)
    axes.set_xlabel(x)
    axes.set_ylabel(next(iter(lines)) if len(lines) == 1 else "ideal point")
    if log if log is not None else _spans_decades(everything):
        axes.set_yscale("log")
    if len(lines) > 1:
        axes.legend()
    return axes


def _alone(along: np.ndarray, values: np.ndarray) -> np.ndarray:
    """The points with no drawable neighbour, which a line alone never shows (a history of
    one row, or a first valid value in the last row)."""
    shown: np.ndarray = np.isfinite(along) & np.isfinite(values)
    before = np.concatenate(([False], shown[:-1]))
    after = np.concatenate((shown[1:], [False]))
    alone: np.ndarray = shown & ~before & ~after
    return alone


def _lines(history: Mapping[str, Any]) -> dict[str, np.ndarray]:
    """The curves of a history, by label."""
    if "best_fitness" in history:
        return {"best fitness": np.asarray(history["best_fitness"], dtype=np.float64)}
    if "hypervolume" in history:
        return {"hypervolume": np.asarray(history["hypervolume"], dtype=np.float64)}
    count = sum(1 for name in history if name.startswith("ideal_"))
    return {f"ideal point, objective {i}": np.asarray(history[f"ideal_{i}"], dtype=np.float64)
            for i in range(count)}


def _front(source: Any) -> np.ndarray:
    if isinstance(source, Mapping):
        # A result's front, or a population of several objectives (pymoo's res.pop.get("F")).
        key = "front_objectives" if "front_objectives" in source else "objectives"
        if key not in source:
            raise TypeError("plot_front draws a front: pass the result of a run of several "
                            "objectives, or a matrix with a row per point")
        given = source.get("front_violations" if key == "front_objectives" else "violations")
        violations = np.asarray([] if given is None else given, dtype=np.float64)
        if np.any(violations > 0):
            broken = int(np.sum(violations > 0))
            rows, by = (("result.front_objectives", "result.front_violations")
                        if key == "front_objectives" else
                        ("population.objectives", "population.violations"))
            warn(f"{broken} of the {len(violations)} points drawn break the constraints "
                 f"({by} above 0) and are drawn as the others: the feasible ones alone are "
                 f"plot_front({rows}[{by} == 0])")
        source = source[key]
    try:
        front = np.asarray(source, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"plot_front draws a front: pass the result of a run of several "
                        f"objectives, or a matrix with a row per point, got "
                        f"{type(source).__name__}") from None
    if front.ndim != 2 or front.shape[1] < 2:
        raise ValueError(f"a front is a matrix with a row per point and a column per "
                         f"objective (two or more), got shape {front.shape}")
    return front


def _names(count: int, objectives: Sequence[str] | None) -> list[str]:
    if objectives is None:
        return [f"f{i + 1}" for i in range(count)]
    refuse_set("objectives=", objectives, "a list of names, one per objective in its order")
    if (not isinstance(objectives, str) and len(objectives) > 0
            and all(name in ("minimize", "maximize") for name in objectives)):
        # bv.run's and bv.indicator's objectives= are the senses; here they name the axes.
        raise ValueError(f"objectives= of a plot names the axes (f1, f2, ... when left out), "
                         f"not the senses of bv.run: got {list(objectives)}; each value is "
                         f"drawn as it is, maximized or not, so give names or leave it out")
    if len(objectives) != count:
        raise ValueError(f"objectives= names {len(objectives)} objectives, for fronts of "
                         f"{count}")
    return [str(name) for name in objectives]


def _scatter(axes: Axes, points: np.ndarray, **style: Any) -> None:
    if points.shape[1] == 3:
        style["zs"] = points[:, 2]
    axes.scatter(points[:, 0], points[:, 1], **style)


def _draw(axes: Axes, fronts: list[np.ndarray], labels: Sequence[str | None],
          optimal: np.ndarray | None, names: list[str], style: dict[str, Any]) -> None:
    count = fronts[0].shape[1]
    if count >= 4:
        # Parallel coordinates: a polyline per point, each objective scaled to [0, 1]
        # over everything drawn, so objectives of different ranges share the axis.
        stacked = np.vstack(fronts + ([optimal] if optimal is not None else []))
        stacked = stacked[~np.all(np.isnan(stacked), axis=1)]
        if len(stacked):
            low, high = np.nanmin(stacked, axis=0), np.nanmax(stacked, axis=0)
        else:  # nothing to draw: the axes and their names alone
            low, high = np.zeros(count), np.ones(count)
        width = np.where(high > low, high - low, 1.0)
        positions = np.arange(count)
        def polylines(points: np.ndarray, **keywords: Any) -> None:
            # A line per thousand points, each point's polyline ended by a NaN,
            # which breaks the line there: a few artists draw a front of any size
            # (an artist per point took minutes at 10^5, one for all overflows Agg).
            ends = np.append(positions, np.nan)
            for start in range(0, len(points), 1000):
                chunk = points[start:start + 1000]
                ys = np.hstack([(chunk - low) / width, np.full((len(chunk), 1), np.nan)])
                axes.plot(np.tile(ends, len(chunk)), ys.ravel(), **keywords)
                keywords.pop("label", None)

        if optimal is not None:
            polylines(optimal, color="grey", alpha=0.3, linewidth=0.8, label="optimal front")
        for index, (front, label) in enumerate(zip(fronts, labels)):
            named = {"label": label} if label is not None else {}
            polylines(front, color=f"C{index}", alpha=0.6, **named, **style)
        axes.set_xticks(positions, names)
        axes.set_ylabel("scaled objective value")
        return
    if count == 3 and not hasattr(axes, "set_zlabel"):
        raise ValueError("a front of three objectives is drawn on 3-D axes: pass "
                         "ax=figure.add_subplot(projection=\"3d\"), or no ax")
    if optimal is not None:
        if count == 2:
            order = np.argsort(optimal[:, 0], kind="stable")
            axes.plot(optimal[order, 0], optimal[order, 1], color="grey", label="optimal front")
        else:
            _scatter(axes, optimal, color="grey", s=2, alpha=0.3, label="optimal front")
    size = style.pop("s", 12)
    for index, (front, label) in enumerate(zip(fronts, labels)):
        _scatter(axes, front, s=size, color=f"C{index}", label=label, **style)
    axes.set_xlabel(names[0])
    axes.set_ylabel(names[1])
    if count == 3:
        axes.set_zlabel(names[2])  # type: ignore[attr-defined]


def _optimal(optimal: Any, count: int) -> np.ndarray | None:
    if optimal is None:
        return None
    points = np.asarray(optimal, dtype=np.float64)
    if points.ndim != 2 or points.shape[1] != count:
        raise ValueError(f"optimal= is a matrix of {count} columns, one per objective, got "
                         f"shape {points.shape}")
    return points


def plot_front(result: Any, *, optimal: Any = None, objectives: Sequence[str] | None = None,
               label: str | None = None, ax: Axes | None = None, **style: Any) -> Axes:
    """A front: a scatter for two objectives, a 3-D scatter for three, parallel
    coordinates (each objective scaled to [0, 1]) from four up.

    `result` is the result of a run of several objectives (its `front_objectives`), its
    `population` (its `objectives`) or a matrix with a row per point; points that break
    the constraints are drawn as the others, with a warning. The values are drawn in their
    own senses, maximized or not. `optimal`: a known front drawn behind it, such as
    `problem.optimal_front(500)`. `objectives`: the axis names (default f1, f2, ...), not
    the senses. Other keywords go to the scatter (or to the lines of parallel coordinates).
    """
    return plot_fronts([result], labels=[label] if label is not None else None,
                       optimal=optimal, objectives=objectives, ax=ax, **style)


def plot_fronts(results: Sequence[Any], *, labels: Sequence[str] | None = None,
                optimal: Any = None, objectives: Sequence[str] | None = None,
                ax: Axes | None = None, **style: Any) -> Axes:
    """Several fronts on one Axes, a colour each, to compare runs; as `plot_front`.

    `labels`: one per front, shown in a legend.
    """
    if isinstance(results, (Mapping, str)) or getattr(results, "ndim", None) == 2:
        # One front: iterating it would give its keys or its rows.
        raise TypeError("plot_fronts draws a list of fronts (results or matrices): for one, "
                        "plot_front(front) or plot_fronts([front])")
    fronts = [_front(r) for r in results]
    if not fronts:
        raise ValueError("plot_fronts needs at least one front")
    count = fronts[0].shape[1]
    if any(front.shape[1] != count for front in fronts):
        raise ValueError("the fronts have different numbers of objectives: "
                         + ", ".join(str(front.shape[1]) for front in fronts))
    if labels is not None and len(labels) != len(fronts):
        raise ValueError(f"labels= has {len(labels)} labels, for {len(fronts)} fronts")
    axes = ax if ax is not None else _new_axes(three_d=count == 3)
    _draw(axes, fronts, list(labels) if labels is not None else [None] * len(fronts),
          _optimal(optimal, count), _names(count, objectives), dict(style))
    if labels is not None or optimal is not None:
        axes.legend()
    return axes

