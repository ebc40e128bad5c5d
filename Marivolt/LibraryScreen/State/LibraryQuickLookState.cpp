/*
 * Decides for a key event whether to pass it on or consume it, and leaves the work of a consumed
 * key to a posted task. The tasks hold a weak pointer, so one that runs after the object is gone
 * does nothing, and they read the state afresh, as it may have changed since the handler looked.
 * Monitoring hands out weak_from_this(), so the object must be owned by the shared pointer from
 * make().
 */
#include "Marivolt/LibraryScreen/State/LibraryQuickLookState.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <limits>

namespace marivolt {

namespace {
using platform::core::MainExecutor;
namespace ui = platform::ui;
// The device-independent modifier bits (Caps Lock, Shift, Control, Option, Command, Numeric Pad,
// Help, Function).
constexpr std::uint64_t kDeviceIndependentModifiers = 0xFFFF0000u;
} // namespace

std::shared_ptr<LibraryQuickLookState> LibraryQuickLookState::make() {
    return std::shared_ptr<LibraryQuickLookState>(new LibraryQuickLookState());
}

LibraryQuickLookState::~LibraryQuickLookState() {
    stopMonitoring();
}

void LibraryQuickLookState::startMonitoring() {
    monitor_.start(weak_from_this());
}

void LibraryQuickLookState::stopMonitoring() {
    monitor_.stop();
}

std::optional<ui::Event> LibraryQuickLookState::handleKeyDown(const ui::Event& event) {
    std::weak_ptr<LibraryQuickLookState> weak = weak_from_this();
    switch (event.keyCode) {
    case ui::KeyCode::escape:
        // Escape is consumed only while quick look is open, so that otherwise it still reaches
        // whatever else handles it.
        if (!item_.get())
            return event;
        MainExecutor::shared().post([weak] {
            if (auto self = weak.lock())
                self->item_ = std::nullopt;
        });
        return std::nullopt;
    case ui::KeyCode::space:
        if (event.modifierFlags & kDeviceIndependentModifiers)
            return event;
        if (inspectorOwnsKeys || ui::keyboardFocusIsInHostedControl())
            return event;
        MainExecutor::shared().post([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // With quick look closed and no selected item nothing happens, though the key has
            // already been consumed.
            if (self->item_.get())
                self->item_ = std::nullopt;
            else if (self->selectedItem)
                self->item_ = self->selectedItem;
        });
        return std::nullopt;
    case ui::KeyCode::leftArrow:
    case ui::KeyCode::rightArrow:
    case ui::KeyCode::downArrow:
    case ui::KeyCode::upArrow: {
        if (inspectorOwnsKeys || ui::keyboardFocusIsInHostedControl() || !onNavigate)
            return event;
        // The vertical arrows send the ends of the integer range as markers, not distances: a
        // receiver must test for them before adding the step to an index, or the sum overflows.
        std::int64_t step = event.keyCode == ui::KeyCode::leftArrow    ? -1
                            : event.keyCode == ui::KeyCode::rightArrow ? 1
                            : event.keyCode == ui::KeyCode::downArrow
                                ? std::numeric_limits<std::int64_t>::max()
                                : std::numeric_limits<std::int64_t>::min();
        const bool extending = (event.modifierFlags & ui::ModifierFlags::shift) != 0;
        MainExecutor::shared().post([weak, step, extending] {
            // The callback is tested again because it may have been cleared since the key was
            // consumed.
            auto self = weak.lock();
            if (self && self->onNavigate)
                self->onNavigate(step, extending);
        });
        return std::nullopt;
    }
    default:
        return event;
    }
}

} // namespace marivolt
