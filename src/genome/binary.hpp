#pragma once
// Bit strings: the search space Binary (a length) and its genome Bits, the
// bits packed 64 to a word so that draws, exchanges and comparisons work on
// whole words.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <vector>

#include "error.hpp"
#include "genome/genome.hpp"
#include "rng.hpp"

namespace brenvald::genome::binary {

// Bit i is bit i % 64 of word i / 64, counting from the least significant.
// There are exactly ceil(len / 64) words, and the bits of the last word past
// the length are 0, so two bit strings of one length are equal exactly when
// their words are.
class Bits {
  public:
    // Packs booleans in order, item k becoming bit k. A sequence that can
    // fail part-way pushes until it fails and drops the packer.
    class Packer {
      public:
        void push(bool bit) {
            if (bit) word_ |= std::uint64_t{1} << (len_ % 64);
            if (++len_ % 64 == 0) {
                words_.push_back(word_);
                word_ = 0;
            }
        }
        void reserve(std::size_t bits) { words_.reserve(bits / 64 + (bits % 64 != 0)); }
        Bits finish() && {
            if (len_ % 64 != 0) words_.push_back(word_);
            return Bits(std::move(words_), len_);
        }

      private:
        std::vector<std::uint64_t> words_;
        std::uint64_t word_ = 0;
        std::size_t len_ = 0;
    };

    Bits() = default;

    // len zero bits; any length, 0 included.
    static Bits zeros(std::size_t len) {
        return Bits(std::vector<std::uint64_t>(words_for(len)), len);
    }
    // From any sequence of booleans; no size limit.
    template <std::ranges::input_range R>
    static Bits from_bools(R&& bools) {
        Packer p;
        if constexpr (std::ranges::sized_range<R>) p.reserve(std::ranges::size(bools));
        for (bool b : bools) p.push(b);
        return std::move(p).finish();
    }
    // Takes the words over when they hold a well-formed bit string of len
    // bits (ceil(len / 64) words, no bit set past the length); else nothing.
    static std::optional<Bits> from_words(std::vector<std::uint64_t> words, std::size_t len);

    static constexpr std::size_t words_for(std::size_t len) { return len / 64 + (len % 64 != 0); }

    std::size_t len() const { return len_; }
    std::span<const std::uint64_t> words() const { return words_; }

    // Bit i, for i < len (else a Bug).
    bool get(std::size_t i) const {
        check_index(i);
        return (words_[i / 64] >> (i % 64)) & 1;
    }
    // Sets bit i to 1 (i < len, else a Bug).
    void set(std::size_t i) {
        check_index(i);
        words_[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    // Flips bit i (i < len, else a Bug "bit index {} out of bounds for length {}").
    void flip(std::size_t i) {
        check_index(i);
        words_[i / 64] ^= std::uint64_t{1} << (i % 64);
    }
    // The len bits in order.
    auto iter() const {
        return std::views::iota(std::size_t{0}, len_) |
               std::views::transform(
                   [this](std::size_t i) { return ((words_[i / 64] >> (i % 64)) & 1) != 0; });
    }

    // SwapGenes: word-wise with edge masks; p = 0.5 exactly exchanges each
    // word under one 64-bit draw.
    void swap_range(Bits& other, std::size_t start, std::size_t end);
    void swap_uniform(Bits& other, rng::StreamRng& rng, double p);

    // Bits { words: [5], len: 3 }
    std::string debug() const;
    std::size_t hash() const;

    friend bool operator==(const Bits& a, const Bits& b) = default;

  private:
    friend class Binary;
    Bits(std::vector<std::uint64_t> words, std::size_t len) : words_(std::move(words)), len_(len) {}
    void check_index(std::size_t i) const {
        if (i >= len_) [[unlikely]]
            index_out_of_bounds(i, len_);
    }
    [[noreturn]] static void index_out_of_bounds(std::size_t i, std::size_t len);

    std::vector<std::uint64_t> words_;
    std::size_t len_ = 0;
};

// The search space of bit strings of one length, 1 to 2^24 bits.
class Binary {
  public:
    using Genome = Bits;

    // InvalidSetting on "len": "a binary genome needs at least 1 bit", then
    // "must be at most 16777216 (2^24), got {}".
    static Result<Binary> make(std::size_t len);

    std::size_t len() const { return len_; }

    // Representation: ceil(len / 64) draws, one per word, word 0 first; the
    // bits past the length are cleared.
    Bits random_genome(rng::StreamRng& rng) const;
    // Lengths only: InvalidGenome "expected {} bits, got {}".
    Status validate(const Bits& g) const;

    friend bool operator==(const Binary&, const Binary&) = default;

  private:
    explicit Binary(std::size_t len) : len_(len) {}

    std::size_t len_;
};

static_assert(Representation<Binary>);
static_assert(SwapGenes<Bits>);

}  // namespace brenvald::genome::binary
