"""What a user of another optimisation library writes, from what its documentation
teaches: each form means here what it means there, or is refused saying how ours
differs; none is read as something else."""
import cmath
import decimal
import fractions

import numpy as np
import pytest

import brenvald as bv

from methods_table import RECORDS

GENOME = bv.Real(bounds=[(-1.0, 1.0)] * 3)
STOP = bv.Stop(evaluations=40)


def sphere(x):
    return float(np.sum(np.asarray(x) ** 2))


def run(**given):
    given = {"genome": GENOME, "algorithm": bv.Ga(seed=1, population_size=10), "stop": STOP,
             "fitness": None if "problem" in given else sphere,
             **given}
    return bv.run(**given)


def told(values):
    asking = bv.AskTell(genome=GENOME, algorithm=bv.Ga(seed=1, population_size=4), stop=STOP)
    asking.ask()
    asking.tell(values)


def told_each(value, algorithm):
    """Tells `value` for every genome of an AskTell's first ask."""
    asking = bv.AskTell(genome=GENOME, algorithm=algorithm, stop=STOP)
    asking.tell([value] * len(asking.ask()))


def pygad_fitness(ga_instance, solution, solution_idx):
    return -sphere(solution)


def black_box(x, y):  # bayes_opt's example, maximised there
    return -x ** 2 - (y - 1) ** 2 + 1


def eval_genomes(genomes, config):  # a NEAT script's, which sets each genome's fitness
    for genome_id, genome in genomes:
        genome.fitness = 1.0


def eval_symb_reg(individual, points):  # DEAP's symbolic regression, points bound there
    return (0.0,)


def networks(**given):
    return run(**{"genome": bv.NetworkGenome(inputs=2, outputs=1),
                  "algorithm": bv.Neat(seed=1, population_size=6), "objectives": "maximize",
                  "fitness": eval_genomes, **given})


def trees(**given):
    from brenvald import gp
    primitives = gp.regression_primitives(["add", "mul"], ["x"])
    return run(**{"genome": gp.Gp(primitives, max_depth=3, max_size=10,
                                  init=gp.RampedHalfAndHalf((1, 2))),
                  "fitness": eval_symb_reg, **given})


class PygmoProblem:
    def fitness(self, x):
        return [sphere(x), x[0] - 0.5]

    def get_bounds(self):
        return ([-1, -1, -1], [1, 1, 1])

    def get_nic(self):
        return 1


class PlatypusProblem:
    def evaluate(self, solution):
        solution.objectives[:] = [sphere(solution.variables)]


class PymooCallback:
    def notify(self, algorithm):
        pass

    def __call__(self, algorithm):
        self.notify(algorithm)


class PymooNotifier:
    def notify(self, algorithm):
        pass


class ScipyBounds:  # scipy's Bounds, read by its name and fields
    def __init__(self, lb, ub):
        self.lb, self.ub = lb, ub


ScipyBounds.__name__ = "Bounds"


class NAType:  # pandas' missing value, by its type's name
    pass


def stop_iteration():
    raise StopIteration


def pymoo_object(module, kind, called=False, **attributes):
    """One of pymoo's objects, told by its module, class name and attributes; `called`: its
    class is callable, as pymoo's decompositions are."""
    space = {"__module__": f"pymoo.{module}"}
    if called:
        space["__call__"] = lambda self, *args: None
    made = type(kind, (), space)()
    made.__dict__.update(attributes)
    return made


def pymoo_population(size=2):
    """pymoo's Population, an array of its Individual objects, each holding its genes X."""
    kind = type("Population", (np.ndarray,), {"__module__": "pymoo.core.population"})
    population = np.empty(size, dtype=object).view(kind)
    for i in range(size):
        population[i] = pymoo_object("core.individual", "Individual", X=np.zeros(3))
    return population


NSGA2 = bv.Nsga2(seed=1, population_size=4)
TWO = ["minimize", "minimize"]
GIVE_X = ("pymoo's individuals are not genomes: give their genes, as in "
          "`initial_genomes=pop.get(\"X\")`")


def asker():
    return bv.AskTell(genome=GENOME, algorithm=bv.Cmaes(seed=1), stop=STOP)


SPACE = bv.Space({"x": bv.Uniform(2, 4), "y": bv.Uniform(-3, 3)})
AMBIGUOUS = "two rows of two numbers read two ways"

