/*
 * Turns parsed JSON values into typed ones and words the failures. A Cursor pairs a value with a
 * mode and, in text mode, a chain of Steps back to the root; readers make child cursors and stop
 * at the first failure. On the way out, containers call settle, which fills in path and offset
 * only where they are still absent, so the innermost known place wins. finish then makes the
 * ReadError. Buffered cursors give no offsets, and enumerations accept slightly different forms
 * there. Steps live on the stack of the container being read, so a child cursor must not outlive
 * its call.
 */
#include "json/read.hpp"

#include <cctype>
#include <limits>
#include <utility>

#include "text/cut.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::json {

namespace {

using text::fill;

constexpr std::string_view tag_key = "type";


std::uint32_t skip_ws(std::string_view t, std::uint32_t at) {
    while (at < t.size() && is_ws(t[at])) ++at;
    return at;
}

// Recurses to the root first, because Steps link only from child to parent; the text then runs
// from the outside in, as in nodes[2].Constant.ty. The dot is left out while the path is still
// empty.
void path_into(std::string& out, const Step* s) {
    if (!s) return;
    path_into(out, s->parent);
    if (s->is_index) {
        out += '[';
        out += std::to_string(s->index);
        out += ']';
    } else {
        if (!out.empty()) out += '.';
        out += text::cut(s->key);
    }
}

std::string integer_text(Value v) {
    return v.kind() == Kind::u64 ? fill("integer `{}`", v.u64()) : fill("integer `{}`", v.i64());
}

}  // namespace

// ---- Messages ----------------------------------------------------------------

std::string unexpected(Value v) {
    switch (v.kind()) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return v.boolean() ? "boolean `true`" : "boolean `false`";
        case Kind::u64:
        case Kind::i64:
            return integer_text(v);
        case Kind::f64:
            return fill("floating point `{}`", text::round_trip(v.f64()));
        case Kind::string:
            return "string " + text::quoted(text::cut(v.string()));
        case Kind::array:
            return "sequence";
        case Kind::object:
            return "map";
    }
    return "?";
}

// One name stands alone, two are joined by "or", and more follow "one of". An empty list would
// leave "one of " with nothing behind it, which is why unknown_field deals with that case before
// it calls.
std::string expected_list(std::span<const std::string_view> names) {
    std::string out;
    if (names.size() == 1) return fill("`{}`", names[0]);
    if (names.size() == 2) return fill("`{}` or `{}`", names[0], names[1]);
    out = "one of ";
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k) out += ", ";
        out += fill("`{}`", names[k]);
    }
    return out;
}

std::string with_elements(std::string_view expected, std::size_t n) {
    return n == 1 ? fill("{} with 1 element", expected) : fill("{} with {} elements", expected, n);
}

std::string elements_in_sequence(std::size_t n) {
    return n == 1 ? std::string("1 element in sequence") : fill("{} elements in sequence", n);
}

// ---- Cursor --------------------------------------------------------------------

std::string plain_type_names(std::string message) {
    static constexpr std::pair<std::string_view, std::string_view> words[] = {
        {"u64", "a whole number 0 or more"}, {"usize", "a whole number 0 or more"},
        {"u32", "a whole number 0 or more"}, {"u16", "a whole number 0 or more"},
        {"u8", "a whole number 0 or more"},  {"i64", "a whole number"},
        {"i32", "a whole number"},           {"f64", "a number"},
        {"f32", "a number"},
    };
    // Only a name right after this lead is replaced, so a type name elsewhere in the message
    // stays: "invalid type: null, expected u32" becomes "invalid type: null, expected a whole
    // number 0 or more".
    constexpr std::string_view lead = "expected ";
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t found = message.find(lead, at);
        if (found == std::string::npos) break;
        std::size_t from = found + lead.size();
        out.append(message, at, from - at);
        for (const auto& [name, plain] : words) {
            const std::size_t end = from + name.size();
            // The name must also end here: u8 followed by a letter or digit belongs to a longer
            // word and stays.
            if (message.compare(from, name.size(), name) == 0 &&
                (end == message.size() || !std::isalnum(static_cast<unsigned char>(message[end])))) {
                out += plain;
                from = end;
                break;
            }
        }
        at = from;
    }
    out.append(message, at);
    return out;
}

