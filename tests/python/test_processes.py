"""bv.processes: a one-genome fitness scored on worker processes as a batch fitness."""
import concurrent.futures as cf
import contextlib
import decimal
import fractions
import functools
import gc
import io
import json
import math
import multiprocessing
import os
import pathlib
import re
import signal
import subprocess
import sys
import textwrap
import threading
import time
import types
import warnings
from concurrent.futures.process import BrokenProcessPool

import numpy as np
import pytest

import brenvald as bv
import worker_fitness as wf
from brenvald import _blas
from brenvald.processes import Processes

HERE = pathlib.Path(__file__).parent
# Making more workers than the CPUs is warned of: on one CPU the two workers that a test
# needs say so, which is no word of what the test is about.
FEW_CPUS = r"bv\.processes: \d+ workers on \d+ CPUs"
# A child script's line that leaves that warning aside.
QUIET_ON_FEW_CPUS = ("import warnings; warnings.filterwarnings("
                     f"'ignore', {FEW_CPUS!r}, RuntimeWarning)")


def on_cpus(cpus, monkeypatch):
    """Makes the package see `cpus` CPUs (None: the machine's), as a container would."""
    if cpus is not None:
        monkeypatch.setattr(sys.modules["brenvald.processes"], "_cpus", lambda: cpus)


def one_cpu_command(cpus):
    """The start of a command that runs a child on one of this process's CPUs (`cpus` 1),
    or on them all (None)."""
    return [] if cpus is None else ["taskset", "-c", str(min(os.sched_getaffinity(0)))]


@pytest.fixture(scope="module")
def spawn_pool():
    with cf.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")) as pool:
        yield pool


def test_an_executor_s_worker_keeps_the_fitnesses_of_the_last_few_objects_alone():
    # A loop of trials over one executor, each with a fitness of its own data: a worker
    # process of the executor, which lives on, holds no trial's fitness for good.
    settings = dict(genome=bv.Real(bounds=[(-5, 5)] * 3), algorithm=bv.Ga(population_size=8,
                    seed=3), stop=bv.Stop(generations=2))
    fitnesses = [functools.partial(wf.weighted, np.full(3, 1.0 + k)) for k in range(12)]
    serial = [bv.run(fitness=f, **settings).best_fitness for f in fitnesses]
    context = multiprocessing.get_context("spawn")
    with cf.ProcessPoolExecutor(1, mp_context=context) as executor:
        objects = [bv.processes(f, executor=executor) for f in fitnesses]
        # Each in turn, then back to the first ones, after those that came between.
        for k in [*range(12), 0, 1, 11]:
            assert bv.run(fitness=objects[k], **settings).best_fitness == serial[k]
        kept = executor.submit(wf.fitnesses_kept).result()
    assert 1 <= kept <= 4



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
    "de on an integer": (dict(single(bv.Integer(bounds=[(-6, 6)] * 4)),
                              algorithm=bv.De(population_size=12, seed=3)), wf.sphere),
    "binary": (single(bv.Binary(length=20)), wf.sphere),
    "permutation": (single(bv.Permutation(length=7)), wf.sphere),
    "trees": (single(bv.gp.Gp(bv.gp.regression_primitives(
        ["add", "sub", "mul"], ["x"], bv.gp.Constants.uniform(-1.0, 1.0)), max_depth=5,
        max_size=20, init=bv.gp.RampedHalfAndHalf((2, 4))), generations=4), wf.tree_error),
    "mma by differences": (dict(genome=REAL, algorithm=bv.Mma(initial_genome=[1.0] * 5, seed=3),
                                stop=bv.Stop(generations=8)), wf.sphere),
    "mma under constraint functions": (dict(
        genome=REAL, algorithm=bv.Mma(initial_genome=[1.0] * 5, seed=3),
        stop=bv.Stop(generations=200),
        constraints=[bv.Equality(lambda x: x[0] + x[1] - 1.0),
                     {"type": "ineq", "fun": lambda x: 2.0 - x[2]}]), wf.sphere),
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
        elif isinstance(left, bv.History):
            same_result(left, right)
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


# Three workers on purpose, also on fewer CPUs.
@pytest.mark.filterwarnings("ignore:bv.processes.*workers on:RuntimeWarning")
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


_ONE_AT_A_TIME = "hands f one genome at a time"


@pytest.mark.parametrize("measure", [False, True], ids=["in a worker", "in this process"])
@pytest.mark.parametrize("batch", [True, False])
def test_a_matrix_fitness_given_batch_true_is_told_it_gets_one_genome(measure, batch):
    # batch=True beside bv.processes reads as a promise that f gets the matrix.
    spread = bv.processes(wf.matrix_sphere, workers=min(2, len(os.sched_getaffinity(0))),
                          measure=measure)
    with spread, pytest.raises(IndexError) as raised:  # NumPy's AxisError
        bv.run(fitness=spread, batch=batch, **single(REAL, seed=1))
    said = [n for n in getattr(raised.value, "__notes__", []) if _ONE_AT_A_TIME in n]
    assert len(said) == (1 if batch else 0)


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
    # Refused as it is made, before a worker starts or a coroutine is left unawaited there.
    (lambda: bv.processes(wf.later), TypeError,
     "fitness= is an async def function, whose calls return coroutines that the run would "
     "never await: it calls fitness and goes on once the call returns. Write it as a plain "
     "def, or give bv.processes a def at the top level of a module that returns "
     "asyncio.run(f(x))"),
    (lambda: bv.processes(wf.yielded, workers=2), TypeError,
     "fitness= is a generator function (it yields)"),
    (lambda: bv.processes(wf.sphere, timeout=0), ValueError,
     "timeout is a number of seconds above 0, or None, got 0"),
    (lambda: bv.processes(wf.sphere, timeout=True), ValueError, "got True"),
    (lambda: bv.processes(wf.sphere, timeout=5, executor=cf.ThreadPoolExecutor()), TypeError,
     "timeout= with its own workers only"),
    (lambda: bv.run(fitness=bv.processes(wf.sphere, workers=1), constraints=1,
                    **single(REAL)), TypeError, "values (and violations) only"),
])
def test_refusals(make, kind, text):
    with pytest.raises(kind) as raised:
        make()
    assert text in str(raised.value)


@pytest.mark.parametrize("settings, answer, kind, text", [
    (single(REAL), "1.5", TypeError, "a fitness function returns a number, None (an invalid "
                                     "solution) or a tuple (score, constraint violation), not str"),
    (multi(), "1.5", TypeError, "a multi-objective fitness function returns a sequence of 2 "
                                "numbers"),
    # Refused by the run as it takes a generation's answers, which hold no rows then.
    (single(REAL), (1.5, -1.0), ValueError, "invalid fitness: a constraint violation can't be "
                                            "negative, got -1"),
    (multi(), ([1.0, 2.0], -0.5), ValueError, "invalid fitness: a constraint violation can't "
                                              "be negative, got -0.5"),
])
def test_a_wrong_answer_is_named_as_the_serial_run_names_it(settings, answer, kind, text):
    with bv.processes(wf.Answers(answer), workers=1, measure=False) as spread:
        with pytest.raises(kind) as raised:
            bv.run(fitness=spread, **settings)
    assert str(raised.value) == text if kind is ValueError else text in str(raised.value)
    with pytest.raises(kind) as serially:
        bv.run(fitness=wf.Answers(answer), **settings)
    assert str(serially.value) == str(raised.value)
    [note] = raised.value.__notes__
    assert note.startswith("returned by the fitness in a worker process of bv.processes, for "
                           "genome 0 of "), note


def test_no_worker_outlives_a_run_or_its_object(monkeypatch):
    module = sys.modules["brenvald.processes"]
    started = []
    start = module._Pool._start

    def recorded(pool, *args):
        worker = start(pool, *args)
        started.append(worker.process)
        return worker

    monkeypatch.setattr(module._Pool, "_start", recorded)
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
    # Each left when told, and its exit was seen as it happened.
    assert [process.wait(5) for process in started] == [0] * len(started) != []


# The collector may end a dropped object at any allocation, also while this thread holds the
# lock of the fork server whose word on its workers' ends the dropped pool's end waits for:
# here it runs at each word read from the server.
COLLECTED_UNDER_THE_SERVER = """
import gc, sys
sys.path[:0] = {paths!r}
import brenvald as bv
import worker_fitness as wf

module = sys.modules["brenvald.processes"]
received = module._received_fds

def collected_first(*args):
    gc.collect()
    return received(*args)

module._received_fds = collected_first
settings = dict(genome=bv.Real(bounds=[(-5, 5)] * 3), algorithm=bv.Ga(population_size=8, seed=1),
                stop=bv.Stop(generations=3))
serial = bv.run(fitness=wf.sphere, **settings).best_fitness
same = []
for _ in range(4):
    spread = bv.processes(wf.sphere, workers=2, measure=False)
    same.append(bv.run(fitness=spread, **settings).best_fitness == serial)
    cycle = [spread]
    cycle.append(cycle)  # left to the collector
    del spread, cycle
gc.collect()
print(same)
"""


