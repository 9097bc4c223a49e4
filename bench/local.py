"""Nelder-Mead and first-order descent against scipy.

brenvald's figures come from the C++ program bench/local.cpp (native
functions, no Python in the loop). Peer: scipy.optimize.minimize with
method="Nelder-Mead", adaptive=True (the same adaptive coefficients),
initial simplex steps of 0.05, xatol 1e-9, fatol 1e-12, on Rosenbrock from
(-1.2, 1, -1.2, 1, ...): its evaluations until the best value is at most 1e-8, and its
time per iteration with the fitness calls' own time taken out.
Goals: Nelder-Mead within 30 % of scipy's evaluations at n = 2 and 10, at
most 1/20 of its time per iteration; a first-order generation with a
supplied gradient at most 2 us + 5 ns per gene; one round of
forward-difference points at n = 1,000 no dearer to build than to evaluate
with a native function.
brenvald's evaluations are counted by a run of `run` with the same Python
function scipy gets, since Nelder-Mead's path turns on the last bit of every
value.
"""

import json
import time

from timing import optional, print_short, program_figures


def scipy_nelder_mead(optimize, np, n):
    x0 = np.tile([-1.2, 1.0], n // 2)
    calls = [0]
    reached = [None]

    def f(x):
        calls[0] += 1
        v = float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))
        if v <= 1e-8 and reached[0] is None:
            reached[0] = calls[0]
        return v

    simplex = np.tile(x0, (n + 1, 1))
    for k in range(n):
        simplex[k + 1, k] += 0.05
    options = {"adaptive": True, "xatol": 1e-9, "fatol": 1e-12, "initial_simplex": simplex,
               "maxfev": 200000, "maxiter": 200000}
    start = time.perf_counter()
    r = optimize.minimize(f, x0, method="Nelder-Mead", options=options)
    total = time.perf_counter() - start
    # The fitness alone, as many times as the run called it.
    x = np.asarray(x0)
    start = time.perf_counter()
    for _ in range(r.nfev):
        float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))
    alone = time.perf_counter() - start
    return reached[0], (total - alone) / r.nit * 1e6


def brenvald_nelder_mead(run, np, n):
    def f(x):
        return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))

    reached = []

    def on_generation(generation, evaluations, seconds, best, *rest):
        if best is not None and best <= 1e-8:
            reached.append(evaluations)
            return False
        return True

    config = {"genome": {"type": "real", "bounds": [[-5, 5]] * n},
              "algorithm": {"type": "nelder_mead", "seed": 1, "initial_step_absolute": 0.05,
                            "initial_genome": np.tile([-1.2, 1.0], n // 2).tolist()},
              "objectives": ["minimize"], "stop": {"generations": 200000}}
    run(json.dumps(config), f, on_generation=on_generation)
    return reached[0] if reached else None


def main():
    ours = program_figures("local")
    for name, value in ours.items():
        print(f"brenvald {name}: {value:g}")
    short = []
    for rule in ("gradient", "adam"):
        for n in (10, 1000, 100000):
            mine = ours[f"fo_{rule}_us_per_generation_n{n}"]
            goal = 2.0 + 0.005 * n
            print(f"first-order generation ({rule}), n = {n}: {mine:.2f} us (goal at most "
                  f"{goal:.2f} us)")
            if mine > goal:
                short.append(f"first-order {rule} step at n = {n}")
    build, evaluate = ours["fd_build_ms_n1000"], ours["fd_evaluate_ms_n1000"]
    print(f"forward differences at n = 1000: building {build:.3f} ms, evaluating {evaluate:.3f} ms "
          f"(goal at most 1.0x: {build / evaluate:.2f}x)")
    if build > evaluate:
        short.append("building finite-difference points")
    optimize = optional("scipy.optimize")
    np = optional("numpy")
    module = optional("brenvald._brenvald")
    if optimize is not None and np is not None and module is not None:
        for n in (2, 10):
            evals, us = scipy_nelder_mead(optimize, np, n)
            mine = brenvald_nelder_mead(module.run, np, n)
            mine_us = ours[f"nm_us_per_iteration_n{n}"]
            print(f"Nelder-Mead Rosenbrock n = {n}: evaluations to 1e-8 scipy {evals}, brenvald "
                  f"{mine:.0f} ({mine / evals:.2f}x, goal within 1.3x); per iteration scipy "
                  f"{us:.1f} us, brenvald {mine_us:.2f} us (1/{us / mine_us:.0f}, goal 1/20)")
            if mine > 1.3 * evals:
                short.append(f"Nelder-Mead evaluations at n = {n}")
            if mine_us * 20 > us:
                short.append(f"Nelder-Mead overhead at n = {n}")
    print_short(short)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
