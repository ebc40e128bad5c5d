#pragma once

// The menu-bar panel as the status item uses it. The panel's own content comes with its change;
// until then the panel is an empty utility window that opens under the status item and closes
// again, so the status item's open, close and re-click rules work on a real window.

#include "Platform/core/Clock.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace platform::ui {
class Window;
}

namespace marivolt::wallpaper {

class MenuBarPanelController {
public:
    static constexpr double panelWidth = 360;
    static constexpr double panelHeight = 480;

    // What the panel's model is made from when it opens: the display UUID of the screen it opens
    // on. The controller keeps what the factory returns while the panel is open.
    using ModelFactory =
        std::function<std::shared_ptr<void>(const std::optional<platform::foundation::UUID>&)>;

    explicit MenuBarPanelController(ModelFactory factory,
                                    platform::core::Clock& clock = platform::core::defaultClock());
    ~MenuBarPanelController();

    // The panel window; null while closed.
    const std::shared_ptr<platform::ui::Window>& panel() const { return panel_; }
    // Seconds of the clock's monotonic time at the last close; nullopt before any close.
    std::optional<double> closedAt() const { return closedAt_; }
    double now() const;

    // Opens the panel under `buttonFrame` (screen coordinates; empty: at the main screen's top
    // right), on the screen that frame lies on.
    void show(platform::graphics::Rect buttonFrame);
    void close();

private:
    ModelFactory factory_;
    platform::core::Clock& clock_;
    std::shared_ptr<platform::ui::Window> panel_;
    std::shared_ptr<void> model_;
    std::optional<double> closedAt_;
};

} // namespace marivolt::wallpaper
