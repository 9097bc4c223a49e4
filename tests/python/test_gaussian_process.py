import json
import math

import numpy as np
import pytest

import brenvald as bv


def description(**changes):
    d = {
        "bounds": [[-2.0, 2.0], [-2.0, 2.0]],
        "kernel": "matern52",
        "noise": {"type": "learned", "min": 1e-6},
        "starts": 3,
        "seed": 1,
    }
    d.update(changes)
    return json.dumps(d)


@pytest.fixture
def data():
    rng = np.random.default_rng(0)
    x = rng.uniform(-2.0, 2.0, (25, 2))
    y = np.sin(x[:, 0]) + 0.1 * x[:, 1] ** 2
    return x, y


def test_signatures_and_registration():
    assert "GaussianProcess" in bv.__all__
    assert bv.GaussianProcess.__text_signature__ == "(description, points, values)"
    # Its help names what the description holds, as the other settings' help does.
    doc = " ".join(bv.GaussianProcess.__doc__.split())
    assert doc.startswith("A fitted Gaussian process.")
    assert all(f"`{key}`" in doc for key in ("points", "values", "description", "bounds",
                                             "kernel", "noise", "starts", "seed",
                                             "hyperparameters"))
    assert bv.GaussianProcess.predict.__text_signature__ == "($self, points)"
    assert bv.GaussianProcess.predict_with_gradient.__text_signature__ == "($self, point)"
    assert bv.GaussianProcess.__module__ == "brenvald._brenvald"


def test_fit_interpolates_and_reports(data):
    x, y = data
    gp = bv.GaussianProcess(description(), x, y)
    assert len(gp) == 25 and gp.genes == 2 and gp.kernel == "matern52"
    means, variances = gp.predict(x)
    assert np.allclose(means, y, atol=1e-3)
    assert (variances >= 0).all()
    mean, var, gm, gv = gp.predict_with_gradient(np.array([0.3, -0.4]))
    h = 1e-6
    up, _ = gp.predict(np.array([[0.3 + h, -0.4]]))
    down, _ = gp.predict(np.array([[0.3 - h, -0.4]]))
    assert gm.shape == (2,) and gv.shape == (2,)
    assert gm[0] == pytest.approx((up[0] - down[0]) / (2 * h), rel=1e-4, abs=1e-6)
    mean_, ls, signal, noise = gp.hyperparameters
    assert len(ls) == 2 and signal > 0 and noise >= 0
    assert math.isfinite(gp.log_marginal_likelihood)
    empty_means, empty_vars = gp.predict(np.zeros((0, 2)))
    assert empty_means.shape == (0,) and empty_vars.shape == (0,)


def test_given_hyperparameters_and_array_form(data):
    x, y = data
    given = {"mean": 0.5, "length_scales": [1.0, 2.0], "signal_variance": 1.5,
             "noise_variance": 0.0}
    a = bv.GaussianProcess(description(hyperparameters=given), x, y)
    mean, scales, signal, noise = a.hyperparameters
    assert (mean, signal, noise) == pytest.approx((0.5, 1.5, 0.0))
    assert scales == pytest.approx([1.0, 2.0])
    b = bv.GaussianProcess(json.dumps([[[-2.0, 2.0], [-2.0, 2.0]], "matern52",
                                       {"type": "learned", "min": 1e-6}, 3, 1, given]), x, y)
    assert b.predict(x[:4])[0].tolist() == a.predict(x[:4])[0].tolist()
    # Absent and null hyperparameters fit alike.
    c = bv.GaussianProcess(description(hyperparameters=None), x, y)
    d = bv.GaussianProcess(description(), x, y)
    assert c.hyperparameters == d.hyperparameters


def test_gene_with_one_value(data):
    x, y = data
    x3 = np.column_stack([x, np.full(len(x), 1.0)])
    gp = bv.GaussianProcess(description(bounds=[[-2, 2], [-2, 2], [1, 1]]), x3, y)
    assert gp.genes == 3
    assert gp.hyperparameters[1][2] == math.inf
    assert gp.predict_with_gradient(np.array([0.0, 0.0, 1.0]))[2][2] == 0.0


