"""bv.processes: a one-genome fitness scored on worker processes as a batch fitness."""
import concurrent.futures as cf
import gc
import multiprocessing
import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import brenvald as bv
import worker_fitness as wf

HERE = pathlib.Path(__file__).parent


@pytest.fixture(scope="module")
def spawn_pool():
    with cf.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")) as pool:
        yield pool


def single(genome, seed=3, generations=6):
    return dict(genome=genome, algorithm=bv.Ga(population_size=24, seed=seed),
                stop=bv.Stop(generations=generations))


def multi(seed=3):
    return dict(genome=bv.Real(bounds=[(-5, 5)] * 4), algorithm=bv.Nsga2(seed=seed),
                objectives=["minimize", "minimize"], stop=bv.Stop(generations=5))


REAL = bv.Real(bounds=[(-5, 5)] * 5)
CASES = {
    "real": (single(REAL), wf.sphere),
    "invalid and constrained": (single(REAL, seed=8), wf.constrained),
    "integer": (single(bv.Integer(bounds=[(-6, 6)] * 4)), wf.sphere),
    "binary": (single(bv.Binary(length=20)), wf.sphere),
    "permutation": (single(bv.Permutation(length=7)), wf.sphere),
    "trees": (single(bv.gp.Gp(bv.gp.regression_primitives(
        ["add", "sub", "mul"], ["x"], bv.gp.Constants.uniform(-1.0, 1.0)), max_depth=5,
        max_size=20, init=bv.gp.RampedHalfAndHalf((2, 4))), generations=4), wf.tree_error),
    "two objectives": (multi(), wf.two),
    "two objectives, invalid and constrained": (multi(seed=5), wf.two_constrained),
}


def same_result(a, b):
    assert a.keys() == b.keys()
    for key in a:
        if key == "seconds":
            continue
        left, right = a[key], b[key]
        if isinstance(left, bv.gp.Tree):
            assert left.display() == right.display(), key
        elif isinstance(left, np.ndarray):
            assert left.dtype == right.dtype and left.shape == right.shape, key
            assert left.tobytes() == right.tobytes(), key
        else:
            assert left == right or (left != left and right != right), key


def spread_on(where, fitness, spawn_pool):
    return (bv.processes(fitness, workers=2, measure=False) if where == "workers"
            else bv.processes(fitness, workers=2) if where == "measured"
            else bv.processes(fitness, executor=spawn_pool, chunk=5))


@pytest.mark.parametrize("where", ["workers", "measured", "executor"])
@pytest.mark.parametrize("case", list(CASES))
def test_a_run_on_processes_gives_the_serial_bits(case, where, spawn_pool):
    settings, fitness = CASES[case]
    serial = bv.run(fitness=fitness, **settings)
    with spread_on(where, fitness, spawn_pool) as spread:
        assert serial["evaluations"] > 0
        same_result(serial, bv.run(fitness=spread, **settings))
        # batch=True given by the user changes nothing.
        same_result(serial, bv.run(fitness=spread, batch=True, **settings))


def test_answers_come_back_in_row_order():
    rows = np.repeat(np.arange(10.0), 2).reshape(10, 2)
    with bv.processes(wf.late_first, workers=3, chunk=1, measure=False) as spread:
        assert spread(rows) == [float(i) for i in range(10)]
        assert spread(rows[:0]) == []
        assert spread(tuple(rows)) == [float(i) for i in range(10)]


def test_the_fitness_is_unpickled_once_per_worker(tmp_path, monkeypatch):
    monkeypatch.setenv("WORKER_MARKS", str(tmp_path))
    with bv.processes(wf.Counted(), workers=2, measure=False) as spread:
        result = bv.run(fitness=spread, **single(REAL, generations=8))
    calls = {p.name.split("-")[1]: len(p.read_text().split()) for p in tmp_path.glob("call-*")}
    unpickled = {p.name.split("-")[1]: len(p.read_text().split())
                 for p in tmp_path.glob("unpickled-*")}
    assert sum(calls.values()) == result.evaluations
    assert os.getpid() not in {int(pid) for pid in calls}
    # A worker that started late may have had nothing to score.
    assert set(calls) <= set(unpickled) and len(unpickled) <= 2
    assert set(unpickled.values()) == {1}


def children(before=()):
    """The live child processes of this process, but for those in `before`."""
    return [pid for pid in wf.child_pids() if pid not in before]


@pytest.mark.parametrize("fitness, kind, text", [
    (wf.fails_on_seven, ValueError, "seven is not a fitness: [7, "),
    (wf.fails_unpicklably, RuntimeError, "Unpicklable: only here"),
])
def test_an_exception_in_a_worker_is_raised_with_its_traceback(fitness, kind, text):
    before = set(children())
    spread = bv.processes(fitness, workers=2, measure=False)
    settings = single(bv.Integer(bounds=[(0, 9)] * 3), seed=1)
    with pytest.raises(kind) as raised:
        bv.run(fitness=spread, **settings)
    assert text in str(raised.value)
    notes = "\n".join(getattr(raised.value, "__notes__", []))
    assert "in a worker process of bv.processes" in notes
    assert "worker_fitness.py" in notes and f"in {fitness.__name__}" in notes
    # The failure ended the workers; the next call starts new ones.
    assert children(before) == []
    if fitness is wf.fails_on_seven:
        with spread:
            assert spread(np.array([[1, 2, 3]])) == [1.0]
        assert children(before) == []


