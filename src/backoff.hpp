#pragma once
// A doubling back-off for guesses about shared cores: after each hit the next
// calls are held, one call taken at a time, for a while that doubles (up to
// `most`) as long as hits go on and halves (down to `least`) with each calm
// spell. Threads share it without a lock: a lost update only shifts a guess,
// never a result.
#include <algorithm>
#include <atomic>

namespace brenvald {

class Backoff {
  public:
    constexpr Backoff(int least, int most) : least_(least), most_(most), while_(least) {}

    // Whether calls are held now, without counting one.
    bool holding() const { return left_.load(std::memory_order_relaxed) > 0; }
    // Whether this call is held, counting it.
    bool take() {
        const int left = left_.load(std::memory_order_relaxed);
        if (left <= 0) return false;
        left_.store(left - 1, std::memory_order_relaxed);
        return true;
    }
    void hit() {
        const int lasting = std::min(2 * while_.load(std::memory_order_relaxed), most_);
        while_.store(lasting, std::memory_order_relaxed);
        left_.store(lasting, std::memory_order_relaxed);
    }
    // Back to a fresh start: nothing held, the shortest while.
    void reset() {
        left_.store(0, std::memory_order_relaxed);
        while_.store(least_, std::memory_order_relaxed);
    }
    void calm() {
        while_.store(std::max(least_, while_.load(std::memory_order_relaxed) / 2),
                     std::memory_order_relaxed);
    }

  private:
    int least_;
    int most_;
    std::atomic<int> left_{0};
    std::atomic<int> while_;
};

}  // namespace brenvald
