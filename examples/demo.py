"""The main job: a short tour of what brenvald does so far."""

import numpy as np

import brenvald as bv

print(f"brenvald {bv.__version__}")

# Portable elementary functions: the same bits on every machine.
x = np.linspace(-2.0, 2.0, 5)
print("exp  ", bv.portable_math("exp", x))
print("atan2", bv.portable_math("atan2", x, np.ones_like(x)))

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
