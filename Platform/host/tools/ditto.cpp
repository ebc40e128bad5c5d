// The archiver in the two forms the system's code runs:
//
//   ditto -c -k --sequesterRsrc --keepParent <source folder> <archive>
//   ditto -c -k --norsrc --noextattr --noqtn --keepParent <source folder> <archive>
//
// Both write the same archive: this system has no resource forks or quarantine information, and
// extended attributes are never archived.
//
// writes a ZIP archive of the source folder, the folder itself being the top entry ("<name>/"):
// folders are entries of their own (so empty folders survive), files are deflated, symbolic links
// are stored as links (their target text), never followed. Any other form exits 64 with a usage
// message; a failure exits 1 with the reason on standard error and leaves no archive behind.
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ArchiveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The largest size or offset the archive's 32-bit fields hold (no ZIP64 here).
constexpr std::uint64_t maximumField = 0xFFFFFFFEu;

void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// MS-DOS date and time of a modification time, in local time (as archivers write them).
std::pair<std::uint32_t, std::uint32_t> dosDateTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    if (local.tm_year < 80) {
        return {(0u << 9) | (1u << 5) | 1u, 0u}; // 1980-01-01, the earliest the format holds
    }
    const std::uint32_t date = (static_cast<std::uint32_t>(local.tm_year - 80) << 9) |
                               (static_cast<std::uint32_t>(local.tm_mon + 1) << 5) |
                               static_cast<std::uint32_t>(local.tm_mday);
    const std::uint32_t time = (static_cast<std::uint32_t>(local.tm_hour) << 11) |
                               (static_cast<std::uint32_t>(local.tm_min) << 5) |
                               static_cast<std::uint32_t>(local.tm_sec / 2);
    return {date, time};
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ArchiveError("cannot read " + path.string() + ": " + std::strerror(errno));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw ArchiveError("cannot read " + path.string());
    }
    return bytes;
}

std::string deflateRaw(const std::string& input) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw ArchiveError("cannot start the compressor");
    }
    std::string output(deflateBound(&stream, static_cast<uLong>(input.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    const int result = deflate(&stream, Z_FINISH);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw ArchiveError("cannot compress");
    }
    return output;
}

class ZipWriter {
public:
    explicit ZipWriter(std::ofstream& out) : out_(out) {}

    // One entry. `name` ends with "/" for a folder. `mode` is the full st_mode.
    void add(const std::string& name, mode_t mode, std::time_t modified, const std::string& content,
             bool compress) {
        if (name.size() > 0xFFFF) {
            throw ArchiveError("an entry name is too long: " + name);
        }
        const std::string stored = compress ? deflateRaw(content) : content;
        const std::uint16_t method = compress ? 8 : 0;
        if (content.size() > maximumField || stored.size() > maximumField || offset_ > maximumField) {
            throw ArchiveError("the archive would be too large");
        }
        const auto crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        const auto [date, time] = dosDateTime(modified);
        const std::uint16_t flags = 0x0800; // names are UTF-8

        std::string local;
        put32(local, 0x04034b50);
        put16(local, 20);
        put16(local, flags);
        put16(local, method);
        put16(local, time);
        put16(local, date);
        put32(local, crc);
        put32(local, static_cast<std::uint32_t>(stored.size()));
        put32(local, static_cast<std::uint32_t>(content.size()));
        put16(local, static_cast<std::uint32_t>(name.size()));
        put16(local, 0);
        local += name;
        write(local);
        write(stored);

        put32(central_, 0x02014b50);
        put16(central_, (3u << 8) | 20u); // made on Unix, version 2.0
        put16(central_, 20);
        put16(central_, flags);
        put16(central_, method);
        put16(central_, time);
        put16(central_, date);
        put32(central_, crc);
        put32(central_, static_cast<std::uint32_t>(stored.size()));
        put32(central_, static_cast<std::uint32_t>(content.size()));
        put16(central_, static_cast<std::uint32_t>(name.size()));
        put16(central_, 0); // extra
        put16(central_, 0); // comment
        put16(central_, 0); // disk
        put16(central_, 0); // internal attributes
        put32(central_, (static_cast<std::uint32_t>(mode) << 16) | (S_ISDIR(mode) ? 0x10u : 0u));
        put32(central_, static_cast<std::uint32_t>(offset_));
        central_ += name;
        offset_ += local.size() + stored.size();
        ++entries_;
    }

    void finish() {
        if (entries_ > 0xFFFF || offset_ > maximumField || central_.size() > maximumField) {
            throw ArchiveError("the archive would be too large");
        }
        const auto start = offset_;
        write(central_);
        std::string end;
        put32(end, 0x06054b50);
        put16(end, 0);
        put16(end, 0);
        put16(end, static_cast<std::uint32_t>(entries_));
        put16(end, static_cast<std::uint32_t>(entries_));
        put32(end, static_cast<std::uint32_t>(central_.size()));
        put32(end, static_cast<std::uint32_t>(start));
        put16(end, 0);
        write(end);
        out_.flush();
        if (!out_) {
            throw ArchiveError("cannot write the archive");
        }
    }

private:
    void write(const std::string& bytes) {
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out_) {
            throw ArchiveError("cannot write the archive");
        }
    }

    std::ofstream& out_;
    std::string central_;
    std::uint64_t offset_ = 0;
    std::size_t entries_ = 0;
};

