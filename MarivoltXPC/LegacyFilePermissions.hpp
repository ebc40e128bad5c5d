#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

/// The owner and permissions that the operating system's legacy aerial-asset folder and four of
/// its entries must have so that the unprivileged application and agent can stage aerials there.
/// The daemon's repair applies this table and the aerial side checks against it, so both read the
/// same rows.
class LegacyFilePermissions {
public:
    LegacyFilePermissions() = delete;

    enum class Kind { directory, file };

    struct Row {
        /// The other system's absolute path (mapped under the system root by `location()`).
        std::string_view path;
        Kind kind = Kind::directory;
        mode_t mode = 0;

        /// Where the row lives in this system: Paths::systemPath(path).
        std::filesystem::path location() const;
        /// The path below the system root, one component at a time ("Library", ...).
        std::vector<std::string> components() const;
        bool operator==(const Row&) const = default;
    };

    /// The rows in the order they are repaired: the folder, "Customer", "snapshots",
    /// "Customer/4KSDR240FPS" (all 0777) and "Customer/entries.json" (0666).
    static const std::vector<Row>& rows();

    /// The user and group every row is given, by name. Settings: $MARIVOLT_LEGACY_AERIAL_OWNER and
    /// $MARIVOLT_LEGACY_AERIAL_GROUP when set to a non-empty name, else "root" and "admin".
    static std::string ownerName();
    static std::string groupName();

    /// "directory" or "file", the word of the repair's log lines.
    static std::string_view toString(Kind kind);
    /// The mode in octal digits without a prefix ("777").
    static std::string octal(mode_t mode);
};

} // namespace marivolt
