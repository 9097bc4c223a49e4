"""The method of moving asymptotes ("mma", "gcmma") against nlopt's MMA and CCSAQ.

Both sides get the same Python functions with their gradients and
Jacobians.
- Svanberg's cantilever (5 variables, 1 constraint, x in [1, 10]^5, start 5):
  evaluations until the best feasible value is within 1e-5 of 1.339956;
  nlopt with xtol_rel 1e-6.
- Overhead per iteration: min sum (x - a)^2 subject to sum x <= n/4 on
  [0, 1]^n, n = 10^5, m = 1; the run's time less the fitness calls' own
  time, iterations 21 to 40 (the first 20 hold the setting up).
- Parallel chunk sums: the same problem at n = 10^6, `parallel_sums` on
  and off, on every thread; the results must be the same bits.
- A quadratic with linear constraints, seeds 1 to 8: min |x - p|^2 over 10
  genes in [-5, 5] with A x <= 1 (numpy.random.default_rng(seed):
  p = uniform(0, 3, 10), then A = normal(size=(4, 10))), start 0, at most
  1,000 evaluations: the first evaluation within 1e-5 of the optimum (SLSQP
  to 1e-15) at a feasible point (A x - 1 <= 1e-9), the gap of the best
  feasible value at the end, the evaluations and the stop reason; nlopt's
  MMA with xtol_rel 1e-10.
The overhead is timed on both sides in turn for MMA_ROUNDS rounds (3), the
ratio the median of the per-round ratios with their range.
Goals: "mma" in at most 34 evaluations; "gcmma" within 1.5 times CCSAQ's;
overhead at most 1/10 of nlopt's MMA; parallel sums at least 3 times faster
on 8 threads.
"""

import os

from timing import cpus, load, optional, print_short, ratios, show

import json  # noqa: E402
import time  # noqa: E402

OPTIMUM = 1.339956


def cantilever(np):
    c = np.array([61.0, 37.0, 19.0, 7.0, 1.0])

    def f(x):
        return (0.0624 * float(x.sum()), np.full(5, 0.0624), np.array([np.sum(c / x**3) - 1.0]),
                (-3 * c / x**4).reshape(1, 5))
    return f


def reached_at(values):
    """The first evaluation whose value is feasible and within 1e-5 of the optimum."""
    for k, (v, feasible) in enumerate(values, 1):
        if feasible and abs(v - OPTIMUM) <= 1e-5:
            return k
    return None


def nlopt_cantilever(nlopt, np, algorithm):
    f = cantilever(np)
    seen = []
    opt = nlopt.opt(algorithm, 5)
    opt.set_lower_bounds([1.0] * 5)
    opt.set_upper_bounds([10.0] * 5)

    def objective(x, grad):
        v, g, c, _ = f(x)
        if grad.size:
            grad[:] = g
        seen.append((v, c[0] <= 0))
        return v

    def constraint(x, grad):
        _, _, c, j = f(x)
        if grad.size:
            grad[:] = j[0]
        return float(c[0])

    opt.set_min_objective(objective)
    opt.add_inequality_constraint(constraint, 0.0)
    opt.set_xtol_rel(1e-6)
    opt.optimize(np.full(5, 5.0))
    return reached_at(seen), len(seen)


def brenvald_cantilever(run, np, method):
    f = cantilever(np)
    seen = []

    def fitness(x):
        out = f(x)
        seen.append((out[0], out[2][0] <= 0))
        return out

    config = json.dumps({"genome": {"type": "real", "bounds": [[1, 10]] * 5},
                         "algorithm": {"type": "mma", "method": method,
                                       "initial_genome": [5.0] * 5},
                         "objectives": ["minimize"], "stop": {"generations": 1000}})
    run(config, fitness, combined_gradient=True, constraints=1)
    return reached_at(seen), len(seen)


def spread(np, n):
    a = np.random.default_rng(1).random(n)
    spent = [0.0, 0]

    def f(x):
        start = time.perf_counter()
        d = x - a
        out = (float(d @ d), 2 * d, np.array([x.sum() - n / 4]), np.ones((1, n)))
        spent[0] += time.perf_counter() - start
        spent[1] += 1
        return out
    return f, spent


