"""True and False answered where a score or a violation goes read as 1.0 and 0.0 on every
route: each run is, bit for bit, the run given those floats."""
import numpy as np
import pandas
import pytest
import worker_fitness as wf

import brenvald as bv

GENOME = bv.Real(bounds=[(-1.0, 1.0)] * 2)
GA = bv.Ga(seed=1, population_size=4)
NSGA2 = bv.Nsga2(seed=1, population_size=4)
LBFGSB = bv.Lbfgsb(seed=1)
BOTH = ("minimize", "minimize")


def floats(m):
    return (m[:, 0] > 0.0).astype(float)


def ones(m):
    return np.ones(len(m))


# route -> (the run's options, a fitness answering truth values, the one answering floats)
ROUTES = {
    "serial": ({}, wf.passes, wf.passes_as_number),
    "numpy's bool": ({}, lambda x: x[0] > 0.0, lambda x: float(x[0] > 0.0)),
    "parallel": ({"parallel": True}, wf.passes, wf.passes_as_number),
    "the score of a pair": ({}, lambda x: (x[0] > 0.0, 0.0), lambda x: (float(x[0] > 0.0), 0.0)),
    "the violation of a pair": ({}, wf.passes_beside, wf.passes_beside_as_number),
    "batch": ({"batch": True}, lambda m: m[:, 0] > 0.0, floats),
    "batch of a list": ({"batch": True}, lambda m: [True] + [1.0] * (len(m) - 1),
                        lambda m: [1.0] * len(m)),
    "batch of a Series": ({"batch": True}, lambda m: pandas.Series(m[:, 0] > 0.0), floats),
    "batch (scores, violations)": ({"batch": True}, lambda m: (m[:, 0] > 0.0, m[:, 1] > 0.0),
                                   lambda m: (floats(m), (m[:, 1] > 0.0).astype(float))),
    "two objectives": ({"algorithm": NSGA2, "objectives": BOTH},
                       lambda x: [float(x[1]), x[0] > 0.0],
                       lambda x: [float(x[1]), float(x[0] > 0.0)]),
    "two objectives, batch": ({"algorithm": NSGA2, "objectives": BOTH, "batch": True},
                              lambda m: m > 0.0, lambda m: (m > 0.0).astype(float)),
    "a gradient pair": ({"algorithm": LBFGSB, "combined_gradient": True},
                        lambda x: (x[0] > 0.0, np.zeros(2)),
                        lambda x: (float(x[0] > 0.0), np.zeros(2))),
    "bv.processes": ({}, bv.processes(wf.passes, workers=1),
                     bv.processes(wf.passes_as_number, workers=1)),
    "bv.processes, a pair": ({}, bv.processes(wf.passes_beside, workers=1),
                             bv.processes(wf.passes_beside_as_number, workers=1)),
}


def same(a, b):
    keys = [k for k in a if k not in ("seconds", "history")]
    assert keys == [k for k in b if k not in ("seconds", "history")]
    for k in keys:
        x, y = a[k], b[k]
        if isinstance(x, np.ndarray):
            assert x.dtype == y.dtype and x.tobytes() == y.tobytes(), k
        else:
            assert type(x) is type(y) and (x == y or (x != x and y != y)), k


@pytest.mark.parametrize("options, truths, numbers", ROUTES.values(), ids=ROUTES)
def test_a_truth_value_answered_reads_as_one_or_zero(options, truths, numbers):
    options = {"algorithm": GA, **options}

    def run(fitness):
        return bv.run(genome=GENOME, stop=bv.Stop(generations=3), fitness=fitness, **options)
    same(run(truths), run(numbers))


def told(values, algorithm=GA, **options):
    ask_tell = bv.AskTell(genome=GENOME, algorithm=algorithm, stop=bv.Stop(generations=3),
                          **options)
    while not ask_tell.done:
        asked = ask_tell.ask()
        extra = {"gradients": np.zeros((len(asked), 2))} if options else {}
        ask_tell.tell(values(np.asarray(asked)), **extra)
    return ask_tell.result()


# what is told -> (the AskTell's options, truth values, the floats they read as)
TOLD = {
    "an array of bools": ({}, lambda m: m[:, 0] > 0.0, floats),
    "a list of bools": ({}, lambda m: list(m[:, 0] > 0.0), floats),
    "a list holding one": ({}, lambda m: [1.0] * (len(m) - 1) + [np.bool_(False)],
                           lambda m: [1.0] * (len(m) - 1) + [0.0]),
    "a gradient method's list": ({"combined_gradient": True}, lambda m: [True] * len(m),
                                 lambda m: [1.0] * len(m)),
    "a gradient method's array": ({"combined_gradient": True}, lambda m: m[:, 0] > 0.0,
                                  floats),
}


@pytest.mark.parametrize("options, truths, numbers", TOLD.values(), ids=TOLD)
def test_a_truth_value_told_reads_as_one_or_zero(options, truths, numbers):
    algorithm = LBFGSB if options else GA
    same(told(truths, algorithm, **options), told(numbers, algorithm, **options))
