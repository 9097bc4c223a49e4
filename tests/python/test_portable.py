import inspect
import threading

import numpy as np
import pytest

import brenvald as bv

pm = bv.portable_math


def bits(x):
    return np.asarray(x, dtype=np.float64).view(np.uint64)


def assert_same_bits(got, expected):
    assert got.dtype == np.float64
    assert got.shape == np.shape(expected)
    assert (bits(got) == bits(expected)).all(), (got, expected)


UNARY = [
    ("sin", np.sin, (-10, 10)),
    ("cos", np.cos, (-10, 10)),
    ("tan", np.tan, (-1.5, 1.5)),
    ("asin", np.arcsin, (-1, 1)),
    ("acos", np.arccos, (-1, 1)),
    ("atan", np.arctan, (-20, 20)),
    ("sinh", np.sinh, (-20, 20)),
    ("cosh", np.cosh, (-20, 20)),
    ("tanh", np.tanh, (-3, 3)),
    ("exp", np.exp, (-700, 700)),
    ("exp2", np.exp2, (-1000, 1000)),
    ("expm1", np.expm1, (-2, 2)),
    ("log", np.log, (1e-3, 1e6)),
    ("log2", np.log2, (1e-3, 1e6)),
    ("log10", np.log10, (1e-3, 1e6)),
    ("log1p", np.log1p, (-0.9, 10)),
    ("cbrt", np.cbrt, (-1e3, 1e3)),
]
BINARY = [
    ("pow", np.power, (0.1, 10)),
    ("atan2", np.arctan2, (-5, 5)),
    ("hypot", np.hypot, (-1e3, 1e3)),
]


def test_signature_doc_and_place():
    assert pm.__name__ == "portable_math"
    assert pm.__text_signature__ == "(function, a, b=None)"
    assert str(inspect.signature(pm)) == "(function, a, b=None)"
    assert pm.__doc__ == (
        "Computes the function of brenvald.math named by `function` of each value of `a`, "
        "or of each pair of values of `a` and `b` for the functions of two arguments, in "
        "their order.\n\n"
        'atan2(y, x) is obtained by passing the name "atan2", then y, then x.'
    )
    names = bv.__all__
    assert names.index("portable_math") < names.index("__version__")


@pytest.mark.parametrize("name,reference,domain", UNARY, ids=[c[0] for c in UNARY])
def test_every_unary_name(name, reference, domain):
    x = np.random.default_rng(1).uniform(*domain, 2000)
    # Both sides are within an ulp or so of the true value.
    np.testing.assert_allclose(pm(name, x), reference(x), rtol=6e-16, atol=1e-300)


@pytest.mark.parametrize("name,reference,domain", BINARY, ids=[c[0] for c in BINARY])
def test_every_binary_name(name, reference, domain):
    rng = np.random.default_rng(2)
    a, b = rng.uniform(*domain, 2000), rng.uniform(*domain, 2000)
    np.testing.assert_allclose(pm(name, a, b), reference(a, b), rtol=6e-16)
    np.testing.assert_allclose(pm(function=name, b=b, a=a), reference(a, b), rtol=6e-16)


def test_own_exp_and_log_bits():
    x = np.array([1.0, 0.0, -0.0, 2.0**-30, 709.782712893384, -745.1332191019411, -708.4])
    assert_same_bits(
        pm("exp", x),
        [2.7182818284590455, 1.0, 1.0, 1 + 2.0**-30, 1.7976931348622732e308, 5e-324,
         2.217119081664265e-308],
    )
    y = np.array([1.0, -0.0, np.inf, 5e-324, 2.0])
    assert_same_bits(pm("log", y), [0.0, -np.inf, np.inf, -744.4400719213812, 0.6931471805599453])
    assert_same_bits(pm("atan2", np.array([1.0]), np.array([-1.0])), [2.356194490192345])
    assert_same_bits(pm("pow", np.array([2.0]), np.array([0.5])), [1.4142135623730951])


