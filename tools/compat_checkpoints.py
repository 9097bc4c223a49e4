"""Checkpoints, run settings and results written by an older build, read by this one.

    PYTHONPATH=<old tree>/build/python python tools/compat_checkpoints.py write DIR
    PYTHONPATH=build/python python tools/compat_checkpoints.py check DIR

`write` runs every case with the build on the path: the unbroken run (its result's bits:
best genome, fitness, counters, front, history columns but the seconds), a run of the
same settings halted after a few generations with a checkpoint saved every generation,
and the settings' JSON (`bv.Run(...).to_json()`), all into DIR with an index,
cases.json. A case the older package can't express is written as skipped.

`check` reads DIR with the build on the path and, per case: resumes the checkpoint with
the package's objects as the case builds them today, and again with the saved settings
text; runs the saved JSON read back with `bv.Run.from_json`; and runs today's package
objects from the start. Each is compared bit for bit with the older build's unbroken
run; a line per case and check says "same", "differs: <fields>" or the error raised.
The last check (a fresh run of today's package objects) differs wherever a package
default changed since; the others should hold unless a fix changed a run's bits.
"""

from __future__ import annotations

import json
import os
import sys
import traceback
from typing import Any, Callable

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


class Skip(Exception):
    """The case uses what the build on the path doesn't have."""


def need(bv: Any, *names: str) -> None:
    for name in names:
        obj: Any = bv
        for part in name.split("."):
            obj = getattr(obj, part, None)
            if obj is None:
                raise Skip(f"no {name}")


# ---- fitness functions (module level, so processes can import them) ------------------

def rosen(x):
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))


def rosen_gradient(x):
    x = np.asarray(x, dtype=np.float64)
    g = np.zeros_like(x)
    g[:-1] = -400.0 * x[:-1] * (x[1:] - x[:-1] ** 2) - 2.0 * (1.0 - x[:-1])
    g[1:] += 200.0 * (x[1:] - x[:-1] ** 2)
    return rosen(x), g


def rosen_mma(x):
    value, gradient = rosen_gradient(x)
    x = np.asarray(x, dtype=np.float64)
    # One constraint: the genes' sum at most 2.
    return value, gradient, np.array([float(np.sum(x)) - 2.0]), np.ones((1, len(x)))


def constrained(x):
    x = np.asarray(x, dtype=np.float64)
    return rosen(x), max(0.0, float(np.sum(x)) - 1.0)


def two(x):
    x = np.asarray(x, dtype=np.float64)
    return [float(np.sum(x * x)), float(np.sum((x - 1.0) ** 2))]


def two_constrained(x):
    x = np.asarray(x, dtype=np.float64)
    return two(x), max(0.0, float(x[0]) - 0.5)


def onemax(x):
    return float(np.sum(np.asarray(x)))


def tour(x):
    x = np.asarray(x)
    return float(np.sum(np.abs(np.diff(x))) + abs(int(x[0]) - int(x[-1])))


def integers(x):
    return float(np.sum((np.asarray(x, dtype=np.float64) - 1.0) ** 2))


def spaced(p):
    return (p["a"] - 0.5) ** 2 + (np.log10(p["b"]) + 1.0) ** 2 + (p["c"] - 3) ** 2


XOR_IN = np.array([[0.0, 0.0], [0.0, 1.0], [1.0, 0.0], [1.0, 1.0]])


def xor(net):
    out = net.feed_forward().activate(XOR_IN)[:, 0]
    return 4.0 - float(((out - np.array([0.0, 1.0, 1.0, 0.0])) ** 2).sum())


def conditional(p):
    return (p.get("x", 0.5) - 0.3) ** 2 + 0.1 * p.get("y", 0) + p["z"] ** 2


def finite_xor(net):
    value = xor(net)
    return value if np.isfinite(value) else -1.0


def koza(tree):
    import brenvald as bv
    return bv.gp.RegressionProblem("Koza-1")(tree)


def ignore(*args):
    pass


# ---- the cases -----------------------------------------------------------------------
# Each builds, from the package on the path, bv.run's settings (genome, algorithm,
# objectives), its other arguments, the whole run's stop and the generation after which
# the first part halts.

def real(bv, n=3):
    return bv.Real(bounds=[(-2.0, 2.0)] * n)


def one(bv, algorithm, generations=12, split=4, **extra):
    return dict(genome=real(bv), algorithm=algorithm, objectives=["minimize"],
                extra=dict(dict(fitness=rosen), **extra),
                stop=bv.Stop(generations=generations), split=split)


def by_budget(bv, algorithm, evaluations, split, **extra):
    case = one(bv, algorithm, split=split, **extra)
    case["stop"] = bv.Stop(evaluations=evaluations)
    return case


def gradient(bv, algorithm, generations=12, split=4, **extra):
    return one(bv, algorithm, generations, split,
               **dict(dict(fitness=rosen_gradient, combined_gradient=True), **extra))


