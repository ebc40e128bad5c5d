#pragma once

// The folder of the application group that holds the still images users pick for a desktop or a
// Lock Screen, so that the agent can read them too. The configuration stores only the bare file
// name that importImage returns.

#include "Marivolt/Model/SlotKey.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace marivolt {

struct StillImages {
    // "Library/Application Support/StillImages" in the application group's container; not created.
    static std::optional<std::filesystem::path> folderURL();

    // Copies the file into the folder (made with its parents when missing) as
    // "<DISPLAY-UUID>-<role>-<NEW-UUID>.<extension in lower case, or img>" and returns that name.
    // Throws std::filesystem::filesystem_error when the folder cannot be made or the copy fails;
    // then nothing is stored.
    static std::string importImage(const std::filesystem::path& source, const SlotKey& slot);

    // The file of a stored name; none for "", ".", "..", or a name holding "/".
    static std::optional<std::filesystem::path> url(const std::string& name);

    // Deletes the file of a stored name; names that resolve to nothing and failures are ignored.
    static void remove(const std::string& name);
};

} // namespace marivolt
