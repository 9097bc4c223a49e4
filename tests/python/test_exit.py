"""The interpreter exiting while a run goes on in another thread: the process
ends with the interpreter's own status, never a signal or an abort."""
import json
import os
import signal
import subprocess
import sys
import textwrap
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import LONG_CALL, default_sigint
from support import ga

TRIALS = int(os.environ.get("EXIT_TRIALS", 20))

# Children racing the interpreter's exit against signals: alone, after the rest.
pytestmark = pytest.mark.serial


def settings(algorithm, genes=5, objectives=1):
    return json.dumps({"genome": {"type": "real", "bounds": [[0, 1]] * genes},
                       "algorithm": algorithm, "objectives": ["minimize"] * objectives,
                       "stop": {"seconds": 600}})


SBX = {"crossover": {"type": "simulated_binary", "eta": 15},
       "mutate": {"type": "polynomial", "eta": 20, "rate": 0.1}}

# Each starts a run that would last minutes; `ready` is printed once it goes.
RUNS = {
    "single, serial": (settings(ga("real")),
                       "lambda x: float(sum(x * x))", {}),
    "multi-objective, serial": (settings({"type": "nsga2", "population_size": 20, "seed": 1,
                                          "variation": SBX}, objectives=2),
                                "lambda x: [float(x[0]), float(sum(x))]", {}),
    "single, parallel": (settings(ga("real")),
                         "lambda x: time.sleep(0.0005) or float(sum(x * x))",
                         {"parallel": True}),
    "multi-objective, parallel": (settings({"type": "nsga2", "population_size": 20, "seed": 1,
                                            "variation": SBX}, objectives=2),
                                  "lambda x: time.sleep(0.0005) or [float(x[0]), float(sum(x))]",
                                  {"parallel": True}),
    # Generations of long native hypervolume steps, run on a worker while the
    # run's thread answers signals.
    "long native step": (settings({"type": "sms_emoa", "population_size": 400, "seed": 1,
                                   "variation": SBX}, genes=15, objectives=6),
                         "None", {"problem": '{"type": "dtlz2", "objectives": 6}'}),
}


def script(run, daemon):
    config, fitness, options = run
    return textwrap.dedent(f"""
        import sys, threading, time
        from brenvald import _brenvald
        def go():
            _brenvald.run({config!r}, {fitness}, **{options!r})
        threading.Thread(target=go, daemon={daemon}).start()
        time.sleep(0.3)
        print("ready", flush=True)
        # Written at exit, which leaves the lock to the run's thread meanwhile.
        print("leaving")
    """) + ("" if daemon else "threading.Event().wait()\n")


def trial(code, interrupts):
    """Runs `code`; after it prints `ready`, sends SIGINT `interrupts` times,
    0.5 s apart. Gives the exit status and standard error."""
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, preexec_fn=default_sigint)
    try:
        assert child.stdout.readline() == "ready\n"
        for _ in range(interrupts):
            time.sleep(0.5)
            child.send_signal(signal.SIGINT)
        _, err = child.communicate(timeout=LONG_CALL * 4)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    return child.returncode, err


# The first Ctrl-C ends the main thread, the second the interpreter's wait for
# the worker at exit; Python then ends by SIGINT, as with any thread.
CTRL_C = "second Ctrl-C, worker thread"


@pytest.fixture(scope="module")
def outcomes():
    """Every trial of every case at once: the children mostly wait."""
    cases = {kind: (script(run, daemon=True), 0) for kind, run in RUNS.items()}
    cases[CTRL_C] = (script(RUNS["single, serial"], daemon=False), 2)
    jobs = [(kind, code, n) for kind, (code, n) in cases.items() for _ in range(TRIALS)]
    # Two per CPU this process may run on (taskset, a container's share).
    with ThreadPoolExecutor(2 * len(os.sched_getaffinity(0))) as pool:
        done = list(pool.map(lambda job: (job[0], trial(job[1], job[2])), jobs))
    return {kind: [r for k, r in done if k == kind] for kind in cases}