# (what the user writes, the error, text its message holds, text one of its notes holds)
REFUSED = [
    # Bounds as (lb, ub) rows of two genes, a box either way: never guessed.
    (lambda: bv.Real(bounds=np.array([[0.0, 1.0], [2.0, 3.0]])), ValueError, AMBIGUOUS, None),
    (lambda: bv.Integer(bounds=np.array([[0, 1], [2, 3]])), ValueError, AMBIGUOUS, None),
    (lambda: bv.Real(bounds=(np.array([0.0, 1.0]), np.array([2.0, 3.0]))), ValueError,
     "to say which, [(0.0, 1.0), (2.0, 3.0)] or [(0.0, 2.0), (1.0, 3.0)]", None),
    (lambda: bv.Real(bounds=[np.array([0.0, 10.0]), np.array([5.0, 10.0])]), ValueError,
     AMBIGUOUS, None),
    (lambda: bv.Real(bounds=PygmoProblem().get_bounds()), ValueError,
     "list(zip(lows, highs))", None),
    (lambda: bv.Real(bounds=([0, 1], [2, 3])), ValueError,
     "(the (lb, ub) of pygmo's get_bounds, pymoo's xl and xu, a (2, n) array): write the pairs "
     "as a list of tuples to say which, [(0, 1), (2, 3)] or [(0, 2), (1, 3)]; got "
     "[[0, 1], [2, 3]]", None),
    (lambda: bv.Real(bounds=([0], [1])), ValueError, "list(zip(lows, highs))", None),
    (lambda: bv.Real(bounds=np.array([[0.0, 0.0, 0.0], [1.0, 1.0, 1.0]])), ValueError,
     "list(zip(lows, highs))", None),
    # bayes_opt's pbounds and PyGAD's gene_space.
    (lambda: bv.Real(bounds={"x": (2, 4), "y": (-3, 3)}), TypeError,
     "got dict: bounds by name, as bayes_opt's pbounds, are a bv.Space as the genome", None),
    (lambda: bv.Space({"x": (2, 4)}), TypeError, "bayes_opt's pbounds (2, 4) is bv.Uniform(2, 4)",
     None),
    (lambda: bv.Real(bounds=[{"low": 0, "high": 1}] * 2), ValueError,
     "PyGAD's {'low': l, 'high': h} is the pair (l, h)", None),
    # A fitness called with what it can't take, refused before its first call.
    (lambda: run(fitness=pygad_fitness), TypeError,
     "fitness=lambda x: pygad_fitness(None, x, 0), and since PyGAD maximises it, with "
     "objectives=\"maximize\"", None),
    (lambda: run(fitness=pygad_fitness, batch=True), TypeError,
     "the generation's genomes, a row each of a matrix, fitness(genomes), which "
     "pygad_fitness(ga_instance, solution, solution_idx) can't take: PyGAD's fitness_func("
     "ga_instance, solution, solution_idx) is written fitness=lambda genomes: "
     "[pygad_fitness(None, x, i) for i, x in enumerate(genomes)]", None),
    (lambda: run(genome=SPACE, fitness=black_box), TypeError,
     "fitness=lambda p: black_box(**p), and since bayes_opt maximises f, "
     "objectives=\"maximize\"", None),
    (lambda: run(genome=SPACE, algorithm=bv.Bo(seed=1), fitness=black_box), TypeError,
     "a dict of the Space's named values", None),
    # Problem objects of pygmo's and Platypus's kinds.
    (lambda: run(fitness=PygmoProblem()), TypeError, "p.fitness(x)[0]", None),
    (lambda: run(problem=PygmoProblem()), TypeError, "problem= got a problem object of pygmo's",
     None),
    (lambda: run(algorithm=bv.Nsga2(seed=1), objectives=["minimize"] * 2,
                 problem=PlatypusProblem()), TypeError, "whose evaluate(solution) sets", None),
    (lambda: run(constraints=["<=0"]), TypeError, "got str", "a text such as '<=0'"),
    (lambda: run(constraints=">=0"), TypeError, "got str", "an \"==0\" one bv.Equality(c)"),
    (lambda: run(fitness=lambda x: [sphere(x), x[0] - 0.5], constraints=1), TypeError,
     "not list", "pygmo's [f, c...] is written (f, [c...]) here"),
    (lambda: bv.Real(bounds=[-5, 5]), ValueError,
     "one pair for every gene, as pycma's [-5, 5], is written [(-5, 5)] * n for n genes", None),
    # pycma's [lows, highs] of one gene, and of two whose pairs would be reversed.
    (lambda: bv.Real(bounds=[[-5], [5]]), ValueError, "list(zip(lows, highs))", None),
    (lambda: bv.Real(bounds=[[-1, -2], [3, 4]]), ValueError, "list(zip(lows, highs))", None),
    # scipy's open sides.
    (lambda: bv.Real(bounds=[(None, 5)]), ValueError, "must be finite numbers",
     "a side left open, as scipy's None or ±inf leave one, has no counterpart here"),
    (lambda: bv.Integer(bounds=[(0, 9), (0, np.inf)]), ValueError, "gene 1's",
     "scipy's None or ±inf"),
    (lambda: bv.Real(bounds=ScipyBounds([0.0, -np.inf], [1.0, np.inf])), ValueError,
     "gene 1's bounds must be finite numbers", "scipy's None or ±inf"),
    # Answers of one call in other libraries' shapes.
    (lambda: run(fitness=lambda x: [sphere(x)]), TypeError, "not list",
     "Return float(f[0]) for an answer of one value (pygmo's [f]"),
    (lambda: run(fitness=lambda x: np.array([sphere(x)])), TypeError, "not ndarray",
     "a 1-element array"),
    # scikit-learn's cross_val_score, a score per fold, higher the better.
    (lambda: run(fitness=lambda x: np.array([0.8, 0.9, 0.85])), TypeError, "not ndarray",
     "scikit-learn's cross_val_score gives a score per fold: return float(scores.mean()), with "
     "objectives=\"maximize\" for its scores, higher the better (neg_mean_squared_error's "
     "too)"),
    (lambda: run(fitness=PygmoProblem().fitness), TypeError, "not list",
     "pygmo's constraint values after f go as constraints="),
    (lambda: run(fitness=lambda x: {"loss": sphere(x), "status": "ok"}), TypeError, "not dict",
     "hyperopt's {'loss': ..., 'status': STATUS_OK} is written here as the loss alone"),
    (lambda: run(fitness=lambda x: (sphere(x), 2 * x)), TypeError, "not (float, ndarray)",
     "combined_gradient=True"),
    (lambda: run(algorithm=bv.Lbfgsb(), fitness=lambda x: (sphere(x), list(2 * x))),
     ValueError, "can't honour constraints", "combined_gradient=True"),
    (lambda: run(algorithm=bv.Nsga2(seed=1, population_size=8), objectives=["minimize"] * 2,
                 fitness=lambda x: [x[0], x[1], x[2] - 0.5]), ValueError,
     "returned 3 scores, for 2 objectives", "then the constraint values"),
    (lambda: told([{"loss": 1.0}] * 4), TypeError, "tell: the value of genome 0: ",
     "hyperopt's {'loss': ..., 'status': STATUS_OK}"),
    (lambda: told([[1.0]] * 4), TypeError, "not list", "pygmo's [f]"),
    # Told Mma, a value is read as the module reads a fitness's: no imaginary part dropped,
    # no mask read as NaN, no text parsed.
    *[(lambda v=value: told_each(v, bv.Mma()), TypeError,
       "tell: the value of genome 0 must be a number or None", None)
      for value in (np.complex128(0.5 + 1j), np.ma.masked, "0.5")],
    (lambda: told_each(np.complex128(0.5 + 1j), bv.Ga(seed=1, population_size=4)), TypeError,
     "tell: the value of genome 0: ", "a complex number is no score"),
    # A fitness of networks or trees and more, as a NEAT script's and DEAP's are written:
    # what it gets is no array, and no Space's values.
    (lambda: networks(), TypeError, "fitness= is called with one argument, the network, a "
     "bv.neat.Network, fitness(network), which eval_genomes(genomes, config) can't take: a NEAT "
     "script's eval_genomes(genomes, config), which sets each genome's fitness, is here a "
     "fitness returning one network's score, or with batch=True the scores of the "
     "generation's networks in order; bind other arguments, fitness=lambda network: "
     "eval_genomes(network, ...)", None),
    (lambda: networks(batch=True), TypeError, "the generation's networks, a tuple of "
     "bv.neat.Network, fitness(networks)", None),
    (lambda: networks(fitness=bv.processes(eval_genomes, 1)), TypeError, "the network, a "
     "bv.neat.Network, fitness(network)", None),
    (lambda: trees(), TypeError, "fitness= is called with one argument, the tree, a gp.Tree, "
     "fitness(tree), which eval_symb_reg(individual, points) can't take: DEAP's "
     "evaluate(individual, points), given its other arguments by toolbox.register, is "
     "fitness=lambda tree: eval_symb_reg(tree, points), a tree computed by tree.evaluate(X)",
     None),
    (lambda: trees(batch=True), TypeError, "fitness=lambda trees: [eval_symb_reg(t, points) "
     "for t in trees]", None),
    (lambda: trees(algorithm=bv.Nsga2(seed=1, population_size=4),
                   objectives=["minimize"] * 2), TypeError, "the tree, a gp.Tree", None),
    # PyGAD's callback.
    (lambda: run(on_generation=lambda *args: "stop"), TypeError,
     "PyGAD's \"stop\" is False here", None),
    (lambda: run(on_generation=lambda *args: "stop"), TypeError, "would read as true, go on",
     None),
    # An empty text reads as false, and the refusal says so.
    (lambda: run(on_generation=lambda *args: ""), TypeError, "would read as false, stop", None),
    (lambda: run(on_generation=lambda ga_instance: None), TypeError, "",
     "not with the optimiser as PyGAD's on_generation(ga_instance) is"),
    # scipy's callback stops on True or StopIteration; pymoo's is an object with notify.
    (lambda: run(on_generation=lambda xk: True), TypeError, "",
     "scipy's callback(xk) or callback(intermediate_result), which returns True or raises "
     "StopIteration to stop"),
    (lambda: run(on_generation=lambda *args: stop_iteration()), StopIteration, "",
     "it returns False to stop the run (scipy's callback raises StopIteration to stop)"),
    (lambda: run(on_generation=PymooCallback()), TypeError, "",
     "pymoo's Callback, whose notify(algorithm) is called each generation, is a function here"),
    (lambda: run(on_generation=PymooCallback().notify), TypeError, "",
     "scipy's callback(xk)"),
    (lambda: run(on_generation=PymooNotifier()), TypeError, "on_generation= is a function",
     "pymoo's Callback, whose notify(algorithm)"),
    # pymoo's terminations, whose first population is its generation 1, here generation 0.
    (lambda: run(stop=("n_gen", 40)), TypeError, "bv.Stop(generations=G - 1) for pymoo's "
     "(\"n_gen\", G)", None),
    (lambda: run(stop=pymoo_object("termination.max_gen", "MaximumGenerationTermination",
                                   n_max_gen=40)), TypeError,
     "Run.stop: must be a Stop, got MaximumGenerationTermination",
     "pymoo's get_termination(\"n_gen\", 40) is bv.Stop(generations=39)"),
    (lambda: run(stop=pymoo_object("termination.max_eval", "MaximumFunctionCallTermination",
                                   n_max_evals=300)), TypeError, "",
     "pymoo's get_termination(\"n_eval\", 300) is bv.Stop(evaluations=300)"),
    (lambda: run(stop=pymoo_object("termination.max_time", "TimeBasedTermination",
                                   max_time=10)), TypeError, "", "bv.Stop(time=10)"),
    (lambda: run(stop=pymoo_object("termination.default",
                                   "DefaultMultiObjectiveTermination")), TypeError, "",
     "not pymoo's DefaultMultiObjectiveTermination: bv.Stop(generations=G - 1) for pymoo's "
     "(\"n_gen\", G)"),
    (lambda: bv.AskTell(genome=GENOME, algorithm=NSGA2, objectives=TWO,
                        stop=pymoo_object("termination.max_gen", "MaximumGenerationTermination",
                                          n_max_gen=1)), TypeError, "",
     "is bv.Stop(generations=0)"),
    # pymoo's decompositions, by name or made.
    (lambda: bv.Moead(decomposition="tchebi"), TypeError,
     "Moead.decomposition: must be a Decomposition, got str",
     "'tchebi' is decomposition=bv.Tchebycheff()"),
    # Our own class's name, as a text.
    (lambda: bv.Moead(decomposition="tchebycheff"), TypeError, "",
     "'tchebycheff' is decomposition=bv.Tchebycheff()"),
    (lambda: bv.Moead(decomposition="pbi"), TypeError, "",
     "'pbi' is decomposition=bv.Pbi(theta=5)"),
    (lambda: bv.Moead(decomposition="asf"), TypeError, "", "'asf' has no counterpart here"),
    (lambda: bv.Moead(decomposition=pymoo_object("decomposition.tchebicheff", "Tchebicheff",
                                                 called=True)), TypeError,
     "must be a Decomposition, got Tchebicheff",
     "Tchebicheff() is decomposition=bv.Tchebycheff()"),
    (lambda: bv.Moead(decomposition=pymoo_object("decomposition.pbi", "PBI", called=True,
                                                 theta=3.0)), TypeError, "",
     "PBI(theta=3.0) is decomposition=bv.Pbi(theta=3.0)"),
    # pymoo's population whole, as its sampling takes one, or its individuals.
    (lambda: bv.Nsga2(initial_genomes=pymoo_population()), TypeError,
     f"Nsga2.initial_genomes: {GIVE_X}", None),
    (lambda: bv.Moead(initial_genomes=list(pymoo_population())), TypeError,
     f"Moead.initial_genomes: {GIVE_X}", None),
    (lambda: run(algorithm=bv.SmsEmoa(seed=1, population_size=4,
                                      initial_genomes=pymoo_population()),
                 objectives=TWO, fitness=lambda x: [float(x[0]), float(x[1])]), TypeError,
     f"SmsEmoa.initial_genomes: {GIVE_X}", None),
    # DEAP's loop arguments beside a method of several objectives: its Variation, not Ga's.
    (lambda: run(algorithm=NSGA2, objectives=TWO, cxpb=0.9), TypeError,
     "run() got an unexpected keyword argument 'cxpb': DEAP's operators and rates are the "
     "algorithm's settings: algorithm=bv.Nsga2(population_size=mu, variation=bv.Variation("
     "crossover_rate=cxpb, mutation_rate=mutpb, crossover=..., mutate=...))", None),
    (lambda: run(algorithm=bv.SmsEmoa(seed=1), objectives=TWO, lambda_=10), TypeError,
     "algorithm=bv.SmsEmoa(population_size=mu, offspring=lambda_, variation=", None),
    (lambda: bv.AskTell(genome=GENOME, algorithm=bv.Moead(seed=1), objectives=TWO, stop=STOP,
                        mutpb=0.1), TypeError,
     "algorithm=bv.Moead(weights=... (a genome per row), variation=", None),
    # pymoo's keywords of its algorithms given to the call: where the algorithm takes them.
    (lambda: run(algorithm=bv.Moead(seed=1), objectives=TWO, pop_size=20), TypeError,
     "run() got an unexpected keyword argument 'pop_size': a setting of the algorithm, not of "
     "the run: Moead keeps one genome per row of weights= (see das_dennis)", None),
    (lambda: run(algorithm=bv.Nsga3(seed=1), objectives=TWO, ref_dirs=[[0.5, 0.5]]),
     TypeError, "a setting of the algorithm, not of the run: pymoo's ref_dirs is "
     "reference_directions= (see das_dennis)", None),
    (lambda: bv.AskTell(genome=GENOME, algorithm=bv.Moead(seed=1), objectives=TWO, stop=STOP,
                        neighbors=5), TypeError,
     "a setting of the algorithm, not of the run: algorithm=bv.Moead(neighbors=...)", None),
    # pymoo's minimize(problem, algorithm, termination), the problem first.
    (lambda: bv.run(bv.problems.multi.Zdt1(variables=3), NSGA2), TypeError,
     "run's first argument is the settings, a bv.Run (or its dict or JSON text), got the "
     "problem Zdt1: a problem goes as problem=, as in bv.run(problem=p, genome=..., "
     "algorithm=..., stop=...) for pymoo's minimize(problem, algorithm, termination)", None),
    (lambda: bv.run(bv.problems.multi.Zdt1(variables=3), algorithm=NSGA2, stop=STOP),
     TypeError, "got the problem Zdt1: a problem goes as problem=", None),
    # pymoo's indicator objects given as the kind.
    (lambda: bv.indicator(pymoo_object("indicators.hv", "HV", called=True,
                                       ref_point=np.array([1.1, 1.1])),
                          np.array([[0.5, 0.5]]), np.array([[1.1, 1.1]]), TWO), TypeError, "",
     "the kind is a text: pymoo's HV(...)(F) is bv.indicator(\"hypervolume\", F, reference, "
     "objectives), the reference its ref_point as one row, np.array([ref_point])"),
    (lambda: bv.indicator(pymoo_object("indicators.igd_plus", "IGDPlus", called=True),
                          np.array([[0.5, 0.5]]), np.array([[0.0, 1.0]]), TWO), TypeError, "",
     "bv.indicator(\"igd_plus\", F, reference, objectives), the reference its pf"),
    (lambda: bv.indicator(pymoo_object("indicators.gd_plus", "GDPlus", called=True),
                          np.array([[0.5, 0.5]]), np.array([[0.0, 1.0]]), TWO), TypeError, "",
     "GD+ (pymoo's GDPlus) is not among them"),
    # pycma's loop on an AskTell.
    (lambda: asker().stop(), AttributeError, "pycma's es.stop() is run.done", None),
    (lambda: asker().optimize(sphere), AttributeError, "bv.run(fitness=f", None),
    (lambda: asker().best, AttributeError, "pycma's es.result.xbest and fbest", None),
    (lambda: asker().result.xbest, AttributeError, "result is a method: run.result() gives "
     "the Result once run.done, whose best_genome is pycma's es.result.xbest", None),
    # The optimiser object's methods of pyswarms, pycma, nevergrad and DEAP, reached for on
    # the settings object that stands for it.
    (lambda: bv.Pso(seed=1).optimize(sphere, iters=100), AttributeError, "",
     "bv.run(genome=..., algorithm=bv.Pso(...), fitness=f, stop=bv.Stop(...)) runs it"),
    (lambda: bv.Cmaes(seed=1).minimize(sphere), AttributeError, "",
     "nevergrad's optimizer.minimize(f) do"),
    (lambda: bv.Cmaes(seed=1).ask(), AttributeError, "",
     "bv.AskTell(genome=..., algorithm=bv.Cmaes(...), stop=bv.Stop(...)), whose ask()"),
    (lambda: bv.Cmaes(seed=1).generate(list), AttributeError, "", "DEAP's generate()"),
    (lambda: bv.Es(seed=1).update([]), AttributeError, "", "tell(), DEAP's update()"),
    (lambda: bv.LocalSearch(seed=1).best, AttributeError, "",
     "bv.run(algorithm=bv.LocalSearch(...), ...) returns the Result"),
    (lambda: bv.Islands(islands=[bv.Ga(seed=1), bv.Ga(seed=2)]).run(), AttributeError, "",
     "algorithm=bv.Islands(...)"),
    # The peers' names for settings.
    (lambda: bv.Ga(num_generations=50), TypeError, "bv.Stop(generations=...)", None),
    (lambda: bv.Ga(sol_per_pop=8), TypeError, "population_size=", None),
    (lambda: bv.Ga(gene_space=[{"low": 0, "high": 1}]), TypeError, "bv.Real(bounds=[(l, h)", None),
    (lambda: bv.Ga(mutation_probability=0.1), TypeError, "the mutation's rate=", None),
    (lambda: bv.Ga(elit_ratio=0.01), TypeError, "a count of genomes, not a share", None),
    (lambda: bv.De(constraint_ueq=[]), TypeError, "g(x) <= 0 as scikit-opt's", None),
    (lambda: bv.Pso(constraint_eq=[]), TypeError, "bv.Equality(h)", None),
    (lambda: bv.Ga(variable_type="int"), TypeError, "bv.Integer(bounds=...)", None),
    (lambda: bv.Real(lb=[0, 0], ub=[1, 1]), TypeError, "bounds=list(zip(lb, ub))", None),
    (lambda: bv.Real(variable_boundaries=np.array([[0, 1]] * 3)), TypeError,
     "is bounds= as it is", None),
    (lambda: bv.Binary(bounds=[(0, 1)] * 3), TypeError, "their number is length=", None),
    (lambda: bv.Bo(init_points=5), TypeError, "initial_points=", None),
    (lambda: bv.Bo(n_iter=20), TypeError, "bv.Stop(evaluations=init_points + n_iter)", None),
    (lambda: bv.Stop(max_num_iteration=20), TypeError, "generations=", None),
    (lambda: bv.Stop(stop_criteria="saturate_7"), TypeError, "stagnation=k", None),
    (lambda: bv.Stop(iters=100), TypeError, "generations=", None),
]


