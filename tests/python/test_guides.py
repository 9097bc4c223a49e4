"""The guide pages' Python blocks run as written, the blocks of a page in order as one
script, as a reader would paste them into a file."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

import brenvald

GUIDE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "guide"
PAGES = sorted(GUIDE.glob("*.md"))
PACKAGE_PATH = str(pathlib.Path(brenvald.__file__).resolve().parents[1])


def blocks(page):
    return re.findall(r"^```python\n(.*?)^```", page.read_text(), re.S | re.M)


def test_the_guide_has_its_pages():
    assert {p.name for p in PAGES} >= {"history-and-plots.md", "processes.md"}
    assert all(blocks(page) for page in PAGES)


@pytest.mark.parametrize("page", PAGES, ids=lambda p: p.stem)
def test_a_guide_page_runs(page, tmp_path):
    pytest.importorskip("matplotlib")  # `make test` installs it
    script = tmp_path / f"{page.stem.replace('-', '_')}.py"
    script.write_text("\n".join(blocks(page)))
    child = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                           timeout=300, cwd=tmp_path,
                           env={**os.environ, "PYTHONPATH": PACKAGE_PATH, "MPLBACKEND": "Agg"})
    assert child.returncode == 0, child.stderr
    assert "False" not in child.stdout.split(), child.stdout
