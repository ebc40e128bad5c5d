#include "Marivolt/Diagnostics/WallpaperDiagnosticsCollector.hpp"

#include "Marivolt/Diagnostics/Utf8Replacement.hpp"
#include "MarivoltKit/Shared/TextRules.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/RegularExpression.hpp"
#include "Platform/foundation/Utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marivolt {

namespace {

using platform::foundation::Json;

// Compiled once; the expression is immutable and may be shared by threads.
const platform::foundation::RegularExpression* resourcePathExpression() {
    static const auto expression =
        platform::foundation::RegularExpression::make(WallpaperDiagnosticsCollector::resourcePathPattern);
    return expression.get();
}

std::size_t codePointCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string octal(unsigned value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + (value & 7u)));
        value >>= 3;
    } while (value != 0);
    return digits;
}

std::optional<std::string> userName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr)
        return std::nullopt;
    return std::string(found->pw_name);
}

std::optional<std::string> groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->gr_name == nullptr)
        return std::nullopt;
    return std::string(found->gr_name);
}

bool containsNul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

bool itemExists(const std::string& path) {
    struct stat info {};
    return !containsNul(path) && ::stat(path.c_str(), &info) == 0;
}

// ---- the embedded resource URL scan ----------------------------------------------------------
//
// The scan finds what ICU's search for the embedded resource URL pattern finds over the whole
// text, without a backtracking matcher (which tries every start and, from each, every length:
// quadratic in a long run of "https://"). Every match lies in a stretch of code points that are
// not stops (NUL, a quotation mark or apostrophe, White_Space: what "[^\x00\s\"']" leaves out),
// so a stretch is handled alone. In a stretch, the first "https://" starts the only match there
// can be: the greedy host-and-path part runs to the last "/resources-" after it that has a name
// ending in ".tar", and the greedy name to its last ".tar"; a later start could only reach a
// "/resources-" the first one already took, so the stretch holds no second match.

// The length of the stop that begins at text[i], 0 when the code point there is none. `text` is
// well-formed UTF-8.
std::size_t stopLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
        return c == 0 || (c >= '\t' && c <= '\r') || c == ' ' || c == '"' || c == '\'' ? 1 : 0;
    // Every White_Space code point beyond ASCII is of two or three bytes, led by C2, E1, E2 or E3.
    if (c != 0xC2 && (c < 0xE1 || c > 0xE3))
        return 0;
    const std::size_t length = c == 0xC2 ? 2 : 3;
    if (text.size() - i < length)
        return 0;
    char32_t point = c & (length == 2 ? 0x1F : 0x0F);
    for (std::size_t k = 1; k < length; ++k)
        point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return platform::foundation::isUnicodeWhiteSpace(point) ? length : 0;
}

// The offset of the first stop at or after `from`, or the text's size.
std::size_t stretchEnd(std::string_view text, std::size_t from) {
    while (from < text.size()) {
        const auto c = static_cast<unsigned char>(text[from]);
        if (c >= 0x80) {
            if (stopLength(text, from) != 0)
                return from;
            ++from;
            while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
                ++from;
        } else if (stopLength(text, from) != 0) {
            return from;
        } else {
            ++from;
        }
    }
    return from;
}

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// The end of the match that starts with "https://" at offset 0 of `stretch` (free of stops), or
// nothing.
std::optional<std::size_t> matchEnd(std::string_view stretch) {
    constexpr std::string_view scheme = "https://";
    constexpr std::string_view marker = "/resources-";
    constexpr std::string_view suffix = ".tar";
    std::optional<std::size_t> end;
    // At least one character between the scheme and the marker.
    std::size_t from = scheme.size() + 1;
    while (from < stretch.size()) {
        const std::size_t marked = stretch.find(marker, from);
        if (marked == std::string_view::npos)
            break;
        // The name runs over name characters, which hold no "/": the next marker lies past it.
        const std::size_t name = marked + marker.size();
        std::size_t run = name;
        while (run < stretch.size() && isNameCharacter(stretch[run]))
            ++run;
        // A name of at least one character, then ".tar" inside the same run.
        if (run >= name + 1 + suffix.size()) {
            const std::size_t tar = stretch.substr(0, run).rfind(suffix);
            if (tar != std::string_view::npos && tar >= name + 1)
                end = tar + suffix.size();
        }
        from = std::max(run, marked + 1);
    }
    return end;
}

} // namespace

Json WallpaperDiagnosticsCollector::fileRecord(const URL& fileURL) {
    const std::string path = fileURL.path();
    struct stat info {};
    // A decoded "%00" names no file: the system would read the path only up to it.
    const bool exists = !containsNul(path) && ::stat(path.c_str(), &info) == 0;
    const bool isDirectory = exists && S_ISDIR(info.st_mode);
    Json record = Json::object();
    record["path"] = path;
    record["exists"] = exists;
    record["isDirectory"] = isDirectory;
    record["isReadable"] = exists && ::access(path.c_str(), R_OK) == 0;
    if (!exists)
        return record;
    // Size and modification date, as the file's resource values give them (no size for folders).
    if (!isDirectory)
        record["sizeBytes"] = static_cast<std::int64_t>(info.st_size);
    const double modified = static_cast<double>(info.st_mtim.tv_sec);
    record["modifiedAt"] = platform::foundation::Date::fromUnixTime(modified).iso8601String();
    // Attributes by path: permission bits and the owner's and group's names.
    record["posixPermissions"] = octal(static_cast<unsigned>(info.st_mode & 07777));
    if (auto owner = userName(info.st_uid))
        record["owner"] = *owner;
    if (auto groupText = groupName(info.st_gid))
        record["group"] = *groupText;
    return record;
}

