"""De's best searched gene by gene, outside the package: the package's De on its share of
the budget (polish=0, as its polish runs it), then L-BFGS-B as the polish runs it and, on
the evaluations L-BFGS-B leaves, sweeps over the genes one at a time, each tried at a few
points spread across its range, with L-BFGS-B again after a sweep that moved a gene. Every
call of the fitness counts against the run's budget. Raced as sides of defaults_suite.py
(`bv_g1_sweep8` and the others in GENE_SWEEP there)."""

import hashlib
import json
import math
import os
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


def descend(score, starts, scores, lo, hi, h, calls):
    """Each of `starts` (its score in `scores`) walked down its own basin along one gene:
    the points h either side first, then, while a start has calls left, a step twice as
    far past the lowest point where it is an end of the points tried (a bracket not yet
    found), else the vertex of the parabola through the lowest point and its neighbours.
    Each round asks one point of every start still walking, scored together by
    `score(values)`. The lowest point and score of each."""
    tried = [[(float(t), float(v))] for t, v in zip(starts, scores)]
    asked = [[min(max(t - h, lo), hi), min(max(t + h, lo), hi)] for t in starts]
    left = [calls] * len(starts)
    while True:
        rows = [(k, v) for k, vs in enumerate(asked) for v in vs if left[k] > 0]
        if not rows:
            break
        values = score([v for _, v in rows])
        for (k, v), fv in zip(rows, values):
            tried[k].append((v, fv if np.isfinite(fv) else np.inf))
            left[k] -= 1
        asked = [[] for _ in starts]
        for k, pts in enumerate(tried):
            if left[k] <= 0:
                continue
            pts.sort()
            b = min(range(len(pts)), key=lambda j: pts[j][1])
            xb, fb = pts[b]
            if 0 < b < len(pts) - 1:
                (xa, fa), (xc, fc) = pts[b - 1], pts[b + 1]
                p, q = (xb - xa) * (fb - fc), (xb - xc) * (fb - fa)
                den = p - q
                v = xb - 0.5 * ((xb - xa) * p - (xb - xc) * q) / den if den != 0 else math.nan
                if not xa < v < xc or any(v == t for t, _ in pts):
                    # No vertex inside the bracket: the middle of its wider side.
                    v = 0.5 * (xb + (xa if xb - xa > xc - xb else xc))
                if any(v == t for t, _ in pts):
                    continue
                asked[k] = [v]
            else:
                far = pts[1][0] - xb if b == 0 else xb - pts[-2][0]
                v = xb - 2 * far if b == 0 else xb + 2 * far
                v = min(max(v, lo), hi)
                if v == xb:
                    continue  # walked to a bound
                asked[k] = [v]
    best = [min(pts, key=lambda t: t[1]) for pts in tried]
    return [b[0] for b in best], [b[1] for b in best]


def sweep(f, x, fx, lo, hi, cap, rng, points=8, steps=False, step=None, shuffled=True,
          refine=None):
    """One sweep over the genes in a shuffled order (with `shuffled`, else in theirs): each
    tried at `points` points spread across its range (one in each of as many equal slices,
    at an offset drawn per gene) and, with `steps`, at x_i +- step_i (halved where they
    gain nothing); a gene takes the best of its points where the score falls. With
    `refine` (few, calls), the gene's `few` best points are first walked down along it
    (descend, `calls` each), where that fits beside the points of the genes still to
    sweep. None when the sweep does not fit in `cap`; else x, its score, the calls and the
    genes moved to a far point."""
    d = len(x)
    if (points + 2 * steps) * d > cap:
        return None
    x, span, calls, moved = x.copy(), hi - lo, 0, 0
    for j, i in enumerate(rng.permutation(d) if shuffled else range(d)):
        tried = list(lo[i] + (np.arange(points) + rng.random()) / points * span[i])
        if steps:
            tried += [min(hi[i], x[i] + step[i]), max(lo[i], x[i] - step[i])]
        best, best_f, near = None, fx, False
        got = []
        for k, c in enumerate(tried):
            y = x.copy()
            y[i] = c
            fy = f(y)
            got.append(fy)
            calls += 1
            if fy < best_f:
                best, best_f, near = c, fy, k >= points
        # The walks where they fit beside the points of the genes still to sweep.
        if refine is not None and refine[0] * refine[1] <= cap - calls - points * (d - j - 1):
            few, each = refine
            order = sorted((k for k in range(points) if np.isfinite(got[k])),
                           key=lambda k: got[k])[:few]

            def score(values):
                nonlocal calls
                out = []
                for v in values:
                    y = x.copy()
                    y[i] = v
                    out.append(f(y))
                    calls += 1
                return out
            ends, fends = descend(score, [tried[k] for k in order], [got[k] for k in order],
                                  lo[i], hi[i], span[i] / (4 * points), each)
            for c, fc in zip(ends, fends):
                if fc < best_f:
                    best, best_f, near = c, fc, False
        if best is not None:
            x[i], fx = best, best_f
            moved += not near
        if steps and not near:
            step[i] *= 0.5
    return x, fx, calls, moved