def quadratic(np, seed):
    """The function, its optimum and the feasibility test of the seed's problem."""
    rng = np.random.default_rng(seed)
    p = rng.uniform(0, 3, 10)
    a = rng.normal(size=(4, 10))

    def f(x):
        d = x - p
        return float(d @ d), 2 * d, a @ x - 1.0, a.copy()

    from scipy.optimize import minimize

    best = minimize(lambda x: float((x - p) @ (x - p)), np.zeros(10), jac=lambda x: 2 * (x - p),
                    bounds=[(-5, 5)] * 10, method="SLSQP", options={"ftol": 1e-15, "maxiter": 500},
                    constraints=[{"type": "ineq", "fun": lambda x: 1.0 - a @ x,
                                  "jac": lambda x: -a}])
    return f, best.fun, lambda x: float(np.max(a @ x - 1.0)) <= 1e-9


def quadratic_figures(seen, optimum):
    """(first evaluation within 1e-5 of the optimum, gap of the best at the end)."""
    at, low = None, float("inf")
    for k, (v, feasible) in enumerate(seen, 1):
        if feasible:
            low = min(low, v)
            if at is None and abs(v - optimum) <= 1e-5:
                at = k
    return at, low - optimum


def brenvald_quadratic(run, np, seed, method):
    f, optimum, feasible = quadratic(np, seed)
    seen = []

    def fitness(x):
        out = f(x)
        seen.append((out[0], feasible(x)))
        return out

    config = json.dumps({"genome": {"type": "real", "bounds": [[-5, 5]] * 10},
                         "algorithm": {"type": "mma", "method": method,
                                       "initial_genome": [0.0] * 10},
                         "objectives": ["minimize"], "stop": {"evaluations": 1000}})
    r = run(config, fitness, combined_gradient=True, constraints=4)
    return (*quadratic_figures(seen, optimum), len(seen), r["stop_reason"])


def nlopt_quadratic(nlopt, np, seed):
    f, optimum, feasible = quadratic(np, seed)
    seen = []
    opt = nlopt.opt(nlopt.LD_MMA, 10)
    opt.set_lower_bounds([-5.0] * 10)
    opt.set_upper_bounds([5.0] * 10)

    def objective(x, grad):
        v, g, _, _ = f(x)
        if grad.size:
            grad[:] = g
        seen.append((v, feasible(x)))
        return v

    def constraints(result, x, grad):
        _, _, c, j = f(x)
        if grad.size:
            grad[:] = j
        result[:] = c

    opt.set_min_objective(objective)
    opt.add_inequality_mconstraint(constraints, [0.0] * 4)
    opt.set_xtol_rel(1e-10)
    opt.set_maxeval(1000)
    try:
        opt.optimize(np.zeros(10))
        reason = str(opt.last_optimize_result())
    except Exception as e:  # nlopt signals a stop by roundoff as an exception
        reason = type(e).__name__
    return (*quadratic_figures(seen, optimum), len(seen), reason)


def quadratic_table(module, np, nlopt, short):
    print("quadratic with 4 linear constraints (seed: evaluation within 1e-5, gap at the end, "
          "evaluations, stop reason)")
    sides = [("mma", lambda s: brenvald_quadratic(module.run, np, s, "mma")),
             ("gcmma", lambda s: brenvald_quadratic(module.run, np, s, "gcmma"))]
    if nlopt is not None:
        sides.append(("nlopt MMA", lambda s: nlopt_quadratic(nlopt, np, s)))
    for seed in range(1, 9):
        cells = []
        for name, side in sides:
            at, gap, count, reason = side(seed)
            cells.append(f"{name} {at if at is not None else '-':>4} {gap:8.1e} {count:5d} "
                         f"{reason}")
            if name == "gcmma" and at is None:
                short.append(f"quadratic seed {seed}: gcmma never within 1e-5")
        print(f"  {seed}  " + "  |  ".join(cells))


def nlopt_overhead(nlopt, np, n, evaluations):
    """Seconds per evaluation past the first `evaluations`, the fitness taken out."""
    short, _ = nlopt_run(nlopt, np, n, evaluations)
    long, count = nlopt_run(nlopt, np, n, 2 * evaluations)
    return (long - short) / (count - evaluations)


def nlopt_run(nlopt, np, n, evaluations):
    f, spent = spread(np, n)
    opt = nlopt.opt(nlopt.LD_MMA, n)
    opt.set_lower_bounds(np.zeros(n))
    opt.set_upper_bounds(np.ones(n))

    def objective(x, grad):
        v, g, _, _ = f(x)
        if grad.size:
            grad[:] = g
        return v

    def constraint(x, grad):
        start = time.perf_counter()
        if grad.size:
            grad[:] = 1.0
        v = float(x.sum() - n / 4)
        spent[0] += time.perf_counter() - start
        return v

    opt.set_min_objective(objective)
    opt.add_inequality_constraint(constraint, 0.0)
    opt.set_maxeval(evaluations)
    start = time.perf_counter()
    opt.optimize(np.full(n, 0.5))
    total = time.perf_counter() - start
    return total - spent[0], spent[1]