@pytest.mark.parametrize("make, kind, text, note", REFUSED)
def test_a_peers_form_is_refused_saying_how_ours_differs(make, kind, text, note):
    with pytest.raises(kind) as caught:
        make()
    assert text in str(caught.value)
    if note is not None:
        assert any(note in n for n in getattr(caught.value, "__notes__", [])), \
            getattr(caught.value, "__notes__", None)


INDICATOR = ("the indicators are one function, bv.indicator(kind, front, reference, "
             "objectives): kind \"hypervolume\" (against np.array([point])), \"igd\", \"gd\", "
             "\"igd_plus\" or \"spread\" (against a reference front)")


@pytest.mark.parametrize("name, note", [
    ("hypervolume", INDICATOR), ("HV", INDICATOR), ("IGDPlus", INDICATOR),
    ("NSGA2", "it is bv.Nsga2 here"), ("SMSEMOA", "it is bv.SmsEmoa here"),
    ("MOEAD", "it is bv.Moead here"), ("GA", "it is bv.Ga here"), ("NEAT", "it is bv.Neat here"),
    ("minimize", "a run is bv.run(genome=..., algorithm=..., fitness=..., stop=...), scipy's "
     "and pymoo's minimize"),
    ("get_reference_directions", "Das-Dennis directions are bv.das_dennis(objectives, "
     "divisions), pymoo's get_reference_directions(\"das-dennis\", m, n_partitions=divisions)"),
    ("get_problem", "the problems are classes, bv.problems.multi.Zdt1(variables=30) for "
     "pymoo's get_problem(\"zdt1\"), given as problem="),
    *[(name, "pycma's fmin2(f, x0, sigma0) is bv.run(fitness=f, genome=bv.Real(bounds=...), "
       "algorithm=bv.Cmaes(initial_mean=x0, initial_step=sigma0 / (high - low)), "
       "stop=bv.Stop(evaluations=...)); its restarts= and bipop=True are restarts=\"ipop\" "
       "and restarts=\"bipop\"") for name in ("fmin2", "fmin")],
    ("CMAEvolutionStrategy", "pycma's CMAEvolutionStrategy(x0, sigma0) and its ask and tell are "
     "bv.AskTell(genome=bv.Real(bounds=...), algorithm=bv.Cmaes(initial_mean=x0, "
     "initial_step=sigma0 / (high - low)), stop=bv.Stop(...))"),
    *[(name, "pyswarms' GlobalBestPSO is bv.Pso(population_size=n_particles) and LocalBestPSO "
       "bv.Pso(ring=max(1, k // 2)), given as algorithm= to bv.run; pyswarms' objective, which "
       "scores the whole swarm, a row per particle, is fitness= with batch=True")
      for name in ("GlobalBestPSO", "LocalBestPSO")],
    *[(name, "DEAP's loops are bv.run(genome=..., algorithm=..., fitness=..., stop=...): "
       "eaSimple's algorithm is bv.Ga(...), eaMuPlusLambda's bv.Ga(population_size=mu, "
       "scheme=bv.MuPlusLambda(offspring=lambda_)) (eaMuCommaLambda's bv.MuCommaLambda)")
      for name in ("eaSimple", "eaMuPlusLambda", "eaMuCommaLambda")],
    *[(name, "DEAP's cma.Strategy(centroid, sigma, lambda_), run by eaGenerateUpdate, is "
       "algorithm=bv.Cmaes(initial_mean=centroid, initial_step=sigma / (high - low), "
       "population_size=lambda_) given to bv.run") for name in ("Strategy", "eaGenerateUpdate")],
    ("migRing", "DEAP's migRing(populations, k, selection) every few generations is "
     "algorithm=bv.Islands(islands=[bv.Ga(seed=s) for s in range(n)], topology=\"ring\", "
     "migrants=k, interval=g): each island's k best go to the next, replacing its k worst"),
    ("optimizers", "nevergrad's optimizers are the settings classes here, each by its own name "
     "(bv.Cmaes, bv.De, bv.Pso, bv.Bo, ...), given as algorithm= to bv.run"),
    ("no_such_name", None),
])
def test_a_peers_name_of_the_module_says_what_it_is_here(name, note):
    with pytest.raises(AttributeError) as e:
        getattr(bv, name)
    assert str(e.value) == f"module 'brenvald' has no attribute {name!r}"
    assert getattr(e.value, "__notes__", None) == (None if note is None else [note])