def de_phase(f, d, de_budget, seed):
    """De's phase (polish=0), kept in DE_PHASE_CACHE (a directory) when it is set: the
    sides differ only after it. Keyed by the budget, the seed and the function's values at
    a few fixed points."""
    import brenvald as bv
    where = os.environ.get("DE_PHASE_CACHE")
    path = None
    if where:
        probe = np.random.default_rng(7).uniform(-5, 5, (3, d))
        key = json.dumps([d, de_budget, seed, [repr(float(f(p))) for p in probe]])
        path = os.path.join(where, hashlib.sha1(key.encode()).hexdigest() + ".json")
        if os.path.exists(path):
            with open(path) as file:
                kept = json.load(file)
            return np.asarray(kept["x"], dtype=float), float(kept["fx"]), int(kept["spent"])
    r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * d),
               algorithm=bv.De(seed=seed, polish=0), stop=bv.Stop(evaluations=de_budget),
               fitness=f)
    x, fx, spent = np.asarray(r.best_genome, dtype=float), float(r.best_fitness), int(r.evaluations)
    if path:
        with open(path + ".part", "w") as file:
            json.dump({"x": x.tolist(), "fx": fx, "spent": spent}, file)
        os.replace(path + ".part", path)
    return x, fx, spent


class GeneSweep:
    """De on `de_share` of the budget, then the polish with the gene sweep. `where`:
    "after" (L-BFGS-B, then a sweep on what it leaves, L-BFGS-B again after a sweep that
    moved a gene, repeated while one does; with `restart`, L-BFGS-B again after every
    sweep), "before" (sweeps while they move a gene, on at most half of what De leaves, then
    L-BFGS-B). `points` far points a gene, 0 for the steps alone (`steps`: +- 0.4 of the
    range, halved per gene, sweeps while they gain more than 1e-3 of what the sweeps
    gained). `shuffled`: the genes in a new shuffled order each sweep, else in theirs.
    `refine`: (few, calls) of sweep's walks; `more`: the points a gene, the most of these
    whose sweep fits in a quarter of what is left; `persist`: sweeps on after one that
    moved no gene, while they fit; `idle`: the sweeps end after this many in a row that
    moved no gene (1 without `persist`)."""

    def __init__(self, points=8, where="after", restart=False, de_share=0.8, steps=False,
                 cap=0.5, shuffled=True, refine=None, more=None, persist=False, idle=None):
        self.points, self.where, self.restart = points, where, restart
        self.de_share, self.steps, self.cap = de_share, steps, cap
        self.shuffled, self.refine, self.more = shuffled, refine, more
        self.persist = persist
        self.idle = None if persist else 1 if idle is None else idle

    def run(self, f, d, budget, seed):
        import brenvald as bv
        de_budget = budget - max(1, round((1 - self.de_share) * budget))
        x, fx, spent = de_phase(f, d, de_budget, seed)
        counted = Counted(f)
        lo, hi = np.full(d, -5.0), np.full(d, 5.0)
        rng = np.random.default_rng(seed)
        step = 0.4 * (hi - lo)

        def left():
            return budget - spent - counted.calls

        def one_sweep(cap):
            points = self.points
            if self.more is not None:
                # The most points a gene, of `more`, whose sweep fits in a quarter of what
                # is left.
                fits = [p for p in self.more if p * d <= cap / 4]
                points = max(fits) if fits else self.points
            return sweep(counted, x, fx, lo, hi, cap, rng, points, self.steps, step,
                         self.shuffled, self.refine)

        if self.where == "before":
            cap = int(self.cap * left())
            while (done := one_sweep(cap - counted.calls)) is not None:
                x, fx, _, moved = done
                if not moved:
                    break
            x, fx = lbfgsb(counted, x, fx, left(), seed, d)
        else:
            x, fx = lbfgsb(counted, x, fx, left(), seed, d)
            first, changed, still = fx, False, 0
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
                else:
                    still = 0 if moved else still + 1
                    if self.idle is not None and still >= self.idle:
                        break
            if changed:  # the steps' gains refined together
                x, fx = lbfgsb(counted, x, fx, left(), seed, d)
        assert spent + counted.calls <= budget
        return float(f(x)), spent + counted.calls
