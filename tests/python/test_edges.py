"""What users pass at the edges: values far too long to echo whole."""
import json
import os
import subprocess
import sys
from fractions import Fraction

import numpy as np

import pytest

import brenvald as bv
from brenvald import _brenvald
from support import ga

HUGE = "x" * 5_000_000
CUT = "x" * 200 + "\u2026"


def settings(**changes):
    record = {"genome": {"type": "real", "bounds": [[0, 1]] * 2}, "algorithm": ga("real"),
              "objectives": ["minimize"], "stop": {"generations": 1}}
    record.update(changes)
    return json.dumps(record)


@pytest.mark.parametrize("text, expected", [
    (settings(genome={"type": HUGE}), f"invalid setting `genome`: unknown variant `{CUT}`, "
     "expected one of `binary`, `integer`, `real`, `permutation`, `adaptive_real`, `network`, "
     "`gp` at line 1 column "),
    (settings(stop={HUGE: 1}), f"invalid setting `stop.{CUT}`: unknown field `{CUT}`, expected "
     "one of `generations`, `evaluations`, `target`, `seconds`, `stagnation` at line 1 column "),
    (settings(stop={"generations": HUGE}), f'invalid setting `stop.generations`: invalid type: '
     f'string "{CUT}", expected u64 at line 1 column '),
])
def test_a_huge_value_is_echoed_cut(text, expected):
    with pytest.raises(ValueError) as e:
        _brenvald.run(text, lambda x: 0.0)
    assert str(e.value).startswith(expected)
    assert len(str(e.value)) < 600


def test_short_values_are_echoed_whole():
    with pytest.raises(ValueError) as e:
        _brenvald.run(settings(genome={"type": "x" * 200}), lambda x: 0.0)
    assert f"unknown variant `{'x' * 200}`," in str(e.value)
    with pytest.raises(ValueError) as e:
        bv.Network('{"type": "' + HUGE + '"}')
    assert f"unknown variant `{CUT}`" in str(e.value)


def nested(depth):
    value = [0.0]
    for _ in range(depth):
        value = [value]
    return value


LONG = 10 ** 1050


