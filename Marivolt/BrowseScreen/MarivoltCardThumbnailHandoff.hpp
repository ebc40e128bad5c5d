#pragma once

// The thumbnails the cards in the grids show now, so that a card's promoted copy (the one the
// promotion overlay lifts above a hovered card) comes up with the very image the grid card has
// rather than loading it again.
//
// Each shown card in a grid registers its source (an identity holding the thumbnail id and a weak
// handle to the image); a promoted card asks for the image of its id. The registry holds only weak
// handles: it never keeps a card, a source or an image alive. An image lives as long as a card's
// state or the thumbnail store's memory cache holds it. Main executor only (a call from another
// thread stops the process).

#include "Platform/graphics/FileImage.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace marivolt {

class MarivoltCardThumbnailHandoff {
public:
    using Image = std::shared_ptr<platform::graphics::FileImage>;

    // What one card shows: a stable identity, never keeping its image alive.
    class Source {
    public:
        std::string thumbnailID;
        std::weak_ptr<platform::graphics::FileImage> image;

        void set(std::string id, const Image& shown) {
            thumbnailID = std::move(id);
            image = shown;
        }
    };

    // The process's registry, made on first use, kept for the life of the process.
    static MarivoltCardThumbnailHandoff& shared();

    MarivoltCardThumbnailHandoff() = default;
    MarivoltCardThumbnailHandoff(const MarivoltCardThumbnailHandoff&) = delete;
    MarivoltCardThumbnailHandoff& operator=(const MarivoltCardThumbnailHandoff&) = delete;

    // Drops the dead entries and every entry of `source`, keeping the order of the rest, then
    // appends `source`: a source is held once, the latest registered last.
    void registerSource(const std::shared_ptr<Source>& source);
    // Drops the dead entries and every entry of `source`, keeping the order of the rest.
    void unregisterSource(const std::shared_ptr<Source>& source);
    // Nothing at once for an asker that is not promoted or an empty id; otherwise, after dropping
    // the dead entries, the live image of the earliest registered source showing `thumbnailID`.
    Image image(const std::string& thumbnailID, bool isPromoted);

    // The entries held now, dead ones included (nothing is swept).
    std::size_t entryCount() const;

private:
    struct WeakSource {
        std::weak_ptr<Source> value;
    };
    void removeDeadAnd(const Source* source);

    std::vector<WeakSource> sources_;
};

} // namespace marivolt
