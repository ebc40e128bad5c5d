#pragma once

// A folder of a defaults suite's path that cannot be made: which one, and the system's reason, so
// that a caller can tell the user (an unwritable data folder at start) instead of failing blindly.

#include "Platform/foundation/UserDefaultsSuiteFile.hpp"

#include <filesystem>
#include <string>
#include <utility>

namespace platform::foundation {

class UserDefaultsFolderError : public UserDefaultsError {
public:
    UserDefaultsFolderError(std::filesystem::path folder, std::string reason)
        : UserDefaultsError("cannot create the folder " + folder.string() + ": " + reason),
          folder_(std::move(folder)), reason_(std::move(reason)) {}
    const std::filesystem::path& folder() const { return folder_; }
    const std::string& reason() const { return reason_; }

private:
    std::filesystem::path folder_;
    std::string reason_;
};

} // namespace platform::foundation
