"""What type checkers, editors and help() are told of the package, held to what it does:
signatures and help on every public callable, the names of the settings' literal types
against the module's, and the result keys the annotations declare."""

import ast
import dataclasses
import importlib
import inspect
import pathlib
import re
import types
import typing
import warnings

import numpy as np
import pytest

import brenvald as bv
from brenvald import _brenvald
from brenvald.history import History
from brenvald.runner import Result

from methods_table import RECORDS, run_options, run_settings

STUB = pathlib.Path(_brenvald.__file__).with_name("_brenvald.pyi")
MODULES = ["brenvald", "brenvald.gp", "brenvald.neat", "brenvald.problems",
           "brenvald.problems.multi"]


def public_callables():
    """(name, object) of each public function, class and method the package shows."""
    found = {}
    for module_name in MODULES:
        module = importlib.import_module(module_name)
        for name in getattr(module, "__all__", None) or dir(module):
            obj = getattr(module, name, None)
            if name.startswith("_") or isinstance(obj, types.ModuleType) or not callable(obj):
                continue
            if getattr(obj, "__module__", "").split(".")[0] not in ("brenvald", "builtins"):
                continue  # a name the module imports (typing's, NumPy's)
            found[f"{module_name}.{name}"] = obj
            if isinstance(obj, type):
                for member, value in vars(obj).items():
                    if member.startswith("_") or isinstance(value, property) \
                            or not callable(getattr(obj, member)):
                        continue
                    found[f"{module_name}.{name}.{member}"] = getattr(obj, member)
    return found


CALLABLES = public_callables()
# Made by the package's own code only, never called by a user.
UNMADE = {"Tree", "Node", "PrimitiveSet", "Result", "Population", "History"}


def test_every_public_callable_has_a_signature_and_help():
    assert len(CALLABLES) > 300  # the walk found the package
    unsigned, unexplained = [], []
    for name, obj in CALLABLES.items():
        if not (isinstance(obj, type) and obj.__name__ in UNMADE):
            try:
                inspect.signature(obj)
            except (TypeError, ValueError):
                unsigned.append(name)
        if not inspect.getdoc(obj):
            unexplained.append(name)
    assert not unsigned and not unexplained, (unsigned, unexplained)


def stub_parameters(node):
    arguments = node.args
    positional = arguments.posonlyargs + arguments.args
    defaults = [None] * (len(positional) - len(arguments.defaults)) + arguments.defaults
    out = [(p.arg, "positional", None if d is None else ast.literal_eval(d))
           for p, d in zip(positional, defaults)]
    out += [(p.arg, "keyword", None if d is None else ast.literal_eval(d))
            for p, d in zip(arguments.kwonlyargs, arguments.kw_defaults)]
    return out


def runtime_parameters(signature):
    kinds = {inspect.Parameter.POSITIONAL_ONLY: "positional",
             inspect.Parameter.POSITIONAL_OR_KEYWORD: "positional",
             inspect.Parameter.KEYWORD_ONLY: "keyword"}
    return [(p.name, kinds[p.kind], None if p.default is p.empty else p.default)
            for p in signature.parameters.values()]


def nanobind_classes():
    return [name for name in _brenvald.__all__
            if type(getattr(_brenvald, name)).__name__ == "nb_type"]


def test_the_compiled_classes_signatures_are_the_stub_s():
    # The classes nanobind binds carry their signatures as text, which the package
    # reads at import: the names, kinds and defaults the stub writes for each.
    classes = {node.name: node for node in ast.parse(STUB.read_text()).body
               if isinstance(node, ast.ClassDef)}
    assert len(nanobind_classes()) >= 8
    differ = []
    for name in nanobind_classes():
        cls = getattr(_brenvald, name)
        members = {m.name: m for m in classes[name].body if isinstance(m, ast.FunctionDef)}
        for member, value in vars(cls).items():
            if member.startswith("_") and member != "__init__":
                continue
            if member == "__init__":
                if "__init__" not in members:  # made by the module only: it refuses
                    assert name in UNMADE, name
                    continue
                stub, runtime = members["__init__"], inspect.signature(cls)
                expected = stub_parameters(stub)[1:]
            elif callable(value) and member in members:
                stub, runtime = members[member], inspect.signature(value)
                expected = stub_parameters(stub)
            else:
                continue
            if runtime_parameters(runtime) != expected:
                differ.append((f"{name}.{member}", runtime_parameters(runtime), expected))
    assert not differ


