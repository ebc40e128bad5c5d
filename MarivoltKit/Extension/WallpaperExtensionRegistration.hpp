#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

/// Asks the plug-in registry tool whether the system knows our wallpaper extension, and adds it.
/// The tool's path is a setting: $MARIVOLT_PLUGINKIT when absolute, else "/usr/bin/pluginkit" of
/// the (simulated) system root. Nothing here throws.
class WallpaperExtensionRegistration {
public:
    WallpaperExtensionRegistration() = delete;

    /// The extension point of system wallpaper extensions.
    static constexpr const char* extensionPoint = "com.apple.wallpaper";

    static std::filesystem::path pluginKitPath();

    /// The tool's listing of every plug-in of the extension point ("-m", "-v", "-p", point).
    static std::string runPluginKit();
    /// Asks the tool to add the extension bundle at `bundle` ("-a", path); returns its output.
    static std::string addPlugIn(const std::filesystem::path& bundle);

    /// True when a line of `output` lists `identifier` without a leading "-" and, when `path` is
    /// given, registered from exactly that path.
    static bool parsePluginKitOutput(std::string_view output, std::string_view identifier,
                                     std::optional<std::string_view> path);
    static bool lineMatches(std::string_view line, std::string_view identifier,
                            std::optional<std::string_view> path);

    /// Runs `tool` with `arguments` (no shell), standard output and error interleaved in one pipe,
    /// and returns what it wrote as UTF-8 text. A tool that cannot start, or output that is not
    /// UTF-8, gives the empty string; the exit status is not looked at. Blocks until the tool ends.
    static std::string runTool(const std::filesystem::path& tool, const std::vector<std::string>& arguments);
};

/// Whether `bytes` is well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

} // namespace marivolt
