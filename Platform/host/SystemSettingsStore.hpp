#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform::host {

class SystemSettingsStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The settings application's side of the wallpaper store: what a user's choice in the other
/// system's wallpaper settings writes into the store index, for one display (its own small reader
/// and writer of the index, independent of the system's code). The display gets its own entry of
/// the individual kind, with the choice for the desktop and the idle (Lock Screen) surface; every
/// other entry of the index stays as it was. The index is replaced atomically.
class SystemSettingsStore {
public:
    /// The index: the other system's home of this user, "Library/Application Support/
    /// com.apple.wallpaper/Store/Index.plist".
    static std::filesystem::path indexFile();

    /// Chooses the aerial `aerialID` for the display. Throws SystemSettingsStoreError for a
    /// display that is not a UUID, an identifier that is not a safe one, or an index that exists
    /// but cannot be read as a dictionary (it is left alone).
    static void chooseAerial(const std::string& displayUUID, const std::string& aerialID);
    /// Chooses the system's default wallpaper for the display.
    static void chooseDefault(const std::string& displayUUID);
    /// Chooses the wallpaper of the extension whose bundle identifier is `provider` (an
    /// extension's choice: that provider, an empty configuration).
    static void chooseExtension(const std::string& displayUUID, const std::string& provider);

    /// Writes the index a fresh system starts with when there is none: the system default entry
    /// with the default wallpaper on the desktop and the idle surface. True when it wrote one.
    /// Throws SystemSettingsStoreError when it cannot be written.
    static bool createIfMissing();

    static bool isDisplayUUID(const std::string& text);
};

} // namespace platform::host