@pytest.mark.parametrize("kind", [*RUNS, CTRL_C])
def test_exit_with_a_run_going_in_another_thread(outcomes, kind):
    expected = -signal.SIGINT if kind == CTRL_C else 0
    for status, err in outcomes[kind]:
        assert status == expected, err
        # The run went on till the exit.
        assert "Exception in thread" not in err, err
        assert "Fatal" not in err and "terminate" not in err, err


def test_a_run_after_the_exit_hook_raises_and_one_before_it_runs(isolated):
    # atexit handlers run last registered first: one registered before the
    # import runs after brenvald's hook has stopped every run.
    out = isolated(f"""
        import atexit, json, sys

        def attempt(when):
            import brenvald._brenvald as m
            sys.path.insert(0, {os.path.dirname(__file__)!r})
            from support import ga
            config = json.dumps({{"genome": {{"type": "real", "bounds": [[0, 1]] * 2}},
                                 "algorithm": ga("real"), "objectives": ["minimize"],
                                 "stop": {{"generations": 2}}}})
            try:
                r = m.run(config, lambda x: float(sum(x)))
                print(when, "ran", r["stop_reason"], flush=True)
            except RuntimeError as e:
                print(when, "RuntimeError", e, flush=True)

        atexit.register(attempt, "before")
        import brenvald
        atexit.register(attempt, "after")
    """)
    assert out.splitlines() == [
        "after ran generations",
        "before RuntimeError run can't start: the interpreter is exiting (an atexit handler "
        "that runs brenvald must be registered after `import brenvald`)",
    ]


FORKED_CHILD = """
import os, sys, threading, time
import brenvald as bv

def ticking():
    while True:
        time.sleep(0.1)

def sphere(x):
    if threading.active_count() == 1:  # a thread started in the child, during its run
        threading.Thread(target=ticking, daemon=True).start()
    return float(sum(x * x))

settings = dict(genome=bv.Real(bounds=[(-5, 5)] * 3), algorithm=bv.Ga(population_size=16, seed=1),
                stop=bv.Stop(generations=4))
first = bv.run(fitness=lambda x: float(sum(x * x)), **settings)  # the pool's workers start
pid = os.fork()
if pid == 0:
    print("child", bv.run(fitness=sphere, **settings).best_fitness == first.best_fitness,
          flush=False)
    sys.exit({status})
print("parent", os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
"""


