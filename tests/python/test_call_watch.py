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

    genome = bv.Real(bounds=[(-1.0, 1.0)] * 2)
    ga = bv.Ga(population_size=10, seed=1)
    """)

TIMED = "stop=bv.Stop(time=0.5, generations=3)"
CASES = {
    "serial": ("fitness", f"bv.run(genome=genome, algorithm=ga, {TIMED}, fitness=hang)"),
    "parallel": ("fitness", f"bv.run(genome=genome, algorithm=ga, {TIMED}, "
                            "fitness=slow_hang, parallel=True)"),
    "batch": ("fitness", f"bv.run(genome=genome, algorithm=ga, {TIMED}, fitness=hang_rows, "
                         "batch=True)"),
    "gradient": ("gradient", f"bv.run(genome=genome, algorithm=bv.Lbfgsb(seed=1), {TIMED}, "
                             "fitness=lambda x: float(np.sum(x * x)), gradient=gradient)"),
    "on_generation": ("on_generation", f"bv.run(genome=genome, algorithm=ga, {TIMED}, "
                                       "fitness=lambda x: 0.0, on_generation=slow_observer)"),
    "islands": ("fitness", "bv.run(genome=genome, algorithm=bv.Islands(islands=[bv.Ga("
                           f"population_size=6, seed=1), bv.Ga(population_size=6, seed=2)]), "
                           f"{TIMED}, fitness=hang)"),
    "silence": ("fitness", "(_brenvald._watch_silence(0.5) and bv.run(genome=genome, "
                           "algorithm=ga, stop=bv.Stop(generations=3), fitness=hang))"),
}


def hung_child(tmp_path, body, options=(), word=WORD):
    """Runs the child until it writes `word` on stderr, then lets its call go: its status,
    its standard output and error, and whether the word came before the call was let go."""
    release = tmp_path / "go"
    script = PRELUDE + textwrap.dedent(body)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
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
    name, call = CASES[case]
    status, out, err, warned = hung_child(tmp_path, f"print({call}.evaluations)")
    assert status == 0, err
    assert warned, err
    words = [line for line in err.splitlines() if WORD in line]
    assert len(words) == 1, err
    (word,) = words
    # Pointed at the child's line that started the run, as the package's warnings are.
    assert word.startswith("<string>:") and "RuntimeWarning" in word, word
    assert f"a call of {'the ' if name != 'on_generation' else ''}{name} in this process" in word
    assert "bv.processes(f, timeout=...)" in word and "the run waits for it" in word
    assert ("time stop of 0.5 s" in word) == (case != "silence"), word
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
    (tmp_path / "hung.py").write_text(textwrap.dedent("""
        import os, sys, time

        def hang(x):
            if x[0] > 0.0:
                while not os.path.exists(os.environ["HUNG_RELEASE"]):
                    time.sleep(0.01)
            return 0.0
        """))
    os.environ["HUNG_RELEASE"] = str(tmp_path / "go")
    try:
        status, out, err, warned = hung_child(tmp_path, f"""
            import hung
            print(bv.run(genome=genome, algorithm=ga, {TIMED},
                         fitness=bv.processes(hung.hang, workers=1, measure=False)).evaluations)
            """, word="bv.processes(")
    finally:
        del os.environ["HUNG_RELEASE"]
    assert status == 0, err
    assert warned, err
    assert WORD not in err, err