def test_nan_and_infinities():
    nan, inf = np.nan, np.inf
    payload = np.array([0x7FF8000000000123], dtype=np.uint64).view(np.float64)
    assert bits(pm("exp", payload))[0] == 0x7FF8000000000123
    assert bits(pm("log", payload))[0] == 0x7FF8000000000000
    assert bits(pm("log", np.array([-1.0])))[0] == 0x7FF8000000000000
    assert_same_bits(pm("exp", np.array([inf, -inf, 1e300, -1e300])), [inf, 0.0, inf, 0.0])
    assert_same_bits(pm("tanh", np.array([inf, -inf])), [1.0, -1.0])
    assert_same_bits(pm("atan", np.array([inf])), [np.pi / 2])
    assert_same_bits(pm("hypot", np.array([inf, 3.0]), np.array([nan, 4.0])), [inf, 5.0])
    assert_same_bits(pm("pow", np.array([nan]), np.array([0.0])), [1.0])
    for name, _, _ in UNARY:
        assert np.isnan(pm(name, np.array([nan]))).all(), name
    for name, _, _ in BINARY:
        assert np.isnan(pm(name, np.array([nan, 2.0]), np.array([2.0, nan]))).all(), name


# Up to |x| = 710.4758..., where they reach the largest double, sinh and cosh are
# finite: near NumPy's there, and the same bits one value at a time, in a row,
# strided or in place.
@pytest.mark.parametrize("name, reference", [("sinh", np.sinh), ("cosh", np.cosh)])
@pytest.mark.parametrize("x", [709.0, 709.78, 709.79, 710.0, 710.25, 710.4758600739439])
def test_hyperbolic_functions_until_they_overflow(name, reference, x):
    values = np.array([x, -x])
    got = pm(name, values)
    expected = reference(values)
    assert np.isfinite(got).all()
    assert (np.abs(got - expected) <= 4 * np.spacing(np.abs(expected))).all(), (got, expected)
    row = np.tile(values, 9)
    assert_same_bits(pm(name, row), np.tile(got, 9))
    assert_same_bits(pm(name, np.repeat(row, 2)[::2]), np.tile(got, 9))
    assert_same_bits(np.array([pm(name, np.array([v]))[0] for v in row]), np.tile(got, 9))


@pytest.mark.parametrize("name", ["sinh", "cosh"])
def test_hyperbolic_functions_past_the_largest_double(name):
    got = pm(name, np.array([710.4758600739440, 710.48, -711.0, 1e300, -np.inf]))
    assert np.isinf(got).all()
    assert (np.signbit(got) == (name == "sinh") * np.array([0, 0, 1, 0, 1], bool)).all()


def test_unknown_names():
    a = np.ones(3)
    for name in ["ln", "exp_m1", "ln_1p", "powf", "erfcx", "SIN", "sin ", "", "sin\0", "\ud800"]:
        with pytest.raises(ValueError) as e:
            pm(name, a)
        assert str(e.value) == f"brenvald.math has no function {name}"


def test_two_argument_errors():
    with pytest.raises(ValueError, match=r"^atan2 takes two arguments$"):
        pm("atan2", np.ones(2))
    with pytest.raises(ValueError, match=r"^pow takes two arguments$"):
        pm("pow", np.ones(2), None)
    with pytest.raises(ValueError, match=r"^the arguments have different lengths$"):
        pm("hypot", np.ones(3), np.ones(2))
    with pytest.raises(ValueError, match=r"^the arguments have different lengths$"):
        pm("pow", np.ones(0), np.ones(1))


def test_one_argument_function_ignores_b():
    a = np.linspace(-3, 3, 7)
    expected = pm("sin", a)
    assert_same_bits(pm("sin", a, np.ones(2)), expected)
    assert_same_bits(pm("sin", a, None), expected)
    assert_same_bits(pm("sin", a, b=np.ones(100)), expected)


