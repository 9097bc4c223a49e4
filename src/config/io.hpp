#pragma once
// What the settings records share: the plain reader and writer a header
// declares for each of its types (made from the field table in the type's
// source file only), and the fields many records carry.
#include <cstdint>
#include <optional>

#include "json/read.hpp"

// In a header: the reader and writer of each type named, in the enclosing
// namespace. BRENVALD_SETTINGS_IO(Select, Crossover);
#define BRENVALD_SETTINGS_IO(...) \
    BRENVALD_SETTINGS_EACH_(BRENVALD_SETTINGS_DECLARE_, __VA_ARGS__) static_assert(true)

// In the source file, after the field tables of the types named.
#define BRENVALD_SETTINGS_DESCRIBED(...) \
    BRENVALD_SETTINGS_EACH_(BRENVALD_SETTINGS_DEFINE_, __VA_ARGS__) static_assert(true)

#define BRENVALD_SETTINGS_DECLARE_(T)                 \
    json::Status read(const json::Cursor& c, T& out); \
    void write(json::Writer& w, const T& in);
#define BRENVALD_SETTINGS_DEFINE_(T)                                                          \
    json::Status read(const json::Cursor& c, T& out) { return json::read_described(c, out); } \
    void write(json::Writer& w, const T& in) { json::write_described(w, in); }

// M(T) for each argument, by rescanning (up to 16 arguments).
#define BRENVALD_SETTINGS_EACH_(M, ...) \
    __VA_OPT__(BRENVALD_SETTINGS_SCAN_(BRENVALD_SETTINGS_STEP_(M, __VA_ARGS__)))
#define BRENVALD_SETTINGS_STEP_(M, T, ...) \
    M(T) __VA_OPT__(BRENVALD_SETTINGS_AGAIN_ BRENVALD_SETTINGS_PARENS_(M, __VA_ARGS__))
#define BRENVALD_SETTINGS_PARENS_ ()
#define BRENVALD_SETTINGS_AGAIN_() BRENVALD_SETTINGS_STEP_
#define BRENVALD_SETTINGS_SCAN_(...) \
    BRENVALD_SETTINGS_SCAN4_(        \
        BRENVALD_SETTINGS_SCAN4_(BRENVALD_SETTINGS_SCAN4_(BRENVALD_SETTINGS_SCAN4_(__VA_ARGS__))))
#define BRENVALD_SETTINGS_SCAN4_(...) \
    BRENVALD_SETTINGS_SCAN1_(         \
        BRENVALD_SETTINGS_SCAN1_(BRENVALD_SETTINGS_SCAN1_(BRENVALD_SETTINGS_SCAN1_(__VA_ARGS__))))
#define BRENVALD_SETTINGS_SCAN1_(...) __VA_ARGS__

namespace brenvald::config {

// A tagged union's alternatives described in one table, in the union's
// order. The namespace of the alternatives defines
//   constexpr auto alternatives_of(auto) {   // found by the json::Tag<A> it is given
//       return alternatives(alternative<Pbi>("struct variant Decomposition::Pbi", ...), ...);
//   }
//   using config::describe;
// and each alternative's description is its entry.
template <class A, class D>
struct Alternative {
    D description;
};

// A record: its expected text and its fields.
template <class A, class... F>
constexpr Alternative<A, json::Record<F...>> alternative(std::string_view expected, F... fields) {
    return {json::record(expected, fields...)};
}

// Declared without settings: whatever stands beside its tag is dropped.
template <class A>
constexpr Alternative<A, json::Record<>> unit_alternative(std::string_view expected) {
    return {json::unit(expected)};
}

template <class... E>
struct Alternatives : E... {};

template <class... E>
constexpr Alternatives<E...> alternatives(E... entries) {
    return {entries...};
}

template <class A, class D>
constexpr D description_in(const Alternative<A, D>& entry) {
    return entry.description;
}

template <class A>
    requires requires { description_in<A>(alternatives_of(json::Tag<A>{})); }
constexpr auto describe(json::Tag<A> tag) {
    return description_in<A>(alternatives_of(tag));
}

// The fields that many records carry under the same key and reader.
template <class R>
inline constexpr auto seed_field = json::field<&R::seed>("seed");
template <class R>
inline constexpr auto population_size_field =
    json::field<&R::population_size, json::Usize>("population_size");

}  // namespace brenvald::config