@pytest.mark.parametrize("point", [[math.nan, 0.5], [0.5, math.nan], [math.nan, math.nan]])
def test_a_point_holding_nan_has_no_known_variance(data, point):
    x, y = data
    gp = bv.GaussianProcess(description(), x, y)
    means, variances = gp.predict(np.array([point, [0.5, 0.5]]))
    assert math.isnan(means[0]) and math.isnan(variances[0])
    assert math.isfinite(means[1]) and variances[1] >= 0.0
    mean, variance, _, _ = gp.predict_with_gradient(np.array(point))
    assert math.isnan(mean) and math.isnan(variance)


def test_nan_in_a_gene_of_one_value_changes_nothing(data):
    x, y = data
    x3 = np.column_stack([x, np.full(len(x), 1.0)])
    gp = bv.GaussianProcess(description(bounds=[[-2, 2], [-2, 2], [1, 1]]), x3, y)
    nan, one = gp.predict(np.array([[0.5, 0.5, math.nan], [0.5, 0.5, 1.0]]))[1]
    assert nan == one and math.isfinite(nan)


@pytest.mark.parametrize("make, error, text", [
    (lambda x, y: bv.GaussianProcess(description().replace('"seed"', '"sed"'), x, y),
     ValueError, "invalid model: unknown field `sed`"),
    (lambda x, y: bv.GaussianProcess(json.dumps({"bounds": [[0, 1], [0, 1]], "kernel": "matern52",
                                                 "noise": {"type": "fixed", "variance": 0},
                                                 "starts": 1}), x, y),
     ValueError, "invalid model: missing field `seed`"),
    (lambda x, y: bv.GaussianProcess(description(bounds=[[1, 0], [0, 1]]), x, y),
     ValueError, "invalid setting `Real.bounds`"),
    (lambda x, y: bv.GaussianProcess(description(), np.zeros((5, 3)), y[:5]),
     ValueError, "points is a point per row, a value per gene of the genome's 2, not of shape (5, 3)"),
    (lambda x, y: bv.GaussianProcess(description(), x[:5], y[:4]),
     ValueError, "invalid setting `values`: expected a value per point, 5, got 4"),
    (lambda x, y: bv.GaussianProcess(description(), np.zeros((0, 2)), np.zeros(0)),
     ValueError, "invalid setting `points`: a Gaussian process needs at least 1 point"),
    (lambda x, y: bv.GaussianProcess(description(starts=0), x, y),
     ValueError, "invalid setting `starts`: must be at least 1, got 0"),
    (lambda x, y: bv.GaussianProcess(description(noise={"type": "learned", "min": 1.0}), x, y),
     ValueError, "got Learned { min: 1.0 }"),
    (lambda x, y: bv.GaussianProcess(description(), x.tolist(), y), TypeError,
     "argument `points`: expected a two-dimensional float64 NumPy array, got list"),
    (lambda x, y: bv.GaussianProcess(description(), x.astype(np.float32), y), TypeError,
     "argument `points`: expected a two-dimensional float64 NumPy array, got an array of dtype "
     "float32"),
    (lambda x, y: bv.GaussianProcess(description(), x, y.astype(np.float32)), TypeError,
     "argument `values`: expected a one-dimensional float64 NumPy array"),
    (lambda x, y: bv.GaussianProcess(description(), x, y).predict(x.astype(np.float32)),
     TypeError, "argument `points`: expected a two-dimensional float64"),
    (lambda x, y: bv.GaussianProcess(description(), x, y).predict_with_gradient([0.5, 0.5]),
     TypeError, "argument `point`: expected a one-dimensional float64"),
    (lambda x, y: bv.GaussianProcess(description(), x, y).predict(np.zeros((1, 3))),
     ValueError, "a point has 3 values, not one per gene of the model's 2"),
    (lambda x, y: bv.GaussianProcess(description(), x, y).predict_with_gradient(np.zeros(1)),
     ValueError, "point has 1 values, not one per gene of the model's 2"),
    # scikit-learn's habits name where their meaning goes here.
    (lambda x, y: bv.GaussianProcess(kernel="matern52"), TypeError,
     "is fitted as it is made, not scikit-learn's GaussianProcessRegressor(kernel=...)"),
    (lambda x, y: bv.GaussianProcess(description(), x, y, alpha=1e-3), TypeError,
     "GaussianProcessRegressor(alpha=...) and then fit(X, y)"),
    (lambda x, y: bv.GaussianProcess(description(), x, y, normalize_y=True), TypeError,
     "{\"type\": \"fixed\", \"variance\": v}, v a share of the values' variance"),
    (lambda x, y: bv.GaussianProcess(description(), x, y).predict(x, return_std=True),
     TypeError, "means, variances = gp.predict(points), then np.sqrt(variances)"),
    (lambda x, y: bv.GaussianProcess(description(), x, y).predict(x, return_cov=True),
     TypeError, "no covariance is given"),
])
def test_messages(data, make, error, text):
    x, y = data
    with pytest.raises(error) as e:
        make(x, y)
    assert text in str(e.value)


