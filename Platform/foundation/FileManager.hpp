#pragma once

// Item operations of the file manager: copy, move, remove, create folders, the Trash. Every
// failure is a CocoaError (file operation codes) naming the item that failed, with its errno.

#include <filesystem>

namespace platform::foundation {

class FileManager {
public:
    // Copies the item at `from` to `to`, where nothing may exist yet: folders recursively,
    // symbolic links as links (never followed), regular files with their permission bits (0777),
    // and each item's modification time and user extended attributes (a destination that keeps
    // none leaves them out). Other kinds of item are refused (ENOTSUP). A failed copy removes
    // what it made.
    static void copyItem(const std::filesystem::path& from, const std::filesystem::path& to);

    // Moves the item at `from` to `to`, where nothing may exist (fileWriteFileExists otherwise):
    // a rename, or across file systems a copy followed by the removal of `from`. When that
    // removal fails the complete copy stays at `to` and the error is thrown.
    static void moveItem(const std::filesystem::path& from, const std::filesystem::path& to);

    // Removes the item, a folder with everything in it; links are removed, not followed.
    static void removeItem(const std::filesystem::path& item);

    // Creates the folder; with `intermediates` the missing folders above it too, and an existing
    // folder is fine. Something else in its place is fileWriteFileExists.
    static void createDirectory(const std::filesystem::path& folder, bool intermediates);

    // Whether this process may write the item (access(2) with W_OK); false when it is missing.
    static bool isWritableFile(const std::filesystem::path& item);

    // Moves the item into the user's Trash (Trash::home()) and returns where it now lies.
    static std::filesystem::path trashItem(const std::filesystem::path& item);
};

} // namespace platform::foundation
