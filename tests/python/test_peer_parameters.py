"""Operators' and methods' parameters as other libraries write them: a name or a value that
means something else here is refused saying how ours differs, and the meanings the help
states hold when measured."""

import functools
import json

import numpy as np
import pytest

import brenvald as bv

# (class, keywords, what the refusal says after the keyword's name)
PEER_KEYWORDS = [
    # SBX and polynomial mutation as pymoo's and DEAP's operators take them.
    (bv.SimulatedBinaryCrossover, dict(eta=15, prob=0.9), "crossover_rate="),
    (bv.SimulatedBinaryCrossover, dict(eta=15, prob_var=0.5), "each gene with chance 0.5"),
    (bv.SimulatedBinaryCrossover, dict(eta=15, indpb=0.5), "each gene with chance 0.5"),
    (bv.SimulatedBinaryCrossover, dict(eta_c=15), "is eta=, larger keeping children nearer"),
    (bv.SimulatedBinaryCrossover, dict(eta=15, low=0, up=1), "the genome's bounds"),
    (bv.BlendCrossover, dict(alpha=0.5, cxpb=0.9), "crossover_rate="),
    (bv.PolynomialMutation, dict(eta=20, prob=0.9), "mutation_rate="),
    (bv.PolynomialMutation, dict(eta=20, prob_var=0.1), "is rate=, 1/n for n genes"),
    (bv.PolynomialMutation, dict(eta=20, indpb=0.1), "is rate=, 1/n for n genes"),
    (bv.PolynomialMutation, dict(eta_m=20), "is eta=, larger making smaller steps"),
    (bv.GaussianMutation, dict(mu=0, sigma=0.1), "the noise's mean is 0"),
    (bv.GaussianMutation, dict(sigma=0.1, indpb=0.1), "is rate="),
    (bv.BitFlip, dict(indpb=0.05), "is rate="),
    (bv.UniformMutation, dict(prob=0.5), "mutation_rate="),
    (bv.Variation, dict(prob=0.9), "crossover_rate= for a crossover"),
    (bv.Variation, dict(cxpb=0.9), "crossover_rate="),
    (bv.Variation, dict(mutpb=0.1), "mutation_rate="),
    (bv.Variation, dict(indpb=0.1), "the mutation's rate="),
    (bv.Ga, dict(indpb=0.1), "the mutation's rate="),
    (bv.Ga, dict(tournsize=3), "select=bv.Tournament(size=...)"),
    # A population's size by the peers' names, on every class that has one.
    *[(cls, {name: 10}, "the number of genomes is population_size=")
      for cls in (bv.Ga, bv.Pso, bv.Neat, bv.Spea2) for name in ("popsize", "npop")],
    (bv.De, dict(popsize=10), "scipy's popsize is a number per gene"),
    # The same names where the size is another field, or where there is none.
    *[(cls, {name: 10}, where)
      for cls, where in ((bv.Es, "parents= (mu) and offspring= (lambda)"),
                         (bv.Moead, "one genome per row of weights="),
                         (bv.Bo, "initial_points= points, then batch= points"),
                         (bv.LocalSearch, "keeps no population"))
      for name in ("popsize", "pop_size", "sol_per_pop", "population_size")],
    (bv.Es, dict(mu=10), "DEAP's mu is parents="),
    (bv.Bo, dict(mu=10), "Bo keeps no population"),
    # Bayesian optimisation as nevergrad, optuna, scikit-optimize and bayes_opt write it.
    *[(bv.Bo, {name: 4}, "the points chosen at once, each scored before the model takes "
       "them, are batch=") for name in ("num_workers", "n_jobs")],
    (bv.Bo, dict(n_startup_trials=5), "is initial_points="),
    (bv.Bo, dict(kappa=2.0), "acquisition=bv.UpperConfidenceBound(beta=kappa ** 2)"),
    (bv.Bo, dict(xi=0.01), "acquisition=bv.ProbabilityOfImprovement(xi=...)"),
    # The workers of scipy, joblib and nevergrad, on the other methods.
    *[(cls, {name: 4}, "bv.run(parallel=True) on threads or bv.processes(fitness, workers=k)")
      for cls in (bv.Ga, bv.Cmaes, bv.Nsga2, bv.NelderMead)
      for name in ("workers", "n_jobs", "num_workers")],
    # Selection and elitism.
    (bv.Tournament, dict(pressure=2), "is size=k"),
    (bv.Tournament, dict(k=3), "one tournament per parent"),
    (bv.Truncation, dict(k=10), "fraction=k / population_size"),
    (bv.Generational, dict(keep_elitism=2), "elitism=, a count"),
    (bv.Generational, dict(elit_ratio=0.01), "elitism=round(elit_ratio * population_size)"),
    # Differential evolution: scipy's and pygmo's names.
    (bv.Fixed, dict(F=0.5, cr=0.7), "f="),
    (bv.Fixed, dict(f=0.5, CR=0.7), "cr="),
    (bv.Fixed, dict(mutation=0.5, recombination=0.7), "bv.Dither(min_f=..., max_f=..."),
    (bv.Dither, dict(mutation=(0.5, 1), cr=0.7), "min_f=low, max_f=high"),
    (bv.DifferentialEvolutionCrossover, dict(F=0.5, CR=0.9), "f="),
    (bv.De, dict(F=0.5), "control=bv.Fixed(f=F, cr=CR)"),
    (bv.De, dict(CR=0.7), "control=bv.Fixed(f=F, cr=CR)"),
    (bv.De, dict(variant=2), "2 (rand/1/exp)"),
    (bv.De, dict(gen=100), "bv.Stop(generations=...)"),
    *[(bv.De, {name: 0.01}, "bv.Stop(stagnation=k)") for name in ("tol", "atol")],
    (bv.Ga, dict(n_offsprings=10), "scheme=bv.MuPlusLambda(offspring=...)"),
    # CMA-ES as pycma takes it.
    (bv.Cmaes, dict(incpopsize=2), "doubles the population"),
    (bv.Cmaes, dict(lambda_=10), "population_size="),
    (bv.Cmaes, dict(CMA_mu=5), "population_size // 2"),
    (bv.Cmaes, dict(sigma=0.5), "sigma0 / (high - low)"),
    (bv.Cmaes, dict(options={"popsize": 10}), "each by its own name"),
    (bv.Cmaes, dict(verb_disp=0), "bv.run(verbose=True)"),
    (bv.Cmaes, dict(CMA_stds=[1, 2]), "initial_step × (high - low)"),
    # CMA-ES and the (mu, lambda) strategies as DEAP writes them.
    (bv.Cmaes, dict(centroid=[0, 0], sigma=0.5, lambda_=10), "is initial_mean="),
    *[(bv.Es, {name: 0.5}, "rho=1 makes children by mutation alone") for name in ("cxpb", "mutpb")],
    (bv.MuCommaLambda, dict(lambda_=20), "DEAP's lambda_ is offspring="),
    (bv.MuPlusLambda, dict(mu=10, offspring=20), "the Ga's population_size="),
    (bv.MuPlusLambda, dict(offspring=20, cxpb=0.5), "the Ga's crossover_rate="),
    (bv.Islands, dict(islands=[bv.Ga(seed=1), bv.Ga(seed=2)], k=2), "migrants=k"),
    # Particle swarms as pyswarms writes them.
    (bv.Pso, dict(velocity_clamp=(-1, 1)), "clamped to its gene's range"),
    *[(bv.Pso, dict(k=k), "ring=max(1, k // 2)") for k in (1, 4)],
    (bv.Pso, dict(chi=0.7298), "is the default"),
    (bv.Pso, dict(bh_strategy="periodic"), "as pyswarms' bh_strategy=\"nearest\" places it"),
    (bv.Pso, dict(vh_strategy="invert"), "no other handling is taken"),
    (bv.Pso, dict(init_pos=np.zeros((4, 2))), "is initial_genomes="),
    (bv.Pso, dict(oh_strategy={"w": "exp_decay"}), "the coefficients change only by a control"),
    (bv.Pso, dict(ftol=1e-8, ftol_iter=5), "bv.Stop(stagnation=ftol_iter)"),
    (bv.Pso, dict(iters=100), "bv.Stop(generations=...)"),
    (bv.Pso, dict(n_processes=2), "bv.processes(fitness, workers=k)"),
    # nevergrad's parametrization and pycma's and pyswarms' dimension, on every method.
    *[(cls, dict(parametrization=2), "nevergrad's parametrization is the run's genome")
      for cls in (bv.Cmaes, bv.Pso, bv.Es, bv.LocalSearch, bv.Islands)],
    *[(cls, {name: 3}, "bv.Real(bounds=[(low, high)] * n)")
      for cls in (bv.Cmaes, bv.Es, bv.LocalSearch) for name in ("dimension", "dimensions")],
    # Local and gradient methods as scipy and PyTorch write them.
    (bv.NelderMead, dict(initial_simplex=[[0, 0], [1, 0], [0, 1]]), "initial_step_absolute="),
    (bv.NelderMead, dict(maxfev=100), "bv.Stop(evaluations=...)"),
    (bv.Lbfgsb, dict(m=10), "memory="),
    (bv.Lbfgsb, dict(pgtol=1e-5), "gradient_tolerance="),
    (bv.Lbfgsb, dict(factr=1e7), "function_tolerance=factr * 2.220446049250313e-16"),
    (bv.Lbfgsb, dict(eps=1e-8), "relative here"),
    (bv.Adam, dict(lr=0.01), "learning_rate="),
    (bv.Adam, dict(betas=(0.9, 0.999)), "beta1=b1 and beta2=b2"),
    (bv.Adam, dict(eps=1e-8), "epsilon="),
    (bv.Adam, dict(weight_decay=0.01), "weight_decay=lr * wd"),
    (bv.Adam, dict(amsgrad=True), "no counterpart"),
    (bv.Adamw, dict(lr=0.01, weight_decay=0.01), "learning_rate="),
    (bv.Momentum, dict(lr=0.01, momentum=0.9), "learning_rate="),
    (bv.Momentum, dict(learning_rate=0.01, momentum=0.9, nesterov=True), "bv.Nesterov("),
    (bv.Gradient, dict(lr=0.01), "learning_rate="),
    # The several-objective methods as pymoo writes them.
    (bv.Nsga3, dict(n_partitions=12), "reference_directions=bv.das_dennis(objectives, "),
    (bv.Moead, dict(n_partitions=12), "weights=bv.das_dennis(objectives, n_partitions)"),
    (bv.Spea2, dict(archive_size=100), "population_size="),
    # The permutations' and bits' operators, which take no chance of their own.
    (bv.InversionMutation, dict(prob=0.5), "mutation_rate="),
    (bv.InsertionMutation, dict(rate=0.5), "no chance per gene"),
    (bv.ScrambleMutation, dict(indpb=0.5), "SwapMutation(count=k)"),
    (bv.SwapMutation, dict(count=1, prob=0.5), "mutation_rate="),
    (bv.OrderCrossover, dict(prob=0.9), "crossover_rate="),
    (bv.PartiallyMappedCrossover, dict(cxpb=0.9), "crossover_rate="),
    (bv.CycleCrossover, dict(prob=0.9), "crossover_rate="),
    (bv.EdgeRecombinationCrossover, dict(prob=0.9), "crossover_rate="),
    (bv.PointCrossover, dict(points=2, prob=0.9), "crossover_rate="),
    (bv.UniformCrossover, dict(indpb=0.5), "even odds, as DEAP's cxUniform(indpb=0.5)"),
    # pymoo's vtype=int of a problem is the genome's class.
    (bv.Integer, dict(bounds=[(0, 3)], vtype=int), "bv.Integer(bounds=...) for whole"),
    (bv.LocalSearch, dict(mutate=bv.SwapMutation(count=1)), "the move is neighbor="),
]