// The entry for `path` (named `name` in the archive), then, for a folder, its contents in name
// order. Nothing is followed: lstat throughout.
void addTree(ZipWriter& zip, const fs::path& path, const std::string& name, const fs::path& archive) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw ArchiveError("cannot read " + path.string() + ": " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        zip.add(name + "/", info.st_mode, info.st_mtime, {}, false);
        std::vector<fs::path> children;
        std::error_code error;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
            children.push_back(it->path());
        }
        if (error) {
            throw ArchiveError("cannot list " + path.string() + ": " + error.message());
        }
        std::sort(children.begin(), children.end());
        for (const auto& child : children) {
            std::error_code same;
            if (fs::equivalent(child, archive, same)) {
                continue; // an archive written inside the folder does not archive itself
            }
            addTree(zip, child, name + "/" + child.filename().string(), archive);
        }
    } else if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        const auto target = fs::read_symlink(path, error);
        if (error) {
            throw ArchiveError("cannot read the link " + path.string() + ": " + error.message());
        }
        zip.add(name, info.st_mode, info.st_mtime, target.string(), false);
    } else if (S_ISREG(info.st_mode)) {
        zip.add(name, info.st_mode, info.st_mtime, readWhole(path), true);
    } else {
        throw ArchiveError("cannot archive " + path.string() + ": not a file, folder or link");
    }
}

int usage() {
    std::cerr << "usage: ditto -c -k --sequesterRsrc --keepParent <source folder> <archive>\n"
                 "       ditto -c -k --norsrc --noextattr --noqtn --keepParent <source folder> <archive>\n";
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::vector<std::string> sequestered{"-c", "-k", "--sequesterRsrc", "--keepParent"};
    const std::vector<std::string> bare{"-c", "-k", "--norsrc", "--noextattr", "--noqtn", "--keepParent"};
    const auto startsWith = [&](const std::vector<std::string>& options) {
        return arguments.size() == options.size() + 2 &&
               std::equal(options.begin(), options.end(), arguments.begin());
    };
    if (!startsWith(sequestered) && !startsWith(bare)) {
        return usage();
    }
    const std::string& sourceArgument = arguments[arguments.size() - 2];
    const std::string& archiveArgument = arguments[arguments.size() - 1];
    if (sourceArgument.empty() || archiveArgument.empty()) {
        return usage();
    }
    const fs::path source = fs::path(sourceArgument).lexically_normal();
    const fs::path archive = archiveArgument;
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::cerr << "ditto: " << source.string() << ": not a folder\n";
        return 1;
    }
    std::string name = source.filename().string();
    if (name.empty() || name == "." || name == "..") {
        name = source.parent_path().filename().string();
    }
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "ditto: cannot create " << archive.string() << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    try {
        ZipWriter zip(out);
        addTree(zip, source, name, archive);
        zip.finish();
        out.close();
        if (!out) {
            throw ArchiveError("cannot write the archive");
        }
    } catch (const ArchiveError& error) {
        out.close();
        std::error_code ignored;
        fs::remove(archive, ignored);
        std::cerr << "ditto: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
