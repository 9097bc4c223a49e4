"""Mma under equalities: each becomes two rows whose band starts wide and narrows, so
that both methods converge on the equality's own tolerance (a band of 2e-6 held from
the start left "gcmma" crawling across it); a run resumed from a checkpoint, under the
same or a changed stop, an AskTell loop and a Continuation keep the bits, on any thread
count."""

import json
import math
import pathlib
import warnings

import numpy as np
import pytest

import brenvald as bv

TOL = 1e-6


def circle_h(x):
    return float(x[0] ** 2 + x[1] ** 2 - 1.0)


# name: bounds, start, objective, its gradient, equalities (h, dh), inequalities (g, dg),
# the optimum (SLSQP's to 1e-15 where not known in closed form).
PROBLEMS = {
    "one": ([(-2.0, 2.0)] * 2, [1.0, 0.0], lambda x: float(x[0] + x[1]),
            lambda x: np.ones(2), [(circle_h, lambda x: 2 * x)], [], -math.sqrt(2.0)),
    "two": ([(-3.0, 3.0)] * 3, [0.0, 0.0, 0.0], lambda x: float(x @ x), lambda x: 2 * x,
            [(lambda x: float(x.sum()) - 1.0, lambda x: np.ones(3)),
             (lambda x: float(x[0] ** 2 + x[1] - x[2]) - 0.5,
              lambda x: np.array([2 * x[0], 1.0, -1.0]))], [], 0.3969356721906067),
    "mixed": ([(-3.0, 3.0)] * 3, [1.0, 0.0, 0.0],
              lambda x: float((x[0] - 2) ** 2 + (x[1] - 1) ** 2 + x[2] ** 2),
              lambda x: np.array([2 * (x[0] - 2), 2 * (x[1] - 1), 2 * x[2]]),
              [(lambda x: float(x @ x) - 2.0, lambda x: 2 * x)],
              [(lambda x: float(x[0] + x[1]) - 1.0, lambda x: np.array([1.0, 1.0, 0.0]))],
              2.267949180735137),
}


def constraints_of(problem, gradients):
    """The constraints as functions: with their Jacobians as scipy's dicts, or as
    bv.Equality and plain functions (Jacobians by differences)."""
    _, _, _, _, eqs, ineqs, _ = PROBLEMS[problem]
    if gradients:
        return ([{"type": "eq", "fun": h, "jac": dh} for h, dh in eqs]
                + [{"type": "ineq", "fun": lambda x, g=g: -g(x), "jac": lambda x, d=dg: -d(x)}
                   for g, dg in ineqs])
    return [bv.Equality(h, TOL) for h, _ in eqs] + [g for g, _ in ineqs]


