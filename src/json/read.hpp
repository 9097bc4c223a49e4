#pragma once
// Typed reading of JSON values into plain C++ records, with the reader's
// messages, the path of the failing value and the position where reading
// stopped; and the writing of the same records.
//
// A type describes itself with a constexpr `describe(json::Tag<T>)` next to
// it (found by argument-dependent lookup); nothing else is needed to read it.
// The readers and writers of its fields are made only where the description
// is read or written (`read_described`, `write_described`): a record used in
// many files keeps its description in one source file that defines the plain
// `read` (and, where the record is written, `write`) its header declares.
//
//   struct Stop {                                   // a record
//       std::optional<std::uint64_t> generations;   // std::optional: absent or null
//       std::uint64_t size = 0;                      // anything else: required
//   };
//   constexpr auto describe(json::Tag<Stop>) {
//       return json::record("struct Stop",          // the expected text of messages
//                           json::field<&Stop::generations>("generations"),
//                           json::field<&Stop::size, json::Usize>("size"));  // "usize"
//   }
//
//   enum class Keep { state, point };               // a plain string
//   constexpr auto describe(json::Tag<Keep>) { return json::names<Keep>("state", "point"); }
//
//   struct Tchebycheff {};                          // a variant with an empty record
//   constexpr auto describe(json::Tag<Tchebycheff>) {
//       return json::record("struct variant Decomposition::Tchebycheff");
//   }
//   struct Pbi { double theta = 0; };
//   constexpr auto describe(json::Tag<Pbi>) {
//       return json::record("struct variant Decomposition::Pbi",
//       json::field<&Pbi::theta>("theta"));
//   }
//   struct Decomposition : std::variant<Tchebycheff, Pbi> {   // tagged by "type"
//       using variant::variant;
//   };
//   constexpr auto describe(json::Tag<Decomposition>) {
//       return json::tagged<Decomposition>("Decomposition", "tchebycheff", "pbi");
//   }
//
//   struct DeControl : std::variant<Fixed, Dither, Jade, Shade> { using variant::variant; };
//   constexpr auto describe(json::Tag<DeControl>) { return json::untagged<DeControl>("DeControl");
//   }
//
// Value types: bool ("a boolean"), double ("f64", integers converted),
// std::uint64_t ("u64"; json::Usize names it "usize"), std::uint32_t/16/8,
// std::int64_t/32, std::string, std::vector<T> ("a sequence"), std::pair and
// std::array and std::tuple ("a tuple of size N"), std::optional<T>,
// json::Box<T> (a record that holds itself), json::Raw (any value, kept as
// compact text for a reader elsewhere), and every described type. A custom
// value type gets a `json::Status read(const json::Cursor&, T&)` (and a
// `write(json::Writer&, const T&)`) next to it; build failures with the
// cursor's `fail`, `invalid_type` and `invalid_value`.
//
// Shapes: json::record (an object of the fields or an array of their values;
// `.ignoring_unknown()` skips undeclared keys), json::unit (a variant without
// settings: whatever stands beside its tag is read and dropped), json::tagged
// (internally tagged by "type"; each alternative is a record or unit, whose
// keys stand beside "type"; `.with_tag_expected(...)` renames what a tag of
// the wrong kind was expected to be, "variant identifier" by default),
// json::names (an enumeration without data) and json::untagged (the
// alternatives tried in order on the taken-in value).
//
// Two modes. Text: read straight from the text, every failure with its path
// and position. Buffered: read from a value already taken in, that is
// everything inside a tagged or untagged value: no path or position of its
// own (the innermost enclosing text reader supplies both; for a value read
// on its own from the text, the path "." and the end of the value), numeric
// tags accepted, and array forms' length errors name the sequence.
//
// Entry points: json::from_text<T>(text), json::from_value<T>(value, mode),
// json::to_text(value).
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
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
#include "fn_ref.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace brenvald::json {

// A reader's message with the type names it expects (u64, usize, f64, ...)
// in plain words, for the readers whose wording is ours to choose.
std::string plain_type_names(std::string message);

enum class Mode : std::uint8_t {
    text,      // straight from the text: paths and positions
    buffered,  // from a value already taken in
};

