#pragma once
// The JSON value tree: every member kept in text order (repeated keys too),
// unsigned and signed integers apart from floats, the byte span of every
// value in its text, and a nesting limit so no input can exhaust the stack.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvald::json {

// JSON's four whitespace characters.
inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Arrays and objects nested this deep are refused; one level less is read.
inline constexpr std::size_t max_depth = 128;

// Texts longer than this are refused (offsets are 32-bit).
inline constexpr std::size_t max_text = 0xFFFFFFFEu;

enum class Kind : std::uint8_t { null, boolean, u64, i64, f64, string, array, object };

// 1-based line; column counts the bytes of the line up to and including the
// character where reading stopped (0 before the first one).
struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// A reading failure as the caller sees it.
struct ReadError {
    std::string message;
    std::string path = ".";            // keys joined by ".", elements as "[i]", "." for the root
    std::optional<Position> position;  // absent where reading stopped outside the text

    // The message, then " at line {} column {}" when the position is known.
    std::string text() const;
};

class Document;
struct Member;

// One value of a document; a cheap handle, valid while its document lives.
class Value {
  public:
    Value() = default;

    Kind kind() const;
    bool is_null() const { return kind() == Kind::null; }
    bool is_number() const;

    // Accessors of the matching kind; another kind is a Bug.
    bool boolean() const;
    std::uint64_t u64() const;
    std::int64_t i64() const;
    double f64() const;
    std::string_view string() const;

    // Elements of an array or members of an object.
    std::size_t size() const;

    // Byte span of the value in its text: [begin, end).
    std::uint32_t begin() const;
    std::uint32_t end() const;

    const Document& document() const { return *doc_; }
    std::uint32_t index() const { return index_; }

    // The children of an array or an object, in text order.
    template <class Item>
    class Children;

    // Array elements in order.
    using Elements = Children<Value>;
    Elements elements() const;

    // Object members in text order.
    using Members = Children<Member>;
    Members members() const;

    // The i-th element, walking the earlier ones.
    Value element(std::size_t i) const;
    // The first member named `key`.
    std::optional<Value> find(std::string_view key) const;

  private:
    friend class Document;
    Value(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}
    const Document* doc_ = nullptr;
    std::uint32_t index_ = 0;
};

struct Member {
    std::string_view key;
    std::uint32_t key_end;  // offset just after the key's closing quote
    Value value;
};

struct Node {
    Kind kind = Kind::null;
    bool pooled = false;      // string held in the document's pool (it had escapes)
    std::uint32_t count = 0;  // elements or members
    std::uint32_t next = 0;   // index just after this subtree
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::uint32_t str_len = 0;
    union {
        bool b;
        std::uint64_t u;
        std::int64_t i;
        double f;
        std::uint32_t str_off;
    };
    Node() : u(0) {}
};

// A parsed text. Documents move but are not copied; values point into them.
class Document {
  public:
    Document() = default;
    Document(Document&&) = default;
    Document& operator=(Document&&) = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    Value root() const { return Value(this, 0); }
    std::string_view text() const { return text_; }
    Position position(std::uint32_t offset) const;

    const Node& node(std::uint32_t i) const { return nodes_[i]; }
    std::string_view string_of(const Node& n) const {
        return n.pooled ? std::string_view(pool_).substr(n.str_off, n.str_len)
                        : std::string_view(text_).substr(n.str_off, n.str_len);
    }

  private:
    friend class Parser;
    std::string text_;
    std::vector<Node> nodes_;
    std::string pool_;
};

enum class Trailing : std::uint8_t {
    refuse,  // only whitespace may follow the value ("trailing characters")
    ignore,  // whatever follows the first complete value is not examined
};

// How the path of a syntax error names an object's step where a member's key
// is due or is being read (after "{" or ",", or between members).
enum class KeyStep : std::uint8_t {
    omit,     // no step: {"a": {"b": 1,}} fails at "a"
    unknown,  // "?", a step that cannot be named: {"a": {"b": 1,}} fails at "a.?"
};

// Parses one JSON value. Syntax errors carry the message, the position and
// the path of the value that was being read.
std::expected<Document, ReadError> parse(std::string_view text,
                                         Trailing trailing = Trailing::refuse,
                                         KeyStep key_step = KeyStep::omit);

// For a document parsed with Trailing::ignore: "trailing characters" where
// anything but whitespace follows its value, nothing where only whitespace does.
std::optional<ReadError> trailing_error(const Document& doc);

// Item is Value for the elements of an array, Member for the members of an
// object; each has its own dereference and step below.
template <class Item>
class Value::Children {
  public:
    class iterator {
      public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        Item operator*() const;
        iterator& operator++();
        iterator operator++(int) {
            auto old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return at_ == o.at_; }

      private:
        friend class Children;
        iterator(const Document* doc, std::uint32_t at) : doc_(doc), at_(at) {}
        const Document* doc_ = nullptr;
        std::uint32_t at_ = 0;  // index of the element, or of the member's key node
    };
    iterator begin() const { return iterator(doc_, first_); }
    iterator end() const { return iterator(doc_, last_); }

  private:
    friend class Value;
    Children(const Document* doc, std::uint32_t first, std::uint32_t last)
        : doc_(doc), first_(first), last_(last) {}
    const Document* doc_;
    std::uint32_t first_, last_;
};

inline Value::Elements Value::elements() const {
    const Node& n = doc_->node(index_);
    if (n.kind != Kind::array) return Elements(doc_, 0, 0);
    return Elements(doc_, index_ + 1, n.next);
}

inline Value::Members Value::members() const {
    const Node& n = doc_->node(index_);
    if (n.kind != Kind::object) return Members(doc_, 0, 0);
    return Members(doc_, index_ + 1, n.next);
}

inline Kind Value::kind() const { return doc_->node(index_).kind; }
inline std::uint32_t Value::begin() const { return doc_->node(index_).begin; }
inline std::uint32_t Value::end() const { return doc_->node(index_).end; }
inline std::size_t Value::size() const { return doc_->node(index_).count; }

template <>
inline Value Value::Elements::iterator::operator*() const {
    return Value(doc_, at_);
}

template <>
inline Value::Elements::iterator& Value::Elements::iterator::operator++() {
    at_ = doc_->node(at_).next;
    return *this;
}

template <>
inline Member Value::Members::iterator::operator*() const {
    const Node& k = doc_->node(at_);
    return Member{doc_->string_of(k), k.end, Value(doc_, at_ + 1)};
}

template <>
inline Value::Members::iterator& Value::Members::iterator::operator++() {
    at_ = doc_->node(at_ + 1).next;
    return *this;
}

}  // namespace brenvald::json