std::string Cursor::path() const {
    std::string out;
    path_into(out, step_);
    return out.empty() ? "." : out;
}

std::string Cursor::path_with(std::string_view key) const {
    Step s{step_, key};
    std::string out;
    path_into(out, &s);
    return out;
}

Failure Cursor::fail(std::string message) const {
    Failure f{std::move(message)};
    if (in_text()) {
        // A scalar fails at its end, a container at its start. In buffered mode the offset stays
        // absent, and settle on an enclosing text cursor supplies one.
        Kind k = kind();
        f.offset = (k == Kind::array || k == Kind::object) ? value_.begin() : value_.end();
    }
    return f;
}

Failure Cursor::fail_at(std::string message, std::uint32_t offset) const {
    Failure f{std::move(message)};
    if (in_text()) f.offset = offset;
    return f;
}

Failure Cursor::invalid_type(std::string_view expected) const {
    return fail(fill("invalid type: {}, expected {}", unexpected(value_), expected));
}

Failure Cursor::invalid_value(std::string_view unexpected, std::string_view expected) const {
    return fail(fill("invalid value: {}, expected {}", unexpected, expected));
}

void Cursor::settle(Failure& f, const Cursor& child) const {
    if (!in_text()) return;
    // Path and offset are filled separately and only when absent: a place already found further in
    // must not be overwritten as the failure passes outward.
    if (!f.path) f.path = child.path();
    if (f.offset) return;
    // Where the reader stands once the child has failed: past the whitespace
    // after it, past the closing bracket of this container, and in an array
    // past a separating comma and the whitespace after it.
    std::string_view t = value_.document().text();
    // For [1, 2] with a failure in the first element, the child ends at 2, where the comma stands,
    // and the offset becomes 4, the start of the next element. In {"a":1} the value ends at 6 and
    // the closing brace moves the offset to 7; a comma in an object is not passed.
    std::uint32_t at = skip_ws(t, child.value().end());
    if (kind() == Kind::object) {
        if (at < t.size() && t[at] == '}') ++at;
    } else if (at < t.size() && t[at] == ',') {
        at = skip_ws(t, at + 1);
    } else if (at < t.size() && t[at] == ']') {
        ++at;
    }
    f.offset = at;
}

std::size_t Cursor::element_count() const {
    // With rest_ set, the first element is the tag that read_tagged has already taken, so it is
    // not counted; an empty array stays at 0 instead of wrapping round.
    std::size_t n = value_.size();
    return rest_ && n > 0 ? n - 1 : n;
}

Status Cursor::elements(FnRef<Status(const Cursor&, std::size_t)> f) const {
    // index is the place in the document and goes into the path; k is the place among the elements
    // handed to f. They differ by one when rest_ skips the tag: in ["a", 5] the 5 has index 1 and
    // k 0.
    std::uint32_t index = 0;
    std::size_t k = 0;
    for (Value e : value_.elements()) {
        if (rest_ && index == 0) {
            ++index;
            continue;
        }
        Step s{step_, {}, index, true};
        Cursor child(e, mode_, in_text() ? &s : nullptr);
        if (auto r = f(child, k); !r) {
            settle(r.error(), child);
            return r;
        }
        ++index;
        ++k;
    }
    return {};
}

// ---- Values ----------------------------------------------------------------------

Status read(const Cursor& c, bool& out) {
    if (c.kind() != Kind::boolean) return failed(c.invalid_type("a boolean"));
    out = c.value().boolean();
    return {};
}

Status read(const Cursor& c, double& out) {
    if (!c.value().is_number()) return failed(c.invalid_type("f64"));
    out = c.value().f64();
    return {};
}

Status read_unsigned(const Cursor& c, std::uint64_t& out, std::uint64_t max,
                     std::string_view name) {
    // Kind::i64 is refused whatever its number, as a wrong value; kinds other than the two integer
    // ones are refused as a wrong type. out is written only on success.
    switch (c.kind()) {
        case Kind::u64:
            if (c.value().u64() > max)
                return failed(c.invalid_value(integer_text(c.value()), name));
            out = c.value().u64();
            return {};
        case Kind::i64:
            return failed(c.invalid_value(integer_text(c.value()), name));
        default:
            return failed(c.invalid_type(name));
    }
}