@pytest.mark.parametrize("name, note", [
    ("fit", "the model is fitted as it is made, GaussianProcess(description, points, values)"),
    ("kernel_", "the fitted kernel's values are `hyperparameters`"),
    ("log_marginal_likelihood_value_", "is `log_marginal_likelihood`"),
    ("fit_", None),
])
def test_fitted_names_of_scikit_learn(data, name, note):
    x, y = data
    gp = bv.GaussianProcess(description(), x, y)
    with pytest.raises(AttributeError) as e:
        getattr(gp, name)
    notes = getattr(e.value, "__notes__", [])
    assert [n for n in notes if note in n] if note else not notes
    assert not hasattr(gp, name) and hasattr(gp, "predict")


def test_points_beyond_the_bound_are_refused():
    n = 4097
    x = np.zeros((n, 1))
    with pytest.raises(ValueError, match="at most 4096 points, got 4097"):
        bv.GaussianProcess(description(bounds=[[0, 1]]), x, np.zeros(n))


def test_strided_points(data):
    x, y = data
    wide = np.zeros((25, 4))
    wide[:, ::2] = x
    a = bv.GaussianProcess(description(), wide[:, ::2], y)
    b = bv.GaussianProcess(description(), np.ascontiguousarray(x), y)
    assert a.hyperparameters == b.hyperparameters


def test_ctrl_c_ends_a_fit_inside_a_likelihood_evaluation(stops_at_ctrl_c):
    # Each likelihood of 4,096 points factors and inverts a matrix of that order, seconds of
    # work; the whole fit takes minutes. Ctrl-C must not wait for the evaluations under way.
    again = stops_at_ctrl_c("""
        import json
        import numpy as np
        import brenvald as bv
        rng = np.random.default_rng(0)
        x = rng.uniform(-2.0, 2.0, (4096, 5))
        y = np.sin(x[:, 0]) + x[:, 1] * x[:, 2]
        d = json.dumps({"bounds": [[-2.0, 2.0]] * 5, "kernel": "matern52",
                        "noise": {"type": "learned", "min": 1e-6}, "starts": 2, "seed": 1})
        small = lambda: bv.GaussianProcess(d, x[:20], y[:20]).hyperparameters
    """, "bv.GaussianProcess(d, x, y)", delay=1.5, after="small() == small()")
    # The module goes on working.
    assert again == "True"


