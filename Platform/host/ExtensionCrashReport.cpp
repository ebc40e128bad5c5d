/*
 * Turns the text record a crash handler left behind into a JSON crash report on disk. find() picks
 * the newest record of a process and passes its text to parse(), which yields the cause, thread,
 * frames and images. write() puts header() and body() together in one new file, and body() matches
 * frame addresses to images on the way. The record is optional: without it the report still names
 * the process and signal, with empty thread and image lists.
 */
#include "Platform/host/ExtensionCrashReport.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/foundation/UUID.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace platform::host {

namespace fs = std::filesystem;
using foundation::Json;

namespace {

// Takes a number with a lowercase "0x" in front: "0x1f" gives 31. A missing prefix, nothing after
// it, or a value beyond 64 bits gives nullopt; stoull throws for the last, which is caught here.
std::optional<std::uint64_t> hexNumber(const std::string& text) {
    if (text.size() < 3 || text.compare(0, 2, "0x") != 0) {
        return std::nullopt;
    }
    try {
        std::size_t used = 0;
        const auto value = std::stoull(text.substr(2), &used, 16);
        // stoull stops quietly at the first character it can't use, so "0x1fz" is turned down
        // here: 2 characters used out of 3.
        if (used != text.size() - 2) {
            return std::nullopt;
        }
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// One line of backtrace_symbols_fd: "path(symbol+0x1f) [0x55d0c0a1b2c3]" (the symbol part may be
// empty: "path(+0x1f) [0x...]"), or a bare "[0x...]".
std::optional<CrashHandlerRecord::Frame> parseFrame(const std::string& line) {
    // Searched from the end, since the address comes last and a path may hold brackets of its own.
    const auto open = line.rfind('[');
    const auto close = line.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::nullopt;
    }
    const auto address = hexNumber(line.substr(open + 1, close - open - 1));
    if (!address) {
        return std::nullopt;
    }
    CrashHandlerRecord::Frame frame;
    frame.address = *address;
    const auto paren = line.find('(');
    if (paren != std::string::npos && paren < open) {
        const auto end = line.find_first_of("+)", paren + 1);
        // The symbol runs from the parenthesis to "+" or ")". "lib(run+0x1f) [0x5000]" gives
        // "run", while "lib(+0x1f) [0x5000]" has nothing between and leaves the symbol empty,
        // keeping the address.
        if (end != std::string::npos && end > paren + 1) {
            frame.symbol = line.substr(paren + 1, end - paren - 1);
        }
    }
    return frame;
}

// Formats in UTC or in local time, with the reentrant conversions so that threads don't share a
// result. The expanded format must fit in 63 characters and the terminator.
std::string timestamp(std::chrono::system_clock::time_point when, const char* format, bool utc) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    if (utc) {
        ::gmtime_r(&seconds, &parts);
    } else {
        ::localtime_r(&seconds, &parts);
    }
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &parts);
    return buffer;
}

// "yyyy-MM-dd HH:mm:ss.SSSS +0000", the form the other system's reports carry.
std::string captureTime(std::chrono::system_clock::time_point when) {
    const auto since = when.time_since_epoch();
    // Units of 100 microseconds within the second: 1.234567 s gives 234567 / 100 = 2345, so
    // ".2345". The zero padding below matters, as 12 must read ".0012".
    const auto tenths = std::chrono::duration_cast<std::chrono::microseconds>(since).count() % 1000000 / 100;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%04lld", static_cast<long long>(tenths));
    return timestamp(when, "%Y-%m-%d %H:%M:%S", true) + "." + fraction + " +0000";
}

} // namespace

