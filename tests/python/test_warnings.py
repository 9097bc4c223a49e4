"""brenvald's warnings as a caller filters and reads them: each names the caller's own line
on every route that reaches it, is of the class its kind says, and one a filter makes an
error reaches the caller, leaving no thread or broken object behind."""
import gc
import inspect
import logging
import os
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest

import brenvald as bv
import warned_calls as calls

HERE = os.path.dirname(os.path.abspath(__file__))

# (case, the class, a piece of its text): every warning of the case holding the piece.
CASES = [
    ("unread_gradient", UserWarning, "takes no gradients"),
    ("control_answer", UserWarning, "control returned 1"),
    ("control_answer_parallel", UserWarning, "control returned 1"),
    ("control_answer_islands", UserWarning, "control returned 1"),
    ("long_model", RuntimeWarning, "refits its model"),
    ("long_model_asktell", RuntimeWarning, "refits its model"),
    ("long_breeding_islands", RuntimeWarning, "breeds each duplicate child again"),
    ("long_contributions", RuntimeWarning, "exact hypervolume contributions"),
    ("long_history_hypervolume", RuntimeWarning, "reference= measures the hypervolume"),
    ("endless_stagnation", RuntimeWarning, "alone may never end a run"),
    ("endless_stagnation_asktell", RuntimeWarning, "alone may never end a run"),
    ("nothing_valid", RuntimeWarning, "no evaluation was valid"),
    ("nothing_valid_from_a_thread", RuntimeWarning, "no evaluation was valid"),
    ("nothing_valid_polished", RuntimeWarning, "no evaluation was valid"),
    ("nothing_valid_asktell", RuntimeWarning, "no evaluation was valid"),
    ("constraints_broken_polished", RuntimeWarning, "no genome met the constraints"),
    ("no_model", RuntimeWarning, "found no model in 3 generations"),
    ("no_model_asktell", RuntimeWarning, "found no model in 3 generations"),
    ("empty_hypervolume", RuntimeWarning, "so the hypervolume is 0"),
    ("long_hypervolume", RuntimeWarning, "this front of 700 points"),
    ("workers_beyond_the_cpus", RuntimeWarning, "999 workers on"),
    ("one_cpu", RuntimeWarning, "may use one CPU"),
    ("scored_here", RuntimeWarning, "so this process scores the genomes"),
    ("silent_worker", RuntimeWarning, "the run waits for it"),
]


def line_of(case):
    """The line of the case's call that warns."""
    source, first = inspect.getsourcelines(getattr(calls, case))
    (line,) = [first + i for i, text in enumerate(source) if text.rstrip().endswith("# warns")]
    return line


@pytest.mark.parametrize("case, category, piece", CASES, ids=[c[0] for c in CASES])
def test_each_warning_names_the_callers_line(case, category, piece):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            getattr(calls, case)()
        except calls.Stopped:
            pass
    said = [w for w in caught if piece in str(w.message)]
    assert said, [str(w.message) for w in caught]
    assert {(w.filename, w.lineno, w.category) for w in said} == {
        (calls.__file__, line_of(case), category)}


def script(*arguments, flags=()):
    """What warned_calls.py prints, run as a script with the interpreter's `flags`."""
    done = subprocess.run([sys.executable, *flags, os.path.join(HERE, "warned_calls.py"),
                           *arguments], capture_output=True, text=True, timeout=300,
                          env={**os.environ, "PYTHONPATH": os.pathsep.join([HERE, *sys.path])})
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_a_filter_of_the_callers_module_holds_on_every_route():
    # `-W error::RuntimeWarning:__main__` names the script's module, which a warning
    # pointed into the package (a polished run's merge, the module's own) never matched.
    said = script("nothing_valid_polished", "no_model", "no_model_asktell",
                  flags=["-W", "error::RuntimeWarning:__main__"])
    raised = [line for line in said if " raised " in line]
    assert raised == [
        "nothing_valid_polished raised RuntimeWarning no evaluation was valid: all 80 results "
        "were NaN or None, so the result holds best_fitness=None; check the fitness (or "
        "problem) on a genome of the run",
        "no_model raised RuntimeWarning Bayesian optimization found no model in 3 generations "
        "and chose random points there",
        "no_model_asktell raised RuntimeWarning Bayesian optimization found no model in 3 "
        "generations and chose random points there"]
    # The AskTell's run ended whole, with no thread left: its warning came on the caller's.
    assert "no_model_asktell done True None" in said
    threads = [line for line in said if " threads " in line]
    assert all(line.endswith("threads ['MainThread']") for line in threads), threads


