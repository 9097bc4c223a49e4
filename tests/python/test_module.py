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
        # indicator says more about what objectives are.
        if name not in ("run", "indicator"):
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