// Reads the record line by line as a small state machine: header, then backtrace, then images.
// Text that doesn't begin with "cause: " is no record; after that, lines that don't parse are
// skipped, so a record cut short still yields what it holds.
std::optional<CrashHandlerRecord> CrashHandlerRecord::parse(const std::string& text) {
    if (text.rfind("cause: ", 0) != 0) {
        return std::nullopt;
    }
    CrashHandlerRecord record;
    std::istringstream lines(text);
    enum class Section { header, backtrace, images } section = Section::header;
    for (std::string line; std::getline(lines, line);) {
        if (section == Section::header) {
            // The first cause is kept, whereas a later "thread: " line overrides an earlier one.
            // The offsets 7 and 8 are the lengths of the two prefixes.
            if (line.rfind("cause: ", 0) == 0 && record.cause.empty()) {
                record.cause = line.substr(7);
            } else if (line.rfind("thread: ", 0) == 0) {
                record.thread = std::atoll(line.c_str() + 8);
            } else if (line == "backtrace:") {
                section = Section::backtrace;
            }
            continue;
        }
        // Reached only after "backtrace:" was seen; an "images:" line within the header is
        // ignored.
        if (line == "images:") {
            section = Section::images;
            continue;
        }
        if (section == Section::backtrace) {
            if (auto frame = parseFrame(line)) {
                record.frames.push_back(*frame);
            }
            continue;
        }
        // "0x<base> 0x<size> <build id or -> <path>"
        std::istringstream fields(line);
        std::string base, size, build;
        if (!(fields >> base >> size >> build)) {
            continue;
        }
        std::string path;
        // The rest of the line is the path, so it may contain spaces. "0x1000 0x200 - /lib/a b.so"
        // gives base 4096, size 512, no build id and the path "/lib/a b.so" once the separating
        // space is removed.
        std::getline(fields, path);
        if (!path.empty() && path[0] == ' ') {
            path.erase(0, 1);
        }
        const auto baseValue = hexNumber(base);
        const auto sizeValue = hexNumber(size);
        if (!baseValue || !sizeValue || path.empty()) {
            continue;
        }
        record.images.push_back({*baseValue, *sizeValue, build == "-" ? "" : build, path});
    }
    return record;
}

std::optional<CrashHandlerRecord> CrashHandlerRecord::find(const fs::path& folder, pid_t pid) {
    // The closing dash keeps process 12 from matching a file of process 123.
    const std::string prefix = "crash-" + std::to_string(pid) + "-";
    std::error_code error;
    std::optional<fs::path> newest;
    fs::file_time_type newestTime{};
    // With the error code a folder that can't be opened gives an empty iteration instead of an
    // exception, and the result is nullopt.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".txt" ||
            !entry.is_regular_file(error)) {
            continue;
        }
        const auto time = entry.last_write_time(error);
        // The first match is taken whatever its time, because file times may lie before the
        // clock's zero that newestTime starts from. On equal times the earlier match stays.
        if (!newest || time > newestTime) {
            newest = entry.path();
            newestTime = time;
        }
    }
    if (!newest) {
        return std::nullopt;
    }
    std::ifstream in(*newest, std::ios::binary);
    // A file that can't be opened yields empty text, which parse() turns down.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A record of more than 4 MiB counts as none; one of exactly that size is still parsed.
    if (text.size() > 4 * 1024 * 1024) {
        return std::nullopt;
    }
    return parse(text);
}

fs::path ExtensionCrashReport::defaultFolder() {
    return foundation::Paths::home() / "Library/Logs/DiagnosticReports";
}

// Maps a signal to the exception name the report shows. Signals without a case of their own,
// SIGABRT among them, become EXC_CRASH.
std::string ExtensionCrashReport::exceptionType(int signal) {
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
        return "EXC_BAD_ACCESS";
    case SIGILL:
        return "EXC_BAD_INSTRUCTION";
    case SIGFPE:
        return "EXC_ARITHMETIC";
    case SIGTRAP:
        return "EXC_BREAKPOINT";
    default:
        return "EXC_CRASH";
    }
}

std::string ExtensionCrashReport::signalName(int signal) {
    // Null for a number that has no abbreviation; the report then shows the bare number.
    if (const char* abbreviation = ::sigabbrev_np(signal)) {
        return std::string("SIG") + abbreviation;
    }
    return std::to_string(signal);
}

// Gives the short summary object. The incident id is new on each call, so two headers of one crash
// differ, and the time is local with its offset, unlike the UTC capture time in body().
Json ExtensionCrashReport::header(const ExtensionCrash& crash) {
    return Json{{"app_name", crash.executableName},
                {"timestamp", timestamp(crash.when, "%Y-%m-%d %H:%M:%S.00 %z", false)},
                {"app_version", crash.shortVersion},
                {"build_version", crash.bundleVersion},
                {"bug_type", "309"},
                {"os_version", crash.osVersion},
                {"bundleID", crash.bundleIdentifier},
                {"incident_id", foundation::UUID().uuidString()},
                {"name", crash.executableName}};
}

