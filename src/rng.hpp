#pragma once
// Seeded random streams (ChaCha with 8 rounds) and the draws every operator makes from them.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "math.hpp"

namespace brenvald::rng {

using u128 = unsigned __int128;

class StreamRng;

namespace detail {

// One ChaCha block: 16 output words for (key, counter, stream id) after `rounds` rounds.
std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 8>& key,
                                           std::uint64_t counter, std::uint64_t stream,
                                           int round_count);

// Whether this CPU takes the eight-lane keystream path.
bool wide_keystream();
// Blocks counter .. counter + blocks - 1 (the counter wraps) of the 8-round
// keystream, one after the other; `wide` (only where wide_keystream()) takes
// eight blocks at a time, with the same words.
void keystream(const std::array<std::uint32_t, 8>& key, std::uint64_t counter,
               std::uint64_t stream, std::size_t blocks, std::uint32_t* out, bool wide);

[[noreturn]] void bad_bound();
[[noreturn]] void bad_pair();

}  // namespace detail

// A Bernoulli sampler prepared once from a probability.
class Chance {
public:
    // The index is the variant index of the saved state.
    enum class Kind : std::uint8_t {
        never = 0,
        always = 1,
        half = 2,
        threshold = 3,
        geometric = 4,
    };

    // Never fails: every double, NaN and infinities included, gives a sampler.
    explicit Chance(double p);

    // The variants as stored; the fields are taken as they are, unchecked.
    static Chance never() { return Chance(Kind::never, 0, 0.0); }
    static Chance always() { return Chance(Kind::always, 0, 0.0); }
    static Chance half() { return Chance(Kind::half, std::uint64_t{1} << 63, 0.0); }
    static Chance threshold(std::uint64_t t) { return Chance(Kind::threshold, t, 0.0); }
    static Chance geometric(std::uint64_t t, double l) { return Chance(Kind::geometric, t, l); }

    Kind kind() const { return kind_; }
    // t of threshold and geometric (2^63 for half, 0 for never and always).
    std::uint64_t threshold_value() const { return t_; }
    // l = ln(1 - p) of geometric (0 otherwise).
    double log_q() const { return l_; }

    // One Bernoulli outcome: at most one 64-bit draw.
    bool test(StreamRng& rng) const;

    friend bool operator==(const Chance& a, const Chance& b) {
        return a.kind_ == b.kind_ && a.t_ == b.t_ &&
               std::bit_cast<std::uint64_t>(a.l_) == std::bit_cast<std::uint64_t>(b.l_);
    }

private:
    Chance(Kind k, std::uint64_t t, double l) : kind_(k), t_(t), l_(l) {}

    Kind kind_;
    std::uint64_t t_;
    double l_;
};

// Indices held inline up to 8, on the heap beyond.
class SmallIndices {
public:
    static constexpr std::size_t inline_capacity = 8;

    std::size_t size() const { return heap_ ? big_.size() : size_; }
    bool empty() const { return size() == 0; }
    const std::size_t* data() const { return heap_ ? big_.data() : small_.data(); }
    const std::size_t* begin() const { return data(); }
    const std::size_t* end() const { return data() + size(); }
    std::size_t operator[](std::size_t i) const { return data()[i]; }
    std::span<const std::size_t> span() const { return {data(), size()}; }
    std::vector<std::size_t> to_vector() const { return {begin(), end()}; }
    bool on_heap() const { return heap_; }

private:
    friend class StreamRng;
    std::array<std::size_t, inline_capacity> small_{};
    std::uint8_t size_ = 0;
    bool heap_ = false;
    std::vector<std::size_t> big_;
};

