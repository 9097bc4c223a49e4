"""Runs under the limits a container or a batch job sets: of the address space (`ulimit -v`),
of processes (`ulimit -u`, which counts threads), of the stack (`ulimit -s`). Each run goes on
with fewer threads, saying so, with the bits it has without the limit, or raises an error that
names the limit: never an abort or a crash. Each case runs in a child process pinned to four
CPUs at most."""
import errno
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from conftest import SANITIZED, default_sigint

HERE = os.path.dirname(os.path.abspath(__file__))

# Children under real limits, timed by them: alone, after the rest.
pytestmark = pytest.mark.serial

# Run first in each child: four CPUs at most, and the routes of a run through the pool.
PRELUDE = f"""
import os, resource, sys, warnings
sys.path[:0] = {[HERE, *sys.path]!r}
os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:4])
import numpy as np
import brenvald as bv, worker_fitness as wf

def two(x):
    return [float(np.sum(x * x)), float(np.sum((x - 1.0) ** 2))]

ROUTES = {{
    "parallel": dict(fitness=wf.sphere, parallel=True),
    "native": dict(problem=bv.problems.multi.Dtlz2(variables=6, objectives=3),
                   algorithm=bv.Nsga3(population_size=20, seed=1), parallel=True),
    "nsga2": dict(problem=bv.problems.multi.Dtlz2(variables=6, objectives=2),
                  algorithm=bv.Nsga2(population_size=400, seed=1), parallel=True),
    "moead": dict(fitness=two, objectives=["minimize"] * 2, parallel=True,
                  algorithm=bv.Moead(weights=[[i / 29, 1 - i / 29] for i in range(30)], seed=1)),
    "spea2": dict(fitness=two, objectives=["minimize"] * 2, parallel=True,
                  algorithm=bv.Spea2(population_size=200, seed=1)),
    "islands": dict(fitness=wf.sphere, parallel=True,
                    algorithm=bv.Islands(islands=[bv.Ga(population_size=10, seed=k)
                                                  for k in range(4)])),
    "cmaes": dict(fitness=wf.sphere, algorithm=bv.Cmaes(seed=1), parallel=True),
    "bo": dict(fitness=wf.sphere, algorithm=bv.Bo(seed=1), stop=bv.Stop(evaluations=12)),
}}

def run(route):
    if route == "asktell":
        at = bv.AskTell(genome=bv.Real(bounds=[(-1, 1)] * 6), algorithm=bv.Cmaes(seed=4),
                        stop=bv.Stop(generations=6))
        while not at.done:
            genomes = at.ask()
            at.tell(np.sum(genomes ** 2, axis=1))
        return at.result().best_fitness
    settings = dict(genome=bv.Real(bounds=[(-1, 1)] * 6),
                    algorithm=bv.Ga(population_size=20, seed=1), stop=bv.Stop(generations=5))
    settings.update(ROUTES[route])
    result = bv.run(**settings)
    return result.get("best_fitness", result.generations)

def limit_address_space(room):
    # What the process holds now, and `room` more.
    with open("/proc/self/status") as f:
        held = next(int(l.split()[1]) for l in f if l.startswith("VmSize")) * 1024
    resource.setrlimit(resource.RLIMIT_AS, (held + room, resource.RLIM_INFINITY))

def said(call):
    # The result, or the error; then the pool's warning, if any.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            print(call())
        except Exception as e:
            print(type(e).__name__, e, *getattr(e, "__notes__", []))
    print(*[str(w.message) for w in caught if "thread pool" in str(w.message)])
"""

ROUTES = ["parallel", "native", "nsga2", "moead", "spea2", "islands", "cmaes", "bo", "asktell"]


def child(*pieces, command=None, timeout=120):
    body = PRELUDE + "".join(textwrap.dedent(piece) for piece in pieces)
    return subprocess.run([*(command or []), sys.executable, "-c", body], capture_output=True,
                          text=True, timeout=timeout, preexec_fn=default_sigint)


def threads_wanted():
    """The threads the children's pool would use: their CPUs, four at most, or fewer
    where a CPU quota gives less."""
    from brenvald import _brenvald
    quota = _brenvald._quota_cpus()
    return min(4, len(os.sched_getaffinity(0)), quota or 4)


