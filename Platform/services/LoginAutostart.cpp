#include "Platform/services/LoginAutostart.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"

#include <unistd.h>

#include <stdexcept>

namespace platform::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view markerKey = "X-Marivolt-Job=";

// Characters that make an argument need quotes in an Exec value.
bool needsQuotes(const std::string& argument) {
    if (argument.empty())
        return true;
    for (char c : argument) {
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '"':
        case '\'':
        case '\\':
        case '>':
        case '<':
        case '~':
        case '|':
        case '&':
        case ';':
        case '$':
        case '*':
        case '?':
        case '#':
        case '(':
        case ')':
        case '`':
            return true;
        default:
            break;
        }
    }
    return false;
}

// Desktop entry values cannot hold raw line breaks; arguments with control characters are refused
// rather than silently changed.
void checkArgument(const std::string& argument) {
    for (unsigned char c : argument) {
        if (c < 0x20 || c == 0x7f)
            throw std::invalid_argument("a login item argument holds a control character");
    }
}

} // namespace

fs::path LoginAutostart::defaultFolder() {
    return foundation::Paths::configuration() / "autostart";
}

fs::path LoginAutostart::entryPath(const std::string& label) const {
    if (!foundation::isSafeIdentifier(label))
        throw std::invalid_argument("not a job label: " + label);
    return folder_ / (label + ".desktop");
}

std::string LoginAutostart::execLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        checkArgument(argument);
        if (!line.empty())
            line += ' ';
        std::string quoted;
        const bool quote = needsQuotes(argument);
        for (char c : argument) {
            if (c == '%') {
                quoted += "%%";
                continue;
            }
            if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
                quoted += '\\';
            quoted += c;
        }
        line += quote ? '"' + quoted + '"' : quoted;
    }
    // Inside a desktop entry value a backslash is itself escaped once more.
    std::string value;
    for (char c : line) {
        if (c == '\\')
            value += "\\\\";
        else
            value += c;
    }
    return value;
}

std::string LoginAutostart::entryText(const Job& job) {
    if (job.programArguments.empty())
        throw std::invalid_argument("a login item needs a program");
    checkArgument(job.label);
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + job.label + "\n";
    text += "Exec=" + execLine(job.programArguments) + "\n";
    text += "NoDisplay=true\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    text += std::string(markerKey) + job.label + "\n";
    return text;
}

bool LoginAutostart::isOurs(const fs::path& entry, const std::string& label) const {
    try {
        auto data = foundation::readFile(entry, 64 * 1024);
        const std::string text = data.toString();
        return text.find("\n" + std::string(markerKey) + label + "\n") != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

void LoginAutostart::update(const std::string& label, const std::optional<Job>& job, bool enabled) const {
    const fs::path entry = entryPath(label);
    if (job && job->kind == ServiceKind::loginItem && enabled) {
        const std::string text = entryText(*job);
        std::error_code error;
        fs::create_directories(folder_, error);
        // A user's own entry of the same name is left alone.
        if (fs::exists(fs::symlink_status(entry, error)) && !isOurs(entry, label))
            return;
        foundation::writeFileAtomically(entry, foundation::Data::fromString(text),
                                        fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::others_read);
        return;
    }
    if (isOurs(entry, label))
        ::unlink(entry.c_str());
}

} // namespace platform::services
