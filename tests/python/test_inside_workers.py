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


# The fitness and the run of a script started in other ways than `python script.py`.
_FITNESS = """
import numpy as np

def bowl(x):
    return float(np.sum((np.asarray(x) - 1.0) ** 2))
"""

_RUN = """
import brenvald as bv
{imports}

if __name__ == "__main__":
    result = bv.run(genome=bv.Real(bounds=[(-5, 5)] * 4), algorithm=bv.Ga(population_size=20,
                    seed=3), stop=bv.Stop(generations=4),
                    fitness=bv.processes(bowl, workers=1, measure=False))
    print(repr(result.best_fitness))
"""


def _layout(tmp_path, files):
    for name, text in files.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def _zipped(tmp_path, files):
    import zipapp

    source = tmp_path / "source"
    _layout(source, files)
    zipapp.create_archive(source, tmp_path / "app.pyz")
    return ["app.pyz"]


_IN_MAIN = _RUN.format(imports=_FITNESS)
_BESIDE = _RUN.format(imports="from app.fit import bowl")
_PACKAGE = {"app/__init__.py": "", "app/fit.py": _FITNESS + """
def first(params):
    return float(params["x"]) + len(str(params["kind"]))
"""}
_CHOICE_IN_MAIN = """
import brenvald as bv
from app.fit import first

class Kind:
    pass

if __name__ == "__main__":
    space = bv.Space({"x": bv.Uniform(0, 1), "kind": bv.Choice([Kind(), Kind()])})
    bv.run(genome=space, algorithm=bv.Ga(population_size=10, seed=1),
           stop=bv.Stop(generations=2), fitness=bv.processes(first, workers=2))
"""
_ELSEWHERE = "another module of the package"
_REFUSED = ("bv.processes sends the fitness to worker processes", _ELSEWHERE)
_ONCE = """
import os
os.mkdir("made_once")
""" + _IN_MAIN
_ON_EXECUTOR = _FITNESS + """
import concurrent.futures as cf
import multiprocessing as mp
import brenvald as bv

if __name__ == "__main__":
    with cf.ProcessPoolExecutor(1, mp_context=mp.get_context("spawn")) as executor:
        bv.run(genome=bv.Real(bounds=[(-5, 5)] * 4), algorithm=bv.Ga(population_size=10,
               seed=1), stop=bv.Stop(generations=2),
               fitness=bv.processes(bowl, executor=executor))
"""

# How the script starts, its files, and True where the workers find the fitness, else what
# the refusal says.
_STARTS = {
    "a package's __main__": (["-m", "app"], {**_PACKAGE, "app/__main__.py": _IN_MAIN},
                             _REFUSED),
    "a package's __main__, a Choice of its class": (
        ["-m", "app"], {**_PACKAGE, "app/__main__.py": _CHOICE_IN_MAIN},
        ("bv.processes sends the genomes' parameters to worker processes", _ELSEWHERE)),
    "a module of a package": (["-m", "app.run"], {**_PACKAGE, "app/run.py": _IN_MAIN}, True),
    "a package's __main__, the fitness beside": (
        ["-m", "app"], {**_PACKAGE, "app/__main__.py": _BESIDE}, True),
    "a zip application's __main__": (_zipped, {"__main__.py": _IN_MAIN}, _REFUSED),
    "a package's __main__, on a spawned executor": (
        ["-m", "app"], {**_PACKAGE, "app/__main__.py": _ON_EXECUTOR},
        ("which the workers of a spawn or forkserver executor don't run again", _ELSEWHERE)),
    "a script whose top level makes a folder": (
        ["script.py"], {"script.py": _ONCE},
        ("failed as each imported the script to find the fitness 'bowl' (FileExistsError",
         "belongs under that guard")),
    "a zip application, the fitness in a module of it": (
        _zipped, {**_PACKAGE, "__main__.py": _BESIDE}, True),
    "a script under -P": (["-P", "script.py"], {"script.py": _IN_MAIN}, True),
    "a script under -X dev -W error": (
        ["-X", "dev", "-W", "error", "script.py"], {"script.py": _IN_MAIN}, True),
}


