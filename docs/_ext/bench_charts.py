"""Draws the speed ratios of the benchmark page as bar charts, one per area.

The figures come from docs/_data/ratios.csv, the table the page's own tables
are written from (a test keeps the two in step). A ratio is the peer's time
over brenvald's: above 1 brenvald is the faster.
"""

from __future__ import annotations

import csv
import pathlib

COLUMNS = ("1 CPU", "8 CPUs")
COLOURS = {"1 CPU": "#4c72b0", "8 CPUs": "#dd8452"}


def rows(table: pathlib.Path) -> list[dict[str, str]]:
    with open(table, newline="") as f:
        return [row for row in csv.DictReader(f) if row["area"].strip()]


def write(table: pathlib.Path, directory: pathlib.Path) -> list[pathlib.Path]:
    """One PNG per area into `directory`; an unchanged chart is not rewritten."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FuncFormatter

    directory.mkdir(parents=True, exist_ok=True)
    areas: dict[str, list[dict[str, str]]] = {}
    for row in rows(table):
        areas.setdefault(row["area"], []).append(row)
    written = []
    for area, entries in areas.items():
        labels = list(dict.fromkeys(f"{r['case']} vs {r['peer']}" for r in entries))
        figure, axes = plt.subplots(figsize=(7.5, 0.5 + 0.42 * len(labels) * 1.4))
        height = 0.38
        labelled = set()
        for k, column in enumerate(COLUMNS):
            for i, label in enumerate(labels):
                for r in entries:
                    if f"{r['case']} vs {r['peer']}" == label and r["column"] == column:
                        value = float(r["ratio"])
                        y = i + (k - 0.5) * height
                        axes.barh(y, value, height=height, color=COLOURS[column],
                                  label=None if column in labelled else column)
                        labelled.add(column)
                        axes.text(value * 1.05, y, f"{value:g}×", va="center", fontsize=8)
        axes.set_yticks(range(len(labels)), labels, fontsize=9)
        axes.invert_yaxis()
        axes.set_xscale("log")
        axes.xaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
        axes.axvline(1.0, color="black", linewidth=0.8)
        low = min(float(r["ratio"]) for r in entries)
        high = max(float(r["ratio"]) for r in entries)
        axes.set_xlim(min(0.5, low / 1.5), high * 3)
        axes.set_xlabel("peer's time / brenvald's (log scale; right of 1: brenvald faster)")
        # The key sits above the bars, beside the title: inside the axes it
        # covered the longest bars and their figures.
        axes.set_title(area, fontsize=11, loc="left")
        axes.legend(loc="lower right", bbox_to_anchor=(1.0, 1.0), ncol=len(COLUMNS),
                    fontsize=8, frameon=False, borderaxespad=0.2)
        figure.tight_layout()
        target = directory / f"{slug(area)}.png"
        # Drawn finer than the page shows it, so that a phone's zoom reads the labels.
        figure.savefig(target, dpi=150)
        plt.close(figure)
        written.append(target)
    return written


def slug(area: str) -> str:
    return "".join(c if c.isalnum() else "-" for c in area.lower()).strip("-")
