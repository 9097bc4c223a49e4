/*
 * Builds a particle swarm from its settings, compares a saved swarm with a fresh one, and reads or
 * changes its inertia and acceleration by name. Given starting genomes are converted first, then
 * the settings go to the library's builder, which checks them. Failures come back as text.
 */
#include "methods/pso/builder.hpp"

#include <array>
#include <utility>

#include "assemble/checkpoints.hpp"
#include "assemble/initial.hpp"

namespace brenvald::assemble::builders {

namespace pso = brenvald::algorithm::pso;

Built<pso::Pso> build_pso(Real real, const config::algorithm::Pso& s, std::size_t objectives,
                          Objective direction) {
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    std::optional<std::vector<brenvald::genome::real::Reals>> given;
    if (s.initial_genomes) {
        // This needs the representation, so it must run before `real` is moved into the builder.
        auto g = given_genomes(real, *s.initial_genomes);
        if (!g) return std::unexpected(std::move(g.error()));
        given = std::move(*g);
    }
    pso::PsoBuilder b(std::move(real), direction);
    if (given) std::move(b).initial_genomes(std::move(*given));
    pass_settings(s, b);
    // Without a ring the builder's topology stays empty, and each particle is steered by the best
    // of the whole swarm.
    if (s.ring) std::move(b).topology(*s.ring);
    return rendered(std::move(b).build());
}

// Inertia, acceleration and max_velocity are not compared and may differ. The ring must match
// exactly: no ring differs from a ring wide enough to cover the whole swarm, though both steer
// alike.
bool same_structure(const pso::Pso& saved, const pso::Pso& fresh) {
    return saved.bounds() == fresh.bounds() && saved.objective() == fresh.objective() &&
           saved.population().size() == fresh.population().size() &&
           saved.ring() == fresh.ring();
}

}  // namespace brenvald::assemble::builders

namespace brenvald::assemble::control {

std::expected<Value, std::string> PsoSettings::get(const brenvald::algorithm::pso::Pso& pso,
                                                   std::string_view name) const {
    if (name == "inertia") return Value{pso.inertia()};
    if (name == "acceleration") {
        // Cognitive comes first, the same order in which `set` reads the pair.
        return Value{Value::Array{Value{pso.cognitive()}, Value{pso.social()}}};
    }
    return std::unexpected(no_setting(name));
}

std::expected<void, std::string> PsoSettings::set(brenvald::algorithm::pso::Pso& pso,
                                                  std::string_view name,
                                                  std::string_view text) const {
    if (name == "inertia") {
        auto w = parse<double>(name, text);
        if (!w) return std::unexpected(std::move(w.error()));
        return reported(pso.set_inertia(*w));
    }
    if (name == "acceleration") {
        // Both coefficients are read together, so changing one means giving the other again.
        auto pair = parse<std::array<double, 2>>(name, text);
        if (!pair) return std::unexpected(std::move(pair.error()));
        return reported(pso.set_acceleration((*pair)[0], (*pair)[1]));
    }
    return std::unexpected(no_setting(name));
}

}  // namespace brenvald::assemble::control
