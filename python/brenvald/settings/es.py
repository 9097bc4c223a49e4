"""The (mu/rho, lambda) and (mu/rho + lambda) evolution strategies: Es."""

from __future__ import annotations

from typing import Any, Literal

from .base import (
    _PARALLEL_BREEDING_DOC, _SEED_DOC, Algorithm, Matrix, _Frame, _library, _library_rule, _rule,
    _taken, _unsized_peers,
)


_ES_PARENTS, _ES_OFFSPRING = 15, 100
_ES_CHILDREN_PER_PARENT = 7


def _es_parents(self: Any, frame: _Frame | None) -> int:
    return _ES_PARENTS if self.offspring is None else max(1, self.offspring //
                                                          _ES_CHILDREN_PER_PARENT)


def _es_offspring(self: Any, frame: _Frame | None) -> int:
    return _ES_OFFSPRING if self.parents is None else _ES_CHILDREN_PER_PARENT * self.parents


class Es(Algorithm):
    """The (mu/rho, lambda) and (mu/rho + lambda) evolution strategies, on real genomes."""

    _type = "es"
    _given_most = (("parents",), "at most the {} parents, got {}")
    _doc = {
        "parents": "The parents kept (mu), at least 1.",
        "offspring": "The children made per generation (lambda), at least 1, and at least "
                     "`parents` with \"comma\" selection.",
        "recombination": "\"intermediate\" (the mean of rho parents) or \"dominant\" (each "
                         "gene from one of them).",
        "rho": "The parents of each child, 1 to `parents`.",
        "selection": "\"comma\" (the next parents from the children) or \"plus\" (from "
                     "parents and children).",
        "step_sizes": "\"one\" step per genome or \"per_gene\".",
        "initial_step": "The first step, as a share of each gene's range, greater than 0 and "
                        "at most 10.",
        "parallel_breeding": _PARALLEL_BREEDING_DOC,
        "seed": _SEED_DOC,
        "initial_genomes": "Genomes that open the first parents, one row of genes each, within "
                           "the bounds, at most `parents`; the rest are drawn at random. "
                           "Default: none.",
    }
    _defaults = {
        "parents": _rule(f"{_ES_PARENTS}, or offspring // {_ES_CHILDREN_PER_PARENT} (at "
                         "least 1) when `offspring` is given", _es_parents),
        "offspring": _rule(f"{_ES_OFFSPRING}, or {_ES_CHILDREN_PER_PARENT} × parents when "
                           "`parents` is given", _es_offspring),
    }
    _added = frozenset({"initial_genomes"})
    _peer_names = {
        **_unsized_peers("an Es has parents= (mu) and offspring= (lambda)"),
        "mu": "DEAP's mu is parents=",
        "lambda_": "DEAP's lambda_ is offspring=",
        "population_size": "an Es has parents= (mu) and offspring= (lambda)",
        "sigma": "the first step is initial_step=, a share of each gene's range",
        # DEAP's eaMuPlusLambda and eaMuCommaLambda make each child by crossover, by
        # mutation or as a copy, by these chances.
        **dict.fromkeys(("cxpb", "mutpb"),
                        "every child here is recombined from rho parents and then mutated, "
                        "always, so DEAP's cxpb and mutpb, the chances of each, have no "
                        "counterpart (rho=1 makes children by mutation alone); "
                        "bv.Ga(crossover_rate=cxpb, mutation_rate=mutpb, "
                        "scheme=bv.MuPlusLambda(offspring=lambda_)) takes the rates"),
        "x0": "the parents start from rows, initial_genomes=[x0]",
        "initial_mean": "the parents start from rows, initial_genomes=[x0]",
        "bounds": "the bounds go with the genome, bv.Real(bounds=...)",
    }
    parents: int | None = None
    """The parents kept (mu), at least 1. Default: 15, or offspring // 7 (at least 1) when
    `offspring` is given."""
    offspring: int | None = None
    """The children made per generation (lambda), at least 1, and at least `parents` with "comma"
    selection. Default: 100, or 7 × parents when `parents` is given."""
    recombination: Literal["intermediate", "dominant"] | None = _library("intermediate")
    """"intermediate" (the mean of rho parents) or "dominant" (each gene from one of them).
    Default: "intermediate"."""
    rho: int | None = _library_rule("all `parents`", lambda s, f: _taken(s, "parents", f))
    """The parents of each child, 1 to `parents`. Default: all `parents`."""
    selection: Literal["comma", "plus"] | None = _library("comma")
    """"comma" (the next parents from the children) or "plus" (from parents and children).
    Default: "comma"."""
    step_sizes: Literal["one", "per_gene"] | None = _library("per_gene")
    """"one" step per genome or "per_gene". Default: "per_gene"."""
    initial_step: float | None = _library(0.3)
    """The first step, as a share of each gene's range, greater than 0 and at most 10. Default:
    0.3."""
    parallel_breeding: bool | None = _library(False)
    """Whether children are made on the thread pool, each from a random stream of its own: a run
    is repeatable either way, at any thread count, but True and False give different runs.
    Default: False."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    initial_genomes: Matrix | None = None
    """Genomes that open the first parents, one row of genes each, within the bounds, at most
    `parents`; the rest are drawn at random. Default: none."""