@pytest.mark.parametrize("start", sorted(_STARTS))
def test_a_script_started_otherwise_scores_on_workers_or_is_refused_saying_what_to_do(
        tmp_path, start):
    how, files, found = _STARTS[start]
    if callable(how):
        how = how(tmp_path, files)
    else:
        _layout(tmp_path, files)
    child = subprocess.run([sys.executable, *how], capture_output=True, text=True,
                           timeout=300, cwd=tmp_path)
    if found is True:
        assert child.returncode == 0, child.stderr
        import brenvald as bv
        import numpy as np

        serial = bv.run(genome=bv.Real(bounds=[(-5, 5)] * 4),
                        algorithm=bv.Ga(population_size=20, seed=3), stop=bv.Stop(generations=4),
                        fitness=lambda x: float(np.sum((np.asarray(x) - 1.0) ** 2)))
        assert child.stdout.split()[-1] == repr(serial.best_fitness)
        assert "Warning" not in child.stderr, child.stderr
    else:
        # Refused naming what to do: as the object is made where that can be known.
        assert child.returncode != 0
        assert all(said in child.stderr for said in found), child.stderr


# Runs of bv.processes inside other tools' workers, each printing the results of two seeds.
_WORKERS = {
    "a joblib worker (loky)": ("joblib", """
        from joblib import Parallel, delayed
        if __name__ == "__main__":
            print(Parallel(n_jobs=2, backend="loky")(delayed(best)(s) for s in (1, 2)))
    """),
    "a process whose start method another library registered": (None, """
        import multiprocessing as mp
        import multiprocessing.context

        class Other(mp.context.SpawnContext):
            _name = "other"

        if __name__ == "__main__":
            # As a joblib worker's is: a start method the workers' multiprocessing lacks.
            mp.context._concrete_contexts["other"] = Other()
            mp.set_start_method("other", force=True)
            print([best(s) for s in (1, 2)])
    """),
    "a daemonic multiprocessing.Pool worker": (None, """
        import multiprocessing as mp
        if __name__ == "__main__":
            with mp.get_context("spawn").Pool(2) as pool:
                print(pool.map(best, (1, 2)))
    """),
    "a ProcessPoolExecutor worker (forkserver)": (None, """
        import concurrent.futures as cf
        import multiprocessing as mp
        if __name__ == "__main__":
            context = mp.get_context("forkserver")
            with cf.ProcessPoolExecutor(2, mp_context=context) as pool:
                print(list(pool.map(best, (1, 2))))
    """),
}

_BEST = """
import numpy as np
import brenvald as bv

def bowl(x):
    return float(np.sum((np.asarray(x) - 1.0) ** 2))

def best(seed, serial=False):
    fitness = bowl if serial else bv.processes(bowl, workers=2, measure=False)
    return bv.run(genome=bv.Real(bounds=[(-5, 5)] * 4), algorithm=bv.Ga(population_size=20,
                  seed=seed), stop=bv.Stop(generations=4), fitness=fitness).best_fitness
"""


@pytest.mark.parametrize("where", sorted(_WORKERS))
def test_processes_inside_another_tools_worker_gives_the_serial_bits(tmp_path, where):
    needs, body = _WORKERS[where]
    if needs is not None:
        pytest.importorskip(needs)
    script = tmp_path / "inside.py"
    script.write_text(_BEST + textwrap.dedent(body))
    child = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                           timeout=300, cwd=tmp_path)
    assert child.returncode == 0, child.stderr
    namespace: dict = {}
    exec(_BEST, namespace)
    assert child.stdout.strip() == repr([namespace["best"](s, serial=True) for s in (1, 2)])


def test_an_executor_in_a_daemonic_worker_is_refused_saying_what_to_do(tmp_path):
    # multiprocessing's own refusal is a bare AssertionError from its internals.
    script = tmp_path / "daemonic.py"
    script.write_text(_BEST + textwrap.dedent("""
        import concurrent.futures as cf
        import multiprocessing as mp

        def on_executor(seed):
            with cf.ProcessPoolExecutor(2) as executor:
                try:
                    bv.run(genome=bv.Real(bounds=[(-5, 5)] * 4),
                           algorithm=bv.Ga(population_size=20, seed=seed),
                           stop=bv.Stop(generations=2),
                           fitness=bv.processes(bowl, executor=executor))
                except Exception as error:
                    return type(error).__name__, str(error)
            return None

        if __name__ == "__main__":
            with mp.get_context("spawn").Pool(1) as pool:
                print(repr(pool.apply(on_executor, (1,))))
    """))
    child = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                           timeout=300, cwd=tmp_path)
    assert child.returncode == 0, child.stderr
    kind, text = eval(child.stdout.strip())
    assert kind == "RuntimeError"
    assert "daemonic" in text and "workers=n" in text