# The package's own settings messages: what to fix, in the user's words, with an
# echoed value cut as the module cuts its own.
@pytest.mark.parametrize("make, error, text", [
    (lambda: bv.Bo(acquisition=3), TypeError, "Bo.acquisition: must be an Acquisition, got int"),
    (lambda: bv.Real(bounds=nested(5000)), ValueError,
     "Real.bounds[0][0][0]"),
    (lambda: bv.Bo(initial_genomes=nested(5000)), ValueError,
     "…: nests more than 128 levels deep (a dict or list that holds itself?)"),
    (lambda: bv.Real(bounds=np.zeros((2, 2)).tolist), TypeError,
     "Real.bounds: must be a (low, high) pair per gene, got builtin_function_or_method: call it "
     "for the value, as in `a.tolist()`"),
    (lambda: bv.Mma(initial_genome=np.zeros(3).copy), TypeError,
     "Mma.initial_genome: must be a list, got builtin_function_or_method: call it for the value, "
     "as in `a.copy()`"),
    (lambda: bv.Bo(initial_genomes=np.zeros((2, 2)).tolist), TypeError,
     "call it for the value, as in `a.tolist()`"),
    # A bound that shows as a number but is of no number type the module reads.
    (lambda: bv.Real(bounds=[(Fraction(-1), 1)]), ValueError,
     "Real.bounds: gene 0's bounds must be finite numbers, got (-1, 1) (Fraction: give an int "
     "or a float)"),
    # An array of another number of dimensions than the setting's lists nest.
    (lambda: bv.Cmaes(initial_mean=np.array([[0.1], [0.1]])), TypeError,
     "Cmaes.initial_mean: must be a list of numbers, got an array of shape (2, 1)"),
    (lambda: bv.Bo(initial_genomes=np.zeros((2, 2, 2))), TypeError,
     "Bo.initial_genomes: must be rows of numbers, got an array of shape (2, 2, 2)"),
    # A list with an item that is no number names the item, not "must be a list, got list".
    (lambda: bv.Cmaes(initial_mean=[Fraction(1, 2), 0.5]), TypeError,
     "Cmaes.initial_mean: must be a number, got Fraction"),
    (lambda: bv.Mma(initial_genome=(True, 0.5)), TypeError,
     "Mma.initial_genome: must be a number, got bool"),
    (lambda: bv.Tournament(size=LONG), ValueError,
     f"Tournament.size: must be at most 18446744073709551615 (2^64 - 1), got 1{'0' * 199}\u2026"),
    (lambda: bv.Binary(length=LONG), ValueError, f"got 1{'0' * 199}\u2026"),
    (lambda: bv.problems.Sphere(dimensions=LONG), ValueError, f"got 1{'0' * 199}\u2026"),
    (lambda: bv.Real(bounds=[(0, LONG)]), ValueError,
     "Real.bounds: gene 0's bounds must lie within the range of a 64-bit float, got (0, 1000"),
    (lambda: bv.Run(genome=bv.Real(bounds=[(0, 1)]), algorithm=bv.Ga(), objectives="x" * 5000),
     ValueError,
     f"Run.objectives: must be one of 'minimize', 'maximize', got '{'x' * 199}\u2026"),
    # DEAP's weights, or a count of objectives, where a sense is named.
    (lambda: bv.Run(genome=bv.Real(bounds=[(0, 1)]), algorithm=bv.Ga(), objectives=(1.0,)),
     TypeError, "Run.objectives: must be \"minimize\" or \"maximize\", or a list of one per "
     "objective, got (1.0,): a sense is named, not a weight or a count (DEAP's weights=(1.0,) is "
     "[\"maximize\"], (-1.0,) is [\"minimize\"]; two objectives minimized are [\"minimize\", "
     "\"minimize\"])"),
    (lambda: bv.run(genome=bv.Real(bounds=[(0, 1)]), algorithm=bv.Ga(), objectives=1,
                    fitness=lambda x: 0.0, stop=bv.Stop(generations=1)),
     TypeError, "Run.objectives: must be \"minimize\" or \"maximize\", or a list of one per "
     "objective, got 1: a sense is named"),
    # The same through De under a budget, whose run takes the polish's way.
    (lambda: bv.run(genome=bv.Real(bounds=[(0, 1)]), algorithm=bv.De(), objectives=1.0,
                    fitness=lambda x: 0.0, stop=bv.Stop(evaluations=100)),
     TypeError, "Run.objectives: must be \"minimize\" or \"maximize\", or a list of one per "
     "objective, got 1.0: a sense is named"),
    # scipy's jac=True or "2-point" where a gradient function is asked.
    (lambda: bv.run(genome=bv.Real(bounds=[(0, 1)]), algorithm=bv.Lbfgsb(), gradient=True,
                    fitness=lambda x: (0.0, [0.0]), stop=bv.Stop(generations=1)), TypeError,
     "gradient= is a function giving the gradient at a genome, got True: a fitness that returns "
     "(value, gradient), as with scipy's jac=True, takes combined_gradient=True, and without "
     "gradient= the gradient is taken by forward differences"),
    # pymoo's (xl, xu) and pycma's [lows, highs], read as pairs of two genes, fix both.
    (lambda: bv.Real(bounds=(np.array([-2.0, -2.0]), np.array([2.0, 2.0]))), ValueError,
     "Real.bounds: as pairs these fix both genes, at -2.0 and 2.0: the lows and the highs as "
     "two lists (pycma's bounds, pymoo's xl and xu) are written [(-2.0, 2.0), (-2.0, 2.0)], two "
     "fixed genes as tuples; got [[-2.0, -2.0], [2.0, 2.0]]"),
    (lambda: bv.Integer(bounds=[[0, 0], [9, 9]]), ValueError,
     "Integer.bounds: as pairs these fix both genes, at 0 and 9"),
    # scipy's habits: the function first, a method named by its text.
    (lambda: bv.run(lambda x: 0.0, genome=bv.Real(bounds=[(0, 1)]), algorithm=bv.Ga(),
                    stop=bv.Stop(generations=1)), TypeError,
     "run's first argument is the settings, a bv.Run (or its dict or JSON text), and the "
     "fitness comes second or as fitness=, got function: as in bv.run(fitness=f, genome=..., "
     "algorithm=..., stop=...)"),
    (lambda: bv.run(genome=bv.Real(bounds=[(0, 1)]), algorithm="SLSQP", fitness=lambda x: 0.0,
                    stop=bv.Stop(generations=1)), TypeError,
     "Run.algorithm: must be an Algorithm, got str 'SLSQP': a method is a settings object, as "
     "bv.Lbfgsb() for scipy's \"L-BFGS-B\", bv.NelderMead() for \"Nelder-Mead\", bv.Mma() "
     "for \"SLSQP\""),
    (lambda: bv.run(genome=bv.Real(bounds=[(0, 1)]), algorithm=bv.Ga, fitness=lambda x: 0.0,
                    stop=bv.Stop(generations=1)), TypeError,
     "Run.algorithm: must be an Algorithm, got the class Ga: make one, as in bv.Ga()"),
    # A Space's parameters by name where its genome is asked (the module would see a tree).
    (lambda: bv.run(genome=bv.Space({"x": bv.Uniform(0, 1)}),
                    algorithm=bv.Ga(initial_genomes=[[0.5], {"x": 0.5}]),
                    fitness=lambda p: p["x"], stop=bv.Stop(generations=1)), TypeError,
     "Ga.initial_genomes[1]: a genome is a list of numbers, got a dict (a Space gives one of "
     "its parameters as `space.encode(params)`)"),
    (lambda: bv.Run(genome=bv.Real(bounds=[(0, 1)]), algorithm=bv.Ga(), stop=("n_gen", 40)),
     TypeError, "Run.stop: must be a Stop, got tuple: a stop names its conditions, as "
     "bv.Stop(generations=G - 1) for pymoo's (\"n_gen\", G), whose first population is its "
     "generation 1 (here generation 0) or bv.Stop(evaluations=B) for (\"n_eval\", B)"),
    (lambda: bv.Run(genome=bv.Real(bounds=[(0, 1)]), algorithm=bv.Ga(), objectives=[None]),
     TypeError, "Run.objectives: must be \"minimize\" or \"maximize\", or a list of one per "
     "objective, got [None]"),
    (lambda: bv.problems.Powell(dimensions=5), ValueError,
     "Powell needs a multiple of 4 dimensions, not 5"),
    (lambda: bv.problems.multi.Problem(), TypeError,
     "Problem is the base of the built-in problems: make one of them, as in "
     "bv.problems.Sphere(dimensions=10) or bv.problems.multi.Zdt1()"),
    (lambda: bv.Space({"x": bv.Uniform(0, 1), "y": bv.Uniform(0, 1)}).decode(np.zeros(2).copy),
     TypeError, "Space.decode takes a genome of 2 genes, got builtin_function_or_method: call "
     "it for the value, as in `a.copy()`"),
    (lambda: bv.run(genome=bv.Real(bounds=[(0, 1)] * 2), algorithm=bv.Nsga2(seed=1),
                    problem=bv.problems.multi.Zdt1(variables=2), stop=bv.Stop(generations=1),
                    history=True, reference=("1", "2")), ValueError,
     "reference= is the point the history's hypervolume is measured from, 2 finite numbers, "
     "one per objective, got ('1', '2')"),
    # Nor truth values, nor what reading as floats would drop: an imaginary part, a mask.
    *[(lambda r=r: bv.run(genome=bv.Real(bounds=[(0, 1)] * 2), algorithm=bv.Nsga2(seed=1),
                          problem=bv.problems.multi.Zdt1(variables=2),
                          stop=bv.Stop(generations=1), history=True, reference=r), ValueError,
       "reference= is the point the history's hypervolume is measured from, 2 finite "
       "numbers, one per objective, got " + shown)
      for r, shown in [([True, True], "[True, True]"),
                       (np.array([1.0, 1.0 + 1j]), "array([1.+0.j, 1.+1.j])"),
                       (np.ma.masked_array([1.0, 1.0], mask=[True, False]), "masked_array")]],
    # A reference of more values than a point holds is refused by its shape or length,
    # before a copy of it (2^40 values broadcast from one take no memory until copied).
    *[(lambda r=r, start=start: start(r), ValueError,
       "reference= is the point the history's hypervolume is measured from, 2 finite "
       "numbers, one per objective, got " + shown)
      for r, shown in [(np.broadcast_to(1.0, (2 ** 40,)), "an array of shape (1099511627776,)"),
                       (np.broadcast_to(1.0, (10 ** 8, 2)), "an array of shape (100000000, 2)"),
                       ([np.broadcast_to(1.0, (2 ** 40,))], "an array of shape (1099511627776,)"),
                       ([[1.0, 1.0]] * 10 ** 6, "a list of 1,000,000 items")]
      for start in (lambda r: bv.run(genome=bv.Real(bounds=[(0, 1)] * 2),
                                     algorithm=bv.Nsga2(seed=1), stop=bv.Stop(generations=1),
                                     problem=bv.problems.multi.Zdt1(variables=2),
                                     history=True, reference=r),
                    lambda r: bv.AskTell(genome=bv.Real(bounds=[(0, 1)] * 2),
                                         algorithm=bv.Nsga2(seed=1), objectives=["minimize"] * 2,
                                         stop=bv.Stop(generations=1), history=True,
                                         reference=r))],
    (lambda: bv.run(genome=bv.Real(bounds=[(0, 1)] * 2), algorithm=bv.Mma(),
                    stop=bv.Stop(generations=1), fitness=lambda x: (1.0, x, 0.0, 0.0),
                    combined_gradient=True), TypeError,
     "with combined_gradient=True, the fitness function returns a tuple (value, gradient), not "
     "a tuple of 4"),
    # A bool or a float inside a pair or a row of whole numbers is named, where the refusal
    # said "must be a pair, got tuple" or "must be a list, got list".
    (lambda: bv.LocalSearch(restart=(True, 3)), TypeError,
     "LocalSearch.restart: must be a whole number, got True"),
    (lambda: bv.LocalSearch(restart=(5, 3.0)), TypeError,
     "LocalSearch.restart: must be a whole number, got 3.0; 3.0 is a float: write 3"),
    (lambda: bv.Bo(conditions=[(1, np.True_, 0, 1)]), TypeError,
     "Bo.conditions: must be a whole number, got np.True_"),
    # A list [value, gradient], which NumPy refused in its own words of shapes.
    *[(lambda algorithm=algorithm: bv.run(
        genome=bv.Real(bounds=[(0, 1)] * 2), algorithm=algorithm, stop=bv.Stop(generations=1),
        fitness=lambda x: [float(np.sum(x * x)), 2 * x], combined_gradient=True), TypeError,
       "with combined_gradient=True, the fitness function returns a tuple (value, gradient), "
       "not list") for algorithm in (bv.Lbfgsb(seed=1), bv.Mma(seed=1), bv.FirstOrder(seed=1))],
    # A population no machine holds is refused before any genome is made, not grown
    # genome by genome until the memory runs out.
    (lambda: bv.run(genome=bv.Binary(length=2 ** 24), algorithm=bv.Ga(population_size=2 ** 24),
                    fitness=sum, stop=bv.Stop(generations=1)), ValueError,
     "a population of 16,777,216 genomes of 16,777,216 genes holds 35,184.4 GB of genes "
     "alone, more than this machine's "),
    (lambda: bv.run(genome=bv.Permutation(length=2 ** 40), algorithm=bv.Ga(population_size=4),
                    fitness=sum, stop=bv.Stop(generations=1)), ValueError,
     "invalid setting `Permutation.length`: must be at most 16777216 (2^24), got 1099511627776"),
    (lambda: bv.run(genome=bv.Real(bounds=[(0, 1)] * 10 ** 5),
                    algorithm=bv.Islands(islands=[bv.Ga(population_size=2 ** 23)] * 2),
                    fitness=sum, stop=bv.Stop(generations=1)), ValueError,
     "a population of 16,777,216 genomes of 100,000 genes holds 13,421.8 GB"),
    (lambda: bv.AskTell(genome=bv.Real(bounds=[(0, 1)] * 10 ** 5),
                        algorithm=bv.Es(parents=2 ** 20, offspring=2 ** 24),
                        stop=bv.Stop(generations=1)), ValueError,
     "a population of 17,825,792 genomes of 100,000 genes holds 14,260.6 GB"),
])
def test_package_messages(make, error, text):
    with pytest.raises(error) as e:
        make()
    assert text in str(e.value)
    assert len(str(e.value)) < 400


