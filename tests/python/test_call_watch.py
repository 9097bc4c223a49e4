"""A call into Python in this process that doesn't return is warned of once it has run
past the run's time stop (or past the silence, 10 minutes, shortened here through the
module's hook): the run still waits for it. Each case runs in a child whose hung call
waits for a file the test makes once it has read the warning."""
import os
import subprocess
import sys
import textwrap
import threading

import pytest

WORD = "hasn't returned in"
LIMIT = 120  # seconds: generous, for a loaded machine; no case comes near it

PRELUDE = textwrap.dedent("""
    import os, sys, threading, time
    import numpy as np
    import brenvald as bv
    from brenvald import _brenvald

    release = sys.argv[1]
    lock = threading.Lock()
    calls = [0]

    def wait(at=3):
        # The call numbered `at` waits until the test lets it go.
        with lock:
            calls[0] += 1
            mine = calls[0] == at
        if mine:
            while not os.path.exists(release):
                time.sleep(0.01)

    def hang(x):
        wait()
        return float(np.sum(x * x))

    def slow_hang(x):
        # Slow enough for the pool's threads to share the calls.
        time.sleep(0.002)
        return hang(x)

    def hang_rows(m):
        wait(1)
        return np.sum(m * m, axis=1)

    def gradient(x):
        wait(1)
        return 2 * x

    def slow_observer(*args):
        wait(1)
        return True

    def hang_constraint(x):
        wait()
        return float(x[0])

    def hang_primitive(a, b):
        wait()
        return a + b

    def by_tree(tree):
        return float(np.sum(np.broadcast_to(tree.evaluate(X, {"add": hang_primitive}), X.shape)))

    def hang_policy(observation, action):
        wait(5)

    def balanced(x):
        return float(task.run(hang_policy, 10))

    def held_by_short_calls(x):
        # Many short episodes, none of them long, in which the call spends its time: its
        # own call is long.
        with lock:
            calls[0] += 1
            mine = calls[0] == 2
        while mine and not os.path.exists(release):
            task.run(lambda observation, action: time.sleep(0.001), 10)
        return 0.0

    def told(bo=False, space=False, control=None):
        # The caller takes its time between an ask and its tell: the run's fitness (or,
        # with Bo's points one at a time, its control) waits for it meanwhile, by design.
        # Meanwhile another run's on_generation hangs, whose word would come after theirs.
        _brenvald._watch_silence(0.5)
        kind = bv.Space({"a": bv.Uniform(-1.0, 1.0)}) if space else genome
        with bv.AskTell(genome=kind, algorithm=bv.Bo(seed=1) if bo else ga, control=control,
                        stop=bv.Stop(evaluations=30)) as asked:
            n = 0
            while not asked.done:
                if bo:
                    if (got := asked.ask_one()) is None:
                        continue
                    ticket, _ = got
                else:
                    many = len(asked.ask())
                n += 1
                if n == (8 if bo else 2) and control is None:
                    other = threading.Thread(target=lambda: bv.run(
                        genome=genome, algorithm=ga, stop=bv.Stop(generations=3),
                        fitness=lambda x: 0.0, on_generation=slow_observer))
                    other.start()
                    other.join()
                if bo:
                    asked.tell_one(ticket, 0.0)
                else:
                    asked.tell([0.0] * many)
            return asked.result()

    def hang_control(running, *rest):
        wait(1)

    def hang_stage(*args):
        wait(1)

    import json
    from brenvald import gp
    genome = bv.Real(bounds=[(-1.0, 1.0)] * 2)
    ga = bv.Ga(population_size=10, seed=1)
    staged = bv.Continuation(algorithm=bv.Lbfgsb(seed=1), stages=2, generations=2)
    square = lambda x: float(np.sum(x * x))
    mine = gp.user_primitives(["float"], [("add", [0, 0], 0), ("x0", [], 0)], [], 0)
    trees = gp.Gp(mine, max_depth=4, max_size=20, init=gp.RampedHalfAndHalf((2, 3)))
    X = np.linspace(-1.0, 1.0, 5)
    task = bv.Task(json.dumps({"type": "cart_pole"}))
    """)

# A module of the child's that its worker processes import: `hang` waits on its third call
# in the child itself (`hung.here = True`), never in a worker.
HUNG = textwrap.dedent("""
    import os, time
    here, calls = False, [0]

    def hang(x):
        calls[0] += 1
        if here and calls[0] == 3:
            while not os.path.exists(os.environ["HUNG_RELEASE"]):
                time.sleep(0.01)
        return 0.0

    def worker_hang(x):
        if x[0] > 0.0:
            while not os.path.exists(os.environ["HUNG_RELEASE"]):
                time.sleep(0.01)
        return 0.0

    def ok(x):
        return 0.0
    """)

