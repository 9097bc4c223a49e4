#pragma once
// The compact limited-memory model of the bounded quasi-Newton method:
// B = θ·I − W·M·Wᵀ with W = [Y, θ·S], kept as ring buffers of the newest
// correction pairs and their k×k inner products, so that nothing of size
// n×n is ever formed. The workspace computes one search direction from it:
// the generalized Cauchy point along the projected gradient path, then the
// Newton step of the model on the genes still free there.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "serial/codec.hpp"

namespace brenvald::algorithm::lbfgsb::model {

class Memory {
  public:
    // n genes, capacity m >= 1: zero buffers, no pairs, θ = 1.
    static Memory make(std::size_t n, std::size_t m);

    // The newest min(m, count) pairs in a memory of capacity m, from slot 0.
    Memory with_capacity(std::size_t m) const;

    // Stores s = x_new − x_old, y = g_new − g_old when s·y > eps·y·y and
    // both are finite; otherwise changes nothing and answers false.
    bool update(std::span<const double> x_new, std::span<const double> x_old,
                std::span<const double> g_new, std::span<const double> g_old, double eps);

    // Forgets every pair (the buffers keep their stale contents).
    void reset() {
        count_ = 0;
        theta_ = 1.0;
    }

    // out[j] = (stored vector j of S or Y, oldest first) · v, for j < count.
    void products(bool of_s, std::span<const double> v, std::span<double> out) const;
    // out[0..k] = Yᵀ·v, out[k..2k] = θ·Sᵀ·v.
    void w_transpose(std::span<const double> v, std::span<double> out) const;
    // out += sigma·W_R·a, W_R the rows of W listed (every row when none).
    void w_times_add(std::optional<std::span<const std::size_t>> rows, std::span<const double> a,
                     std::span<double> out, double sigma) const;

    std::size_t dimension() const { return n_; }
    std::size_t capacity() const { return m_; }
    std::size_t count() const { return count_; }
    std::size_t start() const { return start_; }
    double theta() const { return theta_; }
    // Entries by logical position (0 = oldest pair).
    double sty(std::size_t a, std::size_t b) const { return sty_[a * m_ + b]; }
    double sts(std::size_t a, std::size_t b) const { return sts_[a * m_ + b]; }
    double yty(std::size_t a, std::size_t b) const { return yty_[a * m_ + b]; }
    // Component i of the stored s or y at logical position j.
    double s(std::size_t j, std::size_t i) const { return s_[slot(j) * n_ + i]; }
    double y(std::size_t j, std::size_t i) const { return y_[slot(j) * n_ + i]; }
    // The stored vectors of logical position j, n values each.
    const double* s_of(std::size_t j) const { return s_.data() + slot(j) * n_; }
    const double* y_of(std::size_t j) const { return y_.data() + slot(j) * n_; }

    bool operator==(const Memory& o) const {
        return n_ == o.n_ && m_ == o.m_ && s_ == o.s_ && y_ == o.y_ && start_ == o.start_ &&
               count_ == o.count_ && sty_ == o.sty_ && sts_ == o.sts_ && yty_ == o.yty_ &&
               theta_ == o.theta_;
    }

    static constexpr auto saved_fields() {
        return serial::fields(&Memory::n_, &Memory::m_, &Memory::s_, &Memory::y_, &Memory::start_,
                              &Memory::count_, &Memory::sty_, &Memory::sts_, &Memory::yty_,
                              &Memory::theta_);
    }
    // Lengths agree with n and m, the ring indices are in range, θ is finite.
    static bool saved_check(Memory& m);

  private:
    std::size_t slot(std::size_t j) const { return (start_ + j) % m_; }
    // Fills the gene-major copies from s_ and y_.
    void transpose();
    // out[v][j] = (stored vector j of ring v) · x_v for j < count, for V
    // pairs at once, the rings gene-major (s_genes_ or y_genes_): each sum
    // runs over the genes in order, as a plain dot product's.
    template <std::size_t V>
    void rows_times(const std::array<const double*, V>& rings,
                    const std::array<const double*, V>& xs,
                    const std::array<double*, V>& out) const;

    std::size_t n_ = 0;
    std::size_t m_ = 1;
    std::vector<double> s_;
    std::vector<double> y_;
    std::size_t start_ = 0;
    std::size_t count_ = 0;
    std::vector<double> sty_;
    std::vector<double> sts_;
    std::vector<double> yty_;
    double theta_ = 1.0;
    // s_ and y_ gene-major (entry i · m + slot), not saved: the products with
    // every stored vector at once read them in one pass.
    std::vector<double> s_genes_;
    std::vector<double> y_genes_;
};

// Scratch of one direction computation; never saved, every buffer is
// written before it is read.
class Workspace {
  public:
    // Grows the capacities so that a computation of these sizes allocates nothing.
    void reserve(std::size_t n, std::size_t m);

    // Builds T = θ·SᵀS + L·D⁻¹·Lᵀ and factors it in place; false when T is not
    // positive definite. Needs count > 0.
    bool factor_middle(const Memory& memory);

    // out[0..2k] = M·v with the factor of factor_middle.
    static void apply_middle(const Memory& memory, std::span<const double> factor,
                             std::span<const double> v, std::span<double> out);

    // The generalized Cauchy point of the model at x inside [lower, upper].
    void cauchy_point(const Memory& memory, std::span<const double> x, std::span<const double> g,
                      std::span<const double> lower, std::span<const double> upper,
                      std::span<const std::uint8_t> fixed, std::span<double> cauchy);

    // The projected minimiser of the model over the genes free at the Cauchy
    // point; false when a reduced system cannot be factored.
    bool subspace_step(const Memory& memory, std::span<const double> x, std::span<const double> g,
                       std::span<const double> lower, std::span<const double> upper,
                       std::span<const std::uint8_t> fixed, std::span<const double> cauchy,
                       std::span<double> out);

    std::span<const double> factor() const { return factor_; }
    // Wᵀ·(x_c − x), left by cauchy_point.
    std::span<const double> correction() const { return c_; }
    std::span<const std::uint8_t> at_bound() const { return at_bound_; }

  private:
    std::vector<double> factor_;
    std::vector<double> p_;
    std::vector<double> c_;
    std::vector<double> mv_;
    std::vector<double> row_;
    std::vector<double> rhs_;
    std::vector<double> rhs_work_;
    std::vector<double> yfyf_;
    std::vector<double> sfyf_;
    std::vector<double> sasa_;
    std::vector<double> a11_;
    std::vector<double> a21_;
    std::vector<double> schur_;
    std::vector<double> g_;
    std::vector<std::pair<double, std::size_t>> breakpoints_;
    std::vector<double> d_;
    std::vector<std::uint8_t> at_bound_;
    std::vector<std::size_t> free_;
    std::vector<std::size_t> active_;
    std::vector<double> reduced_;
    std::vector<double> direction_;
};

}  // namespace brenvald::algorithm::lbfgsb::model
