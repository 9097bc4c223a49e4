#pragma once
// Checkpoint files: the framed image (magic, version, type tag, payload,
// FNV-1a 64 checksum), the writer that replaces a file whole or not at all,
// and the reader that checks an image before any of its payload is decoded.
#include <atomic>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "fn_ref.hpp"

namespace brenvald::checkpoint {

inline constexpr std::string_view magic = "brenvald";
// The library's version text; a checkpoint resumes only with the version that saved it.
inline constexpr std::string_view version = "0.13.1";
// Largest file the reader takes in whole: a bound on the allocation a path
// can ask for.
inline constexpr std::uint64_t max_file_size = std::uint64_t{16} << 30;

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes);

// The whole image for a type tag and a payload: 27 + len(version) + N + P bytes.
std::vector<std::uint8_t> encode_image(std::string_view tag, std::span<const std::uint8_t> payload);

// The same image with the payload that `serialise` appends straight behind
// the header (one buffer, no copy); the buffer may hold bytes before it.
std::vector<std::uint8_t> build_image(std::string_view tag,
                                      FnRef<void(std::vector<std::uint8_t>&)> serialise);

// The one "truncated" error.
Error truncated();

// "{strerror} (os error {n})".
std::string os_error_text(int errnum);

// Writes the image that build_image makes at `path` (bytes): through a
// temporary file of its own beside it (the path, ".tmp" and a random
// suffix), created exclusively and never through a link, synced, then
// renamed over the path; removed after a failure. The temporary file is
// locked while it is written; a save that succeeds with `sweep` removes the
// temporaries of the same path that killed writes left, those no live writer
// holds (a run sweeps at its first save only: the sweep reads the whole
// folder). A target that exists and is neither a regular file nor a link is
// refused, nothing written.
Status save_file(std::string_view path, std::string_view tag,
                 FnRef<void(std::vector<std::uint8_t>&)> serialise, bool sweep = true);

// Why a file could not be read: an errno, or a fixed text when no system
// call was made.
struct ReadError {
    int errnum = 0;
    std::string text;
};

// A checkpoint as the reader takes it in: what the framing checks need, read
// without going past what the header declares.
struct Image {
    std::uint64_t size = 0;  // the file's length
    // Its first bytes: the magic, then the header up to the payload as far as
    // it lies before the checksum.
    std::vector<std::uint8_t> head;
    // Whether the checksum was computed, and whether it holds. A file above
    // one piece that is shorter or longer than its header declares is not
    // read past the header, so its checksum stays unknown.
    bool checksum_known = false;
    bool checksum_matches = false;
    // The payload, read only when the header declares exactly the file's size.
    std::vector<std::uint8_t> payload;
};

// The image of the regular file at `path`: its header first, then the
// payload in pieces (a large one checksummed before it is allocated),
// ending soon with ECANCELED once `cancel` is set. A
// directory gives EISDIR, any other non-regular file EINVAL, a payload to
// hold above max_file_size EFBIG, an allocation failure ENOMEM.
std::expected<Image, ReadError> read_file(std::string_view path,
                                          const std::atomic<bool>* cancel = nullptr);

// The same for an image in memory, as if it were a file's bytes.
Image image_of(std::span<const std::uint8_t> bytes);

// The type tag an image's header names, empty when its header is too short
// to name one (payload_of then says what is wrong).
std::string stored_tag(const Image& image);

// The payload of an image that holds `tag`, after the framing checks in
// their fixed order; the span lies inside `image`.
Result<std::span<const std::uint8_t>> payload_of(const Image& image, std::string_view tag);

}  // namespace brenvald::checkpoint
