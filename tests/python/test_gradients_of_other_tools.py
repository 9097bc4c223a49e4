"""Gradients as automatic-differentiation tools and scipy's users hand them in: tensors that
record a graph, buffers the caller reuses, points where the gradient is not finite, and
scipy's keywords. Stand-ins with the same protocols stand for the libraries; the tests of
the real ones skip where they are not installed."""
import os
import re
import warnings
import zlib

import numpy as np
import pytest

import brenvald as bv
import worker_fitness as wf


class Tracked:
    """A tensor that records its graph, as PyTorch's with requires_grad: NumPy reads it only
    once detached; a 0-d one converts to float, as PyTorch's does (with its warning)."""

    def __init__(self, data, requires_grad=True):
        self._data = np.asarray(data, dtype=np.float64)
        self.requires_grad = requires_grad

    def __array__(self, dtype=None, copy=None):
        if self.requires_grad:
            raise RuntimeError("can't read a tensor that requires grad: detach it first")
        return self._data if dtype is None else self._data.astype(dtype)

    def detach(self):
        return Tracked(self._data, requires_grad=False)

    def __len__(self):
        return len(self._data)

    def __getitem__(self, i):
        return Tracked(self._data[i], self.requires_grad)

    def __float__(self):
        return float(self._data)

    @property
    def ndim(self):
        return self._data.ndim


GENOME = bv.Real(bounds=[(-2.0, 2.0)] * 4)
START = [1.5, -1.0, 0.2, 1.9]
WEIGHTS = np.arange(1.0, 5.0)


def value(x):
    return np.sum(WEIGHTS * (np.asarray(x) - 0.5) ** 2, axis=-1)


def gradient(x):
    return 2.0 * WEIGHTS * (np.asarray(x) - 0.5)


def reused():
    """A gradient written into one buffer that every call overwrites, as a caller's
    preallocated output."""
    out = np.empty(4)

    def into(x):
        out[:] = gradient(x)
        return out
    return into


def read_only(x):
    g = gradient(x)
    g.setflags(write=False)
    return g


# Each route given its fitness and gradient in the form `wrap` makes of NumPy's answer.
ROUTES = {
    "gradient": lambda wrap: dict(fitness=lambda x: float(value(x)),
                                  gradient=lambda x: wrap(gradient(x))),
    "combined": lambda wrap: dict(fitness=lambda x: (wrap(value(x)), wrap(gradient(x))),
                                  combined_gradient=True),
    "batch": lambda wrap: dict(fitness=lambda xs: wrap(value(xs)),
                               gradient=lambda xs: wrap(gradient(xs)), batch=True),
    "batch combined": lambda wrap: dict(fitness=lambda xs: (wrap(value(xs)), wrap(gradient(xs))),
                                        combined_gradient=True, batch=True),
}
METHODS = {"Lbfgsb": lambda: bv.Lbfgsb(seed=1, initial_genome=START),
           "Adam": lambda: bv.FirstOrder(seed=1, initial_genome=START,
                                         step=bv.Adam(learning_rate=0.05)),
           "Mma": lambda: bv.Mma(seed=1, initial_genome=START)}


def run(method, **told):
    return bv.run(genome=GENOME, algorithm=METHODS[method](), stop=bv.Stop(generations=40),
                  **told)


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("route", ROUTES)
def test_a_tensor_that_requires_grad_reads_as_its_numbers(route, method):
    # Refused as "got Tensor" (one genome) or "not an instance of 'ndarray'" (a batch).
    expected = run(method, **ROUTES[route](lambda a: a))
    got = run(method, **ROUTES[route](Tracked))
    assert got.best_fitness == expected.best_fitness
    assert np.array_equal(got.best_genome, expected.best_genome)
    assert got.evaluations == expected.evaluations


@pytest.mark.parametrize("one", [False, True], ids=["tell", "tell_one"])
def test_ask_tell_takes_told_tensors_that_require_grad(one):
    def loop(wrap):
        asking = bv.AskTell(genome=GENOME, algorithm=METHODS["Lbfgsb"](),
                            stop=bv.Stop(generations=40), combined_gradient=True)
        while not asking.done:
            if one:
                ticket, genome = asking.ask_one()
                asking.tell_one(ticket, float(value(genome)), wrap(gradient(genome)))
            else:
                genomes = asking.ask()
                asking.tell(wrap(value(genomes)), wrap(gradient(genomes)))
        return asking.result()

    expected, got = loop(lambda a: a), loop(Tracked)
    assert got.best_fitness == expected.best_fitness
    assert np.array_equal(got.best_genome, expected.best_genome)


@pytest.mark.parametrize("form", [reused(), read_only, lambda x: np.repeat(gradient(x), 2)[::2],
                                  lambda x: gradient(x).tolist()],
                         ids=["reused buffer", "read-only", "strided", "list"])
@pytest.mark.parametrize("method", METHODS)
def test_a_gradient_the_caller_keeps_or_shares_is_read_at_once(method, form):
    # The run keeps no view of an answer: a buffer overwritten at the next call leaves
    # the earlier gradient as it was read.
    expected = run(method, fitness=lambda x: float(value(x)), gradient=gradient)
    got = run(method, fitness=lambda x: float(value(x)), gradient=form)
    assert got.best_fitness == expected.best_fitness
    assert np.array_equal(got.best_genome, expected.best_genome)


def written_into(x):
    """A fitness that writes into its genome after scoring it, as a repair in place."""
    score = value(x)
    x[...] = 0.0
    return score if np.ndim(score) else float(score)


@pytest.mark.parametrize("batch", [False, True], ids=["one", "batch"])
@pytest.mark.parametrize("method", METHODS)
def test_the_gradient_gets_the_genome_as_asked_whatever_the_fitness_writes(method, batch):
    # The gradient callable is called after the fitness, at the genome the fitness got.
    expected = run(method, fitness=value if batch else lambda x: float(value(x)),
                   gradient=gradient, batch=batch)
    got = run(method, fitness=written_into, gradient=gradient, batch=batch)
    assert got.best_fitness == expected.best_fitness
    assert np.array_equal(got.best_genome, expected.best_genome)