# Forms that read one way only, as the peer means them.
TAKEN = [
    # (n, 2) rows, where the other reading would fix every gene or lose a low to its high.
    (np.array([[-5.0, 5.0], [-5.0, 5.0]]), [[-5.0, 5.0], [-5.0, 5.0]]),
    (np.array([[0, 9], [-3, 3]]), [[0, 9], [-3, 3]]),
    # A list of pairs and scipy's tuple of pairs say which.
    ([[0, 1], [2, 3]], [[0, 1], [2, 3]]),
    (((0, 1), (2, 3)), [[0, 1], [2, 3]]),
    ([(0, 1), (2, 3)], [[0, 1], [2, 3]]),
    # geneticalgorithm's (n, 2) array of three genes.
    (np.array([[0, 10]] * 3), [[0, 10]] * 3),
]


@pytest.mark.parametrize("bounds, pairs", TAKEN)
def test_bounds_that_read_one_way_are_taken_as_pairs(bounds, pairs):
    assert bv.Integer(bounds=bounds).to_dict()["bounds"] == pairs


def test_a_fitness_that_takes_the_genome_and_more_by_default_runs():
    def f(x, scale=1.0):
        return scale * sphere(x)

    assert run(fitness=f)["evaluations"] >= 40


def test_an_on_generation_that_returns_false_still_stops_and_true_goes_on():
    stop = bv.Stop(generations=5)
    stopped = run(on_generation=lambda *args: False, stop=stop)["generations"]
    assert stopped < run(on_generation=lambda *args: True, stop=stop)["generations"]