TIMED = "stop=bv.Stop(time=0.5, generations=3)"
FITNESS, ON_GENERATION = "a call of the fitness", "a call of on_generation"
CONSTRAINT = "a call of a constraint function"
# Each case: the call the word names, and the run whose call hangs.
CASES = {
    "serial": (FITNESS, f"bv.run(genome=genome, algorithm=ga, {TIMED}, fitness=hang)"),
    "parallel": (FITNESS, f"bv.run(genome=genome, algorithm=ga, {TIMED}, fitness=slow_hang, "
                          "parallel=True)"),
    "batch": (FITNESS, f"bv.run(genome=genome, algorithm=ga, {TIMED}, fitness=hang_rows, "
                       "batch=True)"),
    "gradient": ("a call of the gradient", f"bv.run(genome=genome, algorithm=bv.Lbfgsb("
                                           f"seed=1), {TIMED}, fitness=square, "
                                           "gradient=gradient)"),
    "on_generation": (ON_GENERATION, f"bv.run(genome=genome, algorithm=ga, {TIMED}, "
                                     "fitness=lambda x: 0.0, on_generation=slow_observer)"),
    "islands": (FITNESS, "bv.run(genome=genome, algorithm=bv.Islands(islands=[bv.Ga("
                         f"population_size=6, seed=1), bv.Ga(population_size=6, seed=2)]), "
                         f"{TIMED}, fitness=hang)"),
    "silence": (FITNESS, "(_brenvald._watch_silence(0.5) and bv.run(genome=genome, "
                         "algorithm=ga, stop=bv.Stop(generations=3), fitness=hang))"),
    "control": ("a call of control", f"bv.run(genome=genome, algorithm=ga, {TIMED}, "
                                     "fitness=lambda x: 0.0, control=hang_control)"),
    "on_stage": ("a call of on_stage", f"bv.run(genome=genome, algorithm=staged, {TIMED}, "
                                       "fitness=square, on_stage=hang_stage)"),
    "on_stage_finished": ("a call of on_stage_finished",
                          f"bv.run(genome=genome, algorithm=staged, {TIMED}, fitness=square, "
                          "on_stage=lambda index: None, on_stage_finished=hang_stage)"),
    "primitive": ("a call of tree.evaluate(x, functions)", f"bv.run(genome=trees, "
                                                           f"algorithm=ga, {TIMED}, "
                                                           "fitness=by_tree)"),
    "policy": ("a call of a task's method with a Python policy", f"bv.run(genome=genome, "
                                                                 f"algorithm=ga, {TIMED}, "
                                                                 "fitness=balanced)"),
    "held by short calls": (FITNESS, f"bv.run(genome=genome, algorithm=ga, {TIMED}, "
                                     "fitness=held_by_short_calls)"),
    "constraint": (CONSTRAINT, f"bv.run(genome=genome, algorithm=ga, {TIMED}, "
                               "fitness=lambda x: 0.0, constraints=[hang_constraint])"),
    "scipy constraint": (CONSTRAINT, f"bv.run(genome=genome, algorithm=ga, {TIMED}, "
                                     "fitness=lambda x: 0.0, constraints=[{'type': 'ineq', "
                                     "'fun': hang_constraint}])"),
    "Bo's constraint": (CONSTRAINT, f"bv.run(genome=genome, algorithm=bv.Bo(seed=1), {TIMED}, "
                                    "fitness=lambda x: 0.0, constraints=[hang_constraint])"),
    "Mma's constraint": (CONSTRAINT, f"bv.run(genome=genome, algorithm=bv.Mma(seed=1), "
                                     f"{TIMED}, fitness=square, "
                                     "constraints=[hang_constraint])"),
    "constraint beside workers": (CONSTRAINT, f"bv.run(genome=genome, algorithm=ga, {TIMED}, "
                                              "fitness=bv.processes(hung.ok, workers=1, "
                                              "measure=False), constraints=[hang_constraint])"),
    "processes here": ("a call of the fitness that bv.processes scores in this process",
                       f"bv.run(genome=genome, algorithm=ga, {TIMED}, "
                       "fitness=bv.processes(hung.hang, workers=1))"),
    "AskTell's control": ("a call of control", "told(control=hang_control)"),
    "Bo's control of AskTell": ("a call of control", "told(bo=True, control=hang_control)"),
    # The AskTell's own waits for its caller go unwarned: the other run's word is the only.
    "AskTell waits for a tell": (ON_GENERATION, "told()"),
    "AskTell of a Space waits": (ON_GENERATION, "told(space=True)"),
    "AskTell's Bo waits for a tell": (ON_GENERATION, "told(bo=True)"),
}


