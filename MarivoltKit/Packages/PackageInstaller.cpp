/*
 * Installs scene packages into a tree laid out as root, identifier, version. An archive is
 * unpacked into a hidden staging folder beside the installed ones, validated there, moved to its
 * final name, made read-only and validated again; an exception on the way lets the staging guard
 * clean up. Installing from a plain folder packs it into a temporary archive first and then takes
 * the same path. Lookups and removals work straight from the folders on disk, with no index to
 * keep in step.
 */
#include "MarivoltKit/Packages/PackageInstaller.hpp"
#include "MarivoltKit/Packages/PackageArchive.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/UUID.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marivolt {

namespace fs = std::filesystem;
namespace archive = MarivoltPackageArchive;

namespace {

// Returns 0 or the errno value, the contract install expects of mover. With exchange both names
// must exist and trade places; without it an existing target makes the call fail instead of being
// overwritten.
int realMove(const fs::path& from, const fs::path& to, bool exchange) {
    const int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                               exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE);
    return rc == 0 ? 0 : errno;
}

std::string lowercased(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string joined(const std::vector<MarivoltPackageIssue>& issues) {
    std::string out;
    for (const auto& i : issues) {
        if (!out.empty())
            out += "; ";
        out += i.description();
    }
    return out;
}

// A staging folder with an exclusive lock held on it for as long as the install runs; the lock
// tells clean-up in other processes to leave it alone. Removed when dropped unless released.
class Staging {
public:
    explicit Staging(const fs::path& root)
        : path_(root / (".staging-" + platform::foundation::UUID().uuidString())) {
        fs::create_directory(path_);
        fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    // Removes the tree before closing the descriptor, so the lock is still held while files
    // disappear.
    ~Staging() {
        if (!released_)
            MarivoltPackageInstaller::removeTree(path_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    const fs::path& path() const { return path_; }
    // After this the destructor leaves whatever stands at the path alone and only closes the
    // descriptor.
    void release() { released_ = true; }

private:
    fs::path path_;
    int fd_ = -1;
    bool released_ = false;
};

} // namespace

// Moves go through the mover member, which starts as realMove; a replacement has to return 0 or an
// errno value too.
MarivoltPackageInstaller::MarivoltPackageInstaller(fs::path r, MarivoltPackageValidator::Limits l)
    : root(std::move(r)), limits(l), mover(realMove) {}

// Accepts one plain path component. The ban on a leading dot rules out "." and ".." and keeps
// identifiers apart from the ".staging-" folders in the same root; "scene-1.b" passes, "a/b" fails
// on the slash.
bool MarivoltPackageInstaller::isSafeDirectoryName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_';
    });
}

// Identifier "scene" with version 3 gives root/scene/3. An unusable identifier maps to a dotted
// name no accepted identifier can equal, and a negative version is clamped to 0, so callers check
// both beforehand.
fs::path MarivoltPackageInstaller::packageDirectory(const std::string& identifier,
                                                    std::int64_t version) const {
    return root / (isSafeDirectoryName(identifier) ? identifier : ".invalid-id") /
           std::to_string(std::max<std::int64_t>(version, 0));
}

