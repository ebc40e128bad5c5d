/*
 * Puts the inspector's published values back to empty and lets a speed error in only when it
 * belongs to the prepared preview.
 */
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorLoadState.hpp"

namespace marivolt {

void LibraryInspectorLoadState::reset() {
    thumbnailUrl = std::nullopt;
    thumbnailImage = nullptr;
    previewSource = std::nullopt;
    preparedPreview = nullptr;
    speedError = std::nullopt;
    authorUserId = std::nullopt;
    authorProfile = std::nullopt;
}

void LibraryInspectorLoadState::reportSpeedError(const platform::foundation::URL& reportingUrl,
                                                 std::string message) {
    // With nothing prepared, as after a reset, the message is dropped.
    const auto prepared = preparedPreview.get();
    if (prepared && prepared->url == reportingUrl) {
        speedError = std::move(message);
    }
}

} // namespace marivolt
