// The stand-in of the other system's private wallpaper extension framework: a library that a
// wallpaper extension opens at run time. Opening it makes the payload classes known to the
// process's object runtime; it exports nothing else.
#include "Platform/host/runtime/WallpaperPayloadClasses.hpp"

namespace {

[[gnu::constructor]] void registerClassesWhenOpened() {
    platform::host::objc::registerWallpaperPayloadClasses();
}

} // namespace