@pytest.mark.parametrize("cls, keywords, says", PEER_KEYWORDS,
                         ids=[f"{c.__name__}-{'-'.join(k)}" for c, k, _ in PEER_KEYWORDS])
def test_a_peer_keyword_says_where_it_goes(cls, keywords, says):
    with pytest.raises(TypeError) as refused:
        cls(**keywords)
    message = str(refused.value)
    named = [k for k in keywords if f"argument {k!r}: " in message]
    assert len(named) == 1, message
    assert says in message.split(f"argument {named[0]!r}: ", 1)[1], message


def _deap(name, module="crossover"):
    """One of DEAP's operator functions, told by its name and module."""
    def operator(*individuals, **settings):
        return individuals
    operator.__name__ = operator.__qualname__ = name
    operator.__module__ = f"deap.tools.{module}"
    return operator


class _Pymoo:
    """An object of pymoo's operator classes, told by its class name and module."""

    def __init__(self, kind, module):
        self.__class__ = type(kind, (_Pymoo,), {"__module__": f"pymoo.operators.{module}"})


_pymoo = _Pymoo


# (made, error, a note of how ours differs) for a value of a peer's form.
PEER_VALUES = [
    (lambda: bv.Fixed(f=(0.5, 1), cr=0.7), TypeError,
     "bv.Dither(min_f=0.5, max_f=1, cr=CR)"),
    (lambda: bv.DifferentialEvolutionCrossover(f=(0.5, 1.0), cr=0.9), TypeError,
     "the weight is one number here"),
    (lambda: bv.De(strategy=7), TypeError, "7 (rand/1/bin) is strategy=\"rand1\""),
    (lambda: bv.Adam(beta1=(0.9, 0.999)), TypeError, "beta1=b1, beta2=b2"),
    (lambda: bv.Adamw(beta2=[0.9, 0.999], weight_decay=0.0), TypeError, "beta1=b1, beta2=b2"),
    (lambda: bv.Generational(elitism=0.1), TypeError, "elitism=round(s * N)"),
    (lambda: bv.Moead(neighbors=0.1), TypeError, "neighbors=round(s * N)"),
    (lambda: bv.Pso(ring=0.25), TypeError, "ring=round(s * N / 2)"),
    (lambda: bv.Cmaes(restarts=9), TypeError, "restarts=\"ipop\""),
    (lambda: bv.Cmaes(restarts=np.int64(2)), TypeError, "restarts=\"ipop\""),
    # pycma's default of no restart ends where the descent converges.
    (lambda: bv.Cmaes(restarts=0), TypeError, "pycma's restarts=0, no restart, is "
     "restarts=\"stop\" here"),
    *[(lambda: bv.Cmaes(initial_step=steps), TypeError, "initial_step × (high - low)")
      for steps in ([0.1, 0.2], np.array([0.1, 0.2]))],
    (lambda: bv.De(strategy="currenttobest1bin"), ValueError,
     "CurrentToPBest(p=1e-9, archive=0)"),
    (lambda: bv.PolynomialMutation(eta=20, rate="1/n"), TypeError, "1.0 / n for one gene"),
    (lambda: bv.BitFlip(rate="1/n"), TypeError, "1.0 / n for one gene"),
    # DEAP's operators, functions of the individuals, registered with their settings or not;
    # calling one makes no operator here.
    (lambda: bv.Ga(crossover=_deap("cxOrdered")), TypeError, "bv.OrderCrossover()"),
    (lambda: bv.Ga(crossover=_deap("cxPartialyMatched")), TypeError,
     "bv.PartiallyMappedCrossover()"),
    (lambda: bv.Ga(mutate=functools.partial(_deap("mutShuffleIndexes"), indpb=0.05)),
     TypeError, "registered with indpb=0.05), a function of the individuals, is here"),
    (lambda: bv.Ga(mutate=functools.partial(_deap("mutFlipBit"), indpb=0.05)), TypeError,
     "bv.BitFlip(rate=indpb)"),
    (lambda: bv.Ga(mutate=functools.partial(_deap("mutUniformInt"), low=0, up=9, indpb=0.1)),
     TypeError, "bv.UniformMutation(rate=indpb), within the genome's bounds"),
    (lambda: bv.LocalSearch(neighbor=_deap("mutFlipBit")), TypeError, "bv.BitFlip("),
    (lambda: bv.Ga(select=_deap("selTournament", "selection")), TypeError,
     "bv.Tournament(size=tournsize)"),
    (lambda: bv.Ga(crossover=_deap("cxESBlend")), TypeError,
     "crossover=bv.OrderCrossover()"),
    # pymoo's operators, some of our classes' names, and its samplings.
    (lambda: bv.Ga(crossover=_pymoo("OrderCrossover", "crossover.ox")), TypeError,
     "pymoo's OrderCrossover is here a settings object of the package"),
    (lambda: bv.Variation(mutate=_pymoo("InversionMutation", "mutation.inversion")),
     TypeError, "bv.InversionMutation()"),
    (lambda: bv.Variation(mutate=_pymoo("BitflipMutation", "mutation.bitflip")), TypeError,
     "bv.BitFlip(rate=prob_var)"),
    (lambda: bv.Nsga2(initial_genomes=_pymoo("PermutationRandomSampling", "sampling.rnd")),
     TypeError, "drawn at random, orderings of 0 to n - 1"),
    (lambda: bv.Ga(initial_genomes=_pymoo("IntegerRandomSampling", "sampling.rnd")),
     TypeError, "whole numbers within the bounds"),
    # scipy's jac= given as a gradient method's source of gradients.
    (lambda: bv.Lbfgsb(gradients="2-point"), ValueError, "is gradients=\"forward\" here"),
    (lambda: bv.FirstOrder(gradients="3-point"), ValueError, "is gradients=\"central\" here"),
    (lambda: bv.Lbfgsb(gradients="cs"), ValueError, "a complex step, has no counterpart"),
    (lambda: bv.FirstOrder(gradients=True), TypeError, "is bv.run(combined_gradient=True)"),
    (lambda: bv.Lbfgsb(gradients=np.cos), TypeError, "is bv.run(gradient=g)"),
]


