"""The genomes: what a run's genes are."""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from typing import TYPE_CHECKING, Any

import numpy as np

from ..inputs import unread
from .base import (_I64_MIN, _SIZE_LIMIT, Bounds, Settings, _finite, _float, _number,
                   _rows_flat)

if TYPE_CHECKING:
    from numpy.typing import NDArray

    from .._brenvald import NeatNetwork

    # What a run of each genome gives back (runner.GenomeKind): the best genome, the
    # front's or population's genomes, AskTell.ask's and ask_one's.
    _Rows = tuple[NDArray[np.float64], NDArray[np.float64], NDArray[np.float64],
                  NDArray[np.float64]]
    _Bits = tuple[NDArray[np.bool_], NDArray[np.bool_], NDArray[np.bool_], NDArray[np.bool_]]
    _Whole = tuple[NDArray[np.int64], NDArray[np.int64], NDArray[np.int64], NDArray[np.int64]]
    _Networks = tuple[NeatNetwork, tuple[NeatNetwork, ...], list[NeatNetwork], NeatNetwork]


def _plain_bound(v: Any, whole: bool) -> bool:
    """A bound that passes every check of `_bounds_problem` at a glance: an int
    within 64 bits, or a finite float where fractions may be."""
    kind = type(v)
    if kind is float:
        return not whole and v - v == 0.0  # finite: inf - inf and NaN are NaN
    return kind is int and _I64_MIN <= v < 2 ** 63


def _plain_pairs(value: Any, whole: bool) -> bool:
    """Whether every gene of a long list passes `_plain_bound` and has its low at most its
    high, judged in a few passes over the whole list (False says nothing)."""
    flat = _rows_flat(value) if type(value) in (list, tuple) else None
    if flat is None or len(flat) != 2 * len(value) or set(map(len, value)) != {2}:
        return False
    kinds = set(map(type, flat))
    if kinds == {int}:
        try:
            bounds = np.fromiter(flat, dtype=np.int64, count=len(flat))
        except OverflowError:
            return False
    elif whole or not kinds <= {int, float}:
        return False
    else:
        # An int is compared with a float exactly as a float of it while within 2^53.
        if int in kinds and max(abs(v) for v in flat if type(v) is int) > 2 ** 53:
            return False
        bounds = np.array(flat, dtype=np.float64)
        if not np.isfinite(bounds).all():
            return False
    return bool((bounds[0::2] <= bounds[1::2]).all())


def _bounds_problem(value: Any, whole: bool) -> tuple[type[Exception], str] | None:
    """Bounds are one (low, high) pair of finite numbers, or whole numbers, per gene."""
    if isinstance(value, np.matrix):
        value = np.asarray(value)  # whose rows are matrices too, of one row each
    if isinstance(value, (Sequence, np.ndarray)) and not isinstance(value, str) \
            and not (isinstance(value, np.ndarray) and value.ndim == 0) \
            and len(value) > _SIZE_LIMIT:
        # By the count alone: looking at the genes of a genome too long to run would take
        # as long, and as much memory, as the genome.
        return ValueError, f"at most {_SIZE_LIMIT} (2^24) genes, got {len(value)}"
    found = _pairs_problem(value, whole)
    if found is None and len(value) == 2 and not any(type(pair) is tuple for pair in value):
        (a, b), (c, d) = value
        if a == b and c == d and a < c:
            # Both genes fixed, where the lows and the highs as two lists (pycma's bounds,
            # pymoo's xl and xu) would free them: refused rather than read so silently.
            low, high = _plain_number(a), _plain_number(c)
            return ValueError, (f"as pairs these fix both genes, at {low} and {high}: the "
                                "lows and the highs as two lists (pycma's bounds, pymoo's xl "
                                f"and xu) are written {[(low, high)] * 2}, two fixed genes "
                                f"as tuples; got {[[low, low], [high, high]]}")
    if found is not None and found[0] is ValueError and _two_lists(value, True):
        # The lows and the highs as two lists of more than two genes.
        return ValueError, (f"{found[1]}: the lows and the highs as two lists (pycma's "
                            "bounds, pymoo's xl and xu) are written as a pair per gene, "
                            "list(zip(lows, highs))")
    if found is None and _rows_shaped(value) and _two_lists(value, True) \
            and any(lo < hi for lo, hi in zip(*value)):
        # Two genes whose pairs, read as a row of lows over a row of highs, make a box too:
        # never guessed.
        (a, b), (c, d) = ((_plain_number(v) for v in row) for row in value)
        return ValueError, ("two rows of two numbers read two ways, as a (low, high) pair "
                            "per gene or as the lows over the highs (the (lb, ub) of pygmo's "
                            "get_bounds, pymoo's xl and xu, a (2, n) array): write the pairs "
                            f"as a list of tuples to say which, {[(a, b), (c, d)]} or "
                            f"{[(a, c), (b, d)]}; got {[[a, b], [c, d]]}")
    return found


