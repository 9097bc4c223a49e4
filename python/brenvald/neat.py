"""NEAT networks: the genome of NEAT runs, its genes and its two evaluators.

`Network` is a network of node genes and connection genes; `feed_forward()`
and `recurrent()` compile it into a `FeedForward` or a `Recurrent`, which
compute its outputs and serve as policies of the control tasks (`bv.Task`).
A task clamps each action to [-1, 1]; as a policy an evaluator's actions are
its outputs, which lie in [0, 1] with the default steep sigmoid and so push
one way only: `feed_forward().policy(scale=2.0, offset=-1.0)` makes them
`2 * output - 1`.
"""

from ._brenvald import ConnectionGene, FeedForward, NodeGene, Recurrent, neat_network
from ._brenvald import NeatNetwork as Network

__all__ = ["Network", "NodeGene", "ConnectionGene", "FeedForward", "Recurrent", "neat_network"]
