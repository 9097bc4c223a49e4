#pragma once
// Where the gradient of the score comes from: supplied with each evaluation,
// or computed from finite differences over a stencil of points placed inside
// the bounds around a center.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/extras.hpp"
#include "error.hpp"
#include "genome/real.hpp"
#include "serial/codec.hpp"

namespace brenvald::gradient {

// sqrt(2^-52) and the double nearest cbrt(2^-52).
inline constexpr double FORWARD_STEP = 1.4901161193847656e-08;
inline constexpr double CENTRAL_STEP = 6.0554544523933395e-06;
// Free genes up to which Auto falls back to forward differences.
inline constexpr std::uint64_t AUTO_LIMIT = 10000;

namespace source {
struct Auto {
    friend bool operator==(const Auto&, const Auto&) = default;
};
struct Supplied {
    friend bool operator==(const Supplied&, const Supplied&) = default;
};
struct Forward {
    std::optional<double> step;
    static constexpr auto saved_fields() { return serial::fields(&Forward::step); }
};
struct Central {
    std::optional<double> step;
    static constexpr auto saved_fields() { return serial::fields(&Central::step); }
};
}  // namespace source

// The variant index is the saved index.
struct Gradients : std::variant<source::Auto, source::Supplied, source::Forward, source::Central> {
    using variant::variant;
    Gradients(variant v) : variant(std::move(v)) {}

    // Against what the fitness function provides; InvalidSetting "gradients".
    Result<Gradients> resolve(const engine::Provided& provided,
                              const genome::real::Real& representation) const;
    // "Auto", "Supplied", "Forward { step: Some(1e-6) }", ...
    std::string debug() const;
    // "auto", "supplied", "forward", "central".
    std::string_view name() const;
    // Same variant, and for the differences both steps absent or both equal.
    bool same_as(const Gradients& other) const;
};

// InvalidSetting "gradients" unless the step is finite and above 0.
Status check_step(double step);

class Stencil {
  public:
    // `gradients` must be Forward or Central.
    static Result<Stencil> make(const genome::real::Real& representation,
                                const Gradients& gradients);

    // Stores the center and places every point; changes nothing on failure.
    Status set_center(std::span<const double> center);
    // Point k as a whole genome.
    Status write_point(std::size_t k, std::span<double> out) const;
    // One value per point, in point order; fixed genes get 0.
    Status gradient(std::span<const double> values, double center_value,
                    std::span<double> out) const;

    std::size_t point_count() const { return central_ ? 2 * free_.size() : free_.size(); }
    bool central() const { return central_; }
    double step() const { return step_; }
    const std::vector<std::pair<double, double>>& bounds() const { return bounds_; }
    const std::vector<std::size_t>& free() const { return free_; }
    const std::vector<double>& center() const { return center_; }
    const std::vector<std::pair<double, double>>& points() const { return points_; }
    const std::vector<std::pair<double, double>>& offsets() const { return offsets_; }

    // The stored bounds and free genes are the representation's, and the
    // other vectors have their sizes.
    bool fits(const genome::real::Real& representation) const;

    friend bool operator==(const Stencil&, const Stencil&) = default;

    static constexpr auto saved_fields() {
        return serial::fields(&Stencil::central_, &Stencil::step_, &Stencil::bounds_,
                              &Stencil::free_, &Stencil::center_, &Stencil::points_,
                              &Stencil::offsets_);
    }

    // Empty; what the saved-state reader fills.
    Stencil() = default;

  private:
    bool central_ = false;
    double step_ = FORWARD_STEP;
    std::vector<std::pair<double, double>> bounds_;
    std::vector<std::size_t> free_;
    std::vector<double> center_;
    std::vector<std::pair<double, double>> points_;
    std::vector<std::pair<double, double>> offsets_;
};

}  // namespace brenvald::gradient

namespace brenvald::serial {

template <>
struct Codec<gradient::Gradients> {
    using V = gradient::Gradients::variant;
    static void write(Writer& w, const gradient::Gradients& g) {
        serial::write(w, static_cast<const V&>(g));
    }
    static Decoded<gradient::Gradients> read(Reader& r) {
        auto v = serial::read<V>(r);
        if (!v) return fail(v.error());
        return gradient::Gradients(std::move(*v));
    }
};

}  // namespace brenvald::serial
