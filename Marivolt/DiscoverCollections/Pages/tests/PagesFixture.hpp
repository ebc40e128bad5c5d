#pragma once

// What the collection page tests share: a real offscreen window hosting one page, finding drawn
// texts by their accessibility label, clicking them, and the collection-data fixtures (records,
// collections, the recording loader).

#include "Marivolt/DiscoverCollections/Data/tests/CollectionDataFixtures.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

#include <memory>
#include <string>
#include <vector>

namespace marivolt::pagestest {

using namespace collectiontest;
namespace declarative = platform::declarative;

inline void collectLabels(const platform::ui::View& view, std::vector<std::string>& out,
                          std::vector<const platform::ui::View*>* views = nullptr) {
    if (const auto* element = platform::ui::accessibilityElement(view); element && !element->label.empty()) {
        out.push_back(element->label);
        if (views)
            views->push_back(&view);
    }
    for (const auto& child : view.subviews())
        collectLabels(*child, out, views);
}

// One page in a window of its own, drawn at once.
struct PageWindow {
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;

    PageWindow(declarative::AnyView root, double width = 1200, double height = 900) {
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, width, height));
        hosting = std::make_shared<declarative::HostingView>(root.frame(width, height));
        hosting->setFrame(platform::graphics::Rect(0, 0, width, height));
        window->setContentView(hosting);
        settle();
    }
    ~PageWindow() {
        // The page leaves the hierarchy first, so its disappear actions run as in the application.
        hosting->setRootView(declarative::AnyView(declarative::EmptyView()));
        settle();
        if (window)
            window->close();
    }
    // Updates, runs what the main executor has, and updates again.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            hosting->updateNow();
            core::MainExecutor::shared().runUntilIdle();
        }
        hosting->updateNow();
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        collectLabels(*hosting, out);
        return out;
    }
    bool shows(const std::string& label) const {
        for (const auto& l : labels())
            if (l == label)
                return true;
        return false;
    }
    const platform::ui::View* find(const std::string& label) const {
        std::vector<std::string> out;
        std::vector<const platform::ui::View*> views;
        collectLabels(*hosting, out, &views);
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out[i] == label)
                return views[i];
        return nullptr;
    }
    // A press and release at the centre of the view labelled `label`.
    bool click(const std::string& label) {
        const auto* view = find(label);
        if (!view)
            return false;
        const auto frame = view->convertRectToWindow(view->bounds());
        for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
            platform::ui::Event e;
            e.type = type;
            e.locationInWindow = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
            e.clickCount = 1;
            window->sendEvent(e);
        }
        settle();
        return true;
    }
};

inline MarivoltRecord titled(const std::string& id, Names keywords = {}) {
    auto record = wallpaper(id, std::move(keywords));
    record.setTitle("Title " + id);
    return record;
}

} // namespace marivolt::pagestest