ValidatedMarivoltPackage MarivoltPackageInstaller::install(const fs::path& archivePath,
                                                           const std::string& identifier,
                                                           std::int64_t version,
                                                           const std::optional<std::string>& checksum) const {
    if (!isSafeDirectoryName(identifier))
        throw Failure("scene id " + identifier + " isn't a safe directory name");
    if (version < 0)
        throw Failure("negative version");
    std::unique_ptr<archive::Reader> reader;
    try {
        reader = archive::openReader(archivePath, limits);
        // The digest is taken from the same open reader that extracts later, so the path isn't
        // opened a second time in between.
        if (checksum) {
            const auto computed = reader->sha256Hex();
            std::string expected = *checksum;
            // Lets the caller write the checksum in capitals: "AB12" is compared as "ab12", while
            // the message quotes it as given.
            std::transform(expected.begin(), expected.end(), expected.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (expected != computed)
                throw Failure("checksum mismatch: expected " + *checksum + ", got " + computed);
        }
    } catch (const archive::Failure& f) {
        throw Failure("archive: " + f.reason);
    }
    // The root must exist before Staging creates its single folder level. Staging inside the root
    // also matters because a rename can't cross file systems.
    fs::create_directories(root);
    Staging staging(root);
    try {
        reader->extractAll(staging.path(), limits);
    } catch (const archive::Failure& f) {
        throw Failure("archive: " + f.reason);
    }
    reader.reset();
    const MarivoltPackageValidator validator{limits};
    const auto staged = validator.validate(staging.path());
    if (auto rejection = std::get_if<MarivoltPackageRejection>(&staged))
        throw Failure("package rejected: " + joined(rejection->issues));
    const auto destination = packageDirectory(identifier, version);
    // The same content is already installed: keep it and let the staging copy be dropped. A
    // damaged installed copy comes back as nullopt, so it falls through and is replaced.
    if (auto installed = installedPackage(identifier, version);
        installed && installed->digest == std::get<ValidatedMarivoltPackage>(staged).digest)
        return *installed;
    fs::create_directories(destination.parent_path());
    // Replace by swapping: the old version stays complete in place until the new one takes its
    // name in one step, and only then is the old one (now under the staging name) removed.
    std::error_code ec;
    // Doesn't follow links, so even a dangling link counts as occupying the name. If the answer
    // goes stale before the move, the rename fails either way: the target exists, or there is
    // nothing to exchange with.
    const bool replacing = fs::exists(fs::symlink_status(destination, ec));
    // A failed move surfaces as filesystem_error, not Failure; staging is unreleased and gets
    // removed.
    if (const int err = mover(staging.path(), destination, replacing))
        throw fs::filesystem_error("can't move the package into place", staging.path(), destination,
                                   std::error_code(err, std::generic_category()));
    makeReadOnly(destination);
    // The returned value comes from this pass over the final location, not from the staging pass.
    const auto check = validator.validate(destination);
    if (!std::holds_alternative<ValidatedMarivoltPackage>(check)) {
        if (replacing && mover(staging.path(), destination, true) == 0)
            throw Failure(
                "the installed copy didn't validate"); // the old copy is back; staging removes the new
        staging.release();
        removeTree(destination);
        throw Failure("the installed copy didn't validate");
    }
    // After a swap the guard stays armed, because its path now holds the old version to delete.
    // After a plain move nothing is left under that name.
    if (!replacing)
        staging.release();
    return std::get<ValidatedMarivoltPackage>(check);
}

// Only the manifest and the files it references are packed; anything else in the folder is left
// behind.
ValidatedMarivoltPackage MarivoltPackageInstaller::installDirectory(const fs::path& directory,
                                                                    const std::string& identifier,
                                                                    std::int64_t version) const {
    const auto result = MarivoltPackageValidator{limits}.validate(directory);
    if (auto rejection = std::get_if<MarivoltPackageRejection>(&result))
        throw Failure("package rejected: " + joined(rejection->issues));
    const auto& package = std::get<ValidatedMarivoltPackage>(result);
    const auto temporary = fs::temp_directory_path() / (platform::foundation::UUID().uuidString() + ".fepkg");
    // A file the manifest names twice (the entry again among the assets, say, not necessarily
    // next to each other) is packed once: the archive refuses paths that are equal ignoring case.
    std::vector<std::string> files;
    std::set<std::string> packed;
    auto add = [&](const std::string& path) {
        // The first spelling wins: after "Models/A.bin", a later "models/a.bin" is skipped.
        if (packed.insert(lowercased(path)).second)
            files.push_back(path);
    };
    add(std::string(MarivoltPackageManifest::fileName));
    for (const auto& [label, path] : package.manifest.referencedPaths())
        add(path);
    // Declared before the archive is written, so a partial file is removed even when writing or
    // installing throws. The error_code overload keeps the destructor from throwing.
    struct Remover {
        fs::path path;
        ~Remover() {
            std::error_code ec;
            fs::remove(path, ec);
        }
    } remover{temporary};
    archive::write(directory, files, temporary);
    return install(temporary, identifier, version, std::nullopt);
}

// Validates the folder afresh on each call; a missing version and one that fails validation both
// give nullopt.
std::optional<ValidatedMarivoltPackage>
MarivoltPackageInstaller::installedPackage(const std::string& identifier, std::int64_t version) const {
    if (!isSafeDirectoryName(identifier) || version < 0)
        return std::nullopt;
    const auto dir = packageDirectory(identifier, version);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(dir, ec)))
        return std::nullopt;
    auto result = MarivoltPackageValidator{limits}.validate(dir);
    if (auto ok = std::get_if<ValidatedMarivoltPackage>(&result))
        return *ok;
    return std::nullopt;
}

