#pragma once
// Live control of a running algorithm, the part that needs no Python: the
// JSON values a control reads and writes, the slot that holds the lent
// algorithm during one control call, and what the settings adapters (which
// map setting names onto the algorithm's validating setters, each in its
// method's folder) share, and the adapter that offers nothing.
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assemble/errors.hpp"
#include "error.hpp"
#include "fn_ref.hpp"
#include "json/read.hpp"
#include "model/gp.hpp"

namespace brenvald::assemble::control {

// ---- values ---------------------------------------------------------------------------

// A setting value as the control reads it back: JSON, object members sorted
// by key when rendered.
struct Value {
    using Array = std::vector<Value>;
    using Object = std::vector<std::pair<std::string, Value>>;
    std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array,
                 Object>
        v;
};

// Compact JSON: floats in their shortest form, plain for decimal exponents
// -5..15 ("0.9", "1.0", "0.00001"), else "1e-6", "2.5e+16"; non-finite as null.
std::string render(const Value& value);

// "invalid setting `{name}`: {reader's text}".
std::string unreadable(std::string_view name, const brenvald::json::ReadError& e);

// The whole text read as one T with the settings readers; spaces around it allowed.
template <class T>
std::expected<T, std::string> parse(std::string_view name, std::string_view text) {
    auto read = brenvald::json::from_text<T>(text);
    if (!read) return std::unexpected(unreadable(name, read.error()));
    return std::move(*read);
}

// "the algorithm has no setting `{}` to control".
std::string no_setting(std::string_view name);

// ---- slot -----------------------------------------------------------------------------

// A failure of a slot operation, raised by the Python side as its class.
struct Refusal {
    enum class Kind : std::uint8_t { runtime, value };
    Kind kind;
    std::string message;
};

template <class T>
using Answer = std::expected<T, Refusal>;

inline constexpr std::string_view OUTSIDE_CALL =
    "the running algorithm can be changed only during its control call";

// A copy of a running algorithm's model, with the genes of its inputs.
struct ModelCopy {
    brenvald::model::gp::GaussianProcess model;
    std::size_t genes = 0;
};

// The two per-point model queries.
enum class Query : std::uint8_t { acquisition, feasibility };

// The rows of a points matrix, read one at a time into a buffer.
struct Rows {
    std::size_t rows = 0;
    std::size_t cols = 0;
    brenvald::FnRef<void(std::size_t, std::span<double>)> read;
};

// What `Running` reaches, whatever the algorithm.
class AnySlot {
  public:
    virtual ~AnySlot() = default;
    virtual Answer<std::string> get(std::string_view name) = 0;
    virtual Answer<void> set(std::string_view name, std::string_view value) = 0;
    virtual Answer<void> reevaluate() = 0;
    // Whether an algorithm is held; the defaults of the model queries test it.
    virtual Answer<void> held() = 0;
    // The algorithm's model, when it keeps one.
    virtual Answer<std::optional<ModelCopy>> model() {
        if (auto h = held(); !h) return std::unexpected(std::move(h.error()));
        return std::nullopt;
    }
    // One value per row; refused by algorithms without a model.
    virtual Answer<std::vector<double>> query(Query q, const Rows& points) {
        if (auto h = held(); !h) return std::unexpected(std::move(h.error()));
        return std::unexpected(Refusal{Refusal::Kind::value,
                                       q == Query::acquisition
                                           ? "the algorithm has no acquisition function"
                                           : "the algorithm has no model of the constraints"});
    }
};

// The run's algorithm lent by pointer for one control call, and the adapter
// of its settings. Empty at every other moment.
template <class A, class S>
class Slot final : public AnySlot {
  public:
    explicit Slot(S settings) : settings_(std::move(settings)) {}

    // Stores the algorithm to lend, or empties the slot with nullptr.
    void fill(A* algorithm) {
        std::lock_guard lock(mutex_);
        held_ = algorithm;
    }

