"""NEAT runs against neat-python.

Cases:
  xor          XOR with population 150 and the fitness 4 - sum of squared errors,
               solved at 3.9, 20 seeds, at most 300 generations; brenvald with its
               defaults and a batch fitness (FeedForward.activate of the 4x2 matrix),
               neat-python with its usual XOR setup (sigmoid nodes)
  double_pole  double pole balancing with velocities on brenvald's Task, both sides
               scored by Task.run(policy, 1000) (brenvald through
               FeedForward.policy(scale=2, offset=-1), neat-python through a callable
               policy); success is the champion passing Task.solved; at most 100
               generations
  ask_tell     generations of a random fitness, population 150: the algorithm's own
               time per generation

Goals: xor solved on at least 19 of 20 seeds, median generations at most 1.5 times
neat-python's, median wall time at most 1/5 of it; double_pole success rate at least
neat-python's, median generations at most 1.5 times, wall time at most 1/10;
ask_tell at most 1/20 of neat-python's time per generation.

NEAT_BENCH_SEEDS (default 20) sets the seed count of xor; NEAT_BENCH_POLE_SEEDS
(default 5) the count of double_pole, whose neat-python side takes seconds per seed.
Run with a Python that has neat-python (bench/requirements.txt); the module is
taken from PYTHONPATH (e.g. build/python).
"""

import timing  # first: BLAS on one thread before NumPy loads

import os  # noqa: E402
import random  # noqa: E402
import statistics  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402
from brenvald import _brenvald  # noqa: E402
from networks import NEAT_CONFIG  # noqa: E402
from timing import optional, print_short  # noqa: E402

# The networks benchmark's neat-python setup, grown to XOR's population.
CONFIG = (NEAT_CONFIG.replace("{hidden}", "0").replace("{connection}", "full_direct")
          .replace("pop_size              = 10", "pop_size              = 150")
          .replace("fitness_threshold     = 1.0", "fitness_threshold     = {threshold}")
          .replace("no_fitness_termination = False", "no_fitness_termination = {no_termination}"))

X = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], float)
Y = np.array([0, 1, 1, 0], float)
DOUBLE = '{"type": "double_pole", "velocities": true}'


def neat_config(neat, inputs, threshold, no_termination=False):
    with tempfile.NamedTemporaryFile("w", suffix=".cfg", delete=False) as f:
        f.write(CONFIG.format(inputs=inputs, threshold=threshold, no_termination=no_termination))
    try:
        return neat.Config(neat.DefaultGenome, neat.DefaultReproduction, neat.DefaultSpeciesSet,
                           neat.DefaultStagnation, f.name)
    finally:
        os.unlink(f.name)


def neat_run(neat, config, evaluate, seed, cap):
    """neat-python's generations to the threshold (None when not reached) and seconds."""
    random.seed(seed)
    population = neat.Population(config)
    generations = 0

    def counted(genomes, cfg):
        nonlocal generations
        generations += 1
        evaluate(genomes, cfg)

    start = time.perf_counter()
    winner = population.run(counted, cap)
    seconds = time.perf_counter() - start
    solved = winner is not None and winner.fitness is not None and \
        winner.fitness >= config.fitness_threshold
    return (generations if solved else None), seconds, winner


def brenvald_run(fitness, inputs, seed, cap, target, batch):
    start = time.perf_counter()
    r = bv.run(fitness=fitness, batch=batch, genome=bv.NetworkGenome(inputs=inputs, outputs=1),
               algorithm=bv.Neat(seed=seed), objectives="maximize",
               stop=bv.Stop(generations=cap, target=target))
    seconds = time.perf_counter() - start
    # Generations counts the breeding cycles after the first evaluation.
    done = r.best_fitness is not None and r.best_fitness >= target
    return (r.generations + 1 if done else None), seconds, r


def summary(name, runs):
    solved = [g for g, _, _ in runs if g is not None]
    gens = statistics.median(solved) if solved else float("nan")
    secs = statistics.median(s for _, s, _ in runs)
    print(f"{name:24s} solved {len(solved):2d}/{len(runs)}  median generations {gens:6.1f}  "
          f"median {secs * 1e3:9.1f} ms")
    return len(solved), gens, secs