def package_threads():
    """The package's threads still alive, once they had a while to end."""
    # An AskTell another test left in a cycle (a traceback kept) ends its thread only
    # when collected.
    gc.collect()
    for thread in threading.enumerate():
        if thread.name.startswith("brenvald"):
            thread.join(60)  # a time bound only: a thread left behind never ends
    return [t for t in threading.enumerate() if t.name.startswith("brenvald")]


def scores(result):
    return result.generations, result.evaluations, result.best_fitness, list(result.best_genome)


def test_a_warning_made_an_error_before_the_run_leaves_nothing_behind():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="refits its model"):
            calls.long_model()
        with pytest.raises(RuntimeWarning, match="refits its model"):
            calls.long_model_asktell()
    assert package_threads() == []
    assert bv.run(**calls.SMALL, fitness=calls.wf.sphere).generations == 2


def test_a_warning_made_an_error_mid_run_leaves_a_whole_checkpoint(tmp_path):
    path = tmp_path / "run.ckpt"
    longer = {**calls.SMALL, "stop": bv.Stop(generations=4)}

    def later(running, generation, *rest):
        return 1 if generation >= 2 else None  # past a save or two

    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="control returned 1, which is ignored"):
            bv.run(**longer, fitness=calls.wf.sphere, control=later, checkpoint=path,
                   checkpoint_every=1)
    assert package_threads() == []
    assert os.listdir(tmp_path) == ["run.ckpt"]
    fresh = scores(bv.run(**longer, fitness=calls.wf.sphere))
    assert scores(bv.run(**longer, fitness=calls.wf.sphere, resume=path)) == fresh


def test_a_warning_made_an_error_from_the_run_of_an_asktell_leaves_it_whole():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="found no model"):
            asktell = bv.AskTell(**calls.BO)
            calls.told_nan(asktell)
        assert asktell.done and package_threads() == []
        # result() warns that nothing was valid, once: then it gives the result.
        with pytest.raises(RuntimeWarning, match="no evaluation was valid"):
            asktell.result()
        assert asktell.result().best_fitness is None


def test_a_warning_made_an_error_from_a_scoring_of_processes_lets_the_next_run_work():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        # On a single CPU two workers warn first that they outnumber it.
        warnings.filterwarnings("ignore", message=r"bv\.processes: \d+ workers on")
        with pytest.raises(RuntimeWarning, match="so this process scores the genomes"):
            calls.scored_here()
    with bv.processes(calls.wf.sphere, workers=2, measure=False) as spread:
        assert scores(bv.run(**calls.SMALL, fitness=spread)) == scores(
            bv.run(**calls.SMALL, fitness=calls.wf.sphere))


def test_a_logged_warning_names_the_callers_line():
    records = []
    handler = logging.Handler()
    handler.emit = records.append
    logger = logging.getLogger("py.warnings")
    logger.addHandler(handler)
    logging.captureWarnings(True)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("always")
            calls.nothing_valid_polished()
            calls.no_model_asktell()
    finally:
        logging.captureWarnings(False)
        logger.removeHandler(handler)
    where = {record.getMessage().split(": ")[0] for record in records}
    assert where == {f"{calls.__file__}:{line_of('nothing_valid_polished')}",
                     f"{calls.__file__}:{line_of('no_model_asktell')}"}


@pytest.mark.parametrize("reference, refused", [([1.0, 1.0 + 1j], True), ([2.0 + 0j, 2.0], False)])
def test_a_complex_reference_is_read_without_numpys_warning(reference, refused):
    # Read as floats first, numpy's word of the imaginary part came ahead of the refusal,
    # or, under -W error, in place of it.
    settings = dict(genome=bv.Real(bounds=[(0, 1)] * 2), algorithm=bv.Nsga2(seed=1),
                    problem=bv.problems.multi.Zdt1(variables=2), stop=bv.Stop(generations=1),
                    history=True, reference=np.array(reference))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        if refused:
            with pytest.raises(ValueError, match="reference= is the point the history's"):
                bv.run(**settings)
        else:
            assert bv.run(**settings).history.hypervolume[-1] > 0.0
