/*
 * Puts the panel view into a borderless offscreen window over the model of the base fixture and
 * drives it as a user would. A test first starts playback with playMirrored() or
 * hostTwoSurfaces(). The first of these leaves host() to the test, while the second calls it
 * itself. After that, click() looks an element up by its accessibility label, sends a press and a
 * release to its middle and lets the view settle. What the view asks of its host, closing or
 * quitting, is collected in events as text.
 */
#pragma once

// The menu-bar panel's view in a real offscreen window over the fixture's model, with clicks
// delivered where a labelled element is drawn.

#include "MarivoltWallpaper/MenuBar/MenuBarArtwork.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelView.hpp"
#include "MenuBarFixture.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

namespace marivolt::wallpaper::testing {

// Displays are numbered from 1, and each gets an empty queue that a test may then replace. With 0
// displays the map stays empty.
inline PlayerConfiguration individualConfiguration(int displays) {
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::individual;
    configuration.playbackState = PlaybackState::playing;
    for (int n = 1; n <= displays; ++n)
        configuration.individual[panelDisplay(n)] = PlayerQueue{};
    return configuration;
}

// Searches depth first and tests a view before its children, so of several equal labels the
// outermost or earliest wins. The label must match exactly. The pointer belongs to the view tree,
// so look the element up again after an update.
inline const platform::ui::View* findLabelled(const platform::ui::View& view, const std::string& label) {
    if (auto* element = platform::ui::accessibilityElement(view); element && element->label == label)
        return &view;
    for (const auto& child : view.subviews())
        if (auto* found = findLabelled(*child, label))
            return found;
    return nullptr;
}

inline int countHinted(const platform::ui::View& view, const std::string& hint) {
    int count = 0;
    if (auto* element = platform::ui::accessibilityElement(view); element && element->hint == hint)
        ++count;
    for (const auto& child : view.subviews())
        count += countHinted(*child, hint);
    return count;
}

// The panel view in a real offscreen window, as the controller hosts it.
class MenuBarPanelViewTest : public MenuBarPanelTest {
protected:
    void SetUp() override { recents = std::make_shared<RecentWallpapers>(suite); }
    // A test that never called host() has no window, hence the check. The final drain runs what
    // closing has queued while the fixture's members still exist.
    void TearDown() override {
        if (window)
            window->close();
        hosting.reset();
        window.reset();
        drain();
    }
    void playMirrored(std::vector<std::string> ids, int displays = 1, std::int64_t index = 0) {
        connect(displays);
        PlayerConfiguration configuration;
        configuration.playbackState = PlaybackState::playing;
        configuration.mirrored = queueOf(ids, index);
        start(configuration);
    }
    // Two displays, each playing its own wallpaper ("a" and "b"), hosted with the first one's
    // page shown.
    void hostTwoSurfaces() {
        // The displays are connected and both queues filled before start(), so the model finds two
        // different surfaces when the view is first built.
        connect(2);
        auto configuration = individualConfiguration(2);
        configuration.individual[panelDisplay(1)] = queueOf({"a"});
        configuration.individual[panelDisplay(2)] = queueOf({"b"});
        start(configuration);
        host();
        // Keeps the index below in range if the model offers another number of surfaces. The page
        // is then left alone, and the tests assert the count themselves.
        if (model->surfaces.get().size() == 2) {
            model->select(model->surfaces.get()[0].id);
            update();
        }
    }
    // The closures capture the fixture, so the view must not outlive it. Artwork is handed over
    // here, so a test with its own loader must set it before calling this or host().
    MenuBarPanelView view() {
        return MenuBarPanelView(
            model, [this] { events.push_back("close"); },
            [this](const std::string& source) { events.push_back("quit " + source); }, artwork, &clock);
    }
    void host(bool dark = false) {
        window = platform::ui::Window::make({0, 0, 340, 428}, platform::ui::StyleMask::borderless);
        hosting =
            std::make_shared<platform::declarative::HostingView>(platform::declarative::AnyView(view()));
        platform::declarative::EnvironmentValues environment;
        environment.set<platform::declarative::ColorSchemeKey>(
            dark ? platform::declarative::ColorScheme::dark : platform::declarative::ColorScheme::light);
        hosting->setEnvironment(environment);
        window->setContentView(hosting);
        window->orderFront();
        update();
        // The first size is provisional. Only after an update can the content tell the size it
        // needs, and window and view then both take it.
        const auto size = hosting->fittingSize();
        window->setFrame({0, 0, size.width, size.height});
        hosting->setFrame({0, 0, size.width, size.height});
        update();
    }
    // Two rounds, because rebuilding the view can queue work whose result only a second rebuild
    // shows.
    void update() {
        drain();
        hosting->updateNow();
        drain();
        hosting->updateNow();
    }
    void click(const std::string& label) {
        auto* target = findLabelled(*hosting, label);
        // A failed assertion here returns from click() only. The calling test goes on, with the
        // missing label in the message.
        ASSERT_TRUE(target) << label;
        // The rectangle is taken once, before the press, so the release lands on the same spot
        // even if the press changes the layout.
        auto frame = target->convertRectToWindow(target->bounds());
        using platform::ui::Event;
        for (auto type : {Event::Type::leftMouseDown, Event::Type::leftMouseUp}) {
            Event event;
            event.type = type;
            event.locationInWindow = {frame.midX(), frame.midY()};
            event.clickCount = 1;
            window->sendEvent(event);
        }
        update();
    }
    // Reads through a new store over the same suite, so it sees the index that was saved and not
    // the one the manager holds in memory.
    std::int64_t mirroredIndex() { return PlaybackStore(suite).configuration().mirrored.index; }

    std::shared_ptr<MenuBarArtwork> artwork = MenuBarArtwork::make();
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::declarative::HostingView> hosting;
    std::vector<std::string> events;
};

} // namespace marivolt::wallpaper::testing
