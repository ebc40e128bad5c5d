#pragma once

// The library's toolbar layout: the content area's frame in window coordinates, written by the
// screen whenever the area moves or resizes, read by the clear space that places the section
// picker over the content area. Main thread only.

#include "Platform/graphics/Geometry.hpp"
#include "Platform/reactive/Published.hpp"

namespace marivolt {

class LibraryGridToolbarState : public platform::reactive::ObservableObject {
public:
    platform::reactive::Published<platform::graphics::Rect> frame{*this, {}};
};

} // namespace marivolt
