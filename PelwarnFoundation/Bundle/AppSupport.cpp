/*
 * Finds the application's folder inside the system's application support directory, under the main
 * bundle's name, and creates it on request. applicationSupportURL leaves the application's folder
 * uncreated but does create the system directory above it. The applicationSupportDirectory
 * overloads create the folder too, and wrap a failure in an AppSupportError with localised text.
 */
#include "PelwarnFoundation/Bundle/AppSupport.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/Paths.hpp"

namespace pelwarn {

namespace fs = std::filesystem;

namespace {

std::string localizedFormat(const char* key, const std::string& reason) {
    std::string format = Bundle::foundationResources().localizedString(key);
    auto marker = format.find("%@");
    if (marker != std::string::npos) {
        // Fills in the first marker once, so a "%@" inside the reason stays as text.
        format.replace(marker, 2, reason);
    }
    return format;
}

std::string describe(const std::exception& error) {
    if (auto* localized = dynamic_cast<const LocalizedError*>(&error)) {
        return localized->localizedDescription();
    }
    return error.what();
}

std::string applicationName() {
    if (auto name = Bundle::main().bundleName()) {
        return *name;
    }
    throw AppSupportError::missingDir(
        Bundle::foundationResources().localizedString("Missing Bundle identifier or support directory"));
}

fs::path createdFolder(const fs::path& path) {
    std::error_code error;
    // The error code keeps exists from throwing; if the check fails, create_directories below is
    // tried and reports the problem.
    if (fs::exists(path, error)) {
        return path;
    }
    fs::create_directories(path);
    return path;
}

} // namespace

const char* AppSupportError::key(Kind kind) {
    switch (kind) {
    case Kind::unableToCreateAppSupportDir:
        return "Unable to create Application Support directory: %@";
    case Kind::missingDir:
        return "Directory not found: %@";
    }
    return "";
}

// The base class is initialised before the members, so the text is built while reason is still
// intact, and the move comes after.
AppSupportError::AppSupportError(Kind kind, std::string reason)
    : LocalizedError(localizedFormat(key(kind), reason)), kind_(kind), reason_(std::move(reason)) {}

fs::path systemApplicationSupportDirectory() {
    return createdFolder(platform::foundation::Paths::applicationSupport());
}

fs::path applicationSupportURL(const std::optional<std::string>& path) {
    fs::path support = systemApplicationSupportDirectory();
    fs::path folder = support / applicationName();
    // An absent path and an empty one both give the application's folder itself.
    if (path && !path->empty()) {
        folder /= *path;
    }
    return folder;
}

fs::path applicationSupportDirectory() {
    // Looked up outside the try, so a missing bundle name leaves as missingDir without being
    // wrapped.
    std::string name = applicationName();
    try {
        return createdFolder(systemApplicationSupportDirectory() / name);
    } catch (const std::exception& error) {
        throw AppSupportError::unableToCreateAppSupportDir(describe(error));
    }
}

fs::path applicationSupportDirectory(const std::optional<std::string>& path) {
    try {
        // Here the name is looked up inside the try, so a missing one arrives as
        // unableToCreateAppSupportDir with the missingDir text as its reason.
        return createdFolder(applicationSupportURL(path));
    } catch (const std::exception& error) {
        throw AppSupportError::unableToCreateAppSupportDir(describe(error));
    }
}

} // namespace pelwarn