@pytest.mark.parametrize("made, error, note", PEER_VALUES)
def test_a_peer_value_is_refused_saying_how_ours_differs(made, error, note):
    with pytest.raises(error) as refused:
        made()
    assert any(note in n for n in getattr(refused.value, "__notes__", [])), \
        (str(refused.value), getattr(refused.value, "__notes__", None))
    # No advice to call what takes the individuals.
    assert "call it for the value" not in str(refused.value)


@pytest.mark.parametrize("made", [
    lambda: bv.Fixed(f=0.5, cr=0.7), lambda: bv.Generational(elitism=2),
    lambda: bv.Adam(beta1=0.9, beta2=0.999), lambda: bv.Moead(neighbors=10),
    lambda: bv.Pso(ring=2), lambda: bv.De(strategy="rand1"),
])
def test_our_own_forms_stay_taken(made):
    made()


def _fails_on(algorithm, genome=None):
    genome = genome or bv.Real(bounds=[(-5.0, 5.0)] * 3)
    with pytest.raises(ValueError) as refused:
        bv.run(fitness=lambda x: float(np.sum(np.square(x))), genome=genome,
               algorithm=algorithm, stop=bv.Stop(generations=2))
    return refused.value


@pytest.mark.parametrize("algorithm, note", [
    (bv.Ga(select=bv.Truncation(fraction=50)), "fraction=k / N"),
    (bv.Cmaes(initial_step=2.5), "initial_step=sigma0 / (high - low)"),
    (bv.NelderMead(initial_step=2.0), "initial_step_absolute="),
    (bv.Ga(mutate=bv.PolynomialMutation(eta=20, rate=2)), "a number of genes to change is "
                                                          "count="),
    (bv.Ga(mutate=bv.GaussianMutation(sigma=0.1, rate=3.0)), "a number of genes to change is "
                                                             "count="),
])
def test_a_count_or_an_absolute_step_for_a_share_is_noted(algorithm, note):
    error = _fails_on(algorithm)
    assert any(note in n for n in getattr(error, "__notes__", [])), (error, error.__notes__)


