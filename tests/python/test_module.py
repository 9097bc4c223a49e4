import re

import pytest

import brenvald as bv
from brenvald import _brenvald


def test_module_identity():
    assert _brenvald.__version__ == "0.13.1"
    assert _brenvald.__doc__ == ""
    assert _brenvald.__all__[-1] == "__version__"
    assert len(set(_brenvald.__all__)) == len(_brenvald.__all__)
    assert bv.__version__ == "0.13.1"
    for name in _brenvald.__all__:
        # The package's run takes settings objects and wraps the module's; its
        # indicator says more about what objectives are, and its das_dennis what more
        # objectives than the module's get; its optimal_front and multi_problem_names
        # refuse a bool count, its evaluate and constraints read bools as bits, and its
        # random_real refuses a bool seed and the bounds bv.Real refuses.
        if name not in ("run", "indicator", "das_dennis", "optimal_front",
                        "multi_problem_names", "evaluate", "constraints", "random_real"):
            assert getattr(bv, name) is getattr(_brenvald, name)


# Every item the module registers, in registration order.
ORDER = [
    "run", "Running", "Snapshot", "GaussianProcess", "das_dennis", "problem_info",
    "problem_optimum", "nk_tables", "evaluate", "constraints", "optimal_front", "problem_names",
    "design", "multi_problem_names", "indicator", "Network", "Policy", "NeatNetwork", "NodeGene",
    "ConnectionGene", "FeedForward", "Recurrent", "neat_network", "Task", "balance_evaluate",
    "SUCCESS_STEPS", "DAMPING_STEPS", "GENERALIZATION_THRESHOLD", "portable_math", "random_real",
    "PrimitiveSet", "Tree", "Node", "user_primitives", "gp_check", "gp_ramped_half_and_half",
    "gp_random_genome", "gp_validate", "gp_parse", "Sample", "Dataset", "Regression",
    "RegressionProblem", "BooleanProblem", "WithSize", "regression_primitives", "__version__",
]


def test_all_follows_the_registration_order():
    names = list(_brenvald.__all__)
    # Every item, in its fixed order, and nothing else.
    assert names == ORDER
    for name in names:
        assert hasattr(_brenvald, name), name


def test_module_name():
    # The name its classes and functions report, and the one unpickling imports.
    assert _brenvald.__name__ == "brenvald._brenvald"
    # Node belongs to the gp module, whose classes the trees hand out.
    elsewhere = {"Node": "brenvald.gp", "NeatNetwork": "brenvald.neat", "NodeGene": "brenvald.neat",
                 "ConnectionGene": "brenvald.neat", "FeedForward": "brenvald.neat",
                 "Recurrent": "brenvald.neat"}
    for name in _brenvald.__all__:
        item = getattr(_brenvald, name)
        if callable(item):
            assert item.__module__ == elsewhere.get(name, "brenvald._brenvald"), name


def test_registered_functions():
    functions = [n for n in _brenvald.__all__ if callable(getattr(_brenvald, n))
                 and not isinstance(getattr(_brenvald, n), type)]
    constants = {"SUCCESS_STEPS", "DAMPING_STEPS", "GENERALIZATION_THRESHOLD"}
    classes = {n for n in ORDER if isinstance(getattr(_brenvald, n, None), type)}
    assert set(ORDER) - {"__version__"} - classes - constants == set(functions)
    for name in functions:
        item = getattr(_brenvald, name)
        # Functions carry their name, docstring and text signature.
        assert item.__name__ == name
        assert item.__doc__
        assert item.__text_signature__, name


@pytest.mark.parametrize(
    "name, value",
    [("SUCCESS_STEPS", 100000), ("DAMPING_STEPS", 1000), ("GENERALIZATION_THRESHOLD", 200)],
)
def test_integer_constants(name, value):
    assert name in _brenvald.__all__
    item = getattr(_brenvald, name)
    assert type(item) is int and item == value


