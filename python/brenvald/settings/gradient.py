"""The gradient methods and their kin: FirstOrder with its step rules, Lbfgsb, Mma,
NelderMead and Continuation."""

from __future__ import annotations

from typing import Literal

from .base import _SEED_DOC, Algorithm, Settings, Vector, _fixed


class Step(Settings):
    """The base of FirstOrder's step rules."""


class Gradient(Step):
    """Plain gradient descent."""

    _type = "gradient"
    _doc = {"learning_rate": "The step's factor on the gradient, positive."}
    learning_rate: float


class Momentum(Step):
    """Gradient descent with momentum."""

    _type = "momentum"
    _doc = {"learning_rate": "The step's factor on the gradient, positive.",
            "momentum": "The share of the last step kept, 0 to below 1."}
    learning_rate: float
    momentum: float


class Nesterov(Step):
    """Nesterov's accelerated gradient."""

    _type = "nesterov"
    _doc = {"learning_rate": "The step's factor on the gradient, positive.",
            "momentum": "The share of the last step kept, 0 to below 1."}
    learning_rate: float
    momentum: float


_ADAM_DOC = {"learning_rate": "The step size, in the genes' units. Default: 0.001.",
             "beta1": "The decay of the gradient's mean. Default: 0.9.",
             "beta2": "The decay of the gradient's second moment. Default: 0.999.",
             "epsilon": "Added to the denominator for stability. Default: 1e-8."}


class Adam(Step):
    """The Adam step."""

    _type = "adam"
    _doc = _ADAM_DOC
    learning_rate: float | None = None
    beta1: float | None = None
    beta2: float | None = None
    epsilon: float | None = None


class Adamw(Step):
    """Adam with decoupled weight decay."""

    _type = "adamw"
    _doc = {**_ADAM_DOC, "weight_decay": "The decay of the genes towards 0 per step, 0 or "
                                         "more."}
    learning_rate: float | None = None
    beta1: float | None = None
    beta2: float | None = None
    epsilon: float | None = None
    weight_decay: float


class CustomCoefficients(Settings):
    """NelderMead's own coefficients."""

    _doc = {"reflection": "The reflection coefficient (standard: 1).",
            "expansion": "The expansion coefficient (standard: 2).",
            "contraction": "The contraction coefficient (standard: 0.5).",
            "shrink": "The shrink coefficient (standard: 0.5)."}
    reflection: float
    expansion: float
    contraction: float
    shrink: float


_INITIAL_GENOME_DOC = "The starting point, one value per gene. Default: a random genome."
_GRADIENTS_DOC = ("Where gradients come from: \"supplied\" (`gradient=` or "
                  "`combined_gradient=True` of `run`), \"forward\" or \"central\" differences, "
                  "or \"auto\" (supplied when given, else forward differences). Default: "
                  "\"auto\".")


GradientSource = Literal["auto", "supplied", "forward", "central"]


class FirstOrder(Algorithm):
    """Gradient methods: plain, momentum, Nesterov, Adam and AdamW steps, within bounds."""

    _type = "first_order"
    _doc = {
        "step": "The step rule: Gradient, Momentum, Nesterov, Adam or Adamw. Default: "
                "Adam().",
        "gradients": _GRADIENTS_DOC,
        "difference_step": "The finite-difference step, with \"forward\" or \"central\". "
                           "Default: the library's for that stencil.",
        "gradient_tolerance": "Converged when the gradient's largest component is at most "
                              "this. Default: 1e-6.",
        "step_tolerance": "Converged when no gene moves more than this (relative to "
                          "max(1, |gene|)). Default: 1e-12.",
        "restarts": "Restarts from a random point after converging. Default: none.",
        "initial_genome": _INITIAL_GENOME_DOC,
        "seed": _SEED_DOC,
    }
    _defaults = {"step": lambda self, frame: Adam()}
    step: Step | None = None
    gradients: GradientSource | None = None
    difference_step: float | None = None
    gradient_tolerance: float | None = None
    step_tolerance: float | None = None
    restarts: int | None = None
    initial_genome: Vector | None = None
    seed: int | None = None


