"""Runs in a real Jupyter kernel, driven headless as a notebook's front end drives it: its
own capture of the output, its event loop on the cell's thread, its interrupt by SIGINT."""
import os
import sys
import textwrap

import pytest

nbformat = pytest.importorskip("nbformat")
nbclient = pytest.importorskip("nbclient")
pytest.importorskip("ipykernel")

# An interrupt sent to the kernel at a time: alone, as the other signal tests run.
pytestmark = pytest.mark.serial

SETUP = """
import sys, threading, time
import numpy as np
import brenvald as bv
G = bv.Real(bounds=[(-5, 5)] * 2)

def slow(x):
    time.sleep(0.002)
    return float(np.sum(x ** 2))
"""

CELLS = {
    # The fitness's own prints and the progress lines, in the cell that ran, in order.
    "progress": """
def loud(x):
    print("scored")
    return float(np.sum(x ** 2))
r = bv.run(fitness=loud, genome=G, algorithm=bv.De(population_size=4, seed=1),
           stop=bv.Stop(generations=1), verbose=True)
""",
    # Interrupted mid-run: the run stops, the kernel lives, the result so far is kept.
    "interrupted": """
before = threading.active_count()
r = bv.run(fitness=slow, genome=G, algorithm=bv.De(population_size=10, seed=1),
           stop=bv.Stop(generations=10 ** 7), history=True)
""",
    "after": """
kept = sys.last_value.result
print(kept.stop_reason, kept.best_fitness is not None, len(kept.history["generation"]) > 0,
      threading.active_count() == before)
""",
    # A fitness a cell defines, on worker processes: by value, the serial run's bits, and
    # what it prints in the cell before each progress line.
    "by value": """
scale = 2.0
def cell_fitness(x):
    print("scored")
    return scale * float(np.sum(x ** 2))
settings = dict(genome=G, algorithm=bv.De(population_size=6, seed=3), stop=bv.Stop(generations=3))
spread = bv.run(fitness=bv.processes(cell_fitness, workers=2, measure=False), verbose=True,
                **settings)
print(spread.best_fitness == bv.run(fitness=cell_fitness, **settings).best_fitness)
""",
}


def _this_interpreters_kernel():
    """A kernel manager that starts the kernel with this interpreter, whatever kernels the
    machine has installed under the name python3."""
    from jupyter_client.kernelspec import KernelSpec
    from jupyter_client.manager import AsyncKernelManager

    class Here(AsyncKernelManager):
        @property
        def kernel_spec(self):
            return KernelSpec(argv=[sys.executable, "-m", "ipykernel_launcher", "-f",
                                    "{connection_file}"], display_name="here",
                              language="python")

    return Here()


@pytest.fixture(scope="module")
def executed(tmp_path_factory):
    """The notebook of SETUP and CELLS, run through a kernel of this interpreter."""
    book = nbformat.v4.new_notebook()
    book.cells = [nbformat.v4.new_code_cell(textwrap.dedent(c).strip())
                  for c in [SETUP, *CELLS.values()]]
    interrupted = book.cells[1 + list(CELLS).index("interrupted")]
    env_path = os.environ.get("PYTHONPATH")
    os.environ["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    client = nbclient.NotebookClient(
        book, km=_this_interpreters_kernel(), allow_errors=True, interrupt_on_timeout=True,
        timeout_func=lambda cell: 3 if cell is interrupted else 240,
        resources={"metadata": {"path": str(tmp_path_factory.mktemp("notebook"))}})
    try:
        client.execute()
    except Exception as error:  # noqa: BLE001 - no kernel here: nothing to test
        if client.kc is None:
            pytest.skip(f"no Jupyter kernel starts here: {error!r}")
        raise
    finally:
        if env_path is None:
            os.environ.pop("PYTHONPATH", None)
        else:
            os.environ["PYTHONPATH"] = env_path
    return {name: cell.outputs for name, cell in zip(CELLS, book.cells[1:])}


def text_of(outputs, stream="stdout"):
    return "".join(o.get("text", "") for o in outputs
                   if o.get("output_type") == "stream" and o.get("name") == stream)


def test_the_fitness_prints_and_the_progress_lines_show_in_the_cell_in_order(executed):
    lines = text_of(executed["progress"]).splitlines()
    kinds = ["scored" if line == "scored" else line.split()[0:2] for line in lines]
    assert kinds == ["scored"] * 4 + [["generation", "0"]] + ["scored"] * 4 + [
        ["generation", "1"]], lines


def test_an_interrupted_run_stops_and_keeps_its_result_so_far(executed):
    errors = [o for o in executed["interrupted"] if o.get("output_type") == "error"]
    assert [e["ename"] for e in errors] == ["KeyboardInterrupt"], executed["interrupted"]
    assert text_of(executed["after"]) == "aborted True True True\n", executed["after"]


def test_a_fitness_a_cell_defines_runs_on_worker_processes(executed):
    if any(o.get("output_type") == "error" and o["ename"] == "TypeError"
           for o in executed["by value"]):
        pytest.importorskip("cloudpickle")  # without it, the refusal says to install it
    lines = text_of(executed["by value"]).splitlines()
    kinds = [line if line in ("scored", "True") else line.split()[0:2] for line in lines]
    assert kinds == [k for g in range(4) for k in ["scored"] * 6 + [["generation", str(g)]]] + [
        "scored"] * 24 + ["True"], lines
