#include "MarivoltWallpaper/Players/WallpaperWindow.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/ui/Screen.hpp"

#include <cstdio>

namespace marivolt::wallpaper {

namespace {

std::string describe(const platform::graphics::Rect& rect) {
    char text[160];
    std::snprintf(text, sizeof text, "(%g, %g, %g, %g)", rect.origin.x, rect.origin.y, rect.size.width,
                  rect.size.height);
    return text;
}

} // namespace

int WallpaperWindow::windowLevel() {
    static const int level = platform::ui::WindowLevel::desktop + 1;
    return level;
}

std::shared_ptr<WallpaperWindow> WallpaperWindow::make(std::shared_ptr<platform::ui::Screen> screen) {
    auto window = std::shared_ptr<WallpaperWindow>(new WallpaperWindow(std::move(screen)));
    window->updateFrame();
    return window;
}

WallpaperWindow::WallpaperWindow(std::shared_ptr<platform::ui::Screen> screen)
    : platform::ui::Window(platform::graphics::Rect{0, 0, 0, 0}, platform::ui::StyleMask::borderless),
      assignedScreen_(std::move(screen)) {
    setLevel(windowLevel());
    // Opaque, over black: the window is drawn behind every other window, so nothing needs to show
    // through it, and an opaque window is neither cleared before each picture nor blended by the
    // window system. Fades use the window's alpha, which needs no transparent pixels.
    setOpaque(true);
    setBackgroundColor(platform::graphics::Color::black());
    isReleasedWhenClosed = true;
    setHasShadow(false);
    isRestorable = false;
    canHide = false;
    setIgnoresMouseEvents(true);
    canBecomeVisibleWithoutLogin = true;
    disableSnapshotRestoration();
    setCollectionBehavior(collectionBehaviorValue);
}

void WallpaperWindow::assign(std::shared_ptr<platform::ui::Screen> screen) {
    pelwarn::AppLogger::info("Assigning screen " + (screen ? screen->description() : std::string("(none)")),
                             PELWARN_FILE_ID, "assign(_:)", __LINE__);
    assignedScreen_ = std::move(screen);
    updateFrame();
}

void WallpaperWindow::updateFrame() {
    if (!assignedScreen_)
        return;
    const auto target = assignedScreen_->frame();
    const auto current = frame();
    if (current == target)
        return;
    pelwarn::AppLogger::info("Updating frame from " + describe(current) + " to " + describe(target),
                             PELWARN_FILE_ID, "updateFrame()", __LINE__);
    setFrame(target, true);
}

} // namespace marivolt::wallpaper
