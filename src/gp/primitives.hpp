#pragma once
// Typed primitive sets of genetic programming: the types, the functions and
// terminals with their signatures, the ephemeral constants per type, and the
// tables derived from them once (candidates per type, the smallest-tree
// table, the name index, the signature groups).
//
// A set is generic over the operation its primitives carry; nothing here
// looks at the operation, so everything but the operations lives in the
// non-generic `SetCore`, compiled once.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "error.hpp"

namespace brenvald::rng {
class StreamRng;
}

namespace brenvald::gp::primitives {

// A type is its position in the set's list of type names.
using Type = std::uint16_t;

// The smallest-tree table's mark for "no tree".
inline constexpr std::uint32_t NO_TREE = UINT32_MAX;
inline constexpr std::size_t MAX_TYPES = 65536;
inline constexpr std::size_t MAX_PRIMITIVES = 16777216;

// "Type(7)".
std::string type_debug(std::uint64_t t);

// The float text form of tree constants: 1.0, 0.0001, 1e-5, 1e16, -0.0.
std::string float_text(double v);

// How the ephemeral constants of one type are drawn; every way of making
// one validates it.
class Constants {
  public:
    struct Uniform {
        double low = 0, high = 0;
        friend bool operator==(const Uniform&, const Uniform&) = default;
    };
    struct Integers {
        std::int64_t low = 0, high = 0;
        friend bool operator==(const Integers&, const Integers&) = default;
    };
    struct Choice {
        std::vector<double> values;
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    struct Normal {
        double mean = 0, deviation = 0;
        friend bool operator==(const Normal&, const Normal&) = default;
    };
    using Kind = std::variant<Uniform, Integers, Choice, Normal>;

    // The single value 0.0, a valid kind, for readers to fill in.
    Constants() : kind_(Uniform{0, 0}) {}

    static Result<Constants> uniform(double low, double high);
    static Result<Constants> integers(std::int64_t low, std::int64_t high);
    static Result<Constants> choice(std::vector<double> values);
    static Result<Constants> normal(double mean, double deviation);
    // The raw kind through its constructor's check.
    static Result<Constants> checked(Kind kind);

    const Kind& kind() const { return kind_; }

    double sample(rng::StreamRng& rng) const;
    // A constant other than `current` whenever the kind can give one.
    double other(rng::StreamRng& rng, double current) const;
    // Whether `v` is a constant these can produce (never NaN).
    bool holds(double v) const;

    friend bool operator==(const Constants&, const Constants&) = default;

  private:
    explicit Constants(Kind k) : kind_(std::move(k)) {}
    Kind kind_;
};

template <class P>
struct Primitive {
    std::string name;
    P value{};
    std::vector<Type> args;
    Type returns = 0;
    friend bool operator==(const Primitive&, const Primitive&) = default;
};

// A primitive without its operation.
struct Signature {
    std::string name;
    std::vector<Type> args;
    Type returns = 0;
    friend bool operator==(const Signature&, const Signature&) = default;
};

// Exact look-up by a name's text without making a string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Tables {
    std::vector<std::vector<std::uint32_t>> terminals;  // per type, ascending
    std::vector<std::vector<std::uint32_t>> functions;  // per type, ascending
    std::vector<std::optional<std::uint32_t>> constants;  // per type: position in the list
    std::vector<std::uint32_t> min_sizes;               // depths rows of one entry per type
    std::uint32_t depths = 1;
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> names;
    std::vector<std::vector<std::uint32_t>> signatures;
    std::vector<std::uint32_t> signature_of;
};

// The name rule: nothing, or the message.
std::optional<std::string> check_name(std::string_view name);
// Whether the whole text reads as a double (sign, digits, point, exponent,
// inf, infinity, nan in any case), and its value.
std::optional<double> read_number(std::string_view s);

// The smallest-tree table: rows of one entry per type, or the message.
std::expected<std::vector<std::uint32_t>, std::string> min_sizes(
    std::size_t types, const std::vector<Signature>& primitives,
    const std::vector<std::vector<std::uint32_t>>& terminals,
    const std::vector<std::optional<std::uint32_t>>& constants);

// Everything of a set but the operations.
class SetCore {
  public:
    static Result<SetCore> from_parts(std::vector<std::string> types,
                                      std::vector<Signature> primitives,
                                      std::vector<std::pair<Type, Constants>> constants,
                                      std::uint64_t root);