def multi(bv, algorithm, generations=10, split=4, **extra):
    return dict(genome=real(bv, 4), algorithm=algorithm, objectives=["minimize", "minimize"],
                extra=dict(dict(fitness=two), **extra), stop=bv.Stop(generations=generations),
                split=split)


def space_case(bv, algorithm, evaluations, split):
    need(bv, "Space")
    space = bv.Space({"a": bv.Uniform(-2.0, 2.0), "b": bv.LogUniform(1e-3, 1.0),
                      "c": bv.IntRange(0, 9)})
    return dict(genome=space, algorithm=algorithm, objectives=["minimize"],
                extra=dict(fitness=spaced), stop=bv.Stop(evaluations=evaluations), split=split)


def gp_genome(bv):
    koza_set = bv.gp.RegressionProblem("Koza-1").primitives()
    return bv.gp.Gp(koza_set, max_depth=8, max_size=200,
                    init=bv.gp.RampedHalfAndHalf((2, 4)))


def de_polish(bv, **settings):
    need(bv, "De")
    import dataclasses
    if "polish" not in {f.name for f in dataclasses.fields(bv.De)}:
        raise Skip("no De polish")
    return by_budget(bv, bv.De(seed=1, **settings), 3000, 10)


CASES: dict[str, Callable[[Any], dict[str, Any]]] = {
    # The genetic algorithm over every genome kind, at the package's defaults and set.
    "ga real defaults": lambda bv: one(bv, bv.Ga(seed=1)),
    "ga real explicit": lambda bv: one(bv, bv.Ga(
        seed=2, population_size=30, select=bv.Tournament(size=4),
        crossover=bv.BlendCrossover(alpha=0.3), mutate=bv.GaussianMutation(sigma=0.2),
        crossover_rate=0.8, mutation_rate=0.5, scheme=bv.Generational(elitism=2))),
    "ga real steady state": lambda bv: one(bv, bv.Ga(
        seed=3, population_size=20, scheme=bv.SteadyState(replacements=5))),
    "ga real mu+lambda": lambda bv: one(bv, bv.Ga(
        seed=3, population_size=20, scheme=bv.MuPlusLambda(offspring=30))),
    "ga binary": lambda bv: dict(genome=bv.Binary(length=20), algorithm=bv.Ga(seed=1),
                                 objectives=["maximize"], extra=dict(fitness=onemax),
                                 stop=bv.Stop(generations=10), split=3),
    "ga integer": lambda bv: dict(genome=bv.Integer(bounds=[(-5, 5)] * 4),
                                  algorithm=bv.Ga(seed=1), objectives=["minimize"],
                                  extra=dict(fitness=integers),
                                  stop=bv.Stop(generations=10), split=3),
    "ga permutation": lambda bv: dict(genome=bv.Permutation(length=8), algorithm=bv.Ga(seed=1),
                                      objectives=["minimize"], extra=dict(fitness=tour),
                                      stop=bv.Stop(generations=10), split=3),
    "ga adaptive": lambda bv: dict(genome=bv.AdaptiveReal(bounds=[(-2.0, 2.0)] * 3,
                                                          initial_step=0.3),
                                   algorithm=bv.Ga(seed=1), objectives=["minimize"],
                                   extra=dict(fitness=rosen), stop=bv.Stop(generations=10),
                                   split=3),
    "ga constrained": lambda bv: one(bv, bv.Ga(seed=1), fitness=constrained),
    "ga history": lambda bv: (need(bv, "History"), one(bv, bv.Ga(seed=1), history=True))[1],
    "ga batch parallel": lambda bv: one(bv, bv.Ga(seed=4, parallel_breeding=True),
                                        parallel=True),
    "ga processes": lambda bv: (need(bv, "processes"),
                                one(bv, bv.Ga(seed=1, population_size=20), generations=6,
                                    split=2, fitness=bv.processes(rosen, workers=2)))[1],
    "ga built-in problem": lambda bv: dict(
        genome=real(bv, 5), algorithm=bv.Ga(seed=1), objectives=["minimize"],
        extra=dict(problem=bv.problems.Sphere(dimensions=5)), stop=bv.Stop(generations=10),
        split=3),
    "islands ga": lambda bv: one(bv, bv.Islands(
        islands=[bv.Ga(seed=1, population_size=10), bv.Ga(seed=2, population_size=12)],
        interval=2, seed=3), generations=9, split=5),
    "islands de": lambda bv: one(bv, bv.Islands(
        islands=[bv.De(seed=1, population_size=10), bv.De(seed=2, population_size=10)],
        seed=3), generations=9, split=4),
    # Differential evolution and its strategies, controls, restarts, polish.
    "de defaults": lambda bv: one(bv, bv.De(seed=1), generations=15, split=6),
    "de budget": lambda bv: by_budget(bv, bv.De(seed=1), 2000, 8),
    "de l_shade": lambda bv: by_budget(bv, bv.De(seed=1, l_shade=2000), 2000, 8),
    "de rand1 fixed": lambda bv: one(bv, bv.De(seed=2, population_size=12, strategy="rand1",
                                               control=bv.Fixed(f=0.5, cr=0.9))),
    "de best1 dither": lambda bv: one(bv, bv.De(seed=2, population_size=12, strategy="best1",
                                                control=bv.Dither(min_f=0.4, max_f=0.9, cr=0.7))),
    "de pbest jade": lambda bv: one(bv, bv.De(
        seed=2, population_size=12, strategy=bv.CurrentToPBest(p=0.2, archive=1.0),
        control=bv.Jade(c=0.2))),
    "de pbest random p shade": lambda bv: one(bv, bv.De(
        seed=2, population_size=12, strategy=bv.CurrentToPBestRandomP(max_p=0.3, archive=0.5),
        control=bv.Shade(memory=4))),
    "de restarts": lambda bv: one(bv, bv.De(
        seed=2, population_size=8, restarts=bv.OnStagnation(tolerance=1e-3, patience=3)),
        generations=30, split=12),
    "de constrained": lambda bv: one(bv, bv.De(seed=1, population_size=12),
                                     fitness=constrained),
    "de history": lambda bv: (need(bv, "History"),
                              one(bv, bv.De(seed=1, population_size=12), history=True))[1],
    "de space": lambda bv: space_case(bv, bv.De(seed=1), 600, 4),
    "de polish": lambda bv: de_polish(bv),
    "de polish maximizing problem": lambda bv: dict(de_polish(bv), objectives=["maximize"],
                                                    extra=dict(fitness=lambda x: -rosen(x))),
    # The evolution strategies.
    "cmaes defaults": lambda bv: one(bv, bv.Cmaes(seed=1), generations=20, split=7),
    "cmaes explicit": lambda bv: one(bv, bv.Cmaes(seed=1, population_size=12, initial_step=0.2,
                                                  covariance="diagonal", min_step=1e-12)),
    "cmaes ipop": lambda bv: one(bv, bv.Cmaes(seed=1, restarts="ipop"), generations=250,
                                 split=120),
    "cmaes bipop": lambda bv: one(bv, bv.Cmaes(seed=1, restarts="bipop"), generations=250,
                                  split=120),
    "cmaes constrained": lambda bv: one(bv, bv.Cmaes(seed=1), fitness=constrained),
    "cmaes space": lambda bv: space_case(bv, bv.Cmaes(seed=1), 300, 5),
    "es defaults": lambda bv: one(bv, bv.Es(seed=1)),
    "es explicit": lambda bv: one(bv, bv.Es(seed=1, parents=3, offspring=12,
                                            recombination="dominant", selection="plus",
                                            step_sizes="per_gene", initial_step=0.3)),
    "open es defaults": lambda bv: one(bv, bv.OpenEs(seed=1)),
    "open es explicit": lambda bv: one(bv, bv.OpenEs(
        seed=1, population_size=10, sigma=0.2,
        optimizer=bv.AdamOptimizer(learning_rate=0.05, beta1=0.8, beta2=0.99))),
    "pso defaults": lambda bv: one(bv, bv.Pso(seed=1)),
    "pso explicit": lambda bv: one(bv, bv.Pso(seed=1, population_size=10, ring=2)),
    # Simplex, local and gradient methods.
    "nelder mead defaults": lambda bv: one(bv, bv.NelderMead(seed=1), generations=40,
                                           split=15),
    "nelder mead restarts": lambda bv: one(bv, bv.NelderMead(
        seed=1, coefficients="standard", tolerance=1e-3, restarts=2), generations=120,
        split=50),
    "local search defaults": lambda bv: one(bv, bv.LocalSearch(seed=1), generations=30,
                                            split=10),
    "local search annealing": lambda bv: one(bv, bv.LocalSearch(
        seed=1, acceptance=bv.Annealing(initial_temperature=1.0, cooling=0.9), neighbors=3),
        generations=30, split=10),
    "local search binary tabu": lambda bv: dict(
        genome=bv.Binary(length=16), algorithm=bv.LocalSearch(seed=1, acceptance=bv.Tabu(
            tenure=3)), objectives=["maximize"], extra=dict(fitness=onemax),
        stop=bv.Stop(generations=20), split=7),
    "first order adam": lambda bv: gradient(bv, bv.FirstOrder(seed=1, step=bv.Adam(
        learning_rate=0.05)), generations=30, split=10),
    "first order momentum differences": lambda bv: one(bv, bv.FirstOrder(
        seed=1, step=bv.Momentum(learning_rate=0.001, momentum=0.8), gradients="central"),
        generations=20, split=7),
    "first order restarts": lambda bv: gradient(bv, bv.FirstOrder(
        seed=1, step=bv.Gradient(learning_rate=0.001), restarts=2, gradient_tolerance=10.0),
        generations=40, split=15),
    "lbfgsb defaults": lambda bv: gradient(bv, bv.Lbfgsb(seed=1), generations=20, split=6),
    "lbfgsb restarts": lambda bv: gradient(bv, bv.Lbfgsb(seed=1, memory=3, restarts=2,
                                                          gradient_tolerance=1e-3),
                                           generations=60, split=25),
    "lbfgsb differences": lambda bv: one(bv, bv.Lbfgsb(seed=1, gradients="central"),
                                         generations=15, split=5),
    "mma defaults": lambda bv: gradient(bv, bv.Mma(seed=1), generations=15, split=5,
                                        fitness=rosen_mma, constraints=1),
    "mma gcmma": lambda bv: gradient(bv, bv.Mma(seed=1, method="gcmma"), generations=15,
                                     split=5, fitness=rosen_mma, constraints=1),
    "bo defaults": lambda bv: by_budget(bv, bv.Bo(seed=1, raw_samples=50), 14, 3),
    "bo batch": lambda bv: by_budget(bv, bv.Bo(seed=1, initial_points=4, batch=2,
                                               raw_samples=50, fantasy="liar-min",
                                               acquisition=bv.UpperConfidenceBound(beta=2.0)),
                                     12, 2),
    "bo space": lambda bv: dict(space_case(bv, bv.Bo(seed=1, raw_samples=50), 12, 2)),
    "continuation lbfgsb": lambda bv: gradient(bv, bv.Continuation(
        algorithm=bv.Lbfgsb(seed=1), stages=3, generations=4), generations=12, split=5,
        on_stage=ignore),
    "continuation first order point": lambda bv: one(bv, bv.Continuation(
        algorithm=bv.FirstOrder(seed=1, step=bv.Adam(learning_rate=0.05)), stages=2,
        generations=5, keep="point"), generations=10, split=7, fitness=rosen_gradient,
        combined_gradient=True, on_stage=ignore),
    # NEAT and GP.
    "neat defaults": lambda bv: dict(genome=bv.NetworkGenome(inputs=2, outputs=1),
                                     algorithm=bv.Neat(seed=1, population_size=30),
                                     objectives=["maximize"], extra=dict(fitness=xor),
                                     stop=bv.Stop(generations=10), split=4),
    "neat unconnected raw": lambda bv: dict(genome=bv.NetworkGenome(inputs=2, outputs=1),
                                          algorithm=bv.Neat(seed=2, population_size=30,
                                                            initial="unconnected", sharing="raw"),
                                          objectives=["maximize"], extra=dict(fitness=xor),
                                          stop=bv.Stop(generations=10), split=4),
    "gp ga": lambda bv: dict(genome=gp_genome(bv), algorithm=bv.Ga(seed=1, population_size=60),
                             objectives=["minimize"], extra=dict(fitness=koza),
                             stop=bv.Stop(generations=8), split=3),
    "gp nsga2": lambda bv: dict(genome=gp_genome(bv),
                                algorithm=bv.Nsga2(seed=1, population_size=40),
                                objectives=["minimize", "minimize"],
                                extra=dict(fitness=lambda t: bv.gp.WithSize(
                                    bv.gp.RegressionProblem("Koza-1"))(t)),
                                stop=bv.Stop(generations=6), split=2),
    # Beside the first pass: budgets, starts given, constraint functions, kinds, extremes.
    "cmaes budget": lambda bv: by_budget(bv, bv.Cmaes(seed=1), 1500, 20),
    "cmaes initial mean": lambda bv: (need(bv, "Space"), one(bv, bv.Cmaes(
        seed=1, initial_mean=[0.5, 0.5, 0.5])))[1],
    "es budget": lambda bv: by_budget(bv, bv.Es(seed=1), 1500, 5),
    "open es mean": lambda bv: (need(bv, "Space"), one(bv, bv.OpenEs(
        seed=1, evaluate_mean=True, initial_mean=[0.1, 0.2, 0.3])))[1],
    "pso budget": lambda bv: by_budget(bv, bv.Pso(seed=1), 1500, 10),
    "ga initial genomes": lambda bv: one(bv, bv.Ga(
        seed=1, population_size=10, initial_genomes=[[0.1 * i, 0.0, -0.1 * i]
                                                     for i in range(10)])),
    "ga constraint functions": lambda bv: (need(bv, "Inequality"), one(
        bv, bv.Ga(seed=1, population_size=20),
        constraints=[bv.Inequality(lambda x: float(np.sum(x)) - 1.0)]))[1],
    "local search restarts": lambda bv: one(bv, bv.LocalSearch(seed=1, restart=(3, 2)),
                                            generations=40, split=15),
    "local search permutation": lambda bv: dict(
        genome=bv.Permutation(length=8), algorithm=bv.LocalSearch(seed=1),
        objectives=["minimize"], extra=dict(fitness=tour), stop=bv.Stop(generations=20),
        split=7),
    "de integer": lambda bv: dict(genome=bv.Integer(bounds=[(-5, 5)] * 4),
                                  algorithm=bv.De(seed=1, population_size=10),
                                  objectives=["minimize"], extra=dict(fitness=integers),
                                  stop=bv.Stop(generations=10), split=3),
    "bo constrained": lambda bv: by_budget(bv, bv.Bo(seed=1, raw_samples=50, initial_points=4),
                                           10, 2, fitness=constrained),
    "bo conditional space": lambda bv: (need(bv, "Space"), dict(
        genome=bv.Space({"kind": bv.Choice({"a": {"x": bv.Uniform(0.0, 1.0)},
                                            "b": {"y": bv.IntRange(0, 5)}}),
                         "z": bv.Uniform(-1.0, 1.0)}),
        algorithm=bv.Bo(seed=1, raw_samples=50), objectives=["minimize"],
        extra=dict(fitness=conditional), stop=bv.Stop(evaluations=12), split=2))[1],
    "continuation mma": lambda bv: gradient(bv, bv.Continuation(
        algorithm=bv.Mma(seed=1), stages=2, generations=4), generations=8, split=5,
        fitness=rosen_mma, constraints=1, on_stage=ignore),
    "neat huge deviations": lambda bv: dict(
        genome=bv.NetworkGenome(inputs=2, outputs=1),
        algorithm=bv.Neat(seed=1, population_size=20, weight_deviations=(1e308, 1e308)),
        objectives=["maximize"], extra=dict(fitness=finite_xor),
        stop=bv.Stop(generations=8), split=3),
    "neat batch": lambda bv: dict(genome=bv.NetworkGenome(inputs=2, outputs=1),
                                  algorithm=bv.Neat(seed=3, population_size=20),
                                  objectives=["maximize"],
                                  extra=dict(fitness=lambda nets: [xor(n) for n in nets],
                                             batch=True),
                                  stop=bv.Stop(generations=8), split=3),
    "gp islands": lambda bv: dict(genome=gp_genome(bv), algorithm=bv.Islands(
        islands=[bv.Ga(seed=1, population_size=30), bv.Ga(seed=2, population_size=30)],
        interval=2, seed=5), objectives=["minimize"], extra=dict(fitness=koza),
        stop=bv.Stop(generations=6), split=3),
    "spea2 binary": lambda bv: dict(genome=bv.Binary(length=12), algorithm=bv.Spea2(seed=1),
                                    objectives=["minimize", "maximize"],
                                    extra=dict(fitness=lambda x: [float(np.sum(x[:6])),
                                                                  float(np.sum(x[6:]))]),
                                    stop=bv.Stop(generations=8), split=3),
    "nsga2 permutation": lambda bv: dict(
        genome=bv.Permutation(length=8), algorithm=bv.Nsga2(seed=1, population_size=20),
        objectives=["minimize", "minimize"],
        extra=dict(fitness=lambda x: [tour(x), float(np.argmax(x))]),
        stop=bv.Stop(generations=8), split=3),
    "nsga2 hypervolume history": lambda bv: (need(bv, "History"), multi(
        bv, bv.Nsga2(seed=1, population_size=20), history=True, reference=[10.0, 10.0]))[1],
    "nsga2 constraint functions": lambda bv: (need(bv, "Inequality"), multi(
        bv, bv.Nsga2(seed=1, population_size=20),
        constraints=[bv.Inequality(lambda x: float(x[0]) - 0.5)]))[1],
    "sms emoa integer": lambda bv: dict(
        genome=bv.Integer(bounds=[(-3, 3)] * 3), algorithm=bv.SmsEmoa(seed=1,
                                                                      population_size=10),
        objectives=["minimize", "minimize"], extra=dict(fitness=two),
        stop=bv.Stop(generations=30), split=10),
    "moead integer": lambda bv: dict(
        genome=bv.Integer(bounds=[(-3, 3)] * 3),
        algorithm=bv.Moead(seed=1, weights=bv.das_dennis(2, 7).tolist()),
        objectives=["minimize", "minimize"], extra=dict(fitness=two),
        stop=bv.Stop(generations=10), split=4),
    # Several objectives.
    "nsga2 defaults": lambda bv: multi(bv, bv.Nsga2(seed=1)),
    "nsga2 explicit": lambda bv: multi(bv, bv.Nsga2(seed=1, population_size=24, variation=(
        bv.Variation(crossover=bv.SimulatedBinaryCrossover(eta=10),
                     mutate=bv.PolynomialMutation(eta=15))))),
    "nsga2 constrained": lambda bv: multi(bv, bv.Nsga2(seed=1, population_size=20),
                                          fitness=two_constrained),
    "nsga2 history": lambda bv: (need(bv, "History"),
                                 multi(bv, bv.Nsga2(seed=1, population_size=20),
                                       history=True))[1],
    "nsga2 binary": lambda bv: dict(genome=bv.Binary(length=12), algorithm=bv.Nsga2(seed=1),
                                    objectives=["minimize", "maximize"],
                                    extra=dict(fitness=lambda x: [float(np.sum(x[:6])),
                                                                  float(np.sum(x[6:]))]),
                                    stop=bv.Stop(generations=8), split=3),
    "nsga3 defaults": lambda bv: multi(bv, bv.Nsga3(seed=1, reference_directions=(
        bv.das_dennis(2, 11).tolist()))),
    "nsga3 three objectives": lambda bv: dict(
        genome=real(bv, 4), algorithm=bv.Nsga3(seed=1,
                                               reference_directions=bv.das_dennis(3, 4).tolist()),
        objectives=["minimize"] * 3,
        extra=dict(fitness=lambda x: [float(x[0] ** 2), float(x[1] ** 2 + x[2]),
                                      float(np.sum((x - 1) ** 2))]),
        stop=bv.Stop(generations=8), split=3),
    "spea2 defaults": lambda bv: multi(bv, bv.Spea2(seed=1)),
    "moead defaults": lambda bv: multi(bv, bv.Moead(seed=1,
                                                    weights=bv.das_dennis(2, 11).tolist())),
    "moead pbi": lambda bv: multi(bv, bv.Moead(seed=1, weights=bv.das_dennis(2, 11).tolist(),
                                               neighbors=4, decomposition=bv.Pbi(theta=5.0))),
    "sms emoa defaults": lambda bv: multi(bv, bv.SmsEmoa(seed=1, population_size=12),
                                          generations=40, split=15),
}


