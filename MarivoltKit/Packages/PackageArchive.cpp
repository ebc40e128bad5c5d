/*
 * Reads and writes ZIP archives under strict limits, with stored or raw-deflate entries. On the
 * way in, Reader::entries checks the directory against the local headers, then extractAll writes
 * each accepted file while extractBody checks its size and CRC. On the way out, write feeds sorted
 * files to a StreamWriter, which appends to a temporary file, collects directory records in
 * `central`, and moves the archive into place in finish. Both halves share the little-endian
 * helpers and Stream, the deflate state with its output buffer. Reader and writer report the
 * problems they find by throwing Failure.
 */
#include "MarivoltKit/Packages/PackageArchive.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/UUID.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace marivolt::MarivoltPackageArchive {

namespace fs = std::filesystem;
using platform::foundation::Sha256;

namespace {

// One read step, 1 MiB. File contents pass through buffers of at most this size, so memory use
// does not grow with the file.
constexpr std::int64_t chunk = 1048576;

// ZIP fields are little-endian: the bytes 0x50 0x4B give 0x4B50. The caller must have made sure
// that the bytes are there.
std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Keeps only the low 16 bits of `v`; addOpen and finish depend on the limits on path length and
// count so that nothing is lost.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Folds ASCII letters only, whatever the locale. That is enough for entries, which has refused
// bytes above 0x7F by then.
std::string lowered(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Reads `count` bytes at `offset` completely, or fails with `failure`.
void preadAll(int fd, std::uint8_t* into, std::int64_t count, std::int64_t offset, const char* failure) {
    std::int64_t done = 0;
    while (done < count) {
        // pread may return fewer bytes than asked, so the loop goes on from `done`. A result of 0
        // means the file ended early and counts as a failure.
        const auto n = ::pread(fd, into + done, static_cast<std::size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Failure(failure);
        done += n;
    }
}

// Writes at the descriptor's current position, so extractBody has to produce its output strictly
// from front to back.
void writeAll(int fd, const std::uint8_t* bytes, std::size_t count, const std::string& name) {
    std::size_t done = 0;
    while (done < count) {
        const auto n = ::write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Failure(name + ": write failed");
        done += static_cast<std::size_t>(n);
    }
}

// Splits at "/" and drops empty pieces: "a//b/" gives "a" and "b".
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto at = path.find('/', start);
        const auto piece = path.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!piece.empty())
            out.push_back(piece);
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return out;
}

} // namespace

// ---- stream ------------------------------------------------------------------------------------

Stream::Stream(Direction d) : direction(d), output(new std::uint8_t[outputSize]) {
    // Turns the library's error into a Failure with a fixed text. Reader::extract compares with
    // that exact text, so the two must change together.
    try {
        deflate = std::make_unique<platform::foundation::RawDeflate>(
            d == Direction::encode ? platform::foundation::RawDeflate::Direction::compress
                                   : platform::foundation::RawDeflate::Direction::decompress);
    } catch (const std::runtime_error&) {
        throw Failure("compression stream unavailable");
    }
}

Stream::~Stream() = default;

// ---- hashing -----------------------------------------------------------------------------------

std::string sha256Hex(const platform::foundation::Data& digest) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(digest.data()[i]);
        // High half first: the byte 0xAF becomes "af".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string sha256HexOfFile(const fs::path& file) {
    return sha256Hex(Sha256::hashFile(file));
}

// ---- reader ------------------------------------------------------------------------------------

Reader::Reader(const fs::path& url, std::int64_t maxSize) {
    // Non-blocking, so that a FIFO (or a device) is refused at once below instead of holding the
    // open until a writer comes; reads of a regular file ignore the flag.
    fd = ::open(url.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // A symbolic link as the last path component ends here too, because O_NOFOLLOW makes open fail
    // on it.
    if (fd < 0)
        throw Failure("can't open (" + std::string(std::strerror(errno)) + ")");
    struct stat st {};
    // Asks about the open descriptor, not the path, so the answer concerns the very file read
    // later. A destructor does not run when its constructor throws, hence the explicit close
    // before each throw.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fd = -1;
        throw Failure("not a regular file");
    }
    if (st.st_size > maxSize) {
        ::close(fd);
        fd = -1;
        throw Failure("archive larger than the package limit");
    }
    // Later bounds are measured against this size; if the file shrinks afterwards, preadAll fails.
    size = st.st_size;
}

