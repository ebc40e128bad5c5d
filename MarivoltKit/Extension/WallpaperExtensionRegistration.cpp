/*
 * Runs the pluginkit tool and reads its listing to tell whether an extension is registered.
 * runPluginKit and addPlugIn pass their arguments to runTool, which turns a failed start into
 * empty text. parsePluginKitOutput takes such a listing and gives it line by line to lineMatches.
 * An empty listing therefore reads as "not registered".
 */
#include "MarivoltKit/Extension/WallpaperExtensionRegistration.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/Utf8.hpp"

#include <cstdlib>

namespace marivolt {

namespace {

// Returns a view into `text`, not a copy, so the underlying buffer must outlive the result. Text
// made up only of `characters` gives an empty view.
std::string_view trim(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

constexpr std::string_view whiteSpace = " \t";

} // namespace

bool isValidUtf8(std::string_view bytes) { return platform::foundation::isValidUtf8(bytes); }

std::filesystem::path WallpaperExtensionRegistration::pluginKitPath() {
    // A relative or empty setting is ignored, so the tool is not looked up from the working
    // directory.
    if (const char* setting = std::getenv("MARIVOLT_PLUGINKIT"); setting && setting[0] == '/') {
        return setting;
    }
    return platform::foundation::Paths::systemPath("/usr/bin/pluginkit");
}

std::string WallpaperExtensionRegistration::runTool(const std::filesystem::path& tool,
                                                    const std::vector<std::string>& arguments) {
    platform::foundation::Process::Configuration configuration;
    configuration.executable = tool;
    configuration.arguments = arguments;
    configuration.standardOutput = platform::foundation::ProcessStream::pipe();
    configuration.standardError = platform::foundation::ProcessStream::toOutput();
    std::string output;
    try {
        auto process = platform::foundation::Process::start(configuration);
        // Reads the output to its end before waiting; a tool that fills the pipe could otherwise
        // block.
        output = process.communicate().first;
        process.wait();
    } catch (const platform::foundation::ProcessError&) {
        return {};
    }
    return isValidUtf8(output) ? output : std::string();
}

std::string WallpaperExtensionRegistration::runPluginKit() {
    return runTool(pluginKitPath(), {"-m", "-v", "-p", extensionPoint});
}

std::string WallpaperExtensionRegistration::addPlugIn(const std::filesystem::path& bundle) {
    return runTool(pluginKitPath(), {"-a", bundle.string()});
}

bool WallpaperExtensionRegistration::lineMatches(std::string_view line, std::string_view identifier,
                                                 std::optional<std::string_view> path) {
    std::string_view text = trim(line, whiteSpace);
    // A leading "-" rejects the line, so this test must come before the marks are trimmed.
    if (text.starts_with('-')) {
        return false;
    }
    text = trim(text, " \t+!=");
    // The "(" must follow at once, so that "a.b" does not match a line for "a.bc(1.0)".
    if (!text.starts_with(identifier) || text.size() <= identifier.size() || text[identifier.size()] != '(') {
        return false;
    }
    if (!path) {
        return true;
    }
    // Keeps the last non-empty tab-separated field, which is compared as the path. Spaces inside a
    // path survive, since only tabs split.
    std::optional<std::string_view> last;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\t', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            last = text.substr(start, end - start);
        }
        start = end + 1;
    }
    return last && trim(*last, whiteSpace) == *path;
}

bool WallpaperExtensionRegistration::parsePluginKitOutput(std::string_view output,
                                                          std::string_view identifier,
                                                          std::optional<std::string_view> path) {
    std::size_t start = 0;
    while (start < output.size()) {
        // A last line without a newline still counts; empty lines are skipped.
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) {
            end = output.size();
        }
        if (end > start && lineMatches(output.substr(start, end - start), identifier, path)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace marivolt
