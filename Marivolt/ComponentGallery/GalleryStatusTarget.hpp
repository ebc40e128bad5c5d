#pragma once

// What the gallery's "status" page drives: the services container's status overlay and the main
// window's coming forward, where the overlay shows. The application sets it when it makes the
// main window; without it the page's buttons do nothing.

#include "MarivoltUI/Chrome/StatusOverlay.hpp"

#include <functional>
#include <memory>

namespace marivolt {

struct GalleryStatusTarget {
    std::weak_ptr<StatusOverlay> overlay;
    std::function<void()> showMainWindow;
};
void setGalleryStatusTarget(GalleryStatusTarget target);
const GalleryStatusTarget& galleryStatusTarget();

} // namespace marivolt
