/*
 * Holds the one table of paths, kinds and modes for the legacy aerial folder, together with the
 * lookups and text forms that its users need. The rows are constant, while the owner and group
 * names are read from the environment at each call.
 */
#include "MarivoltXPC/LegacyFilePermissions.hpp"

#include "Platform/foundation/Paths.hpp"

#include <cstdio>
#include <cstdlib>

namespace marivolt {

namespace {

// An empty variable counts as unset, so it cannot produce an empty owner or group name.
std::string setting(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? std::string(value) : std::string(fallback);
}

} // namespace

std::filesystem::path LegacyFilePermissions::Row::location() const {
    return platform::foundation::Paths::systemPath(path);
}

std::vector<std::string> LegacyFilePermissions::Row::components() const {
    std::vector<std::string> parts;
    for (const auto& part : std::filesystem::path(path).relative_path()) {
        // A trailing slash in a path would yield an empty last component, which is dropped here.
        if (!part.empty()) {
            parts.push_back(part.string());
        }
    }
    return parts;
}

const std::vector<LegacyFilePermissions::Row>& LegacyFilePermissions::rows() {
    // Parents stand before their children, so a walk in table order reaches a folder before its
    // contents.
    static const std::vector<Row> table{
        {"/Library/Application Support/com.apple.idleassetsd", Kind::directory, 0777},
        {"/Library/Application Support/com.apple.idleassetsd/Customer", Kind::directory, 0777},
        {"/Library/Application Support/com.apple.idleassetsd/snapshots", Kind::directory, 0777},
        {"/Library/Application Support/com.apple.idleassetsd/Customer/4KSDR240FPS", Kind::directory, 0777},
        {"/Library/Application Support/com.apple.idleassetsd/Customer/entries.json", Kind::file, 0666},
    };
    return table;
}

std::string LegacyFilePermissions::ownerName() {
    return setting("MARIVOLT_LEGACY_AERIAL_OWNER", "root");
}

std::string LegacyFilePermissions::groupName() {
    return setting("MARIVOLT_LEGACY_AERIAL_GROUP", "admin");
}

std::string_view LegacyFilePermissions::toString(Kind kind) {
    return kind == Kind::directory ? "directory" : "file";
}

std::string LegacyFilePermissions::octal(mode_t mode) {
    // A 32-bit value has at most 11 octal digits, so 16 characters suffice.
    char text[16];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode));
    return text;
}

} // namespace marivolt