Status read_signed(const Cursor& c, std::int64_t& out, std::int64_t min, std::int64_t max,
                   std::string_view name) {
    switch (c.kind()) {
        case Kind::u64:
            // max is compared as unsigned, so it must not be negative: -1 would turn into the
            // largest uint64_t and let every value through. For i32, 2147483648 is refused here.
            if (c.value().u64() > static_cast<std::uint64_t>(max)) {
                return failed(c.invalid_value(integer_text(c.value()), name));
            }
            out = static_cast<std::int64_t>(c.value().u64());
            return {};
        case Kind::i64:
            // Only the lower bound is tested: this kind is taken to hold negative numbers, which
            // cannot exceed max.
            if (c.value().i64() < min)
                return failed(c.invalid_value(integer_text(c.value()), name));
            out = c.value().i64();
            return {};
        default:
            return failed(c.invalid_type(name));
    }
}

Status read(const Cursor& c, std::uint64_t& out) {
    return read_unsigned(c, out, UINT64_MAX, "u64");
}

namespace {
template <class U>
Status narrow_unsigned(const Cursor& c, U& out, std::string_view name) {
    std::uint64_t v = 0;
    // The range check comes before the cast, so the cast cannot drop bits: 300 for a uint8_t is
    // refused and out keeps its value.
    if (auto s = read_unsigned(c, v, std::numeric_limits<U>::max(), name); !s) return s;
    out = static_cast<U>(v);
    return {};
}
}  // namespace

Status read(const Cursor& c, std::uint32_t& out) { return narrow_unsigned(c, out, "u32"); }
Status read(const Cursor& c, std::uint16_t& out) { return narrow_unsigned(c, out, "u16"); }
Status read(const Cursor& c, std::uint8_t& out) { return narrow_unsigned(c, out, "u8"); }

Status read(const Cursor& c, std::int64_t& out) {
    return read_signed(c, out, INT64_MIN, INT64_MAX, "i64");
}

Status read(const Cursor& c, std::int32_t& out) {
    std::int64_t v = 0;
    if (auto s = read_signed(c, v, INT32_MIN, INT32_MAX, "i32"); !s) return s;
    out = static_cast<std::int32_t>(v);
    return {};
}

Status read(const Cursor& c, std::string& out) {
    if (c.kind() != Kind::string) return failed(c.invalid_type("a string"));
    out.assign(c.value().string());
    return {};
}

Status read(const Cursor& c, Raw& out) {
    // Any kind of value will do, since it is only turned back into JSON text; the matching write
    // puts that text out as it stands.
    out.text = to_text(c.value());
    return {};
}

namespace {

// Reads the first n elements of an array with `f`, then refuses any other
// length; `expected` names what n elements make, for an array too short.
Status exact_elements(const Cursor& c, std::size_t n, FnRef<Status(const Cursor&, std::size_t)> f,
                      FnRef<std::string()> expected) {
    std::size_t given = c.element_count();
    if (auto s = c.elements([&](const Cursor& e, std::size_t i) -> Status {
            // Surplus elements are passed over, because f may use i as an index into a table, as
            // record_array does. A failure in one of the first n elements is returned before the
            // length is judged.
            if (i >= n) return {};
            return f(e, i);
        });
        !s) {
        return s;
    }
    Value v = c.value();
    if (given < n)
        return failed(
            c.fail_at(fill("invalid length {}, expected {}", given, expected()), v.end()));
    if (given > n) {
        if (c.in_text()) {
            // Placed one byte past the start of the first surplus element, but not past the
            // array's end: for [1,2,3] and n = 2 that element starts at 5 and the offset is 6.
            return failed(
                c.fail_at(fill("invalid length {}, expected fewer elements in array", given),
                          std::min<std::uint32_t>(v.element(n).begin() + 1, v.end())));
        }
        return failed(
            c.fail(fill("invalid length {}, expected {}", given, elements_in_sequence(n))));
    }
    return {};
}

}  // namespace

Status read_tuple(const Cursor& c, std::size_t n, FnRef<Status(const Cursor&, std::size_t)> f) {
    // Built only on failure: every pair of a bounds list comes through here.
    auto expected = [n] { return fill("a tuple of size {}", n); };
    if (c.kind() != Kind::array) return failed(c.invalid_type(expected()));
    return exact_elements(c, n, f, expected);
}

