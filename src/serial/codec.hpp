#pragma once
// One place per type for its saved form: Codec<T> holds the writer and the
// reader side by side, and records list their fields once, for both.
//
//   struct State {
//       rng::StreamRng rng = rng::StreamRng::seed_from_u64(0);
//       std::vector<double> mean;
//       std::uint64_t generation = 0;
//       static constexpr auto saved_fields() {
//           return serial::fields(&State::rng, &State::mean, &State::generation);
//       }
//   };
//   serial::write(w, state);  auto back = serial::read<State>(r);
//
// Private fields may be listed too (the member pointers are made inside the
// class). The reader starts from a blank record and fills every listed field;
// see blank_record and CheckedRecord for the two optional hooks.
//
// Types with a checking constructor write a Codec specialization by hand
// (write and read next to each other) and reapply the checks in read.
#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "error.hpp"
#include "serial/encoding.hpp"

namespace brenvald::serial {

// Specialize with `static void write(Writer&, const T&)` and
// `static Decoded<T> read(Reader&)`.
template <class T>
struct Codec;

template <class T>
concept Saved = requires(Writer& w, Reader& r, const T& v) {
    Codec<T>::write(w, v);
    { Codec<T>::read(r) } -> std::same_as<Decoded<T>>;
};

template <class T>
void write(Writer& w, const T& v) {
    Codec<T>::write(w, v);
}

template <class T>
Decoded<T> read(Reader& r) {
    return Codec<T>::read(r);
}

// Reads a T and stores it in `out`; `out` is untouched on failure.
template <class T>
Check read_into(Reader& r, T& out) {
    auto v = Codec<T>::read(r);
    if (!v) return fail(v.error());
    out = std::move(*v);
    return {};
}

// Several values in order, for hand-written codecs.
template <class... T>
void write_all(Writer& w, const T&... v) {
    (Codec<T>::write(w, v), ...);
}

template <class... T>
Check read_all(Reader& r, T&... out) {
    Check ok;
    // Reads stop at the first failure; the fold's own value is not needed.
    static_cast<void>(((ok = read_into(r, out)) && ...));
    return ok;
}

// ---- scalars -------------------------------------------------------------

template <>
struct Codec<bool> {
    static void write(Writer& w, bool v) { w.boolean(v); }
    static Decoded<bool> read(Reader& r) { return r.boolean(); }
};
template <>
struct Codec<std::uint8_t> {
    static void write(Writer& w, std::uint8_t v) { w.u8(v); }
    static Decoded<std::uint8_t> read(Reader& r) { return r.u8(); }
};
template <>
struct Codec<std::uint16_t> {
    static void write(Writer& w, std::uint16_t v) { w.u16(v); }
    static Decoded<std::uint16_t> read(Reader& r) { return r.u16(); }
};
template <>
struct Codec<std::uint32_t> {
    static void write(Writer& w, std::uint32_t v) { w.u32(v); }
    static Decoded<std::uint32_t> read(Reader& r) { return r.u32(); }
};
// Also every index (std::size_t is this type on the supported platforms).
template <>
struct Codec<std::uint64_t> {
    static void write(Writer& w, std::uint64_t v) { w.u64(v); }
    static Decoded<std::uint64_t> read(Reader& r) { return r.u64(); }
};
static_assert(std::is_same_v<std::size_t, std::uint64_t>);
// The other 64-bit unsigned type (literals such as ~0ull), saved alike.
template <>
struct Codec<unsigned long long> {
    static_assert(sizeof(unsigned long long) == 8);
    static void write(Writer& w, unsigned long long v) { w.u64(v); }
    static Decoded<unsigned long long> read(Reader& r) {
        auto v = r.u64();
        if (!v) return fail(v.error());
        return *v;
    }
};
template <>
struct Codec<u128> {
    static void write(Writer& w, u128 v) { w.u128(v); }
    static Decoded<u128> read(Reader& r) { return r.u128(); }
};
template <>
struct Codec<std::int64_t> {
    static void write(Writer& w, std::int64_t v) { w.i64(v); }
    static Decoded<std::int64_t> read(Reader& r) { return r.i64(); }
};
template <>
struct Codec<double> {
    static void write(Writer& w, double v) { w.f64(v); }
    static Decoded<double> read(Reader& r) { return r.f64(); }
};
template <>
struct Codec<std::string> {
    static void write(Writer& w, const std::string& v) { w.text(v); }
    static Decoded<std::string> read(Reader& r) { return r.text(); }
};

// ---- enumerations --------------------------------------------------------

// A plain enumeration whose N values are 0..N-1 in declaration order:
//   template <> struct Codec<Objective> : EnumCodec<Objective, 2> {};
template <class E, std::uint32_t N>
struct EnumCodec {
    static void write(Writer& w, E v) { w.variant(static_cast<std::uint32_t>(v)); }
    static Decoded<E> read(Reader& r) {
        auto i = r.variant(N);
        if (!i) return fail(i.error());
        return static_cast<E>(*i);
    }
};

// Or the enumeration names its count beside it, where argument-dependent
// lookup finds it:
//   constexpr std::uint32_t saved_count(Phase) { return 3; }
template <class E>
concept CountedEnum = std::is_enum_v<E> && requires(E e) {
    { saved_count(e) } -> std::same_as<std::uint32_t>;
};

template <CountedEnum E>
struct Codec<E> : EnumCodec<E, saved_count(E{})> {};

// A std::variant is an enumeration with data: its index, then the fields of
// the alternative. Alternatives without fields are empty types.
template <class... Ts>
struct Codec<std::variant<Ts...>> {
    using V = std::variant<Ts...>;
    static void write(Writer& w, const V& v) {
        w.variant(static_cast<std::uint32_t>(v.index()));
        std::visit([&w](const auto& x) { serial::write(w, x); }, v);
    }
    static Decoded<V> read(Reader& r) {
        auto i = r.variant(sizeof...(Ts));
        if (!i) return fail(i.error());
        return table(std::index_sequence_for<Ts...>{})[*i](r);
    }

