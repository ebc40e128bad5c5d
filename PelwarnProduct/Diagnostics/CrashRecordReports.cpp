/*
 * Turns crash records left in a folder by earlier runs into crash reports for this application's
 * bundle. convert() picks files by name, reads and parses them, and keeps those whose first image
 * lies in the bundle and whose cause maps to a signal. A marker file beside the record, created
 * exclusively, decides which process writes the report and keeps later launches from writing it
 * again. Records that fail a check before that point get no marker, so they are looked at again on
 * the next call.
 */
#include "PelwarnProduct/Diagnostics/CrashRecordReports.hpp"

#include "PelwarnCore/Services/DeviceInfo.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/host/ExtensionCrashReport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace pelwarn {

namespace fs = std::filesystem;

namespace {

// Larger records are no handler's: it writes a few hundred lines at most.
constexpr off_t kMaxRecordBytes = 4 * 1024 * 1024;

// "crash-<pid>-<seconds>.txt" → (pid, seconds).
std::optional<std::pair<pid_t, long long>> recordName(const std::string& name) {
    if (!name.starts_with("crash-") || !name.ends_with(".txt"))
        return std::nullopt;
    // The prefix and suffix take 6 + 4 characters. "crash-412-1700000000.txt" has 24, so the
    // middle is the 14 characters "412-1700000000", split at its first dash.
    const std::string middle = name.substr(6, name.size() - 10);
    const auto dash = middle.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size())
        return std::nullopt;
    // The length limits keep the conversions below from overflowing: 18 digits fit a long long,
    // and the 9 allowed for the pid fit a 32-bit integer. A second dash fails the digit test.
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.size() <= 18 &&
               text.find_first_not_of("0123456789") == std::string::npos;
    };
    const std::string pid = middle.substr(0, dash);
    const std::string seconds = middle.substr(dash + 1);
    if (!digits(pid) || !digits(seconds) || pid.size() > 9)
        return std::nullopt;
    return std::pair{static_cast<pid_t>(std::stol(pid)), std::stoll(seconds)};
}

std::optional<std::string> readRecord(const fs::path& path) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from waiting on a FIFO. The type and size are then taken from the open descriptor, so they
    // describe the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> text;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        status.st_size <= kMaxRecordBytes) {
        // The spare byte shows whether the file grew after fstat(): for a size of 100 the buffer
        // holds 101, and reading 101 bytes, or only 60, makes the count differ and the record is
        // refused.
        std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
        std::size_t count = 0;
        for (;;) {
            const auto got = ::read(fd, bytes.data() + count, bytes.size() - count);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            count += static_cast<std::size_t>(got);
            if (count == bytes.size())
                break;
        }
        if (count == static_cast<std::size_t>(status.st_size)) {
            bytes.resize(count);
            text = std::move(bytes);
        }
    }
    ::close(fd);
    return text;
}

// The signal a record's cause names; std::terminate ends in abort().
std::optional<int> signalOf(const std::string& cause) {
    // Without a colon find() gives npos and the whole cause is taken as the name.
    const std::string name = cause.substr(0, cause.find(':'));
    if (name == "SIGSEGV")
        return SIGSEGV;
    if (name == "SIGBUS")
        return SIGBUS;
    if (name == "SIGILL")
        return SIGILL;
    if (name == "SIGFPE")
        return SIGFPE;
    if (name == "SIGABRT" || name == "std::terminate")
        return SIGABRT;
    return std::nullopt;
}

// Compares path components, not string prefixes, and does not touch the disk. For the folder
// /A/App.app, /A/App.app/Contents/x is inside, /A/App.app.old/x becomes "../App.app.old/x" and is
// refused, and the folder itself gives "." and is refused too.
bool isInside(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

} // namespace

std::optional<CrashRecordReports> CrashRecordReports::standard() {
    const auto bundle = Bundle::main();
    const Bundle::Info info(bundle);
    // The identifier is the one field that must be present; a missing version, build or system
    // version becomes an empty string.
    if (!info.id || info.id->empty())
        return std::nullopt;
    const auto device = DeviceInfo::init();
    return CrashRecordReports{platform::foundation::Paths::applicationSupport() / "crash-reports",
                              platform::host::ExtensionCrashReport::defaultFolder(),
                              bundle.bundlePath(),
                              *info.id,
                              info.version.value_or(""),
                              info.build.value_or(""),
                              device ? device->osVersion : std::string()};
}

std::vector<fs::path> CrashRecordReports::convert() const {
    std::vector<fs::path> written;
    std::error_code error;
    fs::directory_iterator entries(recordsFolder, error);
    if (error)
        return written;
    // The paths are gathered before any work because markers are created in this same folder, and
    // a directory iterator need not behave predictably for entries added during the walk.
    std::vector<fs::path> records;
    for (const auto& entry : entries) {
        std::error_code entryError;
        if (entry.symlink_status(entryError).type() == fs::file_type::regular &&
            recordName(entry.path().filename().string()))
            records.push_back(entry.path());
    }
    std::sort(records.begin(), records.end());
    for (const auto& path : records) {
        const auto [pid, seconds] = *recordName(path.filename().string());
        // A record with the running process's own pid gets no marker, so a launch under another
        // pid can still take it.
        if (pid == ::getpid())
            continue;
        const fs::path marker = path.string() + kReportedSuffix;
        // Looks at the link itself, so even a dangling symbolic link counts as a marker. This only
        // spares reading the record; the exclusive open below decides.
        if (fs::exists(fs::symlink_status(marker, error)))
            continue;
        const auto text = readRecord(path);
        const auto record = text ? platform::host::CrashHandlerRecord::parse(*text) : std::nullopt;
        // The first image is taken as the executable, so the list must not be empty before front()
        // is used.
        if (!record || record->images.empty() || !isInside(record->images.front().path, bundlePath))
            continue;
        const auto signal = signalOf(record->cause);
        if (!signal)
            continue;
        // The marker claims the record first, so two launches at once turn it only once.
        const int claim = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (claim < 0)
            continue;
        ::close(claim);
        platform::host::ExtensionCrash crash;
        crash.executablePath = record->images.front().path;
        crash.executableName = crash.executablePath.filename().string();
        crash.pid = pid;
        crash.signal = *signal;
        crash.bundleIdentifier = bundleIdentifier;
        crash.shortVersion = shortVersion;
        crash.bundleVersion = bundleVersion;
        crash.osVersion = osVersion;
        crash.when = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
        crash.record = *record;
        // A failed write is caught per record, so the remaining records are still handled and the
        // result lists only reports that were written.
        try {
            written.push_back(platform::host::ExtensionCrashReport::write(crash, reportsFolder));
        } catch (const std::exception&) {
            // Not written: the next launch tries again.
            fs::remove(marker, error);
        }
    }
    return written;
}

} // namespace pelwarn
