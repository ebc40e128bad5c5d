#pragma once

#include "Platform/foundation/Data.hpp"

#include <filesystem>
#include <string>

namespace marivolt {

// The one writer of files that the other system's own processes also read (the wallpaper store
// index and its neighbours). The bytes go to a sibling temporary file named
// "." + file name + ".marivolt-" + a new upper-case UUID, created exclusively, flushed to disk, and
// renamed over the destination in one step, so a reader sees the old file or the new one, never a
// part. A replaced file keeps its permission bits; a new file is private to the user (0600).
class SystemFileWriter {
public:
    SystemFileWriter() = delete;

    // The temporary sibling's name for a destination (a new UUID on every call).
    static std::filesystem::path temporaryPath(const std::filesystem::path& destination);

    // Throws std::system_error (the destination's folder missing, no permission, disk full, ...).
    // On any failure the temporary file is removed and the destination is left as it was.
    static void replace(const std::filesystem::path& destination, const platform::foundation::Data& data);
};

} // namespace marivolt
