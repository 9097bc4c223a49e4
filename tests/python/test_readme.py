"""The README's Python blocks run as written, each on its own; the guide's
blocks, and the checks on their words, are in test_docs.py."""

import pathlib
import re

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
BLOCKS = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)


def test_the_readme_has_its_examples():
    # The front page keeps a first run; the usage examples moved to the guide,
    # where test_docs.py counts them.
    assert len(BLOCKS) >= 2


@pytest.mark.parametrize("block", BLOCKS, ids=[f"block{i}" for i in range(len(BLOCKS))])
def test_a_readme_block_runs(block, capsys):
    exec(compile(block, str(README), "exec"), {"__name__": "readme"})