@pytest.mark.parametrize("shape", [(1, -1), (-1, 1)])
@pytest.mark.parametrize("route", ["gradient", "combined"])
def test_a_gradient_of_one_row_or_column_is_noted_flattened(route, shape):
    with pytest.raises(TypeError) as refused:
        run("Lbfgsb", **ROUTES[route](lambda a: np.asarray(a).reshape(shape)))
    assert "g.ravel()" in refused.value.__notes__[-1]


def bowl(x):
    return np.sum((np.asarray(x) - 0.5) ** 2, axis=-1)


def slope(x):
    return 2.0 * (np.asarray(x) - 0.5)


def not_finite_below(bad):
    """The bowl's gradient, `bad` in every gene where the first gene is below 1 (the start
    is above)."""
    return lambda xs: np.where(np.asarray(xs)[..., :1] < 1.0, bad, slope(xs))


NOT_FINITE = {
    "gradient": lambda g: dict(fitness=lambda x: float(bowl(x)), gradient=g),
    "combined": lambda g: dict(fitness=lambda x: (float(bowl(x)), g(x)),
                               combined_gradient=True),
    "batch": lambda g: dict(fitness=bowl, gradient=g, batch=True),
    "batch combined": lambda g: dict(fitness=lambda xs: (bowl(xs), g(xs)), batch=True,
                                     combined_gradient=True),
    "parallel": lambda g: dict(fitness=lambda x: float(bowl(x)), gradient=g, parallel=True),
}
ALIKE = {"Lbfgsb": lambda: bv.Lbfgsb(seed=1, initial_genome=[1.5] * 4),
         "Mma": lambda: bv.Mma(seed=1, initial_genome=[1.5] * 4),
         "Adam": lambda: bv.FirstOrder(seed=1, initial_genome=[1.5] * 4,
                                       step=bv.Adam(learning_rate=0.05)),
         "classic Mma": lambda: bv.Mma(seed=1, initial_genome=[1.5] * 4, method="mma")}


def run_alike(method, **told):
    return bv.run(genome=GENOME, algorithm=ALIKE[method](), stop=bv.Stop(generations=300),
                  **told)


@pytest.mark.parametrize("method", ["Lbfgsb", "Mma"])
@pytest.mark.parametrize("bad, said", [(np.nan, "NaN"), (np.inf, "inf")])
@pytest.mark.parametrize("route", NOT_FINITE)
def test_converged_after_a_gradient_that_is_not_finite_is_warned(route, bad, said, method):
    # L-BFGS-B's line search can't pass the wall of NaN gradients, nor Mma its steps: each
    # run ended "converged" 1 above the bowl's least value, and said nothing of why. (Past
    # a wall of inf, L-BFGS-B reached the least value and Mma stopped 0.02 above it.)
    expected = run_alike(method, **NOT_FINITE[route](slope))
    with pytest.warns(RuntimeWarning, match=f"ended \"converged\" after a gradient that held "
                                            f"{said} \\(first at \\[") as warned:
        got = run_alike(method, **NOT_FINITE[route](not_finite_below(bad)))
    assert got.stop_reason == "converged" and len(warned) == 1
    assert got.best_fitness > 0.5 or bad == np.inf
    assert expected.stop_reason == "converged" and expected.best_fitness < 1e-6


@pytest.mark.parametrize("told", [
    dict(fitness=lambda x: float(bowl(x)), gradient=slope),
    dict(fitness=lambda x: float(bowl(x)), gradient=not_finite_below(np.nan)),
], ids=["finite", "never converged"])
def test_no_word_where_the_gradient_stays_finite_or_the_run_ends_otherwise(told):
    # FirstOrder halves its step back from the NaN and ends by its budget here.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = bv.run(genome=GENOME, algorithm=ALIKE["Adam"](), stop=bv.Stop(generations=40),
                   **told)
    assert r.stop_reason == "generations"


def nan_score_below(xs):
    """The bowl, NaN where the first gene is below 1 (the start is above)."""
    xs = np.asarray(xs)
    return np.where(xs[..., 0] < 1.0, np.nan, bowl(xs))


def asked_and_told(method, score, combined, g=slope):
    asking = bv.AskTell(genome=GENOME, algorithm=ALIKE[method](), stop=bv.Stop(generations=300),
                        combined_gradient=combined)
    while not asking.done:
        genomes = asking.ask()
        asking.tell(*((score(genomes), g(genomes)) if combined else (score(genomes),)))
    return asking.result()


# Each route run with `score` (a function of one genome or of a batch's rows) as its scores.
SCORE_ROUTES = {
    **{route: lambda method, score, route=route: run_alike(method, **dict(
        NOT_FINITE[route](slope),
        fitness=score if route == "batch" else
        (lambda xs: (score(xs), slope(xs))) if route == "batch combined" else
        (lambda x: (float(score(x)), slope(x))) if route == "combined" else
        (lambda x: float(score(x)))))
       for route in NOT_FINITE},
    "differences": lambda method, score: bv.run(
        genome=GENOME, algorithm=bv.Lbfgsb(seed=1, initial_genome=[1.5] * 4, gradients="central")
        if method == "Lbfgsb" else ALIKE[method](), fitness=lambda x: float(score(x)),
        stop=bv.Stop(generations=300)),
    "ask tell": lambda method, score: asked_and_told(method, score, True),
    "ask tell by differences": lambda method, score: asked_and_told(method, score, False),
    # The workers score by differences: Lbfgsb's in the module, Mma's in the package.
    "processes": lambda method, score: bv.run(
        genome=GENOME, algorithm=ALIKE[method](), stop=bv.Stop(generations=300),
        fitness=bv.processes(wf.half_bowl if score is bowl else wf.half_bowl_nan_below,
                             workers=min(2, len(os.sched_getaffinity(0))), measure=False)),
}


