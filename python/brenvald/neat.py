"""NEAT networks: the genome of NEAT runs, its genes and its two evaluators.

`Network` is a network of node genes and connection genes; `feed_forward()`
and `recurrent()` compile it into a `FeedForward` or a `Recurrent`, which
compute its outputs and serve as policies of the control tasks.
"""

from ._brenvald import ConnectionGene, FeedForward, NodeGene, Recurrent, neat_network
from ._brenvald import NeatNetwork as Network

__all__ = ["Network", "NodeGene", "ConnectionGene", "FeedForward", "Recurrent", "neat_network"]
