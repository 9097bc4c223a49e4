/*
 * Turns a key, a stream id and a block counter into ChaCha words and makes random draws from them.
 * The kernels for one, four and eight blocks give the same words, so the choice between them
 * affects speed but not results. A stream reads from a 64-word buffer; refill fills it from
 * counter_ and moves counter_ four blocks on. The draws share this one sequence, so changing how
 * many words one takes changes all that follow.
 */
#include "rng.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <immintrin.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <utility>

#include "error.hpp"
#include "math.hpp"

namespace brenvald::rng {

namespace {

constexpr std::array<std::uint32_t, 4> sigma = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

// Four 32-bit lanes, one per block; plain SSE2 on x86-64, generic code elsewhere.
typedef std::uint32_t Lanes __attribute__((vector_size(16)));

// Eight lanes, for the AVX2 path only.
typedef std::uint32_t Lanes8 __attribute__((vector_size(32)));

// x rotated left by r bits, in every lane (one word, or a vector of words).
template <int r, class W>
[[gnu::always_inline]] inline void rotate(W& x) {
    // r must lie in 1..31, as a shift by 32 is undefined.
    x = (x << r) | (x >> (32 - r));
}

// Rotations by whole bytes move bytes within each word (one shuffle in AVX2).
typedef std::uint8_t Bytes32 __attribute__((vector_size(32)));

// Byte j of each word takes byte j - bytes (mod 4) of the same word.
template <std::size_t bytes, std::size_t... I>
[[gnu::always_inline]] inline void rotate_bytes(Lanes8& x, std::index_sequence<I...>) {
    const Bytes32 b = reinterpret_cast<Bytes32>(x);
    // For bytes = 2 the first word takes its bytes 2, 3, 0, 1, on little-endian x86 a left
    // rotation by 16.
    x = reinterpret_cast<Lanes8>(
        __builtin_shufflevector(b, b, (I / 4 * 4 + (I + 4 - bytes) % 4)...));
}

template <>
[[gnu::always_inline]] inline void rotate<16, Lanes8>(Lanes8& x) {
    rotate_bytes<2>(x, std::make_index_sequence<32>{});
}

template <>
[[gnu::always_inline]] inline void rotate<8, Lanes8>(Lanes8& x) {
    rotate_bytes<1>(x, std::make_index_sequence<32>{});
}

// Half a quarter round: the two add-xor-rotate steps, rotating by r then q.
template <int r, int q, class W>
[[gnu::always_inline]] inline void half_quarter(W& a, W& b, W& c, W& d) {
    a += b;
    d ^= a;
    rotate<r>(d);
    c += d;
    b ^= c;
    rotate<q>(b);
}

template <class W>
[[gnu::always_inline]] inline void quarter(W& a, W& b, W& c, W& d) {
    half_quarter<16, 12>(a, b, c, d);
    half_quarter<8, 7>(a, b, c, d);
}

template <class W>
[[gnu::always_inline]] inline void rounds(W (&x)[16], int count) {
    // One pass is two rounds, columns then diagonals, so an odd count rounds up: 7 would run 8
    // rounds.
    for (int r = 0; r < count; r += 2) {
        quarter(x[0], x[4], x[8], x[12]);
        quarter(x[1], x[5], x[9], x[13]);
        quarter(x[2], x[6], x[10], x[14]);
        quarter(x[3], x[7], x[11], x[15]);
        quarter(x[0], x[5], x[10], x[15]);
        quarter(x[1], x[6], x[11], x[12]);
        quarter(x[2], x[7], x[8], x[13]);
        quarter(x[3], x[4], x[9], x[14]);
    }
}

// Both 64-bit values go in low word first: counter 2^32 gives in[12] = 0 and in[13] = 1.
void input_state(const StreamRng::Key& key, std::uint64_t counter, std::uint64_t stream,
                 std::uint32_t (&in)[16]) {
    for (int w = 0; w < 4; ++w) in[w] = sigma[w];
    for (int w = 0; w < 8; ++w) in[4 + w] = key[w];
    in[12] = static_cast<std::uint32_t>(counter);
    in[13] = static_cast<std::uint32_t>(counter >> 32);
    in[14] = static_cast<std::uint32_t>(stream);
    in[15] = static_cast<std::uint32_t>(stream >> 32);
}

void chacha_one(const StreamRng::Key& key, std::uint64_t counter, std::uint64_t stream,
                int count, std::uint32_t* out) {
    std::uint32_t in[16], x[16];
    input_state(key, counter, stream, in);
    std::memcpy(x, in, sizeof x);
    rounds(x, count);
    // The rounds alone can be run backwards; adding the input stops a block from giving away the
    // key.
    for (int w = 0; w < 16; ++w) out[w] = x[w] + in[w];
}

// The input words of blocks counter .. counter + L - 1 (the counter wraps),
// block l in lane l, and the words after `count` rounds.
template <int L, class V>
[[gnu::always_inline]] inline void lane_rounds(const StreamRng::Key& key, std::uint64_t counter,
                                               std::uint64_t stream, int count, V (&in)[16],
                                               V (&x)[16]) {
    std::uint32_t base[16];
    input_state(key, counter, stream, base);
    for (int w = 0; w < 16; ++w) in[w] = V{} + base[w];
    for (int l = 0; l < L; ++l) {
        // Added in 64 bits before the split, so a carry reaches word 13: counter 0xffffffff gives
        // lane 1 the words 0 and 1.
        std::uint64_t c = counter + static_cast<std::uint64_t>(l);
        in[12][l] = static_cast<std::uint32_t>(c);
        in[13][l] = static_cast<std::uint32_t>(c >> 32);
    }
    for (int w = 0; w < 16; ++w) x[w] = in[w];
    rounds(x, count);
}

// Blocks counter .. counter + 3 (the counter wraps), written one after the other into out.
void chacha_four(const StreamRng::Key& key, std::uint64_t counter, std::uint64_t stream,
                 int count, std::uint32_t* out) {
    Lanes in[16], x[16];
    lane_rounds<4>(key, counter, stream, count, in, x);
    for (int w = 0; w < 16; w += 4) {
        // Transpose four words of four blocks so that each block's words are contiguous.
        Lanes a = x[w] + in[w], b = x[w + 1] + in[w + 1];
        Lanes c = x[w + 2] + in[w + 2], d = x[w + 3] + in[w + 3];
        // Lane l of a is word w of block l. ab_lo is a0 b0 a1 b1 and cd_lo is c0 d0 c1 d1, so
        // blocks[0] becomes a0 b0 c0 d0.
        Lanes ab_lo = __builtin_shufflevector(a, b, 0, 4, 1, 5);
        Lanes ab_hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        Lanes cd_lo = __builtin_shufflevector(c, d, 0, 4, 1, 5);
        Lanes cd_hi = __builtin_shufflevector(c, d, 2, 6, 3, 7);
        Lanes blocks[4] = {__builtin_shufflevector(ab_lo, cd_lo, 0, 1, 4, 5),
                           __builtin_shufflevector(ab_lo, cd_lo, 2, 3, 6, 7),
                           __builtin_shufflevector(ab_hi, cd_hi, 0, 1, 4, 5),
                           __builtin_shufflevector(ab_hi, cd_hi, 2, 3, 6, 7)};
        for (int l = 0; l < 4; ++l) std::memcpy(out + 16 * l + w, &blocks[l], sizeof(Lanes));
    }
}

#if defined(__x86_64__)
// Blocks counter .. counter + 7, the same words as chacha_four gives, eight
// lanes at a time; only where the CPU has AVX2.
[[gnu::target("avx2")]] void chacha_eight(const StreamRng::Key& key, std::uint64_t counter,
                                          std::uint64_t stream, int count, std::uint32_t* out) {
    Lanes8 in[16], x[16];
    lane_rounds<8>(key, counter, stream, count, in, x);
    // Words w .. w + 7 of the eight blocks, transposed so that each block's
    // words are contiguous.
    for (int w = 0; w < 16; w += 8) {
        __m256i r[8];
        for (int k = 0; k < 8; ++k) r[k] = reinterpret_cast<__m256i>(x[w + k] + in[w + k]);
        __m256i t[8], u[8];
        // Unpacking works within each 128-bit half. After both steps u[l] holds words w .. w + 3
        // of block l (low half) and block l + 4 (high half), and u[l + 4] their next four words.
        for (int k = 0; k < 8; k += 2) {
            t[k] = _mm256_unpacklo_epi32(r[k], r[k + 1]);
            t[k + 1] = _mm256_unpackhi_epi32(r[k], r[k + 1]);
        }
        for (int k = 0; k < 8; k += 4) {
            u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
            u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
            u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
            u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
        }
        for (int l = 0; l < 4; ++l) {
            auto* low = reinterpret_cast<__m256i*>(out + 16 * l + w);
            auto* high = reinterpret_cast<__m256i*>(out + 16 * (l + 4) + w);
            _mm256_storeu_si256(low, _mm256_permute2x128_si256(u[l], u[l + 4], 0x20));
            _mm256_storeu_si256(high, _mm256_permute2x128_si256(u[l], u[l + 4], 0x31));
        }
    }
}

#else
// Writes nothing, so keystream needs wide = false here, or it would count eight unwritten blocks
// as done.
void chacha_eight(const StreamRng::Key&, std::uint64_t, std::uint64_t, int, std::uint32_t*) {}
#endif

constexpr int rounds8 = 8;

// The operating system's random source; getrandom, else std::random_device.
void os_random(void* dst, std::size_t len) {
    auto* p = static_cast<unsigned char*>(dst);
    while (len > 0) {
        // May return fewer bytes than asked; the loop then asks for the rest.
        ssize_t got = ::getrandom(p, len, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Any error but an interrupted call ends here: bytes already filled stay, and the
            // device supplies the remaining ones.
            std::random_device device;
            while (len > 0) {
                std::uint32_t v = device();
                std::size_t n = std::min<std::size_t>(len, sizeof v);
                std::memcpy(p, &v, n);
                p += n;
                len -= n;
            }
            return;
        }
        p += got;
        len -= static_cast<std::size_t>(got);
    }
}

}  // namespace

namespace detail {

std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 8>& key,
                                           std::uint64_t counter, std::uint64_t stream,
                                           int round_count) {
    std::array<std::uint32_t, 16> out;
    chacha_one(key, counter, stream, round_count, out.data());
    return out;
}

bool wide_keystream() { return math::cpu_has_avx2(); }

void keystream(const StreamRng::Key& key, std::uint64_t counter, std::uint64_t stream,
               std::size_t blocks, std::uint32_t* out, bool wide) {
    std::size_t b = 0;
    if (wide) {
        // With wide set, 15 blocks are split into 8, then 4, then 3 single ones.
        for (; b + 8 <= blocks; b += 8) {
            chacha_eight(key, counter + b, stream, rounds8, out + 16 * b);
        }
    }
    for (; b + 4 <= blocks; b += 4) chacha_four(key, counter + b, stream, rounds8, out + 16 * b);
    for (; b < blocks; ++b) chacha_one(key, counter + b, stream, rounds8, out + 16 * b);
}

void bad_bound() { throw Bug("bounded draw below 0"); }
void bad_pair() { throw Bug("sample_pair needs at least 2 elements"); }

}  // namespace detail

