"""What a user of scipy, pymoo, optuna or DEAP writes in a first hour here: each slip is
refused by a message that names what was given and the way it is written here."""
import numpy as np
import pytest

import brenvald as bv

GENOME = bv.Real(bounds=[(-1.0, 1.0)] * 3)
STOP = bv.Stop(generations=2)
SPACE = bv.Space({"lr": bv.LogUniform(1e-4, 1.0), "depth": bv.IntRange(2, 10)})


def sphere(x):
    return float(np.sum(x * x))


def run(**given):
    return bv.run(**{"genome": GENOME, "algorithm": bv.Ga(seed=1, population_size=6),
                     "stop": STOP, "fitness": sphere, **given})


def ask_of(count):
    # Closed whatever the refusal: the traceback pytest keeps would hold the AskTell, and
    # its run's thread with it, past the test.
    with bv.AskTell(genome=GENOME, algorithm=bv.Ga(seed=1, population_size=4),
                    stop=STOP) as asking:
        return asking.ask(count)


def refusal(call):
    with pytest.raises((TypeError, ValueError, AttributeError, KeyError)) as caught:
        call()
    return "\n".join([str(caught.value), *getattr(caught.value, "__notes__", [])])


@pytest.mark.parametrize("call, named, way_out", [
    # scipy's fun=, optuna's objective, PyGAD's fitness_func: the function scored.
    (lambda: bv.run(genome=GENOME, algorithm=bv.Ga(), stop=STOP, fun=sphere),
     "'fun'", "fitness="),
    (lambda: bv.run(genome=GENOME, algorithm=bv.Ga(), stop=STOP, objective=sphere),
     "'objective'", "fitness="),
    (lambda: bv.run(genome=GENOME, algorithm=bv.Ga(), stop=STOP, fitness_func=sphere),
     "'fitness_func'", "fitness="),
    # What fitness= is given that can't be called.
    (lambda: run(fitness=bv.problems.Sphere(dimensions=3)), "Sphere(dimensions=3)",
     "problem="),
    (lambda: run(fitness="sphere"), "'sphere'", "problem=bv.problems.Sphere"),
    (lambda: run(fitness=3), "int 3", "fitness=lambda x"),
    # What problem= is given that isn't a built-in problem's settings.
    (lambda: run(fitness=None, problem=bv.problems.Sphere), "the class Sphere",
     "bv.problems.Sphere(...)"),
    (lambda: run(fitness=None, problem=bv.problems.multi.Zdt1), "the class Zdt1",
     "bv.problems.multi.Zdt1(...)"),
    (lambda: run(fitness=None, problem=sphere), "function", "fitness="),
    (lambda: run(fitness=None, problem=3), "int 3", "problem=bv.problems.Sphere(dimensions=5)"),
    # Settings left out of a run.
    (lambda: bv.run(genome=GENOME, stop=STOP, fitness=sphere), "no algorithm=",
     "bv.Ga(seed=1)"),
    (lambda: bv.run(algorithm=bv.Ga(), stop=STOP, fitness=sphere), "no genome=",
     "bv.Real(bounds="),
    # A bare count or scipy's x0 where a setting object goes.
    (lambda: run(stop=100), "int 100", "bv.Stop(generations=100)"),
    (lambda: run(genome=np.zeros(3)), "x0", "bv.Real(bounds=[(low, high)] * 3)"),
    # Values given by position to a keyword-only class.
    (lambda: bv.Real(-5.0, 5.0), "(-5.0, 5.0)", "bv.Real(bounds=...)"),
    (lambda: bv.Stop(100), "(100)", "bv.Stop(generations=...)"),
    # A budget, a seed or a size given to the wrong part of the settings.
    (lambda: bv.Ga(n_gen=20), "'n_gen'", "bv.Stop(generations=...)"),
    (lambda: bv.Cmaes(max_evals=500), "'max_evals'", "bv.Stop(evaluations=...)"),
    (lambda: bv.Stop(n_trials=20), "'n_trials'", "evaluations="),
    (lambda: bv.Stop(generations=5, seed=1), "'seed'", "algorithm=bv.Ga(seed=1)"),
    (lambda: bv.Real(bounds=[(0.0, 1.0)], seed=1), "'seed'", "algorithm=bv.Ga(seed=1)"),
    (lambda: bv.Ga(seed=1, maximize=True), "'maximize'", 'bv.run(objectives="maximize")'),
    (lambda: bv.Cmaes(objective=sphere), "'objective'", "bv.run(fitness=...)"),
    (lambda: bv.Real(bounds=(-5.0, 5.0), n=3), "'n'", "bounds=[(low, high)] * n"),
    (lambda: bv.Binary(n_bits=10), "'n_bits'", "length="),
    (lambda: bv.Permutation(length=5, n=5), "'n'", "length="),
    # A genome the method can't move, told which methods breed it.
    (lambda: run(genome=bv.Binary(length=8), algorithm=bv.Cmaes(seed=1)), "Binary",
     "bv.Ga"),
    (lambda: run(genome=bv.Permutation(length=5), algorithm=bv.De(seed=1)), "Permutation",
     "bv.Ga"),
    # A budget's size given to a built-in problem under pymoo's names, or by position.
    (lambda: bv.problems.multi.Zdt1(n_var=30), "'n_var'", "variables="),
    # WFG's genes in two parts and DTLZ's k, each told in this library's settings.
    (lambda: bv.problems.multi.Wfg1(objectives=3, n_var=24), "'n_var'",
     "position=k and distance=n_var − k"),
    (lambda: bv.problems.multi.Wfg4(objectives=3, distance=20, k=4), "'k'", "position="),
    (lambda: bv.problems.multi.Wfg4(objectives=3, l=20), "'l'", "distance="),
    (lambda: bv.problems.multi.Dtlz2(objectives=3, k=10), "'k'",
     "variables=objectives + k − 1"),
    (lambda: bv.problems.multi.C2Dtlz2(objectives=3, k=10), "'k'",
     "variables=objectives + k − 1"),
    # pygmo's dtlz(prob_id, dim, fdim) and zdt(prob_id, param).
    (lambda: bv.problems.multi.Dtlz2(fdim=3), "'fdim'", "objectives="),
    (lambda: bv.problems.multi.Zdt4(param=10), "'param'", "variables="),
    (lambda: bv.problems.Sphere(3), "(3)", "bv.problems.Sphere(dimensions=...)"),
    # A setting misnamed on an object already made, which nothing would read.
    (lambda: setattr(bv.Ga(seed=1), "popsize", 50), "'popsize'", "population_size="),
    (lambda: setattr(bv.Ga(seed=1), "population_sze", 50), "'population_sze'",
     "'population_size'"),
    (lambda: setattr(bv.Stop(generations=5), "n_gen", 5), "'n_gen'", "generations="),
    # Senses given as a count or a switch, told as given.
    (lambda: run(algorithm=bv.Nsga2(seed=1), fitness=lambda x: [0.0, 0.0], objectives=2),
     "got 2", '["minimize", "minimize"]'),
    (lambda: run(objectives=True), "got bool", 'objectives="maximize"'),
    # joblib's n_jobs count as parallel=.
    (lambda: run(parallel=4), "(4)", "bv.set_threads(4)"),
    # A fitness of one genome run with batch=True.
    (lambda: run(batch=True), "got float", "without batch=True"),
    # A Space's fitness reading the genes by position.
    (lambda: run(genome=SPACE, algorithm=bv.De(seed=1), fitness=lambda p: p[0]),
     "'lr', 'depth'", "p['lr']"),
    # A Space's parameters as keywords, and a count asked of an AskTell.
    (lambda: bv.Space(lr=bv.Uniform(0.0, 1.0)), "Space(lr=...)", "bv.Space({'lr': ...})"),
    (lambda: ask_of(5), "got 5", "ask_one()"),
    # Other libraries' names of what a result holds.
    (lambda: run().message, "`message`", "stop_reason"),
    (lambda: run().to_json(), "`to_json`", "bv.to_json(result)"),
    (lambda: run(genome=SPACE, algorithm=bv.De(seed=1), fitness=lambda p: p["lr"]).best_trial,
     "`best_trial`", "best_params"),
    # A fitness of two arguments, as scipy's fun(x, *args).
    (lambda: run(fitness=lambda x, a: float(np.sum(x * x)) * a), "(x, a)",
     "fitness=lambda x: f(x, *args)"),
])
def test_a_newcomers_slip_is_told_what_was_given_and_the_way_out(call, named, way_out):
    text = refusal(call)
    assert named in text and way_out in text, text


def test_a_method_of_its_own_generations_setting_takes_it():
    # Continuation's each stage's most generations is its own: not told to go to the stop.
    staged = bv.Continuation(algorithm=bv.Lbfgsb(), stages=2, generations=5)
    assert staged.generations == 5


def test_a_run_resumed_without_its_fitness_is_told_to_give_it_again(tmp_path):
    path = tmp_path / "run.ckpt"
    run(checkpoint=path, checkpoint_every=1)
    text = refusal(lambda: bv.run(genome=GENOME, algorithm=bv.Ga(seed=1, population_size=6),
                                  stop=bv.Stop(generations=4), resume=path))
    assert "run.ckpt" in text and "fitness=" in text, text
