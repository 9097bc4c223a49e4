/*
 * Pins SipHash-1-3 digests and checks that writing the bytes in pieces or as integers gives the
 * same digest.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "hash.hpp"

namespace test_hash {

using namespace brenvald;

TEST(SipHash13, ZeroKeyValues) {
    // Zero-key SipHash-1-3 values, read as signed 64-bit numbers.
    struct Case {
        std::string_view bytes;
        std::int64_t hash;
    };
    Case cases[] = {
        {"a", 4644417185603328019LL},
        {"abc", -4594863902769663758LL},
        {"hello world", -5642461784034726774LL},
        {"0123456789abcdef0123", 6201128165018579354LL},
    };
    for (const auto& c : cases) {
        auto span = std::as_bytes(std::span<const char>(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(static_cast<std::int64_t>(hash::siphash13(span)), c.hash) << c.bytes;
        // Written in pieces: the same digest.
        hash::SipHasher13 h;
        // Single bytes make the hasher carry partial words between writes; the 20-byte case fills
        // two 8-byte words and leaves 4 bytes.
        for (char ch : c.bytes) h.write(std::string_view(&ch, 1));
        EXPECT_EQ(static_cast<std::int64_t>(h.finish()), c.hash) << c.bytes;
    }
    hash::SipHasher13 a, b;
    a.write_u64(0x0102030405060708ULL);
    a.write_u16(0x0a09);
    // Integers enter lowest byte first, so 0x0a09 is written as 09 0a.
    b.write(std::string_view("\x08\x07\x06\x05\x04\x03\x02\x01\x09\x0a", 10));
    EXPECT_EQ(a.finish(), b.finish());
    // All ones is -1 when signed, which CPython keeps as its error value for hashes, so -2 takes
    // its place.
    EXPECT_EQ(hash::python_hash(~0ULL), -2);
    EXPECT_EQ(hash::python_hash(5), 5);
}

}  // namespace test_hash