def test_a_pygmo_problem_written_as_the_message_says_meets_its_inequality():
    p = PygmoProblem()
    result = bv.run(genome=bv.Real(bounds=list(zip(*p.get_bounds()))),
                    algorithm=bv.Ga(seed=2), fitness=lambda x: p.fitness(x)[0],
                    constraints=[lambda x: p.fitness(x)[1]], stop=bv.Stop(generations=30))
    assert result["best_genome"][0] <= 0.5 and result["violation"] == 0.0


# Every method of one objective on reals that honours constraint functions: pygmo's [f]
# and hyperopt's dict, refused as their own answers, not as the tuple the constraint
# functions make of them.
HONOURING = sorted(name for name, r in RECORDS.items()
                   if r.on_reals and r.honours_constraints and not r.method.multi_objective)


@pytest.mark.parametrize("name", HONOURING)
@pytest.mark.parametrize("answer, note", [
    (lambda x: [sphere(x)], "Return float(f[0])"),
    (lambda x: {"loss": sphere(x)}, "hyperopt's {'loss': ..., 'status': STATUS_OK}"),
])
@pytest.mark.parametrize("parallel", [False, True])
def test_an_answer_in_a_peers_shape_is_refused_by_its_own_type_on_every_method(
        name, answer, note, parallel):
    with pytest.raises(TypeError) as caught:
        bv.run(genome=bv.Real(bounds=[(1, 10)] * 3), algorithm=RECORDS[name].small(),
               fitness=answer, constraints=[lambda x: float(x[0]) - 9.0], parallel=parallel,
               stop=bv.Stop(evaluations=30))
    assert str(caught.value).startswith("a fitness function returns a number, None (an "
                                        "invalid solution) or a tuple (score, constraint "
                                        "violation), not ")
    assert any(note in n for n in caught.value.__notes__)