def test_a_long_fit_stops_at_ctrl_c(stops_at_ctrl_c):
    # Over 300 CPU seconds uninterrupted.
    stops_at_ctrl_c("""
        import json
        import numpy as np
        import brenvald as bv
        rng = np.random.default_rng(0)
        x = rng.uniform(-2.0, 2.0, (800, 5))
        y = np.sin(x[:, 0]) + x[:, 1] * x[:, 2]
        d = json.dumps({"bounds": [[-2.0, 2.0]] * 5, "kernel": "matern52",
                        "noise": {"type": "learned", "min": 1e-6}, "starts": 64, "seed": 1})
    """, "bv.GaussianProcess(d, x, y)")


def test_a_large_prediction_equals_the_points_one_at_a_time():
    # A large call runs detached and shares its rows over the pool; a single
    # point stays on the calling thread. Both give the same bits.
    rng = np.random.default_rng(1)
    x = rng.uniform(-2.0, 2.0, (300, 2))
    gp = bv.GaussianProcess(description(), x, np.sin(x[:, 0]) + x[:, 1])
    points = rng.uniform(-2.0, 2.0, (200, 2))
    means, variances = gp.predict(points)
    alone = [gp.predict(points[i:i + 1]) for i in range(len(points))]
    assert means.tobytes() == np.concatenate([m for m, _ in alone]).tobytes()
    assert variances.tobytes() == np.concatenate([v for _, v in alone]).tobytes()
    again = gp.predict_with_gradient(points[0])
    assert again[0] == pytest.approx(means[0]) and again[1] == pytest.approx(variances[0])


def test_a_long_prediction_lets_other_threads_run_and_stops_at_ctrl_c(isolated):
    # Minutes of work uninterrupted: another thread takes its steps while it
    # goes, then interrupts it.
    out = isolated("""
        import _thread, json, threading, time
        import numpy as np
        import brenvald as bv
        rng = np.random.default_rng(0)
        x = rng.uniform(-2.0, 2.0, (1500, 2))
        given = {"mean": 0.0, "length_scales": [1.0, 1.0], "signal_variance": 1.0,
                 "noise_variance": 1e-4}
        d = json.dumps({"bounds": [[-2.0, 2.0]] * 2, "kernel": "matern52",
                        "noise": {"type": "learned", "min": 1e-6}, "starts": 1, "seed": 1,
                        "hyperparameters": given})
        gp = bv.GaussianProcess(d, x, np.sin(x[:, 0]) + 0.1 * x[:, 1] ** 2)
        points = rng.uniform(-2.0, 2.0, (2_000_000, 2))
        going = threading.Event()
        steps = []
        def other():
            going.wait()
            while len(steps) < 20:
                steps.append(sum(range(1000)))
                time.sleep(0.01)
            _thread.interrupt_main()
        threading.Thread(target=other, daemon=True).start()
        try:
            going.set()
            gp.predict(points)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", len(steps))
    """)
    assert out.split() == ["interrupted", "20"]


@pytest.mark.parametrize("kernel", ["matern52", "squared_exponential"])
def test_a_far_point_has_the_prior(data, kernel):
    # Far beyond the data, r² overflows: the model knows nothing there.
    x, y = data
    gp = bv.GaussianProcess(description(kernel=kernel), x, y)
    prior_mean, _, signal, _ = gp.hyperparameters
    far = np.array([[1e154, 0.0], [0.0, -1e154], [1e200, 1e200], [-1e308, 0.5], [math.inf, 0.0]])
    means, variances = gp.predict(far)
    assert means.tolist() == [prior_mean] * len(far)
    assert variances.tolist() == [signal] * len(far)
    mean, variance, gm, gv = gp.predict_with_gradient(np.array([1e154, 0.0]))
    assert (mean, variance) == (prior_mean, signal)
    assert gm.tolist() == [0.0, 0.0] and gv.tolist() == [0.0, 0.0]
    # Near the data, as before.
    near, _ = gp.predict(np.array([[1e3, 0.0], [0.3, -0.4]]))
    assert np.isfinite(near).all()
