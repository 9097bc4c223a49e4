"""The settings classes of the package: the JSON each writes, and that the module
reads every one of them."""

import dataclasses
import importlib
import json
import os
import pathlib
import re

import numpy as np
import pytest

import brenvald as bv
from brenvald import _brenvald, gp, problems
from brenvald._methods import METHODS
from brenvald.problems import binary, multi
from brenvald.settings import Settings

from methods_table import RECORDS

REAL = bv.Real(bounds=[(-2.0, 2.0)] * 3)
SBX = bv.SimulatedBinaryCrossover(eta=15)
PM = bv.PolynomialMutation(eta=20, rate=0.3)
VARIATION = bv.Variation(crossover=SBX, mutate=PM)


def ga(**changes):
    settings = dict(population_size=6, seed=1, select=bv.Tournament(size=2), crossover=SBX,
                    mutate=PM)
    settings.update(changes)
    return bv.Ga(**settings)


def tree_genome():
    primitives = gp.regression_primitives(["add", "mul"], ["x"], gp.Constants.uniform(-1, 1)._json())
    return gp.Gp(primitives, max_depth=4, max_size=20, init=gp.RampedHalfAndHalf((1, 3)))


def square_sum(x):
    return float(np.sum(np.asarray(x, dtype=float) ** 2))


def reads(genome, algorithm, objectives="minimize", fitness=square_sum, **options):
    """Runs the settings one generation."""
    bv.run(genome=genome, algorithm=algorithm, objectives=objectives,
           stop=bv.Stop(generations=1, evaluations=60), fitness=fitness, **options)


# Each case: the genome, the algorithm, and the objectives.
TWO = ["minimize", "minimize"]
CASES = {
    # Each method's class at its defaults, from its record; a case below of the same name
    # sets its settings.
    **{r.method.class_name: (REAL if r.on_reals else r.genome, r.package_algorithm(),
                             *([TWO] if r.method.multi_objective else []))
       for r in RECORDS.values()},
    # genomes
    "Binary": (bv.Binary(length=8), ga(crossover=bv.UniformCrossover(), mutate=bv.BitFlip(count=1))),
    "Integer": (bv.Integer(bounds=[(0, 9)] * 3),
                ga(crossover=bv.PointCrossover(points=1), mutate=bv.UniformMutation(rate=0.3))),
    # Two fixed genes, whose pairs read back as the tuples that tell them from lows and highs.
    "fixed genes": (bv.Real(bounds=[(0.5, 0.5), (2.0, 2.0)]), ga()),
    "Permutation": (bv.Permutation(length=5),
                    ga(crossover=bv.OrderCrossover(), mutate=bv.SwapMutation(count=1))),
    "AdaptiveReal": (bv.AdaptiveReal(bounds=[(-1.0, 1.0)] * 3, initial_step=0.1),
                     ga(crossover=bv.UniformCrossover(),
                        mutate=bv.SelfAdaptiveMutation(learning_rate=0.3, min_step=1e-6))),
    "NetworkGenome": (bv.NetworkGenome(inputs=2, outputs=1), bv.Neat(population_size=10)),
    "Space": (bv.Space({"lr": bv.LogUniform(1e-4, 1.0), "k": bv.IntRange(1, 4),
                        "m": bv.Choice({"a": {"x": bv.Uniform(0, 1)}, None: {}})}), bv.Bo()),
    "Gp": (tree_genome(), ga(select=bv.Tarpeian(select=bv.DoubleTournament(
        fitness_size=3, parsimony=1.4, size_first=False), rate=0.3),
        crossover=bv.SubtreeCrossover(internal_rate=0.9), mutate=bv.Mutations(mutations=[
            (1.0, bv.SubtreeMutation(max_depth=2)), (1.0, bv.PointMutation(rate=0.1)),
            (1.0, bv.HoistMutation()), (1.0, bv.ShrinkMutation()),
            (1.0, bv.ConstantMutation(sigma=0.1))]))),
    "Gp one point": (tree_genome(), ga(select=bv.LexicographicTournament(size=3, bucket_ratio=0.5),
                                        crossover=bv.OnePointCrossover(),
                                        mutate=bv.SubtreeMutation())),
    # selections
    "Rank": (REAL, ga(select=bv.Rank(pressure=1.5))),
    "Roulette": (REAL, ga(select=bv.Roulette())),
    "StochasticUniversalSampling": (REAL, ga(select=bv.StochasticUniversalSampling())),
    "Truncation": (REAL, ga(select=bv.Truncation(fraction=0.5))),
    "Random": (REAL, ga(select=bv.Random())),
    # crossovers and mutations
    "BlendCrossover": (REAL, ga(crossover=bv.BlendCrossover(alpha=0.5),
                                mutate=bv.GaussianMutation(sigma=0.1, count=1))),
    "ArithmeticCrossover": (REAL, ga(crossover=bv.ArithmeticCrossover(),
                                     mutate=bv.UniformMutation(rate=0.1))),
    "NoCrossover": (REAL, ga(crossover=bv.NoCrossover())),
    "PartiallyMappedCrossover": (bv.Permutation(length=5), ga(
        crossover=bv.PartiallyMappedCrossover(), mutate=bv.InversionMutation())),
    "CycleCrossover": (bv.Permutation(length=5), ga(crossover=bv.CycleCrossover(),
                                                     mutate=bv.InsertionMutation())),
    "EdgeRecombinationCrossover": (bv.Permutation(length=5), ga(
        crossover=bv.EdgeRecombinationCrossover(), mutate=bv.ScrambleMutation())),
    # schemes
    "Generational": (REAL, ga(scheme=bv.Generational(elitism=1), crossover_rate=0.9,
                              mutation_rate=0.5, parallel_breeding=False)),
    "SteadyState": (REAL, ga(scheme=bv.SteadyState(replacements=2))),
    "MuPlusLambda": (REAL, ga(scheme=bv.MuPlusLambda(offspring=4))),
    "MuCommaLambda": (REAL, ga(scheme=bv.MuCommaLambda(offspring=8))),
    # algorithms
    "De": (REAL, bv.De(population_size=8, seed=1, strategy=bv.CurrentToPBest(p=0.2, archive=1.0),
                       control=bv.Jade(c=0.1), restarts=bv.OnStagnation(tolerance=1e-9,
                                                                         patience=5))),
    "De rand1": (REAL, bv.De(population_size=8, l_shade=4, strategy="rand1",
                             control=bv.Fixed(f=0.5, cr=0.9), restarts="never")),
    "De random p": (REAL, bv.De(strategy=bv.CurrentToPBestRandomP(max_p=0.2, archive=1.0),
                                control=bv.Shade(memory=5))),
    "De dither": (REAL, bv.De(control=bv.Dither(min_f=0.4, max_f=0.9, cr=0.9))),
    "Es": (REAL, bv.Es(parents=3, offspring=6, recombination="intermediate", rho=2,
                       selection="plus", step_sizes="per_gene", initial_step=0.3, seed=1)),
    "Islands": (REAL, bv.Islands(islands=[ga(), ga(seed=2)], topology="ring", interval=2,
                                 migrants=1, seed=1)),
    "Cmaes": (REAL, bv.Cmaes(population_size=6, seed=1, restarts="ipop", initial_step=0.5,
                             covariance="diagonal", min_step=1e-12)),
    "Pso": (REAL, bv.Pso(population_size=6, seed=1, ring=1)),
    "OpenEs": (REAL, bv.OpenEs(population_size=6, sigma=0.1, optimizer=bv.AdamOptimizer(
        learning_rate=0.01, beta1=0.9, beta2=0.999), weight_decay=0.0, evaluate_mean=True,
        initial_mean=[0.5, 0.5, 0.5], seed=1)),
    "OpenEs sgd": (REAL, bv.OpenEs(population_size=6, optimizer=bv.SgdOptimizer(
        learning_rate=0.01, momentum=0.9))),
    "LocalSearch": (REAL, bv.LocalSearch(seed=1, neighbor=bv.GaussianMutation(sigma=0.1, rate=0.5),
                                         neighbors=2, acceptance=bv.Annealing(
                                             initial_temperature=1.0, cooling=0.9),
                                         restart=(5, 2))),
    "Tabu": (bv.Binary(length=8), bv.LocalSearch(neighbor=bv.BitFlip(count=1),
                                                 acceptance=bv.Tabu(tenure=3))),
    "Improving": (REAL, bv.LocalSearch(neighbor=PM, acceptance=bv.Improving())),
    "NotWorse": (REAL, bv.LocalSearch(neighbor=PM, acceptance=bv.NotWorse())),
    "FirstOrder": (REAL, bv.FirstOrder(step=bv.Adam(learning_rate=0.1, beta1=0.9, beta2=0.99,
                                                    epsilon=1e-8),
                                       gradients="central", difference_step=1e-6,
                                       gradient_tolerance=1e-8, step_tolerance=1e-12,
                                       restarts=1, initial_genome=[1.0, 1.0, 1.0], seed=1)),
    "Gradient": (REAL, bv.FirstOrder(step=bv.Gradient(learning_rate=0.1))),
    "Momentum": (REAL, bv.FirstOrder(step=bv.Momentum(learning_rate=0.1, momentum=0.9))),
    "Nesterov": (REAL, bv.FirstOrder(step=bv.Nesterov(learning_rate=0.1, momentum=0.9))),
    "Adamw": (REAL, bv.FirstOrder(step=bv.Adamw(weight_decay=0.01))),
    "Bo": (REAL, bv.Bo(initial_points=4, initial_genomes=[[0.1, 0.2, 0.3]],
                       acquisition=bv.UpperConfidenceBound(beta=2.0), kernel=bv.Matern52(),
                       noise=bv.FixedNoise(variance=1e-6), output="standardize", raw_samples=64,
                       acquisition_starts=2, hyperparameter_starts=2, batch=1,
                       fantasy="liar-min", seed=1)),
    "Bo ei": (REAL, bv.Bo(acquisition=bv.ExpectedImprovement(), kernel=bv.SquaredExponential(),
                          noise=bv.LearnedNoise(min=1e-9))),
    "Bo log ei": (REAL, bv.Bo(acquisition=bv.LogExpectedImprovement(), kernel="matern52")),
    "Bo pi": (REAL, bv.Bo(acquisition=bv.ProbabilityOfImprovement(xi=0.01))),
    "NelderMead": (REAL, bv.NelderMead(coefficients="adaptive", initial_step=0.1,
                                       initial_step_absolute=0.1, tolerance=1e-10, restarts=1,
                                       speculative=False, initial_genome=[1.0, 1.0, 1.0],
                                       seed=1)),
    "CustomCoefficients": (REAL, bv.NelderMead(coefficients=bv.CustomCoefficients(
        reflection=1.0, expansion=2.0, contraction=0.5, shrink=0.5))),
    "Mma": (REAL, bv.Mma(method="gcmma", asymptote_initial=0.5, asymptote_decrease=0.7,
                         asymptote_increase=1.2, move_limit=0.5, constraint_cost=1000.0,
                         kkt_tolerance=1e-6, step_tolerance=1e-9, restoration=True,
                         parallel_sums=False, initial_genome=[1.0, 1.0, 1.0], seed=1)),
    "Lbfgsb": (REAL, bv.Lbfgsb(memory=5, gradients="forward", difference_step=1e-7,
                               gradient_tolerance=1e-8, function_tolerance=1e-12,
                               max_line_search=10, restarts=1, keep_pairs=False,
                               initial_genome=[1.0, 1.0, 1.0], seed=1)),
    "Continuation": (REAL, bv.Continuation(algorithm=bv.Lbfgsb(seed=1), stages=2, generations=3,
                                           keep="state")),
    "Nsga2": (REAL, bv.Nsga2(population_size=8, seed=1, variation=bv.Variation(
        crossover=SBX, mutate=PM, crossover_rate=0.9, mutation_rate=1.0,
        eliminate_duplicates=True)), TWO),
    "Nsga3": (REAL, bv.Nsga3(reference_directions=bv.das_dennis(2, 4), population_size=8, seed=1,
                             variation=VARIATION), TWO),
    "Spea2": (REAL, bv.Spea2(population_size=8, seed=1, variation=VARIATION), TWO),
    "Moead": (REAL, bv.Moead(weights=bv.das_dennis(2, 7), neighbors=3, neighbor_mating=0.9,
                             max_replacements=2, decomposition=bv.Pbi(theta=5.0), seed=1,
                             variation=bv.Variation(crossover=bv.DifferentialEvolutionCrossover(
                                 f=0.5, cr=1.0, repair="bounce"), mutate=PM)), TWO),
    "Tchebycheff": (REAL, bv.Moead(weights=bv.das_dennis(2, 7), decomposition=bv.Tchebycheff(),
                                   variation=VARIATION), TWO),
    "SmsEmoa": (REAL, bv.SmsEmoa(population_size=8, offspring=1, seed=1, variation=VARIATION),
                TWO),
}


