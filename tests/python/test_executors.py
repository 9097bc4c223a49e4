"""bv.processes on executors other than concurrent.futures' own: a cluster's, loky's,
ipyparallel's, one made over Ray, whose workers never ran the caller's script."""
import concurrent.futures as cf
import multiprocessing.pool
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import brenvald as bv
import worker_fitness as wf

HERE = pathlib.Path(__file__).parent

# The fitness of a script's own __main__, which its workers never ran: in both scripts.
MAIN_FITNESS = """
def fitness(x):
    return float(np.sum(x * x))


class Scaled:
    def __init__(self, by):
        self.by = by

    def __call__(self, x):
        return self.by * fitness(x)
"""

SCRIPT = """
import sys
sys.path[:0] = {paths!r}
{caller}
import numpy as np
import brenvald as bv
from scriptless_executor import ScriptlessExecutor


{main_fitness}

def scaled(by):
    return lambda x: by * fitness(x)


if __name__ == "__main__":
    settings = dict(genome=bv.Real(bounds=[(-5, 5)] * 3), stop=bv.Stop(generations=3),
                    algorithm=bv.Ga(population_size=12, seed=2))
    kinds = {{"function": fitness, "instance": Scaled(2.0),
             "lambda": lambda x: fitness(x) + 1.0, "closure": scaled(3.0)}}
    with ScriptlessExecutor({worker!r}) as executor:
        for kind in {kinds!r}:
            serial = bv.run(fitness=kinds[kind], **settings)
            try:
                spread = bv.processes(kinds[kind], executor=executor, chunk=12)
                got = bv.run(fitness=spread, **settings)
            except Exception as error:
                print("refused:", kind, " ".join([str(error), *getattr(error, "__notes__", [])]))
                continue
            print(kind, got.best_fitness == serial.best_fitness,
                  got.best_genome.tobytes() == serial.best_genome.tobytes(),
                  got.evaluations == serial.evaluations, bool(executor.pids))
"""

LACKS_CLOUDPICKLE = "sys.modules['cloudpickle'] = None"
KINDS = ["function", "instance", "lambda", "closure"]


def on_a_scriptless_executor(tmp_path, kinds, caller="", worker=""):
    script = tmp_path / "on_a_cluster.py"
    script.write_text(SCRIPT.format(paths=[str(HERE)] + sys.path, caller=caller, worker=worker,
                                    kinds=kinds, main_fitness=MAIN_FITNESS))
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_a_fitness_of_the_script_travels_by_value_to_workers_that_never_ran_it(tmp_path):
    pytest.importorskip("cloudpickle")
    # A function of the script refused by the workers' unpickling, a lambda or a closure
    # at once, where the executor's own submit sends them by value.
    lines = on_a_scriptless_executor(tmp_path, KINDS)
    assert [line.split() for line in lines] == [[k, "True", "True", "True", "True"]
                                                for k in KINDS], lines


@pytest.mark.parametrize("side, kind, said", [
    ("worker", "function", "it travels to them by value with cloudpickle, as it is a lambda, "
                           "a closure or defined in __main__, which these workers may not "
                           "have; install cloudpickle where they run"),
    ("caller", "function", "Can't get attribute 'fitness'"),
    ("caller", "lambda", "define it at the top level of a module"),
])
def test_a_fitness_by_value_without_cloudpickle_says_where_it_is_missing(tmp_path, side,
                                                                         kind, said):
    pytest.importorskip("cloudpickle")
    lines = on_a_scriptless_executor(tmp_path, [kind], **{side: LACKS_CLOUDPICKLE})
    assert len(lines) == 1 and lines[0].startswith(f"refused: {kind} "), lines
    assert said in lines[0], lines
    if side == "caller":
        assert "by value with cloudpickle, which is not installed here: `pip install " \
               "cloudpickle`" in lines[0], lines


class ApplyOnly:
    """A pool of multiprocessing's kind, as Ray's is: apply_async and map, no submit."""

    def apply_async(self, fn, args=()):
        raise AssertionError("not to be called")

    def map(self, fn, items):
        raise AssertionError("not to be called")


@pytest.mark.parametrize("given, pool", [
    (ApplyOnly(), True),
    (object(), False),
    ("localhost:8786", False),
])
def test_what_is_no_executor_is_refused_as_it_is_given(given, pool):
    # A pool failed at the run's first call, with Python's AttributeError for submit.
    with pytest.raises(TypeError) as raised:
        bv.processes(wf.sphere, executor=given)
    said = str(raised.value)
    kind = type(given)
    assert said.startswith("bv.processes takes as executor= a concurrent.futures.Executor, "
                           "whose submit() returns a Future, got "
                           f"{kind.__module__}.{kind.__qualname__}"), said
    assert ("a pool of multiprocessing's kind has no submit(). Give bv.processes workers=n"
            in said) is pool


