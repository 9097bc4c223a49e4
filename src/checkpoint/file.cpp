#include "checkpoint/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>

#include "text/fill.hpp"
#include "text/lossy.hpp"

namespace brenvald::checkpoint {

namespace {

constexpr std::uint64_t fnv_basis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;

void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

std::uint64_t get_le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= std::uint64_t{p[k]} << (8 * k);
    return v;
}

std::string_view as_text(std::span<const std::uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

Error failed(std::string reason) { return error::checkpoint_error(std::move(reason)); }

// A failed file call on `file`, with its errno.
Error file_failed(std::string reason, int errnum, const std::string& file) {
    return error::checkpoint_error(std::move(reason), errnum, file);
}

constexpr std::string_view nul_in_name = "file name contained an unexpected NUL byte";

// Writes all of `bytes`, going on after partial and interrupted writes.
Status write_all(int fd, std::span<const std::uint8_t> bytes, const std::string& file) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            return fail(file_failed(text::fill("can't write: {}", os_error_text(e)), e, file));
        }
        if (n == 0) return fail(failed("can't write: failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

constexpr std::size_t suffix_digits = 12;

// A name no other write uses: the target's, ".tmp" and a random suffix.
std::string temporary_name(std::string_view path) {
    std::uint64_t r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
        // No entropy yet: the clock, the process and a count still differ
        // between writers, and O_EXCL catches what is left.
        static std::atomic<std::uint64_t> count{0};
        r = static_cast<std::uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<std::uint64_t>(::getpid()) << 40) ^ (count.fetch_add(1) * fnv_prime);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(path);
    out += ".tmp.";
    for (std::size_t k = 0; k < suffix_digits; ++k) out += digits[(r >> (4 * k)) & 15];
    return out;
}

// Locks a new temporary file for its write, which a later save's sweep
// then leaves be: false when a sweep took it first (holding its lock, or
// having removed it). On a file system without locks nothing sweeps it.
bool held_for_the_write(int fd) {
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return errno != EWOULDBLOCK;
    struct stat st {};
    return ::fstat(fd, &st) != 0 || st.st_nlink > 0;
}

// Creates this write's temporary file, never through a link, and holds its
// lock until the write ends; a new name after a clash with another
// writer's, or with a sweep.
int create_exclusive(std::string_view path, std::string& tmp) {
    for (int attempt = 0;; ++attempt) {
        tmp = temporary_name(path);
        int fd;
        do {
            fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno != EEXIST || attempt == 8) return fd;
            continue;
        }
        if (held_for_the_write(fd) || attempt == 8) return fd;
        ::close(fd);
        ::unlink(tmp.c_str());
    }
}

// Whether `name` is one temporary_name gives for the file `base`.
bool temporary_of(std::string_view name, std::string_view base) {
    if (name.size() != base.size() + 5 + suffix_digits || !name.starts_with(base)) return false;
    name.remove_prefix(base.size());
    if (!name.starts_with(".tmp.")) return false;
    name.remove_prefix(5);
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes what writes to `target` that ended without finishing (a process
// killed while it saved) left beside it: regular files under the names of
// its temporaries whose lock no live writer holds. Links, folders and
// devices under those names stay, as does every other name.
void remove_leftovers(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : target.substr(0, slash);
    const std::string_view base =
        slash == std::string::npos ? std::string_view(target)
                                   : std::string_view(target).substr(slash + 1);
    if (base.empty()) return;
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    DIR* dir = ::fdopendir(dfd);
    if (dir == nullptr) {
        ::close(dfd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!temporary_of(entry->d_name, base)) continue;
        struct stat seen {};
        if (::fstatat(dfd, entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(seen.st_mode)) {
            continue;
        }
        const int fd =
            ::openat(dfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        struct stat now {};
        // Locked, then still the same file under that name: a writer that
        // renamed it meanwhile made it its target.
        if (::fstat(fd, &held) == 0 && same_file(held, seen) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dfd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(now, held)) {
            ::unlinkat(dfd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

std::uint64_t fnv_update(std::uint64_t h, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= fnv_prime;
    }
    return h;
}

}  // namespace

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) { return fnv_update(fnv_basis, bytes); }

namespace {

// The header up to the payload, with room for P; the payload is appended
// after it, then `finish` fills in P and the checksum.
std::vector<std::uint8_t> begin_image(std::string_view tag, std::size_t payload_hint) {
    expect(tag.size() <= 0xFFFF, "type tag longer than 65535 bytes");
    const std::size_t header = 19 + version.size() + tag.size();
    std::vector<std::uint8_t> out;
    out.reserve(header + payload_hint + 8);
    out.resize(header);  // P stays 0 until `finish`
    std::uint8_t* at = std::copy(magic.begin(), magic.end(), out.data());
    *at++ = static_cast<std::uint8_t>(version.size());
    at = std::copy(version.begin(), version.end(), at);
    *at++ = static_cast<std::uint8_t>(tag.size());
    *at++ = static_cast<std::uint8_t>(tag.size() >> 8);
    std::copy(tag.begin(), tag.end(), at);
    return out;
}

void finish_image(std::vector<std::uint8_t>& image, std::size_t payload_start) {
    const std::uint64_t p = image.size() - payload_start;
    for (int k = 0; k < 8; ++k) {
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
    serialise(image);
    finish_image(image, start);
    return image;
}

Error truncated() { return failed("truncated"); }

std::string stored_tag(const Image& image) {
    const std::vector<std::uint8_t>& head = image.head;
    if (head.size() < 9) return {};
    const std::size_t l = head[8];
    if (head.size() < 11 + l) return {};
    const std::size_t nt = get_le(head.data() + 9 + l, 2);
    if (head.size() < 11 + l + nt) return {};
    return std::string(as_text(std::span(head).subspan(11 + l, nt)));
}

Result<std::span<const std::uint8_t>> payload_of(const Image& image, std::string_view tag) {
    // The reader keeps the header bytes that lie before the checksum, so
    // every field read below is in `head` once its bound has been checked.
    const std::uint64_t n = image.size;
    const std::vector<std::uint8_t>& head = image.head;
    if (n < 8 || as_text(std::span(head).first(8)) != magic) {
        return fail(failed("not a brenvald checkpoint"));
    }
    if (n < 16) return fail(truncated());
    const auto mismatch = [] {
        return fail(failed("corrupted or truncated: the checksum doesn't match"));
    };
    if (image.checksum_known && !image.checksum_matches) return mismatch();
    if (n == 16) return fail(truncated());
    const std::uint64_t end = n - 8;  // the checksummed region is [8, end)
    const std::size_t l = head[8];
    if (9 + l > end) return fail(truncated());
    const auto stored_version = std::span(head).subspan(9, l);
    if (as_text(stored_version) != version) {
        return fail(failed(text::fill(
            "saved by brenvald {}, but this is brenvald {}: a checkpoint resumes with the "
            "version that saved it",
            text::lossy_utf8(as_text(stored_version)), version)));
    }
    if (11 + l > end) return fail(truncated());
    const std::size_t nt = get_le(head.data() + 9 + l, 2);
    if (11 + l + nt > end) return fail(truncated());
    const auto stored_tag = std::span(head).subspan(11 + l, nt);
    if (as_text(stored_tag) != tag) {
        return fail(failed(
            text::fill("holds a {}, not a {}", text::lossy_utf8(as_text(stored_tag)), tag)));
    }
    if (19 + l + nt > end) return fail(truncated());
    const std::uint64_t p = get_le(head.data() + 11 + l + nt, 8);
    const std::uint64_t start = 19 + l + nt;
    if (p != end - start) {
        // Unread past its header, a file is truncated when it is shorter
        // than it declares and damaged when it is longer: its version and
        // its type tag are still told, as when the checksum holds.
        if (image.checksum_known || p > end - start) return fail(truncated());
        return mismatch();
    }
    return std::span<const std::uint8_t>(image.payload);
}

std::string os_error_text(int errnum) {
    return text::fill("{} (os error {})", std::strerror(errnum), errnum);
}

Status save_file(std::string_view path, std::string_view tag,
                 FnRef<void(std::vector<std::uint8_t>&)> serialise, bool sweep) {
    const std::string target(path);
    if (target.find('\0') != std::string::npos) {
        return fail(failed(text::fill("can't create {}: {}",
                                      text::lossy_utf8(temporary_name(path)), nul_in_name)));
    }
    // Only a file or a link is replaced: a device or a pipe never.
    struct stat st {};
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        if (!S_ISDIR(st.st_mode)) {
            // EINVAL, as the resume reader gives a file that is not a regular one.
            return fail(file_failed(
                text::fill("can't replace {}: not a regular file", text::lossy_utf8(path)),
                EINVAL, target));
        }
        return fail(file_failed(
            text::fill("can't replace {}: {}", text::lossy_utf8(path), os_error_text(EISDIR)),
            EISDIR, target));
    }
    std::string tmp;
    const int fd = create_exclusive(path, tmp);
    if (fd < 0) {
        const int e = errno;
        return fail(file_failed(
            text::fill("can't create {}: {}", text::lossy_utf8(tmp), os_error_text(e)), e, target));
    }
    // From here on the temporary file is ours: every failure removes it.
    struct Cleanup {
        int fd;
        const std::string& tmp;
        bool done = false;
        ~Cleanup() {
            if (fd >= 0) ::close(fd);
            if (!done) ::unlink(tmp.c_str());
        }
    } cleanup{fd, tmp};

    // A file replaced keeps its permissions; a new one (or one in place of
    // a link) has those the umask leaves.
    if (exists && S_ISREG(st.st_mode) && ::fchmod(fd, st.st_mode & 07777) != 0) {
        const int e = errno;
        return fail(file_failed(
            text::fill("can't create {}: {}", text::lossy_utf8(tmp), os_error_text(e)), e, target));
    }
    {
        const std::vector<std::uint8_t> image = build_image(tag, serialise);
        if (auto w = write_all(fd, image, target); !w) return w;
    }
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int e = errno;
        return fail(file_failed(
            text::fill("can't sync {}: {}", text::lossy_utf8(tmp), os_error_text(e)), e, target));
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        return fail(file_failed(
            text::fill("can't replace {}: {}", text::lossy_utf8(path), os_error_text(e)), e,
            target));
    }
    cleanup.done = true;
    if (sweep) remove_leftovers(target);
    return {};
}

namespace {

// Fills `into` with the source's bytes from offset `at`: 0, an errno, or -1
// when the source ends first.
using ReadAt = FnRef<int(std::uint64_t at, std::span<std::uint8_t> into)>;

constexpr std::size_t piece_size = std::size_t{1} << 20;

// The image of a source of `n` bytes: the magic, the header as far as it
// lies before the checksum, the checksum, then the payload when the header
// declares exactly the bytes there are. A file above one piece that is
// shorter or longer than its header declares is not read on, its checksum
// left unknown; a payload above one piece is
// hashed through that piece before it is allocated, then read and hashed
// again; one that changes or ends early while read fails the checksum too.
std::expected<Image, ReadError> take(std::uint64_t n, ReadAt read,
                                     const std::atomic<bool>* cancel) {
    Image image;
    image.size = n;
    auto& head = image.head;
    head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(n, 8)));
    if (const int e = read(0, head); e != 0) {
        if (e > 0) return std::unexpected(ReadError{e, {}});
        image.size = 0;  // gone: nothing to check
        return image;
    }
    if (n < 16 || as_text(head) != magic) return image;

    const std::uint64_t end = n - 8;
    // Grows `head` to `want` bytes (never past `end`); false when it can't.
    int failure = 0;
    auto extend = [&](std::uint64_t want) {
        want = std::min(want, end);
        if (want <= head.size()) return true;
        const std::size_t from = head.size();
        head.resize(static_cast<std::size_t>(want));
        failure = read(from, std::span(head).subspan(from));
        return failure == 0;
    };
    std::uint64_t header_end = 9;
    bool whole = extend(header_end);
    if (whole && head.size() == header_end) {
        header_end = 11 + std::uint64_t{head[8]};
        whole = extend(header_end);
    }
    if (whole && head.size() == header_end) {
        header_end += 8 + get_le(head.data() + header_end - 2, 2);
        whole = extend(header_end);
    }
    if (failure > 0) return std::unexpected(ReadError{failure, {}});
    if (!whole) {
        image.checksum_known = true;  // it ended while read: damage
        return image;
    }

    std::array<std::uint8_t, 8> stored{};
    if (const int e = read(end, stored); e != 0) {
        if (e > 0) return std::unexpected(ReadError{e, {}});
        image.checksum_known = true;
        return image;
    }
    const std::uint64_t want = get_le(stored.data(), 8);
    const std::uint64_t h = fnv_update(fnv_basis, std::span(head).subspan(8));
    if (head.size() < header_end) {
        // The header runs into the checksum: `head` holds all it covers.
        image.checksum_known = true;
        image.checksum_matches = h == want;
        return image;
    }
    // A file shorter or longer than its header declares is refused: one of
    // a piece or less is checksummed whole, a larger one left unread, so that
    // whatever its size it costs no more than its header and a piece.
    const std::uint64_t p = get_le(head.data() + header_end - 8, 8);
    if (p != end - header_end) {
        if (n > piece_size) return image;
        std::vector<std::uint8_t> rest(static_cast<std::size_t>(end - header_end));
        if (const int e = read(header_end, rest); e > 0) return std::unexpected(ReadError{e, {}});
        else if (e == 0) image.checksum_matches = fnv_update(h, rest) == want;
        image.checksum_known = true;
        return image;
    }
    if (n > max_file_size) return std::unexpected(ReadError{EFBIG, {}});

    // The payload's hash, read piece by piece into `into` or, while it is
    // empty, through one piece; -1 when the file ends early.
    std::vector<std::uint8_t> piece;
    auto stream = [&](std::span<std::uint8_t> into) -> std::expected<std::uint64_t, int> {
        std::uint64_t hash = h;
        for (std::uint64_t at = header_end; at < end;) {
            if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
                return std::unexpected(ECANCELED);
            }
            const auto k = static_cast<std::size_t>(std::min(end - at, std::uint64_t{piece_size}));
            const std::span<std::uint8_t> part =
                into.empty() ? std::span(piece).first(k) : into.subspan(at - header_end, k);
            if (const int e = read(at, part); e != 0) return std::unexpected(e);
            hash = fnv_update(hash, part);
            at += k;
        }
        return hash;
    };
    // Checks the hash of a pass: false when the image fails it, an error to
    // return when the read did.
    std::optional<ReadError> error;
    auto holds = [&](const std::expected<std::uint64_t, int>& hash) {
        if (!hash && hash.error() > 0) error = ReadError{hash.error(), {}};
        return hash && *hash == want;
    };
    try {
        if (p > piece_size) {
            // First the checksum through one piece, so that a payload is
            // allocated only once its file has shown it is whole.
            piece.resize(piece_size);
            if (!holds(stream({}))) {
                if (error) return std::unexpected(*error);
                image.checksum_known = true;
                return image;
            }
            piece = {};
        }
        image.payload.resize(static_cast<std::size_t>(p));
    } catch (const std::bad_alloc&) {
        return std::unexpected(ReadError{ENOMEM, {}});
    }
    // The payload read and checked again: a file changed since fails here.
    if (!holds(stream(image.payload))) {
        image.payload = {};
        if (error) return std::unexpected(*error);
        image.checksum_known = true;
        return image;
    }
    image.checksum_known = true;
    image.checksum_matches = true;
    return image;
}

}  // namespace

Image image_of(std::span<const std::uint8_t> bytes) {
    auto image = take(
        bytes.size(),
        [&](std::uint64_t at, std::span<std::uint8_t> into) {
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
            return 0;
        },
        nullptr);
    if (!image) throw Bug("an image in memory reads without errors");
    return std::move(*image);
}

std::expected<Image, ReadError> read_file(std::string_view path, const std::atomic<bool>* cancel) {
    const std::string p(path);
    if (p.find('\0') != std::string::npos) {
        return std::unexpected(ReadError{0, std::string(nul_in_name)});
    }
    int fd;
    do {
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
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return std::unexpected(ReadError{EINVAL, {}});
    return take(
        static_cast<std::uint64_t>(st.st_size),
        [fd](std::uint64_t at, std::span<std::uint8_t> into) {
            std::size_t done = 0;
            while (done < into.size()) {
                const ssize_t got = ::pread(fd, into.data() + done, into.size() - done,
                                            static_cast<off_t>(at + done));
                if (got < 0) {
                    if (errno == EINTR) continue;
                    return errno;
                }
                if (got == 0) return -1;
                done += static_cast<std::size_t>(got);
            }
            return 0;
        },
        cancel);
}

}  // namespace brenvald::checkpoint
