import inspect
import itertools
import math

import numpy as np
import pytest

import brenvald as bv

from support import convertible

rr = bv.random_real
M32 = 0xFFFFFFFF
M64 = 0xFFFFFFFFFFFFFFFF


# An independent reference of the whole chain: seeding, ChaCha with 8 rounds,
# 64-bit and U53 draws, and the draw of one gene.
def key_from_seed(seed):
    state = seed
    key = []
    for _ in range(8):
        state = (state * 6364136223846793005 - 6812164046247290893) & M64
        x = ((((state >> 18) ^ state) >> 27)) & M32
        r = state >> 59
        key.append(((x >> r) | (x << (32 - r))) & M32)
    return key


def chacha8_block(key, counter):
    def rotl(v, c):
        return ((v << c) | (v >> (32 - c))) & M32

    def quarter(s, a, b, c, d):
        s[a] = (s[a] + s[b]) & M32
        s[d] = rotl(s[d] ^ s[a], 16)
        s[c] = (s[c] + s[d]) & M32
        s[b] = rotl(s[b] ^ s[c], 12)
        s[a] = (s[a] + s[b]) & M32
        s[d] = rotl(s[d] ^ s[a], 8)
        s[c] = (s[c] + s[d]) & M32
        s[b] = rotl(s[b] ^ s[c], 7)

    start = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574, *key,
             counter & M32, counter >> 32, 0, 0]
    s = list(start)
    for _ in range(4):
        quarter(s, 0, 4, 8, 12)
        quarter(s, 1, 5, 9, 13)
        quarter(s, 2, 6, 10, 14)
        quarter(s, 3, 7, 11, 15)
        quarter(s, 0, 5, 10, 15)
        quarter(s, 1, 6, 11, 12)
        quarter(s, 2, 7, 8, 13)
        quarter(s, 3, 4, 9, 14)
    return [(a + b) & M32 for a, b in zip(s, start)]


def words(seed):
    key = key_from_seed(seed)
    for counter in itertools.count():
        yield from chacha8_block(key, counter)


def reference(bounds, seed):
    w = words(seed)
    out = []
    for lo, hi in bounds:
        x = next(w) | (next(w) << 32)
        u = (x >> 11) * 2.0**-53
        v = (hi - lo) * u + lo
        out.append(hi if v > hi else v)
    return np.array(out, dtype=np.float64)