def swarm_sphere(x):
    # pyswarms' objective: the whole swarm, a row per particle, a cost per row.
    return np.sum(x * x, axis=1)


ONE_GENOME = ("fitness= scores one genome, a 1-D array of its genes, and is called once per "
              "genome: a function of the whole swarm or population at once, a row per genome "
              "(pyswarms' objective of an (n_particles, dimensions) array, x[:, 0], axis=1), "
              "is fitness= with batch=True, returning a score per row")


# (fitness, the run's other arguments, the error, whether it is told that it gets one genome)
ROWS_FITNESSES = {
    "axis 1": (swarm_sphere, {}, IndexError, True),
    "axis 1, threads": (swarm_sphere, {"parallel": True}, IndexError, True),
    "two indices": (lambda x: float(x[:, 0] @ x[:, 0]), {}, IndexError, True),
    "an object": (type("Swarm", (), {"__call__": lambda self, x: swarm_sphere(x)})(), {},
                  IndexError, True),
    "a gene past the last": (lambda x: float(x[7]), {}, IndexError, False),
    "in on_generation": (sphere, {"on_generation": lambda *a: np.zeros(2)[:, 0]}, IndexError,
                         False),
}


@pytest.mark.parametrize("fitness, given, error, noted", ROWS_FITNESSES.values(),
                         ids=ROWS_FITNESSES.keys())
def test_a_fitness_of_the_whole_swarm_is_told_it_gets_one_genome(fitness, given, error, noted):
    with pytest.raises(error) as caught:
        bv.run(genome=GENOME, algorithm=bv.Pso(seed=1, population_size=4), fitness=fitness,
               stop=STOP, **given)
    assert (ONE_GENOME in getattr(caught.value, "__notes__", [])) == noted
    # With batch=True the same function scores the swarm, as pyswarms' does.
    if fitness is swarm_sphere:
        kept = bv.run(genome=GENOME, algorithm=bv.Pso(seed=1, population_size=4), stop=STOP,
                      fitness=swarm_sphere, batch=True)
        assert kept.best_fitness == float(np.sum(kept.best_genome ** 2))


# A peer's keyword of its optimising call (scipy's minimize, pymoo's minimize(seed=),
# optuna's optimize, DEAP's verbose forms), given to an entry point: (entry, keyword, where
# it goes; None: no peer's, refused as any unknown keyword, with the name meant).
ASKER = dict(genome=GENOME, algorithm=bv.Ga(seed=1, population_size=4), stop=STOP)
ENTRIES = {"run": (lambda **kw: bv.run(fitness=sphere, **ASKER, **kw), "run"),
           "AskTell": (lambda **kw: bv.AskTell(**ASKER, **kw), "AskTell.__init__"),
           "Run": (lambda **kw: bv.Run(genome=GENOME, algorithm=bv.Ga(seed=1), **kw),
                   "Run.__init__")}
SEED = ("the seed is the algorithm's, a whole number: algorithm=bv.Ga(seed=1) (from a NumPy "
        "generator, seed=int(rng.integers(2**63)))")
GENERATIONS = "the number of generations is the stop's, stop=bv.Stop(generations=...)"
CALLS = "the number of fitness calls is the stop's, stop=bv.Stop(evaluations=...)"
MIXED = ("the genes' kind is the genome's: every gene whole is bv.Integer(bounds=...); some "
         "whole and the others real is a bv.Space, bv.Space({'n': bv.IntRange(low, high), "
         "'x': bv.Uniform(low, high), ...}), a named parameter per gene")
LOOP = ("AskTell calls nothing between generations: your loop sees each one, between a tell "
        "and the next ask; bv.run takes on_generation= and verbose=")