def test_an_executor_of_the_users_outlives_a_failure(spawn_pool):
    with pytest.raises(ValueError, match="seven"):
        bv.run(fitness=bv.processes(wf.fails_on_seven, executor=spawn_pool),
               **single(bv.Integer(bounds=[(0, 9)] * 3), seed=1))
    assert spawn_pool.submit(abs, -2).result() == 2


@pytest.mark.parametrize("make, kind, text", [
    (lambda: bv.processes(lambda x: 0.0), TypeError, "can't be pickled"),
    (lambda: bv.processes(wf.sphere, workers=0), ValueError, "at least 1, got 0"),
    (lambda: bv.processes(wf.sphere, workers=2, executor=cf.ThreadPoolExecutor()), TypeError,
     "not both"),
    (lambda: bv.processes(wf.sphere, chunk=1.5), ValueError, "chunk must be"),
    (lambda: bv.processes(3), TypeError, "callable fitness, got int"),
    (lambda: bv.run(fitness=bv.processes(wf.sphere, workers=1), constraints=1,
                    **single(REAL)), TypeError, "values (and violations) only"),
])
def test_refusals(make, kind, text):
    with pytest.raises(kind) as raised:
        make()
    assert text in str(raised.value)


@pytest.mark.parametrize("settings, text", [
    (single(REAL), "a fitness function returns a number, None (an invalid solution) or a "
                   "tuple (score, constraint violation), not str"),
    (multi(), "a multi-objective fitness function returns a sequence of 2 numbers"),
])
def test_a_wrong_answer_is_named_as_the_serial_run_names_it(settings, text):
    with bv.processes(wf.answers_text, workers=1, measure=False) as spread:
        with pytest.raises(TypeError) as raised:
            bv.run(fitness=spread, **settings)
    assert text in str(raised.value)


def test_no_worker_outlives_a_run_or_its_object():
    before = set(children())
    bv.run(fitness=bv.processes(wf.sphere, workers=2, measure=False),
           **single(REAL, generations=1))
    gc.collect()
    assert children(before) == []
    spread = bv.processes(wf.sphere, workers=2, measure=False)
    spread(np.zeros((4, 2)))
    assert len(children(before)) >= 1
    del spread
    gc.collect()
    assert children(before) == []


@pytest.mark.parametrize("error", [KeyboardInterrupt, RuntimeError])
def test_a_run_ended_between_calls_ends_the_workers(error):
    # A Ctrl-C the run's own signal check sees first, here raised by on_generation.
    before = set(children())
    spread = bv.processes(wf.sphere, workers=2, measure=False)

    def on_generation(generation, *rest):
        if generation == 2:
            raise error("stop here")

    with pytest.raises(error):
        bv.run(fitness=spread, on_generation=on_generation, **single(REAL))
    assert children(before) == []
    assert spread(np.ones((3, 2))) == [2.0] * 3, "a later call starts new workers"
    spread.close()


def gone(pid):
    try:
        state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return True
    return state in ("Z", "X")


CHILD = """
import sys
sys.path[:0] = {paths!r}
import brenvald as bv, worker_fitness as wf, multiprocessing
try:
    bv.run(fitness=bv.processes(wf.sleepy, workers=2, measure=False),
           genome=bv.Real(bounds=[(-1, 1)] * 3),
           algorithm=bv.Ga(population_size=40, seed=1), stop=bv.Stop(generations=1000))
    print("finished")
except KeyboardInterrupt:
    print("interrupted", len(wf.child_pids()))
"""


@pytest.mark.parametrize("ending", ["ctrl-c", "killed"])
def test_an_interrupted_or_killed_caller_leaves_no_worker(ending, tmp_path):
    code = CHILD.format(paths=[str(HERE)] + sys.path)
    env = dict(os.environ, WORKER_MARKS=str(tmp_path))
    child = subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        deadline = time.monotonic() + 120
        while len(list(tmp_path.glob("pid-*"))) < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        workers = [int(p.name.split("-")[1]) for p in tmp_path.glob("pid-*")]
        assert len(workers) == 2, "the workers never started"
        child.send_signal(signal.SIGINT if ending == "ctrl-c" else signal.SIGKILL)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    if ending == "ctrl-c":
        assert child.returncode == 0, err
        assert out.split() == ["interrupted", "0"], (out, err)
    deadline = time.monotonic() + 60
    while not all(gone(pid) for pid in workers) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert all(gone(pid) for pid in workers)
