// The log export: runs the system log tool (optionally piped through the tail tool) and returns
// the printed lines.

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Process.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <unistd.h>

namespace pelwarn {

namespace {

// Returns at end of file, which comes only when every copy of the pipe's write end is closed. A
// read interrupted by a signal is retried; any other failure throws and drops the text read so
// far.
std::string readToEnd(int fd) {
    std::string out;
    char buffer[16384];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            out.append(buffer, static_cast<size_t>(count));
        } else if (count == 0) {
            return out;
        } else if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "could not read the exported log");
        }
    }
}

// Decodes one UTF-8 scalar at `i`; returns its length, or 0 when the bytes are not valid UTF-8.
size_t utf8Scalar(std::string_view text, size_t i, char32_t& scalar) {
    // Goes through unsigned char because a plain char may be negative for bytes from 0x80 up,
    // which would spoil the comparisons and shifts.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        scalar = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        scalar = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        scalar = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        scalar = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this check also keeps the loop below
    // in bounds.
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 80 A8 starts as 0x2, becomes 0x80, then 0x2028,
        // the line separator.
        scalar = (scalar << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms, values past the Unicode range and surrogates. For example C0 8A
    // would decode to 0x0A, but two bytes must encode at least 0x80.
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        return 0;
    }
    return length;
}

std::string defaultLogTool() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("MARIVOLT_LOG_TOOL"); env && *env) {
        return env;
    }
    // The stand-in ships beside the executables; a build tree keeps it where it was built.
    std::error_code error;
    // The error_code overloads report failure without throwing, so an unreadable link just moves
    // on to the next choice.
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto beside = self.parent_path() / "marivolt-log";
        if (std::filesystem::exists(beside, error)) {
            return beside.string();
        }
    }
#ifdef PELWARN_LOG_TOOL_PATH
    return PELWARN_LOG_TOOL_PATH;
#else
    return "marivolt-log";
#endif
}

std::string defaultTailTool() {
    if (const char* env = std::getenv("MARIVOLT_TAIL_TOOL"); env && *env) {
        return env;
    }
    return "/usr/bin/tail";
}

struct ToolSettings {
    std::mutex mutex; // guards tools
    std::optional<AppLogger::ExportTools> tools;
};

ToolSettings& toolSettings() {
    static ToolSettings settings;
    return settings;
}

} // namespace

AppLogger::ExportTools AppLogger::exportTools() {
    auto& settings = toolSettings();
    std::lock_guard lock(settings.mutex);
    // The defaults are worked out once and kept, so later changes to the environment have no
    // effect. Tools set beforehand skip this step.
    if (!settings.tools) {
        settings.tools = ExportTools{defaultLogTool(), defaultTailTool()};
    }
    return *settings.tools;
}

void AppLogger::setExportTools(ExportTools tools) {
    auto& settings = toolSettings();
    std::lock_guard lock(settings.mutex);
    settings.tools = std::move(tools);
}

std::string AppLogger::predicate(const std::vector<LogSource>& sources) {
    // Backslashes are doubled before quotes are escaped. In the other order the backslash added
    // for a quote would itself be doubled, and the quote would end the string early.
    auto escape = [](std::string_view value) {
        std::string out;
        for (char c : value) {
            if (c == '\\') {
                out += "\\\\";
            } else {
                out += c;
            }
        }
        std::string quoted;
        for (char c : out) {
            if (c == '"') {
                quoted += "\\\"";
            } else {
                quoted += c;
            }
        }
        return quoted;
    };
    std::vector<std::string> clauses;
    for (const auto& source : sources) {
        if (source.subsystem && !source.subsystem->empty()) {
            clauses.push_back("subsystem == \"" + escape(*source.subsystem) + "\"");
        }
        if (source.process && !source.process->empty()) {
            clauses.push_back("process == \"" + escape(*source.process) + "\"");
        }
    }
    // Reached for an empty list and also when no source has a non-empty field; the predicate then
    // names no source.
    if (clauses.empty()) {
        return "eventType == logEvent";
    }
    std::string joined;
    for (size_t i = 0; i < clauses.size(); ++i) {
        if (i > 0) {
            joined += " OR ";
        }
        // Subsystem and process of one source become separate clauses joined by OR, so an entry
        // matching either is selected: (subsystem == "a") OR (process == "b").
        joined += "(" + clauses[i] + ")";
    }
    return joined;
}

