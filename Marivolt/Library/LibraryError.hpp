#pragma once

// Why the library refused to play or prepare a wallpaper; the screens show the description and
// the recovery suggestion in an alert.

#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <optional>
#include <string>

namespace marivolt {

class LibraryError : public pelwarn::LocalizedError {
public:
    enum class Case { unavailableAsset, sceneUnsupported, cacheOperationFailed };

    static LibraryError unavailableAsset(std::string title, bool downloadable) {
        return LibraryError(Case::unavailableAsset, std::move(title), downloadable);
    }
    static LibraryError sceneUnsupported(std::string title) {
        return LibraryError(Case::sceneUnsupported, std::move(title), false);
    }
    static LibraryError cacheOperationFailed() { return LibraryError(Case::cacheOperationFailed, {}, false); }

    Case kind() const { return case_; }
    const std::string& title() const { return title_; }
    bool downloadable() const { return downloadable_; }

    // Localised through the main bundle's strings table, the English text being the key. The
    // scene text follows the system version at the moment it is read.
    std::string localizedDescription() const override;
    std::optional<std::string> recoverySuggestion() const override;
    const char* what() const noexcept override;

    bool operator==(const LibraryError& other) const {
        return case_ == other.case_ && title_ == other.title_ && downloadable_ == other.downloadable_;
    }

private:
    LibraryError(Case c, std::string title, bool downloadable);

    Case case_;
    std::string title_;
    bool downloadable_;
    mutable std::string what_;
};

} // namespace marivolt
