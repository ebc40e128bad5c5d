#pragma once

// Opening the component gallery, for the application's delegate: a header free of the view
// framework (whose Qt headers must not meet the model's), over the window of
// ComponentGalleryWindow.hpp.

#include <memory>
#include <string>

namespace marivolt {

class CatalogManager;
class ComponentGalleryWindow;

// Shows `page` in `gallery` while that window is open, else in a new "Components" window over the
// manager's catalog; returns the window showing it.
std::shared_ptr<ComponentGalleryWindow> showComponentGallery(std::shared_ptr<ComponentGalleryWindow> gallery,
                                                             std::shared_ptr<CatalogManager> manager,
                                                             const std::string& page);

} // namespace marivolt