def _rows_shaped(value: Any) -> bool:
    """Whether bounds come in a peer's shape of a row of lows and a row of highs: a 2-D
    array of two rows, two arrays, or a tuple of two lists (pygmo's get_bounds); a list of
    lists or of tuples, or a tuple of tuples (scipy's pairs), is a pair per gene."""
    if isinstance(value, np.ndarray):
        return value.ndim == 2 and len(value) == 2
    if not isinstance(value, (list, tuple)) or len(value) != 2:
        return False
    if all(isinstance(row, np.ndarray) and row.ndim == 1 for row in value):
        return True
    return isinstance(value, tuple) and all(type(row) is list for row in value)


def _two_lists(value: Any, any_length: bool = False) -> bool:
    """Whether bounds are two rows of numbers of one length above 2 (of any length where
    `any_length`), each low at most its high: pycma's [lows, highs]."""
    if len(value) != 2 or any(isinstance(row, (str, Mapping)) or
                              not isinstance(row, (Sequence, np.ndarray)) for row in value):
        return False
    lows, highs = value
    if len(lows) != len(highs) or len(lows) <= (0 if any_length else 2) \
            or not all(_number(v) for v in (*lows, *highs)):
        return False
    return all(lo <= hi for lo, hi in zip(lows, highs))


def _plain_number(v: Any) -> Any:
    if isinstance(v, np.longdouble):
        return float(v)  # the float64 it is read as; its item() is itself
    return v.item() if isinstance(v, np.generic) else v


def _pairs_problem(value: Any, whole: bool) -> tuple[type[Exception], str] | None:
    if isinstance(value, (str, Mapping)) or not isinstance(value, (Sequence, np.ndarray)):
        named = (": bounds by name, as bayes_opt's pbounds, are a bv.Space as the genome, "
                 "bv.Space({'x': bv.Uniform(low, high), ...})" if isinstance(value, Mapping)
                 else "")
        return TypeError, (f"must be a (low, high) pair per gene, got {type(value).__name__}"
                           f"{named}")
    if isinstance(value, np.ndarray) and value.ndim == 2 and value.shape[1] == 2:
        # A whole array at once when every gene passes; else gene by gene, for the message.
        if value.dtype.kind == "i" or value.dtype == np.float64 and not whole \
                and bool(np.isfinite(value).all()):
            if bool((value[:, 0] <= value[:, 1]).all()):
                return None
    if _plain_pairs(value, whole):
        return None
    for gene, pair in enumerate(value):
        if type(pair) in (tuple, list) and len(pair) == 2 and _plain_bound(pair[0], whole) \
                and _plain_bound(pair[1], whole) and pair[0] <= pair[1]:
            continue
        if isinstance(pair, (str, Mapping)) or not isinstance(pair, (Sequence, np.ndarray)) \
                or len(pair) != 2:
            ranged = (f": PyGAD's {{'low': l, 'high': h}} is the pair (l, h)"
                      if isinstance(pair, Mapping) and "low" in pair and "high" in pair else "")
            if len(value) == 2 and all(_number(v) for v in value):
                # pycma's [low, high] and DEAP's BOUND_LOW, BOUND_UP hold for every gene.
                low, high = (_plain_number(v) for v in value)
                ranged = (f": one pair for every gene, as pycma's [{low}, {high}], is written "
                          f"[({low}, {high})] * n for n genes")
            return ValueError, (f"gene {gene}'s bounds must be a (low, high) pair, got "
                                f"{pair!r}{ranged}")
        shown = "(" + ", ".join(str(v) for v in pair) + ")"
        if not all(_number(v) and _finite(v) for v in pair):
            # A Fraction, a Decimal or an array shows as the number it holds: name its type.
            other = [type(v).__name__ for v in pair if not _number(v) and v is not None
                     and not isinstance(v, (bool, np.bool_))]
            kind = f" ({other[0]}: give an int or a float)" if other else ""
            return ValueError, f"gene {gene}'s bounds must be finite numbers, got {shown}{kind}"
        if not whole and any(_float(v) is None for v in pair):
            return ValueError, (f"gene {gene}'s bounds must lie within the range of a 64-bit "
                                f"float, got {shown}")
        if whole and not all(isinstance(v, (int, np.integer)) or float(v).is_integer()
                             for v in pair):
            return ValueError, f"gene {gene}'s bounds must be whole numbers, got {shown}"
        if whole and not all(_I64_MIN <= int(v) < 2 ** 63 for v in pair):
            return ValueError, (f"gene {gene}'s bounds must lie within -2^63 and 2^63 - 1, "
                                f"got {shown}")
        if pair[0] > pair[1]:
            return ValueError, f"gene {gene}'s low bound is above its high bound: {shown}"
    return None


