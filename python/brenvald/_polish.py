"""De's polish: De on its share of the evaluation budget, then a local method from its best
on the rest, merged into one result. The local method is Mma by forward differences when
the constraints are functions, Lbfgsb (its gradients by differences unless given) when
there are none."""

from __future__ import annotations

import contextlib
import contextvars
import dataclasses
import json
import math
import os
import re
import time
from collections.abc import Callable, Iterator, Mapping
from typing import TYPE_CHECKING, Any

import numpy as np

from . import _brenvald
from ._beside import open_regular, replace_text
from ._constraints import Constraints, constraint_set, difference_calls
from ._warn import warn
from .history import History
from .processes import Processes
from .settings import De, Lbfgsb, Mma, Real, Run, Stop
from .settings.de import _DE_POLISH, _DE_SWEEP, _DE_SWEEP_AWAY, _DE_SWEEP_FINE, \
    _DE_SWEEP_FINE_CALLS, _DE_SWEEP_FINE_EARLY, _DE_SWEEP_FINE_GAIN, _DE_SWEEP_FINE_PROBE, \
    _DE_SWEEP_FINE_STEP, _DE_SWEEP_FINE_STILL, _DE_SWEEP_FINE_TAIL, _DE_SWEEP_IDLE, \
    _DE_SWEEP_REFINE, _DE_SWEEP_WALK
from .space import Space, held, real_genes, reals_only

if TYPE_CHECKING:
    from .runner import Result

_FITNESS = _brenvald._watched_kinds["fitness"]
_HERE = _brenvald._watched_kinds["processes_here"]
# The seconds of calls a round of the sweep's rows may cost on this thread under
# parallel=True before the pool's threads take it: about what a run of its own costs.
_THREADS = 5e-4

# Set while run_polished runs a phase: the De phase's run writes the checkpoint whose
# record beside it this run keeps.
_PHASE: contextvars.ContextVar[bool] = contextvars.ContextVar("_PHASE", default=False)


# Why the package's polish is left out on a Space with whole genes.
_WHOLE_GENES = ("on a bv.Space with an IntRange or a Choice the package leaves the polish "
                "out: give polish=... to polish its real genes, the others held at De's best")


def polish_of(given: dict[str, Any]) -> tuple[De, float, bool] | None:
    """The De whose run is polished, the share kept for the polish and whether it was
    given; None for a run without one. Left out, the package's share holds where the
    polish can follow the run: a Real genome (or a Space of reals alone, without
    constraint functions), an evaluation budget, constraints as functions or none, and
    no `l_shade` or asynchronous mode (the module's own ways). A
    resumed run takes the saved run's share, which the record beside its checkpoint
    holds (none beside it: a run without a polish). A record a run without a polish
    removes is kept in given["forgotten"], for kept_on_failure."""
    config, algorithm = given["config"], given["algorithm"]
    if config is not None and not isinstance(config, Run):
        return None  # a dict or JSON text runs as the module reads it
    de = config.algorithm if isinstance(config, Run) else algorithm
    if not isinstance(de, De):
        return None
    if _PHASE.get():
        return None  # a phase of a polished run
    found = _polish_of(given, config, de)
    if found is None:
        if de.polish_sweep or de.polish_sweep_refine or de.polish_sweep_idle is not None \
                or de.polish_sweep_away is not None or de.polish_sweep_fine is not None \
                or de.polish_sweep_fine_early is not None:
            error = _refused_sweep("it sweeps from the best of the polish's local method, and "
                                   "this run has no polish (polish=0, or a run the package "
                                   "does not polish): give polish=... with it, or leave it out"
                                   ) if de.polish_sweep else _refused_refine(
                "it walks the points of the polish's sweep, and this run has no polish "
                "(polish=0, or a run the package does not polish): give polish=... with it, "
                "or leave it out") if de.polish_sweep_refine else _refused_idle(
                "it ends the polish's sweeps, and this run has no polish (polish=0, or a run "
                "the package does not polish): give polish=... with it, or leave it out"
            ) if de.polish_sweep_idle is not None else _refused_away(
                "it walks beside the polish's sweep, and this run has no polish (polish=0, or "
                "a run the package does not polish): give polish=... with it, or leave it out"
            ) if de.polish_sweep_away is not None else _refused_fine(
                "it ends the polish's sweeps, and this run has no polish (polish=0, or a run the "
                "package does not polish): give polish=... with it, or leave it out"
            ) if de.polish_sweep_fine is not None else _refused_early(
                "it keeps calls for the polish's small steps, and this run has no polish "
                "(polish=0, or a run the package does not polish): give polish=... with it, or "
                "leave it out")
            genome = config.genome if isinstance(config, Run) else given["genome"]
            if (note := _unpolished_space(genome, given["constraints"])) is not None \
                    and de.polish != 0:
                error.add_note(note)
            elif isinstance(genome, Space) and not reals_only(genome) and de.polish is None:
                error.add_note(_WHOLE_GENES)
            raise error
        given["forgotten"] = forget_polish(given)
        return found
    de, share, explicit = found
    if de.polish_sweep is None and constraint_set(given["constraints"]) is None:
        # The package's sweep where the polish runs on the score alone (a run with
        # constraint functions polishes with Mma, whose feasible set a gene moved alone
        # would leave).
        de = dataclasses.replace(de, polish_sweep=_DE_SWEEP)
    elif de.polish_sweep == 0:
        if de.polish_sweep_refine:
            raise _refused_refine("it walks the points of the polish's sweep, and this run "
                                  "has none (polish_sweep=0, or a resumed run saved without "
                                  "it): leave it out, or give polish_sweep=... with it")
        if de.polish_sweep_idle is not None:
            raise _refused_idle("it ends the polish's sweeps, and this run has none "
                                "(polish_sweep=0, or a resumed run saved without it): leave "
                                "it out, or give polish_sweep=... with it")
        if de.polish_sweep_away is not None:
            raise _refused_away("it walks beside the polish's sweep, and this run has none "
                                "(polish_sweep=0, or a resumed run saved without it): leave "
                                "it out, or give polish_sweep=... with it")
        if de.polish_sweep_fine is not None:
            raise _refused_fine("it ends the polish's sweeps, and this run has none "
                                "(polish_sweep=0, or a resumed run saved without it): leave "
                                "it out, or give polish_sweep=... with it")
        if de.polish_sweep_fine_early is not None:
            raise _refused_early("it keeps calls for the small steps at the end of the "
                                 "polish's sweeps, and this run has none (polish_sweep=0, or a "
                                 "resumed run saved without it): leave it out, or give "
                                 "polish_sweep=... with it")
        de = dataclasses.replace(de, polish_sweep=None)
    if de.polish_sweep is not None and de.polish_sweep_refine is None:
        de = dataclasses.replace(de, polish_sweep_refine=_DE_SWEEP_REFINE)
    if de.polish_sweep is not None and de.polish_sweep_idle is None:
        de = dataclasses.replace(de, polish_sweep_idle=_DE_SWEEP_IDLE)
    if de.polish_sweep is not None and de.polish_sweep_away is None:
        de = dataclasses.replace(de, polish_sweep_away=_DE_SWEEP_AWAY)
    if de.polish_sweep is not None and de.polish_sweep_fine is None:
        de = dataclasses.replace(de, polish_sweep_fine=_DE_SWEEP_FINE)
    if de.polish_sweep is not None and not de.polish_sweep_fine and de.polish_sweep_fine_early:
        raise _refused_early("it keeps calls for the polish's small steps, and this run takes "
                             "none (polish_sweep_fine=False, or a resumed run saved without "
                             "them): leave it out, or give polish_sweep_fine=True with it")
    if de.polish_sweep is not None and de.polish_sweep_fine \
            and de.polish_sweep_fine_early is None:
        de = dataclasses.replace(de, polish_sweep_fine_early=_DE_SWEEP_FINE_EARLY)
    return de, share, explicit


def _polish_of(given: Mapping[str, Any], config: Any, de: De) -> tuple[De, float, bool] | None:
    resume = given["resume"]
    kind = None if resume is None else _saved_type(resume)
    if kind is not None and kind not in ("de", "mma", "lbfgsb"):
        # Saved by another algorithm (islands, a GA, ...), never by a phase of a polished
        # De: the run refuses it as one with other settings, naming them.
        return None
    if resume is not None and kind is not None:
        side = _side(resume)
        share: Any = None if side is None else side.get("share")
        if side is not None and (type(share) not in (int, float) or not 0 < share <= 0.5):
            raise _unreadable(resume)
        saved = 0.0 if side is None and kind == "de" else None if side is None \
            else float(share)
        recorded = None if side is None else side.get("sweep")
        if recorded is not None and (type(recorded) is not int or not 2 <= recorded < 2 ** 64):
            raise _unreadable(resume)
        functions = constraint_set(given["constraints"]) is not None
        # The local method follows the constraint functions or the score alone, as the run
        # that saved chose it: a sweep recorded, or Lbfgsb's save, is a polish without them.
        without = kind == "lbfgsb" or kind == "de" and bool(recorded) \
            and de.polish_sweep is None
        if functions and without or not functions and kind == "mma":
            raise _other_local_method(resume, without)
        if side is not None and de.polish_sweep is not None \
                and recorded != (de.polish_sweep or None):
            raise _other_settings(resume, f"De.polish_sweep {recorded or 'none'}")
        if side is not None and de.polish_sweep is None:
            # Left out, the sweep is the saved run's, as its record says (0: none).
            de = dataclasses.replace(de, polish_sweep=recorded or 0)
        walks = None if side is None else side.get("refine")
        if walks is not None and (type(walks) is not int or not 1 <= walks < 2 ** 64
                                  or recorded is None):
            raise _unreadable(resume)
        if side is not None and de.polish_sweep_refine is not None \
                and walks != (de.polish_sweep_refine or None):
            raise _other_settings(resume, f"De.polish_sweep_refine {walks or 'none'}")
        if side is not None and de.polish_sweep_refine is None:
            # (A record from before the walks has none: the saved run walked none.)
            de = dataclasses.replace(de, polish_sweep_refine=walks or 0)
        idle = None if side is None else side.get("idle", 1 if recorded is not None else None)
        if idle is not None and (type(idle) is not int or not 0 <= idle < 2 ** 64
                                 or recorded is None):
            raise _unreadable(resume)
        if side is not None and de.polish_sweep_idle is not None and recorded is not None \
                and idle != de.polish_sweep_idle:
            raise _other_settings(resume, f"De.polish_sweep_idle {idle}")
        if side is not None and de.polish_sweep_idle is None and idle is not None:
            # (A record from before the setting has none: its sweeps ended after one idle.)
            de = dataclasses.replace(de, polish_sweep_idle=idle)
        # (A record from before each switch has none: its walks were the best points', its
        # sweeps ended without the small steps.)
        de = _saved_switch(de, "polish_sweep_away", side, "away", recorded, resume)
        de = _saved_switch(de, "polish_sweep_fine", side, "fine", recorded, resume)
        de = _saved_switch(de, "polish_sweep_fine_early", side, "early", recorded, resume)
        if de.polish is not None and saved is not None and float(de.polish) != saved:
            path = os.fsdecode(os.fspath(resume))
            # No record beside it (a run without a polish, or a file older than the
            # polish): say so, as there is no record to look at.
            why = "as the record beside it says" if side is not None else \
                f"as no record of a polish lies beside it ({_side_path(resume)})"
            raise ValueError(
                f"{path} was saved by a run with other settings: resume with the genome, "
                "objectives and algorithm settings that saved it (De.polish "
                f"{'none' if not saved else saved}, {why})")
        stop = config.stop if isinstance(config, Run) else given["stop"]
        if saved == 0.0 or (de.polish is None and kind == "de"
                            and (stop is None or stop.evaluations is None)):
            # Resumed under a stop with no budget to share, De goes on alone, as it runs
            # from the start under such a stop.
            return None
        # A save of the polish without the record: run_polished says what is missing.
        return de, 0.0 if saved is None else saved, de.polish is not None
    if de.polish is not None:
        return None if de.polish == 0 else (de, float(de.polish), True)
    genome = config.genome if isinstance(config, Run) else given["genome"]
    stop = config.stop if isinstance(config, Run) else given["stop"]
    constraints = given["constraints"]
    if isinstance(genome, Space):
        if _unpolished_space(genome, constraints) is not None:
            return None
        if not reals_only(genome):
            # Polished where polish= is given: held at De's best, the whole genes keep
            # what its share of the budget found, which raced worse on the worst seeds
            # than De on the whole budget.
            return None
    elif type(genome) is not Real:
        return None
    if stop is None or stop.evaluations is None \
            or de.l_shade is not None or de.asynchronous \
            or given["gradient"] is not None or given["combined_gradient"] \
            or (constraint_set(constraints) is None
                and (isinstance(constraints, bool) or constraints != 0)) \
            or (given["problem"] is not None and _problem_constrained(given["problem"])):
        return None
    return de, _DE_POLISH, False