def test_das_dennis_says_pymoo_names():
    with pytest.raises(TypeError) as refused:
        bv.das_dennis(3, n_partitions=12)
    assert any("its n_partitions divisions" in n for n in refused.value.__notes__)
    with pytest.raises(TypeError) as refused:
        bv.das_dennis(n_dim=3, divisions=12)
    assert any("its n_dim is objectives" in n for n in refused.value.__notes__)
    with pytest.raises(TypeError) as refused:
        bv.das_dennis(3, parts=12)
    assert not getattr(refused.value, "__notes__", [])
    assert bv.das_dennis(objectives=3, divisions=12).shape == (91, 3)


# ---- the meanings the help states, measured --------------------------------------------

GENES = 200
PARENTS = (0.4, 0.6)  # on every gene of [0, 1]


def _children(crossover, mutate, crossover_rate, mutation_rate, width=1.0):
    """The first children bred from the two fixed parents."""
    genome = bv.Real(bounds=[(0.0, width)] * GENES)
    parents = [[p * width] * GENES for p in PARENTS]
    algorithm = bv.Ga(population_size=2, initial_genomes=parents, crossover=crossover,
                      mutate=mutate, crossover_rate=crossover_rate,
                      mutation_rate=mutation_rate, scheme=bv.Generational(elitism=0),
                      select=bv.Random(), eliminate_duplicates=False, seed=5)
    run = bv.AskTell(genome=genome, algorithm=algorithm, stop=bv.Stop(generations=2))
    first = np.asarray(run.ask())
    assert np.allclose(np.sort(first[:, 0]), np.array(PARENTS) * width)
    run.tell([0.0, 1.0])
    return np.asarray(run.ask()) / width


