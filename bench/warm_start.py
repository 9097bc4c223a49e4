"""CMA-ES from a good start: brenvald's `initial_mean` against pycma's `x0`, on a
linear policy for gymnasium's Acrobot-v1.

The policy: action = argmax(W obs + b), W 3x6 and b 3, 21 numbers in [-3, 3].
The start x0 is a hand-made policy (torque following the second joint's
velocity) moved by fixed noise (NumPy's generator, seed 4, deviation 0.5):
its mean return over 20 episodes is about -311 and its best -140, so it is a
good start that does not reach the target yet. The figure: the episodes each
side plays until one episode returns -100 or more, 30 seeds, at most
`--budget` episodes (an episode past the budget doesn't count, on either
side: pycma ends its last generation past `maxfevals`). Episode k of a run is
played from `reset(seed=1000 * seed + k)` on both sides, so both meet the same
starts in the same order. Printed per side: the median, quartiles and range;
for the two sides from x0 the spread of a few generations (the RMS deviation
of a generation's genomes from their mean), so that their first generations
can be compared, and the rank-sum test of their counts.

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
POPULATION = 13  # 4 + floor(3 ln 21), the default of both sides


def start():
    x = np.zeros((3, 7))
    x[2, 5], x[0, 5] = 1.0, -1.0
    return x.ravel() + np.random.default_rng(4).normal(0.0, 0.5, GENES)


class Episodes:
    """One run's episodes: each plays the policy once from the next start, and the
    first that reaches the target is remembered."""

    def __init__(self, env, seed, budget):
        self.env, self.seed, self.budget = env, seed, budget
        self.played, self.reached, self.genomes = 0, None, []

    def __call__(self, x):
        w = np.asarray(x, dtype=float).reshape(3, 7)
        self.genomes.append(w.ravel().copy())
        obs, _ = self.env.reset(seed=1000 * self.seed + self.played)
        self.played += 1
        total = 0.0
        while True:
            obs, r, terminated, truncated, _ = self.env.step(int(np.argmax(w[:, :6] @ obs
                                                                             + w[:, 6])))
            total += r
            if terminated or truncated:
                break
        if self.reached is None and total >= TARGET and self.played <= self.budget:
            self.reached = self.played
        return total


def brenvald_side(bv, env, x0, budget):
    def once(seed):
        episodes = Episodes(env, seed, budget)
        algorithm = bv.Cmaes(seed=seed, initial_step=SIGMA / (HIGH - LOW),
                             **({} if x0 is None else {"initial_mean": x0}))
        bv.run(genome=bv.Real(bounds=[(LOW, HIGH)] * GENES), algorithm=algorithm,
               objectives="maximize", stop=bv.Stop(evaluations=budget, target=TARGET),
               fitness=episodes)
        return episodes
    return once


def pycma_side(cma, env, x0, budget):
    def once(seed):
        episodes = Episodes(env, seed, budget)
        es = cma.CMAEvolutionStrategy(x0, SIGMA, {"bounds": [LOW, HIGH], "seed": seed,
                                                  "maxfevals": budget, "verbose": -9})
        while not es.stop() and episodes.reached is None:
            xs = es.ask()
            es.tell(xs, [-episodes(x) for x in xs])
        return episodes
    return once


def summary(counts, budget):
    reached = sorted(c for c in counts if c is not None)
    if not reached:
        return f"none of {len(counts)} within {budget}"
    # Over every seed, one that didn't reach the target counting as past the budget.
    every = [budget + 1 if c is None else c for c in counts]
    low, middle, high = statistics.quantiles(every, n=4, method="inclusive")

    def shown(value):
        return f">{budget}" if value > budget else f"{value:g}"
    return (f"median {shown(middle)}, quartiles {shown(low)}-{shown(high)}, "
            f"{reached[0]}-{reached[-1]}, {len(reached)}/{len(counts)} reached")


def spread(runs, generation):
    """The median over the runs of a generation's RMS deviation from its own mean
    (sigma times the covariance's RMS scale), and how many runs played it whole."""
    found = []
    for episodes in runs:
        rows = episodes.genomes[POPULATION * (generation - 1):POPULATION * generation]
        if len(rows) == POPULATION:
            rows = np.asarray(rows)
            found.append(float(np.sqrt(np.mean((rows - rows.mean(axis=0)) ** 2))))
    return f"{statistics.median(found):.3f} ({len(found)})" if found else "-"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seeds", type=int, default=30)
    parser.add_argument("--first-seed", type=int, default=1)
    parser.add_argument("--budget", type=int, default=600)
    args = parser.parse_args()

    import cma
    import gymnasium as gym
    from scipy import stats

    import brenvald as bv

    env = gym.make("Acrobot-v1")
    x0 = start()
    sides = {"brenvald from x0": brenvald_side(bv, env, x0, args.budget),
             "pycma from x0": pycma_side(cma, env, x0, args.budget),
             "brenvald, random start": brenvald_side(bv, env, None, args.budget)}
    seeds = range(args.first_seed, args.first_seed + args.seeds)
    runs = {name: [] for name in sides}
    names = list(sides)
    load_before = timing.load()
    for i, seed in enumerate(seeds):
        for name in (names if i % 2 == 0 else names[::-1]):
            runs[name].append(sides[name](seed))
    counts = {name: [r.reached for r in runs[name]] for name in names}
    print(f"Acrobot-v1, linear policy of {GENES} numbers, episodes to a return of "
          f"{TARGET:g} (at most {args.budget}), seeds {seeds[0]}-{seeds[-1]}; one thread, "
          f"{timing.cpus()} CPUs for the process; before: {load_before}, after: "
          f"{timing.load()}")
    for name in names:
        print(f"  {name:24s} {summary(counts[name], args.budget)}   per seed: "
              + " ".join("-" if c is None else str(c) for c in counts[name]))
    generations = (1, 2, 3, 5, 8)
    print(f"  spread of generation {', '.join(map(str, generations))} (median over the "
          f"runs that played it whole, their count); sigma {SIGMA} gives {SIGMA:.3f} at first")
    for name in names[:2]:
        print(f"    {name:22s} " + "  ".join(spread(runs[name], g) for g in generations))
    ours, theirs = ([args.budget + 1 if c is None else c for c in counts[name]]
                    for name in names[:2])
    test = stats.mannwhitneyu(ours, theirs, alternative="two-sided")
    fewer = sum(a < b for a, b in zip(ours, theirs))
    print(f"  from x0: brenvald fewer episodes on {fewer} of {args.seeds} seeds; rank-sum "
          f"test of the two, p = {test.pvalue:.2f}")


if __name__ == "__main__":
    main()