def brenvald_overhead(run, np, n, evaluations, parallel):
    """Seconds per evaluation past the first `evaluations` (setting up 10^5 bounds from JSON
    is no part of an iteration), the fitness taken out, and the best genome."""
    short, _, _ = brenvald_run(run, np, n, evaluations, parallel)
    long, count, genome = brenvald_run(run, np, n, 2 * evaluations, parallel)
    return (long - short) / (count - evaluations), genome


def brenvald_run(run, np, n, evaluations, parallel):
    f, spent = spread(np, n)
    config = json.dumps({"genome": {"type": "real", "bounds": [[0, 1]] * n},
                         "algorithm": {"type": "mma", "initial_genome": [0.5] * n,
                                       "parallel_sums": parallel, "kkt_tolerance": 0,
                                       "step_tolerance": 0},
                         "objectives": ["minimize"], "stop": {"generations": evaluations - 1}})
    start = time.perf_counter()
    r = run(config, f, combined_gradient=True, constraints=1)
    total = time.perf_counter() - start
    return total - spent[0], spent[1], r["best_genome"]


def main():
    np = optional("numpy")
    module = optional("brenvald")
    nlopt = optional("nlopt")
    if np is None or module is None:
        return
    print(f"{cpus()} CPU(s); {load()}")
    short = []
    mine = {m: brenvald_cantilever(module.run, np, m) for m in ["mma", "gcmma"]}
    for m, (at, total) in mine.items():
        print(f"cantilever {m}: brenvald reaches the optimum at evaluation {at} of {total}")
    if mine["mma"][0] is None or mine["mma"][0] > 34:
        short.append(f"cantilever mma took {mine['mma'][0]} evaluations, goal 34")
    if nlopt is not None:
        for name, algorithm in [("MMA", nlopt.LD_MMA), ("CCSAQ", nlopt.LD_CCSAQ)]:
            at, total = nlopt_cantilever(nlopt, np, algorithm)
            print(f"cantilever nlopt {name}: optimum at evaluation {at} of {total}")
            if name == "CCSAQ" and (mine["gcmma"][0] is None or mine["gcmma"][0] > 1.5 * total):
                short.append(f"cantilever gcmma {mine['gcmma'][0]} evaluations, goal "
                             f"{1.5 * total:g}")

    if optional("scipy") is not None:
        quadratic_table(module, np, nlopt, short)

    n = 10**5
    rounds = int(os.environ.get("MMA_ROUNDS", "3"))
    ours, theirs = [], []

    def mine():
        ours.append(brenvald_overhead(module.run, np, n, 20, False)[0])

    def peer():
        theirs.append(nlopt_overhead(nlopt, np, n, 20))
    for k in range(rounds):
        for call in ([mine, peer] if k % 2 == 0 else [peer, mine])[: 2 if nlopt else 1]:
            call()
    print(f"overhead per iteration n = 10^5, m = 1, {rounds} rounds in turn: brenvald "
          f"{sorted(ours)[len(ours) // 2] * 1e3:.2f} ms", end="")
    if nlopt is not None:
        ratio = ratios(ours, theirs)
        print(f", nlopt MMA {sorted(theirs)[len(theirs) // 2] * 1e3:.2f} ms (brenvald / nlopt"
              f" {show(ratio)}, 1/{1 / ratio[0]:.1f}, goal 1/10)")
        if ratio[0] > 0.1:
            short.append(f"overhead 1/{1 / ratio[0]:.1f} of nlopt's, goal 1/10")
    else:
        print()
    print(load())

    if cpus() == 1:
        print("parallel sums: one CPU, not timed")
        print_short(short)
        return
    n = 10**6
    sequential, a = brenvald_overhead(module.run, np, n, 8, False)
    parallel, b = brenvald_overhead(module.run, np, n, 8, True)
    same = a.tobytes() == b.tobytes()
    print(f"n = 10^6 per iteration: sequential sums {sequential * 1e3:.1f} ms, parallel "
          f"{parallel * 1e3:.1f} ms ({sequential / parallel:.2f}x, goal 3x), same bits {same}")
    if not same:
        short.append("parallel sums changed the result")
    if sequential < 3 * parallel:
        short.append(f"parallel sums {sequential / parallel:.2f}x, goal 3x")
    print_short(short)


if __name__ == "__main__":
    main()