def test_neat_network_is_its_own_class():
    assert _brenvald.NeatNetwork.__name__ == "Network"
    assert _brenvald.NeatNetwork is not _brenvald.Network


def stub_table(text):
    """Each top-level name of a stub, and each public member of its classes, with the
    parameter names of functions and methods (None for anything else)."""
    import ast

    def params(f):
        a = f.args
        return [x.arg for x in a.posonlyargs + a.args + a.kwonlyargs if x.arg not in ("self", "cls")]

    table = {}
    for node in ast.parse(text).body:
        if isinstance(node, ast.FunctionDef):
            table[node.name] = params(node)
        elif isinstance(node, ast.ClassDef):
            table[node.name] = None
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    table[f"{node.name}.{member.name}"] = params(member)
                elif isinstance(member, (ast.AnnAssign, ast.Assign)):
                    target = member.target if isinstance(member, ast.AnnAssign) else member.targets[0]
                    if isinstance(target, ast.Name):
                        table[f"{node.name}.{target.id}"] = None
        elif isinstance(node, (ast.AnnAssign, ast.Assign)):
            target = node.target if isinstance(node, ast.AnnAssign) else node.targets[0]
            if isinstance(target, ast.Name):
                table[target.id] = None
    return table


def test_every_public_name_of_the_module_has_its_stub(tmp_path):
    # The stub is written by hand for its types; what the built module has is read
    # from it by nanobind's stub generator, and every public name, member and
    # parameter name it finds must stand in the hand-written stub too.
    pytest.importorskip("nanobind.stubgen")
    import pathlib
    import subprocess
    import sys

    generated = tmp_path / "generated.pyi"
    subprocess.run([sys.executable, "-m", "nanobind.stubgen", "-q", "-m", "brenvald._brenvald",
                    "-o", str(generated)], check=True, capture_output=True, timeout=120)
    made = stub_table(generated.read_text())
    written_text = (pathlib.Path(_brenvald.__file__).with_name("_brenvald.pyi")).read_text()
    written = stub_table(written_text)
    public = [k for k in made if not k.split(".")[-1].startswith("_") or k.endswith("__init__")]
    missing = [k for k in public if k not in written]
    differ = [(k, made[k], written[k]) for k in public
              if k in written and made[k] is not None and written[k] is not None
              and made[k] != written[k]]
    assert not missing and not differ, (missing, differ)
    for name in _brenvald.__all__:
        assert name in written, name
    listed = re.search(r"^__all__ = \[(.*?)\]", written_text, re.S | re.M).group(1)
    assert set(re.findall(r'"(\w+)"', listed)) == set(_brenvald.__all__) - {"run"}


def test_the_stub_has_each_class_s_protocol_methods_and_method_kinds():
    # What the generated stub's check leaves out as private: the protocol methods a
    # class defines (len(tree) type-checks), and whether a private function of a class
    # is bound to the class (a classmethod in the stub) or not.
    import ast
    import pathlib
    text = (pathlib.Path(_brenvald.__file__).with_name("_brenvald.pyi")).read_text()
    stub = {node.name: {m.name: {d.id for d in m.decorator_list if isinstance(d, ast.Name)}
                        for m in node.body if isinstance(m, ast.FunctionDef)}
            for node in ast.parse(text).body if isinstance(node, ast.ClassDef)}
    wrong = []
    for name, members in stub.items():
        cls = getattr(_brenvald, name, None)
        if cls is None and name == "NeatNetwork":
            cls = _brenvald.NeatNetwork
        if not isinstance(cls, type):
            continue
        for method in ("__len__", "__iter__", "__getitem__", "__contains__", "__call__"):
            if method in cls.__dict__ and method not in members:
                wrong.append(f"{name}.{method} missing")
        for member, decorators in members.items():
            found = cls.__dict__.get(member)
            if member.startswith("_") and not member.startswith("__") and found is not None:
                bound = getattr(found, "__self__", None) is cls
                if bound != ("classmethod" in decorators):
                    wrong.append(f"{name}.{member} kind")
    assert wrong == []