def two_scores(x):
    return [square_sum(x), square_sum(np.asarray(x) - 1.0)]


def options_for(cls):
    """bv.run's arguments a run of the class needs beside its fitness, by the module's facts
    of its method: a stage-running one's callback, the gradient of one told it with every
    value."""
    facts = METHODS.get(cls._type)
    if facts is not None and facts.stages:
        return {"on_stage": lambda *stage: None}
    if facts is not None and facts.gradients == "told":
        return {"gradient": lambda x: 2 * x}
    return {}


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_the_module_reads_every_class(case):
    genome, algorithm, *objectives = CASES[case]
    objectives = objectives[0] if objectives else "minimize"
    fitness = two_scores if objectives == TWO else square_sum
    if isinstance(genome, (gp.Gp, bv.NetworkGenome, bv.Space)):
        fitness = lambda tree: 0.0  # noqa: E731
    reads(genome, algorithm, objectives, fitness=fitness, **options_for(type(algorithm)))


def classes(base):
    return [c for c in vars(bv).values()
            if isinstance(c, type) and issubclass(c, base) and c is not base]


def written(settings):
    return {c._type for c in settings}


def test_every_class_is_in_a_case():
    used = set()

    def walk(value):
        if isinstance(value, Settings | bv.Kernel):
            used.add(type(value))
        if isinstance(value, Settings):
            for f in dataclasses.fields(value):
                walk(getattr(value, f.name))
        elif isinstance(value, list | tuple):
            for v in value:
                walk(v)

    for case in CASES.values():
        walk(list(case))
    missing = {c.__name__ for c in classes(Settings) + classes(bv.Kernel)} - {
        c.__name__ for c in used}
    # Bases and the run's own records are written by every case.
    assert missing == {"Genome", "Selection", "Crossover", "Mutation", "Scheme", "Acceptance",
                       "Step", "Optimizer", "Acquisition", "Noise", "Decomposition",
                       "Algorithm", "Stop", "Run", "Problem"}


def expected_tags(part, bad):
    with pytest.raises(ValueError) as e:
        bv.run(bad, square_sum)
    text = str(e.value)
    return set(re.findall(r"`(\w+)`", text.split("expected one of")[1]))


@pytest.mark.parametrize("base, part", [
    (bv.Algorithm, None), (bv.Selection, "select"), (bv.Crossover, "crossover"),
    (bv.Mutation, "mutate"), (bv.Scheme, "scheme"),
])
def test_a_class_for_every_tag_the_reader_knows(base, part):
    settings = bv.Run(genome=REAL, algorithm=ga(), stop=bv.Stop(generations=1)).to_dict()
    if part is None:
        settings["algorithm"]["type"] = "unknown"
    else:
        settings["algorithm"][part] = {"type": "unknown"}
    assert expected_tags(part, settings) == written(classes(base))


def test_a_class_for_every_built_in_problem():
    names = {c.__name__.lower() for c in vars(problems).values()
             if isinstance(c, type) and issubclass(c, bv.Problem)}
    assert {n.lower() for n in bv.problem_names()} <= names
    def plain(name):
        return "".join(ch for ch in name.lower() if ch.isalnum())

    several = {plain(c._type) for c in problem_classes(multi)}
    for m in range(2, 7):
        # Display names differ from type names for some families; these two match.
        assert {plain(n) for n in bv.multi_problem_names(m)
                if plain(n).startswith(("wfg", "mw"))} <= several


# ---- the JSON written ------------------------------------------------------------------

@pytest.mark.parametrize("settings, text", [
    (bv.Tournament(size=3), '{"type":"tournament","size":3}'),
    (bv.PolynomialMutation(eta=20), '{"type":"polynomial","eta":20}'),
    (bv.MuPlusLambda(offspring=5), '{"type":"mu_plus_lambda","lambda":5}'),
    (bv.Stop(time=1.5, generations=3), '{"generations":3,"seconds":1.5}'),
    (bv.Real(bounds=np.array([[0.0, 1.0]])), '{"type":"real","bounds":[[0.0,1.0]]}'),
    (bv.Fixed(f=0.5, cr=0.9), '{"f":0.5,"cr":0.9}'),
    (bv.Bo(kernel=bv.SquaredExponential()), '{"type":"bo","kernel":"squared_exponential"}'),
    (bv.Cmaes(seed=np.uint64(7)), '{"type":"cmaes","seed":7}'),
    (binary.Knapsack(instance_class="uncorrelated", items=5, range=100, instance=1, instances=10,
                     seed=1),
     '{"type":"knapsack","class":{"type":"uncorrelated"},"items":5,"range":100,"instance":1,'
     '"instances":10,"seed":1}'),
    (bv.Run(genome=bv.Binary(length=3), algorithm=bv.Cmaes(), objectives="maximize"),
     '{"genome":{"type":"binary","length":3},"algorithm":{"type":"cmaes"},'
     '"objectives":["maximize"],"stop":{}}'),
])
def test_json_written(settings, text):
    assert settings.to_json() == text
    assert json.loads(text) == settings.to_dict()


def test_a_wrong_keyword_is_a_type_error_when_made():
    with pytest.raises(TypeError, match="sise"):
        bv.Tournament(sise=3)
    with pytest.raises(TypeError):
        bv.Tournament(3)  # keyword-only
    with pytest.raises(TypeError, match="size"):
        bv.Tournament()


def test_repr_shows_what_is_set():
    assert repr(bv.Ga(population_size=3, select=bv.Tournament(size=2),
                      crossover=bv.NoCrossover(), mutate=bv.BitFlip(rate=0.1))) == (
        "Ga(population_size=3, select=Tournament(size=2), crossover=NoCrossover(), "
        "mutate=BitFlip(rate=0.1))")
    assert bv.Tournament(size=2) == bv.Tournament(size=2) != bv.Tournament(size=3)


LONG_REPRS = {
    "bounds": (bv.Real(bounds=[(-5, 5)] * 10**5),
               "Real(bounds=[(-5, 5), (-5, 5), (-5, 5), ..., (-5, 5), (-5, 5), (-5, 5)])"),
    "a run holding them": (
        bv.Run(genome=bv.Real(bounds=[(0, 1)] * 2000), algorithm=bv.Ga(seed=1),
               stop=bv.Stop(generations=1)),
        "Run(genome=Real(bounds=[(0, 1), (0, 1), (0, 1), ..., (0, 1), (0, 1), (0, 1)]), "
        "algorithm=Ga(seed=1), objectives=('minimize',), stop=Stop(generations=1))"),
    "genomes as lists of rows": (
        bv.Ga(seed=1, initial_genomes=[[0.5] * 5000, [0.25] * 5000]),
        "Ga(seed=1, initial_genomes=[[0.5, 0.5, 0.5, ..., 0.5, 0.5, 0.5], "
        "[0.25, 0.25, 0.25, ..., 0.25, 0.25, 0.25]])"),
    "a space's names": (
        bv.Space({f"p{i}": bv.IntRange(0, i) for i in range(5000)}),
        "Space({'p0': IntRange(0, 0), 'p1': IntRange(0, 1), 'p2': IntRange(0, 2), ..., "
        "'p4997': IntRange(0, 4997), 'p4998': IntRange(0, 4998), 'p4999': IntRange(0, 4999)})"),
    "a choice's options": (bv.Space({"c": bv.Choice(list(range(10**5)))}),
                           "Space({'c': Choice([0, 1, 2, ..., 99997, 99998, 99999])})"),
}


@pytest.mark.parametrize("case", list(LONG_REPRS))
def test_a_long_setting_is_shown_by_its_ends_as_numpy_shows_an_array(case):
    # A notebook displaying the settings of a genome of 10^5 genes got a megabyte; up to a
    # thousand items the repr is Python's own.
    given, shown = LONG_REPRS[case]
    assert repr(given) == shown
    short = bv.Run(genome=bv.Real(bounds=[(0, 1)] * 1000), algorithm=bv.Ga(
        seed=1, initial_genomes=[[0.5] * 1000]), stop=bv.Stop(generations=1))
    assert repr(short) == (f"Run(genome=Real(bounds={[(0, 1)] * 1000!r}), algorithm=Ga(seed=1, "
                           f"initial_genomes={[[0.5] * 1000]!r}), objectives=('minimize',), "
                           "stop=Stop(generations=1))")
    assert repr(bv.Space({f"p{i}": bv.Choice([(i,)]) for i in range(1000)})) == "Space({" + (
        ", ".join(f"'p{i}': Choice([({i},)])" for i in range(1000))) + "})"


def test_values_are_checked_by_the_module_which_names_the_class():
    with pytest.raises(ValueError, match=r"Tournament\.size"):
        reads(REAL, ga(select=bv.Tournament(size=0)))


# ---- problems ------------------------------------------------------------------------------

def problem_classes(module):
    return [v for v in vars(module).values()
            if isinstance(v, type) and issubclass(v, bv.Problem) and v is not bv.Problem]


def made(c, values):
    return c(**{f.name: values[f.name] for f in dataclasses.fields(c)})


def problem_cases():
    single = {"dimensions": 4, "noisy": True, "tolerance": 1e-4, "seed": 3,
              "problem": problems.Sphere(dimensions=3)}
    several = {"variables": 10, "objectives": 3, "first_bits": 30, "substrings": 2,
               "factor": 10.0, "radius": 0.5, "a": 5.0, "b": 0.5, "difficulty": (0.5, 0.5, 0.5),
               "position": 4, "distance": 4}
    return ([made(c, single) for c in problem_classes(problems)]
            + [made(c, several) for c in problem_classes(multi)]
            + [binary.OneMax(bits=8), binary.LeadingOnes(bits=8),
               binary.Trap(blocks=2, k=4, a=4.0, b=5.0, z=3), binary.Trap(blocks=2, k=4),
               binary.RoyalRoad(blocks=2, block_size=4, hierarchical=False),
               binary.NkLandscape(n=8, k=2, neighborhood="adjacent", seed=1),
               binary.Knapsack(instance_class="uncorrelated", items=6, range=100, instance=1,
                               instances=10, seed=1),
               binary.Knapsack(instance_class={"type": "circle", "numerator": 2,
                                               "denominator": 3},
                               items=6, range=100, instance=1, instances=10, seed=1),
               binary.KnapsackItems(weights=[3, 4, 5], profits=[4, 5, 6], capacity=7)])


