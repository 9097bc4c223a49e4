"""The output shown under the documentation's code blocks: checked and remade.

A page's ```python blocks run in order in one namespace, as a reader types them.
What a block prints is shown right under it, in an output block:

    ```{code-block} text
    :caption: Output

    what the block printed
    ```

A block that prints nothing has none. In a shown output, "…" stands for any text
within its line: a value that differs from run to run (a time, a path) is shown so,
never literally. Everything else is shown as printed: results are seeded and the
same on every machine.

tests/python/test_docs.py runs every page and holds each shown output to what its
block prints. After a change of what a page prints (a default changed, say), remake
the outputs with the built package:

    PYTHONPATH=build/python:build/probe .venv/bin/python tools/docs_outputs.py

which rewrites every page whose shown output differs (or one page, named), keeping a
"…" line wherever it still matches; `--check` only lists the blocks that differ.
"""

from __future__ import annotations

import argparse
import contextlib
import io
import os
import pathlib
import re
import sys
import tempfile
from dataclasses import dataclass

ROOT = pathlib.Path(__file__).resolve().parents[1]
DOCS = ROOT / "docs"
SKIPPED = ("_build", "_generated", "gallery", "reference/api")

CODE = re.compile(r"^```python\n(.*?)^```\n", re.S | re.M)
OUTPUT_HEAD = "```{code-block} text\n:caption: Output\n\n"
OUTPUT = re.compile(r"\n*" + re.escape(OUTPUT_HEAD) + r"(.*?)^```\n", re.S | re.M)
ANY = "\u2026"


@dataclass
class Block:
    code: str
    shown: str | None  # the output shown under it, None when there is none
    end: int  # where the code block ends in the page's text
    output_end: int  # where its output block ends (end when there is none)


def pages() -> list[pathlib.Path]:
    """The pages whose code the docs test runs."""
    return sorted(p for p in DOCS.rglob("*.md")
                  if not any(str(p.relative_to(DOCS)).startswith(s) for s in SKIPPED))


def blocks(text: str) -> list[Block]:
    found = []
    for code in CODE.finditer(text):
        output = OUTPUT.match(text, code.end())
        found.append(Block(code.group(1), output.group(1) if output else None, code.end(),
                           output.end() if output else code.end()))
    return found


def _lines(text: str) -> list[str]:
    lines = [line.rstrip() for line in text.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def _line_matches(shown: str, printed: str) -> bool:
    if ANY not in shown:
        return shown == printed
    pattern = ".*?".join(re.escape(part) for part in shown.split(ANY))
    return re.fullmatch(pattern, printed) is not None


def matches(shown: str | None, printed: str) -> bool:
    """Whether the shown output (None: none) is what a block printed."""
    want, got = _lines(shown or ""), _lines(printed)
    return len(want) == len(got) and all(_line_matches(w, g) for w, g in zip(want, got))


def run(page: pathlib.Path, where: pathlib.Path) -> list[str]:
    """What each block of the page prints, run in order in one namespace in `where`."""
    namespace = {"__name__": "docs"}
    printed = []
    here = os.getcwd()
    os.chdir(where)
    try:
        for i, block in enumerate(blocks(page.read_text())):
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                exec(compile(block.code, f"{page.relative_to(DOCS)} block {i}", "exec"),
                     namespace)
            printed.append(out.getvalue())
    finally:
        os.chdir(here)
    return printed


def _remade(shown: str | None, printed: str) -> str:
    """The output to show for what was printed, keeping each "…" line that still holds."""
    new = _lines(printed)
    old = _lines(shown or "")
    if len(old) == len(new):
        new = [o if ANY in o and _line_matches(o, n) else n for o, n in zip(old, new)]
    return "\n".join(new)


def rewrite(text: str, printed: list[str]) -> str:
    """The page with every output block made from what its block printed."""
    out, at = [], 0
    for block, got in zip(blocks(text), printed):
        out.append(text[at:block.end])
        at = block.output_end
        if matches(block.shown, got):
            out.append(text[block.end:block.output_end])
        elif _lines(got):
            out.append("\n" + OUTPUT_HEAD + _remade(block.shown, got) + "\n```\n")
    out.append(text[at:])
    return "".join(out)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("pages", nargs="*", type=pathlib.Path,
                    help="the pages (default: every page the docs test runs)")
    ap.add_argument("--check", action="store_true", help="list what differs, change nothing")
    a = ap.parse_args()
    try:
        import matplotlib
        matplotlib.use("Agg")  # the pages' figures are drawn, never shown
    except ImportError:
        pass
    differ = 0
    for page in [p.resolve() for p in a.pages] or pages():
        text = page.read_text()
        if not blocks(text):
            continue
        with tempfile.TemporaryDirectory() as where:
            printed = run(page, pathlib.Path(where))
        for i, (block, got) in enumerate(zip(blocks(text), printed)):
            if not matches(block.shown, got):
                differ += 1
                print(f"{page.relative_to(ROOT)} block {i}: the shown output differs")
        new = rewrite(text, printed)
        if new != text and not a.check:
            page.write_text(new)
            print(f"rewrote {page.relative_to(ROOT)}")
    return 1 if differ and a.check else 0


if __name__ == "__main__":
    sys.exit(main())
