"""Mma given only the objective and constraint functions, against scipy's SLSQP.

Both sides get the same Python functions, no derivatives: brenvald's Mma
("gcmma", its default) takes the gradient and the constraints' Jacobian by
forward differences (`constraints=[g, ...]`, each g(x) <= 0); SLSQP takes
the constraints as {"type": "ineq", "fun": -g} and its own finite
differences, as its documentation shows. 10 starts drawn uniformly within the
bounds (numpy seed 0), the same for both; at most 300 iterations each.
- the welded beam (4 variables, 7 constraints), best known cost 1.72485230860;
- the pressure vessel (4 variables, 4 constraints), best known 6059.714335.
The functions are the library's own built-in designs (`bv.problems.WeldedBeam`,
`PressureVessel`) called from Python, one value at a time. Reports, per side:
the best and median feasible cost over the starts, the starts that end at a
feasible point (every constraint at most 1e-6) within 1e-6 (relative) of the
best known cost or below it, and the median of the objective-function calls
(the constraint functions are called as often).
"""

import time

from timing import cpus, load

import numpy as np

import brenvald as bv


def design(problem, name):
    """The objective and constraint functions of a built-in engineering design, as a user
    with only Python functions would pass them: each a function of the genome."""
    info = problem.info()

    def cost(x):
        return float(problem.evaluate(np.asarray(x, dtype=np.float64)[np.newaxis])[0][0])

    constraints = [(lambda x, i=i: float(problem.constraints(np.asarray(x, dtype=np.float64))[i]))
                   for i in range(info["constraints"])]
    return name, cost, constraints, info["bounds"], info["optimum"]["value"]


def welded_beam():
    return design(bv.problems.WeldedBeam(), "welded beam")


def pressure_vessel():
    return design(bv.problems.PressureVessel(), "pressure vessel")


def counted(f):
    calls = [0]

    def g(x):
        calls[0] += 1
        return float(f(x))
    return g, calls


def feasible(constraints, x):
    return all(float(c(x)) <= 1e-6 for c in constraints)


def brenvald_run(cost, constraints, bounds, start):
    f, calls = counted(cost)
    r = bv.run(genome=bv.Real(bounds=bounds), algorithm=bv.Mma(initial_genome=list(start), seed=1),
               stop=bv.Stop(generations=300), fitness=f, constraints=constraints)
    return r.best_genome, calls[0]


def slsqp_run(cost, constraints, bounds, start):
    from scipy.optimize import minimize
    f, calls = counted(cost)
    r = minimize(f, start, method="SLSQP", bounds=bounds,
                 constraints=[{"type": "ineq", "fun": (lambda x, c=c: -float(c(x)))}
                              for c in constraints],
                 options={"maxiter": 300})
    return r.x, calls[0]


def main():
    print(f"Mma from functions against SLSQP: {cpus()} CPUs, one thread each, load {load()}")
    print("| problem | side | best | median | reached | calls (median) |")
    print("|---|---|---|---|---|---|")
    for problem in (welded_beam, pressure_vessel):
        name, cost, constraints, bounds, best = problem()
        rng = np.random.default_rng(0)
        starts = [np.array([rng.uniform(lo, hi) for lo, hi in bounds]) for _ in range(10)]
        for side, runner in (("brenvald Mma", brenvald_run), ("scipy SLSQP", slsqp_run)):
            values, calls, reached = [], [], 0
            began = time.perf_counter()
            for start in starts:
                x, n = runner(cost, constraints, bounds, start)
                ok = feasible(constraints, x)
                value = float(cost(x)) if ok else float("inf")
                values.append(value)
                calls.append(n)
                reached += ok and value <= best + 1e-6 * abs(best)
            seconds = time.perf_counter() - began
            shown = sorted(values)
            print(f"| {name} | {side} | {shown[0]:.10g} | {np.median(shown):.10g} | "
                  f"{reached} of 10 | {int(np.median(calls))} | ({seconds:.2f} s)")
    print(f"load after: {load()}")


if __name__ == "__main__":
    main()
