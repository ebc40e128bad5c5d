#pragma once

// The showcase's built-in content: four hero items, six collections, three shelves (made into
// the page's blocks: shelf, shelf, atmospheric) and the closing "New This Week" shelf. Each
// sample wallpaper names the file stem under which the application keeps that wallpaper's
// thumbnail; a card gets the file the sample image index holds for it, or no picture.

#include "MarivoltUI/Showcase/NewDiscoverModel.hpp"
#include "MarivoltUI/Showcase/NewDiscoverSampleImageIndex.hpp"

#include <vector>

namespace marivolt {

struct NewDiscoverSampleContent {
    std::vector<NewDiscoverCard> heroItems;
    std::vector<NewDiscoverCollection> collections;
    std::vector<NewDiscoverSection> sections;
    std::vector<NewDiscoverBlock> blocks;
    NewDiscoverSection utilitySection;
};

// Builds the content anew (new identifiers) with the pictures `index` holds.
NewDiscoverSampleContent makeNewDiscoverSampleContent(const NewDiscoverImageIndex& index);

// The blocks of the page: the first three sections as shelf, shelf, atmospheric. Throws
// std::invalid_argument for fewer than three sections.
std::vector<NewDiscoverBlock> makeNewDiscoverBlocks(const std::vector<NewDiscoverSection>& sections);

// The process's content over newDiscoverSampleImageIndex(), built once on first use (concurrent
// first readers wait for it); every reader sees the same records and identifiers.
const NewDiscoverSampleContent& newDiscoverSampleContent();

} // namespace marivolt
