"""NSGA-II on ZDT1
===============

NSGA-II on ZDT1 with the package's defaults, the hypervolume of the front it
finds, and a picture of that front when matplotlib is installed.

The run takes its two objectives from the problem; the result holds the final
front: ``front_objectives`` (a row per genome), ``front_genomes`` and
``front_violations``."""

import numpy as np

import brenvald as bv

problem = bv.problems.multi.Zdt1(variables=30)
info = problem.info()

result = bv.run(
    genome=bv.Real(bounds=info["bounds"]),
    algorithm=bv.Nsga2(seed=1),  # population 100, SBX and polynomial mutation
    stop=bv.Stop(generations=200),
    problem=problem,
    verbose=50,
)

# The reference point is one row, a value per objective.
reference = np.array([[1.1, 1.1]])
found = bv.indicator("hypervolume", result.front_objectives, reference, info["objectives"])
optimal = problem.optimal_front(1000)
assert optimal is not None  # None for a problem whose front isn't known
best = bv.indicator("hypervolume", optimal, reference, info["objectives"])
igd = bv.indicator("igd", result.front_objectives, optimal, info["objectives"])
print(f"{len(result.front_objectives)} genomes on the front after {result.evaluations} "
      f"evaluations; hypervolume {found:.4f} of the optimal front's {best:.4f}, IGD {igd:.4f}")

try:
    import matplotlib
except ImportError:
    print("matplotlib is not installed: no picture")
else:
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(figsize=(5, 4))
    drawn = problem.optimal_front(200)
    assert drawn is not None
    axes.plot(drawn[:, 0], drawn[:, 1], color="grey", label="optimal front")
    axes.scatter(result.front_objectives[:, 0], result.front_objectives[:, 1], s=10,
                 label="found by NSGA-II")
    axes.set_xlabel("f1")
    axes.set_title("ZDT1: the front NSGA-II found and the optimal one")
    axes.set_ylabel("f2")
    axes.legend()
    figure.savefig("zdt1_front.png", dpi=100)
    print("the front is drawn in zdt1_front.png")