std::vector<std::string> AppLogger::splitExportedText(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) {
            lines.push_back(std::move(current));
        }
        // A moved-from string has an unspecified value, so it is cleared before the next line is
        // collected.
        current.clear();
    };
    for (size_t i = 0; i < text.size();) {
        char32_t scalar = 0;
        size_t length = utf8Scalar(text, i, scalar);
        if (length == 0) {
            // One invalid byte anywhere discards the lines already collected as well.
            return {};
        }
        // "\r\n" counts as two breaks; the empty piece between them is dropped by flush, so it
        // still ends just one line.
        bool isBreak = scalar == U'\n' || scalar == U'\v' || scalar == U'\f' || scalar == U'\r' ||
                       scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
        if (isBreak) {
            flush();
        } else {
            current.append(text.substr(i, length));
        }
        i += length;
    }
    // The last line may lack a break at its end.
    flush();
    return lines;
}

std::vector<std::string> AppLogger::exportLogsBlocking(const std::string& predicate, int hours,
                                                       std::optional<int> maxEntries) {
    using platform::foundation::Process;
    using platform::foundation::ProcessPipe;
    using platform::foundation::ProcessStream;

    ExportTools tools = exportTools();
    Process::Configuration log;
    log.executable = tools.logTool;
    log.arguments = {"show",    "--style", "syslog",
                     "--debug", "--info",  "--predicate",
                     predicate, "--last",  std::to_string(hours) + "h"};
    log.standardError = ProcessStream::toOutput(); // the tool's complaints come back as lines
    std::string text;
    if (!maxEntries) {
        log.standardOutput = ProcessStream::pipe();
        Process logProcess = Process::start(log);
        // The output is drained before the wait: a tool blocked on a full pipe would never exit,
        // and waiting first would hang.
        text = readToEnd(logProcess.outputFd());
        logProcess.terminate();
        logProcess.wait();
    } else {
        // Connects the two tools directly: the log tool writes into this pipe and the tail tool
        // reads from it, so only the kept lines reach this process.
        ProcessPipe joint;
        log.standardOutput = ProcessStream::descriptor(joint.writeFd());
        Process logProcess = Process::start(log);

        Process::Configuration tail;
        tail.executable = tools.tailTool;
        tail.arguments = {"-n", std::to_string(*maxEntries)};
        tail.standardInput = ProcessStream::descriptor(joint.readFd());
        tail.standardOutput = ProcessStream::pipe();
        tail.standardError = ProcessStream::toOutput();
        // When the tail cannot start, the log tool is stopped and reaped as logProcess goes.
        Process tailProcess = Process::start(tail);
        // Both ends are closed here once both tools have started. With the write end still open in
        // this process, the tail would never see end of input, and the read below would not
        // return.
        joint.closeRead();
        joint.closeWrite();

        text = readToEnd(tailProcess.outputFd());
        // Both tools are told to stop before either is waited for, so neither wait depends on the
        // other tool finishing by itself.
        logProcess.terminate();
        tailProcess.terminate();
        logProcess.wait();
        tailProcess.wait();
    }
    return splitExportedText(text);
}

std::vector<std::string> AppLogger::exportLogsBlocking(const std::vector<LogSource>& sources, int hours,
                                                       std::optional<int> maxEntries) {
    return exportLogsBlocking(predicate(sources), hours, maxEntries);
}

platform::core::Task<std::vector<std::string>> AppLogger::exportLogs(std::string predicate, int hours,
                                                                     std::optional<int> maxEntries) {
    // Everything after this line runs on a pool thread, which keeps the blocking export off the
    // caller's. The parameters are taken by value because the coroutine can outlive the caller's
    // arguments.
    co_await platform::core::resumeOn(platform::core::ThreadPool::shared());
    co_return exportLogsBlocking(predicate, hours, maxEntries);
}

platform::core::Task<std::vector<std::string>>
AppLogger::exportLogs(std::vector<LogSource> sources, int hours, std::optional<int> maxEntries) {
    co_await platform::core::resumeOn(platform::core::ThreadPool::shared());
    // The predicate is also built on the pool thread, from the coroutine's own copy of the
    // sources.
    co_return exportLogsBlocking(predicate(sources), hours, maxEntries);
}

} // namespace pelwarn
