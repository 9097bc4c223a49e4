"""Runs as batch jobs meet them: a job's memory cgroup, the scheduler's signals, logs
in files, and the limits a job runs under. Each case runs in a child process."""
import contextlib
import errno
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import brenvald as bv
from conftest import default_sigint

import worker_fitness as wf

HERE = pathlib.Path(__file__).parent

# Children under real limits and signals: alone, after the rest.
pytestmark = pytest.mark.serial


def child(code, timeout=120, env=None, **options):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout, preexec_fn=default_sigint,
                          env=None if env is None else {**os.environ, **env}, **options)


def own_memory_group():
    """The v1 memory cgroup folder this process is in, where a child group can be made."""
    try:
        with open("/proc/self/cgroup", encoding="utf-8") as f:
            for line in f:
                _, controllers, path = line.rstrip("\n").split(":", 2)
                if "memory" in controllers.split(","):
                    folder = os.path.join("/sys/fs/cgroup/memory", path.lstrip("/"))
                    if os.access(folder, os.W_OK):
                        return folder
    except (OSError, ValueError):
        pass
    return None


def test_a_run_beyond_its_memory_cgroup_is_refused_rather_than_killed():
    # 400 MB of genes in a group of 300 MB, on a machine of more: the kernel's OOM
    # killer ended the job before the run read the group's limit.
    parent = own_memory_group()
    if parent is None:
        pytest.skip("no writable v1 memory cgroup here")
    group = os.path.join(parent, f"bv-test-{os.getpid()}")
    try:
        os.mkdir(group)
    except OSError as e:
        pytest.skip(f"can't make a memory cgroup: {e}")
    try:
        with open(os.path.join(group, "memory.limit_in_bytes"), "w") as f:
            f.write(str(300 << 20))
        done = child(f"""
            import os
            with open({os.path.join(group, "cgroup.procs")!r}, "w") as f:
                f.write(str(os.getpid()))
            import brenvald as bv
            try:
                bv.run(fitness=lambda x: float(x[0]),
                       genome=bv.Real(bounds=[(-1.0, 1.0)] * 50_000),
                       algorithm=bv.Ga(population_size=1000, seed=1),
                       stop=bv.Stop(generations=2))
            except ValueError as e:
                print(e)
            """)
        assert done.returncode == 0, done.stderr
        assert done.stdout.startswith(
            "a population of 1,000 genomes of 50,000 genes holds 0.4 GB of genes alone, more "
            "than the 0.3 GB of memory and swap that this process's memory cgroup allows "
            f"(set by {group}/memory.limit_in_bytes)"), done.stdout
    finally:
        os.rmdir(group)


def tree(pid):
    """`pid` and the processes below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                pass
    found, grown = {pid}, True
    while grown:
        grown = False
        for child_pid, parent in parents.items():
            if parent in found and child_pid not in found:
                found.add(child_pid)
                grown = True
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except (OSError, IndexError):
        return False


# A job whose handler asks its run to stop at the next generation, its checkpoint kept.
STOPPING = """
import signal, sys
sys.path[:0] = {paths!r}
import brenvald as bv, worker_fitness as wf
asked = []
signal.signal(signal.{name}, lambda number, frame: asked.append(number))
def on_generation(*args):
    if args[0] == 1:
        print("ready", flush=True)
    return not asked
if __name__ == "__main__":
    r = bv.run(fitness=bv.processes(wf.napping, workers=2), genome=bv.Real(bounds=[(-1, 1)] * 4),
               algorithm=bv.Ga(population_size=40, seed=3), stop=bv.Stop(generations=10 ** 6),
               on_generation=on_generation, checkpoint={checkpoint!r}, checkpoint_every=1)
    print(r.stop_reason, r.generations)
