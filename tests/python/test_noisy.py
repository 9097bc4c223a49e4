"""A fitness that returns another value at each call: what every method keeps and
reports of it, what re-evaluation does, a failure drawn now and then, and how a run with
a random fitness repeats."""
import dataclasses
from collections import defaultdict

import numpy as np
import pytest

import brenvald as bv

from methods_table import RECORDS, by
from support import CASES, KINDS, ga, local_search, score, settings

BOX = bv.Real(bounds=[(1.0, 10.0)] * 3)
ONE = by(lambda r: r.on_reals and not r.method.multi_objective)
MULTI = by(lambda r: r.method.multi_objective)
# The methods that rank what they evaluate rather than step from one point.
RANKING = [n for n in ("ga", "de", "es", "cmaes", "pso", "open_es", "islands")
           if n in RECORDS]


def bowl(x):
    return float(np.sum((np.asarray(x, dtype=np.float64) - 4.0) ** 2))


def own_stream(x, *more):
    """The generator of one call, seeded from the genome it scores."""
    words = np.frombuffer(np.asarray(x, dtype=np.float64).tobytes(), np.uint32)
    return np.random.default_rng([7, *more, *words])


class Noisy:
    """The bowl with a Gaussian error drawn from one generator in call order; it keeps
    every value it gave each genome, and the call that gave it."""

    def __init__(self, seed=0, deviation=0.5, gradient=False):
        self.rng = np.random.default_rng(seed)
        self.deviation, self.gradient = deviation, gradient
        self.values = defaultdict(list)
        self.at = {}
        self.calls = 0

    def __call__(self, x):
        self.calls += 1
        value = bowl(x) + self.rng.normal(0.0, self.deviation)
        self.values[np.asarray(x, dtype=np.float64).tobytes()].append(value)
        self.at[np.asarray(x, dtype=np.float64).tobytes(), value] = self.calls - 1
        if self.gradient:
            return value, 2.0 * (np.asarray(x, dtype=np.float64) - 4.0)
        return value

    def of(self, genome):
        return self.values[np.asarray(genome, dtype=np.float64).tobytes()]

    def called(self, genome, value):
        """The index of the call that gave `genome` this value."""
        return self.at[np.asarray(genome, dtype=np.float64).tobytes(), value]


def run(name, fitness, generations, **more):
    """A run of the record's settings on BOX; `plain=True` gives its fitness no
    gradient (the gradient methods then take differences)."""
    record = RECORDS[name]
    if name == "bo":
        generations = min(generations, 4)
    plain = more.pop("plain", False)
    if record.method.stages:
        more["on_stage"] = lambda index: None
    return bv.run(genome=BOX, algorithm=dict(record.algorithm),
                  stop=more.pop("stop", bv.Stop(generations=generations)), fitness=fitness,
                  combined_gradient=record.told == "gradient" and not plain, **more)


def every_third(running, generation, *rest):
    if generation % 3 == 1:
        running.reevaluate()


@pytest.mark.parametrize("name", ONE)
def test_the_best_is_the_value_a_call_returned_and_reevaluation_calls_again(name):
    noisy = Noisy(gradient=RECORDS[name].told == "gradient")
    result = run(name, noisy, 10, control=every_third)
    # No call is made beside the counted ones, and none is averaged or chosen over another:
    # the best's value is one its genome was given.
    assert noisy.calls == result.evaluations
    assert result.best_fitness in noisy.of(result.best_genome)
    # What the method keeps was scored again.
    assert max(len(v) for v in noisy.values.values()) >= 2


@pytest.mark.parametrize("name", ["ga", "de", "cmaes", "local_search", "nelder_mead", "pso"])
def test_a_reevaluation_keeps_the_new_values_even_when_worse(name):
    noisy = Noisy(deviation=2.0, seed=4)
    seen = []

    def watch(running, generation, evaluations, seconds, best_fitness, best_genome, snap):
        seen.append((best_fitness, noisy.calls, noisy.called(best_genome, best_fitness)))
        running.reevaluate()

    run(name, noisy, 8, control=watch)
    assert len(seen) >= 4
    for (before, calls, _), (best, _, call) in zip(seen, seen[1:]):
        # The best's value was drawn since the last control call (a re-evaluation round,
        # then a round of new genomes): no older, luckier draw of it stays in force.
        assert call >= calls
    # and a re-scored best may be worse than the one before it
    assert any(best > before for (before, _, _), (best, _, _) in zip(seen, seen[1:]))


@pytest.mark.parametrize("name", RANKING + ["local_search", "nelder_mead"])
def test_one_lucky_draw_meets_the_target_and_the_run_says_target(name):
    noisy = Noisy(seed=2, deviation=1.0)
    result = run(name, noisy, 300, stop=bv.Stop(target=-1.0, generations=300))
    assert result.stop_reason == "target"
    assert result.best_fitness <= -1.0 and result.best_fitness in noisy.of(result.best_genome)
    # The bowl is at least 0 everywhere: the target was met by the error alone.
    assert bowl(result.best_genome) >= 0.0


def test_lbfgsb_by_differences_says_converged_on_noise_away_from_the_optimum():
    # The documented case: no step lowers a value of noise, and the criterion is the line
    # search's, not the gradient's.
    noisy = Noisy(seed=0, deviation=0.01)
    reasons = []
    result = bv.run(genome=BOX, algorithm=bv.Lbfgsb(seed=1), stop=bv.Stop(generations=500),
                    fitness=noisy, control=lambda running, *rest:
                    reasons.append(running.converged))
    assert result.stop_reason == "converged" and reasons[-1] == "line_search"
    assert bowl(result.best_genome) > 1.0