EXITING = """
import atexit, numpy as np, brenvald as bv
def score(genome):
    return float(np.sum(genome))
def at_exit():
    try:
        bv.processes(score, workers=1)(np.zeros((2, 2)))
    except RuntimeError as error:
        print("refused:", error)
atexit.register(at_exit)
"""


def test_processes_in_an_atexit_handler_say_why(tmp_path):
    script = tmp_path / "exiting.py"
    script.write_text(EXITING)
    # Run from elsewhere, so a relative PYTHONPATH is made absolute for it.
    path = os.pathsep.join(os.path.abspath(p) for p in os.environ.get("PYTHONPATH", "").split(
        os.pathsep) if p)
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          cwd=tmp_path, timeout=600, env={**os.environ, "PYTHONPATH": path})
    assert done.stdout.strip() == (
        "refused: bv.processes can't start worker processes while the interpreter exits (as in "
        "an atexit handler): score the genomes in this process, or run before the interpreter "
        "exits"), done.stderr



def test_processes_at_the_prompt_that_follows_a_script(tmp_path):
    # `python -i`: the interpreter drops the script's `__file__` as the script ends and
    # its prompt goes on; workers start there as from any prompt.
    script = tmp_path / "prompted.py"
    script.write_text("import numpy as np, brenvald as bv\n"
                      "SETTINGS = dict(genome=bv.Real(bounds=[(-5.0, 5.0)] * 3), stop="
                      "bv.Stop(generations=2), algorithm=bv.Ga(population_size=8, seed=4))\n")
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.pathsep.join([here] + [os.path.abspath(p) for p in os.environ.get(
        "PYTHONPATH", "").split(os.pathsep) if p])
    typed = ("import worker_fitness\n"
             "with bv.processes(worker_fitness.sphere, workers=2, measure=False) as spread:\n"
             "    found = bv.run(fitness=spread, **SETTINGS)\n"
             "\n"
             "plain = bv.run(fitness=worker_fitness.sphere, **SETTINGS)\n"
             "print('same', found.best_fitness == plain.best_fitness)\n")
    done = subprocess.run([sys.executable, "-i", str(script)], input=typed, capture_output=True,
                          text=True, cwd=tmp_path, timeout=600, env={**os.environ,
                                                                     "PYTHONPATH": path})
    assert done.stdout.split() == ["same", "True"], done.stderr