// The draws of StreamRng, over any source of its words (`next_u64()`), so
// that a reader of the same keystream makes the same draws with them.
namespace draws {

// One draw w; ln(1 - (w >> 11) * 2^-53) / l.
double geometric_gap(std::uint64_t w, double l);

// Uniform in [0, s) by multiply-high with rejection; s = 0 is a breached precondition.
template <class Words>
std::uint64_t below(Words& words, std::uint64_t s) {
    if (s == 0) [[unlikely]]
        detail::bad_bound();
    u128 m = u128{words.next_u64()} * s;
    std::uint64_t l = static_cast<std::uint64_t>(m);
    if (l < s) [[unlikely]] {
        std::uint64_t t = (0 - s) % s;
        while (l < t) {
            m = u128{words.next_u64()} * s;
            l = static_cast<std::uint64_t>(m);
        }
    }
    return static_cast<std::uint64_t>(m >> 64);
}

// Fisher-Yates from the last position down: one bounded draw per position
// from the last to the second.
template <class Words, class T>
void shuffle(Words& words, std::span<T> items) {
    for (std::size_t b = items.size(); b >= 2; --b) {
        const auto j = static_cast<std::size_t>(below(words, b));
        std::swap(items[b - 1], items[j]);
    }
}

// Two distinct indices i < j below n (n >= 2): Floyd's method for two elements.
template <class Words>
std::pair<std::size_t, std::size_t> sample_pair(Words& words, std::size_t n) {
    if (n < 2) [[unlikely]]
        detail::bad_pair();
    std::size_t a = below(words, n - 1);
    std::size_t b = below(words, n);
    if (a == b) return {a, n - 1};
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

// One Bernoulli outcome: at most one 64-bit draw.
template <class Words>
bool test(const Chance& chance, Words& words) {
    switch (chance.kind()) {
        case Chance::Kind::never:
            return false;
        case Chance::Kind::always:
            return true;
        default:
            return words.next_u64() < chance.threshold_value();
    }
}

// Calls f(words, position) for each position of 0..n-1 the sampler selects,
// ascending, as soon as it is selected: f's draws fall between the selection draws.
template <class Words, class F>
void chosen(Words& words, const Chance& chance, std::size_t n, F&& f) {
    switch (chance.kind()) {
        case Chance::Kind::never:
            return;
        case Chance::Kind::always:
            for (std::size_t i = 0; i < n; ++i) f(words, i);
            return;
        case Chance::Kind::half: {
            std::size_t blocks = n / 64 + (n % 64 != 0);
            for (std::size_t b = 0; b < blocks; ++b) {
                std::uint64_t w = words.next_u64();
                while (w != 0) {
                    std::size_t pos = b * 64 + static_cast<std::size_t>(std::countr_zero(w));
                    if (pos >= n) break;
                    f(words, pos);
                    w &= w - 1;
                }
            }
            return;
        }
        case Chance::Kind::threshold: {
            std::uint64_t t = chance.threshold_value();
            for (std::size_t i = 0; i < n; ++i)
                if (words.next_u64() < t) f(words, i);
            return;
        }
        case Chance::Kind::geometric: {
            double l = chance.log_q();
            std::size_t e = 0;
            while (e < n) {
                double g = geometric_gap(words.next_u64(), l);
                std::size_t left = n - e;
                if (g >= static_cast<double>(left)) return;
                std::uint64_t o = math::saturating_u64(g);
                // Only reachable where n - e rounds up as a double (n > 2^53).
                if (o >= left) return;
                f(words, e + o);
                e += o + 1;
            }
            return;
        }
    }
}

}  // namespace draws

// The one source of randomness. A stream is used by one thread at a time; parallel tasks
// take streams of their own from `derive`.
class StreamRng {
public:
    using Key = std::array<std::uint32_t, 8>;
    // Words computed at a time (four blocks).
    static constexpr std::uint32_t buffer_words = 64;
    // Every saved word position lies below this.
    static constexpr u128 word_position_limit = u128{1} << 68;

