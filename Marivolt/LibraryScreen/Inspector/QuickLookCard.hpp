#pragma once

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/LibraryScreen/Inspector/PreviewSource.hpp"
#include "Marivolt/LibraryScreen/State/LibraryItem.hpp"

#include <optional>

namespace marivolt {

// The quick-look card's geometry and its choice of preview, apart from drawing.
struct QuickLookCard {
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };

    // The card for an offered W × H and a media ratio r: w = min(W - 40, (H - 160) × r), h = w / r,
    // so the card keeps its ratio with 20 points at each side and 160 points of height left for
    // the margins. Never negative.
    static Size cardSize(double offeredWidth, double offeredHeight, double ratio);

    // A remote item's large preview, else its preview record; a local item's large preview
    // movie, else its small one, by existence alone. None when there is none.
    static std::optional<PreviewSource> previewSource(const LibraryItem& item, const Library& library);
};

} // namespace marivolt