def _open_side(value: Any) -> str | None:
    """The note of bounds with a side left open, as scipy's None and ±inf leave one."""
    def open_side(v: Any) -> bool:
        return v is None or isinstance(v, (float, np.floating)) and bool(np.isinf(v))

    # Looked at only where the genes are few enough to run: a longer genome is refused
    # by its count alone.
    if isinstance(value, np.ndarray) and value.dtype.kind == "f":
        found = value.size <= 2 * _SIZE_LIMIT and bool(np.isinf(value).any())
    elif isinstance(value, (Sequence, np.ndarray)) and not isinstance(value, str) \
            and len(value) <= _SIZE_LIMIT:
        found = any(isinstance(p, (Sequence, np.ndarray)) and not isinstance(p, str)
                    and len(p) == 2 and any(open_side(v) for v in p) for p in value)
    else:
        found = False
    if not found:
        return None
    return ("a side left open, as scipy's None or ±inf leave one, has no counterpart here: "
            "every gene has a finite range, so give one wide enough to hold the answer")


def _scipy_bounds(value: Any, owner: str) -> Any:
    """scipy's Bounds(lb, ub) (known by its class name and attributes, scipy not needed)
    as the (low, high) pairs it means; anything else as given."""
    if type(value).__name__ != "Bounds" or not (hasattr(value, "lb") and hasattr(value, "ub")):
        return value
    for side, name in ((value.lb, "lb"), (value.ub, "ub")):
        lost = unread(side)
        if lost:
            raise TypeError(f"{owner}.bounds: a Bounds takes real numbers as {name}, got {lost}")
    try:
        lo = np.array(value.lb, dtype=np.float64)
        hi = np.array(value.ub, dtype=np.float64)
    except (TypeError, ValueError):
        raise TypeError(f"{owner}.bounds: a Bounds takes numbers or arrays of them as lb and "
                        "ub") from None
    if lo.ndim > 1 or hi.ndim > 1:
        raise ValueError(f"{owner}.bounds: a Bounds' lb and ub are numbers or 1-D arrays, got "
                         f"shapes {lo.shape} and {hi.shape}")
    if lo.size == 1 and hi.size == 1:
        # scipy broadcasts a single value (which its Bounds keeps as an array of one) to
        # every variable: how many, only the genome can say.
        raise ValueError(f"{owner}.bounds: Bounds({float(lo.reshape(-1)[0])}, "
                         f"{float(hi.reshape(-1)[0])}) gives every gene the same bounds, as "
                         "scipy broadcasts it, but says not how many genes there are: give lb "
                         "or ub as an array, one value per gene (for one gene, "
                         "bounds=[(low, high)])")
    if lo.ndim and hi.ndim and len(lo) != len(hi):
        raise ValueError(f"{owner}.bounds: a Bounds' lb has {len(lo)} values and its ub "
                         f"{len(hi)}: one per gene each")
    lo, hi = np.broadcast_arrays(lo, hi)
    if owner == "Integer" and all(np.asarray(side).dtype.kind in "iu"
                                  for side in (value.lb, value.ub)):
        # Whole numbers past 2^53 have no float of their own.
        lo, hi = np.broadcast_arrays(np.asarray(value.lb), np.asarray(value.ub))
        return [(int(a), int(b)) for a, b in zip(lo.reshape(-1), hi.reshape(-1))]
    return [(float(a), float(b)) for a, b in zip(lo, hi)]


