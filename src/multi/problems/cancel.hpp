#pragma once
// A request to stop a long front computation: the caller that can be
// interrupted sets a flag for the calling thread, and the unbounded-looking
// front loops look at it and end early; their result is then dropped.
#include <atomic>

namespace brenvald::multi::problems {

// Installs `flag` as this thread's stop request for the scope's lifetime.
class CancelScope {
  public:
    explicit CancelScope(const std::atomic<bool>& flag);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

  private:
    const std::atomic<bool>* previous_;
};

// Whether this thread's computation was asked to stop.
bool cancel_requested();

}  // namespace brenvald::multi::problems