@pytest.mark.parametrize("method", ["Lbfgsb", "Mma"])
@pytest.mark.parametrize("route", SCORE_ROUTES)
def test_converged_after_scores_that_are_not_finite_is_warned(route, method):
    # L-BFGS-B ended "converged" at 1.0 beside the wall of NaN scores, the bowl's least value
    # 0, without a word; the scores are read in the module on most of these routes.
    expected = SCORE_ROUTES[route](method, bowl)
    with pytest.warns(RuntimeWarning, match="ended \"converged\" after ") as warned:
        got = SCORE_ROUTES[route](method, nan_score_below)
    assert got.stop_reason == "converged" and got.best_fitness > 0.5 and len(warned) == 1
    said = str(warned[0].message)
    if ("differences" in route or route == "processes") and method == "Mma":
        # Mma's differences are the package's: the module gets their gradient.
        assert "a gradient that held NaN (first at [" in said
    else:
        count = int(said.split(" after ")[1].split()[0])
        assert count >= 1 and " not finite numbers (NaN or None; first at [" in said
        first = np.array(said.split("first at ")[1].split("]")[0].strip("[").split(", "),
                         dtype=float)
        assert first[0] < 1.0 and np.all(np.abs(first) <= 2.0)
    assert list(got) == list(expected) and expected.best_fitness < 1e-6


def test_a_built_in_problems_scores_that_are_not_finite_are_warned():
    with pytest.warns(RuntimeWarning, match=r"after 1 score that was not a finite number "
                                            r"\(inf; first at \[1e\+100, 1\.0\]\)"):
        r = bv.run(genome=bv.Real(bounds=[(-1e200, 1e200)] * 2), problem=bv.problems.Rosenbrock(
            dimensions=2), algorithm=bv.Lbfgsb(seed=1, initial_genome=[1e100, 1.0]),
            stop=bv.Stop(generations=100))
    assert r.stop_reason == "converged" and r.best_fitness == np.inf


def staged(score, generations, gradient=slope, method="Lbfgsb", on_stage=lambda i: None):
    return bv.run(genome=GENOME, fitness=lambda x: float(score(x)), gradient=gradient,
                  algorithm=bv.Continuation(algorithm=ALIKE.get(method, method)(), stages=3,
                                            generations=generations),
                  on_stage=on_stage, stop=bv.Stop(generations=400))


def wall(x):
    x = np.asarray(x)
    return float("nan") if x[0] < 0.5 else float(np.sum((x - 0.4) ** 2))


def test_a_polish_that_converged_after_scores_that_are_not_finite_says_so():
    with pytest.warns(RuntimeWarning, match="De's polish \\(lbfgsb\\) ended \"converged\" "
                                            "\\(result.polish\\[\"stop_reason\"\\]\\) after "
                                            "[0-9]+ scores that were not finite") as warned:
        # (Without the end's small steps, which walk the wall's edge past Lbfgsb's point and
        # end the run on its budget.)
        r = bv.run(genome=GENOME, algorithm=bv.De(seed=0, polish_sweep_fine=False),
                   fitness=wall, stop=bv.Stop(evaluations=3000))
    assert len(warned) == 1 and r.polish["stop_reason"] == "converged"


def wrong_sign(xs):
    return -gradient(xs)


def other_component(xs):
    """The weighted bowl's gradient with its first component another function's."""
    g = np.array(gradient(xs), dtype=np.float64)
    g[..., 0] = 2.0 * (np.asarray(xs)[..., 0] + 0.7)
    return g


def noisy(xs):
    """The weighted bowl with an error of deviation 1e-6, drawn from each genome's bytes
    (the same genome, the same error, in any order of calls)."""
    rows = np.atleast_2d(np.asarray(xs, dtype=np.float64))
    error = [np.random.default_rng(zlib.crc32(row.tobytes())).standard_normal() for row in rows]
    return value(xs) + 1e-6 * (np.array(error) if np.ndim(xs) == 2 else error[0])


# A Continuation's stages of a faulty score or gradient, and what each stage that finished
# says it ended after, or as.
STAGE_FAULTS = {
    "scores": (nan_score_below, slope, "Lbfgsb", "after "),
    "gradients": (bowl, not_finite_below(np.nan), "Lbfgsb",
                  "after a gradient that held NaN (first at ["),
    **{fault: (score, g, "Lbfgsb", "as L-BFGS-B's line search found no lower point")
       for fault, score, g in [("sign", value, wrong_sign), ("component", value, other_component),
                               ("noise", noisy, gradient)]},
    "learning rate FirstOrder": (value, gradient, lambda: bv.FirstOrder(
        seed=1, initial_genome=[1.5] * 4, step=bv.Gradient(learning_rate=1e-14)),
        "as FirstOrder's steps became too short to move the point"),
}


@pytest.mark.parametrize("case", STAGE_FAULTS)
def test_each_stage_that_finished_after_values_not_finite_or_short_of_its_tolerance_says_so(
        case):
    # Each stage of a gradient of the wrong sign, of another function in one gene, of a
    # score with an error of 1e-6 or of a learning rate of 1e-14 ended "finished" where its
    # method gave up, as the run alone does, and said nothing of it.
    score, g, method, words = STAGE_FAULTS[case]
    with pytest.warns(RuntimeWarning) as warned:
        r = staged(score, 100, gradient=g, method=method)
    assert [s["end"] for s in r.stages] == ["finished"] * 3
    said = [str(w.message) for w in warned]
    assert [s.split(" of the Continuation ended \"finished\"")[0] for s in said] == [
        "stage 0", "stage 1", "stage 2"]
    assert all(f"(its method converged) {words}" in s for s in said)
    if case not in ("scores", "gradients"):
        assert all("the gradient against differences" in s for s in said)
        assert all(float(s.split(" is ")[1].split(",")[0]) > 1e-5 for s in said)
    if case != "scores":
        return
    # The first stage walks to the wall; the others start beside it.
    counts = [int(s.split(" after ")[1].split()[0]) for s in said]
    assert counts[0] > counts[1] >= 1 and counts[1] == counts[2]