    // Key words from eight PCG32 outputs of the seed; counter 0, stream 0, no spare.
    static StreamRng seed_from_u64(std::uint64_t seed);
    // A key of 32 bytes from the operating system's random source.
    static StreamRng from_entropy();
    // A fresh stream: the given key and stream id, block counter 0, no spare.
    static StreamRng from_key(const Key& key, std::uint64_t stream = 0);
    // Rebuilds a saved stream at its word position; nothing when the position is 2^68 or more.
    static std::optional<StreamRng> restore(const Key& key, std::uint64_t stream,
                                            u128 word_position, std::optional<double> spare);

    // An independent child stream: depends only on this key and `number`; changes nothing here.
    StreamRng derive(std::uint64_t number) const;

    // Saved state.
    const Key& key() const { return key_; }
    std::uint64_t stream() const { return stream_; }
    // Position of the next word handed out: 16 * block + word in block, below 2^68 (the
    // block counter wraps like the generator's).
    u128 word_position() const {
        if (index_ >= buffer_words) return u128{counter_} * 16;
        u128 at = u128{static_cast<std::uint64_t>(counter_ - 4)} * 16 + index_;
        return at & (word_position_limit - 1);
    }
    std::optional<double> spare() const { return spare_; }

    // The next keystream word.
    std::uint32_t next_u32() {
        if (index_ >= buffer_words) refill();
        return buffer_[index_++];
    }

    // The next `count` words, as `count` calls of next_u32 give them.
    void words(std::uint32_t* out, std::size_t count);

    // Two words, the first as the low half, also across a refill.
    std::uint64_t next_u64() {
        if (index_ + 1 < buffer_words) [[likely]] {
            std::uint64_t lo = buffer_[index_];
            std::uint64_t hi = buffer_[index_ + 1];
            index_ += 2;
            return lo | (hi << 32);
        }
        std::uint64_t lo = next_u32();
        std::uint64_t hi = next_u32();
        return lo | (hi << 32);
    }

    // (w >> 11) * 2^-53, in [0, 1), exact.
    double u53() { return static_cast<double>(next_u64() >> 11) * 0x1p-53; }

    // One 64-bit draw; true when its most significant bit is set.
    bool coin() { return (next_u64() >> 63) != 0; }

    // Uniform in [0, s) by multiply-high with rejection; s = 0 is a breached precondition.
    std::uint64_t below(std::uint64_t s) { return draws::below(*this, s); }

    // Standard normal deviate by the polar method; the second of each pair is kept as spare.
    double normal() {
        if (spare_) {
            double v = *spare_;
            spare_.reset();
            return v;
        }
        return normal_pair();
    }

    // Fisher-Yates from the last position down: one bounded draw per position
    // from the last to the second.
    template <class T>
    void shuffle(std::span<T> items) {
        draws::shuffle(*this, items);
    }

    // Two distinct indices i < j below n (n >= 2): Floyd's method for two elements.
    std::pair<std::size_t, std::size_t> sample_pair(std::size_t n) {
        return draws::sample_pair(*this, n);
    }

    // Calls f(*this, position) for each position of 0..n-1 the sampler selects, ascending,
    // as soon as it is selected: f's draws fall between the selection draws.
    template <class F>
    void chosen(const Chance& chance, std::size_t n, F&& f) {
        draws::chosen(*this, chance, n, std::forward<F>(f));
    }

    // k distinct indices below n, ascending (empty when k = 0 or k > n).
    std::vector<std::size_t> sample_distinct(std::size_t k, std::size_t n);
    // The same draws and indices, without a heap allocation for k <= 8.
    SmallIndices sample_distinct_small(std::size_t k, std::size_t n);

    // Same key, stream id, word position and spare (bitwise).
    friend bool operator==(const StreamRng& a, const StreamRng& b);

private:
    StreamRng() = default;
    void refill();
    double normal_pair();

    Key key_{};
    std::uint64_t stream_ = 0;
    std::uint64_t counter_ = 0;  // next block to compute
    std::uint32_t index_ = buffer_words;
    std::optional<double> spare_;
    std::array<std::uint32_t, buffer_words> buffer_{};
};

inline bool Chance::test(StreamRng& rng) const { return draws::test(*this, rng); }

}  // namespace brenvald::rng