@pytest.mark.parametrize("status", [0, 3])
def test_a_forked_child_that_starts_a_thread_ends_with_its_own_status(status):
    # The child inherits the pool library's record of the parent's workers; a thread it
    # starts may take over such a worker's stack, and the library's detach of that
    # worker at the child's exit ended the child with a segmentation fault.
    done = subprocess.run([sys.executable, "-c", FORKED_CHILD.format(status=status)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["child True", f"parent {status}"], done.stderr


FORKED_AFTER_POOLED_LOOPS = """
import hashlib, os
import brenvald as bv

problem = bv.problems.multi.Zdt1(variables=30)

def front():
    result = bv.run(genome=bv.Real(bounds=problem.info()["bounds"]), problem=problem,
                    algorithm=bv.Nsga2(population_size=400, seed=3),
                    stop=bv.Stop(generations=15), parallel=True)
    return hashlib.sha256(result.front_objectives.tobytes()).hexdigest()

mine = front()
reads = []
for _ in range(CHILDREN):
    # Each fork comes straight after loops of the pool, while its workers settle.
    front()
    read, write = os.pipe()
    if os.fork() == 0:
        os.close(read)
        same = front() == mine
        os.write(write, f"{same} {bv.get_threads()}".encode())
        os._exit(0)
    os.close(write)
    reads.append(read)
answers = []
for read in reads:
    answers.append(os.read(read, 100).decode())
    os.close(read)
    os.wait()
print(sorted(set(answers)))
"""


def test_children_forked_after_pooled_loops_run_theirs_on_one_thread():
    # A fork caught some of the pool library's records halfway through a change
    # in a worker of the parent: about one child in a hundred then waited for ever
    # on a loop of its own. The child now leaves the pool alone, with the same bits.
    done = subprocess.run([sys.executable, "-c",
                           FORKED_AFTER_POOLED_LOOPS.replace("CHILDREN", "24")],
                          capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[0] == "['True 1']", done.stderr


FORKED_IN_A_CALL = """
import hashlib, os, sys, threading
import numpy as np
import brenvald as bv

def front():
    r = bv.run(genome=bv.Real(bounds=[(0, 1)] * 6), problem=bv.problems.multi.Zdt1(variables=6),
               algorithm=bv.Nsga2(population_size=40, seed=5), stop=bv.Stop(generations=5),
               parallel=True)
    return hashlib.sha256(r.front_objectives.tobytes()).hexdigest()

mine = front()
parent = os.getpid()
statuses = []
forks, taking = [0], threading.Lock()

def end_child():
    END

def fork_here():
    with taking:  # the pool's threads call it side by side
        if os.getpid() != parent or forks[0] == FORKS:
            return
        forks[0] += 1
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        os.write(write, str(front() == mine).encode())
        os.close(write)
        print("from the child", flush=False)
        end_child()
        return
    os.close(write)
    same = os.read(read, 100).decode()
    os.close(read)
    statuses.append((same, os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])))

def fitness(x):
    fork_here()
    return float(np.sum(x * x))

def observe(*progress):
    fork_here()

settings = dict(genome=bv.Real(bounds=[(-5, 5)] * 4), algorithm=bv.Ga(population_size=16, seed=1),
                stop=bv.Stop(generations=FORKS + 2), parallel=PARALLEL)
plain = bv.run(fitness=lambda x: float(np.sum(x * x)), **settings)
if WHERE == "fitness":
    result = bv.run(fitness=fitness, **settings)
else:
    result = bv.run(fitness=lambda x: float(np.sum(x * x)), on_generation=observe, **settings)
if os.getpid() != parent:
    # A child that went on with the run of a serial loop, to its end.
    sys.stdout.flush()
    os._exit(0)
print(sorted(set(statuses)), result.best_fitness == plain.best_fitness, front() == mine)
"""

CHILD_ENDS = {"sys.exit(3)": 3, "os._exit(4)": 4, "raise ValueError('no')": 1, "return": 0}


@pytest.mark.parametrize("end", CHILD_ENDS)
@pytest.mark.parametrize("where", ["fitness", "on_generation"])
@pytest.mark.parametrize("parallel", [True, False])
def test_a_child_forked_inside_a_run_runs_its_own_and_ends_as_its_code_says(end, where, parallel):
    # Forked inside a task of a shared loop, the child holds a loop whose other tasks
    # were its parent's threads': as the fitness returned there, the child waited for
    # ever on them, or crashed as its exception crossed the pool. It ends there now,
    # with the status its code gives, the output it printed written.
    code = (FORKED_IN_A_CALL.replace("END", end).replace("FORKS", "6")
            .replace("PARALLEL", str(parallel)).replace("WHERE", repr(where)))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=240)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[-1] == f"[('True', {CHILD_ENDS[end]})] True True", done.stderr
    # Children of the pool's threads print side by side: the lines may interleave.
    if not end.startswith("os._exit"):
        assert done.stdout.count("from the child") == 6, done.stdout
    assert ("ValueError: no" in done.stderr) == end.startswith("raise"), done.stderr


FORKED_FROM_A_SAVING_RUN = """
import os, sys, warnings
import numpy as np
import brenvald as bv

seen = []
warnings.simplefilter("always")
warnings.showwarning = lambda message, *rest: seen.append(str(message))
path, plain_path = sys.argv[1], sys.argv[2]
parent = os.getpid()
state = {"forked": False, "calls": 0, "pipe": None}

def saved():
    # The checkpoint, and the record of a De's polish beside it.
    out = []
    for name in (path, path + ".polish"):
        if os.path.exists(name):
            with open(name, "rb") as f:
                out.append(f.read())
    return out

def fork_here(generation):
    if os.getpid() != parent or state["forked"] or generation < 2:
        return
    state["forked"] = True
    before = saved()
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        state["pipe"] = write
        return  # the child goes on with the run, scoring otherwise
    os.close(write)
    answer = os.read(read, 100).decode()
    os.close(read)
    status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
    print(answer, status, saved() == before)

def fitness(x):
    state["calls"] += 1
    fork_here(state["calls"] // 16)
    value = float(np.sum(x * x))
    return value if os.getpid() == parent else -value

def observe(generation, *progress):
    fork_here(generation)

def sphere(x):
    value = float(np.sum(x * x))
    return value if os.getpid() == parent else -value

settings = dict(genome=bv.Real(bounds=[(-5, 5)] * 4), algorithm=ALGORITHM, stop=STOP,
                checkpoint_every=1)
plain = bv.run(fitness=sphere, **settings, checkpoint=plain_path)
if WHERE == "fitness":
    result = bv.run(fitness=fitness, **settings, checkpoint=path)
else:
    result = bv.run(fitness=sphere, on_generation=observe, **settings, checkpoint=path)
if os.getpid() != parent:
    # The child's run went on to its end: what it warned of.
    os.write(state["pipe"], str(sum("forked" in s for s in seen)).encode())
    os._exit(0)
with open(path, "rb") as f, open(plain_path, "rb") as g:
    print(result.best_fitness == plain.best_fitness, f.read() == g.read(), len(seen))
"""


SAVING_RUNS = {
    "ga": ("bv.Ga(population_size=16, seed=1)", "bv.Stop(generations=6)"),
    # De's phase, then the local method's, which writes its record beside the path: the
    # child's was refused the parent's lock on the path, and the child failed.
    "de with its polish": ("bv.De(population_size=16, seed=1)", "bv.Stop(evaluations=400)"),
}


@pytest.mark.parametrize("algorithm", sorted(SAVING_RUNS))
@pytest.mark.parametrize("where", ["fitness", "on_generation"])
def test_a_child_forked_from_a_saving_run_goes_on_without_saving_over_the_parent(
        tmp_path, where, algorithm):
    # A child forked from a serial callback that returns goes on with the run, and saved
    # to the parent's path: each save replaced one of the parent's, and a resume took the
    # child's run. It saves nothing now, and warns of it once, as its run ends.
    made, stop = SAVING_RUNS[algorithm]
    code = (FORKED_FROM_A_SAVING_RUN.replace("WHERE", repr(where))
            .replace("ALGORITHM", made).replace("STOP", stop))
    done = subprocess.run([sys.executable, "-c", code, str(tmp_path / "run.ckpt"),
                           str(tmp_path / "plain.ckpt")], capture_output=True, text=True,
                          timeout=240)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["1 0 True", "True True 0"], done.stderr


FORKED_BESIDE_A_RUN = """
import os, sys, threading
import numpy as np
import brenvald as bv

# The main thread keeps the interpreter while the run's thread waits to call its fitness.
sys.setswitchinterval(1.0)
going = threading.Event()

def sphere(x):
    going.set()
    return float(np.sum(x * x))

run = threading.Thread(target=bv.run, kwargs=dict(
    genome=bv.Real(bounds=[(-5, 5)] * 4), algorithm=bv.Ga(population_size=16, seed=1),
    fitness=sphere, stop=bv.Stop(generations=4000), on_generation=lambda *a: not done.is_set()))
done = threading.Event()
run.start()
going.wait()
statuses = []
for _ in range(20):
    sum(range(200000))
    pid = os.fork()
    if pid == 0:
        sys.exit(5)
    statuses.append(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
done.set()
run.join()
print(sorted(set(statuses)))
"""


def test_children_forked_beside_a_run_that_waits_for_the_interpreter_exit():
    # A thread of the parent waiting to enter the interpreter at the fork was counted
    # as entering in the child too, where it doesn't exist: the child's exit hook
    # waited for it for ever.
    done = subprocess.run([sys.executable, "-c", FORKED_BESIDE_A_RUN], capture_output=True,
                          text=True, timeout=240)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["[5]"], done.stderr
