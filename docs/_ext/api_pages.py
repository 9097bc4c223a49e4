"""Writes the reference pages from the package's public names.

Every name of `brenvald.__all__` and of the public submodules gets an entry,
so a name added to the package appears in the reference without an edit here.
The problem pages open with a catalogue made from the problems' own help.
"""

from __future__ import annotations

import importlib
import inspect
import pathlib
import re
from typing import Any

# (page, title, module, how its names are chosen, what the page says first)
PAGES = [
    ("run", "Running an optimisation", "brenvald", "run",
     "`run` and what it returns, the views a run hands to your callbacks, and the "
     "functions of the package."),
    ("settings", "Settings classes", "brenvald", "settings",
     "One keyword-only class per part of a run: genomes, algorithms, their operators, "
     "the stop conditions. Each lists every setting with its default."),
    ("handles", "Live-control handles", "brenvald", "handles",
     "The typed handle a `control` callback gets, one per algorithm."),
    ("gp", "brenvald.gp", "brenvald.gp", "all",
     "Genetic programming: primitive sets, trees, regression and Boolean problems."),
    ("neat", "brenvald.neat", "brenvald.neat", "all",
     "NEAT networks and their evaluators."),
    ("problems", "brenvald.problems", "brenvald.problems", "all",
     "The built-in problems with one objective over real genes."),
    ("problems-binary", "brenvald.problems.binary", "brenvald.problems.binary", "all",
     "The built-in problems over bit strings."),
    ("problems-multi", "brenvald.problems.multi", "brenvald.problems.multi", "all",
     "The built-in problems with two to six objectives."),
]
SUBMODULES = ("gp", "neat", "problems")  # documented on their own pages
# A number has no help of its own: autodoc would show that of `int` under it.
CONSTANTS = {
    "brenvald.SUCCESS_STEPS":
        "The steps an episode of ``Task.solved`` must balance.",
    "brenvald.DAMPING_STEPS":
        "The steps of an episode of ``Task.damping_fitness`` and of each start of "
        "``Task.generalization``.",
    "brenvald.GENERALIZATION_THRESHOLD":
        "The starts of ``Task.generalization`` (of 625) that a double pole without "
        "velocities must balance for ``Task.solved``.",
}


def _names(module: Any, how: str) -> list[str]:
    names = [n for n in module.__all__ if not n.startswith("__")]
    if how == "all":
        return names
    settings = set(importlib.import_module("brenvald.settings")._EXPORTED)
    handles = set(importlib.import_module("brenvald.handles").__all__)
    if how == "settings":
        return [n for n in names if n in settings]
    if how == "handles":
        return [n for n in names if n in handles]
    return [n for n in names if n not in settings | handles and n not in SUBMODULES]


def _elsewhere(full: str) -> str | None:
    """The name in a submodule of the same object, documented on that page instead."""
    modname, _, name = full.rpartition(".")
    if modname != "brenvald":
        return None
    obj = getattr(importlib.import_module(modname), name)
    for sub in SUBMODULES:
        module = importlib.import_module(f"brenvald.{sub}")
        if name in module.__all__ and getattr(module, name) is obj:
            return f"brenvald.{sub}.{name}"
    return None


def entries() -> dict[str, list[str]]:
    """Page name -> the full names documented there, in the package's order."""
    out = {}
    for page, _title, modname, how, _lead in PAGES:
        module = importlib.import_module(modname)
        out[page] = [f"{modname}.{n}" for n in _names(module, how)]
    return out


def _object(full: str) -> Any:
    modname, _, name = full.rpartition(".")
    return getattr(importlib.import_module(modname), name)


def _directive(full: str) -> str:
    modname, _, name = full.rpartition(".")
    obj = getattr(importlib.import_module(modname), name)
    if inspect.isclass(obj):
        # The settings and problem classes list their settings in their help;
        # the compiled classes and handles document their methods one by one.
        members = not (modname.startswith("brenvald.problems")
                       or name in importlib.import_module("brenvald.settings")._EXPORTED)
        lines = [f".. autoclass:: {full}"]
        if members:
            lines.append("   :members:")
        return "\n".join(lines)
    if callable(obj):
        return f".. autofunction:: {full}"
    # Named in its module, as autodoc names it: a dotted name would be taken as
    # relative to the page's current module.
    return (f".. data:: {name}\n   :module: {modname}\n   :value: {obj!r}\n\n"
            f"   {CONSTANTS[full]}")


def _summary(doc: str) -> tuple[str, str]:
    """A problem's readable name and its shape at the usual settings, from its help."""
    paragraphs = [" ".join(part.split()) for part in re.split(r"\n\s*\n", inspect.cleandoc(doc))]
    name = paragraphs[0] if paragraphs else ""
    shape = next((part for part in paragraphs[1:] if part.startswith("With ")), "")
    return name, shape


def _catalogue(names: list[str]) -> list[str]:
    lines = [".. list-table::", "   :header-rows: 1", "   :widths: 20 40 40", "",
             "   * - class", "     - problem", "     - at the usual settings"]
    for full in names:
        modname, _, name = full.rpartition(".")
        obj = getattr(importlib.import_module(modname), name)
        what, shape = _summary(obj.__doc__ or "")
        lines += [f"   * - :class:`~{full}`", f"     - {_escape(what)}",
                  f"     - {_escape(shape) or '—'}"]
    return lines


def _escape(text: str) -> str:
    text = text.replace("*", r"\*").replace("|", r"\|")
    return re.sub(r"(?<![`:\w])`([^`]+)`(?![`_\w])", r"``\1``", text)


def write(directory: pathlib.Path) -> None:
    """Writes one .rst page per entry of PAGES into `directory`, unchanged files untouched."""
    directory.mkdir(parents=True, exist_ok=True)
    found = entries()
    for page, title, modname, _how, lead in PAGES:
        names = found[page]
        lines = [title, "=" * len(title), "", lead.replace("`", "``"), ""]
        if page.startswith("problems"):
            lines += ["Catalogue", "---------", ""] + _catalogue(names) + ["", "Classes", "-------", ""]
        lines += [f".. currentmodule:: {modname}", ""]
        aliases = [(full, _elsewhere(full)) for full in names]
        for full, other in aliases:
            if other is None:
                lines += [_directive(full), ""]
        shared = [(full, other) for full, other in aliases if other is not None]
        if shared:
            lines += ["Also exported by ``brenvald``", "-----------------------------", "",
                      "These names of ``brenvald`` are those of its submodules:", ""]
            lines += [f"- ``{full}``: :class:`{other}`" if inspect.isclass(_object(other))
                      else f"- ``{full}``: :func:`{other}`" for full, other in shared]
            lines.append("")
        text = "\n".join(lines)
        target = directory / f"{page}.rst"
        if not target.exists() or target.read_text() != text:
            target.write_text(text)
