/*
 * Decides in stages whether a folder is an acceptable package. A walk lists the tree without
 * following links, then each listed file is read once through a descriptor below the root, checked
 * and hashed, and last the manifest is decoded and compared with the files found. The stages add
 * to one shared issue list, and issues from the walk or from the reads end the pass before the
 * next stage starts. The digest is built from the hashes taken during those same reads.
 */
#include "MarivoltKit/Packages/PackageValidator.hpp"
#include "MarivoltKit/Packages/PackageArchive.hpp"
#include "Platform/foundation/Sha256.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace marivolt {

using Code = MarivoltPackageIssue::Code;
using FileRead = MarivoltPackageValidator::FileRead;

namespace {

// Folds ASCII letters only, which is enough for the walk's keys: a path gets here after
// `isValidPackagePath`, which admits no other letters.
std::string lowered(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Depth-first walk of the tree. The three references must outlive it, and `validate` fills the
// members by position, so their order matters. `stop` is shared by all levels of the recursion:
// once a limit is hit, the pending loops return too.
struct Walk {
    const std::string& root;
    const PackageLimits& limits;
    IssueList& issues;
    bool stop = false;
    std::int64_t directories = 0;
    std::map<std::string, std::string> seen;
    std::vector<std::string> files;

    void record(Code code, const std::string& detail) { recordIssue(code, detail, issues, limits.maxIssues); }

    // `dir` is relative to the root, with "" at depth 0 for the root itself. With the default
    // limit of 16, a directory at depth 16 is still read and one at depth 17 ends the walk.
    void directory(const std::string& dir, std::int64_t depth) {
        if (stop)
            return;
        if (depth > limits.maxDepth) {
            record(Code::tooDeep, dir);
            stop = true;
            return;
        }
        const std::string abs = dir.empty() ? root : root + "/" + dir;
        DIR* d = ::opendir(abs.c_str());
        if (!d) {
            record(Code::unreadable, dir.empty() ? "package root" : dir);
            return;
        }
        // The names are collected and the directory closed before descending, so deep nesting does
        // not hold one open descriptor per level.
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
        // `readdir` promises no order; sorting makes the issues come out the same on each run.
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (stop)
                return;
            const std::string rel = dir.empty() ? name : dir + "/" + name;
            // Tested before the entry is touched, so a directory with a bad name is reported once
            // and not entered. Hidden entries such as ".git" end here too.
            if (!isValidPackagePath(rel, limits.maxPathLength)) {
                record(Code::invalidPath, rel);
                continue;
            }
            struct stat st {};
            // `lstat` describes a link itself and not its target, so a link to a directory is
            // reported below and cannot lead the walk out of the root or round in a circle.
            if (::lstat((root + "/" + rel).c_str(), &st) != 0) {
                record(Code::unreadable, rel);
                continue;
            }
            if (S_ISLNK(st.st_mode)) {
                record(Code::symbolicLink, rel);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                // The root is not counted; with the default limit, the 257th directory ends the
                // walk before it is read.
                if (++directories > limits.maxDirectories) {
                    record(Code::tooManyFiles,
                           "more than " + std::to_string(limits.maxDirectories) + " directories");
                    stop = true;
                    return;
                }
                directory(rel, depth + 1);
                continue;
            }
            if (!S_ISREG(st.st_mode)) {
                record(Code::notRegularFile, rel);
                continue;
            }
            // Paths that differ only in case would collide on a case-insensitive volume. With
            // "Image.png" and "image.png" the first stays in `seen`, and a third spelling would be
            // reported against it as well.
            const auto key = lowered(rel);
            if (auto it = seen.find(key); it != seen.end())
                record(Code::duplicatePath, it->second + " and " + rel);
            else
                seen.emplace(key, rel);
            files.push_back(rel);
            if (static_cast<std::int64_t>(files.size()) > limits.maxFiles) {
                record(Code::tooManyFiles, "more than " + std::to_string(limits.maxFiles) + " files");
                stop = true;
                return;
            }
        }
    }
};

// Reads one file in full and returns its size, hash and first bytes, plus the contents when they
// are wanted and small enough. Each nullopt follows a call that records the reason. `rootfd` stays
// open and belongs to the caller.
std::optional<FileRead> readPackageFile(int rootfd, const std::string& path, bool keepData,
                                        const PackageLimits& limits, IssueList& issues) {
    auto record = [&](Code code, const std::string& detail) {
        recordIssue(code, detail, issues, limits.maxIssues);
    };
    // `O_NONBLOCK` keeps the open from hanging if a FIFO has taken the file's place since the
    // walk; the `fstat` below then refuses it.
    const int fd = MarivoltPackageArchive::openBeneath(rootfd, path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        record(errno == ELOOP ? Code::symbolicLink : Code::unreadable, path);
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // The walk looked at a path, this looks at the opened file itself, so an entry swapped in
    // between is caught.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        record(Code::notRegularFile, path);
        return std::nullopt;
    }
    // A file with a second hard link could be changed through a name outside the package.
    if (st.st_nlink != 1) {
        record(Code::linkedFile, path);
        return std::nullopt;
    }
    FileRead file;
    file.size = st.st_size;
    if (file.size > limits.maxPackageBytes) {
        record(Code::packageTooLarge, path + ": " + std::to_string(file.size) + " bytes");
        return std::nullopt;
    }
    // A file above both limits is still hashed but keeps no `data`; `validate` must allow for that
    // before using the manifest's bytes.
    if (keepData && file.size <= std::max(limits.maxManifestBytes, limits.maxImageBytes)) {
        file.data.emplace();
        file.data->reserve(static_cast<std::size_t>(file.size));
    }
    platform::foundation::Sha256 hasher;
    std::vector<std::uint8_t> buffer(1048576);
    std::int64_t count = 0;
    bool changed = false;
    while (true) {
        const auto n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            record(Code::unreadable, path);
            return std::nullopt;
        }
        if (n == 0)
            break;
        count += n;
        // The file has grown since `fstat`. Stopping here bounds the read; a file that has shrunk
        // is caught after the loop by `count != file.size`.
        if (count > file.size) {
            changed = true;
            break;
        }
        hasher.update(buffer.data(), static_cast<std::size_t>(n));
        // Reads may be short, so the head is topped up: after 300 bytes, a read of 400 adds only
        // 212.
        if (file.head.size() < 512)
            file.head.insert(file.head.end(), buffer.begin(),
                             buffer.begin() + std::min<std::ptrdiff_t>(
                                                  n, 512 - static_cast<std::ptrdiff_t>(file.head.size())));
        if (file.data)
            file.data->insert(file.data->end(), buffer.begin(), buffer.begin() + n);
    }
    if (changed || count != file.size) {
        record(Code::unreadable, path + " changed while reading");
        return std::nullopt;
    }
    file.sha256 = hasher.finalize();
    return file;
}