def _unpolished_space(genome: Any, constraints: Any) -> str | None:
    """Why the polish does not step on `genome`, a Space; None where it does (no
    constraint functions: it steps on the real genes, the whole ones held at De's best)
    or for another genome."""
    if not isinstance(genome, Space):
        return None
    if constraint_set(constraints) is not None:
        return ("with constraint functions the polish's local method is Mma, which takes no "
                "bv.Space: give a bv.Real genome, or leave polish out")
    return None


def forget_polish(given: Mapping[str, Any]) -> _Kept | None:
    """A De run without a polish saving where one saved with it: the record of that
    run's De phase beside the checkpoint would read as this run's. The record as it was,
    for kept_on_failure to put back."""
    checkpoint = given["checkpoint"]
    if checkpoint is None or given["checkpoint_every"] is None:
        return None
    kept = _Kept(checkpoint)
    try:
        os.remove(_side_path(checkpoint))
    except FileNotFoundError:
        return None
    return kept


@contextlib.contextmanager
def kept_on_failure(kept: _Kept | None) -> Iterator[None]:
    """Puts back the record `kept` when the run fails before its first save."""
    try:
        yield
    except BaseException:
        if kept is not None:
            kept.restore()
        raise


def _side(path: Any) -> dict[str, Any] | None:
    try:
        with open_regular(_side_path(path)) as f:
            side = json.load(f)
    except FileNotFoundError:
        return None
    except (OSError, ValueError, RecursionError):  # nested past the reader's depth: no record
        return {}
    return side if isinstance(side, dict) else {}


def _problem_constrained(problem: Any) -> bool:
    from .runner import _problem_constraints
    from .settings import to_json
    return bool(_problem_constraints(problem if isinstance(problem, str) else to_json(problem)))


def _saved_switch(de: De, name: str, side: dict[str, Any] | None, key: str, recorded: Any,
                  resume: Any) -> De:
    """De with its switch `name` of the sweep's (True or False) the saved run's, which the
    record beside the checkpoint keeps as `key` (off where a record with the sweep has
    none); one given other than the saved run's is refused."""
    if side is None:
        return de
    saved = side.get(key, False if recorded is not None else None)
    if saved is not None and (type(saved) is not bool or recorded is None):
        raise _unreadable(resume)
    given = getattr(de, name)
    if given is not None and recorded is not None and saved != bool(given):
        raise _other_settings(resume, f"De.{name} {saved}")
    if given is None and saved is not None:
        switched: dict[str, Any] = {name: saved}
        return dataclasses.replace(de, **switched)
    return de


def _refused(reason: str) -> ValueError:
    return ValueError(f"De.polish: {reason}")


def _refused_sweep(reason: str) -> ValueError:
    return ValueError(f"De.polish_sweep: {reason}")


def _refused_refine(reason: str) -> ValueError:
    return ValueError(f"De.polish_sweep_refine: {reason}")


def _refused_idle(reason: str) -> ValueError:
    return ValueError(f"De.polish_sweep_idle: {reason}")


def _refused_away(reason: str) -> ValueError:
    return ValueError(f"De.polish_sweep_away: {reason}")


def _refused_fine(reason: str) -> ValueError:
    return ValueError(f"De.polish_sweep_fine: {reason}")


def _refused_early(reason: str) -> ValueError:
    return ValueError(f"De.polish_sweep_fine_early: {reason}")


def _unreadable(resume: Any) -> ValueError:
    return _refused(f"{_side_path(resume)}, the record of the polish beside the checkpoint, "
                    "could not be read as one: resume with the record the run wrote")


def _other_settings(resume: Any, said: str) -> ValueError:
    """The refusal of a resume whose record beside the checkpoint says `said` of a setting
    given otherwise here."""
    return ValueError(f"{os.fsdecode(os.fspath(resume))} was saved by a run with other "
                      "settings: resume with the genome, objectives and algorithm settings "
                      f"that saved it ({said}, as the record beside it says)")


def _other_local_method(resume: Any, without: bool) -> ValueError:
    """The refusal of a resume given constraint functions where the saved De's polish ran
    without them (`without`), or none where it ran with them."""
    ran = ("without constraint functions (Lbfgsb on the score alone, then its sweep)"
           if without else "with constraint functions (Mma, which follows them)")
    give = "without constraints=" if without else "with the constraints= it was saved with"
    return ValueError(f"{os.fsdecode(os.fspath(resume))} was saved by a De whose polish runs "
                      f"{ran}: a resume keeps the saved run's local method, so resume {give}, "
                      "or start afresh (leave out resume=, and save to another path to keep "
                      "the file)")


def _side_path(path: Any) -> str:
    return os.fsdecode(os.fspath(path)) + ".polish"


def _saved_type(path: Any) -> str | None:
    try:
        record = json.loads(_brenvald._saved_settings(path))
    except (OSError, ValueError, TypeError, RecursionError):
        return None  # the De phase's run says what is wrong with the file
    algorithm = record.get("algorithm") if isinstance(record, Mapping) else None
    return algorithm.get("type") if isinstance(algorithm, Mapping) else None


def _plain(value: Any) -> Any:
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, np.generic):
        return value.item()
    return value


def _write_side(path: Any, summary: dict[str, Any]) -> None:
    replace_text(_side_path(path), json.dumps(summary))


class _Kept:
    """The record beside a checkpoint as it was before a run wrote its own: put back when
    the run fails before its first save (a resume refused, a file misnamed), so that the
    checkpoint left there still has its record."""

    def __init__(self, checkpoint: Any) -> None:
        self.checkpoint = checkpoint
        if checkpoint is None:
            return
        self.signature = _signature(checkpoint)
        try:
            with open_regular(_side_path(checkpoint)) as f:
                self.text: str | None = f.read()
        except (OSError, ValueError):
            self.text = None

    def restore(self) -> None:
        if self.checkpoint is None or _signature(self.checkpoint) != self.signature:
            return  # saved since: the record written is that save's
        try:
            if self.text is None:
                os.remove(_side_path(self.checkpoint))
            else:
                replace_text(_side_path(self.checkpoint), self.text)
        except OSError:
            pass  # the run's own error says more


def _signature(path: Any) -> Any:
    try:
        st = os.stat(path)
    except OSError:
        return None
    return st.st_ino, st.st_mtime_ns, st.st_size


def _read_side(resume: Any, start: list[float], space: Space | None = None
               ) -> dict[str, Any]:
    side = _side_path(resume)
    try:
        with open_regular(side) as f:
            summary = json.load(f)
    except (OSError, ValueError, RecursionError) as e:
        raise _refused(f"{os.fsdecode(os.fspath(resume))} was saved while De's best was being "
                       f"polished: the record of the De phase beside it ({side}) is needed to "
                       f"resume it, and it could not be read ({e})") from None
    best = summary.get("best_genome") if isinstance(summary, dict) else None
    if space is not None and best != start and isinstance(best, list) \
            and len(best) == space.genes and all(type(v) in (int, float) for v in best):
        # A Space's polish starts from the genes of De's best that move. (One saved with
        # them all, by a Space of reals alone, is told apart by the phase's run.)
        best = held(space, best).moving(best)
    if not isinstance(summary, dict) or best != start:
        raise _refused(f"{side} is the record of another run than the one saved in "
                       f"{os.fsdecode(os.fspath(resume))}")
    if not _readable_de(summary):
        # De's result is the merged result's first part: a record edited or damaged from
        # outside would give it a count, a best or a population no run made.
        raise _unreadable(resume)
    return summary


# The stop reasons a run gives.
_REASONS = ("generations", "evaluations", "target", "time", "stagnation", "converged",
            "aborted", "stalled", "other")


def _readable_de(summary: Mapping[str, Any]) -> bool:
    """Whether the record's result of De's phase holds what `_summary` writes: counts,
    a best score that is a number (or none), a stop reason, a sense, and a population
    and history whose columns are lists of numbers of one length."""
    def number(value: Any, low: float = -math.inf, nan: bool = False) -> bool:
        return type(value) in (int, float) and (value >= low or nan and value != value)

    def count(value: Any) -> bool:
        return type(value) is int and 0 <= value < 2 ** 63

    def numbers(values: Any, width: int | None = None) -> bool:
        if not isinstance(values, list):
            return False
        if width is None:
            return all(v is None or number(v, nan=True) for v in values)
        return all(isinstance(row, list) and len(row) == width and numbers(row)
                   for row in values)

    def columns(record: Any, rows: list[str]) -> bool:
        if not isinstance(record, dict) or not all(isinstance(k, str) for k in record):
            return False
        width = len(summary["best_genome"])
        if not all(numbers(v, width if k in rows else None) for k, v in record.items()):
            return False
        return len({len(v) for v in record.values()}) <= 1

    best = summary.get("best_fitness")
    return count(summary.get("generations")) and count(summary.get("evaluations")) \
        and (best is None or number(best)) \
        and ("violation" not in summary or number(summary["violation"], 0.0)) \
        and summary.get("stop_reason") in _REASONS \
        and summary.get("sense") in ("minimize", "maximize") \
        and ("constraint_values" not in summary or numbers(summary["constraint_values"])) \
        and ("population" not in summary or columns(summary["population"], ["genomes"])) \
        and ("history" not in summary or columns(summary["history"], []))


