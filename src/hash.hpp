#pragma once
// SipHash-1-3: the keyed 64-bit hash behind the process-independent value
// hashes that Python sees. Written out here because its output is pinned bit
// for bit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brenvald::hash {

// Streaming SipHash with one compression and three finalisation rounds.
// Bytes may arrive in pieces of any size; the digest depends only on their
// concatenation.
class SipHasher13 {
  public:
    explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

    void write(std::span<const std::byte> bytes);
    void write(std::string_view bytes);
    void write_u8(std::uint8_t v);
    // Little-endian, whatever the machine.
    void write_u16(std::uint16_t v);
    void write_u32(std::uint32_t v);
    void write_u64(std::uint64_t v);

    // The digest of everything written so far; the hasher is left unchanged.
    std::uint64_t finish() const;

  private:
    void absorb(std::uint64_t m);

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;    // pending bytes, little-endian
    std::size_t tail_len_ = 0;  // 0..7
    std::uint64_t length_ = 0;  // total bytes written (mod 2^64)
};

std::uint64_t siphash13(std::span<const std::byte> bytes, std::uint64_t k0 = 0,
                        std::uint64_t k1 = 0);

// The Python form of a 64-bit hash: read as signed, -1 (the error marker of
// the C API) becomes -2.
std::int64_t python_hash(std::uint64_t h);

}  // namespace brenvald::hash