@pytest.mark.parametrize("entry, name, text", [
    *[(entry, "seed", SEED) for entry in ENTRIES],
    *[(entry, "maxiter", GENERATIONS) for entry in ENTRIES],
    ("run", "n_gen", GENERATIONS),
    ("AskTell", "generations", GENERATIONS),
    ("run", "maxfev", CALLS),
    ("AskTell", "n_trials", CALLS),
    ("run", "timeout", "the wall-clock budget, in seconds, is the stop's, "
     "stop=bv.Stop(time=...)"),
    ("run", "termination", "pymoo's termination is the stop, stop=bv.Stop(generations=...) "
     "(or evaluations=, time=, stagnation=)"),
    *[("run", name, "DEAP's operators and rates are the algorithm's settings: "
       "algorithm=bv.Ga(crossover_rate=cxpb, mutation_rate=mutpb, population_size=mu, "
       "scheme=bv.MuPlusLambda(offspring=lambda_), select=..., crossover=..., mutate=...)")
      for name in ("cxpb", "mutpb", "lambda_")],
    # A NEAT configuration's and gplearn's, which were Python's bare refusal.
    *[(entry, name, "the score to reach is the stop's, stop=bv.Stop(target=...)")
      for entry in ("run", "AskTell") for name in ("fitness_threshold", "stopping_criteria")],
    ("run", "fitness_criterion", "a NEAT configuration's fitness_criterion = max is "
     "objectives=\"maximize\": a run minimizes unless told so"),
    ("run", "halloffame", "DEAP's hall of fame is the result's best_genome and best_fitness "
     "(with several objectives its front, front_genomes and front_objectives)"),
    ("run", "stats", "DEAP's Statistics are history=True, the best so far a generation, or "
     "on_generation=, which sees each generation's population"),
    *[(entry, "ref_point", "the point the history's hypervolume is measured from is "
       "reference=, beside history=True, in the objectives' own senses (a maximized "
       "objective's below the front)") for entry in ("run", "AskTell")],
    *[(entry, "return_least_infeasible", "pymoo's return_least_infeasible=True is how every "
       "run ends here: where no genome meets the constraints, the front (with one objective, "
       "the best) holds those of the least violation, with a RuntimeWarning")
      for entry in ENTRIES],
    *[(entry, "popsize", "the population's size is the algorithm's, as "
       "algorithm=bv.Ga(population_size=...)") for entry in ENTRIES],
    *[(entry, "bounds", "the bounds go with the genome, genome=bv.Real(bounds=[(low, high), "
       "...]) (from lows and highs, list(zip(lows, highs)))") for entry in ENTRIES],
    ("run", "tol", "a tolerance is the method's own setting where it has one "
     "(bv.NelderMead(tolerance=...), bv.Lbfgsb(gradient_tolerance=..., "
     "function_tolerance=...), bv.FirstOrder(gradient_tolerance=...)); any run ends by its "
     "stop, bv.Stop(target=..., stagnation=...)"),
    ("run", "x0", "a start is the algorithm's: initial_genome= of a method that moves one "
     "point (bv.NelderMead, bv.Lbfgsb, ...), initial_mean= of bv.Cmaes, initial_genomes= of a "
     "population method"),
    ("run", "callback", "a function called after every generation is on_generation=, with "
     "(generation, evaluations, seconds, best_fitness, best_genome, snapshot), returning "
     "False to stop"),
    *[("run", name, "the report of every generation is verbose=True (a number k: every k "
       "generations)") for name in ("disp", "verb_disp")],
    ("AskTell", "verb_disp", LOOP),
    *[(entry, "parametrization", "nevergrad's parametrization is genome=: an array of n values "
       "is bv.Real(bounds=[(low, high)] * n), named parameters a bv.Space({...})")
      for entry in ENTRIES],
    ("run", "dimensions", "the number of genes is the genome's, genome=bv.Real(bounds=[(low, "
     "high)] * n)"),
    # pyswarms' optimize(f, iters, n_processes=...).
    ("run", "iters", GENERATIONS),
    ("run", "n_processes", "parallel=True calls the fitness from the threads of the pool; "
     "fitness=bv.processes(f, workers=n) scores it on worker processes"),
    ("run", "args", "the fitness is called with the genome alone: bind other arguments to "
     "it, fitness=lambda x: f(x, *args) or functools.partial"),
    ("run", "n_jobs", "parallel=True calls the fitness from the threads of the pool; "
     "fitness=bv.processes(f, workers=n) scores it on worker processes"),
    ("run", "num_workers", "parallel=True calls the fitness from the threads of the pool; "
     "fitness=bv.processes(f, workers=n) scores it on worker processes"),
    # scipy's vectorized function takes the genes by the points, the transpose of a batch.
    ("run", "vectorized", "a fitness given every genome of a generation at once is batch=True, "
     "a row per genome, where scipy's vectorized=True hands a column per point (genes by "
     "points, the transpose): scipy's function runs as fitness=lambda m: f(m.T), batch=True"),
    # nevergrad's batch_mode: workers given a batch of points, not a batch fitness, which
    # the close match of the names (batch=) would have misread.
    ("run", "batch_mode", "nevergrad's batch_mode, whether an executor's workers finish a "
     "batch of points before the next is asked, is the route that scores them here: "
     "fitness=bv.processes(f, workers=k) or bv.processes(f, executor=...) scores each "
     "generation so (batch_mode=True), and bv.AskTell's ask_one() hands a worker a point as "
     "it finishes (batch_mode=False); batch=True is a fitness given every genome of a "
     "generation at once"),
    ("run", "executor", "an executor's workers score the genomes through "
     "fitness=bv.processes(f, executor=...)"),
    # pycma's and pymoo's scoring of a generation in one call, which the close match of
    # the names (objectives=, the senses) would have misread.
    ("run", "parallel_objective", "a fitness given every genome of a generation at once, as "
     "pycma's parallel_objective, is fitness= with batch=True, a row per genome"),
    *[("run", name, "pymoo's elementwise=False, a problem scoring the whole matrix at once, is "
       "batch=True: the fitness gets the generation's genomes, a row each, and returns a score "
       "per row (with constraints=m, (scores, G))")
      for name in ("elementwise", "elementwise_evaluation")],
    *[("AskTell", name, "your loop scores the genomes as it likes, all at once or on workers: "
       "ask() hands out a generation, ask_one() one genome at a time")
      for name in ("parallel_objective", "elementwise", "batch_mode", "executor")],
    ("AskTell", "num_workers", "your loop scores the genomes as it likes, all at once or on "
     "workers: ask() hands out a generation, ask_one() one genome at a time"),
    *[(entry, "weights", "the senses are objectives=, one per objective: DEAP's "
       "weights=(-1.0, 1.0) is objectives=[\"minimize\", \"maximize\"], the scores returned "
       "as they are") for entry in ENTRIES],
    ("run", "maximize", "the senses are objectives=, \"minimize\" (the default) or "
     "\"maximize\", one per objective"),
    ("AskTell", "fitness", "AskTell takes no fitness: your loop scores the genomes ask() gives "
     "and tells their values; bv.run(fitness=...) calls one"),
    ("AskTell", "verbose", LOOP),
    ("AskTell", "callback", LOOP),
    ("AskTell", "parallel", "your loop scores the genomes as it likes, all at once or on "
     "workers: ask() hands out a generation, ask_one() one genome at a time"),
    *[(entry, "integrality", MIXED) for entry in ENTRIES],
    # A slip of the keys names the keyword meant; a name of nothing, nothing more.
    ("run", "verbos", ". Did you mean 'verbose'?"),
    ("AskTell", "histroy", ". Did you mean 'history'?"),
    ("run", "others", ""),
])
def test_a_peers_keyword_of_the_call_says_where_it_goes(entry, name, text):
    make, called = ENTRIES[entry]
    with pytest.raises(TypeError) as e:
        make(**{name: 1})
    refused = f"{called}() got an unexpected keyword argument {name!r}"
    assert str(e.value) == (refused + text if text[:1] in ("", ".") else f"{refused}: {text}")


def test_the_entry_points_show_their_own_keywords_alone():
    import inspect
    for entry in (bv.run, bv.AskTell):
        shown = inspect.signature(entry)
        assert all(p.kind != p.VAR_KEYWORD for p in shown.parameters.values())
        assert "reference" in shown.parameters