# scipy's integrality= and pycma's integer_variables mark some genes whole.
_MIXED = ("the genes' kind is the genome's: every gene whole is bv.Integer(bounds=...); some "
          "whole and the others real is a bv.Space, bv.Space({'n': bv.IntRange(low, high), "
          "'x': bv.Uniform(low, high), ...}), a named parameter per gene")


# A genome draws nothing itself: the algorithm's stream draws the first genomes.
_GENOME_SEED = "the seed is the algorithm's, as algorithm=bv.Ga(seed=1)"


def _genome_peers() -> dict[str, str]:
    """Where PyGAD's, geneticalgorithm's, pymoo's and bayes_opt's names for a search
    space's parts go (a genome class's `_peer_names`)."""
    pairs = "the lows and the highs go as a (low, high) pair per gene, bounds=list(zip(lb, ub))"
    genes = "the number of genes is the number of (low, high) pairs, bounds=[(low, high)] * n"
    kind = ("the genes' kind is the genome's class: bv.Integer(bounds=...) for whole numbers, "
            "bv.Real(bounds=...) for reals, bv.Binary(length=n) for bits")
    start = ("the first genomes are drawn within bounds=; starts of your own are the "
             "algorithm's initial_genomes=")
    return {**dict.fromkeys(("lb", "ub", "xl", "xu", "lower", "upper"), pairs),
            **dict.fromkeys(("num_genes", "n_dim", "dimension", "n_var", "n", "dim", "ndim",
                             "dimensions", "size"), genes),
            **dict.fromkeys(("seed", "random_state", "rng"), _GENOME_SEED),
            **dict.fromkeys(("gene_type", "variable_type", "vtype"), kind),
            **dict.fromkeys(("init_range_low", "init_range_high"), start),
            "variable_boundaries": "geneticalgorithm's variable_boundaries, an (n, 2) array, "
                                   "is bounds= as it is",
            "gene_space": "PyGAD's gene_space of {'low': l, 'high': h} dicts is "
                          "bounds=[(l, h), ...] (with 'step': 1, of bv.Integer); a gene's list "
                          "of values is a bv.Space's bv.Choice([...])",
            "pbounds": "bayes_opt's pbounds are a bv.Space as the genome, "
                       "bv.Space({'x': bv.Uniform(2, 4), ...})",
            **dict.fromkeys(("integrality", "integer_variables"), _MIXED)}


class Genome(Settings):
    """The base of the genome classes."""

    _frameless = True

    if TYPE_CHECKING:
        def _genomes(self) -> tuple[Any, Any, Any, Any]: ...

    def __setattr__(self, name: str, value: Any) -> None:
        if name == "bounds":
            value = _scipy_bounds(value, type(self).__name__)
        super().__setattr__(name, value)


_GENOME_CLASSES = ("bv.Real(...), bv.Integer(...), bv.Binary(...), bv.Permutation(...), "
                   "bv.AdaptiveReal(...), bv.NetworkGenome(...) or bv.gp.Gp(...)")


class Binary(Genome):
    """Bit strings of `length` bits."""

    _type = "binary"
    _peer_names = {**_genome_peers(),
                   **dict.fromkeys(("num_genes", "n_dim", "dimension", "n_var", "n", "dim",
                                    "ndim", "dimensions", "size", "n_bits", "nbits", "bits",
                                    "num_bits"),
                                   "the number of bits is length="),
                   "bounds": "a Binary's genes are bits, 0 or 1: their number is length=",
                   "variable_boundaries": "a Binary's genes are bits, 0 or 1: their number is "
                                          "length="}
    _doc = {"length": "The number of bits (genes)."}
    length: int
    """The number of bits (genes)."""

    if TYPE_CHECKING:
        def _genomes(self) -> _Bits: ...