def xor_case(neat, seeds, short):
    def batch(nets):
        return [4.0 - float(((n.feed_forward().activate(X)[:, 0] - Y) ** 2).sum()) for n in nets], None

    if neat is None:
        summary("xor brenvald", [brenvald_run(batch, 2, s, 300, 3.9, True) for s in seeds])
        return
    config = neat_config(neat, 2, 3.9)

    def evaluate(genomes, cfg):
        for _, g in genomes:
            net = neat.nn.FeedForwardNetwork.create(g, cfg)
            g.fitness = 4.0 - sum((net.activate(x)[0] - y) ** 2 for x, y in zip(X.tolist(), Y))

    # One run per seed and side, in turn (timing.race); the time figure is the median of
    # the per-seed ratios with their range.
    runs = timing.race({"brenvald": lambda s: brenvald_run(batch, 2, s, 300, 3.9, True),
                        "neat-python": lambda s: neat_run(neat, config, evaluate, s, 300)},
                       seeds)
    ours = summary("xor brenvald", runs["brenvald"])
    theirs = summary("xor neat-python", runs["neat-python"])
    if len(seeds) >= 20 and ours[0] < 19:
        short.append(f"xor solved on {ours[0]} of {len(seeds)} seeds")
    speed = timing.ratios([t for _, t, _ in runs["neat-python"]],
                          [t for _, t, _ in runs["brenvald"]])
    print(f"  generations ratio {ours[1] / theirs[1]:.2f} (medians; goal <= 1.5), "
          f"neat-python/brenvald time {timing.show(speed)} (goal 5), {len(seeds)} seeds, "
          f"{timing.load()}")
    if ours[1] > 1.5 * theirs[1]:
        short.append(f"xor generations {ours[1]} against neat-python's {theirs[1]}")
    if speed[0] < 5:
        short.append(f"xor time 1/{speed[0]:.1f} of neat-python's")


def pole_case(neat, seeds, short):
    task = _brenvald.Task(DOUBLE)
    inputs = task.observations

    def fitness(net):
        return float(task.run(net.feed_forward().policy(scale=2.0, offset=-1.0), 1000))

    runs = [brenvald_run(fitness, inputs, s, 100, 1000.0, False) for s in seeds]
    runs = [(g if g is not None and task.solved(
        r.best_genome.feed_forward().policy(scale=2.0, offset=-1.0)) else None, s, r)
        for g, s, r in runs]
    ours = summary("double_pole brenvald", runs)
    if neat is None:
        return
    config = neat_config(neat, inputs, 1000.0)

    def policy_of(net):
        def act(observation, action):
            action[0] = 2.0 * net.activate(list(observation))[0] - 1.0
        return act

    def evaluate(genomes, cfg):
        for _, g in genomes:
            g.fitness = float(task.run(policy_of(neat.nn.FeedForwardNetwork.create(g, cfg)), 1000))

    theirs_runs = []
    for s in seeds:
        g, secs, winner = neat_run(neat, config, evaluate, s, 100)
        if g is not None and not task.solved(policy_of(neat.nn.FeedForwardNetwork.create(winner, config))):
            g = None
        theirs_runs.append((g, secs, winner))
    theirs = summary("double_pole neat-python", theirs_runs)
    print(f"  generations ratio {ours[1] / theirs[1]:.2f} (goal <= 1.5), "
          f"time ratio 1/{theirs[2] / ours[2]:.1f} (goal 1/10)")
    if ours[0] < theirs[0]:
        short.append(f"double_pole success {ours[0]} against neat-python's {theirs[0]}")
    if ours[1] > 1.5 * theirs[1]:
        short.append(f"double_pole generations {ours[1]} against neat-python's {theirs[1]}")
    if ours[2] * 10 > theirs[2]:
        short.append(f"double_pole time 1/{theirs[2] / ours[2]:.1f} of neat-python's")


def ask_tell_case(neat, short):
    rng = random.Random(1)
    generations = 100

    def batch(nets):
        return [rng.random() for _ in nets], None

    start = time.perf_counter()
    bv.run(fitness=batch, batch=True, genome=bv.NetworkGenome(inputs=2, outputs=1),
           algorithm=bv.Neat(seed=1), objectives="maximize", stop=bv.Stop(generations=generations))
    ours = (time.perf_counter() - start) / generations
    print(f"ask_tell brenvald        {ours * 1e3:8.3f} ms per generation (Python batch call included)")
    if neat is None:
        return
    config = neat_config(neat, 2, 1e9, no_termination=True)

    def evaluate(genomes, cfg):
        for _, g in genomes:
            g.fitness = rng.random()

    random.seed(1)
    population = neat.Population(config)
    start = time.perf_counter()
    population.run(evaluate, generations)
    theirs = (time.perf_counter() - start) / generations
    print(f"ask_tell neat-python     {theirs * 1e3:8.3f} ms per generation")
    if ours * 20 > theirs:
        short.append(f"ask_tell 1/{theirs / ours:.1f} of neat-python's time per generation")


def main():
    timing.column(("one",))
    neat = timing.shadowed("neat")
    short = []
    xor_case(neat, list(range(int(os.environ.get("NEAT_BENCH_SEEDS", "20")))), short)
    pole_case(neat, list(range(int(os.environ.get("NEAT_BENCH_POLE_SEEDS", "5")))), short)
    ask_tell_case(neat, short)
    print_short(short)


if __name__ == "__main__":
    main()