@pytest.fixture(scope="module")
def unlimited():
    """Each route's result without a limit."""
    done = child(f"""
        for route in {ROUTES!r}:
            print(run(route))
        """)
    assert done.returncode == 0, done.stderr
    return dict(zip(ROUTES, done.stdout.splitlines()))


@pytest.mark.skipif(SANITIZED, reason="the sanitizers reserve more address space than any limit")
@pytest.mark.parametrize("route, room", [*[(route, 40) for route in ROUTES],
                                         ("parallel", 10), ("nsga2", 10)])
def test_a_run_whose_address_space_has_no_room_for_the_pools_threads_runs_on_fewer(
        route, room, unlimited):
    # Room for the run but not for a thread per CPU (a stack and an allocator arena each):
    # the pool's threads failed to start ("pthread_create has failed", a SystemError, or
    # the process ended from inside the pool library where a worker started another), or
    # started with no word of the memory they took from the run.
    done = child(f"""
        limit_address_space({room} << 20)
        said(lambda: run({route!r}))
        """)
    assert done.returncode == 0, done.stderr
    result, word = done.stdout.splitlines()
    assert result == unlimited[route]
    if threads_wanted() > 1:
        assert word == (f"the thread pool keeps to 1 of the {threads_wanted()} threads it "
                        "would use: the address space left has no room for more threads, a "
                        "stack and an allocator arena each (a limit of it, as `ulimit -v` "
                        "sets it); its loops run on fewer threads, with the same results")
    else:
        assert word == ""


def spare_user(uid):
    """The command that runs a child as `uid`, a user no process here runs as, so that the
    limit of processes counts the child's alone (root passes the limit). Each test has its
    own."""
    if os.geteuid() != 0:
        pytest.skip("the limit of processes counts this user's other processes too")
    if shutil.which("setpriv") is None:
        pytest.skip("no setpriv to run as another user")
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.stat(f"/proc/{entry}").st_uid == uid:
                pytest.skip(f"a process runs as {uid} here")
        except OSError:
            pass
    command = ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups",
               "--inh-caps=+dac_read_search", "--ambient-caps=+dac_read_search"]
    if subprocess.run([*command, sys.executable, "-c", "import brenvald"],
                      capture_output=True).returncode != 0:
        pytest.skip("another user can't run this interpreter here")
    return command


# Limits the child to its own threads now and `more`.
LIMIT_PROCESSES = """
def limit_processes(more):
    mine = len(os.listdir("/proc/self/task"))
    hard = resource.getrlimit(resource.RLIMIT_NPROC)[1]
    resource.setrlimit(resource.RLIMIT_NPROC, (mine + more, hard))

"""


def test_an_asktell_gets_the_last_thread_there_can_be_after_the_pool(unlimited):
    # Under a limit of processes the pool took every thread that could start, and an
    # AskTell made after a run could start none for its run.
    done = child(LIMIT_PROCESSES, """
        limit_processes(1)
        said(lambda: run("parallel"))
        said(lambda: run("asktell"))
        """, command=spare_user(54321))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == unlimited["parallel"]
    assert lines[2:] == [unlimited["asktell"], ""]  # the pool's word comes once
    if threads_wanted() > 1:
        assert lines[1].startswith(f"the thread pool keeps to 1 of the {threads_wanted()} "
                                   "threads it would use: no more threads could be started")


@pytest.fixture
def pids_group():
    """A new v1 pids control group below this process's, as a container's --pids-limit
    makes one (it counts root's threads too), removed once its child has ended."""
    folder = None
    try:
        with open("/proc/self/cgroup", encoding="utf-8") as f:
            for line in f:
                _, controllers, path = line.rstrip("\n").split(":", 2)
                if "pids" in controllers.split(","):
                    folder = os.path.join("/sys/fs/cgroup", controllers, path.lstrip("/"))
    except (OSError, ValueError):
        pass
    if folder is None or not os.path.isdir(folder):
        pytest.skip("no v1 pids control group here")
    group = os.path.join(folder, f"brenvald-test-{os.getpid()}")
    try:
        os.mkdir(group)
    except OSError as e:
        pytest.skip(f"can't make a pids control group: {e}")
    try:
        yield group
    finally:
        os.rmdir(group)


