#pragma once
// What the settings records share: the plain reader and writer a header
// declares for each of its types (made from the field table in the type's
// source file only), the table of a tagged union's alternatives, and the
// fields many records carry.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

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

// A record's fields declared once, in a list macro of one line per field that
// both the record's members and its field table are made from:
//
//   #define BRENVALD_PSO_FIELDS(field, passed)  (each line ends in a splice)
//       passed(std::optional<std::uint64_t>, population_size, json::Usize)
//       passed(std::optional<std::uint64_t>, seed)
//       field(std::optional<std::uint64_t>, ring, json::Usize) /* neighbours */
//       field(std::optional<std::vector<std::vector<double>>>, initial_genomes)
//
//   struct Pso {
//       BRENVALD_RECORD_MEMBERS(BRENVALD_PSO_FIELDS)
//   };
//   BRENVALD_PASSED_SETTINGS(Pso, BRENVALD_PSO_FIELDS);          // where any is `passed`
//
//   constexpr auto describe(json::Tag<Pso>) {                     // in the source file
//       return BRENVALD_RECORD_TABLE(Pso, BRENVALD_PSO_FIELDS, "struct variant Algorithm::Pso")
//           .arrayed_first(3);
//   }
//
// `field(type, name)` is a member, value-initialised (`{}`), and its field
// under the key "name"; a third argument reads its value in place of the
// member type's reader (json::Usize). A type in parentheses is a class type
// declared without `{}`: one that holds a comma,
// field((std::optional<std::array<double, 2>>), weights), or one whose
// initialiser would need a type the header leaves incomplete
// (std::vector<Algorithm>). A field's comment stands beside its line as
// /* */: a // comment before the splice would take in the next line.
// `passed` marks a field that reaches the builder unchanged:
// `pass_settings(record, builder)` calls the builder's setter of the field's
// name with the value of each one that is set, so the builder writes no line
// of its own for it; the setters only store, so their order is free.
#define BRENVALD_RECORD_MEMBERS(LIST) LIST(BRENVALD_RECORD_MEMBER_, BRENVALD_RECORD_MEMBER_)

#define BRENVALD_RECORD_TABLE(R, LIST, expected)                                            \
    [] {                                                                                    \
        using Self_ = R;                                                                    \
        return json::record(expected LIST(BRENVALD_RECORD_FIELD_, BRENVALD_RECORD_FIELD_)); \
    }()

#define BRENVALD_PASSED_SETTINGS(R, LIST)                    \
    template <class B>                                       \
    void pass_settings(const R& settings_, B& builder_) {    \
        LIST(BRENVALD_RECORD_KEPT_, BRENVALD_RECORD_PASSED_) \
    }                                                        \
    static_assert(true)

#define BRENVALD_RECORD_MEMBER_(type, name, ...) \
    BRENVALD_RECORD_TYPE_(type) name BRENVALD_RECORD_INIT_(type);
