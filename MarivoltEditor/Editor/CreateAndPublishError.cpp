/*
 * Builds the text of each editor failure when the error is constructed, from the editor's strings
 * table. Export and publish failures put the description of the error they carry into the "%@" of
 * their text, while the other cases use a fixed sentence.
 */
#include "MarivoltEditor/Editor/CreateAndPublishError.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"
#include "MarivoltEditor/VideoEncoder/MarivoltEncoderError.hpp"

namespace marivolt {

namespace {

// Puts `value` in place of the first "%@" of `format`.
std::string substituteObject(std::string format, const std::string& value) {
    // The inserted value is not searched again, so a "%@" inside it stays as it is. A format
    // without the placeholder comes back unchanged and the value is dropped.
    auto at = format.find("%@");
    if (at != std::string::npos) {
        format.replace(at, 2, value);
    }
    return format;
}

} // namespace

// The base class is initialised first, so describe still reads the exception before it is moved
// into underlying_.
CreateAndPublishError::CreateAndPublishError(Case c, std::exception_ptr underlying)
    : pelwarn::LocalizedError(describe(c, underlying)), case_(c), underlying_(std::move(underlying)) {}

CreateAndPublishError CreateAndPublishError::exportFailed(std::exception_ptr error) {
    return CreateAndPublishError(Case::exportFailed, std::move(error));
}

CreateAndPublishError CreateAndPublishError::publishFailed(std::exception_ptr error) {
    return CreateAndPublishError(Case::publishFailed, std::move(error));
}

std::string CreateAndPublishError::describe(Case c, const std::exception_ptr& underlying) {
    switch (c) {
    case Case::exportFailed:
        return substituteObject(editorLocalizedString("Export failed: %@"),
                                marivolt::localizedDescription(underlying));
    case Case::publishFailed:
        return substituteObject(editorLocalizedString("Publishing failed: %@"),
                                marivolt::localizedDescription(underlying));
    case Case::missingTitle:
        return editorLocalizedString("Please enter a title for your marivolt");
    case Case::missingCategory:
        return editorLocalizedString("Please select a category");
    case Case::invalidTags:
        return editorLocalizedString(
            "Enter 2\u20135 distinct tags, each containing 2\u201320 letters (100 characters maximum).");
    case Case::noVideoLoaded:
        return editorLocalizedString("No video loaded");
    case Case::editingInProgress:
        return editorLocalizedString("Please wait for video trimming to finish");
    case Case::missingThumbnail:
        return editorLocalizedString("Please set a thumbnail");
    }
    // Reached only with a value that is none of the enumerators, since each of them returns above.
    return {};
}

} // namespace marivolt
