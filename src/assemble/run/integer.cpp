// `run` on integer vectors: the algorithms with operators, Bo and De.
#include "methods/de/builder.hpp"
#include "assemble/run/dispatch.hpp"

namespace brenvald::assemble {

Finished run_integer_de(genome::integer::Integer rep, const cfg::De& record, Context& ctx) {
    // The lambda moves rep out, so it must run only once, and nothing below may read rep.
    auto built = unlocked(ctx, [&] {
        return builders::build_integer_de(std::move(rep), record, ctx.objectives.size(),
                                          direction(ctx));
    });
    // A build error becomes the run's refusal, before any checkpoint is resumed.
    if (!built) return refuse(std::move(built.error()));
    return generational(std::move(*built), ctx, control::IntegerDeSettings{});
}

// Instantiates the shared templates for integer genomes, so other sources can link to them.
template Finished with_operators(const IntegerKind&, Built<genome::integer::Integer>,
                                 cfg::Algorithm, Context&);
template Finished run_bo(genome::integer::Integer, const cfg::Bo&, Context&);

}  // namespace brenvald::assemble