def test_a_compiled_method_keeps_its_results_and_errors():
    # The signature is the method's own: it is called as before, with the module's
    # own refusal of a wrong argument.
    primitives = bv.regression_primitives(["add", "mul"], ["x"])
    tree = primitives.parse("add(x, mul(x, x))")
    assert tree.evaluate(np.array([[2.0], [3.0]])).tolist() == [6.0, 12.0]
    assert tree.evaluate(x=np.array([1.0])).tolist() == [2.0]
    assert str(inspect.signature(tree.evaluate)) == "(x, functions=None)"
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tree.evaluate(np.zeros((1, 1)), None, 3)
    sample = bv.Sample(np.array([[1.0], [2.0]]), np.array([1.0, 4.0]))
    regression = bv.Regression(primitives, bv.Dataset(sample))
    assert str(inspect.signature(regression)) == "(tree)"
    assert regression(tree) == regression(primitives.parse("add(x, mul(x, x))"))


def test_help_names_only_what_exists():
    # A `bv.name` in a docstring is one a user can reach; bv.Network's first sentence is
    # kept as it was written, and the next says that what it names is no module.
    missing = []
    for name, obj in CALLABLES.items():
        doc = (inspect.getdoc(obj) or "").replace("A network of `bv.nn`, from its", "")
        for written in re.findall(r"\bbv\.([A-Za-z_][\w.]*\w)", doc):
            reached = bv
            for part in written.split("."):
                reached = getattr(reached, part, None)
            if reached is None:
                missing.append((name, written))
    assert not missing


def literal_names(annotation):
    """The strings a field's type takes as Literal, if any."""
    if typing.get_origin(annotation) is typing.Literal:
        return set(typing.get_args(annotation))
    return {a for part in typing.get_args(annotation) if typing.get_origin(part) is typing.Literal
            for a in typing.get_args(part)}


LITERALS = [(record, field, names) for record in RECORDS.values()
            for field, names in ((f, literal_names(t))
                                 for f, t in typing.get_type_hints(record.cls).items())
            if names]


# What the module takes only beside another setting.
NEEDS = {"Moead.nadir": {"normalize": True}}


def test_the_literal_fields_are_the_settings_with_names():
    assert {f"{r.cls.__name__}.{f}" for r, f, _ in LITERALS} >= {
        "Cmaes.restarts", "De.strategy", "Bo.fantasy", "Mma.method", "NelderMead.coefficients",
        "Neat.activation", "Islands.topology", "Continuation.keep", "Moead.nadir"}


@pytest.mark.parametrize("record, field, names", LITERALS,
                         ids=[f"{r.cls.__name__}.{f}" for r, f, _ in LITERALS])
def test_a_literal_type_names_what_the_module_takes(record, field, names):
    # Each name the type allows, written as it is into the module's record, runs; a name
    # it doesn't is refused by the module, which lists the names it takes, when it does,
    # as the type's.
    for name in sorted(names):
        settings = run_settings(record, 1)
        needs = NEEDS.get(f"{record.cls.__name__}.{field}", {})
        settings["algorithm"].update({field: name, **needs})
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            bv.run(**settings, **run_options(record))
    settings = run_settings(record, 1)
    settings["algorithm"][field] = "no_such_name"
    with pytest.raises(ValueError) as refused:
        bv.run(**settings, **run_options(record))
    listed = re.search(r"expected (one of )?(`[^`]*`(, | or )?)+", str(refused.value))
    if listed:
        assert set(re.findall(r"`([^`]*)`", listed.group(0))) == names


def settings_literals():
    """Class.field of every settings class's field typed by a Literal."""
    found = set()
    for name in dir(bv):
        cls = getattr(bv, name)
        if isinstance(cls, type) and dataclasses.is_dataclass(cls):
            found |= {f"{cls.__name__}.{f}" for f, t in typing.get_type_hints(cls).items()
                      if literal_names(t)}
    return found


# The Literal fields of settings inside an algorithm's: (the record, the path of the
# setting that holds them, the settings it is given there).
NESTED = {"DifferentialEvolutionCrossover.repair": (
    "moead", ("variation", "crossover"), {"type": "differential_evolution", "f": 0.5,
                                          "cr": 0.9})}


def test_every_literal_field_is_held_to_the_module():
    # A new one is added to LITERALS by its class, or here to NESTED; Run.objectives is
    # the objective names' test's.
    covered = {f"{r.cls.__name__}.{f}" for r, f, _ in LITERALS} | set(NESTED)
    assert settings_literals() - covered == {"Run.objectives"}


