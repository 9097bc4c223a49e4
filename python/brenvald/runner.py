"""`run`: one optimisation, from settings objects to a result with attribute access."""

from __future__ import annotations

import json
import os
from collections.abc import Callable, Mapping, Sequence
from typing import Any

import numpy as np

from . import _brenvald
from .running import running_class
from .settings import Algorithm, Objective, Problem, Run, Stop, to_json

__all__ = ["run", "Result"]


class Result(dict[str, Any]):
    """What `run` returns: the module's result dict, whose keys read as attributes too
    (`result.best_genome`, `result.best_fitness`, `result.stop_reason`, ...)."""

    best_genome: Any
    best_fitness: float
    violation: float
    generations: int
    evaluations: int
    seconds: float
    stop_reason: str

    def __getattr__(self, name: str) -> Any:
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None

    def __dir__(self) -> list[str]:
        return sorted(set(super().__dir__()) | set(self))

    def __repr__(self) -> str:
        shown = ", ".join(f"{k}={v!r}" for k, v in self.items())
        return f"Result({shown})"


def _array(value: Any) -> Any:
    """Lists and integer arrays as float64 arrays; numbers and None unchanged."""
    if value is None or isinstance(value, (bool, int, float, np.generic)):
        return value
    if isinstance(value, np.ndarray) and value.dtype == np.float64:
        return value
    if isinstance(value, (list, tuple, np.ndarray)):
        return np.asarray(value, dtype=np.float64)
    return value


def _arrays(value: Any) -> Any:
    """A batch or gradient answer with its parts as the float64 arrays the module reads."""
    if type(value) is tuple:
        return tuple(_array(v) for v in value)
    return _array(value)


def _settings_text(config: Run | Mapping[str, Any] | str | None, genome: Any,
                   algorithm: Algorithm | Mapping[str, Any] | None,
                   objectives: Sequence[Objective] | Objective | None, stop: Stop | None) -> str:
    if config is None:
        if genome is None or algorithm is None:
            raise TypeError("run needs a config, or a genome and an algorithm")
        if objectives is None or isinstance(objectives, str):
            objectives = [objectives or "minimize"]
        return to_json({"genome": genome, "algorithm": algorithm, "objectives": list(objectives),
                        "stop": Stop() if stop is None else stop})
    if not all(part is None for part in (genome, algorithm, objectives, stop)):
        raise TypeError("give either a config or genome, algorithm, objectives and stop, not both")
    return config if isinstance(config, str) else to_json(config)


def _algorithm_tag(text: str) -> str | None:
    try:
        tag = json.loads(text)["algorithm"]["type"]
    except (ValueError, KeyError, TypeError):
        return None
    return tag if isinstance(tag, str) else None


def _with_arrays(f: Callable[..., Any]) -> Callable[[Any], Any]:
    return lambda x: _arrays(f(x))


def _going_on(observe: Callable[..., bool | None]) -> Callable[..., bool]:
    def on_generation(*args: Any) -> bool:
        answer = observe(*args)
        return True if answer is None else bool(answer)

    return on_generation


def _with_handle(steer: Callable[..., Any], handle: Callable[[Any], Any]) -> Callable[..., Any]:
    def control(running: Any, *args: Any) -> Any:
        return steer(handle(running), *args)

    return control


def run(
    config: Run | Mapping[str, Any] | str | None = None,
    fitness: Callable[..., Any] | None = None,
    *,
    genome: Any = None,
    algorithm: Algorithm | Mapping[str, Any] | None = None,
    objectives: Sequence[Objective] | Objective | None = None,
    stop: Stop | None = None,
    problem: Problem | Mapping[str, Any] | str | None = None,
    batch: bool = False,
    parallel: bool = False,
    on_generation: Callable[..., bool | None] | None = None,
    control: Callable[..., Any] | None = None,
    checkpoint: str | os.PathLike[str] | None = None,
    checkpoint_every: int | None = None,
    resume: str | os.PathLike[str] | None = None,
    gradient: Callable[..., Any] | None = None,
    combined_gradient: bool = False,
    constraints: int = 0,
    on_stage: Callable[..., Any] | None = None,
    on_stage_finished: Callable[..., Any] | None = None,
) -> Result:
    """Runs one optimisation and returns its `Result`.

    The settings are a `Run` (or its dict, or JSON text) as `config`, or given
    as `genome`, `algorithm`, `objectives` ("minimize", the default, "maximize"
    or a list of them) and `stop`. `fitness` scores one genome (a NumPy array) and returns a
    number, None (invalid) or (score, violation); with `batch=True` it gets
    every genome of a generation as the rows of a matrix and returns (scores,
    violations or None), lists or arrays. `problem` is a built-in problem of
    brenvald.problems instead of a fitness.

    `on_generation(generation, evaluations, seconds, best_fitness, best_genome,
    snapshot)` is called after every generation: False ends the run, None or
    True goes on. `control(running, generation, ...)` gets the same arguments
    after a typed handle on the algorithm (`RunningGa`, ...) whose properties
    change its settings. `checkpoint` and `checkpoint_every` save the run every
    so many generations; `resume` goes on from a saved file.
    """
    text = _settings_text(config, genome, algorithm, objectives, stop)
    if fitness is not None and (batch or combined_gradient):
        fitness = _with_arrays(fitness)
    if gradient is not None:
        gradient = _with_arrays(gradient)
    if on_generation is not None:
        on_generation = _going_on(on_generation)
    if control is not None:
        control = _with_handle(control, running_class(_algorithm_tag(text)))
    problem_text = None if problem is None or isinstance(problem, str) else to_json(problem)
    result = _brenvald.run(
        text, fitness, batch=batch, parallel=parallel, on_generation=on_generation,
        problem=problem if isinstance(problem, str) else problem_text, control=control,
        checkpoint=checkpoint, checkpoint_every=checkpoint_every, resume=resume,
        gradient=gradient, combined_gradient=combined_gradient, constraints=constraints,
        on_stage=on_stage, on_stage_finished=on_stage_finished)
    return Result(result)
