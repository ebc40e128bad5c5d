#pragma once

#include "Platform/foundation/Data.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::foundation {

// Reads a whole regular file. Throws std::system_error when it cannot be opened or read, or
// (with EFBIG) when it is larger than `maxBytes`, so that untrusted files cannot exhaust memory.
Data readFile(const std::filesystem::path& path, std::uint64_t maxBytes = std::uint64_t{1} << 30);

// Reads at most `maxBytes` + 1 bytes from the start of the item at `path`, opened non-blocking (so a
// FIFO in a file's place cannot hold the caller up); a result longer than `maxBytes` tells the
// caller the file is larger. Nothing when it cannot be opened or read.
std::optional<std::string> readFileHead(const std::filesystem::path& path, std::size_t maxBytes);

// Replaces `path` with `data` atomically: the bytes go to a temporary file created exclusively
// in the same folder (with `permissions`, private to the user by default), are flushed to disk,
// and the temporary file is renamed over `path`. Readers see the old file or the new one, never
// a part. A symbolic link at `path` is replaced, not followed. On failure the temporary file is
// removed and std::system_error is thrown; the old file is untouched.
void writeFileAtomically(const std::filesystem::path& path, const Data& data,
                         std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);

// Creates `path` with `data` the same way, but only where nothing stands at `path` when the
// file is renamed into place: false (and nothing changed) when an item is already there, even
// one created a moment before by another process.
bool writeFileIfAbsent(const std::filesystem::path& path, const Data& data,
                       std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write);

} // namespace platform::foundation