def _saved_start(path: Any) -> list[float] | None:
    try:
        record = json.loads(_brenvald._saved_settings(path))
        start = record["algorithm"]["initial_genome"]
    except (OSError, ValueError, TypeError, KeyError, RecursionError):
        return None
    return [float(v) for v in start] if isinstance(start, list) else None


def in_phase() -> bool:
    """Whether this thread's run is a phase of a polished run, whose warnings about its
    best only the merged result gives."""
    return _PHASE.get()


# Set while run_polished runs its local method: what a run that ended "converged" met of
# scores or gradients that were not finite, said by the polish in its own words.
_MET: contextvars.ContextVar[list[str] | None] = contextvars.ContextVar("_MET", default=None)


def note_met(said: str) -> None:
    if (held := _MET.get()) is not None:
        held.append(said)


def _quiet(call: Callable[[], Any]) -> Any:
    """The call's result; the warnings about its best are left to the merged result. (Its
    other warnings pass under the caller's filters as they come: catching them would swap
    the process's filters and display, which runs on other threads share.)"""
    token = _PHASE.set(True)
    try:
        return call()
    finally:
        _PHASE.reset(token)


def _offset(on_generation: Callable[..., Any] | None, generations: int, evaluations: int,
            seconds: float) -> Callable[..., Any] | None:
    if on_generation is None:
        return None

    def offset(generation: Any, spent: Any, elapsed: Any, *rest: Any) -> Any:
        return on_generation(generation + generations, spent + evaluations,
                             elapsed + seconds, *rest)
    return offset


class _HeldSnapshot:
    """A snapshot of the polish's box read as the whole Space's: its held genes put back."""

    def __init__(self, snapshot: Any, box: Any) -> None:
        self._snapshot, self._box = snapshot, box

    def genomes(self) -> np.ndarray | None:
        rows = self._snapshot.genomes()
        return None if rows is None else np.array([self._box.put_back(r) for r in rows])

    def values(self) -> Any:
        return self._snapshot.values()

    def violations(self) -> Any:
        return self._snapshot.violations()


def _held_observer(on_generation: Callable[..., Any] | None, box: Any
                   ) -> Callable[..., Any] | None:
    """`on_generation` of the polish on a Space's box: the genomes it is given are the whole
    Space's, as De's phase gives them."""
    if on_generation is None:
        return None

    def observe(generation: Any, spent: Any, elapsed: Any, score: Any, genome: Any,
                snapshot: Any, *rest: Any) -> Any:
        return on_generation(generation, spent, elapsed, score,
                             None if genome is None else box.put_back(genome),
                             None if snapshot is None else _HeldSnapshot(snapshot, box), *rest)
    return observe


def _better(polished: Mapping[str, Any], first: Mapping[str, Any]) -> bool:
    """Whether the polished best replaces De's: better as De ranks them, the smaller
    violation first (a feasible point over an infeasible one), then the score."""
    score = polished.get("best_fitness")
    if score is None or not math.isfinite(score):
        return False
    kept = first.get("best_fitness")
    if kept is None:
        return True
    broken, kept_broken = polished.get("violation", 0.0), first.get("violation", 0.0)
    if broken != kept_broken:
        # Where De found no feasible point, one that breaks the constraints less is better.
        return bool(broken < kept_broken)
    return bool(score < kept) if first["sense"] == "minimize" else bool(score > kept)


def _history(first: Mapping[str, Any], second: History | None, objectives: Any,
             resumed_from: Any) -> History:
    # (A polish saved without history resumed with it: the rows start after the save.)
    columns = {name: np.asarray(column) for name, column in first.get("history", {}).items()}
    if second is not None:
        # The local method's first row, its start, is a generation of its own.
        shifts = {"generation": first["generations"] + 1, "evaluations": first["evaluations"],
                  "seconds": first["seconds"]}
        for name, column in second.items():
            tail = np.asarray(column) + shifts.get(name, 0)
            columns[name] = tail if name not in columns else \
                np.concatenate([columns[name], tail.astype(columns[name].dtype)])
    return History(columns, objectives, None,
                   None if resumed_from is None else os.fspath(resumed_from))


def _de_part(first: Mapping[str, Any]) -> dict[str, Any]:
    """The result of De's phase, from its summary."""
    part = {k: v for k, v in first.items()
            if k not in ("sense", "history", "population", "share", "sweep", "refine",
                         "idle", "away", "fine", "early", "probed")}
    part["best_genome"] = np.asarray(part["best_genome"], dtype=np.float64)
    if "constraint_values" in part:
        part["constraint_values"] = np.asarray(part["constraint_values"], dtype=np.float64)
    return part


def _summary(result: Mapping[str, Any], sense: str) -> dict[str, Any]:
    # (A Space's named values are the merged result's, of its own best genome.)
    summary = {k: _plain(v) for k, v in result.items() if k not in ("history", "best_params")}
    summary["sense"] = sense
    if "history" in result:
        summary["history"] = {k: _plain(v) for k, v in result["history"].items()}
    population = getattr(result, "population", None)
    if population is not None:
        summary["population"] = {k: _plain(v) for k, v in population.items() if k != "params"}
    return summary


def _named(out: Result, space: Space | None) -> Result:
    if space is not None:
        space.name_result(out)
    return out


class _Counted:
    """The fitness, counting its calls (a batch's genomes each), for the local method's
    calls made before it refuses a returned violation."""

    def __init__(self, fitness: Callable[..., Any], batch: bool) -> None:
        self.fitness, self.batch, self.calls = fitness, batch, 0

    def __call__(self, x: Any) -> Any:
        self.calls += len(x) if self.batch else 1
        return self.fitness(x)


def _first_asked(run: Callable[..., Any], kw: Mapping[str, Any], calls: int) -> int:
    """The genomes the first generation of the local run `kw` asks of a built-in problem,
    whose calls the package does not count: its start alone where the problem gives its
    gradient, with a call a free gene (`calls`) where the run takes differences, as the
    module counts a run stopped there; `calls` where it can't say (or would call the user's
    constraint functions to say it)."""
    if kw.get("problem") is None or kw.get("fitness") is not None \
            or constraint_set(kw.get("constraints")) is not None:
        return calls
    probe = dict(kw, stop=Stop(evaluations=1), parallel=False, history=False,
                 on_generation=None, control=None, checkpoint=None, checkpoint_every=None,
                 resume=None, verbose=False, on_stage=None, on_stage_finished=None)
    token = _MET.set(None)
    try:
        return min(int(_quiet(lambda: run(**probe))["evaluations"]), calls)
    except (Exception, KeyboardInterrupt):
        return calls  # (a second Ctrl-C here is the same stop)
    finally:
        _MET.reset(token)


def _no_start(text: str, made: int, calls: int) -> str | None:
    """Why the local method refused De's best as its start, from its refusal; None for
    any other error. `made` calls so far, `calls` those of the start and its differences."""
    module = "invalid setting `initial_genome`: "
    if text.startswith(module):
        return text[len(module):]
    if made > calls:
        return None  # past its start: the local method's own error
    found = re.match(r"the fitness is \S+ at the forward-difference point of gene \d+", text)
    if found is not None:
        return found.group(0)
    if text.startswith("Mma needs a valid score at "):
        return "the fitness returned None (invalid) at a point beside it"
    return None


