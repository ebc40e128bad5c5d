/*
 * Reads host facts from text files, uname and systemd, with the file paths and an optional kernel
 * release taken from one process-wide setting. Each reading asks for a copy of that setting under
 * its mutex and then works on the copy, so no lock is held during file access. An os-release text
 * is cut into lines, each line is split at its first equals sign, and the value goes through a
 * small shell-like unquoting step. The machine identifier does not depend on the setting, and
 * failures come back as an empty string or no value.
 */
#include "Platform/system/HostInformation.hpp"

#include "Platform/foundation/FileIO.hpp"

#include <sys/utsname.h>
#include <systemd/sd-id128.h>

#include <mutex>

namespace platform::system {

namespace {

struct SourcesState {
    std::mutex mutex;
    std::optional<HostInformationSources> overridden;
};

SourcesState& sourcesState() {
    // Built on the first call, which C++ makes thread-safe, so the state is ready however early
    // another static asks for it.
    static SourcesState state;
    return state;
}

bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// One value as a shell reads it: quoted parts and unquoted parts joined, escapes resolved.
std::string unquote(std::string_view raw) {
    // Quoted and plain pieces may touch: the raw text "a\"b"'c'd, quotes included, gives a"bcd.
    std::string value;
    std::size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\'') {
            const auto end = raw.find('\'', i + 1);
            // Without a closing quote the rest of the text is the value, and the index then lands
            // past the end, which stops the loop.
            const auto stop = end == std::string_view::npos ? raw.size() : end;
            value.append(raw.substr(i + 1, stop - i - 1));
            i = stop + 1;
        } else if (c == '"') {
            ++i;
            while (i < raw.size() && raw[i] != '"') {
                // Before any other character the backslash is kept: "a\nb" yields a, backslash, n,
                // b and no line break.
                if (raw[i] == '\\' && i + 1 < raw.size() &&
                    (raw[i + 1] == '\\' || raw[i + 1] == '"' || raw[i + 1] == '$' || raw[i + 1] == '`')) {
                    value.push_back(raw[i + 1]);
                    i += 2;
                } else {
                    value.push_back(raw[i]);
                    ++i;
                }
            }
            ++i; // the closing quote
        } else if (c == '\\') {
            // A backslash at the very end has nothing to escape and adds nothing.
            if (i + 1 < raw.size()) {
                value.push_back(raw[i + 1]);
            }
            i += 2;
        } else if (c == ' ' || c == '\t') {
            break; // an unquoted blank ends the value
        } else {
            value.push_back(c);
            ++i;
        }
    }
    return value;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

HostInformationSources hostInformationSources() {
    auto& state = sourcesState();
    // The copy is made while the lock is held, so a concurrent set cannot change what the caller
    // is reading.
    std::lock_guard lock(state.mutex);
    return state.overridden.value_or(HostInformationSources{});
}

void setHostInformationSources(std::optional<HostInformationSources> sources) {
    auto& state = sourcesState();
    std::lock_guard lock(state.mutex);
    state.overridden = std::move(sources);
}

std::map<std::string, std::string, std::less<>> parseOSRelease(std::string_view text) {
    std::map<std::string, std::string, std::less<>> values;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // With no newline left, end is npos and the piece is the whole rest. Trimming also drops
        // the carriage return of a CRLF file.
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Only the first equals sign splits, so A=b=c gives the key A and the value b=c.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        const std::string_view key = line.substr(0, equals);
        bool valid = true;
        // A blank before the equals sign makes the key invalid, so "KEY =x" is skipped.
        for (char c : key) {
            valid = valid && isKeyCharacter(c);
        }
        if (!valid) {
            continue;
        }
        // A key assigned twice keeps its last value.
        values.insert_or_assign(std::string(key), unquote(line.substr(equals + 1)));
    }
    return values;
}

std::optional<std::string> osReleaseValue(std::string_view key) {
    for (const auto& file : hostInformationSources().osReleaseFiles) {
        auto head = foundation::readFileHead(file, 64 * 1024);
        if (!head) {
            continue;
        }
        // The first readable file is the one: a missing key there is a missing key.
        auto values = parseOSRelease(*head);
        auto it = values.find(key);
        if (it == values.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    return std::nullopt;
}

std::string kernelRelease() {
    // A set release is returned as it is, even when it is an empty string.
    if (auto set = hostInformationSources().kernelRelease) {
        return *set;
    }
    utsname name{};
    if (::uname(&name) != 0) {
        return {};
    }
    return name.release;
}

std::string productName() {
    auto head = foundation::readFileHead(hostInformationSources().productNameFile, 4096);
    if (!head) {
        return {};
    }
    std::string text = std::move(*head);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::optional<foundation::UUID> appSpecificMachineID(const foundation::UUID& applicationID) {
    sd_id128_t app{};
    // Both copy loops run over exactly 16 bytes, so the build stops if systemd's type ever has
    // another size.
    static_assert(sizeof(app.bytes) == 16);
    for (std::size_t i = 0; i < 16; ++i) {
        app.bytes[i] = applicationID.bytes()[i];
    }
    sd_id128_t derived{};
    if (sd_id128_get_machine_app_specific(app, &derived) < 0) {
        return std::nullopt;
    }
    foundation::UUID::Bytes bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
        bytes[i] = derived.bytes[i];
    }
    return foundation::UUID(bytes);
}

} // namespace platform::system