#define BRENVALD_RECORD_FIELD_(type, name, ...) \
    , json::field<&Self_::name __VA_OPT__(, ) __VA_ARGS__>(#name)
#define BRENVALD_RECORD_KEPT_(...)
#define BRENVALD_RECORD_PASSED_(type, name, ...) \
    if (settings_.name) std::move(builder_).name(*settings_.name);

// The type as written, or without the parentheses around it: (a, b) -> a, b.
#define BRENVALD_RECORD_TYPE_(type) BRENVALD_RECORD_BARE_(BRENVALD_RECORD_OPEN_ type)
#define BRENVALD_RECORD_OPEN_(...) BRENVALD_RECORD_OPEN_ __VA_ARGS__
#define BRENVALD_RECORD_BARE_(...) BRENVALD_RECORD_BARE2_(__VA_ARGS__)
#define BRENVALD_RECORD_BARE2_(...) BRENVALD_RECORD_DONE_##__VA_ARGS__
#define BRENVALD_RECORD_DONE_BRENVALD_RECORD_OPEN_
// {} after a type as written, nothing after one in parentheses: the probe
// opens a parenthesized type into two arguments, which moves the empty one
// into the third place.
#define BRENVALD_RECORD_INIT_(type) BRENVALD_RECORD_INIT2_(BRENVALD_RECORD_PROBE_ type, , {}, )
#define BRENVALD_RECORD_PROBE_(...) ~, ~
#define BRENVALD_RECORD_INIT2_(...) BRENVALD_RECORD_INIT3_(__VA_ARGS__)
#define BRENVALD_RECORD_INIT3_(probe, a, b, ...) b

namespace brenvald::config {

// A settings value read from a JSON text of its own.
template <class T>
using Parsed = std::expected<T, json::ReadError>;
template <class T>
Parsed<T> parse(std::string_view text) {
    return json::from_text<T>(text);
}

// A union tagged by "type" described in one table: its name, and for each
// alternative in the union's order its tag and its fields. The namespace of
// the alternatives defines
//
//   constexpr auto alternatives_of(auto) {  // found by the json::Tag<A> it is given
//       return tagged_union<Decomposition>(
//           "Decomposition", unit_alternative<Tchebycheff>("tchebycheff"),
//           alternative<Pbi>("pbi", json::field<&Pbi::theta>("theta")));
//   }
//   using config::describe;
//
// and the descriptions of the union and of each alternative are made from it;
// an alternative's messages name it "struct variant Decomposition::Pbi".
template <class A, class D>
struct Alternative {
    using type = A;
    std::string_view tag;
    D description;
};

// A record: its fields.
template <class A, class... F>
constexpr Alternative<A, json::Record<F...>> alternative(std::string_view tag, F... fields) {
    return {tag, json::record("", fields...)};
}

// Declared without settings: whatever stands beside its tag is dropped.
template <class A>
constexpr Alternative<A, json::Record<>> unit_alternative(std::string_view tag) {
    return {tag, json::unit("")};
}

// A record that describes itself elsewhere.
struct DescribedElsewhere {};
template <class A>
constexpr Alternative<A, DescribedElsewhere> elsewhere(std::string_view tag) {
    return {tag, {}};
}

template <class V, class... E>
struct TaggedUnion : E... {
    using union_type = V;
    std::string_view name;

    constexpr json::Tagged<V, sizeof...(E)> tagged() const {
        static_assert(
            std::is_same_v<json::detail::variant_of<V>, std::variant<typename E::type...>>,
            "the alternatives in the union's order");
        return {name, {static_cast<const E&>(*this).tag...}};
    }
};

template <class V, class... E>
constexpr TaggedUnion<V, E...> tagged_union(std::string_view name, E... entries) {
    return {entries..., name};
}

template <class A, class D>
constexpr D description_in(const Alternative<A, D>& entry) {
    return entry.description;
}
template <class A, class D>
constexpr std::string_view tag_in(const Alternative<A, D>& entry) {
    return entry.tag;
}

// "struct variant {union}::{tag in CamelCase}", or only its length where out
// is null.
constexpr std::size_t variant_text(std::string_view name, std::string_view tag, char* out) {
    std::size_t n = 0;
    auto put = [&](char c) {
        if (out != nullptr) out[n] = c;
        ++n;
    };
    for (char c : std::string_view("struct variant ")) put(c);
    for (char c : name) put(c);
    put(':');
    put(':');
    bool word = true;
    for (char c : tag) {
        if (c == '_') {
            word = true;
            continue;
        }
        put(word && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        word = false;
    }
    return n;
}

// The expected text of an alternative in its union's messages.
template <class A>
inline constexpr auto variant_text_of = [] {
    constexpr auto table = alternatives_of(json::Tag<A>{});
    constexpr std::string_view tag = tag_in<A>(table);
    std::array<char, variant_text(table.name, tag, nullptr)> text{};
    variant_text(table.name, tag, text.data());
    return text;
}();

template <class V>
using first_alternative = std::variant_alternative_t<0, json::detail::variant_of<V>>;

// The description of an alternative, from its union's table.
template <class A>
    requires requires { description_in<A>(alternatives_of(json::Tag<A>{})); }
constexpr auto describe(json::Tag<A> tag) {
    auto d = description_in<A>(alternatives_of(tag));
    d.expected = std::string_view(variant_text_of<A>.data(), variant_text_of<A>.size());
    return d;
}

// The description of the union, from the table its first alternative finds.
template <class V>
    requires std::same_as<
        typename decltype(alternatives_of(json::Tag<first_alternative<V>>{}))::union_type, V>
constexpr auto describe(json::Tag<V>) {
    return alternatives_of(json::Tag<first_alternative<V>>{}).tagged();
}

}  // namespace brenvald::config
