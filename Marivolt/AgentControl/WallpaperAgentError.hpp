#pragma once

#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <string>

namespace marivolt {

// The errors of agent control: registering, starting and reaching the wallpaper agent, and the
// agent's own single-instance lock. The description is looked up in the main bundle's
// "Localizable" table with the English text as the key; what() is the English text.
class WallpaperAgentError : public pelwarn::LocalizedError {
public:
    enum class Code { approvalRequired, unavailable, timeout, invalidSignature, instanceLock };

    explicit WallpaperAgentError(Code code);

    Code code() const { return code_; }
    std::string localizedDescription() const override;

    // The English text of a code (the table's key) and the case name.
    static const char* englishText(Code code);
    static const char* caseName(Code code);

    bool operator==(const WallpaperAgentError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

} // namespace marivolt
