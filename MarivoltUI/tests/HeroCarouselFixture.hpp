#pragma once

// A hero carousel of coloured pages in a real offscreen window on the manual clock, with what
// it reported in order, touchpad swipes and wheel notches synthesised over it, and its
// accessibility elements found by identifier.

#include "MarivoltUI/Hero/HeroCarouselView.hpp"
#include "MarivoltUI/tests/NavigationScrollViewFixture.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

#include <string>
#include <vector>

namespace marivolt::test {

struct Slide {
    int id = 0;
    bool operator==(const Slide&) const = default;
};

inline std::vector<Slide> slides(int count) {
    std::vector<Slide> out;
    for (int i = 1; i <= count; ++i)
        out.push_back({i});
    return out;
}

// What the carousel told its owner, in order: "engaged", "released", "item 3", and the progress
// values apart.
struct CarouselProbe {
    std::vector<std::string> events;
    std::vector<double> progress;
    int itemChanges = 0;

    std::function<void(const Slide&)> onItem() {
        return [this](const Slide& slide) {
            events.push_back("item " + std::to_string(slide.id));
            ++itemChanges;
        };
    }
    std::function<void(bool)> onEngagement() {
        return [this](bool engaged) { events.push_back(engaged ? "engaged" : "released"); };
    }
    std::function<void(double)> onProgress() {
        return [this](double value) {
            if (events.empty() || events.back() != "progress")
                events.push_back("progress");
            progress.push_back(value);
        };
    }
};

inline platform::declarative::AnyView slidePage(const Slide& slide) {
    const double shade = 0.2 + 0.2 * (slide.id % 4);
    return platform::declarative::AnyView(platform::declarative::Color::sRGB(shade, 0.1, 0.1));
}

inline HeroCarouselView<Slide>
carousel(CarouselProbe& probe, std::vector<Slide> items, std::optional<int> initial = std::nullopt,
         std::function<platform::declarative::AnyView(const Slide&)> overlay = {}, bool forwards = false) {
    if (!overlay)
        overlay = [](const Slide&) {
            return platform::declarative::AnyView(platform::declarative::EmptyView());
        };
    return HeroCarouselView<Slide>(std::move(items), initial, probe.onItem(), probe.onEngagement(),
                                   probe.onProgress(), false, true, 6, true, forwards, slidePage,
                                   std::move(overlay));
}

// A window showing a carousel; touchpad swipes are `points` to the left (forward) when positive.
struct CarouselWindow : ShownWindow {
    using ShownWindow::ShownWindow;

    void swipe(double points, double x = 500, double y = 150, int steps = 8) {
        using P = platform::ui::Event::Phase;
        for (int i = 0; i <= steps + 1; ++i) {
            platform::ui::Event e;
            e.type = platform::ui::Event::Type::scrollWheel;
            e.locationInWindow = {x, y};
            e.hasPreciseScrollingDeltas = true;
            e.phase = i == 0 ? P::began : i == steps + 1 ? P::ended : P::changed;
            e.scrollingDeltaX = i == 0 || i == steps + 1 ? 0 : -points / steps;
            window->sendEvent(e);
            advance(std::chrono::milliseconds(16));
        }
    }
    // A touchpad moving vertically over (x, y), content up (down the page) when positive.
    void verticalSwipe(double points, double x, double y, int steps = 6) {
        using P = platform::ui::Event::Phase;
        for (int i = 0; i <= steps + 1; ++i) {
            platform::ui::Event e;
            e.type = platform::ui::Event::Type::scrollWheel;
            e.locationInWindow = {x, y};
            e.hasPreciseScrollingDeltas = true;
            e.phase = i == 0 ? P::began : i == steps + 1 ? P::ended : P::changed;
            e.scrollingDeltaY = i == 0 || i == steps + 1 ? 0 : -points / steps;
            window->sendEvent(e);
            advance(std::chrono::milliseconds(16));
        }
    }
    void click(double x, double y) {
        for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
            platform::ui::Event e;
            e.type = type;
            e.locationInWindow = {x, y};
            window->sendEvent(e);
        }
        update();
    }
    void hover(double x, double y) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::mouseMoved;
        e.locationInWindow = {x, y};
        window->sendEvent(e);
        update();
    }
};

// The first view at or under `view` whose accessibility element has `identifier`.
inline const platform::ui::View* viewWithIdentifier(const platform::ui::View& view,
                                                    const std::string& identifier) {
    if (const auto* element = platform::ui::accessibilityElement(view);
        element && element->identifier == identifier)
        return &view;
    for (const auto& child : view.subviews())
        if (const auto* found = viewWithIdentifier(*child, identifier))
            return found;
    return nullptr;
}

inline const platform::ui::AccessibilityElement* elementWithIdentifier(const platform::ui::View& view,
                                                                       const std::string& identifier) {
    const auto* found = viewWithIdentifier(view, identifier);
    return found ? platform::ui::accessibilityElement(*found) : nullptr;
}

// The centre of a view in its window's coordinates.
inline platform::graphics::Point centreInWindow(const platform::ui::View& view) {
    const auto b = view.bounds();
    return view.convertPointToWindow({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
}

} // namespace marivolt::test
