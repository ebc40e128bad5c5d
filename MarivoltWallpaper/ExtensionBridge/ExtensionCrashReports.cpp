// The extension's crash reports: finding the new ones and reading the system's report format.
#include "MarivoltWallpaper/ExtensionBridge/ExtensionHealthDrain.hpp"

#include "Platform/foundation/FileIO.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace marivolt::wallpaper {

namespace analytics = platform::analytics;
namespace fs = std::filesystem;
using platform::foundation::Date;
using platform::foundation::PropertyList;
using Json = platform::foundation::Json;
using SystemTime = std::chrono::system_clock::time_point;

namespace {

// The longest result, "0x", 16 digits and the terminator, takes 19 of the 24 bytes. Nothing is
// padded: 255 gives "0xff" and 0 gives "0x0".
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

// A whole number from 0 to 2^64 - 1; nothing for any other value (negative, fractional, text).
std::optional<std::uint64_t> address(const Json* value) {
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>();
    // Only negative or signed-stored whole numbers get here, since the unsigned case has returned
    // already.
    if (value->is_number_integer()) {
        const auto signedValue = value->get<std::int64_t>();
        return signedValue < 0 ? std::nullopt : std::optional<std::uint64_t>(std::uint64_t(signedValue));
    }
    if (value->is_number_float()) {
        const double real = value->get<double>();
        // The bound is 2^64, which a double holds exactly, while 2^64 - 1 would round up to it.
        // The range has to be checked before the cast, because converting a double outside the
        // target's range is undefined. 4096.0 passes and 4096.5 does not.
        if (!std::isfinite(real) || real < 0 || real >= 18446744073709551616.0 || std::floor(real) != real)
            return std::nullopt;
        return static_cast<std::uint64_t>(real);
    }
    return std::nullopt;
}

// The pointer borrows from `object` and is valid only as long as that document lives. A key whose
// value is JSON null still gives a pointer, so callers test the type as well.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> stringMember(const Json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// Turns a present but blank text into nothing, so that a value_or chain moves on to its next
// source.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    return text && !text->empty() ? text : std::nullopt;
}

// The shared empty object lets callers look up members of a missing section without a null check.
// It is static so that the returned reference stays valid after the call.
const Json& objectMember(const Json& object, const char* key) {
    static const Json empty = Json::object();
    const auto* value = member(object, key);
    return value && value->is_object() ? *value : empty;
}

// The elements that are objects of an array member (none when it is not an array).
std::vector<const Json*> objectsOf(const Json& object, const char* key) {
    // The elements are borrowed from the document, which must outlive the list.
    std::vector<const Json*> result;
    const auto* value = member(object, key);
    if (!value || !value->is_array())
        return result;
    result.reserve(value->size());
    for (const auto& element : *value) {
        if (element.is_object())
            result.push_back(&element);
    }
    return result;
}

// A code as the report's reader writes it: "0x" and lower-case hexadecimal of the 64 bits.
std::optional<std::string> codeText(const Json* value) {
    if (!value || !value->is_number())
        return std::nullopt;
    if (value->is_number_unsigned())
        return hex(value->get<std::uint64_t>());
    // A negative code keeps its 64-bit two's complement pattern, so -1 is written as
    // "0xffffffffffffffff".
    if (value->is_number_integer())
        return hex(static_cast<std::uint64_t>(value->get<std::int64_t>()));
    const double real = value->get<double>();
    // Both bounds are exclusive and keep the cast to a signed 64-bit number defined. NaN and
    // infinity are refused first, and a fraction is cut off: 9.7 gives "0x9".
    if (!std::isfinite(real) || real <= -9223372036854775808.0 || real >= 9223372036854775808.0)
        return std::nullopt;
    return hex(static_cast<std::uint64_t>(static_cast<std::int64_t>(real)));
}

// Reads exactly `count` decimal digits, so signs and spaces are refused and "07" gives 7. On a
// false result `out` may hold the digits read so far and must not be used.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size())
        return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// The reports of a folder that the scan wants, with their modification times.