Reader::~Reader() {
    if (fd >= 0)
        ::close(fd);
}

std::vector<std::uint8_t> Reader::read(std::int64_t offset, std::int64_t count) const {
    // Subtracting avoids an overflow in offset + count. With size 100 and offset 90, a count of 10
    // passes and 11 is refused; a count of 0 gives an empty vector.
    if (offset < 0 || count < 0 || offset > size || count > size - offset)
        throw Failure("read past the end");
    std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
    preadAll(fd, out.data(), count, offset, "read failed or the archive changed");
    return out;
}

// Hashes in steps of at most 1 MiB, so 2.5 MiB take three rounds. An empty file skips the loop and
// gives the digest of no bytes.
std::string Reader::sha256Hex() const {
    Sha256 hasher;
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(size, 1), chunk)));
    for (std::int64_t at = 0; at < size;) {
        const auto n = std::min<std::int64_t>(size - at, static_cast<std::int64_t>(buffer.size()));
        preadAll(fd, buffer.data(), n, at, "read failed or the archive changed");
        hasher.update(buffer.data(), static_cast<std::size_t>(n));
        at += n;
    }
    return MarivoltPackageArchive::sha256Hex(hasher.finalize());
}

// Checks the whole directory before anything is extracted and returns the file entries in
// directory order; one bad entry rejects the archive. The checks go from the end record to the
// central records and their local headers, and last to the relations between entries.
std::vector<DirectoryEntry> Reader::entries(const PackageLimits& limits) const {
    // An end record without a comment is 22 bytes long, so it must start at exactly size - 22 and
    // no backward search is needed.
    if (size < 22)
        throw Failure("too small to be an archive");
    const auto end = read(size - 22, 22);
    if (u32(&end[0]) != 0x06054b50)
        throw Failure("no end record at the end (comments aren't allowed)");
    if (u16(&end[4]) != 0 || u16(&end[6]) != 0)
        throw Failure("multi-disk archive");
    const std::int64_t total = u16(&end[10]);
    if (u16(&end[8]) != total)
        throw Failure("entry counts disagree");
    if (total > limits.maxFiles + limits.maxDirectories)
        throw Failure("too many entries");
    // The 32-bit fields are held in 64 bits, so their sum cannot wrap. The directory must reach
    // right up to the end record: in a 1000-byte archive a 100-byte directory has to start at 878.
    const std::int64_t cdSize = u32(&end[12]);
    const std::int64_t cdOffset = u32(&end[16]);
    if (cdOffset + cdSize != size - 22)
        throw Failure("central directory isn't where the end record says");
    // A ZIP64 locator is 20 bytes long and sits directly before the end record, hence 42 bytes
    // from the end.
    if (size >= 42 && u32(read(size - 42, 4).data()) == 0x07064b50)
        throw Failure("ZIP64 isn't supported");
    // Bounds the buffer that is allocated next. Each entry may take its 46 fixed bytes, a path of
    // the greatest allowed length, and 1024 bytes for extra field and comment. With no entries the
    // cap is 0.
    const long double cap =
        static_cast<long double>(total) * (static_cast<long double>(limits.maxPathLength) + 46 + 1024);
    if (static_cast<long double>(cdSize) > cap)
        throw Failure("central directory too large");
    const auto cd = read(cdOffset, cdSize);

    std::set<std::string> fileNames, folders;
    std::int64_t totalSize = 0;
    std::vector<DirectoryEntry> accepted;
    std::int64_t p = 0;
    for (std::int64_t i = 0; i < total; ++i) {
        // The 46 fixed bytes must be present before a field is read; `next` then covers the
        // variable part.
        if (p + 46 > cdSize || u32(&cd[p]) != 0x02014b50)
            throw Failure("bad central directory entry");
        const std::uint8_t* h = &cd[p];
        const std::int64_t nameLength = u16(h + 28);
        const std::int64_t next = p + 46 + nameLength + u16(h + 30) + u16(h + 32);
        if (next > cdSize)
            throw Failure("central directory entry overruns");
        const std::string name(reinterpret_cast<const char*>(h + 46), static_cast<std::size_t>(nameLength));
        // Advances before the remaining checks, so that the `continue` for directories still moves
        // on to the next record.
        p = next;
        if (std::any_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
            throw Failure("non-ASCII path");
        if (u16(h + 34) != 0)
            throw Failure(name + ": multi-disk entry");
        const std::uint16_t flags = u16(h + 8);
        // Only bit 11, the UTF-8 flag, may be set. 0x0008, the data descriptor flag, is refused;
        // with it the local header need not carry the sizes compared below.
        if ((flags & 0xF7FF) != 0)
            throw Failure(name + ": encrypted, data descriptor or other unsupported flags (" +
                          std::to_string(flags) + ")");
        const std::uint16_t method = u16(h + 10);
        if (method != 0 && method != 8)
            throw Failure(name + ": compression method " + std::to_string(method));
        const std::uint32_t crc = u32(h + 16);
        const std::uint32_t compressed = u32(h + 20), uncompressed = u32(h + 24), localOffset = u32(h + 42);
        // In these fields 0xFFFFFFFF says that the real value is in a ZIP64 extra field.
        if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF || localOffset == 0xFFFFFFFF)
            throw Failure(name + ": ZIP64 sizes");
        // Byte 5 names the system that made the entry, 3 being Unix. Only then is the file type
        // taken from the upper half of the external attributes; 0 stands for unknown.
        const std::uint32_t mode = h[5] == 3 ? (u32(h + 38) >> 16) & 0xF000 : 0;
        // A directory entry is checked and then dropped, as extractAll creates folders from the
        // file paths. An empty folder is therefore not recreated.
        if (!name.empty() && name.back() == '/') {
            if (uncompressed != 0 || (mode != 0 && mode != 0x4000))
                throw Failure(name + ": directory entry with content or a non-directory mode");
            continue;
        }
        // Lets through 0 (no type given) and 0x8000 (regular file). A symbolic link, 0xA000,
        // leaves 0x2000 and is refused.
        if ((mode & 0x7FFF) != 0)
            throw Failure(name + ": not a regular file (links aren't allowed)");
        if (!isValidPackagePath(name, limits.maxPathLength))
            throw Failure(name + ": path not allowed");
        const auto parts = components(name);
        if (static_cast<std::int64_t>(parts.size()) > limits.maxDepth)
            throw Failure(name + ": too deep");
        // On a volume that ignores case, "A.png" and "a.png" would be the same file, so they count
        // as duplicates.
        if (!fileNames.insert(lowered(name)).second)
            throw Failure(name + ": duplicate path (ignoring case)");
        // Collects the parent folders: "a/b/c.png" adds "a" and "a/b". Once all names are known,
        // they are compared with the files, since one path cannot be both.
        std::string prefix;
        for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
            prefix += (k ? "/" : "") + parts[k];
            folders.insert(lowered(prefix));
        }
        if (uncompressed > limits.maxPackageBytes)
            throw Failure(name + ": larger than the package limit");
        // Adds up declared sizes. extractBody holds each file to its declared size, so this total
        // also bounds what extraction writes.
        totalSize += uncompressed;
        if (totalSize > limits.maxPackageBytes)
            throw Failure("files larger than the package limit in total");
        if (method == 0 && compressed != uncompressed)
            throw Failure(name + ": stored sizes disagree");
        const std::int64_t local = localOffset;
        if (local + 30 > cdOffset)
            throw Failure(name + ": local header disagrees with the central directory");
        // The local header repeats the central record's fields. Both copies must agree, so that
        // the values checked above really belong to the data found here.
        const auto lh = read(local, 30);
        if (u32(&lh[0]) != 0x04034b50 || u16(&lh[6]) != flags || u16(&lh[8]) != method ||
            u32(&lh[14]) != crc || u32(&lh[18]) != compressed || u32(&lh[22]) != uncompressed ||
            u16(&lh[26]) != nameLength)
            throw Failure(name + ": local header disagrees with the central directory");
        if (local + 30 + nameLength > cdOffset ||
            read(local + 30, nameLength) != std::vector<std::uint8_t>(h + 46, h + 46 + nameLength))
            throw Failure(name + ": local header names another file");
        // The local extra field may differ in length from the central one, so the start of the
        // data follows from the local header's own value.
        const std::int64_t dataStart = local + 30 + nameLength + u16(&lh[28]);
        if (dataStart + compressed > cdOffset)
            throw Failure(name + ": data overruns");
        accepted.push_back(
            {name, static_cast<Method>(method), crc, compressed, uncompressed, local, dataStart});
    }
    if (p != cdSize)
        throw Failure("central directory has trailing bytes");
    for (const auto& f : fileNames)
        if (folders.count(f))
            throw Failure(f + ": both a file and a directory");
    if (static_cast<std::int64_t>(accepted.size()) > limits.maxFiles)
        throw Failure("too many files");
    // A range runs from the local header to the end of the data. Once they are sorted, comparing
    // neighbours is enough: 0 to 100 and 100 to 180 may touch, while 0 to 100 and 90 to 180
    // overlap.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const auto& e : accepted)
        ranges.emplace_back(e.localOffset, e.dataStart + e.compressedSize);
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t k = 1; k < ranges.size(); ++k)
        if (ranges[k].first < ranges[k - 1].second)
            throw Failure("entries overlap");
    return accepted;
}