// A failure on its way out of the reader; the path and the byte offset are
// filled in by the innermost reader that reads from the text.
struct Failure {
    Failure() = default;
    explicit Failure(std::string m) : message(std::move(m)) {}
    std::string message;
    std::optional<std::string> path;
    std::optional<std::uint32_t> offset;
};

using Status = std::expected<void, Failure>;

inline std::unexpected<Failure> failed(Failure f) { return std::unexpected<Failure>(std::move(f)); }

// One step from the root to a value; lives on the reader's stack.
struct Step {
    const Step* parent = nullptr;
    std::string_view key;
    std::uint32_t index = 0;
    bool is_index = false;
};

using brenvald::FnRef;

// Where a value is read: the value, the mode and the path to it.
class Cursor {
  public:
    Cursor(Value v, Mode mode, const Step* step = nullptr, bool rest = false)
        : value_(v), step_(step), mode_(mode), rest_(rest) {}

    Value value() const { return value_; }
    Kind kind() const { return value_.kind(); }
    Mode mode() const { return mode_; }
    bool in_text() const { return mode_ == Mode::text; }
    const Step* step() const { return step_; }
    // The content beside a tag: members named "type", or the first element,
    // are not part of it.
    bool rest() const { return rest_; }

    Cursor buffered(bool rest = false) const { return Cursor(value_, Mode::buffered, step_, rest); }

    // "." for the root; keys joined by "."; elements as "[i]".
    std::string path() const;
    std::string path_with(std::string_view key) const;

    // A failure about this value. Read from the text, it stops where the
    // reader does: after a scalar, before an array or object.
    Failure fail(std::string message) const;
    // The same at a byte offset of the text (text mode only).
    Failure fail_at(std::string message, std::uint32_t offset) const;
    // "invalid type: {found}, expected {expected}".
    Failure invalid_type(std::string_view expected) const;
    // "invalid value: {unexpected}, expected {expected}".
    Failure invalid_value(std::string_view unexpected, std::string_view expected) const;

    // Reads every element of an array (the first one skipped for rest content),
    // extending the path and settling failures. `f` gets the element and its
    // position among those read.
    Status elements(FnRef<Status(const Cursor&, std::size_t)> f) const;
    // The number of elements `elements` visits.
    std::size_t element_count() const;

    // A failure of `child` passes out through this container.
    void settle(Failure& f, const Cursor& child) const;

  private:
    Value value_;
    const Step* step_;
    Mode mode_;
    bool rest_;
};

// How a found value is named in messages: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string unexpected(Value v);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_list(std::span<const std::string_view> names);
// "with 1 element" / "with {} elements" and "1 element in sequence" / "{} elements in sequence".
std::string with_elements(std::string_view expected, std::size_t n);
std::string elements_in_sequence(std::size_t n);

// A value kept as its compact JSON text (members in text order), for a
// reader elsewhere.
struct Raw {
    std::string text;
    friend bool operator==(const Raw&, const Raw&) = default;
};

// A value on the heap with value semantics: a record that holds itself.
template <class T>
class Box {
  public:
    // Not defaulted: Clang defines a defaulted one where it is first needed,
    // in a record that holds a Box of a type not yet complete, and would
    // need T's destructor there.
    Box() noexcept {}
    Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
    Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;

    explicit operator bool() const { return p_ != nullptr; }
    T& operator*() const {
        expect(p_ != nullptr, "json::Box: empty");
        return *p_;
    }
    T* operator->() const { return &**this; }
    T& emplace() {
        p_ = std::make_unique<T>();
        return *p_;
    }

  private:
    std::unique_ptr<T> p_;
};

// ---- Readers of the value types -------------------------------------------

Status read(const Cursor& c, bool& out);           // "a boolean"
Status read(const Cursor& c, double& out);         // "f64"; integers are converted
Status read(const Cursor& c, std::uint64_t& out);  // "u64"
Status read(const Cursor& c, std::uint32_t& out);  // "u32"
Status read(const Cursor& c, std::uint16_t& out);  // "u16"
Status read(const Cursor& c, std::uint8_t& out);   // "u8"
Status read(const Cursor& c, std::int64_t& out);   // "i64"
Status read(const Cursor& c, std::int32_t& out);   // "i32"
Status read(const Cursor& c, std::string& out);    // "a string"
Status read(const Cursor& c, Raw& out);            // any value

