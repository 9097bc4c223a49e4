"""Signatures for the compiled classes bound with nanobind, whose functions carry their
signature only as text (`__nb_signature__`): `inspect.signature`, and so editors,
`help()` and IPython's `?`, find none on them otherwise."""

from __future__ import annotations

import ast
import inspect
import re
from collections.abc import Callable
from typing import Any

_KINDS = (("posonlyargs", inspect.Parameter.POSITIONAL_ONLY),
          ("args", inspect.Parameter.POSITIONAL_OR_KEYWORD),
          ("kwonlyargs", inspect.Parameter.KEYWORD_ONLY))


def signature_of(function: Any) -> inspect.Signature | None:
    """The signature nanobind wrote for `function` (names, kinds and defaults), or None
    for an overloaded function, which has several."""
    written = getattr(function, "__nb_signature__", None)
    if not written or len(written) != 1:
        return None
    text, _, defaults = written[0]
    # nanobind writes a default it can't show as text as \N, the Nth of `defaults`.
    text = re.sub(r"\\(\d+)", lambda m: f"_default_{m.group(1)}", text)
    head = re.sub(r"^def [\w.]+\(", "def f(", text).split(" -> ")[0]
    try:
        tree = ast.parse(head.rstrip(":") + ": ...").body[0]
    except SyntaxError:
        return None
    assert isinstance(tree, ast.FunctionDef)
    arguments = tree.args

    def default(node: ast.expr | None) -> Any:
        if node is None:
            return inspect.Parameter.empty
        if isinstance(node, ast.Name) and node.id.startswith("_default_"):
            return defaults[int(node.id.removeprefix("_default_"))]
        return ast.literal_eval(node)

    parameters = []
    positional = arguments.posonlyargs + arguments.args
    given = [None] * (len(positional) - len(arguments.defaults)) + list(arguments.defaults)
    for group, kind in _KINDS[:2]:
        for p in getattr(arguments, group):
            parameters.append(inspect.Parameter(p.arg, kind,
                                                default=default(given[positional.index(p)])))
    if arguments.vararg is not None:
        parameters.append(inspect.Parameter(arguments.vararg.arg,
                                            inspect.Parameter.VAR_POSITIONAL))
    for p, d in zip(arguments.kwonlyargs, arguments.kw_defaults):
        parameters.append(inspect.Parameter(p.arg, inspect.Parameter.KEYWORD_ONLY,
                                            default=default(d)))
    if arguments.kwarg is not None:
        parameters.append(inspect.Parameter(arguments.kwarg.arg, inspect.Parameter.VAR_KEYWORD))
    return inspect.Signature(parameters)


def _without_self(signature: inspect.Signature | None) -> inspect.Signature | None:
    if signature is None:
        return None
    return signature.replace(parameters=list(signature.parameters.values())[1:])


class _ClassSignature:
    """A class's `__signature__`: its constructor's on the class, its `__call__`'s on an
    instance (None, as inspect takes it, for an instance that isn't called)."""

    def __init__(self, cls: type) -> None:
        self._made = _without_self(signature_of(vars(cls).get("__init__")))
        self._called = _without_self(signature_of(vars(cls).get("__call__")))

    def __get__(self, instance: object, owner: type) -> inspect.Signature | None:
        return self._made if instance is None else self._called


def _forwarding(cls: type, name: str, function: Any,
                signature: inspect.Signature) -> Callable[..., Any]:
    # The compiled function does the work and reads the arguments: its errors stay its own.
    def method(*args: Any, **kwargs: Any) -> Any:
        return function(*args, **kwargs)
    method.__name__ = name
    method.__qualname__ = f"{cls.__name__}.{name}"
    method.__module__ = cls.__module__
    # nanobind opens the help with the signature's text, which help() now shows itself.
    doc = function.__doc__ or ""
    first, _, rest = doc.partition("\n\n")
    method.__doc__ = rest if first.startswith(f"{name}(") and rest else doc
    setattr(method, "__signature__", signature)
    return method


def give_signatures(module: Any) -> None:
    """Gives each public nanobind class of `module`, and its public methods, a signature."""
    for name in getattr(module, "__all__", ()):
        cls = getattr(module, name, None)
        if not isinstance(cls, type) or type(cls).__name__ != "nb_type":
            continue
        if "__signature__" not in vars(cls):
            setattr(cls, "__signature__", _ClassSignature(cls))
        for attribute, function in list(vars(cls).items()):
            # A static function (an nb_func) would turn into a method if replaced.
            if attribute.startswith("_") or type(function).__name__ != "nb_method":
                continue
            if (signature := signature_of(function)) is not None:
                setattr(cls, attribute, _forwarding(cls, attribute, function, signature))
