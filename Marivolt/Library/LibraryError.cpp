/*
 * Builds the text of a library failure when it is asked for, instead of storing a finished
 * message. The constructor keeps the case, the title and the download flag; the description and
 * the suggestion each pick an English key from them and have it translated. what() goes through
 * the description as well.
 */
#include "Marivolt/Library/LibraryError.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

namespace marivolt {

namespace {

// The translation of an English text whose one placeholder "%@" takes `argument`.
std::string localized(std::string_view key, const std::string& argument = {}) {
    // The lookup uses the key with "%@" still in it, so one table entry serves every title; the
    // title goes in after translation.
    std::string text = pelwarn::Bundle::main().localizedString(key);
    if (const auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, argument);
    return text;
}

} // namespace

LibraryError::LibraryError(Case c, std::string title, bool downloadable)
    : pelwarn::LocalizedError(std::string()), case_(c), title_(std::move(title)),
      downloadable_(downloadable) {}

std::string LibraryError::localizedDescription() const {
    switch (case_) {
    case Case::unavailableAsset:
        return localized("The full wallpaper file for \"%@\" is missing or unreadable.", title_);
    case Case::sceneUnsupported:
        if (platform::system::OperatingSystemVersion::current().majorVersion >= 26)
            return localized("\"%@\" is a scene, which this version of Marivolt can't play yet.", title_);
        return localized("\"%@\" is a scene, which needs macOS 26 or later.", title_);
    case Case::cacheOperationFailed:
        return localized("Failed to perform cache operation");
    }
    return {};
}

std::optional<std::string> LibraryError::recoverySuggestion() const {
    if (case_ != Case::unavailableAsset)
        return std::nullopt;
    if (downloadable_)
        return localized(
            "Choose Download in the Library inspector or on this marivolt's page, then play it again.");
    return localized(
        "Restore the original wallpaper file from a backup, or import the original video again.");
}

// The returned pointer refers to what_, so it holds only until the next what() on this object or
// its destruction.
const char* LibraryError::what() const noexcept {
    try {
        // Building the text can throw, and an exception leaving a noexcept function would end the
        // process.
        what_ = localizedDescription();
    } catch (...) {
        what_ = "Library error";
    }
    return what_.c_str();
}

} // namespace marivolt
