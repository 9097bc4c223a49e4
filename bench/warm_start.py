"""CMA-ES from a good start: brenvald's `initial_mean` against pycma's `x0`, on a
linear policy for gymnasium's Acrobot-v1.

The policy: action = argmax(W obs + b), W 3x6 and b 3, 21 numbers in [-3, 3].
The start x0 is a hand-made policy (torque following the second joint's
velocity) moved by fixed noise (NumPy's generator, seed 4, deviation 0.5):
its mean return over 20 episodes is about -311 and its best -140, so it is a
good start that does not reach the target yet. The figure: the episodes each
side plays until one episode returns -100 or more, 10 seeds, at most
`--budget` episodes. Episode k of a run is played from `reset(seed=1000 *
seed + k)` on both sides, so both meet the same starts in the same order.

- brenvald: `bv.run(genome=bv.Real(bounds=[(-3, 3)] * 21), algorithm=bv.Cmaes(seed=s,
  initial_mean=x0, initial_step=0.2 / 6), objectives="maximize",
  stop=bv.Stop(evaluations=budget, target=-100), fitness=episode)`: the step 0.2
  is 1/30 of the range; the population its default 4 + floor(3 ln 21) = 13.
- pycma: `cma.CMAEvolutionStrategy(x0, 0.2, {"bounds": [-3, 3], "seed": s,
  "maxfevals": budget, "verbose": -9})` with ask/tell on -return until an
  episode reaches the target, everything else its defaults (population 13).
- brenvald without a start (`bv.Cmaes(seed=s, initial_step=0.2 / 6)` from a random
  mean), for what the start is worth.

One process, the sides in turn per seed; each episode runs in Python on the
calling thread on both sides (the fitness is the user's), so threads don't
matter; the count and the load are printed.
"""

import timing  # noqa: F401  (BLAS on one thread before NumPy loads)

import argparse  # noqa: E402
import statistics  # noqa: E402

import numpy as np  # noqa: E402

TARGET = -100.0
GENES = 21
LOW, HIGH = -3.0, 3.0
SIGMA = 0.2


def start():
    x = np.zeros((3, 7))
    x[2, 5], x[0, 5] = 1.0, -1.0
    return x.ravel() + np.random.default_rng(4).normal(0.0, 0.5, GENES)


class Episodes:
    """One run's episodes: each plays the policy once from the next start, and the
    first that reaches the target is remembered."""

    def __init__(self, env, seed):
        self.env, self.seed, self.played, self.reached = env, seed, 0, None

    def __call__(self, x):
        w = np.asarray(x, dtype=float).reshape(3, 7)
        obs, _ = self.env.reset(seed=1000 * self.seed + self.played)
        self.played += 1
        total = 0.0
        while True:
            obs, r, terminated, truncated, _ = self.env.step(int(np.argmax(w[:, :6] @ obs
                                                                             + w[:, 6])))
            total += r
            if terminated or truncated:
                break
        if self.reached is None and total >= TARGET:
            self.reached = self.played
        return total


def brenvald_side(bv, env, x0, budget):
    def once(seed):
        episodes = Episodes(env, seed)
        algorithm = bv.Cmaes(seed=seed, initial_step=SIGMA / (HIGH - LOW),
                             **({} if x0 is None else {"initial_mean": x0}))
        bv.run(genome=bv.Real(bounds=[(LOW, HIGH)] * GENES), algorithm=algorithm,
               objectives="maximize", stop=bv.Stop(evaluations=budget, target=TARGET),
               fitness=episodes)
        return episodes.reached
    return once


def pycma_side(cma, env, x0, budget):
    def once(seed):
        episodes = Episodes(env, seed)
        es = cma.CMAEvolutionStrategy(x0, SIGMA, {"bounds": [LOW, HIGH], "seed": seed,
                                                  "maxfevals": budget, "verbose": -9})
        while not es.stop() and episodes.reached is None:
            xs = es.ask()
            es.tell(xs, [-episodes(x) for x in xs])
        return episodes.reached
    return once


def summary(counts, budget):
    reached = sorted(c for c in counts if c is not None)
    if not reached:
        return f"none of {len(counts)} within {budget}"
    return (f"median {statistics.median(reached):g}, {reached[0]}-{reached[-1]}, "
            f"{len(reached)}/{len(counts)} reached")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seeds", type=int, default=10)
    parser.add_argument("--budget", type=int, default=600)
    args = parser.parse_args()

    import cma
    import gymnasium as gym

    import brenvald as bv

    env = gym.make("Acrobot-v1")
    x0 = start()
    sides = {"brenvald from x0": brenvald_side(bv, env, x0, args.budget),
             "pycma from x0": pycma_side(cma, env, x0, args.budget),
             "brenvald, random start": brenvald_side(bv, env, None, args.budget)}
    seeds = range(1, args.seeds + 1)
    counts = {name: [] for name in sides}
    names = list(sides)
    for i, seed in enumerate(seeds):
        for name in (names if i % 2 == 0 else names[::-1]):
            counts[name].append(sides[name](seed))
    print(f"Acrobot-v1, linear policy of {GENES} numbers, episodes to a return of "
          f"{TARGET:g} (at most {args.budget}), seeds 1-{args.seeds}; "
          f"{timing.cpus()} CPUs for the process, {timing.load()}")
    for name in names:
        print(f"  {name:24s} {summary(counts[name], args.budget)}   per seed: "
              + " ".join("-" if c is None else str(c) for c in counts[name]))


if __name__ == "__main__":
    main()
