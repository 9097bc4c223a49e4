"""The gradient methods and their kin: FirstOrder with its step rules, Lbfgsb, Mma,
NelderMead and Continuation."""

from __future__ import annotations

from collections.abc import Sequence
from typing import Any, Literal

from .base import (_SEED_DOC, Algorithm, Settings, Vector, _fixed, _library, _one_start_peers,
                   _pair_of_numbers)


# Where PyTorch's and optax's names for a step's settings go (a class's `_peer_names`).
_LR = {"lr": "PyTorch's lr is learning_rate="}
_ADAM_PEERS = {**_LR,
               "betas": "PyTorch's betas=(b1, b2) are beta1=b1 and beta2=b2",
               "b1": "optax's b1 is beta1=", "b2": "optax's b2 is beta2=",
               "eps": "PyTorch's eps is epsilon=",
               "amsgrad": "AMSGrad's running maximum of the second moment has no "
                          "counterpart here; Adam's own step is taken"}
# PyTorch's AdamW takes lr * weight_decay of each gene a step; Adamw here its weight_decay.
_DECOUPLED = ("the decay here is taken whole each step, not times the learning rate: "
              "PyTorch's AdamW(lr=lr, weight_decay=wd) is bv.Adamw(learning_rate=lr, "
              "weight_decay=lr * wd)")


# Where scipy.optimize.minimize's arguments go when given to a gradient method's settings.
_MINIMIZE_PEERS = {
    "jac": "the gradient is the run's: bv.run(gradient=g), or combined_gradient=True for a "
           "fitness returning (value, gradient) as scipy's jac=True; jac=\"2-point\" is "
           "gradients=\"forward\" here, \"3-point\" gradients=\"central\"",
    **dict.fromkeys(("hess", "hessp"), "no method here takes a Hessian: the curvature, where "
                                       "one is kept (Lbfgsb), comes from the gradients"),
    "bounds": "the bounds go with the genome, bv.Real(bounds=[(low, high), ...]), which takes "
              "a scipy.optimize.Bounds as it is",
    "options": "scipy's options are settings here, each by its own name, and maxiter the "
               "run's stop, bv.Stop(generations=...)",
    "maxiter": "the run's stop ends it: bv.Stop(generations=...)",
    "tol": "scipy's tol is the method's own tolerance: gradient_tolerance= (Lbfgsb, "
           "FirstOrder), kkt_tolerance= (Mma); any run ends by its stop too",
}


def _scipy_jac(value: Any) -> str | None:
    """Where scipy's jac=, given as the method's `gradients`, goes (a `_peer_values` note)."""
    if isinstance(value, str):
        return {"2-point": "scipy's jac=\"2-point\" is gradients=\"forward\" here",
                "3-point": "scipy's jac=\"3-point\" is gradients=\"central\" here",
                "cs": "scipy's jac=\"cs\", a complex step, has no counterpart here: "
                      "gradients=\"central\" takes differences on both sides, or give the "
                      "gradient, bv.run(gradient=g)"}.get(value)
    if value is True:
        return ("scipy's jac=True, a fitness returning (value, gradient), is bv.run("
                "combined_gradient=True), whose gradient gradients=\"auto\" (the default) "
                "takes")
    if callable(value):
        return "scipy's jac=g, a function giving the gradient, is bv.run(gradient=g)"
    return None


_EPS = ("scipy's eps, a step in the genes' units, is difference_step=, which is relative here: "
        "a gene x moves by it times max(|x|, 1)")


def _betas(value: object) -> str | None:
    return ("PyTorch's betas pair is two settings here: beta1=b1, beta2=b2"
            if _pair_of_numbers(value) else None)


class Step(Settings):
    """The base of FirstOrder's step rules."""


class Gradient(Step):
    """Plain gradient descent."""

    _type = "gradient"
    _peer_names = _LR
    _doc = {"learning_rate": "The step's factor on the gradient, positive."}
    learning_rate: float
    """The step's factor on the gradient, positive."""


class Momentum(Step):
    """Gradient descent with momentum."""

    _type = "momentum"
    _peer_names = {**_LR, "nesterov": "PyTorch's SGD(nesterov=True) is bv.Nesterov("
                                      "learning_rate=..., momentum=...)"}
    _doc = {"learning_rate": "The step's factor on the gradient, positive.",
            "momentum": "The share of the last step kept, 0 to below 1."}
    learning_rate: float
    """The step's factor on the gradient, positive."""
    momentum: float
    """The share of the last step kept, 0 to below 1."""


