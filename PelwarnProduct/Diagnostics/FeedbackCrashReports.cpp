/*
 * Gathers the running application's recent crash reports in two passes over the report folders.
 * The first pass lists the folders, keeps the files modified last, and parses each into a date, an
 * incident and a digest without holding on to its bytes. The second pass walks the parsed reports
 * newest first, applies the budgets and the duplicate checks, and reads each chosen file again,
 * taking it only when the digest is still the same. A file that cannot be read, parsed or matched
 * is skipped without an error. The methods do not change the collector, so a pool task can work on
 * its own copy.
 */
#include "PelwarnProduct/Diagnostics/FeedbackCrashReports.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/DateFormatter.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonDocument.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/RegularExpression.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/foundation/Utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <set>

namespace pelwarn {

namespace fs = std::filesystem;
using platform::foundation::Data;
using platform::foundation::Date;

namespace {

// Changes ASCII letters only: other bytes, those of multi-byte UTF-8 characters included, pass
// through, and the locale plays no part.
std::string lowercased(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The extension without its dot, in lower case.
std::string extensionOf(const fs::path& path) {
    auto extension = path.extension().string();
    if (!extension.empty() && extension[0] == '.')
        extension.erase(0, 1);
    return lowercased(extension);
}

// Equal bytes give equal text, so the digest serves as the duplicate key, the tie-break between
// equal dates, the check that a file has not changed, and part of the attachment's name.
std::string digestOf(const Data& data) {
    return platform::foundation::Sha256::hash(data).hexString();
}

// Brings different spellings of one UUID to a single form, so that incidents can be compared as
// plain strings. Text that is no UUID becomes none, and its report is then told apart by content
// alone.
std::optional<std::string> normalisedUUID(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    if (auto uuid = platform::foundation::UUID::fromString(*text))
        return uuid->uuidString();
    return std::nullopt;
}

// Decodes the UTF-8 scalar at `at` (the text is known to be valid) and its length.
char32_t scalarAt(std::string_view text, std::size_t at, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    // The lead byte gives the length, and the mask keeps its payload bits. For E2 80 A8 the length
    // is 3, the mask 0x7F >> 3 = 0x0F leaves 2, and the two following bytes bring the scalar to
    // 0x2028.
    length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t scalar = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && at + k < text.size(); ++k)
        scalar = (scalar << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return scalar;
}

// CR LF counts as two breaks. The empty line this makes between them has no colon, so headerFields
// passes over it.
bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Unicode's space separators (general category Zs) and the tab.
bool isBlank(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Works by scalar, not by byte, because a blank may take several bytes, as U+00A0 does. The result
// is a view into the same text and must not outlive it.
std::string_view trimmedBlanks(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length = 0;
        if (!isBlank(scalarAt(text, start, length)))
            break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last scalar.
        std::size_t begin = end - 1;
        // Bytes of the form 10xxxxxx continue a scalar, so the loop walks back over them until it
        // stands on the lead byte that scalarAt needs.
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
            --begin;
        std::size_t length = 0;
        if (!isBlank(scalarAt(text, begin, length)))
            break;
        end = begin;
    }
    return text.substr(start, end - start);
}

// The header lines' keys and values; nothing when a key repeats.
std::optional<std::map<std::string, std::string, std::less<>>> headerFields(std::string_view header) {
    // The transparent comparison lets parseReport look up a key by string_view without building a
    // string.
    std::map<std::string, std::string, std::less<>> fields;
    std::size_t lineStart = 0;
    auto takeLine = [&](std::string_view line) {
        // Only the first colon divides the line, so a time of day stays whole: "Date/Time:
        // 2024-01-02 10:11:12 +0000" gives the value "2024-01-02 10:11:12 +0000". A line without a
        // colon is ignored.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return true;
        // emplace gives false for a key already present. A header with two values for one key is
        // refused as a whole, since either choice could decide the identity or the date wrongly.
        return fields
            .emplace(std::string(line.substr(0, colon)), std::string(trimmedBlanks(line.substr(colon + 1))))
            .second;
    };
    for (std::size_t at = 0; at < header.size();) {
        std::size_t length = 0;
        const char32_t c = scalarAt(header, at, length);
        if (isLineBreak(c)) {
            if (!takeLine(header.substr(lineStart, at - lineStart)))
                return std::nullopt;
            lineStart = at + length;
        }
        at += length;
    }
    // The last line has no break after it, because the caller cuts the header just before the
    // newline that leads to the exception line.
    if (!takeLine(header.substr(lineStart)))
        return std::nullopt;
    return fields;
}

// Built on first use and then shared. The (?m) flag makes ^ and $ match at line ends inside the
// report, so "Thread 3:" and "Thread 0 Crashed:: Dispatch queue: main" count only when they fill a
// line of their own.
const platform::foundation::RegularExpression& threadHeaderExpression() {
    static const auto expression = platform::foundation::RegularExpression::make(
        R"((?m)^Thread \d+(?: Crashed)?::?(?: Dispatch queue: [^\r\n]+)?[ \t]*$)");
    return *expression;
}

// A file found by listing, not opened yet. The modification time decides only which files are
// opened; the order of the result comes from the dates inside the reports.
struct Candidate {
    fs::path url;
    fs::file_time_type modified;
};

// A parsed report that passed the identity and age checks. It carries digest and size instead of
// the bytes, so memory does not grow with the contents of all the candidates.
struct Report {
    Date date;
    std::optional<std::string> incident;
    std::string digest;
    fs::path url;
    std::int64_t size = 0;
};

} // namespace

std::optional<FeedbackCrashReports::Identity> FeedbackCrashReports::Identity::current() {
    auto identifier = Bundle::main().bundleIdentifier();
    if (!identifier || identifier->empty())
        return std::nullopt;
    // The executable path is optional: when the link cannot be read, the identity still stands on
    // its bundle identifier, but reports that name no identifier can then no longer match.
    Identity identity{*identifier, std::nullopt};
    std::error_code error;
    const auto executable = fs::read_symlink("/proc/self/exe", error);
    if (!error && !executable.empty())
        identity.executablePath = executable.string();
    return identity;
}

std::optional<FeedbackCrashReports> FeedbackCrashReports::standard() {
    auto identity = Identity::current();
    if (!identity)
        return std::nullopt;
    // The limits follow the field order of Limits; 604800 is 7 × 86,400 seconds. Three files of at
    // most 2,000,000 bytes make exactly 6,000,000, so with these values the count limit is reached
    // before the total can turn a report away. Raising the count or the file size alone changes
    // that.
    return FeedbackCrashReports{{platform::foundation::Paths::home() / "Library/Logs/DiagnosticReports"},
                                std::move(*identity),
                                {604800.0, 3, 2000000, 6000000, 512}};
}

platform::core::TaskHandle<std::vector<FeedbackUploadAttachment>>
FeedbackCrashReports::startCollecting(Date now) const {
    return platform::core::spawn(
        platform::core::ThreadPool::shared(),
        [collector = *this, now]() -> platform::core::Task<std::vector<FeedbackUploadAttachment>> {
            // The token belongs to the spawned task, so it has to be fetched inside it. The probe
            // holds its own copy and treats a missing token as not cancelled.
            auto cancellation = co_await platform::core::currentCancellation();
            Hooks hooks;
            hooks.isCancelled = [cancellation] { return cancellation && cancellation->isCancelled(); };
            co_return collector.collectAttachments(now, hooks);
        });
}

namespace {

// The collector is copied in: the task may outlive the value it was called on.
platform::core::Task<std::vector<FeedbackUploadAttachment>> collectCopy(FeedbackCrashReports collector,
                                                                        Date now) {
    auto handle = collector.startCollecting(now);
    std::vector<FeedbackUploadAttachment> attachments;
    // The list is assigned only once the await succeeds, so an exception leaves it empty and the
    // caller sees the same result as when there are no reports.
    try {
        attachments = co_await handle.value();
    } catch (...) {
        // Nothing suitable was found.
    }
    co_return attachments;
}

} // namespace

platform::core::Task<std::vector<FeedbackUploadAttachment>> FeedbackCrashReports::collect(Date now) const {
    return collectCopy(*this, now);
}

std::vector<FeedbackUploadAttachment> FeedbackCrashReports::collectAttachments(Date now,
                                                                               const Hooks& hooks) const {
    const auto cancelled = [&] { return hooks.isCancelled && hooks.isCancelled(); };
    // A limit below 1 means nothing can be returned. Stopping here also keeps the later casts of
    // these values to unsigned types from turning a negative limit into a huge one.
    if (limits.maxCount < 1 || limits.maxFileBytes < 1 || limits.maxTotalBytes < 1 ||
        limits.maxCandidates < 1)
        return {};

    std::vector<Candidate> candidates;
    for (const auto& folder : directories) {
        // The remaining folders are passed over here; the loops below ask again and give up the
        // whole collection.
        if (cancelled())
            continue;
        std::error_code error;
        // symlink_status describes the entry itself and not its target, so a report folder that is
        // a link is skipped.
        const auto linkStatus = fs::symlink_status(folder, error);
        if (error || fs::is_symlink(linkStatus) || !fs::is_directory(linkStatus))
            continue;
        fs::directory_iterator entries(folder, error);
        if (error)
            continue;
        for (const auto& entry : entries) {
            const auto name = entry.path().filename().string();
            if (name.empty() || name[0] == '.')
                continue;
            const auto extension = extensionOf(entry.path());
            if (extension != "ips" && extension != "crash")
                continue;
            std::error_code entryError;
            const auto status = entry.symlink_status(entryError);
            if (entryError || fs::is_symlink(status) || !fs::is_regular_file(status))
                continue;
            // A file whose time cannot be read is given the earliest possible one. It sorts last
            // and is opened only if the candidate limit leaves room for it.
            auto modified = entry.last_write_time(entryError);
            if (entryError)
                modified = fs::file_time_type::min();
            candidates.push_back({entry.path(), modified});
        }
    }
    // The path breaks ties between equal times, so the cut below does not depend on the order in
    // which the folder lists its entries.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.url.string() < b.url.string();
    });
    if (candidates.size() > static_cast<std::uint64_t>(limits.maxCandidates))
        candidates.resize(static_cast<std::size_t>(limits.maxCandidates));

