"""What a user of another optimisation library writes, from what its documentation
teaches: each form means here what it means there, or is refused saying how ours
differs; none is read as something else."""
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


def pygad_fitness(ga_instance, solution, solution_idx):
    return -sphere(solution)


def black_box(x, y):  # bayes_opt's example, maximised there
    return -x ** 2 - (y - 1) ** 2 + 1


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
    # PyGAD's callback.
    (lambda: run(on_generation=lambda *args: "stop"), TypeError,
     "PyGAD's \"stop\" is False here", None),
    (lambda: run(on_generation=lambda *args: "stop"), TypeError, "would read as true, go on",
     None),
    # An empty text reads as false, and the refusal says so.
    (lambda: run(on_generation=lambda *args: ""), TypeError, "would read as false, stop", None),
    (lambda: run(on_generation=lambda ga_instance: None), TypeError, "",
     "not with the optimiser as PyGAD's on_generation(ga_instance) is"),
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
]


@pytest.mark.parametrize("make, kind, text, note", REFUSED)
def test_a_peers_form_is_refused_saying_how_ours_differs(make, kind, text, note):
    with pytest.raises(kind) as caught:
        make()
    assert text in str(caught.value)
    if note is not None:
        assert any(note in n for n in getattr(caught.value, "__notes__", [])), \
            getattr(caught.value, "__notes__", None)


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
    ("run", "disp", "the report of every generation is verbose=True (a number k: every k "
     "generations)"),
    ("run", "args", "the fitness is called with the genome alone: bind other arguments to "
     "it, fitness=lambda x: f(x, *args) or functools.partial"),
    ("run", "n_jobs", "parallel=True calls the fitness from the threads of the pool; "
     "fitness=bv.processes(f, workers=n) scores it on worker processes"),
    ("run", "maximize", "the senses are objectives=, \"minimize\" (the default) or "
     "\"maximize\", one per objective"),
    ("AskTell", "fitness", "AskTell takes no fitness: your loop scores the genomes ask() gives "
     "and tells their values; bv.run(fitness=...) calls one"),
    ("AskTell", "verbose", LOOP),
    ("AskTell", "callback", LOOP),
    ("AskTell", "parallel", "your loop scores the genomes as it likes, all at once or on "
     "workers: ask() hands out a generation, ask_one() one genome at a time"),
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