def scored(route, method, score, g, ends=None, algorithm=None):
    """A run of `method` on one of the routes, `score` its scores and `g` its gradient;
    `ends` gets running.converged at the last generation."""
    if route == "ask tell":
        return asked_and_told(method, score, True, g)

    def one(x):
        return float(score(x))
    told = {"gradient": dict(fitness=one, gradient=g),
            "combined": dict(fitness=lambda x: (one(x), g(x)), combined_gradient=True),
            "batch": dict(fitness=score, gradient=g, batch=True),
            "batch combined": dict(fitness=lambda xs: (score(xs), g(xs)), batch=True,
                                   combined_gradient=True),
            "parallel": dict(fitness=one, gradient=g, parallel=True),
            "differences": dict(fitness=one)}[route]
    control = None if ends is None else (lambda running, *rest: ends.update(
        why=running.converged))
    return bv.run(genome=GENOME, algorithm=algorithm or ALIKE[method](), control=control,
                  stop=bv.Stop(generations=300), **told)


GAVE_UP_ROUTES = ["gradient", "combined", "batch", "batch combined", "parallel", "ask tell"]
# What ended each method's run short of its tolerance, as the warning names it.
GAVE_UP = {
    **{f"{fault} Lbfgsb": ("Lbfgsb", score, g, "line_search", "the projected gradient",
                           "gradient_tolerance=1e-05") for fault, score, g in [
        ("sign", value, wrong_sign), ("component", value, other_component),
        ("noise", noisy, gradient)]},
    **{f"{fault} Mma": ("Mma", score, g, "step", "the KKT residual",
                        "a thousand times kkt_tolerance (1e-06)") for fault, score, g in [
        ("sign", value, wrong_sign), ("noise", noisy, gradient)]},
}


@pytest.mark.parametrize("route", GAVE_UP_ROUTES)
@pytest.mark.parametrize("case", GAVE_UP)
def test_converged_where_the_method_gave_up_short_of_its_tolerance_is_warned(case, route):
    # L-BFGS-B's line search found no lower point and Mma's steps shrank, with a gradient of
    # the wrong sign (the run ended at its start, 10 above the least value), of another
    # function in one gene (0.37 above), or on an error of 1e-6 in the score (at the error's
    # depth, no lower point to be found by the gradient): each run said "converged", as one
    # that met its tolerance, and nothing more.
    method, score, g, criterion, judged, told = GAVE_UP[case]
    expected = scored(route, method, value, gradient)
    ends = {}
    with pytest.warns(RuntimeWarning, match=rf"ended \"converged\" as .* \(running.converged "
                                            rf"\"{criterion}\"\), where {judged} is ") as warned:
        got = scored(route, method, score, g, None if route == "ask tell" else ends)
    said = str(warned[0].message)
    assert len(warned) == 1 and got.stop_reason == "converged"
    assert ends.get("why", criterion) == criterion
    size = float(said.split(f"{judged} is ")[1].split(",")[0])
    limit = float(told.split("(")[-1].rstrip(")").split("=")[-1])
    assert size > limit and f"above {told}: the end need not be a minimum" in said
    assert "check the gradient against differences" in said and "noise" in said
    assert list(got) == list(expected) and expected.best_fitness < 1e-6


@pytest.mark.parametrize("method, said", [
    ("Lbfgsb", "its gradient comes from differences"),
    ("FirstOrder", "check the learning rate; the gradient against differences"),
])
def test_gave_up_by_differences_or_by_a_step_too_short_to_move_says_what_to_check(method, said):
    # L-BFGS-B's central differences of an error of 1e-6 end where the differences are
    # the error's; a learning rate of 1e-14 leaves the start where it is.
    made = bv.Lbfgsb(seed=1, initial_genome=[1.5] * 4, gradients="central") \
        if method == "Lbfgsb" else bv.FirstOrder(seed=1, initial_genome=[1.5] * 4,
                                                  step=bv.Gradient(learning_rate=1e-14))
    with pytest.warns(RuntimeWarning, match="ended \"converged\" as ") as warned:
        r = scored("differences" if method == "Lbfgsb" else "gradient", method,
                   noisy if method == "Lbfgsb" else value, gradient, algorithm=made)
    assert len(warned) == 1 and said in str(warned[0].message) and r.stop_reason == "converged"
    assert method == "Lbfgsb" or r.best_fitness == pytest.approx(float(value([1.5] * 4)))


def rosenbrock4(xs):
    xs = np.asarray(xs)
    return np.sum(100.0 * (xs[..., 1:] - xs[..., :-1] ** 2) ** 2 + (1.0 - xs[..., :-1]) ** 2,
                  axis=-1)


# A score whose digits can't tell the difference step apart: float32's (JAX's default), or
# whole numbers. Each (method, score, float64 score, the words).
FLAT_DIFFERENCES = {
    **{f"float32 {name} {method}": (method, lambda xs, f=f: np.float32(f(xs))
                                    if np.ndim(xs) == 1 else f(xs).astype(np.float32),
                                    f, "a float32 holds exactly")
       for name, f in (("bowl", value), ("rosenbrock", rosenbrock4))
       for method in ("Lbfgsb", "Adam", "Mma")},
    **{f"whole numbers {method}": (method, lambda xs: np.floor(value(xs) + 20.0), None,
                                   "of its evaluations, its start and its difference points")
       for method in ("Lbfgsb", "Adam", "Mma")},
    # A plateau of a value no float32 holds: Mma, whose difference points are the
    # package's, said "converged" there and nothing more.
    **{f"plateau {method}": (method, lambda xs: np.full(np.shape(xs)[:-1], 20.1)
                             if np.ndim(xs) > 1 else 20.1, None,
                             "of its evaluations, its start and its difference points")
       for method in ("Lbfgsb", "Adam", "Mma")},
}
FLAT_ALGORITHMS = {"Lbfgsb": lambda: bv.Lbfgsb(seed=1, initial_genome=START),
                   "Adam": lambda: bv.FirstOrder(seed=1, initial_genome=START,
                                                 step=bv.Adam(learning_rate=0.05)),
                   "Mma": lambda: bv.Mma(seed=1, initial_genome=START)}


