"""bv.run inside other tools' workers and under the interpreter's flags: a worker narrowed
to fewer CPUs, daemonic and killed pools, and runs of scripts started in unusual ways."""
import os
import subprocess
import sys
import textwrap

import pytest

narrowing = pytest.mark.skipif(
    not hasattr(os, "sched_setaffinity") or len(os.sched_getaffinity(0)) < 2,
    reason="needs a settable affinity of two CPUs or more")

# A parallel run on one CPU of those this process may use, narrowed after brenvald was
# imported: the threads it leaves beside those there were before it.
_NARROWED_RUN = """
    import os
    import numpy as np
    import brenvald as bv
    from brenvald import problems

    def narrow():
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})

    def bowl(x):
        return float(np.sum(np.asarray(x) ** 2))

    def added(seed):
        before = len(os.listdir("/proc/self/task"))
        problem = problems.Rastrigin(dimensions=20)
        bv.run(genome=bv.Real(bounds=problem.info()["bounds"]),
               algorithm=bv.Ga(population_size=400, seed=seed), stop=bv.Stop(generations=10),
               problem=problem, parallel=True)
        bv.run(genome=bv.Real(bounds=[(-5, 5)] * 8), algorithm=bv.Ga(population_size=200,
               seed=seed), stop=bv.Stop(generations=5), fitness=bowl, parallel=True)
        return len(os.listdir("/proc/self/task")) - before
"""

_NARROWED = {
    "in this process": """
        narrow()
        print(added(1))
    """,
    "by a pool worker's initializer": """
        import multiprocessing as mp
        if __name__ == "__main__":
            with mp.get_context("fork").Pool(1, initializer=narrow) as pool:
                print(pool.apply(added, (1,)))
    """,
    "by a spawned pool worker's initializer": """
        import multiprocessing as mp
        if __name__ == "__main__":
            with mp.get_context("spawn").Pool(1, initializer=narrow) as pool:
                print(pool.apply(added, (1,)))
    """,
}


def _script(tmp_path, body):
    path = tmp_path / "narrowed.py"
    path.write_text(textwrap.dedent(_NARROWED_RUN) + textwrap.dedent(body))
    return path


@narrowing
@pytest.mark.parametrize("where", sorted(_NARROWED))
def test_a_process_narrowed_after_import_runs_on_the_cpus_it_has(tmp_path, where):
    # The pool library counts the CPUs once, as it loads: a worker whose affinity an
    # initializer narrows afterwards must not start its parent's count of threads.
    child = subprocess.run([sys.executable, str(_script(tmp_path, _NARROWED[where]))],
                           capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert child.returncode == 0, child.stderr
    assert child.stdout.split()[-1] == "0", child.stdout