"""


@pytest.mark.parametrize("name", ["SIGTERM", "SIGUSR1", "SIGHUP"])
def test_a_signal_to_every_process_of_the_job_is_the_callers_to_answer(tmp_path, name):
    # scancel and sbatch --signal signal every process of the job, a terminal's hangup its
    # group: the workers and their fork server died of it, and the run that would stop
    # cleanly at it ended on a broken pool.
    checkpoint = tmp_path / "run.ck"
    code = STOPPING.format(paths=[str(HERE)] + sys.path, name=name,
                           checkpoint=str(checkpoint))
    job = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, preexec_fn=default_sigint)
    try:
        assert job.stdout.readline() == "ready\n", job.stderr.read()
        deadline = time.monotonic() + 60
        while len(tree(job.pid)) < 4 and time.monotonic() < deadline:  # server, 2 workers
            time.sleep(0.05)
        everyone = tree(job.pid)
        for pid in everyone:
            # (One may have ended since the listing: a fork's passing intermediate.)
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, getattr(signal, name))
        out, err = job.communicate(timeout=120)
    finally:
        job.kill()
    assert job.returncode == 0, err
    reason, generations = out.split()
    assert reason == "aborted"
    # What it saved goes on as the unbroken run does.
    goes_on = dict(genome=bv.Real(bounds=[(-1, 1)] * 4),
                   algorithm=bv.Ga(population_size=40, seed=3),
                   stop=bv.Stop(generations=int(generations) + 2))
    resumed = bv.run(fitness=wf.sphere, resume=str(checkpoint), **goes_on)
    unbroken = bv.run(fitness=wf.sphere, **goes_on)
    assert resumed.best_fitness == unbroken.best_fitness
    assert np.array_equal(resumed.best_genome, unbroken.best_genome)
    # Ended with the caller.
    deadline = time.monotonic() + 60
    while any(alive(pid) for pid in everyone) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert not any(alive(pid) for pid in everyone)


SUSPENDED = """
import sys
sys.path[:0] = {paths!r}
import brenvald as bv, worker_fitness as wf
sys.modules["brenvald.processes"]._FORKS = {forks!r}  # else workers are spawned
SETTINGS = bv.Real(bounds=[(-1, 1)] * 4), bv.Ga(population_size=10, seed=3), bv.Stop(generations=8)
def on_generation(*args):
    if args[0] == 1:
        print("ready", flush=True)
if __name__ == "__main__":
    r = bv.run(fitness=bv.processes(wf.sleepy, workers=2, timeout=2.0), genome=SETTINGS[0],
               algorithm=SETTINGS[1], stop=SETTINGS[2], on_generation=on_generation)
    print(r.stop_reason, r.generations, r.best_fitness.hex())
"""


def signalled(pids, signum):
    # The caller may have ended a worker meanwhile: only those alive are signalled.
    for pid in pids:
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signum)


@pytest.mark.parametrize("forks", [True, False], ids=["forked", "spawned"])
@pytest.mark.parametrize("stopped", ["the job", "the workers"])
def test_a_job_suspended_whole_keeps_its_workers_time_outs(stopped, forks):
    # A scheduler that suspends a job stops every process of it and continues them later:
    # the workers' time-out counted the pause, and the run ended on a TimeoutError once
    # continued. Workers stopped alone still run out of their time.
    code = SUSPENDED.format(paths=[str(HERE)] + sys.path, forks=forks)
    job = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, preexec_fn=default_sigint)
    try:
        assert job.stdout.readline() == "ready\n", job.stderr.read()
        time.sleep(0.3)  # into the next generation's genomes (each takes 0.2 s)
        workers = tree(job.pid) - {job.pid}  # and a fork server
        caller = {job.pid} if stopped == "the job" else set()
        signalled(workers, signal.SIGSTOP)
        signalled(caller, signal.SIGSTOP)
        time.sleep(5)
        # The caller first: it then looks at the workers before they could answer.
        signalled(caller, signal.SIGCONT)
        time.sleep(0.5)
        signalled(workers, signal.SIGCONT)
        out, err = job.communicate(timeout=120)
    finally:
        job.kill()
    if stopped == "the job":
        assert job.returncode == 0, err
        unbroken = bv.run(fitness=wf.sphere, genome=bv.Real(bounds=[(-1, 1)] * 4),
                          algorithm=bv.Ga(population_size=10, seed=3), stop=bv.Stop(generations=8))
        assert out.split() == ["generations", "8", unbroken.best_fitness.hex()], err
    else:
        assert job.returncode == 1, (out, err)
        assert "TimeoutError: a worker process of bv.processes (pid " in err, err


HANDLED = """
import os, signal, sys, time
sys.path[:0] = {paths!r}
import brenvald as bv, worker_fitness as wf
module = sys.modules["brenvald.processes"]
module._FORKS = module._FORKS and {forks!r}
class Ended(Exception):
    pass
