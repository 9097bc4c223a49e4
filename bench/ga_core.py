"""The genetic algorithm on the 30-gene Rastrigin, built-in on both sides:
brenvald's `run` with its `Rastrigin` problem against pygmo's sga on its
`rastrigin(30)`.

Both sides run the same budget: population 100, 200 generations, simulated
binary crossover (eta 15, rate 0.9), polynomial mutation (eta 20, rate 1/30
per gene), tournaments of 3. Seeds 1 to 7, one run per seed and side in turn
(timing.race), one CPU (the process pins itself; brenvald's pool then has one
thread); the figure is the median of the per-seed ratios (pygmo's time over
brenvald's) with their range. Goal: at least 2 (half pygmo's time).

After the race, on one CPU and then on all, the C++ program
bench/ga_core.cpp (the library's own parts, no peer): the same GA through
the engine with sequential and parallel breeding, and local search's time
per step.

Run from the repository root in the benchmark environment:
PYTHONPATH=build/python .venv-bench/bin/python bench/ga_core.py
"""

import json
import statistics
import sys

import timing

SEEDS = range(1, 8)
POP, GENERATIONS, GENES = 100, 200, 30


def brenvald_side(bv):
    problem = bv.problems.Rastrigin(dimensions=GENES)

    def run(seed):
        settings = {
            "genome": {"type": "real", "bounds": [[-5.12, 5.12]] * GENES},
            "algorithm": {"type": "ga", "population_size": POP, "seed": seed,
                          "select": {"type": "tournament", "size": 3},
                          "crossover": {"type": "simulated_binary", "eta": 15},
                          "mutate": {"type": "polynomial", "eta": 20, "rate": 1.0 / GENES},
                          "crossover_rate": 0.9, "mutation_rate": 1.0},
            "objectives": ["minimize"], "stop": {"generations": GENERATIONS}}
        bv.run(json.dumps(settings), problem=problem)

    return run


def pygmo_side(pg):
    prob = pg.problem(pg.rastrigin(GENES))

    def run(seed):
        algo = pg.algorithm(pg.sga(gen=GENERATIONS, cr=0.9, eta_c=15.0, m=1.0 / GENES,
                                   param_m=20.0, param_s=3, crossover="sbx",
                                   mutation="polynomial", selection="tournament", seed=seed))
        algo.evolve(pg.population(prob, size=POP, seed=seed))

    return run


def program():
    """The C++ program's figures, on the CPUs of this column."""
    f = timing.program_figures("ga_core")
    same = "the same best" if f["ga_same_bits"] == 1 else "BEST DIFFERS"
    print(f"the library's own parts (bench/ga_core.cpp, best of 7 seeds): sequential breeding "
          f"{f['ga_sequential_ms']:.2f} ms, parallel breeding {f['ga_parallel_ms']:.2f} ms "
          f"({f['ga_threads']:.0f} threads; {same} with 1 thread and all); local search "
          f"{f['local_search_step_us']:.3f} µs a step, of which the fitness "
          f"{f['local_search_fitness_us']:.3f} µs; {timing.load()}")


def main():
    column = timing.column()
    bv = timing.optional("brenvald")
    if bv is None:
        sys.exit("brenvald is needed (PYTHONPATH=build/python)")
    if column == "all":
        program()
        return
    pg = timing.optional("pygmo")
    sides = {"brenvald": timing.timed(brenvald_side(bv))}
    if pg is not None:
        sides["pygmo"] = timing.timed(pygmo_side(pg))
    runs = timing.race(sides, SEEDS)
    ours = [t for t, _ in runs["brenvald"]]
    line = (f"GA, Rastrigin {GENES} genes, population {POP}, {GENERATIONS} generations, "
            f"seeds {SEEDS[0]} to {SEEDS[-1]}: brenvald {statistics.median(ours) * 1e3:.2f} ms")
    short = []
    if "pygmo" in runs:
        theirs = [t for t, _ in runs["pygmo"]]
        ratio = timing.ratios(theirs, ours)
        line += (f"; pygmo sga {statistics.median(theirs) * 1e3:.2f} ms, "
                 f"{timing.show(ratio)} (goal >= 2)")
        if ratio[0] < 2:
            short.append(f"{ratio[0]:.2f}x pygmo's speed (goal 2x)")
    print(f"{line}; {timing.load()}", flush=True)
    timing.print_short(short)
    program()


if __name__ == "__main__":
    main()
