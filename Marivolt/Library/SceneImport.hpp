#pragma once

#include "Marivolt/Library/Library.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <string>

namespace marivolt {

// Why a scene cannot be imported or installed.
class Library::SceneImportError : public pelwarn::LocalizedError {
public:
    enum class Case { unsupportedType, unavailable, notAScene, missingChecksum, recordMismatch };

    static SceneImportError unsupportedType(std::string kind) {
        return SceneImportError(Case::unsupportedType, std::move(kind));
    }
    static SceneImportError unavailable() { return SceneImportError(Case::unavailable); }
    static SceneImportError notAScene() { return SceneImportError(Case::notAScene); }
    static SceneImportError missingChecksum() { return SceneImportError(Case::missingChecksum); }
    static SceneImportError recordMismatch() { return SceneImportError(Case::recordMismatch); }

    Case errorCase() const { return case_; }
    // The scene kind's name of unsupportedType; empty otherwise.
    const std::string& kind() const { return kind_; }
    // The English text, localised through the main bundle's "Localizable" table.
    static std::string description(Case errorCase, const std::string& kind);

private:
    explicit SceneImportError(Case errorCase, std::string kind = {})
        : LocalizedError(description(errorCase, kind)), case_(errorCase), kind_(std::move(kind)) {}
    Case case_;
    std::string kind_;
};

} // namespace marivolt