# ---- the module's refusals in its own C++ terms carry a note in the package's ------------

def real(genes):
    return bv.Real(bounds=[(-1.0, 1.0)] * genes)


def square(x):
    return float(x @ x)


def run_of(algorithm, genes=2, fitness=square, **extra):
    return lambda: bv.run(genome=real(genes), algorithm=algorithm, fitness=fitness,
                          stop=bv.Stop(generations=2), **extra)


def on_problem(algorithm, problem, genes=2):
    return lambda: bv.run(genome=real(genes), algorithm=algorithm, problem=problem,
                          stop=bv.Stop(generations=2))


def staged(algorithm):
    return bv.Continuation(algorithm=algorithm, stages=2)


def asked(algorithm, genes=2, **extra):
    def make():
        at = bv.AskTell(genome=real(genes), algorithm=algorithm, stop=bv.Stop(generations=2),
                        **extra)
        x = at.ask()
        at.tell([square(row) for row in x], constraint_values=[[row[0]] for row in x])
    return make


BALANCE = json.dumps({"type": "balance", "task": {"type": "cart_pole"}, "fitness": "steps",
                      "network": {"type": "mlp", "layers": [4, 1], "activation": "identity",
                                  "output_activation": "identity", "bias": True},
                      "steps": 100})
BALANCE_RUN = {"genome": real(5), "algorithm": bv.Ga(), "stop": bv.Stop(generations=2)}