def hung_child(tmp_path, body, options=(), word=WORD):
    """Runs the child until it writes `word` on stderr, then lets its call go: its status,
    its standard output and error, and whether the word came before the call was let go."""
    release = tmp_path / "go"
    (tmp_path / "hung.py").write_text(HUNG)
    script = PRELUDE + textwrap.dedent(body)
    env = dict(os.environ, HUNG_RELEASE=str(release), PYTHONPATH=os.pathsep.join(
        [str(tmp_path), *filter(None, [os.environ.get("PYTHONPATH")])]))
    child = subprocess.Popen([sys.executable, *options, "-c", script, str(release)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    lines, seen = [], threading.Event()

    def read():
        for line in child.stderr:
            lines.append(line)
            if word in line:
                seen.set()
        seen.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    warned = seen.wait(LIMIT) and any(word in line for line in lines)
    release.touch()
    try:
        out, _ = child.communicate(timeout=LIMIT)
    finally:
        child.kill()
    reader.join(LIMIT)
    return child.returncode, out, "".join(lines), warned


@pytest.mark.parametrize("case", CASES)
def test_a_hung_call_is_warned_of_once_and_the_run_goes_on(tmp_path, case):
    named, call = CASES[case]
    status, out, err, warned = hung_child(tmp_path, f"""
        import hung
        hung.here = True
        print({call}.evaluations)
        """)
    assert status == 0, err
    assert warned, err
    words = [line for line in err.splitlines() if WORD in line]
    assert len(words) == 1, err
    (word,) = words
    # Pointed at the child's line that started the run, as the package's warnings are.
    assert word.startswith("<string>:") and "RuntimeWarning" in word, word
    assert f"RuntimeWarning: {named} " in word, word
    assert "the run waits for it" in word and "bv.processes" in word and "timeout=" in word
    assert ("time stop of 0.5 s" in word) == (TIMED in call), word
    assert int(out) > 0


def test_a_warning_made_an_error_is_written_on_standard_error(tmp_path):
    # The watcher's thread has no caller to raise to: the text goes on stderr instead.
    status, _, err, warned = hung_child(tmp_path, CASES["serial"][1] + ".evaluations",
                                        options=("-W", "error::RuntimeWarning"))
    assert status == 0, err
    assert warned, err
    assert [line for line in err.splitlines() if WORD in line] == [
        line for line in err.splitlines() if line.startswith("RuntimeWarning: a call of the "
                                                             "fitness in this process")], err


def test_a_forked_child_watches_its_own_calls(tmp_path):
    # The parent's watcher isn't in a child forked after the parent's calls began: the
    # child starts its own.
    status, out, err, warned = hung_child(tmp_path, f"""
        bv.run(genome=genome, algorithm=ga, stop=bv.Stop(generations=1), fitness=lambda x: 0.0)
        if (pid := os.fork()) == 0:
            bv.run(genome=genome, algorithm=ga, {TIMED}, fitness=hang)
            os._exit(0)
        print(os.waitpid(pid, 0)[1])
        """)
    assert status == 0, err
    assert warned, err
    assert out.strip() == "0", (out, err)


def test_a_fitness_on_worker_processes_is_worded_by_them_alone(tmp_path):
    # bv.processes warns of a worker silent past the time stop; its batch call here,
    # waiting for that worker, isn't warned of a second time (measure=False: no genome is
    # scored here).
    status, out, err, warned = hung_child(tmp_path, f"""
        import hung
        print(bv.run(genome=genome, algorithm=ga, {TIMED},
                     fitness=bv.processes(hung.worker_hang, workers=1, measure=False)).evaluations)
        """, word="bv.processes(")
    assert status == 0, err
    assert warned, err
    assert WORD not in err, err


@pytest.mark.parametrize("measure", [False, None])
def test_a_run_waiting_for_workers_another_threads_run_holds_is_warned_of(tmp_path, measure):
    # One bv.processes object scores one batch at a time: a second thread's run waits for
    # the first's batch, whose genome hangs (in the worker; measured, the first batch is
    # scored here); both are told, each once, and both go on.
    status, out, err, warned = hung_child(tmp_path, f"""
        import hung
        fit = bv.processes(hung.worker_hang, workers=1, measure={measure})
        ran = []
        def go():
            ran.append(bv.run(genome=genome, algorithm=ga, {TIMED}, fitness=fit).evaluations)
        other = threading.Thread(target=go)
        other.start()
        go()
        other.join()
        print(min(ran))
        """, word="another thread")
    assert status == 0, err
    assert warned, err
    waits = [line for line in err.splitlines() if "another thread" in line]
    assert len(waits) == 1, err
    (word,) = waits
    # Pointed at the child's line that started the waiting run.
    assert word.startswith("<string>:") and "RuntimeWarning: bv.processes(" in word, word
    assert "time stop of 0.5 s" in word and "the run waits for it" in word, word
    assert int(out) > 0