// An unsigned integer with the given name in messages ("u64", "usize", ...).
Status read_unsigned(const Cursor& c, std::uint64_t& out, std::uint64_t max, std::string_view name);
Status read_signed(const Cursor& c, std::int64_t& out, std::int64_t min, std::int64_t max,
                   std::string_view name);

// Field readers that name the value otherwise: json::field<&R::m, json::Usize>.
struct Usize {
    static Status read(const Cursor& c, std::uint64_t& out) {
        return read_unsigned(c, out, UINT64_MAX, "usize");
    }
};

// A tuple of n values from an array: "a tuple of size {n}".
Status read_tuple(const Cursor& c, std::size_t n, FnRef<Status(const Cursor&, std::size_t)> f);

template <class T>
Status read(const Cursor& c, std::optional<T>& out);
template <class T>
Status read(const Cursor& c, std::vector<T>& out);
template <class T>
Status read(const Cursor& c, Box<T>& out);
template <class A, class B>
Status read(const Cursor& c, std::pair<A, B>& out);
template <class T, std::size_t N>
Status read(const Cursor& c, std::array<T, N>& out);
template <class... T>
Status read(const Cursor& c, std::tuple<T...>& out);

void write(Writer& w, bool v);
void write(Writer& w, double v);
void write(Writer& w, std::uint64_t v);
void write(Writer& w, std::uint32_t v);
void write(Writer& w, std::uint16_t v);
void write(Writer& w, std::uint8_t v);
void write(Writer& w, std::int64_t v);
void write(Writer& w, std::int32_t v);
void write(Writer& w, const std::string& v);
void write(Writer& w, const Raw& v);

template <class T>
void write(Writer& w, const std::optional<T>& v);
template <class T>
void write(Writer& w, const std::vector<T>& v);
template <class T>
void write(Writer& w, const Box<T>& v);
template <class A, class B>
void write(Writer& w, const std::pair<A, B>& v);
template <class T, std::size_t N>
void write(Writer& w, const std::array<T, N>& v);
template <class... T>
void write(Writer& w, const std::tuple<T...>& v);

// ---- Shapes ----------------------------------------------------------------

template <class T>
struct Tag {};

using ReadFn = Status (*)(const Cursor&, void*);
using WriteFn = void (*)(Writer&, const void*);

struct Field {
    std::string_view name;
    bool optional;  // may be absent or null
    ReadFn read;
    WriteFn write;
    bool (*absent)(const void*) = nullptr;  // an optional field's: unset
};

struct RecordView {
    std::string_view expected;  // "struct Stop", "struct variant Algorithm::Es"
    std::span<const Field> fields;
    bool unit;            // declared without settings: every member is read and dropped
    bool ignore_unknown;  // members it does not declare are skipped
    std::size_t arrayed;  // the fields its array form holds, the first ones
};

// A described field: the member and the reader that names its value are
// part of its type, so that its reader and writer are made only where the
// record is read or written.
template <auto M, class As>
struct FieldShape {
    std::string_view name;
};

// A record as described: its expected text and its fields in declaration
// order.
template <class... F>
struct Record {
    std::string_view expected;
    std::array<std::string_view, sizeof...(F)> names;
    bool unit = false;
    bool ignore_unknown = false;
    std::size_t arrayed = sizeof...(F);

    // Members the record does not declare are skipped instead of refused.
    constexpr Record ignoring_unknown() const {
        Record r = *this;
        r.ignore_unknown = true;
        return r;
    }

    // Fields added after the first n stand in the object form only, so that
    // the array form keeps the length it always had.
    constexpr Record arrayed_first(std::size_t n) const {
        Record r = *this;
        r.arrayed = n;
        return r;
    }
};

// A record's table of readers or of writers, made from its description.
template <std::size_t N>
struct RecordTable {
    std::string_view expected;
    std::array<Field, N> fields;
    bool unit = false;
    bool ignore_unknown = false;
    std::size_t arrayed = N;
    RecordView view() const {
        return RecordView{expected, fields, unit, ignore_unknown, arrayed};
    }
};