@pytest.mark.parametrize("problem", problem_cases(), ids=lambda p: type(p).__name__)
def test_run_reads_every_problem(problem):
    info = bv.problem_info(problem.to_json())
    if info["genome"] == "real":
        genome = bv.Real(bounds=info["bounds"])
        mutate = PM
    elif info["genome"] == "binary":
        genome, mutate = bv.Binary(length=len(info["bounds"])), bv.BitFlip(count=1)
    else:
        genome, mutate = bv.Integer(bounds=info["bounds"]), bv.UniformMutation(rate=0.3)
    objectives = info["objectives"]
    if len(objectives) == 1:
        algorithm = ga(crossover=bv.UniformCrossover(), mutate=mutate)
    else:
        algorithm = bv.Nsga2(population_size=8, variation=bv.Variation(
            crossover=bv.UniformCrossover(), mutate=mutate))
    reads(genome, algorithm, objectives, fitness=None, problem=problem)


def test_every_public_class_and_function_has_a_docstring():
    import brenvald.handles
    import brenvald.runner
    import brenvald.settings
    modules = [brenvald.settings, brenvald.handles, brenvald.runner, problems, binary, multi]
    for module in modules:
        assert module.__doc__
        for name in module.__all__:
            value = getattr(module, name)
            if callable(value):
                assert value.__doc__, f"{module.__name__}.{name}"


# ---- each default and range held once, and held to the module's ------------------------

def declared_defaults():
    """(class, field, value) for every setting whose one default the package declares."""
    from brenvald.settings.base import _NO_DEFAULT, _default_of
    found = []
    for c in classes(Settings):
        for f in dataclasses.fields(c):
            value = _default_of(c, f)
            if value is not _NO_DEFAULT:
                found.append((c, f.name, value))
    return found


TREES = gp.Gp(gp.RegressionProblem("Koza-1"), max_depth=5, max_size=30,
              init=gp.RampedHalfAndHalf((1, 3)))
ADAPTIVE = bv.AdaptiveReal(bounds=[(-1.0, 1.0)] * 3, initial_step=0.1)
NETWORK = bv.NetworkGenome(inputs=2, outputs=1)

# Where each class with a declared default runs: its genome, objectives, the record made
# from the class's required settings, and the run's algorithm holding that record at `path`.
HOSTS = {
    # Each method's class on its record's genome where it takes no reals.
    **{r.cls: (REAL if r.on_reals else r.genome, len(r.senses), dict(r.needs), lambda r: r, ())
       for r in RECORDS.values()},
    bv.Adam: (REAL, 1, {}, lambda r: bv.FirstOrder(step=r, seed=1), ("step",)),
    bv.Adamw: (REAL, 1, {"weight_decay": 0.01}, lambda r: bv.FirstOrder(step=r, seed=1),
               ("step",)),
    bv.Variation: (REAL, 2, {}, lambda r: bv.Nsga2(variation=r, seed=1), ("variation",)),
    bv.DifferentialEvolutionCrossover: (
        REAL, 2, {"f": 0.5, "cr": 0.9},
        lambda r: bv.Moead(variation=bv.Variation(crossover=r), seed=1),
        ("variation", "crossover")),
    bv.SubtreeCrossover: (TREES, 1, {}, lambda r: ga(crossover=r, mutate=bv.SubtreeMutation()),
                          ("crossover",)),
    bv.SubtreeMutation: (TREES, 1, {}, lambda r: ga(crossover=bv.SubtreeCrossover(), mutate=r),
                         ("mutate",)),
    bv.SelfAdaptiveMutation: (ADAPTIVE, 1, {},
                              lambda r: ga(crossover=bv.UniformCrossover(), mutate=r),
                              ("mutate",)),
    bv.BitFlip: (bv.Binary(length=8), 1, {},
                 lambda r: ga(crossover=bv.UniformCrossover(), mutate=r), ("mutate",)),
    bv.UniformMutation: (bv.Integer(bounds=[(0, 9)] * 3), 1, {},
                         lambda r: ga(crossover=bv.UniformCrossover(), mutate=r), ("mutate",)),
    bv.GaussianMutation: (REAL, 1, {"sigma": 0.1}, lambda r: ga(mutate=r), ("mutate",)),
    bv.PolynomialMutation: (REAL, 1, {"eta": 20}, lambda r: ga(mutate=r), ("mutate",)),
    bv.PointMutation: (TREES, 1, {}, lambda r: ga(crossover=bv.SubtreeCrossover(), mutate=r),
                       ("mutate",)),
}


# Defaults the package writes that differ from the module's on purpose.
OWN_CHOICES = {(bv.Mma, "method"), (bv.Nsga3, "shuffled_tournaments")}


def run_text(cls, name, changed):
    """The settings JSON of a run whose record of `cls` leaves `name` out, changed by
    `changed(record, key)`."""
    genome, objectives, required, host, path = HOSTS[cls]
    if "seed" in {f.name for f in dataclasses.fields(cls)}:
        required = {"seed": 1, **required}
    settings = bv.Run(genome=genome, algorithm=host(cls(**required)),
                      objectives=["minimize"] * objectives,
                      stop=bv.Stop(generations=2)).to_dict()
    record = settings["algorithm"]
    for key in path:
        record = record[key]
    changed(record, cls._keys.get(name, name))
    return json.dumps(settings)


def saved_state(cls, text, tmp_path):
    """What a checkpoint after two generations holds beyond the settings text and the
    checksum: the algorithm as the module built it, and where it went."""
    genome, objectives, *_ = HOSTS[cls]
    if isinstance(genome, (gp.Gp, bv.NetworkGenome)):
        fitness = lambda x: 0.0  # noqa: E731
    else:
        fitness = two_scores if objectives == 2 else square_sum
    options = options_for(cls)
    path = tmp_path / "saved"
    bv.run(text, fitness, checkpoint=path, checkpoint_every=1, **options)
    saved = path.read_bytes()
    start = saved.index(b'{"algorithm"')
    _, length = json.JSONDecoder().raw_decode(saved[start:].decode("latin-1"))
    return saved[start + length:-8]


@pytest.mark.parametrize("cls, name, value", declared_defaults(),
                         ids=lambda v: v.__name__ if isinstance(v, type) else str(v))
def test_each_declared_default_is_what_the_module_takes(cls, name, value, tmp_path):
    from brenvald.settings.base import _plain
    written = saved_state(cls, run_text(cls, name, lambda r, k: r.__setitem__(k, _plain(value))),
                          tmp_path)
    try:
        left_out = saved_state(cls, run_text(cls, name, lambda r, k: r.pop(k, None)), tmp_path)
    except ValueError as e:
        # The module asks for the setting: the package's default is its own.
        assert name in str(e)
        return
    if (cls, name) in OWN_CHOICES:
        assert left_out != written
        return
    assert left_out == written, f"{cls.__name__}.{name}: the module's default is not {value!r}"


def test_a_changed_default_changes_what_is_saved(tmp_path):
    # The comparison above sees a default that differs from the module's.
    from brenvald.settings.base import _default_of
    step = _default_of(bv.Cmaes, next(f for f in dataclasses.fields(bv.Cmaes)
                                      if f.name == "initial_step"))

    def written(step):
        return saved_state(bv.Cmaes, run_text(bv.Cmaes, "initial_step",
                                              lambda r, k: r.__setitem__(k, step)), tmp_path)
    assert written(step) != written(step * 1.01)


def test_every_declared_default_has_a_run_and_the_help_shows_it():
    from brenvald.settings.base import _shown_default
    for cls, name, value in declared_defaults():
        assert cls in HOSTS, f"{cls.__name__} needs a case in HOSTS"
        assert re.search(f"Default: {re.escape(_shown_default(value))}[. ]", cls._doc[name]), (
            cls, name)
        assert cls._doc[name].count("Default") == 1, (cls, name)


# ---- each rule said once, and held to the module's ---------------------------------------

def ruled():
    """(class, field) for every setting that a rule decides, the package's or the module's."""
    from brenvald.settings.base import _rules_of
    return [(c, f.name) for c in classes(Settings) for f in dataclasses.fields(c)
            if _rules_of(c, f.name)]


# Settings beside a class's required ones under which its rules apply ("stop" is the
# run's, two generations where none is given).
RULE_CASES = {
    bv.De: [{}, {"l_shade": 2_000}, {"stop": bv.Stop(evaluations=200, generations=2)}],
    bv.Es: [{}, {"parents": 4}, {"offspring": 20}, {"offspring": 3}],
    bv.SmsEmoa: [{}, {"population_size": 6}],
    bv.Ga: [{}, {"population_size": 1}],
    bv.Bo: [{}, {"stop": bv.Stop(evaluations=30, generations=2)}],
}
GENES = (1, 2, 5, 12)


def sized(genome, genes):
    """The genome with `genes` genes, or as it is where it has no gene count."""
    if isinstance(genome, bv.Binary):
        return bv.Binary(length=genes)
    if isinstance(genome, bv.AdaptiveReal):
        return bv.AdaptiveReal(bounds=[genome.bounds[0]] * genes, initial_step=genome.initial_step)
    if isinstance(genome, (bv.Real, bv.Integer)):
        return type(genome)(bounds=[genome.bounds[0]] * genes)
    return genome


def evaluated(text, cls, objectives):
    """Every genome the run evaluates, in order, and what it found: the same for the same
    settings, whatever they leave out."""
    seen = []

    def fitness(x):
        seen.append(x.tobytes() if isinstance(x, np.ndarray) else repr(x))
        return [0.0, 0.0] if objectives == 2 and not isinstance(x, np.ndarray) else (
            two_scores(x) if objectives == 2 else square_sum(x) if isinstance(x, np.ndarray)
            else 0.0)
    result = bv.run(text, fitness)
    return seen, result.evaluations


@pytest.mark.parametrize("cls, name", ruled(), ids=lambda v: getattr(v, "__name__", v))
def test_each_rule_is_what_the_module_takes(cls, name):
    """A rule the help states, evaluated at several gene counts and settings, gives the
    value the module takes when the setting is left out."""
    from brenvald.settings.base import _FRAME, _plain, _rules_of, writing_for
    genome, objectives, required, host, path = HOSTS[cls]
    applied = 0
    for case in RULE_CASES.get(cls, [{}]):
        given = {k: v for k, v in case.items() if k != "stop"}
        for genes in GENES:
            made = sized(genome, genes)
            record = cls(**{"seed": 1} if "seed" in {f.name for f in dataclasses.fields(cls)}
                         else {}, **required, **given)
            stop = case.get("stop", bv.Stop(generations=2))
            senses = ["minimize"] * objectives
            with writing_for(made, senses, stop):
                value = next((v for r in _rules_of(cls, name)
                              if (v := r.taken(record, _FRAME.get())) is not None), None)
            if value is None or getattr(record, name) is not None:
                continue
            applied += 1
            settings = bv.Run(genome=made, algorithm=host(record), objectives=senses,
                              stop=stop).to_dict()
            written = json.loads(json.dumps(settings))
            inner = written["algorithm"]
            for key in path:
                inner = inner[key]
            inner[cls._keys.get(name, name)] = _plain(value)
            if written == settings:
                continue  # the package writes the rule's value itself
            assert evaluated(json.dumps(settings), cls, objectives) == evaluated(
                json.dumps(written), cls, objectives), (
                f"{cls.__name__}.{name} with {given} on {genes} genes: the module does not "
                f"take {value!r}")
    assert applied, f"{cls.__name__}.{name}: no case of RULE_CASES applies its rule"