  private:
    template <std::size_t I>
    static Decoded<V> alternative(Reader& r) {
        auto x = serial::read<std::variant_alternative_t<I, V>>(r);
        if (!x) return fail(x.error());
        return V(std::in_place_index<I>, std::move(*x));
    }
    template <std::size_t... I>
    static constexpr auto table(std::index_sequence<I...>) {
        return std::array<Decoded<V> (*)(Reader&), sizeof...(I)>{&alternative<I>...};
    }
};

// ---- records -------------------------------------------------------------

template <class T, class... F>
struct Fields {
    std::tuple<F T::*...> members;
};

// The saved fields of a record, in saved order: `return fields(&T::a, &T::b);`
template <class T, class... F>
constexpr Fields<T, F...> fields(F T::*... m) {
    return Fields<T, F...>{{m...}};
}

template <class T>
concept Record = requires { T::saved_fields(); };

// A record may check what it read, and rebuild what derives from it:
// `static bool saved_check(T&)`; false refuses the value.
template <class T>
concept CheckedRecord = Record<T> && requires(T& v) {
    { T::saved_check(v) } -> std::convertible_to<bool>;
};

// The reader fills the fields of a blank record: a default-constructed one,
// or `static T saved_blank()` where T has no default constructor.
template <class T>
T blank_record() {
    if constexpr (requires { T::saved_blank(); }) {
        return T::saved_blank();
    } else {
        return T{};
    }
}

template <Record T>
struct Codec<T> {
    static void write(Writer& w, const T& v) {
        std::apply([&](auto... m) { (serial::write(w, v.*m), ...); }, T::saved_fields().members);
    }
    static Decoded<T> read(Reader& r) {
        Reader::Nested nested(r);
        if (!nested) return fail(DecodeError::Refused);
        T out = blank_record<T>();
        Check ok;
        std::apply([&](auto... m) { (void)((ok = read_into(r, out.*m)) && ...); },
                   T::saved_fields().members);
        if (!ok) return fail(ok.error());
        if constexpr (CheckedRecord<T>) {
            if (!T::saved_check(out)) return fail(DecodeError::Refused);
        }
        return out;
    }
};

// A variant without fields.
template <class T>
    requires(std::is_empty_v<T> && std::is_default_constructible_v<T> && !Record<T>)
struct Codec<T> {
    static void write(Writer&, const T&) {}
    static Decoded<T> read(Reader&) { return T{}; }
};

// A type that saves and loads itself: `void save(Writer&) const` and
// `static Decoded<T> load(Reader&)`.
template <class T>
concept SelfSaved = requires(Writer& w, Reader& r, const T& v) {
    v.save(w);
    { T::load(r) } -> std::same_as<Decoded<T>>;
};

template <class T>
    requires(SelfSaved<T> && !Record<T>)
struct Codec<T> {
    static void write(Writer& w, const T& v) { v.save(w); }
    static Decoded<T> read(Reader& r) { return T::load(r); }
};

// A type that is a std::variant with its own member functions (it inherits
// the variant's constructors): saved as that variant.
template <class T>
concept VariantBased = requires { typename T::variant; } &&
                       !std::is_same_v<T, typename T::variant> &&
                       std::is_base_of_v<typename T::variant, T>;

template <class T>
    requires(VariantBased<T> && !SelfSaved<T> && !Record<T>)
struct Codec<T> {
    static void write(Writer& w, const T& v) {
        serial::write<typename T::variant>(w, static_cast<const typename T::variant&>(v));
    }
    static Decoded<T> read(Reader& r) {
        auto v = serial::read<typename T::variant>(r);
        if (!v) return fail(v.error());
        return std::visit([](auto& x) { return T(std::move(x)); }, *v);
    }
};

// ---- optional values, sequences, tuples -------------------------------------

template <class T>
struct Codec<std::optional<T>> {
    static void write(Writer& w, const std::optional<T>& v) {
        w.tag(v.has_value());
        if (v) serial::write(w, *v);
    }
    static Decoded<std::optional<T>> read(Reader& r) {
        auto present = r.tag();
        if (!present) return fail(present.error());
        if (!*present) return Decoded<std::optional<T>>(std::in_place, std::nullopt);
        Reader::Nested nested(r);
        if (!nested) return fail(DecodeError::Refused);
        auto v = serial::read<T>(r);
        if (!v) return fail(v.error());
        return std::optional<T>(std::move(*v));
    }
};

namespace detail {

// The count, then the elements. Room is reserved only as the data allow
// (Reader::reservation); a count beyond the data ends in EndOfData.
template <class C>
Decoded<C> read_sequence(Reader& r) {
    using T = typename C::value_type;
    auto n = r.index();
    if (!n) return fail(n.error());
    Reader::Nested nested(r);
    if (!nested) return fail(DecodeError::Refused);
    C out;
    if constexpr (requires { out.reserve(std::size_t{}); }) {
        out.reserve(r.reservation(*n, sizeof(T)));
    }
    for (std::size_t i = 0; i < *n; ++i) {
        std::size_t before = r.remaining();
        auto x = serial::read<T>(r);
        if (!x) return fail(x.error());
        // An element that takes no bytes would let a hostile count spin here.
        if (r.remaining() == before) return fail(DecodeError::Refused);
        out.push_back(std::move(*x));
    }
    return out;
}

template <class C>
void write_sequence(Writer& w, const C& c) {
    w.index(c.size());
    for (const auto& x : c) serial::write(w, x);
}

}  // namespace detail

template <class T, class A>
struct Codec<std::vector<T, A>> {
    static void write(Writer& w, const std::vector<T, A>& v) { detail::write_sequence(w, v); }
    static Decoded<std::vector<T, A>> read(Reader& r) {
        return detail::read_sequence<std::vector<T, A>>(r);
    }
};

template <class T, class A>
struct Codec<std::deque<T, A>> {
    static void write(Writer& w, const std::deque<T, A>& v) { detail::write_sequence(w, v); }
    static Decoded<std::deque<T, A>> read(Reader& r) {
        return detail::read_sequence<std::deque<T, A>>(r);
    }
};

// Fixed-size arrays and tuples: the elements in order, no count.
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
    static void write(Writer& w, const std::array<T, N>& a) {
        for (const auto& x : a) serial::write(w, x);
    }
    static Decoded<std::array<T, N>> read(Reader& r) {
        std::array<T, N> out{};
        for (auto& x : out) {
            if (auto ok = read_into(r, x); !ok) return fail(ok.error());
        }
        return out;
    }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
    static void write(Writer& w, const std::pair<A, B>& p) { write_all(w, p.first, p.second); }
    static Decoded<std::pair<A, B>> read(Reader& r) {
        auto a = serial::read<A>(r);
        if (!a) return fail(a.error());
        auto b = serial::read<B>(r);
        if (!b) return fail(b.error());
        return std::pair<A, B>(std::move(*a), std::move(*b));
    }
};

