"""The genetic algorithm's core against pygmo's sga on the 30-gene Rastrigin.

Both sides run the same budget: population 100, 200 generations, simulated
binary crossover (eta 15, rate 0.9), polynomial mutation (eta 20, rate 1/30
per gene), tournaments of 3. pygmo runs its built-in C++ rastrigin(30);
brenvald runs build/ga_core (configure with -DBRENVALD_BENCH=ON), a native
Rastrigin through the engine. Goal: at most half pygmo's time.
"""

import os
import subprocess
import sys

from timing import best, optional

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("BRENVALD_BUILD", os.path.join(HERE, "..", "build"))


def pygmo_seconds(pg):
    prob = pg.problem(pg.rastrigin(30))

    def run(seed=[0]):
        seed[0] += 1
        algo = pg.algorithm(pg.sga(gen=200, cr=0.9, eta_c=15.0, m=1.0 / 30, param_m=20.0,
                                   param_s=3, crossover="sbx", mutation="polynomial",
                                   selection="tournament", seed=seed[0]))
        pop = pg.population(prob, size=100, seed=seed[0])
        algo.evolve(pop)

    return best(run, 7)


def main():
    pg = optional("pygmo")
    peer = pygmo_seconds(pg) if pg is not None else None
    exe = os.path.join(BUILD, "ga_core")
    if not os.path.exists(exe):
        print(f"({exe} missing: configure with -DBRENVALD_BENCH=ON and build it)")
        return 1
    out = subprocess.run([exe], capture_output=True, text=True, check=True).stdout
    print(out, end="")
    ours = next(float(line.split()[1]) for line in out.splitlines() if line.startswith("ga_ms"))
    if peer is not None:
        print(f"pygmo sga: {peer * 1e3:.2f} ms; brenvald {ours:.2f} ms; time ratio "
              f"{ours / (peer * 1e3):.2f} (goal at most 0.5)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