void Reader::extract(const DirectoryEntry& e, int out) const {
    if (e.method == Method::deflate && e.size != 0) {
        try {
            extractBody(e, out);
        } catch (const Failure& f) {
            // Some reasons from extractBody name the entry already, and the prefix test keeps the
            // name from appearing twice. An unavailable stream has nothing to do with this entry
            // and passes unchanged.
            if (f.reason.rfind(e.name + ": ", 0) == 0 || f.reason == "compression stream unavailable")
                throw;
            throw Failure(e.name + ": " + f.reason);
        }
        return;
    }
    extractBody(e, out);
}

// Copies stored data, only checks an empty deflate entry, and inflates other deflate data. It
// relies on offsets that entries has validated. The CRC is known only at the end, so `out` already
// holds the bytes when a mismatch throws, and the caller has to discard them.
void Reader::extractBody(const DirectoryEntry& e, int out) const {
    std::int64_t written = 0;
    std::uint32_t crc = 0;
    const std::string sizeDiffers = e.name + ": size differs from the declared size";
    auto emit = [&](const std::uint8_t* bytes, std::int64_t n) {
        written += n;
        // Tested before the write, so data that inflates beyond the declared size stops without
        // the excess reaching the disk.
        if (written > e.size)
            throw Failure(sizeDiffers);
        crc = platform::foundation::crc32(crc, bytes, static_cast<std::size_t>(n));
        writeAll(out, bytes, static_cast<std::size_t>(n), e.name);
    };
    const std::int64_t bufferSize =
        std::min<std::int64_t>(std::max<std::int64_t>(e.compressedSize, 1), chunk);
    if (e.method == Method::stored) {
        if (e.dataStart + e.compressedSize > size)
            throw Failure("read past the end");
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bufferSize));
        for (std::int64_t at = 0; at < e.compressedSize;) {
            const auto n = std::min<std::int64_t>(e.compressedSize - at, bufferSize);
            preadAll(fd, buffer.data(), n, e.dataStart + at, "read failed or the archive changed");
            emit(buffer.data(), n);
            at += n;
        }
    } else if (e.size == 0) {
        // An empty file may have no deflate bytes at all, or the two bytes 03 00, a final block
        // with nothing but its end code. The length is tested first, so data[1] is read only when
        // it exists.
        if (e.compressedSize != 0) {
            const auto data = read(e.dataStart, std::min<std::int64_t>(e.compressedSize, 3));
            if (!(e.compressedSize == 2 && data[0] == 0x03 && data[1] == 0x00))
                throw Failure(e.name + ": bad deflate data");
        }
    } else {
        using Status = platform::foundation::RawDeflate::Status;
        Stream stream(Stream::Direction::decode);
        auto& z = *stream.deflate;
        if (e.dataStart + e.compressedSize > size)
            throw Failure("read past the end");
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bufferSize));
        // Passes on the output before the caller looks at the status, because one run can return
        // its last bytes together with streamEnd.
        auto drain = [&](Status rc) {
            const auto produced = static_cast<std::int64_t>(Stream::outputSize - z.outputLeft());
            if (produced > 0)
                emit(stream.output.get(), produced);
            return rc;
        };
        for (std::int64_t at = 0; at < e.compressedSize;) {
            const auto n = std::min<std::int64_t>(e.compressedSize - at, bufferSize);
            preadAll(fd, buffer.data(), n, e.dataStart + at, "read failed or the archive changed");
            at += n;
            // The stream ended exactly with the previous chunk, yet the entry has more bytes.
            if (stream.ended)
                throw Failure("data after the end of the deflate stream");
            z.setInput(buffer.data(), static_cast<std::size_t>(n));
            // One chunk can inflate to many buffers of output, so the buffer is offered afresh on
            // each round until the chunk is used up.
            while (true) {
                z.setOutput(stream.output.get(), Stream::outputSize);
                const Status rc = drain(z.run());
                if (rc != Status::ok && rc != Status::streamEnd && rc != Status::noProgress)
                    throw Failure("bad deflate data");
                // Not an error here: the decoder may simply need the next chunk.
                if (rc == Status::noProgress)
                    break;
                if (rc == Status::streamEnd) {
                    stream.ended = true;
                    if (z.inputLeft() > 0) {
                        stream.trailing = true;
                        throw Failure("data after the end of the deflate stream");
                    }
                    break;
                }
                // Room left in the output shows that no more is waiting for this chunk. A full
                // buffer may hide more, so the loop goes round again.
                if (z.inputLeft() == 0 && z.outputLeft() > 0)
                    break;
            }
            if (stream.trailing)
                throw Failure("data after the end of the deflate stream");
        }
        // The input is used up; empty runs fetch what the decoder still holds. No progress before
        // streamEnd means the data were cut short.
        while (!stream.ended) {
            z.setInput(nullptr, 0);
            z.setOutput(stream.output.get(), Stream::outputSize);
            const Status rc = drain(z.run());
            if (rc == Status::streamEnd)
                stream.ended = true;
            else if (rc == Status::noProgress)
                throw Failure(e.name + ": bad deflate data");
            else if (rc != Status::ok)
                throw Failure("bad deflate data");
        }
    }
    // emit stops output that is too long; this catches output that is too short.
    if (written != e.size)
        throw Failure(sizeDiffers);
    if (crc != e.crc)
        throw Failure(e.name + ": CRC mismatch");
}