def _from_nearer_parent(children):
    return np.minimum(np.abs(children - PARENTS[0]), np.abs(children - PARENTS[1]))


def test_sbx_crosses_half_the_genes_and_a_larger_eta_keeps_children_nearer():
    spread = {}
    for eta in (2, 15, 100):
        children = _children(bv.SimulatedBinaryCrossover(eta=eta), None, 1.0, 0.0)
        distance = _from_nearer_parent(children)
        crossed = distance > 1e-12
        # Each gene crosses with chance 0.5: pymoo's prob_var=0.5.
        assert 0.4 < crossed.mean() < 0.6, crossed.mean()
        spread[eta] = float(np.median(distance[crossed]))
    assert spread[2] > 2 * spread[15] > 4 * spread[100], spread


def test_polynomial_mutation_steps_shrink_as_eta_grows():
    steps = {}
    for eta in (2, 20, 100):
        children = _children(bv.NoCrossover(), bv.PolynomialMutation(eta=eta, rate=1.0),
                             0.0, 1.0)
        steps[eta] = float(np.median(_from_nearer_parent(children)))
    assert steps[2] > 2 * steps[20] > 4 * steps[100], steps


def test_gaussian_sigma_is_a_share_of_the_range():
    # The same sigma gives the same steps on a range ten times as wide, read in its units.
    narrow = _children(bv.NoCrossover(), bv.GaussianMutation(sigma=0.01, rate=1.0), 0.0, 1.0)
    wide = _children(bv.NoCrossover(), bv.GaussianMutation(sigma=0.01, rate=1.0), 0.0, 1.0,
                     width=10.0)
    for children in (narrow, wide):
        sd = float(np.sqrt(np.mean(np.square(_from_nearer_parent(children)))))
        assert 0.008 < sd < 0.012, sd


