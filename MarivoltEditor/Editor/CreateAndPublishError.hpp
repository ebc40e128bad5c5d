/*
 * Declares an error type whose objects come from one named factory per case, so a case and its
 * underlying error are paired correctly. The localized text goes to the base class at
 * construction; the case and the carried exception stay readable for callers that need to tell
 * failures apart.
 */
#pragma once

#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <exception>
#include <string>

namespace marivolt {

// The editor's own failures, with the texts the user reads (from the editor's strings table).
class CreateAndPublishError : public pelwarn::LocalizedError {
public:
    // Only the first two carry an underlying error. A new case needs a factory here and a text in
    // describe.
    enum class Case {
        exportFailed,
        publishFailed,
        missingTitle,
        missingCategory,
        invalidTags,
        noVideoLoaded,
        editingInProgress,
        missingThumbnail
    };

    static CreateAndPublishError exportFailed(std::exception_ptr error);
    static CreateAndPublishError publishFailed(std::exception_ptr error);
    static CreateAndPublishError missingTitle() { return CreateAndPublishError(Case::missingTitle, nullptr); }
    static CreateAndPublishError missingCategory() {
        return CreateAndPublishError(Case::missingCategory, nullptr);
    }
    static CreateAndPublishError invalidTags() { return CreateAndPublishError(Case::invalidTags, nullptr); }
    static CreateAndPublishError noVideoLoaded() {
        return CreateAndPublishError(Case::noVideoLoaded, nullptr);
    }
    static CreateAndPublishError editingInProgress() {
        return CreateAndPublishError(Case::editingInProgress, nullptr);
    }
    static CreateAndPublishError missingThumbnail() {
        return CreateAndPublishError(Case::missingThumbnail, nullptr);
    }

    Case errorCase() const { return case_; }
    // The error an export or publish failure carries.
    std::exception_ptr underlying() const { return underlying_; }

private:
    CreateAndPublishError(Case c, std::exception_ptr underlying);
    // Static because it runs while the base class is being initialised, before the members exist.
    static std::string describe(Case c, const std::exception_ptr& underlying);

    Case case_;
    // Null for the cases whose factories pass nullptr. Copies of the error share the same
    // exception object.
    std::exception_ptr underlying_;
};

} // namespace marivolt