def solve(problem, method, gradients, generations=400, **settings):
    bounds, start, f, df, _, _, _ = PROBLEMS[problem]
    kwargs = dict(gradient=df) if gradients else {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return bv.run(genome=bv.Real(bounds=bounds),
                      algorithm=bv.Mma(method=method, initial_genome=start, seed=1, **settings),
                      stop=bv.Stop(generations=generations), fitness=f,
                      constraints=constraints_of(problem, gradients), **kwargs)


def meets(problem, x):
    _, _, _, _, eqs, ineqs, _ = PROBLEMS[problem]
    return all(abs(h(x)) <= TOL for h, _ in eqs) and all(g(x) <= 0.0 for g, _ in ineqs)


CASES = [(m, gradients, p) for p in PROBLEMS for m in ("gcmma", "mma")
         for gradients in (True, False)]


@pytest.mark.parametrize("method, gradients, problem", CASES)
def test_equalities_converge_within_their_tolerance(method, gradients, problem):
    result = solve(problem, method, gradients)
    x = np.asarray(result.best_genome)
    if (method, gradients, problem) == ("mma", False, "mixed"):
        # The classic method cycles there, as it does with a fixed band: it never says
        # converged, and ends near the constraints and the optimum.
        assert result.stop_reason == "generations"
        assert result.violation < 1e-5
        assert result.best_fitness == pytest.approx(PROBLEMS[problem][-1], abs=1e-2)
        return
    assert result.stop_reason == "converged"
    # A fixed band of 2e-6 took gcmma past 400 iterations on the circle.
    assert result.generations <= 250
    assert meets(problem, x) and result.violation == 0.0
    assert result.best_fitness == pytest.approx(PROBLEMS[problem][-1], abs=1e-5)

def test_the_package_relaxes_the_rows_of_equalities_alone(tmp_path):
    # The rows relaxed are written into the run's settings, as the checkpoint keeps them.
    path = tmp_path / "run.ckpt"
    bounds, start, f, _, _, _, _ = PROBLEMS["mixed"]
    bv.run(genome=bv.Real(bounds=bounds), algorithm=bv.Mma(initial_genome=start, seed=1),
           stop=bv.Stop(generations=2), fitness=f, constraints=constraints_of("mixed", False),
           checkpoint=path, checkpoint_every=1)
    assert b'"relaxed_constraints":[0,1]' in path.read_bytes()
    # A range with lb == ub is an equality too; inequalities alone relax nothing, and the
    # run keeps its bits.
    from brenvald import _constraints
    rows = _constraints.constraint_set([
        lambda x: x[0], {"type": "eq", "fun": lambda x: [x[0], x[1]]},
        {"type": "ineq", "fun": lambda x: x[1]}])
    rows.inequality_count(np.zeros(2))
    assert rows.equality_rows() == [1, 2, 3, 4]
    alone = [lambda x: x[0] + x[1] - 1.0]
    runs = [bv.run(genome=bv.Real(bounds=bounds[:2]),
                   algorithm=bv.Mma(initial_genome=[0.0, 0.0], seed=1, **extra),
                   stop=bv.Stop(generations=50), fitness=lambda x: float((x - 2) @ (x - 2)),
                   constraints=alone) for extra in ({}, {"relaxed_constraints": []})]
    assert runs[0].best_genome.tolist() == runs[1].best_genome.tolist()
    assert runs[0].generations == runs[1].generations


def resumed(tmp_path, method, gradients, split, total):
    """The run to `total` generations, and the same run checkpointed at `split` and
    resumed to `total`."""
    path = tmp_path / f"{method}{gradients}{split}.ckpt"
    bounds, start, f, df, _, _, _ = PROBLEMS["mixed"]
    kwargs = dict(gradient=df) if gradients else {}
    common = dict(genome=bv.Real(bounds=bounds), fitness=f,
                  algorithm=bv.Mma(method=method, initial_genome=start, seed=1),
                  constraints=constraints_of("mixed", gradients), **kwargs)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        whole = bv.run(**common, stop=bv.Stop(generations=total))
        bv.run(**common, stop=bv.Stop(generations=split), checkpoint=path, checkpoint_every=1)
        back = bv.run(**common, stop=bv.Stop(generations=total), resume=path)
    return whole, back


@pytest.mark.parametrize("method, gradients, split, total", [
    ("gcmma", True, 5, 400), ("gcmma", False, 12, 400), ("mma", True, 3, 400),
    ("mma", False, 7, 30),
    # Checkpointed at the start, before the band's widths are measured.
    ("gcmma", False, 0, 400),
])
def test_a_resumed_run_equals_the_unbroken_one(tmp_path, method, gradients, split, total):
    whole, back = resumed(tmp_path, method, gradients, split, total)
    for key in ("best_genome", "best_fitness", "violation", "generations", "evaluations",
                "stop_reason"):
        assert np.array_equal(np.asarray(back[key]), np.asarray(whole[key])), key


def rows_and_jacobian(problem, x):
    """The inequality rows Mma is told for `problem` at x (an equality as h - TOL and
    -h - TOL, then the inequalities) and their Jacobian."""
    _, _, _, _, eqs, ineqs, _ = PROBLEMS[problem]
    rows, jac = [], []
    for h, dh in eqs:
        rows += [h(x) - TOL, -h(x) - TOL]
        jac += [dh(x), -dh(x)]
    for g, dg in ineqs:
        rows.append(g(x))
        jac.append(dg(x))
    return np.array(rows), np.array(jac)


def test_ask_tell_with_relaxed_rows_runs_as_run_does():
    bounds, start, f, df, _, _, fstar = PROBLEMS["two"]
    algorithm = bv.Mma(method="gcmma", initial_genome=start, seed=1,
                       relaxed_constraints=[0, 1, 2, 3])
    common = dict(genome=bv.Real(bounds=bounds), algorithm=algorithm,
                  stop=bv.Stop(generations=400), constraints=4)
    loop = bv.AskTell(**common, combined_gradient=True)
    while not loop.done:
        (x,) = loop.ask()
        c, j = rows_and_jacobian("two", x)
        loop.tell([f(x)], [df(x)], constraint_values=[c], jacobians=[j])
    asked = loop.result()

    def combined(x):
        c, j = rows_and_jacobian("two", x)
        return f(x), df(x), c, j
    ran = bv.run(**common, fitness=combined, combined_gradient=True)
    assert asked.stop_reason == ran.stop_reason == "converged"
    assert asked.best_genome.tolist() == ran.best_genome.tolist()
    assert ran.best_fitness == pytest.approx(fstar, abs=1e-5) and ran.violation == 0.0


def test_a_continuation_of_mma_meets_the_equality():
    bounds, start, f, _, _, _, fstar = PROBLEMS["one"]
    stages = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        result = bv.run(genome=bv.Real(bounds=bounds),
                        algorithm=bv.Continuation(
                            algorithm=bv.Mma(initial_genome=start, seed=1), stages=2,
                            generations=200),
                        stop=bv.Stop(generations=400), fitness=f,
                        constraints=[bv.Equality(circle_h, TOL)],
                        on_stage=lambda stage: stages.append(stage))
    assert meets("one", np.asarray(result.best_genome)) and result.violation == 0.0
    assert result.best_fitness == pytest.approx(fstar, abs=1e-5)


def test_the_thread_count_changes_nothing(isolated):
    code = """
        import json, os, sys, warnings
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from test_mma_equalities import CASES, solve
        warnings.simplefilter("ignore")
        out = []
        for method, gradients, problem in CASES:
            r = solve(problem, method, gradients, generations=60, parallel_sums=True)
            out.append([r.best_genome.tolist(), r.generations, r.evaluations])
        print(json.dumps(out))
    """
    here = repr(str(pathlib.Path(__file__).parent))
    one = isolated(code.replace("CPUS", "1").replace("HERE", here))
    many = isolated(code.replace("CPUS", "4").replace("HERE", here))
    assert json.loads(one) == json.loads(many)
