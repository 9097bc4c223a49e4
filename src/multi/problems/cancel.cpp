/*
 * Keeps a thread-local pointer to the innermost scope's borrowed flag; scopes must end in reverse
 * order because each destructor restores its predecessor.
 */
#include "multi/problems/cancel.hpp"

namespace brenvald::multi::problems {

namespace {
thread_local const std::atomic<bool>* current = nullptr;
}  // namespace

CancelScope::CancelScope(const std::atomic<bool>& flag) : previous_(current) { current = &flag; }
CancelScope::~CancelScope() { current = previous_; }

bool cancel_requested() {
    return current != nullptr && current->load(std::memory_order_relaxed);
}

}  // namespace brenvald::multi::problems
