/*
 * Sizes the card by whichever of width or height runs out first, and picks a preview from the
 * item's record or from the library's files.
 */
#include "Marivolt/LibraryScreen/Inspector/QuickLookCard.hpp"

#include <algorithm>
#include <filesystem>

namespace marivolt {

QuickLookCard::Size QuickLookCard::cardSize(double offeredWidth, double offeredHeight, double ratio) {
    // Written this way round, the test also rejects NaN, and it keeps zero out of the division
    // below.
    if (!(ratio > 0)) {
        return {};
    }
    // 1000 x 800 at 1.6 gives min(960, 1024) = 960, so 960 x 600.
    const double width = std::max(0.0, std::min(offeredWidth - 40, (offeredHeight - 160) * ratio));
    return {width, width / ratio};
}

std::optional<PreviewSource> QuickLookCard::previewSource(const LibraryItem& item, const Library& library) {
    if (const auto* record = item.record()) {
        auto reference = record->largePreview();
        if (!reference) {
            reference = record->preview();
        }
        if (!reference) {
            return std::nullopt;
        }
        return PreviewSource::cloudKit(reference->recordID);
    }
    const std::string id = item.id();
    std::error_code error;
    for (const auto& url : {library.largePreviewURL(id), library.previewURL(id)}) {
        // With the error code, a failed check counts as absent instead of throwing.
        if (std::filesystem::exists(url.path(), error)) {
            return PreviewSource::localURL(url);
        }
    }
    return std::nullopt;
}

} // namespace marivolt