void write(Writer& w, bool v) { w.boolean(v); }
void write(Writer& w, double v) { w.f64(v); }
void write(Writer& w, std::uint64_t v) { w.u64(v); }
void write(Writer& w, std::uint32_t v) { w.u64(v); }
void write(Writer& w, std::uint16_t v) { w.u64(v); }
void write(Writer& w, std::uint8_t v) { w.u64(v); }
void write(Writer& w, std::int64_t v) { w.i64(v); }
void write(Writer& w, std::int32_t v) { w.i64(v); }
void write(Writer& w, const std::string& v) { w.string(v); }
// Empty text would put nothing where a value belongs, so null is written instead.
void write(Writer& w, const Raw& v) { w.raw(v.text.empty() ? std::string_view("null") : v.text); }

// ---- Records ---------------------------------------------------------------------

namespace {

std::string unknown_field(std::string_view key, const RecordView& r) {
    if (r.fields.empty()) return fill("unknown field `{}`, there are no fields", text::cut(key));
    std::vector<std::string_view> names;
    names.reserve(r.fields.size());
    for (const Field& f : r.fields) names.push_back(f.name);
    return fill("unknown field `{}`, expected {}", text::cut(key), expected_list(names));
}

Status record_object(const Cursor& c, const RecordView& r, void* out) {
    // seen holds one bit per field, so a 65th field could not be tracked.
    expect(r.fields.size() <= 64, "json: a record of more than 64 fields");
    std::uint64_t seen = 0;
    std::string_view t = c.value().document().text();
    for (const auto& m : c.value().members()) {
        // read_tagged has already used the tag; without this skip a strict record would report it
        // as an unknown field.
        if (c.rest() && m.key == tag_key) continue;
        std::size_t k = 0;
        while (k < r.fields.size() && r.fields[k].name != m.key) ++k;
        if (k == r.fields.size()) {
            if (r.unit || r.ignore_unknown) continue;
            Failure f = c.fail_at(unknown_field(m.key, r), skip_ws(t, m.key_end));
            // Set here because settle in the caller would use this record's own path, which lacks
            // the unknown key.
            if (c.in_text()) f.path = c.path_with(m.key);
            return failed(std::move(f));
        }
        std::uint64_t bit = std::uint64_t{1} << k;
        // Checked before the value is read, so a repeated field is refused and does not overwrite
        // the first one.
        if (seen & bit) {
            return failed(
                c.fail_at(fill("duplicate field `{}`", text::cut(m.key)), skip_ws(t, m.key_end)));
        }
        seen |= bit;
        Step s{c.step(), m.key};
        Cursor child(m.value, c.mode(), c.in_text() ? &s : nullptr);
        if (auto st = r.fields[k].read(child, out); !st) {
            c.settle(st.error(), child);
            return st;
        }
    }
    // Runs after all members, as they may come in any order; the first required field without a
    // bit is the one named. An optional field that was not given leaves out as it was.
    for (std::size_t k = 0; k < r.fields.size(); ++k) {
        if (!r.fields[k].optional && !(seen & (std::uint64_t{1} << k))) {
            return failed(c.fail_at(fill("missing field `{}`", r.fields[k].name), c.value().end()));
        }
    }
    return {};
}

Status record_array(const Cursor& c, const RecordView& r, void* out) {
    // Elements match fields by position, and only the first n fields take part; later ones keep
    // what out already holds.
    std::size_t n = r.arrayed;
    return exact_elements(
        c, n, [&](const Cursor& e, std::size_t i) { return r.fields[i].read(e, out); },
        [&] { return with_elements(r.expected, n); });
}

}  // namespace

Status read_record(const Cursor& c, const RecordView& r, void* out) {
    switch (c.kind()) {
        case Kind::object:
            return record_object(c, r, out);
        case Kind::array:
            return record_array(c, r, out);
        default:
            return failed(c.invalid_type(r.expected));
    }
}

void write_record(Writer& w, std::span<const Field> fields, const void* in,
                  std::size_t arrayed) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const Field& f = fields[k];
        // The leading fields counted by arrayed are written even when absent() would hold; a later
        // one is left out only if it has that test and the test says so. The caller opens and
        // closes the object.
        if (k >= arrayed && f.absent != nullptr && f.absent(in)) continue;
        w.key(f.name);
        f.write(w, in);
    }
}

