#include "Marivolt/Shell/Launch/DesktopEntry.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/services/LoginAutostart.hpp"

#include <fstream>
#include <sstream>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::Data;
using platform::foundation::Paths;

namespace {

constexpr std::string_view defaultsGroup = "[Default Applications]";

std::optional<std::string> readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    platform::foundation::writeFileAtomically(path, Data::fromString(text),
                                              fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
}

} // namespace

const std::vector<std::string>& DesktopEntry::schemes() {
    static const std::vector<std::string> names{"marivolt", "marivolt-debug"};
    return names;
}

fs::path DesktopEntry::applicationsFolder() {
    return Paths::applicationSupport() / "applications";
}

fs::path DesktopEntry::configurationFolder() {
    return Paths::configuration();
}

std::string DesktopEntry::entryText(const fs::path& executable) {
    std::string mimeTypes;
    for (const auto& scheme : schemes())
        mimeTypes += "x-scheme-handler/" + scheme + ";";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Marivolt\n"
           "Comment=Live wallpapers for your desktop\n"
           "Exec=" +
           platform::services::LoginAutostart::execLine({executable.string()}) +
           " %u\n"
           "Terminal=false\n"
           "Categories=Utility;\n"
           "MimeType=" +
           mimeTypes + "\n" + std::string(markerLine) + "\n";
}

bool DesktopEntry::install(const fs::path& folder, const fs::path& executable) {
    const auto path = folder / fileName;
    const auto wanted = entryText(executable);
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error))) {
        const auto present = readText(path);
        if (!present || present->find(markerLine) == std::string::npos)
            return false; // the user's own entry
        if (*present == wanted)
            return true;
    }
    writeText(path, wanted);
    return true;
}

std::optional<std::string> DesktopEntry::defaultHandler(const fs::path& configurationFolder,
                                                        std::string_view scheme) {
    const auto text = readText(configurationFolder / "mimeapps.list");
    if (!text)
        return std::nullopt;
    const std::string key = "x-scheme-handler/" + std::string(scheme);
    bool inGroup = false;
    for (const auto& raw : splitLines(*text)) {
        const auto line = trimmed(raw);
        if (line.starts_with("[")) {
            inGroup = line == defaultsGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos || trimmed(line.substr(0, equals)) != key)
            continue;
        auto value = trimmed(line.substr(equals + 1));
        // The first of a ";"-separated list is the default.
        if (auto semicolon = value.find(';'); semicolon != std::string::npos)
            value = trimmed(value.substr(0, semicolon));
        if (!value.empty())
            return value;
    }
    return std::nullopt;
}

std::vector<std::string> DesktopEntry::claimSchemes(const fs::path& configurationFolder) {
    std::vector<std::string> claimed;
    for (const auto& scheme : schemes()) {
        if (!defaultHandler(configurationFolder, scheme))
            claimed.push_back(scheme);
    }
    if (claimed.empty())
        return claimed;
    const auto path = configurationFolder / "mimeapps.list";
    auto lines = splitLines(readText(path).value_or(""));
    std::vector<std::string> additions;
    for (const auto& scheme : claimed)
        additions.push_back("x-scheme-handler/" + scheme + "=" + std::string(fileName));
    // Into the existing group (after its last line), else a new group at the end.
    std::optional<std::size_t> groupEnd;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (trimmed(lines[i]) == defaultsGroup) {
            std::size_t end = i + 1;
            while (end < lines.size() && !trimmed(lines[end]).starts_with("["))
                ++end;
            while (end > i + 1 && trimmed(lines[end - 1]).empty())
                --end;
            groupEnd = end;
            break;
        }
    }
    if (groupEnd) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*groupEnd), additions.begin(),
                     additions.end());
    } else {
        if (!lines.empty() && !trimmed(lines.back()).empty())
            lines.emplace_back();
        lines.emplace_back(defaultsGroup);
        lines.insert(lines.end(), additions.begin(), additions.end());
    }
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    writeText(path, text);
    return claimed;
}

void DesktopEntry::installForCurrentUser(const fs::path& executable) {
    try {
        if (!install(applicationsFolder(), executable)) {
            pelwarn::AppLogger::info("Kept the user's own " + std::string(fileName), "DesktopEntry",
                                     "installForCurrentUser()", __LINE__);
            return;
        }
        claimSchemes(configurationFolder());
    } catch (const std::exception& error) {
        pelwarn::AppLogger::warning(std::string("Could not register the application's links: ") +
                                        error.what(),
                                    "DesktopEntry", "installForCurrentUser()", __LINE__);
    }
}

} // namespace marivolt
