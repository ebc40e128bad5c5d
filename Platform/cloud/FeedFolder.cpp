/*
 * Answers requests for a feed's catalog and section documents from a folder on disk, with entity
 * tags for conditional requests. A name must first pass a strict pattern, which also sets its size
 * limit; then the file is opened, checked and read through one descriptor. The tag is a hash of
 * the bytes read, so a client holding the same content gets 304 without a body.
 */
#include "Platform/cloud/FeedFolder.hpp"

#include "Platform/foundation/Sha256.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::cloud {

namespace {

// Accepts lowercase hex only, so a digest can't be asked for under a second, uppercase spelling.
bool isDigest(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The largest document a name may hold, or 0 for a name the folder does not answer.
std::size_t limitOf(std::string_view path) {
    if (path == "catalog.json")
        return FeedFolder::kMaximumManifestBytes;
    constexpr std::string_view prefix = "sections/";
    constexpr std::string_view suffix = ".json";
    // The name must be exactly 9 + 64 + 5 = 78 characters with a digest in the middle, so no
    // further slash or ".." gets as far as the file calls.
    if (path.size() == prefix.size() + 64 + suffix.size() && path.starts_with(prefix) &&
        path.ends_with(suffix) && isDigest(path.substr(prefix.size(), 64)))
        return FeedFolder::kMaximumSectionBytes;
    return 0;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Drops the weak marker, so W/"abc" and "abc" compare as equal.
std::string_view opaque(std::string_view tag) {
    if (tag.starts_with("W/"))
        tag.remove_prefix(2);
    return tag;
}

} // namespace

bool FeedFolder::matches(std::string_view ifNoneMatch, std::string_view etag) {
    while (!ifNoneMatch.empty()) {
        const auto comma = ifNoneMatch.find(',');
        // Without a comma, find gives npos and substr takes the whole rest as the last tag. Empty
        // items, as in a doubled comma, match nothing.
        const std::string_view tag = trimmed(ifNoneMatch.substr(0, comma));
        if (tag == "*" || (!tag.empty() && opaque(tag) == opaque(etag)))
            return true;
        if (comma == std::string_view::npos)
            break;
        ifNoneMatch.remove_prefix(comma + 1);
    }
    return false;
}

FeedFolder::Answer FeedFolder::answer(const std::filesystem::path& folder, std::string_view path,
                                      std::string_view ifNoneMatch) {
    Answer answer;
    const std::size_t limit = limitOf(path);
    if (limit == 0)
        return answer;
    // The folder is opened first and each component below it without following links.
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return answer;
    int file = -1;
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) {
        // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the
        // regular-file check below then turns the pipe away.
        file = ::openat(directory, std::string(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } else {
        int sections = ::openat(directory, std::string(path.substr(0, slash)).c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sections >= 0) {
            file = ::openat(sections, std::string(path.substr(slash + 1)).c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            ::close(sections);
        }
    }
    ::close(directory);
    if (file < 0)
        return answer;
    struct stat status {};
    // Asks the open descriptor rather than the path, so type and size belong to the very file that
    // is read, even if the name is replaced meanwhile.
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return answer;
    }
    // Checked before the buffer is allocated; a file of exactly the limit still passes.
    if (static_cast<std::uint64_t>(status.st_size) > limit) {
        ::close(file);
        answer.status = 500;
        return answer;
    }
    std::string body(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t read = 0;
    // One read may return fewer bytes than asked for, so it repeats until the buffer is full,
    // starting over after a signal and stopping at end of file or an error.
    while (read < body.size()) {
        const ssize_t got = ::read(file, body.data() + read, body.size() - read);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        read += static_cast<std::size_t>(got);
    }
    ::close(file);
    // A file that shrank after fstat, or a failed read, ends as 500 rather than as a partial
    // document with a valid tag.
    if (read != body.size()) {
        answer.status = 500;
        return answer;
    }
    answer.etag = "\"" + foundation::Sha256::hex(body) + "\"";
    // The tag is already set here, so a 304 carries it too.
    if (!ifNoneMatch.empty() && matches(ifNoneMatch, answer.etag)) {
        answer.status = 304;
        return answer;
    }
    answer.status = 200;
    answer.body = std::move(body);
    return answer;
}

} // namespace platform::cloud