@pytest.mark.parametrize("name", ["crossover_rate", "eliminate_duplicates"])
def test_variation_defaults_by_algorithm_are_the_modules(name):
    table = next(f for f in dataclasses.fields(bv.Variation) if f.name == name).metadata[
        "by_algorithm"]
    assert set(table) == {row["class_name"] for row in _brenvald._methods()
                          if row["objectives"] == "several"}
    for class_name, value in table.items():
        def text(variation):
            return bv.Run(genome=REAL, algorithm=getattr(bv, class_name)(
                seed=1, variation=variation), objectives=TWO,
                stop=bv.Stop(generations=2)).to_json()
        if value is None:
            with pytest.raises(ValueError, match=name):
                bv.run(text(bv.Variation(**{name: True})), two_scores)
            continue
        assert evaluated(text(bv.Variation()), bv.Variation, 2) == evaluated(
            text(bv.Variation(**{name: value})), bv.Variation, 2), (class_name, name)


def test_the_swarm_constants_the_help_states_are_the_modules():
    from brenvald.settings.pso import _PSO_ACCELERATION, _PSO_INERTIA
    seen = []
    bv.run(genome=REAL, algorithm=bv.Pso(seed=1), stop=bv.Stop(generations=1),
           fitness=square_sum,
           control=lambda running, *rest: seen.append((running.inertia, running.acceleration)))
    assert seen and set(seen) == {(_PSO_INERTIA, _PSO_ACCELERATION)}
    assert f"inertia {_PSO_INERTIA}, acceleration {_PSO_ACCELERATION[0]} and " \
           f"{_PSO_ACCELERATION[1]}" in bv.Pso.__doc__


def population_rules():
    return [c for c in classes(bv.Algorithm)
            if "population_size" in {f.name for f in dataclasses.fields(c)}]


@pytest.mark.parametrize("cls", population_rules(), ids=lambda c: c.__name__)
def test_the_population_rule_is_the_modules(cls):
    from brenvald.settings.base import _SIZE_LIMIT
    least, even = cls._population
    genome, objectives, required, host, path = HOSTS[cls]
    fitness = (lambda x: 0.0) if isinstance(genome, bv.NetworkGenome) else \
        two_scores if objectives == 2 else square_sum

    def module_reads(size):
        settings = bv.Run(genome=genome, algorithm=host(cls(**required, population_size=least)),
                          objectives=["minimize"] * objectives,
                          stop=bv.Stop(generations=1)).to_dict()
        settings["algorithm"]["population_size"] = size
        bv.run(json.dumps(settings), fitness)

    module_reads(least)
    # Each size just beyond the rule, with the bound the module's message names.
    refused = {least - 1: str(least), _SIZE_LIMIT + (2 if even else 1): "2^24"} | (
        {least + 1: "even"} if even else {})
    for size, bound in refused.items():
        with pytest.raises(ValueError, match="population_size") as refusal:
            module_reads(size)
        assert bound in str(refusal.value), (size, str(refusal.value))
        with pytest.raises(ValueError, match=f"{cls.__name__}.population_size: must be .*"
                                             f"{least} to {_SIZE_LIMIT}"):
            cls(population_size=size)
    assert f"{least} to 2^24" in cls._doc["population_size"]


def de(**changes):
    return bv.De(seed=1, population_size=6, **changes)


def adam(**changes):
    return bv.FirstOrder(seed=1, step=bv.Adam(**changes))


def open_es(optimizer):
    return bv.OpenEs(seed=1, optimizer=optimizer)


def coefficients(**changes):
    return bv.CustomCoefficients(**{"reflection": 1.0, "expansion": 2.0, "contraction": 0.5,
                                    "shrink": 0.5, **changes})


def islands(**changes):
    return bv.Islands(seed=1, islands=[ga(seed=s) for s in (1, 2)], **changes)


def adam_optimizer(**changes):
    return open_es(bv.AdamOptimizer(**{"learning_rate": 0.1, "beta1": 0.9, "beta2": 0.99,
                                       **changes}))


# A range the help states, held to what the module takes: (class, setting, the words of its
# help, the algorithm made with a value, values taken at the edges, values just beyond).
STATED_RANGES = [
    (bv.Jade, "c", "greater than 0 and at most 1", lambda v: de(control=bv.Jade(c=v)),
     [1e-9, 1.0], [0.0, 1.01]),
    (bv.Dither, "min_f", "greater than 0 and at most `max_f`",
     lambda v: de(control=bv.Dither(min_f=v, max_f=0.8, cr=0.5)), [1e-9, 0.8], [0.0, 0.81]),
    (bv.Dither, "max_f", "at most 2", lambda v: de(control=bv.Dither(min_f=0.1, max_f=v, cr=0.5)),
     [0.1, 2.0], [2.01]),
    (bv.Adam, "beta1", "0 to below 1", lambda v: adam(beta1=v), [0.0, 0.999], [-0.1, 1.0]),
    (bv.Adam, "beta2", "0 to below 1", lambda v: adam(beta2=v), [0.0, 0.999], [-0.1, 1.0]),
    (bv.Adam, "epsilon", "positive", lambda v: adam(epsilon=v), [1e-300], [0.0]),
    (bv.AdamOptimizer, "beta1", "0 to below 1", lambda v: adam_optimizer(beta1=v), [0.0, 0.999],
     [-0.1, 1.0]),
    (bv.AdamOptimizer, "beta2", "0 to below 1", lambda v: adam_optimizer(beta2=v), [0.0, 0.999],
     [-0.1, 1.0]),
    (bv.SgdOptimizer, "momentum", "0 to below 1",
     lambda v: open_es(bv.SgdOptimizer(learning_rate=0.1, momentum=v)), [0.0, 0.999], [-0.1, 1.0]),
    (bv.OpenEs, "sigma", "positive", lambda v: bv.OpenEs(seed=1, sigma=v), [1e-9], [0.0]),
    (bv.OpenEs, "weight_decay", "0 or more", lambda v: bv.OpenEs(seed=1, weight_decay=v), [0.0],
     [-0.1]),
    (bv.Es, "initial_step", "greater than 0 and at most 10",
     lambda v: bv.Es(seed=1, initial_step=v), [1e-9, 10.0], [0.0, 10.01]),
    (bv.Es, "rho", "1 to `parents`", lambda v: bv.Es(seed=1, parents=3, rho=v), [1, 3], [0, 4]),
    (bv.Es, "offspring", "at least 1, and at least `parents` with \"comma\" selection",
     lambda v: bv.Es(seed=1, parents=4, offspring=v), [4], [3]),
    (bv.Es, "offspring", "at least 1, and",
     lambda v: bv.Es(seed=1, parents=4, offspring=v, selection="plus"), [1], [0]),
    (bv.Cmaes, "initial_step", "greater than 0 and at most 1",
     lambda v: bv.Cmaes(seed=1, initial_step=v), [1e-9, 1.0], [0.0, 1.01]),
    (bv.Cmaes, "min_step", "0 to `initial_step`",
     lambda v: bv.Cmaes(seed=1, initial_step=0.2, min_step=v), [0.0, 0.2], [-0.1, 0.21]),
    (bv.NelderMead, "initial_step", "greater than 0 and at most 1",
     lambda v: bv.NelderMead(seed=1, initial_step=v), [1e-9, 1.0], [0.0, 1.01]),
    (bv.NelderMead, "tolerance", "greater than 0 and below 1",
     lambda v: bv.NelderMead(seed=1, tolerance=v), [1e-300, 0.99], [0.0, 1.0]),
    (bv.Mma, "asymptote_increase", "at least 1",
     lambda v: bv.Mma(seed=1, asymptote_increase=v), [1.0], [0.99]),
    (bv.LearnedNoise, "min", "greater than 0 and below 1",
     lambda v: bv.Bo(seed=1, raw_samples=20, noise=bv.LearnedNoise(min=v)), [1e-9, 0.99],
     [0.0, 1.0]),
    (bv.Pso, "ring", "at least 1", lambda v: bv.Pso(seed=1, ring=v), [1], [0]),
    (bv.Lbfgsb, "memory", "at least 1", lambda v: bv.Lbfgsb(seed=1, memory=v), [1], [0]),
    (bv.Lbfgsb, "max_line_search", "at least 1",
     lambda v: bv.Lbfgsb(seed=1, max_line_search=v), [1], [0]),
    (bv.Lbfgsb, "restarts", "at least 1", lambda v: bv.Lbfgsb(seed=1, restarts=v), [1], [0]),
    (bv.Lbfgsb, "function_tolerance", "0 or more",
     lambda v: bv.Lbfgsb(seed=1, function_tolerance=v), [0.0], [-1e-9]),
    (bv.FirstOrder, "restarts", "at least 1", lambda v: bv.FirstOrder(seed=1, restarts=v), [1],
     [0]),
    (bv.FirstOrder, "step_tolerance", "0 or more",
     lambda v: bv.FirstOrder(seed=1, step_tolerance=v), [0.0], [-1e-9]),
    (bv.NelderMead, "restarts", "at least 1", lambda v: bv.NelderMead(seed=1, restarts=v), [1],
     [0]),
    (bv.CustomCoefficients, "expansion", "above 1 and above `reflection`",
     lambda v: bv.NelderMead(seed=1, coefficients=coefficients(expansion=v)), [1.01],
     [1.0, 0.9]),
    (bv.CustomCoefficients, "reflection", "positive",
     lambda v: bv.NelderMead(seed=1, coefficients=coefficients(reflection=v)), [1e-9],
     [0.0]),
    (bv.CustomCoefficients, "contraction", "between 0 and 1 (both excluded",
     lambda v: bv.NelderMead(seed=1, coefficients=coefficients(contraction=v)), [1e-9, 0.99],
     [0.0, 1.0]),
    (bv.CustomCoefficients, "shrink", "between 0 and 1 (both excluded",
     lambda v: bv.NelderMead(seed=1, coefficients=coefficients(shrink=v)), [1e-9, 0.99],
     [0.0, 1.0]),
    (bv.Mma, "move_limit", "positive", lambda v: bv.Mma(seed=1, move_limit=v), [1e-9], [0.0]),
    (bv.Mma, "constraint_cost", "positive", lambda v: bv.Mma(seed=1, constraint_cost=v), [1e-9],
     [0.0]),
    (bv.Mma, "asymptote_initial", "positive", lambda v: bv.Mma(seed=1, asymptote_initial=v),
     [1e-9], [0.0]),
    (bv.Mma, "kkt_tolerance", "0 or more", lambda v: bv.Mma(seed=1, kkt_tolerance=v), [0.0],
     [-1e-9]),
    (bv.Bo, "initial_points", "1 to 65536 (2^16)",
     lambda v: bv.Bo(seed=1, raw_samples=20, initial_points=v), [1, 65536], [0, 65537]),
    (bv.Bo, "raw_samples", "at least 1 and at least `acquisition_starts`",
     lambda v: bv.Bo(seed=1, raw_samples=v, acquisition_starts=1), [1], [0]),
    # The other end of raw_samples' range: under the default, raw_samples 9 is refused so.
    (bv.Bo, "acquisition_starts", "1 to raw_samples",
     lambda v: bv.Bo(seed=1, raw_samples=20, acquisition_starts=v), [1, 20], [0, 21]),
    (bv.Bo, "batch", "at least 1", lambda v: bv.Bo(seed=1, raw_samples=20, batch=v), [1], [0]),
    (bv.Bo, "hyperparameter_starts", "at least 1",
     lambda v: bv.Bo(seed=1, raw_samples=20, hyperparameter_starts=v), [1], [0]),
    (bv.Es, "parents", "at least 1", lambda v: bv.Es(seed=1, parents=v), [1], [0]),
    (bv.Islands, "interval", "at least 1", lambda v: islands(interval=v), [1], [0]),
    # More migrants than an island holds: it takes a population's worth.
    (bv.Islands, "migrants", "at least 1; an island takes at most its population's worth",
     lambda v: islands(migrants=v, interval=1), [1, 50], [0]),
]
MULTI_RANGES = [
    (bv.Moead, "neighbors", "at least 2", lambda v: bv.Moead(seed=1, neighbors=v), [2], [1]),
    (bv.Moead, "neighbor_mating", "0 to 1", lambda v: bv.Moead(seed=1, neighbor_mating=v),
     [0.0, 1.0], [-0.1, 1.01]),
    (bv.Moead, "max_replacements", "at least 1", lambda v: bv.Moead(seed=1, max_replacements=v),
     [1], [0]),
    (bv.SmsEmoa, "offspring", "at least 1",
     lambda v: bv.SmsEmoa(seed=1, population_size=6, offspring=v), [1], [0]),
]