def run_polished(run: Callable[..., Result], given: dict[str, Any],
                 polish: tuple[De, float, bool]) -> Result:
    """`run` for a De with `polish`: the De phase, then the local method's."""
    from .runner import _NOT_A_MINIMUM, Population, Result, _warn_nothing_valid

    kw = dict(given)
    owner = os.getpid()
    config = kw.pop("config")
    if config is not None:
        if not isinstance(config, Run):
            raise _refused("give De(polish=...) as a bv.Run or as run's algorithm=; a dict or "
                           "JSON text runs as the module reads it, which has no polish")
        kw.update(genome=config.genome, algorithm=config.algorithm,
                  objectives=config.objectives, stop=config.stop)
    genome, stop = kw["genome"], kw["stop"]
    de, share, explicit = polish
    # A Space of reals alone is a box of real genes, its values named in the result; on
    # one with whole genes the polish steps on the real ones, the others held at De's best.
    space = genome if isinstance(genome, Space) else None
    whole = space is not None and not reals_only(space)
    unfit = _unpolished_space(genome, kw["constraints"])
    if not isinstance(genome, Real) and (space is None or unfit is not None):
        error = _refused(f"the local method steps on real genes: polish takes a bv.Real "
                         f"genome, got {type(genome).__name__}")
        if unfit is not None:
            error.add_note(unfit)
        raise error
    if stop is None or stop.evaluations is None:
        raise _refused("the polish spends a share of the evaluation budget, which the stop "
                       "must name: give Stop(evaluations=...)")
    problem = kw["problem"]
    text = None
    if problem is not None:
        from .settings import to_json
        text = problem if isinstance(problem, str) else to_json(problem)
    objectives = kw["objectives"]
    if objectives is None:
        # Left out, the senses are the problem's, as run takes them: a balance task
        # maximizes, and the polished point is judged in that sense.
        from .runner import _problem_objectives
        senses = list(_problem_objectives(text) or ["minimize"])
    else:
        # Read as run reads them; anything but senses the De phase's Run refuses, naming it.
        senses = [str(o) for o in ([objectives] if isinstance(objectives, str)
                                   or not hasattr(objectives, "__iter__") else objectives)]
    constraints = kw["constraints"]
    functions = constraint_set(constraints)
    if functions is None and not isinstance(constraints, bool) and constraints:
        raise _refused("a fitness that returns its constraint values gives the local method "
                       "nothing to take differences of apart from the score: give the "
                       "constraints as functions, constraints=[g, ...]")
    if text is not None:
        from .runner import _problem_constraints
        if _problem_constraints(text):
            raise _refused("the local method follows constraints given as functions, and a "
                           "built-in problem's are not: give its fitness and constraints as "
                           "functions, or leave polish out")
    if kw["gradient"] is not None or kw["combined_gradient"]:
        raise _refused("De takes no gradient; the polish takes its derivatives by "
                       "differences")
    budget = int(stop.evaluations)
    kept = max(1, round(share * budget))
    plain_de = dataclasses.replace(de, polish=0, polish_sweep=None, polish_sweep_refine=None,
                                   polish_sweep_idle=None, polish_sweep_away=None,
                                   polish_sweep_fine=None, polish_sweep_fine_early=None)
    if de.polish_sweep is not None and functions is not None:
        raise _refused_sweep("a gene moved alone leaves the feasible set the constraints' "
                             "local method (Mma) keeps to: leave it out with constraints")
    if de.polish_sweep_refine and functions is not None:
        raise _refused_refine("a gene moved alone leaves the feasible set the constraints' "
                              "local method (Mma) keeps to: leave it out with constraints")
    if de.polish_sweep_idle is not None and functions is not None:
        raise _refused_idle("a gene moved alone leaves the feasible set the constraints' "
                            "local method (Mma) keeps to: leave it out with constraints")
    if de.polish_sweep_away is not None and functions is not None:
        raise _refused_away("a gene moved alone leaves the feasible set the constraints' "
                            "local method (Mma) keeps to: leave it out with constraints")
    if de.polish_sweep_fine is not None and functions is not None:
        raise _refused_fine("a gene moved alone leaves the feasible set the constraints' "
                            "local method (Mma) keeps to: leave it out with constraints")
    if de.polish_sweep_fine_early is not None and functions is not None:
        raise _refused_early("a gene moved alone leaves the feasible set the constraints' "
                             "local method (Mma) keeps to: leave it out with constraints")
    fitness = kw["fitness"]
    here = fitness.fitness if isinstance(fitness, Processes) else fitness
    checkpoint, resume = kw["checkpoint"], kw["resume"]
    # The local method's budget: what De leaves, less the calls one gradient by
    # differences may pass its stop by, so that the run never spends more than the stop's.
    real = genome if isinstance(genome, Real) else genome.genome()
    bounds = [(float(lo), float(hi)) for lo, hi in real.to_dict()["bounds"]]
    if whole:
        # Those active at every genome: De's best may show no other (and then the polish
        # would leave its share unspent).
        bounds = [bounds[j] for j in real_genes(genome)]
    calls = difference_calls(bounds)
    # No free gene (every one's bounds equal): nothing for the local method to step on;
    # and a budget of one leaves De no share (the run then says what it needs).
    nothing = calls == 1 or kept == budget
    if (nothing or kept - (calls - 1) < calls) and resume is None:
        if not explicit:
            return run(**dict(given, algorithm=plain_de, config=None, genome=genome,
                              stop=stop, objectives=kw["objectives"]))
        if calls == 1 and whole:
            raise _refused("the local method steps on a bv.Space's real genes (Uniform, "
                           "LogUniform), its other genes held at De's best, and none of this "
                           "Space's that stand under no Choice can move: leave polish out")
        if calls == 1:
            raise _refused("the local method steps on the genes that can move, and every gene "
                           "of this genome has equal bounds: leave polish out")
        raise _refused(f"polish={share} of Stop(evaluations={budget}) keeps {kept} "
                       f"evaluations, fewer than the {2 * calls - 1} of two gradients by "
                       f"differences on {calls - 1} free genes: give a larger share or budget")

    # Said here, past the refusals, once for both phases, which say nothing of them.
    from .runner import _warn_outside_problem, _warn_unthreaded
    _warn_unthreaded(kw["batch"] is True, kw["parallel"], fitness)
    _warn_outside_problem(genome.to_dict() if isinstance(genome, Real) else None, text)
    phase = None if resume is None else _saved_type(resume)
    if phase in ("mma", "lbfgsb"):
        start = _saved_start(resume)
        first = _read_side(resume, start or [], genome if whole else None)
        # De ran in the call that saved: its time is not this call's, which counts its
        # seconds and its time budget from its own start, as any resumed run does.
        first["seconds"] = 0.0
        if isinstance(first.get("history"), dict) and "seconds" in first["history"]:
            first["history"]["seconds"] = [math.nan] * len(first["history"]["seconds"])
    else:
        kept_record = _Kept(checkpoint)
        if checkpoint is not None:
            _write_side(checkpoint, _with_sweep({"share": share}, de))
        # (At least one: a save resumed under a budget of one has spent its share.)
        first_kw = dict(kw, algorithm=plain_de,
                        stop=dataclasses.replace(stop, evaluations=max(budget - kept, 1)))
        try:
            try:
                first_result = _quiet(lambda: run(**first_kw))
            except BaseException:
                kept_record.restore()
                raise
        except ValueError as e:
            # De's population is sized from its share of the budget: a budget or given
            # genomes that De alone on the whole budget holds may not fit it.
            if not (str(e).startswith("De: Stop(evaluations=")
                    or de.population_size is None and str(e).startswith(
                        "invalid setting `initial_genomes`: at most the population size")):
                raise
            if not explicit:
                # The package's default then runs De alone.
                return run(**dict(given, algorithm=plain_de, config=None, genome=genome,
                                  stop=stop, objectives=kw["objectives"]))
            raise ValueError(f"{e} (De's share of Stop(evaluations={budget}): polish="
                             f"{share} keeps {kept} for the local method)") from None
        first = _summary(first_result, senses[0])
        phase = None
        if os.getpid() != owner:
            # A child forked from a callback of De's phase that went on with the run (its
            # De phase saved nothing, and said so): its record and the local method's
            # saves would replace the parent's.
            checkpoint = kw["checkpoint"] = kw["checkpoint_every"] = None

    left = budget - int(first["evaluations"])
    box: Any = genome
    if whole and first.get("best_genome") is not None:
        # The box of the real genes active at De's best, the others held at its values.
        box = held(genome, first["best_genome"])
        bounds = [(float(lo), float(hi)) for lo, hi in box.genome().to_dict()["bounds"]]
        calls = difference_calls(bounds)
    skipped = None
    ended = None  # the run's stop reason where it isn't De's
    if phase is not None:
        # Saved in its polish: the local method goes on from its save, whatever the new
        # stop, as a resumed run does (one already past the stop ends where it was).
        pass
    elif stop.generations is not None and int(first["generations"]) >= stop.generations \
            and left == kept:
        # Its share and the stop's generations spent at once: none left for the start.
        skipped = f"De spent the stop's {stop.generations} generations with its share"
    elif first["stop_reason"] != "evaluations":
        skipped = f"De stopped on {first['stop_reason']!r} before its share was spent"
    elif stop.time is not None and float(first["seconds"]) >= stop.time:
        # The time ran out in the generation that spent the share: none left for the start,
        # and the run's end is the time's, its budget unspent (De's own stop named its share).
        skipped = f"De spent the stop's time of {stop.time:g} s with its share"
        ended = "time"
    elif first.get("best_fitness") is None:
        skipped = "De found no valid genome to start from"
    elif calls == 1 and whole:
        skipped = "no real gene active at De's best can move"
    elif calls == 1:
        skipped = "every gene has equal bounds: none can move"  # (a save from before the check)
    elif not math.isfinite(first["best_fitness"]):
        skipped = f"De's best scores {first['best_fitness']}, which gives the local method " \
                  "no differences to step by"
    elif left - (calls - 1) < calls:
        skipped = f"the {max(left, 0)} evaluations left are fewer than two gradients by " \
                  "differences"
    second: Any = None
    # An interrupt in the local method or the sweep: raised again with the run's result so
    # far, both phases merged, where the phase's own holds its part alone.
    interrupted: KeyboardInterrupt | None = None
    met: list[str] = []
    refused = 0
    tried = 0.0
    method = "mma" if functions is not None else "lbfgsb"
    if skipped is None:
        start = box.moving(first["best_genome"]) if whole else \
            [float(v) for v in first["best_genome"]]
        # From De's best, near the feasible set already: the equalities' bands start at
        # their tolerance, not wide as for a start anywhere in the bounds.
        local = Mma(initial_genome=start, seed=de.seed, relaxed_constraints=[]) \
            if functions is not None else Lbfgsb(initial_genome=start, seed=de.seed)
        # The local method's start is a generation of the run's, after De's last.
        second_stop = Stop(evaluations=max(left - (calls - 1), 1), target=stop.target,
                           generations=None if stop.generations is None else
                           max(stop.generations - int(first["generations"]) - 1, 0),
                           time=None if stop.time is None else
                           max(stop.time - float(first["seconds"]), 1e-9))
        kept_record = _Kept(checkpoint)
        if checkpoint is not None:
            try:
                _write_side(checkpoint, _with_sweep(dict(first, share=share), de))
            except OSError as e:
                # As a failed save of the module's: De's run stays the error's result.
                so_far = _named(Result(_de_part(first)), space)
                if kw["history"]:
                    so_far["history"] = _history(first, None, senses, resume)
                e.result = so_far  # type: ignore[attr-defined]
                raise
        # (On a Space's box, the observer sees the whole Space's genes.)
        observer = _held_observer(kw["on_generation"], box) if whole else kw["on_generation"]
        try:
            second_kw = dict(
                kw, genome=box, algorithm=local, stop=second_stop, fitness=here,
                batch=kw["batch"] and not isinstance(fitness, Processes), control=None,
                on_generation=_offset(observer, int(first["generations"]) + 1,
                                      int(first["evaluations"]), float(first["seconds"])),
                resume=resume if phase is not None else None, verbose=False)
            counted = None
            if callable(here) and not isinstance(here, type):
                counted = second_kw["fitness"] = _Counted(here, bool(second_kw["batch"]))
            began = time.monotonic()
            try:
                met_token = _MET.set(met)
                try:
                    second = _early(
                        run, second_kw, dict(second_kw, fitness=fitness, batch=kw["batch"]), de,
                        bounds, senses[0], second_stop, left, calls, first, checkpoint, share,
                        (int(first["generations"]) + 1, int(first["evaluations"]),
                         float(first["seconds"])), observer) \
                        if de.polish_sweep is not None and de.polish_sweep_fine \
                        and de.polish_sweep_fine_early and functions is None \
                        else _quiet(lambda: run(**second_kw))
                except KeyboardInterrupt as e:
                    if not isinstance(getattr(e, "result", None), Mapping):
                        # Seen before the local method kept a generation, or as its run
                        # returned: De's best stands, with the calls the local method made
                        # (a built-in problem's, uncounted: its first generation's).
                        e.result = {  # type: ignore[attr-defined]
                            "best_genome": start, "best_fitness": None,
                            "evaluations": _first_asked(run, second_kw, calls)
                            if counted is None else counted.calls, "generations": 0,
                            "seconds": time.monotonic() - began, "stop_reason": "aborted"}
                    kept_record.restore()  # (as any failure before the polish's first save)
                    interrupted, second = e, e.result  # type: ignore[attr-defined]
                finally:
                    _MET.reset(met_token)
            except ValueError as e:
                # The calls it made before it refused took the run's time too.
                tried = time.monotonic() - began
                # (A polish resumed from its own save is past its start.)
                unfit = None if counted is None or phase is not None \
                    else _no_start(str(e), counted.calls, calls)
                if unfit is not None and counted is not None:
                    # De's best has no finite score or differences to step from (a pole or an
                    # invalid region beside it): De's result stands, with the calls made.
                    skipped = f"the local method could not start from De's best: {unfit}"
                    refused = counted.calls
                elif not str(e).startswith("Lbfgsb can't honour constraints"):
                    raise
                elif not explicit and counted is not None:
                    # The package's default steps aside for a fitness with its own violation,
                    # counting the calls the local method made before it refused.
                    skipped = "the fitness returned a violation, which the local method " \
                              "cannot follow"
                    refused = counted.calls
                else:
                    raise _refused(
                        "the fitness returned a violation, (score, violation), which the local "
                        "method cannot follow (with no constraint functions it is Lbfgsb, on the "
                        "score alone): give the constraints as functions, constraints=[g, ...], "
                        "or leave polish out") from None
        except BaseException:
            kept_record.restore()
            raise
        if second is not None and de.polish_sweep is not None and interrupted is None:
            met_token = _MET.set(met)
            try:
                # The sweep's rows go to the fitness as the run's own do: through its
                # processes, batches or threads.
                second = _swept(run, second, dict(second_kw, fitness=fitness,
                                                  batch=kw["batch"]),
                                de, bounds, senses[0], second_stop, left, calls, start,
                                (int(first["generations"]) + 1, int(first["evaluations"]),
                                 float(first["seconds"])), observer)
            except KeyboardInterrupt as e:
                if not isinstance(getattr(e, "result", None), Mapping):
                    raise
                interrupted, second = e, e.result  # type: ignore[attr-defined]
            finally:
                _MET.reset(met_token)

    if whole and second is not None and second.get("best_genome") is not None:
        # (Its genes are the box's: the held ones put back.)
        second = dict(second, best_genome=box.put_back(second["best_genome"]))
    merged = _de_part(first)
    report: dict[str, Any] = {"method": method, "evaluations": 0, "improved": False}
    if second is not None:
        if functions is not None and second.get("best_fitness") is not None:
            # Feasible as De ranks it: by the constraints' own violation at the point.
            second["violation"] = functions.violation(functions.values(second["best_genome"]))
        improved = _better(second, first)
        report.update(evaluations=int(second["evaluations"]), improved=improved,
                      stop_reason=second["stop_reason"])
        if "sweeps" in second:
            report.update(sweeps=second["sweeps"], moved=second["moved"])
        for name in ("evaluations", "seconds"):
            merged[name] = first[name] + second[name]
        merged["generations"] = first["generations"] + 1 + second["generations"]
        merged["stop_reason"] = second["stop_reason"]
        if improved:
            for name in ("best_genome", "best_fitness", "violation", "constraint_values"):
                if name in second:
                    merged[name] = second[name]
    else:
        report.update(evaluations=refused, skipped=skipped)
        merged["evaluations"] = first["evaluations"] + refused
        if refused:
            merged["seconds"] = first["seconds"] + tried
        if ended is not None:
            merged["stop_reason"] = ended
    merged["polish"] = report
    if kw["history"]:
        merged["history"] = _history(first, None if second is None else second.get("history"),
                                     senses, resume)
    if interrupted is not None:
        _interrupted(interrupted, merged, first, Result, Population, space)
    _warn_nothing_valid(merged)
    if second is None and refused and merged["stop_reason"] == "evaluations" \
            and (unspent := budget - int(merged["evaluations"])) > 0:
        # Tried and stepped aside: De's share ended the run, not its budget.
        warn(f"the run ended \"evaluations\" with {unspent} of Stop(evaluations={budget}) "
             f"unspent: De ran on its share (polish={share:g} kept the rest) and its polish "
             f"stepped aside at its start ({skipped}; result.polish[\"skipped\"]); "
             "polish=0 spends the whole budget on De", RuntimeWarning)
    if second is not None and second["stop_reason"] == "converged" and met:
        warn(f"De's polish ({method}) ended \"converged\" (result.polish[\"stop_reason\"]) "
             f"after {met[0]}{_NOT_A_MINIMUM}", RuntimeWarning)
    out = Result(merged)
    if "population" in first:
        out.population = Population({k: np.asarray(v) for k, v in
                                     first["population"].items()})
    return _named(out, space)


