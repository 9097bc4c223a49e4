#include "assemble/checkpoints.hpp"

#include "text/fill.hpp"
#include "text/lossy.hpp"

namespace brenvald::assemble::builders {

std::string other_settings(std::string_view path) {
    return brenvald::text::fill(
        "{} was saved by a run with other settings: resume with the genome, objectives and "
        "algorithm settings that saved it (the fitness function, the stop conditions, the "
        "callbacks and the checkpoint can change)",
        brenvald::text::lossy_utf8(path));
}

std::string cannot_resume(std::string_view path, const brenvald::Error& error) {
    return brenvald::text::fill("can't resume from {}: {}", brenvald::text::lossy_utf8(path),
                                error.text());
}

}  // namespace brenvald::assemble::builders