def test_multiprocessings_own_pool_is_refused_naming_workers():
    with multiprocessing.pool.ThreadPool(1) as pool, pytest.raises(TypeError, match="workers=n"):
        bv.processes(wf.sphere, executor=pool)


class Failing(cf.Executor):
    """An executor that refuses the third call given, or whose third call fails, with words
    of its own that name no genome."""

    def __init__(self, where):
        self.where, self.given = where, 0

    def submit(self, fn, /, *args, **kwargs):
        self.given += 1
        if self.given == 3 and self.where == "submit":
            raise RuntimeError("cannot schedule new futures after shutdown")
        future = cf.Future()
        if self.given == 3:
            future.set_exception(RuntimeError("a worker died unexpectedly"))
        else:
            future.set_result(fn(*args, **kwargs))
        return future


@pytest.mark.parametrize("where, said", [
    ("submit", "as it was given the call scoring genomes 8 to 11"),
    ("result", "for the call scoring genomes 8 to 11"),
])
def test_an_executors_own_failure_names_the_genomes_it_held(where, said):
    # Its own words alone (a worker lost, a pool shut down) named nothing of the run.
    with pytest.raises(RuntimeError) as raised:
        bv.run(fitness=bv.processes(wf.sphere, executor=Failing(where), chunk=4),
               genome=bv.Real(bounds=[(0, 1)] * 2), algorithm=bv.Ga(population_size=16, seed=1),
               stop=bv.Stop(generations=2))
    assert str(raised.value) in ("cannot schedule new futures after shutdown",
                                 "a worker died unexpectedly")
    assert raised.value.__notes__ == [f"raised by the executor given to bv.processes {said}"]


class EndsAsTheWaitGivesUp(cf.Future):
    """A call that ends just as the wait for it runs out of time."""

    def __init__(self, call, args):
        super().__init__()
        self.call, self.args = call, args

    def result(self, timeout=None):
        if timeout is not None and not self.done():
            try:
                self.set_result(self.call(*self.args))
            except Exception as error:
                self.set_exception(error)
            raise TimeoutError
        return super().result(timeout)


class EndingLate(cf.Executor):
    def submit(self, fn, /, *args, **kwargs):
        return EndsAsTheWaitGivesUp(fn, args)


def times_out_on_seven(x):
    if int(x[0]) == 7:
        raise TimeoutError("the fitness's own")
    return float(x[0])


@pytest.mark.parametrize("rows, raised", [(7, None), (9, "the fitness's own")])
def test_a_call_that_ends_as_its_wait_runs_out_gives_its_own_outcome(rows, raised):
    # Its answer was lost, and the run ended with the wait's bare TimeoutError.
    spread = bv.processes(times_out_on_seven, executor=EndingLate(), chunk=2)
    rows = np.arange(float(rows)).reshape(-1, 1)
    if raised is None:
        assert spread(rows) == [float(x) for x in range(len(rows))]
    else:
        with pytest.raises(TimeoutError, match=raised):
            spread(rows)


NESTED = """
import sys
sys.path[:0] = {paths!r}
import cloudpickle
import numpy as np
import brenvald as bv
from scriptless_executor import ScriptlessExecutor, run_nested


{main_fitness}

if __name__ == "__main__":
    with ScriptlessExecutor() as executor:
        for kind in (fitness, Scaled(2.0)):
            serial = bv.run(fitness=kind, genome=bv.Real(bounds=[(-5, 5)] * 3),
                            algorithm=bv.Ga(population_size=12, seed=4),
                            stop=bv.Stop(generations=3))
            got = executor.submit(run_nested, cloudpickle.dumps(kind), 4).result()
            print(got == (serial.best_fitness, serial.best_genome.tobytes()))
"""


def test_workers_of_its_own_inside_a_task_that_brought_the_fitness_by_value_score_it(tmp_path):
    # A seed sweep in joblib.Parallel (loky) over runs on bv.processes(f, workers=n) with a
    # fitness of the script: refused there as if typed at a REPL.
    pytest.importorskip("cloudpickle")
    script = tmp_path / "sweep.py"
    script.write_text(NESTED.format(paths=[str(HERE)] + sys.path, main_fitness=MAIN_FITNESS))
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "True\n" * 2, (done.stdout, done.stderr)


def test_workers_started_in_a_rank_of_an_mpi_job_are_not_told_its_launchers_words(
        monkeypatch):
    # A worker that imported the script, and mpi4py with it, read the rank's process
    # manager fd, which it doesn't have, and aborted as it started.
    for name, value in [("PMI_FD", "9"), ("PMI_RANK", "0"), ("PMIX_RANK", "0"),
                        ("OMPI_COMM_WORLD_RANK", "0"), ("MPI_LOCALRANKID", "0"),
                        ("BRENVALD_KEPT", "yes")]:
        monkeypatch.setenv(name, value)
    with bv.processes(wf.launcher_words, workers=1, measure=False) as spread:
        assert spread(np.zeros((2, 2))) == [([], "yes")] * 2
