import os
import signal
import subprocess
import sys
import textwrap

import pytest


def default_sigint():
    # A runner may start the tests with SIGINT ignored (a background job);
    # the child then installs Python's own handler, so Ctrl-C tests still see it.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "serial: sends signals, races the interpreter's exit or decides by timing; "
        "`make test` runs these alone, one by one, after the rest has run in parallel")
    config.addinivalue_line(
        "markers", "long: takes many seconds where most tests take a fraction of one; "
        "these start first, so that the spread run does not wait on one at its end")


def pytest_collection_modifyitems(items):
    # Every Ctrl-C test that uses the fixture below is one of them.
    for item in items:
        if "stops_at_ctrl_c" in getattr(item, "fixturenames", ()):
            item.add_marker(pytest.mark.serial)
    # The long tests first, each followed by a short one: pytest-xdist
    # (`--dist load --maxschedchunk 1`) hands every worker two tests to begin
    # with and then one at a time, so each long test starts at once on a worker
    # of its own and the short ones fill in around them.
    long = [item for item in items if item.get_closest_marker("long")]
    if long:
        short = [item for item in items if not item.get_closest_marker("long")]
        paired = [item for pair in zip(long, short) for item in pair]
        items[:] = paired + long[len(short):] + short[len(long):]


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


# The tests run under the sanitizers (`make test-asan`): a Debug build that
# checks every access, several times slower.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

# Every call that an interrupt test stops would run at least this many seconds
# uninterrupted (each test sizes its call for that; ten times as long under
# the sanitizers); the KeyboardInterrupt must come within a third of it. So
# only a hang fails, never a slow or busy machine, and the test itself lasts
# about `delay` when the interrupt works.
LONG_CALL = 30.0 * (10 if SANITIZED else 1)


@pytest.fixture
def stops_at_ctrl_c(isolated):
    """Runs `setup`, then `call` twice in a child process, each time with
    SIGINT sent `delay` seconds in. Each call must raise KeyboardInterrupt
    after the signal and end within LONG_CALL / 3 of it (timed from the call's
    start, as a call that holds the interpreter also holds back the signal);
    the second call shows that the first left nothing behind, and the
    interpreter goes on after both: gives the repr of `after` evaluated then."""

    def run(setup, call, delay=0.5, after="sum(range(10))"):
        code = textwrap.dedent(setup) + textwrap.dedent(f"""
            import os, signal, threading, time
            signal.signal(signal.SIGINT, signal.default_int_handler)
            for _ in range(2):
                sent = []
                def interrupt():
                    sent.append(1)
                    os.kill(os.getpid(), signal.SIGINT)
                timer = threading.Timer({delay}, interrupt)
                start = time.monotonic()
                timer.start()
                try:
                    {call}
                    print("finished")
                except KeyboardInterrupt:
                    print("interrupted", time.monotonic() - start - {delay} if sent else "early")
                timer.cancel()
                timer.join()
            print("usable", repr({after}))
        """)
        lines = isolated(code, timeout=max(300, 2 * LONG_CALL)).splitlines()
        assert len(lines) == 3 and lines[-1].startswith("usable "), lines
        for line in lines[:-1]:
            assert line != "finished", "the call ended before the interrupt"
            seconds = line.split()[1]
            assert seconds != "early", "the call raised KeyboardInterrupt before the signal"
            assert float(seconds) < LONG_CALL / 3, f"the call ended {seconds} s after the signal"
        return lines[-1].removeprefix("usable ")

    return run
