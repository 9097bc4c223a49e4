"""What users pass at the edges: values far too long to echo whole."""
import json

import pytest

import brenvald as bv
from brenvald import _brenvald
from support import ga

HUGE = "x" * 5_000_000
CUT = "x" * 200 + "\u2026"


def settings(**changes):
    record = {"genome": {"type": "real", "bounds": [[0, 1]] * 2}, "algorithm": ga("real"),
              "objectives": ["minimize"], "stop": {"generations": 1}}
    record.update(changes)
    return json.dumps(record)


@pytest.mark.parametrize("text, expected", [
    (settings(genome={"type": HUGE}), f"invalid setting `genome`: unknown variant `{CUT}`, "
     "expected one of `binary`, `integer`, `real`, `permutation`, `adaptive_real`, `network`, "
     "`gp` at line 1 column "),
    (settings(stop={HUGE: 1}), f"invalid setting `stop.{CUT}`: unknown field `{CUT}`, expected "
     "one of `generations`, `evaluations`, `target`, `seconds`, `stagnation` at line 1 column "),
    (settings(stop={"generations": HUGE}), f'invalid setting `stop.generations`: invalid type: '
     f'string "{CUT}", expected u64 at line 1 column '),
])
def test_a_huge_value_is_echoed_cut(text, expected):
    with pytest.raises(ValueError) as e:
        _brenvald.run(text, lambda x: 0.0)
    assert str(e.value).startswith(expected)
    assert len(str(e.value)) < 600


def test_short_values_are_echoed_whole():
    with pytest.raises(ValueError) as e:
        _brenvald.run(settings(genome={"type": "x" * 200}), lambda x: 0.0)
    assert f"unknown variant `{'x' * 200}`," in str(e.value)
    with pytest.raises(ValueError) as e:
        bv.Network('{"type": "' + HUGE + '"}')
    assert f"unknown variant `{CUT}`" in str(e.value)