def ended(number, frame):
    raise Ended(number)
signal.signal(signal.{name}, ended)
def started(real):
    def call(pool, index, *args):
        worker = real(pool, index, *args)
        if index == 1:
            os.kill(os.getpid(), signal.{name})  # a worker started, not yet kept
        return worker
    return call
def ending(real):
    def call(pool, *args):
        os.kill(os.getpid(), signal.{name})  # the pool ends, perhaps in a finalizer
        return real(pool, *args)
    return call
if {where!r} == "start":
    module._Pool._start = started(module._Pool._start)
elif {where!r} == "end":
    module._Pool.end = ending(module._Pool.end)
if __name__ == "__main__":
    try:
        print("starting", flush=True)
        bv.run(fitness=bv.processes(wf.napping, workers=3, measure={measure!r}),
               genome=bv.Real(bounds=[(-1, 1)] * 4), algorithm=bv.Ga(population_size=30, seed=3),
               stop=bv.Stop(generations={generations}))
        time.sleep(30)  # a signal sent again after the run ends it here
        print("finished")
    except Ended:
        print("ended", len(wf.child_pids()))
    print("servers", *[server.process.pid for server in module._servers.values()])
"""

HOW_STARTED = [("measured", True, True), ("spawned", False, False), ("forked", True, False)]


def handled(job, out, err):
    """The job's handler ended its run, no worker outlived it, and no traceback was
    printed (one CPU adds a warning of the workers beyond it)."""
    assert job.returncode == 0, err
    said = out.split()
    assert said[:3] == ["ended", "0", "servers"], (out, err)
    assert "Traceback" not in err and "Exception ignored" not in err, err
    deadline = time.monotonic() + 60
    while any(alive(int(pid)) for pid in said[3:]) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not any(alive(int(pid)) for pid in said[3:])  # the fork server went at the exit


@pytest.mark.parametrize("where", ["start", "end"])
@pytest.mark.parametrize("how, forks, measure", HOW_STARTED, ids=[h[0] for h in HOW_STARTED])
@pytest.mark.parametrize("name", ["SIGTERM", "SIGUSR1"])
def test_a_signal_whose_handler_raises_as_workers_start_or_end_ends_the_run(
        name, how, forks, measure, where):
    # A handler of a scheduler's signal that raised as the pool started a worker left it
    # running past the run (only Ctrl-C was held back); one that raised as a finalizer
    # ended the pool was lost there ("Exception ignored") and the job went on.
    code = HANDLED.format(paths=[str(HERE)] + sys.path, forks=forks, name=name, where=where,
                          measure=measure, generations=3)
    done = child(code)
    handled(done, done.stdout.replace("starting\n", "", 1), done.stderr)


@pytest.mark.parametrize("how, forks, measure", HOW_STARTED, ids=[h[0] for h in HOW_STARTED])
def test_a_scheduler_signal_wherever_it_lands_in_the_first_generation_ends_the_run(
        how, forks, measure):
    code = HANDLED.format(paths=[str(HERE)] + sys.path, forks=forks, name="SIGTERM",
                          where=None, measure=measure, generations=10 ** 6)
    for delay in (0.0, 0.005, 0.02, 0.05, 0.2):
        job = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, preexec_fn=default_sigint)
        try:
            assert job.stdout.readline() == "starting\n", job.stderr.read()
            time.sleep(delay)
            job.send_signal(signal.SIGTERM)
            out, err = job.communicate(timeout=120)
        finally:
            job.kill()
        handled(job, out, err)


IMPORTS = """
import sys
sys.path[:0] = {paths!r}
import brenvald as bv, worker_fitness as wf
module = sys.modules["brenvald.processes"]
module._FORKS = module._FORKS and {forks}
if __name__ == "__main__":
    fitness = bv.processes(wf.napping, workers=3, measure={measure!r})
    before = set(sys.modules)
    bv.run(fitness=fitness, genome=bv.Real(bounds=[(-1, 1)] * 4),
           algorithm=bv.Ga(population_size=30, seed=3), stop=bv.Stop(generations=30))
    print(*sorted(set(sys.modules) - before))