// Chance --------------------------------------------------------------------------------

Chance::Chance(double p) : kind_(Kind::never), t_(0), l_(0.0) {
    // Negated so that NaN, which fails p > 0.0, also gives never.
    if (!(p > 0.0)) return;
    if (p >= 1.0) {
        kind_ = Kind::always;
        return;
    }
    if (p == 0.5) {
        *this = half();
        return;
    }
    // p = 0.75 gives 3 * 2^62, and three quarters of the 64-bit values lie below it. Geometric
    // samplers need t_ too, because test compares against it.
    t_ = math::saturating_u64(p * 0x1p64);
    // With a threshold, chosen draws once per position; with geometric gaps, about once per
    // selected one. Moving this limit changes the draws made for a given p.
    if (p >= 0.4) {
        kind_ = Kind::threshold;
        return;
    }
    kind_ = Kind::geometric;
    // For tiny p, 1.0 - p loses digits; at 1e-17 it rounds to 1, and geometric_gap would divide by
    // zero. Two terms of the series for ln(1 - p) avoid that.
    l_ = p < 1e-8 ? (p * p) * -0.5 - p : math::ln(1.0 - p);
}

// StreamRng -----------------------------------------------------------------------------

StreamRng StreamRng::seed_from_u64(std::uint64_t seed) {
    constexpr std::uint64_t mul = 6364136223846793005u;
    constexpr std::uint64_t inc = 11634580027462260723u;  // -6812164046247290893 mod 2^64
    Key key;
    std::uint64_t state = seed;
    for (auto& word : key) {
        // The state steps before the first output, so seed 0 starts from inc and not from 0.
        state = state * mul + inc;
        auto x = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
        word = std::rotr(x, static_cast<int>(state >> 59));
    }
    return from_key(key);
}