RESTARTS = ("invalid setting `restarts`: times must be at least 1 (`Restarts::Never` for none)",
            "for no restarts, leave restarts out (or give restarts=None); a number of restarts "
            "is 1 or more")
STENCIL = ("invalid setting `gradients`: finite differences in 20000 genes would ask 20001 "
           "genomes of 20000 genes each round, 400020000 values, above the 268435456 allowed: "
           "supply the gradient (`Differentiable`, or `FitnessFunction::provides` and "
           "`evaluate_with`)")
STENCIL_RUN = ("from Python, give the gradient, with the method's gradients \"auto\" (its "
               "default) or \"supplied\": run's gradient= (a function of the genome giving its "
               "gradient) or combined_gradient=True (a fitness returning (value, gradient))")
TOLD = ("from an AskTell, make it with combined_gradient=True and tell(values, gradients), a "
        "gradient row per genome asked")
MMA = ("invalid setting `fitness`: MMA needs the gradient of the score: supply it with "
       "`Differentiable`, or with `Constrained::differentiable` for a problem with constraints")
MMA_RUN = ("from Python, Mma with constraints=m takes combined_gradient=True, a fitness "
           "returning (value, gradient, constraint values, their Jacobian); or give the "
           "constraints as functions (constraints=[g, ...]) and the fitness its score alone: "
           "Mma then takes what is missing by forward differences")
