"""Writes `__init__.pyi`, what type checkers see of the package: a star import of each
module in the folder, as `__init__.py` gathers them when it runs. Run by `make stubs` and
`make build`; `--check` only says whether the file is current.

Reads the folder alone, so it needs neither the build nor an import of the package."""

from __future__ import annotations

import ast
import pathlib
import sys

FOLDER = pathlib.Path(__file__).resolve().parent
STUB = "__init__.pyi"

_HEAD = '''"""The settings classes, as type checkers see them. Written by `make stubs` from the
modules of this folder; `__init__.py` finds the same modules when it runs."""

'''

_TAIL = '''
MULTI_OBJECTIVE: frozenset[str]
CLASS_NAMES: dict[str, str]
IGNORES_CONSTRAINTS: frozenset[str]
_MODULES: dict[str, list[type]]
_ORDER: list[str]
_EXPORTED: list[str]
'''


def modules(folder: pathlib.Path = FOLDER) -> list[str]:
    """The public modules of the folder, the shared base first, as `__init__.py` imports
    them."""
    found = sorted(p.stem for p in folder.glob("*.py")
                   if not p.stem.startswith("_"))
    return sorted(found, key=lambda name: name != "base")


def exported(folder: pathlib.Path = FOLDER) -> list[str]:
    """What `from brenvald.settings import *` gives, as `__init__.py` finds it: `to_json`
    and the public classes each module defines, module by module."""
    names = ["to_json"]
    for name in modules(folder):
        tree = ast.parse((folder / f"{name}.py").read_text())
        names += [node.name for node in tree.body
                  if isinstance(node, ast.ClassDef) and not node.name.startswith("_")]
    return names


def text(folder: pathlib.Path = FOLDER) -> str:
    lines = []
    for name in modules(folder):
        lines.append(f"from .{name} import *  # noqa: F401,F403")
        if name == "base":
            lines.append("from .base import _Frame as _Frame  # noqa: F401")
    # Without it a star import of the package would give type checkers every module's
    # imports too (np, dataclasses, ...), which brenvald's namespace lacks when run.
    shown = "".join(f'\n    "{n}",' for n in exported(folder))
    return _HEAD + "\n".join(lines) + "\n" + _TAIL + f"\n__all__ = [{shown}\n]\n"


def main(argv: list[str]) -> int:
    folder = pathlib.Path(argv[argv.index("--folder") + 1]) if "--folder" in argv else FOLDER
    path = folder / STUB
    wanted = text(folder)
    current = path.read_text() if path.exists() else None
    if current == wanted:
        return 0
    if "--check" in argv:
        print(f"{path} is out of date: run `make stubs`", file=sys.stderr)
        return 1
    path.write_text(wanted)
    print(f"wrote {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