StreamRng StreamRng::from_entropy() {
    // One per thread, seeded from the system; every new stream takes 8 of its words. A
    // forked child inherits the parent's state, so it seeds its own: else parent and child
    // would draw the same "random" seeds.
    thread_local std::optional<StreamRng> source;
    thread_local pid_t owner = 0;
    if (const pid_t pid = ::getpid(); !source || owner != pid) {
        Key key;
        os_random(key.data(), sizeof key);
        source = from_key(key);
        owner = pid;
    }
    Key key;
    for (auto& word : key) word = source->next_u32();
    return from_key(key);
}

// Computes no words yet: index_ starts at buffer_words, so the first draw calls refill.
StreamRng StreamRng::from_key(const Key& key, std::uint64_t stream) {
    StreamRng r;
    r.key_ = key;
    r.stream_ = stream;
    return r;
}

std::optional<StreamRng> StreamRng::restore(const Key& key, std::uint64_t stream,
                                            u128 word_position, std::optional<double> spare) {
    if (word_position >= word_position_limit) return std::nullopt;
    StreamRng r = from_key(key, stream);
    r.counter_ = static_cast<std::uint64_t>(word_position / 16);
    auto offset = static_cast<std::uint32_t>(word_position % 16);
    if (offset != 0) {
        // Position 37 is word 5 of block 2: refill loads blocks 2 .. 5 and leaves counter_ at 6,
        // and with index_ = 5 word_position gives (6 - 4) * 16 + 5 = 37.
        r.refill();
        r.index_ = offset;
    }
    r.spare_ = spare;
    return r;
}