def measured(x):
    return bowl(x) + own_stream(x).normal(0.0, 0.5)


def same(a, b):
    assert a.best_fitness == b.best_fitness and a.evaluations == b.evaluations
    assert np.array_equal(a.best_genome, b.best_genome)


@pytest.mark.parametrize("name", RANKING + ["local_search", "nelder_mead", "lbfgsb", "bo"])
def test_a_fitness_seeded_per_genome_repeats_on_threads(name):
    serial = run(name, measured, 12, plain=True)
    same(run(name, measured, 12, plain=True, parallel=True), serial)
    same(run(name, measured, 12, plain=True, parallel=True, control=every_third),
         run(name, measured, 12, plain=True, control=every_third))


@pytest.mark.parametrize("name", RANKING + ["bo"])
def test_a_batch_drawing_row_by_row_repeats_the_serial_draws(name):
    # The rows come in the order a serial run calls them: one generator serves both.
    def rows(seed):
        rng = np.random.default_rng(seed)
        return lambda m: np.array([bowl(x) for x in m]) + rng.normal(0.0, 0.5, len(m))

    def one(seed):
        rng = np.random.default_rng(seed)
        return lambda x: bowl(x) + rng.normal(0.0, 0.5)

    same(run(name, rows(3), 12, plain=True, batch=True), run(name, one(3), 12, plain=True))


def failing(x):
    """The bowl measured with an error, failing (NaN) on a tenth of the genomes and
    answering None on another twentieth, the same for each genome on every route."""
    rng = own_stream(x)
    u = rng.random()
    if u < 0.1:
        return float("nan")
    if u < 0.15:
        return None
    return bowl(x) + rng.normal(0.0, 0.1)


@pytest.mark.parametrize("name", [n for n in ONE if RECORDS[n].told == "plain"
                                  or n in ("lbfgsb", "first_order")])
def test_a_failure_now_and_then_is_never_the_best_on_every_route(name):
    serial = run(name, failing, 10, plain=True)
    assert serial.best_fitness is not None and np.isfinite(serial.best_fitness)
    assert serial.best_fitness == failing(serial.best_genome)
    same(run(name, failing, 10, plain=True, parallel=True), serial)
    same(run(name, lambda m: [failing(x) for x in m], 10, plain=True, batch=True), serial)


@pytest.mark.parametrize("name", MULTI)
def test_a_front_holds_no_failed_member(name):
    record = RECORDS[name]

    def two(x):
        first = failing(x)
        return None if first is None else [first, float(np.sum((np.asarray(x) - 2.0) ** 2))]

    result = bv.run(genome=BOX, algorithm=dict(record.algorithm), objectives=record.senses,
                    stop=bv.Stop(generations=8), fitness=two)
    assert len(result.front_objectives) >= 1
    assert np.isfinite(result.front_objectives).all()


@pytest.mark.parametrize("name", ["ga", "cmaes", "de"])
def test_minus_infinity_drawn_once_is_the_best_for_the_rest_of_the_run(name):
    # An infinity is a valid value: a failure must be written as NaN or None.
    hit = {"done": False}

    def once(x):
        if not hit["done"] and bowl(x) < 40.0:
            hit["done"] = True
            return float("-inf")
        return bowl(x)

    result = run(name, once, 15, plain=True)
    assert hit["done"] and result.best_fitness == float("-inf")


@pytest.mark.parametrize("algorithm", [bv.Lbfgsb(seed=1), bv.FirstOrder(seed=1), bv.Mma(seed=1)])
def test_a_failure_among_the_difference_points_of_the_start_is_refused(algorithm):
    # Nothing precedes the start to fall back to: the refusal names the gene.
    def fails_off_the_start(x):
        return float("nan") if x[0] != 5.0 else bowl(x)

    with pytest.raises(ValueError, match="gene 0"):
        bv.run(genome=BOX, algorithm=dataclasses.replace(algorithm, initial_genome=[5.0] * 3),
               stop=bv.Stop(generations=3), fitness=fails_off_the_start)


@pytest.mark.parametrize("kind, algorithm", CASES)
def test_every_genome_kind_keeps_a_value_its_best_was_given(kind, algorithm):
    rng = np.random.default_rng(1)
    values = defaultdict(list)

    def noisy(x):
        value = score(x) + rng.normal(0.0, 1.0)
        values[np.asarray(x).tobytes()].append(value)
        return value

    result = bv.run(settings(KINDS[kind][0], ga(kind) if algorithm == "ga"
                             else local_search(kind), stop={"generations": 12}),
                    noisy, control=every_third)
    assert result.best_fitness in values[np.asarray(result.best_genome).tobytes()]
    assert sum(len(v) for v in values.values()) == result.evaluations


def test_bo_on_a_grid_says_converged_after_one_draw_at_each_point():
    rng = np.random.default_rng(0)
    values = defaultdict(list)

    def noisy(x):
        value = float(np.sum((x - 2) ** 2) + rng.normal(0.0, 0.5))
        values[tuple(int(v) for v in x)].append(value)
        return value

    result = bv.run(genome=bv.Integer(bounds=[(0, 3)] * 2),
                    algorithm=bv.Bo(seed=1, raw_samples=100), stop=bv.Stop(evaluations=40),
                    fitness=noisy)
    assert result.stop_reason == "converged" and result.evaluations == 16
    assert len(values) == 16 and all(len(v) == 1 for v in values.values())
    assert result.best_fitness == min(v[0] for v in values.values())