    const std::vector<std::string>& types() const { return types_; }
    const std::vector<Signature>& signatures() const { return prims_; }
    const Signature& primitive(std::uint32_t i) const { return prims_[i]; }
    std::size_t size() const { return prims_.size(); }
    const std::vector<std::pair<Type, Constants>>& constants() const { return constants_; }
    Type root() const { return root_; }
    const Tables& tables() const { return tables_; }

    // The constants of type t, or null.
    const Constants* constants_of(Type t) const {
        const auto& k = tables_.constants[t];
        return k ? &constants_[*k].second : nullptr;
    }
    // Fewest nodes of a tree of type t within depth d, or NO_TREE.
    std::uint32_t min_size(Type t, std::uint64_t d) const {
        const std::uint64_t row = d < tables_.depths ? d : tables_.depths - 1;
        return tables_.min_sizes[row * types_.size() + t];
    }
    // The first depth at which the root type has a tree, if any.
    std::optional<std::uint64_t> first_root_depth() const;
    std::vector<Type> needed_types() const;

    // The fewest nodes of a tree whose root is function f with its arguments
    // within depth r (NO_TREE when one cannot be made), and the largest of
    // these over the functions of type t (NO_TREE when any cannot be made);
    // kept only while the rows times the primitives stay small, else null.
    const std::uint32_t* function_sizes(std::uint64_t r) const {
        return function_sizes_.empty() ? nullptr : function_sizes_.data() + r * prims_.size();
    }
    std::uint32_t largest_function(Type t, std::uint64_t r) const {
        return largest_function_[r * types_.size() + t];
    }

    // Types, signatures, constants and root (tables follow from them).
    bool same_parts(const SetCore& o) const {
        return types_ == o.types_ && prims_ == o.prims_ && constants_ == o.constants_ &&
               root_ == o.root_;
    }

  protected:
    SetCore() = default;
    std::vector<std::string> types_;
    std::vector<Signature> prims_;
    std::vector<std::pair<Type, Constants>> constants_;
    Type root_ = 0;
    Tables tables_;
    std::vector<std::uint32_t> function_sizes_;    // rows x primitives
    std::vector<std::uint32_t> largest_function_;  // rows x types
};

template <class P>
class PrimitiveSet : public SetCore {
  public:
    static Result<PrimitiveSet> from_parts(std::vector<std::string> types,
                                           std::vector<Primitive<P>> primitives,
                                           std::vector<std::pair<Type, Constants>> constants,
                                           std::uint64_t root) {
        std::vector<Signature> sig;
        std::vector<P> ops;
        sig.reserve(primitives.size());
        ops.reserve(primitives.size());
        for (auto& p : primitives) {
            sig.push_back(Signature{std::move(p.name), std::move(p.args), p.returns});
            ops.push_back(p.value);
        }
        auto core =
            SetCore::from_parts(std::move(types), std::move(sig), std::move(constants), root);
        if (!core) return fail(std::move(core.error()));
        PrimitiveSet out;
        static_cast<SetCore&>(out) = std::move(*core);
        out.ops_ = std::move(ops);
        return out;
    }

    const std::vector<P>& ops() const { return ops_; }
    const P& op(std::uint32_t i) const { return ops_[i]; }

    friend bool operator==(const PrimitiveSet& a, const PrimitiveSet& b) {
        if (a.types_ != b.types_ || a.prims_.size() != b.prims_.size()) return false;
        for (std::size_t i = 0; i < a.prims_.size(); ++i) {
            if (a.prims_[i].name != b.prims_[i].name || !(a.ops_[i] == b.ops_[i]) ||
                a.prims_[i].args != b.prims_[i].args || a.prims_[i].returns != b.prims_[i].returns)
                return false;
        }
        return a.constants_ == b.constants_ && a.root_ == b.root_;
    }

  private:
    std::vector<P> ops_;
};

}  // namespace brenvald::gp::primitives
