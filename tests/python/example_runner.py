"""Runs an example as `python example.py` does, then says how many figures it left
open, as the gallery's scraper finds them (none without matplotlib), after naming each
legend that covers a bar of its plot."""

import runpy
import sys

path = sys.argv[1]
sys.argv = [path]
runpy.run_path(path, run_name="__main__")
try:
    import matplotlib.pyplot as plt
except ImportError:
    print("figures: no matplotlib")
else:
    for number in plt.get_fignums():
        figure = plt.figure(number)
        figure.canvas.draw()
        renderer = figure.canvas.get_renderer()
        for axes in figure.axes:
            legend = axes.get_legend()
            if legend is None:
                continue
            box = legend.get_window_extent(renderer)
            if any(bar.get_height() and box.overlaps(bar.get_window_extent(renderer))
                   for container in axes.containers for bar in container):
                print(f"a legend covers a bar: {axes.get_title()}")
    print(f"figures: {len(plt.get_fignums())}")
