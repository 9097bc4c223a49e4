"""L-BFGS-B and MMA
================

Two gradient methods within bounds.

L-BFGS-B minimises the 10-dimensional Rosenbrock function with the gradient
given by ``gradient=``. MMA minimises the weight of a cantilever beam of five
sections subject to one constraint on its compliance: the fitness returns the
weight, its gradient, the constraint value (feasible at 0 or below) and the
constraint's Jacobian, one row per constraint."""

import numpy as np

import brenvald as bv


def rosenbrock(x: np.ndarray) -> float:
    return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))


def rosenbrock_gradient(x: np.ndarray) -> np.ndarray:
    g = np.zeros_like(x)
    g[:-1] = -400.0 * x[:-1] * (x[1:] - x[:-1] ** 2) - 2.0 * (1.0 - x[:-1])
    g[1:] += 200.0 * (x[1:] - x[:-1] ** 2)
    return g


lbfgsb = bv.run(
    genome=bv.Real(bounds=[(-2.0, 2.0)] * 10),
    algorithm=bv.Lbfgsb(seed=1),
    stop=bv.Stop(generations=500),
    fitness=rosenbrock,
    gradient=rosenbrock_gradient,
    history=True,  # a row per iteration, for the picture
)
print(f"L-BFGS-B: {lbfgsb.best_fitness:.3e} after {lbfgsb.generations} iterations "
      f"({lbfgsb.stop_reason}); the minimum is 0 at (1, ..., 1)")

C = np.array([61.0, 37.0, 19.0, 7.0, 1.0])


def cantilever(x: np.ndarray) -> tuple[float, np.ndarray, np.ndarray, np.ndarray]:
    weight = 0.0624 * float(np.sum(x))
    compliance = np.array([np.sum(C / x**3) - 1.0])
    return weight, np.full(5, 0.0624), compliance, (-3.0 * C / x**4).reshape(1, 5)


mma = bv.run(
    genome=bv.Real(bounds=[(1.0, 10.0)] * 5),
    algorithm=bv.Mma(initial_genome=[5.0] * 5, seed=1),
    stop=bv.Stop(generations=200),
    fitness=cantilever,
    combined_gradient=True,
    constraints=1,
)
print(f"MMA: weight {mma.best_fitness:.4f} with violation {mma.violation:g} after "
      f"{mma.generations} iterations ({mma.stop_reason}); the optimum is about 1.34")
print("sections:", np.round(mma.best_genome, 3))

# L-BFGS-B's descent and MMA's beam, when matplotlib is installed.
try:
    import matplotlib.pyplot as plt
    from brenvald import plot
except ImportError:  # matplotlib is an optional extra
    pass
else:
    figure, (left, right) = plt.subplots(1, 2, figsize=(9, 3.5))
    plot.plot_history(lbfgsb, x="generation", ax=left).set_title("L-BFGS-B on Rosenbrock")
    right.bar(range(1, 6), mma.best_genome, color="tab:orange")
    right.set_xlabel("section")
    right.set_ylabel("height")
    right.set_title(f"MMA's beam, weight {mma.best_fitness:.3f}")
    figure.tight_layout()