def _interrupted(error: KeyboardInterrupt, merged: dict[str, Any], first: Mapping[str, Any],
                 result: Any, population: Any, space: Space | None) -> None:
    """Raises `error`, an interrupt of the local method or the sweep, with the merged
    result so far in place of its phase's, and the note of it in place of the phase's."""
    from .runner import _keep_interrupted
    notes = getattr(error, "__notes__", None)
    if notes and notes[-1].startswith("interrupted after "):
        notes.pop()  # the phase's numbers, not the run's
    error.result = merged  # type: ignore[attr-defined]

    def made(kept: dict[str, Any]) -> Any:
        out = result(kept)
        if "population" in first:
            out.population = population({k: np.asarray(v) for k, v in
                                         first["population"].items()})
        return _named(out, space)
    _keep_interrupted(error, made)
    raise error


def _with_sweep(record: dict[str, Any], de: De) -> dict[str, Any]:
    # Only a run with the sweep names it, and its walks only a run with them: the records
    # of the others keep their bytes.
    # (Given as NumPy's integers, they are written as the ints they are.)
    if de.polish_sweep is None:
        return record
    record = dict(record, sweep=int(de.polish_sweep))
    if de.polish_sweep_refine:
        record = dict(record, refine=int(de.polish_sweep_refine))
    # (Its sweeps ended after one idle before the setting: only another value is written.)
    idle = 1 if de.polish_sweep_idle is None else int(de.polish_sweep_idle)
    record = record if idle == 1 else dict(record, idle=idle)
    # (Its walks were the best points' alone before the setting: only on is written.)
    record = dict(record, away=True) if de.polish_sweep_away else record
    # (Its sweeps ended without the small steps before the setting: only on is written.)
    record = dict(record, fine=True) if de.polish_sweep_fine else record
    # (Its first local run had the whole share before the setting: only on is written.)
    return dict(record, early=True) if de.polish_sweep_fine_early else record


class _Scoring:
    """Scores rows of genomes as the run scores its own: a run of their own through the
    run's fitness (its batches, threads or processes, or the built-in problem), its first
    generation the rows and its stop the end of it. The record is written once and the
    rows set into its text, which the genome's bounds would otherwise cost each call."""

    def __init__(self, run: Callable[..., Any], given: Mapping[str, Any], genome: Real | Space,
                 sense: str, points: int, clock: list[float] | None = None) -> None:
        from .settings import Ga
        # A Space's rows are scored as its run scores them: its values, by name.
        self.space = genome if isinstance(genome, Space) else None
        record = Run(genome=genome if self.space is None else self.space.genome(),
                     algorithm=Ga(population_size=points, seed=0),
                     objectives=[sense],  # type: ignore[list-item]
                     stop=Stop(evaluations=points)).to_dict()
        record["algorithm"]["initial_genomes"] = "rows"
        self.record = record
        self.head, self.tail = json.dumps(record).split('"rows"')
        self.key = b""
        self.texts: list[str] = []
        self.run = run
        self.kw = {k: v for k, v in given.items()
                   if k not in ("config", "genome", "algorithm", "objectives", "stop")}
        self.kw.update(history=False, on_generation=None, control=None, checkpoint=None,
                       checkpoint_every=None, resume=None, verbose=False, on_stage=None,
                       on_stage_finished=None)
        # A one-genome fitness called on this thread is called here, as the run would call
        # it, its answers read by the run's own reading: a run of its own costs some ten
        # times the calls of a cheap fitness. (Rows whose answers the run would do more with
        # than take a finite score go through a run, which is given those answers.)
        fitness = self.kw.get("fitness")
        self.direct: Callable[[Any], Any] | None = None
        self.batch = bool(self.kw.get("batch"))
        # With parallel=True, rows whose calls cost less than a run of their own on the
        # pool's threads are called here (the walks' few rows, a quick fitness's
        # points): the seconds and the calls timed so far, shared by a sweep's scorers.
        self.threads = not self.batch and bool(self.kw.get("parallel"))
        self.clock = [0.0, 0.0] if clock is None else clock
        self.kind = _FITNESS
        if isinstance(fitness, Processes) and fitness.measure and not self.batch \
                and callable(fitness.fitness):
            # As bv.processes itself scores here what handing over wouldn't pay for: the
            # rounds timed so, the others the workers'.
            fitness, self.threads, self.kind = fitness.fitness, True, _HERE
        if callable(fitness) and not isinstance(fitness, (type, Processes)) \
                and self.kw.get("problem") is None and not self.kw.get("constraints"):
            # (A batch fitness is one call either way: here, on this thread, as in a run.)
            self.direct = fitness if self.space is None \
                else self.space.fitness(fitness, self.batch)
        # A built-in problem's rows are scored by its own evaluation, which is the run's.
        problem = self.kw.get("problem")
        self.problem: str | None = None
        self.evaluated = False
        if problem is not None:
            from .settings import to_json
            self.problem = problem if isinstance(problem, str) else to_json(problem)

    def __call__(self, x: np.ndarray, i: int, tried: np.ndarray) -> tuple[list[float], int]:
        """The scores of `x` with gene `i` set to each of `tried` as the run reads its
        genomes' (NaN where one is invalid or breaks a constraint), and the evaluations
        spent."""
        try:
            return self._scores(x, i, tried)
        except KeyboardInterrupt as e:
            if not isinstance(getattr(e, "result", None), Mapping):
                # Seen outside the run's generation (the module keeps nothing before its
                # first ends), or in the code around it: the rows count, as a generation
                # cut short counts every genome it asked.
                e.asked = len(tried)  # type: ignore[attr-defined]
            raise

    def _scores(self, x: np.ndarray, i: int, tried: np.ndarray) -> tuple[list[float], int]:
        rows = np.repeat(x[None, :], len(tried), axis=0)
        rows[:, i] = tried
        if self.problem is not None:
            try:
                values = _brenvald.evaluate(self.problem, rows)
            except ValueError:
                if self.evaluated:
                    raise
                # A problem the catalogue's evaluation doesn't take (a balance task's
                # network): its rows go through runs, which score it.
                self.problem = None
                return self._run(x, i, tried, rows)
            self.evaluated = True
            if isinstance(values, np.ndarray) and values.shape == (len(rows),) \
                    and np.isfinite(values).all():
                return values.tolist(), len(rows)
            return self._run(x, i, tried, rows)  # (no more than the run's reading of them)
        if self.direct is None:
            return self._run(x, i, tried, rows)
        if self.batch:
            return self._batch(x, i, tried, rows)
        if self.threads:
            seconds, calls = self.clock
            # (Untimed yet, a round of the walks' size, four rows at most, is timed here.)
            if len(rows) > 4 and not calls or calls and seconds / calls * len(rows) > _THREADS:
                return self._run(x, i, tried, rows)
        answers: list[Any] = []
        call = self._timed if self.threads else self.direct
        for row in rows:
            try:
                answers.append(_brenvald._watched_call(self.kind, call, row.copy()))
            except KeyboardInterrupt:
                raise
            except BaseException as e:  # noqa: BLE001 - raised by the run, below
                return self._run(x, i, tried, rows, _replay(answers, e))
        try:
            scores, broken = _brenvald._fitness_answers(answers, 1, True)
        except Exception:  # noqa: BLE001 - the run refuses it in its own words
            return self._run(x, i, tried, rows, _replay(answers, None))
        if not np.isfinite(scores).all() or broken.any():
            return self._run(x, i, tried, rows, _replay(answers, None))
        return scores.tolist(), len(answers)

    def _timed(self, row: np.ndarray) -> Any:
        assert self.direct is not None
        began = time.perf_counter()
        answer = self.direct(row)
        self.clock[0] += time.perf_counter() - began
        self.clock[1] += 1
        return answer

    def _batch(self, x: np.ndarray, i: int, tried: np.ndarray, rows: np.ndarray
               ) -> tuple[list[float], int]:
        """`_scores` of a batch fitness: its answer for the rows read as the run reads it."""
        from .runner import _batch_answer
        assert self.direct is not None
        try:
            answer = _brenvald._watched_call(_FITNESS, self.direct, rows.copy())
        except KeyboardInterrupt:
            raise
        except BaseException as e:  # noqa: BLE001 - raised by the run, below
            return self._run(x, i, tried, rows, _replay([], e))
        try:
            scores, broken = _batch_answer(rows, answer, 1)
        except Exception:  # noqa: BLE001 - the run refuses it in its own words
            return self._run(x, i, tried, rows, _replay([answer], None))
        if not np.isfinite(scores).all() or (broken is not None and broken.any()):
            return self._run(x, i, tried, rows, _replay([answer], None))
        return scores.tolist(), len(rows)

    def _run(self, x: np.ndarray, i: int, tried: np.ndarray, rows: np.ndarray,
             given: Callable[[Any], Any] | None = None) -> tuple[list[float], int]:
        from .runner import _ReadText
        # The record beside the text, as the text reads: the run need not parse it again.
        record = dict(self.record, algorithm=dict(self.record["algorithm"],
                                                  initial_genomes=rows.tolist()))
        config: Any = dict(record, genome=self.space)
        if self.space is None:
            if self.key != (key := x.tobytes()):
                # (A float's repr is its JSON, bit for bit.)
                self.texts, self.key = [repr(v) for v in x.tolist()], key
            before = "".join(t + ", " for t in self.texts[:i])
            after = "".join(", " + t for t in self.texts[i + 1:])
            config = _ReadText(self.head + "[" + ", ".join(
                f"[{before}{v!r}{after}]" for v in tried.tolist()) + "]" + self.tail, record)
        kw = self.kw if given is None else dict(self.kw, fitness=given)
        result = _quiet(lambda: self.run(config, **kw))
        population = result.population
        genomes = np.asarray(population.genomes, dtype=np.float64)
        fitness = np.asarray(population.fitness, dtype=np.float64).ravel()
        broken = np.asarray(population.violations, dtype=np.float64).ravel()
        # (The first generation keeps the order of the genomes given.)
        assert genomes.shape == rows.shape and np.array_equal(genomes, rows)
        scores = [math.nan if b > 0 else float(v) for v, b in zip(fitness, broken)]
        return scores, int(result["evaluations"])