def test_a_pool_collected_under_the_lock_of_its_fork_server_ends():
    # Its end asked the server under the lock this thread held: the process hung.
    done = subprocess.run([sys.executable, "-c", COLLECTED_UNDER_THE_SERVER.format(
        paths=[str(HERE)] + sys.path)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "[True, True, True, True]\n", done.stderr


@pytest.mark.serial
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


@pytest.mark.serial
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


LEFT_RUNNING = """
import os, pathlib, sys, threading, time, warnings
sys.path[:0] = {paths!r}
import brenvald as bv, worker_fitness as wf

# On a loaded machine the measure may keep the genomes here and say so; that word is not the
# traceback this looks for.
warnings.filterwarnings("ignore", message=".*so this process scores the genomes")
{quiet}

def go():
    bv.run(fitness=bv.processes(wf.napping, workers=2, measure={measure}),
           genome=bv.Real(bounds=[(-1, 1)] * 3), algorithm=bv.Ga(population_size=16, seed=1),
           stop=bv.Stop(generations=10**6))

threading.Thread(target=go, daemon=True).start()
marks = pathlib.Path(os.environ["WORKER_MARKS"])
deadline = time.monotonic() + 120
while time.monotonic() < deadline and not any(
        p.name != f"call-{{os.getpid()}}" for p in marks.glob("call-*")):
    time.sleep(0.05)
time.sleep(0.3)
print(" ".join(p.name.split("-")[1] for p in marks.glob("call-*")), flush=True)
sys.exit({status})
"""


@pytest.mark.serial
@pytest.mark.parametrize("measure", [False, True])
@pytest.mark.parametrize("status", [0, 3])
def test_an_exit_with_a_run_on_another_thread_is_quiet(measure, status, tmp_path):
    # The exit ends the workers under the run of a daemon thread, which then waits for the
    # process to end: no traceback blames the fitness for a worker the exit ended.
    code = LEFT_RUNNING.format(paths=[str(HERE)] + sys.path, measure=measure, status=status,
                               quiet=QUIET_ON_FEW_CPUS)
    env = dict(os.environ, WORKER_MARKS=str(tmp_path))
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == status, done.stderr
    assert done.stderr == ""
    pids = [int(pid) for pid in done.stdout.split()]
    assert len(pids) > 1, "the workers never scored"
    deadline = time.monotonic() + 60
    while not all(gone(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert all(gone(pid) for pid in pids)


# --- the seams -----------------------------------------------------------------------------

SPACE = bv.Space({"x": bv.Uniform(-1.0, 1.0), "y": bv.Uniform(-2.0, 2.0)})


@pytest.mark.parametrize("measure", [False, True])
def test_a_space_genome_gives_the_workers_its_parameters(measure):
    settings = dict(genome=SPACE, algorithm=bv.Ga(population_size=16, seed=2),
                    stop=bv.Stop(generations=4))
    serial = bv.run(fitness=wf.params, **settings)
    with bv.processes(wf.params, workers=2, measure=measure) as spread:
        same_result(serial, bv.run(fitness=spread, **settings))
    before = set(children())
    with pytest.raises(KeyError):
        bv.run(fitness=bv.processes(wf.missing_param, workers=2, measure=False), **settings)
    assert children(before) == [], "a failed run ends the workers"


MAIN_ONLY = {
    "python -c": ["-c", "{code}"],
    "standard input": ["-"],
    "under the __main__ guard": ["{script}"],
}

GUARDED = """
import sys
sys.path[:0] = {paths!r}
sys.modules["cloudpickle"] = None  # with it, a main without a file sends it by value
import brenvald as bv

if __name__ == "__main__":
    def f(x):
        return float(x[0])

    try:
        bv.run(fitness=bv.processes(f, workers=2, measure=False),
               genome=bv.Real(bounds=[(0, 1)] * 2), algorithm=bv.Ga(population_size=8, seed=1),
               stop=bv.Stop(generations=2))
    except TypeError as error:
        print("refused:", error)
"""


def refused_where(where: str, text: str, tmp_path: pathlib.Path
                  ) -> subprocess.CompletedProcess[str]:
    """`text` run as MAIN_ONLY[where] runs it, refused and saying what to do."""
    code = text.format(paths=[str(HERE)] + sys.path)
    script = tmp_path / "main_only.py"
    script.write_text(code)
    args = [a.format(code=code, script=script) for a in MAIN_ONLY[where]]
    done = subprocess.run([sys.executable] + args, input=code if where == "standard input"
                          else None, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("refused: "), (done.stdout, done.stderr)
    assert "Define it" in done.stdout and "module" in done.stdout
    return done


@pytest.mark.parametrize("where", list(MAIN_ONLY))
def test_a_fitness_only_the_main_module_holds_is_refused_saying_what_to_do(where, tmp_path):
    done = refused_where(where, GUARDED, tmp_path)
    assert "BrokenProcessPool" not in done.stdout + done.stderr
    if where == "under the __main__ guard":
        assert "Can't get attribute 'f'" in done.stdout  # the worker's own reason
    else:
        assert "defined in the __main__" in done.stdout  # before any worker started


BY_VALUE = """
import sys
sys.path[:0] = {paths!r}
import brenvald as bv

scale = 2.0

def f(x):
    return scale * float(x[0] ** 2 + x[1])

class Fit:
    def __call__(self, x):
        return float(x[0] - x[1])

settings = dict(genome=bv.Real(bounds=[(0, 1)] * 2), algorithm=bv.Ga(population_size=8, seed=1),
                stop=bv.Stop(generations=3))
old = f
def f(x):  # defined again, as a notebook's cell run again does
    return 0.0
for fit in (old, lambda x: old(x) + 1.0, Fit()):
    spread = bv.run(fitness=bv.processes(fit, workers=2, measure=False), **settings)
    serial = bv.run(fitness=fit, **settings)
    print(spread.best_fitness == serial.best_fitness, spread.evaluations == serial.evaluations)
"""


def ran_without_a_file(template, command, where):
    """The script `template` run as a main without a file (`python -c` or standard input)."""
    code = template.format(paths=[str(HERE)] + sys.path)
    args = [a.format(code=code) for a in command]
    done = subprocess.run([sys.executable] + args, input=code if where == "standard input"
                          else None, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done


@pytest.mark.parametrize("where", ["python -c", "standard input"])
def test_a_fitness_of_a_main_without_a_file_goes_by_value_with_cloudpickle(where):
    # A notebook's function, lambda or class: the workers get its code and globals, and the
    # run gives the serial run's bits.
    pytest.importorskip("cloudpickle")
    done = ran_without_a_file(BY_VALUE, MAIN_ONLY[where], where)
    assert done.stdout == "True True\n" * 3, (done.stdout, done.stderr)


ON_AN_EXECUTOR = """
import multiprocessing, sys
from concurrent.futures import ProcessPoolExecutor
sys.path[:0] = {paths!r}
import brenvald as bv

def f(x):
    return float(x[0])

settings = dict(genome=bv.Real(bounds=[(0, 1)] * 2), algorithm=bv.Ga(population_size=8, seed=1),
                stop=bv.Stop(generations=2))
with ProcessPoolExecutor(2, mp_context=multiprocessing.get_context({context!r})) as pool:
    try:
        done = bv.run(fitness=bv.processes(f, executor=pool, chunk=4), **settings)
        print(done.best_fitness == bv.run(fitness=f, **settings).best_fitness)
    except TypeError as error:
        print("refused:", error)
"""


@pytest.mark.parametrize("context", ["spawn", "fork"])
def test_an_executor_whose_workers_cant_import_the_fitness_says_what_to_do(context):
    # A spawned pool of `python -c` raised a bare AttributeError from its worker; a forked
    # one has the caller's __main__ and scores.
    code = ON_AN_EXECUTOR.format(paths=[str(HERE)] + sys.path, context=context)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    if context == "fork":
        assert done.stdout == "True\n", (done.stdout, done.stderr)
        return
    # (Python's own reason between the two, whose words differ between versions.)
    said, _, why = done.stdout.partition(" (AttributeError: Can't get attribute 'f' on ")
    assert said == ("refused: the worker processes of the executor given to bv.processes "
                    "can't unpickle the fitness"), (done.stdout, done.stderr)
    assert why.endswith(
        "): a function or class the workers can't import, such as one defined "
        "under `if __name__ == \"__main__\":`, in a notebook, a REPL, `python -c` or "
        "standard input, exists in this process only. Define it at the top level of a module "
        "file and import it from there\n"), (done.stdout, done.stderr)


CHOSEN = """
import sys
sys.path[:0] = {paths!r}
import brenvald as bv
import worker_fitness as wf

if __name__ == "__main__":
    class Scale:
        pass

    space = bv.Space({{"x": bv.Uniform(0, 1), "y": bv.Choice([Scale(), Scale()])}})
    try:
        bv.run(fitness=bv.processes(wf.chosen, workers=2, measure=False), genome=space,
               algorithm=bv.Ga(population_size=8, seed=1), stop=bv.Stop(generations=2))
    except TypeError as error:
        print("refused:", error, *getattr(error, "__notes__", [])[:1])
"""


@pytest.mark.parametrize("where", list(MAIN_ONLY))
def test_a_space_choice_of_objects_only_the_main_module_holds_is_refused(where, tmp_path):
    # The workers unpickle the parameters: they ended at once, and the run blamed the
    # fitness with a BrokenProcessPool.
    done = refused_where(where, CHOSEN, tmp_path)
    if where == "under the __main__ guard":
        assert "can't unpickle the genomes they are given" in done.stdout
        assert "Can't get attribute 'Scale'" in done.stdout  # the worker's own reason
        assert re.search(r"reading the genomes from \d of 8", done.stdout), done.stdout
    else:
        assert done.stdout.startswith(
            "refused: bv.processes sends the genomes' parameters to worker processes, which "
            "can't import Scale: a Choice of the Space holds objects of it")


FORKED = """
import os, sys
sys.path[:0] = {paths!r}
import brenvald as bv
import worker_fitness as wf

sys.modules["brenvald.processes"]._FORKS = {fork_server}  # the module, not the function
settings = dict(genome=bv.Real(bounds=[(-5, 5)] * 3), algorithm=bv.Ga(population_size=16, seed=1),
                stop=bv.Stop(generations=4))
serial = bv.run(fitness=wf.sphere, **settings)
spread = bv.processes(wf.sphere, workers=2, measure=False, timeout={timeout})
bv.run(fitness=spread, **settings)
pid = os.fork()
if pid == 0:
    {child}
    sys.exit(0)
print(bv.run(fitness=spread, **settings).best_fitness == serial.best_fitness)
code = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
print(bv.run(fitness=spread, **settings).best_fitness == serial.best_fitness, code)
spread.close()
"""

IN_THE_CHILD = {
    "exits": "pass",
    "closes": "spread.close()",
    "drops": "del spread",
    "runs": "print(bv.run(fitness=spread, **settings).best_fitness == serial.best_fitness)",
}


@pytest.mark.parametrize("timeout", [None, 60.0])
@pytest.mark.parametrize("fork_server", [True, False])
@pytest.mark.parametrize("child", list(IN_THE_CHILD))
def test_a_forked_copy_of_the_caller_leaves_the_workers_to_the_parent(child, fork_server,
                                                                      timeout):
    # The copy's pool would end the parent's workers at its exit, or share their pipes.
    code = FORKED.format(paths=[str(HERE)] + sys.path, fork_server=fork_server,
                         child=IN_THE_CHILD[child], timeout=timeout)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout == ("True\n" if child == "runs" else "") + "True\nTrue 0\n", (
        done.stdout, done.stderr)


# A fork taken while another thread is inside a lock of the package: that thread is not in
# the child, and the lock stays taken there unless the child makes it anew.
FORKED_UNDER_A_LOCK = """
import os, sys, threading, time
sys.path[:0] = {paths!r}
from concurrent.futures import ThreadPoolExecutor
import brenvald as bv
import worker_fitness as wf
from brenvald import _blas

module = sys.modules["brenvald.processes"]
settings = dict(genome=bv.Real(bounds=[(-5, 5)] * 3), algorithm=bv.Ga(population_size=8, seed=1),
                stop=bv.Stop(generations=3))
serial = bv.run(fitness=wf.sphere, **settings).best_fitness
entered, gate = threading.Event(), threading.Event()
lock = {lock}

def held():
    with lock:
        entered.set()
        gate.wait()

threading.Thread(target=held, daemon=True).start()
entered.wait()
pid = os.fork()
if pid == 0:
    spread = {spread}
    print(bv.run(fitness=spread, **settings).best_fitness == serial, flush=True)
    os._exit(0)
gate.set()
for _ in range(1200):
    ended, status = os.waitpid(pid, os.WNOHANG)
    if ended:
        print(os.waitstatus_to_exitcode(status))
        break
    time.sleep(0.05)
else:  # a time bound only
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    print("hung")
"""


@pytest.mark.parametrize("lock, spread", [
    # The BLAS threads' lock, which a run on another thread takes at each call it scores.
    ("_blas._lock", "bv.processes(wf.sphere, workers=2, measure=False)"),
    # The lock of the fitnesses an executor's threads unpickled.
    ("module._installed_lock", "bv.processes(wf.sphere, executor=ThreadPoolExecutor(2))"),
])
def test_a_fork_taken_while_another_thread_holds_a_lock_runs_in_the_child(lock, spread):
    # The child waited for ever for a lock no thread of its own held.
    done = subprocess.run([sys.executable, "-c", FORKED_UNDER_A_LOCK.format(
        paths=[str(HERE)] + sys.path, lock=lock, spread=spread)], capture_output=True,
        text=True, timeout=300)
    assert (done.returncode, done.stdout) == (0, "True\n0\n"), done.stderr


IMPORTED = """
import sys
sys.path[:0] = {paths!r}
import functools
import brenvald as bv
import worker_fitness as wf

settings = dict(genome=bv.Real(bounds=[(-5, 5)] * 3), algorithm=bv.Ga(population_size=8, seed=1),
                stop=bv.Stop(generations=3))
serial = bv.run(fitness=wf.sphere, **settings)
for f in (wf.sphere, functools.partial(wf.sphere)):
    spread = bv.run(fitness=bv.processes(f, workers=2, measure=False), **settings)
    print(spread.best_fitness == serial.best_fitness, spread.evaluations == serial.evaluations)
"""

MAINS_WITHOUT_A_FILE = {
    "python -c": ["-c", "{code}"],
    "standard input": ["-"],
    "exec": ["-c", "exec({code!r})"],
    "an interactive interpreter": ["-c", "import code; code.InteractiveInterpreter().runsource("
                                   "{code!r}, symbol='exec')"],
}


@pytest.mark.parametrize("where", list(MAINS_WITHOUT_A_FILE))
def test_a_fitness_of_a_module_runs_from_a_main_without_a_file(where):
    # The workers import no main module there, and need none for a fitness they import.
    done = ran_without_a_file(IMPORTED, MAINS_WITHOUT_A_FILE[where], where)
    assert done.stdout == "True True\n" * 2, (done.stdout, done.stderr)


CONSOLES = {
    # As code.interact runs what is typed: at its top level, in no module.
    "__console__": (
        "bv.processes sends the fitness to worker processes, which can't import f: it is "
        "defined in '__console__', no module the workers can import (the namespace of an "
        "interactive console, or one given to exec), which exists in this process only. "
        "Define it in a module file and import it from there"),
    # As `python -m asyncio` runs it: named __main__, in a namespace the main module (the
    # console's own) doesn't hold. Pickle's refusal said to define it at a module's top
    # level, which it was.
    "__main__": (
        "bv.processes sends the fitness to worker processes, which can't import f: it is "
        "defined in the __main__ of a REPL, a notebook, `python -c` or standard input, which "
        "exists in this process only. Define it in a module file and import it from there "
        "(beside a notebook, a .py file)"),
}


@pytest.mark.parametrize("make", [lambda f: f, lambda f: functools.partial(f, 1.0)],
                         ids=["function", "partial"])
@pytest.mark.parametrize("name", list(CONSOLES))
def test_a_fitness_of_a_console_namespace_is_refused_saying_so(make, name, monkeypatch):
    # (With cloudpickle, a runner's main without a file, as xdist's, sends it by value.)
    monkeypatch.setitem(sys.modules, "cloudpickle", None)
    console = {"__name__": name}
    exec("def f(x, scale=1.0):\n    return float(x[0]) * scale\n", console)
    with pytest.raises(TypeError) as e:
        bv.processes(make(console["f"]), workers=1)
    assert str(e.value) == CONSOLES[name]


class _Locked:
    class Fit:
        def __init__(self):
            self.lock = threading.Lock()

        def __call__(self, x):
            return float(x[0])


def test_a_nested_class_of_the_main_module_that_cant_be_pickled_is_told_why(monkeypatch):
    # Found in the main module by its dotted name: pickle's own refusal, not the blame
    # of a console namespace.
    monkeypatch.setattr(_Locked, "__module__", "__main__")
    monkeypatch.setattr(_Locked.Fit, "__module__", "__main__")
    monkeypatch.setattr(sys.modules["__main__"], "_Locked", _Locked, raising=False)
    with pytest.raises(TypeError) as e:
        bv.processes(_Locked.Fit(), workers=1)
    assert str(e.value).startswith("bv.processes sends the fitness to its workers by pickling "
                                   "it, and <__main__._Locked.Fit object at "), str(e.value)
    assert "can't be pickled (cannot pickle '_thread.lock' object)" in str(e.value)


REPLACED = {
    "a function": lambda m: m.f,
    "an object of a class": lambda m: m.Fit(),
    "a partial": lambda m: functools.partial(m.f),
}


@pytest.mark.parametrize("case", list(REPLACED))
def test_a_fitness_its_module_no_longer_holds_is_refused_saying_why(case, tmp_path, monkeypatch):
    # A notebook's habit: importlib.reload of the module between runs, the old object still
    # held. Pickle's refusal was blamed on a lambda or a nested function.
    import importlib
    (tmp_path / "reloaded_fitness.py").write_text(
        "class Fit:\n    def __call__(self, x):\n        return float(x[0])\n\n\n"
        "def f(x):\n    return float(x[0])\n")
    monkeypatch.syspath_prepend(str(tmp_path))
    module = importlib.import_module("reloaded_fitness")
    try:
        old = REPLACED[case](module)
        importlib.reload(module)
        with pytest.raises(TypeError) as e:
            bv.processes(old, workers=1)
        name = "Fit" if case == "an object of a class" else "f"
        assert str(e.value) == (
            f"bv.processes sends the fitness to worker processes, which import "
            f"reloaded_fitness.{name} by name, and that name now holds another object (its "
            "module was reloaded, or it was defined again since): make the fitness again from "
            "what the module holds now")
        bv.processes(REPLACED[case](module), workers=1).close()
    finally:
        sys.modules.pop("reloaded_fitness", None)


UNGUARDED_RUNS = {
    "as a script": ["{script}"],
    # The workers import the script to unpickle the fitness, which each level would start
    # workers of its own for.
    "imported by python -c": ["-c", "import sys; sys.path.insert(0, {folder!r}); import unguarded"],
    "by runpy": ["-c", "import runpy; runpy.run_path({script!r}, run_name='__main__')"],
}


@pytest.mark.parametrize("how", list(UNGUARDED_RUNS))
def test_a_script_without_the_main_guard_is_told_so(how, tmp_path):
    script = tmp_path / "unguarded.py"
    script.write_text(textwrap.dedent(f"""
        import os, sys
        sys.path[:0] = {[str(HERE)] + sys.path!r}
        import brenvald as bv

        # Workers of workers would mean the script's run started again in each: stop there.
        depth = int(os.environ.get("UNGUARDED_DEPTH", "0"))
        if depth >= 2:
            os._exit(3)
        os.environ["UNGUARDED_DEPTH"] = str(depth + 1)

        def f(x):
            return float(x[0])

        try:
            bv.run(fitness=bv.processes(f, workers=2, measure=False),
                   genome=bv.Real(bounds=[(0, 1)] * 2),
                   algorithm=bv.Ga(population_size=8, seed=1), stop=bv.Stop(generations=2))
        except TypeError as error:
            print("refused:", error)
    """))
    args = [a.format(script=str(script), folder=str(tmp_path)) for a in UNGUARDED_RUNS[how]]
    done = subprocess.run([sys.executable, *args], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout == (
        "refused: the worker processes of bv.processes can't unpickle the fitness 'f': each "
        "worker imports the script to find it, and the script starts a run of bv.processes as "
        "it is imported: the `if __name__ == \"__main__\":` guard is missing. Put the run (the "
        "code that calls bv.run) under it; the fitness stays at the top level\n"), done.stdout


@pytest.mark.parametrize("server", [True, False])
def test_the_interpreters_warning_options_reach_the_workers(server):
    # As spawn passes them: under `python -W error::DeprecationWarning` a warning in the
    # fitness was an error in the serial run and only a line of the workers' output here.
    code = textwrap.dedent(f"""
        import sys
        sys.path[:0] = {[str(HERE)] + sys.path!r}
        import brenvald as bv
        import worker_fitness as wf
        def gone(*args):
            raise OSError("the fork server of bv.processes is gone")
        if not {server!r}:
            sys.modules["brenvald.processes"]._Server.start = gone  # spawned workers
        for fitness in (wf.warns, bv.processes(wf.warns, workers=2, measure=False)):
            try:
                bv.run(fitness=fitness, genome=bv.Real(bounds=[(0, 1)] * 2),
                       algorithm=bv.Ga(population_size=8, seed=1), stop=bv.Stop(generations=2))
            except DeprecationWarning as error:
                print("raised:", error)
    """)
    done = subprocess.run([sys.executable, "-W", "error::DeprecationWarning", "-c", code],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "raised: a deprecated call\n" * 2, done.stdout


def test_workers_are_spawned_where_the_fork_server_is_gone(monkeypatch):
    module = sys.modules["brenvald.processes"]

    def gone(*args):
        raise OSError("the fork server of bv.processes is gone")

    monkeypatch.setattr(module._Server, "start", gone)
    with bv.processes(wf.sphere, workers=2, measure=False) as spread:
        assert spread([[1.0, 2.0], [0.0, 1.0]]) == [5.0, 1.0]
        assert {type(w.process).__name__ for w in spread._held[0].workers} == {"Popen"}


# A caller holding many files open (a server, a ulimit -n raised for it) gives the workers'
# pipes and pidfds numbers past 1023, which select() refuses.
MANY_FILES_OPEN = """
import os, resource, sys
sys.path[:0] = {paths!r}
import numpy as np
import brenvald as bv
import worker_fitness as wf

if __name__ == "__main__":
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < 1400:
        print("no room")
        sys.exit()
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 1400), hard))
    held = [os.open(os.devnull, os.O_RDONLY) for _ in range(1100)]
    if {spawned!r}:
        def gone(*args):
            raise OSError("no fork server")
        sys.modules["brenvald.processes"]._Server.start = gone
    with bv.processes(wf.ends_on_seven, workers={workers}, measure=False, **{given!r}) as spread:
        try:
            print(spread(np.arange({rows}.0).reshape(-1, 1)))
        except Exception as error:
            print(type(error).__name__, error)
"""


@pytest.mark.parametrize("spawned", [False, True])
@pytest.mark.parametrize("given, rows, said", [
    ({}, 3, "[0.0, 1.0, 2.0]"),
    ({"timeout": 60}, 3, "[0.0, 1.0, 2.0]"),
    ({}, 8, "BrokenProcessPool a worker process of bv.processes exited with code 3"),
])
def test_a_caller_with_many_files_open_scores_on_its_workers(spawned, given, rows, said):
    code = MANY_FILES_OPEN.format(paths=[str(HERE)] + sys.path, spawned=spawned, given=given,
                                  rows=rows, workers=min(2, len(os.sched_getaffinity(0))))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    if done.stdout == "no room\n":
        pytest.skip("the limit of open files leaves no room for descriptors past 1023")
    assert done.stdout.startswith(said), done.stdout + done.stderr


@pytest.mark.parametrize("fitness", [wf.numpy_draw, wf.python_draw])
def test_each_worker_draws_a_random_stream_of_its_own(fitness):
    # Workers forked from one process would share the streams it seeded.
    with bv.processes(fitness, workers=2, chunk=1, measure=False) as spread:
        draws = spread(np.zeros((8, 1)))
    assert len(set(draws)) == 8


@pytest.mark.parametrize("fitness, how", [
    (wf.ends_on_seven, "exited with code 3"),
    (wf.crashes_on_seven, "was ended by signal SIGSEGV"),
    # Its child holds the worker's pipes for minutes: the exit is seen from the process.
    (wf.forks_then_ends_on_seven, "exited with code 3"),
])
def test_a_worker_that_dies_names_the_genome_it_scored(fitness, how, tmp_path, monkeypatch):
    monkeypatch.setenv("WORKER_MARKS", str(tmp_path))
    if fitness is wf.crashes_on_seven and "asan" in os.environ.get("LD_PRELOAD", ""):
        # ASan's own handler would turn the crash into an exit with code 1.
        monkeypatch.setenv("ASAN_OPTIONS", os.environ.get("ASAN_OPTIONS", "")
                           + ":handle_segv=0:handle_sigbus=0")
    before = set(children())
    rows = np.array([[1.0], [2.0], [3.0], [7.0], [4.0], [5.0]])
    try:
        with bv.processes(fitness, workers=2, chunk=3, measure=False) as spread:
            began = time.monotonic()
            with pytest.raises(BrokenProcessPool) as raised:
                spread(rows)
            assert time.monotonic() - began < 120, "a bound against a hang only"
            assert f"{how} while it scored genome 3 of 6" in str(raised.value)
            assert children(before) == [], "the other workers were ended"
            assert spread(rows[:3]) == [1.0, 2.0, 3.0], "a later call starts new workers"
    finally:
        for mark in tmp_path.glob("orphan-*"):
            with contextlib.suppress(ProcessLookupError):
                os.kill(int(mark.name.split("-")[1]), signal.SIGKILL)


def test_a_pool_the_fitness_keeps_in_a_worker_ends_with_the_worker():
    # Ended without the exit hooks, the worker left the pool's process behind it for
    # good, holding the caller's output pipes (a `| tail` waited on it).
    with bv.processes(wf.keeps_a_pool, workers=1, measure=False) as spread:
        pids = {int(p) for p in spread(np.array([[1.0], [2.0]]))}
    assert len(pids) == 1 and os.getpid() not in pids
    deadline = time.monotonic() + 60  # a bound against a hang only
    while any(_alive(pid) for pid in pids):
        assert time.monotonic() < deadline, "the pool's process outlived its worker"
        time.sleep(0.05)


def _alive(pid):
    try:
        state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state not in ("Z", "X")


def forked_workers(spread, rows):
    """The workers of `spread` once it has scored two rows, or a skip where no fork server
    forks them."""
    assert spread(rows[:2]) == [0.0, 1.0]
    processes = [worker.process for worker in spread._held[0].workers]
    if {type(process).__name__ for process in processes} != {"_Forked"}:
        pytest.skip("the workers are not forked from a fork server here")
    return processes


# A caller that blocks signals (a service that takes them with sigwait) passes its mask on
# to the processes it starts: the fork server never heard of a worker's end.
BLOCKED_SIGNALS = """
import signal, sys
sys.path[:0] = {paths!r}
import numpy as np
import brenvald as bv
import worker_fitness as wf

if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {blocked})
    mask = wf.blocked_signals(None)
    with bv.processes(wf.blocked_signals, workers={workers}, measure=False) as spread:
        print(spread(np.zeros((2, 1))) == [mask, mask])
    with bv.processes(wf.ends_on_seven, workers={workers}, measure=False) as spread:
        try:
            spread(np.arange(9.0).reshape(-1, 1))
        except Exception as error:
            print(type(error).__name__, error)
"""


IGNORED_CHILDREN = """
import signal, sys
sys.path[:0] = {paths!r}
import numpy as np
import brenvald as bv
import worker_fitness as wf

if __name__ == "__main__":
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    if {spawned!r}:
        def gone(*args):
            raise OSError("no fork server")
        sys.modules["brenvald.processes"]._Server.start = gone
    with bv.processes(wf.ends_on_seven, workers={workers}, measure=False) as spread:
        try:
            spread(np.arange(9.0).reshape(-1, 1))
        except Exception as error:
            print(type(error).__name__, error)
"""


@pytest.mark.parametrize("spawned, how", [
    (False, "exited with code 3"),
    # The system reaps a spawned worker unseen: no code to tell, where 0 was told.
    (True, "ended (how is unknown: this process ignores SIGCHLD"),
])
def test_a_worker_of_a_caller_that_ignores_sigchld_is_named_as_far_as_known(spawned, how):
    code = IGNORED_CHILDREN.format(paths=[str(HERE)] + sys.path, spawned=spawned,
                                   workers=min(2, len(os.sched_getaffinity(0))))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(f"BrokenProcessPool a worker process of bv.processes {how}"), \
        done.stdout


@pytest.mark.parametrize("blocked", ["{signal.SIGCHLD}",
                                     "{signal.SIGCHLD, signal.SIGTERM, signal.SIGINT}"])
def test_a_worker_of_a_caller_that_blocks_signals_is_named_by_its_exit(blocked):
    code = BLOCKED_SIGNALS.format(paths=[str(HERE)] + sys.path, blocked=blocked,
                                  workers=min(2, len(os.sched_getaffinity(0))))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    # The workers keep the caller's mask, as spawned ones would.
    assert done.stdout.startswith("True\nBrokenProcessPool a worker process of bv.processes "
                                  "exited with code 3 while it scored genome 7"), done.stdout


def test_a_fork_server_killed_mid_run_is_named_as_what_ended_the_workers(tmp_path, monkeypatch):
    # Its workers leave once it is gone and their status goes with it: a code of 1
    # blamed on the fitness would send the user looking in the wrong place.
    monkeypatch.setenv("WORKER_MARKS", str(tmp_path))
    rows = np.arange(40.0).reshape(-1, 1)
    with bv.processes(wf.sleepy, workers=2, chunk=1, measure=False) as spread:
        processes = forked_workers(spread, rows)
        server = processes[0].server.process
        threading.Timer(0.5, os.kill, (server.pid, signal.SIGKILL)).start()
        began = time.monotonic()
        with pytest.raises(BrokenProcessPool) as raised:
            spread(rows)
        assert time.monotonic() - began < 120, "a bound against a hang only"
        text = str(raised.value)
        assert f"its fork server (pid {server.pid}) was ended by signal SIGKILL" in text, text
        assert "the fitness ended the process" not in text
        assert spread(rows[:3]) == [0.0, 1.0, 4.0], "a later call starts a new server"


def test_a_fork_server_found_dead_lets_go_of_its_socket_at_once():
    # Else a process that lives on keeps the dead server's socket until a later
    # bv.processes starts another.
    rows = np.arange(6.0).reshape(-1, 1)
    with bv.processes(wf.sphere, workers=2, chunk=1, measure=False) as spread:
        processes = forked_workers(spread, rows)
        server = processes[0].server
        os.kill(server.process.pid, signal.SIGKILL)
        server.process.wait(120)
        # Its workers leave as they find it gone; gone first here, whenever they would.
        for process in processes:
            with contextlib.suppress(ProcessLookupError):
                os.kill(process.pid, signal.SIGKILL)
        deadline = time.monotonic() + 60  # a bound against a hang only
        while any(_alive(process.pid) for process in processes):
            assert time.monotonic() < deadline, "a worker outlived its kill"
            time.sleep(0.05)
        with pytest.raises(BrokenProcessPool):
            spread(rows)
        assert server.control.fileno() == -1
        assert spread(rows[:3]) == [0.0, 1.0, 4.0], "a later call starts a new server"


def test_at_exit_a_pool_leaves_its_descriptors_on_dead_pipes():
    # At exit a run on another thread may still write tasks or read answers without the
    # pool's lock: a number freed there and taken by a file opened meanwhile would be
    # written genome bytes or read as answers.
    rows = np.arange(4.0).reshape(-1, 1)
    with bv.processes(wf.sphere, workers=2, measure=False) as spread:
        assert spread(rows) == [0.0, 1.0, 4.0, 9.0]
        pool = spread._held[0]
        ends = [(worker.tasks, worker.answers) for worker in pool.workers]
        processes = [worker.process for worker in pool.workers]
        pool.end(at_exit=True)
        try:
            assert all(process.poll() is not None for process in processes), "they left"
            for tasks, answers in ends:
                with pytest.raises(BrokenPipeError):
                    os.write(tasks, b"genome")
                assert os.read(answers, 1) == b""
            opened = os.open(os.devnull, os.O_RDONLY)
            os.close(opened)
            assert opened not in {fd for pair in ends for fd in pair}
        finally:
            for pair in ends:
                for fd in pair:
                    os.close(fd)



PARKED_AT_EXIT = """
import atexit, sys, threading, time

def last():
    # After the library's exit hooks (registered later, so run earlier): where the run's
    # thread waits for the process to end.
    deadline, names = time.monotonic() + 120, []
    while "_wait_for_the_exit" not in names and time.monotonic() < deadline:
        time.sleep(0.01)
        frame, names = sys._current_frames().get(runner.ident), []
        while frame is not None:
            names.append(frame.f_code.co_name)
            frame = frame.f_back
    print(names[0])

atexit.register(last)
sys.path[:0] = {paths!r}
import brenvald as bv, worker_fitness as wf
{quiet}

def go():
    bv.run(fitness=bv.processes(wf.napping, workers=2, measure=False),
           genome=bv.Real(bounds=[(-1, 1)] * 3), algorithm=bv.Ga(population_size=16, seed=1),
           stop=bv.Stop(generations=10**6))

runner = threading.Thread(target=go, daemon=True)
runner.start()
time.sleep(1.0)
"""


@pytest.mark.serial
def test_a_run_the_exit_took_the_workers_of_parks_in_the_module():
    # Parked by the module, it no longer counts as a run at work, which the process's exit
    # would wait for (up to seconds); a wait in Python kept it counted.
    code = PARKED_AT_EXIT.format(paths=[str(HERE)] + sys.path, quiet=QUIET_ON_FEW_CPUS)
    env = {k: v for k, v in os.environ.items() if k != "WORKER_MARKS"}
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                          text=True, timeout=300)
    assert (done.returncode, done.stderr) == (0, ""), done.stderr
    assert done.stdout == "_wait_for_the_exit\n", "the innermost frame: the module parks it"


@pytest.mark.skipif(not sys.modules["brenvald.processes"]._FORKS,
                    reason="workers from a fork server")
def test_a_worker_waited_on_two_threads_gives_both_its_exit_code():
    # At exit the hook ends the pool while the run on another thread may be waiting on the
    # same worker: the server's word of its end goes to one of them, and the other, which
    # began waiting before the first had the code, must take it rather than wait for a
    # word that never comes and call the worker lost.
    with bv.processes(wf.sphere, workers=2, measure=False) as spread:
        assert spread(np.arange(4.0).reshape(-1, 1)) == [0.0, 1.0, 4.0, 9.0]
        processes = [worker.process for worker in spread._held[0].workers]
    for process in processes:
        assert process.returncode == 0
        assert process._status() == 0, "the code the first waiter took"
        assert not process.lost


LARGE = """
import sys
sys.path[:0] = {paths!r}
import brenvald as bv, worker_fitness as wf

if __name__ == "__main__":
    settings = dict(genome=bv.Real(bounds=[(-5, 5)] * 2), stop=bv.Stop(generations=1),
                    algorithm=bv.De(population_size=100_000, seed=1))
    serial = bv.run(fitness=wf.sphere, **settings)
    with bv.processes(wf.sphere, workers={workers}, measure=False) as spread:
        spread_run = bv.run(fitness=spread, **settings)
    print(spread_run.evaluations == serial.evaluations == 200_000,
          spread_run.best_fitness == serial.best_fitness,
          spread_run.best_genome.tobytes() == serial.best_genome.tobytes())
"""


@pytest.mark.long
@pytest.mark.parametrize("workers", [1, 2, 8])
def test_a_generation_whose_answers_fill_the_pipes_gives_the_serial_bits(workers, tmp_path):
    # The answers of a chunk outgrow a pipe's buffer: the caller reads them while it
    # writes the next chunks.
    script = tmp_path / "large.py"
    script.write_text(LARGE.format(paths=[str(HERE)] + sys.path, workers=workers))
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=240)  # a bound against a hang only
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["True"] * 3, (done.stdout, done.stderr)


STOPPED_ROWS = np.array([[1.0], [2.0], [3.0], [7.0], [4.0], [5.0]])


@pytest.mark.parametrize("when", ["scoring", "starting"])
@pytest.mark.parametrize("timeout", [1.5, None])
def test_a_worker_that_stops_answering_is_named(when, timeout, tmp_path, monkeypatch):
    """A stopped worker (a debugger, a freezer, a fitness that hangs in native code):
    past timeout= the run ends naming it; without one it is warned of after a silence."""
    module = sys.modules["brenvald.processes"]
    monkeypatch.setenv("WORKER_MARKS", str(tmp_path))
    started = []
    start = module._Pool._start

    def recorded(pool, *args):
        worker = start(pool, *args)
        started.append(worker.process)  # a forked one's pid is known once it forked
        return worker

    monkeypatch.setattr(module._Pool, "_start", recorded)
    fitness = wf.stops_on_seven if when == "scoring" else wf.StopsWhenUnpickled()
    before = set(children())
    spread = bv.processes(fitness, workers=2, chunk=3, measure=False, timeout=timeout)
    if when == "scoring":
        spread(STOPPED_ROWS[:3])  # started at the machine's pace
    monkeypatch.setattr(module, "_SILENCE", 1.0)
    monkeypatch.setattr(module, "_START_SECONDS", 1.0)
    began = time.monotonic()
    with warnings.catch_warnings():
        # Warned, the run would wait on for the worker: the test ends it there.
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(TimeoutError if timeout else RuntimeWarning) as raised:
            spread(STOPPED_ROWS)
    assert time.monotonic() - began < 120, "a bound against a hang only"
    message = str(raised.value)
    # Scoring, the one that stopped; starting, both stop (or one is slower still).
    named = ([int(p.name.split("-")[1]) for p in tmp_path.glob("pid-*")]
             if when == "scoring" else [process.pid for process in started])
    named = [f"(pid {pid})" for pid in named if pid is not None]
    # On a loaded machine the server may not have forked it yet: then the server is named.
    named += [f"(not yet forked by its fork server, pid {process.server.process.pid})"
              for process in started if hasattr(process, "server")]
    assert any(text in message for text in named), (message, named)
    what = ("genome 3 of 6" if when == "scoring" else "hasn't started in")
    assert what in message
    assert (f"past timeout={timeout}" if timeout else "timeout= ends a run") in message
    assert children(before) == [], "the stopped worker was ended"


@pytest.mark.parametrize("route, stop, said", [
    ("workers", bv.Stop(time=1.0), "past the run's time stop of 1 s"),
    ("executor", bv.Stop(time=1.0), "past the run's time stop of 1 s"),
    # An executor's task is bounded by its own settings alone: its silence is said too.
    ("executor", bv.Stop(generations=3), "the executor's call scoring genome"),
])
def test_a_genome_that_outlasts_the_runs_time_stop_is_warned_of(route, stop, said, tmp_path,
                                                                 monkeypatch):
    """Without timeout= nothing ends a genome that hangs, and a time stop is looked at once
    the generation is scored: a run with one says so when a genome has taken the whole of
    it, not after the silence of a run without one."""
    if stop.time is None:
        monkeypatch.setattr(sys.modules["brenvald.processes"], "_SILENCE", 1.0)
    release = tmp_path / "release"
    monkeypatch.setenv("RELEASE_MARK", str(release))
    pool = cf.ThreadPoolExecutor(2) if route == "executor" else None
    spread = (bv.processes(wf.waits_past_seven, executor=pool) if pool is not None
              else bv.processes(wf.waits_past_seven, workers=2, measure=False))
    began = time.monotonic()
    try:
        with warnings.catch_warnings():
            # Warned, the run would wait on for the genome: the test ends it there.
            warnings.simplefilter("error", RuntimeWarning)
            with pytest.raises(RuntimeWarning) as raised:
                bv.run(fitness=spread, genome=bv.Real(bounds=[(0.0, 10.0)] * 2),
                       algorithm=bv.Ga(population_size=20, seed=1), stop=stop)
    finally:
        release.touch()
        spread.close()
        if pool is not None:
            pool.shutdown()
    assert time.monotonic() - began < 50, "a bound against a hang only"
    message = str(raised.value)
    assert said in message, message
    assert "the run waits for it" in message
    assert spread._run_seconds is None, "the run's stop is not the next run's"


def test_a_close_that_waits_for_another_threads_batch_says_so(monkeypatch):
    spread = bv.processes(wf.sphere, workers=min(2, len(os.sched_getaffinity(0))),
                          measure=False)
    assert spread([[1.0, 2.0]]) == [5.0]
    monkeypatch.setattr(sys.modules["brenvald.processes"], "_SILENCE", 0.05)
    held, let_go, said = threading.Event(), threading.Event(), []

    def a_batch():  # as a run on another thread holds the workers while they score
        with spread._turn():
            held.set()
            let_go.wait(60)

    def closing():
        with warnings.catch_warnings():
            warnings.simplefilter("error", RuntimeWarning)
            try:
                spread.close()
            except RuntimeWarning as warned:
                said.append(str(warned))

    other = threading.Thread(target=a_batch)
    other.start()
    held.wait(60)
    closer = threading.Thread(target=closing)
    closer.start()
    closer.join(10)  # a bound against a hang only
    let_go.set()
    closer.join()
    other.join()
    spread.close()
    assert len(said) == 1 and "close() has waited" in said[0], said
    assert "a run on another thread holds them" in said[0]


def test_a_timeout_bounds_every_genome_where_this_process_would_score_some():
    # Left to its default, measure would score the first genomes here, beyond any bound.
    spread = bv.processes(wf.hangs_on_seven, workers=2, timeout=1.5)
    assert spread.measure is False
    began = time.monotonic()
    with pytest.raises(TimeoutError, match="genome 0 of 6, past timeout=1.5"):
        spread(np.array([[7.0], [1.0], [2.0], [3.0], [4.0], [5.0]]))
    assert time.monotonic() - began < 50, "a bound against a hang only"
    assert bv.processes(wf.sphere, workers=2, timeout=1.5, measure=True).measure is True


@pytest.mark.parametrize("timeout", [3e6, 1e308, np.float32(600.0), np.int64(600)],
                         ids=["a month", "the largest float", "numpy float32", "numpy int64"])
def test_a_timeout_of_any_length_or_numpy_type_bounds_the_run_that_ends_before_it(timeout):
    # A wait of more milliseconds than poll takes is waited in turns, not refused mid-run.
    with bv.processes(wf.sphere, workers=2, timeout=timeout) as spread:
        assert spread.timeout == timeout
        spread_run = bv.run(fitness=spread, **single(REAL))
    assert spread_run.best_fitness == bv.run(fitness=wf.sphere, **single(REAL)).best_fitness


ODD = [
    ("0-d array", np.array(1.5)),
    ("Decimal", decimal.Decimal("1.5")),
    ("Fraction", fractions.Fraction(3, 2)),
    ("numpy float32", np.float32(1.5)),
    ("bool", True),
    ("NaN", float("nan")),
    ("str", "1.5"),
    ("bytes", b"1"),
    ("complex", 1.5 + 1j),
    ("numpy complex", np.complex128(1.5 + 1j)),
    ("0-d complex array", np.array(1.5 - 1j)),
    ("dict", {"score": 1.5}),
    ("list", [1.5]),
    ("1-d array", np.array([1.5])),
    ("tuple of 1", (1.5,)),
    ("tuple of 3", (1.5, 0.0, 1.0)),
    ("(str, number)", ("1.5", 0.0)),
    ("(None, number)", (None, 0.0)),
    ("(0-d array, Decimal)", (np.array(1.5), decimal.Decimal("0.5"))),
    ("negative violation", (1.5, -1e-7)),
    ("float raising", wf.FloatRaises()),
]
ODD_TWO = [
    ("0-d array first", (np.array(1.5), 2.0)),
    ("Decimal first", (decimal.Decimal("1.5"), 2.0)),
    ("0-d arrays", [np.array(1.5), np.array(2.0)]),
    ("array", np.array([1.5, 2.0])),
    ("three", [1.0, 2.0, 3.0]),
    ("one", [1.0]),
    ("str", "12"),
    ("dict", {"a": 1.0, "b": 2.0}),
    ("number", 1.5),
    ("(scores, str)", ([1.0, 2.0], "x")),
    ("(scores, None)", ([1.0, 2.0], None)),
    ("(scores, violation)", ([1.0, 2.0], 0.5)),
    ("(scores, complex violation)", ([1.0, 2.0], np.complex64(0.5 + 1j))),
    ("complex score", [1.0, np.complex128(2.0 + 1j)]),
    ("(scores, negative violation)", ([1.0, 2.0], -np.inf)),
    ("(str scores, violation)", ("ab", 0.5)),
    ("generator", wf.AGenerator()),
]


def outcome(fitness, settings):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # every answer NaN
        try:
            return bv.run(fitness=fitness, **settings)
        except Exception as error:  # noqa: BLE001 - the refusal is the outcome
            return type(error), str(error)


def same_outcome(expected, got):
    """The same refusal, or results of the same bits."""
    if isinstance(expected, tuple):
        assert got == expected
    else:
        assert not isinstance(got, tuple), got
        same_result(expected, got)


@pytest.mark.parametrize("objectives, answer", [(1, a) for _, a in ODD]
                         + [(2, a) for _, a in ODD_TWO],
                         ids=[n for n, _ in ODD] + [f"two: {n}" for n, _ in ODD_TWO])
def test_both_routes_take_and_refuse_the_same_answers(objectives, answer):
    settings = (dict(genome=bv.Real(bounds=[(-1, 1)] * 2),
                     algorithm=bv.Ga(population_size=6, seed=1), stop=bv.Stop(generations=1))
                if objectives == 1 else dict(
                    genome=bv.Real(bounds=[(-1, 1)] * 2), algorithm=bv.Nsga2(seed=1),
                    objectives=["minimize", "minimize"], stop=bv.Stop(generations=1)))
    fitness = wf.Answers(answer)
    serial = outcome(fitness, settings)
    with bv.processes(fitness, workers=1, measure=False) as spread:
        spread_out = outcome(spread, settings)
    same_outcome(serial, spread_out)


class Broken(cf.ThreadPoolExecutor):
    """An executor that gets its chunks' results wrong in the way `how` names."""

    def __init__(self, how):
        super().__init__(2)
        self.how, self.calls = how, 0

    def submit(self, fn, *args, **kwargs):
        self.calls += 1
        future = cf.Future()
        if self.how == "cancelled":
            future.cancel()
            return future
        done = fn(*args, **kwargs)
        if self.how == "none":
            done = None
        elif self.how == "one short, one long":
            scores, violations, seconds = done
            cut = 1 if self.calls % 2 else -1
            done = ((scores[:-1], violations[:-1], seconds) if cut == 1 else
                    (np.append(scores, 0.0), np.append(violations, 0.0), seconds))
        future.set_result(done)
        return future


@pytest.mark.parametrize("how, kind, text", [
    ("one short, one long", RuntimeError,
     "returned 2 answers for genomes 0 to 2, where 3 answers were due"),
    ("none", RuntimeError, "returned None for genomes 0 to 2, where 3 answers were due"),
    ("cancelled", cf.CancelledError, "cancelled the call scoring genomes 0 to 2 (was it shut "
                                     "down?)"),
])
def test_an_executor_that_gets_chunks_wrong_is_named(how, kind, text):
    with Broken(how) as executor:
        with pytest.raises(kind) as raised:
            bv.run(fitness=bv.processes(wf.sphere, executor=executor, chunk=3),
                   **single(REAL, generations=2))
    assert text in str(raised.value)


class ShutDownOnceGiven(cf.ThreadPoolExecutor):
    """Its one thread waits until the last of `count` calls was given, then the executor
    is shut down, so those calls are cancelled however the machine is loaded."""

    def __init__(self, count):
        super().__init__(1)
        self.count, self.given = count, threading.Event()
        super().submit(self.given.wait)

    def submit(self, *args, **kwargs):
        future = super().submit(*args, **kwargs)
        self.count -= 1
        if self.count == 0:
            self.shutdown(wait=False, cancel_futures=True)
            self.given.set()
        return future


def test_an_executor_shut_down_while_it_scores_says_so():
    executor = ShutDownOnceGiven(10)
    spread = bv.processes(wf.late_first, executor=executor, chunk=1)
    with pytest.raises(cf.CancelledError, match="cancelled the call scoring genomes"):
        spread(np.repeat(np.arange(10.0), 2).reshape(10, 2))
    executor.shutdown()


@pytest.mark.parametrize("given, expected", [
    ({}, None),
    ({"OMP_NUM_THREADS": "3", "OPENBLAS_NUM_THREADS": "5"}, 5003.0),
])
def test_workers_limit_their_blas_threads_unless_the_user_did(given, expected, monkeypatch):
    for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS"):
        monkeypatch.delenv(name, raising=False)
    for name, value in given.items():
        monkeypatch.setenv(name, value)
    cpus = sys.modules["brenvald.processes"]._cpus()
    share = max(1, cpus // 2)
    # The caller's OpenBLAS unlimited as it runs, whatever the variables it started with.
    with caller_blas(cpus), bv.processes(wf.thread_limits, workers=2, measure=False) as spread:
        assert spread(np.zeros((2, 1))) == [expected or share + 1000.0 * share] * 2


_BLAS_NAMES = ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "GOTO_NUM_THREADS",
               "LOKY_MAX_CPU_COUNT")
needs_openblas = pytest.mark.skipif(_blas.threads() is None, reason="NumPy has no OpenBLAS")


@contextlib.contextmanager
def caller_blas(count):
    """This process's OpenBLAS on `count` threads, as threadpoolctl would set it."""
    before = [(put, get()) for get, put in _blas.libraries()]
    for put, _ in before:
        put(count)
    try:
        yield
    finally:
        for put, was in before:
            put(was)


# On 4 CPUs (as the package sees them), 2 workers: what each worker's environment holds
# and how many threads its OpenBLAS runs on (None: not asserted, as OpenBLAS keeps to
# the machine's CPUs), given the user's variables and the caller's OpenBLAS threads.
@needs_openblas
@pytest.mark.parametrize("given, caller, env, openblas", [
    ({}, None, {"OMP_NUM_THREADS": "2", "OPENBLAS_NUM_THREADS": "2", "MKL_NUM_THREADS": "2",
                "LOKY_MAX_CPU_COUNT": "2"}, None),
    # joblib's processes (scikit-learn's n_jobs=-1) keep to the share, or to the user's.
    ({"OMP_NUM_THREADS": "1"}, None, {"LOKY_MAX_CPU_COUNT": "2"}, None),
    ({"LOKY_MAX_CPU_COUNT": "3"}, None, {"LOKY_MAX_CPU_COUNT": "3", "OMP_NUM_THREADS": "2"},
     None),
    # OpenBLAS and MKL fall back on OMP_NUM_THREADS: the user's limit is theirs too.
    ({"OMP_NUM_THREADS": "1"}, None, {"OMP_NUM_THREADS": "1", "OPENBLAS_NUM_THREADS": None,
                                      "MKL_NUM_THREADS": None}, 1),
    ({"GOTO_NUM_THREADS": "1"}, None, {"OPENBLAS_NUM_THREADS": None, "GOTO_NUM_THREADS": "1",
                                       "OMP_NUM_THREADS": "2"}, 1),
    ({"OMP_NUM_THREADS": "3", "OPENBLAS_NUM_THREADS": "1"}, None,
     {"OMP_NUM_THREADS": "3", "OPENBLAS_NUM_THREADS": "1", "MKL_NUM_THREADS": None}, 1),
    # The caller's OpenBLAS limited as it runs (threadpoolctl): the workers keep it.
    ({}, 1, {"OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "2"}, 1),
    # A user's variable sets the workers' threads, whatever the caller's are now.
    ({"OPENBLAS_NUM_THREADS": "1"}, 3, {"OPENBLAS_NUM_THREADS": "1"}, 1),
])
def test_a_worker_s_thread_limits_keep_the_user_s(given, caller, env, openblas, monkeypatch):
    for name in _BLAS_NAMES:
        monkeypatch.delenv(name, raising=False)
    for name, value in given.items():
        monkeypatch.setenv(name, value)
    on_cpus(4, monkeypatch)
    # The caller's OpenBLAS on the 4 CPUs unless the case limits it, whatever the machine.
    with caller_blas(caller or 4), bv.processes(wf.blas_seen, workers=2,
                                                 measure=False) as spread:
        seen = spread(np.zeros((2, 1)))
    for answer in seen:
        assert {n: answer["env"][n] for n in env} == env
        if openblas is not None:
            assert answer["openblas"] == openblas


@pytest.mark.parametrize("stream", ["stdout", "stderr"])
def test_the_workers_prints_go_where_the_callers_own_go(stream):
    # A notebook's cell got them from the workers' descriptors, behind the kernel's back:
    # some after what the cell printed next. Here a redirect got none of them.
    settings = dict(genome=bv.Real(bounds=[(0, 1)] * 2), algorithm=bv.Ga(population_size=8,
                    seed=1), stop=bv.Stop(generations=2))
    redirect = contextlib.redirect_stdout if stream == "stdout" else contextlib.redirect_stderr
    fitness = functools.partial(wf.loud, stream)
    printed = []
    for f in (fitness, bv.processes(fitness, workers=2, measure=False)):
        held = io.StringIO()
        with redirect(held), warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)  # more workers than CPUs
            bv.run(fitness=f, **settings)
        printed.append(held.getvalue().splitlines())
    assert len(printed[0]) == 24 and sorted(printed[1]) == sorted(printed[0]), printed


def test_a_warning_of_the_workers_shows_once_in_the_caller():
    # Each worker showed it on its own standard error, once a worker.
    with warnings.catch_warnings(record=True) as seen, contextlib.redirect_stderr(io.StringIO()):
        warnings.simplefilter("default")
        with bv.processes(wf.warns, workers=2, measure=False, chunk=1) as spread:
            assert spread(np.zeros((8, 2))) == [0.0] * 8
    mine = [w for w in seen if w.category is DeprecationWarning]
    # At the caller's line, as the package's own warnings are.
    assert [(str(w.message), w.filename) for w in mine] == [("a deprecated call", __file__)]


# The caller's warning filters when the workers start hold in them, as in the serial run:
# scikit-learn's ConvergenceWarning silenced in a script's __main__ block stays silent.
@pytest.mark.parametrize("silence, shown", [
    (lambda: None, 2.0),
    (lambda: warnings.filterwarnings("ignore", category=wf.TuningWarning), 1.0),
    (lambda: warnings.filterwarnings("ignore", message="another"), 1.0),
    (lambda: warnings.simplefilter("ignore"), 0.0),
    # A category the workers can't find: its filter stays with the caller.
    (lambda: warnings.filterwarnings("ignore", category=type("Unfound", (UserWarning,), {})),
     2.0),
], ids=["none", "category", "message", "all", "unimportable"])
def test_the_workers_filter_warnings_as_the_caller(silence, shown):
    with warnings.catch_warnings():
        warnings.simplefilter("default")
        silence()
        assert wf.warnings_shown(0.0) == shown
        with bv.processes(wf.warnings_shown, workers=2, measure=False) as spread:
            assert spread(np.zeros((4, 1))) == [shown] * 4


# A fitness's warnings in the workers reach the caller, at its own line, once each, with the
# worker's text and category, rather than the workers' stderr.
@pytest.mark.parametrize("workers, chunk", [(1, None), (2, 1), (2, None)])
def test_the_workers_warnings_reach_the_caller_once_each(workers, chunk):
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        with bv.processes(wf.warns_twice, workers=workers, chunk=chunk,
                          measure=False) as spread:
            bv.run(fitness=spread, genome=bv.Real(bounds=[(0, 1)] * 2),
                   algorithm=bv.Ga(population_size=8, seed=1), stop=bv.Stop(generations=3))
    told = [w for w in seen if not str(w.message).startswith("bv.processes")]
    assert sorted((w.category.__name__, str(w.message)) for w in told) == [
        ("RuntimeWarning", "a ratio went over 1"), ("TuningWarning", "did not converge")]
    assert {w.filename for w in told} == {__file__}


def test_the_workers_warnings_silenced_by_the_caller_stay_silent():
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        warnings.filterwarnings("ignore", category=wf.TuningWarning)
        with bv.processes(wf.warns_twice, workers=2, measure=False) as spread:
            spread(np.zeros((4, 1)))
    assert [str(w.message) for w in seen
            if not str(w.message).startswith("bv.processes")] == ["a ratio went over 1"]


IN_A_TERMINAL = """
import sys
sys.path[:0] = {paths}
{quiet}
import numpy as np
import brenvald as bv
import worker_fitness as wf
if __name__ == "__main__":
    with bv.processes(wf.warns_twice, workers=2, chunk=1, measure=False) as spread:
        spread(np.zeros((8, 1)))
"""


def test_the_workers_warnings_reach_a_terminals_caller_once_each(tmp_path):
    # Where the caller's streams are the process's own, the workers' prints stay theirs,
    # and their warnings still come to the caller, not once a worker on their stderr.
    script = tmp_path / "terminal.py"
    script.write_text(IN_A_TERMINAL.format(paths=[str(HERE)] + sys.path,
                                           quiet=QUIET_ON_FEW_CPUS))
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=300)  # a bound against a hang only
    assert done.returncode == 0, done.stderr
    line = script.read_text().splitlines().index("        spread(np.zeros((8, 1)))") + 1
    for category, text in (("TuningWarning", "did not converge"),
                           ("RuntimeWarning", "a ratio went over 1")):
        assert done.stderr.count(text) == 1, done.stderr
        assert f"{script}:{line}: {category}: {text}" in done.stderr, done.stderr


# What this process's OpenBLAS runs on while it scores genomes itself (one CPU as the
# package sees it: it scores them all), and after: its workers' share unless the user's
# variable sets it, then as it was.
@needs_openblas
@pytest.mark.parametrize("variable, inside", [(None, 1), ("3", 3)])
def test_genomes_scored_here_see_the_workers_blas_threads(variable, inside, monkeypatch):
    for name in _BLAS_NAMES:
        monkeypatch.delenv(name, raising=False)
    if variable is not None:
        monkeypatch.setenv("OPENBLAS_NUM_THREADS", variable)
    on_cpus(1, monkeypatch)
    with caller_blas(3), warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        spread = bv.processes(wf.blas_seen)
        seen = spread(np.zeros((3, 2)))
        assert [answer["openblas"] for answer in seen] == [inside] * 3
        assert _blas.threads() == 3
        spread.close()


@pytest.mark.parametrize("quota", [1, 2])
def test_a_cpu_quota_sets_the_default_workers_and_their_blas_threads(quota, monkeypatch):
    # As a container's limit of `quota` CPUs would, on however many CPUs it may run.
    monkeypatch.setattr(bv._brenvald, "_quota_cpus", lambda: quota)
    for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS"):
        monkeypatch.delenv(name, raising=False)
    workers = min(quota, len(os.sched_getaffinity(0)))
    with bv.processes(wf.thread_limits, measure=False) as spread:
        assert spread.workers == workers
        assert spread(np.zeros((workers, 1))) == [1001.0] * workers
    with pytest.warns(RuntimeWarning, match=f"3 workers on {workers} CPUs"):
        bv.processes(wf.thread_limits, workers=3, measure=False).close()


@pytest.mark.parametrize("batch", [False, True], ids=["one genome a call", "batch"])
def test_on_one_cpu_the_default_starts_no_worker_and_says_so(batch, monkeypatch):
    # A worker there only takes turns with the caller: its start is all it adds.
    monkeypatch.setattr(bv._brenvald, "_quota_cpus", lambda: 1)
    settings = dict(genome=REAL, algorithm=bv.Ga(population_size=12, seed=3),
                    stop=bv.Stop(generations=6))
    with pytest.warns(RuntimeWarning, match="may use one CPU, so it scores the genomes itself"
                      ) as warned:
        spread = bv.processes(wf.sphere)
    assert warned[0].filename == __file__
    with spread:
        if batch:
            scores, _ = spread._batch_scores(np.zeros((5, 2)), 1)
            assert list(scores) == [0.0] * 5
        result = bv.run(fitness=spread, **settings)
        assert spread._held[0] is None  # no pool, so no worker, was ever made
        assert set(spread._decisions) == {"here: one CPU"}, spread._decisions
    same_result(result, bv.run(fitness=wf.sphere, **settings))
    for given in (dict(workers=1), dict(measure=False)):  # asked for, workers still start
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            assert not bv.processes(wf.sphere, **given)._one_cpu


def test_the_workers_start_without_a_temporary_folder(monkeypatch):
    # As in a container whose temporary folder is missing or read-only.
    import tempfile
    monkeypatch.setattr(tempfile, "tempdir", "/nonexistent-brenvald-tmp")
    with bv.processes(wf.sphere, workers=2, measure=False) as spread:
        assert spread([[1.0, 2.0], [0.0, 1.0]]) == [wf.sphere(np.array([1.0, 2.0])),
                                                     wf.sphere(np.array([0.0, 1.0]))]


MOVED = """
import importlib, os, sys
import numpy as np
import brenvald as bv
FITNESS = "import numpy as np\\ndef f(x):\\n    return float(np.sum(np.asarray(x) ** 2))\\n"
assert sys.path[0] == ""  # as in a notebook's kernel and a REPL
open("first.py", "w").write(FITNESS)
importlib.invalidate_caches()
import first
os.mkdir("moved")
os.chdir("moved")
open("second.py", "w").write(FITNESS)
importlib.invalidate_caches()
import second
for module in (first, second):
    with bv.processes(module.f, workers=2, measure=False) as spread:
        print(spread([[1.0, 2.0], [0.0, 1.0]]))
"""


def test_the_workers_import_from_the_folder_changed_to(tmp_path):
    # A notebook's %cd: the caller imports from its folder now, and from the folder it
    # started in what it imported before; its workers find both.
    path = os.pathsep.join(os.path.abspath(p) for p in os.environ.get("PYTHONPATH", "").split(
        os.pathsep) if p)
    done = subprocess.run([sys.executable, "-c", MOVED], capture_output=True, text=True,
                          cwd=tmp_path, timeout=600, env={**os.environ, "PYTHONPATH": path})
    assert done.stdout.splitlines() == ["[5.0, 1.0]"] * 2, done.stderr

NATIVE_MAIN = """
import sys
sys.path[:0] = {paths!r}
import brenvald as bv
import worker_fitness as wf
from brenvald import _blas
from brenvald.processes import Processes

PRIMITIVES = bv.gp.regression_primitives(["add", "mul"], ["x"])
{quiet}

if __name__ == "__main__":
    with bv.processes(wf.sphere, workers=2, measure=False) as spread:
        print(spread([[1.0, 2.0], [0.0, 1.0]]))
"""


@pytest.mark.parametrize("cpus", [None, 1], ids=["its CPUs", "one CPU"])
def test_workers_leave_quietly_beside_native_objects_of_the_main_module(cpus, tmp_path):
    script = tmp_path / "native.py"
    script.write_text(NATIVE_MAIN.format(paths=[str(HERE)] + sys.path,
                                         quiet=QUIET_ON_FEW_CPUS))
    done = subprocess.run([*one_cpu_command(cpus), sys.executable, str(script)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["[5.0,", "1.0]"]
    assert done.stderr == ""


STARTING = """
import sys
sys.path[:0] = {paths!r}
import brenvald as bv, worker_fitness as wf
try:
    with bv.processes(wf.sphere, workers=2, measure=False) as spread:
        print("starting", flush=True)
        spread([[1.0, 2.0]])
    print("finished")
except KeyboardInterrupt:
    print("interrupted", len(wf.child_pids()))
"""


@pytest.mark.serial
@pytest.mark.parametrize("delay", [0.0, 0.01, 0.05, 0.2])
def test_ctrl_c_while_the_workers_start_leaves_no_traceback(delay):
    """Wherever the Ctrl-C lands as the workers start, the `with` block returns once
    every worker ended, and no worker or caller prints a traceback."""
    code = STARTING.format(paths=[str(HERE)] + sys.path)
    # Its own process group, as a terminal gives a command: the Ctrl-C reaches them all.
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, process_group=0,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        assert child.stdout.readline().split() == ["starting"]
        time.sleep(delay)
        os.killpg(child.pid, signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    assert out.split() in (["interrupted", "0"], ["finished"]), (out, err)
    assert "Traceback" not in err, err


def stopped_as(stopped, serial):
    """The same result but for the stop reason: the first run's on_generation ended it."""
    assert stopped.pop("stop_reason") == "aborted"
    serial.pop("stop_reason")
    same_result(stopped, serial)


def said_slower(caught):
    """The warnings of `caught` that say this process scores the genomes."""
    return [w for w in caught if "so this process scores the genomes" in str(w.message)]


@pytest.mark.parametrize("cpus", [None, 1], ids=["its CPUs", "one CPU"])
def test_a_fast_fitness_is_scored_here_saying_so_once(cpus, monkeypatch):
    on_cpus(cpus, monkeypatch)
    settings = dict(genome=REAL, algorithm=bv.Ga(population_size=24, seed=4))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with bv.processes(wf.sphere, workers=2) as spread:
            # Until the workers were ready and measured (a bound against a hang only).
            result = bv.run(fitness=spread, stop=bv.Stop(generations=10**6, time=300),
                            on_generation=lambda g, *rest: g < 200 or not said_slower(caught),
                            **settings)
            told = said_slower(caught)
            assert len(told) == 1, [str(w.message) for w in caught]
            again = bv.run(fitness=spread, stop=bv.Stop(generations=300), **settings)
    assert len(said_slower(caught)) == 1
    assert "ms handed to 2 worker processes" in str(told[0].message)
    decided = spread._decisions
    assert sum(decided.values()) == spread._calls, decided  # each call chose once
    assert decided["hand over: not yet measured"] == 1, decided
    assert decided["here: the workers were slower, no look due"] > 0, decided
    stopped_as(result, bv.run(fitness=wf.sphere, stop=bv.Stop(generations=result.generations),
                              **settings))
    same_result(again, bv.run(fitness=wf.sphere, stop=bv.Stop(generations=300), **settings))


@pytest.mark.parametrize("cpus", [None, 1], ids=["its CPUs", "one CPU"])
def test_a_slow_fitness_is_handed_over_once_the_workers_are_ready(cpus, tmp_path, monkeypatch):
    on_cpus(cpus, monkeypatch)
    monkeypatch.setenv("WORKER_MARKS", str(tmp_path))
    settings = dict(genome=REAL, algorithm=bv.Ga(population_size=24, seed=4))

    def handed(*rest):
        return {p.name for p in tmp_path.glob("call-*")} <= {f"call-{os.getpid()}"}

    with warnings.catch_warnings():
        warnings.simplefilter("error")
        warnings.filterwarnings("ignore", FEW_CPUS, RuntimeWarning)
        with bv.processes(wf.dozing, workers=2) as spread:
            result = bv.run(fitness=spread, stop=bv.Stop(generations=10**5, time=300),
                            on_generation=lambda g, *rest: g < 3 or handed(), **settings)
    assert not handed()
    decided = spread._decisions
    assert sum(decided.values()) == spread._calls, decided
    assert not any(reason.startswith("here: the workers were slower") for reason in decided)
    calls = sum(len(p.read_text().split()) for p in tmp_path.glob("call-*"))
    assert calls == result.evaluations
    stopped_as(result, bv.run(fitness=wf.dozing, stop=bv.Stop(
        generations=result.generations), **settings))


# (ready, seconds a genome there, here, calls, next look's call, spent, its seconds) -> choice
CHOICES = [
    ((False, None, None, 0, 4, 0.0, 0.0), "here: the workers start"),
    ((False, 1e-3, 2e-3, 9, 4, 1.0, 0.0), "here: the workers start"),
    ((True, None, None, 3, 4, 0.2, 0.0), "hand over: not yet measured"),
    ((True, 1e-3, None, 3, 4, 0.2, 0.0), "hand over: not yet measured"),
    ((True, 1e-3, 2e-3, 3, 4, 0.2, 9.0), "hand over: the workers were faster"),
    ((True, 2e-3, 1e-3, 3, 4, 0.2, 0.1), "here: the workers were slower"),
    ((True, 2e-3, 1e-3, 4, 4, 0.05, 0.1), "here: the workers were slower"),
    ((True, 2e-3, 1e-3, 4, 4, 0.1, 0.1), "hand over: a look"),
    ((True, 2e-3, 2e-3, 7, 4, 0.3, 0.1), "hand over: a look"),
]


@pytest.mark.parametrize("state, choice", CHOICES)
def test_a_measured_call_is_scored_where_its_timings_say(state, choice):
    assert sys.modules["brenvald.processes"]._measured_choice(*state) == choice


def first_above_one(x):
    return float(x[0]) - 1.0


WARM = bv.Ga(population_size=24, seed=6, initial_genomes=[[0.5] * 5, [1.0, -1.0, 2.0, 0.0, 3.0]])
# name -> (the fitness before it turns, the run's options, the answer it turns to after 30
# calls, or None for none; "resumed": the run saved, then resumed under a longer stop)
STAYING = {
    "plain": (wf.sphere, single(REAL, seed=6), None),
    "NaN": (wf.sphere, single(REAL, seed=6), float("nan")),
    "str": (wf.sphere, single(REAL, seed=6), "1.5"),
    "tuple of 3": (wf.sphere, single(REAL, seed=6), (1.5, 0.0, 1.0)),
    "raised": (wf.sphere, single(REAL, seed=6), ValueError("not today")),
    "invalid and constrained": (wf.constrained, single(REAL, seed=8), None),
    "constraint functions": (wf.sphere, dict(single(REAL, seed=6),
                                             constraints=[first_above_one]), None),
    "two objectives": (wf.two, multi(), None),
    "two objectives, raised": (wf.two, multi(), ValueError("not today")),
    "two objectives, invalid and constrained": (wf.two_constrained, multi(seed=5), None),
    "a space": (wf.params, dict(genome=SPACE, algorithm=bv.Ga(population_size=16, seed=2),
                                stop=bv.Stop(generations=4)), None),
    "a space with constraint functions": (wf.params, dict(
        genome=SPACE, algorithm=bv.Ga(population_size=16, seed=2), stop=bv.Stop(generations=4),
        constraints=[lambda p: p["x"] - 0.25]), None),
    "a warm start": (wf.sphere, dict(genome=REAL, algorithm=WARM, stop=bv.Stop(generations=6)),
                     None),
    "history": (wf.sphere, dict(single(REAL, seed=6), history=True), None),
    "two objectives, history": (wf.two, dict(multi(), history=True), None),
    "resumed": (wf.sphere, single(REAL, seed=6), None),
}


def staying_outcome(fitness, options, resumed, path):
    """The case's outcome: its run, or for `resumed` the saved run and its resume."""
    if not resumed:
        return outcome(fitness, options)
    saved = outcome(fitness, dict(options, checkpoint=path, checkpoint_every=2))
    return saved, outcome(fitness, dict(options, resume=path, stop=bv.Stop(generations=9)))


@pytest.mark.parametrize("case", list(STAYING))
def test_scoring_here_once_measured_slower_gives_the_serial_outcome(case, tmp_path,
                                                                    monkeypatch):
    """Once the workers were measured slower, this process scores the genomes itself, a
    genome at a time as the serial run does: the serial run's bits, refusals and
    exceptions, turning mid-generation, on every seam a run has."""
    base, options, answer = STAYING[case]
    fitness = wf.Turns(base)
    warm = {k: v for k, v in options.items() if k != "stop"}
    before = set(children())
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with bv.processes(fitness, workers=2) as spread:
            # Until the workers were ready and measured (a bound against a hang only).
            bv.run(fitness=spread, stop=bv.Stop(generations=10**6, time=300),
                   on_generation=lambda g, *rest: g < 200 or not said_slower(caught), **warm)
            assert said_slower(caught)
            # No look at handing over again in these runs: one is due sooner where the
            # workers measured only a little slower, as on a busy machine.
            spread._look_at = math.inf
            batches = []
            monkeypatch.setattr(spread, "_batch_scores",
                                lambda *a: batches.append(a) or Processes._batch_scores(
                                    spread, *a))
            # A loaded machine may send a call the batch route now and then (the outcome
            # is the same either way); of three runs, one must stay a genome at a time.
            for _ in range(3):
                batches.clear()
                fitness.turn(answer, 30)
                here = staying_outcome(spread, options, case == "resumed", tmp_path / "here")
                if not batches:
                    break
            assert batches == [], "the module scored the genomes itself"
            if isinstance(here, tuple) and isinstance(here[0], type):
                assert children(before) == [], "a failed run ends the workers"
    serial = wf.Turns(base)
    serial.turn(answer, 30)
    expected = staying_outcome(serial, options, case == "resumed", tmp_path / "serial")
    if case == "resumed":
        for one, other in zip(expected, here):
            same_outcome(one, other)
        assert (tmp_path / "here").read_bytes() == (tmp_path / "serial").read_bytes()
    else:
        same_outcome(expected, here)


@pytest.mark.long
@pytest.mark.parametrize("measure", [False, True])
def test_runs_on_threads_sharing_one_object_each_give_their_serial_bits(measure):
    # Runs that share the workers take turns at them, each with its own answers.
    settings = [dict(genome=REAL, algorithm=bv.Ga(population_size=60, seed=seed),
                     stop=bv.Stop(generations=8)) for seed in (1, 2, 3)]
    serial = [bv.run(fitness=wf.napping, **s) for s in settings]
    before = set(children())
    with bv.processes(wf.napping, workers=2, measure=measure) as spread:
        for _ in range(3):
            results: list = [None] * 3

            def one(i):
                try:
                    results[i] = bv.run(fitness=spread, **settings[i])
                except Exception as error:  # noqa: BLE001 - the test names it
                    results[i] = error

            threads = [threading.Thread(target=one, args=(i,)) for i in range(3)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(120)  # a bound against a hang only
            if any(thread.is_alive() for thread in threads):
                for pid in children(before):
                    os.kill(pid, signal.SIGKILL)
                pytest.fail("the runs hung")
            for got, expected in zip(results, serial):
                assert not isinstance(got, Exception), repr(got)
                same_result(expected, got)


ON_DASK = """
import os, sys, threading, time
sys.path[:0] = {paths!r}
import numpy as np
import brenvald as bv
from dask.distributed import Client

CALLER = os.getpid()


def fitness(x):
    # Of this script's __main__, which the Dask workers can't import: it travels by value.
    if os.getpid() != CALLER:
        open(os.path.join({marks!r}, f"pid-{{os.getpid()}}"), "a").close()
        time.sleep(0.01)
    return float(np.sum(x * x))


class Scaled:
    def __init__(self, by):
        self.by = by

    def __call__(self, x):
        return self.by * fitness(x)


class Locked:
    def __init__(self):
        self.lock = threading.Lock()

    def __call__(self, x):
        return 0.0


if __name__ == "__main__":
    with Client({address!r}) as client:
        client.wait_for_workers(2, timeout=120)
        executor = client.get_executor()
        try:
            bv.processes(Locked(), executor=executor)
        except TypeError as error:
            print("refused:", "can't be pickled" in str(error))
        settings = dict(genome=bv.Real(bounds=[(-5, 5)] * 3), stop=bv.Stop(generations=12),
                        algorithm=bv.Ga(population_size=40, seed=2))
        kinds = {{"function": fitness, "instance": Scaled(2.0),
                 "lambda": lambda x: fitness(x) + 1.0}}
        for kind in ({kinds!r}):
            serial = bv.run(fitness=kinds[kind], **settings)
            try:
                got = bv.run(fitness=bv.processes(kinds[kind], executor=executor), **settings)
            except Exception as error:
                print("lost:", kind, type(error).__name__, str(error).replace("\\n", " "))
                continue
            print(kind, got.best_fitness == serial.best_fitness,
                  got.best_genome.tobytes() == serial.best_genome.tobytes(),
                  got.evaluations == serial.evaluations)
"""


@pytest.mark.long
@pytest.mark.parametrize("killed", [False, True], ids=["whole", "a worker killed"])
def test_a_fitness_of_main_runs_on_a_dask_cluster_started_as_users_start_one(killed,
                                                                             tmp_path):
    pytest.importorskip("distributed", reason="dask.distributed is not installed")
    dask = [sys.executable, "-m", "distributed.cli.dask_scheduler"]
    file = tmp_path / "scheduler.json"
    marks = tmp_path / "marks"
    marks.mkdir()
    started = []
    try:
        started.append(subprocess.Popen(
            dask + ["--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                    "--scheduler-file", str(file)], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True))
        deadline = time.monotonic() + 120  # bounds against a hang only
        address = None
        while address is None and time.monotonic() < deadline:
            time.sleep(0.1)
            try:  # the scheduler may still be writing it
                address = json.loads(file.read_text())["address"]
            except (OSError, ValueError, KeyError):
                pass
        assert address is not None, "the scheduler wrote no address"
        assert address.startswith("tcp://127.0.0.1:")
        started.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nworkers", "2",
             "--nthreads", "1", "--host", "127.0.0.1", "--no-dashboard"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
        kinds = ["function"] if killed else ["function", "instance", "lambda"]
        script = tmp_path / "on_dask.py"
        script.write_text(ON_DASK.format(paths=[str(HERE)] + sys.path, marks=str(marks),
                                         address=address, kinds=kinds))
        run = subprocess.Popen([sys.executable, str(script)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
        started.append(run)
        if killed:
            while not list(marks.glob("pid-*")) and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.5)
            victim = int(next(marks.glob("pid-*")).name.split("-")[1])
            os.kill(victim, signal.SIGKILL)
            assert run.poll() is None, "killed while the run went on"
        out, err = run.communicate(timeout=240)
    finally:
        for process in reversed(started):
            process.kill()
            process.wait()
    assert run.returncode == 0, err
    lines = out.splitlines()
    assert lines[0] == "refused: True", (out, err)
    for kind, line in zip(kinds, lines[1:], strict=True):
        if line.startswith("lost:"):
            # Names the lost worker; or, where the worker died just as its chunk finished,
            # Dask's executor read the task's state after its result and raised the rows as
            # an error (a fault of Dask's that the run can't tell from the fitness's own).
            assert killed and ("tcp://127.0.0.1:" in line
                               or "object has no attribute 'with_traceback'" in line), line
        else:
            assert line.split() == [kind, "True", "True", "True"], (out, err)


def test_a_worker_not_yet_forked_is_named_by_its_fork_server():
    # Its pid comes in the server's word; a message asked before it names the server.
    module = sys.modules["brenvald.processes"]

    class Server:
        process = types.SimpleNamespace(pid=4321)
        asked = 0

        def pump(self, wait=0.0):
            Server.asked += 1

    forked = object.__new__(module._Forked)
    forked.server, forked.pid, forked.lost = Server(), None, False
    assert module._pid_of(forked) == "not yet forked by its fork server, pid 4321"
    assert Server.asked > 0
    forked.pid = 77
    assert module._pid_of(forked) == "pid 77"
    assert module._pid_of(types.SimpleNamespace(pid=12)) == "pid 12"


def test_a_ctrl_c_as_the_interpreter_ends_the_servers_ends_them_at_once():
    # Landing in the wait for a server at exit, it printed the atexit hook's traceback and
    # left the servers behind.
    import sys
    module = sys.modules["brenvald.processes"]

    class Server:
        def __init__(self, stuck):
            self.stuck, self.killed = stuck, False
            self.process = self

        def end(self):
            if self.stuck:
                raise KeyboardInterrupt

        def kill(self):
            self.killed = True

    servers = {"a": Server(True), "b": Server(False)}
    saved, exiting = dict(module._servers), module._exiting
    module._servers.clear()
    module._servers.update(servers)
    try:
        module._end_servers()
    finally:
        module._servers.clear()
        module._servers.update(saved)
        module._exiting = exiting
    assert all(server.killed for server in servers.values())
