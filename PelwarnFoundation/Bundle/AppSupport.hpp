#pragma once

#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace pelwarn {

// A failure to find or make the application's folder under Application Support. The description
// is localised through the library's resource bundle:
//   unableToCreateAppSupportDir  "Unable to create Application Support directory: <reason>"
//   missingDir                   "Directory not found: <reason>"
class AppSupportError : public LocalizedError {
public:
    enum class Kind { unableToCreateAppSupportDir, missingDir };

    AppSupportError(Kind kind, std::string reason);

    static AppSupportError unableToCreateAppSupportDir(std::string reason) {
        return AppSupportError(Kind::unableToCreateAppSupportDir, std::move(reason));
    }
    static AppSupportError missingDir(std::string reason) {
        return AppSupportError(Kind::missingDir, std::move(reason));
    }

    Kind kind() const { return kind_; }
    const std::string& reason() const { return reason_; }
    std::string errorDescription() const { return localizedDescription(); }

    // The lookup key of a kind: its English text with "%@" in place of the reason.
    static const char* key(Kind kind);

private:
    Kind kind_;
    std::string reason_;
};

// The user's Application Support folder (Paths::applicationSupport()), created when missing; a
// failure throws the file-system error.
std::filesystem::path systemApplicationSupportDirectory();

// The application's folder under Application Support, named by the main bundle's "CFBundleName",
// with `path` appended. Nothing is created. A main bundle without the name throws
// AppSupportError::missingDir.
std::filesystem::path applicationSupportURL(const std::optional<std::string>& path = std::nullopt);

// The application's folder, created when missing. Throws AppSupportError: missingDir when the name
// cannot be read, unableToCreateAppSupportDir for a failure to find or make the folder.
std::filesystem::path applicationSupportDirectory();

// As applicationSupportURL(path), created when missing. Every failure, a missing name included, is
// thrown as unableToCreateAppSupportDir with the failure's description as reason.
std::filesystem::path applicationSupportDirectory(const std::optional<std::string>& path);

} // namespace pelwarn
