"""The README's Python blocks run as written, each on its own."""

import pathlib
import re

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
BLOCKS = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)


def test_the_readme_has_its_examples():
    assert len(BLOCKS) >= 12


@pytest.mark.parametrize("block", BLOCKS, ids=[f"block{i}" for i in range(len(BLOCKS))])
def test_a_readme_block_runs(block, capsys):
    exec(compile(block, str(README), "exec"), {"__name__": "readme"})


def test_the_readme_says_where_a_front_may_be_short():
    import brenvald as bv

    readme = " ".join(README.read_text().split())
    doc = " ".join(bv.optimal_front.__doc__.split())
    for words in ("C2-DTLZ2, C3-DTLZ1, C3-DTLZ4, DC1- and DC3-DTLZ, MW8 and WFG2",
                  "8192 lattice points per point asked and 2^26 in all",
                  "may be fewer than asked"):
        assert words in doc and words in readme, words
