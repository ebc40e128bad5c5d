/*
 * Builds a row whose slider, arrow keys and label all work from one stored speed. Slider moves and
 * key presses both end in the store's setSpeed, and nothing here keeps a speed of its own.
 * Keyboard focus lives in two flags, the slider's and the host's, which change handlers keep
 * equal.
 */
#include "Marivolt/WallpaperDetail/WallpaperSpeedControl.hpp"

#include "Platform/ui/Event.hpp"

#include <algorithm>

namespace marivolt {

namespace dv = platform::declarative;
namespace ui = platform::ui;
using dv::AnyView;

std::optional<double> WallpaperSpeedControl::steppedSpeed(double stored, std::uint16_t keyCode) {
    double delta = 0;
    switch (keyCode) {
    case ui::KeyCode::leftArrow:
    case ui::KeyCode::downArrow:
        delta = -step;
        break;
    case ui::KeyCode::rightArrow:
    case ui::KeyCode::upArrow:
        delta = step;
        break;
    default:
        return std::nullopt;
    }
    // The clamp can shorten a step: 1.4 plus 0.25 gives 1.5, not 1.65. At a limit the result is
    // the limit itself, not none, so the key still counts as handled.
    return std::clamp(stored + delta, PlaybackSpeed::minimum, PlaybackSpeed::maximum);
}

AnyView WallpaperSpeedControl::body() const {
    // The closures below capture the store and id by value instead of `this`, so they don't depend
    // on how long this view value lives.
    auto store = preferences.object();
    const std::string id = marivoltID;
    const double speed = store->speed(id);
    const std::string label = PlaybackSpeed::label(speed);
    auto focus = sliderFocused;
    auto hostFocus = isFocused;

    // Moving the slider first takes keyboard focus, tells the host, then stores the value.
    auto value = dv::Binding<double>::make([store, id] { return store->speed(id); },
                                           [store, id, focus, hostFocus](const double& v) {
                                               focus.set(true);
                                               hostFocus.set(true);
                                               store->setSpeed(v, id);
                                           });
    AnyView slider = dv::Slider(value, PlaybackSpeed::minimum, PlaybackSpeed::maximum, step);
    slider = dv::accessibilityValue(dv::accessibilityLabel(slider, "Desktop speed"),
                                    dv::LocalizedStringKey(label));
    slider = dv::focused(slider, focus.binding());
    slider = dv::onKeyPress(slider, dv::KeyPressPhases::down | dv::KeyPressPhases::repeat,
                            [store, id](const dv::KeyPress& press) {
                                // Reads the store at each press, not the `speed` taken when the
                                // body was built, so a held key adds up: 1.0, 1.25, 1.5.
                                auto next = steppedSpeed(store->speed(id), press.keyCode);
                                if (!next) {
                                    return dv::KeyPressResult::ignored;
                                }
                                store->setSpeed(*next, id);
                                return dv::KeyPressResult::handled;
                            });

    AnyView row = dv::HStack(dv::VerticalAlignment::center, itemSpacing,
                             {dv::Text(dv::LocalizedStringKey("Speed"))
                                  .font(dv::Font::callout())
                                  .foregroundColor(dv::Color::secondaryLabel()),
                              slider,
                              dv::Text(label)
                                  .font(dv::Font::callout().monospacedDigit())
                                  .frame(labelWidth, std::nullopt, dv::Alignment::trailing())});
    row = dv::help(row, tooltip);
    // Focus mirrored both ways, and given up when the control leaves the screen.
    row = row.onChange<bool>(*focus, [hostFocus](const bool&, const bool& now) {
        // Writing only on a difference keeps the two mirrors from setting each other off in turn.
        if (hostFocus.get() != now) {
            hostFocus.set(now);
        }
    });
    row = row.onChange<bool>(hostFocus.get(), [focus](const bool&, const bool& now) {
        if (*focus != now) {
            focus.set(now);
        }
    });
    // Without this the host's flag could stay true with no slider left to clear it.
    return row.onDisappear([hostFocus] { hostFocus.set(false); });
}

} // namespace marivolt
