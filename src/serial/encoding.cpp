/*
 * Turns integers, doubles and strings into bytes at the end of the writer's buffer, and back again
 * from the reader's cursor. Integers wider than a byte, along with counts and variant positions,
 * share one varint form, while doubles take eight fixed bytes. Each reader tests the bytes left
 * before it touches them and hands failure back as a value. The objective count is the exception:
 * it is state kept on the reader, and misusing it throws.
 */
#include "serial/encoding.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "error.hpp"

namespace brenvald::serial {

std::string_view text(DecodeError e) {
    switch (e) {
        case DecodeError::EndOfData:
            return "Hit the end of buffer, expected more data";
        case DecodeError::BadVarint:
            return "Found a varint that didn't terminate within the bytes its width allows";
        case DecodeError::BadBool:
            return "Found a bool that wasn't 0 or 1";
        case DecodeError::BadUtf8:
            return "Tried to parse invalid utf-8";
        case DecodeError::BadOptionTag:
            return "Found an Option discriminant that wasn't 0 or 1";
        case DecodeError::Refused:
            return "Couldn't decode the saved data";
    }
    // Covers a value outside the enumerators, which the switch lets fall through.
    return "Couldn't decode the saved data";
}

namespace {

// Valid UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
        // C0 and C1 are left out because they could only start overlong forms of characters below
        // 0x80. The narrowed second-byte ranges do the same work for longer forms: E0 80 80 fails
        // as overlong, ED A0 80 as a surrogate, F4 90 80 80 as above U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Must come before the continuation bytes are read, or a sequence cut off at the end would
        // be read past n.
        if (n - i < len) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

// Seven bits a byte, lowest first; the high bit marks that more follow.
template <class U>
void put_varint(std::vector<std::uint8_t>& out, U v) {
    // Rounds the bit width up to whole groups of seven: 10 bytes for 64 bits, 19 for 128.
    std::uint8_t scratch[(8 * sizeof(U) + 6) / 7];
    std::size_t n = 0;
    while (v >= 0x80) {
        // The cast drops everything above the low eight bits. For 300 this stores AC, the shift
        // leaves 2, and the result is AC 02.
        scratch[n++] = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    scratch[n++] = static_cast<std::uint8_t>(v);
    out.insert(out.end(), scratch, scratch + n);
}

}  // namespace

void Writer::varint(std::uint64_t v) { put_varint(out_, v); }

void Writer::u128(serial::u128 v) { put_varint(out_, v); }

void Writer::f64(double v) {
    auto bits = std::bit_cast<std::uint64_t>(v);
    std::uint8_t b[8];
    for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(bits >> (8 * k));
    out_.insert(out_.end(), b, b + 8);
}

void Writer::text(std::string_view s) {
    index(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
}

template <class U, int Bits>
Decoded<U> Reader::varint() {
    constexpr int length = (Bits + 6) / 7;
    // The largest value the final byte may hold, from the bits left over: 15 for 32 bits (32 - 28
    // = 4), 1 for 64 bits, 3 for 16 and 128 bits. A larger one would lose its high bits in the
    // shift.
    constexpr unsigned last_max = (1u << (Bits - 7 * (length - 1))) - 1;
    U v = 0;
    for (int k = 0; k < length; ++k) {
        if (at_ == end_) return fail(DecodeError::EndOfData);
        std::uint8_t b = *at_++;
        v |= static_cast<U>(b & 0x7F) << (7 * k);
        if (b < 0x80) {
            if (k == length - 1 && b > last_max) return fail(DecodeError::BadVarint);
            return v;
        }
    }
    return fail(DecodeError::BadVarint);
}

Decoded<std::uint8_t> Reader::u8() {
    if (at_ == end_) return fail(DecodeError::EndOfData);
    return *at_++;
}

Decoded<std::uint16_t> Reader::u16() { return varint<std::uint16_t, 16>(); }
Decoded<std::uint32_t> Reader::u32() { return varint<std::uint32_t, 32>(); }
Decoded<std::uint64_t> Reader::u64() { return varint<std::uint64_t, 64>(); }
Decoded<serial::u128> Reader::u128() { return varint<serial::u128, 128>(); }

Decoded<std::size_t> Reader::index() {
    // A count is decoded as 64 bits and returned as size_t, so equal sizes ensure that none is cut
    // short.
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
    return varint<std::uint64_t, 64>();
}

Decoded<std::int64_t> Reader::i64() {
    auto z = varint<std::uint64_t, 64>();
    if (!z) return fail(z.error());
    // Undoes the writer's zigzag, where 0, -1, 1, -2 are stored as 0, 1, 2, 3. The right-hand side
    // is all ones when the low bit is set, else zero: 3 gives 1 ^ ~0, which is -2.
    return static_cast<std::int64_t>((*z >> 1) ^ (~(*z & 1) + 1));
}

Decoded<double> Reader::f64() {
    if (remaining() < 8) return fail(DecodeError::EndOfData);
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(at_[k]) << (8 * k);
    at_ += 8;
    return std::bit_cast<double>(bits);
}

Decoded<bool> Reader::boolean() {
    if (at_ == end_) return fail(DecodeError::EndOfData);
    std::uint8_t b = *at_++;
    if (b > 1) return fail(DecodeError::BadBool);
    return b == 1;
}

Decoded<bool> Reader::tag() {
    if (at_ == end_) return fail(DecodeError::EndOfData);
    std::uint8_t b = *at_++;
    if (b > 1) return fail(DecodeError::BadOptionTag);
    return b == 1;
}

Decoded<std::uint32_t> Reader::variant(std::uint32_t count) {
    auto i = u32();
    if (!i) return i;
    if (*i >= count) return fail(DecodeError::Refused);
    return i;
}

Decoded<std::span<const std::uint8_t>> Reader::bytes(std::size_t n) {
    if (remaining() < n) return fail(DecodeError::EndOfData);
    // The span points into the caller's buffer and is valid only as long as that buffer.
    std::span<const std::uint8_t> s(at_, n);
    at_ += n;
    return s;
}

Decoded<std::string> Reader::text() {
    auto n = index();
    if (!n) return fail(n.error());
    // Comparing with the bytes left keeps a huge length from overflowing the pointer, and bounds
    // both the UTF-8 scan and the string's allocation.
    if (remaining() < *n) return fail(DecodeError::EndOfData);
    if (!valid_utf8(at_, *n)) return fail(DecodeError::BadUtf8);
    std::string s(reinterpret_cast<const char*>(at_), *n);
    at_ += *n;
    return s;
}

void Reader::set_objectives(std::size_t m) {
    if (m < 2 || m > 6) throw Bug("the objective count of a saved state must be 2 to 6");
    objectives_ = m;
}

std::size_t Reader::objectives() const {
    // Zero means not yet set, which set_objectives can never store. This is a mistake in the
    // calling code rather than bad input, hence a throw and not a DecodeError.
    if (objectives_ == 0) throw Bug("the objective count of a saved state was not set");
    return objectives_;
}

std::size_t Reader::reservation(std::size_t count, std::size_t element_size) const {
    if (count > remaining()) return 0;
    // Caps the reservation at 2^20 bytes, so 8-byte elements get at most 131072 slots; the max
    // avoids dividing by a zero size.
    return std::min(count, (std::size_t{1} << 20) / std::max<std::size_t>(element_size, 1));
}

}  // namespace brenvald::serial
