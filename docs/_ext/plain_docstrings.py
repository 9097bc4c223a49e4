"""Shows a help text that is not reStructuredText as it reads in `help()`.

The package's help texts are written for `help()`: most read as
reStructuredText too, but a few use indentation that it reads differently.
Each docstring is parsed alone first; one that would not render cleanly is
shown as preformatted text, so the page says what `help()` says.
"""

from __future__ import annotations

import re

import docutils.core
import docutils.nodes
import docutils.utils
from sphinx.util.docstrings import prepare_docstring


def _renders_cleanly(text: str) -> bool:
    doctree = docutils.core.publish_doctree(
        text, settings_overrides={"report_level": 5, "halt_level": 5, "warning_stream": False})
    return not any(node["level"] >= 2 for node in doctree.findall(docutils.nodes.system_message))


# `name` in a help text is code, as a reader of help() takes it.
_CODE = re.compile(r"(?<![`:\w])`([^`\n]+)`(?![`_\w])")


def _process(app, what, name, obj, options, lines):
    # napoleon reads a property's help that opens "Why it stopped: ..." as a type
    # ("Why it stopped") and a text: the help is shown as written.
    if what in ("attribute", "property") and lines and lines[-1].startswith(":type: "):
        doc = getattr(obj, "__doc__", None) or ""
        if doc.startswith(lines[-1][len(":type: "):].strip() + ":"):
            lines[:] = prepare_docstring(doc)
    if not lines:
        return
    text = "\n".join(_CODE.sub(r"``\1``", line.replace("|", r"\|")) for line in lines)
    if _renders_cleanly(text):
        lines[:] = text.split("\n")
        return
    # The first paragraph as prose, the rest as it stands.
    converted = text.split("\n")
    count = 0
    while count < len(lines) and lines[count].strip():
        count += 1
    first, rest = converted[:count], list(lines[count:])
    while rest and not rest[0].strip():
        rest.pop(0)
    if not _renders_cleanly("\n".join(first)):
        rest, first = list(lines), []
    out = list(first)
    if rest:
        out += ["", "::", ""] + ["    " + line if line.strip() else "" for line in rest] + [""]
    lines[:] = out


def setup(app):
    app.connect("autodoc-process-docstring", _process)
    return {"parallel_read_safe": True}