template <class... T>
struct Codec<std::tuple<T...>> {
    static void write(Writer& w, const std::tuple<T...>& t) {
        std::apply([&w](const auto&... x) { write_all(w, x...); }, t);
    }
    static Decoded<std::tuple<T...>> read(Reader& r) {
        std::tuple<T...> out{};
        auto ok = std::apply([&r](auto&... x) { return read_all(r, x...); }, out);
        if (!ok) return fail(ok.error());
        return out;
    }
};

// ---- arrays sized at run time ----------------------------------------------

// N elements (one per objective, N = 2 to 6) with no count: both sides know N.
template <class T>
struct ArrayRef {
    std::span<const T> items;
    void write(Writer& w) const {
        for (const auto& x : items) serial::write(w, x);
    }
};

template <class T, std::size_t Capacity = 6>
class ArrayOwned {
  public:
    ArrayOwned() = default;
    explicit ArrayOwned(std::span<const T> items) : size_(items.size()) {
        expect(items.size() <= Capacity, "fixed-size array larger than its capacity");
        std::copy(items.begin(), items.end(), items_.begin());
    }

    // Exactly n elements; n is the caller's (never from the data).
    static Decoded<ArrayOwned> read(Reader& r, std::size_t n) {
        expect(n <= Capacity, "fixed-size array larger than its capacity");
        ArrayOwned out;
        for (std::size_t i = 0; i < n; ++i) {
            if (auto ok = read_into(r, out.items_[i]); !ok) return fail(ok.error());
        }
        out.size_ = n;
        return out;
    }
    std::span<const T> items() const { return {items_.data(), size_}; }
    std::span<T> items() { return {items_.data(), size_}; }
    std::size_t size() const { return size_; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    T& operator[](std::size_t i) { return items_[i]; }

    friend bool operator==(const ArrayOwned& a, const ArrayOwned& b) {
        return std::ranges::equal(a.items(), b.items());
    }

  private:
    std::array<T, Capacity> items_{};
    std::size_t size_ = 0;
};

// As a field of a multi-objective state: one element per objective, the
// count taken from Reader::objectives().
template <class T, std::size_t Capacity>
struct Codec<ArrayOwned<T, Capacity>> {
    static void write(Writer& w, const ArrayOwned<T, Capacity>& a) {
        ArrayRef<T>{a.items()}.write(w);
    }
    static Decoded<ArrayOwned<T, Capacity>> read(Reader& r) {
        return ArrayOwned<T, Capacity>::read(r, r.objectives());
    }
};

// An optional M x M matrix of f64 (rows in order, no counts), M = 2 to 6.
void write_option_matrix(Writer& w, std::optional<std::span<const double>> row_major,
                         std::size_t m);
// The rows one after another, M * M values.
Decoded<std::optional<std::vector<double>>> read_option_matrix(Reader& r, std::size_t m);

// A field added to a state after its format was fixed: written behind its
// marker only when set, and read only when the marker follows, so a state
// without it keeps its bytes and an older state reads as unset (what else may
// follow the state, a host's record, keeps its own).
template <class T>
void write_marked(Writer& w, std::string_view marker, const std::optional<T>& v) {
    if (!v) return;
    w.text(marker);
    serial::write(w, *v);
}

template <class T>
Decoded<std::optional<T>> read_marked(Reader& r, std::string_view marker) {
    std::optional<T> out;
    if (r.at_end()) return out;
    Reader probe = r;
    auto text = probe.text();
    if (!text && text.error() == DecodeError::EndOfData) return fail(text.error());
    if (!text || *text != marker) return out;
    r = probe;
    auto v = serial::read<T>(r);
    if (!v) return fail(v.error());
    out = std::move(*v);
    return out;
}

// ---- whole payloads ----------------------------------------------------------

template <class T>
std::vector<std::uint8_t> encode(const T& v) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    serial::write(w, v);
    return out;
}

// The checkpoint reader's error for a failed decoding.
Error payload_error(DecodeError e);
// ... and for a record followed by more bytes.
Error payload_left_over();

// A whole payload as one T: every byte must belong to it.
template <class T>
Result<T> decode_payload(std::span<const std::uint8_t> payload) {
    Reader r(payload);
    auto v = serial::read<T>(r);
    if (!v) return brenvald::fail(payload_error(v.error()));
    if (!r.at_end()) return brenvald::fail(payload_left_over());
    return std::move(*v);
}

}  // namespace brenvald::serial