struct TaggedView {
    std::string_view name;  // "Algorithm": "internally tagged enum Algorithm"
    std::span<const std::string_view> tags;
    std::span<const ReadFn> read;
    std::string_view tag_expected;  // what a tag of another kind was expected to be
};

// An enumeration tagged by "type", as described.
template <class V, std::size_t N>
struct Tagged {
    std::string_view name;
    std::array<std::string_view, N> tags;
    std::string_view tag_expected = "variant identifier";

    // The expected text of a tag that is neither a name nor an index.
    constexpr Tagged with_tag_expected(std::string_view text) const {
        Tagged t = *this;
        t.tag_expected = text;
        return t;
    }
};

template <std::size_t N>
struct TaggedTable {
    std::string_view name;
    std::array<std::string_view, N> tags;
    std::array<ReadFn, N> read;
    std::array<WriteFn, N> write;
    std::string_view tag_expected;
    TaggedView view() const { return TaggedView{name, tags, read, tag_expected}; }
};

template <class E, std::size_t N>
struct Names {
    std::array<std::string_view, N> names;
};

struct UntaggedView {
    std::string_view name;
    std::span<const ReadFn> read;
};

// A union whose alternatives are tried in order, as described.
template <class V>
struct Untagged {
    std::string_view name;
};

template <std::size_t N>
struct UntaggedTable {
    std::string_view name;
    std::array<ReadFn, N> read;
    std::array<WriteFn, N> write;
    UntaggedView view() const { return UntaggedView{name, read}; }
};

// The cores, in compiled code.
Status read_record(const Cursor& c, const RecordView& r, void* out);
// Fields after the first `arrayed` are written only when set, as a record
// without them always was.
void write_record(Writer& w, std::span<const Field> fields, const void* in,
                  std::size_t arrayed = SIZE_MAX);
Status read_tagged(const Cursor& c, const TaggedView& t, void* out, std::size_t& index);
// The index of the name, or the failure.
std::expected<std::size_t, Failure> read_name(const Cursor& c,
                                              std::span<const std::string_view> names);
Status read_untagged(const Cursor& c, const UntaggedView& u, void* out);

// An externally tagged enumeration: an object of one member whose key names
// the variant and whose value is the variant's data; a variant without data
// may also stand as its bare name (or with a null value).
enum class Carries : std::uint8_t {
    nothing,  // "unit variant"
    value,    // "newtype variant"
    fields,   // "struct variant"
};
struct ExternalView {
    std::string_view name;  // "Node": "enum Node"
    std::span<const std::string_view> names;
    std::span<const Carries> carries;
};
// Reads which variant it is into `index` and hands the variant's data to
// `data` (not called for a variant without data).
Status read_external(const Cursor& c, const ExternalView& e, std::size_t& index,
                     FnRef<Status(std::size_t, const Cursor&)> data);

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class M>
struct member_of;
template <class C, class V>
struct member_of<V C::*> {
    using record = C;
    using type = V;
};

template <class... A>
std::variant<A...>& variant_base(std::variant<A...>& v) {
    return v;
}
template <class... A>
const std::variant<A...>& variant_base(const std::variant<A...>& v) {
    return v;
}
template <class V>
using variant_of = std::remove_cvref_t<decltype(variant_base(std::declval<V&>()))>;

template <auto M, class As>
Status read_member(const Cursor& c, void* record) {
    using R = typename member_of<decltype(M)>::record;
    using V = typename member_of<decltype(M)>::type;
    V& m = static_cast<R*>(record)->*M;
    if constexpr (std::is_void_v<As>) {
        return read(c, m);
    } else if constexpr (is_optional<V>::value) {
        if (c.kind() == Kind::null) {
            m.reset();
            return {};
        }
        return As::read(c, m.emplace());
    } else {
        return As::read(c, m);
    }
}

template <auto M>
bool absent_member(const void* record) {
    using R = typename member_of<decltype(M)>::record;
    return !(static_cast<const R*>(record)->*M).has_value();
}

template <auto M>
void write_member(Writer& w, const void* record) {
    using R = typename member_of<decltype(M)>::record;
    write(w, static_cast<const R*>(record)->*M);
}

