"""Runs an example as `python example.py` does, then says how many figures it left
open, as the gallery's scraper finds them (none without matplotlib)."""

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
    print(f"figures: {len(plt.get_fignums())}")
