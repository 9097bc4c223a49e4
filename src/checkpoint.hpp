#pragma once
// Checkpoint files: the framed image (magic, version, type tag, payload,
// FNV-1a 64 checksum), the writer that replaces a file whole or not at all,
// and the reader that checks an image before any of its payload is decoded.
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
// Largest file the reader takes in: a bound on the allocation a path can ask for.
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

// The payload of an image that holds `tag`, after the framing checks in
// their fixed order; the span lies inside `image`.
Result<std::span<const std::uint8_t>> payload_of(std::span<const std::uint8_t> image,
                                                 std::string_view tag);

// "{strerror} (os error {n})".
std::string os_error_text(int errnum);

// Writes the image that build_image makes at `path` (bytes): through
// `<path>.tmp`, created exclusively and never through a link, synced, then
// renamed over the path. The temporary file is removed
// after a failure only when this call created it.
Status save_file(std::string_view path, std::string_view tag,
                 FnRef<void(std::vector<std::uint8_t>&)> serialise);

// Why a file could not be read: an errno, or a fixed text when no system
// call was made.
struct ReadError {
    int errnum = 0;
    std::string text;
};

// The contents of the regular file at `path`, read by its size. A directory
// gives EISDIR, any other non-regular file EINVAL, a file above
// max_file_size EFBIG, an allocation failure ENOMEM.
std::expected<std::vector<std::uint8_t>, ReadError> read_file(std::string_view path);

}  // namespace brenvald::checkpoint