NEAT_RANGES = [
    (bv.Neat, "compatibility", "The coefficients 0 or more, the threshold positive",
     lambda v: bv.Neat(seed=1, population_size=10, compatibility=v),
     [(0.0, 0.0, 0.0, 1e-9)], [(-1e-9, 1.0, 0.4, 3.0), (1.0, 1.0, 0.4, 0.0)]),
    (bv.Neat, "weight_mutation", "each 0 to 1",
     lambda v: bv.Neat(seed=1, population_size=10, weight_mutation=v), [(0.0, 1.0)],
     [(1.01, 0.1), (0.8, -0.1)]),
    (bv.Neat, "weight_deviations", "positive",
     lambda v: bv.Neat(seed=1, population_size=10, weight_deviations=v), [(1e-9, 1e-9)],
     [(0.0, 1.0)]),
    (bv.Neat, "structural_mutation", "0 to 1",
     lambda v: bv.Neat(seed=1, population_size=10, structural_mutation=v), [(0.0, 1.0)],
     [(1.01, 0.0)]),
    (bv.Neat, "reproduction", "each 0 to 1",
     lambda v: bv.Neat(seed=1, population_size=10, reproduction=v), [(0.0, 1.0, 1.0)],
     [(1.01, 0.0, 0.0)]),
    (bv.Neat, "selection", "greater than 0 and at most 1",
     lambda v: bv.Neat(seed=1, population_size=10, selection=v), [(0, 1e-9), (5, 1.0)],
     [(5, 0.0), (5, 1.01)]),
    (bv.Neat, "stagnation", "at least 1",
     lambda v: bv.Neat(seed=1, population_size=10, stagnation=v), [1], [0]),
]


@pytest.mark.parametrize("cls, name, words, made, taken, refused",
                         STATED_RANGES + MULTI_RANGES + NEAT_RANGES,
                         ids=lambda v: v.__name__ if isinstance(v, type) else None)
def test_a_range_the_help_states_is_the_modules(cls, name, words, made, taken, refused):
    assert words in " ".join(cls._doc[name].split())
    case = (cls, name, words, made, taken, refused)
    genome, objectives, fitness = (REAL, TWO, two_scores) if case in MULTI_RANGES else (
        bv.NetworkGenome(inputs=2, outputs=1), "maximize", lambda network: 1.0) \
        if case in NEAT_RANGES else (REAL, "minimize", square_sum)
    for value in taken:
        reads(genome, made(value), objectives=objectives, fitness=fitness)
    for value in refused:
        named = {bv.Dither: "control", bv.CustomCoefficients: "coefficients"}.get(cls, name)
        with pytest.raises(ValueError, match=named):
            reads(genome, made(value), objectives=objectives, fitness=fitness)


# ---- the package of family modules ----------------------------------------------------

# bv.Ga(population_size=5, select=bv.Tournament(size=2),
#       mutate=bv.PolynomialMutation(eta=20.0, rate=0.5)), pickled by an earlier release.
OLD_PICKLE = (
    b'\x80\x04\x95\x1e\x01\x00\x00\x00\x00\x00\x00\x8c\x11brenvald.settings\x94\x8c\x02Ga\x94'
    b'\x93\x94)\x81\x94}\x94(\x8c\x0fpopulation_size\x94K\x05\x8c\x04seed\x94N\x8c\x06select'
    b'\x94h\x00\x8c\nTournament\x94\x93\x94)\x81\x94}\x94\x8c\x04size\x94K\x02sb\x8c\tcrossover'
    b'\x94N\x8c\x06mutate\x94h\x00\x8c\x12PolynomialMutation\x94\x93\x94)\x81\x94}\x94(\x8c\x04'
    b'rate\x94G?\xe0\x00\x00\x00\x00\x00\x00\x8c\x05count\x94N\x8c\x03eta\x94G@4\x00\x00\x00\x00'
    b'\x00\x00ub\x8c\x0ecrossover_rate\x94N\x8c\rmutation_rate\x94N\x8c\x06scheme\x94N\x8c\x11'
    b'parallel_breeding\x94N\x8c\x0finitial_genomes\x94Nub.')


def test_pickles_name_the_package_and_old_ones_load():
    import pickle
    ga_ = bv.Ga(population_size=5, select=bv.Tournament(size=2),
                mutate=bv.PolynomialMutation(eta=20.0, rate=0.5))
    assert pickle.loads(OLD_PICKLE) == ga_
    assert pickle.dumps(ga_, protocol=4) == OLD_PICKLE
    for case in CASES.values():
        for value in case[:2]:
            if isinstance(value, Settings):
                assert pickle.loads(pickle.dumps(value)).to_json() == value.to_json()


def test_every_family_module_is_exported_once():
    import importlib
    import pkgutil
    import typing
    import brenvald.settings as package
    exported = package._EXPORTED
    assert len(exported) == len(set(exported)) and exported[0] == "to_json"
    assert exported[1:len(package._ORDER) + 1] == package._ORDER
    written = set()
    for info in pkgutil.iter_modules(package.__path__):
        module = importlib.import_module(f"{package.__name__}.{info.name}")
        assert module.__doc__, info.name
        for name, value in vars(module).items():
            if isinstance(value, type) and not name.startswith("_") \
                    and getattr(value, "__module__", "") == package.__name__ \
                    and issubclass(value, (Settings, bv.Kernel)):
                written.add(name)
    assert written == set(exported[1:])
    for name in exported[1:]:
        cls = getattr(bv, name)
        assert cls.__module__ == "brenvald.settings"
        typing.get_type_hints(cls)  # the annotations resolve where the class is shown


FIXTURES = pathlib.Path(__file__).resolve().parent / "fixtures"

# Run in a copy of the package holding the fixture's module: what the copy exports of it.
NEW_METHOD = """
import json, pickle, typing
import brenvald as bv
import brenvald.settings as package
from brenvald import *
made = bv.RandomSearch(seed=3)
print(json.dumps({
    "exported": package._EXPORTED, "all": bv.__all__, "star": RandomSearch is bv.RandomSearch,
    "module": bv.RandomSearch.__module__, "doc": bv.RandomSearch.__doc__,
    "json": made.to_json(), "pickled": pickle.loads(pickle.dumps(made)) == made,
    "class_name": package.CLASS_NAMES["random_search"],
    "hints": {k: str(v) for k, v in typing.get_type_hints(bv.RandomSearch).items()
              if k in ("population_size", "seed")},
}))
"""


def test_a_method_module_dropped_into_the_folder_is_exported(tmp_path):
    import shutil
    import subprocess
    import sys
    import brenvald.settings as package
    copy = tmp_path / "brenvald"
    shutil.copytree(pathlib.Path(bv.__file__).parent, copy,
                    ignore=shutil.ignore_patterns("__pycache__"))
    libraries = pathlib.Path(bv.__file__).parent.parent / "brenvald.libs"
    if libraries.is_dir():  # an installed wheel's oneTBB and SLEEF, where its module finds them
        shutil.copytree(libraries, tmp_path / "brenvald.libs")
    before = sorted(p.relative_to(copy) for p in copy.rglob("*"))
    shutil.copy(FIXTURES / "random_search.py", copy / "settings" / "random_search.py")
    # The copy alone on the path; the rest of the environment kept, so a
    # sanitizer's preload reaches the child too.
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    child = subprocess.run([sys.executable, "-c", NEW_METHOD], capture_output=True, text=True,
                           timeout=120, cwd=tmp_path, env={**env, "PYTHONPATH": str(tmp_path)})
    assert child.returncode == 0, child.stderr
    seen = json.loads(child.stdout)
    # Exported after every class there was, in the package's own order, and reported as
    # the package's, where pickles look.
    assert seen["exported"] == package._EXPORTED + ["RandomSearch"]
    assert seen["all"].count("RandomSearch") == 1
    assert [n for n in seen["all"] if n != "RandomSearch"] == bv.__all__
    assert seen["star"] and seen["pickled"] and seen["module"] == "brenvald.settings"
    assert seen["class_name"] == "RandomSearch"
    assert seen["hints"] == {"population_size": "int | None", "seed": "int | None"}
    assert seen["json"] == '{"type":"random_search","population_size":20,"seed":3}'
    # The help made as for every class: the range from `_population`, the declared default.
    assert "The genomes drawn per generation, 1 to 2^24. Default: 20." in " ".join(
        seen["doc"].split())
    # Nothing else changed; the type checkers' stub follows at the next `make stubs`.
    stub = importlib.import_module("brenvald.settings._stub")
    assert sorted(p.relative_to(copy) for p in copy.rglob("*")
                  if "__pycache__" not in p.parts) == sorted(
        before + [pathlib.Path("settings/random_search.py")])
    assert stub.main(["--check", "--folder", str(copy / "settings")]) == 1
    assert stub.main(["--folder", str(copy / "settings")]) == 0
    assert "from .random_search import *" in (copy / "settings" / "__init__.pyi").read_text()


def test_the_type_stub_lists_every_module():
    # `make build` writes it; a module added since is missing to mypy and pyright.
    stub = importlib.import_module("brenvald.settings._stub")
    source = pathlib.Path(__file__).resolve().parents[2] / "python" / "brenvald" / "settings"
    assert stub.main(["--check", "--folder", str(source)]) == 0, "run `make stubs`"


def test_a_stop_without_a_condition_is_refused_when_made():
    text = ("Stop needs a condition: give generations, evaluations, target, time or stagnation, "
            "as in Stop(generations=100)")
    for make in [lambda: bv.Stop(), lambda: bv.Stop(generations=None, time=None)]:
        with pytest.raises(ValueError) as e:
            make()
        assert str(e.value) == text
    # Unset afterwards: refused when written.
    stop = bv.Stop(generations=3)
    stop.generations = None
    with pytest.raises(ValueError) as e:
        stop.to_json()
    assert str(e.value) == text
    # A run left without one is written as before, for run to refuse.
    run = bv.Run(genome=bv.Binary(length=3), algorithm=bv.Cmaes())
    assert run.stop is None and run.to_json().endswith('"stop":{}}')
    with pytest.raises(ValueError, match="a run needs a stop condition"):
        bv.run(bv.Run(genome=bv.Real(bounds=[[0.0, 1.0]]), algorithm=bv.Cmaes()),
               lambda x: 0.0)