template <class V, std::size_t I>
Status read_alternative(const Cursor& c, void* out) {
    auto& v = static_cast<variant_of<V>&>(*static_cast<V*>(out));
    return read(c, v.template emplace<I>());
}

// Whole value of an untagged alternative.
template <class V, std::size_t I>
void write_alternative(Writer& w, const void* in) {
    const auto& v = static_cast<const variant_of<V>&>(*static_cast<const V*>(in));
    write(w, std::get<I>(v));
}

// Fields of a tagged alternative, into the object its tag stands in. The
// alternative is written as an object of its own and its members moved here,
// so that its description need not be seen where the union is written.
template <class V, std::size_t I>
void write_alternative_fields(Writer& w, const void* in) {
    const auto& v = static_cast<const variant_of<V>&>(*static_cast<const V*>(in));
    Writer alone;
    write(alone, std::get<I>(v));
    w.members(alone.text());
}

template <class V, std::size_t... I>
constexpr std::array<ReadFn, sizeof...(I)> alternative_readers(std::index_sequence<I...>) {
    return {&read_alternative<V, I>...};
}
template <class V, std::size_t... I>
constexpr std::array<WriteFn, sizeof...(I)> alternative_writers(std::index_sequence<I...>) {
    return {&write_alternative<V, I>...};
}
template <class V, std::size_t... I>
constexpr std::array<WriteFn, sizeof...(I)> alternative_field_writers(std::index_sequence<I...>) {
    return {&write_alternative_fields<V, I>...};
}

template <auto M, class As>
constexpr Field reading_field(FieldShape<M, As>, std::string_view name) {
    using V = typename member_of<decltype(M)>::type;
    return Field{name, is_optional<V>::value, &read_member<M, As>, nullptr};
}
template <auto M, class As>
constexpr Field writing_field(FieldShape<M, As>, std::string_view name) {
    using V = typename member_of<decltype(M)>::type;
    if constexpr (is_optional<V>::value) {
        return Field{name, true, nullptr, &write_member<M>, &absent_member<M>};
    } else {
        return Field{name, false, nullptr, &write_member<M>};
    }
}

template <class... F, std::size_t... I>
constexpr RecordTable<sizeof...(F)> reading(const Record<F...>& r, std::index_sequence<I...>) {
    return {r.expected, {reading_field(F{}, r.names[I])...}, r.unit, r.ignore_unknown,
            r.arrayed};
}
template <class... F, std::size_t... I>
constexpr RecordTable<sizeof...(F)> writing(const Record<F...>& r, std::index_sequence<I...>) {
    return {r.expected, {writing_field(F{}, r.names[I])...}, r.unit, r.ignore_unknown,
            r.arrayed};
}

// The table of readers (of writers) of a description.
template <class... F>
constexpr auto reading(const Record<F...>& r) {
    return reading(r, std::index_sequence_for<F...>());
}
template <class... F>
constexpr auto writing(const Record<F...>& r) {
    return writing(r, std::index_sequence_for<F...>());
}
template <class V, std::size_t N>
constexpr TaggedTable<N> reading(const Tagged<V, N>& t) {
    return {t.name, t.tags, alternative_readers<V>(std::make_index_sequence<N>()), {},
            t.tag_expected};
}
template <class V, std::size_t N>
constexpr TaggedTable<N> writing(const Tagged<V, N>& t) {
    return {t.name, t.tags, {}, alternative_field_writers<V>(std::make_index_sequence<N>()),
            t.tag_expected};
}
template <class E, std::size_t N>
constexpr Names<E, N> reading(const Names<E, N>& n) {
    return n;
}
template <class E, std::size_t N>
constexpr Names<E, N> writing(const Names<E, N>& n) {
    return n;
}
template <class V>
constexpr auto reading(const Untagged<V>& u) {
    constexpr std::size_t n = std::variant_size_v<variant_of<V>>;
    return UntaggedTable<n>{u.name, alternative_readers<V>(std::make_index_sequence<n>()), {}};
}
template <class V>
constexpr auto writing(const Untagged<V>& u) {
    constexpr std::size_t n = std::variant_size_v<variant_of<V>>;
    return UntaggedTable<n>{u.name, {}, alternative_writers<V>(std::make_index_sequence<n>())};
}

}  // namespace detail

