"""The examples run to the end, and type-check against the package's stubs."""

import ast
import inspect
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import brenvald

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = sorted((ROOT / "examples").glob("*.py"))
# The package the tests import, for the examples' own interpreters.
PACKAGE_PATH = str(pathlib.Path(brenvald.__file__).resolve().parents[1])


def test_there_are_examples():
    assert {p.name for p in EXAMPLES} >= {
        "ga_python_fitness.py", "cmaes_builtin_problem.py", "batch_numpy.py",
        "checkpoint_resume.py", "live_control.py", "nsga2_zdt1.py", "bayesian_optimisation.py",
        "symbolic_regression.py", "neat_xor.py", "neat_pole.py", "gradient_methods.py", "dask_batch.py"}


# What each example must print, beside running to the end.
PRINTS = {
    "nsga2_zdt1": "genomes on the front",
    "bayesian_optimisation": "the minimum is 0.397887",
    "symbolic_regression": "formula:",
    "neat_xor": "outputs for 00, 01, 10, 11",
    "neat_pole": "double pole: 10000 of 10000 steps",
    "gradient_methods": "MMA: weight 1.34",
    "dask_batch": "on the cluster",
    "symbolic_laws": "law: y = 1.003*x0*x1/x2**2 - 0.004508",
    "search_space": "4 layers, gelu",
}


@pytest.mark.parametrize("example", EXAMPLES, ids=lambda p: p.stem)
def test_example_runs_and_draws(example, tmp_path):
    # Each draws a picture of what it does for its gallery card, where matplotlib
    # is installed (`make test` installs it); without it, each runs all the same.
    if example.stem == "dask_batch":
        pytest.importorskip("dask.distributed")  # `make test` installs it
    child = subprocess.run([sys.executable, str(ROOT / "tests" / "python" / "example_runner.py"),
                            str(example)], capture_output=True, text=True,
                           timeout=300, cwd=tmp_path,
                           env={**os.environ, "PYTHONPATH": PACKAGE_PATH, "MPLBACKEND": "Agg"})
    assert child.returncode == 0, child.stderr
    assert PRINTS.get(example.stem, "") in child.stdout
    assert "a legend covers a bar" not in child.stdout, child.stdout
    drawn = child.stdout.rstrip().rsplit("\n", 1)[-1]
    assert drawn == "figures: no matplotlib" or drawn.startswith("figures: ") and \
        int(drawn.split()[1]) >= 1, drawn


@pytest.mark.parametrize("script", ["typed_usage.py", "typed_user_scripts.py"])
def test_the_typed_usage_runs(script, tmp_path):
    # The scripts mypy checks below beside the examples: what a user writes.
    child = subprocess.run([sys.executable, str(ROOT / "tests" / "python" / script)],
                           capture_output=True, text=True, timeout=300, cwd=tmp_path,
                           env={**os.environ, "PYTHONPATH": PACKAGE_PATH, "MPLBACKEND": "Agg"})
    assert child.returncode == 0, child.stderr


@pytest.mark.long
def test_examples_type_check():
    # mypy reads the package from the source tree: its .py files and the
    # compiled module's stubs.
    child = subprocess.run(
        [sys.executable, "-m", "mypy", "--cache-dir", str(ROOT / "build" / ".mypy_cache")],
        capture_output=True, text=True, timeout=600, cwd=ROOT,
        env={**os.environ, "MYPYPATH": str(ROOT / "python")})
    assert child.returncode == 0, child.stdout + child.stderr


def pyright_command():
    # basedpyright, a dev package (`make deps`), brings its own Node; pyright where it is
    # installed instead.
    for module, program in (("basedpyright", "basedpyright"), ("pyright", "pyright")):
        try:
            __import__(module)
        except ImportError:
            if (found := shutil.which(program)) is not None:
                return [found]
        else:
            return [sys.executable, "-m", module]
    return None


@pytest.mark.long
def test_the_typed_usage_passes_pyright_strict(tmp_path):
    command = pyright_command()
    if command is None:
        pytest.skip("pyright is not installed")
    config = tmp_path / "pyrightconfig.json"
    config.write_text(json.dumps({
        "include": [str(ROOT / "tests" / "python" / s)
                    for s in ("typed_usage.py", "typed_user_scripts.py")],
        "typeCheckingMode": "strict", "extraPaths": [str(ROOT / "python")],
        # A `# type: ignore` marks a wrong use: pyright must find it wrong too.
        "reportMissingModuleSource": False, "reportUnnecessaryTypeIgnoreComment": "error"}))
    child = subprocess.run([*command, "-p", str(config), "--pythonpath", sys.executable],
                           capture_output=True, text=True, timeout=600, cwd=tmp_path)
    assert child.returncode == 0, child.stdout + child.stderr


