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
)
print(f"{info['name']}: best {result.best_fitness:.3e} after {result.evaluations} evaluations "
      f"({result.stop_reason}), optimum {info['optimum']['value']}")