MMA_TOLD = ("from an AskTell, Mma with constraints=m is told its derivatives: leave "
            "combined_gradient out (or True) and tell(values, gradients, "
            "constraint_values=..., jacobians=...)")
VIOLATION = ("invalid setting `fitness`: the fitness function returns a constraint violation, "
             "but provides no constraint values: MMA needs each constraint's value and "
             "gradient, e.g. from `Constrained::differentiable`")
NO_VIOLATION = ("from Python, Mma takes no violation: give constraints=m and "
                "combined_gradient=True, a fitness returning (value, gradient, constraint "
                "values, their Jacobian); or the constraints as functions (constraints=[g, "
                "...]) and the fitness its score alone")
SUPPLIED = ("invalid setting `gradients`: `Gradients::Supplied`, but the fitness function "
            "provides no gradient: supply it (`Differentiable`, or `FitnessFunction::provides` "
            "and `evaluate_with`), or use `Gradients::Auto` or finite differences")
BALANCED = "Balance maximizes its fitness: pass objective=\"maximize\" (the default)"
BALANCED_NOTE = ("Balance is maximized: leave bv.run's objectives out (it takes the problem's) "
                 "or give objectives=\"maximize\", in a bv.Run given as config too (its "
                 "default is \"minimize\")")

FIXED_GENES = ("invalid setting `representation`: Bayesian optimization needs a gene with more "
               "than one value",
               "the representation is the run's genome: every gene of it holds one value (its "
               "bounds are equal), and Bo models genes whose range holds more: widen a gene's "
               "bounds, or run another method")


@pytest.mark.parametrize("make, message, note", [
    (run_of(bv.FirstOrder(restarts=0)), *RESTARTS),
    (run_of(bv.Lbfgsb(restarts=0)), *RESTARTS),
    (run_of(bv.NelderMead(restarts=0)), *RESTARTS),
    (run_of(staged(bv.Lbfgsb(restarts=0)), on_stage=lambda *a: None), *RESTARTS),
    (lambda: bv.run({"genome": {"type": "real", "bounds": [[-1, 1]] * 2},
                     "algorithm": {"type": "nelder_mead", "restarts": 0},
                     "objectives": ["minimize"], "stop": {"generations": 2}}, square), *RESTARTS),
    (asked(bv.FirstOrder(restarts=0)), *RESTARTS),
    (run_of(bv.FirstOrder(gradients="forward"), 20_000), STENCIL, STENCIL_RUN),
    (run_of(bv.Lbfgsb(gradients="central"), 20_000), STENCIL.replace("20001", "40001")
     .replace("400020000", "800020000"), STENCIL_RUN),
    (run_of(staged(bv.FirstOrder(gradients="forward")), 20_000, on_stage=lambda *a: None),
     STENCIL, STENCIL_RUN),
    (asked(bv.FirstOrder(gradients="forward"), 20_000), STENCIL,
     TOLD + ", with the method's gradients \"auto\" (its default) or \"supplied\""),
    (asked(bv.Lbfgsb(gradients="supplied"), combined_gradient=False), SUPPLIED,
     TOLD + "; differences are the method's gradients=\"forward\" or \"central\""),
    (run_of(bv.Mma(), fitness=lambda x: (square(x), [x[0]]), constraints=1), MMA, MMA_RUN),
    (run_of(staged(bv.Mma()), fitness=lambda x: (square(x), [x[0]]), constraints=1,
            on_stage=lambda *a: None), MMA, MMA_RUN),
    (asked(bv.Mma(), constraints=1, combined_gradient=False), MMA, MMA_TOLD),
    (run_of(bv.Mma(), fitness=lambda x: (square(x), 1.0), gradient=lambda x: 2 * x), VIOLATION,
     NO_VIOLATION),
    (run_of(staged(bv.Mma()), fitness=lambda x: (square(x), 1.0), gradient=lambda x: 2 * x,
            on_stage=lambda *a: None), VIOLATION, NO_VIOLATION),
    (on_problem(bv.FirstOrder(gradients="supplied"), bv.problems.Step(dimensions=2)), SUPPLIED,
     "with problem=, a built-in problem without a gradient takes differences, the method's "
     "gradients=\"forward\" or \"central\""),
    (on_problem(bv.FirstOrder(gradients="forward"), bv.problems.Sphere(dimensions=20_000),
                20_000), STENCIL,
     "with problem=, a built-in problem that has a gradient gives it, with the method's "
     "gradients \"auto\" (its default) or \"supplied\""),
    (on_problem(bv.Mma(), bv.problems.Step(dimensions=2)), MMA,
     "with problem=, Mma takes a built-in problem that has a gradient; for one without, take "
     "a method that needs none, e.g. algorithm=bv.De()"),
    (lambda: bv.run(problem=BALANCE, objectives="minimize", **BALANCE_RUN), BALANCED,
     BALANCED_NOTE),
    (lambda: bv.run(bv.Run(**BALANCE_RUN), problem=BALANCE), BALANCED, BALANCED_NOTE),
    (lambda: bv.run(genome=bv.Real(bounds=[(0.5, 0.5)]), algorithm=bv.Bo(seed=1),
                    fitness=square, stop=bv.Stop(generations=1)), *FIXED_GENES),
    (lambda: bv.AskTell(genome=bv.Integer(bounds=[(2, 2), (3, 3)]), algorithm=bv.Bo(seed=1),
                        stop=bv.Stop(generations=1)), *FIXED_GENES),
])
def test_a_refusal_in_the_module_s_terms_has_a_note_in_the_package_s(make, message, note):
    with pytest.raises(ValueError) as e:
        make()
    assert str(e.value) == message
    assert e.value.__notes__ == [note]


