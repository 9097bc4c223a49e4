#!/usr/bin/env python3
"""Writes each setting's help under its field in python/brenvald/settings/, for editors.

A settings class's help is made at import, from its `_doc` and its defaults (help(bv.Ga)
shows it); editors read the source instead, and show a keyword's help from the string
right under its field. This script writes that string, the setting's text as the class
gives it when imported, under every field:

    PYTHONPATH=build/python python tools/settings_field_docs.py          rewrites them
    PYTHONPATH=build/python python tools/settings_field_docs.py --check  lists the stale

tests/python/test_examples.py holds the strings to the classes' own texts, so a changed
meaning or default is written again here.
"""

from __future__ import annotations

import argparse
import ast
import dataclasses
import importlib
import pathlib
import sys
import textwrap
from typing import Any

ROOT = pathlib.Path(__file__).resolve().parents[1]
FOLDER = ROOT / "python" / "brenvald" / "settings"
WIDTH = 100
INDENT = "    "


def _settings_class(module: object, name: str) -> Any:
    from brenvald.settings.base import Settings

    cls = getattr(module, name, None)
    if isinstance(cls, type) and issubclass(cls, Settings) and dataclasses.is_dataclass(cls):
        return cls
    return None


def fields(path: pathlib.Path) -> list[tuple[ast.ClassDef, ast.AnnAssign, str]]:
    """Each field declared in the module's settings classes with the text its class gives
    it when imported, in the order of the source."""
    module = importlib.import_module(f"brenvald.settings.{path.stem}")
    found = []
    for node in ast.parse(path.read_text()).body:
        cls = _settings_class(module, node.name) if isinstance(node, ast.ClassDef) else None
        if cls is None:
            continue
        names = {f.name for f in dataclasses.fields(cls)}
        assert isinstance(node, ast.ClassDef)
        for statement in node.body:
            if isinstance(statement, ast.AnnAssign) and isinstance(statement.target, ast.Name) \
                    and statement.target.id in names and statement.target.id in cls._doc:
                found.append((node, statement, cls._doc[statement.target.id]))
    return found


def written(body: list[ast.stmt], statement: ast.stmt) -> ast.Expr | None:
    """The string under a field, if there is one."""
    at = body.index(statement)
    after = body[at + 1] if at + 1 < len(body) else None
    if isinstance(after, ast.Expr) and isinstance(after.value, ast.Constant) \
            and isinstance(after.value.value, str):
        return after
    return None


def same(shown: str, text: str) -> bool:
    return shown.split() == text.split()


def docstring(text: str) -> list[str]:
    lines = textwrap.wrap(text, WIDTH - len(INDENT) - 6, break_on_hyphens=False,
                          break_long_words=False)
    lines[0] = '"""' + lines[0]
    lines[-1] += '"""'
    return [INDENT + line for line in lines]


def rewrite(path: pathlib.Path, check: bool) -> list[str]:
    """The fields whose string is missing or stale; rewritten unless `check`."""
    lines = path.read_text().split("\n")
    edits = []
    stale = []
    for node, statement, text in fields(path):
        under = written(node.body, statement)
        if under is not None and same(ast.literal_eval(under.value), text):
            continue
        stale.append(f"{path.stem}.{node.name}.{statement.target.id}")  # type: ignore[union-attr]
        start = statement.end_lineno or statement.lineno
        end = start if under is None else (under.end_lineno or under.lineno)
        edits.append((start, end, docstring(text)))
    if not check and edits:
        for start, end, new in sorted(edits, reverse=True):
            lines[start:end] = new
        path.write_text("\n".join(lines))
    return stale


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="only list the stale strings")
    check = parser.parse_args().check
    stale = [name for path in sorted(FOLDER.glob("*.py")) if not path.stem.startswith("_")
             for name in rewrite(path, check)]
    for name in stale:
        print(name)
    if check and stale:
        sys.exit(1)


if __name__ == "__main__":
    main()
