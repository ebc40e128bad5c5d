#include "Marivolt/Shell/Launch/DesktopEntry.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/services/LoginAutostart.hpp"

#include <sstream>
#include <system_error>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::Data;
using platform::foundation::Paths;

namespace {

constexpr std::string_view defaultsGroup = "[Default Applications]";
constexpr std::size_t maxUserFileBytes = 4 << 20;

/// Where the file at `path` lives: the end of its chain of symbolic links (relative targets
/// taken from the folder of the link that names them). A chain that does not end is an error.
fs::path whereItLives(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error)))
            return path;
        auto target = fs::read_symlink(path);
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    throw std::system_error(std::make_error_code(std::errc::too_many_symbolic_link_levels), path.string());
}

/// A user's file as it stands: absent, its text, or there but not readable.
struct UserFile {
    fs::path path; // where it lives
    bool exists = false;
    std::optional<std::string> text;
    bool unreadable() const { return exists && !text; }
};

UserFile readUserFile(const fs::path& path) {
    UserFile file;
    file.path = whereItLives(path);
    std::error_code error;
    const auto status = fs::status(file.path, error);
    file.exists = fs::exists(status);
    // Only a regular file is read (opened without blocking, so a FIFO in its place holds nothing
    // up), and only one of a sane size: anything else is left as it is.
    if (!file.exists || !fs::is_regular_file(status))
        return file;
    auto text = platform::foundation::readFileHead(file.path, maxUserFileBytes);
    if (text && text->size() <= maxUserFileBytes)
        file.text = std::move(text);
    return file;
}

std::optional<std::string> readText(const fs::path& path) {
    return readUserFile(path).text;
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

/// Replaces the file atomically where it lives (`file.path`, the target of any links, which
/// stay as they are), keeping the permissions of a file already there.
void writeText(const UserFile& file, const std::string& text) {
    fs::create_directories(file.path.parent_path());
    auto permissions =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    std::error_code error;
    if (file.exists) {
        const auto status = fs::status(file.path, error);
        if (!error)
            permissions = status.permissions() & fs::perms::mask;
    }
    platform::foundation::writeFileAtomically(file.path, Data::fromString(text), permissions);
}

void warnUnreadable(const fs::path& path) {
    pelwarn::AppLogger::warning("Left " + path.string() + " as it is: it cannot be read", "DesktopEntry",
                                "installForCurrentUser()", __LINE__);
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

std::optional<fs::path> DesktopEntry::iconPath(const fs::path& executable) {
    // The bundle's "AppIcon" beside the executable's Contents/MacOS folder; none for an executable
    // outside a bundle, or for a path the entry's value cannot hold (control characters).
    const auto macOS = executable.parent_path();
    if (macOS.filename() != "MacOS" || macOS.parent_path().filename() != "Contents")
        return std::nullopt;
    auto icon = macOS.parent_path() / "Resources" / "AppIcon.png";
    for (unsigned char c : icon.string())
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
    return icon;
}

std::string DesktopEntry::entryText(const fs::path& executable) {
    std::string icon;
    if (auto path = iconPath(executable)) {
        // A string value: a backslash is written as two.
        for (char c : path->string())
            icon += c == '\\' ? std::string("\\\\") : std::string(1, c);
        icon = "Icon=" + icon + "\n";
    }
    std::string mimeTypes;
    for (const auto& scheme : schemes())
        mimeTypes += "x-scheme-handler/" + scheme + ";";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Marivolt\n"
           "Comment=Live wallpapers for your desktop\n"
           "Exec=" +
           platform::services::LoginAutostart::execLine({executable.string()}) +
           " %u\n" +
           icon +
           "Terminal=false\n"
           "Categories=Utility;\n"
           "MimeType=" +
           mimeTypes + "\n" + std::string(markerLine) + "\n";
}

bool DesktopEntry::install(const fs::path& folder, const fs::path& executable) {
    const auto present = readUserFile(folder / fileName);
    const auto wanted = entryText(executable);
    if (present.unreadable()) {
        warnUnreadable(present.path);
        return false;
    }
    if (present.exists) {
        if (present.text->find(markerLine) == std::string::npos)
            return false; // the user's own entry
        if (*present.text == wanted)
            return true;
    }
    writeText(present, wanted);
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
    const auto present = readUserFile(configurationFolder / "mimeapps.list");
    if (present.unreadable()) {
        // Its lines are unknown: writing ours alone would lose the user's.
        warnUnreadable(present.path);
        return {};
    }
    std::vector<std::string> claimed;
    for (const auto& scheme : schemes()) {
        if (!defaultHandler(configurationFolder, scheme))
            claimed.push_back(scheme);
    }
    if (claimed.empty())
        return claimed;
    auto lines = splitLines(present.text.value_or(""));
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
    writeText(present, text);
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
