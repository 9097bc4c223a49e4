"""What a checkpoint keeps of a run beside its settings, which the genome's bounds and the
algorithm's state leave out: a Space's parameters (spaces of other names, kinds, scales,
options or conditions lay out the same bounds) and the count of constraint values the
fitness returns (the saved violations are sums over them). The module saves it in the
settings text, as its member "described", and a resume compares it as the rest; this
names what differs first. A file saved without it (before it was kept, or by a run with
neither) resumes as it always has; where the fitness now gives constraint values and every
violation the file keeps is 0, with a warning: such a file may have been saved by a run
without them."""

from __future__ import annotations

import json
import os
import warnings
from collections.abc import Mapping
from typing import Any

import numpy as np

from . import _brenvald
from ._constraints import gradients_told
from ._warn import warn
from .space import Space

# The module's refusal of a resume with other settings, whose words are fixed.
_OTHER_SETTINGS = ("{} was saved by a run with other settings: resume with the genome, "
                   "objectives and algorithm settings that saved it (the fitness function, "
                   "the stop conditions, the callbacks and the checkpoint can change)")
_AFRESH = ("or start afresh without resume= (a checkpoint= of another path keeps the file)")


def described(space: Space | None, constraints: int) -> dict[str, Any] | None:
    """What a run's checkpoints keep beside its settings; None for a run with neither a
    Space nor constraint values, whose checkpoints stay as they always were."""
    out: dict[str, Any] = {}
    if space is not None:
        out["space"] = space._described()
    if constraints > 0:
        out["constraints"] = constraints
    return out or None


def kept(ours: dict[str, Any] | None, saved: Mapping[str, Any] | None, resume: Any,
         settings: Mapping[str, Any]) -> str | None:
    """The `described` text a run hands the module: its own on a fresh run; on a resume,
    the file's where the two are one run, none where the file keeps none. Raises
    ValueError where they differ: a Space of other parameters, another count of
    constraint values (Bo and Mma, which keep each constraint's values, refuse that
    themselves). Settings that differ are the module's to refuse, naming them."""
    if resume is None:
        return None if ours is None else json.dumps(ours, separators=(",", ":"),
                                                    allow_nan=False)
    if saved is None:
        return None  # no settings read from the file: the module says what is wrong
    theirs = getattr(saved, "described", None)
    given = {k: v for k, v in settings.items() if k != "stop"}
    same = _plain(given) == _plain({k: v for k, v in saved.items() if k != "stop"})
    algorithm = settings.get("algorithm")
    path = os.fsencode(getattr(saved, "path", resume)).decode("utf-8", "replace")
    ours = ours or {}
    if not isinstance(theirs, Mapping):
        # Saved without it: by a run without a Space and constraint values, or before it
        # was kept. A fitness that now gives values would find the saved violations all
        # 0, every genome read as feasible; a file whose saved genomes break a constraint
        # was saved by a run that gave them, and resumes as it always has.
        # A warning, not a refusal: a file of a build before the count was kept, whose
        # saved genomes all met their constraints, looks the same and resumes soundly.
        count = ours.get("constraints", 0)
        if same and count and not _keeps_constraint_values(algorithm) \
                and _saved_feasible(saved, resume):
            warn(f"resuming {path}, which keeps no count of constraint values, as a run "
                 f"without constraints= saves it, and whose saved genomes all have a "
                 f"violation of 0: if it was saved without constraints, they read as "
                 f"meeting all {count} constraints, unchecked. Resume with constraints=0, "
                 + _AFRESH)
        return None
    if not same:
        return json.dumps(theirs, separators=(",", ":"), allow_nan=False)
    mine, files = ours.get("space"), theirs.get("space")
    # A genome of genes alone (a bv.Real, space.genome()) may go on from a Space's save,
    # and a Space from a save of its genome: only two spaces can differ.
    if mine is not None and files is not None and _plain(mine) != _plain(files):
        error = ValueError(_OTHER_SETTINGS.format(path))
        error.add_note("the Space differs from the saved run's, whose genes have the same "
                       "bounds: " + _space_differences(mine, files))
        error.add_note("the saved population's genes stand for the saved parameters: resume "
                       "with the Space that saved the file, " + _AFRESH)
        raise error
    count, saved_count = ours.get("constraints", 0), theirs.get("constraints", 0)
    if count != saved_count and not (_keeps_constraint_values(algorithm)):
        error = _other_count(count, saved_count)
        error.add_note(f"{path} was saved by a run whose fitness gave {saved_count} constraint "
                       f"values (constraints={saved_count}), and the saved violations are sums "
                       f"over them: resume with constraints={saved_count}, " + _AFRESH)
        raise error
    # The file's own record, which Bo and Mma compare with the count themselves.
    return json.dumps(theirs, separators=(",", ":"), allow_nan=False)


def _other_count(count: int, saved_count: int) -> ValueError:
    return ValueError(f"invalid setting `fitness`: the fitness function gives {count} "
                      f"constraints, and the run so far has {saved_count}")


def _saved_feasible(saved: Mapping[str, Any], resume: Any) -> bool:
    """Whether every genome the file keeps has a violation of 0, as the module reads it
    back: a resume whose stop holds at once returns the saved best and population, calling
    nothing. False where it can't tell (the run itself then says what is wrong)."""
    text = {k: v for k, v in saved.items() if k != "stop"}
    text["stop"] = {"evaluations": 1}  # every save follows the first evaluations
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            out = _brenvald.run(json.dumps(text, separators=(",", ":"), allow_nan=False),
                                None, resume=resume, population=True)
        kept = np.append(np.asarray(out["population"]["violations"], dtype=np.float64),
                         float(out["violation"]))
    except Exception:  # noqa: BLE001 - the run itself says what is wrong
        return False
    return bool(len(kept)) and bool((kept == 0.0).all())


def _keeps_constraint_values(algorithm: Mapping[str, Any] | None) -> bool:
    """Whether the method keeps each constraint's values in its state (Bo, Mma alone or
    in stages), and so refuses another count itself."""
    return isinstance(algorithm, Mapping) and algorithm.get("type") == "bo" \
        or gradients_told(algorithm)


def _plain(value: Any) -> str:
    # One text for one JSON value: True is no 1 here, as it is not in the file.
    return json.dumps(value, sort_keys=True, separators=(",", ":"))


def _space_differences(mine: list[Any], files: list[Any]) -> str:
    found = [f"gene {j}: {_shown(a)} here, {_shown(b)} in the file"
             for j, (a, b) in enumerate(zip(mine, files)) if _plain(a) != _plain(b)]
    if len(mine) != len(files):
        found.append(f"{len(mine)} genes here, {len(files)} in the file")
    return "; ".join(found[:4]) + ("; ..." if len(found) > 4 else "")


_KINDS = {"uniform": "Uniform", "log_uniform": "LogUniform", "int_range": "IntRange",
          "choice": "Choice"}


def _shown(gene: Any) -> str:
    if not isinstance(gene, Mapping):
        return repr(gene)
    tag = str(gene.get("type"))
    kind = _KINDS.get(tag, tag)
    if "options" in gene:
        options = json.dumps(gene["options"])
        inner = options if len(options) <= 60 else options[:59] + "\u2026]"
    else:
        inner = f"{gene.get('low')!r}, {gene.get('high')!r}"
    when = "".join(f" under gene {g} = option {k}" for g, k in gene.get("when", ()))
    return f"{gene.get('name')!r} {kind}({inner}){when}"