"""


@pytest.mark.parametrize("how, forks, measure", HOW_STARTED, ids=[h[0] for h in HOW_STARTED])
def test_a_run_imports_no_module_once_it_started(how, forks, measure):
    # A scheduler's signal whose handler raises while a module is first imported is lost in
    # the import lock's callback: the ascii codec, first taken to read /proc in the first
    # generation, lost one in the test above now and then, and the run went on.
    ran = child(IMPORTS.format(paths=[str(HERE)] + sys.path, forks=forks, measure=measure))
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.split() == []


PICKLED = """
import signal, sys
sys.path[:0] = {paths!r}
import brenvald as bv, worker_fitness as wf
class Ended(Exception):
    pass
def ended(number, frame):
    raise Ended(number)
signal.signal(signal.{name}, ended)
if __name__ == "__main__":
    try:
        bv.processes(wf.SignalsWhenPickled(signal.{name}, {nth}), workers=2)
        print("made", wf.SignalsWhenPickled.pickled)
    except Ended:
        print("ended")
"""


@pytest.mark.parametrize("name", ["SIGTERM", "SIGUSR1"])
def test_a_signal_as_the_fitness_is_pickled_reaches_its_handler(name):
    # Its handler's exception was read as the fitness failing to pickle (a TypeError
    # saying so), or lost in the probe for objects of __main__, and the job went on.
    made = child(PICKLED.format(paths=[str(HERE)] + sys.path, name=name, nth=0))
    assert made.stdout.split()[0] == "made", made.stderr
    picklings = int(made.stdout.split()[1])
    assert picklings >= 2
    for nth in range(1, picklings + 1):
        done = child(PICKLED.format(paths=[str(HERE)] + sys.path, name=name, nth=nth))
        assert done.stdout == "ended\n", (nth, done.stdout, done.stderr)


def test_workers_beyond_the_limit_of_open_files_are_refused_saying_so():
    # Under `ulimit -n` a pool ran out of descriptors as it started (an IndexError where
    # a worker's pidfd found none, or a bare EMFILE): now EMFILE says what takes them.
    done = child(f"""
        import os, resource, sys
        sys.path[:0] = {[str(HERE)] + sys.path!r}
        import brenvald as bv, worker_fitness as wf
        if __name__ == "__main__":
            hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
            used = len(os.listdir("/proc/self/fd")) - 1
            for limit in [16, *range(used + 2, used + 40, 4)]:
                for workers in (2, 4, 8):
                    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, hard))
                    try:
                        bv.run(fitness=bv.processes(wf.napping, workers=workers),
                               genome=bv.Real(bounds=[(-1, 1)] * 4),
                               algorithm=bv.Ga(population_size=16, seed=1),
                               stop=bv.Stop(generations=2))
                        print("ran")
                    except OSError as e:
                        notes = getattr(e, "__notes__", [""])
                        print("refused" if e.errno == 24 and notes[-1].endswith(
                            f"(ulimit -n) is {{limit:,}}: raise it, or give fewer workers")
                              else repr(e))
                    except Exception as e:
                        print(repr(e))
                    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        """)
    assert done.returncode == 0, done.stderr
    said = done.stdout.split()
    assert set(said) <= {"ran", "refused"}, done.stdout
    assert "ran" in said and "refused" in said


def limited(code):
    """The command that runs `code` where the limit of processes holds: root passes it,
    so as another user (keeping the right to read this interpreter's folders)."""
    command = [sys.executable, "-c", textwrap.dedent(code)]
    if os.geteuid() != 0:
        return command
    if shutil.which("setpriv") is None:
        pytest.skip("root passes the limit of processes, and no setpriv to drop it")
    command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
               "--inh-caps=+dac_read_search", "--ambient-caps=+dac_read_search", *command]
    if subprocess.run(command[:-1] + ["import brenvald"], capture_output=True,
                      env=limited_env()).returncode != 0:
        pytest.skip("another user can't run this interpreter here")
    return command