def _replay(answers: list[Any], failure: BaseException | None) -> Callable[[Any], Any]:
    """A fitness that gives the run `answers` in the order it asks for them, then raises
    `failure`: rows already scored, taken by the run as it takes their answers."""
    given = iter(answers)

    def replay(_: Any) -> Any:
        for answer in given:
            return answer
        if failure is None:
            raise RuntimeError("the sweep's run asked for more rows than it was given")
        raise failure
    return replay


def _walked(score: Callable[[np.ndarray], tuple[list[float], int]], tried: np.ndarray,
            scores: list[float], sign: float, walks: int, lo: float, hi: float,
            h: float, ended: Callable[[list[float]], bool] | None = None,
            near: Callable[[float], bool] | None = None,
            calls: int = _DE_SWEEP_WALK) -> tuple[np.ndarray, list[float]]:
    """The gene's `tried` points and `scores` with the walks' after them: each of its `walks`
    best points (finite, lowest first) walked down its basin along the gene, the points `h`
    either side first, then, while it has calls left, a step twice as far past the lowest
    point where that is an end of its points (no bracket yet), else the vertex of the
    parabola through the lowest point and its neighbours. Each round asks one point of every
    walk still going, scored together by `score`; the walks end after a round whose scores
    `ended` says meet the run's stop; where `near` says the best point lies in the gene's
    own basin, the best point it says is away from it is walked too. An interrupt carries the
    points and rows scored before it (`walked`)."""
    # (Python's floats: a step past the largest float is inf, with no warning.)
    lo, hi, h = float(lo), float(hi), float(h)
    ranked = sorted((k for k, v in enumerate(scores) if math.isfinite(v)),
                    key=lambda k: (sign * scores[k], k))
    finite = ranked[:walks]
    if near is not None and finite and near(float(tried[finite[0]])):
        # The best point in the gene's own basin: the best of those away from it walked too.
        finite += [k for k in ranked if k not in finite and not near(float(tried[k]))][:1]
    seen = [[(float(tried[k]), sign * scores[k])] for k in finite]
    asked = [[min(max(t - h, lo), hi), min(max(t + h, lo), hi)] for t, _ in
             (pts[0] for pts in seen)]
    left = [calls] * len(seen)
    out, out_scores = list(tried.tolist()), list(scores)
    try:
        _walk_rounds(score, seen, asked, left, out, out_scores, sign, lo, hi, ended)
    except KeyboardInterrupt as e:
        e.walked = (np.array(out, dtype=np.float64), out_scores)  # type: ignore
        raise
    return np.array(out, dtype=np.float64), out_scores


def _walk_rounds(score: Callable[[np.ndarray], tuple[list[float], int]],
                 seen: list[list[tuple[float, float]]], asked: list[list[float]],
                 left: list[int], out: list[float], out_scores: list[float], sign: float,
                 lo: float, hi: float, ended: Callable[[list[float]], bool] | None) -> None:
    """`_walked`'s rounds, each scored row added to `out` and `out_scores` as it comes."""
    while rows := [(k, v) for k, vs in enumerate(asked) for v in vs if left[k] > 0]:
        values, _ = score(np.array([v for _, v in rows], dtype=np.float64))
        for (k, v), fv in zip(rows, values):
            out.append(v)
            out_scores.append(fv)
            seen[k].append((v, sign * fv if math.isfinite(fv) else math.inf))
            left[k] -= 1
        if ended is not None and ended(values):
            break  # (as a run looks at its stop once a generation is scored)
        asked = [[] for _ in seen]
        for k, pts in enumerate(seen):
            if left[k] <= 0:
                continue
            pts.sort()
            b = min(range(len(pts)), key=lambda j: pts[j][1])
            xb, fb = pts[b]
            if 0 < b < len(pts) - 1:
                (xa, fa), (xc, fc) = pts[b - 1], pts[b + 1]
                p, q = (xb - xa) * (fb - fc), (xb - xc) * (fb - fa)
                v = xb - 0.5 * ((xb - xa) * p - (xb - xc) * q) / (p - q) \
                    if p != q and math.isfinite(p - q) else math.nan
                if not xa < v < xc or any(v == t for t, _ in pts):
                    # No vertex inside the bracket: the middle of its wider side.
                    v = 0.5 * (xb + (xa if xb - xa > xc - xb else xc))
                if not any(v == t for t, _ in pts):
                    asked[k] = [v]
            else:
                far = pts[1][0] - xb if b == 0 else xb - pts[-2][0]
                v = min(max(xb - 2 * far if b == 0 else xb + 2 * far, lo), hi)
                if v != xb:  # (else walked to a bound)
                    asked[k] = [v]


def _fine_reserve(de: De, free: int, left: int) -> int:
    """The calls kept for the end's pass of small steps over the `free` genes (De's
    polish_sweep_fine), out of the `left` the polish has: none where they would take more
    than a quarter of it."""
    if de.polish_sweep is None or not de.polish_sweep_fine:
        return 0
    reserve = _DE_SWEEP_FINE_CALLS * free
    return reserve if 4 * reserve <= left else 0


