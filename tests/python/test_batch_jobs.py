"""Runs as batch jobs meet them: a job's memory cgroup, the scheduler's signals, logs
in files, and the limits a job runs under. Each case runs in a child process."""
import os
import subprocess
import sys
import textwrap

import pytest

from conftest import default_sigint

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