StreamRng StreamRng::derive(std::uint64_t number) const {
    // A stream with id `number` reaches block 2^60 only after 2^64 words. stream_ plays no part,
    // so streams that differ only in their id derive the same children.
    auto block = detail::chacha_block(key_, std::uint64_t{1} << 60, number, rounds8);
    Key child;
    std::copy_n(block.begin(), 8, child.begin());
    return from_key(child);
}

void StreamRng::words(std::uint32_t* out, std::size_t count) {
    std::size_t i = 0;
    while (i < count && index_ < buffer_words) out[i++] = buffer_[index_++];
    // The buffer is spent: whole blocks go straight to out.
    const std::size_t blocks = (count - i) / 16;
    if (blocks > 0) {
        // Reached only with the buffer used up, so counter_ is the block of the next word. With 4
        // words buffered and count = 40, 4 come from the buffer, 32 from two blocks and 4 from a
        // refill.
        detail::keystream(key_, counter_, stream_, blocks, out + i, detail::wide_keystream());
        counter_ += blocks;
        i += 16 * blocks;
    }
    while (i < count) out[i++] = next_u32();
}

void StreamRng::refill() {
    chacha_four(key_, counter_, stream_, rounds8, buffer_.data());
    counter_ += 4;
    index_ = 0;
}