def test_a_stop_of_no_evaluations_is_refused():
    # Every run spends its first generation: a budget of none can't be kept.
    for make in [lambda: bv.Stop(evaluations=0), lambda: bv.Stop(evaluations=0, generations=5)]:
        with pytest.raises(ValueError) as e:
            make()
        assert str(e.value) == "Stop.evaluations: must be at least 1, got 0"
    assert bv.Stop(evaluations=1).to_json() == '{"evaluations":1}'
    # Below 0 the least is told too, not "0 or more", which would offer the 0 refused.
    for make, text in [(lambda: bv.Stop(evaluations=-1), "Stop.evaluations"),
                       (lambda: bv.Stop(stagnation=-2, generations=5), "Stop.stagnation"),
                       (lambda: bv.Continuation(algorithm=bv.Lbfgsb(), stages=-1),
                        "Continuation.stages"),
                       (lambda: bv.Continuation(algorithm=bv.Lbfgsb(), stages=2,
                                                generations=-3), "Continuation.generations")]:
        with pytest.raises(ValueError) as e:
            make()
        assert str(e.value).startswith(f"{text}: must be at least 1, got -")
    with pytest.raises(ValueError, match=r"^Stop.generations: must be 0 or more, got -1$"):
        bv.Stop(generations=-1)
    # Given as a dict, the same.
    with pytest.raises(ValueError) as e:
        bv.run(genome=bv.Real(bounds=[(0.0, 1.0)]), algorithm=bv.Ga(seed=1),
               stop={"evaluations": 0}, fitness=lambda x: 0.0)
    assert str(e.value) == "Run.stop: evaluations must be at least 1, got 0"


@pytest.mark.parametrize("given, text", [
    ({"stagnation": 0}, "Stop.stagnation: must be at least 1, got 0"),
    ({"time": -1}, "Stop.time: must be 0 or more seconds, got -1"),
    ({"time": -0.5, "generations": 3}, "Stop.time: must be 0 or more seconds, got -0.5"),
    ({"time": 1e30}, "Stop.time: must be below 2^64 seconds, got 1e+30"),
])
def test_a_stop_no_run_can_keep_is_refused_when_made(given, text):
    # The package can judge these, so they are refused where the Stop is made, not as the
    # run starts (where the module's words name no class).
    with pytest.raises(ValueError) as e:
        bv.Stop(**given)
    assert str(e.value) == text
    # A time of 0 (or -0.0) stops after the first generation; just below 2^64 is a time.
    for seconds in (0.0, -0.0, 2.0 ** 63):
        bv.Stop(time=seconds)


def test_settings_nested_too_deep_or_holding_themselves_are_refused():
    itself = {}
    itself["a"] = itself
    loop = []
    loop.append(loop)
    deep_list, deep_dict = [0], {"x": 1}
    for _ in range(10**5):
        deep_list, deep_dict = [deep_list], {"k": deep_dict}
    tail = ": nests more than 128 levels deep (a dict or list that holds itself?)"
    for value, head in [({"genome": itself}, "genome.a.a"), (loop, "[0][0]"),
                        (deep_list, "[0][0]"), ({"genome": deep_dict}, "genome.k.k")]:
        with pytest.raises(ValueError) as e:
            bv.to_json(value)
        text = str(e.value)
        assert text.startswith(head) and text.endswith("\u2026" + tail), text[:80]
        assert len(text) < 300
    with pytest.raises(ValueError, match="^Run.genome.a.a.*holds itself"):
        bv.Run(genome=itself, algorithm=bv.Cmaes(), stop=bv.Stop(generations=1)).to_json()
    # As deep as the module reads is written.
    ok = [0]
    for _ in range(127):
        ok = [ok]
    assert bv.to_json(ok) == "[" * 128 + "0" + "]" * 128
    # A settings field's flat pairs count as a level, as any list does.
    for wraps, refused in [(127, False), (128, True)]:
        value = (0.0, 1.0)
        for _ in range(wraps):
            value = [value]
        try:
            bv.Run(genome=value, algorithm=bv.Cmaes(), stop=bv.Stop(generations=1))
        except (TypeError, ValueError) as error:
            assert str(error).endswith(tail) == refused, str(error)[-120:]
        else:
            assert not refused


# ---- from a dict of JSON values back to the classes -------------------------------------

def records_left(value):
    """The dicts a settings object still holds where a class could stand."""
    if isinstance(value, Settings):
        return [r for f in dataclasses.fields(value) for r in records_left(getattr(value, f.name))]
    if isinstance(value, (list, tuple)):
        return [r for v in value for r in records_left(v)]
    return [value] if isinstance(value, dict) else []


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_a_run_read_back_from_its_dict_writes_the_same(case):
    genome, algorithm, *objectives = CASES[case]
    settings = bv.Run(genome=genome, algorithm=algorithm, objectives=(objectives or ["minimize"])[0],
                      stop=bv.Stop(generations=3, evaluations=400, time=2.5))
    record = settings.to_dict()
    back = bv.Run.from_dict(json.loads(json.dumps(record)))
    assert back.to_dict() == record
    assert back.to_json() == settings.to_json()
    assert bv.Run.from_json(settings.to_json()).to_json() == settings.to_json()
    # Every record became its class: a tree genome, which no class writes, stays a dict.
    assert type(back.algorithm) is type(algorithm) and type(back.stop) is bv.Stop
    assert records_left(back) == ([back.genome] if isinstance(genome, gp.Gp) else [])


def test_a_dict_of_the_modules_defaults_takes_the_packages_through_from_dict():
    record = {"genome": {"type": "real", "bounds": [[-5, 5]] * 4},
              "algorithm": {"type": "de", "seed": 1}, "stop": {"evaluations": 3000}}
    ours = bv.Run(genome=bv.Real(bounds=[(-5, 5)] * 4), algorithm=bv.De(seed=1),
                  stop=bv.Stop(evaluations=3000))
    read = bv.Run.from_dict(record)
    assert read.to_json() == ours.to_json() != json.dumps(record)
    by_dict, by_objects = bv.run(read, square_sum), bv.run(ours, square_sum)
    assert np.array_equal(by_dict.best_genome, by_objects.best_genome)
    assert (by_dict.best_fitness, by_dict.evaluations) == (by_objects.best_fitness,
                                                           by_objects.evaluations)
    # Nested records too: De's untagged strategies and controls, known by their keys.
    assert bv.De.from_dict({"type": "de", "strategy": {"max_p": 0.2, "archive": 1.0},
                            "control": {"f": 0.5, "cr": 0.9}}) == bv.De(
        strategy=bv.CurrentToPBestRandomP(max_p=0.2, archive=1.0), control=bv.Fixed(f=0.5, cr=0.9))


@pytest.mark.parametrize("algorithm", [bv.Nsga2(seed=1), bv.Nsga3(seed=1), bv.Moead(seed=1),
                                       bv.Ga(seed=1)], ids=lambda a: type(a).__name__)
def test_an_algorithms_own_json_given_as_a_dict_says_from_dict_reads_it(algorithm):
    # Written alone, the record leaves out what the genome decides; as a dict it runs as
    # written, where the module misses that field.
    several = not isinstance(algorithm, bv.Ga)
    run = dict(genome=bv.Real(bounds=[(0.0, 1.0)] * 3), stop=bv.Stop(generations=2),
               fitness=(lambda x: [x[0], 1 - x[0] + x[1]]) if several else square_sum,
               objectives=["minimize"] * (2 if several else 1))
    with pytest.raises(ValueError) as refused:
        bv.run(algorithm=json.loads(algorithm.to_json()), **run)
    assert any("bv.Algorithm.from_dict(record)" in n for n in refused.value.__notes__)
    read = bv.Algorithm.from_dict(json.loads(algorithm.to_json()))
    column = "objectives" if several else "fitness"
    assert np.array_equal(bv.run(algorithm=read, **run).population[column],
                          bv.run(algorithm=algorithm, **run).population[column])


def _fronted(x):
    x = np.asarray(x, dtype=float)
    return [float(x[0]), float(1 + np.sum(x[1:] ** 2) - abs(x[0]) ** 0.5)]


ROUND_TRIP_GENOMES = {"real": bv.Real(bounds=[(0.0, 1.0)] * 5), "binary": bv.Binary(length=8),
                      "integer": bv.Integer(bounds=[(0, 9)] * 5),
                      "permutation": bv.Permutation(length=6)}
ROUND_TRIPS = [(kind, cls) for kind in ROUND_TRIP_GENOMES
               for cls in (bv.Ga, bv.De, bv.Cmaes, bv.Es, bv.Pso, bv.LocalSearch, bv.NelderMead,
                           bv.Nsga2, bv.Nsga3, bv.Moead, bv.Spea2, bv.SmsEmoa)
               if kind == "real" or cls in (bv.Ga, bv.LocalSearch, bv.Nsga2, bv.Nsga3, bv.Moead,
                                            bv.Spea2, bv.SmsEmoa)]


@pytest.mark.parametrize("kind, cls", ROUND_TRIPS, ids=[f"{c.__name__}-{k}" for k, c in ROUND_TRIPS])
def test_an_algorithms_own_json_read_back_runs_as_the_object(kind, cls):
    # Written without a genome, what the genome decides is left for it to decide again.
    several = cls in (bv.Nsga2, bv.Nsga3, bv.Moead, bv.Spea2, bv.SmsEmoa)
    algorithm = cls(seed=4)
    run = dict(genome=ROUND_TRIP_GENOMES[kind], stop=bv.Stop(evaluations=600),
               fitness=_fronted if several else square_sum,
               objectives=["minimize"] * (2 if several else 1))
    read = bv.Algorithm.from_dict(json.loads(algorithm.to_json()))
    first, again = bv.run(algorithm=algorithm, **run), bv.run(algorithm=read, **run)
    key = "front_objectives" if several else "best_fitness"
    assert np.array_equal(first[key], again[key])
    assert first.evaluations == again.evaluations


@pytest.mark.parametrize("call, kind, text", [
    (lambda: bv.Run.from_dict("{}"), TypeError, "Run.from_dict takes a dict, got str"),
    (lambda: bv.Run.from_json({}), TypeError, "Run.from_json takes JSON text, got dict"),
    (lambda: bv.De.from_dict({"type": "ga"}), ValueError,
     "De.from_dict takes a record of type 'de', got 'ga'"),
    (lambda: bv.De.from_dict({"type": "de", "sed": 1}), TypeError, "unexpected keyword argument 'sed'"),
    (lambda: bv.Ga.from_dict({"type": "ga", "population_size": -1}), ValueError,
     "Ga.population_size: must be 1 to 16777216 (2^24), got -1"),
    (lambda: bv.Problem.from_dict({"type": "de"}), ValueError,
     "Problem.from_dict: no Problem writes a record of type 'de'"),
    (lambda: bv.Algorithm.from_dict({"type": "sphere", "dimensions": 3}), ValueError,
     "Algorithm.from_dict: no Algorithm writes a record of type 'sphere'"),
    (lambda: bv.Problem.from_dict({"type": "powell", "dimensions": 5}), ValueError,
     "Powell needs a multiple of 4 dimensions, not 5"),
    (lambda: bv.Cmaes.from_dict({"type": "cmaes", "sigma0": 0.5}), TypeError,
     "unexpected keyword argument 'sigma0': pycma's sigma0, in the genes' units, is "
     "initial_step = sigma0 / (high - low)"),
])
def test_from_dict_refuses_what_the_class_refuses(call, kind, text):
    with pytest.raises(kind) as e:
        call()
    assert text in str(e.value)


