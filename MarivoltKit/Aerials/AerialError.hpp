#pragma once

#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <cstdint>
#include <string>

namespace marivolt {

// The one error of the aerial staging: six cases, the first carrying a reason. The description
// comes from the kit's string table with the English text as key; the reason is inserted
// unchanged and untranslated.
class AerialError : public pelwarn::LocalizedError {
public:
    enum class Case {
        invalidManifest,
        maxWallpapersReached,
        wallpaperNotFound,
        invalidIndex,
        legacySystemUnavailable,
        daemonUnavailable
    };

    static constexpr const char* domain = "MarivoltKit.AerialError";

    static AerialError invalidManifest(std::string reason) {
        return AerialError(Case::invalidManifest, std::move(reason));
    }
    static AerialError maxWallpapersReached() { return AerialError(Case::maxWallpapersReached); }
    static AerialError wallpaperNotFound() { return AerialError(Case::wallpaperNotFound); }
    static AerialError invalidIndex() { return AerialError(Case::invalidIndex); }
    static AerialError legacySystemUnavailable() { return AerialError(Case::legacySystemUnavailable); }
    static AerialError daemonUnavailable() { return AerialError(Case::daemonUnavailable); }

    Case kind() const { return case_; }
    const std::string& reason() const { return reason_; }
    // The platform error form: the domain above and the case's code (0 to 5, in case order).
    std::int64_t code() const { return static_cast<std::int64_t>(case_); }
    // The case name, as the failure diagnostics record it.
    std::string caseName() const;
    std::string localizedDescription() const override { return errorDescription(); }
    std::string errorDescription() const;

private:
    explicit AerialError(Case kind, std::string reason = {});
    Case case_;
    std::string reason_;
};

} // namespace marivolt