// Reads the manifest of the highest version without validating the rest of the package.
std::optional<MarivoltPackageManifest>
MarivoltPackageInstaller::latestManifest(const std::string& identifier) const {
    if (!isSafeDirectoryName(identifier))
        return std::nullopt;
    std::vector<std::int64_t> versions;
    std::error_code ec;
    for (fs::directory_iterator it(root / identifier, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        std::size_t used = 0;
        try {
            const auto v = std::stoll(name, &used);
            // stoll stops at the first non-digit, so "12a" uses 2 of 3 characters and is skipped;
            // names that don't start as a number throw and are ignored.
            if (used == name.size())
                versions.push_back(v);
        } catch (...) {
        }
    }
    // Sorting numbers through reverse iterators puts the highest first, so 10 comes before 9,
    // which sorting the names as text would get wrong.
    std::sort(versions.rbegin(), versions.rend());
    for (auto v : versions) {
        std::ifstream in(packageDirectory(identifier, v) / MarivoltPackageManifest::fileName,
                         std::ios::binary);
        // A version whose manifest can't be opened gives way to the next lower one, whereas one
        // that opens but doesn't parse ends the search.
        if (!in)
            continue;
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        try {
            return MarivoltPackageManifest::fromJSON(platform::foundation::parseJson(text));
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void MarivoltPackageInstaller::removeInstalled(const std::string& identifier, std::int64_t keeping,
                                               bool all) const {
    if (!isSafeDirectoryName(identifier))
        return;
    std::error_code ec;
    // Paths are collected first so that the folder isn't changed while it is being listed; a
    // listing error then deletes nothing.
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(root / identifier, ec), end; !ec && it != end; it.increment(ec))
        if (all || it->path().filename() != std::to_string(keeping))
            doomed.push_back(it->path());
    if (ec)
        return;
    for (const auto& p : doomed)
        removeTree(p);
    // Removes the identifier's folder only if it is empty by now.
    if (all)
        fs::remove(root / identifier, ec);
}

void MarivoltPackageInstaller::cleanStaleStaging(std::chrono::system_clock::time_point now) const {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.rfind(".staging-", 0) != 0)
            continue;
        struct stat st {};
        // The minimum stands for an unknown time and counts as stale. It is tested before the
        // subtraction, which would overflow with it.
        auto modified = std::chrono::system_clock::time_point::min();
        if (::lstat(it->path().c_str(), &st) == 0)
            modified = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                             std::chrono::nanoseconds(st.st_mtim.tv_nsec));
        // Folders up to 600 seconds old are kept, which also covers the moment between creating a
        // staging folder and locking it.
        if (modified != std::chrono::system_clock::time_point::min() &&
            now - modified <= std::chrono::seconds(600))
            continue;
        // An install still running holds the lock: leave its folder alone however old it is.
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        // The descriptor stays open, and the lock with it, until the tree is gone.
        removeTree(it->path());
        if (fd >= 0)
            ::close(fd);
    }
}

void MarivoltPackageInstaller::removeTree(const fs::path& url) {
    std::error_code ec;
    const auto status = fs::symlink_status(url, ec);
    if (ec || !fs::exists(status))
        return;
    if (fs::is_directory(status)) {
        // Installed folders are 0555, and deleting entries needs write permission on the folder
        // holding them.
        fs::permissions(url, fs::perms(0755), ec);
        for (fs::recursive_directory_iterator it(url, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms(0755), ec);
    }
    fs::remove_all(url, ec);
}

void MarivoltPackageInstaller::makeReadOnly(const fs::path& url) {
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::recursive_directory_iterator it(url, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec))
            folders.push_back(it->path());
        else
            fs::permissions(it->path(), fs::perms(0444), ec);
    }
    // The walk lists parents before children; reversed, "a/b" is handled before "a", and the top
    // folder comes last. Mode 0555 keeps folders searchable.
    std::reverse(folders.begin(), folders.end());
    folders.push_back(url);
    for (const auto& f : folders)
        fs::permissions(f, fs::perms(0555), ec);
}

} // namespace marivolt