Json ExtensionCrashReport::body(const ExtensionCrash& crash) {
    const std::string signal = signalName(crash.signal);
    // Null for an unknown signal, which the indicator below replaces with "Unknown signal"; signal
    // 11 on Linux reads "Segmentation fault: 11".
    const char* description = ::sigdescr_np(crash.signal);
    Json body{{"captureTime", captureTime(crash.when)},
              {"pid", crash.pid},
              {"procName", crash.executableName},
              {"procPath", crash.executablePath.string()},
              {"bundleInfo",
               {{"CFBundleIdentifier", crash.bundleIdentifier},
                {"CFBundleShortVersionString", crash.shortVersion},
                {"CFBundleVersion", crash.bundleVersion}}},
              {"exception", {{"type", exceptionType(crash.signal)}, {"signal", signal}}},
              {"termination",
               {{"namespace", "SIGNAL"},
                {"code", crash.signal},
                {"indicator", std::string(description ? description : "Unknown signal") + ": " +
                                  std::to_string(crash.signal)}}}};
    Json images = Json::array();
    Json frames = Json::array();
    if (crash.record) {
        for (const auto& image : crash.record->images) {
            Json entry{{"base", image.base},
                       {"size", image.size},
                       {"name", fs::path(image.path).filename().string()},
                       {"path", image.path}};
            // An image without a build id gets no "uuid" key, rather than an empty one.
            if (!image.buildID.empty()) {
                entry["uuid"] = image.buildID;
            }
            // Every image is added, in the record's order, because the frames' imageIndex counts
            // places in this list; leaving one out would shift the later ones.
            images.push_back(std::move(entry));
        }
        for (const auto& frame : crash.record->frames) {
            // The image that holds the address; a frame outside every image is kept by address.
            Json entry;
            for (std::size_t i = 0; i < crash.record->images.size(); ++i) {
                const auto& image = crash.record->images[i];
                // Comparing with the base first keeps the unsigned subtraction from wrapping, and
                // subtracting avoids an overflow of base + size. With base 0x1000 and size 0x200,
                // address 0x11ff is inside at offset 0x1ff and 0x1200 is outside.
                if (frame.address >= image.base && frame.address - image.base < image.size) {
                    entry["imageIndex"] = i;
                    entry["imageOffset"] = frame.address - image.base;
                    break;
                }
            }
            // Still null means that no image matched, since storing a key would have made it an
            // object.
            if (entry.is_null()) {
                entry["address"] = frame.address;
            }
            if (!frame.symbol.empty()) {
                entry["symbol"] = frame.symbol;
            }
            frames.push_back(std::move(entry));
        }
        // The place of the one entry in "threads", not the thread's id, which stands in that
        // entry.
        body["faultingThread"] = 0;
        body["threads"] = Json::array(
            {Json{{"id", crash.record->thread}, {"triggered", true}, {"frames", std::move(frames)}}});
    } else {
        body["threads"] = Json::array();
    }
    body["usedImages"] = std::move(images);
    return body;
}

// Writes a new file and returns its path; failures are thrown. The name is checked before anything
// is created, as it becomes part of the file name.
fs::path ExtensionCrashReport::write(const ExtensionCrash& crash, const fs::path& folder) {
    if (!foundation::isSafeIdentifier(crash.executableName)) {
        throw std::runtime_error("the executable name \"" + crash.executableName + "\" is no safe file name");
    }
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    // The header is dumped on a single line and the body indented after it, so the first newline
    // separates the two. Both are built before a file is opened, so an exception here leaves no
    // file behind.
    const std::string text = header(crash).dump() + "\n" + body(crash).dump(2) + "\n";
    const std::string stem = crash.executableName + "-" + timestamp(crash.when, "%Y-%m-%d-%H%M%S", false);
    // A second crash within the same second gets a suffix: "<stem>.ips", then "<stem>-1.ips", up
    // to "<stem>-99.ips".
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = folder / (stem + (attempt ? "-" + std::to_string(attempt) : "") + ".ips");
        // O_EXCL makes the check and the creation one step, so an existing report is not
        // overwritten even if two writers race. EEXIST moves on to the next suffix; other errors
        // end the attempt.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
        }
        std::size_t written = 0;
        // write() may take less than asked: if 4096 of 5000 bytes go out, the next round sends the
        // remaining 904.
        while (written < text.size()) {
            const auto n = ::write(fd, text.data() + written, text.size() - written);
            // On failure the file is closed and removed, so a half-written report is not left for
            // a reader.
            if (n <= 0) {
                ::close(fd);
                ::unlink(path.c_str());
                throw std::runtime_error("cannot write " + path.string());
            }
            written += std::size_t(n);
        }
        ::close(fd);
        return path;
    }
    throw std::runtime_error("too many crash reports of " + crash.executableName + " this second");
}

} // namespace platform::host
