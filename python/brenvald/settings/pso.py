"""Particle swarm optimisation: Pso."""

from __future__ import annotations


from .base import _POPULATION_MOST, _SEED_DOC, Algorithm, Matrix, _fixed


_PSO_INERTIA = 0.7298
_PSO_ACCELERATION = (1.49618, 1.49618)


class Pso(Algorithm):
    __doc__ = (f"Particle swarm optimisation, on real genomes (inertia {_PSO_INERTIA}, "
               f"acceleration {_PSO_ACCELERATION[0]} and {_PSO_ACCELERATION[1]}, which a "
               "control can change).")

    _type = "pso"
    _given_most = _POPULATION_MOST
    _doc = {
        "population_size": "The number of particles, {range}.",
        "seed": _SEED_DOC,
        "ring": "Each particle follows the best of the `ring` particles on each side. "
                "Default: the whole swarm.",
        "initial_genomes": "Positions that open the first swarm, one row of genes each, within "
                           "the bounds, at most `population_size`; the rest are drawn at "
                           "random. Default: none.",
    }
    _defaults = {"population_size": _fixed(40)}
    _added = frozenset({"initial_genomes"})
    population_size: int | None = None
    seed: int | None = None
    ring: int | None = None
    initial_genomes: Matrix | None = None