@pytest.mark.parametrize("written", ["settings", "checkpoint"])
@pytest.mark.parametrize("reader, kind", [
    (lambda name: bv.Run.from_json(name), "Run.from_json"),
    (lambda name: bv.run(name, lambda x: 0.0), "run"),
])
def test_a_file_name_given_as_the_json_text_is_noted(tmp_path, reader, kind, written):
    # As pydantic's parse_file or pandas' read_json take a name: the name is no JSON, and
    # the reader's own words (line 1 column 1) say nothing of the file. A checkpoint's
    # text is no JSON either: it goes to resume=.
    name = tmp_path / "run.json"
    settings = bv.Run(genome=bv.Real(bounds=[(-1.0, 1.0)]), algorithm=bv.Ga(seed=1),
                      stop=bv.Stop(generations=2))
    if written == "settings":
        name.write_text(settings.to_json())
    else:
        bv.run(settings, lambda x: 0.0, checkpoint=name, checkpoint_every=1)
    with pytest.raises(ValueError) as e:
        reader(str(name))
    assert e.value.__notes__ == [
        f"{str(name)!r} is the name of a file, and {kind} reads its text as the JSON itself: "
        "give the file's text, as in pathlib.Path(name).read_text()"
        if written == "settings" else
        f"{str(name)!r} is the name of a checkpoint, which {kind} doesn't read as settings: a "
        f"run goes on from it with resume={str(name)!r}, given the genome, objectives and "
        "algorithm settings that saved it"]
    if written == "checkpoint":
        with pytest.raises(ValueError) as e:
            bv.Run.from_json(name.read_bytes())
        assert e.value.__notes__ == [
            "these are the bytes of a checkpoint, which Run.from_json doesn't read as "
            "settings: a run goes on from it with resume= and the file's path, given the "
            "genome, objectives and algorithm settings that saved it"]
    with pytest.raises(ValueError) as e:
        reader(str(tmp_path / "none.json"))
    assert not getattr(e.value, "__notes__", None)


@pytest.mark.parametrize("cls, name, text", [
    (bv.Cmaes, "x0", "pycma's x0 is initial_mean="),
    (bv.Cmaes, "popsize", "pycma's popsize is population_size="),
    (bv.Cmaes, "initial_genomes", "Cmaes starts from one point, initial_mean= (a population "
     "given has no place in its mean and covariance)"),
    (bv.Bo, "n_initial_points", "the size of the initial design is initial_points="),
    (bv.Bo, "y0", "Bo scores the points of initial_genomes= itself: scores known beforehand "
     "have no place"),
    (bv.Bo, "acq_func", "the acquisition is acquisition=, as bv.ExpectedImprovement(), "
     "bv.LogExpectedImprovement(), bv.ProbabilityOfImprovement(xi=...) or "
     "bv.UpperConfidenceBound(beta=...)"),
    (bv.Cmaes, "CMA_diagonal", "pycma's CMA_diagonal=True is covariance=\"diagonal\""),
    (bv.Cmaes, "tolfun", "the convergence tests are the method's own (values within 1e-12 of "
     "one another, among others): restarts=\"stop\" ends the run when one holds, and "
     "bv.Stop(target=..., stagnation=...) ends it on the best"),
    (bv.Pso, "n_particles", "pyswarms' n_particles is population_size="),
    (bv.Pso, "options", "pyswarms' w, c1 and c2 are the inertia and the acceleration, which a "
     "control changes (running.inertia = w, running.acceleration = (c1, c2))"),
    (bv.Pso, "inertia", "the inertia is changed by a control, running.inertia = w"),
    (bv.Es, "mu", "DEAP's mu is parents="),
    (bv.Es, "population_size", "an Es has parents= (mu) and offspring= (lambda)"),
    (bv.OpenEs, "learning_rate", "the learning rate goes with the optimizer, "
     "optimizer=bv.AdamOptimizer(learning_rate=..., beta1=0.9, beta2=0.999)"),
    (bv.OpenEs, "initial_genomes", "OpenEs moves one mean, initial_mean= (a population given "
     "has no place in it)"),
    # Where a start goes, by the names scipy, pymoo and the other methods give it.
    (bv.Lbfgsb, "x0", "scipy's x0 is initial_genome="),
    (bv.NelderMead, "initial_genomes", "NelderMead starts from one point, initial_genome="),
    (bv.De, "x0", "scipy's x0, the first member, is a row of initial_genomes=[x0]"),
    (bv.De, "init", "scipy's init array, a population of one member per row, is "
     "initial_genomes="),
    (bv.De, "popsize", "scipy's popsize is a number per gene; population_size= is the number "
     "of genomes (scipy's popsize times the genes)"),
    (bv.De, "recombination", "scipy's recombination, the crossover rate CR, is cr= of "
     "control=bv.Fixed(f=F, cr=CR)"),
    (bv.De, "workers", "the fitness calls are shared by bv.run(parallel=True) on threads or "
     "bv.processes(fitness, workers=k)"),
    (bv.Ga, "sampling", "pymoo's sampling, an array of genomes (one per row), is "
     "initial_genomes="),
    (bv.Ga, "initial_genome", "Ga takes rows, one genome each: initial_genomes=[genome]"),
    (bv.Islands, "initial_genomes", "each island takes its own, as "
     "islands=[bv.Ga(initial_genomes=...), bv.Ga(...)]"),
    # pymoo's, DEAP's and scipy's names of the same settings.
    (bv.Ga, "pop_size", "pymoo's pop_size is population_size="),
    (bv.Ga, "cxpb", "DEAP's cxpb is crossover_rate="),
    (bv.Ga, "mutpb", "DEAP's mutpb is mutation_rate= (DEAP's indpb, per gene, is the "
     "mutation's rate=)"),
    (bv.Tournament, "tournsize", "DEAP's tournsize is size="),
    (bv.Nsga2, "pop_size", "pymoo's pop_size is population_size="),
    (bv.Nsga2, "n_offsprings", "Nsga2 makes population_size children a generation"),
    (bv.SmsEmoa, "n_offsprings", "pymoo's n_offsprings is offspring="),
    (bv.Spea2, "sampling", "pymoo's sampling, an array of genomes (one per row), is "
     "initial_genomes="),
    (bv.Nsga3, "ref_dirs", "pymoo's ref_dirs is reference_directions= (see das_dennis)"),
    (bv.Moead, "pop_size", "Moead keeps one genome per row of weights= (see das_dennis)"),
    (bv.Moead, "n_neighbors", "pymoo's n_neighbors is neighbors="),
    (bv.Moead, "prob_neighbor_mating", "pymoo's prob_neighbor_mating is neighbor_mating="),
    # DEAP's selections of survivors, which Python's guess at the name meant took for seed=.
    (bv.Nsga2, "select", "Nsga2 keeps its survivors by rank and crowding, as DEAP's selNSGA2: "
     "there is no select= to give"),
    (bv.Nsga3, "select", "Nsga3 keeps its survivors by rank and reference directions, as "
     "DEAP's selNSGA3 (its ref_points are reference_directions=): there is no select= to "
     "give"),
    (bv.Spea2, "select", "Spea2 keeps its survivors by strength and density into its archive, "
     "as DEAP's selSPEA2: there is no select= to give"),
    (bv.SmsEmoa, "select", "SmsEmoa keeps its survivors by rank and hypervolume contribution: "
     "there is no select= to give"),
    (bv.Moead, "select", "Moead keeps its survivors by its decomposition= of each subproblem: "
     "there is no select= to give"),
    (bv.Nsga3, "ref_points", "DEAP's selNSGA3 ref_points are reference_directions=: its "
     "uniform_reference_points(nobj, p) is bv.das_dennis(nobj, p)"),
    # DEAP's NSGA-II example's eaMuPlusLambda arguments and operators' keywords.
    (bv.Nsga2, "mu", "DEAP's mu, the genomes kept, is population_size="),
    (bv.Nsga3, "lambda_", "DEAP's lambda_, the children a generation: Nsga3 makes "
     "population_size children a generation"),
    (bv.SmsEmoa, "lambda_", "DEAP's lambda_, the children a generation, is offspring="),
    (bv.Moead, "lambda_", "Moead keeps one genome per row of weights= (see das_dennis)"),
    (bv.Nsga2, "cxpb", "DEAP's cxpb, the chance a pair of parents crosses, is "
     "variation=bv.Variation(crossover_rate=...)"),
    (bv.Moead, "mutpb", "DEAP's mutpb, the chance a child mutates, is "
     "variation=bv.Variation(mutation_rate=...) (DEAP's indpb, per gene, is the mutation's "
     "rate=)"),
    (bv.Spea2, "indpb", "the chance per gene (DEAP's indpb) is the mutation's rate=, as "
     "variation=bv.Variation(mutate=bv.PolynomialMutation(eta=20, rate=...))"),
    (bv.Nsga3, "eta", "the crossover's and the mutation's eta are their own, as "
     "variation=bv.Variation(crossover=bv.SimulatedBinaryCrossover(eta=...), "
     "mutate=bv.PolynomialMutation(eta=...))"),
    *[(bv.SmsEmoa, name, "SmsEmoa measures the hypervolume contributions on each objective "
       "scaled from the feasible members' best (0) to their worst (1), from the point at 11 "
       "on every scaled axis: there is no reference point to give (the history's "
       "hypervolume takes one, bv.run(history=True, reference=...))")
      for name in ("ref_point", "normalize")],
    # pymoo's operators, given to its algorithms one by one, go in one Variation here.
    (bv.Nsga2, "crossover", "the crossover goes in variation=bv.Variation(crossover=...), "
     "pymoo's SBX(prob=p, eta=e) as bv.Variation(crossover=bv.SimulatedBinaryCrossover(eta=e), "
     "crossover_rate=p)"),
    (bv.Nsga3, "mutation", "the mutation goes in variation=bv.Variation(mutate=...), pymoo's "
     "PM(eta=e) as bv.Variation(mutate=bv.PolynomialMutation(eta=e))"),
    (bv.Spea2, "mutate", "the mutation goes in variation=bv.Variation(mutate=...), pymoo's "
     "PM(eta=e) as bv.Variation(mutate=bv.PolynomialMutation(eta=e))"),
    (bv.SmsEmoa, "eliminate_duplicates", "a child equal to a genome already there is made "
     "again by variation=bv.Variation(eliminate_duplicates=True), on by default for SmsEmoa"),
    # Which Moead refuses, on or off: the note once sent there.
    (bv.Moead, "eliminate_duplicates", "Moead has no eliminate_duplicates: it replaces its "
     "neighbors one child at a time, and refuses bv.Variation(eliminate_duplicates=...) too"),
    (bv.Ga, "mutation", "pymoo's mutation is mutate=, as mutate=bv.PolynomialMutation(eta=20) "
     "for its PM(eta=20)"),
    (bv.Ga, "selection", "pymoo's selection is select=, as select=bv.Tournament(size=2)"),
    (bv.Variation, "mutation", "pymoo's mutation is mutate=, as "
     "mutate=bv.PolynomialMutation(eta=20) for its PM(eta=20)"),
    (bv.Ga, "mu", "DEAP's mu, the genomes kept, is population_size=, and its eaMuPlusLambda's "
     "lambda_ scheme=bv.MuPlusLambda(offspring=lambda_)"),
    (bv.Ga, "lambda_", "DEAP's lambda_, the children a generation, is "
     "scheme=bv.MuPlusLambda(offspring=lambda_) (eaMuCommaLambda's bv.MuCommaLambda), beside "
     "population_size=mu"),
    (bv.Ga, "toolbox", "DEAP's toolbox is Ga's settings, each by name: select=, crossover=, "
     "mutate=, with crossover_rate= and mutation_rate="),
    (bv.SwapMutation, "indpb", "the swaps are a count here, count=k pairs each time: DEAP's "
     "mutShuffleIndexes(indpb), which swaps each of n elements with chance indpb, makes about "
     "indpb * n"),
    # A NEAT configuration's names, as the guide maps them.
    (bv.Neat, "fitness_threshold", "a NEAT configuration's fitness_threshold is the stop's, "
     "bv.Stop(target=..., generations=...)"),
    (bv.Neat, "fitness_criterion", "the score is maximized by bv.run(objectives=\"maximize\"): "
     "a run minimizes unless told so"),
    (bv.Neat, "compatibility_threshold", "the species threshold is the last value of "
     "compatibility=(1.0, 1.0, 0.4, threshold), after the three coefficients"),
    (bv.Neat, "activation_default", "the nodes' activation is activation=, one for every "
     "node: \"steep_sigmoid\", the default, is 1 / (1 + e^(-4.9 x)), near a configuration's "
     "sigmoid; \"sigmoid\" is 1 / (1 + e^-x)"),
    (bv.Neat, "max_stagnation", "the generations without improvement before a species is "
     "stagnant are stagnation="),
    (bv.Neat, "survival_threshold", "the share of a species that breeds is the second value "
     "of selection=(threshold, survival)"),
    (bv.Neat, "elitism", "a species of more members than the first value of "
     "selection=(threshold, survival) keeps its one best unchanged: a threshold, not a count "
     "of elites"),
    (bv.Neat, "species_elitism", "a stagnant species gets no offspring unless it holds the "
     "best network, whatever the count of species"),
    # The rest of a configuration's keys, each Python's bare refusal or a guess that misled:
    # initial_connection was told initial_genomes, weight_mutate_power weight_mutation.
    (bv.Neat, "node_add_prob", "the chance that a child gains a node is the first value of "
     "structural_mutation=(add node, add connection)"),
    (bv.Neat, "conn_add_prob", "the chance that a child gains a connection is the second value "
     "of structural_mutation=(add node, add connection)"),
    (bv.Neat, "weight_mutate_rate", "a child's weights mutate at the first value of "
     "weight_mutation=(per child, replace), all of them then, each perturbed or, at the second "
     "value, drawn anew: there is no chance per connection of a perturbation"),
    (bv.Neat, "weight_mutate_power", "the deviation of a weight's perturbation is the first "
     "value of weight_deviations=(perturbation, new weight)"),
    (bv.Neat, "initial_connection", "the first networks' connections are initial=: "
     "\"fully_connected\", each input and the bias to each output, or \"unconnected\""),
    (bv.Neat, "activation_options", "one activation serves every hidden and output node, "
     "activation=, and mutation never changes it"),
    (bv.Neat, "bias_mutate_rate", "the nodes have no biases of their own: the bias is an input "
     "of value 1 (bv.NetworkGenome adds it), whose connections' weights mutate as any other"),
    (bv.Neat, "compatibility_disjoint_coefficient", "the coefficients of the excess and of the "
     "disjoint genes are the first two values of compatibility=(c1, c2, c3, threshold)"),
    (bv.NetworkGenome, "num_hidden", "the first networks have no hidden nodes; networks of your "
     "own open the first population as bv.Neat(initial_genomes=...)"),
    # gplearn's SymbolicRegressor keywords: tournament_size was told shuffled_tournaments.
    (bv.Ga, "tournament_size", "gplearn's tournament_size is the selection's, "
     "select=bv.Tournament(size=...)"),
    (bv.Ga, "p_crossover", "gplearn's p_crossover is near crossover_rate=, the chance that a "
     "pair of parents crosses; each child is then mutated at mutation_rate=, where gplearn "
     "makes each child by one of a crossover, a mutation or a copy"),
    (bv.Ga, "p_point_replace", "gplearn's p_point_replace is the point mutation's rate=, "
     "mutate=bv.PointMutation(rate=...)"),
    (bv.Ga, "parsimony_coefficient", "there is no penalty of size in the score: "
     "gp.WithSize(fitness) with bv.Nsga2 makes the size a second objective"),
    (gp.Gp, "init_depth", "gplearn's init_depth=(low, high) is "
     "init=RampedHalfAndHalf((low, high))"),
    (gp.Gp, "const_range", "the constants are the primitive set's: primitives="
     "regression_primitives(functions, variables, Constants.uniform(low, high))"),
    (gp.Gp, "max_height", "DEAP's staticLimit(height, 17) is max_depth=17 (a lone terminal has "
     "depth 0, as DEAP's height), and the most nodes max_size="),
    (bv.NetworkGenome, "num_inputs", "a NEAT configuration's num_inputs is inputs="),
    (bv.NetworkGenome, "num_outputs", "a NEAT configuration's num_outputs is outputs="),
    (bv.Lbfgsb, "maxcor", "scipy's maxcor is memory="),
    (bv.Lbfgsb, "ftol", "scipy's ftol is function_tolerance="),
    (bv.Lbfgsb, "maxiter", "the run's stop ends it: bv.Stop(generations=...)"),
    (bv.FirstOrder, "gtol", "scipy's gtol is gradient_tolerance="),
    (bv.FirstOrder, "eps", "scipy's eps, a step in the genes' units, is difference_step=, "
     "which is relative here: a gene x moves by it times max(|x|, 1)"),
    (bv.NelderMead, "tol", "scipy's tol sets xatol and fatol; NelderMead converges on the "
     "simplex's size alone, tolerance=, a share of its first step in each gene: scipy's "
     "xatol, in the genes' units, is tolerance=xatol / (initial_step * (high - low)), "
     "initial_step 0.1 by default"),
    (bv.NelderMead, "options", "scipy's options are settings here, each by its own name "
     "(xatol, adaptive and initial_simplex say where they go), and maxiter and maxfev the "
     "run's stop, bv.Stop(generations=..., evaluations=...)"),
    (bv.NelderMead, "adaptive", "scipy's adaptive=True is coefficients=\"adaptive\", the "
     "default here; adaptive=False is coefficients=\"standard\""),
    # Its tolerance is a share of the first step, where scipy's xatol is in the genes' units.
    (bv.NelderMead, "xatol", "NelderMead converges on the simplex's size, tolerance=, a share "
     "of its first step in each gene: scipy's xatol, in the genes' units, is "
     "tolerance=xatol / (initial_step * (high - low)), initial_step 0.1 by default"),
    (bv.Stop, "fitness_threshold", "the score to reach is target= (with "
     "objectives=\"maximize\", the run ends where the best reaches it or passes it)"),
    (bv.Stop, "stopping_criteria", "the score to reach is target= (with "
     "objectives=\"maximize\", the run ends where the best reaches it or passes it)"),
    (bv.Stop, "maxiter", "the number of generations is generations="),
    (bv.Stop, "n_gen", "the number of generations is generations="),
    (bv.Stop, "maxfev", "the number of fitness calls is evaluations="),
    (bv.Stop, "budget", "the number of fitness calls is evaluations="),
    (bv.Stop, "seconds", "the wall-clock budget is time= (in seconds)"),
    (bv.Stop, "timeout", "the wall-clock budget is time= (in seconds)"),
    (bv.Cmaes, "sed", None),
    (bv.Pso, "swarm", None),
])
def test_a_peers_name_for_a_setting_says_where_it_goes(cls, name, text):
    # A name of no peer is refused as Python refuses any unknown keyword.
    with pytest.raises(TypeError) as e:
        cls(**{name: 1})
    refused = f"{cls.__name__}.__init__() got an unexpected keyword argument {name!r}"
    if text is None:
        # Python 3.13 and later add their guess at the name meant.
        assert re.fullmatch(re.escape(refused) + r"(\. Did you mean '\w+'\?)?", str(e.value))
    else:
        assert str(e.value) == f"{refused}: {text}"