std::vector<std::string> Reader::extractAll(const fs::path& destination, const PackageLimits& limits) const {
    // A bad directory fails here, before a file is created. The destination must be empty because
    // the cleanup below removes everything in it, not just what this call wrote.
    const auto list = entries(limits);
    if (fs::directory_iterator(destination) != fs::directory_iterator())
        throw Failure("destination isn't empty");
    std::vector<std::string> names;
    try {
        for (const auto& e : list) {
            const fs::path target = destination / e.name;
            fs::create_directories(target.parent_path());
            // O_EXCL refuses a path that already exists, so nothing is overwritten.
            const int out =
                ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (out < 0)
                throw Failure(e.name + ": can't create (" + std::string(std::strerror(errno)) + ")");
            try {
                extract(e, out);
            } catch (...) {
                ::close(out);
                throw;
            }
            ::close(out);
            names.push_back(e.name);
        }
    } catch (...) {
        // Cleanup errors go to `ec`, so that the caller still gets the failure that started the
        // cleanup.
        std::error_code ec;
        for (fs::directory_iterator it(destination, ec), end; !ec && it != end; it.increment(ec))
            fs::remove_all(it->path(), ec);
        throw;
    }
    return names;
}

std::unique_ptr<Reader> openReader(const fs::path& archive, const PackageLimits& limits) {
    // The extra 1 MiB leaves room for headers and the directory beside the contents.
    return std::make_unique<Reader>(archive, limits.maxPackageBytes + 1048576);
}

