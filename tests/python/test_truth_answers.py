"""True and False answered where a score or a violation goes: each route refuses them, as
they would read as 1 and 0, and says what to return."""
import numpy as np
import pandas
import pytest
import worker_fitness as wf

import brenvald as bv
from brenvald._peer_forms import TRUTH_NOTE

GENOME = bv.Real(bounds=[(-1.0, 1.0)] * 2)
NUMBER = ("a fitness function returns a number, None (an invalid solution) or a tuple "
          "(score, constraint violation), not {}")
PAIR = "a fitness function's tuple is (score, constraint violation), two numbers, not {}"
BATCH = ("a batch fitness returns (scores, violations or None): the scores must be 4 scores, "
         "one per genome (NaN for an invalid genome), got truth values")
TWO = ("a multi-objective fitness function returns a sequence of 2 numbers, None (an invalid "
       "solution) or a tuple (scores, constraint violation), not list")
GA = bv.Ga(seed=1, population_size=4)
NSGA2 = bv.Nsga2(seed=1, population_size=4)
BOTH = ("minimize", "minimize")


def ones(m):
    return np.ones(len(m))


# route -> run arguments, the refusal's text
ROUTES = {
    "serial": (dict(fitness=wf.passes), NUMBER.format("bool")),
    "numpy's bool": (dict(fitness=lambda x: x[0] > 2.0), NUMBER.format("bool")),
    "parallel": (dict(fitness=wf.passes, parallel=True), NUMBER.format("bool")),
    "the score of a pair": (dict(fitness=lambda x: (True, 0.0)), PAIR.format("(bool, float)")),
    "the violation of a pair": (dict(fitness=wf.passes_beside), PAIR.format("(float, bool)")),
    "batch": (dict(fitness=lambda m: m[:, 0] > 0.0, batch=True), BATCH),
    "batch of a list": (dict(fitness=lambda m: [True, 1.0, 2.0, 3.0], batch=True), BATCH),
    "batch of a Series": (dict(fitness=lambda m: pandas.Series(m[:, 0] > 0.0), batch=True),
                          BATCH),
    "batch (scores, violations)": (dict(fitness=lambda m: (m[:, 0] > 0.0, ones(m)),
                                        batch=True), BATCH),
    "two objectives": (dict(fitness=lambda x: [1.0, True], algorithm=NSGA2, objectives=BOTH),
                       TWO),
    "two objectives, batch": (dict(fitness=lambda m: np.ones((len(m), 2), bool), batch=True,
                                   algorithm=NSGA2, objectives=BOTH),
                              BATCH.replace("4 scores, one per genome",
                                            "a matrix of 4 rows of 2 objective values")),
    "a gradient pair": (dict(fitness=lambda x: (True, np.zeros(2)), combined_gradient=True,
                             algorithm=bv.Lbfgsb(seed=1)), NUMBER.format("bool")),
    "a batch of gradient pairs": (dict(fitness=lambda m: (m[:, 0] > 0, np.zeros((len(m), 2))),
                                       combined_gradient=True, batch=True,
                                       algorithm=bv.Lbfgsb(seed=1)),
                                  "a fitness's values, gradients and constraint values are real "
                                  "numbers (NaN for one unknown), got truth values"),
    "constraint values": (dict(fitness=lambda x: (True, [0.0]), constraints=1),
                          "a score or a constraint violation is a number, not bool"),
    "bv.processes": (dict(fitness=bv.processes(wf.passes, workers=1)), NUMBER.format("bool")),
    "bv.processes, a pair": (dict(fitness=bv.processes(wf.passes_beside, workers=1)),
                             PAIR.format("(float, bool)")),
}


@pytest.mark.parametrize("arguments, text", ROUTES.values(), ids=ROUTES)
def test_a_truth_value_answered_is_refused_saying_what_to_return(arguments, text):
    arguments = {"algorithm": GA, **arguments}
    with pytest.raises(TypeError) as info:
        bv.run(genome=GENOME, stop=bv.Stop(generations=2), **arguments)
    assert str(info.value) == text
    assert info.value.__notes__.count(TRUTH_NOTE) == 1
    # The note for a list or an array given for one score is not meant for these.
    assert not any("float(f[0])" in n for n in info.value.__notes__)


def told(values, algorithm=GA, **options):
    ask_tell = bv.AskTell(genome=GENOME, algorithm=algorithm, stop=bv.Stop(generations=3),
                          **options)
    asked = ask_tell.ask()
    with pytest.raises(TypeError) as info:
        ask_tell.tell(values(len(asked)), **({"gradients": np.zeros((len(asked), 2))}
                                             if options else {}))
    return info.value


# what is told -> the AskTell's options
TOLD = {
    "an array of bools": (lambda n: np.ones(n, bool), {}),
    "a list of bools": (lambda n: [True] * n, {}),
    "a list holding one": (lambda n: [1.0] * (n - 1) + [np.bool_(False)], {}),
    "a gradient method's list": (lambda n: [True] * n, {"combined_gradient": True}),
    "a gradient method's array": (lambda n: np.ones(n, bool), {"combined_gradient": True}),
}


@pytest.mark.parametrize("values, options", TOLD.values(), ids=TOLD)
def test_a_truth_value_told_is_refused(values, options):
    algorithm = bv.Lbfgsb(seed=1) if options else GA
    error = told(values, algorithm, **options)
    assert error.__notes__.count(TRUTH_NOTE) == 1


def test_numbers_of_every_kind_still_score():
    # An int, a NumPy int and a NumPy float give the run a float's result.
    def run(kind):
        return bv.run(genome=GENOME, algorithm=GA, stop=bv.Stop(generations=3),
                      fitness=lambda x: kind(round(float(np.sum(x * x)) * 1000)))
    expected = run(float)
    for kind in (int, np.int64, np.float64):
        got = run(kind)
        assert got.best_fitness == expected.best_fitness
        assert np.array_equal(got.best_genome, expected.best_genome)