// Fixed width and byte order make the digest the same on every machine: 258 is hashed as six zero
// bytes, then 01 02.
void putBigEndian(platform::foundation::Sha256& hasher, std::uint64_t v) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
    hasher.update(bytes, 8);
}

// Hashes a tag, the number of paths, then for each path its length, text, file size and content
// hash. The length in front keeps the end of a path from being mistaken for the size after it. The
// result depends on the order of `paths`, so callers pass them sorted; changing the tag, order or
// widths changes the digest of every package.
std::string packageDigest(const std::vector<std::string>& paths,
                          const std::map<std::string, FileRead>& files) {
    platform::foundation::Sha256 hasher;
    hasher.update(std::string_view("marivolt.package.v1"));
    putBigEndian(hasher, paths.size());
    for (const auto& path : paths) {
        const auto it = files.find(path);
        if (it == files.end())
            continue;
        putBigEndian(hasher, path.size());
        hasher.update(std::string_view(path));
        putBigEndian(hasher, static_cast<std::uint64_t>(it->second.size));
        hasher.update(it->second.sha256);
    }
    return MarivoltPackageArchive::sha256Hex(hasher.finalize());
}

} // namespace

MarivoltPackageValidator::Result
MarivoltPackageValidator::validate(const std::filesystem::path& rootURL) const {
    IssueList issues;
    auto reject = [&] { return Result(MarivoltPackageRejection(issues)); };
    auto record = [&](Code code, const std::string& detail) {
        recordIssue(code, detail, issues, limits.maxIssues);
    };
    // Links in the root's own path are resolved here, so the ban on links covers only what lies
    // inside the package.
    char resolved[PATH_MAX];
    if (!::realpath(rootURL.c_str(), resolved)) {
        record(Code::unreadable, "package root");
        return reject();
    }
    const std::string root = resolved;
    Walk walk{root, limits, issues, false, 0, {}, {}};
    walk.directory("", 0);
    if (!issues.empty())
        return reject();
    auto paths = walk.files;
    // The walk sorts within each directory, which differs from sorting whole paths: it yields
    // "a/c" before "a-b", while here "a-b" comes first because "-" sorts before "/".
    std::sort(paths.begin(), paths.end());
    const std::string manifestName(MarivoltPackageManifest::fileName);
    if (std::find(paths.begin(), paths.end(), manifestName) == paths.end()) {
        record(Code::manifestMissing, manifestName);
        return reject();
    }
    const int rootfd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootfd < 0) {
        record(Code::unreadable, "package root");
        return reject();
    }
    std::map<std::string, FileRead> files;
    std::int64_t total = 0;
    static const std::set<std::string> imageExtensions = {"png", "jpg", "jpeg", "heic", "webp"};
    for (const auto& path : paths) {
        const bool keep = path == manifestName || imageExtensions.count(lowercasedExtension(path));
        auto file = readPackageFile(rootfd, path, keep, limits, issues);
        // A refused file does not end the loop, so one pass reports problems in the others too.
        if (!file)
            continue;
        total += file->size;
        // The limit applies to the sum as well as to each file: two files of 300 MB pass alone but
        // not together. `break` and not `return`, so that `rootfd` is still closed.
        if (total > limits.maxPackageBytes) {
            record(Code::packageTooLarge, "more than " + std::to_string(limits.maxPackageBytes) + " bytes");
            break;
        }
        checkFileContent(path, *file, limits, issues, limits.maxIssues);
        // Image bytes are needed only for the content check; dropping them keeps at most one image
        // in memory. The manifest's bytes stay for decoding.
        if (path != manifestName)
            file->data.reset();
        files.emplace(path, std::move(*file));
    }
    ::close(rootfd);
    if (!issues.empty() || files.empty())
        return reject();
    const auto manifestFile = files.find(manifestName);
    if (manifestFile == files.end())
        return reject();
    if (manifestFile->second.size > limits.maxManifestBytes || !manifestFile->second.data) {
        record(Code::manifestTooLarge, std::to_string(manifestFile->second.size) + " bytes");
        return reject();
    }
    auto manifest = decodeManifest(*manifestFile->second.data, limits, issues, limits.maxIssues);
    if (!manifest)
        return reject();
    checkRuntime(*manifest, issues, limits.maxIssues);
    checkSceneType(*manifest, issues, limits.maxIssues);
    checkSettings(*manifest, limits, issues, limits.maxIssues);
    // The manifest counts as listed without naming itself. From here references and files must
    // match both ways: if it names "a.png" and the folder holds "b.png", that gives a missing file
    // and an unlisted one.
    std::set<std::string> listed = {manifestName};
    for (const auto& [label, path] : manifest->referencedPaths()) {
        if (!isValidPackagePath(path, limits.maxPathLength))
            record(Code::invalidPath, label + " " + path);
        else if (files.count(path))
            listed.insert(path);
        else
            record(Code::missingFile, label + " " + path);
    }
    for (const auto& path : paths)
        if (!listed.count(path))
            record(Code::unlistedFile, path);
    if (!issues.empty())
        return reject();
    return Result(
        ValidatedMarivoltPackage{rootURL, std::move(*manifest), packageDigest(paths, files), total});
}

} // namespace marivolt