# ---- the bits of a result ------------------------------------------------------------

def bits(value: Any) -> Any:
    if isinstance(value, np.ndarray):
        value = np.ascontiguousarray(value)
        if value.dtype == object:
            return [bits(v) for v in value.tolist()]
        return {"dtype": value.dtype.str, "shape": list(value.shape), "hex": value.tobytes().hex()}
    if isinstance(value, (bool, int, str)) or value is None:
        return value
    if isinstance(value, float):
        return float.hex(value)
    if isinstance(value, np.generic):
        return bits(value.item())
    if isinstance(value, dict):
        return {str(k): bits(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [bits(v) for v in value]
    if hasattr(value, "nodes") and hasattr(value, "connections"):
        # A network, by its genes (one build has them as methods, another as properties).
        def listed(name: str) -> Any:
            got = getattr(value, name)
            return got() if callable(got) else got

        return {"network": [[n.id, str(n.kind), str(n.activation)] for n in listed("nodes")]
                + [[c.from_, c.to, c.innovation, bool(c.enabled), float.hex(float(c.weight))]
                   for c in listed("connections")]}
    for name in ("to_json", "_json"):
        method = getattr(value, name, None)
        if callable(method):
            return {type(value).__name__: method()}
    return {type(value).__name__: str(value)}


SKIPPED_KEYS = {"seconds", "time", "elapsed"}


def outcome(result: Any) -> dict[str, Any]:
    out = {k: bits(v) for k, v in dict(result).items() if k not in SKIPPED_KEYS}
    history = out.pop("history", None) if "history" in out else None
    history = getattr(result, "history", None) if history is None else result["history"]
    if history is not None:
        out["history"] = {k: bits(np.asarray(v)) for k, v in dict(history).items()
                          if k not in SKIPPED_KEYS}
    return out


def differences(old: dict[str, Any], new: dict[str, Any]) -> list[str]:
    names = []
    for key in sorted(set(old) | set(new)):
        if key == "history" and key in old and key in new:
            names += [f"history.{c}" for c in sorted(set(old[key]) | set(new[key]))
                      if old[key].get(c) != new[key].get(c)]
        elif old.get(key, "<none>") != new.get(key, "<none>"):
            names.append(key if key in old and key in new else
                         f"{key} ({'only old' if key in old else 'only new'})")
    return names


def pickled(folder: str, stem: str, what: dict[str, Any]) -> str | None:
    """The result and settings objects pickled, where they pickle."""
    import pickle
    try:
        data = pickle.dumps(what)
    except Exception as e:  # noqa: BLE001 - noted, as a result that doesn't pickle
        return f"does not pickle: {type(e).__name__}: {e}"
    with open(os.path.join(folder, stem + ".pickle"), "wb") as f:
        f.write(data)
    return stem + ".pickle"


# ---- write ---------------------------------------------------------------------------

def settings_of(bv: Any, case: dict[str, Any]) -> dict[str, Any]:
    return dict(genome=case["genome"], algorithm=case["algorithm"],
                objectives=case["objectives"])


def halting(split: int) -> Callable[..., bool]:
    return lambda generation, *rest: generation < split


def write(folder: str) -> int:
    import brenvald as bv
    os.makedirs(folder, exist_ok=True)
    index: dict[str, Any] = {}
    for name, build in CASES.items():
        entry: dict[str, Any] = {}
        index[name] = entry
        stem = name.replace(" ", "_")
        try:
            case = build(bv)
            settings = settings_of(bv, case)
            extra, stop = case["extra"], case["stop"]
            unbroken = bv.run(**settings, **extra, stop=stop)
            entry["unbroken"] = outcome(unbroken)
            path = os.path.join(folder, stem + ".ckpt")
            if os.path.exists(path):
                os.remove(path)
            bv.run(**settings, **extra, stop=stop, checkpoint=path, checkpoint_every=1,
                   on_generation=halting(case["split"]))
            entry["checkpoint"] = os.path.basename(path)
            entry["run_json"] = bv.Run(**settings, stop=stop).to_json()
            entry["pickle"] = pickled(folder, stem, dict(settings, stop=stop, result=unbroken))
            entry["status"] = "written"
        except Skip as e:
            entry["status"] = f"skipped: {e}"
        except Exception as e:  # noqa: BLE001 - a case the older build can't run is noted
            entry["status"] = f"failed: {type(e).__name__}: {e}"
        print(f"{name:34s} {entry['status']}", flush=True)
    ask_tell_write(bv, folder, index)
    with open(os.path.join(folder, "cases.json"), "w") as f:
        json.dump(index, f, indent=1)
    return 0


ASK_TELL = {
    "ask tell ga": lambda bv: one(bv, bv.Ga(seed=1, population_size=12), generations=8,
                                  split=3),
    "ask tell de": lambda bv: one(bv, bv.De(seed=1, population_size=10), generations=8,
                                  split=3),
    "ask tell cmaes": lambda bv: one(bv, bv.Cmaes(seed=1), generations=10, split=4),
    "ask tell nsga2": lambda bv: multi(bv, bv.Nsga2(seed=1, population_size=12),
                                       generations=8, split=3),
    "ask tell bo": lambda bv: by_budget(bv, bv.Bo(seed=1, raw_samples=50, initial_points=4),
                                        8, 2),
}


def told(fitness: Callable[..., Any], genomes: Any) -> Any:
    return [fitness(g) for g in genomes]


def ask_tell_loop(at: Any, fitness: Callable[..., Any], halt: int | None) -> None:
    tells = 0
    while not at.done and (halt is None or tells < halt):
        at.tell(told(fitness, at.ask()))
        tells += 1


def ask_tell_write(bv: Any, folder: str, index: dict[str, Any]) -> None:
    for name, build in ASK_TELL.items():
        entry: dict[str, Any] = {"ask_tell": True}
        index[name] = entry
        stem = name.replace(" ", "_")
        try:
            need(bv, "AskTell")
            case = build(bv)
            settings = settings_of(bv, case)
            fitness = case["extra"]["fitness"]
            at = bv.AskTell(**settings, stop=case["stop"])
            ask_tell_loop(at, fitness, None)
            entry["unbroken"] = outcome(at.result())
            path = os.path.join(folder, stem + ".ckpt")
            at = bv.AskTell(**settings, stop=case["stop"], checkpoint=path, checkpoint_every=1)
            ask_tell_loop(at, fitness, case["split"])
            del at
            entry["checkpoint"] = os.path.basename(path)
            entry["run_json"] = bv.Run(**settings, stop=case["stop"]).to_json()
            entry["status"] = "written"
        except Skip as e:
            entry["status"] = f"skipped: {e}"
        except Exception as e:  # noqa: BLE001
            entry["status"] = f"failed: {type(e).__name__}: {e}"
        print(f"{name:34s} {entry['status']}", flush=True)


# ---- check ---------------------------------------------------------------------------

def verdict(old: dict[str, Any], attempt: Callable[[], Any]) -> str:
    try:
        new = outcome(attempt())
    except Exception as e:  # noqa: BLE001 - every failure is a finding
        last = traceback.extract_tb(e.__traceback__)[-1]
        return f"raised {type(e).__name__}: {e} [{os.path.basename(last.filename)}:{last.lineno}]"
    names = differences(old, new)
    return "same" if not names else "differs: " + ", ".join(names)


def longer_stop(bv: Any, stop: Any) -> Any:
    record = stop.to_dict()
    return bv.Stop(**{("time" if k == "seconds" else k): 2 * v for k, v in record.items()})


def with_stop(config: Any, stop: Any) -> Any:
    record = json.loads(config) if isinstance(config, str) else dict(config)
    record["stop"] = stop.to_dict()
    return record


def passed(bv: Any, settings: dict[str, Any], extra: dict[str, Any], path: str) -> str:
    """A resume under a stop the save has passed ends at once, at the save's counters."""
    try:
        r = bv.run(**settings, **extra, stop=bv.Stop(generations=1), resume=path)
    except Exception as e:  # noqa: BLE001
        return f"raised {type(e).__name__}: {e}"
    return "same" if r["stop_reason"] == "generations" and r["generations"] >= 1 else \
        f"differs: ended {r['stop_reason']} at generation {r['generations']}"


def unpickled(folder: str, entry: dict[str, Any]) -> Any:
    import pickle
    with open(os.path.join(folder, entry["pickle"]), "rb") as f:
        return pickle.load(f)


def check(folder: str, only: list[str]) -> int:
    import brenvald as bv
    with open(os.path.join(folder, "cases.json")) as f:
        index = json.load(f)
    for name, entry in index.items():
        if only and not any(o in name for o in only):
            continue
        if entry["status"] != "written":
            print(f"{name:34s} {entry['status']}")
            continue
        path = os.path.join(folder, entry["checkpoint"])
        old = entry["unbroken"]
        lines: dict[str, str] = {}
        try:
            case = (ASK_TELL if entry.get("ask_tell") else CASES)[name](bv)
        except Exception as e:  # noqa: BLE001
            print(f"{name:34s} today's package can't build it: {type(e).__name__}: {e}")
            continue
        settings = settings_of(bv, case)
        extra, stop = case["extra"], case["stop"]
        text = entry["run_json"]
        space = settings["genome"] if type(settings["genome"]).__name__ == "Space" else None

        def as_run(text: str) -> Any:
            # An older build wrote a Space's run with the Real genome it lays out: the
            # fitness takes the space's values, so the run is given the space.
            record = json.loads(text)
            if space is not None and record["genome"].get("type") != "space":
                return dict(record, genome=space)
            return text

        def spaced_again(made: Any) -> Any:
            if space is not None and type(made.genome).__name__ != "Space":
                made.genome = space
            return made

        if entry.get("ask_tell"):
            fitness = extra["fitness"]

            def resumed_ask_tell(**given: Any) -> Any:
                at = bv.AskTell(**given, resume=path)
                ask_tell_loop(at, fitness, None)
                return at.result()

            lines["resume, package objects"] = verdict(
                old, lambda: resumed_ask_tell(**settings, stop=stop))
            lines["resume, saved text"] = verdict(old, lambda: resumed_ask_tell(config=text))

            def saved_text() -> Any:
                at = bv.AskTell(config=text)
                ask_tell_loop(at, fitness, None)
                return at.result()

            lines["saved text"] = verdict(old, saved_text)

            def fresh() -> Any:
                at = bv.AskTell(config=bv.Run.from_json(text))
                ask_tell_loop(at, fitness, None)
                return at.result()

            lines["Run.from_json"] = verdict(old, fresh)
        else:
            lines["resume, package objects"] = verdict(
                old, lambda: bv.run(**settings, **extra, stop=stop, resume=path))
            lines["resume, saved text"] = verdict(
                old, lambda: bv.run(as_run(text), **extra, resume=path))
            lines["saved text"] = verdict(old, lambda: bv.run(as_run(text), **extra))
            lines["Run.from_json"] = verdict(
                old, lambda: bv.run(spaced_again(bv.Run.from_json(text)), **extra))
            lines["Run.from_dict, resumed"] = verdict(
                old, lambda: bv.run(spaced_again(bv.Run.from_dict(json.loads(text))), **extra,
                                    resume=path))
            again = os.path.join(folder, "again-" + entry["checkpoint"])

            def resaved() -> Any:
                # Resumed and saved again by this build, then resumed from its own file.
                if os.path.exists(again):
                    os.remove(again)
                first = bv.run(**settings, **extra, stop=stop, resume=path, checkpoint=again,
                               checkpoint_every=1, on_generation=halting(case["split"] + 2))
                if first["stop_reason"] != "aborted":
                    return first
                return bv.run(**settings, **extra, stop=stop, resume=again)

            lines["resumed, saved again"] = verdict(old, resaved)
            longer = longer_stop(bv, stop)
            try:
                base = outcome(bv.run(with_stop(as_run(text), longer), **extra))
            except Exception as e:  # noqa: BLE001
                base = {"error": f"{type(e).__name__}: {e}"}
            lines["longer, package objects"] = verdict(
                base, lambda: bv.run(**settings, **extra, stop=longer, resume=path))
            lines["passed stop, package objects"] = passed(bv, settings, extra, path)
            if entry.get("pickle", "").endswith(".pickle"):
                lines["pickled result"] = verdict(old, lambda: unpickled(folder, entry)["result"])

                def from_pickle() -> Any:
                    p = unpickled(folder, entry)
                    return bv.run(genome=p["genome"], algorithm=p["algorithm"],
                                  objectives=p["objectives"], stop=p["stop"], **extra)

                lines["pickled settings, fresh"] = verdict(old, from_pickle)
            elif entry.get("pickle"):
                lines["pickle"] = entry["pickle"]
            lines["fresh package objects"] = verdict(
                old, lambda: bv.run(**settings, **extra, stop=stop))
        for what, line in lines.items():
            print(f"{name:34s} {what:26s} {line}", flush=True)
    return 0


def main(argv: list[str]) -> int:
    if len(argv) < 3 or argv[1] not in ("write", "check"):
        print(__doc__)
        return 2
    return write(argv[2]) if argv[1] == "write" else check(argv[2], argv[3:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