double StreamRng::normal_pair() {
    double u, v, s;
    // Points outside the unit circle and s = 0, where ln(s) / s has no finite value, are drawn
    // again, so the number of words used varies.
    do {
        u = 2.0 * u53() - 1.0;
        v = 2.0 * u53() - 1.0;
        s = u * u + v * v;
    } while (!(s > 0.0 && s < 1.0));
    double f = std::sqrt((math::ln(s) * -2.0) / s);
    // Part of the saved state: without it, normal() after restore would draw a new pair.
    spare_ = v * f;
    return u * f;
}

double draws::geometric_gap(std::uint64_t w, double l) {
    // u lies in (0, 1], so ln never gets 0, and with l negative the gap isn't below 0. For p =
    // 0.25, l is about -0.288; w = 2^63 gives u = 0.5 and a gap of about 2.41.
    double u = 1.0 - static_cast<double>(w >> 11) * 0x1p-53;
    return math::ln(u) / l;
}

namespace {

// Floyd's method; `Set` keeps the chosen indices ascending.
template <class Set>
void floyd(StreamRng& rng, std::size_t k, std::size_t n, Set& chosen) {
    // Needs k <= n, or n - k wraps. If t is taken, j goes in, which is new because earlier steps
    // added values below j. With k = 2, n = 5, drawing 3 from 0..3 and again from 0..4 gives {3,
    // 4}.
    for (std::size_t j = n - k; j < n; ++j) {
        std::size_t t = rng.below(static_cast<std::uint64_t>(j) + 1);
        chosen.add(chosen.contains(t) ? j : t);
    }
}

// Sorted indices in a contiguous buffer, insertion by shifting.
struct SortedSpan {
    std::size_t* data;
    std::size_t size = 0;
    bool contains(std::size_t v) const { return std::binary_search(data, data + size, v); }
    void add(std::size_t v) {
        std::size_t* at = std::lower_bound(data, data + size, v);
        // The ranges overlap and move right, so the copy must run from the end.
        std::copy_backward(at, data + size, data + size + 1);
        *at = v;
        ++size;
    }
};

struct OrderedSet {
    std::set<std::size_t> set;
    bool contains(std::size_t v) const { return set.contains(v); }
    void add(std::size_t v) { set.insert(v); }
};

}  // namespace

std::vector<std::size_t> StreamRng::sample_distinct(std::size_t k, std::size_t n) {
    if (k == 0 || k > n) return {};
    // Shifting costs quadratic time as k grows, hence the tree beyond 64. Both sets answer
    // contains alike, so the draws and the result are the same.
    if (k <= 64) {
        std::vector<std::size_t> out(k);
        SortedSpan s{out.data()};
        floyd(*this, k, n, s);
        return out;
    }
    OrderedSet s;
    floyd(*this, k, n, s);
    return {s.set.begin(), s.set.end()};
}

SmallIndices StreamRng::sample_distinct_small(std::size_t k, std::size_t n) {
    SmallIndices out;
    // Tested before k > n, so a k above both 8 and n gives an empty result with on_heap() true.
    if (k > SmallIndices::inline_capacity) {
        out.big_ = sample_distinct(k, n);
        out.heap_ = true;
        return out;
    }
    if (k == 0 || k > n) return out;
    SortedSpan s{out.small_.data()};
    floyd(*this, k, n, s);
    out.size_ = static_cast<std::uint8_t>(s.size);
    return out;
}

// Equal positions can be held differently: 37 is counter_ 4, index_ 37 in a stream read from 0,
// but counter_ 6, index_ 5 after restore. Comparing bits lets a NaN spare equal itself.
bool operator==(const StreamRng& a, const StreamRng& b) {
    auto bits = [](const std::optional<double>& x) {
        return x ? std::optional<std::uint64_t>(std::bit_cast<std::uint64_t>(*x)) : std::nullopt;
    };
    return a.key_ == b.key_ && a.stream_ == b.stream_ && a.word_position() == b.word_position() &&
           bits(a.spare_) == bits(b.spare_);
}

}  // namespace brenvald::rng
