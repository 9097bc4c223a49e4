"""SMS-EMOA on ZDT1 and DTLZ2 against pymoo's SMSEMOA; its thinning alone at
4 to 6 objectives.

Races: ZDT1 with 30 variables, population 100; DTLZ2 with 3 objectives and
12 variables, population 91; 200 generations after the initial population
(pymoo's n_gen 201), offspring as many as the population, simulated binary
crossover (rate 0.9, eta 15), polynomial mutation (per-gene rate 1/n,
eta 20), seeds 1 to 5. brenvald's built-in problems through `bv.run`, pymoo
its NumPy problems; one run per seed and side, in turn (the harness of
timing.py); the median of the per-seed time ratios with their range, on one
CPU and on all. Hypervolume at 1.1 per axis of each final front, every front
through brenvald's indicator. Goals: at least 20 times faster than pymoo,
mean hypervolume no worse (within 0.005).

Thinning (the library's own part, no peer): the C++ program
bench/sms_emoa.cpp removes members of least contribution from points on the
positive unit sphere, 200 to 100 at 4 and 5 objectives, 100 to 50 at 6, on
one thread and on all, after the races (it builds build-bench/; --races
skips it).

Generations (--generations): DTLZ2 at 5 and 6 objectives (objectives + 9
variables), population 100, as many offspring, the same variation, seed 1,
12 generations at 5 objectives and 6 at 6: the seconds of a generation over
the last 4 (5 objectives) or 2 (6), where most of the population is one front,
and over the whole run, beside pymoo's SMSEMOA over its whole run of the same
length; --no-peers leaves pymoo out.

Run from the repository root in the benchmark environment:
PYTHONPATH=build/python .venv-bench/bin/python bench/sms_emoa.py [--races | --generations]
"""

import timing  # first: BLAS on one thread before NumPy loads

import sys  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

SEEDS = range(1, 6)
GENERATIONS = 200
CASES = (("zdt1", 2, 30, 100), ("dtlz2", 3, 12, 91))
THINNING = ((4, 200, 100), (5, 200, 100), (6, 100, 50))


def brenvald_side(bv, name, m, n, pop):
    return timing.brenvald_mo_side(
        bv, lambda seed, variation: bv.SmsEmoa(population_size=pop, offspring=pop, seed=seed,
                                               variation=variation),
        m, n, GENERATIONS, 15, 0.9)


def pymoo_side(name, m, n, pop):
    from pymoo.algorithms.moo.sms import SMSEMOA
    from pymoo.operators.crossover.sbx import SBX
    from pymoo.operators.mutation.pm import PM

    return timing.pymoo_mo_side(
        lambda: SMSEMOA(pop_size=pop, n_offsprings=pop, crossover=SBX(prob=0.9, eta=15),
                        mutation=PM(prob=1.0, prob_var=1 / n, eta=20),
                        eliminate_duplicates=True),
        name, m, n, GENERATIONS)


def thinning():
    figures = timing.program_figures("sms_emoa")
    for m, n, keep in THINNING:
        key = f"thin_{m}_{n}_{keep}"
        if f"{key}_seconds_1" in figures:
            print(f"thinning M={m} {n}->{keep}: {figures[f'{key}_seconds_1']:8.3f} s on 1 thread, "
                  f"{figures[f'{key}_seconds_all']:8.3f} s on all ({timing.load()})")


# (objectives, generations run, generations timed at the end of the run)
MANY = ((5, 12, 4), (6, 6, 2))


def generations(bv, column):
    """Seconds per generation at 5 and 6 objectives, brenvald and pymoo."""
    have_pymoo = "--no-peers" not in sys.argv and timing.optional("pymoo") is not None
    for m, gens, last in MANY:
        n = m + 9
        problem = bv.problems.multi.Dtlz2(objectives=m, variables=n)
        seen = {}

        def watch(*args):
            seen[args[0]] = args[2]

        start = time.perf_counter()
        bv.run(genome=bv.Real(bounds=problem.info()["bounds"]), problem=problem,
               algorithm=bv.SmsEmoa(population_size=100, offspring=100, seed=1,
                                    variation=bv.Variation(
                                        crossover=bv.SimulatedBinaryCrossover(eta=15),
                                        mutate=bv.PolynomialMutation(rate=1 / n, eta=20),
                                        crossover_rate=0.9, mutation_rate=1.0,
                                        eliminate_duplicates=True)),
               stop=bv.Stop(generations=gens), on_generation=watch)
        whole = time.perf_counter() - start
        tail = (seen[gens] - seen[gens - last]) / last
        line = (f"SMS-EMOA, DTLZ2 {m} objectives, population 100: {tail:.3f} s a generation "
                f"over generations {gens - last + 1} to {gens}, {whole / gens:.3f} s over all "
                f"{gens}")
        if have_pymoo:
            from pymoo.algorithms.moo.sms import SMSEMOA
            from pymoo.operators.crossover.sbx import SBX
            from pymoo.operators.mutation.pm import PM

            peer = timing.pymoo_mo_side(
                lambda n=n: SMSEMOA(pop_size=100, n_offsprings=100,
                                    crossover=SBX(prob=0.9, eta=15),
                                    mutation=PM(prob=1.0, prob_var=1 / n, eta=20),
                                    eliminate_duplicates=True),
                "dtlz2", m, n, gens)
            line += f"; pymoo {peer(1)[0] / gens:.3f} s over all {gens}"
        print(f"{line} ({column} column, {timing.load()})", flush=True)


def main():
    column = timing.column()
    if "--generations" in sys.argv:
        bv = timing.optional("brenvald")
        if bv is None:
            sys.exit("brenvald is needed (PYTHONPATH=build/python)")
        generations(bv, column)
        return
    bv = timing.optional("brenvald")
    if bv is None:
        sys.exit("brenvald is needed (PYTHONPATH=build/python)")
    have_pymoo = timing.optional("pymoo") is not None
    short = []
    for name, m, n, pop in CASES:
        print(f"SMS-EMOA, {name} ({m} objectives, {n} variables), population {pop}, "
              f"{GENERATIONS} generations; quality: hypervolume at 1.1")
        sides = {"brenvald": brenvald_side(bv, name, m, n, pop)}
        if have_pymoo:
            sides["pymoo"] = pymoo_side(name, m, n, pop)
        out = timing.mo_race(sides, SEEDS, timing.hypervolume_of(bv, m))
        if "pymoo" in out:
            ratio, scores = out["pymoo"]
            if ratio[0] < 20:
                short.append(f"{name}: {ratio[0]:.1f}x pymoo's speed (goal 20x)")
            if np.mean(out["brenvald"][1]) < np.mean(scores) - 0.005:
                short.append(f"{name}: hypervolume below pymoo's")
    timing.print_short(short)
    if "--races" not in sys.argv and column == "all":
        thinning()


if __name__ == "__main__":
    main()