@pytest.mark.parametrize("field", list(NESTED))
def test_a_nested_literal_type_names_what_the_module_takes(field):
    name, path, record = NESTED[field]
    cls, attribute = field.split(".")
    names = literal_names(typing.get_type_hints(getattr(bv, cls))[attribute])
    for value in sorted(names) + ["no_such_name"]:
        settings = run_settings(RECORDS[name], 1)
        holder = settings["algorithm"]
        for step in path[:-1]:
            holder = holder[step]
        holder[path[-1]] = {**record, attribute: value}
        if value in names:
            bv.run(**settings, **run_options(RECORDS[name]))
            continue
        with pytest.raises(ValueError) as refused:
            bv.run(**settings, **run_options(RECORDS[name]))
        assert set(re.findall(r"`(\w+)`", str(refused.value).split("expected")[1])) == names


def test_the_objective_names_are_the_module_s():
    settings = {"genome": {"type": "real", "bounds": [[0, 1]]},
                "algorithm": {"type": "cmaes", "seed": 1}, "stop": {"generations": 1},
                "objectives": ["no_such_name"]}
    with pytest.raises(ValueError) as refused:
        bv.run(settings, fitness=lambda x: 0.0)
    assert set(re.findall(r"`(\w+)`", str(refused.value).split("expected")[1])) == \
        set(typing.get_args(bv.settings.Objective))


def bowl_constraint(x):
    return float(np.sum(x)) - 100.0


def declared(cls):
    return {k for k in typing.get_type_hints(cls) if not k.startswith("_")}


def holds(value, hint):
    """Whether `value` is of the annotation `hint` (NumPy arrays by their dtype)."""
    origin, arguments = typing.get_origin(hint), typing.get_args(hint)
    if hint is typing.Any:
        return True
    if isinstance(hint, typing.TypeVar):  # a generic result's genome: what it is bound to
        return hint.__bound__ is None or holds(value, hint.__bound__)
    if hint is type(None):
        return value is None
    if origin is typing.Literal:
        return value in arguments
    if origin in (types.UnionType, typing.Union):
        return any(holds(value, a) for a in arguments)
    if origin is np.ndarray:
        scalar = typing.get_args(arguments[1])[0]
        return isinstance(value, np.ndarray) and (scalar is typing.Any
                                                  or value.dtype == np.dtype(scalar))
    return isinstance(value, origin or hint)


def wrongly_typed(mapping, cls):
    hints = typing.get_type_hints(cls)
    return {k: type(v).__name__ for k, v in mapping.items() if k in hints
            and not holds(v, hints[k])}


@pytest.mark.parametrize("name", list(RECORDS))
def test_a_result_holds_only_the_keys_type_checkers_are_told_of(name):
    # Result hides its attribute access from type checkers: a key it lacks among its
    # annotations would be an error to them, though the run gives it.
    record = RECORDS[name]
    options = run_options(record)
    if record.on_reals and record.honours_constraints and not record.method.multi_objective:
        options["constraints"] = [bowl_constraint]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        result = bv.run(**run_settings(record, 2), **options, history=True)
    assert set(result) <= declared(Result), set(result) - declared(Result)
    columns = {c for c in result.history if not re.fullmatch(r"ideal_\d+", c)}
    assert columns <= declared(History), columns - declared(History)
    # And each of the type it is declared.
    assert not wrongly_typed(result, Result)
    assert not wrongly_typed(result.history, History)
    assert not wrongly_typed(result.population, bv.Population)


def test_a_polished_and_a_space_result_hold_only_declared_keys():
    polished = bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), algorithm=bv.De(seed=1),
                      fitness=lambda x: float(x @ x), stop=bv.Stop(evaluations=300),
                      constraints=[lambda x: float(x[0]) - 2.0])
    assert "polish" in polished and "constraint_values" in polished
    space = bv.Space({"a": bv.Uniform(0.0, 1.0), "b": bv.Uniform(0.0, 1.0)})
    named = bv.run(genome=space, algorithm=bv.Nsga2(seed=1), objectives=["minimize"] * 2,
                   fitness=lambda p: [p["a"], p["b"]], stop=bv.Stop(generations=2))
    for result in (polished, named):
        assert set(result) <= declared(Result), set(result) - declared(Result)
        assert not wrongly_typed(result, Result)
    assert set(bv.Population.__annotations__) >= set(named.population)