def _swept(run: Callable[..., Any], second: Any, second_kw: dict[str, Any], de: De,
           bounds: list[tuple[float, float]], sense: str, second_stop: Stop, left: int,
           calls: int, start: list[float], before: tuple[int, int, float],
           on_generation: Callable[..., Any] | None) -> Any:
    """The local method's result `second` with De.polish_sweep's sweeps after it: each gene
    of its best tried at points across its bounds (with De.polish_sweep_refine, its best
    points then walked down along it, `_walked`), and the local method again from a sweep
    that moved one, within the `left` evaluations De left (each run of the local method
    stopped one gradient, `calls`, short of them); with De.polish_sweep_fine, each gene's
    value walked from small steps after the last sweep, in calls kept for it from the first
    sweep on where a few genes' steps first took more than rounding off the score. The draws
    come
    from De's seed and best, so that a save of the local method resumed goes on alike."""
    if second["stop_reason"] != "converged" or second.get("best_fitness") is None \
            or not math.isfinite(second["best_fitness"]):
        return second
    assert de.polish_sweep is not None  # (run_polished calls it only with the sweep)
    # (NumPy's integers given would make the result's counts NumPy's too.)
    points = int(de.polish_sweep)
    lo = np.array([b[0] for b in bounds])
    hi = np.array([b[1] for b in bounds])
    free = np.flatnonzero(lo < hi)
    sign = 1.0 if sense == "minimize" else -1.0
    out = dict(second)
    x = np.array(second["best_genome"], dtype=np.float64)
    fx = float(second["best_fitness"])
    evaluations, generations = int(second["evaluations"]), int(second["generations"])
    reserve = _fine_reserve(de, len(free), left)
    reserve = reserve if reserve <= left - evaluations else 0
    history = None if second.get("history") is None else \
        {k: np.asarray(v) for k, v in second["history"].items()}
    entropy = np.frombuffer(np.asarray(start, dtype=np.float64).tobytes(), dtype=np.uint32)
    rng = np.random.default_rng([0 if de.seed is None else int(de.seed), *entropy.tolist()])
    here = second_kw["fitness"]
    here = here.fitness if isinstance(here, Processes) else here
    local_kw = dict(second_kw, fitness=here,
                    batch=bool(second_kw["batch"]) and second_kw["fitness"] is here)
    walks = int(de.polish_sweep_refine or 0)
    scorers: dict[int, _Scoring] = {}
    clock = [0.0, 0.0]  # (the calls timed on this thread under parallel=True)

    def scored(x: np.ndarray, i: int, tried: np.ndarray) -> tuple[list[float], int]:
        # (A run of its own for each number of rows: its first generation is all of them.)
        if len(tried) not in scorers:
            scorers[len(tried)] = _Scoring(run, second_kw, second_kw["genome"], sense,
                                           len(tried), clock)
        return scorers[len(tried)](x, i, tried)
    # The most a gene's walks call: one walk a point at most.
    away = bool(de.polish_sweep_away)
    walk = (min(walks, points) + away) * _DE_SWEEP_WALK
    idle = 1 if de.polish_sweep_idle is None else de.polish_sweep_idle
    reason, sweeps, moved_all, still = "converged", 0, 0, 0
    # An interrupt in a run of the sweep's: raised again with the sweep's result so far.
    interrupted: KeyboardInterrupt | None = None
    # The end of the last sweep or local run: the history's last row's seconds.
    seconds = float(second["seconds"])
    began = time.monotonic()

    def elapsed() -> float:
        return float(second["seconds"]) + time.monotonic() - began

    # Whether the time ran out where a gene's walk was to start or go on: the sweep is cut.
    late = [False]

    def met(values: list[float]) -> bool:
        # A walk's round that reached the target or ran out the time ends the walks there.
        target = second_stop.target
        if target is not None and any(math.isfinite(v) and sign * v <= sign * target
                                      for v in values):
            return True
        late[0] = second_stop.time is not None and elapsed() >= second_stop.time
        return late[0]

    def fine(i: int) -> tuple[float, float] | None:
        # Gene i's value walked from small steps, its best (value, score); None where an
        # interrupt came before it scored a row.
        nonlocal evaluations, interrupted, reason
        try:
            done, done_scores = _walked(
                lambda values: scored(x, i, values), np.array([x[i]]), [fx], sign, 1, lo[i],
                hi[i], (hi[i] - lo[i]) * _DE_SWEEP_FINE_STEP, met, calls=_DE_SWEEP_FINE_CALLS)
            evaluations += len(done) - 1
        except KeyboardInterrupt as e:
            cut = getattr(e, "result", None)
            evaluations += int(cut["evaluations"]) if isinstance(cut, Mapping) \
                else int(getattr(e, "asked", 0))
            interrupted, reason = e, "aborted"
            if not hasattr(e, "walked"):
                return None
            done, done_scores = e.walked
            evaluations += len(done) - 1
        k = min((k for k, v in enumerate(done_scores) if math.isfinite(v)),
                key=lambda k: sign * done_scores[k])
        return float(done[k]), float(done_scores[k])

    def recorded(history: dict[str, np.ndarray] | None) -> dict[str, np.ndarray] | None:
        # The history with a row for the generation just ended.
        if history is None:
            return None
        row = {"generation": generations, "evaluations": evaluations, "seconds": seconds,
               "best_fitness": fx, "violation": 0.0}
        # (Made whole, then set: an interrupt leaves no column longer than another.)
        return {name: np.append(column, np.asarray(
            row.get(name, column[-1] if len(column) else math.nan)).astype(column.dtype))
            for name, column in history.items()}

    # Whether the small steps moved the point since the local method's last run.
    refined = False
    # A Ctrl-C between the runs (as one returns, or in the sweep's own steps) ends the
    # sweeps where they were, as one in a run of theirs does.
    try:
        if reserve:
            # A few genes walked from small steps first: the end keeps their budget only where
            # they took more than rounding off the local method's score (a kink or a cusp it
            # stopped short of); else their moves are undone, and the sweeps have it all.
            x0, f0 = x.copy(), fx
            for i in free[:_DE_SWEEP_FINE_PROBE].tolist():
                found = fine(i)
                if found is not None and sign * found[1] < sign * fx:
                    x[i], fx, refined = found[0], found[1], True
                if interrupted is not None:
                    break
            if interrupted is None and not sign * (f0 - fx) > _DE_SWEEP_FINE_GAIN * abs(f0):
                x[:], fx, refined, reserve = x0, f0, False, 0
        while reason == "converged" and points * len(free) + reserve <= left - evaluations \
                and (second_stop.generations is None or generations < second_stop.generations):
            sweeps += 1
            moved, before_sweep = 0, evaluations
            order = rng.permutation(free)
            for j, i in enumerate(order):
                if second_stop.time is not None and elapsed() >= second_stop.time:
                    reason = "time"
                    break
                try:
                    # (The last slice's point can round past the upper bound, which the run
                    # refuses.)
                    tried = np.minimum(lo[i] + (np.arange(points) + rng.random()) / points
                                       * (hi[i] - lo[i]), hi[i])
                    scores, spent = scored(x, i, tried)
                    evaluations += spent
                    # The walks where they fit beside the points of the genes still to sweep
                    # (none once the points met the stop).
                    if walks and walk <= left - evaluations - points * (len(order) - j - 1) \
                            - reserve and not met(scores):
                        reach, at = (hi[i] - lo[i]) / (2 * points), float(x[i])
                        tried, scores = _walked(lambda values: scored(x, i, values), tried,
                                                scores, sign, walks, lo[i], hi[i],
                                                (hi[i] - lo[i]) / (4 * points), met,
                                                (lambda t: abs(t - at) <= reach) if away
                                                else None)
                        evaluations += len(tried) - points
                except KeyboardInterrupt as e:
                    cut = getattr(e, "result", None)
                    # (None asked: one that came between the runs of the sweep's rows.)
                    asked = int(cut["evaluations"]) if isinstance(cut, Mapping) \
                        else int(getattr(e, "asked", 0))
                    # The rows asked count, as a generation cut short counts them; the sweep
                    # ends there, its point the best of the rows scored before.
                    evaluations += asked
                    interrupted, reason = e, "aborted"
                    if hasattr(e, "walked"):
                        # Cut in a walk: the gene's points and the walks' rows scored before
                        # it, the best of them kept.
                        done, done_scores = e.walked
                        evaluations += len(done) - points
                        finite = [k for k, v in enumerate(done_scores) if math.isfinite(v)]
                        if finite:
                            k = min(finite, key=lambda k: sign * done_scores[k])
                            if sign * done_scores[k] < sign * fx:
                                x[i], fx = done[k], done_scores[k]
                    break
                finite = [k for k, v in enumerate(scores) if math.isfinite(v)]
                if finite:
                    k = min(finite, key=lambda k: sign * scores[k])
                    if sign * scores[k] < sign * fx:
                        x[i], fx, moved = tried[k], scores[k], moved + 1
                if second_stop.target is not None and sign * fx <= sign * second_stop.target:
                    reason = "target"
                    break
            if interrupted is not None and evaluations == before_sweep:
                sweeps -= 1  # (cut before it asked a row: no sweep, and no row of the history)
                break
            if late[0] and reason == "converged":
                # The last gene's walk skipped or ended by the time: the sweeps end on it, also
                # after a sweep that moved nothing, as after a gene before the last.
                reason = "time"
            moved_all += moved
            # A sweep is a generation of the run, one row of its history (on_generation sees the
            # local method's generations alone: a sweep has no population to show).
            generations += 1
            seconds = elapsed()
            history = recorded(history)
            still = 0 if moved else still + 1
            if reason != "converged" or not len(free) or (idle and still >= idle):
                break
            if second_stop.time is not None and elapsed() >= second_stop.time:
                reason = "time"
                break  # (no run of the local method starts past the time)
            if not moved:
                continue  # nothing for the local method: the next sweep draws new offsets
            spare = left - evaluations - (calls - 1) - reserve
            rounds = None if second_stop.generations is None else \
                second_stop.generations - generations - 1
            if spare < calls or (rounds is not None and rounds < 0):
                # No room for the local method: the point the sweep found stands, unpolished,
                # and the stop that left none ended the run, not a converged local method.
                reason = "evaluations" if spare < calls else "generations"
                break
            gone = elapsed()
            counted = _Counted(here, bool(local_kw["batch"])) \
                if callable(here) and not isinstance(here, type) else None
            kw = dict(_again(local_kw, x, de, second_stop, spare, rounds, gone, on_generation,
                             (before[0] + generations + 1, before[1] + evaluations,
                              before[2] + gone)), fitness=here if counted is None else counted)
            try:
                third = _quiet(lambda: run(**kw))
            except KeyboardInterrupt as e:
                if not isinstance(getattr(e, "result", None), Mapping):
                    # Seen before its first generation was kept: the sweep's point stands, with
                    # the calls the local method made (uncounted, its first generation's).
                    evaluations += _first_asked(run, kw, calls) if counted is None \
                        else counted.calls
                    interrupted, reason, seconds = e, "aborted", elapsed()
                    break
                # (Its stop reason, "aborted", ends the sweeps.)
                interrupted, third = e, e.result  # type: ignore[attr-defined]
            except ValueError as e:
                if counted is None or _no_start(str(e), 0, calls) is None:
                    raise
                # No finite differences beside the sweep's point: that point stands, with the
                # calls the local method made before it refused.
                evaluations += counted.calls
                seconds = elapsed()
                break
            if history is not None and third.get("history") is not None:
                shifts = {"generation": generations + 1, "evaluations": evaluations,
                          "seconds": gone}
                grown = dict(history)
                for name, column in third["history"].items():
                    tail = np.asarray(column) + shifts.get(name, 0)
                    grown[name] = np.concatenate([history[name], tail.astype(
                        history[name].dtype)]) if name in history else tail
                history = grown
            evaluations += int(third["evaluations"])
            generations += 1 + int(third["generations"])
            seconds = gone + float(third["seconds"])
            reason = third["stop_reason"]
            found = third.get("best_fitness")
            refined = False
            if found is not None and math.isfinite(found) and sign * found < sign * fx:
                x, fx = np.array(third["best_genome"], dtype=np.float64), float(found)
        if reserve and interrupted is None and reason in ("converged", "evaluations") \
                and reserve <= left - evaluations and (second_stop.generations is None
                                                       or generations < second_stop.generations):
            before_fine = evaluations
            for i in free.tolist():
                if second_stop.time is not None and elapsed() >= second_stop.time:
                    reason = "time"
                    break
                found = fine(i)
                if found is not None and sign * found[1] < sign * fx:
                    x[i], fx, refined = found[0], found[1], True
                if interrupted is not None:
                    break
                if second_stop.target is not None and sign * fx <= sign * second_stop.target:
                    reason = "target"
                    break
            if late[0] and reason == "converged":
                reason = "time"
            if evaluations > before_fine:
                generations += 1
                seconds = elapsed()
                history = recorded(history)
        if reason == "converged" and refined:
            # Past the local method's point: the stop that left no room for more ended the run.
            if second_stop.generations is not None and generations >= second_stop.generations:
                reason = "generations"
            elif left - evaluations < points * len(free):
                reason = "evaluations"
    except KeyboardInterrupt as e:
        # (A second one, while the first was being taken in, is the same stop.)
        interrupted = e if interrupted is None else interrupted
        reason, seconds = "aborted", elapsed()

    out.update(best_genome=x, best_fitness=fx, evaluations=evaluations,
               generations=generations, seconds=seconds, stop_reason=reason,
               sweeps=sweeps, moved=moved_all)
    if history is not None:
        out["history"] = history
    if interrupted is not None:
        interrupted.result = out  # type: ignore[attr-defined]
        raise interrupted
    return out