@pytest.mark.parametrize("cls, name, meant", [
    (bv.Ga, "populaton", "population_size"),
    (bv.De, "polsh", "polish"),
    (bv.Stop, "evaluatons", "evaluations"),
    (bv.Real, "bonds", "bounds"),
    (bv.Variation, "mutaton_rate", "mutation_rate"),
    (bv.Nsga3, "shuffled_tournament", "shuffled_tournaments"),
    (bv.Ga, "zzz", None),
])
def test_a_slip_of_the_keys_in_a_setting_names_the_one_meant(cls, name, meant):
    # On every Python, not only those whose own refusal guesses.
    with pytest.raises(TypeError) as e:
        cls(**{name: 1})
    refused = f"{cls.__name__}.__init__() got an unexpected keyword argument {name!r}"
    if meant is None:
        assert "Did you mean" not in str(e.value)
    else:
        assert str(e.value) == f"{refused}. Did you mean {meant!r}?"


@pytest.mark.parametrize("scale, step", [(1.0, None), (100.0, None), (100.0, 0.2)])
def test_nelder_mead_as_scipy_xatol_ends_at_that_size_in_the_genes_units(scale, step):
    # tolerance=xatol / (initial_step * (high - low)), as the refusal of xatol writes it:
    # the last simplex spans about xatol in each gene, whatever the bounds' scale.
    xatol = 1e-3 * scale
    first = (0.1 if step is None else step) * 10.0 * scale
    r = bv.run(genome=bv.Real(bounds=[(-5.0 * scale, 5.0 * scale)] * 2),
               algorithm=bv.NelderMead(seed=1, tolerance=xatol / first, initial_step=step),
               fitness=lambda x: float(np.sum((x / scale - 1.0) ** 2)),
               stop=bv.Stop(evaluations=5000))
    genomes = np.asarray(r.population["genomes"])
    span = float((genomes.max(axis=0) - genomes.min(axis=0)).max())
    assert r.stop_reason == "converged" and 0.1 * xatol < span <= xatol



@pytest.mark.parametrize("base, made", [
    (bv.Problem, bv.problems.Shifted(problem=bv.problems.Rastrigin(dimensions=3), seed=2)),
    (bv.Problem, bv.problems.multi.Dtlz2(objectives=3)),
    (bv.Problem, bv.problems.binary.OneMax(bits=8)),
    (bv.Algorithm, bv.De(seed=1, strategy=bv.CurrentToPBestRandomP(max_p=0.2, archive=1.0))),
    (bv.Genome, bv.Real(bounds=[(0, 1)] * 2)),
    (bv.Crossover, bv.SimulatedBinaryCrossover(eta=15.0)),
], ids=lambda v: type(v).__name__ if isinstance(v, bv.Settings) else v.__name__)
def test_a_base_reads_the_record_of_the_class_its_type_names(base, made):
    back = base.from_dict(json.loads(made.to_json()))
    assert type(back) is type(made) and back.to_json() == made.to_json()


def test_a_record_no_class_writes_stays_a_dict_for_run_to_judge():
    read = bv.Run.from_dict({"genome": {"type": "real", "bounds": [[0, 1]]},
                             "algorithm": {"type": "ga", "select": {"type": "nonesuch"}},
                             "stop": {"generations": 1}})
    assert read.algorithm.select == {"type": "nonesuch"}
    with pytest.raises(ValueError, match="nonesuch"):
        bv.run(read, square_sum)


def _given(record, rows):
    """The record's class given `rows` as its start: rows, or the first as one genome."""
    if record.given_as == "initial_genome":
        return record.small(initial_genome=rows[0])
    return record.small(initial_genomes=rows)


@pytest.mark.parametrize("name", [n for n, r in RECORDS.items()
                                  if r.given_as is not None and r.on_reals])
def test_settings_holding_arrays_compare_by_their_values(name):
    # A dataclass compares a tuple of its fields, which can't tell an array true or false.
    record = RECORDS[name]
    rows = np.array([[2.0, 3.0, 4.0], [5.0, 6.0, 7.0]])
    a, b = _given(record, rows), _given(record, rows.copy())
    assert a == b and not a != b
    assert a == _given(record, rows.tolist())
    assert a != _given(record, rows + 1.0)
    assert a != _given(record, rows[:, :2])
    with pytest.raises(TypeError):
        hash(a)  # settings change; no dict keys, as a dataclass's
    assert bv.Real(bounds=np.array([[0.0, 1.0]] * 3)) == bv.Real(bounds=[(0.0, 1.0)] * 3)
    assert bv.Run(genome=bv.Real(bounds=np.array([[0.0, 1.0]] * 3)), algorithm=a) \
        == bv.Run(genome=bv.Real(bounds=np.array([[0.0, 1.0]] * 3)), algorithm=b)