class Nesterov(Step):
    """Nesterov's accelerated gradient."""

    _type = "nesterov"
    _peer_names = {**_LR, "nesterov": "Nesterov's step is this class, bv.Nesterov; "
                                      "nesterov=False is bv.Momentum"}
    _doc = {"learning_rate": "The step's factor on the gradient, positive.",
            "momentum": "The share of the last step kept, 0 to below 1."}
    learning_rate: float
    """The step's factor on the gradient, positive."""
    momentum: float
    """The share of the last step kept, 0 to below 1."""


_ADAM_DOC = {"learning_rate": "The step size, in the genes' units (PyTorch's lr).",
             "beta1": "The decay of the gradient's mean, 0 to below 1 (the first of "
                      "PyTorch's betas).",
             "beta2": "The decay of the gradient's second moment, 0 to below 1 (the second "
                      "of PyTorch's betas).",
             "epsilon": "Added to the denominator for stability, positive (PyTorch's eps)."}


class Adam(Step):
    """The Adam step."""

    _type = "adam"
    _doc = _ADAM_DOC
    _peer_names = {**_ADAM_PEERS,
                   "weight_decay": "PyTorch's Adam(weight_decay=) adds the decay times "
                                   "the genes to the gradient, which has no counterpart "
                                   "here; bv.Adamw decays the genes apart from the "
                                   "gradient, as PyTorch's AdamW, but " + _DECOUPLED}
    _peer_values = {"beta1": _betas, "beta2": _betas}
    learning_rate: float | None = _library(0.001)
    """The step size, in the genes' units (PyTorch's lr). Default: 0.001."""
    beta1: float | None = _library(0.9)
    """The decay of the gradient's mean, 0 to below 1 (the first of PyTorch's betas). Default:
    0.9."""
    beta2: float | None = _library(0.999)
    """The decay of the gradient's second moment, 0 to below 1 (the second of PyTorch's betas).
    Default: 0.999."""
    epsilon: float | None = _library(1e-8)
    """Added to the denominator for stability, positive (PyTorch's eps). Default: 1e-8."""


class Adamw(Step):
    """Adam with decoupled weight decay."""

    _type = "adamw"
    _doc = {**_ADAM_DOC, "weight_decay": "The share of each gene taken towards 0 per step, 0 "
                                         "or more, whatever the learning rate: PyTorch's "
                                         "AdamW(lr=lr, weight_decay=wd) takes lr * wd, "
                                         "bv.Adamw(learning_rate=lr, weight_decay=lr * wd) "
                                         "here."}
    _peer_names = _ADAM_PEERS
    _peer_values = {"beta1": _betas, "beta2": _betas}
    learning_rate: float | None = _library(0.001)
    """The step size, in the genes' units (PyTorch's lr). Default: 0.001."""
    beta1: float | None = _library(0.9)
    """The decay of the gradient's mean, 0 to below 1 (the first of PyTorch's betas). Default:
    0.9."""
    beta2: float | None = _library(0.999)
    """The decay of the gradient's second moment, 0 to below 1 (the second of PyTorch's betas).
    Default: 0.999."""
    epsilon: float | None = _library(1e-8)
    """Added to the denominator for stability, positive (PyTorch's eps). Default: 1e-8."""
    weight_decay: float
    """The share of each gene taken towards 0 per step, 0 or more, whatever the learning rate:
    PyTorch's AdamW(lr=lr, weight_decay=wd) takes lr * wd, bv.Adamw(learning_rate=lr,
    weight_decay=lr * wd) here."""


class CustomCoefficients(Settings):
    """NelderMead's own coefficients."""

    _doc = {"reflection": "The reflection coefficient, positive (standard: 1).",
            "expansion": "The expansion coefficient, above 1 and above `reflection` "
                         "(standard: 2).",
            "contraction": "The contraction coefficient, between 0 and 1 (both excluded; "
                           "standard: 0.5).",
            "shrink": "The shrink coefficient, between 0 and 1 (both excluded; standard: "
                      "0.5)."}
    reflection: float
    """The reflection coefficient, positive (standard: 1)."""
    expansion: float
    """The expansion coefficient, above 1 and above `reflection` (standard: 2)."""
    contraction: float
    """The contraction coefficient, between 0 and 1 (both excluded; standard: 0.5)."""
    shrink: float
    """The shrink coefficient, between 0 and 1 (both excluded; standard: 0.5)."""


