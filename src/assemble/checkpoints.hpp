#pragma once
// A run's checkpoints: where it saves and how often, the settings text it
// saves beside the algorithm, and the image it resumes from. Resuming swaps
// the freshly built algorithm for the saved one when the settings match.
// What each algorithm type is saved as is in assemble/saved.hpp.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "checkpoint/saved.hpp"
#include "checkpoint/tags.hpp"

namespace brenvald::assemble::builders {

// What the host keeps in a run's checkpoints behind the algorithm's state
// (the rows of a run's history): written by every save, handed back when a
// run resumes from a file that holds one. Without a record a checkpoint ends
// with the state, as it always has.
class HostRecord {
  public:
    virtual ~HostRecord() = default;
    // Appends the record's bytes.
    virtual void write(std::vector<std::uint8_t>& out) const = 0;
    // Takes the bytes a resume file kept, untrusted; a refusal gives its reason.
    virtual std::expected<void, std::string> read(std::span<const std::uint8_t> bytes) = 0;
};

struct Checkpoints {
    std::string settings;                     // the run's settings text
    // Saved behind the state and read back on resume, when the host keeps one.
    std::shared_ptr<HostRecord> record;
    std::optional<std::string> path;          // where to save, as bytes
    std::uint64_t every = 0;
    std::optional<std::string> resume_path;   // as bytes, for messages
    brenvald::checkpoint::Image resume_image;  // the resume file, as read
    // Whether a save of this run has succeeded: only the first sweeps the folder for
    // the temporaries killed saves left, so a save costs the same beside many files.
    mutable bool saved = false;
    // The process whose run saves (0: any). A child forked from a callback that goes on
    // with the run saves nothing: its saves would replace the parent's, which goes on
    // too. `unsaved` notes a save left out so, for the host to say.
    ::pid_t owner = 0;
    std::shared_ptr<bool> unsaved;
};

// "{path} was saved by a run with other settings: ..."
std::string other_settings(std::string_view path);
// "can't resume from {path}: {error}"
std::string cannot_resume(std::string_view path, const brenvald::Error& error);

// Replaces `algorithm` by the one saved under `tag` in the resume image when
// the settings text matches and same(saved, fresh) holds, or gives the
// message `run` raises as ValueError. `objectives` is a multi-objective
// state's count (0 for the others). Nothing changes without a resume path.
template <class A, class Same>
std::expected<void, std::string> resume_tagged(const Checkpoints& c, std::string_view tag,
                                               std::size_t objectives, A& algorithm, Same same) {
    if (!c.resume_path) return {};
    auto saved = brenvald::checkpoint::load<A>(c.resume_image, tag, objectives);
    if (!saved) {
        const auto* e = saved.error().template get_if<brenvald::error::Checkpoint>();
        if (e != nullptr && e->reason.starts_with("holds a ")) {
            return std::unexpected(other_settings(*c.resume_path));
        }
        return std::unexpected(cannot_resume(*c.resume_path, saved.error()));
    }
    if (saved->settings != c.settings) return std::unexpected(other_settings(*c.resume_path));
    if (!same(saved->algorithm, algorithm)) {
        return std::unexpected(cannot_resume(
            *c.resume_path,
            brenvald::serial::payload_error(brenvald::serial::DecodeError::Refused)));
    }
    if (c.record && !saved->record.empty()) {
        if (auto read = c.record->read(saved->record); !read) {
            return std::unexpected(
                cannot_resume(*c.resume_path, brenvald::error::checkpoint_error(read.error())));
        }
    }
    // Settings the state leaves out come from the fresh algorithm, whose settings
    // text matched the saved one.
    if constexpr (requires { saved->algorithm.adopt_unsaved(algorithm); }) {
        saved->algorithm.adopt_unsaved(algorithm);
    }
    algorithm = std::move(saved->algorithm);
    return {};
}

// Writes the checkpoint of `algorithm` under `tag` at the run's path, the
// host's record behind the state; only the run's first save sweeps the folder.
template <class A>
brenvald::Status save_tagged(const Checkpoints& c, std::string_view tag, const A& algorithm) {
    if (c.owner != 0 && c.owner != ::getpid()) {
        if (c.unsaved) *c.unsaved = true;
        return {};
    }
    auto s = brenvald::checkpoint::save_file(
        *c.path, tag,
        [&](std::vector<std::uint8_t>& out) {
            brenvald::checkpoint::write_saved(out, c.settings, algorithm);
            if (c.record) {
                brenvald::checkpoint::write_record(
                    out, [&](std::vector<std::uint8_t>& bytes) { c.record->write(bytes); });
            }
        },
        !c.saved);
    c.saved = c.saved || s.has_value();
    return s;
}

}  // namespace brenvald::assemble::builders
