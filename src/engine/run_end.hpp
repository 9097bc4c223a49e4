#pragma once
// How a run of either engine ends: with its outcome, or with the error that
// ended it. A failed checkpoint write still keeps the outcome as the run
// stood, so that a long run's answer is not lost with the file.
#include <optional>
#include <utility>

#include "error.hpp"

namespace brenvald::engine {

template <class O>
class RunEnd {
  public:
    RunEnd(O outcome) : result_(std::move(outcome)) {}
    RunEnd(std::unexpected<Error> error) : result_(std::move(error)) {}
    // An error beside the outcome the run had reached.
    static RunEnd failed_keeping(Error error, O outcome) {
        RunEnd end{std::unexpected<Error>(std::move(error))};
        end.kept_.emplace(std::move(outcome));
        return end;
    }

    bool has_value() const { return result_.has_value(); }
    explicit operator bool() const { return has_value(); }
    O& operator*() & { return *result_; }
    const O& operator*() const& { return *result_; }
    O&& operator*() && { return *std::move(result_); }
    O* operator->() { return &*result_; }
    const O* operator->() const { return &*result_; }
    const Error& error() const& { return result_.error(); }
    Error&& error() && { return std::move(result_).error(); }

    // Beside an error only: the outcome the run had reached; null otherwise.
    const O* kept() const { return kept_ ? &*kept_ : nullptr; }
    std::optional<O> take_kept() && { return std::move(kept_); }

    Result<O>& result() & { return result_; }
    Result<O>&& result() && { return std::move(result_); }

  private:
    Result<O> result_;
    std::optional<O> kept_;
};

}  // namespace brenvald::engine
