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
