#pragma once

// The application as the Linux desktop knows it: a desktop entry in the user's applications
// folder that names the executable and handles the schemes "marivolt" and "marivolt-debug" (a
// link is passed as the argument "%u"), and the user's default handlers of those schemes, claimed
// only where none is set.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

class DesktopEntry {
public:
    static constexpr std::string_view fileName = "com.pelwarn.Marivolt.desktop";
    // The line that marks entries written here; a file without it is the user's and never replaced.
    static constexpr std::string_view markerLine = "X-Marivolt-Application=com.pelwarn.Marivolt";
    static const std::vector<std::string>& schemes();

    // $XDG_DATA_HOME/applications and $XDG_CONFIG_HOME (where mimeapps.list lives).
    static std::filesystem::path applicationsFolder();
    static std::filesystem::path configurationFolder();

    // The bundle's application icon for an executable in <bundle>/Contents/MacOS, which the entry
    // names; none elsewhere.
    static std::optional<std::filesystem::path> iconPath(const std::filesystem::path& executable);
    // The entry for `executable`.
    static std::string entryText(const std::filesystem::path& executable);
    // Writes the entry (atomically, only when it differs) unless a file of the user's holds its
    // place. True when the entry in place is ours afterwards. A file that is a symbolic link is
    // written where the link leads (the link stays); one that cannot be read is left as it is,
    // with a warning. Throws std::system_error when it cannot be written.
    static bool install(const std::filesystem::path& applicationsFolder,
                        const std::filesystem::path& executable);
    // Adds "x-scheme-handler/<scheme>=<fileName>" to the "[Default Applications]" group of
    // mimeapps.list for each scheme that has no default there yet; the rest of the file is kept
    // as it is, written where it lives when it is a symbolic link (a dotfiles checkout keeps its
    // link). A file that cannot be read is left alone with a warning and nothing is claimed. The
    // schemes claimed.
    static std::vector<std::string> claimSchemes(const std::filesystem::path& configurationFolder);
    // The default handler mimeapps.list names for a scheme.
    static std::optional<std::string> defaultHandler(const std::filesystem::path& configurationFolder,
                                                     std::string_view scheme);

    // Both, for this process's executable; failures are logged and passed over.
    static void installForCurrentUser(const std::filesystem::path& executable);
};

} // namespace marivolt
