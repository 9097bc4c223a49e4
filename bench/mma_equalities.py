"""Mma under equalities: the band that starts wide and narrows (the package's default
with `bv.Equality`) against the band held at the tolerance from the start
(`relaxed_constraints=[]`, the behaviour before), and scipy's SLSQP.

Every side gets the same Python functions. Each equality is met within 1e-6
(`bv.Equality(h, 1e-6)`); SLSQP takes it as {"type": "eq"}. "grad": the objective's
gradient (`gradient=`) and the constraints' Jacobians (scipy's dicts with "jac", for
both sides); "diff": none, Mma by forward differences, SLSQP by its own. At most 5,000
iterations. Problems:
- circle: min x0 + x1 on the unit circle, [-2, 2]^2, start (1, 0);
- sphere product (g03-like): min -(sqrt D)^D prod x on |x| = 1, [0, 1]^D, D = 5 and 10,
  start uniform (numpy seed D);
- linear 10-D: min |x - p|^2 with sum x = 1, [-5, 5]^10, start 0;
- two equalities: min |x|^2 with x0 + x1 + x2 = 1 and x0^2 + x1 - x2 = 0.5, start 0;
- mixed: min (x0 - 2)^2 + (x1 - 1)^2 + x2^2 on |x|^2 = 2 with x0 + x1 <= 1, start 0.
Reports the first fitness call (evaluations as `bv.run` counts them, a difference
point one each) at a point within 1e-6 of the optimum that meets every constraint,
the iterations run and how the run stopped.
"""

import warnings

from timing import cpus, load

import numpy as np

import brenvald as bv

TOL = 1e-6


def problems():
    out = [("circle", [(-2.0, 2.0)] * 2, [1.0, 0.0], -np.sqrt(2), lambda x: x[0] + x[1],
            lambda x: np.ones(2), [(lambda x: x[0] ** 2 + x[1] ** 2 - 1.0, lambda x: 2 * x)], [])]
    for d in (5, 10):
        out.append((f"sphere product D={d}", [(0.0, 1.0)] * d,
                    list(np.random.default_rng(d).uniform(0, 1, d)), -1.0,
                    lambda x, d=d: -np.sqrt(d) ** d * np.prod(x),
                    lambda x, d=d: np.array([-np.sqrt(d) ** d * np.prod(np.delete(x, i))
                                             for i in range(d)]),
                    [(lambda x: float(x @ x) - 1.0, lambda x: 2 * x)], []))
    p = np.random.default_rng(3).uniform(-1, 2, 10)
    out.append(("linear 10-D", [(-5.0, 5.0)] * 10, [0.0] * 10,
                float(np.sum(((p.sum() - 1) / 10) ** 2 * np.ones(10))),
                lambda x: float(np.sum((x - p) ** 2)), lambda x: 2 * (x - p),
                [(lambda x: float(x.sum()) - 1.0, lambda x: np.ones(10))], []))
    out.append(("two equalities", [(-3.0, 3.0)] * 3, [0.0] * 3, 0.3969356721906067,
                lambda x: float(x @ x), lambda x: 2 * x,
                [(lambda x: x[0] + x[1] + x[2] - 1.0, lambda x: np.ones(3)),
                 (lambda x: x[0] ** 2 + x[1] - x[2] - 0.5,
                  lambda x: np.array([2 * x[0], 1.0, -1.0]))], []))
    out.append(("mixed", [(-3.0, 3.0)] * 3, [0.0] * 3, 2.267949180735137,
                lambda x: float((x[0] - 2) ** 2 + (x[1] - 1) ** 2 + x[2] ** 2),
                lambda x: np.array([2 * (x[0] - 2), 2 * (x[1] - 1), 2 * x[2]]),
                [(lambda x: float(x @ x) - 2.0, lambda x: 2 * x)],
                [(lambda x: x[0] + x[1] - 1.0, lambda x: np.array([1.0, 1.0, 0.0]))]))
    return out


def reached(calls, fstar, f, eqs, ineqs):
    for k, x in enumerate(calls, 1):
        if (all(abs(h(x)) <= TOL for h, _ in eqs) and all(g(x) <= 0 for g, _ in ineqs)
                and f(x) - fstar <= 1e-6):
            return k
    return None


def mma(problem, method, grads, before):
    name, bounds, x0, fstar, f, df, eqs, ineqs = problem
    calls = []

    def fitness(x):
        calls.append(np.array(x, dtype=float))
        return f(x)
    cons = [({"type": "eq", "fun": h, "jac": dh, "tolerance": TOL} if grads
             else bv.Equality(h, TOL)) for h, dh in eqs]
    cons += [({"type": "ineq", "fun": (lambda x, g=g: -g(x)), "jac": (lambda x, d=dg: -d(x))}
              if grads else g) for g, dg in ineqs]
    extra = {"relaxed_constraints": []} if before else {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        r = bv.run(genome=bv.Real(bounds=bounds),
                   algorithm=bv.Mma(method=method, initial_genome=x0, seed=1, **extra),
                   stop=bv.Stop(generations=5000), fitness=fitness, constraints=cons,
                   **({"gradient": df} if grads else {}))
    return reached(calls, fstar, f, eqs, ineqs), r.generations, r.stop_reason


def slsqp(problem, grads):
    from scipy.optimize import minimize
    name, bounds, x0, fstar, f, df, eqs, ineqs = problem
    calls = []

    def fitness(x):
        calls.append(np.array(x, dtype=float))
        return f(x)
    cons = [{"type": "eq", "fun": h, **({"jac": dh} if grads else {})} for h, dh in eqs]
    cons += [{"type": "ineq", "fun": (lambda x, g=g: -g(x)),
              **({"jac": (lambda x, d=dg: -d(x))} if grads else {})} for g, dg in ineqs]
    r = minimize(fitness, np.array(x0, dtype=float), jac=df if grads else None, bounds=bounds,
                 constraints=cons, method="SLSQP", options={"maxiter": 5000, "ftol": 1e-15})
    return reached(calls, fstar, f, eqs, ineqs), r.nit, "success" if r.success else r.message


def shown(at, iterations, stop):
    return f"{at if at is not None else 'never'} / {iterations} / {stop}"


def main():
    print(f"Mma under equalities: {cpus()} CPUs, one thread, load {load()}")
    print("reached at (evaluations) / iterations / stop")
    print("| problem | method | derivatives | fixed band (before) | narrowing band (now) |")
    print("|---|---|---|---|---|")
    for problem in problems():
        for method in ("gcmma", "mma"):
            for grads in (True, False):
                cells = [shown(*mma(problem, method, grads, before)) for before in (True, False)]
                print(f"| {problem[0]} | {method} | {'grad' if grads else 'diff'} | "
                      f"{cells[0]} | {cells[1]} |", flush=True)
        for grads in (True, False):
            print(f"| {problem[0]} | SLSQP | {'grad' if grads else 'diff'} | "
                  f"{shown(*slsqp(problem, grads))} | |", flush=True)
    print(f"load after: {load()}")


if __name__ == "__main__":
    main()