# What each note says to write, written so, runs.
@pytest.mark.parametrize("make", [
    run_of(bv.NelderMead(restarts=None)),
    run_of(bv.FirstOrder(), 20_000, gradient=lambda x: 2 * x),
    run_of(bv.Lbfgsb(gradients="supplied"), 20_000, fitness=lambda x: (square(x), 2 * x),
           combined_gradient=True),
    run_of(bv.Mma(), fitness=lambda x: (square(x), 2 * x, [x[0]], [[1.0, 0.0]]), constraints=1,
           combined_gradient=True),
    run_of(bv.Mma(), constraints=[lambda x: x[0]]),
    run_of(bv.Mma(), gradient=lambda x: 2 * x, constraints=[lambda x: x[0]]),
    run_of(staged(bv.Mma()), fitness=lambda x: (square(x), 2 * x, [x[0]], [[1.0, 0.0]]),
           constraints=1, combined_gradient=True, on_stage=lambda *a: None),
    run_of(staged(bv.Mma()), constraints=[lambda x: x[0]], on_stage=lambda *a: None),
    on_problem(bv.FirstOrder(gradients="forward"), bv.problems.Step(dimensions=2)),
    on_problem(bv.FirstOrder(), bv.problems.Sphere(dimensions=20_000), 20_000),
    on_problem(bv.De(), bv.problems.Step(dimensions=2)),
    lambda: bv.run(problem=BALANCE, **BALANCE_RUN),
    lambda: bv.run(bv.Run(objectives="maximize", **BALANCE_RUN), problem=BALANCE),
    lambda: bv.run(genome=bv.Real(bounds=[(0.5, 0.5), (0.0, 1.0)]),
                   algorithm=bv.Bo(seed=1, raw_samples=50), fitness=square,
                   stop=bv.Stop(generations=1)),
])
def test_what_the_notes_say_runs(make):
    make()


def test_an_ask_tell_run_told_as_its_notes_say():
    at = bv.AskTell(genome=real(20_000), algorithm=bv.FirstOrder(), combined_gradient=True,
                    stop=bv.Stop(generations=2))
    x = at.ask()
    at.tell([square(row) for row in x], [2 * row for row in x])
    at = bv.AskTell(genome=real(2), algorithm=bv.Mma(), constraints=1,
                    stop=bv.Stop(generations=2))
    while not at.done:
        x = at.ask()
        at.tell([square(row) for row in x], [2 * row for row in x],
                constraint_values=[[row[0]] for row in x],
                jacobians=[[[1.0, 0.0]] for _ in x])
    assert at.result()["evaluations"] > 0
