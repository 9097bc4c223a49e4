/*
 * Computes SipHash-1-3 over a byte stream. The other write methods end in the span form of write,
 * which packs bytes into 8-byte words and passes each full word to absorb. finish then mixes in
 * the leftover bytes and the length, working on copies of the state. The integer writers split
 * values by shifts, so digests do not depend on the machine's byte order.
 */
#include "hash.hpp"

#include <bit>

namespace brenvald::hash {

namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

// The word goes into v3 before the round and into v0 after it; this order is part of the
// algorithm.
void SipHasher13::absorb(std::uint64_t m) {
    v3_ ^= m;
    sip_round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
}

void SipHasher13::write(std::span<const std::byte> bytes) {
    length_ += bytes.size();
    for (std::byte b : bytes) {
        // The first byte lands lowest: after 01 02, tail_ is 0x0201 and tail_len_ is 2.
        tail_ |= static_cast<std::uint64_t>(b) << (8 * tail_len_);
        if (++tail_len_ == 8) {
            absorb(tail_);
            tail_ = 0;
            tail_len_ = 0;
        }
    }
}

void SipHasher13::write(std::string_view bytes) {
    write(std::as_bytes(std::span<const char>(bytes.data(), bytes.size())));
}

void SipHasher13::write_u8(std::uint8_t v) {
    std::byte b{v};
    write(std::span<const std::byte>(&b, 1));
}

void SipHasher13::write_u16(std::uint16_t v) {
    std::byte b[2] = {std::byte(v & 0xff), std::byte(v >> 8)};
    write(b);
}

void SipHasher13::write_u32(std::uint32_t v) {
    std::byte b[4];
    for (int i = 0; i < 4; ++i) b[i] = std::byte((v >> (8 * i)) & 0xff);
    write(b);
}

void SipHasher13::write_u64(std::uint64_t v) {
    std::byte b[8];
    for (int i = 0; i < 8; ++i) b[i] = std::byte((v >> (8 * i)) & 0xff);
    write(b);
}

std::uint64_t SipHasher13::finish() const {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // Only the low 8 bits of the length survive the shift, and a tail of at most 7 bytes leaves
    // that top byte free: after 01 02 03, b is 0x0300000000030201.
    std::uint64_t b = (length_ << 56) | tail_;
    v3 ^= b;
    sip_round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    sip_round(v0, v1, v2, v3);
    sip_round(v0, v1, v2, v3);
    sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::span<const std::byte> bytes, std::uint64_t k0, std::uint64_t k1) {
    SipHasher13 h(k0, k1);
    h.write(bytes);
    return h.finish();
}

std::int64_t python_hash(std::uint64_t h) {
    auto s = static_cast<std::int64_t>(h);
    return s == -1 ? -2 : s;
}

}  // namespace brenvald::hash