@pytest.mark.parametrize("learning_rate", [1e-3, 1e-1])
def test_adamw_decays_by_its_weight_decay_whatever_the_learning_rate(learning_rate):
    algorithm = bv.FirstOrder(step=bv.Adamw(learning_rate=learning_rate, weight_decay=0.01),
                              initial_genome=[5.0], gradients="supplied",
                              gradient_tolerance=0.0, step_tolerance=0.0)
    run = bv.AskTell(genome=bv.Real(bounds=[(-10.0, 10.0)]), algorithm=algorithm,
                     stop=bv.Stop(generations=3), combined_gradient=True)
    points = []
    while not run.done:
        asked = np.asarray(run.ask())
        points.append(float(asked[0, 0]))
        # A gradient too small to move Adam's step: the decay alone moves the gene.
        run.tell([0.0] * len(asked), [[1e-200]] * len(asked))
    assert len(points) >= 3
    assert points[1] / points[0] == pytest.approx(0.99, rel=1e-9)
    assert points[2] / points[1] == pytest.approx(0.99, rel=1e-9)


RECORD_GENOME = bv.Real(bounds=[(-1.0, 1.0)] * 2)
FEW = bv.Stop(generations=1)


def _record_run(algorithm):
    # (Moead's record is read before its objectives are counted.)
    bv.run(genome=RECORD_GENOME, algorithm=algorithm, stop=FEW, fitness=lambda x: [x[0], x[1]],
           objectives=["minimize"] * (2 if algorithm.get("type") == "moead" else 1))


