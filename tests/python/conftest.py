import signal
import subprocess
import sys
import textwrap

import pytest


def default_sigint():
    # A runner may start the tests with SIGINT ignored (a background job);
    # the child then installs Python's own handler, so Ctrl-C tests still see it.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


@pytest.fixture
def isolated():
    """Runs Python code in a child process, so that a crash fails the test
    rather than the run; returns the child's standard output."""

    def run(code, timeout=300):
        child = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(code)],
            capture_output=True, text=True, timeout=timeout,
            preexec_fn=default_sigint,
        )
        assert child.returncode == 0, (
            f"child ended with {child.returncode}\n{child.stdout}\n{child.stderr}"
        )
        return child.stdout

    return run


@pytest.fixture
def stops_at_ctrl_c(isolated):
    """Runs `setup`, then `call` in a child process with SIGINT sent `delay`
    seconds in, and checks that the call raised KeyboardInterrupt within a
    second of it."""

    def run(setup, call, delay=0.5):
        out = isolated(textwrap.dedent(setup) + textwrap.dedent(f"""
            import os, signal, threading, time
            sent = []
            def interrupt():
                sent.append(time.monotonic())
                os.kill(os.getpid(), signal.SIGINT)
            threading.Timer({delay}, interrupt).start()
            try:
                {call}
                print("finished")
            except KeyboardInterrupt:
                print("interrupted", time.monotonic() - sent[0])
        """))
        word, *after = out.split()
        assert word == "interrupted"
        assert float(after[0]) < 1.0

    return run