    Answer<std::string> get(std::string_view name) override {
        Value value;
        {
            std::lock_guard lock(mutex_);
            if (held_ == nullptr) return outside();
            auto got = settings_.get(static_cast<const A&>(*held_), name);
            if (!got) return std::unexpected(Refusal{Refusal::Kind::value, std::move(got.error())});
            value = std::move(*got);
        }
        return render(value);
    }

    Answer<void> set(std::string_view name, std::string_view text) override {
        std::lock_guard lock(mutex_);
        if (held_ == nullptr) return outside();
        auto done = settings_.set(*held_, name, text);
        if (!done) return std::unexpected(Refusal{Refusal::Kind::value, std::move(done.error())});
        return {};
    }

    Answer<void> reevaluate() override {
        std::lock_guard lock(mutex_);
        if (held_ == nullptr) return outside();
        if (auto s = held_->reevaluate(); !s) {
            return std::unexpected(
                Refusal{Refusal::Kind::value, errors::message(std::move(s.error()))});
        }
        return {};
    }

    Answer<void> held() override {
        std::lock_guard lock(mutex_);
        if (held_ == nullptr) return outside();
        return {};
    }

    Answer<std::optional<ModelCopy>> model() override {
        if constexpr (requires(S& s, const A& a) { s.model(a); }) {
            std::lock_guard lock(mutex_);
            if (held_ == nullptr) return outside();
            return settings_.model(static_cast<const A&>(*held_));
        } else {
            return AnySlot::model();
        }
    }

    Answer<std::vector<double>> query(Query q, const Rows& points) override {
        if constexpr (requires(S& s, const A& a) { s.query(a, q, points); }) {
            std::lock_guard lock(mutex_);
            if (held_ == nullptr) return outside();
            auto values = settings_.query(static_cast<const A&>(*held_), q, points);
            if (!values) {
                return std::unexpected(Refusal{Refusal::Kind::value, std::move(values.error())});
            }
            return std::move(*values);
        } else {
            return AnySlot::query(q, points);
        }
    }

  private:
    static std::unexpected<Refusal> outside() {
        return std::unexpected(Refusal{Refusal::Kind::runtime, std::string(OUTSIDE_CALL)});
    }

    std::mutex mutex_;
    A* held_ = nullptr;
    S settings_;
};

// Lends an algorithm to a slot for one scope; the slot is empty again on
// every way out.
template <class A, class S>
class Lend {
  public:
    Lend(Slot<A, S>& slot, A& algorithm) : slot_(slot) { slot_.fill(&algorithm); }
    ~Lend() { slot_.fill(nullptr); }
    Lend(const Lend&) = delete;
    Lend& operator=(const Lend&) = delete;

  private:
    Slot<A, S>& slot_;
};

// ---- adapters -------------------------------------------------------------------------

// A library error as the control reports it.
inline std::expected<void, std::string> reported(brenvald::Status s) {
    if (s) return {};
    return std::unexpected(errors::message(std::move(s.error())));
}

// Reads a record from the text, builds the operator from it and installs it;
// the first failure is the message and changes nothing.
template <class Record, class Build, class Install>
std::expected<void, std::string> replace(std::string_view name, std::string_view text,
                                         Build build, Install install) {
    auto record = parse<Record>(name, text);
    if (!record) return std::unexpected(std::move(record.error()));
    auto made = build(std::move(*record));
    if (!made) return std::unexpected(std::move(made.error()));
    return install(std::move(*made));
}

// Algorithms that offer no setting to control: every name is refused before
// the text is looked at.
template <class A>
struct NoSettings {
    std::expected<Value, std::string> get(const A&, std::string_view name) const {
        return std::unexpected(no_setting(name));
    }
    std::expected<void, std::string> set(A&, std::string_view name, std::string_view) const {
        return std::unexpected(no_setting(name));
    }
};

}  // namespace brenvald::assemble::control