def _record_text(algorithm):
    bv.run(config=json.dumps({"genome": RECORD_GENOME.to_dict(), "algorithm": algorithm,
                              "stop": FEW.to_dict()}), fitness=lambda x: float(x[0]))


# A peer's name as a key of a record given as a dict: the note its keyword gets.
RECORDS = [
    (_record_run, {"type": "ga", "pop_size": 50}, "pymoo's pop_size is population_size="),
    (_record_run, {"type": "es", "popsize": 5}, "an Es has parents= (mu) and offspring="),
    (_record_run, {"type": "moead", "pop_size": 5}, "one genome per row of weights="),
    (_record_run, {"type": "bo", "n_pop": 5}, "Bo keeps no population"),
    (_record_run, {"type": "ga", "select": {"type": "tournament", "tournsize": 3}},
     "DEAP's tournsize is size="),
    (lambda r: bv.run(genome=RECORD_GENOME, algorithm=bv.Ga(seed=1, select=r), stop=FEW,
                      fitness=lambda x: float(x[0])), {"type": "tournament", "tournsize": 3},
     "DEAP's tournsize is size="),
    (_record_text, {"type": "local_search", "pop_size": 5}, "keeps no population"),
    (lambda r: bv.Algorithm.from_dict(r), {"type": "ga", "sol_per_pop": 5},
     "PyGAD's sol_per_pop is population_size="),
]


@pytest.mark.parametrize("call, record, note", RECORDS)
def test_a_peers_name_in_a_record_is_noted_as_its_keyword_is(call, record, note):
    with pytest.raises((TypeError, ValueError)) as info:
        call(record)
    told = [str(info.value), *getattr(info.value, "__notes__", [])]
    assert sum(note in t for t in told) == 1
    if isinstance(info.value, ValueError):
        # The module's refusal stays as it was, first.
        key = next(k for k in ("pop_size", "popsize", "n_pop", "tournsize") if k in str(record))
        assert str(info.value).startswith(f"invalid setting `algorithm`: unknown field `{key}`")
