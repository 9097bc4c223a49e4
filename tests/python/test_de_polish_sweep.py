"""De.polish_sweep: after the polish's Lbfgsb, sweeps over the genes one at a time, within the
budget, with one result, history and checkpoints that resume bit for bit."""

import json
import shutil

import numpy as np
import pytest

import brenvald as bv

GENES = 10
REAL = bv.Real(bounds=[(-5.0, 5.0)] * GENES)
BUDGET = 1500
# Styblinski-Tang moved by 0.4, 0 at its optimum: De's share of 1,500 evaluations leaves
# one gene of seed 1 in the wrong basin (14.1), which Lbfgsb cannot leave.
LEAST = GENES * 39.16616570377142


def tang(x):
    t = np.asarray(x, dtype=np.float64) - 0.4
    return float(0.5 * np.sum(t ** 4 - 16.0 * t ** 2 + 5.0 * t) + LEAST)


def rotated_bowl(x):
    # Genes that interact: a gene moved alone gains nothing once Lbfgsb converged.
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum((x - 1.0) ** 2) + 0.5 * np.sum((x[1:] - x[:-1]) ** 2))


def swept(points=8, stop=None, **kw):
    kw.setdefault("fitness", tang)
    return bv.run(genome=kw.pop("genome", REAL),
                  algorithm=bv.De(seed=1, polish_sweep=points, **kw.pop("de", {})),
                  stop=stop or bv.Stop(evaluations=BUDGET), **kw)


def bits(r):
    out = {k: (v.tolist() if isinstance(v, np.ndarray) else v) for k, v in r.items()
           if k not in ("seconds", "history")}
    if "history" in r:
        out["history"] = {k: v.tolist() for k, v in r.history.items() if k != "seconds"}
    return json.dumps(out, sort_keys=True)


@pytest.mark.parametrize("kw", [
    {},
    {"batch": True, "fitness": lambda xs: [tang(x) for x in xs]},
    {"objectives": "maximize", "fitness": lambda x: -tang(x)},
], ids=["plain", "batch", "maximize"])
def test_a_gene_left_in_a_wrong_basin_is_swept_out_of_it_within_the_budget(kw):
    plain = bv.run(genome=REAL, algorithm=bv.De(seed=1), stop=bv.Stop(evaluations=BUDGET),
                   fitness=tang)
    r = swept(history=True, **kw)
    assert tang(plain.best_genome) > 14.0 and tang(r.best_genome) < 1e-9
    assert r.polish["moved"] == 1 and r.polish["sweeps"] >= 1
    assert plain.evaluations < r.evaluations <= BUDGET
    ev = r.history["evaluations"]
    assert ev[-1] == r.evaluations and np.all(np.diff(ev) > 0)
    assert r.history["generation"][-1] == r.generations
    assert np.all(np.diff(r.history["generation"]) == 1)
    # The same run bit for bit whichever way the fitness is called and the sense is read.
    assert r.best_genome.tolist() == swept().best_genome.tolist()


def test_a_sweep_that_moves_no_gene_keeps_the_local_method_s_point():
    plain = bv.run(genome=REAL, algorithm=bv.De(seed=1), stop=bv.Stop(evaluations=BUDGET),
                   fitness=rotated_bowl, history=True)
    r = swept(fitness=rotated_bowl, history=True)
    assert (r.polish["sweeps"], r.polish["moved"]) == (1, 0)
    assert r.best_genome.tolist() == plain.best_genome.tolist()
    assert r.best_fitness == plain.best_fitness
    assert r.evaluations == plain.evaluations + 8 * GENES
    assert r.generations == plain.generations + 1
    assert r.history.rows == plain.history.rows + 1
    assert r.history["best_fitness"][-1] == plain.history["best_fitness"][-1]


def test_the_sweep_ends_at_the_stop_s_target():
    plain = bv.run(genome=REAL, algorithm=bv.De(seed=1), fitness=tang,
                   stop=bv.Stop(evaluations=BUDGET, target=1.0))
    assert plain.best_fitness > 1.0
    r = swept(stop=bv.Stop(evaluations=BUDGET, target=1.0))
    assert r.stop_reason == r.polish["stop_reason"] == "target" and r.best_fitness <= 1.0


@pytest.mark.parametrize("make, text", [
    (lambda: bv.De(polish_sweep=1), "must be at least 2"),
    (lambda: bv.De(polish_sweep=2.5), "polish_sweep"),
    (lambda: swept(de={"polish": 0}), "^De.polish_sweep: .*this run has no polish"),
    (lambda: swept(genome=bv.Integer(bounds=[(-5, 5)] * GENES)),
     "^De.polish_sweep: .*this run has no polish"),
    (lambda: swept(constraints=[lambda x: float(x[0] - 1.0)]),
     "^De.polish_sweep: .*leave it out with constraints"),
    (lambda: swept(problem=bv.problems.Sphere(dimensions=GENES), fitness=None),
     "^De.polish_sweep: .*give the fitness as a function"),
    (lambda: bv.Run(genome=REAL, algorithm=bv.De(polish_sweep=8),
                    stop=bv.Stop(evaluations=BUDGET)).to_dict(), "^De.polish_sweep follows"),
], ids=["one point", "not whole", "no polish", "integer", "constraints", "problem", "record"])
def test_refusals(make, text):
    with pytest.raises((ValueError, TypeError), match=text):
        make()


@pytest.mark.parametrize("when", ["de", "polish", "end"])
def test_a_save_of_the_polish_resumes_with_its_sweeps_bit_for_bit(tmp_path, when):
    path = tmp_path / "run.ckpt"
    copy = tmp_path / "copy.ckpt"
    polish_calls = []

    def keep(generation, evaluations, *rest):
        side = json.loads(path.with_name(path.name + ".polish").read_text())
        polish_calls.append("best_genome" in side)
        if not copy.exists() and (sum(polish_calls) == 3 if when == "polish" else
                                  when == "de" and evaluations > 600):
            shutil.copy(path, copy)
            shutil.copy(path.with_name(path.name + ".polish"),
                        copy.with_name(copy.name + ".polish"))

    whole = swept(history=True, checkpoint=path, checkpoint_every=1, on_generation=keep)
    assert whole.polish["moved"] == 1
    if when == "end":
        shutil.copy(path, copy)
        shutil.copy(path.with_name(path.name + ".polish"), copy.with_name(copy.name + ".polish"))
    assert bits(swept(history=True, resume=copy)) == bits(whole)
    # The record beside the save names the sweep: a resume with other points, or none, is
    # refused as one with other settings.
    for other in (bv.De(seed=1), bv.De(seed=1, polish_sweep=4)):
        with pytest.raises(ValueError, match="De.polish_sweep 8, as the record beside it says"):
            bv.run(genome=REAL, algorithm=other, fitness=tang, resume=copy,
                   stop=bv.Stop(evaluations=BUDGET))


def test_a_save_without_the_sweep_is_refused_to_a_run_with_it(tmp_path):
    path = tmp_path / "run.ckpt"
    bv.run(genome=REAL, algorithm=bv.De(seed=1), fitness=tang, checkpoint=path,
           checkpoint_every=5, stop=bv.Stop(evaluations=BUDGET))
    with pytest.raises(ValueError, match="De.polish_sweep none, as the record beside it says"):
        swept(resume=path)
