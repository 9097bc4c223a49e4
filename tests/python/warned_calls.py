"""Calls that make brenvald warn, one case a function: the line that warns ends with
`# warns`, and every warning of the case is to name that line of this file. Run as a
script (`python warned_calls.py CASE...`), the cases' module is __main__, whose filters
(`-W error::RuntimeWarning:__main__`) then hold for them; each prints what it came to."""
import sys
import threading

import numpy as np

import brenvald as bv
import worker_fitness as wf

PLANE = bv.Real(bounds=[(-1, 1)] * 2)
SMALL = dict(genome=PLANE, algorithm=bv.Ga(population_size=8, seed=1),
             stop=bv.Stop(generations=2))
FOUR = dict(genome=bv.Real(bounds=[(0, 1)] * 5), objectives=["minimize"] * 4,
            stop=bv.Stop(generations=1))
POLISHED = dict(genome=PLANE, algorithm=bv.De(population_size=8, seed=1, polish=0.2),
                stop=bv.Stop(evaluations=100))
BO = dict(genome=PLANE, algorithm=bv.Bo(initial_points=3, seed=1), stop=bv.Stop(generations=3))
LONG_BO = dict(genome=PLANE, algorithm=bv.Bo(seed=1), stop=bv.Stop(evaluations=600))
BROKEN = [lambda x: 1.0]
PROCESSES = sys.modules["brenvald.processes"]  # the module, which bv.processes shadows


class Stopped(Exception):
    """Ends a run at its first evaluation: its warnings before the run are what count."""


def stops(x):
    raise Stopped


def invalid(x):
    return float("nan")


def ignored(*args):
    return 1


def told_nan(asktell):
    """Tells NaN for every genome until the run stops."""
    while not asktell.done:
        asktell.tell([float("nan")] * len(asktell.ask()))


def unread_gradient():
    bv.run(**SMALL, fitness=wf.sphere, gradient=lambda x: 2.0 * x)  # warns


def control_answer():
    bv.run(**SMALL, fitness=wf.sphere, control=ignored)  # warns


def control_answer_parallel():
    bv.run(**SMALL, fitness=wf.sphere, parallel=True, control=ignored)  # warns


def control_answer_islands():
    islands = bv.Islands(islands=[bv.Ga(population_size=8, seed=1)] * 2)
    bv.run(**{**SMALL, "algorithm": islands}, fitness=wf.sphere, control=ignored)  # warns


def long_model():
    bv.run(**LONG_BO, fitness=stops)  # warns


def long_model_asktell():
    bv.AskTell(**LONG_BO).close()  # warns


def long_breeding_islands():
    ga = bv.Ga(population_size=50_000, eliminate_duplicates=True, shuffled_tournaments=True)
    islands = bv.Islands(islands=[ga] * 2, seed=1)
    bv.run(**{**SMALL, "algorithm": islands}, fitness=stops)  # warns


def long_contributions():
    algorithm = bv.SmsEmoa(population_size=300, seed=1)
    bv.run(**FOUR, algorithm=algorithm, fitness=stops)  # warns


def long_history_hypervolume():
    algorithm = bv.Nsga2(population_size=20_000, seed=1)
    bv.run(**FOUR, algorithm=algorithm, fitness=stops, history=True, reference=[2.0] * 4)  # warns


def endless_stagnation():
    settings = dict(genome=PLANE, algorithm=bv.Nsga2(population_size=8, seed=1),
                    objectives=["minimize"] * 2, stop=bv.Stop(stagnation=3))
    bv.run(**settings, fitness=stops)  # warns


def endless_stagnation_asktell():
    settings = dict(genome=PLANE, algorithm=bv.Nsga2(population_size=8, seed=1),
                    objectives=["minimize"] * 2, stop=bv.Stop(stagnation=3))
    bv.AskTell(**settings).close()  # warns


def nothing_valid():
    bv.run(**SMALL, fitness=invalid)  # warns


def nothing_valid_from_a_thread():
    thread = threading.Thread(target=lambda: bv.run(**SMALL, fitness=invalid))  # warns
    thread.start()
    thread.join()


def nothing_valid_polished():
    bv.run(**POLISHED, fitness=invalid)  # warns


def nothing_valid_asktell():
    asktell = bv.AskTell(**SMALL)
    told_nan(asktell)
    asktell.result()  # warns


def constraints_broken_polished():
    bv.run(**POLISHED, fitness=wf.sphere, constraints=BROKEN)  # warns


def no_model():
    bv.run(**BO, fitness=invalid)  # warns


def no_model_asktell():
    global asktell
    asktell = bv.AskTell(**BO)
    while not asktell.done:
        asktell.tell([float("nan")] * len(asktell.ask()))  # warns


asktell = None  # the last case's AskTell


def empty_hypervolume():
    front, reference = np.array([[3.0, 3.0]]), np.array([[1.0, 1.0]])
    bv.indicator("hypervolume", front, reference, ["minimize"] * 2)  # warns


def long_hypervolume():
    front = np.random.default_rng(1).random((700, 6))
    bv.indicator("hypervolume", front, np.array([[2.0] * 6]), ["minimize"] * 6)  # warns


def workers_beyond_the_cpus():
    bv.Processes(wf.sphere, workers=999, measure=False).close()  # warns


def one_cpu():
    cpus = bv._brenvald._quota_cpus
    bv._brenvald._quota_cpus = lambda: 1
    try:
        bv.processes(wf.sphere).close()  # warns
    finally:
        bv._brenvald._quota_cpus = cpus


def scored_here():
    # As where the workers measured slower than this process: it scores the genomes itself.
    handed, choice = PROCESSES.Processes._handed, PROCESSES._measured_choice

    def slower(self, *args):
        handed(self, *args)
        self._there, self._here = 1.0, 0.5
    PROCESSES.Processes._handed = slower
    PROCESSES._measured_choice = lambda *args: "hand over: measured"
    try:
        with bv.processes(wf.sphere, workers=2) as spread:
            bv.run(**SMALL, fitness=spread)  # warns
    finally:
        PROCESSES.Processes._handed, PROCESSES._measured_choice = handed, choice


def silent_worker():
    silence = PROCESSES._SILENCE
    PROCESSES._SILENCE = 0.0  # every wait for a worker is past it
    pair = {**SMALL, "algorithm": bv.Ga(population_size=2, seed=1)}
    try:
        with bv.processes(wf.dozing, workers=1, measure=False) as spread:
            bv.run(**pair, fitness=spread)  # warns
    finally:
        PROCESSES._SILENCE = silence


if __name__ == "__main__":
    for name in sys.argv[1:]:
        try:
            globals()[name]()
        except Warning as warning:
            print(name, "raised", type(warning).__name__, warning)
        except Stopped:
            pass
        if asktell is not None:
            try:
                best = asktell.result().best_fitness
            except Warning:
                best = asktell.result().best_fitness  # warned of once
            print(name, "done", asktell.done, best)
            asktell = None
        for thread in threading.enumerate():
            if thread is not threading.current_thread():
                thread.join(60)  # a time bound only: a thread left behind never ends
        print(name, "threads", sorted(t.name for t in threading.enumerate() if t.is_alive()))
