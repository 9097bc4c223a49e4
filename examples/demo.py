"""The main job: a genetic algorithm minimises a 10-gene Rastrigin function
written in Python, then a short tour of the other things brenvald does so far."""

import json

import numpy as np

import brenvald as bv

print(f"brenvald {bv.__version__}")


def rastrigin(x):
    """Many local minima; the global one is 0 at x = 0."""
    return float(10.0 * len(x) + np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x)))


settings = {
    "genome": {"type": "real", "bounds": [[-5.12, 5.12]] * 10},
    "algorithm": {
        "type": "ga",
        "population_size": 100,
        "seed": 1,
        "select": {"type": "tournament", "size": 3},
        "crossover": {"type": "simulated_binary", "eta": 15},
        "mutate": {"type": "polynomial", "eta": 20, "rate": 0.1},
    },
    "objectives": ["minimize"],
    "stop": {"generations": 300, "target": 1e-6},
}


def progress(generation, evaluations, seconds, best_fitness, best_genome, snapshot):
    if generation % 50 == 0:
        mean = np.nanmean(snapshot.values())
        print(f"  generation {generation:3d}: best {best_fitness:10.6f}, "
              f"population mean {mean:8.3f}, {evaluations} evaluations")
    return True


print("Rastrigin, 10 genes, GA of 100:")
result = bv.run(json.dumps(settings), rastrigin, on_generation=progress)
print(f"  stopped by {result['stop_reason']} after {result['generations']} generations, "
      f"{result['evaluations']} evaluations, {result['seconds']:.3f} s")
print(f"  best fitness {result['best_fitness']:.6f} at")
print("  ", np.array2string(result["best_genome"], precision=4, suppress_small=True))

# The same run with one call per generation: the fitness gets every genome as
# the rows of one matrix and returns (scores, violations or None).
def rastrigin_rows(m):
    return 10.0 * m.shape[1] + np.sum(m * m - 10.0 * np.cos(2.0 * np.pi * m), axis=1), None


batched = bv.run(json.dumps(settings), rastrigin_rows, batch=True)
assert np.array_equal(batched["best_genome"], result["best_genome"])
print(f"  batch=True gives the same answer in {batched['seconds']:.3f} s")

# Portable elementary functions: the same bits on every machine.
x = np.linspace(-2.0, 2.0, 5)
print("exp  ", bv.portable_math("exp", x))

# A seeded random genome repeats exactly, call after call.
bounds = [(-5.0, 5.0)] * 4
first = bv.random_real(bounds, 42)
assert np.array_equal(first, bv.random_real(bounds, 42))
print("random_real(seed 42)", first)

# Reference directions and the quality of a front.
print("das_dennis(3, 4):", len(bv.das_dennis(3, 4)), "points")
t = np.linspace(0.0, 1.0, 50)
front = np.column_stack([t, 1.0 - np.sqrt(t)])
hv = bv.indicator("hypervolume", front, np.array([[1.1, 1.1]]), ["minimize", "minimize"])
print(f"hypervolume of a convex front: {hv:.6f}")
