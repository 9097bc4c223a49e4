#pragma once
// The one error type of the library, and the exception for breached preconditions.
#include <cstddef>
#include <expected>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace brenvald {

namespace error {

struct MissingSetting {
    std::string_view setting;  // always a literal of the program
};
struct InvalidSetting {
    std::string_view setting;
    std::string reason;
};
struct NanFitness {};
struct InvalidFitness {
    std::string reason;
};
struct InvalidGenome {
    std::string reason;
};
struct TellWithoutAsk {};
struct FitnessCount {
    std::size_t expected;
    std::size_t got;
};
struct MigrationOutOfTurn {};
struct ReevaluationOutOfTurn {};
struct Checkpoint {
    Checkpoint(std::string r, int e = 0, std::string f = {})
        : reason(std::move(r)), errnum(e), filename(std::move(f)) {}
    std::string reason;
    // For a failed file call: its errno and the file it concerned (bytes as
    // the system names it), so a program can tell the cause apart.
    int errnum;
    std::string filename;
};

using Kind = std::variant<MissingSetting, InvalidSetting, NanFitness, InvalidFitness, InvalidGenome,
                          TellWithoutAsk, FitnessCount, MigrationOutOfTurn, ReevaluationOutOfTurn,
                          Checkpoint>;

// A plain value, moved from producer to consumer.
class Error {
public:
    template <class V>
        requires std::is_constructible_v<Kind, V&&>
    Error(V&& v) : kind_(std::forward<V>(v)) {}
    // Compiled once: moving the variant inline makes GCC 12 warn that the
    // strings of the alternatives not held may be used uninitialised.
    Error(Error&&) noexcept;
    Error(const Error&) = default;
    Error& operator=(Error&&) noexcept = default;
    Error& operator=(const Error&) = default;
    ~Error() = default;

    const Kind& kind() const { return kind_; }
    Kind& kind() { return kind_; }
    std::size_t index() const { return kind_.index(); }
    template <class V>
    bool is() const {
        return std::holds_alternative<V>(kind_);
    }
    template <class V>
    const V* get_if() const {
        return std::get_if<V>(&kind_);
    }

    // What a user reads.
    std::string text() const;
    // Structural form, for reports of internal consistency failures.
    std::string debug() const;

private:
    Kind kind_;
};

static_assert(std::variant_size_v<Kind> == 10);
static_assert(std::is_same_v<std::variant_alternative_t<9, Kind>, Checkpoint>);

inline Error invalid_setting(std::string_view setting, std::string reason) {
    return Error(InvalidSetting{setting, std::move(reason)});
}
inline Error missing_setting(std::string_view setting) { return Error(MissingSetting{setting}); }
inline Error invalid_genome(std::string reason) { return Error(InvalidGenome{std::move(reason)}); }
inline Error invalid_fitness(std::string reason) { return Error(InvalidFitness{std::move(reason)}); }
inline Error checkpoint_error(std::string reason) { return Error(Checkpoint{std::move(reason)}); }
inline Error checkpoint_error(std::string reason, int errnum, std::string filename) {
    return Error(Checkpoint{std::move(reason), errnum, std::move(filename)});
}

}  // namespace error

using error::Error;

template <class T>
using Result = std::expected<T, Error>;

// Status of an operation that yields nothing on success.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// A breached precondition: a programming error, never an input error.
// The binding turns it into SystemError; nothing aborts the process.
struct Bug : std::logic_error {
    using std::logic_error::logic_error;
};

// Stops with a fixed message when a caller-guaranteed precondition fails.
inline void expect(bool ok, const char* message) {
    if (!ok) throw Bug(message);
}

// Unwraps a result that the code has already proved cannot fail.
template <class T>
T proven(Result<T> r, const char* what) {
    if (!r) throw Bug(std::string(what) + ": " + r.error().debug());
    return std::move(*r);
}

}  // namespace brenvald