// ---- Enumerations --------------------------------------------------------------

namespace {

std::expected<std::size_t, Failure> tag_of(const Cursor& c, const TaggedView& t) {
    Value v = c.value();
    if (v.kind() == Kind::string) {
        for (std::size_t k = 0; k < t.tags.size(); ++k) {
            if (t.tags[k] == v.string()) return k;
        }
        return std::unexpected(
            c.fail(fill("unknown variant `{}`, expected {}", text::cut(v.string()),
                        expected_list(t.tags))));
    }
    // Only a buffered value may name its tag by number: with two tags, 1 picks the second and 2 is
    // refused as out of range.
    if (!c.in_text() && v.kind() == Kind::u64) {
        if (v.u64() < t.tags.size()) return static_cast<std::size_t>(v.u64());
        return std::unexpected(
            c.invalid_value(integer_text(v), fill("variant index 0 <= i < {}", t.tags.size())));
    }
    return std::unexpected(c.invalid_type(t.tag_expected));
}

}  // namespace

Status read_tagged(const Cursor& c, const TaggedView& t, void* out, std::size_t& index) {
    Value v = c.value();
    std::optional<std::size_t> tag;
    if (v.kind() == Kind::object) {
        std::string_view text = v.document().text();
        // Walks all members, so the tag may stand anywhere among them and a second one is noticed.
        for (const auto& m : v.members()) {
            if (m.key != tag_key) continue;
            if (tag) {
                return failed(
                    c.fail_at(fill("duplicate field `{}`", tag_key), skip_ws(text, m.key_end)));
            }
            // A path goes into a tagged value only as far as its own key.
            Cursor child(m.value, c.mode(), c.step());
            auto r = tag_of(child, t);
            if (!r) {
                c.settle(r.error(), child);
                return failed(std::move(r.error()));
            }
            tag = *r;
        }
    } else if (v.kind() == Kind::array) {
        // In the array form the tag is the first element; an empty array leaves tag unset and ends
        // in the missing-field failure below.
        if (v.size() > 0) {
            Cursor child(v.element(0), c.mode(), c.step());
            auto r = tag_of(child, t);
            if (!r) {
                c.settle(r.error(), child);
                return failed(std::move(r.error()));
            }
            tag = *r;
        }
    } else {
        return failed(c.invalid_type(fill("internally tagged enum {}", t.name)));
    }
    if (!tag) return failed(c.fail_at(fill("missing field `{}`", tag_key), v.end()));
    // Set before the content is read, so it names the variant even when the content fails. The
    // table t.read runs parallel to t.tags.
    index = *tag;
    // The content beside the tag was taken in whole: it is read buffered.
    return t.read[*tag](c.buffered(true), out);
}

std::expected<std::size_t, Failure> read_name(const Cursor& c,
                                              std::span<const std::string_view> names) {
    Value v = c.value();
    auto lookup = [&](const Cursor& at,
                      std::string_view name) -> std::expected<std::size_t, Failure> {
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (names[k] == name) return k;
        }
        return std::unexpected(
            at.fail(fill("unknown variant `{}`, expected {}", text::cut(name),
                         expected_list(names))));
    };
    if (v.kind() == Kind::string) return lookup(c, v.string());
    std::string_view text = v.document().text();
    if (c.in_text()) {
        // The text form: a name, or an object of one name whose value is null.
        if (v.kind() != Kind::object) {
            return std::unexpected(c.fail_at("expected value", std::min(v.begin() + 1, v.end())));
        }
        auto it = v.members().begin();
        if (it == v.members().end()) return std::unexpected(c.fail_at("expected value", v.end()));
        auto m = *it;
        auto k = lookup(c, m.key);
        if (!k) {
            // fail has put the offset at the start of the object; an unknown name is placed at the
            // end of its key instead.
            k.error().offset = m.key_end;
            return k;
        }
        if (m.value.kind() != Kind::null) {
            // The failing value is the one under the name: its path goes on to it.
            Failure f = Cursor(m.value, Mode::text, c.step()).invalid_type("unit");
            f.path = c.path_with(m.key);
            return std::unexpected(std::move(f));
        }
        // Tested last, so a wrong first name or value is reported before a surplus member:
        // {"A":null,"B":null} fails at offset 9, the comma, if A is a known name.
        if (v.size() > 1) {
            return std::unexpected(c.fail_at("expected value", skip_ws(text, m.value.end())));
        }
        return k;
    }
    if (v.kind() == Kind::object) {
        // The buffered form checks the size first, and below takes an empty object as well as null
        // under the name.
        if (v.size() != 1) return std::unexpected(c.invalid_value("map", "map with a single key"));
        auto m = *v.members().begin();
        auto k = lookup(c, m.key);
        if (!k) return k;
        Value inner = m.value;
        if (inner.kind() == Kind::null || (inner.kind() == Kind::object && inner.size() == 0)) {
            return k;
        }
        return std::unexpected(Cursor(inner, Mode::buffered).invalid_type("unit"));
    }
    return std::unexpected(c.invalid_type("string or map"));
}

