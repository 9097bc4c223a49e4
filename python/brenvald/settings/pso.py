"""Particle swarm optimisation: Pso."""

from __future__ import annotations


from .base import (_POPULATION_MOST, _SEED_DOC, Algorithm, Matrix, _count_not_share, _fixed,
                   _run_peers)


_PSO_INERTIA = 0.7298
_PSO_ACCELERATION = (1.49618, 1.49618)


class Pso(Algorithm):
    """Particle swarm optimisation, on real genomes (help(bv.Pso): its coefficients and
    settings)."""

    # The help, from the package's values; editors show the line above.
    __doc__ = (f"Particle swarm optimisation, on real genomes (inertia {_PSO_INERTIA}, "
               f"acceleration {_PSO_ACCELERATION[0]} and {_PSO_ACCELERATION[1]}, which a "
               "control can change: pyswarms' w, c1 and c2; Clerc's constriction factor "
               f"{_PSO_INERTIA} with c1 = c2 = 2.05, in the inertia's form).")

    _type = "pso"
    _given_most = _POPULATION_MOST
    _doc = {
        "population_size": "The number of particles, {range}.",
        "seed": _SEED_DOC,
        "ring": "Each particle follows the best of the `ring` particles on each side, at "
                "least 1 (pyswarms' LocalBest k, the neighbours in all, is 2 × ring). "
                "Default: the whole swarm (pyswarms' GlobalBest).",
        "initial_genomes": "Positions that open the first swarm, one row of genes each, within "
                           "the bounds, at most `population_size`; the rest are drawn at "
                           "random. Default: none.",
    }
    _defaults = {"population_size": _fixed(40)}
    _added = frozenset({"initial_genomes"})
    _peer_names = {
        **_run_peers(),
        "pop": "scikit-opt's pop is population_size=",
        "n_particles": "pyswarms' n_particles is population_size=",
        "options": "pyswarms' w, c1 and c2 are the inertia and the acceleration, which a "
                   "control changes (running.inertia = w, running.acceleration = (c1, c2))",
        "w": "the inertia is changed by a control, running.inertia = w",
        "inertia": "the inertia is changed by a control, running.inertia = w",
        "c1": "the acceleration is changed by a control, running.acceleration = (c1, c2)",
        "c2": "the acceleration is changed by a control, running.acceleration = (c1, c2)",
        "acceleration": "the acceleration is changed by a control, "
                        "running.acceleration = (c1, c2)",
        "x0": "the swarm starts from rows, initial_genomes=[x0]",
        "init_pos": "pyswarms' init_pos, a row per particle, is initial_genomes= (at most "
                    "population_size rows; the rest are drawn at random)",
        "center": "the first positions are drawn across the genome's bounds; starts of your "
                  "own are initial_genomes=",
        "dimensions": "the number of genes is the genome's, bv.Real(bounds=[(low, high)] * n)",
        # pyswarms' handlers of a particle that leaves the box, and of its velocity.
        **dict.fromkeys(("bh_strategy", "vh_strategy"),
                        "a particle that would leave the box is set on the bound it crosses, "
                        "as pyswarms' bh_strategy=\"nearest\" places it, and its velocity in "
                        "that gene to 0; no other handling is taken"),
        "oh_strategy": "the coefficients change only by a control, which may compute them "
                       "from the generation each time (running.inertia = w, "
                       "running.acceleration = (c1, c2)), as pyswarms' oh_strategy decays them",
        **dict.fromkeys(("ftol", "ftol_iter"),
                        "the swarm runs until its stop: pyswarms' ftol over ftol_iter "
                        "iterations is near bv.Stop(stagnation=ftol_iter), generations "
                        "without a better best, or target= for a score to reach"),
        "initial_mean": "the swarm starts from rows, initial_genomes=[x0]",
        "bounds": "the bounds go with the genome, bv.Real(bounds=...)",
        **dict.fromkeys(("velocity_clamp", "vmax", "max_velocity"),
                        "each velocity is clamped to its gene's range (high - low); no other "
                        "clamp is taken"),
        # (k = 1, one neighbour, is a ring of 1 on each side, the least.)
        "k": "pyswarms' LocalBest k, the neighbours in all, is ring=max(1, k // 2), the "
             "particles on each side",
        "p": "a ring's neighbours are the particles next in the swarm's order, not the "
             "nearest by distance; ring= gives how many on each side",
        "topology": "the swarm's topology is ring= (a ring of that many particles on each "
                    "side), or the whole swarm when left out",
        **dict.fromkeys(("chi", "constriction"),
                        f"Clerc's constriction, chi = {_PSO_INERTIA} with c1 = c2 = 2.05, "
                        f"is the default: inertia {_PSO_INERTIA} and acceleration "
                        f"{_PSO_ACCELERATION[0]} each (chi times 2.05)"),
    }
    _peer_values = {"ring": _count_not_share(
        "ring is a count of particles on each side, not a share of the swarm: a share s of "
        "N particles is ring=round(s * N / 2)")}
    population_size: int | None = None
    """The number of particles, 2 to 2^24. Default: 40."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    ring: int | None = None
    """Each particle follows the best of the `ring` particles on each side, at least 1 (pyswarms'
    LocalBest k, the neighbours in all, is 2 × ring). Default: the whole swarm (pyswarms'
    GlobalBest)."""
    initial_genomes: Matrix | None = None
    """Positions that open the first swarm, one row of genes each, within the bounds, at most
    `population_size`; the rest are drawn at random. Default: none."""