std::vector<std::string> extract(const fs::path& archive, const fs::path& destination,
                                 const PackageLimits& limits) {
    auto reader = openReader(archive, limits);
    return reader->extractAll(destination, limits);
}

// ---- writer ------------------------------------------------------------------------------------

bool pwriteAll(int fd, const std::uint8_t* bytes, std::size_t count, std::int64_t offset) {
    // Writes at a given offset without using the file position, which lets addOpen go back and
    // patch a header. Returns false instead of throwing, so that each caller words its own
    // failure.
    std::size_t done = 0;
    while (done < count) {
        const auto n = ::pwrite(fd, bytes + done, count - done, offset + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Opens one component at a time: for "a/b/c.png" first "a", then "b" as directories, then "c.png"
// with the caller's flags. O_NOFOLLOW concerns only the last component of a path, so the single
// steps are what makes a link in the middle fail too. Returns -1 with errno set on failure;
// otherwise the caller owns the descriptor.
int openBeneath(int dirfd, const std::string& relative, int flags) {
    const auto parts = components(relative);
    if (parts.empty()) {
        errno = ENOENT;
        return -1;
    }
    // The loop closes `current` at each step, so it works on a duplicate and the caller's `dirfd`
    // stays open.
    int current = ::dup(dirfd);
    for (std::size_t i = 0; current >= 0 && i + 1 < parts.size(); ++i) {
        const int next = ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close may change errno, which the caller reports, so the value is carried across.
        const int saved = errno;
        ::close(current);
        errno = saved;
        current = next;
    }
    if (current < 0)
        return -1;
    const int fd = ::openat(current, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    ::close(current);
    errno = saved;
    return fd;
}

StreamWriter::StreamWriter(const fs::path& dest) : destination(dest) {
    // The temporary file lies beside the destination, so the rename in finish stays within one
    // folder. For "x.zip" the name is ".x.zip." followed by a UUID and ".partial".
    std::string name = ".";
    name.append(dest.filename().string()).append(".").append(platform::foundation::UUID().uuidString());
    temporary = dest.parent_path() / name.append(".partial");
    fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Failure("can't create the archive (" + std::string(std::strerror(errno)) + ")");
}

StreamWriter::~StreamWriter() {
    abandon();
}

// `fd` also tells whether the temporary file is still to be deleted. finish sets it to -1 after
// closing, so the destructor then does nothing.
void StreamWriter::abandon() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
        ::unlink(temporary.c_str());
    }
}

void StreamWriter::write(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty())
        return;
    if (!pwriteAll(fd, bytes.data(), bytes.size(), offset))
        throw Failure("write failed");
    // Moves only after the whole write succeeded; addOpen and finish take `offset` as the
    // archive's current length.
    offset += static_cast<std::int64_t>(bytes.size());
}

// Returns the CRC of the uncompressed bytes and the number of bytes written to the archive. The
// source is read with pread from offset 0, so the same descriptor can be copied a second time.
StreamWriter::Copied StreamWriter::copy(int source, std::int64_t length, bool compress) {
    std::unique_ptr<Stream> stream;
    if (compress)
        stream = std::make_unique<Stream>(Stream::Direction::encode);
    const std::int64_t start = offset;
    std::vector<std::uint8_t> input(static_cast<std::size_t>(chunk));
    std::uint32_t crc = 0;
    auto put = [&](const std::uint8_t* bytes, std::size_t n) {
        if (n == 0)
            return;
        if (!pwriteAll(fd, bytes, n, offset))
            throw Failure("write failed");
        offset += static_cast<std::int64_t>(n);
    };
    for (std::int64_t done = 0; done < length;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(length - done, chunk));
        const auto n = ::pread(source, input.data(), want, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Failure("read failed or the file changed");
        done += n;
        crc = platform::foundation::crc32(crc, input.data(), static_cast<std::size_t>(n));
        if (!compress) {
            put(input.data(), static_cast<std::size_t>(n));
            continue;
        }
        using Status = platform::foundation::RawDeflate::Status;
        auto& z = *stream->deflate;
        z.setInput(input.data(), static_cast<std::size_t>(n));
        while (true) {
            z.setOutput(stream->output.get(), Stream::outputSize);
            const Status rc = z.run();
            if (rc != Status::ok && rc != Status::streamEnd && rc != Status::noProgress)
                throw Failure("bad deflate data");
            put(stream->output.get(), Stream::outputSize - z.outputLeft());
            if (rc == Status::noProgress)
                break;
            // The chunk is consumed and the buffer was not filled, so another run would bring
            // nothing now. Bytes the encoder keeps back come out in the finishing runs below.
            if (rc == Status::ok && z.inputLeft() == 0 && z.outputLeft() > 0)
                break;
        }
    }
    if (compress) {
        using Status = platform::foundation::RawDeflate::Status;
        auto& z = *stream->deflate;
        // Ending the stream can take more than one buffer, so this repeats until streamEnd. An
        // empty source passes through here as well.
        while (!stream->ended) {
            z.setInput(nullptr, 0);
            z.setOutput(stream->output.get(), Stream::outputSize);
            const Status rc = z.run(platform::foundation::RawDeflate::Flush::finish);
            put(stream->output.get(), Stream::outputSize - z.outputLeft());
            if (rc == Status::streamEnd)
                stream->ended = true;
            else if (rc == Status::noProgress)
                throw Failure("deflate didn't finish");
            else if (rc != Status::ok)
                throw Failure("bad deflate data");
        }
    }
    return {crc, offset - start};
}

void StreamWriter::add(const std::string& path, const fs::path& from, bool compress) {
    const int source = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0)
        throw Failure(path + ": can't read (" + std::string(std::strerror(errno)) + ")");
    addOpen(path, source, compress);
}

