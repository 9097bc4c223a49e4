"""What a network object that has no pickle of its own is saved as: pickling one says what
to pickle instead, rather than only that it can't (a best network sent to a worker, or saved
for later)."""

from __future__ import annotations

import copyreg
from typing import Any, NoReturn

from . import _brenvald

_INSTEAD = {
    _brenvald.Network: "pickle its description, the JSON text, and the weights: "
                       "bv.Network(description) makes it again, and forward(weights, inputs) "
                       "or policy(weights) computes as before",
    _brenvald.FeedForward: "pickle the bv.neat.Network it was compiled from (a NEAT run's "
                           "best_genome), which pickles: its feed_forward() makes it again, "
                           "the same outputs bit for bit",
    _brenvald.Recurrent: "pickle the bv.neat.Network it was compiled from (a NEAT run's "
                         "best_genome), which pickles: its recurrent() makes it again, reset, "
                         "the same outputs bit for bit from there",
    _brenvald.Policy: "pickle what it was made from: a bv.Network's description and weights, "
                      "or the bv.neat.Network (with the scale and offset of its policy())",
}


def _refused(value: Any) -> NoReturn:
    kind = type(value)
    name = "bv.Network" if kind is _brenvald.Network else kind.__name__
    raise TypeError(f"a {name} has no pickle of its own: {_INSTEAD[kind]}")


for _kind in _INSTEAD:
    copyreg.pickle(_kind, _refused)