ARRAY = "expected a one-dimensional float64 NumPy array, got "
ONES = np.ones(3)
CONVERSION_ERRORS = [
    # (function, a, b, argument named, message)
    (1, ONES, None, "function", "expected str, got int"),
    (b"sin", ONES, None, "function", "expected str, got bytes"),
    ("sin", [1.0], None, "a", ARRAY + "list"),
    ("sin", 1.0, None, "a", ARRAY + "float"),
    ("sin", np.float64(1.0), None, "a", ARRAY + "numpy.float64"),
    ("sin", memoryview(ONES), None, "a", ARRAY + "memoryview"),
    ("sin", np.arange(3), None, "a", ARRAY + "an array of dtype int64"),
    ("sin", ONES.astype(np.float32), None, "a", ARRAY + "an array of dtype float32"),
    ("sin", ONES.astype(">f8"), None, "a", ARRAY + "an array of dtype >f8"),
    ("sin", np.ones((2, 2)), None, "a", ARRAY + "an array of 2 dimensions"),
    ("sin", np.array(1.0), None, "a", ARRAY + "an array of 0 dimensions"),
    ("sin", ONES, [1.0], "b", ARRAY + "list"),
    ("sin", ONES, "x", "b", ARRAY + "str"),
    ("atan2", ONES, np.ones(3, np.int32), "b", ARRAY + "an array of dtype int32"),
    # Converted in the order function, a, b, before the name is looked up.
    (None, [1.0], [2.0], "function", "expected str, got NoneType"),
    ("no such", [1.0], [2.0], "a", ARRAY + "list"),
    ("no such", ONES, [2.0], "b", ARRAY + "list"),
]


@pytest.mark.parametrize("function,a,b,argument,message", CONVERSION_ERRORS)
def test_argument_conversion_errors(function, a, b, argument, message):
    with pytest.raises(TypeError) as e:
        pm(function, a, b)
    assert str(e.value) == message
    assert e.value.__notes__ == [f"while processing '{argument}'"]


def test_call_errors():
    with pytest.raises(TypeError, match="missing required argument 'a'"):
        pm("sin")
    with pytest.raises(TypeError, match="at most 3 arguments"):
        pm("sin", np.ones(1), None, None)
    with pytest.raises(TypeError):
        pm("sin", np.ones(1), c=None)


def test_strided_arrays_in_index_order():
    base = np.random.default_rng(3).uniform(0.1, 5.0, 60)
    matrix = base.reshape(6, 10)
    packed = np.zeros(5, dtype=[("tag", "u1"), ("x", "f8")])  # stride 9: not whole elements
    packed["x"] = base[:5]
    readonly = base.copy()
    readonly.flags.writeable = False
    views = [base[::2], base[::-1], base[7:50:-1], base[50:7:-3], matrix[:, 3], matrix[2],
             packed["x"], readonly]
    for view in views:
        contiguous = np.ascontiguousarray(view)
        assert_same_bits(pm("log", view), pm("log", contiguous))
        reversed_copy = contiguous[::-1].copy()
        assert_same_bits(pm("pow", view, reversed_copy), pm("pow", contiguous, reversed_copy))
        expected = pm("atan2", contiguous, reversed_copy)
        assert_same_bits(pm("atan2", contiguous, view[::-1]), expected)
    assert (packed["x"] == base[:5]).all()


def test_empty_arrays():
    empty = np.ones(0)
    for name, _, _ in UNARY:
        r = pm(name, empty)
        assert r.dtype == np.float64 and r.shape == (0,)
    for name, _, _ in BINARY:
        r = pm(name, empty, np.ones(4)[4:])
        assert r.dtype == np.float64 and r.shape == (0,)


def test_result_is_a_new_owning_array():
    a = np.linspace(0, 1, 5)
    before = a.copy()
    r = pm("exp", a)
    assert r is not a and r.flags.owndata and r.flags.writeable and r.flags.c_contiguous
    assert_same_bits(a, before)
    r[0] = 7.0
    assert pm("exp", a)[0] == 1.0


def test_long_arrays_and_threads():
    x = np.random.default_rng(4).uniform(-20, 20, 200_000)
    whole = pm("exp", x)
    pieces = np.concatenate([pm("exp", x[i : i + 500]) for i in range(0, x.size, 500)])
    assert_same_bits(whole, pieces)

    results = [None] * 4
    y = x[::-1]

    def work(i):
        results[i] = pm("hypot", x, y)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    expected = pm("hypot", x, np.ascontiguousarray(y))
    for r in results:
        assert_same_bits(r, expected)


