/*
 * Passes each selection call to the operator held in the variant through std::visit. A Tarpeian
 * selection holds an inner selection of the same variant type, so InnerSelect keeps it behind a
 * pointer, and nesting stops at one level. RepeatedSelect does the work on the whole pool once and
 * reuses it for later picks.
 */
#include "operator/choice.hpp"

namespace brenvald::op {

InnerSelect::InnerSelect(AnySelect s) {
    expect(s.index() != AnySelect::TARPEIAN, "a Tarpeian selection in a Tarpeian one");
    box_ = std::make_unique<AnySelect>(std::move(s));
}

InnerSelect::InnerSelect(const InnerSelect& other)
    : box_(other.box_ ? std::make_unique<AnySelect>(*other.box_) : nullptr) {}

InnerSelect& InnerSelect::operator=(const InnerSelect& other) {
    // The copy is made before the old box is released, so a failed allocation leaves this one
    // unchanged.
    if (this != &other) box_ = other.box_ ? std::make_unique<AnySelect>(*other.box_) : nullptr;
    return *this;
}

// A moved-from InnerSelect has an empty box: copying and comparing accept it, but get must not be
// called on it.
InnerSelect::InnerSelect(InnerSelect&&) noexcept = default;
InnerSelect& InnerSelect::operator=(InnerSelect&&) noexcept = default;
InnerSelect::~InnerSelect() = default;

std::vector<std::size_t> InnerSelect::select(const select::Pool& pool, fitness::Objective direction,
                                             std::size_t count, rng::StreamRng& rng) const {
    expect(box_ && box_->index() != AnySelect::TARPEIAN, "a Tarpeian selection in a Tarpeian one");
    return box_->select(pool, direction, count, rng);
}

bool operator==(const InnerSelect& a, const InnerSelect& b) {
    if (!a.box_ || !b.box_) return !a.box_ && !b.box_;
    return *a.box_ == *b.box_;
}

bool AnySelect::valid() const {
    return std::visit(
        [](const auto& s) -> bool {
            using S = std::remove_cvref_t<decltype(s)>;
            if constexpr (std::is_same_v<S, select::Tarpeian<InnerSelect>>) {
                const AnySelect& inner = s.inner().get();
                // The index test comes first, so the recursion goes one level deep at most.
                return inner.index() != TARPEIAN && inner.valid() &&
                       select::check_tarpeian_rate(s.rate()).has_value();
            } else {
                return select::valid(s);
            }
        },
        v_);
}

std::vector<std::size_t> AnySelect::select(const select::Pool& pool, fitness::Objective direction,
                                           std::size_t count, rng::StreamRng& rng) const {
    return std::visit([&](const auto& s) { return s.select(pool, direction, count, rng); }, v_);
}

std::vector<std::size_t> RepeatedSelect::select(std::size_t count, rng::StreamRng& rng) {
    return std::visit(
        [&](const auto& s) -> std::vector<std::size_t> {
            using S = std::remove_cvref_t<decltype(s)>;
            if constexpr (std::is_same_v<S, select::Tarpeian<InnerSelect>>) {
                return s.select(pool_, direction_, count, rng);
            } else {
                // Filled by the first pick and kept, so a later change to the pool would go
                // unnoticed.
                if (!prepared_) prepared_ = select::prepare(s, pool_, direction_);
                // draw_shuffled is used for a Tournament alone; the other selections ignore
                // shuffled_.
                if constexpr (std::is_same_v<S, select::Tournament>) {
                    if (shuffled_) return select::draw_shuffled(s, *prepared_, count, rng);
                }
                return select::draw(s, *prepared_, count, rng);
            }
        },
        select_->variant());
}

}  // namespace brenvald::op