_INITIAL_GENOME_DOC = "The starting point, one value per gene. Default: a random genome."
_GRADIENTS_DOC = ("Where gradients come from: \"supplied\" (`gradient=` or "
                  "`combined_gradient=True` of `run`), \"forward\" or \"central\" differences, "
                  "or \"auto\" (supplied when given, else forward differences).")


GradientSource = Literal["auto", "supplied", "forward", "central"]


class FirstOrder(Algorithm):
    """Gradient methods: plain, momentum, Nesterov, Adam and AdamW steps, within bounds."""

    _type = "first_order"
    _peer_names = {**_one_start_peers("FirstOrder"), **_MINIMIZE_PEERS,
                   "lr": "PyTorch's lr is the step's learning_rate=: "
                         "step=bv.Adam(learning_rate=...)",
                   "gtol": "scipy's gtol is gradient_tolerance=",
                   "eps": _EPS}
    _peer_values = {"gradients": _scipy_jac}
    _doc = {
        "step": "The step rule: Gradient, Momentum, Nesterov, Adam or Adamw.",
        "gradients": _GRADIENTS_DOC,
        "difference_step": "The finite-difference step, with \"forward\" or \"central\", "
                           "relative: a gene x moves by it times max(|x|, 1), towards the "
                           "side with room near a bound. Default: the library's for that "
                           "stencil, 2^-26 (about 1.5e-8) forward, about 6.1e-6 central.",
        "gradient_tolerance": "Converged when the gradient's largest component is at most "
                              "this, 0 or more.",
        "step_tolerance": "Converged when no gene moves more than this (relative to "
                          "max(1, |gene|)), 0 or more.",
        "restarts": "Restarts from a random point after converging, at least 1. Default: "
                    "none.",
        "initial_genome": _INITIAL_GENOME_DOC,
        "seed": _SEED_DOC,
    }
    _defaults = {"step": _fixed(Adam())}
    step: Step | None = None
    """The step rule: Gradient, Momentum, Nesterov, Adam or Adamw. Default: Adam()."""
    gradients: GradientSource | None = _library("auto")
    """Where gradients come from: "supplied" (`gradient=` or `combined_gradient=True` of `run`),
    "forward" or "central" differences, or "auto" (supplied when given, else forward
    differences). Default: "auto"."""
    difference_step: float | None = None
    """The finite-difference step, with "forward" or "central", relative: a gene x moves by it
    times max(|x|, 1), towards the side with room near a bound. Default: the library's for
    that stencil, 2^-26 (about 1.5e-8) forward, about 6.1e-6 central."""
    gradient_tolerance: float | None = _library(1e-6)
    """Converged when the gradient's largest component is at most this, 0 or more. Default: 1e-6."""
    step_tolerance: float | None = _library(1e-12)
    """Converged when no gene moves more than this (relative to max(1, |gene|)), 0 or more.
    Default: 1e-12."""
    restarts: int | None = None
    """Restarts from a random point after converging, at least 1. Default: none."""
    initial_genome: Vector | None = None
    """The starting point, one value per gene. Default: a random genome."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""


class NelderMead(Algorithm):
    """The Nelder-Mead simplex method, on real genomes."""

    _type = "nelder_mead"
    _peer_names = {**_one_start_peers("NelderMead"),
                   "adaptive": "scipy's adaptive=True is coefficients=\"adaptive\", the "
                               "default here; adaptive=False is coefficients=\"standard\"",
                   "xatol": "NelderMead converges on the simplex's size, tolerance=, a "
                            "share of its first step in each gene: scipy's xatol, in the "
                            "genes' units, is tolerance=xatol / (initial_step * (high - "
                            "low)), initial_step 0.1 by default",
                   "fatol": "NelderMead converges on the simplex's size, tolerance=, a "
                            "share of its first step in each gene; scipy's fatol, on the "
                            "values, has no counterpart",
                   "initial_simplex": "the first simplex is made around initial_genome=, its "
                                      "size initial_step= (a share of each gene's range) or "
                                      "initial_step_absolute= (in the genes' units); a "
                                      "simplex of given points has no counterpart",
                   "maxfev": "the run's stop ends it: bv.Stop(evaluations=...)",
                   "maxiter": "the run's stop ends it: bv.Stop(generations=...)",
                   "tol": "scipy's tol sets xatol and fatol; NelderMead converges on the "
                          "simplex's size alone, tolerance=, a share of its first step in "
                          "each gene: scipy's xatol, in the genes' units, is tolerance=xatol "
                          "/ (initial_step * (high - low)), initial_step 0.1 by default",
                   "options": "scipy's options are settings here, each by its own name "
                              "(xatol, adaptive and initial_simplex say where they go), and "
                              "maxiter and maxfev the run's stop, bv.Stop(generations=..., "
                              "evaluations=...)"}
    _doc = {
        "coefficients": "\"adaptive\" (by dimension), \"standard\" or CustomCoefficients.",
        "initial_step": "The first simplex's size, as a share of each gene's range, greater "
                        "than 0 and at most 1.",
        "initial_step_absolute": "The first simplex's size in the genes' own units; "
                                 "replaces `initial_step`. Default: none.",
        "tolerance": "Converged when the simplex is this small, as a share of its first "
                     "step in each gene (initial_step of the gene's range, or "
                     "initial_step_absolute), greater than 0 and below 1.",
        "restarts": "Restarts after converging, at least 1. Default: none.",
        "speculative": "Whether a step's further points are evaluated together with its "
                       "reflection.",
        "initial_genome": _INITIAL_GENOME_DOC,
        "seed": _SEED_DOC,
    }
    coefficients: Literal["adaptive", "standard"] | CustomCoefficients | None = _library(
        "adaptive")
    """"adaptive" (by dimension), "standard" or CustomCoefficients. Default: "adaptive"."""
    initial_step: float | None = _library(0.1)
    """The first simplex's size, as a share of each gene's range, greater than 0 and at most 1.
    Default: 0.1."""
    initial_step_absolute: float | None = None
    """The first simplex's size in the genes' own units; replaces `initial_step`. Default: none."""
    tolerance: float | None = _library(1e-9)
    """Converged when the simplex is this small, as a share of its first step in each gene
    (initial_step of the gene's range, or initial_step_absolute), greater than 0 and below 1.
    Default: 1e-9."""
    restarts: int | None = None
    """Restarts after converging, at least 1. Default: none."""
    speculative: bool | None = _library(False)
    """Whether a step's further points are evaluated together with its reflection. Default:
    False."""
    initial_genome: Vector | None = None
    """The starting point, one value per gene. Default: a random genome."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""


class Mma(Algorithm):
    """The method of moving asymptotes (MMA or GCMMA), for problems with inequality
    constraints: `run(..., constraints=m, combined_gradient=True)` with a fitness that
    returns the value, its gradient, the m constraint values (feasible at 0 or below)
    and their Jacobian (m rows). Given a fitness of the value alone (and constraints as
    functions, `constraints=[g, ...]`), the derivatives come from forward differences:
    each evaluation is then the point and one fitness call per free gene, and
    `evaluations` and Stop(evaluations=B) count every fitness call, as Lbfgsb's and
    FirstOrder's differences do (the constraint functions' calls are not fitness calls
    and are not counted). An equality (bv.Equality(h)) is the two rows h - tolerance and
    -h - tolerance, met within a band that starts wide and narrows (`relaxed_constraints`),
    which either method crosses in few steps."""

    _type = "mma"
    _peer_names = {**_one_start_peers("Mma"), **_MINIMIZE_PEERS,
                   "jac": "the gradient is the run's: combined_gradient=True for a fitness "
                          "returning (value, gradient) as scipy's jac=True, or bv.run("
                          "gradient=g); without one Mma takes forward differences, as "
                          "scipy's jac=\"2-point\""}
    _doc = {
        "method": "\"gcmma\", the globally convergent form, or the classic \"mma\", "
                  "which is cheaper per iteration but may cycle near a minimum.",
        "asymptote_initial": "The first distance of the asymptotes, as a share of each "
                             "gene's range, positive.",
        "asymptote_decrease": "Their factor when a gene oscillates, in (0, 1].",
        "asymptote_increase": "Their factor when a gene moves steadily, at least 1.",
        "move_limit": "The largest move per iteration, as a share of each gene's range, "
                      "positive.",
        "constraint_cost": "The penalty on a constraint's violation in the subproblem, "
                           "positive.",
        "kkt_tolerance": "Converged when the KKT residual is at most this, 0 or more.",
        "step_tolerance": "Converged when no gene moves more than this, 0 or more.",
        "restoration": "Whether an infeasible start is first moved to feasibility.",
        "parallel_sums": "Whether the subproblem's sums are computed on the thread pool.",
        "initial_genome": _INITIAL_GENOME_DOC,
        "seed": _SEED_DOC,
        "relaxed_constraints": "The constraint rows (counted from 0, in increasing order) "
                               "met within a band that starts wide (a hundredth of each "
                               "row's change across the bounds at the first point), "
                               "narrows tenfold whenever a step moves no gene by more than "
                               "that share of its range (or 5 steps after it last "
                               "narrowed), and is dropped when the run "
                               "converges within it, so that convergence is on the "
                               "constraints as given: for the two rows an equality "
                               "becomes, whose narrow band \"gcmma\" would otherwise "
                               "cross in tiny steps. Default: with constraints= "
                               "functions, the rows of their equalities (bv.Equality, "
                               "\"eq\" dicts, ranges with lb == ub); none otherwise.",
    }
    _defaults = {"method": _fixed("gcmma")}
    _added = frozenset({"relaxed_constraints"})
    method: Literal["mma", "gcmma"] | None = None
    """"gcmma", the globally convergent form, or the classic "mma", which is cheaper per
    iteration but may cycle near a minimum. Default: "gcmma"."""
    asymptote_initial: float | None = _library(0.5)
    """The first distance of the asymptotes, as a share of each gene's range, positive. Default:
    0.5."""
    asymptote_decrease: float | None = _library(0.7)
    """Their factor when a gene oscillates, in (0, 1]. Default: 0.7."""
    asymptote_increase: float | None = _library(1.2)
    """Their factor when a gene moves steadily, at least 1. Default: 1.2."""
    move_limit: float | None = _library(0.5)
    """The largest move per iteration, as a share of each gene's range, positive. Default: 0.5."""
    constraint_cost: float | None = _library(1000.0)
    """The penalty on a constraint's violation in the subproblem, positive. Default: 1000.0."""
    kkt_tolerance: float | None = _library(1e-9)
    """Converged when the KKT residual is at most this, 0 or more. Default: 1e-9."""
    step_tolerance: float | None = _library(1e-10)
    """Converged when no gene moves more than this, 0 or more. Default: 1e-10."""
    restoration: bool | None = _library(True)
    """Whether an infeasible start is first moved to feasibility. Default: True."""
    parallel_sums: bool | None = _library(False)
    """Whether the subproblem's sums are computed on the thread pool. Default: False."""
    initial_genome: Vector | None = None
    """The starting point, one value per gene. Default: a random genome."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""
    relaxed_constraints: Sequence[int] | None = None
    """The constraint rows (counted from 0, in increasing order) met within a band that starts
    wide (a hundredth of each row's change across the bounds at the first point), narrows
    tenfold whenever a step moves no gene by more than that share of its range (or 5 steps
    after it last narrowed), and is dropped when the run converges within it, so that
    convergence is on the constraints as given: for the two rows an equality becomes, whose
    narrow band "gcmma" would otherwise cross in tiny steps. Default: with constraints=
    functions, the rows of their equalities (bv.Equality, "eq" dicts, ranges with lb == ub);
    none otherwise."""


class Lbfgsb(Algorithm):
    """Limited-memory BFGS within bounds, on real genomes."""

    _type = "lbfgsb"
    _peer_names = {**_one_start_peers("Lbfgsb"), **_MINIMIZE_PEERS,
                   "maxcor": "scipy's maxcor is memory=",
                   "m": "fmin_l_bfgs_b's m is memory=",
                   "gtol": "scipy's gtol is gradient_tolerance=",
                   "pgtol": "fmin_l_bfgs_b's pgtol is gradient_tolerance=",
                   "ftol": "scipy's ftol is function_tolerance=",
                   "factr": "fmin_l_bfgs_b's factr counts machine epsilons: "
                            "function_tolerance=factr * 2.220446049250313e-16 (its "
                            "factr=1e7 is the default here)",
                   "eps": _EPS,
                   "maxls": "scipy's maxls is max_line_search=",
                   "maxiter": "the run's stop ends it: bv.Stop(generations=...)",
                   "maxfun": "the run's stop ends it: bv.Stop(evaluations=...)"}
    _peer_values = {"gradients": _scipy_jac}
    _doc = {
        "memory": "The correction pairs kept, at least 1 (scipy's maxcor, fmin_l_bfgs_b's "
                  "m).",
        "gradients": _GRADIENTS_DOC,
        "difference_step": "The finite-difference step, with \"forward\" or \"central\", "
                           "relative: a gene x moves by it times max(|x|, 1), towards the "
                           "side with room near a bound. Default: the library's for that "
                           "stencil, 2^-26 (about 1.5e-8) forward, about 6.1e-6 central.",
        "gradient_tolerance": "Converged when the projected gradient's largest component is "
                              "at most this, 0 or more (scipy's gtol, fmin_l_bfgs_b's "
                              "pgtol).",
        "function_tolerance": "Converged when the value falls by at most this, relative to "
                              "max(1, |value|), 0 or more (scipy's ftol; fmin_l_bfgs_b's "
                              "factr is ftol / 2.22e-16).",
        "max_line_search": "Trials per line search, at least 1.",
        "restarts": "Restarts from a random point after converging, at least 1. Default: "
                    "none.",
        "keep_pairs": "Whether a restart keeps the correction pairs.",
        "initial_genome": _INITIAL_GENOME_DOC,
        "seed": _SEED_DOC,
    }
    memory: int | None = _library(10)
    """The correction pairs kept, at least 1 (scipy's maxcor, fmin_l_bfgs_b's m). Default: 10."""
    gradients: GradientSource | None = _library("auto")
    """Where gradients come from: "supplied" (`gradient=` or `combined_gradient=True` of `run`),
    "forward" or "central" differences, or "auto" (supplied when given, else forward
    differences). Default: "auto"."""
    difference_step: float | None = None
    """The finite-difference step, with "forward" or "central", relative: a gene x moves by it
    times max(|x|, 1), towards the side with room near a bound. Default: the library's for
    that stencil, 2^-26 (about 1.5e-8) forward, about 6.1e-6 central."""
    gradient_tolerance: float | None = _library(1e-5)
    """Converged when the projected gradient's largest component is at most this, 0 or more
    (scipy's gtol, fmin_l_bfgs_b's pgtol). Default: 1e-5."""
    function_tolerance: float | None = _library(1e7 * 2.0 ** -52,
                                                note="1e7 times the machine epsilon")
    """Converged when the value falls by at most this, relative to max(1, |value|), 0 or more
    (scipy's ftol; fmin_l_bfgs_b's factr is ftol / 2.22e-16). Default: 2.220446049250313e-9
    (1e7 times the machine epsilon)."""
    max_line_search: int | None = _library(20)
    """Trials per line search, at least 1. Default: 20."""
    restarts: int | None = None
    """Restarts from a random point after converging, at least 1. Default: none."""
    keep_pairs: bool | None = _library(False)
    """Whether a restart keeps the correction pairs. Default: False."""
    initial_genome: Vector | None = None
    """The starting point, one value per gene. Default: a random genome."""
    seed: int | None = None
    """The seed of the algorithm's random numbers; the same seed gives the same run, whatever the
    thread count. Default: drawn from the operating system."""


class Continuation(Algorithm):
    """Runs a gradient method (FirstOrder, Lbfgsb or Mma) in stages; `on_stage` of `run`
    may change the problem between them."""

    _type = "continuation"
    _from_one = frozenset({"stages", "generations"})
    _doc = {
        "algorithm": "The method run in each stage: FirstOrder, Lbfgsb or Mma.",
        "stages": "The number of stages, at least 1.",
        "generations": "Each stage's most generations. Default: until the method converges.",
        "keep": "What passes to the next stage: \"state\" (the point and what the method "
                "learned, L-BFGS-B's correction pairs only with its keep_pairs) or "
                "\"point\" (the point reached alone).",
    }
    algorithm: Algorithm
    """The method run in each stage: FirstOrder, Lbfgsb or Mma."""
    stages: int
    """The number of stages, at least 1."""
    generations: int | None = None
    """Each stage's most generations. Default: until the method converges."""
    keep: Literal["state", "point"] | None = _library("state")
    """What passes to the next stage: "state" (the point and what the method learned, L-BFGS-B's
    correction pairs only with its keep_pairs) or "point" (the point reached alone). Default:
    "state"."""
