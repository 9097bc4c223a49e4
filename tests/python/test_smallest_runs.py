"""The smallest runs users try first, with every method: one gene, a budget of a few
evaluations, a resume from the first generation. What the result says is what happened:
every call counted, the history's last row the result's, and the resumed run the unbroken
one; a batch fitness's gradients in another form are refused naming the form."""
import numpy as np
import pytest

import brenvald as bv

from methods_table import RECORDS, by

ONE = bv.Real(bounds=[(0.0, 1.0)])


def bowl(x):
    return float(np.sum((np.asarray(x, dtype=np.float64) - 0.3) ** 2))


def bowl_gradient(x):
    return bowl(x), 2.0 * (np.asarray(x, dtype=np.float64) - 0.3)


def two(x):
    x = np.asarray(x, dtype=np.float64)
    return [float(np.sum((x - 0.2) ** 2)), float(np.sum((x + 0.2) ** 2))]


def case(name):
    """The record's method on its smallest genome: (genome, fitness, objectives, options)."""
    record = RECORDS[name]
    options = {"combined_gradient": record.told == "gradient"}
    if record.method.stages:
        options["on_stage"] = lambda index: None
    if name == "neat":
        return bv.NetworkGenome(inputs=1, outputs=1), lambda net: 1.0, ["maximize"], options
    if record.method.multi_objective:
        return ONE, two, ["minimize"] * 2, options
    return ONE, bowl_gradient if record.told == "gradient" else bowl, ["minimize"], options


def bits(result):
    out = {k: (v.dtype.str, v.shape, v.tobytes()) if isinstance(v, np.ndarray) else repr(v)
           for k, v in result.items() if k not in ("seconds", "history")}
    history = result.history
    out["history"] = {k: np.asarray(history[k]).tobytes() for k in history
                      if k != "seconds"}
    return out


# The budget of one evaluation, and one past the first generation of the record's small
# population; De refuses a budget below its first population, which it names.
BUDGETS = [(name, k) for name in sorted(RECORDS) for k in (1, 8)
           if not (name == "de" and k == 1)]


@pytest.mark.parametrize("name, budget", BUDGETS)
def test_a_one_gene_run_says_what_it_did(name, budget, tmp_path):
    genome, fitness, objectives, options = case(name)
    calls = []

    def counted(x):
        calls.append(1)
        return fitness(x)

    settings = dict(genome=genome, objectives=objectives, history=True, **options)
    r = bv.run(algorithm=RECORDS[name].small(seed=1), stop=bv.Stop(evaluations=budget),
               fitness=counted, **settings)
    assert r.evaluations == len(calls)
    assert r.history.evaluations[-1] == r.evaluations
    assert r.history.generation[-1] == r.generations
    assert r.stop_reason in ("evaluations", "converged")
    # Checkpointed after its first generation, then resumed to the budget: the same run.
    path = tmp_path / "first.ckpt"
    bv.run(algorithm=RECORDS[name].small(seed=1), stop=bv.Stop(evaluations=budget,
                                                                generations=0),
           fitness=fitness, checkpoint=path, checkpoint_every=1, **settings)
    resumed = bv.run(algorithm=RECORDS[name].small(seed=1),
                     stop=bv.Stop(evaluations=budget), fitness=fitness, resume=path,
                     **settings)
    assert bits(resumed) == bits(r)


def pairs(genomes):
    """A (score, gradient) pair per genome, as a one-genome fitness answers."""
    return [bowl_gradient(x) for x in genomes]


def ragged(genomes):
    """Scores, and gradient rows with a list where a number goes."""
    return [bowl(x) for x in genomes], [[0.0, [0.0, 0.0], 0.0] for _ in genomes]


@pytest.mark.parametrize("answer", [pairs, ragged])
@pytest.mark.parametrize("name", by(lambda r: r.told == "gradient"))
def test_a_batch_fitness_s_gradients_in_another_form_are_refused_naming_it(name, answer):
    genome = bv.Real(bounds=[(0.0, 1.0)] * 3)
    with pytest.raises(TypeError) as e:
        bv.run(genome=genome, algorithm=RECORDS[name].package_algorithm(seed=1),
               stop=bv.Stop(generations=2), fitness=answer, batch=True,
               **case(name)[3])
    assert str(e.value).startswith(
        "with batch=True and combined_gradient=True a batch fitness returns (scores, "
        "gradients): a score and a gradient row per genome (")
    assert str(e.value).endswith(" of each), as lists or arrays, got a " + (
        "list of 1" if answer is pairs else "tuple of 2"))


def rows_of_one(genomes):
    """Mma's answer with one constraint, written for a matrix of genomes."""
    x = np.atleast_2d(genomes)
    return ((x[:, 0] - 0.3) ** 2, 2 * (x - 0.3), x[:, :1] - 0.5,
            np.tile([[[1.0, 0.0, 0.0]]], (len(x), 1, 1)))


def pairs_of_four(genomes):
    """The same, as a list of one-genome answers."""
    return [((x[0] - 0.3) ** 2, 2 * (x - 0.3), [x[0] - 0.5], [[1.0, 0.0, 0.0]])
            for x in genomes]


def one_genome(x):
    return (x[0] - 0.3) ** 2, 2 * (x - 0.3), [x[0] - 0.5], [[1.0, 0.0, 0.0]]


@pytest.mark.parametrize("answer", [rows_of_one, pairs_of_four])
@pytest.mark.parametrize("algorithm", [bv.Mma(seed=1),
                                       bv.Continuation(algorithm=bv.Mma(seed=1), stages=2)])
def test_a_batch_fitness_of_mma_s_constraint_values_is_told_it_gets_one_genome(algorithm,
                                                                                answer):
    settings = dict(genome=bv.Real(bounds=[(0.0, 1.0)] * 3), algorithm=algorithm,
                    stop=bv.Stop(generations=2), batch=True, combined_gradient=True,
                    constraints=1, on_stage=lambda index: None)
    with pytest.raises((TypeError, IndexError)) as e:
        bv.run(fitness=answer, **settings)
    assert e.value.__notes__[0] == (
        "with constraints=m Mma asks one genome at a time, and batch=True hands the fitness "
        "that genome alone, a 1-D array, answered as one genome is: (value, gradient, its m "
        "constraint values, their Jacobian)")
    # Answered so, it runs.
    assert bv.run(fitness=one_genome, **settings).generations == 2
