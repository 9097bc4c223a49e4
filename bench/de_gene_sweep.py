"""De's best searched gene by gene, outside the package: the package's De on its share of
the budget (polish=0, as its polish runs it), then L-BFGS-B as the polish runs it and, on
the evaluations L-BFGS-B leaves, sweeps over the genes one at a time, each tried at a few
points spread across its range, with L-BFGS-B again after a sweep that moved a gene. Every
call of the fitness counts against the run's budget. Raced as sides of defaults_suite.py
(`bv_g1_sweep8` and the others in GENE_SWEEP there)."""

import warnings

import numpy as np


class Counted:
    def __init__(self, f):
        self.f, self.calls = f, 0

    def __call__(self, x):
        self.calls += 1
        return self.f(x)


def lbfgsb(f, x, fx, left, seed, d):
    """The polish's local method from x on `left` evaluations, less the one gradient by
    differences a stop may be passed by; its best where it is better."""
    import brenvald as bv
    calls = d + 1
    if left - (calls - 1) < calls:
        return x, fx
    with warnings.catch_warnings():
        # As in the polish, whose phases leave their warnings to the merged result.
        warnings.simplefilter("ignore", RuntimeWarning)
        r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * d),
                   algorithm=bv.Lbfgsb(initial_genome=[float(v) for v in x], seed=seed),
                   stop=bv.Stop(evaluations=max(left - (calls - 1), 1)), fitness=f)
    if r.best_fitness is not None and float(r.best_fitness) < fx:
        return np.asarray(r.best_genome, dtype=float), float(r.best_fitness)
    return x, fx


def sweep(f, x, fx, lo, hi, cap, rng, points=8, steps=False, step=None, shuffled=True):
    """One sweep over the genes in a shuffled order (with `shuffled`, else in theirs): each tried at `points` points spread
    across its range (one in each of as many equal slices, at an offset drawn per gene)
    and, with `steps`, at x_i +- step_i (halved where they gain nothing); a gene takes the
    best of its points where the score falls. None when the sweep does not fit in `cap`;
    else x, its score, the calls and the genes moved to a far point."""
    d = len(x)
    if (points + 2 * steps) * d > cap:
        return None
    x, span, calls, moved = x.copy(), hi - lo, 0, 0
    for i in rng.permutation(d) if shuffled else range(d):
        tried = list(lo[i] + (np.arange(points) + rng.random()) / points * span[i])
        if steps:
            tried += [min(hi[i], x[i] + step[i]), max(lo[i], x[i] - step[i])]
        best, best_f, near = None, fx, False
        for k, c in enumerate(tried):
            y = x.copy()
            y[i] = c
            fy = f(y)
            calls += 1
            if fy < best_f:
                best, best_f, near = c, fy, k >= points
        if best is not None:
            x[i], fx = best, best_f
            moved += not near
        if steps and not near:
            step[i] *= 0.5
    return x, fx, calls, moved


class GeneSweep:
    """De on `de_share` of the budget, then the polish with the gene sweep. `where`:
    "after" (L-BFGS-B, then a sweep on what it leaves, L-BFGS-B again after a sweep that
    moved a gene, repeated while one does; with `restart`, L-BFGS-B again after every
    sweep), "before" (sweeps while they move a gene, on at most half of what De leaves, then
    L-BFGS-B). `points` far points a gene, 0 for the steps alone (`steps`: +- 0.4 of the
    range, halved per gene, sweeps while they gain more than 1e-3 of what the sweeps
    gained). `shuffled`: the genes in a new shuffled order each sweep, else in theirs."""

    def __init__(self, points=8, where="after", restart=False, de_share=0.8, steps=False,
                 cap=0.5, shuffled=True):
        self.points, self.where, self.restart = points, where, restart
        self.de_share, self.steps, self.cap = de_share, steps, cap
        self.shuffled = shuffled

    def run(self, f, d, budget, seed):
        import brenvald as bv
        de_budget = budget - max(1, round((1 - self.de_share) * budget))
        r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * d),
                   algorithm=bv.De(seed=seed, polish=0), stop=bv.Stop(evaluations=de_budget),
                   fitness=f)
        x, fx = np.asarray(r.best_genome, dtype=float), float(r.best_fitness)
        counted = Counted(f)
        spent = int(r.evaluations)
        lo, hi = np.full(d, -5.0), np.full(d, 5.0)
        rng = np.random.default_rng(seed)
        step = 0.4 * (hi - lo)

        def left():
            return budget - spent - counted.calls

        def one_sweep(cap):
            return sweep(counted, x, fx, lo, hi, cap, rng, self.points, self.steps, step,
                         self.shuffled)

        if self.where == "before":
            cap = int(self.cap * left())
            while (done := one_sweep(cap - counted.calls)) is not None:
                x, fx, _, moved = done
                if not moved:
                    break
            x, fx = lbfgsb(counted, x, fx, left(), seed, d)
        else:
            x, fx = lbfgsb(counted, x, fx, left(), seed, d)
            first, changed = fx, False
            while (done := one_sweep(left())) is not None:
                before = fx
                x, fx, _, moved = done
                changed = changed or fx < before
                if moved or self.restart:
                    x, fx = lbfgsb(counted, x, fx, left(), seed, d)
                    changed = False
                if self.steps:
                    if before - fx <= 1e-3 * (first - fx) or before == fx:
                        break
                elif not moved:
                    break
            if changed:  # the steps' gains refined together
                x, fx = lbfgsb(counted, x, fx, left(), seed, d)
        assert spent + counted.calls <= budget
        return float(f(x)), spent + counted.calls