// Takes over `source` and closes it on success and failure alike. Writes a local header with blank
// CRC and sizes, then the data, then fills in the blanks and records the entry in `central`. A
// failure can leave a partial entry behind, so the writer must then be dropped, not finished.
void StreamWriter::addOpen(const std::string& path, int source, bool compress) {
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{source};
    struct stat st {};
    if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode))
        throw Failure(path + ": can't read");
    const std::int64_t length = st.st_size;
    // A size of 0xFFFFFFFF is reserved for ZIP64, and the end record holds the count in 16 bits,
    // so 65535 entries are the most.
    if (length >= 0xFFFFFFFF || count >= 65535)
        throw Failure(path + ": too large for the archive");
    if (path.size() >= 65536)
        throw Failure(path + ": path too long for the archive (65536 bytes or more)");
    if (offset > 0xFFFFFFFE)
        throw Failure(path + ": would begin past 4 GiB, beyond the reach of the archive's offsets");
    const std::int64_t headerOffset = offset;
    std::vector<std::uint8_t> header;
    put32(header, 0x04034b50);
    put16(header, 20);
    put16(header, 0);
    put16(header, compress ? 8 : 0);
    put16(header, 0);
    // The date 0x0021 is 1 January 1980: year 0, month 1 shifted left by 5, day 1. File times thus
    // do not affect the archive.
    put16(header, 0x0021);
    put32(header, 0);
    put32(header, 0);
    put32(header, 0);
    put16(header, static_cast<std::uint32_t>(path.size()));
    put16(header, 0);
    header.insert(header.end(), path.begin(), path.end());
    write(header);
    const std::int64_t dataStart = offset;
    auto copied = copy(source, length, compress);
    std::uint16_t method = compress ? 8 : 0;
    // Deflate saved nothing, so the entry is written again as stored. A 100-byte file that
    // deflates to 104 bytes goes this way, and so does an empty one. Without the truncation, the
    // end of the longer first attempt would remain after the copy.
    if (compress && copied.written >= length) {
        if (::ftruncate(fd, dataStart) != 0)
            throw Failure(path + ": write failed");
        offset = dataStart;
        copied = copy(source, length, false);
        method = 0;
    }
    std::vector<std::uint8_t> patch;
    put16(patch, method);
    std::vector<std::uint8_t> sizes;
    put32(sizes, copied.crc);
    put32(sizes, static_cast<std::uint32_t>(copied.written));
    put32(sizes, static_cast<std::uint32_t>(length));
    // In the local header the method is at byte 8, and CRC, compressed size and uncompressed size
    // follow from byte 14.
    if (!pwriteAll(fd, patch.data(), patch.size(), headerOffset + 8) ||
        !pwriteAll(fd, sizes.data(), sizes.size(), headerOffset + 14))
        throw Failure(path + ": write failed");
    put32(central, 0x02014b50);
    // The high byte 3 means Unix, which gives the mode below its meaning; the low byte 20 is
    // version 2.0.
    put16(central, 0x0314);
    put16(central, 20);
    put16(central, 0);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x0021);
    // The same bytes as in the local header, so the two copies agree as Reader::entries demands.
    central.insert(central.end(), sizes.begin(), sizes.end());
    put16(central, static_cast<std::uint32_t>(path.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // The upper half, 0x81A4, is the Unix mode of a regular file with permissions 0644.
    put32(central, 0x81A40000);
    put32(central, static_cast<std::uint32_t>(headerOffset));
    central.insert(central.end(), path.begin(), path.end());
    ++count;
}

void StreamWriter::finish() {
    // Keeps the directory's offset and size within 32 bits and below the ZIP64 marker.
    if (offset + static_cast<std::int64_t>(central.size()) > 0xFFFFFFFE)
        throw Failure("archive too large");
    std::vector<std::uint8_t> end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint32_t>(count));
    put16(end, static_cast<std::uint32_t>(count));
    put32(end, static_cast<std::uint32_t>(central.size()));
    // Must be taken before `central` is written: at this point `offset` is where the directory
    // starts, and write moves it on.
    put32(end, static_cast<std::uint32_t>(offset));
    put16(end, 0);
    write(central);
    write(end);
    // Flushes the contents before the rename, so that the final name is not given to data that
    // failed to reach the disk.
    if (::fsync(fd) != 0)
        throw Failure("write failed");
    ::close(fd);
    // From here on the destructor leaves the temporary file alone, so a failed rename has to
    // delete it itself.
    fd = -1;
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        throw Failure("can't move the archive into place (" + std::string(std::strerror(saved)) + ")");
    }
}

void write(const fs::path& directory, std::vector<std::string> files, const fs::path& destination) {
    // These formats are normally compressed already, so they are stored without a deflate attempt.
    static const std::set<std::string> storedExtensions = {"png", "jpg",  "jpeg", "heic", "webp", "mov",
                                                           "mp4", "ktx2", "riv",  "gz",   "zip"};
    // If a later step throws, this object's destructor deletes the temporary file, and
    // `destination` is untouched until finish.
    StreamWriter writer(destination);
    const int dirfd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        throw Failure("can't read the package folder (" + std::string(std::strerror(errno)) + ")");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{dirfd};
    // Makes the order of entries independent of the order in which the caller lists the files.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        const int source = openBeneath(dirfd, path, O_RDONLY);
        if (source < 0)
            throw Failure(path + ": can't read (" + std::string(std::strerror(errno)) + ")");
        // addOpen closes `source`, so it must not be closed here.
        writer.addOpen(path, source, !storedExtensions.count(lowercasedExtension(path)));
    }
    writer.finish();
}

} // namespace marivolt::MarivoltPackageArchive