class Integer(Genome):
    """Whole numbers, each gene within its (low, high) pair of `bounds`."""

    _type = "integer"
    _doc = {"bounds": "One (low, high) pair of whole numbers per gene, both included (or "
                      "scipy's Bounds(lb, ub), arrays of a value per gene)."}
    _peer_names = _genome_peers()
    _peer_values = {"bounds": _open_side}
    _own_check = frozenset({"bounds"})
    bounds: Sequence[tuple[int, int]] | Sequence[Sequence[int]] | np.ndarray
    """One (low, high) pair of whole numbers per gene, both included (or scipy's Bounds(lb, ub),
    arrays of a value per gene)."""

    if TYPE_CHECKING:
        def _genomes(self) -> _Whole: ...

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        return _bounds_problem(value, whole=True)

    def to_dict(self) -> dict[str, Any]:
        out = super().to_dict()
        # The module reads whole numbers here, and 2.0 is not one to it.
        out["bounds"] = [[int(v) for v in pair] for pair in out["bounds"]]
        return out


class Real(Genome):
    """Real numbers, each gene within its (low, high) pair of `bounds`."""

    _type = "real"
    _doc = {"bounds": "One (low, high) pair of finite numbers per gene, both included (or "
                      "scipy's Bounds(lb, ub), arrays of a value per gene)."}
    _peer_names = _genome_peers()
    _peer_values = {"bounds": _open_side}
    _own_check = frozenset({"bounds"})
    bounds: Bounds
    """One (low, high) pair of finite numbers per gene, both included (or scipy's Bounds(lb, ub),
    arrays of a value per gene)."""

    if TYPE_CHECKING:
        def _genomes(self) -> _Rows: ...

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        return _bounds_problem(value, whole=False)


class Permutation(Genome):
    """Orderings of the numbers 0 to `length` - 1."""

    _type = "permutation"
    _peer_names = {**dict.fromkeys(("num_genes", "n_dim", "dimension", "n_var", "n", "dim",
                                    "ndim", "dimensions", "size"),
                                   "the number of elements ordered is length="),
                   **dict.fromkeys(("seed", "random_state", "rng"), _GENOME_SEED)}
    _doc = {"length": "The number of elements ordered."}
    length: int
    """The number of elements ordered."""

    if TYPE_CHECKING:
        def _genomes(self) -> _Whole: ...


class AdaptiveReal(Genome):
    """Real numbers that carry their own mutation step, which SelfAdaptiveMutation adapts
    (Ga, LocalSearch, Islands and the several-objective algorithms; Es keeps its steps
    itself, on a Real genome)."""

    _type = "adaptive_real"
    _doc = {"bounds": "One (low, high) pair of finite numbers per gene, both included (or "
                      "scipy's Bounds(lb, ub), arrays of a value per gene).",
            "initial_step": "The step every genome starts with, as a share of each gene's "
                            "range (0.1 is a tenth of it)."}
    _peer_names = _genome_peers()
    _peer_values = {"bounds": _open_side}
    _own_check = frozenset({"bounds"})
    bounds: Bounds
    """One (low, high) pair of finite numbers per gene, both included (or scipy's Bounds(lb, ub),
    arrays of a value per gene)."""
    initial_step: float
    """The step every genome starts with, as a share of each gene's range (0.1 is a tenth of it)."""

    if TYPE_CHECKING:
        def _genomes(self) -> _Rows: ...

    def _check(self, name: str, value: Any) -> tuple[type[Exception], str] | None:
        return _bounds_problem(value, whole=False) if name == "bounds" else None


class NetworkGenome(Genome):
    """Neural networks of `inputs` inputs and `outputs` outputs (Neat's genome)."""

    _type = "network"
    _peer_names = {"num_inputs": "a NEAT configuration's num_inputs is inputs=",
                   "num_outputs": "a NEAT configuration's num_outputs is outputs=",
                   "num_hidden": "the first networks have no hidden nodes; networks of your own "
                                 "open the first population as bv.Neat(initial_genomes=...)",
                   "feed_forward": "whether networks stay free of cycles is "
                                   "bv.Neat(feed_forward=...)",
                   "initial_connection": "the first networks' connections are "
                                         "bv.Neat(initial=...)"}
    _doc = {"inputs": "The network's inputs (a bias input is added).",
            "outputs": "The network's outputs."}
    inputs: int
    """The network's inputs (a bias input is added)."""
    outputs: int
    """The network's outputs."""

    if TYPE_CHECKING:
        def _genomes(self) -> _Networks: ...