Json WallpaperDiagnosticsCollector::registrationFileRecord(const URL& fileURL) {
    Json record = fileRecord(fileURL);
    if (!record["exists"].get<bool>())
        return record;
    // Non-blocking, so a FIFO put where a registration file belongs cannot hold the report up.
    const auto head = platform::foundation::readFileHead(fileURL.path(), maximumRegistrationFileBytes);
    if (!head || head->empty() || head->size() > maximumRegistrationFileBytes)
        return record;
    const std::string& bytes = *head;
    if (!platform::foundation::isValidUtf8(bytes))
        return record;
    if (auto path = resourcePath(bytes))
        record["resourcePath"] = *path;
    return record;
}

Json WallpaperDiagnosticsCollector::urlRecord(std::string_view string) {
    Json record = Json::object();
    record["raw"] = std::string(string);
    const std::optional<URL> url = string.empty() ? std::nullopt : URL::parse(string);
    if (!url) {
        record["isValidURL"] = false;
        return record;
    }
    record["isValidURL"] = true;
    record["isFileURL"] = url->isFileURL();
    if (url->isFileURL()) {
        record["path"] = url->path();
        record["file"] = fileRecord(*url);
    }
    return record;
}

std::optional<std::string> WallpaperDiagnosticsCollector::resourcePath(std::string_view urlString) {
    const std::string text = marivolt::text::trimmed(urlString);
    if (codePointCount(text) > maximumURLStringLength)
        return std::nullopt;
    const auto components = platform::foundation::URLComponents::parse(text);
    if (!components)
        return std::nullopt;
    const std::string path = components->path();
    const auto* expression = resourcePathExpression();
    if (expression == nullptr || !platform::foundation::isValidUtf8(path) || !expression->matchesWhole(path))
        return std::nullopt;
    return path;
}

std::vector<std::string> WallpaperDiagnosticsCollector::embeddedResourceURLMatches(std::string_view bytes) {
    const std::string text = diagnostics::decodeUtf8Replacing(bytes);
    const std::string_view view = text;
    std::vector<std::string> matches;
    std::size_t from = 0;
    while (from < view.size()) {
        const std::size_t start = view.find("https://", from);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = stretchEnd(view, start);
        if (auto length = matchEnd(view.substr(start, end - start)))
            matches.emplace_back(view.substr(start, *length));
        from = end;
    }
    return matches;
}

std::vector<std::string> WallpaperDiagnosticsCollector::embeddedResourcePaths(std::string_view bytes) {
    std::vector<std::string> paths;
    for (const std::string& match : embeddedResourceURLMatches(bytes)) {
        if (auto path = resourcePath(match))
            paths.push_back(std::move(*path));
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

void WallpaperDiagnosticsCollector::copyIfPresent(const URL& source, const URL& destination) {
    namespace fs = std::filesystem;
    const fs::path from = source.path();
    const fs::path to = destination.path();
    // The store's folders are writable by other users: whatever stands at `from` is opened without
    // following a link and without waiting on a FIFO, and only a regular file is copied, so the
    // report never gathers a file the link points at, a folder tree or a pipe that blocks.
    const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENXIO)
            return; // nothing there, or a link, or a socket
        throw std::system_error(errno, std::generic_category(), "cannot open " + from.string());
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot inspect " + from.string());
    if (!S_ISREG(info.st_mode))
        return;
    if (static_cast<std::uint64_t>(info.st_size) > maximumCopyBytes)
        throw std::system_error(EFBIG, std::generic_category(), from.string() + " is too large to copy");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read " + from.string());
        if (got == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(got) > maximumCopyBytes)
            throw std::system_error(EFBIG, std::generic_category(), from.string() + " is too large to copy");
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    fs::create_directories(to.parent_path());
    std::error_code error;
    if (fs::symlink_status(to, error).type() == fs::file_type::directory && !error)
        fs::remove_all(to);
    platform::foundation::writeFileAtomically(to, platform::foundation::Data::fromString(bytes));
}

void WallpaperDiagnosticsCollector::writeXMLCopy(const URL& source, const URL& destination) {
    if (!itemExists(source.path()))
        return;
    const auto bytes = platform::foundation::readFile(source.path(), maximumIndexBytes);
    // An index that does not parse gets no XML copy: the report exists to explain a broken store,
    // its raw copy is kept and the index summary carries the parse error.
    std::optional<PropertyList> parsed;
    try {
        parsed = platform::foundation::readPropertyList(bytes);
    } catch (const platform::foundation::PropertyListError&) {
        return;
    }
    const PropertyList& value = *parsed;
    const auto xml =
        platform::foundation::writePropertyList(value, platform::foundation::PropertyListFormat::XML);
    platform::foundation::writeFileAtomically(destination.path(), xml);
}

} // namespace marivolt
