#pragma once

// Where the simulated system keeps its aerial side: the system aerial extension with its built-in
// catalog, the legacy asset service's folders and program, the user's aerial catalog and
// preferences (in the other system's home of this user, beside the wallpaper store), and the
// settings application. Every path is under Paths::systemRoot().

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::host {

struct AerialLayout {
    AerialLayout() = delete;

    static constexpr std::string_view extensionBundlePath =
        "/System/Library/ExtensionKit/Extensions/WallpaperAerialsExtension.appex";
    static constexpr std::string_view extensionName = "WallpaperAerialsExtension";
    static constexpr std::string_view legacyServiceName = "idleassetsd";
    static constexpr std::string_view legacyServicePath = "/usr/libexec/idleassetsd";
    static constexpr std::string_view legacyRootPath = "/Library/Application Support/com.apple.idleassetsd";
    static constexpr std::string_view settingsBundlePath = "/System/Applications/System Settings.app";
    static constexpr std::string_view settingsIdentifier = "com.apple.systempreferences";
    static constexpr std::string_view settingsName = "System Settings";
    /// The IPC service of the aerial extension (user scope).
    static constexpr std::string_view extensionServiceName = "com.apple.wallpaper.aerials";
    /// The built-in generation when installation is given none.
    static constexpr std::string_view defaultGeneration = "26-1-0";
    /// The text before the built-in resource URL in the extension's executable.
    static constexpr std::string_view embeddedURLMarker = "MARIVOLT-BUILT-IN-RESOURCE-URL";

    static std::filesystem::path extensionBundle();
    static std::filesystem::path extensionExecutable();
    static std::filesystem::path builtInCatalog();
    static std::filesystem::path builtInVideosFolder();
    static std::filesystem::path legacyRoot();
    static std::filesystem::path legacyCustomerFolder();
    static std::filesystem::path legacyEntries();
    static std::filesystem::path legacyVideosFolder();
    static std::filesystem::path legacySnapshotsFolder();
    static std::filesystem::path legacyDatabase(); // legacyRoot()/"Aerial.sqlite"
    static std::filesystem::path legacyServiceExecutable();
    static std::filesystem::path settingsBundle();
    static std::filesystem::path settingsExecutable();

    /// systemHome()/"Library/Application Support/com.apple.wallpaper".
    static std::filesystem::path wallpaperFolder();
    static std::filesystem::path userCatalog();       // .../aerials/manifest/entries.json
    static std::filesystem::path userCatalogSource(); // .../aerials/manifest/manifest.source
    static std::filesystem::path
    aerialPreferences(); // systemHome()/Library/Preferences/com.apple.wallpaper.aerial.plist

    /// $MARIVOLT_AERIAL_RESOURCE_HOST when set to a host name, else a reserved ".invalid" name.
    static std::string resourceHost();
    /// Whether `generation` is three decimal numbers joined by "-" ("26-1-0").
    static bool isGeneration(std::string_view generation);
    /// The resource archive URL of a generation on the resource host, in the shape the system's
    /// code accepts. Throws std::invalid_argument for a text that is not a generation.
    static std::string resourceURL(std::string_view generation);
    /// The resource URL embedded in an executable's bytes after embeddedURLMarker, if any.
    static std::optional<std::string> embeddedResourceURL(std::string_view executableBytes);
    /// The file a manifest's video URL text names, in either form the system writes: "file://"
    /// followed by the raw path, or a file URL with a percent-encoded path. The raw reading is
    /// taken when a file is there, else the decoded one; nothing for other texts.
    static std::optional<std::filesystem::path> fileForURL(std::string_view text);
    /// "remoteResourceURL" of the aerial preferences, if the file has one.
    static std::optional<std::string> advertisedResourceURL();
};

} // namespace platform::host
