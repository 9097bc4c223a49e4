#pragma once
// The compact binary encoding of saved state: fields one after another, no
// names, no padding, no type information. Writers append to a caller-owned
// byte vector and cannot fail; readers take the same bytes from a cursor over
// untrusted input and fail with a DecodeError.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brenvald::serial {

using u128 = unsigned __int128;

// Every way a reader can fail. It carries no data: where a reader's own check
// refuses a value, the reason is dropped and Refused alone goes back.
enum class DecodeError : std::uint8_t {
    EndOfData,
    BadVarint,
    BadBool,
    BadUtf8,
    BadOptionTag,
    Refused,
};

std::string_view text(DecodeError e);

template <class T>
using Decoded = std::expected<T, DecodeError>;
// Outcome of a reader that fills something in place.
using Check = std::expected<void, DecodeError>;

inline std::unexpected<DecodeError> fail(DecodeError e) { return std::unexpected<DecodeError>(e); }

// Appends saved forms to the payload buffer; nothing here can fail.
class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) { varint(v); }
    void u32(std::uint32_t v) { varint(v); }
    void u64(std::uint64_t v) { varint(v); }
    void u128(serial::u128 v);
    // Counts, lengths and positions.
    void index(std::size_t v) { varint(v); }
    void i64(std::int64_t v) {
        varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    void f64(double v);
    void boolean(bool v) { out_.push_back(v ? 1 : 0); }
    // The tag of an optional value: 0 absent, 1 present.
    void tag(bool present) { out_.push_back(present ? 1 : 0); }
    // The position of an enumeration's variant in declaration order.
    void variant(std::uint32_t index) { varint(index); }
    // Raw bytes with no count (fixed-size fields such as a key).
    void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    // A length in bytes, then the UTF-8 bytes.
    void text(std::string_view s);

    std::vector<std::uint8_t>& buffer() { return out_; }

  private:
    void varint(std::uint64_t v);

    std::vector<std::uint8_t>& out_;
};

// A cursor over bytes the caller owns. After a failure the cursor is not used
// again: the caller abandons the decoding.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes)
        : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}
    // The bytes must outlive the reader.
    explicit Reader(std::vector<std::uint8_t>&&) = delete;

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - at_); }
    bool at_end() const { return at_ == end_; }

    Decoded<std::uint8_t> u8();
    Decoded<std::uint16_t> u16();
    Decoded<std::uint32_t> u32();
    Decoded<std::uint64_t> u64();
    Decoded<serial::u128> u128();
    Decoded<std::size_t> index();
    Decoded<std::int64_t> i64();
    Decoded<double> f64();
    Decoded<bool> boolean();
    // The tag of an optional value: false absent, true present; else BadOptionTag.
    Decoded<bool> tag();
    // A variant position; Refused when it names none of `count` variants.
    Decoded<std::uint32_t> variant(std::uint32_t count);
    // The next n bytes, in place.
    Decoded<std::span<const std::uint8_t>> bytes(std::size_t n);
    Decoded<std::string> text();

    // How many elements a sequence of `count` may reserve before its data is
    // there: none when the count exceeds the bytes left, else at most 1 MiB.
    std::size_t reservation(std::size_t count, std::size_t element_size) const;

    // The objective count M (2 to 6) of a multi-objective state: its scores
    // and per-objective arrays carry no count, so their readers take M from
    // here. The state's reader sets it before it reads them.
    void set_objectives(std::size_t m);
    std::size_t objectives() const;

    // Bounds the nesting of readers that call themselves through data (trees);
    // reading beyond the limit is refused instead of exhausting the stack.
    static constexpr int max_depth = 128;
    class Nested {
      public:
        explicit Nested(Reader& r) : r_(r), ok_(++r.depth_ <= max_depth) {}
        ~Nested() { --r_.depth_; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;
        explicit operator bool() const { return ok_; }

      private:
        Reader& r_;
        bool ok_;
    };

  private:
    template <class U, int Bits>
    Decoded<U> varint();

    const std::uint8_t* at_;
    const std::uint8_t* end_;
    int depth_ = 0;
    std::size_t objectives_ = 0;
};

}  // namespace brenvald::serial
