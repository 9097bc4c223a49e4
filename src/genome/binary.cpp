/*
 * Handles bit strings a 64-bit word at a time, relying on the bits past the length in the last
 * word being 0. Words from outside are tested for that in from_words, and random_genome clears the
 * surplus itself. Partial exchanges go through one masked swap; with zeros past the end on both
 * sides, even a random mask over the last word keeps the rule.
 */
#include "genome/binary.hpp"

#include <algorithm>

#include "text/fill.hpp"

namespace brenvald::genome::binary {

namespace {

// Exchanges the bits of a and b under the mask m.
inline void exchange(std::uint64_t& a, std::uint64_t& b, std::uint64_t m) {
    // d holds the bits inside m where a and b differ, and flipping those in both words trades
    // them. With a = 1100, b = 1010 and m = 0010, d is 0010, giving a = 1110 and b = 1000.
    std::uint64_t d = (a ^ b) & m;
    a ^= d;
    b ^= d;
}

}  // namespace

std::optional<Bits> Bits::from_words(std::vector<std::uint64_t> words, std::size_t len) {
    if (words.size() != words_for(len)) return std::nullopt;
    // At a multiple of 64 the last word has no surplus bits, and for length 0 there is no last
    // word to read.
    if (len % 64 != 0 && (words.back() >> (len % 64)) != 0) return std::nullopt;
    return Bits(std::move(words), len);
}

void Bits::index_out_of_bounds(std::size_t i, std::size_t len) {
    throw Bug(text::fill("bit index {} out of bounds for length {}", i, len));
}

void Bits::swap_range(Bits& other, std::size_t start, std::size_t end) {
    if (len_ != other.len_) different_lengths();
    if (start > end || end > len_) range_out_of_bounds(start, end, len_);
    // Must come before end - 1 is computed, which would wrap around for end = 0.
    if (start == end) return;
    const std::size_t first = start / 64;
    const std::size_t last = (end - 1) / 64;
    // For start = 3 and end = 70 the words are 0 and 1: low drops bits 0 to 2 of word 0, and high,
    // shifted by 63 - 5, keeps the lowest 6 bits of word 1.
    const std::uint64_t low = ~std::uint64_t{0} << (start % 64);
    const std::uint64_t high = ~std::uint64_t{0} >> (63 - (end - 1) % 64);
    if (first == last) {
        exchange(words_[first], other.words_[first], low & high);
        return;
    }
    exchange(words_[first], other.words_[first], low);
    for (std::size_t w = first + 1; w < last; ++w) std::swap(words_[w], other.words_[w]);
    exchange(words_[last], other.words_[last], high);
}

void Bits::swap_uniform(Bits& other, rng::StreamRng& rng, double p) {
    if (len_ != other.len_) different_lengths();
    if (p == 0.5) {
        const std::size_t n = std::min(words_.size(), other.words_.size());
        for (std::size_t w = 0; w < n; ++w) exchange(words_[w], other.words_[w], rng.next_u64());
        return;
    }
    rng.chosen(rng::Chance(p), len_, [&](rng::StreamRng&, std::size_t i) {
        exchange(words_[i / 64], other.words_[i / 64], std::uint64_t{1} << (i % 64));
    });
}

std::string Bits::debug() const {
    return "Bits { words: " + list_text(std::span<const std::uint64_t>(words_)) +
           ", len: " + std::to_string(len_) + " }";
}

std::size_t Bits::hash() const {
    return WordHash::of(len_, std::span<const std::uint64_t>(words_));
}

Result<Binary> Binary::make(std::size_t len) {
    if (len == 0)
        return fail(error::invalid_setting("len", "a binary genome needs at least 1 bit"));
    if (len > SIZE_LIMIT) return fail(size_over_limit("len", len));
    return Binary(len);
}

Bits Binary::random_genome(rng::StreamRng& rng) const {
    std::vector<std::uint64_t> words(Bits::words_for(len_));
    for (auto& w : words) w = rng.next_u64();
    // For length 70 this keeps the low 6 bits of word 1.
    if (len_ % 64 != 0) words.back() &= ~(~std::uint64_t{0} << (len_ % 64));
    return Bits(std::move(words), len_);
}

Status Binary::validate(const Bits& g) const {
    if (g.len() != len_) {
        return fail(error::invalid_genome(text::fill("expected {} bits, got {}", len_, g.len())));
    }
    return {};
}

}  // namespace brenvald::genome::binary