    std::vector<Report> reports;
    for (const auto& candidate : candidates) {
        if (cancelled())
            return {};
        auto data = readReportData(candidate.url);
        if (!data)
            continue;
        auto parsed = parseReport(*data, extensionOf(candidate.url));
        if (!parsed)
            continue;
        // A report exactly maxAge old is kept, and one dated after the reference time is refused.
        // The negated comparison also refuses an age or a limit that is not a number.
        const double age = now.timeIntervalSince(parsed->date);
        if (parsed->date > now || !(age <= limits.maxAge))
            continue;
        reports.push_back({parsed->date, parsed->incident, digestOf(*data), candidate.url,
                           static_cast<std::int64_t>(data->size())});
    }
    std::sort(reports.begin(), reports.end(), [](const Report& a, const Report& b) {
        if (a.date != b.date)
            return a.date > b.date;
        return a.digest < b.digest;
    });

    std::vector<FeedbackUploadAttachment> attachments;
    std::set<std::string> digestsTaken;
    std::set<std::string> incidentsTaken;
    std::int64_t total = 0;
    for (const auto& report : reports) {
        // Cancelling discards the reports already chosen, so the caller never receives a partial
        // list.
        if (cancelled())
            return {};
        if (static_cast<std::int64_t>(attachments.size()) >= limits.maxCount)
            continue;
        // Comparing with what is left avoids adding two large sizes. A report that does not fit is
        // passed over without ending the search: with a total of 100 and 80 taken, one of 30 is
        // skipped and a later one of 15 still fits.
        if (report.size > limits.maxTotalBytes - total)
            continue;
        // Either key is enough to make a duplicate: the same bytes under two file names, or two
        // differing files about one incident. As the list runs newest first, the first usable one
        // wins.
        if (digestsTaken.contains(report.digest) ||
            (report.incident && incidentsTaken.contains(*report.incident)))
            continue;
        if (hooks.beforeSecondRead)
            hooks.beforeSecondRead(report.url);
        // The date and identity were checked on the first read. Requiring the same digest makes
        // those checks hold for the bytes that are returned, even if the file was replaced in
        // between.
        auto data = readReportData(report.url);
        if (!data || digestOf(*data) != report.digest)
            continue;
        total += static_cast<std::int64_t>(data->size());
        // The name is built from the first 12 hex digits of the digest and the extension, so the
        // original file name is not passed on.
        attachments.push_back({"crash-" + report.digest.substr(0, 12) + "." + extensionOf(report.url),
                               "text/plain", std::move(*data)});
        // Recorded only after a successful second read, so a report that vanished or changed does
        // not block another file with the same content or incident.
        digestsTaken.insert(report.digest);
        if (report.incident)
            incidentsTaken.insert(*report.incident);
    }
    return attachments;
}

