"""The cost of an AskTell round against the same round through `bv.run`.

CMA-ES on the 10-dimensional sphere, and a GA and a DE of population 20 on it, scored by
the same NumPy batch expression on both sides, so that a round is the algorithm's own
step and the hand-over: `bv.run(fitness=..., batch=True)` against a loop of `ask()` and
`tell()`. The figures: microseconds a round (median of rounds of 1,000 generations, in
turn), the ratio (median of the per-round ratios, range in brackets), and where an
AskTell round's time goes: the caller's own Python (ask and tell, their checks and
copies) and its wait for the run's thread (the run's step, plus the two hand-overs
between the threads), and how the hand-overs were waited for: awake (each side yields a
while for the other's answer) or asleep (a wake of a sleeping thread), the awake waits
held back while the cores show themselves shared. Every side gives the same bits. Each case runs quiet, then beside busy loops (one
`while True: pass` process pinned to each CPU the script may use, started and killed by
the script): what a round costs on a machine whose every core is also running other work.

    PYTHONPATH=build/python python bench/ask_tell.py
    BENCH_LOAD=busy python bench/ask_tell.py    # quiet, busy, or both (the default)
"""

import timing  # noqa: F401  (first: BLAS on one thread)

import contextlib  # noqa: E402
import os  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402
from brenvald import ask_tell  # noqa: E402
from timing import alternate, cpus, load, ratios, show  # noqa: E402

GENERATIONS = 1000
ROUNDS = 7

ALGORITHMS = {
    "CMA-ES n = 10": (10, lambda: bv.Cmaes(seed=1)),
    "GA n = 10, population 20": (10, lambda: bv.Ga(population_size=20, seed=1)),
    "DE n = 10, population 20": (10, lambda: bv.De(population_size=20, seed=1)),
}


def sphere(genomes):
    return np.einsum("ij,ij->i", genomes, genomes)


def settings(n, algorithm):
    return dict(genome=bv.Real(bounds=[(-5.0, 5.0)] * n), algorithm=algorithm(),
                stop=bv.Stop(generations=GENERATIONS))


def on_run(n, algorithm):
    return bv.run(fitness=sphere, batch=True, **settings(n, algorithm))


class _TimedRelay:
    """A channel's relay whose caller's waits are added to `spent`."""

    def __init__(self, relay, spent):
        self.relay, self.spent = relay, spent

    def handed(self, side):
        began = time.perf_counter()
        self.relay.handed(side)
        if side == ask_tell._CALLER:
            self.spent[0] += time.perf_counter() - began


@contextlib.contextmanager
def waits():
    """The caller's seconds in AskTell's waits for the run's thread (awake, then asleep), in
    the list given."""
    spent = [0.0]
    settle = bv.AskTell._settle
    made = ask_tell._Channel.__init__

    def timed(optimiser):
        began = time.perf_counter()
        settle(optimiser)
        spent[0] += time.perf_counter() - began

    def channel(self):
        made(self)
        self.relay = _TimedRelay(self.relay, spent)

    bv.AskTell._settle = timed
    ask_tell._Channel.__init__ = channel
    try:
        yield spent
    finally:
        bv.AskTell._settle = settle
        ask_tell._Channel.__init__ = made


def on_ask_tell(n, algorithm):
    optimiser = bv.AskTell(**settings(n, algorithm))
    while not optimiser.done:
        genomes = optimiser.ask()
        optimiser.tell(sphere(genomes))
    return optimiser.result()


@contextlib.contextmanager
def busy_loops():
    """One busy loop pinned to each CPU this process may use, for the block."""
    loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"],
                              preexec_fn=lambda c=c: os.sched_setaffinity(0, {c}))
             for c in sorted(os.sched_getaffinity(0))]
    try:
        time.sleep(0.5)
        yield
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


def main():
    wanted = os.environ.get("BENCH_LOAD", "quiet,busy").split(",")
    for which in ("quiet", "busy"):
        if which in wanted:
            with busy_loops() if which == "busy" else contextlib.nullcontext():
                print(f"== {'beside a busy loop on each CPU' if which == 'busy' else 'quiet'}",
                      flush=True)
                measure()


def measure():
    print(f"an AskTell round against bv.run's; brenvald's pool {cpus()} thread(s); {load()}")
    for name, (n, algorithm) in ALGORITHMS.items():
        values, times = alternate({"run": lambda: on_run(n, algorithm),
                                   "ask-tell": lambda: on_ask_tell(n, algorithm)},
                                  rounds=ROUNDS)
        assert values["run"].best_fitness == values["ask-tell"].best_fitness, name
        assert np.array_equal(values["run"].best_genome, values["ask-tell"].best_genome), name
        rounds = values["run"].generations
        run_us = statistics.median(times["run"]) / rounds * 1e6
        at_us = statistics.median(times["ask-tell"]) / rounds * 1e6
        before = bv._brenvald._step_hand_over_decisions()
        with waits() as spent:
            began = time.perf_counter()
            on_ask_tell(n, algorithm)
            waited = spent[0] / (time.perf_counter() - began)
        after = bv._brenvald._step_hand_over_decisions()
        counts = {k: after[k] - before.get(k, 0) for k in after}
        hand_overs = max(1, counts["relay_spun"] + counts["relay_slept"])
        # A build without the count of answers seen awake: the spins not held back.
        answered = counts.get("relay_awake", max(0, counts["relay_spun"] - counts["held"]))
        awake = 100 * answered / hand_overs
        print(f"  {name:26s} run {run_us:7.1f} µs a round  AskTell {at_us:7.1f} µs  ratio "
              f"{show(ratios(times['ask-tell'], times['run']))}; of an AskTell round "
              f"{100 * waited:.0f} % waiting for the run's thread, {100 * (1 - waited):.0f} % "
              f"the caller's own Python; hand-overs waited for awake {awake:.0f} %", flush=True)
    print(f"same bits on both sides; {load()}")


if __name__ == "__main__":
    main()