def by_differences(method, score, route):
    settings = dict(genome=GENOME, algorithm=FLAT_ALGORITHMS[method](),
                    stop=bv.Stop(generations=3000))
    if route == "ask tell":
        with bv.AskTell(**settings) as asked:
            while not asked.done:
                asked.tell([score(np.asarray(x)) for x in asked.ask()])
            return asked.result()
    return bv.run(fitness=score, batch=route == "batch", **settings)


@pytest.mark.parametrize("route", ["serial", "batch", "ask tell"])
@pytest.mark.parametrize("case", FLAT_DIFFERENCES)
def test_converged_on_differences_the_score_cant_tell_apart_is_warned(case, route):
    # A float32 score's differences over a step of 1.5e-8 are exactly 0, so each method met
    # its gradient's tolerance where it stood: L-BFGS-B 6.4 above the bowl's least value
    # and 271 above Rosenbrock's, at or near its start, and said "converged" and nothing
    # more; on whole numbers every method ended at its start.
    method, score, exact, said = FLAT_DIFFERENCES[case]
    with pytest.warns(RuntimeWarning, match="ended \"converged\" \\(running.converged ") \
            as warned:
        got = by_differences(method, score, route)
    told = [str(w.message) for w in warned if "ended \"converged\"" in str(w.message)]
    assert got.stop_reason == "converged" and len(told) == 1 and said in told[0]
    assert "need not be a minimum" in told[0] and got.best_fitness > 1.0
    if exact is not None:
        # The same score in float64 runs on to the least value, without a word.
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            expected = by_differences(method, lambda xs: exact(xs) if np.ndim(xs) > 1
                                      else float(exact(xs)), route)
        assert expected.best_fitness < 1e-2


# A whole-number score least on the bound its start is at, the gradient pointing out: the
# projected gradient is 0 there, the differences are not, and each method warned that its
# differences were exactly 0, at the least value.
HELD_BY_A_BOUND = {"Lbfgsb": bv.Lbfgsb, "Adam": bv.FirstOrder, "Mma": bv.Mma}


@pytest.mark.parametrize("corner", [False, True], ids=["a bound", "a corner"])
@pytest.mark.parametrize("method", HELD_BY_A_BOUND)
def test_a_start_held_by_its_bounds_at_the_least_value_says_nothing(method, corner):
    genes = 2 if corner else 1
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * genes),
                   algorithm=HELD_BY_A_BOUND[method](seed=1, initial_genome=[1.0] * genes),
                   stop=bv.Stop(generations=50),
                   fitness=lambda x: float(np.sum((np.asarray(x) - 3.0) ** 2)))
    assert r.stop_reason == "converged" and r.best_fitness == 4.0 * genes


# Scores past float32's largest value, by Mma's differences: the test of a score float32
# holds cast each to float32, and NumPy warned of the overflow from the package's code.
PAST_FLOAT32 = {
    "plateau": lambda x: 1e300,
    "cliff": lambda x: -1e300 if x[0] < 0.7 else float(np.sum((x - 0.5) ** 2)),
}


@pytest.mark.parametrize("case", PAST_FLOAT32)
def test_a_score_past_float32_s_range_brings_no_warning_of_numpy_s(case):
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        r = bv.run(genome=bv.Real(bounds=[(-2.0, 2.0)] * 3),
                   algorithm=bv.Mma(seed=1, initial_genome=[1.0] * 3),
                   stop=bv.Stop(generations=50), fitness=PAST_FLOAT32[case])
    assert r.stop_reason == "converged" and abs(r.best_fitness) == 1e300
    assert all(str(w.message).startswith("the run ended \"converged\"") for w in warned)


# Runs of three starts whose every start gave up, each from a random point past the first.
GAVE_UP_EACH_START = {
    "sign Lbfgsb": (lambda: bv.Lbfgsb(seed=1, initial_genome=[1.5] * 4, restarts=2), value,
                    wrong_sign, "line_search"),
    "noise Lbfgsb": (lambda: bv.Lbfgsb(seed=1, initial_genome=[1.5] * 4, restarts=2), noisy,
                     gradient, "line_search"),
    "learning rate FirstOrder": (lambda: bv.FirstOrder(
        seed=1, initial_genome=[1.5] * 4, restarts=2, step=bv.Gradient(learning_rate=1e-14)),
        value, gradient, "step"),
}


@pytest.mark.parametrize("case", GAVE_UP_EACH_START)
def test_restarts_that_each_gave_up_are_warned_wherever_the_best_is(case):
    # The best of three starts is one's end; where each start gave up, so did the best's.
    made, score, g, criterion = GAVE_UP_EACH_START[case]
    with pytest.warns(RuntimeWarning, match=rf"\(running.converged \"{criterion}\"\), where "
                                            ) as warned:
        r = scored("gradient", None, score, g, algorithm=made())
    assert len(warned) == 1 and r.stop_reason == "converged"
    assert str(warned[0].message).endswith(" (each of its 3 starts ended so)")


@pytest.mark.parametrize("method, route", [
    *((method, route) for method in ("Adam", "classic Mma") for route in GAVE_UP_ROUTES),
    ("maximizing Adam", "combined")])
def test_converged_uphill_of_the_best_is_warned(method, route):
    # Along a gradient of the wrong sign FirstOrder and Mma's classic method climbed to the
    # far corner, 22.5 against the start's 10, where that gradient points out of the bounds
    # and so met its tolerance: each said "converged" of the worst point it saw.
    sense = -1.0 if method.startswith("maximizing") else 1.0
    method = method.removeprefix("maximizing ")
    made = ALIKE[method]()
    words = r"ended \"converged\" \(running.converged \"(gradient|kkt)\"\) at a point whose score "
    with pytest.warns(RuntimeWarning, match=words) as warned:
        if sense > 0:
            got = scored(route, method, value, wrong_sign, algorithm=made)
        else:
            told = dict(fitness=lambda x: (-float(value(x)), gradient(x)),
                        combined_gradient=True, objectives="maximize")
            got = bv.run(genome=GENOME, algorithm=made, stop=bv.Stop(generations=300), **told)
    said = str(warned[0].message)
    assert len(warned) == 1 and got.stop_reason == "converged"
    assert f"{'below' if sense < 0 else 'above'} its best, {got.best_fitness:.6g}: " in said
    end = float(said.split("score ")[1].split()[0])
    assert sense * end == pytest.approx(float(value([2.0] * 4)))
    assert got.best_fitness == sense * float(value([1.5] * 4))