def limited_env():
    return {**os.environ, "PYTHONPATH": os.pathsep.join([str(HERE), *sys.path])}


@pytest.mark.parametrize("route", ["serial", "parallel", "native", "bo", "processes"])
def test_a_run_where_no_thread_or_process_can_start_goes_on_here_or_says_why(route):
    # Under `ulimit -u` (or pids.max), which counts threads, a run of any route failed
    # as the thread pool started ("pthread_create has failed", a SystemError), or the
    # process ended from inside the pool library. Now the pool keeps to the threads
    # there can be, saying so, with the same results; workers that can't start say why.
    code = f"""
        import resource, warnings
        import brenvald as bv, worker_fitness as wf
        runs = {{
            "serial": dict(fitness=wf.sphere),
            "parallel": dict(fitness=wf.sphere, parallel=True),
            "native": dict(problem=bv.problems.multi.Dtlz2(variables=6, objectives=3),
                           algorithm=bv.Nsga3(population_size=20, seed=1), parallel=True),
            "bo": dict(fitness=wf.sphere, algorithm=bv.Bo(seed=1),
                       stop=bv.Stop(evaluations=12)),
            "processes": dict(fitness=bv.processes(wf.sphere, workers=2, measure=False)),
        }}
        def run():
            settings = dict(genome=bv.Real(bounds=[(-1, 1)] * 6),
                            algorithm=bv.Ga(population_size=20, seed=1),
                            stop=bv.Stop(generations=5))
            settings.update(runs[{route!r}])
            result = bv.run(**settings)
            return result.get("best_fitness", result.generations)
        if __name__ == "__main__":
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                try:
                    print("ran", run())
                except OSError as e:
                    print("refused", e.errno, *getattr(e, "__notes__", []))
            print(*[f"{{w.filename}}:{{w.lineno}} {{w.message}}" for w in caught
                    if "thread pool" in str(w.message)])
        """
    done = subprocess.run(limited(code), capture_output=True, text=True, timeout=120,
                          env=limited_env(), preexec_fn=default_sigint)
    assert done.returncode == 0, done.stderr
    said, word = done.stdout.splitlines()
    if route == "processes":
        assert said == (f"refused {errno.EAGAIN} bv.processes could not start its 2 workers: "
                        "no more processes could be started here (a limit of processes, as "
                        "`ulimit -u` or a container's pids.max sets it, counts every thread "
                        "too): raise it, or give fewer workers")
    else:
        free = child(code.replace("resource.setrlimit", "(lambda *a: None)"), env={
            "PYTHONPATH": os.pathsep.join([str(HERE), *sys.path])})
        assert said == free.stdout.splitlines()[0]
    if os.cpu_count() > 1 and len(os.sched_getaffinity(0)) > 1:
        # Named at the caller's line, as every warning of the package.
        line = textwrap.dedent(code).splitlines().index("    result = bv.run(**settings)") + 1
        assert word.startswith(f"<string>:{line} the thread pool keeps to 1 of the ")


def test_a_working_folder_removed_under_the_job_is_named(tmp_path):
    # A job's scratch folder removed while it runs: os.getcwd() fails, which reached the
    # run as a FileNotFoundError naming no file.
    folder = tmp_path / "scratch"
    done = child(f"""
        import os, sys
        sys.path[:0] = {[str(HERE)] + sys.path!r}
        import brenvald as bv, worker_fitness as wf
        if __name__ == "__main__":
            os.mkdir({str(folder)!r})
            os.chdir({str(folder)!r})
            os.rmdir({str(folder)!r})
            settings = dict(genome=bv.Real(bounds=[(-1, 1)] * 3),
                            algorithm=bv.Ga(population_size=8, seed=1),
                            stop=bv.Stop(generations=2))
            for options in [dict(fitness=wf.sphere, checkpoint="run.ck", checkpoint_every=1),
                            dict(fitness=bv.processes(wf.sphere, workers=2, measure=False))]:
                try:
                    bv.run(**settings, **options)
                except FileNotFoundError as e:
                    print(e.errno, e.filename, str(e).removeprefix("[Errno 2] ").split(":")[0])
        """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "2 run.ck checkpoint",
        f"2 {folder} bv.processes"]
