#include "Marivolt/Diagnostics/WallpaperDiagnosticsCollector.hpp"

#include "Marivolt/Diagnostics/Utf8Replacement.hpp"
#include "MarivoltKit/Shared/TextRules.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Utf8.hpp"

#include <unicode/regex.h>
#include <unicode/utext.h>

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

// Compiled once; ICU patterns are immutable and may be shared by threads, each match gets a
// matcher of its own.
const icu::RegexPattern* compiled(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    icu::RegexPattern* result = icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        0, parseError, status);
    if (U_FAILURE(status)) {
        delete result;
        return nullptr;
    }
    return result;
}

const icu::RegexPattern* resourcePathExpression() {
    static const std::unique_ptr<const icu::RegexPattern> pattern{
        compiled(WallpaperDiagnosticsCollector::resourcePathPattern)};
    return pattern.get();
}

const icu::RegexPattern* embeddedURLExpression() {
    static const std::unique_ptr<const icu::RegexPattern> pattern{
        compiled(WallpaperDiagnosticsCollector::embeddedResourceURLPattern)};
    return pattern.get();
}

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

bool wholeMatch(const icu::RegexPattern& pattern, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> input{
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status)};
    if (U_FAILURE(status))
        return false;
    std::unique_ptr<icu::RegexMatcher> matcher{pattern.matcher(status)};
    if (U_FAILURE(status))
        return false;
    matcher->reset(input.get());
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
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

bool itemExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

Json WallpaperDiagnosticsCollector::fileRecord(const URL& fileURL) {
    const std::string path = fileURL.path();
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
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
    const icu::RegexPattern* pattern = resourcePathExpression();
    if (pattern == nullptr || !platform::foundation::isValidUtf8(path) || !wholeMatch(*pattern, path))
        return std::nullopt;
    return path;
}

std::vector<std::string> WallpaperDiagnosticsCollector::embeddedResourceURLMatches(std::string_view bytes) {
    const std::string text = diagnostics::decodeUtf8Replacing(bytes);
    const icu::RegexPattern* pattern = embeddedURLExpression();
    if (pattern == nullptr)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> input{
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status)};
    std::unique_ptr<icu::RegexMatcher> matcher{pattern->matcher(status)};
    if (U_FAILURE(status))
        return {};
    matcher->reset(input.get());
    // Every match begins with "https://" and cannot hold NUL, ASCII white space or a quotation
    // mark, so the expression only ever needs to look from one "https://" to the next such byte.
    // Searching each of those stretches as a region gives the matches a search of the whole text
    // gives, in the same order, without walking the expression over megabytes of other bytes.
    constexpr std::string_view prefix = "https://";
    auto stops = [](unsigned char c) {
        return c == 0 || c == ' ' || (c >= '\t' && c <= '\r') || c == '"' || c == '\'';
    };
    std::vector<std::string> matches;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t start = text.find(prefix, from);
        if (start == std::string::npos)
            break;
        std::size_t end = start + prefix.size();
        while (end < text.size() && !stops(static_cast<unsigned char>(text[end])))
            ++end;
        matcher->region(static_cast<int64_t>(start), static_cast<int64_t>(end), status);
        if (U_FAILURE(status))
            break;
        while (matcher->find(status) && U_SUCCESS(status)) {
            // Over UTF-8 text the match bounds are byte offsets.
            const int64_t matchStart = matcher->start64(status);
            const int64_t matchEnd = matcher->end64(status);
            if (U_FAILURE(status))
                break;
            matches.emplace_back(text.data() + matchStart, static_cast<std::size_t>(matchEnd - matchStart));
        }
        if (U_FAILURE(status))
            break;
        // The search of the stretch tried every start in it, and no match reaches past its end.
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