class NelderMead(Algorithm):
    """The Nelder-Mead simplex method, on real genomes."""

    _type = "nelder_mead"
    _doc = {
        "coefficients": "\"adaptive\" (by dimension), \"standard\" or CustomCoefficients. "
                        "Default: \"adaptive\".",
        "initial_step": "The first simplex's size, as a share of each gene's range. "
                        "Default: 0.1.",
        "initial_step_absolute": "The first simplex's size in the genes' own units; "
                                 "replaces `initial_step`. Default: none.",
        "tolerance": "Converged when the simplex is this small. Default: 1e-9.",
        "restarts": "Restarts after converging. Default: none.",
        "speculative": "Whether a step's further points are evaluated together with its "
                       "reflection. Default: False.",
        "initial_genome": _INITIAL_GENOME_DOC,
        "seed": _SEED_DOC,
    }
    coefficients: Literal["adaptive", "standard"] | CustomCoefficients | None = None
    initial_step: float | None = None
    initial_step_absolute: float | None = None
    tolerance: float | None = None
    restarts: int | None = None
    speculative: bool | None = None
    initial_genome: Vector | None = None
    seed: int | None = None


class Mma(Algorithm):
    """The method of moving asymptotes (MMA or GCMMA), for problems with inequality
    constraints: `run(..., constraints=m, combined_gradient=True)` with a fitness that
    returns the value, its gradient, the m constraint values (feasible at 0 or below)
    and their Jacobian (m rows)."""

    _type = "mma"
    _doc = {
        "method": "\"gcmma\", the globally convergent form, or the classic \"mma\", "
                  "which is cheaper per iteration but may cycle near a minimum. Default: "
                  "\"gcmma\".",
        "asymptote_initial": "The first distance of the asymptotes, as a share of each "
                             "gene's range. Default: 0.5.",
        "asymptote_decrease": "Their factor when a gene oscillates, in (0, 1]. Default: 0.7.",
        "asymptote_increase": "Their factor when a gene moves steadily. Default: 1.2.",
        "move_limit": "The largest move per iteration, as a share of each gene's range. "
                      "Default: 0.5.",
        "constraint_cost": "The penalty on a constraint's violation in the subproblem. "
                           "Default: 1000.",
        "kkt_tolerance": "Converged when the KKT residual is at most this. Default: 1e-9.",
        "step_tolerance": "Converged when no gene moves more than this. Default: 1e-10.",
        "restoration": "Whether an infeasible start is first moved to feasibility. Default: "
                       "True.",
        "parallel_sums": "Whether the subproblem's sums are computed on the thread pool. "
                         "Default: False.",
        "initial_genome": _INITIAL_GENOME_DOC,
        "seed": _SEED_DOC,
    }
    _defaults = {"method": _fixed("gcmma")}
    method: Literal["mma", "gcmma"] | None = None
    asymptote_initial: float | None = None
    asymptote_decrease: float | None = None
    asymptote_increase: float | None = None
    move_limit: float | None = None
    constraint_cost: float | None = None
    kkt_tolerance: float | None = None
    step_tolerance: float | None = None
    restoration: bool | None = None
    parallel_sums: bool | None = None
    initial_genome: Vector | None = None
    seed: int | None = None


class Lbfgsb(Algorithm):
    """Limited-memory BFGS within bounds, on real genomes."""

    _type = "lbfgsb"
    _doc = {
        "memory": "The correction pairs kept. Default: 10.",
        "gradients": _GRADIENTS_DOC,
        "difference_step": "The finite-difference step, with \"forward\" or \"central\". "
                           "Default: the library's for that stencil.",
        "gradient_tolerance": "Converged when the projected gradient's largest component is "
                              "at most this. Default: 1e-5.",
        "function_tolerance": "Converged when the value falls by at most this, relative to "
                              "max(1, |value|). Default: 2.220446049250313e-9 (1e7 times the "
                              "machine epsilon).",
        "max_line_search": "Trials per line search. Default: 20.",
        "restarts": "Restarts from a random point after converging. Default: none.",
        "keep_pairs": "Whether a restart keeps the correction pairs. Default: False.",
        "initial_genome": _INITIAL_GENOME_DOC,
        "seed": _SEED_DOC,
    }
    memory: int | None = None
    gradients: GradientSource | None = None
    difference_step: float | None = None
    gradient_tolerance: float | None = None
    function_tolerance: float | None = None
    max_line_search: int | None = None
    restarts: int | None = None
    keep_pairs: bool | None = None
    initial_genome: Vector | None = None
    seed: int | None = None


class Continuation(Algorithm):
    """Runs a gradient method (FirstOrder, Lbfgsb or Mma) in stages; `on_stage` of `run`
    may change the problem between them."""

    _type = "continuation"
    _doc = {
        "algorithm": "The method run in each stage: FirstOrder, Lbfgsb or Mma.",
        "stages": "The number of stages, at least 1.",
        "generations": "Each stage's most generations. Default: until the method converges.",
        "keep": "What passes to the next stage: \"state\" (all of it) or \"point\" (the "
                "point reached). Default: \"state\".",
    }
    algorithm: Algorithm
    stages: int
    generations: int | None = None
    keep: Literal["state", "point"] | None = None