def _again(local_kw: dict[str, Any], x: np.ndarray, de: De, second_stop: Stop, spare: int,
           rounds: int | None, gone: float, on_generation: Callable[..., Any] | None,
           offset: tuple[int, int, float]) -> dict[str, Any]:
    """The keywords of Lbfgsb run again from `x` on what is left: `spare` calls, the stop's
    rounds and time left, its generations counted on from `offset`."""
    return dict(local_kw, algorithm=Lbfgsb(initial_genome=x.tolist(), seed=de.seed),
                stop=Stop(evaluations=spare, target=second_stop.target, generations=rounds,
                          time=None if second_stop.time is None else
                          max(second_stop.time - gone, 1e-9)),
                checkpoint=None, checkpoint_every=None, resume=None,
                on_generation=_offset(on_generation, *offset))


def _early(run: Callable[..., Any], local_kw: dict[str, Any], score_kw: dict[str, Any], de: De,
           bounds: list[tuple[float, float]], sense: str, second_stop: Stop, left: int,
           calls: int, first: Mapping[str, Any], checkpoint: Any, share: float,
           before: tuple[int, int, float], on_generation: Callable[..., Any] | None) -> Any:
    """The polish's first local run with De.polish_sweep_fine_early: stopped short of its
    share by the calls kept for the small steps (`_fine_reserve`); where it ends there, not
    converged, 4 genes walked from small steps weigh their gain a call against the run's over
    its last quarter of calls, and the faster has the rest: the steps over the other genes,
    then the local method again from their point; or the run going on from its save, bit for
    bit as one never stopped (unprobed where that quarter halved its score). The probe's calls
    are written beside a checkpoint, so that a save of the run's going on resumes past it."""
    lo = np.array([b[0] for b in bounds])
    hi = np.array([b[1] for b in bounds])
    free = np.flatnonzero(lo < hi)
    sign = 1.0 if sense == "minimize" else -1.0
    full = int(second_stop.evaluations or 1)
    reserve = _fine_reserve(de, len(free), left)
    # Resumed past the probe: its calls, and the local run's generations at its cut.
    probed, cut_at = first.get("probed"), 0
    if probed is not None:
        if not isinstance(probed, list) or len(probed) != 2 \
                or any(type(v) is not int or v < 0 for v in probed):
            raise _unreadable(local_kw["resume"])
        probed, cut_at = probed
    if not reserve or full - reserve < calls:
        return _quiet(lambda: run(**local_kw))
    began = time.monotonic()
    with contextlib.ExitStack() as stack:
        # (Resumed past the probe, the run goes on from the file it was resumed from.)
        saved = local_kw["checkpoint"] if probed is None else local_kw["resume"]
        if saved is None:
            import tempfile
            saved = os.path.join(stack.enter_context(tempfile.TemporaryDirectory()), "local")
        if probed is None:
            unsaved = _signature(saved)
            capped = _quiet(lambda: run(**dict(
                local_kw, stop=dataclasses.replace(second_stop, evaluations=full - reserve),
                checkpoint=saved, checkpoint_every=local_kw["checkpoint_every"]
                if local_kw["checkpoint"] is not None else 1 << 40, history=True)))
            if local_kw["resume"] is not None and _signature(saved) == unsaved:
                # Resumed at its cut, it ended where it was, saving nothing: it goes on from
                # there.
                saved = local_kw["resume"]
            # (Its rows kept for the gain of its last calls, whether or not the run keeps any.)
            rows = capped.get("history")
            if not local_kw["history"] and rows is not None:
                capped = dict(capped)
                del capped["history"]
            fx = capped.get("best_fitness")
            if capped["stop_reason"] != "evaluations" or fx is None or not math.isfinite(fx):
                return capped
            out = dict(capped)
            x = np.array(capped["best_genome"], dtype=np.float64)
            fx, evaluations = float(fx), int(capped["evaluations"])
            # The run's gain a call over its last calls (from its last row before them; from
            # its start where it has none).
            rate = math.inf
            if rows is not None and len(rows["evaluations"]):
                at = np.asarray(rows["evaluations"])
                j = max(int(np.searchsorted(at, (1 - _DE_SWEEP_FINE_TAIL) * evaluations,
                                            side="right")) - 1, 0)
                if at[j] < evaluations:
                    took = max(sign * (float(rows["best_fitness"][j]) - fx), 0.0)
                    # Still converging (its last calls took its score down by half or more):
                    # it goes on, no probe's calls taken from it.
                    rate = math.inf if took >= _DE_SWEEP_FINE_STILL * abs(fx) \
                        else took / (evaluations - int(at[j]))
            scorers: dict[int, _Scoring] = {}

            def scored(x: np.ndarray, i: int, tried: np.ndarray) -> tuple[list[float], int]:
                if len(tried) not in scorers:
                    scorers[len(tried)] = _Scoring(run, score_kw, score_kw["genome"], sense,
                                                   len(tried))
                return scorers[len(tried)](x, i, tried)

            def met(values: list[float]) -> bool:
                target = second_stop.target
                return target is not None and any(
                    math.isfinite(v) and sign * v <= sign * target for v in values)

            def walk(genes: list[int]) -> None:
                nonlocal fx, evaluations
                for i in genes:
                    try:
                        done, done_scores = _walked(
                            lambda values: scored(x, i, values), np.array([x[i]]), [fx], sign,
                            1, lo[i], hi[i], (hi[i] - lo[i]) * _DE_SWEEP_FINE_STEP, met,
                            calls=_DE_SWEEP_FINE_CALLS)
                    except KeyboardInterrupt as e:
                        cut = getattr(e, "result", None)
                        evaluations += int(cut["evaluations"]) if isinstance(cut, Mapping) \
                            else int(getattr(e, "asked", 0))
                        if hasattr(e, "walked"):
                            done, done_scores = e.walked
                            evaluations += len(done) - 1
                            k = min(range(len(done)), key=lambda k: sign * done_scores[k]
                                    if math.isfinite(done_scores[k]) else math.inf)
                            if math.isfinite(done_scores[k]) and sign * done_scores[k] < sign * fx:
                                x[i], fx = done[k], float(done_scores[k])
                        out.update(best_genome=x, best_fitness=fx, evaluations=evaluations,
                                   stop_reason="aborted",
                                   seconds=float(capped["seconds"]) + time.monotonic() - began)
                        e.result = out  # type: ignore[attr-defined]
                        raise
                    evaluations += len(done) - 1
                    k = min((k for k, v in enumerate(done_scores) if math.isfinite(v)),
                            key=lambda k: sign * done_scores[k])
                    if sign * done_scores[k] < sign * fx:
                        x[i], fx = float(done[k]), float(done_scores[k])
                    target = second_stop.target
                    if target is not None and sign * fx <= sign * target:
                        return
            f0, e0 = fx, evaluations
            if rate < math.inf:
                walk(free[:_DE_SWEEP_FINE_PROBE].tolist())
            gain, spent = sign * (f0 - fx), evaluations - e0
            if gain > _DE_SWEEP_FINE_GAIN * abs(f0) and gain > rate * spent:
                # The steps gain faster: they take the genes left, then the local method
                # goes on from their point with what they leave.
                walk(free[_DE_SWEEP_FINE_PROBE:].tolist())
                generations = int(capped["generations"]) + 1
                seconds = float(capped["seconds"]) + time.monotonic() - began
                history = None if capped.get("history") is None else \
                    {k: np.asarray(v) for k, v in capped["history"].items()}
                if history is not None:
                    row = {"generation": generations, "evaluations": evaluations,
                           "seconds": seconds, "best_fitness": fx, "violation": 0.0}
                    history = {name: np.append(column, np.asarray(row.get(
                        name, column[-1] if len(column) else math.nan)).astype(column.dtype))
                        for name, column in history.items()}
                out.update(best_genome=x, best_fitness=fx, evaluations=evaluations,
                           generations=generations, seconds=seconds, stop_reason="evaluations")
                if history is not None:
                    out["history"] = history
                spare = full - evaluations
                reached = second_stop.target is not None and sign * fx <= sign * second_stop.target
                if reached:
                    out["stop_reason"] = "target"
                if spare < calls or reached:
                    return out
                gone = time.monotonic() - began + float(capped["seconds"])
                rounds = None if second_stop.generations is None else \
                    second_stop.generations - generations - 1
                if rounds is not None and rounds < 0:
                    out["stop_reason"] = "generations"
                    return out
                kw = _again(local_kw, x, de, second_stop, spare, rounds, gone, on_generation,
                            (before[0] + generations + 1, before[1] + evaluations,
                             before[2] + gone))
                try:
                    third = _quiet(lambda: run(**kw))
                except KeyboardInterrupt as e:
                    cut = getattr(e, "result", None)
                    out["stop_reason"] = "aborted"
                    if isinstance(cut, Mapping):
                        out["evaluations"] = evaluations + int(cut["evaluations"])
                    e.result = out  # type: ignore[attr-defined]
                    raise
                if history is not None and third.get("history") is not None:
                    shifts = {"generation": generations + 1, "evaluations": evaluations,
                              "seconds": gone}
                    out["history"] = {name: np.concatenate([history[name], (np.asarray(
                        column) + shifts.get(name, 0)).astype(history[name].dtype)])
                        for name, column in third["history"].items() if name in history}
                out.update(evaluations=evaluations + int(third["evaluations"]),
                           generations=generations + 1 + int(third["generations"]),
                           seconds=gone + float(third["seconds"]),
                           stop_reason=third["stop_reason"])
                found = third.get("best_fitness")
                if found is not None and math.isfinite(found) and sign * found < sign * fx:
                    out.update(best_genome=np.array(third["best_genome"], dtype=np.float64),
                               best_fitness=float(found))
                return out
            probed, cut_at = spent, int(capped["generations"])
            if checkpoint is not None:
                # (Its save at the cut stands: resumed, the run goes on past the probe.)
                _write_side(checkpoint, dict(_with_sweep(dict(first, share=share), de),
                                             probed=[probed, cut_at]))
        # The run goes on from where it was cut, the probe's calls out of its share.
        went = time.monotonic() - began
        time_left = None if second_stop.time is None else max(second_stop.time - went, 1e-9)

        def counted(result: Mapping[str, Any]) -> dict[str, Any]:
            # The probe's calls counted, in the rows after the cut too.
            out = dict(result, evaluations=int(result["evaluations"]) + probed)
            rows = result.get("history")
            if rows is not None and probed:
                after = np.asarray(rows["generation"]) > cut_at
                out["history"] = dict(rows, evaluations=np.asarray(rows["evaluations"]) + np.where(
                    after, probed, 0).astype(np.asarray(rows["evaluations"]).dtype))
            return out
        try:
            rest = _quiet(lambda: run(**dict(
                local_kw, stop=dataclasses.replace(second_stop, evaluations=max(
                    full - probed, 1), time=time_left), resume=saved)))
        except KeyboardInterrupt as e:
            if isinstance(getattr(e, "result", None), Mapping):
                e.result = counted(e.result)  # type: ignore[attr-defined]
            raise
        return dict(counted(rest), seconds=float(rest["seconds"]) + went)