@pytest.mark.long
def test_the_stubs_match_the_module(tmp_path):
    # What type checkers read (the stubs, the package's annotations) against what the
    # built package has: names, parameters, defaults, properties. The allowlist holds
    # what a stub can't say of nanobind's objects and of names set at import.
    (tmp_path / "mypy.ini").write_text("[mypy]\n")
    child = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "brenvald", "--ignore-disjoint-bases",
         "--mypy-config-file", str(tmp_path / "mypy.ini"),
         "--allowlist", str(ROOT / "tests" / "python" / "stubtest_allowlist.txt")],
        capture_output=True, text=True, timeout=600, cwd=tmp_path,
        env={**os.environ, "PYTHONPATH": PACKAGE_PATH})
    assert child.returncode == 0, child.stdout + child.stderr


def _help(obj):
    # nanobind opens a method's help with its signature line where it writes one.
    doc = (obj.fget if isinstance(obj, property) and obj.__doc__ is None else obj).__doc__
    if doc and re.match(r"\w+\(.*\)( -> .+)?$", doc.split("\n\n")[0], re.S):
        doc = doc.split("\n\n", 1)[1]
    return inspect.cleandoc(doc) if doc else None


def test_the_stubs_show_the_module_s_own_help():
    # Editors show a compiled class's or function's help from its stub: the same text
    # help() gives, for every public name the stub writes.
    stub = ast.parse((ROOT / "python" / "brenvald" / "_brenvald.pyi").read_text())
    named = [(node, brenvald._brenvald) for node in stub.body]
    named += [(sub, getattr(brenvald._brenvald, node.name)) for node in stub.body
              if isinstance(node, ast.ClassDef) and not node.name.startswith("_")
              for sub in node.body]
    differ = [node.name for node, owner in named
              if isinstance(node, (ast.ClassDef, ast.FunctionDef))
              and not node.name.startswith("_")
              and ast.get_docstring(node) != _help(getattr(owner, node.name))]
    assert not differ




def test_the_package_s_names_have_the_help_editors_show():
    # Editors read a class's or function's help from its source, not from the object:
    # a help made at import (__doc__ assigned, functools.wraps) shows nothing there. A
    # copy of a wrapped function's help is the help it gets when run.
    import brenvald.plot

    source = ROOT / "python" / "brenvald"
    defined: dict[str, list[tuple[pathlib.Path, ast.AST]]] = {}
    for path in sorted(source.rglob("*.py")):
        body = ast.parse(path.read_text()).body
        # A name defined under `if TYPE_CHECKING:` is read by editors from that branch.
        body = [inner for node in body
                for inner in (node.body + node.orelse if isinstance(node, ast.If) else [node])]
        for node in body:
            if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
                defined.setdefault(node.name, []).append((path, node))
    compiled = {id(v) for v in vars(brenvald._brenvald).values()}
    missing, differ = [], []
    for module in (brenvald, brenvald.gp, brenvald.neat, brenvald.problems,
                   brenvald.problems.multi, brenvald.plot):
        for name in getattr(module, "__all__", None) or dir(module):
            obj = getattr(module, name)
            code = getattr(obj, "__code__", None)
            if name.startswith("_") or id(obj) in compiled \
                    or not (inspect.isclass(obj) or code is not None) \
                    or not obj.__module__.startswith("brenvald"):
                continue  # the compiled module's names, whose stubs are checked above
            found = defined.get(obj.__name__, [])
            if code is not None:  # a wrapper's module is the wrapped function's
                file = pathlib.Path(code.co_filename).name
                found = [(p, n) for p, n in found if p.name == file]
            shown = ast.get_docstring(found[0][1]) if found else None
            if shown is None:
                missing.append(f"{module.__name__}.{name}")
            elif hasattr(obj, "__wrapped__") and shown.split() != _help(obj).split():
                differ.append(f"{module.__name__}.{name}")
    assert not missing and not differ, (missing, differ)


def test_the_settings_keywords_have_the_help_editors_show():
    # Under each field, the text its class gives the setting when imported (help()):
    # tools/settings_field_docs.py writes it again where a meaning or default changed.
    sys.path.insert(0, str(ROOT / "tools"))
    try:
        import settings_field_docs as docs
    finally:
        sys.path.pop(0)
    stale = [name for path in sorted(docs.FOLDER.glob("*.py")) if not path.stem.startswith("_")
             for name in docs.rewrite(path, check=True)]
    assert not stale