@pytest.mark.parametrize("name, text", [
    ("n_jobs", ": the number of worker processes is workers="),
    ("max_workers", ": the number of worker processes is workers="),
    ("pool", ": an executor of your own is executor=, a concurrent.futures.Executor (a "
     "ProcessPoolExecutor, a Dask client's client.get_executor())"),
    ("timout", ". Did you mean 'timeout'?"),
])
def test_a_peers_keyword_of_the_workers_says_where_it_goes(name, text):
    with pytest.raises(TypeError) as e:
        bv.processes(sphere, **{name: 2})
    assert str(e.value) == f"processes() got an unexpected keyword argument {name!r}{text}"


# ---- a fitness's answer in the number types of other tools ----------------------------

# (A Continuation's stages are other methods' runs.)
ONE_OBJECTIVE = sorted(name for name, r in RECORDS.items() if r.on_reals
                       and not r.method.multi_objective and name != "continuation")
SEVERAL_OBJECTIVES = sorted(name for name, r in RECORDS.items()
                            if r.on_reals and r.method.multi_objective)
NUMBER_ARRAY_NOTE = "one objective's score is a number: a list or array of scores"
COMPLEX = "a complex number is no score: Python's x ** 0.5"


def _answered(name, form, objectives=1):
    algorithm = RECORDS[name].small(seed=2)
    return bv.run(genome=bv.Real(bounds=[(1.0, 10.0)] * 3), algorithm=algorithm,
                  fitness=lambda x: form(sphere(x) if objectives == 1 else
                                         [sphere(x), float(np.sum(x))]),
                  objectives=["minimize"] * objectives, stop=bv.Stop(evaluations=24))


# Each read as the number float() gives of it: the run is the one of that number.
TAKEN_ANSWERS = {
    "float32": np.float32, "float16": np.float16, "int64": lambda v: np.int64(10 * v),
    "0-d array": np.array, "bool": lambda v: v > 50.0, "numpy bool": lambda v: np.bool_(v > 50),
    "Fraction": fractions.Fraction, "Decimal": decimal.Decimal, "int past 2**64":
    lambda v: 2 ** 64 + int(v), "pandas' sum": lambda v: np.float64(v),
}


@pytest.mark.parametrize("form", TAKEN_ANSWERS.values(), ids=TAKEN_ANSWERS.keys())
@pytest.mark.parametrize("name", ONE_OBJECTIVE)
def test_another_tools_number_is_read_as_its_float_on_every_method(name, form):
    got = _answered(name, form)
    expected = _answered(name, lambda v: float(form(v)))
    assert (got.best_fitness, got.evaluations) == (expected.best_fitness, expected.evaluations)
    assert np.array_equal(got.best_genome, expected.best_genome)


# (the answer, the error, a note it holds, a note it must not hold)
REFUSED_ANSWERS = {
    "complex": (lambda v: complex(v, 0.0), TypeError, COMPLEX, NUMBER_ARRAY_NOTE),
    "power of a negative": (lambda v: (v - 1e9) ** 0.5, TypeError, COMPLEX, None),
    "cmath": (lambda v: cmath.sqrt(-v), TypeError, COMPLEX, None),
    "complex128": (lambda v: np.complex128(v + 1j), TypeError, COMPLEX, NUMBER_ARRAY_NOTE),
    "text": (str, TypeError, None, None),
    "masked": (lambda v: np.ma.masked, TypeError, None, None),
    "DEAP's (v,)": (lambda v: (v,), TypeError, "DEAP's fitness of one objective, (score,)",
                    None),
    "pygmo's [v]": (lambda v: [v], TypeError, NUMBER_ARRAY_NOTE, COMPLEX),
    "pandas' NA": (lambda v: NAType(), TypeError, "pandas' NA, a value missing, is None here",
                   None),
}


@pytest.mark.parametrize("form, error, note, not_note", REFUSED_ANSWERS.values(),
                         ids=REFUSED_ANSWERS.keys())
@pytest.mark.parametrize("name", ONE_OBJECTIVE)
def test_an_answer_no_number_is_refused_alike_on_every_method(name, form, error, note,
                                                               not_note):
    with pytest.raises(error) as caught:
        _answered(name, form)
    notes = getattr(caught.value, "__notes__", [])
    if note is not None:
        assert any(note in n for n in notes), (str(caught.value), notes)
    if not_note is not None:
        assert not any(not_note in n for n in notes), notes


@pytest.mark.parametrize("name", SEVERAL_OBJECTIVES)
def test_several_scores_in_other_tools_types_are_read_or_refused_alike(name):
    plain = _answered(name, list, objectives=2)
    for form in (tuple, lambda s: [fractions.Fraction(v) for v in s], np.array,
                 lambda s: np.array(s, dtype=np.float32).astype(np.float64)):
        got = _answered(name, form, objectives=2)
        assert np.array_equal(got.front_objectives, _answered(name, lambda s: [
            float(v) for v in form(s)], objectives=2).front_objectives)
    assert plain.evaluations == got.evaluations
    with pytest.raises(TypeError) as caught:
        _answered(name, lambda s: [s[0], cmath.sqrt(-s[1])], objectives=2)
    assert any(COMPLEX in n for n in caught.value.__notes__)


def _deap_loop(population):
    # DEAP's loop: the fitness values set on each individual, nothing returned.
    for individual in population:
        individual.fitness.values = (sphere(individual),)


def _neat_loop(networks):
    # neat-python's eval_genomes: each genome's fitness set.
    for network in networks:
        network.fitness = 1.0


_SET = ("a genome holds no fitness to set, as DEAP's individuals (ind.fitness.values = ...) "
        "and neat-python's genomes (genome.fitness = ...) do: ")


@pytest.mark.parametrize("given, note", [
    (dict(fitness=_deap_loop, batch=True), _SET + "a batch fitness returns the scores, one "
     "per genome in the order given, as [score(x) for x in genomes]"),
    # A network's own note, and that one alone.
    (dict(fitness=_neat_loop, batch=True, genome=bv.NetworkGenome(inputs=2, outputs=1),
          algorithm=bv.Neat(seed=1, population_size=10)),
     "a network holds no fitness: the fitness returns its score, fitness=lambda network: "
     "score, or with batch=True the scores of the generation's networks in order, where a "
     "NEAT script's eval_genomes sets genome.fitness; a run's best score is "
     "result.best_fitness"),
    (dict(fitness=lambda x: setattr(x, "fitness", sphere(x))),
     _SET + "the fitness returns the score"),
])
def test_a_fitness_that_sets_the_genomes_fitness_is_told_to_return_it(given, note):
    with pytest.raises(AttributeError) as e:
        run(**given)
    assert e.value.__notes__ == [note]