def rastrigin(x):
    x = np.asarray(x)
    return float(10.0 * len(x) + np.sum(x * x - 10.0 * np.cos(2.0 * np.pi * x)))


def rastrigin_gradient(x):
    x = np.asarray(x)
    return 2.0 * x + 20.0 * np.pi * np.sin(2.0 * np.pi * x)


def last_stage_wrong(method):
    """Two stages from the start, the second's gradient of the wrong sign."""
    stage = [0]
    return bv.run(genome=GENOME, fitness=lambda x: float(value(x)),
                  gradient=lambda x: gradient(x) if stage[0] == 0 else wrong_sign(x),
                  algorithm=bv.Continuation(algorithm=ALIKE[method](), stages=2,
                                            generations=300),
                  on_stage=lambda i: stage.__setitem__(0, i), stop=bv.Stop(generations=2000))


# Runs whose end climbed from their best where the single start's rule doesn't look: the
# last stage of a Continuation, and restarts that each climbed from the first point scored.
CLIMBED = {
    "last stage classic Mma": (lambda: last_stage_wrong("classic Mma"), "stage 1 of the "),
    # The first stage climbed to the far corner, where the second began and ended at once.
    "first stage Adam": (lambda: bv.run(
        genome=GENOME, fitness=lambda x: float(value(x)), gradient=wrong_sign,
        algorithm=bv.Continuation(algorithm=ALIKE["Adam"](), stages=2, generations=300),
        on_stage=lambda i: None, stop=bv.Stop(generations=2000)), "stage 0 of the "),
    "restarts Adam": (lambda: bv.run(
        genome=GENOME, algorithm=bv.FirstOrder(seed=1, initial_genome=[1.5] * 4, restarts=2,
                                               step=bv.Adam(learning_rate=0.05)),
        fitness=lambda x: float(value(x)), gradient=wrong_sign,
        stop=bv.Stop(generations=2000)), "of its 3 starts"),
}


@pytest.mark.parametrize("case", CLIMBED)
def test_converged_uphill_in_the_last_stage_or_each_start_is_warned(case):
    made, said = CLIMBED[case]
    with pytest.warns(RuntimeWarning, match="at a point whose score") as warned:
        got = made()
    words = [str(w.message) for w in warned if "at a point whose score" in str(w.message)]
    assert len(words) == 1 and said in words[0]
    assert got.stop_reason == "converged"
    end = float(words[0].split("score ")[1].split()[0])
    best = float(re.search(r"best, ([-+.e0-9]+)", words[0]).group(1))
    assert end > best + 1.0


def on_bound(xs):
    return np.sum((np.asarray(xs) - 3.0) ** 2, axis=-1)


def quartic(xs):
    return np.sum((np.asarray(xs) - 0.5) ** 4, axis=-1)


def scaled(answer, scale):
    """A (value, gradient) answer of a problem `scale` times as large."""
    value, gradient = answer
    return scale * float(value), scale * np.asarray(gradient)


def valley(x):
    """Rosenbrock's function of 2 genes, whose valley Mma's steps end in just above its KKT
    tolerance."""
    x = np.asarray(x)
    height = 100.0 * (x[1] - x[0] ** 2) ** 2 + (1.0 - x[0]) ** 2
    return float(height), np.array([-400.0 * x[0] * (x[1] - x[0] ** 2) - 2.0 * (1.0 - x[0]),
                                   200.0 * (x[1] - x[0] ** 2)])


def moved_stages(method):
    centre = [0.5]
    return staged(lambda x: np.sum(WEIGHTS * (np.asarray(x) - centre[0]) ** 2), 100,
                  gradient=lambda x: 2.0 * WEIGHTS * (np.asarray(x) - centre[0]), method=method,
                  on_stage=lambda i: centre.__setitem__(0, 0.5 - 0.6 * i))


def penalty_stages(method):
    """A penalty of sum(x) > 0.5 weighed 1, 100 and 1e4 in turn, from a start of seed 5."""
    weight = [1.0]

    def f(x):
        x = np.asarray(x)
        over = max(0.0, float(np.sum(x)) - 0.5)
        return float(np.sum((x - 0.3) ** 2) + weight[0] * over ** 2), \
            2.0 * (x - 0.3) + 2.0 * weight[0] * over
    start = np.random.default_rng(5).uniform(-2.0, 2.0, 4).tolist()
    made = {"Lbfgsb": bv.Lbfgsb, "Mma": bv.Mma}[method](seed=5, initial_genome=start)
    return bv.run(genome=bv.Real(bounds=[(-3.0, 3.0)] * 4), fitness=f, combined_gradient=True,
                  algorithm=bv.Continuation(algorithm=made, stages=3, generations=300),
                  on_stage=lambda i: weight.__setitem__(0, [1.0, 100.0, 1e4][i]),
                  stop=bv.Stop(generations=2000))