def test_a_run_in_a_pids_group_keeps_a_thread_for_an_asktell_and_says_why_workers_cant_start(
        pids_group, unlimited):
    # A container's pids.max: the pool keeps to the threads there can be but one, which an
    # AskTell's run takes; workers past it are refused naming the limit.
    done = child(PROCESSES, f"""
        if __name__ == "__main__":
            group = {pids_group!r}
            with open(os.path.join(group, "cgroup.procs"), "w") as f:
                f.write(str(os.getpid()))
            with open(os.path.join(group, "pids.current")) as f:
                mine = int(f.read())
            with open(os.path.join(group, "pids.max"), "w") as f:
                f.write(str(mine + 1))
            said(lambda: run("parallel"))
            said(lambda: run("asktell"))
            said(lambda: workers(2))
        """)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == unlimited["parallel"]
    if threads_wanted() > 1:
        assert lines[1].startswith(f"the thread pool keeps to 1 of the {threads_wanted()} "
                                   "threads it would use: no more threads could be started")
    assert lines[2:4] == [unlimited["asktell"], ""]
    assert lines[4:] == [
        "BlockingIOError [Errno 11] Resource temporarily unavailable bv.processes could not "
        "start its 2 workers: no more processes could be started here (a limit of processes, "
        "as `ulimit -u` or a container's pids.max sets it, counts every thread too): raise "
        "it, or give fewer workers", ""]


def test_an_asktell_that_can_start_no_thread_says_which_limits_leave_none():
    # It raised Python's own RuntimeError, naming no limit, and the object's clean-up
    # then joined the thread that never started ("Exception ignored", twice).
    done = child(LIMIT_PROCESSES, """
        limit_processes(0)
        said(lambda: run("asktell"))
        """, command=spare_user(54322))
    assert done.returncode == 0, done.stderr
    assert "Exception ignored" not in done.stderr, done.stderr
    assert done.stdout.splitlines()[0].endswith(
        "bv.AskTell runs its run on a thread of its own, and none could be started here: a "
        "limit of processes (`ulimit -u`, or a container's pids.max, which count threads) or "
        "of the address space (`ulimit -v`, which a thread's stack meets first) leaves none; "
        "raise it, or run with bv.run, which needs no thread of its own")
    assert done.stdout.startswith("RuntimeError ")


PROCESSES = """
def workers(count):
    return run_with(fitness=bv.processes(wf.sphere, workers=count, measure=False))

def run_with(**more):
    return bv.run(genome=bv.Real(bounds=[(-1, 1)] * 6), algorithm=bv.Ga(population_size=20, seed=1),
                  stop=bv.Stop(generations=5), **more).best_fitness
"""


def test_workers_past_a_limit_of_processes_some_started_say_the_limit():
    # Where the limit let the fork server start some workers and refused the next, the end
    # of a refused one was often seen before the server's word: "exited with code 1 as it
    # started ... its standard error says why", with nothing on its standard error; and
    # the clean-up of a refused one killed the fork server, which the next run met ("its
    # fork server was ended by signal SIGKILL").
    done = child(LIMIT_PROCESSES, PROCESSES, """
        if __name__ == "__main__":
            limit_processes(3)
            for attempt in range(4):
                try:
                    workers(6)
                    print("ran")
                except OSError as e:
                    print(e.errno, *e.__notes__)
        """, command=spare_user(54323))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        f"{errno.EAGAIN} bv.processes could not start its 6 workers: no more processes could "
        "be started here (a limit of processes, as `ulimit -u` or a container's pids.max "
        "sets it, counts every thread too): raise it, or give fewer workers"] * 4


def test_workers_that_a_small_stack_limit_ends_as_they_start_name_it():
    # A new interpreter can't start in a few KiB of stack: the fork server's SIGSEGV was
    # blamed on "a kill, or the caller's exit".
    done = child(PROCESSES, """
        if __name__ == "__main__":
            stack = resource.getrlimit(resource.RLIMIT_STACK)
            resource.setrlimit(resource.RLIMIT_STACK, (32 << 10, stack[1]))
            try:
                workers(2)
                print("ran")
            except Exception as e:
                print(type(e).__name__, *getattr(e, "__notes__", []))
            resource.setrlimit(resource.RLIMIT_STACK, stack)
            print(workers(2) == run_with(fitness=wf.sphere))
        """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "BrokenProcessPool the limit of the stack here (ulimit -s) is 32 KiB, and the "
        "workers' processes start under it: a new interpreter ends by SIGSEGV where it is too "
        "small to start in; raise it", "True"]