Status read_untagged(const Cursor& c, const UntaggedView& u, void* out) {
    // The value is taken in whole, then each form is tried on it.
    Cursor b = c.buffered();
    // The first form that succeeds wins, so a loose form placed early hides stricter ones after
    // it. The failures of the tries are dropped, and the final one has neither path nor offset;
    // settle on an enclosing text cursor adds them.
    for (ReadFn f : u.read) {
        if (f(b, out)) return {};
    }
    return failed(Failure{fill("data did not match any variant of untagged enum {}", u.name)});
}

Status read_external(const Cursor& c, const ExternalView& e, std::size_t& index,
                     FnRef<Status(std::size_t, const Cursor&)> data) {
    Value v = c.value();
    std::string_view text = v.document().text();
    auto lookup = [&](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t k = 0; k < e.names.size(); ++k)
            if (e.names[k] == name) return k;
        return std::nullopt;
    };
    auto unknown = [&](std::string_view name) {
        return fill("unknown variant `{}`, expected {}", text::cut(name), expected_list(e.names));
    };
    if (v.kind() == Kind::string) {
        auto k = lookup(v.string());
        if (!k) return failed(c.fail(unknown(v.string())));
        // A bare name is enough only for a variant without data: the string "Constant" read as a
        // tree node is refused, as that variant carries fields.
        if (e.carries[*k] != Carries::nothing) {
            return failed(c.fail(fill("invalid type: unit variant, expected {} variant",
                                      e.carries[*k] == Carries::value ? "newtype" : "struct")));
        }
        index = *k;
        return {};
    }
    if (v.kind() != Kind::object) return failed(c.invalid_type(fill("enum {}", e.name)));
    // In text mode a wrong size is not refused yet: an empty object fails just below, and a
    // surplus member only at the end, after the first has been read.
    if (v.size() != 1 && !c.in_text()) {
        return failed(c.invalid_value("map", "map with a single key"));
    }
    auto it = v.members().begin();
    if (it == v.members().end()) return failed(c.fail_at("expected value", v.end()));
    auto m = *it;
    auto k = lookup(m.key);
    if (!k) {
        Failure f{unknown(m.key)};
        if (c.in_text()) f.offset = m.key_end;
        return failed(std::move(f));
    }
    index = *k;
    Step s{c.step(), m.key};
    Cursor child(m.value, c.mode(), c.in_text() ? &s : nullptr);
    if (e.carries[*k] == Carries::nothing) {
        // A buffered variant without data may hold an empty object in place of null; in text only
        // null will do.
        const bool empty = m.value.kind() == Kind::null ||
                           (!c.in_text() && m.value.kind() == Kind::object && m.value.size() == 0);
        if (!empty) {
            Failure f = child.invalid_type("unit");
            // settle in the caller would stop at the path of the enumeration itself, so the
            // variant name is added here.
            if (c.in_text()) f.path = c.path_with(m.key);
            return failed(std::move(f));
        }
    } else if (auto st = data(*k, child); !st) {
        c.settle(st.error(), child);
        return st;
    }
    if (v.size() > 1) return failed(c.fail_at("expected value", skip_ws(text, m.value.end())));
    return {};
}

ReadError finish(Failure f, const Document& doc) {
    ReadError e;
    e.message = std::move(f.message);
    // A failure without a path is shown at the root, and the position stays unset when no offset
    // is known.
    e.path = f.path ? std::move(*f.path) : std::string(".");
    if (f.offset) e.position = doc.position(*f.offset);
    return e;
}

}  // namespace brenvald::json
