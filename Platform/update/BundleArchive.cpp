/*
 * Streams a tar archive entry by entry from a libarchive reader to a libarchive disk writer,
 * checking each header before anything of that entry is written. Names are split into components,
 * checked, and joined again below the staging folder, so the writer gets a rebuilt path and not
 * the archive's own spelling. The first named component fixes the bundle folder that later entries
 * must share. Links are judged twice: by their text before they are created, and on disk once the
 * writer is closed. Every refusal is thrown as an UpdateError and leaves the files written so far
 * in place.
 */
#include "Platform/update/BundleArchive.hpp"

#include "Platform/update/UpdateError.hpp"
#include "Platform/update/UpdateStrings.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::update {

namespace {

// Being [[noreturn]], it lets the checks below carry on without an else: after `if (!parts)
// refuse(...)`, `parts` is known to hold a value.
[[noreturn]] void refuse(const std::string& entry, const std::string& reason) {
    throw UpdateError(UpdateError::Kind::archiveRefused, strings::archiveEntryRefused(entry, reason));
}

// The name's components without "." parts; nothing when it is absolute or has "..".
std::optional<std::vector<std::string>> components(const std::string& name) {
    // Splits at '/', dropping empty and "." parts: "./Foo.app//Contents/" becomes {"Foo.app",
    // "Contents"}. "./" gives an empty list, which is not the same as no value: the caller skips
    // the first and refuses the second.
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // `<=` is deliberate: after a trailing slash `start` equals the size and substr yields an
    // empty part. The last part sets `start` to size + 1, which ends the loop.
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        auto part = name.substr(start, end - start);
        // Refused anywhere in the name, even where it would cancel out, as in "Foo.app/a/../b".
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// Whether a link at `entry` (its components) pointing at `target` stays inside the top folder.
bool linkStaysInside(const std::vector<std::string>& entry, const std::string& target) {
    // Walks the target from the link's folder by text alone, without looking at the disk. For
    // Foo.app/Contents/Current, "../Resources" goes from {Foo.app, Contents} to {Foo.app} to
    // {Foo.app, Resources} and passes; "../../x" meets its second ".." with one component left and
    // fails. `entry` must not be empty, as its last component is cut off; the caller has skipped
    // empty names by then.
    if (target.empty() || target.front() == '/')
        return false;
    std::vector<std::string> at(entry.begin(), entry.end() - 1); // the link's folder
    std::size_t start = 0;
    while (start <= target.size()) {
        auto end = target.find('/', start);
        if (end == std::string::npos)
            end = target.size();
        auto part = target.substr(start, end - start);
        if (part == "..") {
            // Never above the bundle's own folder.
            if (at.size() <= 1)
                return false;
            at.pop_back();
        } else if (!part.empty() && part != ".") {
            at.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

// Puts the parts of components() back together with single slashes and none at the ends, so that
// appending the result to the staging folder keeps it a relative path.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : "/") + part;
    return out;
}

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

} // namespace

std::filesystem::path unpackBundleArchive(const std::filesystem::path& archivePath,
                                          const std::filesystem::path& stagingFolder,
                                          const BundleArchiveLimits& limits) {
    // Only tar, plain or xz-compressed, is enabled, so any other format fails as unreadable. The
    // smart pointers free both libarchive handles on each throw below.
    Reader reader(archive_read_new(), &archive_read_free);
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_none(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 256 * 1024) != ARCHIVE_OK)
        throw UpdateError(UpdateError::Kind::archiveRefused,
                          strings::archiveUnreadable(archive_error_string(reader.get()) ?: "unknown error"));
    Writer writer(archive_write_disk_new(), &archive_write_free);
    // No owners, no ACLs or attributes; never through a link, never "..", never over a file that
    // is already there.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                          ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);

    std::optional<std::string> top;
    std::uint64_t bytes = 0;
    std::size_t entries = 0;
    for (;;) {
        struct archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // A warning still delivers a usable header, so it is let through here; the data and write
        // calls further down accept nothing but ARCHIVE_OK.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            throw UpdateError(
                UpdateError::Kind::archiveRefused,
                strings::archiveUnreadable(archive_error_string(reader.get()) ?: "unknown error"));
        const char* rawName = archive_entry_pathname(entry);
        // Copied because the entry's path is replaced further down, while later refusals still
        // have to give the name as the archive had it.
        std::string name = rawName ? rawName : "";
        // Counted before "./" entries are skipped, so those use up the limit as well.
        if (++entries > limits.maximumEntries)
            refuse(name, "makes the archive hold more entries than allowed");
        auto parts = components(name);
        if (!parts)
            refuse(name, name.starts_with('/') ? "has an absolute name" : "names a parent folder");
        if (parts->empty())
            continue; // "./"
        if (!top) {
            // More than four characters means that ".app" alone is no bundle name; "A.app" is the
            // shortest accepted.
            if ((*parts)[0].size() <= 4 || !(*parts)[0].ends_with(".app"))
                refuse(name, "is not inside an application bundle folder");
            top = (*parts)[0];
        } else if ((*parts)[0] != *top) {
            refuse(name, "is outside the bundle folder " + *top);
        }
        // Tested apart from the file type, since a hard link entry may look like a regular file.
        if (archive_entry_hardlink(entry))
            refuse(name, "is a hard link");
        auto type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(*parts, target))
                refuse(name, "is a link that leads outside the bundle");
        } else if (type == AE_IFREG) {
            auto size = archive_entry_size(entry);
            // The declared size is added before any data is written. `bytes` is at most the limit
            // before each addition and a size is below 2^63, so with the default limit of 4 GiB
            // the sum cannot wrap. A negative size is refused before the conversion to unsigned.
            if (size < 0 || (bytes += std::uint64_t(size)) > limits.maximumBytes)
                refuse(name, "makes the archive larger than allowed");
        } else if (type != AE_IFDIR) {
            refuse(name, "is a device node or another special file");
        } else if (parts->size() == 1 && entries > 1) {
            refuse(name, "repeats the bundle folder");
        }
        // The mask drops set-user, set-group and sticky bits and write access for group and
        // others: 04775 becomes 0755, 0666 becomes 0644. Folders always get full owner access, so
        // a 0555 folder becomes 0755 and can still be filled and later removed.
        auto mode = archive_entry_perm(entry) & 0755;
        if (type == AE_IFDIR)
            mode |= 0700;
        archive_entry_set_perm(entry, mode);
        archive_entry_set_pathname(entry, (stagingFolder / joined(*parts)).c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            refuse(name,
                   std::string("cannot be written (") + (archive_error_string(writer.get()) ?: "") + ")");
        if (type == AE_IFREG) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                // Blocks carry their own offset, which is passed on so that the holes of a sparse
                // file stay in the right place. `block` points into the reader's memory and is
                // used before the next read.
                int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read != ARCHIVE_OK)
                    throw UpdateError(
                        UpdateError::Kind::archiveRefused,
                        strings::archiveUnreadable(archive_error_string(reader.get()) ?: "read error"));
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    refuse(name, std::string("cannot be written (") +
                                     (archive_error_string(writer.get()) ?: "") + ")");
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            refuse(name,
                   std::string("cannot be written (") + (archive_error_string(writer.get()) ?: "") + ")");
    }
    // Closing applies what the disk writer put off, such as folder times and permissions, so it
    // can fail too and must come before the links are examined.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        throw UpdateError(UpdateError::Kind::archiveRefused,
                          strings::archiveUnreadable(archive_error_string(writer.get()) ?: "write error"));
    if (!top)
        throw UpdateError(UpdateError::Kind::archiveRefused, strings::archiveUnreadable("no bundle folder"));
    // Each link stays inside by its own text, but a link may lead through another one: the
    // unpacked links are resolved on disk once more.
    auto bundle = std::filesystem::canonical(stagingFolder / *top);
    // The iterator does not descend through links to folders. Example of what the text check
    // cannot see: "in/deep" pointing to ".." and "out" pointing to "in/deep/../.." both pass it,
    // yet on disk in/deep is the bundle folder itself, and two steps up from there is outside.
    for (const auto& item : std::filesystem::recursive_directory_iterator(bundle)) {
        if (!item.is_symlink())
            continue;
        // weakly_canonical accepts a target that does not exist, so a dangling link inside the
        // bundle passes. One that cannot be resolved, such as a loop, sets `error` and is refused.
        std::error_code error;
        auto target = std::filesystem::weakly_canonical(
            item.path().parent_path() / std::filesystem::read_symlink(item.path()), error);
        // Compares whole path components: the target is inside only if all of the bundle's
        // components match. "/s/Foo.app2/x" is therefore not taken to be in "/s/Foo.app", as a
        // plain string prefix would suggest.
        auto [end, unused] = std::mismatch(bundle.begin(), bundle.end(), target.begin(), target.end());
        if (error || end != bundle.end())
            refuse(item.path().lexically_relative(stagingFolder).string(),
                   "is a link that leads outside the bundle");
    }
    return bundle;
}

} // namespace platform::update
