#pragma once

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace marivolt {

// The system wallpaper store index as a file: reading it tolerantly and replacing it whole.
//
// Readers never throw: a missing file, one that cannot be read and one that is not a property
// list each give a status. The one replace goes through SystemFileWriter (a unique temporary name
// created exclusively, flushed, renamed over the store) and then reads the store back and compares
// it with the bytes written, so a short or lost write is an error and never a success.
class WallpaperStoreIndex {
public:
    WallpaperStoreIndex() = delete;

    using PropertyList = platform::foundation::PropertyList;
    using Dictionary = PropertyList::Dictionary;
    using Data = platform::foundation::Data;

    // The index is a small file; the bound keeps a damaged or hostile one from exhausting memory.
    static constexpr std::uint64_t maximumBytes = std::uint64_t{64} << 20;

    struct ReadResult {
        enum class Status { missing, unreadable, readable };
        Status status = Status::missing;
        Data bytes;
        // The parsed root (any property-list value) when readable.
        PropertyList root;
        // What went wrong when unreadable.
        std::string error;

        bool isReadable() const { return status == Status::readable; }
        // The root when it is a dictionary, else an empty dictionary.
        Dictionary rootDictionary() const;
    };

    // Reads and parses the file (binary or XML).
    static ReadResult read(const std::filesystem::path& store);

    // The default store: nothing for all spaces and displays, an empty system default, no
    // displays and no spaces.
    static Dictionary defaultRoot();

    // Thrown when the store read back after a replace is not what was written (another writer
    // replaced it in between, or the file system kept less than was written).
    class VerificationError : public std::runtime_error {
    public:
        VerificationError(const std::filesystem::path& store, std::size_t written, std::size_t readBack,
                          bool sameSize);
    };

    // Serialises the root as a binary property list and replaces the store with it. Logs, at
    // level info: `writingMessage` before the write,
    // "Replacing plist file" before the rename and "Verified plist file size: <n> bytes" after the
    // read-back. Throws PropertyListError (serialising; nothing on disk changes), std::system_error
    // (the store folder missing, no permission, disk full; the store is left as it was and no
    // temporary file stays) and VerificationError (the store was replaced but does not read back).
    // Returns the number of bytes written. `afterRename` runs between the rename and the read-back
    // (tests put another process's write there).
    static std::size_t replace(const Dictionary& root, const std::filesystem::path& store,
                               std::string_view writingMessage,
                               const std::function<void()>& afterRename = {});

    // The pattern of the temporary sibling a replace uses (for the log line).
    static std::string temporaryPathPattern(const std::filesystem::path& store);

    // The date's default text form, "2026-03-01 09:30:00 +0000" (UTC, whole seconds).
    static std::string dateDescription(platform::foundation::Date date);
};

} // namespace marivolt
