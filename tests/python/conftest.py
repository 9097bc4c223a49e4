import subprocess
import sys
import textwrap

import pytest


@pytest.fixture
def isolated():
    """Runs Python code in a child process, so that a crash fails the test
    rather than the run; returns the child's standard output."""

    def run(code, timeout=300):
        child = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(code)],
            capture_output=True, text=True, timeout=timeout,
        )
        assert child.returncode == 0, (
            f"child ended with {child.returncode}\n{child.stdout}\n{child.stderr}"
        )
        return child.stdout

    return run