# Hostile arguments.


def test_unaligned_arrays_are_read_bytewise(isolated):
    # A misaligned load would stop the sanitizer build.
    out = isolated("""
        import numpy as np
        import brenvald as bv

        values = np.random.default_rng(6).uniform(0.5, 4.0, 5000)
        for n in [4, 5000]:
            raw = bytearray(8 * n + 1)
            a = np.frombuffer(raw, offset=1, count=n)
            a[:] = values[:n]
            b = np.frombuffer(bytearray(8 * n + 3), offset=3, count=n)
            b[:] = values[::-1][:n]
            assert a.ctypes.data % 8 == 1 and b.ctypes.data % 8 == 3
            same = lambda x, y: (x.view(np.uint64) == y.view(np.uint64)).all()
            assert same(bv.portable_math("log", a), bv.portable_math("log", a.copy()))
            assert same(bv.portable_math("pow", a, b), bv.portable_math("pow", a.copy(), b.copy()))
            assert same(bv.portable_math("hypot", a.copy(), b), bv.portable_math("hypot", a.copy(), b.copy()))
        print("ok")
    """)
    assert out == "ok\n"


def test_arrays_are_read_after_every_conversion(isolated):
    # b's own protocols may replace a's buffer: the values are those of a as it
    # is after the conversion, never the freed ones.
    out = isolated("""
        import numpy as np
        import brenvald as bv

        n = 100_000
        a = np.random.default_rng(7).uniform(0.5, 2.0, n)
        fresh = np.full(n, 2.0)

        class Exponent(np.ndarray):
            def __dlpack__(self, *args, **kwargs):
                a.__setstate__((1, (n,), np.dtype("f8"), False, fresh.tobytes()))
                return super().__dlpack__(*args, **kwargs)

            def __array__(self, *args, **kwargs):
                a.__setstate__((1, (n,), np.dtype("f8"), False, fresh.tobytes()))
                return np.asarray(self.view(np.ndarray))

        b = np.full(n, 3.0).view(Exponent)
        r = bv.portable_math("pow", a, b)
        expected = bv.portable_math("pow", np.array(a), np.full(n, 3.0))
        assert (r.view(np.uint64) == expected.view(np.uint64)).all()
        print("ok")
    """)
    assert out == "ok\n"


def test_long_arrays_on_the_interruptible_path():
    # Long enough to run on the worker, over copies of the arguments.
    x = np.random.default_rng(8).uniform(-5, 5, 4_400_000)
    y = np.frombuffer(bytearray(8 * x.size + 1), offset=1, count=x.size)
    y[:] = x[::-1]
    whole = pm("atan2", x, y)
    step = 1 << 20
    pieces = np.concatenate(
        [pm("atan2", x[i : i + step], y[i : i + step].copy()) for i in range(0, x.size, step)])
    assert_same_bits(whole, pieces)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"c": None}, "portable_math() got an unexpected keyword argument 'c'"),
        ({"a": ONES}, "portable_math() got multiple values for argument 'a'"),
        ({"function": "sin"}, "portable_math() got multiple values for argument 'function'"),
    ],
)
def test_keywords_are_named(kwargs, message):
    with pytest.raises(TypeError) as e:
        pm("sin", ONES, **kwargs)
    assert str(e.value) == message


def test_lone_surrogate_names_no_function():
    with pytest.raises(ValueError) as e:
        pm("\ud800", ONES)
    assert str(e.value) == "brenvald.math has no function \ud800"


def test_subnormals_kept_once_the_package_is_loaded():
    # A module linked with fast-math flags would turn on flush-to-zero for the
    # whole process as it loads; the build drops such flags (CMakeLists.txt).
    # Compared by their bits: a comparison would read subnormals as zero too.
    assert_same_bits(pm("exp", np.array([-740.0, -745.0])),
                     np.array([85, 1], dtype=np.uint64).view(np.float64))
    half = np.array([float.fromhex("0x1p-1022")]) / 2.0
    assert_same_bits(half, np.array([float.fromhex("0x1p-1023")]))