def same_bits(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and (a.view(np.uint64) == b.view(np.uint64)).all()


def test_signature_doc_and_place():
    assert rr.__name__ == "random_real"
    assert rr.__text_signature__ == "(bounds, seed)"
    assert str(inspect.signature(rr)) == "(bounds, seed)"
    assert rr.__doc__ == (
        "Returns a random genome of the real genome of `bounds`, a (lo, hi) pair per gene, as the "
        "library's `random_genome` of that genome gives it with the generator "
        "`StreamRng::seed_from_u64(seed)`."
    )
    names = bv.__all__
    assert names.index("random_real") == names.index("portable_math") + 1


@pytest.mark.parametrize(
    "bounds, seed",
    [
        ([(0.0, 1.0)], 0),
        ([(-5.12, 5.12)] * 40, 1),
        ([(0, 1), (2, 2), (-1e6, 1e6), (-1e-300, 1e-300), (1e15, 1e16)], 12345),
        ([(-1.0, 1.0)] * 9, 2**64 - 1),
    ],
)
def test_matches_the_library_draws(bounds, seed):
    got = rr(bounds, seed)
    assert got.dtype == np.float64 and got.ndim == 1
    assert same_bits(got, reference(bounds, seed))


def test_repeats_and_fixed_genes():
    bounds = [(0.0, 1.0), (3.5, 3.5), (-2.0, 2.0), (-0.0, -0.0)]
    a = rr(bounds, 99)
    b = rr(bounds=bounds, seed=99)
    assert same_bits(a, b)
    assert a[1] == 3.5
    assert same_bits(a, reference(bounds, 99))
    assert (a[0] >= 0.0) and (a[0] < 1.0)
    assert not same_bits(a, rr(bounds, 100))
    a[0] = 7.0  # a new, writable array of its own
    assert rr(bounds, 99)[0] != 7.0


def test_bounds_in_other_forms():
    pairs = [(0.0, 1.0), (-3.0, 4.0), (10.0, 20.0)]
    want = rr(pairs, 5)
    arr = np.array(pairs)
    assert same_bits(rr(arr, 5), want)
    assert same_bits(rr(np.asfortranarray(arr), 5), want)
    strided = np.array([(0.0, 1.0), (9.0, 9.0), (-3.0, 4.0), (9.0, 9.0), (10.0, 20.0)])[::2]
    assert same_bits(rr(strided, 5), want)
    assert same_bits(rr([[0, 1], [-3, 4], [10, 20]], 5), want)
    assert same_bits(rr(tuple(pairs), np.uint64(5)), want)
    assert same_bits(rr(pairs, True), rr(pairs, 1))


@pytest.mark.parametrize(
    "bounds, message",
    [
        ([], "invalid setting `Real.bounds`: a real-valued genome needs at least 1 gene"),
        ([(0, 1), (3, 2)], "invalid setting `Real.bounds`: the range of gene 1 is empty: 3.0..=2.0"),
        ([(math.nan, 1)], "invalid setting `Real.bounds`: the range of gene 0 is empty: NaN..=1.0"),
        ([(-math.inf, 0)], "invalid setting `Real.bounds`: the range of gene 0 is not finite: -inf..=0.0"),
        ([(math.inf, math.inf)], "invalid setting `Real.bounds`: the range of gene 0 is not finite: inf..=inf"),
        ([(0, 1), (-1e308, 1e308)],
         "invalid setting `Real.bounds`: the range of gene 1 is not finite: -1e308..=1e308"),
        (np.empty((0, 2)), "invalid setting `Real.bounds`: a real-valued genome needs at least 1 gene"),
    ],
)
def test_refused_bounds(bounds, message):
    with pytest.raises(ValueError) as info:
        rr(bounds, 0)
    assert str(info.value) == message


def test_too_many_genes():
    class Many:
        # A sequence that yields one pair more than the size limit, quickly.
        def __len__(self):
            return 2**24 + 1

        def __getitem__(self, i):
            return (0.0, 1.0)

        def __iter__(self):
            return itertools.repeat((0.0, 1.0), 2**24 + 1)

    with pytest.raises(ValueError) as info:
        rr(Many(), 0)
    assert str(info.value) == "invalid setting `Real.bounds`: at most 16777216 (2^24) genes, got 16777217"


def notes(info):
    return getattr(info.value, "__notes__", [])


@pytest.mark.parametrize(
    "bounds",
    ["ab", b"ab", 5, None, [1.0, 2.0], [(1, 2, 3)], [(1,)], [(1, "x")], [("0", 1)], [{"a": 1}],
     np.array([1.0, 2.0])],
)
def test_wrong_kinds_of_bounds(bounds):
    with pytest.raises(TypeError) as info:
        rr(bounds, 0)
    assert notes(info) == ["while processing 'bounds'"]


def test_an_array_is_no_bound_whatever_numpy_converts():
    with pytest.raises(TypeError) as info:
        rr([(convertible(0.0), 1.0)], 0)
    assert str(info.value) == "expected a number for lo of pair 0, got Convertible"
    assert notes(info) == ["while processing 'bounds'"]


@pytest.mark.parametrize("seed", [1.5, "1", None, [1], np.float64(2.0)])
def test_wrong_kinds_of_seed(seed):
    with pytest.raises(TypeError) as info:
        rr([(0, 1)], seed)
    assert notes(info)[0] == "while processing 'seed'"


@pytest.mark.parametrize("seed", [-1, 2**64, -(2**70)])
def test_seed_out_of_range(seed):
    with pytest.raises(OverflowError):
        rr([(0, 1)], seed)
    # A bad seed is reported before any check of the bounds...
    with pytest.raises(OverflowError):
        rr([(1, 0)], seed)
    # ...but after the conversion of the bounds.
    with pytest.raises(TypeError):
        rr(["x"], seed)


def test_missing_arguments():
    with pytest.raises(TypeError):
        rr([(0, 1)])
    with pytest.raises(TypeError):
        rr(bounds=[(0, 1)], seed=1, other=2)


def test_matrix_bounds_match_pairs():
    import numpy as np

    pairs = [(-1.0, 2.0), (0.5, 0.5), (-1e3, 1e-3)]
    matrix = np.array(pairs)
    expected = bv.random_real(pairs, 11)
    for form in (matrix, np.asfortranarray(matrix), np.repeat(matrix, 2, axis=0)[::2]):
        assert np.array_equal(bv.random_real(form, 11), expected)


# Hostile arguments.


def test_bounds_array_is_copied_before_the_seed_runs_user_code(isolated):
    out = isolated("""
        import numpy as np
        import brenvald as bv

        bounds = np.tile([-1.0, 1.0], (50_000, 1))
        expected = bv.random_real(bounds.copy(), 9)

        class Seed:
            def __index__(self):
                bounds.__setstate__((1, (1, 2), np.dtype("f8"), False, bytes(16)))
                return 9

        got = bv.random_real(bounds, Seed())
        assert (got.view(np.uint64) == expected.view(np.uint64)).all()
        print("ok")
    """)
    assert out == "ok\n"


class NoLength:
    def __getitem__(self, i):
        return 1.0


@pytest.mark.parametrize(
    "bounds, error, message",
    [
        ([NoLength()], TypeError, "object of type 'NoLength' has no len()"),
        ([(10**400, 1.0)], OverflowError, "int too large to convert to float"),
    ],
)
def test_protocol_errors_of_bounds_carry_the_note(bounds, error, message):
    with pytest.raises(error) as e:
        rr(bounds, 1)
    assert str(e.value) == message
    assert e.value.__notes__ == ["while processing 'bounds'"]


def test_exceptions_of_user_code_pass_through_unchanged():
    raised = KeyboardInterrupt()

    class Bound:
        def __float__(self):
            raise raised

    with pytest.raises(KeyboardInterrupt) as e:
        rr([(Bound(), 1.0)], 1)
    assert e.value is raised
    assert not getattr(e.value, "__notes__", [])


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"seed": 1, "bound": 2}, "random_real() got an unexpected keyword argument 'bound'"),
        ({"bounds": [(0.0, 1.0)]}, "random_real() got multiple values for argument 'bounds'"),
    ],
)
def test_keywords_are_named(kwargs, message):
    with pytest.raises(TypeError) as e:
        rr([(0.0, 1.0)], **kwargs)
    assert str(e.value) == message


