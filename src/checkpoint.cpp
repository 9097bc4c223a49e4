/*
 * Frames a payload as magic, version, type tag, length, payload and checksum, and moves such
 * images to and from disk. Saving builds the whole image in memory, writes and syncs it under a
 * temporary name, then renames it over the target, so a failure before the rename leaves the old
 * file as it was. Reading is two separate steps: read_file returns raw bytes without looking at
 * them, and payload_of must then accept them before the payload is decoded. Both directions share
 * the same little-endian helpers and hash, so a change to the layout has to be made in the builder
 * and the checker together.
 */
#include "checkpoint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "text/fill.hpp"
#include "text/lossy.hpp"

namespace brenvald::checkpoint {

namespace {

constexpr std::uint64_t fnv_basis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;

// Low byte first, whatever the host's byte order: 300 in 2 bytes gives 0x2C, 0x01. Bits above the
// given width are dropped, so the caller has to know that the value fits.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

std::uint64_t get_le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    // Widened before the shift, since shifting a promoted int by 32 or more would be undefined.
    for (int k = 0; k < bytes; ++k) v |= std::uint64_t{p[k]} << (8 * k);
    return v;
}

std::string_view as_text(std::span<const std::uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

Error failed(std::string reason) { return error::checkpoint_error(std::move(reason)); }

constexpr std::string_view nul_in_name = "file name contained an unexpected NUL byte";

// Writes all of `bytes`, going on after partial and interrupted writes.
Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(failed(text::fill("can't write: {}", os_error_text(errno))));
        }
        // Zero bytes written makes no progress, so going on could loop forever.
        if (n == 0) return fail(failed("can't write: failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Opens a new file at `tmp`: a stale one (or a link planted there) is
// unlinked first, never written through; one retry when another appears.
int create_exclusive(const std::string& tmp) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        ::unlink(tmp.c_str());
        int fd;
        do {
            fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    // errno is still EEXIST here, and save_file puts it in its message.
    return -1;
}

}  // namespace

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = fnv_basis;
    for (std::uint8_t b : bytes) {
        // Xor before multiply is what makes this the 1a variant; the product wraps modulo 2^64.
        // Empty input gives the basis.
        h ^= b;
        h *= fnv_prime;
    }
    return h;
}

namespace {

// The header up to the payload, with room for P; the payload is appended
// after it, then `finish` fills in P and the checksum.
std::vector<std::uint8_t> begin_image(std::string_view tag, std::size_t payload_hint) {
    // The tag's length is stored in two bytes, so a longer tag would be cut to a wrong length.
    expect(tag.size() <= 0xFFFF, "type tag longer than 65535 bytes");
    std::vector<std::uint8_t> out;
    // 27 is the fixed part: 8 magic, 1 version length, 2 tag length, 8 payload length and 8
    // checksum.
    out.reserve(27 + version.size() + tag.size() + payload_hint);
    // Not an insert: GCC 12 reports one into an empty vector as an overflow.
    out.assign(magic.begin(), magic.end());
    out.push_back(static_cast<std::uint8_t>(version.size()));
    out.insert(out.end(), version.begin(), version.end());
    put_le(out, tag.size(), 2);
    out.insert(out.end(), tag.begin(), tag.end());
    // Placeholder for the payload length, which isn't known until the payload has been appended.
    put_le(out, 0, 8);
    return out;
}

void finish_image(std::vector<std::uint8_t>& image, std::size_t payload_start) {
    const std::uint64_t p = image.size() - payload_start;
    for (int k = 0; k < 8; ++k) {
        // The length field is the 8 bytes just before the payload. It has to be filled in before
        // the hash below, which covers it.
        image[payload_start - 8 + k] = static_cast<std::uint8_t>(p >> (8 * k));
    }
    put_le(image, fnv1a64(std::span(image).subspan(8)), 8);
}

}  // namespace

std::vector<std::uint8_t> encode_image(std::string_view tag,
                                       std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out = begin_image(tag, payload.size() + 8);
    const std::size_t start = out.size();
    out.insert(out.end(), payload.begin(), payload.end());
    finish_image(out, start);
    return out;
}

std::vector<std::uint8_t> build_image(std::string_view tag,
                                      FnRef<void(std::vector<std::uint8_t>&)> serialise) {
    std::vector<std::uint8_t> image = begin_image(tag, 0);
    const std::size_t start = image.size();
    // The callback may only append: the length is measured from `start`, and the header already
    // lies before it.
    serialise(image);
    finish_image(image, start);
    return image;
}

Error truncated() { return failed("truncated"); }

Result<std::span<const std::uint8_t>> payload_of(std::span<const std::uint8_t> image,
                                                 std::string_view tag) {
    const std::size_t n = image.size();
    if (n < 8 || as_text(image.first(8)) != magic) return fail(failed("not a brenvald checkpoint"));
    if (n < 16) return fail(truncated());
    const std::size_t end = n - 8;  // the checksummed region is [8, end)
    if (fnv1a64(image.subspan(8, end - 8)) != get_le(image.data() + end, 8)) {
        return fail(failed("corrupted or truncated: the checksum doesn't match"));
    }
    // Magic and checksum alone leave an empty region, so byte 8 read below would belong to the
    // checksum.
    if (n == 16) return fail(truncated());
    const std::size_t l = image[8];
    // Each length is checked against `end` before the bytes it covers are read. With the 6-byte
    // version and a 3-byte tag, the tag length is at 15, the tag at 17, the payload length at 20
    // and the payload at 28.
    if (9 + l > end) return fail(truncated());
    const auto stored_version = image.subspan(9, l);
    if (as_text(stored_version) != version) {
        return fail(failed(text::fill(
            "saved by brenvald {}, but this is brenvald {}: a checkpoint resumes with the "
            "version that saved it",
            text::lossy_utf8(as_text(stored_version)), version)));
    }
    if (11 + l > end) return fail(truncated());
    const std::size_t nt = get_le(image.data() + 9 + l, 2);
    if (11 + l + nt > end) return fail(truncated());
    const auto stored_tag = image.subspan(11 + l, nt);
    if (as_text(stored_tag) != tag) {
        return fail(failed(
            text::fill("holds a {}, not a {}", text::lossy_utf8(as_text(stored_tag)), tag)));
    }
    if (19 + l + nt > end) return fail(truncated());
    const std::uint64_t p = get_le(image.data() + 11 + l + nt, 8);
    const std::size_t start = 19 + l + nt;
    // The length must match exactly, so surplus bytes before the checksum are refused as well as
    // missing ones.
    if (p != end - start) return fail(truncated());
    return image.subspan(start, end - start);
}

std::string os_error_text(int errnum) {
    return text::fill("{} (os error {})", std::strerror(errnum), errnum);
}

Status save_file(std::string_view path, std::string_view tag,
                 FnRef<void(std::vector<std::uint8_t>&)> serialise) {
    // Beside the target, hence normally on the same file system, as rename needs.
    std::string tmp(path);
    tmp += ".tmp";
    // The system calls stop at the first NUL and would act on a shorter path.
    if (tmp.find('\0') != std::string::npos) {
        return fail(failed(text::fill("can't create {}: {}", text::lossy_utf8(tmp), nul_in_name)));
    }
    const int fd = create_exclusive(tmp);
    if (fd < 0) {
        return fail(failed(
            text::fill("can't create {}: {}", text::lossy_utf8(tmp), os_error_text(errno))));
    }
    // From here on the temporary file is ours: every failure removes it.
    struct Cleanup {
        int fd;
        const std::string& tmp;
        bool done = false;
        // Also runs when `serialise` throws. `tmp` is declared earlier, so it outlives this
        // reference.
        ~Cleanup() {
            if (fd >= 0) ::close(fd);
            if (!done) ::unlink(tmp.c_str());
        }
    } cleanup{fd, tmp};

    {
        const std::vector<std::uint8_t> image = build_image(tag, serialise);
        if (auto w = write_all(fd, image); !w) return w;
    }
    int r;
    do {
        // Synced before the rename, so that after a crash the target's name doesn't stand for data
        // that never reached the disk.
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        return fail(failed(
            text::fill("can't sync {}: {}", text::lossy_utf8(tmp), os_error_text(errno))));
    }
    if (::rename(tmp.c_str(), std::string(path).c_str()) != 0) {
        return fail(failed(text::fill("can't replace {}: {}", text::lossy_utf8(path),
                                      os_error_text(errno))));
    }
    // The temporary name is gone after the rename; an unlink now could remove a file that another
    // save has since created there.
    cleanup.done = true;
    return {};
}

std::expected<std::vector<std::uint8_t>, ReadError> read_file(std::string_view path) {
    const std::string p(path);
    if (p.find('\0') != std::string::npos) {
        return std::unexpected(ReadError{0, std::string(nul_in_name)});
    }
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the type check below
        // then refuses it.
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(ReadError{errno, {}});
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(ReadError{errno, {}});
    if (S_ISDIR(st.st_mode)) return std::unexpected(ReadError{EISDIR, {}});
    if (!S_ISREG(st.st_mode)) return std::unexpected(ReadError{EINVAL, {}});
    // The sign is tested first, because the cast would turn a negative size into a huge one.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_file_size) {
        return std::unexpected(ReadError{EFBIG, {}});
    }
    std::vector<std::uint8_t> out;
    try {
        // The size is fixed here: bytes added to the file later are not read.
        out.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return std::unexpected(ReadError{ENOMEM, {}});
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(ReadError{errno, {}});
        }
        if (n == 0) break;  // shrank while read: the reader reports what is missing
        done += static_cast<std::size_t>(n);
    }
    // Drops the zero-filled tail when the file ended early.
    out.resize(done);
    return out;
}

}  // namespace brenvald::checkpoint