std::optional<Data> FeedbackCrashReports::readReportData(const fs::path& path) const {
    // O_NOFOLLOW makes the open fail when the last path component is a link, and O_NONBLOCK keeps
    // it from waiting on a pipe that has no writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    // fstat asks about the open descriptor, so type and size describe the very file being read,
    // whatever the path names by now.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 1 ||
        status.st_size > limits.maxFileBytes)
        return std::nullopt;
    // One byte beyond the limit is asked for, so a file that grew since fstat shows as a mismatch.
    const auto wanted = static_cast<std::size_t>(limits.maxFileBytes) + 1;
    Data data;
    data.bytes().resize(std::min<std::size_t>(wanted, static_cast<std::size_t>(status.st_size) + 1));
    std::size_t count = 0;
    // A read may give fewer bytes than asked, so the loop goes on until the buffer is full or the
    // file ends. For a file of 100 bytes the buffer has 101: reaching 101 shows growth, stopping
    // below 100 shows truncation, and both are refused below.
    while (count < data.size()) {
        const auto got = ::read(fd, data.data() + count, data.size() - count);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        count += static_cast<std::size_t>(got);
    }
    if (count != static_cast<std::size_t>(status.st_size))
        return std::nullopt;
    data.bytes().resize(count);
    return data;
}

