"""Checks every link of the built site that stays on it, once the pages are written.

Sphinx checks the references it resolves itself, but not what the pages end
up holding: a raw link in a help text, an anchor a heading no longer has, an
image path the theme or the gallery writes. Each `href` and `src` of the HTML
that names no scheme must name a file of the site and, where it has one, an
`id` of that page. Reads the pages only; a few seconds for the whole site.
"""

from __future__ import annotations

import html.parser
import pathlib
import urllib.parse

from sphinx.util import logging

logger = logging.getLogger(__name__)


class _Page(html.parser.HTMLParser):
    def __init__(self) -> None:
        super().__init__()
        self.ids: set[str] = set()
        self.links: list[str] = []

    def handle_starttag(self, tag, attrs):
        found = dict(attrs)
        if found.get("id"):
            self.ids.add(found["id"])
        if tag == "a" and found.get("name"):
            self.ids.add(found["name"])
        for key in ("href", "src"):
            if found.get(key) and tag in ("a", "img", "link", "script", "source", "iframe"):
                self.links.append(found[key])


def broken(site: pathlib.Path) -> list[str]:
    """Each link of the pages under `site` to a file or an anchor the site lacks."""
    site = site.resolve()
    pages = {}
    for path in sorted(site.rglob("*.html")):
        page = _Page()
        page.feed(path.read_text(errors="replace"))
        pages[path] = page
    found = []
    for path, page in pages.items():
        for link in page.links:
            parts = urllib.parse.urlsplit(link)
            if parts.scheme or parts.netloc:
                continue  # off the site, or mailto: and the like
            target = (path.parent / urllib.parse.unquote(parts.path)).resolve() \
                if parts.path else path
            if target.is_dir():
                target = target / "index.html"
            where = path.relative_to(site).as_posix()
            if not target.is_file():
                found.append(f"{where}: {link}: no such file")
            elif parts.fragment and target in pages \
                    and urllib.parse.unquote(parts.fragment) not in pages[target].ids:
                found.append(f"{where}: {link}: no such anchor")
    return found


def _check(app, exception):
    if exception is not None or app.builder.format != "html":
        return
    for problem in broken(pathlib.Path(app.outdir)):
        logger.warning("broken link: %s", problem)


def setup(app):
    app.connect("build-finished", _check)
    return {"parallel_read_safe": True}