# Runs that meet no score or gradient that is not finite, and runs of the other methods
# that do: none says anything of it, nor has another key.
SILENT = {
    **{f"bound {method}": (lambda method=method: scored("gradient", method, on_bound,
                                                       lambda x: 2.0 * (np.asarray(x) - 3.0)))
       for method in ALIKE},
    **{f"flat {method}": (lambda method=method: scored(
        "combined", method, quartic, lambda x: 4.0 * (np.asarray(x) - 0.5) ** 3))
       for method in ("Lbfgsb", "Mma")},
    "tiny budget": lambda: bv.run(genome=GENOME, algorithm=ALIKE["Lbfgsb"](), fitness=lambda x: (
        float(bowl(x)), slope(x)), combined_gradient=True, stop=bv.Stop(generations=2)),
    # Mma's residual where its steps end follows the problem's scale: 3e-6 on the valley
    # times 100, 4e-5 on a bowl times 1e6, past 1e-6 at their least values.
    **{f"{name} Mma": (lambda scale=scale, fitness=fitness, genes=genes: bv.run(
        genome=bv.Real(bounds=[(-2.0, 2.0)] * genes), algorithm=bv.Mma(seed=1),
        fitness=lambda x: scaled(fitness(x), scale),
        combined_gradient=True, stop=bv.Stop(generations=5000)))
       for name, scale, fitness, genes in (("valley x100", 100.0, valley, 2),
                                           ("valley x1e4", 1e4, valley, 2),
                                           ("bowl x1e6", 1e6, lambda x: (bowl(x), slope(x)), 4))},
    "valley Mma": lambda: bv.run(genome=bv.Real(bounds=[(-2.0, 2.0)] * 2), fitness=valley,
                                 algorithm=bv.Mma(seed=1), combined_gradient=True,
                                 stop=bv.Stop(generations=5000)),
    # With both tolerances 0, L-BFGS-B ends only where its line search finds no lower point.
    "no tolerance": lambda: bv.run(genome=bv.Real(bounds=[(-2.0, 2.0)] * 2), fitness=valley,
                                   algorithm=bv.Lbfgsb(seed=1, gradient_tolerance=0.0,
                                                       function_tolerance=0.0),
                                   combined_gradient=True, stop=bv.Stop(generations=3000)),
    **{f"{route} {method}": (lambda route=route, method=method: SCORE_ROUTES[route](
        method, bowl)) for route in SCORE_ROUTES for method in ("Lbfgsb", "Mma")},
    "Adam": lambda: run_alike("Adam", **NOT_FINITE["gradient"](slope)),
    "problem": lambda: bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 2), problem=bv.problems
                              .Rosenbrock(dimensions=2), algorithm=bv.Lbfgsb(seed=1),
                              stop=bv.Stop(generations=100)),
    **{f"stages {method}": (lambda method=method: staged(bowl, 100, method=method))
       for method in ("Lbfgsb", "Mma", "Adam")},
    # Each stage moves the bowl's centre, as a continuation's changed problem.
    **{f"moved stages {method}": (lambda method=method: moved_stages(method))
       for method in ("Lbfgsb", "Mma")},
    "stages by differences": lambda: staged(bowl, 100, gradient=None),
    **{f"restarts {method}": (lambda made=made: bv.run(
        genome=GENOME, algorithm=made(seed=1, initial_genome=[1.5] * 4, restarts=2),
        fitness=lambda x: float(value(x)), gradient=gradient, stop=bv.Stop(generations=1000)))
       for method, made in {"Lbfgsb": bv.Lbfgsb, "Adam": lambda **kw: bv.FirstOrder(
           step=bv.Adam(learning_rate=0.05), **kw)}.items()},
    # Starts after a first at the least value end at worse minima of their own, descended.
    **{f"restarts {method} from the least value": (lambda made=made: bv.run(
        genome=GENOME, algorithm=made(seed=1, initial_genome=[0.0] * 4, restarts=3),
        fitness=rastrigin, gradient=rastrigin_gradient, stop=bv.Stop(generations=5000)))
       for method, made in {"Lbfgsb": bv.Lbfgsb, "Adam": lambda **kw: bv.FirstOrder(
           step=bv.Adam(learning_rate=0.05), **kw)}.items()},
    # A correct gradient in the last stage ends at its best.
    "last stage right Mma": lambda: staged(bowl, 300, method="classic Mma"),
    # Mma's steps shrink at the least value of the last stage with its KKT residual 2e-6,
    # above a thousand times its tolerance.
    **{f"penalty stages {method}": (lambda method=method: penalty_stages(method))
       for method in ("Lbfgsb", "Mma")},
    "stages cut short": lambda: staged(nan_score_below, 2),
    # Mma's KKT residual of a score of 1e-300 rounds to 0 while its difference points'
    # scores differ: its gradient is no flat one.
    "tiny Mma": lambda: bv.run(genome=GENOME, algorithm=ALIKE["Mma"](),
                               fitness=lambda x: 1e-300 * float(bowl(x)),
                               stop=bv.Stop(generations=300)),
    "polish": lambda: bv.run(genome=GENOME, algorithm=bv.De(seed=0),
                             fitness=lambda x: float(bowl(x)), stop=bv.Stop(evaluations=3000)),
    **{name: (lambda made=made: bv.run(genome=GENOME, algorithm=made(),
                                       fitness=lambda x: float(nan_score_below(x)),
                                       stop=bv.Stop(generations=30)))
       for name, made in {"Ga": lambda: bv.Ga(seed=1), "De": lambda: bv.De(seed=1, polish=0),
                          "Cmaes": lambda: bv.Cmaes(seed=1)}.items()},
}


# The silent runs that end by their method's criterion, met at a minimum.
CONVERGED = {"bound Lbfgsb", "bound Mma", "bound Adam", "bound classic Mma", "flat Lbfgsb",
             "flat Mma", "valley Mma", "valley x100 Mma", "valley x1e4 Mma", "bowl x1e6 Mma",
             "no tolerance", "restarts Lbfgsb", "restarts Adam",
             "restarts Lbfgsb from the least value", "restarts Adam from the least value"}


@pytest.mark.parametrize("case", SILENT)
def test_no_word_of_scores_where_none_is_met_or_the_method_takes_no_gradient(case):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = SILENT[case]()
    assert r.stop_reason == "converged" or case not in CONVERGED
    assert not any(key.startswith("_") for key in r)
    assert "stop_reason" in r and "_not_finite" not in dict(r)