std::optional<FeedbackCrashReports::ParsedReport>
FeedbackCrashReports::parseReport(const Data& data, std::string_view pathExtension) const {
    const std::string_view bytes = data.view();
    if (pathExtension == "ips") {
        // Read into flat node tables: a report body is large and read once.
        using platform::foundation::JsonNode;
        namespace json = platform::foundation::json;
        const auto stringOf = [](const JsonNode* node) -> std::optional<std::string> {
            if (node && node->is_string())
                return std::string(node->text());
            return std::nullopt;
        };
        // An empty array passes, as all_of holds for no elements. That is why threads has its own
        // test for emptiness, while usedImages may be empty.
        const auto arrayOfObjects = [](const JsonNode* node) {
            return node && node->is_array() &&
                   std::all_of(node->begin(), node->end(),
                               [](const JsonNode& element) { return element.is_object(); });
        };
        // The first line is a JSON object of its own, the header, and everything after it is the
        // body. Without a newline there is no body to read.
        const auto newline = bytes.find('\n');
        if (newline == std::string_view::npos)
            return std::nullopt;
        platform::foundation::JsonDocument headerDocument;
        const JsonNode* header = headerDocument.tryRead(bytes.substr(0, newline));
        if (!header || !header->is_object())
            return std::nullopt;
        // The value may be written as a string or as a number; dumping a number gives the same
        // text, so 309 and "309" both pass. A missing value leaves the text empty and is refused.
        std::string bugType;
        if (const JsonNode* value = json::find(*header, "bug_type"))
            bugType =
                value->is_string() ? std::string(value->text()) : platform::foundation::toJson(*value).dump();
        if (bugType != "309")
            return std::nullopt;
        platform::foundation::JsonDocument bodyDocument;
        const JsonNode* body = bodyDocument.tryRead(bytes.substr(newline + 1));
        if (!body || !body->is_object())
            return std::nullopt;
        const JsonNode* threads = json::find(*body, "threads");
        if (!arrayOfObjects(threads) || threads->empty() || !arrayOfObjects(json::find(*body, "usedImages")))
            return std::nullopt;
        const JsonNode* exception = json::find(*body, "exception");
        const JsonNode* termination = json::find(*body, "termination");
        // One of the two is enough, but it must be an object.
        if (!(exception && exception->is_object()) && !(termination && termination->is_object()))
            return std::nullopt;
        const auto captured = stringOf(json::find(*body, "captureTime"));
        const auto date = captured ? parseReportDate(*captured) : std::nullopt;
        if (!date)
            return std::nullopt;
        // Header and body may each name the application. Both names are collected, because
        // matchesIdentity refuses the report when either of them is a different one.
        std::vector<std::string> identifiers;
        if (auto identifier = stringOf(json::find(*header, "bundleID")))
            identifiers.push_back(*identifier);
        if (const JsonNode* info = json::find(*body, "bundleInfo"))
            if (auto identifier = stringOf(json::find(*info, "CFBundleIdentifier")))
                identifiers.push_back(*identifier);
        if (!matchesIdentity(identifiers, stringOf(json::find(*body, "procPath"))))
            return std::nullopt;
        // The header is asked only when the body has no string here. A body string that is no UUID
        // is not replaced by the header's and ends as no incident.
        auto incident = stringOf(json::find(*body, "incident"));
        if (!incident)
            incident = stringOf(json::find(*header, "incident_id"));
        return ParsedReport{*date, normalisedUUID(incident)};
    }

    // scalarAt does not check its input, so this must come before headerFields.
    if (!platform::foundation::isValidUtf8(bytes))
        return std::nullopt;
    // Keys are looked for only above the exception line, so lines further down cannot add fields
    // or count as repeats. Without that line the whole text is taken as header, and the report is
    // refused further below.
    const auto exceptionAt = bytes.find("\nException Type:");
    const auto fields = headerFields(bytes.substr(0, exceptionAt));
    if (!fields || fields->empty())
        return std::nullopt;
    const auto value = [&](std::string_view key) -> std::optional<std::string> {
        const auto found = fields->find(key);
        return found == fields->end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const auto dateText = value("Date/Time");
    const auto date = dateText ? parseReportDate(*dateText) : std::nullopt;
    if (!date)
        return std::nullopt;
    std::vector<std::string> identifiers;
    if (auto identifier = value("Identifier"))
        identifiers.push_back(*identifier);
    if (!matchesIdentity(identifiers, value("Path")))
        return std::nullopt;
    // The leading newlines tie the markers to the start of a line. A text with a good header but
    // no exception, thread or image section is not taken as a crash report.
    if (exceptionAt == std::string_view::npos || bytes.find("\nBinary Images:") == std::string_view::npos ||
        threadHeaderExpression().matches(bytes).empty())
        return std::nullopt;
    return ParsedReport{*date, normalisedUUID(value("Incident Identifier"))};
}

// Each identifier that is not empty must be this application's; one foreign name refuses the
// report even if another matches. The path is compared, as exact text, only when no identifier is
// given: {"", ours} matches, {ours, other} does not, and {} depends on the path.
bool FeedbackCrashReports::matchesIdentity(const std::vector<std::string>& identifiers,
                                           const std::optional<std::string>& path) const {
    bool any = false;
    for (const auto& identifier : identifiers) {
        if (identifier.empty())
            continue;
        any = true;
        if (identifier != identity.bundleIdentifier)
            return false;
    }
    if (any)
        return true;
    return path && identity.executablePath && *path == *identity.executablePath;
}

std::optional<Date> FeedbackCrashReports::parseReportDate(std::string_view text) {
    // ICU's date parser ends the process (a division fault) on a fraction of some thirty digits,
    // and no field of these patterns takes more than six: long runs of digits, and texts longer
    // than any of the forms could be, are refused before it sees them.
    if (text.size() > 64)
        return std::nullopt;
    // Counts consecutive digits and starts again at any other character. "2024-01-02
    // 10:11:12.123456 +0000" has a longest run of 6 and passes; a tenth digit in a row refuses the
    // text.
    std::size_t run = 0;
    for (char c : text) {
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        if (run > 9)
            return std::nullopt;
    }
    // Made once: ICU formatters are dear to build, and these are shared under their own locks.
    static const std::array<platform::foundation::DateFormatter, 4> formats = [] {
        const platform::foundation::Locale posix("en_US_POSIX");
        return std::array<platform::foundation::DateFormatter, 4>{
            platform::foundation::DateFormatter("yyyy-MM-dd HH:mm:ss.SSSSSS Z", posix),
            platform::foundation::DateFormatter("yyyy-MM-dd HH:mm:ss Z", posix),
            platform::foundation::DateFormatter("yyyy-MM-dd'T'HH:mm:ss.SSSSSSXXXXX", posix),
            platform::foundation::DateFormatter("yyyy-MM-dd'T'HH:mm:ssXXXXX", posix)};
    }();
    // The first form that yields a date wins. When none does, parseReport drops the report, since
    // its age could not be judged.
    for (const auto& format : formats)
        if (auto date = format.date(text))
            return date;
    return std::nullopt;
}

} // namespace pelwarn