void listReports(const fs::path& folder, SystemTime since, SystemTime until,
                 std::vector<std::pair<SystemTime, fs::path>>& out) {
    // With an error code instead of an exception, a folder that is absent or cannot be opened
    // simply adds nothing.
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return;
    const std::string prefix = std::string(ExtensionHealthDrain::processName) + "-";
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            return;
        // The name is tested before stat, so files of other processes cost no further system call.
        // `rfind(prefix, 0) == 0` is a starts-with test.
        const auto name = entries->path().filename().string();
        if (name.empty() || name[0] == '.' || name.rfind(prefix, 0) != 0 ||
            entries->path().extension() != ".ips")
            continue;
        // stat follows symbolic links, so a link to a regular file counts. A file that has
        // disappeared since it was listed is skipped.
        struct stat info {};
        if (::stat(entries->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const SystemTime modified = SystemTime(std::chrono::duration_cast<SystemTime::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        // The lower end is excluded and the upper end included, so adjoining windows do not both
        // claim the time at their boundary.
        if (modified > since && modified <= until)
            out.emplace_back(modified, entries->path());
    }
}

} // namespace

// Collects the reports modified between the stored mark and `until`, newest first, and parses at
// most reportsPerDrain of them. The new mark is stored before any report is read. Once that has
// succeeded, a report that cannot be read, does not parse or exceeds the limit lies behind the
// mark, and the next scan starts after it.
std::vector<ExtensionCrashReport> ExtensionHealthDrain::scanCrashReports(UserDefaults& defaults) {
    const SystemTime now = clock().wallNow();
    // A report modified within the last reportSettleTime lies after `until` and is left for a
    // later scan.
    const SystemTime until = now - std::chrono::duration_cast<SystemTime::duration>(reportSettleTime);
    const auto toDate = [](SystemTime time) {
        return Date::fromUnixTime(std::chrono::duration<double>(time.time_since_epoch()).count());
    };
    // This start applies only while no mark is stored; otherwise the previous scan's end replaces
    // it.
    SystemTime since = until - std::chrono::duration_cast<SystemTime::duration>(firstScanWindow);
    if (const auto stored = defaults.date(scannedUntilKey)) {
        since = SystemTime(std::chrono::duration_cast<SystemTime::duration>(
            std::chrono::duration<double>(stored->timeIntervalSince1970())));
    }
    try {
        defaults.set(PropertyList(toDate(until)), scannedUntilKey);
    } catch (const std::exception&) {
        // The window stays where it was; the reports of this one are read again next time.
    }

    std::vector<std::pair<SystemTime, fs::path>> found;
    const auto folder = reportsFolder();
    // Both folders fill one list, so the sorting and the limit below apply to them together.
    listReports(folder, since, until, found);
    listReports(folder / "Retired", since, until, found);
    // Newest first, so that the resize below drops the oldest. Reports with equal times keep the
    // order in which they were listed.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (found.size() > reportsPerDrain)
        found.resize(reportsPerDrain);

    std::vector<ExtensionCrashReport> reports;
    for (const auto& [modified, path] : found) {
        platform::foundation::Data bytes;
        try {
            bytes = platform::foundation::readFile(path, maximumReportBytes);
        } catch (const std::exception&) {
            continue; // unreadable, or larger than a report can be
        }
        if (auto report = parseCrashReport(bytes.view(), processName, now))
            reports.push_back(std::move(*report));
    }
    return reports;
}

// Splits the report at its first line break into a JSON header and a JSON body, and builds both
// the marker and the event from them. Another process, another bug type or malformed JSON gives
// nothing; most other missing members only fall back to a default. `now` serves solely as the
// substitute for an unusable capture time.
std::optional<ExtensionCrashReport>
ExtensionHealthDrain::parseCrashReport(std::string_view data, std::string_view process, SystemTime now) {
    const auto newline = data.find('\n');
    if (newline == std::string_view::npos)
        return std::nullopt;
    const auto header = platform::foundation::tryParseJson(data.substr(0, newline));
    const auto body = platform::foundation::tryParseJson(data.substr(newline + 1));
    if (!header || !body || !header->is_object() || !body->is_object())
        return std::nullopt;

    // "app_name" counts only when "name" is absent or not text.
    const auto name =
        stringMember(*header, "name") ? stringMember(*header, "name") : stringMember(*header, "app_name");
    if (!name || *name != process)
        return std::nullopt;
    std::string bugType;
    // The type may be text or a number: dump() writes the number 309 as "309", so both forms pass
    // the comparison. A missing or null type stays empty and is refused.
    if (const auto* value = member(*header, "bug_type")) {
        bugType = value->is_string() ? value->get<std::string>() : value->is_null() ? "" : value->dump();
    }
    if (bugType != "309")
        return std::nullopt;

    const Json& exception = objectMember(*body, "exception");
    const Json& termination = objectMember(*body, "termination");
    const std::string exceptionType = stringMember(exception, "type").value_or("unknown");
    const auto signal = stringMember(exception, "signal");
    const auto ns = stringMember(termination, "namespace");
    const auto code = codeText(member(termination, "code"));
    const auto indicator = stringMember(termination, "indicator");

    // The signal up to its first space: "SIGKILL (Code Signature Invalid)" gives "SIGKILL".
    // Without a space, find returns npos and the oversized length makes substr run to the end.
    std::string firstWord;
    if (signal) {
        const auto start = signal->find_first_not_of(' ');
        if (start != std::string::npos)
            firstWord = signal->substr(start, signal->find(' ', start) - start);
    }
    std::string kind;
    std::string reason;
    // A SIGKILL counts as "killed" only when a namespace other than "SIGNAL" is named. Namespace
    // "FRONTBOARD" with code 2343432205 gives the reason "FRONTBOARD_0x8badf00d", and a missing
    // code gives "FRONTBOARD_0". Otherwise EXC_BAD_ACCESS with SIGSEGV gives
    // "EXC_BAD_ACCESS_SIGSEGV".
    if (firstWord == "SIGKILL" && ns && *ns != "SIGNAL") {
        kind = "killed";
        reason = *ns + "_" + code.value_or("0");
    } else {
        kind = "crash";
        reason = exceptionType + (firstWord.empty() ? "" : "_" + firstWord);
    }
    const Json& bundleInfo = objectMember(*body, "bundleInfo");
    // The body's bundle information wins over the header, and a blank text counts as missing in
    // both. The release name below therefore never has an empty build or version.
    const std::string build =
        nonEmpty(stringMember(bundleInfo, "CFBundleVersion"))
            .value_or(nonEmpty(stringMember(*header, "build_version")).value_or("unknown"));
    const std::string version =
        nonEmpty(stringMember(bundleInfo, "CFBundleShortVersionString"))
            .value_or(nonEmpty(stringMember(*header, "app_version")).value_or("unknown"));

    ExtensionCrashReport report;
    report.marker = {
        {"kind", PropertyList(kind)}, {"reason", PropertyList(reason)}, {"build", PropertyList(build)}};

    auto& event = report.event;
    event.level = analytics::CrashLevel::fatal;
    const auto captured = stringMember(*body, "captureTime");
    event.timestamp = (captured ? parseCaptureTime(*captured) : std::nullopt).value_or(now);
    // Version "1.4" and build "210" end the name in "@1.4+210".
    event.releaseName = "com.pelwarn.Marivolt.WallpaperExtension@" + version + "+" + build;
    event.distribution = build;
    event.tags = {{"process", "wallpaper_extension"},
                  {"extension_kind", kind},
                  {"extension_reason", reason},
                  {"os", stringMember(*header, "os_version").value_or("unknown")}};
    // Kills share a fingerprint by namespace and code, whatever their stacks. Crashes leave the
    // field at its default.
    if (kind == "killed")
        event.fingerprint = {"wallpaper-extension", "killed", reason};

    // The exception's value joins whatever is present with ", ". It uses the full signal text, not
    // just the first word, as in "SIGKILL, FRONTBOARD 0x8badf00d".
    std::vector<std::string> parts;
    if (signal)
        parts.push_back(*signal);
    if (ns)
        parts.push_back(*ns + " " + code.value_or(""));
    if (indicator)
        parts.push_back(*indicator);
    analytics::EventException thrown;
    for (std::size_t i = 0; i < parts.size(); ++i)
        thrown.value += (i ? ", " : "") + parts[i];
    thrown.type = exceptionType;
    thrown.mechanism = analytics::ExceptionMechanism{"ips", false};

    const auto threads = objectsOf(*body, "threads");
    const Json* crashed = nullptr;
    if (const auto* faulting = member(*body, "faultingThread");
        faulting && (faulting->is_number_integer() || faulting->is_number_unsigned())) {
        // Each number is compared in the type it is stored in: a huge unsigned index cannot turn
        // negative, and a negative one is refused before it is converted to unsigned.
        const bool inRange = faulting->is_number_unsigned()
                                 ? faulting->get<std::uint64_t>() < threads.size()
                                 : faulting->get<std::int64_t>() >= 0 &&
                                       std::uint64_t(faulting->get<std::int64_t>()) < threads.size();
        if (inRange)
            crashed = threads[std::size_t(faulting->get<std::int64_t>())];
    }
    if (!crashed) {
        // Without a usable index, the first thread whose "triggered" is true is taken. If there is
        // none, the event goes out without a thread or a stack trace.
        for (const auto* thread : threads) {
            const auto* triggered = member(*thread, "triggered");
            if (triggered && triggered->is_boolean() && triggered->get<bool>()) {
                crashed = thread;
                break;
            }
        }
    }
    const auto images = objectsOf(*body, "usedImages");
    if (crashed) {
        // One frame that is not an object discards the whole trace, whereas a frame that makeFrame
        // refuses is merely left out.
        const auto* frames = member(*crashed, "frames");
        if (frames && frames->is_array() &&
            std::all_of(frames->begin(), frames->end(), [](const Json& f) { return f.is_object(); })) {
            analytics::StackTrace trace;
            trace.frames.reserve(frames->size());
            for (const auto& frame : *frames) {
                if (auto made = makeFrame(frame, images))
                    trace.frames.push_back(std::move(*made));
            }
            // The report lists the innermost call first. Reversed, the trace runs from the
            // outermost caller to the frame that crashed: crash, caller, main becomes main,
            // caller, crash.
            std::reverse(trace.frames.begin(), trace.frames.end());
            analytics::EventThread thread;
            if (const auto* id = member(*crashed, "id"); id && id->is_number()) {
                thread.threadId = id->is_number_float() ? static_cast<std::int64_t>(id->get<double>())
                                                        : id->get<std::int64_t>();
            }
            thread.crashed = true;
            thread.current = true;
            // The thread takes a copy before the exception takes the original. In the opposite
            // order the thread would copy a trace already moved from.
            thread.stacktrace = trace;
            thrown.stacktrace = std::move(trace);
            event.threads.push_back(std::move(thread));
        }
    }
    // `thrown` is moved into the event here, so its type, value and stack trace must be complete
    // by now.
    event.exceptions.push_back(std::move(thrown));
    // Every image with a UUID and a base address is added, including those no frame refers to.
    for (const auto* image : images) {
        if (auto made = makeDebugImage(*image))
            event.debugImages.push_back(std::move(*made));
    }
    return report;
}

// Resolves a frame to an absolute address by adding its offset to the base of the image it names:
// base 0x100000000 and offset 4660 (0x1234) give "0x100001234". The overflow test compares the
// offset with the room left above the base, because the sum itself would wrap around unnoticed.
std::optional<analytics::StackFrame> ExtensionHealthDrain::makeFrame(const Json& frame,
                                                                     const std::vector<const Json*>& images) {
    const auto* index = member(frame, "imageIndex");
    if (!index || !(index->is_number_integer() || index->is_number_unsigned()))
        return std::nullopt;
    if (index->is_number_integer() && index->get<std::int64_t>() < 0)
        return std::nullopt;
    const auto position = index->get<std::uint64_t>();
    if (position >= images.size())
        return std::nullopt;
    const Json& image = *images[std::size_t(position)];
    const auto base = address(member(image, "base"));
    const auto offset = address(member(frame, "imageOffset"));
    // A frame whose address would pass 64 bits names no address at all.
    if (!base || !offset || *offset > std::numeric_limits<std::uint64_t>::max() - *base)
        return std::nullopt;
    analytics::StackFrame made;
    made.instructionAddress = hex(*base + *offset);
    made.imageAddress = hex(*base);
    made.package = stringMember(image, "name");
    // A frame belongs to the app when its image's name starts with processName; an image without a
    // name never does.
    made.inApp = made.package && made.package->rfind(processName, 0) == 0;
    // The symbol is optional, and a frame without one keeps its addresses.
    made.function = stringMember(frame, "symbol");
    return made;
}

// The UUID and the base are required, the size and the name are not. The base is written by the
// same hex() as a frame's imageAddress, so the two match as text.
std::optional<analytics::DebugImage> ExtensionHealthDrain::makeDebugImage(const Json& image) {
    const auto uuid = stringMember(image, "uuid");
    const auto base = address(member(image, "base"));
    if (!uuid || !base)
        return std::nullopt;
    analytics::DebugImage made;
    made.debugID = *uuid;
    made.type = "macho";
    made.imageAddress = hex(*base);
    made.imageSize = address(member(image, "size"));
    made.codeFile = stringMember(image, "name");
    return made;
}

std::optional<SystemTime> ExtensionHealthDrain::parseCaptureTime(std::string_view text) {
    // "yyyy-MM-dd HH:mm:ss" first.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test comes first because the separators are read by position, up to index 16.
    if (text.size() < 19 || !digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || text[10] != ' ' || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    std::size_t at = 19;
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        // Only two or four fraction digits are accepted, so a bare point or three digits fail.
        // ".1234" is 1234 / 10^4 and ".05" is 5 / 10^2.
        const std::size_t count = end - at - 1;
        if (count != 4 && count != 2)
            return std::nullopt;
        int value = 0;
        digits(text, at + 1, count, value);
        fraction = value / std::pow(10.0, double(count));
        at = end;
    }
    // " Z": a space and an offset of the form +HHMM or -HHMM.
    int zoneHours = 0, zoneMinutes = 0;
    // The offset has to end the text exactly. Testing the size first also keeps the reads at `at`
    // and `at + 1` in range.
    if (text.size() != at + 6 || text[at] != ' ' || (text[at + 1] != '+' && text[at + 1] != '-') ||
        !digits(text, at + 2, 2, zoneHours) || !digits(text, at + 4, 2, zoneMinutes))
        return std::nullopt;
    // Second 60 is allowed for a leap second; timegm carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
        zoneHours > 23 || zoneMinutes > 59)
        return std::nullopt;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC, so the machine's own time zone has no influence and the
    // report's offset can be applied afterwards.
    const std::time_t utc = ::timegm(&fields);
    // +0530 gives 19800 seconds, which are subtracted below; -0800 gives -28800, so eight hours
    // are added.
    const int offset = (zoneHours * 3600 + zoneMinutes * 60) * (text[at + 1] == '-' ? -1 : 1);
    // The fraction is rounded rather than cut off, since a double may lie just below the decimal
    // value: 0.1234 becomes 123400 microseconds, not 123399.
    return SystemTime(std::chrono::seconds(std::int64_t(utc) - offset)) +
           std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(fraction));
}

} // namespace marivolt::wallpaper