@pytest.mark.parametrize("bad, said", [(np.nan, "NaN"), (np.inf, "inf")])
def test_mma_refusing_its_start_names_the_gene_whose_gradient_is_not_finite(bad, said):
    def g(x):
        out = gradient(x)
        out[2] = bad
        return out
    with pytest.raises(ValueError) as refused:
        run("Mma", fitness=lambda x: float(value(x)), gradient=g)
    assert refused.value.__notes__[-1] == (f"the gradient at {START!r} held {said} in gene 2")


@pytest.mark.parametrize("call, said", [
    (lambda: bv.run(genome=GENOME, algorithm=bv.Lbfgsb(), fitness=value, hess=None,
                    stop=bv.Stop(generations=1)), "no method here takes a Hessian"),
    (lambda: bv.run(genome=GENOME, algorithm=bv.Lbfgsb(), fitness=value, jac="3-point",
                    stop=bv.Stop(generations=1)), "\"3-point\" its gradients=\"central\""),
    (lambda: bv.run(genome=GENOME, algorithm=bv.Lbfgsb(), fitness=value, gradient="3-point",
                    stop=bv.Stop(generations=1)),
     "(scipy's \"3-point\" is gradients=\"central\")"),
    (lambda: bv.AskTell(genome=GENOME, algorithm=bv.Lbfgsb(), hess=None,
                        stop=bv.Stop(generations=1)), "tell the gradients alone"),
    (lambda: bv.Lbfgsb(jac=True), "combined_gradient=True for a fitness returning (value, "
                                  "gradient) as scipy's jac=True"),
    (lambda: bv.Mma(jac="2-point"), "without one Mma takes forward differences"),
    (lambda: bv.Lbfgsb(bounds=[(0, 1)]), "bv.Real(bounds=[(low, high), ...])"),
    (lambda: bv.Mma(tol=1e-8), "kkt_tolerance= (Mma)"),
    (lambda: bv.FirstOrder(options={"maxiter": 5}), "maxiter the run's stop"),
    (lambda: bv.FirstOrder(lr=0.1), "step=bv.Adam(learning_rate=...)"),
    (lambda: bv.FirstOrder(maxiter=5), "bv.Stop(generations=...)"),
])
def test_scipys_and_pytorchs_keywords_say_where_they_go(call, said):
    with pytest.raises(TypeError) as refused:
        call()
    assert said in str(refused.value)


# gradient= beside combined_gradient=True: the callable wins, as the module reads the pair,
# on every route (Mma with constraint functions read the fitness's own gradient and never
# called gradient=); the run says so, and a fitness returning (value, gradient) is refused.
BOTH_GRADIENTS = {
    "Lbfgsb": dict(algorithm=bv.Lbfgsb(seed=1)),
    "Mma": dict(algorithm=bv.Mma(seed=1)),
    "Mma, constraint functions": dict(algorithm=bv.Mma(seed=1),
                                      constraints=[lambda x: x[0] - 2]),
    "batch Adam": dict(algorithm=bv.FirstOrder(seed=1), batch=True),
}


@pytest.mark.parametrize("case", BOTH_GRADIENTS)
def test_a_gradient_callable_beside_a_combined_gradient_wins_and_is_said(case):
    import warnings
    kw = BOTH_GRADIENTS[case]
    alone = value if kw.get("batch") else (lambda x: float(value(x)))
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        both = bv.run(genome=GENOME, stop=bv.Stop(generations=5), gradient=gradient,
                      combined_gradient=True, fitness=alone, **kw)
    said = [w for w in seen if "combined_gradient=True is not used" in str(w.message)]
    assert len(said) == 1
    plain = bv.run(genome=GENOME, stop=bv.Stop(generations=5), gradient=gradient,
                   fitness=alone, **kw)
    assert (both.best_fitness, both.evaluations, both.best_genome.tolist()) == \
        (plain.best_fitness, plain.evaluations, plain.best_genome.tolist())
    paired = ((lambda m: (value(m), gradient(m))) if kw.get("batch")
              else (lambda x: (float(value(x)), gradient(x))))
    with pytest.warns(UserWarning, match="combined_gradient=True is not used"), \
            pytest.raises((TypeError, ValueError)):
        bv.run(genome=GENOME, stop=bv.Stop(generations=5), gradient=gradient,
               combined_gradient=True, fitness=paired, **kw)


def test_scipys_bounds_object_is_a_genomes_bounds():
    scipy = pytest.importorskip("scipy.optimize")
    assert bv.Real(bounds=scipy.Bounds([-1.0, 0.0], [1.0, 2.0])).to_dict() == \
        bv.Real(bounds=[(-1.0, 1.0), (0.0, 2.0)]).to_dict()


def test_jax_value_and_grad_as_the_fitness():
    jax = pytest.importorskip("jax")
    jnp = pytest.importorskip("jax.numpy")
    f = jax.value_and_grad(lambda x: jnp.sum(jnp.asarray(WEIGHTS) * (x - 0.5) ** 2))
    r = run("Lbfgsb", fitness=f, combined_gradient=True)
    batched = run("Lbfgsb", fitness=jax.vmap(f), combined_gradient=True, batch=True)
    # JAX computes in float32 unless told otherwise: 7 digits of the genes.
    assert r.stop_reason == "converged" and r.best_fitness < 1e-10
    assert batched.best_fitness == r.best_fitness


def test_torch_tensors_with_and_without_their_graph():
    torch = pytest.importorskip("torch")

    def pair(x):
        t = torch.tensor(x, requires_grad=True)
        y = torch.sum(torch.from_numpy(WEIGHTS) * (t - 0.5) ** 2)
        y.backward()
        return float(y.detach()), t.grad

    def graph(x):
        t = torch.tensor(x, requires_grad=True)
        return 2.0 * torch.from_numpy(WEIGHTS) * (t - 0.5)

    expected = run("Lbfgsb", fitness=lambda x: float(value(x)), gradient=gradient)
    for told in (dict(fitness=pair, combined_gradient=True),
                 dict(fitness=lambda x: float(value(x)), gradient=graph)):
        got = run("Lbfgsb", **told)
        assert got.best_fitness == expected.best_fitness
        assert np.array_equal(got.best_genome, expected.best_genome)
