"""Mma given only the objective and constraint functions, against scipy's SLSQP.

Both sides get the same Python functions, no derivatives: brenvald's Mma
("gcmma", its default) takes the gradient and the constraints' Jacobian by
forward differences (`constraints=[g, ...]`, each g(x) <= 0); SLSQP takes
the constraints as {"type": "ineq", "fun": -g} and its own finite
differences, as its documentation shows. 10 starts drawn uniformly within the
bounds (numpy seed 0), the same for both; at most 300 iterations each.
- the welded beam (4 variables, 7 constraints), best cost 1.72485230860;
- the pressure vessel, continuous (4 variables, 4 constraints), best cost
  5885.3327736.
Reports, per side: the best and median feasible cost over the starts, the
starts that end within 1e-6 (relative) of the best cost at a feasible point
(every constraint at most 1e-6), and the median of the objective-function
calls (the constraint functions are called as often).
"""

import time

from timing import cpus, load

import numpy as np

import brenvald as bv


def welded_beam():
    P, L, E, G = 6000.0, 14.0, 30e6, 12e6

    def cost(x):
        h, l, t, b = x
        return 1.10471 * h * h * l + 0.04811 * t * b * (14.0 + l)

    def tau(x):
        h, l, t, b = x
        first = P / (np.sqrt(2) * h * l)
        R = np.sqrt(l * l / 4 + ((h + t) / 2) ** 2)
        J = 2 * (np.sqrt(2) * h * l * (l * l / 12 + ((h + t) / 2) ** 2))
        second = P * (L + l / 2) * R / J
        return np.sqrt(first ** 2 + 2 * first * second * l / (2 * R) + second ** 2)

    def critical(x):
        h, l, t, b = x
        return 4.013 * E * np.sqrt(t * t * b ** 6 / 36) / (L * L) * (
            1 - t / (2 * L) * np.sqrt(E / (4 * G)))

    constraints = [lambda x: tau(x) - 13600.0,
                   lambda x: 6 * P * L / (x[3] * x[2] ** 2) - 30000.0,
                   lambda x: x[0] - x[3],
                   lambda x: 0.10471 * x[0] ** 2 + 0.04811 * x[2] * x[3] * (14 + x[1]) - 5.0,
                   lambda x: 0.125 - x[0],
                   lambda x: 4 * P * L ** 3 / (E * x[2] ** 3 * x[3]) - 0.25,
                   lambda x: P - critical(x)]
    bounds = [(0.1, 2.0), (0.1, 10.0), (0.1, 10.0), (0.1, 2.0)]
    return "welded beam", cost, constraints, bounds, 1.72485230860


def pressure_vessel():
    def cost(x):
        ts, th, r, length = x
        return (0.6224 * ts * r * length + 1.7781 * th * r * r + 3.1661 * ts * ts * length
                + 19.84 * ts * ts * r)

    constraints = [lambda x: -x[0] + 0.0193 * x[2],
                   lambda x: -x[1] + 0.00954 * x[2],
                   lambda x: (-np.pi * x[2] ** 2 * x[3] - 4.0 / 3.0 * np.pi * x[2] ** 3
                              + 1296000.0) / 1296000.0,
                   lambda x: x[3] - 240.0]
    bounds = [(0.0625, 6.1875), (0.0625, 6.1875), (10.0, 200.0), (10.0, 200.0)]
    return "pressure vessel", cost, constraints, bounds, 5885.3327736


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
                reached += ok and abs(value - best) <= 1e-6 * best
            seconds = time.perf_counter() - began
            shown = sorted(values)
            print(f"| {name} | {side} | {shown[0]:.10g} | {np.median(shown):.10g} | "
                  f"{reached} of 10 | {int(np.median(calls))} | ({seconds:.2f} s)")
    print(f"load after: {load()}")


if __name__ == "__main__":
    main()