# Forms bv.Real refuses, as the genome whose draw this is: two rows that read as a pair
# per gene or as the lows over the highs.
@pytest.mark.parametrize(
    "bounds, seed, error, message",
    [
        (([0, 0], [1, 2]), 1, ValueError, "two rows of two numbers read two ways"),
        (np.array([[0.0, 1.0], [0.0, 2.0]]), 1, ValueError, "two rows of two numbers read two ways"),
        ([[0, 0], [1, 1]], 1, ValueError, "as pairs these fix both genes"),
    ],
)
def test_forms_the_real_genome_refuses(bounds, seed, error, message):
    with pytest.raises(error, match=message):
        rr(bounds, seed)
    if error is ValueError:
        with pytest.raises(error, match=message):
            bv.Real(bounds=bounds)


@pytest.mark.parametrize("seed, error, note", [
    (np.random.default_rng(1), TypeError, "not a Generator"),
    (-1, OverflowError, "is seed=None here"),
])
def test_a_seed_of_another_kind_carries_the_note(seed, error, note):
    with pytest.raises(error) as e:
        rr([(0.0, 1.0)], seed)
    assert any(note in n for n in e.value.__notes__)


def test_pairs_as_tuples_say_which():
    assert rr([(0, 0), (1, 1)], 1).tolist() == [0.0, 1.0]
    assert np.array_equal(rr([(0, 1), (0, 2)], 5), rr(np.array([(0, 1), (0, 2)]).tolist(), 5))
