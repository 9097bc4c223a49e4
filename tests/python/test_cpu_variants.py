"""The same numbers whichever code glibc, NumPy and OpenBLAS pick for the CPU.

Users run one wheel on machines with and without FMA, AVX2 or AVX-512. glibc's math
functions, NumPy's kernels and OpenBLAS choose their code by CPU, and a variant with
FMA rounds differently; the library's numbers must not go through them. Each case runs
cpu_probe.py under a setting that makes one of them pick the code of an older CPU on this
one and compares every digest with this process's (a CPU without the feature gives the
same lines trivially). One case runs it on an emulated CPU without AVX, AVX2 or AVX-512,
where the module itself takes its paths for such a CPU."""
import os
import platform
import shutil
import subprocess
import sys

import pytest

from conftest import LONG_CALL

PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cpu_probe.py")
X86_64 = platform.machine() in ("x86_64", "AMD64")


def probe(env=None, prefix=()):
    child = subprocess.run([*prefix, sys.executable, PROBE], capture_output=True, text=True,
                           env={**os.environ, **(env or {})}, timeout=20 * LONG_CALL)
    assert child.returncode == 0, child.stderr
    return child.stdout.splitlines()


def glibc_without_fma():
    try:
        version = os.confstr("CS_GNU_LIBC_VERSION") or ""
    except (ValueError, OSError):
        version = ""
    if not X86_64 or not version.startswith("glibc "):
        return None
    major, minor = (int(p) for p in version.split()[1].split(".")[:2])
    if (major, minor) < (2, 26):
        return None
    # The features' names lost their suffix in 2.33.
    names = ("AVX2", "FMA", "AVX") if (major, minor) >= (2, 33) else (
        "AVX2_Usable", "FMA_Usable", "AVX_Usable")
    return (), {"GLIBC_TUNABLES": "glibc.cpu.hwcaps=" + ",".join("-" + n for n in names)}


def numpy_baseline():
    try:
        from numpy._core._multiarray_umath import __cpu_dispatch__, __cpu_features__
    except ImportError:
        try:  # NumPy 1.x, the floor the wheel admits
            from numpy.core._multiarray_umath import __cpu_dispatch__, __cpu_features__
        except ImportError:
            return None
    on = [f for f in __cpu_dispatch__ if __cpu_features__.get(f)]
    return ((), {"NPY_DISABLE_CPU_FEATURES": " ".join(on)}) if on else None


def openblas_nehalem():
    return ((), {"OPENBLAS_CORETYPE": "Nehalem"}) if X86_64 else None


def emulated_nehalem():
    # glibc's tunables leave the module's own check of the CPU (the compiler's) as it is:
    # only an emulated CPU takes the module off its AVX2 paths. Under the emulator
    # OpenBLAS picks a kernel the emulated CPU can't run unless told which to take.
    emulator = shutil.which("qemu-x86_64")
    if not X86_64 or emulator is None:
        return None
    return (emulator, "-cpu", "Nehalem"), {"OPENBLAS_CORETYPE": "Nehalem"}


@pytest.fixture(scope="module")
def here():
    lines = probe()
    assert lines[-1].startswith("checkpoints ")
    return lines[:-1], lines[-1].split(" ", 1)[1]


@pytest.mark.long
@pytest.mark.parametrize("setting", [glibc_without_fma, numpy_baseline, openblas_nehalem,
                                     emulated_nehalem])
def test_same_digests_with_the_code_of_another_cpu(here, setting):
    found = setting()
    if found is None:
        pytest.skip(f"{setting.__name__}: not available here")
    prefix, env = found
    lines, checkpoints = here
    other = probe({**env, "CHECKPOINTS": checkpoints}, prefix)
    # Checkpoints saved here, resumed there: the resumed runs are among the lines.
    assert [line for line in other if line not in lines] == []
    assert len(other) == len(lines)
