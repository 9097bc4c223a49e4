"""Sphinx settings of the brenvald documentation (`make docs`)."""

import logging
import os
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "_ext"))

import brenvald  # noqa: E402  (the built package: PYTHONPATH=build/python)
import api_pages  # noqa: E402
import bench_charts  # noqa: E402

project = "brenvald"
author = "the brenvald authors"
copyright = "2026, the brenvald authors"
release = brenvald.__version__
version = release

extensions = [
    "myst_parser",
    "sphinx.ext.autodoc",
    "sphinx.ext.napoleon",
    "sphinx.ext.mathjax",
    "sphinx_gallery.gen_gallery",
    "plain_docstrings",
    "local_links",
]
source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
root_doc = "index"
exclude_patterns = ["_build", "_fragments", "_ext", "_generated", "_data", "benchmark-log.md", "Thumbs.db", ".DS_Store",
                    "gallery/*.ipynb", "gallery/*.py", "gallery/*.zip"]
# Pages other work adds (guide pages, development notes) are picked up by
# globs; an empty glob is not an error while a section has none yet.
# (Sphinx gives that warning no type to suppress it by.)
class _EmptyGlob(logging.Filter):
    def filter(self, record):
        return "didn't match any documents" not in record.getMessage()


logging.getLogger("sphinx.sphinx.directives.other").addFilter(_EmptyGlob())

myst_enable_extensions = ["colon_fence", "deflist", "dollarmath"]
myst_heading_anchors = 3

autodoc_member_order = "bysource"
autodoc_typehints = "none"
autodoc_preserve_defaults = True
napoleon_google_docstring = True
napoleon_numpy_docstring = False

# The examples run as the page is built; DOCS_FAST=1 (make test) only renders
# them, as tests/python/test_examples.py runs every one anyway.
sphinx_gallery_conf = {
    "examples_dirs": str(HERE.parent / "examples"),
    "gallery_dirs": "gallery",
    "filename_pattern": r"/.*\.py$",
    "plot_gallery": "False" if os.environ.get("DOCS_FAST") else "True",
    "download_all_examples": False,
    "remove_config_comments": True,
    "within_subsection_order": "FileNameSortKey",
    "capture_repr": (),
    "min_reported_time": 10**9,
    "show_memory": False,
    "write_computation_times": False,
    "show_signature": False,
    "matplotlib_animations": False,
    "image_scrapers": ("matplotlib",),
    "reset_modules": ("matplotlib",),
}

html_theme = "furo"
html_title = f"brenvald {release}"
html_static_path = ["_static"]
html_css_files = ["tables.css"]
html_theme_options = {"navigation_with_keys": True}


def _generate(app):
    api_pages.write(HERE / "reference" / "api")
    bench_charts.write(HERE / "_data" / "ratios.csv", HERE / "_generated" / "charts")
    # The benchmark notes of other areas, where they exist, close the page.
    fragments = sorted((HERE / "_fragments").glob("bench-*.md"))
    target = HERE / "_generated" / "bench-fragments.md"
    text = "".join(f.read_text().rstrip() + "\n\n" for f in fragments)
    if not target.exists() or target.read_text() != text:
        target.write_text(text)


def _link_charts(app, doctree):
    # A chart is drawn finer than the column shows it; given a width, Sphinx
    # links it to the whole image, which a phone's reader opens with a tap.
    from docutils import nodes
    for node in doctree.findall(nodes.image):
        if "_generated/charts/" in node["uri"]:
            node["width"] = "100%"


def setup(app):
    app.connect("builder-inited", _generate)
    app.connect("doctree-read", _link_charts)
