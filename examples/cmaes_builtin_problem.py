"""CMA-ES on a built-in problem
============================

CMA-ES with restarts on a built-in problem: the 20-dimensional Rosenbrock function.

A built-in problem is evaluated inside the library, without calling Python."""

import brenvald as bv
from brenvald import problems

problem = problems.Rosenbrock(dimensions=20)
info = problem.info()

result = bv.run(
    genome=bv.Real(bounds=info["bounds"]),
    algorithm=bv.Cmaes(seed=7, restarts="ipop", initial_step=0.5),
    stop=bv.Stop(evaluations=60_000, target=1e-10),
    problem=problem,
    history=True,  # a row per generation, for the picture
)
print(f"{info['name']}: best {result.best_fitness:.3e} after {result.evaluations} evaluations "
      f"({result.stop_reason}), optimum {info['optimum']['value']}")

# The best fitness against the evaluations, when matplotlib is installed.
try:
    from brenvald import plot
except ImportError:  # matplotlib is an optional extra
    pass
else:
    plot.plot_history(result).set_title("CMA-ES with IPOP restarts, Rosenbrock in 20 genes")