// A field of a record: json::field<&Record::member>("key"). A std::optional
// member may be absent or null; any other member is required. `As` reads the
// value in place of the member type's reader (json::Usize).
template <auto M, class As = void>
constexpr FieldShape<M, As> field(std::string_view name) {
    return FieldShape<M, As>{name};
}

// A record: its expected text and its fields in declaration order.
template <class... F>
constexpr Record<F...> record(std::string_view expected, F... fields) {
    return Record<F...>{expected, {fields.name...}};
}

// A variant declared without settings: whatever stands beside its tag is
// read and dropped; its array form takes no element.
constexpr Record<> unit(std::string_view expected) { return Record<>{expected, {}, true}; }

// An enumeration tagged by "type": V derives from std::variant of records,
// the tags in the variant's order.
template <class V, class... S>
constexpr auto tagged(std::string_view name, S... tags) {
    constexpr std::size_t n = std::variant_size_v<detail::variant_of<V>>;
    static_assert(sizeof...(S) == n, "one tag per alternative");
    return Tagged<V, n>{name, {std::string_view(tags)...}};
}

// An enumeration without data, E's values 0, 1, ... in the order of the names.
template <class E, class... S>
constexpr Names<E, sizeof...(S)> names(S... s) {
    return Names<E, sizeof...(S)>{{std::string_view(s)...}};
}

// A union whose alternatives are tried in order; V derives from std::variant.
template <class V>
constexpr Untagged<V> untagged(std::string_view name) {
    return Untagged<V>{name};
}

template <class T>
concept Described = requires {
    describe(Tag<T>{});
};

namespace detail {

template <class T, std::size_t N>
Status read_shape(const Cursor& c, const RecordTable<N>& r, T& out) {
    return read_record(c, r.view(), &out);
}
template <class T, std::size_t N>
Status read_shape(const Cursor& c, const TaggedTable<N>& t, T& out) {
    std::size_t index = 0;
    return read_tagged(c, t.view(), &out, index);
}
template <class T, class E, std::size_t N>
Status read_shape(const Cursor& c, const Names<E, N>& n, T& out) {
    auto i = read_name(c, n.names);
    if (!i) return failed(std::move(i.error()));
    out = static_cast<T>(*i);
    return {};
}
template <class T, std::size_t N>
Status read_shape(const Cursor& c, const UntaggedTable<N>& u, T& out) {
    return read_untagged(c, u.view(), &out);
}

template <class T, std::size_t N>
void write_shape(Writer& w, const RecordTable<N>& r, const T& in) {
    w.begin_object();
    write_record(w, r.fields, &in, r.arrayed);
    w.end_object();
}
template <class T, std::size_t N>
void write_shape(Writer& w, const TaggedTable<N>& t, const T& in) {
    const auto& v = static_cast<const variant_of<T>&>(in);
    // The alternative writes its fields into the object opened here.
    w.begin_object();
    w.key("type");
    w.string(t.tags[v.index()]);
    t.write[v.index()](w, &in);
    w.end_object();
}
template <class T, class E, std::size_t N>
void write_shape(Writer& w, const Names<E, N>& n, const T& in) {
    w.string(n.names[static_cast<std::size_t>(in)]);
}
template <class T, std::size_t N>
void write_shape(Writer& w, const UntaggedTable<N>& u, const T& in) {
    const auto& v = static_cast<const variant_of<T>&>(in);
    u.write[v.index()](w, &in);
}

}  // namespace detail

// Reads a described type by its shape. A header may declare a plain
// `json::Status read(const json::Cursor&, X&)` next to X and define it with
// this in one source file, so the reading of X is compiled there only.
template <Described T>
Status read_described(const Cursor& c, T& out) {
    static constexpr auto shape = describe(Tag<T>{});
    static constexpr auto table = detail::reading(shape);
    return detail::read_shape(c, table, out);
}

template <Described T>
Status read(const Cursor& c, T& out) {
    return read_described(c, out);
}

template <Described T>
void write_described(Writer& w, const T& in) {
    static constexpr auto shape = describe(Tag<T>{});
    static constexpr auto table = detail::writing(shape);
    detail::write_shape(w, table, in);
}

template <Described T>
void write(Writer& w, const T& in);

// ---- Templates of the container types --------------------------------------

template <class T>
Status read(const Cursor& c, std::optional<T>& out) {
    if (c.kind() == Kind::null) {
        out.reset();
        return {};
    }
    return read(c, out.emplace());
}

template <class T>
Status read(const Cursor& c, std::vector<T>& out) {
    if (c.kind() != Kind::array) return failed(c.invalid_type("a sequence"));
    out.clear();
    out.reserve(c.element_count());
    return c.elements([&](const Cursor& e, std::size_t) -> Status {
        out.emplace_back();
        return read(e, out.back());
    });
}

template <class T>
Status read(const Cursor& c, Box<T>& out) {
    return read(c, out.emplace());
}

template <class A, class B>
Status read(const Cursor& c, std::pair<A, B>& out) {
    return read_tuple(c, 2, [&](const Cursor& e, std::size_t i) -> Status {
        return i == 0 ? read(e, out.first) : read(e, out.second);
    });
}

template <class T, std::size_t N>
Status read(const Cursor& c, std::array<T, N>& out) {
    return read_tuple(c, N,
                      [&](const Cursor& e, std::size_t i) -> Status { return read(e, out[i]); });
}

template <class... T>
Status read(const Cursor& c, std::tuple<T...>& out) {
    return read_tuple(c, sizeof...(T), [&](const Cursor& e, std::size_t i) -> Status {
        Status s;
        std::size_t k = 0;
        std::apply([&](auto&... x) { ((k++ == i ? (void)(s = read(e, x)) : (void)0), ...); }, out);
        return s;
    });
}

template <class T>
void write(Writer& w, const std::optional<T>& v) {
    if (v) {
        write(w, *v);
    } else {
        w.null();
    }
}

template <class T>
void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& x : v) write(w, x);
    w.end_array();
}

template <class T>
void write(Writer& w, const Box<T>& v) {
    if (v) {
        write(w, *v);
    } else {
        w.null();
    }
}

template <class A, class B>
void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    write(w, v.first);
    write(w, v.second);
    w.end_array();
}

template <class T, std::size_t N>
void write(Writer& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& x : v) write(w, x);
    w.end_array();
}

template <class... T>
void write(Writer& w, const std::tuple<T...>& v) {
    w.begin_array();
    std::apply([&](const auto&... x) { (write(w, x), ...); }, v);
    w.end_array();
}

template <Described T>
void write(Writer& w, const T& in) {
    write_described(w, in);
}

// ---- Entry points ------------------------------------------------------------

// The failure as the caller sees it: "." for a failure without a path, no
// position for one that has no offset in the text.
ReadError finish(Failure f, const Document& doc);

// Reads an already parsed value as T. In the text mode every failure has a
// position: one from content that the value took in whole (a tagged or an
// untagged value read on its own) stops where that value ends.
template <class T>
std::expected<T, ReadError> from_value(Value v, Mode mode = Mode::buffered) {
    T out{};
    Cursor c(v, mode);
    if (auto s = read(c, out); !s) {
        Failure& f = s.error();
        if (mode == Mode::text && !f.offset) f.offset = v.end();
        return std::unexpected(finish(std::move(f), v.document()));
    }
    return out;
}

// Parses the text and reads it as T in the text mode. A syntax error where an
// object's key is due names that step "?", as the typed reader cannot name it.
// The value is read before what follows it is looked at, so a settings error
// comes before "trailing characters".
template <class T>
std::expected<T, ReadError> from_text(std::string_view text, Trailing trailing = Trailing::refuse) {
    auto doc = parse(text, Trailing::ignore, KeyStep::unknown);
    if (!doc) return std::unexpected(std::move(doc.error()));
    auto out = from_value<T>(doc->root(), Mode::text);
    if (out && trailing == Trailing::refuse) {
        if (auto e = trailing_error(*doc)) return std::unexpected(std::move(*e));
    }
    return out;
}

// Writes a described value as compact JSON, fields in declaration order,
// absent optional fields as null.
template <class T>
std::string to_text(const T& v) {
    Writer w;
    write(w, v);
    return w.take();
}

}  // namespace brenvald::json
